/*
 * Drives the shared API client against a fake server on this machine and checks how replies and
 * transport failures become results. The usual test registers routes, runs a coroutine call to its
 * end with awaitTask() and then examines both the result and the request the server recorded.
 * Calls that return JSON, a body or a page throw on failure, while post, put, remove and upload
 * return a WriteOutcome that says whether the write was taken, refused, never sent or may have
 * arrived. The closing tests follow the marks kept for writes of unknown fate, which decide what a
 * repeat of the same write does.
 */
#include "backend/APIClient.h"

#include "backend/AuthError.h"
#include "backend/ErrorText.h"
#include "backend/FileReadError.h"
#include "backend/NetworkAccess.h"
#include "backend/NetworkError.h"
#include "backend/POSConnection.h"
#include "backend/ReplyFormatError.h"
#include "backend/SessionNotifier.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/WriteRoutes.h"
#include "support/TestHome.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QScopeGuard>
#include <QDir>
#include <QSettings>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;

namespace {

// Gives each test a fake server of its own, while the client is one object shared by them all.
// What the client remembers about unsettled writes would therefore reach the next test if
// TearDown() did not clear it.
class APIClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no call is made without a
        // server.
        ASSERT_TRUE(server.isListening());
        // The client takes its address from the saved connection, so this line sends its requests
        // to the fake server. It also undoes the address that an earlier test may have saved.
        POSConnection::save(server.baseUrl(), QStringLiteral("cajero"));
    }
    // These probe the client itself with routes of their own.
    void TearDown() override { orbel::test::forgetWritesReceived(); }

    APIClient& api = APIClient::shared();
    FakeBackend server;
};

// The server-side error text of a call, or a marker when it did not throw AuthError.
QString authErrorText(QCoro::Task<QJsonObject> task)
{
    // Only AuthError becomes text. An exception of another type passes through and gtest reports
    // it as the failure of the test.
    try {
        awaitTask(std::move(task));
    } catch (const AuthError& error) {
        return error.errorDescription();
    }
    return QStringLiteral("<no AuthError>");
}

// One reply from the server and the text that the resulting AuthError must carry.
struct StatusCase {
    int status;
    QByteArray body;
    QString expected;
};

// The words are looked for in a fixed order. A message inside an "error" object comes first, so
// the first such body gives "A". When "error" is plain text the top-level "message" goes before
// it, which gives "B", and "msg" also serves. A message that is not text, such as 12, leaves "HTTP
// 500". For 429 and 503 the body's words are passed over and a "busy:" code with the status is
// given.
TEST_F(APIClientTest, ErrorStatusesMapToServerMessages)
{
    const QString proxyPage =
        QStringLiteral("Un equipo intermedio de la red respondió HTTP 404 en lugar del servidor: no se tomó nada.");
    const StatusCase cases[] = {
        {429, R"({"message":"slow down"})", QStringLiteral("busy:429")},
        {503, R"({"message":"maintenance"})", QStringLiteral("busy:503")},
        {500, R"({"error":{"message":"A"},"message":"B"})", QStringLiteral("A")},
        {500, R"({"error":"A","message":"B"})", QStringLiteral("B")},
        {500, R"({"msg":"C"})", QStringLiteral("C")},
        {422, R"({"message":"Falta el nombre","errors":{"name":["required"]}})", QStringLiteral("Falta el nombre")},
        // Not the server's JSON: a proxy's or a gateway's page, which judged nothing.
        {404, "", proxyPage},
        {404, "<html>not here</html>", proxyPage},
        {500, R"({"message":12})", QStringLiteral("HTTP 500")},
        // The server's JSON list is its answer as an object is.
        {500, R"(["not","an","object"])", QStringLiteral("not")},
        {422, R"(["Nombre ya en uso"])", QStringLiteral("Nombre ya en uso")},
        {422, R"([{"message":"Falta el nombre"}])", QStringLiteral("Falta el nombre")},
        {403, R"({"message":"Sin permiso"})", QStringLiteral("Sin permiso")},
    };
    for (const StatusCase& c : cases) {
        // Several cases share a status, so the body is traced as well to tell which one failed.
        SCOPED_TRACE(c.status);
        SCOPED_TRACE(c.body.constData());
        // Every body is labelled as JSON, even the HTML one, so the client has to judge by the
        // content and not by the header.
        server.on("GET", "probe", FakeBackend::Reply::raw(c.body, c.status, "application/json"));
        EXPECT_EQ(authErrorText(api.getJSON("probe", {}, "tok")), c.expected);
    }
}

TEST_F(APIClientTest, BusyErrorsAreRecognisable)
{
    // There is no body, so the status alone must make the error a busy one.
    server.on("GET", "probe", FakeBackend::Reply::empty(503));
    try {
        awaitTask(api.getJSON("probe", {}, "tok"));
        // Reached only if the call did not throw. FAIL() returns from the test and does not run
        // the handler below.
        FAIL() << "no error";
    } catch (const AuthError& error) {
        EXPECT_TRUE(error.isBusy());
        EXPECT_EQ(error.kind(), AuthError::Kind::server);
    }
}

