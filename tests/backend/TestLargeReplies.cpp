// A reply of megabytes, whatever its status, is received, copied and parsed
// beside the window: the window's thread touches none of its body, the caller
// gets what it asked for (an error's words cut to what a screen holds), and a
// caller whose owner went meanwhile gets the cancellation.
#include "backend/APIClient.h"

#include "backend/AuthError.h"
#include "backend/NetworkAccess.h"
#include "backend/NetworkError.h"
#include "backend/POSConnection.h"
#include "core/TextLimit.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/QtWait.h"
#include "support/WriteRoutes.h"

#include <QScopeGuard>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;

namespace largereplies {

const QString& hugeText()
{
    static const QString text = QStringLiteral("Grande ") + QString(15'000'000, QLatin1Char('x'));
    return text;
}

// A 2xx carries the text in its record, an error in its words.
QByteArray hugeBody(int status)
{
    const QJsonObject object = status < 300 ? QJsonObject{{"data", QJsonObject{{"id", 7}, {"name", hugeText()}}}}
                                            : QJsonObject{{"message", hugeText()}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// What a call handed its caller, read the same way for every call.
struct Got
{
    qsizetype recordText = -1;
    QString words;
    bool cancelled = false;
};

QString wordsOf(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AuthError& error) {
        return error.errorDescription();
    } catch (const NetworkError& error) {
        return QStringLiteral("network:%1").arg(int(error.kind()));
    } catch (...) {
    }
    return QStringLiteral("<other>");
}

qsizetype nameSize(const QJsonObject& reply)
{
    return reply.value("data").toObject().value("name").toString().size();
}

// A call through the client, awaited to its end; `owner` may be null.
using Call = std::function<QCoro::Task<Got>(const QObject* owner)>;

QCoro::Task<Got> byGetJSON(const QObject* owner)
{
    Got got;
    try {
        const QString path = QStringLiteral("huge");
        const APIClient::Query query;
        const QString token = QStringLiteral("tok");
        QCoro::Task<QJsonObject> reading = APIClient::shared().getJSON(path, query, token, owner);
        const QJsonObject reply = co_await std::move(reading);
        got.recordText = nameSize(reply);
    } catch (const NetworkError& error) {
        got.cancelled = error.kind() == NetworkError::Kind::cancelled;
    } catch (...) {
        got.words = wordsOf(std::current_exception());
    }
    co_return got;
}

QCoro::Task<Got> byGetBody(const QObject* owner)
{
    Got got;
    try {
        const QString path = QStringLiteral("huge");
        const APIClient::Query query;
        const QString token = QStringLiteral("tok");
        QCoro::Task<NetworkAccess::HttpReply> reading = APIClient::shared().getBody(path, query, token, owner);
        const NetworkAccess::HttpReply reply = co_await std::move(reading);
        // Copied by the test itself, after the watch was read.
        got.recordText = reply.bodyInPlace ? reply.bodyInPlaceSize : reply.body.size();
    } catch (const NetworkError& error) {
        got.cancelled = error.kind() == NetworkError::Kind::cancelled;
    } catch (...) {
        got.words = wordsOf(std::current_exception());
    }
    co_return got;
}

QCoro::Task<Got> byWrite(QByteArray method)
{
    const QJsonObject body{{"note", "hola"}};
    const QString path = QStringLiteral("huge");
    const QString token = QStringLiteral("tok");
    QCoro::Task<WriteOutcome> writing =
        method == "POST" ? APIClient::shared().post(path, body, token) : APIClient::shared().put(path, body, token);
    const WriteOutcome outcome = co_await std::move(writing);
    Got got;
    if (outcome.accepted())
        got.recordText = nameSize(outcome.record);
    else
        got.words = outcome.words;
    co_return got;
}

} // namespace largereplies

namespace {

using namespace largereplies;

class LargeRepliesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        POSConnection::save(server.baseUrl(), QStringLiteral("cajero"));
    }
    void TearDown() override
    {
        orbel::test::forgetWritesReceived();
        ORBEL_TRY_COMPARE_WITH_TIMEOUT(NetworkAccess::requestsUnderWay(), 0, 30000);
    }
    FakeBackend server;
};

TEST_F(LargeRepliesTest, AFifteenMegabyteReplyIsReadBesideTheWindowWhateverItsStatus)
{
    struct Road
    {
        const char* what;
        QByteArray method;
        Call call;
        // The body handed over as it came (getBody), not its record.
        bool raw = false;
    };
    const Road roads[] = {
        {"getJSON", "GET", &byGetJSON},
        {"getBody", "GET", &byGetBody, true},
        {"post", "POST", [](const QObject*) { return byWrite("POST"); }},
        {"put", "PUT", [](const QObject*) { return byWrite("PUT"); }},
    };
    for (const int status : {200, 422, 500}) {
        const QByteArray body = hugeBody(status);
        for (const Road& road : roads) {
            SCOPED_TRACE(std::string(road.what) + " " + std::to_string(status));
            server.on(road.method, QStringLiteral("huge"), FakeBackend::Reply::raw(body, status, "application/json"));
            NetworkAccess::resetBodyWatch();
            const Got got = awaitTask(road.call(nullptr), 60000);
            EXPECT_EQ(NetworkAccess::largestBodyOnAppThread(), 0);
            if (status < 300) {
                // The whole reply reaches the caller: a raw body as sent.
                EXPECT_EQ(got.recordText, road.raw ? body.size() : hugeText().size());
                continue;
            }
            // The server's words, no more of them than a screen holds.
            EXPECT_TRUE(got.words.startsWith(QStringLiteral("Grande xxx"))) << got.words.left(60).toStdString();
            EXPECT_LE(got.words.size(), TextLimit::kMostShown + 1);
        }
    }
}

