// Every write route of the program answered every way a shop's server
// answers a write it does not simply take: a refusal inside a 200 (a flag
// saying no, its words under "error", a kind's own "..._error" key, or that
// key in a listed item), a 422 (an object, or a list of texts), a 503 after
// it stored the write, and a time-out after it stored it. Each row drives
// the road the program uses: the screens of the products hub, the purchases
// desk's actions, the contacts section's save and the invoice send sheet
// themselves, and the push for what the push sends (sales, their edits,
// expenses, purchases, job sheets). The routes still written through the
// REST client's call here have their screens driven in their own tests.
// The table covers the program's write routes
// (tests/support/WriteRoutes.cpp), which every test program holds its fake
// servers' writes to: a screen that starts writing to a new route fails
// until the route is listed, and then is answered here.
#include "ProductsFixture.h"

#include "backend/APIClient.h"
#include "backend/AuthSession.h"
#include "backend/NetworkAccess.h"
#include "catalog/CatalogSimpleListController.h"
#include "catalog/CatalogVariationController.h"
#include "catalog/OpeningStockController.h"
#include "catalog/ProductPriceUpdateController.h"
#include "catalog/SellingPriceGroupController.h"
#include "contacts/ContactsController.h"
#include "device/PanicAnalyzerController.h"
#include "purchases/PurchaseEditorModel.h"
#include "purchases/PurchasesController.h"
#include "repair/RepairJob.h"
#include "repair/RepairJobDetailController.h"
#include "repair/RepairJobEditController.h"
#include "repair/RepairMediaController.h"
#include "repair/RepairSignatureController.h"
#include "sales/InvoiceSendView.h"
#include "store/AppDatabase.h"
#include "store/LocalContact.h"
#include "store/SQLiteStore.h"
#include "sync/PhotoUploader.h"
#include "sync/SyncEngine.h"
#include "ui/AppNav.h"
#include "support/AwaitTask.h"
#include "support/PanicShop.h"
#include "support/PurchaseShop.h"
#include "support/QStringPrint.h"
#include "support/QtWait.h"
#include "support/TestHome.h"
#include "support/WriteRoutes.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <functional>
#include <memory>

using orbel::test::FakeBackend;
using orbel::test::WriteRoute;
using orbel::test::awaitTask;

