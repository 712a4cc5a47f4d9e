// Wake-ups between processes, signal messages and what the signal threads make of them.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/support/Process.h"
#include "transport/TransportQueue.h"
#include "transport/TransportUtilities.h"
#include "transport/tests/AddressMapTestSupport.h"
#include "transport/tests/TransportTestSupport.h"

using namespace libtransport;
using mtest::MapView;
using zorv::test::waitUntil;

namespace {

sAbonentID_t idOf(const AddressMap& map) { return map.getOwnID(); }

// A daemon, a CRC and two LRCs of this process, each with its own signal thread.
class Signals : public testing::Test {
 protected:
  void start(bool filter) {
    settings_.m_filterSignals = filter;
    daemon_ = mtest::registeredMap(AT_PDEX, settings_, &daemonEvents_);
    crc_ = mtest::registeredMap(AT_CRC, settings_, &crcEvents_);
    lrc1_ = mtest::registeredMap(AT_LRC, settings_, &lrc1Events_, &log_.logger, &log_.texts);
    lrc2_ = mtest::registeredMap(AT_LRC, settings_, &lrc2Events_);
    ASSERT_TRUE(daemon_ && crc_ && lrc1_ && lrc2_);
  }

  // Every signal thread has read everything sent before this.
  void flush() {
    mtest::Events* others[] = {&crcEvents_, &lrc1Events_, &lrc2Events_};
    std::size_t before[3];
    for (int i = 0; i < 3; ++i) before[i] = others[i]->count(-1, ME_FEDERATION_DESTROYED);
    daemon_->signalStateChange(MT_FEDERATION, 200);
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(waitUntil([&] { return others[i]->count(-1, ME_FEDERATION_DESTROYED) > before[i]; }, 5000));
  }

  mtest::Home home_{false};
  TransportSettings settings_ = home_.settings();
  ttest::Log log_;
  mtest::Events daemonEvents_, crcEvents_, lrc1Events_, lrc2Events_;
  std::unique_ptr<AddressMap> daemon_, crc_, lrc1_, lrc2_;
};

}  // namespace

TEST_F(Signals, RegistrationIsAnnouncedAndAnLRCIsAttachedOnceRegistered) {
  start(true);
  EXPECT_EQ(ME_LRC_ATTACHED, lrc1_->getMyState());
  EXPECT_EQ(ME_CRC, crc_->getMyState());
  EXPECT_TRUE(daemonEvents_.waitFor(crc_->getOwnID().local, ME_CRC));
  EXPECT_TRUE(daemonEvents_.waitFor(lrc1_->getOwnID().local, ME_LRC_ATTACHED));
  EXPECT_TRUE(daemonEvents_.waitFor(lrc2_->getOwnID().local, ME_LRC_ATTACHED));
  EXPECT_NE(0u, lrc1_->getSigThread());
  EXPECT_EQ(4u, daemon_->getNLocalabonents());
}

TEST_F(Signals, WithFilteringAStateChangeReachesOnlyThoseConcerned) {
  start(true);
  const int l1 = lrc1_->getOwnID().local;
  ASSERT_EQ(0u, lrc1_->setState(idOf(*lrc1_), ME_LRC_CONNECTED));
  EXPECT_TRUE(daemonEvents_.waitFor(l1, ME_LRC_CONNECTED));
  flush();
  EXPECT_EQ(0u, crcEvents_.count(l1, ME_LRC_CONNECTED));
  EXPECT_EQ(0u, lrc2Events_.count(l1, ME_LRC_CONNECTED));
  EXPECT_EQ(0u, lrc1Events_.count(l1, ME_LRC_CONNECTED));

  // Declared lost: the daemon, the LRC itself and the CRC hear of it, but not the one who
  // made the change (here the daemon).
  ASSERT_EQ(0u, daemon_->setState(idOf(*lrc1_), ME_LRC_DISCONNECTED));
  EXPECT_TRUE(crcEvents_.waitFor(l1, ME_LRC_DISCONNECTED));
  EXPECT_TRUE(lrc1Events_.waitFor(l1, ME_LRC_DISCONNECTED));
  flush();
  EXPECT_EQ(0u, daemonEvents_.count(l1, ME_LRC_DISCONNECTED));
  EXPECT_EQ(0u, lrc2Events_.count(l1, ME_LRC_DISCONNECTED));
  EXPECT_TRUE(log_.contains("is declared lost"));
}

