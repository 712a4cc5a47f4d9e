// The region-based services of the 2000 interface from federates of this process (zorvlink,
// zorvclock and the standard headers) against crc: every refusal of each service with its
// exception and text, at the exact limits of classes and region handles; and the 2000 callback
// forms that carry the sender's regions, whose bounds the federate may ask for while the
// callback runs and not after.
#include <gtest/gtest.h>

#include <RTI/RTI1516.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "api2000/tests/Api2000TestSupport.h"
#include "tests/support/Federation.h"
#include "tests/support/Process.h"

using a2000::at;
using a2000::check;
using a2000::encoded;
using a2000::id;
using a2000::interval;
using a2000::narrow;
using a2000::Refusal;
using a2000::text;
using a2000::values;
using a2000::thrown;
using zorv::test::Federation;
using zorv::test::FederationConfig;
using zorv::test::waitUntil;

namespace {

// Ship: Position (Quay, receive order), Cargo (no dimension), Draft (Quay, time-stamp order);
// Ship.Tug: Power. Interactions Signal (Quay; Flag) and Horn (no dimension; Blast); the senders'
// regions conveyed or not.
std::string basinDocument(bool convey) {
  // The four fragments go in as object classes, interaction classes, dimensions and switches. The
  // flag changes the last one alone, so two tests that differ in it run on otherwise equal models.
  // Quay ends at 12, and the ranges the tests set on it, such as [2, 5), [4, 8) and [9, 11), lie
  // below that bound.
  return a2000::document2000("Basin", R"xml(
    <objectClass name="Ship" sharing="PublishSubscribe">
      <attribute name="Position" transportation="HLAreliable" order="Receive" dimensions="Quay"/>
      <attribute name="Cargo" transportation="HLAreliable" order="Receive" dimensions="NA"/>
      <attribute name="Draft" transportation="HLAreliable" order="TimeStamp" dimensions="Quay"/>
      <objectClass name="Tug" sharing="PublishSubscribe">
        <attribute name="Power" transportation="HLAreliable" order="Receive" dimensions="NA"/>
      </objectClass>
    </objectClass>
)xml", R"xml(
    <interactionClass name="Signal" sharing="PublishSubscribe" transportation="HLAreliable" order="Receive" dimensions="Quay">
      <parameter name="Flag"/>
    </interactionClass>
    <interactionClass name="Horn" sharing="PublishSubscribe" transportation="HLAreliable" order="Receive" dimensions="NA">
      <parameter name="Blast"/>
    </interactionClass>
)xml", R"xml(
<dimensions>
  <dimension name="Quay" upperBound="12"/>
</dimensions>
)xml",
                             convey ? "<switches conveyRegionDesignatorSets=\"Enabled\"/>\n" : "<switches/>\n");
}

// Writes down reflections and interactions with the form they came in; inside a form with the
// sender's regions it asks for their dimensions and bounds on Quay.
class Harbourmaster : public rti1516::NullFederateAmbassador, public a2000::LineLog {
 public:
  // The line holds the bare handle, so a test can compare it with the handle the owner got from
  // its registration.
  void discoverObjectInstance(rti1516::ObjectInstanceHandle o, rti1516::ObjectClassHandle,
                              std::wstring const&) override {
    note("discover " + id(o));
  }
  // The overloads differ in their arguments alone, so the last words of a line tell which one the
  // RTI chose: "plain" for a form without a region set, "regions" with a count for a form that has
  // one. A form not overridden here ends in the base class and leaves no line, and a test waiting
  // for it then sees an empty string.
  void reflectAttributeValues(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleValueMap const& v,
                              rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType) override {
    note("reflect " + values(v) + " plain");
  }
  // The argument of note is built first, so regions() has asked the RTI and returned before this
  // line enters the log. A callback delivered from inside regions() therefore logs its line ahead
  // of this one.
  void reflectAttributeValues(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleValueMap const& v,
                              rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType,
                              rti1516::RegionHandleSet const& sent) override {
    note("reflect " + values(v) + " " + regions(sent));
  }
  // The time is written through its own toString, and tests build their expected text the same way
  // from at(...), so neither depends on how a time is printed.
  void reflectAttributeValues(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleValueMap const& v,
                              rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType,
                              rti1516::LogicalTime const& t, rti1516::OrderType) override {
    note("reflect " + values(v) + " at " + narrow(t.toString()) + " plain");
  }
  void reflectAttributeValues(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleValueMap const& v,
                              rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType,
                              rti1516::LogicalTime const& t, rti1516::OrderType,
                              rti1516::RegionHandleSet const& sent) override {
    note("reflect " + values(v) + " at " + narrow(t.toString()) + " " + regions(sent));
  }
  // The word "retractable" stands for the retraction handle among the arguments. It separates this
  // form from the one with a time and no handle, which otherwise gives the same text.
  void reflectAttributeValues(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleValueMap const& v,
                              rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType,
                              rti1516::LogicalTime const& t, rti1516::OrderType,
                              rti1516::MessageRetractionHandle) override {
    note("reflect " + values(v) + " at " + narrow(t.toString()) + " retractable plain");
  }
  void reflectAttributeValues(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleValueMap const& v,
                              rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType,
                              rti1516::LogicalTime const& t, rti1516::OrderType, rti1516::MessageRetractionHandle,
                              rti1516::RegionHandleSet const& sent) override {
    note("reflect " + values(v) + " at " + narrow(t.toString()) + " retractable " + regions(sent));
  }
  void receiveInteraction(rti1516::InteractionClassHandle, rti1516::ParameterHandleValueMap const& v,
                          rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType) override {
    note("receive " + values(v) + " plain");
  }
  void receiveInteraction(rti1516::InteractionClassHandle, rti1516::ParameterHandleValueMap const& v,
                          rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType,
                          rti1516::RegionHandleSet const& sent) override {
    note("receive " + values(v) + " " + regions(sent));
  }
  void receiveInteraction(rti1516::InteractionClassHandle, rti1516::ParameterHandleValueMap const& v,
                          rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType,
                          rti1516::LogicalTime const& t, rti1516::OrderType, rti1516::MessageRetractionHandle) override {
    note("receive " + values(v) + " at " + narrow(t.toString()) + " retractable plain");
  }
  void receiveInteraction(rti1516::InteractionClassHandle, rti1516::ParameterHandleValueMap const& v,
                          rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType,
                          rti1516::LogicalTime const& t, rti1516::OrderType, rti1516::MessageRetractionHandle,
                          rti1516::RegionHandleSet const& sent) override {
    note("receive " + values(v) + " at " + narrow(t.toString()) + " retractable " + regions(sent));
  }
  // Regulation is granted by a callback, not by the return of enableTimeRegulation. Tests wait for
  // this line before they rely on the lookahead or send with a time.
  void timeRegulationEnabled(rti1516::LogicalTime const&) override { note("regulating"); }
  // Arrives where the attribute relevance advisory switch is on. Owners in the tests wait for it
  // before their first update, since an update sent before the subscriber is known could reach
  // nobody.
  void turnUpdatesOnForObjectInstance(rti1516::ObjectInstanceHandle o, rti1516::AttributeHandleSet const&,
                                      std::wstring const&) override {
    note("on " + id(o));
  }


