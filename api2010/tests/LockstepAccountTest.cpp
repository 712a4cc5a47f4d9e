// Two lockstep federates on two simulated hosts, crc on a third: every time-stamped Bell each
// sends is accounted for at the other, by sender and number, however late it comes. A long
// hunt for a rare loss: it runs only when ZORV_LOCKSTEP_ACCOUNT_RUNS names how many runs
// (ZORV_LOCKSTEP_ACCOUNT_STEPS the steps of each, 5,000 by default), and prints each run's
// figures and the warnings of its logs.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "daemon/tests/PdexProcessSupport.h"
#include "tests/support/MultiHost.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"

using zorv::test::Child;
using zorv::test::MultiHost;

namespace {

// The adjacent literals join at compile time, so the path is fixed by the build folder and does
// not depend on where the test runs.
const char* const kFederate = ZORV_TEST_BINARY_DIR "/bin/sequence_lockstep_federate";

// Written to disk for host 2 alone; the federate on host 3 is given "-" in place of a path.
const char* const kDock = R"(<?xml version="1.0" encoding="UTF-8"?>
<objectModel xmlns="http://standards.ieee.org/IEEE1516-2010">
<modelIdentification><name>Dock</name><type>FOM</type><version>1.0</version>
 <purpose>The numbered Bell of the lockstep account</purpose></modelIdentification>
<interactions><interactionClass><name>HLAinteractionRoot</name>
 <interactionClass><name>Bell</name><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation>
  <order>TimeStamp</order><parameter><name>Ring</name><dataType>HLAunicodeString</dataType></parameter>
 </interactionClass>
</interactionClass></interactions>
</objectModel>
)";

// Falls back to "." when getcwd returns null, so the run folders then become relative paths.
std::string cwd() {
  char buffer[4096] = {};
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

std::string dir(const std::string& base, int n) { return base + "/host" + std::to_string(n); }

// The lines of the files of a folder that hold a warning or an error.
std::string warnings(const std::string& folder) {
  std::string out;
  // A folder that cannot be opened adds nothing, and the result is then an empty string. Files
  // come in whatever order readdir gives them.
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::istringstream in(zorv::test::readTextFile(folder + "/" + name));
      for (std::string line; std::getline(in, line);)
        if (line.find("ПРЕДУПРЕЖДЕНИЕ") != std::string::npos || line.find("ОШИБКА") != std::string::npos ||
            line.find("WARN") != std::string::npos || line.find("ERR") != std::string::npos)
          out += name + ": " + line + "\n";
    }
    ::closedir(d);
  }
  return out;
}

