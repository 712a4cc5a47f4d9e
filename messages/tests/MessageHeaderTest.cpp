// The message header, flags and destination lists.
#include <gtest/gtest.h>

#include "messages/MsgBasic.h"
#include "messages/tests/MessageTestSupport.h"

using namespace zorv;
using namespace zorv::test;

TEST(MessageHeader, PacksTypeFlagsSourceAndTagLittleEndian) {
  // Source numbers wider than 16 bits show what packing cuts off: 0x12345 becomes 0x2345 and
  // 0x6789A becomes 0x789A.
  MsgBasic m(MsgBasic::TYPE_3, rti1516e::TRANSPORTATION_BULK_BEST_EFFORT, 0x12345, 0x6789A);
  m.requestTag = 0xA1B2C3D4;
  Bytes b = packed(m);
  ASSERT_EQ(12u, b.size());
  EXPECT_EQ(3u, get16(b, 0));
  // The transportation sits from bit 2 upwards: 6 << 2 is 0x18, and with the callback flags 0x6000
  // of a new message the word is 0x6018.
  EXPECT_EQ(0x6000u | (6u << 2), get16(b, 2));
  EXPECT_EQ(0x2345u, get16(b, 4));  // only the low 16 bits travel
  EXPECT_EQ(0x789Au, get16(b, 6));
  EXPECT_EQ(0xA1B2C3D4u, get32(b, 8));

  auto back = parse<MsgBasic>(b);
  ASSERT_TRUE(back->valid());
  EXPECT_EQ(3u, back->getType());
  EXPECT_EQ(0x2345u, back->getSourceFederation());
  EXPECT_EQ(0x789Au, back->getSourceFederate());
  EXPECT_EQ(0xA1B2C3D4u, back->requestTag);
  EXPECT_EQ(rti1516e::TRANSPORTATION_BULK_BEST_EFFORT, back->getTransportationType());
  EXPECT_TRUE(back->getSender() == someSender());
  // dueTime has no place in the 12 bytes, so a rebuilt message starts with 0.
  EXPECT_EQ(0u, back->dueTime);
}

TEST(MessageHeader, ValidityAndShortHeaders) {
  // One byte less than the header. The type in it is a good one, so the length alone makes the
  // message invalid, and its fields stay zero instead of being read in part.
  Bytes eleven(11, 0);
  put16(eleven, 0, 2);
  auto shortOne = parse<MsgBasic>(eleven);
  EXPECT_FALSE(shortOne->valid());
  EXPECT_EQ(0u, shortOne->getFlags());
  EXPECT_EQ(0u, shortOne->requestTag);

  Bytes twelve = withHeader(2, {});
  EXPECT_TRUE(parse<MsgBasic>(twelve)->valid());

  // Values just outside the accepted types: 0 below, 214 above, and the largest a 16-bit field can
  // hold.
  for (unsigned type : {0u, 214u, 0xFFFFu}) {
    put16(twelve, 0, type);
    EXPECT_FALSE(parse<MsgBasic>(twelve)->valid()) << type;
  }
  // Both ends of the range are tried, 1 and 213. The loop leaves 213 in the buffer, which
  // getPackedId reads below.
  for (unsigned type : {1u, 207u, 213u}) {
    put16(twelve, 0, type);
    EXPECT_TRUE(parse<MsgBasic>(twelve)->valid()) << type;
  }
  // A null pointer gives 0, which is no valid type.
  EXPECT_EQ(0u, RTImessage::getPackedId(nullptr));
  EXPECT_EQ(213u, RTImessage::getPackedId(twelve.data()));
}

TEST(MessageHeader, FlagOperations) {
  MsgBasic m(MsgBasic::TYPE_2, 0, 0);
  // A new message has 0x6000. Disabling asynchronous delivery sets 0x1000, while the two enabling
  // calls clear a bit: 0x2000 for saving, then 0x4000 for restoring, leaving 0x1000.
  EXPECT_EQ(0x6000u, m.getCallbackFlags());
  m.disableAsyncDelivery();
  EXPECT_EQ(0x7000u, m.getCallbackFlags());
  m.enableDeliveryInSaving();
  EXPECT_EQ(0x5000u, m.getCallbackFlags());
  m.enableDeliveryInRestoring();
  EXPECT_EQ(0x1000u, m.getCallbackFlags());

  // 9 is no known transportation and is stored as reliable, not cut down to the bits of the field.
  m.setTransportationType(static_cast<rti1516e::TransportationTypeExt>(9));
  EXPECT_EQ(rti1516e::TRANSPORTATION_RELIABLE, m.getTransportationType());
  m.setTransportationType(rti1516e::TRANSPORTATION_LL_BEST_EFFORT);
  EXPECT_EQ(rti1516e::TRANSPORTATION_LL_BEST_EFFORT, m.getTransportationType());

  EXPECT_FALSE(m.isTimeValid());
  m.setTimeValid(true);
  EXPECT_TRUE(m.isTimeValid());
  m.setTimeValid(false);
  EXPECT_FALSE(m.isTimeValid());
  EXPECT_FALSE(m.isTSO());
  m.setTSO();
  EXPECT_TRUE(m.isTSO());
  // The time and TSO flags share a word with the transportation, so changing them must leave it as
  // it was.
  EXPECT_EQ(rti1516e::TRANSPORTATION_LL_BEST_EFFORT, m.getTransportationType());

  m.invalidate();
  EXPECT_FALSE(m.valid());
}

