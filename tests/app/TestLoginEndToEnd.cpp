#include "AppTestSupport.h"

#include "app/MainShellController.h"
#include "app/MainShellView.h"
#include "app/MainWindow.h"
#include "app/OrbelPosApp.h"
#include "app/RootController.h"
#include "app/RootView.h"
#include "app/login/LoginController.h"
#include "app/login/LoginTextArea.h"
#include "app/login/LoginView.h"
#include "backend/AuthService.h"
#include "backend/AuthSession.h"
#include "backend/KeychainHelper.h"
#include "backend/POSConnection.h"
#include "platform/SecretStore.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "support/AwaitTask.h"
#include "support/EndSyncWork.h"
#include "support/FakeBackend.h"
#include "support/QtWait.h"
#include "support/TestHome.h"
#include "support/devserver/DevShop.h"
#include "ui/AppAppearance.h"
#include "sync/SyncEngine.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using orbel::dev::DevShop;
using orbel::test::FakeBackend;

namespace {

LoginView* loginView(OrbelPosApp& app)
{
    return qobject_cast<LoginView*>(app.window().rootView()->content());
}

MainShellView* shellView(OrbelPosApp& app)
{
    return qobject_cast<MainShellView*>(app.window().rootView()->content());
}

// The login on screen, polling the pairing quickly, with `code` typed into
// its access code box and Continuar pressed; none when it did not show.
LoginView* pasteAccessCode(OrbelPosApp& app, const QString& code)
{
    if (!QTest::qWaitFor([&] { return loginView(app) != nullptr; }, 10000))
        return nullptr;
    LoginView* login = loginView(app);
    login->controller()->setPollIntervalMs(20);
    auto* area = login->findChild<LoginTextArea*>(QStringLiteral("accessCodeArea"));
    if (!area)
        return nullptr;
    area->editor()->setFocus();
    QTest::keyClicks(area->editor(), code);
    QTest::mouseClick(login->findChild<QPushButton*>(QStringLiteral("connectContinue")), Qt::LeftButton);
    return login;
}

// Files of the local store that are not sealed (a plain database or its journal).
QStringList plainStoreFiles()
{
    QStringList plain;
    const QDir dir(SQLiteStore::storeDirectory());
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files)) {
        QFile file(info.absoluteFilePath());
        if (file.open(QIODevice::ReadOnly) && file.read(16).startsWith("SQLite format 3"))
            plain << info.fileName();
        else if (info.fileName().endsWith(QLatin1String("-wal")) || info.fileName().endsWith(QLatin1String("-shm")))
            plain << info.fileName();
    }
    return plain;
}

} // namespace

// The whole program in this process: the window main() builds, driven with
// QTest from the access code to the main shell and back.
using LoginEndToEndTest = apptest::ProgramTest;

TEST_F(LoginEndToEndTest, PairedByAccessCodeDownloadsTheShopAndSignsOutToTheLogin)
{
    platform::SecretStore::setForceFileStore(true);
    FakeBackend server;
    DevShop::Options options;
    options.approveAfterMs = 50;
    DevShop shop(server, options);
    apptest::keepUpdatesLocal(server);

    OrbelPosApp app;
    QList<RootController::Row> rows;
    QObject::connect(app.window().rootView()->controller(), &RootController::changed, &app, [&] {
        const auto row = app.window().rootView()->controller()->row();
        if (rows.isEmpty() || rows.last() != row)
            rows << row;
    });
    app.window().show();
    LoginView* login = pasteAccessCode(app, shop.accessCode());
    ASSERT_TRUE(login);
    EXPECT_EQ(login->controller()->step(), LoginController::Step::pairing);

    // Approved, signed in, the shop downloaded behind the splash, then the shell.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shellView(app) != nullptr; }, 60000));
    EXPECT_TRUE(rows.contains(RootController::Row::bootstrap));
    EXPECT_EQ(server.requestCount("POST", "mobile/pairing/start"), 1);
    EXPECT_TRUE(app.session().isSignedIn());
    EXPECT_TRUE(SyncEngine::shared().bootstrapReady());
    // The catalogue (one row per sellable variation) and the contacts are local now.
    ASSERT_TRUE(QTest::qWaitFor([&] { return SyncEngine::shared().productCount() >= DevShop::productCount; }, 30000));
    EXPECT_GT(SyncEngine::shared().contactCount(), 0);
    EXPECT_GE(server.requestCount("GET", "sell"), 1);
    EXPECT_EQ(POSConnection::loadStored()->baseURL, server.baseUrl());

    // Signing out returns to the login, on the credentials of the linked server.
    shellView(app)->controller()->signOut();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loginView(app) != nullptr; }, 10000));
    EXPECT_FALSE(app.session().isSignedIn());
    EXPECT_FALSE(AuthSession::storedToken());
    login = loginView(app);
    ASSERT_TRUE(QTest::qWaitFor([&] { return login->controller()->step() == LoginController::Step::credentials; }, 5000));
    EXPECT_EQ(login->findChild<QLineEdit*>(QStringLiteral("usernameField"))->text(), options.username);
    // The server is told in the background.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.requestCount("POST", "mobile/logout") == 1; }, 10000));

    // And the password brings the shell back.
    auto* password = login->findChild<QLineEdit*>(QStringLiteral("passwordField"));
    QTest::keyClicks(password, options.password);
    QTest::mouseClick(login->findChild<QPushButton*>(QStringLiteral("credentialsContinue")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shellView(app) != nullptr; }, 60000));
}

