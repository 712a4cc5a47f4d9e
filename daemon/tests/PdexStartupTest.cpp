// The pdex program on one host: its start-up checks with their exit status and log texts,
// SIGINT, its stop once it is the last local process, and junk on its ports.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "daemon/NetMsg.h"
#include "daemon/tests/DaemonTestSupport.h"
#include "daemon/tests/PdexProcessSupport.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"

using zorv::test::Child;
using zorv::test::waitUntil;
using zorv::test::writeTextFile;
using namespace pdex::test;

namespace {

const char* const kOwnHere = "TRANSPORT.OWN_ADDRESS=127.0.0.1\n";
const char* const kVerbose = "PDEX.LOG_LEVEL_FILE=ОТЛАДКА\n";

std::string cwd() {
  char buffer[4096] = {};
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

// A directory of the test with a pdex.cfg of the given lines.
std::string dirWithConfig(const std::string& name, const std::string& lines) {
  const std::string dir = cwd() + "/" + name;
  ::mkdir(dir.c_str(), 0755);
  writeTextFile(dir + "/pdex.cfg", lines);
  return dir;
}

// The real daemon, started by hand in dir with that home and dir/pdex.cfg.
Child runPdex(const std::string& dir, const std::string& home, bool withConfig = true) {
  std::vector<std::string> env{"ZORV_HOME=" + home};
  env.push_back(withConfig ? "PDEX_CONFIG=" + dir + "/pdex.cfg" : "PDEX_CONFIG=");
  return Child::spawn(buildHome() + "/bin/pdex", {}, env, dir);
}

// A home whose daemon does nothing, so that the CRC stand-in comes up without the real one.
std::string homeWithIdleDaemon() {
  const std::string home = cwd() + "/idle-home";
  ::mkdir(home.c_str(), 0755);
  ::mkdir((home + "/bin").c_str(), 0755);
  ::mkdir((home + "/resources").c_str(), 0755);
  ::symlink("/bin/true", (home + "/bin/pdex").c_str());
  ::symlink((buildHome() + "/bin/shmsweep").c_str(), (home + "/bin/shmsweep").c_str());
  ::symlink((buildHome() + "/resources/strings").c_str(), (home + "/resources/strings").c_str());
  return home;
}

// The CRC stand-in on this host; registered when this returns (or not running).
Child startCrc(const std::string& dir, const std::string& home) {
  Child crc = Child::spawn(buildHome() + "/bin/crc", {},
                           {"ZORV_HOME=" + home, "PDEX_CONFIG=" + dir + "/pdex.cfg", "CRC_CONFIG="}, dir);
  waitUntil([&] { return MapSnapshot::take().crcIndex != 0 || crc.wait(0) != -1; }, 10000);
  return crc;
}

}  // namespace

// Each refused set-up: the daemon exits at once with its status and says why.
TEST(PdexStartup, RefusedSetUpsExitWithTheirStatusAndText) {
  struct Case {
    const char* name;
    std::string config;
    bool withStrings;
    bool withConfig;
    int status;
    const char* text;
  };
  const std::vector<Case> cases{
      {"zero-address", std::string("CRC.ADDRESS=0.0.0.0\n") + kOwnHere + kVerbose, true, true, 0,
       "CRC.ADDRESS is 0.0.0.0 or no IPv4 address; the daemon stops"},
      {"name-address", std::string("CRC.ADDRESS=crchost\n") + kOwnHere + kVerbose, true, true, 0,
       "CRC.ADDRESS is 0.0.0.0 or no IPv4 address; the daemon stops"},
      {"own-address-no-crc", std::string("CRC.ADDRESS=127.0.0.1\n") + kOwnHere + kVerbose, true, true, 0,
       "CRC.ADDRESS names this host, but no CRC is registered here; the daemon stops"},
      {"no-strings", std::string("CRC.ADDRESS=127.0.0.1\n") + kOwnHere, false, true, 255,
       "Не найден файл строковых ресурсов pdex_strings.res"},
      {"no-config", "", true, false, 255, "The configuration file pdex.cfg was not found; the daemon stops"},
      // Two sockets of one protocol on one port: refused before anything starts, with the file.
      {"tcp-ports-clash", std::string("CRC.ADDRESS=127.0.0.1\nPDEX.TCP_PORT_BULK=4000\n") + kOwnHere, true, true, 255,
       "PDEX.TCP_PORT_LOW_LATENCY and PDEX.TCP_PORT_BULK are both 4000 in "},
      {"udp-ports-clash", std::string("CRC.ADDRESS=127.0.0.1\nPDEX.MULTICAST_PORT_BULK=65535\n") +
                              "PDEX.UDP_PORT_LOW_LATENCY=65535\n" + kOwnHere,
       true, true, 255, "PDEX.UDP_PORT_LOW_LATENCY and PDEX.MULTICAST_PORT_BULK are both 65535 in "},
  };
  const std::string emptyHome = cwd() + "/empty-home";
  ::mkdir(emptyHome.c_str(), 0755);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = dirWithConfig(c.name, c.config);
    if (!c.withConfig) ::unlink((dir + "/pdex.cfg").c_str());
    // Without conf/ in the home and without PDEX_CONFIG no pdex.cfg is found.
    const std::string home = c.withStrings ? (c.withConfig ? buildHome() : homeWithIdleDaemon()) : emptyHome;
    Child pdex = runPdex(dir, home, c.withConfig);
    EXPECT_EQ(c.status, pdex.waitExitCode(15000));
    EXPECT_NE(std::string::npos, pdexLogs(dir).find(c.text)) << pdexLogs(dir);
    if (std::string(c.name).find("clash") != std::string::npos) {
      EXPECT_NE(std::string::npos, pdexLogs(dir).find(c.text + dir + "/pdex.cfg: ")) << pdexLogs(dir);
    }
  }
  // No daemon stayed registered, and the refusals before the transport never made a map.
  EXPECT_EQ(0, MapSnapshot::take().daemonPid());
}

