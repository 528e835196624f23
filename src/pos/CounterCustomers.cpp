// The customer of the sale: walk-in preselection, search, create and edit.
#include "pos/CounterController.h"
#include "ui/L10n.h"

#include "pos/CounterController_p.h"

#include "backend/APIClient.h"
#include "backend/ErrorText.h"
#include "core/TextFold.h"
#include "core/JSONValue.h"
#include "core/DisplayFormat.h"
#include "core/TextLimit.h"
#include "contacts/ContactsController.h"
#include "contacts/ContactForm.h"
#include "contacts/ContactWrite.h"
#include "store/AppDatabase.h"
#include "store/LocalContact.h"
#include "sync/SyncEngine.h"
#include "ui/SystemCustomer.h"

#include <QCollator>
#include <QStringList>
#include <QPointer>
#include <QSettings>

#include <algorithm>

using posdetail::customerFrom;
using posdetail::isWalkIn;

namespace {

std::optional<QString> textOf(const QJsonObject& object, const char* key)
{
    return JSONValue::toString(object.value(QLatin1String(key)));
}

// The "contact_no" field stands in for a mobile that can't be read only when withContactNo is
// true: the search asks for it, the default customer's pull does not. A row without a readable
// type counts as "customer", so it passes the supplier and lead test in searchCustomers. The dues
// are not set here; storeContact fills them in.
LocalContact contactFromRow(const QJsonObject& row, qint64 id, bool withContactNo)
{
    LocalContact contact;
    contact.id = id;
    contact.name = SyncEngine::contactDisplayName(row, id);
    contact.type = textOf(row, "type").value_or(QStringLiteral("customer"));
    contact.mobile = textOf(row, "mobile").value_or(withContactNo ? textOf(row, "contact_no").value_or(QString()) : QString());
    contact.isDefault = SystemCustomer::flag(row);
    return contact;
}

} // namespace

// Taken by value because the dues are overwritten before the write. The stored row has to be read
// before the upsert, or its dues would already be replaced. A contact not stored yet goes in with
// the dues it came with.
void CounterController::storeContact(LocalContact contact)
{
    AppDatabase& db = AppDatabase::shared();
    // These rows carry no dues; keep the figures the contacts download stored.
    if (const std::optional<LocalContact> stored = db.contact(contact.id)) {
        contact.sellDue = stored->sellDue;
        contact.purchaseDue = stored->purchaseDue;
    }
    db.upsertContact(contact, std::nullopt);
}

// Fills an empty selection and leaves a customer already picked alone. The store's default
// customer comes first; failing that, the first walk-in entry of m_customers is taken. With
// neither, nothing changes and no signal is sent.
void CounterController::applyDefaultCustomerIfNeeded()
{
    if (m_selectedCustomer)
        return;
    std::optional<POSCustomer> candidate;
    if (const std::optional<LocalContact> stored = AppDatabase::shared().defaultCustomer())
        candidate = customerFrom(*stored);
    if (!candidate) {
        for (const POSCustomer& c : std::as_const(m_customers)) {
            if (isWalkIn(c)) {
                candidate = c;
                break;
            }
        }
    }
    if (!candidate)
        return;
    m_selectedCustomer = candidate;
    // Text already typed in the search stays: the name goes in only when the query is blank, so
    // "ana" is kept while "  " is replaced.
    if (posdetail::trimSpacesTabs(m_customerQuery).isEmpty())
        m_customerQuery = candidate->name;
    Q_EMIT customerChanged();
}

// Only stores what the server marks as default and selects nothing: applyDefaultCustomerIfNeeded
// has to run afterwards for the sale to get it. Without a token, or when the request throws, it
// ends silently and the store stays as it was.
QCoro::Task<> CounterController::pullDefaultCustomer(std::optional<QString> token)
{
    if (!token)
        co_return;
    const QPointer<CounterController> self(this);
    APIClient::Page page;
    try {
        const QString path = QStringLiteral("contactapi");
        const APIClient::Query extra{{QStringLiteral("is_default"), QStringLiteral("1")}};
        page = co_await APIClient::shared().paged(path, 1, 5, extra, *token, this);
    } catch (...) {
        co_return;
    }
    // The controller may be destroyed while the request is pending, so members are touched only
    // after this check.
    if (!self)
        co_return;
    for (const QJsonObject& row : std::as_const(page.items)) {
        const auto id = JSONValue::toInt(row.value(QStringLiteral("id")));
        // The request already asks for is_default, but a row must carry the flag itself to be
        // stored as the default.
        if (!id || !SystemCustomer::flag(row))
            continue;
        LocalContact contact = contactFromRow(row, *id, false);
        contact.isDefault = true;
        storeContact(contact);
    }
}

