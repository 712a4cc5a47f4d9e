// A slow link to one host, between three simulated hosts with real daemons: a sender on host
// 1 streams reliable messages to a reader on host 2 and one on host 3 as a federate does (a
// list send that the daemon must take within the federate's send time), and the link into
// host 2 then carries a few KB/s. Host 1's daemon gives host 2 up; host 3 gets every message
// and the sender never sees a send fail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "daemon/tests/PdexProcessSupport.h"
#include "tests/support/MultiHost.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"
#include "transport/TransportTypes.h"
#include "transport/tests/TransportTestSupport.h"

using zorv::test::Child;
using zorv::test::MultiHost;
using zorv::test::removeTree;
using zorv::test::waitUntil;
using zorv::test::waitWhileRunning;
using zorv::test::writeTextFile;
using namespace libtransport;
using namespace pdex::test;

namespace {

constexpr std::uint32_t kFederation = 1;
constexpr std::uint32_t kSender = 1;

// Peers give a daemon up after 100 ms x 40 = 4 s, as long as by default; a federate's list
// send waits for the daemon's ring at most 1 s x 10, twice as long as by default, which leaves
// room for a busy machine.
const std::string kPdexConfig =
    "CRC.ADDRESS=10.213.0.1\n"
    "PDEX.TCP_SOCKET_TIMEOUT=100\n"
    "PDEX.TCP_SOCKET_ATTEMPTS=40\n"
    "PDEX.CONNECT_TIMEOUT=1000\n"
    "PDEX.LOG_LEVEL_FILE=ПРЕДУПРЕЖДЕНИЕ\n";
const std::string kLrcConfig = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=10000\nLRC.NETWORK_SEND_ATTEMPTS=10\n";
constexpr std::uint32_t kPutTimeoutUs = 1000000;

std::string cwd() {
  char buffer[4096] = {};
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

std::int64_t nowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Per reader (federate 2 on host 2, 3 on host 3): how many messages it took in order and
// intact, the first that was not, and the longest wait between two (for the figures).
struct Reader {
  std::atomic<int> joined{0};
  std::atomic<std::uint32_t> received{0};
  std::atomic<std::uint32_t> firstBad{0};
  std::atomic<std::int64_t> lastAt{0};
  std::atomic<std::int64_t> longestGapMs{0};
};

struct Board {
  Reader readers[2];
  std::atomic<int> done{0};
  std::atomic<std::uint32_t> sent{0};
  // The sender's failed put: its result and the message's number.
  std::atomic<std::uint32_t> failed{0};
  std::atomic<std::uint32_t> failedAt{0};
  // Messages sent when host 2 was found gone; when the link was slowed and host 2 found gone.
  std::atomic<std::uint32_t> sentWhenGone{0};
  std::atomic<std::int64_t> slowedAt{0};
  std::atomic<std::int64_t> goneAt{0};
};

}  // namespace

class SlowLinkHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hosts.ok()) << hosts.error();
    board = ttest::sharedArray<Board>(1);
    for (int n = 1; n <= 3; ++n) {
      // A test before this one in the same process leaves its logs here.
      removeTree(dir(n));
      ::mkdir(dir(n).c_str(), 0755);
      writeTextFile(dir(n) + "/pdex.cfg", pdexConfig());
      writeTextFile(dir(n) + "/lrc.cfg", kLrcConfig);
    }
    crc = hosts.spawn(1, buildHome() + "/bin/crc", {},
                      {"ZORV_HOME=" + buildHome(), "PDEX_CONFIG=" + dir(1) + "/pdex.cfg", "CRC_CONFIG="}, dir(1));
    Child wait = hosts.fork(1, [] { return waitUntil([] { return listening(4000) && listening(4001); }, 10000) ? 0 : 1; });
    ASSERT_EQ(0, wait.waitExitCode(15000)) << pdexLogs(dir(1));
  }

  virtual std::string pdexConfig() const { return kPdexConfig; }
  std::string dir(int n) const { return cwd() + "/host" + std::to_string(n); }

  // Reader r on host 2 + r (federate 2 + r): takes messages of `size` bytes, each checked
  // against its number, until the test is done.
  Child reader(int r, std::uint32_t size) {
    return hosts.fork(2 + r, [this, r, size] {
      Reader& me = board->readers[r];
      FederateEndpoint e(dir(2 + r));
      if (int rc = e.join(2 + static_cast<std::uint32_t>(r), kFederation)) return rc;
      me.joined = 1;
      std::vector<std::uint8_t> buffer(size);
      std::uint32_t length = 0, delivery = 0;
      for (std::uint32_t i = 0; board->done.load() == 0;) {
        if (!e.receive(buffer, length, delivery, 100)) continue;
        if (length != size || !ttest::checkPattern(buffer.data(), size, i)) {
          if (me.firstBad == 0) me.firstBad = i + 1;
          continue;
        }
        const std::int64_t now = nowMs();
        if (i > 0 && now - me.lastAt > me.longestGapMs) me.longestGapMs = now - me.lastAt;
        me.lastAt = now;
        me.received = ++i;
      }
      return 0;
    });
  }

  // The sender on host 1: messages of `size` bytes to federates 2 and 3 in one list send each,
  // as a federate sends an interaction to its subscribers; a send that fails ends it. It goes
  // on until host 2's reader is gone and `after` messages more, at most `messages` in all.
  Child sender(std::uint32_t size, std::uint32_t messages, std::uint32_t after) {
    return hosts.fork(1, [this, size, messages, after] {
      FederateEndpoint e(dir(1));
      if (int rc = e.join(kSender, kFederation)) return rc;
      for (std::uint32_t f : {2u, 3u}) {
        sAbonentID_t id;
        if (!waitUntil([&] { return e.transport->getAbonentID(sFederateID_t{f, kFederation}, id) == 0; }, 20000))
          return 2;
      }
      const std::vector<std::uint32_t> both{2, 3};
      std::vector<unsigned char> data(size);
      std::uint32_t end = messages;
      for (std::uint32_t i = 0; i < end; ++i) {
        ttest::fillPattern(data.data(), size, i);
        const std::uint32_t rc = e.transport->putMessage(data.data(), size, both, kFederation, DT_RELIABLE,
                                                         QT_LOW_LATENCY, kPutTimeoutUs);
        if (rc != 0) {
          board->failed = rc;
          board->failedAt = i;
          return 3;
        }
        board->sent = i + 1;
        sAbonentID_t id;
        if (board->goneAt == 0 && e.transport->getAbonentID(sFederateID_t{2, kFederation}, id) != 0) {
          board->goneAt = nowMs();
          board->sentWhenGone = i + 1;
          if (i + after < end) end = i + after;
        }
      }
      return 0;
    });
  }

  // The figures of a run, for the record.
  void report() {
    const std::int64_t slowed = board->slowedAt, gone = board->goneAt;
    std::printf("host 2 given up %lld ms after its link slowed; sent %u; host 3 took %u, its longest wait %lld ms\n",
                static_cast<long long>(gone != 0 ? gone - slowed : -1), board->sent.load(),
                board->readers[1].received.load(), static_cast<long long>(board->readers[1].longestGapMs.load()));
  }

  MultiHost hosts{3};
  Child crc;
  Board* board = nullptr;
};

