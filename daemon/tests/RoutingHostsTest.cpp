// Messages between processes on three simulated hosts through real daemons, with the CRC
// stand-in on host 1: reliable messages from 1 B to 1 MiB reach federates on every host whole
// and in order, best-effort ones arrive whole or not at all, and the last process of a host
// leaving is told to the other hosts.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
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

const std::string kPdexConfig =
    "CRC.ADDRESS=10.213.0.1\n"
    "PDEX.LOG_LEVEL_FILE=ОТЛАДКА\n"
    "PDEX.TCP_SOCKET_TIMEOUT=200\n"
    "PDEX.TCP_SOCKET_ATTEMPTS=25\n"
    "PDEX.CONNECT_TIMEOUT=1000\n"
    "PDEX.UDP_RECV_BUFFSIZE=500000\n";
const std::string kLrcConfig = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=10000\n";

constexpr std::uint32_t kFederation = 1;
constexpr std::uint32_t kSender = 20;
constexpr int kReliable = 10000;
constexpr int kBestEffort = 400;
constexpr std::uint32_t kMiB = 1024 * 1024;

std::string cwd() {
  char buffer[4096] = {};
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

std::uint32_t federateOf(int host) { return 10 + static_cast<std::uint32_t>(host); }

// Reliable message k: its size (1 B, a spread of small ones, now and then 1 MiB) and bytes.
std::uint32_t reliableSize(std::uint32_t k) {
  if (k == 0) return 1;
  if (k % 97 == 0) return kMiB;
  return 1 + (k * 2654435761u) % 8192;
}
std::uint8_t patternByte(std::uint32_t k, std::uint32_t i) { return static_cast<std::uint8_t>(k * 131 + i * 7 + (i >> 9)); }
void fill(std::vector<std::uint8_t>& b, std::uint32_t k, std::uint32_t size) {
  b.resize(size);
  for (std::uint32_t i = 0; i < size; ++i) b[i] = patternByte(k, i);
}

// Best-effort message k: a tag byte 'B', k, then the pattern, 9 bytes to 200 KB.
std::uint32_t bestEffortSize(std::uint32_t k) { return 9 + (k * 7919u) % 200000; }
void fillBestEffort(std::vector<std::uint8_t>& b, std::uint32_t k) {
  fill(b, k, bestEffortSize(k));
  b[0] = 'B';
  std::memcpy(&b[1], &k, 4);
}

// A federate of the test's federation on a simulated host.
struct Endpoint : FederateEndpoint {
  using FederateEndpoint::FederateEndpoint;
  int join(std::uint32_t federate) { return FederateEndpoint::join(federate, kFederation); }
};

class RoutingHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hosts.ok()) << hosts.error();
    for (int n = 1; n <= hosts.count(); ++n) {
      ::mkdir(dir(n).c_str(), 0755);
      // Host 3's daemon logs every message, so that its last words can be read.
      writeTextFile(dir(n) + "/pdex.cfg", n == 3 ? kPdexConfig + "PDEX.LOG_LEVEL_FILE=ОТЛАДКА_2\n" : kPdexConfig);
      writeTextFile(dir(n) + "/lrc.cfg", kLrcConfig);
    }
    crc = hosts.spawn(1, buildHome() + "/bin/crc", {},
                      {"ZORV_HOME=" + buildHome(), "PDEX_CONFIG=" + dir(1) + "/pdex.cfg", "CRC_CONFIG="}, dir(1));
    Child wait = hosts.fork(1, [] { return waitUntil([] { return listening(4000) && listening(4001); }, 10000) ? 0 : 1; });
    ASSERT_EQ(0, wait.waitExitCode(15000)) << log(1);
  }

  std::string dir(int n) const { return cwd() + "/host" + std::to_string(n); }
  std::string log(int n) const { return pdexLogs(dir(n)); }
  bool mark(int n, const std::string& name) const { return ::access((dir(n) + "/" + name).c_str(), F_OK) == 0; }

  MultiHost hosts{3};
  Child crc;
};

// The receiver on host n: all reliable messages whole and in order, best-effort ones whole
// (or not at all) and once at most, until the sender's reliable end mark and a quiet spell;
// the count of best-effort messages goes to the file "be-count". Stays until the file
// "leave" appears.
int receiver(const std::string& dir, int n) {
  Endpoint e(dir);
  if (int rc = e.join(federateOf(n))) return rc;
  writeTextFile(dir + "/ready", "");
  std::vector<std::uint8_t> buffer(64 * 1024), expected;
  std::uint32_t length = 0, delivery = 0;
  // Reliable and best-effort messages take different ways and may overtake each other; each
  // kind keeps its own checks. The end mark travels behind the reliable run.
  std::uint32_t k = 0;
  std::set<std::uint32_t> seen;
  bool ended = false;
  while (e.receive(buffer, length, delivery, ended ? 500 : 30000)) {
    if (delivery == DT_RELIABLE) {
      if (k == static_cast<std::uint32_t>(kReliable)) {
        if (length != 1 || buffer[0] != 'E') return 46;
        ended = true;
        continue;
      }
      fill(expected, k, reliableSize(k));
      if (length != expected.size() || std::memcmp(buffer.data(), expected.data(), length) != 0) {
        std::fprintf(stderr, "host %d: reliable message %u wrong (%u bytes)\n", n, k, length);
        return 41;
      }
      ++k;
      continue;
    }
    std::uint32_t b = 0;
    if (length < 5 || buffer[0] != 'B') return 42;
    std::memcpy(&b, &buffer[1], 4);
    fillBestEffort(expected, b);
    if (length != expected.size() || std::memcmp(buffer.data(), expected.data(), length) != 0) {
      std::fprintf(stderr, "host %d: best-effort message %u corrupted (%u bytes)\n", n, b, length);
      return 43;
    }
    if (!seen.insert(b).second) return 44;
  }
  if (k != static_cast<std::uint32_t>(kReliable)) return 40;
  if (!ended) return 45;
  writeTextFile(dir + "/be-count", std::to_string(seen.size()));
  while (::access((dir + "/leave").c_str(), F_OK) != 0) sleepMs(50);
  return 0;
}

