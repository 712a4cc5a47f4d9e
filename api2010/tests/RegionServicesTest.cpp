// The region services of the 2010 interface from federates of this test process (through
// hlalink and the standard headers) against crc: with data distribution management switched
// off every region service gives its text, before connect too; switched on, two federates of
// one federation each keep their own regions, and the refusals carry their texts.
#include <gtest/gtest.h>

#include <RTI/RTI1516.h>
#include <RTI/time/HLAfloat64Interval.h>
#include <RTI/time/HLAfloat64Time.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "tests/support/Federation.h"
#include "tests/support/Process.h"
#include "tests/support/TestFom.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;

namespace {

// Copies character by character with no decoding, so only text whose characters each fit one char
// comes through whole; wide() is the same in the other direction.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// "Class: text" of the interface exception a call throws; "" when it throws none.
std::string outcome(const std::function<void()>& call) {
  // Catching the base class by reference keeps the thrown type, so typeid names the concrete
  // exception. An exception from outside the interface is not caught here and fails the test.
  try {
    call();
  } catch (const rti1516e::Exception& e) {
    const std::string mangled = typeid(e).name();
    // The class name is cut from the mangled form of GCC and Clang, where each part of a name
    // follows its length. In "N8rti1516e13InvalidRegionE", i starts behind "rti1516e", the digits
    // give length 13, and the 13 characters after them are "InvalidRegion".
    const std::size_t at = mangled.find("rti1516e");
    std::size_t i = at + 8, length = 0;
    while (i < mangled.size() && mangled[i] >= '0' && mangled[i] <= '9') length = length * 10 + (mangled[i++] - '0');
    return mangled.substr(i, length) + ": " + narrow(e.what());
  }
  return "";
}

// The text of one numbered entry of the home's lrc_strings.res.
std::string lrcText(const std::string& home, unsigned number) {
  std::ifstream in(home + "/resources/strings/lrc_strings.res");
  std::string line;
  // The "=" belongs to the key, so that a search for 16 does not stop at the line of entry 168.
  const std::string key = std::to_string(number) + "=";
  while (std::getline(in, line))
    if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
  // A missing file and a missing entry both end here. "?" holds no conversion, so a caller that
  // replaces the result of find("%u") directly gets std::out_of_range from replace().
  return "?";
}

// Notes the time and save callbacks.
class Clerk : public rti1516e::NullFederateAmbassador {
 public:
  // With HLA_EVOKED these run only inside a callback-evoking call, which is why the tests wait for
  // the counters through until().
  void timeRegulationEnabled(rti1516e::LogicalTime const&) override { ++regulating; }
  void initiateFederateSave(std::wstring const&) override { ++saving; }
  void federationSaved() override { ++saved; }
  std::atomic<int> regulating{0}, saving{0}, saved{0};
};

// Each test calls start() first, which leaves both ambassadors created but unconnected, so that
// the refusals before connect can be tested too. join() then takes an ambassador the whole way to
// membership.
class RegionServices : public ::testing::Test {
 protected:
  void start(bool ddm, const std::string& more = "") {
    FederationConfig config;
    // DDM is off simply by leaving its line out. The lines in `more` are appended as they are, so
    // each must end with its own line break.
    config.lrc = std::string("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n") + (ddm ? "RTI_SERVICES.USE_DDM=ДА\n" : "") + more;
    federation = std::make_unique<Federation>(config);
    ASSERT_TRUE(federation->startCrc());
    rti1516e::RTIambassadorFactory factory;
    rti = factory.createRTIambassador();
    other = factory.createRTIambassador();
  }

  void join(rti1516e::RTIambassador& a, const wchar_t* name) { join(a, name, callbacks); }
  // Connects, creates the federation if need be and joins, so the ambassador must not be connected
  // already. `told` is held by the ambassador for its callbacks and must live as long as they can
  // come.
  void join(rti1516e::RTIambassador& a, const wchar_t* name, rti1516e::FederateAmbassador& told) {
    a.connect(told, rti1516e::HLA_EVOKED);
    // Whichever federate comes first creates the federation; for the next one the refusal is
    // expected and ignored. Other exceptions go on to the test.
    try {
      a.createFederationExecution(L"Restaurant", wide(zorv::test::kRestaurantFom));
    } catch (const rti1516e::FederationExecutionAlreadyExists&) {
    }
    a.joinFederationExecution(name, L"Waiter", L"Restaurant");
  }

