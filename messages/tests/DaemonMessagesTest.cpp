// The daemon's monitoring messages: packed layouts, round trips, refused slots and lengths.
#include <gtest/gtest.h>

#include "messages/MsgEnvDaemon.h"
#include "messages/tests/MessageTestSupport.h"

using namespace zorv;
using namespace zorv::test;
using rti1516e::TransportationTypeExt;

namespace {
constexpr auto kBE = rti1516e::TRANSPORTATION_BEST_EFFORT;
}

TEST(DaemonMessages, LogRequestByIndexAndByTime) {
  // The two constructors differ in how the start is told: one number is a record index, two are
  // seconds and milliseconds.
  MsgEnvGetLog byIndex(kBE, 17, Logger::SEVERITY_WARNING, MsgEnvGetLog::FILTER_AT_LEAST, 10);
  Bytes b = packed(byIndex);
  // 12 bytes of header and six 32-bit words: two for the time, then index, severity, filter and
  // the record limit.
  ASSERT_EQ(36u, b.size());
  EXPECT_EQ(155u, get16(b, 0));
  EXPECT_EQ(0u, get32(b, 12));
  EXPECT_EQ(0u, get32(b, 16));
  EXPECT_EQ(17u, get32(b, 20));
  EXPECT_EQ(3u, get32(b, 24));
  EXPECT_EQ(1u, get32(b, 28));
  EXPECT_EQ(10u, get32(b, 32));
  auto back = parse<MsgEnvGetLog>(b);
  ASSERT_TRUE(back->valid());
  EXPECT_FALSE(back->hasBeginTime());
  // Started at 1, so a getter that wrongly reports success would not be hidden by zeros that
  // happen to fit.
  std::uint64_t s = 1;
  std::uint32_t ms = 1;
  // A request by index carries zeros in its time words, and the getter then reports that there is
  // no begin time.
  EXPECT_FALSE(back->getBeginTime(s, ms));
  EXPECT_EQ(17u, back->getBeginIndex());
  EXPECT_EQ(Logger::SEVERITY_WARNING, back->getSeverity());
  EXPECT_EQ(10u, back->getMaxRecords());

  MsgEnvGetLog byTime(kBE, 1765000000ull, 250, Logger::SEVERITY_ERROR, MsgEnvGetLog::FILTER_EXACT, 5);
  auto t = parse<MsgEnvGetLog>(packed(byTime));
  ASSERT_TRUE(t->valid());
  ASSERT_TRUE(t->getBeginTime(s, ms));
  EXPECT_EQ(1765000000ull, s);
  EXPECT_EQ(250u, ms);
  // The unused way to start is zero here too: a request by time has index 0. FILTER_EXACT travels
  // as 0, FILTER_AT_LEAST as 1.
  EXPECT_EQ(0u, t->getBeginIndex());
  EXPECT_EQ(0u, t->getFilterType());

  // Only exactly 36 bytes make a request.
  Bytes longer = b;
  longer.resize(40);
  EXPECT_FALSE(parse<MsgEnvGetLog>(longer)->valid());
  // The second argument cuts the message, here one byte short of the 36.
  EXPECT_FALSE(parse<MsgEnvGetLog>(b, 35)->valid());
}

