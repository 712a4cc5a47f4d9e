// What the object manager tells the MOM agent on every service path, in a joined LRC ("self",
// federate 2) with the scripted CRC offering the MOM and a second stack ("peer", federate 3) as
// a real addressee: interactions with and without a time stamp (counted, held back during a
// save or restore as the agent says, handed to the RTI's subscription also when the reliable send
// to a member fails), received interactions under the class sent, updates and reflections under the
// registered class of an instance discovered under its superclass, and deletions with a time.
#include <gtest/gtest.h>

#include <RTI/Exception.h>
#include <RTI/time/HLAfloat64Time.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fdd/FDDfragment.h"
#include "fdd/FDDmanager.h"
#include "fdd/FOMmoduleList.h"
#include "hla/types/HandleFriends.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/core/tests/LrcFederationFixture.h"
#include "lrc/mom/MOM_LRC.h"
#include "lrc/objects/AttributeInstance.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgAttributeValues.h"
#include "messages/MsgBasic.h"
#include "messages/MsgDeleteObject.h"
#include "messages/MsgInteraction.h"
#include "messages/MsgName.h"
#include "messages/MsgRawData.h"
#include "tests/support/Process.h"
#include "transport/tests/InterfaceTestSupport.h"

using ltest::thrown;
using zorv::MOM_LRC;
using zorv::test::waitUntil;

namespace {

constexpr std::uint32_t kSelf = 2, kPeer = 3;
// A federate the scripted CRC speaks for; it has no address.
constexpr std::uint32_t kGhost = 9;

hlaapi::VariableLengthData bytes(const std::string& s) { return hlaapi::VariableLengthData(s.data(), s.size()); }

hlaapi::AttributeHandleSet attributeSet(std::initializer_list<std::uint32_t> ids) {
  hlaapi::AttributeHandleSet out;
  for (std::uint32_t id : ids) out.insert(hlaapi::AttributeHandleFriend::create(id));
  return out;
}

// Counts the reflections and interactions it is given.
class Told : public ltest::CountingAmbassador {
 public:
  void reflectAttributeValues(hlaapi::ObjectInstanceHandle, hlaapi::AttributeHandleValueMap const&,
                              hlaapi::VariableLengthData const&, hlaapi::OrderType, hlaapi::TransportationType,
                              hlaapi::SupplementalReflectInfo) override {
    ++reflections;
  }
  void receiveInteraction(hlaapi::InteractionClassHandle, hlaapi::ParameterHandleValueMap const&,
                          hlaapi::VariableLengthData const&, hlaapi::OrderType, hlaapi::TransportationType,
                          hlaapi::SupplementalReceiveInfo) override {
    ++interactions;
  }
  std::atomic<unsigned> reflections{0};
  std::atomic<unsigned> interactions{0};
};

class MomCounts : public ltest::FederationFixture {
 protected:
  void SetUp() override {
    FederationFixture::SetUp();
    if (IsSkipped()) return;
    home = ltest::makeHome(std::string(ltest::kQuickConfig) +
                           "RTI_SERVICES.USE_TIME_MANAGEMENT=ДА\nRTI_SERVICES.USE_SAVE_RESTORE=ДА\n" + moreConfig);
    crc = std::make_unique<ltest::FakeCrc>();
    crc->board()->capabilities = 3;
    stack = newStack();
    lrc = stack->lrc();
    lrc->connect(&self, zorv::LRC::kEvoked, L"");
    create();
    ASSERT_EQ(kSelf, lrc->joinFederationExecution(L"self", L"Waiter", L"Restaurant", {}));
    agent = lrc->momAgent();
    ASSERT_NE(nullptr, agent);
    om = stack->objectManager();
    dm = stack->declarationManager();
    employee = lrc->getObjectClassId(L"Employee");
    waiter = lrc->getObjectClassId(L"Employee.Waiter");
    payRate = lrc->getAttributeId(employee, L"PayRate");
    years = lrc->getAttributeId(employee, L"YearsOfService");
    transactions = lrc->getInteractionClassId(L"CustomerTransactions");
    foodServed = lrc->getInteractionClassId(L"CustomerTransactions.FoodServed");
    syncPoints = lrc->getInteractionClassId(L"HLAmanager.HLAfederation.HLArequest.HLArequestSynchronizationPoints");
    ASSERT_NE(0u, waiter);
    ASSERT_NE(0u, foodServed);
    ASSERT_NE(0u, syncPoints);
  }
  void TearDown() override {
    peerStack.reset();
    stack.reset();
  }

