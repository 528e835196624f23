// The outbox against a server that misbehaves, with the program killed while
// it works. Two tills of one shop (two children, each this program started
// again with the variables below, each with its own home and store) make 50
// sales each, and between them 10 job sheets, 10 expenses and 10 payments,
// and send them as the program does, to one server that numbers its own
// sales and keeps the till's number nowhere. The server stores what it is
// sent but drops a tenth of its replies after storing, answers a twentieth
// with a gateway's 502/504 page after storing, stores a twentieth only after
// the till gave up, and refuses a twentieth inside a 200 reply; this test
// kills a till with SIGKILL at five random moments (the seed is printed).
// A last start of each till then presses "Descartar" on a sale being sent
// and "Enviar de nuevo" on a sale that may have arrived, and switches to
// another account during a counter's send, before it sends what is left.
// At the end every write the server took is on it once, every refused one
// shows refused in the sync pane, no sale is missing, nothing of one account
// is in the other's store or was sent with its token, and the stores'
// files are sound.
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/QtWait.h"
#include "support/WriteFates.h"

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
#include <array>
#include <iostream>
#include <memory>
#include <cmath>
#include <random>

using orbel::test::FakeBackend;
using orbel::test::WriteFate;

namespace {

constexpr int kTills = 2;
constexpr int kSalesPerTill = 50;
constexpr int kSheetsPerTill = 5;
constexpr int kExpensesPerTill = 5;
constexpr int kPaymentsPerTill = 5;
constexpr qint64 kFirstServerSale = 9000;
const char* const kRefusal = "Rechazado por el servidor de prueba";
const char* const kTokenA = "tok-chaos-a";
const char* const kTokenB = "tok-chaos-b";
// The last start's own writes: a sale discarded while it is sent, a sale
// sent again at the user's word, a sale sent from the counter while the
// account changes, and the other account's expense.
const QString kDiscarded = QStringLiteral("CHAOS-T1-DISCARD");
const QString kAgain = QStringLiteral("CHAOS-T1-AGAIN");
const QString kSwitch = QStringLiteral("CHAOS-T2-SWITCH");
const QString kOtherAccount = QStringLiteral("CHAOS-B-E-1");

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// One write of a till's plan: its kind, its number within the kind and the
// uuid of its outbox row. Every body sent carries the uuid as
// "chaos_uuid", so that the server can count the copies of one write; the
// program never reads it.
struct ChaosWrite {
    QString kind;
    int n = 0;
    QString uuid;
};

QString uuidOf(int till, const char* kind, int n)
{
    return QStringLiteral("CHAOS-T%1-%2-%3").arg(till).arg(QLatin1String(kind)).arg(n);
}

QList<ChaosWrite> chaosPlan(int till)
{
    QList<ChaosWrite> plan;
    int sale = 0;
    int sheet = 0;
    int expense = 0;
    int payment = 0;
    // Mixed as a shop's day mixes them: mostly sales, now and then something else.
    while (sale < kSalesPerTill || sheet < kSheetsPerTill || expense < kExpensesPerTill || payment < kPaymentsPerTill) {
        const int step = int(plan.size());
        if (step % 12 == 3 && sheet < kSheetsPerTill) {
            ++sheet;
            plan.append({QStringLiteral("repair_create"), sheet, uuidOf(till, "R", sheet)});
        } else if (step % 12 == 7 && expense < kExpensesPerTill) {
            ++expense;
            plan.append({QStringLiteral("expense_create"), expense, uuidOf(till, "E", expense)});
        } else if (step % 12 == 11 && payment < kPaymentsPerTill) {
            ++payment;
            plan.append({QStringLiteral("sell_update"), payment, uuidOf(till, "P", payment)});
        } else if (sale < kSalesPerTill) {
            ++sale;
            plan.append({QStringLiteral("sell"), sale, uuidOf(till, "S", sale)});
        } else if (sheet < kSheetsPerTill) {
            ++sheet;
            plan.append({QStringLiteral("repair_create"), sheet, uuidOf(till, "R", sheet)});
        } else if (expense < kExpensesPerTill) {
            ++expense;
            plan.append({QStringLiteral("expense_create"), expense, uuidOf(till, "E", expense)});
        } else {
            ++payment;
            plan.append({QStringLiteral("sell_update"), payment, uuidOf(till, "P", payment)});
        }
    }
    return plan;
}

// The server sale a till's payment edits (each till its own five).
qint64 paidSaleOf(int till, int n)
{
    return kFirstServerSale + (till - 1) * kPaymentsPerTill + n;
}

// Stores the write as the screen that makes it does, with its outbox row.
// Both tills sell on the same day at the same location to the same walk-in
// customer, the same items for the same totals; only their seconds differ.
bool makeWrite(AppDatabase& db, int till, const ChaosWrite& w)
{
    const QDateTime when = QDateTime(QDate(2025, 3, 10), QTime(9, 0)).addSecs(w.n * 61 + (till - 1) * 30);
    const QString date = when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QJsonValue mark = w.uuid;
    if (w.kind == QLatin1String("sell")) {
        const double total = 10 + w.n % 7;
        const QString invoice = db.nextLocalInvoiceNo(1);
        const QJsonArray products{QJsonObject{{"product_id", 10 + w.n % 3}, {"variation_id", 100 + w.n % 3},
                                              {"quantity", 1 + w.n % 2}, {"unit_price", total / (1 + w.n % 2)}}};
        const QJsonObject sale{{"invoice_no", invoice}, {"transaction_date", date}, {"location_id", 1}, {"contact_id", 1},
                               {"final_total", total}, {"status", "final"}, {"products", products}, {"chaos_uuid", mark},
                               {"payments", QJsonArray{QJsonObject{{"method", "cash"}, {"amount", total}}}}};
        LocalContact customer;
        customer.id = 1;
        customer.name = QStringLiteral("Cliente");
        return db.insertSale(w.uuid, invoice, 1, customer, total, compact(QJsonObject{{"sells", QJsonArray{sale}}}), {});
    }
    if (w.kind == QLatin1String("repair_create")) {
        const qint64 temp = -1'700'000'000'000 - till * 1000 - w.n;
        const QJsonObject job{{"contact_id", 1}, {"location_id", 1}, {"serial_no", w.uuid}, {"device_model", "Equipo"},
                              {"chaos_uuid", mark}};
        QJsonObject local = job;
        local.insert(QStringLiteral("id"), temp);
        return db.cacheRepairJobWithOutbox(temp, local, w.uuid, w.kind, compact(QJsonObject{{"temp_id", temp}, {"job", job}}));
    }
    if (w.kind == QLatin1String("expense_create")) {
        const QJsonObject expense{{"ref_no", w.uuid}, {"final_total", 25}, {"location_id", 1}, {"transaction_date", date},
                                  {"chaos_uuid", mark}};
        QJsonObject local = expense;
        local.insert(QStringLiteral("id"), qint64(-1'700'000'000'000 - till * 1000 - w.n));
        return db.saveExpenseWithOutbox(w.uuid, std::nullopt, local, w.kind, compact(QJsonObject{{"expense", expense}}));
    }
    const qint64 id = paidSaleOf(till, w.n);
    const QJsonObject sell{{"payments", QJsonArray{QJsonObject{{"method", "cash"}, {"amount", 20}}}}, {"chaos_uuid", mark}};
    const AppDatabase::ServerSaleCopy copy{id, QStringLiteral("SRV-%1").arg(id), QStringLiteral("Cliente"), 20, date,
                                           QJsonObject{{"id", id}, {"final_total", 20}}};
    return db.cacheRemoteSaleWithOutbox(copy, w.uuid, w.kind, compact(QJsonObject{{"id", id}, {"sell", sell}}));
}

QString rowStatus(AppDatabase& db, const QString& uuid)
{
    QString status;
    db.store()->query(QStringLiteral("SELECT status FROM ob_spool WHERE uuid=?"), {uuid},
                      [&](const SQLiteRow& r) { status = r.text(0); });
    return status;
}

bool hasRow(AppDatabase& db, const QString& uuid)
{
    return !rowStatus(db, uuid).isEmpty();
}

// Every row of the active store as the sync pane lists it (the rows it no
// longer lists by their status alone).
QJsonObject rowsOf(AppDatabase& db)
{
    QJsonObject rows;
    for (const AppDatabase::PendingSyncItem& item : db.pendingSyncItems())
        rows.insert(item.uuid, QJsonObject{{"status", item.status}, {"label", item.statusLabel}, {"reason", item.reason}});
    db.store()->query(QStringLiteral("SELECT uuid,status FROM ob_spool"), {}, [&](const SQLiteRow& r) {
        if (!rows.contains(r.text(0)))
            rows.insert(r.text(0), QJsonObject{{"status", r.text(1)}});
    });
    return rows;
}

// The server: every copy of every write it stored, with the token it came
// with. It numbers its sales itself and keeps the till's number nowhere.
class ChaosServer
{
public:
    explicit ChaosServer(unsigned seed)
        : m_random(seed)
    {
        server.on("POST", QStringLiteral("sell"), [this](const FakeBackend::Request& r) {
            return write(QStringLiteral("sell"), r, r.json().value("sells").toArray().first().toObject());
        });
        server.on("POST", QStringLiteral("repair/job-sheets"),
                  [this](const FakeBackend::Request& r) { return write(QStringLiteral("repair_create"), r, r.json()); });
        server.on("POST", QStringLiteral("expense"),
                  [this](const FakeBackend::Request& r) { return write(QStringLiteral("expense_create"), r, r.json()); });
        server.on("PUT", QStringLiteral("sell/:id"),
                  [this](const FakeBackend::Request& r) { return write(QStringLiteral("sell_update"), r, r.json()); });
        // The look-up of a sale that may have arrived: the sales of a
        // location in the caller's business between two days, as the server
        // lists them, each in the shape it was stored in.
        server.on("GET", QStringLiteral("sell"), [this](const FakeBackend::Request& r) {
            landLateWrites();
            const QString from = r.queryValue(QStringLiteral("start_date")).value_or(QString());
            const QString to = r.queryValue(QStringLiteral("end_date")).value_or(from);
            const QString location = r.queryValue(QStringLiteral("location_id")).value_or(QString());
            const QString token = r.bearerToken().value_or(QString());
            QList<QJsonObject> listed;
            for (const Stored& stored : std::as_const(m_stored)) {
                const QJsonObject& sale = stored.record;
                const QString when = shownDate(stored);
                if (stored.kind != QLatin1String("sell") || stored.token != token || when.left(10) < from
                    || when.left(10) > to || QString::number(sale.value("location_id").toInteger()) != location)
                    continue;
                QJsonArray lines;
                for (const QJsonValue& product : sale.value("products").toArray()) {
                    const QJsonObject line = product.toObject();
                    const double quantity = line.value("quantity").toDouble();
                    // A line of 2 or more given as lines of 1.
                    const int parts = stored.shape == Shape::splitLines && quantity >= 2 && quantity == std::floor(quantity)
                                          ? int(quantity)
                                          : 1;
                    for (int i = 0; i < parts; ++i)
                        lines.append(QJsonObject{{"product_id", line.value("product_id")},
                                                 {"variation_id", line.value("variation_id")},
                                                 {"quantity", parts > 1 ? QJsonValue(1) : line.value("quantity")}});
                }
                const double total = sale.value("final_total").toDouble();
                listed.append(QJsonObject{{"id", stored.id},
                                          {"invoice_no", QStringLiteral("S%1").arg(stored.id)},
                                          {"transaction_date", when},
                                          {"location_id", sale.value("location_id")},
                                          {"contact_id", sale.value("contact_id")},
                                          {"final_total", stored.shape == Shape::roundedTotal
                                                              ? QString::number(std::round(total), 'f', 0)
                                                              : QString::number(total, 'f', 4)},
                                          {"sell_lines", lines}});
            }
            std::sort(listed.begin(), listed.end(), [](const QJsonObject& a, const QJsonObject& b) {
                return a.value("id").toInteger() > b.value("id").toInteger();
            });
            return FakeBackend::pagedReply(listed, r, 100);
        });
    }

