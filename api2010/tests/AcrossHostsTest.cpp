// Federate programs on several simulated hosts, crc on the first: many federates that start
// together on the other hosts all get their connect answered, however the connect and the
// announcement of a newcomer's address entry race each other to crc's host; and a federate
// stopped on another host, which that host's daemon declares lost, leaves the federation at
// every member as promptly as one on crc's host would, while everybody else stays.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "daemon/tests/PdexProcessSupport.h"
#include "tests/support/MultiHost.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"

using zorv::test::Child;
using zorv::test::currentDir;
using zorv::test::MultiHost;
using zorv::test::waitUntil;

namespace {

const char* const kFirstLight = ZORV_TEST_BINARY_DIR "/bin/first_light_federate";
const char* const kHoldFederate = ZORV_TEST_BINARY_DIR "/bin/hold_federate";
const char* const kLossFederate = ZORV_TEST_BINARY_DIR "/bin/loss_federate";
const char* const kMomFederate = ZORV_TEST_BINARY_DIR "/bin/mom_federate";

const char* const kPingModule =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<objectModel xmlns=\"http://standards.ieee.org/IEEE1516-2010\">\n"
    "<modelIdentification><name>Hosts</name><version>1.0</version></modelIdentification>\n"
    "<interactions><interactionClass><name>HLAinteractionRoot</name>\n"
    " <interactionClass><name>Ping</name><sharing>PublishSubscribe</sharing>\n"
    "  <transportation>HLAreliable</transportation><order>Receive</order>\n"
    "  <parameter><name>Count</name></parameter>\n"
    " </interactionClass></interactionClass></interactions>\n"
    "</objectModel>\n";

unsigned long long monotonicMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<unsigned long long>(t.tv_sec) * 1000ull + static_cast<unsigned long long>(t.tv_nsec) / 1000000;
}

// Hosts 1..n with crc on host 1, each with a folder of its own holding its configuration;
// crc.cfg on host 1 asks for the MOM.
class Hosts {
 public:
  Hosts(int count, const std::string& pdexExtra, const std::string& lrcExtra) : hosts(count) {
    if (!hosts.ok()) return;
    home = pdex::test::buildHome();
    env.resize(count + 1);
    for (int n = 1; n <= count; ++n) {
      ::mkdir(dir(n).c_str(), 0755);
      zorv::test::writeTextFile(dir(n) + "/pdex.cfg",
                                "CRC.ADDRESS=10.213.0.1\nPDEX.CONNECT_TIMEOUT=1000\n" + pdexExtra);
      zorv::test::writeTextFile(dir(n) + "/lrc.cfg", "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=10000\n" + lrcExtra);
      env[n] = {"ZORV_HOME=" + home, "PDEX_CONFIG=" + dir(n) + "/pdex.cfg", "LRC_CONFIG=" + dir(n) + "/lrc.cfg"};
    }
    zorv::test::writeTextFile(dir(1) + "/crc.cfg", "CRC.SUPPORT_MOM=ДА\n");
  }

  static std::string dir(int n) { return currentDir() + "/host" + std::to_string(n); }

  // crc on host 1, serving once its daemon listens on both TCP ports.
  bool startCrc(const std::vector<std::string>& options) {
    std::vector<std::string> env1 = env[1];
    env1.push_back("CRC_CONFIG=" + dir(1) + "/crc.cfg");
    crc = hosts.spawn(1, home + "/bin/crc", options, env1, dir(1));
    Child listening = hosts.fork(1, [] {
      return waitUntil([] { return pdex::test::listening(4000) && pdex::test::listening(4001); }, 20000) ? 0 : 1;
    });
    return listening.waitExitCode(30000) == 0;
  }

