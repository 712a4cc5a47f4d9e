// The programs of a home explain themselves: --help prints what the program does and its usage
// on standard output and exits 0, without a home and without starting anything (they run here
// from a bin/ of a folder that is no home, without ZORV_HOME). A command line a
// program does not take is refused with the reason and the usage on standard error, and exit
// code 2 in every program.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"

using zorv::test::Child;
using zorv::test::readTextFile;

namespace {

std::string cwd() {
  char buffer[4096] = {};
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

std::size_t shmFiles() {
  std::size_t n = 0;
  if (DIR* d = ::opendir("/dev/shm")) {
    while (const dirent* e = ::readdir(d)) n += std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0;
    ::closedir(d);
  }
  return n;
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

}  // namespace

TEST(ProgramsHelp, HelpPrintsTheUsageAndStartsNothing) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int status;
    std::string out;  // what standard output begins with ("": nothing at all)
    std::string err;
    std::vector<std::string> says;  // what else standard output says
  };
  const std::string pdexUsage = "usage: pdex\n       pdex --help\n";
  const std::string crcUsage =
      "usage: crc [--echo]\n"
      "       crc [--capabilities N] [--refuse TYPE=CODE]... [--busy TYPE=N]... [--silent TYPE]...\n"
      "           [--heartbeat-timeout MS] [--ask-fragment INDEX]... [--damage-join-fdd]\n"
      "           [--galt-qualifier 1|2] [--regulation-wait MS,MS] [--control PATH]\n"
      "       crc --help\n";
  const std::vector<std::string> crcSays{"usage: crc", "ZORV_HOME"};
  const std::vector<std::string> pdexSays{"usage: pdex", "ZORV_HOME"};
  const std::vector<std::string> confSays{"usage: zorvconf [crc|pdex|lrc]", "ZORV_HOME", "LRC_CONFIG",
                                          "built-in default"};
  const std::vector<std::string> pingSays{"usage: zorvping [COUNT [BYTES]]", "ZORV_HOME", "crc --echo",
                                          "1 to 1000000 (default 1000)", "12 (a message header) to 1048576"};
  const std::vector<std::string> sweepSays{"Usage: shmsweep PATH...", "/dev/shm/.zorv_map"};
  const std::string confIs = "zorvconf, the configuration as a program reads it";
  const std::string pingIs = "zorvping, a round trip through the transport";
  const std::string sweepIs = "Usage: shmsweep PATH...\nWaits until the process that started it has ended";
  // Each program as a hard link (a copy where links cannot be made) in a bin/ of no home.
  const std::string bin = cwd() + "/help-nohome/bin/";
  ASSERT_EQ(::mkdir((cwd() + "/help-nohome").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
  for (const char* program : {"crc", "pdex", "shmsweep", "zorvconf", "zorvping"}) {
    const std::string from = std::string(ZORV_TEST_HOME "/bin/") + program, to = bin + program;
    if (::link(from.c_str(), to.c_str()) != 0) {
      ASSERT_TRUE(zorv::test::writeTextFile(to, readTextFile(from)) && ::chmod(to.c_str(), 0755) == 0) << program;
    }
  }
  const std::vector<std::string> libraries{"LD_LIBRARY_PATH=" ZORV_TEST_HOME "/lib"};
  // shmsweep's usage is all of its help.
  Child help = Child::spawn("/bin/sh", {"-c", "exec \"$0\" --help >sweep-usage", bin + "shmsweep"}, libraries, cwd());
  ASSERT_EQ(help.waitExitCode(10000), 0);
  const std::string sweepUsage = readTextFile(cwd() + "/sweep-usage");
  ASSERT_EQ(sweepUsage.rfind(sweepIs, 0), 0u) << sweepUsage;
  const std::string confUsage = "usage: zorvconf [crc|pdex|lrc]\n       zorvconf --help\n";
  const std::string pingUsage = "usage: zorvping [COUNT [BYTES]]\n       zorvping --help\n";
  // zorvping's arguments, taken: it goes on to look for the home.
  const std::string pingTaken = "zorvping: set ZORV_HOME to the installation home\n";
  const std::vector<Case> cases{
      {"crc", {"--help"}, 0, "crc, the central RTI component of a federation", "", crcSays},
      {"crc", {"-h"}, 0, "crc, the central RTI component of a federation", "", crcSays},
      {"crc", {"--heartbeat-timeout", "100", "--help"}, 0, "crc, the central RTI component of a federation", "",
       crcSays},
      // A usage error exits 2 in every program.
      {"crc", {"--bogus"}, 2, "", "crc: unknown option \"--bogus\"\n" + crcUsage, {}},
      {"pdex", {"--help"}, 0, "pdex, the host daemon", "", pdexSays},
      {"pdex", {"-h"}, 0, "pdex, the host daemon", "", pdexSays},
      {"pdex", {"--helps"}, 2, "", "pdex: unknown option \"--helps\"\n" + pdexUsage, {}},
      {"pdex", {"--help", "now"}, 2, "", "pdex: unknown option \"now\"\n" + pdexUsage, {}},
      {"shmsweep", {"--help"}, 0, sweepIs, "", sweepSays},
      {"shmsweep", {}, 2, "", sweepUsage, {}},
      {"shmsweep", {"/tmp/bogus"}, 2, "",
       "shmsweep: refused \"/tmp/bogus\": not a shared-memory file of this system\n"
       "shmsweep: nothing deleted (shmsweep --help tells what it accepts)\n",
       {}},
      {"zorvconf", {"--help"}, 0, confIs, "", confSays},
      {"zorvconf", {"-h"}, 0, confIs, "", confSays},
      {"zorvconf", {"pdex", "--help"}, 0, confIs, "", confSays},
      {"zorvconf", {"lrcc"}, 2, "", "zorvconf: unknown program \"lrcc\"\n" + confUsage, {}},
      {"zorvconf", {"crc", "pdex"}, 2, "", "zorvconf: one program at most, not \"pdex\" too\n" + confUsage, {}},
      {"zorvping", {"--help"}, 0, pingIs, "", pingSays},
      {"zorvping", {"-h"}, 0, pingIs, "", pingSays},
      {"zorvping", {"5", "64", "--help"}, 0, pingIs, "", pingSays},
      // COUNT and BYTES at their limits, one past them, and what is not a whole number.
      {"zorvping", {"0"}, 2, "", "zorvping: COUNT \"0\" is not a number from 1 to 1000000\n" + pingUsage, {}},
      {"zorvping", {"1"}, 1, "", pingTaken, {}},
      {"zorvping", {"1000000"}, 1, "", pingTaken, {}},
      {"zorvping", {"1000001"}, 2, "", "zorvping: COUNT \"1000001\" is not a number from 1 to 1000000\n" + pingUsage,
       {}},
      {"zorvping", {"-5"}, 2, "", "zorvping: COUNT \"-5\" is not a number from 1 to 1000000\n" + pingUsage, {}},
      {"zorvping", {"10x"}, 2, "", "zorvping: COUNT \"10x\" is not a number from 1 to 1000000\n" + pingUsage, {}},
      {"zorvping", {""}, 2, "", "zorvping: COUNT \"\" is not a number from 1 to 1000000\n" + pingUsage, {}},
      {"zorvping", {"1", "11"}, 2, "", "zorvping: BYTES \"11\" is not a number from 12 to 1048576\n" + pingUsage, {}},
      {"zorvping", {"1", "12"}, 1, "", pingTaken, {}},
      {"zorvping", {"1", "1048576"}, 1, "", pingTaken, {}},
      {"zorvping", {"1", "1048577"}, 2, "",
       "zorvping: BYTES \"1048577\" is not a number from 12 to 1048576\n" + pingUsage, {}},
      {"zorvping", {"1", "64", "3"}, 2, "", "zorvping: two arguments at most, not \"3\" too\n" + pingUsage, {}},
  };
  for (const Case& c : cases) {
    std::string line = c.program;
    for (const std::string& a : c.args) line += " '" + a + "'";
    SCOPED_TRACE(line);
    const std::string dir = cwd() + "/run-" + std::to_string(&c - cases.data());
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    std::vector<std::string> args{"-c", "unset ZORV_HOME CRC_CONFIG PDEX_CONFIG LRC_CONFIG; exec \"$0\" \"$@\" >out 2>err",
                                  bin + c.program};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Child child = Child::spawn("/bin/sh", args, libraries, dir);
    EXPECT_EQ(child.waitExitCode(10000), c.status);
    const std::string out = readTextFile(dir + "/out");
    if (c.out.empty()) {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_EQ(out.rfind(c.out, 0), 0u) << out;
    }
    for (const std::string& said : c.says) EXPECT_NE(out.find(said), std::string::npos) << said << "\n" << out;
    // Every capability bit crc offers is there, with what leaving out the last one costs.
    if (std::string(c.program) == "crc" && c.status == 0) {
      for (const char* bit : {"0x1 heartbeats", "0x2 the MOM", "0x4 module texts", "0x8 publishers told who receives",
                              "reach nobody"}) {
        EXPECT_NE(out.find(bit), std::string::npos) << bit << "\n" << out;
      }
    }
    EXPECT_EQ(readTextFile(dir + "/err"), c.err);
    EXPECT_EQ(shmFiles(), 0u);
    // Nothing was started, so nothing wrote a log.
    EXPECT_EQ(folderEntries(dir), (std::vector<std::string>{"err", "out"}));
  }
}