  void joinPeer() {
    peerStack = newStack();
    peerStack->lrc()->connect(&peerTold, zorv::LRC::kEvoked, L"");
    ASSERT_EQ(kPeer, peerStack->lrc()->joinFederationExecution(L"peer", L"Waiter", L"Restaurant", {}));
  }

  // Puts a message to self as the given federate sent it.
  void arrive(zorv::RTImessage& message, std::uint32_t from = kGhost) {
    message.setSourceFederate(lrc->federationHandle(), from);
    const char* packed = message.pack();
    ASSERT_NE(nullptr, packed);
    ASSERT_TRUE(crc->sendRaw(packed, message.packedSize(), kSelf));
  }

  bool deliverUntil(const std::function<bool()>& done) {
    return waitUntil(
        [&] {
          lrc->evokeMultipleCallbacks(0.0, 0.05);
          return done();
        },
        10000);
  }

  // The object classes, or interaction classes, that have a statistics record, ascending.
  std::vector<std::uint32_t> objectClassesCounted() {
    std::vector<std::uint32_t> out;
    std::uint32_t index = 0;
    while (agent->getNextObjectClassStatistics(index)) out.push_back(index);
    return out;
  }
  std::vector<std::uint32_t> interactionClassesCounted() {
    std::vector<std::uint32_t> out;
    std::uint32_t index = 0;
    while (agent->getNextInteractionClassStatistics(index)) out.push_back(index);
    return out;
  }
  template <class Counts>
  static unsigned sum(const Counts& counts) {
    unsigned n = 0;
    for (const auto& c : counts) n += c.load();
    return n;
  }