// Errors from a reply carry its status and the pause the server asked for,
// given in seconds or as a date; an unreadable value asks for none.
TEST_F(APIClientTest, ErrorsCarryTheStatusAndRetryAfter)
{
    server.on("GET", "probe", FakeBackend::Reply::empty(429).header("Retry-After", "7"));
    server.on("GET", "broken", FakeBackend::Reply::json(QJsonObject{{"message", "Fallo"}}, 500));
    try {
        awaitTask(api.getJSON("probe", {}, "tok"));
        FAIL() << "no error";
    } catch (const AuthError& error) {
        EXPECT_EQ(error.httpStatus(), 429);
        EXPECT_EQ(error.retryAfterSeconds(), 7);
    }
    try {
        awaitTask(api.getJSON("broken", {}, "tok"));
        FAIL() << "no error";
    } catch (const AuthError& error) {
        EXPECT_EQ(error.httpStatus(), 500);
        // No header means no stated pause, which is kept apart from a pause of 0 seconds.
        EXPECT_EQ(error.retryAfterSeconds(), std::nullopt);
        EXPECT_EQ(error.errorDescription(), QStringLiteral("Fallo"));
    }

    // A fixed "now" keeps the date cases repeatable.
    const QDateTime now(QDate(2025, 3, 10), QTime(9, 30), Qt::UTC);
    // Spaces around the number are ignored.
    EXPECT_EQ(APIClient::retryAfterSeconds("  12 ", now), 12);
    // From 09:30:00 to 09:30:45 is a pause of 45 seconds.
    EXPECT_EQ(APIClient::retryAfterSeconds("Mon, 10 Mar 2025 09:30:45 +0000", now), 45);
    // A date half an hour in the past gives 0, never a negative pause.
    EXPECT_EQ(APIClient::retryAfterSeconds("Mon, 10 Mar 2025 09:00:00 +0000", now), 0);
    // A negative number counts as unreadable; it is not raised to 0 as a past date is.
    EXPECT_EQ(APIClient::retryAfterSeconds("-3", now), std::nullopt);
    EXPECT_EQ(APIClient::retryAfterSeconds("pronto", now), std::nullopt);
    EXPECT_EQ(APIClient::retryAfterSeconds("", now), std::nullopt);
}

TEST_F(APIClientTest, Unauthorized401PostsSessionInvalidOnce)
{
    // The spy must exist before the call, since it records only the signals sent after it was
    // made.
    QSignalSpy spy(SessionNotifier::shared(), &SessionNotifier::sessionInvalid);
    // The server's own words are dropped for a 401: the user sees the fixed text about the
    // credentials.
    server.on("GET", "probe", FakeBackend::Reply::json(QJsonObject{{"message", "whatever"}}, 401));
    try {
        awaitTask(api.getJSON("probe", {}, "tok"));
        FAIL() << "no error";
    } catch (const AuthError& error) {
        EXPECT_EQ(error.kind(), AuthError::Kind::invalidCredentials);
        EXPECT_EQ(error.errorDescription(), QStringLiteral("Usuario o contraseña API incorrectos."));
    }
    EXPECT_EQ(spy.count(), 1);

    // 403 is an ordinary error status: no notification.
    server.on("GET", "probe", FakeBackend::Reply::json(QJsonObject{{"message", "no"}}, 403));
    EXPECT_EQ(authErrorText(api.getJSON("probe", {}, "tok")), QStringLiteral("no"));
    // The count is still the 1 from the 401, so the 403 added nothing.
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(APIClientTest, SuccessBodies)
{
    server.on("DELETE", "sell/7", FakeBackend::Reply::empty(204));
    const WriteOutcome deleted = awaitTask(api.remove("sell/7", "tok"));
    EXPECT_TRUE(deleted.accepted());
    // Accepted does not imply a record: with a 204 there is nothing to read, and callers must cope
    // with an empty one.
    EXPECT_TRUE(deleted.record.isEmpty());

    // A write answered with nothing was taken; a read answered with nothing
    // is unreadable, never an empty record or list.
    server.on("PUT", "sell/7", FakeBackend::Reply::raw("", 200));
    server.on("POST", "sell", FakeBackend::Reply::raw("", 201));
    EXPECT_TRUE(awaitTask(api.put("sell/7", {}, "tok")).accepted());
    EXPECT_TRUE(awaitTask(api.post("sell", {}, "tok")).accepted());
    server.on("GET", "empty", FakeBackend::Reply::raw("", 200));
    EXPECT_THROW(awaitTask(api.getJSON("empty", {}, "tok")), ReplyFormatError);

    // A bare list is wrapped as an object with the single key "data", so callers of getJSON() get
    // an object for either form.
    server.on("GET", "list", FakeBackend::Reply::json(QJsonArray{QJsonObject{{"id", 1}}, QJsonObject{{"id", 2}}}));
    const QJsonObject wrapped = awaitTask(api.getJSON("list", {}, "tok"));
    EXPECT_EQ(wrapped.keys(), QStringList{"data"});
    EXPECT_EQ(wrapped.value("data").toArray().size(), 2);

    server.on("GET", "html", FakeBackend::Reply::raw("<html><body>Proxy error</body></html>", 200, "text/html"));
    // The status says success, so the failure is one of format and not an AuthError.
    EXPECT_THROW(awaitTask(api.getJSON("html", {}, "tok")), ReplyFormatError);
}

// A raw GET leaves a large body where the network thread wrote it (nothing
// copied on the main thread), whole; small bodies and other calls read as usual.
TEST_F(APIClientTest, RawGetKeepsLargeBodiesInPlace)
{
    QByteArray large;
    // Writes 0,1,2 and so on until the text passes 3 MiB, far above the size of the small bodies
    // used further down.
    for (int i = 0; large.size() < 3 * 1024 * 1024; ++i)
        large += QByteArray::number(i) + ',';
    const QByteArray json = "{\"rows\":[" + large + "0]}";
    server.on("GET", "year", FakeBackend::Reply::raw(json, 200, "application/json"));
    const NetworkAccess::HttpReply reply = awaitTask(api.getBody("year", {}, "tok"));
    EXPECT_EQ(reply.status, 200);
    // For a body left in place the body field is empty. Code that reads that field directly would
    // take a large reply for an empty one, so bodyBytes() is the way to read either kind.
    EXPECT_TRUE(reply.bodyInPlace);
    EXPECT_TRUE(reply.body.isEmpty());
    EXPECT_EQ(reply.bodyBytes(), json);
    // The ordinary JSON call still reads the same body itself.
    EXPECT_EQ(awaitTask(api.getJSON("year", {}, "tok")).value("rows").toArray().size(), json.count(',') + 1);

    server.on("GET", "week", FakeBackend::Reply::raw(R"({"rows":[1,2]})", 200, "application/json"));
    EXPECT_EQ(awaitTask(api.getBody("week", {}, "tok")).bodyBytes(), QByteArray(R"({"rows":[1,2]})"));
    server.on("GET", "empty", FakeBackend::Reply::raw("", 200));
    // An empty body is accepted here, whereas getJSON() throws on one, because a raw read leaves
    // the judgement to its caller.
    EXPECT_TRUE(awaitTask(api.getBody("empty", {}, "tok")).bodyBytes().isEmpty());

    // An error status still reads the server's own message.
    server.on("GET", "denied", FakeBackend::Reply::raw(R"({"message":"Sin permiso"})", 403, "application/json"));
    try {
        awaitTask(api.getBody("denied", {}, "tok"));
        ADD_FAILURE() << "no error for 403";
    } catch (const AuthError& error) {
        EXPECT_EQ(error.errorDescription(), QStringLiteral("Sin permiso"));
    }
}

TEST_F(APIClientTest, RequestsCarryHeadersPathsAndQueries)
{
    server.on("*", "*", FakeBackend::Reply::json(QJsonObject{{"ok", true}}));

    // Doubled, leading and trailing slashes are removed, so the path arrives as contactapi/12.
    awaitTask(api.getJSON("//contactapi//12/", {}, "secreto"));
    FakeBackend::Request request = *server.lastRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.apiPath, QStringLiteral("contactapi/12"));
    // An empty query must not leave a lone question mark behind the path.
    EXPECT_FALSE(request.rawTarget.contains('?'));
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_EQ(request.header("authorization"), "Bearer secreto");

    // The value contains the characters that separate or encode query items. Left unescaped, the
    // "&" would end it and the "+" could be read as a space.
    awaitTask(api.getJSON("search", {{"q", "a b+c&d=é"}, {"type", "customer"}}, "tok"));
    request = *server.lastRequest();
    EXPECT_EQ(request.queryValue("q"), QStringLiteral("a b+c&d=é"));
    EXPECT_EQ(request.queryValue("type"), QStringLiteral("customer"));
    // The space travels as %20, not as a plus sign.
    EXPECT_TRUE(request.rawTarget.contains("%20"));

    // "?" and "#" inside a path stay part of their segment.
    awaitTask(api.getJSON("notes/a?b#c", {}, "tok"));
    request = *server.lastRequest();
    EXPECT_EQ(request.apiPath, QStringLiteral("notes/a?b#c"));
    EXPECT_TRUE(request.queryItems.isEmpty());

    awaitTask(api.postJSON("sell", QJsonObject{{"sells", QJsonArray{QJsonObject{{"total", 12.5}}}}}, "tok"));
    request = *server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("content-type"), "application/json");
    // The body is compact JSON, on one line.
    EXPECT_FALSE(request.body.contains('\n'));
    EXPECT_EQ(request.json().value("sells").toArray().at(0).toObject().value("total").toDouble(), 12.5);

    awaitTask(api.putJSON("sell/5", QJsonObject{{"status", "final"}}, "tok"));
    request = *server.lastRequest();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.apiPath, QStringLiteral("sell/5"));
    EXPECT_EQ(request.json().value("status").toString(), QStringLiteral("final"));

    // Sequential calls reuse one kept-alive connection.
    EXPECT_EQ(server.connectionCount(), 1);
}

