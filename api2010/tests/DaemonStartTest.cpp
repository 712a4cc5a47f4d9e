// A host daemon that does not start, as a user meets it: the federate that started it fails at
// once with the daemon's own reason, in the exception it gets and in its log, instead of
// waiting its whole wait for a CRC and blaming crc; a daemon stopped only because no CRC runs on
// its host yet keeps that wait going; crc whose daemon did not start says so, and why, and the
// federates of its host still connect to it.
//
// Each federate waits up to 60 s for a CRC, and the test waits at most 30 s for it to end:
// one that waited out the wait shows as a failure.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "daemon/tests/PdexProcessSupport.h"
#include "tests/support/Federation.h"
#include "tests/support/MultiHost.h"
#include "tests/support/Process.h"

using zorv::test::Child;
using zorv::test::Federation;
using zorv::test::FederationConfig;
using zorv::test::MultiHost;
using zorv::test::readTextFile;
using zorv::test::waitUntil;
using zorv::test::writeTextFile;

namespace {

const char* const kFirstLight = ZORV_TEST_BINARY_DIR "/bin/first_light_federate";
const char* const kLongWait = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=60000\n";
const char* const kNotStarted =
    "exception: The host daemon pdex, started for this federate, did not start, so no CRC can be reached from "
    "this host: ";
// Well inside the federate's CRC wait.
constexpr int kFailsWithinMs = 30000;

std::string folderOf(const std::string& file) { return file.substr(0, file.rfind('/')); }

// Everything the files in dir whose names start with prefix hold.
std::string filesStartingWith(const std::string& dir, const char* prefix) {
  std::string all;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strncmp(e->d_name, prefix, std::strlen(prefix)) == 0) all += readTextFile(dir + "/" + e->d_name);
    ::closedir(d);
  }
  return all;
}

FederationConfig waitingLong() {
  FederationConfig config;
  config.lrc = kLongWait;
  return config;
}

// How a federation's home is spoilt before the federate starts.
struct Spoilt {
  const char* name;
  // Changes the home, its path given.
  void (*spoil)(const std::string& home);
  // What the daemon's reason holds.
  std::string reason;
};

void replaceProgram(const std::string& home, const std::string& by) {
  const std::string program = home + "/bin/pdex";
  ::unlink(program.c_str());
  if (!by.empty()) {
    ASSERT_EQ(0, ::symlink(by.c_str(), program.c_str()));
  }
}

}  // namespace

// Every way a daemon started by a federate can fail to come up on a host without a CRC: the
// federate's connect attempt ends at once with the daemon's reason, the same in its log.
TEST(DaemonStart, AFederateWhoseDaemonDoesNotStartFailsAtOnceWithTheDaemonsReason) {
  const std::vector<Spoilt> cases{
      {"two ports on one number",
       [](const std::string& home) {
         writeTextFile(home + "/conf/pdex.cfg",
                       "TRANSPORT.OWN_ADDRESS=127.0.0.1\nCRC.ADDRESS=127.0.0.1\nPDEX.TCP_PORT_BULK=4000\n");
       },
       "PDEX.TCP_PORT_LOW_LATENCY and PDEX.TCP_PORT_BULK are both 4000 in "},
      {"no CRC address",
       [](const std::string& home) {
         writeTextFile(home + "/conf/pdex.cfg", "TRANSPORT.OWN_ADDRESS=127.0.0.1\nCRC.ADDRESS=0.0.0.0\n");
       },
       "CRC.ADDRESS is 0.0.0.0 or no IPv4 address; the daemon stops"},
      {"no program", [](const std::string& home) { replaceProgram(home, ""); },
       "/bin/pdex: No such file or directory"},
      {"a program that cannot be run",
       [](const std::string& home) {
         replaceProgram(home, "");
         writeTextFile(home + "/bin/pdex", "not a program\n");
         ::chmod((home + "/bin/pdex").c_str(), 0644);
       },
       "/bin/pdex: Permission denied"},
      {"a program that ends without a word",
       [](const std::string& home) { replaceProgram(home, "/bin/true"); },
       ") ended during its start without telling why"},
  };
  for (const Spoilt& c : cases) {
    SCOPED_TRACE(c.name);
    Federation federation(waitingLong());
    const std::string work = folderOf(federation.file("x"));
    c.spoil(federation.home());
    federation.start("lonely", kFirstLight, {"immediate", "basic"});
    const int exitCode = federation.finish("lonely", kFailsWithinMs);
    const std::string output = federation.output("lonely");
    EXPECT_EQ(1, exitCode) << output;
    EXPECT_NE(std::string::npos, output.find("exception class: RTIinternalError\n")) << output;
    EXPECT_NE(std::string::npos, output.find(kNotStarted)) << output;
    const std::size_t at = output.find(kNotStarted);
    EXPECT_NE(std::string::npos, output.find(c.reason, at == std::string::npos ? 0 : at)) << output;
    EXPECT_EQ(std::string::npos, output.find("No CRC registered on this host")) << output;
    const std::string log = filesStartingWith(work, "lrc_");
    EXPECT_NE(std::string::npos, log.find(c.reason)) << log;
  }
}

