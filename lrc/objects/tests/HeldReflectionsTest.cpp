// Reflections that come before their instance's discovery and scope are held until these come:
// where the rule ends (an instance at the highest one discovered of its registrant, once
// removed, is one this federate will not discover on its way), the limit of held reflections
// in all, and the expiry of each held reflection on its own. On a stack of this process joined
// through the scripted CRC process; reflections of another federate reach it through its real
// input thread, put by the scripted CRC as bytes the test packed.
#include <gtest/gtest.h>

#include <RTI/RTI1516.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hla/types/HandleFriends.h"
#include "lrc/core/tests/LrcFederationFixture.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/KnownObjects.h"
#include "lrc/objects/OMmgrLRC.h"
#include "lrc/objects/ObjectInstanceLRC.h"
#include "messages/MsgAttributeValues.h"
#include "messages/MsgDeleteObject.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"

namespace {

using ltest::narrow;
using zorv::test::waitUntil;

// Trays with their cups and plates.
const char* const kModule = R"(<?xml version="1.0" encoding="UTF-8"?>
<objectModel xmlns="http://standards.ieee.org/IEEE1516-2010">
<modelIdentification><name>Trays</name><type>FOM</type><version>1.0</version>
 <purpose>Trays with cups and plates</purpose></modelIdentification>
<objects><objectClass><name>HLAobjectRoot</name>
 <objectClass><name>Tray</name><sharing>PublishSubscribe</sharing>
  <attribute><name>Cups</name><dataType>HLAunicodeString</dataType><updateType>Conditional</updateType>
   <updateCondition>On change</updateCondition><ownership>NoTransfer</ownership><sharing>PublishSubscribe</sharing>
   <transportation>HLAreliable</transportation><order>Receive</order></attribute>
  <attribute><name>Plates</name><dataType>HLAunicodeString</dataType><updateType>Conditional</updateType>
   <updateCondition>On change</updateCondition><ownership>NoTransfer</ownership><sharing>PublishSubscribe</sharing>
   <transportation>HLAreliable</transportation><order>Receive</order></attribute>
 </objectClass></objectClass></objects>
</objectModel>
)";

constexpr std::uint32_t kSelf = 2, kPeer = 3, kOther = 4;

std::string id(const rti1516e::ObjectInstanceHandle& h) {
  return std::to_string(rti1516e::ObjectInstanceHandleFriend::getId(h));
}

// "discover O", "reflect O v" (the values joined), "remove O".
class Told : public ltest::CountingAmbassador {
 public:
  void discoverObjectInstance(rti1516e::ObjectInstanceHandle o, rti1516e::ObjectClassHandle,
                              std::wstring const&) override {
    add("discover " + id(o));
  }
  void reflectAttributeValues(rti1516e::ObjectInstanceHandle o, rti1516e::AttributeHandleValueMap const& values,
                              rti1516e::VariableLengthData const& tag, rti1516e::OrderType,
                              rti1516e::TransportationType, rti1516e::SupplementalReflectInfo) override {
    std::string text;
    for (const auto& v : values) text += std::string(static_cast<const char*>(v.second.data()), v.second.size());
    add("reflect " + id(o) + " " + text + " " + std::string(static_cast<const char*>(tag.data()), tag.size()));
  }
  void removeObjectInstance(rti1516e::ObjectInstanceHandle o, rti1516e::VariableLengthData const&,
                            rti1516e::OrderType, rti1516e::SupplementalRemoveInfo) override {
    add("remove " + id(o));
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

class HeldReflections : public ltest::FederationFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(zorv::test::writeTextFile("trays.xml", kModule)); }
  void TearDown() override { stack.reset(); }

