// The MOM agent's hooks in the time manager, the region records and the object manager, in a
// joined LRC with the scripted CRC offering the MOM: the time attributes of HLAfederate as the
// time state goes (each change sent at once to the subscribers), the packed regions of the
// reports and the update region set message, the agent that stops serving after a resignation,
// and the subscribing LRC that tells the owner of an HLAfederate instance itself (141) when it
// unsubscribes its attributes.
#include <gtest/gtest.h>

#include <RTI/Handle.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "fdd/FDDmanager.h"
#include "lrc/core/tests/LrcTimeSupport.h"
#include "lrc/ddm/Region.h"
#include "lrc/mom/MOM_LRC.h"
#include "lrc/objects/DMmgrLRC.h"
#include "hla/types/HandleFriends.h"

namespace {

using Bytes = std::vector<unsigned char>;
using zorv::MOM_LRC;

Bytes bytesOf(const hlaapi::VariableLengthData& v) {
  const auto* p = static_cast<const unsigned char*>(v.data());
  return Bytes(p, p + v.size());
}

// A 64-bit integer time or interval wrapped as HLAhandle: count 8, then the value big-endian.
Bytes wrapped(unsigned long long v) {
  Bytes out{0, 0, 0, 8};
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
  return out;
}

const Bytes kFalse{0, 0, 0, 0};
const Bytes kTrue{0, 0, 0, 1};
const Bytes kNoValue{0, 0, 0, 0};

class MomHooks : public ltest::TimeFixture {
 protected:
  // Joins in a federation of integer time with the MOM offered and auto-provide on.
  void joinWithMom(const char* config = ltest::kTimeConfig) {
    integer = true;
    start(config, 3);
    crc->board()->directiveWord = 0x80000001u;
    create(L"Clock", L"HLAinteger64Time");
    handle = lrc->joinFederationExecution(L"clock", L"Clock", L"Clock", {});
    tm = stack->timeManager();
    agent = lrc->momAgent();
    ASSERT_NE(nullptr, agent);
    ASSERT_TRUE(agent->enabled());
  }

  std::uint32_t federateClass() { return lrc->getObjectClassId(L"HLAmanager.HLAfederate"); }
  std::uint32_t attribute(const wchar_t* name) { return lrc->getAttributeId(federateClass(), name); }

  // An attribute's value as a subscriber would get it now: dynamic ones renewed first.
  Bytes value(MOM_LRC::AttributeIndex index) {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    agent->renewAttribute(index);
    return bytesOf(agent->attribute(index).value);
  }

  // Waits until the scripted CRC has every message the LRC sent so far, then the count of 88.
  unsigned valuesReceived() {
    sent();
    return crc->board()->received[88].load();
  }

  std::uint32_t handle = 0;
  MOM_LRC* agent = nullptr;
};

TEST_F(MomHooks, TimeAttributesFollowTheTimeStateAndEachChangeGoesToTheSubscribers) {
  joinWithMom();
  // Before any time service: time 0, no lookahead, GALT, LITS or queued message.
  EXPECT_EQ(wrapped(0), value(13));
  for (unsigned none : {14u, 15u, 16u}) EXPECT_EQ(kNoValue, value(none)) << none;
  EXPECT_EQ(kFalse, value(18));
  for (unsigned off : {6u, 7u, 8u, 10u}) EXPECT_EQ(kFalse, value(off)) << off;

  // The scripted CRC (federate 0) subscribes the switches and the manager state: their values
  // come at once, in one message, and each change after that in one message of its own.
  const std::uint32_t instance = 0xFFFF0000u | handle;
  ASSERT_TRUE(crc->send(140, "", {instance, 0, attribute(L"HLAtimeConstrained"), attribute(L"HLAtimeRegulating"),
                                  attribute(L"HLAasynchronousDelivery"), attribute(L"HLAtimeManagerState")},
                        std::string(1, '\xF0')));
  ASSERT_TRUE(crc->waitReceived(88, 1));

  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<std::pair<unsigned, Bytes>> values;  // (attribute index, value) after the step
    unsigned messages;                               // values messages sent by the step
  };
  const Step steps[] = {
      {"regulation", [&] { regulating(5); }, {{7, kTrue}, {14, wrapped(5)}, {10, kFalse}}, 1},
      {"constraint",
       [&] {
         tm->enableTimeConstrained();
         EXPECT_EQ("constrained 0", drain());
       },
       {{6, kTrue}},
       1},
      {"asynchronous delivery on", [&] { tm->enableAsynchronousDelivery(); }, {{8, kTrue}}, 1},
      {"asynchronous delivery off", [&] { tm->disableAsynchronousDelivery(); }, {{8, kFalse}}, 1},
      // Advancing from the request until the grant is delivered; without a GALT the time moves
      // at once.
      {"advance request", [&] { tm->timeAdvanceRequest(*at(10), false); }, {{10, kTrue}, {13, wrapped(10)}}, 1},
      {"grant", [&] { EXPECT_EQ("grant 10", drain()); }, {{10, kFalse}, {13, wrapped(10)}}, 1},
      // GALT 20; LITS is GALT until a message earlier than GALT waits.
      {"GALT", [&] { galt(20, 1); }, {{15, wrapped(20)}, {16, wrapped(20)}, {18, kFalse}}, 0},
      {"a queued message", [&] { tso(15, 1); }, {{15, wrapped(20)}, {16, wrapped(15)}, {18, Bytes{0, 0, 0, 1}}}, 0},
      // Granted at once at the queued message's time, which leaves the queue for delivery.
      {"next message request",
       [&] { tm->nextMessageRequest(*at(30), false); },
       {{10, kTrue}, {13, wrapped(15)}, {16, wrapped(20)}, {18, kFalse}},
       1},
      {"its grant", [&] { drain(); }, {{10, kFalse}}, 1},
      {"flush queue request", [&] { tm->flushQueueRequest(*at(18)); }, {{10, kTrue}}, 1},
      {"its grant", [&] { drain(); }, {{10, kFalse}, {13, wrapped(18)}}, 1},
      {"constraint off", [&] { tm->disableTimeConstrained(); }, {{6, kFalse}}, 1},
      {"regulation off", [&] { tm->disableTimeRegulation(); }, {{7, kFalse}, {14, kNoValue}}, 1},
  };
  unsigned expected = valuesReceived();
  ASSERT_EQ(1u, expected);
  for (const Step& step : steps) {
    step.act();
    for (const auto& [index, bytes] : step.values) EXPECT_EQ(bytes, value(index)) << step.what << " " << index;
    expected += step.messages;
    EXPECT_EQ(expected, valuesReceived()) << step.what;
  }

