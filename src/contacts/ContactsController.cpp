/*
 * Keeps the contact list, the selected contact's profile and the wording shown for both. The list
 * is read from the local store: pullRemote() writes server pages there and reload() reads them
 * back under the filters in force. Selecting another contact starts loadProfile(), which shows
 * local figures first and then the server's. These coroutines can outlive a selection, an account
 * or the controller itself, so after a wait they check the selection sequence, the active account
 * or a QPointer before they apply a result. An amount the server did not give is carried as NaN,
 * not as 0.
 */
#include "contacts/ContactsController.h"
#include "contacts/ContactsController_p.h"

#include "core/DisplayFormat.h"

#include "backend/APIClient.h"
#include "backend/AuthSession.h"
#include "backend/ErrorText.h"
#include "core/JSONValue.h"
#include "sales/SalesController.h"
#include "sync/BulkIngest.h"
#include "sync/SyncEngine.h"
#include "ui/FiscalProfile.h"
#include "ui/SystemCustomer.h"
#include "ui/L10n.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

// How long typing pauses before a search's matches are counted.
constexpr auto kContactsCountPause = std::chrono::milliseconds(250);

} // namespace

// ---- ContactInvoiceRow ---------------------------------------------------------

QString ContactInvoiceRow::statusLabel() const
{
    const QString lowered = status.toLower();
    if (lowered == QLatin1String("paid"))
        return L10n::t(QStringLiteral("badge.paidF"));
    if (lowered == QLatin1String("partial"))
        return L10n::t(QStringLiteral("badge.partial"));
    if (lowered == QLatin1String("due") || lowered == QLatin1String("overdue"))
        return L10n::t(QStringLiteral("filter.pending"));
    if (status.isEmpty())
        return QStringLiteral("\u2014");
    // Any other status is shown with a capital on each word: "ON hold" becomes "On Hold". Only
    // white space starts a word, so "on_hold" becomes "On_hold".
    QString out = lowered;
    bool wordStart = true;
    for (QChar& ch : out) {
        if (ch.isSpace()) {
            wordStart = true;
            continue;
        }
        if (wordStart)
            ch = ch.toUpper();
        wordStart = false;
    }
    return out;
}

// ---- construction and state ------------------------------------------------------

ContactsController::ContactsController(AuthSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
{
    // Counting every match of a typed search costs more than the page
    // itself: it waits for typing to pause instead of slowing each keystroke.
    m_countPause = new QTimer(this);
    // Single shot, so that each start() during typing pushes the one pending count further back.
    m_countPause->setSingleShot(true);
    m_countPause->setInterval(kContactsCountPause);
    connect(m_countPause, &QTimer::timeout, this, [this] {
        // The filters are read when the timer fires, not when it was started, so the total fits
        // the list as it stands then.
        m_total = AppDatabase::shared().contactsCount(m_query, scopeTypes(m_scope), m_letterFilter,
                                                      m_sortMode == AppDatabase::ContactListSort::debt);
        Q_EMIT totalChanged();
    });
}

ContactsController::~ContactsController() = default;

std::optional<QString> ContactsController::token() const
{
    return m_session.accessToken();
}

bool ContactsController::online() const
{
    return SyncEngine::shared().isOnline();
}

bool ContactsController::canCreateCustomer() const
{
    return m_session.canAny({QStringLiteral("customer.create")});
}

bool ContactsController::canCreateSupplier() const
{
    return m_session.canAny({QStringLiteral("supplier.create")});
}

// Changes what pinDisplay() returns and nothing else; select() hides the PIN again when another
// contact is chosen.
void ContactsController::setPinRevealed(bool revealed)
{
    if (m_pinRevealed == revealed)
        return;
    m_pinRevealed = revealed;
    Q_EMIT profileChanged();
}

QString ContactsController::pinDisplay() const
{
    // An empty PIN is returned empty, so a contact without one does not appear to have a masked
    // PIN.
    if (m_profilePin.isEmpty() || m_pinRevealed)
        return m_profilePin;
    // A fixed length, so the mask tells nothing about the PIN.
    return QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022");
}

// Signals only on a real change, as the setters below do, so pullRemote() can lower the flag after
// its first page and again at its end without a second signal.
void ContactsController::setPulling(bool pulling)
{
    if (m_pulling == pulling)
        return;
    m_pulling = pulling;
    Q_EMIT pullingChanged();
}

void ContactsController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT editorChanged();
}