// The link into host 2 slowed to 32 kbit/s while the sender streams: its kernel still takes a
// few KB/s, far less than the stream. Host 1's daemon gives host 2 up (it would otherwise hold
// every frame to every host behind it); host 3 gets every message, the sender's sends all
// succeed.
TEST_F(SlowLinkHosts, AHostBehindASlowLinkIsGivenUpAndTheOthersLoseNothing) {
  constexpr std::uint32_t kSize = 1024;
  Child slow = reader(0, kSize);
  Child healthy = reader(1, kSize);
  ASSERT_TRUE(waitWhileRunning([&] { return board->readers[0].joined.load() && board->readers[1].joined.load(); },
                               {&slow, &healthy}, 20000));
  Child send = sender(kSize, 50000000, 20000);
  // The stream runs to both hosts before the link slows.
  ASSERT_TRUE(waitWhileRunning([&] { return board->readers[0].received.load() >= 2000 &&
                                            board->readers[1].received.load() >= 2000; },
                               {&slow, &healthy, &send}, 60000))
      << "failure " << board->failed.load() << "\n" << pdexLogs(dir(1));
  const char* rate = std::getenv("ZORV_FIGURES_RATE");
  ASSERT_TRUE(hosts.limitIncoming(2, rate ? rate : "32kbit")) << hosts.error();
  board->slowedAt = nowMs();
  const int sent = send.waitExitCode(240000);
  report();
  EXPECT_EQ(0, sent) << "the sender's send " << board->failedAt.load() << " failed with " << board->failed.load();
  EXPECT_NE(0, board->goneAt.load());
  const std::uint32_t total = board->sent.load();
  EXPECT_TRUE(waitUntil([&] { return board->readers[1].received.load() == total || board->readers[1].firstBad.load(); },
                        60000));
  EXPECT_EQ(total, board->readers[1].received.load()) << "first bad " << board->readers[1].firstBad.load();
  EXPECT_EQ(0u, board->readers[0].firstBad.load());
  const std::string sending = pdexLogs(dir(1));
  EXPECT_NE(std::string::npos, sending.find("LOW_LATENCY: host 10.213.0.2 acknowledged nothing of what waited for it within the give-up time"))
      << sending;
  EXPECT_EQ(std::string::npos, sending.find("host 10.213.0.3 did not take")) << sending;
  hosts.limitIncoming(2, "");
  board->done = 1;
  EXPECT_EQ(0, slow.waitExitCode(30000));
  EXPECT_EQ(0, healthy.waitExitCode(30000));
}

