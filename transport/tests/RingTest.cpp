#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"
#include "transport/PDEXMessageHeader.h"
#include "transport/RingLayout.h"
#include "transport/TransportQueue.h"
#include "transport/tests/TransportTestSupport.h"

using namespace libtransport;
using zorv::test::Child;
using zorv::test::waitUntil;

namespace {

constexpr std::uint32_t kIndex = 5;
constexpr std::uint32_t kQueue = 1;

std::vector<unsigned char> message(std::size_t length, std::uint64_t seed) {
  std::vector<unsigned char> m(length);
  ttest::fillPattern(m.data(), length, seed);
  return m;
}

class Ring : public testing::Test {
 protected:
  std::unique_ptr<TransportQueue> owner(std::uint32_t ownerType, std::uint32_t size = 8192) {
    auto q = std::make_unique<TransportQueue>(&log_.logger, &log_.texts);
    EXPECT_EQ(0u, q->create(size, kIndex, kQueue, QT_BULK, ownerType, settings_, nullptr));
    return q;
  }
  std::unique_ptr<TransportQueue> writer() {
    auto q = std::make_unique<TransportQueue>(&log_.logger, &log_.texts);
    EXPECT_EQ(0u, q->attach(kIndex, kQueue, settings_, nullptr));
    return q;
  }
  // Reads one message and compares it with the pattern of `seed`.
  void expectMessage(TransportQueue& q, std::size_t length, std::uint64_t seed, std::uint32_t timeout = 1000000) {
    std::vector<unsigned char> buffer(length + 64);
    std::uint32_t got = 0, delivery = 9;
    sAbonentID_t sender;
    ASSERT_EQ(0u, q.getMessage(buffer.data(), got, delivery, sender, static_cast<std::uint32_t>(buffer.size()), timeout));
    ASSERT_EQ(length, got);
    EXPECT_TRUE(ttest::checkPattern(buffer.data(), length, seed)) << "seed " << seed;
  }

  ttest::Log log_;
  TransportSettings settings_;
  const sAbonentID_t me_ = sAbonentID_t::makeLocal(2);
};

}  // namespace

TEST_F(Ring, ObjectsAreWholePagesAndGoAwayWithTheirOwner) {
  if (sysconf(_SC_PAGESIZE) != 4096) GTEST_SKIP() << "sizes below assume 4096-byte pages";
  struct stat st {};
  {
    auto big = owner(AT_LRC, 1048676);
    EXPECT_STREQ("/.zorv_shm_5_1", big->getName());
    EXPECT_EQ(1052500u, big->getMaxLength());
    ASSERT_EQ(0, stat("/dev/shm/.zorv_shm_5_1", &st));
    EXPECT_EQ(1052672, st.st_size);
    EXPECT_EQ(4u, big->create(8192, kIndex, kQueue, QT_BULK, AT_LRC, settings_, nullptr));
  }
  EXPECT_NE(0, stat("/dev/shm/.zorv_shm_5_1", &st));
  // A stale object of the same name is replaced.
  ttest::Log other("stale");
  SharedMemory stale(&other.logger, &other.texts);
  void* address = nullptr;
  ASSERT_EQ(0u, stale.create("/.zorv_shm_5_1", 4096, &address));
  stale.detach();
  auto small = owner(AT_LRC, 8192);
  EXPECT_EQ(12116u, small->getMaxLength());
  EXPECT_EQ(12116u, small->getFree());
  ASSERT_EQ(0, stat("/dev/shm/.zorv_shm_5_1", &st));
  EXPECT_EQ(12288, st.st_size);
  auto w = writer();
  EXPECT_EQ(12116u, w->getMaxLength());
  EXPECT_EQ(4u, w->attach(kIndex, kQueue, settings_, nullptr));
  // A ring has one reader, its owner.
  std::uint32_t length = 0, delivery = 0;
  sAbonentID_t sender;
  unsigned char buffer[16];
  EXPECT_EQ(4u, w->getMessage(buffer, length, delivery, sender, sizeof buffer, 1000));
}

