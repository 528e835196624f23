// The window's longest stall of its own while a reply of 15 MB is read: a
// customer's detail (Contactos, the name the server sent 15 MB long), a sale
// refused in 15 MB of words, a sign-in refused in 15 MB of words (the sign-in
// screen shown), and a report whose one text cell is 15 MB long (the reports
// hub shown). The server answers from a thread of its own, so building and
// sending the replies is never counted as the window's.
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"

#include "BenchProgram.h"
#include "StallProbe.h"
#include "backend/APIClient.h"
#include "backend/AuthSession.h"
#include "backend/KeychainHelper.h"
#include "backend/POSConnection.h"
#include "app/login/LoginController.h"
#include "app/login/LoginView.h"
#include "reports/ReportsController.h"
#include "reports/ReportsHubView.h"
#include "contacts/ContactsController.h"
#include "store/AppDatabase.h"
#include "store/LocalContact.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/SyncEngine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QSettings>
#include <QTableView>
#include <QTimer>
#include <QJsonObject>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

using orbel::test::FakeBackend;

namespace {

constexpr qint64 kCustomer = 101;
// Each benchmark repeats its case this often and keeps the worst stall of all the rounds, not a
// median, since one long freeze is what matters.
constexpr int kRounds = 5;
// The bound is held against the window's own stall; the overall longest stall is reported beside
// it but not judged.
constexpr double kLongestStallMs = 16;

// Ends the whole process. A reply that was never read would leave a short stall behind, which
// would otherwise pass as a good figure.
void fail(const char* what)
{
    fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// With underData the text goes under `key` in a customer record; without it the body is just a
// "message" and `key` plays no part. The text is 15,000,007 characters of plain ASCII, one byte
// each in the JSON. The sell_due of 12.5 is the value by which the customer benchmark knows the
// record was read.
QByteArray hugeBody(const char* key, bool underData)
{
    const QString text = QStringLiteral("Grande ") + QString(15'000'000, QLatin1Char('x'));
    QJsonObject record{{"id", kCustomer}, {"type", "customer"}, {key, text}, {"sell_due", 12.5}};
    const QJsonObject top = underData ? QJsonObject{{"data", record}} : QJsonObject{{"message", text}};
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

// A server on a thread of its own.
class ServerThread
{
public:
    // The FakeBackend is made through run(), so it and the Qt objects it creates belong to the
    // server's thread and are served by that thread's event loop. The context object must be moved
    // there first, or run() would have no way in.
    ServerThread()
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        run([this] { m_server = std::make_unique<FakeBackend>(); });
    }
    // The server is destroyed on the thread that made it, while its event loop still runs; only
    // then is the loop ended and the thread waited for.
    ~ServerThread()
    {
        run([this] { m_server.reset(); });
        m_thread.quit();
        m_thread.wait();
    }
    // Blocks until the work is done, so the work may capture the caller's locals by reference. It
    // must not be called from the server's own thread, which would wait for itself for ever.
    void run(const std::function<void()>& work)
    {
        QMetaObject::invokeMethod(&m_context, work, Qt::BlockingQueuedConnection);
    }
    // Routes and request counts belong to the server's thread and are reached inside run(); the
    // benchmarks take only the base address from it directly.
    FakeBackend& server() { return *m_server; }

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<FakeBackend> m_server;
};

// Signs the bench's session in against `server`.
void signIn(const QUrl& server)
{
    // Called before the rounds build their AuthSession, so each new session finds the connection,
    // the open scope and the token already in place.
    POSConnection::save(server, QStringLiteral("replies"));
    AppDatabase::shared().activateScope(server, QStringLiteral("replies"), 1);
    KeychainHelper::save(QStringLiteral("bench-token"), QStringLiteral("orbelpos_access_token"));
}

void report(benchmark::State& state, const std::string& figure, double longestOwn, double longest)
{
    state.counters["longest_stall_ms"] = longest;
    state.counters["longest_own_stall_ms"] = longestOwn;
    // Gives 1 or 0, so the verdict stands among the counters next to the figures it was drawn
    // from.
    state.counters["target_met"] = orbel::bench::atMost(figure, longestOwn, kLongestStallMs, "ms") ? 1 : 0;
}

// Contactos: the customer is picked and its detail read from the server.
void BM_CustomerDetailOf15MB(benchmark::State& state)
{
    ServerThread shop;
    const QByteArray body = hugeBody("name", true);
    // The body is captured by value, but QByteArray shares its data, so the 15 MB are not copied
    // for it.
    shop.run([&shop, body] {
        shop.server().on("GET", QStringLiteral("contactapi/%1").arg(kCustomer),
                         FakeBackend::Reply::raw(body, 200, "application/json"));
    });
    signIn(shop.server().baseUrl());
    // The stored customer carries a short name, and no amount due is set on it here. The 12.5 the
    // loop waits for is thus the mark of the server's reply.
    LocalContact customer;
    customer.id = kCustomer;
    customer.name = QStringLiteral("Grande");
    customer.type = QStringLiteral("customer");
    AppDatabase::shared().upsertContact(customer, std::nullopt);

    double longest = 0;
    double longestOwn = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            // A new session and screen for each round, so that the detail read in the round before
            // cannot satisfy the wait.
            AuthSession session;
            ContactsController screen(session);
            screen.reload();
            // Started after reload(), so listing the contacts is not measured, and before
            // select(), so the request itself is.
            orbel::bench::StallProbe probe;
            screen.select(customer);
            QElapsedTimer clock;
            clock.start();
            // Both conditions are needed: no load running could also mean that none has begun, and
            // the amount alone could show while a load is still at work.
            while ((screen.profileLoadsRunning() > 0 || screen.profileSellDue() != 12.5) && clock.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            probe.stop();
            // The loop also ends after a minute, so the same condition is tested again to tell a
            // finished read from a timeout.
            if (screen.profileLoadsRunning() > 0 || screen.profileSellDue() != 12.5)
                fail("the customer's detail was not read");
            longest = std::max(longest, probe.longestMs());
            longestOwn = std::max(longestOwn, probe.longestOwnMs());
        }
    }
    report(state, "replies: a customer's detail of 15 MB, longest stall", longestOwn, longest);
}
BENCHMARK(BM_CustomerDetailOf15MB)->Iterations(1)->Unit(benchmark::kMillisecond);

// A sale the server refuses in 15 MB of words.
void BM_RefusalOf15MB(benchmark::State& state)
{
    ServerThread shop;
    const QByteArray body = hugeBody("message", false);
    shop.run([&shop, body] {
        shop.server().on("POST", QStringLiteral("sell"), FakeBackend::Reply::raw(body, 422, "application/json"));
    });
    signIn(shop.server().baseUrl());

    double longest = 0;
    double longestOwn = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            // Path, sale and token are built before the probe starts, which leaves their cost out
            // of the stall.
            const QString path = QStringLiteral("sell");
            const QJsonObject sale{{"contact_id", kCustomer}, {"final_total", 10}};
            const QString token = QStringLiteral("bench-token");
            orbel::bench::StallProbe probe;
            const WriteOutcome outcome = orbel::test::awaitTask(APIClient::shared().post(path, sale, token), 60000);
            probe.stop();
            // Looking at the first words is enough to show that the server's text came through,
            // and it happens after the probe has stopped.
            if (!outcome.refused() || !outcome.words.startsWith(QStringLiteral("Grande xxx")))
                fail("the refusal was not read");
            longest = std::max(longest, probe.longestMs());
            longestOwn = std::max(longestOwn, probe.longestOwnMs());
        }
    }
    report(state, "replies: a refusal of 15 MB, longest stall", longestOwn, longest);
}
BENCHMARK(BM_RefusalOf15MB)->Iterations(1)->Unit(benchmark::kMillisecond);