  // A program on host n whose output goes to <name>.out in the host's folder.
  Child start(int n, const std::string& name, const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> line{"-c", "exec \"$0\" \"$@\" > \"" + dir(n) + "/" + name + ".out\" 2>&1", program};
    line.insert(line.end(), args.begin(), args.end());
    return hosts.spawn(n, "/bin/sh", line, env[n], dir(n));
  }
  std::string output(int n, const std::string& name) const {
    return zorv::test::readTextFile(dir(n) + "/" + name + ".out");
  }
  bool told(int n, const std::string& name, const std::string& text, int timeoutMs = 60000) const {
    return waitUntil([&] { return output(n, name).find(text) != std::string::npos; }, timeoutMs);
  }
  // The files of a folder whose names begin with prefix, joined.
  static std::string logs(const std::string& folder, const std::string& prefix);

  MultiHost hosts;
  std::string home;
  std::vector<std::vector<std::string>> env;
  Child crc;
};

std::string Hosts::logs(const std::string& folder, const std::string& prefix) {
  std::string all;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.compare(0, prefix.size(), prefix) == 0) all += zorv::test::readTextFile(folder + "/" + name);
    }
    ::closedir(d);
  }
  return all;
}

}  // namespace

// Ten federates start at once on each of two fresh hosts, five times over (ten hosts). The
// first of a host starts its daemon; once the daemon has met crc's host, every federate finds
// crc's entry and connects, while the daemon announces their entries on another thread: which
// reaches crc's host first is a matter of scheduling. The first to end may leave while others
// of their host are still starting, which their daemon survives or hands on to a new one.
// Every connect is answered.
TEST(AcrossHosts, EveryConnectOfFederatesStartingTogetherOnOtherHostsIsAnswered) {
  constexpr int kRounds = 5, kHostsPerRound = 2, kPerHost = 10;
  Hosts h(1 + kRounds * kHostsPerRound, "", "");
  ASSERT_TRUE(h.hosts.ok()) << h.hosts.error();
  ASSERT_TRUE(h.startCrc({}));

  int failed = 0;
  for (int round = 0; round < kRounds; ++round) {
    const int first = 2 + round * kHostsPerRound, last = first + kHostsPerRound - 1;
    std::vector<std::pair<int, std::string>> names;
    std::vector<Child> federates;
    for (int i = 0; i < kPerHost; ++i)
      for (int n = first; n <= last; ++n) {
        const std::string name = "f" + std::to_string(i);
        names.emplace_back(n, name);
        federates.push_back(h.start(n, name, kFirstLight, {"evoked", "basic"}));
      }
    for (std::size_t k = 0; k < federates.size(); ++k) {
      const int code = federates[k].waitExitCode(120000);
      // Without the library's own console lines, which may come between the program's.
      const std::string out = zorv::test::withoutLogLines(h.output(names[k].first, names[k].second));
      const bool answered = code == 0 && out.find("\nconnected\n") != std::string::npos &&
                            out.find("disconnected\ndone\n") != std::string::npos;
      if (!answered) ++failed;
      EXPECT_TRUE(answered) << "host " << names[k].first << ", " << names[k].second << ", exit " << code << ":\n"
                            << out;
    }
  }
  std::printf("%d of %d connects across hosts unanswered\n", failed, kRounds * kHostsPerRound * kPerHost);
  h.crc.signal(SIGTERM);
  EXPECT_EQ(0, h.crc.waitExitCode(10000));
}

