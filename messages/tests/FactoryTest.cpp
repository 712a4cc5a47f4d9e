// The factory's send path (routing, limits, retries, source stamping), retraction handles,
// statistics and its save block.
#include <gtest/gtest.h>

#include <RTI/time/HLAfloat64Time.h>

#include <algorithm>
#include <set>
#include <thread>

#include "messages/MsgAttributeValues.h"
#include "messages/MsgBasic.h"
#include "messages/MsgRawData.h"
#include "messages/tests/MessageTestSupport.h"
#include "messages/tests/RecordingFactory.h"

using namespace zorv;
using namespace zorv::test;
using rti1516e::TransportationTypeExt;

namespace {
using Put = RecordingFactory::Put;
// The first three are queue numbers and the last two delivery modes, as RecordingFactory records
// them for each put. Zero stands in both groups, so a comparison with the wrong field can pass
// unnoticed.
constexpr unsigned LL = 0, BULK = 1, CONTROL = 2, RELIABLE = 0, BEST_EFFORT = 1;
}  // namespace

TEST(FactorySend, QueueAndDeliveryFollowTheTransportation) {
  // One row is one send. The rows for transportation 3 to 6 set the switch of their kind against
  // the queue they expect: 3 is reliable and expects LL although reliableAsLL is false, 6 is best
  // effort and expects BULK although bestEffortAsBulk is false. The switches therefore matter for
  // 1 and 2 alone.
  struct Case {
    unsigned transportation;
    bool tso, reliableAsLL, bestEffortAsBulk;
    unsigned queue, delivery;
  } cases[] = {
      {1, false, true, true, LL, RELIABLE},          {1, false, false, false, BULK, RELIABLE},
      {2, false, true, true, BULK, BEST_EFFORT},     {2, false, false, false, LL, BEST_EFFORT},
      {3, false, false, false, LL, RELIABLE},        {4, false, false, true, LL, BEST_EFFORT},
      {5, false, true, true, BULK, RELIABLE},        {6, false, true, false, BULK, BEST_EFFORT},
      {0, false, true, true, CONTROL, RELIABLE},
      // Time-stamp ordered: reliable, and the low-latency way its sender's time requests take,
      // whatever the transportation.
      {1, true, false, false, LL, RELIABLE},         {2, true, true, true, LL, RELIABLE},
      {4, true, false, true, LL, RELIABLE},          {5, true, true, true, LL, RELIABLE},
      {6, true, true, false, LL, RELIABLE},          {0, true, true, true, LL, RELIABLE},
      {7, true, true, true, LL, RELIABLE},
  };
  // Each row gets a factory of its own, because the switches are constructor arguments and puts[0]
  // has to be this row's put.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "transportation " << c.transportation << " tso " << c.tso);
    RecordingFactory factory(nullptr, nullptr, c.reliableAsLL, c.bestEffortAsBulk);
    MsgBasic m(MsgBasic::TYPE_3, static_cast<TransportationTypeExt>(c.transportation), 0, 0);
    // Marking the message after construction leaves its transportation as given, so the rows with
    // tso show the mark overruling it: transportation 6 alone gives BULK and BEST_EFFORT, with the
    // mark LL and RELIABLE.
    if (c.tso) m.setTSO();
    m.addDestination(0u);
    ASSERT_TRUE(factory.send(&m, 1));
    // Asserted rather than expected, since the next lines index puts[0].
    ASSERT_EQ(1u, factory.puts.size());
    EXPECT_EQ(c.queue, factory.puts[0].queue);
    EXPECT_EQ(c.delivery, factory.puts[0].delivery);
  }
  // A message that lets the CRC move another federate's time carries the transport's mark when
  // it goes reliably.
  for (unsigned transportation : {3u, 4u}) {
    RecordingFactory factory;
    MsgBasic m(MsgBasic::TYPE_3, static_cast<TransportationTypeExt>(transportation), 0, 0);
    // Set on both messages, but the mark is expected on the put of transportation 3 alone; the
    // best-effort put of 4 keeps its plain delivery value.
    m.ordersTime = true;
    m.addDestination(0u);
    ASSERT_TRUE(factory.send(&m, 1));
    ASSERT_EQ(1u, factory.puts.size());
    EXPECT_EQ(transportation == 3 ? RELIABLE | libtransport::DT_ORDERS_TIME : BEST_EFFORT, factory.puts[0].delivery);
  }
  // Asks for the mapping directly, without a send. With both switches off, reliable becomes the
  // bulk way and best effort the low-latency one.
  RecordingFactory plain(nullptr, nullptr, false, false);
  EXPECT_EQ(rti1516e::TRANSPORTATION_BULK_RELIABLE, plain.realRTItransportaionFor(rti1516e::TRANSPORTATION_RELIABLE));
  EXPECT_EQ(rti1516e::TRANSPORTATION_LL_BEST_EFFORT, plain.realRTItransportaionFor(rti1516e::TRANSPORTATION_BEST_EFFORT));
  // A factory built without arguments behaves as if both switches were on, which the tests below
  // that use the default constructor inherit.
  RecordingFactory treated;
  EXPECT_EQ(rti1516e::TRANSPORTATION_LL_RELIABLE, treated.realRTItransportaionFor(rti1516e::TRANSPORTATION_RELIABLE));
  EXPECT_EQ(rti1516e::TRANSPORTATION_BULK_BEST_EFFORT,
            treated.realRTItransportaionFor(rti1516e::TRANSPORTATION_BEST_EFFORT));
  // NONE comes back unchanged, so a caller can still tell it from a real transportation.
  EXPECT_EQ(rti1516e::TRANSPORTATION_NONE, treated.realRTItransportaionFor(rti1516e::TRANSPORTATION_NONE));
}