  void TearDown() override {
    // The ambassadors go before the federation, so that neither outlives the crc it talks to.
    rti.reset();
    other.reset();
    federation.reset();
  }

  // Every region service of the interface, each called once with harmless arguments.
  std::vector<std::pair<const char*, std::function<void()>>> everyService(rti1516e::RTIambassador& a) {
    // These handles are left unset on purpose: they name nothing in the FDD. The calls below
    // capture them by value because they run after this function has returned; the ambassador is
    // captured by reference and must outlive the list.
    const rti1516e::ObjectClassHandle cls;
    const rti1516e::InteractionClassHandle ic;
    const rti1516e::AttributeHandleSetRegionHandleSetPairVector pairs;
    const rti1516e::RegionHandleSet regions;
    const rti1516e::VariableLengthData tag;
    const rti1516e::ParameterHandleValueMap parameters;
    const rti1516e::RegionHandle region;
    const rti1516e::DimensionHandle dimension;
    // The order matters: SwitchedOnEachFederateKeepsItsOwnRegions picks entries 3 to 12 by index
    // and pairs them with its list of expected texts. A service added or moved before entry 13
    // needs that list changed as well.
    return {
        {"createRegion", [&a] { a.createRegion(rti1516e::DimensionHandleSet()); }},
        {"commitRegionModifications", [&a, regions] { a.commitRegionModifications(regions); }},
        {"deleteRegion", [&a, region] { a.deleteRegion(region); }},
        {"registerObjectInstanceWithRegions", [&a, cls, pairs] { a.registerObjectInstanceWithRegions(cls, pairs); }},
        {"registerObjectInstanceWithRegions named",
         [&a, cls, pairs] { a.registerObjectInstanceWithRegions(cls, pairs, L"x"); }},
        {"associateRegionsForUpdates",
         [&a, pairs] { a.associateRegionsForUpdates(rti1516e::ObjectInstanceHandle(), pairs); }},
        {"unassociateRegionsForUpdates",
         [&a, pairs] { a.unassociateRegionsForUpdates(rti1516e::ObjectInstanceHandle(), pairs); }},
        {"subscribeObjectClassAttributesWithRegions",
         [&a, cls, pairs] { a.subscribeObjectClassAttributesWithRegions(cls, pairs, true, L""); }},
        {"unsubscribeObjectClassAttributesWithRegions",
         [&a, cls, pairs] { a.unsubscribeObjectClassAttributesWithRegions(cls, pairs); }},
        {"subscribeInteractionClassWithRegions",
         [&a, ic, regions] { a.subscribeInteractionClassWithRegions(ic, regions, true); }},
        {"unsubscribeInteractionClassWithRegions",
         [&a, ic, regions] { a.unsubscribeInteractionClassWithRegions(ic, regions); }},
        {"sendInteractionWithRegions",
         [&a, ic, parameters, regions, tag] { a.sendInteractionWithRegions(ic, parameters, regions, tag); }},
        {"requestAttributeValueUpdateWithRegions",
         [&a, cls, pairs, tag] { a.requestAttributeValueUpdateWithRegions(cls, pairs, tag); }},
        {"getDimensionHandleSet", [&a, region] { a.getDimensionHandleSet(region); }},
        {"getRangeBounds", [&a, region, dimension] { a.getRangeBounds(region, dimension); }},
        {"setRangeBounds",
         [&a, region, dimension] { a.setRangeBounds(region, dimension, rti1516e::RangeBounds(0, 1)); }},
    };
  }

  // Delivers callbacks until the condition holds.
  bool until(rti1516e::RTIambassador& a, const std::function<bool()>& done) {
    return zorv::test::waitUntil(
        [&] {
          // The callbacks run on this thread, within this call, so the condition is checked right
          // after each round of them.
          a.evokeMultipleCallbacks(0.01, 0.05);
          return done();
        },
        10000);
  }

  // The text of an LRC text with one argument put in for its only conversion.
  std::string filled(unsigned number, const std::string& value) {
    std::string t = lrcText(federation->home(), number);
    const std::size_t at = t.find('%');
    if (at == std::string::npos) return t;
    // Takes the conversion's letters whatever its length: for "%llu", end moves from at + 1 to at
    // + 4, and for "%u" to at + 2. A letter l, u or s standing directly behind the conversion
    // would be swallowed too.
    std::size_t end = at + 1;
    while (end < t.size() && std::string("lus").find(t[end]) != std::string::npos) ++end;
    return t.replace(at, end - at, value);
  }