  // Lines a derived fixture adds to the LRC's configuration.
  std::string moreConfig;
  Told self, peerTold;
  std::unique_ptr<zorv::FederateStack> peerStack;
  MOM_LRC* agent = nullptr;
  zorv::OMmgrLRC* om = nullptr;
  zorv::DMmgrLRC* dm = nullptr;
  std::uint32_t employee = 0, waiter = 0, payRate = 0, years = 0;
  std::uint32_t transactions = 0, foodServed = 0, syncPoints = 0;
};

// A federation-level request, which the RTI subscribes: both forms count and go to the CRC
// (146).
TEST_F(MomCounts, InteractionsOfBothFormsCountAndReachTheRtisSubscription) {
  dm->publishInteractionClass(syncPoints);
  const hlaapi::HLAfloat64Time one(1.0);
  om->sendInteraction(syncPoints, {}, bytes("ro"));
  ASSERT_TRUE(crc->waitReceived(146, 1));
  EXPECT_EQ(0u, om->sendInteraction(syncPoints, {}, bytes("ts"), one));
  ASSERT_TRUE(crc->waitReceived(146, 2));
  EXPECT_EQ(2u, agent->interactionsSent());
  EXPECT_EQ((std::vector<std::uint32_t>{syncPoints}), interactionClassesCounted());
  EXPECT_EQ(2u, sum(agent->getInteractionClassStatistics(syncPoints)->sent));

}

// Puts to a recipient that does not take them give up after 100 ms.
class MomCountsFailedSend : public MomCounts {
 protected:
  MomCountsFailedSend() { moreConfig = "LRC.NETWORK_SEND_TIMEOUT=100\n"; }
};

// A reliable send that fails (the ring of the other subscriber, a member that never reads, is
// full) fails the service in both forms, but only after the RTI's copy went: one 146 per call.
TEST_F(MomCountsFailedSend, AFailedReliableSendStillHandsTheRtiItsCopy) {
  itest::Abonent ghost("ghost");
  ASSERT_EQ(0u, ghost.joinAs(kGhost, lrc->federationHandle()));
  dm->publishInteractionClass(foodServed);
  dm->publishInteractionClass(syncPoints);
  for (std::uint32_t cls : {foodServed, syncPoints}) {
    zorv::Msg2Long subscribed(zorv::Msg2Long::TYPE_56, cls | zorv::DMmgrLRC::kActiveBit, kGhost);
    arrive(subscribed, 0);
  }
  ASSERT_TRUE(waitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(lrc->stateMutex());
        return dm->findPublishedInteraction(foodServed)->isSubscriber(kGhost) &&
               dm->findPublishedInteraction(syncPoints)->isSubscriber(kGhost);
      },
      10000));
  // Fill the ghost's ring with a class the RTI does not subscribe.
  const hlaapi::VariableLengthData big = bytes(std::string(256 * 1024, 'x'));
  unsigned fills = 0;
  while (fills < 8 && thrown([&] { om->sendInteraction(foodServed, {}, big); }).empty()) ++fills;
  ASSERT_LT(fills, 8u) << "the ring never filled";
  EXPECT_EQ(0u, crc->board()->received[146].load());

  const hlaapi::HLAfloat64Time one(1.0);
  struct Row {
    const char* form;
    std::function<void()> send;
  };
  const Row rows[] = {
      {"receive order", [&] { om->sendInteraction(syncPoints, {}, big); }},
      {"time-stamped", [&] { om->sendInteraction(syncPoints, {}, big, one); }},
  };
  unsigned routed = 0;
  for (const Row& row : rows) {
    EXPECT_EQ("RTIinternalError", thrown(row.send)) << row.form;
    EXPECT_TRUE(crc->waitReceived(146, ++routed)) << row.form;
  }
  EXPECT_EQ(routed, crc->board()->received[146].load());
}

// Self subscribes only the superclass: the interaction arrives as that class and counts under
// the class sent.
TEST_F(MomCounts, AReceivedInteractionCountsUnderTheClassSent) {
  dm->subscribeInteractionClass(transactions, true);
  zorv::MsgInteraction sent(zorv::TRANSPORTATION_RELIABLE, foodServed, {}, bytes("x"), nullptr, 0);
  arrive(sent);
  ASSERT_TRUE(deliverUntil([&] { return self.interactions.load() == 1; }));
  EXPECT_EQ(1u, agent->interactionsReceived());
  EXPECT_EQ((std::vector<std::uint32_t>{foodServed}), interactionClassesCounted());
  EXPECT_EQ(1u, sum(agent->getInteractionClassStatistics(foodServed)->received));
}

