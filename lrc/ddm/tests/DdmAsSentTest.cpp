// Updates judged by the regions they were sent with, at message level: a joined LRC with data
// distribution management, the scripted CRC process and members played by the test (abonents
// under federate handles, real transport in private namespaces). The owner's side: what a
// version of an update region set names, whom the owner tells each version before an update
// names it, and whom it addresses in the window after a change. The subscriber's side: each
// reflection judged once, when it comes, by the state of its sender's set that it names. And
// an RTI instance coming into scope with regions asks its federate's agent for its set.
#include <gtest/gtest.h>

#include <RTI/RTI1516.h>
#include <RTI/time/HLAfloat64Interval.h>
#include <RTI/time/HLAfloat64Time.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fdd/FDDmanager.h"
#include "hla/types/HandleFriends.h"
#include "lrc/core/TimeMgrLRC.h"
#include "lrc/core/tests/LrcFederationFixture.h"
#include "lrc/ddm/DDM.h"
#include "lrc/ddm/tests/DdmPeer.h"
#include "lrc/ddm/tests/DdmTestSupport.h"
#include "lrc/mom/MOM_LRC.h"
#include "lrc/objects/AttributeInstance.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/KnownObjects.h"
#include "lrc/objects/OMmgrLRC.h"
#include "lrc/objects/ObjectInstanceLRC.h"
#include "messages/MsgAttributeValues.h"
#include "messages/MsgBasic.h"
#include "messages/MsgName.h"
#include "messages/MsgRawData.h"
#include "runtime/linux_gates.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"

namespace {

using namespace ddmtest;
using ltest::narrow;
using zorv::test::waitUntil;

// Sodas whose cups lie on BarQuantity, and the main course served, on WaiterId.
const char* const kModule = R"(<?xml version="1.0" encoding="UTF-8"?>
<objectModel xmlns="http://standards.ieee.org/IEEE1516-2010">
<modelIdentification><name>AsSent</name><type>FOM</type><version>1.0</version>
 <purpose>Sodas and served courses on two dimensions</purpose></modelIdentification>
<objects><objectClass><name>HLAobjectRoot</name>
 <objectClass><name>Food</name><sharing>Neither</sharing>
  <objectClass><name>Drink</name><sharing>PublishSubscribe</sharing>
   <attribute><name>NumberCups</name><dataType>HLAunicodeString</dataType><updateType>Conditional</updateType>
    <updateCondition>On change</updateCondition><ownership>NoTransfer</ownership><sharing>PublishSubscribe</sharing>
    <dimensions><dimension>BarQuantity</dimension></dimensions><transportation>HLAreliable</transportation>
    <order>Receive</order></attribute>
   <attribute><name>Flavor</name><dataType>HLAunicodeString</dataType><updateType>Conditional</updateType>
    <updateCondition>On change</updateCondition><ownership>NoTransfer</ownership><sharing>PublishSubscribe</sharing>
    <dimensions><dimension>BarQuantity</dimension></dimensions><transportation>HLAreliable</transportation>
    <order>Receive</order></attribute>
   <objectClass><name>Soda</name><sharing>PublishSubscribe</sharing></objectClass>
  </objectClass>
 </objectClass></objectClass></objects>
<interactions><interactionClass><name>HLAinteractionRoot</name>
 <interactionClass><name>MainCourseServed</name><sharing>PublishSubscribe</sharing>
  <dimensions><dimension>WaiterId</dimension></dimensions><transportation>HLAreliable</transportation>
  <order>Receive</order>
  <parameter><name>TemperatureOk</name><dataType>HLAunicodeString</dataType></parameter>
 </interactionClass>
</interactionClass></interactions>
<dimensions>
 <dimension><name>BarQuantity</name><dataType>HLAinteger32BE</dataType><upperBound>1000</upperBound>
  <normalization>linear</normalization><value>Excluded</value></dimension>
 <dimension><name>WaiterId</name><dataType>HLAinteger32BE</dataType><upperBound>1000</upperBound>
  <normalization>linear</normalization><value>Excluded</value></dimension>
</dimensions>
</objectModel>
)";

std::string id(const rti1516e::ObjectInstanceHandle& h) {
  return std::to_string(rti1516e::ObjectInstanceHandleFriend::getId(h));
}

// Writes down what the federate is told, one line each: "discover O", "in scope O",
// "out of scope O", "reflect O v", "reserved NAME".
class Told : public ltest::CountingAmbassador {
 public:
  void objectInstanceNameReservationSucceeded(std::wstring const& name) override { add("reserved " + narrow(name)); }
  void discoverObjectInstance(rti1516e::ObjectInstanceHandle o, rti1516e::ObjectClassHandle,
                              std::wstring const&) override {
    add("discover " + id(o));
  }
  void discoverObjectInstance(rti1516e::ObjectInstanceHandle o, rti1516e::ObjectClassHandle, std::wstring const&,
                              rti1516e::FederateHandle) override {
    add("discover " + id(o));
  }
  void attributesInScope(rti1516e::ObjectInstanceHandle o, rti1516e::AttributeHandleSet const&) override {
    add("in scope " + id(o));
  }
  void attributesOutOfScope(rti1516e::ObjectInstanceHandle o, rti1516e::AttributeHandleSet const&) override {
    add("out of scope " + id(o));
  }
  void reflectAttributeValues(rti1516e::ObjectInstanceHandle o, rti1516e::AttributeHandleValueMap const& values,
                              rti1516e::VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                              rti1516e::SupplementalReflectInfo) override {
    std::string text;
    for (const auto& v : values) text += std::string(static_cast<const char*>(v.second.data()), v.second.size());
    add("reflect " + id(o) + " " + text);
  }

  std::vector<std::string> all() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
  }

 private:
  void add(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lines.push_back(line);
  }
  mutable std::mutex m_lock;
  std::vector<std::string> m_lines;
};

class AsSent : public ddmtest::PeerFixture {
 protected:
  // The module of this test, not the outside object models.
  void SetUp() override {
    ASSERT_TRUE(zorv::test::writeTextFile("as-sent.xml", kModule));
    restaurant = L"as-sent.xml";
  }
  void TearDown() override {
    peer.reset();
    other.reset();
    stack.reset();
  }

  // Self joined with data distribution management (and the MOM, and time management, when
  // asked), two members the test plays.
  void joinSelf(std::uint32_t capabilities = 1, bool time = false, const std::string& more = "") {
    home = ltest::makeHome(std::string(ltest::kQuickConfig) + "RTI_SERVICES.USE_DDM=ДА\n" +
                           (time ? "RTI_SERVICES.USE_TIME_MANAGEMENT=ДА\n" : "") + more);
    crc = std::make_unique<ltest::FakeCrc>();
    crc->board()->capabilities = capabilities;
    stack = newStack();
    lrc = stack->lrc();
    lrc->connect(&told, zorv::LRC::kEvoked, L"");
    create(L"AsSent");
    self = lrc->joinFederationExecution(L"self", L"AsSent", L"AsSent", {});
    ddm = stack->ddm();
    dm = stack->declarationManager();
    om = stack->objectManager();
    ASSERT_NE(nullptr, ddm);
    lrc->enableAttributeScopeAdvisorySwitch();
    quantity = lrc->getDimensionId(L"BarQuantity");
    soda = lrc->getObjectClassId(L"Food.Drink.Soda");
    cups = lrc->getAttributeId(soda, L"NumberCups");
    flavor = lrc->getAttributeId(soda, L"Flavor");
    peer = member(self + 1);
    other = member(self + 2);
  }

