// The time-stamped bodies (attribute values, interactions, deletions, saves) and the time
// and interval messages.
#include <gtest/gtest.h>

#include <memory>

#include <RTI/time/HLAfloat64Interval.h>
#include <RTI/time/HLAfloat64Time.h>
#include <RTI/time/HLAfloat64TimeFactory.h>
#include <RTI/time/HLAinteger64Time.h>
#include <RTI/time/HLAinteger64TimeFactory.h>

#include "hla/types/HandleFriends.h"
#include "messages/MsgAttributeValues.h"
#include "messages/MsgDeleteObject.h"
#include "messages/MsgInteraction.h"
#include "messages/MsgTimeValue.h"
#include "messages/tests/MessageTestSupport.h"

using namespace zorv;
using namespace zorv::test;
using rti1516e::VariableLengthData;

namespace {

// Packs time-stamped messages to bytes, parses them back and compares the fields, then damages the
// bytes and expects the parsed message to report itself invalid. The expected offsets and sizes
// spell out the wire layout, so a change of layout shows up here first. Parsing checks lengths but
// leaves the time encoded; a later restore call with a factory or a time object decodes it and can
// still refuse it. The tests also follow who owns the decoded time.
constexpr auto kLL = rti1516e::TRANSPORTATION_LL_RELIABLE;

// Takes the characters without the terminating NUL, so "abc" counts as three bytes in the size
// sums below.
VariableLengthData text(const char* s) { return VariableLengthData(s, std::strlen(s)); }

rti1516e::ParameterHandle parameter(unsigned id) { return rti1516e::ParameterHandleFriend::create(id); }

// A record of fixed bytes that serialises itself.
class Blob : public Serializable {
 public:
  explicit Blob(std::string bytes) : m_bytes(std::move(bytes)) {}
  unsigned getSerializedSize() override { return static_cast<unsigned>(m_bytes.size()); }
  int getSerialized(void* buffer, unsigned size) override {
    // A short buffer gives the needed size as a negative number and is left untouched.
    if (size < m_bytes.size()) return -static_cast<int>(m_bytes.size());
    std::memcpy(buffer, m_bytes.data(), m_bytes.size());
    return static_cast<int>(m_bytes.size());
  }

 private:
  std::string m_bytes;
};

// The index is both cursor and end mark: getNextAttribute advances it and sets it back to 0 past
// the last attribute. The loop therefore tests the index and not the length, since an attribute
// with an empty value is a legal entry.
std::vector<std::pair<unsigned, std::string>> attributesOf(const MsgAttributeValues& m) {
  std::vector<std::pair<unsigned, std::string>> out;
  unsigned index = 0, length = 0;
  const void* data = nullptr;
  for (;;) {
    unsigned handle = m.getNextAttribute(index, length, data);
    if (index == 0) break;
    out.emplace_back(handle, std::string(static_cast<const char*>(data), length));
  }
  return out;
}

}  // namespace

TEST(AttributeValues, PackedLayoutWithAndWithoutTime) {
  MsgAttributeValues bare(kLL, 5, {}, VariableLengthData(), nullptr, 0);
  Bytes b = packed(bare);
  // 12 bytes of header, 4 of object and 4 of attribute count.
  ASSERT_EQ(20u, b.size());
  EXPECT_EQ(87u, get16(b, 0));
  EXPECT_EQ(5u, get32(b, 12));
  EXPECT_EQ(0u, get32(b, 16));
  EXPECT_FALSE(bare.isTimeValid());
  EXPECT_EQ(0u, bare.encodedTimeOffset());

  rti1516e::HLAfloat64Time t(2.5);
  MsgAttributeValues timed(kLL, 5, {}, VariableLengthData(), &t, 7);
  b = packed(timed);
  // The time adds 20 bytes between header and body: an 8-byte retraction handle at 12, a 4-byte
  // time length at 20 and the 8-byte float time at 24. The object moves from 12 to 32.
  ASSERT_EQ(40u, b.size());
  EXPECT_EQ(3u, get16(b, 2) & 3u);
  EXPECT_EQ(7u, get32(b, 12));
  EXPECT_EQ(8u, get32(b, 20));
  EXPECT_EQ(5u, get32(b, 32));
  EXPECT_EQ(7u, timed.getRetractHandle());
  // The offset points at the length word, not at the first byte of the time itself.
  EXPECT_EQ(20u, timed.encodedTimeOffset());
  EXPECT_EQ(32u, timed.headerPackedSize());

  // A time without a retraction handle is not time-stamp ordered.
  MsgAttributeValues receiveOrder(kLL, 5, {}, VariableLengthData(), &t, 0);
  EXPECT_TRUE(receiveOrder.isTimeValid());
  EXPECT_FALSE(receiveOrder.isTSO());
  EXPECT_EQ(0u, receiveOrder.getRetractHandle());
}

