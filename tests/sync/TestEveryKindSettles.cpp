// A seeded schedule of server faults over every kind of record a user makes,
// each through its own screen or the sync that sends it: job sheet comments,
// status changes, edits and exams, panic analyses, counter sales, payments
// added to a sale or to an expense, purchases, quick suppliers, customers,
// expenses with their payment and the phone's photos.
// Each write the server receives meets a fate drawn from the seed: stored
// and answered, stored then a gateway's 502, stored then the connection
// dropped, stored only after the till gave up (late), refused inside a 200,
// or lost unstored. The user presses until the screen closes as saved or
// queued; told a press was held, the user looks on the web (when online) and
// presses again only when the record is not there; told only that it may
// have arrived, half the time the user presses again without looking. Some
// schedules go offline and back between presses (the push then sends what
// was queued, and the sync pane's user discards an unsure row whose record
// is on the server and sends the others again), some start the program
// again between presses, and the clock moves on between them. At the end the
// server, which numbers and keeps its records itself, holds each record the
// user made exactly once, with the amounts the user typed. A failing kind
// and seed are named in the trace and replay.
#include "backend/APIClient.h"
#include "backend/AuthSession.h"
#include "backend/KeychainHelper.h"
#include "backend/NetworkAccess.h"
#include "backend/WriteOutcome.h"
#include "contacts/ContactsController.h"
#include "core/JSONValue.h"
#include "core/RepairSheetEdit.h"
#include "device/HardwareExamCatalog.h"
#include "device/PanicAnalyzerController.h"
#include "expenses/ExpenseEditorController.h"
#include "expenses/ExpensesController.h"
#include "purchases/PurchaseEditorModel.h"
#include "printing/InvoiceSale.h"
#include "repair/RepairJob.h"
#include "sales/InvoiceEditController.h"
#include "repair/RepairJobDetailController.h"
#include "repair/RepairJobEditController.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/LocalContact.h"
#include "store/SQLiteStore.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/PanicShop.h"
#include "support/PurchaseShop.h"
#include "support/RebuildingRecords.h"
#include "support/QtWait.h"
#include "support/SignedInAccount.h"
#include "support/WriteFates.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/OutboxPusher.h"
#include "sync/PhotoUploader.h"
#include "sync/SyncClock.h"
#include "sync/SyncEngine.h"
#include "ui/AppNav.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;
using orbel::test::PanicShop;
using orbel::test::PurchaseShop;

namespace settletest {

// Named: the fixture holds its types.
namespace everykind {

// SetUp saves this same token for the session, and the writers hand it straight to the editors and
// pushers that take a token themselves.
const QString kToken = QStringLiteral("tok-todo");

// Text that is not a JSON object gives an empty object. The recordOf methods then find none of
// their keys and answer -1, so a broken payload is treated as another's row.
QJsonObject parse(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Goes through the shared engine's monitor, so the screens, the push and online() below see one
// and the same state. The state outlives a schedule, which is why each schedule and TearDown set
// it back to true.
void setOnline(bool online)
{
    SyncEngine::shared().monitor()->deliver(online);
}

bool online()
{
    return SyncEngine::shared().isOnline();
}

// Equal to within half a cent: 10.004 matches 10, 10.01 does not. Sums of doubles and amounts that
// went through JSON can therefore be compared.
bool near(double a, double b)
{
    return std::abs(a - b) < 0.005;
}

// What the server does with one write.
enum class Fate { fine, storedThen502, storedThenDropped, late, refusedIn200, lost };
// Each fate has the same chance, one in six. The draw is an index into this array, so a change in
// its order or length changes what every seed replays.
const Fate kFates[] = {Fate::fine, Fate::storedThen502, Fate::storedThenDropped,
                       Fate::late, Fate::refusedIn200,  Fate::lost};

// The server's side of a schedule: each write draws its fate. A late write
// is stored before the server reads its next request, or before the user
// looks at the web.
class Faults
{
public:
    using Store = std::function<FakeBackend::Reply()>;

    // The guard runs ahead of the routes and gives no reply of its own, so the route still
    // answers. Because it lands the late writes first, a request that reads the records already
    // sees them.
    explicit Faults(FakeBackend& server)
    {
        server.setGuard([this](const FakeBackend::Request&) {
            land();
            return std::optional<FakeBackend::Reply>();
        });
    }
    void reseed(quint32 seed)
    {
        // The factor keeps this sequence apart from the one the test seeds with the plain seed for
        // the user's choices. For seed 3 the fates start from 23757 and the choices from 3.
        m_random.seed(seed * 7919u);
        // A late write holds a pointer to the writer that made it, and that writer is gone by the
        // next schedule. Carried over, it would be called on a destroyed object.
        m_late.clear();
    }
    // `store` keeps the write and gives the reply of a write taken.
    FakeBackend::Reply write(const Store& store)
    {
        // One draw for each write received, whatever its kind. How many writes a screen sends
        // therefore decides which fates the later ones get.
        switch (kFates[m_random.bounded(int(std::size(kFates)))]) {
        case Fate::fine:
            return store();
        case Fate::storedThen502:
            // The record is kept but its success reply is thrown away, so the till gets a gateway
            // page for a write that did arrive.
            store();
            return orbel::test::gatewayPage(502);
        case Fate::storedThenDropped:
            store();
            return FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection);
        case Fate::late:
            // Keeps the function and not its result. Ids, and the payments a record already holds,
            // are thus read when the write lands and not when it was sent.
            m_late.append(store);
            return FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection);
        case Fate::refusedIn200:
            // Nothing is stored although the HTTP status says success; only the body's success
            // flag tells the till that the write was refused.
            return FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", "Servidor ocupado"}});
        case Fate::lost:
            return FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection);
        }
        // Each value of the enum returns inside the switch; this line gives the function a return
        // on the path after it.
        return store();
    }
    void land()
    {
        // The list is emptied before its writes run, so each late write is stored once however
        // often land is called. The guard, the test and the photo writer all call it.
        const QList<Store> late = std::exchange(m_late, {});
        for (const Store& store : late)
            store();
    }

private:
    QRandomGenerator m_random;
    QList<Store> m_late;
};

// What the schedule asks of one kind of record: its screen, pressed by the
// user, and what the server holds of it. Record `n` of a schedule is one
// thing the user makes (a note, a purchase, a supplier...), pressed until
// its screen closes.
class Writer
{
public:
    virtual ~Writer() = default;
    // The press of the screen's save button for record `n`: the screen's
    // words after it, none when it closed (saved, or queued to be sent).
    virtual std::optional<QString> press(int n) = 0;
    // The screen built again: the next record, or a new start of the program.
    virtual void reopen() = 0;
    // How many records of `n` the server holds, all and with the user's amounts.
    virtual std::pair<int, int> held(int n) const = 0;
    // The record a queued row carries (what its sync card names); -1: another's.
    virtual int recordOf(const QJsonObject& payload) const = 0;
    // What the sync sends beside the outbox (a photo's upload), with the
    // sync pane's user settling what it leaves; gives the rows still waiting.
    virtual int syncOwnRows() { return 0; }
};

// Borrowed by the writers, which keep a reference to it. It must outlive them, so the test
// declares it before the writer in the same loop body.
struct Context
{
    FakeBackend& server;
    AuthSession& session;
    AppNav& nav;
    quint32 seed;
    Faults* faults;
};

// ---- job sheets: a comment, a status change or an edit of sheet 7 ----------

enum class SheetWrite { comment, status, edit };

