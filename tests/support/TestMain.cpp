// The main of every test program: offscreen widgets, a temporary home, and a
// QApplication so that widget, network and coroutine tests can share it.
#include "support/TestHome.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

#ifdef ORBEL_SANITIZE
// The sanitizer runtimes read these before main, so every way of running a
// test program (ctest, test discovery, by hand) checks the same way. main()
// also puts them in the environment for the programs the tests start.
namespace {
constexpr char kAsanOptions[] = "detect_leaks=1:check_initialization_order=1"
                                ":suppressions=" ORBEL_SANITIZER_DIR "/asan.supp";
constexpr char kLsanOptions[] = "suppressions=" ORBEL_SANITIZER_DIR "/lsan.supp:print_suppressions=0";
constexpr char kUbsanOptions[] = "halt_on_error=1:print_stacktrace=1";
} // namespace

extern "C" const char* __asan_default_options() { return kAsanOptions; }
extern "C" const char* __lsan_default_options() { return kLsanOptions; }
extern "C" const char* __ubsan_default_options() { return kUbsanOptions; }
#endif

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The web engine's sandbox refuses to run as root (CI and test machines).
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox", 0);
    ::setenv("LC_ALL", "C.UTF-8", 1);
#ifdef ORBEL_SANITIZE
    ::setenv("ASAN_OPTIONS", kAsanOptions, 0);
    ::setenv("LSAN_OPTIONS", kLsanOptions, 0);
    ::setenv("UBSAN_OPTIONS", kUbsanOptions, 0);
#endif
    orbel::test::setUpTemporaryHome();

    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        QApplication app(argc, argv);
        QApplication::setOrganizationName(QStringLiteral("OrbelPos"));
        QApplication::setApplicationName(QStringLiteral("OrbelPos"));
        result = RUN_ALL_TESTS();
    }
    orbel::test::tearDownTemporaryHome();
    return result;
}
