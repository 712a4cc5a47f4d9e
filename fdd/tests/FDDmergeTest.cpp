// The extension check between fragments and the merge of one fragment into another:
// translation of transportation types, dimensions and classes, and switch conflicts.
#include <algorithm>
#include <string>
#include <vector>

#include "fdd/tests/FragmentTestSupport.h"
#include "zorv/strings/fdd_mgr_strings.h"

namespace {

using fragtest::baseBody;
using fragtest::FragmentTest;
using fragtest::replaced;
using zorv::FDDfragment;
namespace msg = zorv::txt::fdd_mgr;

// Tests how one FDD fragment relates to another: whether a grown fragment keeps the handles of its
// base, whether it still extends the base, and what merge and mergeKeepingOwn do to the fragment
// they are called on. The fragments are built from XML text through the fixture, mostly baseBody()
// with one snippet swapped by replaced(), and then asked for handles, dimension masks or the
// thrown text. A merge changes its receiver in place and a conflict leaves it invalid, so a
// failing merge comes last in a test or works on a fragment of its own. Two helpers turn dimension
// masks into lists of dimension handles.
std::vector<std::uint32_t> attributeDimensions(const zorv::FDDdataModel& m, const std::wstring& cls,
                                               const std::wstring& attribute) {
  std::uint32_t declaring = 0;
  const std::uint32_t index = m.findAttributeByName(m.getObjectClassId(cls), attribute, declaring);
  std::vector<std::uint32_t> dims;
  // ADD_FAILURE does not leave the function, so the return is needed to keep kNotFound from being
  // used as an index. The empty list cannot hide the mistake, because the failure is already
  // recorded.
  if (index == zorv::FDDdataModel::kNotFound) {
    ADD_FAILURE() << "no attribute";
    return dims;
  }
  m.getAvailableDimensions(m.getAttributeDimensionMask(declaring, index), dims);
  return dims;
}

// An interaction class carries one mask for the whole class, so no attribute lookup is needed
// here. The name is not checked: id 0 belongs to the root, and the tests take a nonzero id as the
// sign that a class was found.
std::vector<std::uint32_t> interactionDimensions(const zorv::FDDdataModel& m, const std::wstring& cls) {
  std::vector<std::uint32_t> dims;
  m.getAvailableDimensions(m.getInteractionDimensionMask(m.getInteractionClassId(cls)), dims);
  return dims;
}

// ---- Growing a federation's FDD -------------------------------------------------------------

// What a member's FDD may become when a later member's modules are merged into it: everything
// it held at the same handles and unchanged (a class known only as scaffolding may have been
// defined since), with the same switches; anything else names what differs first.
TEST_F(FragmentTest, AGrownFddKeepsTheHandlesOfItsBase) {
  // This text closes Vehicle, then the root, then the objects part. What is put in front of it
  // therefore becomes a subclass of Vehicle, which is where the later module looks for Spare too.
  const std::string end = "</objectClass>\n </objectClass>\n</objects>";
  // Spare has a name and no sharing, so the base knows it only as scaffolding. That is the one
  // kind of base item a later module may still define without breaking the comparison.
  const std::string spare = "<objectClass><name>Spare</name></objectClass>\n  " + end;
  auto base = fragment(replaced(baseBody(), end, spare));
  ASSERT_TRUE(base->isValid());
  // The text starts out filled so that the empty result below proves that a successful call clears
  // it, rather than leaving it as it was.
  std::wstring why = L"x";
  EXPECT_TRUE(base->keepsHandlesOf(*base, why));
  EXPECT_EQ(why, L"");

  // A later member's module: a class below Vehicle, one completing Spare, a dimension, a
  // transportation type, an interaction.
  auto later = fragment(R"(<objects><objectClass><name>HLAobjectRoot</name>
   <objectClass><name>Vehicle</name>
    <objectClass><name>Bus</name><sharing>Publish</sharing><attribute><name>stops</name>
     <dimensions><dimension>Lane</dimension></dimensions><transportation>Radio</transportation></attribute></objectClass>
    <objectClass><name>Spare</name><sharing>Subscribe</sharing><attribute><name>size</name></attribute></objectClass>
   </objectClass></objectClass></objects>
  <interactions><interactionClass><name>HLAinteractionRoot</name>
   <interactionClass><name>Beep</name><sharing>Publish</sharing><dimensions><dimension>Area</dimension></dimensions>
   </interactionClass></interactionClass></interactions>
  <dimensions><dimension><name>Lane</name><upperBound>3</upperBound></dimension></dimensions>
  <transportations><transportation><name>Radio</name><reliable>No</reliable></transportation></transportations>)");
  ASSERT_TRUE(later->isValid());
  // The merge works on a copy because base has to stay in its old state as the other side of the
  // comparison.
  FDDfragment grown(*base);
  ASSERT_TRUE(grown.merge(*later));
  // Vehicle appears in the later module without sharing or attributes and so leaves the base's
  // Vehicle alone, while Bus, Lane, Radio and Beep are additions. The message narrows the text
  // character by character, which is enough for ASCII names.
  EXPECT_TRUE(grown.keepsHandlesOf(*base, why)) << std::string(why.begin(), why.end());
  // The other way round, the base lacks what grew.
  EXPECT_FALSE(base->keepsHandlesOf(grown, why));

  // Each row changes one item of the base by replacing from with to. The last field is the name
  // that keepsHandlesOf must give for the first difference: a class path without the root, a
  // dimension name, or one word for the switches.
  struct Case {
    const char* what;
    std::string from, to;
    const wchar_t* why;
  } cases[] = {
      {"an attribute's order", "<order>TimeStamp</order></attribute>\n   <objectClass>",
       "<order>Receive</order></attribute>\n   <objectClass>", L"Vehicle"},
      {"a class's sharing", "<name>Car</name><sharing>Publish</sharing>",
       "<name>Car</name><sharing>Subscribe</sharing>", L"Vehicle.Car"},
      {"a dimension's bound", "<upperBound>100</upperBound>", "<upperBound>101</upperBound>", L"Area"},
      {"a parameter's name", "<name>length</name>", "<name>duration</name>", L"Honk"},
      {"an interaction's dimensions",
       "<name>Honk</name><sharing>PublishSubscribe</sharing><dimensions><dimension>Area</dimension></dimensions>",
       "<name>Honk</name><sharing>PublishSubscribe</sharing>", L"Honk"},
      {"a switch", "<serviceReporting isEnabled=\"false\"/>", "<serviceReporting isEnabled=\"true\"/>", L"switches"},
  };
  for (const Case& c : cases) {
    // Spare is inserted first, exactly as in base, so that the change of the row is the only
    // difference between the two. Without it Spare itself would be missing as well.
    auto changed = fragment(replaced(replaced(baseBody(), end, spare), c.from, c.to));
    ASSERT_TRUE(changed->isValid()) << c.what;
    FDDfragment changedGrown(*changed);
    // The changed fragment grows by the same module, so additions must not hide the changed item.
    // With the bound 101 in place of 100, for example, the comparison still fails and names Area,
    // although Lane has been added beside it.
    changedGrown.merge(*later);
    EXPECT_FALSE(changedGrown.keepsHandlesOf(*base, why)) << c.what;
    EXPECT_EQ(why, c.why) << c.what;
  }
}

// ---- Extension check ------------------------------------------------------------------------

TEST_F(FragmentTest, FragmentExtendsItselfAndItsCopy) {
  auto base = fragment(baseBody());
  ASSERT_TRUE(base->isValid());
  EXPECT_TRUE(base->isValidExtensionOf(*base));
  FDDfragment copy(*base);
  EXPECT_TRUE(copy.isValidExtensionOf(*base));
  EXPECT_TRUE(base->isValidExtensionOf(copy));
  // A failed extension check marks the fragment it is called on invalid, as a later test shows.
  // This confirms that the successful checks above leave the fragment usable.
  EXPECT_TRUE(base->isValid());
}

// The relation runs one way: the extension may hold more than the base, under existing classes and
// interactions too. Switch values play no part in it, whereas keepsHandlesOf does count a changed
// switch as a difference.
TEST_F(FragmentTest, AdditionsStillExtendTheBase) {
  auto base = fragment(baseBody());
  struct Case {
    const char* what;
    std::string from, to;
  } cases[] = {
      {"a subclass under an existing class", "   <objectClass><name>Car</name>",
       "   <objectClass><name>Truck</name><sharing>Publish</sharing></objectClass>\n   <objectClass><name>Car</name>"},
      {"another dimension", "</dimension>\n</dimensions>",
       "</dimension>\n<dimension><name>Height</name><upperBound>5</upperBound><value>Excluded</value></dimension></dimensions>"},
      {"another parameter", "<parameter><name>length</name></parameter>",
       "<parameter><name>length</name></parameter><parameter><name>tone</name></parameter>"},
      {"other switch values", "<serviceReporting isEnabled=\"false\"/>", "<serviceReporting isEnabled=\"true\"/>"},
  };
  for (const Case& c : cases) {
    auto extended = fragment(replaced(baseBody(), c.from, c.to));
    ASSERT_TRUE(extended->isValid()) << c.what;
    // The check reports a difference by throwing. The outer macro catches that, so a failing row
    // is recorded under its own name and the remaining rows still run.
    EXPECT_NO_THROW(EXPECT_TRUE(extended->isValidExtensionOf(*base))) << c.what;
  }
}

// Each row changes one base item, and the check must throw the message for that kind of item with
// its name filled in. A changed attribute is reported as a redefinition of its class: fuel renamed
// to petrol gives OBJECT_CLASS_REDEFINED with Vehicle, not with the attribute.
TEST_F(FragmentTest, ChangedBaseItemsFailWithTheirTexts) {
  auto base = fragment(baseBody());
  struct Case {
    const char* what;
    std::string from, to;
    unsigned text;
    const wchar_t* name;
  } cases[] = {
      {"class sharing", "<name>Vehicle</name><sharing>PublishSubscribe</sharing>",
       "<name>Vehicle</name><sharing>Publish</sharing>", msg::OBJECT_CLASS_REDEFINED, L"Vehicle"},
      {"root sharing", "<name>HLAobjectRoot</name><sharing>Neither</sharing>",
       "<name>HLAobjectRoot</name><sharing>Publish</sharing>", msg::OBJECT_CLASS_REDEFINED, L"HLAobjectRoot"},
      {"attribute renamed", "<name>fuel</name>", "<name>petrol</name>", msg::OBJECT_CLASS_REDEFINED, L"Vehicle"},
      {"attribute transportation",
       "<name>fuel</name><ownership>NoTransfer</ownership><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation>",
       "<name>fuel</name><ownership>NoTransfer</ownership><sharing>PublishSubscribe</sharing><transportation>HLAbestEffort</transportation>",
       msg::OBJECT_CLASS_REDEFINED, L"Vehicle"},
      {"attribute order", "<transportation>HLAreliable</transportation><order>TimeStamp</order></attribute>\n   <objectClass>",
       "<transportation>HLAreliable</transportation><order>Receive</order></attribute>\n   <objectClass>",
       msg::OBJECT_CLASS_REDEFINED, L"Vehicle"},
      {"attribute ownership", "<name>position</name><ownership>DivestAcquire</ownership>",
       "<name>position</name><ownership>Divest</ownership>", msg::OBJECT_CLASS_REDEFINED, L"Vehicle"},
      {"attribute dimensions", "<dimensions><dimension>Area</dimension></dimensions><transportation>HLAbestEffort</transportation>",
       "<transportation>HLAbestEffort</transportation>", msg::OBJECT_CLASS_REDEFINED, L"Vehicle"},
      {"subclass attribute", "<name>seats</name>", "<name>doors</name>", msg::OBJECT_CLASS_REDEFINED, L"Vehicle.Car"},
      {"class missing", "<name>Car</name>", "<name>Lorry</name>", msg::OBJECT_CLASS_REDEFINED, L"Vehicle.Car"},
      {"parameter missing", "<parameter><name>length</name></parameter>", "", msg::INTERACTION_CLASS_REDEFINED, L"Honk"},
      {"interaction order", "<transportation>HLAreliable</transportation><order>Receive</order>\n   <parameter>",
       "<transportation>HLAreliable</transportation><order>TimeStamp</order>\n   <parameter>",
       msg::INTERACTION_CLASS_REDEFINED, L"Honk"},
      {"interaction dimensions", "<name>Honk</name><sharing>PublishSubscribe</sharing><dimensions><dimension>Area</dimension></dimensions>",
       "<name>Honk</name><sharing>PublishSubscribe</sharing>", msg::INTERACTION_CLASS_REDEFINED, L"Honk"},
      {"dimension upper bound", "<upperBound>100</upperBound>", "<upperBound>200</upperBound>",
       msg::DIMENSION_REDEFINED, L"Area"},
      {"dimension default range", "<value>[0..100)</value>", "<value>[0..50)</value>", msg::DIMENSION_REDEFINED,
       L"Area"},
  };
  // Renaming Car to Lorry both removes a base class and adds a new one. Only the removal is a
  // fault, so the text names Vehicle.Car and says nothing of Lorry.
  for (const Case& c : cases) {
    auto changed = fragment(replaced(baseBody(), c.from, c.to));
    // The changed fragment is sound by itself. This has to be established first, or the invalid
    // state checked below could come from reading the XML and not from the comparison.
    ASSERT_TRUE(changed->isValid()) << c.what;
    EXPECT_EQ(fomtest::thrownText([&] { changed->isValidExtensionOf(*base); }), text(c.text, c.name)) << c.what;
    // The check is not a plain query: on failure it invalidates the fragment it was called on and
    // leaves the base alone. That is why each row builds a new changed fragment while all rows
    // share one base.
    EXPECT_FALSE(changed->isValid()) << c.what;
    EXPECT_TRUE(base->isValid()) << c.what;
  }
}

// ---- Merge ------------------------------------------------------------------------------------

TEST_F(FragmentTest, MergingACopyChangesNothing) {
  auto f = fragment(baseBody());
  // Clears the flag that building the fragment may have set, so that isModified below speaks of
  // the merge alone.
  f->resetModified();
  const std::vector<unsigned char> before = fragtest::serialized(*f);
  FDDfragment copy(*f);
  // merge returns whether the receiver gained anything, not whether it succeeded. Here false goes
  // with a valid fragment and unchanged bytes, while a conflict is thrown.
  EXPECT_FALSE(f->merge(copy));
  EXPECT_FALSE(f->isModified());
  EXPECT_TRUE(f->isValid());
  EXPECT_EQ(fragtest::serialized(*f), before);
  // Source and target may be the same object. The merge then finds each item already present and
  // changes nothing.
  EXPECT_FALSE(f->merge(*f));
}

// Module B shares no dimension with the base: its dimensions take the next handles and its
// masks are moved up by the base's dimension count.
TEST_F(FragmentTest, MergeWithDisjointDimensions) {
  auto base = fragment(baseBody());
  auto other = fragment(R"(<objects><objectClass><name>HLAobjectRoot</name>
  <objectClass><name>Boat</name><sharing>PublishSubscribe</sharing>
   <attribute><name>draft</name><dimensions><dimension>Zone</dimension></dimensions><transportation>HLAreliable</transportation><order>Receive</order></attribute>
   <attribute><name>sail</name><dimensions><dimension>Depth</dimension><dimension>Zone</dimension></dimensions><transportation>HLAbestEffort</transportation><order>Receive</order></attribute>
   <attribute><name>flag</name><transportation>HLAreliable</transportation><order>Receive</order></attribute>
  </objectClass></objectClass></objects>
<interactions><interactionClass><name>HLAinteractionRoot</name>
  <interactionClass><name>Horn</name><sharing>Publish</sharing><dimensions><dimension>Depth</dimension></dimensions><transportation>HLAreliable</transportation><order>TimeStamp</order>
   <parameter><name>pitch</name></parameter></interactionClass>
 </interactionClass></interactions>
<dimensions>
 <dimension><name>Depth</name><upperBound>10</upperBound><value>Excluded</value></dimension>
 <dimension><name>Zone</name><upperBound>8</upperBound><value>[1..2)</value></dimension>
</dimensions>)",
                        "Boats", "1");
  ASSERT_TRUE(other->isValid());
  // In the other fragment Depth is dimension 1 and Zone is 2, so draft gives {2}. Behind the
  // base's single dimension they become 2 and 3, and the same attribute must then give {3}.
  EXPECT_EQ(attributeDimensions(*other, L"Boat", L"draft"), (std::vector<std::uint32_t>{2}));
  base->resetModified();
  // Both values are asked for before the merge so that the fragment has already worked them out.
  // The comparison at the end would then catch values kept from the old state.
  const std::uint32_t crcBefore = base->getSerializedCRC();
  const std::uint32_t sizeBefore = base->getSerializedSize();

