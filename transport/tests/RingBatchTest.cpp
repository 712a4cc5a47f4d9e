// A read that finds several short messages waiting takes them out of the ring in its one
// transaction and hands them out in ring order: across a skip marker and a wrapped frame, up to
// its limits, in front of a damaged frame, and to zero-copy readers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "transport/RingLayout.h"
#include "transport/TransportQueue.h"
#include "transport/tests/TransportTestSupport.h"

using namespace libtransport;

namespace {

constexpr std::uint32_t kIndex = 6;
constexpr std::uint32_t kQueue = 1;

std::vector<unsigned char> message(std::size_t length, std::uint64_t seed) {
  std::vector<unsigned char> m(length);
  ttest::fillPattern(m.data(), length, seed);
  return m;
}

class RingBatch : public testing::Test {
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
  void put(TransportQueue& w, std::size_t length, std::uint64_t seed, std::uint32_t delivery = DT_RELIABLE) {
    auto m = message(length, seed);
    ASSERT_EQ(0u, w.putMessage(m.data(), static_cast<std::uint32_t>(length), delivery, me_, 100000));
  }
  // Reads one message, as a copy or in place, and compares it with the pattern of `seed`.
  void expectMessage(TransportQueue& q, std::size_t length, std::uint64_t seed, bool inPlace = false,
                     std::uint32_t delivery = DT_RELIABLE) {
    std::vector<unsigned char> buffer(length + 64);
    unsigned char* data = buffer.data();
    std::uint32_t got = 0, how = 9;
    sAbonentID_t sender;
    if (inPlace) {
      ASSERT_EQ(0u, q.getMessagePtr(data, got, how, sender, 100000));
    } else {
      ASSERT_EQ(0u, q.getMessage(data, got, how, sender, static_cast<std::uint32_t>(buffer.size()), 100000));
    }
    ASSERT_EQ(length, got);
    EXPECT_TRUE(ttest::checkPattern(data, length, seed)) << "seed " << seed;
    EXPECT_EQ(delivery, how);
    EXPECT_TRUE(sender == me_);
    if (inPlace) {
      EXPECT_EQ(0u, q.removeMessage());
    }
  }

  ttest::Log log_;
  TransportSettings settings_;
  const sAbonentID_t me_ = sAbonentID_t::makeLocal(3);
};

}  // namespace

TEST_F(RingBatch, FramesBehindASkipMarkerOrAcrossTheEndComeInOneRead) {
  for (std::uint32_t type : {std::uint32_t{AT_LRC}, std::uint32_t{AT_PDEX}}) {
    SCOPED_TRACE(type == AT_PDEX ? "daemon ring" : "federate ring");
    auto q = owner(type);
    auto w = writer();
    ttest::RingView view(log_, kIndex, kQueue);
    const std::uint32_t dataSize = q->getMaxLength() + 20;
    ASSERT_EQ(12136u, dataSize);
    // A frame too long to be taken along stops the first read's batch and stays in the ring.
    put(*w, 2000, 1);
    put(*w, 6000, 2);
    expectMessage(*q, 2000, 1);
    EXPECT_EQ(1u, view.header()->pending);
    EXPECT_EQ(2020u, view.header()->readPos);
    put(*w, 3000, 3);
    put(*w, 1100, 4, DT_BEST_EFFORT);
    if (type == AT_PDEX) {
      EXPECT_EQ((11060u + 1120u) % dataSize, view.header()->writePos);
    } else {
      EXPECT_EQ('p', view.data()[11060]);
      EXPECT_EQ(dataSize - 11060, view.header()->wrapGap);
    }
    // The long frame is read straight; the two behind it come out in the same transaction.
    expectMessage(*q, 6000, 2);
    EXPECT_EQ(0u, view.header()->pending);
    EXPECT_EQ(QS_EMPTY, view.header()->state);
    EXPECT_EQ(0u, view.header()->writePos);
    EXPECT_EQ(0u, view.header()->readPos);
    EXPECT_EQ(0u, view.header()->wrapGap);
    EXPECT_EQ(dataSize, view.header()->freeBytes);
    EXPECT_EQ(4u, q->getReadsShm());
    EXPECT_EQ(2u, q->getPending());
    expectMessage(*q, 3000, 3, type != AT_PDEX);
    EXPECT_EQ(1u, q->getPending());
    expectMessage(*q, 1100, 4, false, DT_BEST_EFFORT);
    EXPECT_EQ(0u, q->getPending());
    std::vector<unsigned char> buffer(100);
    std::uint32_t length = 0, delivery = 0;
    sAbonentID_t sender;
    EXPECT_EQ(1u, q->getMessage(buffer.data(), length, delivery, sender, 100, 20000));
  }
}

