// The main of every test program: offscreen widgets, a temporary home, and a
// QApplication so that widget, network and coroutine tests can share it.
#include "core/FreshStart.h"
#include "session/StoreAccountScope.h"
#include "support/PrivateCups.h"
#include "support/TestHome.h"
#include "support/WriteRoutes.h"
#include "ui/Icons.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

QtMessageHandler g_defaultHandler = nullptr;

// A screen that asks for a symbol the icon table lacks draws the generic
// glyph; whichever test draws it fails, naming the symbol.
void failOnMissingIcon(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text.contains(QLatin1String(Icons::missingSymbolWarning)))
        ADD_FAILURE() << text.toStdString();
    if (g_defaultHandler)
        g_defaultHandler(type, context, text);
}

// Each test starts in a home of its own: its databases, keys and settings
// are never the ones an earlier test (or this one's first run) left.
class FreshHomePerTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        orbel::test::setUpTemporaryHome();
        FreshStart::runAll();
    }
};

// Every write a test made reached a route of the program's table: a write to
// a route outside it fails the program, naming the route, until the table
// (and the test that answers every route of it) has it too.
class WritesWithinTheRoutes : public ::testing::Environment {
    void TearDown() override
    {
        const QStringList outside = orbel::test::writesOutsideTheRoutes();
        EXPECT_TRUE(outside.isEmpty()) << "writes to routes missing from tests/support/WriteRoutes.cpp: "
                                       << outside.join(QStringLiteral(", ")).toStdString();
    }
};

} // namespace

#ifdef ORBEL_SANITIZE
// Each test program defines these (tests/support/sanitizer/SanitizerOptions.cpp).
extern "C" const char* __asan_default_options();
extern "C" const char* __lsan_default_options();
extern "C" const char* __ubsan_default_options();
#endif

int main(int argc, char** argv)
{
    // Offscreen always; a program may have chosen its own offscreen screens
    // ("offscreen:configfile=...") before main.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || std::strncmp(platform, "offscreen", 9) != 0)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The web engine's sandbox refuses to run as root (CI and test machines).
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox", 0);
    ::setenv("LC_ALL", "C.UTF-8", 1);
#ifdef ORBEL_SANITIZE
    ::setenv("ASAN_OPTIONS", __asan_default_options(), 0);
    ::setenv("LSAN_OPTIONS", __lsan_default_options(), 0);
    ::setenv("UBSAN_OPTIONS", __ubsan_default_options(), 0);
#endif
    orbel::test::setUpTemporaryHome();
    PrivateCups::reserveAddress();
    g_defaultHandler = qInstallMessageHandler(&failOnMissingIcon);
    StoreAccountScope::installShared();

    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHomePerTest);
    ::testing::AddGlobalTestEnvironment(new WritesWithinTheRoutes);
    int result = 0;
    {
        // As the program does: the HTML engine plugin loads after the application.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QApplication app(argc, argv);
        QApplication::setOrganizationName(QStringLiteral("OrbelPos"));
        QApplication::setApplicationName(QStringLiteral("OrbelPos"));
        result = RUN_ALL_TESTS();
        PrivateCups::stopScheduler();
    }
    orbel::test::tearDownTemporaryHome();
    return result;
}
