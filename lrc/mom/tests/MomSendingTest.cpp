// The MOM interactions a federate sends itself, on their way out of its LRC: the federate they
// name gets them (as the served class, a federate's subclass replaced), HLAmodifyAttributeState
// goes to the central component as 149, and a request that names no usable federate or
// attribute state goes nowhere and is answered with HLAreportMOMexception. Beside it, the counts
// of instances the federate may delete, which the MOM agent reports: its own and the RTI's,
// by registered class. Another member (federate 7) is played by the test; the scripted CRC
// subscribes the reports. The project's own restaurant model, with a module of the test's below
// a served class.
#include <gtest/gtest.h>

#include <RTI/Exception.h>
#include <RTI/encoding/BasicDataElements.h>
#include <RTI/encoding/HLAhandleEncoding.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "hla/types/HandleFriends.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/tests/LrcFederationFixture.h"
#include "lrc/ddm/tests/DdmPeer.h"
#include "lrc/mom/MOM_LRC.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/KnownObjects.h"
#include "lrc/objects/OMmgrLRC.h"
#include "lrc/objects/ObjectInstanceLRC.h"
#include "messages/MsgInteraction.h"
#include "messages/MsgRawData.h"
#include "messages/RTImessageFactory.h"
#include "tests/support/Process.h"

namespace {

using Bytes = std::vector<unsigned char>;
using zorv::MOM_LRC;
using zorv::test::waitUntil;

constexpr std::uint32_t kOther = 7;
constexpr std::uint32_t kPriv = 1;

std::string hex(const void* data, std::size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}
std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }
std::string hex(const std::string& s) { return hex(s.data(), s.size()); }

Bytes be32(std::uint32_t v) {
  return Bytes{static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
               static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}
// HLAunicodeString: count, then UTF-16 big-endian.
Bytes unicode(const std::wstring& text) {
  Bytes out = be32(static_cast<std::uint32_t>(text.size()));
  for (wchar_t c : text) {
    out.push_back(static_cast<unsigned char>(c >> 8));
    out.push_back(static_cast<unsigned char>(c));
  }
  return out;
}
// A handle wrapped as HLAhandle: count 8, then the kind tag and the number, little-endian.
Bytes wrapped(unsigned kind, std::uint32_t h) {
  return Bytes{0, 0, 0, 8, static_cast<unsigned char>(kind), 0x00, 0xAE, 0x16, static_cast<unsigned char>(h),
               static_cast<unsigned char>(h >> 8), static_cast<unsigned char>(h >> 16),
               static_cast<unsigned char>(h >> 24)};
}
enum Kind : unsigned { kFederate = 1, kObject = 4, kAttribute = 5 };

hlaapi::VariableLengthData data(const Bytes& b) {
  hlaapi::VariableLengthData v;
  if (!b.empty()) v.setData(b.data(), b.size());
  return v;
}
hlaapi::VariableLengthData data(const std::string& s) { return data(Bytes(s.begin(), s.end())); }

hlaapi::AttributeHandleSet attributeSet(std::initializer_list<std::uint32_t> ids) {
  hlaapi::AttributeHandleSet out;
  for (std::uint32_t id : ids) out.insert(hlaapi::AttributeHandleFriend::create(id));
  return out;
}

// A served interaction's subclass that a federate defines for itself.
const char* const kNudgeModule = R"(<?xml version="1.0"?>
<objectModel xmlns="http://standards.ieee.org/IEEE1516-2010">
<modelIdentification><name>Nudge</name><version>1</version></modelIdentification>
<interactions><interactionClass><name>HLAinteractionRoot</name>
<interactionClass><name>HLAmanager</name>
 <interactionClass><name>HLAfederate</name><interactionClass><name>HLAservice</name>
  <interactionClass><name>HLAenableTimeConstrained</name>
   <interactionClass><name>HLAenableTimeConstrainedNow</name><sharing>Publish</sharing>
    <parameter><name>Why</name></parameter></interactionClass>
  </interactionClass></interactionClass></interactionClass>
</interactionClass></interactionClass></interactions></objectModel>)";

