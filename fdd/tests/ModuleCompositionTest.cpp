// Modules read together, as create and join read them (schema validation on, the standard MIM
// of the home): switch values of the MIM as defaults, modules that use what other modules
// declare, items repeated identically, what the DIF schema lets a module leave out, classes
// declared twice, and the texts that say why a module was refused.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fdd/FOMmoduleList.h"
#include "fdd/tests/FragmentTestSupport.h"
#include "zorv/strings/fdd_mgr_strings.h"

namespace {

using fragtest::FragmentTest;
using fragtest::replaced;
using zorv::FDDfragment;
using zorv::FOMmoduleList;
namespace msg = zorv::txt::fdd_mgr;

std::string cachePath() {
  const char* home = std::getenv("ZORV_HOME");
  return std::string(home ? home : "") + "/resources/bin/HLAstandardMIM.model";
}

// The food module of a modular restaurant: the Food class, the SodaFlavor dimension and a
// reliable transportation type of its own.
const char* kFood = R"(<objects><objectClass><name>HLAobjectRoot</name>
 <objectClass><name>Food</name><sharing>PublishSubscribe</sharing>
  <attribute><name>Price</name><dataType>HLAfloat64BE</dataType><updateType>Conditional</updateType>
   <updateCondition>On change</updateCondition><ownership>NoTransfer</ownership><sharing>PublishSubscribe</sharing>
   <transportation>HLAreliable</transportation><order>Receive</order></attribute>
 </objectClass></objectClass></objects>
<interactions><interactionClass><name>HLAinteractionRoot</name>
 <interactionClass><name>Served</name><sharing>PublishSubscribe</sharing><transportation>Waiter</transportation>
  <order>Receive</order><parameter><name>Dish</name></parameter></interactionClass>
</interactionClass></interactions>
<dimensions><dimension><name>SodaFlavor</name><dataType>HLAinteger32BE</dataType><upperBound>8</upperBound>
 <normalization>linear</normalization><value>Excluded</value></dimension></dimensions>
<transportations><transportation><name>Waiter</name><reliable>Yes</reliable></transportation></transportations>
<dataTypes><simpleDataTypes><simpleData><name>SodaKind</name><representation>HLAinteger32BE</representation>
 </simpleData></simpleDataTypes></dataTypes>)";

// The drinks module: classes below Food, which it names only to place them, the SodaFlavor
// dimension, the Waiter transportation type and the SodaKind data type of the food module.
const char* kDrinks = R"(<objects><objectClass><name>HLAobjectRoot</name>
 <objectClass><name>Food</name>
  <objectClass><name>Drink</name><sharing>PublishSubscribe</sharing>
   <attribute><name>Flavor</name><dataType>SodaKind</dataType><updateType>Static</updateType>
    <updateCondition>NA</updateCondition><ownership>NoTransfer</ownership><sharing>PublishSubscribe</sharing>
    <dimensions><dimension>SodaFlavor</dimension></dimensions><transportation>Waiter</transportation>
    <order>Receive</order></attribute>
  </objectClass>
 </objectClass></objectClass></objects>
<interactions><interactionClass><name>HLAinteractionRoot</name>
 <interactionClass><name>Spill</name><sharing>PublishSubscribe</sharing>
  <dimensions><dimension>SodaFlavor</dimension></dimensions><transportation>HLAbestEffort</transportation>
  <order>Receive</order>
  <interactionClass><name>Refill</name><sharing>Publish</sharing><transportation>Waiter</transportation>
   <order>Receive</order></interactionClass></interactionClass>
</interactionClass></interactions>)";

class ModuleCompositionTest : public FragmentTest {
 public:
  void SetUp() override {
    FragmentTest::SetUp();
    m_location = fomtest::homeSchemaLocation();
  }
  // The list of create: the cached standard MIM, merged, validated against the home's schema.
  std::unique_ptr<FOMmoduleList> createList() {
    const std::string cache = cachePath();
    auto list = std::make_unique<FOMmoduleList>(4, true, false, true, m_location.c_str(), false, L"", cache.c_str(),
                                                &logger, &texts);
    EXPECT_EQ(list->getStatus(), FOMmoduleList::kGood);
    return list;
  }
  // The list of join: no MIM, no merging, the fragments kept for the central component.
  std::unique_ptr<FOMmoduleList> joinList() {
    return std::make_unique<FOMmoduleList>(4, false, true, true, m_location.c_str(), false, nullptr, nullptr, &logger,
                                           &texts);
  }
  // A module list's merged fragment after adding these bodies; the error text of the first
  // module refused, empty when all went in.
  std::wstring createFrom(const std::vector<std::string>& bodies, std::unique_ptr<FOMmoduleList>& list) {
    list = createList();
    designators.clear();
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      designators.push_back(moduleFile(bodies[i], "M" + std::to_string(i)));
      if (!list->addModule(designators.back()) && list->getStatus() != FOMmoduleList::kGood)
        return list->getErrorText().empty() ? L"<no text>" : list->getErrorText();
    }
    return std::wstring();
  }

  // The designators of the last createFrom's modules, in their order.
  std::vector<std::wstring> designators;

 private:
  std::string m_location;
};

