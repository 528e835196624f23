// The contacts section on a large account: 50,000 contacts and 30,000
// local sales. Measures the list reload that runs on every keystroke of a
// typed search in each of the three orders, the first count of invoices per
// contact ("Más facturas") and that list after a change at 200,000 sales,
// and a pull of 6,400 contacts that the server
// answers at once, with the main thread's longest stall during it.
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"

#include "BenchProgram.h"
#include "StallProbe.h"
#include "backend/AuthSession.h"
#include "backend/KeychainHelper.h"
#include "backend/POSConnection.h"
#include "contacts/ContactsController.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/LocalContact.h"
#include "store/SQLiteStore.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/SyncEngine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

using orbel::test::FakeBackend;
using Sort = AppDatabase::ContactListSort;

namespace {

constexpr int kContacts = 50'000;
constexpr int kSales = 30'000;
const QUrl kServer(QStringLiteral("https://bench.example"));

void fail(const char* what)
{
    fprintf(stderr, "%s\n", what);
    std::exit(1);
}

void ensureLoaded()
{
    static bool loaded = false;
    if (loaded)
        return;
    QRandomGenerator random(20261214);
    static const QStringList first = {"Ana", "Luis", "María", "Carlos", "Sofía", "Jorge", "Elena", "Pedro",
                                      "Rosa", "Tomás", "Lucía", "Raúl", "Irene", "Hugo", "Marta", "Óscar"};
    static const QStringList last = {"Pérez", "Gómez", "Rodríguez", "Díaz", "Castillo", "Vega", "Méndez",
                                     "Herrera", "Fernández", "Castro", "Lau", "Prado", "Ruiz", "Núñez"};
    static const QStringList types = {"customer", "customer", "customer", "supplier", "both"};
    QList<AppDatabase::DatedContact> rows;
    rows.reserve(kContacts);
    for (int i = 1; i <= kContacts; ++i) {
        LocalContact c;
        c.id = i;
        c.name = QStringLiteral("%1 %2 %3").arg(first.at(random.bounded(first.size())),
                                                last.at(random.bounded(last.size())))
                     .arg(i);
        c.type = types.at(random.bounded(types.size()));
        c.mobile = QStringLiteral("6%1-%2").arg(random.bounded(100, 999)).arg(random.bounded(1000, 9999));
        // One in five owes, one in twenty is owed.
        c.sellDue = random.bounded(5) == 0 ? random.bounded(1, 50000) / 100.0 : 0;
        c.purchaseDue = random.bounded(20) == 0 ? random.bounded(1, 50000) / 100.0 : 0;
        rows.append({c, QStringLiteral("2026-12-01 00:00:00")});
    }
    AppDatabase& db = AppDatabase::shared();
    for (qsizetype at = 0; at < rows.size(); at += 1000)
        db.upsertContacts(rows.mid(at, 1000));
    db.flushContactsCache();

    const auto store = db.store();
    store->exec(QStringLiteral("BEGIN"));
    for (int i = 1; i <= kSales; ++i) {
        const qint64 contact = 1 + random.bounded(kContacts / 4);
        const double total = random.bounded(100, 20000) / 100.0;
        const QString date = QStringLiteral("2026-%1-%2 10:00:00")
                                 .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                                 .arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        const QJsonObject sale{{"id", i},         {"invoice_no", QStringLiteral("F-%1").arg(i)},
                               {"contact_id", contact}, {"final_total", total},
                               {"payment_status", "paid"}, {"transaction_date", date}};
        db.cacheRemoteSale(i, QStringLiteral("F-%1").arg(i), QStringLiteral("Cliente %1").arg(contact), total, date,
                           sale);
    }
    store->exec(QStringLiteral("COMMIT"));
    qint64 stored = 0;
    store->query(QStringLiteral("SELECT COUNT(*) FROM ob_party"), {}, [&](const SQLiteRow& r) { stored = r.int64(0); });
    if (stored != kContacts)
        fail("contacts not stored");
    store->query(QStringLiteral("SELECT COUNT(*) FROM ob_ticket"), {}, [&](const SQLiteRow& r) { stored = r.int64(0); });
    if (stored != kSales)
        fail("sales not stored");
    loaded = true;
}

// The first "Más facturas" of a session counts the local sales per contact.
void BM_FirstInvoiceCount(benchmark::State& state)
{
    ensureLoaded();
    QList<double> samples;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            // Another account and back: the counts are counted again.
            AppDatabase::shared().activateScope(kServer, QStringLiteral("other"), 1);
            AppDatabase::shared().activateScope(kServer, QStringLiteral("bench"), 1);
            AuthSession session;
            ContactsController screen(session);
            screen.reload();
            orbel::bench::timeInto(samples, [&] {
                screen.setSortMode(Sort::invoices);
            });
            if (screen.invoiceCounts().isEmpty() || screen.rows().size() != 80)
                fail("no invoice counts");
        }
    }
    orbel::bench::reportLatency(state, "contacts: first \"Más facturas\" count", samples, 50.0, 0);
}
BENCHMARK(BM_FirstInvoiceCount)->Iterations(1)->Unit(benchmark::kMillisecond);

