#include "expenses/ExpensesController.h"

#include "backend/APIClient.h"
#include "backend/ErrorText.h"
#include "core/DisplayFormat.h"
#include "core/JSONValue.h"
#include "core/PendingReference.h"
#include "store/AppDatabase.h"
#include "core/SQLiteError.h"
#include "store/SQLiteStore.h"
#include "sync/SyncEngine.h"

#include <QHash>
#include <QJsonArray>
#include <QPointer>

#include <cmath>
#include <exception>

struct ExpensesController::References
{
    QHash<qint64, QString> locations;
    QHash<qint64, QString> categories;
    QHash<qint64, QString> staff;

    // The dictionary enrich() inserts for an id of `names` ({"id", `nameKey`}),
    // made once: a long list repeats the same few names row after row.
    QJsonObject dictionary(const QHash<qint64, QString>& names, qint64 id, const char* nameKey) const
    {
        QHash<qint64, QJsonObject>& made = m_dictionaries[{&names, nameKey}];
        auto found = made.constFind(id);
        if (found == made.constEnd())
            found = made.insert(id, QJsonObject{{QStringLiteral("id"), id},
                                                {QLatin1StringView(nameKey), names.value(id)}});
        return *found;
    }

    static References read()
    {
        References refs;
        const std::shared_ptr<SQLiteStore> db = AppDatabase::shared().store();
        if (!db)
            return refs;
        const auto fill = [&db](const char* sql, QHash<qint64, QString>& into) {
            try {
                db->query(QString::fromLatin1(sql), {}, [&into](const SQLiteRow& row) {
                    if (!into.contains(row.int64(0)))
                        into.insert(row.int64(0), row.text(1));
                });
            } catch (const SQLiteError&) {
                // An unreadable table counts as no rows.
                into.clear();
            }
        };
        fill("SELECT id,name FROM ob_desk ORDER BY name", refs.locations);
        fill("SELECT id,name,parent_id FROM ob_gasto_rubro ORDER BY name", refs.categories);
        fill("SELECT id,name FROM ob_gasto_staff ORDER BY name", refs.staff);
        return refs;
    }

private:
    mutable QHash<std::pair<const QHash<qint64, QString>*, const char*>, QHash<qint64, QJsonObject>> m_dictionaries;
};

namespace {

QLatin1StringView key(const char* name)
{
    return QLatin1StringView(name);
}

std::optional<QString> text(const QJsonObject& object, const char* name)
{
    return JSONValue::toString(object.value(key(name)));
}

// A dictionary under `name` holding a "name" text.
bool hasNamedObject(const QJsonObject& object, const char* name)
{
    const QJsonValue value = object.value(key(name));
    return value.isObject() && text(value.toObject(), "name").has_value();
}

std::optional<qint64> nonZeroInt(const QJsonObject& object, const char* name)
{
    const std::optional<std::int64_t> id = JSONValue::toInt(object.value(key(name)));
    if (!id || *id == 0)
        return std::nullopt;
    return *id;
}

// The integer of `first`, else of `second`; a present `first` (0 included)
// decides on its own.
std::optional<qint64> personId(const QJsonObject& object, const char* first, const char* second)
{
    std::optional<std::int64_t> id = JSONValue::toInt(object.value(key(first)));
    if (!id)
        id = JSONValue::toInt(object.value(key(second)));
    if (!id || *id == 0)
        return std::nullopt;
    return *id;
}

QList<QJsonObject> firstNonEmptyList(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    for (const char* name : keys) {
        const QList<QJsonObject> list = JSONValue::toArray(object.value(key(name)));
        if (!list.isEmpty())
            return list;
    }
    return {};
}

QJsonArray toJsonArray(const QList<QJsonObject>& list)
{
    QJsonArray out;
    for (const QJsonObject& object : list)
        out.append(object);
    return out;
}

QString lastPathComponent(const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? path : parts.last();
}

bool isDictList(const QJsonValue& value)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    if (array.isEmpty())
        return false;
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return false;
    }
    return true;
}

} // namespace