namespace {

// One row of the role table: crc runs on host 1; a sender streams to a reader on every other
// host but the bystander's (which has a federate that takes no part); the link into `slow`, or
// both ways, is limited to `rate` once the stream runs.
struct RoleCase {
  const char* name;
  int hosts;
  int sender;
  int slow;
  const char* rate;
  std::uint32_t bytesPerSecond;
  bool bursty;
  bool bothWays;
  int bystander;
  // Run by hand: the sender's own link is held slow half a minute, as long as in the runs that
  // found its faults.
  bool byHand;
};

// Peers give a daemon up after 100 ms x 40 = 4 s, as long as by default. A federate's send
// waits for the daemon's ring up to 1 s x 60: a send held back by a slow host fails only when
// that host took nothing for a minute (a socket into a 32 kbit/s link takes what it is offered
// in pieces of several seconds).
const std::string kRolePdexConfig =
    "CRC.ADDRESS=10.213.0.1\n"
    "PDEX.TCP_SOCKET_TIMEOUT=100\n"
    "PDEX.TCP_SOCKET_ATTEMPTS=40\n"
    "PDEX.CONNECT_TIMEOUT=1000\n"
    "PDEX.LOG_LEVEL_FILE=ПРЕДУПРЕЖДЕНИЕ\n";
const std::string kRoleLrcConfig = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=10000\nLRC.NETWORK_SEND_ATTEMPTS=60\n";
constexpr double kRoleGiveUpSeconds = 4.0;
constexpr std::int64_t kSendersLinkSlowMs = 30000;
constexpr std::uint32_t kShortSize = 1024;
constexpr std::uint32_t kBurstSize = 64 * 1024;
constexpr std::uint32_t kWarmUp = 100;
constexpr std::uint32_t kTicksAtOnce = 20;
constexpr std::uint32_t kAfter = 200;

// Per host's reader: the messages taken in order and intact (their count is the next number
// it waits for), their bytes, the first that was not.
struct RoleReader {
  std::atomic<int> joined{0};
  // When the reader's host no longer knew the CRC (its federates are told the connection is
  // lost), in ms of the monotonic clock.
  std::atomic<std::int64_t> toldAt{0};
  std::atomic<std::uint32_t> received{0};
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint32_t> firstBad{0};
};

struct RoleBoard {
  RoleReader readers[5];
  // 0 warm-up, 1 the stream under the slow link, 2 the last messages after it was lifted.
  std::atomic<int> phase{0};
  std::atomic<int> done{0};
  std::atomic<std::uint32_t> sent{0};
  std::atomic<std::uint32_t> failedSends{0};
  // Bursty: the number of the first message after the burst, once it was sent.
  std::atomic<std::uint32_t> burstEnd{0};
  // The sender found the slow host's reader gone, after that many messages.
  std::atomic<int> slowGone{0};
  std::atomic<std::uint32_t> sentWhenGone{0};
  std::atomic<std::int64_t> goneAt{0};
};

std::uint32_t readerFederate(int host) { return 10 + static_cast<std::uint32_t>(host); }

}  // namespace

// Each rule with three and four hosts, the CRC's host or another host slow, the sender on the
// CRC's host or another, at 32 kbit/s, 1 Mbit/s and 10 Mbit/s, steady or bursty:
// - steady, the sender streams as fast as it can. A slow host other than the CRC's is given up
//   (it would hold every other host at its pace); the CRC's host, which every host needs, is
//   kept while it takes data, and the sends wait for it.
// - bursty, one burst far larger than the send buffer, then a trickle well below the link's
//   rate. Nobody is given up, and the other hosts get what follows the burst while the slow
//   host is still in its first half.
// Either way every message a send put through reaches every host that was not given up, whole
// and in order, and no send fails.
class SlowHostRoles : public ::testing::TestWithParam<RoleCase> {
 protected:
  void SetUp() override {
    const RoleCase& c = GetParam();
    hosts.reset(new MultiHost(c.hosts));
    ASSERT_TRUE(hosts->ok()) << hosts->error();
    board = ttest::sharedArray<RoleBoard>(1);
    for (int n = 1; n <= c.hosts; ++n) {
      // A row before this one in the same process leaves its logs here.
      removeTree(dir(n));
      ::mkdir(dir(n).c_str(), 0755);
      writeTextFile(dir(n) + "/pdex.cfg", kRolePdexConfig);
      writeTextFile(dir(n) + "/lrc.cfg", kRoleLrcConfig);
    }
    crc = hosts->spawn(1, buildHome() + "/bin/crc", {},
                       {"ZORV_HOME=" + buildHome(), "PDEX_CONFIG=" + dir(1) + "/pdex.cfg", "CRC_CONFIG="}, dir(1));
    Child wait = hosts->fork(1, [] { return waitUntil([] { return listening(4000) && listening(4001); }, 10000) ? 0 : 1; });
    ASSERT_EQ(0, wait.waitExitCode(15000)) << pdexLogs(dir(1));
  }

