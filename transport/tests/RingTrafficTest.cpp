// Several writer processes and one reader exchange thousands of messages of random sizes, from
// one byte to several data areas, reliable and best effort, through one ring.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tests/support/Process.h"
#include "transport/PDEXMessageHeader.h"
#include "transport/TransportQueue.h"
#include "transport/TransportUtilities.h"
#include "transport/tests/TransportTestSupport.h"

using namespace libtransport;
using zorv::test::Child;

namespace {

constexpr std::uint32_t kIndex = 9;
constexpr std::uint32_t kQueue = 1;
constexpr int kWriters = 3;
constexpr int kMessagesPerWriter = 1000;

// Each writer process updates its own element and the reader polls it, so the fields are atomics
// and the array has to stay shared across the fork.
struct WriterCounts {
  std::atomic<std::uint32_t> reliableSent{0};
  std::atomic<std::uint32_t> bestEffortSent{0};
  std::atomic<std::uint32_t> bestEffortDropped{0};
  std::atomic<int> finished{0};
};

// What writer w sends as its n-th message of a kind; the reader derives the same.
struct Plan {
  std::uint32_t length;
  std::uint64_t seed;
  std::uint32_t recipients;
};

// Writer, kind and number are packed into separate bits of the generator seed, so no two messages
// share a plan: writer 2, kind 1, number 5 gives 0x20100000005. Both sides must draw from the
// generator in the same order; an added or moved rng() call changes the values after it.
Plan planFor(int writer, std::uint32_t kind, std::uint32_t n, std::uint32_t dataSize) {
  std::mt19937_64 rng((std::uint64_t{static_cast<std::uint32_t>(writer)} << 40) ^ (std::uint64_t{kind} << 32) ^ n);
  Plan p;
  p.seed = rng();
  p.recipients = static_cast<std::uint32_t>(rng() % 6);
  std::uint64_t r = rng();
  // With a dataSize of 1000, half of the reliable messages are 1 to 256 bytes, three in ten are 1
  // to 1000 and two in ten are 1 to 4000. The leading 1 rules out empty messages.
  if (kind == DT_RELIABLE) {
    switch (r % 10) {
      case 0: case 1: case 2: case 3: case 4: p.length = 1 + static_cast<std::uint32_t>(rng() % 256); break;
      case 5: case 6: case 7: p.length = 1 + static_cast<std::uint32_t>(rng() % dataSize); break;
      default: p.length = 1 + static_cast<std::uint32_t>(rng() % (4 * dataSize)); break;
    }
  } else {
    // Best-effort messages carry their number in front; some are too long ever to fit.
    p.length = 8 + static_cast<std::uint32_t>(rng() % (r % 4 == 0 ? dataSize + 100 : 512));
  }
  return p;
}

// At most five ids are made, so the largest shift is 32 bits and stays inside the 64-bit seed.
std::vector<sAbonentID_t> recipientsFor(const Plan& p) {
  std::vector<sAbonentID_t> ids;
  for (std::uint32_t i = 0; i < p.recipients; ++i) {
    sAbonentID_t id;
    id.host = static_cast<std::uint32_t>(p.seed >> (i * 4));
    id.local = static_cast<std::uint8_t>(p.seed >> (i * 8));
    ids.push_back(id);
  }
  return ids;
}

// Returns 0 after the last message, 100 if the ring can't be attached, or else the unexpected
// putMessage code. On an early return finished stays 0, so the reader keeps polling until its time
// limit.
int runWriter(int w, std::uint32_t dataSize, bool withHeaders, WriterCounts* counts, const TransportSettings& settings) {
  TransportQueue ring(nullptr, nullptr);
  if (ring.attach(kIndex, kQueue, settings, nullptr) != 0) return 100;
  std::mt19937 choose(static_cast<unsigned>(w) * 7 + 1);
  std::uint32_t sent[2] = {0, 0};
  const sAbonentID_t me = sAbonentID_t::makeLocal(static_cast<std::uint8_t>(w + 1));
  std::vector<unsigned char> data;
  for (int i = 0; i < kMessagesPerWriter; ++i) {
    std::uint32_t kind = choose() % 10 < 7 ? DT_RELIABLE : DT_BEST_EFFORT;
    Plan p = planFor(w, kind, sent[kind], dataSize);
    data.resize(p.length);
    ttest::fillPattern(data.data(), p.length, p.seed);
    // The number overwrites the first four pattern bytes, so it must be written after the fill;
    // the reader rebuilds its expected bytes in the same order.
    if (kind == DT_BEST_EFFORT) std::memcpy(data.data(), &sent[kind], 4);
    std::vector<sAbonentID_t> ids = recipientsFor(p);
    std::unique_ptr<PDEXMessageHeader> header;
    if (withHeaders) header = std::make_unique<PDEXMessageHeader>(&ids);
    for (;;) {
      std::uint32_t rc = ring.putMessage(data.data(), p.length, kind, me, 100000, header.get(), nullptr);
      if (rc == 0) {
        if (kind == DT_RELIABLE) counts->reliableSent++;
        else counts->bestEffortSent++;
        break;
      }
      // A best-effort message refused with 5 is counted and given up, while a reliable one is
      // tried again unchanged until it is accepted.
      if (rc == 5 && kind == DT_BEST_EFFORT) {
        counts->bestEffortDropped++;
        break;
      }
      if (rc != 1 && rc != 5) return static_cast<int>(rc);
      yieldCPU();
    }
    // Dropped messages use up a number too, which leaves gaps in the best-effort numbers but none
    // in the reliable ones.
    ++sent[kind];
  }
  counts->finished = 1;
  return 0;
}

class RingTraffic : public testing::TestWithParam<std::uint32_t> {};

}  // namespace