TEST(FactorySend, DestinationsSourceStampAndPackedBytes) {
  RecordingFactory factory;
  MsgLong none(MsgLong::TYPE_1, 5, 0, 0);
  // Without a destination the send reports failure and nothing is put.
  EXPECT_FALSE(factory.send(&none, 1));
  EXPECT_TRUE(factory.puts.empty());

  // Before the join the factory knows no federate and stamps nothing.
  MsgLong early(MsgLong::TYPE_1, 5, 0, 0);
  early.addDestination(0u);
  EXPECT_TRUE(factory.send(&early, 0));
  EXPECT_EQ(0u, early.getSourceFederate());

  // From here on the factory has an identity, and a message whose source is still 0 gets it
  // written in during send. The message object itself is changed, not just its packed bytes.
  factory.setFederationID(2);
  factory.setFederateID(3);
  MsgLong m(MsgLong::TYPE_1, 5, 0, 0);
  m.addDestinations(std::vector<unsigned>{4, 5});
  // Federates and transport addresses are separate groups: the two federates share one put of kind
  // FEDERATES, and the address gets a second put after it.
  m.addDestination(libtransport::sAbonentID_t::makeLocal(0));
  factory.puts.clear();
  ASSERT_TRUE(factory.send(&m, 2));
  EXPECT_EQ(2u, m.getSourceFederation());
  EXPECT_EQ(3u, m.getSourceFederate());
  ASSERT_EQ(2u, factory.puts.size());
  EXPECT_EQ(Put::FEDERATES, factory.puts[0].kind);
  EXPECT_EQ((std::vector<unsigned>{4, 5}), factory.puts[0].federates);
  EXPECT_EQ(2u, factory.puts[0].federation);
  EXPECT_EQ(Put::ABONENT, factory.puts[1].kind);
  // The layout is a 12-byte header followed by the 4-byte value, 16 in all. Federation is at
  // offset 4, federate at 6 and the value 5 at 12; finding 2 and 3 there shows that stamping
  // happens before packing.
  Bytes sent = factory.puts[0].bytes;
  EXPECT_EQ(16u, sent.size());
  EXPECT_EQ(2u, get16(sent, 4));
  EXPECT_EQ(3u, get16(sent, 6));
  EXPECT_EQ(5u, get32(sent, 12));

  // A message that already names a source keeps it: federate 8 stays although the factory's own is
  // 3.
  MsgLong own(MsgLong::TYPE_1, 5, 7, 8);
  own.addDestination(1u);
  factory.puts.clear();
  factory.send(&own, 2);
  EXPECT_EQ(8u, own.getSourceFederate());
  // One federate is put as FEDERATE, not as a list of length one.
  EXPECT_EQ(Put::FEDERATE, factory.puts[0].kind);

  MsgLong invalid(MsgLong::TYPE_1, 5, 0, 0);
  invalid.addDestination(1u);
  // The message has a destination, so its invalid state is what makes the send fail.
  invalid.invalidate();
  EXPECT_FALSE(factory.send(&invalid, 2));
}

