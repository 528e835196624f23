// A download calls itself complete only over what the store holds: a write
// the store refuses fails the run and leaves no key that vouches for it, a
// session that ends stops the run, and a cursor never lands before its pages.
#include "SyncFixture.h"

#include "support/AwaitTask.h"
#include "support/QtWait.h"

#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "sync/SyncEngine.h"

#include <QJsonArray>
#include <QSemaphore>
#include <QTest>

#include <sqlite3.h>

#include <functional>
#include <memory>

using orbel::test::FakeBackend;
using namespace std::chrono_literals;

// How the store refuses writes while a fault is on.
enum class StoreFault {
    // Another connection holds the database's write lock (a second program,
    // a backup tool): every write of the till fails as busy.
    busy,
    // The disk is full: the file may not grow by a page.
    fullDisk,
};

namespace {

// A store fault, put on at the chosen moment and taken off by the test (or
// at its end).
class FaultOnStore
{
public:
    explicit FaultOnStore(StoreFault kind)
        : m_kind(kind)
    {
    }
    ~FaultOnStore() { off(); }
    FaultOnStore(const FaultOnStore&) = delete;
    FaultOnStore& operator=(const FaultOnStore&) = delete;

    void on()
    {
        if (m_on) {
            return;
        }
        m_on = true;
        const std::shared_ptr<SQLiteStore> store = AppDatabase::shared().store();
        if (m_kind == StoreFault::fullDisk) {
            // Not below the file's size: exactly as big as it is now.
            store->exec(QStringLiteral("PRAGMA max_page_count=1"));
            return;
        }
        ASSERT_EQ(sqlite3_open_v2(store->path().toUtf8().constData(), &m_holder, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        // Behind a commit of the till's own that is under way.
        sqlite3_busy_timeout(m_holder, 20000);
        ASSERT_EQ(sqlite3_exec(m_holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void off()
    {
        if (!m_on) {
            return;
        }
        m_on = false;
        if (m_holder) {
            sqlite3_exec(m_holder, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(m_holder);
            m_holder = nullptr;
        }
        if (m_kind == StoreFault::fullDisk) {
            if (const std::shared_ptr<SQLiteStore> store = AppDatabase::shared().store()) {
                store->exec(QStringLiteral("PRAGMA max_page_count=1073741823"));
            }
        }
    }

private:
    StoreFault m_kind;
    bool m_on = false;
    sqlite3* m_holder = nullptr;
};

} // namespace

struct FaultCase {
    const char* name;
    // The run that meets the fault; anything but "bootstrap" runs in an
    // account whose first download is complete.
    const char* reason;
    // The fault goes on while the server answers this request, so that what
    // it brings is refused.
    const char* path;
    int page;
    StoreFault fault;
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class StoreFaultTest : public SyncFixture, public ::testing::WithParamInterface<FaultCase>
{
protected:
    static QList<QJsonObject> manyProducts(int count, const QString& prefix)
    {
        QList<QJsonObject> out;
        for (int i = 1; i <= count; ++i) {
            // Long names, so that a page of them needs pages of the file.
            out << product(i, prefix + QStringLiteral(" %1 ").arg(i) + QString(200, u'x'), 1000 + i, 3);
        }
        return out;
    }
    static QList<QJsonObject> contacts(int count)
    {
        QList<QJsonObject> out;
        for (int i = 1; i <= count; ++i) {
            out << contact(i, QStringLiteral("Cliente %1 ").arg(i) + QString(200, u'y'));
        }
        return out;
    }
};

// A write the store refuses (busy beyond its wait, disk full) at any step of
// the first download or a later full or incremental run: the run fails and
// says so in Spanish, no complete mark or cursor is stored over the missing
// rows, and the next run, once the store takes writes again, fills the gap.
TEST_P(StoreFaultTest, ARefusedWriteFailsTheRunAndTheNextRunFillsTheGap)
{
    const FaultCase c = GetParam();
    const bool first = QLatin1String(c.reason) == QLatin1String("bootstrap");
    serveAccount();
    QList<QJsonObject> productList = manyProducts(250, QStringLiteral("Producto"));
    QList<QJsonObject> contactList = contacts(30);
    QList<QJsonObject> saleList{sale(501, "F-501")};
    FaultOnStore fault(c.fault);
    bool armed = false;
    // The fault goes on as the server answers the chosen request.
    const auto trip = [&](const FakeBackend::Request& r) {
        const int page = r.queryValue(QStringLiteral("page")).value_or(QStringLiteral("1")).toInt();
        if (armed && r.apiPath == QLatin1String(c.path) && page == c.page) {
            armed = false;
            fault.on();
        }
    };
    const auto paged = [&](const char* path, const QList<QJsonObject>* records) {
        m_server.on("GET", QLatin1String(path), [&trip, records](const FakeBackend::Request& r) {
            trip(r);
            return FakeBackend::pagedReply(*records, r, 100);
        });
    };
    paged("product", &productList);
    paged("contactapi", &contactList);
    paged("sell", &saleList);
    m_server.on("GET", "business-location", [&trip](const FakeBackend::Request& r) {
        trip(r);
        return FakeBackend::Reply::json(
            QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 1}, {"name", "Central"}, {"invoice_layout_id", 2}}}}});
    });
    m_server.on("GET", "user", [&trip](const FakeBackend::Request& r) {
        trip(r);
        return FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 9}, {"first_name", "Eva"}}}}});
    });
    if (!first) {
        sync(QStringLiteral("bootstrap"));
        settle();
        ASSERT_EQ(m_engine->phase(), SyncEngine::Phase::ready);
        // What the server changed since: new names, a new contact, a new sale.
        productList = manyProducts(250, QStringLiteral("Renombrado"));
        contactList = contacts(31);
        saleList << sale(502, "F-502");
        m_clock->advance(3600s);
    }
    const QString productsCursor = db().meta("products_updated_after").value_or(QString());
    const QString contactsCursor = db().meta("contacts_updated_after").value_or(QString());

    armed = true;
    sync(QString::fromLatin1(c.reason));
    orbel::test::awaitTask(m_engine->drainIngest());
    ASSERT_FALSE(armed) << "the fault never went on";

    EXPECT_EQ(m_engine->phase(), SyncEngine::Phase::failed);
    EXPECT_TRUE(m_engine->phaseText().startsWith(QStringLiteral("No se pudo guardar en este equipo")))
        << m_engine->phaseText().toStdString();
    fault.off();
    const qint64 products = integer("SELECT COUNT(*) FROM ob_sku");
    const qint64 renamed = integer("SELECT COUNT(*) FROM ob_sku WHERE name LIKE 'Renombrado%'");
    const qint64 people = integer("SELECT COUNT(*) FROM ob_party");
    if (first) {
        EXPECT_NE(db().meta("bootstrap_complete"), QStringLiteral("1"));
        EXPECT_FALSE(m_engine->bootstrapReady());
        if (products < 250) {
            EXPECT_NE(db().meta("products_full_ok"), QStringLiteral("1")) << products << " products stored";
        }
        if (people < 30) {
            EXPECT_NE(db().meta("contacts_full_ok"), QStringLiteral("1")) << people << " contacts stored";
        }
    } else {
        if (renamed < 250) {
            EXPECT_EQ(db().meta("products_updated_after").value_or(QString()), productsCursor)
                << renamed << " products renamed";
        }
        if (people < 31) {
            EXPECT_EQ(db().meta("contacts_updated_after").value_or(QString()), contactsCursor)
                << people << " contacts stored";
        }
    }

    m_server.clearRequests();
    sync(QString::fromLatin1(c.reason));
    settle();
    EXPECT_EQ(m_engine->phase(), SyncEngine::Phase::ready) << m_engine->phaseText().toStdString();
    EXPECT_EQ(db().meta("bootstrap_complete"), QStringLiteral("1"));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), 250);
    if (!first && QLatin1String(c.reason) != QLatin1String("launch")) {
        EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku WHERE name LIKE 'Renombrado%'"), 250);
    }
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_party"), first ? 30 : 31);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_desk"), 1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_levy"), 1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_ticket WHERE server_id IS NOT NULL"), first ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StoreFaultTest,
    ::testing::Values(FaultCase{"FirstLocations", "bootstrap", "business-location", 1, StoreFault::busy},
                      FaultCase{"FirstProductPage2", "bootstrap", "product", 2, StoreFault::busy},
                      FaultCase{"FirstProductsDiskFull", "bootstrap", "product", 1, StoreFault::fullDisk},
                      FaultCase{"FirstContacts", "bootstrap", "contactapi", 1, StoreFault::busy},
                      FaultCase{"FirstExpenseLists", "bootstrap", "user", 1, StoreFault::busy},
                      FaultCase{"FirstSales", "bootstrap", "sell", 1, StoreFault::busy},
                      FaultCase{"FullProductPage3", "manual", "product", 3, StoreFault::busy},
                      FaultCase{"FullContactsDiskFull", "manual", "contactapi", 1, StoreFault::fullDisk},
                      FaultCase{"IncrementalContacts", "launch", "contactapi", 1, StoreFault::busy},
                      FaultCase{"IncrementalSales", "launch", "sell", 1, StoreFault::busy}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// A run killed after it wrote a cursor and before its pages landed left the
// cursor past pages the store never got: the next incremental pull never
// asked for them again. The cursor now lands behind its pages, so at any
// moment the store holds no cursor over pages it lacks; a kill (here the
// queued pages dropped for another account before they land) leaves the
// old cursor, and the next run asks again from it.
TEST_F(BootstrappedSyncFixture, AKillBetweenACursorAndItsPagesLeavesTheOldCursor)
{
    const QString cursor = db().meta("contacts_updated_after").value_or(QString());
    ASSERT_FALSE(cursor.isEmpty());
    QList<QJsonObject> people;
    for (int i = 1; i <= 13; ++i) {
        people << contact(i, QStringLiteral("Cliente %1").arg(i));
    }
    m_server.onPaged("contactapi", people, 100);
    m_clock->advance(3600s);

    QSemaphore gate;
    const std::shared_ptr<void> opener(nullptr, [&gate](void*) {
        if (gate.available() == 0) {
            gate.release();
        }
    });
    m_engine->ingestQueue().start([&gate] { gate.acquire(); });
    QCoro::Task<> running = m_engine->syncNow(QStringLiteral("launch"));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(m_server.requestCount("GET", "contactapi") >= 1, 20000);
    // Whatever the run does next on the window's thread, it has done it.
    QTest::qWait(300);
    // The kill comes here: the page is on the queue, not in the store.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_party WHERE id=13"), 0);
    EXPECT_EQ(db().meta("contacts_updated_after").value_or(QString()), cursor);

    // The process dies: nothing queued lands in this account.
    ASSERT_TRUE(db().activateScope(m_server.baseUrl(), QStringLiteral("otra"), 1));
    gate.release();
    orbel::test::awaitTask(std::move(running));
    orbel::test::awaitTask(m_engine->drainIngest());
    ASSERT_TRUE(db().activateScope(m_server.baseUrl(), QStringLiteral("cajero"), 1));
    m_engine->accountDidChange();
    ASSERT_EQ(integer("SELECT COUNT(*) FROM ob_party WHERE id=13"), 0);
    ASSERT_EQ(db().meta("contacts_updated_after").value_or(QString()), cursor);

    m_server.clearRequests();
    sync(QStringLiteral("launch"));
    settle();
    const QList<FakeBackend::Request> asked = m_server.requests("GET", "contactapi");
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.first().queryValue(QStringLiteral("updated_after")), cursor);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_party WHERE id=13"), 1);
    EXPECT_NE(db().meta("contacts_updated_after").value_or(QString()), cursor);
}

