// The file a fuzz target writes each input to before its reader reads it: alone in a folder of
// its own (what a module names beside itself is looked up there), made once per process under
// $TMPDIR (else /tmp) and removed with the process's static objects when the fuzzer exits, so
// that a run leaves nothing behind.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zorv::fuzz {

class ScratchFile {
 public:
  // <prefix>-XXXXXX/<name> under the temporary folder.
  ScratchFile(const char* prefix, const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) std::abort();
    m_folder = folder;
    m_file = m_folder + "/" + name;
  }
  ~ScratchFile() {
    ::unlink(m_file.c_str());
    ::rmdir(m_folder.c_str());
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& path() const { return m_file; }

 private:
  std::string m_folder;
  std::string m_file;
};

}  // namespace zorv::fuzz
