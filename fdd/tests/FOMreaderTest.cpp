// Reading 2010 DIF modules: the walk into breadth-first class indexes, every accessor, the
// walk's faults, parse statuses, schema validation, the test restaurant's modules and the real
// Restaurant modules written elsewhere (where they are there).
#include <array>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fdd/tests/FomTestSupport.h"
#include "tests/support/TestFom.h"
#include "zorv/strings/fdd_mgr_strings.h"

namespace {

using fomtest::ModuleTest;
using fomtest::thrownText;
using fomtest::wide;
namespace msg = zorv::txt::fdd_mgr;

// The tree holds six classes that count, read level by level: HLAobjectRoot 0, A 1, B 2, C 3, D 4,
// E 5. Three decoys must not be indexed: Hidden sits inside semantics, SecondTree is a second
// root, and the second objects section repeats the root name with a child called Ignored.
const char* kClassTree = R"(
<objects>
  <objectClass><name>HLAobjectRoot</name>
    <attribute><name>HLAprivilegeToDeleteObject</name><transportation>HLAreliable</transportation><order>TimeStamp</order></attribute>
    <objectClass><name>A</name><sharing>PublishSubscribe</sharing>
      <attribute><name>a1</name><dataType>X</dataType><ownership>Divest</ownership>
        <dimensions><dimension>D1</dimension><dimension></dimension><dimension>D2</dimension></dimensions>
        <transportation>HLAbestEffort</transportation><order>Receive</order></attribute>
      <attribute><name>a2</name><ownership>Transfer</ownership><transportation>T</transportation><order>TimeStamp</order></attribute>
      <objectClass><name>C</name><sharing>Subscribe</sharing>
        <attribute><name>c1</name><ownership>DivestAcquire</ownership><transportation>T</transportation><order>Receive</order></attribute>
      </objectClass>
      <semantics><objectClass><name>Hidden</name></objectClass></semantics>
    </objectClass>
    <objectClass><name>B</name>
      <objectClass><name>D</name><sharing>Publish</sharing>
        <attribute><name>d1</name><ownership>Acquire</ownership><transportation>T</transportation><order>Receive</order></attribute>
        <objectClass><name>E</name><sharing>Neither</sharing></objectClass>
      </objectClass>
    </objectClass>
  </objectClass>
  <objectClass><name>SecondTree</name></objectClass>
</objects>
<objects><objectClass><name>HLAobjectRoot</name><objectClass><name>Ignored</name></objectClass></objectClass></objects>
)";

// One expected row per class index, with the fields in the order getObjectClass hands them out.
// The sharing numbers follow from the tree: 0 for a class with neither sharing nor attributes, 1
// Neither, 2 Publish, 3 Subscribe, 4 PublishSubscribe.
struct ClassRow {
  const wchar_t* name;
  std::uint32_t count, sharing, parent;
};

TEST_F(ModuleTest, ObjectClassIndexIsBreadthFirst) {
  auto m = readText(kClassTree);
  ASSERT_EQ(m->getStatus(), 0u);
  // The root declares an attribute without a sharing: shared by nobody (Neither), not
  // scaffolding like B.
  const ClassRow rows[] = {{L"HLAobjectRoot", 1, 1, 0}, {L"A", 2, 4, 0}, {L"B", 0, 0, 0},
                           {L"C", 1, 3, 1},             {L"D", 1, 2, 2}, {L"E", 0, 1, 4}};
  // An assertion rather than an expectation, because the loop below indexes by these rows and
  // would report noise if the walk had found a different number of classes.
  ASSERT_EQ(m->getObjectClassCount(), std::size(rows));
  // The total sums the attributes declared by the classes themselves: 1 for the root, 2 for A, 1
  // for C and 1 for D make 5. Inherited attributes are not counted again in subclasses.
  EXPECT_EQ(m->getAttributeCount(), 5u);
  for (std::uint32_t i = 0; i < std::size(rows); ++i) {
    std::wstring name;
    // 99 is no valid answer for any of these, so an accessor that returns true without writing one
    // of its outputs shows up as a mismatch.
    std::uint32_t count = 99, sharing = 99, parent = 99;
    ASSERT_TRUE(m->getObjectClass(i, name, count, sharing, parent)) << i;
    EXPECT_EQ(name, rows[i].name);
    EXPECT_EQ(count, rows[i].count) << i;
    EXPECT_EQ(sharing, rows[i].sharing) << i;
    EXPECT_EQ(parent, rows[i].parent) << i;
    // A parent comes before its children, so a consumer can go through the indexes once, upwards,
    // and find each parent already handled. The root is the exception, being its own parent: for
    // index 0 the bound becomes 1, which lets parent 0 pass.
    EXPECT_LT(parent, i == 0 ? 1 : i);
  }
  std::wstring name;
  std::uint32_t count, sharing, parent;
  // An index equal to the count is the end of the list, reported by false and not by an exception,
  // so callers can loop until false.
  EXPECT_FALSE(m->getObjectClass(std::size(rows), name, count, sharing, parent));
}

// Attributes are read through a cursor kept in the module: startEnumerateAttributes picks a class
// by its breadth-first index, and nextAttribute then gives that class's own attributes in document
// order until it returns false.
TEST_F(ModuleTest, AttributeEnumeration) {
  auto m = readText(kClassTree);
  ASSERT_EQ(m->getStatus(), 0u);
  std::wstring name, transportation;
  std::vector<std::wstring> dims;
  std::uint32_t ownership = 99, order = 99;

  m->startEnumerateAttributes(1);
  ASSERT_TRUE(m->nextAttribute(name, transportation, dims, ownership, order));
  EXPECT_EQ(name, L"a1");
  EXPECT_EQ(transportation, L"HLAbestEffort");
  EXPECT_EQ(dims, (std::vector<std::wstring>{L"D1", L"D2"}));  // empty names are skipped
  // Ownership is a number built from two parts: Divest gives 1, Acquire 2 and DivestAcquire 3, as
  // the classes C and D show further down. Order is 1 for Receive and 2 for TimeStamp.
  EXPECT_EQ(ownership, 1u);
  EXPECT_EQ(order, 1u);
  ASSERT_TRUE(m->nextAttribute(name, transportation, dims, ownership, order));
  EXPECT_EQ(name, L"a2");
  // The vector still held D1 and D2 from a1, so it being empty here shows that nextAttribute
  // clears the caller's vector before filling it, rather than appending.
  EXPECT_TRUE(dims.empty());
  EXPECT_EQ(ownership, 0u);  // an unknown ownership word is no transfer, without an error
  EXPECT_EQ(order, 2u);
  EXPECT_FALSE(m->nextAttribute(name, transportation, dims, ownership, order));

  // Index 3 is C, the child of A, because B at index 2 comes before it in breadth-first order.
  // Starting again also replaces the earlier cursor, which had reached the end of A.
  m->startEnumerateAttributes(3);
  ASSERT_TRUE(m->nextAttribute(name, transportation, dims, ownership, order));
  EXPECT_EQ(ownership, 3u);
  m->startEnumerateAttributes(4);
  ASSERT_TRUE(m->nextAttribute(name, transportation, dims, ownership, order));
  EXPECT_EQ(ownership, 2u);
  // Classes without attributes and indexes past the end enumerate nothing.
  m->startEnumerateAttributes(2);
  EXPECT_FALSE(m->nextAttribute(name, transportation, dims, ownership, order));
  // An index past the end is accepted by the start call without an exception. The missing class
  // shows as an enumeration that is over at once.
  m->startEnumerateAttributes(99);
  EXPECT_FALSE(m->nextAttribute(name, transportation, dims, ownership, order));
}

