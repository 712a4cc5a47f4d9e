// Real daemons on three simulated hosts, with the CRC stand-in on host 1: joining the CRC's
// host, replication of the address map, a restarted daemon, the loss of the CRC's host and
// peers that break the protocol.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "daemon/NetMsg.h"
#include "daemon/tests/DaemonTestSupport.h"
#include "daemon/tests/PdexProcessSupport.h"
#include "tests/support/MultiHost.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"

using zorv::test::Child;
using zorv::test::MultiHost;
using zorv::test::waitUntil;
using zorv::test::writeTextFile;
using namespace pdex;
using namespace pdex::test;
using libtransport::ME_CRC;
using libtransport::ME_PDEX;

namespace {

// Host 1's address, not 127.0.0.1: that means "this host" to every daemon. Short time-outs
// keep the waits of the tests short.
const std::string kPdexConfig =
    "CRC.ADDRESS=10.213.0.1\n"
    "PDEX.LOG_LEVEL_FILE=ОТЛАДКА\n"
    "PDEX.TCP_SOCKET_TIMEOUT=200\n"
    "PDEX.TCP_SOCKET_ATTEMPTS=5\n"
    "PDEX.CONNECT_TIMEOUT=1000\n";
const std::string kLrcConfig = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=10000\n";

std::string cwd() {
  char buffer[4096] = {};
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class PdexHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hosts.ok()) << hosts.error();
    for (int n = 1; n <= hosts.count(); ++n) {
      ::mkdir(dir(n).c_str(), 0755);
      writeTextFile(dir(n) + "/pdex.cfg", kPdexConfig);
      writeTextFile(dir(n) + "/lrc.cfg", kLrcConfig);
    }
  }

  // PDEX_KEEP=<dir> keeps the hosts' files (the daemons' logs) of a failed test there.
  void TearDown() override {
    const char* keep = std::getenv("PDEX_KEEP");
    if (HasFailure() && keep) hosts.run(1, "cp -r '" + cwd() + "' '" + keep + "'");
  }

  std::string dir(int n) const { return cwd() + "/host" + std::to_string(n); }
  std::string log(int n) const { return pdexLogs(dir(n)); }
  bool waitLog(int n, const std::string& text, int timeoutMs = 10000) const {
    return waitPdexLog(dir(n), text, timeoutMs);
  }

  // Runs check on host n until it holds (0) or the time is up (1, with the map described).
  int probe(int n, const std::function<bool(const MapSnapshot&)>& check, int timeoutMs = 10000) {
    Child c = hosts.fork(n, [&] {
      if (waitUntil([&] { return check(MapSnapshot::take()); }, timeoutMs)) return 0;
      std::fprintf(stderr, "host %d: %s\n", n, MapSnapshot::take().describe().c_str());
      return 1;
    });
    return c.waitExitCode(timeoutMs + 5000);
  }

  // The CRC stand-in on host 1, whose transport starts the daemon there; returns once that
  // daemon listens on both TCP ports.
  void startCrcHost() {
    crc = hosts.spawn(1, buildHome() + "/bin/crc", {},
                      {"ZORV_HOME=" + buildHome(), "PDEX_CONFIG=" + dir(1) + "/pdex.cfg", "CRC_CONFIG="}, dir(1));
    // On a busy machine the daemon may take many seconds to come up.
    Child wait = hosts.fork(1, [] { return waitUntil([] { return listening(4000) && listening(4001); }, 60000) ? 0 : 1; });
    ASSERT_EQ(0, wait.waitExitCode(70000)) << log(1);
  }

  // A process on host n that stays an abonent; its transport starts the host's daemon, which
  // joins the CRC's host. Returns once the abonent found the CRC through its host's map.
  Child startAbonent(int n, std::uint32_t countSize = 0) {
    const std::string d = dir(n);
    ::unlink((d + "/stop").c_str());
    ::unlink((d + "/ready").c_str());
    Child c = hosts.fork(n, [d, countSize] { return countingAbonent(d, countSize); });
    EXPECT_TRUE(waitUntil([&] { return ::access((d + "/ready").c_str(), F_OK) == 0 || c.wait(0) != -1; }, 15000));
    EXPECT_TRUE(c.running()) << "abonent on host " << n << ": " << c.waitExitCode(0) << "\n" << log(n);
    return c;
  }

  // The daemon of host n ends with SIGKILL.
  void killDaemon(int n) { EXPECT_EQ(0, hosts.run(n, "kill -KILL $(pidof pdex)")); }
  bool daemonRuns(int n) { return hosts.run(n, "pidof pdex >/dev/null") == 0; }

  MultiHost hosts{3};
  Child crc;
};

}  // namespace

