// The contacts list against the real account database and the fake contacts
// desk: local filters, paging and selection, and the pull of contacts
// page by page into the store and its side file.
#include "ContactsFixture.h"

#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "sync/SyncEngine.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

using orbel::test::awaitTask;
using orbel::test::ContactsShop;
using orbel::test::FakeBackend;
using Sort = AppDatabase::ContactListSort;

namespace contactstest {

namespace {

QList<QJsonObject> customers(int count, qint64 firstId = 1000)
{
    QList<QJsonObject> out;
    for (int n = 0; n < count; ++n)
        out << ContactsShop::contact(firstId + n, QStringLiteral("Cliente %1").arg(n, 4, 10, QLatin1Char('0')),
                                     QString(), QStringLiteral("customer"));
    return out;
}

QString sideFilePath()
{
    const auto db = AppDatabase::shared().store();
    QString base = db->filename();
    base.truncate(base.lastIndexOf(QLatin1Char('.')));
    return db->directory() + QLatin1Char('/') + base + QStringLiteral("-party.json");
}

} // namespace

TEST_F(ContactsFixture, PullAsksForTheScopeAndTheTrimmedSearch)
{
    struct Case
    {
        ContactScope scope;
        QString query;
        std::optional<QString> type;
        std::optional<QString> name;
    };
    const Case cases[] = {
        {ContactScope::customers, QString(), QStringLiteral("customer"), std::nullopt},
        {ContactScope::suppliers, QStringLiteral("  Istmo \n"), QStringLiteral("supplier"), QStringLiteral("Istmo")},
        {ContactScope::all, QStringLiteral(" \t "), std::nullopt, std::nullopt},
        {ContactScope::all, QStringLiteral("ana"), std::nullopt, QStringLiteral("ana")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ContactsController::scopeRaw(c.scope).toStdString() + " / " + c.query.toStdString());
        server.clearRequests();
        vm->setScope(c.scope);
        vm->setQuery(c.query);
        awaitTask(vm->pullRemote());
        const auto requests = server.requests("GET", QStringLiteral("contactapi"));
        ASSERT_EQ(requests.size(), 1);
        const FakeBackend::Request& r = requests.first();
        EXPECT_EQ(r.queryValue("with_due"), QStringLiteral("1"));
        EXPECT_EQ(r.queryValue("type"), c.type);
        EXPECT_EQ(r.queryValue("name"), c.name);
        EXPECT_EQ(r.queryValue("page"), QStringLiteral("1"));
        EXPECT_EQ(r.queryValue("per_page"), QStringLiteral("80"));
        EXPECT_EQ(r.bearerToken(), token);
    }
}

TEST_F(ContactsFixture, PullStopsOnTheReportedLastPageAnEmptyPageOrPageEighty)
{
    struct Case
    {
        const char* name;
        int contacts;
        int requests;
    };
    // 170 contacts: pages of 80, 80 and 10, the last one reported as 3.
    // 160: the second page is full and reported last, so the client asks
    // for a third, which comes back empty. 0: the first page is empty.
    const Case cases[] = {{"partial last page", 170, 3}, {"full last page", 160, 3}, {"empty", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shop->ownContacts = customers(c.contacts);
        server.clearRequests();
        // An account of its own for each case: its database starts empty.
        AppDatabase::shared().activateScope(server.baseUrl(), freshUser(), 1);
        makeController();
        awaitTask(vm->appear());
        EXPECT_EQ(server.requestCount("GET", QStringLiteral("contactapi")), c.requests);
        EXPECT_FALSE(vm->pulling());
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_party")), c.contacts);
        EXPECT_EQ(vm->rows().size(), std::min(c.contacts, 80));
    }

    // A server that always reports more: the pull ends after page 80.
    server.on("GET", QStringLiteral("contactapi"), [](const FakeBackend::Request& request) {
        const int page = request.queryValue("page").value_or("1").toInt();
        QJsonArray data;
        for (const QJsonObject& c : customers(80, 100000 + page * 100))
            data.append(c);
        return FakeBackend::Reply::json(QJsonObject{{"data", data}, {"meta", QJsonObject{{"last_page", 500}}}});
    });
    server.clearRequests();
    awaitTask(vm->pullRemote(), 120000);
    EXPECT_EQ(server.requestCount("GET", QStringLiteral("contactapi")), 80);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_party WHERE id>=100000")), 6400);
}

TEST_F(ContactsFixture, PullShowsLoadingUntilTheFirstPageIsStoredThenWritesTheSideFile)
{
    shop->ownContacts = customers(100);
    QList<bool> pulling;
    QList<int> rowsWhenPullingEnds;
    QObject::connect(vm.get(), &ContactsController::pullingChanged, [&] {
        pulling << vm->pulling();
        if (!vm->pulling())
            rowsWhenPullingEnds << int(vm->rows().size());
    });
    QFile::remove(sideFilePath());
    awaitTask(vm->appear());
    EXPECT_EQ(pulling, (QList<bool>{true, false}));
    // The loading view gives way as soon as page one is in the list.
    EXPECT_EQ(rowsWhenPullingEnds, QList<int>{80});
    EXPECT_EQ(vm->countLine(), QStringLiteral("100 clientes"));

    QFile side(sideFilePath());
    ASSERT_TRUE(side.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(side.readAll()).array().size(), 100);

    // With rows on screen, a pull leaves `pulling` alone.
    pulling.clear();
    awaitTask(vm->pullRemote());
    EXPECT_TRUE(pulling.isEmpty());
}

// A page is stored beside the window, whose commit waits for the disk:
// while another thread holds the store's write lock, the window goes on
// turning; the page lands, and the list shows it, once the lock is let go.
TEST_F(ContactsFixture, PullStoresItsPagesBesideTheWindow)
{
    shop->ownContacts = customers(100);
    std::atomic<bool> letGo{false};
    QSemaphore held;
    std::thread writer([&] {
        QMutexLocker lock(&SQLiteStore::writeLock());
        held.release();
        // Let go by the test, or after a while if the window is stuck
        // waiting for it (and the test cannot say so).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (!letGo && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    held.acquire();
    QCoro::Task<> pull = vm->pullRemote();
    const bool asked = orbel::test::waitFor(
        [&] { return server.requestCount("GET", QStringLiteral("contactapi")) >= 1; }, 4000);
    bool turned = false;
    QTimer::singleShot(200, [&turned] { turned = true; });
    const bool stillTurning = orbel::test::waitFor([&turned] { return turned; }, 3000);
    const bool stillHeld = !letGo;
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_party")), 0);
    letGo = true;
    writer.join();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(stillTurning);
    EXPECT_TRUE(stillHeld);

    awaitTask(std::move(pull));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_party")), 100);
    EXPECT_EQ(vm->rows().size(), 80);
    EXPECT_FALSE(vm->pulling());
}

TEST_F(ContactsFixture, PullMapsLooseItems)
{
    QJsonObject noMobile{{"id", "301"}, {"first_name", "Ana"}, {"last_name", "Paz"}, {"contact_no", "6555-0001"},
                         {"sell_due", "12.5"}};
    QJsonObject walkIn{{"id", 302}, {"name", "Cliente genérico"}, {"type", "customer"}, {"is_default", true},
                       {"mobile", "6555-0002"}, {"contact_no", "ignored"}};
    QJsonObject company{{"id", 303}, {"supplier_business_name", " Istmo S.A. "}, {"name", "Raúl"},
                        {"type", "supplier"}, {"purchase_due", 40}};
    QJsonObject noId{{"name", "Sin id"}, {"type", "customer"}};
    server.on("GET", QStringLiteral("contactapi"), FakeBackend::Reply::json(QJsonObject{
                                                       {"data", QJsonArray{noMobile, walkIn, company, noId}}}));
    vm->setScope(ContactScope::all);
    awaitTask(vm->pullRemote());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_party")), 3);
    const auto ana = AppDatabase::shared().contact(301);
    ASSERT_TRUE(ana);
    // Asked for with the dues, a due the item leaves out is missing, not 0.
    const double none = qQNaN();
    EXPECT_EQ(*ana, (LocalContact{301, "Ana Paz", "customer", "6555-0001", 12.5, none, false}));
    EXPECT_EQ(*AppDatabase::shared().contact(302),
              (LocalContact{302, "Cliente genérico", "customer", "6555-0002", none, none, true}));
    EXPECT_EQ(*AppDatabase::shared().contact(303), (LocalContact{303, "Istmo S.A.", "supplier", "", none, 40, false}));
    // The default customer leads the A–Z list.
    EXPECT_EQ(rowIds(), (QList<qint64>{302, 301, 303}));
}

TEST_F(ContactsFixture, PullDoesNothingOfflineOrSignedOutAndSaysNothingWhenItFails)
{
    setOnline(false);
    awaitTask(vm->appear());
    signOut();
    setOnline(true);
    awaitTask(vm->appear());
    EXPECT_EQ(server.requestCount("GET", QStringLiteral("contactapi")), 0);

    makeController();
    server.on("GET", QStringLiteral("contactapi"), FakeBackend::Reply::json(QJsonObject{{"message", "Error"}}, 500));
    QSignalSpy banner(vm.get(), &ContactsController::bannerChanged);
    awaitTask(vm->appear());
    EXPECT_FALSE(vm->pulling());
    EXPECT_TRUE(vm->rows().isEmpty());
    EXPECT_EQ(banner.count(), 0);
    EXPECT_EQ(vm->banner(), std::nullopt);
}

TEST_F(ContactsFixture, OpeningWithStoredContactsStartsNoPull)
{
    store(1, QStringLiteral("Ana"));
    awaitTask(vm->appear());
    EXPECT_EQ(server.requestCount("GET", QStringLiteral("contactapi")), 0);
    EXPECT_EQ(rowIds(), QList<qint64>{1});
}

TEST_F(ContactsFixture, PagesOfEightyAndEveryFilterChangeStartsAgain)
{
    QList<AppDatabase::DatedContact> rows;
    for (int n = 0; n < 80; ++n)
        rows.append({LocalContact{n + 1, QStringLiteral("Cliente %1").arg(n, 2, 10, QLatin1Char('0')), "customer", {}, 0, 0, false},
                     std::nullopt});
    AppDatabase::shared().upsertContacts(rows);
    vm->reload();
    EXPECT_EQ(vm->rows().size(), 80);
    EXPECT_TRUE(vm->hasMore());
    EXPECT_EQ(vm->countLine(), QStringLiteral("80 clientes"));
    vm->loadMore();
    EXPECT_EQ(vm->pageLimit(), 160);
    EXPECT_EQ(vm->rows().size(), 80);
    EXPECT_FALSE(vm->hasMore());
    EXPECT_EQ(vm->countLine(), QStringLiteral("80 clientes"));

    const std::function<void()> changes[] = {
        [&] { vm->setQuery(QStringLiteral("Cliente")); },
        [&] { vm->setScope(ContactScope::all); },
        [&] { vm->setSortMode(Sort::invoices); },
        [&] { vm->setLetterFilter(QStringLiteral("C")); },
    };
    for (const auto& change : changes) {
        vm->loadMore();
        ASSERT_GT(vm->pageLimit(), 80);
        change();
        EXPECT_EQ(vm->pageLimit(), 80);
    }
    // The same value again is no change.
    vm->loadMore();
    vm->setLetterFilter(QStringLiteral("C"));
    EXPECT_EQ(vm->pageLimit(), 160);
}

TEST_F(ContactsFixture, ScopeLetterSearchAndSortsFilterTheList)
{
    store(1, QStringLiteral("Beatriz"), "customer", 0, 0, "6000-1111");
    store(2, QStringLiteral("Ana"), "customer", 10, -3);
    store(3, QStringLiteral("Istmo"), "supplier", 0, 200);
    store(4, QStringLiteral("La Unión"), "both", 25, 60);
    store(5, QStringLiteral("zeta"), "customer", 0.009, 0.009);
    LocalContact walkIn{6, QStringLiteral("Zulema mostrador"), "customer", {}, 0, 0, true};
    AppDatabase::shared().upsertContact(walkIn, std::nullopt);
    store(7, QStringLiteral("Otro tipo"), "lead");

    vm->reload();
    EXPECT_EQ(rowIds(), (QList<qint64>{6, 2, 1, 4, 5}));
    vm->setScope(ContactScope::suppliers);
    EXPECT_EQ(rowIds(), (QList<qint64>{3, 4}));
    vm->setScope(ContactScope::all);
    EXPECT_EQ(vm->countLine(), QStringLiteral("6 todos"));
    vm->setLetterFilter(QStringLiteral("z"));
    EXPECT_EQ(rowIds(), (QList<qint64>{6, 5}));
    vm->setLetterFilter(QString());
    vm->setQuery(QStringLiteral(" 1111 "));
    EXPECT_EQ(rowIds(), QList<qint64>{1});
    vm->setQuery(QString());
    // Debtors only, the largest total first; 0.009 is not owed.
    vm->setSortMode(Sort::debt);
    EXPECT_EQ(rowIds(), (QList<qint64>{3, 4, 2}));
}

TEST_F(ContactsFixture, InvoiceOrderCountsLocalSalesAndTheCountsOutliveIt)
{
    store(1, QStringLiteral("Ana"));
    store(2, QStringLiteral("Beto"));
    storeSale(11, 2, QStringLiteral("Beto"), 10, 10, QStringLiteral("2025-01-01"));
    storeSale(12, 2, QStringLiteral("Beto"), 10, 10, QStringLiteral("2025-01-02"));
    storeSale(13, 1, QStringLiteral("Ana"), 10, 10, QStringLiteral("2025-01-03"));
    vm->reload();
    EXPECT_TRUE(vm->invoiceCounts().isEmpty());
    vm->setSortMode(Sort::invoices);
    EXPECT_EQ(rowIds(), (QList<qint64>{2, 1}));
    EXPECT_EQ(vm->invoiceCounts().value(2), 2);
    vm->setSortMode(Sort::name);
    EXPECT_EQ(rowIds(), (QList<qint64>{1, 2}));
    EXPECT_EQ(vm->invoiceCounts().value(2), 2);
}

TEST_F(ContactsFixture, SelectionFollowsTheListAndSurvivesAFilterThatHidesIt)
{
    store(1, QStringLiteral("Ana"), "customer", 5);
    store(2, QStringLiteral("Beto"));
    vm->reload();
    QSignalSpy loads(vm.get(), &ContactsController::selectedChanged);
    vm->select(vm->rows().first());
    settle();
    const int requests = server.requestCount("GET", QStringLiteral("contactapi/1"));
    // Selecting the same contact again starts no second load.
    vm->select(vm->rows().first());
    settle();
    EXPECT_EQ(server.requestCount("GET", QStringLiteral("contactapi/1")), requests);

    // A new local due shows in the selection at the next reload.
    store(1, QStringLiteral("Ana María"), "customer", 9);
    vm->reload();
    ASSERT_TRUE(vm->selected());
    EXPECT_EQ(vm->selected()->name, QStringLiteral("Ana María"));
    EXPECT_EQ(vm->selected()->sellDue, 9);
    vm->setQuery(QStringLiteral("Beto"));
    EXPECT_EQ(rowIds(), QList<qint64>{2});
    ASSERT_TRUE(vm->selected());
    EXPECT_EQ(vm->selected()->id, 1);
}

} // namespace contactstest

namespace contactstest {

namespace {

// Holds the store's write lock on a thread of its own until `letGo`, as a
// long commit of another writer does.
class WriteLockHeld
{
public:
    WriteLockHeld()
        : m_thread([this] {
            QMutexLocker lock(&SQLiteStore::writeLock());
            m_held.release();
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
            while (!m_letGo && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        })
    {
        m_held.acquire();
    }
    ~WriteLockHeld()
    {
        letGo();
        m_thread.join();
    }
    void letGo() { m_letGo = true; }

private:
    std::atomic<bool> m_letGo{false};
    QSemaphore m_held;
    std::thread m_thread;
};

} // namespace

// A page of a pull checked its account, then waited for the store while an
// account switch went ahead: it landed in the account the switch opened.
// The check and the write now hold the lock the switch takes.
TEST_F(ContactsFixture, APullDuringAnAccountSwitchWritesNothingIntoTheNextAccount)
{
    shop->ownContacts = customers(100);
    std::optional<QCoro::Task<>> pull;
    {
        WriteLockHeld held;
        pull.emplace(vm->pullRemote());
        ASSERT_TRUE(orbel::test::waitFor(
            [&] { return server.requestCount("GET", QStringLiteral("contactapi")) >= 1; }, 4000));
        // The page is read and waits for the store.
        QTest::qWait(200);
        // The switch goes ahead while the page waits (or waits for the lock
        // itself, which is let go meanwhile).
        std::thread letGoSoon([&held] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            held.letGo();
        });
        AppDatabase::shared().activateScope(server.baseUrl(), freshUser(), 1);
        letGoSoon.join();
    }
    const QString nextSideFile = sideFilePath();
    awaitTask(std::move(*pull));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_party")), 0);
    EXPECT_FALSE(QFile::exists(nextSideFile));
}

// The program sealed its store on the way out while a pull still had a page
// to store: the page's side file was then written in clear after the seal.
TEST_F(ContactsFixture, AStoreSealedDuringAPullKeepsNoPlainSideFile)
{
    shop->ownContacts = customers(100);
    const QString sideFile = sideFilePath();
    QFile::remove(sideFile);
    std::optional<QCoro::Task<>> pull;
    {
        WriteLockHeld held;
        pull.emplace(vm->pullRemote());
        ASSERT_TRUE(orbel::test::waitFor(
            [&] { return server.requestCount("GET", QStringLiteral("contactapi")) >= 1; }, 4000));
        QTest::qWait(200);
        AppDatabase::shared().sealVault();
    }
    awaitTask(std::move(*pull));
    SyncEngine::shared().finishBackgroundWork();
    EXPECT_FALSE(QFile::exists(sideFile));
}

} // namespace contactstest