TEST_F(Signals, WithoutFilteringEveryoneHearsOfEveryChange) {
  start(false);
  const int l1 = lrc1_->getOwnID().local;
  ASSERT_EQ(0u, lrc1_->setState(idOf(*lrc1_), ME_LRC_CONNECTED));
  for (mtest::Events* e : {&daemonEvents_, &crcEvents_, &lrc2Events_}) EXPECT_TRUE(e->waitFor(l1, ME_LRC_CONNECTED));
  // The changer does not signal itself.
  flush();
  EXPECT_EQ(0u, lrc1Events_.count(l1, ME_LRC_CONNECTED));
}

TEST_F(Signals, MalformedSignalsAreSkippedAndTheThreadGoesOn) {
  start(true);
  TransportQueue ring(nullptr, nullptr);
  ASSERT_EQ(0u, ring.attach(lrc1_->getOwnID().local, QT_SIGNAL, settings_, nullptr));
  const unsigned char shortOne[3] = {1, 3, 9};
  const unsigned char badMarker[4] = {2, 3, 9, 0};
  unsigned char longOne[40] = {1, 3, 9, 0};
  const unsigned char unknownType[4] = {1, 7, 9, 0};
  const unsigned char badIndex[4] = {1, 0, 0x00, 0x10};
  const unsigned char good[4] = {1, 3, 9, 0};
  const sAbonentID_t sender = sAbonentID_t::makeLocal(0);
  for (auto m : {std::make_pair(shortOne, 3u), std::make_pair(badMarker, 4u),
                 std::make_pair(static_cast<const unsigned char*>(longOne), 40u), std::make_pair(unknownType, 4u),
                 std::make_pair(badIndex, 4u), std::make_pair(good, 4u)})
    ASSERT_EQ(0u, ring.putMessage(m.first, m.second, DT_RELIABLE, sender, 100000));
  EXPECT_TRUE(lrc1Events_.waitFor(-1, ME_FEDERATION_DESTROYED));
  const std::string own = "Abonent " + std::to_string(lrc1_->getOwnID().local);
  EXPECT_TRUE(log_.contains(own + ": malformed signal message skipped (first byte 1)"));
  EXPECT_TRUE(log_.contains(own + ": malformed signal message skipped (first byte 2)"));
  EXPECT_TRUE(log_.contains("Signal of unknown map type 7 (value 9) skipped"));
  EXPECT_TRUE(log_.contains("Signal of unknown map type 0 (value 4096) skipped"));
  EXPECT_TRUE(lrc1_->isAttached());
}

TEST_F(Signals, AStopSignalEndsTheThreadWhichLeavesTheMap) {
  start(true);
  const int l2 = lrc2_->getOwnID().local;
  ASSERT_EQ(0u, daemon_->signalAbonent(lrc2_->getOwnPid(), l2, MT_STOP, 0));
  EXPECT_TRUE(daemonEvents_.waitFor(l2, ME_REMOVED));
  EXPECT_FALSE(lrc2_->isAttached());
  EXPECT_EQ(ME_NONE, lrc2_->getMyState());
  MapView view;
  EXPECT_EQ(ME_REMOVED, view.local(l2).state);
  EXPECT_EQ(0, view.local(l2).pid);
}

TEST_F(Signals, ARemovedAbonentHearsOfItAndLeaves) {
  start(true);
  const int l1 = lrc1_->getOwnID().local;
  ASSERT_EQ(0u, daemon_->removeAbonent(idOf(*lrc1_)));
  EXPECT_TRUE(lrc1Events_.waitFor(l1, ME_REMOVED));
  EXPECT_TRUE(waitUntil([&] { return !lrc1_->isAttached(); }, 5000));
}