TEST(AttributeValues, RoundTripKeepsValuesTagTimeAndRegionSet) {
  // The empty value sits in the middle, so a parser that dropped it or lost its place would get
  // "red" wrong.
  VariableLengthData speed = text("fast"), empty, color = text("red");
  MsgAttributeValues::AttributeList attributes{{0x10001, &speed}, {0x10002, &empty}, {0x10003, &color}};
  rti1516e::HLAinteger64Time t(42);
  // The region set id and the retraction handle are wider than 32 bits, so a cut to 32 bits
  // anywhere on the way fails the comparison.
  MsgAttributeValues m(rti1516e::TRANSPORTATION_BULK_BEST_EFFORT, 0x30004, attributes, text("tag!"), 0x1122334455ull,
                       9, &t, 0x500000001ull);
  auto back = parse<MsgAttributeValues>(packed(m));
  ASSERT_TRUE(back->valid());
  EXPECT_EQ(88u, back->getType());
  EXPECT_EQ(0x30004u, back->getObject());
  EXPECT_EQ(0x1122334455ull, back->getRegionSetId());
  EXPECT_EQ(9u, back->getRegionSetVersion());
  EXPECT_EQ(0x500000001ull, back->getRetractHandle());
  ASSERT_EQ(4u, back->getTagLength());
  EXPECT_EQ(0, std::memcmp(back->getTag(), "tag!", 4));
  EXPECT_EQ(attributesOf(m), attributesOf(*back));
  auto got = attributesOf(*back);
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ("red", got[2].second);

  // Parsing leaves the time encoded. Until restoreLogicalTime is given a matching factory there is
  // no time object, and afterwards the message owns the one made.
  EXPECT_EQ(nullptr, back->getLogicalTime());
  rti1516e::HLAinteger64TimeFactory factory;
  ASSERT_TRUE(back->restoreLogicalTime(&factory));
  ASSERT_NE(nullptr, back->getLogicalTime());
  EXPECT_TRUE(*back->getLogicalTime() == t);
  EXPECT_TRUE(back->ownsLogicalTime());
  // Packed again, the message keeps its bytes.
  EXPECT_EQ(packed(m), packed(*back));
}

TEST(AttributeValues, MalformedBodies) {
  rti1516e::HLAfloat64Time t(1.0);
  VariableLengthData v = text("abc");
  MsgAttributeValues one(kLL, 1, {{0x10001, &v}}, VariableLengthData(), &t, 3);
  Bytes good = packed(one);  // 32-byte header, 8 fixed, 8 per attribute, 3 value bytes
  ASSERT_EQ(32u + 8 + 8 + 3, good.size());
  EXPECT_TRUE(parse<MsgAttributeValues>(good)->valid());

  Bytes spare = good;
  // The tag has no length of its own: whatever follows the last value is the tag. Surplus bytes
  // are therefore valid here, unlike in the time messages.
  spare.insert(spare.end(), {'x', 'y', 'z'});
  auto tagged = parse<MsgAttributeValues>(spare);
  ASSERT_TRUE(tagged->valid());
  EXPECT_EQ(3u, tagged->getTagLength());

  // In the good message the time length is at 20, the object at 32, the attribute count at 36, the
  // attribute's handle at 40, its length at 44 and its value at 48 to 50.
  auto with = [&](std::size_t at, unsigned value) {
    Bytes b = good;
    put32(b, at, value);
    return b;
  };
  // The huge values aim at 32-bit sums that wrap. A count of 0x20000000 times 8 bytes per entry is
  // exactly 2^32, which becomes 0, and a time length of 0xFFFFFFF0 added to offset 24 becomes 8.
  // The small ones miss by little: a value length of 4 ends at 52 of 51 bytes.
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"value longer than the bytes", with(32 + 12, 4)},
      {"value length near 4 GiB", with(32 + 12, 0xFFFFFFFFu)},
      {"count past the bytes", with(32 + 4, 2)},
      {"count near 4 GiB", with(32 + 4, 0x20000000u)},
      {"time length past the bytes", with(20, 200)},
      {"time length near 4 GiB", with(20, 0xFFFFFFF0u)},
      {"time bit with no room for the time", Bytes(good.begin(), good.begin() + 23)},
      {"cut before the fixed part", Bytes(good.begin(), good.begin() + 39)},
  };
  for (const Case& c : cases) EXPECT_FALSE(parse<MsgAttributeValues>(c.bytes)->valid()) << c.what;

  MsgAttributeValues region(kLL, 1, {}, VariableLengthData(), 1, 1, nullptr, 0);
  Bytes r = packed(region);
  // The region set adds an 8-byte id and a 4-byte version to the 20 bytes of the plain form.
  ASSERT_EQ(32u, r.size());
  EXPECT_TRUE(parse<MsgAttributeValues>(r)->valid());
  EXPECT_FALSE(parse<MsgAttributeValues>(r, 31)->valid());
}

