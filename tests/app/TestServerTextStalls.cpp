// Whatever length of text the server sends, the window answers: one table of
// hostile replies (a text field of the development shop grown to 15 MB)
// through the real window. The window's thread reads, copies and parses none
// of those bodies (the readers of replies note where they run), each screen
// shows the text cut, and the process's memory grows by a few copies at most.
#include "AppTestSupport.h"

#include "app/MainWindow.h"
#include "app/RootView.h"
#include "app/UpdateChecker.h"
#include "app/login/LoginController.h"
#include "app/login/LoginTextArea.h"
#include "app/login/LoginView.h"
#include "backend/AuthSession.h"
#include "backend/POSConnection.h"
#include "reports/ReportsController.h"
#include "reports/ReportsHubView.h"
#include "app/OrbelPosApp.h"
#include "backend/AppSection.h"
#include "backend/NetworkAccess.h"
#include "catalog/ProductListModel.h"
#include "catalog/ProductsController.h"
#include "catalog/ProductsListView.h"
#include "contacts/ContactsController.h"
#include "contacts/ContactsListModel.h"
#include "contacts/ContactsListView.h"
#include "expenses/ExpenseDetailView.h"
#include "expenses/ExpensesListModel.h"
#include "expenses/ExpensesListView.h"
#include "platform/SecretStore.h"
#include "pos/CounterController.h"
#include "pos/POSView.h"
#include "sales/SalesController.h"
#include "sales/SalesListModel.h"
#include "sales/SalesListView.h"
#include "support/FakeBackend.h"
#include "support/QtWait.h"
#include "support/ReplyFilter.h"
#include "support/devserver/DevShop.h"
#include "sync/SyncEngine.h"
#include "ui/AppNav.h"
#include "ui/ScreenText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using orbel::dev::DevShop;
using orbel::test::FakeBackend;

namespace {

// 15 MB of one text: what a hostile or broken server may put in any field.
const QString& hugeText()
{
    static const QString text = QStringLiteral("Grande ") + QString(15'000'000, QLatin1Char('x'));
    return text;
}

// What the process may grow by while a screen opens over such a text: a few
// copies of it, never one per character.
constexpr qint64 kMostGrowthKb = 400 * 1024;
// The largest reply body the window's thread may read itself: none of the
// huge ones (the walk's other replies are the shop's own, kilobytes).
constexpr qsizetype kMostReadOnTheWindowsThread = 1024 * 1024;

// The process's resident memory ("VmRSS") or its peak since the last reset
// ("VmHWM"), in kB.
qint64 memoryKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field)) + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The peak starts again from what the process holds now.
void resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The development shop served from a thread of its own, so that building
// and sending 15 MB replies is never counted as the program's stall.
class ShopOnItsThread
{
public:
    ShopOnItsThread()
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        run([this] {
            m_server = std::make_unique<FakeBackend>();
            m_shop = std::make_unique<DevShop>(*m_server, DevShop::Options());
        });
    }
    ~ShopOnItsThread()
    {
        run([this] {
            m_shop.reset();
            m_server.reset();
        });
        m_thread.quit();
        m_thread.wait();
    }
    ShopOnItsThread(const ShopOnItsThread&) = delete;
    ShopOnItsThread& operator=(const ShopOnItsThread&) = delete;

    // Runs `work` on the server's thread and waits for it.
    void run(const std::function<void()>& work)
    {
        QMetaObject::invokeMethod(&m_context, work, Qt::BlockingQueuedConnection);
    }
    FakeBackend& server() { return *m_server; }
    DevShop& shop() { return *m_shop; }

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<FakeBackend> m_server;
    std::unique_ptr<DevShop> m_shop;
};

