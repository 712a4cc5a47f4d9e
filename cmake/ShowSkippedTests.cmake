# Run by ctest after the tests (CTestCustom.cmake in the build folder): ctest tells that a test
# skipped, never why. Every skipped test leaves a line "<test>: <reason>" in a file of its own in
# DIR (tests/support/TestMain.cpp), which ctest empties before the run; this prints them.
#   cmake -DDIR=<build>/Testing/Temporary/skipped -P ShowSkippedTests.cmake
file(GLOB files "${DIR}/*")
set(lines "")
foreach(file IN LISTS files)
  file(READ "${file}" line)
  string(REGEX REPLACE "\n.*" "" line "${line}")
  # Nothing in a line may split or group list items.
  string(REPLACE ";" "," line "${line}")
  string(REPLACE "[" "(" line "${line}")
  string(REPLACE "]" ")" line "${line}")
  list(APPEND lines "${line}")
endforeach()
if(NOT lines)
  return()
endif()
list(SORT lines)
list(JOIN lines "\n\t" text)
# On standard output, beside ctest's own list (ctest does not show what goes to standard error).
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "\nWhy they were skipped:\n\t${text}\n")
