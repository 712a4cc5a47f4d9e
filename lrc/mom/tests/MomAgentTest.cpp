// The MOM agent of a joined LRC, with the scripted CRC offering the MOM: its tables against the
// standard MIM (and a MIM lacking one name, which fails the join), the HLAfederate values
// byte for byte, the statistics counters under two threads, the periodic thread counted by the
// messages that reach the CRC, the save image as bytes with a restore under another handle,
// and the malformed MOM notices as a table.
#include <gtest/gtest.h>

#include <RTI/Exception.h>

#include <cstring>
#include <thread>
#include <vector>

#include "fdd/FDDmanager.h"
#include "fdd/FDDfragment.h"
#include "fdd/FOMmoduleList.h"
#include "lrc/core/tests/LrcFederationFixture.h"
#include "hla/types/HandleFriends.h"
#include "lrc/core/FederateStack.h"
#include "lrc/mom/MOM_LRC.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgRawData.h"
#include "runtime/Logger.h"

namespace {

using Bytes = std::vector<unsigned char>;
using zorv::MOM_LRC;

Bytes bytesOf(const rti1516e::VariableLengthData& v) {
  const auto* p = static_cast<const unsigned char*>(v.data());
  return Bytes(p, p + v.size());
}

// HLAunicodeString: count, then UTF-16 big-endian.
Bytes unicode(const std::string& text) {
  Bytes out{0, 0, 0, static_cast<unsigned char>(text.size())};
  for (char c : text) {
    out.push_back(0);
    out.push_back(static_cast<unsigned char>(c));
  }
  return out;
}

// A federate handle wrapped as HLAhandle: count 8, kind tag and number little-endian.
Bytes federateHandle(std::uint32_t h) {
  return Bytes{0, 0, 0, 8, 0x01, 0x00, 0xAE, 0x16, static_cast<unsigned char>(h), static_cast<unsigned char>(h >> 8),
               0, 0};
}

void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}

class MomAgent : public ltest::FederationFixture {
 protected:
  // Joins "A" in a federation with the MOM offered; auto-provide as given.
  void joinWithMom(bool autoProvide = true) {
    start(ltest::kQuickConfig, 3);
    crc->board()->directiveWord = autoProvide ? 0x80000001u : 1u;
    create();
    handle = lrc->joinFederationExecution(L"A", L"Waiter", L"Restaurant", {});
    agent = lrc->momAgent();
    ASSERT_NE(nullptr, agent);
    ASSERT_TRUE(agent->enabled());
  }

  std::uint32_t federateClass() { return lrc->getObjectClassId(L"HLAmanager.HLAfederate"); }
  std::uint32_t attribute(const wchar_t* name) { return lrc->getAttributeId(federateClass(), name); }

  std::string logged() const {
    return ltest::readFile(std::string(stack->logger()->getName()) + ".log");
  }

  std::uint32_t handle = 0;
  MOM_LRC* agent = nullptr;
};