namespace cattest {
// Named, not anonymous: the fixture is the test's base, and the unity build
// puts other files' helpers beside these.
namespace everywrite {

enum class Answer {
    refusedIn200,
    errorTextIn200,
    kindErrorIn200,
    listedKindErrorIn200,
    refused422,
    refused422List,
    storedThen503,
    storedThenTimeOut,
};

const Answer kEveryAnswer[] = {Answer::refusedIn200,         Answer::errorTextIn200, Answer::kindErrorIn200,
                               Answer::listedKindErrorIn200, Answer::refused422,     Answer::refused422List,
                               Answer::storedThen503,        Answer::storedThenTimeOut};

const QString kRefusedIn200 = QStringLiteral("Ese nombre ya está en uso en el sistema.");
const QString kRefused422 = QStringLiteral("El campo cantidad no es válido.");

const char* answerName(Answer answer)
{
    switch (answer) {
    case Answer::refusedIn200:
        return "a refusal in a 200";
    case Answer::errorTextIn200:
        return "an error text in a 200";
    case Answer::kindErrorIn200:
        return "a lone kind's error in a 200";
    case Answer::listedKindErrorIn200:
        return "a kind's error in a listed item of a 200";
    case Answer::refused422:
        return "a 422";
    case Answer::refused422List:
        return "a 422 with a list of texts";
    case Answer::storedThen503:
        return "a 503 after storing";
    case Answer::storedThenTimeOut:
        return "a time-out after storing";
    }
    return "";
}

bool stores(Answer answer)
{
    return answer == Answer::storedThen503 || answer == Answer::storedThenTimeOut;
}

// The server's words for a refusal.
QString wordsOf(Answer answer)
{
    return answer == Answer::refused422 || answer == Answer::refused422List ? kRefused422 : kRefusedIn200;
}

// What the server answers for a refusal.
FakeBackend::Reply refusalReply(Answer answer)
{
    const QString words = wordsOf(answer);
    switch (answer) {
    case Answer::refusedIn200:
        return FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", words}});
    case Answer::errorTextIn200:
        return FakeBackend::Reply::json(QJsonObject{{"error", words}});
    case Answer::kindErrorIn200:
        return FakeBackend::Reply::json(QJsonObject{{"stock_error", words}});
    case Answer::listedKindErrorIn200:
        return FakeBackend::Reply::raw(QJsonDocument(QJsonArray{QJsonObject{{"yappy_error", words}}}).toJson(), 200,
                                       "application/json");
    case Answer::refused422:
        return FakeBackend::Reply::json(
            QJsonObject{{"message", words}, {"errors", QJsonObject{{"qty", QJsonArray{words}}}}}, 422);
    case Answer::refused422List:
        return FakeBackend::Reply::raw(QJsonDocument(QJsonArray{words}).toJson(), 422, "application/json");
    case Answer::storedThen503:
    case Answer::storedThenTimeOut:
        break;
    }
    return FakeBackend::Reply::empty(500);
}

// One write as the user (or the push) makes it: `open` sets the screen up
// and gives back the press of its button, which returns what the screen
// then says. Pressing again is saving again on the same screen.
class EveryWrite;

struct Row
{
    WriteRoute route;
    // For a create: the list the stored record appears in (its look-up).
    QString listPath;
    std::function<std::function<QString()>(EveryWrite&)> open;
    // A create or an action whose repeat would store it twice: pressing
    // again after it may have arrived looks for it or asks first.
    bool storesTwiceIfRepeated = false;
    // Sent by the push: what the user reads is the sync pane's row, and the
    // row itself is the local change.
    bool throughPush = false;
    // Sent by the sync from a row of its own (a photo): what that row says
    // for an answer; the row itself is the local change.
    std::function<QString(Answer)> rowSays = {};
    // A further road to a route the table already drives (a screen's road
    // to what the push also sends): the route is counted once.
    bool anotherRoad = false;
};

// What the user reads for an answer the first time the write goes; for the
// push, how the sync pane's row begins: refused in the server's words, a
// create that may have arrived waiting for a look or the user, a write
// that is safe to repeat queued to go again.
QString expectedText(const Row& row, Answer answer)
{
    if (row.throughPush) {
        if (!stores(answer))
            return QStringLiteral("Rechazado: ") + wordsOf(answer);
        return row.storesTwiceIfRepeated
            ? QStringLiteral("Sin confirmar: Se envió sin respuesta: puede haber llegado al servidor.")
            : QStringLiteral("En cola: ");
    }
    return stores(answer) ? WriteOutcome::mayHaveArrivedText() : wordsOf(answer);
}

class EveryWrite : public ProductsFixture
{
public:
    void SetUp() override
    {
        ProductsFixture::SetUp();
        NetworkAccess::setIdleTimeoutOverride(400);
        // The purchases desk's routes, before the route under test takes
        // its own.
        purchases = std::make_unique<orbel::test::PurchaseShop>(server);
        const QJsonObject acme = orbel::test::PurchaseShop::supplier(501, QStringLiteral("Acme"), QStringLiteral("6000-0001"));
        purchases->suppliers = {acme};
        purchases->purchases = {orbel::test::PurchaseShop::purchase(
            42, acme, QDate::currentDate(),
            QJsonArray{orbel::test::PurchaseShop::line(1, 11, QStringLiteral("Funda"), 2, 4)})};
    }
    void TearDown() override
    {
        ProductsFixture::TearDown();
        NetworkAccess::setIdleTimeoutOverride(std::nullopt);
    }

    // The server side of the row under test: the route answers `answer`
    // and keeps what it stores; a create's list shows one record from
    // before and every record stored.
    void serve(const Row& row, Answer answer)
    {
        stored.clear();
        const QJsonObject before{{"id", 7}, {"name", "Existente"}, {"actual_name", "Existente"},
                                 {"values", QJsonArray{QJsonObject{{"name", "A"}}}}};
        if (!row.listPath.isEmpty()) {
            server.on("GET", row.listPath, [this, before](const FakeBackend::Request& request) {
                QList<QJsonObject> listed{before};
                listed.append(stored);
                return FakeBackend::pagedReply(listed, request, 200);
            });
        }
        server.on(row.route.method, row.route.pattern, [this, answer](const FakeBackend::Request& request) {
            if (!stores(answer))
                return refusalReply(answer);
            QJsonObject record = request.json();
            record.insert("id", 500 + stored.size());
            stored.append(record);
            if (answer == Answer::storedThen503)
                return FakeBackend::Reply::json(QJsonObject{{"message", "Service Unavailable"}}, 503);
            return FakeBackend::Reply::withFault(FakeBackend::Fault::hang);
        });
    }

