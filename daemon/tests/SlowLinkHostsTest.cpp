// A slow link to one host, between three simulated hosts with real daemons: a sender on host
// 1 streams reliable messages to a reader on host 2 and one on host 3 as a federate does (a
// list send that the daemon must take within the federate's send time), and the link into
// host 2 then carries a few KB/s. Host 1's daemon gives host 2 up; host 3 gets every message
// and the sender never sees a send fail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  ASSERT_TRUE(hosts.limitIncoming(2, "32kbit")) << hosts.error();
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
  EXPECT_NE(std::string::npos, sending.find("LOW_LATENCY: host 10.213.0.2 did not take a message within the give-up time"))
      << sending;
  EXPECT_EQ(std::string::npos, sending.find("host 10.213.0.3 did not take")) << sending;
  hosts.limitIncoming(2, "");
  board->done = 1;
  EXPECT_EQ(0, slow.waitExitCode(30000));
  EXPECT_EQ(0, healthy.waitExitCode(30000));
}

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
// --gtest_also_run_disabled_tests; ZORV_FIGURES_SIZE sets the message size, 1024 by default).
// A sender streams to hosts 2 and 3 for 60 s, the link into host 2 carries 32 kbit/s from
// 10 s on; each second's messages per reader, the sends that failed and the messages each
// reader missed are printed.
TEST_F(SlowLinkFigures, DISABLED_ASixtySecondStreamWithTheLinkIntoHost2SlowedAfterTen) {
  const char* sizeText = std::getenv("ZORV_FIGURES_SIZE");
  const std::uint32_t size = sizeText ? static_cast<std::uint32_t>(std::atoi(sizeText)) : 1024;
  ASSERT_GE(size, 8u);
  Figures* f = ttest::sharedArray<Figures>(1);
  auto reader = [&](int r) {
    return hosts.fork(2 + r, [this, f, r, size] {
      FederateEndpoint e(dir(2 + r));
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
  Child send = hosts.fork(1, [this, f, size] {
    FederateEndpoint e(dir(1));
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
  ASSERT_TRUE(hosts.limitIncoming(2, "32kbit")) << hosts.error();
  f->slowedAt = nowMs();
  EXPECT_EQ(0, send.waitExitCode(180000));
  // What is still on its way to host 3.
  waitUntil([&] {
    const std::uint32_t before = f->received[1].load();
    ::usleep(2000000);
    return f->received[1].load() == before;
  }, 60000);
  const std::int64_t gone = f->goneAt.load();
  std::printf("size %u: sent %u, sends failed %u; host 2 given up %lld ms after its link slowed\n", size,
              f->sent.load(), f->failedSends.load(),
              static_cast<long long>(gone != 0 ? gone - f->slowedAt.load() : -1));
  for (int r = 0; r < 2; ++r) {
    std::printf("host %d: took %u, missed %u; per second:", 2 + r, f->received[r].load(), f->missing[r].load());
    for (int i = 0; i < 62; ++i) std::printf(" %u", f->perSecond[r][i].load());
    std::printf("\n");
  }
  hosts.limitIncoming(2, "");
  f->done = 1;
  slow.waitExitCode(30000);
  healthy.waitExitCode(30000);
}
