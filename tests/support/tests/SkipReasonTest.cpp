// ctest tells that a test skipped but not why. A skipped test leaves "<test>: <reason>" in the
// build's folder of skip reasons (tests/support/TestMain.cpp), and cmake/ShowSkippedTests.cmake,
// which ctest runs after the tests, prints what is there. Here a test program skips one test
// and passes another, run as ctest runs them, one process each.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <set>
#include <string>

#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"

namespace {

const char* const kProbe = ZORV_TEST_BINARY_DIR "/bin/zorv_skip_probe";
const std::string kReasons = ZORV_TEST_BINARY_DIR "/Testing/Temporary/skipped";

std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

// The output of ShowSkippedTests.cmake for a folder of reasons.
std::string shown(const std::string& dir) {
  zorv::test::Child c = zorv::test::Child::spawn(
      ZORV_TEST_CMAKE, {"-DDIR=" + dir, "-P", ZORV_TEST_SOURCE_DIR "/cmake/ShowSkippedTests.cmake"}, {}, "",
      "shown.out");
  EXPECT_EQ(0, c.waitExitCode(60000));
  return zorv::test::readTextFile("shown.out");
}

TEST(SkipReasons, ASkippedTestLeavesTheFirstLineOfItsReasonAndTheRunShowsIt) {
  const std::set<std::string> before = filesIn(kReasons);
  for (const char* test : {"SkipProbe.AlwaysSkips", "SkipProbe.Passes"}) {
    zorv::test::Child c =
        zorv::test::Child::spawn(kProbe, {std::string("--gtest_filter=") + test}, {}, "", "probe.out");
    EXPECT_EQ(0, c.waitExitCode(60000)) << zorv::test::readTextFile("probe.out");
  }
  // Only the skipped one left a reason; taken away at once, so that no run of the suite shows it.
  ASSERT_EQ(0, ::mkdir("reasons", 0755));
  std::string left;
  for (const std::string& name : filesIn(kReasons)) {
    if (before.count(name)) continue;
    left += zorv::test::readTextFile(kReasons + "/" + name);
    EXPECT_EQ(0, ::rename((kReasons + "/" + name).c_str(), ("reasons/" + name).c_str()));
  }
  EXPECT_EQ("SkipProbe.AlwaysSkips: the probe skips on purpose; brackets [like these] stay readable\n", left);

  const std::string dir = zorv::test::currentDir() + "/reasons";
  EXPECT_EQ("\nWhy they were skipped:\n\tSkipProbe.AlwaysSkips: the probe skips on purpose, brackets (like these) stay "
            "readable\n\n",
            shown(dir));
  // No reason, no word; nor from a folder that is not there (a run where nothing skipped).
  ASSERT_EQ(0, ::remove(("reasons/" + *filesIn("reasons").begin()).c_str()));
  EXPECT_EQ("", shown(dir));
  EXPECT_EQ("", shown(dir + "/none"));
}

}  // namespace