// The first two numbers are the page and page size that were asked for, the last three what must
// be read from the reply. A lastPage equal to currentPage ends the paging.
struct PageCase {
    const char* name;
    QJsonObject reply;
    int page;
    int perPage;
    int items;
    int currentPage;
    int lastPage;
};

// Numbers the records from 1, and only their count matters to the paging rules.
QJsonArray records(int count)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i)
        array.append(QJsonObject{{"id", i + 1}});
    return array;
}

// Needs no server, because pageFromReply() works on a reply object and the two numbers asked for.
TEST(APIClientPagingTest, PagingRules)
{
    // Without paging keys the number of records decides. With 25 asked for, 25 records on page 1
    // suggest another page, so lastPage is 2, while 10 records end at 1. A total of 51 at 25 a
    // page rounds up to 3 pages. The server's own page size counts before the one asked for: 10
    // records are a full page when it says 10, although 50 were wanted.
    const PageCase cases[] = {
        {"full page, no paging keys", {{"data", records(25)}}, 1, 25, 25, 1, 2},
        {"short page, no paging keys", {{"data", records(10)}}, 1, 25, 10, 1, 1},
        {"empty page", {{"data", QJsonArray()}}, 4, 25, 0, 4, 4},
        {"meta with last page", {{"data", records(3)}, {"meta", QJsonObject{{"current_page", 1}, {"last_page", 3}}}}, 1, 25, 3, 1, 3},
        {"meta, no records", {{"data", QJsonArray()}, {"meta", QJsonObject{{"current_page", 1}, {"last_page", 3}}}}, 1, 25, 0, 1, 1},
        {"total and per_page", {{"data", records(25)}, {"total", 51}, {"per_page", 25}}, 1, 25, 25, 1, 3},
        {"full page past total", {{"data", records(25)}, {"total", 51}, {"per_page", 25}}, 3, 25, 25, 3, 4},
        {"nested data object",
         {{"data", QJsonObject{{"data", records(4)}, {"current_page", 2}, {"last_page", 5}}}}, 2, 25, 4, 2, 5},
        {"nested products", {{"data", QJsonObject{{"products", records(2)}}}}, 1, 25, 2, 1, 1},
        {"top-level products", {{"products", records(2)}, {"last_page", "7"}}, 1, 25, 2, 1, 7},
        {"server per_page smaller", {{"data", records(10)}, {"meta", QJsonObject{{"per_page", 10}}}}, 1, 50, 10, 1, 2},
        // Replies that would otherwise ask for pages forever end the paging.
        {"per_page zero", {{"data", records(25)}, {"meta", QJsonObject{{"per_page", 0}}}}, 2, 25, 25, 2, 2},
        {"per_page zero with a total", {{"data", records(25)}, {"total", 900}, {"per_page", "0"}}, 2, 25, 25, 2, 2},
        {"last page below this page",
         {{"data", records(25)}, {"meta", QJsonObject{{"current_page", 5}, {"last_page", 3}}}}, 5, 25, 25, 5, 5},
        {"top-level last page below this page", {{"data", records(25)}, {"last_page", 1}}, 2, 25, 25, 2, 2},
        {"full page on the stated last page", {{"data", records(25)}, {"meta", QJsonObject{{"last_page", 3}}}}, 3, 25, 25, 3, 4},
        {"last page zero is raised to 1", {{"data", records(1)}, {"meta", QJsonObject{{"last_page", 0}}}}, 0, 25, 1, 0, 1},
    };
    // A stated last page is not taken blindly. An empty page ends the paging even when the server
    // names 3 pages. A full page on the stated last page 3 gives 4, so that one more page is asked
    // for. A stated last page lower than the current one, 3 against 5, gives 5 and stops there.
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Numbers sent as text are read too, so a last_page of "7" gives 7.
        const APIClient::Page page = APIClient::pageFromReply(c.reply, c.page, c.perPage);
        EXPECT_EQ(page.items.size(), c.items);
        EXPECT_EQ(page.currentPage, c.currentPage);
        EXPECT_EQ(page.lastPage, c.lastPage);
    }
}