  std::string dir(int n) const { return cwd() + "/host" + std::to_string(n); }

  Child reader(int host) {
    return hosts->fork(host, [this, host] {
      RoleReader& me = board->readers[host];
      FederateEndpoint e(dir(host));
      if (int rc = e.join(readerFederate(host), kFederation)) return rc;
      me.joined = 1;
      std::vector<std::uint8_t> buffer(kBurstSize);
      std::uint32_t length = 0, delivery = 0;
      for (std::uint32_t i = 0; board->done.load() == 0;) {
        sAbonentID_t crc;
        if (me.toldAt.load() == 0 && e.transport->getAbonentID(sFederateID_t{0, kFederation}, crc) != 0)
          me.toldAt = nowMs();
        if (!e.receive(buffer, length, delivery, 100)) continue;
        if (!ttest::checkPattern(buffer.data(), length, i)) {
          if (me.firstBad == 0) me.firstBad = i + 1;
          continue;
        }
        me.bytes += length;
        me.received = ++i;
      }
      return 0;
    });
  }

  Child sender() {
    const RoleCase c = GetParam();
    return hosts->fork(c.sender, [this, c] {
      FederateEndpoint e(dir(c.sender));
      if (int rc = e.join(kSender, kFederation)) return rc;
      std::vector<std::uint32_t> to;
      for (int h = 1; h <= c.hosts; ++h) {
        if (h == c.sender || h == c.bystander) continue;
        sAbonentID_t id;
        if (!waitUntil([&] { return e.transport->getAbonentID(sFederateID_t{readerFederate(h), kFederation}, id) == 0; },
                       20000))
          return 2;
        to.push_back(readerFederate(h));
      }
      std::vector<unsigned char> data(kBurstSize);
      std::uint32_t i = 0;
      // A message of `size` bytes; a send that fails (the federate is told) is made again.
      auto send = [&](std::uint32_t size) {
        ttest::fillPattern(data.data(), size, i);
        while (e.transport->putMessage(data.data(), size, to, kFederation, DT_RELIABLE, QT_LOW_LATENCY, kPutTimeoutUs) !=
               0)
          ++board->failedSends;
        board->sent = ++i;
        sAbonentID_t id;
        if (board->slowGone == 0 && c.slow != c.sender &&
            e.transport->getAbonentID(sFederateID_t{readerFederate(c.slow), kFederation}, id) != 0) {
          board->sentWhenGone = i;
          board->goneAt = nowMs();
          board->slowGone = 1;
        }
      };
      while (i < kWarmUp) send(kShortSize);
      while (board->phase.load() == 0) ::usleep(1000);
      if (c.bursty) {
        // Several times the send buffer (and within what a host's stream keeps), then a trickle
        // at a quarter of the link's rate at most.
        const std::uint32_t burst = c.bytesPerSecond < 100000 ? 1 << 20 : c.bytesPerSecond < 1000000 ? 2 << 20 : 7 << 20;
        for (std::uint32_t b = 0; b < burst; b += kBurstSize) send(kBurstSize);
        board->burstEnd = i;
        for (std::uint32_t t = 0; t < kTicksAtOnce; ++t) send(kShortSize);
        const useconds_t tick = std::max<useconds_t>(20000, static_cast<useconds_t>(4.0 * kShortSize * 1e6 / c.bytesPerSecond));
        while (board->phase.load() == 1) {
          send(kShortSize);
          ::usleep(tick);
        }
      } else {
        while (board->phase.load() == 1) send(kShortSize);
      }
      for (std::uint32_t n = 0; n < kAfter; ++n) send(kShortSize);
      return 0;
    });
  }

  std::string address(int n) const { return MultiHost::address(n); }

  std::unique_ptr<MultiHost> hosts;
  Child crc;
  RoleBoard* board = nullptr;
};

