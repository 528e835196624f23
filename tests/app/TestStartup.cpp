#include "AppTestSupport.h"

#include "ui/AppNav.h"
#include "app/MainShellController.h"
#include "app/MainShellView.h"
#include "app/MainWindow.h"
#include "app/OrbelPosApp.h"
#include "app/RootController.h"
#include "app/RootView.h"
#include "app/login/LoginController.h"
#include "app/login/LoginView.h"
#include "fiscal/FiscalIssuer.h"
#include "fiscal/FiscalWaitSheet.h"
#include "printing/PrintSettingsView.h"
#include "store/FiscalQueueRow.h"
#include "backend/AppSection.h"
#include "backend/AuthSession.h"
#include "backend/NetworkAccess.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "store/LocalVault.h"
#include "platform/SecretStore.h"
#include "core/FreshStart.h"
#include "sync/SyncEngine.h"

#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include "support/TestHome.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QSettings>

#include <gtest/gtest.h>

#include <csignal>

using orbel::test::FakeBackend;

namespace {

// No plain database may stay on disk: every SQLite file must be sealed.
QStringList plainDatabases()
{
    QStringList plain;
    const QDir dir(SQLiteStore::storeDirectory());
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files)) {
        QFile file(info.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (file.read(16).startsWith("SQLite format 3") || info.fileName().endsWith(QLatin1String("-wal"))
            || info.fileName().endsWith(QLatin1String("-shm")))
            plain.append(info.fileName());
    }
    return plain;
}

QStringList tabNames(QWidget* root)
{
    QStringList names;
    for (QToolButton* tab : root->findChildren<QToolButton*>()) {
        if (tab->objectName().startsWith(QLatin1String("tab_")) && tab->isVisible())
            names.append(tab->objectName().mid(4));
    }
    names.sort();
    return names;
}

} // namespace

using StartupTest = apptest::ProgramTest;

TEST_F(StartupTest, StoredSessionBootstrapsBehindTheSplashShowsPermittedSectionsAndSealsOnSigterm)
{
    FakeBackend server;
    apptest::storeSession(server, QStringLiteral("tok-start"));
    apptest::serveAccount(server, QJsonArray{"pos.view", "customer.view"});
    OrbelPosApp::installSignalHandlers();

    OrbelPosApp app;
    app.window().show();
    RootController* root = app.window().rootView()->controller();
    QList<RootController::Row> rows{root->row()};
    QObject::connect(root, &RootController::changed, [&] {
        if (rows.last() != root->row())
            rows.append(root->row());
    });

    ORBEL_TRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainShellView*>(app.window().rootView()->content()) != nullptr, 30000);
    EXPECT_EQ(rows.first(), RootController::Row::verify);
    EXPECT_TRUE(rows.contains(RootController::Row::bootstrap));
    EXPECT_TRUE(SyncEngine::shared().bootstrapReady());
    EXPECT_GE(server.requestCount("GET", QStringLiteral("user/loggedin")), 1);
    EXPECT_TRUE(app.window().size().width() >= 1024 && app.window().size().height() >= 690);
    EXPECT_EQ(app.window().minimumSize(), QSize(1024, 690));

    auto* shell = qobject_cast<MainShellView*>(app.window().rootView()->content());
    ORBEL_TRY_COMPARE(tabNames(shell), (QStringList{"contacts", "pos"}));
    EXPECT_TRUE(shell->findChild<QWidget*>(QStringLiteral("posView")));

    // A section the role does not allow is left for the first permitted tab.
    app.nav().setSection(AppSection::sales);
    EXPECT_EQ(app.nav().section(), AppSection::pos);
    // Print settings and the sync pane are always allowed.
    shell->controller()->openSyncPane();
    ORBEL_TRY_VERIFY(shell->findChild<QWidget*>(QStringLiteral("syncPane")));

    // SIGTERM ends the event loop through the normal quit, which seals.
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        ADD_FAILURE() << "SIGTERM did not quit";
        QApplication::exit(3);
    });
    guard.start(20000);
    EXPECT_EQ(orbel::test::execApplication(), 0);
    EXPECT_TRUE(plainDatabases().isEmpty()) << plainDatabases().join(',').toStdString();
    EXPECT_FALSE(QDir(SQLiteStore::storeDirectory()).entryList({"*.sealed"}, QDir::Files).isEmpty());
}