    // How many copies of the write the server holds (a payment edit sets
    // the sale's payments: sent again, it sets the same).
    int timesStored(const QString& uuid) const
    {
        int copies = 0;
        for (const Stored& stored : m_stored)
            copies += stored.uuid == uuid;
        return copies;
    }
    QSet<QString> tokensOf(const QString& uuid) const
    {
        QSet<QString> tokens;
        for (const Stored& stored : m_stored) {
            if (stored.uuid == uuid)
                tokens.insert(stored.token);
        }
        return tokens;
    }
    bool refused(const QString& uuid) const { return m_refused.contains(uuid); }

    FakeBackend server;

private:
    // How the server writes a sale back when it lists it: as sent, its
    // time in the server's zone (5 hours behind), its time without seconds,
    // its total rounded, or its lines of 2 or more split into lines of 1.
    enum class Shape { asSent, zoneShift, noSeconds, roundedTotal, splitLines };
    struct Stored {
        QString kind;
        QString uuid;
        QString token;
        QJsonObject record;
        qint64 id = 0;
        Shape shape = Shape::asSent;
    };

    static QString shownDate(const Stored& stored)
    {
        const QString date = stored.record.value("transaction_date").toString();
        if (stored.shape == Shape::noSeconds)
            return date.left(16);
        if (stored.shape == Shape::zoneShift) {
            const QDateTime at = QDateTime::fromString(date, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (at.isValid())
                return at.addSecs(-5 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
        return date;
    }

    // Writes stored after the till gave up land before the next request the
    // server reads, from either till: well inside the wait before a look-up.
    void landLateWrites()
    {
        const QList<Stored> late = std::exchange(m_late, {});
        for (const Stored& stored : late)
            keep(stored);
    }

    qint64 keep(Stored stored)
    {
        if (stored.kind == QLatin1String("sell_update")) {
            stored.id = stored.record.value("id").toInteger();
            for (const Stored& earlier : std::as_const(m_stored)) {
                if (earlier.uuid == stored.uuid)
                    return stored.id;
            }
        } else {
            stored.id = ++m_lastId;
            // The sale sent again by hand keeps its shape: its look-up is
            // what it tests.
            const Shape shape = Shape(std::uniform_int_distribution<int>(0, 4)(m_random));
            stored.shape = stored.uuid == kAgain ? Shape::asSent : shape;
        }
        m_stored.append(stored);
        return stored.id;
    }

    FakeBackend::Reply write(const QString& kind, const FakeBackend::Request& r, QJsonObject record)
    {
        landLateWrites();
        const QString uuid = record.value("chaos_uuid").toString();
        if (kind == QLatin1String("sell_update"))
            record.insert(QStringLiteral("id"), r.params.value(QStringLiteral("id")).toLongLong());
        Stored stored{kind, uuid, r.bearerToken().value_or(QString()), record, 0};

        WriteFate fate = WriteFate::answer;
        int delay = 0;
        if (uuid == kDiscarded || uuid == kSwitch) {
            // Slow enough for the buttons pressed while it is sent.
            delay = 800;
        } else if (uuid == kAgain) {
            fate = m_againSeen++ == 0 ? WriteFate::dropReply : WriteFate::answer;
        } else if (uuid != kOtherAccount) {
            // Whether the server refuses a write is its own decision, taken
            // once: the same write sent again meets the same answer.
            if (!m_judged.contains(uuid)) {
                m_judged.insert(uuid);
                if (std::uniform_int_distribution<int>(0, 99)(m_random) < 5)
                    m_refused.insert(uuid);
            }
            const int roll = std::uniform_int_distribution<int>(0, 99)(m_random);
            fate = m_refused.contains(uuid) ? WriteFate::refuseIn200
                   : roll < 10              ? WriteFate::dropReply
                   : roll < 13              ? WriteFate::gateway502
                   : roll < 15              ? WriteFate::gateway504
                   : roll < 20              ? WriteFate::storedLate
                                            : WriteFate::answer;
        }
        QJsonObject reply;
        if (orbel::test::storedAtOnce(fate)) {
            const qint64 id = keep(stored);
            reply = QJsonObject{{"success", true}, {"id", id}, {"data", QJsonObject{{"id", id}}}};
            if (kind == QLatin1String("sell"))
                reply.insert(QStringLiteral("invoice_no"), QStringLiteral("S%1").arg(id));
        } else if (fate == WriteFate::storedLate) {
            m_late.append(stored);
        }
        FakeBackend::Reply answer = orbel::test::replyFor(fate, FakeBackend::Reply::json(reply), QString::fromUtf8(kRefusal));
        if (delay > 0)
            answer.delayed(delay);
        return answer;
    }

    std::mt19937 m_random;
    QList<Stored> m_stored;
    QList<Stored> m_late;
    qint64 m_lastId = 100;
    int m_againSeen = 0;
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
    const int till = qEnvironmentVariableIntValue("ORBEL_CHAOS_TILL");
    const bool last = qEnvironmentVariableIntValue("ORBEL_CHAOS_LAST") == 1;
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
        const QDateTime reached = QDateTime::fromString(r.text(0), Qt::ISODate);
        if (reached.isValid() && reached > start)
            start = reached;
    });
    clock->setNow(start);
    engine.setClock(clock);
    const QString token = QString::fromLatin1(kTokenA);
    engine.setTokenProvider([token] { return token; });
    engine.setPermissionCheck([](const QStringList&) { return true; });
    engine.setBootstrapRetry(false);
    engine.setOutboxRetry(false);
    OutboxPusher pusher(engine);

    // Each write is made once, whatever start it is: its row tells.
    for (const ChaosWrite& w : chaosPlan(till)) {
        if (hasRow(db, w.uuid))
            continue;
        ASSERT_TRUE(makeWrite(db, till, w)) << w.uuid.toStdString();
        orbel::test::awaitTask(pusher.push(token));
    }

    // What the last start saw while it pressed the buttons.
    QJsonObject seen;
    const auto whenLeft = [&db](const QString& uuid) {
        QString sent;
        db.store()->query(QStringLiteral("SELECT COALESCE(sent_at,'') FROM ob_spool WHERE uuid=? AND status='sending'"),
                          {uuid}, [&](const SQLiteRow& r) { sent = r.text(0); });
        return sent;
    };
    if (last && till == 1) {
        // A sale whose reply was lost: it may be on the server.
        ASSERT_TRUE(makeWrite(db, till, {QStringLiteral("sell"), kSalesPerTill + 1, kAgain}));
        orbel::test::awaitTask(pusher.push(token));
        seen.insert(QStringLiteral("againBefore"), rowStatus(db, kAgain));
        // The counter sends another; while it is on its way the user presses
        // "Descartar" on it and "Enviar de nuevo" on the first.
        ASSERT_TRUE(makeWrite(db, till, {QStringLiteral("sell"), kSalesPerTill + 2, kDiscarded}));
        auto sending = engine.sendOutboxRow(kDiscarded, token);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !whenLeft(kDiscarded).isEmpty(); }, 10000));
        for (const AppDatabase::PendingSyncItem& item : db.pendingSyncItems()) {
            if (item.uuid == kDiscarded)
                seen.insert(QStringLiteral("discardShown"),
                            QJsonObject{{"label", item.statusLabel}, {"canDiscard", item.canDiscard}});
        }
        db.discardOutbox(kDiscarded);
        seen.insert(QStringLiteral("discardAfter"), rowStatus(db, kDiscarded));
        db.retryOutbox(kAgain);
        bool asked = false;
        db.store()->query(QStringLiteral("SELECT send_asked FROM ob_spool WHERE uuid=?"), {kAgain},
                          [&](const SQLiteRow& r) { asked = r.int64(0) == 1; });
        seen.insert(QStringLiteral("againAfter"), QJsonObject{{"status", rowStatus(db, kAgain)}, {"asked", asked}});
        orbel::test::awaitTask(std::move(sending));
    }
    if (last && till == 2) {
        // The counter sends a sale; the account changes while it is on its way.
        ASSERT_TRUE(makeWrite(db, till, {QStringLiteral("sell"), kSalesPerTill + 1, kSwitch}));
        auto sending = engine.sendOutboxRow(kSwitch, token);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !whenLeft(kSwitch).isEmpty(); }, 10000));
        orbel::test::awaitTask(engine.prepareForAccountSwitch());
        ASSERT_TRUE(db.activateScope(base, QStringLiteral("cajero-b"), 2));
        engine.accountDidChange();
        // The other account's own work, sent with its own token.
        ASSERT_TRUE(makeWrite(db, till, {QStringLiteral("expense_create"), 1, kOtherAccount}));
        orbel::test::awaitTask(pusher.push(QString::fromLatin1(kTokenB)));
        seen.insert(QStringLiteral("otherAccountRows"), rowsOf(db));
        orbel::test::awaitTask(engine.prepareForAccountSwitch());
        ASSERT_TRUE(db.activateScope(base, QStringLiteral("cajero"), 1));
        engine.accountDidChange();
        orbel::test::awaitTask(std::move(sending));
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
    // what the buttons met, and the store's own check.
    QJsonObject report{{"rows", rowsOf(db)}, {"seen", seen}};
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
    SCOPED_TRACE("chaos seed " + std::to_string(seed) + " (ORBEL_CHAOS_SEED runs it again)");
    ChaosServer chaos(seed);
    ASSERT_TRUE(chaos.server.isListening());
    std::mt19937 killer(seed ^ 0x5eedu);
    QTemporaryDir home;
    const auto reportOf = [&home](int till) { return home.filePath(QStringLiteral("report-%1.json").arg(till)); };

    const auto start = [&](int till, bool last) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORBEL_CHAOS_PORT"), QString::number(chaos.server.port()));
        env.insert(QStringLiteral("ORBEL_CHAOS_TILL"), QString::number(till));
        env.insert(QStringLiteral("ORBEL_CHAOS_LAST"), last ? QStringLiteral("1") : QStringLiteral("0"));
        env.insert(QStringLiteral("ORBEL_TEST_HOME"), home.filePath(QStringLiteral("till-%1").arg(till)));
        env.insert(QStringLiteral("ORBEL_CHAOS_REPORT"), reportOf(till));
        child->setProcessEnvironment(env);
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SyncChaosChild.*")});
        EXPECT_TRUE(child->waitForStarted(10000));
        return child;
    };
    const auto running = [](const std::unique_ptr<QProcess>& child) { return child->state() != QProcess::NotRunning; };
    // Five kills, each once the server has seen a chosen number of requests
    // (and a few milliseconds more), so that each one falls in the middle
    // of the work: between a write and its send, a send and its reply, a
    // reply and its acknowledgement. The till killed starts again at once.
    int requests = 0;
    QObject::connect(&chaos.server, &FakeBackend::requestReceived, [&requests] { ++requests; });
    QList<int> points;
    while (points.size() < 5) {
        const int point = std::uniform_int_distribution<int>(3, 140)(killer);
        if (!points.contains(point))
            points.append(point);
    }
    std::sort(points.begin(), points.end());
    std::array<std::unique_ptr<QProcess>, kTills> tills{start(1, false), start(2, false)};
    for (const int point : std::as_const(points)) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return requests >= point || std::none_of(tills.begin(), tills.end(), running); }, 30000))
            << "the tills neither reached request " << point << " nor ended";
        const int late = std::uniform_int_distribution<int>(0, 40)(killer);
        QTest::qWait(late);
        int victim = std::uniform_int_distribution<int>(0, kTills - 1)(killer);
        if (!running(tills.at(victim)))
            victim = 1 - victim;
        if (!running(tills.at(victim))) {
            std::cout << "both tills ended before the kill at request " << point << std::endl;
            continue;
        }
        tills.at(victim)->kill(); // SIGKILL
        tills.at(victim)->waitForFinished(10000);
        std::cout << "till " << victim + 1 << " killed at request " << requests << " (+" << late << " ms)" << std::endl;
        tills.at(victim) = start(victim + 1, false);
    }
    for (auto& child : tills) {
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(!running(child), 90000);
        ASSERT_EQ(child->exitCode(), 0);
    }
    // The last starts press the buttons, change account and send what is left.
    tills = {start(1, true), start(2, true)};
    for (auto& child : tills) {
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(!running(child), 90000);
        ASSERT_EQ(child->exitCode(), 0);
    }

    QJsonObject rows;
    std::array<QJsonObject, kTills> seen;
    for (int till = 1; till <= kTills; ++till) {
        QFile file(reportOf(till));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject result = QJsonDocument::fromJson(file.readAll()).object();
        EXPECT_EQ(result.value("integrity").toString(), QStringLiteral("ok"));
        const QJsonObject own = result.value("rows").toObject();
        for (auto it = own.begin(); it != own.end(); ++it) {
            // Each till's store holds its own writes only.
            EXPECT_TRUE(it.key().startsWith(QStringLiteral("CHAOS-T%1-").arg(till))) << it.key().toStdString();
            rows.insert(it.key(), it.value());
        }
        seen.at(till - 1) = result.value("seen").toObject();
    }
    QHash<QString, int> outcomes;
    for (const QJsonValue& row : std::as_const(rows))
        ++outcomes[row.toObject().value("status").toString()];
    std::cout << "acknowledged " << outcomes.value("acked") << ", refused " << outcomes.value("rejected")
              << ", waiting for the user " << outcomes.value("unsure") << std::endl;

    QList<QPair<int, ChaosWrite>> writes;
    for (int till = 1; till <= kTills; ++till) {
        for (const ChaosWrite& w : chaosPlan(till))
            writes.append({till, w});
    }
    writes.append({1, {QStringLiteral("sell"), 0, kAgain}});
    writes.append({1, {QStringLiteral("sell"), 0, kDiscarded}});
    writes.append({2, {QStringLiteral("sell"), 0, kSwitch}});
    for (const auto& [till, w] : std::as_const(writes)) {
        SCOPED_TRACE(w.uuid.toStdString());
        // Nothing lost: every write has its row.
        ASSERT_TRUE(rows.contains(w.uuid));
        const QJsonObject row = rows.value(w.uuid).toObject();
        const QString status = row.value("status").toString();
        const int stored = chaos.timesStored(w.uuid);
        // Never twice on the server, and only with its own account's token.
        EXPECT_LE(stored, 1);
        if (stored > 0) {
            EXPECT_EQ(chaos.tokensOf(w.uuid), QSet<QString>{QString::fromLatin1(kTokenA)});
        }
        if (status == QLatin1String("acked")) {
            EXPECT_EQ(stored, 1) << "acknowledged but not on the server";
        } else if (status == QLatin1String("rejected")) {
            // Refused: shown refused, in the server's words, and not stored.
            EXPECT_EQ(stored, 0);
            EXPECT_TRUE(chaos.refused(w.uuid));
            EXPECT_EQ(row.value("label").toString(), QStringLiteral("Rechazado"));
            EXPECT_EQ(row.value("reason").toString(), QString::fromUtf8(kRefusal));
        } else {
            // Only a write that may have reached the server waits for the
            // user, and says so; a sale waits only when the server does not
            // hold it (a sale it holds is found by its look-up), or lists it
            // in another shape: then the user is told what to compare.
            ASSERT_EQ(status, QStringLiteral("unsure"));
            if (w.kind == QLatin1String("sell")) {
                const bool leftToUser = AppDatabase::isSaleUndecidedText(row.value("reason").toString());
                EXPECT_TRUE(stored == 0 || leftToUser) << "a sale on the server was not found by its look-up";
            } else {
                EXPECT_TRUE(row.value("reason").toString().contains(QStringLiteral("puede haber llegado al servidor")))
                    << row.value("reason").toString().toStdString();
            }
        }
    }

    // The buttons pressed during sends: the sale on its way could not be
    // discarded and reached the server once; the sale sent again was looked
    // for first and found.
    const QJsonObject& first = seen.at(0);
    EXPECT_EQ(first.value("discardShown").toObject().value("label").toString(), QStringLiteral("Enviando"));
    EXPECT_FALSE(first.value("discardShown").toObject().value("canDiscard").toBool(true));
    EXPECT_EQ(first.value("discardAfter").toString(), QStringLiteral("sending"));
    EXPECT_EQ(rows.value(kDiscarded).toObject().value("status").toString(), QStringLiteral("acked"));
    EXPECT_EQ(first.value("againBefore").toString(), QStringLiteral("unsure"));
    EXPECT_EQ(first.value("againAfter").toObject().value("status").toString(), QStringLiteral("unsure"));
    EXPECT_TRUE(first.value("againAfter").toObject().value("asked").toBool());
    EXPECT_EQ(rows.value(kAgain).toObject().value("status").toString(), QStringLiteral("acked"));
    // The account switch waited for the counter's sale; the other account's
    // store holds its own expense only, sent with its own token.
    EXPECT_EQ(rows.value(kSwitch).toObject().value("status").toString(), QStringLiteral("acked"));
    const QJsonObject other = seen.at(1).value("otherAccountRows").toObject();
    EXPECT_EQ(other.keys(), QStringList{kOtherAccount});
    EXPECT_EQ(chaos.timesStored(kOtherAccount), 1);
    EXPECT_EQ(chaos.tokensOf(kOtherAccount), QSet<QString>{QString::fromLatin1(kTokenB)});
}