TEST_P(SlowHostRoles, NoHostCostsAnotherAndNothingSentIsLost) {
  const RoleCase& c = GetParam();
  std::vector<Child> readers;
  std::vector<Child*> running;
  for (int h = 1; h <= c.hosts; ++h)
    if (h != c.sender) readers.push_back(reader(h));
  for (Child& r : readers) running.push_back(&r);
  ASSERT_TRUE(waitWhileRunning([&] {
    for (int h = 1; h <= c.hosts; ++h)
      if (h != c.sender && !board->readers[h].joined.load()) return false;
    return true;
  }, running, 30000));
  Child send = sender();
  running.push_back(&send);
  // The hosts whose readers the sender streams to.
  auto reading = [&](int h) { return h != c.sender && h != c.bystander; };
  auto everyReaderHas = [&](std::uint32_t count, int except) {
    for (int h = 1; h <= c.hosts; ++h)
      if (reading(h) && h != except && board->readers[h].received.load() < count) return false;
    return true;
  };
  auto bytesTaken = [&] {
    std::uint64_t all = 0;
    for (int h = 1; h <= c.hosts; ++h)
      if (reading(h)) all += board->readers[h].bytes.load();
    return all;
  };
  ASSERT_TRUE(waitWhileRunning([&] { return everyReaderHas(kWarmUp, 0); }, running, 60000))
      << "failed sends " << board->failedSends.load() << "\n" << pdexLogs(dir(c.sender));
  auto limit = [&](const char* rate) {
    return hosts->limitIncoming(c.slow, rate) && (!c.bothWays || hosts->limitOutgoing(c.slow, rate));
  };
  ASSERT_TRUE(limit(c.rate)) << hosts->error();
  struct Lift {
    std::function<bool(const char*)> limit;
    ~Lift() { limit(""); }
  } lift{limit};
  board->phase = 1;
  const std::int64_t slowedAt = nowMs();
  RoleReader& slow = board->readers[c.slow];
  const bool senderSlow = c.slow == c.sender;
  const bool bystanderSlow = c.slow == c.bystander;
  const bool crcSlow = c.slow == 1 && !senderSlow;
  // What the slow link carries in three give-up times.
  const std::uint64_t threeGiveUps = static_cast<std::uint64_t>(3 * kRoleGiveUpSeconds * c.bytesPerSecond);
  const int slowMs = static_cast<int>(1000.0 * (std::max<double>(threeGiveUps, 8 << 20) / c.bytesPerSecond)) + 120000;
  bool givenUp = false;
  if (senderSlow) {
    // The sender's own link is the bottleneck: every host takes its data at that link's pace,
    // and the sends wait for it, for three give-up times (by hand half a minute: long enough
    // for the retransmission timers of its streams, backed off on the slow link, to come out of
    // step). Nobody is slower than the others, and nobody is given up.
    const std::uint64_t from = bytesTaken();
    const std::int64_t holdMs = c.byHand ? kSendersLinkSlowMs : static_cast<std::int64_t>(3000 * kRoleGiveUpSeconds);
    EXPECT_TRUE(waitWhileRunning([&] {
      return bytesTaken() >= from + threeGiveUps && nowMs() - slowedAt >= holdMs;
    }, running, slowMs + holdMs)) << "the readers took " << bytesTaken() - from << " bytes; sent " << board->sent.load();
  } else if (bystanderSlow) {
    // A host the stream does not touch costs it nothing.
    const std::uint32_t from = board->sent.load();
    EXPECT_TRUE(waitWhileRunning([&] {
      return nowMs() - slowedAt >= 3000 * kRoleGiveUpSeconds && everyReaderHas(from + 1, 0);
    }, running, 120000));
  } else if (!c.bursty && !crcSlow) {
    // The slow host would hold every other host at its pace: it is given up.
    EXPECT_TRUE(waitWhileRunning([&] { return board->slowGone.load() != 0; }, running, 120000))
        << "sent " << board->sent.load() << ", the slow host took " << slow.received.load();
    givenUp = true;
    // Its federates are told: its daemon no longer knows the CRC.
    EXPECT_TRUE(waitWhileRunning([&] { return slow.toldAt.load() != 0; }, running, 120000));
    std::printf("the slow host given up %lld ms after its link slowed, told %lld ms after that\n",
                static_cast<long long>(board->goneAt.load() - slowedAt),
                static_cast<long long>(slow.toldAt.load() - board->goneAt.load()));
  } else if (!c.bursty) {
    // The CRC's host falls behind by more than the buffers on the way hold, and goes on taking
    // data at its link's rate for three give-up times while the sends wait for it.
    ASSERT_TRUE(waitWhileRunning([&] { return board->sent.load() > slow.received.load() + 1024; }, running, 60000));
    const std::uint64_t from = slow.bytes.load();
    EXPECT_TRUE(waitWhileRunning([&] { return slow.bytes.load() >= from + threeGiveUps; }, running, slowMs))
        << "the CRC's host took " << slow.bytes.load() - from << " bytes; sent " << board->sent.load();
  } else {
    // The others get what follows the burst while the slow host is still in its first half.
    ASSERT_TRUE(waitWhileRunning([&] { return board->burstEnd.load() != 0; }, running, 120000));
    const std::uint32_t end = board->burstEnd.load();
    const std::uint64_t burstBytes = static_cast<std::uint64_t>(end - kWarmUp) * kBurstSize;
    EXPECT_TRUE(waitWhileRunning([&] { return everyReaderHas(end + kTicksAtOnce, c.slow); }, running, 120000));
    const std::uint64_t slowAt = slow.bytes.load();
    EXPECT_LT(slowAt, kWarmUp * kShortSize + burstBytes / 2) << "the others were held by the slow host";
    // The slow host is kept while it takes the burst: three give-up times' worth, or all of it.
    EXPECT_TRUE(waitWhileRunning([&] { return slow.bytes.load() >= slowAt + threeGiveUps || slow.received.load() >= end; },
                                 running, slowMs))
        << "the slow host took " << slow.bytes.load() - slowAt << " bytes";
  }
  const std::string sending = pdexLogs(dir(c.sender));
  const std::string dropped = "host " + address(c.slow) + " acknowledged nothing of what waited for it within the give-up time";
  if (givenUp) {
    EXPECT_NE(std::string::npos, sending.find(dropped)) << sending;
  } else {
    EXPECT_EQ(std::string::npos, sending.find(dropped)) << sending;
  }
  EXPECT_EQ(0, board->slowGone.load() != 0 && !givenUp);
  EXPECT_TRUE(limit("")) << hosts->error();
  board->phase = 2;
  EXPECT_EQ(0, send.waitExitCode(600000));
  const std::uint32_t total = board->sent.load();
  // The slow link's queue dropped segments of the burst: behind the long round trips it made,
  // the retransmission timer may have backed off to its longest (120 s) before it offers them
  // again, also after the limit is lifted.
  const bool arrived = waitUntil([&] {
    for (int h = 1; h <= c.hosts; ++h) {
      if (!reading(h) || (h == c.slow && givenUp)) continue;
      if (board->readers[h].received.load() < total && board->readers[h].firstBad.load() == 0) return false;
    }
    return true;
  }, 300000);
  EXPECT_TRUE(arrived);
  if (!arrived) {
    // Where the data stopped: each host's connections as its kernel sees them, and its daemon's
    // log.
    for (int n = 1; n <= c.hosts; ++n) {
      std::printf("host %d's connections:\n", n);
      std::fflush(stdout);
      hosts->run(n, "ss -tinom");
      std::printf("%s\n", pdexLogs(dir(n)).c_str());
    }
  }
  for (int h = 1; h <= c.hosts; ++h) {
    if (h == c.sender) continue;
    SCOPED_TRACE("reader on host " + std::to_string(h));
    EXPECT_EQ(0u, board->readers[h].firstBad.load());
    if (reading(h) && (h != c.slow || !givenUp)) {
      EXPECT_EQ(total, board->readers[h].received.load());
    }
  }
  EXPECT_EQ(0u, board->failedSends.load());
  // No daemon gave up a host that was not slow, or lost the CRC's host.
  for (int n = 1; n <= c.hosts; ++n) {
    SCOPED_TRACE("the daemon of host " + std::to_string(n));
    const std::string after = pdexLogs(dir(n));
    for (int h = 1; h <= c.hosts; ++h) {
      if (h != c.slow || !givenUp) {
        EXPECT_EQ(std::string::npos, after.find("host " + address(h) + " did not take")) << after;
      }
    }
    // The host given up is told by losing the CRC's host; no other is.
    if (n == c.slow && givenUp) {
      EXPECT_NE(std::string::npos, after.find("the connection to the CRC's host")) << after;
    } else {
      EXPECT_EQ(std::string::npos, after.find("the connection to the CRC's host")) << after;
    }
  }
  for (int h = 1; h <= c.hosts; ++h) {
    if (h != c.sender && (h != c.slow || !givenUp)) {
      EXPECT_EQ(0, board->readers[h].toldAt.load()) << "host " << h;
    }
  }
  board->done = 1;
  for (Child& r : readers) EXPECT_EQ(0, r.waitExitCode(30000));
}