// Hosts 2 and 3 join host 1 on both ports; within seconds each map lists the CRC and the
// other hosts' abonents. A daemon that comes back on host 2 while host 1 still holds its old
// streams replaces them and is replicated to again.
TEST_F(PdexHosts, DaemonsJoinTheCrcHostReplicateAndARestartReplacesOldStreams) {
  const std::uint32_t h1 = MultiHost::addressWord(1), h2 = MultiHost::addressWord(2), h3 = MultiHost::addressWord(3);
  startCrcHost();
  Child a2 = startAbonent(2);
  // Host 3 learns host 2's abonents from host 1's copy of the map, so host 1 must have them
  // (host 2 announces them once it has handled host 1's host list).
  EXPECT_EQ(0, probe(1, [&](const MapSnapshot& m) {
    return m.hasRemote(h2, ME_PDEX) && m.hasRemote(h2, libtransport::ME_LRC_ATTACHED);
  }));
  Child a3 = startAbonent(3);

  // Host 3 got host 1's CRC and host 2's daemon and abonent from host 1.
  EXPECT_EQ(0, probe(3, [&](const MapSnapshot& m) {
    return m.hasHost(h1) && m.hasHost(h2) && m.hasRemote(h1, ME_CRC) && m.hasRemote(h2, ME_PDEX) &&
           m.hasRemote(h2, libtransport::ME_LRC_ATTACHED);
  }));
  // Host 3 joined host 2 too and told it of its own abonents.
  EXPECT_EQ(0, probe(2, [&](const MapSnapshot& m) {
    return m.hasHost(h3) && m.hasRemote(h3, ME_PDEX) && m.hasRemote(h3, libtransport::ME_LRC_ATTACHED);
  }));
  const std::string log1 = log(1);
  for (const char* line : {"LOW_LATENCY: connected with host 10.213.0.2", "BULK: connected with host 10.213.0.2",
                           "LOW_LATENCY: connected with host 10.213.0.3", "BULK: connected with host 10.213.0.3"})
    EXPECT_NE(std::string::npos, log1.find(line)) << line;
  EXPECT_TRUE(waitLog(2, "LOW_LATENCY: connected with host 10.213.0.3"));

  // The new daemon of host 2 will learn host 3's abonents from host 1.
  EXPECT_EQ(0, probe(1, [&](const MapSnapshot& m) {
    return m.hasRemote(h3, ME_PDEX) && m.hasRemote(h3, libtransport::ME_LRC_ATTACHED);
  }));

  // Host 2 vanishes without a word, as in a crash: its link goes down before its processes
  // die, and the goodbyes of their sockets expire before the link comes back (one retry
  // instead of the default eight), so hosts 1 and 3 still hold their streams to it.
  ASSERT_EQ(0, hosts.run(2, "ip link set eth0 down && echo 1 > /proc/sys/net/ipv4/tcp_orphan_retries"));
  killDaemon(2);
  a2.kill();
  Child gone = hosts.fork(2, [] {
    return waitUntil([] { return zorv::test::readTextFile("/proc/net/tcp").find('\n') ==
                                 zorv::test::readTextFile("/proc/net/tcp").size() - 1; }, 20000) ? 0 : 1;
  });
  EXPECT_EQ(0, gone.waitExitCode(25000)) << "host 2 kept sockets";
  // The sweepers remove host 2's old map before a new one is made.
  EXPECT_EQ(0, probe(2, [](const MapSnapshot& m) { return !m.present; }));
  ASSERT_EQ(0, hosts.run(2, "ip link set eth0 up"));

  Child again = startAbonent(2);
  EXPECT_EQ(0, probe(2, [&](const MapSnapshot& m) {
    return m.hasHost(h1) && m.hasHost(h3) && m.hasRemote(h3, ME_PDEX) && m.hasRemote(h3, libtransport::ME_LRC_ATTACHED);
  }));
  EXPECT_TRUE(waitUntil([&] { return count(log(1), "LOW_LATENCY: connected with host 10.213.0.2") == 2; }, 5000));
  // Host 1 had its old streams replaced by the new ones, or found them reset by host 2's kernel
  // once its probe of the idle stream got through: either way host 2 is back, and held once.
  EXPECT_EQ(0, probe(1, [&](const MapSnapshot& m) {
    return m.hasHost(h2) && m.hasRemote(h2, ME_PDEX) && m.hasRemote(h2, libtransport::ME_LRC_ATTACHED);
  }));
  EXPECT_TRUE(daemonRuns(1));
  EXPECT_TRUE(daemonRuns(3));
}