  // Self joined; the cups of Tray subscribed (and its plates); a fence tray known with its cups
  // in scope. The LRC waits for the CRC (and a reflection for its instance) `patienceMs`.
  void joinSelf(bool withPlates = false, unsigned patienceMs = 1000) {
    home = ltest::makeHome("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.PENDING_CRC_DATA_TIMEOUT=" +
                           std::to_string(patienceMs) + "\n");
    crc = std::make_unique<ltest::FakeCrc>();
    stack = newStack();
    lrc = stack->lrc();
    lrc->connect(&told, zorv::LRC::kEvoked, L"");
    lrc->createFederationExecution(L"Trays", {L"trays.xml"}, L"", L"HLAfloat64Time");
    ASSERT_EQ(kSelf, lrc->joinFederationExecution(L"self", L"Trays", L"Trays", {}));
    om = stack->objectManager();
    tray = lrc->getObjectClassId(L"Tray");
    cups = lrc->getAttributeId(tray, L"Cups");
    plates = lrc->getAttributeId(tray, L"Plates");
    rti1516e::AttributeHandleSet set;
    set.insert(rti1516e::AttributeHandleFriend::create(cups));
    if (withPlates) set.insert(rti1516e::AttributeHandleFriend::create(plates));
    stack->declarationManager()->subscribeObjectClassAttributes(tray, set, true, L"");
    discover(kFence, {cups});
    EXPECT_EQ(std::vector<std::string>{"discover " + std::to_string(kFence)}, callbacks());
  }

  // The CRC's discovery of a tray, produced by its registrant, and the scope of the attributes,
  // owned by the peer.
  void discover(std::uint32_t object, const std::vector<unsigned>& attributes) {
    ASSERT_TRUE(crc->sendTo(kSelf, 72, {object >> 16, tray, object, tray}));
    std::vector<unsigned> scope{kPeer, object};
    scope.insert(scope.end(), attributes.begin(), attributes.end());
    ASSERT_TRUE(crc->sendTo(kSelf, 82, scope));
  }

  std::unique_ptr<zorv::MsgAttributeValues> reflection(std::uint32_t object, std::uint32_t attribute,
                                                      const std::string& value, const std::string& tag = "") {
    values = rti1516e::VariableLengthData(value.data(), value.size());
    const rti1516e::VariableLengthData t(tag.data(), tag.size());
    auto m = std::make_unique<zorv::MsgAttributeValues>(zorv::TRANSPORTATION_RELIABLE, object,
                                                        zorv::MsgAttributeValues::AttributeList{{attribute, &values}},
                                                        t, nullptr, 0);
    m->setSourceFederate(lrc->federationHandle(), kPeer);
    return m;
  }
  // Puts a message to self through the scripted CRC as the peer sent it.
  void arrive(zorv::RTImessage& message) {
    message.setSourceFederate(lrc->federationHandle(), kPeer);
    const char* packed = message.pack();
    ASSERT_NE(nullptr, packed);
    ASSERT_TRUE(crc->sendRaw(packed, message.packedSize(), kSelf));
  }

  // Self's callbacks after everything put so far: a reflection of the fence tray, sent behind the
  // rest, is delivered after all of it. Fence lines are left out.
  std::vector<std::string> callbacks() {
    const std::string mark = "fence" + std::to_string(++fences);
    auto fence = reflection(kFence, cups, "f", mark);
    arrive(*fence);
    EXPECT_TRUE(waitUntil(
        [&] {
          lrc->evokeMultipleCallbacks(0.0, 0.05);
          for (const std::string& l : told.all())
            if (l.find(mark) != std::string::npos) return true;
          return false;
        },
        10000));
    const std::vector<std::string> all = told.all();
    std::vector<std::string> fresh;
    for (std::size_t i = seen; i < all.size(); ++i)
      if (all[i].find("fence") == std::string::npos) fresh.push_back(all[i]);
    seen = all.size();
    return fresh;
  }

  // Of another registrant, so that the peer's highest discovered instance is the test's.
  static constexpr std::uint32_t kFence = (kOther << 16) | 1;

  Told told;
  zorv::OMmgrLRC* om = nullptr;
  std::uint32_t tray = 0, cups = 0, plates = 0;
  rti1516e::VariableLengthData values;
  unsigned fences = 0;
  std::size_t seen = 0;
};