// A desktop whose secret store cannot keep the token (a keyring that stays
// locked, a secrets file that cannot be written): the signed-in session holds
// it and the shop still downloads behind the splash, instead of the splash
// waiting at 0% for a token the store never gave back.
TEST_F(LoginEndToEndTest, ASecretStoreThatCannotKeepTheTokenStillDownloadsTheShop)
{
    platform::SecretStore::setForceFileStore(true);
    // A folder where the secrets file goes: every read and write of it fails.
    const QString secrets = platform::SecretStore::fileStoreFolder() + QStringLiteral("/secrets.json");
    QFile::remove(secrets);
    ASSERT_TRUE(QDir().mkpath(secrets)) << secrets.toStdString();
    FakeBackend server;
    DevShop::Options options;
    options.approveAfterMs = 50;
    DevShop shop(server, options);
    apptest::keepUpdatesLocal(server);

    OrbelPosApp app;
    app.window().show();
    ASSERT_TRUE(pasteAccessCode(app, shop.accessCode()));

    ASSERT_TRUE(QTest::qWaitFor([&] { return shellView(app) != nullptr; }, 60000));
    EXPECT_TRUE(app.session().isSignedIn());
    EXPECT_TRUE(SyncEngine::shared().bootstrapReady());
    ASSERT_TRUE(QTest::qWaitFor([&] { return SyncEngine::shared().productCount() >= DevShop::productCount; }, 30000));
    EXPECT_GE(server.requestCount("GET", "sell"), 1);

    // Signed out, nothing of the session is handed out any more.
    shellView(app)->controller()->signOut();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loginView(app) != nullptr; }, 10000));
    EXPECT_FALSE(AuthSession::storedToken());
}

// The real program against the real development server, both as processes:
// it opens the stored session, starts the download, and on SIGTERM leaves
// only sealed files.
TEST_F(LoginEndToEndTest, ProgramRunsAgainstTheDevelopmentServerAndSealsOnSigterm)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ORBELPOS_SECRET_STORE"), QStringLiteral("file"));

    QProcess devserver;
    devserver.setProcessEnvironment(env);
    devserver.start(QStringLiteral(ORBELPOS_DEVSERVER_BINARY),
                    {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--log-requests")});
    ASSERT_TRUE(devserver.waitForStarted(10000));
    QString output;
    const auto readOutput = [&] {
        output += QString::fromUtf8(devserver.readAllStandardOutput());
        return output;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return readOutput().contains(QStringLiteral("Access code (direct sign-in):\n")); }, 10000));
    const QString directCode = output.section(QStringLiteral("Access code (direct sign-in):\n"), 1).section(u'\n', 0, 0);

    // Pair from this process, in the same home the program will use; the
    // local store is sealed again before the program opens it.
    platform::SecretStore::setForceFileStore(true);
    QSettings().clear();
    {
        AuthSession session;
        LoginController controller(session);
        QSignalSpy finished(&controller, &LoginController::loginFinished);
        controller.applyAccessPayload(directCode);
        ASSERT_TRUE(finished.wait(20000));
        ASSERT_TRUE(session.isSignedIn());
        ASSERT_TRUE(QTest::qWaitFor([&] { return session.isBusinessContextReady(); }, 20000));
        // The sign-in woke this process's own sync engine. Left running, its
        // requests read as the program's below (a slow program, as under
        // the sanitizers, was sent SIGTERM before it had even set its
        // handler) and it would write the store the program opens.
        orbel::test::endSyncWork(SyncEngine::shared());
        SyncEngine::shared().setTokenProvider([] { return QString(); });
        AppDatabase::shared().sealVault();
    }
    QSettings().sync();
    // Only what the server logs from here on comes from the program.
    const qsizetype before = readOutput().size();
    const auto fromProgram = [&](const char* request) {
        return readOutput().indexOf(QLatin1String(request), before) >= 0;
    };

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(ORBELPOS_BINARY), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The stored session is checked, then the first download runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fromProgram("GET /zuradudir/api/product"); }, 60000));
    EXPECT_TRUE(fromProgram("GET /zuradudir/api/user/loggedin"));
    ASSERT_EQ(program.state(), QProcess::Running);

    program.terminate(); // SIGTERM
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(plainStoreFiles().isEmpty()) << plainStoreFiles().join(u',').toStdString();

    devserver.terminate();
    ASSERT_TRUE(devserver.waitForFinished(10000));
    EXPECT_EQ(devserver.exitCode(), 0);
}