ExpensesController::ExpensesController(QObject* parent)
    : QObject(parent)
{
    // A send, a refusal or a discard in the sync pane changes what the store
    // lists (an expense made here and discarded leaves it). A change made
    // here that settled (sent or given up) is read back from the server: a
    // discarded one may be there, and the list shows the server's copy.
    AppDatabase::shared().watchOutbox(this, [this] {
        if (!m_hasLoaded)
            return;
        const auto waiting = [this] {
            qsizetype count = 0;
            for (const RemoteExpense& row : std::as_const(m_rows))
                count += JSONValue::textOr(row.raw, "_sync_status", QStringLiteral("synced")) != QLatin1String("synced");
            return count;
        };
        const qsizetype before = waiting();
        applyLocalRows();
        if (waiting() < before && m_token && !m_loading)
            QCoro::connect(load(m_token, false), this, [] {});
    });
    // A sync stored expenses (the history pass ends with this tick): the
    // list shows them without a reload.
    connect(&SyncEngine::shared(), &SyncEngine::catalogTickChanged, this, [this] {
        if (m_hasLoaded && !m_loading)
            applyLocalRows();
    });
}

ExpensesController::~ExpensesController() = default;

void ExpensesController::setSearch(const QString& text)
{
    if (m_search == text)
        return;
    m_search = text;
    Q_EMIT changed();
}

QList<NamedRef> ExpensesController::locationChoices()
{
    QList<NamedRef> out;
    const std::shared_ptr<SQLiteStore> db = AppDatabase::shared().store();
    if (!db)
        return out;
    try {
        db->query(QStringLiteral("SELECT id,name FROM ob_desk ORDER BY name"), {},
                  [&out](const SQLiteRow& row) { out.append(NamedRef{row.int64(0), row.text(1)}); });
    } catch (const SQLiteError&) {
        return {};
    }
    return out;
}

// ---- load ---------------------------------------------------------------------

QCoro::Task<> ExpensesController::load(std::optional<QString> token, bool resetPage)
{
    m_hasLoaded = true;
    if (token)
        m_token = token;
    if (resetPage)
        m_pageLimit = pageStep;
    applyLocalRows();
    if (!token || !SyncEngine::shared().isOnline()) {
        Q_EMIT changed();
        co_return;
    }
    const quint64 generation = ++m_loadGeneration;
    m_loading = true;
    m_error.reset();
    Q_EMIT changed();

    APIClient::Query query;
    m_filters.applyDates(query);
    if (m_filters.locationId != 0)
        query.insert(QStringLiteral("location_id"), QString::number(m_filters.locationId));
    if (!m_filters.paymentStatus.isEmpty())
        query.insert(QStringLiteral("payment_status"), m_filters.paymentStatus);

    QPointer<ExpensesController> self(this);
    const QString bearer = *token;
    for (int page = 1;; ++page) {
        APIClient::Page reply;
        std::optional<QString> failure;
        // What the page brings is older than a change made here meanwhile.
        const quint64 readMark = AppDatabase::shared().expenseReadMark();
        try {
            const QString path = QStringLiteral("expense");
            reply = co_await APIClient::shared().paged(path, page, pageStep, query, bearer);
        } catch (...) {
            failure = ::errorText(std::current_exception());
        }
        if (!self)
            co_return;
        if (failure) {
            if (m_rows.isEmpty())
                m_error = failure;
            if (generation == m_loadGeneration)
                m_loading = false;
            Q_EMIT changed();
            co_return;
        }
        QList<std::pair<qint64, QJsonObject>> items;
        items.reserve(reply.items.size());
        for (const QJsonObject& item : std::as_const(reply.items)) {
            if (const std::optional<std::int64_t> id = JSONValue::toInt(item.value(QStringLiteral("id"))))
                items.append({*id, item});
        }
        AppDatabase::shared().cacheRemoteExpenses(items, readMark);
        const bool more = page < maxPages && reply.lastPage > page;
        if (!more)
            break;
        if (page == 1 || (page + 1) % 4 == 0)
            applyLocalRows();
    }
    applyLocalRows();
    if (generation == m_loadGeneration)
        m_loading = false;
    Q_EMIT changed();
}

