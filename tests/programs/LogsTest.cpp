// The log files as the README describes them. At the home's default levels each file takes
// errors, besides what its program writes at start before its level applies (crc: one line that
// it started; pdex and a federate: their version and the configuration they read) and a federate's
// closing line. crc's file is there from its start, where its ready line says. Every program
// names one version, the one the home's packages carry.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"

using zorv::test::Child;
using zorv::test::processAlive;
using zorv::test::readTextFile;
using zorv::test::waitUntil;
using zorv::test::writeTextFile;

namespace {

const char* const kLabels[8] = {"              ", "БЕЗУСЛОВНОЕ   ", "ОШИБКА        ", "ПРЕДУПРЕЖДЕНИЕ",
                                "ИНФОРМАЦИОННОЕ", "КОНФИГУРАЦИЯ  ", "ОТЛАДКА       ", "ОТЛАДКА_2     "};

struct Record {
  int severity = -1;
  std::string source;
  std::string text;
  std::string line;
};

std::string cwd() {
  char buffer[4096] = {};
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

std::vector<std::string> folderEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> filesStartingWith(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& name : folderEntries(dir))
    if (name.rfind(prefix, 0) == 0) found.push_back(name);
  return found;
}

// The records of a log file: a line with a record header begins one; the label stands at byte 40,
// then a blank, the source, a blank and the text. A line that begins no record belongs to the one
// before it.
std::vector<Record> records(const std::string& path) {
  std::vector<Record> found;
  std::istringstream lines(readTextFile(path));
  std::string line;
  while (std::getline(lines, line)) {
    unsigned short n[11];
    int end = 0;
    const bool header = std::sscanf(line.c_str(), "%03hu.%03hu.%03hu.%03hu %04hu.%02hu.%02hu %02hu:%02hu:%02hu.%03hu%n",
                                    &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6], &n[7], &n[8], &n[9], &n[10],
                                    &end) == 11 &&
                        end == 39;
    if (!header) {
      if (!found.empty()) found.back().text += "\n" + line;
      continue;
    }
    Record r;
    r.line = line;
    for (int s = 1; s <= 7; ++s)
      if (line.compare(40, std::strlen(kLabels[s]), kLabels[s]) == 0) r.severity = s;
    if (r.severity > 0) {
      const std::size_t source = 40 + std::strlen(kLabels[r.severity]) + 1;
      const std::size_t blank = line.find(' ', source);
      r.source = line.substr(source, blank == std::string::npos ? std::string::npos : blank - source);
      if (blank != std::string::npos) r.text = line.substr(blank + 1);
    }
    found.push_back(r);
  }
  return found;
}

// The "Version:" of a pkg-config file, or the PACKAGE_VERSION of the CMake package's version file.
std::string versionIn(const std::string& path, const std::string& before, const std::string& after) {
  const std::string text = readTextFile(path);
  const std::size_t at = text.find(before);
  if (at == std::string::npos) return "";
  const std::size_t start = at + before.size();
  return text.substr(start, text.find(after, start) - start);
}

// What a file written at the default levels holds.
struct DefaultLog {
  int firstSeverity;
  std::string first;                   // the text of its first record
  std::set<int> startSeverities;       // of the records written after it, before the level applies
  bool closes;                         // a federate's file ends with the closing record
};