// Two waiters the CRC discovers to self as employees. Self owns the pay rate of the first
// (given by the MOM) and the peer subscribes it; the second is reflected, once with an
// attribute self does not subscribe. Everything counts under Employee.Waiter, and a timed
// update and a timed deletion count as the others do.
TEST_F(MomCounts, ObjectServicesCountUnderTheRegisteredClassOnEveryPath) {
  joinPeer();
  dm->subscribeObjectClassAttributes(employee, attributeSet({payRate}), true, L"");
  const std::uint32_t updated = (kGhost << 16) | 1, reflected = (kGhost << 16) | 2;
  ASSERT_TRUE(crc->sendTo(kSelf, 72, {kGhost, waiter, updated, employee}, "", "updated"));
  ASSERT_TRUE(crc->sendTo(kSelf, 149, {kSelf, updated, payRate, 1}));
  ASSERT_TRUE(crc->sendTo(kSelf, 70, {kPeer, updated, 0, payRate}, std::string(1, '\x80')));
  ASSERT_TRUE(crc->sendTo(kSelf, 72, {kGhost, waiter, reflected, employee}, "", "reflected"));
  ASSERT_TRUE(crc->sendTo(kSelf, 82, {kGhost, reflected, payRate}));
  ASSERT_TRUE(waitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(lrc->stateMutex());
        zorv::ObjectInstanceLRC* record = om->knownObjects()->getObject(updated);
        const zorv::AttributeInstance* a = record ? record->getAttributeInstance(*lrc->fdd(), payRate) : nullptr;
        return a && a->isOwned() && a->getSubscriberWoRegions(0) == kPeer &&
               om->knownObjects()->getObject(reflected) != nullptr;
      },
      10000))
      << ltest::lrcLogs();

  hlaapi::AttributeHandleValueMap pay;
  pay[hlaapi::AttributeHandleFriend::create(payRate)] = bytes("10");
  om->updateAttributeValues(updated, pay, bytes("ro"));
  EXPECT_EQ(0u, om->updateAttributeValues(updated, pay, bytes("ts"), hlaapi::HLAfloat64Time(1.0)));

  zorv::MsgAttributeValues::AttributeList unsubscribed, subscribed;
  const hlaapi::VariableLengthData value = bytes("v");
  unsubscribed.emplace_back(years, &value);
  subscribed.emplace_back(payRate, &value);
  zorv::MsgAttributeValues first(zorv::TRANSPORTATION_RELIABLE, reflected, unsubscribed, bytes("1"), nullptr, 0);
  zorv::MsgAttributeValues second(zorv::TRANSPORTATION_RELIABLE, reflected, subscribed, bytes("2"), nullptr, 0);
  arrive(first);
  arrive(second);
  ASSERT_TRUE(deliverUntil([&] { return self.reflections.load() == 1; }));

  dm->publishObjectClassAttributes(waiter, attributeSet({payRate}));
  const std::uint32_t own = om->registerObjectInstance(waiter, nullptr);
  EXPECT_EQ(0u, om->deleteObjectInstance(own, bytes("gone"), hlaapi::HLAfloat64Time(2.0)));

  EXPECT_EQ(2u, agent->updatesSentCount());
  EXPECT_EQ(1u, agent->objectInstancesUpdated());
  EXPECT_EQ(1u, agent->reflectionsReceived());
  EXPECT_EQ(1u, agent->objectInstancesReflected());
  EXPECT_EQ(1u, agent->objectInstancesRegistered());
  EXPECT_EQ(1u, agent->objectInstancesDeleted());
  EXPECT_EQ((std::vector<std::uint32_t>{waiter}), objectClassesCounted());
  MOM_LRC::ObjectClassStatistics* counted = agent->getObjectClassStatistics(waiter);
  EXPECT_EQ(1u, counted->instancesUpdated.load());
  EXPECT_EQ(2u, sum(counted->updatesSent));
  EXPECT_EQ(1u, counted->instancesReflected.load());
  // Both reflections received, the one that reached the federate and the one that did not.
  EXPECT_EQ(2u, sum(counted->reflectionsReceived));
}

// While self saves, and while it restores, an interaction the agent does not allow is refused
// in both forms, and nothing reaches the CRC.
TEST_F(MomCounts, DuringASaveOrARestoreOnlyWhatTheAgentAllowsIsSent) {
  dm->publishInteractionClass(syncPoints);
  const hlaapi::HLAfloat64Time one(1.0);
  const auto fromCrc = [&](zorv::RTImessage& message) { arrive(message, 0); };
  const auto both = [&](const std::string& expected) {
    EXPECT_EQ(expected, thrown([&] { om->sendInteraction(syncPoints, {}, bytes("ro")); }));
    EXPECT_EQ(expected, thrown([&] { om->sendInteraction(syncPoints, {}, bytes("ts"), one); }));
  };

  zorv::MsgFedexSave initiate(zorv::MsgFedexSave::TYPE_24, L"now", 1, nullptr);
  initiate.setParticipant(0, kSelf);
  fromCrc(initiate);
  ASSERT_TRUE(deliverUntil([&] { return lrc->isSaving(); }));
  both("SaveInProgress");
  zorv::MsgLong notSaved(zorv::MsgLong::TYPE_30, 1, lrc->federationHandle(), 0);
  fromCrc(notSaved);
  ASSERT_TRUE(deliverUntil([&] { return !lrc->isSaving(); }));

  zorv::MsgName begun(zorv::MsgName::TYPE_37, L"back", lrc->federationHandle(), 0);
  fromCrc(begun);
  ASSERT_TRUE(deliverUntil([&] { return lrc->isRestoring(); }));
  both("RestoreInProgress");
  EXPECT_EQ(0u, agent->interactionsSent());
  EXPECT_EQ(0u, crc->board()->received[146].load());
}