TEST(Interactions, RegionBlockFollowsTheValues) {
  MsgInteraction::ParameterMap parameters{{parameter(0x20001), text("abc")}};
  char block[6] = {1, 2, 3, 4, 5, 6};
  MsgInteraction m(kLL, 9, parameters, 6, block, text("t"), nullptr, 0);
  Bytes b = packed(m);
  EXPECT_EQ(136u, get16(b, 0));
  EXPECT_EQ(9u, get16(b, 12));
  EXPECT_EQ(1u, get16(b, 14));
  // Header, then 16-bit class and 16-bit count, then 8 bytes for the one parameter: the values
  // start at 24. The block length follows at 27, the block at 31 and the tag at 37, 38 bytes in
  // all.
  std::size_t valuesAt = 12 + 4 + 8;
  EXPECT_EQ(0, std::memcmp(b.data() + valuesAt, "abc", 3));
  EXPECT_EQ(6u, get32(b, valuesAt + 3));
  auto back = parse<MsgInteraction>(b);
  ASSERT_TRUE(back->valid());
  ASSERT_EQ(6u, back->getBlockLength());
  EXPECT_EQ(0, std::memcmp(back->getBlock(), block, 6));
  ASSERT_EQ(1u, back->getTagLength());
  EXPECT_EQ('t', back->getTag()[0]);

  // A block of 8 would end at 39, one past the message. The two cuts after it fall inside the
  // value (26 bytes) and inside the block's length word (29 bytes).
  put32(b, valuesAt + 3, 8);
  EXPECT_FALSE(parse<MsgInteraction>(b)->valid());
  EXPECT_FALSE(parse<MsgInteraction>(b, valuesAt + 2)->valid());
  EXPECT_FALSE(parse<MsgInteraction>(b, valuesAt + 5)->valid());
}