// One class for the three writes, because all of them reach the server as a PUT of sheet 7. The
// server's side keeps just the note of each stored write, and a record is counted by how often its
// own text is on that list.
class SheetWriter : public Writer
{
public:
    SheetWriter(Context& context, SheetWrite write)
        : m_context(context)
        , m_write(write)
    {
        // Puts the list of statuses in the local database. It has to hold the two that press
        // chooses between, 2 and 5, beside the 1 the sheet starts with.
        AppDatabase::shared().setMeta(
            QStringLiteral("repair_metadata"),
            QStringLiteral(R"({"statuses":[{"id":1,"name":"Recibido"},{"id":2,"name":"En reparación"},)"
                           R"({"id":5,"name":"Terminado","is_completed_status":1}]})"));
        // This reply is fixed: it shows status 1 and no notes, whatever was stored since. The
        // user's look at the web goes through held, not through this route.
        context.server.on("GET", QStringLiteral("job-sheet/7"), FakeBackend::Reply::json(QJsonObject{{"data", sheet()}}));
        reopen();
    }
    static QJsonObject sheet()
    {
        return QJsonObject{{"id", 7},
                           {"job_sheet_no", "JS-0007"},
                           {"customer_name", "Cliente 7"},
                           {"serial_no", "3500000007"},
                           {"status_id", 1},
                           {"status", QJsonObject{{"id", 1}, {"name", "Recibido"}}},
                           {"created_at", "2025-03-01 08:00:00"}};
    }
    // What a write adds to the sheet: its note; an edit sheet's own note is
    // always the same, so an edit is told by the comment typed in it.
    static QString noteOf(const QJsonObject& body)
    {
        // A comment or status write carries its text in update_note, which is returned as it is.
        // An edit carries the fixed note, or none, and the typed text in comment_by_ss, so for
        // that body "Nota 1 de la semilla 3" is taken from the comment.
        const QString note = body.value("update_note").toString();
        if (body.contains("comment_by_ss") && (note.isEmpty() || note == RepairSheetEdit::updateNote()))
            return body.value("comment_by_ss").toString();
        return note;
    }
    QString note(int n) const
    {
        // The seed and the number make the text different for each record of a schedule. The same
        // text has to come back on a repeated press, or held could not see a duplicate.
        return QStringLiteral("Nota %1 de la semilla %2").arg(n).arg(m_context.seed);
    }
    void serve(Faults& faults)
    {
        m_context.server.on("PUT", QStringLiteral("job-sheet/7"), [this, &faults](const FakeBackend::Request& request) {
            // The note is taken out now and captured by value, since a late write runs after this
            // request object is gone. The other writers copy what they need from the body for the
            // same reason.
            const QString note = noteOf(request.json());
            return faults.write([this, note] {
                m_onTheSheet << note;
                return FakeBackend::Reply::json(QJsonObject{{"success", true}});
            });
        });
    }
    void reopen() override
    {
        // Drops the editor too, so that the next edit press builds one from the sheet again. An
        // editor left over would still hold the previous record's state.
        m_edit.reset();
        m_page = std::make_unique<RepairJobDetailController>(m_context.session, m_context.nav);
        // Puts the sheet back in the cache at status 1, over whatever an earlier press left there,
        // so each opening starts from the same sheet.
        AppDatabase::shared().cacheRepairJob(7, sheet());
        m_page->setJob(*RepairJob::map(sheet()));
    }
    std::optional<QString> press(int n) override
    {
        if (m_write == SheetWrite::edit) {
            // Kept between failed presses: a second press is then a repeat on the same open
            // screen, as a user would do it. Only reopen or a new record starts a fresh editor.
            if (!m_edit) {
                m_editSaved = false;
                m_edit = std::make_unique<RepairJobEditController>(
                    *RepairJob::map(sheet()), m_context.session, [this](const QJsonObject&) { m_editSaved = true; },
                    [] {});
            }
            m_edit->setComment(note(n));
            awaitTask(m_edit->save());
            if (m_editSaved)
                return std::nullopt;
            // Still open without an error gives an empty string, which is not the same as no
            // value: the test goes on pressing for the first and stops for the second.
            return m_edit->error().value_or(QString());
        }
        if (m_write == SheetWrite::status) {
            m_page->openStatus();
            // Odd records go to the completed status 5 and even ones to 2, so each press asks for
            // a change from the sheet's status 1.
            m_page->setStatusID(n % 2 ? 5 : 2);
            m_page->setNote(note(n));
            m_page->saveStatus();
        } else {
            m_page->openComment();
            m_page->setNote(note(n));
            m_page->publishComment();
        }
        // The two save calls above are not awaited, so the page is polled until it is no longer
        // busy. Reading its state sooner would take a press under way for one that failed.
        EXPECT_TRUE(orbel::test::waitFor([this] { return !m_page->busy(); }, 5000));
        // A form that is no longer shown is the sign of success, for a write the server took and
        // for one that was queued alike.
        if (!(m_write == SheetWrite::status ? m_page->showStatus() : m_page->showComment()))
            return std::nullopt;
        return m_page->error().value_or(QString());
    }
    std::pair<int, int> held(int n) const override
    {
        // A note has no amounts to compare, so both counts are the same and a repeated note shows
        // as 2 in each.
        const int copies = int(m_onTheSheet.count(note(n)));
        return {copies, copies};
    }
    int recordOf(const QJsonObject& payload) const override
    {
        // A queued row keeps the body it will send under "form" or under "job", so both shapes are
        // read before the note is compared.
        const QString note = noteOf(payload.value(payload.contains("form") ? "form" : "job").toObject());
        // Eight candidates are more than enough, as a schedule makes two to four records. A text
        // that matches none of them belongs to another row.
        for (int n = 0; n < 8; ++n) {
            if (note == this->note(n))
                return n;
        }
        return -1;
    }

private:
    Context& m_context;
    SheetWrite m_write;
    QStringList m_onTheSheet;
    std::unique_ptr<RepairJobDetailController> m_page;
    std::unique_ptr<RepairJobEditController> m_edit;
    bool m_editSaved = false;
};

// ---- purchases: a delivery of supplier 41 at location 3, paid in full ------