TEST_P(RingTraffic, ManyWritersOneReader) {
  const std::uint32_t ownerType = GetParam();
  const bool daemonRing = ownerType == AT_PDEX;
  ttest::Log log;
  TransportSettings settings;
  TransportQueue ring(&log.logger, &log.texts);
  ASSERT_EQ(0u, ring.create(8192, kIndex, kQueue, QT_BULK, ownerType, settings, nullptr));
  const std::uint32_t dataSize = ring.getMaxLength() + 20;

  WriterCounts* counts = ttest::sharedArray<WriterCounts>(kWriters);
  std::vector<Child> writers;
  // The ring and the counters must exist before the fork, because the writers attach to the one
  // and inherit the other.
  for (int w = 0; w < kWriters; ++w)
    writers.push_back(Child::fork([&, w] { return runWriter(w, dataSize, daemonRing, &counts[w], settings); }));

  std::uint32_t reliableSeen[kWriters] = {};
  std::uint32_t bestEffortSeen[kWriters] = {};
  // Starts below zero so that message number 0 passes the strictly rising check.
  std::int64_t lastBestEffort[kWriters] = {-1, -1, -1};
  std::uint32_t bad = 0;
  // Room for the longest reliable payload, four data areas, plus the largest header in front of
  // it.
  std::vector<unsigned char> buffer(4 * dataSize + PDEXMessageHeader::getMaxSize());
  std::mt19937 how(5);
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    std::uint32_t length = 0, delivery = 0;
    sAbonentID_t sender;
    unsigned char* bytes = buffer.data();
    bool inPlace = !daemonRing && how() % 2 == 0;
    std::uint32_t rc = inPlace ? ring.getMessagePtr(bytes, length, delivery, sender, 100000)
                               : ring.getMessage(buffer.data(), length, delivery, sender,
                                                 static_cast<std::uint32_t>(buffer.size()), 100000);
    if (rc == 1) {
      bool allDone = true;
      for (int w = 0; w < kWriters; ++w) allDone = allDone && counts[w].finished == 1;
      // The finished flags are read before the pending count. A writer sets its flag after its
      // last put, so an empty ring seen afterwards is final; in the opposite order a late message
      // could be missed.
      if (allDone && ring.getPending() == 0) break;
      ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(240)) << "traffic does not end";
      continue;
    }
    ASSERT_EQ(0u, rc);
    // Undoes the w + 1 that the writer put into its sender id.
    int w = sender.local - 1;
    ASSERT_TRUE(w >= 0 && w < kWriters) << "sender " << sender.toString();
    const unsigned char* payload = bytes;
    std::uint32_t payloadLength = length;
    std::uint32_t recipients = 0;
    if (daemonRing) {
      PDEXMessageHeader header(bytes, length);
      ASSERT_TRUE(header.isValid());
      recipients = header.getCount();
      payload += header.getSize();
      payloadLength -= header.getSize();
    }
    if (delivery == DT_RELIABLE) {
      // Every reliable message, whole, in its writer's order.
      Plan p = planFor(w, DT_RELIABLE, reliableSeen[w]++, dataSize);
      // The expected number advances by one per arrival, so a lost, repeated or swapped message
      // shows up as a wrong length or pattern.
      if (payloadLength != p.length || !ttest::checkPattern(payload, p.length, p.seed)) ++bad;
      if (daemonRing && recipients != p.recipients) ++bad;
    } else {
      std::uint32_t n = 0;
      std::memcpy(&n, payload, 4);
      Plan p = planFor(w, DT_BEST_EFFORT, n, dataSize);
      std::vector<unsigned char> expected(p.length);
      ttest::fillPattern(expected.data(), p.length, p.seed);
      std::memcpy(expected.data(), &n, 4);
      // Gaps are fine but numbers must rise: after 4, a 7 is accepted, and then another 7 or a 6
      // counts as bad. The length is compared first so that memcmp runs only on payloads of the
      // expected size.
      if (static_cast<std::int64_t>(n) <= lastBestEffort[w] || payloadLength != p.length ||
          std::memcmp(expected.data(), payload, p.length) != 0)
        ++bad;
      lastBestEffort[w] = n;
      ++bestEffortSeen[w];
    }
    // A message read in place is released only after the checks above, since payload still points
    // at it; getMessage needs no such call.
    if (inPlace) {
      ASSERT_EQ(0u, ring.removeMessage());
    }
  }
  std::uint32_t dropped = 0;
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(0, writers[w].waitExitCode(30000)) << "writer " << w;
    EXPECT_EQ(counts[w].reliableSent.load(), reliableSeen[w]) << "writer " << w;
    EXPECT_EQ(counts[w].bestEffortSent.load(), bestEffortSeen[w]) << "writer " << w;
    // Each planned message must end up in exactly one of the three counters, so retries must not
    // be counted.
    EXPECT_EQ(kMessagesPerWriter, static_cast<int>(counts[w].reliableSent + counts[w].bestEffortSent +
                                                   counts[w].bestEffortDropped));
    dropped += counts[w].bestEffortDropped;
  }
  EXPECT_EQ(0u, bad);
  // The ring's own drop count must agree with the refusals the writers saw.
  EXPECT_EQ(dropped, ring.getDropped());
  EXPECT_FALSE(log.contains("Damaged frame"));
}

INSTANTIATE_TEST_SUITE_P(Rings, RingTraffic, testing::Values(std::uint32_t{AT_LRC}, std::uint32_t{AT_PDEX}),
                         [](const testing::TestParamInfo<std::uint32_t>& info) {
                           return info.param == AT_PDEX ? std::string("DaemonRing") : std::string("FederateRing");
                         });