void ExpensesController::loadMore()
{
    m_pageLimit += pageStep;
    applyLocalRows();
}

void ExpensesController::applyLocalRows()
{
    QString start;
    QString end;
    if (const std::optional<DocumentFilters::Bounds> bounds = m_filters.dateBounds()) {
        start = bounds->start;
        end = bounds->end;
    }
    AppDatabase& db = AppDatabase::shared();
    const QList<QJsonObject> stored = db.cachedExpenses(m_search, start, end, int(m_pageLimit));
    const References& refs = references();
    QList<RemoteExpense> records;
    records.reserve(stored.size());
    for (const QJsonObject& raw : stored) {
        if (std::optional<RemoteExpense> record = mapWith(raw, refs))
            records.append(std::move(*record));
    }
    // A list already on screen stays while the store has nothing to show.
    if (records.isEmpty() && !m_rows.isEmpty() && stored.isEmpty() && m_search.trimmed().isEmpty())
        return;
    m_rows = std::move(records);
    m_hasMore = m_rows.size() >= m_pageLimit;
    const AppDatabase::ExpenseStats stats = db.expenseStats(m_search, start, end);
    m_totalCount = stats.count;
    m_total = stats.total;
    m_paid = stats.paid;
    m_missing = stats.missing;
    m_missingPaid = stats.missingPaid;
    if (m_selected) {
        // The pane and its "Editar" follow the stored record: an edit saved
        // here, or a creation the server has numbered since (same local key,
        // the server's id in place of the temporary one).
        const QString localKey = JSONValue::textOr(m_selected->raw, "_local_uuid");
        for (const RemoteExpense& row : std::as_const(m_rows)) {
            const bool same = localKey.isEmpty() ? row.id == m_selected->id
                                                 : JSONValue::textOr(row.raw, "_local_uuid") == localKey;
            if (!same)
                continue;
            if (m_detail && row.raw != m_selected->raw) {
                // What the server's detail adds (attachments, payments) stays
                // under the stored fields.
                QJsonObject shown = *m_detail;
                for (auto it = row.raw.constBegin(); it != row.raw.constEnd(); ++it)
                    shown.insert(it.key(), it.value());
                m_detail = enrichWith(shown, refs);
            }
            m_selected = row;
            break;
        }
    }
    Q_EMIT changed();
}

const ExpensesController::References& ExpensesController::references()
{
    const std::shared_ptr<SQLiteStore> db = AppDatabase::shared().store();
    const StoreMark mark = StoreMark::of(db);
    if (!m_refs || !m_refsMark.holdsAt(mark)) {
        m_refs = std::make_shared<const References>(References::read());
        m_refsMark = mark;
    }
    return *m_refs;
}

// ---- open ---------------------------------------------------------------------

