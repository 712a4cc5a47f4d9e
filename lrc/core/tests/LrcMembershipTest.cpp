// A joined LRC against a scripted CRC process: the other members and their names, generated
// names, synchronization points, the monitoring answers, the lookups in the Restaurant FDD,
// the automatic resign directive and the switches.
#include <gtest/gtest.h>

#include <RTI/Exception.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fdd/FDDfragment.h"
#include "fdd/FDDmanager.h"
#include "fdd/FOMmoduleList.h"
#include "lrc/objects/DMmgrLRC.h"
#include "messages/MsgBasic.h"
#include "messages/MsgRawData.h"
#include "hla/types/HandleFriends.h"
#include "lrc/core/LRC.h"
#include "lrc/core/tests/LrcFederationFixture.h"
#include "lrc/core/tests/LrcTestSupport.h"
#include "tests/support/Process.h"

using ltest::FakeCrc;
using ltest::FederationFixture;
using ltest::kQuickConfig;
using ltest::thrown;
using zorv::LRC;
using zorv::test::waitUntil;

namespace {

// Adds the joined state to the fixture for tests that need nothing special of the join. Tests that
// script the CRC differently, ask something before the join or join under another name call start,
// create and joinFederationExecution themselves.
class Membership : public FederationFixture {
 protected:
  // Connected and joined as "self" to Restaurant with handle 2.
  void joined(std::uint32_t capabilities = 1) {
    // The order matters: the connection comes first, then the federation that is joined, and the
    // handle stands on the board before the join that takes it. Later checks rely on the 2, both
    // as the federate's own entry in the name lookups and as a handle that a membership notice
    // must not add.
    start(kQuickConfig, capabilities);
    create();
    crc->board()->fixedFederate = 2;
    lrc->joinFederationExecution(L"self", L"Waiter", L"Restaurant", {});
  }
};

// ---- names of the members ----

TEST(GeneratedNames, AreThePrefixAndTheHandleInLowerCaseHexadecimal) {
  // 26 is 0x1a, and the digits come without leading zeros, so 0 gives a single digit and the
  // largest 32-bit handle gives eight.
  EXPECT_EQ(L"HLA_FDNAME_1a", LRC::createHLAFederateName(26));
  EXPECT_EQ(L"HLA_FDNAME_0", LRC::createHLAFederateName(0));
  EXPECT_EQ(L"HLA_FDNAME_ffffffff", LRC::createHLAFederateName(0xFFFFFFFFu));
  // Decoding is looser than encoding, and 0 means that the name gives no handle. The prefix must
  // match in case, the digits need not. Reading stops at the first character that is no
  // hexadecimal digit, so 1g gives 1. A blank, a sign or 0x before the digits is accepted, -1
  // wraps to 0xFFFFFFFF, and a number beyond 32 bits is held at 0xFFFFFFFF.
  struct Row {
    const wchar_t* name;
    std::uint32_t handle;
  };
  const Row rows[] = {
      {L"HLA_FDNAME_1A", 26},          {L"HLA_FDNAME_1a", 26},         {L"HLA_FDNAME_1g", 1},
      {L"HLA_FDNAME_", 0},             {L"HLA_FDNAM", 0},              {L"hla_fdname_1a", 0},
      {L"HLA_FDNAME_ffffffff", 0xFFFFFFFFu}, {L"HLA_FDNAME_100000000", 0xFFFFFFFFu},
      {L"HLA_FDNAME_fffffffff", 0xFFFFFFFFu}, {L"HLA_FDNAME_ 1a", 26},   {L"HLA_FDNAME_0x1a", 26},
      {L"HLA_FDNAME_-1", 0xFFFFFFFFu}, {L"HLA_FDNAME_+5", 5},          {L"HLA_FDNAME_x", 0},
      {L"self", 0},                    {L"", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ltest::narrow(row.name));
    EXPECT_EQ(row.handle, LRC::decodeHLAFederateName(row.name));
  }
}

// Message 15 brings members as names separated by bars, matched by position to the handles;
// message 17 takes members out by handle. The test follows the list through additions, a renaming
// and a leave, then checks both directions of the name lookup against it.
TEST_F(Membership, NoticesOfTheCrcKeepTheOtherMembersAndTheirNames) {
  joined();
  // 3 named, 5 without a name; then 3 renamed; then 7; then 5 leaves.
  ASSERT_TRUE(crc->send(15, "alpha", {3, 5}));
  // A second notice for a handle already held replaces its name and adds no entry, so the three
  // notices leave 3, 5 and 7, and alpha stops being a name.
  ASSERT_TRUE(crc->send(15, "gamma", {3}));
  ASSERT_TRUE(crc->send(15, "seven", {7}));
  // The size reaches 3 only with the entry for 7, which is sent last, so the renaming of 3 has
  // been handled by then as well.
  ASSERT_TRUE(waitUntil([&] { return lrc->joinedFederates().size() == 3; }, 5000));
  // Handles that name no other federate are ignored: the CRC, beyond 1000, itself.
  ASSERT_TRUE(crc->send(15, "crc|far|me", {0, 1001, 2}));
  // This leave also proves that the notice before it was ignored: had 0, 1001 and 2 been added,
  // the list would hold six entries, then five, and the wait for two would run out. The leave of
  // 99, which was never a member, must do no harm.
  ASSERT_TRUE(crc->send(17, "", {5}));
  ASSERT_TRUE(crc->send(17, "", {99}));
  ASSERT_TRUE(waitUntil([&] { return lrc->joinedFederates().size() == 2; }, 5000));
  // The list comes in ascending order of handle and leaves out the federate itself, so the entries
  // can be checked by index.
  const auto members = lrc->joinedFederates();
  EXPECT_EQ(3u, members[0].first);
  EXPECT_EQ(L"gamma", members[0].second);
  EXPECT_EQ(7u, members[1].first);

  struct Row {
    std::uint32_t handle;
    const wchar_t* name;
    const char* exception;
  };
  // The rows mark the limits of a handle: 0 and 1001 are invalid in themselves, while 1000 is
  // still in range and merely unknown, as is 5 after its leave. The federate's own handle 2 is
  // answered although joinedFederates does not list it.
  const Row names[] = {{2, L"self", ""},
                       {3, L"gamma", ""},
                       {7, L"seven", ""},
                       {0, L"", "InvalidFederateHandle"},
                       {1001, L"", "InvalidFederateHandle"},
                       {1000, L"", "FederateHandleNotKnown"},
                       {5, L"", "FederateHandleNotKnown"}};
  for (const Row& row : names) {
    SCOPED_TRACE(row.handle);
    std::wstring name;
    EXPECT_EQ(row.exception, thrown([&] { name = lrc->getFederateName(row.handle); }));
    EXPECT_EQ(row.name, name);
  }
  struct Back {
    const wchar_t* name;
    std::uint32_t handle;
    const char* exception;
  };
  // A generated name finds a member by its handle even when that member has a name of its own, as
  // 3 has with gamma, and it finds the federate itself. It must still lead to a present member:
  // HLA_FDNAME_5 decodes to 5, which has left. A name replaced by a renaming finds nothing.
  const Back handles[] = {{L"self", 2, ""},
                          {L"gamma", 3, ""},
                          {L"HLA_FDNAME_3", 3, ""},
                          {L"HLA_FDNAME_2", 2, ""},
                          {L"alpha", 0, "NameNotFound"},
                          {L"HLA_FDNAME_5", 0, "NameNotFound"},
                          {L"", 0, "NameNotFound"}};
  for (const Back& row : handles) {
    SCOPED_TRACE(ltest::narrow(row.name));
    // When the lookup throws, nothing is assigned and the 0 stays, which is what the failing rows
    // expect.
    std::uint32_t handle = 0;
    EXPECT_EQ(row.exception, thrown([&] { handle = lrc->getFederateId(row.name); }));
    EXPECT_EQ(row.handle, handle);
  }

  // A member without a name is named by its generated name, which finds it back; a member
  // that joined under a generated-looking name is not found by it when the handle differs.
  ASSERT_TRUE(crc->send(15, "|HLA_FDNAME_9", {8, 9}));
  // The text before the bar is empty, so 8 has no name and 9 gets the second one. With 3 and 7
  // still there, that makes four members.
  ASSERT_TRUE(waitUntil([&] { return lrc->joinedFederates().size() == 4; }, 5000));
  EXPECT_EQ(L"HLA_FDNAME_8", lrc->getFederateName(8));
  EXPECT_EQ(8u, lrc->getFederateId(L"HLA_FDNAME_8"));
  EXPECT_EQ(9u, lrc->getFederateId(L"HLA_FDNAME_9"));
  ASSERT_TRUE(crc->send(15, "HLA_FDNAME_b", {12}));
  ASSERT_TRUE(waitUntil([&] { return lrc->joinedFederates().size() == 5; }, 5000));
  // The digit b is 11, but the member that bears this name has handle 12. The name is read as a
  // generated one, 11 is no member, and the stored name does not help.
  EXPECT_EQ("NameNotFound", thrown([&] { lrc->getFederateId(L"HLA_FDNAME_b"); }));

  // After the resign the members are gone, and a notice while not joined is dropped.
  lrc->resignFederationExecution(5, false);
  EXPECT_TRUE(lrc->joinedFederates().empty());
  ASSERT_TRUE(crc->send(15, "late", {40}));
  // The rejoin below has to wait for this log line. Without it the notice could still be on its
  // way and arrive after the join, where it would rightly add 40 to the list.
  ASSERT_TRUE(waitUntil([] { return ltest::lrcLogs().find("Message 15 arrives while the federate is not joined") !=
                                    std::string::npos; },
                        10000));
  EXPECT_EQ("FederateNotExecutionMember", thrown([&] { lrc->getFederateName(3); }));
  lrc->joinFederationExecution(L"self", L"Waiter", L"Restaurant", {});
  // The new membership starts with no members: neither those of the first one nor the dropped 40
  // come back.
  EXPECT_TRUE(lrc->joinedFederates().empty());
}

// ---- synchronization points ----

TEST_F(Membership, SynchronizationPointsRegisterAnnounceAchieveAndSynchronize) {
  // Follows two labels through the messages: 18 registers, 19 brings the result, 20 announces, 21
  // reports the point achieved and 22 ends it. A label counts as announced from its 20 until its
  // 22, and synchronizationPointAchieved is accepted only in between.
  joined();
  lrc->registerFederationSynchronizationPoint(L"ready", rti1516e::VariableLengthData("tag", 3), nullptr);
  // The board keeps just the values of the last message received, so each check of them first
  // waits for the count to show that the message meant has arrived.
  ASSERT_TRUE(crc->waitReceived(18, 1));
  EXPECT_STREQ("ready", crc->board()->lastLabel);
  // No set of federates was given, and the message then carries no handles at all.
  EXPECT_EQ(0u, crc->board()->lastIntCount.load());
  EXPECT_EQ(3u, crc->board()->lastDataLength.load());
  // The handles are given out of order on purpose: the set sorts them, and the message must carry
  // them ascending as 3, 5, 7.
  const std::set<rti1516e::FederateHandle> set{rti1516e::FederateHandleFriend::create(7),
                                               rti1516e::FederateHandleFriend::create(3),
                                               rti1516e::FederateHandleFriend::create(5)};
  lrc->registerFederationSynchronizationPoint(L"some", rti1516e::VariableLengthData(), &set);
  ASSERT_TRUE(crc->waitReceived(18, 2));
  ASSERT_EQ(3u, crc->board()->lastIntCount.load());
  EXPECT_EQ(3u, crc->board()->lastInts[0].load());
  EXPECT_EQ(5u, crc->board()->lastInts[1].load());
  EXPECT_EQ(7u, crc->board()->lastInts[2].load());
  EXPECT_EQ("RTIinternalError", thrown([&] { lrc->registerFederationSynchronizationPoint(L"", {}, nullptr); }));

  // The registration results: 0 success, otherwise the interface's reason plus one.
  ASSERT_TRUE(crc->send(19, "ready", {0}));
  ASSERT_TRUE(crc->send(19, "ready", {1}));
  ASSERT_TRUE(crc->send(19, "some", {2}));
  // The number is the total of callbacks so far, not of new ones: three results here, then 4, 5
  // and 6 as each later step adds one.
  ASSERT_TRUE(deliver(3));
  // Code 1 is delivered as reason 0 and code 2 as reason 1, while code 0 ends in the success
  // callback, which has no reason.
  EXPECT_EQ("registered ready\nnot registered ready 0\nnot registered some 1\n", federate.joined());

  // Not announced yet: refused without a message.
  EXPECT_EQ("SynchronizationPointLabelNotAnnounced",
            thrown([&] { lrc->synchronizationPointAchieved(L"ready", true); }));
  ASSERT_TRUE(crc->send(20, "ready", {}, "T1"));
  ASSERT_TRUE(deliver(4));
  EXPECT_EQ("announced ready T1", federate.lines().back());
  EXPECT_EQ(std::set<std::wstring>{L"ready"}, lrc->announcedSynchronizationPoints());
  // Achieved any number of times until synchronized; each report is sent.
  lrc->synchronizationPointAchieved(L"ready", true);
  // The second report differs from the first in its flag, so the 0 read below shows that the last
  // message carries false and is not a repeat of the first.
  lrc->synchronizationPointAchieved(L"ready", false);
  ASSERT_TRUE(crc->waitReceived(21, 2));
  EXPECT_STREQ("ready", crc->board()->lastLabel);
  EXPECT_EQ(0u, crc->board()->lastInts[0].load());
  ASSERT_TRUE(crc->send(22, "ready", {4, 6}));
  ASSERT_TRUE(deliver(5));
  // The handles of the 22 reach the callback behind the label, in the order they were sent.
  EXPECT_EQ("synchronized ready 4 6", federate.lines().back());
  EXPECT_TRUE(lrc->announcedSynchronizationPoints().empty());
  EXPECT_EQ("SynchronizationPointLabelNotAnnounced",
            thrown([&] { lrc->synchronizationPointAchieved(L"ready", true); }));
  // Still two: the refused calls, the one before the announcement and the one after the
  // synchronization, sent nothing.
  EXPECT_EQ(2u, crc->board()->received[21].load());

  // A malformed notice is dropped; an announcement to a federate that is not joined too.
  ASSERT_TRUE(crc->send(20, ""));
  ASSERT_TRUE(crc->send(19, "nocode"));
  lrc->resignFederationExecution(5, false);
  ASSERT_TRUE(crc->send(20, "late", {}, "T2"));
  ASSERT_TRUE(waitUntil([] { return ltest::lrcLogs().find("Message 20 arrives while the federate is not joined") !=
                                    std::string::npos; },
                        10000));
  EXPECT_EQ("FederateNotExecutionMember",
            thrown([&] { lrc->registerFederationSynchronizationPoint(L"x", {}, nullptr); }));
  lrc->joinFederationExecution(L"self", L"Waiter", L"Restaurant", {});
  ASSERT_TRUE(crc->send(20, "again", {}, "T3"));
  // Only one callback has been added since the synchronization. The empty label, the result
  // without a code and the announcement that came between the memberships produced none.
  ASSERT_TRUE(deliver(6));
  EXPECT_EQ("announced again T3", federate.lines().back());
  // The set holds the new label alone, so the announcement dropped before the rejoin was not kept
  // for later.
  EXPECT_EQ(std::set<std::wstring>{L"again"}, lrc->announcedSynchronizationPoints());
}

// ---- monitoring ----

// A CRC may wait for the answer to learn how far a constrained federate has gone: it comes the
// way the federate's time messages go (reliable, low latency), so that between two hosts it
// cannot overtake them, and it carries the request's tag, so that the CRC knows which request
// it answers, also after one answer was lost.
TEST_F(Membership, TheFederateInformationAnswerGoesTheTimeMessagesWayWithTheRequestsTag) {
  start();
  create();
  lrc->joinFederationExecution(L"watched", L"Cook", L"Restaurant", {});
  // Two different tags, so that neither a constant nor the tag of the previous request can pass
  // for the right answer.
  for (std::uint32_t tag : {0x12345678u, 7u}) {
    zorv::MsgBasic ask(zorv::MsgBasic::TYPE_180, hlaapi::TRANSPORTATION_LL_RELIABLE, 0, 0);
    ask.requestTag = tag;
    const char* packed = ask.pack();
    ASSERT_NE(nullptr, packed);
    // The count is taken before the request goes out, so the wait below ends only with the answer
    // to this request and not with that of the round before.
    const unsigned before = crc->board()->received[181].load();
    ASSERT_TRUE(crc->sendRaw(packed, ask.packedSize()));
    ASSERT_TRUE(crc->waitReceived(181, before + 1));
    EXPECT_EQ(tag, crc->board()->lastRequestTag[181].load());
    // Transportation bits 2 to 4: 3, low-latency reliable.
    EXPECT_EQ(3u, (crc->board()->lastFlags[181].load() >> 2) & 7u) << std::hex << crc->board()->lastFlags[181].load();
  }
}

// A resign or a disconnect takes a regulator out of the others' GALT: each goes the way the
// time messages and time-stamped messages go (reliable, low latency), so that it does not
// overtake what the federate sent before it.
TEST_F(Membership, AResignAndADisconnectGoTheTimeMessagesWay) {
  joined();
  lrc->resignFederationExecution(5, false);
  ASSERT_TRUE(crc->waitReceived(16, 1));
  // Transportation bits 2 to 4: 3, low-latency reliable.
  EXPECT_EQ(3u, (crc->board()->lastFlags[16].load() >> 2) & 7u) << std::hex << crc->board()->lastFlags[16].load();
  // The disconnect follows a resign that is already done and sends a message of its own, number 2,
  // whose way is checked separately.
  lrc->disconnect();
  ASSERT_TRUE(crc->waitReceived(2, 1));
  EXPECT_EQ(3u, (crc->board()->lastFlags[2].load() >> 2) & 7u) << std::hex << crc->board()->lastFlags[2].load();
}

TEST_F(Membership, MonitoringRequestsAreAnsweredOnlyWhileJoined) {
  start();
  create();
  // Asked before the join: no answer (each dropped as the log says), and none comes later.
  ASSERT_TRUE(crc->send(187));
  ASSERT_TRUE(crc->send(180));
  ASSERT_TRUE(crc->send(151));
  // The 151 was sent last, so its log line is the sign that the three early requests have been
  // dealt with. Joining sooner could let one of them arrive at a joined federate and be answered.
  ASSERT_TRUE(waitUntil([] { return ltest::lrcLogs().find("Message 151 arrives while the federate is not joined") !=
                                    std::string::npos; },
                        10000));
  crc->board()->fixedFederate = 3;
  lrc->joinFederationExecution(L"watched", L"Cook", L"Restaurant", {});
  ASSERT_TRUE(crc->send(187));
  ASSERT_TRUE(crc->waitReceived(188, 1));
  EXPECT_STREQ("", crc->board()->lastAnswer);
  EXPECT_EQ(3u, crc->board()->lastAnswerFederate.load());
  ASSERT_TRUE(crc->send(20, "b", {}, ""));
  ASSERT_TRUE(crc->send(20, "a", {}, ""));
  ASSERT_TRUE(crc->send(187));
  ASSERT_TRUE(crc->waitReceived(188, 2));
  // The labels were announced as b, then a, and the answer lists them sorted and separated by a
  // bar. Before these announcements the same request got an empty answer.
  EXPECT_STREQ("a|b", crc->board()->lastAnswer);
  ASSERT_TRUE(crc->send(180));
  ASSERT_TRUE(crc->waitReceived(181, 1));
  // The federate's logical time is kept also with the time switch off (the MOM may use it).
  EXPECT_STREQ("watched|Cook|evoked|time 0", crc->board()->lastAnswer);
  ASSERT_TRUE(crc->send(151));
  ASSERT_TRUE(crc->waitReceived(152, 1));
  EXPECT_NE(std::string::npos, std::string(crc->board()->lastAnswer).find("LRC.PENDING_CRC_DATA_TIMEOUT"))
      << crc->board()->lastAnswer;
  // Exactly one answer of each kind before the second 188.
  EXPECT_EQ(2u, crc->board()->received[188].load());
  EXPECT_EQ(1u, crc->board()->received[181].load());
  EXPECT_EQ(1u, crc->board()->received[152].load());
}

// ---- lookups in the Restaurant FDD ----

// The central component sends its members the FDD as a later member's modules grew it (164).
// The LRC takes it when every handle it holds keeps its meaning, and the declaration manager
// makes room for the new interaction classes; an FDD that changes what the federate knows, or
// one that does not read, is dropped with a log line and the FDD held stays.
TEST_F(Membership, AGrownFddIsTakenWhenItKeepsEveryHandle) {
  // The test plays the CRC with three notices: one that only adds classes and must be taken, one
  // that changes a known class, and one damaged on the way. Handles noted before the first notice
  // are compared again afterwards.
  joined();
  const char* home = std::getenv("ZORV_HOME");
  // The variable may be unset, and a std::string must not be built from a null pointer, so an
  // empty text takes its place.
  const std::string cache = std::string(home ? home : "") + "/resources/bin/HLAstandardMIM.model";
  // The FDD of the create (the standard MIM and these modules), serialised into a 164 from
  // the central component of federation 1.
  auto notice = [&](const std::vector<std::wstring>& modules) {
    zorv::FOMmoduleList list(4, true, false, false, nullptr, false, L"", cache.c_str(), nullptr, nullptr);
    for (const std::wstring& m : modules) EXPECT_TRUE(list.addModule(m)) << ltest::narrow(m);
    zorv::FDDmanager fdd(true, list.getManagedFragment());
    // The buffer gets exactly the size announced, and the return value must equal it, so an FDD
    // serialised only in part fails here and not later in the LRC.
    std::vector<unsigned char> bytes(fdd.getSerializedSize());
    EXPECT_EQ(fdd.getSerialized(bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
    zorv::MsgRawData m(zorv::MsgRawData::TYPE_164, static_cast<unsigned>(bytes.size()), bytes.data());
    m.setSourceFederate(1, 0);
    const char* packed = m.pack();
    // The bytes are copied out while the message still exists, since m ends with this call and the
    // notices are sent, and one of them altered, after it.
    return std::vector<unsigned char>(packed, packed + m.packedSize());
  };
  const std::wstring tables = ltest::wide("tables.xml");
  ASSERT_TRUE(zorv::test::writeTextFile("tables.xml",
                                        R"(<?xml version="1.0"?><objectModel xmlns="http://standards.ieee.org/IEEE1516-2010">
<modelIdentification><name>Tables</name><version>1</version></modelIdentification>
<objects><objectClass><name>HLAobjectRoot</name><objectClass><name>Table</name><sharing>PublishSubscribe</sharing>
<attribute><name>Seats</name></attribute></objectClass></objectClass></objects>
<interactions><interactionClass><name>HLAinteractionRoot</name><interactionClass><name>Spill</name>
<sharing>PublishSubscribe</sharing><parameter><name>Where</name></parameter></interactionClass></interactionClass>
</interactions></objectModel>)"));
  // These handles are taken before the FDD grows. A federate may have stored them, so the same
  // names must give the same numbers afterwards.
  const std::uint32_t employee = lrc->getObjectClassId(L"Employee");
  const std::uint32_t payRate = lrc->getAttributeId(employee, L"PayRate");
  // Only NameNotFound counts as not known. Any other exception leaves the lambda and fails the
  // test, so that a broken lookup is not taken for a missing class.
  auto knows = [&](const wchar_t* name) {
    try {
      lrc->getInteractionClassId(name);
      return true;
    } catch (const hlaapi::NameNotFound&) {
      return false;
    }
  };
  EXPECT_FALSE(knows(L"Spill"));

  const std::vector<unsigned char> grown = notice({restaurant, tables});
  ASSERT_TRUE(crc->sendRaw(grown.data(), static_cast<unsigned>(grown.size())));
  // The notice has no answer to wait for, so the test asks for the new class until it is found,
  // which shows that the grown FDD is in use.
  ASSERT_TRUE(waitUntil([&] { return knows(L"Spill"); }, 10000)) << ltest::lrcLogs();
  EXPECT_NE(0u, lrc->getObjectClassId(L"Table"));
  EXPECT_EQ(employee, lrc->getObjectClassId(L"Employee"));
  EXPECT_EQ(payRate, lrc->getAttributeId(employee, L"PayRate"));
  // The declaration manager takes the new interaction class like any other.
  const std::uint32_t spill = lrc->getInteractionClassId(L"Spill");
  // Neither call may throw: the new class needs its place in the declaration manager too, not just
  // a name and a handle in the FDD.
  stack->declarationManager()->publishInteractionClass(spill);
  stack->declarationManager()->subscribeInteractionClass(spill, false);
  EXPECT_NE(std::string::npos, ltest::lrcLogs().find("The federation's FDD grew with a later member's modules"));

  // One that changes a class the federate knows is dropped; so is one that does not read.
  const std::vector<unsigned char> changed = notice({inconsistentModule(), tables});
  ASSERT_TRUE(crc->sendRaw(changed.data(), static_cast<unsigned>(changed.size())));
  EXPECT_TRUE(waitUntil(
      [] {
        return ltest::lrcLogs().find("An FDD from the CRC that changes what the federation's FDD holds is dropped: "
                                     "Customer") != std::string::npos;
      },
      10000))
      << ltest::lrcLogs();
  std::vector<unsigned char> damaged = grown;
  // One bit of the last byte is flipped and the length stays the same, so the damage can be
  // noticed only from the content.
  damaged[damaged.size() - 1] ^= 0x20;
  ASSERT_TRUE(crc->sendRaw(damaged.data(), static_cast<unsigned>(damaged.size())));
  EXPECT_TRUE(waitUntil(
      [] { return ltest::lrcLogs().find("cannot be read or is not ours; dropped") != std::string::npos; }, 10000))
      << ltest::lrcLogs();
  // After both refusals the FDD taken first is still in force, with its added classes and the
  // handle of Spill unchanged.
  EXPECT_NE(0u, lrc->getObjectClassId(L"Table"));
  EXPECT_EQ(spill, lrc->getInteractionClassId(L"Spill"));

  // After the resign the FDD goes, grown or not; a late 164 changes nothing.
  lrc->resignFederationExecution(5, false);
  ASSERT_TRUE(crc->sendRaw(grown.data(), static_cast<unsigned>(grown.size())));
  ASSERT_TRUE(crc->waitReceived(16, 1));
  EXPECT_EQ("FederateNotExecutionMember", thrown([&] { lrc->getObjectClassId(L"Table"); }));
}

TEST_F(Membership, LookupsAnswerFromTheJoinedFdd) {
  start();
  // The comma makes one call of two steps: the disconnect comes first, and the exception caught is
  // then that of the lookup. After the new connect the same lookup fails for a different reason,
  // the missing join.
  EXPECT_EQ("NotConnected", thrown([&] { lrc->disconnect(), lrc->getObjectClassId(L"Customer"); }));
  lrc->connect(&federate, LRC::kEvoked, L"");
  EXPECT_EQ("FederateNotExecutionMember", thrown([&] { lrc->getObjectClassId(L"Customer"); }));
  create();
  lrc->joinFederationExecution(L"self", L"Waiter", L"Restaurant", {});

  const std::uint32_t employee = lrc->getObjectClassId(L"Employee");
  const std::uint32_t waiter = lrc->getObjectClassId(L"HLAobjectRoot.Employee.Waiter");
  // The root's name may be left out at the front, but the rest of the path must be complete:
  // Waiter alone is refused in the table below.
  EXPECT_EQ(waiter, lrc->getObjectClassId(L"Employee.Waiter"));
  EXPECT_EQ(0u, lrc->getObjectClassId(L"HLAobjectRoot"));
  EXPECT_EQ(L"HLAobjectRoot.Employee.Waiter", lrc->getObjectClassName(waiter));
  EXPECT_EQ(L"HLAobjectRoot", lrc->getObjectClassName(0));
  const std::uint32_t payRate = lrc->getAttributeId(employee, L"PayRate");
  // Inherited: the attribute of the declaring class, found at the subclass.
  EXPECT_EQ(payRate, lrc->getAttributeId(waiter, L"PayRate"));
  // An attribute handle holds the declaring class in its upper 16 bits and the index within that
  // class in the lower ones. HLAprivilegeToDeleteObject is 1 for this reason: class 0, the root,
  // and index 1.
  EXPECT_EQ(employee, payRate >> 16);
  EXPECT_EQ(L"PayRate", lrc->getAttributeName(waiter, payRate));
  const std::uint32_t efficiency = lrc->getAttributeId(waiter, L"Efficiency");
  EXPECT_EQ(1u, lrc->getAttributeId(waiter, L"HLAprivilegeToDeleteObject"));
  const std::uint32_t served = lrc->getInteractionClassId(L"CustomerTransactions.FoodServed.MainCourseServed");
  const std::uint32_t transactions = lrc->getInteractionClassId(L"HLAinteractionRoot.CustomerTransactions");
  EXPECT_EQ(L"HLAinteractionRoot.CustomerTransactions.FoodServed.MainCourseServed",
            lrc->getInteractionClassName(served));
  const std::uint32_t temperature = lrc->getParameterId(served, L"TemperatureOk");
  EXPECT_EQ(L"TemperatureOk", lrc->getParameterName(served, temperature));
  EXPECT_EQ(L"HLAinteractionRoot", lrc->getInteractionClassName(0));

  // Class handles run from 0 to the count minus 1, so the count itself is the first invalid
  // handle, and the rows below use it to test the limit exactly.
  const std::uint32_t classes = lrc->fdd()->getObjectClassCount();
  const std::uint32_t interactions = lrc->fdd()->getInteractionCount();
  struct Row {
    const char* name;
    std::function<void()> call;
    const char* exception;
  };
  // The exceptions tell two kinds of error apart: a class handle out of range is invalid, while an
  // attribute or parameter that exists only further down the tree is not defined at the class
  // asked. The handle built from employee and 99 names the right class but an index it does not
  // have.
  const Row rows[] = {
      {"class name unknown", [&] { lrc->getObjectClassId(L"Waiter"); }, "NameNotFound"},
      {"class name in another case", [&] { lrc->getObjectClassId(L"employee"); }, "NameNotFound"},
      {"root twice", [&] { lrc->getObjectClassId(L"HLAobjectRoot.HLAobjectRoot"); }, "NameNotFound"},
      {"class handle = count", [&] { lrc->getObjectClassName(classes); }, "InvalidObjectClassHandle"},
      {"attribute at class = count", [&] { lrc->getAttributeName(classes, payRate); }, "InvalidObjectClassHandle"},
      {"attribute id at class = count", [&] { lrc->getAttributeId(classes, L"PayRate"); }, "InvalidObjectClassHandle"},
      {"attribute name unknown", [&] { lrc->getAttributeId(employee, L"Efficiency"); }, "NameNotFound"},
      {"attribute of a subclass", [&] { lrc->getAttributeName(employee, efficiency); }, "AttributeNotDefined"},
      {"attribute index past the class", [&] { lrc->getAttributeName(employee, (employee << 16) | 99); },
       "AttributeNotDefined"},
      {"interaction unknown", [&] { lrc->getInteractionClassId(L"FoodServed"); }, "NameNotFound"},
      {"interaction handle = count", [&] { lrc->getInteractionClassName(interactions); },
       "InvalidInteractionClassHandle"},
      {"parameter at class = count", [&] { lrc->getParameterId(interactions, L"TemperatureOk"); },
       "InvalidInteractionClassHandle"},
      {"parameter unknown", [&] { lrc->getParameterId(transactions, L"TemperatureOk"); }, "NameNotFound"},
      {"parameter of a subclass", [&] { lrc->getParameterName(transactions, temperature); },
       "InteractionParameterNotDefined"},
      {"update rate unknown", [&] { lrc->getUpdateRateValue(L"Medium"); }, "InvalidUpdateRateDesignator"},
      {"transportation unknown", [&] { lrc->getTransportationType(L"hlareliable"); }, "InvalidTransportationName"},
      {"transportation 0", [&] { std::wstring n; lrc->getTransportationName(0, n); }, "InvalidTransportationType"},
      {"transportation past the FDD", [&] { std::wstring n; lrc->getTransportationName(8, n); },
       "InvalidTransportationType"},
      {"dimension unknown", [&] { lrc->getDimensionId(L"Flavor"); }, "NameNotFound"},
      {"dimension 0", [&] { lrc->getDimensionName(0); }, "InvalidDimensionHandle"},
      {"dimension bound past the FDD", [&] { lrc->getDimensionUpperBound(999); }, "InvalidDimensionHandle"},
      {"dimensions of an attribute not of the class",
       [&] { lrc->getAvailableDimensionsForClassAttribute(employee, efficiency); }, "AttributeNotDefined"},
      {"dimensions of interaction = count", [&] { lrc->getAvailableDimensionsForInteraction(interactions); },
       "InvalidInteractionClassHandle"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.exception, thrown(row.call));
  }

  EXPECT_DOUBLE_EQ(10.56, lrc->getUpdateRateValue(L"Low"));
  EXPECT_DOUBLE_EQ(60.0, lrc->getUpdateRateValue(L"Hi"));
  const wchar_t* transports[] = {L"HLAreliable", L"HLAbestEffort", L"HLAlowLatencyReliable",
                                 L"HLAlowLatencyBestEffort", L"HLABulkVolumeReliable", L"HLABulkVolumeBestEffort",
                                 L"LowLatency"};
  // Handles start at 1, hence the index t - 1, and each is checked in both directions. The table
  // above takes the numbers just outside, 0 and 8. HLAlowLatencyReliable is 3, the value the flags
  // of the time messages are compared with in the tests above.
  for (std::uint32_t t = 1; t <= 7; ++t) {
    std::wstring name;
    lrc->getTransportationName(t, name);
    EXPECT_EQ(transports[t - 1], name);
    EXPECT_EQ(t, lrc->getTransportationType(transports[t - 1]));
  }
  const std::uint32_t flavor = lrc->getDimensionId(L"SodaFlavor");
  const std::uint32_t quantity = lrc->getDimensionId(L"BarQuantity");
  EXPECT_EQ(L"SodaFlavor", lrc->getDimensionName(flavor));
  EXPECT_EQ(3u, lrc->getDimensionUpperBound(flavor));
  EXPECT_EQ(25u, lrc->getDimensionUpperBound(quantity));
  const std::uint32_t soda = lrc->getObjectClassId(L"Food.Drink.Soda");
  const std::uint32_t flavorAttribute = lrc->getAttributeId(soda, L"Flavor");
  // The expected values are sets, so the order in which the FOM lists the dimensions plays no
  // part.
  EXPECT_EQ((std::set<std::uint32_t>{flavor, quantity}),
            lrc->getAvailableDimensionsForClassAttribute(soda, flavorAttribute));
  EXPECT_EQ(std::set<std::uint32_t>{lrc->getDimensionId(L"WaiterId")},
            lrc->getAvailableDimensionsForInteraction(served));
  EXPECT_EQ(L"HLAfloat64Time", lrc->getTimeImplementationName());
}

// ---- directive and switches ----

TEST_F(Membership, TheResignDirectiveIsTheCrcsOrTheFederatesAndChangesAreSent) {
  start();
  // The value is checked before the membership: 6 is refused as invalid although the federate has
  // not joined, while the valid 2 gets as far as the missing join.
  EXPECT_EQ("InvalidResignAction", thrown([&] { lrc->setAutomaticResignDirective(6); }));
  EXPECT_EQ("FederateNotExecutionMember", thrown([&] { lrc->setAutomaticResignDirective(2); }));
  create();
  // The CRC's directive has to be on the board before the join, because the federate takes it over
  // from there.
  crc->board()->directiveWord = 4;
  lrc->joinFederationExecution(L"self", L"Waiter", L"Restaurant", {});
  EXPECT_EQ(4u, lrc->getAutomaticResignDirective());
  // Setting the value already in force sends nothing, so the first 138 to arrive is the change to
  // 0 in the next call.
  lrc->setAutomaticResignDirective(4);
  lrc->setAutomaticResignDirective(0);
  ASSERT_TRUE(crc->waitReceived(138, 1));
  EXPECT_EQ(0u, crc->board()->lastDirective.load());
  EXPECT_EQ(0u, lrc->getAutomaticResignDirective());
  ASSERT_TRUE(crc->send(138, "", {3}));
  EXPECT_TRUE(waitUntil([&] { return lrc->getAutomaticResignDirective() == 3; }, 5000));
  lrc->setAutomaticResignDirective(2);
  ASSERT_TRUE(crc->waitReceived(138, 2));
  // Two messages in all, for the changes to 0 and to 2. The repeated 4 sent none, and the 3 that
  // came from the CRC was not sent back to it.
  EXPECT_EQ(2u, crc->board()->received[138].load());
}

TEST_F(Membership, AdvisorySwitchesRefuseTheStateTheyAreInAndOnlyObjectClassRelevanceIsSent) {
  start();
  EXPECT_EQ("FederateNotExecutionMember", thrown([&] { lrc->enableAttributeScopeAdvisorySwitch(); }));
  create();
  lrc->joinFederationExecution(L"self", L"Waiter", L"Restaurant", {});
  // The Restaurant FOM switches the object class and interaction relevance advisories on.
  EXPECT_TRUE(lrc->objectClassRelevanceAdvisory());
  EXPECT_TRUE(lrc->interactionRelevanceAdvisory());
  EXPECT_FALSE(lrc->attributeRelevanceAdvisory());
  EXPECT_FALSE(lrc->attributeScopeAdvisory());
  // The two switches that start on are turned off first, so that each row of the table can begin
  // in the same state. Of the two calls only the first is sent, as the first 139.
  lrc->disableObjectClassRelevanceAdvisorySwitch();
  lrc->disableInteractionRelevanceAdvisorySwitch();
  ASSERT_TRUE(crc->waitReceived(139, 1));
  struct Row {
    const char* name;
    std::function<void()> enable, disable;
    std::function<bool()> on;
    const char* isOn;
    const char* isOff;
  };
  const Row rows[] = {
      {"object class relevance", [&] { lrc->enableObjectClassRelevanceAdvisorySwitch(); },
       [&] { lrc->disableObjectClassRelevanceAdvisorySwitch(); }, [&] { return lrc->objectClassRelevanceAdvisory(); },
       "ObjectClassRelevanceAdvisorySwitchIsOn", "ObjectClassRelevanceAdvisorySwitchIsOff"},
      {"attribute relevance", [&] { lrc->enableAttributeRelevanceAdvisorySwitch(); },
       [&] { lrc->disableAttributeRelevanceAdvisorySwitch(); }, [&] { return lrc->attributeRelevanceAdvisory(); },
       "AttributeRelevanceAdvisorySwitchIsOn", "AttributeRelevanceAdvisorySwitchIsOff"},
      {"attribute scope", [&] { lrc->enableAttributeScopeAdvisorySwitch(); },
       [&] { lrc->disableAttributeScopeAdvisorySwitch(); }, [&] { return lrc->attributeScopeAdvisory(); },
       "AttributeScopeAdvisorySwitchIsOn", "AttributeScopeAdvisorySwitchIsOff"},
      {"interaction relevance", [&] { lrc->enableInteractionRelevanceAdvisorySwitch(); },
       [&] { lrc->disableInteractionRelevanceAdvisorySwitch(); }, [&] { return lrc->interactionRelevanceAdvisory(); },
       "InteractionRelevanceAdvisorySwitchIsOn", "InteractionRelevanceAdvisorySwitchIsOff"},
  };
  // Each row goes once round: off, where disabling is refused, then on, where enabling is refused
  // and leaves the switch on, then off again.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(row.on());
    EXPECT_EQ(row.isOff, thrown(row.disable));
    EXPECT_EQ("", thrown(row.enable));
    EXPECT_TRUE(row.on());
    EXPECT_EQ(row.isOn, thrown(row.enable));
    EXPECT_TRUE(row.on());
    EXPECT_EQ("", thrown(row.disable));
    EXPECT_FALSE(row.on());
  }
  ASSERT_TRUE(crc->waitReceived(137, 1));
  ASSERT_TRUE(crc->waitReceived(139, 2));
  // The object class row adds one 137 for enabling and one 139 for disabling, which with the 139
  // from before the table makes 1 and 2. The refused calls and the other three advisories add
  // nothing.
  EXPECT_EQ(1u, crc->board()->received[137].load());
  EXPECT_EQ(2u, crc->board()->received[139].load());
  // The convey and reporting switches answer whether they changed.
  EXPECT_TRUE(lrc->setConveyProducingFederateSwitch(true));
  EXPECT_FALSE(lrc->setConveyProducingFederateSwitch(true));
  EXPECT_TRUE(lrc->setServiceReportingSwitch(true));
  EXPECT_TRUE(lrc->setServiceReportingSwitch(false));
  EXPECT_FALSE(lrc->setExceptionReportingSwitch(false));
  lrc->resignFederationExecution(5, false);
  // Without a membership the call does not throw as the advisory switches do; it answers false,
  // although on was asked for.
  EXPECT_FALSE(lrc->setConveyRegionDesignatorSetsSwitch(true));
}

}  // namespace