TEST(FactorySend, OneMebibyteIsTheLimit) {
  TestLog log;
  RecordingFactory factory(&log.logger, &log.texts);
  // The message adds 20 bytes to its data, so 1048556 bytes of data pack to exactly 1048576, the
  // largest size accepted. One byte more is refused, which makes the limit inclusive.
  MsgRawData fits(MsgRawData::TYPE_6, 1048576 - 20, nullptr);
  fits.addDestination(1u);
  EXPECT_TRUE(factory.send(&fits, 1));
  EXPECT_EQ(1048576u, factory.puts.at(0).bytes.size());
  MsgRawData over(MsgRawData::TYPE_6, 1048576 - 19, nullptr);
  over.addDestination(1u);
  EXPECT_FALSE(factory.send(&over, 1));
  // Still the one put of the message that fitted: the size is checked before anything reaches the
  // transport.
  EXPECT_EQ(1u, factory.puts.size());
  // The entry carries the size reached, the 6 of the message type and the limit.
  EXPECT_TRUE(log.has(12, 1048577u, 6u, 1048576u));
}

TEST(FactorySend, TransientRefusalsAreRetriedPerGroup) {
  TestLog log;
  RecordingFactory busy(&log.logger, &log.texts);
  // The single result has to answer every attempt, otherwise the second put would succeed and the
  // count of five below could not be reached.
  busy.federateResults = {1};
  busy.abonentResults = {5};
  MsgBasic m(MsgBasic::TYPE_3, 0, 0);
  m.addDestination(1u);
  m.addDestination(libtransport::sAbonentID_t::makeLocal(2));
  EXPECT_FALSE(busy.send(&m, 1));
  unsigned federatePuts = 0, abonentPuts = 0;
  // The conditional yields one of the two counters as an lvalue, and the increment applies to it.
  // A put of any kind but FEDERATE counts as an abonent put.
  for (const Put& p : busy.puts) (p.kind == Put::FEDERATE ? federatePuts : abonentPuts)++;
  // Each group has its own allowance of five attempts, the default. Using it up on the federates
  // leaves the address group its full five, ten puts in total.
  EXPECT_EQ(5u, federatePuts);
  EXPECT_EQ(5u, abonentPuts);
  EXPECT_TRUE(log.has(7, 3u));

  RecordingFactory full(&log.logger, &log.texts);
  // The setting counts attempts, not repeats after a first one: with 2 there are two puts, not
  // three.
  full.setPutRetries(2);
  full.abonentResults = {5};
  MsgBasic a(MsgBasic::TYPE_3, 0, 0);
  a.addDestination(libtransport::sAbonentID_t::makeLocal(2));
  EXPECT_FALSE(full.send(&a, 1));
  EXPECT_EQ(2u, full.puts.size());
  EXPECT_TRUE(log.has(8, 3u));

  RecordingFactory recovers;
  // Results are used up one per put. Both 1 and 5 are worth another attempt, and the 0 on the
  // third put makes the whole send a success.
  recovers.federateResults = {1, 5, 0};
  MsgBasic r(MsgBasic::TYPE_3, 0, 0);
  r.addDestination(1u);
  EXPECT_TRUE(recovers.send(&r, 1));
  EXPECT_EQ(3u, recovers.puts.size());

  // A hard failure of the federate group counts even when the address put succeeds.
  RecordingFactory mixed(&log.logger, &log.texts);
  // Result 9 is not retried: one federate put and one address put make the two counted below.
  mixed.federateResults = {9};
  // Type 2 instead of 3, so that the log entry looked for below cannot be one left by the sends
  // above, which share this log.
  MsgBasic x(MsgBasic::TYPE_2, 0, 0);
  x.addDestination(1u);
  x.addDestination(libtransport::sAbonentID_t::makeLocal(2));
  EXPECT_FALSE(mixed.send(&x, 1));
  EXPECT_EQ(2u, mixed.puts.size());
  EXPECT_TRUE(log.has(9, 2u, 9u));
}