// On the CRC's host before crc runs, the daemon stops only because no CRC is there yet: the
// federate goes on waiting, and connects once crc has come.
TEST(DaemonStart, ADaemonWaitingForTheCrcOfItsHostKeepsTheFederateWaiting) {
  Federation federation(waitingLong());
  const std::string work = folderOf(federation.file("x"));
  federation.start("early", kFirstLight, {"immediate", "basic"});
  ASSERT_TRUE(waitUntil(
      [&] {
        const std::string log = filesStartingWith(work, "lrc_");
        return log.find("a crc started on this host starts it again") != std::string::npos ||
               federation.output("early").find("exception:") != std::string::npos;
      },
      kFailsWithinMs))
      << filesStartingWith(work, "lrc_");
  EXPECT_EQ(-1, federation.finish("early", 0)) << federation.output("early");
  EXPECT_NE(std::string::npos,
            filesStartingWith(work, "lrc_").find("CRC.ADDRESS names this host, but no CRC is registered here"))
      << filesStartingWith(work, "lrc_");
  ASSERT_TRUE(federation.startCrc());
  EXPECT_EQ(0, federation.finish("early", kFailsWithinMs)) << federation.output("early");
  EXPECT_NE(std::string::npos, federation.output("early").find("connected")) << federation.output("early");
}

// crc whose daemon does not start says so on standard error and in its log, with the
// daemon's reason and what still works; a federate of its host then connects all the same.
TEST(DaemonStart, CrcWhoseDaemonDoesNotStartSaysWhyAndServesItsHost) {
  const std::vector<Spoilt> cases{
      {"two ports on one number",
       [](const std::string& home) {
         writeTextFile(home + "/conf/pdex.cfg",
                       "TRANSPORT.OWN_ADDRESS=127.0.0.1\nCRC.ADDRESS=127.0.0.1\nPDEX.UDP_PORT_BULK=4002\n");
       },
       "PDEX.UDP_PORT_LOW_LATENCY and PDEX.UDP_PORT_BULK are both 4002 in "},
      {"no CRC address",
       [](const std::string& home) {
         writeTextFile(home + "/conf/pdex.cfg", "TRANSPORT.OWN_ADDRESS=127.0.0.1\nCRC.ADDRESS=0.0.0.0\n");
       },
       "CRC.ADDRESS is 0.0.0.0 or no IPv4 address; the daemon stops"},
      {"no program", [](const std::string& home) { replaceProgram(home, ""); },
       "/bin/pdex: No such file or directory"},
  };
  for (const Spoilt& c : cases) {
    SCOPED_TRACE(c.name);
    Federation federation(waitingLong());
    c.spoil(federation.home());
    ASSERT_TRUE(federation.startCrc()) << readTextFile(federation.file("crc.out"));
    const std::string warning = "crc: warning: The daemon of this host did not start: ";
    ASSERT_TRUE(waitUntil(
        [&] { return readTextFile(federation.file("crc.out")).find("crc: ready") != std::string::npos; }, 30000))
        << readTextFile(federation.file("crc.out"));
    const std::string said = readTextFile(federation.file("crc.out"));
    const std::size_t at = said.find(warning);
    ASSERT_NE(std::string::npos, at) << said;
    EXPECT_NE(std::string::npos, said.find(c.reason, at)) << said;
    EXPECT_NE(std::string::npos, said.find("crc: Without it, federates on this host can use this CRC, but federates "
                                           "on other hosts cannot reach it"))
        << said;
    // Said before it says it is ready.
    EXPECT_LT(at, said.find("crc: ready")) << said;
    EXPECT_NE(std::string::npos, federation.crcLog().find(c.reason)) << federation.crcLog();

    federation.start("local", kFirstLight, {"immediate", "basic"});
    EXPECT_EQ(0, federation.finish("local", kFailsWithinMs)) << federation.output("local");
    EXPECT_NE(std::string::npos, federation.output("local").find("disconnected")) << federation.output("local");
  }
}

