/*
 * Gives tests a scratch folder and small helpers for whole files. The destructor of ScratchDir
 * asks keepFailed first when the current test has failed, and calls removeTree unless the folder
 * was kept.
 */
#include "tests/support/ScratchDir.h"

#include <dirent.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace zorv::test {

ScratchDir::ScratchDir(const char* prefix) {
  std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable buffer ending in a null.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

ScratchDir::~ScratchDir() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test there is no test info, and the folder is removed.
  if (!(test && test->result()->Failed() && keepFailed(path_))) removeTree(path_);
}

bool keepFailed(const std::string& path) {
  struct stat there {};
  if (path.empty() || ::stat(path.c_str(), &there) != 0) return false;
  const char* keep = ::getenv("ZORV_TEST_KEEP");
  if (!keep || !*keep) {
    std::fprintf(stderr, "kept for the failure: %s (ZORV_TEST_KEEP=<folder> gathers such folders there)\n",
                 path.c_str());
    return true;
  }
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a test the filter stands in for the name. The characters replaced below would
  // otherwise split the path or be awkward in a folder name.
  std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : ::testing::GTEST_FLAG(filter);
  for (char& c : name)
    if (c == '/' || c == '*' || c == ':' || c == '?') c = '_';
  // The folder's own last part keeps targets apart: test A.B with /tmp/x-123456 gives
  // "A.B-x-123456".
  const std::string target = std::string(keep) + "/" + name + "-" + path.substr(path.rfind('/') + 1);
  ::mkdir(keep, 0755);
  // Another file system: it stays where it is.
  const std::string& kept = ::rename(path.c_str(), target.c_str()) == 0 ? target : path;
  std::fprintf(stderr, "kept for the failure: %s\n", kept.c_str());
  return true;
}

// FTW_DEPTH visits the contents before their folder, which must be empty to be removed. FTW_PHYS
// removes a symbolic link itself and does not follow it.
void removeTree(const std::string& path) {
  ::nftw(
      path.c_str(),
      [](const char* p, const struct stat*, int, struct FTW*) -> int {
        ::remove(p);
        // Zero lets the walk go on after an entry that could not be removed.
        return 0;
      },
      16, FTW_DEPTH | FTW_PHYS);
}

bool writeTextFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << content;
  return static_cast<bool>(out);
}

std::string readTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string readFilesStartingWith(const std::string& folder, const std::string& prefix) {
  std::string all;
  if (DIR* d = ::opendir(folder.c_str())) {
    // Files are joined in the order readdir gives, which is not sorted.
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.compare(0, prefix.size(), prefix) == 0) all += readTextFile(folder + "/" + name);
    }
    ::closedir(d);
  }
  return all;
}

}  // namespace zorv::test