class PurchaseWriter : public Writer
{
public:
    // Fills both sides: the item and the locations go into the till's own database, the supplier
    // onto the server's list. The ids 11, 10, 3 and 41 used in press have to agree with these.
    explicit PurchaseWriter(Context& context)
        : m_context(context)
        , m_shop(context.server)
    {
        CatalogItem item;
        item.variationId = 11;
        item.productId = 10;
        item.name = QStringLiteral("Cable USB-C");
        item.sku = QStringLiteral("SKU-11");
        item.price = 2;
        item.qty = 2;
        AppDatabase::shared().upsertCatalogItem(item, std::nullopt);
        for (const QJsonObject& location : m_shop.locations) {
            AppDatabase::shared().store()->run(
                QStringLiteral("INSERT OR REPLACE INTO ob_desk(id,name,json) VALUES(?,?,?)"),
                {location.value("id").toInteger(), location.value("name").toString(),
                 QString::fromUtf8(QJsonDocument(location).toJson(QJsonDocument::Compact))});
        }
        m_shop.suppliers = {PurchaseShop::supplier(41, QStringLiteral("Acme"), QStringLiteral("6000-0041"))};
    }
    void serve(Faults& faults)
    {
        m_context.server.on("POST", QStringLiteral("purchase"), [this, &faults](const FakeBackend::Request& request) {
            // Only the first purchase of the list is read, so a request is expected to carry one
            // purchase.
            const QJsonObject sent = request.json().value("purchases").toArray().first().toObject();
            return faults.write([this, sent] {
                // The purchase is made inside the write, so a refused or lost request leaves
                // nothing behind, and a late one joins the list when it lands.
                const QJsonObject p = m_shop.created(sent);
                m_shop.purchases.prepend(p);
                return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", QJsonArray{p}}});
            });
        });
    }
    QString ref(int n) const
    {
        return QStringLiteral("FAC-%1-%2").arg(m_context.seed).arg(n);
    }
    // Quantity and cost both change with the number: record 0 is 1 at 2, record 1 is 2 at 3,
    // record 2 is 3 at 4, which is 12 to pay. Amounts mixed up between records would therefore not
    // pass held.
    static double quantity(int n) { return n + 1; }
    static double cost(int n) { return 2 + n; }
    void reopen() override
    {
        m_editor.reset();
    }
    // The delivery is typed once, when the editor is built; later presses only save it again.
    // After a reopen the same values are typed anew, with the same reference, so that both
    // attempts count as one record.
    std::optional<QString> press(int n) override
    {
        if (!m_editor) {
            m_finished = false;
            m_editor = std::make_unique<PurchaseEditorModel>(std::nullopt);
            m_editor->setToken(kToken);
            m_editor->setBranchID(3);
            m_editor->pickSupplier(POSCustomer{41, QStringLiteral("Acme"), {}, QStringLiteral("supplier"), false});
            m_editor->add(POSProductItem(11, 10, 11, QStringLiteral("Cable USB-C"), QStringLiteral("SKU-11"), 2, 3.0,
                                         true, std::nullopt, std::nullopt, {}));
            m_editor->setLineQuantity(0, quantity(n));
            m_editor->setLineUnitCost(0, cost(n));
            m_editor->setRefNo(ref(n));
            // Comes after the quantity and the cost, because held expects the payment to equal
            // their product.
            m_editor->payTotal();
            // The editor is also the connection's context, so the connection ends with it. The
            // slot only sets a flag; the editor is destroyed further down, after save has
            // returned, and not in the middle of its own signal.
            QObject::connect(m_editor.get(), &PurchaseEditorModel::finished, m_editor.get(), [this] { m_finished = true; });
        }
        awaitTask(m_editor->save());
        if (m_finished) {
            m_editor.reset();
            return std::nullopt;
        }
        return m_editor->error().value_or(QString());
    }
    // Counts the purchases with this reference, then those that are also right: one line, the
    // typed quantity and cost, and payments that add up to the total. Two copies of record 1 give
    // 2 and 2, one copy without its payment gives 1 and 0.
    std::pair<int, int> held(int n) const override
    {
        int all = 0;
        int right = 0;
        for (const QJsonObject& p : m_shop.purchases) {
            if (p.value("ref_no").toString() != ref(n))
                continue;
            ++all;
            const QJsonArray lines = p.value("purchase_lines").toArray();
            double paid = 0;
            for (const QJsonValue& pay : p.value("payment_lines").toArray())
                paid += JSONValue::toDouble(pay.toObject().value("amount"));
            if (lines.size() == 1 && near(JSONValue::toDouble(lines[0].toObject().value("quantity")), quantity(n))
                && near(JSONValue::toDouble(lines[0].toObject().value("purchase_price")), cost(n))
                && near(paid, quantity(n) * cost(n)))
                ++right;
        }
        return {all, right};
    }
    int recordOf(const QJsonObject& payload) const override
    {
        // The reference typed by the user is what ties a queued row to its record, since the row
        // has no server id yet.
        const QString sent = payload.value("purchase").toObject().value("ref_no").toString();
        for (int n = 0; n < 8; ++n) {
            if (sent == ref(n))
                return n;
        }
        return -1;
    }

private:
    Context& m_context;
    PurchaseShop m_shop;
    std::unique_ptr<PurchaseEditorModel> m_editor;
    bool m_finished = false;
};

// ---- contacts: a quick supplier from the purchase editor, or a customer ----

class ContactWriter : public Writer
{
public:
    // The flag picks the screen and the field the name is typed in. The server's side is shared,
    // because both screens post to the same path.
    ContactWriter(Context& context, bool supplier)
        : m_context(context)
        , m_supplier(supplier)
    {
    }
    QString name(int n) const
    {
        return QStringLiteral("%1 %2-%3").arg(m_supplier ? QStringLiteral("Proveedora") : QStringLiteral("Clienta"))
            .arg(m_context.seed)
            .arg(n);
    }
    // Seed 7 and record 1 give "6007-4001". The padded seed keeps the length equal, so one number
    // cannot be the tail of another, which the comparison in held relies on.
    QString mobile(int n) const
    {
        return QStringLiteral("6%1-%2").arg(m_context.seed, 3, 10, QLatin1Char('0')).arg(4000 + n);
    }
    static QString digits(const QString& text)
    {
        QString out;
        for (const QChar c : text) {
            if (c.isDigit())
                out += c;
        }
        return out;
    }
    void serve(Faults& faults)
    {
        // Listed as the server lists them: the company name as the name,
        // the mobile with the country code before it.
        m_context.server.on("GET", QStringLiteral("contactapi"), [this](const FakeBackend::Request& request) {
            // Matches part of the name without regard to case, and lists everyone when no name is
            // asked for. A screen that searches before it saves again can find a contact that was
            // stored without a clear answer.
            const QString name = request.queryValue("name").value_or(QString());
            QList<QJsonObject> rows;
            for (const QJsonObject& c : std::as_const(m_contacts)) {
                if (name.isEmpty() || c.value("name").toString().contains(name, Qt::CaseInsensitive))
                    rows.append(c);
            }
            return FakeBackend::pagedReply(rows, request, 30);
        });
        m_context.server.on("POST", QStringLiteral("contactapi"), [this, &faults](const FakeBackend::Request& request) {
            const QJsonObject body = request.json();
            return faults.write([this, body] {
                QJsonObject c = body;
                // Contacts are not removed from this list, so its size gives an id that is still
                // free: 6001 for the first, 6002 for the second. It is read inside the write, so a
                // late contact is numbered as it lands.
                c.insert("id", 6001 + m_contacts.size());
                const QString company = body.value("supplier_business_name").toString();
                // A supplier is listed by its company and a customer by the first name. Both end
                // up under "name", so held needs no case for the kind.
                c.insert("name", company.isEmpty() ? body.value("first_name").toString() : company);
                c.insert("mobile", QStringLiteral("+507 ") + body.value("mobile").toString());
                m_contacts.append(c);
                return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", c}});
            });
        });
    }
    // Both screens are dropped although a schedule uses just one of them, so the method does not
    // depend on the flag.
    void reopen() override
    {
        m_editor.reset();
        m_contactsScreen.reset();
    }
    std::optional<QString> press(int n) override
    {
        if (m_supplier) {
            // The draft is filled when the editor is made and stays as typed after a failed press.
            // The repeat then sends the same name and mobile, which makes a second copy visible in
            // held.
            if (!m_editor) {
                m_editor = std::make_unique<PurchaseEditorModel>(std::nullopt);
                m_editor->setToken(kToken);
                m_editor->openSupplierEditor(false);
                ContactDraft draft = m_editor->supplierDraft();
                draft.companyName = name(n);
                draft.mobile = mobile(n);
                m_editor->setSupplierDraft(draft);
            }
            awaitTask(m_editor->saveSupplier());
            // A supplier chosen in the editor is the sign that the quick form succeeded. The
            // purchase around it is not saved.
            if (m_editor->supplier()) {
                m_editor.reset();
                return std::nullopt;
            }
            return m_editor->supplierAlert().value_or(QString());
        }
        if (!m_contactsScreen) {
            m_contactsScreen = std::make_unique<ContactsController>(m_context.session);
            m_contactsScreen->startNew(QStringLiteral("customer"));
            ContactDraft draft = m_contactsScreen->draft();
            draft.firstName = name(n);
            draft.mobile = mobile(n);
            m_contactsScreen->setDraft(draft);
        }
        awaitTask(m_contactsScreen->saveDraft());
        // The customer's form has closed, so the screen is thrown away and the next record starts
        // on a new one.
        if (!m_contactsScreen->showEditor()) {
            m_contactsScreen.reset();
            return std::nullopt;
        }
        return m_contactsScreen->alert().value_or(QString());
    }
    std::pair<int, int> held(int n) const override
    {
        int all = 0;
        int right = 0;
        for (const QJsonObject& c : m_contacts) {
            if (c.value("name").toString() != name(n))
                continue;
            ++all;
            // Compares from the end because the server adds a country code: "+507 6007-4001"
            // becomes 50760074001, which ends with the typed 60074001.
            if (digits(c.value("mobile").toString()).endsWith(digits(mobile(n))))
                ++right;
        }
        return {all, right};
    }
    // No queued row is claimed as a contact. Should one be waiting, pushUntilSettled sends it
    // again and does not discard it.
    int recordOf(const QJsonObject&) const override { return -1; }

private:
    Context& m_context;
    bool m_supplier;
    QList<QJsonObject> m_contacts;
    std::unique_ptr<PurchaseEditorModel> m_editor;
    std::unique_ptr<ContactsController> m_contactsScreen;
};