TEST(Interactions, ParametersObjectsAndTheRtiForm) {
  MsgInteraction::ParameterMap parameters{{parameter(0x20002), text("yy")}, {parameter(0x20001), text("x")}};
  rti1516e::HLAfloat64Time t(3.0);
  MsgInteraction m(rti1516e::TRANSPORTATION_BEST_EFFORT, 2, parameters, VariableLengthData(), &t, 11);
  auto back = parse<MsgInteraction>(packed(m));
  ASSERT_TRUE(back->valid());
  unsigned index = 0, length = 0;
  const void* data = nullptr;
  // Parameters come out by ascending handle, not in the order they are listed above.
  EXPECT_EQ(0x20001u, back->getNextParameter(index, length, data));
  EXPECT_EQ(1u, length);
  EXPECT_EQ(0x20002u, back->getNextParameter(index, length, data));
  EXPECT_EQ(2u, length);
  EXPECT_EQ(0, std::memcmp(data, "yy", 2));
  // The call past the end resets index, length and data together, so the same variables can start
  // a new walk.
  EXPECT_EQ(0u, back->getNextParameter(index, length, data));
  EXPECT_EQ(0u, index);
  EXPECT_EQ(0u, length);
  EXPECT_EQ(nullptr, data);
  EXPECT_EQ(11u, back->getRetractHandle());

  Blob a("12345"), c("1234567");
  std::vector<Serializable*> objects{&a, &c};
  EXPECT_EQ(12u, MsgInteraction::getPackedObjectBufferLength(objects));
  char out[16] = {};
  // With room for 10 the first object's 5 bytes would fit, yet nothing is written: the total of 12
  // is checked first, and its negation is returned.
  EXPECT_EQ(0u - 12u, MsgInteraction::packObjects(out, 10, objects));
  EXPECT_EQ(0, out[0]);
  EXPECT_EQ(12u, MsgInteraction::packObjects(out, 16, objects));
  // The objects are joined with no lengths or separators, so a receiver has to know where one ends
  // and the next begins.
  EXPECT_EQ(0, std::memcmp(out, "123451234567", 12));
  MsgInteraction withObjects(kLL, 3, {}, objects, VariableLengthData(), nullptr, 0);
  auto objBack = parse<MsgInteraction>(packed(withObjects));
  ASSERT_EQ(12u, objBack->getBlockLength());
  EXPECT_EQ(0, std::memcmp(objBack->getBlock(), "123451234567", 12));

  // This form takes no transportation type and no time; the message picks reliable transport
  // itself and keeps the 12-byte header.
  MsgInteraction toRti(4, parameters, text("tag"));
  EXPECT_EQ(146u, toRti.getType());
  EXPECT_EQ(rti1516e::TRANSPORTATION_RELIABLE, toRti.getTransportationType());
  EXPECT_EQ(12u, toRti.headerPackedSize());
  EXPECT_FALSE(toRti.isTimeValid());

  // Each body breaks at a different step: 3 of the 4 bytes for class and count, three entries
  // needing 24 bytes where 4 follow, a 9-byte value with nothing behind it, and 2 of the 4 bytes
  // of a block length.
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"below class and count", withHeader(89, Bytes(3))},
      {"count past the bytes", withHeader(89, Bytes{1, 0, 3, 0, 0, 0, 0, 0})},
      {"value past the bytes", withHeader(89, Bytes{1, 0, 1, 0, 1, 0, 0, 0, 9, 0, 0, 0})},
      {"136 without its block length", withHeader(136, Bytes{1, 0, 0, 0, 1, 2})},
  };
  for (const Case& c : cases) EXPECT_FALSE(parse<MsgInteraction>(c.bytes)->valid()) << c.what;
  EXPECT_TRUE(parse<MsgInteraction>(withHeader(136, Bytes{1, 0, 0, 0, 0, 0, 0, 0}))->valid());
}

