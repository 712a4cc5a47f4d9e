// Entry point of every test program. Each test case runs as its own process (CTest runs one
// case per process), in a scratch working directory that is removed afterwards, so log files
// and other droppings never reach the build tree. The namespace flavour also gives the
// process private mount and network namespaces with its own /dev/shm.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/Namespaces.h"
#include "tests/support/ScratchDir.h"

namespace {

// Removed at exit too, so that death-test children that leave through exit() clean up; only
// the process that made the directory removes it.
std::string g_scratch;
pid_t g_scratchOwner = 0;

void removeScratch() {
  if (!g_scratch.empty() && ::getpid() == g_scratchOwner) {
    if (::chdir("/") != 0) return;
    zorv::test::removeTree(g_scratch);
    g_scratch.clear();
  }
}

// ctest tells that a test skipped but not why: a skipped test leaves "<test>: <reason>" in a
// file of its own in this folder of the build, which ctest empties before a run and shows after
// it (cmake/ShowSkippedTests.cmake).
const char* const kSkippedTests = ZORV_TEST_BINARY_DIR "/Testing/Temporary/skipped";

class SkipReasons : public ::testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const ::testing::TestInfo& info) override {
    const ::testing::TestResult* result = info.result();
    if (!result || !result->Skipped()) return;
    std::string reason;
    for (int i = 0; i < result->total_part_count() && reason.empty(); ++i)
      if (result->GetTestPartResult(i).skipped()) reason = result->GetTestPartResult(i).message();
    reason = reason.substr(0, reason.find('\n'));
    if (reason.empty()) reason = "(the test gave no reason)";
    const std::string line = std::string(info.test_suite_name()) + "." + info.name() + ": " + reason + "\n";
    ::mkdir(ZORV_TEST_BINARY_DIR "/Testing", 0755);
    ::mkdir(ZORV_TEST_BINARY_DIR "/Testing/Temporary", 0755);
    ::mkdir(kSkippedTests, 0755);
    std::string path = std::string(kSkippedTests) + "/XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0) return;
    const ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;  // a reason that cannot be written is only not shown
    ::close(fd);
  }
};

#ifdef ZORV_SANITIZE
#define ZORV_LSAN_SUPPRESSIONS ZORV_TEST_SOURCE_DIR "/tests/support/lsan.supp"
#define ZORV_TSAN_SUPPRESSIONS ZORV_TEST_SOURCE_DIR "/tests/support/tsan.supp"

// Programs the test starts (pdex, crc, the sweeper, stand-ins) take their options from the
// environment and write their reports into a folder of this test process; a report there when
// the test ends fails the test and is shown with its output. The test process itself reports
// on its standard error and fails through its exit status.
std::string g_reports;

void addOptions(const char* variable, const std::string& options) {
  const char* old = ::getenv(variable);
  ::setenv(variable, ((old && *old ? std::string(old) + ":" : std::string()) + options).c_str(), 1);
}

void collectReportsOfChildren() {
  // Outside the scratch folder: a program that ends after its test still leaves its report,
  // which the last test of the run finds (cmake/CheckSanitizerReports.cmake).
  ::mkdir(ZORV_SANITIZER_REPORTS, 0755);
  g_reports = std::string(ZORV_SANITIZER_REPORTS) + "/" + std::to_string(::getpid());
  ::mkdir(g_reports.c_str(), 0755);
  addOptions("ASAN_OPTIONS", "detect_leaks=1:log_path=" + g_reports + "/report");
  addOptions("LSAN_OPTIONS", "suppressions=" ZORV_LSAN_SUPPRESSIONS ":print_suppressions=0");
  addOptions("UBSAN_OPTIONS", "print_stacktrace=1:log_path=" + g_reports + "/report");
  addOptions("TSAN_OPTIONS", "second_deadlock_stack=1:die_after_fork=0:suppressions=" ZORV_TSAN_SUPPRESSIONS
                            ":log_path=" + g_reports + "/report");
}

int reportsOfChildren() {
  int found = 0;
  if (DIR* d = ::opendir(g_reports.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const std::string path = g_reports + "/" + e->d_name;
      std::fprintf(stderr, "==== sanitizer report of a child process (%s) ====\n%s\n", e->d_name,
                   zorv::test::readTextFile(path).c_str());
      ++found;
    }
    ::closedir(d);
  }
  // Shown and counted here; what comes later is for the last check of the run.
  zorv::test::removeTree(g_reports);
  return found;
}
#endif

}  // namespace

#ifdef ZORV_SANITIZE
// The test process's own options, read by the sanitizer runtime before main.
extern "C" const char* __asan_default_options() { return "detect_leaks=1"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
extern "C" const char* __lsan_default_options() {
  return "suppressions=" ZORV_LSAN_SUPPRESSIONS ":print_suppressions=0";
}
// Tests fork children that start threads of their own (a transport's signal thread): the
// thread sanitizer lets them run instead of stopping them.
extern "C" const char* __tsan_default_options() {
  return "second_deadlock_stack=1:die_after_fork=0:suppressions=" ZORV_TSAN_SUPPRESSIONS;
}
#endif

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;

#ifdef ZORV_TEST_NAMESPACES
  if (!listing) {
    std::string error;
    if (!zorv::test::enterPrivateNamespaces(&error)) {
      std::fprintf(stderr, "cannot enter private namespaces: %s\n", error.c_str());
      return 2;
    }
  }
#endif
  ::testing::InitGoogleTest(&argc, argv);
  if (listing) return RUN_ALL_TESTS();
  ::testing::UnitTest::GetInstance()->listeners().Append(new SkipReasons);

  if (!::getenv("ZORV_HOME")) ::setenv("ZORV_HOME", ZORV_TEST_HOME, 1);
  char tmpl[] = "/tmp/zorv-test-XXXXXX";
  if (!::mkdtemp(tmpl)) return 2;
  g_scratch = tmpl;
  g_scratchOwner = ::getpid();
  std::atexit(removeScratch);
  ::setenv("ZORV_TEST_SCRATCH", tmpl, 1);
  if (::chdir(tmpl) != 0) return 2;
#ifdef ZORV_SANITIZE
  collectReportsOfChildren();
#endif
  int rc = RUN_ALL_TESTS();
#ifdef ZORV_SANITIZE
  if (reportsOfChildren() > 0 && rc == 0) rc = 1;
#endif
  // The working folder of a run that failed is kept (moved into ZORV_TEST_KEEP when that is set).
  if (rc != 0 && ::chdir("/") == 0 && zorv::test::keepFailed(g_scratch)) g_scratch.clear();
  removeScratch();
  return rc;
}