// An owner that has left the map closes its rings only after a newcomer given the same index
// may have made its own under the same names: the newcomer's ring stays, in use.
TEST_F(Ring, AnOwnerClosingLateLeavesTheRingANewcomerMadeUnderItsName) {
  auto leaving = owner(AT_LRC);
  struct stat before {}, after {};
  ASSERT_EQ(0, stat("/dev/shm/.zorv_shm_5_1", &before));
  auto newcomer = owner(AT_LRC);
  ASSERT_EQ(0, stat("/dev/shm/.zorv_shm_5_1", &after));
  ASSERT_NE(before.st_ino, after.st_ino);
  leaving.reset();
  ASSERT_EQ(0, stat("/dev/shm/.zorv_shm_5_1", &after)) << "the newcomer's ring was deleted";
  auto w = writer();
  const std::vector<unsigned char> m = message(100, 7);
  ASSERT_EQ(0u, w->putMessage(m.data(), 100, DT_RELIABLE, me_, 0));
  expectMessage(*newcomer, 100, 7);
  // Its own ring its owner deletes as before.
  w.reset();
  newcomer.reset();
  EXPECT_NE(0, stat("/dev/shm/.zorv_shm_5_1", &after));
}

// The name of a ring belongs to the process whose entry has its index. One that comes after a
// leaving owner makes its ring under the name (the leftover goes first); the owner's close,
// coming later, leaves that ring alone.
TEST_F(Ring, AnOwnerThatClosesLateLeavesTheRingMadeUnderItsNameSince) {
  auto q = owner(AT_LRC);
  std::atomic<int>* step = ttest::sharedArray<std::atomic<int>>(1);
  Child successor = Child::fork([&] {
    TransportQueue mine(nullptr, nullptr);
    if (mine.create(8192, kIndex, kQueue, QT_BULK, AT_LRC, settings_, nullptr) != 0) return 1;
    *step = 1;
    while (step->load() != 2) usleep(1000);
    return 0;
  });
  ASSERT_TRUE(waitUntil([&] { return step->load() == 1; }, 10000)) << "successor exit " << successor.waitExitCode(0);
  q->releaseName();
  q.reset();
  struct stat st {};
  ASSERT_EQ(0, stat("/dev/shm/.zorv_shm_5_1", &st));
  auto w = writer();
  EXPECT_EQ(successor.pid(), w->getOwnerPid());
  w.reset();
  *step = 2;
  EXPECT_EQ(0, successor.waitExitCode(10000));
  // Its owner's close removes it.
  EXPECT_NE(0, stat("/dev/shm/.zorv_shm_5_1", &st));
}

TEST_F(Ring, ClosedOrUnopenedRingsRefuse) {
  TransportQueue closed(&log_.logger, &log_.texts);
  unsigned char byte = 1;
  std::uint32_t length = 0, delivery = 0;
  sAbonentID_t sender;
  EXPECT_EQ(3u, closed.putMessage(&byte, 1, DT_RELIABLE, me_, 1000));
  EXPECT_EQ(3u, closed.getMessage(&byte, length, delivery, sender, 1, 1000));
  EXPECT_EQ(3u, closed.removeMessage());
  EXPECT_EQ(0u, closed.getMaxLength());
  EXPECT_EQ(0u, closed.getPending());
  EXPECT_EQ(7u, closed.attach(kIndex, kQueue, settings_, nullptr));

  auto q = owner(AT_LRC);
  auto w = writer();
  // Fill the ring, then have a writer wait for room without a deadline in another process.
  auto m = message(q->getMaxLength(), 1);
  ASSERT_EQ(0u, w->putMessage(m.data(), static_cast<std::uint32_t>(m.size()), DT_RELIABLE, me_, 0));
  std::atomic<int>* attached = ttest::sharedArray<std::atomic<int>>(1);
  Child blocked = Child::fork([&] {
    TransportQueue mine(nullptr, nullptr);
    if (mine.attach(kIndex, kQueue, settings_, nullptr) != 0) return 100;
    *attached = 1;
    return static_cast<int>(mine.putMessage(m.data(), 100, DT_RELIABLE, me_, 0));
  });
  ASSERT_TRUE(waitUntil([&] { return attached->load() == 1; }, 10000));
  ASSERT_TRUE(waitUntil([&] { return zorv::test::blockedInSyscall(blocked.pid()) == SYS_futex; }, 10000));
  q.reset();  // the owner closes: waiting writers are woken and refused
  EXPECT_EQ(3, blocked.waitExitCode(20000));
  EXPECT_EQ(3u, w->putMessage(m.data(), 10, DT_RELIABLE, me_, 1000));
}

