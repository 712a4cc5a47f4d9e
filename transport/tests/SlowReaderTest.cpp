// Readers that fall behind, between real processes of one host: a reader that keeps reading is
// never declared lost however far behind it is (its writers wait for room and nothing is lost),
// one stopped for a while comes back to everything that was sent meanwhile, and only one that
// reads nothing for the dead-lock time-out is declared lost.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Process.h"
#include "transport/tests/InterfaceTestSupport.h"
#include "transport/tests/TransportTestSupport.h"

using namespace libtransport;
using itest::Abonent;
using itest::Home;
using itest::Received;
using zorv::test::Child;
using zorv::test::waitUntil;

namespace {

constexpr std::uint32_t kFederation = 1;
constexpr std::uint32_t kSecond = 1000000;
constexpr std::uint32_t kSize = 1024;

// A slow-reader limit that any reader behind a full-speed writer reaches at once.
const std::string kQuickToCallSlow =
    "LRC.TRANSPORT_PENDING_MESSAGES_LIMIT=20\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=100\n";

struct Board {
  std::atomic<int> failedLine{0};
  std::atomic<int> joined{0};
  std::atomic<int> go{0};
  std::atomic<int> done{0};
  std::atomic<std::uint32_t> index{0};
  std::atomic<std::uint32_t> received{0};
  std::atomic<std::uint32_t> sent{0};
  std::atomic<std::uint32_t> firstBad{0};
  std::atomic<int> lost{0};  // the writer found the reader gone
  // The reader stops itself: 1 while it holds its ring's mutex, 2 between two reads (holding
  // nothing).
  std::atomic<int> stopHolding{0};
  // Who hung a reader up, should anything do so: the sender's process and the kind of sending
  // (SI_USER for kill, SI_KERNEL for the system's own).
  std::atomic<int> hangupFrom{0};
  std::atomic<int> hangupCode{0};
};

#define REQUIRE(board, cond)                                                 \
  do {                                                                       \
    if (!(cond)) {                                                           \
      if ((board)->failedLine.load() == 0) (board)->failedLine = __LINE__;   \
      return 1;                                                              \
    }                                                                        \
  } while (0)

Board* newBoard() { return ttest::sharedArray<Board>(1); }

// What the children left on the board for a failure's message.
std::string said(const Board* board) {
  std::string text = "line " + std::to_string(board->failedLine.load());
  if (board->hangupCode.load() != 0 || board->hangupFrom.load() != 0)
    text += "; a reader was hung up by process " + std::to_string(board->hangupFrom.load()) + " (si_code " +
            std::to_string(board->hangupCode.load()) + ")";
  return text;
}

Board* g_hungUp = nullptr;

// Notes the sender and ends the process as the hang-up would have (the handler is reset on
// entry, so the raised signal takes the default action once this returns).
void noteHangup(int, siginfo_t* info, void*) {
  if (g_hungUp) {
    g_hungUp->hangupFrom = info->si_pid;
    g_hungUp->hangupCode = info->si_code;
  }
  raise(SIGHUP);
}

// Joins as federate 2 and takes `messages` messages of kSize bytes, each checked against its
// number, counting them on the board, until it has them all or is told it is done; waits for
// `done` before it leaves. With a pause, it rests that many microseconds after every hundred
// messages.
int reader(Board* board, std::uint32_t messages, useconds_t pause = 0) {
  g_hungUp = board;
  struct sigaction hangup {};
  hangup.sa_sigaction = &noteHangup;
  hangup.sa_flags = SA_SIGINFO | SA_RESETHAND;
  sigemptyset(&hangup.sa_mask);
  sigaction(SIGHUP, &hangup, nullptr);
  Abonent b("reader");
  REQUIRE(board, b.joinAs(2, kFederation) == 0);
  board->index = b.id().local;
  board->joined = 1;
  Received m;
  for (std::uint32_t i = 0; i < messages && board->done.load() == 0;) {
    if (itest::receive(*b.transport, m, 100) != 0) continue;
    if (m.bytes.size() != kSize || !ttest::checkPattern(m.bytes.data(), kSize, i)) {
      board->firstBad = i + 1;
      break;
    }
    board->received = ++i;
    if (pause != 0 && i % 100 == 0) usleep(pause);
    if (board->stopHolding.load() == 2) {
      raise(SIGSTOP);
      board->stopHolding = 0;
    } else if (board->stopHolding.load() == 1) {
      // As a signal or a debugger may stop it in the midst of a read. It stops once its writer
      // waits for room in the full ring: that writer, woken, has to take the mutex again.
      ttest::Log log("holder");
      ttest::RingView ring(log, b.id().local, QT_LOW_LATENCY);
      bool writerWaits = false;
      for (int look = 0; look < 30000 && !writerWaits; ++look) {
        pthread_mutex_lock(&ring.header()->mutex);
        writerWaits = __atomic_load_n(&ring.header()->condition.waiters, __ATOMIC_SEQ_CST) != 0;
        if (!writerWaits) {
          pthread_mutex_unlock(&ring.header()->mutex);
          usleep(1000);
        }
      }
      REQUIRE(board, writerWaits);
      raise(SIGSTOP);
      pthread_mutex_unlock(&ring.header()->mutex);
      board->stopHolding = 0;
    }
  }
  waitUntil([&] { return board->done.load() != 0; }, 60000);
  return 0;
}

// Joins as federate 1 and sends `messages` reliable messages to federate 2 as fast as it can,
// each one again while the ring refuses it for want of room, and stops early when federate 2
// is no longer there (declared lost); then tells how it went.
int writer(Board* board, std::uint32_t messages, std::string* log) {
  Abonent a("writer");
  REQUIRE(board, a.joinAs(1, kFederation) == 0);
  REQUIRE(board, waitUntil([&] { return board->go.load() != 0; }, 20000));
  std::vector<unsigned char> data(kSize);
  for (std::uint32_t i = 0; i < messages; ++i) {
    ttest::fillPattern(data.data(), kSize, i);
    std::uint32_t rc;
    do {
      rc = a.transport->putMessage(data.data(), kSize, 2, kFederation, DT_RELIABLE, QT_LOW_LATENCY, kSecond / 5);
    } while (rc == RC_NO_ROOM || rc == RC_TIMEOUT);
    REQUIRE(board, rc == 0);
    board->sent = i + 1;
    sAbonentID_t id;
    if (a.transport->getAbonentID(sFederateID_t{2, kFederation}, id) != 0) {
      board->lost = 1;
      break;
    }
  }
  if (log) *log = a.log();
  return 0;
}

// Whether the process is stopped by a signal (state T in /proc/<pid>/stat).
bool isStopped(pid_t pid) {
  const std::string stat = zorv::test::readTextFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

// Has the reader stop itself between two reads, where it holds no ring's mutex (stopped inside
// those few instructions it would hold up its writers, which is not what is looked at here).
::testing::AssertionResult stopBetweenReads(Board* board, Child& child) {
  board->stopHolding = 2;
  if (!waitUntil([&] { return isStopped(child.pid()); }, 30000)) return ::testing::AssertionFailure() << "no stop";
  return ::testing::AssertionSuccess();
}

// A log text shared by writer processes with the test.
struct SharedText {
  std::atomic<std::uint32_t> length{0};
  char text[1 << 20];
  void set(const std::string& s) {
    const std::size_t n = s.size() < sizeof text ? s.size() : sizeof text;
    s.copy(text, n);
    length = static_cast<std::uint32_t>(n);
  }
  std::string get() const { return std::string(text, length.load()); }
};

}  // namespace

TEST(SlowReader, AReaderThatKeepsReadingOnABusyCoreIsNeverDeclaredLostAndLosesNothing) {
  Home home(kQuickToCallSlow);
  Child crc = home.startCrc();
  ASSERT_NE(0u, itest::registeredCrc());
  Board* board = newBoard();
  SharedText* log = ttest::sharedArray<SharedText>(1);
  constexpr std::uint32_t kMessages = 20000;

  // The reader shares one core with two threads that only compute and rests now and then: the
  // writer, with a core of its own, keeps its ring full all along.
  Child slow = Child::fork([&] {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
      int first = 0;
      while (first < CPU_SETSIZE && !CPU_ISSET(first, &cpus)) ++first;
      CPU_ZERO(&cpus);
      CPU_SET(first, &cpus);
      sched_setaffinity(0, sizeof cpus, &cpus);
    }
    std::atomic<bool> busy{true};
    std::vector<std::thread> hogs;
    for (int i = 0; i < 2; ++i)
      hogs.emplace_back([&busy] {
        volatile unsigned long x = 0;
        while (busy.load(std::memory_order_relaxed)) x = x + 1;
      });
    const int rc = reader(board, kMessages, 2000);
    busy = false;
    for (std::thread& t : hogs) t.join();
    return rc;
  });
  ASSERT_TRUE(zorv::test::waitWhileRunning([&] { return board->joined.load() != 0; }, {&slow}, 20000))
      << said(board);
  Child fast = Child::fork([&] {
    std::string text;
    const int rc = writer(board, kMessages, &text);
    log->set(text);
    return rc;
  });
  board->go = 1;
  EXPECT_EQ(0, fast.waitExitCode(240000)) << said(board);
  EXPECT_TRUE(waitUntil([&] { return board->received.load() == kMessages || board->firstBad.load() != 0; }, 60000));
  EXPECT_EQ(kMessages, board->received.load()) << "first bad message " << board->firstBad.load();
  // It was slow, and told as slow, once a spell; it was never declared lost.
  const std::string text = log->get();
  EXPECT_NE(std::string::npos, text.find("is too slow (20 messages pending for 100 ms)")) << text;
  EXPECT_EQ(std::string::npos, text.find("declared lost")) << text;
  EXPECT_EQ(static_cast<std::uint32_t>(ME_FEDERATE_JOINED), itest::entryState(board->index.load()));
  board->done = 1;
  EXPECT_EQ(0, slow.waitExitCode(30000)) << said(board);
}