TEST(DeletionsAndSaves, LayoutsAndLimits) {
  rti1516e::HLAfloat64Time t(8.0);
  MsgDeleteObject del(MsgDeleteObject::TYPE_74, 0x10005, 2, "ok", &t, 0x100000002ull);
  auto back = parse<MsgDeleteObject>(packed(del));
  ASSERT_TRUE(back->valid());
  EXPECT_EQ(0x10005u, back->getObject());
  ASSERT_EQ(2u, back->getTagLength());
  EXPECT_EQ(0, std::memcmp(back->getTag(), "ok", 2));
  EXPECT_EQ(0x100000002ull, back->getRetractHandle());
  // The object number is the whole fixed part, so 3 bytes are too few and 4 are enough, with an
  // empty tag.
  EXPECT_FALSE(parse<MsgDeleteObject>(withHeader(75, Bytes(3)))->valid());
  EXPECT_TRUE(parse<MsgDeleteObject>(withHeader(75, Bytes(4)))->valid());

  MsgFedexSave save(MsgFedexSave::TYPE_23, L"", 2, nullptr);
  EXPECT_TRUE(save.setParticipant(1, 9));
  // Indexes run from 0 to count - 1; one past that is refused on writing and reads as 0.
  EXPECT_FALSE(save.setParticipant(2, 9));
  EXPECT_EQ(0u, save.getParticipant(2));
  // 4 bytes of count, 4 for each of two participants and 2 for the empty label.
  EXPECT_EQ(12u + 14, packed(save).size());

  MsgFedexSave timed(MsgFedexSave::TYPE_24, L"Sauvegarde", 3, &t);
  for (unsigned i = 0; i < 3; ++i) timed.setParticipant(i, 10 + i);
  auto s = parse<MsgFedexSave>(packed(timed));
  ASSERT_TRUE(s->valid());
  EXPECT_EQ(L"Sauvegarde", s->getLabel());
  EXPECT_EQ(3u, s->getParticipantCount());
  EXPECT_EQ(12u, s->getParticipant(2));
  EXPECT_TRUE(s->isTimeValid());
  // A save can carry a time but is given no retraction handle, so it has a valid time without
  // being time-stamp ordered.
  EXPECT_FALSE(s->isTSO());

  // A count of 0x3FFFFFFF gives 0xFFFFFFFC bytes of participants; adding the 4 bytes of the count
  // itself wraps to 0 in 32 bits, so an unguarded sum would pass.
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"no count", withHeader(23, Bytes(3))},
      {"participants past the bytes", withHeader(23, Bytes{2, 0, 0, 0, 1, 0, 0, 0, 0, 0})},
      {"no label", withHeader(23, Bytes{0, 0, 0, 0})},
      {"label without NUL", withHeader(23, Bytes{0, 0, 0, 0, 1, 0, 'a'})},
      {"byte after the label", withHeader(23, Bytes{0, 0, 0, 0, 0, 0, 0})},
      {"count near 4 GiB", withHeader(23, Bytes{0xFF, 0xFF, 0xFF, 0x3F, 0, 0})},
  };
  for (const Case& c : cases) EXPECT_FALSE(parse<MsgFedexSave>(c.bytes)->valid()) << c.what;
  EXPECT_TRUE(parse<MsgFedexSave>(withHeader(23, Bytes{0, 0, 0, 0, 0, 0}))->valid());
}

TEST(TimeStampedMessages, TimeChangesAfterBuildingAndRefusedTimes) {
  rti1516e::HLAfloat64Time t(4.0);
  VariableLengthData v = text("v");
  MsgAttributeValues m(kLL, 1, {{0x10001, &v}}, VariableLengthData(), nullptr, 0);
  EXPECT_EQ(12u + 8 + 8 + 1, packed(m).size());
  // Setting a time on a built message has to widen the header from 12 to 32 bytes and keep the
  // attributes behind it intact; setting null takes the 20 bytes out again.
  m.setLogicalTimePtr(&t);
  Bytes b = packed(m);
  EXPECT_EQ(32u + 8 + 8 + 1, b.size());
  auto back = parse<MsgAttributeValues>(b);
  ASSERT_TRUE(back->valid());
  EXPECT_EQ(1u, attributesOf(*back).size());
  m.setLogicalTimePtr(nullptr);
  EXPECT_EQ(12u + 8 + 8 + 1, packed(m).size());
  EXPECT_FALSE(m.isTimeValid());

  // A float factory refuses 4 bytes of time: the message becomes invalid and holds none.
  Bytes odd = withHeader(75, Bytes{9, 9, 9, 9, 9, 9, 9, 9, 4, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0}, 1);
  auto strange = parse<MsgDeleteObject>(odd);
  // The lengths agree with each other, so the parse succeeds. That 4 bytes are no float time shows
  // up in the restore.
  ASSERT_TRUE(strange->valid());
  rti1516e::HLAfloat64TimeFactory factory;
  EXPECT_FALSE(strange->restoreLogicalTime(&factory));
  EXPECT_FALSE(strange->valid());
  EXPECT_EQ(nullptr, strange->getLogicalTime());

  MsgDeleteObject untimed(MsgDeleteObject::TYPE_74, 1, 0, nullptr, nullptr, 0);
  // With no time to restore the call also returns false, but the message stays valid. A caller
  // must check valid() to tell this from a refused time.
  EXPECT_FALSE(untimed.restoreLogicalTime(&factory));
  EXPECT_TRUE(untimed.valid());
  EXPECT_FALSE(untimed.restoreLogicalTime(nullptr));
}