// The record of `id` in the replies to paths starting with `path` (a list's
// or a read's) carries the huge text in each of `fields`.
void growTexts(ShopOnItsThread& shop, const QString& path, qint64 id, const QStringList& fields, const QString& text)
{
    shop.run([&shop, path, id, fields, text] {
        orbel::test::setReplyFilter(shop.server(), [path, id, fields, text](const FakeBackend::Request& request,
                                                                            FakeBackend::Reply& reply) {
            if (!request.apiPath.startsWith(path) || !reply.body.startsWith('{'))
                return;
            QJsonObject top = QJsonDocument::fromJson(reply.body).object();
            bool grown = false;
            const auto grow = [&](QJsonObject record) {
                if (record.value("id").toInteger() != id)
                    return record;
                for (const QString& field : fields)
                    record.insert(field, text);
                grown = true;
                return record;
            };
            const QJsonValue data = top.value("data");
            if (data.isArray()) {
                QJsonArray records;
                for (const QJsonValue& record : data.toArray())
                    records.append(record.isObject() ? QJsonValue(grow(record.toObject())) : record);
                top.insert("data", records);
            } else if (data.isObject()) {
                top.insert("data", grow(data.toObject()));
            } else {
                top = grow(top);
            }
            if (grown)
                reply.body = QJsonDocument(top).toJson(QJsonDocument::Compact);
        });
    });
}

// What a person does next comes after the window has turned once, as it
// does between two clicks: one action's own work is what a stall measures.
void turn()
{
    QTest::qWait(5);
}

template<typename T = QWidget>
T* findIn(QWidget* root, const QString& name)
{
    return root->findChild<T*>(name);
}

// A click on the row of `list` whose `role` holds `id`; false when none does.
bool clickRowOf(QListView* list, int role, qint64 id)
{
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        if (index.data(role).toLongLong() != id)
            continue;
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        turn();
        return true;
    }
    return false;
}

// What a text shown in a label may hold of the server's: what a screen holds
// and the "…".
void expectShownCut(QWidget* root, const QString& name)
{
    auto* label = findIn<QLabel>(root, name);
    ASSERT_NE(label, nullptr) << name.toStdString();
    EXPECT_LE(label->text().size(), 2 * ScreenText::kMostShown) << name.toStdString();
    EXPECT_TRUE(label->text().contains(QStringLiteral("Grande xxx"))) << label->text().left(80).toStdString();
}

// Contactos: the list, then the customer's detail; at the counter the
// customer found by typing and picked.
void openContactAndPickItAtTheCounter(OrbelPosApp& app)
{
    app.nav().setSection(AppSection::contacts);
    turn();
    ContactsListView* view = nullptr;
    ORBEL_TRY_VERIFY((view = app.window().findChild<ContactsListView*>()) != nullptr);
    auto* list = findIn<QListView>(view, QStringLiteral("contactsList"));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!view->controller().pulling() && clickRowOf(list, ContactsListModel::IdRole, 101), 30000);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(view->controller().profileLoadsRunning() == 0 && view->controller().selected()
                                      && view->controller().selected()->id == 101,
                                  30000);
    expectShownCut(view, QStringLiteral("contactDetailName"));

    app.nav().setSection(AppSection::pos);
    turn();
    POSView* counter = nullptr;
    ORBEL_TRY_VERIFY_WITH_TIMEOUT((counter = apptest::shownCounter(app)) != nullptr && counter->pos().selectedCustomer(), 30000);
    auto* customer = findIn<QLineEdit>(counter, QStringLiteral("customerSearch"));
    QTest::mouseClick(customer, Qt::LeftButton, {}, customer->rect().center());
    turn();
    // Typed at a person's pace.
    QTest::keyClicks(customer, QStringLiteral("Grande"), Qt::NoModifier, 40);
    QAbstractButton* found = nullptr;
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (auto* row : counter->findChildren<QAbstractButton*>(QStringLiteral("customerRow"))) {
                if (row->isVisible() && row->accessibleName().startsWith(QStringLiteral("Grande xxx")))
                    found = row;
            }
            return found != nullptr;
        }(),
        10000);
    EXPECT_LE(found->accessibleName().size(), ScreenText::kMostShown + 1);
    QTest::mouseClick(found, Qt::LeftButton);
    turn();
    ORBEL_TRY_VERIFY(counter->pos().selectedCustomer() && counter->pos().selectedCustomer()->id == 101);
    EXPECT_LE(counter->pos().selectedCustomer()->name.size(), ScreenText::kMostShown + 1);
    EXPECT_LE(customer->text().size(), ScreenText::kMostShown + 1);
}

