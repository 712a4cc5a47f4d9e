// Damaged frames and peers that die in the middle of a long message: each is logged, and the
// ring carries traffic again afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"
#include "transport/TransportQueue.h"
#include "transport/tests/TransportTestSupport.h"

using namespace libtransport;
using zorv::test::Child;
using zorv::test::waitUntil;

namespace {

constexpr std::uint32_t kIndex = 4;
constexpr std::uint32_t kQueue = 0;

std::vector<unsigned char> message(std::size_t length, std::uint64_t seed) {
  std::vector<unsigned char> m(length);
  ttest::fillPattern(m.data(), length, seed);
  return m;
}

class RingDamage : public testing::Test {
 protected:
  std::unique_ptr<TransportQueue> owner(std::uint32_t ownerType) {
    auto q = std::make_unique<TransportQueue>(&log_.logger, &log_.texts);
    EXPECT_EQ(0u, q->create(8192, kIndex, kQueue, QT_LOW_LATENCY, ownerType, settings_, nullptr));
    return q;
  }
  // The ring works: a new message goes in and comes out whole.
  void expectUsable(TransportQueue& q, std::uint64_t seed) {
    EXPECT_EQ(0u, q.getPending());
    auto m = message(2000, seed);
    ASSERT_EQ(0u, q.putMessage(m.data(), 2000, DT_RELIABLE, me_, 100000));
    std::vector<unsigned char> buffer(4000);
    std::uint32_t length = 0, delivery = 0;
    sAbonentID_t sender;
    ASSERT_EQ(0u, q.getMessage(buffer.data(), length, delivery, sender, 4000, 100000));
    ASSERT_EQ(2000u, length);
    EXPECT_TRUE(ttest::checkPattern(buffer.data(), 2000, seed));
  }
  std::uint32_t read(TransportQueue& q, std::vector<unsigned char>& buffer, std::uint32_t& length,
                     std::uint32_t timeout = 100000) {
    std::uint32_t delivery = 0;
    sAbonentID_t sender;
    return q.getMessage(buffer.data(), length, delivery, sender, static_cast<std::uint32_t>(buffer.size()), timeout);
  }

  ttest::Log log_;
  TransportSettings settings_;
  const sAbonentID_t me_ = sAbonentID_t::makeLocal(1);
};

sFrameHead_t* firstHead(ttest::RingView& view) { return reinterpret_cast<sFrameHead_t*>(view.data()); }

// Whether a process is stopped by a signal (state T in /proc/<pid>/stat).
bool isStopped(pid_t pid) {
  std::string stat = zorv::test::readTextFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

// Stops a writer of the ring, at a moment when it does not hold the ring's mutex: a process
// stopped inside those few instructions would keep every other user of the ring waiting,
// which is not what the tests that stop a writer look at (under a sanitizer the instructions
// take long enough for a stop to land there now and then).
::testing::AssertionResult stopOutsideTheMutex(Child& writer, ttest::Log& log) {
  ttest::RingView view(log, kIndex, kQueue);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    writer.signal(SIGSTOP);
    if (!waitUntil([&] { return isStopped(writer.pid()); }, 10000))
      return ::testing::AssertionFailure() << "the writer did not stop";
    if (__atomic_load_n(&view.header()->mutex.__data.__owner, __ATOMIC_ACQUIRE) != writer.pid())
      return ::testing::AssertionSuccess();
    writer.signal(SIGCONT);
    usleep(1000);
  }
  return ::testing::AssertionFailure() << "the writer always held the mutex";
}

}  // namespace