  // Not owned: it points at the ambassador held by the same Member. join() sets it and quay once
  // the federate has joined, and both must be set before a callback with regions arrives, because
  // regions() uses them without a check.
  rti1516::RTIambassador* rti = nullptr;
  rti1516::DimensionHandle quay;
  // A copy of the handles from the latest callback that carried regions, kept so that a test can
  // try them again after the callback has returned. Each such callback overwrites it, with an
  // empty set too.
  rti1516::RegionHandleSet lastSent;
  // Run (then cleared) inside the next callback with the sender's regions, before they are asked
  // about.
  std::function<void()> inside;

 private:
  // "regions <n>" and, for each, "<dimensions>:<lower>..<upper>" as the federate is told
  // inside the callback.
  std::string regions(const rti1516::RegionHandleSet& sent) {
    // The action is moved out and the member cleared before it runs, because the action may evoke
    // callbacks that come back into this function. Left in place, it would start itself again from
    // there. The explicit nullptr is needed since a moved-from std::function has no specified
    // content.
    if (inside) {
      const std::function<void()> action = std::move(inside);
      inside = nullptr;
      action();
    }
    // Stored after the action has run, so that when callbacks nest it is the outer callback's set
    // that remains.
    lastSent = sent;
    std::string out = "regions " + std::to_string(sent.size());
    for (const auto& r : sent) {
      // Both questions are put while the callback is still running, the time in which the RTI
      // answers for the sender's regions. One region with the single dimension Quay and range [2,
      // 5) gives "regions 1 1:2..5", and an empty set gives "regions 0" without asking anything.
      const rti1516::DimensionHandleSet dimensions = rti->getDimensionHandleSet(r);
      const rti1516::RangeBounds b = rti->getRangeBounds(r, quay);
      out += " " + std::to_string(dimensions.size()) + ":" + std::to_string(b.getLowerBound()) + ".." +
             std::to_string(b.getUpperBound());
    }
    return out;
  }
};

// The callback receiver is declared before the ambassador and so is destroyed after it: the
// ambassador never outlives the object it delivers to. The address of told must stay fixed once
// the ambassador is connected, which is why the fixture holds each Member through a unique_ptr.
struct Member {
  Harbourmaster told;
  std::unique_ptr<rti1516::RTIambassador> rti;
  std::size_t seen = 0;

  // Evokes callbacks until a line starting with the prefix comes; that line ("" when none came).
  std::string hears(const std::string& prefix) {
    // The search starts at seen, the index of the first line not yet passed. A match at index i
    // moves seen to i + 1, so asking twice for the same prefix yields two successive lines, and
    // lines skipped on the way are not offered again. When nothing matches, seen stays where it
    // was and a later call may still find those lines with another prefix.
    const std::size_t i = a2000::evokeUntilLine(*rti, [this] { return told.lines(); }, seen, prefix);
    if (i == std::string::npos) return "";
    seen = i + 1;
    return told.lines()[i];
  }
};

// A test calls start() first, to bring up crc and write the model, and then join() once for each
// federate. The class, attribute and dimension handles are shared by all members of the fixture:
// each join looks them up anew, and the tests pass them to either federate's ambassador, which
// relies on one model giving the same handles to everyone in the federation.
class Regions2000 : public ::testing::Test {
 protected:
  // Must run before the first join, since that join creates the federation from the file written
  // here. Both service groups are switched on because the tests use regions as well as time
  // regulation and time-stamped sends.
  void start(bool convey) {
    FederationConfig config;
    config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n"
                 "RTI_SERVICES.USE_TIME_MANAGEMENT=ДА\nRTI_SERVICES.USE_DDM=ДА\n";
    federation = std::make_unique<Federation>(config);
    ASSERT_TRUE(federation->startCrc());
    // The same path is kept in wide form, as the interface wants it for the creation of the
    // federation, and used in narrow form to write the file.
    document = a2000::wide(federation->file("basin.xml"));
    ASSERT_TRUE(zorv::test::writeTextFile(federation->file("basin.xml"), basinDocument(convey)));
  }

  // The order matters: the federates leave while their ambassadors exist, the ambassadors go next,
  // and the federation with its crc is dropped last, so that no ambassador is left to shut down
  // without it.
  void TearDown() override {
    a2000::leaveAll(members, rti1516::DELETE_OBJECTS_THEN_DIVEST, L"Basin");
    members.clear();
    federation.reset();
  }