// The counter sells one product; the server refuses it in 15 MB of words.
void sellAndBeRefused(OrbelPosApp& app)
{
    app.nav().setSection(AppSection::pos);
    turn();
    POSView* counter = nullptr;
    ORBEL_TRY_VERIFY_WITH_TIMEOUT((counter = apptest::shownCounter(app)) != nullptr && !counter->pos().catalog().isEmpty()
                                      && counter->pos().selectedCustomer() && counter->pos().selectedBranch(),
                                  30000);
    auto* scan = findIn<QLineEdit>(counter, QStringLiteral("productSearch"));
    scan->setFocus();
    // As a scanner types it: 3 ms a key.
    QTest::keyClicks(scan, QStringLiteral("V10"), Qt::NoModifier, 3);
    QTest::keyClick(scan, Qt::Key_Return, Qt::NoModifier, 3);
    turn();
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(counter->pos().cart().size(), 1, 10000);
    QTest::mouseClick(findIn<QAbstractButton>(counter, QStringLiteral("cashButton")), Qt::LeftButton);
    turn();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!counter->pos().isSubmitting() && !counter->pos().errorText().isEmpty(), 30000);
    EXPECT_LE(counter->pos().errorText().size(), 2 * ScreenText::kMostShown);
    auto* banner = findIn<QLabel>(counter, QStringLiteral("bannerText"));
    ASSERT_NE(banner, nullptr);
    ORBEL_TRY_VERIFY(banner->isVisible());
    EXPECT_TRUE(banner->text().contains(QStringLiteral("Grande xxx"))) << banner->text().left(80).toStdString();
    EXPECT_LE(banner->toolTip().size(), 2 * ScreenText::kMostShown);
}

// Gastos: the list, then the expense's detail with its note.
void openExpense(OrbelPosApp& app, qint64 id)
{
    app.nav().setSection(AppSection::expenses);
    turn();
    ExpensesListView* screen = nullptr;
    ORBEL_TRY_VERIFY((screen = app.window().findChild<ExpensesListView*>()) != nullptr);
    auto* list = findIn<QListView>(screen, QStringLiteral("expenseList"));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(clickRowOf(list, ExpensesListModel::IdRole, id), 30000);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(findIn<ExpenseDetailView>(screen, QStringLiteral("expenseDetail"))
                                      && findIn<ExpenseDetailView>(screen, QStringLiteral("expenseDetail"))->expenseId() == id
                                      && findIn<QLabel>(screen, QStringLiteral("expenseNotes")),
                                  30000);
    expectShownCut(screen, QStringLiteral("expenseNotes"));
}

// Ventas: the list, then the sale's paper with its note.
void openSale(OrbelPosApp& app, qint64 id)
{
    app.nav().setSection(AppSection::sales);
    turn();
    SalesListView* view = nullptr;
    ORBEL_TRY_VERIFY((view = app.window().findChild<SalesListView*>()) != nullptr);
    auto* list = findIn<QListView>(view, QStringLiteral("salesList"));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(clickRowOf(list, SalesListModel::IdRole, id), 30000);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(view->controller().selected() && view->controller().selected()->id == id
                                      && findIn<QLabel>(view, QStringLiteral("paperNoteText")),
                                  30000);
    expectShownCut(view, QStringLiteral("paperNoteText"));
}