TEST(TimeValues, AMessageThatOwnsItsTimeKeepsItAfterTheSourceIsGone) {
  auto source = std::make_unique<rti1516e::HLAfloat64Time>(4.5);
  // The initial 0 is overwritten by the assignment, which copies the value and not the pointer, so
  // resetting the source leaves the message's time at 4.5.
  std::unique_ptr<rti1516e::LogicalTime> copy(new rti1516e::HLAfloat64Time(0));
  *copy = *source;
  MsgTimeValue m(MsgTimeValue::TYPE_124, std::move(copy), TA_TAR);
  source.reset();
  EXPECT_TRUE(m.ownsLogicalTime());
  ASSERT_NE(nullptr, m.getLogicalTime());
  EXPECT_TRUE(*m.getLogicalTime() == rti1516e::HLAfloat64Time(4.5));
  auto back = parse<MsgTimeValue>(packed(m));
  rti1516e::HLAfloat64Time into;
  ASSERT_TRUE(back->restoreTimeValue(into));
  EXPECT_TRUE(into == rti1516e::HLAfloat64Time(4.5));
  EXPECT_EQ(TA_TAR, back->requestKind);
}

TEST(TimeValues, RoundTripAndExactLengths) {
  rti1516e::HLAfloat64Time t(6.25);
  MsgTimeValue m(MsgTimeValue::TYPE_123, t, TA_NMR);
  // 12 bytes of header, a 16-bit time length, a 16-bit request kind and 8 bytes of time.
  EXPECT_EQ(24u, m.packedSize());
  Bytes b = packed(m);
  ASSERT_EQ(24u, b.size());
  EXPECT_EQ(8u, get16(b, 12));
  EXPECT_EQ(3u, get16(b, 14));
  EXPECT_EQ(b, packed(m));

  auto back = parse<MsgTimeValue>(b);
  ASSERT_TRUE(back->valid());
  EXPECT_EQ(TA_NMR, back->requestKind);
  rti1516e::HLAfloat64TimeFactory factory;
  const rti1516e::LogicalTime* made = back->restoreTimeValue(&factory);
  ASSERT_NE(nullptr, made);
  EXPECT_TRUE(*made == t);
  // The two restore forms differ in ownership. The factory form makes a time that the message
  // owns; the other fills the caller's object and points the message at it, so that object must
  // outlive any use of getLogicalTime().
  EXPECT_TRUE(back->ownsLogicalTime());
  rti1516e::HLAfloat64Time into;
  EXPECT_TRUE(back->restoreTimeValue(into));
  EXPECT_TRUE(into == t);
  EXPECT_EQ(&into, back->getLogicalTime());
  EXPECT_FALSE(back->ownsLogicalTime());

  // The body must end exactly where its time does: too short, one byte too many, or a length of 7
  // in front of 8 bytes are all invalid.
  EXPECT_FALSE(parse<MsgTimeValue>(b, 15)->valid());
  Bytes longer = b;
  longer.push_back(0);
  EXPECT_FALSE(parse<MsgTimeValue>(longer)->valid());
  Bytes wrongLength = b;
  put16(wrongLength, 12, 7);
  EXPECT_FALSE(parse<MsgTimeValue>(wrongLength)->valid());

  // Seven bytes are no float time: the restore operations refuse them.
  Bytes seven = withHeader(124, Bytes{7, 0, 1, 0, 1, 2, 3, 4, 5, 6, 7});
  auto bad = parse<MsgTimeValue>(seven);
  ASSERT_TRUE(bad->valid());
  EXPECT_EQ(nullptr, bad->restoreTimeValue(&factory));
  EXPECT_FALSE(bad->restoreTimeValue(into));
  // A refused restore leaves the caller's object at its earlier value.
  EXPECT_TRUE(into == t);

  rti1516e::HLAfloat64Interval lookahead(0.5);
  MsgTimeInterval i(MsgTimeInterval::TYPE_125, lookahead);
  // An interval has no request kind, so it is 2 bytes shorter than a time: 12 + 2 + 8.
  EXPECT_EQ(22u, i.packedSize());
  Bytes ib = packed(i);
  auto ib2 = parse<MsgTimeInterval>(ib);
  ASSERT_TRUE(ib2->valid());
  rti1516e::HLAfloat64Interval got;
  EXPECT_TRUE(ib2->restoreLogicalTimeInterval(got));
  EXPECT_TRUE(got == lookahead);
  EXPECT_FALSE(parse<MsgTimeInterval>(ib, 13)->valid());
  ib.push_back(1);
  EXPECT_FALSE(parse<MsgTimeInterval>(ib)->valid());
}