TEST_F(StartupTest, WithoutSessionTheLoginShowsAndQuitSealsAnyway)
{
    FakeBackend server;
    apptest::keepUpdatesLocal(server);
    OrbelPosApp app;
    app.window().show();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(app.window().rootView()->content()
                                 && app.window().rootView()->content()->objectName() == QLatin1String("loginView"),
                             10000);
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    EXPECT_EQ(orbel::test::execApplication(), 0);
    EXPECT_TRUE(plainDatabases().isEmpty());
}

TEST_F(StartupTest, AccountResetKeepsUnsentWorkAndReturnsToTheSplash)
{
    FakeBackend server;
    apptest::storeSession(server, QStringLiteral("tok-reset"));
    apptest::serveAccount(server, QJsonArray{"pos.view"});
    OrbelPosApp app;
    app.window().show();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainShellView*>(app.window().rootView()->content()) != nullptr, 30000);
    auto* shell = qobject_cast<MainShellView*>(app.window().rootView()->content());
    const QString firstIdentity = app.window().rootView()->controller()->shellIdentity();

    // The server refuses sales, slowly, so the unsent ones stay in the outbox
    // and a sync is still sending one when the reset is asked for.
    server.on("POST", "sell", FakeBackend::Reply::empty(500).delayed(1500));
    for (const char* uuid : {"u-1", "u-2", "u-3"})
        AppDatabase::shared().enqueueOutbox(QString::fromLatin1(uuid), QStringLiteral("sell"), QStringLiteral("{}"));
    EXPECT_TRUE(MainShellController::resetConfirmationMessage().contains(QStringLiteral("Se conservarán 3 operaciones")));
    const auto sellsSent = [&server] {
        int sent = 0;
        for (const FakeBackend::Request& request : server.requests())
            sent += request.method == "POST" && request.apiPath == QLatin1String("sell") ? 1 : 0;
        return sent;
    };
    SyncEngine::shared().requestSync(QStringLiteral("test"));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(sellsSent() > 0, 30000);

    // Watched through a guard: the new shell may well take the old one's address.
    QPointer<MainShellView> oldShell(shell);
    QPointer<MainShellController> controller(shell->controller());
    controller->resetCurrentAccountData();
    EXPECT_TRUE(controller->resettingAccount());
    controller->resetCurrentAccountData(); // a second call while one runs does nothing
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(app.window().rootView()->controller()->shellIdentity() != firstIdentity, 10000);
    EXPECT_EQ(AppDatabase::shared().pendingOutboxCount(), 3);
    // A new shell (with new controllers) is built once the download is done.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainShellView*>(app.window().rootView()->content()) != nullptr
                                 && app.window().rootView()->content() != oldShell.data(),
                             30000);
    EXPECT_GE(server.requests().size(), 1);
}

