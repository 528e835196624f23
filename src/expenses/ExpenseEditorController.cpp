/*
 * Holds the form state of a new or edited expense, fills it and turns it into a stored record.
 * bootstrap() runs first: it reads the option lists from the local store, copies the edited
 * expense into the public fields and, with a token and a connection, replaces categories, users
 * and contacts with the server's. The form then writes the fields directly and asks canSave()
 * before calling save(). save() builds the record with record(), stores it with its outbox row and
 * leaves the sending to the sync engine, so it also works offline. State changes are announced
 * through changed(), and done() follows a stored save.
 */
#include "expenses/ExpenseEditorController.h"

#include "core/DisplayFormat.h"
#include "backend/APIClient.h"
#include "core/JSONValue.h"
#include "store/AppDatabase.h"
#include "store/ExpenseStructure.h"
#include "store/LocalContact.h"
#include "core/SQLiteError.h"
#include "store/SQLiteStore.h"
#include "sync/SyncEngine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimeZone>
#include <QUuid>

#include <cmath>

namespace {

// The objects of a list reply: "data" as a list, else "data"."data".
QList<QJsonObject> extractList(const QJsonObject& reply)
{
    // A flat reply such as {"data":[a,b]} is read by the first call. When that gives nothing and
    // data is an object, as in {"data":{"data":[a,b]}}, the inner list is read instead.
    const QJsonValue data = reply.value(QStringLiteral("data"));
    QList<QJsonObject> list = JSONValue::toArray(data);
    if (list.isEmpty() && data.isObject())
        list = JSONValue::toArray(data.toObject().value(QStringLiteral("data")));
    return list;
}

// Returns a copy, so the result stays valid when the list is replaced later. The first entry with
// the id wins; an unknown id gives nothing and the callers supply their own fallback.
template<typename T>
std::optional<T> findById(const QList<T>& list, qint64 id)
{
    for (const T& entry : list) {
        if (entry.id == id)
            return entry;
    }
    return std::nullopt;
}

} // namespace