TEST(DaemonMessages, HostStatisticsKeepTheirSlotsAndRefuseOthers) {
  MsgEnvHostStat m(kBE, 0x0100D50A);
  // Types 1 and 3 share slot 0, 2 and 6 slot 3.
  EXPECT_TRUE(m.setOutgoingTransportationStatistics(rti1516e::TRANSPORTATION_RELIABLE, 1000, 300, 10, 100, 4));
  EXPECT_TRUE(m.setOutgoingTransportationStatistics(rti1516e::TRANSPORTATION_LL_BEST_EFFORT, 2000, 400, 20, 200, 5));
  EXPECT_TRUE(m.setIncomingTransportationStatistics(rti1516e::TRANSPORTATION_BEST_EFFORT, 3000, 500, 30, 300));
  EXPECT_TRUE(m.setIncomingTransportationStatistics(rti1516e::TRANSPORTATION_BULK_RELIABLE, 4000, 600, 40, 400));
  m.setMulticastStatistics(7, 7000);
  // The values just outside the types 1 to 6 must be refused before they are turned into a slot,
  // or they would write outside the tables.
  for (unsigned bad : {0u, 7u}) {
    EXPECT_FALSE(m.setIncomingTransportationStatistics(static_cast<TransportationTypeExt>(bad), 1, 1, 1, 1));
    EXPECT_FALSE(m.setOutgoingTransportationStatistics(static_cast<TransportationTypeExt>(bad), 1, 1, 1, 1, 1));
  }
  Bytes b = packed(m);
  // 12 of header, 4 of host, 8 of multicast counters, then four incoming and four outgoing slots
  // of 20 bytes each: 24 + 80 + 80.
  ASSERT_EQ(184u, b.size());
  EXPECT_EQ(208u, get16(b, 0));
  EXPECT_EQ(0x0100D50Au, get32(b, 12));
  EXPECT_EQ(7u, get32(b, 16));
  EXPECT_EQ(7000u, get32(b, 20));
  // Incoming slot 3 at 24 + 60, in memory order; outgoing slot 0 at 104.
  EXPECT_EQ(3000u, get32(b, 84));
  // Incoming slots have the same five words as outgoing ones, but their setter takes only four
  // values, so the fifth stays 0. In the outgoing slot it holds the waits.
  EXPECT_EQ(0u, get32(b, 84 + 16));
  EXPECT_EQ(1000u, get32(b, 104));
  EXPECT_EQ(4u, get32(b, 104 + 16));

  auto back = parse<MsgEnvHostStat>(b);
  ASSERT_TRUE(back->valid());
  EXPECT_EQ(0x0100D50Au, back->getHost());
  std::uint32_t total, largest, smallest, average, waits;
  // Set as RELIABLE and read as LL_RELIABLE: both lead to slot 0, so the second of two such
  // setters would replace the figures of the first.
  ASSERT_TRUE(back->getOutgoingTransportationStatistics(rti1516e::TRANSPORTATION_LL_RELIABLE, total, largest, smallest,
                                                        average, waits));
  EXPECT_EQ((std::vector<std::uint32_t>{1000, 300, 10, 100, 4}),
            (std::vector<std::uint32_t>{total, largest, smallest, average, waits}));
  ASSERT_TRUE(back->getOutgoingTransportationStatistics(rti1516e::TRANSPORTATION_LL_BEST_EFFORT, total, largest,
                                                        smallest, average, waits));
  EXPECT_EQ(2000u, total);
  // The same sharing on the incoming side, BEST_EFFORT with BULK_BEST_EFFORT in slot 3.
  ASSERT_TRUE(back->getIncomingTransportationStatistics(rti1516e::TRANSPORTATION_BULK_BEST_EFFORT, total, largest,
                                                        smallest, average));
  EXPECT_EQ((std::vector<std::uint32_t>{3000, 500, 30, 300}), (std::vector<std::uint32_t>{total, largest, smallest, average}));
  std::uint32_t count, bytes;
  back->getMulticastStatistics(count, bytes);
  EXPECT_EQ(7u, count);
  EXPECT_EQ(7000u, bytes);
  // One byte short of the fixed size of 184.
  EXPECT_FALSE(parse<MsgEnvHostStat>(b, 183)->valid());
}