// Productos: the list, then the product's detail.
void openProduct(OrbelPosApp& app, qint64 variationId)
{
    app.nav().setSection(AppSection::products);
    turn();
    ProductsListView* screen = nullptr;
    ORBEL_TRY_VERIFY((screen = app.window().findChild<ProductsListView*>()) != nullptr);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(clickRowOf(screen->listView(), ProductListModel::ItemRole, variationId), 30000);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(screen->controller().detail().has_value() && !screen->controller().detailLoading()
                                      && findIn<QLabel>(screen, QStringLiteral("detailName")),
                                  30000);
    expectShownCut(screen, QStringLiteral("detailName"));
}


// Every reply to a path starting with `path` carries `text` in place of the
// JSON text `was` (quoted), wherever it stands.
void replaceText(ShopOnItsThread& shop, const QString& path, const QString& was, const QString& text)
{
    const QByteArray from = QJsonDocument(QJsonArray{was}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    const QByteArray to = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    shop.run([&shop, path, from, to] {
        orbel::test::setReplyFilter(shop.server(), [path, from, to](const FakeBackend::Request& request, FakeBackend::Reply& reply) {
            if (request.apiPath.startsWith(path) || request.path.startsWith(path))
                reply.body.replace(from, to);
        });
    });
}

// A label's text is what a screen holds of the server's, and says it.
void expectCut(const QString& text)
{
    EXPECT_LE(text.size(), 2 * ScreenText::kMostShown);
    EXPECT_TRUE(text.contains(QStringLiteral("Grande xxx"))) << text.left(80).toStdString();
}

LoginView* shownLogin(OrbelPosApp& app)
{
    return qobject_cast<LoginView*>(app.window().rootView()->content());
}

// The sign-in on this computer's linked server: the password typed and sent.
void signInRefused(OrbelPosApp& app, ShopOnItsThread& shop)
{
    LoginView* login = nullptr;
    ORBEL_TRY_VERIFY_WITH_TIMEOUT((login = shownLogin(app)) != nullptr
                                      && login->controller()->step() == LoginController::Step::credentials,
                                  10000);
    auto* user = findIn<QLineEdit>(login, QStringLiteral("usernameField"));
    if (user->text().isEmpty()) {
        user->setFocus();
        QTest::keyClicks(user, shop.shop().options().username);
    }
    auto* password = findIn<QLineEdit>(login, QStringLiteral("passwordField"));
    password->setFocus();
    QTest::keyClicks(password, shop.shop().options().password);
    turn();
    QTest::mouseClick(findIn<QPushButton>(login, QStringLiteral("credentialsContinue")), Qt::LeftButton);
    turn();
    // The session's refusal, under the fields.
    auto* message = findIn<QLabel>(login, QStringLiteral("sessionErrorLabel"));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(message->isVisible() && !message->text().isEmpty(), 30000)
        << int(login->controller()->step()) << " " << login->controller()->statusMessageText().left(80).toStdString()
        << " user " << user->text().toStdString() << " requests " << [&] {
               int n = 0;
               shop.run([&] { n = shop.server().requestCount("POST", QStringLiteral("mobile/login")); });
               return n;
           }();
    expectCut(message->text());
}

// Pairing by the shop's access code, refused.
void pairingRefused(OrbelPosApp& app, ShopOnItsThread& shop)
{
    LoginView* login = nullptr;
    ORBEL_TRY_VERIFY_WITH_TIMEOUT((login = shownLogin(app)) != nullptr, 10000);
    auto* area = findIn<LoginTextArea>(login, QStringLiteral("accessCodeArea"));
    ASSERT_NE(area, nullptr);
    area->editor()->setFocus();
    QString code;
    shop.run([&] { code = shop.shop().accessCode(); });
    QTest::keyClicks(area->editor(), code);
    turn();
    QTest::mouseClick(findIn<QPushButton>(login, QStringLiteral("connectContinue")), Qt::LeftButton);
    turn();
    auto* message = findIn<QLabel>(login, QStringLiteral("connectMessage"));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(message->isVisible() && !message->text().isEmpty(), 30000);
    expectCut(message->text());
}

// The reports section: `title` picked from the catalogue, its grid shown.
ReportsHubView* openReport(OrbelPosApp& app, const QString& title)
{
    app.nav().setSection(AppSection::reports);
    turn();
    ReportsHubView* hub = nullptr;
    if (!orbel::test::waitFor([&] { return (hub = app.window().findChild<ReportsHubView*>()) != nullptr; }, 10000))
        return nullptr;
    auto* list = findIn<QListView>(hub, QStringLiteral("reportCatalog"));
    int row = -1;
    orbel::test::waitFor(
        [&] {
            for (int r = 0; r < list->model()->rowCount(); ++r) {
                if (list->model()->index(r, 0).data().toString() == title)
                    row = r;
            }
            return row >= 0;
        },
        30000);
    if (row < 0)
        return nullptr;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
    turn();
    orbel::test::waitFor([&] { return !hub->controller()->loadingData() && hub->findChild<QTableView*>(QStringLiteral("reportGridTable")); },
                         30000);
    return hub;
}

// What the report's grid shows: every cell within a screen's hold, and one
// of them the server's text.
void expectGridCut(ReportsHubView* hub)
{
    ASSERT_NE(hub, nullptr);
    QTableView* grid = nullptr;
    ORBEL_TRY_VERIFY_WITH_TIMEOUT((grid = hub->findChild<QTableView*>(QStringLiteral("reportGridTable"))) != nullptr
                                      && grid->model()->rowCount() > 0,
                                  30000);
    bool found = false;
    for (int r = 0; r < grid->model()->rowCount(); ++r) {
        for (int c = 0; c < grid->model()->columnCount(); ++c) {
            const QString cell = grid->model()->index(r, c).data().toString();
            EXPECT_LE(cell.size(), ScreenText::kMostShown + 1);
            found = found || cell.startsWith(QStringLiteral("Grande xxx"));
        }
    }
    EXPECT_TRUE(found);
}

} // namespace