TEST_F(Signals, ASignalToADeadProcessCleansItsEntryUnlessATransactionIsHeld) {
  // The child is forked before this process runs any thread of its own: a fork taken while
  // the signal threads run may copy a lock one of them holds (the allocator's, under the
  // sanitizers), and the child would block on it for good. It registers once told to.
  mtest::Barrier* ready = ttest::sharedArray<mtest::Barrier>(1);
  const TransportSettings settings = settings_;
  auto child = zorv::test::Child::fork([&] {
    while (ready->go.load() == 0) usleep(1000);
    auto map = mtest::registeredMap(AT_LRC, settings);
    if (!map) return 1;
    ready->arrived = map->getOwnID().local;
    pause();
    return 0;
  });
  start(true);
  ready->go = 1;
  ASSERT_TRUE(zorv::test::waitWhileRunning([&] { return ready->arrived.load() > 0; }, {&child}, 10000));
  const std::uint32_t index = static_cast<std::uint32_t>(ready->arrived.load());
  child.kill();
  // What its sweeper would do.
  ASSERT_EQ(0, ::unlink(("/dev/shm" + TransportQueue::generateName(index, QT_SIGNAL)).c_str()));
  ASSERT_EQ(0u, crc_->beginTransaction(TT_READ));
  EXPECT_EQ(RC_RELEASE_FAILED, crc_->changeState(index, MT_FEDERATION, 1));
  ASSERT_EQ(0u, crc_->completeTransaction(TT_READ));
  EXPECT_EQ(ME_LRC_ATTACHED, MapView().local(index).state);
  EXPECT_EQ(RC_GONE, crc_->changeState(index, MT_FEDERATION, 1));
  EXPECT_EQ(ME_DEAD, MapView().local(index).state);
  EXPECT_TRUE(daemonEvents_.waitFor(static_cast<int>(index), ME_DEAD));
  EXPECT_TRUE(crcEvents_.waitFor(static_cast<int>(index), ME_DEAD));
}

TEST_F(Signals, AWriterWakesAWaiterAndSpotsAStuckReader) {
  settings_.m_deadlockTimeout = 50;
  start(true);
  const std::uint32_t l1 = lrc1_->getOwnID().local;
  const std::uint32_t l2 = lrc2_->getOwnID().local;
  EXPECT_EQ(RC_TIMEOUT, lrc1_->waitForSignal(1000));
  EXPECT_EQ(RC_SYSTEM_ERROR, lrc1_->waitForSignal(1000001));
  // A wake-up given before the waiter begins is lost by design, so the writer keeps at it.
  std::atomic<std::uint32_t> woken{99};
  std::thread waiter([&] { woken = lrc1_->waitForSignal(1000000); });
  bool deadlocked = true;
  while (woken.load() == 99) {
    ASSERT_EQ(0u, daemon_->signalNew(l1, &deadlocked));
    usleep(1000);
  }
  waiter.join();
  EXPECT_EQ(0u, woken.load());

  // Not waiting or reading for longer than the dead-lock time-out: reported stuck. An entry
  // that never waited is not, nor are the daemon and the CRC.
  usleep(120000);
  EXPECT_EQ(0u, crc_->signalNew(l1, &deadlocked));
  EXPECT_TRUE(deadlocked);
  lrc1_->updateLastReadTime();
  EXPECT_EQ(0u, crc_->signalNew(l1, &deadlocked));
  EXPECT_FALSE(deadlocked);
  EXPECT_EQ(0u, crc_->signalNew(l2, &deadlocked));
  EXPECT_FALSE(deadlocked);
  EXPECT_EQ(RC_TIMEOUT, daemon_->waitForSignal(0));
  usleep(120000);
  EXPECT_EQ(0u, crc_->signalNew(daemon_->getOwnID().local, &deadlocked));
  EXPECT_FALSE(deadlocked);
}

// A dead-lock time-out of 0 sets no limit: a reader that has neither waited nor read for a
// while is not reported stuck (before, 0 reported every reader stuck at once).
TEST_F(Signals, ADeadlockTimeOutOfZeroReportsNoReaderStuck) {
  settings_.m_deadlockTimeout = 0;
  start(true);
  const std::uint32_t l1 = lrc1_->getOwnID().local;
  lrc1_->updateLastReadTime();
  usleep(20000);
  bool deadlocked = true;
  EXPECT_EQ(0u, crc_->signalNew(l1, &deadlocked));
  EXPECT_FALSE(deadlocked);
}