  EXPECT_TRUE(base->merge(*other));
  EXPECT_TRUE(base->isModified());
  EXPECT_TRUE(base->isValid());
  EXPECT_EQ(base->getDimensionCount(), 3u);
  EXPECT_EQ(base->getDimensionId(L"Area"), 1u);
  EXPECT_EQ(base->getDimensionId(L"Depth"), 2u);
  EXPECT_EQ(base->getDimensionId(L"Zone"), 3u);
  // The bound is looked up by the new handle, which shows that a dimension's properties moved
  // along with its name: 8 is the bound of Zone, not of Depth.
  EXPECT_EQ(base->getDimensionUpperBound(3), 8u);
  // Classes after the base's own: root 0, Vehicle 1, Vehicle.Car 2, then Boat.
  EXPECT_EQ(base->getObjectClassId(L"Boat"), 3u);
  EXPECT_EQ(base->getObjectClassId(L"Vehicle.Car"), 2u);
  // Interaction classes are numbered apart from object classes: the root is 0, Honk is 1, and Horn
  // takes the next handle, 2.
  EXPECT_EQ(base->getInteractionClassId(L"Horn"), 2u);
  EXPECT_EQ(attributeDimensions(*base, L"Boat", L"draft"), (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(attributeDimensions(*base, L"Boat", L"sail"), (std::vector<std::uint32_t>{2, 3}));
  // An attribute without dimensions has to stay without them. Moving its empty mask must not give
  // it Area, whose bit lies in the range that was skipped.
  EXPECT_EQ(attributeDimensions(*base, L"Boat", L"flag"), (std::vector<std::uint32_t>{}));
  // Only the masks that come from the other fragment are moved. Those of the base keep their bits
  // because Area keeps its handle.
  EXPECT_EQ(attributeDimensions(*base, L"Vehicle", L"position"), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(interactionDimensions(*base, L"Horn"), (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(interactionDimensions(*base, L"Honk"), (std::vector<std::uint32_t>{1}));
  // Class 3 is Boat and its attribute 0 is draft. Dimension handle h uses bit h - 1 counted from
  // the most significant end, so handle 3 gives 0x80 >> 2, which is 0x20.
  const unsigned char* mask = base->getAttributeDimensionMask(3, 0);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask[0], 0x20);  // bit 2, most significant first
  std::wstring parameter;
  EXPECT_TRUE(base->getParameterProperties(2, 0, parameter));
  EXPECT_EQ(parameter, L"pitch");
  // The other fragment is untouched; our caches were recomputed.
  EXPECT_EQ(other->getDimensionId(L"Zone"), 2u);
  EXPECT_NE(base->getSerializedSize(), sizeBefore);
  EXPECT_NE(base->getSerializedCRC(), crcBefore);
  const std::vector<unsigned char> bytes = fragtest::serialized(*base);
  // Reading the bytes back shows that the merged fragment, with its new handles and moved masks,
  // still gives a byte form that its own decoder accepts.
  FDDfragment back(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &logger, &texts);
  EXPECT_TRUE(back.isValid());
}

// A fixed shift cannot work when the fragments share a dimension, so the masks are translated bit
// by bit through the names. Area is 1 in the base but 2 in the other module, and Line is 1 there
// and becomes 2 in the base.
TEST_F(FragmentTest, MergeMapsSharedDimensionsToTheirOwnBits) {
  auto base = fragment(baseBody());
  auto other = fragment(R"(<objects><objectClass><name>HLAobjectRoot</name>
  <objectClass><name>Vehicle</name>
   <objectClass><name>Bus</name><sharing>Subscribe</sharing>
    <attribute><name>route</name><dimensions><dimension>Area</dimension><dimension>Line</dimension></dimensions><transportation>HLAreliable</transportation><order>Receive</order></attribute>
   </objectClass></objectClass></objectClass></objects>
<dimensions>
 <dimension><name>Line</name><upperBound>64</upperBound><value>Excluded</value></dimension>
 <dimension><name>Area</name><upperBound>100</upperBound><normalization>linear</normalization><value>[0..100)</value></dimension>
</dimensions>)");
  ASSERT_TRUE(other->isValid());
  // In this fragment 1 stands for Line and 2 for Area. After the merge the same list means the
  // reverse, because handles have a meaning only within their own fragment.
  EXPECT_EQ(attributeDimensions(*other, L"Vehicle.Bus", L"route"), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_TRUE(base->merge(*other));
  EXPECT_EQ(base->getDimensionId(L"Line"), 2u);
  // Other's Area (its bit 1) lands on our bit 0, its Line (bit 0) on our bit 1.
  EXPECT_EQ(attributeDimensions(*base, L"Vehicle.Bus", L"route"), (std::vector<std::uint32_t>{1, 2}));
  // The scaffolding Vehicle of the other module left our Vehicle as it was.
  EXPECT_EQ(base->getAttributeCount(base->getObjectClassId(L"Vehicle")), 2u);
  EXPECT_EQ(base->getObjectClassId(L"Vehicle.Bus"), 3u);
}

// The six predefined types take the first handles, so user types start at 7. In merged Lane is 7,
// while in other Rocket is 7 and Lane is 8. The merge recognises Lane by its name and appends
// Rocket as 8.
TEST_F(FragmentTest, MergeTranslatesUserTransportationTypes) {
  const std::string lane = "<transportations><transportation><name>Lane</name><reliable>Yes</reliable></transportation></transportations>\n";
  // The argument of baseBody takes the place of its default switches, so they are added again
  // behind the transportation part.
  auto merged = fragment(baseBody(lane + fragtest::kAllSwitches));
  ASSERT_EQ(merged->getTransportationCount(), 7u);
  auto other = fragment(
      "<transportations><transportation><name>Rocket</name><reliable>No</reliable></transportation>"
      "<transportation><name>Lane</name><reliable>Yes</reliable></transportation></transportations>");
  ASSERT_EQ(other->getTransportationType(L"Rocket"), 7u);
  EXPECT_TRUE(merged->merge(*other));
  EXPECT_EQ(merged->getTransportationCount(), 8u);
  EXPECT_EQ(merged->getTransportationType(L"Lane"), 7u);
  EXPECT_EQ(merged->getTransportationType(L"Rocket"), 8u);

  // Only the six predefined types: nothing to add.
  auto plain = fragment("<transportations><transportation><name>HLAreliable</name><reliable>Yes</reliable></transportation></transportations>");
  EXPECT_FALSE(merged->merge(*plain));
  EXPECT_EQ(merged->getTransportationCount(), 8u);

  // A fragment with only the predefined types takes the other's types with their handles.
  auto bare = fragment(baseBody());
  EXPECT_TRUE(bare->merge(*other));
  EXPECT_EQ(bare->getTransportationType(L"Rocket"), 7u);
  EXPECT_EQ(bare->getTransportationType(L"Lane"), 8u);
  // The same name with another reliability conflicts.
  auto clash = fragment("<transportations><transportation><name>Lane</name><reliable>No</reliable></transportation></transportations>");
  // This case has to come last, because the conflict leaves merged invalid and no further merge
  // into it would tell anything.
  EXPECT_EQ(fomtest::thrownText([&] { merged->merge(*clash); }), text(msg::TRANSPORTATION_REDEFINED, L"Lane"));
  EXPECT_FALSE(merged->isValid());
}

// Only a switch that both fragments declare can clash. The receiving fragment declares them all,
// so each row agrees, says nothing or clashes, and none of them can change it. The thrown text is
// the bare name of the switch.
TEST_F(FragmentTest, MergeOfSwitches) {
  struct Case {
    const char* what;
    std::string otherSwitches;
    const wchar_t* conflict;  // null: no conflict
    bool changes;
  } cases[] = {
      {"same values", fragtest::kAllSwitches, nullptr, false},
      {"none declared", "", nullptr, false},
      {"serviceReporting differs", "<switches><serviceReporting isEnabled=\"true\"/></switches>", L"ServiceReporting",
       false},
      {"autoProvide differs", "<switches><autoProvide isEnabled=\"false\"/></switches>", L"AutoProvide", false},
      {"delaySubscriptionEvaluation differs", "<switches><delaySubscriptionEvaluation isEnabled=\"true\"/></switches>",
       L"DelaySubscriptionEvaluation", false},
      {"resign action differs", "<switches><automaticResignAction resignAction=\"NoAction\"/></switches>",
       L"AutomaticResignAction", false},
  };
  for (const Case& c : cases) {
    auto merged = fragment(baseBody());
    merged->resetModified();
    auto other = fragment(c.otherSwitches);
    if (c.conflict) {
      EXPECT_EQ(fomtest::thrownText([&] { merged->merge(*other); }), std::wstring(c.conflict)) << c.what;
      EXPECT_FALSE(merged->isValid()) << c.what;
    } else {
      EXPECT_EQ(merged->merge(*other), c.changes) << c.what;
      EXPECT_TRUE(merged->isValid()) << c.what;
      // 2047 has the eleven lowest bits set, which is the mask of a fragment that declares its
      // switches in full. A merge that finds equal values or none must not clear any of them.
      EXPECT_EQ(merged->getPartMask(), 2047u) << c.what;
      EXPECT_FALSE(merged->isServiceReportingEnabled()) << c.what;
    }
  }

  // Declared only by the other: taken over with its bit; undeclared ones stay as they were.
  auto bare = fragment(baseBody(""));
  ASSERT_EQ(bare->getPartMask(), 0u);
  bare->resetModified();
  auto some = fragment("<switches><conveyProducingFederate isEnabled=\"true\"/><serviceReporting isEnabled=\"false\"/>"
                       "<automaticResignAction resignAction=\"NoAction\"/></switches>");
  EXPECT_TRUE(bare->merge(*some));
  EXPECT_TRUE(bare->isModified());
  // The mask records which switches are declared, not which are on. Three are declared by the
  // other fragment, so three bits appear, one of them for serviceReporting although its value is
  // false.
  EXPECT_EQ(bare->getPartMask(), 4u | 128u | 1024u);
  EXPECT_TRUE(bare->isConveyProducingFederateEnabled());
  EXPECT_FALSE(bare->isServiceReportingEnabled());
  EXPECT_EQ(bare->getAutomaticResignAction(), static_cast<std::uint32_t>(rti1516e::NO_ACTION));
}

// A conflict does not undo what was merged before it. Aaa stands before Vehicle in the other
// module and is already in the receiver when Vehicle clashes, so a caller that needs the old state
// must merge into a copy.
TEST_F(FragmentTest, ConflictingClassEndsTheMergeAndKeepsWhatCameBefore) {
  auto merged = fragment(baseBody());
  auto other = fragment(R"(<objects><objectClass><name>HLAobjectRoot</name>
  <objectClass><name>Aaa</name><sharing>Publish</sharing></objectClass>
  <objectClass><name>Vehicle</name><sharing>Subscribe</sharing></objectClass>
 </objectClass></objects>)");
  EXPECT_EQ(fomtest::thrownText([&] { merged->merge(*other); }), text(msg::OBJECT_CLASS_REDEFINED, L"Vehicle"));
  EXPECT_FALSE(merged->isValid());
  EXPECT_NE(merged->getObjectClassId(L"Aaa"), 0u);
  // An invalid fragment reports 0 as its CRC, although it still answers lookups such as the one
  // for Aaa.
  EXPECT_EQ(merged->getSerializedCRC(), 0u);
}

// ---- Merging under definitions that stand -------------------------------------------------

// Another model merged under ours where it defines some of our elements otherwise (as a
// document of the 2000 form defines the MOM otherwise than the standard MIM): each of those
// keeps our definition and is named, everything else of it merges. A plain merge refuses the
// same model at its first difference.
TEST_F(FragmentTest, MergeKeepingOwnLeavesOutWhatIsDefinedOtherwise) {
  auto base = fragment(baseBody());
  ASSERT_TRUE(base->isValid());
  // Area with another bound beside a dimension of its own; Vehicle shared otherwise, with a
  // subclass of its own; Car as ours but seats in time-stamp order; Honk as ours but with
  // another parameter, beside an interaction of its own; service reporting on.
  auto other = fragment(R"(<objects>
 <objectClass><name>HLAobjectRoot</name><sharing>Neither</sharing>
  <attribute><name>HLAprivilegeToDeleteObject</name><ownership>DivestAcquire</ownership><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation><order>TimeStamp</order></attribute>
  <objectClass><name>Vehicle</name><sharing>Subscribe</sharing>
   <attribute><name>speed</name><sharing>Subscribe</sharing><transportation>HLAreliable</transportation><order>Receive</order></attribute>
   <objectClass><name>Bus</name><sharing>Publish</sharing>
    <attribute><name>stops</name><sharing>Publish</sharing><dimensions><dimension>Lane</dimension><dimension>Area</dimension></dimensions><transportation>HLAreliable</transportation><order>Receive</order></attribute>
   </objectClass>
   <objectClass><name>Car</name><sharing>Publish</sharing>
    <attribute><name>seats</name><ownership>NoTransfer</ownership><sharing>Publish</sharing><transportation>HLAreliable</transportation><order>TimeStamp</order></attribute>
   </objectClass>
  </objectClass>
 </objectClass>
</objects>
<interactions>
 <interactionClass><name>HLAinteractionRoot</name><sharing>Neither</sharing><transportation>HLAreliable</transportation><order>Receive</order>
  <interactionClass><name>Honk</name><sharing>PublishSubscribe</sharing><dimensions><dimension>Area</dimension></dimensions><transportation>HLAreliable</transportation><order>Receive</order>
   <parameter><name>volume</name></parameter>
   <parameter><name>pitch</name></parameter>
  </interactionClass>
  <interactionClass><name>Beep</name><sharing>Publish</sharing><transportation>HLAreliable</transportation><order>Receive</order></interactionClass>
 </interactionClass>
</interactions>
<dimensions>
 <dimension><name>Lane</name><upperBound>3</upperBound></dimension>
 <dimension><name>Area</name><upperBound>50</upperBound><normalization>linear</normalization><value>[0..50)</value></dimension>
</dimensions>
<switches><serviceReporting isEnabled="true"/></switches>)");
  ASSERT_TRUE(other->isValid());

  // The plain merge runs on its own copy, since it leaves the receiver invalid. Vehicle differs as
  // well, but the text names Area because dimensions are merged before the classes whose masks
  // refer to them.
  FDDfragment refused(*base);
  EXPECT_EQ(fomtest::thrownText([&] { refused.merge(*other); }), text(msg::DIMENSION_REDEFINED, L"Area"));
  EXPECT_FALSE(refused.isValid());

  FDDfragment merged(*base);
  std::vector<std::wstring> leftOut;
  // The result is true because part of the other model was taken in. What was refused shows only
  // in leftOut, so a caller has to look at both.
  EXPECT_TRUE(merged.mergeKeepingOwn(*other, leftOut));
  EXPECT_TRUE(merged.isValid());
  EXPECT_TRUE(merged.isModified());
  // The entries follow the order of the merge and name the smallest thing refused. Honk agrees as
  // a class, so only its parameter pitch is listed. Vehicle differs in its sharing, so it is
  // refused whole and its attribute speed gets no entry of its own.
  EXPECT_EQ(leftOut, (std::vector<std::wstring>{L"dimension Area", L"object class Vehicle",
                                                L"attribute Vehicle.Car.seats", L"parameter Honk.pitch",
                                                L"switch ServiceReporting"}));
  // Ours stand.
  std::wstring name, normalization;
  std::uint32_t bound = 0, lower = 0, upper = 0, count = 0, sharing = 0, superclass = 0, declaring = 0, order = 0;
  const std::uint32_t area = merged.getDimensionId(L"Area");
  ASSERT_TRUE(merged.getDimension(area, name, normalization, bound, lower, upper));
  EXPECT_EQ(bound, 100u);
  const std::uint32_t vehicle = merged.getObjectClassId(L"Vehicle");
  ASSERT_TRUE(merged.getObjectClass(vehicle, name, count, sharing, superclass));
  // The count is that of our own fuel and position. A third attribute would mean that speed had
  // slipped in from the refused definition of Vehicle.
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(sharing, static_cast<std::uint32_t>(zorv::HLA_SHARING_PUBLISH_SUBSCRIBE));
  EXPECT_EQ(merged.findAttributeByName(vehicle, L"speed", declaring), zorv::FDDdataModel::kNotFound);
  const std::uint32_t car = merged.getObjectClassId(L"Vehicle.Car");
  ASSERT_TRUE(merged.getAttrOrderType(car, merged.findAttributeByName(car, L"seats", declaring), order));
  EXPECT_EQ(order, 1u);
  const std::uint32_t honk = merged.getInteractionClassId(L"Honk");
  // The other Honk lacks length and adds pitch. Ours stands in both directions: length is not
  // dropped and pitch is not added.
  EXPECT_NE(merged.findParameterByName(honk, L"length", declaring), zorv::FDDdataModel::kNotFound);
  EXPECT_EQ(merged.findParameterByName(honk, L"pitch", declaring), zorv::FDDdataModel::kNotFound);
  EXPECT_FALSE(merged.isServiceReportingEnabled());
  // The rest merged: the class below the one that stands goes under ours, its attribute on the
  // other's dimension and on ours.
  const std::uint32_t bus = merged.getObjectClassId(L"Vehicle.Bus");
  ASSERT_NE(bus, 0u);
  // Refusing the other Vehicle does not lose what lies below it. Bus is attached to the class of
  // the same name that stands here, so its superclass has to be our handle.
  EXPECT_EQ(merged.getSuperclassForObjectClass(bus), vehicle);
  const std::uint32_t lane = merged.getDimensionId(L"Lane");
  ASSERT_NE(lane, 0u);
  std::vector<std::uint32_t> both{area, lane};
  // The mask is read back in ascending handle order. Sorting the expected handles keeps the test
  // from depending on which of the two dimensions is the lower one.
  std::sort(both.begin(), both.end());
  EXPECT_EQ(attributeDimensions(merged, L"Vehicle.Bus", L"stops"), both);
  EXPECT_NE(merged.getInteractionClassId(L"Beep"), 0u);

  // Merged again, nothing changes and the same is left out.
  std::vector<std::wstring> again;
  // Bus, Lane and Beep are already present by now, and a refused item does not count as a change.
  // The result is therefore false although the list of refusals is as long as before.
  EXPECT_FALSE(merged.mergeKeepingOwn(*other, again));
  EXPECT_EQ(again, leftOut);
}

// A limit of the model is no difference of definitions: it still ends the merge.
TEST_F(FragmentTest, MergeKeepingOwnStillStopsAtALimit) {
  auto base = fragment(baseBody());
  std::string dimensions = "<dimensions>";
  // These dimensions alone fill the model exactly, which is why the fragment is still valid. The
  // base already holds Area, so merging them would need one more than kMaxDimensions.
  for (std::uint32_t d = 0; d < zorv::FDDdataModel::kMaxDimensions; ++d)
    dimensions += "<dimension><name>D" + std::to_string(d) + "</name><upperBound>3</upperBound></dimension>";
  auto many = fragment(dimensions + "</dimensions>");
  ASSERT_TRUE(many->isValid());
  FDDfragment merged(*base);
  std::vector<std::wstring> leftOut;
  EXPECT_EQ(fomtest::thrownText([&] { merged.mergeKeepingOwn(*many, leftOut); }),
            text(msg::TOO_MANY_DIMENSIONS, zorv::FDDdataModel::kMaxDimensions));
  EXPECT_FALSE(merged.isValid());
  // An exceeded limit is thrown and not recorded as a refusal, so the list stays empty and the
  // receiver ends up invalid as after a plain merge.
  EXPECT_TRUE(leftOut.empty());
}

}  // namespace