// A message refused because its sender stayed paced for the send time-out is put once, and its
// abonent destinations are not put at all: the transport waited already, and another attempt
// would only wait again. Its reason is the calling thread's to take, once, from the factory it
// went through; the log says it plainly.
TEST(FactorySend, APacedRefusalIsNotRetriedAndItsReasonIsTheCallersToTake) {
  TestLog log;
  RecordingFactory paced(&log.logger, &log.texts);
  // Four attempts of 200 ms give the 800 ms expected in the log and in pacedMs.
  paced.setPutTimeout(200);
  paced.setPutRetries(4);
  paced.federateResults = {libtransport::RC_PACED};
  MsgBasic m(MsgBasic::TYPE_3, 0, 0);
  m.addDestination(1u);
  // The second federate turns the put into a list, hence the kind FEDERATES below.
  m.addDestination(2u);
  m.addDestination(libtransport::sAbonentID_t::makeLocal(2));
  EXPECT_FALSE(paced.send(&m, 1));
  ASSERT_EQ(1u, paced.puts.size());
  EXPECT_EQ(Put::FEDERATES, paced.puts[0].kind);
  // The transport's limit for a put time-out of 200 ms and four attempts.
  EXPECT_TRUE(log.has(15, 3u, 800u)) << log.file();
  RecordingFactory other;
  // The failure is kept per factory as well as per thread; asking another factory on the same
  // thread must neither return it nor use it up, as the next call still finds it.
  EXPECT_EQ(0u, other.takeSendFailure().code) << "another factory's failure";
  const RTImessageFactory::SendFailure failure = paced.takeSendFailure();
  EXPECT_EQ(static_cast<unsigned>(libtransport::RC_PACED), failure.code);
  EXPECT_EQ(800u, failure.pacedMs);
  // Taking clears the record, so a second call gives code 0, which means no failure.
  EXPECT_EQ(0u, paced.takeSendFailure().code) << "taken twice";
  // A later failure of another kind is what the thread takes then, without a pace.
  paced.federateResults = {10};
  // The same message can be sent again after a refusal; a failed send does not invalidate it.
  EXPECT_FALSE(paced.send(&m, 1));
  const RTImessageFactory::SendFailure gone = paced.takeSendFailure();
  EXPECT_EQ(10u, gone.code);
  EXPECT_EQ(0u, gone.pacedMs);
  // Another thread's failure is not this one's.
  paced.federateResults = {libtransport::RC_PACED};
  // The join comes first, so the other thread's failure has certainly been recorded when this
  // thread asks. This thread has taken its own earlier failures already, so a nonzero code could
  // only be the other's.
  std::thread([&] { EXPECT_FALSE(paced.send(&m, 1)); }).join();
  EXPECT_EQ(0u, paced.takeSendFailure().code);
}

// However long each attempt waits, the attempts of one send together go on no longer than one
// send may wait (the put time-out times the attempts): four attempts of 300 ms against 500 ms
// end after the second.
TEST(FactorySend, RetriesEndOnceTheSendTimeOutHasPassed) {
  RecordingFactory busy;
  // 100 ms times 5 attempts lets one send go on for 500 ms. Each put takes 300 ms: after the first
  // 300 have passed and another is allowed, after the second 600 and it stops.
  busy.setPutTimeout(100);
  busy.setPutRetries(5);
  busy.putMs = 300;
  busy.federateResults = {1};
  MsgBasic m(MsgBasic::TYPE_3, 0, 0);
  m.addDestination(1u);
  EXPECT_FALSE(busy.send(&m, 1));
  // A range instead of an exact 2, because on a loaded machine the first put alone may outlast the
  // 500 ms.
  EXPECT_GE(busy.puts.size(), 1u);
  EXPECT_LE(busy.puts.size(), 2u);
}

