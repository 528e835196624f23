/*
 * Runs AuthService calls against a FakeBackend and checks both ends: the request the backend
 * recorded, and the result or exception the caller gets. A test registers a reply for a method and
 * path, awaits the call, then reads the last request back. Service and backend are joined by the
 * address saved in POSConnection. Failures surface as AuthError for refusals and unusable answers,
 * ReplyFormatError for malformed replies, and NetworkError when the server is out of reach or
 * redirects to another origin.
 */
#include "backend/AuthService.h"

#include "backend/AuthError.h"
#include "backend/NetworkError.h"
#include "backend/POSConnection.h"
#include "backend/ReplyFormatError.h"
#include "backend/SessionNotifier.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTcpServer>

#include <gtest/gtest.h>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;

namespace {

class AuthServiceTest : public ::testing::Test
{
protected:
    // auth is already constructed when this runs, so its calls look the address up when they are
    // made. Tests that save a dead address and keep using the same auth rely on that.
    void SetUp() override { POSConnection::save(server.baseUrl(), std::nullopt); }

    // Awaits the task and turns an AuthError into text that a table can compare. Other exception
    // types pass through, so a NetworkError cannot be taken for a message.
    template<typename T>
    QString authErrorText(QCoro::Task<T> task)
    {
        try {
            awaitTask(std::move(task));
        } catch (const AuthError& error) {
            // A refusal of the credentials is compared by its kind, through a marker that no
            // message text would match.
            return error.kind() == AuthError::Kind::invalidCredentials ? QStringLiteral("<invalidCredentials>")
                                                                       : error.errorDescription();
        }
        return QStringLiteral("<no AuthError>");
    }

    // A server address nobody answers on.
    static QUrl deadServer()
    {
        QTcpServer probe;
        // Port 0 lets the system pick a free port. The probe closes when the function returns, so
        // a later connection to that port is refused.
        probe.listen(QHostAddress::LocalHost, 0);
        QUrl url(QStringLiteral("http://127.0.0.1"));
        url.setPort(probe.serverPort());
        return url;
    }

    // Declared before auth, and therefore destroyed after it: the service does not outlive the
    // server it talks to.
    FakeBackend server;
    AuthService auth;
};

// The server lists the computer by its host name; one without a name is
// listed as "Linux".
TEST(AuthServiceDeviceName, IsTheHostNameElseLinux)
{
    // White space is trimmed before the test for an empty name: two spaces shrink to nothing and
    // give Linux.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("caja-norte"), QStringLiteral("caja-norte")},
        {QStringLiteral(" caja-norte\n"), QStringLiteral("caja-norte")},
        {QString(), QStringLiteral("Linux")},
        {QStringLiteral("  "), QStringLiteral("Linux")},
    };
    for (const auto& [host, expected] : cases)
        EXPECT_EQ(AuthService::deviceName(host), expected) << host.toStdString();
}

TEST_F(AuthServiceTest, PairingStartSendsTheCodeAndReadsTheReply)
{
    // With no confirm_code and no status in the reply, the code comes from the one typed and the
    // status becomes pending.
    server.on("POST", "mobile/pairing/start",
              FakeBackend::Reply::json(QJsonObject{{"success", true}, {"pairing_id", "p-1"}}));
    const auto result = awaitTask(auth.pairingStart("caja1", "clave", "12-34 56"));
    EXPECT_EQ(result.pairingId, QStringLiteral("p-1"));
    // The typed code is reduced to its digits in the result, 12-34 56 to 123456, while the request
    // below still carries it as typed.
    EXPECT_EQ(result.confirmCode, QStringLiteral("123456"));
    EXPECT_EQ(result.status, QStringLiteral("pending"));
    EXPECT_FALSE(result.message);

    const FakeBackend::Request request = *server.lastRequest();
    const QJsonObject body = request.json();
    EXPECT_EQ(body.value("username").toString(), QStringLiteral("caja1"));
    EXPECT_EQ(body.value("api_password").toString(), QStringLiteral("clave"));
    EXPECT_EQ(body.value("confirm_code").toString(), QStringLiteral("12-34 56"));
    EXPECT_EQ(body.value("platform").toString(), QStringLiteral("macos"));
    EXPECT_EQ(body.value("app_name").toString(), QStringLiteral("OrbelPos"));
    EXPECT_EQ(body.value("device_name").toString(), AuthService::deviceName(QSysInfo::machineHostName()));
    EXPECT_FALSE(body.value("app_id").toString().isEmpty());
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_TRUE(request.header("authorization").isEmpty());

    server.on("POST", "mobile/pairing/start",
              FakeBackend::Reply::json(QJsonObject{{"success", true}, {"pairing_id", "p-2"}, {"confirm_code", "65 43 21"},
                                                   {"status", "awaiting_web"}, {"message", "Confirme en la web"}}));
    const auto second = awaitTask(auth.pairingStart("caja1", "clave", "123456"));
    // The server's code wins over the typed 123456 and is cleaned the same way: 65 43 21 becomes
    // 654321.
    EXPECT_EQ(second.confirmCode, QStringLiteral("654321"));
    EXPECT_EQ(second.status, QStringLiteral("awaiting_web"));
    EXPECT_EQ(second.message, QStringLiteral("Confirme en la web"));
}