// ---- expenses: a new expense with a payment, through the outbox ----------

class ExpenseWriter : public Writer
{
public:
    explicit ExpenseWriter(Context& context)
        : m_context(context)
    {
        // Location 1 must be in the local database for the editor, which chooses it in press. OR
        // REPLACE is needed because this table is not emptied between schedules, so the row is
        // there from the second one on.
        AppDatabase::shared().store()->run(QStringLiteral("INSERT OR REPLACE INTO ob_desk(id,name) VALUES(1,'Centro')"), {});
    }
    QString title(int n) const
    {
        return QStringLiteral("Gasto %1 de la semilla %2").arg(n).arg(m_context.seed);
    }
    // Record 1 is an expense of 21 with 6 paid. The payment stays below the amount, so held can
    // tell the two figures apart.
    static double amount(int n) { return 20 + n; }
    static double paid(int n) { return 5 + n; }
    void serve(Faults& faults)
    {
        // The server numbers its expenses and keeps the payments it was sent.
        m_context.server.on("POST", QStringLiteral("expense"), [this, &faults](const FakeBackend::Request& request) {
            const QJsonObject body = request.json();
            return faults.write([this, body] {
                QJsonObject e = body;
                e.insert("id", 500 + m_expenses.size());
                // The till sends its payments as "payment", while the stored expense lists them as
                // "payment_lines", the key that held reads. An expense that lost its payment on
                // the way is thus counted but not right.
                e.insert("payment_lines", body.value("payment"));
                e.remove("payment");
                m_expenses.append(e);
                return FakeBackend::Reply::json(QJsonObject{{"data", e}}, 201);
            });
        });
    }
    // Nothing to drop, because press builds its editor each time and keeps none.
    void reopen() override {}
    // The press ends in the local database and the outbox, so the fates drawn by the server are
    // met later, in pushUntilSettled. Words come back only when the editor itself will not save.
    std::optional<QString> press(int n) override
    {
        ExpenseEditorController editor([] { return std::optional<QString>(kToken); }, std::nullopt);
        awaitTask(editor.bootstrap());
        editor.branchID = 1;
        editor.title = title(n);
        editor.amount = amount(n);
        editor.paymentAmount = paid(n);
        if (editor.save())
            return std::nullopt;
        return editor.error().value_or(QString());
    }
    std::pair<int, int> held(int n) const override
    {
        int all = 0;
        int right = 0;
        for (const QJsonObject& e : m_expenses) {
            if (e.value("expense_title").toString() != title(n))
                continue;
            ++all;
            double payments = 0;
            for (const QJsonValue& pay : e.value("payment_lines").toArray())
                payments += JSONValue::toDouble(pay.toObject().value("amount"));
            // Both the total and the paid part must match. For record 2 that is 22 and 7, each to
            // within half a cent.
            if (near(JSONValue::toDouble(e.value("final_total")), amount(n)) && near(payments, paid(n)))
                ++right;
        }
        return {all, right};
    }
    int recordOf(const QJsonObject& payload) const override
    {
        // The title holds both the seed and the number, so it names the record before the server
        // has given the expense an id.
        const QString sent = payload.value("expense").toObject().value("expense_title").toString();
        for (int n = 0; n < 8; ++n) {
            if (sent == title(n))
                return n;
        }
        return -1;
    }

private:
    Context& m_context;
    QList<QJsonObject> m_expenses;
};

// ---- panic analyses of a customer's phone ----------------------------------

class PanicWriter : public Writer
{
public:
    explicit PanicWriter(Context& context)
        : m_context(context)
        , m_shop(context.server, m_jobs)
    {
        // Contact 3 has to exist locally before press reloads the contacts and selects it.
        AppDatabase::shared().upsertContact(LocalContact{3, QStringLiteral("Ana Pérez"), QStringLiteral("customer"), {}},
                                            std::nullopt);
    }
    QString log(int n) const
    {
        // The model number tells the logs apart: seed 3 and record 2 give "iPhone15,32". Ten
        // numbers are set aside for each seed, more than a schedule uses.
        return PanicShop::samplePanic({QStringLiteral("ANS2")}, QStringLiteral("iPhone15,%1").arg(m_context.seed * 10 + n));
    }
    void serve(Faults& faults)
    {
        // The server keeps each analysis it is sent; the shop answers it.
        m_context.server.on("POST", QStringLiteral("panic-analyzer/analyze"), [this, &faults](const FakeBackend::Request& request) {
            const QJsonObject body = request.json();
            return faults.write([this, body] {
                // Trimmed here and in held, so that blank space added or removed at the ends of
                // the log does not hide a stored copy.
                m_stored << body.value("log_content").toString().trimmed();
                // The shop's own record is made in the same step as the entry in the count, so a
                // refused or lost analysis is missing from both.
                const QJsonObject analysis = m_shop.addAnalysis(body.value("log_content").toString(),
                                                                body.value("contact_id").toInteger(),
                                                                body.value("original_filename").toString());
                return FakeBackend::Reply::json(QJsonObject{{"success", true},
                                                            {"analysis", analysis},
                                                            {"result", QJsonObject{{"matches", analysis.value("results")}}},
                                                            {"id", analysis.value("id")}});
            });
        });
    }
    void reopen() override { m_page.reset(); }
    std::optional<QString> press(int n) override
    {
        // The page keeps its log and contact between failed presses. After a restart the same log
        // is entered again, and the server may by then hold the first attempt.
        if (!m_page) {
            m_page = std::make_unique<PanicAnalyzerController>(m_context.session);
            m_page->reloadContacts();
            m_page->setContactId(3);
            m_page->setLogText(log(n));
        }
        awaitTask(m_page->analyze());
        if (m_page->bannerOK()) {
            m_page.reset();
            return std::nullopt;
        }
        return m_page->banner();
    }
    std::pair<int, int> held(int n) const override
    {
        const int copies = int(m_stored.count(log(n).trimmed()));
        return {copies, copies};
    }
    int recordOf(const QJsonObject&) const override { return -1; }

private:
    Context& m_context;
    // Declared before the shop, whose constructor is given it: members are built in the order they
    // are declared.
    QList<QJsonObject> m_jobs;
    PanicShop m_shop;
    QStringList m_stored;
    std::unique_ptr<PanicAnalyzerController> m_page;
};

// ---- counter sales, paid in cash, sent by the push -------------------------