std::string switchesBody(const std::string& inner) { return "<switches>" + inner + "</switches>"; }

// ---- Switches ---------------------------------------------------------------------------------

// The MIM's switch table gives defaults: a FOM module's declaration replaces each, and two FOM
// modules still may not disagree. The merged FDD stays complete.
TEST_F(ModuleCompositionTest, SwitchesOfTheMimGiveWayToTheModules) {
  // A switches module like the RPR FOM's: every switch, several unlike our MIM's values.
  const std::string rprLike = switchesBody(R"(<autoProvide isEnabled="false"/>
    <conveyRegionDesignatorSets isEnabled="false"/><conveyProducingFederate isEnabled="true"/>
    <attributeScopeAdvisory isEnabled="false"/><attributeRelevanceAdvisory isEnabled="false"/>
    <objectClassRelevanceAdvisory isEnabled="false"/><interactionRelevanceAdvisory isEnabled="false"/>
    <serviceReporting isEnabled="false"/><exceptionReporting isEnabled="false"/>
    <delaySubscriptionEvaluation isEnabled="false"/><automaticResignAction resignAction="DeleteObjects"/>)");
  std::unique_ptr<FOMmoduleList> list;
  ASSERT_EQ(createFrom({kFood, rprLike}, list), L"");
  const FDDfragment& merged = *list->getManagedFragment();
  EXPECT_FALSE(merged.isAutoProvideRequired());
  EXPECT_TRUE(merged.isConveyProducingFederateEnabled());
  EXPECT_FALSE(merged.isObjectClassRelevanceAdvisoryEnabled());
  EXPECT_FALSE(merged.isInteractionRelevanceAdvisoryEnabled());
  EXPECT_EQ(merged.getAutomaticResignAction(), 1u);
  EXPECT_TRUE(merged.isCompleteFDD(true));
  // A module of switches alone is a module of the federation, also where it agrees with the MIM.
  EXPECT_EQ(list->getModuleCount(), 3u);
  ASSERT_EQ(createFrom({switchesBody(R"(<autoProvide isEnabled="true"/>)")}, list), L"");
  EXPECT_EQ(list->getModuleCount(), 2u);

  struct Case {
    const char* what;
    std::string first, second;
    std::wstring refusal;  // of the second module; empty: both go in
    bool autoProvide;
  } cases[] = {
      {"both agree, unlike the MIM", switchesBody(R"(<autoProvide isEnabled="false"/>)"),
       switchesBody(R"(<autoProvide isEnabled="false"/>)"), L"", false},
      {"the second alone declares it", kFood, switchesBody(R"(<autoProvide isEnabled="false"/>)"), L"", false},
      {"the first alone declares it", switchesBody(R"(<autoProvide isEnabled="false"/>)"), kFood, L"", false},
      {"the MIM's value, declared by both", switchesBody(R"(<autoProvide isEnabled="true"/>)"),
       switchesBody(R"(<autoProvide isEnabled="true"/>)"), L"", true},
      {"they disagree", switchesBody(R"(<autoProvide isEnabled="false"/>)"),
       switchesBody(R"(<autoProvide isEnabled="true"/>)"), L"AutoProvide", false},
      {"one agrees with the MIM, the other not", switchesBody(R"(<autoProvide isEnabled="true"/>)"),
       switchesBody(R"(<autoProvide isEnabled="false"/>)"), L"AutoProvide", true},
      {"resign actions disagree", switchesBody(R"(<automaticResignAction resignAction="NoAction"/>)"),
       switchesBody(R"(<automaticResignAction resignAction="DeleteObjects"/>)"), L"AutomaticResignAction", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(createFrom({c.first, c.second}, list), c.refusal) << c.what;
    if (!c.refusal.empty()) continue;
    EXPECT_EQ(list->getManagedFragment()->isAutoProvideRequired(), c.autoProvide) << c.what;
    EXPECT_TRUE(list->getManagedFragment()->isCompleteFDD(true)) << c.what;
  }
}

// ---- Modules that build on each other ---------------------------------------------------------

// The drinks module uses the dimension, transportation type and data type of the food module,
// and places its classes below the food module's class, whichever module comes first.
TEST_F(ModuleCompositionTest, ADrinksModuleUsesWhatTheFoodModuleDeclares) {
  struct Case {
    const char* what;
    std::vector<std::string> bodies;
    const wchar_t* travels;  // how what uses Waiter travels
  } cases[] = {
      {"food first", {kFood, kDrinks}, L"HLAreliable"},
      {"drinks first", {kDrinks, kFood}, L"HLAreliable"},
      {"drinks, switches, food", {kDrinks, switchesBody(R"(<autoProvide isEnabled="false"/>)"), kFood},
       L"HLAreliable"},
      {"Waiter best effort, food first",
       {replaced(kFood, "<reliable>Yes</reliable>", "<reliable>No</reliable>"), kDrinks}, L"HLAbestEffort"},
      {"Waiter best effort, drinks first",
       {kDrinks, replaced(kFood, "<reliable>Yes</reliable>", "<reliable>No</reliable>")}, L"HLAbestEffort"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<FOMmoduleList> list;
    ASSERT_EQ(createFrom(c.bodies, list), L"");
    const FDDfragment& f = *list->getManagedFragment();
    EXPECT_TRUE(f.isCompleteFDD(true));
    std::wstring designator, type, user;
    EXPECT_FALSE(list->findUndefinedTransportation(designator, type, user));
    const std::uint32_t drink = f.getObjectClassId(L"Food.Drink");
    ASSERT_NE(drink, 0u);
    std::wstring name, transportation;
    std::vector<std::wstring> dims;
    std::uint32_t ownership = 0, order = 0;
    ASSERT_TRUE(f.getAttributeProperties(drink, 0, name, transportation, dims, ownership, order));
    EXPECT_EQ(name, L"Flavor");
    EXPECT_EQ(dims, std::vector<std::wstring>{L"SodaFlavor"});
    // Waiter travels as its definition says; the classes keep no handle of its own.
    EXPECT_EQ(transportation, c.travels);
    std::uint32_t count = 0, sharing = 0, superclass = 0;
    const unsigned char* mask = nullptr;
    std::uint32_t t = 0;
    ASSERT_TRUE(f.getInteractionClass(f.getInteractionClassId(L"Spill.Refill"), name, count, sharing, t, order, mask,
                                      superclass));
    EXPECT_EQ(t, f.getTransportationType(c.travels));
    ASSERT_TRUE(f.getInteractionClass(f.getInteractionClassId(L"Served"), name, count, sharing, t, order, mask,
                                      superclass));
    EXPECT_EQ(t, f.getTransportationType(c.travels));
    EXPECT_EQ(f.getDimensionUpperBound(f.getDimensionId(L"SodaFlavor")), 8u);
    EXPECT_EQ(f.getDimensionCount(), 3u);  // the MIM's two and SodaFlavor
    EXPECT_EQ(f.getTransportationCount(), 7u);  // the six and Waiter
    ASSERT_TRUE(f.getObjectClass(f.getObjectClassId(L"Food"), name, count, sharing, superclass));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(sharing, zorv::HLA_SHARING_PUBLISH_SUBSCRIBE);
  }

  // Without the food module the dimension and the transportation type stay names: no complete
  // FDD; the refusal names the module, what uses the type, and the type.
  for (const bool other : {false, true}) {
    std::unique_ptr<FOMmoduleList> alone;
    ASSERT_EQ(createFrom(other ? std::vector<std::string>{switchesBody(""), kDrinks} : std::vector<std::string>{kDrinks},
                         alone),
              L"");
    EXPECT_FALSE(alone->getManagedFragment()->isCompleteFDD(true));
    EXPECT_EQ(alone->getManagedFragment()->firstDimensionNamedOnly(), L"SodaFlavor");
    std::wstring designator, type, user;
    ASSERT_TRUE(alone->findUndefinedTransportation(designator, type, user));
    EXPECT_EQ(designator, designators.back());
    EXPECT_EQ(type, L"Waiter");
    EXPECT_EQ(user, text(msg::ATTRIBUTE_USER, L"Flavor", L"Food.Drink"));
  }
}

// A transportation type meets its definition like a dimension: a repeated class that uses it by
// name and by definition is the same class; two definitions must agree, whatever comes between.
TEST_F(ModuleCompositionTest, TransportationTypesMeetTheirDefinitionOnce) {
  const std::string waiterNo = replaced(kFood, "<reliable>Yes</reliable>", "<reliable>No</reliable>");
  // The drinks module again, now defining Waiter itself.
  const std::string drinksWithWaiter =
      std::string(kDrinks) +
      "<transportations><transportation><name>Waiter</name><reliable>Yes</reliable></transportation>"
      "</transportations>";
  struct Case {
    const char* what;
    std::vector<std::string> bodies;
    std::wstring refusal;
  } cases[] = {
      {"the same class by name and by definition", {kDrinks, drinksWithWaiter, kFood}, L""},
      {"by definition and by name", {drinksWithWaiter, kDrinks, kFood}, L""},
      {"two definitions at odds", {kFood, waiterNo}, text(msg::TRANSPORTATION_REDEFINED, L"Waiter")},
      {"at odds with a name between", {kFood, kDrinks, waiterNo}, text(msg::TRANSPORTATION_REDEFINED, L"Waiter")},
      {"at odds after a name", {kDrinks, waiterNo, kFood}, text(msg::TRANSPORTATION_REDEFINED, L"Waiter")},
  };
  for (const Case& c : cases) {
    std::unique_ptr<FOMmoduleList> list;
    EXPECT_EQ(createFrom(c.bodies, list), c.refusal) << c.what;
    if (!c.refusal.empty()) continue;
    EXPECT_TRUE(list->getManagedFragment()->isCompleteFDD(true)) << c.what;
  }

  // Nothing defines what a module's class or interaction names: the module is refused with
  // what uses the type.
  const std::string root = "<objects><objectClass><name>HLAobjectRoot</name>";
  struct Undefined {
    const char* what;
    std::string body;
    std::wstring user;
  } undefined[] = {
      {"an attribute's",
       root + "<objectClass><name>Till</name><sharing>Neither</sharing><attribute><name>Price</name>"
              "<transportation>Pigeon</transportation></attribute></objectClass></objectClass></objects>",
       text(msg::ATTRIBUTE_USER, L"Price", L"Till")},
      {"an interaction's",
       "<interactions><interactionClass><name>HLAinteractionRoot</name><interactionClass><name>Tip</name>"
       "<sharing>Publish</sharing><interactionClass><name>Big</name><sharing>Publish</sharing>"
       "<transportation>Pigeon</transportation></interactionClass></interactionClass></interactionClass>"
       "</interactions>",
       text(msg::INTERACTION_USER, L"Tip.Big")},
  };
  for (const Undefined& u : undefined) {
    std::unique_ptr<FOMmoduleList> list;
    ASSERT_EQ(createFrom({kFood, u.body}, list), L"") << u.what;
    EXPECT_FALSE(list->getManagedFragment()->isCompleteFDD(true)) << u.what;
    std::wstring designator, type, user;
    ASSERT_TRUE(list->findUndefinedTransportation(designator, type, user)) << u.what;
    EXPECT_EQ(designator, designators[1]) << u.what;
    EXPECT_EQ(type, L"Pigeon") << u.what;
    EXPECT_EQ(user, u.user) << u.what;
  }
}

// A join reads its modules without merging them; each fragment carries what it names of the
// others, and merging them into the federation's FDD (as the central component does) meets the
// definitions, whether they come with the join or with the federation.
TEST_F(ModuleCompositionTest, JoinModulesBuildOnTheirOwnAndOnTheFederation) {
  auto join = joinList();
  ASSERT_TRUE(join->addModule(moduleFile(kFood, "Food")));
  ASSERT_TRUE(join->addModule(moduleFile(kDrinks, "Drinks")));
  auto fragmentAt = [&](std::uint32_t index) {
    return std::make_unique<FDDfragment>(join->getEncodedFragmentRef(index), join->getEncodedFragmentLength(index),
                                         &logger, &texts);
  };
  std::unique_ptr<FOMmoduleList> mimOnly;
  ASSERT_EQ(createFrom({}, mimOnly), L"");
  FDDfragment federation(*mimOnly->getManagedFragment());
  auto drinks = fragmentAt(1);
  ASSERT_TRUE(drinks->isValid());
  EXPECT_EQ(drinks->firstDimensionNamedOnly(), L"SodaFlavor");
  EXPECT_EQ(drinks->firstTransportationNamedOnly(), L"Waiter");

  // The drinks module alone does not complete a federation without food.
  FDDfragment lacking(federation);
  lacking.merge(*drinks);
  EXPECT_EQ(lacking.firstDimensionNamedOnly(), L"SodaFlavor");
  EXPECT_EQ(lacking.firstTransportationNamedOnly(), L"Waiter");
  EXPECT_EQ(lacking.describeTransportationUser(L"Waiter"), text(msg::ATTRIBUTE_USER, L"Flavor", L"Food.Drink"));

  // Both, in the join's order.
  FDDfragment both(federation);
  both.merge(*fragmentAt(0));
  both.merge(*drinks);
  EXPECT_TRUE(both.isCompleteFDD(true));

  // Both, the drinks module first.
  FDDfragment reversed(federation);
  reversed.merge(*drinks);
  EXPECT_FALSE(reversed.isCompleteFDD(true));
  reversed.merge(*fragmentAt(0));
  EXPECT_TRUE(reversed.isCompleteFDD(true));
  std::uint32_t travels = 0;
  ASSERT_TRUE(reversed.getAttrTransportationType(reversed.getObjectClassId(L"Food.Drink"), 0, travels));
  EXPECT_EQ(travels, 1u);

  // The food module in the federation already, the drinks module joining later.
  FDDfragment grown(federation);
  grown.merge(*fragmentAt(0));
  const std::uint32_t dimension = grown.getDimensionId(L"SodaFlavor");
  grown.merge(*drinks);
  EXPECT_TRUE(grown.isCompleteFDD(true));
  ASSERT_TRUE(grown.getAttrTransportationType(grown.getObjectClassId(L"Food.Drink"), 0, travels));
  EXPECT_EQ(travels, 1u);
  EXPECT_EQ(grown.getInteractionTransportationType(grown.getInteractionClassId(L"Spill.Refill")), 1u);
  EXPECT_EQ(grown.getDimensionId(L"SodaFlavor"), dimension);
  std::vector<std::uint32_t> dims;
  grown.getAvailableDimensions(grown.getAttributeDimensionMask(grown.getObjectClassId(L"Food.Drink"), 0), dims);
  EXPECT_EQ(dims, std::vector<std::uint32_t>{dimension});
}

// ---- Items repeated, items left out -----------------------------------------------------------

// A module may repeat what the MIM declares, identically, whether or not it repeats the
// root's sharing.
TEST_F(ModuleCompositionTest, RepeatingTheMimIdenticallyIsNoConflict) {
  const std::string privilege = R"(<attribute><name>HLAprivilegeToDeleteObject</name><dataType>HLAtoken</dataType>
    <updateType>NA</updateType><updateCondition>NA</updateCondition><ownership>DivestAcquire</ownership>
    <sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation><order>TimeStamp</order></attribute>)";
  const std::string dimension = R"(<dimensions><dimension><name>HLAfederate</name>
    <dataType>HLAnormalizedFederateHandle</dataType><upperBound>65536</upperBound>
    <normalization>normalizeFederateHandle (HLAfederate)</normalization><value>Excluded</value></dimension></dimensions>
    <transportations><transportation><name>HLAreliable</name><reliable>Yes</reliable></transportation></transportations>)";
  for (const char* sharing : {"", "<sharing>Neither</sharing>"}) {
    const std::string body = std::string("<objects><objectClass><name>HLAobjectRoot</name>") + sharing + privilege +
                             "<objectClass><name>Table</name><sharing>PublishSubscribe</sharing></objectClass>"
                             "</objectClass></objects>" +
                             dimension;
    std::unique_ptr<FOMmoduleList> list;
    ASSERT_EQ(createFrom({body, body}, list), L"") << sharing;
    EXPECT_TRUE(list->getManagedFragment()->isCompleteFDD(true)) << sharing;
    EXPECT_EQ(list->getManagedFragment()->getAttributeCount(0), 1u);
  }
  // Repeated with another order type, it is a conflict that names the attribute.
  std::unique_ptr<FOMmoduleList> list;
  EXPECT_EQ(createFrom({"<objects><objectClass><name>HLAobjectRoot</name>" +
                        replaced(privilege, "TimeStamp", "Receive") + "</objectClass></objects>"},
                       list),
            text(msg::ATTRIBUTE_REDEFINED, L"HLAprivilegeToDeleteObject", L"HLAobjectRoot"));
}

