// Federations made of several FOM modules, with federate programs (built as users build them)
// against crc: a modular restaurant whose drinks module uses the dimension and transportation
// type of its food module and whose switches module sets switches other than our MIM's; a later
// member joins with a kitchen module whose classes an earlier member uses the moment it sees
// the newcomer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Federation.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;

namespace {

const char* const kFederate = ZORV_TEST_BINARY_DIR "/bin/modules_federate";

std::string module(const std::string& name, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<objectModel xmlns=\"http://standards.ieee.org/IEEE1516-2010\">\n"
         "<modelIdentification><name>" + name + "</name><type>FOM</type><version>1.0</version>"
         "<purpose>A module of the modular restaurant of the tests</purpose></modelIdentification>\n" + body +
         "\n</objectModel>\n";
}

// The food module: Food, the Order interaction over a transportation type of its own, and the
// SodaFlavor dimension.
const std::string kFood = module("RestaurantFood", R"(<objects><objectClass><name>HLAobjectRoot</name>
 <objectClass><name>Food</name><sharing>PublishSubscribe</sharing>
  <attribute><name>Price</name><dataType>HLAfloat64BE</dataType><updateType>Conditional</updateType>
   <updateCondition>On change</updateCondition><ownership>NoTransfer</ownership><sharing>PublishSubscribe</sharing>
   <transportation>HLAreliable</transportation><order>Receive</order></attribute>
 </objectClass></objectClass></objects>
<interactions><interactionClass><name>HLAinteractionRoot</name>
 <interactionClass><name>Order</name><sharing>PublishSubscribe</sharing><transportation>Waiter</transportation>
  <order>Receive</order><parameter><name>Dish</name><dataType>HLAunicodeString</dataType></parameter>
 </interactionClass></interactionClass></interactions>
<dimensions><dimension><name>SodaFlavor</name><dataType>HLAinteger32BE</dataType><upperBound>8</upperBound>
 <normalization>linear</normalization><value>Excluded</value></dimension></dimensions>
<transportations><transportation><name>Waiter</name><reliable>Yes</reliable></transportation></transportations>)");

// The drinks module: Drink below Food (named only to place it), with the food module's
// SodaFlavor and Waiter; the Refill interaction leaves transportation and order to the standard.
const std::string kDrinks = module("RestaurantDrinks", R"(<objects><objectClass><name>HLAobjectRoot</name>
 <objectClass><name>Food</name>
  <objectClass><name>Drink</name><sharing>PublishSubscribe</sharing>
   <attribute><name>Flavor</name><dataType>HLAinteger32BE</dataType><updateType>Static</updateType>
    <updateCondition>NA</updateCondition><ownership>NoTransfer</ownership><sharing>PublishSubscribe</sharing>
    <dimensions><dimension>SodaFlavor</dimension></dimensions><transportation>Waiter</transportation>
    <order>Receive</order></attribute>
  </objectClass>
 </objectClass></objectClass></objects>
<interactions><interactionClass><name>HLAinteractionRoot</name>
 <interactionClass><name>Refill</name><sharing>PublishSubscribe</sharing>
  <dimensions><dimension>SodaFlavor</dimension></dimensions>
  <parameter><name>Glass</name><dataType>HLAunicodeString</dataType></parameter></interactionClass>
</interactionClass></interactions>)");

// Every switch, several unlike our MIM's: auto-provide off, the relevance advisories off, the
// attribute scope advisory on, no resign action.
const std::string kSwitches = module("RestaurantSwitches", R"(<switches>
 <autoProvide isEnabled="false"/><conveyRegionDesignatorSets isEnabled="false"/>
 <conveyProducingFederate isEnabled="false"/><attributeScopeAdvisory isEnabled="true"/>
 <attributeRelevanceAdvisory isEnabled="false"/><objectClassRelevanceAdvisory isEnabled="false"/>
 <interactionRelevanceAdvisory isEnabled="false"/><serviceReporting isEnabled="false"/>
 <exceptionReporting isEnabled="false"/><delaySubscriptionEvaluation isEnabled="false"/>
 <automaticResignAction resignAction="NoAction"/></switches>)");

// The kitchen module a later member brings: Dessert below Food, carried on trays (a
// transportation type of the trays module, which comes after it in the same join), and Spill
// over the federation's SodaFlavor and Waiter, which it names only.
const std::string kKitchen = module("RestaurantKitchen", R"(<objects><objectClass><name>HLAobjectRoot</name>
 <objectClass><name>Food</name>
  <objectClass><name>Dessert</name><sharing>PublishSubscribe</sharing>
   <attribute><name>Sweetness</name><transportation>Tray</transportation><order>Receive</order></attribute>
  </objectClass></objectClass></objectClass></objects>
<interactions><interactionClass><name>HLAinteractionRoot</name>
 <interactionClass><name>Spill</name><sharing>PublishSubscribe</sharing>
  <dimensions><dimension>SodaFlavor</dimension></dimensions><transportation>Waiter</transportation>
  <order>Receive</order><parameter><name>Where</name></parameter></interactionClass>
</interactionClass></interactions>)");

const std::string kTrays = module("RestaurantTrays", R"(<transportations><transportation><name>Tray</name>
 <reliable>Yes</reliable></transportation></transportations>)");

FederationConfig quick() {
  FederationConfig config;
  config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n";
  return config;
}

class FomModulesScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(federation.startCrc());
    for (const auto& [name, text] : {std::pair<std::string, std::string>{"food.xml", kFood},
                                     {"drinks.xml", kDrinks},
                                     {"switches.xml", kSwitches},
                                     {"kitchen.xml", kKitchen},
                                     {"trays.xml", kTrays}})
      ASSERT_TRUE(zorv::test::writeTextFile(federation.file(name), text));
  }
  std::string modules(const std::vector<std::string>& names) const {
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : "+") + federation.file(n + ".xml");
    return list;
  }

  Federation federation{quick()};
};

