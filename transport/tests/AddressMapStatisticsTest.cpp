/*
 * Checks the traffic counters kept in the shared address map, both those raised by ring operations
 * and those raised by direct calls. The fixture formats a map for each test and removes it
 * afterwards. In the ring tests a forked child attaches to the owner's rings with its own view of
 * the map and writes; the parent reads the messages and then the counters, so the child's figures
 * must have come through shared memory. The remaining tests call the update methods within one
 * process. Traffic is sorted into four slots by queue type and delivery, while waits and losses
 * are kept per queue type.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <vector>

#include "tests/support/Process.h"
#include "transport/PDEXMessageHeader.h"
#include "transport/TransportQueue.h"
#include "transport/tests/TransportTestSupport.h"

using namespace libtransport;
using zorv::test::Child;
using zorv::test::waitUntil;

namespace {

// The rings belong to entry kOwner and the child writes as kWriter, so the two sides of one
// transfer show up under different entries.
constexpr std::uint8_t kOwner = 1;
constexpr std::uint8_t kWriter = 2;

struct Slot {
  std::uint32_t bytes = 0, largest = 0, smallest = 0, average = 0;
};

// Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value; a failed
// call is reported and the slot is returned all the same.
Slot sent(const AddressMap& map, std::uint32_t index, std::uint32_t slot) {
  Slot s;
  EXPECT_EQ(0u, map.getSentStats(index, slot, s.bytes, s.largest, s.smallest, s.average));
  return s;
}

Slot received(const AddressMap& map, std::uint32_t index, std::uint32_t slot) {
  Slot s;
  EXPECT_EQ(0u, map.getRecvStats(index, slot, s.bytes, s.largest, s.smallest, s.average));
  return s;
}

// Only on_ is changed in SetUp. off_ stays as constructed, so the switched-off test relies on
// statistics being off by default.
class MapStatistics : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test goes on with a map that was
    // not formatted.
    ASSERT_TRUE(ttest::formatMapFile(log_));
    on_.m_statistics = true;
  }
  void TearDown() override {
    SharedMemory shm(&log_.logger, &log_.texts);
    shm.remove("/.zorv_map");
  }

  ttest::Log log_;
  TransportSettings on_;
  TransportSettings off_;
};

}  // namespace

TEST_F(MapStatistics, RingTrafficIsCountedPerSlot) {
  ttest::TestMap ownerMap(on_, log_, kOwner);
  Slot none = sent(ownerMap, kOwner, 0);
  EXPECT_EQ(0u, none.smallest);
  EXPECT_EQ(0u, none.average);

  TransportQueue bulk(&log_.logger, &log_.texts);
  ASSERT_EQ(0u, bulk.create(8192, kOwner, 1, QT_BULK, AT_LRC, on_, &ownerMap));
  TransportQueue control(&log_.logger, &log_.texts);
  ASSERT_EQ(0u, control.create(8192, kOwner, 2, QT_CONTROL, AT_LRC, on_, &ownerMap));

  // Another process writes with its own view of the map.
  Child writer = Child::fork([&] {
    // A gtest failure recorded in a forked child does not reach the parent, so each step that can
    // go wrong returns its own exit code.
    ttest::Log log("writer");
    ttest::TestMap map(on_, log, kWriter);
    TransportQueue b(nullptr, nullptr), c(nullptr, nullptr);
    if (b.attach(kOwner, 1, on_, &map) != 0 || c.attach(kOwner, 2, on_, &map) != 0) return 100;
    std::vector<unsigned char> data(300, 1);
    PDEXMessageHeader header(sAbonentID_t::makeLocal(7));
    if (b.putMessage(data.data(), 100, DT_RELIABLE, sAbonentID_t::makeLocal(kWriter), 100000) != 0) return 1;
    // The recipient header adds 12 bytes to the frame: the same message counts as 300 bytes sent
    // and 312 bytes received.
    if (b.putMessage(data.data(), 300, DT_RELIABLE, sAbonentID_t::makeLocal(0), 100000, &header, nullptr) != 0) return 2;
    if (c.putMessage(data.data(), 40, DT_BEST_EFFORT, sAbonentID_t::makeLocal(kWriter), 100000) != 0) return 3;
    // Too long for best effort: dropped and counted as lost on both sides.
    data.resize(20000);
    // The dropped 20000 bytes show up as a loss only: the writer's slot 1 stays at the 40 bytes of
    // the message before.
    if (c.putMessage(data.data(), 20000, DT_BEST_EFFORT, sAbonentID_t::makeLocal(kWriter), 100000) != 5) return 4;
    return 0;
  });
  // Once the child has ended, its sent counters are final and all its messages lie in the rings.
  ASSERT_EQ(0, writer.waitExitCode(10000));

  // Sent: bulk reliable (slot 2) 100 + 300 bytes of payload, the recipient list not counted;
  // the message with sender index 0 also counts as the daemon's.
  Slot s = sent(ownerMap, kWriter, 2);
  EXPECT_EQ(400u, s.bytes);
  EXPECT_EQ(300u, s.largest);
  EXPECT_EQ(100u, s.smallest);
  EXPECT_EQ(200u, s.average);
  // Daemon control, best effort, shares slot 1 with low latency.
  EXPECT_EQ(40u, sent(ownerMap, kWriter, 1).bytes);
  EXPECT_EQ(0u, sent(ownerMap, kWriter, 0).bytes);
  EXPECT_EQ(0u, sent(ownerMap, kWriter, 3).bytes);

  std::vector<unsigned char> buffer(1000);
  std::uint32_t length = 0, delivery = 0;
  sAbonentID_t sender;
  ASSERT_EQ(0u, bulk.getMessage(buffer.data(), length, delivery, sender, 1000, 100000));
  ASSERT_EQ(0u, bulk.getMessage(buffer.data(), length, delivery, sender, 1000, 100000));
  ASSERT_EQ(0u, control.getMessage(buffer.data(), length, delivery, sender, 1000, 100000));
  // Received: frame lengths, with the recipient list.
  Slot r = received(ownerMap, kOwner, 2);
  EXPECT_EQ(100u + 312u, r.bytes);
  EXPECT_EQ(312u, r.largest);
  EXPECT_EQ(100u, r.smallest);
  EXPECT_EQ(40u, received(ownerMap, kOwner, 1).bytes);

  // Preset to 9, a value no check below expects, so an output that is left unwritten cannot pass.
  std::uint32_t waits = 9, waitTime = 9, lost = 9;
  ASSERT_EQ(0u, ownerMap.getOutputQueueStats(kWriter, QT_CONTROL, waits, waitTime, lost));
  // One dropped message counts once in the writer's output record and once in the ring owner's
  // input record.
  EXPECT_EQ(1u, lost);
  ASSERT_EQ(0u, ownerMap.getInputQueueStats(kOwner, QT_CONTROL, waits, waitTime, lost));
  EXPECT_EQ(1u, lost);
  ASSERT_EQ(0u, ownerMap.getInputQueueStats(kOwner, QT_BULK, waits, waitTime, lost));
  EXPECT_EQ(0u, lost);
  // Both arguments are one past the end: entries run from 0 to 255 and queue types from 0 to 3.
  EXPECT_EQ(2u, ownerMap.getSentStats(256, 0, s.bytes, s.largest, s.smallest, s.average));
  EXPECT_EQ(2u, ownerMap.getInputQueueStats(kOwner, 4, waits, waitTime, lost));
}

TEST_F(MapStatistics, WritersThatWaitForRoomAreCounted) {
  ttest::TestMap ownerMap(on_, log_, kOwner);
  TransportQueue ring(&log_.logger, &log_.texts);
  ASSERT_EQ(0u, ring.create(8192, kOwner, 0, QT_LOW_LATENCY, AT_LRC, on_, &ownerMap));
  std::vector<unsigned char> data(ring.getMaxLength(), 3);
  // One message of the greatest length fills the ring, so the child's 10 bytes find no room.
  ASSERT_EQ(0u, ring.putMessage(data.data(), ring.getMaxLength(), DT_RELIABLE, sAbonentID_t::makeLocal(kOwner), 0));
  // Shared memory set up before the fork; an ordinary local would be copied and the parent would
  // never see the child's write.
  std::atomic<int>* started = ttest::sharedArray<std::atomic<int>>(1);
  Child writer = Child::fork([&] {
    ttest::Log log("writer");
    ttest::TestMap map(on_, log, kWriter);
    TransportQueue q(nullptr, nullptr);
    if (q.attach(kOwner, 0, on_, &map) != 0) return 100;
    *started = 1;
    return static_cast<int>(q.putMessage(data.data(), 10, DT_RELIABLE, sAbonentID_t::makeLocal(kWriter), 0));
  });
  // The flag only tells that the child has attached. The parent must also see it asleep, or room
  // could be made before the writer ever waits and nothing would be counted.
  ASSERT_TRUE(waitUntil([&] { return started->load() == 1; }, 10000));
  // The writer sleeps waiting for room before any is made.
  ASSERT_TRUE(waitUntil([&] { return zorv::test::blockedInSyscall(writer.pid()) == SYS_futex; }, 10000));
  std::vector<unsigned char> buffer(data.size());
  std::uint32_t length = 0, delivery = 0;
  sAbonentID_t sender;
  ASSERT_EQ(0u, ring.getMessage(buffer.data(), length, delivery, sender, static_cast<std::uint32_t>(buffer.size()), 100000));
  ASSERT_EQ(0, writer.waitExitCode(10000));
  std::uint32_t waits = 0, waitTime = 0, lost = 0;
  ASSERT_EQ(0u, ownerMap.getOutputQueueStats(kWriter, QT_LOW_LATENCY, waits, waitTime, lost));
  // Only a lower bound: how often the writer sleeps before it gets its room is left open.
  EXPECT_GE(waits, 1u);
  ASSERT_EQ(0u, ownerMap.getInputQueueStats(kOwner, QT_LOW_LATENCY, waits, waitTime, lost));
  EXPECT_GE(waits, 1u);
}

TEST_F(MapStatistics, SwitchedOffCountsOnlyMulticast) {
  ttest::TestMap map(off_, log_, kOwner);
  // One call for each kind of counter that the setting switches off; entry, queue and network
  // figures must all stay 0.
  map.updateSentStats(kOwner, 100, QT_BULK, DT_RELIABLE);
  map.updateRecvStats(kOwner, 100, QT_BULK, DT_RELIABLE);
  map.incrementLost(kOwner, QT_BULK);
  map.incrementWaits(kOwner, 5, QT_BULK);
  map.updateNetSentStats(100, QT_BULK, DT_RELIABLE);
  map.incrementNetWaits(QT_BULK, DT_RELIABLE);
  for (std::uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(0u, sent(map, kOwner, k).bytes);
    EXPECT_EQ(0u, received(map, kOwner, k).bytes);
  }
  std::uint32_t waits = 9, waitTime = 9, lost = 9;
  ASSERT_EQ(0u, map.getOutputQueueStats(kOwner, QT_BULK, waits, waitTime, lost));
  EXPECT_EQ(0u, waits + waitTime + lost);
  std::uint32_t bytes = 9, largest = 9, smallest = 9, average = 9;
  map.getNetSentStats(2, bytes, largest, smallest, average, waits);
  EXPECT_EQ(0u, bytes + largest + smallest + average + waits);

  // Multicast counts per sender and in total: kOwner shows its own message of 64 bytes, the totals
  // show 2 messages and 64 + 36 = 100 bytes.
  map.updateMCStats(kOwner, 64);
  map.updateMCStats(kWriter, 36);
  std::uint32_t messages = 0;
  ASSERT_EQ(0u, map.getMCStats(kOwner, messages, bytes));
  EXPECT_EQ(1u, messages);
  EXPECT_EQ(64u, bytes);
  map.getMCNetStats(messages, bytes);
  EXPECT_EQ(2u, messages);
  EXPECT_EQ(100u, bytes);
}

TEST_F(MapStatistics, NetworkCountersAndSignalRings) {
  ttest::TestMap map(on_, log_, kOwner);
  // Reliable bulk traffic goes to slot 2, as with the rings: 100 + 50 = 150 bytes in two messages,
  // average 75. The wait below lands in the same slot.
  map.updateNetSentStats(100, QT_BULK, DT_RELIABLE);
  map.updateNetSentStats(50, QT_BULK, DT_RELIABLE);
  map.incrementNetWaits(QT_BULK, DT_RELIABLE);
  map.updateNetRecvStats(70, QT_CONTROL, DT_BEST_EFFORT);
  std::uint32_t bytes = 0, largest = 0, smallest = 0, average = 0, waits = 0;
  map.getNetSentStats(2, bytes, largest, smallest, average, waits);
  EXPECT_EQ(150u, bytes);
  EXPECT_EQ(100u, largest);
  EXPECT_EQ(50u, smallest);
  EXPECT_EQ(75u, average);
  EXPECT_EQ(1u, waits);
  map.getNetRecvStats(1, bytes, largest, smallest, average);
  EXPECT_EQ(70u, bytes);
  map.getNetRecvStats(0, bytes, largest, smallest, average);
  EXPECT_EQ(0u, smallest);

  // Signal-ring traffic (queue type 3) lands in no slot and no queue record.
  map.updateSentStats(kOwner, 4, QT_SIGNAL, DT_RELIABLE);
  map.incrementLost(kOwner, QT_SIGNAL);
  map.incrementWaits(kOwner, 3, QT_SIGNAL);
  for (std::uint32_t k = 0; k < 4; ++k) EXPECT_EQ(0u, sent(map, kOwner, k).bytes);
  std::uint32_t waitTime = 0, lost = 0;
  // The signal queue is accepted as an argument and reads as zeros, unlike queue type 4, which is
  // refused.
  ASSERT_EQ(0u, map.getOutputQueueStats(kOwner, QT_SIGNAL, waits, waitTime, lost));
  EXPECT_EQ(0u, waits + waitTime + lost);
}