  // Self's callbacks after everything the peer sent and the central component put so far: the
  // peer's fence is answered behind the peer's messages, and a name notice of the central
  // component is delivered behind the rest. The fence lines are left out.
  std::vector<std::string> callbacks() {
    bool ok = false;
    peer->drain(self, &ok);
    EXPECT_TRUE(ok);
    return fenced([&] { return told.all(); });
  }

  std::uint64_t region(std::uint32_t dimension, std::uint64_t lower, std::uint64_t upper) {
    const std::uint64_t r = ddm->createRegionTemplate({dimension});
    ddm->setRangeBounds(r, dimension, zorv::DdmBounds{lower, upper});
    ddm->commitRegionModifications({r});
    return r;
  }
  void move(std::uint64_t r, std::uint64_t lower, std::uint64_t upper) {
    ddm->setRangeBounds(r, quantity, zorv::DdmBounds{lower, upper});
    ddm->commitRegionModifications({r});
  }
  void update(std::uint32_t object) {
    rti1516e::AttributeHandleValueMap values;
    values[rti1516e::AttributeHandleFriend::create(cups)] = rti1516e::VariableLengthData("v", 1);
    om->updateAttributeValues(object, values, rti1516e::VariableLengthData());
  }

  // What `who` was sent: each message as "129 vK" (a set's form and its version), "88 vK" (an
  // update naming version K), or its type.
  static std::string heard(Peer& who, std::uint32_t from) {
    bool ok = false;
    std::string out;
    for (const auto& m : who.drain(from, &ok)) {
      std::string one = std::to_string(m->getType());
      if (m->getType() == 129) {
        const auto& raw = static_cast<const zorv::MsgRawData&>(*m);
        zorv::SetHeaderForm header;
        if (zorv::UpdateRegionSetBasic::getPropFromSerialized(raw.getData(), raw.getDataLength(), header))
          one += " v" + std::to_string(header.version);
      } else if (m->getType() == 88) {
        const auto& values = static_cast<const zorv::MsgAttributeValues&>(*m);
        one += " v" + std::to_string(values.getRegionSetVersion()) + (values.isTSO() ? " in time-stamp order" : "");
      }
      out += (out.empty() ? "" : ", ") + one;
    }
    return ok ? out : "no answer to the fence";
  }

  // The peer's update region set `set` of the object at a version: one region on BarQuantity.
  zorv::MsgRawData peerSet(std::uint32_t object, std::uint64_t set, std::uint32_t version, std::uint32_t lower,
                           std::uint32_t upper) {
    const Bytes form = updateSetForm(set, object, version, {cups}, {quantity},
                                     {{(std::uint64_t{peer->handle()} << 32) | set, {}, static_cast<std::uint32_t>(set),
                                       version, {{quantity, lower, upper}}}});
    return zorv::MsgRawData(zorv::MsgRawData::TYPE_129, static_cast<unsigned>(form.size()), form.data());
  }
  // The same, followed by the owner's word on its ways: per way, the latest version an update
  // named there before this form.
  zorv::MsgRawData peerSetWithWays(std::uint32_t object, std::uint64_t set, std::uint32_t version,
                                   std::uint32_t lower, std::uint32_t upper,
                                   const std::vector<std::pair<unsigned, std::uint32_t>>& ways) {
    Bytes form = updateSetForm(set, object, version, {cups}, {quantity},
                               {{(std::uint64_t{peer->handle()} << 32) | set, {}, static_cast<std::uint32_t>(set),
                                 version, {{quantity, lower, upper}}}});
    form.push_back(static_cast<std::uint8_t>(ways.size()));
    for (const auto& way : ways) {
      form.push_back(static_cast<std::uint8_t>(way.first));
      for (unsigned b = 0; b < 4; ++b) form.push_back(static_cast<std::uint8_t>(way.second >> (8 * b)));
    }
    return zorv::MsgRawData(zorv::MsgRawData::TYPE_129, static_cast<unsigned>(form.size()), form.data());
  }
  // An update of the peer's naming the set at a version, with the value v.
  bool peerUpdate(std::uint32_t object, std::uint64_t set, std::uint32_t version, const std::string& v,
                  zorv::TransportationTypeExt transportation = zorv::TRANSPORTATION_LL_RELIABLE) {
    const rti1516e::VariableLengthData value(v.data(), v.size());
    zorv::MsgAttributeValues m(transportation, object, {{cups, &value}},
                               rti1516e::VariableLengthData(), set, version, nullptr, 0);
    return peer->send(m, self);
  }

  zorv::UpdateRegionSet* setOf(std::uint32_t object) {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    zorv::ObjectInstanceLRC* record = om->knownObjects()->getObject(object);
    return record ? record->getAttributeInstance(*lrc->fdd(), cups)->getUpdateRegionSet() : nullptr;
  }

  Told told;
  std::unique_ptr<Peer> peer, other;
  zorv::DDM* ddm = nullptr;
  zorv::DMmgrLRC* dm = nullptr;
  zorv::OMmgrLRC* om = nullptr;
  std::uint32_t quantity = 0, soda = 0, cups = 0, flavor = 0;
};

rti1516e::AttributeHandleSet attributeSet(std::initializer_list<std::uint32_t> ids) {
  rti1516e::AttributeHandleSet out;
  for (std::uint32_t a : ids) out.insert(rti1516e::AttributeHandleFriend::create(a));
  return out;
}

// ---- the owner's side ----

// Registration makes a set at version 1; a commit that changes a region of the set, and each
// association or unassociation, raise the version by one; a commit that changes nothing keeps
// it. An addressee hears the set's form at a version once, ahead of the first update that names
// that version (or with the answer to its request, or the distribution after an association).
TEST_F(AsSent, EachVersionOfASetNamesItsRegionsAndEveryAddresseeHearsItBeforeAnUpdateNamesIt) {
  joinSelf();
  dm->publishObjectClassAttributes(soda, attributeSet({cups}));
  const std::uint64_t r = region(quantity, 0, 10);
  const std::uint32_t object = ddm->registerObjectInstanceWithRegions(soda, {{{cups}, {r}}}, nullptr);
  zorv::UpdateRegionSet* set = setOf(object);
  ASSERT_NE(nullptr, set);
  auto version = [&] {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    return set->getVersion();
  };
  EXPECT_EQ(1u, version());
  // The peer subscribes with regions (answered with the set) and says they meet (132); the other
  // member subscribes without regions.
  ASSERT_TRUE(peer->sendRaw(130, {object, cups}, self));
  ASSERT_TRUE(peer->sendRaw(132, {object, 0, cups}, self, {0x80}));
  EXPECT_EQ("129 v1", heard(*peer, self));
  ASSERT_TRUE(other->sendRaw(70, {object, 0, cups}, self, {0x80}));
  EXPECT_EQ("", heard(*other, self));

  update(object);
  EXPECT_EQ("88 v1", heard(*peer, self)) << "the answer told the peer version 1";
  EXPECT_EQ("129 v1, 88 v1", heard(*other, self)) << "the first update naming version 1 that reaches it";
  update(object);
  EXPECT_EQ("88 v1", heard(*peer, self));
  EXPECT_EQ("88 v1", heard(*other, self));

  // New bounds: version 2. The region's subscriber hears the bounds (128), and each addressee
  // the set at version 2 ahead of the first update naming it.
  move(r, 2, 12);
  EXPECT_EQ(2u, version());
  EXPECT_EQ("128", heard(*peer, self));
  update(object);
  EXPECT_EQ("129 v2, 88 v2", heard(*peer, self));
  EXPECT_EQ("129 v2, 88 v2", heard(*other, self));
  update(object);
  EXPECT_EQ("88 v2", heard(*peer, self));
  EXPECT_EQ("88 v2", heard(*other, self));

  // The same bounds again: nothing changes, nothing is sent.
  move(r, 2, 12);
  EXPECT_EQ(2u, version());
  EXPECT_EQ("", heard(*peer, self));

  // Each association and unassociation: one more version, told to the set's subscribers at once.
  const std::uint64_t r2 = region(quantity, 20, 30);
  ddm->associateRegionsForUpdates(object, {{{cups}, {r2}}});
  EXPECT_EQ(3u, version());
  EXPECT_EQ("129 v3", heard(*peer, self));
  ddm->unassociateRegionsForUpdates(object, {{{cups}, {r2}}});
  EXPECT_EQ(4u, version());
  EXPECT_EQ("129 v4", heard(*peer, self));
  update(object);
  EXPECT_EQ("88 v4", heard(*peer, self));
  EXPECT_EQ("129 v4, 88 v4", heard(*other, self));
}