// The account popover's two always-permitted sections show their screens, and
// the sync pane's fiscal retry opens the wait sheet on the row it names, even
// one older than the issuer's 40 newest rows.
TEST_F(StartupTest, SettingsAndSyncPaneRetryReachTheirScreens)
{
    FakeBackend server;
    apptest::storeSession(server, QStringLiteral("tok-shell"));
    apptest::serveAccount(server, QJsonArray{"pos.view"});
    server.on("GET", QStringLiteral("business-location"),
              FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 1}, {"name", "Casa matriz"}}}}}));
    OrbelPosApp app;
    app.window().show();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainShellView*>(app.window().rootView()->content()) != nullptr, 30000);
    auto* shell = qobject_cast<MainShellView*>(app.window().rootView()->content());

    // The locations the first download brought are listed; one the server adds
    // later joins the list once a sync has run; choosing one switches to it.
    MainShellController* controller = shell->controller();
    ORBEL_TRY_COMPARE(controller->branches().size(), 1);
    server.on("GET", QStringLiteral("business-location"),
              FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 1}, {"name", "Casa matriz"}},
                                                                      QJsonObject{{"id", 2}, {"name", "Sucursal Norte"}}}}}));
    controller->setShowBranches(true);
    QWidget* popover = nullptr;
    ORBEL_TRY_VERIFY((popover = app.window().findChild<QWidget*>(QStringLiteral("locationPopover"))) != nullptr);
    SyncEngine::shared().requestSync(QStringLiteral("test"));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(popover->findChild<QLabel*>(QStringLiteral("locationCount"))->text() == "2", 30000);
    QList<QPair<qint64, std::optional<QString>>> chosen;
    QObject::connect(controller, &MainShellController::branchSelected, controller,
                     [&chosen](qint64 id, std::optional<QString> token) { chosen.append({id, token}); });
    QTest::mouseClick(popover->findChild<QPushButton*>(QStringLiteral("location_2")), Qt::LeftButton);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first().first, 2);
    EXPECT_EQ(chosen.first().second, std::optional<QString>(QStringLiteral("tok-shell")));
    EXPECT_FALSE(controller->showBranches());
    ASSERT_TRUE(controller->selectedBranch());
    EXPECT_EQ(controller->selectedBranch()->name, QStringLiteral("Sucursal Norte"));

    controller->openPrintSettings();
    ORBEL_TRY_VERIFY(qobject_cast<PrintSettingsView*>(shell->currentSectionWidget()) != nullptr);
    EXPECT_FALSE(shell->findChild<QWidget*>(QStringLiteral("placeholder_settings")));

    FiscalQueueRow old;
    old.uuid = QStringLiteral("u-old");
    old.serverId = 321;
    old.invoiceNo = QStringLiteral("F-0321");
    old.contactName = QStringLiteral("Ana Pérez");
    old.total = 12.5;
    old.status = QStringLiteral("rejected");
    old.statusLabel = QStringLiteral("Rechazada");
    AppDatabase::shared().upsertFiscalJob(old);
    AppDatabase::shared().store()->run(QStringLiteral("UPDATE ob_fe SET updated_at='2020-01-01T00:00:00Z' WHERE uuid=?"),
                                       {old.uuid});
    for (int i = 0; i < 45; ++i) {
        FiscalQueueRow done;
        done.uuid = QStringLiteral("done-%1").arg(i);
        done.serverId = 1000 + i;
        done.status = QStringLiteral("authorized");
        AppDatabase::shared().upsertFiscalJob(done);
    }
    server.on("GET", QStringLiteral("sell/321/fiscal-status"),
              FakeBackend::Reply::json(QJsonObject{{"status", "rejected"}, {"status_label", "Rechazada"}}));

    shell->controller()->openSyncPane();
    QWidget* row = nullptr;
    ORBEL_TRY_VERIFY((row = shell->findChild<QWidget*>(QStringLiteral("pendingRow_fis-u-old"))) != nullptr);
    QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("retryButton")), Qt::LeftButton);

    FiscalIssuer* issuer = FiscalIssuer::shared();
    ASSERT_TRUE(issuer->active());
    EXPECT_EQ(issuer->active()->uuid, QStringLiteral("u-old"));
    FiscalWaitSheet* sheet = nullptr;
    ORBEL_TRY_VERIFY((sheet = app.window().findChild<FiscalWaitSheet*>()) != nullptr && sheet->isVisible());
    ORBEL_TRY_VERIFY(sheet->findChild<QLabel*>(QStringLiteral("invoiceLabel"))->text().contains(QStringLiteral("F-0321")));

    // Closing the sheet lowers the flag and ends the poll.
    sheet->reject();
    ORBEL_TRY_VERIFY(!issuer->showWait());
    ORBEL_TRY_VERIFY(!issuer->isPolling());
    ORBEL_TRY_VERIFY(!app.window().findChild<FiscalWaitSheet*>());
}