// A 2xx reply that holds no list is unreadable, never an empty list.
TEST_F(APIClientTest, PagedReplyWithoutAListIsUnreadable)
{
    // An empty object, a "data" object without a list inside and a bare message: if any of these
    // were read as zero records, a failed reply would look like an empty catalogue.
    const QJsonObject replies[] = {
        {},
        {{"data", QJsonObject{{"current_page", 1}}}},
        {{"message", "ok"}, {"meta", QJsonObject{{"last_page", 1}}}},
    };
    for (const QJsonObject& reply : replies)
        EXPECT_THROW(APIClient::pageFromReply(reply, 1, 25), ReplyFormatError) << QJsonDocument(reply).toJson().toStdString();
    // The same rule through the whole call: a 200 without a body is no empty page either.
    server.on("GET", "product", FakeBackend::Reply::raw(QByteArray(), 200, "application/json"));
    EXPECT_THROW(awaitTask(api.paged("product", 1, 100, {}, "tok")), ReplyFormatError);
}

// A name with bytes that are not UTF-8 keeps its page readable: the bad
// bytes read as U+FFFD, the other records as sent.
TEST_F(APIClientTest, PageWithBytesThatAreNotUTF8IsRead)
{
    server.on("GET", "product",
              FakeBackend::Reply::raw(QByteArray("{\"data\":[{\"id\":1,\"name\":\"Caf\xff\xfe\"},{\"id\":2,\"name\":\"T\xc3\xa9\"}]}"),
                                      200, "application/json"));
    const APIClient::Page page = awaitTask(api.paged("product", 1, 100, {}, "tok"));
    ASSERT_EQ(page.items.size(), 2);
    // Only the start is compared, so the test does not fix how many replacement characters the two
    // bad bytes become.
    EXPECT_TRUE(page.items[0].value("name").toString().startsWith(QStringLiteral("Caf\uFFFD")));
    EXPECT_EQ(page.items[1].value("name").toString(), QStringLiteral("T\u00e9"));
}

TEST_F(APIClientTest, PagedSendsPageParametersAndReadsTheList)
{
    QList<QJsonObject> all;
    // Of 60 records at 25 a page, page 3 skips 50 and holds the ids 51 to 60, which makes 10 items
    // and a last page of 3.
    for (int i = 0; i < 60; ++i)
        all.append(QJsonObject{{"id", i + 1}});
    server.onPaged("contactapi", all);

    // The query also names a page, 9, but the page argument wins. If both were sent, the server
    // could answer with the wrong page.
    const APIClient::Page page = awaitTask(api.paged("contactapi", 3, 25, {{"page", "9"}, {"type", "customer"}}, "tok"));
    EXPECT_EQ(page.items.size(), 10);
    EXPECT_EQ(page.items.first().value("id").toInt(), 51);
    EXPECT_EQ(page.currentPage, 3);
    EXPECT_EQ(page.lastPage, 3);
    const FakeBackend::Request request = *server.lastRequest();
    EXPECT_EQ(request.queryValue("page"), QStringLiteral("3"));
    EXPECT_EQ(request.queryValue("per_page"), QStringLiteral("25"));
    // The caller's other query items go along unchanged.
    EXPECT_EQ(request.queryValue("type"), QStringLiteral("customer"));
}

// A missing or empty fileName means that the file's own name is sent.
struct UploadCase {
    QString file;
    std::optional<QString> fileName;
    QByteArray expectedName;
    QByteArray expectedType;
};

TEST_F(APIClientTest, UploadSendsOneMultipartPart)
{
    server.on("POST", "expense/:id/attachments", FakeBackend::Reply::json(QJsonObject{{"success", true}}));
    // The length is given because the data contains a zero byte, at which a plain C string would
    // end.
    const QByteArray contents("\x89PNG\r\n\x1a\n\x00\x01binary", 16);
    // The type follows the extension of the file on disk, in either case of letters, and not the
    // name that is sent: a file without an extension sent as x.webp goes out as image/jpeg. In a
    // given name the quote, the carriage return and the line feed each become "_". They would
    // otherwise end the quoted name or start a new header line.
    const UploadCase cases[] = {
        {QStringLiteral("recibo.PNG"), std::nullopt, "recibo.PNG", "image/png"},
        {QStringLiteral("foto.jpg"), QString(), "foto.jpg", "image/jpeg"},
        {QStringLiteral("doc.pdf"), QStringLiteral("fac\"tura\r\n.pdf"), "fac_tura__.pdf", "application/pdf"},
        {QStringLiteral("sin-extension"), QStringLiteral("x.webp"), "x.webp", "image/jpeg"},
        {QStringLiteral("imagen.webp"), std::nullopt, "imagen.webp", "image/webp"},
    };
    for (const UploadCase& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const QString path = orbel::test::homePath() + QLatin1Char('/') + c.file;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        // Closing flushes the data to disk, so the upload reads the whole file.
        file.close();

        EXPECT_TRUE(awaitTask(api.upload("expense/9/attachments", QUrl::fromLocalFile(path), c.fileName, "document", "tok"))
                        .accepted());
        const FakeBackend::Request request = *server.lastRequest();
        EXPECT_EQ(request.params.value("id"), QStringLiteral("9"));
        const QByteArray contentType = request.header("content-type");
        ASSERT_TRUE(contentType.startsWith("multipart/form-data; boundary="));
        // The boundary changes from upload to upload, so it is taken from the header and used to
        // build the expected body.
        const QByteArray boundary = contentType.mid(QByteArray("multipart/form-data; boundary=").size());
        EXPECT_TRUE(boundary.startsWith("OrbelPos-"));
        // The prefix is 9 characters long and 36 more follow, with their letters in upper case.
        EXPECT_EQ(boundary.size(), 9 + 36);
        EXPECT_EQ(boundary.mid(9), boundary.mid(9).toUpper());
        // Compared byte for byte, since a missing line break or closing boundary can make a server
        // reject the form or read it wrongly.
        const QByteArray expected = "--" + boundary + "\r\n"
            + "Content-Disposition: form-data; name=\"document\"; filename=\"" + c.expectedName + "\"\r\n"
            + "Content-Type: " + c.expectedType + "\r\n\r\n" + contents + "\r\n--" + boundary + "--\r\n";
        EXPECT_EQ(request.body, expected);
        EXPECT_EQ(request.header("authorization"), "Bearer tok");
    }
}

