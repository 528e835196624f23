// The job sheet wizard's option lists and suggestion tags: the repair
// metadata read from the local copy and the server, and the rules that turn
// it into the wizard's lists.
#include "repair/RepairEditorController.h"

#include "backend/APIClient.h"
#include "backend/ErrorText.h"
#include "core/JSONValue.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "sync/SyncEngine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>

namespace {

// A loose JSON value in its text form: a text as is, a number plainly, a flag as "1" or "0".
std::optional<QString> scalarText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return JSONValue::toString(value);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return std::nullopt;
}

} // namespace

// ---- metadata and options --------------------------------------------------

QCoro::Task<> RepairEditorController::metadata()
{
    // The request below can outlive the controller. This pointer turns null when the controller is
    // destroyed, so the code after the await can tell before it touches a member.
    QPointer<RepairEditorController> self(this);
    // The stored copy goes in first, so the lists fill without waiting for the network and still
    // fill offline. A stored text that is not a JSON object is passed over.
    if (const std::optional<QString> cached = AppDatabase::shared().meta(QStringLiteral("repair_metadata"))) {
        const QJsonDocument doc = QJsonDocument::fromJson(cached->toUtf8());
        if (doc.isObject())
            apply(doc.object());
    }
    const std::optional<QString> bearer = token();
    if (bearer && SyncEngine::shared().isOnline()) {
        QJsonObject reply;
        std::optional<QString> failure;
        try {
            const QString path = QStringLiteral("repair/job-sheets/metadata");
            const APIClient::Query none;
            reply = co_await APIClient::shared().getJSON(path, none, *bearer);
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        if (!self)
            co_return;
        if (failure) {
            setError(failure);
        } else {
            // The lists may come wrapped or bare: {"data":{"brands":[]}} and {"brands":[]} both
            // leave the object that holds the brands.
            const QJsonValue data = reply.value(QStringLiteral("data"));
            const QJsonObject fresh = data.isObject() ? data.toObject() : reply;
            apply(fresh);
            try {
                // Stores the unwrapped object under the key read at the start, so the next run can
                // hand it to apply as it is. The upsert replaces a row already there.
                AppDatabase::shared().store()->run(
                    QStringLiteral(
                        "INSERT INTO ob_kv(key,value) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET value=excluded.value"),
                    {QStringLiteral("repair_metadata"),
                     QString::fromUtf8(QJsonDocument(fresh).toJson(QJsonDocument::Compact))});
            } catch (...) {
                // The lists are applied; only the offline copy stays older.
            }
        }
    }
    if (m_exam) {
        // A copy in the coroutine's own frame, which stays valid through the await even if m_exam
        // changes meanwhile. This step runs after the lists are in place, and also when the fetch
        // failed or was skipped.
        const Exam held = *m_exam;
        co_await matchOrCreateCatalog(held);
    }
}

std::optional<RepairOption> RepairEditorController::optionFromRow(const QJsonObject& row)
{
    return RepairOptions::fromRow(row);
}

QList<RepairOption> RepairEditorController::opts(const QJsonValue& value)
{
    return RepairOptions::fromList(value);
}

// Reads a list in three shapes: a JSON array, a text holding a JSON array, or plain text with
// separators. A number or flag is read as its text; null, an object or an empty text gives an
// empty list.
QStringList RepairEditorController::parseChecklist(const QJsonValue& value)
{
    if (value.isArray()) {
        QStringList out;
        for (const QJsonValue& item : value.toArray()) {
            // In a real array one item that is not a string empties the whole result, while the
            // text form below just skips the items it cannot read.
            if (!item.isString())
                return {};
            out << item.toString();
        }
        return out;
    }
    const std::optional<QString> text = scalarText(value);
    if (!text || text->isEmpty())
        return {};
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &parseError);
    if (parseError.error == QJsonParseError::NoError && doc.isArray()) {
        QStringList out;
        for (const QJsonValue& item : doc.array()) {
            if (item.isString()) {
                out << item.toString();
            } else if (item.isObject()) {
                const QJsonValue inner = item.toObject().value(QStringLiteral("value"));
                if (inner.isString() || inner.isDouble())
                    out << *scalarText(inner);
            }
        }
        return out;
    }
    QStringList out;
    // Compiled once and reused. For example, "Screen|Battery, Case" gives Screen, Battery and
    // Case.
    static const QRegularExpression separators(QStringLiteral("[|,\\n]"));
    // Empty pieces are dropped before trimming, so a piece made of spaces survives as an empty
    // string; tagValues filters those out.
    for (const QString& piece : text->split(separators, Qt::SkipEmptyParts))
        out << piece.trimmed();
    return out;
}