// The owner goes at three moments: before the request leaves, while the
// server holds its reply back, and once the reply is in and being read.
TEST_F(LargeRepliesTest, AReadWhoseOwnerWentMeanwhileGetsTheCancellation)
{
    enum class When { atOnce, whileHeld, whileRead };
    for (const Call& call : {Call(&byGetJSON), Call(&byGetBody)}) {
        for (const int status : {200, 500}) {
            for (const When when : {When::atOnce, When::whileHeld, When::whileRead}) {
                SCOPED_TRACE(std::to_string(status) + " at moment " + std::to_string(int(when)));
                FakeBackend::Reply reply = FakeBackend::Reply::raw(hugeBody(status), status, "application/json");
                if (when == When::whileHeld)
                    reply.delayed(2000);
                server.on("GET", QStringLiteral("huge"), reply);
                auto owner = std::make_unique<QObject>();
                auto done = std::make_shared<std::optional<Got>>();
                const auto await = [](QCoro::Task<Got> task, std::shared_ptr<std::optional<Got>> into) -> QCoro::Task<> {
                    *into = co_await std::move(task);
                };
                const int before = server.requestCount("GET", QStringLiteral("huge"));
                QCoro::Task<Got> calling = call(owner.get());
                QCoro::Task<> running = await(std::move(calling), done);
                if (when == When::whileHeld) {
                    ORBEL_TRY_VERIFY(server.requestCount("GET", QStringLiteral("huge")) > before);
                }
                if (when == When::whileRead) {
                    // The transfer has ended (its count is gone) while the
                    // call still counts: its body is being read on a worker.
                    ORBEL_TRY_VERIFY_WITH_TIMEOUT(NetworkAccess::requestsUnderWay() == 1 || done->has_value(), 30000);
                    if (done->has_value()) {
                        // Read before the owner could go: nothing to tell.
                        continue;
                    }
                }
                owner.reset();
                ORBEL_TRY_VERIFY_WITH_TIMEOUT(done->has_value(), 30000);
                EXPECT_TRUE((*done)->cancelled) << "text " << (*done)->recordText << " words "
                                                << (*done)->words.left(40).toStdString();
            }
        }
    }
}

// The network thread has ended the request and handed its reply over; the
// owner goes before the window's thread takes it: the caller gets the
// cancellation, never a reply for a screen that is gone. The window's thread
// is held (as a long layout holds it) while the reply crosses; the server
// answers from a thread of its own meanwhile.
TEST(LargeRepliesOwnerTest, AReplyWhoseOwnerWentWhileItCrossedGetsTheCancellation)
{
    QThread serverThread;
    QObject serverContext;
    serverContext.moveToThread(&serverThread);
    serverThread.start();
    std::unique_ptr<FakeBackend> server;
    const auto onServer = [&](const std::function<void()>& work) {
        QMetaObject::invokeMethod(&serverContext, work, Qt::BlockingQueuedConnection);
    };
    onServer([&] {
        server = std::make_unique<FakeBackend>();
        server->on("GET", QStringLiteral("small"), FakeBackend::Reply::json(QJsonObject{{"id", 1}}));
    });
    const auto stopServer = qScopeGuard([&] {
        onServer([&] { server.reset(); });
        serverThread.quit();
        serverThread.wait();
    });
    POSConnection::save(server->baseUrl(), QStringLiteral("cajero"));

    auto owner = std::make_unique<QObject>();
    struct Ended {
        bool done = false;
        bool cancelled = false;
        int status = 0;
    };
    auto ended = std::make_shared<Ended>();
    const auto call = [](const QObject* cancelWith, std::shared_ptr<Ended> into) -> QCoro::Task<> {
        try {
            const QNetworkRequest request(APIClient::queryURL(QStringLiteral("small"), {}));
            const QByteArray method("GET");
            const QByteArray body;
            const NetworkAccess::HttpReply reply = co_await NetworkAccess::send(request, method, body, 10000, cancelWith);
            into->status = reply.status;
        } catch (const NetworkError& error) {
            into->cancelled = error.kind() == NetworkError::Kind::cancelled;
        } catch (...) {
        }
        into->done = true;
    };
    QCoro::Task<> calling = call(owner.get(), ended);
    // Held while the request goes, is answered and its reply is handed over.
    QThread::msleep(1500);
    ASSERT_FALSE(ended->done);
    owner.reset();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(ended->done, 15000);
    EXPECT_TRUE(ended->cancelled) << "status " << ended->status;
    int answered = 0;
    onServer([&] { answered = server->requestCount("GET", QStringLiteral("small")); });
    EXPECT_EQ(answered, 1);
}

} // namespace