TEST_F(APIClientTest, UploadOfUnreadableFileSendsNothing)
{
    server.on("*", "*", FakeBackend::Reply::json(QJsonObject{}));
    const QUrl missing = QUrl::fromLocalFile(orbel::test::homePath() + QStringLiteral("/no-such-file.jpg"));
    // The failure comes back inside the outcome and is not thrown, so a caller that only catches
    // exceptions would miss it.
    const WriteOutcome unread = awaitTask(api.upload("expense/1/attachments", missing, std::nullopt, "file", "tok"));
    EXPECT_EQ(unread.kind, WriteOutcome::Kind::notSent);
    // The outcome keeps the original exception, so the cause can still be told apart by its type.
    EXPECT_THROW(std::rethrow_exception(unread.error), FileReadError);
    EXPECT_TRUE(server.requests().isEmpty());
}

// Transport failures come back as NetworkError (or ReplyFormatError for a
// body that is not JSON), never as a crash or a hang.
TEST_F(APIClientTest, TransportFailuresReachTheCaller)
{
    // Shortens the wait so that the silent replies below fail after 400 ms.
    NetworkAccess::setIdleTimeoutOverride(400);

    server.on("GET", "hang", FakeBackend::Reply::withFault(FakeBackend::Fault::hang));
    try {
        awaitTask(api.getJSON("hang", {}, "tok"));
        FAIL() << "no error";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.kind(), NetworkError::Kind::timedOut);
        EXPECT_FALSE(error.message().isEmpty());
    }

    server.on("GET", "drop", FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection));
    EXPECT_THROW(awaitTask(api.getJSON("drop", {}, "tok")), NetworkError);

    // A body shorter than announced is an error of the transport, not an unreadable reply.
    server.on("GET", "cut", FakeBackend::Reply::withFault(FakeBackend::Fault::truncateBody));
    EXPECT_THROW(awaitTask(api.getJSON("cut", {}, "tok")), NetworkError);

    // The reply would come after 2000 ms, well past the 400 ms limit, so the call has to give up
    // first.
    server.on("POST", "slow", FakeBackend::Reply::json(QJsonObject{{"late", true}}).delayed(2000));
    EXPECT_THROW(awaitTask(api.postJSON("slow", {}, "tok")), NetworkError);

    // The override belongs to NetworkAccess and not to this test, so if it stayed, later tests
    // would run with the short limit too.
    NetworkAccess::setIdleTimeoutOverride(std::nullopt);

    // A port nobody listens on.
    quint16 closedPort = 0;
    {
        // Port 0 lets the system choose a free port. The listener is closed at the end of this
        // block, which leaves a port number that refuses connections.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    // Only the port differs from the working address, so the refusal cannot come from the host
    // name.
    QUrl refused = server.baseUrl();
    refused.setPort(closedPort);
    POSConnection::save(refused, std::nullopt);
    try {
        awaitTask(api.getJSON("sell", {}, "tok"));
        FAIL() << "no error";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.kind(), NetworkError::Kind::connectionRefused);
        // A server that is down is no wrong address: the notice does not
        // send the cashier to check it.
        EXPECT_FALSE(error.message().contains(QStringLiteral("Verifique la dirección"))) << error.message().toStdString();
    }
    EXPECT_FALSE(NetworkError(NetworkError::Kind::hostNotFound).message().contains(QStringLiteral("Verifique la dirección")));
}

TEST_F(APIClientTest, SlowReplyWithinTheLimitArrives)
{
    // The delay of 300 ms runs under the ordinary limit: a slow answer is not yet a failed one.
    server.on("GET", "slow", FakeBackend::Reply::json(QJsonObject{{"late", true}}).delayed(300));
    EXPECT_TRUE(awaitTask(api.getJSON("slow", {}, "tok")).value("late").toBool());
}

TEST_F(APIClientTest, TokenIsNotCarriedToAnotherOrigin)
{
    // A second server listens on another port and is therefore another origin, although the host
    // is the same.
    FakeBackend elsewhere;
    elsewhere.on("*", "*", FakeBackend::Reply::json(QJsonObject{{"stolen", true}}));
    server.on("GET", "moved", FakeBackend::Reply::empty(302).header("Location", elsewhere.apiUrl("moved").toEncoded()));
    try {
        awaitTask(api.getJSON("moved", {}, "tok"));
        FAIL() << "redirect followed";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.kind(), NetworkError::Kind::redirectRefused);
    }
    // The redirect is refused before any request is made, so the other server is not even asked
    // without the token.
    EXPECT_TRUE(elsewhere.requests().isEmpty());

    // Within the same origin the redirect is followed.
    server.on("GET", "old", FakeBackend::Reply::empty(301).header("Location", server.apiUrl("new").toEncoded()));
    server.on("GET", "new", FakeBackend::Reply::json(QJsonObject{{"here", true}}));
    EXPECT_TRUE(awaitTask(api.getJSON("old", {}, "tok")).value("here").toBool());
    // The token goes along to the new address, which would otherwise be asked without a sign-in.
    EXPECT_EQ(server.lastRequest()->header("authorization"), "Bearer tok");
}

