// As many federates on one host as its address map holds. Three simulated hosts: a CRC abonent on
// host 1 (which made the federations), a member of one of them on host 3, and a crowd of
// members on one host, host 2 or the CRC's host: as many as the host's map has places for
// besides its daemon (and the CRC). Every one of them is known on every host, reaches the far
// member and hears from it; the first beyond is refused on its own host, with a line that names
// the limit, and no other host hears of it. The members are transport-level abonents, one
// process each, as a federate's library is one; they belong to several federations, since the
// members of one federation on a host map each other's rings.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "daemon/tests/PdexProcessSupport.h"
#include "tests/support/MultiHost.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"
#include "transport/AddressMap.h"
#include "transport/tests/TransportTestSupport.h"

using zorv::test::Child;
using zorv::test::MultiHost;
using zorv::test::waitUntil;
using zorv::test::waitWhileRunning;
using zorv::test::writeTextFile;
using namespace libtransport;
using namespace pdex::test;

namespace {

constexpr std::uint32_t kFederation = 7;
// The crowd's federations: kFederation and the next ones.
constexpr std::uint32_t kFederations = 8;
constexpr std::uint32_t kFarFederate = 1;
constexpr std::uint32_t kFirstOfCrowd = 100;
constexpr int kFar = 3;
// Members started together, each batch once the one before has joined.
constexpr int kBatch = 32;
// Waits stand for events; this bounds them on a machine busy with much else.
constexpr int kStepMs = 300000;

const std::string kPdexConfig = "CRC.ADDRESS=10.213.0.1\nPDEX.CONNECT_TIMEOUT=1000\n";
const std::string kLrcConfig = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=300000\n";

// What the processes tell the test, in memory they all share.
struct Board {
  std::atomic<int> crcUp{0};
  std::atomic<int> done{0};
  std::atomic<int> farJoined{0};
  // The test asks the far member to send; it says when its one message to the crowd went.
  std::atomic<int> farSend{0};
  std::atomic<int> farSent{0};
  // Member k of the crowd: 0 while it starts, 1 once joined, else what failed (see member()).
  std::atomic<int> result[kMapLocalCapacity];
  std::atomic<int> local[kMapLocalCapacity];
  // Messages member k took from the far host.
  std::atomic<int> heardFar[kMapLocalCapacity];
  // Messages the far member took from each local index of the crowd's host.
  std::atomic<int> fromCrowd[kMapLocalCapacity];
};

// Everything the LRC log files in dir hold.
std::string lrcLogs(const std::string& dir) {
  std::string all;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.rfind("lrc_", 0) == 0) all += zorv::test::readTextFile(dir + "/" + name);
    }
    ::closedir(d);
  }
  return all;
}

std::uint32_t federationOf(int member) { return kFederation + static_cast<std::uint32_t>(member) % kFederations; }

int livingOf(const MapSnapshot& s, std::uint32_t host) {
  int n = 0;
  for (const auto& r : s.remote)
    if (r.id.host == host && r.state != ME_FREE && !AddressMap::isDeadState(r.state)) ++n;
  return n;
}

}  // namespace