// A daemon that stops reading is given up after the configured time (here 5 x 200 ms), while
// the other host of the same sends gets every frame.
TEST_F(PdexHosts, StalledPeerIsDroppedWhileTheOthersGetTheirFrames) {
  const std::uint32_t h2 = MultiHost::addressWord(2), h3 = MultiHost::addressWord(3);
  const std::uint32_t size = 256 * 1024;
  const int messages = 16;
  startCrcHost();
  Child a2 = startAbonent(2);
  Child a3 = startAbonent(3, size);
  // Each host's abonent took the first entry after its daemon's.
  libtransport::sAbonentID_t on2, on3;
  on2.host = h2;
  on2.local = 1;
  on3.host = h3;
  on3.local = 1;
  ASSERT_EQ(0, probe(1, [&](const MapSnapshot& m) {
    return m.hasRemote(h2, libtransport::ME_LRC_ATTACHED) && m.hasRemote(h3, libtransport::ME_LRC_ATTACHED);
  }));

  ASSERT_EQ(0, hosts.run(2, "kill -STOP $(pidof pdex)"));
  const std::string d1 = dir(1);
  Child sender = hosts.fork(1, [&] { return sendToAbonents(d1, {on2, on3}, size, messages); });
  EXPECT_EQ(0, sender.waitExitCode(60000));
  EXPECT_TRUE(waitUntil([&] { return zorv::test::readTextFile(dir(3) + "/received") == std::to_string(messages); },
                        10000))
      << "host 3 received " << zorv::test::readTextFile(dir(3) + "/received");
  // Host 3 got them without waiting for host 2, which is given up once it took nothing for the
  // give-up time.
  EXPECT_TRUE(waitUntil(
      [&] {
        return log(1).find("LOW_LATENCY: host 10.213.0.2 acknowledged nothing of what waited for it within the give-up time, and is given up") !=
               std::string::npos;
      },
      30000))
      << log(1);
  EXPECT_TRUE(daemonRuns(1));
  EXPECT_TRUE(daemonRuns(3));
  hosts.run(2, "kill -CONT $(pidof pdex)");
}

// Without the daemon of the CRC's host every other daemon stops.
TEST_F(PdexHosts, LosingTheCrcHostsDaemonStopsTheOthers) {
  startCrcHost();
  Child a2 = startAbonent(2);
  Child a3 = startAbonent(3);
  killDaemon(1);
  for (int n : {2, 3}) {
    EXPECT_TRUE(waitLog(n, "the connection to the CRC's host 10.213.0.1 is lost; the daemon stops")) << log(n);
    EXPECT_TRUE(waitUntil([&] { return !daemonRuns(n); }, 10000)) << "host " << n;
  }
}