TEST_F(StartupTest, AnAccountDatabaseThatCannotOpenBlocksTheWindowUntilRetried)
{
    FakeBackend server;
    apptest::storeSession(server, QStringLiteral("tok-locked"));
    apptest::serveAccount(server, QJsonArray{"pos.view"});
    // The account's sealed copy is damaged (or sealed with a key we do not have).
    QDir().mkpath(SQLiteStore::storeDirectory());
    ASSERT_TRUE(platform::SecretStore::shared().write(LocalVault::keyItemName(), QByteArray(32, '\x07')));
    const QString sealed = SQLiteStore::storeDirectory() + QStringLiteral("/orbelpos.sqlite.sealed");
    {
        QFile file(sealed);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("OPV1") + QByteArray(60, '\x42'));
    }

    OrbelPosApp app;
    app.window().show();
    RootView* rootView = app.window().rootView();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(rootView->content()
                                      && rootView->content()->objectName() == QLatin1String("storeUnavailableView"),
                                  20000);
    auto* reason = rootView->content()->findChild<QLabel*>(QStringLiteral("storeErrorLabel"));
    ASSERT_TRUE(reason);
    EXPECT_TRUE(reason->text().startsWith(QStringLiteral("No se pudo abrir la base de datos local")));
    EXPECT_TRUE(reason->text().contains(QStringLiteral("La copia cifrada"))) << reason->text().toStdString();
    // Nothing runs behind the page: no download into a store that is not open,
    // and no database of any kind for this account.
    EXPECT_EQ(AppDatabase::shared().store(), nullptr);
    EXPECT_EQ(server.requestCount("GET", QStringLiteral("product")), 0);
    EXPECT_EQ(QFile(sealed).size(), 64);

    // Still damaged: the page stays, ready for another try.
    auto* retry = rootView->content()->findChild<QPushButton*>(QStringLiteral("retryStoreButton"));
    ASSERT_TRUE(retry);
    QTest::mouseClick(retry, Qt::LeftButton);
    ORBEL_TRY_VERIFY(retry->isEnabled());
    EXPECT_EQ(rootView->content()->objectName(), QStringLiteral("storeUnavailableView"));

    // Once the file can be opened, the account's own database opens and the
    // window goes on to the shell.
    ASSERT_TRUE(QFile::rename(sealed, sealed + QStringLiteral(".bad")));
    QTest::mouseClick(retry, Qt::LeftButton);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainShellView*>(rootView->content()) != nullptr, 30000);
    ASSERT_NE(AppDatabase::shared().store(), nullptr);
    EXPECT_EQ(AppDatabase::shared().store()->filename(), QStringLiteral("orbelpos.sqlite"));
    EXPECT_TRUE(AppDatabase::shared().scopeError().isEmpty());
}