TEST(PdexStartup, CrcHereButAddressElsewhereStops) {
  const std::string crcDir = dirWithConfig("crc", std::string("CRC.ADDRESS=127.0.0.1\n") + kOwnHere);
  Child crc = startCrc(crcDir, homeWithIdleDaemon());
  ASSERT_TRUE(crc.running());
  ASSERT_NE(0u, MapSnapshot::take().crcIndex);

  // The address is never contacted: the check comes before any connection.
  const std::string dir = dirWithConfig("pdex", std::string("CRC.ADDRESS=10.213.0.9\n") + kOwnHere + kVerbose);
  Child pdex = runPdex(dir, buildHome());
  EXPECT_EQ(0, pdex.waitExitCode(15000));
  EXPECT_TRUE(waitPdexLog(dir, "A CRC is registered on this host, but CRC.ADDRESS names another host", 1000))
      << pdexLogs(dir);
  crc.signal(SIGTERM);
  EXPECT_EQ(0, crc.waitExitCode(10000));
}

// With the CRC here the daemon runs; SIGINT is only logged; once the CRC has left, the
// daemon is the last local process and stops by itself with status 0.
TEST(PdexStartup, RunsWithTheCrcIgnoresSigintAndStopsWhenAlone) {
  const std::string config = std::string("CRC.ADDRESS=127.0.0.1\n") + kOwnHere + kVerbose;
  const std::string crcDir = dirWithConfig("crc", config);
  Child crc = startCrc(crcDir, homeWithIdleDaemon());
  ASSERT_TRUE(crc.running());

  const std::string dir = dirWithConfig("pdex", config);
  Child pdex = runPdex(dir, buildHome());
  ASSERT_TRUE(waitUntil([&] { return MapSnapshot::take().daemonPid() == pdex.pid(); }, 10000))
      << MapSnapshot::take().describe();
  // The daemon of the CRC's host connects to nobody, but listens on both TCP ports.
  EXPECT_TRUE(waitUntil([] { return listening(4000) && listening(4001); }, 5000));

  pdex.signal(SIGINT);
  EXPECT_TRUE(waitPdexLog(dir, "SIGINT received; the daemon goes on running", 5000)) << pdexLogs(dir);
  // With the console threshold at its default of 0 SIGHUP is ignored as well.
  pdex.signal(SIGHUP);
  EXPECT_EQ(-1, pdex.waitExitCode(300));

  crc.signal(SIGTERM);
  EXPECT_EQ(0, crc.waitExitCode(10000));
  EXPECT_EQ(0, pdex.waitExitCode(10000));
  EXPECT_NE(std::string::npos, pdexLogs(dir).find("Only 1 local abonent is left; the daemon stops"));
  // The last abonent took the map with it.
  EXPECT_TRUE(waitUntil([] { return !MapSnapshot::take().present; }, 5000));
}

