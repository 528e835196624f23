/*
 * Keeps the list of variation templates and the form that edits one. A template's values travel as
 * one comma-separated text: readRow joins them into the row's extra field, select copies that into
 * the form, and valueParts splits it for checking and editing. save sends the values as a JSON
 * array, creating when m_editingId is empty and changing that record otherwise. After an accepted
 * write the form is cleared first and the list read again last. Coroutines hold a QPointer to the
 * controller and stop after a request if it is gone.
 */
#include "CatalogVariationController.h"

#include "core/DisplayFormat.h"
#include "backend/APIClient.h"
#include "backend/AuthSession.h"
#include "backend/ErrorText.h"
#include "core/JSONValue.h"

#include <QJsonArray>
#include <QPointer>

#include <algorithm>

namespace {

const QString kPath = QStringLiteral("variation-template");

// Strips spaces and tabs at both ends and, unlike QString::trimmed, leaves line breaks in place.
// For " M " start stops at 1 and end at 2, giving "M"; in a blank text start meets end and the
// result is empty.
QString trimBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t'))
        ++start;
    while (end > start && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(start, end - start);
}

} // namespace

CatalogVariationController::CatalogVariationController(AuthSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
{
}

std::optional<QString> CatalogVariationController::token() const
{
    const std::optional<QString> token = m_session.accessToken();
    if (!token || token->isEmpty())
        return std::nullopt;
    return token;
}

// Splits the form's text into values, dropping blank pieces: "S, M,, L" gives S, M, L. The comma
// is the separator, and duplicates are kept in their order.
QStringList CatalogVariationController::valueParts(const QString& text)
{
    QStringList out;
    for (const QString& piece : text.split(u',', Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            out.append(trimmed);
    }
    return out;
}

// Gives no row when the id is unreadable, since changing and deleting address a template by it;
// load skips such items.
std::optional<CatalogRow> CatalogVariationController::readRow(const QJsonObject& item)
{
    const std::optional<std::int64_t> id = JSONValue::toInt(item.value(QLatin1String("id")));
    if (!id)
        return std::nullopt;
    QStringList names;
    for (const QJsonObject& value : JSONValue::toArray(item.value(QLatin1String("values")))) {
        const QJsonValue name = value.value(QLatin1String("name"));
        // Numeric names are accepted too, so a size stored as the number 38 is listed. The type
        // test must come first because the converted text is dereferenced without a further check.
        if (name.isString() || name.isDouble())
            names.append(DisplayFormat::outsideName(*JSONValue::toString(name)));
    }
    CatalogRow row;
    row.id = *id;
    const QJsonValue name = item.value(QLatin1String("name"));
    row.name = name.isString() ? DisplayFormat::outsideName(name.toString()) : QStringLiteral("Variación");
    // Joined in the form that valueParts splits, so the text can go straight into the values
    // field.
    row.extra = names.join(QStringLiteral(", "));
    return row;
}

bool CatalogVariationController::canAddDraft() const
{
    return !draftValue.trimmed().isEmpty();
}

// Requires at least one value that is not blank, so a text of just commas and spaces does not
// count.
bool CatalogVariationController::canSave() const
{
    return !trimBlanks(name).isEmpty() && !valueParts(values).isEmpty();
}

// Clearing the editing id is what makes the next save create a template instead of changing the
// one last opened.
void CatalogVariationController::startNew()
{
    m_selected.reset();
    m_editingId.reset();
    name.clear();
    values.clear();
    draftValue.clear();
    m_showEditor = true;
    Q_EMIT changed();
}

// Copies the row into the form and sets both ids: save uses m_editingId, remove uses m_selected.
void CatalogVariationController::select(const CatalogRow& row)
{
    m_selected = row;
    m_editingId = row.id;
    name = row.name;
    values = row.extra;
    draftValue.clear();
    m_showEditor = true;
    Q_EMIT changed();
}

void CatalogVariationController::closeEditor()
{
    m_showEditor = false;
    Q_EMIT changed();
}

void CatalogVariationController::addDraftValue()
{
    const QString value = draftValue.trimmed();
    if (value.isEmpty())
        return;
    QStringList list = valueParts(values);
    // Letter case is ignored: with "Rojo" in the list, a draft "rojo" is not added. The draft
    // field is cleared in that case too.
    const bool known = std::any_of(list.cbegin(), list.cend(), [&](const QString& existing) {
        return existing.localeAwareCompare(value) == 0 || existing.compare(value, Qt::CaseInsensitive) == 0;
    });
    if (!known) {
        list.append(value);
        values = list.join(QStringLiteral(", "));
    }
    draftValue.clear();
    Q_EMIT changed();
}

void CatalogVariationController::removeValue(const QString& value)
{
    // Removes exact matches, letter case included, and every copy of them: "S, M, S" without "S"
    // leaves "M". The text is rewritten with uniform ", " separators even if nothing matched.
    QStringList list = valueParts(values);
    list.removeAll(value);
    values = list.join(QStringLiteral(", "));
    Q_EMIT changed();
}

QCoro::Task<> CatalogVariationController::load()
{
    const QPointer<CatalogVariationController> self(this);
    const std::optional<QString> tok = token();
    if (!tok)
        co_return;
    const APIClient::Query query{{QStringLiteral("per_page"), QStringLiteral("100")}};
    QJsonObject reply;
    std::exception_ptr failure;
    try {
        reply = co_await APIClient::shared().getJSON(kPath, query, *tok);
    } catch (...) {
        // Examined after the self check, because the error text is stored in a member.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        m_loadError = errorText(failure);
        Q_EMIT changed();
        co_return;
    }
    // Gathered in a local list and assigned at the end, so the previous rows stay in place when
    // the read fails.
    QList<CatalogRow> rows;
    for (const QJsonObject& item : JSONValue::extractList(reply)) {
        if (const std::optional<CatalogRow> row = readRow(item))
            rows.append(*row);
    }
    m_rows = rows;
    m_loadError.reset();
    Q_EMIT changed();
}

QCoro::Task<> CatalogVariationController::save()
{
    const QPointer<CatalogVariationController> self(this);
    const std::optional<QString> tok = token();
    if (!tok)
        co_return;
    QStringList list;
    for (const QString& piece : values.split(u',', Qt::SkipEmptyParts)) {
        const QString trimmed = trimBlanks(piece);
        if (!trimmed.isEmpty())
            list.append(trimmed);
    }
    // Checked before busy is set, so this early return has no flag to undo.
    if (name.isEmpty() || list.isEmpty()) {
        m_note = QStringLiteral("Nombre y valores requeridos.");
        Q_EMIT changed();
        co_return;
    }
    m_busy = true;
    Q_EMIT changed();
    const QJsonObject body{{QStringLiteral("name"), name},
                           {QStringLiteral("variation_values"), QJsonArray::fromStringList(list)}};
    // Remembered because the editing id is reset before the end, and the note must still tell a
    // creation from a change.
    const bool creating = !m_editingId.has_value();
    WriteOutcome written;
    if (creating) {
        // Goes with the post so that a create which may already have arrived can be looked up by
        // name, in the same list query that load uses.
        APIClient::Repeat repeat = APIClient::namedRecord(kPath, {{QStringLiteral("per_page"), QStringLiteral("100")}}, name);
        written = co_await APIClient::shared().post(kPath, body, *tok, std::move(repeat));
    } else {
        const QString target = kPath + u'/' + QString::number(*m_editingId);
        written = co_await APIClient::shared().put(target, body, *tok);
    }
    if (!self)
        co_return;
    // Cleared before the outcome is examined, so both the refused and the accepted path leave the
    // controller idle; the read that follows runs without the busy flag.
    m_busy = false;
    if (!written.accepted()) {
        m_note = written.message(QStringLiteral("El servidor rechazó el cambio."));
        Q_EMIT changed();
        co_return;
    }
    m_note = creating ? QStringLiteral("Plantilla creada.") : QStringLiteral("Plantilla actualizada.");
    name.clear();
    values.clear();
    // Without this reset, the next save would overwrite the template just saved.
    m_editingId.reset();
    m_selected.reset();
    Q_EMIT changed();
    // Nothing of this object is used after this wait, so no further self check is needed.
    co_await load();
}

QCoro::Task<> CatalogVariationController::remove()
{
    const QPointer<CatalogVariationController> self(this);
    const std::optional<QString> tok = token();
    // The selection is tested before its id is used for the target. With nothing selected or no
    // token the call ends without a note.
    if (!m_selected || !tok)
        co_return;
    m_busy = true;
    Q_EMIT changed();
    const QString target = kPath + u'/' + QString::number(m_selected->id);
    const WriteOutcome written = co_await APIClient::shared().remove(target, *tok);
    if (!self)
        co_return;
    m_busy = false;
    // On refusal the form and the selection stay, so the same template can be tried again.
    if (!written.accepted()) {
        m_note = written.message(QStringLiteral("El servidor rechazó el cambio."));
        Q_EMIT changed();
        co_return;
    }
    m_note = QStringLiteral("Eliminada.");
    name.clear();
    values.clear();
    m_editingId.reset();
    m_selected.reset();
    Q_EMIT changed();
    co_await load();
}