void ContactsController::setAlert(const std::optional<QString>& alert)
{
    if (m_alert == alert)
        return;
    m_alert = alert;
    Q_EMIT editorChanged();
}

void ContactsController::setBanner(const std::optional<QString>& banner)
{
    if (m_banner == banner)
        return;
    m_banner = banner;
    Q_EMIT bannerChanged();
}

void ContactsController::setShowEditor(bool show)
{
    if (m_showEditor == show)
        return;
    m_showEditor = show;
    Q_EMIT editorChanged();
}

// An equal draft signals nothing, which ends the round when a view writes back the draft it was
// just given.
void ContactsController::setDraft(const ContactDraft& draft)
{
    if (m_draft == draft)
        return;
    m_draft = draft;
    Q_EMIT editorChanged();
}

// ---- the local list ------------------------------------------------------------

QCoro::Task<> ContactsController::appear()
{
    reload();
    // The rows reflect the current filters, so this also pulls when a search or scope has no local
    // match. With rows to show, nothing is requested here.
    if (m_rows.isEmpty())
        co_await pullRemote();
}

void ContactsController::setQuery(const QString& query)
{
    if (m_query == query)
        return;
    m_query = query;
    resetAndReload();
}

void ContactsController::setScope(ContactScope scope)
{
    if (m_scope == scope)
        return;
    m_scope = scope;
    resetAndReload();
}

void ContactsController::setSortMode(AppDatabase::ContactListSort sort)
{
    if (m_sortMode == sort)
        return;
    m_sortMode = sort;
    resetAndReload();
}

void ContactsController::setLetterFilter(const QString& letter)
{
    if (m_letterFilter == letter)
        return;
    m_letterFilter = letter;
    resetAndReload();
}

// A new filter starts again from one page; otherwise the limit grown by loadMore() would be
// carried into a list that has nothing to do with it.
void ContactsController::resetAndReload()
{
    m_pageLimit = pageStep;
    reload();
}

void ContactsController::loadMore()
{
    // The limit grows and the list is read again from the top, instead of a page being appended.
    // Rows that moved or changed meanwhile are therefore neither doubled nor skipped.
    m_pageLimit += pageStep;
    reload();
}

void ContactsController::reload()
{
    AppDatabase& db = AppDatabase::shared();
    m_rows = db.contactsPage(m_query, scopeTypes(m_scope), m_letterFilter, m_sortMode,
                             m_sortMode == AppDatabase::ContactListSort::debt, m_pageLimit);
    // A full page is taken to mean that more may follow. With exactly as many matches as the limit
    // this is still true, and the next loadMore() settles it.
    m_hasMore = m_rows.size() >= m_pageLimit;
    // The count says how many the list holds, not how many pages are read.
    // Without a search the store keeps each filter's count until the
    // contacts change.
    m_countPause->stop();
    // When the page is not full, the rows are all there is: 12 rows under a limit of 60 make a
    // total of 12 with no count query. For a typed search with a full page, this figure stands
    // until the pause timer replaces it.
    m_total = m_rows.size();
    if (m_hasMore && m_query.trimmed().isEmpty())
        m_total = db.contactsCount(m_query, scopeTypes(m_scope), m_letterFilter,
                                   m_sortMode == AppDatabase::ContactListSort::debt);
    else if (m_hasMore)
        m_countPause->start();
    // These counts are read for the one sort that needs them; under another sort the last ones
    // read stay in place.
    if (m_sortMode == AppDatabase::ContactListSort::invoices)
        m_invoiceCounts = db.contactInvoiceCounts();
    Q_EMIT listChanged();
    // The selection is a copy, so it is refreshed from its row when the store has newer data. A
    // selected contact outside the loaded rows keeps its last copy. The id is the same, so no new
    // profile load is started, which matters because loadProfile() itself calls reload().
    if (m_selected) {
        for (const LocalContact& row : std::as_const(m_rows)) {
            if (row.id != m_selected->id)
                continue;
            if (!(row == *m_selected)) {
                m_selected = row;
                Q_EMIT selectedChanged();
            }
            break;
        }
    }
}