  // The advancing state told twice changes nothing and sends nothing; a switch's notification
  // sends its value whatever it was.
  agent->TimeAdvancingState(false);
  agent->ConstrainedStateChanged(false);
  EXPECT_EQ(expected + 1, valuesReceived());
}

// A restore takes the switches from the time manager, whatever the stored values said.
TEST_F(MomHooks, ARestoreTakesTheTimeSwitchesFromTheTimeManager) {
  joinWithMom();
  regulating(5);
  ASSERT_EQ(kTrue, value(7));
  agent->RegulatingStateChanged(false);
  agent->ConstrainedStateChanged(true);
  ASSERT_EQ(kFalse, value(7));
  std::lock_guard<std::mutex> lock(lrc->stateMutex());
  Bytes image(agent->savedSize());
  ASSERT_EQ(static_cast<int>(image.size()), agent->save(image.data(), static_cast<std::uint32_t>(image.size())));
  ASSERT_EQ(image.size(), agent->restore(image.data(), static_cast<std::uint32_t>(image.size())));
  EXPECT_EQ(kTrue, bytesOf(agent->attribute(7).value));
  EXPECT_EQ(kFalse, bytesOf(agent->attribute(6).value));
}

// R1 = HLAfederate [f, f + 1) and, per service group g, Rg = the same and HLAserviceGroup
// [g, g + 1), numbered 0xFFFF << 32 | f << 16 | n (the region form carries the low 32 bits, the
// sender's part standing for the rest).
TEST_F(MomHooks, ReportRegionsAndTheUpdateRegionSetAreTheAgentsOwn) {
  joinWithMom(ltest::kQuickConfig);
  const std::uint32_t federateDimension = lrc->fdd()->getDimensionId(L"HLAfederate");
  const std::uint32_t groupDimension = lrc->fdd()->getDimensionId(L"HLAserviceGroup");
  ASSERT_NE(0u, federateDimension);
  ASSERT_NE(0u, groupDimension);
  struct Read {
    std::uint64_t handle;
    std::vector<std::pair<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>> ranges;
  };
  const auto readForms = [](const std::vector<char>& block) {
    std::vector<Read> out;
    std::size_t at = 0;
    while (at < block.size()) {
      zorv::RegionForm form;
      const std::uint32_t size = zorv::RegionBasic::getPropFromSerialized(block.data() + at, block.size() - at, form);
      if (size == 0) break;
      Read r{form.handle, {}};
      for (std::uint32_t i = 0; i < form.count; ++i) {
        const auto u16 = [&](const unsigned char* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); };
        const auto u32 = [&](const unsigned char* p) {
          return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
        };
        r.ranges.push_back({u16(form.dimensions + 2 * i), {u32(form.bounds + 8 * i), u32(form.bounds + 8 * i + 4)}});
      }
      std::sort(r.ranges.begin(), r.ranges.end());
      out.push_back(r);
      at += size;
    }
    EXPECT_EQ(block.size(), at);
    return out;
  };
  const std::uint64_t base = std::uint64_t{handle} << 16;
  const auto r1 = readForms(agent->federateRegionBlock());
  ASSERT_EQ(1u, r1.size());
  EXPECT_EQ(base | 1u, r1[0].handle);
  ASSERT_EQ(1u, r1[0].ranges.size());
  EXPECT_EQ(federateDimension, r1[0].ranges[0].first);
  EXPECT_EQ(std::make_pair(handle, handle + 1), r1[0].ranges[0].second);
  for (unsigned g = 0; g < MOM_LRC::kServiceGroups; ++g) {
    const auto forms = readForms(agent->serviceGroupRegionBlock(g));
    ASSERT_EQ(2u, forms.size()) << g;
    EXPECT_EQ(base | 1u, forms[0].handle);
    EXPECT_EQ(base | (g + 2), forms[1].handle);
    std::vector<std::pair<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>> ranges{
        {federateDimension, {handle, handle + 1}}, {groupDimension, {g, g + 1}}};
    std::sort(ranges.begin(), ranges.end());
    EXPECT_EQ(ranges, forms[1].ranges) << g;
  }
  EXPECT_EQ((0xFFFFull << 32) | base | 1u, agent->updateRegionSetId());
  EXPECT_EQ(1u, agent->updateRegionSetVersion());

  // Each request for the update region set of the own instance gets the prebuilt message; one
  // naming another federate's instance gets nothing.
  ASSERT_TRUE(crc->send(142, "", {0xFFFF0000u | handle}));
  ASSERT_TRUE(crc->send(142, "", {0xFFFF0000u | (handle + 1)}));
  ASSERT_TRUE(crc->send(142, "", {0xFFFF0000u | handle}));
  ASSERT_TRUE(crc->waitReceived(129, 2));
  sent();
  EXPECT_EQ(2u, crc->board()->received[129].load());
}