// One reply and the outcome that each kind of write must make of it.
struct OutcomeCase {
    const char* name;
    FakeBackend::Reply reply;
    WriteOutcome::Kind kind;
    QString message; // empty: the may-have-arrived sentence
};

TEST_F(APIClientTest, EveryWriteIsReadIntoOneOutcome)
{
    // A reason of megabytes is read as what a screen can hold of it.
    const QString hugeReason = QStringLiteral("Sin stock ") + QString(2 * 1024 * 1024, QLatin1Char('x'));
    // A "success" of false or 0 refuses the write even with status 200, also when it sits in the
    // first record of a list. Error text refuses it only if no yes flag and no stored record stand
    // beside it. A 503, a gateway's page, a lost reply and an unreadable 200 leave the fate open,
    // while a 429 means the write was not taken. The huge reason is cut to 2000 characters plus an
    // ellipsis.
    const OutcomeCase cases[] = {
        {"accepted", FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", QJsonObject{{"id", 9}}}}),
         WriteOutcome::Kind::accepted, QString()},
        {"refusal in a 200", FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", "Sin permiso"}}),
         WriteOutcome::Kind::refused, QStringLiteral("Sin permiso")},
        {"refusal as 0 in the record", FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{QJsonObject{{"success", 0}, {"message", "Caja cerrada"}}}}}),
         WriteOutcome::Kind::refused, QStringLiteral("Caja cerrada")},
        {"kind's own key", FakeBackend::Reply::json(QJsonObject{{"success", false}, {"yappy_error", "El número 61234567 no tiene Yappy activo."}}),
         WriteOutcome::Kind::refused, QStringLiteral("El número 61234567 no tiene Yappy activo.")},
        {"error object", FakeBackend::Reply::json(QJsonObject{{"error", QJsonObject{{"message", "Dato inválido"}}}}),
         WriteOutcome::Kind::refused, QStringLiteral("Dato inválido")},
        {"huge reason", FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", hugeReason}}),
         WriteOutcome::Kind::refused, hugeReason.left(2000) + QChar(0x2026)},
        {"refusal without words", FakeBackend::Reply::json(QJsonObject{{"success", false}}),
         WriteOutcome::Kind::refused, WriteOutcome::noReasonText()},
        {"422 with field errors", FakeBackend::Reply::json(QJsonObject{{"errors", QJsonObject{{"mobile", QJsonArray{"El celular ya existe."}}}}}, 422),
         WriteOutcome::Kind::refused, QStringLiteral("El celular ya existe.")},
        // The server's words under a refusal's key, with no flag saying yes.
        {"error text in a 200", FakeBackend::Reply::json(QJsonObject{{"error", "Ese nombre ya está en uso."}}),
         WriteOutcome::Kind::refused, QStringLiteral("Ese nombre ya está en uso.")},
        {"lone kind's error in a 200", FakeBackend::Reply::json(QJsonObject{{"stock_error", "Sin stock de Funda."}}),
         WriteOutcome::Kind::refused, QStringLiteral("Sin stock de Funda.")},
        {"kind's error in a listed item", FakeBackend::Reply::raw(R"([{"yappy_error":"Yappy no disponible."}])", 200, "application/json"),
         WriteOutcome::Kind::refused, QStringLiteral("Yappy no disponible.")},
        {"422 list", FakeBackend::Reply::raw(R"(["Nombre ya en uso"])", 422, "application/json"),
         WriteOutcome::Kind::refused, QStringLiteral("Nombre ya en uso")},
        // A flag saying yes, or a stored record, keeps a notice's words beside it.
        {"success with a kind's error", FakeBackend::Reply::json(QJsonObject{{"success", true}, {"yappy_error", "Aviso no enviado."}}),
         WriteOutcome::Kind::accepted, QString()},
        {"stored record with a notice's error", FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"id", 9}, {"fe_error", "Documento pendiente."}}}}),
         WriteOutcome::Kind::accepted, QString()},
        {"503 after the request left", FakeBackend::Reply::json(QJsonObject{{"message", "busy"}}, 503),
         WriteOutcome::Kind::mayHaveArrived, QString()},
        {"gateway 502 page", FakeBackend::Reply::raw("<html>Bad gateway</html>", 502, "text/html"),
         WriteOutcome::Kind::mayHaveArrived, QString()},
        {"dropped reply", FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection),
         WriteOutcome::Kind::mayHaveArrived, QString()},
        {"unreadable 200", FakeBackend::Reply::raw("<html>ok</html>", 200, "text/html"),
         WriteOutcome::Kind::mayHaveArrived, QString()},
        {"429", FakeBackend::Reply::json(QJsonObject{{"message", "slow"}}, 429), WriteOutcome::Kind::notTaken,
         QString()},
    };
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the route of the case before, so that only this reply can answer.
        server.clearRoutes();
        // The route takes any method, so the three writes below get the same reply and must agree
        // on its meaning.
        server.on("*", QStringLiteral("thing/1"), c.reply);
        const QJsonObject body{{"a", 1}};
        const WriteOutcome post = awaitTask(api.post(QStringLiteral("thing/1"), body, QStringLiteral("t")));
        const WriteOutcome put = awaitTask(api.put(QStringLiteral("thing/1"), body, QStringLiteral("t")));
        const WriteOutcome removed = awaitTask(api.remove(QStringLiteral("thing/1"), QStringLiteral("t")));
        for (const WriteOutcome& outcome : {post, put, removed}) {
            EXPECT_EQ(outcome.kind, c.kind);
            if (c.kind == WriteOutcome::Kind::mayHaveArrived) {
                EXPECT_EQ(outcome.message(), WriteOutcome::mayHaveArrivedText());
            } else if (!c.message.isEmpty()) {
                // An empty expected message is not compared, which is how the accepted cases and
                // the 429 leave their text open.
                EXPECT_EQ(outcome.message(), c.message);
            }
            // No internal code reaches the user.
            EXPECT_FALSE(outcome.message().contains(QStringLiteral("busy:")));
            // An invitation to try again could lead the user to store the same thing twice.
            EXPECT_FALSE(outcome.message().contains(QStringLiteral("Intente de nuevo")));
        }
    }
}