TEST_F(RingDamage, DamagedFrameIsLoggedAndTheRingEmptied) {
  struct Case {
    const char* what;
    std::function<void(ttest::RingView&)> damage;
    const char* logged;
  };
  const std::string aboveLimit =
      "length " + std::to_string(kMaxRingMessage + 1) + ", at most " + std::to_string(kMaxRingMessage);
  const Case cases[] = {
      {"marker", [](ttest::RingView& v) { firstHead(v)->marker = 'x'; }, "at offset 152: no frame marker"},
      {"skip marker where no writer left one", [](ttest::RingView& v) { firstHead(v)->marker = 'p'; },
       "at offset 152: no frame marker"},
      {"length above the maximum", [](ttest::RingView& v) { firstHead(v)->length = 0x7FFFFFFF; },
       "at offset 152: length 2147483647, at most"},
      {"length above the bytes present", [](ttest::RingView& v) { firstHead(v)->length = 5000; },
       "at offset 152: length 5000, at most 340"},
      {"read position outside the area", [](ttest::RingView& v) { v.header()->readPos = v.header()->dataSize + 5; },
       "inconsistent positions"},
      {"long-message part that is not long",
       [](ttest::RingView& v) { v.header()->state = QS_LONG_PART_READY; }, "length 100, at most 0"},
      {"long message above the limit",
       [](ttest::RingView& v) {
         v.header()->state = QS_LONG_PART_READY;
         firstHead(v)->length = kMaxRingMessage + 1;
       },
       aboveLimit.c_str()},
  };
  std::uint64_t seed = 100;
  for (std::uint32_t type : {std::uint32_t{AT_LRC}, std::uint32_t{AT_PDEX}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (type == AT_PDEX ? " (daemon ring)" : ""));
      auto q = owner(type);
      auto m = message(100, 1);
      for (int i = 0; i < 3; ++i) ASSERT_EQ(0u, q->putMessage(m.data(), 100, DT_RELIABLE, me_, 100000));
      {
        ttest::RingView view(log_, kIndex, kQueue);
        c.damage(view);
      }
      std::vector<unsigned char> buffer(200);
      std::uint32_t length = 0;
      EXPECT_EQ(7u, read(*q, buffer, length));
      EXPECT_TRUE(log_.contains(c.logged)) << c.logged;
      EXPECT_TRUE(log_.contains("Message ring 0 of abonent 4 emptied to recover from damage; 3 pending messages lost"));
      // Later traffic flows, also through a zero-copy read.
      expectUsable(*q, ++seed);
      expectUsable(*q, ++seed);
    }
  }
}

TEST_F(RingDamage, ZeroCopyReadOfADamagedFrame) {
  auto q = owner(AT_LRC);
  auto m = message(100, 1);
  ASSERT_EQ(0u, q->putMessage(m.data(), 100, DT_RELIABLE, me_, 100000));
  {
    ttest::RingView view(log_, kIndex, kQueue);
    firstHead(view)->length = 9000;
  }
  unsigned char* data = nullptr;
  std::uint32_t length = 0, delivery = 0;
  sAbonentID_t sender;
  EXPECT_EQ(7u, q->getMessagePtr(data, length, delivery, sender, 100000));
  EXPECT_EQ(3u, q->removeMessage());
  expectUsable(*q, 7);
}

TEST_F(RingDamage, WriterRefusesDamagedPositionsAndReaderRecovers) {
  auto q = owner(AT_LRC);
  auto m = message(100, 1);
  ASSERT_EQ(0u, q->putMessage(m.data(), 100, DT_RELIABLE, me_, 100000));
  {
    ttest::RingView view(log_, kIndex, kQueue);
    view.header()->writePos = 0xFFFFFF00u;
  }
  // No room can be found behind such positions; the writer that begins refuses to write.
  EXPECT_EQ(5u, q->putMessage(m.data(), 100, DT_RELIABLE, me_, 20000));
  EXPECT_EQ(7u, q->putMessage(m.data(), 100, DT_BEST_EFFORT, me_, 100000));
  EXPECT_TRUE(log_.contains("has inconsistent positions (write 4294967040"));
  std::vector<unsigned char> buffer(200);
  std::uint32_t length = 0;
  EXPECT_EQ(7u, read(*q, buffer, length));
  expectUsable(*q, 8);
}

TEST_F(RingDamage, LongMessageCutOffByItsWritersDeath) {
  auto q = owner(AT_LRC);
  const std::uint32_t dataSize = q->getMaxLength() + 20;
  auto longMessage = message(dataSize * 3, 40);
  Child writer = Child::fork([&] {
    TransportQueue w(nullptr, nullptr);
    if (w.attach(kIndex, kQueue, settings_, nullptr) != 0) return 100;
    return static_cast<int>(w.putMessage(longMessage.data(), dataSize * 3, DT_RELIABLE, me_, 0));
  });
  ASSERT_TRUE(waitUntil([&] { return q->getPending() == 1; }, 10000));
  writer.kill();
  // The reader takes the first part, waits its time-out for the next one and gives up.
  std::vector<unsigned char> buffer(dataSize * 3);
  std::uint32_t length = 0;
  EXPECT_EQ(1u, read(*q, buffer, length, 100000));
  EXPECT_TRUE(log_.contains("the rest of a long message of " + std::to_string(dataSize * 3) +
                            " bytes did not come in time; the part read is discarded"));
  EXPECT_EQ(1u, read(*q, buffer, length, 20000));
  expectUsable(*q, 41);
  // The ring still carries long messages.
  Child again = Child::fork([&] {
    TransportQueue w(nullptr, nullptr);
    if (w.attach(kIndex, kQueue, settings_, nullptr) != 0) return 100;
    return static_cast<int>(w.putMessage(longMessage.data(), dataSize * 3, DT_RELIABLE, me_, 0));
  });
  ASSERT_EQ(0u, read(*q, buffer, length, 1000000));
  EXPECT_EQ(dataSize * 3, length);
  EXPECT_TRUE(ttest::checkPattern(buffer.data(), length, 40));
  EXPECT_EQ(0, again.waitExitCode(10000));
}