TEST_F(FomModulesScenario, ModulesThatBuildOnEachOtherAndALaterMembersModuleUsedAtOnce) {
  constexpr int kCount = 1000;
  const std::string count = std::to_string(kCount);
  federation.start("alpha", kFederate,
                   {"create:Restaurant:" + modules({"food", "drinks", "switches"}), "join:Restaurant:alpha:Host",
                    "switches", "subscribe:Refill", "subscribe:Order", "see:beta",
                    // The kitchen came with beta: known the moment beta is.
                    "subscribe:Spill", "register:go", "announced:go", "achieve:go", "synchronized:go",
                    "receive:Spill:" + count, "receive:Refill:" + count, "receive:Order:" + count, "resign",
                    "destroy:Restaurant"});
  ASSERT_TRUE(federation.waitFor("alpha", "ok subscribe:Order")) << federation.output("alpha");
  federation.start("beta", kFederate,
                   {"join:Restaurant:beta:Cook:" + modules({"kitchen", "trays"}), "switches", "publish:Spill",
                    "publish:Refill",
                    "publish:Order", "announced:go", "achieve:go", "synchronized:go", "send:Spill:Where:" + count,
                    "send:Refill:Glass:" + count, "send:Order:Dish:" + count, "resign"});
  EXPECT_EQ(0, federation.finish("beta", 60000)) << federation.output("beta");
  EXPECT_EQ(0, federation.finish("alpha", 60000)) << federation.output("alpha");

  // The switches module's values hold for both members, the later one included.
  for (const char* name : {"alpha", "beta"}) {
    const std::string out = federation.output(name);
    for (const char* line : {"directive 5\n", "object class relevance off\n", "interaction relevance off\n",
                             "attribute scope on\n"})
      EXPECT_NE(std::string::npos, out.find(line)) << name << ": " << line << out;
  }
  const std::string crc = federation.crcLog();
  EXPECT_NE(std::string::npos,
            crc.find("The grown FDD goes to the 1 other members of federation execution \"Restaurant\""))
      << crc;
  EXPECT_NE(std::string::npos, crc.find("joined federation execution \"Restaurant\" (1) from")) << crc;
  EXPECT_NE(std::string::npos, crc.find("directive 5, auto-provide off")) << crc;

  // Without the switches module, the MIM's values stand. The drinks module may come before the
  // food module whose dimension and transportation type it uses.
  federation.start("gamma", kFederate,
                   {"create:Plain:" + modules({"drinks", "food"}), "join:Plain:gamma:Host", "switches",
                    "subscribe:Refill", "resign", "destroy:Plain"});
  EXPECT_EQ(0, federation.finish("gamma")) << federation.output("gamma");
  const std::string plain = federation.output("gamma");
  for (const char* line : {"directive 4\n", "object class relevance on\n", "interaction relevance on\n",
                           "attribute scope off\n"})
    EXPECT_NE(std::string::npos, plain.find(line)) << line << plain;
}