TEST_F(MomAgent, TablesFollowTheStandardMim) {
  joinWithMom();
  EXPECT_EQ(0xFFFF0000u | handle, agent->momObjectInstance());
  EXPECT_EQ((0xFFFFull << 32) | (std::uint64_t{handle} << 16) | 1u, agent->updateRegionSetId());
  EXPECT_EQ(federateClass(), agent->federateObjectClass());

  // Attributes in their index order, each found again by its handle.
  const std::pair<const wchar_t*, unsigned> rows[] = {{L"HLAfederateHandle", 0}, {L"HLAconveyProducingFederate", 12},
                                                      {L"HLAlogicalTime", 13}, {L"HLAtimeAdvancingTime", 31}};
  for (const auto& [name, index] : rows) {
    const std::uint32_t h = attribute(name);
    ASSERT_NE(0u, h);
    EXPECT_EQ(h, agent->attribute(index).handle);
    EXPECT_EQ(index, agent->findAttribute(h));
    EXPECT_EQ(index < 13, agent->attribute(index).isStatic);
  }
  EXPECT_EQ(MOM_LRC::kNoAttribute, agent->findAttribute(0));
  EXPECT_EQ(MOM_LRC::kNoAttribute, agent->findAttribute(1));  // HLAprivilegeToDeleteObject

  // Static values, byte for byte.
  EXPECT_EQ(federateHandle(handle), bytesOf(agent->attribute(0).value));
  EXPECT_EQ(unicode("A"), bytesOf(agent->attribute(1).value));
  EXPECT_EQ(unicode("Waiter"), bytesOf(agent->attribute(2).value));
  EXPECT_EQ(unicode("zorv RTI 2.0.164"), bytesOf(agent->attribute(4).value));
  for (unsigned falseOnes : {6u, 7u, 8u, 10u}) EXPECT_EQ((Bytes{0, 0, 0, 0}), bytesOf(agent->attribute(falseOnes).value));
  EXPECT_EQ((Bytes{0, 0, 0, 1}), bytesOf(agent->attribute(9).value));
  const Bytes modules = bytesOf(agent->attribute(5).value);
  ASSERT_GE(modules.size(), 4u);
  EXPECT_GE(modules[3], 1u);
  EXPECT_TRUE(agent->attribute(20).value.size() == 0);

  // Served interactions with their parameters; the look-up walks up from a subclass.
  const std::wstring setTiming = L"HLAmanager.HLAfederate.HLAadjust.HLAsetTiming";
  EXPECT_EQ(setTiming, agent->served(0).name);
  EXPECT_EQ(lrc->getInteractionClassId(setTiming), agent->served(0).interactionClass);
  EXPECT_EQ(lrc->getParameterId(agent->served(0).interactionClass, L"HLAreportPeriod"), agent->served(0).parameters[0]);
  EXPECT_EQ(0u, agent->served(0).parameters[1]);
  EXPECT_EQ(L"HLAmanager.HLAfederate.HLAservice.HLAchangeInteractionOrderType", agent->served(47).name);
  for (unsigned i : {0u, 1u, 15u, 16u, 38u, 47u}) EXPECT_EQ(i, agent->findSubscribedInteraction(agent->served(i).interactionClass));
  EXPECT_EQ(MOM_LRC::kNotServed, agent->findSubscribedInteraction(0));
  const std::uint32_t ordinary = lrc->getInteractionClassId(L"CustomerTransactions.FoodServed");
  ASSERT_NE(0u, ordinary);
  EXPECT_EQ(MOM_LRC::kNotServed, agent->findSubscribedInteraction(ordinary));
  EXPECT_EQ(0u, agent->getInteractionSubscribedByRTI(ordinary));
  EXPECT_EQ(0u, agent->getInteractionSubscribedByRTI(0));
  EXPECT_EQ(agent->served(0).interactionClass, agent->getInteractionSubscribedByRTI(agent->served(0).interactionClass));
  const std::uint32_t syncPoints =
      lrc->getInteractionClassId(L"HLAmanager.HLAfederation.HLArequest.HLArequestSynchronizationPoints");
  EXPECT_EQ(syncPoints, agent->getInteractionSubscribedByRTI(syncPoints));
  EXPECT_EQ(syncPoints, agent->federationInteraction(1));
  EXPECT_EQ(lrc->getInteractionClassId(L"HLAmanager.HLAfederate.HLAreport.HLAreportMOMexception"),
            agent->report(MOM_LRC::R_MOM_EXCEPTION).interactionClass);
  EXPECT_TRUE(agent->isInteractionAllowedInSave(agent->served(18).interactionClass));
  EXPECT_FALSE(agent->isInteractionAllowedInSave(agent->served(20).interactionClass));
  EXPECT_TRUE(agent->isInteractionAllowedInRestore(agent->served(20).interactionClass));

  // Service groups at the edges of their ranges.
  const std::pair<unsigned, unsigned> groups[] = {{0, 0},   {20, 0},  {21, 1},  {31, 1},  {32, 2},  {48, 2},
                                                  {49, 3},  {60, 3},  {61, 4},  {66, 4},  {80, 4},  {81, 5},
                                                  {93, 5},  {94, 6},  {100, 6}, {147, 6}, {148, 0}, {150, 0},
                                                  {165, 0}, {166, 1}, {170, 1}, {171, 2}, {188, 2}, {189, 3},
                                                  {198, 3}, {199, 4}};
  for (const auto& [service, group] : groups) EXPECT_EQ(group, MOM_LRC::serviceGroup(service)) << service;

  // The argument list: each text starts at a multiple of 4 from the start of the array.
  const std::vector<std::wstring> ab{L"a", L"b"};
  EXPECT_EQ((Bytes{0, 0, 0, 2, 0, 0, 0, 1, 0, 0x61, 0, 0, 0, 0, 0, 1, 0, 0x62}),
            bytesOf(MOM_LRC::encodeArgumentList(&ab)));
  EXPECT_EQ((Bytes{0, 0, 0, 0}), bytesOf(MOM_LRC::encodeArgumentList(nullptr)));

  // Resigning leaves the agent inert.
  lrc->resignFederationExecution(5, false);
  EXPECT_FALSE(agent->enabled());
  EXPECT_EQ(0u, agent->getInteractionSubscribedByRTI(agent->served(0).interactionClass));
}

