// Entry point of every test program. Each test case runs as its own process (CTest runs one
// case per process), in a scratch working directory that is removed afterwards, so log files
// and other droppings never reach the build tree. The namespace flavour also gives the
// process private mount and network namespaces with its own /dev/shm.
#include <gtest/gtest.h>
#include <stdlib.h>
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

}  // namespace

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

  if (!::getenv("ZORV_HOME")) ::setenv("ZORV_HOME", ZORV_TEST_HOME, 1);
  char tmpl[] = "/tmp/zorv-test-XXXXXX";
  if (!::mkdtemp(tmpl)) return 2;
  g_scratch = tmpl;
  g_scratchOwner = ::getpid();
  std::atexit(removeScratch);
  ::setenv("ZORV_TEST_SCRATCH", tmpl, 1);
  if (::chdir(tmpl) != 0) return 2;
  int rc = RUN_ALL_TESTS();
  removeScratch();
  return rc;
}