// A later member's modules grow the federation's FDD (164): the classes they add are counted
// like the others, in the per-class records and in the walks the reports make, and a MOM
// interaction class they add below a MOM class is recognised as that class. Counting goes on
// on another thread while the grown FDD is taken.
TEST_F(MomCounts, ClassesAddedByALaterMembersModulesAreCountedAndRecognised) {
  ASSERT_TRUE(zorv::test::writeTextFile("later.xml", R"(<?xml version="1.0"?>
<objectModel xmlns="http://standards.ieee.org/IEEE1516-2010">
<modelIdentification><name>Later</name><version>1</version></modelIdentification>
<objects><objectClass><name>HLAobjectRoot</name><objectClass><name>Table</name><sharing>PublishSubscribe</sharing>
<attribute><name>Seats</name></attribute></objectClass></objectClass></objects>
<interactions><interactionClass><name>HLAinteractionRoot</name>
<interactionClass><name>Spill</name><sharing>PublishSubscribe</sharing><parameter><name>Where</name></parameter>
</interactionClass>
<interactionClass><name>HLAmanager</name>
 <interactionClass><name>HLAfederation</name><interactionClass><name>HLArequest</name>
  <interactionClass><name>HLArequestSynchronizationPoints</name>
   <interactionClass><name>HLArequestOpenPoints</name><sharing>Publish</sharing></interactionClass>
  </interactionClass></interactionClass></interactionClass>
 <interactionClass><name>HLAfederate</name><interactionClass><name>HLArequest</name>
  <interactionClass><name>HLArequestPublications</name>
   <interactionClass><name>HLArequestMyPublications</name><sharing>Publish</sharing></interactionClass>
  </interactionClass></interactionClass></interactionClass>
</interactionClass>
</interactionClass></interactions></objectModel>)"));
  const char* homeDir = std::getenv("ZORV_HOME");
  const std::string cache = std::string(homeDir ? homeDir : "") + "/resources/bin/HLAstandardMIM.model";
  zorv::FOMmoduleList list(2, true, false, false, nullptr, false, L"", cache.c_str(), nullptr, nullptr);
  ASSERT_TRUE(list.addModule(restaurant));
  ASSERT_TRUE(list.addModule(L"later.xml"));
  zorv::FDDmanager grown(true, list.getManagedFragment());
  std::vector<unsigned char> fdd(grown.getSerializedSize());
  ASSERT_EQ(static_cast<int>(fdd.size()), grown.getSerialized(fdd.data(), static_cast<unsigned>(fdd.size())));
  zorv::MsgRawData notice(zorv::MsgRawData::TYPE_164, static_cast<unsigned>(fdd.size()), fdd.data());

  // Counting of a class known from the start goes on while the FDD grows.
  dm->publishInteractionClass(syncPoints);
  std::atomic<bool> stop{false};
  std::atomic<unsigned> sentMeanwhile{0};
  std::thread sender([&] {
    while (!stop.load() && sentMeanwhile.load() < 200) {
      try {
        om->sendInteraction(syncPoints, {}, bytes("meanwhile"));
        ++sentMeanwhile;
      } catch (...) {
        return;
      }
    }
  });
  arrive(notice, 0);
  const bool taken = waitUntil(
      [&] {
        try {
          lrc->getInteractionClassId(L"Spill");
          return true;
        } catch (const hlaapi::NameNotFound&) {
          return false;
        }
      },
      10000);
  stop = true;
  sender.join();
  ASSERT_TRUE(taken) << ltest::lrcLogs();

  const std::uint32_t spill = lrc->getInteractionClassId(L"Spill");
  const std::uint32_t table = lrc->getObjectClassId(L"Table");
  const std::uint32_t seats = lrc->getAttributeId(table, L"Seats");
  const std::uint32_t openPoints = lrc->getInteractionClassId(
      L"HLAmanager.HLAfederation.HLArequest.HLArequestSynchronizationPoints.HLArequestOpenPoints");
  const std::uint32_t publications =
      lrc->getInteractionClassId(L"HLAmanager.HLAfederate.HLArequest.HLArequestPublications");
  const std::uint32_t myPublications = lrc->getInteractionClassId(
      L"HLAmanager.HLAfederate.HLArequest.HLArequestPublications.HLArequestMyPublications");
  // The new classes come after every class of the FDD of the join.
  ASSERT_GT(spill, foodServed);
  ASSERT_GT(openPoints, spill);
  ASSERT_GT(table, waiter);

  // A MOM class below a MOM class counts as that class: the RTI takes it, and the agent
  // serves it as what it extends.
  EXPECT_EQ(syncPoints, agent->getInteractionSubscribedByRTI(openPoints));
  EXPECT_EQ(agent->findSubscribedInteraction(publications), agent->findSubscribedInteraction(myPublications));
  EXPECT_NE(MOM_LRC::kNotServed, agent->findSubscribedInteraction(myPublications));
  // Sent, it goes to the central component as the federation-level request it extends.
  ASSERT_TRUE(crc->waitReceived(146, sentMeanwhile.load()));
  dm->publishInteractionClass(openPoints);
  om->sendInteraction(openPoints, {}, bytes("open"));
  EXPECT_TRUE(crc->waitReceived(146, sentMeanwhile.load() + 1));

  // Interactions of the new class, sent and received, and an instance of the new object class
  // registered and updated.
  constexpr unsigned kSent = 100;
  dm->publishInteractionClass(spill);
  dm->subscribeInteractionClass(spill, true);
  for (unsigned i = 0; i < kSent; ++i) om->sendInteraction(spill, {}, bytes("s"));
  zorv::MsgInteraction received(zorv::TRANSPORTATION_RELIABLE, spill, {}, bytes("r"), nullptr, 0);
  arrive(received);
  ASSERT_TRUE(deliverUntil([&] { return self.interactions.load() >= 1; }));
  dm->publishObjectClassAttributes(table, attributeSet({seats}));
  const std::uint32_t instance = om->registerObjectInstance(table, nullptr);
  hlaapi::AttributeHandleValueMap values;
  values[hlaapi::AttributeHandleFriend::create(seats)] = bytes("4");
  om->updateAttributeValues(instance, values, bytes("u"));

  const std::vector<std::uint32_t> interactions = interactionClassesCounted();
  EXPECT_EQ((std::vector<std::uint32_t>{syncPoints, spill, openPoints}), interactions);
  ASSERT_NE(nullptr, agent->getInteractionClassStatistics(spill));
  EXPECT_EQ(kSent, sum(agent->getInteractionClassStatistics(spill)->sent));
  EXPECT_EQ(1u, sum(agent->getInteractionClassStatistics(spill)->received));
  EXPECT_EQ(sentMeanwhile.load(), sum(agent->getInteractionClassStatistics(syncPoints)->sent));
  EXPECT_EQ((std::vector<std::uint32_t>{table}), objectClassesCounted());
  ASSERT_NE(nullptr, agent->getObjectClassStatistics(table));
  EXPECT_EQ(1u, agent->getObjectClassStatistics(table)->instancesUpdated.load());
  EXPECT_EQ(1u, agent->objectInstancesUpdated());
  // Still nothing beyond the FDD's classes.
  EXPECT_EQ(nullptr, agent->getInteractionClassStatistics(lrc->fdd()->getInteractionCount()));
  EXPECT_EQ(nullptr, agent->getObjectClassStatistics(lrc->fdd()->getObjectClassCount()));
}

}  // namespace