class FederatesPerHost : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hosts.ok()) << hosts.error();
    board = ttest::sharedArray<Board>(1);
    for (int n = 1; n <= hosts.count(); ++n) {
      ::mkdir(dir(n).c_str(), 0755);
      writeTextFile(dir(n) + "/pdex.cfg", kPdexConfig);
      writeTextFile(dir(n) + "/lrc.cfg", kLrcConfig);
    }
  }
  void TearDown() override { board->done = 1; }

  static std::string dir(int n) { return zorv::test::currentDir() + "/host" + std::to_string(n); }

  // Runs check on host n until it holds (0) or the time is up (1, with the map described).
  int probe(int n, const std::function<bool(const MapSnapshot&)>& check, int timeoutMs = kStepMs) {
    Child c = hosts.fork(n, [&] {
      if (waitUntil([&] { return check(MapSnapshot::take()); }, timeoutMs)) return 0;
      std::fprintf(stderr, "host %d: %s\n", n, MapSnapshot::take().describe().c_str());
      return 1;
    });
    return c.waitExitCode(timeoutMs + 10000);
  }

  // A CRC abonent on host 1 that makes the federations and takes whatever reaches it.
  void startCrc() {
    const std::string d = dir(1);
    Board* b = board;
    crc = hosts.fork(1, [d, b] {
      FederateEndpoint e(d);
      if (!e.transport) return 2;
      if (const std::uint32_t rc = e.transport->init(AT_CRC)) return 10 + static_cast<int>(rc);
      for (std::uint32_t f = kFederation; f < kFederation + kFederations; ++f)
        if (const std::uint32_t rc = e.transport->federationCreated(f)) return 40 + static_cast<int>(rc);
      b->crcUp = 1;
      std::vector<std::uint8_t> buffer(1024);
      std::uint32_t length = 0, delivery = 0;
      while (b->done.load() == 0) e.receive(buffer, length, delivery, 100);
      return 0;
    });
    ASSERT_TRUE(waitWhileRunning([&] { return board->crcUp.load() != 0; }, {&crc}, kStepMs));
  }

  // The far member on host 3: counts what comes from the crowd's host by local index, and once
  // asked sends one message to every member of the crowd.
  void startFar(int crowdHost, int crowd) {
    const std::string d = dir(kFar);
    Board* b = board;
    const std::uint32_t from = MultiHost::addressWord(crowdHost);
    far = hosts.fork(kFar, [d, b, from, crowd] {
      FederateEndpoint e(d);
      if (int rc = e.join(kFarFederate, kFederation)) return rc;
      b->farJoined = 1;
      std::vector<std::uint8_t> buffer(1024);
      const std::vector<std::uint8_t> data(64, 0x46);
      while (b->done.load() == 0) {
        if (b->farSend.load() != 0 && b->farSent.load() == 0) {
          // One message to them all, once every one of them is known here.
          std::vector<sAbonentID_t> to(static_cast<std::size_t>(crowd));
          bool known = true;
          for (int k = 0; k < crowd && known; ++k)
            known = e.transport->getAbonentID(sFederateID_t{kFirstOfCrowd + static_cast<std::uint32_t>(k),
                                                            federationOf(k)},
                                              to[static_cast<std::size_t>(k)]) == 0;
          if (known) {
            if (e.transport->putMessage(data.data(), 64, to, DT_RELIABLE, QT_LOW_LATENCY, 1000000) != 0) return 3;
            b->farSent = 1;
          }
        }
        std::uint32_t length = 0, delivery = 0;
        sAbonentID_t sender;
        std::uint32_t queue = 0, needed = 0;
        if (e.transport->waitForMessage(50000, queue) != 0) continue;
        if (e.transport->getMessage(buffer.data(), static_cast<std::uint32_t>(buffer.size()), length, delivery, sender,
                                    queue, 100000, needed) == 0 &&
            sender.host == from)
          ++b->fromCrowd[sender.local];
      }
      return 0;
    });
    ASSERT_TRUE(waitWhileRunning([&] { return board->farJoined.load() != 0; }, {&far}, kStepMs));
  }

  // Member k of the crowd on host n: joins, sends one message to the far member once it knows
  // it, and counts what comes from the far host. Its result: 1 once joined, 2 when the far
  // member stays unknown, 3 when its send fails, else the join's result.
  Child member(int n, int k) {
    const std::string d = dir(n);
    Board* b = board;
    const std::uint32_t farHost = MultiHost::addressWord(kFar);
    return hosts.fork(n, [d, b, k, farHost] {
      FederateEndpoint e(d);
      if (int rc = e.join(kFirstOfCrowd + static_cast<std::uint32_t>(k), federationOf(k))) {
        b->result[k] = rc;
        return rc;
      }
      b->local[k] = e.transport->whoAmI().local;
      b->result[k] = 1;
      sAbonentID_t to;
      if (!waitUntil([&] { return e.transport->getAbonentID(sFederateID_t{kFarFederate, kFederation}, to) == 0; },
                     kStepMs)) {
        b->result[k] = 2;
        return 2;
      }
      const std::vector<std::uint8_t> data(64, static_cast<std::uint8_t>(k));
      if (e.transport->putMessage(data.data(), 64, to, DT_RELIABLE, QT_LOW_LATENCY, 1000000) != 0) {
        b->result[k] = 3;
        return 3;
      }
      std::vector<std::uint8_t> buffer(1024);
      while (b->done.load() == 0) {
        std::uint32_t length = 0, delivery = 0, queue = 0, needed = 0;
        sAbonentID_t sender;
        if (e.transport->waitForMessage(50000, queue) != 0) continue;
        if (e.transport->getMessage(buffer.data(), static_cast<std::uint32_t>(buffer.size()), length, delivery, sender,
                                    queue, 100000, needed) == 0 &&
            sender.host == farHost)
          ++b->heardFar[k];
      }
      return 0;
    });
  }

  MultiHost hosts{3};
  Board* board = nullptr;
  Child crc;
  Child far;
  std::vector<Child> crowd;
};