class SaleWriter : public Writer
{
public:
    explicit SaleWriter(Context& context)
        : m_context(context)
    {
        m_shop.nextId = 9001;
    }
    // Seed 3 and record 1 give "CENAPPSET0301". Two digits for each part keep the number at one
    // length for the sixteen seeds used here.
    QString invoice(int n) const
    {
        return QStringLiteral("CENAPPSET%1%2").arg(m_context.seed, 2, 10, QLatin1Char('0')).arg(n, 2, 10, QLatin1Char('0'));
    }
    static double total(int n) { return 10 + n; }
    void serve(Faults& faults)
    {
        m_shop.serve(m_context.server);
        // Set after the shop's own routes, so that the request that stores a sale passes through
        // the faults.
        m_context.server.on("POST", QStringLiteral("sell"), [this, &faults](const FakeBackend::Request& request) {
            const QJsonObject body = request.json();
            return faults.write([this, body] {
                // The id is taken only when the sale is stored, so a refused or lost sale uses up
                // no number.
                const qint64 id = m_shop.nextId++;
                return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", m_shop.write(id, body)}}, 201);
            });
        });
    }
    void reopen() override {}
    // Skips the counter screen and stores the sale together with its outbox row. The times are 61
    // seconds apart, so record 2 is dated 122 seconds ahead and no two sales of a schedule fall in
    // the same minute.
    std::optional<QString> press(int n) override
    {
        // As the counter leaves a sale: stored here with its outbox row.
        const QString when = QDateTime::currentDateTime().addSecs(n * 61).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QJsonObject sale{{"invoice_no", invoice(n)},
                               {"transaction_date", when},
                               {"location_id", 1},
                               {"contact_id", 1},
                               {"final_total", total(n)},
                               {"status", "final"},
                               {"products", QJsonArray{QJsonObject{{"product_id", 10}, {"variation_id", 100},
                                                                   {"quantity", 1}, {"unit_price", total(n)}}}},
                               {"payments", QJsonArray{QJsonObject{{"method", "cash"}, {"amount", total(n)}}}}};
        LocalContact customer;
        customer.id = 1;
        customer.name = QStringLiteral("Cliente");
        const QString payload = QString::fromUtf8(
            QJsonDocument(QJsonObject{{"sells", QJsonArray{sale}}}).toJson(QJsonDocument::Compact));
        // Each press takes a new outbox uuid while the invoice number stays the same. If the
        // insert fails, the words returned match none of the phrases the test looks for, so the
        // user just presses again.
        if (AppDatabase::shared().insertSale(AppDatabase::newOutboxUuid(), invoice(n), 1, customer, total(n), payload, {}))
            return std::nullopt;
        return QStringLiteral("no se guardó");
    }
    std::pair<int, int> held(int n) const override
    {
        int all = 0;
        int right = 0;
        // Goes through all stored sales and does not stop at the first match, because the same
        // invoice stored under two ids is exactly what has to be noticed.
        for (const auto& [id, sale] : m_shop.records) {
            if (sale.value("invoice_no").toString() != invoice(n))
                continue;
            ++all;
            if (near(JSONValue::toDouble(sale.value("final_total")), total(n)))
                ++right;
        }
        return {all, right};
    }
    int recordOf(const QJsonObject& payload) const override
    {
        // An outbox row carries one sale, inside the list "sells"; its invoice number leads back
        // to the record.
        const QString sent = payload.value("sells").toArray().first().toObject().value("invoice_no").toString();
        for (int n = 0; n < 8; ++n) {
            if (sent == invoice(n))
                return n;
        }
        return -1;
    }

private:
    Context& m_context;
    orbel::test::RebuildingSales m_shop;
};

// ---- photos the phone sent for job sheet 7, uploaded by the sync ----------

class PhotoWriter : public Writer
{
public:
    explicit PhotoWriter(Context& context)
        : m_context(context)
        , m_uploader(std::make_unique<PhotoUploader>(SyncEngine::shared()))
    {
        // A folder for each seed, emptied first, so that files of an earlier run or of another
        // kind with the same seed do not mix with this schedule's photos.
        m_folder = PhotoUploader::photoFolder() + QStringLiteral("/semilla%1").arg(context.seed);
        QDir(m_folder).removeRecursively();
        QDir().mkpath(m_folder);
    }
    QString name(int n) const
    {
        return QStringLiteral("foto_%1_%2.jpg").arg(m_context.seed).arg(n);
    }
    void serve(Faults& faults)
    {
        // The sheet lists the photos it holds, by the name each came with.
        m_context.server.on("GET", QStringLiteral("repair/job-sheets/7"), [this](const FakeBackend::Request&) {
            QJsonArray media;
            for (const QString& stored : std::as_const(m_stored))
                media.append(QJsonObject{{"file_name", stored}});
            return FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"id", 7}, {"media", media}}}});
        });
        m_context.server.on("POST", QStringLiteral("job-sheet/7/upload-images"), [this, &faults](const FakeBackend::Request& request) {
            // Takes the file's name out of the multipart body: filename="foto_3_1.jpg" gives
            // foto_3_1.jpg. The image bytes themselves are not looked at. A body without a name
            // would be stored under an empty one and match no record.
            const QRegularExpressionMatch file =
                QRegularExpression(QStringLiteral(R"re(filename="([^"]+)")re")).match(QString::fromUtf8(request.body));
            const QString stored = file.captured(1);
            return faults.write([this, stored] {
                m_stored << stored;
                return FakeBackend::Reply::json(QJsonObject{{"success", true}});
            });
        });
    }
    void reopen() override {}
    std::optional<QString> press(int n) override
    {
        // The phone's photo, kept here until the sync sends it.
        QFile out(m_folder + u'/' + name(n));
        // The file must open and take all four bytes; otherwise no row is added and the press
        // reports that nothing was kept.
        if (!out.open(QIODevice::WriteOnly) || out.write("\xff\xd8\xff\xd9") != 4)
            return QStringLiteral("no se guardó la foto");
        out.close();
        // Adds a row that waits as 'queued' for sheet 7 and points at the file just closed. The
        // original name is what the server lists the photo by, so syncOwnRows and held can both
        // find it.
        AppDatabase::shared().store()->run(
            QStringLiteral("INSERT INTO ob_adjunto(session_id,local_path,server_id,status,created_at,entity_type,"
                           "original_name,mime_type) VALUES('s1',?,7,'queued',?,'repair',?,'image/jpeg')"),
            {out.fileName(), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), name(n)});
        return std::nullopt;
    }
    std::pair<int, int> held(int n) const override
    {
        // The names hold the seed and the number, so a name on the list twice means that the photo
        // was uploaded twice.
        const int copies = int(m_stored.count(name(n)));
        return {copies, copies};
    }
    int recordOf(const QJsonObject&) const override { return -1; }
    int syncOwnRows() override
    {
        // Offline there is nothing to send or to look up. The 0 says nothing about rows still
        // waiting, so callers count on it only when online, as the test does.
        if (!online())
            return 0;
        awaitTask(m_uploader->push(kToken));
        // Stored late or not, the user looks at the web after the run.
        m_context.faults->land();
        // The pending list mixes kinds, so only items with the photo prefix are handled. For these
        // the uuid field holds the row's number in ob_adjunto.
        for (const AppDatabase::PendingSyncItem& item : AppDatabase::shared().pendingSyncItems()) {
            if (!item.id.startsWith(AppDatabase::photoItemPrefix()))
                continue;
            const qint64 id = item.uuid.toLongLong();
            QString original;
            AppDatabase::shared().store()->query(QStringLiteral("SELECT original_name FROM ob_adjunto WHERE id=?"), {id},
                                                 [&](const SQLiteRow& r) { original = r.text(0); });
            // The user's decision: a photo already on the sheet has its row discarded and its file
            // removed, the others are queued again. Sending a held photo again would put it there
            // twice, and discarding a missing one would lose it.
            if (m_stored.contains(original)) {
                if (const std::optional<QString> file = AppDatabase::shared().discardPhotoUpload(id))
                    QFile::remove(*file);
            } else {
                AppDatabase::shared().retryPhotoUpload(id);
            }
        }
        // Counts after the decisions, so a photo that was just put back in the queue is still
        // waiting and makes pushUntilSettled run another round.
        int left = 0;
        AppDatabase::shared().store()->query(QStringLiteral("SELECT COUNT(*) FROM ob_adjunto WHERE status!='synced'"), {},
                                             [&](const SQLiteRow& r) { left = int(r.int64(0)); });
        return left;
    }

private:
    Context& m_context;
    std::unique_ptr<PhotoUploader> m_uploader;
    QString m_folder;
    QStringList m_stored;
};

// ---- a payment added to a stored sale in the payments editor --------------