namespace {

// The rows that run with the suite (byHand false), and the rest of the table, run by hand with
// --gtest_also_run_disabled_tests. The limits both ways run in the suite where they found
// faults and pass on a busy machine: the sender's own host at 10 Mbit/s and 1 Mbit/s (where
// streams sharing its link unevenly made a healthy host seem slow); one row each for a
// subscriber's and the CRC's host.
std::vector<RoleCase> roleCases(bool byHand) {
  struct Rate {
    const char* name;
    const char* tc;
    std::uint32_t bytesPerSecond;
  };
  const Rate rates[] = {{"32kbit", "32kbit", 4000}, {"1Mbit", "1mbit", 125000}, {"10Mbit", "10mbit", 1250000}};
  struct Roles {
    const char* name;
    int hosts, sender, slow;
    bool bothWays;
    int bystander;
  };
  // crc on host 1; with three hosts the CRC's host's sender and a sender elsewhere, with four a
  // sender on neither host 1 nor 2.
  const Roles roles[] = {{"ThreeHostsCrcHostSlow", 3, 2, 1, false, 0},
                         {"ThreeHostsAnotherSlowSenderOnTheCrcsHost", 3, 1, 2, false, 0},
                         {"FourHostsCrcHostSlow", 4, 3, 1, false, 0},
                         {"FourHostsAnotherSlow", 4, 2, 3, false, 0},
                         {"ThreeHostsSendersHostSlowBothWays", 3, 2, 2, true, 0},
                         {"FourHostsSendersHostSlowBothWays", 4, 2, 2, true, 0},
                         {"ThreeHostsSubscribersHostSlowBothWays", 3, 2, 3, true, 0},
                         {"FourHostsBystandersHostSlowBothWays", 4, 2, 4, true, 4},
                         {"FourHostsCrcHostSlowBothWays", 4, 2, 1, true, 0}};
  const std::vector<std::string> inSuite = {
      "ThreeHostsSendersHostSlowBothWays_10Mbit_Steady", "FourHostsSendersHostSlowBothWays_10Mbit_Steady",
      "ThreeHostsSendersHostSlowBothWays_1Mbit_Steady", "FourHostsSendersHostSlowBothWays_1Mbit_Steady",
      "ThreeHostsSubscribersHostSlowBothWays_1Mbit_Steady", "FourHostsCrcHostSlowBothWays_1Mbit_Steady"};
  static std::vector<std::string> names;
  std::vector<RoleCase> cases;
  names.reserve(128);
  for (const Roles& r : roles)
    for (const Rate& rate : rates)
      for (bool bursty : {false, true}) {
        const std::string name = std::string(r.name) + "_" + rate.name + (bursty ? "_Bursty" : "_Steady");
        const bool suite = !r.bothWays || std::find(inSuite.begin(), inSuite.end(), name) != inSuite.end();
        if (suite == byHand) continue;
        names.push_back(name);
        cases.push_back({names.back().c_str(), r.hosts, r.sender, r.slow, rate.tc, rate.bytesPerSecond, bursty, r.bothWays,
                         r.bystander, byHand});
      }
  return cases;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Rows, SlowHostRoles, ::testing::ValuesIn(roleCases(false)),
                         [](const ::testing::TestParamInfo<RoleCase>& p) { return std::string(p.param.name); });
INSTANTIATE_TEST_SUITE_P(DISABLED_ByHand, SlowHostRoles, ::testing::ValuesIn(roleCases(true)),
                         [](const ::testing::TestParamInfo<RoleCase>& p) { return std::string(p.param.name); });

namespace {

// Per second of a run: messages each reader took.
constexpr int kSeconds = 120;
struct Figures {
  std::atomic<int> joined[2];
  std::atomic<std::uint32_t> perSecond[2][kSeconds];
  std::atomic<std::uint32_t> received[2], missing[2];
  std::atomic<std::int64_t> startedAt{0}, slowedAt{0}, goneAt{0};
  std::atomic<std::uint32_t> sent{0}, failedSends{0};
  std::atomic<int> done{0};
};

// The defaults of the daemon (give-up time 1 s x 4) and of a federate (its list send waits
// 1 s x 5).
class SlowLinkFigures : public SlowLinkHosts {
 protected:
  std::string pdexConfig() const override { return "CRC.ADDRESS=10.213.0.1\nPDEX.LOG_LEVEL_FILE=ПРЕДУПРЕЖДЕНИЕ\n"; }
};

}  // namespace

// Not a check: the figures of the case as a user meets it, for the record (run by hand with
// --gtest_also_run_disabled_tests; ZORV_FIGURES_SIZE sets the message size, 1024 by default,
// ZORV_FIGURES_RATE the slow link's rate, 32kbit by default, ZORV_FIGURES_SLOW=1 slows the CRC's
// host instead of host 2, ZORV_FIGURES_HOME runs the programs of another build).
// A sender streams to two readers for 60 s, the link into one of them carries that rate from
// 10 s on: host 2's link (sender on host 1, readers on hosts 2 and 3), or the CRC's host's
// (sender on host 2, readers on hosts 1 and 3). Each second's messages per reader, the sends that
// failed and the messages each reader missed are printed.
TEST_F(SlowLinkFigures, DISABLED_ASixtySecondStreamWithTheLinkIntoHost2SlowedAfterTen) {
  const char* sizeText = std::getenv("ZORV_FIGURES_SIZE");
  const std::uint32_t size = sizeText ? static_cast<std::uint32_t>(std::atoi(sizeText)) : 1024;
  ASSERT_GE(size, 8u);
  const char* slowText = std::getenv("ZORV_FIGURES_SLOW");
  const bool crcSlow = slowText && std::atoi(slowText) == 1;
  // The slow reader's host, the healthy one's and the sender's.
  const int readerHost[2] = {crcSlow ? 1 : 2, 3};
  const int senderHost = crcSlow ? 2 : 1;
  Figures* f = ttest::sharedArray<Figures>(1);
  auto reader = [&](int r) {
    return hosts.fork(readerHost[r], [this, f, r, size, &readerHost] {
      FederateEndpoint e(dir(readerHost[r]));
      if (int rc = e.join(2 + static_cast<std::uint32_t>(r), kFederation)) return rc;
      f->joined[r] = 1;
      std::vector<std::uint8_t> buffer(size);
      std::uint32_t length = 0, delivery = 0, next = 0;
      while (f->done.load() == 0) {
        if (!e.receive(buffer, length, delivery, 100) || length != size) continue;
        std::uint32_t number = 0;
        std::memcpy(&number, buffer.data(), sizeof number);
        if (number > next) f->missing[r] += number - next;
        next = number + 1;
        ++f->received[r];
        const std::int64_t second = (nowMs() - f->startedAt.load()) / 1000;
        if (f->startedAt.load() != 0 && second >= 0 && second < kSeconds) ++f->perSecond[r][second];
      }
      return 0;
    });
  };
  Child slow = reader(0), healthy = reader(1);
  ASSERT_TRUE(waitWhileRunning([&] { return f->joined[0].load() && f->joined[1].load(); }, {&slow, &healthy}, 20000));
  Child send = hosts.fork(senderHost, [this, f, size, senderHost] {
    FederateEndpoint e(dir(senderHost));
    if (int rc = e.join(kSender, kFederation)) return rc;
    for (std::uint32_t federate : {2u, 3u}) {
      sAbonentID_t id;
      if (!waitUntil([&] { return e.transport->getAbonentID(sFederateID_t{federate, kFederation}, id) == 0; }, 20000))
        return 2;
    }
    const std::vector<std::uint32_t> both{2, 3};
    std::vector<unsigned char> data(size, 0x5A);
    f->startedAt = nowMs();
    for (std::uint32_t i = 0; nowMs() - f->startedAt.load() < 60000; ++i) {
      std::memcpy(data.data(), &i, sizeof i);
      if (e.transport->putMessage(data.data(), size, both, kFederation, DT_RELIABLE, QT_LOW_LATENCY, kPutTimeoutUs) != 0)
        ++f->failedSends;
      f->sent = i + 1;
      sAbonentID_t id;
      if (f->goneAt.load() == 0 && e.transport->getAbonentID(sFederateID_t{2, kFederation}, id) != 0)
        f->goneAt = nowMs();
    }
    return 0;
  });
  ASSERT_TRUE(waitWhileRunning([&] { return f->startedAt.load() != 0 && nowMs() - f->startedAt.load() >= 10000; },
                               {&send}, 60000));
  const char* rate = std::getenv("ZORV_FIGURES_RATE");
  ASSERT_TRUE(hosts.limitIncoming(readerHost[0], rate ? rate : "32kbit")) << hosts.error();
  f->slowedAt = nowMs();
  const int sent = send.waitExitCode(180000);
  // What is still on its way to the healthy reader.
  waitUntil([&] {
    const std::uint32_t before = f->received[1].load();
    ::usleep(2000000);
    return f->received[1].load() == before;
  }, 60000);
  const std::int64_t gone = f->goneAt.load();
  std::printf("size %u, slow host %d: sender's exit %d, sent %u, sends failed %u; the slow reader given up %lld ms "
              "after its link slowed\n",
              size, readerHost[0], sent, f->sent.load(), f->failedSends.load(),
              static_cast<long long>(gone != 0 ? gone - f->slowedAt.load() : -1));
  for (int r = 0; r < 2; ++r) {
    std::printf("host %d: took %u, missed %u; per second:", readerHost[r], f->received[r].load(), f->missing[r].load());
    for (int i = 0; i < 62; ++i) std::printf(" %u", f->perSecond[r][i].load());
    std::printf("\n");
  }
  // The sender's daemon's warnings and errors (who was given up, what was lost).
  const std::string logs = pdexLogs(dir(senderHost));
  for (std::size_t at = 0, end; at < logs.size(); at = end + 1) {
    end = logs.find('\n', at);
    if (end == std::string::npos) end = logs.size();
    const std::string line = logs.substr(at, end - at);
    if (line.find("КОНФИГУРАЦИЯ") == std::string::npos && line.find("ОТЛАДКА") == std::string::npos)
      std::printf("%s\n", line.c_str());
  }
  hosts.limitIncoming(readerHost[0], "");
  f->done = 1;
  slow.waitExitCode(30000);
  healthy.waitExitCode(30000);
}