TEST_F(Ring, ExactMaximumIsOneFrameAndOneByteMoreIsLong) {
  auto q = owner(AT_LRC);
  const std::uint32_t max = q->getMaxLength();
  auto exact = message(max, 10);
  ASSERT_EQ(0u, q->putMessage(exact.data(), max, DT_RELIABLE, me_, 100000));
  EXPECT_EQ(1u, q->getPending());
  EXPECT_EQ(0u, q->getFree());
  expectMessage(*q, max, 10);

  auto longer = message(max + 1, 11);
  EXPECT_EQ(5u, q->putMessage(longer.data(), max + 1, DT_BEST_EFFORT, me_, 100000));
  EXPECT_EQ(1u, q->getDropped());
  EXPECT_EQ(0u, q->getPending());

  // Sent reliably it travels in parts: the writer waits for the reader after the first.
  Child child = Child::fork([&] {
    TransportQueue w(nullptr, nullptr);
    if (w.attach(kIndex, kQueue, settings_, nullptr) != 0) return 100;
    return static_cast<int>(w.putMessage(longer.data(), max + 1, DT_RELIABLE, me_, 0));
  });
  ttest::RingView view(log_, kIndex, kQueue);
  ASSERT_TRUE(waitUntil([&] { return view.header()->state == QS_LONG_PART_READY; }, 10000));
  EXPECT_EQ(1u, q->getPending());  // the part waits although nothing is pending yet
  EXPECT_EQ(0u, view.header()->pending);
  expectMessage(*q, max + 1, 11);
  EXPECT_EQ(0, child.waitExitCode(10000));
  EXPECT_EQ(QS_EMPTY, view.header()->state);
}

TEST_F(Ring, FrameThatDoesNotFitTheTailGoesToTheStartOrWraps) {
  for (std::uint32_t type : {std::uint32_t{AT_LRC}, std::uint32_t{AT_PDEX}}) {
    SCOPED_TRACE(type);
    auto q = owner(type);
    auto w = writer();
    ttest::RingView view(log_, kIndex, kQueue);
    const std::uint32_t dataSize = q->getMaxLength() + 20;
    auto a = message(6000, 1), b = message(5000, 2), c = message(3000, 3);
    ASSERT_EQ(0u, w->putMessage(a.data(), 6000, DT_RELIABLE, me_, 100000));
    ASSERT_EQ(0u, w->putMessage(b.data(), 5000, DT_RELIABLE, me_, 100000));
    EXPECT_EQ(11040u, view.header()->writePos);
    expectMessage(*q, 6000, 1);
    EXPECT_EQ(6020u, view.header()->readPos);
    ASSERT_EQ(0u, w->putMessage(c.data(), 3000, DT_RELIABLE, me_, 100000));
    if (type == AT_PDEX) {
      // The daemon's frame runs over the end and continues at the start.
      EXPECT_EQ((11040u + 3020u) % dataSize, view.header()->writePos);
      EXPECT_EQ(0u, view.header()->wrapGap);
    } else {
      // Others leave a skip marker and start over at offset 0, in front of the unread frame.
      EXPECT_EQ('p', view.data()[11040]);
      EXPECT_EQ(dataSize - 11040, view.header()->wrapGap);
      EXPECT_EQ(3020u, view.header()->writePos);
      // What is left in front of the unread frame is too small for 3001 more bytes.
      auto d = message(3001, 4);
      EXPECT_EQ(5u, w->putMessage(d.data(), 3001, DT_RELIABLE, me_, 50000));
      EXPECT_EQ(5u, w->putMessage(d.data(), 3001, DT_BEST_EFFORT, me_, 50000));
    }
    expectMessage(*q, 5000, 2);
    expectMessage(*q, 3000, 3);
    // Everything read: both positions are back at the start and the ring is empty.
    EXPECT_EQ(0u, view.header()->writePos);
    EXPECT_EQ(0u, view.header()->readPos);
    EXPECT_EQ(0u, view.header()->wrapGap);
    EXPECT_EQ(QS_EMPTY, view.header()->state);
    EXPECT_EQ(dataSize, view.header()->freeBytes);
    EXPECT_EQ(3u, q->getReadsShm());
  }
}