// Faults inside an attribute do not affect the module's status: the walk succeeds with 0, and the
// exception comes when nextAttribute reaches the faulty element. Callers therefore have to expect
// exceptions even from a module that was read without error.
TEST_F(ModuleTest, AttributeFaults) {
  auto m = readText(R"(<objects><objectClass><name>HLAobjectRoot</name>
    <objectClass><name>K</name><sharing>Publish</sharing>
      <attribute><name>noOwnership</name><transportation>T</transportation><order>Receive</order></attribute>
      <attribute><transportation>T</transportation><order>Receive</order></attribute>
    </objectClass></objectClass></objects>)");
  ASSERT_EQ(m->getStatus(), 0u);
  std::wstring name, transportation;
  std::vector<std::wstring> dims;
  std::uint32_t ownership = 99, order = 99;
  // Index 1 is K, directly below the root. Its first attribute lacks an ownership, which is
  // accepted and gives 0, while its second lacks a name, which is refused.
  m->startEnumerateAttributes(1);
  ASSERT_TRUE(m->nextAttribute(name, transportation, dims, ownership, order));
  EXPECT_EQ(ownership, 0u);
  const std::wstring noName = thrownText([&] { m->nextAttribute(name, transportation, dims, ownership, order); });
  EXPECT_EQ(noName, text(msg::ATTRIBUTE_NAME_MISSING));
  // The cursor stays on the attribute that failed.
  EXPECT_EQ(thrownText([&] { m->nextAttribute(name, transportation, dims, ownership, order); }), noName);

  // Each fault leaves the cursor on its attribute, so every further fault gets a module of its own.
  struct Fault {
    // The element text goes inside an attribute of the root class, and the expected text names
    // that attribute. The lower-case timestamp shows that order words are compared with regard to
    // case: TimeStamp would be accepted.
    const char* attribute;
    std::wstring expected;
  } faults[] = {
      {"<name>badOrder</name><transportation>T</transportation><order>timestamp</order>",
       text(msg::ATTRIBUTE_ORDER_BAD, L"badOrder")},
  };
  for (const Fault& f : faults) {
    auto one = readText(std::string("<objects><objectClass><name>HLAobjectRoot</name><attribute>") + f.attribute +
                        "</attribute></objectClass></objects>");
    ASSERT_EQ(one->getStatus(), 0u);
    // The attribute hangs on HLAobjectRoot itself, hence index 0.
    one->startEnumerateAttributes(0);
    EXPECT_EQ(thrownText([&] { one->nextAttribute(name, transportation, dims, ownership, order); }), f.expected);
  }

  // The schema lets transportation and order be left out: the standard's HLAreliable and
  // receive order stand in.
  struct Default {
    // The attribute's content, then what nextAttribute has to report for it. In the three rows one
    // or both of transportation and order are left out, so the two defaults are shown to be
    // independent of each other.
    const char* attribute;
    const wchar_t* transportation;
    std::uint32_t order;
  } defaults[] = {
      {"<name>noTransport</name><order>TimeStamp</order>", L"HLAreliable", 2},
      {"<name>noOrder</name><transportation>T</transportation>", L"T", 1},
      {"<name>neither</name>", L"HLAreliable", 1},
  };
  for (const Default& d : defaults) {
    auto one = readText(std::string("<objects><objectClass><name>HLAobjectRoot</name><attribute>") + d.attribute +
                        "</attribute></objectClass></objects>");
    ASSERT_EQ(one->getStatus(), 0u);
    one->startEnumerateAttributes(0);
    // The output variables are shared by the rows, so a default must really be written. In the
    // third row transportation still holds T from the second, and HLAreliable has to replace it.
    ASSERT_TRUE(one->nextAttribute(name, transportation, dims, ownership, order)) << d.attribute;
    EXPECT_EQ(transportation, d.transportation) << d.attribute;
    EXPECT_EQ(order, d.order) << d.attribute;
  }
}

// The walk checks the name of the root class but not the names below it, so this module has status
// 0 and the nameless class takes up index 1. The fault surfaces when that index is asked for.
TEST_F(ModuleTest, ObjectClassWithoutName) {
  auto m = readText("<objects><objectClass><name>HLAobjectRoot</name><objectClass><sharing>Publish</sharing>"
                    "</objectClass></objectClass></objects>");
  ASSERT_EQ(m->getStatus(), 0u);
  std::wstring name;
  std::uint32_t count, sharing, parent;
  EXPECT_EQ(thrownText([&] { m->getObjectClass(1, name, count, sharing, parent); }), text(msg::OBJECT_CLASS_NAME_MISSING));
}

// Ten classes, in breadth-first order: the root 0, Scaffold 1, Plain 2, Bare 3, BadSharing 4,
// NoTransport 5, NoOrder 6, BadOrder 7, the nameless one 8, and Leaf 9. Adding a class directly
// below the root moves Leaf and needs the indexes in the test below changed.
const char* kInteractions = R"(
<interactions>
  <interactionClass><name>HLAinteractionRoot</name>
    <interactionClass><name>Scaffold</name><transportation>HLAreliable</transportation><order>TimeStamp</order>
      <dimensions><dimension>D1</dimension></dimensions>
      <parameter><name>s1</name></parameter>
      <interactionClass><name>Leaf</name><sharing>Publish</sharing>
        <dimensions><dimension>D1</dimension><dimension>D2</dimension></dimensions>
        <transportation>HLAbestEffort</transportation><order>TimeStamp</order>
        <parameter><name>p1</name></parameter><parameter><name>p2</name></parameter>
      </interactionClass>
    </interactionClass>
    <interactionClass><name>Plain</name><sharing>Subscribe</sharing><transportation>T</transportation><order>Receive</order></interactionClass>
    <interactionClass><name>Bare</name><transportation>HLAreliable</transportation><order>TimeStamp</order>
      <dimensions><dimension>D1</dimension></dimensions></interactionClass>
    <interactionClass><name>BadSharing</name><sharing>Both</sharing></interactionClass>
    <interactionClass><name>NoTransport</name><sharing>Publish</sharing><order>Receive</order></interactionClass>
    <interactionClass><name>NoOrder</name><sharing>Publish</sharing><transportation>T</transportation></interactionClass>
    <interactionClass><name>BadOrder</name><sharing>Publish</sharing><transportation>T</transportation><order>Any</order></interactionClass>
    <interactionClass><sharing>Publish</sharing></interactionClass>
  </interactionClass>
</interactions>)";

