// The outbox against a server that misbehaves, with the program killed while
// it works. A child program (this one, started again with the variables
// below) makes 50 sales, 10 job sheets, 10 expenses and 10 payments and sends
// them as the program does; this test serves them over a real socket,
// storing what it is sent but dropping a tenth of its replies after storing,
// answering a twentieth late and refusing a twentieth in a 200 reply, and
// kills the child with SIGKILL at five random moments (the seed is printed)
// before it lets a last start finish. At the end every write the server took
// is on it once, every refused one shows refused in the sync pane, none is
// lost, and the store's file is sound.
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/QtWait.h"

#include "backend/POSConnection.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/LocalContact.h"
#include "store/SQLiteStore.h"
#include "sync/OutboxPusher.h"
#include "sync/SyncClock.h"
#include "sync/SyncEngine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>

using orbel::test::FakeBackend;

namespace {

constexpr int kSales = 50;
constexpr int kSheets = 10;
constexpr int kExpenses = 10;
constexpr int kPayments = 10;
constexpr qint64 kFirstServerSale = 9000;
const char* const kRefusal = "Rechazado por el servidor de prueba";

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// One write of the child's plan: its kind, its number within the kind, the
// uuid of its outbox row and the key the server keeps it by.
struct ChaosWrite {
    QString kind;
    int n = 0;
    QString uuid;
    QString key;
};

QList<ChaosWrite> chaosPlan()
{
    QList<ChaosWrite> plan;
    int sale = 0;
    int sheet = 0;
    int expense = 0;
    int payment = 0;
    // Mixed as a shop's day mixes them: a sale, and every fifth write something else.
    while (sale < kSales || sheet < kSheets || expense < kExpenses || payment < kPayments) {
        const int step = int(plan.size());
        if (step % 8 == 3 && sheet < kSheets) {
            ++sheet;
            plan.append({QStringLiteral("repair_create"), sheet, QStringLiteral("CHAOS-R-%1").arg(sheet), QStringLiteral("SN-%1").arg(sheet)});
        } else if (step % 8 == 5 && expense < kExpenses) {
            ++expense;
            plan.append({QStringLiteral("expense_create"), expense, QStringLiteral("CHAOS-E-%1").arg(expense), QStringLiteral("EXP-%1").arg(expense)});
        } else if (step % 8 == 7 && payment < kPayments) {
            ++payment;
            plan.append({QStringLiteral("sell_update"), payment, QStringLiteral("CHAOS-P-%1").arg(payment),
                         QString::number(kFirstServerSale + payment)});
        } else if (sale < kSales) {
            ++sale;
            plan.append({QStringLiteral("sell"), sale, QStringLiteral("CHAOS-S-%1").arg(sale), QStringLiteral("CH-%1").arg(sale, 3, 10, QLatin1Char('0'))});
        } else if (sheet < kSheets) {
            ++sheet;
            plan.append({QStringLiteral("repair_create"), sheet, QStringLiteral("CHAOS-R-%1").arg(sheet), QStringLiteral("SN-%1").arg(sheet)});
        } else if (expense < kExpenses) {
            ++expense;
            plan.append({QStringLiteral("expense_create"), expense, QStringLiteral("CHAOS-E-%1").arg(expense), QStringLiteral("EXP-%1").arg(expense)});
        } else {
            ++payment;
            plan.append({QStringLiteral("sell_update"), payment, QStringLiteral("CHAOS-P-%1").arg(payment),
                         QString::number(kFirstServerSale + payment)});
        }
    }
    return plan;
}

// Stores the write as the screen that makes it does, with its outbox row.
bool makeWrite(AppDatabase& db, const ChaosWrite& w)
{
    const QString date = QDateTime(QDate(2025, 3, 10), QTime(9, 0)).addSecs(w.n * 61).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (w.kind == QLatin1String("sell")) {
        const double total = 10 + w.n;
        const QJsonObject sale{{"invoice_no", w.key}, {"transaction_date", date}, {"location_id", 1}, {"contact_id", 1},
                               {"final_total", total}, {"status", "final"}, {"products", QJsonArray{}},
                               {"payments", QJsonArray{QJsonObject{{"method", "cash"}, {"amount", total}}}}};
        LocalContact customer;
        customer.id = 1;
        customer.name = QStringLiteral("Cliente");
        return db.insertSale(w.uuid, w.key, 1, customer, total, compact(QJsonObject{{"sells", QJsonArray{sale}}}), {});
    }
    if (w.kind == QLatin1String("repair_create")) {
        const qint64 temp = -1'700'000'000'000 - w.n;
        const QJsonObject job{{"contact_id", 1}, {"location_id", 1}, {"serial_no", w.key}, {"device_model", "Equipo"}};
        QJsonObject local = job;
        local.insert(QStringLiteral("id"), temp);
        return db.cacheRepairJobWithOutbox(temp, local, w.uuid, w.kind, compact(QJsonObject{{"temp_id", temp}, {"job", job}}));
    }
    if (w.kind == QLatin1String("expense_create")) {
        const QJsonObject expense{{"ref_no", w.key}, {"final_total", 25}, {"location_id", 1}, {"transaction_date", date}};
        QJsonObject local = expense;
        local.insert(QStringLiteral("id"), qint64(-1'700'000'000'000 - w.n));
        return db.saveExpenseWithOutbox(w.uuid, std::nullopt, local, w.kind, compact(QJsonObject{{"expense", expense}}));
    }
    const qint64 id = w.key.toLongLong();
    const QJsonObject sell{{"payments", QJsonArray{QJsonObject{{"method", "cash"}, {"amount", 20}, {"note", w.uuid}}}}};
    const AppDatabase::ServerSaleCopy copy{id, QStringLiteral("SRV-%1").arg(id), QStringLiteral("Cliente"), 20, date,
                                           QJsonObject{{"id", id}, {"final_total", 20}}};
    return db.cacheRemoteSaleWithOutbox(copy, w.uuid, w.kind, compact(QJsonObject{{"id", id}, {"sell", sell}}));
}

bool hasRow(AppDatabase& db, const QString& uuid)
{
    bool found = false;
    db.store()->query(QStringLiteral("SELECT 1 FROM ob_spool WHERE uuid=?"), {uuid}, [&](const SQLiteRow&) { found = true; });
    return found;
}

// The server: what it keeps of each kind, by key, and how often each key
// was stored (a second store is a duplicate).
class ChaosServer
{
public:
    explicit ChaosServer(unsigned seed)
        : m_random(seed)
    {
        const auto faulty = [this](const QString& kind, const FakeBackend::Request& request, const QString& key,
                                   const QJsonObject& record) {
            // Whether the server refuses a write is its own decision, taken
            // once: the same write sent again meets the same answer.
            const QString id = kind + u':' + key;
            if (!m_judged.contains(id)) {
                m_judged.insert(id);
                if (std::uniform_int_distribution<int>(0, 99)(m_random) < 5)
                    m_refused.insert(id);
            }
            if (m_refused.contains(id))
                return FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", QString::fromUtf8(kRefusal)}});
            const int roll = 5 + std::uniform_int_distribution<int>(0, 94)(m_random);
            const qint64 serverId = store(kind, key, record);
            QJsonObject reply{{"success", true}, {"id", serverId}, {"data", QJsonObject{{"id", serverId}}}};
            // The server numbers its sales itself and keeps the till's number nowhere.
            if (kind == QLatin1String("sell"))
                reply.insert(QStringLiteral("invoice_no"), QStringLiteral("S%1").arg(serverId));
            Q_UNUSED(request);
            if (roll < 15)
                return FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection);
            if (roll < 20)
                return FakeBackend::Reply::json(reply).delayed(1200);
            return FakeBackend::Reply::json(reply);
        };
        server.on("POST", QStringLiteral("sell"), [faulty](const FakeBackend::Request& r) {
            const QJsonObject sale = r.json().value("sells").toArray().first().toObject();
            return faulty(QStringLiteral("sell"), r, sale.value("invoice_no").toString(), sale);
        });
        server.on("POST", QStringLiteral("repair/job-sheets"), [faulty](const FakeBackend::Request& r) {
            return faulty(QStringLiteral("repair_create"), r, r.json().value("serial_no").toString(), r.json());
        });
        server.on("POST", QStringLiteral("expense"), [faulty](const FakeBackend::Request& r) {
            return faulty(QStringLiteral("expense_create"), r, r.json().value("ref_no").toString(), r.json());
        });
        server.on("PUT", QStringLiteral("sell/:id"), [faulty](const FakeBackend::Request& r) {
            return faulty(QStringLiteral("sell_update"), r, r.params.value(QStringLiteral("id")), r.json());
        });
        // The look-up of a sale that may have arrived: the day's sales of a
        // location, as the server lists them.
        server.on("GET", QStringLiteral("sell"), [this](const FakeBackend::Request& r) {
            const QString day = r.queryValue(QStringLiteral("start_date")).value_or(QString());
            const QString location = r.queryValue(QStringLiteral("location_id")).value_or(QString());
            QList<QJsonObject> listed;
            const QHash<QString, QJsonObject> sales = m_records.value(QStringLiteral("sell"));
            for (auto it = sales.cbegin(); it != sales.cend(); ++it) {
                QJsonObject sale = it.value();
                if (!sale.value("transaction_date").toString().startsWith(day)
                    || QString::number(sale.value("location_id").toInteger()) != location)
                    continue;
                const qint64 id = m_ids.value(QStringLiteral("sell:") + it.key());
                sale.insert(QStringLiteral("id"), id);
                sale.insert(QStringLiteral("invoice_no"), QStringLiteral("S%1").arg(id));
                listed.append(sale);
            }
            std::sort(listed.begin(), listed.end(), [](const QJsonObject& a, const QJsonObject& b) {
                return a.value("id").toInteger() > b.value("id").toInteger();
            });
            return FakeBackend::pagedReply(listed, r, 100);
        });
    }

