// crc and pdex explain themselves: --help prints the usage on standard output and exits 0,
// without a home and without starting anything; pdex refuses any other argument.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

TEST(ProgramsHelp, HelpPrintsTheUsageAndStartsNothing) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int status;
    std::string out;  // what standard output begins with ("": nothing at all)
    std::string err;
  };
  const std::string pdexUsage = "usage: pdex\n       pdex --help\n";
  const std::vector<Case> cases{
      {"crc", {"--help"}, 0, "crc, the central RTI component of a federation", ""},
      {"crc", {"-h"}, 0, "crc, the central RTI component of a federation", ""},
      {"crc", {"--heartbeat-timeout", "100", "--help"}, 0, "crc, the central RTI component of a federation", ""},
      {"pdex", {"--help"}, 0, "pdex, the host daemon", ""},
      {"pdex", {"-h"}, 0, "pdex, the host daemon", ""},
      {"pdex", {"--helps"}, 255, "", "pdex: unknown option \"--helps\"\n" + pdexUsage},
      {"pdex", {"--help", "now"}, 255, "", "pdex: unknown option \"now\"\n" + pdexUsage},
  };
  for (const Case& c : cases) {
    std::string line = c.program;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    const std::string dir = cwd() + "/run-" + std::to_string(&c - cases.data());
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    std::vector<std::string> args{"-c", "unset ZORV_HOME CRC_CONFIG PDEX_CONFIG LRC_CONFIG; exec \"$0\" \"$@\" >out 2>err",
                                  std::string(ZORV_TEST_HOME "/bin/") + c.program};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Child child = Child::spawn("/bin/sh", args, {}, dir);
    EXPECT_EQ(child.waitExitCode(10000), c.status);
    const std::string out = readTextFile(dir + "/out");
    if (c.out.empty()) {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_EQ(out.rfind(c.out, 0), 0u) << out;
      EXPECT_NE(out.find("usage: " + std::string(c.program)), std::string::npos) << out;
      EXPECT_NE(out.find("ZORV_HOME"), std::string::npos) << out;
    }
    // Every capability bit crc offers is there, with what leaving out the last one costs.
    if (std::string(c.program) == "crc" && c.status == 0) {
      for (const char* bit : {"0x1 heartbeats", "0x2 the MOM", "0x4 module texts", "0x8 publishers told who receives",
                              "reach nobody"}) {
        EXPECT_NE(out.find(bit), std::string::npos) << bit << "\n" << out;
      }
    }
    EXPECT_EQ(readTextFile(dir + "/err"), c.err);
    EXPECT_EQ(shmFiles(), 0u);
  }
}