// getInteractionClass takes an index and keeps no cursor, so the classes are asked for out of
// order here, and a faulty class does not stop the ones after it from being read. The faults of
// single classes leave the module's status at 0.
TEST_F(ModuleTest, InteractionClasses) {
  auto m = readText(kInteractions);
  ASSERT_EQ(m->getStatus(), 0u);
  ASSERT_EQ(m->getInteractionCount(), 10u);
  // s1 of Scaffold and p1 and p2 of Leaf. As with attributes, a class counts what it declares
  // itself and not what it inherits.
  EXPECT_EQ(m->getParameterCount(), 3u);
  // The outputs start with values the document does not hold, so that a field left unwritten can
  // be told from one that was read.
  std::wstring name, transportation = L"x";
  std::vector<std::wstring> dims{L"x"};
  std::uint32_t count = 99, sharing = 99, order = 99, parent = 99;

  ASSERT_TRUE(m->getInteractionClass(0, name, count, sharing, transportation, order, dims, parent));
  EXPECT_EQ(name, L"HLAinteractionRoot");
  // A class that declares parameters but no sharing is shared by nobody; the rest is read.
  ASSERT_TRUE(m->getInteractionClass(1, name, count, sharing, transportation, order, dims, parent));
  EXPECT_EQ(name, L"Scaffold");
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(sharing, 1u);
  EXPECT_EQ(transportation, L"HLAreliable");
  EXPECT_EQ(dims, (std::vector<std::wstring>{L"D1"}));
  EXPECT_EQ(order, 2u);
  EXPECT_EQ(parent, 0u);
  // Without sharing and without parameters a class is scaffolding: what else it holds is not read.
  transportation = L"x";
  // Refilled so that clearing can be seen. Bare does declare HLAreliable, TimeStamp and D1, yet
  // the call has to give back an empty transportation, order 1 and no dimensions, since it has
  // neither a sharing nor parameters.
  dims = {L"x"};
  ASSERT_TRUE(m->getInteractionClass(3, name, count, sharing, transportation, order, dims, parent));
  EXPECT_EQ(name, L"Bare");
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(sharing, 0u);
  EXPECT_EQ(transportation, L"");
  EXPECT_TRUE(dims.empty());
  EXPECT_EQ(order, 1u);

  ASSERT_TRUE(m->getInteractionClass(2, name, count, sharing, transportation, order, dims, parent));
  EXPECT_EQ(name, L"Plain");
  EXPECT_EQ(sharing, 3u);
  EXPECT_EQ(transportation, L"T");
  EXPECT_EQ(order, 1u);
  EXPECT_TRUE(dims.empty());

  // Breadth-first: Leaf (below Scaffold) comes after every class directly below the root.
  ASSERT_TRUE(m->getInteractionClass(9, name, count, sharing, transportation, order, dims, parent));
  EXPECT_EQ(name, L"Leaf");
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(sharing, 2u);
  EXPECT_EQ(transportation, L"HLAbestEffort");
  EXPECT_EQ(order, 2u);
  EXPECT_EQ(dims, (std::vector<std::wstring>{L"D1", L"D2"}));
  EXPECT_EQ(parent, 1u);

  // A sharing that is present but unknown is an error that names both the class and the word,
  // unlike a sharing left out, which is accepted.
  EXPECT_EQ(thrownText([&] { m->getInteractionClass(4, name, count, sharing, transportation, order, dims, parent); }),
            text(msg::INTERACTION_CLASS_SHARING_BAD, L"BadSharing", L"Both"));
  // Transportation and order left out: HLAreliable and receive order.
  ASSERT_TRUE(m->getInteractionClass(5, name, count, sharing, transportation, order, dims, parent));
  EXPECT_EQ(name, L"NoTransport");
  EXPECT_EQ(transportation, L"HLAreliable");
  EXPECT_EQ(order, 1u);
  ASSERT_TRUE(m->getInteractionClass(6, name, count, sharing, transportation, order, dims, parent));
  EXPECT_EQ(name, L"NoOrder");
  EXPECT_EQ(transportation, L"T");
  EXPECT_EQ(order, 1u);
  // An order left out has a default, but one that is present and unknown is refused: Any is
  // neither Receive nor TimeStamp.
  EXPECT_EQ(thrownText([&] { m->getInteractionClass(7, name, count, sharing, transportation, order, dims, parent); }),
            text(msg::INTERACTION_ORDER_BAD, L"BadOrder"));
  EXPECT_EQ(thrownText([&] { m->getInteractionClass(8, name, count, sharing, transportation, order, dims, parent); }),
            text(msg::INTERACTION_CLASS_NAME_MISSING));
  // Ten classes end at index 9, so 10 gives false, as the object class accessor does at its end.
  EXPECT_FALSE(m->getInteractionClass(10, name, count, sharing, transportation, order, dims, parent));

  std::wstring p;
  // Parameters have a cursor of the same kind as attributes. Leaf gives p1 and p2 but not s1,
  // which belongs to its parent: whoever wants the inherited parameters has to follow the parent
  // indexes.
  m->startEnumerateParameters(9);
  ASSERT_TRUE(m->nextParameter(p));
  EXPECT_EQ(p, L"p1");
  ASSERT_TRUE(m->nextParameter(p));
  EXPECT_EQ(p, L"p2");
  EXPECT_FALSE(m->nextParameter(p));
  m->startEnumerateParameters(1);
  ASSERT_TRUE(m->nextParameter(p));
  EXPECT_EQ(p, L"s1");
  m->startEnumerateParameters(42);
  EXPECT_FALSE(m->nextParameter(p));
}

// As with a nameless attribute, the module reads with status 0 and the exception waits until the
// enumeration gets to the parameter.
TEST_F(ModuleTest, ParameterWithoutName) {
  auto m = readText("<interactions><interactionClass><name>HLAinteractionRoot</name>"
                    "<parameter><dataType>X</dataType></parameter></interactionClass></interactions>");
  ASSERT_EQ(m->getStatus(), 0u);
  std::wstring p;
  m->startEnumerateParameters(0);
  EXPECT_EQ(thrownText([&] { m->nextParameter(p); }), text(msg::PARAMETER_NAME_MISSING));
}

// Transportations are read by index and checked one at a time, so the faults at 2, 3 and 4 neither
// hide one another nor change the status. The word for reliable is matched with regard to case:
// Yes is taken and yes is refused.
TEST_F(ModuleTest, Transportations) {
  auto m = readText(R"(<transportations>
    <transportation><name>Fast</name><reliable>No</reliable></transportation>
    <transportation><name>Safe</name><reliable>Yes</reliable><semantics>s</semantics></transportation>
    <transportation><name>Unsure</name></transportation>
    <transportation><name>Odd</name><reliable>yes</reliable></transportation>
    <transportation><reliable>Yes</reliable></transportation>
  </transportations>)");
  ASSERT_EQ(m->getStatus(), 0u);
  std::wstring name;
  // Starts as true so that the No of Fast must be written. It is then false when Safe is read, so
  // both values are seen to change the variable.
  bool reliable = true;
  ASSERT_TRUE(m->getTransportation(0, name, reliable));
  EXPECT_EQ(name, L"Fast");
  EXPECT_FALSE(reliable);
  ASSERT_TRUE(m->getTransportation(1, name, reliable));
  EXPECT_TRUE(reliable);
  EXPECT_EQ(thrownText([&] { m->getTransportation(2, name, reliable); }), text(msg::TRANSPORTATION_RELIABLE_MISSING, L"Unsure"));
  EXPECT_EQ(thrownText([&] { m->getTransportation(3, name, reliable); }), text(msg::TRANSPORTATION_RELIABLE_BAD, L"Odd"));
  EXPECT_EQ(thrownText([&] { m->getTransportation(4, name, reliable); }), text(msg::TRANSPORTATION_NAME_MISSING));
  EXPECT_FALSE(m->getTransportation(5, name, reliable));

  // A module without a transportations section has an end at index 0 rather than an error.
  auto none = readText("");
  ASSERT_EQ(none->getStatus(), 0u);
  EXPECT_FALSE(none->getTransportation(0, name, reliable));
}