// A regulating owner's update of an attribute in time-stamp order names its update region set
// like the others, so that its receivers judge it by its regions as well.
TEST_F(AsSent, ATimeStampedUpdateNamesItsSetLikeTheOthers) {
  joinSelf(1, true);
  dm->publishObjectClassAttributes(soda, attributeSet({cups}));
  const std::uint64_t r = region(quantity, 0, 10);
  const std::uint32_t object = ddm->registerObjectInstanceWithRegions(soda, {{{cups}, {r}}}, nullptr);
  ASSERT_TRUE(peer->sendRaw(130, {object, cups}, self));
  ASSERT_TRUE(peer->sendRaw(132, {object, 0, cups}, self, {0x80}));
  EXPECT_EQ("129 v1", heard(*peer, self));
  zorv::TimeMgrLRC* tm = stack->timeManager();
  ASSERT_NE(nullptr, tm);
  tm->enableTimeRegulation(rti1516e::HLAfloat64Interval(1.0));
  ASSERT_TRUE(crc->sendTime(119, 0, 0, 1000));
  ASSERT_TRUE(waitUntil(
      [&] {
        lrc->evokeMultipleCallbacks(0.0, 0.05);
        std::lock_guard<std::mutex> lock(lrc->stateMutex());
        return om->isTimeRegulating();
      },
      10000));
  om->changeAttributeOrderType(object, attributeSet({cups}), rti1516e::TIMESTAMP);
  rti1516e::AttributeHandleValueMap values;
  values[rti1516e::AttributeHandleFriend::create(cups)] = rti1516e::VariableLengthData("t", 1);
  EXPECT_NE(0u, om->updateAttributeValues(object, values, rti1516e::VariableLengthData(),
                                          rti1516e::HLAfloat64Time(5.0)));
  EXPECT_EQ("88 v1 in time-stamp order", heard(*peer, self));
}

// The window after a change is 100 milliseconds, both ends included: the window the owner's
// updates use, not one the test passes.
TEST(AsSentWindow, TheWindowAfterAChangeIsAHundredMillisecondsBothEndsIncluded) {
  EXPECT_EQ(100u, zorv::UpdateRegionSet::kChangeWindowMs);
  zorv::UpdateRegionSet set(1, 0x20001, nullptr, {7}, {1});
  const struct {
    std::uint64_t changed, now;
    bool within;
  } rows[] = {{1000, 1000, true}, {1000, 1100, true}, {1000, 1101, false}, {1000, 999, true}, {0, 101, false}};
  for (const auto& row : rows) {
    set.setModificationTime(row.changed);
    EXPECT_EQ(row.within, set.inChangeWindow(row.now)) << row.changed << " " << row.now;
  }
}

// Within the window after a change an update goes to every federate that subscribes an
// attribute of the set with regions, whether its regions meet or not; past it only to those
// whose regions meet, and the mark goes. A subscriber that withdraws leaves the set's
// subscribers: the list is made anew without it.
TEST_F(AsSent, InTheWindowAfterAChangeAnUpdateGoesToEverySubscriberOfTheSetAfterItOnlyWhereRegionsMeet) {
  joinSelf();
  dm->publishObjectClassAttributes(soda, attributeSet({cups}));
  const std::uint64_t r = region(quantity, 0, 10);
  const std::uint32_t object = ddm->registerObjectInstanceWithRegions(soda, {{{cups}, {r}}}, nullptr);
  zorv::UpdateRegionSet* set = setOf(object);
  ASSERT_NE(nullptr, set);
  // Both subscribe with regions; only the peer's meet.
  for (Peer* p : {peer.get(), other.get()}) ASSERT_TRUE(p->sendRaw(130, {object, cups}, self));
  ASSERT_TRUE(peer->sendRaw(132, {object, 0, cups}, self, {0x80}));
  EXPECT_EQ("129 v1", heard(*peer, self));
  EXPECT_EQ("129 v1", heard(*other, self));
  auto mark = [&](std::uint64_t ms) {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    set->setJustModified();
    set->setModificationTime(ms);
  };
  auto marked = [&] {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    return set->isJustModified();
  };
  const std::uint64_t nowMs = zorv::OsGetTimeCountMks() / 1000;
  // Changed "later than now": the window is open whatever the clock does meanwhile.
  mark(nowMs + 3600000);
  update(object);
  EXPECT_EQ("88 v1", heard(*peer, self));
  EXPECT_EQ("88 v1", heard(*other, self));
  EXPECT_TRUE(marked());
  // Changed long ago: past the window.
  mark(nowMs - 60000);
  update(object);
  EXPECT_EQ("88 v1", heard(*peer, self));
  EXPECT_EQ("", heard(*other, self));
  EXPECT_FALSE(marked()) << "the first update past the window clears the mark";

  // The other member withdraws: in the window again, it is no subscriber of the set any more.
  ASSERT_TRUE(other->sendRaw(71, {object, cups}, self));
  EXPECT_EQ("", heard(*other, self));
  mark(nowMs + 3600000);
  update(object);
  EXPECT_EQ("88 v1", heard(*peer, self));
  EXPECT_EQ("", heard(*other, self));
  std::lock_guard<std::mutex> lock(lrc->stateMutex());
  EXPECT_EQ(std::vector<std::uint32_t>{peer->handle()}, set->getSubscribers(lrc->fdd()));
}