TEST_F(Ring, FrameFillingTheWholeAreaLeavesNoRoom) {
  for (std::uint32_t type : {std::uint32_t{AT_LRC}, std::uint32_t{AT_PDEX}}) {
    SCOPED_TRACE(type);
    auto q = owner(type);
    auto w = writer();
    const std::uint32_t max = q->getMaxLength();
    auto full = message(max, 20), small = message(10, 21);
    ASSERT_EQ(0u, w->putMessage(full.data(), max, DT_RELIABLE, me_, 100000));
    EXPECT_EQ(0u, q->getFree());
    // Nothing may go over the unread frame, whatever the positions look like.
    EXPECT_EQ(5u, w->putMessage(small.data(), 10, DT_BEST_EFFORT, me_, 50000));
    EXPECT_EQ(5u, w->putMessage(small.data(), 10, DT_RELIABLE, me_, 50000));
    EXPECT_EQ(1u, q->getDropped());
    expectMessage(*q, max, 20);
    ASSERT_EQ(0u, w->putMessage(small.data(), 10, DT_RELIABLE, me_, 50000));
    expectMessage(*q, 10, 21);
  }
}

// Reliable senders that keep the CRC's input full leave room for best-effort frames (the
// members' heartbeats): a sixteenth of the area. Any other ring fills to the brim either way,
// and a frame too long for the CRC's share fits its ring when empty.
TEST_F(Ring, TheCrcsRingLeavesASixteenthOfItsRoomToBestEffortFrames) {
  for (std::uint32_t type : {std::uint32_t{AT_LRC}, std::uint32_t{AT_CRC}}) {
    SCOPED_TRACE(type);
    auto q = owner(type);
    auto w = writer();
    const std::uint32_t area = q->getMaxLength() + kFrameHeadSize;
    auto m = message(100, 30);
    unsigned reliable = 0, bestEffort = 0;
    while (w->putMessage(m.data(), 100, DT_RELIABLE, me_, 1000) == 0) ++reliable;
    const std::uint32_t left = q->getFree() + kFrameHeadSize;
    while (w->putMessage(m.data(), 100, DT_BEST_EFFORT, me_, 1000) == 0) ++bestEffort;
    if (type == AT_CRC) {
      EXPECT_GE(left, area / 16) << reliable << " reliable frames";
      EXPECT_LT(left, area / 16 + 120) << reliable << " reliable frames";
      EXPECT_EQ(left / 120, bestEffort);
    } else {
      EXPECT_LT(left, 120u);
      EXPECT_EQ(0u, bestEffort);
    }
    EXPECT_EQ(1u, q->getDropped());
    for (unsigned i = 0; i < reliable + bestEffort; ++i) expectMessage(*q, 100, 30);
    auto full = message(q->getMaxLength(), 31);
    ASSERT_EQ(0u, w->putMessage(full.data(), q->getMaxLength(), DT_RELIABLE, me_, 100000));
    expectMessage(*q, q->getMaxLength(), 31);
  }
}

TEST_F(Ring, SmallBufferGetsTheNeededLength) {
  auto q = owner(AT_LRC);
  auto m = message(300, 5);
  ASSERT_EQ(0u, q->putMessage(m.data(), 300, DT_BEST_EFFORT, me_, 100000));
  std::vector<unsigned char> buffer(300);
  std::uint32_t length = 0, delivery = 9;
  sAbonentID_t sender;
  EXPECT_EQ(5u, q->getMessage(buffer.data(), length, delivery, sender, 299, 100000));
  EXPECT_EQ(300u, length);
  EXPECT_EQ(1u, q->getPending());
  ASSERT_EQ(0u, q->getMessage(buffer.data(), length, delivery, sender, 300, 100000));
  EXPECT_EQ(300u, length);
  EXPECT_EQ(std::uint32_t{DT_BEST_EFFORT}, delivery);
  EXPECT_TRUE(sender == me_);
  EXPECT_TRUE(ttest::checkPattern(buffer.data(), 300, 5));
  // An empty ring answers 1 at the deadline.
  EXPECT_EQ(1u, q->getMessage(buffer.data(), length, delivery, sender, 300, 20000));
}

