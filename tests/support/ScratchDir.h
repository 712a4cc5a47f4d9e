#pragma once
#include <string>

namespace zorv::test {

// A fresh directory under /tmp, removed with everything in it on destruction, unless the test
// it ends in has failed (see keepFailed).
class ScratchDir {
 public:
  explicit ScratchDir(const char* prefix = "zorv-test");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Keeps the folder of a test that failed instead of letting it be removed: its programs' output
// and logs tell why. It stays where it is, or, with ZORV_TEST_KEEP=<folder> in the environment,
// is moved there (named after the test); either way the test's output names it. A scratch folder
// does so by itself when the test it ends in has failed. True when the folder was kept.
bool keepFailed(const std::string& path);

// Removes a directory tree; quiet about what does not exist.
void removeTree(const std::string& path);

// Writes a whole file (binary); returns false on failure.
bool writeTextFile(const std::string& path, const std::string& content);

// Reads a whole file; empty when it cannot be read.
std::string readTextFile(const std::string& path);

// The files of a folder whose names begin with prefix (logs such as "crc_", "pdex_"), read
// whole and joined; empty when there are none.
std::string readFilesStartingWith(const std::string& folder, const std::string& prefix);

}  // namespace zorv::test