void expectDefaultLog(const std::string& path, const DefaultLog& kind) {
  SCOPED_TRACE(path);
  const std::vector<Record> all = records(path);
  ASSERT_FALSE(all.empty()) << readTextFile(path);
  EXPECT_EQ(all.front().severity, kind.firstSeverity) << all.front().line;
  EXPECT_EQ(all.front().text, kind.first) << all.front().line;
  auto isFirst = [&](const Record& r) { return r.severity == kind.firstSeverity && r.text == kind.first; };
  auto isStart = [&](const Record& r) {
    return (r.source == "ConfigurationManager" || r.source == "ConfigurationParameter") &&
           kind.startSeverities.count(r.severity) != 0;
  };
  auto isClosing = [](const Record& r) {
    return r.severity == 4 && r.source + " " + r.text == "Logger Журнал закрыт";
  };
  // Programs started in the same millisecond write one file, each beginning with the first
  // record; their starts may interleave, so with several writers a start record may stand
  // anywhere. A lone writer's start records follow its first record.
  std::size_t writers = 0;
  for (const Record& r : all) writers += isFirst(r) ? 1 : 0;
  std::size_t closings = 0;
  bool starting = false;
  for (const Record& r : all) {
    if (isFirst(r)) {
      starting = true;
      continue;
    }
    if (isStart(r) && (starting || writers > 1)) continue;
    starting = false;
    if (kind.closes && isClosing(r)) {
      ++closings;
      continue;
    }
    EXPECT_LE(r.severity, 2) << r.line << "\n\n" << readTextFile(path);
  }
  if (kind.closes) {
    EXPECT_EQ(closings, writers) << readTextFile(path);
    EXPECT_TRUE(isClosing(all.back())) << all.back().line;
  }
}

// Starts crc in dir and waits until it says it is ready; a failure shows its exit code and output.
::testing::AssertionResult startCrc(const std::string& dir, Child& crc) {
  crc = Child::spawn(ZORV_TEST_HOME "/bin/crc", {}, {}, dir, dir + "/crc.out");
  const bool ready = waitUntil(
      [&] { return readTextFile(dir + "/crc.out").find("crc: ready") != std::string::npos || !processAlive(crc.pid()); },
      60000);
  if (ready && readTextFile(dir + "/crc.out").find("crc: ready") != std::string::npos)
    return ::testing::AssertionSuccess();
  const int code = crc.waitExitCode(5000);
  return ::testing::AssertionFailure() << "crc not ready, exit code " << code << ":\n"
                                       << readTextFile(dir + "/crc.out");
}

// Ends crc and waits until the daemon has left too (the last one out empties /dev/shm).
void stopCrc(Child& crc, const std::string& dir) {
  crc.signal(SIGTERM);
  EXPECT_EQ(crc.waitExitCode(30000), 0) << readTextFile(dir + "/crc.out");
  EXPECT_TRUE(waitUntil([] { return folderEntries("/dev/shm").empty(); }, 30000))
      << "left in /dev/shm: " << folderEntries("/dev/shm").size() << " files";
}

}  // namespace

// crc, its daemon and the demo's three federates, a whole evening at the home's levels.
TEST(DefaultLogs, EachFileHoldsItsLevelBesidesWhatItSaysAtStartAndEnd) {
  const std::string version = versionIn(ZORV_TEST_HOME "/lib/pkgconfig/hlalink.pc", "\nVersion: ", "\n");
  ASSERT_FALSE(version.empty());
  EXPECT_EQ(versionIn(ZORV_TEST_HOME "/lib/pkgconfig/zorvlink.pc", "\nVersion: ", "\n"), version);
  EXPECT_EQ(versionIn(ZORV_TEST_HOME "/lib/cmake/zorv/zorvConfigVersion.cmake", "set(PACKAGE_VERSION \"", "\""),
            version);

  const std::string dir = cwd() + "/evening";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  Child crc;
  ASSERT_TRUE(startCrc(dir, crc));
  std::vector<Child> federates;
  const char* const roles[3] = {"kitchen", "waiter", "customer"};
  for (const char* role : roles)
    federates.push_back(Child::spawn(ZORV_TEST_BINARY_DIR "/bin/restaurant_federate",
                                     {role, ZORV_TEST_SOURCE_DIR "/tools/demo/RestaurantDemo.xml"}, {}, dir,
                                     dir + "/" + role + ".out"));
  for (std::size_t i = 0; i < federates.size(); ++i)
    EXPECT_EQ(federates[i].waitExitCode(120000), 0) << readTextFile(dir + "/" + roles[i] + ".out");
  stopCrc(crc, dir);

  const std::vector<std::string> crcLogs = filesStartingWith(dir, "crc_");
  const std::vector<std::string> pdexLogs = filesStartingWith(dir, "pdex_");
  const std::vector<std::string> lrcLogs = filesStartingWith(dir, "lrc_");
  ASSERT_EQ(crcLogs.size(), 1u) << "files: " << ::testing::PrintToString(folderEntries(dir));
  ASSERT_EQ(pdexLogs.size(), 1u) << "files: " << ::testing::PrintToString(folderEntries(dir));
  // Federates started in the same millisecond share a file.
  ASSERT_GE(lrcLogs.size(), 1u) << "files: " << ::testing::PrintToString(folderEntries(dir));
  const std::string crcOut = readTextFile(dir + "/crc.out");
  EXPECT_NE(crcOut.find("; logs to " + dir + "/" + crcLogs[0] + " at level ОШИБКА (CRC.LOG_LEVEL_FILE)\n"),
            std::string::npos)
      << crcOut;

  const DefaultLog crcLog{1,
                          "CRC stand-in of zorv " + version + " started; configuration read from " ZORV_TEST_HOME
                          "/conf/crc.cfg",
                          {}, false};
  const DefaultLog pdexLog{5, "pdex version " + version, {5, 7}, false};
  const DefaultLog lrcLog{5, "LRC " + version + " on Linux x64", {5}, true};
  expectDefaultLog(dir + "/" + crcLogs[0], crcLog);
  expectDefaultLog(dir + "/" + pdexLogs[0], pdexLog);
  for (const std::string& name : lrcLogs) expectDefaultLog(dir + "/" + name, lrcLog);
}