// getSwitch has three outcomes that callers must keep apart: true with the state in value, false
// when the document does not settle the switch, and an exception when it holds something other
// than true or false. A false return says nothing about the switch being off.
TEST_F(ModuleTest, SwitchesAndResignAction) {
  auto m = readText(R"(<switches>
    <autoProvide isEnabled="true"/>
    <conveyRegionDesignatorSets isEnabled="false"/>
    <conveyProducingFederate/>
    <attributeScopeAdvisory isEnabled="TRUE"/>
    <attributeRelevanceAdvisory isEnabled=""/>
    <serviceReporting isEnabled="true"/>
    <serviceReporting isEnabled="false"/>
    <automaticResignAction resignAction="NoAction"/>
  </switches>)");
  ASSERT_EQ(m->getStatus(), 0u);
  bool value = false;
  ASSERT_TRUE(m->getSwitch(zorv::HLA_SWITCH_AUTO_PROVIDE, value));
  EXPECT_TRUE(value);
  ASSERT_TRUE(m->getSwitch(zorv::HLA_SWITCH_CONVEY_REGION_DESIGNATOR_SETS, value));
  EXPECT_FALSE(value);
  EXPECT_FALSE(m->getSwitch(zorv::HLA_SWITCH_CONVEY_PRODUCING_FEDERATE, value));  // no isEnabled
  // The comparison regards case, so TRUE is a bad value. It is not read as true, nor treated as
  // absent.
  EXPECT_EQ(thrownText([&] { m->getSwitch(zorv::HLA_SWITCH_ATTRIBUTE_SCOPE_ADVISORY, value); }), text(msg::SWITCH_VALUE_BAD));
  EXPECT_FALSE(m->getSwitch(zorv::HLA_SWITCH_ATTRIBUTE_RELEVANCE_ADVISORY, value));  // empty
  EXPECT_FALSE(m->getSwitch(zorv::HLA_SWITCH_OBJECT_CLASS_RELEVANCE_ADVISORY, value));  // absent
  ASSERT_TRUE(m->getSwitch(zorv::HLA_SWITCH_SERVICE_REPORTING, value));
  EXPECT_TRUE(value);  // the first element counts
  // The resign action holds a word and not a boolean, so getSwitch returns false for it even
  // though the element is there. Its value comes through getAutomaticResignActionSwitch.
  EXPECT_FALSE(m->getSwitch(zorv::HLA_SWITCH_AUTOMATIC_RESIGN_ACTION, value));
  // The masks are single bits, and 3 has two of them set. It stands for no one switch and is
  // answered with false, not with an exception.
  EXPECT_FALSE(m->getSwitch(static_cast<zorv::HlaSwitchMask>(3), value));
  // Starts with an action other than the document's, so that NO_ACTION must have been written by
  // the call.
  rti1516e::ResignAction action = rti1516e::DELETE_OBJECTS;
  ASSERT_TRUE(m->getAutomaticResignActionSwitch(action));
  EXPECT_EQ(action, rti1516e::NO_ACTION);

  // The remaining words, NoAction being covered above. Neighbouring rows differ in their action,
  // so a value left over from the previous round cannot pass for the right one.
  const std::pair<const char*, rti1516e::ResignAction> actions[] = {
      {"UnconditionallyDivestAttributes", rti1516e::UNCONDITIONALLY_DIVEST_ATTRIBUTES},
      {"DeleteObjects", rti1516e::DELETE_OBJECTS},
      {"CancelPendingOwnershipAcquisitions", rti1516e::CANCEL_PENDING_OWNERSHIP_ACQUISITIONS},
      {"DeleteObjectsThenDivest", rti1516e::DELETE_OBJECTS_THEN_DIVEST},
      {"CancelThenDeleteThenDivest", rti1516e::CANCEL_THEN_DELETE_THEN_DIVEST},
  };
  for (const auto& a : actions) {
    auto one = readText(std::string("<switches><automaticResignAction resignAction=\"") + a.first + "\"/></switches>");
    ASSERT_EQ(one->getStatus(), 0u);
    ASSERT_TRUE(one->getAutomaticResignActionSwitch(action)) << a.first;
    EXPECT_EQ(action, a.second) << a.first;
  }
  // A word outside the list throws, while an element without the resignAction attribute counts as
  // not given and returns false: the same split as for the boolean switches.
  auto bad = readText("<switches><automaticResignAction resignAction=\"None\"/></switches>");
  EXPECT_EQ(thrownText([&] { bad->getAutomaticResignActionSwitch(action); }), text(msg::SWITCH_VALUE_BAD));
  auto empty = readText("<switches><automaticResignAction/></switches>");
  EXPECT_FALSE(empty->getAutomaticResignActionSwitch(action));

  auto none = readText("");
  // Goes through the eleven single-bit masks from 1 to 1024. With no switches section in the
  // module, none of them may claim a value.
  for (std::uint32_t bit = 1; bit <= 1024; bit <<= 1)
    EXPECT_FALSE(none->getSwitch(static_cast<zorv::HlaSwitchMask>(bit), value)) << bit;
  EXPECT_FALSE(none->getAutomaticResignActionSwitch(action));
}

// A section that is there but empty is no fault and needs no root class: it counts 0. The demand
// for HLAobjectRoot starts once the objects section has a child.
TEST_F(ModuleTest, NameVersionAndEmptySections) {
  auto m = read(write("m.xml", fomtest::difModule("<objects/><interactions/><dimensions/><updateRates/>",
                                                  " Spaced name ", "1.0 beta")));
  ASSERT_EQ(m->getStatus(), 0u);
  EXPECT_EQ(m->getName(), L" Spaced name ");  // texts are not trimmed
  EXPECT_EQ(m->getVersion(), L"1.0 beta");
  EXPECT_EQ(m->getFileName(), L"m.xml");
  EXPECT_EQ(m->getObjectClassCount(), 0u);
  EXPECT_EQ(m->getInteractionCount(), 0u);
  EXPECT_EQ(m->getDimensionCount(), 0u);
  EXPECT_EQ(m->getUpdateRateCount(), 0u);
}

// Faults of the walk: status 8, and the error logged twice with message 48 (the text, then
// the designator).
TEST_F(ModuleTest, WalkFaults) {
  // The cases run in the order the walk checks: the root element, the name, the version, then the
  // root class of each tree. Names must match exactly, so HLAobjectRoot with a trailing blank is
  // refused, and an empty name is the same as a missing one. The expected text tells which check
  // stopped the walk.
  struct Case {
    std::string document;
    std::wstring expected;
  } cases[] = {
      {"<?xml version=\"1.0\"?><model/>", text(msg::MODULE_STRUCTURE, L"root node name")},
      {"<?xml version=\"1.0\"?><objectModel><objects/></objectModel>", text(msg::MODULE_NAME_MISSING)},
      {"<?xml version=\"1.0\"?><objectModel><modelIdentification><name></name><version>1</version>"
       "</modelIdentification></objectModel>",
       text(msg::MODULE_NAME_MISSING)},
      {"<?xml version=\"1.0\"?><objectModel><modelIdentification><name>N</name></modelIdentification></objectModel>",
       text(msg::MODULE_VERSION_MISSING)},
      {fomtest::difModule("<objects><attribute/></objects>"), text(msg::MODULE_STRUCTURE, L"HLAobjectRoot")},
      {fomtest::difModule("<objects><objectClass><name>Root</name></objectClass></objects>"),
       text(msg::MODULE_STRUCTURE, L"HLAobjectRoot")},
      {fomtest::difModule("<objects><objectClass><name>HLAobjectRoot </name></objectClass></objects>"),
       text(msg::MODULE_STRUCTURE, L"HLAobjectRoot")},
      {fomtest::difModule("<interactions><objectClass><name>HLAinteractionRoot</name></objectClass></interactions>"),
       text(msg::MODULE_STRUCTURE, L"HLAinteractionRoot")},
      {"<?xml version=\"1.0\"?><dif:objectModel xmlns:dif=\"urn:x\"/>", text(msg::MODULE_STRUCTURE, L"root node name")},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A file name of its own for each case: the log is looked through as a whole, so a repeated
    // name would let an earlier case's entry satisfy a later one.
    const std::string file = "walk" + std::to_string(n++) + ".xml";
    auto m = read(write(file, c.document));
    EXPECT_EQ(m->getStatus(), 8u) << file;
    const std::string logged = log();
    // The expectation is put together from the same message table the reader uses, so rewording a
    // message does not break it. This looks for the entry with the error text, and the next check
    // for the entry with the file's name in the same message.
    EXPECT_NE(logged.find("FOMmodule " + Logger::sprintf_(&texts, msg::MODULE_ERROR, std::wstring(c.expected).c_str())),
              std::string::npos)
        << file;
    EXPECT_NE(logged.find(Logger::sprintf_(&texts, msg::MODULE_ERROR, wide(file).c_str())), std::string::npos) << file;
  }
}