    // Every row of every table of the account's database. A search index's
    // own tables are left out: they are rewritten as the index merges, and
    // the index's rows say what it holds.
    static QString localCopy()
    {
        const std::shared_ptr<SQLiteStore> store = AppDatabase::shared().store();
        QStringList tables;
        QStringList indexes;
        store->query(QStringLiteral("SELECT name,sql FROM sqlite_master WHERE type='table' ORDER BY name"), {},
                     [&](const SQLiteRow& row) {
                         tables << row.text(0);
                         if (row.text(1).startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive))
                             indexes << row.text(0) + u'_';
                     });
        QString copy;
        for (const QString& table : std::as_const(tables)) {
            if (std::any_of(indexes.cbegin(), indexes.cend(), [&table](const QString& i) { return table.startsWith(i); }))
                continue;
            copy += table + u'\n';
            store->query(QStringLiteral("SELECT * FROM \"%1\"").arg(table), {}, [&](const SQLiteRow& row) {
                for (int column = 0; column < row.columnCount(); ++column)
                    copy += row.text(column) + u'|';
                copy += u'\n';
            });
        }
        return copy;
    }

    AuthSession* sessionOf() const { return session.get(); }
    ProductsController* screenOf() const { return screen.get(); }
    static QString tokenOf() { return token; }
    void selectListed(qint64 productId) { selectProduct(productId); }

    // The product the delete row deletes: listed here, and read back from a
    // server that, once it stored a write it answered with a failure, fails
    // the read as well.
    void serveDeletedProduct()
    {
        server.on("GET", "product/1", [this](const FakeBackend::Request&) {
            if (!stored.isEmpty())
                return FakeBackend::Reply::json(QJsonObject{{"message", "Service Unavailable"}}, 503);
            return FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"id", 1}, {"name", "Funda"}}}});
        });
        selectProduct(1);
    }

    void serveOpeningStock()
    {
        const QJsonObject data{
            {"product", QJsonObject{{"name", "Funda"}, {"unit", "Ud"}}},
            {"locations", QJsonArray{QJsonObject{{"id", 2}, {"name", "Sucursal Norte"}}}},
            {"variations", QJsonArray{QJsonObject{{"id", 11}, {"name", "Negra"}, {"purchase_price", 4.5}}}},
            {"stocks", QJsonObject{}}};
        server.on("GET", "product/:id/opening-stock", FakeBackend::Reply::json(QJsonObject{{"data", data}}));
    }

    // The purchases list with purchase 42 open, as the desk shows it.
    std::shared_ptr<PurchasesController> openPurchase()
    {
        auto desk = std::make_shared<PurchasesController>();
        awaitTask(desk->load(token));
        for (const RemotePurchase& row : desk->rows()) {
            if (row.id == 42)
                awaitTask(desk->open(row, token));
        }
        EXPECT_TRUE(desk->selected().has_value());
        return desk;
    }

    QList<QJsonObject> stored;
    std::unique_ptr<orbel::test::PurchaseShop> purchases;
};

// A concrete address of a route: ids in place of its ":names".
QString pathOf(const QString& pattern)
{
    QStringList segments = pattern.split(u'/');
    for (QString& segment : segments) {
        if (segment.startsWith(u':'))
            segment = segment == QLatin1String(":id") ? QStringLiteral("7") : QStringLiteral("3");
    }
    return segments.join(u'/');
}

QString noteOf(const std::optional<QString>& note)
{
    return note.value_or(QStringLiteral("(nada)"));
}

// A row of the simple lists of the products hub (units, categories, brands,
// warranties): create, change or delete.
Row simpleListRow(CatalogKind kind, const QByteArray& method)
{
    const QString base = CatalogSimpleListController::path(kind);
    Row row{{method, method == "POST" ? base : base + QStringLiteral("/:id")}, base, {}, method == "POST"};
    row.open = [kind, method](EveryWrite& test) -> std::function<QString()> {
        auto list = std::make_shared<CatalogSimpleListController>(*test.sessionOf(), kind);
        awaitTask(list->load());
        if (method == "POST") {
            list->startNew();
            list->name = QStringLiteral("Nueva entrada");
        } else {
            list->open(list->rows().value(0));
            list->name = QStringLiteral("Existente cambiada");
        }
        return [list, method] {
            awaitTask(method == "DELETE" ? list->remove() : list->save());
            return noteOf(list->note());
        };
    };
    return row;
}