namespace {

// The account's first run up to its shell, with `unsent` outbox rows the
// server has not taken; then the program ends as a quit does and the next
// start in this home reads everything again.
void runOnceLeavingUnsent(int unsent)
{
    {
        OrbelPosApp app;
        ASSERT_TRUE(apptest::showShell(app, QSize(1100, 700)));
        apptest::endProgramWork();
        for (int i = 0; i < unsent; ++i) {
            AppDatabase::shared().store()->run(
                QStringLiteral("INSERT INTO ob_spool(uuid,kind,payload,status,attempts,created_at) "
                               "VALUES(?,'sell','{}','failed',1,'2026-01-01T00:00:00Z')"),
                {QStringLiteral("unsent-%1").arg(i)});
        }
        AppDatabase::shared().sealVault();
    }
    FreshStart::runAll();
}

QByteArray sealedBytesAt(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The vault key is gone from the secret store, is not a key (too short), or
// sits in a secrets file cut short; or the sealed copy does not open with
// it: no new key is made over the copy, the page says what happened and
// what it means, and besides "Reintentar" it offers to set the copy aside,
// untouched, after saying how many unsent items stay in it; the account then
// starts afresh from the server.
TEST_F(StartupTest, AnUnreadableCopyIsSaidPlainlyAndCanBeSetAsideForAFreshStart)
{
    enum class Fault { keyRemoved, keyShort, secretsCut, copyDamaged };
    const char* const names[] = {"key removed", "key item of 16 bytes", "secrets file cut short", "copy damaged"};
    for (const Fault fault : {Fault::keyRemoved, Fault::keyShort, Fault::secretsCut, Fault::copyDamaged}) {
        SCOPED_TRACE(names[int(fault)]);
        orbel::test::setUpTemporaryHome();
        FreshStart::runAll();
        platform::SecretStore::setForceFileStore(true);
        FakeBackend server;
        apptest::storeSession(server, QStringLiteral("tok-vault"));
        apptest::serveAccount(server, QJsonArray{"pos.view"});
        server.on("POST", "mobile/login",
                  FakeBackend::Reply::json(QJsonObject{{"success", true}, {"access_token", "tok-again"}}));
        const int unsent = fault == Fault::keyRemoved ? 2 : 1;
        runOnceLeavingUnsent(unsent);
        const QString sealed = SQLiteStore::storeDirectory() + QStringLiteral("/orbelpos.sqlite.sealed");
        ASSERT_TRUE(QFile::exists(sealed));

        platform::SecretStore& secrets = platform::SecretStore::shared();
        switch (fault) {
        case Fault::keyRemoved: ASSERT_TRUE(secrets.remove(LocalVault::keyItemName())); break;
        case Fault::keyShort: ASSERT_TRUE(secrets.write(LocalVault::keyItemName(), QByteArray(16, 'k'))); break;
        case Fault::secretsCut: {
            QFile file(secrets.fileStorePath());
            ASSERT_TRUE(file.resize(12));
            break;
        }
        case Fault::copyDamaged: {
            QFile file(sealed);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.seek(40);
            file.write("X");
            break;
        }
        }
        const platform::SecretStore::ReadResult keyBefore = secrets.read(LocalVault::keyItemName());
        const auto keyUnchanged = [&] {
            const platform::SecretStore::ReadResult now = secrets.read(LocalVault::keyItemName());
            return now.status == keyBefore.status && now.data == keyBefore.data;
        };
        QByteArray copy;
        {
            QFile file(sealed);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            copy = file.readAll();
        }
        const int productsBefore = server.requestCount("GET", QStringLiteral("product"));

        OrbelPosApp app;
        app.window().show();
        RootView* rootView = app.window().rootView();
        // The token was in the cut file too: the page says what happened
        // all the same, not a sign-in that could not open the data.
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(rootView->content()
                                          && rootView->content()->objectName() == QLatin1String("storeUnavailableView"),
                                      20000);
        QWidget* page = rootView->content();
        // No key was made over the copy: trying again can still work.
        EXPECT_TRUE(keyUnchanged());
        const QString explanation = page->findChild<QLabel*>(QStringLiteral("storeExplanationLabel"))->text();
        EXPECT_TRUE(explanation.contains(fault == Fault::copyDamaged ? QStringLiteral("está dañada")
                                                                     : QStringLiteral("Falta la llave")))
            << explanation.toStdString();
        EXPECT_TRUE(explanation.contains(QStringLiteral("aún no se había enviado al servidor está dentro de esa copia")));
        auto* retry = page->findChild<QPushButton*>(QStringLiteral("retryStoreButton"));
        auto* setAside = page->findChild<QPushButton*>(QStringLiteral("setAsideStoreButton"));
        ASSERT_TRUE(retry && setAside);
        EXPECT_TRUE(retry->isVisible());
        EXPECT_TRUE(setAside->isVisible());

        // Retrying changes nothing while the key is still missing.
        QTest::mouseClick(retry, Qt::LeftButton);
        ORBEL_TRY_VERIFY(retry->isEnabled());
        EXPECT_EQ(rootView->content(), page);
        EXPECT_TRUE(keyUnchanged());

        // Asked first, with what stays behind; cancelling moves nothing.
        QTest::mouseClick(setAside, Qt::LeftButton);
        auto* unsentText = page->findChild<QLabel*>(QStringLiteral("setAsideUnsentLabel"));
        ASSERT_TRUE(unsentText && unsentText->isVisible());
        EXPECT_TRUE(unsentText->text().contains(unsent == 2 ? QStringLiteral("quedan 2 elementos sin enviar")
                                                            : QStringLiteral("queda 1 elemento sin enviar")))
            << unsentText->text().toStdString();
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("cancelSetAsideButton")), Qt::LeftButton);
        EXPECT_FALSE(unsentText->isVisible());
        EXPECT_TRUE(QFile::exists(sealed));

        QTest::mouseClick(setAside, Qt::LeftButton);
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("confirmSetAsideButton")), Qt::LeftButton);
        if (fault == Fault::secretsCut) {
            // The fresh start asks for the sign-in, whose token is then kept.
            ORBEL_TRY_VERIFY_WITH_TIMEOUT(qobject_cast<LoginView*>(rootView->content()) != nullptr, 20000);
            auto* login = qobject_cast<LoginView*>(rootView->content());
            ORBEL_TRY_VERIFY(login->controller()->step() == LoginController::Step::credentials);
            QTest::keyClicks(login->findChild<QLineEdit*>(QStringLiteral("passwordField")), QStringLiteral("clave"));
            QTest::mouseClick(login->findChild<QPushButton*>(QStringLiteral("credentialsContinue")), Qt::LeftButton);
        }
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainShellView*>(rootView->content()) != nullptr, 30000);
        EXPECT_TRUE(secrets.read(QStringLiteral("orbelpos_access_token")).found());
        // The fresh store downloaded the account; the old copy is kept, byte for byte.
        EXPECT_GT(server.requestCount("GET", QStringLiteral("product")), productsBefore);
        EXPECT_EQ(AppDatabase::shared().pendingOutboxCount(), 0);
        const QStringList aside =
            QDir(SQLiteStore::storeDirectory()).entryList({QStringLiteral("orbelpos.sqlite.unreadable-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        QFile kept(SQLiteStore::storeDirectory() + QLatin1Char('/') + aside.first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), copy);
        // A damaged secrets file is kept too, beside the new one.
        EXPECT_EQ(QDir(platform::SecretStore::fileStoreFolder())
                      .entryList({QStringLiteral("secrets.json.damaged-*")}, QDir::Files)
                      .size(),
                  fault == Fault::secretsCut ? 1 : 0);
        apptest::endProgramWork();
    }
}

// A secret store that cannot be read now (here the secrets file, as the
// keyring when it is locked or gone) is not a lost key: the page says so,
// offers only "Reintentar", and nothing is moved or made. Once it can be read
// again "Reintentar" opens the account as a restart would: its token, unread
// at start, is read again, and no sign-in is asked for.
TEST_F(StartupTest, ASecretStoreThatCannotBeReadNowOffersOnlyRetry)
{
    platform::SecretStore::setForceFileStore(true);
    FakeBackend server;
    apptest::storeSession(server, QStringLiteral("tok-locked"));
    apptest::serveAccount(server, QJsonArray{"pos.view"});
    runOnceLeavingUnsent(1);
    const QString sealed = SQLiteStore::storeDirectory() + QStringLiteral("/orbelpos.sqlite.sealed");
    const QByteArray copy = sealedBytesAt(sealed);
    ASSERT_FALSE(copy.isEmpty());
    // The file cannot be read: a folder stands where it was.
    const QString secrets = platform::SecretStore::shared().fileStorePath();
    ASSERT_TRUE(QFile::rename(secrets, secrets + QStringLiteral(".kept")));
    ASSERT_TRUE(QDir().mkpath(secrets));

    OrbelPosApp app;
    app.window().resize(1100, 700);
    app.window().show();
    RootView* rootView = app.window().rootView();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(rootView->content()
                                      && rootView->content()->objectName() == QLatin1String("storeUnavailableView"),
                                  20000);
    QWidget* page = rootView->content();
    auto* explanation = page->findChild<QLabel*>(QStringLiteral("storeExplanationLabel"));
    ASSERT_TRUE(explanation && explanation->isVisible());
    EXPECT_TRUE(explanation->text().startsWith(QStringLiteral("El archivo de secretos de este equipo no se puede leer ahora")))
        << explanation->text().toStdString();
    EXPECT_TRUE(explanation->text().contains(QStringLiteral("No falta nada")));
    auto* retry = page->findChild<QPushButton*>(QStringLiteral("retryStoreButton"));
    ASSERT_TRUE(retry);
    EXPECT_TRUE(retry->isVisible());
    EXPECT_FALSE(page->findChild<QPushButton*>(QStringLiteral("setAsideStoreButton"))->isVisible());
    const QImage picture = orbel::test::grabScreenshot(app.window(), QStringLiteral(ORBEL_SCREENSHOT_DIR),
                                                       QStringLiteral("store-secrets-unreadable"));
    const auto cut = orbel::test::clippedTexts(page);
    EXPECT_TRUE(cut.isEmpty()) << orbel::test::describe(cut);
    const auto faint = orbel::test::contrastFindings(&app.window(), picture);
    EXPECT_TRUE(faint.isEmpty()) << orbel::test::describe(faint);

    // Nothing moved, nothing made, and no download into a store not open.
    EXPECT_EQ(sealedBytesAt(sealed), copy);
    EXPECT_EQ(QDir(SQLiteStore::storeDirectory()).entryList({QStringLiteral("*.unreadable-*")}, QDir::Files), QStringList());
    EXPECT_EQ(AppDatabase::shared().store(), nullptr);

    ASSERT_TRUE(QDir(secrets).removeRecursively());
    ASSERT_TRUE(QFile::rename(secrets + QStringLiteral(".kept"), secrets));
    QTest::mouseClick(retry, Qt::LeftButton);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainShellView*>(rootView->content()) != nullptr, 30000);
    ASSERT_NE(AppDatabase::shared().store(), nullptr);
    EXPECT_EQ(AppDatabase::shared().pendingOutboxCount(), 1);
    EXPECT_EQ(AuthSession::storedToken(), std::optional<QString>(QStringLiteral("tok-locked")));
    apptest::endProgramWork();
}

