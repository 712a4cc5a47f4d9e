// The region services of the 2010 interface from federates of this test process (through
// hlalink and the standard headers) against crc: with data distribution management switched
// off every region service gives its text, before connect too; switched on, two federates of
// one federation each keep their own regions, and the refusals carry their texts.
#include <gtest/gtest.h>

#include <RTI/RTI1516.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "tests/support/Federation.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;

namespace {

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string fomDir() {
  const char* env = std::getenv("ZORV_TEST_FOM_DIR");
  const std::string dir = env && *env ? env : ZORV_SHARED_FOM_DIR;
  std::ifstream probe(dir + "/RestaurantFOMmodule.xml");
  return probe.good() ? dir : std::string();
}

// "Class: text" of the interface exception a call throws; "" when it throws none.
std::string outcome(const std::function<void()>& call) {
  try {
    call();
  } catch (const rti1516e::Exception& e) {
    const std::string mangled = typeid(e).name();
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
  const std::string key = std::to_string(number) + "=";
  while (std::getline(in, line))
    if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
  return "?";
}

class RegionServices : public ::testing::Test {
 protected:
  void start(bool ddm) {
    fom = fomDir();
    if (fom.empty()) GTEST_SKIP() << "no ../shared/fom folder beside the sources (set ZORV_TEST_FOM_DIR)";
    FederationConfig config;
    config.lrc = std::string("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n") + (ddm ? "RTI_SERVICES.USE_DDM=ДА\n" : "");
    federation = std::make_unique<Federation>(config);
    ASSERT_TRUE(federation->startCrc());
    rti1516e::RTIambassadorFactory factory;
    rti = factory.createRTIambassador();
    other = factory.createRTIambassador();
  }

  void join(rti1516e::RTIambassador& a, const wchar_t* name) {
    a.connect(callbacks, rti1516e::HLA_EVOKED);
    try {
      a.createFederationExecution(L"Restaurant", wide(fom + "/RestaurantFOMmodule.xml"));
    } catch (const rti1516e::FederationExecutionAlreadyExists&) {
    }
    a.joinFederationExecution(name, L"Waiter", L"Restaurant");
  }

  void TearDown() override {
    rti.reset();
    other.reset();
    federation.reset();
  }

  // Every region service of the interface, each called once with harmless arguments.
  std::vector<std::pair<const char*, std::function<void()>>> everyService(rti1516e::RTIambassador& a) {
    const rti1516e::ObjectClassHandle cls;
    const rti1516e::InteractionClassHandle ic;
    const rti1516e::AttributeHandleSetRegionHandleSetPairVector pairs;
    const rti1516e::RegionHandleSet regions;
    const rti1516e::VariableLengthData tag;
    const rti1516e::ParameterHandleValueMap parameters;
    const rti1516e::RegionHandle region;
    const rti1516e::DimensionHandle dimension;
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

  std::string fom;
  std::unique_ptr<Federation> federation;
  rti1516e::NullFederateAmbassador callbacks;
  std::unique_ptr<rti1516e::RTIambassador> rti, other;
};

TEST_F(RegionServices, SwitchedOffEveryRegionServiceGivesItsText) {
  start(false);
  const std::string off = "RTIinternalError: " + lrcText(federation->home(), 168);
  for (auto& service : everyService(*rti)) EXPECT_EQ(off, outcome(service.second)) << service.first << ", not connected";
  join(*rti, L"self");
  for (auto& service : everyService(*rti)) EXPECT_EQ(off, outcome(service.second)) << service.first << ", joined";
}

TEST_F(RegionServices, SwitchedOnEachFederateKeepsItsOwnRegions) {
  start(true);
  const std::string notMember = "FederateNotExecutionMember: " + lrcText(federation->home(), 59);
  const std::string notConnected = "NotConnected: " + lrcText(federation->home(), 57);
  EXPECT_EQ(notConnected, outcome([&] { rti->createRegion(rti1516e::DimensionHandleSet()); }));
  rti->connect(callbacks, rti1516e::HLA_EVOKED);
  EXPECT_EQ(notMember, outcome([&] { rti->createRegion(rti1516e::DimensionHandleSet()); }));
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

  rti->setRangeBounds(mine, flavor, rti1516e::RangeBounds(0, 2));
  EXPECT_EQ("InvalidRegion: " + lrcText(federation->home(), 179).replace(lrcText(federation->home(), 179).find("%llu"), 4, "1"),
            outcome([&] { rti->commitRegionModifications({mine}); }));
  rti->setRangeBounds(mine, quantity, rti1516e::RangeBounds(3, 25));
  rti->commitRegionModifications({mine});
  const rti1516e::RangeBounds got = rti->getRangeBounds(mine, quantity);
  EXPECT_EQ(3u, got.getLowerBound());
  EXPECT_EQ(25u, got.getUpperBound());
  std::string aboveBound = lrcText(federation->home(), 181);
  aboveBound.replace(aboveBound.find("%u"), 2, "25");
  EXPECT_EQ("InvalidRangeBound: " + aboveBound,
            outcome([&] { rti->setRangeBounds(mine, quantity, rti1516e::RangeBounds(3, 26)); }));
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
  const std::string noClass = "ObjectClassNotDefined: " + fill(99, "4294967295");
  const std::string noInteraction = "InteractionClassNotDefined: " + fill(106, "4294967295");
  const std::vector<std::string> expected = {noClass, noClass, "", "", "", "", "", "", noInteraction, noClass};
  auto services = everyService(*rti);
  for (std::size_t i = 3; i < 13; ++i) EXPECT_EQ(expected[i - 3], outcome(services[i].second)) << services[i].first;

  rti->deleteRegion(mine);
  EXPECT_EQ("InvalidRegion: " + neverCommitted, outcome([&] { rti->deleteRegion(mine); }));
  EXPECT_EQ(L"2", rti->createRegion({}).toString()) << "slots are not reused";
  rti->resignFederationExecution(rti1516e::NO_ACTION);
  other->resignFederationExecution(rti1516e::NO_ACTION);
  rti->joinFederationExecution(L"again", L"Waiter", L"Restaurant");
  EXPECT_EQ(L"1", rti->createRegion({}).toString()) << "a new membership starts again at 1";
}

}  // namespace