QCoro::Task<> ExpensesController::open(RemoteExpense row, std::optional<QString> token)
{
    m_selected = row;
    m_detail = row.raw;
    Q_EMIT changed();
    if (!token || !SyncEngine::shared().isOnline() || row.id < 1)
        co_return;

    QPointer<ExpensesController> self(this);
    const QString path = QStringLiteral("expense/") + QString::number(row.id);
    const QString bearer = *token;
    const quint64 readMark = AppDatabase::shared().expenseReadMark();
    QJsonObject reply;
    std::optional<QString> failure;
    try {
        reply = co_await APIClient::shared().getJSON(path, APIClient::Query(), bearer);
    } catch (...) {
        failure = ::errorText(std::current_exception());
    }
    if (!self)
        co_return;
    const bool stillShown = m_selected && m_selected->id == row.id;
    if (failure) {
        if (stillShown) {
            m_error = failure;
            Q_EMIT changed();
        }
        co_return;
    }
    // What the store keeps of it is what the detail shows.
    const QJsonObject expense = JSONValue::keptTexts(unwrapExpense(reply));
    if (const std::optional<std::int64_t> id = JSONValue::toInt(expense.value(QStringLiteral("id"))); id && *id != row.id)
        co_return;
    const QJsonObject merged = mergeExpense(row.raw, expense);
    const std::optional<RemoteExpense> record = map(merged);
    const bool usable = record && record->id == row.id;
    // Not kept when a change made here wins (one not yet sent, or made
    // while the detail was on its way).
    const bool kept = usable && AppDatabase::shared().cacheRemoteExpense(row.id, merged, readMark);
    // A reply for an expense the user has left is kept in the store only,
    // so the pane (and "Editar") stays on the expense shown.
    if (stillShown) {
        if (!usable || kept) {
            m_detail = merged;
            if (usable)
                m_selected = *record;
        } else {
            // What the detail adds (attachments, payments) stays under the
            // fields changed here.
            QJsonObject shown = merged;
            for (auto it = m_selected->raw.constBegin(); it != m_selected->raw.constEnd(); ++it)
                shown.insert(it.key(), it.value());
            m_detail = enrich(shown);
        }
        Q_EMIT changed();
    }
}

// ---- record operations ----------------------------------------------------------

QList<QJsonObject> ExpensesController::paymentLines(const QJsonObject& raw)
{
    QList<QJsonObject> lines = firstNonEmptyList(raw, {"payment_lines", "transaction_payments", "payments"});
    if (!lines.isEmpty())
        return lines;
    const double amountPaid = JSONValue::toAmount(raw.value(QStringLiteral("amount_paid"))).value_or(0.0);
    if (text(raw, "payment_status") != QStringLiteral("paid") && amountPaid <= 0.009)
        return {};
    QString method = JSONValue::firstText(raw, {"payment_method", "method"}).value_or(QString());
    if (method.isEmpty())
        method = QStringLiteral("Pago");
    // A paid expense without a readable total gives a payment line with no
    // amount (shown "—"), not one of 0.
    const QJsonValue amount = amountPaid > 0.009 ? QJsonValue(amountPaid) : raw.value(QStringLiteral("final_total"));
    return {QJsonObject{{QStringLiteral("method"), method},
                        {QStringLiteral("amount"), amount},
                        {QStringLiteral("paid_on"), text(raw, "transaction_date").value_or(QString())}}};
}

QJsonObject ExpensesController::enrich(const QJsonObject& raw)
{
    return enrichWith(raw, References::read());
}

QJsonObject ExpensesController::enrichWith(const QJsonObject& raw, const References& refs)
{
    QJsonObject out = raw;
    // The id's name in `names` under `nameKey` (when given), and under
    // `objectKey` its dictionary, naming it under `inObject`; nothing for an
    // id the table does not hold.
    const auto lookUp = [&refs, &out](const QHash<qint64, QString>& names, std::optional<qint64> id,
                                      const char* nameKey, const char* objectKey, const char* inObject) {
        if (!id)
            return;
        const auto found = names.constFind(*id);
        if (found == names.constEnd())
            return;
        if (nameKey)
            out.insert(key(nameKey), *found);
        out.insert(key(objectKey), refs.dictionary(names, *id, inObject));
    };
    if (!hasNamedObject(raw, "location") && !text(raw, "location_name"))
        lookUp(refs.locations, nonZeroInt(raw, "location_id"), "location_name", "location", "name");
    if (!hasNamedObject(raw, "expense_category") && !text(raw, "expense_category_name"))
        lookUp(refs.categories, nonZeroInt(raw, "expense_category_id"), "expense_category_name", "expense_category",
               "name");
    // A bare sub-category name does not stop the lookup: the id is the
    // better source, and the object it gives is what the editor reads.
    if (!hasNamedObject(raw, "expense_sub_category"))
        lookUp(refs.categories, nonZeroInt(raw, "expense_sub_category_id"), "expense_sub_category_name",
               "expense_sub_category", "name");
    if (!raw.value(QStringLiteral("created_by_user")).isObject())
        lookUp(refs.staff, personId(raw, "created_by", "created_by_id"), nullptr, "created_by_user", "user_full_name");
    if (!raw.value(QStringLiteral("expense_for")).isObject())
        lookUp(refs.staff, personId(raw, "expense_for", "expense_for_id"), nullptr, "expense_for", "user_full_name");
    // Lines that are all dictionaries already read as they would be written.
    if (isDictList(raw.value(QStringLiteral("payment_lines"))))
        return out;
    const QList<QJsonObject> lines = firstNonEmptyList(raw, {"payment_lines", "transaction_payments", "payments"});
    if (!lines.isEmpty())
        out.insert(QStringLiteral("payment_lines"), toJsonArray(lines));
    return out;
}