namespace {

// A reader stopped for fifteen times the slow-reader time-out comes back to everything sent
// meanwhile and was never declared lost, with that dead-lock time-out.
void stoppedReaderFindsEverything(const std::string& deadlockTimeout) {
  Home home(kQuickToCallSlow + "LRC.TRANSPORT_DEADLOCK_TIMEOUT=" + deadlockTimeout + "\n");
  Child crc = home.startCrc();
  ASSERT_NE(0u, itest::registeredCrc());
  Board* board = newBoard();
  SharedText* log = ttest::sharedArray<SharedText>(1);
  // Far more than a ring holds: the writer is still sending all the while the reader is stopped.
  constexpr std::uint32_t kMessages = 20000;

  Child stopped = Child::fork([&] { return reader(board, kMessages); });
  ASSERT_TRUE(zorv::test::waitWhileRunning([&] { return board->joined.load() != 0; }, {&stopped}, 20000))
      << said(board);
  Child fast = Child::fork([&] {
    std::string text;
    const int rc = writer(board, kMessages, &text);
    log->set(text);
    return rc;
  });
  board->go = 1;
  ASSERT_TRUE(zorv::test::waitWhileRunning([&] { return board->received.load() >= 200; }, {&stopped, &fast}, 30000))
      << said(board);
  ASSERT_TRUE(stopBetweenReads(board, stopped));
  // Stopped for fifteen times the slow-reader time-out, while its ring stays full.
  const std::uint32_t before = board->received.load();
  usleep(1500000);
  EXPECT_EQ(before, board->received.load());
  ASSERT_LT(board->sent.load(), kMessages) << "the writer never had to wait for room";
  EXPECT_EQ(static_cast<std::uint32_t>(ME_FEDERATE_JOINED), itest::entryState(board->index.load()));
  stopped.signal(SIGCONT);
  EXPECT_EQ(0, fast.waitExitCode(120000)) << said(board);
  EXPECT_TRUE(waitUntil([&] { return board->received.load() == kMessages || board->firstBad.load() != 0; }, 60000));
  EXPECT_EQ(kMessages, board->received.load()) << "first bad message " << board->firstBad.load();
  const std::string text = log->get();
  EXPECT_EQ(std::string::npos, text.find("declared lost")) << text;
  EXPECT_EQ(static_cast<std::uint32_t>(ME_FEDERATE_JOINED), itest::entryState(board->index.load()));
  board->done = 1;
  EXPECT_EQ(0, stopped.waitExitCode(30000)) << said(board);
}

}  // namespace