// The drinks module cannot stand without the food module: create says which dimension is
// missing; a join module that names a dimension nothing defines is refused with its name; a
// module that names a transportation type nothing defines, with the type and what uses it.
TEST_F(FomModulesScenario, AModuleWithoutWhatItBuildsOnIsRefusedWithTheReason) {
  const std::string ghost = module("Ghost", R"(<interactions><interactionClass><name>HLAinteractionRoot</name>
 <interactionClass><name>Haunt</name><sharing>Publish</sharing>
  <dimensions><dimension>Moonlight</dimension></dimensions></interactionClass></interactionClass></interactions>)");
  ASSERT_TRUE(zorv::test::writeTextFile(federation.file("ghost.xml"), ghost));
  // The drinks module with a transportation type of the standard, alone.
  const std::string drinksAlone = federation.file("drinks-alone.xml");
  std::string text = kDrinks;
  const std::string waiter = "<transportation>Waiter</transportation>";
  text.replace(text.find(waiter), waiter.size(), "<transportation>HLAreliable</transportation>");
  ASSERT_TRUE(zorv::test::writeTextFile(drinksAlone, text));
  federation.start("alpha", kFederate, {"create:Bar:" + drinksAlone});
  EXPECT_EQ(1, federation.finish("alpha")) << federation.output("alpha");
  EXPECT_NE(std::string::npos,
            federation.output("alpha").find("exception InconsistentFDD: The FOM modules given do not make a complete "
                                            "FDD: Dimension SodaFlavor is named, but no module defines it"))
      << federation.output("alpha");

  federation.start("beta", kFederate,
                   {"create:Bar:" + modules({"food", "drinks"}), "join:Bar:beta:Host:" + federation.file("ghost.xml")});
  EXPECT_EQ(1, federation.finish("beta")) << federation.output("beta");
  EXPECT_NE(std::string::npos, federation.output("beta").find("exception InconsistentFDD: The FOM module " +
                                                             federation.file("ghost.xml") + " is inconsistent"))
      << federation.output("beta");

  // The kitchen module without the trays module: create names the module, what uses the
  // transportation type and the type; a join, whose modules may use the federation's types,
  // says that the federation lacks it too.
  federation.start("gamma", kFederate, {"create:Bar2:" + modules({"food", "kitchen"})});
  EXPECT_EQ(1, federation.finish("gamma")) << federation.output("gamma");
  EXPECT_NE(std::string::npos,
            federation.output("gamma").find(
                "exception InconsistentFDD: The FOM module " + federation.file("kitchen.xml") +
                " is inconsistent with the other modules: The transportation type Tray of attribute Sweetness of "
                "object class Food.Dessert is named, but no module defines it"))
      << federation.output("gamma");
  federation.start("delta", kFederate, {"join:Bar:delta:Cook:" + modules({"kitchen"})});
  EXPECT_EQ(1, federation.finish("delta")) << federation.output("delta");
  EXPECT_NE(std::string::npos,
            federation.output("delta").find(
                "exception InconsistentFDD: The FOM module " + federation.file("kitchen.xml") +
                " is inconsistent with the federation's FDD, or nothing defines the transportation type Tray of "
                "attribute Sweetness of object class Food.Dessert, which the module names without defining it"))
      << federation.output("delta");
}

// A data type that no module of the federation defines, nor the standard MIM, is told on the
// console of the federate that creates the federation, once for each type, with the module and
// what names it; the modules are read all the same. Modules that use the MIM's types and each
// other's are not told of.
TEST_F(FomModulesScenario, ADataTypeNoModuleDefinesIsToldAndTheModulesAreReadAllTheSame) {
  std::string typo = kFood;
  const std::string dish = "<dataType>HLAunicodeString</dataType></parameter>";
  typo.replace(typo.find(dish), dish.size(), "<dataType>HLAunicodeStrin</dataType></parameter>");
  ASSERT_TRUE(zorv::test::writeTextFile(federation.file("typo.xml"), typo));
  federation.start("alpha", kFederate,
                   {"create:Typo:" + federation.file("typo.xml") + "+" + federation.file("drinks.xml"),
                    "join:Typo:alpha:Host", "resign", "destroy:Typo"});
  EXPECT_EQ(0, federation.finish("alpha")) << federation.output("alpha");
  const std::string told = "The FOM module " + federation.file("typo.xml") +
                           " names the data type HLAunicodeStrin for parameter Dish of interaction class Order, but "
                           "neither the modules of this federation nor the standard MIM define it; the modules are "
                           "read all the same (data types do not enter the FDD)";
  const std::string out = federation.output("alpha");
  const std::size_t at = out.find(told);
  EXPECT_NE(std::string::npos, at) << out;
  EXPECT_EQ(std::string::npos, out.find(told, at + 1)) << out;
  EXPECT_EQ(std::string::npos, out.find("names the data type", out.find(told) + told.size())) << out;

  federation.start("beta", kFederate, {"create:Fine:" + modules({"food", "drinks", "switches"}),
                                       "join:Fine:beta:Host", "resign", "destroy:Fine"});
  EXPECT_EQ(0, federation.finish("beta")) << federation.output("beta");
  EXPECT_EQ(std::string::npos, federation.output("beta").find("names the data type")) << federation.output("beta");
}

}  // namespace