// A host whose name gives no address takes the address of its network interface, and the other
// hosts know it by that address: its daemon, which the first federate of the host starts, says
// so once, on that federate's console and in its log, with where to set another. The federates
// say nothing of it (a second one comes while the first holds the daemon), nor does anything on
// crc's host, whose name resolves.
TEST(AcrossHosts, ANamelessHostsDaemonSaysOnceWhichAddressItTook) {
  Hosts h(2, "", "");
  ASSERT_TRUE(h.hosts.ok()) << h.hosts.error();
  ASSERT_EQ(0, h.hosts.run(2, "hostname nowhere.invalid"));
  ASSERT_TRUE(h.startCrc({}));
  const std::string module = currentDir() + "/ping.xml", stop = currentDir() + "/stop";
  ASSERT_TRUE(zorv::test::writeTextFile(module, kPingModule));
  Child holder = h.start(2, "holder", kHoldFederate, {module, "Hosts", "holder", stop});
  ASSERT_TRUE(h.told(2, "holder", "joined")) << h.output(2, "holder");
  Child second = h.start(2, "second", kFirstLight, {"evoked", "basic"});
  EXPECT_EQ(0, second.waitExitCode(120000)) << h.output(2, "second");
  ASSERT_TRUE(zorv::test::writeTextFile(stop, ""));
  EXPECT_EQ(0, holder.waitExitCode(120000)) << h.output(2, "holder");
  const std::string consoles = h.output(2, "holder") + h.output(2, "second");
  const std::string took = "This host's name (nowhere.invalid) gives no IPv4 address; this host takes 10.213.0.2, "
                           "the address of its network interface eth0. To take another, set "
                           "TRANSPORT.OWN_ADDRESS in pdex.cfg (" +
                           Hosts::dir(2) + "/pdex.cfg)";
  const auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(1u, count(consoles, "pdex: warning: " + took + "\n")) << consoles;
  EXPECT_EQ(1u, count(consoles, took)) << consoles;
  EXPECT_EQ(1u, count(Hosts::logs(Hosts::dir(2), "pdex_"), took)) << Hosts::logs(Hosts::dir(2), "pdex_");
  const std::string crcHost = Hosts::logs(Hosts::dir(1), "pdex_") + Hosts::logs(Hosts::dir(1), "crc");
  EXPECT_EQ(0u, count(crcHost, "gives no IPv4 address")) << crcHost;
  h.crc.signal(SIGTERM);
  EXPECT_EQ(0, h.crc.waitExitCode(10000));
}

// Federates run one after another on a host without crc, as a script runs them: each starts
// while the one before it leaves, at another moment of the stop of the host's daemon that this
// leaving sets off (a daemon alone in its map stops). Every one connects, through the daemon
// it kept or through a new one.
TEST(AcrossHosts, FederatesStartingWhileTheirHostsDaemonStopsAllConnect) {
  // Started this many milliseconds after the one before was started: a federate of this kind
  // is in the map for a few hundred milliseconds, from a few tens after its start, and its
  // leaving sets off the daemon's stop; the steps move the newcomer's arrival across that
  // stop. The last of a round starts once the one before has ended.
  std::vector<int> afterMs;
  for (int ms = 150; ms <= 450; ms += 10) afterMs.push_back(ms);
  afterMs.push_back(-1);
  constexpr int kRounds = 3;
  Hosts h(2, "", "");
  ASSERT_TRUE(h.hosts.ok()) << h.hosts.error();
  ASSERT_TRUE(h.startCrc({}));

  std::vector<std::string> names;
  std::vector<Child> federates;
  std::vector<bool> checked;
  auto check = [&](std::size_t k) {
    checked[k] = true;
    const int code = federates[k].waitExitCode(120000);
    const std::string out = zorv::test::withoutLogLines(h.output(2, names[k]));
    const bool answered = code == 0 && out.find("\nconnected\n") != std::string::npos &&
                          out.find("disconnected\ndone\n") != std::string::npos;
    EXPECT_TRUE(answered) << names[k] << ", exit " << code << ":\n" << out;
    return answered;
  };
  int failed = 0;
  for (int round = 0; round < kRounds; ++round)
    for (int after : afterMs) {
      if (!federates.empty()) {
        const std::size_t previous = federates.size() - 1;
        if (after < 0) {
          if (!check(previous)) ++failed;
        } else {
          ::usleep(static_cast<useconds_t>(after) * 1000);
        }
      }
      names.push_back("f" + std::to_string(names.size()));
      federates.push_back(h.start(2, names.back(), kFirstLight, {"evoked", "basic"}));
      checked.push_back(false);
    }
  for (std::size_t k = 0; k < federates.size(); ++k)
    if (!checked[k] && !check(k)) ++failed;
  std::printf("%d of %zu federates starting one after another unanswered\n", failed, federates.size());
  // PDEX_KEEP=<dir> keeps the hosts' files (the daemons' logs) there when a federate failed.
  if (const char* keep = std::getenv("PDEX_KEEP"); keep && failed > 0)
    h.hosts.run(1, "cp -r '" + currentDir() + "' '" + keep + "'");
  // Alone at last, the daemon stops.
  EXPECT_TRUE(waitUntil([&] { return h.hosts.run(2, "! pidof pdex >/dev/null") == 0; }, 10000));
  h.crc.signal(SIGTERM);
  EXPECT_EQ(0, h.crc.waitExitCode(10000));
}