  // Failure is thrown instead of asserted, because gtest's ASSERT macros return without a value
  // and cannot be used in a function that returns a reference. The reference stays valid across
  // later joins: when the vector grows it moves the unique_ptrs, not the Members they point to.
  Member& join(const std::wstring& name) {
    auto m = std::make_unique<Member>();
    m->rti = a2000::connectedAmbassador(m->told, rti1516::HLA_EVOKED);
    // The flag is true for the first member alone, which makes the first federate to join the
    // creator of the federation. An empty string means success, and any other text is the refusal,
    // passed on in the exception.
    const std::string refused = a2000::createAndJoin(*m->rti, members.empty(), L"Basin", document, L"Pilot", name);
    if (!refused.empty()) throw std::runtime_error("cannot join: " + refused);
    // Stored before the handles are looked up, so that TearDown still takes the federate out of
    // the federation if a lookup throws. From here on m is empty and the Member is reached through
    // the vector.
    members.push_back(std::move(m));
    Member& joined = *members.back();
    rti1516::RTIambassador& r = *joined.rti;
    ship = r.getObjectClassHandle(L"Ship");
    // A subclass is named by its path below the root. Power is then looked up on Tug, where the
    // model declares it; Ship has no such attribute, and the refusals for "an attribute of the
    // subclass" are built on that.
    tug = r.getObjectClassHandle(L"Ship.Tug");
    position = r.getAttributeHandle(ship, L"Position");
    cargo = r.getAttributeHandle(ship, L"Cargo");
    draft = r.getAttributeHandle(ship, L"Draft");
    power = r.getAttributeHandle(tug, L"Power");
    signal = r.getInteractionClassHandle(L"Signal");
    horn = r.getInteractionClassHandle(L"Horn");
    flag = r.getParameterHandle(signal, L"Flag");
    quay = r.getDimensionHandle(L"Quay");
    joined.told.rti = joined.rti.get();
    joined.told.quay = quay;
    return joined;
  }

  // A committed region on Quay.
  rti1516::RegionHandle region(rti1516::RTIambassador& rti, unsigned lower, unsigned upper) {
    // The three steps belong together. A range that is set but not committed leaves the region
    // unusable for registration or subscription, as the refusals test shows with a region that
    // stops after the second step. The range is half open, and lower and upper must fit the 12 of
    // Quay.
    const rti1516::RegionHandle r = rti.createRegion(rti1516::DimensionHandleSet{quay});
    rti.setRangeBounds(r, quay, rti1516::RangeBounds(lower, upper));
    rti.commitRegionModifications(rti1516::RegionHandleSet{r});
    return r;
  }

  // Builds the smallest argument the region services take: one pair, in which all the given
  // attributes share the one set of regions.
  static rti1516::AttributeHandleSetRegionHandleSetPairVector pairs(const rti1516::AttributeHandleSet& attributes,
                                                                   const rti1516::RegionHandleSet& regions) {
    return rti1516::AttributeHandleSetRegionHandleSetPairVector{std::make_pair(attributes, regions)};
  }

  // Declared before members, so the federates would be destroyed ahead of it even without the
  // explicit steps of TearDown.
  std::unique_ptr<Federation> federation;
  std::wstring document;
  std::vector<std::unique_ptr<Member>> members;
  rti1516::ObjectClassHandle ship, tug;
  rti1516::AttributeHandle position, cargo, draft, power;
  rti1516::InteractionClassHandle signal, horn;
  rti1516::ParameterHandle flag;
  rti1516::DimensionHandle quay;
};