class SalePaymentWriter : public Writer
{
public:
    explicit SalePaymentWriter(Context& context)
        : m_context(context)
    {
        // Each record is a sale of $100 with $50 paid; the user pays the rest.
        for (int n = 0; n < 8; ++n) {
            // Eight sales are set up, 9400 to 9407, so that each record number has one, however
            // many the schedule draws. Each sale gets its own line and payment ids.
            const qint64 id = saleId(n);
            m_shop.records[id] = QJsonObject{
                {"id", id},
                {"invoice_no", QStringLiteral("F-%1").arg(id)},
                {"location_id", 1},
                {"contact_id", 100},
                {"status", "final"},
                {"transaction_date", QDate::currentDate().toString("yyyy-MM-dd") + " 10:00:00"},
                {"final_total", 100},
                {"payment_status", "partial"},
                {"sell_lines", QJsonArray{QJsonObject{{"id", 71 + n}, {"product_id", 5}, {"variation_id", 50},
                                                      {"quantity", 1}, {"unit_price", 100}}}},
                {"payment_lines", QJsonArray{QJsonObject{{"id", 901 + n}, {"method", "bank_transfer"}, {"amount", 50},
                                                         {"paid_on", "2026-03-03 09:00:00"}}}}};
        }
    }
    qint64 saleId(int n) const
    {
        return 9400 + n;
    }
    void serve(Faults& faults)
    {
        m_shop.serve(m_context.server, false);
        m_context.server.on("PUT", QStringLiteral("sell/:id"), [this, &faults](const FakeBackend::Request& request) {
            // The id is in the path, so the write changes a sale that exists. A repeated press
            // adds no second sale; what it could double is the payment.
            const qint64 id = request.params.value(QStringLiteral("id")).toLongLong();
            const QJsonObject body = request.json();
            return faults.write([this, id, body] {
                return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", m_shop.write(id, body)}});
            });
        });
    }
    void reopen() override { m_editor.reset(); }
    std::optional<QString> press(int n) override
    {
        // The sale is read from the server when the editor is opened and then left as it was. A
        // later press can therefore run on an old view of a sale that already has the payment.
        if (!m_editor) {
            // Opened from the list, as the server listed the sale then.
            const QJsonObject listed = m_shop.records.at(saleId(n));
            InvoiceSale sale;
            sale.id = saleId(n);
            sale.invoiceNo = listed.value("invoice_no").toString();
            sale.contactName = QStringLiteral("Ana Pérez");
            sale.total = 100;
            sale.date = listed.value("transaction_date").toString();
            sale.raw = listed;
            m_saved = false;
            m_editor = std::make_unique<InvoiceEditController>(sale, listed, kToken);
            m_editor->load();
            // Only the method is given here. The check in held is met only if this line carries
            // the open 50.
            m_editor->addPay(QStringLiteral("cash"));
            // As in the purchase writer, the slot sets a flag and the editor is dropped after save
            // has returned.
            QObject::connect(m_editor.get(), &InvoiceEditController::saved, m_editor.get(),
                             [this](const QJsonObject&, bool) { m_saved = true; });
        }
        awaitTask(m_editor->save());
        if (m_saved) {
            m_editor.reset();
            return std::nullopt;
        }
        return m_editor->error().value_or(QString());
    }
    std::pair<int, int> held(int n) const override
    {
        // The rest is on the sale once: $100 paid in two payments.
        const QJsonArray payments = m_shop.records.at(saleId(n)).value("payment_lines").toArray();
        double paid = 0;
        for (const QJsonValue& pay : payments)
            paid += JSONValue::toDouble(pay.toObject().value("amount"));
        // The payment the sale began with is left out. Two entries of 50 give 1 added and 1 right;
        // three give 2 added and 0 right, the mark of a payment sent twice.
        const int added = int(payments.size()) - 1;
        return {added, added == 1 && near(paid, 100) ? 1 : 0};
    }
    int recordOf(const QJsonObject& payload) const override
    {
        const qint64 id = JSONValue::toInt(payload.value("id")).value_or(0);
        // Sale 9403 is record 3. A payload without an id counts as 0, which is outside the range
        // and gives -1.
        return id >= saleId(0) && id <= saleId(7) ? int(id - saleId(0)) : -1;
    }

private:
    Context& m_context;
    orbel::test::RebuildingSales m_shop;
    std::unique_ptr<InvoiceEditController> m_editor;
    bool m_saved = false;
};

// ---- a payment added to a stored expense in its editor --------------------

class ExpensePaymentWriter : public Writer
{
public:
    explicit ExpensePaymentWriter(Context& context)
        : m_context(context)
    {
        AppDatabase::shared().store()->run(QStringLiteral("INSERT OR REPLACE INTO ob_desk(id,name) VALUES(1,'Centro')"), {});
        for (int n = 0; n < 8; ++n) {
            // Each expense starts at 100 with no payment, so every payment found on it later came
            // from this test.
            m_expenses[expenseId(n)] = QJsonObject{{"id", expenseId(n)},
                                                   {"location_id", 1},
                                                   {"final_total", 100},
                                                   {"expense_title", QStringLiteral("Alquiler %1").arg(n)},
                                                   {"transaction_date", "2026-12-01 10:00:00"},
                                                   {"payment_status", "due"},
                                                   {"payment_lines", QJsonArray{}}};
        }
    }
    static qint64 expenseId(int n) { return 700 + n; }
    // Record 2 pays 42 of the 100. The part differs for each record, so a payment put on the wrong
    // expense does not pass.
    static double paid(int n) { return 40 + n; }
    void serve(Faults& faults)
    {
        m_context.server.on("GET", QStringLiteral("expense/:id"), [this](const FakeBackend::Request& request) {
            const qint64 id = request.params.value(QStringLiteral("id")).toLongLong();
            // An id that was not set up gets a 404, not an empty expense, so the editor cannot
            // take a wrong id for a blank record.
            if (!m_expenses.contains(id))
                return FakeBackend::Reply::json(QJsonObject{{"message", "No encontrado"}}, 404);
            return FakeBackend::Reply::json(QJsonObject{{"data", m_expenses.value(id)}});
        });
        // The server rebuilds the expense from the body and adds the
        // payments it is sent to the ones it holds.
        m_context.server.on("PUT", QStringLiteral("expense/:id"), [this, &faults](const FakeBackend::Request& request) {
            const qint64 id = request.params.value(QStringLiteral("id")).toLongLong();
            const QJsonObject body = request.json();
            return faults.write([this, id, body] {
                // The payments are read when the write is stored, so a late one is added to those
                // that landed before it. The rest of the expense is replaced by the body, which is
                // why the id and the payments are put back below.
                QJsonArray payments = m_expenses.value(id).value("payment_lines").toArray();
                for (const QJsonValue& pay : body.value("payment").toArray())
                    payments.append(pay);
                QJsonObject e = body;
                e.remove("payment");
                e.insert("id", id);
                e.insert("payment_lines", payments);
                m_expenses[id] = e;
                return FakeBackend::Reply::json(QJsonObject{{"data", e}});
            });
        });
    }
    void reopen() override {}
    // Each press opens a new editor on the expense as the server holds it at that moment. A press
    // after a stored payment therefore starts from an expense that already lists it.
    std::optional<QString> press(int n) override
    {
        // Opened from the list, as the server listed it.
        ExpenseEditorController editor([] { return std::optional<QString>(kToken); },
                                       ExpensesController::map(m_expenses.value(expenseId(n))));
        awaitTask(editor.bootstrap());
        editor.paymentAmount = paid(n);
        if (editor.save())
            return std::nullopt;
        return editor.error().value_or(QString());
    }
    std::pair<int, int> held(int n) const override
    {
        // The first count is the number of payments, so a payment sent twice gives 2. Right needs
        // exactly one payment, of the typed amount.
        const QJsonArray payments = m_expenses.value(expenseId(n)).value("payment_lines").toArray();
        const int right = payments.size() == 1 && near(JSONValue::toDouble(payments[0].toObject().value("amount")), paid(n))
                              ? 1
                              : 0;
        return {int(payments.size()), right};
    }
    int recordOf(const QJsonObject& payload) const override
    {
        const qint64 id = JSONValue::toInt(payload.value("id")).value_or(0);
        // The range covers the eight expenses set up above: 705 is record 5, and 0 for a missing
        // id falls outside.
        return id >= expenseId(0) && id <= expenseId(7) ? int(id - expenseId(0)) : -1;
    }

private:
    Context& m_context;
    QHash<qint64, QJsonObject> m_expenses;
};