Row variationRow(const QByteArray& method)
{
    const QString base = QStringLiteral("variation-template");
    Row row{{method, method == "POST" ? base : base + QStringLiteral("/:id")}, base, {}, method == "POST"};
    row.open = [method](EveryWrite& test) -> std::function<QString()> {
        auto page = std::make_shared<CatalogVariationController>(*test.sessionOf());
        awaitTask(page->load());
        if (method == "POST")
            page->startNew();
        else
            page->select(page->rows().value(0));
        page->name = QStringLiteral("Talla");
        page->values = QStringLiteral("S, M");
        return [page, method] {
            awaitTask(method == "DELETE" ? page->remove() : page->save());
            return noteOf(page->note());
        };
    };
    return row;
}

// A route of another section, written through the REST client's call.
Row sharedCallRow(const QByteArray& method, const QString& pattern)
{
    Row row{{method, pattern}, {}, {}};
    row.open = [method, pattern](EveryWrite&) -> std::function<QString()> {
        return [method, pattern] {
            const QString path = pathOf(pattern);
            const QString token = EveryWrite::tokenOf();
            const QJsonObject body{{"name", "Registro"}};
            if (pattern.endsWith(QLatin1String("attachments")) || pattern.endsWith(QLatin1String("upload-images"))) {
                const QString file = orbel::test::homePath() + QStringLiteral("/foto.jpg");
                QFile out(file);
                if (out.open(QIODevice::WriteOnly))
                    out.write("\xff\xd8\xff\xd9");
                out.close();
                return awaitTask(APIClient::shared().upload(path, QUrl::fromLocalFile(file), std::nullopt,
                                                            QStringLiteral("file"), token))
                    .message();
            }
            if (method == "DELETE")
                return awaitTask(APIClient::shared().remove(path, token)).message();
            if (method == "PUT")
                return awaitTask(APIClient::shared().put(path, body, token)).message();
            return awaitTask(APIClient::shared().post(path, body, token)).message();
        };
    };
    return row;
}

// A row of `kind` the push sends (as its screen leaves it in the outbox),
// sent now as the screens send theirs. The user reads the sync pane's row.
Row pushRow(const QByteArray& method, const QString& pattern, const QString& kind, const QJsonObject& payload,
            bool storesTwiceIfRepeated)
{
    Row row{{method, pattern}, {}, {}, storesTwiceIfRepeated, true};
    row.open = [kind, payload](EveryWrite&) -> std::function<QString()> {
        AppDatabase& db = AppDatabase::shared();
        // Earlier rows of the table are done with; one row waits at a time.
        db.store()->run(QStringLiteral("DELETE FROM ob_spool"));
        const QString uuid = AppDatabase::newOutboxUuid();
        EXPECT_TRUE(db.enqueueOutbox(uuid, kind, QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact))));
        return [uuid] {
            awaitTask(SyncEngine::shared().sendOutboxRow(uuid, EveryWrite::tokenOf()));
            for (const AppDatabase::PendingSyncItem& item : AppDatabase::shared().pendingSyncItems()) {
                if (item.uuid == uuid)
                    return item.statusLabel + QStringLiteral(": ") + item.reason;
            }
            return QStringLiteral("(nada en la lista de sincronización)");
        };
    };
    return row;
}

// A photo the phone sent for a record, uploaded by the sync. The user reads
// the photo's state and reason; one that may have arrived is kept here and
// not sent again by itself.
Row photoRow(const QString& pattern, const QString& entity)
{
    Row row{{"POST", pattern}, {}, {}, true};
    row.rowSays = [](Answer answer) {
        return stores(answer) ? QStringLiteral("unsure: ") + WriteOutcome::mayHaveArrivedText()
                              : QStringLiteral("failed: ") + wordsOf(answer);
    };
    row.open = [entity](EveryWrite&) -> std::function<QString()> {
        const std::shared_ptr<SQLiteStore> store = AppDatabase::shared().store();
        store->run(QStringLiteral("DELETE FROM ob_adjunto"));
        const QString folder = PhotoUploader::photoFolder() + QStringLiteral("/fila");
        QDir().mkpath(folder);
        QFile out(folder + QStringLiteral("/foto.jpg"));
        if (out.open(QIODevice::WriteOnly))
            out.write("\xff\xd8\xff\xd9");
        out.close();
        store->run(QStringLiteral("INSERT INTO ob_adjunto(session_id,local_path,server_id,status,created_at,entity_type,"
                                  "original_name,mime_type) VALUES('s1',?,7,'queued','2026-12-17 09:00:00',?,'foto.jpg',"
                                  "'image/jpeg')"),
                   {out.fileName(), entity});
        return [store] {
            PhotoUploader uploader(SyncEngine::shared());
            awaitTask(uploader.push(EveryWrite::tokenOf()));
            QString said = QStringLiteral("(nada)");
            store->query(QStringLiteral("SELECT status,last_error FROM ob_adjunto"), {},
                         [&said](const SQLiteRow& r) { said = r.text(0) + QStringLiteral(": ") + r.text(1); });
            return said;
        };
    };
    return row;
}