void ContactsController::select(const std::optional<LocalContact>& contact)
{
    if (!contact && !m_selected)
        return;
    // Clearing the selection counts as a new id too, so that the profile load runs and empties the
    // profile.
    const bool newId = !contact || !m_selected || contact->id != m_selected->id;
    if (!newId && *contact == *m_selected)
        return;
    m_selected = contact;
    if (newId) {
        // Raised before the load starts, because loadProfile() takes the number at its beginning.
        // Loads begun under an older number see that they are no longer current.
        ++m_selectionSeq;
        m_pinRevealed = false;
    }
    Q_EMIT selectedChanged();
    if (newId)
        startProfileLoad();
}

void ContactsController::startProfileLoad()
{
    // The context object guards only the empty callback. The coroutine goes on if the controller
    // is destroyed, which is why loadProfile() keeps its own QPointer.
    QCoro::connect(loadProfile(), this, [] {});
}

// ---- the pull ----------------------------------------------------------------------

QCoro::Task<> ContactsController::pullRemote()
{
    const std::optional<QString> tok = token();
    if (!tok || !online())
        co_return;
    // The flag goes up only when there are no rows to look at; with a list on screen the pull
    // works quietly behind it.
    setPulling(m_rows.isEmpty());

    APIClient::Query extra;
    extra.insert(QStringLiteral("with_due"), QStringLiteral("1"));
    if (m_scope == ContactScope::customers)
        extra.insert(QStringLiteral("type"), QStringLiteral("customer"));
    else if (m_scope == ContactScope::suppliers)
        extra.insert(QStringLiteral("type"), contacts_internal::kSupplier);
    // Scope and search are fixed here for the whole pull. If the user changes them meanwhile,
    // later pages still follow the old ones, while reload() lists by the new ones.
    const QString name = m_query.trimmed();
    if (!name.isEmpty())
        extra.insert(QStringLiteral("name"), name);

    // The pull runs to its end even when the section is left: its pages only
    // need the store. They belong to the account that asked for them.
    const QPointer<ContactsController> self(this);
    const QString scope = AppDatabase::shared().activeScopeID();
    const QString path = QStringLiteral("contactapi");
    const QString bearer = *tok;
    // A page is read, mapped and stored on the sync engine's store queue: its
    // commit waits for the disk (a sync of the write-ahead log), which on a
    // busy disk would hold the window for tens of milliseconds a page. The
    // list is reloaded here once the page is stored.
    QThreadPool* storing = &SyncEngine::shared().ingestQueue();
    struct Stored {
        bool read = false;
        bool stored = false;
        qsizetype items = 0;
        int lastPage = 0;
    };
    for (int page = 1;; ++page) {
        NetworkAccess::HttpReply reply;
        try {
            const int perPage = pullPageSize;
            QCoro::Task<NetworkAccess::HttpReply> request =
                APIClient::shared().pagedBody(path, page, perPage, extra, bearer);
            reply = co_await std::move(request);
        } catch (...) {
            // A failed request ends the pull without an error. The pages stored before it stay,
            // and the flush below still runs.
            break;
        }
        // The job captures no controller, since it runs on another thread and may outlast it. What
        // it calls here, such as pulledContact(), has to stay static for the same reason.
        QFuture<Stored> work = QtConcurrent::run(storing, [reply = std::move(reply), page, scope]() mutable {
            Stored out;
            APIClient::Page result;
            try {
                result = APIClient::pageFromBody(reply, page, pullPageSize);
            } catch (...) {
                return out;
            }
            // Frees the raw body before the batch is built, so a large page is not held in memory
            // twice over.
            reply = NetworkAccess::HttpReply();
            out.read = true;
            // Counts what the server sent, not what could be mapped, so a page made up of unusable
            // items is not mistaken for the end of the list.
            out.items = result.items.size();
            out.lastPage = result.lastPage;
            QList<AppDatabase::DatedContact> batch;
            batch.reserve(result.items.size());
            for (const QJsonObject& item : std::as_const(result.items)) {
                if (const std::optional<LocalContact> contact = pulledContact(item))
                    batch.append({*contact, std::nullopt});
            }
            // The account is checked under the lock an account switch takes,
            // and held until the page is written: a switch meanwhile waits,
            // and a page read for the account left is dropped.
            QMutexLocker transaction(&AppDatabase::shared().writeTransactionMutex());
            if (AppDatabase::shared().activeScopeID() != scope)
                return out;
            AppDatabase::shared().upsertContacts(batch);
            out.stored = true;
            return out;
        });
        const Stored done = co_await work;
        // Stops on a body that could not be read, and on a page dropped because the account
        // changed: the following pages would be dropped as well.
        if (!done.read || !done.stored)
            break;
        if (self) {
            self->reload();
            // From the first stored page on there is something to show, so the remaining pages
            // arrive without the loading state.
            if (page == 1)
                self->setPulling(false);
        }
        // An empty page ends the pull even if the server announces more, and pullMaxPages caps it:
        // with a cap of 3, page 3 is stored and page 4 is not requested.
        if (done.items == 0 || page >= done.lastPage || page + 1 > pullMaxPages)
            break;
    }
    // The contacts' side file, written and flushed to disk, likewise.
    QFuture<void> flushed = QtConcurrent::run(storing, [scope] {
        // The account is checked again, as it may have changed since the last page was stored. The
        // same lock keeps a switch from coming between the check and the write.
        QMutexLocker transaction(&AppDatabase::shared().writeTransactionMutex());
        if (AppDatabase::shared().activeScopeID() == scope)
            AppDatabase::shared().flushContactsCache();
    });
    co_await flushed;
    if (self)
        self->setPulling(false);
}