    qint64 store(const QString& kind, const QString& key, const QJsonObject& record)
    {
        const QString id = kind + u':' + key;
        ++m_stored[id];
        if (kind == QLatin1String("sell_update")) {
            // A payment edit sets the sale's payments: sent again, it sets the same.
            m_records[kind][key] = record;
            m_ids.insert(id, key.toLongLong());
            m_stored[id] = 1;
            return key.toLongLong();
        }
        m_records[kind][key] = record;
        const qint64 serverId = 100 + m_ids.size();
        m_ids.insert(id, serverId);
        return serverId;
    }

    int timesStored(const QString& kind, const QString& key) const { return m_stored.value(kind + u':' + key); }
    bool refusedOnce(const QString& kind, const QString& key) const { return m_refused.contains(kind + u':' + key); }

    FakeBackend server;

private:
    std::mt19937 m_random;
    QHash<QString, QHash<QString, QJsonObject>> m_records;
    QHash<QString, qint64> m_ids;
    QHash<QString, int> m_stored;
    QSet<QString> m_refused;
    QSet<QString> m_judged;
};

} // namespace

// The child: runs only when the parent test starts it.
TEST(SyncChaosChild, MakesAndSendsItsWrites)
{
    const QByteArray port = qgetenv("ORBEL_CHAOS_PORT");
    if (port.isEmpty())
        GTEST_SKIP() << "started by SyncChaos.EveryWriteReachesTheServerOnceThroughKillsAndFaults";
    const QUrl base(QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(port));
    POSConnection::save(base, QStringLiteral("cajero"));
    AppDatabase& db = AppDatabase::shared();
    db.activateScope(base, QStringLiteral("cajero"), 1);
    ASSERT_TRUE(db.store());
    SyncEngine engine(db);
    // The waits before a sale sent without an answer is looked for pass
    // when the rounds below say so.
    const auto clock = std::make_shared<ManualSyncClock>();
    // A start goes on from the time the last one reached.
    QDateTime start = QDateTime::currentDateTime();
    db.store()->query(QStringLiteral("SELECT MAX(sent_at) FROM ob_spool"), {}, [&](const SQLiteRow& r) {
        const QDateTime last = QDateTime::fromString(r.text(0), Qt::ISODate);
        if (last.isValid() && last > start)
            start = last;
    });
    clock->setNow(start);
    engine.setClock(clock);
    engine.setTokenProvider([] { return QStringLiteral("tok-chaos"); });
    engine.setPermissionCheck([](const QStringList&) { return true; });
    engine.setBootstrapRetry(false);
    engine.setOutboxRetry(false);
    OutboxPusher pusher(engine);
    const QString token = QStringLiteral("tok-chaos");

    // Each write is made once, whatever start it is: its row tells.
    for (const ChaosWrite& w : chaosPlan()) {
        if (hasRow(db, w.uuid))
            continue;
        ASSERT_TRUE(makeWrite(db, w)) << w.uuid.toStdString();
        orbel::test::awaitTask(pusher.push(token));
    }
    // Then sent until nothing the push can send is left.
    for (int round = 0; round < 40; ++round) {
        qint64 left = 0;
        db.store()->query(QStringLiteral("SELECT COUNT(*) FROM ob_spool WHERE status IN ('queued','failed','sending') "
                                         "OR (status='unsure' AND kind='sell' AND lookups<2)"),
                          {}, [&](const SQLiteRow& r) { left = r.int64(0); });
        if (left == 0)
            break;
        clock->advance(std::chrono::minutes(11));
        orbel::test::awaitTask(pusher.push(token));
    }

    // What the parent checks: each row's state as the sync pane lists it,
    // and the store's own check.
    QJsonObject report;
    QJsonObject rows;
    for (const AppDatabase::PendingSyncItem& item : db.pendingSyncItems())
        rows.insert(item.uuid, QJsonObject{{"status", item.status}, {"label", item.statusLabel}, {"reason", item.reason}});
    db.store()->query(QStringLiteral("SELECT uuid,status FROM ob_spool"), {}, [&](const SQLiteRow& r) {
        if (!rows.contains(r.text(0)))
            rows.insert(r.text(0), QJsonObject{{"status", r.text(1)}});
    });
    report.insert(QStringLiteral("rows"), rows);
    QString integrity;
    db.store()->query(QStringLiteral("PRAGMA integrity_check"), {}, [&](const SQLiteRow& r) { integrity = r.text(0); });
    report.insert(QStringLiteral("integrity"), integrity);
    QFile out(QFile::decodeName(qgetenv("ORBEL_CHAOS_REPORT")));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(report).toJson(QJsonDocument::Compact));
}