// SIGTERM stops the daemon of the CRC's host in order while crc and a process there run on:
// like its death, its leaving takes the other hosts and their abonents out of the map there,
// and the other daemons stop. The map stays for those who still use it, and the hosts are
// usable again: a process of the CRC's host starts a new daemon, which the new daemon of
// another host joins.
TEST_F(PdexHosts, TheCrcHostsDaemonStoppedByTermTakesTheOtherHostsWithItAndTheHostsComeBack) {
  const std::uint32_t h1 = MultiHost::addressWord(1), h2 = MultiHost::addressWord(2);
  startCrcHost();
  Child a1 = startAbonent(1);
  Child a2 = startAbonent(2);
  ASSERT_EQ(0, probe(1, [&](const MapSnapshot& m) {
    return m.hasHost(h2) && m.hasRemote(h2, ME_PDEX) && m.hasRemote(h2, libtransport::ME_LRC_ATTACHED);
  }));
  ASSERT_EQ(0, hosts.run(1, "kill -TERM $(pidof pdex)"));
  EXPECT_TRUE(waitLog(1, "Signal 15 (SIGTERM) received; the daemon leaves in order")) << log(1);
  EXPECT_TRUE(waitUntil([&] { return !daemonRuns(1); }, 10000));
  EXPECT_EQ(0, probe(1, [&](const MapSnapshot& m) {
    return m.present && m.daemonPid() == 0 && m.crcIndex != 0 && !m.hasHost(h2) && !m.hasRemote(h2, 0);
  }));
  EXPECT_TRUE(waitLog(2, "the connection to the CRC's host 10.213.0.1 is lost; the daemon stops")) << log(2);
  EXPECT_TRUE(waitUntil([&] { return !daemonRuns(2); }, 10000));

  Child b1 = startAbonent(1);
  EXPECT_EQ(0, probe(1, [](const MapSnapshot& m) { return m.daemonPid() != 0; }));
  Child b2 = startAbonent(2);
  EXPECT_EQ(0, probe(2, [&](const MapSnapshot& m) { return m.hasHost(h1) && m.hasRemote(h1, ME_CRC); }));
  EXPECT_EQ(0, probe(1, [&](const MapSnapshot& m) { return m.hasHost(h2) && m.hasRemote(h2, ME_PDEX); }));
}

// Peers that send a wrong version word, a frame length beyond any legal frame or a body that
// lies about its records are refused and logged; the daemon goes on serving the others.
TEST_F(PdexHosts, PeersThatBreakTheProtocolAreRefusedAndTheOthersServed) {
  startCrcHost();
  Child a2 = startAbonent(2);
  const std::uint32_t h1 = MultiHost::addressWord(1), h3 = MultiHost::addressWord(3);

  // A fake daemon on host 3. A refused stream is never read again (the registry deletes it
  // later), so each step waits for host 1's log line before the next.
  const std::string dir1 = dir(1);
  Child fake = hosts.fork(3, [&] {
    auto joined = [&](std::uint32_t version) {
      FakePeer p;
      if (!waitUntil([&] { return p.connect(h3, h1, 4000); }, 3000)) return p;
      NetMsg init(11, NMT_UNKNOWN);
      makeInit(init, version, 77);
      p.sendFrame(init);
      return p;
    };
    FakePeer wrong = joined(0x02000001);
    if (!waitPdexLog(dir1, "Host 10.213.0.3 sent the version word 0x02000001; its connection is refused", 5000))
      return 1;
    FakePeer oversized = joined(kPdexVersionWord);
    const std::uint32_t huge = NetMsg::kMaxFrameLength + 1;
    if (!oversized.sendBytes(&huge, 4) ||
        !waitPdexLog(dir1, "sent a frame length of " + std::to_string(huge) + " bytes; the connection is dropped", 5000))
      return 2;
    FakePeer malformed = joined(kPdexVersionWord);
    const std::uint8_t lying[] = {12, 0, 0, 0, 0x80 | (NMT_ABONENTS << 2), 0, 1, 1, 0, 0xFF, 0xFF, 1};
    if (!malformed.sendBytes(lying, sizeof lying) ||
        !waitPdexLog(dir1, "Malformed <Абонент> from host 10.213.0.3", 5000))
      return 3;
    // Host 1 still serves a well-behaved newcomer: its init, then its map.
    FakePeer good = joined(kPdexVersionWord);
    NetMsg in(0, NMT_UNKNOWN);
    if (!good.readKind(NMT_ADD_HOSTS, in, h3, 5000)) return 4;
    std::vector<std::uint32_t> listed;
    if (!unpackAddHostsMessage(&in, listed)) return 5;
    if (std::find(listed.begin(), listed.end(), MultiHost::addressWord(2)) == listed.end()) return 6;
    return 0;
  });
  EXPECT_EQ(0, fake.waitExitCode(30000)) << log(1);
  // Host 2 was never disturbed.
  EXPECT_EQ(std::string::npos, log(1).find("the connection to host 10.213.0.2 is lost"));
  EXPECT_TRUE(daemonRuns(1));
  EXPECT_TRUE(daemonRuns(2));
}