TEST_F(MomAgent, AnFddWithoutOneMomNameFailsTheJoin) {
  start(ltest::kQuickConfig, 3);
  // The federation's FDD as the CRC hands it out, read from a MIM lacking one attribute name.
  std::string mim = ltest::readFile(std::string(ZORV_TEST_HOME) + "/resources/xml/HLAstandardMIM.xml");
  const std::string from = "<name>HLAconveyProducingFederate</name>";
  const std::size_t at = mim.find(from);
  ASSERT_NE(std::string::npos, at);
  mim.replace(at, from.size(), "<name>HLAconveyProducingFederateZ</name>");
  ASSERT_TRUE(zorv::test::writeTextFile("lacking.xml", mim));
  zorv::FOMmoduleList list(2, true, false, false, nullptr, false, L"lacking.xml", nullptr, nullptr, nullptr);
  ASSERT_EQ(zorv::FOMmoduleList::kGood, list.getStatus());
  ASSERT_TRUE(list.addModule(restaurant));
  zorv::FDDmanager lacking(true, list.getManagedFragment());
  const unsigned size = lacking.getSerializedSize();
  ASSERT_LE(size, sizeof crc->board()->fddOverride);
  ASSERT_EQ(static_cast<int>(size), lacking.getSerialized(crc->board()->fddOverride, size));
  crc->board()->fddOverrideLength = size;

  create();
  std::string text;
  EXPECT_EQ("RTIinternalError", ltest::thrown([&] { lrc->joinFederationExecution(L"A", L"Waiter", L"Restaurant", {}); },
                                              &text));
  EXPECT_NE(std::string::npos, text.find("MOM")) << text;
  EXPECT_FALSE(lrc->isJoined());
  EXPECT_EQ(nullptr, lrc->momAgent());
  EXPECT_NE(std::string::npos, logged().find("HLAmanager.HLAfederate.HLAconveyProducingFederate")) << logged();
  // The CRC was told the join is taken back.
  EXPECT_TRUE(crc->waitReceived(16, 1));
}

TEST_F(MomAgent, CountersTakeEveryIncrementOfTwoThreads) {
  joinWithMom();
  const std::uint32_t interaction = lrc->getInteractionClassId(L"CustomerTransactions.FoodServed");
  const std::uint32_t objectClass = lrc->getObjectClassId(L"Employee.Waiter");
  ASSERT_NE(0u, interaction);
  ASSERT_NE(0u, objectClass);
  constexpr unsigned kEach = 1000000;
  auto work = [&](unsigned transportation) {
    for (unsigned i = 0; i < kEach; ++i) {
      agent->interactionSent(interaction, transportation);
      agent->updateSent(objectClass, 0, transportation);
    }
  };
  std::thread one(work, 3u), two(work, 6u);
  one.join();
  two.join();
  EXPECT_EQ(2 * kEach, agent->interactionsSent());
  MOM_LRC::InteractionClassStatistics* record = agent->getInteractionClassStatistics(interaction);
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(kEach, record->sent[0].load());
  EXPECT_EQ(kEach, record->sent[3].load());
  EXPECT_EQ(0u, record->sent[1].load() + record->sent[2].load());
  EXPECT_EQ(kEach, agent->getObjectClassStatistics(objectClass)->updatesSent[0].load());

  // First and later updates of an instance.
  const std::uint32_t before = agent->objectInstancesUpdated();
  agent->UpdateAttributeValuesCalled(objectClass, 7, 1);
  agent->UpdateAttributeValuesCalled(objectClass, 7, 2);
  EXPECT_EQ(2u, agent->updatesSentCount());
  EXPECT_EQ(before + 1, agent->objectInstancesUpdated());
  EXPECT_EQ(1u, agent->getObjectClassStatistics(objectClass)->instancesUpdated.load());

  // The walk: ascending, each record once, never class 0, nothing made.
  const std::uint32_t classes = lrc->fdd()->getObjectClassCount();
  EXPECT_EQ(nullptr, agent->getObjectClassStatistics(classes));
  ASSERT_NE(nullptr, agent->getObjectClassStatistics(0));
  ASSERT_NE(nullptr, agent->getObjectClassStatistics(2));
  std::vector<std::uint32_t> walked;
  std::uint32_t index = 0;
  while (agent->getNextObjectClassStatistics(index)) walked.push_back(index);
  std::vector<std::uint32_t> expected{2};
  if (objectClass != 2) expected.push_back(objectClass);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, walked);
  EXPECT_EQ(expected.back(), index);

  // Transportation kinds as the factory treats HLAreliable and HLAbestEffort.
  EXPECT_EQ(0u, agent->transportationKind(1));
  EXPECT_EQ(3u, agent->transportationKind(2));
  EXPECT_EQ(2u, agent->transportationKind(5));
}