std::optional<RemoteExpense> ExpensesController::map(const QJsonObject& raw)
{
    return mapWith(raw, References::read());
}

std::optional<RemoteExpense> ExpensesController::mapWith(const QJsonObject& source, const References& refs)
{
    const std::optional<std::int64_t> id = JSONValue::toInt(source.value(QStringLiteral("id")));
    if (!id)
        return std::nullopt;
    const QJsonObject raw = enrichWith(source, refs);
    RemoteExpense e;
    e.id = *id;
    // Every listed row passes here: a fallback is made only where it is used.
    // One made here and not yet numbered by the server reads as pending.
    if (std::optional<QString> refNo = text(raw, "ref_no"))
        e.refNo = std::move(*refNo);
    else
        e.refNo = *id < 0 ? PendingReference::of(*id) : QStringLiteral("EP-") + QString::number(*id);
    e.title = text(raw, "expense_title").value_or(QString());
    e.paymentTo = text(raw, "payment_to").value_or(QString());
    // The name inside the dictionary under `objectKey`, else the text under
    // `textKey`.
    const auto nameOf = [&raw](const char* objectKey, const char* textKey) -> std::optional<QString> {
        if (const QJsonValue value = raw.value(key(objectKey)); value.isObject()) {
            if (std::optional<QString> name = text(value.toObject(), "name"))
                return name;
        }
        return text(raw, textKey);
    };
    e.category = nameOf("expense_category", "expense_category_name").value_or(QStringLiteral("Sin categoría"));
    e.subCategory = nameOf("expense_sub_category", "expense_sub_category_name").value_or(QString());
    e.location = nameOf(raw.value(QStringLiteral("location")).isObject() ? "location" : "business_location",
                        "location_name")
                     .value_or(QString());
    e.date = text(raw, "transaction_date").value_or(QString());
    // An amount the server did not give, or gave beyond what money can be,
    // is missing ("—"), never 0.
    e.total = JSONValue::toAmount(raw.value(QStringLiteral("final_total"))).value_or(qQNaN());
    const std::optional<QString> status = text(raw, "payment_status");
    e.paymentStatus = status.value_or(QStringLiteral("due"));

    const double amountPaid = JSONValue::toAmount(raw.value(QStringLiteral("amount_paid"))).value_or(0.0);
    if (amountPaid > 0) {
        e.paid = amountPaid;
    } else {
        double sum = 0;
        for (const QJsonObject& line : paymentLines(raw))
            sum += JSONValue::toAmount(line.value(QStringLiteral("amount"))).value_or(qQNaN());
        if (sum > 0 || std::isnan(sum))
            e.paid = sum;
        else if (status == QStringLiteral("paid"))
            e.paid = e.total;
    }
    e.isRefund = text(raw, "type") == QStringLiteral("expense_refund")
                 || JSONValue::toBool(raw.value(QStringLiteral("is_refund"))).value_or(false);
    e.isRecurring = JSONValue::toBool(raw.value(QStringLiteral("is_recurring"))).value_or(false);
    e.raw = raw;
    // The names are the server's: every list row, detail and editor of the
    // expense reads them here, as they may be shown.
    for (QString* name : {&e.title, &e.paymentTo, &e.category, &e.subCategory, &e.location})
        *name = DisplayFormat::outsideName(*name);
    return e;
}