// Typing search texts letter by letter: each keystroke reloads the list.
void reloadPerKeystroke(benchmark::State& state, Sort sort)
{
    ensureLoaded();
    AuthSession session;
    ContactsController screen(session);
    screen.setScope(ContactScope::all);
    screen.setSortMode(sort);
    static const QStringList words = {"ana", "rodríguez", "maría vega", "6512", "tomás 12", "zzz", "pérez 4"};
    QList<double> samples;
    qsizetype listed = 0;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            for (const QString& word : words) {
                for (int n = 0; n <= word.size(); ++n) {
                    const QString text = word.left(n);
                    orbel::bench::timeInto(samples, [&] {
                        // Offline and without a session: typing only filters the local list.
                        screen.setQuery(text);
                    });
                    // ORBEL_BENCH_SLOW_MS=n lists the keystrokes slower than n ms.
                    static const double slow = qEnvironmentVariableIntValue("ORBEL_BENCH_SLOW_MS");
                    if (slow > 0 && samples.last() > slow)
                        fprintf(stderr, "slow: %-16s round %d %.1f ms\n", qPrintable(text), round, samples.last());
                    listed += screen.rows().size();
                }
            }
        }
    }
    if (listed == 0)
        fail("the searches listed nothing");
    const char* order = sort == Sort::name ? "name" : sort == Sort::debt ? "debt" : "invoices";
    // The search by name reads the trigram index of the searched text
    // (ob_party_fts) when it narrows the text to some thousands of contacts,
    // and takes the page from them in the name order kept in memory: "tomás"
    // and "maría", matched late in that order, no longer walk past most of it.
    orbel::bench::reportLatency(state, std::string("contacts: reload per keystroke by ") + order, samples, 5.0,
                                sort == Sort::name ? 8.0 : 16.0);
}

void BM_ReloadPerKeystroke_Name(benchmark::State& state)
{
    reloadPerKeystroke(state, Sort::name);
}
void BM_ReloadPerKeystroke_Debt(benchmark::State& state)
{
    reloadPerKeystroke(state, Sort::debt);
}
void BM_ReloadPerKeystroke_Invoices(benchmark::State& state)
{
    reloadPerKeystroke(state, Sort::invoices);
}
BENCHMARK(BM_ReloadPerKeystroke_Name)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReloadPerKeystroke_Debt)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReloadPerKeystroke_Invoices)->Iterations(1)->Unit(benchmark::kMillisecond);