TEST_F(MomAgent, SaveImageAsBytesAndARestoreUnderAnotherHandle) {
  joinWithMom();
  Bytes empty(agent->savedSize());
  ASSERT_EQ(110u, empty.size());
  ASSERT_EQ(110, agent->save(empty.data(), 110));
  Bytes expected{'M', 'O', 'M', 'L', 'S', 'A', 'V', 0};
  expected.resize(110, 0);
  EXPECT_EQ(expected, empty);

  const std::uint32_t state = attribute(L"HLAfederateState");
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    EXPECT_EQ(9u, agent->setAttributeSubscriber(state, 2));
    EXPECT_EQ(9u, agent->setAttributeSubscriber(state, 5));
    EXPECT_EQ(MOM_LRC::kNoAttribute, agent->setAttributeSubscriber(state, 5));
  }
  const std::uint32_t lost = agent->report(MOM_LRC::R_FEDERATE_LOST).interactionClass;
  ASSERT_TRUE(crc->send(143, "", {lost, 7}));
  ASSERT_TRUE(crc->send(143, "", {lost, 7}));
  ASSERT_TRUE(zorv::test::waitUntil([&] { return agent->reportSubscribers(MOM_LRC::R_FEDERATE_LOST).size() == 1; },
                                    10000));
  agent->setReportPeriod(3);
  agent->stopPeriodicUpdate();

  Bytes image(agent->savedSize());
  ASSERT_EQ(116u, image.size());
  EXPECT_EQ(-116, agent->save(image.data(), 115));
  ASSERT_EQ(116, agent->save(image.data(), 116));
  Bytes built{'M', 'O', 'M', 'L', 'S', 'A', 'V', 0};
  for (unsigned i = 0; i < 32; ++i) {
    put16(built, i == 9 ? 2 : 0);
    if (i == 9) {
      put16(built, 2);
      put16(built, 5);
    }
  }
  for (unsigned r = 0; r < 17; ++r) {
    put16(built, r == MOM_LRC::R_FEDERATE_LOST ? 1 : 0);
    if (r == MOM_LRC::R_FEDERATE_LOST) put16(built, 7);
  }
  built.insert(built.end(), {3, 0, 0, 0});
  EXPECT_EQ(built, image);

  // Refused images: too short, a signature off in any byte, lists or period cut short.
  EXPECT_EQ(0u, agent->restore(image.data(), 7));
  for (unsigned i = 0; i < 8; ++i) {
    Bytes wrong = image;
    wrong[i] ^= 0x20;
    EXPECT_EQ(0u, agent->restore(wrong.data(), static_cast<std::uint32_t>(wrong.size()))) << i;
  }
  // Cut inside the count of the tenth list, inside its handles, and inside the period.
  const std::uint32_t cuts[] = {8 + 2 * 9 + 1, 8 + 2 * 9 + 2 + 3, 115};
  for (std::uint32_t cut : cuts) EXPECT_EQ(0u, agent->restore(image.data(), cut)) << cut;
  // Whole: all of it is taken, also when more follows.
  EXPECT_EQ(116u, agent->restore(image.data(), 116));
  Bytes longer = image;
  longer.push_back(0xEE);
  EXPECT_EQ(116u, agent->restore(longer.data(), 117));
  EXPECT_EQ((std::vector<std::uint32_t>{2, 5}), agent->attributeSubscribers(9));

  // Another join gives another handle; the image restored there keeps its lists.
  lrc->resignFederationExecution(5, false);
  const std::uint32_t again = lrc->joinFederationExecution(L"A", L"Waiter", L"Restaurant", {});
  ASSERT_NE(handle, again);
  MOM_LRC* second = lrc->momAgent();
  ASSERT_NE(nullptr, second);
  ASSERT_NE(agent, second);
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    EXPECT_EQ(116u, second->restore(image.data(), 116));
  }
  EXPECT_EQ(0xFFFF0000u | again, second->momObjectInstance());
  EXPECT_EQ(federateHandle(again), bytesOf(second->attribute(0).value));
  EXPECT_EQ((0xFFFFull << 32) | (std::uint64_t{again} << 16) | 1u, second->updateRegionSetId());
  EXPECT_EQ((std::vector<std::uint32_t>{2, 5}), second->attributeSubscribers(9));
  EXPECT_EQ((std::vector<std::uint32_t>{7}), second->reportSubscribers(MOM_LRC::R_FEDERATE_LOST));
  EXPECT_EQ(3u, second->reportPeriod());
  Bytes resaved(second->savedSize());
  ASSERT_EQ(116, second->save(resaved.data(), 116));
  EXPECT_EQ(image, resaved);
}

