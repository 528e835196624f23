/*
 * Builds this computer's fiscal settings from two server replies, the fiscal configuration and
 * then the business details, with the local tax table as a last source for the tax name. The
 * values gather in one Writes object and reach the settings and the account's keys in a single job
 * on the ingest queue, so a download that stops early stores nothing. The optional hooks interpret
 * the replies, and an unset hook counts as having found nothing. Once the write is done, the
 * engine is told to take up the new values.
 */
#include "FiscalSettingsDownload.h"

#include "sync/SyncRunContext.h"
#include "SyncLogging.h"
#include "SyncSupport_p.h"

#include "BulkIngest.h"

#include "backend/APIClient.h"
#include "core/JSONValue.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"

#include <QCoro/QCoroFuture>
#include <QJsonDocument>
#include <QPointer>
#include <QSettings>
#include <QVariantList>
#include <QVariantMap>

namespace {

const QString kEnabled = QStringLiteral("orbelpos_facturacion_enabled");
const QString kWait = QStringLiteral("orbelpos_fiscal_wait_enabled");
const QString kLabel = QStringLiteral("orbelpos_tax_label_1");
const QString kTaxName = QStringLiteral("orbelpos_active_tax_name");
const QString kIdentity = QStringLiteral("orbelpos_identity_code");
const QString kDefaultTax = QStringLiteral("orbelpos_default_sales_tax");

// Accepts both a wrapped and a bare reply: {"data": {...}} yields the inner object, while a reply
// whose "data" is absent or a list comes back whole.
QJsonObject dataOrReply(const QJsonObject& reply)
{
    const QJsonValue data = reply.value(QStringLiteral("data"));
    return data.isObject() ? data.toObject() : reply;
}

// A single type, so that on its own it never reaches the two types that switch kEnabled on.
FiscalProfileHooks::IdentityTypes defaultTypes()
{
    return {{QStringLiteral("tax"), QStringLiteral("Nº fiscal")}};
}

} // namespace

FiscalSettingsDownload::FiscalSettingsDownload(SyncRunContext& engine)
    : m_e(engine)
{
}

// The same switch goes to two places in two forms: a bool under the prefixed settings name, and
// the text "1" or "0" under the bare key. Both must change together.
void FiscalSettingsDownload::storeEnableInlineTax(Writes& writes, bool value)
{
    writes.settings.insert(QStringLiteral("orbelpos_enable_inline_tax"), value);
    writes.keys.append({QStringLiteral("enable_inline_tax"), value ? QStringLiteral("1") : QStringLiteral("0")});
}

void FiscalSettingsDownload::storeDisableOrderTax(Writes& writes, bool value)
{
    writes.settings.insert(QStringLiteral("orbelpos_disable_order_tax"), value);
    writes.keys.append({QStringLiteral("disable_order_tax"), value ? QStringLiteral("1") : QStringLiteral("0")});
}

// Keeps the order of the types, since the first one also supplies the tax label.
void FiscalSettingsDownload::storeTypes(Writes& writes, const FiscalProfileHooks::IdentityTypes& types)
{
    QVariantList list;
    for (const auto& [code, label] : types) {
        list.append(QVariantMap{{QStringLiteral("code"), code}, {QStringLiteral("label"), label}});
    }
    writes.settings.insert(QStringLiteral("orbelpos_identity_types"), list);
}