// A sender on crc's host streams interactions to a sink on the second host; a watcher on each
// host subscribes the MOM's HLAfederate objects and HLAreportFederateLost. The sink is stopped:
// the second host's daemon declares it lost after its dead-lock time-out, and each watcher
// hears of the loss and sees the sink's HLAfederate object removed, long before crc's heartbeat
// time-out could tell. The sender and the watchers stay members throughout.
TEST(AcrossHosts, AFederateStoppedOnAnotherHostLeavesAtEveryMemberOnceItsHostDeclaresItLost) {
  constexpr unsigned kDetectionMs = 3000;
  // The stream stalls between the daemons until the sink is declared lost: the streams between
  // them bear ten seconds of it.
  Hosts h(2,
          "PDEX.TRANSPORT_DEADLOCK_TIMEOUT=" + std::to_string(kDetectionMs) +
              "\nPDEX.TCP_SOCKET_TIMEOUT=200\nPDEX.TCP_SOCKET_ATTEMPTS=50\n",
          "LRC.LOG_LEVEL_CONSOLE=ПРЕДУПРЕЖДЕНИЕ\n");
  ASSERT_TRUE(h.hosts.ok()) << h.hosts.error();
  // Heartbeats are wanted, but their silence tells only after a minute.
  ASSERT_TRUE(h.startCrc({"--capabilities", "0x3", "--heartbeat-timeout", "60000"}));
  const std::string module = currentDir() + "/ping.xml";
  ASSERT_TRUE(zorv::test::writeTextFile(module, kPingModule));
  const std::string stop = currentDir() + "/stop", done = currentDir() + "/done";

  auto watcher = [&](int n, const std::string& name) {
    return h.start(n, name, kMomFederate,
                   {"create:Hosts:" + module, "join:Hosts:" + name, "subscribe-federates",
                    "subscribe-report:HLAreportFederateLost", "discovered:sink", "say:watching",
                    "report:HLAreportFederateLost", "removed:HLAfederate.sink", "say:sink gone", "await:" + done,
                    "resign"});
  };
  Child sink = h.start(2, "sink", kLossFederate, {"evoked", module, "Hosts", "sink", "sink", stop});
  ASSERT_TRUE(h.told(2, "sink", "subscribed")) << h.output(2, "sink");
  Child watcher1 = watcher(1, "watcher1");
  Child watcher2 = watcher(2, "watcher2");
  ASSERT_TRUE(h.told(1, "watcher1", "watching")) << h.output(1, "watcher1");
  ASSERT_TRUE(h.told(2, "watcher2", "watching")) << h.output(2, "watcher2");
  Child sender = h.start(1, "sender", kLossFederate, {"evoked", module, "Hosts", "sender", "sender", stop});
  ASSERT_TRUE(h.told(1, "sender", "sending")) << h.output(1, "sender");

  sink.signal(SIGSTOP);
  const unsigned long long stoppedAt = monotonicMs();
  // A generous bound that still lies far below the heartbeat time-out.
  const int boundMs = static_cast<int>(kDetectionMs) + 20000;
  unsigned long long seen[3] = {0, 0, 0};
  for (int n = 1; n <= 2; ++n) {
    const std::string name = "watcher" + std::to_string(n);
    EXPECT_TRUE(h.told(n, name, "sink gone", boundMs - static_cast<int>(monotonicMs() - stoppedAt)))
        << h.output(n, name) << Hosts::logs(Hosts::dir(1), "crc_");
    seen[n] = monotonicMs();
  }
  for (int n = 1; n <= 2; ++n) {
    const std::string out = h.output(n, "watcher" + std::to_string(n));
    // The report names the sink: HLAfederateName is "sink" as an HLAunicodeString.
    EXPECT_NE(std::string::npos, out.find("HLAfederateName=0000000400730069006e006b")) << out;
    std::printf("watcher on host %d: sink gone %llu ms after the stop (detection %u ms)\n", n, seen[n] - stoppedAt,
                kDetectionMs);
  }
  sink.signal(SIGCONT);

  // Nobody else was lost: the sender was never refused and leaves in order, the watchers too.
  ASSERT_TRUE(zorv::test::writeTextFile(stop, ""));
  ASSERT_TRUE(zorv::test::writeTextFile(done, ""));
  EXPECT_EQ(0, sender.waitExitCode(60000)) << h.output(1, "sender");
  EXPECT_NE(std::string::npos, h.output(1, "sender").find("resign ok")) << h.output(1, "sender");
  EXPECT_EQ(0, watcher1.waitExitCode(60000)) << h.output(1, "watcher1");
  EXPECT_EQ(0, watcher2.waitExitCode(60000)) << h.output(2, "watcher2");
  sink.waitExitCode(30000);
  sink.kill();
  h.crc.signal(SIGTERM);
  EXPECT_EQ(0, h.crc.waitExitCode(10000));
}