TEST_F(MomAgent, SubscriberGetsValuesAtOnceOnRequestAndPeriodically) {
  joinWithMom(true);
  const std::uint32_t instance = 0xFFFF0000u | handle;
  const std::uint32_t reflections = attribute(L"HLAreflectionsReceived");
  const std::uint32_t name = attribute(L"HLAfederateName");
  // The scripted CRC subscribes as federate 0: the values come back to it.
  ASSERT_TRUE(crc->send(140, "", {instance, 0, reflections, name}, std::string(1, '\xC0')));
  ASSERT_TRUE(crc->waitReceived(88, 1));
  // A repeated subscription sends nothing; a request covering them answers once more.
  ASSERT_TRUE(crc->send(140, "", {instance, 0, reflections}, std::string(1, '\x80')));
  ASSERT_TRUE(crc->send(145, "", {instance, 0, 2, name, name}, "tg"));
  ASSERT_TRUE(crc->waitReceived(88, 2));
  EXPECT_EQ(2u, crc->board()->received[88].load());

  agent->setReportPeriod(1);
  ASSERT_TRUE(crc->waitReceived(88, 5, 20000));
  agent->stopPeriodicUpdate();
  EXPECT_FALSE(agent->periodicUpdateRunning());
  const std::uint32_t cycles = agent->periodicMessagesSent();
  EXPECT_GE(cycles, 3u);
  ASSERT_TRUE(crc->waitReceived(88, 2 + cycles));
  // Stopped: no further cycle.
  EXPECT_EQ(cycles, agent->periodicMessagesSent());

  // The CRC's removal of subscriber 0 from every list.
  ASSERT_TRUE(crc->send(141, "", {0, instance}));
  ASSERT_TRUE(zorv::test::waitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(lrc->stateMutex());
        return agent->attributeSubscribers(1).empty() && agent->attributeSubscribers(19).empty();
      },
      10000));
}

// A lost connection resigns the federate locally: its agent goes inert and its periodic
// thread stops, as at a resignation.
TEST_F(MomAgent, ALossStopsTheAgentsPeriodicThread) {
  joinWithMom(true);
  agent->setReportPeriod(1);
  ASSERT_TRUE(agent->periodicUpdateRunning());
  ASSERT_TRUE(crc->act(&ltest::CrcBoard::sendLostOnly));
  ASSERT_TRUE(zorv::test::waitUntil([&] { return !lrc->isConnected(); }, 10000));
  EXPECT_FALSE(lrc->isJoined());
  EXPECT_FALSE(agent->enabled());
  EXPECT_TRUE(zorv::test::waitUntil([&] { return !agent->periodicUpdateRunning(); }, 10000));
}