// Each row spoils one thing and keeps the checks before it satisfied, so the exception and text
// show which check spoke and in what order the checks stand. The parts build on one federate and
// cannot be reordered freely: the region numbers follow from the order of creation, Ark is
// registered before the association rows, regulation comes before the timed send, and resigning
// comes after everything that needs membership.
TEST_F(Regions2000, EachRegionServiceRefusesWithItsExceptionAndTextAtTheExactLimits) {
  start(true);
  Member& m = join(L"pilot");
  rti1516::RTIambassador& rti = *m.rti;
  // Draft stays unpublished (the privilege to delete comes with any attribute published).
  rti.publishObjectClassAttributes(ship, rti1516::AttributeHandleSet{position, cargo});
  // Signal is published and Horn is left out on purpose: the rows for sending use Horn to reach
  // the refusal for a class that is not published.
  rti.publishInteractionClass(signal);
  const rti1516::RegionHandle q = region(rti, 2, 5);
  // Created and bounded, never committed: the last slot of the region table.
  const rti1516::RegionHandle u = rti.createRegion(rti1516::DimensionHandleSet{quay});
  rti.setRangeBounds(u, quay, rti1516::RangeBounds(1, 3));
  // The expected texts below name regions 1, 2 and 3 literally: the committed one, the uncommitted
  // one and the first handle past the table. If the numbering differed, those rows would fail for
  // the wrong reason, so the test stops here instead.
  ASSERT_EQ("1", id(q));
  ASSERT_EQ("2", id(u));
  // Handles no service gave out, decoded from raw numbers around the limits. With two regions
  // made, 0 lies below the first and 3 just past the last. The pair 2^32 - 1 and 2^32 straddles
  // the point where the refusal changes: the first is an invalid region, the second a region some
  // other federate created.
  const rti1516::RegionHandle zero = rti.decodeRegionHandle(encoded(9, 0, 8));
  const rti1516::RegionHandle pastTable = rti.decodeRegionHandle(encoded(9, 3, 8));
  const rti1516::RegionHandle top32 = rti.decodeRegionHandle(encoded(9, 0xFFFFFFFFull, 8));
  const rti1516::RegionHandle above32 = rti.decodeRegionHandle(encoded(9, 0x100000000ull, 8));
  // The classes of the model end with Ship.Tug and Horn.
  const std::uint32_t lastClass = static_cast<std::uint32_t>(std::stoul(id(tug)));
  const std::uint32_t lastInteraction = static_cast<std::uint32_t>(std::stoul(id(horn)));
  // One more than the handle of Tug or Horn is taken as the first undefined class, which holds
  // only while these have the highest handles. The assertions catch a numbering in which the
  // subclass or the later interaction class comes first.
  ASSERT_GT(lastClass, std::stoul(id(ship)));
  ASSERT_GT(lastInteraction, std::stoul(id(signal)));
  const rti1516::ObjectClassHandle noClass = rti.decodeObjectClassHandle(encoded(2, lastClass + 1));
  const rti1516::InteractionClassHandle noInteraction = rti.decodeInteractionClassHandle(encoded(3, lastInteraction + 1));
  // A well-formed handle under which no object was registered. Texts print it in decimal, as
  // 2147418113.
  const rti1516::ObjectInstanceHandle noObject = rti.decodeObjectInstanceHandle(encoded(4, 0x7FFF0001u));
  const std::string s = id(ship), quayId = id(quay);
  const std::string invalidClass = "Invalid object class handle " + std::to_string(lastClass + 1);
  const std::string invalidInteraction = "Invalid interaction class handle " + std::to_string(lastInteraction + 1);
  const std::string notHere = "Region 4294967296 was not created by this federate";
  const std::string uncommitted = "Region 2 has no committed range in every dimension";
  const std::string noPower = "Object class " + s + " has no attribute " + id(power);
  // Cargo has no dimension in the model, so a region on Quay can never suit it. The text names
  // region 1, which is q; being committed, it passes the earlier region checks and leaves the
  // context as the one thing wrong.
  const std::string cargoContext =
      "Region 1: dimension " + quayId + " is not available to attribute " + id(cargo) + " of object class " + s;
  const rti1516::AttributeHandleSet justPosition{position}, justCargo{cargo}, justPower{power};
  const rti1516::RegionHandleSet inQ{q};
  const rti1516::VariableLengthData tag("t", 1);

  // Registration: the class, its publication, each attribute, then each region of each pair.
  auto registers = [&](rti1516::ObjectClassHandle c, const rti1516::AttributeHandleSet& a,
                       const rti1516::RegionHandle& r) {
    // Nothing is called here: the result is a closure that check() runs later. It copies the
    // class, the attributes and the region, so it does not depend on the lifetime of the
    // arguments, while the ambassador is held by reference and lives through the whole test.
    return [&rti, c, a, r] { rti.registerObjectInstanceWithRegions(c, pairs(a, rti1516::RegionHandleSet{r})); };
  };
  // A row is a description, the call, the name of the expected exception and its text; where the
  // last two are empty, the call must succeed. The row for the unpublished last class uses Tug
  // with its own attribute Power, so that publication is the first thing to fail, and the row for
  // Draft gets past the class because Ship itself is published.
  check({
      {"register: a class one past the last", registers(noClass, justPosition, q), "ObjectClassNotDefined",
       invalidClass},
      {"register, named: a class one past the last",
       [&] { rti.registerObjectInstanceWithRegions(noClass, pairs(justPosition, inQ), L"Ark"); },
       "ObjectClassNotDefined", invalidClass},
      {"register: the last class, unpublished", registers(tug, justPower, q), "ObjectClassNotPublished",
       "Object class " + id(tug) + " is not published"},
      {"register: an attribute of the subclass", registers(ship, justPower, q), "AttributeNotDefined", noPower},
      {"register: an attribute not published", registers(ship, rti1516::AttributeHandleSet{draft}, q),
       "AttributeNotPublished", "Object class " + s + " does not publish attribute " + id(draft)},
      {"register: a region handle of 2^32", registers(ship, justPosition, above32), "RegionNotCreatedByThisFederate",
       notHere},
      {"register: a region handle of 2^32 - 1", registers(ship, justPosition, top32), "InvalidRegion",
       "Invalid region handle 4294967295"},
      {"register: region handle 0", registers(ship, justPosition, zero), "InvalidRegion", "Invalid region handle 0"},
      {"register: one past the region table", registers(ship, justPosition, pastTable), "InvalidRegion",
       "Invalid region handle 3"},
      {"register: the last slot, not committed", registers(ship, justPosition, u), "InvalidRegion", uncommitted},
      {"register: a region of a dimension the attribute lacks", registers(ship, justCargo, q),
       "InvalidRegionContext", cargoContext},
  });

  // Subscription: the class, each attribute and region, then the update rate designator.
  auto subscribes = [&](rti1516::ObjectClassHandle c, const rti1516::AttributeHandleSet& a,
                        const rti1516::RegionHandle& r, const std::wstring& rate = L"") {
    // The empty default for the rate stands for no designator. The one row that gives a rate has a
    // valid class, attribute and region, so the call gets as far as that last check.
    return [&rti, c, a, r, rate] {
      rti.subscribeObjectClassAttributesWithRegions(c, pairs(a, rti1516::RegionHandleSet{r}), true, rate);
    };
  };
  check({
      {"subscribe: a class one past the last", subscribes(noClass, justPosition, q), "ObjectClassNotDefined",
       invalidClass},
      {"subscribe: an attribute of the subclass", subscribes(ship, justPower, q), "AttributeNotDefined", noPower},
      {"subscribe: a region handle of 2^32", subscribes(ship, justPosition, above32), "RegionNotCreatedByThisFederate",
       notHere},
      {"subscribe: one past the region table", subscribes(ship, justPosition, pastTable), "InvalidRegion",
       "Invalid region handle 3"},
      {"subscribe: the last slot, not committed", subscribes(ship, justPosition, u), "InvalidRegion", uncommitted},
      {"subscribe: a region of a dimension the attribute lacks", subscribes(ship, justCargo, q),
       "InvalidRegionContext", cargoContext},
      // The 2000 form of the model has no update rates.
      {"subscribe: an update rate designator", subscribes(ship, justPosition, q, L"Fast"),
       "InvalidUpdateRateDesignator", "No update rate named Fast"},
  });

  // Unsubscription checks handles only: an uncommitted region or a class never subscribed passes.
  auto unsubscribes = [&](rti1516::ObjectClassHandle c, const rti1516::AttributeHandleSet& a,
                          const rti1516::RegionHandle& r) {
    return [&rti, c, a, r] { rti.unsubscribeObjectClassAttributesWithRegions(c, pairs(a, rti1516::RegionHandleSet{r})); };
  };
  // The last two rows expect success. Tug was never subscribed, and region 2 is the uncommitted
  // one that subscription refused just above; here a handle within the table is enough.
  check({
      {"unsubscribe: a class one past the last", unsubscribes(noClass, justPosition, q), "ObjectClassNotDefined",
       invalidClass},
      {"unsubscribe: an attribute of the subclass", unsubscribes(ship, justPower, q), "AttributeNotDefined", noPower},
      {"unsubscribe: a region handle of 2^32", unsubscribes(ship, justPosition, above32),
       "RegionNotCreatedByThisFederate", notHere},
      {"unsubscribe: one past the region table", unsubscribes(ship, justPosition, pastTable), "InvalidRegion",
       "Invalid region handle 3"},
      {"unsubscribe: the last class, never subscribed", unsubscribes(tug, justPower, q), "", ""},
      {"unsubscribe: the last slot, not committed", unsubscribes(ship, justPosition, u), "", ""},
  });

  // Association: the object first, then as for registration, without the publication.
  const rti1516::ObjectInstanceHandle ark = rti.registerObjectInstanceWithRegions(ship, pairs(justPosition, inQ));
  // One builder serves both directions, chosen by the flag, so that the rows for association and
  // its undoing differ in nothing else.
  auto associates = [&](bool associate, rti1516::ObjectInstanceHandle o, const rti1516::AttributeHandleSet& a,
                        const rti1516::RegionHandle& r) {
    return [&rti, associate, o, a, r] {
      if (associate)
        rti.associateRegionsForUpdates(o, pairs(a, rti1516::RegionHandleSet{r}));
      else
        rti.unassociateRegionsForUpdates(o, pairs(a, rti1516::RegionHandleSet{r}));
    };
  };
  const std::string unknown = "Object instance " + std::to_string(0x7FFF0001u) + " is not known";
  // Both services look at the object first, then the attribute, then the region handle. Ark was
  // registered with Position alone, yet the Cargo row still gets as far as the context check:
  // Cargo is an attribute of Ship, and what is wrong is the dimension of the region.
  check({
      {"associate: an unknown object", associates(true, noObject, justPosition, q), "ObjectInstanceNotKnown", unknown},
      {"associate: an attribute of the subclass", associates(true, ark, justPower, q), "AttributeNotDefined", noPower},
      {"associate: a region handle of 2^32", associates(true, ark, justPosition, above32),
       "RegionNotCreatedByThisFederate", notHere},
      {"associate: one past the region table", associates(true, ark, justPosition, pastTable), "InvalidRegion",
       "Invalid region handle 3"},
      {"associate: the last slot, not committed", associates(true, ark, justPosition, u), "InvalidRegion",
       uncommitted},
      {"associate: a region of a dimension the attribute lacks", associates(true, ark, justCargo, q),
       "InvalidRegionContext", cargoContext},
      {"unassociate: an unknown object", associates(false, noObject, justPosition, q), "ObjectInstanceNotKnown",
       unknown},
      {"unassociate: an attribute of the subclass", associates(false, ark, justPower, q), "AttributeNotDefined",
       noPower},
      {"unassociate: a region handle of 2^32", associates(false, ark, justPosition, above32),
       "RegionNotCreatedByThisFederate", notHere},
      {"unassociate: one past the region table", associates(false, ark, justPosition, pastTable), "InvalidRegion",
       "Invalid region handle 3"},
  });

  // Interaction classes: the class, then each region, committed and of the class's dimensions.
  const std::string hornContext = "Region 1: dimension " + quayId + " is not available to interaction class " + id(horn);
  // The number selects the service: 0 subscribes, 1 unsubscribes, 2 sends. It is copied into the
  // closure, so a row keeps its service whatever the loop variable does next.
  auto interactionCalls = [&](int which, rti1516::InteractionClassHandle c, const rti1516::RegionHandle& r) {
    return [&rti, which, c, r] {
      const rti1516::RegionHandleSet set{r};
      if (which == 0) rti.subscribeInteractionClassWithRegions(c, set, true);
      if (which == 1) rti.unsubscribeInteractionClassWithRegions(c, set);
      if (which == 2) rti.sendInteractionWithRegions(c, rti1516::ParameterHandleValueMap(), set, rti1516::VariableLengthData());
    };
  };
  // These rows hold alike for the three services. Note the last one: unsubscribing an interaction
  // class refuses an uncommitted region, whereas unsubscribing object class attributes lets the
  // same region pass.
  for (int which = 0; which < 3; ++which) {
    const std::string name = which == 0 ? "subscribe interaction" : which == 1 ? "unsubscribe interaction" : "send";
    check({
        {name + ": a class one past the last", interactionCalls(which, noInteraction, q), "InteractionClassNotDefined",
         invalidInteraction},
        {name + ": a region handle of 2^32", interactionCalls(which, signal, above32), "RegionNotCreatedByThisFederate",
         notHere},
        {name + ": region handle 0", interactionCalls(which, signal, zero), "InvalidRegion", "Invalid region handle 0"},
        {name + ": one past the region table", interactionCalls(which, signal, pastTable), "InvalidRegion",
         "Invalid region handle 3"},
        {name + ": the last slot, not committed", interactionCalls(which, signal, u), "InvalidRegion", uncommitted},
    });
  }
  // Horn is not published, yet its first sending rows are refused for the region or for the
  // parameter. Both are therefore checked ahead of publication, and the row that wants the
  // publication refusal has to come with no parameters and no regions.
  check({
      {"subscribe interaction: a region of a dimension the class lacks", interactionCalls(0, horn, q),
       "InvalidRegionContext", hornContext},
      {"send: a region of a dimension the class lacks", interactionCalls(2, horn, q), "InvalidRegionContext",
       hornContext},
      {"send: a parameter of another class",
       [&] {
         // Flag belongs to Signal, so it is a real parameter handle that is merely wrong for Horn.
         // The region set is empty to keep the context refusal out of the way.
         rti1516::ParameterHandleValueMap p;
         p[flag] = rti1516::VariableLengthData("f", 1);
         rti.sendInteractionWithRegions(horn, p, rti1516::RegionHandleSet(), tag);
       },
       "InteractionParameterNotDefined", "Interaction class " + id(horn) + " has no parameter " + id(flag)},
      {"send: a class not published",
       [&] { rti.sendInteractionWithRegions(horn, rti1516::ParameterHandleValueMap(), rti1516::RegionHandleSet(), tag); },
       "InteractionClassNotPublished", "Interaction class " + id(horn) + " is not published"},
  });
  // A time the federate may no longer send at: before its time plus its lookahead.
  rti.enableTimeRegulation(*interval(1.0));
  // Without this wait regulation might not be in force yet, and the refusal below would not be
  // about the lookahead. The callback arrives only while the federate evokes, which hears() does.
  EXPECT_EQ("regulating", m.hears("regulating"));
  // With a lookahead of 1.0 the earliest time to send at is the federate's time plus 1.0, so 0.5
  // is too early even for a federate still at time zero. The object is kept because the closure
  // and the expected text both use it.
  const std::unique_ptr<rti1516::LogicalTime> early = at(0.5);
  // Signal is published and region 1 is committed on its dimension, so the time is the one thing
  // left to refuse.
  check({{"send, timed: a time before the lookahead allows",
          [&] { rti.sendInteractionWithRegions(signal, rti1516::ParameterHandleValueMap(), inQ, tag, *early); },
          "InvalidLogicalTime", "Invalid logical time " + narrow(early->toString())}});

  // Update requests: the class, each attribute, then each region as for subscription.
  auto requests = [&](rti1516::ObjectClassHandle c, const rti1516::AttributeHandleSet& a,
                      const rti1516::RegionHandle& r) {
    // Builds a request with an empty tag. The class need not be one the federate subscribes to:
    // this federate asks about Ship without having subscribed to it.
    return [&rti, c, a, r] {
      rti.requestAttributeValueUpdateWithRegions(c, pairs(a, rti1516::RegionHandleSet{r}), rti1516::VariableLengthData());
    };
  };
  check({
      {"request: a class one past the last", requests(noClass, justPosition, q), "ObjectClassNotDefined", invalidClass},
      {"request: an attribute of the subclass", requests(ship, justPower, q), "AttributeNotDefined", noPower},
      {"request: a region handle of 2^32", requests(ship, justPosition, above32), "RegionNotCreatedByThisFederate",
       notHere},
      {"request: one past the region table", requests(ship, justPosition, pastTable), "InvalidRegion",
       "Invalid region handle 3"},
      {"request: the last slot, not committed", requests(ship, justPosition, u), "InvalidRegion", uncommitted},
      {"request: a region of a dimension the attribute lacks", requests(ship, justCargo, q), "InvalidRegionContext",
       cargoContext},
  });

  // Outside the federation every service refuses for that first; the subscription services
  // with nothing to subscribe return before any check.
  rti.resignFederationExecution(rti1516::DELETE_OBJECTS_THEN_DIVEST);
  const rti1516::AttributeHandleSetRegionHandleSetPairVector none;
  const std::string notJoined = "The federate is not joined to a federation execution";
  // Each entry takes the ambassador as its argument, so that the same calls can be made on the
  // federate that has just resigned and on one that never connected. The arguments were valid
  // while joined, which leaves the state of the federate as the reason for the refusal.
  const std::vector<std::pair<std::string, std::function<void(rti1516::RTIambassador&)>>> services = {
      {"registerObjectInstanceWithRegions",
       [&](rti1516::RTIambassador& a) { a.registerObjectInstanceWithRegions(ship, pairs(justPosition, inQ)); }},
      {"registerObjectInstanceWithRegions named",
       [&](rti1516::RTIambassador& a) { a.registerObjectInstanceWithRegions(ship, pairs(justPosition, inQ), L"Ark2"); }},
      {"associateRegionsForUpdates",
       [&](rti1516::RTIambassador& a) { a.associateRegionsForUpdates(ark, pairs(justPosition, inQ)); }},
      {"unassociateRegionsForUpdates",
       [&](rti1516::RTIambassador& a) { a.unassociateRegionsForUpdates(ark, pairs(justPosition, inQ)); }},
      {"subscribeObjectClassAttributesWithRegions",
       [&](rti1516::RTIambassador& a) { a.subscribeObjectClassAttributesWithRegions(ship, pairs(justPosition, inQ)); }},
      {"unsubscribeObjectClassAttributesWithRegions",
       [&](rti1516::RTIambassador& a) { a.unsubscribeObjectClassAttributesWithRegions(ship, pairs(justPosition, inQ)); }},
      {"subscribeInteractionClassWithRegions",
       [&](rti1516::RTIambassador& a) { a.subscribeInteractionClassWithRegions(signal, inQ); }},
      {"unsubscribeInteractionClassWithRegions",
       [&](rti1516::RTIambassador& a) { a.unsubscribeInteractionClassWithRegions(signal, inQ); }},
      {"sendInteractionWithRegions",
       [&](rti1516::RTIambassador& a) {
         a.sendInteractionWithRegions(signal, rti1516::ParameterHandleValueMap(), inQ, tag);
       }},
      {"sendInteractionWithRegions timed",
       [&](rti1516::RTIambassador& a) {
         a.sendInteractionWithRegions(signal, rti1516::ParameterHandleValueMap(), inQ, tag, *at(9.0));
       }},
      {"requestAttributeValueUpdateWithRegions",
       [&](rti1516::RTIambassador& a) { a.requestAttributeValueUpdateWithRegions(ship, pairs(justPosition, inQ), tag); }},
  };
  // thrown() gives the name of the exception and puts its text in said, so both halves of the
  // refusal are compared. The service's name is added to the message because the loop would
  // otherwise not show which entry failed.
  for (const auto& [name, call] : services) {
    std::string said;
    EXPECT_EQ("FederateNotExecutionMember", thrown([&] { call(rti); }, &said)) << name;
    EXPECT_EQ(notJoined, said) << name;
  }
  // These two differ from the same services in the table above by the empty list alone, and they
  // return quietly though the federate has resigned. Code that uses the call to probe for
  // membership would learn nothing from it.
  check({
      {"subscribe, no pairs, not joined", [&] { rti.subscribeObjectClassAttributesWithRegions(ship, none); }, "", ""},
      {"unsubscribe, no pairs, not joined", [&] { rti.unsubscribeObjectClassAttributesWithRegions(ship, none); }, "",
       ""},
  });
  // Made but not connected. The connection is checked before membership, so the same calls now
  // give NotConnected where the resigned federate got FederateNotExecutionMember.
  std::unique_ptr<rti1516::RTIambassador> idle = a2000::makeAmbassador();
  for (const auto& [name, call] : services) {
    std::string said;
    EXPECT_EQ("NotConnected", thrown([&] { call(*idle); }, &said)) << name;
    EXPECT_EQ("The federate is not connected", said) << name;
  }
}