// Junk from the CRC's address on the ports of another host's daemon is no loss of the CRC's
// host: each such connection is dropped and logged, the daemon goes on, and its stream to the
// CRC's host still carries the changes of its abonents.
TEST_F(PdexHosts, JunkFromTheCrcsAddressLeavesAnotherHostsDaemonServing) {
  const std::uint32_t h1 = MultiHost::addressWord(1), h2 = MultiHost::addressWord(2);
  startCrcHost();
  Child a2 = startAbonent(2);
  ASSERT_EQ(0, probe(1, [&](const MapSnapshot& m) { return m.hasRemote(h2, libtransport::ME_LRC_ATTACHED); }));

  const std::string dir2 = dir(2);
  Child junk = hosts.fork(1, [&] {
    const std::uint32_t badLength = NetMsg::kMaxFrameLength + 1;
    for (std::uint16_t port : {std::uint16_t{4000}, std::uint16_t{4001}}) {
      FakePeer closing;
      if (!closing.connect(h1, h2, port)) return 1;
      closing.close();
      FakePeer lying;
      if (!lying.connect(h1, h2, port) || !lying.sendBytes(&badLength, 4)) return 2;
      if (!lying.closedWithin(5000)) return 3;
    }
    return 0;
  });
  EXPECT_EQ(0, junk.waitExitCode(20000));
  for (const char* line : {"LOW_LATENCY: the connection from 10.213.0.1", "BULK: the connection from 10.213.0.1"})
    EXPECT_TRUE(waitLog(2, line)) << line;
  EXPECT_TRUE(waitLog(2, "Host 10.213.0.1 (port "));
  EXPECT_TRUE(daemonRuns(2));
  EXPECT_EQ(std::string::npos, log(2).find("is lost; the daemon stops"));

  // A second abonent of host 2 still reaches the map of the CRC's host.
  const std::string second = dir2 + "/second";
  ::mkdir(second.c_str(), 0755);
  writeTextFile(second + "/pdex.cfg", kPdexConfig);
  writeTextFile(second + "/lrc.cfg", kLrcConfig);
  Child b2 = hosts.fork(2, [second] { return countingAbonent(second, 0); });
  EXPECT_EQ(0, probe(1, [&](const MapSnapshot& m) {
    int abonents = 0;
    for (const auto& r : m.remote)
      if (r.id.host == h2 && r.state == libtransport::ME_LRC_ATTACHED) ++abonents;
    return abonents == 2;
  }));
  EXPECT_EQ(0, probe(2, [&](const MapSnapshot& m) { return m.hasRemote(h1, ME_CRC); }));
  EXPECT_TRUE(daemonRuns(2));
  writeTextFile(second + "/stop", "");
  EXPECT_EQ(0, b2.waitExitCode(20000));
}