// The sender on host 2: waits until every receiver is known by its federate handle, then
// sends the reliable run, the best-effort run and a reliable end mark to all three.
int sender(const std::string& dir) {
  Endpoint e(dir);
  if (int rc = e.join(kSender)) return rc;
  const std::vector<std::uint32_t> federates{federateOf(1), federateOf(2), federateOf(3)};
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
  std::vector<std::uint8_t> b;
  for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(kReliable); ++k) {
    fill(b, k, reliableSize(k));
    if (e.transport->putMessage(b.data(), static_cast<std::uint32_t>(b.size()), federates, kFederation, DT_RELIABLE,
                                QT_LOW_LATENCY, 1000000) != 0)
      return 51;
  }
  for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(kBestEffort); ++k) {
    fillBestEffort(b, k);
    e.transport->putMessage(b.data(), static_cast<std::uint32_t>(b.size()), federates, kFederation, DT_BEST_EFFORT,
                            QT_BULK, 1000000);
    // A steady pace, as a simulation would send; the datagrams are not to drown the receivers.
    if (k % 8 == 7) sleepMs(2);
  }
  const char end = 'E';
  if (e.transport->putMessage(&end, 1, federates, kFederation, DT_RELIABLE, QT_LOW_LATENCY, 1000000) != 0) return 52;
  writeTextFile(dir + "/sent", "");
  while (::access((dir + "/leave").c_str(), F_OK) != 0) sleepMs(50);
  return 0;
}

}  // namespace

TEST_F(RoutingHosts, MessagesReachFederatesOnEveryHostAndTheLastLeaverIsTold) {
  Child receivers[3];
  for (int n = 1; n <= 3; ++n) {
    const std::string d = dir(n);
    receivers[n - 1] = hosts.fork(n, [d, n] { return receiver(d, n); });
    ASSERT_TRUE(waitUntil([&] { return mark(n, "ready") || !receivers[n - 1].running() || receivers[n - 1].wait(0) != -1; },
                          20000));
    ASSERT_TRUE(mark(n, "ready")) << "receiver on host " << n << ": " << receivers[n - 1].waitExitCode(0) << "\n"
                                  << log(n);
  }
  const std::string senderDir = dir(2) + "/sender";
  ::mkdir(senderDir.c_str(), 0755);
  writeTextFile(senderDir + "/pdex.cfg", kPdexConfig);
  writeTextFile(senderDir + "/lrc.cfg", kLrcConfig);
  Child send = hosts.fork(2, [senderDir] { return sender(senderDir); });

  for (int n = 1; n <= 3; ++n)
    EXPECT_TRUE(waitUntil([&] { return mark(n, "be-count") || receivers[n - 1].wait(0) != -1; }, 120000))
        << "host " << n;
  for (int n = 1; n <= 3; ++n) {
    if (!mark(n, "be-count")) {
      ADD_FAILURE() << "receiver on host " << n << " ended with " << receivers[n - 1].waitExitCode(0) << "\n" << log(n);
      continue;
    }
    const int count = std::stoi(zorv::test::readTextFile(dir(n) + "/be-count"));
    std::printf("host %d: %d of %d best-effort messages arrived\n", n, count, kBestEffort);
    EXPECT_LE(count, kBestEffort) << "host " << n;
    EXPECT_GT(count, 0) << "host " << n;
  }
  EXPECT_TRUE(mark(2, "sender/sent"));
  // The first long message made the sender's daemon grow its buffer and read it again.
  EXPECT_NE(std::string::npos, log(2).find("too small: ")) << log(2);

  // Host 3's only process leaves: host 1 learns it and host 3's daemon stops.
  writeTextFile(dir(3) + "/leave", "");
  EXPECT_EQ(0, receivers[2].waitExitCode(10000));
  const std::uint32_t h3 = MultiHost::addressWord(3);
  Child probe = hosts.fork(1, [h3] {
    return waitUntil([&] { return !MapSnapshot::take().hasRemote(h3, ME_FEDERATE_JOINED); }, 10000) ? 0 : 1;
  });
  EXPECT_EQ(0, probe.waitExitCode(15000)) << log(1);
  EXPECT_TRUE(waitUntil([&] { return hosts.run(3, "pidof pdex >/dev/null") != 0; }, 10000)) << log(3);
  EXPECT_NE(std::string::npos, log(3).find("Change of abonent sent to 2 peers")) << log(3);
  EXPECT_NE(std::string::npos, log(3).find("local abonent is left; the daemon stops")) << log(3);
  for (int n : {1, 2}) writeTextFile(dir(n) + "/leave", "");
  writeTextFile(senderDir + "/leave", "");
  EXPECT_EQ(0, send.waitExitCode(10000));
  EXPECT_EQ(0, receivers[0].waitExitCode(10000));
  EXPECT_EQ(0, receivers[1].waitExitCode(10000));
}
