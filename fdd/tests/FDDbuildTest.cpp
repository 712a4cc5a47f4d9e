// Building a data model: table limits, scaffolding, definition and redefinition rules.
#include <gtest/gtest.h>

#include <functional>

#include "fdd/FDDdataModel.h"
#include "fdd/tests/FddTestSupport.h"

namespace {

using namespace fddtest;
using zorv::FDDdataModel;
using V = std::vector<std::wstring>;
// Sharing shorthands. Both of these define a class, kNeither included; HLA_SHARING_NOT_GIVEN,
// written out where it is used, leaves the class as scaffolding.
constexpr std::uint32_t kNeither = zorv::HLA_SHARING_NEITHER;
constexpr std::uint32_t kPubSub = zorv::HLA_SHARING_PUBLISH_SUBSCRIBE;

using FDDbuild = FddTexts;

// One table limit, tested in two steps on the same model. The steps are lambdas because a fatal
// ASSERT needs a function returning void; when it fails it leaves that lambda, not the whole test.
struct LimitCase {
  const char* what;
  std::function<void(FDDdataModel&)> upToLimit;  // the last addition that is still accepted
  std::function<void(FDDdataModel&)> oneMore;    // the first one that is not
  const wchar_t* text;
};

// Gives each addition in a loop its own name, such as C7 for "C" and 7. A repeated name would be
// taken as a redefinition and would not fill the table.
std::wstring numbered(const wchar_t* prefix, std::uint32_t i) { return prefix + std::to_wstring(i); }

TEST_F(FDDbuild, EveryTableLimitAcceptsItsLastEntryAndRefusesTheNext) {
  std::uint32_t h = 0;
  const LimitCase cases[] = {
      {"object classes",
       [&](FDDdataModel& m) {
         // Starts at 1 because a new model already counts one object class: 1023 additions bring
         // the count to 1024. The interaction table below is filled the same way.
         for (std::uint32_t i = 1; i < FDDdataModel::kMaxObjectClasses; ++i)
           ASSERT_TRUE(m.addObjectClass(numbered(L"C", i), false, 0, kNeither, 0, h));
         ASSERT_EQ(m.getObjectClassCount(), 1024u);
       },
       [&](FDDdataModel& m) { m.addObjectClass(L"C1024", false, 0, kNeither, 0, h); },
       L"An FDD can hold at most 1024 object classes"},
      {"attributes of one class",
       [&](FDDdataModel& m) {
         // 65534 is the most one class can declare. The next step asks for 65535 and must be told
         // the limit of the class, although the model still has room for more attributes.
         ASSERT_TRUE(m.addObjectClass(L"Big", false, 65534, kNeither, 0, h));
         ASSERT_EQ(m.getAttributeCount(h), 65534u);
       },
       [&](FDDdataModel& m) { m.addObjectClass(L"Bigger", false, 65535, kNeither, 0, h); },
       L"Object class Bigger declares more attributes than the 65534 a class can have"},
      {"attributes in the model",
       [&](FDDdataModel& m) {
         // The model limit can't be reached with one class. Fifteen full classes hold 15 * 65534 =
         // 983010 attributes and Rest takes the remaining 16990, so a single further attribute is
         // one too many.
         for (std::uint32_t i = 0; i < 15; ++i)
           ASSERT_TRUE(m.addObjectClass(numbered(L"C", i), false, 65534, kNeither, 0, h));
         ASSERT_TRUE(m.addObjectClass(L"Rest", false, 1000000 - 15 * 65534, kNeither, 0, h));
         ASSERT_EQ(m.getAttributeCount(), 1000000u);
       },
       [&](FDDdataModel& m) { m.addObjectClass(L"More", false, 1, kNeither, 0, h); },
       L"An FDD can hold at most 1000000 attributes"},
      {"interaction classes",
       [&](FDDdataModel& m) {
         for (std::uint32_t i = 1; i < FDDdataModel::kMaxInteractionClasses; ++i)
           ASSERT_TRUE(m.addInteractionClass(numbered(L"I", i), false, 0, kNeither, 1, 1, nullptr, 0, h));
         ASSERT_EQ(m.getInteractionCount(), 1096u);
       },
       [&](FDDdataModel& m) { m.addInteractionClass(L"I1096", false, 0, kNeither, 1, 1, nullptr, 0, h); },
       L"An FDD can hold at most 1096 interaction classes"},
      {"parameters of one class",
       [&](FDDdataModel& m) {
         // For parameters the class limit and the model limit are both 10272. Big has used up the
         // model as well, yet the expected text names the class limit, so that check has to come
         // before the one on the model total.
         ASSERT_TRUE(m.addInteractionClass(L"Big", 10272, kNeither, L"HLAreliable", 1, V{}, 0, h));
         ASSERT_EQ(m.getParameterCount(h), 10272u);
       },
       [&](FDDdataModel& m) { m.addInteractionClass(L"Bigger", 10273, kNeither, L"HLAreliable", 1, V{}, 0, h); },
       L"Interaction class Bigger declares more parameters than the 10272 a class can have"},
      {"parameters in the model",
       [&](FDDdataModel& m) {
         // Two halves of 5136 make 10272 while each class stays well below its own limit, so the
         // one extra parameter can meet only the limit of the model.
         ASSERT_TRUE(m.addInteractionClass(L"Half", 5136, kNeither, L"HLAreliable", 1, V{}, 0, h));
         ASSERT_TRUE(m.addInteractionClass(L"Other", 5136, kNeither, L"HLAreliable", 1, V{}, 0, h));
       },
       [&](FDDdataModel& m) { m.addInteractionClass(L"More", 1, kNeither, L"HLAreliable", 1, V{}, 0, h); },
       L"An FDD can hold at most 10272 parameters"},
      {"dimensions",
       [&](FDDdataModel& m) {
         m.prepareToAddData(0, 0, 0, 0, 104, 0);
         // Runs up to and including the limit, unlike the class loops, because a new model holds
         // no dimensions of its own.
         for (std::uint32_t i = 1; i <= FDDdataModel::kMaxDimensions; ++i)
           ASSERT_TRUE(m.addDimension(numbered(L"D", i), L"", 10, 0, 0));
         ASSERT_EQ(m.getDimensionCount(), 104u);
       },
       [&](FDDdataModel& m) { m.addDimension(L"D105", L"", 10, 0, 0); },
       L"An FDD can hold at most 104 dimensions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh model for each case keeps one full table from affecting the next. The handle h is
    // shared, but a step reads it only right after setting it.
    FDDdataModel m(nullptr, &texts);
    c.upToLimit(m);
    // Taken between the two steps, so that the comparison below shows whether the refused call
    // added a class before it threw.
    const std::uint32_t classes = m.getObjectClassCount(), interactions = m.getInteractionCount();
    EXPECT_EQ(thrownText([&] { c.oneMore(m); }), c.text);
    // A refused addition leaves no class behind.
    EXPECT_EQ(m.getObjectClassCount(), classes);
    EXPECT_EQ(m.getInteractionCount(), interactions);
  }
}

// A class added without sharing is scaffolding: a name with a handle, waiting for its definition.
// The add methods return true when the model changes, false when the call brings nothing new, and
// throw when two definitions disagree.
TEST_F(FDDbuild, ScaffoldingIsCompletedOnceAndDefinitionsMustAgree) {
  FDDdataModel m(nullptr, &texts);
  std::uint32_t a = 0, again = 0;
  EXPECT_TRUE(m.addObjectClass(L"A", false, 0, zorv::HLA_SHARING_NOT_GIVEN, 0, a));
  // The three attributes asked for are dropped, since scaffolding has no slots. The handle is
  // still filled in though the call returns false, so callers can use it either way.
  EXPECT_FALSE(m.addObjectClass(L"A", false, 3, zorv::HLA_SHARING_NOT_GIVEN, 0, again));
  EXPECT_EQ(again, a);
  EXPECT_EQ(m.getAttributeCount(a), 0u);
  EXPECT_EQ(m.getAttributeCount(), 0u);
  // Scaffolding keeps no attributes: one given to it is told as a class without sharing.
  EXPECT_EQ(thrownText([&] { m.setAttributeProperties(a, L"x", L"HLAreliable", V{}, 0, 1); }),
            L"Object class A declares attributes but no sharing; give it sharing (PublishSubscribe, Publish, "
            L"Subscribe or Neither)");

  // Defining keeps the handle given to the scaffolding, so handles that subclasses or callers
  // already hold stay valid. The two slots appear now, in the class and in the model total.
  EXPECT_TRUE(m.addObjectClass(L"A", false, 2, kPubSub, 0, again));  // defines the scaffolding
  EXPECT_EQ(again, a);
  EXPECT_EQ(m.getAttributeCount(a), 2u);
  EXPECT_EQ(m.getAttributeCount(), 2u);
  EXPECT_FALSE(m.addObjectClass(L"A", false, 2, kPubSub, 0, again));                      // identical
  // Scaffolding after a definition is no conflict, even with a count of 9: without sharing the
  // count is not compared.
  EXPECT_FALSE(m.addObjectClass(L"A", false, 9, zorv::HLA_SHARING_NOT_GIVEN, 0, again));  // scaffolding again
  // Differs from the definition in the attribute count alone, and the next call in the sharing
  // alone. Either difference is enough for a refusal.
  EXPECT_EQ(thrownText([&] { m.addObjectClass(L"A", false, 3, kPubSub, 0, again); }),
            L"Object class A is defined again differently, or has no free attribute slot left");
  EXPECT_EQ(thrownText([&] { m.addObjectClass(L"A", false, 2, kNeither, 0, again); }),
            L"Object class A is defined again differently, or has no free attribute slot left");

  // Interaction classes follow the same rules and also compare transportation, order and dimensions.
  m.prepareToAddData(0, 0, 0, 0, 1, 0);
  m.addDimension(L"X", L"", 10, 0, 0);
  // The dimension X has to be in the model before an interaction class can name it in its list.
  m.fixDimensions();
  std::uint32_t i = 0, j = 0;
  // Neither the transportation name nor the dimension exists, but scaffolding does not look them
  // up. The stored transportation type is 0 until a definition supplies a real one.
  EXPECT_TRUE(m.addInteractionClass(L"I", 0, zorv::HLA_SHARING_NOT_GIVEN, L"whatever", 0, V{L"nope"}, 0, i));
  EXPECT_EQ(m.getInteractionTransportationType(i), 0u);
  EXPECT_EQ(thrownText([&] { m.setParameterProperties(i, L"p"); }),
            L"Interaction class I declares parameters but no sharing; give it sharing (PublishSubscribe, Publish, "
            L"Subscribe or Neither)");
  EXPECT_TRUE(m.addInteractionClass(L"I", 1, kNeither, L"HLAbestEffort", 2, V{L"X"}, 0, j));
  EXPECT_EQ(j, i);
  EXPECT_FALSE(m.addInteractionClass(L"I", 1, kNeither, L"HLAbestEffort", 2, V{L"X"}, 0, j));
  EXPECT_FALSE(m.addInteractionClass(L"I", 5, zorv::HLA_SHARING_NOT_GIVEN, L"", 0, V{}, 0, j));
  const std::wstring redefined = L"Interaction class I is defined again differently, or has no free parameter slot left";
  // Each of these four calls changes one item of the definition: the order, the transportation,
  // the dimension list and the parameter count. If a comparison were dropped from the model,
  // exactly one of them would fail.
  EXPECT_EQ(thrownText([&] { m.addInteractionClass(L"I", 1, kNeither, L"HLAbestEffort", 1, V{L"X"}, 0, j); }), redefined);
  EXPECT_EQ(thrownText([&] { m.addInteractionClass(L"I", 1, kNeither, L"HLAreliable", 2, V{L"X"}, 0, j); }), redefined);
  EXPECT_EQ(thrownText([&] { m.addInteractionClass(L"I", 1, kNeither, L"HLAbestEffort", 2, V{}, 0, j); }), redefined);
  EXPECT_EQ(thrownText([&] { m.addInteractionClass(L"I", 2, kNeither, L"HLAbestEffort", 2, V{L"X"}, 0, j); }), redefined);
  // K is new here, so these errors come from looking up its names and not from comparing it with
  // an earlier definition.
  EXPECT_EQ(thrownText([&] { m.addInteractionClass(L"K", 0, kNeither, L"NoSuchWay", 1, V{}, 0, j); }),
            L"Interaction class K names an unknown transportation type");
  EXPECT_EQ(thrownText([&] { m.addInteractionClass(L"K", 0, kNeither, L"HLAreliable", 1, V{L"W"}, 0, j); }),
            L"Unknown dimension W");
}

TEST_F(FDDbuild, StoredNamesFollowTheSuperclassUnlessQualified) {
  FDDdataModel m(nullptr, &texts);
  std::uint32_t a = 0, ab = 0, c1 = 0, c2 = 0, top = 0;
  // The flag after the name tells whether it is already qualified. With false, the superclass name
  // and a point are put in front, so B under A is stored as A.B; superclass 0 adds no prefix.
  m.addObjectClass(L"A", false, 0, kNeither, 0, a);
  m.addObjectClass(L"B", false, 0, kNeither, a, ab);
  EXPECT_EQ(m.getObjectClassName(ab), L"A.B");
  m.addObjectClass(L"C", false, 0, kNeither, ab, c1);
  EXPECT_EQ(m.getObjectClassName(c1), L"A.B.C");
  m.addObjectClass(L"A.B.C", true, 0, kNeither, ab, c2);  // the same class, named as stored
  EXPECT_EQ(c2, c1);
  // The same short name under superclass 0 is stored as plain C, a different class from A.B.C with
  // its own handle.
  m.addObjectClass(L"C", false, 0, kNeither, 0, top);
  EXPECT_EQ(m.getObjectClassName(top), L"C");
  EXPECT_NE(top, c1);
  // Siblings link in the order they were added; the model form does the same for interactions.
  std::uint32_t x = 0, y = 0;
  m.addInteractionClass(L"X", false, 0, kNeither, 1, 1, nullptr, 0, x);
  m.addInteractionClass(L"X.Y", true, 0, kNeither, 1, 1, nullptr, x, y);
  EXPECT_EQ(m.getInteractionClassName(y), L"X.Y");
  EXPECT_EQ(m.getSuperclassForInteractionClass(y), x);
  // A superclass that does not exist is refused, not followed.
  std::uint32_t bad = 0;
  // Handle 40 was not given out by this small model. The test asks only that an error with some
  // text is thrown, not for its wording.
  EXPECT_FALSE(thrownText([&] { m.addObjectClass(L"Q", false, 0, kNeither, 40, bad); }).empty());
  EXPECT_FALSE(thrownText([&] { m.addInteractionClass(L"Q", false, 0, kNeither, 1, 1, nullptr, 40, bad); }).empty());
}

TEST_F(FDDbuild, AttributeSlotsFillOnceAndRefuseConflicts) {
  FDDdataModel m(nullptr, &texts);
  std::uint32_t a = 0;
  m.prepareToAddData(1, 0, 2, 0, 2, 0);
  m.addDimension(L"X", L"", 10, 0, 0);
  m.addDimension(L"Y", L"", 10, 0, 0);
  m.fixDimensions();
  // Two slots are reserved here. A new attribute name takes the next one, and a known name is
  // compared with what its slot holds.
  m.addObjectClass(L"A", false, 2, kPubSub, 0, a);
  EXPECT_TRUE(m.setAttributeProperties(a, L"x", L"HLAreliable", V{L"X", L"Y"}, 1, 2));
  // The dimension list is compared as a set, so Y, X equals X, Y and the call changes nothing.
  EXPECT_FALSE(m.setAttributeProperties(a, L"x", L"HLAreliable", V{L"Y", L"X"}, 1, 2));  // same set
  const std::wstring redefined = L"Attribute x of object class A is defined again with other properties";
  // Each call varies one property of x: the last number, a shorter dimension list, no dimensions,
  // the transportation and the number after the list. Having a slot free does not help, since the
  // name x is already taken.
  EXPECT_EQ(thrownText([&] { m.setAttributeProperties(a, L"x", L"HLAreliable", V{L"X", L"Y"}, 1, 1); }), redefined);
  EXPECT_EQ(thrownText([&] { m.setAttributeProperties(a, L"x", L"HLAreliable", V{L"X"}, 1, 2); }), redefined);
  EXPECT_EQ(thrownText([&] { m.setAttributeProperties(a, L"x", L"HLAreliable", V{}, 1, 2); }), redefined);
  EXPECT_EQ(thrownText([&] { m.setAttributeProperties(a, L"x", L"HLAbestEffort", V{L"X", L"Y"}, 1, 2); }), redefined);
  EXPECT_EQ(thrownText([&] { m.setAttributeProperties(a, L"x", L"HLAreliable", V{L"X", L"Y"}, 0, 2); }), redefined);
  // The model form takes the transportation as a number and the dimensions as a mask, where a null
  // pointer means none. It fills the second and last slot, so z below finds no room.
  EXPECT_TRUE(m.setAttributeProperties(a, L"y", 3u, nullptr, 0, 1));  // model form
  EXPECT_EQ(thrownText([&] { m.setAttributeProperties(a, L"z", L"HLAreliable", V{}, 0, 1); }),
            L"Object class A is defined again differently, or has no free attribute slot left");
  // x already exists with other properties, yet the unknown name is reported and not the conflict:
  // names are looked up before the comparison.
  EXPECT_EQ(thrownText([&] { m.setAttributeProperties(a, L"x", L"Nowhere", V{}, 0, 1); }),
            L"Attribute x of object class A names an unknown transportation type");
  EXPECT_EQ(thrownText([&] { m.setAttributeProperties(a, L"x", L"HLAreliable", V{L"Q"}, 0, 1); }),
            L"Unknown dimension Q");
  // Handle 0 takes no attributes of its own and 9 was not given out. Both the text form and the
  // model form have to refuse a bad handle.
  EXPECT_FALSE(thrownText([&] { m.setAttributeProperties(0, L"x", L"HLAreliable", V{}, 0, 1); }).empty());
  EXPECT_FALSE(thrownText([&] { m.setAttributeProperties(9, L"x", 1u, nullptr, 0, 1); }).empty());

  // Parameters: the same name again is no change; a full run refuses a new name.
  std::uint32_t i = 0;
  m.addInteractionClass(L"I", 1, kNeither, L"HLAreliable", 1, V{}, 0, i);
  EXPECT_TRUE(m.setParameterProperties(i, L"p"));
  EXPECT_FALSE(m.setParameterProperties(i, L"p"));
  EXPECT_EQ(thrownText([&] { m.setParameterProperties(i, L"q"); }),
            L"Interaction class I is defined again differently, or has no free parameter slot left");
  EXPECT_FALSE(thrownText([&] { m.setParameterProperties(0, L"q"); }).empty());
  EXPECT_FALSE(thrownText([&] { m.setParameterProperties(7, L"q"); }).empty());
}

TEST_F(FDDbuild, EqualDimensionSetsShareOneMask) {
  FDDdataModel m(nullptr, &texts);
  SampleHandles h = buildSample(m);
  // a1 (X,Y) and c1 (Y,X) share a mask; b1 (Y) and c2 (Z) have their own.
  EXPECT_EQ(m.getAttributeDimensionMask(h.A, 0), m.getAttributeDimensionMask(h.C, 0));
  EXPECT_NE(m.getAttributeDimensionMask(h.B, 0), m.getAttributeDimensionMask(h.C, 1));
  EXPECT_NE(m.getAttributeDimensionMask(h.A, 0), m.getAttributeDimensionMask(h.B, 0));
  // A ready mask without set bits means no dimensions.
  std::uint32_t e = 0;
  // All bits are zero. The model must store this as no mask at all, so that readers have one way
  // to recognise an attribute without dimensions.
  unsigned char empty[FDDdataModel::kMaxMaskBytes] = {};
  m.addObjectClass(L"E", false, 1, kNeither, 0, e);
  EXPECT_TRUE(m.setAttributeProperties(e, L"e", 1u, empty, 0, 1));
  EXPECT_EQ(m.getAttributeDimensionMask(e, 0), nullptr);
}

TEST_F(FDDbuild, TransportationTypesReduceToThePredefinedOnes) {
  FDDdataModel m(nullptr, &texts);
  // HLAreliable is there from the start, so adding it with the opposite reliability is ignored
  // without an error. Wire, added by the test itself, does raise one when its reliability changes.
  EXPECT_FALSE(m.addTransportation(L"HLAreliable", false));
  bool reliable = false;
  std::wstring name;
  ASSERT_TRUE(m.getTransportation(1, name, reliable));
  EXPECT_TRUE(reliable);
  EXPECT_TRUE(m.addTransportation(L"Radio", false));
  EXPECT_TRUE(m.addTransportation(L"Wire", true));
  EXPECT_FALSE(m.addTransportation(L"Wire", true));
  EXPECT_EQ(thrownText([&] { m.addTransportation(L"Wire", false); }),
            L"Transportation type Wire is defined again with another reliability");

  std::uint32_t a = 0, i = 0;
  m.addObjectClass(L"A", false, 3, kPubSub, 0, a);
  // A type added by name is kept on an attribute as one of the predefined numbers: the reliable
  // Wire reads back as 1 and the unreliable Radio as 2. HLAlowLatencyReliable is predefined and
  // keeps its own number, 3.
  m.setAttributeProperties(a, L"r", L"Wire", V{}, 0, 1);
  m.setAttributeProperties(a, L"b", L"Radio", V{}, 0, 1);
  m.setAttributeProperties(a, L"l", L"HLAlowLatencyReliable", V{}, 0, 1);
  std::uint32_t t = 0;
  EXPECT_TRUE(m.getAttrTransportationType(a, 0, t));
  EXPECT_EQ(t, 1u);
  EXPECT_TRUE(m.getAttrTransportationType(a, 1, t));
  EXPECT_EQ(t, 2u);
  EXPECT_TRUE(m.getAttrTransportationType(a, 2, t));
  EXPECT_EQ(t, 3u);
  // The number 8 is not stored as given: it reads back as 1, the same as Wire above.
  m.addInteractionClass(L"I", false, 0, kNeither, 8, 1, nullptr, 0, i);  // model form reduces too
  EXPECT_EQ(m.getInteractionTransportationType(i), 1u);
}

TEST_F(FDDbuild, UpdateRatesAndDimensionsRefuseRedefinition) {
  FDDdataModel m(nullptr, &texts);
  EXPECT_TRUE(m.addUpdateRate(L"hz", 10.0));
  EXPECT_FALSE(m.addUpdateRate(L"hz", 10.0));
  // Rates are told apart by value, so 10.5 conflicts with 10.0. The count after it shows that
  // neither the repeat nor the refused call added an entry.
  EXPECT_EQ(thrownText([&] { m.addUpdateRate(L"hz", 10.5); }), L"Update rate hz is defined again with another rate");
  EXPECT_EQ(m.getUpdateRateCount(), 1u);

  EXPECT_TRUE(m.addDimension(L"X", L"linear", 10, 1, 5));
  EXPECT_FALSE(m.addDimension(L"X", L"linear", 10, 1, 5));
  const std::wstring redefined = L"Dimension X is defined again with other properties";
  // The four calls change the normalization, the upper bound and the two ends of the default range
  // in turn, so each property is seen to take part in the comparison.
  EXPECT_EQ(thrownText([&] { m.addDimension(L"X", L"log", 10, 1, 5); }), redefined);
  EXPECT_EQ(thrownText([&] { m.addDimension(L"X", L"linear", 11, 1, 5); }), redefined);
  EXPECT_EQ(thrownText([&] { m.addDimension(L"X", L"linear", 10, 0, 5); }), redefined);
  EXPECT_EQ(thrownText([&] { m.addDimension(L"X", L"linear", 10, 1, 6); }), redefined);
  EXPECT_EQ(m.getDimensionCount(), 1u);
}

// A dimension known by its name alone (a module named it, another defines it) meets any
// definition of that name, in either order; only two definitions must agree.
TEST_F(FDDbuild, ADimensionNamedAloneMeetsItsDefinition) {
  // One addDimension call with its expected result. An empty normalization with three zeros is how
  // a dimension is named without being defined.
  struct Step {
    const wchar_t* normalization;
    std::uint32_t upper, lower, rangeUpper;
    bool changes;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::uint32_t upper;  // the bound that stays
    bool namedOnly;       // the dimension is still known by its name alone
  } cases[] = {
      {"named, then defined", {{L"", 0, 0, 0, true}, {L"linear", 10, 1, 5, true}}, 10, false},
      {"defined, then named", {{L"linear", 10, 1, 5, true}, {L"", 0, 0, 0, false}}, 10, false},
      {"named twice", {{L"", 0, 0, 0, true}, {L"", 0, 0, 0, false}}, 0, true},
      {"named, defined, named", {{L"", 0, 0, 0, true}, {L"n", 7, 0, 0, true}, {L"", 0, 0, 0, false}}, 7, false},
      // Any one value makes a definition: a bound alone, or a normalization alone.
      {"bound alone completes", {{L"", 0, 0, 0, true}, {L"", 4, 0, 0, true}}, 4, false},
      {"normalization alone", {{L"n", 0, 0, 0, true}, {L"", 0, 0, 0, false}}, 0, false},
  };
  for (const Case& c : cases) {
    FDDdataModel m(nullptr, &texts);
    for (const Step& s : c.steps)
      EXPECT_EQ(m.addDimension(L"X", s.normalization, s.upper, s.lower, s.rangeUpper), s.changes) << c.what;
    EXPECT_EQ(m.getDimensionCount(), 1u) << c.what;
    // The only dimension in each model has handle 1. The bound alone can't tell the last case from
    // a bare name, as both leave 0, so the next check asks whether the dimension still lacks a
    // definition.
    EXPECT_EQ(m.getDimensionUpperBound(1), c.upper) << c.what;
    EXPECT_EQ(m.firstDimensionNamedOnly(), c.namedOnly ? L"X" : L"") << c.what;
  }
  // Once defined, the definition stays: another one is a conflict.
  FDDdataModel m(nullptr, &texts);
  // Completing a bare name is allowed once. After X has the bound 10, a definition with 12 is
  // compared in full and refused.
  m.addDimension(L"X", L"", 0, 0, 0);
  m.addDimension(L"X", L"linear", 10, 1, 5);
  EXPECT_EQ(thrownText([&] { m.addDimension(L"X", L"linear", 12, 1, 5); }),
            L"Dimension X is defined again with other properties");
}

TEST(FDDbuildTexts, WithoutAStringFileErrorsCarryAnEmptyText) {
  FDDdataModel m(nullptr, nullptr);
  // The first call adds the rate and the second conflicts with it. With no string source the error
  // is still thrown, but its text is empty, so callers can't rely on a message being there.
  EXPECT_EQ(thrownText([&] { m.addUpdateRate(L"x", 1.0), m.addUpdateRate(L"x", 2.0); }), L"");
}

}  // namespace