QList<Row> everyWrite()
{
    QList<Row> rows;
    for (const CatalogKind kind : {CatalogKind::units, CatalogKind::categories, CatalogKind::brands,
                                   CatalogKind::warranties}) {
        for (const QByteArray method : {"POST", "PUT", "DELETE"})
            rows.append(simpleListRow(kind, method));
    }
    for (const QByteArray method : {"POST", "PUT", "DELETE"})
        rows.append(variationRow(method));

    rows.append(Row{{"POST", "selling-price-group"}, "selling-price-group",
                    [](EveryWrite& test) -> std::function<QString()> {
                        auto page = std::make_shared<SellingPriceGroupController>(*test.sessionOf());
                        awaitTask(page->load());
                        page->startCreate();
                        page->name = QStringLiteral("Mayoristas");
                        return [page] {
                            awaitTask(page->create());
                            return noteOf(page->note());
                        };
                    },
                    true});

    const auto productRow = [](const QByteArray& method, const QString& pattern) {
        return Row{{method, pattern}, method == "POST" ? QStringLiteral("product") : QString(),
                   [method](EveryWrite& test) -> std::function<QString()> {
                       ProductsController* screen = test.screenOf();
                       if (method == "DELETE") {
                           test.serveDeletedProduct();
                           return [screen] {
                               awaitTask(screen->performDelete());
                               return noteOf(screen->banner());
                           };
                       }
                       screen->startNew();
                       ProductDraft draft = screen->draft();
                       draft.name = QStringLiteral("Funda nueva");
                       if (method == "PUT")
                           draft.id = 1;
                       screen->setDraft(draft);
                       return [screen] {
                           awaitTask(screen->save(ProductSaveAction::saveOnly));
                           return noteOf(screen->banner());
                       };
                   },
                   method == "POST"};
    };
    rows.append(productRow("POST", "product"));
    rows.append(productRow("PUT", "product/:id"));
    rows.append(productRow("DELETE", "product/:id"));
    // The bulk price update writes the same route for each ticked variation.
    Row priceRow{{"PUT", "product/:id"}, {}, [](EveryWrite& test) -> std::function<QString()> {
                     auto page = std::make_shared<ProductPriceUpdateController>(*test.sessionOf());
                     page->reload();
                     page->toggle(11);
                     page->setNewPrice(9);
                     return [page] {
                         awaitTask(page->apply());
                         return noteOf(page->failure());
                     };
                 }};
    priceRow.anotherRoad = true;
    rows.append(priceRow);

    rows.append(Row{{"POST", "product/:id/opening-stock"}, {}, [](EveryWrite& test) -> std::function<QString()> {
                        test.serveOpeningStock();
                        auto editor = std::make_shared<OpeningStockController>(*test.sessionOf(), 12, [] {});
                        awaitTask(editor->load());
                        editor->setQuantity(0, 5);
                        return [editor] {
                            awaitTask(editor->save());
                            return noteOf(editor->error());
                        };
                    },
                    true});

    // The purchases desk's actions on an open purchase.
    const auto deskRow = [](const QByteArray& method, const QString& pattern,
                            std::function<QCoro::Task<>(PurchasesController&)> act) {
        return Row{{method, pattern}, {},
                   [act](EveryWrite& test) -> std::function<QString()> {
                       std::shared_ptr<PurchasesController> desk = test.openPurchase();
                       return [desk, act] {
                           awaitTask(act(*desk));
                           return noteOf(desk->actionError());
                       };
                   },
                   method == "POST"};
    };
    const QString deskToken = EveryWrite::tokenOf();
    rows.append(deskRow("POST", "purchase/:id/payments", [deskToken](PurchasesController& desk) -> QCoro::Task<> {
        co_await desk.savePayment(deskToken, std::nullopt, 4, QStringLiteral("cash"), std::nullopt, {}, {},
                                  QDateTime::currentDateTime());
    }));
    rows.append(deskRow("PUT", "purchase/:id/payments/:payment", [deskToken](PurchasesController& desk) -> QCoro::Task<> {
        co_await desk.savePayment(deskToken, 5, 4, QStringLiteral("card"), std::nullopt, {}, {},
                                  QDateTime::currentDateTime());
    }));
    rows.append(deskRow("DELETE", "purchase/:id/payments/:payment", [deskToken](PurchasesController& desk) -> QCoro::Task<> {
        co_await desk.deletePayment(5, deskToken);
    }));
    rows.append(deskRow("PUT", "purchase/:id/status", [deskToken](PurchasesController& desk) -> QCoro::Task<> {
        co_await desk.setStatus(QStringLiteral("pending"), deskToken);
    }));

    // A contact saved from the contacts section: a new one, or a change.
    const auto contactRow = [](const QByteArray& method, const QString& pattern) {
        return Row{{method, pattern}, {},
                   [method](EveryWrite& test) -> std::function<QString()> {
                       auto contacts = std::make_shared<ContactsController>(*test.sessionOf());
                       contacts->startNew(QStringLiteral("customer"));
                       ContactDraft draft = contacts->draft();
                       if (method == "PUT")
                           draft.id = 7;
                       draft.firstName = QStringLiteral("Ana");
                       draft.mobile = QStringLiteral("6000-1234");
                       contacts->setDraft(draft);
                       return [contacts] {
                           awaitTask(contacts->saveDraft());
                           return noteOf(contacts->alert());
                       };
                   },
                   method == "POST"};
    };
    rows.append(contactRow("POST", "contactapi"));
    rows.append(contactRow("PUT", "contactapi/:id"));

    // A stored purchase changed in its editor.
    rows.append(Row{{"PUT", "purchase/:id"}, {}, [](EveryWrite&) -> std::function<QString()> {
                        auto editor = std::make_shared<PurchaseEditorModel>(
                            QJsonObject{{"id", 42}, {"ref_no", "PO-0042"}, {"location_id", 1}, {"contact_id", 501}});
                        editor->setToken(EveryWrite::tokenOf());
                        editor->setBranchID(1);
                        editor->pickSupplier(POSCustomer{501, QStringLiteral("Acme"), {}, QStringLiteral("supplier"), false});
                        editor->add(POSProductItem(11, 1, 11, QStringLiteral("Funda"), QStringLiteral("SKU-11"), 4, 3.0, true,
                                                   std::nullopt, std::nullopt, {}));
                        editor->setLineQuantity(0, 2);
                        // The supplier was picked from the search, which keeps
                        // what it found here before the save is pressed.
                        EXPECT_TRUE(orbel::test::waitFor(
                            [] { return EveryWrite::localCopy().contains(QStringLiteral("501|Acme|")); }, 5000));
                        return [editor] {
                            awaitTask(editor->save());
                            return noteOf(editor->error());
                        };
                    }});

    // The invoice send sheet's message to the customer: a second press after
    // a send that may have arrived asks first, or the customer gets it twice.
    rows.append(Row{{"POST", "sell/:id/notify"}, {}, [](EveryWrite&) -> std::function<QString()> {
                        InvoiceSale sale;
                        sale.id = 7;
                        sale.invoiceNo = QStringLiteral("F-0007");
                        sale.contactName = QStringLiteral("Ana");
                        sale.total = 10;
                        sale.raw = QJsonObject{{"id", 7}, {"invoice_no", "F-0007"}};
                        auto sheet = std::make_shared<InvoiceSendView>(sale, sale.raw, EveryWrite::tokenOf());
                        return [sheet] {
                            awaitTask(sheet->send());
                            return sheet->resultText();
                        };
                    },
                    true});

    // The job page's deletes: the customer's signature and a photo.
    const auto jobPageRow = [](const QString& pattern, bool photo) {
        return Row{{"DELETE", pattern}, {}, [photo](EveryWrite& test) -> std::function<QString()> {
                       auto page = std::make_shared<RepairMediaController>(*test.sessionOf());
                       RepairJob job;
                       job.id = 7;
                       job.number = QStringLiteral("JS-0007");
                       job.raw = QJsonObject{{"id", 7}, {"job_sheet_no", "JS-0007"}};
                       page->setJob(job);
                       auto said = std::make_shared<QString>(QStringLiteral("(nada)"));
                       QObject::connect(page.get(), &RepairMediaController::errorOccurred, page.get(),
                                        [said](const QString& text) { *said = text; });
                       return [page, said, photo] {
                           awaitTask(photo ? page->deleteMedia(3) : page->deleteSignature());
                           return *said;
                       };
                   }};
    };
    rows.append(jobPageRow(QStringLiteral("job-sheet/:id/signature"), false));
    rows.append(jobPageRow(QStringLiteral("job-sheet/:id/media/:media"), true));
    // The signing link for the customer's phone, asked for from the job page.
    rows.append(Row{{"POST", "job-sheet/:id/signature-token"}, {}, [](EveryWrite&) -> std::function<QString()> {
                        RepairJob job;
                        job.id = 7;
                        job.number = QStringLiteral("JS-0007");
                        job.raw = QJsonObject{{"id", 7}, {"job_sheet_no", "JS-0007"}};
                        auto pad = std::make_shared<RepairSignatureController>(
                            job, [] { return std::optional<QString>(EveryWrite::tokenOf()); });
                        return [pad] {
                            pad->createQR();
                            EXPECT_TRUE(orbel::test::waitFor(
                                [pad] { return pad->error().has_value() || !pad->signURL().isEmpty(); }, 5000));
                            return noteOf(pad->error());
                        };
                    }});

    // The panic analyzer's link of an analysis to the open job sheet, and its
    // unlink.
    const auto panicRow = [](const QString& pattern, bool link) {
        return Row{{"POST", pattern}, {}, [link](EveryWrite& test) -> std::function<QString()> {
                       auto page = std::make_shared<PanicAnalyzerController>(*test.sessionOf());
                       page->setJobId(7);
                       return [page, link] {
                           awaitTask(link ? page->linkJob(3) : page->unlinkJob(3));
                           return noteOf(page->banner());
                       };
                   }};
    };
    // The analysis itself, from the analyzer's page: the server keeps each
    // one it is sent.
    rows.append(Row{{"POST", "panic-analyzer/analyze"}, {}, [](EveryWrite& test) -> std::function<QString()> {
                        AppDatabase::shared().upsertContact(
                            LocalContact{3, QStringLiteral("Ana Pérez"), QStringLiteral("customer"), {}}, std::nullopt);
                        auto page = std::make_shared<PanicAnalyzerController>(*test.sessionOf());
                        page->reloadContacts();
                        page->setContactId(3);
                        page->setLogText(orbel::test::PanicShop::samplePanic({QStringLiteral("ANS2")}));
                        return [page] {
                            awaitTask(page->analyze());
                            return noteOf(page->banner());
                        };
                    },
                    true});
    rows.append(panicRow(QStringLiteral("panic-analyzer/history/:id/link-job-sheet"), true));
    rows.append(panicRow(QStringLiteral("panic-analyzer/history/:id/unlink-job-sheet"), false));

    // The job page's status change and the edit sheet's save, online: each
    // stored one is one more activity on the sheet, so a second press after
    // one that may have arrived is held.
    const auto jobSheet = [] {
        RepairJob job = *RepairJob::map(QJsonObject{{"id", 7}, {"job_sheet_no", "JS-0007"}, {"status_id", 1},
                                                    {"serial_no", "350000000001"}, {"contact_id", 1}});
        return job;
    };
    Row statusRow{{"PUT", "job-sheet/:id"}, {}, [jobSheet](EveryWrite& test) -> std::function<QString()> {
                      auto nav = std::make_shared<AppNav>();
                      auto page = std::make_shared<RepairJobDetailController>(*test.sessionOf(), *nav);
                      page->setJob(jobSheet());
                      return [page, nav] {
                          awaitTask(page->saveUpdate(5, QStringLiteral("Listo para retirar")));
                          return noteOf(page->error());
                      };
                  },
                  true};
    statusRow.anotherRoad = true;
    rows.append(statusRow);
    Row editRow{{"PUT", "job-sheet/:id"}, {}, [jobSheet](EveryWrite& test) -> std::function<QString()> {
                    auto sheet = std::make_shared<RepairJobEditController>(jobSheet(), *test.sessionOf(),
                                                                           [](const QJsonObject&) {}, [] {});
                    sheet->setSerial(QStringLiteral("350000000099"));
                    return [sheet] {
                        awaitTask(sheet->save());
                        return noteOf(sheet->error());
                    };
                },
                true};
    editRow.anotherRoad = true;
    rows.append(editRow);

    rows.append(photoRow(QStringLiteral("job-sheet/:id/upload-images"), QStringLiteral("repair")));
    rows.append(photoRow(QStringLiteral("expense/:id/attachments"), QStringLiteral("expense")));
    rows.append(photoRow(QStringLiteral("purchase/:id/attachments"), QStringLiteral("purchase")));

    // What the push sends, as the screens leave it in the outbox.
    const QJsonObject sale{{"invoice_no", "FAPP0001"}, {"transaction_date", "2026-12-17 10:00:00"}, {"location_id", 1},
                           {"contact_id", 1}, {"final_total", 5}, {"products", QJsonArray{}}};
    rows.append(pushRow("POST", "sell", "sell", QJsonObject{{"sells", QJsonArray{sale}}}, true));
    rows.append(pushRow("PUT", "sell/:id", "sell_update", QJsonObject{{"id", 7}, {"sell", sale}}, false));
    const QJsonObject expense{{"expense_title", "Luz"}, {"final_total", 20}, {"location_id", 1}};
    rows.append(pushRow("POST", "expense", "expense_create", QJsonObject{{"expense", expense}}, true));
    rows.append(pushRow("PUT", "expense/:id", "expense_update", QJsonObject{{"id", 7}, {"expense", expense}}, false));
    rows.append(pushRow("POST", "purchase", "purchase_create",
                        QJsonObject{{"purchase", QJsonObject{{"contact_id", 501}, {"location_id", 1}}}}, true));
    const QJsonObject job{{"contact_id", 1}, {"location_id", 1}, {"defects", "Pantalla"}};
    rows.append(pushRow("POST", "repair/job-sheets", "repair_create", QJsonObject{{"temp_id", -5}, {"job", job}}, true));
    rows.append(pushRow("PUT", "job-sheet/:id", "repair_update", QJsonObject{{"id", 7}, {"job", job}}, false));
    rows.append(pushRow("POST", "job-sheet/:id/signature", "repair_signature",
                        QJsonObject{{"id", 7}, {"signature", "data:image/png;base64,iVBORw0KGgo="}}, false));

    // Every other route of the program, through the REST client's call.
    QList<WriteRoute> driven;
    for (const Row& row : std::as_const(rows))
        driven.append(row.route);
    for (const WriteRoute& route : orbel::test::programWriteRoutes()) {
        if (!driven.contains(route))
            rows.append(sharedCallRow(route.method, route.pattern));
    }
    return rows;
}

} // namespace everywrite