// "Más facturas" on an account of 200,000 sales (some edited here, so
// several rows are one sale), each reload after one of what changes the
// counts while the list is open: a page of the sales list cached, a sale
// made and acknowledged, an edit refused and retried, one discarded.
void BM_InvoicesAfterAChange200k(benchmark::State& state)
{
    constexpr int kManySales = 200'000;
    constexpr int kCustomers = 20'000;
    QRandomGenerator random(20261218);
    AppDatabase& db = AppDatabase::shared();
    db.activateScope(kServer, QStringLiteral("sales-200k"), 1);
    QList<AppDatabase::DatedContact> customers;
    for (int i = 1; i <= kCustomers; ++i)
        customers.append({LocalContact{i, QStringLiteral("Cliente %1").arg(i), QStringLiteral("customer"),
                                       QStringLiteral("6%1").arg(i), 0, 0, false},
                          QStringLiteral("2026-12-01 00:00:00")});
    for (qsizetype at = 0; at < customers.size(); at += 1000)
        db.upsertContacts(customers.mid(at, 1000));
    db.flushContactsCache();
    const auto copy = [&](qint64 id, qint64 contact) {
        return AppDatabase::ServerSaleCopy{id, QStringLiteral("F-%1").arg(id), QStringLiteral("Cliente"), 10,
                                           QStringLiteral("2026-12-01 10:00:00"),
                                           QJsonObject{{"id", id}, {"location_id", 1}, {"contact_id", contact}}};
    };
    for (int at = 1; at <= kManySales; at += 2000) {
        QList<AppDatabase::ServerSaleCopy> batch;
        for (int id = at; id < at + 2000; ++id)
            batch.append(copy(id, 1 + random.bounded(kCustomers)));
        db.cacheRemoteSales(batch);
    }
    // One sale in a hundred has an edit made here beside it.
    const auto store = db.store();
    store->exec(QStringLiteral("BEGIN"));
    for (int id = 1; id <= kManySales; id += 100)
        store->run(QStringLiteral("INSERT INTO ob_ticket(uuid,invoice_no,location_id,contact_id,total,status,server_id,"
                                  "created_at,payload) VALUES(?,?,1,?,10,'synced',?,'2026-12-02 10:00:00','{}')"),
                   {QStringLiteral("edit-%1").arg(id), QStringLiteral("F-%1").arg(id), 1 + random.bounded(kCustomers), id});
    store->exec(QStringLiteral("COMMIT"));
    qint64 stored = 0;
    store->query(QStringLiteral("SELECT COUNT(*) FROM ob_ticket"), {}, [&](const SQLiteRow& r) { stored = r.int64(0); });
    if (stored != kManySales + kManySales / 100)
        fail("the 200,000 sales were not stored");

    AuthSession session;
    ContactsController screen(session);
    screen.setSortMode(Sort::invoices);
    const QString envelope = QStringLiteral(R"({"sells":[{"location_id":1,"status":"final"}]})");
    QList<double> samples;
    qint64 nextId = kManySales + 1;
    for (auto _ : state) {
        for (int round = 0; round < 60; ++round) {
            const LocalContact buyer{1 + random.bounded(kCustomers), QStringLiteral("Cliente"), QStringLiteral("customer"),
                                     QString(), 0, 0, false};
            const QString uuid = QStringLiteral("bench-%1").arg(round);
            switch (round % 4) {
            case 0: {
                QList<AppDatabase::ServerSaleCopy> page;
                for (int i = 0; i < 50; ++i)
                    page.append(copy(1 + random.bounded(kManySales), 1 + random.bounded(kCustomers)));
                db.cacheRemoteSales(page);
                break;
            }
            case 1:
                db.insertSale(uuid, QStringLiteral("APP"), 1, buyer, 10, envelope, {});
                db.markOutboxAcked(uuid, nextId++, QStringLiteral("F-new"));
                break;
            case 2:
                db.insertSale(uuid, QStringLiteral("APP"), 1, buyer, 10, envelope, {}, 1 + random.bounded(kManySales));
                db.markOutboxRejected(0, uuid, QStringLiteral("rechazada"));
                db.retryOutbox(uuid);
                break;
            default:
                db.insertSale(uuid, QStringLiteral("APP"), 1, buyer, 10, envelope, {});
                db.discardOutbox(uuid);
                break;
            }
            orbel::bench::timeInto(samples, [&] { screen.reload(); });
            if (screen.invoiceCounts().isEmpty() || screen.rows().size() != 80)
                fail("no invoice counts");
        }
    }
    orbel::bench::reportLatency(state, "contacts: \"Más facturas\" after a change, 200,000 sales", samples, 16.0, 0);
    db.activateScope(kServer, QStringLiteral("bench"), 1);
}
BENCHMARK(BM_InvoicesAfterAChange200k)->Iterations(1)->Unit(benchmark::kMillisecond);