// Waits while `pending` holds, the window's events handled, up to a minute.
void waitWhile(const std::function<bool()>& pending)
{
    // Says nothing when the minute runs out, so callers test afterwards for the result they were
    // waiting for.
    QElapsedTimer clock;
    clock.start();
    while (pending() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

// The sign-in screen: the password sent, refused in 15 MB of words.
void BM_SignInRefusalOf15MB(benchmark::State& state)
{
    ServerThread shop;
    const QByteArray body = hugeBody("message", false);
    // Answered a moment after it arrives: the measure starts once the
    // request has gone, so that it counts the reply's road only (the
    // sign-in's own start, which opens the account's store, is not it).
    shop.run([&shop, body] {
        shop.server().on("POST", QStringLiteral("mobile/login"),
                         FakeBackend::Reply::raw(body, 422, "application/json").delayed(300));
    });
    // Only the connection is saved, without signIn's token and scope, because here the sign-in
    // screen does the signing in.
    POSConnection::save(shop.server().baseUrl(), QStringLiteral("replies"));

    double longest = 0;
    double longestOwn = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            AuthSession session;
            LoginView screen(session);
            screen.resize(1100, 700);
            screen.show();
            waitWhile([&] { return !screen.isVisible(); });
            auto* message = screen.findChild<QLabel*>(QStringLiteral("sessionErrorLabel"));
            screen.controller()->setUsername(QStringLiteral("replies"));
            screen.controller()->setPassword(QStringLiteral("clave"));
            // The server's count keeps growing from round to round, so the number before this
            // sign-in is noted and the wait is for it to change. With one request a round, the
            // third round starts from 2.
            int asked = 0;
            shop.run([&] { asked = shop.server().requestCount("POST", QStringLiteral("mobile/login")); });
            screen.controller()->performLogin();
            // The count is read on the server's thread at each turn. The reply is held back 300
            // ms, which leaves time to see the request arrive and start the probe before the
            // answer comes.
            waitWhile([&] {
                int now = 0;
                shop.run([&] { now = shop.server().requestCount("POST", QStringLiteral("mobile/login")); });
                return now == asked;
            });
            orbel::bench::StallProbe probe;
            // Relies on the label being empty beforehand, which is one reason for a new LoginView
            // in each round.
            waitWhile([&] { return message->text().isEmpty(); });
            // The words laid out and painted.
            screen.repaint();
            probe.stop();
            if (!message->text().contains(QStringLiteral("Grande xxx")))
                fail("the sign-in's refusal was not shown");
            longest = std::max(longest, probe.longestMs());
            longestOwn = std::max(longestOwn, probe.longestOwnMs());
        }
    }
    report(state, "replies: a sign-in refused in 15 MB, longest stall", longestOwn, longest);
}
BENCHMARK(BM_SignInRefusalOf15MB)->Iterations(1)->Unit(benchmark::kMillisecond);