class MomSending : public ltest::FederationFixture {
 protected:
  void SetUp() override {
    restaurant = ltest::wide(ZORV_TEST_SOURCE_DIR "/tools/demo/RestaurantDemo.xml");
    ASSERT_TRUE(zorv::test::writeTextFile("nudge.xml", kNudgeModule));
    start(std::string(ltest::kQuickConfig) + "RTI_SERVICES.USE_OWNERSHIP_MANAGEMENT=ДА\n", 3);
    lrc->createFederationExecution(L"Restaurant", {restaurant, L"nudge.xml"}, L"", L"HLAfloat64Time");
    self = lrc->joinFederationExecution(L"A", L"Waiter", L"Restaurant", {});
    federation = lrc->federationHandle();
    agent = lrc->momAgent();
    ASSERT_NE(nullptr, agent);
    ASSERT_TRUE(agent->enabled());
    dm = stack->declarationManager();
    om = stack->objectManager();
  }
  void TearDown() override { stack.reset(); }

  // The scripted CRC (federate 0) receives the federate's HLAreportMOMexception from now on.
  void subscribeReports() {
    ASSERT_TRUE(crc->send(143, "", {agent->report(MOM_LRC::R_MOM_EXCEPTION).interactionClass, 0}));
    ASSERT_TRUE(waitUntil([&] { return !agent->reportSubscribers(MOM_LRC::R_MOM_EXCEPTION).empty(); }, 10000));
  }