// Updates held for members that had not announced themselves yet (the central component's
// account says they receive NumberCups): nothing goes to them directly, not even the set's form,
// which waits in their line ahead of what is held (a member that may be stopped holds up no
// update). A member that then announces itself with regions (130) is answered with the form, and
// gets the held form, what was held, and what was updated meanwhile, once it says its regions
// meet (132), in order and with nothing lost between the two; one whose regions do not meet
// never says so, and what was held for it is dropped at the bound, with a line in the log, never
// sent.
TEST_F(AsSent, WhatIsHeldForAMemberWithRegionsGoesOnceItSaysTheyMeetAndNothingFallsBetween) {
  joinSelf(1, false, "LRC.PENDING_CRC_DATA_TIMEOUT=10000\n");
  dm->publishObjectClassAttributes(soda, attributeSet({cups}));
  const std::uint64_t r = region(quantity, 0, 10);
  const std::uint32_t object = ddm->registerObjectInstanceWithRegions(soda, {{{cups}, {r}}}, nullptr);
  for (Peer* p : {peer.get(), other.get()})
    ASSERT_TRUE(crc->sendTo(self, 70, {p->handle(), 0, soda, cups}, "\x80"));
  auto held = [&](const Peer& p) {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    return om->countHeldUpdates(p.handle());
  };
  ASSERT_TRUE(waitUntil(
      [&] {
        hlaapi::AttributeHandleValueMap v;
        v[hlaapi::AttributeHandleFriend::create(cups)] = hlaapi::VariableLengthData("v", 1);
        std::lock_guard<std::mutex> lock(lrc->stateMutex());
        return om->unannouncedReceivers(object, v).size() == 2;
      },
      10000));
  update(object);
  EXPECT_EQ(1u, held(*peer));
  EXPECT_EQ(1u, held(*other));
  EXPECT_EQ("", heard(*peer, self)) << "the form waits ahead of what is held";
  EXPECT_EQ("", heard(*other, self));
  for (Peer* p : {peer.get(), other.get()}) ASSERT_TRUE(p->sendRaw(130, {object, cups}, self));
  EXPECT_EQ("129 v1", heard(*peer, self));
  EXPECT_EQ("129 v1", heard(*other, self));
  update(object);
  EXPECT_EQ("", heard(*peer, self)) << "held until it says its regions meet";
  EXPECT_EQ(2u, held(*peer));
  ASSERT_TRUE(peer->sendRaw(132, {object, 0, cups}, self, {0x80}));
  EXPECT_EQ("129 v1, 88 v1, 88 v1", heard(*peer, self));
  EXPECT_EQ(0u, held(*peer));
  update(object);
  EXPECT_EQ("88 v1", heard(*peer, self));
  EXPECT_EQ("", heard(*other, self));
  EXPECT_EQ(3u, held(*other));
  const std::string apart = "3 updates of object instance " + std::to_string(object) + " held for federate " +
                            std::to_string(other->handle()) + ", which subscribes it with regions, are dropped";
  ASSERT_TRUE(waitUntil(
      [&] {
        heard(*peer, self);
        return ltest::lrcLogs().find(apart) != std::string::npos;
      },
      30000))
      << ltest::lrcLogs();
  EXPECT_EQ(0u, held(*other));
  EXPECT_EQ("", heard(*other, self));
  EXPECT_EQ(std::string::npos, ltest::lrcLogs().find("did not announce itself")) << ltest::lrcLogs();
}

// ---- the subscriber's side ----

// The peer's instance, subscribed with regions on [10, 20): each reflection goes by the state of
// the peer's set that it names, as it was when the peer told it, whatever came in between.
TEST_F(AsSent, EachReflectionIsJudgedByTheStateOfItsSendersSetThatItNames) {
  joinSelf();
  const std::uint64_t s = region(quantity, 10, 20);
  ddm->subscribeObjectClassAttributesWithRegions(soda, {{{cups}, {s}}}, true, L"");
  const std::uint32_t object = (peer->handle() << 16) | 1;
  const std::string O = std::to_string(object);
  const std::uint64_t set = 7;
  // The peer tells version 1 (outside) before its instance is known here, and updates.
  auto outside = peerSet(object, set, 1, 50, 60);
  ASSERT_TRUE(peer->send(outside, self));
  ASSERT_TRUE(peerUpdate(object, set, 1, "1"));
  arriveRaw(72, {peer->handle(), soda, object, soda}, {L"o"});
  arriveRaw(82, {peer->handle(), object, cups});
  EXPECT_EQ("130", heard(*peer, self));
  // Version 2 lies inside: the instance comes into scope; the held update of version 1 stays
  // outside.
  auto inside = peerSet(object, set, 2, 15, 25);
  ASSERT_TRUE(peer->send(inside, self));
  ASSERT_TRUE(peerUpdate(object, set, 2, "2"));
  EXPECT_EQ((std::vector<std::string>{"discover " + O, "in scope " + O, "reflect " + O + " 2"}), callbacks());

  // An update naming a version not told yet waits for it.
  ASSERT_TRUE(peerUpdate(object, set, 3, "3"));
  EXPECT_EQ((std::vector<std::string>{}), callbacks());
  auto third = peerSet(object, set, 3, 15, 25);
  ASSERT_TRUE(peer->send(third, self));
  EXPECT_EQ((std::vector<std::string>{"reflect " + O + " 3"}), callbacks());

  // The peer's region moves away (128): an update sent before the move, naming version 3,
  // still goes by version 3.
  const Bytes moved = [&] {
    Bytes b;
    put32(b, 1);
    append(b, regionForm(static_cast<std::uint32_t>(set), 4, {{quantity, 50, 60}}));
    return b;
  }();
  zorv::MsgRawData away(zorv::MsgRawData::TYPE_128, static_cast<unsigned>(moved.size()), moved.data());
  ASSERT_TRUE(peer->send(away, self));
  ASSERT_TRUE(peerUpdate(object, set, 3, "late"));
  EXPECT_EQ((std::vector<std::string>{"out of scope " + O, "reflect " + O + " late"}), callbacks());

  // A version below the latest that was never told here cannot be judged: not delivered.
  auto fifth = peerSet(object, set, 5, 15, 25);
  ASSERT_TRUE(peer->send(fifth, self));
  ASSERT_TRUE(peerUpdate(object, set, 4, "4"));
  ASSERT_TRUE(peerUpdate(object, set, 5, "5"));
  EXPECT_EQ((std::vector<std::string>{"in scope " + O, "reflect " + O + " 5"}), callbacks());
}