// Merges the lists of all keys in all sources instead of stopping at the first one found. The
// first spelling wins: "Screen" followed by "screen " leaves only "Screen".
QStringList RepairEditorController::tagValues(const QStringList& keys, const QList<QJsonObject>& sources)
{
    QStringList out;
    QSet<QString> seen;
    for (const QJsonObject& source : sources) {
        for (const QString& key : keys) {
            for (const QString& item : parseChecklist(source.value(key))) {
                const QString text = item.trimmed();
                if (text.isEmpty() || seen.contains(text.toLower()))
                    continue;
                seen.insert(text.toLower());
                out << text;
            }
        }
    }
    return out;
}

qint64 RepairEditorController::localOptionId(const QString& name)
{
    // FNV-1a 32-bit: stable for one name, and the mask keeps the negation in
    // range (the magnitude of a signed hash can overflow).
    quint32 h = 2166136261u;
    for (const char byte : name.toUtf8()) {
        // The cast through quint8 keeps bytes above 127 from being sign-extended: 0xC3 has to
        // enter as 195, not as 0xFFFFFFC3, or accented names would get other ids.
        h ^= quint32(quint8(byte));
        h *= 16777619u;
    }
    // The mask leaves 0 to 2147483647, so the result is always negative, and 0, which apply treats
    // as no choice, is never returned. The empty name, whose hash is 2166136261, gives -18652613.
    const qint64 magnitude = qint64(h & 0x7FFFFFFFu);
    return magnitude == 0 ? -1 : -magnitude;
}

void RepairEditorController::apply(const QJsonObject& metadata)
{
    // Returns a copy of the row, because the lists it is looked up in are replaced below.
    const auto chosen = [](const QList<RepairOption>& list, qint64 id) -> std::optional<RepairOption> {
        for (const RepairOption& option : list) {
            if (option.id == id)
                return option;
        }
        return std::nullopt;
    };
    const std::optional<RepairOption> keptBrand = chosen(m_brands, m_brand);
    const std::optional<RepairOption> keptDevice = chosen(m_devices, m_device);
    const std::optional<RepairOption> keptModel = chosen(m_models, m_model);

    m_locations = opts(metadata.value(QStringLiteral("locations")));
    m_statuses = opts(metadata.value(QStringLiteral("statuses")));
    m_brands = opts(metadata.value(QStringLiteral("brands")));
    m_devices = opts(metadata.value(QStringLiteral("devices")));
    m_models = opts(metadata.value(QStringLiteral("models")));
    m_techs = opts(metadata.value(QStringLiteral("technicians")));

    // A choice the server no longer lists (one made on this computer) keeps its row.
    const auto keep = [](QList<RepairOption>& list, const std::optional<RepairOption>& option) {
        if (option && !list.contains(*option))
            list.append(*option);
    };
    keep(m_brands, keptBrand);
    keep(m_devices, keptDevice);
    keep(m_models, keptModel);

    const QJsonObject settings = metadata.value(QStringLiteral("settings")).toObject();
    QJsonObject jobsheet;
    if (metadata.value(QStringLiteral("jobsheet_settings")).isObject())
        jobsheet = metadata.value(QStringLiteral("jobsheet_settings")).toObject();
    else
        jobsheet = metadata.value(QStringLiteral("job_sheet_settings")).toObject();
    // The order sets whose tags lead and whose spelling is kept: job sheet settings, then general
    // settings, then the top level.
    const QList<QJsonObject> sources{jobsheet, settings, metadata};
    m_defaultChecklist = tagValues(
        {QStringLiteral("default_repair_checklist"), QStringLiteral("repair_checklist"), QStringLiteral("checklist")},
        sources);
    m_defectTags = tagValues({QStringLiteral("problem_reported_by_customer"),
                              QStringLiteral("problems_reported_by_customer"), QStringLiteral("problems"),
                              QStringLiteral("defects")},
                             sources);
    m_conditionTags = tagValues(
        {QStringLiteral("product_condition"), QStringLiteral("conditions"), QStringLiteral("condition")}, sources);
    m_configurationTags = tagValues({QStringLiteral("product_configuration"), QStringLiteral("configuration"),
                                     QStringLiteral("configurations"), QStringLiteral("accessories")},
                                    sources);

    // 0 means no branch yet. apply can run twice in one metadata call, and a branch already set is
    // left alone the second time.
    if (m_location == 0) {
        // A new sheet starts at the branch the staff works at.
        QList<qint64> ids;
        for (const RepairOption& option : m_locations)
            ids.append(option.id);
        m_location = AppDatabase::shared().activeLocationOr(ids);
    }
    // An empty list leaves 0, so a later apply can still take the first status.
    if (m_status == 0)
        m_status = m_statuses.isEmpty() ? 0 : m_statuses.first().id;
    seedChecklist();
    Q_EMIT optionsChanged();
    touch();
}