// The peer's tray 5 discovered and then removed: its registrant's highest discovered instance
// stays 5. A reflection of tray 5 or of a lower one is not held (this federate will not discover
// them on their way); one of tray 6 is, until its discovery.
TEST_F(HeldReflections, OnlyAnInstanceAboveTheHighestDiscoveredOfItsRegistrantIsWaitedFor) {
  joinSelf();
  const std::uint32_t five = (kPeer << 16) | 5, four = (kPeer << 16) | 4, six = (kPeer << 16) | 6;
  discover(five, {cups});
  zorv::MsgDeleteObject removal(zorv::MsgDeleteObject::TYPE_75, five, kPeer, "gone", nullptr, 0);
  arrive(removal);
  EXPECT_EQ((std::vector<std::string>{"discover " + std::to_string(five), "remove " + std::to_string(five)}),
            callbacks());
  const struct {
    std::uint32_t object;
    bool held;
  } rows[] = {{five, false}, {four, false}, {six, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.object & 0xFFFF);
    auto r = reflection(row.object, cups, "v");
    arrive(*r);
    EXPECT_EQ(std::vector<std::string>{}, callbacks());
    EXPECT_EQ(row.held, om->hasParkedReflections());
  }
  discover(six, {cups});
  EXPECT_EQ((std::vector<std::string>{"discover " + std::to_string(six), "reflect " + std::to_string(six) + " v "}),
            callbacks());
  EXPECT_FALSE(om->hasParkedReflections());
}

// Held reflections of many instances together: 65,536 are kept; the next one, of an instance
// that has none held yet, is dropped and logged.
TEST_F(HeldReflections, AtMostSixtyFiveThousandFiveHundredAndThirtySixAreHeldInAll) {
  // Nothing runs out while the test fills the limit (nothing comes meanwhile to end a wait).
  joinSelf(false, 10000);
  const std::size_t perObject = zorv::OMmgrLRC::kParkedPerObject, all = zorv::OMmgrLRC::kParkedInAll;
  ASSERT_EQ(0u, all % perObject);
  const std::uint32_t instances = static_cast<std::uint32_t>(all / perObject);
  std::unique_ptr<zorv::RTImessage> message;
  for (std::uint32_t n = 1; n <= instances; ++n)
    for (std::size_t i = 0; i < perObject; ++i) {
      message = reflection((kPeer << 16) | n, cups, "v");
      ASSERT_FALSE(om->admitReflection(message)) << n << " " << i;
    }
  ASSERT_TRUE(om->hasParkedReflections());
  const std::string full = "Reflections of object instance ";
  EXPECT_EQ(std::string::npos, ltest::lrcLogs().find(full)) << "all " << all << " are kept";
  const std::uint32_t next = (kPeer << 16) | (instances + 1);
  message = reflection(next, cups, "past");
  EXPECT_FALSE(om->admitReflection(message));
  const std::string line = full + std::to_string(next) + " wait for its discovery: 0 are kept for it (at most " +
                           std::to_string(perObject) + " for one instance, " + std::to_string(all) +
                           " in all); this one and further ones are dropped";
  EXPECT_TRUE(waitUntil([&] { return ltest::lrcLogs().find(line) != std::string::npos; }, 10000)) << line;
  // Its discovery brings nothing of it.
  discover(next, {cups});
  EXPECT_EQ((std::vector<std::string>{"discover " + std::to_string(next)}), callbacks());
}

// Two held reflections of one tray: the first (its plates, not in scope yet) runs out; the
// second (its cups, in scope) waited behind it and has time left: it goes on, alone.
TEST_F(HeldReflections, AHeldReflectionThatRunsOutGoesAloneAndWhatWaitedBehindItGoesOn) {
  joinSelf(true, 4000);
  const std::uint32_t object = (kPeer << 16) | 1;
  discover(object, {cups});
  EXPECT_EQ((std::vector<std::string>{"discover " + std::to_string(object)}), callbacks());
  auto first = reflection(object, plates, "p");
  arrive(*first);
  // Times are counted from when the first was put aside (no earlier than seen here), which a
  // busy machine may delay well after its send.
  ASSERT_TRUE(waitUntil([&] { return om->hasParkedReflections(); }, 30000));
  const auto parked = std::chrono::steady_clock::now();
  std::this_thread::sleep_until(parked + std::chrono::milliseconds(3000));
  auto second = reflection(object, cups, "c");
  arrive(*second);
  // The first is past the LRC's 4000 ms, the second well within them, when the fence comes.
  std::this_thread::sleep_until(parked + std::chrono::milliseconds(4100));
  EXPECT_EQ((std::vector<std::string>{"reflect " + std::to_string(object) + " c "}), callbacks());
  EXPECT_FALSE(om->hasParkedReflections());
  EXPECT_NE(std::string::npos, ltest::lrcLogs().find("1 reflections of object instance " + std::to_string(object) +
                                                     " waited longer than 4000 ms for its discovery and are dropped"));
}

}  // namespace