TEST(SlowReader, AReaderStoppedForLessThanTheDeadlockTimeOutFindsEverythingSentMeanwhile) {
  stoppedReaderFindsEverything("10000");
}

// A dead-lock time-out of 0 sets no limit: a stopped reader is never declared lost (before,
// 0 declared every reader lost at the first write that found messages waiting).
TEST(SlowReader, WithADeadlockTimeOutOfZeroAStoppedReaderIsNeverDeclaredLost) {
  stoppedReaderFindsEverything("0");
}

namespace {

// A reader that reads nothing for the dead-lock time-out is declared lost, also when it was
// stopped while it held its ring's mutex, its writer waiting for room (its writers' waits for
// the mutex are timed too, also the one that takes it again after waiting for room).
void stoppedReaderIsDeclaredLost(bool holdingTheMutex) {
  // Both ways of finding it are on: the wake-up that finds the reader's last read too old, and
  // the writer's watch that finds nothing taken from its full ring.
  Home home(kQuickToCallSlow + "LRC.TRANSPORT_DEADLOCK_TIMEOUT=3000\n");
  Child crc = home.startCrc();
  ASSERT_NE(0u, itest::registeredCrc());
  Board* board = newBoard();
  SharedText* log = ttest::sharedArray<SharedText>(1);
  // More than the writer can send before the reader is declared lost.
  constexpr std::uint32_t kMessages = 1000000;

  Child stopped = Child::fork([&] { return reader(board, kMessages); });
  ASSERT_TRUE(zorv::test::waitWhileRunning([&] { return board->joined.load() != 0; }, {&stopped}, 20000))
      << said(board);
  Child fast = Child::fork([&] {
    std::string text;
    const int rc = writer(board, kMessages, &text);
    log->set(text);
    return rc;
  });
  board->go = 1;
  ASSERT_TRUE(zorv::test::waitWhileRunning([&] { return board->received.load() >= 200; }, {&stopped, &fast}, 30000))
      << said(board);
  if (holdingTheMutex) {
    ttest::Log view("viewer");
    ttest::RingView ring(view, board->index.load(), QT_LOW_LATENCY);
    board->stopHolding = 1;
    ASSERT_TRUE(waitUntil([&] { return isStopped(stopped.pid()); }, 30000)) << said(board);
    ASSERT_EQ(stopped.pid(), __atomic_load_n(&ring.header()->mutex.__data.__owner, __ATOMIC_ACQUIRE));
  } else {
    ASSERT_TRUE(stopBetweenReads(board, stopped));
  }
  // Slow for ten times its time-out, still within the dead-lock time-out: not lost yet.
  usleep(1000000);
  EXPECT_EQ(static_cast<std::uint32_t>(ME_FEDERATE_JOINED), itest::entryState(board->index.load()));
  // Then lost: the writer's send that waited for room returns, and it finds the reader gone.
  EXPECT_EQ(0, fast.waitExitCode(60000)) << said(board);
  EXPECT_EQ(1, board->lost.load());
  EXPECT_LT(board->sent.load(), kMessages);
  EXPECT_EQ(static_cast<std::uint32_t>(ME_LRC_DISCONNECTED), itest::entryState(board->index.load()));
  const std::string text = log->get();
  EXPECT_NE(std::string::npos, text.find("it is declared lost")) << text;
  EXPECT_NE(std::string::npos, text.find("3000 ms")) << text;
  stopped.signal(SIGCONT);
  board->done = 1;
  EXPECT_EQ(0, stopped.waitExitCode(30000)) << said(board);
}

}  // namespace

TEST(SlowReader, AReaderThatReadsNothingForTheDeadlockTimeOutIsDeclaredLost) { stoppedReaderIsDeclaredLost(false); }

TEST(SlowReader, AReaderStoppedWhileItHoldsItsRingsMutexIsDeclaredLostAlike) { stoppedReaderIsDeclaredLost(true); }