// The crowd fills its host's map: 255 members beside the daemon on host 2, 254 beside the
// daemon and the CRC on the CRC's host.
TEST_P(FederatesPerHost, EveryFederateAHostsMapHoldsReachesTheOtherHostsAndTheNextIsRefusedThere) {
  const int crowdHost = GetParam();
  const int crowdSize = static_cast<int>(kMapLocalCapacity) - 1 - (crowdHost == 1 ? 1 : 0);
  const std::uint32_t crowdAddress = MultiHost::addressWord(crowdHost);
  ASSERT_NO_FATAL_FAILURE(startCrc());
  ASSERT_NO_FATAL_FAILURE(startFar(crowdHost, crowdSize));

  for (int first = 0; first < crowdSize; first += kBatch) {
    const int last = std::min(crowdSize, first + kBatch);
    for (int k = first; k < last; ++k) crowd.push_back(member(crowdHost, k));
    ASSERT_TRUE(waitUntil(
        [&] {
          for (int k = first; k < last; ++k)
            if (board->result[k].load() == 0) return false;
          return true;
        },
        kStepMs))
        << "members " << first << " to " << last - 1 << " did not all start";
  }
  // The members of whom `holds` is false, the first few named.
  auto allBut = [&](const std::function<bool(int)>& holds) {
    std::string named;
    int n = 0;
    for (int k = 0; k < crowdSize; ++k)
      if (!holds(k) && n++ < 8) named += " " + std::to_string(k);
    return n == 0 ? std::string() : std::to_string(n) + " of them:" + named;
  };
  ASSERT_EQ("", allBut([&](int k) { return board->result[k].load() == 1; })) << "members not joined";

  // Every other host holds the whole crowd, with the crowd host's daemon (and CRC).
  const int living = crowdSize + 1 + (crowdHost == 1 ? 1 : 0);
  const std::vector<int> others = crowdHost == 1 ? std::vector<int>{kFar} : std::vector<int>{1, kFar};
  for (int n : others) {
    EXPECT_EQ(0, probe(n, [&](const MapSnapshot& s) { return livingOf(s, crowdAddress) == living; }))
        << "the crowd on host " << n << "\n" << pdexLogs(dir(n));
  }
  // Each member reached the far member, and the far member reaches each of them.
  EXPECT_TRUE(waitWhileRunning(
      [&] {
        for (int k = 0; k < crowdSize; ++k)
          if (board->fromCrowd[board->local[k].load()].load() == 0) return false;
        return true;
      },
      {&far}, kStepMs));
  board->farSend = 1;
  EXPECT_TRUE(waitWhileRunning(
      [&] {
        if (board->farSent.load() == 0) return false;
        for (int k = 0; k < crowdSize; ++k)
          if (board->heardFar[k].load() == 0) return false;
        return true;
      },
      {&far}, kStepMs))
      << "far member sent: " << board->farSent.load();
  EXPECT_EQ("", allBut([&](int k) { return board->fromCrowd[board->local[k].load()].load() == 1; }))
      << "members whose one message did not come once";
  EXPECT_EQ("", allBut([&](int k) { return board->heardFar[k].load() == 1; }))
      << "members that did not hear once from the far host";

  // The next on the crowd's host is refused there, in its own words; nobody else hears of it.
  const std::string beyond = dir(crowdHost) + "/beyond";
  ::mkdir(beyond.c_str(), 0755);
  writeTextFile(beyond + "/pdex.cfg", kPdexConfig);
  writeTextFile(beyond + "/lrc.cfg", kLrcConfig);
  Child next = hosts.fork(crowdHost, [beyond] {
    FederateEndpoint e(beyond);
    e.logger.setLogLevelFile(Logger::SEVERITY_ERROR);
    return e.join(kFirstOfCrowd + kMapLocalCapacity, kFederation);
  });
  EXPECT_EQ(10 + static_cast<int>(RC_TABLE_FULL), next.waitExitCode(kStepMs));
  const std::string line = "This host's address map is full: its 256 places hold the daemon and 255 other abonents "
                           "(the CRC where it runs, federates, tools), the most one host serves; no place is left "
                           "for this process";
  const std::string logs = lrcLogs(beyond);
  EXPECT_NE(std::string::npos, logs.find(line)) << logs;
  for (int n : others)
    EXPECT_EQ(0, probe(n, [&](const MapSnapshot& s) { return livingOf(s, crowdAddress) == living; }, 1));
  board->done = 1;
  for (Child& c : crowd) EXPECT_EQ(0, c.waitExitCode(kStepMs));
  EXPECT_EQ(0, far.waitExitCode(kStepMs));
  EXPECT_EQ(0, crc.waitExitCode(kStepMs));
}

INSTANTIATE_TEST_SUITE_P(FederatesPerHost, FederatesPerHost, ::testing::Values(2, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 1 ? std::string("OnTheCrcsHost") : std::string("OnAnotherHost");
                         });