// A refused token on a step the first download tolerates failing (the job
// sheet lists, the fiscal settings, the business details) signed the till
// out, and every later step was skipped for want of rights: the account was
// marked downloaded over nothing. The run now stops there, not complete,
// and the next sign-in downloads the account whole. A sign-out from the
// account menu during the download does the same.
TEST_F(SyncFixture, ASessionEndedDuringTheFirstDownloadLeavesItIncomplete)
{
    struct Case {
        const char* step;
        // The server refuses the token there; else the user signs out
        // while the server answers it.
        bool refused;
    };
    for (const Case c : {Case{"repair/job-sheets/metadata", true}, Case{"fiscal/config", true},
                         Case{"business-details", true}, Case{"product", false}}) {
        const char* step = c.step;
        SCOPED_TRACE(step);
        run(QStringLiteral("DELETE FROM ob_kv"));
        run(QStringLiteral("DELETE FROM ob_sku"));
        run(QStringLiteral("DELETE FROM ob_party"));
        const auto serve = [this] {
            serveAccount();
            m_server.on("GET", "repair/job-sheets/metadata",
                        FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"statuses", QJsonArray{}}}}}));
        };
        serve();
        // The session the program keeps: a 401 signs it out, and with it go
        // the token and the rights.
        auto signedIn = std::make_shared<bool>(true);
        m_engine->setTokenProvider([signedIn] { return *signedIn ? QStringLiteral("tok-1") : QString(); });
        m_engine->setPermissionCheck([signedIn](const QStringList&) { return *signedIn; });
        const bool refused = c.refused;
        m_server.on("GET", QLatin1String(step), [signedIn, refused](const FakeBackend::Request& r) {
            *signedIn = false;
            if (refused) {
                return FakeBackend::Reply::json(QJsonObject{{"message", "Unauthenticated."}}, 401);
            }
            return FakeBackend::pagedReply({product(1, "Producto 1", 101, 5)}, r, 100);
        });
        m_engine->accountDidChange();
        sync(QStringLiteral("bootstrap"));
        orbel::test::awaitTask(m_engine->drainIngest());
        EXPECT_NE(db().meta("bootstrap_complete"), QStringLiteral("1"));
        EXPECT_FALSE(m_engine->bootstrapReady());
        EXPECT_NE(m_engine->phase(), SyncEngine::Phase::ready);

        // Signed in again: the first download runs whole.
        *signedIn = true;
        serve();
        sync(QStringLiteral("bootstrap"));
        settle();
        EXPECT_EQ(m_engine->phase(), SyncEngine::Phase::ready);
        EXPECT_EQ(db().meta("bootstrap_complete"), QStringLiteral("1"));
        EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), 3);
        EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_party"), 12);
    }
}
