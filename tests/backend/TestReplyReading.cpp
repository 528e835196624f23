// What every reader of a reply agrees on: one rule says what a refusal inside
// a 200 is, for a write and for a read alike; and replies are read on a pool
// of their own, so that work holding the application's shared pool (pictures
// being decoded, a store being opened) never holds an answer.
#include "backend/APIClient.h"

#include "backend/POSConnection.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/QtWait.h"
#include "support/WriteRoutes.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;

namespace {

// The client is one for the whole process, so each test points it at its own server by saving that
// server's address as the connection.
class ReplyReadingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        POSConnection::save(server.baseUrl(), QStringLiteral("cajero"));
    }
    // The record of received writes lives outside the fixture and would otherwise carry over into
    // the next test.
    void TearDown() override { orbel::test::forgetWritesReceived(); }
    FakeBackend server;
    APIClient& api = APIClient::shared();
};

TEST_F(ReplyReadingTest, ARefusalInsideA200IsReadTheSameByAWriteAndARead)
{
    struct Shape {
        const char* name;
        QJsonObject reply;
        // The words of a refusal; none: what was asked.
        std::optional<QString> refusal;
    };
    const QString fallback = QStringLiteral("Rechazado");
    // The words come from "message", "msg", the error text or the error object's own message, and
    // from the fallback when there are none. The text "false" counts as false and "Error" matches
    // in spite of its capital, but a count such as "ok": 3 is no refusal.
    const Shape shapes[] = {
        {"success false", {{"success", false}, {"message", "Licencia vencida"}}, QStringLiteral("Licencia vencida")},
        {"ok false", {{"ok", false}, {"msg", "Sin permiso"}}, QStringLiteral("Sin permiso")},
        {"ok as text", {{"ok", "false"}, {"message", "Caja cerrada"}}, QStringLiteral("Caja cerrada")},
        {"error object", {{"error", QJsonObject{{"message", "Dato inválido"}}}}, QStringLiteral("Dato inválido")},
        {"error true", {{"error", true}, {"message", "Falló"}}, QStringLiteral("Falló")},
        {"error text", {{"error", "Reporte no disponible"}}, QStringLiteral("Reporte no disponible")},
        {"status error", {{"status", "error"}, {"message", "Licencia vencida"}}, QStringLiteral("Licencia vencida")},
        {"status error without words", {{"status", "Error"}}, fallback},
        {"success false without words", {{"success", false}}, fallback},
        // What was asked, whatever else it holds.
        {"success true", {{"success", true}, {"data", QJsonArray{}}}, std::nullopt},
        {"a record", {{"id", 4}, {"name", "Caja"}}, std::nullopt},
        {"a summary counting its ok items", {{"ok", 3}, {"data", QJsonArray{}}}, std::nullopt},
        {"another status", {{"status", "final"}, {"data", QJsonArray{}}}, std::nullopt},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        server.clearRoutes();
        // The "*" answers any method, so the POST and the GET below get the very same reply.
        server.on("*", QStringLiteral("thing"), FakeBackend::Reply::json(shape.reply));
        const QJsonObject body{{"a", 1}};
        const WriteOutcome written = awaitTask(api.post(QStringLiteral("thing"), body, QStringLiteral("t")));
        const QJsonObject read = awaitTask(api.getJSON(QStringLiteral("thing"), {}, QStringLiteral("t")));
        // A write carries its own verdict, but a read hands back plain JSON, so the refusal has to
        // be asked for here.
        const std::optional<QString> readRefusal = WriteOutcome::readRefusalOf(read, fallback);
        EXPECT_EQ(written.refused(), shape.refusal.has_value());
        EXPECT_EQ(readRefusal.has_value(), shape.refusal.has_value());
        if (shape.refusal) {
            // A failed EXPECT does not stop the test, so value_or() keeps this line from reading
            // an empty optional.
            EXPECT_EQ(readRefusal.value_or(QString()), *shape.refusal);
            EXPECT_EQ(written.message(fallback), *shape.refusal);
        }
    }
}

TEST_F(ReplyReadingTest, AReplyArrivesWhileTheSharedPoolIsFullyHeld)
{
    // Every thread of the application's shared pool held, as picture
    // decoding may hold it.
    QThreadPool* shared = QThreadPool::globalInstance();
    // Each job copies these pointers, so the semaphores live as long as any job that still uses
    // them.
    auto release = std::make_shared<QSemaphore>();
    auto started = std::make_shared<QSemaphore>();
    const int held = shared->maxThreadCount();
    for (int i = 0; i < held; ++i) {
        shared->start([release, started] {
            started->release();
            release->acquire();
        });
    }
    // Runs on every way out, including a failed ASSERT. Without it the jobs would stay blocked and
    // the pool could never finish, hanging the process at exit.
    const auto freePool = qScopeGuard([&] {
        release->release(held);
        shared->waitForDone();
    });
    // Waits until every job is really running. With a single thread still free, a reply could be
    // read on the shared pool and the test would prove nothing.
    ASSERT_TRUE(started->tryAcquire(held, 5000));

    server.on("GET", QStringLiteral("sale"), FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"id", 12}}}}));
    server.on("POST", QStringLiteral("sell"), FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"id", 13}}}}));
    // The results are shared with the coroutines, so one that finishes after the test has given up
    // still writes to live memory.
    auto read = std::make_shared<std::optional<QJsonObject>>();
    auto sold = std::make_shared<std::optional<WriteOutcome>>();
    // The target is a parameter, which the coroutine keeps in its own frame. A capture would
    // belong to the lambda object and could be gone when the coroutine resumes.
    const auto readIt = [](std::shared_ptr<std::optional<QJsonObject>> into) -> QCoro::Task<> {
        const APIClient::Query none;
        QCoro::Task<QJsonObject> reading = APIClient::shared().getJSON(QStringLiteral("sale"), none, QStringLiteral("t"));
        *into = co_await std::move(reading);
    };
    const auto sell = [](std::shared_ptr<std::optional<WriteOutcome>> into) -> QCoro::Task<> {
        const QJsonObject body{{"sells", QJsonArray{}}};
        QCoro::Task<WriteOutcome> writing = APIClient::shared().post(QStringLiteral("sell"), body, QStringLiteral("t"));
        *into = co_await std::move(writing);
    };
    // A QCoro task starts running when it is called, so the read and the write are under way
    // together before the wait begins.
    QCoro::Task<> reading = readIt(read);
    QCoro::Task<> selling = sell(sold);
    // The shared pool is still blocked here, since the guard frees it only when the test ends;
    // both answers must arrive without it.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(read->has_value() && sold->has_value(), 10000);
    EXPECT_EQ((*read)->value("data").toObject().value("id").toInt(), 12);
    EXPECT_TRUE((*sold)->accepted());
    EXPECT_EQ((*sold)->data().value("id").toInt(), 13);
}

} // namespace
