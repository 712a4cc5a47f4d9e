// Federation executions seen from one LRC against a scripted CRC process: create with the real
// Restaurant modules and each of its refusals, list, destroy, join with its exchanges and
// refusals, the join that the CRC accepted but the LRC cannot complete (taken back with a
// resign), busy answers within the reply time-out, and resign with each action.
#include <gtest/gtest.h>

#include <RTI/Exception.h>

#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fdd/FDDmanager.h"
#include "fdd/FOMmoduleList.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/core/tests/LrcFederationFixture.h"
#include "lrc/core/tests/LrcTestSupport.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgBasic.h"
#include "messages/MsgEnvLists.h"
#include "messages/MsgInteraction.h"
#include "messages/MsgQueue.h"
#include "messages/MsgRawData.h"
#include "messages/RTImessageFactory.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"
#include "transport/tests/InterfaceTestSupport.h"
#include "zorv/strings/lrc_strings.h"

using ltest::CountingAmbassador;
using ltest::FakeCrc;
using zorv::FederateStack;
using zorv::LRC;
using zorv::test::waitUntil;

using ltest::FederationFixture;
using ltest::kQuickConfig;
using ltest::thrown;

namespace {

using Federations = FederationFixture;

// A module of one interaction class below the root with this name, written to the file.
std::wstring oneInteractionModule(const std::string& file, const std::string& name) {
  EXPECT_TRUE(zorv::test::writeTextFile(
      file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<objectModel xmlns=\"http://standards.ieee.org/IEEE1516-2010\">\n"
            "<modelIdentification><name>Long</name><version>1</version></modelIdentification>\n"
            "<interactions><interactionClass><name>HLAinteractionRoot</name><interactionClass><name>" +
                name +
                "</name><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation>"
                "<order>Receive</order></interactionClass></interactionClass></interactions>\n</objectModel>\n"));
  return ltest::wide(file);
}

// ---- create ----

TEST_F(Federations, CreateSendsTheKeysAndTheMergedFddAndKeepsTheModuleList) {
  start(kQuickConfig, 0x5);
  lrc->createFederationExecution(L"Restaurant", {restaurant, restaurant}, L"", L"HLAfloat64Time");
  EXPECT_EQ(1u, crc->board()->received[6].load());
  EXPECT_EQ(1u, crc->board()->received[7].load());
  EXPECT_STREQ("Restaurant|HLAfloat64Time", crc->board()->lastCreateNames);
  // The cached MIM has no text: one 9 per FOM module, the repeated designator read once.
  ASSERT_TRUE(crc->waitReceived(9, 1));
  const zorv::FOMmoduleList* kept = lrc->keptModuleList(L"Restaurant");
  ASSERT_NE(nullptr, kept);
  EXPECT_EQ(2u, kept->getModuleCount());
  EXPECT_EQ(L"HLAstandardMIM", *kept->getDesignator(0));
  EXPECT_EQ(restaurant, *kept->getDesignator(1));
  // A second create of that name replaces the list; the federate stays unjoined.
  create();
  EXPECT_EQ(2u, lrc->keptModuleList(L"Restaurant")->getModuleCount());
  EXPECT_FALSE(lrc->isJoined());
  ASSERT_TRUE(crc->waitReceived(9, 2));
  // Without module texts wanted, none travels.
  crc->board()->received[9] = 0;
  lrc->disconnect();
  crc->board()->capabilities = 1;
  lrc->connect(&federate, LRC::kEvoked, L"");
  create(L"Other");
  EXPECT_EQ(1u, crc->board()->received[7].load() - 2u);
  EXPECT_EQ(0u, crc->board()->received[9].load());
}

TEST_F(Federations, CreateRefusalsMapToTheirExceptions) {
  start();
  const std::wstring inconsistent = inconsistentModule();
  zorv::test::writeTextFile("broken.xml", "<objectModel");
  // Names the wire cannot carry, in ASCII: the class's own name, and its full name
  // ("HLAinteractionRoot." and the name).
  const std::wstring longName = oneInteractionModule("long.xml", std::string(65535, 'n'));
  const std::wstring longFullName = oneInteractionModule("longfull.xml", std::string(65535 - 19, 'n'));
  struct Row {
    const char* name;
    std::function<void(ltest::CrcBoard&)> script;
    std::function<void()> call;
    const char* exception;
    const char* text;
    unsigned creates;  // messages 6 that reached the CRC
  };
  const Row rows[] = {
      {"empty name", nullptr, [&] { lrc->createFederationExecution(L"", {restaurant}, L"", L""); }, "RTIinternalError",
       "name is empty", 0},
      {"no module", nullptr, [&] { lrc->createFederationExecution(L"F", {}, L"", L""); }, "CouldNotOpenFDD",
       "complete FDD", 0},
      {"MIM named as the standard MIM", nullptr,
       [&] { lrc->createFederationExecution(L"F", {restaurant}, L"my/HLAstandardMIM.xml", L""); },
       "DesignatorIsHLAstandardMIM", "standard MIM", 0},
      {"MIM missing", nullptr, [&] { lrc->createFederationExecution(L"F", {restaurant}, L"nomim.xml", L""); },
       "CouldNotOpenMIM", "cannot be opened", 0},
      {"module missing", nullptr, [&] { lrc->createFederationExecution(L"F", {L"missing.xml"}, L"", L""); },
       "CouldNotOpenFDD", "cannot be opened", 0},
      {"module invalid", nullptr, [&] { lrc->createFederationExecution(L"F", {L"broken.xml"}, L"", L""); },
       "ErrorReadingFDD", "cannot be read", 0},
      {"module inconsistent", nullptr,
       [&] { lrc->createFederationExecution(L"F", {restaurant, inconsistent}, L"", L""); }, "InconsistentFDD",
       "inconsistent.xml", 0},
      // A module the wire cannot carry cannot be read, as the 2000 interface says too.
      {"module with a name too long for the wire", nullptr,
       [&] { lrc->createFederationExecution(L"F", {restaurant, longName}, L"", L""); }, "ErrorReadingFDD",
       "long.xml cannot be read: The name of an interaction class beginning", 0},
      {"module with a full name too long for the wire", nullptr,
       [&] { lrc->createFederationExecution(L"F", {restaurant, longFullName}, L"", L""); }, "ErrorReadingFDD",
       "longfull.xml cannot be read: The full name of an interaction class beginning \"HLAinteractionRoot.nnn", 0},
      {"MIM with a name too long for the wire", nullptr,
       [&] { lrc->createFederationExecution(L"F", {restaurant}, longName, L""); }, "ErrorReadingMIM",
       "is 65535 bytes long", 0},
      // The Restaurant SOM gives the update rate "Low" another rate.
      {"SOM as an additional module", nullptr,
       [&] { lrc->createFederationExecution(L"F", {restaurant, restaurantSom}, L"", L""); }, "InconsistentFDD",
       "RestaurantTestSOM.xml", 0},
      {"exists", [](ltest::CrcBoard& b) { b.createCode = 4; }, [&] { create(); }, "FederationExecutionAlreadyExists",
       "Restaurant exists", 1},
      {"no time factory", [](ltest::CrcBoard& b) { b.createCode = 11; },
       [&] { create(L"Restaurant", L"Sundial"); }, "CouldNotCreateLogicalTimeFactory", "\"Sundial\"", 1},
      {"created at once", [](ltest::CrcBoard& b) { b.createCode = 0; }, [&] { create(); }, "RTIinternalError",
       "with code 0", 1},
      {"FDD refused", [](ltest::CrcBoard& b) { b.fddCode = 1; }, [&] { create(); }, "RTIinternalError", "with code 1",
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    crc->board()->createCode = 2;
    crc->board()->fddCode = 0;
    crc->board()->received[6] = 0;
    if (row.script) row.script(*crc->board());
    std::string text;
    EXPECT_EQ(row.exception, thrown(row.call, &text));
    EXPECT_NE(std::string::npos, text.find(row.text)) << text;
    // The scripted CRC counts a request after it has answered it.
    EXPECT_TRUE(waitUntil([&] { return crc->board()->received[6].load() >= row.creates; }, 5000));
    EXPECT_EQ(row.creates, crc->board()->received[6].load());
    EXPECT_EQ(nullptr, lrc->keptModuleList(L"F"));
    // The request mutex is free again.
    EXPECT_TRUE(lrc->requestMutex().try_lock());
    lrc->requestMutex().unlock();
  }
  EXPECT_TRUE(lrc->isConnected());
  lrc->disconnect();
  EXPECT_EQ("NotConnected", thrown([&] { create(); }));
}

TEST_F(Federations, BusyAnswersAreRetriedWithinTheReplyTimeOut) {
  start("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.PENDING_CRC_DATA_TIMEOUT=5000\n");
  crc->board()->busyCreate = 2;
  create();
  EXPECT_EQ(3u, crc->board()->received[6].load());
  crc->board()->busyJoin = 3;
  lrc->joinFederationExecution(L"patient", L"Waiter", L"Restaurant", {});
  EXPECT_EQ(4u, crc->board()->received[13].load());
  EXPECT_TRUE(lrc->isJoined());
}

TEST_F(Federations, ACrcThatStaysBusyIsGivenUpWithRTIinternalError) {
  start("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.PENDING_CRC_DATA_TIMEOUT=2500\n");
  crc->board()->busyCreate = 1000;
  std::string text;
  EXPECT_EQ("RTIinternalError", thrown([&] { create(); }, &text));
  EXPECT_NE(std::string::npos, text.find("stayed busy")) << text;
  // The answers came in time: the federate stays connected.
  EXPECT_TRUE(lrc->isConnected());
  const unsigned creates = crc->board()->received[6].load();
  EXPECT_GE(creates, 2u);
  EXPECT_LE(creates, 3u);
  crc->board()->busyCreate = 0;
  create();
  crc->board()->busyJoin = 1000;
  EXPECT_EQ("RTIinternalError", thrown([&] { lrc->joinFederationExecution(L"", L"Waiter", L"Restaurant", {}); }));
  EXPECT_FALSE(lrc->isJoined());
  EXPECT_TRUE(lrc->requestMutex().try_lock());
  lrc->requestMutex().unlock();
}

TEST_F(Federations, ALossDuringBusyRetriesEndsThemAtOnce) {
  start("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.PENDING_CRC_DATA_TIMEOUT=10000\n");
  create();
  for (const char* what : {"join", "create"}) {
    SCOPED_TRACE(what);
    if (!lrc->isConnected()) lrc->connect(&federate, LRC::kEvoked, L"");
    const bool join = std::string(what) == "join";
    const unsigned type = join ? 13 : 6;
    crc->board()->received[type] = 0;
    (join ? crc->board()->busyJoin : crc->board()->busyCreate) = 1000;
    auto call = std::async(std::launch::async, [&] {
      return thrown([&] {
        if (join)
          lrc->joinFederationExecution(L"", L"Waiter", L"Restaurant", {});
        else
          create(L"Second");
      });
    });
    ASSERT_TRUE(crc->waitReceived(type, 2));
    ASSERT_TRUE(crc->act(&ltest::CrcBoard::sendLostOnly));
    EXPECT_EQ("NotConnected", call.get());
    // Nine more retries would have fitted into the time-out; none was sent after the loss.
    EXPECT_LE(crc->board()->received[type].load(), 3u);
    EXPECT_TRUE(waitUntil([&] { return !lrc->isConnected(); }, 5000));
    (join ? crc->board()->busyJoin : crc->board()->busyCreate) = 0;
  }
}

// ---- list and destroy ----

TEST_F(Federations, ListIsAnsweredByTheReportCallbackInPairs) {
  start();
  lrc->listFederationExecutions();
  ASSERT_TRUE(crc->waitReceived(11, 1));
  ASSERT_TRUE(crc->send(12, "A|T1|B|T2|C"));
  ASSERT_TRUE(crc->send(12, ""));
  ASSERT_TRUE(deliver(2));
  EXPECT_EQ("list A=T1 B=T2\nlist\n", federate.joined());
  lrc->disconnect();
  EXPECT_EQ("NotConnected", thrown([&] { lrc->listFederationExecutions(); }));
}

TEST_F(Federations, DestroyAnswersMapToTheirExceptions) {
  start();
  struct Row {
    std::uint32_t code;
    const char* exception;
  };
  const Row rows[] = {{0, ""},
                      {5, "FederationExecutionDoesNotExist"},
                      {6, "FederatesCurrentlyJoined"},
                      {1, "RTIinternalError"},
                      {9, "RTIinternalError"}};
  unsigned sent = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    crc->board()->destroyCode = row.code;
    EXPECT_EQ(row.exception, thrown([&] { lrc->destroyFederationExecution(L"Restaurant"); }));
    // No busy retry: one request each.
    EXPECT_EQ(++sent, crc->board()->received[10].load());
  }
  EXPECT_EQ("RTIinternalError", thrown([&] { lrc->destroyFederationExecution(L""); }));
  // Joined to that very federation: refused without asking the CRC; another is asked for.
  crc->board()->destroyCode = 0;
  create();
  lrc->joinFederationExecution(L"member", L"Waiter", L"Restaurant", {});
  EXPECT_EQ("FederatesCurrentlyJoined", thrown([&] { lrc->destroyFederationExecution(L"Restaurant"); }));
  EXPECT_EQ(sent, crc->board()->received[10].load());
  lrc->destroyFederationExecution(L"Elsewhere");
  EXPECT_EQ(sent + 1, crc->board()->received[10].load());
}

// ---- join ----

TEST_F(Federations, JoinTakesTheHandlesTheFddAndTheDirectiveOfTheAnswer) {
  start();
  create(L"Restaurant", L"HLAinteger64Time");
  crc->board()->federationHandle = 7;
  crc->board()->fixedFederate = 26;
  crc->board()->directiveWord = 0x80000003u;
  EXPECT_EQ(26u, lrc->joinFederationExecution(L"", L"Waiter", L"Restaurant", {}));
  EXPECT_TRUE(lrc->isJoined());
  EXPECT_EQ(7u, lrc->federationHandle());
  EXPECT_EQ(26u, lrc->federateHandle());
  EXPECT_EQ(26u, stack->messageFactory()->getFederateID());
  EXPECT_EQ(7u, stack->messageFactory()->getFederationID());
  EXPECT_EQ(3u, lrc->getAutomaticResignDirective());
  EXPECT_TRUE(lrc->autoProvide());
  ASSERT_NE(nullptr, lrc->fdd());
  EXPECT_NE(0u, lrc->fdd()->getObjectClassId(L"Employee.Waiter"));
  EXPECT_EQ(L"HLAinteger64Time", lrc->getTimeImplementationName());
  // The request: federation, type, the empty name; the flag word; no modules, no data.
  EXPECT_STREQ("Restaurant|Waiter|", crc->board()->lastJoinNames);
  EXPECT_EQ(stack->joinFlags(), crc->board()->lastJoinFlags.load());
  EXPECT_EQ(0x300u, crc->board()->lastJoinFlags.load());
  EXPECT_EQ(0u, crc->board()->lastJoinDataLength.load());
  // Its own generated name leads back to it.
  EXPECT_EQ(L"HLA_FDNAME_1a", lrc->getFederateName(26));
  EXPECT_EQ(26u, lrc->getFederateId(L"HLA_FDNAME_1a"));
  // Heartbeats carry the handles.
  EXPECT_TRUE(waitUntil([&] { return crc->board()->heartbeatFederate.load() == 26; }, 10000));
  // A second join: to the same federation, and to another.
  EXPECT_EQ("FederateAlreadyExecutionMember",
            thrown([&] { lrc->joinFederationExecution(L"x", L"Waiter", L"Restaurant", {}); }));
  std::string text;
  EXPECT_EQ("RTIinternalError", thrown([&] { lrc->joinFederationExecution(L"x", L"Waiter", L"Other", {}); }, &text));
  EXPECT_NE(std::string::npos, text.find("Restaurant")) << text;
  // A directive word with bit 16 and bit 0: directive 1, no auto-provide.
  lrc->resignFederationExecution(5, false);
  crc->board()->directiveWord = 0x10001u;
  lrc->joinFederationExecution(L"again", L"Waiter", L"Restaurant", {});
  EXPECT_EQ(1u, lrc->getAutomaticResignDirective());
  EXPECT_FALSE(lrc->autoProvide());
}

TEST_F(Federations, JoinHandsOverTheFragmentsAskedForAndKeepsTheMergedList) {
  start(kQuickConfig, 0x5);
  create();
  crc->board()->fragmentCount = 1;
  crc->board()->fragmentIndex[0] = 0;
  lrc->joinFederationExecution(L"som", L"Waiter", L"Restaurant", {restaurantSom, restaurantSom});
  // The designator given twice counts once: one key, one fragment, then its text.
  EXPECT_GT(crc->board()->lastJoinDataLength.load(), 0u);
  EXPECT_EQ(1u, crc->board()->fragmentsReceived.load());
  EXPECT_EQ(0u, crc->board()->fragmentReceivedIndex[0].load());
  ASSERT_TRUE(crc->waitReceived(9, 2));  // one from the create, one from the join
  const zorv::FOMmoduleList* kept = lrc->keptModuleList(L"Restaurant");
  ASSERT_NE(nullptr, kept);
  EXPECT_EQ(3u, kept->getModuleCount());
  EXPECT_EQ(restaurantSom, *kept->getDesignator(2));
  EXPECT_NE(nullptr, lrc->getFOMmoduleDesignator(2));
  EXPECT_EQ(nullptr, lrc->getFOMmoduleDesignator(3));
  EXPECT_NE(nullptr, lrc->getFOMmoduleXMLcontent(1));
}

TEST_F(Federations, JoinRefusalsMapToTheirExceptionsAndLeaveNoMember) {
  start();
  create();
  const std::wstring inconsistent = inconsistentModule();
  const std::wstring longName = oneInteractionModule("long.xml", std::string(65535, 'n'));
  const std::wstring longFullName = oneInteractionModule("longfull.xml", std::string(65535 - 19, 'n'));
  struct Row {
    const char* name;
    std::function<void(ltest::CrcBoard&)> script;
    std::vector<std::wstring> modules;
    const char* exception;
    const char* text;
  };
  const Row rows[] = {
      {"name in use", [](ltest::CrcBoard& b) { b.joinCode = 4; }, {}, "FederateNameAlreadyInUse", "\"dup\" is in use"},
      {"no such federation", [](ltest::CrcBoard& b) { b.joinCode = 5; }, {}, "FederationExecutionDoesNotExist",
       "Restaurant does not exist"},
      {"saving", [](ltest::CrcBoard& b) { b.joinCode = 7; }, {}, "SaveInProgress", "save"},
      {"restoring", [](ltest::CrcBoard& b) { b.joinCode = 8; }, {}, "RestoreInProgress", "restore"},
      {"inconsistent module",
       [](ltest::CrcBoard& b) {
         b.joinCode = 10;
         b.joinValue2 = 0;
       },
       {inconsistent}, "InconsistentFDD", "inconsistent.xml"},
      {"inconsistent module outside the list",
       [](ltest::CrcBoard& b) {
         b.joinCode = 10;
         b.joinValue2 = 5;
       },
       {inconsistent}, "InconsistentFDD", "The FOM module  is"},
      {"refused", [](ltest::CrcBoard& b) { b.joinCode = 13; }, {}, "RTIinternalError", "refuses the join"},
      {"unexpected code", [](ltest::CrcBoard& b) { b.joinCode = 3; }, {}, "RTIinternalError", "with code 3"},
      {"fragment of a join without modules",
       [](ltest::CrcBoard& b) {
         b.fragmentCount = 1;
         b.fragmentIndex[0] = 0;
       },
       {}, "RTIinternalError", "Internal error"},
      {"fragment outside the list",
       [](ltest::CrcBoard& b) {
         b.fragmentCount = 1;
         b.fragmentIndex[0] = 1;
       },
       {restaurantSom}, "RTIinternalError", "Internal error"},
      {"busy after a fragment",
       [](ltest::CrcBoard& b) {
         b.fragmentCount = 1;
         b.fragmentIndex[0] = 0;
         b.busyAfterFragment = 1;
       },
       {restaurantSom}, "RTIinternalError", "with code 1"},
      {"module missing", nullptr, {L"missing.xml"}, "CouldNotOpenFDD", "cannot be opened"},
      {"module with a name too long for the wire", nullptr, {longName}, "ErrorReadingFDD",
       "long.xml cannot be read: The name of an interaction class beginning"},
      {"module with a full name too long for the wire", nullptr, {longFullName}, "ErrorReadingFDD",
       "is 65535 bytes long in UTF-8; a name may be at most 65534 bytes long"},
      {"empty type", nullptr, {}, "RTIinternalError", "type is empty"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ltest::CrcBoard& b = *crc->board();
    b.joinCode = 0;
    b.fragmentCount = 0;
    b.busyAfterFragment = 0;
    b.received[16] = 0;
    if (row.script) row.script(b);
    const std::wstring type = std::string(row.name) == "empty type" ? L"" : L"Waiter";
    std::string text;
    EXPECT_EQ(row.exception,
              thrown([&] { lrc->joinFederationExecution(L"dup", type, L"Restaurant", row.modules); }, &text));
    EXPECT_NE(std::string::npos, text.find(row.text)) << text;
    EXPECT_FALSE(lrc->isJoined());
    EXPECT_EQ(nullptr, lrc->fdd());
    EXPECT_EQ(0u, stack->messageFactory()->getFederateID());
    // Refused by the CRC: nothing to take back.
    EXPECT_EQ(0u, b.received[16].load());
    EXPECT_TRUE(lrc->requestMutex().try_lock());
    lrc->requestMutex().unlock();
  }
  // Outside a callback only.
  crc->board()->joinCode = 0;
  crc->board()->fragmentCount = 0;
  const unsigned joins = crc->board()->received[13].load();
  std::string inside;
  federate.inside = [&] { inside = thrown([&] { lrc->joinFederationExecution(L"", L"Waiter", L"Restaurant", {}); }); };
  ASSERT_TRUE(crc->send(12, "Restaurant|HLAfloat64Time"));
  ASSERT_TRUE(deliver(1));
  EXPECT_EQ("CallNotAllowedFromWithinCallback", inside);
  EXPECT_EQ(joins, crc->board()->received[13].load());
}

TEST_F(Federations, AJoinTheLrcCannotCompleteIsTakenBackWithANoActionResign) {
  start();
  create();
  struct Row {
    const char* name;
    std::function<void(ltest::CrcBoard&)> script;
    const char* exception;
  };
  const Row rows[] = {
      {"FDD fails its check", [](ltest::CrcBoard& b) { b.corruptFdd = 1; }, "RTIinternalError"},
      {"no time factory", [](ltest::CrcBoard& b) { FakeCrc::setText(b.joinTimeName, sizeof b.joinTimeName, "Sundial"); },
       "CouldNotCreateLogicalTimeFactory"},
      {"answer without integers", [](ltest::CrcBoard& b) { b.shortJoinAnswer = 1; }, "RTIinternalError"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ltest::CrcBoard& b = *crc->board();
    b.corruptFdd = 0;
    b.shortJoinAnswer = 0;
    b.joinTimeName[0] = '\0';
    b.fixedFederate = 9;
    const unsigned resigns = b.received[16].load();
    row.script(b);
    EXPECT_EQ(row.exception, thrown([&] { lrc->joinFederationExecution(L"ghost", L"Waiter", L"Restaurant", {}); }));
    ASSERT_TRUE(crc->waitReceived(16, resigns + 1));
    EXPECT_EQ(5u, b.lastResign.load());
    if (std::string(row.name) != "answer without integers") {
      EXPECT_EQ(9u, b.lastResignFederate.load());
    }
    EXPECT_FALSE(lrc->isJoined());
    EXPECT_EQ(nullptr, lrc->fdd());
    EXPECT_EQ(nullptr, lrc->logicalTimeFactory());
    EXPECT_EQ(0u, lrc->federateHandle());
    EXPECT_EQ(0u, stack->messageFactory()->getFederateID());
    EXPECT_EQ(0u, stack->messageFactory()->getFederationID());
    EXPECT_EQ(L"", lrc->federateName());
  }
  // The next join completes.
  crc->board()->corruptFdd = 0;
  crc->board()->shortJoinAnswer = 0;
  crc->board()->joinTimeName[0] = '\0';
  EXPECT_EQ(9u, lrc->joinFederationExecution(L"ghost", L"Waiter", L"Restaurant", {}));
  EXPECT_NE(nullptr, lrc->logicalTimeFactory());
}

TEST_F(Federations, AJoinTheTransportCannotRecordIsTakenBack) {
  start();
  create();
  // Two federates given the same handle: the address map takes the first only.
  crc->board()->fixedFederate = 4;
  lrc->joinFederationExecution(L"first", L"Waiter", L"Restaurant", {});
  auto second = newStack();
  CountingAmbassador other;
  second->lrc()->connect(&other, LRC::kEvoked, L"");
  EXPECT_EQ("RTIinternalError",
            thrown([&] { second->lrc()->joinFederationExecution(L"second", L"Waiter", L"Restaurant", {}); }));
  ASSERT_TRUE(crc->waitReceived(16, 1));
  EXPECT_EQ(5u, crc->board()->lastResign.load());
  EXPECT_FALSE(second->lrc()->isJoined());
  EXPECT_EQ(nullptr, second->lrc()->fdd());
  EXPECT_TRUE(lrc->isJoined());
  // The second one's heartbeat stopped with it: only the first's go on.
  crc->board()->fixedFederate = 5;
  EXPECT_EQ(5u, second->lrc()->joinFederationExecution(L"second", L"Waiter", L"Restaurant", {}));
}

// ---- resign ----

TEST_F(Federations, ResignSendsEachActionAndDropsTheJoinedState) {
  start();
  create();
  for (unsigned action = 0; action <= 5; ++action) {
    SCOPED_TRACE(action);
    lrc->joinFederationExecution(L"r", L"Waiter", L"Restaurant", {});
    ASSERT_TRUE(crc->send(15, "other", {40}));
    ASSERT_TRUE(waitUntil([&] { return lrc->joinedFederates().size() == 1; }, 5000));
    const unsigned before = crc->board()->received[16].load();
    lrc->resignFederationExecution(action, false);
    ASSERT_TRUE(crc->waitReceived(16, before + 1));
    EXPECT_EQ(action, crc->board()->lastResign.load());
    // Marked as a message with which the CRC lets the others' grants pass what it sent.
    EXPECT_EQ(libtransport::DT_RELIABLE | libtransport::DT_ORDERS_TIME, crc->board()->lastDelivery[16].load());
    EXPECT_FALSE(lrc->isJoined());
    EXPECT_TRUE(lrc->isConnected());
    EXPECT_EQ(0u, lrc->federateHandle());
    EXPECT_EQ(0u, lrc->federationHandle());
    EXPECT_EQ(L"", lrc->federationName());
    EXPECT_TRUE(lrc->joinedFederates().empty());
    EXPECT_EQ(nullptr, lrc->fdd());
    EXPECT_EQ(0u, stack->messageFactory()->getFederateID());
    // The kept module list stays for the next join.
    EXPECT_NE(nullptr, lrc->keptModuleList(L"Restaurant"));
  }
  EXPECT_EQ("FederateNotExecutionMember", thrown([&] { lrc->resignFederationExecution(5, false); }));
  lrc->joinFederationExecution(L"r", L"Waiter", L"Restaurant", {});
  const unsigned before = crc->board()->received[16].load();
  std::string text;
  EXPECT_EQ("InvalidResignAction", thrown([&] { lrc->resignFederationExecution(6, false); }, &text));
  EXPECT_NE(std::string::npos, text.find("6")) << text;
  EXPECT_TRUE(lrc->isJoined());
  // From inside a callback only for the MOM agent.
  lrc->listFederationExecutions();
  std::string inside;
  federate.inside = [&] { inside = thrown([&] { lrc->resignFederationExecution(5, false); }); };
  ASSERT_TRUE(crc->send(12, ""));
  ASSERT_TRUE(deliver(1));
  EXPECT_EQ("CallNotAllowedFromWithinCallback", inside);
  EXPECT_TRUE(lrc->isJoined());
  EXPECT_EQ(before, crc->board()->received[16].load());
  lrc->resignFederationExecution(5, true);
  EXPECT_FALSE(lrc->isJoined());
  lrc->disconnect();
  EXPECT_EQ("NotConnected", thrown([&] { lrc->resignFederationExecution(5, false); }));
}

// Callbacks queued for an execution and not evoked before the resign never reach the federate,
// neither from a later evoke nor after a new join; the connection's own callbacks stay.
TEST_F(Federations, CallbacksQueuedBeforeAResignAreNotDeliveredAfterIt) {
  start();
  create();
  for (const bool rejoin : {false, true}) {
    SCOPED_TRACE(rejoin);
    const std::size_t before = federate.lines().size();
    lrc->joinFederationExecution(L"q", L"Waiter", L"Restaurant", {});
    ASSERT_TRUE(crc->send(19, "stale", {0}));
    ASSERT_TRUE(crc->send(12, "Old|T1"));
    ASSERT_TRUE(waitUntil([&] { return lrc->callbackQueue()->getMsgCount() >= 2; }, 5000));
    lrc->resignFederationExecution(5, false);
    if (rejoin) lrc->joinFederationExecution(L"q", L"Waiter", L"Restaurant", {});
    // A callback sent after the others: once it is delivered, so is everything before it.
    ASSERT_TRUE(crc->send(12, "New|T2"));
    ASSERT_TRUE(deliver(before + 2));
    lrc->evokeMultipleCallbacks(0.05, 0.1);
    const std::vector<std::string> lines = federate.lines();
    ASSERT_EQ(before + 2, lines.size()) << federate.joined();
    EXPECT_EQ("list Old=T1", lines[before]);
    EXPECT_EQ("list New=T2", lines[before + 1]);
    if (rejoin) lrc->resignFederationExecution(5, false);
  }
}

TEST_F(Federations, ALostConnectionResignsLocally) {
  start();
  create();
  lrc->joinFederationExecution(L"lost", L"Waiter", L"Restaurant", {});
  ASSERT_TRUE(crc->act(&ltest::CrcBoard::sendLostOnly));
  EXPECT_TRUE(waitUntil([&] { return !lrc->isConnected(); }, 5000));
  EXPECT_FALSE(lrc->isJoined());
  EXPECT_EQ(nullptr, lrc->fdd());
  EXPECT_EQ(0u, stack->messageFactory()->getFederateID());
  EXPECT_TRUE(waitUntil(
      [&] {
        lrc->evokeMultipleCallbacks(0.02, 0.05);
        return federate.lost.load() == 1;
      },
      5000));
  // A new connection may join again.
  lrc->connect(&federate, LRC::kEvoked, L"");
  lrc->joinFederationExecution(L"back", L"Waiter", L"Restaurant", {});
  EXPECT_TRUE(lrc->isJoined());
}

}  // namespace

namespace {

// The dispatch of a joined federate without data distribution management and without a MOM
// agent: types the LRC has no handler for are logged with their type and dropped; the region
// and MOM messages are dropped silently, as nobody is there to take them. A synchronization
// point query behind them shows they were all dispatched.
TEST_F(Federations, DispatchLogsTypesWithoutHandlerAndDropsWhatTheStackLacksSilently) {
  start(kQuickConfig, 1);
  create();
  lrc->joinFederationExecution(L"A", L"Waiter", L"Restaurant", {});
  ASSERT_EQ(nullptr, lrc->momAgent());
  ASSERT_EQ(nullptr, stack->ddm());
  const std::uint32_t federation = lrc->federationHandle();
  const auto raw = [&](unsigned type) {
    return std::make_unique<zorv::MsgRawData>(static_cast<zorv::MsgRawData::MessageType>(type),
                                              std::vector<unsigned>{1, 2, 3, 4}, 0, nullptr);
  };
  struct Row {
    unsigned type;
    std::unique_ptr<zorv::RTImessage> message;
    bool logged;
  };
  std::vector<Row> rows;
  rows.push_back({1, std::make_unique<zorv::MsgLong>(zorv::MsgLong::TYPE_1, 0x020000A4u, federation, 0), true});
  rows.push_back({2, std::make_unique<zorv::MsgBasic>(zorv::MsgBasic::TYPE_2, federation, 0), true});
  rows.push_back({3, std::make_unique<zorv::MsgBasic>(zorv::MsgBasic::TYPE_3, federation, 0), true});
  rows.push_back({6, raw(6), true});
  rows.push_back({204, std::make_unique<zorv::MsgEnvFedObjectAttrList>(hlaapi::TRANSPORTATION_BEST_EFFORT,
                                                                       federation, 0, 7, 0),
                  true});
  for (unsigned type : {128u, 129u, 131u, 140u, 141u, 145u, 148u, 149u, 150u}) rows.push_back({type, raw(type), false});
  rows.push_back({142, std::make_unique<zorv::MsgLong>(zorv::MsgLong::TYPE_142, 0xFFFF0002u, federation, 0), false});
  for (auto type : {zorv::Msg2Long::TYPE_143, zorv::Msg2Long::TYPE_144})
    rows.push_back({type, std::make_unique<zorv::Msg2Long>(type, 1, 2), false});
  rows.push_back({146, std::make_unique<zorv::MsgInteraction>(1u, zorv::MsgInteraction::ParameterMap{},
                                                              hlaapi::VariableLengthData()),
                  false});
  for (Row& row : rows) {
    row.message->setSourceFederate(federation, 0);
    const char* packed = row.message->pack();
    ASSERT_NE(nullptr, packed) << row.type;
    ASSERT_TRUE(crc->sendRaw(packed, row.message->packedSize())) << row.type;
  }
  ASSERT_TRUE(crc->send(187));
  ASSERT_TRUE(crc->waitReceived(188, 1));
  const std::string log = ltest::readFile(std::string(stack->logger()->getName()) + ".log");
  for (const Row& row : rows) {
    const std::string line = "LRC.dispatchIncomingMessage Message of type " + std::to_string(row.type) +
                             " has no handler here; it is dropped";
    EXPECT_EQ(row.logged, log.find(line) != std::string::npos) << row.type << "\n" << log;
  }
  EXPECT_TRUE(lrc->isJoined());
}

}  // namespace

namespace {

// ---- names the wire form cannot carry ----

// The class name (without its namespace) of the exception a call throws, "" for none, and its
// whole text.
std::string thrownWide(const std::function<void()>& call, std::wstring& text) {
  text.clear();
  return thrown([&] {
    try {
      call();
    } catch (const hlaapi::Exception& e) {
      text = e.what();
      throw;
    }
  });
}

}  // namespace

// Every name a service sends travels in the wire form, whose 16-bit count holds 65534 bytes of
// UTF-8 and the NUL. One byte more, or a character that has no UTF-8 form, is refused before
// anything is sent, with the exception the service names for it and a text that says which
// name, how it begins, how long it is and the limit; the longest name goes out.
TEST_F(Federations, NamesTheWireCannotCarryAreRefusedWithTheirExceptionAndText) {
  start();
  std::wstring longest;
  for (int i = 0; i < 32767; ++i) longest += L'Ж';
  const std::wstring over = longest + L'a';
  const std::wstring unencodable = L"label" + std::wstring(1, static_cast<wchar_t>(0xD800));
  const std::wstring start32(32, L'Ж');
  namespace ltxt = zorv::txt::lrc;

  struct Row {
    const char* what;
    bool joined;               // the service is called as a member
    const wchar_t* kind;       // the name as the text calls it
    const char* exception;
    unsigned type;             // the message that carries the name to the CRC
    std::function<void(const std::wstring&)> call;
    std::function<void()> undo;  // after the longest went out
  };
  const auto resign = [&] { lrc->resignFederationExecution(5, false); };
  const Row rows[] = {
      // The scripted CRC joins with the time implementation of the last create: the standard one.
      {"create: time implementation name", false, L"logical time implementation name",
       "CouldNotCreateLogicalTimeFactory", 6,
       [&](const std::wstring& n) { lrc->createFederationExecution(L"Times", {restaurant}, L"", n); }, nullptr},
      {"create: federation name", false, L"federation execution name", "RTIinternalError", 6,
       [&](const std::wstring& n) { lrc->createFederationExecution(n, {restaurant}, L"", L"HLAfloat64Time"); }, nullptr},
      {"destroy: federation name", false, L"federation execution name", "RTIinternalError", 10,
       [&](const std::wstring& n) { lrc->destroyFederationExecution(n); }, nullptr},
      {"join: federation name", false, L"federation execution name", "RTIinternalError", 13,
       [&](const std::wstring& n) { lrc->joinFederationExecution(L"A", L"Waiter", n, {}); }, resign},
      {"join: federate name", false, L"federate name", "RTIinternalError", 13,
       [&](const std::wstring& n) { lrc->joinFederationExecution(n, L"Waiter", L"Restaurant", {}); }, resign},
      {"join: federate type", false, L"federate type", "RTIinternalError", 13,
       [&](const std::wstring& n) { lrc->joinFederationExecution(L"A", n, L"Restaurant", {}); }, resign},
      {"synchronization point label", true, L"synchronization point label", "RTIinternalError", 18,
       [&](const std::wstring& n) { lrc->registerFederationSynchronizationPoint(n, {}, nullptr); }, nullptr},
      {"reservation of one name", true, L"object instance name", "IllegalName", 62,
       [&](const std::wstring& n) { stack->objectManager()->reserveObjectInstanceName(n); }, nullptr},
      {"reservation of names", true, L"object instance name", "IllegalName", 63,
       [&](const std::wstring& n) { stack->objectManager()->reserveObjectInstanceNames({L"fits", n}); }, nullptr},
      {"save label", true, L"save label", "RTIinternalError", 23,
       [&](const std::wstring& n) { lrc->requestFederationSave(n, nullptr); }, nullptr},
      // Last: the restore requested stays pending, since nobody answers it here.
      {"restore label", true, L"save label", "RTIinternalError", 34,
       [&](const std::wstring& n) { lrc->requestFederationRestore(n); }, nullptr},
  };
  create();
  bool joined = false;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.joined && !joined) {
      lrc->joinFederationExecution(L"A", L"Waiter", L"Restaurant", {});
      joined = true;
    }
    ltest::CrcBoard& b = *crc->board();
    const unsigned before = b.received[row.type].load();
    std::wstring text;
    EXPECT_EQ(row.exception, thrownWide([&] { row.call(over); }, text));
    EXPECT_EQ(lrc->text(ltxt::NAME_TOO_LONG, row.kind, start32.c_str(), 65535ul, 65534ul), text);
    EXPECT_EQ(row.exception, thrownWide([&] { row.call(unencodable); }, text));
    EXPECT_EQ(lrc->text(ltxt::NAME_INVALID_CHARACTER, row.kind, unencodable.c_str()), text);
    // The longest goes out, and it is the only message of its type since: the refused ones
    // before it sent nothing.
    EXPECT_EQ("", thrownWide([&] { row.call(longest); }, text)) << ltest::narrow(text.substr(0, 200));
    EXPECT_TRUE(waitUntil([&] { return b.received[row.type].load() >= before + 1; }, 10000));
    EXPECT_EQ(before + 1, b.received[row.type].load());
    if (row.undo) row.undo();
  }
}