TEST_F(Ring, ZeroCopyReadHoldsWritersOffUntilRemoved) {
  auto q = owner(AT_LRC);
  auto m = message(1000, 7);
  ASSERT_EQ(0u, q->putMessage(m.data(), 1000, DT_RELIABLE, me_, 100000));
  unsigned char* data = nullptr;
  std::uint32_t length = 0, delivery = 9;
  sAbonentID_t sender;
  ASSERT_EQ(0u, q->getMessagePtr(data, length, delivery, sender, 100000));
  ASSERT_EQ(1000u, length);
  EXPECT_TRUE(ttest::checkPattern(data, 1000, 7));
  EXPECT_EQ(std::uint32_t{DT_RELIABLE}, delivery);
  EXPECT_EQ(3u, q->getMessagePtr(data, length, delivery, sender, 1000));

  auto tryWrite = [&](std::uint32_t delivery) {
    return Child::fork([&, delivery] {
      TransportQueue w(nullptr, nullptr);
      if (w.attach(kIndex, kQueue, settings_, nullptr) != 0) return 100;
      return static_cast<int>(w.putMessage(m.data(), 10, delivery, me_, 100000));
    });
  };
  // Busy until the deadline, for reliable and best-effort writers alike.
  EXPECT_EQ(1, tryWrite(DT_RELIABLE).waitExitCode(10000));
  EXPECT_EQ(1, tryWrite(DT_BEST_EFFORT).waitExitCode(10000));
  EXPECT_EQ(0u, q->getDropped());
  EXPECT_EQ(0u, q->removeMessage());
  EXPECT_EQ(3u, q->removeMessage());
  EXPECT_EQ(0, tryWrite(DT_RELIABLE).waitExitCode(10000));
  expectMessage(*q, 10, 7);
}

TEST_F(Ring, DaemonRingsCannotBeReadInPlace) {
  auto q = owner(AT_PDEX);
  auto m = message(10, 1);
  ASSERT_EQ(0u, q->putMessage(m.data(), 10, DT_RELIABLE, me_, 100000));
  unsigned char* data = nullptr;
  std::uint32_t length = 0, delivery = 0;
  sAbonentID_t sender;
  EXPECT_EQ(4u, q->getMessagePtr(data, length, delivery, sender, 1000));
  expectMessage(*q, 10, 1);
}

TEST_F(Ring, RecipientListTravelsInFrontOfThePayload) {
  auto q = owner(AT_PDEX);
  std::vector<sAbonentID_t> ids(3);
  for (int i = 0; i < 3; ++i) ids[i] = sAbonentID_t::makeLocal(static_cast<std::uint8_t>(10 + i));
  PDEXMessageHeader header(&ids);
  auto m = message(500, 9);
  ASSERT_EQ(0u, q->putMessage(m.data(), 500, DT_RELIABLE, me_, 100000, &header, nullptr));
  std::vector<unsigned char> buffer(1000);
  std::uint32_t length = 0, delivery = 0;
  sAbonentID_t sender;
  ASSERT_EQ(0u, q->getMessage(buffer.data(), length, delivery, sender, 1000, 100000));
  ASSERT_EQ(28u + 500u, length);
  PDEXMessageHeader back(buffer.data(), length);
  ASSERT_TRUE(back.isValid());
  EXPECT_EQ(3u, back.getCount());
  sAbonentID_t id;
  EXPECT_EQ(0u, back.getRecipient(2, id));
  EXPECT_EQ(12, id.local);
  EXPECT_TRUE(ttest::checkPattern(buffer.data() + back.getSize(), 500, 9));
}

// A reliable message marked DT_ORDERS_TIME is handed back with the mark, whichever way it is
// read (alone, behind another in a batch, in a transaction, as a long message in parts); a
// best-effort one never carries it, and an unmarked one never gets it.
TEST_F(Ring, TheOrdersTimeMarkComesBackWithTheReliableMessagesMarked) {
  auto q = owner(AT_LRC);
  struct Sent {
    std::uint32_t delivery;
    std::size_t length;
    std::uint32_t expected;
  };
  const std::uint32_t marked = DT_RELIABLE | DT_ORDERS_TIME;
  const Sent sent[] = {{marked, 100, marked},
                       {DT_BEST_EFFORT | DT_ORDERS_TIME, 100, DT_BEST_EFFORT},
                       {DT_RELIABLE, 100, DT_RELIABLE},
                       {marked, 3000, marked}};
  for (std::uint64_t i = 0; i < 4; ++i) {
    auto m = message(sent[i].length, 40 + i);
    ASSERT_EQ(0u, q->putMessage(m.data(), static_cast<std::uint32_t>(sent[i].length), sent[i].delivery, me_, 100000));
  }
  std::vector<unsigned char> buffer(4000);
  for (std::uint64_t i = 0; i < 4; ++i) {
    std::uint32_t length = 0, delivery = 9;
    sAbonentID_t sender;
    ASSERT_EQ(0u, q->getMessage(buffer.data(), length, delivery, sender, 4000, 100000));
    EXPECT_EQ(sent[i].length, length);
    EXPECT_EQ(sent[i].expected, delivery) << "message " << i;
  }
  const std::uint32_t longLength = (q->getMaxLength() + 20) * 5 / 2;
  auto longMessage = message(longLength, 50);
  Child writer = Child::fork([&] {
    TransportQueue w(nullptr, nullptr);
    if (w.attach(kIndex, kQueue, settings_, nullptr) != 0) return 100;
    return static_cast<int>(w.putMessage(longMessage.data(), longLength, marked, me_, 1000000));
  });
  ASSERT_TRUE(zorv::test::waitWhileRunning([&] { return q->getPending() == 1; }, {&writer}, 10000));
  std::vector<unsigned char> all(longLength);
  std::uint32_t length = 0, delivery = 9;
  sAbonentID_t sender;
  ASSERT_EQ(0u, q->getMessage(all.data(), length, delivery, sender, longLength, 1000000));
  EXPECT_EQ(longLength, length);
  EXPECT_EQ(marked, delivery);
  EXPECT_TRUE(ttest::checkPattern(all.data(), longLength, 50));
  EXPECT_EQ(0, writer.waitExitCode(10000));
}