  std::vector<std::string> momLines() const {
    std::vector<std::string> out;
    std::istringstream in(crc->board()->mom);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  // The report line the scripted CRC writes for a refused request of the served interaction:
  // no federate named, the text, HLAparameterError true.
  std::string report(MOM_LRC::SubscribedInteractionIndex served, unsigned text, const wchar_t* parameter,
                     const std::string& tag) const {
    const auto& r = agent->report(MOM_LRC::R_MOM_EXCEPTION);
    const std::map<std::uint32_t, std::string> v{{agent->federateParameter(), hex(be32(0))},
                                                 {r.parameters[0], hex(unicode(agent->served(served).name))},
                                                 {r.parameters[1], hex(unicode(lrc->text(text, parameter)))},
                                                 {r.parameters[2], hex(be32(1))}};
    std::string line = "136 " + std::to_string(r.interactionClass);
    for (const auto& e : v) line += " " + std::to_string(e.first) + "=" + e.second;
    return line + " #" + hex(tag);
  }

  using Parameters = std::map<std::uint32_t, Bytes>;
  void send(std::uint32_t interactionClass, const Parameters& parameters, const std::string& tag) {
    hlaapi::ParameterHandleValueMap map;
    for (const auto& p : parameters) map[hlaapi::ParameterHandleFriend::create(p.first)] = data(p.second);
    om->sendInteraction(interactionClass, map, data(tag));
  }

  std::uint32_t self = 0, federation = 0;
  MOM_LRC* agent = nullptr;
  zorv::DMmgrLRC* dm = nullptr;
  zorv::OMmgrLRC* om = nullptr;
};

// ---- the sending end ----

// HLAsetTiming reaches the federate it names as 146, with every parameter and the tag; a
// federate's own subclass of HLAenableTimeConstrained goes as HLAenableTimeConstrained, its
// own parameter unchanged; nothing of either goes to the central component.
TEST_F(MomSending, PerFederateRequestsGoToTheFederateNamedAsTheServedClass) {
  ddmtest::Peer other(kOther, federation);
  ASSERT_TRUE(other.joined());
  const std::uint32_t setTiming = agent->served(MOM_LRC::I_SET_TIMING).interactionClass;
  const std::uint32_t constrain =
      lrc->getInteractionClassId(L"HLAmanager.HLAfederate.HLAservice.HLAenableTimeConstrained");
  const std::uint32_t constrainNow = lrc->getInteractionClassId(
      L"HLAmanager.HLAfederate.HLAservice.HLAenableTimeConstrained.HLAenableTimeConstrainedNow");
  const std::uint32_t why = lrc->getParameterId(constrainNow, L"Why");
  const std::uint32_t period = agent->served(MOM_LRC::I_SET_TIMING).parameters[0];
  const std::uint32_t federateParameter = agent->federateParameter();
  ASSERT_NE(constrain, constrainNow);
  dm->publishInteractionClass(setTiming);
  dm->publishInteractionClass(constrainNow);
  const unsigned toCrc = crc->board()->received[146].load();

  struct Row {
    const char* what;
    std::uint32_t sent;
    Parameters parameters;
    std::uint32_t arrives;
  };
  const Row rows[] = {
      {"HLAsetTiming", setTiming, {{federateParameter, wrapped(kFederate, kOther)}, {period, be32(5)}}, setTiming},
      {"a subclass of HLAenableTimeConstrained", constrainNow,
       {{federateParameter, wrapped(kFederate, kOther)}, {why, Bytes{'l', 'a', 't', 'e'}}}, constrain},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ("", ltest::thrown([&] { send(row.sent, row.parameters, "tag"); }));
    bool fenced = false;
    const auto got = other.drain(self, &fenced);
    ASSERT_TRUE(fenced);
    ASSERT_EQ(1u, got.size());
    ASSERT_EQ(146u, got[0]->getType());
    const auto& m = static_cast<const zorv::MsgInteraction&>(*got[0]);
    EXPECT_EQ(row.arrives, m.getInteractionClass());
    Parameters carried;
    unsigned index = 0, length = 0;
    const void* bytes = nullptr;
    for (unsigned n = m.getParameterCount(); n != 0; --n) {
      const std::uint32_t handle = m.getNextParameter(index, length, bytes);
      const auto* p = static_cast<const unsigned char*>(bytes);
      carried[handle] = Bytes(p, p + length);
    }
    EXPECT_EQ(row.parameters, carried);
    EXPECT_EQ("tag", std::string(m.getTag() ? m.getTag() : "", m.getTagLength()));
  }
  // A federation-level request goes to the central component: behind it, nothing else came.
  const std::uint32_t syncPoints = agent->federationInteraction(0);
  dm->publishInteractionClass(syncPoints);
  send(syncPoints, {}, "fence");
  ASSERT_TRUE(crc->waitReceived(146, toCrc + 1));
  EXPECT_EQ(toCrc + 1, crc->board()->received[146].load());
}

// A request without a usable HLAfederate, and an HLAmodifyAttributeState without a usable
// instance, attribute or state (exactly 4 bytes), goes nowhere: the service completes, and the
// federate's HLAreportMOMexception names the parameter when anybody subscribes it. A usable one
// goes to the central component as 149 [federate, instance, attribute, owned].
TEST_F(MomSending, ARequestWithoutAUsableParameterGoesNowhereAndIsReported) {
  ddmtest::Peer other(kOther, federation);
  ASSERT_TRUE(other.joined());
  const std::uint32_t setTiming = agent->served(MOM_LRC::I_SET_TIMING).interactionClass;
  const auto& modify = agent->served(MOM_LRC::I_MODIFY_ATTRIBUTE_STATE);
  const std::uint32_t period = agent->served(MOM_LRC::I_SET_TIMING).parameters[0];
  const std::uint32_t target = agent->federateParameter();
  const std::uint32_t object = modify.parameters[0], attribute = modify.parameters[1], state = modify.parameters[2];
  dm->publishInteractionClass(setTiming);
  dm->publishInteractionClass(modify.interactionClass);
  const Bytes seven = wrapped(kFederate, kOther);
  const Bytes instance = wrapped(kObject, 0x00070001u), which = wrapped(kAttribute, 0x00020001u);

  struct Row {
    const char* what;
    std::uint32_t sent;
    Parameters parameters;
    // The report's text (208 missing, 209 undecodable) and the parameter named; 0 for none.
    unsigned text;
    const wchar_t* named;
    MOM_LRC::SubscribedInteractionIndex served;
    // The 149 expected: owned flag, or -1 for none.
    int owned;
  };
  const auto setTimingRow = [&](const char* what, Parameters p, unsigned text) {
    return Row{what, setTiming, std::move(p), text, L"HLAfederate", MOM_LRC::I_SET_TIMING, -1};
  };
  const auto modifyRow = [&](const char* what, Parameters p, unsigned text, const wchar_t* named, int owned) {
    return Row{what, modify.interactionClass, std::move(p), text, named, MOM_LRC::I_MODIFY_ATTRIBUTE_STATE, owned};
  };
  const Row rows[] = {
      setTimingRow("HLAfederate absent", {{period, be32(5)}}, 208),
      setTimingRow("HLAfederate of 11 bytes", {{target, Bytes(seven.begin(), seven.end() - 1)}, {period, be32(5)}},
                   209),
      setTimingRow("HLAfederate naming federate 0", {{target, wrapped(kFederate, 0)}, {period, be32(5)}}, 209),
      modifyRow("HLAattributeState of 2 bytes",
                {{target, seven}, {object, instance}, {attribute, which}, {state, Bytes{0, 5}}}, 209,
                L"HLAattributeState", -1),
      modifyRow("HLAattributeState of 3 bytes",
                {{target, seven}, {object, instance}, {attribute, which}, {state, Bytes{0, 0, 5}}}, 209,
                L"HLAattributeState", -1),
      modifyRow("HLAattributeState of 5 bytes",
                {{target, seven}, {object, instance}, {attribute, which}, {state, Bytes{0, 0, 0, 5, 0}}}, 209,
                L"HLAattributeState", -1),
      modifyRow("HLAattributeState absent", {{target, seven}, {object, instance}, {attribute, which}}, 208,
                L"HLAattributeState", -1),
      modifyRow("HLAobjectInstance absent", {{target, seven}, {attribute, which}, {state, be32(1)}}, 208,
                L"HLAobjectInstance", -1),
      modifyRow("HLAobjectInstance naming instance 0",
                {{target, seven}, {object, wrapped(kObject, 0)}, {attribute, which}, {state, be32(1)}}, 209,
                L"HLAobjectInstance", -1),
      modifyRow("HLAattribute naming attribute 0",
                {{target, seven}, {object, instance}, {attribute, wrapped(kAttribute, 0)}, {state, be32(1)}}, 209,
                L"HLAattribute", -1),
      modifyRow("HLAfederate absent", {{object, instance}, {attribute, which}, {state, be32(1)}}, 208, L"HLAfederate",
                -1),
      modifyRow("HLAattributeState 5 of 4 bytes",
                {{target, seven}, {object, instance}, {attribute, which}, {state, be32(5)}}, 0, nullptr, 1),
      modifyRow("HLAattributeState 0 of 4 bytes",
                {{target, seven}, {object, instance}, {attribute, which}, {state, be32(0)}}, 0, nullptr, 0),
  };

  // First while nobody subscribes HLAreportMOMexception (the refused rows go nowhere, unheard),
  // then with the scripted CRC subscribed.
  unsigned fences = 0;
  for (bool subscribed : {false, true}) {
    if (subscribed) subscribeReports();
    for (const Row& row : rows) {
      if (!subscribed && row.text == 0) continue;
      SCOPED_TRACE(std::string(row.what) + (subscribed ? ", reports subscribed" : ", nobody subscribed"));
      const std::size_t linesBefore = momLines().size();
      const unsigned modifiedBefore = crc->board()->received[149].load();
      const unsigned toCrcBefore = crc->board()->received[146].load();
      EXPECT_EQ("", ltest::thrown([&] { send(row.sent, row.parameters, "row"); }));
      if (row.owned >= 0) {
        ASSERT_TRUE(crc->waitReceived(149, modifiedBefore + 1));
        EXPECT_EQ(4u, crc->board()->lastIntCount.load());
        EXPECT_EQ(kOther, crc->board()->lastInts[0].load());
        EXPECT_EQ(0x00070001u, crc->board()->lastInts[1].load());
        EXPECT_EQ(0x00020001u, crc->board()->lastInts[2].load());
        EXPECT_EQ(static_cast<std::uint32_t>(row.owned), crc->board()->lastInts[3].load());
        EXPECT_EQ(3u, crc->board()->lastDataLength.load()) << "the tag travels as the data";
      }
      // Fences: a usable HLAmodifyAttributeState of an instance of its own, then (reports
      // subscribed) a refused request whose report ends what this row made.
      const std::uint32_t marker = 0x00090000u + ++fences;
      send(modify.interactionClass,
           {{target, seven}, {object, wrapped(kObject, marker)}, {attribute, which}, {state, be32(1)}}, "");
      const unsigned modified = modifiedBefore + (row.owned >= 0 ? 1 : 0) + 1;
      ASSERT_TRUE(waitUntil(
          [&] {
            return crc->board()->lastInts[1].load() == marker && crc->board()->received[149].load() >= modified;
          },
          10000));
      EXPECT_EQ(modified, crc->board()->received[149].load());
      std::vector<std::string> made;
      if (subscribed) {
        send(setTiming, {{period, be32(1)}}, "fence");
        const std::string mark = "#" + hex(std::string("fence"));
        ASSERT_TRUE(waitUntil(
            [&] {
              const auto all = momLines();
              return all.size() > linesBefore && all.back().find(mark) != std::string::npos;
            },
            10000))
            << crc->board()->mom;
        const auto all = momLines();
        made.assign(all.begin() + static_cast<long>(linesBefore), all.end() - 1);
      } else {
        EXPECT_EQ(linesBefore, momLines().size());
      }
      const std::vector<std::string> expected =
          subscribed && row.text != 0 ? std::vector<std::string>{report(row.served, row.text, row.named, "row")}
                                      : std::vector<std::string>{};
      EXPECT_EQ(expected, made);
      // Nothing went to the federate named, nor as 146 to the central component.
      bool fenced = false;
      EXPECT_TRUE(other.drain(self, &fenced).empty());
      EXPECT_TRUE(fenced);
      EXPECT_EQ(toCrcBefore, crc->board()->received[146].load());
    }
  }
}

// HLAmodifyAttributeState goes to the central component as 149, its tag as the data. A tag
// that makes the 149 exactly the longest message goes; one byte more and the message factory
// refuses the 149, which fails the service with RTIinternalError instead of passing it for
// sent: the ownership change was never asked for.
TEST_F(MomSending, ARefused149FailsTheService) {
  ddmtest::Peer other(kOther, federation);
  ASSERT_TRUE(other.joined());
  const auto& modify = agent->served(MOM_LRC::I_MODIFY_ATTRIBUTE_STATE);
  dm->publishInteractionClass(modify.interactionClass);
  const Parameters usable{{agent->federateParameter(), wrapped(kFederate, kOther)},
                          {modify.parameters[0], wrapped(kObject, 0x00070001u)},
                          {modify.parameters[1], wrapped(kAttribute, 0x00020001u)},
                          {modify.parameters[2], be32(1)}};
  zorv::MsgRawData bare(zorv::MsgRawData::TYPE_149, std::vector<unsigned>{kOther, 0x00070001u, 0x00020001u, 1}, 0,
                        nullptr);
  const std::size_t longest = zorv::RTImessageFactory::kMaxPackedSize - bare.packedSize();
  struct Row {
    const char* what;
    std::size_t tag;
    const char* exception;
  };
  const Row rows[] = {
      {"the longest 149", longest, ""},
      {"one byte more", longest + 1, "RTIinternalError"},
      {"the longest again", longest, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const unsigned before = crc->board()->received[149].load();
    const bool sent = *row.exception == '\0';
    EXPECT_EQ(row.exception, ltest::thrown([&] { send(modify.interactionClass, usable, std::string(row.tag, 'm')); }));
    if (sent) {
      ASSERT_TRUE(crc->waitReceived(149, before + 1));
      EXPECT_EQ(row.tag, crc->board()->lastDataLength.load());
    }
    // A fence: the next usable request is the only 149 after what this row sent.
    send(modify.interactionClass, usable, "fence");
    ASSERT_TRUE(waitUntil(
        [&] { return crc->board()->received[149].load() >= before + (sent ? 2u : 1u); }, 10000));
    EXPECT_EQ(before + (sent ? 2u : 1u), crc->board()->received[149].load());
    EXPECT_EQ(5u, crc->board()->lastDataLength.load());
  }
}

// ---- counts of deletable instances ----

// By registered class, every instance whose privilege to delete the federate holds: one it
// registered; one another federate registered as Soda that it knows as Drink and took the
// privilege of; an HLAfederate instance of another federate whose privilege the MOM gave it.
// Not counted: an instance it registered and divested the privilege of, one it only
// discovered, and another federate's HLAfederate instance whose privilege stays with the RTI.
TEST_F(MomSending, DeletableInstancesAreCountedByRegisteredClassTheRtisIncluded) {
  const std::uint32_t drink = lrc->getObjectClassId(L"Food.Drink");
  const std::uint32_t soda = lrc->getObjectClassId(L"Food.Drink.Soda");
  const std::uint32_t waiter = lrc->getObjectClassId(L"Employee.Waiter");
  const std::uint32_t cups = lrc->getAttributeId(drink, L"NumberCups");
  const std::uint32_t state = lrc->getAttributeId(waiter, L"State");
  const std::uint32_t federateClass = agent->federateObjectClass();
  const std::uint32_t federateName = lrc->getAttributeId(federateClass, L"HLAfederateName");
  const std::uint32_t federatePrivilege = lrc->getAttributeId(federateClass, L"HLAprivilegeToDeleteObject");
  dm->publishObjectClassAttributes(waiter, attributeSet({state}));
  dm->publishObjectClassAttributes(drink, attributeSet({kPriv, cups}));
  dm->subscribeObjectClassAttributes(drink, attributeSet({cups}), true, L"");
  dm->subscribeObjectClassAttributes(waiter, attributeSet({state}), true, L"");
  dm->subscribeObjectClassAttributes(federateClass, attributeSet({federateName}), true, L"");

  om->registerObjectInstance(waiter, nullptr);
  const std::uint32_t divested = om->registerObjectInstance(waiter, nullptr);
  om->unconditionalAttributeOwnershipDivestiture(divested, attributeSet({kPriv}));
  const std::uint32_t takenSoda = (3u << 16) | 1, seenWaiter = (3u << 16) | 2, otherFederate = 0xFFFF0009u,
                      thirdFederate = 0xFFFF000Au;
  ASSERT_TRUE(crc->send(72, "", {3, soda, takenSoda, drink}));
  ASSERT_TRUE(crc->send(72, "", {3, waiter, seenWaiter, waiter}));
  ASSERT_TRUE(crc->send(72, "HLAfederate.other", {65535, federateClass, otherFederate, federateClass}));
  ASSERT_TRUE(crc->send(72, "HLAfederate.third", {65535, federateClass, thirdFederate, federateClass}));
  const auto known = [&](std::uint32_t object) {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    return om->knownObjects()->getObject(object) != nullptr;
  };
  ASSERT_TRUE(waitUntil(
      [&] {
        lrc->evokeMultipleCallbacks(0.0, 0.02);
        return known(takenSoda) && known(seenWaiter) && known(otherFederate) && known(thirdFederate);
      },
      10000));
  om->attributeOwnershipAcquisitionIfAvailable(takenSoda, attributeSet({kPriv}));
  ASSERT_TRUE(crc->send(103, "", {takenSoda, kPriv}));
  ASSERT_TRUE(crc->send(149, "", {self, otherFederate, federatePrivilege, 1}));
  const auto privilegeOf = [&](std::uint32_t object) {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    const zorv::ObjectInstanceLRC* record = om->knownObjects()->getObject(object);
    return record ? record->getPrivilegeToDeleteOwner() : 0u;
  };
  ASSERT_TRUE(waitUntil(
      [&] {
        lrc->evokeMultipleCallbacks(0.0, 0.02);
        return privilegeOf(takenSoda) == self && privilegeOf(otherFederate) == self;
      },
      10000))
      << ltest::lrcLogs();
  ASSERT_NE(self, privilegeOf(thirdFederate));

  std::map<std::uint32_t, std::uint32_t> counts{{999, 9}};
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    om->listOwnedObjectCounts(counts);
  }
  const std::map<std::uint32_t, std::uint32_t> expected{{waiter, 1}, {soda, 1}, {federateClass, 1}};
  EXPECT_EQ(expected, counts);
}

}  // namespace
