// The data folder removed while the program runs (by hand, a cleaner): the
// window says so above every section and what to do, and the open database
// with its unsent work is written back when the program seals at quit.
#include "AppTestSupport.h"

#include "app/MainWindow.h"
#include "app/OrbelPosApp.h"
#include "app/StoreGoneBanner.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "support/QtWait.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

using DataFolderRemoved = apptest::ProgramTest;

TEST_F(DataFolderRemoved, TheWindowSaysSoAndTheSealWritesTheDatabaseBack)
{
    apptest::DevShopSignIn dev;
    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1280, 860)));
    auto* banner = app.window().findChild<StoreGoneBanner*>(QStringLiteral("storeGoneBanner"));
    ASSERT_NE(banner, nullptr);
    EXPECT_FALSE(banner->isVisible());

    const QString folder = SQLiteStore::storeDirectory();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(banner->isVisible(), StoreGoneBanner::lookEveryMs + 5000);
    EXPECT_TRUE(banner->findChild<QLabel*>(QStringLiteral("storeGoneText"))
                    ->text()
                    .startsWith(QStringLiteral("La carpeta de datos de OrbelPos se borró")));

    apptest::endProgramWork();
    AppDatabase::shared().sealVault();
    EXPECT_FALSE(QDir(folder).entryList({QStringLiteral("*.sqlite.sealed")}, QDir::Files).isEmpty());
}

// The data folder removed, and the open database cannot be written back
// (its folder cannot be made again): closing the window does not end the
// program without a word. The box says what would be lost; "Seguir abierto"
// keeps everything open; once the folder can be made, closing writes the
// database back and asks nothing.
TEST_F(DataFolderRemoved, AWriteBackThatFailsIsToldBeforeTheProgramCloses)
{
    apptest::DevShopSignIn dev;
    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1280, 860)));
    qApp->setQuitOnLastWindowClosed(false);
    const auto store = AppDatabase::shared().store();
    const QString working = store->directory() + QLatin1Char('/') + store->filename();
    const QString folder = SQLiteStore::storeDirectory();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    {
        QFile blocker(folder); // a file where the folder should be made again
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }

    QStringList told;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->objectName() != QStringLiteral("storeNotWrittenBackBox"))
            return;
        told << box->text();
        box->findChild<QPushButton*>(QStringLiteral("keepOpenButton"))->click();
    });
    answer.start();
    app.window().close();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains(QStringLiteral("ventas sin enviar incluidas, se pierde"))) << told.first().toStdString();
    EXPECT_TRUE(app.window().isVisible());

    ASSERT_TRUE(QFile::remove(folder));
    app.window().close();
    EXPECT_EQ(told.size(), 1);
    EXPECT_FALSE(app.window().isVisible());
    EXPECT_TRUE(QFileInfo::exists(working));
    qApp->setQuitOnLastWindowClosed(true);
}

} // namespace