// ---- the phone's exam written to job sheet 301 from the analyzer ----------

class ExamWriter : public Writer
{
public:
    explicit ExamWriter(Context& context)
        : m_context(context)
        , m_jobs(PanicShop::seedJobSheets())
        , m_shop(context.server, m_jobs)
    {
    }
    void serve(Faults& faults)
    {
        // Each stored exam is one more note on the sheet.
        m_context.server.on("PUT", QStringLiteral("job-sheet/:id"), [this, &faults](const FakeBackend::Request& request) {
            // The number in the path is not checked; an exam is told by its text alone.
            const QString note = request.json().value("update_note").toString();
            return faults.write([this, note] {
                m_notes << note;
                return FakeBackend::Reply::json(QJsonObject{{"success", true}});
            });
        });
    }
    void reopen() override { m_page.reset(); }
    std::optional<QString> press(int n) override
    {
        if (!m_page) {
            // Record n: the exam with test n found damaged.
            m_page = std::make_unique<PanicAnalyzerController>(m_context.session);
            // All records write to the same sheet, 301, and differ only in the test that is
            // marked. Record 2 marks the test at index 2 of the catalogue.
            m_page->setJobId(301);
            m_page->setLogText(PanicShop::samplePanic({QStringLiteral("ANS2")}));
            m_page->seedHardware();
            m_page->setMark(HardwareExamCatalog::tests().at(n).key, QStringLiteral("damaged"));
            // Kept now, because the page is gone when held runs. A reopened page writes it again,
            // so the same marks must give the same words, or copies stored before the restart
            // would not be counted.
            m_texts[n] = m_page->examUpdateText();
        }
        awaitTask(m_page->applyExamToJob());
        if (m_page->bannerOK()) {
            m_page.reset();
            return std::nullopt;
        }
        return m_page->banner().value_or(QString());
    }
    std::pair<int, int> held(int n) const override
    {
        const int copies = int(m_notes.count(m_texts.value(n)));
        return {copies, copies};
    }
    int recordOf(const QJsonObject&) const override { return -1; }

private:
    Context& m_context;
    // Has to stand before the shop, which the constructor builds from it.
    QList<QJsonObject> m_jobs;
    PanicShop m_shop;
    QStringList m_notes;
    QHash<int, QString> m_texts;
    std::unique_ptr<PanicAnalyzerController> m_page;
};

} // namespace everykind

using namespace everykind;

// Holds one signed-in till against one fake server for all the schedules. It replaces the clocks
// of the process-wide client and engine in SetUp, and TearDown must give them back, since both go
// on living after the fixture.
class EveryKindSettles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        ASSERT_TRUE(orbel::test::signInAccount(server));
        orbel::test::grantAllRights();
        // Stored before the session is created, so the session and the writers' editors work with
        // the same token.
        KeychainHelper::save(kToken, QStringLiteral("orbelpos_access_token"));
        session = std::make_unique<AuthSession>();
        // The function reads the fixture's member at each call, so pass takes effect at once. It
        // also points into this fixture, which is why TearDown has to remove it.
        APIClient::shared().setClock([this] { return now; });
        syncClock->setNow(now.toLocalTime());
        SyncEngine::shared().setClock(syncClock);
    }
    void TearDown() override
    {
        // Waits for the last replies first, up to 30 seconds. A reply that came in after the lines
        // below would find the clocks changed and could leave state behind for the next test.
        ORBEL_TRY_COMPARE_WITH_TIMEOUT(NetworkAccess::requestsUnderWay(), 0, 30000);
        APIClient::shared().setClock({});
        SyncEngine::shared().setClock(std::make_shared<SyncClock>());
        // The client is shared by the whole process; without this, writes left unsure here could
        // hold back a like write in another test.
        APIClient::shared().forgetUnsureWrites();
        setOnline(true);
    }

    // The sync pane, online: pushes until no row waits; the user settles
    // each unsure row by what the web shows and sends a refused one again.
    void pushUntilSettled(Writer& writer)
    {
        // A round is one push, the user's decisions and a count. Each sending can meet a bad fate
        // again, so several rounds are normal; twenty is the limit that keeps a row that cannot be
        // settled from hanging the test.
        for (int round = 0; round < 20; ++round) {
            OutboxPusher pusher(SyncEngine::shared());
            awaitTask(pusher.push(kToken));
            // The rows are read into a list before any is settled, so the table is not changed
            // while the query is still going through it.
            QList<std::pair<QString, QString>> waiting;
            AppDatabase::shared().store()->query(
                QStringLiteral("SELECT uuid,payload FROM ob_spool WHERE status IN ('unsure','rejected') ORDER BY id"),
                {}, [&](const SQLiteRow& r) { waiting.append({r.text(0), r.text(1)}); });
            // Late writes land before the user looks. Otherwise a record about to appear would be
            // judged missing and sent a second time.
            faults->land();
            // The clocks move 150 seconds in each round, 50 minutes over all twenty, so waits
            // measured by them can run out.
            pass(150);
            for (const auto& [uuid, payload] : waiting) {
                // With -1 the row's record is unknown and held is not asked; the row is sent
                // again. A known record on the server has its row discarded, and one that is not
                // there goes back in the queue.
                const int n = writer.recordOf(parse(payload));
                if (n >= 0 && writer.held(n).first > 0)
                    AppDatabase::shared().discardOutbox(uuid);
                else
                    AppDatabase::shared().retryOutbox(uuid);
            }
            // The writer's own rows and the outbox rows not yet acked are added up, so the loop
            // ends only when neither is waiting. For most writers the first part is 0.
            int left = writer.syncOwnRows();
            AppDatabase::shared().store()->query(QStringLiteral("SELECT COUNT(*) FROM ob_spool WHERE status!='acked'"), {},
                                                 [&](const SQLiteRow& r) { left += int(r.int64(0)); });
            if (left == 0)
                return;
        }
        // Reached only when the rounds have run out. It names the kind, status and last error of
        // each row, and the failure does not stop the test, so the later schedules still run.
        QStringList left;
        AppDatabase::shared().store()->query(
            QStringLiteral("SELECT kind||' '||status||' '||COALESCE(last_error,'') FROM ob_spool WHERE status!='acked'"), {},
            [&](const SQLiteRow& r) { left << r.text(0); });
        AppDatabase::shared().store()->query(
            QStringLiteral("SELECT 'photo '||status||' '||COALESCE(last_error,'') FROM ob_adjunto WHERE status!='synced'"), {},
            [&](const SQLiteRow& r) { left << r.text(0); });
        ADD_FAILURE() << "rows still waiting: " << left.join(QStringLiteral(" | ")).toStdString();
    }

    // Declared before the faults, whose initialiser takes it, so this order must stay.
    FakeBackend server;
    std::unique_ptr<Faults> faults = std::make_unique<Faults>(server);
    std::unique_ptr<AuthSession> session;
    AppNav nav;
    // Time passes for the screens' writes and for the sync alike.
    void pass(int seconds)
    {
        // Both clocks are set from one value. If only one moved, the client and the sync would
        // disagree about how old a write is.
        now = now.addSecs(seconds);
        syncClock->setNow(now.toLocalTime());
    }

    // Starts at the real time and from then on moves only through pass. It is not set back between
    // schedules, so time runs forward through the whole test.
    QDateTime now = QDateTime::currentDateTimeUtc();
    std::shared_ptr<ManualSyncClock> syncClock = std::make_shared<ManualSyncClock>();
};

// Builds a writer that needs only the context, in the shape Kind::make asks for. serve is not part
// of Writer, so it has to be called here, while the concrete type is still known.
template<typename W>
std::unique_ptr<Writer> made(Context& context, Faults& faults)
{
    auto writer = std::make_unique<W>(context);
    writer->serve(faults);
    return writer;
}