// The reports hub: a report whose one text cell is 15 MB long, shown.
void BM_ReportCellOf15MB(benchmark::State& state)
{
    ServerThread shop;
    const QString text = QStringLiteral("Grande ") + QString(15'000'000, QLatin1Char('x'));
    // The big report has two rows and the warm one has a single row, so the row count tells which
    // of them the grid holds.
    const QByteArray body = QJsonDocument(QJsonObject{{"columns", QJsonArray{"producto", "total"}},
                                                      {"rows", QJsonArray{QJsonArray{text, 12.5}, QJsonArray{"Funda", 3}}}})
                                .toJson(QJsonDocument::Compact);
    shop.run([&shop, body] {
        // The order matters: the rounds pick the big report as reports().at(1).
        const QJsonArray entries{QJsonObject{{"id", "warm"}, {"title", "Semana"}, {"endpoint", "reports/warm"}},
                                 QJsonObject{{"id", "big"}, {"title", "Grande"}, {"endpoint", "reports/big"}}};
        shop.server().on("GET", QStringLiteral("reports/catalog"), FakeBackend::Reply::json(QJsonObject{{"data", entries}}));
        shop.server().on("GET", QStringLiteral("reports/warm"),
                         FakeBackend::Reply::json(QJsonObject{{"columns", QJsonArray{"concepto", "total"}},
                                                              {"rows", QJsonArray{QJsonArray{"a", 1}}}}));
        shop.server().on("GET", QStringLiteral("reports/big"), FakeBackend::Reply::raw(body, 200, "application/json"));
    });
    signIn(shop.server().baseUrl());
    QSettings().setValue(QStringLiteral("orbelpos_is_admin"), true);

    double longest = 0;
    double longestOwn = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            AuthSession session;
            ReportsHubView hub(session);
            hub.resize(1400, 900);
            hub.show();
            // The screen stands on the small report first.
            waitWhile([&] {
                // Waits until both reports are listed, the small one is loaded and built, and the
                // glyph warm-up timer is gone, so none of that work falls inside the probe.
                return hub.controller()->reports().size() != 2 || !hub.controller()->table().hasData()
                       || hub.controller()->loadingData() || hub.building()
                       || hub.findChild<QTimer*>(QStringLiteral("reportGlyphWarmup"));
            });
            // Holds once the big report is selected, its two rows are in the grid, and nothing is
            // cached, loading or being built. The grid is looked up afresh at each call and may
            // not exist yet, hence the test before its model is used.
            const auto shown = [&] {
                auto* grid = hub.findChild<QTableView*>(QStringLiteral("reportGridTable"));
                return hub.controller()->selected() && hub.controller()->selected()->id == QStringLiteral("big") && grid
                       && grid->model()->rowCount() == 2 && !hub.controller()->showingCachedData()
                       && !hub.controller()->loadingData() && !hub.building();
            };
            orbel::bench::StallProbe probe;
            hub.controller()->setSelected(hub.controller()->reports().at(1));
            // The empty callback is deliberate: the end of the task is not enough, as the table
            // may still be building, so the wait below goes by what is shown.
            QCoro::connect(hub.controller()->loadData(session.accessToken()), &hub, [] {});
            waitWhile([&] { return !shown(); });
            // repaint() paints at once instead of queuing it, so drawing the long cell is counted
            // before the probe stops.
            hub.repaint();
            probe.stop();
            if (!shown())
                fail("the report was not shown");
            longest = std::max(longest, probe.longestMs());
            longestOwn = std::max(longestOwn, probe.longestOwnMs());
        }
    }
    report(state, "replies: a report's cell of 15 MB, longest stall", longestOwn, longest);
}
BENCHMARK(BM_ReportCellOf15MB)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    orbel::bench::BenchProgram program(argc, argv);
    program.openShop();
    // Delivered before any benchmark runs, so the rounds start with the monitor already told true.
    SyncEngine::shared().monitor()->deliver(true);
    return program.run();
}