std::optional<LocalContact> ContactsController::pulledContact(const QJsonObject& item)
{
    std::optional<LocalContact> contact = BulkIngest::contactRow(item);
    // The server's own mark for the default customer is added after the mapping;
    // isDefaultContact() reads it first.
    if (contact)
        contact->isDefault = SystemCustomer::flag(item);
    return contact;
}

// ---- profile ---------------------------------------------------------------------

QCoro::Task<> ContactsController::loadProfile()
{
    // With nothing selected the profile is emptied at once, without a request.
    if (!m_selected) {
        m_profile.reset();
        m_profileSellDue = 0;
        m_profilePurchaseDue = 0;
        m_profilePin.clear();
        m_profileInvoices.clear();
        m_profileLoading = false;
        Q_EMIT profileChanged();
        co_return;
    }
    // A copy, because m_selected can change or be cleared at each wait below.
    const LocalContact c = *m_selected;
    const quint64 selection = m_selectionSeq;
    const QPointer<ContactsController> self(this);
    // What the load stores belongs to the account it started in.
    const QString account = AppDatabase::shared().activeScopeID();
    // A count and not a flag: a load for the previous contact can still be running when the next
    // one starts.
    ++m_profileLoads;
    contacts_internal::OnExit done{self, [](ContactsController& vm) { --vm.m_profileLoads; }};

    // The stored dues and local sales are put on screen before the first wait, so the new contact
    // does not show the previous one's figures while it loads.
    m_profileSellDue = c.sellDue;
    m_profilePurchaseDue = c.purchaseDue;
    m_profilePin.clear();
    m_profileLoading = true;
    m_profileInvoices = mapContactInvoices(AppDatabase::shared().salesForContact(c.id, c.name, invoiceLimit));
    Q_EMIT profileChanged();

    const ContactDraft draft = co_await loadDraft(c);
    if (!self)
        co_return;
    // A load whose contact is no longer selected leaves the profile alone but goes on, since the
    // dues it fetches are still worth storing for that contact.
    if (isCurrent(selection)) {
        m_profile = draft;
        if (!draft.pin.isEmpty())
            m_profilePin = draft.pin;
        m_profileLoading = false;
        Q_EMIT profileChanged();
    }

    const std::optional<QString> tok = token();
    if (!tok || !online())
        co_return;
    QJsonObject reply;
    bool failed = false;
    try {
        const QString path = QStringLiteral("contactapi/") + QString::number(c.id);
        const APIClient::Query query;
        reply = co_await APIClient::shared().getJSON(path, query, *tok);
    } catch (...) {
        // C++ allows no co_await inside a catch handler, so the failure is noted here and the
        // invoices are awaited after it.
        failed = true;
    }
    if (failed) {
        if (self)
            co_await self->invoicesFor(c, selection);
        co_return;
    }
    // Contact ids belong to an account, so a reply that arrives after a switch must not be written
    // to the other account's store.
    if (AppDatabase::shared().activeScopeID() != account)
        co_return;
    const QJsonObject object = contactObject(reply);
    // The contact's own page gives its dues: one it leaves out keeps the
    // stored figure; one it gives as null, NaN, words or beyond money is
    // missing from now on, never 0.
    const auto due = [&object](const char* key, double stored) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined())
            return stored;
        return JSONValue::toAmount(value).value_or(qQNaN());
    };
    const double sellDue = due("sell_due", c.sellDue);
    const double purchaseDue = due("purchase_due", c.purchaseDue);
    // The dues belong to the contact the load started for, whatever is
    // selected now.
    LocalContact fresh = c;
    fresh.sellDue = sellDue;
    fresh.purchaseDue = purchaseDue;
    AppDatabase::shared().upsertContact(fresh, std::nullopt);
    if (!self)
        co_return;
    if (isCurrent(selection)) {
        m_profileSellDue = sellDue;
        m_profilePurchaseDue = purchaseDue;
    }
    // Reads the stored dues back, so that the list row and, through it, m_selected match the
    // profile.
    reload();
    // Asked again because reload() signals, and a slot connected to it may have changed the
    // selection.
    if (isCurrent(selection)) {
        // The PIN found with the draft comes first; the contact's page fills it in only when there
        // was none.
        if (m_profilePin.isEmpty())
            m_profilePin = JSONValue::firstText(object, {"customer_pin", "repair_portal_pin", "pin"}).value_or(QString());
        Q_EMIT profileChanged();
    }
    co_await invoicesFor(c, selection);
}