// What the DIF schema lets a module leave out is not refused: a class with subclasses and no
// sharing, an attribute or interaction without transportation or order (HLAreliable and
// receive order), a dimension without normalization or default range.
TEST_F(ModuleCompositionTest, WhatTheSchemaLetsAModuleLeaveOut) {
  const std::string body = R"(<objects><objectClass><name>HLAobjectRoot</name>
   <objectClass><name>Appliance</name>
    <objectClass><name>Oven</name><sharing>Publish</sharing>
     <attribute><name>Heat</name><dimensions><dimension>Zone</dimension></dimensions></attribute>
     <attribute><name>Door</name><order>TimeStamp</order></attribute>
    </objectClass>
   </objectClass></objectClass></objects>
  <interactions><interactionClass><name>HLAinteractionRoot</name>
   <interactionClass><name>Alarm</name><sharing>Subscribe</sharing><parameter><name>Level</name></parameter></interactionClass>
   <interactionClass><name>Notice</name><parameter><name>Text</name></parameter></interactionClass>
  </interactionClass></interactions>
  <dimensions><dimension><name>Zone</name><upperBound>4</upperBound></dimension></dimensions>)";
  std::unique_ptr<FOMmoduleList> list;
  ASSERT_EQ(createFrom({body}, list), L"");
  const FDDfragment& f = *list->getManagedFragment();
  EXPECT_TRUE(f.isCompleteFDD(true));
  std::wstring name;
  std::uint32_t count = 9, sharing = 9, superclass = 9;
  ASSERT_TRUE(f.getObjectClass(f.getObjectClassId(L"Appliance"), name, count, sharing, superclass));
  EXPECT_EQ(sharing, zorv::HLA_SHARING_NOT_GIVEN);
  const std::uint32_t oven = f.getObjectClassId(L"Appliance.Oven");
  struct Row {
    std::uint32_t index;
    const wchar_t* name;
    std::uint32_t transportation, order;
  } rows[] = {{0, L"Heat", 1, 1}, {1, L"Door", 1, 2}};
  for (const Row& r : rows) {
    std::uint32_t transportation = 0, ownership = 9, order = 0;
    const unsigned char* mask = nullptr;
    ASSERT_TRUE(f.getAttributeProperties(oven, r.index, name, transportation, mask, ownership, order));
    EXPECT_EQ(name, r.name);
    EXPECT_EQ(transportation, r.transportation) << r.index;
    EXPECT_EQ(order, r.order) << r.index;
    EXPECT_EQ(ownership, 0u) << r.index;
  }
  for (const wchar_t* interaction : {L"Alarm", L"Notice"}) {
    std::uint32_t transportation = 0, order = 0;
    const unsigned char* mask = nullptr;
    ASSERT_TRUE(f.getInteractionClass(f.getInteractionClassId(interaction), name, count, sharing, transportation,
                                      order, mask, superclass));
    EXPECT_EQ(transportation, 1u) << interaction;
    EXPECT_EQ(order, 1u) << interaction;
    EXPECT_EQ(count, 1u) << interaction;
    // Parameters but no sharing: shared by nobody, not scaffolding.
    EXPECT_EQ(sharing, interaction == std::wstring(L"Alarm") ? 3u : 1u) << interaction;
  }
  EXPECT_EQ(f.getDimensionUpperBound(f.getDimensionId(L"Zone")), 4u);
}