// Reflections and interactions with the sender's regions come in the 2000 forms that carry them:
// a receive-order reflection names the sender's update region, whose dimensions and bounds the
// receiver is told while the callback runs and no longer after it; an interaction names none (its
// regions travel as forms, not as regions of the sender the receiver could ask about) yet comes in
// that form.
TEST_F(Regions2000, TheSendersRegionsComeWithTheCallbacksThatCarryThem) {
  start(true);
  Member& owner = join(L"owner");
  Member& watcher = join(L"watcher");
  rti1516::RTIambassador& a = *owner.rti;
  rti1516::RTIambassador& b = *watcher.rti;
  // The two attributes cover both orders: Position is received in receive order, Draft in
  // time-stamp order by the model, so the later timed update needs no change of order for it.
  a.publishObjectClassAttributes(ship, rti1516::AttributeHandleSet{position, draft});
  a.publishInteractionClass(signal);
  a.enableAttributeRelevanceAdvisorySwitch();
  // The ranges [2, 5) and [4, 8) share just [4, 5), which is enough for delivery. They differ at
  // both ends, so the bounds in a reflection show plainly whose region was conveyed.
  const rti1516::RegionHandle mine = region(a, 2, 5);
  const rti1516::RegionHandle theirs = region(b, 4, 8);
  b.subscribeObjectClassAttributesWithRegions(ship, pairs(rti1516::AttributeHandleSet{position, draft}, {theirs}));
  b.subscribeInteractionClassWithRegions(signal, {theirs});
  const rti1516::ObjectInstanceHandle ark =
      a.registerObjectInstanceWithRegions(ship, pairs(rti1516::AttributeHandleSet{position, draft}, {mine}));
  EXPECT_EQ("discover " + id(ark), watcher.hears("discover "));
  // The owner updates once it knows of the subscriber and has told it its update region.
  EXPECT_EQ("on " + id(ark), owner.hears("on "));

  rti1516::AttributeHandleValueMap update;
  update[position] = rti1516::VariableLengthData("P", 1);
  a.updateAttributeValues(ark, update, rti1516::VariableLengthData());
  // The bounds are the sender's full range 2..5, neither cut down to the overlap nor replaced by
  // the watcher's own 4..8. The first 1 counts regions, the second the dimensions of that region.
  EXPECT_EQ("reflect P regions 1 1:2..5", watcher.hears("reflect "));
  // An assertion that ends the test, because the next line dereferences the first element of the
  // set.
  ASSERT_EQ(1u, watcher.told.lastSent.size());
  const rti1516::RegionHandle sent = *watcher.told.lastSent.begin();
  EXPECT_NE(id(mine), id(sent)) << "the sender's region is named apart from the receiver's own";
  // The very question that regions() had answered a moment ago, inside the callback, is refused
  // once the callback is over. A federate that needs the bounds later must copy them while it is
  // being called.
  EXPECT_EQ("InvalidRegion", thrown([&] { b.getRangeBounds(sent, quay); })) << "asked after the callback";

  rti1516::ParameterHandleValueMap parameters;
  parameters[flag] = rti1516::VariableLengthData("F", 1);
  a.sendInteractionWithRegions(signal, parameters, {mine}, rti1516::VariableLengthData());
  // The interaction was sent with a region, yet the set that arrives is empty. The count 0 still
  // differs from "plain": it proves that the form with a region argument was called.
  EXPECT_EQ("receive F regions 0", watcher.hears("receive "));

  // Time-stamped, from a regulating owner to a receiver that is not constrained: the forms with
  // time, received order and retraction handle. A time-stamped update names its update region set
  // as any other does, so its reflection names the sender's region; the interaction carries its
  // regions and comes in the form with them.
  a.enableTimeRegulation(*interval(1.0));
  EXPECT_EQ("regulating", owner.hears("regulating"));
  // The model gives Signal receive order. It is changed so that the timed send below goes out in
  // time-stamp order and arrives with a time and a retraction handle.
  a.changeInteractionOrderType(signal, rti1516::TIMESTAMP);
  rti1516::AttributeHandleValueMap deep;
  deep[draft] = rti1516::VariableLengthData("D", 1);
  // Time 3.0 lies beyond the lookahead of 1.0 and so may be sent. The watcher is not constrained
  // and gets it without asking for a time advance.
  a.updateAttributeValues(ark, deep, rti1516::VariableLengthData(), *at(3.0));
  EXPECT_EQ("reflect D at " + narrow(at(3.0)->toString()) + " retractable regions 1 1:2..5", watcher.hears("reflect "));
  a.sendInteractionWithRegions(signal, parameters, {mine}, rti1516::VariableLengthData(), *at(4.0));
  EXPECT_EQ("receive F at " + narrow(at(4.0)->toString()) + " retractable regions 0", watcher.hears("receive "));

  // Moved out of the receiver's region: nothing more reaches it; the plain interaction that
  // follows shows the update went before it.
  a.setRangeBounds(mine, quay, rti1516::RangeBounds(9, 11));
  // The new range takes effect with the commit, not with setRangeBounds. [9, 11) has nothing in
  // common with the watcher's [4, 8), so Position and Draft, which both hang on this region, leave
  // its scope.
  a.commitRegionModifications({mine});
  a.updateAttributeValues(ark, update, rti1516::VariableLengthData());
  a.changeInteractionOrderType(signal, rti1516::RECEIVE);
  // Sent with an empty region set, so the region that moved away does not hold it back. It arrives
  // as "regions 0", the same form as an interaction sent with a region.
  a.sendInteractionWithRegions(signal, parameters, {}, rti1516::VariableLengthData());
  EXPECT_EQ("receive F regions 0", watcher.hears("receive "));
  // hears() passes over lines with another prefix, so a stray reflection before the fence would
  // have gone unnoticed above. The whole log is therefore searched for the line the update would
  // have left with the new bounds.
  for (const std::string& line : watcher.told.lines()) EXPECT_NE("reflect P regions 1 1:9..11", line);
}