namespace {

// An LRC of dir's set-up that starts, writes its start's result and local index to
// dir/<name>.up, and leaves at once when SIGUSR1 comes (or after a minute).
int briefAbonent(const std::string& dir, const std::string& name) {
  // Blocked before any thread of the transport exists, so that only the wait below takes it.
  sigset_t leave;
  sigemptyset(&leave);
  sigaddset(&leave, SIGUSR1);
  ::sigprocmask(SIG_BLOCK, &leave, nullptr);
  FederateEndpoint lrc(dir);
  if (!lrc.transport) return 2;
  const std::uint32_t rc = lrc.transport->init(libtransport::AT_LRC);
  writeTextFile(dir + "/" + name + ".up",
                std::to_string(rc) + " " + std::to_string(static_cast<unsigned>(lrc.transport->whoAmI().local)));
  if (rc != 0) return 10 + static_cast<int>(rc);
  const timespec minute{60, 0};
  ::sigtimedwait(&leave, nullptr, &minute);
  lrc.transport.reset();
  return 0;
}

}  // namespace

// Abonents of host 2 come one after another, as a script starts its programs: each starts
// while the one before leaves, at another moment of the stop of the daemon that this leaving
// sets off (a daemon alone in its map stops). Each one starts and becomes known at the CRC's
// host, through the daemon it kept or through a new one; when the last has left, the daemon
// stops and the map goes.
TEST_F(PdexHosts, AbonentsStartingWhileTheirDaemonStopsAreServedAndTheLastLeavesNoDaemon) {
  const std::uint32_t h2 = MultiHost::addressWord(2);
  // Started this many milliseconds after the one before was told to leave; the daemon's stop
  // takes some tens of milliseconds.
  const int kAfterMs[] = {0, 1, 2, 3, 5, 7, 10, 13, 17, 22, 30, 45};
  constexpr int kRounds = 2;
  startCrcHost();
  const std::string d2 = dir(2);
  // Their logs say which daemon each one found (PDEX_KEEP keeps them).
  writeTextFile(d2 + "/lrc.cfg", kLrcConfig + "LRC.LOG_LEVEL_FILE=ОТЛАДКА\n");
  std::vector<Child> abonents;
  int unserved = 0;
  for (int k = 0; k < kRounds * static_cast<int>(std::size(kAfterMs)); ++k) {
    const int afterMs = kAfterMs[k % std::size(kAfterMs)];
    const std::string name = "a" + std::to_string(k);
    if (k > 0) {
      abonents.back().signal(SIGUSR1);
      ::usleep(static_cast<useconds_t>(afterMs) * 1000);
    }
    abonents.push_back(hosts.fork(2, [d2, name] { return briefAbonent(d2, name); }));
    const std::string up = d2 + "/" + name + ".up";
    ASSERT_TRUE(waitUntil([&] { return !zorv::test::readTextFile(up).empty(); }, 30000)) << name << "\n" << log(2);
    unsigned rc = 99, index = 0;
    std::sscanf(zorv::test::readTextFile(up).c_str(), "%u %u", &rc, &index);
    const bool served =
        rc == 0 && probe(1, [&](const MapSnapshot& m) {
          for (const auto& r : m.remote)
            if (r.id.host == h2 && r.id.local == index && r.state == libtransport::ME_LRC_ATTACHED) return true;
          return false;
        }, 15000) == 0;
    EXPECT_TRUE(served) << name << " (after " << afterMs << " ms): start " << rc << ", index " << index;
    if (!served) ++unserved;
  }
  abonents.back().signal(SIGUSR1);
  for (Child& a : abonents) EXPECT_EQ(0, a.waitExitCode(30000));
  std::printf("%d of %zu abonents starting one after another unserved\n", unserved, abonents.size());
  // Alone again, the daemon stops, and the map goes with the last abonent.
  EXPECT_TRUE(waitUntil([&] { return !daemonRuns(2); }, 10000)) << log(2);
  EXPECT_EQ(0, probe(2, [](const MapSnapshot& m) { return !m.present; }));
  EXPECT_TRUE(daemonRuns(1));
}