// Walk-in entries go first, the rest by name in the locale's order, ignoring case: "Bruno", a
// walk-in "Mostrador" and "ana" come out as Mostrador, ana, Bruno. The sort is stable, so equal
// names keep the order they came in.
QList<POSCustomer> CounterController::sortedCustomers(const QList<POSCustomer>& list)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QList<POSCustomer> out = list;
    std::stable_sort(out.begin(), out.end(), [&](const POSCustomer& a, const POSCustomer& b) {
        const bool wa = isWalkIn(a);
        const bool wb = isWalkIn(b);
        if (wa != wb)
            return wa;
        return collator.compare(a.name, b.name) < 0;
    });
    return out;
}

QList<POSCustomer> CounterController::localCustomerMatches(const QString& text, int limit)
{
    QList<POSCustomer> out;
    const QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // An empty text also lands here, and the store applies the limit itself. For several words the
    // limit is counted below, on the rows that match.
    if (words.size() <= 1) {
        const QList<LocalContact> page = AppDatabase::shared().contactsPage(
            text, {QStringLiteral("customer"), QStringLiteral("both")}, QString(), AppDatabase::ContactListSort::name, false, limit);
        for (const LocalContact& contact : page)
            out.append(customerFrom(contact));
        return sortedCustomers(out);
    }
    // Several words match in any order, as the product search does: the
    // store finds the rows holding the longest word, each of the others
    // must be in the name or the mobile too.
    QString longest;
    for (const QString& word : words) {
        // Strictly longer, so on a tie the earlier word stays.
        if (word.size() > longest.size())
            longest = word;
    }
    QStringList folded;
    for (const QString& word : words)
        folded << foldCaseAndAccents(word);
    // The cap applies before the other words are tested: a match beyond the first 2000 rows found
    // for the longest word is not seen.
    constexpr int kCandidates = 2000;
    const QList<LocalContact> page = AppDatabase::shared().contactsPage(
        longest, {QStringLiteral("customer"), QStringLiteral("both")}, QString(), AppDatabase::ContactListSort::name, false,
        kCandidates);
    for (const LocalContact& contact : page) {
        const QString name = foldCaseAndAccents(contact.name);
        const QString mobile = foldCaseAndAccents(contact.mobile);
        // Each word may be found in a different field: for "ana 3001" the store is asked for
        // "3001", and a contact "Ana Ruiz" with mobile 3001234 passes, "ana" by the name and
        // "3001" by the mobile.
        const bool all = std::all_of(folded.cbegin(), folded.cend(),
                                     [&](const QString& w) { return name.contains(w) || mobile.contains(w); });
        if (all)
            out.append(customerFrom(contact));
        // Counts matches, not candidates; a negative limit takes them all.
        if (limit >= 0 && out.size() >= limit)
            break;
    }
    return sortedCustomers(out);
}

// Publishes twice: first the store's matches, then the same list with the server's rows merged in.
// Without a token, with an empty text or when the request throws, the first list stands.
QCoro::Task<> CounterController::searchCustomers(std::optional<QString> token)
{
    const QPointer<CounterController> self(this);
    // A picked customer's name is the query: only its start is looked for.
    const QString text = TextLimit::searched(m_customerQuery);
    QMap<qint64, POSCustomer> byId;
    for (const POSCustomer& c : localCustomerMatches(text, 80))
        byId.insert(c.id, c);
    m_customers = sortedCustomers(byId.values());
    Q_EMIT customerChanged();
    if (!token || text.isEmpty())
        co_return;

    APIClient::Page page;
    try {
        const QString path = QStringLiteral("contactapi");
        const APIClient::Query extra{{QStringLiteral("name"), text}};
        page = co_await APIClient::shared().paged(path, 1, 50, extra, *token, this);
    } catch (...) {
        co_return;
    }
    if (!self)
        co_return;
    for (const QJsonObject& row : std::as_const(page.items)) {
        const auto id = JSONValue::toInt(row.value(QStringLiteral("id")));
        if (!id)
            continue;
        const LocalContact contact = contactFromRow(row, *id, true);
        // Suppliers and leads are stored as well; they are just not offered for the sale.
        storeContact(contact);
        const QString type = contact.type.toLower();
        if (type == QLatin1String("supplier") || type == QLatin1String("lead"))
            continue;
        // Keyed by id, so a server row replaces the local one: local 4 and 7 with server 7 and 9
        // give 4, 7 and 9, with 7 as the server has it.
        byId.insert(*id, POSCustomer{contact.id, contact.name, contact.mobile, contact.type, contact.isDefault});
    }
    m_customers = sortedCustomers(byId.values());
    Q_EMIT customerChanged();
}