// A kept-alive connection that closes after the server took a write and
// before its reply looks to the network layer like one that timed out while
// idle, and it would send the request again by itself: every write goes once,
// and its caller hears that it may have arrived.
TEST_F(APIClientTest, AWriteWhoseConnectionClosesBeforeItsReplyIsSentOnce)
{
    // The upload needs a real file. Its content plays no part, since the request fails on the way
    // back.
    const QString path = orbel::test::homePath() + QStringLiteral("/foto.jpg");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xff\xd8jpeg");
    file.close();
    struct Write
    {
        const char* name;
        QByteArray method;
        // Holds a function and not a task, because a task runs once and each write is sent again
        // for the second fault.
        std::function<QCoro::Task<WriteOutcome>()> send;
    };
    const QList<Write> writes{
        {"post", "POST", [&] { return api.post("thing/7", QJsonObject{{"note", "hola"}}, "tok"); }},
        {"put", "PUT", [&] { return api.put("thing/7", QJsonObject{{"note", "hola"}}, "tok"); }},
        {"delete", "DELETE", [&] { return api.remove("thing/7", "tok"); }},
        {"upload", "POST", [&] { return api.upload("thing/7", QUrl::fromLocalFile(path), std::nullopt, "file", "tok"); }},
    };
    // An orderly close and a reset reach the client as different network errors, and both have to
    // end in the same outcome.
    for (const FakeBackend::Fault fault : {FakeBackend::Fault::closeConnection, FakeBackend::Fault::dropConnection}) {
        for (const Write& write : writes) {
            SCOPED_TRACE(std::string(write.name) + (fault == FakeBackend::Fault::closeConnection ? " closed" : " reset"));
            server.clearRoutes();
            // Without this the count at the end would include the requests of earlier rounds.
            server.clearRequests();
            server.on("GET", "warm", FakeBackend::Reply::json(QJsonObject{}));
            server.on("*", "thing/7", FakeBackend::Reply::withFault(fault));
            // The write then goes over a connection already kept alive.
            awaitTask(api.getJSON("warm", {}, "tok"));
            const WriteOutcome outcome = awaitTask(write.send());
            EXPECT_EQ(outcome.kind, WriteOutcome::Kind::mayHaveArrived);
            EXPECT_EQ(outcome.message(), WriteOutcome::mayHaveArrivedText());
            // The outcome alone would not reveal a silent second sending, so the requests are
            // counted at the server.
            EXPECT_EQ(server.requestCount(write.method, "thing/7"), 1);
        }
    }
}

TEST_F(APIClientTest, AWriteThatReachedNoServerIsToldFromOneThatMayHaveArrived)
{
    // Nobody listens on this port: refused before anything left.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    // Closing frees the port, and its number, read beforehand, now refuses connections.
    closed.close();
    POSConnection::save(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), QStringLiteral("cajero"));
    const QJsonObject body{{"a", 1}};
    const WriteOutcome refused = awaitTask(api.post(QStringLiteral("thing"), body, QStringLiteral("t")));
    // A refused connection proves that no part of the write left this machine. That is why it is
    // reported as not sent, and why a repeat cannot store anything twice.
    EXPECT_EQ(refused.kind, WriteOutcome::Kind::notSent);
    EXPECT_TRUE(refused.nothingStored());
    EXPECT_FALSE(refused.mayHaveArrived());
}

TEST_F(APIClientTest, AWriteLostOnItsWayNeverTellsTheUserToTryAgain)
{
    server.on("*", QStringLiteral("thing"), FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection));
    // Turns whatever was thrown into the text a user would see. A call that did not throw gives an
    // empty string, which matches no expected sentence.
    const auto textOf = [](QCoro::Task<QJsonObject> task) {
        try {
            awaitTask(std::move(task));
        } catch (...) {
            return errorText(std::current_exception());
        }
        return QString();
    };
    const QJsonObject body{{"a", 1}};
    // Two of these calls throw and the third returns an outcome, yet the user must read the same
    // sentence from all of them.
    for (const QString& text : {textOf(api.postJSON(QStringLiteral("thing"), body, QStringLiteral("t"))),
                                textOf(api.putJSON(QStringLiteral("thing"), body, QStringLiteral("t"))),
                                awaitTask(api.remove(QStringLiteral("thing"), QStringLiteral("t"))).message()}) {
        EXPECT_EQ(text, WriteOutcome::mayHaveArrivedText());
    }
    // A read may simply be asked again.
    EXPECT_NE(textOf(api.getJSON(QStringLiteral("thing"), {}, QStringLiteral("t"))), WriteOutcome::mayHaveArrivedText());
}

} // namespace