// ---- Refusals ---------------------------------------------------------------------------------

// Every refusal says what is wrong and where: the class (by its full name) or attribute, and
// the element; the module list keeps the text for the caller's exception.
TEST_F(ModuleCompositionTest, RefusalsNameWhatAndWhere) {
  const std::string root = "<objects><objectClass><name>HLAobjectRoot</name>";
  const std::string end = "</objectClass></objects>";
  const std::string food = root + "<objectClass><name>Food</name><sharing>Neither</sharing>";
  struct Case {
    const char* what;
    std::string body;
    std::wstring text;
  } cases[] = {
      {"sibling classes declared twice",
       food + "<objectClass><name>Pie</name><sharing>Publish</sharing></objectClass>"
              "<objectClass><name>Pie</name><sharing>Publish</sharing></objectClass></objectClass>" + end,
       text(msg::OBJECT_CLASS_TWICE, L"Food.Pie")},
      {"a class named like the root below it",
       root + "<objectClass><name>HLAobjectRoot</name></objectClass>" + end,
       text(msg::OBJECT_CLASS_TWICE, L"HLAobjectRoot")},
      {"an attribute declared twice",
       food + "<attribute><name>Price</name></attribute><attribute><name>Price</name></attribute></objectClass>" + end,
       text(msg::ATTRIBUTE_TWICE, L"Price", L"Food")},
      {"an attribute declared twice differently",
       food + "<attribute><name>Price</name></attribute><attribute><name>Price</name><order>TimeStamp</order>"
              "</attribute></objectClass>" + end,
       text(msg::ATTRIBUTE_REDEFINED, L"Price", L"Food")},
      {"sibling interactions declared twice",
       "<interactions><interactionClass><name>HLAinteractionRoot</name>"
       "<interactionClass><name>Tip</name><sharing>Publish</sharing></interactionClass>"
       "<interactionClass><name>Tip</name><sharing>Publish</sharing></interactionClass>"
       "</interactionClass></interactions>",
       text(msg::INTERACTION_CLASS_TWICE, L"Tip")},
      {"a parameter declared twice",
       "<interactions><interactionClass><name>HLAinteractionRoot</name>"
       "<interactionClass><name>Tip</name><sharing>Publish</sharing><parameter><name>Amount</name></parameter>"
       "<parameter><name>Amount</name></parameter></interactionClass></interactionClass></interactions>",
       text(msg::PARAMETER_TWICE, L"Amount", L"Tip")},
      {"a dimension of upper bound 0",
       "<dimensions><dimension><name>Flat</name><upperBound>0</upperBound></dimension></dimensions>",
       text(msg::DIMENSION_UPPER_BOUND_ZERO, L"Flat")},
      {"a dimension at odds with the MIM's",
       "<dimensions><dimension><name>HLAserviceGroup</name><upperBound>9</upperBound></dimension></dimensions>",
       text(msg::DIMENSION_REDEFINED, L"HLAserviceGroup")},
      {"a class at odds with the MIM's",
       root + "<objectClass><name>HLAmanager</name><sharing>Publish</sharing></objectClass>" + end,
       text(msg::OBJECT_CLASS_REDEFINED, L"HLAmanager")},
  };
  for (const Case& c : cases) {
    std::unique_ptr<FOMmoduleList> list;
    EXPECT_EQ(createFrom({c.body}, list), c.text) << c.what;
    EXPECT_EQ(list->getStatus(), FOMmoduleList::kInvalidFragment) << c.what;
  }

  // The same class in two modules, and in two places of one module, is no repetition.
  std::unique_ptr<FOMmoduleList> list;
  const std::string pie = food + "<objectClass><name>Pie</name><sharing>Publish</sharing></objectClass></objectClass>" +
                          "<objectClass><name>Pie</name><sharing>Publish</sharing></objectClass>" + end;
  ASSERT_EQ(createFrom({pie, pie}, list), L"");
  EXPECT_NE(list->getManagedFragment()->getObjectClassId(L"Food.Pie"), 0u);
  EXPECT_NE(list->getManagedFragment()->getObjectClassId(L"Pie"), 0u);

  // A document the schema refuses: the parser's text with its line and column.
  ASSERT_NE(createFrom({food + "<attribute><name>Price</name><order>Sometimes</order></attribute></objectClass>" + end},
                       list),
            L"");
  const std::wstring parse = list->getErrorText();
  EXPECT_EQ(list->getStatus(), zorv::FOMmodule::kParseFailed);
  EXPECT_NE(parse.find(L"Sometimes"), std::wstring::npos) << std::string(parse.begin(), parse.end());
  EXPECT_NE(parse.find(L"(line 4, column"), std::wstring::npos) << std::string(parse.begin(), parse.end());
}

