// Real daemons on four simulated hosts that start at the same moment: the CRC's host is up,
// then a federate-side process on every host starts its transport at once (and with it the
// daemons of hosts 2 to 4). Each daemon tells every daemon that connects to it of its own
// abonents, so every host's map lists every abonent within the give-up time, whichever daemon
// reached the CRC's host first. The scenario runs a few times, each time on new hosts, also
// with daemons that listen late.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "daemon/tests/PdexProcessSupport.h"
#include "tests/support/MultiHost.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"

using zorv::test::Child;
using zorv::test::MultiHost;
using zorv::test::waitUntil;
using zorv::test::writeTextFile;
using namespace pdex::test;

namespace {

constexpr int kHosts = 4;
constexpr int kRounds = 3;
// The daemons' give-up time: PDEX.TCP_SOCKET_TIMEOUT x PDEX.TCP_SOCKET_ATTEMPTS.
constexpr int kGiveUpMs = 1000 * 5;
const std::string kPdexConfig =
    "CRC.ADDRESS=10.213.0.1\n"
    "PDEX.LOG_LEVEL_FILE=ОТЛАДКА\n"
    "PDEX.TCP_SOCKET_TIMEOUT=1000\n"
    "PDEX.TCP_SOCKET_ATTEMPTS=5\n";
const std::string kLrcConfig = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=20000\n";

std::string cwd() {
  char buffer[4096] = {};
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// What makes every program started on a host listen late (see tests/support/SlowListen.c).
std::vector<std::string> slowListenEnv() {
  std::vector<std::string> env{"LD_PRELOAD=" ZORV_SLOW_LISTEN};
  // A sanitized program finds the preloaded library ahead of the sanitizer's runtime.
  if (const char* asan = std::getenv("ASAN_OPTIONS"))
    env.push_back(std::string("ASAN_OPTIONS=") + asan + ":verify_asan_link_order=0");
  return env;
}

// One round on new hosts, the programs started with env added; a map that stays incomplete
// fails the test.
void runRound(int round, const std::vector<std::string>& env = {}) {
  SCOPED_TRACE("round " + std::to_string(round));
  MultiHost hosts(kHosts);
  ASSERT_TRUE(hosts.ok()) << hosts.error();
  const std::string base = cwd() + "/round" + std::to_string(round);
  ::mkdir(base.c_str(), 0755);
  auto dir = [&](int n) { return base + "/host" + std::to_string(n); };
  for (int n = 1; n <= kHosts; ++n) {
    ::mkdir(dir(n).c_str(), 0755);
    writeTextFile(dir(n) + "/pdex.cfg", kPdexConfig);
    writeTextFile(dir(n) + "/lrc.cfg", kLrcConfig);
  }

  // The CRC's host first: nobody can join before its daemon listens.
  std::vector<std::string> crcEnv{"ZORV_HOME=" + buildHome(), "PDEX_CONFIG=" + dir(1) + "/pdex.cfg", "CRC_CONFIG="};
  crcEnv.insert(crcEnv.end(), env.begin(), env.end());
  Child crc = hosts.spawn(1, buildHome() + "/bin/crc", {}, crcEnv, dir(1));
  Child listens =
      hosts.fork(1, [] { return waitUntil([] { return listening(4000) && listening(4001); }, 15000) ? 0 : 1; });
  ASSERT_EQ(0, listens.waitExitCode(20000)) << pdexLogs(dir(1));

  // One federate-side process per host, all let go by the same file.
  const std::string go = base + "/go";
  std::vector<Child> abonents;
  for (int n = 1; n <= kHosts; ++n) {
    const std::string d = dir(n);
    abonents.push_back(hosts.fork(n, [d, go, env] {
      // Inherited by the daemon this process starts.
      for (const std::string& e : env) ::putenv(::strdup(e.c_str()));
      if (!waitUntil([&] { return exists(go); }, 30000)) return 3;
      return countingAbonent(d, 0);
    }));
  }
  writeTextFile(go, "");
  for (int n = 1; n <= kHosts; ++n)
    ASSERT_TRUE(waitUntil([&] { return exists(dir(n) + "/ready") || !abonents[n - 1].running(); }, 30000))
        << "host " << n;
  for (int n = 1; n <= kHosts; ++n)
    ASSERT_TRUE(abonents[n - 1].running()) << "abonent on host " << n << ": " << abonents[n - 1].waitExitCode(0)
                                           << "\n" << pdexLogs(dir(n));

  // Every host lists the daemon and the abonent of every other host, and the CRC.
  std::vector<Child> probes;
  for (int n = 1; n <= kHosts; ++n)
    probes.push_back(hosts.fork(n, [n] {
      auto complete = [n](const MapSnapshot& m) {
        if (n != 1 && !m.hasRemote(MultiHost::addressWord(1), libtransport::ME_CRC)) return false;
        for (int other = 1; other <= kHosts; ++other) {
          if (other == n) continue;
          const std::uint32_t h = MultiHost::addressWord(other);
          if (!m.hasHost(h) || !m.hasRemote(h, libtransport::ME_PDEX) || !m.hasRemote(h, libtransport::ME_LRC_ATTACHED))
            return false;
        }
        return true;
      };
      if (waitUntil([&] { return complete(MapSnapshot::take()); }, kGiveUpMs)) return 0;
      std::fprintf(stderr, "host %d: %s\n", n, MapSnapshot::take().describe().c_str());
      return 1;
    }));
  bool complete = true;
  for (int n = 1; n <= kHosts; ++n) {
    const int rc = probes[n - 1].waitExitCode(kGiveUpMs + 10000);
    EXPECT_EQ(0, rc) << "host " << n << "'s map is incomplete";
    complete = complete && rc == 0;
  }
  // PDEX_KEEP=<dir> keeps the daemons' logs of a failed round there.
  if (!complete)
    if (const char* keep = std::getenv("PDEX_KEEP")) hosts.run(1, "cp -r '" + base + "' '" + keep + "'");

  for (int n = 1; n <= kHosts; ++n) writeTextFile(dir(n) + "/stop", "");
  for (int n = 1; n <= kHosts; ++n) EXPECT_EQ(0, abonents[n - 1].waitExitCode(20000)) << "host " << n;
  crc.kill();
}

}  // namespace

TEST(ReplicationHosts, HostsThatStartTogetherListEveryAbonentWithinTheGiveUpTime) {
  for (int round = 1; round <= kRounds && !HasFatalFailure(); ++round) runRound(round);
}

// A daemon that has made itself known to the CRC's host listens already: the daemons that hear
// of it from there connect at once, and one refused is never told of it again. Here every
// daemon's listen comes 300 ms late, as it does on a loaded machine when the thread that
// listens gets its turn late.
TEST(ReplicationHosts, HostsThatStartTogetherMeetAlsoWhenTheirDaemonsListenLate) {
  for (int round = 1; round <= 2 && !HasFatalFailure(); ++round) runRound(round, slowListenEnv());
}
