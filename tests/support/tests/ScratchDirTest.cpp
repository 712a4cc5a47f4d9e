// A test that failed keeps its scratch folder, with what its programs wrote there, and its output
// says where it is; one that passed leaves nothing. Run as ctest runs a test: a process of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"

namespace {

const char* const kProbe = ZORV_TEST_BINARY_DIR "/bin/zorv_keep_probe";

bool exists(const std::string& path) {
  struct stat s {};
  return ::stat(path.c_str(), &s) == 0;
}

// The value after `label` on each line of the text that has it.
std::vector<std::string> after(const std::string& text, const std::string& label) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
    if (line.compare(0, label.size(), label) == 0) found.push_back(line.substr(label.size()));
  return found;
}

TEST(ScratchFolders, AFailedTestKeepsItsFolderAndSaysWhereAndAPassedOneLeavesNothing) {
  const std::string gathered = zorv::test::currentDir() + "/gathered";
  struct Row {
    const char* test;
    const char* keep;  // ZORV_TEST_KEEP
    int exitCode;
  };
  const Row rows[] = {
      {"KeepProbe.Passes", "", 0},
      {"KeepProbe.Fails", "", 1},
      {"KeepProbe.Fails", "gathered", 1},
  };
  for (const Row& row : rows) {
    const std::string keep = *row.keep ? gathered : "";
    SCOPED_TRACE(std::string(row.test) + " ZORV_TEST_KEEP=" + keep);
    zorv::test::Child c = zorv::test::Child::spawn(kProbe, {std::string("--gtest_filter=") + row.test},
                                                   {"ZORV_TEST_KEEP=" + keep}, "", "probe.out");
    EXPECT_EQ(row.exitCode, c.waitExitCode(60000));
    const std::string out = zorv::test::readTextFile("probe.out");
    const std::vector<std::string> folders = after(out, "folder ");
    ASSERT_EQ(1u, folders.size()) << out;
    const std::string& folder = folders[0];
    // The probe's folder and, for a failed run, the run's working folder.
    std::vector<std::string> kept;
    for (std::string line : after(out, "kept for the failure: ")) kept.push_back(line.substr(0, line.find(' ')));
    if (row.exitCode == 0) {
      EXPECT_FALSE(exists(folder)) << out;
      EXPECT_TRUE(kept.empty()) << out;
      continue;
    }
    ASSERT_EQ(2u, kept.size()) << out;
    const std::string probeFolder = kept[0];
    if (keep.empty()) {
      EXPECT_EQ(folder, probeFolder) << out;
      EXPECT_NE(std::string::npos, out.find("ZORV_TEST_KEEP=<folder>")) << out;
    } else {
      EXPECT_FALSE(exists(folder)) << out;
      EXPECT_EQ(gathered + "/KeepProbe.Fails-" + folder.substr(folder.rfind('/') + 1), probeFolder) << out;
    }
    EXPECT_EQ("what the probe did\n", zorv::test::readTextFile(probeFolder + "/probe.log")) << out;
    for (const std::string& k : kept) {
      EXPECT_TRUE(exists(k)) << k;
      zorv::test::removeTree(k);
    }
  }
}

}  // namespace
