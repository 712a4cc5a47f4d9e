// The data model's tables, lookups and class tree walk.
#include <gtest/gtest.h>

#include "fdd/FDDdataModel.h"
#include "fdd/tests/FddTestSupport.h"

namespace {

using namespace fddtest;
using zorv::FDDdataModel;
using V = std::vector<std::wstring>;
using U = std::vector<std::uint32_t>;

// Both roots take handle 0 in their tables, so class and interaction counts start at 1 while
// dimensions and update rates start at 0. The attribute count is 0 too, so the root of a new model
// declares nothing until it is filled in.
TEST(FDDdataModel, NewModelHoldsRootsAndPredefinedTransportationsOnly) {
  FDDdataModel m(nullptr, nullptr);
  EXPECT_EQ(m.getObjectClassCount(), 1u);
  EXPECT_EQ(m.getInteractionCount(), 1u);
  EXPECT_EQ(m.getTransportationCount(), 6u);
  EXPECT_EQ(m.getDimensionCount(), 0u);
  EXPECT_EQ(m.getUpdateRateCount(), 0u);
  EXPECT_EQ(m.getAttributeCount(), 0u);
  EXPECT_EQ(m.getParameterCount(), 0u);
  // True here with nothing but the roots in the tables, so a model reports scaffolding until real
  // declarations replace it.
  EXPECT_TRUE(m.hasScaffolding());
  EXPECT_EQ(m.getAutomaticResignAction(), 1u);
  // One false result covers all ten switches, because a single true getter makes the whole
  // expression true. A failure therefore does not say which switch was on.
  EXPECT_FALSE(m.isAutoProvideRequired() || m.isConveyRegionDesignatorSetsEnabled() ||
               m.isConveyProducingFederateEnabled() || m.isAttributeScopeAdvisoryEnabled() ||
               m.isAttributeRelevanceAdvisoryEnabled() || m.isObjectClassRelevanceAdvisoryEnabled() ||
               m.isInteractionRelevanceAdvisoryEnabled() || m.isServiceReportingEnabled() ||
               m.isExceptionReportingEnabled() || m.isDelaySubscriptionEvaluationEnabled());

  // The root's name is its own, never prefixed with itself.
  EXPECT_EQ(m.getObjectClassName(0), L"HLAobjectRoot");
  EXPECT_EQ(m.getInteractionClassName(0), L"HLAinteractionRoot");

  // The order of this list is the handle order, shifted by one because handles start at 1. Handle
  // 3 reads names[2], HLAlowLatencyReliable, and being odd must be reliable.
  const wchar_t* names[] = {L"HLAreliable",           L"HLAbestEffort",         L"HLAlowLatencyReliable",
                            L"HLAlowLatencyBestEffort", L"HLABulkVolumeReliable", L"HLABulkVolumeBestEffort"};
  for (std::uint32_t h = 1; h <= 6; ++h) {
    std::wstring name;
    bool reliable = false;
    // An assertion rather than an expectation, since name and reliable say nothing about the
    // handle if the lookup failed.
    ASSERT_TRUE(m.getTransportation(h, name, reliable));
    EXPECT_EQ(name, names[h - 1]);
    EXPECT_EQ(reliable, h % 2 == 1);
    EXPECT_EQ(m.getTransportationType(names[h - 1]), h);
  }
  EXPECT_EQ(m.getTransportationType(L"hlareliable"), 0u);  // exact, case-sensitive
}

// Runs every setter against every getter, so two switches that share a bit, or a setter wired to
// another switch's bit, show up as a wrong cell in the ten by ten table.
TEST(FDDdataModel, EachSwitchSetterTouchesOnlyItsOwnBit) {
  using Get = bool (FDDdataModel::*)() const;
  using Set = void (FDDdataModel::*)(bool);
  // Each getter stands beside its own setter, and the loops below rely on that pairing. A switch
  // left out of the table is not tested for overlap.
  const std::pair<Get, Set> switches[] = {
      {&FDDdataModel::isAutoProvideRequired, &FDDdataModel::setAutoProvideSwitch},
      {&FDDdataModel::isConveyRegionDesignatorSetsEnabled, &FDDdataModel::setConveyRegionDesignatorSetsSwitch},
      {&FDDdataModel::isConveyProducingFederateEnabled, &FDDdataModel::setConveyProducingFederateSwitch},
      {&FDDdataModel::isAttributeScopeAdvisoryEnabled, &FDDdataModel::setAttributeScopeAdvisorySwitch},
      {&FDDdataModel::isAttributeRelevanceAdvisoryEnabled, &FDDdataModel::setAttributeRelevanceAdvisorySwitch},
      {&FDDdataModel::isObjectClassRelevanceAdvisoryEnabled, &FDDdataModel::setObjectClassRelevanceAdvisorySwitch},
      {&FDDdataModel::isInteractionRelevanceAdvisoryEnabled, &FDDdataModel::setInteractionRelevanceAdvisorySwitch},
      {&FDDdataModel::isServiceReportingEnabled, &FDDdataModel::setServiceReportingSwitch},
      {&FDDdataModel::isExceptionReportingEnabled, &FDDdataModel::setExceptionReportingSwitch},
      {&FDDdataModel::isDelaySubscriptionEvaluationEnabled, &FDDdataModel::setDelaySubscriptionEvaluationSwitch},
  };
  for (std::size_t i = 0; i < std::size(switches); ++i) {
    // A fresh model for each row, so the only switch that can be on is the one this row sets.
    FDDdataModel m(nullptr, nullptr);
    (m.*switches[i].second)(true);
    for (std::size_t j = 0; j < std::size(switches); ++j) EXPECT_EQ((m.*switches[j].first)(), i == j) << i << "/" << j;
    (m.*switches[i].second)(false);
    // Setting to false must clear the bit as well; a setter that only ever turned bits on would
    // pass the inner loop and fail here.
    EXPECT_FALSE((m.*switches[i].first)());
  }
}

TEST(FDDdataModel, ClassNamesResolveWithAndWithoutTheRootPrefix) {
  FDDdataModel m(nullptr, nullptr);
  SampleHandles h = buildSample(m);
  EXPECT_EQ(m.getObjectClassName(h.C), L"A.C");
  EXPECT_EQ(m.getObjectClassId(L"A.C"), h.C);
  EXPECT_EQ(m.getObjectClassId(L"HLAobjectRoot.A.C"), h.C);
  // The root's handle is 0, the same value the lookups below give for an unknown name. A caller
  // cannot tell the two apart from the result alone.
  EXPECT_EQ(m.getObjectClassId(L"HLAobjectRoot"), 0u);
  EXPECT_EQ(m.getObjectClassId(L"C"), 0u);  // only the stored path names it
  EXPECT_EQ(m.getObjectClassId(L"a.c"), 0u);
  EXPECT_EQ(m.getObjectClassId(L"HLAobjectRoot.Nope"), 0u);
  EXPECT_EQ(m.getObjectClassId(L""), 0u);
  EXPECT_EQ(m.getInteractionClassId(L"Msg.Sub"), h.Sub);
  EXPECT_EQ(m.getInteractionClassId(L"HLAinteractionRoot.Msg.Sub"), h.Sub);
  EXPECT_EQ(m.getInteractionClassId(L"HLAinteractionRoot"), 0u);
  EXPECT_EQ(m.getObjectClassName(99), L"");
  EXPECT_EQ(m.getInteractionClassName(99), L"");

  // A class whose own name merely begins with the root's name is found by that name.
  std::uint32_t odd = 0;
  // Guards the prefix handling: the root's name may be cut off only when a dot follows it. Cutting
  // it on a plain match would leave "Extra" to look up, and this class would not be found.
  m.addObjectClass(L"HLAobjectRootExtra", false, 0, zorv::HLA_SHARING_NEITHER, 0, odd);
  EXPECT_EQ(m.getObjectClassId(L"HLAobjectRootExtra"), odd);
  EXPECT_EQ(m.getObjectClassId(L"HLAobjectRoot.HLAobjectRootExtra"), odd);
}

TEST(FDDdataModel, ClassRecordsAndAncestry) {
  FDDdataModel m(nullptr, nullptr);
  SampleHandles h = buildSample(m);
  std::wstring name;
  std::uint32_t count = 0, sharing = 0, super = 0;
  ASSERT_TRUE(m.getObjectClass(h.C, name, count, sharing, super));
  EXPECT_EQ(name, L"A.C");
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(sharing, zorv::HLA_SHARING_SUBSCRIBE);
  EXPECT_EQ(super, h.A);
  // The sample has five object classes, handles 0 to 4, so 5 is the first handle past the table.
  EXPECT_FALSE(m.getObjectClass(5, name, count, sharing, super));
  EXPECT_EQ(name, L"A.C");  // untouched on failure

  EXPECT_EQ(m.getSuperclassForObjectClass(h.C), h.A);
  // The root and an unknown handle both answer 0, so a superclass of 0 does not prove that the
  // handle asked about exists.
  EXPECT_EQ(m.getSuperclassForObjectClass(0), 0u);
  EXPECT_EQ(m.getSuperclassForObjectClass(77), 0u);
  EXPECT_TRUE(m.doesObjectClassContainClass(h.C, h.A));
  // Containment includes the class itself, and the root contains every known class.
  EXPECT_TRUE(m.doesObjectClassContainClass(h.C, h.C));
  EXPECT_TRUE(m.doesObjectClassContainClass(h.C, 0));
  EXPECT_FALSE(m.doesObjectClassContainClass(h.C, h.B));
  EXPECT_FALSE(m.doesObjectClassContainClass(h.A, h.C));
  // The unknown handle must be refused before the climb starts. Its superclass reads as 0, so a
  // climb that trusted that would reach the root and answer true.
  EXPECT_FALSE(m.doesObjectClassContainClass(99, 0));
  EXPECT_TRUE(m.doesInteractionContainClass(h.Sub, h.Msg));
  EXPECT_FALSE(m.doesInteractionContainClass(h.Msg, h.Sub));
  EXPECT_EQ(m.getSuperclassForInteractionClass(h.Sub), h.Msg);
  EXPECT_EQ(m.getAttributeCount(h.A), 2u);
  EXPECT_EQ(m.getAttributeCount(h.D), 0u);
  EXPECT_EQ(m.getAttributeCount(42), 0u);
  // The total counts declarations, not inherited attributes: root 1, A 2, B 1, C 2 and D 0 make 6.
  EXPECT_EQ(m.getAttributeCount(), 6u);
  EXPECT_EQ(m.getParameterCount(h.Msg), 2u);
  EXPECT_EQ(m.getParameterCount(), 3u);
  EXPECT_TRUE(m.hasScaffolding());  // B.D is still scaffolding
  std::uint32_t d = 0;
  // Declares the existing class again, this time by its full path and with the second argument
  // true. It must return the old handle instead of adding a sixth class, and D was the last
  // scaffolding left.
  m.addObjectClass(L"B.D", true, 0, zorv::HLA_SHARING_NEITHER, h.B, d);
  EXPECT_EQ(d, h.D);
  EXPECT_FALSE(m.hasScaffolding());
}

TEST(FDDdataModel, AttributeAndParameterLookups) {
  FDDdataModel m(nullptr, nullptr);
  SampleHandles h = buildSample(m);
  std::wstring name, transportName;
  std::uint32_t transport = 0, ownership = 0, order = 0;
  const unsigned char* mask = nullptr;
  ASSERT_TRUE(m.getAttributeProperties(h.C, 0, name, transport, mask, ownership, order));
  EXPECT_EQ(name, L"c1");
  EXPECT_EQ(transport, 3u);
  EXPECT_EQ(ownership, 2u);
  EXPECT_EQ(order, 1u);
  ASSERT_NE(mask, nullptr);
  // Compares addresses, not contents: attributes with the same dimension set share one mask, so
  // the mask belongs to the model and not to one attribute.
  EXPECT_EQ(mask, m.getAttributeDimensionMask(h.A, 0));  // same set, same stored mask
  EXPECT_FALSE(m.getAttributeProperties(h.C, 2, name, transport, mask, ownership, order));
  EXPECT_FALSE(m.getAttributeProperties(17, 0, name, transport, mask, ownership, order));

  V dims;
  // This overload resolves the handles: the transportation comes back as a name and the mask as a
  // list of dimension names.
  ASSERT_TRUE(m.getAttributeProperties(h.C, 0, name, transportName, dims, ownership, order));
  EXPECT_EQ(transportName, L"HLAlowLatencyReliable");
  EXPECT_EQ(dims, (V{L"X", L"Y"}));  // ascending dimension handle, not declaration order
  ASSERT_TRUE(m.getAttributeProperties(h.A, 1, name, transportName, dims, ownership, order));
  EXPECT_EQ(name, L"a2");
  EXPECT_EQ(transportName, L"HLAreliable");  // "Safe" is a reliable user type
  EXPECT_TRUE(dims.empty());
  // An attribute without dimensions has no mask at all, so callers must expect a null pointer and
  // not a mask of zero bits.
  EXPECT_EQ(m.getAttributeDimensionMask(h.A, 1), nullptr);

  EXPECT_TRUE(m.getAttrName(h.B, 0, name));
  EXPECT_EQ(name, L"b1");
  EXPECT_TRUE(m.getAttrOrderType(h.A, 1, order));
  EXPECT_EQ(order, 2u);
  EXPECT_TRUE(m.getAttrTransportationType(h.B, 0, transport));
  EXPECT_EQ(transport, 2u);  // "FastLane" is a best-effort user type
  EXPECT_FALSE(m.getAttrName(h.B, 1, name));

  // Names resolve from a class upward, nearest declaration first.
  std::uint32_t declaring = 99;
  // The result is an index within the declaring class, not within the class asked about. From C,
  // "a2" gives index 1 with A as the declaring class, so both values are needed to reach the
  // record.
  EXPECT_EQ(m.findAttributeByName(h.C, L"a2", declaring), 1u);
  EXPECT_EQ(declaring, h.A);
  EXPECT_EQ(m.findAttributeByName(h.C, L"c2", declaring), 1u);
  EXPECT_EQ(declaring, h.C);
  for (std::uint32_t c : {0u, h.A, h.B, h.C, h.D}) {
    // Index 0 in class 0 is a real hit here, which is why a failed search returns kNotFound and
    // not 0.
    EXPECT_EQ(m.findAttributeByName(c, L"HLAprivilegeToDeleteObject", declaring), 0u);
    EXPECT_EQ(declaring, 0u);
  }
  // The search only climbs: A declares a1 but is a sibling of B, so it is not looked at.
  EXPECT_EQ(m.findAttributeByName(h.B, L"a1", declaring), FDDdataModel::kNotFound);
  EXPECT_EQ(m.findAttributeByName(50, L"a1", declaring), FDDdataModel::kNotFound);

  std::uint32_t count = 0, sharing = 0, super = 0;
  ASSERT_TRUE(m.getInteractionClass(h.Msg, name, count, sharing, transport, order, mask, super));
  EXPECT_EQ(name, L"Msg");
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(transport, 2u);
  EXPECT_EQ(order, 2u);
  EXPECT_EQ(mask, m.getInteractionDimensionMask(h.Msg));
  ASSERT_TRUE(m.getInteractionClass(h.Msg, name, count, sharing, transportName, order, dims, super));
  EXPECT_EQ(transportName, L"HLAbestEffort");
  EXPECT_EQ(dims, (V{L"X", L"Z"}));
  EXPECT_EQ(m.getInteractionTransportationType(h.Sub), 1u);
  EXPECT_EQ(m.getInteractionOrderType(h.Sub), 1u);
  // An unknown interaction gives order 0, which differs from the 1 and 2 that the sample's classes
  // hold.
  EXPECT_EQ(m.getInteractionOrderType(9), 0u);
  EXPECT_EQ(m.getInteractionDimensionMask(h.Sub), nullptr);
  EXPECT_TRUE(m.getParameterProperties(h.Sub, 0, name));
  EXPECT_EQ(name, L"p3");
  ASSERT_NE(m.getParameterInfo(h.Msg, 1), nullptr);
  EXPECT_EQ(m.getParameterInfo(h.Msg, 1)->name, L"p2");
  EXPECT_EQ(m.getParameterInfo(h.Msg, 2), nullptr);
  EXPECT_EQ(m.findParameterByName(h.Sub, L"p2", declaring), 1u);
  EXPECT_EQ(declaring, h.Msg);
  // Sub declares p3 and lies below Msg; the search does not go down to subclasses.
  EXPECT_EQ(m.findParameterByName(h.Msg, L"p3", declaring), FDDdataModel::kNotFound);
}

TEST(FDDdataModel, DimensionsUpdateRatesAndTransportations) {
  FDDdataModel m(nullptr, nullptr);
  SampleHandles h = buildSample(m);
  EXPECT_EQ(m.getDimensionId(L"Z"), 3u);
  EXPECT_EQ(m.getDimensionId(L"W"), 0u);
  EXPECT_EQ(m.getDimensionName(2), L"Y");
  EXPECT_EQ(m.getDimensionName(0), L"");
  // Dimension handles run from 1 to 3 here, so 0 and 4 are the nearest handles outside the range
  // on either side.
  EXPECT_EQ(m.getDimensionName(4), L"");
  EXPECT_EQ(m.getDimensionUpperBound(1), 100u);
  EXPECT_EQ(m.getDimensionUpperBound(4), 0u);
  std::wstring name, norm;
  std::uint32_t upper = 0, lo = 0, hi = 0;
  ASSERT_TRUE(m.getDimension(3, name, norm, upper, lo, hi));
  EXPECT_EQ(name, L"Z");
  EXPECT_EQ(norm, L"enum");
  EXPECT_EQ(upper, 5u);
  EXPECT_EQ(lo, 1u);
  EXPECT_EQ(hi, 2u);
  EXPECT_FALSE(m.getDimension(0, name, norm, upper, lo, hi));

  // Y has no default range: false, but the bounds are written all the same.
  lo = hi = 77;
  EXPECT_FALSE(m.getDimensionDefRange(2, lo, hi));
  EXPECT_EQ(lo, 0u);
  EXPECT_EQ(hi, 0u);
  lo = hi = 77;
  // Unlike a known dimension without a default range, an unknown handle leaves the bounds as they
  // were, so the 77 survives.
  EXPECT_FALSE(m.getDimensionDefRange(9, lo, hi));
  EXPECT_EQ(lo, 77u);
  EXPECT_TRUE(m.getDimensionDefRange(1, lo, hi));
  EXPECT_EQ(hi, 50u);

  // Starts with a stray value to show that the call replaces the list and does not append to it.
  U dims{42};
  m.getAvailableDimensions(m.getAttributeDimensionMask(h.A, 0), dims);
  EXPECT_EQ(dims, (U{1, 2}));
  // The mask holds X and Y, but only X has a default range, so Y drops out of the default space.
  m.getDefaultSpace(m.getAttributeDimensionMask(h.A, 0), dims);
  EXPECT_EQ(dims, (U{1}));
  m.getAvailableDimensions(nullptr, dims);
  EXPECT_TRUE(dims.empty());

  EXPECT_EQ(m.getTransportationCount(), 8u);
  EXPECT_EQ(m.getTransportationType(L"Safe"), 8u);
  bool reliable = false;
  EXPECT_TRUE(m.getTransportation(7, name, reliable));
  EXPECT_EQ(name, L"FastLane");
  EXPECT_FALSE(reliable);
  EXPECT_FALSE(m.getTransportation(0, name, reliable));
  EXPECT_FALSE(m.getTransportation(9, name, reliable));
  // Reduction maps a user type to the predefined type of its reliability: Safe (8) becomes 1 and
  // FastLane (7) becomes 2. A handle past the table falls back to 2, and a predefined handle such
  // as 5 stays as it is.
  EXPECT_EQ(m.reduceTransportation(8), 1u);
  EXPECT_EQ(m.reduceTransportation(7), 2u);
  EXPECT_EQ(m.reduceTransportation(100), 2u);
  EXPECT_EQ(m.reduceTransportation(5), 5u);

  double rate = -1;
  EXPECT_EQ(m.getUpdateRateValue(L"fast", rate), 2u);
  EXPECT_EQ(rate, 60.0);
  // A failed lookup still writes the rate: the 60.0 left by the call before is overwritten with
  // 0.0.
  EXPECT_EQ(m.getUpdateRateValue(L"none", rate), 0u);
  EXPECT_EQ(rate, 0.0);
  EXPECT_EQ(m.getUpdateRateValue(1u), 1.0);
  EXPECT_EQ(m.getUpdateRateValue(3u), 0.0);
  EXPECT_EQ(m.getUpdateRateName(2), L"fast");
  EXPECT_EQ(m.getUpdateRateName(0), L"");
  EXPECT_TRUE(m.getUpdateRate(1, name, rate));
  EXPECT_EQ(name, L"slow");
  EXPECT_FALSE(m.getUpdateRate(3, name, rate));
}

TEST(FDDdataModel, TreeWalkGoesLevelByLevel) {
  // 0 root; A (1) and B (2) below it; C (3) below A; D (4) below B.
  FDDdataModel m(nullptr, nullptr);
  std::uint32_t a = 0, b = 0, c = 0, d = 0;
  m.addObjectClass(L"A", false, 0, zorv::HLA_SHARING_NEITHER, 0, a);
  m.addObjectClass(L"B", false, 0, zorv::HLA_SHARING_NEITHER, 0, b);
  m.addObjectClass(L"C", false, 0, zorv::HLA_SHARING_NEITHER, a, c);
  m.addObjectClass(L"D", false, 0, zorv::HLA_SHARING_NEITHER, b, d);
  // Handles are given out in the order of adding, starting after the root's 0. The literal lists
  // below depend on this.
  ASSERT_EQ((U{a, b, c, d}), (U{1, 2, 3, 4}));

  auto walk = [&m](std::uint32_t start) {
    FDDdataModel::ClassTreeWalker w;
    w.startClass = start;
    U seen;
    // A result of 0 can end the loop because the root is not below any class and so is not a
    // result of the walk. The start class itself is left out too.
    for (std::uint32_t next; (next = m.getNextObjectClassInTree(w)) != 0;) seen.push_back(next);
    EXPECT_EQ(w.level, 0u);
    // The walker is reusable after the final 0.
    U again;
    // Uses the same walker without resetting it, so the final 0 must have put it back to its
    // starting state with startClass kept.
    for (std::uint32_t next; (next = m.getNextObjectClassInTree(w)) != 0;) again.push_back(next);
    EXPECT_EQ(again, seen);
    return seen;
  };
  EXPECT_EQ(walk(0), (U{1, 2, 3, 4}));
  EXPECT_EQ(walk(1), (U{3}));
  EXPECT_EQ(walk(2), (U{4}));
  EXPECT_EQ(walk(3), U{});
  // An unknown start class ends the walk at once instead of falling back to the root.
  EXPECT_EQ(walk(99), U{});

  // Deeper and interleaved: E (5) below C, F (6) below A, G (7) below E.
  std::uint32_t e = 0, f = 0, g = 0;
  m.addObjectClass(L"E", false, 0, zorv::HLA_SHARING_NEITHER, c, e);
  m.addObjectClass(L"F", false, 0, zorv::HLA_SHARING_NEITHER, a, f);
  m.addObjectClass(L"G", false, 0, zorv::HLA_SHARING_NEITHER, e, g);
  // Within a level the order is by handle, not parent by parent: F (6) comes after D (4) although
  // F's parent A precedes B. E (5) follows F because it lies one level deeper.
  EXPECT_EQ(walk(0), (U{1, 2, 3, 4, 6, 5, 7}));
  EXPECT_EQ(walk(a), (U{3, 6, 5, 7}));

  std::uint32_t i1 = 0, i2 = 0;
  m.addInteractionClass(L"I", false, 0, zorv::HLA_SHARING_NEITHER, 1, 1, nullptr, 0, i1);
  m.addInteractionClass(L"J", false, 0, zorv::HLA_SHARING_NEITHER, 1, 1, nullptr, i1, i2);
  FDDdataModel::ClassTreeWalker w;
  // The walker's startClass was not set, and the walk begins below the root, so that is its
  // default.
  EXPECT_EQ(m.getNextInteractionClassInTree(w), i1);
  EXPECT_EQ(m.getNextInteractionClassInTree(w), i2);
  EXPECT_EQ(m.getNextInteractionClassInTree(w), 0u);
}

// Compares encoded blocks to check whole models at once, then reads names through the copies,
// because a name still pointing into the source would only show after the source is gone.
TEST(FDDdataModel, CopiesAreDeepAndIndependent) {
  FDDdataModel m(nullptr, nullptr);
  SampleHandles h = buildSample(m);
  auto original = encoded(m);

  auto copy = std::make_unique<FDDdataModel>(m);
  EXPECT_EQ(encoded(*copy), original);
  EXPECT_EQ(copy->getObjectClassName(h.C), L"A.C");
  std::wstring name, norm;
  std::uint32_t u = 0, lo = 0, hi = 0;
  ASSERT_TRUE(copy->getDimension(1, name, norm, u, lo, hi));
  EXPECT_EQ(norm, L"linear");

  // Takes a copy of a copy through setDataModel, so this path is tested along with the copy
  // constructor.
  FDDdataModel target(nullptr, nullptr);
  target.setDataModel(copy.get());
  copy.reset();  // the copies must not point into the source's names
  EXPECT_EQ(target.getObjectClassName(h.C), L"A.C");
  EXPECT_EQ(target.getInteractionClassName(h.Sub), L"Msg.Sub");
  EXPECT_EQ(target.getDimensionName(3), L"Z");
  EXPECT_EQ(encoded(target), original);

  // Changing the copy leaves the original alone.
  std::uint32_t extra = 0;
  // Announces one more object class before adding it, as the count in the first argument.
  target.prepareToAddData(1, 0, 0, 0, 0, 0);
  target.addObjectClass(L"E", false, 0, zorv::HLA_SHARING_NEITHER, h.C, extra);
  EXPECT_EQ(target.getObjectClassCount(), 6u);
  // The source must still have its five classes; a sixth would mean that the two models share a
  // table.
  EXPECT_EQ(m.getObjectClassCount(), 5u);
}

}  // namespace
