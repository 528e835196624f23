/*
 * Keeps the price group rows and the state of the create form, and makes the two server calls
 * behind them. State changes here are followed by changed(), which tells the listener to read the
 * getters again. create() posts the name and then awaits load(), so the new group reaches the rows
 * through a fresh list. Both coroutines hold a QPointer to the controller and test it after each
 * co_await, because the object can be destroyed while a reply is pending.
 */
#include "SellingPriceGroupController.h"

#include "core/DisplayFormat.h"
#include "backend/APIClient.h"
#include "backend/AuthSession.h"
#include "backend/ErrorText.h"
#include "core/JSONValue.h"
#include "sync/SyncEngine.h"

#include <QPointer>

namespace {

const QString kPath = QStringLiteral("selling-price-group");

} // namespace

SellingPriceGroupController::SellingPriceGroupController(AuthSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
{
}

// An entry without a usable id gives none, and load() skips it. {"id": 7} with no name becomes row
// 7, "Grupo", with extra "7".
std::optional<CatalogRow> SellingPriceGroupController::readRow(const QJsonObject& item)
{
    const std::optional<std::int64_t> id = JSONValue::toInt(item.value(QLatin1String("id")));
    if (!id)
        return std::nullopt;
    const QJsonValue name = item.value(QLatin1String("name"));
    CatalogRow row;
    row.id = *id;
    row.name = name.isString() || name.isDouble() ? DisplayFormat::outsideName(*JSONValue::toString(name))
                                                  : QStringLiteral("Grupo");
    row.extra = QString::number(*id);
    return row;
}

// Trims a copy, so the text being typed is left alone: " A " passes, a name of only spaces and
// tabs does not.
bool SellingPriceGroupController::canCreate() const
{
    QString n = name;
    while (!n.isEmpty() && (n.front() == u' ' || n.front() == u'\t'))
        n.remove(0, 1);
    while (!n.isEmpty() && (n.back() == u' ' || n.back() == u'\t'))
        n.chop(1);
    return !m_busy && !n.isEmpty();
}

void SellingPriceGroupController::startCreate()
{
    // Cleared on opening rather than closing, so the form starts blank whatever the last one left.
    name.clear();
    m_showCreate = true;
    Q_EMIT changed();
}

void SellingPriceGroupController::closeCreate()
{
    m_showCreate = false;
    Q_EMIT changed();
}

QCoro::Task<> SellingPriceGroupController::load()
{
    const QPointer<SellingPriceGroupController> self(this);
    m_loading = true;
    Q_EMIT changed();
    const std::optional<QString> tok = m_session.accessToken();
    if (!tok || tok->isEmpty()) {
        m_loading = false;
        Q_EMIT changed();
        co_return;
    }
    const APIClient::Query query{{QStringLiteral("per_page"), QStringLiteral("100")}};
    QJsonObject reply;
    std::exception_ptr failure;
    try {
        reply = co_await APIClient::shared().getJSON(kPath, query, *tok);
    } catch (...) {
        // Kept for later so that self is checked before any member is touched, on failure as on
        // success.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_loading = false;
    if (failure) {
        m_loadError = errorText(failure);
        Q_EMIT changed();
        co_return;
    }
    QList<CatalogRow> rows;
    for (const QJsonObject& item : JSONValue::extractList(reply)) {
        if (const std::optional<CatalogRow> row = readRow(item))
            rows.append(*row);
    }
    m_rows = rows;
    m_loadError.reset();
    Q_EMIT changed();
}

QCoro::Task<bool> SellingPriceGroupController::create()
{
    const QPointer<SellingPriceGroupController> self(this);
    const std::optional<QString> tok = m_session.accessToken();
    if (!tok || tok->isEmpty() || !SyncEngine::shared().isOnline()) {
        m_note = QStringLiteral("Se necesita conexión.");
        Q_EMIT changed();
        co_return false;
    }
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        co_return false;
    m_busy = true;
    Q_EMIT changed();
    const QJsonObject body{{QStringLiteral("name"), trimmed}};
    const APIClient::Query query{{QStringLiteral("per_page"), QStringLiteral("100")}};
    APIClient::Repeat repeat = APIClient::namedRecord(kPath, query, trimmed);
    const WriteOutcome written = co_await APIClient::shared().post(kPath, body, *tok, std::move(repeat));
    if (!self)
        co_return false;
    if (!written.accepted()) {
        // A refusal leaves name as it was, so the user can correct it and try again.
        m_note = written.message(QStringLiteral("El servidor rechazó el grupo."));
        m_busy = false;
        Q_EMIT changed();
        co_return false;
    }
    name.clear();
    m_note = QStringLiteral("Grupo creado.");
    Q_EMIT changed();
    // m_busy stays set through the reload, so the form's button cannot start a second create
    // meanwhile.
    co_await load();
    // The group exists by now even if the controller does not, hence true.
    if (!self)
        co_return true;
    m_busy = false;
    Q_EMIT changed();
    co_return true;
}