// A federate on a host other than crc's whose daemon cannot start: with no crc anywhere its
// daemon cannot reach the CRC's host; with crc there, two of its ports share a number. Either
// way the federate hears the daemon's reason at once, not advice to start crc.
TEST(DaemonStart, AFederateOnAnotherHostHearsWhyItsDaemonDidNotStart) {
  struct Case {
    const char* name;
    bool crc;
    std::string pdexExtra;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"no crc anywhere", false, "",
       "The daemon of the CRC's host 10.213.0.1 cannot be reached on port 4000 (CRC.ADDRESS in "},
      {"two ports on one number", true, "PDEX.TCP_PORT_BULK=4000\n",
       "PDEX.TCP_PORT_LOW_LATENCY and PDEX.TCP_PORT_BULK are both 4000 in "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MultiHost hosts(2);
    ASSERT_TRUE(hosts.ok()) << hosts.error();
    const std::string home = pdex::test::buildHome();
    const std::string base = zorv::test::currentDir() + "/" + (c.crc ? "with-crc" : "without-crc");
    ::mkdir(base.c_str(), 0755);
    auto dir = [&](int n) { return base + "/host" + std::to_string(n); };
    std::vector<std::vector<std::string>> env(3);
    for (int n = 1; n <= 2; ++n) {
      ::mkdir(dir(n).c_str(), 0755);
      writeTextFile(dir(n) + "/pdex.cfg",
                    "CRC.ADDRESS=10.213.0.1\nPDEX.CONNECT_TIMEOUT=1000\n" + (n == 2 ? c.pdexExtra : std::string()));
      writeTextFile(dir(n) + "/lrc.cfg", kLongWait);
      env[n] = {"ZORV_HOME=" + home, "PDEX_CONFIG=" + dir(n) + "/pdex.cfg", "LRC_CONFIG=" + dir(n) + "/lrc.cfg"};
    }
    Child crc;
    if (c.crc) {
      crc = hosts.spawn(1, home + "/bin/crc", {}, env[1], dir(1));
      Child listening = hosts.fork(1, [] {
        return waitUntil([] { return pdex::test::listening(4000) && pdex::test::listening(4001); }, 20000) ? 0 : 1;
      });
      ASSERT_EQ(0, listening.waitExitCode(30000));
    }
    Child far = hosts.spawn(2, "/bin/sh", {"-c", "exec \"$0\" \"$@\" > \"" + dir(2) + "/far.out\" 2>&1", kFirstLight,
                                           "immediate", "basic"},
                            env[2], dir(2));
    const int exitCode = far.waitExitCode(kFailsWithinMs);
    const std::string output = readTextFile(dir(2) + "/far.out");
    EXPECT_EQ(1, exitCode) << output;
    EXPECT_NE(std::string::npos, output.find("exception class: RTIinternalError\n")) << output;
    const std::size_t at = output.find(kNotStarted);
    EXPECT_NE(std::string::npos, at) << output;
    EXPECT_NE(std::string::npos, output.find(c.reason, at == std::string::npos ? 0 : at)) << output;
    EXPECT_EQ(std::string::npos, output.find("No CRC registered on this host")) << output;
    EXPECT_NE(std::string::npos, filesStartingWith(dir(2), "lrc_").find(c.reason)) << filesStartingWith(dir(2), "lrc_");
    if (c.crc) {
      crc.signal(SIGTERM);
      EXPECT_EQ(0, crc.waitExitCode(10000));
    }
  }
}
