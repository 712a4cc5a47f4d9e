// The programs a user starts. Each, started from a shell without ZORV_HOME (unset, or set to
// nothing) in a folder that holds none of its files, says the one thing to do on standard
// error, in one line, and nothing else on the console.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

struct Program {
  const char* name;
  std::vector<std::string> args;
  int status;
  bool listsToStdout;  // zorvconf goes on listing the built-in defaults
};

}  // namespace

TEST(ProgramsWithoutHome, SayInOneLineToSetZorvHome) {
  const std::vector<Program> programs{
      {"pdex", {}, 255, false},
      {"crc", {}, 255, false},
      {"zorvping", {"1", "64"}, 1, false},
      {"zorvconf", {"lrc"}, 0, true},
  };
  for (const Program& p : programs) {
    for (const bool empty : {false, true}) {
      SCOPED_TRACE(std::string(p.name) + (empty ? " with ZORV_HOME empty" : " with ZORV_HOME unset"));
      const std::string dir = cwd() + "/" + p.name + (empty ? "-empty" : "-unset");
      ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
      // No configuration is named any other way either.
      std::string script = "unset CRC_CONFIG PDEX_CONFIG LRC_CONFIG; ";
      script += empty ? "ZORV_HOME=; export ZORV_HOME; " : "unset ZORV_HOME; ";
      script += "exec \"$0\" \"$@\" >out 2>err";
      std::vector<std::string> args{"-c", script, std::string(ZORV_TEST_HOME "/bin/") + p.name};
      args.insert(args.end(), p.args.begin(), p.args.end());
      Child child = Child::spawn("/bin/sh", args, {}, dir);
      EXPECT_EQ(child.waitExitCode(30000), p.status);
      EXPECT_EQ(readTextFile(dir + "/err"), std::string(p.name) + ": set ZORV_HOME to the installation home\n");
      const std::string out = readTextFile(dir + "/out");
      if (p.listsToStdout)
        EXPECT_NE(out.find("not found, built-in defaults"), std::string::npos) << out;
      else
        EXPECT_EQ(out, "");
    }
  }
}

// A federate's bring-up without a usable home tells which: the variable is not set, or it names a
// folder that is no home (up to the last of the three string files it loads first).
TEST(FederateWithoutHome, TheExceptionSaysWhatIsWrongWithZorvHome) {
  const std::string partial = cwd() + "/partial";
  ASSERT_EQ(::mkdir(partial.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((partial + "/resources").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((partial + "/resources/strings").c_str(), 0755), 0);
  for (const char* file : {"fdd_mgr_strings.res", "messages_strings.res"})
    ASSERT_EQ(::symlink((std::string(ZORV_TEST_HOME "/resources/strings/") + file).c_str(),
                        (partial + "/resources/strings/" + file).c_str()),
              0);
  struct Case {
    const char* what;
    std::string setting;  // the shell's words for ZORV_HOME
    std::string text;
  };
  const std::vector<Case> cases{
      {"unset", "unset ZORV_HOME",
       "Resource file \"fdd_mgr_strings.res\" not found: ZORV_HOME is not set; set it to the installation home"},
      {"empty", "ZORV_HOME=; export ZORV_HOME",
       "Resource file \"fdd_mgr_strings.res\" not found: ZORV_HOME is not set; set it to the installation home"},
      {"no home", "ZORV_HOME=/nonexistent/home; export ZORV_HOME",
       "Resource file \"fdd_mgr_strings.res\" not found: ZORV_HOME (/nonexistent/home) does not point at an "
       "installation home (no resources/strings/fdd_mgr_strings.res in it)"},
      {"two of the three files", "ZORV_HOME=" + partial + "; export ZORV_HOME",
       "Resource file \"lrc_strings.res\" not found: ZORV_HOME (" + partial +
           ") does not point at an installation home (no resources/strings/lrc_strings.res in it)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = cwd() + "/federate-" + std::to_string(&c - cases.data());
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    const std::string script =
        "unset CRC_CONFIG PDEX_CONFIG LRC_CONFIG; " + c.setting + "; exec \"$0\" \"$@\" >out 2>err";
    Child child = Child::spawn(
        "/bin/sh", {"-c", script, ZORV_TEST_BINARY_DIR "/bin/first_light_federate", "evoked", "basic"}, {}, dir);
    EXPECT_EQ(child.waitExitCode(30000), 1);
    EXPECT_EQ(readTextFile(dir + "/out"), "exception class: RTIinternalError\nexception: Error: " + c.text + "\n");
  }
}