// After a resignation the agent stays but serves nothing: the federate has no MOM agent then.
TEST_F(MomHooks, AnInertAgentIsNoAgent) {
  joinWithMom(ltest::kQuickConfig);
  EXPECT_TRUE(lrc->hasMOMagent());
  lrc->resignFederationExecution(5, false);
  EXPECT_NE(nullptr, lrc->momAgent());
  EXPECT_FALSE(lrc->hasMOMagent());
  lrc->joinFederationExecution(L"clock", L"Clock", L"Clock", {});
  EXPECT_TRUE(lrc->hasMOMagent());
}

// The federate discovers its own HLAfederate instance (owner 65535): its LRC subscribes at the
// agent that keeps it (140), and withdraws there itself (141) when it unsubscribes one attribute
// and then the class, while the CRC hears only the declarations.
TEST_F(MomHooks, UnsubscribingTellsTheOwningAgentDirectly) {
  joinWithMom(ltest::kQuickConfig);
  const std::uint32_t cls = federateClass();
  const std::uint32_t name = attribute(L"HLAfederateName"), type = attribute(L"HLAfederateType");
  const auto set = [](std::initializer_list<std::uint32_t> ids) {
    hlaapi::AttributeHandleSet out;
    for (std::uint32_t id : ids) out.insert(hlaapi::AttributeHandleFriend::create(id));
    return out;
  };
  zorv::DMmgrLRC* declarations = stack->declarationManager();
  declarations->subscribeObjectClassAttributes(cls, set({name, type}), true, L"");
  const std::uint32_t instance = 0xFFFF0000u | handle;
  ASSERT_TRUE(crc->send(72, "HLAfederate.clock", {65535u, cls, instance, cls}));
  ASSERT_TRUE(crc->send(82, "", {65535u, instance, name, type}));
  const auto subscribers = [&](unsigned index) {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    return agent->attributeSubscribers(index);
  };
  const std::vector<std::uint32_t> self{handle}, none;
  ASSERT_TRUE(zorv::test::waitUntil([&] { return subscribers(1) == self && subscribers(2) == self; }, 10000));

  const hlaapi::AttributeHandleSet typeOnly = set({type});
  declarations->unsubscribeObjectClassAttributes(cls, &typeOnly);
  ASSERT_TRUE(zorv::test::waitUntil([&] { return subscribers(2) == none; }, 10000));
  EXPECT_EQ(self, subscribers(1));
  declarations->unsubscribeObjectClassAttributes(cls, nullptr);
  ASSERT_TRUE(zorv::test::waitUntil([&] { return subscribers(1) == none; }, 10000));
  sent();
  EXPECT_EQ(0u, crc->board()->received[141].load());
}

}  // namespace
