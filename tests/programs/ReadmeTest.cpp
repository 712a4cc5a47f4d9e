// The README's first federation, run as written: the blocks it marks as tested, in their order,
// in one shell, from a folder laid out as a clone (examples/ and build/home), once for each of
// the three ways it gives to build the federate (compiler line, CMake package, pkg-config) with
// that way's block alone, against the build's home or against a home that cmake --install wrote.
// The federates run against crc with no LD_LIBRARY_PATH, and the 2000 interface's line builds and
// runs too.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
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

// Blocks every run takes, and the blocks of the ways to build the federate, of which a run takes one.
const char* const kMarker = "<!-- tested: first federation -->";
const std::string kWayMarker = "<!-- tested: first federation, built with ";

std::string cwd() {
  char buffer[4096] = {};
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

bool runs(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

struct Block {
  std::string way;  // "" for a block of every run, else the way of building it belongs to
  std::string text;
};

// The shell blocks right after each marker, in order; a marker not followed by a shell block
// makes the whole list empty.
std::vector<Block> testedBlocks(const std::string& readme) {
  std::vector<Block> blocks;
  std::istringstream lines(readme);
  std::string line;
  while (std::getline(lines, line)) {
    Block block;
    if (line.rfind(kWayMarker, 0) == 0 && line.size() > kWayMarker.size() + 4 &&
        line.compare(line.size() - 4, 4, " -->") == 0)
      block.way = line.substr(kWayMarker.size(), line.size() - kWayMarker.size() - 4);
    else if (line != kMarker)
      continue;
    if (!std::getline(lines, line) || line != "```sh") return {};
    while (std::getline(lines, line) && line != "```") block.text += line + "\n";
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

// On a host whose name resolves and on one whose name resolves to nothing. Each way of building
// runs against the build's home in one case and against an installed home in the other.
TEST_P(Readme, TheFirstFederationRunsAsWritten) {
  if (!runs("pkg-config --version") || !runs("ninja --version"))
    GTEST_SKIP() << "pkg-config and ninja are needed (the README's install line brings them)";
  std::string error;
  ASSERT_TRUE(zorv::test::useOwnHostName(GetParam(), &error)) << error;
  const bool resolves = GetParam();
  const std::vector<Block> blocks = testedBlocks(readTextFile(ZORV_TEST_SOURCE_DIR "/README.md"));
  ASSERT_FALSE(blocks.empty()) << "no tested blocks in README.md";
  std::vector<std::string> ways;
  for (const Block& block : blocks)
    if (!block.way.empty()) ways.push_back(block.way);
  ASSERT_EQ(ways, (std::vector<std::string>{"a compiler line", "CMake", "pkg-config"}));

  for (std::size_t w = 0; w < ways.size(); ++w) {
    const std::string& way = ways[w];
    const bool installed = (w + (resolves ? 0 : 1)) % 2 == 1;
    SCOPED_TRACE("built with " + way + (installed ? ", an installed home" : ", the build's home"));
    std::string script = "set -e\nunset LD_LIBRARY_PATH ZORV_HOME CRC_CONFIG PDEX_CONFIG LRC_CONFIG\n";
    for (const Block& block : blocks)
      if (block.way.empty() || block.way == way) script += block.text;
    const std::string clone = cwd() + "/way" + std::to_string(w) + (installed ? "-installed" : "-built");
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
    // It compiles the README's federates: many minutes on a busy machine.
    const int status = shell.waitExitCode(1000000);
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
    // The raised level: the log lines the search shows (the only lines of the output that begin
    // with a record's header) are of it, at most five, and zorvconf names the folder's lrc.cfg.
    std::size_t found = 0;
    std::istringstream said(out);
    for (std::string line; std::getline(said, line);) {
      unsigned short n[11];
      int end = 0;
      if (std::sscanf(line.c_str(), "%03hu.%03hu.%03hu.%03hu %04hu.%02hu.%02hu %02hu:%02hu:%02hu.%03hu%n", &n[0], &n[1],
                      &n[2], &n[3], &n[4], &n[5], &n[6], &n[7], &n[8], &n[9], &n[10], &end) != 11 ||
          end != 39)
        continue;
      ++found;
      EXPECT_EQ(line.compare(40, std::strlen("ОТЛАДКА        "), "ОТЛАДКА        "), 0) << line << "\n\n" << out;
    }
    EXPECT_GE(found, 1u) << out;
    EXPECT_LE(found, 5u) << out;

    const std::vector<std::string> work = folderEntries(clone + "/tmp");
    ASSERT_EQ(work.size(), 1u);
    const std::string folder = clone + "/tmp/" + work[0];
    EXPECT_NE(out.find("\nlrc.cfg: read " + folder + "/lrc.cfg (the one in this folder)\n"), std::string::npos) << out;
    const std::string crcOut = readTextFile(folder + "/crc.out");
    // crc's ready line comes first. Where the name resolves to nothing, the address taken serves
    // the walk-through's host alone (CRC.ADDRESS is the loopback), and no console says it.
    const std::string took = "this host takes 127.0.0.1, which serves a federation on this host alone";
    EXPECT_EQ(crcOut.rfind("crc: ready as the CRC of this host", 0), 0u) << crcOut;
    EXPECT_EQ(0u, count(crcOut, took)) << crcOut;
    EXPECT_EQ(0u, count(out, took)) << out;
    // The home's crc.cfg offers the MOM.
    EXPECT_NE(crcOut.find("capabilities 0xb (heartbeats, MOM, subscriber accounts)"), std::string::npos) << crcOut;
    // The logs the README names (federates started in the same millisecond share a file); crc's
    // is the one its ready line names.
    // One daemon serves the walk-through. A greeter that looked at the host before crc had
    // registered (the README starts them together) started one that stopped at once, saying why.
    std::size_t lrcLogs = 0, pdexLogs = 0;
    std::vector<std::string> crcLogs;
    for (const std::string& name : folderEntries(folder)) {
      lrcLogs += name.rfind("lrc_", 0) == 0;
      if (name.rfind("pdex_", 0) == 0) {
        const std::string text = readTextFile(folder + "/" + name);
        pdexLogs += text.find("CRC.ADDRESS names this host, but no CRC is registered here; the daemon stops") ==
                    std::string::npos;
      }
      if (name.rfind("crc_", 0) == 0) crcLogs.push_back(name);
      // Every line is signed with the host's address: its name's, or the loopback's.
      if (name.rfind("lrc_", 0) == 0) {
        EXPECT_EQ(0u, readTextFile(folder + "/" + name).rfind(resolves ? "127.000.001.001 " : "127.000.000.001 ", 0))
            << name;
      }
    }
    EXPECT_GE(lrcLogs, 3u);
    EXPECT_EQ(pdexLogs, 1u);
    ASSERT_EQ(crcLogs.size(), 1u);
    EXPECT_NE(crcOut.find("; logs to " + folder + "/" + crcLogs[0] + " at level "), std::string::npos) << crcOut;
    // crc is gone, and the daemon leaves once alone.
    EXPECT_TRUE(waitUntil([] { return folderEntries("/dev/shm").empty(); }, 15000));
  }
}

INSTANTIATE_TEST_SUITE_P(HostName, Readme, testing::Bool(), zorv::test::hostNameCase);

namespace {

// The one-line shell command that follows a marker in a text, "" when there is none.
std::string commandAfter(const std::string& text, const std::string& marker) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line) && line != marker) {
  }
  std::string command;
  if (!std::getline(lines, line) || line != "```sh" || !std::getline(lines, command)) return "";
  return command;
}

}  // namespace

// .ci/run runs the README's test command as it stands, and the README's install lines install
// only what is missing.
TEST(ReadmeCommands, CiRunsTheTestCommandAndTheInstallLinesUpgradeNothing) {
  const std::string readme = readTextFile(ZORV_TEST_SOURCE_DIR "/README.md");
  const std::string command = commandAfter(readme, "<!-- the test command, which .ci/run runs as it stands -->");
  ASSERT_FALSE(command.empty()) << "no test command in README.md";
  EXPECT_EQ(command.substr(command.rfind(" && ") + 4), "tools/run-tests");
  // .ci/run: the shell's settings, the step to the top of the clone, and the command.
  std::istringstream ci(readTextFile(ZORV_TEST_SOURCE_DIR "/.ci/run"));
  std::vector<std::string> commands;
  for (std::string line; std::getline(ci, line);)
    if (!line.empty() && line[0] != '#' && line != "set -eu" && line != "cd \"$(dirname \"$0\")/..\"")
      commands.push_back(line);
  EXPECT_EQ(commands, std::vector<std::string>{command});
  const std::string mainJob = commandAfter(readme, "<!-- the main job -->");
  ASSERT_FALSE(mainJob.empty()) << "no main job in README.md";
  for (const std::string& line : {command, mainJob}) {
    const std::size_t install = line.find("apt-get install ");
    ASSERT_NE(install, std::string::npos) << line;
    EXPECT_EQ(line.find("apt-get install -y --no-upgrade ", install), install) << line;
    EXPECT_EQ(line.find("apt-get install ", install + 1), std::string::npos) << line;
    EXPECT_EQ(line.find("upgrade", install + std::string("apt-get install -y --no-upgrade ").size()),
              std::string::npos)
        << line;
  }
}

// tools/run-tests runs its halves in order and stops at the first step that fails, saying which
// step failed and that the fuzz half did not run; it exits 0 only when every step passed. cmake
// and ctest are stand-ins here that write down how they were called and fail on the step asked
// for.
TEST(RunTests, SaysWhichStepFailedAndWhichHalfDidNotRun) {
  const std::string dir = cwd();
  const std::string stub =
      "#!/bin/sh\n"
      "n=$(( $(cat \"$STUB_COUNT\") + 1 ))\n"
      "echo $n >\"$STUB_COUNT\"\n"
      "echo \"${0##*/} $*\" >>\"$STUB_CALLS\"\n"
      "[ \"$n\" != \"$STUB_FAIL_AT\" ]\n";
  ASSERT_EQ(::mkdir((dir + "/stubs").c_str(), 0755), 0);
  for (const char* name : {"cmake", "ctest"}) {
    ASSERT_TRUE(writeTextFile(dir + "/stubs/" + name, stub));
    ASSERT_EQ(::chmod((dir + "/stubs/" + name).c_str(), 0755), 0);
  }
  // As nproc counts: the processors this process may run on.
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  ASSERT_EQ(::sched_getaffinity(0, sizeof cpus, &cpus), 0);
  const std::string jobs = " -j" + std::to_string(CPU_COUNT(&cpus));
  const std::vector<std::string> steps{
      "cmake -S . -B build -G Ninja",
      "cmake --build build",
      "ctest --test-dir build --output-on-failure" + jobs,
      "cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZORV_BUILD_TESTS=OFF",
      "cmake --build build-fuzz --target fuzz",
      "ctest --test-dir build-fuzz --output-on-failure" + jobs,
  };
  const std::string firstHalf = "; the fuzz half (build-fuzz/) did not run\n";
  const std::string secondHalf = "; every test of build/ had passed\n";
  struct Case {
    int failAt;  // the step that fails, 0: none
    int status;
    std::string last;  // the last line of standard error, or of standard output when all passed
  };
  const std::vector<Case> cases{
      {1, 1, "run-tests: FAILED: configuring build/ (see above)" + firstHalf},
      {2, 1, "run-tests: FAILED: building build/ (see above)" + firstHalf},
      {3, 1, "run-tests: FAILED: the tests of build/ (see above)" + firstHalf},
      {4, 1, "run-tests: FAILED: configuring build-fuzz/ (see above)" + secondHalf},
      {5, 1, "run-tests: FAILED: building the fuzz targets (see above)" + secondHalf},
      {6, 1, "run-tests: FAILED: the fuzz targets over their seeds (see above)" + secondHalf},
      {0, 0, "run-tests: every test of build/ passed, and every fuzz target ran over its seeds\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("step " + std::to_string(c.failAt) + " fails");
    const std::string run = dir + "/run-" + std::to_string(c.failAt);
    ASSERT_EQ(::mkdir(run.c_str(), 0755), 0);
    ASSERT_TRUE(writeTextFile(run + "/count", "0\n"));
    ASSERT_TRUE(writeTextFile(run + "/calls", ""));
    const char* path = std::getenv("PATH");
    Child script = Child::spawn("/bin/sh", {"-c", "exec \"$0\" >out 2>err", ZORV_TEST_SOURCE_DIR "/tools/run-tests"},
                                {"PATH=" + dir + "/stubs:" + (path ? path : "/usr/bin:/bin"), "STUB_COUNT=" + run + "/count",
                                 "STUB_CALLS=" + run + "/calls", "STUB_FAIL_AT=" + std::to_string(c.failAt)},
                                run);
    const int status = script.waitExitCode(60000);
    const std::string out = readTextFile(run + "/out");
    const std::string err = readTextFile(run + "/err");
    EXPECT_EQ(status, c.status) << out << err;
    // Every step up to the failing one ran, in order, and nothing after it.
    const std::size_t ran = c.failAt == 0 ? steps.size() : static_cast<std::size_t>(c.failAt);
    std::string calls;
    for (std::size_t i = 0; i < ran; ++i) calls += steps[i] + "\n";
    EXPECT_EQ(readTextFile(run + "/calls"), calls);
    const std::string& said = c.failAt == 0 ? out : err;
    ASSERT_FALSE(said.empty()) << out << err;
    const std::size_t lastLine = said.rfind('\n', said.size() - 2);
    EXPECT_EQ(said.substr(lastLine == std::string::npos ? 0 : lastLine + 1), c.last) << out << err;
    if (c.failAt == 0) {
      EXPECT_EQ(err, "");
    }
  }
}