TEST(SyncChaos, EveryWriteReachesTheServerOnceThroughKillsAndFaults)
{
    if (!qgetenv("ORBEL_CHAOS_PORT").isEmpty())
        GTEST_SKIP();
    // ORBEL_CHAOS_SEED=<seed> runs a printed seed again.
    bool fixed = false;
    const unsigned given = qEnvironmentVariable("ORBEL_CHAOS_SEED").toUInt(&fixed);
    const unsigned seed = fixed ? given : QRandomGenerator::global()->generate();
    std::cout << "chaos seed " << seed << std::endl;
    ChaosServer chaos(seed);
    ASSERT_TRUE(chaos.server.isListening());
    std::mt19937 killer(seed ^ 0x5eedu);
    QTemporaryDir home;
    const QString report = home.filePath(QStringLiteral("report.json"));

    const auto start = [&](QProcess& child) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORBEL_CHAOS_PORT"), QString::number(chaos.server.port()));
        env.insert(QStringLiteral("ORBEL_TEST_HOME"), home.filePath(QStringLiteral("child")));
        env.insert(QStringLiteral("ORBEL_CHAOS_REPORT"), report);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SyncChaosChild.*")});
        return child.waitForStarted(10000);
    };
    // Five kills, each once the server has seen a chosen number of requests
    // (and a few milliseconds more), so that each one falls in the middle
    // of the work: between a write and its send, a send and its reply, a
    // reply and its acknowledgement.
    int requests = 0;
    QObject::connect(&chaos.server, &FakeBackend::requestReceived, [&requests] { ++requests; });
    QList<int> points;
    while (points.size() < 5) {
        const int point = std::uniform_int_distribution<int>(3, 90)(killer);
        if (!points.contains(point))
            points.append(point);
    }
    std::sort(points.begin(), points.end());
    for (const int point : std::as_const(points)) {
        QProcess child;
        ASSERT_TRUE(start(child));
        ASSERT_TRUE(QTest::qWaitFor([&] { return requests >= point || child.state() == QProcess::NotRunning; }, 30000))
            << "the program neither reached request " << point << " nor ended";
        const int late = std::uniform_int_distribution<int>(0, 40)(killer);
        QTest::qWait(late);
        const bool killed = child.state() != QProcess::NotRunning;
        if (killed) {
            child.kill(); // SIGKILL
            child.waitForFinished(10000);
        }
        std::cout << (killed ? "killed" : "ended before its kill") << " at request " << requests << " (+" << late << " ms)"
                  << std::endl;
    }
    QProcess last;
    ASSERT_TRUE(start(last));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(last.state() == QProcess::NotRunning, 90000);
    ASSERT_EQ(last.exitCode(), 0) << last.readAllStandardOutput().toStdString();

    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject result = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(result.value("integrity").toString(), QStringLiteral("ok"));
    const QJsonObject rows = result.value("rows").toObject();
    QHash<QString, int> outcomes;
    for (const QJsonValue& row : rows)
        ++outcomes[row.toObject().value("status").toString()];
    std::cout << "acknowledged " << outcomes.value("acked") << ", refused " << outcomes.value("rejected")
              << ", waiting for the user " << outcomes.value("unsure") << std::endl;
    for (const ChaosWrite& w : chaosPlan()) {
        SCOPED_TRACE((w.uuid + u' ' + w.key).toStdString());
        // Nothing lost: every write has its row.
        ASSERT_TRUE(rows.contains(w.uuid));
        const QJsonObject row = rows.value(w.uuid).toObject();
        const QString status = row.value("status").toString();
        const int stored = chaos.timesStored(w.kind, w.key);
        // Never twice on the server.
        EXPECT_LE(stored, 1);
        if (status == QLatin1String("acked")) {
            EXPECT_EQ(stored, 1) << "acknowledged but not on the server";
        } else if (status == QLatin1String("rejected")) {
            // Refused: shown refused, in the server's words, and not stored.
            EXPECT_EQ(stored, 0);
            EXPECT_TRUE(chaos.refusedOnce(w.kind, w.key));
            EXPECT_EQ(row.value("label").toString(), QStringLiteral("Rechazado"));
            EXPECT_EQ(row.value("reason").toString(), QString::fromUtf8(kRefusal));
        } else {
            // Only a creation whose reply was lost waits for the user, shown
            // as one that may have reached the server.
            EXPECT_EQ(status, QStringLiteral("unsure"));
            EXPECT_NE(w.kind, QStringLiteral("sell")) << "a sale is looked up, never left waiting";
            EXPECT_TRUE(row.value("reason").toString().contains(QStringLiteral("puede haber llegado al servidor")))
                << row.value("reason").toString().toStdString();
        }
    }
}
