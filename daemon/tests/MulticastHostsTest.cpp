// Multicast groups made from measured traffic between real daemons on four simulated hosts,
// with the CRC stand-in (and so the decider) on host 1: a sender on host 2 streams
// best-effort messages to federates on hosts 3 and 4; the decider makes a group of the two,
// the change completes, the messages then travel to the group, and each arrives whole and
// at most once. A daemon killed in the middle of a change does not stop it from completing.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "daemon/tests/PdexProcessSupport.h"
#include "runtime/ConfigurationManager.h"
#include "runtime/Logger.h"
#include "tests/support/MultiHost.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"
#include "transport/RTITransport.h"
#include "transport/TransportUtilities.h"

using zorv::test::Child;
using zorv::test::MultiHost;
using zorv::test::waitUntil;
using zorv::test::writeTextFile;
using namespace libtransport;
using namespace pdex::test;

namespace {

// Short measurement periods keep the test short; the decider is host 1, CRC.ADDRESS.
const std::string kPdexConfig =
    "CRC.ADDRESS=10.213.0.1\n"
    "PDEX.LOG_LEVEL_FILE=ОТЛАДКА\n"
    "PDEX.USE_MULTICAST=ДА\n"
    "PDEX.MULTICAST_MEASUREMENT_DURATION=300\n"
    "PDEX.MULTICAST_SLEEP_DURATION=200\n"
    "PDEX.TCP_SOCKET_TIMEOUT=200\n"
    "PDEX.TCP_SOCKET_ATTEMPTS=25\n"
    "PDEX.CONNECT_TIMEOUT=1000\n"
    "PDEX.UDP_RECV_BUFFSIZE=500000\n";
const std::string kLrcConfig = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=10000\n";

constexpr std::uint32_t kFederation = 1;
constexpr std::uint32_t kSender = 20;
const char* const kGroupMade =
    "состояние 0, ждем подтверждения от: размер новой группы: 2, адрес новой группы: 239.0.0.1";

std::string cwd() {
  char buffer[4096] = {};
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::uint32_t federateOf(int host) { return 10 + static_cast<std::uint32_t>(host); }

// Message k: 'M', k, then a pattern of k; 200 to 3000 bytes.
std::uint32_t sizeOf(std::uint32_t k) { return 200 + (k * 7919u) % 2800; }
void fill(std::vector<std::uint8_t>& b, std::uint32_t k) {
  b.resize(sizeOf(k));
  for (std::uint32_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(k * 31 + i * 7);
  b[0] = 'M';
  std::memcpy(&b[1], &k, 4);
}

// A federate of the test's federation on a simulated host.
struct Endpoint : FederateEndpoint {
  using FederateEndpoint::FederateEndpoint;
  int join(std::uint32_t federate) { return FederateEndpoint::join(federate, kFederation); }
};

// Counts whole messages until dir/leave appears; a corrupted or repeated one ends it with an
// error. The count goes to dir/count.
int receiver(const std::string& dir, int n) {
  Endpoint e(dir);
  if (int rc = e.join(federateOf(n))) return rc;
  writeTextFile(dir + "/ready", "");
  std::vector<std::uint8_t> buffer(64 * 1024), expected;
  std::set<std::uint32_t> seen;
  while (!exists(dir + "/leave")) {
    std::uint32_t queue = 0;
    if (e.transport->waitForMessage(100000, queue) != 0) continue;
    std::uint32_t length = 0, delivery = 0, needed = 0;
    sAbonentID_t from;
    if (e.transport->getMessage(buffer.data(), static_cast<std::uint32_t>(buffer.size()), length, delivery, from, queue,
                                100000, needed) != 0)
      continue;
    std::uint32_t k = 0;
    if (length < 5 || buffer[0] != 'M') return 41;
    std::memcpy(&k, &buffer[1], 4);
    fill(expected, k);
    if (length != expected.size() || std::memcmp(buffer.data(), expected.data(), length) != 0) {
      std::fprintf(stderr, "host %d: message %u corrupted (%u bytes)\n", n, k, length);
      return 42;
    }
    if (!seen.insert(k).second) {
      std::fprintf(stderr, "host %d: message %u received twice\n", n, k);
      return 43;
    }
  }
  writeTextFile(dir + "/count", std::to_string(seen.size()));
  return 0;
}

// Waits until both receivers are known (dir/known), then for dir/go, then streams to them
// at a steady pace until dir/stop appears (or 60 s pass).
int sender(const std::string& dir) {
  Endpoint e(dir);
  if (int rc = e.join(kSender)) return rc;
  const std::vector<std::uint32_t> federates{federateOf(3), federateOf(4)};
  auto known = [&] {
    for (std::uint32_t f : federates) {
      sFederateID_t id;
      id.federate = f;
      id.federation = kFederation;
      sAbonentID_t a;
      if (e.transport->getAbonentID(id, a) != 0) return false;
    }
    return true;
  };
  if (!waitUntil(known, 15000)) return 50;
  writeTextFile(dir + "/known", "");
  if (!waitUntil([&] { return exists(dir + "/go"); }, 15000)) return 51;
  std::vector<std::uint8_t> b;
  std::uint32_t k = 0;
  for (int round = 0; round < 30000 && !exists(dir + "/stop"); ++round) {
    fill(b, k++);
    e.transport->putMessage(b.data(), static_cast<std::uint32_t>(b.size()), federates, kFederation, DT_BEST_EFFORT,
                            QT_BULK, 1000000);
    sleepMs(2);
  }
  writeTextFile(dir + "/sent", std::to_string(k));
  return 0;
}

class MulticastHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hosts.ok()) << hosts.error();
    ::mkdir(base().c_str(), 0755);
    for (int n = 1; n <= hosts.count(); ++n) {
      ::mkdir(dir(n).c_str(), 0755);
      // The receivers' daemons log every message they receive, with the way it came.
      writeTextFile(dir(n) + "/pdex.cfg", n >= 3 ? kPdexConfig + "PDEX.LOG_LEVEL_FILE=ОТЛАДКА_2\n" : kPdexConfig);
      writeTextFile(dir(n) + "/lrc.cfg", kLrcConfig);
    }
    crc = hosts.spawn(1, buildHome() + "/bin/crc", {},
                      {"ZORV_HOME=" + buildHome(), "PDEX_CONFIG=" + dir(1) + "/pdex.cfg", "CRC_CONFIG="}, dir(1));
    Child wait = hosts.fork(1, [] { return waitUntil([] { return listening(4000) && listening(4001); }, 10000) ? 0 : 1; });
    ASSERT_EQ(0, wait.waitExitCode(15000)) << log(1);
    for (int n : {3, 4}) {
      const std::string d = dir(n);
      receivers[n - 3] = hosts.fork(n, [d, n] { return receiver(d, n); });
      ASSERT_TRUE(waitUntil([&] { return exists(d + "/ready") || receivers[n - 3].wait(0) != -1; }, 20000));
      ASSERT_TRUE(exists(d + "/ready")) << "receiver on host " << n << "\n" << log(n);
    }
    // The CRC's host hands its map to the sender's daemon when that connects: it has to know
    // both receivers by then.
    const std::uint32_t h3 = MultiHost::addressWord(3), h4 = MultiHost::addressWord(4);
    Child probe = hosts.fork(1, [h3, h4] {
      return waitUntil(
                 [&] {
                   const MapSnapshot m = MapSnapshot::take();
                   return m.hasRemote(h3, ME_FEDERATE_JOINED) && m.hasRemote(h4, ME_FEDERATE_JOINED);
                 },
                 15000)
                 ? 0
                 : 1;
    });
    ASSERT_EQ(0, probe.waitExitCode(20000)) << log(1);
    senderDir = dir(2) + "/sender";
    ::mkdir(senderDir.c_str(), 0755);
    writeTextFile(senderDir + "/pdex.cfg", kPdexConfig);
    writeTextFile(senderDir + "/lrc.cfg", kLrcConfig);
    const std::string d = senderDir;
    send = hosts.fork(2, [d] { return sender(d); });
    ASSERT_TRUE(waitUntil([&] { return exists(senderDir + "/known") || send.wait(0) != -1; }, 20000));
    ASSERT_TRUE(exists(senderDir + "/known")) << log(2);
  }