// A 119 may carry the floor its federate's messages must pass, behind the time: the request-kind
// field says closed (1) or open (2), then u16 length and the floor. Malformed forms at each limit.
TEST(TimeValues, ARegulationAnswerCarriesItsFloorBehindTheTime) {
  rti1516e::HLAinteger64Time at(9), floor(10);
  MsgTimeValue m(MsgTimeValue::TYPE_119, at, TA_NONE);
  ASSERT_TRUE(m.setSendFloor(floor, true));
  // 24 bytes as for a plain time, then a 16-bit floor length at 24 and the 8-byte floor at 26.
  EXPECT_EQ(34u, m.packedSize());
  Bytes b = packed(m);
  ASSERT_EQ(34u, b.size());
  EXPECT_EQ(8u, get16(b, 12));
  EXPECT_EQ(MsgTimeValue::kFloorClosed, get16(b, 14));
  EXPECT_EQ(8u, get16(b, 24));
  auto back = parse<MsgTimeValue>(b);
  ASSERT_TRUE(back->valid());
  ASSERT_TRUE(back->hasSendFloor());
  EXPECT_TRUE(back->sendFloorClosed());
  rti1516e::HLAinteger64Time time, gotFloor;
  EXPECT_TRUE(back->restoreTimeValue(time));
  EXPECT_TRUE(time == at);
  EXPECT_TRUE(back->restoreSendFloor(gotFloor));
  EXPECT_TRUE(gotFloor == floor);

  MsgTimeValue open(MsgTimeValue::TYPE_119, at, TA_NONE);
  ASSERT_TRUE(open.setSendFloor(floor, false));
  auto openBack = parse<MsgTimeValue>(packed(open));
  ASSERT_TRUE(openBack->valid());
  EXPECT_FALSE(openBack->sendFloorClosed());
  EXPECT_TRUE(openBack->hasSendFloor());

  // Only a 119 carries one; none is the old form.
  MsgTimeValue grant(MsgTimeValue::TYPE_124, at, TA_TAR);
  EXPECT_FALSE(grant.setSendFloor(floor, true));
  MsgTimeValue plain(MsgTimeValue::TYPE_119, at, TA_NONE);
  auto plainBack = parse<MsgTimeValue>(packed(plain));
  ASSERT_TRUE(plainBack->valid());
  EXPECT_FALSE(plainBack->hasSendFloor());
  EXPECT_FALSE(plainBack->restoreSendFloor(gotFloor));

  // The cases vary the 34-byte message b: type 119, kind closed, floor at the end. Type and kind
  // together decide whether bytes behind the time are a floor or surplus, so b turns invalid when
  // its type becomes 126 or its kind 3. Cut to 24 bytes it is valid again, as the floor is
  // optional.
  struct Case {
    const char* what;
    Bytes bytes;
    bool valid;
  } cases[] = {
      {"exactly the floor's bytes", b, true},
      {"one byte of the floor missing", Bytes(b.begin(), b.end() - 1), false},
      {"one byte more than the floor", [&] { Bytes x = b; x.push_back(0); return x; }(), false},
      {"the floor's length one too high", [&] { Bytes x = b; put16(x, 24, 9); return x; }(), false},
      {"a floor of no bytes", [&] { Bytes x(b.begin(), b.begin() + 26); put16(x, 24, 0); return x; }(), false},
      {"the length word cut", Bytes(b.begin(), b.begin() + 25), false},
      {"only the length word", Bytes(b.begin(), b.begin() + 26), false},
      {"kind closed, nothing behind the time: no floor", Bytes(b.begin(), b.begin() + 24), true},
      {"kind 3 is no floor: a longer body is malformed", [&] { Bytes x = b; put16(x, 14, 3); return x; }(), false},
      {"a 126 with kind 1 carries no floor", [&] { Bytes x(b.begin(), b.begin() + 24); x[0] = 126; return x; }(),
       true},
      {"a 126 with a floor's bytes behind", [&] { Bytes x = b; x[0] = 126; return x; }(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.valid, parse<MsgTimeValue>(c.bytes)->valid()) << c.what;
}