  std::unique_ptr<Federation> federation;
  // Declared before the ambassadors, and so destroyed after them, because they hold a reference to
  // it once joined through the short join().
  rti1516e::NullFederateAmbassador callbacks;
  std::unique_ptr<rti1516e::RTIambassador> rti, other;
};

TEST_F(RegionServices, SwitchedOffEveryRegionServiceGivesItsText) {
  start(false);
  // One text serves for both rounds. Before connect it must win over NotConnected, and once joined
  // it must win over the checks of the unset handles.
  const std::string off = "RTIinternalError: " + lrcText(federation->home(), 168);
  for (auto& service : everyService(*rti)) EXPECT_EQ(off, outcome(service.second)) << service.first << ", not connected";
  join(*rti, L"self");
  for (auto& service : everyService(*rti)) EXPECT_EQ(off, outcome(service.second)) << service.first << ", joined";
}

TEST_F(RegionServices, SwitchedOnEachFederateKeepsItsOwnRegions) {
  start(true);
  // The two states short of membership are told apart: no connection gives entry 57, a connection
  // without a join gives entry 59.
  const std::string notMember = "FederateNotExecutionMember: " + lrcText(federation->home(), 59);
  const std::string notConnected = "NotConnected: " + lrcText(federation->home(), 57);
  EXPECT_EQ(notConnected, outcome([&] { rti->createRegion(rti1516e::DimensionHandleSet()); }));
  rti->connect(callbacks, rti1516e::HLA_EVOKED);
  EXPECT_EQ(notMember, outcome([&] { rti->createRegion(rti1516e::DimensionHandleSet()); }));
  // join() connects by itself, and connecting twice is refused, so the connection made for the
  // check above is given up first.
  rti->disconnect();
  join(*rti, L"self");
  join(*other, L"other");

  const rti1516e::DimensionHandle flavor = rti->getDimensionHandle(L"SodaFlavor");
  const rti1516e::DimensionHandle quantity = rti->getDimensionHandle(L"BarQuantity");
  const rti1516e::DimensionHandle waiter = rti->getDimensionHandle(L"WaiterId");
  const rti1516e::RegionHandle mine = rti->createRegion({flavor, quantity});
  const rti1516e::RegionHandle theirs = other->createRegion({waiter});
  EXPECT_EQ(L"1", mine.toString());
  EXPECT_EQ(L"1", theirs.toString()) << "handles are per federate";
  EXPECT_EQ((rti1516e::DimensionHandleSet{flavor, quantity}), rti->getDimensionHandleSet(mine));
  EXPECT_EQ((rti1516e::DimensionHandleSet{waiter}), other->getDimensionHandleSet(theirs));

  // Only one of the region's two dimensions has bounds now, so the commit below is refused, naming
  // region 1. It passes once BarQuantity has its bounds as well.
  rti->setRangeBounds(mine, flavor, rti1516e::RangeBounds(0, 2));
  EXPECT_EQ("InvalidRegion: " + lrcText(federation->home(), 179).replace(lrcText(federation->home(), 179).find("%llu"), 4, "1"),
            outcome([&] { rti->commitRegionModifications({mine}); }));
  rti->setRangeBounds(mine, quantity, rti1516e::RangeBounds(3, 25));
  rti->commitRegionModifications({mine});
  const rti1516e::RangeBounds got = rti->getRangeBounds(mine, quantity);
  EXPECT_EQ(3u, got.getLowerBound());
  EXPECT_EQ(25u, got.getUpperBound());
  // The upper bound of BarQuantity is 25: the range 3 to 25 was accepted above, while 26 is
  // refused with a text that names 25.
  std::string aboveBound = lrcText(federation->home(), 181);
  aboveBound.replace(aboveBound.find("%u"), 2, "25");
  EXPECT_EQ("InvalidRangeBound: " + aboveBound,
            outcome([&] { rti->setRangeBounds(mine, quantity, rti1516e::RangeBounds(3, 26)); }));
  // Both federates hold a region 1, and the first one's is committed by now. The refusal therefore
  // shows that the second federate looks the number up among its own regions.
  std::string neverCommitted = lrcText(federation->home(), 171);
  neverCommitted.replace(neverCommitted.find("%llu"), 4, "1");
  EXPECT_EQ("InvalidRegion: " + neverCommitted, outcome([&] { other->getRangeBounds(theirs, waiter); }))
      << "the other federate's region 1 is its own, never committed";

  // The region-based declaration and object services: with empty pairs or regions they return
  // at once, except where the class is checked first (an unset handle names no class).
  auto fill = [&](unsigned number, const char* value) {
    std::string t = lrcText(federation->home(), number);
    t.replace(t.find("%u"), 2, value);
    return t;
  };
  // 4294967295, the largest 32-bit unsigned value, is how the texts show an unset handle.
  const std::string noClass = "ObjectClassNotDefined: " + fill(99, "4294967295");
  const std::string noInteraction = "InteractionClassNotDefined: " + fill(106, "4294967295");
  // One entry for each of services 3 to 12. Both registrations and the update request check the
  // object class, and the send checks the interaction class; the other six return without an
  // exception.
  const std::vector<std::string> expected = {noClass, noClass, "", "", "", "", "", "", noInteraction, noClass};
  auto services = everyService(*rti);
  // For i = 11, expected[8] is noInteraction, which belongs to sendInteractionWithRegions. Entry 0
  // must stay out of this loop: its createRegion would take handle 2, which is expected further
  // down.
  for (std::size_t i = 3; i < 13; ++i) EXPECT_EQ(expected[i - 3], outcome(services[i].second)) << services[i].first;

  rti->deleteRegion(mine);
  // A deleted region is refused with the same text as one never committed.
  EXPECT_EQ("InvalidRegion: " + neverCommitted, outcome([&] { rti->deleteRegion(mine); }));
  EXPECT_EQ(L"2", rti->createRegion({}).toString()) << "slots are not reused";
  rti->resignFederationExecution(rti1516e::NO_ACTION);
  other->resignFederationExecution(rti1516e::NO_ACTION);
  // The resignation left the connection and the federation in place, so a join alone is enough
  // here.
  rti->joinFederationExecution(L"again", L"Waiter", L"Restaurant");
  EXPECT_EQ(L"1", rti->createRegion({}).toString()) << "a new membership starts again at 1";
}

// A time-stamped interaction with regions that reaches nobody (no federate subscribes its class)
// still gives a handle that can be retracted, once.
TEST_F(RegionServices, ATimeStampedInteractionWithRegionsThatReachesNobodyCanBeRetracted) {
  start(true, "RTI_SERVICES.USE_TIME_MANAGEMENT=ДА\n");
  Clerk clerk;
  join(*rti, L"self", clerk);
  rti->enableTimeRegulation(rti1516e::HLAfloat64Interval(1.0));
  // Regulation holds only from its callback on, and the time-stamped send below depends on it.
  ASSERT_TRUE(until(*rti, [&] { return clerk.regulating == 1; }));
  const rti1516e::InteractionClassHandle served =
      rti->getInteractionClassHandle(L"CustomerTransactions.FoodServed.MainCourseServed");
  const rti1516e::DimensionHandle waiter = rti->getDimensionHandle(L"WaiterId");
  const rti1516e::RegionHandle region = rti->createRegion({waiter});
  // Range bounds are half open, so this range covers the single value 3.
  rti->setRangeBounds(region, waiter, rti1516e::RangeBounds(3, 4));
  rti->commitRegionModifications({region});
  rti->publishInteractionClass(served);
  // The time stamp 10 lies well beyond the lookahead of 1, as a regulating federate's messages
  // must. The retraction handle comes from this time-stamped form of the call.
  const rti1516e::MessageRetractionHandle handle = rti->sendInteractionWithRegions(
      served, rti1516e::ParameterHandleValueMap(), {region}, rti1516e::VariableLengthData("t", 1),
      rti1516e::HLAfloat64Time(10.0));
  EXPECT_EQ("", outcome([&] { rti->retract(handle); }));
  // The second refusal names the same handle, whose number is put into the text.
  std::string gone = lrcText(federation->home(), 160);
  gone.replace(gone.find("%llu"), 4, narrow(handle.toString()));
  EXPECT_EQ("MessageCanNoLongerBeRetracted: " + gone, outcome([&] { rti->retract(handle); }));
}

// The dimension queries refuse what the FDD does not hold, each with its text, and are
// answered during a federation save, when the region services are refused.
TEST_F(RegionServices, DimensionQueriesRefuseWhatTheFddLacksAndAreAnsweredDuringASave) {
  start(true, "RTI_SERVICES.USE_SAVE_RESTORE=ДА\n");
  Clerk clerk;
  join(*rti, L"self", clerk);
  const rti1516e::DimensionHandle waiter = rti->getDimensionHandle(L"WaiterId");
  // A dimension handle one above the FDD's three dimensions, and the unset handle.
  rti1516e::VariableLengthData bytes = waiter.encode();
  // A copy that can be changed: only one byte is replaced, and the rest stays as a real dimension
  // handle was encoded, so that decoding accepts it.
  std::vector<unsigned char> raw(static_cast<const unsigned char*>(bytes.data()),
                                 static_cast<const unsigned char*>(bytes.data()) + bytes.size());
  raw[4] = 104;  // the highest a dimension handle can hold; the federation has far fewer
  const rti1516e::DimensionHandle fourth = rti->decodeDimensionHandle(rti1516e::VariableLengthData(raw.data(), raw.size()));
  const rti1516e::DimensionHandle unset;
  const rti1516e::ObjectClassHandle employee = rti->getObjectClassHandle(L"Employee");
  const rti1516e::ObjectClassHandle drink = rti->getObjectClassHandle(L"Food.Drink");
  const rti1516e::AttributeHandle cups = rti->getAttributeHandle(drink, L"NumberCups");
  // Declared at the root and so inherited by Food.Drink, whereas NumberCups belongs to Food.Drink
  // and is unknown to Employee. The rows below use one as the accepted case and the other as the
  // refused one.
  const rti1516e::AttributeHandle privilege = rti->getAttributeHandle(rti->getObjectClassHandle(L"HLAobjectRoot"),
                                                                      L"HLAprivilegeToDeleteObject");
  const rti1516e::InteractionClassHandle noInteraction;
  std::string notInClass = lrcText(federation->home(), 102);
  // The text has two conversions. Each replacement uses up the first one left, so the class must
  // be filled in before the attribute.
  notInClass.replace(notInClass.find("%u"), 2, narrow(employee.toString()));
  notInClass.replace(notInClass.find("%u"), 2, narrow(cups.toString()));
  struct Row {
    const char* what;
    std::function<void()> call;
    // The expected result in the form outcome() gives it; empty means that the call must succeed.
    std::string outcome;
  } rows[] = {
      {"a name no dimension has", [&] { rti->getDimensionHandle(L"Nowhere"); },
       "NameNotFound: " + filled(170, "Nowhere")},
      {"the name of the dimension handle 104", [&] { rti->getDimensionName(fourth); },
       "InvalidDimensionHandle: " + filled(169, "104")},
      {"the upper bound of the dimension handle 104", [&] { rti->getDimensionUpperBound(fourth); },
       "InvalidDimensionHandle: " + filled(169, "104")},
      {"the name of the unset handle", [&] { rti->getDimensionName(unset); },
       "InvalidDimensionHandle: " + filled(169, "4294967295")},
      {"an attribute of another class", [&] { rti->getAvailableDimensionsForClassAttribute(employee, cups); },
       "AttributeNotDefined: " + notInClass},
      {"the root's attribute from a subclass", [&] { rti->getAvailableDimensionsForClassAttribute(drink, privilege); },
       ""},
      {"the unset interaction class", [&] { rti->getAvailableDimensionsForInteractionClass(noInteraction); },
       "InvalidInteractionClassHandle: " +
           filled(106, "4294967295")},
  };
  for (const Row& row : rows) EXPECT_EQ(row.outcome, outcome(row.call)) << row.what;

  rti->requestFederationSave(L"dims");
  // The save is under way from this callback until federationSaved, so the checks that follow must
  // stay between the two waits.
  ASSERT_TRUE(until(*rti, [&] { return clerk.saving == 1; }));
  EXPECT_EQ(L"WaiterId", rti->getDimensionName(waiter));
  EXPECT_EQ(20u, rti->getDimensionUpperBound(waiter));
  EXPECT_EQ((rti1516e::DimensionHandleSet{rti->getDimensionHandle(L"BarQuantity")}),
            rti->getAvailableDimensionsForClassAttribute(drink, cups));
  EXPECT_EQ("SaveInProgress: " + lrcText(federation->home(), 61), outcome([&] { rti->createRegion({waiter}); }));
  // Begun must be told before complete, and the sole member's completion is what lets the
  // federation save end.
  rti->federateSaveBegun();
  rti->federateSaveComplete();
  ASSERT_TRUE(until(*rti, [&] { return clerk.saved == 1; }));
  EXPECT_EQ("", outcome([&] { rti->createRegion({waiter}); })) << "after the save";
}

}  // namespace