TEST_F(Ring, AttachGivesUpOnARingItsCreatorHasNotFinished) {
  SharedMemory half(&log_.logger, &log_.texts);
  void* address = nullptr;
  ASSERT_EQ(0u, half.create(TransportQueue::generateName(kIndex, kQueue).c_str(), 4096, &address));
  TransportQueue w(&log_.logger, &log_.texts);
  EXPECT_EQ(7u, w.attach(kIndex, kQueue, settings_, nullptr));
  EXPECT_TRUE(log_.contains("The message ring /.zorv_shm_5_1 has not been set up by its owner"));
  // A header whose sizes disagree with each other is refused as well.
  auto* h = static_cast<sQueueHeader_t*>(address);
  h->dataSize = 100000;
  h->maxLength = 100000 - 20;
  h->totalSize = 100152;
  EXPECT_EQ(7u, w.attach(kIndex, kQueue, settings_, nullptr));
  h->dataSize = 3944;
  h->maxLength = 3944;
  h->totalSize = 4096;
  EXPECT_EQ(7u, w.attach(kIndex, kQueue, settings_, nullptr));
  EXPECT_TRUE(log_.contains("inconsistent header"));
  half.detach();
  half.remove(TransportQueue::generateName(kIndex, kQueue).c_str());
}

TEST_F(Ring, LongMessageOfThreeAndAHalfAreasWithASecondWriter) {
  auto q = owner(AT_LRC);
  const std::uint32_t dataSize = q->getMaxLength() + 20;
  const std::uint32_t longLength = dataSize * 7 / 2;
  auto longMessage = message(longLength, 30);
  auto shortMessage = message(100, 31);
  std::atomic<int>* failures = ttest::sharedArray<std::atomic<int>>(1);
  Child first = Child::fork([&] {
    TransportQueue w(nullptr, nullptr);
    if (w.attach(kIndex, kQueue, settings_, nullptr) != 0) return 100;
    return static_cast<int>(w.putMessage(longMessage.data(), longLength, DT_RELIABLE, me_, 20000));
  });
  ASSERT_TRUE(waitUntil([&] { return q->getPending() == 1; }, 10000));
  Child second = Child::fork([&] {
    TransportQueue w(nullptr, nullptr);
    if (w.attach(kIndex, kQueue, settings_, nullptr) != 0) return 100;
    for (;;) {
      std::uint32_t rc = w.putMessage(shortMessage.data(), 100, DT_RELIABLE, sAbonentID_t::makeLocal(3), 20000);
      if (rc == 0) return 0;
      if (rc != 1 && rc != 5) return static_cast<int>(rc);
      (*failures)++;
    }
  });
  ASSERT_TRUE(waitUntil([&] { return failures->load() > 0; }, 10000));
  // The long message comes first and whole; the short one follows it.
  std::vector<unsigned char> buffer(longLength);
  std::uint32_t length = 0, delivery = 0;
  sAbonentID_t sender;
  ASSERT_EQ(0u, q->getMessage(buffer.data(), length, delivery, sender, longLength, 1000000));
  ASSERT_EQ(longLength, length);
  EXPECT_TRUE(ttest::checkPattern(buffer.data(), longLength, 30));
  EXPECT_TRUE(sender == me_);
  EXPECT_EQ(0, first.waitExitCode(10000));
  EXPECT_EQ(0, second.waitExitCode(10000));
  ASSERT_EQ(0u, q->getMessage(buffer.data(), length, delivery, sender, longLength, 1000000));
  EXPECT_EQ(100u, length);
  EXPECT_TRUE(sender == sAbonentID_t::makeLocal(3));
  EXPECT_TRUE(ttest::checkPattern(buffer.data(), 100, 31));

  // The same through a zero-copy read, assembled in the reader's own buffer.
  Child third = Child::fork([&] {
    TransportQueue w(nullptr, nullptr);
    if (w.attach(kIndex, kQueue, settings_, nullptr) != 0) return 100;
    return static_cast<int>(w.putMessage(longMessage.data(), longLength, DT_RELIABLE, me_, 0));
  });
  unsigned char* data = nullptr;
  ASSERT_EQ(0u, q->getMessagePtr(data, length, delivery, sender, 1000000));
  ASSERT_EQ(longLength, length);
  EXPECT_TRUE(ttest::checkPattern(data, longLength, 30));
  EXPECT_EQ(0u, q->removeMessage());
  EXPECT_EQ(0, third.waitExitCode(10000));
  EXPECT_EQ(0u, q->getPending());
}