// HLAmodifyAttributeState reaches the agent as 149 [target, instance, attribute, owned]: the
// attribute alone changes hands.
TEST_F(MomAgent, AModifyAttributeStateRequestChangesTheOwnershipOfThatAttributeOnly) {
  joinWithMom(true);
  zorv::OMmgrLRC* om = stack->objectManager();
  const std::uint32_t employee = lrc->getObjectClassId(L"Employee");
  const std::uint32_t waiter = lrc->getObjectClassId(L"Employee.Waiter");
  const std::uint32_t payRate = lrc->getAttributeId(employee, L"PayRate");
  const std::uint32_t years = lrc->getAttributeId(employee, L"YearsOfService");
  rti1516e::AttributeHandleSet published;
  published.insert(rti1516e::AttributeHandleFriend::create(payRate));
  published.insert(rti1516e::AttributeHandleFriend::create(years));
  stack->declarationManager()->publishObjectClassAttributes(waiter, published);
  const std::uint32_t mine = om->registerObjectInstance(waiter, nullptr);
  ASSERT_TRUE(om->isAttributeOwnedByFederate(mine, payRate));

  ASSERT_TRUE(crc->send(149, "", {handle, mine, payRate, 0}));
  EXPECT_TRUE(zorv::test::waitUntil([&] { return !om->isAttributeOwnedByFederate(mine, payRate); }, 10000));
  EXPECT_TRUE(om->isAttributeOwnedByFederate(mine, years));
  ASSERT_TRUE(crc->send(149, "", {handle, mine, payRate, 1}));
  EXPECT_TRUE(zorv::test::waitUntil([&] { return om->isAttributeOwnedByFederate(mine, payRate); }, 10000));
}

TEST_F(MomAgent, MalformedNoticesAreDroppedAndLogged) {
  joinWithMom(true);
  const std::uint32_t instance = 0xFFFF0000u | handle;
  const std::uint32_t name = attribute(L"HLAfederateName");
  const std::uint32_t type = attribute(L"HLAfederateType");
  struct Row {
    unsigned type;
    std::vector<std::uint32_t> ints;
    std::string data;
    bool malformed;
  };
  // One flag byte per eight attributes; a tag length may reach the data's end.
  const Row rows[] = {
      {140, {instance}, "", true},                         // one integer too few
      {140, {instance, 0}, "", false},                      // no attribute, no flag byte
      {140, {instance, 0, name}, "", true},                 // a flag byte too few
      {140, {instance, 0, name}, std::string(1, '\0'), false},  // exactly one, passive
      {141, {}, "", true},                                  // nothing at all
      {141, {0}, "", true},                                 // the CRC's form needs the instance too
      {145, {instance, 0}, "", true},                       // one integer too few
      {145, {instance, 0, 3, name}, "ab", true},            // tag longer than the data
      {145, {instance, 0, 2, name}, "ab", false},           // tag exactly the data
      {148, {}, "", true},
      {148, {0}, "", false},                                // exactly the class, no text
      {149, {2, instance, name}, "", true},
      {150, {}, "", true},
      {150, {999}, "", false},                              // exactly the lost federate, no names
  };
  unsigned malformed = 0;
  for (const Row& row : rows) {
    ASSERT_TRUE(crc->send(row.type, "", row.ints, row.data)) << row.type;
    if (row.malformed) ++malformed;
  }
  const std::string marker = "is malformed and dropped";
  const auto count = [&] {
    const std::string text = logged();
    unsigned n = 0;
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) ++n;
    return n;
  };
  EXPECT_TRUE(zorv::test::waitUntil([&] { return count() >= malformed; }, 10000)) << logged();
  // A well-formed request still works after them: subscribe, and the CRC gets the value.
  ASSERT_TRUE(crc->send(140, "", {instance, 0, type}, std::string(1, '\x80')));
  ASSERT_TRUE(crc->waitReceived(88, 1));
  EXPECT_EQ(malformed, count()) << logged();
  EXPECT_TRUE(lrc->isJoined());
}

}  // namespace