using everywrite::EveryWrite;

TEST_F(EveryWrite, EveryRouteSaysTheServersWordsOrThatItMayHaveArrivedAndNeverStoresTwice)
{
    using namespace everywrite;
    const QList<Row> rows = everyWrite();

    // The screens' rows are routes of the program, each once; the table
    // holds every route of it (a write to a route outside that list fails
    // every test program that makes it).
    QList<WriteRoute> routes;
    for (const Row& row : rows) {
        const std::string name = row.route.method.toStdString() + ' ' + row.route.pattern.toStdString();
        EXPECT_TRUE(orbel::test::programWriteRoutes().contains(row.route)) << name;
        if (row.anotherRoad)
            continue;
        EXPECT_FALSE(routes.contains(row.route)) << name;
        routes.append(row.route);
    }
    EXPECT_EQ(routes.size(), orbel::test::programWriteRoutes().size());

    storeItem(1, 11, QStringLiteral("Funda"), 5, 3);
    screen->reload();
    for (const Row& row : rows) {
        for (const Answer answer : kEveryAnswer) {
            SCOPED_TRACE(row.route.method.toStdString() + ' ' + row.route.pattern.toStdString() + " answered with "
                         + answerName(answer));
            APIClient::shared().forgetUnsureWrites();
            serve(row, answer);
            const std::function<QString()> press = row.open(*this);
            const QString before = localCopy();

            const QString said = press();
            const QString expected = expectedText(row, answer);
            EXPECT_EQ(stored.size(), stores(answer) ? 1 : 0);
            if (row.rowSays) {
                EXPECT_EQ(said, row.rowSays(answer));
            } else if (row.throughPush) {
                EXPECT_TRUE(said.startsWith(expected)) << said.toStdString() << "\n  does not begin with\n"
                                                       << expected.toStdString();
            } else {
                EXPECT_EQ(said, expected);
                EXPECT_EQ(localCopy(), before) << "the local copy changed";
            }

            // Pressing again after a write that may have arrived looks for
            // it or asks first: it is never stored twice.
            if (stores(answer) && row.storesTwiceIfRepeated) {
                const QString again = press();
                EXPECT_EQ(stored.size(), 1) << again.toStdString();
                if (!row.throughPush) {
                    EXPECT_NE(again, WriteOutcome::mayHaveArrivedText());
                }
                // A record that can be looked for is found and taken: the
                // press is not turned into a question for the user.
                if (!row.listPath.isEmpty()) {
                    EXPECT_NE(again, WriteOutcome::heldText());
                }
            }
        }
    }
}

} // namespace cattest