// With multicast on, the group management's measurement and idle times, at the top of their
// range, never keep the daemon's housekeeping from finding it alone: it stops once the CRC
// has died (before, it slept through the idle time first).
TEST(PdexStartup, WithLongMulticastTimesTheDaemonStillStopsWhenAlone) {
  const std::string config = std::string("CRC.ADDRESS=127.0.0.1\n") + kOwnHere + kVerbose;
  const std::string crcDir = dirWithConfig("crc", config);
  Child crc = startCrc(crcDir, homeWithIdleDaemon());
  ASSERT_TRUE(crc.running());
  const std::string dir =
      dirWithConfig("pdex", config + "PDEX.USE_MULTICAST=ДА\nPDEX.MULTICAST_MEASUREMENT_DURATION=4294967295\n"
                                     "PDEX.MULTICAST_SLEEP_DURATION=4294967295\n");
  Child pdex = runPdex(dir, buildHome());
  ASSERT_TRUE(waitUntil([&] { return MapSnapshot::take().daemonPid() == pdex.pid(); }, 10000))
      << MapSnapshot::take().describe();
  ASSERT_TRUE(waitUntil([] { return listening(4000) && listening(4001); }, 5000));
  EXPECT_EQ(std::string::npos, pdexLogs(dir).find("the daemon works without multicast")) << pdexLogs(dir);
  // Killed, the CRC tells nobody: only the housekeeping finds it gone.
  crc.kill();
  EXPECT_EQ(0, pdex.waitExitCode(15000)) << pdexLogs(dir);
}

namespace {

// The daemon started by hand from a shell, which keeps its standard output and error in
// dir/out and dir/err; `shell` runs first (to unset variables).
Child runPdexByHand(const std::string& dir, const std::vector<std::string>& env, const std::string& shell = "",
                    const std::string& program = buildHome() + "/bin/pdex") {
  return Child::spawn("/bin/sh", {"-c", shell + "exec \"$0\" >out 2>err", program}, env, dir);
}

// The daemon as a hard link (a copy where links cannot be made) in a bin/ of a folder that is
// no home: without ZORV_HOME it finds none.
std::string pdexOfNoHome() {
  const std::string bin = cwd() + "/nohome/bin";
  ::mkdir((cwd() + "/nohome").c_str(), 0755);
  ::mkdir(bin.c_str(), 0755);
  const std::string from = buildHome() + "/bin/pdex", to = bin + "/pdex";
  if (::access(to.c_str(), X_OK) != 0 && ::link(from.c_str(), to.c_str()) != 0) {
    writeTextFile(to, zorv::test::readTextFile(from));
    ::chmod(to.c_str(), 0755);
  }
  return to;
}

}  // namespace