TEST(FactorySettings, RetriesAndTimeout) {
  RecordingFactory f;
  EXPECT_EQ(5u, f.getPutRetries());
  // The timeout is set in milliseconds but read back in thousandths of them: setting 100 gives
  // 100000, and the default of 1000000 is one second.
  EXPECT_EQ(1000000u, f.getPutTimeout());
  // 99 is just below the smallest value accepted. It is ignored, not raised to 100, so the default
  // stays.
  f.setPutTimeout(99);
  EXPECT_EQ(1000000u, f.getPutTimeout());
  f.setPutTimeout(100);
  EXPECT_EQ(100000u, f.getPutTimeout());
  // Zero and negative counts are ignored and leave the previous value, so a send makes at least
  // one attempt.
  f.setPutRetries(0);
  EXPECT_EQ(5u, f.getPutRetries());
  f.setPutRetries(-3);
  EXPECT_EQ(5u, f.getPutRetries());
  f.setPutRetries(2);
  EXPECT_EQ(2u, f.getPutRetries());
}

TEST(FactoryStatistics, SummaryAndLog) {
  TestLog log;
  {
    // Lives in a block of its own so that its destructor has run when the log is read after it.
    RecordingFactory f(&log.logger, &log.texts);
    // Started at 9 to show that the call writes zeros even when it returns false.
    unsigned count = 9, average = 9, maximum = 9, minimum = 9;
    EXPECT_FALSE(f.getStatisticsSummary(count, average, maximum, minimum));
    EXPECT_EQ(0u, count + average + maximum + minimum);
    // The level decides whether a summary is given: with statistics on, the call succeeds even
    // before the first put.
    f.setStatisticsLevel(RTImessageFactory::STATISTICS_DETAILED);
    EXPECT_TRUE(f.getStatisticsSummary(count, average, maximum, minimum));
    EXPECT_EQ(0u, count);
    MsgBasic m(MsgBasic::TYPE_3, 0, 0);
    m.addDestinations(std::vector<unsigned>{1, 2});
    m.addDestination(libtransport::sAbonentID_t::makeLocal(3));
    EXPECT_TRUE(f.send(&m, 1));
    EXPECT_TRUE(f.getStatisticsSummary(count, average, maximum, minimum));
    // Counts puts, not destinations: federates 1 and 2 share one put and the address has the
    // other.
    EXPECT_EQ(2u, count);
    EXPECT_LE(minimum, maximum);
    EXPECT_NE(std::string::npos, log.file().find("put to federates 1 2 "));
    EXPECT_NE(std::string::npos, log.file().find("put to abonent "));
  }
  // The destructor logs the summary.
  EXPECT_NE(std::string::npos, log.file().find("Message factory: 2 puts"));
}

TEST(FactoryRetraction, HandlesCarryTheFederateAndASerial) {
  RecordingFactory f;
  f.setFederateID(3);
  unsigned long long first = f.getRetractionId();
  // The federate is in the upper 32 bits and the serial in the lower ones. Serials start at 1, so
  // for federate 3 the first handle is 12884901889.
  EXPECT_EQ((3ull << 32) + 1, first);
  EXPECT_TRUE(f.isValidRetractionId(first));
  // Serial 2 has not been given out yet, so it is not valid until the call below issues it.
  EXPECT_FALSE(f.isValidRetractionId((3ull << 32) + 2));
  EXPECT_EQ((3ull << 32) + 2, f.getRetractionId());
  EXPECT_TRUE(f.isValidRetractionId((3ull << 32) + 2));
  EXPECT_FALSE(f.isValidRetractionId((4ull << 32) + 1));
  // A new federate ID starts the serials again at 1, and handles of the former ID stop being
  // valid.
  f.setFederateID(4);
  EXPECT_EQ((4ull << 32) + 1, f.getRetractionId());
  EXPECT_FALSE(f.isValidRetractionId((3ull << 32) + 1));
}