// A best-effort message does not wait for room: one kept out by a long message until its
// time-out is dropped, and counted as dropped like one that found the ring full.
TEST_F(Ring, ABestEffortMessageKeptOutByALongOneIsCountedAsDropped) {
  auto q = owner(AT_LRC);
  const std::uint32_t dataSize = q->getMaxLength() + 20;
  const std::uint32_t longLength = dataSize * 2;
  auto longMessage = message(longLength, 40);
  Child first = Child::fork([&] {
    TransportQueue w(nullptr, nullptr);
    if (w.attach(kIndex, kQueue, settings_, nullptr) != 0) return 100;
    return static_cast<int>(w.putMessage(longMessage.data(), longLength, DT_RELIABLE, me_, 0));
  });
  // Its first part is in; the rest waits for the reader.
  ASSERT_TRUE(waitUntil([&] { return q->getPending() == 1; }, 10000));
  auto w = writer();
  auto shortMessage = message(100, 41);
  EXPECT_EQ(static_cast<std::uint32_t>(RC_NO_ROOM),
            w->putMessage(shortMessage.data(), 100, DT_BEST_EFFORT, sAbonentID_t::makeLocal(3), 50000));
  EXPECT_EQ(1u, q->getDropped());

  std::vector<unsigned char> buffer(longLength);
  std::uint32_t length = 0, delivery = 0;
  sAbonentID_t sender;
  ASSERT_EQ(0u, q->getMessage(buffer.data(), length, delivery, sender, longLength, 1000000));
  EXPECT_EQ(longLength, length);
  EXPECT_EQ(0, first.waitExitCode(10000));
}

TEST_F(Ring, MessagesAboveTheLimitAreRefused) {
  auto q = owner(AT_LRC);
  std::vector<unsigned char> huge(kMaxRingMessage + 1);
  EXPECT_EQ(2u, q->putMessage(huge.data(), kMaxRingMessage + 1, DT_RELIABLE, me_, 1000));
  EXPECT_TRUE(log_.contains("does not fit message ring 1 of abonent 5"));
  EXPECT_EQ(2u, q->putMessage(nullptr, 10, DT_RELIABLE, me_, 1000));
  EXPECT_EQ(2u, q->putMessage(huge.data(), 10, 7, me_, 1000));
  EXPECT_EQ(0u, q->getPending());
}

