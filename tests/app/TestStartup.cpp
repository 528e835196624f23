#include "AppTestSupport.h"

#include "app/AppNav.h"
#include "app/MainShellController.h"
#include "app/MainShellView.h"
#include "app/MainWindow.h"
#include "app/OrbelPosApp.h"
#include "app/RootController.h"
#include "app/RootView.h"
#include "backend/AppSection.h"
#include "backend/AuthSession.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "sync/SyncEngine.h"

#include "support/QtWait.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QToolButton>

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

TEST(StartupTest, StoredSessionBootstrapsBehindTheSplashShowsPermittedSectionsAndSealsOnSigterm)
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
    EXPECT_TRUE(app.window().size().width() >= 1100 && app.window().size().height() >= 700);
    EXPECT_EQ(app.window().minimumSize(), QSize(1100, 700));

    auto* shell = qobject_cast<MainShellView*>(app.window().rootView()->content());
    ORBEL_TRY_COMPARE(tabNames(shell), (QStringList{"contacts", "pos"}));
    EXPECT_TRUE(shell->findChild<QWidget*>(QStringLiteral("placeholder_pos")));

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
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(plainDatabases().isEmpty()) << plainDatabases().join(',').toStdString();
    EXPECT_FALSE(QDir(SQLiteStore::storeDirectory()).entryList({"*.sealed"}, QDir::Files).isEmpty());
}

TEST(StartupTest, WithoutSessionTheLoginShowsAndQuitSealsAnyway)
{
    FakeBackend server;
    apptest::keepUpdatesLocal(server);
    OrbelPosApp app;
    app.window().show();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(app.window().rootView()->content()
                                 && app.window().rootView()->content()->objectName() == QLatin1String("loginView"),
                             10000);
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(plainDatabases().isEmpty());
}

TEST(StartupTest, AccountResetKeepsUnsentWorkAndReturnsToTheSplash)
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