TEST(LockstepAccount, EveryBellOfALockstepAcrossThreeHostsIsAccountedFor) {
  const char* runsText = std::getenv("ZORV_LOCKSTEP_ACCOUNT_RUNS");
  if (!runsText) GTEST_SKIP() << "a long hunt: set ZORV_LOCKSTEP_ACCOUNT_RUNS to run it";
  // Text that is not a number gives 0, so the loop below makes no run and the test passes.
  const int runs = std::atoi(runsText);
  const char* stepsText = std::getenv("ZORV_LOCKSTEP_ACCOUNT_STEPS");
  const long steps = stepsText ? std::atol(stepsText) : 5000;
  const std::string home = pdex::test::buildHome();
  int lossy = 0;
  for (int r = 1; r <= runs; ++r) {
    const std::string base = cwd() + "/run" + std::to_string(r);
    ::mkdir(base.c_str(), 0755);
    // Built anew for each run and torn down at its end, so no process or host is carried into the
    // next run.
    MultiHost hosts(3);
    ASSERT_TRUE(hosts.ok()) << hosts.error();
    // Four entries so that the host number 1 to 3 is the index; entry 0 stays empty.
    std::vector<std::vector<std::string>> env(4);
    for (int n = 1; n <= 3; ++n) {
      ::mkdir(dir(base, n).c_str(), 0755);
      // Each host has its own configuration and log folder, but all of them name one crc address.
      // File logging is set to the warning level, the lines that warnings() later picks out.
      zorv::test::writeTextFile(dir(base, n) + "/pdex.cfg",
                                "CRC.ADDRESS=10.213.0.1\nPDEX.LOG_LEVEL_FILE=ПРЕДУПРЕЖДЕНИЕ\n");
      zorv::test::writeTextFile(dir(base, n) + "/lrc.cfg",
                                "RTI_SERVICES.USE_TIME_MANAGEMENT=ДА\nLRC.LOG_LEVEL_FILE=ПРЕДУПРЕЖДЕНИЕ\n");
      zorv::test::writeTextFile(dir(base, n) + "/crc.cfg", "CRC.LOG_LEVEL_FILE=ПРЕДУПРЕЖДЕНИЕ\n");
      env[n] = {"ZORV_HOME=" + home, "PDEX_CONFIG=" + dir(base, n) + "/pdex.cfg",
                "LRC_CONFIG=" + dir(base, n) + "/lrc.cfg", "CRC_CONFIG=" + dir(base, n) + "/crc.cfg"};
    }
    const std::string fdd = dir(base, 2) + "/dock.xml";
    ASSERT_TRUE(zorv::test::writeTextFile(fdd, kDock));
    Child crc = hosts.spawn(1, home + "/bin/crc", {}, env[1], dir(base, 1));
    // The probe is a child on host 1, beside crc, because the ports must be looked at from that
    // host. Its own limit of 20000 is below the 30000 of the wait, so a crc that never listens
    // shows as exit code 1.
    Child listening = hosts.fork(1, [] {
      return zorv::test::waitUntil([] { return pdex::test::listening(4000) && pdex::test::listening(4001); }, 20000)
                 ? 0
                 : 1;
    });
    ASSERT_EQ(0, listening.waitExitCode(30000));
    std::vector<Child> federates;
    const std::vector<std::string> names{"", "", "a", "b"};
    for (int n = 2; n <= 3; ++n) {
      // The shell takes kFederate as $0 and the rest as "$@", so the arguments need no quoting of
      // their own. Through exec the federate replaces the shell, and the exit code awaited below
      // is its own.
      std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" > \"" + dir(base, n) + "/" + names[n] + ".out\" 2>&1",
                                    kFederate, "Account", n == 2 ? fdd : "-", names[n], "2",
                                    std::to_string(steps)};
      federates.push_back(hosts.spawn(n, "/bin/sh", args, env[n], dir(base, n)));
    }
    std::string figures;
    bool lost = false;
    for (int n = 2; n <= 3; ++n) {
      // An expectation, not an assertion: after a failure the other federate is still awaited and
      // the run's figures are still printed. Host 2 is element 0, hence n - 2.
      EXPECT_EQ(0, federates[n - 2].waitExitCode(900000)) << names[n];
      const std::string out = zorv::test::readTextFile(dir(base, n) + "/" + names[n] + ".out");
      std::istringstream in(out);
      for (std::string line; std::getline(in, line);)
        if (line.rfind("received ", 0) == 0 || line.rfind("failed", 0) == 0) {
          figures += "  " + names[n] + ": " + line + "\n";
          // A "received" line must hold both zero counts: "missing 3 " or "twice 1;" marks the
          // run. A "failed" line without them marks it too.
          if (line.find("missing 0 ") == std::string::npos || line.find("twice 0;") == std::string::npos) lost = true;
        }
    }
    // Stopped only after both federates have ended, since they need crc until then.
    crc.signal(SIGTERM);
    crc.waitExitCode(10000);
    hosts.teardown();
    if (lost) ++lossy;
    std::cout << "[ account  ] run " << r << (lost ? " LOSS" : "") << "\n" << figures;
    if (lost)
      for (int n = 1; n <= 3; ++n) std::cout << warnings(dir(base, n));
    // Flushed per run, so that a long hunt shows its progress even if a later run hangs.
    std::cout << std::flush;
  }
  // Losses are counted over the whole hunt and judged here, so a lossy run does not stop those
  // after it.
  EXPECT_EQ(0, lossy);
}

}  // namespace