TEST_F(RingDamage, StalledWriterSendsItsLongMessageAgain) {
  auto q = owner(AT_LRC);
  const std::uint32_t dataSize = q->getMaxLength() + 20;
  const std::uint32_t size = dataSize * 5 / 2;
  auto longMessage = message(size, 50);
  std::atomic<int>* restarts = ttest::sharedArray<std::atomic<int>>(1);
  Child writer = Child::fork([&] {
    ttest::Log log("writer");
    TransportQueue w(&log.logger, &log.texts);
    if (w.attach(kIndex, kQueue, settings_, nullptr) != 0) return 100;
    for (;;) {
      std::uint32_t rc = w.putMessage(longMessage.data(), size, DT_RELIABLE, me_, 0);
      if (rc != 5) return rc ? static_cast<int>(rc) : log.contains("was emptied by its reader during a long message") ? 0 : 101;
      (*restarts)++;
    }
  });
  ASSERT_TRUE(waitUntil([&] { return q->getPending() == 1; }, 10000));
  ASSERT_TRUE(stopOutsideTheMutex(writer, log_));
  std::vector<unsigned char> buffer(size);
  std::uint32_t length = 0;
  EXPECT_EQ(1u, read(*q, buffer, length, 100000));
  writer.signal(SIGCONT);
  // The writer learns that its message was given up and sends it whole once more.
  ASSERT_EQ(0u, read(*q, buffer, length, 1000000));
  EXPECT_EQ(size, length);
  EXPECT_TRUE(ttest::checkPattern(buffer.data(), size, 50));
  EXPECT_EQ(0, writer.waitExitCode(10000));
  EXPECT_EQ(1, restarts->load());
}

TEST_F(RingDamage, WriterOfALongMessageStopsWhenTheOwnerDies) {
  std::atomic<int>* ready = ttest::sharedArray<std::atomic<int>>(1);
  Child ownerProcess = Child::fork([&] {
    TransportQueue mine(nullptr, nullptr);
    if (mine.create(8192, kIndex, kQueue, QT_LOW_LATENCY, AT_LRC, settings_, nullptr) != 0) return 100;
    *ready = 1;
    pause();
    return 0;
  });
  ASSERT_TRUE(zorv::test::waitWhileRunning([&] { return ready->load() == 1; }, {&ownerProcess}, 10000));
  TransportQueue w(&log_.logger, &log_.texts);
  ASSERT_EQ(0u, w.attach(kIndex, kQueue, settings_, nullptr));
  ownerProcess.kill();
  const std::uint32_t dataSize = w.getMaxLength() + 20;
  auto longMessage = message(dataSize * 2, 60);
  EXPECT_EQ(3u, w.putMessage(longMessage.data(), dataSize * 2, DT_RELIABLE, me_, 50000));
  EXPECT_TRUE(log_.contains("its owner, process " + std::to_string(ownerProcess.pid()) + ", has died"));
  EXPECT_TRUE(w.remove(w.getName()));
}

TEST_F(RingDamage, OwnerClosesDespiteAWriterThatDiedWaiting) {
  // The owner runs in a child, so that a hang would show as a time-out, not as a stuck test.
  std::atomic<int>* step = ttest::sharedArray<std::atomic<int>>(1);
  Child ownerProcess = Child::fork([&] {
    auto mine = std::make_unique<TransportQueue>(nullptr, nullptr);
    if (mine->create(8192, kIndex, kQueue, QT_LOW_LATENCY, AT_LRC, settings_, nullptr) != 0) return 100;
    auto m = message(mine->getMaxLength(), 1);
    if (mine->putMessage(m.data(), mine->getMaxLength(), DT_RELIABLE, me_, 0) != 0) return 101;
    *step = 1;
    while (step->load() != 2) usleep(1000);
    mine.reset();
    return 0;
  });
  ASSERT_TRUE(waitUntil([&] { return step->load() == 1; }, 10000));
  std::atomic<int>* waiting = ttest::sharedArray<std::atomic<int>>(1);
  Child writer = Child::fork([&] {
    TransportQueue w(nullptr, nullptr);
    if (w.attach(kIndex, kQueue, settings_, nullptr) != 0) return 100;
    *waiting = 1;
    unsigned char byte = 0;
    return static_cast<int>(w.putMessage(&byte, 1, DT_RELIABLE, me_, 0));
  });
  ASSERT_TRUE(waitUntil([&] { return waiting->load() == 1; }, 10000));
  // Killed while it sleeps in the wait for room.
  ASSERT_TRUE(waitUntil([&] { return zorv::test::blockedInSyscall(writer.pid()) == SYS_futex; }, 10000));
  writer.kill();
  *step = 2;
  EXPECT_EQ(0, ownerProcess.waitExitCode(20000));
  SharedMemory probe(&log_.logger, &log_.texts);
  EXPECT_FALSE(probe.check(TransportQueue::generateName(kIndex, kQueue).c_str()));
}

