// The programs a user starts, without ZORV_HOME (unset, or set to nothing). Each finds the home
// it lies in (a program in <home>/bin, a federate's library in <home>/lib), so a copied home
// serves a federation as it is. A program or library that lies in no home says the one thing to
// do on standard error, in one line, and nothing else on the console.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/Federation.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"

using zorv::test::Child;
using zorv::test::readTextFile;
using zorv::test::waitUntil;

namespace {

std::string cwd() {
  char buffer[4096] = {};
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

// The file at `to`, as a hard link of `from` where the file system allows one (the system sees
// it where it is linked, as it would a copy), else a copy.
bool place(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return true;
  const std::string content = readTextFile(from);
  if (content.empty() || !zorv::test::writeTextFile(to, content)) return false;
  return ::chmod(to.c_str(), 0755) == 0;
}

// The shell's words that start a program without ZORV_HOME and without a settings variable.
std::string withoutHome(bool empty) {
  std::string script = "unset CRC_CONFIG PDEX_CONFIG LRC_CONFIG; ";
  script += empty ? "ZORV_HOME=; export ZORV_HOME; " : "unset ZORV_HOME; ";
  return script;
}

struct Program {
  const char* name;
  std::vector<std::string> args;
  int status;
  bool listsToStdout;  // zorvconf goes on listing the built-in defaults
};

}  // namespace

// Each program copied into a bin/ of a folder that is no home, with the home's libraries on the
// library path.
TEST(ProgramsWithoutHome, SayInOneLineToSetZorvHome) {
  const std::vector<Program> programs{
      {"pdex", {}, 255, false},
      {"crc", {}, 255, false},
      {"zorvping", {"1", "64"}, 1, false},
      {"zorvconf", {"lrc"}, 0, true},
  };
  const std::string nohome = cwd() + "/nohome";
  ASSERT_EQ(::mkdir(nohome.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((nohome + "/bin").c_str(), 0755), 0);
  for (const Program& p : programs) {
    ASSERT_TRUE(place(std::string(ZORV_TEST_HOME "/bin/") + p.name, nohome + "/bin/" + p.name)) << p.name;
    for (const bool empty : {false, true}) {
      SCOPED_TRACE(std::string(p.name) + (empty ? " with ZORV_HOME empty" : " with ZORV_HOME unset"));
      const std::string dir = cwd() + "/" + p.name + (empty ? "-empty" : "-unset");
      ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
      const std::string script = withoutHome(empty) + "exec \"$0\" \"$@\" >out 2>err";
      std::vector<std::string> args{"-c", script, nohome + "/bin/" + p.name};
      args.insert(args.end(), p.args.begin(), p.args.end());
      Child child = Child::spawn("/bin/sh", args, {"LD_LIBRARY_PATH=" ZORV_TEST_HOME "/lib"}, dir);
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

// A copied home, started from a shell without ZORV_HOME: crc starts its host's daemon from the
// copy and a federate linked with the copy's library connects to it, each reading the copy's
// settings (which say so by a value they refuse).
TEST(ProgramsWithoutHome, ACopiedHomeRunsCrcAndAFederate) {
  zorv::test::ScratchDir copy("zorv-copied-home");
  zorv::test::ScratchDir work("zorv-copied-work");
  const std::string home = copy.path();
  for (const char* folder : {"bin", "lib", "conf", "resources", "resources/bin", "resources/strings", "resources/xml"})
    ASSERT_EQ(::mkdir((home + "/" + folder).c_str(), 0755), 0) << folder;
  for (const char* file : {"bin/crc", "bin/pdex", "bin/shmsweep", "lib/libhlalink.so", "lib/libfedclock.so",
                           "resources/bin/HLAstandardMIM.model", "resources/xml/HLAstandardMIM.xml",
                           "resources/xml/IEEE1516-DIF-2010.xsd", "resources/strings/configurator_strings.res",
                           "resources/strings/crc_strings.res", "resources/strings/fdd_mgr_strings.res",
                           "resources/strings/lrc_strings.res", "resources/strings/messages_strings.res",
                           "resources/strings/pdex_strings.res", "resources/strings/transport_strings.res"})
    ASSERT_TRUE(place(std::string(ZORV_TEST_HOME "/") + file, home + "/" + file)) << file;
  ASSERT_TRUE(zorv::test::writeTextFile(home + "/conf/pdex.cfg", "TRANSPORT.OWN_ADDRESS=127.0.0.1\nCRC.ADDRESS=127.0.0.1\n"));
  ASSERT_TRUE(zorv::test::writeTextFile(home + "/conf/crc.cfg", "CRC.SUPPORT_MOM=yes\n"));
  ASSERT_TRUE(zorv::test::writeTextFile(home + "/conf/lrc.cfg", "RTI_SERVICES.USE_DDM=1\n"));

  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "ZORV_HOME empty" : "ZORV_HOME unset");
    const std::string crcOut = work.file(empty ? "crc-empty.out" : "crc-unset.out");
    const std::string federateOut = work.file(empty ? "federate-empty.out" : "federate-unset.out");
    Child crc = Child::spawn("/bin/sh", {"-c", withoutHome(empty) + "exec \"$0\" >\"$1\" 2>&1", home + "/bin/crc", crcOut},
                             {}, work.path());
    ASSERT_TRUE(waitUntil(
        [&] { return readTextFile(crcOut).find("crc: ready as the CRC") != std::string::npos || !crc.running(); },
        60000));
    ASSERT_NE(std::string::npos, readTextFile(crcOut).find("crc: ready as the CRC")) << readTextFile(crcOut);
    Child federate = Child::spawn(
        "/bin/sh",
        {"-c", withoutHome(empty) + "exec \"$0\" evoked basic >\"$1\" 2>&1", ZORV_TEST_BINARY_DIR "/bin/first_light_federate",
         federateOut},
        {"LD_LIBRARY_PATH=" + home + "/lib"}, work.path());
    EXPECT_EQ(0, federate.waitExitCode(60000)) << readTextFile(federateOut);
    const std::string said = readTextFile(federateOut);
    EXPECT_NE(std::string::npos, said.find("connected\n")) << said;
    EXPECT_NE(std::string::npos, said.find("Parameter RTI_SERVICES.USE_DDM = 1 in " + home + "/conf/lrc.cfg")) << said;
    crc.signal(SIGTERM);
    EXPECT_EQ(0, crc.waitExitCode(30000));
    const std::string crcSaid = readTextFile(crcOut);
    EXPECT_NE(std::string::npos, crcSaid.find("Parameter CRC.SUPPORT_MOM = yes in " + home + "/conf/crc.cfg"))
        << crcSaid;
    EXPECT_EQ(std::string::npos, crcSaid.find("ZORV_HOME")) << crcSaid;
    // The daemon crc started leaves once alone, and the sweepers remove every file.
    EXPECT_TRUE(waitUntil([] { return zorv::test::Federation::shmListing().empty(); }, 30000))
        << zorv::test::Federation::shmListing();
  }
}

// A federate's bring-up without a usable home tells which: the variable is not set and its library
// lies in no home, or the variable names a folder that is no home (up to the last of the three
// string files it loads first).
TEST(FederateWithoutHome, TheExceptionSaysWhatIsWrongWithZorvHome) {
  const std::string partial = cwd() + "/partial";
  ASSERT_EQ(::mkdir(partial.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((partial + "/resources").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((partial + "/resources/strings").c_str(), 0755), 0);
  for (const char* file : {"fdd_mgr_strings.res", "messages_strings.res"})
    ASSERT_EQ(::symlink((std::string(ZORV_TEST_HOME "/resources/strings/") + file).c_str(),
                        (partial + "/resources/strings/" + file).c_str()),
              0);
  // The federate's library in a lib/ of a folder that is no home.
  const std::string nohome = cwd() + "/nohome-lib";
  ASSERT_EQ(::mkdir(nohome.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((nohome + "/lib").c_str(), 0755), 0);
  for (const char* library : {"libhlalink.so", "libfedclock.so"})
    ASSERT_TRUE(place(std::string(ZORV_TEST_HOME "/lib/") + library, nohome + "/lib/" + library)) << library;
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
    Child child = Child::spawn("/bin/sh",
                               {"-c", script, ZORV_TEST_BINARY_DIR "/bin/first_light_federate", "evoked", "basic"},
                               {"LD_LIBRARY_PATH=" + nohome + "/lib"}, dir);
    EXPECT_EQ(child.waitExitCode(30000), 1);
    EXPECT_EQ(readTextFile(dir + "/out"), "exception class: RTIinternalError\nexception: Error: " + c.text + "\n");
  }
}