// ---- Data types ------------------------------------------------------------------------------

// A module of dishes whose data types name one another and the MIM's, with a typo in the data
// type of a member of each kind: an attribute, a parameter, a dimension and a data type.
const char* kDishes = R"(<objects><objectClass><name>HLAobjectRoot</name>
 <objectClass><name>Dish</name><sharing>PublishSubscribe</sharing>
  <attribute><name>Cups</name><dataType>Cupz</dataType><transportation>HLAreliable</transportation>
   <order>Receive</order></attribute>
  <attribute><name>Glass</name><dataType> Glass
   </dataType><transportation>HLAreliable</transportation><order>Receive</order></attribute>
  <objectClass><name>Soup</name><sharing>PublishSubscribe</sharing>
   <attribute><name>Refills</name><dataType>Cupz</dataType><transportation>HLAreliable</transportation>
    <order>Receive</order></attribute></objectClass>
 </objectClass></objectClass></objects>
<interactions><interactionClass><name>HLAinteractionRoot</name>
 <interactionClass><name>Order</name><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation>
  <order>Receive</order><parameter><name>Dish</name><dataType>HLAunicodeStrin</dataType></parameter>
  <parameter><name>Note</name><dataType>NA</dataType></parameter></interactionClass>
</interactionClass></interactions>
<dimensions><dimension><name>Table</name><dataType>HLAinteger32</dataType><upperBound>8</upperBound>
 <normalization>linear</normalization><value>Excluded</value></dimension></dimensions>