// The token is taken by value because a reference could dangle while the coroutine is suspended.
// The configuration is read first: the business details only fill what it left empty.
QCoro::Task<> FiscalSettingsDownload::persistFiscalFromServer(QString token)
{
    // Must be tested after each co_await, before the engine or the hooks are used again: the
    // engine may have gone during the wait.
    const QPointer<QObject> alive(m_e.lifetime());

    bool configRead = false;
    bool configFlag = false;
    QString code;
    QString taxName;
    QString taxLabel;
    FiscalProfileHooks::IdentityTypes types = defaultTypes();
    // Everything is written at the end, at once, on the ingest queue.
    Writes writes;

    std::optional<QJsonObject> config;
    try {
        const QString path = QStringLiteral("fiscal/config");
        config = co_await APIClient::shared().getJSON(path, {}, token);
    } catch (...) {
        // A session the server ended stops the download (see the job sheet
        // lists); any other failure keeps the stored settings.
        if (SyncSupport::isRefusedToken(std::current_exception())) {
            // Nothing has been written yet, so leaving here keeps all stored settings as they
            // were.
            throw;
        }
        qCInfo(lcSync) << "fiscal configuration not read, stored settings kept:"
                       << SyncSupport::describe(std::current_exception());
    }
    if (!alive) {
        co_return;
    }
    if (config) {
        configRead = true;
        const QJsonObject d = dataOrReply(*config);
        configFlag = JSONValue::toBool(d.value(QStringLiteral("facturacion_enabled"))).value_or(false);
        // An absent or unreadable value leaves the stored setting alone, unlike the flag above,
        // which then counts as false.
        if (const auto wait = JSONValue::toBool(d.value(QStringLiteral("fiscal_wait_enabled")))) {
            writes.settings.insert(kWait, *wait);
        }
        const QJsonObject setting = d.value(QStringLiteral("setting")).toObject();
        std::optional<QJsonObject> active;
        // Anything but an object reaches the hook as nullopt, not as an empty object.
        if (d.value(QStringLiteral("active")).isObject()) {
            active = d.value(QStringLiteral("active")).toObject();
        }
        std::optional<QString> found = m_hooks.code ? m_hooks.code(setting, active) : std::nullopt;
        // Second attempt: the strings of the whole configuration are joined with spaces and
        // searched for a code.
        if (!found && m_hooks.flattenStrings && m_hooks.detectCode) {
            found = m_hooks.detectCode(m_hooks.flattenStrings(QJsonValue(d)).join(u' '));
        }
        // Without a code, the default type stays and the name and label remain empty for the
        // fallbacks further down.
        if (found) {
            code = *found;
            QString profileName = code.trimmed();
            if (m_hooks.typesForCode) {
                const auto named = m_hooks.typesForCode(code);
                profileName = named.first;
                types = named.second;
            }
            // The name is the active entry's own, else the profile's, else the code itself.
            taxName = active ? JSONValue::toString(active->value(QStringLiteral("name"))).value_or(QString()) : QString();
            if (taxName.isEmpty()) {
                taxName = profileName;
            }
            if (taxName.isEmpty()) {
                taxName = code;
            }
            taxLabel = types.isEmpty() ? code : types.first().second;
        }
    }

    if (!configRead) {
        // Keep what the last good download stored.
        const QSettings settings;
        // Both are written back unconditionally at the end, so they must be loaded here or a
        // failed request would blank them.
        taxLabel = settings.value(kLabel).toString();
        taxName = settings.value(kTaxName).toString();
    }

    std::optional<QJsonObject> details;
    try {
        const QString path = QStringLiteral("business-details");
        details = co_await APIClient::shared().getJSON(path, {}, token);
    } catch (...) {
        if (SyncSupport::isRefusedToken(std::current_exception())) {
            throw;
        }
        // Not fatal: whatever the configuration gave is still stored.
        qCInfo(lcSync) << "business details not read:" << SyncSupport::describe(std::current_exception());
    }
    if (!alive) {
        co_return;
    }
    std::optional<std::int64_t> defaultTax;
    std::optional<bool> inlineTax;
    if (details) {
        const QJsonObject b = dataOrReply(*details);
        QJsonObject pos;
        const QJsonValue posValue = b.value(QStringLiteral("pos_settings"));
        if (posValue.isObject() && !posValue.toObject().isEmpty()) {
            pos = posValue.toObject();
        } else if (posValue.isString()) {
            // The settings may also arrive as JSON text inside a string. Text that does not parse
            // to an object leaves pos empty.
            const QJsonDocument parsed = QJsonDocument::fromJson(posValue.toString().toUtf8());
            if (parsed.isObject()) {
                pos = parsed.object();
            }
        }
        inlineTax = m_hooks.parseInlineTax ? m_hooks.parseInlineTax(b, pos) : std::nullopt;
        if (m_hooks.parseDisableOrderTax) {
            if (const auto disable = m_hooks.parseDisableOrderTax(pos)) {
                storeDisableOrderTax(writes, *disable);
            }
        }
        defaultTax = JSONValue::toInt(b.value(QStringLiteral("default_sales_tax")));
        if (taxLabel.isEmpty()) {
            taxLabel = JSONValue::toString(b.value(QStringLiteral("tax_label_1"))).value_or(QString());
        }
    }

    if (taxName.isEmpty()) {
        QList<QPair<std::int64_t, QString>> rates;
        if (const std::shared_ptr<SQLiteStore> store = m_e.database().store()) {
            try {
                store->query(QStringLiteral("SELECT id,name,amount FROM ob_levy ORDER BY name"), {},
                             [&](const SQLiteRow& r) { rates.append({r.int64(0), r.text(1)}); });
            } catch (const std::exception&) {
                // Drops rows read before the failure, so no name is chosen from a partial list.
                rates.clear();
            }
        }
        // With rates (3, "A") and (7, "B"), a default of 7 gives "B"; a default of 9 matches
        // nothing and gives "A", the first by name.
        const std::int64_t wanted = defaultTax.value_or(0);
        for (const auto& rate : rates) {
            if (rate.first == wanted) {
                taxName = rate.second;
                break;
            }
        }
        if (taxName.isEmpty() && !rates.isEmpty()) {
            taxName = rates.first().second;
        }
    }

    if (configRead) {
        // Two or more identity types switch this on even when the server's flag is false; the
        // single default type does not.
        writes.settings.insert(kEnabled, configFlag || types.size() >= 2);
    }
    if (inlineTax) {
        storeEnableInlineTax(writes, *inlineTax);
    }
    // A default the server did not give leaves the stored one in place.
    if (defaultTax) {
        writes.settings.insert(kDefaultTax, static_cast<qlonglong>(*defaultTax));
    }
    writes.settings.insert(kLabel, taxLabel);
    writes.settings.insert(kTaxName, taxName);
    if (configRead) {
        writes.settings.insert(kIdentity, code);
        storeTypes(writes, types);
    }

    // The settings file's rewrite and the store's commit each wait for the
    // disk: off the main thread, and done before the screens read them.
    const QVariantMap settingsOut = writes.settings;
    const QList<QPair<QString, QString>> keysOut = writes.keys;
    // Captures copies, so the job on the queue depends on neither this coroutine's variables nor
    // this object.
    const auto writeAll = [settingsOut, keysOut](SQLiteStore& db) {
        SyncSupport::keepSettings(settingsOut);
        BulkIngest::writeKeys(db, keysOut);
    };
    const auto outcome = std::make_shared<BulkIngest::Outcome>();
    QFuture<void> stored = m_e.ingest().commitForAccount(BulkIngest::Lane::beside, writeAll, outcome);
    const bool written = co_await m_e.awaitWrite(stored);
    if (!alive || !written) {
        co_return;
    }
    outcome->check();
    // Reads the name back from the settings, so this must follow the completed write.
    m_e.setFiscalLabel(QSettings().value(kTaxName).toString());
    m_e.refreshFiscalFromSettings();
}