// A reader asleep in its wait answers the next wake-up, however long it has slept: it is not
// stuck, whether its wait has a deadline or none. (A reader that leaves a wake-up unanswered is
// still found: AWriterWakesAWaiterAndSpotsAStuckReader, and the stopped readers of the
// interface tests.)
TEST_F(Signals, AReaderAsleepLongerThanTheDeadlockTimeOutIsNotTakenForStuck) {
  settings_.m_deadlockTimeout = 50;
  start(true);
  const std::uint32_t l1 = lrc1_->getOwnID().local;
  for (const std::uint32_t timeout : {kMaxWaitUs, kWaitForever}) {
    SCOPED_TRACE(timeout);
    std::atomic<std::uint32_t> woken{99};
    std::atomic<pid_t> tid{0};
    std::thread waiter([&] {
      tid = static_cast<pid_t>(syscall(SYS_gettid));
      woken = lrc1_->waitForSignal(timeout);
    });
    ASSERT_TRUE(waitUntil([&] { return tid.load() != 0; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return zorv::test::blockedInSyscall(getpid(), tid.load()) == SYS_futex; }, 5000));
    // Well past the time-out, well within the wait.
    usleep(300000);
    bool deadlocked = true;
    ASSERT_EQ(0u, crc_->signalNew(l1, &deadlocked));
    EXPECT_FALSE(deadlocked);
    // A wake-up given before the wait began is lost by design: the writer keeps at it.
    while (woken.load() == 99) {
      ASSERT_EQ(0u, crc_->signalNew(l1, nullptr));
      usleep(1000);
    }
    waiter.join();
    EXPECT_EQ(0u, woken.load());
    // Woken, it answered: the next writer finds it fresh too.
    EXPECT_EQ(0u, crc_->signalNew(l1, &deadlocked));
    EXPECT_FALSE(deadlocked);
  }
}

// A reader marks itself asleep, and before it looks at its rings another thread of its process
// takes the message that had come (its read stamps the time): the reader finds nothing and
// sleeps. It is asleep all the same, and a writer long after finds it so, not stuck; woken, it
// answers, and one that then neither waits nor reads is found stuck as ever.
TEST_F(Signals, AReadOfAnotherThreadLeavesTheMarkOfAReaderAsleep) {
  settings_.m_deadlockTimeout = 50;
  start(true);
  const std::uint32_t l1 = lrc1_->getOwnID().local;
  struct Look {
    AddressMap* map;
    std::atomic<int> looks{0};
  } look{lrc1_.get()};
  auto readElsewhere = [](void* context) {
    auto* l = static_cast<Look*>(context);
    if (l->looks.fetch_add(1) == 0) l->map->updateLastReadTime();
    return false;
  };
  std::atomic<std::uint32_t> woken{99};
  std::atomic<pid_t> tid{0};
  std::thread waiter([&] {
    tid = static_cast<pid_t>(syscall(SYS_gettid));
    woken = lrc1_->waitForSignal(kWaitForever, readElsewhere, &look);
  });
  ASSERT_TRUE(waitUntil([&] { return tid.load() != 0; }, 5000));
  ASSERT_TRUE(waitUntil([&] { return zorv::test::blockedInSyscall(getpid(), tid.load()) == SYS_futex; }, 5000));
  EXPECT_GE(look.looks.load(), 1);
  usleep(300000);
  bool deadlocked = true;
  ASSERT_EQ(0u, crc_->signalNew(l1, &deadlocked));
  EXPECT_FALSE(deadlocked);
  while (woken.load() == 99) {
    ASSERT_EQ(0u, crc_->signalNew(l1, nullptr));
    usleep(1000);
  }
  waiter.join();
  EXPECT_EQ(0u, woken.load());
  usleep(120000);
  EXPECT_EQ(0u, crc_->signalNew(l1, &deadlocked));
  EXPECT_TRUE(deadlocked);
}