QCoro::Task<> ContactsController::loadContactInvoices(qint64 id)
{
    LocalContact c;
    c.id = id;
    if (m_selected && m_selected->id == id)
        c = *m_selected;
    // Passing the current sequence means that a selection made while this loads discards the
    // result.
    co_await invoicesFor(c, m_selectionSeq);
}

QCoro::Task<> ContactsController::invoicesFor(LocalContact contact, quint64 selection)
{
    const QPointer<ContactsController> self(this);
    const QString account = AppDatabase::shared().activeScopeID();
    // The local rows are the answer when there is no token or connection, when the request fails,
    // and when the server lists no sales. An empty reply therefore does not clear invoices known
    // locally.
    QList<ContactInvoiceRow> result =
        mapContactInvoices(AppDatabase::shared().salesForContact(contact.id, contact.name, invoiceLimit));
    const std::optional<QString> tok = token();
    if (tok && online()) {
        APIClient::Query query;
        query.insert(QStringLiteral("contact_id"), QString::number(contact.id));
        query.insert(QStringLiteral("per_page"), QString::number(invoiceLimit));
        query.insert(QStringLiteral("order_by_date"), QStringLiteral("desc"));
        try {
            const QString path = QStringLiteral("sell");
            const QJsonObject reply = co_await APIClient::shared().getJSON(path, query, *tok);
            const QList<QJsonObject> list = SalesController::extractList(reply);
            if (!list.isEmpty() && AppDatabase::shared().activeScopeID() == account) {
                // Cached under the contact the load asked for, so its later
                // loads find them locally.
                for (const QJsonObject& sale : list) {
                    const std::optional<std::int64_t> id = JSONValue::toInt(sale.value(QStringLiteral("id")));
                    // A sale without "id" cannot be cached, but mapContactInvoice() may still show
                    // it under its "transaction_id".
                    if (!id)
                        continue;
                    const QString number =
                        JSONValue::textAt(sale, "invoice_no").value_or(QStringLiteral("#") + QString::number(*id));
                    // A total the server did not give stays missing in the copy, not 0.
                    const double total =
                        JSONValue::toAmount(sale.value(QStringLiteral("final_total"))).value_or(qQNaN());
                    AppDatabase::shared().cacheRemoteSale(*id, number, contact.name, total,
                                                          contacts_internal::text(sale, "transaction_date"), sale);
                }
                result = mapContactInvoices(list);
            }
        } catch (...) {
            // The local rows stand.
        }
    }
    if (!self || !isCurrent(selection) || AppDatabase::shared().activeScopeID() != account)
        co_return;
    // Largest due first; a missing one after the known ones.
    std::stable_sort(result.begin(), result.end(), [](const ContactInvoiceRow& a, const ContactInvoiceRow& b) {
        // Dues of 20, NaN and 50 come out as 50, 20, NaN. NaN compares false with everything, so
        // comparing the dues alone would break the strict ordering that sorting requires. The sort
        // is stable, so equal dues keep the order they came in, which for the server's list was
        // requested as newest first.
        const bool aKnown = JSONValue::isAmount(a.due);
        const bool bKnown = JSONValue::isAmount(b.due);
        return aKnown != bKnown ? aKnown : aKnown && a.due > b.due;
    });
    m_profileInvoices = result;
    Q_EMIT profileChanged();
}