// A document that is well-formed but breaks the schema reads without validation and fails with it.
TEST_F(ModuleTest, SchemaValidation) {
  // The class has its semantics ahead of its name. The reader looks children up without regard to
  // such order, so only validation can object to it.
  const std::string invalid = fomtest::difModule(R"(
<objects><objectClass><name>HLAobjectRoot</name>
  <objectClass><semantics>before its name</semantics><name>A</name><sharing>Publish</sharing></objectClass>
</objectClass></objects>)");
  const std::string valid = fomtest::difModule(R"(
<objects><objectClass><name>HLAobjectRoot</name>
  <objectClass><name>A</name><sharing>Publish</sharing>
    <attribute><name>x</name><transportation>HLAreliable</transportation><order>Receive</order></attribute>
  </objectClass>
</objectClass></objects>
<dimensions><dimension><name>D</name><upperBound>10</upperBound><value>[0..10)</value></dimension></dimensions>
<switches><autoProvide isEnabled="true"/><automaticResignAction resignAction="NoAction"/></switches>
<updateRates><updateRate><name>R</name><rate>1e+06</rate></updateRate></updateRates>)");
  write("invalid.xml", invalid);
  write("valid.xml", valid);
  // The third argument of read is the schema location, which goes with the second, the demand to
  // validate.
  const std::string location = fomtest::homeSchemaLocation();

  // The same file gives 0 without validation and 4 with it. Status 4 covers what the parser
  // reports, including the schema's refusals, and 8 is kept for faults found by the walk after
  // parsing.
  EXPECT_EQ(read("invalid.xml")->getStatus(), 0u);
  EXPECT_EQ(read("invalid.xml", true, location)->getStatus(), 4u);
  EXPECT_NE(log().find("FOMmodule.ParserErrorHandler.handleError"), std::string::npos);
  // Guards against a validation that refuses everything: without a valid document that passes, the
  // refusals around it would prove nothing.
  EXPECT_EQ(read("valid.xml", true, location)->getStatus(), 0u);

  // Structure faults the schema catches while the reader alone would not.
  const char* faults[] = {
      "<objects><objectClass><name>HLAobjectRoot</name></objectClass><objectClass><name>Second</name></objectClass></objects>",
      "<objects/><objects/>",
      "<switches><autoProvide isEnabled=\"TRUE\"/></switches>",
      "<switches><automaticResignAction resignAction=\"None\"/></switches>",
      "<transportations><transportation><name>T</name></transportation></transportations>",
      "<dimensions><dimension><name>D</name><value>[0,3)</value></dimension></dimensions>",
      "<updateRates><updateRate><name>R</name><rate>2.5 Hz</rate></updateRate></updateRates>",
      "<updateRates><updateRate><name>R</name><rate>INF</rate></updateRate></updateRates>",
      "<objects><objectClass><name>HLAobjectRoot</name><attribute><name>a</name><order>Sometimes</order></attribute></objectClass></objects>",
      "<objects><objectClass><name>Two words</name></objectClass></objects>",
      "<unknownSection/>",
      "<switches/><transportations/>",
  };
  int n = 0;
  // With validation these are refused while the module is read. Without it some would surface late
  // or not at all: the switch with TRUE, for one, would read with status 0 and throw when
  // getSwitch is called.
  for (const char* f : faults) {
    const std::string file = "fault" + std::to_string(n++) + ".xml";
    write(file, fomtest::difModule(f));
    EXPECT_EQ(read(file, true, location)->getStatus(), 4u) << f;
  }
}