namespace {

// After a create that may have arrived, the next try of the same record is
// held once (the user's next press sends it), and one that is looked for
// goes only when the look-up said it is not there.
TEST_F(APIClientTest, ARepeatAfterAWriteThatMayHaveArrivedLooksOrAsksFirst)
{
    server.on("POST", "contactapi", FakeBackend::Reply::json(QJsonObject{{"message", "Service Unavailable"}}, 503));
    const QJsonObject body{{"mobile", "61234567"}};
    // The mobile passed to askFirst() identifies the record, not the body, which is the same in
    // each of these calls.
    const auto post = [&](const QString& mobile) {
        return awaitTask(api.post("contactapi", body, "tok", APIClient::askFirst("contactapi", mobile)));
    };
    EXPECT_TRUE(post("61234567").mayHaveArrived());
    // Another contact is no repeat of this one.
    EXPECT_TRUE(post("69999999").mayHaveArrived());
    // Both were sent, since the first unsettled write holds back only a repeat of its own record.
    EXPECT_EQ(server.requestCount("POST", "contactapi"), 2);
    // Registering the same route again replaces its reply, so from here on the server would accept
    // the contact.
    server.on("POST", "contactapi", FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"id", 5}}}}));
    // The spaces around the number do not make it another contact. The server is ready to accept,
    // so only the client's own mark can hold this try.
    const WriteOutcome held = post(" 61234567 ");
    EXPECT_TRUE(held.held);
    EXPECT_TRUE(held.nothingStored());
    EXPECT_EQ(held.message(), WriteOutcome::heldText());
    EXPECT_EQ(server.requestCount("POST", "contactapi"), 2);
    // The hold is used up, so this press is sent. Its acceptance settles the mark, and the next
    // one goes without a hold.
    EXPECT_TRUE(post("61234567").accepted());
    EXPECT_TRUE(post("61234567").accepted()); // taken: nothing left to ask about
    // Two uncertain tries and two accepted ones make 4; the held press never reached the server.
    EXPECT_EQ(server.requestCount("POST", "contactapi"), 4);

    // Looked for by name: a list that cannot be read sends nothing.
    server.on("POST", "brand", FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection));
    const APIClient::Query none;
    const auto create = [&] {
        return awaitTask(api.post("brand", QJsonObject{{"name", "Acme"}}, "tok", APIClient::namedRecord("brand", none, "Acme")));
    };
    // The lost reply leaves a mark for this brand, which makes the next try search the list before
    // posting.
    EXPECT_TRUE(create().mayHaveArrived());
    server.on("GET", "brand", FakeBackend::Reply::json(QJsonObject{{"message", "caído"}}, 500));
    const WriteOutcome unsure = create();
    // While the list cannot be read, nobody knows whether the brand exists, so the try is held and
    // not posted.
    EXPECT_TRUE(unsure.held);
    EXPECT_EQ(unsure.message(), WriteOutcome::lookUpFailedText());
    // The stored name differs in case and in the spaces around it, and must still count as the
    // same brand.
    server.on("GET", "brand", FakeBackend::Reply::json(QJsonArray{QJsonObject{{"id", 8}, {"name", " acme "}}}));
    const WriteOutcome found = create();
    // The POST route still drops its connection, so this success can come only from the look-up.
    // The outcome carries the record that was found, with id 8, as if it had just been created.
    EXPECT_TRUE(found.accepted());
    EXPECT_TRUE(found.foundOnServer);
    EXPECT_EQ(found.data().value("id").toInt(), 8);
    // Only the first try was posted. The other two ended at the look-up.
    EXPECT_EQ(server.requestCount("POST", "brand"), 1);
}

// The mark of a write that may arrive is on disk before its request leaves:
// a program killed while it is under way still holds the next press. Where
// the mark cannot be stored the write does not go. A write answered settles
// its mark.
TEST_F(APIClientTest, AWriteIsMarkedOnDiskBeforeItLeaves)
{
    // Counts the groups under "unsure_writes", where an unsettled write has a group of its own.
    const auto marksOnDisk = [] {
        QSettings settings(QSettings().fileName(), QSettings::NativeFormat);
        settings.beginGroup(QStringLiteral("unsure_writes"));
        return settings.childGroups().size();
    };
    // Starts at -1 to tell a handler that never ran from one that found no mark.
    int markedWhenItArrived = -1;
    server.on("PUT", "job-sheet/7", [&](const FakeBackend::Request&) {
        // Runs while the request is being answered, so a mark counted here was stored before the
        // client could know the result.
        markedWhenItArrived = marksOnDisk();
        return FakeBackend::Reply::json(QJsonObject{{"success", true}});
    });
    const QJsonObject body{{"update_note", "Listo"}};
    // The method, path and body together identify this write, so a PUT with other content would be
    // no repeat of it.
    const auto put = [&] { return awaitTask(api.put("job-sheet/7", body, "tok", APIClient::sameBody("PUT", "job-sheet/7", body))); };
    EXPECT_TRUE(put().accepted());
    EXPECT_EQ(markedWhenItArrived, 1);
    // The answer has come, so the mark must be gone; if it stayed, the next identical write would
    // be held for no reason.
    EXPECT_EQ(marksOnDisk(), 0);

    // The settings file cannot be written: nothing leaves.
    const QString file = QSettings().fileName();
    QFile::remove(file);
    // A directory takes the place of the settings file under the same name, so nothing can be
    // written there.
    ASSERT_TRUE(QDir().mkpath(file));
    // Runs however the test ends, so a failed check does not leave the directory in the way of
    // later tests.
    const auto restore = qScopeGuard([&] { QDir(file).removeRecursively(); });
    api.readUnsureWrites();
    const WriteOutcome unmarked = put();
    EXPECT_EQ(unmarked.kind, WriteOutcome::Kind::notSent);
    EXPECT_EQ(unmarked.message(), WriteOutcome::markNotStoredText());
    // Still the 1 from the first put: the second was stopped before it reached the network.
    EXPECT_EQ(server.requestCount("PUT", "job-sheet/7"), 1);
}

// A DELETE whose reply was lost may have removed the item: its repeat
// answered "not found" says it is gone, not that it failed. A 404 to a first
// DELETE is still the server's refusal.
TEST_F(APIClientTest, ADeleteFoundGoneAfterALostReplyIsDone)
{
    // No earlier DELETE of this item is unsettled, so the 404 is taken at its word.
    server.on("DELETE", "job-sheet/7/media/3", FakeBackend::Reply::json(QJsonObject{{"message", "No encontrado"}}, 404));
    const WriteOutcome first = awaitTask(api.remove("job-sheet/7/media/3", "tok"));
    EXPECT_TRUE(first.refused());
    EXPECT_FALSE(first.alreadyGone);

    // Another item, so that the case above cannot influence this one.
    server.on("DELETE", "job-sheet/7/media/4", FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection));
    EXPECT_TRUE(awaitTask(api.remove("job-sheet/7/media/4", "tok")).mayHaveArrived());
    server.on("DELETE", "job-sheet/7/media/4", FakeBackend::Reply::json(QJsonObject{{"message", "No encontrado"}}, 404));
    api.readUnsureWrites(); // as after a restart
    // The reply is the same 404 as in the first case. What changes its meaning is the mark of the
    // lost DELETE, which has to survive the re-reading just above.
    const WriteOutcome again = awaitTask(api.remove("job-sheet/7/media/4", "tok"));
    EXPECT_TRUE(again.accepted());
    // Tells this success from an ordinary one, in which the server itself confirmed the removal.
    EXPECT_TRUE(again.alreadyGone);
}

} // namespace