// Keeps the token source rather than a token, so bootstrap() gets the one current at that moment.
// No expense means a new one. The session id is made once per controller and goes out in the save
// payload, which ties the files added during this editing to the expense. The option lists stay
// empty until bootstrap() runs.
ExpenseEditorController::ExpenseEditorController(TokenSource token, std::optional<RemoteExpense> expense,
                                                 QObject* parent)
    : QObject(parent)
    , attachmentSessionID(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_token(std::move(token))
    , m_expense(std::move(expense))
{
}

ExpenseEditorController::~ExpenseEditorController() = default;

// Filters the flat category list by parent, so the result follows categoryID without a second list
// to keep in step. Top-level entries have no parent and are skipped.
QList<ExpenseCategoryOption> ExpenseEditorController::subs() const
{
    QList<ExpenseCategoryOption> out;
    for (const ExpenseCategoryOption& option : categories) {
        if (option.parentID && *option.parentID == categoryID)
            out.append(option);
    }
    return out;
}

QList<POSPaymentMethod> ExpenseEditorController::methods() const
{
    // An unknown branch, such as 0 before one is chosen, still offers cash. That fallback carries
    // no account, so record() writes no account_id for it.
    if (const std::optional<POSBranch> branch = findById(branches, branchID))
        return branch->paymentMethods;
    return {POSPaymentMethod{QStringLiteral("cash"), QStringLiteral("Efectivo"), std::nullopt}};
}

// record() prefers the kept text over the date. Without the reset the form would show the user's
// choice while the old text was sent.
void ExpenseEditorController::setDate(const QDateTime& moment)
{
    date = moment;
    keptDateText.reset();
}

// A NaN amount fails the comparison with 0 but an infinite one passes, which is why save() tests
// for finite values itself. save() does not repeat the conditions here, so callers have to ask
// first.
bool ExpenseEditorController::canSave() const
{
    return !m_busy && branchID != 0 && amount > 0;
}

// A paid value that isAmount() refuses counts as 0, so the balance and the payment status can
// still be computed.
double ExpenseEditorController::alreadyPaid() const
{
    return m_expense && JSONValue::isAmount(m_expense->paid) ? m_expense->paid : 0.0;
}

// With a total of 100, 40 paid before and 25 typed now, 35 remains. With 80 typed now the
// difference is -20 and the floor gives 0, so an overpayment does not appear as a negative debt.
double ExpenseEditorController::balance() const
{
    return std::max(0.0, amount - alreadyPaid() - paymentAmount);
}

// Tries the patterns in turn, and a pattern has to match the whole trimmed text. A text without
// seconds fails the first and is read by the second; a bare day falls through to the last and
// becomes midnight. A text with a zone suffix matches none, and bootstrap() then keeps it as it
// was.
std::optional<QDateTime> ExpenseEditorController::parseDate(const QString& text)
{
    const QString trimmed = text.trimmed();
    for (const QString& pattern : {QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-dd HH:mm"),
                                   QStringLiteral("yyyy-MM-ddTHH:mm:ss"), QStringLiteral("yyyy-MM-dd")}) {
        QDateTime moment = QDateTime::fromString(trimmed, pattern);
        if (moment.isValid()) {
            // Changes how the reading is understood, not its digits: 14:30 in the text stays 14:30
            // local time.
            moment.setTimeSpec(Qt::LocalTime);
            return moment;
        }
    }
    return std::nullopt;
}

// ---- option readers ----------------------------------------------------------

QList<ExpenseCategoryOption> ExpenseEditorController::categoryOptions(const QJsonObject& category)
{
    // One server category becomes a flat run, the parent first and then its sub-categories with
    // the parent's id. Category 4 with subs 9 and 10 gives 4 without a parent, then 9 and 10 with
    // parent 4, the same shape readLocalCategories() builds.
    const qint64 id = JSONValue::toInt(category.value(QStringLiteral("id"))).value_or(0);
    QList<ExpenseCategoryOption> out{
        {id, DisplayFormat::outsideName(JSONValue::textOr(category, "name", QStringLiteral("Categoría"))), std::nullopt}};
    for (const QJsonObject& sub : JSONValue::toArray(category.value(QStringLiteral("sub_categories")))) {
        // Without an id a sub-category could be neither selected nor stored, so it is left out.
        const std::optional<std::int64_t> subId = JSONValue::toInt(sub.value(QStringLiteral("id")));
        if (!subId)
            continue;
        // A name that is neither text nor a number, such as null or an object, keeps the generic
        // title.
        const QJsonValue name = sub.value(QStringLiteral("name"));
        QString title = QStringLiteral("Subcategoría");
        if (name.isString() || name.isDouble())
            title = JSONValue::toString(name).value_or(title);
        out.append({*subId, DisplayFormat::outsideName(title), id});
    }
    return out;
}

// Prefers the full name and otherwise joins whichever of first and last name is present, so a user
// with just one of them gets no stray space. A user without an id is dropped, since the id is what
// the expense refers to.
std::optional<ExpensePersonOption> ExpenseEditorController::userOption(const QJsonObject& user)
{
    const std::optional<std::int64_t> id = JSONValue::toInt(user.value(QStringLiteral("id")));
    if (!id)
        return std::nullopt;
    QString name;
    if (const std::optional<QString> full = JSONValue::textAt(user, "user_full_name")) {
        name = *full;
    } else {
        QStringList parts;
        for (const char* key : {"first_name", "last_name"}) {
            if (const std::optional<QString> part = JSONValue::textAt(user, key))
                parts << *part;
        }
        name = parts.join(QLatin1Char(' '));
    }
    // The empty test comes after outsideName(), so a name that ends up empty there gets the
    // numbered label too, for example "Usuario 7" for id 7.
    name = DisplayFormat::outsideName(name);
    if (name.isEmpty())
        name = QStringLiteral("Usuario %1").arg(*id);
    return ExpensePersonOption{*id, name};
}

std::optional<ExpensePersonOption> ExpenseEditorController::contactOption(const QJsonObject& contact)
{
    const std::optional<std::int64_t> id = JSONValue::toInt(contact.value(QStringLiteral("id")));
    if (!id)
        return std::nullopt;
    // The numbered fallback, for example "Contacto 12", keeps an unnamed contact recognisable in
    // the list.
    const QString name = JSONValue::firstText(contact, {"display_name", "name"})
                             .value_or(QStringLiteral("Contacto %1").arg(*id));
    return ExpensePersonOption{*id, name};
}

// ---- bootstrap ---------------------------------------------------------------

void ExpenseEditorController::readLocalCategories()
{
    categories.clear();
    if (const auto db = AppDatabase::shared().store()) {
        try {
            db->query(QStringLiteral("SELECT id,name,parent_id FROM ob_gasto_rubro ORDER BY name"), {},
                      [this](const SQLiteRow& row) {
                          // A parent of 0 counts as none, like NULL. Kept as 0 it would make a
                          // top-level category look like a child of "no category" and hide it from
                          // the form's category list.
                          const std::optional<qint64> parent =
                              row.isNull(2) || row.int64(2) == 0 ? std::nullopt : std::optional<qint64>(row.int64(2));
                          categories.append({row.int64(0), row.text(1), parent});
                      });
        } catch (const SQLiteError&) {
            // The rows read before the failure stay.
        }
    }
}

// The list is emptied first, so without a store it stays empty. A failing query is not passed on:
// the editor opens with the staff read so far.
void ExpenseEditorController::readLocalUsers()
{
    users.clear();
    if (const auto db = AppDatabase::shared().store()) {
        try {
            db->query(QStringLiteral("SELECT id,name FROM ob_gasto_staff ORDER BY name"), {},
                      [this](const SQLiteRow& row) { users.append({row.int64(0), row.text(1)}); });
        } catch (const SQLiteError&) {
        }
    }
}

// bootstrap() later replaces these with the server's contacts when it can, but does not write
// those back as it does with categories and staff.
void ExpenseEditorController::readLocalContacts()
{
    contacts.clear();
    for (const LocalContact& contact : AppDatabase::shared().contacts(QString(), 200))
        contacts.append({contact.id, contact.name});
}

// Works in two stages. The first fills lists and fields from local data without waiting, so the
// form is usable at once and offline. The second swaps in the server's lists and leaves the fields
// alone, so what the user typed meanwhile stays. A second run on an edited expense would overwrite
// typed fields with the stored ones.
QCoro::Task<> ExpenseEditorController::bootstrap()
{
    AppDatabase& db = AppDatabase::shared();
    taxes.clear();
    branches.clear();
    if (const auto store = db.store()) {
        try {
            store->query(QStringLiteral("SELECT id,name,amount FROM ob_levy ORDER BY name"), {},
                         [this](const SQLiteRow& row) { taxes.append({row.int64(0), row.text(1), row.real(2)}); });
        } catch (const SQLiteError&) {
        }
        // The rows are collected first and the payment methods looked up afterwards, so
        // locationPayload() is not called from inside the running query.
        QList<std::pair<qint64, QString>> desks;
        try {
            store->query(QStringLiteral("SELECT id,name FROM ob_desk ORDER BY name"), {},
                         [&desks](const SQLiteRow& row) { desks.append({row.int64(0), row.text(1)}); });
        } catch (const SQLiteError&) {
        }
        for (const auto& [id, name] : desks)
            branches.append({id, name, POSPaymentMethod::fromLocationPayload(db.locationPayload(id))});
    }
    readLocalCategories();
    readLocalUsers();
    readLocalContacts();

    // Empty for a new expense, so the location then comes from the active one.
    const QJsonObject raw = m_expense ? m_expense->raw : QJsonObject();
    if (const std::optional<std::int64_t> location = JSONValue::toInt(raw.value(QStringLiteral("location_id"))))
        branchID = *location;
    else {
        // The active location is matched against the branches just loaded, so they have to be read
        // before this point.
        QList<qint64> ids;
        for (const auto& branch : std::as_const(branches))
            ids.append(branch.id);
        branchID = db.activeLocationOr(ids);
    }

    if (m_expense) {
        // A missing or unreadable value gives nothing, and the uses below choose the default: 0
        // where it means none or no limit, 1 for the interval and the repeat day.
        const auto integer = [&raw](const char* key) {
            return JSONValue::toInt(raw.value(QLatin1String(key)));
        };
        title = m_expense->title;
        paymentTo = m_expense->paymentTo;
        // The stored reference, never the list's stand-in for a missing one:
        // that text would go to the server as the expense's reference.
        refNo = JSONValue::textOr(raw, "ref_no");
        // A total the server did not give is typed again, never sent as 0.
        amount = JSONValue::isAmount(m_expense->total) ? m_expense->total : 0.0;
        notes = JSONValue::textOr(raw, "additional_notes");
        categoryID = integer("expense_category_id").value_or(0);
        subCategoryID = integer("expense_sub_category_id").value_or(0);
        taxID = integer("tax_id").value_or(0);
        contactID = integer("contact_id").value_or(0);
        // expense_for may hold an object instead of a number, as record() writes it, so the
        // separate id is tried first.
        userID = integer("expense_for_id").value_or(integer("expense_for").value_or(0));
        isRefund = m_expense->isRefund;
        recurring = m_expense->isRecurring;
        recurInterval = integer("recur_interval").value_or(1);
        recurType = JSONValue::textOr(raw, "recur_interval_type", QStringLiteral("months"));
        repeatOn = integer("subscription_repeat_on").value_or(1);
        repetitions = integer("recur_repetitions").value_or(0);
        // Keep the expense's own date: an edit must not move it to today.
        const QString stored = JSONValue::textOr(raw, "transaction_date");
        // When the stored text cannot be read, date keeps its default, the moment the editor was
        // made, and the form shows that. The text still goes back unchanged until setDate() is
        // called.
        if (const std::optional<QDateTime> moment = parseDate(stored))
            date = *moment;
        else if (!stored.trimmed().isEmpty())
            keptDateText = stored;
    }
    // Shows the local data before a request starts. Offline or signed out, it is the last
    // announcement of this run.
    Q_EMIT changed();

    const std::optional<QString> token = m_token ? m_token() : std::nullopt;
    if (!token || !SyncEngine::shared().isOnline())
        co_return;

    // The editor may be closed while a request is waiting. Locals live in the coroutine frame and
    // remain usable, but no member may be touched after an await until this pointer has been
    // checked.
    QPointer<ExpenseEditorController> self(this);
    APIClient& api = APIClient::shared();
    const QString bearer = *token;
    const QString categoriesPath = QStringLiteral("expense-categories");
    const QString usersPath = QStringLiteral("user");
    const QString contactsPath = QStringLiteral("contactapi");
    APIClient::Query usersQuery;
    usersQuery.insert(QStringLiteral("per_page"), QStringLiteral("-1"));
    APIClient::Query contactsQuery;
    contactsQuery.insert(QStringLiteral("per_page"), QStringLiteral("100"));
    // The three reads start together and are awaited in order.
    QCoro::Task<QJsonObject> categoriesTask = api.getJSON(categoriesPath, APIClient::Query(), bearer);
    QCoro::Task<QJsonObject> usersTask = api.getJSON(usersPath, usersQuery, bearer);
    QCoro::Task<QJsonObject> contactsTask = api.getJSON(contactsPath, contactsQuery, bearer);
    QJsonObject categoriesReply;
    QJsonObject usersReply;
    QJsonObject contactsReply;
    bool failed = false;
    try {
        categoriesReply = co_await std::move(categoriesTask);
    } catch (...) {
        failed = true;
    }
    // The later reads are awaited either way so no request outlives this task.
    try {
        usersReply = co_await std::move(usersTask);
    } catch (...) {
        failed = true;
    }
    try {
        contactsReply = co_await std::move(contactsTask);
    } catch (...) {
        failed = true;
    }
    // One failed read drops the other replies too, even those that arrived. The local lists then
    // stay as they are and no error is shown.
    if (!self || failed)
        co_return;

    // A reply without a list keeps what the store gave.
    std::optional<QList<AppDatabase::ExpenseCategory>> storedCategories;
    if (ExpenseStructure::holdsList(categoriesReply)) {
        // Built aside and assigned whole, so entries from the store and from the server do not
        // mix.
        QList<ExpenseCategoryOption> fresh;
        for (const QJsonObject& category : JSONValue::toArray(categoriesReply.value(QStringLiteral("data"))))
            fresh += categoryOptions(category);
        categories = fresh;
        // Engages the optional even if no entry follows, which tells an empty list apart from a
        // reply that held no list.
        storedCategories.emplace();
        for (const ExpenseCategoryOption& option : std::as_const(categories))
            storedCategories->append({option.id, option.name, option.parentID});
    }
    std::optional<QList<std::pair<qint64, QString>>> storedStaff;
    if (ExpenseStructure::holdsList(usersReply)) {
        QList<ExpensePersonOption> fresh;
        for (const QJsonObject& user : extractList(usersReply)) {
            if (const std::optional<ExpensePersonOption> option = userOption(user))
                fresh.append(*option);
        }
        users = fresh;
        storedStaff.emplace();
        for (const ExpensePersonOption& user : std::as_const(users))
            storedStaff->append({user.id, user.name});
    }
    if (ExpenseStructure::holdsList(contactsReply)) {
        QList<ExpensePersonOption> fresh;
        for (const QJsonObject& contact : extractList(contactsReply)) {
            if (const std::optional<ExpensePersonOption> option = contactOption(contact))
                fresh.append(*option);
        }
        contacts = fresh;
    }
    AppDatabase::shared().replaceExpenseStructure(storedCategories, storedStaff);
    Q_EMIT changed();
}

// ---- save --------------------------------------------------------------------

QJsonObject ExpenseEditorController::record(qint64 id) const
{
    // Also used as the payment's paid_on below, so payment and expense carry the same moment.
    const QString when = keptDateText.value_or(date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // A refund does not repeat. recurring itself stays as the user set it, so removing the refund
    // mark brings the recurrence back.
    const bool repeats = recurring && !isRefund;
    QJsonObject r{
        {QStringLiteral("location_id"), branchID},
        {QStringLiteral("final_total"), amount},
        {QStringLiteral("transaction_date"), when},
        {QStringLiteral("expense_title"), title},
        {QStringLiteral("payment_to"), paymentTo},
        {QStringLiteral("additional_notes"), notes},
        {QStringLiteral("is_refund"), isRefund ? 1 : 0},
        {QStringLiteral("is_recurring"), repeats ? 1 : 0},
    };
    // From here on an empty or 0 field leaves its key out, because 0 is the editor's value for
    // nothing chosen and not an id.
    if (!refNo.isEmpty())
        r.insert(QStringLiteral("ref_no"), refNo);
    if (categoryID != 0)
        r.insert(QStringLiteral("expense_category_id"), categoryID);
    if (subCategoryID != 0)
        r.insert(QStringLiteral("expense_sub_category_id"), subCategoryID);
    if (taxID != 0)
        r.insert(QStringLiteral("tax_id"), taxID);
    if (contactID != 0)
        r.insert(QStringLiteral("contact_id"), contactID);
    if (userID != 0)
        r.insert(QStringLiteral("expense_for"), userID);
    if (repeats) {
        r.insert(QStringLiteral("recur_interval"), recurInterval);
        r.insert(QStringLiteral("recur_interval_type"), recurType);
        r.insert(QStringLiteral("subscription_repeat_on"), repeatOn);
        // 0 means no limit and is expressed by the absent key.
        if (repetitions >= 1)
            r.insert(QStringLiteral("recur_repetitions"), repetitions);
    }
    if (paymentAmount > 0) {
        QJsonObject payment{{QStringLiteral("amount"), paymentAmount},
                            {QStringLiteral("method"), paymentMethod},
                            {QStringLiteral("paid_on"), when},
                            {QStringLiteral("note"), paymentNote}};
        // The account depends on the branch, so the code is looked up in the chosen branch's
        // methods. A code that the branch does not offer sends the payment without an account.
        for (const POSPaymentMethod& method : methods()) {
            if (method.code == paymentMethod) {
                if (method.accountID)
                    payment.insert(QStringLiteral("account_id"), *method.accountID);
                break;
            }
        }
        r.insert(QStringLiteral("payment"), QJsonArray{payment});
        r.insert(QStringLiteral("payment_lines"), QJsonArray{payment});
    }
    r.insert(QStringLiteral("id"), id);
    // An edit counts what was paid before: a paid expense stays paid.
    const double paidNow = alreadyPaid() + std::max(0.0, paymentAmount);
    // With a total of 100 and 40 paid before, a payment of 60 gives "paid", one of 10 gives
    // "partial", and none at all still gives "partial". The amount test keeps a total of 0 from
    // counting as paid, since 0 >= 0 would hold.
    QString status = QStringLiteral("due");
    if (amount > 0 && paidNow >= amount)
        status = QStringLiteral("paid");
    else if (paidNow > 0)
        status = QStringLiteral("partial");
    r.insert(QStringLiteral("payment_status"), status);
    // Names are stored beside the ids, so the record can be shown without a lookup. An id of 0 or
    // one that is not in the loaded list gets the fallback text.
    const std::optional<ExpenseCategoryOption> category = findById(categories, categoryID);
    r.insert(QStringLiteral("expense_category_name"), category ? category->name : QStringLiteral("Sin categoría"));
    const std::optional<ExpenseCategoryOption> sub = findById(categories, subCategoryID);
    r.insert(QStringLiteral("expense_sub_category_name"), sub ? sub->name : QString());
    const std::optional<POSBranch> branch = findById(branches, branchID);
    r.insert(QStringLiteral("location_name"), branch ? branch->name : QString());
    if (contactID != 0) {
        if (const std::optional<ExpensePersonOption> contact = findById(contacts, contactID))
            r.insert(QStringLiteral("contact"),
                     QJsonObject{{QStringLiteral("id"), contactID}, {QStringLiteral("name"), contact->name}});
    }
    if (userID != 0) {
        if (const std::optional<ExpensePersonOption> user = findById(users, userID)) {
            // Replaces the plain id written above under the same key. A user who is not in the
            // loaded list leaves that plain id in place.
            r.insert(QStringLiteral("expense_for"),
                     QJsonObject{{QStringLiteral("id"), userID}, {QStringLiteral("user_full_name"), user->name}});
            r.insert(QStringLiteral("expense_for_id"), userID);
        }
    }
    return r;
}

void ExpenseEditorController::refuse(const QString& why)
{
    // The message stays until a later save() clears or replaces it.
    m_error = why;
    Q_EMIT changed();
}

bool ExpenseEditorController::save()
{
    if (!std::isfinite(amount) || !std::isfinite(paymentAmount)) {
        // Such a record cannot be written as JSON: never queue an empty one.
        m_error = QString::fromUtf8(storeFailure);
        Q_EMIT changed();
        return false;
    }
    // Set before changed(), so the form blocks a second save while this one runs. The ways out
    // below clear it before their own changed(); otherwise the form would stay locked.
    m_busy = true;
    m_error.reset();
    Q_EMIT changed();

    // Ids from 1 up are the server's. An expense stored here but not yet sent has a negative id,
    // so editing it is saved as a create again.
    const bool update = m_expense && m_expense->id >= 1;
    // Taken from the record, then for a server expense from the database, and made new when
    // neither has one. Reusing it is what lets the check below find earlier payments of the same
    // expense.
    QString uuid = m_expense ? JSONValue::textOr(m_expense->raw, "_local_uuid") : QString();
    if (uuid.isEmpty() && update)
        uuid = AppDatabase::shared().expenseUuid(m_expense->id).value_or(QString());
    if (uuid.isEmpty())
        uuid = AppDatabase::newOutboxUuid();
    // A payment sent without an answer may be on the server already: a new
    // payment joined to it would go with it ("Enviar de nuevo" paying the
    // first twice, "Descartar" losing the new one). It waits apart until the
    // user has settled the first in the sync pane.
    if (paymentAmount > 0) {
        const QList<double> unsure = AppDatabase::shared().unsureExpensePayments(uuid);
        if (!unsure.isEmpty()) {
            QStringList amounts;
            // Amounts of 0 or less still block the save, since the list is not empty, but are not
            // named. If none is positive, the brackets are left out of the message.
            for (const double amount : unsure) {
                if (amount > 0)
                    amounts << DisplayFormat::money(amount);
            }
            m_busy = false;
            m_error = QStringLiteral("Un pago anterior de este gasto%1 se envió sin respuesta y puede estar ya en el "
                                     "servidor. Resuélvalo primero en Sincronización (compruébelo en la web: Enviar de "
                                     "nuevo o Descartar) y registre después este pago; el formulario sigue abierto.")
                          .arg(amounts.isEmpty() ? QString() : QStringLiteral(" (") + amounts.join(QStringLiteral(", ")) + u')');
            Q_EMIT changed();
            return false;
        }
    }
    // The negated clock in milliseconds serves as a temporary id, outside the range that marks a
    // server expense.
    const qint64 id = update ? m_expense->id : -QDateTime::currentMSecsSinceEpoch();
    const QJsonObject rec = record(id);
    const QString kind = update ? QStringLiteral("expense_update") : QStringLiteral("expense_create");
    QJsonObject payload{{QStringLiteral("expense"), rec},
                        {QStringLiteral("attachment_session_id"), attachmentSessionID}};
    if (update)
        payload.insert(QStringLiteral("id"), id);
    const QString text = QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact));

    // The copy kept here counts what was paid before this edit too, so the
    // list shows it and a later edit starts from it (the server's body
    // carries only the new payment).
    QJsonObject local = rec;
    local.insert(QStringLiteral("amount_paid"), alreadyPaid() + std::max(0.0, paymentAmount));
    const bool stored = AppDatabase::shared().saveExpenseWithOutbox(
        uuid, update ? std::optional<qint64>(id) : std::nullopt, local, kind, text);
    m_busy = false;
    // done() is not sent on failure, so the form stays open with its fields and the user can try
    // again.
    if (!stored) {
        m_error = QString::fromUtf8(storeFailure);
        Q_EMIT changed();
        return false;
    }
    // Storing and sending are separate: offline, no sync is requested here and the save still
    // succeeds, with its outbox row waiting.
    SyncEngine& sync = SyncEngine::shared();
    sync.pendingRefresh();
    if (sync.isOnline()) {
        Q_EMIT syncRequested(QStringLiteral("expense-save"));
        sync.requestSync(QStringLiteral("expense-save"));
    }
    // done() goes last because its receivers may close the editor; no member is touched after it.
    Q_EMIT changed();
    Q_EMIT done();
    return true;
}