QJsonObject ContactsController::contactObject(const QJsonObject& reply)
{
    // Accepts three shapes: the contact under "data", a list under "data" whose first entry is the
    // contact, or the contact as the reply itself.
    const QJsonValue data = reply.value(QStringLiteral("data"));
    if (data.isObject())
        return data.toObject();
    const QList<QJsonObject> list = JSONValue::toArray(data);
    if (!list.isEmpty())
        return list.first();
    return reply;
}

std::optional<ContactInvoiceRow> ContactsController::mapContactInvoice(const QJsonObject& sale)
{
    std::optional<std::int64_t> id = JSONValue::toInt(sale.value(QStringLiteral("id")));
    if (!id)
        id = JSONValue::toInt(sale.value(QStringLiteral("transaction_id")));
    if (!id)
        return std::nullopt;
    ContactInvoiceRow row;
    row.id = *id;
    // Figures the server did not give, or gave beyond money, stay missing
    // ("—"): no due is worked out from them.
    row.total = JSONValue::toAmount(sale.value(QStringLiteral("final_total"))).value_or(qQNaN());
    // A due that is absent or under 0.001 is not yet read as settled: it is worked out from the
    // total and the amount paid.
    row.due = JSONValue::toAmount(sale.value(QStringLiteral("payment_due"))).value_or(0.0);
    if (row.due < 0.001)
        row.due = DisplayFormat::dueOf(
            row.total, JSONValue::toAmount(sale.value(QStringLiteral("total_paid"))).value_or(qQNaN()));
    row.status = contacts_internal::text(sale, "payment_status");
    // The status has the last word: a sale marked paid owes 0 even when its total or payments are
    // missing.
    if (row.status.toLower() == QLatin1String("paid"))
        row.due = 0;
    row.number = JSONValue::textAt(sale, "invoice_no").value_or(QStringLiteral("#") + QString::number(row.id));
    row.date = JSONValue::firstText(sale, {"transaction_date", "created_at"}).value_or(QString());
    return row;
}

QList<ContactInvoiceRow> ContactsController::mapContactInvoices(const QList<QJsonObject>& sales)
{
    QList<ContactInvoiceRow> out;
    out.reserve(sales.size());
    for (const QJsonObject& sale : sales) {
        if (std::optional<ContactInvoiceRow> row = mapContactInvoice(sale))
            out.append(*row);
    }
    return out;
}

// ---- what the screen shows -----------------------------------------------------------

QString ContactsController::countLine() const
{
    // The larger of the two, so the line does not announce fewer contacts than are listed.
    return QString::number(std::max<qint64>(m_total, m_rows.size())) + QStringLiteral(" ")
           + scopeTitle(m_scope).toLower();
}

bool ContactsController::selectedIsDefault() const
{
    return m_selected && isDefaultContact(*m_selected);
}

namespace {

// The profile's due when above 0, else the list row's. A due the server
// did not give (NaN) is missing: the profile's wins (it is the newer word),
// and a known profile figure stands for a missing row's.
double effectiveDue(double profile, const std::optional<LocalContact>& selected, double LocalContact::*due)
{
    // With a row due of 25, a profile of 0 gives 25, a profile of 40 gives 40 and a missing
    // profile stays missing. With the row's due missing, a profile of 0 gives 0.
    if (!JSONValue::isAmount(profile) || profile > 0)
        return profile;
    if (!selected)
        return 0;
    const double local = (*selected).*due;
    return JSONValue::isAmount(local) ? local : profile;
}

} // namespace