// A reflection delivered while another that carries regions is in progress (the federate evokes
// callbacks from inside it) comes in the plain form, and the outer callback's regions still
// answer once the inner one is over.
TEST_F(Regions2000, ANestedReflectionLeavesTheOuterCallbacksRegionsInPlace) {
  // Conveyed regions are needed here, since the nested delivery is started from regions(), which
  // runs only in the forms that carry them.
  start(true);
  Member& owner = join(L"owner");
  Member& watcher = join(L"watcher");
  rti1516::RTIambassador& a = *owner.rti;
  rti1516::RTIambassador& b = *watcher.rti;
  a.enableAttributeRelevanceAdvisorySwitch();
  a.publishObjectClassAttributes(ship, rti1516::AttributeHandleSet{position});
  const rti1516::RegionHandle mine = region(a, 2, 5);
  b.subscribeObjectClassAttributesWithRegions(ship, pairs(rti1516::AttributeHandleSet{position}, {region(b, 4, 8)}));
  const rti1516::ObjectInstanceHandle ark =
      a.registerObjectInstanceWithRegions(ship, pairs(rti1516::AttributeHandleSet{position}, {mine}));
  EXPECT_EQ("discover " + id(ark), watcher.hears("discover "));
  EXPECT_EQ("on " + id(ark), owner.hears("on "));
  // Two updates are sent before the watcher evokes again. The first becomes the outer callback,
  // and the second is what the action inside it waits for.
  for (const char* value : {"1", "2"}) {
    rti1516::AttributeHandleValueMap update;
    update[position] = rti1516::VariableLengthData(value, 1);
    a.updateAttributeValues(ark, update, rti1516::VariableLengthData());
  }
  // Set after the discovery and before the first reflection is evoked, so that it runs in the
  // callback for value 1. It captures the test's locals by reference, which holds because it runs
  // within the hears() call below.
  watcher.told.inside = [&] {
    waitUntil(
        [&] {
          // Evoking from within a callback is the point of the test: it delivers the second
          // reflection while the first has not returned. It is repeated in short steps, as the
          // second update may still be under way.
          b.evokeCallback(0.05);
          const std::vector<std::string> lines = watcher.told.lines();
          return !lines.empty() && lines.back().rfind("reflect 2", 0) == 0;
        },
        10000);
  };
  // The inner line comes first in the log, though its update was sent second, because the outer
  // callback writes its line after the action has returned. It is plain although the switch is on
  // and the update was sent from the same region.
  EXPECT_EQ("reflect 2 plain", watcher.hears("reflect "));
  // The outer callback asks for dimensions and bounds after the inner one has ended. The answer
  // 2..5 shows that the nested delivery did not withdraw its regions.
  EXPECT_EQ("reflect 1 regions 1 1:2..5", watcher.hears("reflect "));
}