TEST(FactoryRetraction, WrapAndSaveBlock) {
  TestLog log;
  RecordingFactory f(&log.logger, &log.texts);
  f.setFederateID(6);
  unsigned char block[18];
  block[0] = 'M';
  unsigned char small[17] = {};
  // A buffer that is too small gets nothing written, and the result is the needed size negated in
  // unsigned arithmetic: 0 - 18 is 4294967278. Callers must check for this before adding the
  // result to an offset.
  EXPECT_EQ(0u - 18u, f.save(small, 17));
  EXPECT_EQ(0, small[0]);
  EXPECT_EQ(18u, f.savedSize());

  // A serial at 2^32 - 1 wraps to 1, after which every own handle is valid.
  Bytes saved(18);
  // Eight bytes are copied, the seven letters and their terminating zero. The serial last given
  // out follows at offset 8 and the wrap mark at 16, which stays 0 here because the vector starts
  // zeroed.
  std::memcpy(saved.data(), "MSFSAVE", 8);
  unsigned long long last = 0xFFFFFFFFull;
  std::memcpy(saved.data() + 8, &last, 8);
  // The federate passed in replaces the 6 set earlier, so a federate may come back from a save
  // under another number.
  EXPECT_EQ(18u, f.restore(saved.data(), 18, 7));
  EXPECT_EQ(7u, f.getFederateID());
  EXPECT_EQ((7ull << 32) + 1, f.getRetractionId());
  // Only serial 1 was issued since the restore, yet this high one is accepted: after a wrap,
  // comparing with the last serial no longer tells what was issued.
  EXPECT_TRUE(f.isValidRetractionId((7ull << 32) + 0xFFFF0000ull));
  EXPECT_FALSE(f.isValidRetractionId((6ull << 32) + 1));

  ASSERT_EQ(18u, f.save(block, sizeof block));
  EXPECT_EQ(0, std::memcmp(block, "MSFSAVE", 8));
  // The wrap mark is saved with the serial; without it the restored factory would reject handles
  // issued before the wrap.
  EXPECT_EQ(1u, get16(Bytes(block, block + 18), 16));
  RecordingFactory g(&log.logger, &log.texts);
  EXPECT_EQ(18u, g.restore(block, 18, 7));
  // The block holds serial 1 as the last issued, so the restored factory goes on with 2 and
  // repeats none.
  EXPECT_EQ((7ull << 32) + 2, g.getRetractionId());
  EXPECT_TRUE(g.isValidRetractionId((7ull << 32) + 0xFFFFFFF0ull));

  // A restore that fails returns 0 bytes consumed. A short block and a wrong opening mark are
  // logged with different texts, 14 and 13.
  EXPECT_EQ(0u, g.restore(block, 17, 7));
  EXPECT_TRUE(log.has(14, ""));
  block[0] = 'X';
  EXPECT_EQ(0u, g.restore(block, 18, 7));
  EXPECT_TRUE(log.has(13));
}

TEST(FactoryRetraction, ConcurrentCallersGetDistinctHandles) {
  RecordingFactory f;
  f.setFederateID(9);
  constexpr int kThreads = 4, kEach = 5000;
  std::vector<std::vector<unsigned long long>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread appends to its own vector, so the factory's counter is the one thing they
      // contend for.
      for (int i = 0; i < kEach; ++i) got[t].push_back(f.getRetractionId());
    });
  for (auto& t : threads) t.join();
  std::set<unsigned long long> all;
  for (auto& v : got) all.insert(v.begin(), v.end());
  EXPECT_EQ(static_cast<std::size_t>(kThreads * kEach), all.size());
  // The set proves 20000 different handles; the highest having serial 20000 proves besides that
  // none was skipped.
  EXPECT_EQ((9ull << 32) + kThreads * kEach, *all.rbegin());
}