// A document of the 2000 form is told as such, and which form this reader takes, whether the
// schema refuses it first (what the schema says of it is then logged at debug level only) or the
// walk finds no modelIdentification; a 2010 document that only looks alike in one way is not.
TEST_F(ModuleTest, ADocumentOfThe2000FormIsToldAsSuch) {
  const std::string location = fomtest::homeSchemaLocation();
  // In this form the model's name and version, and the class's name and sharing, are attributes,
  // where the 2010 form has child elements.
  const std::string form2000 = "<?xml version=\"1.0\"?><objectModel name=\"M\" version=\"1\" type=\"FOM\"><objects>"
                               "<objectClass name=\"HLAobjectRoot\" sharing=\"Neither\"/></objects></objectModel>";
  // The first four rows are 2000 documents, and the status depends on who stops first: 4 from the
  // schema, 8 from the walk. The last three each miss one sign. A modelIdentification, the 2010
  // namespace or the lack of a name attribute is enough to fall back to the plain message about
  // the missing name.
  struct Row {
    const char* what;
    std::string file;     // written first when the document is not empty
    std::string document;
    bool validate;
    std::uint32_t status;
    std::wstring error;
  } rows[] = {
      {"2000 form, validated", "form2000.xml", form2000, true, 4, text(msg::MODULE_IS_2000_FORM)},
      {"2000 form, not validated", "form2000.xml", "", false, 8, text(msg::MODULE_IS_2000_FORM)},
      {"the example's 2000 document, validated", ZORV_TEST_SOURCE_DIR "/examples/first/Greetings2000.xml", "", true,
       4, text(msg::MODULE_IS_2000_FORM)},
      {"the example's 2000 document", ZORV_TEST_SOURCE_DIR "/examples/first/Greetings2000.xml", "", false, 8,
       text(msg::MODULE_IS_2000_FORM)},
      {"a name attribute, but a modelIdentification too", "both.xml",
       "<?xml version=\"1.0\"?><objectModel name=\"M\"><modelIdentification><version>1</version>"
       "</modelIdentification></objectModel>",
       false, 8, text(msg::MODULE_NAME_MISSING)},
      {"a name attribute in the 2010 namespace", "space.xml",
       "<?xml version=\"1.0\"?><objectModel xmlns=\"" + std::string(fomtest::kDifNamespace) +
           "\" name=\"M\"/>",
       false, 8, text(msg::MODULE_NAME_MISSING)},
      {"neither form", "bare.xml", "<?xml version=\"1.0\"?><objectModel><objects/></objectModel>", false, 8,
       text(msg::MODULE_NAME_MISSING)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The second row has no document because it reads the file the first one wrote, so the order
    // of these two rows matters. The example's rows name a file that exists already.
    if (!row.document.empty()) write(row.file, row.document);
    // The log grows through the whole test. Remembering its length here limits the search below to
    // what this row added.
    const std::size_t before = log().size();
    auto m = read(row.file, row.validate, row.validate ? location : std::string());
    EXPECT_EQ(m->getStatus(), row.status);
    EXPECT_EQ(m->getErrorText(), row.error);
    // The labels of the lines in which the schema speaks.
    std::set<std::string> labels;
    std::istringstream lines(log().substr(before));
    // Collects labels in a set, so that the number of complaints from the schema does not matter,
    // just their level. The expected set holds debug alone for a validated row, and is empty for
    // the others, where no schema speaks.
    for (std::string line; std::getline(lines, line);)
      if (line.find("FOMmodule.ParserErrorHandler.handleError") != std::string::npos)
        labels.insert(line.find("ОТЛАДКА ") != std::string::npos ? "debug" : "other");
    EXPECT_EQ(labels, row.validate ? std::set<std::string>{"debug"} : std::set<std::string>{});
  }
  // Any other document the schema refuses still has what the schema says logged as errors.
  write("other.xml", fomtest::difModule("<objects/><objects/>"));
  // Taken anew, since the rows above have already logged lines from the schema that would
  // otherwise be found first.
  const std::size_t before = log().size();
  EXPECT_EQ(read("other.xml", true, location)->getStatus(), 4u);
  const std::string logged = log().substr(before);
  const std::size_t said = logged.find("FOMmodule.ParserErrorHandler.handleError");
  ASSERT_NE(said, std::string::npos) << logged;
  EXPECT_NE(logged.rfind("ОШИБКА ", said), std::string::npos) << logged;
}

// Validation uses the schema named by the caller, also through a file URL with an escaped
// blank and the extra slash that a home path starting with "/" gives.
TEST_F(ModuleTest, SchemaLocationAsFileUrl) {
  const std::string home = std::getenv("ZORV_HOME");
  const std::string schema = zorv::test::readTextFile(home + "/resources/xml/IEEE1516-DIF-2010.xsd");
  ASSERT_FALSE(schema.empty());
  zorv::test::ScratchDir dir("zorv fom");  // the blank is part of the path
  ASSERT_EQ(::mkdir((dir.path() + "/xml").c_str(), 0755), 0);
  ASSERT_TRUE(zorv::test::writeTextFile(dir.path() + "/xml/IEEE1516-DIF-2010.xsd", schema));
  std::string escaped;
  // A schema location is a list of namespace and address pairs separated by blanks, so a raw blank
  // in the path would cut the address in two. Escaped, "zorv fom" becomes "zorv%20fom" and the
  // reader has to turn it back before opening the file.
  for (char c : dir.path()) escaped += c == ' ' ? std::string("%20") : std::string(1, c);
  // The scheme already ends in three slashes and the path brings its own, so the address holds
  // four in a row, which must still lead to the file.
  const std::string location = std::string(fomtest::kDifNamespace) + " file:///" + escaped + "/xml/IEEE1516-DIF-2010.xsd";
  // Two documents are needed: good.xml shows that the schema can be loaded from this address, and
  // bad.xml, with its two objects sections, that it is really applied.
  write("bad.xml", fomtest::difModule("<objects/><objects/>"));
  write("good.xml", fomtest::difModule("<objects/>"));
  EXPECT_EQ(read("good.xml", true, location)->getStatus(), 0u);
  EXPECT_EQ(read("bad.xml", true, location)->getStatus(), 4u);
  // A schema that could not be fetched is expected to leave this word in the log, so its absence
  // backs up the two statuses.
  EXPECT_EQ(log().find("Refused"), std::string::npos) << log();
}

// Parse faults carry line and column into the log.
TEST_F(ModuleTest, MalformedDocumentLogsLineAndColumn) {
  // The closing tag on the third line does not match its opening one. The test pins the line
  // number but leaves the column open, since where in the tag the parser notices the mismatch is
  // its own affair.
  write("broken.xml", "<?xml version=\"1.0\"?>\n<objectModel>\n  <modelIdentification></modelIdent>\n</objectModel>\n");
  auto m = read("broken.xml");
  EXPECT_EQ(m->getStatus(), 4u);
  const std::string logged = log();
  EXPECT_NE(logged.find("FOMmodule.ParserErrorHandler.handleError"), std::string::npos);
  EXPECT_NE(logged.find("(line 3, column "), std::string::npos) << logged;
  // Besides the parser's own words, the general message for a failed parse is logged, so that the
  // log has the outcome in the same form as for faults of the walk.
  EXPECT_NE(logged.find(Logger::sprintf_(&texts, msg::MODULE_ERROR, text(msg::MODULE_PARSE_FAILED).c_str())),
            std::string::npos);
}

TEST_F(ModuleTest, TruncatedDocuments) {
  // Cuts run from an empty file to one three bytes short of its end. The walk must not start on
  // what was parsed up to the cut: the status is 4 for all of them, never 8 and never 0 with half
  // of the classes.
  const std::string whole = fomtest::difModule(kClassTree);
  for (std::size_t cut : {std::size_t(0), std::size_t(1), std::size_t(20), whole.size() / 3, whole.size() / 2,
                          whole.size() - 3}) {
    write("cut.xml", whole.substr(0, cut));
    EXPECT_EQ(read("cut.xml")->getStatus(), 4u) << cut;
  }
}

// ---- The test restaurant's modules, which the federate-side tests build on -------------------

TEST_F(ModuleTest, TheTestRestaurantModulesValidateAndRead) {
  // Validated and read by way of the helper that fills a data model, so a change to these modules
  // that breaks them is noticed here first, and not in tests that rely on them.
  auto m = read(zorv::test::kRestaurantFom, true, fomtest::homeSchemaLocation());
  ASSERT_EQ(m->getStatus(), 0u) << log();
  EXPECT_EQ(log().find("Refused"), std::string::npos) << log();
  EXPECT_EQ(m->getName(), L"Zorv Test Restaurant");
  std::wstring name;
  std::uint32_t count, sharing, parent;
  ASSERT_TRUE(m->getObjectClass(2, name, count, sharing, parent));
  EXPECT_EQ(name, L"Employee");
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(sharing, 1u);
  EXPECT_EQ(parent, 0u);
  EXPECT_EQ(m->getDimensionCount(), 3u);
  std::wstring normalization;
  std::uint32_t bound, lower, upper;
  // BarQuantity's value is the short form "[0)", a single number. It is read as the half-open
  // range from 0 to 1, so the upper bound is one more than the number itself.
  ASSERT_TRUE(m->getDimension(1, name, normalization, bound, lower, upper));
  EXPECT_EQ(name, L"BarQuantity");
  EXPECT_EQ(bound, 25u);
  EXPECT_EQ(lower, 0u);
  EXPECT_EQ(upper, 1u);  // "[0)"
  bool on = false;
  ASSERT_TRUE(m->getSwitch(zorv::HLA_SWITCH_AUTO_PROVIDE, on));
  EXPECT_TRUE(on);
  rti1516e::ResignAction action;
  ASSERT_TRUE(m->getAutomaticResignActionSwitch(action));
  EXPECT_EQ(action, rti1516e::CANCEL_THEN_DELETE_THEN_DIVEST);
  zorv::FDDdataModel model(&logger, &texts);
  // Building the model goes through the module's accessors, which throw on faults that the status
  // does not show. Not throwing is thus a stronger statement than status 0.
  ASSERT_NO_THROW(fomtest::modelFromModule(*m, model));
  // The two counts agree because the root is counted on both sides and the model neither drops nor
  // merges a class of the module.
  EXPECT_EQ(model.getObjectClassCount(), m->getObjectClassCount());
  // An id of 0 means that no class has the name. The names are given here without HLAobjectRoot in
  // front, and the lookup also takes them with it, as the wire-limit test does.
  EXPECT_NE(model.getObjectClassId(L"Food.Drink.Soda"), 0u);
  EXPECT_NE(model.getObjectClassId(L"Food.Starter.Soup.Chowder.FishChowder"), 0u);
  EXPECT_EQ(model.getTransportationType(L"LowLatency"), 7u);
  EXPECT_EQ(model.getUpdateRateCount(), 2u);

  // A second module goes into a model of its own, so the ids and counts of the first do not mix
  // with it.
  auto som = read(zorv::test::kRestaurantSom, true, fomtest::homeSchemaLocation());
  ASSERT_EQ(som->getStatus(), 0u) << log();
  EXPECT_EQ(som->getName(), L"Zorv Test Cash Desk");
  zorv::FDDdataModel somModel(&logger, &texts);
  ASSERT_NO_THROW(fomtest::modelFromModule(*som, somModel));
  EXPECT_EQ(somModel.getUpdateRateCount(), 3u);
  EXPECT_NE(somModel.getInteractionClassId(L"CustomerTransactions.CustomerPays.ByCash"), 0u);
}

// ---- Real modules written elsewhere ---------------------------------------------------------

class RestaurantTest : public ModuleTest {
 protected:
  // The base class goes first, as its fixture is needed by the tests whatever happens next. When
  // the directory is not there, GTEST_SKIP leaves SetUp and the test body does not run, so the
  // tests are reported as skipped and not as failed.
  void SetUp() override {
    ModuleTest::SetUp();
    dir = fomtest::sharedFomDir();
    if (dir.empty()) GTEST_SKIP() << zorv::test::kNoOutsideFom;
  }
  std::string dir;
};

TEST_F(RestaurantTest, FomModuleValidatesAndReads) {
  auto m = read(dir + "/RestaurantFOMmodule.xml", true, fomtest::homeSchemaLocation());
  ASSERT_EQ(m->getStatus(), 0u) << log();
  EXPECT_EQ(log().find("Refused"), std::string::npos) << log();
  EXPECT_EQ(m->getName(), L"Restaurant FOM Module Example");
  EXPECT_EQ(m->getVersion(), L"3.0");
  std::wstring name;
  std::uint32_t count, sharing, parent;
  ASSERT_TRUE(m->getObjectClass(0, name, count, sharing, parent));
  EXPECT_EQ(name, L"HLAobjectRoot");
  // Employee is at index 3 here and at 2 in the test restaurant's module, so the expectations of
  // the two tests cannot simply be shared.
  ASSERT_TRUE(m->getObjectClass(3, name, count, sharing, parent));
  EXPECT_EQ(name, L"Employee");
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(sharing, 1u);
  EXPECT_EQ(parent, 0u);
  EXPECT_EQ(m->getDimensionCount(), 3u);
  std::wstring normalization;
  std::uint32_t bound, lower, upper;
  // The same short range "[0)" as in the test restaurant, here from a document this project did
  // not write.
  ASSERT_TRUE(m->getDimension(1, name, normalization, bound, lower, upper));
  EXPECT_EQ(name, L"BarQuantity");
  EXPECT_EQ(bound, 25u);
  EXPECT_EQ(lower, 0u);
  EXPECT_EQ(upper, 1u);  // "[0)"
  bool on = false;
  ASSERT_TRUE(m->getSwitch(zorv::HLA_SWITCH_AUTO_PROVIDE, on));
  EXPECT_TRUE(on);
  rti1516e::ResignAction action;
  ASSERT_TRUE(m->getAutomaticResignActionSwitch(action));
  EXPECT_EQ(action, rti1516e::CANCEL_THEN_DELETE_THEN_DIVEST);

  // Everything reads into a data model without a fault.
  zorv::FDDdataModel model(&logger, &texts);
  ASSERT_NO_THROW(fomtest::modelFromModule(*m, model));
  EXPECT_EQ(model.getObjectClassCount(), m->getObjectClassCount());
  EXPECT_NE(model.getObjectClassId(L"Food.Drink.Soda"), 0u);
  EXPECT_EQ(model.getTransportationType(L"LowLatency"), 7u);
  EXPECT_EQ(model.getUpdateRateCount(), 2u);
}

TEST_F(RestaurantTest, SomModuleValidatesAndReads) {
  auto m = read(dir + "/RestaurantSOMmodule.xml", true, fomtest::homeSchemaLocation());
  ASSERT_EQ(m->getStatus(), 0u) << log();
  EXPECT_EQ(m->getName(), L"RestaurantExample");
  zorv::FDDdataModel model(&logger, &texts);
  ASSERT_NO_THROW(fomtest::modelFromModule(*m, model));
  EXPECT_EQ(model.getUpdateRateCount(), 3u);
  // Looked up by its full path below the root, which shows that the levels of nesting were joined
  // in the right order.
  EXPECT_NE(model.getInteractionClassId(L"CustomerTransactions.FoodServed.MainCourseServed"), 0u);
}

}  // namespace

