# Helpers shared by the folders' CMakeLists.

# orbel_add_pch(<name> HEADERS ... LIBS ...)
# One precompiled header that many targets reuse (REUSE_FROM <name>): each
# target building its own cost half a minute of compiler time apiece. The
# header's own target links only what its headers need, so that no macro of
# a user's (a test program's folder, another Qt module's flag) differs from
# the header's and makes the compiler set it aside.
function(orbel_add_pch name)
  cmake_parse_arguments(P "" "" "HEADERS;LIBS" ${ARGN})
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/cmake/PchAnchor.cpp)
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  target_precompile_headers(${name} PRIVATE ${P_HEADERS})
endfunction()

# orbel_add_test(<folder> [WEB_ENGINE] [MULTIMEDIA] SOURCES ... LIBS ...
#                [ALONE <suite.test>...])
# One GoogleTest program per tests/<folder>, with the shared test main.
# ALONE: tests that need a process of their own (those that run the
# application's event loop and quit it, as the program does once at its end,
# which ends the services that end with the application): each runs once in
# a process of its own, outside the shards.
# WEB_ENGINE: the program's tests load QtWebEngine pages (see
# tests/support/sanitizer/SanitizerOptions.cpp).
# MULTIMEDIA: the program's tests play video through Qt Multimedia (see
# tests/support/sanitizer/lsan.supp).
function(orbel_add_test folder)
  cmake_parse_arguments(T "WEB_ENGINE;MULTIMEDIA" "" "SOURCES;LIBS;ALONE" ${ARGN})
  set(target test_${folder})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE OrbelTestSupport ${T_LIBS})
  if(ORBEL_SANITIZE)
    # One options file per program: a source file's properties belong to its
    # folder, so two programs of one folder sharing SanitizerOptions.cpp
    # would both get the options of the last one declared.
    set(extra "")
    if(T_WEB_ENGINE)
      set(extra ":new_delete_type_mismatch=0")
    endif()
    if(T_MULTIMEDIA)
      # Qt's libraries have no frame pointers, so the fast unwinder records
      # only the allocating frame; the video window's leaks are told apart
      # from ours by a deeper frame. Slower, so only where video plays.
      set(extra "${extra}:fast_unwind_on_malloc=0")
    endif()
    set(options ${CMAKE_CURRENT_BINARY_DIR}/${target}_SanitizerOptions.cpp)
    file(CONFIGURE OUTPUT ${options} CONTENT
"#define ORBEL_SANITIZER_DIR \"${PROJECT_SOURCE_DIR}/tests/support/sanitizer\"
#define ORBEL_ASAN_EXTRA \"${extra}\"
#include \"${PROJECT_SOURCE_DIR}/tests/support/sanitizer/SanitizerOptions.cpp\"
" @ONLY)
    target_sources(${target} PRIVATE ${options})
    set_source_files_properties(${options} TARGET_DIRECTORY ${target}
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
  target_precompile_headers(${target} REUSE_FROM OrbelPchTest)
  target_compile_options(${target} PRIVATE ${ORBEL_TEST_PROGRAM_OPTIONS})
  set(timeout 300)
  if(ORBEL_SANITIZE)
    # Instrumented programs run several times slower; printing waits on the
    # web engine and a private CUPS daemon. The figures are for a whole shard.
    set(timeout 2400)
    if(folder STREQUAL "printing")
      set(timeout 3600)
    endif()
  endif()
  # Each program runs as a few ctest entries, each one a shard of its tests
  # (about two test files' worth, so that ctest -j keeps the cores busy), in
  # a shuffled order and twice in one process: a test that leans on another
  # one's leftovers, or on being first, fails here instead of in a later
  # change. The seed of a failing run is printed at its top
  # (--gtest_random_seed=N repeats that order).
  if(folder IN_LIST ORBEL_ONE_TEST_PER_PROCESS)
    gtest_discover_tests(${target}
      DISCOVERY_TIMEOUT 300
      PROPERTIES TIMEOUT ${timeout} LABELS ${folder})
    return()
  endif()
  set(test_files ${T_SOURCES})
  list(FILTER test_files INCLUDE REGEX "(^|/)Test[^/]*\\.cpp$")
  list(LENGTH test_files shards)
  math(EXPR shards "(${shards} + 1) / 2")
  if(shards LESS 1)
    set(shards 1)
  endif()
  math(EXPR last "${shards} - 1")
  set(sharded "")
  if(T_ALONE)
    list(JOIN T_ALONE ":" alone)
    set(sharded "--gtest_filter=-${alone}")
    foreach(name ${T_ALONE})
      add_test(NAME ${target}.${name} COMMAND ${target} --gtest_filter=${name})
      set_tests_properties(${target}.${name} PROPERTIES TIMEOUT ${timeout} LABELS ${folder})
    endforeach()
  endif()
  foreach(shard RANGE ${last})
    add_test(NAME ${target}_${shard}
      COMMAND ${target} --gtest_repeat=2 --gtest_shuffle ${sharded})
    set_tests_properties(${target}_${shard} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}"
      TIMEOUT ${timeout} LABELS ${folder})
  endforeach()
endfunction()

# orbel_add_bench(<name> SOURCES ... LIBS ...)
# A program exits non-zero when one of its figures misses its target.
function(orbel_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${name} ${B_SOURCES})
  # Every program prints its table of figures against their targets
  # (bench/support/BenchTargets.h).
  target_link_libraries(bench_${name} PRIVATE benchmark::benchmark OrbelBenchTargets ${B_LIBS})
  set_property(GLOBAL APPEND PROPERTY ORBEL_BENCH_PROGRAMS bench_${name})
endfunction()