<dataTypes>
 <simpleDataTypes><simpleData><name>Cups</name><representation>HLAinteger23BE</representation></simpleData>
 </simpleDataTypes>
 <arrayDataTypes><arrayData><name>CupList</name><dataType>Cups</dataType><cardinality>Dynamic</cardinality>
  <encoding>HLAvariableArray</encoding></arrayData></arrayDataTypes>
 <fixedRecordDataTypes><fixedRecordData><name>Glass</name><encoding>HLAfixedRecord</encoding>
  <field><name>Size</name><dataType>GlassSize</dataType></field>
  <field><name>Label</name><dataType>HLAunicodeString</dataType></field></fixedRecordData></fixedRecordDataTypes>
 <variantRecordDataTypes><variantRecordData><name>Serving</name><discriminant>Kind</discriminant>
  <dataType>ServingKind</dataType><alternative><enumerator>Hot</enumerator><name>Heat</name>
  <dataType>HLAfloat64BE</dataType></alternative></variantRecordData></variantRecordDataTypes>
</dataTypes>)";

// The module that defines what the dishes module names from elsewhere.
const char* kDishKinds = R"(<dataTypes>
 <simpleDataTypes><simpleData><name>GlassSize</name><representation>HLAinteger32BE</representation></simpleData>
 </simpleDataTypes>
 <enumeratedDataTypes><enumeratedData><name>ServingKind</name><representation>HLAoctet</representation>
  <enumerator><name>Hot</name><value>1</value></enumerator></enumeratedData></enumeratedDataTypes>