// Each row of the table must end as an AuthError. The server's text is used whether it comes as
// message, msg or error, and a fixed text steps in without one; a 401 ignores its message and
// reports invalidCredentials.
TEST_F(AuthServiceTest, PairingStartFailures)
{
    // Watches the shared notifier through all the rows, the 401 included, since a refused pairing
    // is not a session that ended.
    QSignalSpy invalid(SessionNotifier::shared(), &SessionNotifier::sessionInvalid);
    // success has to be the JSON value true, so the text "true" counts as a failure. An empty
    // pairing_id fails even beside success true.
    const struct {
        const char* name;
        FakeBackend::Reply reply;
        QString expected;
    } cases[] = {
        {"empty pairing id with message",
         FakeBackend::Reply::json(QJsonObject{{"success", true}, {"pairing_id", ""}, {"message", "Código vencido"}}),
         QStringLiteral("Código vencido")},
        {"success false without message", FakeBackend::Reply::json(QJsonObject{{"success", false}, {"pairing_id", "p"}}),
         QStringLiteral("No se pudo iniciar el emparejamiento.")},
        {"success as text", FakeBackend::Reply::json(QJsonObject{{"success", "true"}, {"pairing_id", "p"}}),
         QStringLiteral("No se pudo iniciar el emparejamiento.")},
        {"array reply", FakeBackend::Reply::json(QJsonArray{1, 2}), QStringLiteral("Respuesta de emparejamiento inválida.")},
        {"401", FakeBackend::Reply::json(QJsonObject{{"message", "x"}}, 401), QStringLiteral("<invalidCredentials>")},
        {"403 without message", FakeBackend::Reply::raw("", 403),
         QStringLiteral("Zuradudir no habilitado para este negocio.")},
        {"403 with message", FakeBackend::Reply::json(QJsonObject{{"msg", "Plan vencido"}}, 403),
         QStringLiteral("Plan vencido")},
        {"500 with error text", FakeBackend::Reply::json(QJsonObject{{"error", "x"}}, 500), QStringLiteral("x")},
        {"502 html", FakeBackend::Reply::raw("<html>bad gateway</html>", 502, "text/html"), QStringLiteral("Error 502")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("POST", "mobile/pairing/start", c.reply);
        EXPECT_EQ(authErrorText(auth.pairingStart("u", "p", "123456")), c.expected);
    }
    // Pairing and sign-in never raise the session-invalid notice.
    EXPECT_EQ(invalid.count(), 0);

    // HTML under status 200 is a format error, whereas HTML under 502 above became an AuthError
    // reading Error 502.
    server.on("POST", "mobile/pairing/start", FakeBackend::Reply::raw("<html>ok</html>", 200, "text/html"));
    EXPECT_THROW(awaitTask(auth.pairingStart("u", "p", "123456")), ReplyFormatError);
}

// A rejected or expired pairing is a returned phase, not an exception. Status words match without
// regard to case, and an unknown or absent one reads as pending.
TEST_F(AuthServiceTest, PairingStatusPhases)
{
    const struct {
        const char* name;
        FakeBackend::Reply reply;
        AuthService::PairingPhase phase;
        // The optionals keep absent apart from empty: in the row with both empty, access_token
        // becomes no token, while confirm_code stays a present, empty string.
        std::optional<QString> token;
        std::optional<QString> code;
        std::optional<QString> message;
    } cases[] = {
        {"approved in capitals",
         FakeBackend::Reply::json(QJsonObject{{"status", "APPROVED"}, {"access_token", "tok-1"}, {"confirm_code", "123456"}}),
         AuthService::PairingPhase::approved, QStringLiteral("tok-1"), QStringLiteral("123456"), std::nullopt},
        {"unknown word", FakeBackend::Reply::json(QJsonObject{{"status", "waiting"}}), AuthService::PairingPhase::pending,
         std::nullopt, std::nullopt, std::nullopt},
        {"missing status", FakeBackend::Reply::json(QJsonObject{{"msg", "Espere"}}), AuthService::PairingPhase::pending,
         std::nullopt, std::nullopt, QStringLiteral("Espere")},
        {"awaiting web", FakeBackend::Reply::json(QJsonObject{{"status", "awaiting_web"}}),
         AuthService::PairingPhase::awaitingWeb, std::nullopt, std::nullopt, std::nullopt},
        {"empty token and code",
         FakeBackend::Reply::json(QJsonObject{{"status", "approved"}, {"access_token", ""}, {"confirm_code", ""}}),
         AuthService::PairingPhase::approved, std::nullopt, QString(), std::nullopt},
        {"rejected", FakeBackend::Reply::json(QJsonObject{{"status", "rejected"}}), AuthService::PairingPhase::rejected,
         std::nullopt, std::nullopt, std::nullopt},
        {"410 gone", FakeBackend::Reply::json(QJsonObject{{"message", "gone"}}, 410), AuthService::PairingPhase::expired,
         std::nullopt, std::nullopt, QStringLiteral("Emparejamiento expirado.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("GET", "mobile/pairing/status", c.reply);
        // The space and the ampersand test the escaping. Left unescaped, the ampersand would end
        // the value after "p 1" and the check after the loop would fail.
        const auto result = awaitTask(auth.pairingStatus("p 1&x"));
        EXPECT_EQ(result.status, c.phase);
        EXPECT_EQ(result.accessToken, c.token);
        EXPECT_EQ(result.confirmCode, c.code);
        EXPECT_EQ(result.message, c.message);
    }
    EXPECT_EQ(server.lastRequest()->queryValue("pairing_id"), QStringLiteral("p 1&x"));

    server.on("GET", "mobile/pairing/status", FakeBackend::Reply::json(QJsonObject{{"error", "Sin pairing"}}, 404));
    EXPECT_EQ(authErrorText(auth.pairingStatus("p")), QStringLiteral("Sin pairing"));
    server.on("GET", "mobile/pairing/status", FakeBackend::Reply::json(QJsonArray{}));
    EXPECT_EQ(authErrorText(auth.pairingStatus("p")), QStringLiteral("Respuesta inválida."));
}

// Both calls swallow error statuses as well as a refused connection, so a caller can end a pairing
// or a session without handling failure.
TEST_F(AuthServiceTest, CancelAndSignOutNeverFail)
{
    server.on("POST", "mobile/pairing/cancel", FakeBackend::Reply::json(QJsonObject{{"message", "no"}}, 404));
    EXPECT_NO_THROW(awaitTask(auth.pairingCancel("p-9")));
    EXPECT_EQ(server.lastRequest()->json().value("pairing_id").toString(), QStringLiteral("p-9"));

    server.on("POST", "mobile/logout", FakeBackend::Reply::json(QJsonObject{{"message", "boom"}}, 500));
    EXPECT_NO_THROW(awaitTask(auth.logout("tok-9")));
    const FakeBackend::Request request = *server.lastRequest();
    EXPECT_EQ(request.apiPath, QStringLiteral("mobile/logout"));
    EXPECT_EQ(request.header("authorization"), "Bearer tok-9");
    EXPECT_TRUE(request.body.isEmpty());

    POSConnection::save(deadServer(), std::nullopt);
    EXPECT_NO_THROW(awaitTask(auth.pairingCancel("p-9")));
    EXPECT_NO_THROW(awaitTask(auth.logout("tok-9")));
}

TEST_F(AuthServiceTest, SignIn)
{
    // A usable access_token is enough: success may be missing, and the token type falls back to
    // Bearer.
    server.on("POST", "mobile/login", FakeBackend::Reply::json(QJsonObject{{"access_token", "tok-1"}}));
    const auto token = awaitTask(auth.login("caja1", "clave"));
    EXPECT_EQ(token.accessToken, QStringLiteral("tok-1"));
    EXPECT_EQ(token.tokenType, QStringLiteral("Bearer"));
    EXPECT_FALSE(token.expiresIn);
    EXPECT_FALSE(token.refreshToken);
    const QJsonObject body = server.lastRequest()->json();
    EXPECT_EQ(body.value("username").toString(), QStringLiteral("caja1"));
    EXPECT_EQ(body.value("api_password").toString(), QStringLiteral("clave"));
    EXPECT_FALSE(body.contains("confirm_code"));

    // success false fails even with a token, and success true fails with an empty one. An absent
    // message gives the fixed text, but a present empty one is passed on as it is.
    const struct {
        const char* name;
        FakeBackend::Reply reply;
        QString expected;
    } failures[] = {
        {"success true, empty token", FakeBackend::Reply::json(QJsonObject{{"success", true}, {"access_token", ""}}),
         QStringLiteral("Token no recibido del servidor.")},
        {"success false, no message", FakeBackend::Reply::json(QJsonObject{{"success", false}, {"access_token", "t"}}),
         QStringLiteral("Token no recibido del servidor.")},
        {"success false, empty message", FakeBackend::Reply::json(QJsonObject{{"success", false}, {"message", ""}}),
         QString()},
        {"wrong password", FakeBackend::Reply::json(QJsonObject{{"message", "x"}}, 401), QStringLiteral("<invalidCredentials>")},
        {"module off", FakeBackend::Reply::raw("", 403), QStringLiteral("Zuradudir no habilitado para este negocio.")},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        server.on("POST", "mobile/login", c.reply);
        EXPECT_EQ(authErrorText(auth.login("caja1", "clave")), c.expected);
    }

    // Text in success is a format error for login, while pairingStart treats it as a plain
    // failure.
    server.on("POST", "mobile/login", FakeBackend::Reply::json(QJsonObject{{"success", "yes"}, {"access_token", "t"}}));
    EXPECT_THROW(awaitTask(auth.login("caja1", "clave")), ReplyFormatError);

    POSConnection::save(deadServer(), std::nullopt);
    EXPECT_THROW(awaitTask(auth.login("caja1", "clave")), NetworkError);
}

// A 307 asks the client to repeat the request with the same method and body, so following it would
// hand the user name and password to the other server.
TEST_F(AuthServiceTest, SignInSecretsNeverFollowARedirectToAnotherOrigin)
{
    FakeBackend elsewhere;
    // If a redirect were followed, this reply would let the login succeed instead of throwing, and
    // the request would be recorded here.
    elsewhere.setFallback(FakeBackend::Reply::json(QJsonObject{{"access_token", "stolen"}, {"status", "approved"}}));
    const auto redirectTo = [](const QUrl& target) {
        return FakeBackend::Reply::empty(307).header("Location", target.toEncoded());
    };
    server.on("POST", "mobile/login", redirectTo(elsewhere.apiUrl("mobile/login")));
    server.on("POST", "mobile/pairing/start", redirectTo(elsewhere.apiUrl("mobile/pairing/start")));
    server.on("GET", "mobile/pairing/status", redirectTo(elsewhere.apiUrl("mobile/pairing/status")));

    EXPECT_THROW(awaitTask(auth.login("caja1", "clave")), NetworkError);
    EXPECT_THROW(awaitTask(auth.pairingStart("caja1", "clave", "1234")), NetworkError);
    EXPECT_THROW(awaitTask(auth.pairingStatus("p-1")), NetworkError);
    EXPECT_TRUE(elsewhere.requests().isEmpty());

    // Within the server's own origin a redirect is followed.
    QUrl moved = server.apiUrl("mobile/pairing/status-v2");
    // The Location target replaces the whole URL, so the query has to be part of it.
    moved.setQuery(QStringLiteral("pairing_id=p-1"));
    server.on("GET", "mobile/pairing/status", redirectTo(moved));
    server.on("GET", "mobile/pairing/status-v2",
              FakeBackend::Reply::json(QJsonObject{{"status", "approved"}, {"access_token", "tok-2"}}));
    EXPECT_EQ(awaitTask(auth.pairingStatus("p-1")).accessToken, QStringLiteral("tok-2"));
}

} // namespace