namespace {

// Where the stopped federate and the watcher run: crc's host, or the other one.
class BusyCrc : public ::testing::TestWithParam<int> {};

std::string unicodeHex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "000000";
  out.push_back(digits[(text.size() >> 4) & 15]);
  out.push_back(digits[text.size() & 15]);
  for (char c : text) {
    out += "00";
    out.push_back(digits[(static_cast<unsigned char>(c) >> 4) & 15]);
    out.push_back(digits[static_cast<unsigned char>(c) & 15]);
  }
  return out;
}

}  // namespace

// A member on crc's host advances time as fast as its requests reach crc, so that crc's input
// never empties, while another member, on crc's host or the other, is stopped. crc excuses a
// silence only for as long as it lags in reading its input: the stopped member is declared lost
// by its silence (the transport's own dead-lock watch is off here), and a watcher beside it hears
// of it. Nobody else is lost: the flood's heartbeats and the watcher's find room in crc's input
// however full the flood keeps it, and both leave in order.
TEST_P(BusyCrc, AMemberStoppedBesideAFloodIsDeclaredLost) {
  const int host = GetParam();
  constexpr unsigned kTimeoutMs = 10000;
  Hosts h(2, "PDEX.TRANSPORT_DEADLOCK_TIMEOUT=0\n",
          "LRC.HEARTBEAT_INTERVAL=1000\nRTI_SERVICES.USE_TIME_MANAGEMENT=ДА\nLRC.TRANSPORT_DEADLOCK_TIMEOUT=0\nLRC.LOG_LEVEL_FILE=ПРЕДУПРЕЖДЕНИЕ\n");
  ASSERT_TRUE(h.hosts.ok()) << h.hosts.error();
  ASSERT_TRUE(zorv::test::writeTextFile(
      Hosts::dir(1) + "/crc.cfg",
      "CRC.SUPPORT_MOM=ДА\nCRC.LOG_LEVEL_FILE=ПРЕДУПРЕЖДЕНИЕ\nCRC.TRANSPORT_DEADLOCK_TIMEOUT=0\n"));
  ASSERT_TRUE(h.startCrc({"--heartbeat-timeout", std::to_string(kTimeoutMs)}));
  const std::string module = currentDir() + "/ping.xml";
  ASSERT_TRUE(zorv::test::writeTextFile(module, kPingModule));
  const std::string stop = currentDir() + "/stop", done = currentDir() + "/done";

  // The members that wait for crc's answers join before the flood, which makes crc answer late.
  Child watcher = h.start(host, "watcher", kMomFederate,
                          {"create:Busy:" + module, "join:Busy:watcher", "subscribe-report:HLAreportFederateLost",
                           "say:watching", "report:HLAreportFederateLost", "await:" + done, "resign"});
  ASSERT_TRUE(h.told(host, "watcher", "watching")) << h.output(host, "watcher");
  Child stopped = h.start(host, "stopped", kMomFederate,
                          {"create:Busy:" + module, "join:Busy:stopped", "say:member", "await:" + done});
  ASSERT_TRUE(h.told(host, "stopped", "member")) << h.output(host, "stopped");
  const std::string joined = zorv::test::withoutLogLines(h.output(host, "stopped"));
  const std::size_t at = joined.find("joined ");
  ASSERT_NE(std::string::npos, at) << joined;
  Child flood = h.start(1, "flood", kMomFederate,
                        {"create:Busy:" + module, "join:Busy:flood", "flood:" + stop, "resign"});
  ASSERT_TRUE(h.told(1, "flood", "flooding")) << h.output(1, "flood");
  // The federate handle: the last four bytes of the handle's encoding, little-endian.
  const std::string handleHex = joined.substr(at + 7, 16);
  const unsigned federate = static_cast<unsigned>(std::stoul(handleHex.substr(10, 2) + handleHex.substr(8, 2), nullptr, 16));

  stopped.signal(SIGSTOP);
  const unsigned long long stoppedAt = monotonicMs();
  EXPECT_TRUE(h.told(host, "watcher", "report HLAreportFederateLost", 120000))
      << h.output(host, "watcher") << Hosts::logs(Hosts::dir(1), "crc_");
  std::printf("stopped on host %d: lost %llu ms after the stop (heartbeat time-out %u ms)\n", host,
              monotonicMs() - stoppedAt, kTimeoutMs);
  EXPECT_NE(std::string::npos, h.output(host, "watcher").find("HLAfederateName=" + unicodeHex("stopped")))
      << h.output(host, "watcher");

  ASSERT_TRUE(zorv::test::writeTextFile(stop, ""));
  ASSERT_TRUE(zorv::test::writeTextFile(done, ""));
  EXPECT_EQ(0, flood.waitExitCode(60000)) << h.output(1, "flood");
  std::printf("%s", zorv::test::withoutLogLines(h.output(1, "flood")).c_str());
  EXPECT_EQ(0, watcher.waitExitCode(60000)) << h.output(host, "watcher");
  stopped.kill();
  // Only the stopped member was declared lost, by its silence.
  const std::string crcLog = Hosts::logs(Hosts::dir(1), "crc_");
  std::size_t losses = 0;
  for (std::size_t n = crcLog.find("No heartbeat of federate"); n != std::string::npos;
       n = crcLog.find("No heartbeat of federate", n + 1))
    ++losses;
  EXPECT_EQ(1u, losses) << crcLog;
  // No heartbeat found crc's input full: the flood leaves room for them.
  for (int n = 1; n <= 2; ++n) {
    const std::string lrcLogs = Hosts::logs(Hosts::dir(n), "lrc_");
    EXPECT_EQ(std::string::npos, lrcLogs.find("FaultMgrLRC.Heartbeat Transport result 5")) << lrcLogs;
  }
  const std::size_t line = crcLog.find("No heartbeat of federate " + std::to_string(federate) + " of federation 1");
  EXPECT_NE(std::string::npos, line) << crcLog;
  if (line != std::string::npos) std::printf("%s\n", crcLog.substr(line, crcLog.find('\n', line) - line).c_str());
  h.crc.signal(SIGTERM);
  EXPECT_EQ(0, h.crc.waitExitCode(10000));
}

INSTANTIATE_TEST_SUITE_P(StoppedOnHost, BusyCrc, ::testing::Values(1, 2));
