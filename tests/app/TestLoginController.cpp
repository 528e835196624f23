/*
 * Drives the sign-in controller against a fake server and checks what the screen shows, what the
 * server received and what stays stored. An access code goes in, and its contents lead to a
 * pairing that is polled for a token, to a direct sign-in, or to a form to complete. The fixture's
 * server, session, settings and secrets are shared by these steps, so stored state is wiped before
 * the session is built. Replies must be set before the action that asks for them, and signal spies
 * created before the event loop runs.
 */
#include "AppTestSupport.h"

#include "app/login/LoginController.h"

#include "backend/AuthSession.h"
#include "backend/KeychainHelper.h"
#include "backend/NetworkAccess.h"
#include "backend/POSConnection.h"
#include "platform/Biometrics.h"
#include "platform/SecretStore.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/QtWait.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;
using Step = LoginController::Step;

namespace {

// Looked up directly in the settings, so a leftover address is noticed even apart from what
// POSConnection reports.
const QString kBaseKey = QStringLiteral("orbelpos_connection_base_url");
// Expected both as the screen's message, when a pairing is refused, and as the session's error,
// when a direct sign-in is.
const QString kInvalidCredentials = QStringLiteral("Usuario o contraseña API incorrectos.");
const QString kNoConnection = QStringLiteral("No se pudo conectar al servidor. Verifique su conexión.");

// Packs the fields as the controller expects them: compact JSON in URL-safe base64 without
// padding. The server is inserted last, so it replaces any "server" already in the extra fields.
QString accessCode(const QUrl& server, const QJsonObject& extra)
{
    QJsonObject payload = extra;
    payload.insert("server", server.toString());
    return QString::fromLatin1(QJsonDocument(payload).toJson(QJsonDocument::Compact).toBase64(
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// With no code the field is left out altogether, which leads the controller to a direct sign-in;
// six digits lead it to a pairing.
QJsonObject credentials(const QString& confirmCode = QString())
{
    QJsonObject out{{"username", "caja1"}, {"api_password", "clave-1"}};
    if (!confirmCode.isEmpty())
        out.insert("confirm_code", confirmCode);
    return out;
}

// A reader that always answers as told, for machines without fprintd.
class FixedBiometrics : public platform::Biometrics
{
public:
    bool available = true;
    bool match = true;
    // Counts how often a finger was asked for, so a test can prove the reader was never reached.
    int prompts = 0;
    bool canEvaluate() override { return available; }
    QCoro::Task<bool> evaluate(QString) override
    {
        // Counted before the answer, so a refused finger counts too.
        ++prompts;
        co_return match;
    }
};

// A port on this machine where nobody listens.
QUrl deadServer()
{
    // Port 0 lets the system pick a free port. It is noted while the probe listens, then released,
    // so a connection to it finds no listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

// No settings and no secrets: what a computer that never signed in has.
void clearStoredState()
{
    // Comes first so that the removals below, and whatever the tests save later, work on the file
    // store and not on the desktop's keyring.
    platform::SecretStore::setForceFileStore(true);
    QSettings().clear();
    for (const QString& item : {LoginController::bioUsernameItem, LoginController::bioPasswordItem,
                                LoginController::bioOriginItem, QStringLiteral("orbelpos_access_token")})
        KeychainHelper::remove(item);
}

// Holds everything a sign-in touches. The order of the members matters: each is built after those
// above it and destroyed before them.
class LoginControllerTest : public apptest::ProgramTest
{
protected:
    // Runs before each test and again for every case of the failure table, so it must give back
    // the default replies and a new controller each time.
    void SetUp() override
    {
        clearStoredState();
        // Answers requests that have no reply of their own with an empty data object, so they
        // succeed without each test naming them.
        server.setFallback(FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{}}}));
        server.on("POST", "mobile/pairing/start",
                  FakeBackend::Reply::json(QJsonObject{{"success", true}, {"pairing_id", "p-1"}, {"confirm_code", "654-321"}}));
        server.on("POST", "mobile/pairing/cancel", FakeBackend::Reply::json(QJsonObject{{"success", true}}));
        server.on("POST", "mobile/login",
                  FakeBackend::Reply::json(QJsonObject{{"success", true}, {"access_token", "tok-login"}}));
        // The list is read when a request arrives, not now, so a test may fill it after this has
        // run. Once it is used up the answer is "pending", which keeps the poll going.
        server.on("GET", "mobile/pairing/status", [this](const FakeBackend::Request&) {
            if (statusReplies.isEmpty())
                return FakeBackend::Reply::json(QJsonObject{{"status", "pending"}});
            // Each reply is served once, in the order listed.
            return statusReplies.takeFirst();
        });
        controller = std::make_unique<LoginController>(session);
        // Short enough that several rounds of polling take milliseconds.
        controller->setPollIntervalMs(5);
        // The controller gets a pointer to a member of the fixture, which is declared above it and
        // so outlives it.
        controller->setBiometrics(&biometrics);
    }

    void TearDown() override
    {
        // The controller goes first, which ends its poll while the session and the server still
        // exist.
        controller.reset();
        // A sign-in leaves its profile refresh running; let it end before the server goes.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !session.isSignedIn() || session.isBusinessContextReady(); }, 5000))
            << "the sign-in's profile refresh never ended";
        ProgramTest::TearDown();
    }

    // Nothing of a failed attempt may stay behind.
    void expectNothingStored(const char* where)
    {
        // Names the calling case in every failure reported from this helper.
        SCOPED_TRACE(where);
        EXPECT_FALSE(AuthSession::storedToken());
        EXPECT_FALSE(session.isSignedIn());
        EXPECT_FALSE(QSettings().contains(kBaseKey));
        EXPECT_FALSE(POSConnection::hasStoredServer());
        EXPECT_FALSE(KeychainHelper::read(LoginController::bioUsernameItem));
        EXPECT_FALSE(KeychainHelper::read(LoginController::bioPasswordItem));
    }

    // The spy counts only from this call on, so call it right after starting the sign-in, before
    // anything else runs the event loop. A failed wait ends this helper but not the test that
    // called it.
    void waitForLogin()
    {
        QSignalSpy finished(controller.get(), &LoginController::loginFinished);
        ASSERT_TRUE(finished.count() > 0 || finished.wait(10000));
    }

    // Cleared before the session reads what is stored.
    struct Clean
    {
        // Members are built in the order they are declared, so this must stay above the session.
        Clean() { clearStoredState(); }
    } clean;
    FakeBackend server;
    // Declared above the controller, which is built on it and must be gone before it.
    AuthSession session;
    FixedBiometrics biometrics;
    std::unique_ptr<LoginController> controller;
    // What the pairing poll is told, one reply for each request.
    QList<FakeBackend::Reply> statusReplies;
};

TEST_F(LoginControllerTest, ApprovedPairingSignsInAndBindsTheSavedSignInToTheServer)
{
    // Only the last of the four replies may sign in: one still waiting, one server error, one
    // approval without a token, one approval with it.
    statusReplies = {FakeBackend::Reply::json(QJsonObject{{"status", "awaiting_web"}}),
                     FakeBackend::Reply::json(QJsonObject{{"message", "caído"}}, 500),
                     FakeBackend::Reply::json(QJsonObject{{"status", "approved"}}),
                     FakeBackend::Reply::json(QJsonObject{{"status", "approved"}, {"access_token", "tok-pair"}})};
    QSignalSpy started(controller.get(), &LoginController::pairingStarted);
    // The blanks in the code are dropped: "12 34 56" becomes 123456, shown as "123  456".
    controller->applyAccessPayload(accessCode(server.baseUrl(), credentials("12 34 56")));
    // The step and the digits change at once, before the server has answered.
    EXPECT_EQ(controller->step(), Step::pairing);
    EXPECT_EQ(controller->pairingInfo(), QStringLiteral("Registrando en el sistema…"));
    EXPECT_EQ(controller->formattedPairingDigits(), QStringLiteral("123  456"));
    // The server is stored as soon as the pairing begins, which is why a failed attempt has
    // something to undo.
    EXPECT_TRUE(POSConnection::hasStoredServer());

    ASSERT_TRUE(started.wait(5000));
    EXPECT_EQ(controller->pairingId(), QStringLiteral("p-1"));
    // The server's code, six digits once its separator is dropped, replaces the one of the access code.
    EXPECT_EQ(controller->formattedPairingDigits(), QStringLiteral("654  321"));
    const QJsonObject body = server.requests("POST", "mobile/pairing/start").first().json();
    // The server gets the bare digits, without blanks or the gap used on screen.
    EXPECT_EQ(body.value("confirm_code").toString(), QStringLiteral("123456"));
    EXPECT_EQ(body.value("username").toString(), QStringLiteral("caja1"));

    // An error and an approval without a token keep the poll going.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.isSignedIn(); }, 10000));
    EXPECT_EQ(session.accessTokenText(), QStringLiteral("tok-pair"));
    // One request for each listed reply: the poll neither stopped early nor asked again after the
    // token.
    EXPECT_EQ(server.requestCount("GET", "mobile/pairing/status"), 4);
    EXPECT_EQ(server.requests("GET", "mobile/pairing/status").first().queryValue("pairing_id"), QStringLiteral("p-1"));
    // Waited for, since the screen's message may follow the session's sign-in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->pairingInfo() == QStringLiteral("Sesión iniciada."); }, 5000));
    EXPECT_FALSE(controller->pollRunning());
    EXPECT_EQ(POSConnection::loadStored()->baseURL, server.baseUrl());
    EXPECT_EQ(KeychainHelper::read(LoginController::bioUsernameItem), QStringLiteral("caja1"));
    // The address is kept beside the user name so that a later prefill can tell which server the
    // sign-in belongs to.
    EXPECT_EQ(KeychainHelper::read(LoginController::bioOriginItem), server.baseUrl().toString());
    // The file store is no place for a password: quick sign-in stays off.
    EXPECT_FALSE(KeychainHelper::read(LoginController::bioPasswordItem));
}

// Runs every way an attempt can fail through the same steps. Each case gives its own code and
// replies and says where the screen must end and which of the two error lines must speak.
TEST_F(LoginControllerTest, EveryFailureShowsItsMessageAndLeavesNothingStored)
{
    struct Case
    {
        const char* name;
        QString code;                      // access code to apply
        // Applied after the default replies are set; null leaves them as they are.
        std::function<void(FakeBackend&)> serve; // changes to the server
        QList<FakeBackend::Reply> status;  // pairing status replies
        Step step;                         // where the screen ends
        // The screen and the session report errors separately, and a case expects text in just one
        // of them, so a message in the wrong place fails too.
        QString statusMessage;             // the screen's red line
        QString sessionError;              // the session's red line
    };
    // One closed port serves both unreachable cases.
    const QUrl dead = deadServer();
    const QList<Case> cases = {
        {"garbled code", QStringLiteral("hola, esto no es un código"), nullptr, {}, Step::connect,
         QStringLiteral("Código no válido. En Zuradudir use «Copiar código de acceso»."), {}},
        {"blank code", QStringLiteral(" \n\t "), nullptr, {}, Step::connect, QStringLiteral("Introduzca el código de acceso."), {}},
        {"plain http to another host", accessCode(QUrl("http://tienda.example.com"), credentials("123456")), nullptr, {},
         Step::connect,
         QStringLiteral("Código no válido: el servidor tienda.example.com usa http sin cifrar, y la contraseña y la "
                        "sesión viajarían a la vista. Use su dirección https."),
         {}},
        {"pairing refused", accessCode(server.baseUrl(), credentials("123456")),
         [](FakeBackend& s) { s.on("POST", "mobile/pairing/start", FakeBackend::Reply::json(QJsonObject{}, 401)); }, {},
         Step::connect, kInvalidCredentials, {}},
        {"pairing rejected", accessCode(server.baseUrl(), credentials("123456")), nullptr,
         {FakeBackend::Reply::json(QJsonObject{{"status", "REJECTED"}, {"message", "Rechazado por el gerente"}})},
         Step::pairing, QStringLiteral("Rechazado por el gerente"), {}},
        {"pairing rejected without message", accessCode(server.baseUrl(), credentials("123456")), nullptr,
         {FakeBackend::Reply::json(QJsonObject{{"status", "rejected"}})}, Step::pairing,
         QStringLiteral("Rechazado en el sistema."), {}},
        {"pairing expired", accessCode(server.baseUrl(), credentials("123456")), nullptr,
         {FakeBackend::Reply::json(QJsonObject{}, 410)}, Step::connect,
         QStringLiteral("Emparejamiento expirado. Pegue el código de nuevo."), {}},
        {"wrong credentials", accessCode(server.baseUrl(), credentials()),
         [](FakeBackend& s) { s.on("POST", "mobile/login", FakeBackend::Reply::json(QJsonObject{{"message", "no"}}, 401)); },
         {}, Step::credentials, {}, kInvalidCredentials},
        {"unreachable server, sign-in", accessCode(dead, credentials()), nullptr, {}, Step::credentials, {}, kNoConnection},
        {"unreachable server, pairing", accessCode(dead, credentials("123456")), nullptr, {}, Step::connect,
         QStringLiteral("No se pudo conectar con el servidor."), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Wipes the stored state and restores the default replies, so a case cannot inherit the
        // refusal set by an earlier one.
        SetUp();
        if (c.serve)
            c.serve(server);
        // Replaces the whole list, dropping replies an earlier case did not use.
        statusReplies = c.status;
        // Both spies exist before the code is applied, so no signal is missed.
        QSignalSpy login(controller.get(), &LoginController::loginFinished);
        QSignalSpy pairing(controller.get(), &LoginController::pairingStarted);
        controller->applyAccessPayload(c.code);
        // A code without confirmation digits has started a direct sign-in, whose end is awaited.
        // Codes refused on the spot stay at the connect step and skip both waits.
        if (controller->step() == Step::credentials && c.statusMessage.isEmpty()) {
            EXPECT_TRUE(login.wait(20000));
        }
        // Refused and unreachable pairings come through here too, so the signal is awaited as the
        // end of the start request, whatever its outcome.
        if (controller->step() == Step::pairing) {
            EXPECT_TRUE(pairing.wait(20000));
        }
        // A rejection or an expiry arrives through the poll, so its end is awaited before the step
        // and the messages are read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->pollRunning(); }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->step() == c.step; }, 10000));
        // For this case any message will do. The name is compared as a std::string because
        // comparing two char pointers would compare addresses, not text.
        if (c.name == std::string("unreachable server, pairing"))
            EXPECT_FALSE(controller->statusMessageText().isEmpty());
        else
            EXPECT_EQ(controller->statusMessageText(), c.statusMessage);
        EXPECT_EQ(controller->sessionError(), c.sessionError);
        expectNothingStored(c.name);
        // Ends this controller before the next round wipes the stored state under it.
        controller.reset();
    }
}

TEST_F(LoginControllerTest, AFailedAttemptPutsBackTheServerStoredBeforeAndRetriesTheNewOne)
{
    // With a server already stored, a failed attempt must bring it back instead of leaving none.
    POSConnection::save(QUrl("https://tienda-vieja.example.com"), QStringLiteral("antes"));
    server.on("POST", "mobile/login", FakeBackend::Reply::json(QJsonObject{}, 401));
    controller->applyAccessPayload(accessCode(server.baseUrl(), credentials()));
    waitForLogin();
    EXPECT_EQ(POSConnection::loadStored()->baseURL, QUrl("https://tienda-vieja.example.com"));
    EXPECT_EQ(POSConnection::loadStored()->username, QStringLiteral("antes"));
    // The screen still signs in to the new server: the next attempt stores it again.
    EXPECT_EQ(controller->serverHost(), QStringLiteral("tienda-vieja.example.com"));
    // Still allowed although the stored server is the old one again, because the controller
    // remembers the address it was asked to sign in to.
    EXPECT_TRUE(controller->canSubmitCredentials());

    // Takes the place of the 401 set above for the same route.
    server.on("POST", "mobile/login", FakeBackend::Reply::json(QJsonObject{{"success", true}, {"access_token", "tok-2"}}));
    // The blanks around the password must not reach the server, which is checked below: "  clave-1
    // " is sent as "clave-1".
    controller->setPassword(QStringLiteral("  clave-1  "));
    controller->performLogin();
    waitForLogin();
    EXPECT_TRUE(session.isSignedIn());
    EXPECT_EQ(POSConnection::loadStored()->baseURL, server.baseUrl());
    // The last request, since the first is the refused one.
    EXPECT_EQ(server.requests("POST", "mobile/login").last().json().value("api_password").toString(),
              QStringLiteral("clave-1"));
}

TEST_F(LoginControllerTest, CodeWithoutPasswordLinksAndAsksForTheRest)
{
    // Six digits alone start no pairing: without the API password the code only links the server
    // and fills in the user name.
    controller->applyAccessPayload(accessCode(server.baseUrl(), QJsonObject{{"username", "caja1"}, {"confirm_code", "123456"}}));
    EXPECT_EQ(controller->step(), Step::credentials);
    EXPECT_EQ(controller->statusMessageText(), QStringLiteral("Acceso vinculado. Complete usuario y contraseña API si faltan."));
    EXPECT_EQ(controller->username(), QStringLiteral("caja1"));
    EXPECT_TRUE(controller->isLinked());
    // Linking is purely local; the server has heard nothing yet.
    EXPECT_EQ(server.requests().size(), 0);

    // A user name of blanks does nothing at all.
    controller->setUsername(QStringLiteral("   "));
    controller->setPassword(QStringLiteral("x"));
    controller->performLogin();
    EXPECT_EQ(server.requestCount("POST", "mobile/login"), 0);

    // Five digits are no confirmation code: a direct sign-in starts.
    controller->applyAccessPayload(accessCode(server.baseUrl(), credentials("12345")));
    EXPECT_EQ(controller->step(), Step::credentials);
    waitForLogin();
    // Exactly one sign-in in the whole test, which also confirms that the blank user name above
    // sent none.
    EXPECT_EQ(server.requestCount("POST", "mobile/login"), 1);
    EXPECT_EQ(server.requestCount("POST", "mobile/pairing/start"), 0);
}

TEST_F(LoginControllerTest, CancellingAPairingTellsTheServerAndKeepsUserAndCode)
{
    QSignalSpy started(controller.get(), &LoginController::pairingStarted);
    const QString code = accessCode(server.baseUrl(), credentials("123456"));
    controller->setAccessCode(code);
    controller->applyAccessPayload(code);
    ASSERT_TRUE(started.wait(5000));
    EXPECT_TRUE(controller->pollRunning());
    // Returns once the cancellation has run to its end, so the state and the server's requests can
    // be read straight away.
    awaitTask(controller->cancelPairing());
    EXPECT_EQ(controller->step(), Step::connect);
    EXPECT_FALSE(controller->pollRunning());
    // The password and the digits are dropped, while the user name and the access code stay so the
    // user can start again.
    EXPECT_TRUE(controller->password().isEmpty());
    EXPECT_TRUE(controller->pairingCode().isEmpty());
    EXPECT_EQ(controller->username(), QStringLiteral("caja1"));
    EXPECT_EQ(controller->accessCode(), code);
    ASSERT_EQ(server.requestCount("POST", "mobile/pairing/cancel"), 1);
    // The server is told which pairing to drop by the id it gave when the pairing started.
    EXPECT_EQ(server.requests("POST", "mobile/pairing/cancel").first().json().value("pairing_id").toString(),
              QStringLiteral("p-1"));
    expectNothingStored("after cancel");
}

TEST_F(LoginControllerTest, PrefillUsesTheSavedSignInOnlyForItsOwnServer)
{
    // Tells the controller that passwords may be kept here, which it would refuse for the file
    // store these tests use.
    controller->setPasswordStorageCheck([] { return true; });
    // Not linked: the connect step, whatever the keychain holds.
    KeychainHelper::save(QStringLiteral("guardado"), LoginController::bioUsernameItem);
    KeychainHelper::save(QStringLiteral("secreta"), LoginController::bioPasswordItem);
    KeychainHelper::save(server.baseUrl().toString(), LoginController::bioOriginItem);
    controller->appear();
    EXPECT_EQ(controller->step(), Step::connect);
    EXPECT_TRUE(controller->username().isEmpty());

    // Linked to the server the sign-in was saved for: both fields.
    POSConnection::save(server.baseUrl(), QStringLiteral("ultimo"));
    // A new controller on the same session has empty fields, as when the screen is opened again.
    LoginController same(session);
    same.setPasswordStorageCheck([] { return true; });
    same.appear();
    EXPECT_EQ(same.step(), Step::credentials);
    EXPECT_EQ(same.username(), QStringLiteral("guardado"));
    EXPECT_EQ(same.password(), QStringLiteral("secreta"));

    // Linked to another server: only its own last user name.
    POSConnection::save(QUrl("https://otra.example.com"), QStringLiteral("ultimo"));
    LoginController other(session);
    other.setPasswordStorageCheck([] { return true; });
    other.appear();
    EXPECT_EQ(other.step(), Step::credentials);
    // The name comes from the stored connection, not from the sign-in saved for the other server.
    EXPECT_EQ(other.username(), QStringLiteral("ultimo"));
    EXPECT_TRUE(other.password().isEmpty());

    // An access code naming yet another server never carries the filled-in password there.
    POSConnection::save(server.baseUrl(), std::nullopt);
    LoginController moved(session);
    moved.setPasswordStorageCheck([] { return true; });
    moved.appear();
    ASSERT_EQ(moved.password(), QStringLiteral("secreta"));
    // The user name is the same on purpose: only the server differs, and that alone must clear the
    // password.
    moved.applyAccessPayload(accessCode(QUrl("https://ajena.example.com"), QJsonObject{{"username", "guardado"}}));
    EXPECT_TRUE(moved.password().isEmpty());
}

TEST_F(LoginControllerTest, QuickSignInNeedsTheSecretServiceAndTheSameServer)
{
    POSConnection::save(server.baseUrl(), std::nullopt);
    KeychainHelper::save(QStringLiteral("caja1"), LoginController::bioUsernameItem);
    KeychainHelper::save(QStringLiteral("clave-1"), LoginController::bioPasswordItem);
    KeychainHelper::save(server.baseUrl().toString(), LoginController::bioOriginItem);

    // The file store: no quick sign-in, even with a reader.
    controller->appear();
    EXPECT_FALSE(controller->biometricAvailable());
    EXPECT_TRUE(controller->password().isEmpty());
    awaitTask(controller->authenticateWithBiometrics());
    // The reader was not even asked, so no finger prompt appears for a sign-in that cannot follow.
    EXPECT_EQ(biometrics.prompts, 0);

    controller->setPasswordStorageCheck([] { return true; });
    // Called again so that the fields and the offer of quick sign-in follow the new answer about
    // storage.
    controller->appear();
    EXPECT_TRUE(controller->biometricAvailable());
    // A finger that does not match must send nothing to the server.
    biometrics.match = false;
    awaitTask(controller->authenticateWithBiometrics());
    EXPECT_EQ(server.requestCount("POST", "mobile/login"), 0);
    biometrics.match = true;
    awaitTask(controller->authenticateWithBiometrics());
    EXPECT_TRUE(session.isSignedIn());
    EXPECT_EQ(server.requests("POST", "mobile/login").first().json().value("api_password").toString(),
              QStringLiteral("clave-1"));

    // Saved for another server: the finger alone signs nobody in.
    session.logout(false);
    // Only the saved address changes; the user name and the password are still there, so the
    // mismatch alone must stop the sign-in.
    KeychainHelper::save(QStringLiteral("https://otra.example.com"), LoginController::bioOriginItem);
    awaitTask(controller->authenticateWithBiometrics());
    // Still the one request from the successful finger above.
    EXPECT_EQ(server.requestCount("POST", "mobile/login"), 1);
    EXPECT_FALSE(session.isSignedIn());

    // No fprintd on this machine: the real reader reports itself unavailable.
    EXPECT_FALSE(platform::Biometrics::shared().canEvaluate());
}

// The counterpart of the approved pairing: with storage that may hold passwords, the password is
// saved along with the server it belongs to.
TEST_F(LoginControllerTest, SuccessfulPasswordSignInSavesThePasswordOnlyInASecretService)
{
    controller->setPasswordStorageCheck([] { return true; });
    controller->applyAccessPayload(accessCode(server.baseUrl(), credentials()));
    waitForLogin();
    ASSERT_TRUE(session.isSignedIn());
    EXPECT_EQ(KeychainHelper::read(LoginController::bioPasswordItem), QStringLiteral("clave-1"));
    EXPECT_EQ(KeychainHelper::read(LoginController::bioOriginItem), server.baseUrl().toString());
}

// A status request still under way ends with the poll: when the pairing is
// cancelled and when the screen goes, not at its 12 s time limit.
TEST_F(LoginControllerTest, TheStatusRequestUnderWayEndsWithThePoll)
{
    // The server never answers, so the request stays open until the controller itself ends it.
    server.on("GET", "mobile/pairing/status", FakeBackend::Reply::withFault(FakeBackend::Fault::hang));
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "screen gone");
        if (!controller) {
            controller = std::make_unique<LoginController>(session);
            controller->setPollIntervalMs(5);
            controller->setBiometrics(&biometrics);
        }
        // Forgets the earlier round's requests, so the count below belongs to this one.
        server.clearRequests();
        QSignalSpy started(controller.get(), &LoginController::pairingStarted);
        const QString code = accessCode(server.baseUrl(), credentials("123456"));
        controller->setAccessCode(code);
        controller->applyAccessPayload(code);
        ASSERT_TRUE(started.wait(5000));
        // Waits until the request has really reached the server; ending the poll sooner would
        // prove nothing about one under way.
        ORBEL_TRY_COMPARE(server.requestCount("GET", "mobile/pairing/status"), 1);
        if (cancel)
            awaitTask(controller->cancelPairing());
        else
            controller.reset();
        // Three seconds is well under the request's own 12 s limit, so running into that limit
        // cannot pass for a prompt end.
        ORBEL_TRY_COMPARE_WITH_TIMEOUT(NetworkAccess::requestsUnderWay(), 0, 3000);
    }
}

} // namespace