// The counterpart with the conveying switch off: the same ranges, the same overlap on [4, 5) and
// the same calls by the sender, so that the form of the callbacks is what changes.
TEST_F(Regions2000, WithoutTheSwitchTheSameDeliveriesComeInThePlainForms) {
  start(false);
  Member& owner = join(L"owner");
  Member& watcher = join(L"watcher");
  rti1516::RTIambassador& a = *owner.rti;
  rti1516::RTIambassador& b = *watcher.rti;
  a.publishObjectClassAttributes(ship, rti1516::AttributeHandleSet{position});
  a.publishInteractionClass(signal);
  a.enableAttributeRelevanceAdvisorySwitch();
  const rti1516::RegionHandle mine = region(a, 2, 5);
  const rti1516::RegionHandle theirs = region(b, 4, 8);
  b.subscribeObjectClassAttributesWithRegions(ship, pairs(rti1516::AttributeHandleSet{position}, {theirs}));
  b.subscribeInteractionClassWithRegions(signal, {theirs});
  const rti1516::ObjectInstanceHandle ark =
      a.registerObjectInstanceWithRegions(ship, pairs(rti1516::AttributeHandleSet{position}, {mine}));
  EXPECT_EQ("discover " + id(ark), watcher.hears("discover "));
  EXPECT_EQ("on " + id(ark), owner.hears("on "));
  rti1516::AttributeHandleValueMap update;
  update[position] = rti1516::VariableLengthData("P", 1);
  a.updateAttributeValues(ark, update, rti1516::VariableLengthData());
  // The update still travels through the overlap of the regions; what is gone is the region set in
  // the callback, and with it the handle the watcher could have asked about.
  EXPECT_EQ("reflect P plain", watcher.hears("reflect "));
  rti1516::ParameterHandleValueMap parameters;
  parameters[flag] = rti1516::VariableLengthData("F", 1);
  a.sendInteractionWithRegions(signal, parameters, {mine}, rti1516::VariableLengthData());
  // With the switch on, the same send arrived as "regions 0". Here there is no region argument at
  // all, which is why the log keeps an empty set apart from none.
  EXPECT_EQ("receive F plain", watcher.hears("receive "));
}

}  // namespace