// A pull of 80 full pages that the server answers at once, into a fresh
// account, with the main thread's longest stall seen by a 1 ms timer (less
// the times the machine woke an idle thread late too).
void BM_Pull6400(benchmark::State& state)
{
    // The server answers from a thread of its own, so the stall measured is the program's.
    QThread serverThread;
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    serverThread.start();
    std::unique_ptr<FakeBackend> server;
    QMetaObject::invokeMethod(
        &serverContext, [&server] { server = std::make_unique<FakeBackend>(); }, Qt::BlockingQueuedConnection);
    QList<QJsonObject> contacts;
    for (int i = 1; i <= 6400; ++i)
        contacts << QJsonObject{{"id", 500000 + i},
                                {"type", "customer"},
                                {"first_name", QStringLiteral("Cliente")},
                                {"last_name", QString::number(i)},
                                {"mobile", QStringLiteral("6%1").arg(i)},
                                {"sell_due", i % 5 == 0 ? 12.5 : 0},
                                {"purchase_due", 0}};
    // One more page is there, so the pull stops at its cap of 80 pages.
    for (int i = 6401; i <= 6480; ++i)
        contacts << QJsonObject{{"id", 500000 + i}, {"name", QStringLiteral("Más allá %1").arg(i)}};
    QMetaObject::invokeMethod(
        &serverContext, [&] { server->onPaged(QStringLiteral("contactapi"), contacts, 80); },
        Qt::BlockingQueuedConnection);

    QList<double> durations;
    double longestStall = 0;
    double longestOwnStall = 0;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            POSConnection::save(server->baseUrl(), QStringLiteral("pull-%1").arg(round));
            AppDatabase::shared().activateScope(server->baseUrl(), QStringLiteral("pull-%1").arg(round), 1);
            KeychainHelper::save(QStringLiteral("bench-token"), QStringLiteral("orbelpos_access_token"));
            AuthSession session;
            ContactsController screen(session);
            // What earlier steps left for the disk is written now, so that the
            // pull's own commits do not wait behind it.
            ::sync();
            QElapsedTimer clock;
            orbel::bench::StallProbe probe;
            clock.start();
            orbel::test::awaitTask(screen.pullRemote(), 120000);
            durations << clock.nsecsElapsed() / 1e6;
            probe.stop();
            longestStall = std::max(longestStall, probe.longestMs());
            longestOwnStall = std::max(longestOwnStall, probe.longestOwnMs());
            qint64 stored = 0;
            AppDatabase::shared().store()->query(QStringLiteral("SELECT COUNT(*) FROM ob_party"), {},
                                                 [&](const SQLiteRow& r) { stored = r.int64(0); });
            if (stored != 6400 || screen.rows().size() != 80)
                fail("the pull did not store 6,400 contacts");
        }
    }
    QMetaObject::invokeMethod(&serverContext, [&server] { server.reset(); }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    std::sort(durations.begin(), durations.end());
    const double median = durations.at(durations.size() / 2);
    state.counters["median_ms"] = median;
    state.counters["longest_stall_ms"] = longestStall;
    state.counters["longest_own_stall_ms"] = longestOwnStall;
    const bool medianMet = orbel::bench::atMost("contacts: pull of 6,400, median", median, 1500, "ms");
    const bool stallMet = orbel::bench::atMost("contacts: pull of 6,400, longest stall", longestOwnStall, 50, "ms");
    state.counters["target_met"] = medianMet && stallMet ? 1 : 0;
    AppDatabase::shared().activateScope(kServer, QStringLiteral("bench"), 1);
}
BENCHMARK(BM_Pull6400)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    orbel::bench::BenchProgram program(argc, argv);
    program.openShop(kServer);
    SyncEngine::shared().monitor()->deliver(true);
    return program.run();
}