// Writers of this process that wait for room when the owner closes the ring are woken, see the
// ring closed and leave without taking its mutex again; the owner leaves the mutex free.
TEST_F(Ring, WritersWokenByTheOwnersCloseLeaveItsMutexAlone) {
  auto q = owner(AT_LRC);
  auto w = writer();
  auto full = message(q->getMaxLength(), 1);
  ASSERT_EQ(0u, w->putMessage(full.data(), static_cast<std::uint32_t>(full.size()), DT_RELIABLE, me_, 0));
  // A look at the header through a mapping of the test's own, which outlives the ring's name.
  const int fd = ::open("/dev/shm/.zorv_shm_5_1", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  void* mapped = ::mmap(nullptr, kQueueHeaderSize, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  ASSERT_NE(MAP_FAILED, mapped);
  const auto* header = static_cast<const sQueueHeader_t*>(mapped);

  constexpr int kWriters = 4;
  std::atomic<int> refused{0};
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i)
    writers.emplace_back([&] {
      TransportQueue mine(nullptr, nullptr);
      if (mine.attach(kIndex, kQueue, settings_, nullptr) != 0) return;
      // No deadline: only the close ends the wait.
      if (mine.putMessage(full.data(), 100, DT_RELIABLE, me_, 0) == RC_NOT_OPEN) ++refused;
    });
  ASSERT_TRUE(waitUntil([&] { return __atomic_load_n(&header->condition.waiters, __ATOMIC_SEQ_CST) == kWriters; },
                        10000));
  q.reset();
  for (auto& t : writers) t.join();
  EXPECT_EQ(kWriters, refused.load());
  EXPECT_EQ(1, __atomic_load_n(&header->closed, __ATOMIC_SEQ_CST));
  EXPECT_EQ(0u, __atomic_load_n(&header->condition.waiters, __ATOMIC_SEQ_CST));
  // Free, and not destroyed (the platform marks a destroyed mutex with kind -1): a writer that
  // takes it late can let it go.
  EXPECT_EQ(0, __atomic_load_n(&header->mutex.__data.__lock, __ATOMIC_SEQ_CST));
  EXPECT_NE(-1, header->mutex.__data.__kind);
  ::munmap(mapped, kQueueHeaderSize);
}

namespace {

// State letter and wait channel of a process, from /proc.
char processState(pid_t pid) {
  const std::string stat = zorv::test::readTextFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

bool sleepsOnAFutex(pid_t pid) {
  return processState(pid) == 'S' &&
         zorv::test::readTextFile("/proc/" + std::to_string(pid) + "/wchan").find("futex") != std::string::npos;
}

}  // namespace

// Writers of other processes that began to take the ring's mutex before the owner closed the
// ring, and get it only after, let it go again and leave: the one that gets it first must not
// keep it from the others. Both writers sleep on the mutex (held here), are stopped, and go on
// only once the owner has closed the ring.
TEST_F(Ring, WritersThatTakeTheMutexOnlyAfterTheCloseAllLeave) {
  auto q = owner(AT_LRC);
  const int fd = ::open("/dev/shm/.zorv_shm_5_1", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  void* mapped = ::mmap(nullptr, kQueueHeaderSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  ASSERT_NE(MAP_FAILED, mapped);
  auto* header = static_cast<sQueueHeader_t*>(mapped);
  ASSERT_EQ(0, pthread_mutex_lock(&header->mutex));
  // Let go however the test ends: the owner's close below takes the mutex too.
  struct Held {
    pthread_mutex_t* mutex;
    ~Held() {
      if (mutex) pthread_mutex_unlock(mutex);
    }
  } held{&header->mutex};

  const TransportSettings settings = settings_;
  const sAbonentID_t me = me_;
  std::vector<Child> writers;
  for (int i = 0; i < 2; ++i)
    writers.push_back(Child::fork([settings, me] {
      TransportQueue mine(nullptr, nullptr);
      if (mine.attach(kIndex, kQueue, settings, nullptr) != 0) return 1;
      const unsigned char data[4] = {1, 2, 3, 4};
      return mine.putMessage(data, sizeof data, DT_RELIABLE, me, 0) == RC_NOT_OPEN ? 0 : 2;
    }));
  for (Child& w : writers) {
    ASSERT_TRUE(waitUntil([&] { return sleepsOnAFutex(w.pid()); }, 10000)) << processState(w.pid());
    w.signal(SIGSTOP);
    ASSERT_TRUE(waitUntil([&] { return processState(w.pid()) == 'T'; }, 10000));
  }
  held.mutex = nullptr;
  ASSERT_EQ(0, pthread_mutex_unlock(&header->mutex));
  q.reset();
  for (Child& w : writers) w.signal(SIGCONT);
  for (Child& w : writers) EXPECT_EQ(0, w.waitExitCode(20000));
  EXPECT_EQ(0, __atomic_load_n(&header->mutex.__data.__lock, __ATOMIC_SEQ_CST));
  ::munmap(mapped, kQueueHeaderSize);
}