TEST_F(RingBatch, OneReadTakesAlongAtMostItsLimits) {
  struct Case {
    const char* what;
    std::uint32_t count;
    std::uint32_t length;
    std::uint32_t takenAlong;
  };
  const std::uint32_t fullBytes = RingReader::kBatchBytes / RingReader::kBatchFrameLimit;
  const std::uint32_t held = RingReader::kHeldReadBytes;
  const Case cases[] = {
      // A short first frame is read in one hold of the mutex, taking along frames of at
      // most as many bytes again.
      {"message count", RingReader::kBatchMessages + 2, 1, RingReader::kBatchMessages},
      {"bytes behind a short frame", 30, 100, held / 100},
      {"the longest short frame", 3, held, 1},
      // A longer one is read in a transaction, which takes along more.
      {"one byte longer", 3, held + 1, 2},
      {"bytes, exactly full", fullBytes + 2, RingReader::kBatchFrameLimit, fullBytes},
      {"frame one byte too long", 3, RingReader::kBatchFrameLimit + 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto q = owner(AT_LRC, 1 << 20);
    auto w = writer();
    ttest::RingView view(log_, kIndex, kQueue);
    for (std::uint32_t i = 0; i < c.count; ++i) put(*w, c.length, 100 + i);
    expectMessage(*q, c.length, 100);
    EXPECT_EQ(c.count - 1 - c.takenAlong, view.header()->pending);
    EXPECT_EQ(1 + c.takenAlong, view.header()->reads);
    EXPECT_EQ(c.count - 1, q->getPending());
    // In order, whichever way they are read.
    for (std::uint32_t i = 1; i < c.count; ++i) expectMessage(*q, c.length, 100 + i, i % 2 == 0);
    EXPECT_EQ(0u, q->getPending());
    EXPECT_EQ(c.count, q->getReadsShm());
  }
}

TEST_F(RingBatch, DamagedFrameBehindGoodOnesIsReportedInItsTurn) {
  auto q = owner(AT_LRC);
  auto w = writer();
  for (std::uint64_t seed = 1; seed <= 3; ++seed) put(*w, 100, seed);
  {
    ttest::RingView view(log_, kIndex, kQueue);
    view.data()[240] = 'x';
  }
  // The second is taken along, the damaged third stays in the ring.
  expectMessage(*q, 100, 1);
  EXPECT_EQ(2u, q->getPending());
  EXPECT_FALSE(log_.contains("no frame marker"));
  expectMessage(*q, 100, 2);
  std::vector<unsigned char> buffer(200);
  std::uint32_t length = 0, delivery = 0;
  sAbonentID_t sender;
  EXPECT_EQ(7u, q->getMessage(buffer.data(), length, delivery, sender, 200, 100000));
  EXPECT_TRUE(log_.contains("at offset 392: no frame marker"));
  EXPECT_TRUE(log_.contains("emptied to recover from damage; 1 pending messages lost"));
  put(*w, 50, 4);
  expectMessage(*q, 50, 4);
}

TEST_F(RingBatch, HeldMessageWaitsForABufferLargeEnough) {
  auto q = owner(AT_LRC);
  auto w = writer();
  put(*w, 300, 1);
  put(*w, 300, 2);
  expectMessage(*q, 300, 1);
  std::vector<unsigned char> buffer(300);
  std::uint32_t length = 0, delivery = 0;
  sAbonentID_t sender;
  EXPECT_EQ(5u, q->getMessage(buffer.data(), length, delivery, sender, 299, 100000));
  EXPECT_EQ(300u, length);
  EXPECT_EQ(1u, q->getPending());
  expectMessage(*q, 300, 2);
}

TEST_F(RingBatch, HeldMessageTakenInPlaceKeepsNoWriterOff) {
  auto q = owner(AT_LRC);
  auto w = writer();
  put(*w, 40, 1);
  put(*w, 50, 2);
  expectMessage(*q, 40, 1);
  unsigned char* data = nullptr;
  std::uint32_t length = 0, delivery = 0;
  sAbonentID_t sender;
  ASSERT_EQ(0u, q->getMessagePtr(data, length, delivery, sender, 100000));
  ASSERT_EQ(50u, length);
  // The message is out of the ring already: writers go on, and a second read waits its turn.
  auto m = message(60, 3);
  EXPECT_EQ(0u, w->putMessage(m.data(), 60, DT_RELIABLE, me_, 1000));
  std::vector<unsigned char> buffer(100);
  EXPECT_EQ(3u, q->getMessage(buffer.data(), length, delivery, sender, 100, 1000));
  EXPECT_TRUE(ttest::checkPattern(data, 50, 2));
  EXPECT_EQ(0u, q->removeMessage());
  EXPECT_EQ(3u, q->removeMessage());
  expectMessage(*q, 60, 3);
}