// Returns the customer once it is saved, stored and selected. An empty result comes with an error
// message set, unless the controller was destroyed during the request. The form's own checks run
// before the connection check, so a missing name is reported offline too.
QCoro::Task<std::optional<POSCustomer>> CounterController::saveCustomer(ContactDraft draft, std::optional<QString> token)
{
    const QPointer<CounterController> self(this);
    setErrorMessage(std::nullopt);
    const QString firstName = draft.firstName.trimmed();
    const QString mobile = draft.mobile.trimmed();
    const auto refuse = [this](const QString& text) {
        setErrorMessage(text);
        return std::optional<POSCustomer>();
    };
    if (draft.id && SystemCustomer::isDefault(*draft.id, draft.firstName, draft.type))
        co_return refuse(L10n::t(QStringLiteral("pos.msg.defaultLocked")));
    if (firstName.isEmpty())
        co_return refuse(L10n::t(QStringLiteral("pos.msg.nameRequired")));
    if (mobile.isEmpty())
        co_return refuse(L10n::t(QStringLiteral("pos.msg.mobileRequired")));
    if (draft.kind == QLatin1String("company") && draft.companyName.trimmed().isEmpty())
        co_return refuse(L10n::t(QStringLiteral("pos.msg.companyRequired")));

    QJsonObject body = contactFormBody(draft);
    // A new contact, or a draft without a loaded record such as the fallback of loadContactDraft,
    // sends the form's body alone.
    if (draft.id && !draft.loaded.isEmpty()) {
        // The stored contact goes back with the form's changes over it: the
        // server rebuilds it from the body (its group, its other fields).
        ContactDraft openedFallback;
        openedFallback.id = draft.id;
        // The draft as the form first had it, turned into a body the same way as the edited one,
        // so the two can be compared field by field.
        const ContactDraft opened = contactDraftFrom(draft.loaded, openedFallback);
        body = contactOverStored(draft.loaded, contactFormBody(opened), body);
    }

    // Nothing is queued for later: without a token or a connection the save is refused.
    if (!token || !SyncEngine::shared().isOnline())
        co_return refuse(L10n::t(QStringLiteral("pos.msg.contactOnline")));

    const WriteOutcome written = co_await saveContactOnServer(draft.id, body, mobile, *token);
    if (!self)
        co_return std::nullopt;
    if (!written.accepted()) {
        self->setErrorMessage(written.message());
        co_return std::nullopt;
    }
    const QJsonObject record = written.data();
    std::optional<qint64> id;
    // An edit can do without an id in the reply, since the draft has it. A new contact can't be
    // stored or selected without one.
    if (const auto read = JSONValue::toInt(record.value(QStringLiteral("id"))))
        id = *read;
    else
        id = draft.id;
    if (!id)
        co_return refuse(L10n::t(QStringLiteral("pos.msg.noContactBack")));
    QString fallbackName = firstName;
    if (!draft.lastName.isEmpty())
        fallbackName = fallbackName.isEmpty() ? draft.lastName : fallbackName + QLatin1Char(' ') + draft.lastName;
    LocalContact contact;
    contact.id = *id;
    contact.name = DisplayFormat::outsideName(textOf(record, "name").value_or(fallbackName));
    contact.mobile = textOf(record, "mobile").value_or(mobile);
    contact.type = textOf(record, "type").value_or(body.value(QStringLiteral("type")).toString());
    // Has to come before the contacts are read below, so that the list is built from the saved
    // name and mobile.
    storeContact(contact);

    const POSCustomer customer{contact.id, contact.name, contact.mobile, contact.type, false};
    m_selectedCustomer = customer;
    m_customerQuery = customer.name;
    QList<POSCustomer> list;
    for (const LocalContact& c : AppDatabase::shared().contacts(customer.name, 50))
        list.append(customerFrom(c));
    m_customers = list;
    // Sent once selection, query and list are all set, so a listener sees the three in agreement.
    Q_EMIT customerChanged();
    setInfoMessage(draft.id ? L10n::t(QStringLiteral("pos.msg.contactUpdated")) : L10n::t(QStringLiteral("pos.msg.contactCreated")));
    co_return customer;
}

// A failed read still gives a usable draft: the fallback holds the id with the selected customer's
// name and mobile, which are not looked up by id. After the wait only locals are used; reading a
// member there would first need a check that the controller still exists.
QCoro::Task<ContactDraft> CounterController::loadContactDraft(qint64 id, std::optional<QString> token)
{
    ContactDraft fallback;
    fallback.id = id;
    fallback.firstName = m_selectedCustomer ? m_selectedCustomer->name : QString();
    fallback.mobile = m_selectedCustomer ? m_selectedCustomer->mobile : QString();
    if (!token)
        co_return fallback;
    QJsonObject reply;
    try {
        const QString path = QStringLiteral("contactapi/") + QString::number(id);
        const APIClient::Query query;
        reply = co_await APIClient::shared().getJSON(path, query, *token, this);
    } catch (...) {
        co_return fallback;
    }
    // Accepts the contact as {"data": {...}}, as the first entry of {"data": [{...}]}, or as the
    // reply itself when "data" gives neither.
    QJsonObject c = reply;
    const QJsonValue data = reply.value(QStringLiteral("data"));
    if (data.isObject()) {
        c = data.toObject();
    } else if (const QList<QJsonObject> list = JSONValue::toArray(data); !list.isEmpty()) {
        c = list.first();
    }
    co_return contactDraftFrom(c, fallback);
}
