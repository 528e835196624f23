// The sanitizer options of one test program (`make sanitize`). The runtimes
// read them before main, so every way of running the program (ctest, test
// discovery, by hand) checks the same way; the test main also puts them in
// the environment for the programs the tests start.
//
// QtWebEngine's own allocator frees some of its objects with a sized delete
// that does not match their allocation. GCC's AddressSanitizer cannot
// suppress that one report by frame, so only the programs that load the web
// engine turn that check off (ORBEL_ASAN_EXTRA, set by orbel_add_test).

#ifndef ORBEL_ASAN_EXTRA
#define ORBEL_ASAN_EXTRA ""
#endif

extern "C" const char* __asan_default_options()
{
    return "detect_leaks=1:check_initialization_order=1"
           ":suppressions=" ORBEL_SANITIZER_DIR "/asan.supp" ORBEL_ASAN_EXTRA;
}

extern "C" const char* __lsan_default_options()
{
    return "suppressions=" ORBEL_SANITIZER_DIR "/lsan.supp:print_suppressions=0";
}

extern "C" const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}
