# The last test of a sanitizer build: fails when a program that a test started (pdex, crc, the
# sweeper, stand-ins) wrote a sanitizer report after its test had ended, and shows it. Reports
# written while their test still ran have failed that test already (tests/support/TestMain.cpp).
#   cmake -DREPORTS=<folder> -DHOME=<installation home> -P CheckSanitizerReports.cmake
#
# Daemons stop on their own a moment after their last local process has gone: wait (at most
# 20 s) until no program of the home runs any more.
foreach(attempt RANGE 40)
  execute_process(
    COMMAND sh -c "for p in /proc/[0-9]*; do readlink \"$p/exe\"; done 2>/dev/null | grep -q '^${HOME}/bin/'"
    RESULT_VARIABLE running)
  if(NOT running EQUAL 0)
    break()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.5)
endforeach()
file(GLOB_RECURSE reports "${REPORTS}/*")
if(reports)
  foreach(report IN LISTS reports)
    file(READ "${report}" text)
    message("==== ${report}\n${text}")
  endforeach()
  list(LENGTH reports count)
  message(FATAL_ERROR "${count} sanitizer reports of programs started by tests")
endif()