  // PDEX_KEEP=<dir> keeps the hosts' files (the daemons' logs) of a failed test there.
  void TearDown() override {
    const char* keep = std::getenv("PDEX_KEEP");
    if (HasFailure() && keep) hosts.run(1, "cp -r '" + cwd() + "' '" + keep + "'");
  }

  // Each test case has files of its own, also when several run in one process.
  std::string base() const { return cwd() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
  std::string dir(int n) const { return base() + "/host" + std::to_string(n); }
  std::string log(int n) const { return pdexLogs(dir(n)); }

  // Stops the stream and the receivers; the receivers' counts (-1 for one that failed).
  std::vector<int> finish(const std::vector<int>& hostsToRead) {
    writeTextFile(senderDir + "/stop", "");
    EXPECT_EQ(0, send.waitExitCode(15000));
    sleepMs(500);
    std::vector<int> counts;
    for (int n : hostsToRead) {
      writeTextFile(dir(n) + "/leave", "");
      const int rc = receivers[n - 3].waitExitCode(15000);
      EXPECT_EQ(0, rc) << "receiver on host " << n;
      counts.push_back(rc == 0 && exists(dir(n) + "/count") ? std::stoi(zorv::test::readTextFile(dir(n) + "/count"))
                                                            : -1);
    }
    return counts;
  }

  MultiHost hosts{4};
  Child crc;
  Child receivers[2];
  Child send;
  std::string senderDir;
};

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST_F(MulticastHosts, TheDeciderMakesAGroupOfTheReceiversAndTheStreamUsesIt) {
  writeTextFile(senderDir + "/go", "");
  // The join and the update went through every daemon and back.
  ASSERT_TRUE(waitPdexLog(dir(1), kGroupMade, 30000)) << log(1);
  EXPECT_NE(std::string::npos, log(1).find("состояние 1, ждем подтверждения от: 10.213.0.3, 10.213.0.4, ")) << log(1);
  EXPECT_EQ(std::string::npos, log(1).find("Пришло неверное подтверждение")) << log(1);
  // The stream goes on to the group for a while.
  sleepMs(1500);
  const std::vector<int> counts = finish({3, 4});
  const int sent = std::stoi(zorv::test::readTextFile(senderDir + "/sent"));
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const int n = 3 + static_cast<int>(i);
    std::printf("host %d: %d of %d messages arrived\n", n, counts[i], sent);
    EXPECT_GT(counts[i], 0) << "host " << n;
    EXPECT_LE(counts[i], sent) << "host " << n;
    // The receivers' daemons got messages through the new group.
    EXPECT_GT(count(log(n), "over UDP_M, context 239.0.0.1"), 0) << log(n);
  }
  // Only one change was needed: nothing else was decided.
  EXPECT_EQ(1, count(log(1), "состояние 1,")) << log(1);
}