// Started by hand, the daemon says why it stops in one line on standard error (its log says it
// as well) and nothing on standard output; it exits non-zero when it cannot start at all, and
// with 0 when it is not needed.
TEST(PdexStartup, StartedByHandSaysWhyItStopsOnStandardError) {
  struct Case {
    const char* name;
    std::string config;  // none when empty
    bool stringsHere;    // pdex_strings.res in the working folder
    std::string shell;   // what runs before the daemon
    std::string home;    // ZORV_HOME when the shell leaves it
    int status;
    std::string err;
    bool inHome = false;  // the home's own daemon, else one that lies in no home
  };
  const std::string cfg = std::string("CRC.ADDRESS=127.0.0.1\n") + kOwnHere;
  const std::string hint = "pdex: set ZORV_HOME to the installation home\n";
  const std::vector<Case> cases{
      {"home-unset", cfg, false, "unset ZORV_HOME; ", "", 255, hint},
      {"home-empty", cfg, false, "", "", 255, hint},
      // Its texts and configuration are found, but not the types of its settings.
      {"home-unset-texts-here", cfg, true, "unset ZORV_HOME; ", "", 255, hint},
      // The home's own daemon finds the home it lies in.
      {"home-unset-in-its-home", cfg, false, "unset ZORV_HOME; ", "", 0,
       "pdex: CRC.ADDRESS names this host, but no CRC is registered here; the daemon stops\n", true},
      // Without conf/ in the home and without PDEX_CONFIG no pdex.cfg is found.
      {"no-config", "", true, "", homeWithIdleDaemon(), 255,
       "pdex: The configuration file pdex.cfg was not found; the daemon stops\n", true},
      {"zero-address", std::string("CRC.ADDRESS=0.0.0.0\n") + kOwnHere, true, "", buildHome(), 0,
       "pdex: CRC.ADDRESS is 0.0.0.0 or no IPv4 address; the daemon stops\n", true},
      {"own-address-no-crc", cfg, true, "", buildHome(), 0,
       "pdex: CRC.ADDRESS names this host, but no CRC is registered here; the daemon stops\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = dirWithConfig(c.name, c.config);
    if (c.config.empty()) ::unlink((dir + "/pdex.cfg").c_str());
    if (c.stringsHere) {
      ASSERT_TRUE(writeTextFile(dir + "/pdex_strings.res",
                                zorv::test::readTextFile(buildHome() + "/resources/strings/pdex_strings.res")));
    }
    const std::vector<std::string> env{"ZORV_HOME=" + c.home,
                                       c.config.empty() ? "PDEX_CONFIG=" : "PDEX_CONFIG=" + dir + "/pdex.cfg"};
    Child pdex = runPdexByHand(dir, env, c.shell, c.inHome ? buildHome() + "/bin/pdex" : pdexOfNoHome());
    EXPECT_EQ(c.status, pdex.waitExitCode(15000));
    EXPECT_EQ(zorv::test::readTextFile(dir + "/err"), c.err);
    EXPECT_EQ(zorv::test::readTextFile(dir + "/out"), "");
  }
  EXPECT_EQ(0, MapSnapshot::take().daemonPid());
}

// A second daemon on a host whose daemon runs cannot start its transport.
TEST(PdexStartup, SecondDaemonCannotStartItsTransport) {
  const std::string config = std::string("CRC.ADDRESS=127.0.0.1\n") + kOwnHere;
  const std::string crcDir = dirWithConfig("crc", config);
  Child crc = startCrc(crcDir, homeWithIdleDaemon());
  ASSERT_TRUE(crc.running());
  const std::string dir = dirWithConfig("pdex", config);
  Child pdex = runPdex(dir, buildHome());
  ASSERT_TRUE(waitUntil([&] { return MapSnapshot::take().daemonPid() == pdex.pid(); }, 10000))
      << MapSnapshot::take().describe();

  const std::string second = dirWithConfig("second", config);
  Child other = runPdexByHand(second, {"ZORV_HOME=" + buildHome(), "PDEX_CONFIG=" + second + "/pdex.cfg"});
  EXPECT_EQ(255, other.waitExitCode(15000));
  const std::string err = zorv::test::readTextFile(second + "/err");
  EXPECT_EQ(err.rfind("pdex: The daemon's transport cannot start: result ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_TRUE(pdex.running());
  EXPECT_EQ(MapSnapshot::take().daemonPid(), pdex.pid());

  crc.signal(SIGTERM);
  EXPECT_EQ(0, crc.waitExitCode(10000));
  EXPECT_EQ(0, pdex.waitExitCode(10000));
}

// With the default set-up (CRC.ADDRESS 127.0.0.1) every local process can reach the daemon's
// ports from the CRC's address. Connections that close, send a bad length word or anything
// but an init are dropped and logged at the default level, and the daemon goes on serving;
// a flood of junk datagrams leaves about one line per second in its log, with the number of
// lines left out.
TEST(PdexStartup, JunkFromTheCrcsAddressIsDroppedAndTheDaemonGoesOnServing) {
  const std::string config = std::string("CRC.ADDRESS=127.0.0.1\n") + kOwnHere;
  const std::string crcDir = dirWithConfig("crc", config);
  Child crc = startCrc(crcDir, homeWithIdleDaemon());
  ASSERT_TRUE(crc.running());
  const std::string dir = dirWithConfig("pdex", config);
  Child pdex = runPdex(dir, buildHome());
  ASSERT_TRUE(waitUntil([] { return listening(4000) && listening(4001); }, 10000)) << pdexLogs(dir);
  const std::uint32_t here = pdex::test::ip("127.0.0.1");
  auto count = [&](const std::string& text) {
    const std::string log = pdexLogs(dir);
    int n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };

  const std::uint32_t badLength = pdex::NetMsg::kMaxFrameLength + 1;
  for (std::uint16_t port : {std::uint16_t{4000}, std::uint16_t{4001}}) {
    SCOPED_TRACE(port);
    const int closedBefore = count("ended or broke before its init message; it is dropped");
    pdex::test::FakePeer closing;
    ASSERT_TRUE(closing.connect(here, here, port));
    closing.close();
    EXPECT_TRUE(waitUntil([&] { return count("ended or broke before its init message; it is dropped") > closedBefore; },
                          5000))
        << pdexLogs(dir);
    const int lengthBefore = count("sent a frame length of " + std::to_string(badLength) + " bytes");
    pdex::test::FakePeer lying;
    ASSERT_TRUE(lying.connect(here, here, port));
    ASSERT_TRUE(lying.sendBytes(&badLength, 4));
    EXPECT_TRUE(waitUntil(
        [&] { return count("sent a frame length of " + std::to_string(badLength) + " bytes") > lengthBefore; }, 5000))
        << pdexLogs(dir);
    EXPECT_TRUE(lying.closedWithin(5000));
    EXPECT_TRUE(pdex.running());
  }

  // A flood of datagrams with an inconsistent header word from one sender.
  const std::uint32_t flooder = pdex::test::ip("127.0.0.3");
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = flooder;
  ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(4002);
  to.sin_addr.s_addr = here;
  const std::uint32_t junk[4] = {0x00034000, 1, 2, 3};
  timespec start{}, end{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (int i = 0; i < 20000; ++i)
    ::sendto(fd, junk, sizeof junk, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  // A last one from another sender tells when the daemon is through.
  pdex::test::FakePeer marker;
  ASSERT_TRUE(marker.connect(pdex::test::ip("127.0.0.4"), here, 4000));
  marker.close();
  EXPECT_TRUE(waitUntil([&] { return pdexLogs(dir).find("the connection from 127.0.0.4") != std::string::npos; },
                        30000));
  ::clock_gettime(CLOCK_MONOTONIC, &end);
  ::close(fd);
  const int seconds = static_cast<int>(end.tv_sec - start.tv_sec) + 1;
  const int lines = count("Datagram from 127.0.0.3 with an inconsistent header word");
  EXPECT_GE(lines, 1);
  // One line per second at most, and as many of the receiver's own about them.
  EXPECT_LE(lines, seconds + 1) << seconds << " s";
  EXPECT_LE(count("Receiving datagrams failed"), seconds + 1);
  if (lines > 1) {
    EXPECT_GE(count("more lines like this one since the last that was written"), 1);
  }

  // Still serving: a daemon that introduces itself gets the answer and the map.
  pdex::test::FakePeer good;
  ASSERT_TRUE(good.connect(pdex::test::ip("127.0.0.2"), here, 4000));
  pdex::NetMsg init(11, pdex::NMT_UNKNOWN);
  pdex::test::makeInit(init, pdex::kPdexVersionWord, 77);
  ASSERT_TRUE(good.sendFrame(init));
  pdex::NetMsg in(0, pdex::NMT_UNKNOWN);
  EXPECT_TRUE(good.readKind(pdex::NMT_INIT, in, pdex::test::ip("127.0.0.2")));
  EXPECT_TRUE(good.readKind(pdex::NMT_ADD_HOSTS, in, pdex::test::ip("127.0.0.2")));
  EXPECT_TRUE(pdex.running());
  EXPECT_EQ(std::string::npos, pdexLogs(dir).find("is lost; the daemon stops"));
  EXPECT_EQ(std::string::npos, pdexLogs(dir).find("A host cannot be removed from the address map"));

  crc.signal(SIGTERM);
  EXPECT_EQ(0, crc.waitExitCode(10000));
  EXPECT_EQ(0, pdex.waitExitCode(10000));
}

// Connections that are reset as soon as they are made, before the daemon takes them: the peer is
// gone when it asks who it was. Every such connection is told of in folded lines, at most about
// one per second, as other junk is, and the daemon goes on serving.
TEST(PdexStartup, ConnectionsResetBeforeTheyAreTakenLeaveFoldedLinesOnly) {
  const std::string config = std::string("CRC.ADDRESS=127.0.0.1\n") + kOwnHere;
  const std::string crcDir = dirWithConfig("crc", config);
  Child crc = startCrc(crcDir, homeWithIdleDaemon());
  ASSERT_TRUE(crc.running());
  const std::string dir = dirWithConfig("pdex", config);
  Child pdex = runPdex(dir, buildHome());
  ASSERT_TRUE(waitUntil([] { return listening(4000) && listening(4001); }, 10000)) << pdexLogs(dir);
  const std::uint32_t here = pdex::test::ip("127.0.0.1");
  auto count = [&](const std::string& text) {
    const std::string log = pdexLogs(dir);
    int n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };

  timespec start{}, end{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  const std::uint32_t resetter = pdex::test::ip("127.0.0.5");
  for (int i = 0; i < 3000; ++i) {
    const std::uint16_t port = i % 2 == 0 ? 4000 : 4001;
    pdex::test::FakePeer peer;
    ASSERT_TRUE(peer.connect(resetter, here, port));
    const linger reset{1, 0};
    ::setsockopt(peer.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    peer.close();
  }
  // A last one from another sender tells when the daemon is through.
  pdex::test::FakePeer marker;
  ASSERT_TRUE(marker.connect(pdex::test::ip("127.0.0.4"), here, 4000));
  marker.close();
  EXPECT_TRUE(waitUntil([&] { return pdexLogs(dir).find("the connection from 127.0.0.4") != std::string::npos; },
                        30000));
  ::clock_gettime(CLOCK_MONOTONIC, &end);
  const int seconds = static_cast<int>(end.tv_sec - start.tv_sec) + 1;
  // Who connected is known from the connection itself: asking the socket afterwards fails once
  // the peer is gone.
  EXPECT_EQ(0, count("Transport endpoint is not connected")) << pdexLogs(dir);
  // Per port, one line per second at most about the sender, with the number left out.
  EXPECT_GE(count("the connection from 127.0.0.5"), 1) << pdexLogs(dir);
  EXPECT_LE(count("the connection from 127.0.0.5"), 2 * (seconds + 1)) << seconds << " s\n" << pdexLogs(dir);
  EXPECT_LE(count("Socket error"), 2 * (seconds + 1)) << seconds << " s\n" << pdexLogs(dir);

  pdex::test::FakePeer good;
  ASSERT_TRUE(good.connect(pdex::test::ip("127.0.0.2"), here, 4000));
  pdex::NetMsg init(11, pdex::NMT_UNKNOWN);
  pdex::test::makeInit(init, pdex::kPdexVersionWord, 77);
  ASSERT_TRUE(good.sendFrame(init));
  pdex::NetMsg in(0, pdex::NMT_UNKNOWN);
  EXPECT_TRUE(good.readKind(pdex::NMT_INIT, in, pdex::test::ip("127.0.0.2")));
  EXPECT_TRUE(pdex.running());

  crc.signal(SIGTERM);
  EXPECT_EQ(0, crc.waitExitCode(10000));
  EXPECT_EQ(0, pdex.waitExitCode(10000));
}