</dataTypes>)";

// A data type that a module names and that neither a module of the create nor the standard MIM
// defines is found once, with the module and what names it first, whatever the order of the
// modules; white space around a name and "NA" name nothing. Data types do not enter the FDD:
// the modules are read all the same.
TEST_F(ModuleCompositionTest, ADataTypeNoModuleDefinesIsFoundOnceWithItsModuleAndUser) {
  struct Case {
    const char* what;
    std::vector<std::string> bodies;
    std::size_t dishes;  // the position of the dishes module
    std::vector<std::pair<std::wstring, std::wstring>> undefined;  // type, user
  };
  const std::vector<std::pair<std::wstring, std::wstring>> typos = {
      {L"Cupz", text(msg::ATTRIBUTE_USER, L"Cups", L"Dish")},
      {L"HLAunicodeStrin", text(msg::PARAMETER_USER, L"Dish", L"Order")},
      {L"HLAinteger32", text(msg::DIMENSION_USER, L"Table")},
      {L"HLAinteger23BE", text(msg::DATA_TYPE_USER, L"Cups")}};
  std::vector<std::pair<std::wstring, std::wstring>> alone = typos;
  alone.insert(alone.end(), {{L"GlassSize", text(msg::DATA_TYPE_USER, L"Glass")},
                             {L"ServingKind", text(msg::DATA_TYPE_USER, L"Serving")}});
  const Case cases[] = {
      {"the dishes module alone", {kDishes}, 0, alone},
      {"its kinds after it", {kDishes, kDishKinds}, 0, typos},
      {"its kinds before it", {kDishKinds, kDishes}, 1, typos},
      {"the food module, which uses the MIM's alone", {kFood}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<FOMmoduleList> list;
    ASSERT_EQ(createFrom(c.bodies, list), L"");
    EXPECT_TRUE(list->getManagedFragment()->isCompleteFDD(true));
    std::vector<std::pair<std::wstring, std::wstring>> found;
    for (const FOMmoduleList::DataTypeUse& use : list->findUndefinedDataTypes()) {
      EXPECT_EQ(use.designator, designators[c.dishes]);
      found.emplace_back(use.type, use.user);
    }
    EXPECT_EQ(found, c.undefined);
  }
}

// The names the standard MIM defines, as the list knows them for the cached MIM, are those its
// document defines; and the MIM names no data type it does not define.
TEST_F(ModuleCompositionTest, TheStandardMimsDataTypesAreThoseItsDocumentDefines) {
  const char* home = std::getenv("ZORV_HOME");
  zorv::FOMmodule mim(fomtest::wide(std::string(home ? home : "") + "/resources/xml/HLAstandardMIM.xml"), false,
                      nullptr, &logger, &texts);
  ASSERT_EQ(mim.getStatus(), zorv::FOMmodule::kComplete);
  std::vector<std::wstring> defined;
  std::vector<std::pair<std::wstring, std::wstring>> named;
  mim.getDataTypeNames(defined, named);
  std::vector<std::wstring> known = FOMmoduleList::standardMIMdataTypes();
  std::sort(defined.begin(), defined.end());
  std::sort(known.begin(), known.end());
  EXPECT_EQ(defined, known);
  EXPECT_FALSE(named.empty());
  for (const auto& [type, user] : named)
    EXPECT_TRUE(std::binary_search(known.begin(), known.end(), type)) << std::string(type.begin(), type.end());
}

}  // namespace