// The user signs out and closes the program at once: the server is still told,
// so the token does not stay valid there.
TEST_F(StartupTest, ASignOutJustBeforeTheProgramEndsStillReachesTheServer)
{
    FakeBackend server;
    apptest::storeSession(server, QStringLiteral("tok-leaving"));
    apptest::serveAccount(server, QJsonArray{"pos.view"});
    server.on("POST", "mobile/logout", FakeBackend::Reply::json(QJsonObject{}).delayed(800));
    {
        OrbelPosApp app;
        ASSERT_TRUE(apptest::showShell(app, QSize(1100, 700)));
        // The first download and the screens' reads are over: the one
        // request left below is the sign-out.
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(!SyncEngine::shared().isRunning() && SyncEngine::shared().backgroundRunning() == 0
                                          && NetworkAccess::requestsUnderWay() == 0,
                                      60000);
        qobject_cast<MainShellView*>(app.window().rootView()->content())->controller()->signOut();
        ASSERT_FALSE(app.session().isSignedIn());
        // Quit at once, as the program's main does: its event loop ends, then
        // the application object goes.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        EXPECT_EQ(orbel::test::execApplication(), 0);
        ASSERT_GT(NetworkAccess::requestsUnderWay(), 0) << "answered before the program ended";
    }
    // Answered, not cut off with the program.
    EXPECT_EQ(server.requestCount("POST", "mobile/logout"), 1);
    EXPECT_EQ(NetworkAccess::requestsUnderWay(), 0);
    EXPECT_EQ(server.requests("POST", "mobile/logout").first().header("authorization"), "Bearer tok-leaving");
}