double ContactsController::effectiveSellDue() const
{
    return effectiveDue(m_profileSellDue, m_selected, &LocalContact::sellDue);
}

double ContactsController::effectivePurchaseDue() const
{
    return effectiveDue(m_profilePurchaseDue, m_selected, &LocalContact::purchaseDue);
}

QPair<QString, ContactsController::BannerTone> ContactsController::debtBanner() const
{
    // The order decides. A known debt of 30 is shown even if the purchase due is missing, but with
    // nothing owed on sales a missing purchase due gives the unknown banner. A credit of 50 is not
    // shown while the sales due is missing.
    const double sell = effectiveSellDue();
    if (isOwed(sell))
        return {debtHeadline(sell), BannerTone::debt};
    // Not "Al día" nor "A favor" while a due is unknown: the contact may owe.
    const double purchase = effectivePurchaseDue();
    if (!JSONValue::isAmount(sell) || !JSONValue::isAmount(purchase))
        return {L10n::t(QStringLiteral("contact.dueUnknown")), BannerTone::unknown};
    if (isOwed(purchase))
        return {L10n::t(QStringLiteral("contact.inFavour")).arg(money(purchase)), BannerTone::credit};
    return {L10n::t(QStringLiteral("contact.settled")), BannerTone::settled};
}

QString ContactsController::debtHeadline(double amount) const
{
    // The amount is the contact's own due, while the count covers just the invoices loaded, so the
    // two need not agree. With none of those owed, the amount stands alone.
    const auto owed = std::count_if(m_profileInvoices.cbegin(), m_profileInvoices.cend(),
                                    [](const ContactInvoiceRow& row) { return isOwed(row.due); });
    const QString out = L10n::t(QStringLiteral("ctd.owes")).arg(money(amount));
    if (owed == 0)
        return out;
    return out + QStringLiteral(" · ") + L10n::count(QStringLiteral("ctd.owedInvoices"), owed);
}

QString ContactsController::debtSummary() const
{
    QStringList owed;
    for (const ContactInvoiceRow& row : m_profileInvoices) {
        if (isOwed(row.due))
            owed << row.number;
    }
    if (owed.isEmpty())
        return L10n::count(QStringLiteral("ctd.history"), m_profileInvoices.size());
    // Names at most three invoices: five owed ones give three numbers and "2 more", three give no
    // such ending. Once invoicesFor() has sorted the rows, those named have the largest dues.
    QString out = L10n::count(QStringLiteral("ctd.debtIn"), owed.size()) + owed.mid(0, 3).join(QStringLiteral(", "));
    if (owed.size() >= 4)
        out += L10n::t(QStringLiteral("ctd.andMore")).arg(owed.size() - 3);
    return out + QLatin1Char('.');
}

QList<QPair<QString, QString>> ContactsController::facts() const
{
    QList<QPair<QString, QString>> out;
    const auto add = [&out](const QString& label, const QString& value) {
        const QString trimmed = value.trimmed();
        if (!trimmed.isEmpty())
            out.append({label, trimmed});
    };
    const ContactDraft none;
    const ContactDraft& p = m_profile ? *m_profile : none;
    // The list row's mobile stands in until the profile is loaded, and also when the profile has
    // none.
    const QString mobile = m_profile && !m_profile->mobile.isEmpty() ? m_profile->mobile
                                                                     : (m_selected ? m_selected->mobile : QString());
    add(L10n::t(QStringLiteral("ctd.mobile")), mobile);
    if (!m_profile)
        return out;
    add(L10n::t(QStringLiteral("ctd.email")), p.email);
    add(L10n::t(QStringLiteral("ctd.phone")), p.landline);
    add(L10n::t(QStringLiteral("ctd.code")), p.contactCode);
    add(L10n::t(QStringLiteral("ctd.taxNumber")), p.taxNumber);
    add(L10n::t(QStringLiteral("ctd.city")), p.city);
    add(L10n::t(QStringLiteral("ctd.address")), p.address);
    if (!p.payTerm.isEmpty())
        add(L10n::t(QStringLiteral("con.f.payTerm")),
            L10n::count(p.payTermType == QLatin1String("months") ? QStringLiteral("buyd.months")
                                                                 : QStringLiteral("buyd.days"),
                        p.payTerm));
    return out;
}