// Attributes subscribed without regions and then with them: the request (130) makes the owner
// address them by regions alone, from the subscriber's next word on where they stand (132). For
// one instance the owner's set of both attributes is known here already through the other
// attribute, and the owner's answer repeats its version; for another the attribute lies in a set
// not known here yet, which the answer brings. Either way the owner hears 132 for it with its
// answer, and the federate, which had it in scope all along, hears of no change.
TEST_F(AsSent, AnAttributeSubscribedWithRegionsLaterIsToldToItsOwnerWhenTheSetIsKnownAlready) {
  joinSelf();
  const std::uint64_t s = region(quantity, 10, 20);
  dm->subscribeObjectClassAttributes(soda, attributeSet({flavor}), true, L"");
  ddm->subscribeObjectClassAttributesWithRegions(soda, {{{cups}, {s}}}, true, L"");
  const std::uint32_t known = (peer->handle() << 16) | 1, other = (peer->handle() << 16) | 2;
  // Which attributes self names to the peer in its messages of a type, per instance.
  auto named = [&](const std::vector<std::unique_ptr<zorv::RTImessage>>& messages, unsigned type) {
    std::string out;
    for (const auto& m : messages) {
      if (m->getType() != type) continue;
      const auto& raw = static_cast<const zorv::MsgRawData&>(*m);
      unsigned object = 0;
      raw.getInt(0, object);
      out += object == known ? "known:" : object == other ? "other:" : std::to_string(object) + ":";
      // 130 and 133: object, attributes; 70 and 132: object, designator, attributes.
      for (unsigned i = type == 130 || type == 133 ? 1 : 2; i < raw.getIntCount(); ++i) {
        unsigned a = 0;
        raw.getInt(i, a);
        out += a == cups ? " cups" : a == flavor ? " flavor" : " " + std::to_string(a);
      }
      out += ";";
    }
    return out;
  };
  auto drained = [&] {
    bool ok = false;
    auto out = peer->drain(self, &ok);
    EXPECT_TRUE(ok);
    return out;
  };
  auto form = [&](std::uint32_t object, std::uint64_t set, const std::vector<std::uint32_t>& attributes) {
    const Bytes b = updateSetForm(set, object, 1, attributes, {quantity},
                                  {{(std::uint64_t{peer->handle()} << 32) | set, {}, static_cast<std::uint32_t>(set), 1,
                                    {{quantity, 15, 25}}}});
    return zorv::MsgRawData(zorv::MsgRawData::TYPE_129, static_cast<unsigned>(b.size()), b.data());
  };
  for (std::uint32_t object : {known, other}) {
    arriveRaw(72, {peer->handle(), soda, object, soda}, {L"o"});
    arriveRaw(82, {peer->handle(), object, cups, flavor});
  }
  auto asked = drained();
  EXPECT_EQ("known: cups;other: cups;", named(asked, 130));
  EXPECT_EQ("known: flavor;other: flavor;", named(asked, 70));
  // Both regions meet the subscription. The known instance's set holds both attributes.
  auto both = form(known, 7, {cups, flavor});
  auto cupsOnly = form(other, 8, {cups});
  ASSERT_TRUE(peer->send(both, self));
  ASSERT_TRUE(peer->send(cupsOnly, self));
  EXPECT_EQ("known: cups;other: cups;", named(drained(), 132));
  const std::string K = std::to_string(known), O = std::to_string(other);
  // Flavor in scope with the discoveries, cups once the sets came.
  EXPECT_EQ((std::vector<std::string>{"discover " + K, "in scope " + K, "discover " + O, "in scope " + O,
                                      "in scope " + K, "in scope " + O}),
            callbacks());

  // Flavor with regions too: decided by the owners' answers. The known instance's answer repeats
  // the set known here at its version; the other's brings flavor's set.
  ddm->subscribeObjectClassAttributesWithRegions(soda, {{{flavor}, {s}}}, true, L"");
  auto switched = drained();
  EXPECT_EQ("known: flavor;other: flavor;", named(switched, 130));
  EXPECT_EQ("", named(switched, 132));
  auto again = form(known, 7, {cups, flavor});
  auto flavorSet = form(other, 9, {flavor});
  ASSERT_TRUE(peer->send(again, self));
  ASSERT_TRUE(peer->send(flavorSet, self));
  EXPECT_EQ("known: flavor;other: flavor;", named(drained(), 132))
      << "the owner addresses flavor here only after a 132";
  EXPECT_EQ((std::vector<std::string>{}), callbacks()) << "flavor was in scope all along";
  for (const auto& [object, set] : {std::pair{known, 7u}, std::pair{other, 9u}}) {
    const rti1516e::VariableLengthData value("f", 1);
    zorv::MsgAttributeValues update(zorv::TRANSPORTATION_LL_RELIABLE, object, {{flavor, &value}},
                                    rti1516e::VariableLengthData(), set, 1, nullptr, 0);
    ASSERT_TRUE(peer->send(update, self));
  }
  EXPECT_EQ((std::vector<std::string>{"reflect " + K + " f", "reflect " + O + " f"}), callbacks());
}

// The sets of other federates kept as they were told are bounded: past 65,536 a further set is
// not kept (logged), while a set already kept still takes its new versions.
TEST_F(AsSent, AtMostSixtyFiveThousandFiveHundredAndThirtySixSetsOfOtherFederatesAreKept) {
  // Nothing kept runs out while the test fills the limit.
  joinSelf(1, false, "LRC.PENDING_CRC_DATA_TIMEOUT=10000\n");
  const std::uint32_t sender = peer->handle(), object = (sender << 16) | 1;
  auto record = [&](std::uint64_t set, std::uint32_t version) {
    const Bytes form = updateSetForm(set, object, version, {cups}, {quantity},
                                     {{(std::uint64_t{sender} << 32) | set, {}, static_cast<std::uint32_t>(set),
                                       version, {{quantity, 0, 10}}}});
    zorv::SetHeaderForm header;
    zorv::RealizationPairs pairs;
    const char* why = "";
    ASSERT_TRUE(zorv::readUpdateRegionSet(form.data(), form.size(), header, pairs, why)) << why;
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    ddm->recordSentSet(sender, header, pairs);
  };
  auto state = [&](std::uint64_t set, std::uint32_t version) {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    zorv::DDM::SentState s = zorv::DDM::SentState::kKnown;
    ddm->findSentSet(sender, set, version, s);
    return s;
  };
  const std::uint64_t limit = zorv::DDM::kMaxSentSets;
  for (std::uint64_t set = 1; set <= limit; ++set) record(set, 1);
  EXPECT_EQ(zorv::DDM::SentState::kKnown, state(limit, 1));
  const std::string full = "sets of other federates are kept already";
  EXPECT_EQ(std::string::npos, ltest::lrcLogs().find(full));
  record(limit + 1, 1);
  EXPECT_EQ(zorv::DDM::SentState::kLater, state(limit + 1, 1)) << "not kept";
  const std::string line = "Update region set " + std::to_string(limit + 1) + " of federate " +
                           std::to_string(sender) + " is not kept: " + std::to_string(limit) + " " + full;
  EXPECT_TRUE(waitUntil([&] { return ltest::lrcLogs().find(line) != std::string::npos; }, 10000)) << line;
  record(1, 2);
  EXPECT_EQ(zorv::DDM::SentState::kKnown, state(1, 2));
  EXPECT_EQ(zorv::DDM::SentState::kKnown, state(1, 1));
}