// The ready line names the log file only where there is one.
TEST(CrcLogFile, TheReadyLineSaysWhereCrcLogsAndTheFileIsThere) {
  struct Case {
    const char* level;  // CRC.LOG_LEVEL_FILE of a crc.cfg in the folder; "": the home's file
    std::string said;   // after "; " in the ready line, with the file's name for %s
    bool file;
  };
  const std::vector<Case> cases{
      {"", "logs to %s at level ОШИБКА (CRC.LOG_LEVEL_FILE)\n", true},
      {"БЕЗУСЛОВНОЕ", "logs to %s at level БЕЗУСЛОВНОЕ (CRC.LOG_LEVEL_FILE)\n", true},
      {"ОТЛАДКА_2", "logs to %s at level ОТЛАДКА_2 (CRC.LOG_LEVEL_FILE)\n", true},
      {"НЕ_ВЫВОДИТЬ", "writes no log file at level НЕ_ВЫВОДИТЬ (CRC.LOG_LEVEL_FILE)\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.level ? c.level : "the home's crc.cfg");
    const std::string dir = cwd() + "/level-" + std::to_string(&c - cases.data());
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    if (*c.level) {
      ASSERT_TRUE(writeTextFile(dir + "/crc.cfg", std::string("CRC.LOG_LEVEL_FILE=") + c.level + "\n"));
    }
    Child crc;
    ASSERT_TRUE(startCrc(dir, crc));
    // Read while crc runs: the file is there from the start, not from the first error.
    const std::vector<std::string> logs = filesStartingWith(dir, "crc_");
    const std::string out = readTextFile(dir + "/crc.out");
    stopCrc(crc, dir);
    ASSERT_EQ(logs.size(), c.file ? 1u : 0u) << ::testing::PrintToString(folderEntries(dir));
    std::string said = c.said;
    if (c.file) said.replace(said.find("%s"), 2, dir + "/" + logs[0]);
    EXPECT_NE(out.find("; " + said), std::string::npos) << out;
    if (c.file) {
      const std::vector<Record> all = records(dir + "/" + logs[0]);
      ASSERT_FALSE(all.empty());
      EXPECT_EQ(all.front().severity, 1) << all.front().line;
      EXPECT_EQ(all.front().text.rfind("CRC stand-in of zorv ", 0), 0u) << all.front().line;
      EXPECT_NE(all.front().text.find("; configuration read from " + (*c.level ? "crc.cfg" : std::string(ZORV_TEST_HOME "/conf/crc.cfg"))),
                std::string::npos)
          << all.front().line;
    }
  }
}