// The sign-in is a dark page in every look, and the menu bar over it is dark
// too, as seen in the window's own pixels.
TEST_F(LoginEndToEndTest, TheMenuBarIsDarkOverTheSignInInEveryLook)
{
    const AppThemeMode before = AppAppearance::shared().mode();
    const auto restore = qScopeGuard([before] { AppAppearance::shared().setMode(before); });
    for (const AppThemeMode mode : {AppThemeMode::dark, AppThemeMode::light}) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        AppAppearance::shared().setMode(mode);
        OrbelPosApp app;
        app.window().resize(1100, 700);
        app.window().show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return loginView(app) != nullptr; }, 10000));
        QCoreApplication::processEvents();
        QMenuBar* bar = app.window().menuBar();
        ASSERT_TRUE(bar->isVisible());
        const QImage picture = app.window().grab().toImage();
        const QRect area = bar->geometry();
        double lightness = 0;
        int pixels = 0;
        for (int y = area.top(); y <= area.bottom(); y += 2) {
            for (int x = area.left(); x <= area.right(); x += 2) {
                lightness += QColor(picture.pixel(x * picture.width() / app.window().width(),
                                                  y * picture.height() / app.window().height()))
                                 .lightnessF();
                ++pixels;
            }
        }
        ASSERT_GT(pixels, 0);
        EXPECT_LT(lightness / pixels, 0.35);
    }
}

// Unsent work stays in the store of the account that made it: signing out
// says how much is left there, the sign-in screen says it too, and when that
// account signs in again the work goes to the server.
TEST_F(LoginEndToEndTest, ASignOutWithUnsentWorkSaysSoAndTheWorkGoesWhenTheAccountReturns)
{
    apptest::DevShopSignIn signIn;
    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1100, 700)));
    apptest::endProgramWork();
    // Two writes the server never took (it was out of reach when they were made).
    for (const char* uuid : {"A0000000-0000-0000-0000-00000000000A", "B0000000-0000-0000-0000-00000000000B"}) {
        AppDatabase::shared().store()->run(
            QStringLiteral("INSERT INTO ob_spool(uuid,kind,payload,status,attempts,created_at) "
                           "VALUES(?,'sell','{}','failed',1,'2026-01-01T00:00:00Z')"),
            {QString::fromLatin1(uuid)});
    }
    const int sellsBefore = signIn.server.requestCount("POST", "sell");

    // Asked first, with the count; cancelling keeps the session. The box is
    // modal: it is answered from a timer while it runs.
    const auto answer = [&app](bool leave) {
        auto text = std::make_shared<QString>();
        auto* timer = new QTimer(&app.window());
        QObject::connect(timer, &QTimer::timeout, timer, [&app, timer, text, leave] {
            auto* box = app.window().findChild<QMessageBox*>(QStringLiteral("signOutConfirm"));
            if (!box || !box->isVisible())
                return;
            *text = box->text();
            timer->stop();
            timer->deleteLater();
            if (leave)
                box->findChild<QPushButton*>(QStringLiteral("signOutConfirmButton"))->click();
            else
                box->reject();
        });
        timer->start(20);
        return text;
    };
    std::shared_ptr<QString> asked = answer(false);
    shellView(app)->controller()->signOut();
    ORBEL_TRY_VERIFY(!asked->isEmpty());
    EXPECT_TRUE(asked->contains(QStringLiteral("2 elementos sin enviar"))) << asked->toStdString();
    ORBEL_TRY_VERIFY(!shellView(app)->controller()->confirmSignOut());
    EXPECT_TRUE(app.session().isSignedIn());

    asked = answer(true);
    shellView(app)->controller()->signOut();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(loginView(app) != nullptr, 10000);
    EXPECT_FALSE(app.session().isSignedIn());
    auto* note = loginView(app)->findChild<QLabel*>(QStringLiteral("previousUnsentNote"));
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->text().contains(QStringLiteral("2 elementos sin enviar"))) << note->text().toStdString();
    EXPECT_TRUE(note->text().contains(signIn.options.username));

    // The same account signs in again: its store opens and the work is sent.
    LoginView* login = loginView(app);
    ORBEL_TRY_VERIFY(login->controller()->step() == LoginController::Step::credentials);
    QTest::keyClicks(login->findChild<QLineEdit*>(QStringLiteral("passwordField")), signIn.options.password);
    QTest::mouseClick(login->findChild<QPushButton*>(QStringLiteral("credentialsContinue")), Qt::LeftButton);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(shellView(app) != nullptr, 60000);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(signIn.server.requestCount("POST", "sell") >= sellsBefore + 2, 30000);
}