// An instance of the RTI (a federate's HLAfederate instance) whose attributes come into scope
// subscribed with regions: the federate asks the agent of the instance's federate for its update
// region set (142), and the set's answer brings the instance into scope and discovers it.
TEST_F(AsSent, AnRtiInstanceInScopeWithRegionsAsksItsFederatesAgentForItsSet) {
  joinSelf(3);
  ASSERT_NE(nullptr, lrc->momAgent());
  const std::uint32_t federateClass = lrc->getObjectClassId(L"HLAmanager.HLAfederate");
  const std::uint32_t name = lrc->getAttributeId(federateClass, L"HLAfederateName");
  const std::uint32_t dimension = lrc->getDimensionId(L"HLAfederate");
  const std::uint32_t instance = zorv::MOM_LRC::kMomInstanceMark | peer->handle();
  const std::uint64_t s = ddm->createRegionTemplate({dimension});
  ddm->setRangeBounds(s, dimension, zorv::DdmBounds{peer->handle(), peer->handle() + 1u});
  ddm->commitRegionModifications({s});
  ddm->subscribeObjectClassAttributesWithRegions(federateClass, {{{name}, {s}}}, true, L"");
  arriveRaw(72, {65535, federateClass, instance, federateClass}, {L"m"});
  arriveRaw(82, {65535, instance, name});
  bool ok = false;
  auto asked = peer->drain(self, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(1u, asked.size());
  ASSERT_EQ(142u, asked[0]->getType());
  EXPECT_EQ(instance, static_cast<const zorv::MsgLong&>(*asked[0]).getValue());

  // The agent's answer, as the RTI: the instance's set on [peer, peer + 1) of HLAfederate.
  const std::uint64_t set = zorv::MOM_LRC::regionIdentifier(peer->handle(), 1);
  const Bytes form = updateSetForm(set, instance, 1, {name}, {dimension},
                                   {{set, {}, static_cast<std::uint32_t>(set), 1,
                                     {{dimension, peer->handle(), peer->handle() + 1u}}}});
  zorv::MsgRawData answer(zorv::MsgRawData::TYPE_129, static_cast<unsigned>(form.size()), form.data());
  answer.setSourceFederate(lrc->federationHandle(), 65535);
  ASSERT_TRUE(peer->send(answer, self));
  // In scope: the agent hears the subscriber.
  EXPECT_EQ("140", heard(*peer, self));
  EXPECT_EQ((std::vector<std::string>{"discover " + std::to_string(instance), "in scope " + std::to_string(instance)}),
            callbacks());

  // The agent's updates name the set; those it sends on a change go out under its federate's
  // handle, while its set came as the RTI's. Either way they are judged by that set.
  const rti1516e::VariableLengthData value("n", 1);
  for (std::uint32_t from : {65535u, peer->handle()}) {
    zorv::MsgAttributeValues update(zorv::TRANSPORTATION_RELIABLE, instance, {{name, &value}},
                                    rti1516e::VariableLengthData(), set, 1, nullptr, 0);
    update.setSourceFederate(lrc->federationHandle(), from);
    ASSERT_TRUE(peer->send(update, self));
  }
  EXPECT_EQ((std::vector<std::string>{"reflect " + std::to_string(instance) + " n",
                                      "reflect " + std::to_string(instance) + " n"}),
            callbacks());
}


// An update sent while the owner's regions met the subscription, for an instance not discovered
// here yet, and the owner moved away before it answered the request for its regions (130): its
// answer names the state away. The update arrives all the same, with the instance's discovery;
// one sent away does not; scope follows what the owner tells from then on.
TEST_F(AsSent, AnUpdateSentInOverlapBringsItsDiscoveryThoughTheOwnersAnswerNamesALaterStateAway) {
  joinSelf();
  const std::uint64_t s = region(quantity, 10, 20);
  ddm->subscribeObjectClassAttributesWithRegions(soda, {{{cups}, {s}}}, true, L"");
  const std::uint32_t object = (peer->handle() << 16) | 1;
  const std::string O = std::to_string(object);
  const std::uint64_t set = 7;
  auto inside = peerSet(object, set, 1, 15, 25);
  ASSERT_TRUE(peer->send(inside, self));
  ASSERT_TRUE(peerUpdate(object, set, 1, "1"));
  // Both came before the central component tells of the instance.
  EXPECT_EQ("", heard(*peer, self));
  arriveRaw(72, {peer->handle(), soda, object, soda}, {L"o"});
  arriveRaw(82, {peer->handle(), object, cups});
  EXPECT_EQ("130", heard(*peer, self));
  EXPECT_EQ((std::vector<std::string>{"discover " + O, "reflect " + O + " 1"}), callbacks());
  // The answer: version 2, away. Nothing came into scope, nothing went out of it.
  auto away = peerSet(object, set, 2, 50, 60);
  ASSERT_TRUE(peer->send(away, self));
  ASSERT_TRUE(peerUpdate(object, set, 2, "2"));
  EXPECT_EQ("", heard(*peer, self));
  EXPECT_EQ((std::vector<std::string>{}), callbacks());
  // Back inside: in scope now, and the owner hears so.
  auto back = peerSet(object, set, 3, 15, 25);
  ASSERT_TRUE(peer->send(back, self));
  ASSERT_TRUE(peerUpdate(object, set, 3, "3"));
  EXPECT_EQ("132", heard(*peer, self));
  EXPECT_EQ((std::vector<std::string>{"in scope " + O, "reflect " + O + " 3"}), callbacks());
}

// Cups subscribed without regions and in scope, then with regions: the owner answers the request
// (130) with its default region (131). Cups stays in scope and the federate hears of no change,
// but the owner addresses cups here again only once told that it is in scope (132).
TEST_F(AsSent, AnAttributeSubscribedWithRegionsLaterIsToldToItsOwnerWhenTheAnswerIsTheDefaultRegion) {
  joinSelf();
  const std::uint64_t s = region(quantity, 10, 20);
  dm->subscribeObjectClassAttributes(soda, attributeSet({cups}), true, L"");
  const std::uint32_t object = (peer->handle() << 16) | 1;
  const std::string O = std::to_string(object);
  arriveRaw(72, {peer->handle(), soda, object, soda}, {L"o"});
  arriveRaw(82, {peer->handle(), object, cups});
  EXPECT_EQ("70", heard(*peer, self));
  EXPECT_EQ((std::vector<std::string>{"discover " + O, "in scope " + O}), callbacks());
  ddm->subscribeObjectClassAttributesWithRegions(soda, {{{cups}, {s}}}, true, L"");
  EXPECT_EQ("130", heard(*peer, self));
  ASSERT_TRUE(peer->sendRaw(131, {object, cups}, self));
  bool ok = false;
  const auto told = peer->drain(self, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(1u, told.size());
  EXPECT_EQ(132u, told[0]->getType());
  EXPECT_EQ(std::to_string(object) + ",0," + std::to_string(cups), ddmtest::integers(*told[0]));
  EXPECT_EQ((std::vector<std::string>{}), callbacks()) << "cups was in scope all along";
  // Told once: the same answer again changes nothing and tells nothing.
  ASSERT_TRUE(peer->sendRaw(131, {object, cups}, self));
  EXPECT_EQ("", heard(*peer, self));
}

// Version 1 of the peer's set meets the subscription, version 2 does not. An update that names
// version 1 after version 2 came is judged by version 1 as long as version 1 is kept: for twice
// the reply time-out after version 2 superseded it, that instant included; after that it is lost.
TEST_F(AsSent, AnUpdateNamingASupersededVersionWithinItsKeepTimeIsJudgedByThatVersion) {
  joinSelf();
  const std::uint64_t s = region(quantity, 10, 20);
  ddm->subscribeObjectClassAttributesWithRegions(soda, {{{cups}, {s}}}, true, L"");
  const std::uint32_t object = (peer->handle() << 16) | 1;
  const std::string O = std::to_string(object);
  const std::uint64_t set = 7;
  arriveRaw(72, {peer->handle(), soda, object, soda}, {L"o"});
  arriveRaw(82, {peer->handle(), object, cups});
  EXPECT_EQ("130", heard(*peer, self));
  auto inside = peerSet(object, set, 1, 15, 25);
  ASSERT_TRUE(peer->send(inside, self));
  EXPECT_EQ((std::vector<std::string>{"discover " + O, "in scope " + O}), callbacks());
  auto away = peerSet(object, set, 2, 50, 60);
  ASSERT_TRUE(peer->send(away, self));
  ASSERT_TRUE(peerUpdate(object, set, 1, "sent inside"));
  ASSERT_TRUE(peerUpdate(object, set, 2, "sent away"));
  EXPECT_EQ((std::vector<std::string>{"out of scope " + O, "reflect " + O + " sent inside"}), callbacks());

  std::uint64_t superseded = 0;
  auto state = [&] {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    zorv::DDM::SentState st = zorv::DDM::SentState::kLater;
    const zorv::DDM::SentVersion* v = ddm->findSentSet(peer->handle(), set, 1, st);
    if (v) superseded = v->supersededAt;
    return st;
  };
  ASSERT_EQ(zorv::DDM::SentState::kKnown, state());
  ASSERT_NE(0u, superseded);
  const std::uint64_t keep = 2 * std::uint64_t{lrc->replyTimeoutUs()};
  const struct {
    std::uint64_t after;
    zorv::DDM::SentState state;
  } rows[] = {{keep - 1, zorv::DDM::SentState::kKnown},
              {keep, zorv::DDM::SentState::kKnown},
              {keep + 1, zorv::DDM::SentState::kLost}};
  const std::uint64_t at = superseded;
  for (const auto& row : rows) {
    {
      std::lock_guard<std::mutex> lock(lrc->stateMutex());
      ddm->pruneSentSetsAt(at + row.after);
    }
    EXPECT_EQ(row.state, state()) << row.after;
  }
  // Lost: an update naming it now is not delivered.
  ASSERT_TRUE(peerUpdate(object, set, 1, "late"));
  EXPECT_EQ((std::vector<std::string>{}), callbacks());
}

// The versions kept of one of the peer's sets: every one until an update was judged (one on its
// way may name any); past kMaxSentVersions the oldest go, but none that an update on its way
// may still name: none at or above the latest version an update named on each way updates came
// (here low-latency and bulk reliable). What goes is logged.
TEST_F(AsSent, TheVersionsKeptOfASetAreBoundedInNumberSaveThoseAnUpdateOnItsWayMayName) {
  joinSelf();
  const std::uint64_t s = region(quantity, 10, 20);
  ddm->subscribeObjectClassAttributesWithRegions(soda, {{{cups}, {s}}}, true, L"");
  const std::uint32_t object = (peer->handle() << 16) | 1;
  const std::uint64_t set = 7;
  const std::uint32_t n = static_cast<std::uint32_t>(zorv::DDM::kMaxSentVersions);
  arriveRaw(72, {peer->handle(), soda, object, soda}, {L"o"});
  arriveRaw(82, {peer->handle(), object, cups});
  EXPECT_EQ("130", heard(*peer, self));
  auto tell = [&](std::uint32_t version) {
    auto form = peerSet(object, set, version, 15, 25);
    ASSERT_TRUE(peer->send(form, self));
  };
  auto settled = [&] {
    bool ok = false;
    peer->drain(self, &ok);
    EXPECT_TRUE(ok);
  };
  auto count = [&] {
    settled();
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    return ddm->countSentVersions(peer->handle(), set);
  };
  auto kept = [&](std::uint32_t version) {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    zorv::DDM::SentState st = zorv::DDM::SentState::kLater;
    ddm->findSentSet(peer->handle(), set, version, st);
    return st == zorv::DDM::SentState::kKnown;
  };
  for (std::uint32_t v = 1; v <= n; ++v) tell(v);
  EXPECT_EQ(n, count());
  tell(n + 1);
  EXPECT_EQ(n + 1, count()) << "no update judged yet: one on its way may name any version";
  // An update naming version 2 comes the low-latency way: none still on that way names version 1.
  ASSERT_TRUE(peerUpdate(object, set, 2, "a"));
  tell(n + 2);
  EXPECT_EQ(n + 1, count());
  EXPECT_FALSE(kept(1));
  EXPECT_TRUE(kept(2)) << "an update on its way may still name it";
  const std::string dropped = "Versions 1 to 1 of update region set 7 of federate " + std::to_string(peer->handle()) +
                              " are no longer kept (1 of them): at most " + std::to_string(n) +
                              " versions of a set are kept, and no update on its way can name these";
  EXPECT_TRUE(waitUntil([&] { return ltest::lrcLogs().find(dropped) != std::string::npos; }, 10000)) << dropped;
  // The latest named there: down to the bound, exactly.
  ASSERT_TRUE(peerUpdate(object, set, n + 2, "b"));
  tell(n + 3);
  EXPECT_EQ(n, count());
  EXPECT_FALSE(kept(3));
  EXPECT_TRUE(kept(4));
  // The bulk way named version 10: nothing older than that is named there any more, but 10 may be.
  // That way is another ring: its reflection shows it was judged.
  ASSERT_TRUE(peerUpdate(object, set, 10, "c", zorv::TRANSPORTATION_BULK_RELIABLE));
  const std::string judged = "reflect " + std::to_string(object) + " c";
  ASSERT_TRUE(waitUntil(
      [&] {
        lrc->evokeMultipleCallbacks(0.0, 0.05);
        const std::vector<std::string> all = told.all();
        return std::find(all.begin(), all.end(), judged) != all.end();
      },
      10000));
  for (std::uint32_t v = n + 4; v <= n + 10; ++v) tell(v);
  EXPECT_EQ(n + 1, count());
  EXPECT_FALSE(kept(9));
  EXPECT_TRUE(kept(10));
  EXPECT_TRUE(kept(n + 10));
}

}  // namespace

namespace {

// A reflection kept for its instance's discovery names an old version of the peer's set, and
// updates of another instance judged since name newer ones on the same way: past the bound the
// kept reflection's version stays, and the reflection, judged once its instance is known, brings
// its discovery.
TEST_F(AsSent, AReflectionKeptForItsInstanceKeepsTheVersionItNamesPastTheBound) {
  // The kept reflection waits for its instance the whole test long, however slow the machine.
  joinSelf(1, false, "LRC.PENDING_CRC_DATA_TIMEOUT=60000\n");
  const std::uint64_t s = region(quantity, 10, 20);
  ddm->subscribeObjectClassAttributesWithRegions(soda, {{{cups}, {s}}}, true, L"");
  const std::uint32_t first = (peer->handle() << 16) | 1;
  const std::uint32_t second = (peer->handle() << 16) | 2;
  const std::uint64_t set = 7;
  const std::uint32_t n = static_cast<std::uint32_t>(zorv::DDM::kMaxSentVersions);
  auto tell = [&](std::uint32_t version) {
    auto form = peerSet(first, set, version, 15, 25);
    ASSERT_TRUE(peer->send(form, self));
  };
  auto kept = [&](std::uint32_t version) {
    bool ok = false;
    peer->drain(self, &ok);
    EXPECT_TRUE(ok);
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    zorv::DDM::SentState st = zorv::DDM::SentState::kLater;
    ddm->findSentSet(peer->handle(), set, version, st);
    return st == zorv::DDM::SentState::kKnown;
  };
  tell(1);
  arriveRaw(72, {peer->handle(), soda, first, soda}, {L"o"});
  arriveRaw(82, {peer->handle(), first, cups});
  EXPECT_EQ("130", heard(*peer, self));
  callbacks();
  for (std::uint32_t v = 2; v <= n; ++v) tell(v);
  // The second instance's update comes before its discovery and is kept; the first's, naming
  // version n on the same way, is judged after it.
  ASSERT_TRUE(peerUpdate(second, set, 2, "held"));
  ASSERT_TRUE(peerUpdate(first, set, n, "a"));
  const std::string F = std::to_string(first);
  EXPECT_EQ((std::vector<std::string>{"discover " + F, "in scope " + F, "reflect " + F + " a"}), callbacks());
  for (std::uint32_t v = n + 1; v <= n + 8; ++v) tell(v);
  EXPECT_FALSE(kept(1));
  EXPECT_TRUE(kept(2)) << "the kept reflection names it";
  arriveRaw(72, {peer->handle(), soda, second, soda}, {L"o"});
  arriveRaw(82, {peer->handle(), second, cups});
  const std::string O = std::to_string(second);
  EXPECT_EQ((std::vector<std::string>{"discover " + O, "reflect " + O + " held"}), callbacks());
}

// The same when the owner's forms tell, per way, the latest version an update named there: every
// way has moved past the version the kept reflection names, which no update on its way can name
// any more; still that version stays past the bound, and the reflection brings its discovery.
TEST_F(AsSent, AReflectionKeptForItsInstanceKeepsTheVersionItNamesPastTheBoundWhenTheFormsTellTheirWays) {
  // The kept reflection waits for its instance the whole test long, however slow the machine.
  joinSelf(1, false, "LRC.PENDING_CRC_DATA_TIMEOUT=60000\n");
  const std::uint64_t s = region(quantity, 10, 20);
  ddm->subscribeObjectClassAttributesWithRegions(soda, {{{cups}, {s}}}, true, L"");
  const std::uint32_t first = (peer->handle() << 16) | 1;
  const std::uint32_t second = (peer->handle() << 16) | 2;
  const std::uint64_t set = 7;
  const std::uint32_t n = static_cast<std::uint32_t>(zorv::DDM::kMaxSentVersions);
  const unsigned way = zorv::updateWayOf(false, zorv::TRANSPORTATION_LL_RELIABLE);
  auto tell = [&](std::uint32_t version, std::uint32_t named) {
    auto form = version == 1 ? peerSetWithWays(first, set, version, 15, 25, {})
                             : peerSetWithWays(first, set, version, 15, 25, {{way, named}});
    ASSERT_TRUE(peer->send(form, self));
  };
  auto kept = [&](std::uint32_t version) {
    bool ok = false;
    peer->drain(self, &ok);
    EXPECT_TRUE(ok);
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    zorv::DDM::SentState st = zorv::DDM::SentState::kLater;
    ddm->findSentSet(peer->handle(), set, version, st);
    return st == zorv::DDM::SentState::kKnown;
  };
  tell(1, 0);
  arriveRaw(72, {peer->handle(), soda, first, soda}, {L"o"});
  arriveRaw(82, {peer->handle(), first, cups});
  EXPECT_EQ("130", heard(*peer, self));
  callbacks();
  tell(2, 1);
  // The second instance's update, naming version 2, comes before its discovery and is kept.
  ASSERT_TRUE(peerUpdate(second, set, 2, "held"));
  for (std::uint32_t v = 3; v <= n; ++v) tell(v, 2);
  // The first's, naming version n on the same way, is judged.
  ASSERT_TRUE(peerUpdate(first, set, n, "a"));
  const std::string F = std::to_string(first);
  EXPECT_EQ((std::vector<std::string>{"discover " + F, "in scope " + F, "reflect " + F + " a"}), callbacks());
  for (std::uint32_t v = n + 1; v <= n + 8; ++v) tell(v, n);
  EXPECT_FALSE(kept(1));
  EXPECT_FALSE(kept(3));
  EXPECT_TRUE(kept(2)) << "the kept reflection names it";
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    EXPECT_EQ(n, ddm->countSentVersions(peer->handle(), set));
  }
  arriveRaw(72, {peer->handle(), soda, second, soda}, {L"o"});
  arriveRaw(82, {peer->handle(), second, cups});
  const std::string O = std::to_string(second);
  EXPECT_EQ((std::vector<std::string>{"discover " + O, "reflect " + O + " held"}), callbacks());
}

}  // namespace