// ---- shared rules ----------------------------------------------------------------------

QString ContactsController::scopeRaw(ContactScope scope)
{
    // There is no default branch, so a compiler that checks enum switches points here when a scope
    // is added. The strings are fixed and untranslated, unlike those of scopeTitle().
    switch (scope) {
    case ContactScope::customers:
        return QStringLiteral("customers");
    case ContactScope::suppliers:
        return QStringLiteral("suppliers");
    case ContactScope::all:
        break;
    }
    return QStringLiteral("all");
}

QString ContactsController::scopeTitle(ContactScope scope)
{
    switch (scope) {
    case ContactScope::customers:
        return L10n::t(QStringLiteral("con.customers"));
    case ContactScope::suppliers:
        return L10n::t(QStringLiteral("con.suppliers"));
    case ContactScope::all:
        break;
    }
    return L10n::t(QStringLiteral("common.all"));
}

QStringList ContactsController::scopeTypes(ContactScope scope)
{
    switch (scope) {
    case ContactScope::customers:
        // A contact of type "both" is listed under customers and under suppliers alike; the empty
        // list returned for the scope "all" names no type to filter by.
        return {QStringLiteral("customer"), QStringLiteral("both")};
    case ContactScope::suppliers:
        return {contacts_internal::kSupplier, QStringLiteral("both")};
    case ContactScope::all:
        break;
    }
    return {};
}

QString ContactsController::typeLabel(const QString& type)
{
    if (type == contacts_internal::kSupplier)
        return L10n::t(QStringLiteral("con.supplier"));
    if (type == QLatin1String("both"))
        return L10n::t(QStringLiteral("ctd.both"));
    // An empty or unknown type reads as customer, and typeTint() falls back the same way, so label
    // and colour stay in step.
    return L10n::t(QStringLiteral("con.customer"));
}

QColor ContactsController::typeTint(const QString& type)
{
    if (type == contacts_internal::kSupplier)
        return QColor::fromRgbF(0.18f, 0.42f, 0.72f);
    if (type == QLatin1String("both"))
        return QColor::fromRgbF(0.45f, 0.28f, 0.68f);
    return QColor::fromRgbF(0.12f, 0.55f, 0.48f);
}

QString ContactsController::money(double amount)
{
    return DisplayFormat::money(amount);
}

QString ContactsController::displayName(const LocalContact& contact)
{
    const QString trimmed = contact.name.trimmed();
    return trimmed.isEmpty() ? L10n::t(QStringLiteral("ctd.noName")) : trimmed;
}

QString ContactsController::rowInitial(const LocalContact& contact)
{
    // Taken from displayName(), so a contact with a blank name gets the initial of the placeholder
    // and not an empty badge.
    return displayName(contact).left(1).toUpper();
}

QString ContactsController::rowBalance(const LocalContact& contact)
{
    // A due the server did not give is left out of the sum, which says so
    // ("$15.00 + —"); "—" alone when nothing known is owed.
    qsizetype missing = 0;
    double owed = 0;
    // A negative due counts as 0 and does not offset the other: 20 and -5 give 20, not 15. Dues of
    // 0 and NaN add up to nothing owed with one missing, which shows the dash and not the settled
    // text.
    for (const double due : {contact.sellDue, contact.purchaseDue}) {
        if (!JSONValue::isAmount(due))
            ++missing;
        else
            owed += std::max(0.0, due);
    }
    if (!isOwed(contact.sellDue) && !isOwed(contact.purchaseDue))
        return missing ? QStringLiteral("\u2014") : L10n::t(QStringLiteral("contact.settled"));
    return DisplayFormat::moneyLeavingOut(owed, missing);
}

bool ContactsController::isDefaultContact(const LocalContact& contact)
{
    // Either sign is enough: the mark stored with the contact, or the match on id, name and type,
    // which also covers a contact that carries no mark.
    return contact.isDefault || SystemCustomer::isDefault(contact.id, contact.name, contact.type);
}