namespace {

// The kinds of name of the wire-limit test, in the order everyKindOfName places them.
enum NameKind { kObjectClass, kAttribute, kInteractionClass, kParameter, kDimension, kNormalization, kTransportation,
                // kKinds must stay last: its value, 8, is the number of kinds and gives KindNames
                // its size.
                kUpdateRate, kKinds };
using KindNames = std::array<std::string, kKinds>;

// The module of the wire-limit test: one name of every kind a module has, each placed where a
// name of its kind goes; the classes sit right below their roots.
std::string everyKindOfName(const KindNames& name) {
  // Gives just the sections, which the caller wraps into a module. The names go in as they are,
  // without escaping, so they must not hold markup characters. As each class is the sole child of
  // its root, it has index 1 in its tree.
  return "<objects><objectClass><name>HLAobjectRoot</name><objectClass><name>" + name[kObjectClass] +
         "</name><sharing>PublishSubscribe</sharing><attribute><name>" + name[kAttribute] +
         "</name><transportation>HLAreliable</transportation><order>Receive</order></attribute></objectClass>"
         "</objectClass></objects>"
         "<interactions><interactionClass><name>HLAinteractionRoot</name><interactionClass><name>" +
         name[kInteractionClass] +
         "</name><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation><order>Receive</order>"
         "<parameter><name>" + name[kParameter] + "</name></parameter></interactionClass></interactionClass></interactions>"
         "<dimensions><dimension><name>" + name[kDimension] + "</name><upperBound>10</upperBound><normalization>" +
         name[kNormalization] + "</normalization></dimension></dimensions>"
         "<transportations><transportation><name>" + name[kTransportation] +
         "</name><reliable>Yes</reliable></transportation></transportations>"
         "<updateRates><updateRate><name>" + name[kUpdateRate] + "</name><rate>1</rate></updateRate></updateRates>";
}

// A name of exactly `bytes` bytes of UTF-8: two-byte characters, and an ASCII letter for an odd
// byte.
std::string nameOfBytes(std::size_t bytes) {
  // Two-byte characters keep the byte count apart from the character count. For 65534 bytes the
  // name has 32767 characters, and for 65535 one letter more, so a check that counted characters
  // would let both through.
  std::string name;
  for (std::size_t i = 0; i < bytes / 2; ++i) name += "Ж";
  if (bytes % 2) name += "a";
  return name;
}

// The longest names a module may hold: 65534 bytes each, and for a class below its root the
// length that makes its full name ("HLAobjectRoot." or "HLAinteractionRoot." and the name)
// 65534 bytes.
KindNames longestNames() {
  KindNames names;
  names.fill(nameOfBytes(65534));
  // "HLAobjectRoot." takes 14 bytes, which leaves 65520 for the name. Below, "HLAinteractionRoot."
  // takes 19 and leaves 65515, an odd number, so that name ends in the ASCII letter. A full-length
  // name would fit alone but not together with its root.
  names[kObjectClass] = nameOfBytes(65534 - 14);
  names[kInteractionClass] = nameOfBytes(65534 - 19);
  return names;
}

}  // namespace

// Every name of a module travels in the wire form, whose 16-bit count holds 65534 bytes of
// UTF-8 and the NUL, and so does a class's full name. The longest of each is read, and the model
// made of them encodes and decodes back to them.
TEST_F(ModuleTest, NamesAtTheWireLimitAreRead) {
  const KindNames names = longestNames();
  auto m = readText(everyKindOfName(names));
  // Error texts can carry part of these huge names, so the failure output is cut to 200
  // characters.
  ASSERT_EQ(m->getStatus(), 0u) << m->getErrorText().substr(0, 200);
  zorv::FDDdataModel model(nullptr, nullptr);
  fomtest::modelFromModule(*m, model);
  zorv::FDDdataModel back(nullptr, nullptr);
  const std::vector<std::uint8_t> block = fomtest::encoded(model);
  // decode returns the number of bytes it used. It has to match the block, as a count that wrapped
  // around at 16 bits would leave the rest of the data out of step.
  ASSERT_EQ(back.decode(block.data(), static_cast<std::uint32_t>(block.size())), block.size());
  // Looked up in the decoded model, not in the one that was encoded, so both directions are
  // covered. Id 1 is the class right below the root.
  EXPECT_EQ(1u, back.getObjectClassId(L"HLAobjectRoot." + wide(names[kObjectClass])));
  EXPECT_EQ(1u, back.getInteractionClassId(L"HLAinteractionRoot." + wide(names[kInteractionClass])));
  // A name too long for its count could arrive as an empty one, and the class would then be known
  // by its root and a bare dot. That name has to be unknown.
  EXPECT_EQ(0u, back.getInteractionClassId(L"HLAinteractionRoot."));
  const std::wstring name = wide(names[kDimension]);
  EXPECT_EQ(1u, back.getDimensionId(name));
  // The kinds other than the two classes all share the one text from longestNames, so the
  // dimension's name finds the transportation type as well.
  EXPECT_EQ(7u, back.getTransportationType(name));
}