namespace {

// An owner that sent one attribute the low-latency way once and updates another the bulk way
// every frame: the low-latency way goes quiet at version 1. The owner's forms say, per way, the latest version an
// update named there, so the versions kept stay within the bound however long the quiet way stays
// quiet; the version the quiet way last named stays, as does every one the busy way can still
// name. A form whose word on its ways cannot be read tells nothing more than the form.
TEST_F(AsSent, TheVersionsKeptStayBoundedWhenOneWayGoesQuiet) {
  joinSelf();
  const std::uint64_t s = region(quantity, 10, 20);
  ddm->subscribeObjectClassAttributesWithRegions(soda, {{{cups}, {s}}}, true, L"");
  const std::uint32_t object = (peer->handle() << 16) | 1;
  const std::uint64_t set = 7;
  const std::uint32_t n = static_cast<std::uint32_t>(zorv::DDM::kMaxSentVersions);
  const unsigned quiet = zorv::updateWayOf(false, zorv::TRANSPORTATION_LL_RELIABLE);
  const unsigned busy = zorv::updateWayOf(false, zorv::TRANSPORTATION_BULK_RELIABLE);
  arriveRaw(72, {peer->handle(), soda, object, soda}, {L"o"});
  arriveRaw(82, {peer->handle(), object, cups});
  EXPECT_EQ("130", heard(*peer, self));
  const std::string O = std::to_string(object);
  auto count = [&] {
    bool ok = false;
    peer->drain(self, &ok);
    EXPECT_TRUE(ok);
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    return ddm->countSentVersions(peer->handle(), set);
  };
  auto kept = [&](std::uint32_t version) {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    zorv::DDM::SentState st = zorv::DDM::SentState::kLater;
    ddm->findSentSet(peer->handle(), set, version, st);
    return st == zorv::DDM::SentState::kKnown;
  };
  // Reflected once judged: the busy way is another ring than the forms'.
  auto reflected = [&](const std::string& value) {
    const std::string line = "reflect " + O + " " + value;
    return waitUntil(
        [&] {
          lrc->evokeMultipleCallbacks(0.0, 0.05);
          const std::vector<std::string> all = told.all();
          return std::find(all.begin(), all.end(), line) != all.end();
        },
        10000);
  };
  auto form = peerSetWithWays(object, set, 1, 15, 25, {});
  ASSERT_TRUE(peer->send(form, self));
  ASSERT_TRUE(peerUpdate(object, set, 1, "r", zorv::TRANSPORTATION_LL_RELIABLE));
  ASSERT_TRUE(reflected("r"));
  const std::uint32_t frames = 3 * n;
  for (std::uint32_t v = 2; v <= frames; ++v) {
    auto next = peerSetWithWays(object, set, v, 15 + v % 2, 25 + v % 2, {{quiet, 1}, {busy, v - 1}});
    ASSERT_TRUE(peer->send(next, self));
    ASSERT_TRUE(peerUpdate(object, set, v, "b" + std::to_string(v), zorv::TRANSPORTATION_BULK_RELIABLE));
    if (v % n == 0) {
      ASSERT_TRUE(reflected("b" + std::to_string(v)));
    }
  }
  ASSERT_TRUE(reflected("b" + std::to_string(frames)));
  auto last = peerSetWithWays(object, set, frames + 1, 15, 25, {{quiet, 1}, {busy, frames}});
  ASSERT_TRUE(peer->send(last, self));
  EXPECT_EQ(n, count());
  EXPECT_TRUE(kept(1)) << "the quiet way may still carry an update naming it";
  EXPECT_FALSE(kept(2));
  EXPECT_TRUE(kept(frames)) << "the busy way may still carry an update naming it";
  EXPECT_TRUE(kept(frames + 1));
  // The quiet way speaks again, naming the latest: it arrives, and is reflected.
  ASSERT_TRUE(peerUpdate(object, set, frames + 1, "late", zorv::TRANSPORTATION_LL_RELIABLE));
  ASSERT_TRUE(reflected("late"));

  // Another set whose forms carry a word on the ways that cannot be read: as a form without one,
  // every version stays until an update was judged.
  const std::uint64_t other = 8;
  for (std::uint32_t v = 1; v <= n + 4; ++v) {
    Bytes bytes = updateSetForm(other, object + 1, v, {cups}, {quantity},
                                {{(std::uint64_t{peer->handle()} << 32) | other, {}, static_cast<std::uint32_t>(other),
                                  v, {{quantity, 15, 25}}}});
    bytes.insert(bytes.end(), {2, 3, 1, 0, 0, 0});  // says two ways, carries one
    zorv::MsgRawData m(zorv::MsgRawData::TYPE_129, static_cast<unsigned>(bytes.size()), bytes.data());
    ASSERT_TRUE(peer->send(m, self));
  }
  bool ok = false;
  peer->drain(self, &ok);
  EXPECT_TRUE(ok);
  std::lock_guard<std::mutex> lock(lrc->stateMutex());
  EXPECT_EQ(n + 4, ddm->countSentVersions(peer->handle(), other));
}

}  // namespace