using ServerTextStalls = apptest::ProgramTest;

TEST_F(ServerTextStalls, AFifteenMegabyteTextIsReadBesideTheWindowAndShownCut)
{
    struct Row {
        const char* what;
        // The server's records that carry the text (empty: a refusal).
        QString path;
        qint64 id;
        QStringList fields;
        std::function<void(OrbelPosApp&)> walk;
    };
    const qint64 expenseId = 1000;
    const qint64 saleId = 5000;
    const Row rows[] = {
        {"contact name", QStringLiteral("contactapi"), 101, {"name"}, &openContactAndPickItAtTheCounter},
        {"refusal message", QString(), 0, {}, &sellAndBeRefused},
        {"expense note", QStringLiteral("expense"), expenseId, {"additional_notes"},
         [expenseId](OrbelPosApp& app) { openExpense(app, expenseId); }},
        {"sale notes", QStringLiteral("sell"), saleId, {"additional_notes", "staff_note"},
         [saleId](OrbelPosApp& app) { openSale(app, saleId); }},
        {"product name and description", QStringLiteral("product"), 1, {"name", "product_description"},
         [](OrbelPosApp& app) { openProduct(app, 10); }},
    };
    platform::SecretStore::setForceFileStore(true);
    for (const Row& row : rows) {
        {
            SCOPED_TRACE(row.what);
            ShopOnItsThread shop;
            const QString& text = hugeText();
            if (row.path.isEmpty()) {
                shop.run([&shop, text] {
                    shop.server().on("POST", QStringLiteral("sell"), FakeBackend::Reply::json(QJsonObject{{"message", text}}, 422));
                });
            } else {
                growTexts(shop, row.path, row.id, row.fields, text);
            }
            apptest::keepUpdatesLocal(shop.server());
            apptest::signInAs(shop.server(), shop.shop().options().username, shop.shop().options().password);
            {
                OrbelPosApp app;
                ASSERT_TRUE(apptest::showShell(app, QSize(1280, 860)));
                app.window().activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&app.window()));
                ORBEL_TRY_VERIFY_WITH_TIMEOUT(SyncEngine::shared().productCount() >= DevShop::productCount
                                                  && !SyncEngine::shared().isRunning(),
                                              60000);
                const qint64 before = memoryKb("VmRSS:");
                resetPeakMemory();
                NetworkAccess::resetBodyWatch();
                row.walk(app);
                EXPECT_LT(NetworkAccess::largestBodyOnAppThread(), kMostReadOnTheWindowsThread);
                EXPECT_LT(memoryKb("VmHWM:") - before, kMostGrowthKb) << "from " << before << " kB";
                apptest::endProgramWork();
            }
            apptest::endProgramWork();
        }
    }
}

