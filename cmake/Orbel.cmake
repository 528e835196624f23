# Helpers shared by the folders' CMakeLists.

# orbel_add_test(<folder> SOURCES ... LIBS ...)
# One GoogleTest program per tests/<folder>, with the shared test main.
function(orbel_add_test folder)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  set(target test_${folder})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE OrbelTestSupport ${T_LIBS})
  target_precompile_headers(${target} PRIVATE ${ORBEL_PCH_CORE} <gtest/gtest.h>)
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 LABELS ${folder})
endfunction()

# orbel_add_bench(<name> SOURCES ... LIBS ...)
function(orbel_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${name} ${B_SOURCES})
  target_link_libraries(bench_${name} PRIVATE benchmark::benchmark ${B_LIBS})
endfunction()