TEST_F(EveryKindSettles, EachRecordIsOnTheServerOnceWithItsAmounts)
{
    // With online the connection stays up. With offlineStretch it is drawn anew before each record
    // and after each press that did not close the screen. With restarts such a press is followed,
    // half the time, by a new start of the program.
    enum class Road { online, offlineStretch, restarts };
    struct Kind
    {
        const char* name;
        Road road;
        // Builds the kind's screen and serves its records through `faults`.
        std::function<std::unique_ptr<Writer>(Context&, Faults&)> make;
    };
    // Returns a maker for one of the three sheet writes. The write is captured by value, as the
    // maker is called after this function has returned.
    const auto sheet = [](SheetWrite write) {
        return [write](Context& context, Faults& faults) {
            auto writer = std::make_unique<SheetWriter>(context, write);
            writer->serve(faults);
            return std::unique_ptr<Writer>(std::move(writer));
        };
    };
    const auto purchases = [](Context& context, Faults& faults) {
        auto writer = std::make_unique<PurchaseWriter>(context);
        writer->serve(faults);
        return std::unique_ptr<Writer>(std::move(writer));
    };
    const auto contacts = [](bool supplier) {
        return [supplier](Context& context, Faults& faults) {
            auto writer = std::make_unique<ContactWriter>(context, supplier);
            writer->serve(faults);
            return std::unique_ptr<Writer>(std::move(writer));
        };
    };
    const auto expenses = [](Context& context, Faults& faults) {
        auto writer = std::make_unique<ExpenseWriter>(context);
        writer->serve(faults);
        return std::unique_ptr<Writer>(std::move(writer));
    };
    // One row for each kind and road; the name is what the trace prints. With 16 seeds for each of
    // the 29 rows, the test runs 464 schedules.
    const Kind kinds[] = {
        {"comments online", Road::online, sheet(SheetWrite::comment)},
        {"comments with an offline stretch", Road::offlineStretch, sheet(SheetWrite::comment)},
        {"comments with restarts", Road::restarts, sheet(SheetWrite::comment)},
        {"status changes online", Road::online, sheet(SheetWrite::status)},
        {"status changes with an offline stretch", Road::offlineStretch, sheet(SheetWrite::status)},
        {"sheet edits online", Road::online, sheet(SheetWrite::edit)},
        {"sheet edits with an offline stretch", Road::offlineStretch, sheet(SheetWrite::edit)},
        {"purchases online", Road::online, purchases},
        {"purchases with an offline stretch", Road::offlineStretch, purchases},
        {"purchases with restarts", Road::restarts, purchases},
        {"quick suppliers online", Road::online, contacts(true)},
        {"quick suppliers with restarts", Road::restarts, contacts(true)},
        {"customers online", Road::online, contacts(false)},
        {"customers with restarts", Road::restarts, contacts(false)},
        {"exams written to the sheet online", Road::online, made<ExamWriter>},
        {"exams written to the sheet with restarts", Road::restarts, made<ExamWriter>},
        {"panic analyses online", Road::online, made<PanicWriter>},
        {"panic analyses with restarts", Road::restarts, made<PanicWriter>},
        {"sales", Road::online, made<SaleWriter>},
        {"sales with an offline stretch", Road::offlineStretch, made<SaleWriter>},
        {"payments added to a sale", Road::online, made<SalePaymentWriter>},
        {"payments added to a sale with an offline stretch", Road::offlineStretch, made<SalePaymentWriter>},
        {"payments added to a sale with restarts", Road::restarts, made<SalePaymentWriter>},
        {"photos", Road::online, made<PhotoWriter>},
        {"photos with an offline stretch", Road::offlineStretch, made<PhotoWriter>},
        {"expenses with a payment", Road::online, expenses},
        {"payments added to an expense", Road::online, made<ExpensePaymentWriter>},
        {"payments added to an expense with an offline stretch", Road::offlineStretch, made<ExpensePaymentWriter>},
        {"expenses with a payment and an offline stretch", Road::offlineStretch, expenses},
    };
    for (const Kind& kind : kinds) {
        for (quint32 seed = 1; seed <= 16; ++seed) {
            SCOPED_TRACE(std::string(kind.name) + ", seed " + std::to_string(seed));
            // Draws the user's side: the number of records, the connection, the passing of time,
            // restarts and second looks. It is separate from the faults' generator, yet both start
            // from the seed, so a schedule can be replayed by its number.
            QRandomGenerator random(seed);
            // Each schedule starts without the unsure writes and rows of the one before. Otherwise
            // a held-back write or an old queued row would be counted against the wrong records.
            APIClient::shared().forgetUnsureWrites();
            for (const char* table : {"ob_spool", "ob_taller", "ob_gasto", "ob_party", "ob_adjunto"})
                AppDatabase::shared().store()->run(QStringLiteral("DELETE FROM ") + QLatin1String(table), {});
            setOnline(true);
            // Comes before the writer is made, because making it puts up the new routes. The old
            // handlers point at a writer that no longer exists.
            server.clearRoutes();
            faults->reseed(seed);
            Context context{server, *session, nav, seed, faults.get()};
            const std::unique_ptr<Writer> writer = kind.make(context, *faults);
            // Two to four records, within the eight numbers the writers are prepared for.
            const int records = 2 + int(random.bounded(3));
            for (int n = 0; n < records; ++n) {
                if (kind.road == Road::offlineStretch)
                    setOnline(random.bounded(2) == 0);
                // Gives record n a screen of its own, so that nothing typed or flagged for the one
                // before is carried over.
                writer->reopen();
                // Twelve presses at most. If the screen has not closed by then, the schedule goes
                // on, and the counts at the end decide whether the record is there.
                for (int press = 0; press < 12; ++press) {
                    const std::optional<QString> said = writer->press(n);
                    if (!said)
                        break; // saved, or queued
                    // Meanwhile time passes, the connection may come or go,
                    // or the program be started again.
                    pass(random.bounded(2) ? 20 : 150);
                    if (kind.road == Road::offlineStretch)
                        setOnline(random.bounded(2) == 0);
                    // A new start here means that the client reads its unsure writes again and the
                    // screen is built anew. The database is left alone, so queued rows survive it.
                    if (kind.road == Road::restarts && random.bounded(2) == 0) {
                        APIClient::shared().readUnsureWrites();
                        writer->reopen();
                    }
                    // Told that nothing was sent again, the user looks at
                    // the web before pressing again; told only to look,
                    // half the time the user presses again at once (the
                    // press a repeat rule holds). Offline nobody can look.
                    const bool held = said->contains(QStringLiteral("no se envió de nuevo"))
                                      || said->contains(QStringLiteral("no se guardó otra"));
                    // These words leave it open whether the write arrived, unlike the phrases
                    // above, which say that this press sent nothing. The match is on the screen's
                    // Spanish text, so a change in the wording changes what the user does here.
                    const bool toldToLook = said->contains(QStringLiteral("web"))
                                            || said->contains(QStringLiteral("Revise"));
                    // Done before the look, so that a late write is on the web by the time the
                    // user checks.
                    faults->land();
                    // The draw is made only when the user was told to look and the press was not
                    // held. A change in the screens' words therefore shifts every later draw of
                    // the seed.
                    const bool looks = held || (toldToLook && random.bounded(2) == 0);
                    // The user stops only when the record is seen to be there. Offline, or with
                    // the record missing, the loop presses again.
                    if (looks && online() && writer->held(n).first > 0)
                        break;
                }
                // Sends what the record queued while the connection is up. Rows queued offline
                // wait for a later record or for the push after the loop.
                if (online())
                    pushUntilSettled(*writer);
            }
            // Every schedule ends online, so that rows still queued get sent and late writes land
            // before the records are counted.
            setOnline(true);
            pushUntilSettled(*writer);
            for (int n = 0; n < records; ++n) {
                // The first count is 0 for a lost record and 2 for one sent twice. The second is 0
                // when the only copy has wrong amounts, so both have to be 1.
                const auto [all, right] = writer->held(n);
                EXPECT_EQ(all, 1) << "record " << n;
                EXPECT_EQ(right, 1) << "record " << n;
            }
        }
    }
}

} // namespace settletest
