// Every type of the rebuild table: built, packed, rebuilt by the factory as the class the
// table names, with its fields intact.
#include <gtest/gtest.h>

#include <RTI/time/HLAfloat64Interval.h>
#include <RTI/time/HLAfloat64Time.h>
#include <RTI/time/HLAfloat64TimeFactory.h>

#include <functional>
#include <map>

#include "hla/types/HandleFriends.h"
#include "messages/MsgAttributeValues.h"
#include "messages/MsgBasic.h"
#include "messages/MsgDeleteObject.h"
#include "messages/MsgEnvLists.h"
#include "messages/MsgEnvUTF8stringList.h"
#include "messages/MsgInteraction.h"
#include "messages/MsgName.h"
#include "messages/MsgRawData.h"
#include "messages/MsgTimeValue.h"
#include "messages/tests/MessageTestSupport.h"
#include "messages/tests/RecordingFactory.h"

using namespace zorv;
using namespace zorv::test;
using rti1516e::VariableLengthData;

namespace {

// Both ends are included, so range(6, 9) gives 6, 7, 8, 9.
std::vector<unsigned> range(unsigned a, unsigned b) {
  std::vector<unsigned> v;
  for (unsigned t = a; t <= b; ++t) v.push_back(t);
  return v;
}

// Keeps the order of the parts and any duplicates; a type listed twice in the table would be built
// twice and upset the count checked at the end of the round trip.
std::vector<unsigned> join(std::initializer_list<std::vector<unsigned>> parts) {
  std::vector<unsigned> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The rebuild table as the tests know it, by class name.
const std::map<std::string, std::vector<unsigned>>& table() {
  // Built once, on the first call. The keys are the link between the helpers: build() picks a
  // constructor by them and classOf() must return the same spelling. A new type goes into the list
  // of its class and also changes the total expected by the round trip test.
  static const std::map<std::string, std::vector<unsigned>> t = {
      {"MsgLong", {1, 16, 30, 44, 52, 53, 54, 55, 58, 59, 77, 94, 138, 142, 147, 159, 162, 166, 175, 191, 195, 203}},
      {"MsgBasic", {2,  3,  11, 25,  26,  28,  29,  31,  32,  38,  40,  41,  42,  43,  45,
                    46, 120, 122, 137, 139, 151, 157, 180, 187, 189, 193, 197, 199, 201}},
      {"MsgName", {4, 10, 34, 35, 36, 37, 62, 65, 68}},
      {"Msg2Long", {5, 56, 57, 91, 95, 115, 127, 143, 144, 205, 206}},
      {"MsgRawData", join({range(6, 9), range(13, 15), range(17, 22), {27, 33, 39}, range(47, 51), range(69, 72),
                           range(82, 86), {92}, range(96, 114), {116, 117}, range(128, 133), {135, 140, 141, 145},
                           range(148, 150), {164, 165}})},
      {"MsgNameList", {12, 63, 64, 66, 67, 188}},
      {"MsgFedexSave", {23, 24}},
      {"MsgDeleteObject", {74, 75}},
      {"MsgAttributeValues", {87, 88}},
      {"MsgInteraction", {89, 136, 146}},
      {"MsgTimeInterval", {118, 125}},
      {"MsgTimeValue", {119, 121, 123, 124, 126}},
      {"MsgEnvUTF8stringList", {152}},
      {"MsgEnvFedexList", {158}},
      {"MsgEnvFederateList", {160, 181}},
      {"MsgEnvSyncpointList", {163}},
      {"MsgEnvFedObjClassList", {190, 194}},
      {"MsgEnvFedClassAttrList", {192, 196}},
      {"MsgEnvFedIntClassList", {198, 200}},
      {"MsgEnvFedObjectList", {202}},
      {"MsgEnvFedObjectAttrList", {204}},
  };
  return t;
}

// One fixture serves the whole sweep, both as input of build() and as the expected values of
// compareFields(), so neither may change it. 12.5 and 0.25 are exact in binary, so the times can
// be compared with ==. The two attribute values differ in length, 5 and 2 bytes, so swapped
// entries show up.
struct Fixture {
  rti1516e::HLAfloat64Time time{12.5};
  rti1516e::HLAfloat64Interval interval{0.25};
  VariableLengthData a{"alpha", 5}, b{"be", 2}, tag{"tag", 3};
  char block[4] = {9, 8, 7, 6};
};

// Builds a message of the class and type with values that tell its fields apart.
std::unique_ptr<RTImessage> build(const std::string& cls, unsigned t, Fixture& f) {
  // Handed to the constructors that take a transportation type; the others are built without one.
  auto tt = rti1516e::TRANSPORTATION_LL_BEST_EFFORT;
  // The value depends on the type: 16 gives 0xABC10, so a message mixed up with another type's
  // does not compare equal.
  if (cls == "MsgLong") return std::make_unique<MsgLong>(MsgLong::MessageType(t), tt, 0xABC00 + t, 3, 4);
  if (cls == "MsgBasic") return std::make_unique<MsgBasic>(MsgBasic::MessageType(t), tt, 3, 4);
  // The letter outside ASCII makes a text conversion that only copes with ASCII change the name.
  if (cls == "MsgName") return std::make_unique<MsgName>(MsgName::MessageType(t), L"näme" + std::to_wstring(t), 3, 4);
  // The two halves are complements, 5 and 0xFFFFFFFA for type 5, so a lost or swapped half changes
  // the combined 64-bit value.
  if (cls == "Msg2Long") return std::make_unique<Msg2Long>(Msg2Long::MessageType(t), tt, t, ~t);
  // compareFields() relies on these positions: integer 0 is the type itself, name 1 is "yz" and
  // the data is the three bytes "abc".
  if (cls == "MsgRawData")
    return std::make_unique<MsgRawData>(MsgRawData::MessageType(t), std::vector<std::wstring>{L"x", L"yz"},
                                        std::vector<unsigned>{t, 2}, 3, "abc");
  if (cls == "MsgNameList") {
    auto m = std::make_unique<MsgNameList>(MsgNameList::MessageType(t), tt, 2, 3, 4);
    m->addName(L"one");
    m->addName(L"twö");
    return m;
  }
  if (cls == "MsgFedexSave") {
    // Only type 24 gets a logical time; type 23 is built with a null one, so both forms go through
    // packing.
    auto m = std::make_unique<MsgFedexSave>(MsgFedexSave::MessageType(t), L"label", 2, t == 24 ? &f.time : nullptr);
    m->setParticipant(0, 5);
    m->setParticipant(1, 6);
    return m;
  }
  // The last argument does not fit in 32 bits: 0x300000001 cut to 32 bits would be 1, so a
  // truncation on the way changes the value.
  if (cls == "MsgDeleteObject")
    return std::make_unique<MsgDeleteObject>(MsgDeleteObject::MessageType(t), 0x10007, 3, "tag", &f.time,
                                             0x300000001ull);
  if (cls == "MsgAttributeValues") {
    MsgAttributeValues::AttributeList list{{0x10001, &f.a}, {0x10002, &f.b}};
    // No type is passed here; the choice of constructor settles it. Type 88 takes the longer one,
    // with 77 and 3 before the time and 0 as its last argument.
    if (t == 87) return std::make_unique<MsgAttributeValues>(tt, 0x10009, list, f.tag, &f.time, 0x300000002ull);
    return std::make_unique<MsgAttributeValues>(tt, 0x10009, list, f.tag, 77, 3, &f.time, 0);
  }
  if (cls == "MsgInteraction") {
    MsgInteraction::ParameterMap p{{rti1516e::ParameterHandleFriend::create(0x30001), f.a}};
    // Each of the three types has its own constructor: 89 carries a time, 136 a 4-byte block and a
    // null time, and 146 just the class, parameters and tag. The block length check in
    // compareFields() follows from this.
    if (t == 89) return std::make_unique<MsgInteraction>(tt, 3, p, f.tag, &f.time, 0x300000003ull);
    if (t == 136) return std::make_unique<MsgInteraction>(tt, 3, p, 4, f.block, f.tag, nullptr, 0);
    return std::make_unique<MsgInteraction>(3, p, f.tag);
  }
  if (cls == "MsgTimeInterval") return std::make_unique<MsgTimeInterval>(MsgTimeInterval::MessageType(t), f.interval);
  if (cls == "MsgTimeValue") return std::make_unique<MsgTimeValue>(MsgTimeValue::MessageType(t), f.time, TA_TARA);
  if (cls == "MsgEnvUTF8stringList") {
    auto m = std::make_unique<MsgEnvUTF8stringList>(MsgEnvUTF8stringList::TYPE_152, tt, 1, 2, 3, 4, true, 5);
    m->addString("KEY=value");
    return m;
  }
  if (cls == "MsgEnvFedexList") {
    auto m = std::make_unique<MsgEnvFedexList>(tt, 1);
    m->addFedexProp(1, L"F", L"T", L"M", 2, 3);
    return m;
  }
  if (cls == "MsgEnvFederateList") {
    // Type 181 describes one federate through its constructor, and its 4 is read back by
    // compareFields(). Type 160 is a list filled entry by entry.
    if (t == 181) return std::make_unique<MsgEnvFederateList>(tt, 3, 4, L"n", L"t", true, true, false, nullptr, nullptr);
    auto m = std::make_unique<MsgEnvFederateList>(tt, 3, 4, 1);
    m->addFederateProp(5, L"a", L"b", true, false, nullptr, nullptr);
    return m;
  }
  if (cls == "MsgEnvSyncpointList") {
    auto m = std::make_unique<MsgEnvSyncpointList>(tt, 3, 1);
    m->addSyncpointProp(L"sp", 1, {2, 3}, {4}, {5});
    return m;
  }
  if (cls == "MsgEnvFedObjClassList") {
    auto m = std::make_unique<MsgEnvFedObjClassList>(MsgEnvFedObjClassList::MessageType(t), tt, 3, 4, 1);
    m->addClassProp(1, L"C", 2, 3);
    return m;
  }
  if (cls == "MsgEnvFedClassAttrList") {
    auto m = std::make_unique<MsgEnvFedClassAttrList>(MsgEnvFedClassAttrList::MessageType(t), tt, 3, 4, 5, 1);
    m->addAttrProp(0x50001, L"A", true, 6);
    return m;
  }
  if (cls == "MsgEnvFedIntClassList") {
    auto m = std::make_unique<MsgEnvFedIntClassList>(MsgEnvFedIntClassList::MessageType(t), tt, 3, 4, 1);
    m->addClassProp(7, L"I", true, 8, 9);
    return m;
  }
  if (cls == "MsgEnvFedObjectList") {
    auto m = std::make_unique<MsgEnvFedObjectList>(tt, 3, 4, 1);
    m->addObjectProp(0x10001, L"o", L"C", true, true, 1, 2, 3, 4, 5, 6);
    return m;
  }
  // Reached by whatever name no branch above has matched. A class added to the table without a
  // branch here is built as this one, and the classOf() check in the test then fails.
  auto m = std::make_unique<MsgEnvFedObjectAttrList>(tt, 3, 4, 0x10001, 1);
  m->addAttrProp(0x50001, L"A", MsgEnvFedObjectAttrList::OWNERSHIP_OWNED, MsgEnvFedObjectAttrList::SCOPE_IN, 1, 2, 3,
                 true);
  return m;
}

// The class of a message as its dynamic type tells.
std::string classOf(RTImessage* m) {
// The macro turns the class name into the returned string, so it cannot drift from the class
// tested. A dynamic_cast also succeeds for derived classes and the first match wins, so a class
// derived from another one in this list has to stand before its base.
#define ZORV_CLASS(C) \
  if (dynamic_cast<C*>(m)) return #C;
  ZORV_CLASS(MsgLong)
  ZORV_CLASS(MsgBasic)
  ZORV_CLASS(MsgName)
  ZORV_CLASS(Msg2Long)
  ZORV_CLASS(MsgRawData)
  ZORV_CLASS(MsgNameList)
  ZORV_CLASS(MsgFedexSave)
  ZORV_CLASS(MsgDeleteObject)
  ZORV_CLASS(MsgAttributeValues)
  ZORV_CLASS(MsgInteraction)
  ZORV_CLASS(MsgTimeInterval)
  ZORV_CLASS(MsgTimeValue)
  ZORV_CLASS(MsgEnvUTF8stringList)
  ZORV_CLASS(MsgEnvFedexList)
  ZORV_CLASS(MsgEnvFederateList)
  ZORV_CLASS(MsgEnvSyncpointList)
  ZORV_CLASS(MsgEnvFedObjClassList)
  ZORV_CLASS(MsgEnvFedClassAttrList)
  ZORV_CLASS(MsgEnvFedIntClassList)
  ZORV_CLASS(MsgEnvFedObjectList)
  ZORV_CLASS(MsgEnvFedObjectAttrList)
#undef ZORV_CLASS
  return "?";
}

// Typed fields of the rebuilt message against the one built.
void compareFields(const std::string& cls, RTImessage& sent, RTImessage& got, Fixture& f) {
  // Both messages must be of class cls, since the static casts below depend on it. A failed ASSERT
  // leaves only this function; the caller goes on with the repacking check and the next type.
  EXPECT_EQ(sent.getType(), got.getType());
  // The rebuilt flags are expected to hold just the low 16 bits, so flags of 0x12345 would come
  // back as 0x2345. The same goes for the source federation and federate below.
  EXPECT_EQ(sent.getFlags() & 0xFFFF, got.getFlags());
  EXPECT_EQ(sent.getSourceFederation() & 0xFFFF, got.getSourceFederation());
  EXPECT_EQ(sent.getSourceFederate() & 0xFFFF, got.getSourceFederate());
  EXPECT_EQ(sent.requestTag, got.requestTag);
  // The sender is given to rebuild() as an argument, so it is compared with that argument and not
  // with the sent message.
  EXPECT_TRUE(got.getSender() == someSender());
  if (cls == "MsgLong") {
    EXPECT_EQ(static_cast<MsgLong&>(sent).getValue(), static_cast<MsgLong&>(got).getValue());
  }
  if (cls == "MsgName") {
    EXPECT_EQ(static_cast<MsgName&>(sent).name, static_cast<MsgName&>(got).name);
  }
  if (cls == "Msg2Long") {
    EXPECT_EQ(static_cast<Msg2Long&>(sent).getLongLongValue(), static_cast<Msg2Long&>(got).getLongLongValue());
  }
  if (cls == "MsgRawData") {
    auto& r = static_cast<MsgRawData&>(got);
    unsigned v = 0;
    std::wstring n;
    EXPECT_TRUE(r.getInt(0, v));
    EXPECT_EQ(got.getType(), v);
    EXPECT_TRUE(r.getName(1, n));
    EXPECT_EQ(L"yz", n);
    EXPECT_EQ(0, std::memcmp(r.getData(), "abc", 3));
  }
  if (cls == "MsgNameList") {
    std::wstring n;
    EXPECT_TRUE(static_cast<MsgNameList&>(got).getName(1, n));
    EXPECT_EQ(L"twö", n);
  }
  if (cls == "MsgFedexSave") {
    auto& s = static_cast<MsgFedexSave&>(got);
    EXPECT_EQ(L"label", s.getLabel());
    EXPECT_EQ(6u, s.getParticipant(1));
  }
  // Chosen by the dynamic type and not by cls, so it covers each class derived from TSmessage, in
  // addition to that class's own branch.
  if (auto* ts = dynamic_cast<TSmessage*>(&got)) {
    auto& before = static_cast<TSmessage&>(sent);
    EXPECT_EQ(before.getRetractHandle(), ts->getRetractHandle());
    EXPECT_EQ(before.headerPackedSize(), ts->headerPackedSize());
    if (before.isTimeValid()) {
      rti1516e::HLAfloat64TimeFactory factory;
      // The time becomes an object only with the help of a factory. The ASSERT guards the next
      // line, which dereferences the result.
      ASSERT_TRUE(ts->restoreLogicalTime(&factory));
      EXPECT_TRUE(*ts->getLogicalTime() == f.time);
    }
  }
  if (cls == "MsgAttributeValues") {
    auto& s = static_cast<MsgAttributeValues&>(sent);
    auto& r = static_cast<MsgAttributeValues&>(got);
    EXPECT_EQ(s.getObject(), r.getObject());
    EXPECT_EQ(s.getRegionSetId(), r.getRegionSetId());
    unsigned i1 = 0, i2 = 0, l1 = 0, l2 = 0;
    const void *d1 = nullptr, *d2 = nullptr;
    // Walks both messages in step. The index starts at 0, is moved on by each call, and is 0 again
    // once the attributes are used up, so two attributes take three passes. Handles and indexes
    // are compared before the break, so a message that ends early fails too. Lengths must match
    // before memcmp, or it could read past the shorter value.
    for (;;) {
      unsigned h1 = s.getNextAttribute(i1, l1, d1), h2 = r.getNextAttribute(i2, l2, d2);
      EXPECT_EQ(h1, h2);
      EXPECT_EQ(i1, i2);
      if (i1 == 0) break;
      ASSERT_EQ(l1, l2);
      EXPECT_EQ(0, std::memcmp(d1, d2, l1));
    }
  }
  if (cls == "MsgInteraction") {
    auto& r = static_cast<MsgInteraction&>(got);
    EXPECT_EQ(3u, r.getInteractionClass());
    // Only type 136 is built with a block.
    EXPECT_EQ(got.getType() == 136 ? 4u : 0u, r.getBlockLength());
    ASSERT_EQ(3u, r.getTagLength());
    unsigned index = 0, length = 0;
    const void* data = nullptr;
    EXPECT_EQ(0x30001u, r.getNextParameter(index, length, data));
    EXPECT_EQ(0, std::memcmp(data, "alpha", 5));
  }
  if (cls == "MsgTimeValue") {
    auto& r = static_cast<MsgTimeValue&>(got);
    EXPECT_EQ(TA_TARA, r.requestKind);
    rti1516e::HLAfloat64Time into;
    EXPECT_TRUE(r.restoreTimeValue(into));
    EXPECT_TRUE(into == f.time);
  }
  if (cls == "MsgTimeInterval") {
    rti1516e::HLAfloat64Interval into;
    EXPECT_TRUE(static_cast<MsgTimeInterval&>(got).restoreLogicalTimeInterval(into));
    EXPECT_TRUE(into == f.interval);
  }
  if (cls == "MsgEnvUTF8stringList") {
    std::string s;
    EXPECT_TRUE(static_cast<MsgEnvUTF8stringList&>(got).getString(0, s));
    EXPECT_EQ("KEY=value", s);
  }
  // Type 160 is left out because it is built as a list; its contents are covered by the comparison
  // of the repacked bytes.
  if (cls == "MsgEnvFederateList" && got.getType() == 181) {
    unsigned h;
    std::wstring n1, n2, n3, n4;
    bool b0, b1, b2;
    EXPECT_TRUE(static_cast<MsgEnvFederateList&>(got).getFederateProp(h, n1, n2, b0, b1, b2, n3, n4));
    EXPECT_EQ(4u, h);
  }
}

}  // namespace

// Each type is built, packed, rebuilt, compared field by field and packed again. The second
// packing must give identical bytes, which also covers fields that compareFields() does not read.
TEST(Rebuild, EveryTableTypeRoundTripsAsItsClass) {
  RecordingFactory factory;
  Fixture f;
  unsigned covered = 0;
  for (const auto& [cls, types] : table()) {
    for (unsigned t : types) {
      SCOPED_TRACE(cls + " type " + std::to_string(t));
      auto sent = build(cls, t, f);
      ASSERT_TRUE(sent->valid());
      // Set before packing, so that the tag has to travel in the bytes; type 16 gets 0x5010.
      sent->requestTag = 0x5000 + t;
      Bytes bytes = packed(*sent);
      ASSERT_FALSE(bytes.empty());
      // The caller owns the rebuilt message.
      std::unique_ptr<RTImessage> got(factory.rebuild(bytes.data(), static_cast<unsigned>(bytes.size()), someSender()));
      ASSERT_NE(nullptr, got);
      EXPECT_EQ(cls, classOf(got.get()));
      compareFields(cls, *sent, *got, f);
      // Runs after compareFields() has restored times in the message, so restoring must not alter
      // the packed form.
      EXPECT_EQ(bytes, packed(*got));
      EXPECT_TRUE(RTImessageFactory::isRebuildType(t));
      ++covered;
    }
  }
  EXPECT_EQ(173u, covered);  // the 169 types a federate receives, 135, 164, 165 and 166
  // The other direction: a number absent from the table must not be reported as a rebuild type,
  // and a listed one must be.
  for (unsigned t = 0; t <= 213; ++t) {
    bool listed = false;
    for (const auto& entry : table())
      for (unsigned x : entry.second) listed = listed || x == t;
    EXPECT_EQ(listed, RTImessageFactory::isRebuildType(t)) << t;
  }
}

// Covers gaps in the table, both sides of the end of the sweep above, and the largest 16-bit type.
// Type 60 has a class but is known only to rebuildSaved().
TEST(Rebuild, TypesOutsideTheTableAreRefusedAndLogged) {
  TestLog log;
  RecordingFactory factory(&log.logger, &log.texts);
  for (unsigned t : {0u, 60u, 134u, 153u, 207u, 213u, 214u, 0xFFFFu}) {
    // Eight body bytes make 20 in all, well over the 12-byte header, so the refusal is due to the
    // type and not the length.
    Bytes b = withHeader(t, Bytes(8));
    EXPECT_EQ(nullptr, factory.rebuild(b.data(), static_cast<unsigned>(b.size()), someSender())) << t;
    // The whole log is searched, so the type in the text is what ties a line to this pass of the
    // loop.
    EXPECT_TRUE(log.has(10, t)) << t;
  }
  // Too short even for the two bytes of the type; only the null result is checked.
  unsigned char one = 2;
  EXPECT_EQ(nullptr, factory.rebuild(&one, 1, someSender()));
  EXPECT_EQ(nullptr, factory.rebuild(nullptr, 0, someSender()));

  // Type 2 is in the table, so the missing twelfth header byte is the sole reason for refusal. The
  // logged text names the type and the length.
  Bytes eleven = withHeader(2, {});
  eleven.pop_back();
  EXPECT_EQ(nullptr, factory.rebuild(eleven.data(), 11, someSender()));
  EXPECT_TRUE(log.has(11, 2u, 11u));
}

TEST(Rebuild, SavedImagesAlsoKnowTheSelfQueuedTypes) {
  RecordingFactory factory;
  Fixture f;
  std::vector<std::unique_ptr<RTImessage>> own;
  own.push_back(std::make_unique<MsgLong>(MsgLong::TYPE_60, 5, 1, 2));
  own.push_back(std::make_unique<MsgLong>(MsgLong::TYPE_61, 5, 1, 2));
  for (unsigned t : {73u, 78u, 79u, 80u, 81u, 90u})
    own.push_back(std::make_unique<MsgRawData>(MsgRawData::MessageType(t), std::vector<unsigned>{1}, 0, nullptr));
  own.push_back(std::make_unique<MsgDeleteObject>(MsgDeleteObject::TYPE_76, 1, 0, nullptr, &f.time, 0));
  own.push_back(std::make_unique<Msg2Long>(Msg2Long::TYPE_93, 1u, 2u));
  // The same bytes go to both entry points: rebuild() must refuse them and rebuildSaved() must
  // return the original class, which packs to the same bytes again.
  for (auto& m : own) {
    Bytes b = packed(*m);
    EXPECT_EQ(nullptr, factory.rebuild(b.data(), static_cast<unsigned>(b.size()), someSender())) << m->getType();
    std::unique_ptr<RTImessage> back(factory.rebuildSaved(b.data(), static_cast<unsigned>(b.size()), someSender()));
    ASSERT_NE(nullptr, back) << m->getType();
    EXPECT_EQ(classOf(m.get()), classOf(back.get()));
    EXPECT_EQ(b, packed(*back));
  }
  // Accepting saved images does not mean accepting every number: 134 is refused here as it is by
  // rebuild().
  Bytes b = withHeader(134, Bytes(8));
  EXPECT_EQ(nullptr, factory.rebuildSaved(b.data(), static_cast<unsigned>(b.size()), someSender()));
}
