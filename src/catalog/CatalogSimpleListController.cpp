/*
 * Serves the four catalogue kinds with one request flow, where the kind picks the path, the query,
 * the payload and the texts. A read goes through load, readRows and mapRow into flat rows, and
 * parentId lets rootCategories and children rebuild the tree. The form fields work both ways: open
 * copies a row into them and bodyPayload reads them back. m_editingId decides whether save creates
 * or changes a record, while m_selected names the one that remove deletes. After each awaited
 * request the coroutines test a QPointer to themselves before touching members, since the object
 * may have been destroyed meanwhile.
 */
#include "CatalogSimpleListController.h"

#include "core/DisplayFormat.h"
#include "backend/APIClient.h"
#include "backend/AuthSession.h"
#include "backend/ErrorText.h"
#include "core/JSONValue.h"
#include "sync/SyncEngine.h"

#include <QPointer>
#include <QRegularExpression>

namespace {

// Also the note that save shows when there is no access token, not just when the network is down.
const QString kOffline = QStringLiteral("Se necesita conexión.");

QString trimmedText(const QString& text)
{
    return text.trimmed();
}

} // namespace

CatalogSimpleListController::CatalogSimpleListController(AuthSession& session, CatalogKind kind, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_kind(kind)
{
}

// The same path serves the whole list and, with an id appended, one record: save and remove turn
// "brand" into "brand/12". The switch has no default, so a compiler that checks enum switches can
// point out a kind added later; the empty return covers a value outside the enum.
QString CatalogSimpleListController::path(CatalogKind kind)
{
    switch (kind) {
    case CatalogKind::units: return QStringLiteral("unit");
    case CatalogKind::categories: return QStringLiteral("taxonomy");
    case CatalogKind::brands: return QStringLiteral("brand");
    case CatalogKind::warranties: return QStringLiteral("warranty");
    }
    return {};
}

QString CatalogSimpleListController::title(CatalogKind kind)
{
    switch (kind) {
    case CatalogKind::units: return QStringLiteral("Unidades");
    case CatalogKind::categories: return QStringLiteral("Categorías");
    case CatalogKind::brands: return QStringLiteral("Marcas");
    case CatalogKind::warranties: return QStringLiteral("Garantías");
    }
    return {};
}

QString CatalogSimpleListController::singular(CatalogKind kind)
{
    switch (kind) {
    case CatalogKind::units: return QStringLiteral("Unidad");
    case CatalogKind::categories: return QStringLiteral("Categoría");
    case CatalogKind::brands: return QStringLiteral("Marca");
    case CatalogKind::warranties: return QStringLiteral("Garantía");
    }
    return {};
}

QString CatalogSimpleListController::subtitle(CatalogKind kind)
{
    switch (kind) {
    case CatalogKind::units: return QStringLiteral("Nombre, código corto y si acepta decimales.");
    case CatalogKind::categories: return QStringLiteral("Nombre, código, padre y comentario.");
    case CatalogKind::brands: return QStringLiteral("Marca y descripción corta.");
    case CatalogKind::warranties: return QStringLiteral("Nombre, duración y comentario que sale en la factura.");
    }
    return {};
}

QString CatalogSimpleListController::sheetIcon(CatalogKind kind)
{
    switch (kind) {
    case CatalogKind::units: return QStringLiteral("ruler");
    case CatalogKind::categories: return QStringLiteral("folder.fill");
    case CatalogKind::brands: return QStringLiteral("seal.fill");
    case CatalogKind::warranties: return QStringLiteral("checkmark.seal.fill");
    }
    return {};
}

// load makes a single request, so the list holds at most what one reply with this page size
// returns. Categories add type=product, the counterpart of the category_type that bodyPayload
// writes; without that match a new category could be missing from the list read after it.
QMap<QString, QString> CatalogSimpleListController::listQuery() const
{
    APIClient::Query query{{QStringLiteral("per_page"), QStringLiteral("200")}};
    if (m_kind == CatalogKind::categories)
        query.insert(QStringLiteral("type"), QStringLiteral("product"));
    return query;
}

// An empty token counts as none, so callers have a single condition to test before they build a
// request.
std::optional<QString> CatalogSimpleListController::token() const
{
    const std::optional<QString> token = m_session.accessToken();
    if (!token || token->isEmpty())
        return std::nullopt;
    return token;
}

// Strips spaces and tabs from a copy, leaving the text being typed as it is: " Kilo " passes, "  "
// does not. The busy test keeps a second save from being offered while one is under way.
bool CatalogSimpleListController::canSave() const
{
    QString n = name;
    while (!n.isEmpty() && (n.front() == u' ' || n.front() == u'\t'))
        n.remove(0, 1);
    while (!n.isEmpty() && (n.back() == u' ' || n.back() == u'\t'))
        n.chop(1);
    return !m_busy && !n.isEmpty();
}

// ---- rules ----

QString CatalogSimpleListController::displayName(const QString& name)
{
    // Matches a bracketed duration at the very end of the name, in Spanish or English and in
    // either letter case. "Plus (12 Meses)" becomes "Plus", while "Caja (12 piezas)" stays whole
    // because the word is not a listed time unit.
    static const QRegularExpression durationNote(
        QStringLiteral("\\s*\\(\\s*\\d+\\s*(D[ií]as|Meses|Años|days?|months?|years?)\\s*\\)\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QString out = name.trimmed();
    out.remove(durationNote);
    return out;
}

// Turns one server object into a row, with a fallback for each field so that a sparse reply still
// gives a usable row. The parent comes from the caller, because a nested child takes it from the
// element that holds it.
CatalogRow CatalogSimpleListController::mapRow(qint64 id, const QJsonObject& row, qint64 parent)
{
    CatalogRow out;
    out.id = id;
    // Units carry their name as actual_name, the key bodyPayload writes for them, and the other
    // kinds as name. With neither present, a record with id 17 is listed as "#17".
    const std::optional<QString> name = JSONValue::firstText(row, {"name", "actual_name"});
    // Names from the server: no bidi control may reorder them, no NUL cut them.
    out.name = displayName(DisplayFormat::outsideName(name.value_or(QStringLiteral("#") + QString::number(id))));
    out.extra = JSONValue::firstText(row, {"short_name", "duration_type"}).value_or(QString());
    out.description = JSONValue::textOr(row, "description");
    // A missing duration reads as 1 month. These fallbacks are for rows from the server and differ
    // from the 3 days that clearForm gives a new entry.
    out.duration = int(JSONValue::toInt(row.value(QLatin1String("duration"))).value_or(1));
    out.durationType = JSONValue::textOr(row, "duration_type", QStringLiteral("months"));
    out.shortName = DisplayFormat::outsideName(JSONValue::textOr(row, "short_name"));
    out.shortCode = JSONValue::textOr(row, "short_code");
    // The flag is accepted as the number 1 or as a JSON true; a missing value reads as false.
    out.allowDecimal = JSONValue::toInt(row.value(QLatin1String("allow_decimal"))) == 1
        || row.value(QLatin1String("allow_decimal")) == QJsonValue(true);
    out.parentId = parent;
    return out;
}

// Flattens the reply by one level of nesting. An element with id 5 and sub-categories 8 and 9
// gives the rows 5, 8, 9 with parents 0, 5, 5. An element without a readable id is skipped
// together with its children, since they would have no parent to refer to.
QList<CatalogRow> CatalogSimpleListController::readRows(const QJsonObject& reply)
{
    QList<CatalogRow> rows;
    for (const QJsonObject& element : JSONValue::extractList(reply)) {
        const std::optional<std::int64_t> id = JSONValue::toInt(element.value(QLatin1String("id")));
        if (!id)
            continue;
        // 0 stands for "no parent" throughout: rootCategories, parentChoices and bodyPayload test
        // for it.
        const qint64 parent = JSONValue::toInt(element.value(QLatin1String("parent_id"))).value_or(0);
        rows.append(mapRow(*id, element, parent));
        for (const QJsonObject& child : JSONValue::toArray(element.value(QLatin1String("sub_categories")))) {
            const std::optional<std::int64_t> childId = JSONValue::toInt(child.value(QLatin1String("id")));
            if (childId)
                rows.append(mapRow(*childId, child, *id));
        }
    }
    return rows;
}

// Builds the request body from the form fields, with the keys each kind expects. The name comes in
// already trimmed, so the body and the lookup by name in save use the same text.
QJsonObject CatalogSimpleListController::bodyPayload(const QString& trimmedName) const
{
    switch (m_kind) {
    case CatalogKind::units:
        // A unit without a short name gets the first three characters of its name, so "Kilogramo"
        // is sent with "Kil". The decimal flag goes out as 1 or 0, a form that mapRow reads back.
        return {{QStringLiteral("actual_name"), trimmedName},
                {QStringLiteral("short_name"), shortName.isEmpty() ? trimmedName.left(3) : shortName},
                {QStringLiteral("allow_decimal"), allowDecimal ? 1 : 0}};
    case CatalogKind::categories: {
        QJsonObject body{{QStringLiteral("name"), trimmedName},
                         {QStringLiteral("category_type"), QStringLiteral("product")},
                         {QStringLiteral("parent_id"), parentId},
                         {QStringLiteral("short_code"), shortCode},
                         {QStringLiteral("description"), description}};
        // Sent just for a category with a parent; a top-level one goes out with parent_id 0 and
        // without this key.
        if (parentId != 0)
            body.insert(QStringLiteral("add_as_sub_cat"), 1);
        return body;
    }
    case CatalogKind::brands:
        return {{QStringLiteral("name"), trimmedName}, {QStringLiteral("description"), description}};
    case CatalogKind::warranties:
        return {{QStringLiteral("name"), trimmedName},
                {QStringLiteral("duration"), duration},
                {QStringLiteral("duration_type"), durationType},
                {QStringLiteral("description"), description}};
    }
    return {};
}

// The short second text of a row, chosen by kind. For categories the parent is tested first, so a
// sub-category reads "Subcategoría" even when it has a short code.
QString CatalogSimpleListController::detailText(const CatalogRow& row) const
{
    switch (m_kind) {
    case CatalogKind::units:
        return row.shortName + (row.allowDecimal ? QStringLiteral(" · decimales") : QString());
    case CatalogKind::categories:
        if (row.parentId != 0)
            return QStringLiteral("Subcategoría");
        return row.shortCode.isEmpty() ? QStringLiteral("Principal") : row.shortCode;
    case CatalogKind::brands:
        return row.description.isEmpty() ? QStringLiteral("—") : row.description;
    case CatalogKind::warranties: {
        // The word follows both number and type: 1 with "months" gives "1 mes", 3 with "days"
        // gives "3 días". A type other than "days" or "years" reads as months.
        const bool one = row.duration == 1;
        QString unit = one ? QStringLiteral("mes") : QStringLiteral("meses");
        if (row.durationType == QLatin1String("days"))
            unit = one ? QStringLiteral("día") : QStringLiteral("días");
        else if (row.durationType == QLatin1String("years"))
            unit = one ? QStringLiteral("año") : QStringLiteral("años");
        return QString::number(row.duration) + u' ' + unit;
    }
    }
    return {};
}

// Reduces an HTML comment to plain text: "<p>Cubre&nbsp;piezas</p>" becomes "Cubre piezas". Tags
// go before "&amp;" is decoded, and "&nbsp;" is replaced first as well, so "&amp;nbsp;" ends as
// the literal text "&nbsp;" and not as a space.
QString CatalogSimpleListController::commentText(const QString& description)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    QString out = description;
    out.remove(tag);
    out.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    out.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    out = out.trimmed();
    // An empty cell reads as "no comment" whatever the comment held.
    return out.isEmpty() ? QStringLiteral("—") : out;
}

QList<CatalogRow> CatalogSimpleListController::rootCategories() const
{
    // The ids are gathered in a first pass because a parent may come later in the list than its
    // child.
    QSet<qint64> ids;
    for (const CatalogRow& row : m_rows)
        ids.insert(row.id);
    QList<CatalogRow> out;
    for (const CatalogRow& row : m_rows) {
        // A row whose parent is not in the list counts as a root; otherwise it would appear under
        // no branch and vanish from the tree.
        if (row.parentId == 0 || !ids.contains(row.parentId))
            out.append(row);
    }
    return out;
}

QList<CatalogRow> CatalogSimpleListController::children(qint64 id) const
{
    QList<CatalogRow> out;
    for (const CatalogRow& row : m_rows) {
        if (row.parentId == id)
            out.append(row);
    }
    return out;
}

QList<CatalogRow> CatalogSimpleListController::parentChoices() const
{
    QList<CatalogRow> out;
    for (const CatalogRow& row : m_rows) {
        // Leaving out the edited row keeps a category from becoming its own parent, and offering
        // top-level rows alone keeps the choices to two levels. While creating there is no editing
        // id, so every top-level row is offered.
        if (row.parentId == 0 && (!m_editingId || row.id != *m_editingId))
            out.append(row);
    }
    return out;
}

// ---- form ----

void CatalogSimpleListController::clearForm()
{
    m_editingId.reset();
    name.clear();
    description.clear();
    shortName.clear();
    shortCode.clear();
    duration = 3;
    durationType = QStringLiteral("days");
    parentId = 0;
    allowDecimal = false;
    m_selected.reset();
    Q_EMIT changed();
}

// Does nothing without a selection. The name copied is the displayed one, so a later save sends it
// without the duration suffix that displayName took off.
void CatalogSimpleListController::fillFromSelection()
{
    if (!m_selected)
        return;
    const CatalogRow& row = *m_selected;
    m_editingId = row.id;
    name = row.name;
    description = row.description;
    duration = row.duration;
    durationType = row.durationType;
    shortName = row.shortName;
    shortCode = row.shortCode;
    allowDecimal = row.allowDecimal;
    parentId = row.parentId;
    Q_EMIT changed();
}

void CatalogSimpleListController::startNew()
{
    clearForm();
    m_showEditor = true;
    Q_EMIT changed();
}

void CatalogSimpleListController::open(const CatalogRow& row)
{
    // Copied before the first signal, so the caller's row need not outlive the handlers of
    // changed, which may rebuild their rows.
    m_selected = row;
    fillFromSelection();
    m_showEditor = true;
    Q_EMIT changed();
}

// Hides the sheet and nothing more: the form, the selection and the editing id stay until
// clearForm or open replaces them.
void CatalogSimpleListController::closeEditor()
{
    m_showEditor = false;
    Q_EMIT changed();
}

void CatalogSimpleListController::toggleExpanded(qint64 categoryId)
{
    // QSet::remove returns true when the id was there, so one call both tests and collapses; an id
    // that was absent is inserted.
    if (!m_expanded.remove(categoryId))
        m_expanded.insert(categoryId);
    Q_EMIT changed();
}

// ---- server ----

QCoro::Task<> CatalogSimpleListController::load()
{
    const QPointer<CatalogSimpleListController> self(this);
    const std::optional<QString> tok = token();
    if (!tok)
        co_return;
    const APIClient::Query query = listQuery();
    QJsonObject reply;
    std::exception_ptr failure;
    try {
        reply = co_await APIClient::shared().getJSON(path(m_kind), query, *tok);
    } catch (...) {
        // Kept for later so that the self check below comes before any member is touched, on
        // failure as on success.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // Not an empty list: the rows stay and the reason shows.
        m_loadError = errorText(failure);
        Q_EMIT changed();
        co_return;
    }
    m_rows = readRows(reply);
    m_loaded = true;
    m_loadError.reset();
    Q_EMIT changed();
}

QCoro::Task<> CatalogSimpleListController::save()
{
    const QPointer<CatalogSimpleListController> self(this);
    const std::optional<QString> tok = token();
    if (!tok || !SyncEngine::shared().isOnline()) {
        m_note = kOffline;
        Q_EMIT changed();
        co_return;
    }
    // Strips line breaks too, which canSave does not, so the name is tested again here; a blank
    // one ends the call before busy is set.
    const QString trimmed = trimmedText(name);
    if (trimmed.isEmpty())
        co_return;
    m_busy = true;
    Q_EMIT changed();
    // Read now because clearForm resets the editing id before the flow ends. The body is also
    // built before the wait, so edits made to the form meanwhile do not alter the request.
    const bool creating = !m_editingId.has_value();
    const QJsonObject body = bodyPayload(trimmed);
    WriteOutcome written;
    if (creating) {
        // A new record is found again by its name when an earlier try may
        // have arrived.
        APIClient::Repeat repeat = APIClient::namedRecord(path(m_kind), listQuery(), trimmed);
        written = co_await APIClient::shared().post(path(m_kind), body, *tok, std::move(repeat));
    } else {
        const QString target = path(m_kind) + u'/' + QString::number(*m_editingId);
        written = co_await APIClient::shared().put(target, body, *tok);
    }
    if (!self)
        co_return;
    // The form and the editing id are left alone, so the user can correct the entry and try again
    // from the same sheet.
    if (!written.accepted()) {
        m_note = written.message(QStringLiteral("El servidor rechazó el cambio."));
        m_busy = false;
        Q_EMIT changed();
        co_return;
    }
    m_note = creating ? QStringLiteral("Creado en el sistema.") : QStringLiteral("Cambios guardados.");
    clearForm();
    // Busy stays set and the sheet stays open until the list has been read again. If that read
    // fails, load records its own error and the sheet still closes, because the write itself was
    // accepted.
    co_await load();
    if (!self)
        co_return;
    m_showEditor = false;
    m_busy = false;
    Q_EMIT changed();
}

QCoro::Task<> CatalogSimpleListController::remove()
{
    const QPointer<CatalogSimpleListController> self(this);
    const std::optional<QString> tok = token();
    if (!m_selected || !tok || !SyncEngine::shared().isOnline()) {
        m_note = kOffline;
        Q_EMIT changed();
        co_return;
    }
    m_busy = true;
    Q_EMIT changed();
    // Built before the wait, since the selection may change while the request runs.
    const QString target = path(m_kind) + u'/' + QString::number(m_selected->id);
    const WriteOutcome written = co_await APIClient::shared().remove(target, *tok);
    if (!self)
        co_return;
    // A refused deletion keeps the selection and the open sheet; just the note and the busy flag
    // change.
    if (!written.accepted()) {
        m_note = written.message(QStringLiteral("El servidor rechazó el cambio."));
        m_busy = false;
        Q_EMIT changed();
        co_return;
    }
    m_note = QStringLiteral("Eliminado.");
    // Clears the selection before the list is read again, so no signal sent during that read shows
    // the deleted record as selected.
    clearForm();
    co_await load();
    if (!self)
        co_return;
    m_showEditor = false;
    m_busy = false;
    Q_EMIT changed();
}