TEST_F(MulticastHosts, ADaemonKilledInTheMiddleOfAChangeDoesNotStopIt) {
  // Host 4's daemon stops answering before the decision: the join waits for it.
  ASSERT_EQ(0, hosts.run(4, "kill -STOP $(pidof pdex)"));
  writeTextFile(senderDir + "/go", "");
  ASSERT_TRUE(waitPdexLog(dir(1), "состояние 1, ждем подтверждения от: 10.213.0.3, 10.213.0.4, ", 30000)) << log(1);
  sleepMs(1000);
  // Still in the middle: host 4 has not answered.
  ASSERT_EQ(std::string::npos, log(1).find("состояние 2,")) << log(1);
  ASSERT_EQ(0, hosts.run(4, "kill -KILL $(pidof pdex)"));
  // Host 4 is lost: the join counts as answered, the update goes to the others, and the
  // change completes with the group of the one member left.
  EXPECT_TRUE(waitPdexLog(dir(1),
                          "состояние 0, ждем подтверждения от: размер новой группы: 1, адрес новой группы: 239.0.0.1",
                          20000))
      << log(1);
  EXPECT_NE(std::string::npos, log(1).find("состояние 2, ждем подтверждения от: 10.213.0.2, 10.213.0.3, ")) << log(1);
  const std::vector<int> counts = finish({3});
  EXPECT_GT(counts[0], 0);
}
