# zorv_add_gtest(<name> LABEL <label> SOURCES <src>... [LIBS <lib>...] [NAMESPACES] [TIMEOUT <s>]
#                [LOCK <resource>])
#
# One test program; every test case runs as its own CTest test (and process), in a scratch
# working directory that is removed afterwards. With NAMESPACES each process first enters
# private mount and network namespaces with its own tmpfs on /dev/shm and only `lo` up, so
# the fixed shared-memory names and daemon ports never meet another run. Test cases of programs
# with the same LOCK never run at the same time within one ctest run (cases that start hundreds
# of processes each).
function(zorv_add_gtest name)
  cmake_parse_arguments(T "NAMESPACES" "LABEL;TIMEOUT;LOCK" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "zorv_add_gtest(${name}): LABEL is required")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  if(T_NAMESPACES)
    target_link_libraries(${name} PRIVATE zorv_gtest_main_ns)
  else()
    target_link_libraries(${name} PRIVATE zorv_gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} zorv_test_support GTest::gtest Threads::Threads)
  add_dependencies(${name} zorv_home)
  # Sanitizers slow everything down (their options: tests/support/TestMain.cpp); every test
  # comes between the clearing and the check of the reports of the programs tests start.
  set(sanitizer_fixture)
  if(ZORV_SANITIZE)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
    set(sanitizer_fixture FIXTURES_REQUIRED zorv_sanitizer_reports)
  endif()
  # Parameterised cases are named by their name generators alone, never by a dump of the value.
  set(lock)
  if(T_LOCK)
    set(lock RESOURCE_LOCK ${T_LOCK})
  endif()
  gtest_discover_tests(${name}
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT "ZORV_HOME=${ZORV_HOME_DIR}" ${sanitizer_fixture} ${lock})
endfunction()

# ctest says that a test skipped but not why: each skipped test leaves its reason in a folder of
# the build (tests/support/TestMain.cpp), which ctest empties before a run and prints after it
# (ctest reads CTestCustom.cmake from the top of the build folder).
set(zorv_skipped "${CMAKE_BINARY_DIR}/Testing/Temporary/skipped")
file(WRITE "${CMAKE_BINARY_DIR}/CTestCustom.cmake"
  "set(CTEST_CUSTOM_PRE_TEST \"\\\"${CMAKE_COMMAND}\\\" -E rm -rf \\\"${zorv_skipped}\\\"\")\n"
  "set(CTEST_CUSTOM_POST_TEST \"\\\"${CMAKE_COMMAND}\\\" \\\"-DDIR=${zorv_skipped}\\\" "
  "-P \\\"${CMAKE_SOURCE_DIR}/cmake/ShowSkippedTests.cmake\\\"\")\n")