TEST(DaemonMessages, AbonentStatisticsPackTheAverageFirstAndComeBackWhole) {
  libtransport::sAbonentID_t who;
  who.host = 0x0300D50A;
  who.local = 9;
  MsgEnvAbonStat m(kBE, who);
  // One type for each slot, in slot order, so that the loop index below is also the slot number
  // and no setter overwrites another's figures.
  const TransportationTypeExt types[4] = {rti1516e::TRANSPORTATION_LL_RELIABLE, rti1516e::TRANSPORTATION_LL_BEST_EFFORT,
                                          rti1516e::TRANSPORTATION_BULK_RELIABLE,
                                          rti1516e::TRANSPORTATION_BULK_BEST_EFFORT};
  // Each figure differs by slot, by direction and by kind, so a swapped field or a wrong slot
  // shows up as a wrong number.
  for (unsigned s = 0; s < 4; ++s) {
    EXPECT_TRUE(m.setIncomingTransportationStatistics(types[s], 100 + s, 200 + s, 300 + s, 400 + s));
    EXPECT_TRUE(m.setOutgoingTransportationStatistics(types[s], 500 + s, 600 + s, 700 + s, 800 + s));
  }
  for (unsigned q = 0; q < 3; ++q) {
    EXPECT_TRUE(m.setInputQueueStatistics(q, 10 + q, 20 + q, 30 + q));
    EXPECT_TRUE(m.setOutputQueueStatistics(q, 40 + q, 50 + q, 60 + q));
  }
  // There are three queues each way, 0 to 2; index 3 is the first one refused.
  EXPECT_FALSE(m.setInputQueueStatistics(3, 1, 1, 1));
  EXPECT_FALSE(m.setOutputQueueStatistics(3, 1, 1, 1));
  EXPECT_FALSE(m.setIncomingTransportationStatistics(rti1516e::TRANSPORTATION_NONE, 1, 1, 1, 1));
  m.setMulticastStatistics(3, 333);

  Bytes b = packed(m);
  // 12 of header, 8 of multicast counters, eight slots of 16, six queue entries of 12 and 5 bytes
  // of abonent id: 12 + 8 + 128 + 72 + 5.
  ASSERT_EQ(225u, b.size());
  EXPECT_EQ(211u, get16(b, 0));
  EXPECT_EQ(3u, get32(b, 12));
  EXPECT_EQ(333u, get32(b, 16));
  // Incoming slot 0: average, total, largest, smallest.
  EXPECT_EQ(400u, get32(b, 20));
  EXPECT_EQ(100u, get32(b, 24));
  EXPECT_EQ(200u, get32(b, 28));
  EXPECT_EQ(300u, get32(b, 32));
  // Outgoing slots start at 20 + 4 * 16 = 84, so this is slot 1, whose first word is the average
  // 800 + 1.
  EXPECT_EQ(801u, get32(b, 84 + 16));
  EXPECT_EQ(10u, get32(b, 148));
  // Output queues start at 148 + 3 * 12 = 184; queue 2 is 24 bytes further and its third word
  // another 8, giving 60 + 2.
  EXPECT_EQ(62u, get32(b, 184 + 24 + 8));
  // The abonent id: index, then the address in dotted order.
  EXPECT_EQ(9u, b[220]);
  // The lowest byte of the host word, 0x0A, comes first, and the highest, 3, last.
  EXPECT_EQ(10u, b[221]);
  EXPECT_EQ(3u, b[224]);

  auto back = parse<MsgEnvAbonStat>(b);
  ASSERT_TRUE(back->valid());
  EXPECT_EQ(who, back->getAbonent());
  for (unsigned s = 0; s < 4; ++s) {
    std::uint32_t total, largest, smallest, average;
    // The getters give total, largest, smallest, average, the order of the setters, although the
    // average travels first.
    ASSERT_TRUE(back->getIncomingTransportationStatistics(types[s], total, largest, smallest, average));
    EXPECT_EQ((std::vector<std::uint32_t>{100 + s, 200 + s, 300 + s, 400 + s}),
              (std::vector<std::uint32_t>{total, largest, smallest, average}));
    // Unlike the host message, outgoing slots here have no waits, so both directions share one
    // form of four figures.
    ASSERT_TRUE(back->getOutgoingTransportationStatistics(types[s], total, largest, smallest, average));
    EXPECT_EQ(500 + s, total);
    EXPECT_EQ(800 + s, average);
  }
  for (unsigned q = 0; q < 3; ++q) {
    std::uint32_t waits, time, lost;
    ASSERT_TRUE(back->getInputQueueStatistics(q, waits, time, lost));
    EXPECT_EQ(10 + q, waits);
    EXPECT_EQ(30 + q, lost);
    ASSERT_TRUE(back->getOutputQueueStatistics(q, waits, time, lost));
    EXPECT_EQ(50 + q, time);
  }
  std::uint32_t count, bytes;
  back->getMulticastStatistics(count, bytes);
  EXPECT_EQ(333u, bytes);
  // 220 bytes hold no abonent; a cut id cannot be decoded.
  EXPECT_FALSE(parse<MsgEnvAbonStat>(b, 220)->valid());
  // 223 bytes leave three of the five id bytes.
  EXPECT_FALSE(parse<MsgEnvAbonStat>(b, 223)->valid());
}
