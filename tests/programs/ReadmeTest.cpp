// The README's first federation, run as written: the blocks it marks as tested, in their order,
// in one shell, from a folder laid out as a clone (examples/ and build/home), once against the
// build's home and once against a home that cmake --install wrote. The federates are built the
// three ways the README gives (compiler line, CMake package, pkg-config), run against crc with
// no LD_LIBRARY_PATH, and the 2000 interface's line builds and runs too.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/HostName.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"

using zorv::test::Child;
using zorv::test::readTextFile;
using zorv::test::waitUntil;
using zorv::test::writeTextFile;

namespace {

const char* const kMarker = "<!-- tested: first federation -->";

std::string cwd() {
  char buffer[4096] = {};
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

bool runs(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The shell blocks right after each marker, in order; a marker not followed by a shell block
// makes the whole list empty.
std::vector<std::string> testedBlocks(const std::string& readme) {
  std::vector<std::string> blocks;
  std::istringstream lines(readme);
  std::string line;
  while (std::getline(lines, line)) {
    if (line != kMarker) continue;
    if (!std::getline(lines, line) || line != "```sh") return {};
    std::string block;
    while (std::getline(lines, line) && line != "```") block += line + "\n";
    blocks.push_back(block);
  }
  return blocks;
}

std::vector<std::string> folderEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class Readme : public testing::TestWithParam<bool> {};

}  // namespace

// On a host whose name resolves and on one whose name resolves to nothing.
TEST_P(Readme, TheFirstFederationRunsAsWritten) {
  if (!runs("pkg-config --version") || !runs("ninja --version"))
    GTEST_SKIP() << "pkg-config and ninja are needed (the README's install line brings them)";
  std::string error;
  ASSERT_TRUE(zorv::test::useOwnHostName(GetParam(), &error)) << error;
  const bool resolves = GetParam();
  const std::vector<std::string> blocks = testedBlocks(readTextFile(ZORV_TEST_SOURCE_DIR "/README.md"));
  ASSERT_FALSE(blocks.empty()) << "no tested blocks in README.md";
  std::string script = "set -e\nunset LD_LIBRARY_PATH ZORV_HOME CRC_CONFIG PDEX_CONFIG LRC_CONFIG\n";
  for (const std::string& block : blocks) script += block;

  for (const bool installed : {false, true}) {
    SCOPED_TRACE(installed ? "an installed home" : "the build's home");
    const std::string clone = cwd() + (installed ? "/installed" : "/built");
    for (const char* dir : {"", "/build", "/tmp", "/bin"}) ASSERT_EQ(::mkdir((clone + dir).c_str(), 0755), 0) << dir;
    ASSERT_EQ(::symlink(ZORV_TEST_SOURCE_DIR "/examples", (clone + "/examples").c_str()), 0);
    if (installed) {
      Child install = Child::spawn(ZORV_README_CMAKE, {"--install", ZORV_TEST_BINARY_DIR, "--prefix", clone + "/build/home"},
                                   {}, clone, clone + "/install.out");
      ASSERT_EQ(install.waitExitCode(120000), 0) << readTextFile(clone + "/install.out");
    } else {
      ASSERT_EQ(::symlink(ZORV_TEST_HOME, (clone + "/build/home").c_str()), 0);
    }
    // The README's c++ is this build's compiler, with this build's flags (a sanitizer build needs
    // its runtime in the federates too).
    ASSERT_TRUE(writeTextFile(clone + "/bin/c++", std::string("#!/bin/sh\nexec '") + ZORV_README_CXX + "' " +
                                                      ZORV_README_CXX_FLAGS + " " + ZORV_README_LINK_FLAGS +
                                                      " \"$@\"\n"));
    ASSERT_EQ(::chmod((clone + "/bin/c++").c_str(), 0755), 0);
    const char* path = std::getenv("PATH");
    Child shell = Child::spawn("/bin/sh", {"-c", script},
                               {"PATH=" + clone + "/bin:" + (path ? path : "/usr/bin:/bin"), "TMPDIR=" + clone + "/tmp"},
                               clone, clone + "/out");
    const int status = shell.waitExitCode(400000);
    const std::string out = readTextFile(clone + "/out");
    ASSERT_EQ(status, 0) << out;
    for (const char* name : {"Alice", "Bob", "Carol", "Dave"}) {
      EXPECT_EQ(count(out, std::string(name) + ": joined the federation Greetings\n"), 1u) << out;
      EXPECT_EQ(count(out, std::string(name) + ": everyone has been greeted\n"), 1u) << out;
    }
    EXPECT_EQ(count(out, "Alice: heard \"Hello from Bob\"\n") + count(out, "Bob: heard \"Hello from Alice\"\n"), 2u)
        << out;
    EXPECT_EQ(count(out, "destroyed the federation Greetings\n"), 2u) << out;
    EXPECT_NE(out.find("clock2000: joined the federation Clocks; the initial logical time is 0\n"), std::string::npos)
        << out;
    // The raised level: records of it in the logs, and zorvconf naming the folder's lrc.cfg.
    EXPECT_NE(out.find("ИНФОРМАЦИОННОЕ"), std::string::npos) << out;
    EXPECT_NE(out.find("lrc.cfg: lrc.cfg (result 0)"), std::string::npos) << out;

    const std::vector<std::string> work = folderEntries(clone + "/tmp");
    ASSERT_EQ(work.size(), 1u);
    const std::string folder = clone + "/tmp/" + work[0];
    const std::string crcOut = readTextFile(folder + "/crc.out");
    // Where the name resolves to nothing, crc says first, once, which address it took; each
    // federate likewise on its console.
    const std::string took = "this host takes 127.0.0.1, which serves a federation on this host alone";
    const std::size_t ready = resolves ? 0 : crcOut.find('\n') + 1;
    EXPECT_EQ(crcOut.rfind("crc: ready as the CRC of this host", ready), ready) << crcOut;
    EXPECT_EQ(resolves ? 0u : 1u, count(crcOut, took)) << crcOut;
    if (resolves) {
      EXPECT_EQ(0u, count(out, took)) << out;
    } else {
      EXPECT_GE(count(out, took), 4u) << out;
    }
    // The home's crc.cfg offers the MOM.
    EXPECT_NE(crcOut.find("capabilities 0xb (heartbeats, MOM, subscriber accounts)"), std::string::npos) << crcOut;
    // The logs the README names (federates started in the same millisecond share a file; crc's
    // holds errors only, so there is none).
    std::size_t lrcLogs = 0, pdexLogs = 0;
    for (const std::string& name : folderEntries(folder)) {
      lrcLogs += name.rfind("lrc_", 0) == 0;
      pdexLogs += name.rfind("pdex_", 0) == 0;
      // Every line is signed with the host's address: its name's, or the loopback's.
      if (name.rfind("lrc_", 0) == 0) {
        EXPECT_EQ(0u, readTextFile(folder + "/" + name).rfind(resolves ? "127.000.001.001 " : "127.000.000.001 ", 0))
            << name;
      }
    }
    EXPECT_GE(lrcLogs, 3u);
    EXPECT_EQ(pdexLogs, 1u);
    // crc is gone, and the daemon leaves once alone.
    EXPECT_TRUE(waitUntil([] { return folderEntries("/dev/shm").empty(); }, 15000));
  }
}

INSTANTIATE_TEST_SUITE_P(HostName, Readme, testing::Bool(), zorv::test::hostNameCase);
