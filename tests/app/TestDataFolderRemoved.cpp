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

#include <QDir>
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

} // namespace