TEST(MessageDestinations, SingleAdditionsGrowInStepsOfTen) {
  MsgBasic m(MsgBasic::TYPE_2, 0, 0);
  EXPECT_FALSE(m.hasDestination());
  m.addDestination(4u);
  EXPECT_EQ(1u, m.getFederateDestinationCount());
  EXPECT_EQ(0u, m.getFederateDestinationRoom());  // held inline
  // Single additions do not look for duplicates: the second 4 is kept, and it moves the list from
  // the inline place to an array with room for ten.
  m.addDestination(4u);
  EXPECT_EQ(2u, m.getFederateDestinationCount());
  EXPECT_EQ(10u, m.getFederateDestinationRoom());
  EXPECT_EQ(4u, m.getFederateDestination(0));
  EXPECT_EQ(4u, m.getFederateDestination(1));
  // Eight more fill the room exactly, 2 + 8 = 10, without growing it; the eleventh takes it to 20.
  for (unsigned f = 3; f <= 10; ++f) m.addDestination(f);
  EXPECT_EQ(10u, m.getFederateDestinationRoom());
  m.addDestination(11u);
  EXPECT_EQ(11u, m.getFederateDestinationCount());
  EXPECT_EQ(20u, m.getFederateDestinationRoom());
  EXPECT_EQ(11u, m.getFederateDestination(10));
  EXPECT_TRUE(m.hasDestination());
  m.clearDestination();
  EXPECT_FALSE(m.hasDestination());
  // Clearing gives up the array as well, not just the count.
  EXPECT_EQ(0u, m.getFederateDestinationRoom());
}

TEST(MessageDestinations, BulkAdditionsFromVectorAndSet) {
  MsgBasic m(MsgBasic::TYPE_2, 0, 0);
  m.addDestinations(std::vector<unsigned>{});
  EXPECT_FALSE(m.hasDestination());
  m.addDestinations(std::vector<unsigned>{9});
  EXPECT_EQ(1u, m.getFederateDestinationCount());
  // A set is walked in ascending order, so 3, 1, 2 is appended as 1, 2, 3 after the 9. Bulk
  // additions make exactly the room needed, here 4, not a step of ten.
  m.addDestinations(std::set<unsigned>{3, 1, 2});
  ASSERT_EQ(4u, m.getFederateDestinationCount());
  EXPECT_EQ(4u, m.getFederateDestinationRoom());
  std::vector<unsigned> got;
  for (unsigned i = 0; i < 4; ++i) got.push_back(m.getFederateDestination(i));
  EXPECT_EQ((std::vector<unsigned>{9, 1, 2, 3}), got);
  m.addDestinations(std::vector<unsigned>{5, 6});
  EXPECT_EQ(6u, m.getFederateDestinationCount());
  EXPECT_EQ(6u, m.getFederateDestination(5));

  MsgBasic fresh(MsgBasic::TYPE_2, 0, 0);
  fresh.addDestinations(std::vector<unsigned>{7, 8, 9});
  EXPECT_EQ(3u, fresh.getFederateDestinationCount());
  EXPECT_EQ(3u, fresh.getFederateDestinationRoom());
  EXPECT_EQ(7u, fresh.getFederateDestination(0));
}

TEST(MessageDestinations, MergeAddsOnlyNewDestinations) {
  auto id = [](unsigned i) { return libtransport::sAbonentID_t::makeLocal(static_cast<std::uint8_t>(i)); };
  MsgBasic a(MsgBasic::TYPE_2, 0, 0), b(MsgBasic::TYPE_2, 0, 0), c(MsgBasic::TYPE_2, 0, 0);
  a.addDestination(4u);
  a.addDestination(4u);
  b.addDestination(4u);
  // Merging compares with what is there: b's 4 is not added, and the two 4s that a already had
  // both stay.
  a.addDestinations(b);  // already there
  EXPECT_EQ(2u, a.getFederateDestinationCount());

  b.addDestination(5u);
  b.addDestination(id(3));
  c.addDestinations(b);  // empty list takes the other's over
  EXPECT_EQ(2u, c.getFederateDestinationCount());
  EXPECT_EQ(5u, c.getFederateDestination(1));
  ASSERT_EQ(1u, c.getAbonentDestinationCount());
  EXPECT_TRUE(c.getAbonentDestination(0) == id(3));

  MsgBasic d(MsgBasic::TYPE_2, 0, 0);
  d.addDestination(5u);
  d.addDestination(id(3));
  d.addDestination(id(4));
  // b holds 4, 5 and address 3. Only the 4 is new to d, so it goes behind the 5, and the addresses
  // remain two.
  d.addDestinations(b);
  ASSERT_EQ(2u, d.getFederateDestinationCount());
  EXPECT_EQ(5u, d.getFederateDestination(0));
  EXPECT_EQ(4u, d.getFederateDestination(1));
  EXPECT_EQ(2u, d.getAbonentDestinationCount());

  MsgBasic e(MsgBasic::TYPE_2, 0, 0), f(MsgBasic::TYPE_2, 0, 0);
  e.addDestination(1u);
  f.addDestination(1u);
  e.addDestinations(f);  // both one and equal
  EXPECT_EQ(1u, e.getFederateDestinationCount());
  // Merging a message into itself must neither double its list nor keep growing it while it is
  // read.
  e.addDestinations(e);
  EXPECT_EQ(1u, e.getFederateDestinationCount());
}