// One byte more, in a name of any kind or in a class's full name, and the module cannot be
// read (status 5, as a module that does not parse): the kind of name, its start and the limit,
// never carried as an empty name nor taken for an inconsistent module. The module's own name
// and version likewise.
TEST_F(ModuleTest, ANameOrFullNameOneByteTooLongForTheWireMakesTheModuleUnreadable) {
  const std::string over = nameOfBytes(65535);
  // The message quotes the first 32 characters, not bytes, of the refused text. For a full name,
  // fullStart counts the root's prefix among them: 14 characters of "HLAobjectRoot." leave room
  // for 18 of the name.
  const std::wstring start32 = std::wstring(32, L'Ж');
  const auto fullStart = [](const std::wstring& prefix) {
    return (prefix + std::wstring(32, L'Ж')).substr(0, 32);
  };
  // Which name to replace, with what, and how the message must describe it. In the last two rows
  // the name itself fits, at 65521 or 65516 bytes, and goes over by one byte only with its root in
  // front. The message then has to say full name.
  struct Row {
    const char* what;
    NameKind kind;
    std::string name;
    const wchar_t* refused;
    std::wstring start;
  };
  const Row rows[] = {
      {"object class", kObjectClass, over, L"name of an object class", start32},
      {"attribute", kAttribute, over, L"name of an attribute", start32},
      {"interaction class", kInteractionClass, over, L"name of an interaction class", start32},
      {"parameter", kParameter, over, L"name of a parameter", start32},
      {"dimension", kDimension, over, L"name of a dimension", start32},
      {"normalization", kNormalization, over, L"normalization of a dimension", start32},
      {"transportation type", kTransportation, over, L"name of a transportation type", start32},
      {"update rate", kUpdateRate, over, L"name of an update rate", start32},
      {"object class whose full name is one byte over", kObjectClass, nameOfBytes(65535 - 14),
       L"full name of an object class", fullStart(L"HLAobjectRoot.")},
      {"interaction class whose full name is one byte over", kInteractionClass, nameOfBytes(65535 - 19),
       L"full name of an interaction class", fullStart(L"HLAinteractionRoot.")},
  };
  int file = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The other names stay at their greatest allowed length, so the one replaced is the only
    // reason for a refusal, and the message has to single it out. For a class whose own name is
    // too long, its full name is too long as well, and the name is what must be reported.
    KindNames names = longestNames();
    names[row.kind] = row.name;
    auto m = read(write("over" + std::to_string(file++) + ".xml", fomtest::difModule(everyKindOfName(names))));
    EXPECT_EQ(m->getStatus(), zorv::FOMmodule::kTextTooLong);
    // The two numbers are the length found and the greatest length allowed, both in bytes of
    // UTF-8. For the full names 65535 is the length including the root's prefix.
    EXPECT_EQ(m->getErrorText(), text(msg::NAME_TOO_LONG, row.refused, row.start.c_str(), 65535ul, 65534ul));
  }
  // The module's name and version are not part of any section, so they are passed to difModule
  // directly while the body stays empty. The other of the two has a short, valid value.
  for (const bool version : {false, true}) {
    SCOPED_TRACE(version ? "version" : "module name");
    auto m = read(write(version ? "version.xml" : "name.xml",
                        fomtest::difModule("", version ? "M" : over, version ? over : "1")));
    EXPECT_EQ(m->getStatus(), zorv::FOMmodule::kTextTooLong);
    const std::wstring expected = text(msg::NAME_TOO_LONG, version ? L"version of the module" : L"name of the module",
                                       start32.c_str(), 65535ul, 65534ul);
    EXPECT_EQ(m->getErrorText(), expected);
    // The refusal also goes to the log in the same form as faults of the walk.
    EXPECT_NE(log().find("FOMmodule " + Logger::sprintf_(&texts, msg::MODULE_ERROR, expected.c_str())),
              std::string::npos);
  }
}

// Sibling classes: each full name takes in its own parent's, not that of the class read before
// it. Two siblings whose full names are 40,000 and 30,000 bytes each fit, and the module reads.
TEST_F(ModuleTest, SiblingClassesFullNamesAreCountedFromTheirParent) {
  int file = 0;
  for (const bool interaction : {false, true}) {
    SCOPED_TRACE(interaction ? "interaction classes" : "object classes");
    const std::string root = interaction ? "HLAinteractionRoot" : "HLAobjectRoot";
    const std::string tag = interaction ? "interactionClass" : "objectClass";
    // The length of the root's name and the dot are taken off, so the full names come to 40000 and
    // 30000 bytes. Were the second counted on top of the first, it would reach 69987 bytes and be
    // refused wrongly. The larger one comes first for this reason.
    const std::string first = nameOfBytes(40000 - root.size() - 1), second = nameOfBytes(30000 - root.size() - 1);
    const std::string body = "<" + tag + "><name>" + root + "</name><" + tag + "><name>" + first + "</name></" + tag +
                             "><" + tag + "><name>" + second + "</name></" + tag + "></" + tag + ">";
    auto m = read(write("siblings" + std::to_string(file++) + ".xml",
                        fomtest::difModule(interaction ? "<interactions>" + body + "</interactions>"
                                                       : "<objects>" + body + "</objects>")));
    ASSERT_EQ(m->getStatus(), 0u) << m->getErrorText().substr(0, 200);
    zorv::FDDdataModel model(nullptr, nullptr);
    fomtest::modelFromModule(*m, model);
    const std::wstring prefix = wide(root) + L".";
    if (interaction) {
      // Both are looked up directly below the root, so status 0 alone is not enough: the second
      // must not have been filed as a child of the first either.
      EXPECT_NE(0u, model.getInteractionClassId(prefix + wide(first)));
      EXPECT_NE(0u, model.getInteractionClassId(prefix + wide(second)));
    } else {
      EXPECT_NE(0u, model.getObjectClassId(prefix + wide(first)));
      EXPECT_NE(0u, model.getObjectClassId(prefix + wide(second)));
    }
  }
}

// A class deeper down: its full name takes in every class on the way, and each name fitting
// alone does not make the full name fit. At the limit the module reads.
TEST_F(ModuleTest, AFullNameTakesInEveryClassOnTheWayDown) {
  // Builds three levels, the root, Outer and the inner class, for either tree. The classes declare
  // no sharing, so the length check is shown to cover plain scaffolding classes too.
  const auto module = [](const std::string& inner, bool interaction) {
    return interaction ? "<interactions><interactionClass><name>HLAinteractionRoot</name><interactionClass><name>Outer"
                         "</name><interactionClass><name>" + inner +
                             "</name></interactionClass></interactionClass></interactionClass></interactions>"
                       : "<objects><objectClass><name>HLAobjectRoot</name><objectClass><name>Outer</name>"
                         "<objectClass><name>" + inner + "</name></objectClass></objectClass></objectClass></objects>";
  };
  int file = 0;
  for (const bool interaction : {false, true}) {
    const std::wstring path = interaction ? L"HLAinteractionRoot.Outer." : L"HLAobjectRoot.Outer.";
    for (const std::size_t full : {std::size_t{65534}, std::size_t{65535}}) {
      SCOPED_TRACE(std::to_string(full) + (interaction ? " interaction" : " object"));
      // The path is plain ASCII, so its number of characters is also its number of bytes. For
      // object classes it is 20, giving inner names of 65514 and 65515 bytes, both well within the
      // limit on their own. The single byte between them decides whether the module reads.
      const std::string inner = nameOfBytes(full - path.size());
      auto m = read(write("deep" + std::to_string(file++) + ".xml", fomtest::difModule(module(inner, interaction))));
      if (full == 65534) {
        EXPECT_EQ(m->getStatus(), 0u);
        continue;
      }
      EXPECT_EQ(m->getStatus(), zorv::FOMmodule::kTextTooLong);
      // The quoted start is taken from the joined path: 20 characters of "HLAobjectRoot.Outer."
      // and 12 of the inner name, or 25 and 7 for interaction classes.
      EXPECT_EQ(m->getErrorText(),
                text(msg::NAME_TOO_LONG, interaction ? L"full name of an interaction class" : L"full name of an object class",
                     (path + wide(inner)).substr(0, 32).c_str(), 65535ul, 65534ul));
    }
  }
}