// Every road by which the server's words reach the program before or beside
// the screens' lists: the sign-in and pairing (refused in a 4xx and inside a
// 200), the session's own checks, the reports (a cell, a catalogue's name,
// the stored copy read after a restart) and the update notes.
TEST_F(ServerTextStalls, AFifteenMegabyteTextOnEveryOtherRoadIsReadBesideTheWindowAndShownCut)
{
    enum class Start { signedOut, linked, signedIn };
    struct Row {
        const char* what;
        Start start;
        std::function<void(ShopOnItsThread&)> serve;
        std::function<void(OrbelPosApp&, ShopOnItsThread&)> walk;
        // What the program shows at its next start, when it matters.
        std::function<void(OrbelPosApp&, ShopOnItsThread&)> afterRestart = {};
    };
    const QString& text = hugeText();
    const Row rows[] = {
        {"the update notes", Start::signedIn,
         [&text](ShopOnItsThread& shop) {
             shop.run([&] {
                 shop.server().on("GET", QStringLiteral("/macos.json"),
                                  FakeBackend::Reply::json(QJsonObject{{"version", "99.0.0"}, {"build", 1}, {"notes", QJsonArray{text}}}));
             });
         },
         [](OrbelPosApp& app, ShopOnItsThread&) {
             // Asked now, as the menu's check does: the check at start runs
             // once a process.
             QCoro::connect(UpdateChecker::shared().check(true), &app, [] {});
             QLabel* notes = nullptr;
             ORBEL_TRY_VERIFY_WITH_TIMEOUT((notes = app.window().findChild<QLabel*>(QStringLiteral("updateNotes"))) != nullptr
                                               && notes->isVisible(),
                                           30000);
             expectCut(notes->text());
         }},
        {"sign-in refused in a 422", Start::linked,
         [&text](ShopOnItsThread& shop) {
             shop.run([&] { shop.server().on("POST", QStringLiteral("mobile/login"), FakeBackend::Reply::json(QJsonObject{{"message", text}}, 422)); });
         },
         &signInRefused},
        {"sign-in refused inside a 200", Start::linked,
         [&text](ShopOnItsThread& shop) {
             shop.run([&] {
                 shop.server().on("POST", QStringLiteral("mobile/login"),
                                  FakeBackend::Reply::json(QJsonObject{{"success", false}, {"message", text}}));
             });
         },
         &signInRefused},
        {"pairing refused in a 403", Start::signedOut,
         [&text](ShopOnItsThread& shop) {
             shop.run([&] {
                 shop.server().on("POST", QStringLiteral("mobile/pairing/start"), FakeBackend::Reply::json(QJsonObject{{"message", text}}, 403));
             });
         },
         &pairingRefused},
        {"the session's checks", Start::signedIn,
         [&text](ShopOnItsThread& shop) { replaceText(shop, QStringLiteral("business-details"), QStringLiteral("Tienda Demo Orbel"), text); },
         [](OrbelPosApp& app, ShopOnItsThread&) {
             ORBEL_TRY_VERIFY_WITH_TIMEOUT(app.session().businessName().startsWith(QStringLiteral("Grande")), 30000);
             expectCut(app.session().businessName());
         }},
        {"a report's cell", Start::signedIn,
         [&text](ShopOnItsThread& shop) { replaceText(shop, QStringLiteral("reports/stock"), QStringLiteral("Cable USB-C"), text); },
         [](OrbelPosApp& app, ShopOnItsThread&) { expectGridCut(openReport(app, QStringLiteral("Inventario"))); },
         // The stored copy, shown first at the next start, then kept when
         // the server fails.
         [](OrbelPosApp& app, ShopOnItsThread& shop) {
             shop.run([&] { shop.server().on("GET", QStringLiteral("reports/stock"), FakeBackend::Reply::json(QJsonObject{{"message", "no"}}, 500)); });
             ReportsHubView* again = openReport(app, QStringLiteral("Inventario"));
             ASSERT_NE(again, nullptr);
             ORBEL_TRY_VERIFY_WITH_TIMEOUT(again->controller()->showingCachedData(), 30000);
             expectGridCut(again);
         }},
        {"a report's name in the catalogue", Start::signedIn,
         [&text](ShopOnItsThread& shop) { replaceText(shop, QStringLiteral("reports/catalog"), QStringLiteral("Inventario"), text); },
         [](OrbelPosApp& app, ShopOnItsThread&) {
             app.nav().setSection(AppSection::reports);
             turn();
             ReportsHubView* hub = nullptr;
             ORBEL_TRY_VERIFY_WITH_TIMEOUT((hub = app.window().findChild<ReportsHubView*>()) != nullptr, 10000);
             auto* list = findIn<QListView>(hub, QStringLiteral("reportCatalog"));
             ORBEL_TRY_VERIFY_WITH_TIMEOUT(!hub->controller()->loadingCatalog() && list->model()->rowCount() == 7, 30000);
             // Listed by the program's own name where it knows the report,
             // else by the server's, cut.
             for (const APIReport& report : hub->controller()->reports())
                 EXPECT_LE(report.title.size(), ScreenText::kMostShown + 1);
             for (int r = 0; r < list->model()->rowCount(); ++r)
                 EXPECT_LE(list->model()->index(r, 0).data().toString().size(), ScreenText::kMostShown + 1);
         }},
    };
    platform::SecretStore::setForceFileStore(true);
    for (const Row& row : rows) {
        {
            SCOPED_TRACE(row.what);
            ShopOnItsThread shop;
            row.serve(shop);
            apptest::keepUpdatesLocal(shop.server());
            if (row.start == Start::signedIn)
                apptest::signInAs(shop.server(), shop.shop().options().username, shop.shop().options().password);
            else if (row.start == Start::linked)
                POSConnection::save(shop.server().baseUrl(), shop.shop().options().username);
            {
                OrbelPosApp app;
                const qint64 before = memoryKb("VmRSS:");
                resetPeakMemory();
                NetworkAccess::resetBodyWatch();
                if (row.start == Start::signedIn) {
                    ASSERT_TRUE(apptest::showShell(app, QSize(1280, 860)));
                } else {
                    app.window().resize(1280, 860);
                    app.window().show();
                }
                row.walk(app, shop);
                EXPECT_LT(NetworkAccess::largestBodyOnAppThread(), kMostReadOnTheWindowsThread);
                EXPECT_LT(memoryKb("VmHWM:") - before, kMostGrowthKb) << "from " << before << " kB";
                apptest::endProgramWork();
            }
            apptest::endProgramWork();
            if (row.afterRestart) {
                OrbelPosApp app;
                ASSERT_TRUE(apptest::showShell(app, QSize(1280, 860)));
                row.afterRestart(app, shop);
                apptest::endProgramWork();
            }
            apptest::endProgramWork();
        }
    }
}