QJsonObject ExpensesController::unwrapExpense(const QJsonObject& reply)
{
    const auto hasId = [](const QJsonObject& object) {
        return JSONValue::toInt(object.value(QStringLiteral("id"))).has_value();
    };
    const QJsonValue data = reply.value(QStringLiteral("data"));
    if (data.isObject()) {
        const QJsonObject inner = data.toObject();
        if (hasId(inner))
            return inner;
        for (const char* name : {"expense", "transaction"}) {
            const QJsonValue nested = inner.value(key(name));
            if (nested.isObject() && hasId(nested.toObject()))
                return nested.toObject();
        }
    }
    const QList<QJsonObject> list = JSONValue::toArray(data);
    if (!list.isEmpty() && hasId(list.first()))
        return list.first();
    return reply;
}

bool ExpensesController::isBlank(const QJsonValue& value)
{
    if (value.isNull() || value.isUndefined())
        return true;
    if (value.isString()) {
        const QString s = value.toString();
        return s.trimmed().isEmpty() || s == QLatin1String("null") || s == QLatin1String("-");
    }
    if (value.isArray())
        return value.toArray().isEmpty();
    if (value.isObject())
        return value.toObject().isEmpty();
    return false;
}

QJsonObject ExpensesController::mergeExpense(const QJsonObject& base, const QJsonObject& incoming)
{
    return mergeWith(base, incoming, References::read());
}

QJsonObject ExpensesController::mergeWith(const QJsonObject& base, const QJsonObject& incoming, const References& refs)
{
    QJsonObject out = base;
    for (auto it = incoming.constBegin(); it != incoming.constEnd(); ++it) {
        const QJsonValue v = it.value();
        if (isBlank(v))
            continue;
        const QJsonValue current = out.value(it.key());
        if (isBlank(current)) {
            out.insert(it.key(), v);
        } else if (current.isObject()) {
            if (v.isObject())
                out.insert(it.key(), mergeWith(current.toObject(), v.toObject(), refs));
            // A structure is never replaced by a non-structure.
        } else if (isDictList(current)) {
            if (isDictList(v))
                out.insert(it.key(), v);
        } else {
            out.insert(it.key(), v);
        }
    }
    return enrichWith(out, refs);
}

QList<QJsonObject> ExpensesController::mediaItems(const QJsonObject& raw)
{
    QList<QJsonObject> entries =
        firstNonEmptyList(raw, {"media", "documents", "expense_documents", "attachments", "activity_media"});
    if (entries.isEmpty()) {
        for (const char* name : {"document", "document_path", "expense_document", "file", "file_name"}) {
            const std::optional<QString> path = text(raw, name);
            if (!path || path->isEmpty() || *path == QLatin1String("null"))
                continue;
            entries.append(QJsonObject{{QStringLiteral("display_url"), *path},
                                       {QStringLiteral("url"), *path},
                                       {QStringLiteral("display_name"), lastPathComponent(*path)}});
            break;
        }
    }
    for (QJsonObject& entry : entries) {
        QString url = JSONValue::firstText(entry, {"original_url", "full_url", "display_url", "download_url", "url",
                                                   "display_path"})
                          .value_or(JSONValue::firstText(entry, {"display_name", "file_name", "document"})
                                        .value_or(QString()));
        entry.insert(QStringLiteral("display_url"), url);
        if (!text(entry, "display_name"))
            entry.insert(QStringLiteral("display_name"), lastPathComponent(url));
    }
    return entries;
}