namespace {

TEST_F(MomAgent, ReportsGoToTheirSubscribersOnlyAndNumberTheServiceInvocations) {
  joinWithMom();
  // Nobody subscribes: nothing is built and the serial number stays.
  EXPECT_TRUE(agent->reportServiceInvocation(zorv::SID_timeAdvanceRequest, true, nullptr, nullptr, nullptr));
  EXPECT_TRUE(agent->reportMOMexception(false, true, L"x", L"y", rti1516e::VariableLengthData()));
  EXPECT_EQ(0u, agent->serviceInvocationSerial());
  EXPECT_EQ(0u, crc->board()->received[136].load());

  // The scripted CRC (federate 0) subscribes two reports; each report is one message to it.
  ASSERT_TRUE(crc->send(143, "", {agent->report(MOM_LRC::R_SERVICE_INVOCATION).interactionClass, 0}));
  ASSERT_TRUE(crc->send(143, "", {agent->report(MOM_LRC::R_MOM_EXCEPTION).interactionClass, 0}));
  ASSERT_TRUE(zorv::test::waitUntil([&] { return agent->reportSubscribers(MOM_LRC::R_MOM_EXCEPTION).size() == 1; },
                                    10000));
  const std::vector<std::wstring> supplied{L"1.5"};
  EXPECT_TRUE(agent->reportServiceInvocation(zorv::SID_timeAdvanceRequest, true, &supplied, nullptr, nullptr));
  EXPECT_TRUE(agent->reportServiceInvocation(zorv::SID_timeAdvanceRequest, true, nullptr, nullptr, nullptr));
  EXPECT_EQ(2u, agent->serviceInvocationSerial());
  EXPECT_TRUE(agent->reportMOMexception(false, true, L"x", L"y", rti1516e::VariableLengthData()));
  // An exception report has no subscriber.
  EXPECT_TRUE(agent->reportException(zorv::SID_timeAdvanceRequest, L"failed"));
  ASSERT_TRUE(crc->waitReceived(136, 3));

  // The CRC's notice of a failed MOM interaction becomes a report; one for a class that is no
  // served interaction does not.
  ASSERT_TRUE(crc->send(148, "no such federate", {agent->served(38).interactionClass}, "tg"));
  ASSERT_TRUE(crc->send(148, "ignored", {lrc->getInteractionClassId(L"CustomerTransactions.FoodServed")}));
  ASSERT_TRUE(crc->waitReceived(136, 4));
  // After the unsubscription nothing more goes out.
  ASSERT_TRUE(crc->send(144, "", {agent->report(MOM_LRC::R_MOM_EXCEPTION).interactionClass, 0}));
  ASSERT_TRUE(zorv::test::waitUntil([&] { return agent->reportSubscribers(MOM_LRC::R_MOM_EXCEPTION).empty(); },
                                    10000));
  EXPECT_TRUE(agent->reportMOMexception(false, true, L"x", L"y", rti1516e::VariableLengthData()));
  // The ignored 148 and the last report add nothing: a later service report is the fifth.
  EXPECT_TRUE(agent->reportServiceInvocation(zorv::SID_timeAdvanceRequest, false, nullptr, nullptr, nullptr));
  ASSERT_TRUE(crc->waitReceived(136, 5));
  EXPECT_EQ(5u, crc->board()->received[136].load());
}

}  // namespace

namespace {

// A restore rebuilds the federate handle's value and the region blocks while reports read them
// on other threads: every report goes out whole (a checker of races sees none).
TEST_F(MomAgent, ReportsMeetARestoreWithoutARace) {
  joinWithMom();
  ASSERT_TRUE(crc->send(143, "", {agent->report(MOM_LRC::R_EXCEPTION).interactionClass, 0}));
  ASSERT_TRUE(crc->send(143, "", {agent->report(MOM_LRC::R_SERVICE_INVOCATION).interactionClass, 0}));
  ASSERT_TRUE(zorv::test::waitUntil(
      [&] { return agent->reportSubscribers(MOM_LRC::R_SERVICE_INVOCATION).size() == 1; }, 10000));
  Bytes image(agent->savedSize());
  ASSERT_EQ(static_cast<int>(image.size()), agent->save(image.data(), static_cast<std::uint32_t>(image.size())));
  constexpr unsigned kReports = 200;
  std::thread reporter([&] {
    for (unsigned i = 0; i < kReports; ++i) {
      EXPECT_TRUE(agent->reportException(zorv::SID_timeAdvanceRequest, L"x"));
      EXPECT_TRUE(agent->reportServiceInvocation(zorv::SID_timeAdvanceRequest, true, nullptr, nullptr, nullptr));
    }
  });
  for (unsigned i = 0; i < kReports; ++i) {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    EXPECT_EQ(image.size(), agent->restore(image.data(), static_cast<std::uint32_t>(image.size())));
  }
  reporter.join();
  EXPECT_TRUE(crc->waitReceived(136, 2 * kReports, 30000));
}

}  // namespace