namespace {

// Marks the ring busy as if a process that is gone now had begun a transaction.
void markBusyByDeadProcess(ttest::RingView& view) {
  Child gone = Child::fork([] { return 0; });
  pid_t pid = gone.pid();
  gone.waitExitCode(10000);
  view.header()->busyHolder[0] = static_cast<std::uint8_t>(pid);
  view.header()->busyHolder[1] = static_cast<std::uint8_t>(pid >> 8);
  view.header()->busyHolder[2] = static_cast<std::uint8_t>(pid >> 16);
  view.header()->busy = 1;
}

}  // namespace

TEST_F(RingDamage, ProcessThatDiedInATransactionDoesNotBlockTheRing) {
  auto q = owner(AT_LRC);
  auto m = message(100, 1);
  ASSERT_EQ(0u, q->putMessage(m.data(), 100, DT_RELIABLE, me_, 100000));
  ASSERT_EQ(0u, q->putMessage(m.data(), 100, DT_RELIABLE, me_, 100000));
  ttest::RingView view(log_, kIndex, kQueue);
  markBusyByDeadProcess(view);
  // The reader finds the holder gone, empties the ring (its frame may be half written) and
  // has nothing to read.
  std::vector<unsigned char> buffer(200);
  std::uint32_t length = 0;
  EXPECT_EQ(1u, read(*q, buffer, length, 50000));
  EXPECT_TRUE(log_.contains("died in the middle of a transaction; the ring is emptied, 2 pending messages lost"));
  expectUsable(*q, 3);
  // A writer that meets such a ring recovers it the same way and gets its message through.
  ASSERT_EQ(0u, q->putMessage(m.data(), 100, DT_RELIABLE, me_, 100000));
  markBusyByDeadProcess(view);
  auto n = message(300, 4);
  EXPECT_EQ(0u, q->putMessage(n.data(), 300, DT_RELIABLE, me_, 50000));
  buffer.resize(400);
  ASSERT_EQ(0u, read(*q, buffer, length));
  EXPECT_EQ(300u, length);
  EXPECT_TRUE(ttest::checkPattern(buffer.data(), 300, 4));
}

TEST_F(RingDamage, LongMessageWhoseWriterDiedInTheMiddleOfAPart) {
  auto q = owner(AT_LRC);
  const std::uint32_t dataSize = q->getMaxLength() + 20;
  const std::uint32_t size = dataSize * 3;
  auto longMessage = message(size, 70);
  Child writer = Child::fork([&] {
    TransportQueue w(nullptr, nullptr);
    if (w.attach(kIndex, kQueue, settings_, nullptr) != 0) return 100;
    std::uint32_t rc;
    while ((rc = w.putMessage(longMessage.data(), size, DT_RELIABLE, me_, 0)) == 5) {
    }
    return static_cast<int>(rc);
  });
  ASSERT_TRUE(waitUntil([&] { return q->getPending() == 1; }, 10000));
  ASSERT_TRUE(stopOutsideTheMutex(writer, log_));
  // The reader takes the first part and waits for the next one, which a process that then
  // dies has begun to write.
  std::uint32_t result = 99;
  std::thread reader([&] {
    std::vector<unsigned char> buffer(size);
    std::uint32_t length = 0;
    result = read(*q, buffer, length, 300000);
  });
  ttest::RingView view(log_, kIndex, kQueue);
  ASSERT_TRUE(waitUntil([&] { return view.header()->state == QS_LONG_WAIT_WRITER && !view.header()->busy; }, 10000));
  markBusyByDeadProcess(view);
  reader.join();
  EXPECT_EQ(1u, result);
  EXPECT_TRUE(log_.contains("died in the middle of a transaction"));
  // The stopped writer learns that its message was given up and sends it again.
  writer.signal(SIGCONT);
  std::vector<unsigned char> buffer(size);
  std::uint32_t length = 0;
  ASSERT_EQ(0u, read(*q, buffer, length, 1000000));
  EXPECT_EQ(size, length);
  EXPECT_TRUE(ttest::checkPattern(buffer.data(), size, 70));
  EXPECT_EQ(0, writer.waitExitCode(10000));
}
