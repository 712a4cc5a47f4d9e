// The time manager's queues and state against a scripted CRC: received time-stamp-ordered
// messages released in time order at the grants, receive-order ones delivered without waiting,
// retractions from other federates (of a waiting message, of a delivered one, of another
// federate's message), the retraction of sent messages, the queries, the monitoring answer,
// a second join, and the saved block with its damaged forms at their exact limits.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <RTI/Exception.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hla/types/HandleFriends.h"
#include "lrc/core/tests/LrcTimeSupport.h"
#include "messages/MsgBasic.h"
#include "messages/MsgDeleteObject.h"
#include "messages/MsgInteraction.h"
#include "messages/MsgTimeValue.h"
#include "messages/RTImessageFactory.h"

using ltest::thrown;
using ltest::TimeFixture;

namespace {

class TimeQueues : public TimeFixture {
 protected:
  std::string retractText(unsigned long long handle) {
    return "retract " + ltest::narrow(rti1516e::MessageRetractionHandleFriend::create(handle).toString());
  }
  // A time-stamp-ordered interaction this federate sent to the CRC's handle, as the object
  // manager hands it over after its send.
  std::unique_ptr<zorv::TSmessage> sentInteraction(double v, unsigned long long handle) {
    const zorv::MsgInteraction::ParameterMap none;
    std::unique_ptr<rti1516e::LogicalTime> time = at(v);
    auto m = std::make_unique<zorv::MsgInteraction>(rti1516e::TRANSPORTATION_LL_RELIABLE, 1u, none,
                                                    rti1516e::VariableLengthData(), time.get(), handle);
    // Packed as the send packs it; the time goes out of scope here, as the sender's does.
    m->addDestination(0u);
    m->pack();
    return m;
  }
  zorv::RTImessageFactory& factory() { return *stack->messageFactory(); }
};

TEST_F(TimeQueues, ReceivedMessagesGoOutInTimeOrderWithEqualTimesInArrivalOrder) {
  join(L"HLAinteger64Time");
  constrainedAt(1);
  tso(5, 1);
  tso(3, 2);
  tso(5, 3);
  EXPECT_EQ(3u, tm->countQueuedTSO());
  EXPECT_EQ("", drain()) << "nothing before a grant";
  tm->timeAdvanceRequest(*at(10), false);
  EXPECT_EQ("message 3#2, message 5#1, message 5#3, grant 10", drain());
}

// A message that reaches a constrained federate below its logical time, or at it after a TAR,
// cannot be handed over in order any more: queued, it would pass for one in order at the next
// grant. It goes at once, in receive order, and the log says what it came after.
TEST_F(TimeQueues, AMessageThatComesAfterItsTimeWasGrantedGoesAtOnceInReceiveOrderAndIsLogged) {
  join(L"HLAfloat64Time", std::string(ltest::kTimeConfig) + "LRC.LOG_LEVEL_FILE=ПРЕДУПРЕЖДЕНИЕ\n");
  constrainedAt(5);
  tm->enableAsynchronousDelivery();
  tso(5, 1);
  tso(4.5, 2);
  tso(5.5, 3);
  EXPECT_EQ("message 5#1 late, message 4.5#2 late", drain()) << "after a TAR to 5, nothing at 5 may come";
  EXPECT_EQ(1u, tm->countQueuedTSO());
  const std::string logs = ltest::lrcLogs();
  EXPECT_NE(std::string::npos,
            logs.find("A time-stamp-ordered message (type 89) from federate 7 at 4.5 came after this federate was "
                      "granted 5; it is delivered at once, in receive order"))
      << logs;
  // After a TARA, messages at the granted time still may come, and wait for the next grant.
  tm->timeAdvanceRequest(*at(8), true);
  EXPECT_EQ("message 5.5#3, grant 8", drain());
  tso(8, 4);
  tso(7.5, 5);
  EXPECT_EQ("message 7.5#5 late", drain());
  tm->nextMessageRequest(*at(9), false);
  EXPECT_EQ("message 8#4, grant 8", drain()) << "a next-message request takes the one at 8";
  // After that NMR grant nothing at 8 may come; without asynchronous delivery a late one waits
  // with the receive-order data for the next advance, ahead of what that advance releases.
  tm->disableAsynchronousDelivery();
  tso(8, 6);
  tso(8.5, 7);
  EXPECT_EQ("", drain());
  tm->timeAdvanceRequest(*at(10), false);
  EXPECT_EQ("message 8#6 late, message 8.5#7, grant 10", drain());
}

// A time-stamp-ordered message that comes after its time was granted from a federate the CRC
// said left the federation (lost with its host while the message was still on its way) is
// dropped and said, never delivered behind the grant: nothing of that sender can be put in order
// any more. One of a member still goes in receive order (at once with asynchronous delivery, at
// the next advance without), and one that is not late waits for its grant as any does; a
// federate that joins again is a member again.
class LateFromALeaver : public TimeQueues, public ::testing::WithParamInterface<bool> {};

TEST_P(LateFromALeaver, AMessageThatComesAfterAGrantFromAFederateThatLeftIsDroppedAndSaid) {
  const bool async = GetParam();
  join(L"HLAfloat64Time", std::string(ltest::kTimeConfig) + "LRC.LOG_LEVEL_FILE=ПРЕДУПРЕЖДЕНИЕ\n");
  ASSERT_TRUE(crc->send(15, "seven|eight", {7u, 8u}));
  constrainedAt(5);
  if (async) tm->enableAsynchronousDelivery();
  ASSERT_TRUE(crc->send(17, "seven", {7u}));
  sync();
  tso(4.5, 1);
  tso(5, 2);
  tso(6, 3);
  ASSERT_TRUE(crc->sendTimeStamped(units(4), handleOf(8, 1), 8, scale()));
  sync();
  EXPECT_EQ(async ? "message 4#1 late" : "", drain());
  tm->timeAdvanceRequest(*at(7), false);
  EXPECT_EQ(async ? "message 6#3, grant 7" : "message 4#1 late, message 6#3, grant 7", drain());
  const std::string logs = ltest::lrcLogs();
  for (const char* time : {"4.5", "5"})
    EXPECT_NE(std::string::npos,
              logs.find(std::string("A time-stamp-ordered message (type 89) from federate 7 at ") + time +
                        " came after this federate was granted 5, and its sender is no longer a member of the "
                        "federation (it was lost or left); it is dropped"))
        << logs;
  EXPECT_NE(std::string::npos,
            logs.find("A time-stamp-ordered message (type 89) from federate 8 at 4 came after this federate was "
                      "granted 5; it is delivered at once, in receive order"))
      << logs;
  // Joined again: its late message goes in receive order, as a member's does.
  ASSERT_TRUE(crc->send(15, "seven", {7u}));
  tso(3, 4);
  tm->timeAdvanceRequest(*at(8), false);
  EXPECT_EQ("message 3#4 late, grant 8", drain());
}

INSTANTIATE_TEST_SUITE_P(Delivery, LateFromALeaver, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Asynchronous" : "OnlyWhileAdvancing");
                         });

// A CRC that answers a regulation request with a time below the federate's logical time (it
// What a federate that leaves never gets is said: the messages no grant released, those
// released but not delivered, and those that come after it left (the first at once with its
// sender, all of them counted by the disconnect).
TEST_F(TimeQueues, WhatAFederateThatLeavesNeverGetsIsSaidWithHowMany) {
  join(L"HLAfloat64Time", std::string(ltest::kTimeConfig) + "LRC.LOG_LEVEL_FILE=ПРЕДУПРЕЖДЕНИЕ\n");
  constrainedAt(1);
  tso(5, 1);
  tso(3, 2);
  tso(7, 3);
  // The grant of 4 releases the one at 3; neither it nor the grant is delivered.
  tm->timeAdvanceRequest(*at(4), false);
  EXPECT_EQ(2u, tm->countQueuedTSO());
  lrc->resignFederationExecution(5, false);
  std::string logs = ltest::lrcLogs();
  EXPECT_NE(std::string::npos,
            logs.find("2 time-stamp-ordered messages that no grant had released yet (the earliest at 5) were "
                      "discarded as this federate left the federation"))
      << logs;
  EXPECT_NE(std::string::npos,
            logs.find("1 reflections and interactions waiting for delivery were discarded as this federate left"))
      << logs;

  // Three more come after the resign, and one that is not time-stamped.
  ASSERT_TRUE(crc->sendTimeStamped(units(6), handleOf(7, 4), 7, scale()));
  ASSERT_TRUE(crc->sendTimeStamped(units(8), handleOf(7, 5), 7, scale()));
  ASSERT_TRUE(crc->sendTimeStamped(units(9), 0, 8, scale()));
  ASSERT_TRUE(zorv::test::waitUntil([&] { return lrc->droppedUnjoined() == 3; }, 10000)) << lrc->droppedUnjoined();
  logs = ltest::lrcLogs();
  const std::string first = "A message of type 89 from federate 7 (time -) came after this federate left the federation";
  EXPECT_NE(std::string::npos, logs.find(first)) << logs;
  EXPECT_EQ(logs.find(first), logs.rfind(first)) << "said once, the rest counted";
  lrc->disconnect();
  logs = ltest::lrcLogs();
  EXPECT_NE(std::string::npos,
            logs.find("3 removals, reflections and interactions in all came after this federate left the federation"))
      << logs;
  EXPECT_EQ(0u, lrc->droppedUnjoined());
}

// may not know the grant of a flush) leaves the logical time where it is, and says so.
TEST_F(TimeQueues, RegulationNeverMovesTheLogicalTimeBack) {
  join(L"HLAinteger64Time");
  constrainedAt(6);
  tm->enableTimeRegulation(*span(2));
  ASSERT_TRUE(crc->sendTime(119, 3));
  sync();
  EXPECT_EQ("regulating 6", drain());
  std::unique_ptr<hlaapi::LogicalTime> now = at(0);
  tm->queryLogicalTime(*now);
  EXPECT_EQ("6", ltest::timeText(*now));
  EXPECT_FALSE(validToSend(7));
  EXPECT_TRUE(validToSend(8));
}

// The answer to a request for federate information tells the logical time; a CRC may wait for
// it to know how far the federate has gone. It never tells a time whose request or grant
// message is still on its way behind it, while the federate grants itself as fast as it can.
TEST_F(TimeQueues, TheFederateInformationAnswerComesBehindTheTimeMessagesOfTheStateItTells) {
  join(L"HLAinteger64Time");
  tm->enableTimeConstrained();
  EXPECT_EQ("constrained 0", drain());
  ltest::CrcBoard* board = crc->board();
  // A request after every message the scripted CRC gets: between the federate's grants.
  board->askInfoOften = 1;
  long long t = 0;
  while (board->infoAnswers.load() < 15000 && t < 200000) {
    ++t;
    tm->timeAdvanceRequest(*at(static_cast<double>(t)), t % 2 == 0);
    drain();
  }
  board->askInfoOften = 0;
  EXPECT_GE(board->infoAnswers.load(), 15000u) << "after " << t << " advances";
  EXPECT_EQ(0u, board->infoAhead.load()) << "of " << board->infoAnswers.load() << " answers, after " << t
                                         << " advances";
}

TEST_F(TimeQueues, ReceiveOrderMessagesArriveWithoutWaitingForAGrant) {
  join(L"HLAfloat64Time");
  constrainedAt(5);
  galt(10, 2);
  receiveOrder(50);
  EXPECT_EQ("", drain()) << "held while the constrained federate is not advancing";
  tm->timeAdvanceRequest(*at(12), false);
  EXPECT_EQ("message 50", drain()) << "delivered while the advance still waits";
  galt(13, 2);
  EXPECT_EQ("grant 12", drain());
  // With asynchronous delivery, also while not advancing; time-stamp-ordered ones still wait.
  tm->enableAsynchronousDelivery();
  receiveOrder(60);
  tso(20, 1);
  EXPECT_EQ("message 60", drain());
  EXPECT_EQ(1u, tm->countQueuedTSO());
  EXPECT_EQ("AsynchronousDeliveryAlreadyEnabled", thrown([&] { tm->enableAsynchronousDelivery(); }));
  tm->disableAsynchronousDelivery();
  EXPECT_EQ("AsynchronousDeliveryAlreadyDisabled", thrown([&] { tm->disableAsynchronousDelivery(); }));
  receiveOrder(70);
  EXPECT_EQ("", drain());
}

// A save initiated without a time reaches a constrained federate only while it advances, also
// with asynchronous delivery on, which lets receive-order messages through at once.
TEST_F(TimeQueues, AnInitiatedSaveWaitsForTheNextAdvanceOfAConstrainedFederate) {
  join(L"HLAfloat64Time", std::string(ltest::kTimeConfig) + "RTI_SERVICES.USE_SAVE_RESTORE=ДА\n");
  constrainedAt(5);
  tm->enableAsynchronousDelivery();
  zorv::MsgFedexSave initiate(zorv::MsgFedexSave::TYPE_24, L"held", 1, nullptr);
  initiate.setParticipant(0, lrc->federateHandle());
  initiate.setSourceFederate(lrc->federationHandle(), 0);
  const char* packed = initiate.pack();
  ASSERT_NE(nullptr, packed);
  ASSERT_TRUE(crc->sendRaw(packed, initiate.packedSize()));
  receiveOrder(50);
  EXPECT_EQ("message 50", drain());
  EXPECT_FALSE(lrc->isSaving());
  tm->timeAdvanceRequest(*at(6), false);
  drain();
  EXPECT_TRUE(lrc->isSaving());
  EXPECT_TRUE(crc->waitReceived(25, 1));
}

TEST_F(TimeQueues, BetweenItsAdvancesAConstrainedFederateHearsEverythingButReceiveOrderData) {
  join(L"HLAfloat64Time");
  constrainedAt(5);
  galt(10, 2);
  // Synchronization point callbacks and an advisory among receive-order interactions, with
  // asynchronous delivery off: only the interactions wait for the next advance.
  receiveOrder(50);
  ASSERT_TRUE(crc->send(19, "ready", {0}));
  ASSERT_TRUE(crc->send(20, "ready", {}, "tag"));
  receiveOrder(51);
  ASSERT_TRUE(crc->send(22, "ready"));
  ASSERT_TRUE(crc->send(58, "", {1}));
  receiveOrder(52);
  EXPECT_EQ("registered ready, announced ready tag, synchronized ready, start 1", drain());
  // Switching asynchronous delivery on and off again while not advancing: the interactions held
  // go at once, and later ones wait again while the others still pass.
  tm->enableAsynchronousDelivery();
  EXPECT_EQ("message 50, message 51, message 52", drain());
  tm->disableAsynchronousDelivery();
  receiveOrder(53);
  ASSERT_TRUE(crc->send(20, "done", {}, "x"));
  sync();
  EXPECT_EQ("announced done x", drain());
  // Time-stamp-ordered ones wait for their grant as ever; the held interaction comes with the
  // advance, before the grant.
  tso(7, 1);
  tm->timeAdvanceRequest(*at(8), false);
  EXPECT_EQ("message 53, message 7#1, grant 8", drain());
  // After the grant the gate is shut again, for receive-order data alone.
  receiveOrder(54);
  ASSERT_TRUE(crc->send(19, "again", {0}));
  sync();
  EXPECT_EQ("registered again", drain());
}

TEST_F(TimeQueues, WithoutTimeManagementTimeStampedMessagesArriveInReceiveOrder) {
  join(L"HLAinteger64Time", ltest::kQuickConfig);
  tso(8, 1);
  EXPECT_EQ("message 8#1", drain());
  EXPECT_EQ(0u, tm->countQueuedTSO());
}

TEST_F(TimeQueues, ARetractionRemovesAWaitingMessageAndAsksTheFederateForADeliveredOne) {
  join(L"HLAinteger64Time", std::string(ltest::kTimeConfig) + "LRC.LOG_LEVEL_FILE=ОТЛАДКА\n");
  constrainedAt(5);
  tso(8, 1);
  ASSERT_TRUE(crc->sendRetraction(handleOf(7, 1), 7));
  sync();
  EXPECT_EQ(0u, tm->countQueuedTSO());
  tm->timeAdvanceRequest(*at(10), false);
  EXPECT_EQ("grant 10", drain()) << "never delivered";

  tso(12, 2);
  tm->timeAdvanceRequest(*at(13), false);
  EXPECT_EQ("message 12#2, grant 13", drain());
  ASSERT_TRUE(crc->sendRetraction(handleOf(7, 2), 7));
  sync();
  tm->timeAdvanceRequest(*at(14), false);
  EXPECT_EQ(retractText(handleOf(7, 2)) + ", grant 14", drain());

  // Another federate's message: dropped, and the message stays.
  tso(20, 3);
  ASSERT_TRUE(crc->sendRetraction(handleOf(7, 3), 9));
  sync();
  EXPECT_EQ(1u, tm->countQueuedTSO());
  EXPECT_NE(std::string::npos, ltest::lrcLogs().find("names a message of another federate"));
  // An unconstrained federate ignores retractions.
  tm->disableTimeConstrained();
  drain();
  ASSERT_TRUE(crc->sendRetraction(handleOf(7, 3), 7));
  sync();
  EXPECT_EQ("", drain());
}

TEST_F(TimeQueues, SentMessagesCanBeRetractedWhileBeyondTheLeastSendableTime) {
  join(L"HLAfloat64Time");
  regulating(1);
  const unsigned long long kept = factory().getRetractionId();
  const unsigned long long atLeast = factory().getRetractionId();
  EXPECT_TRUE(tm->storeRetractableTSOmessage(sentInteraction(12, kept)));
  EXPECT_FALSE(tm->storeRetractableTSOmessage(sentInteraction(1, atLeast))) << "at the least sendable time";
  EXPECT_EQ(1u, tm->countRetractable());

  const unsigned long long foreign = (static_cast<unsigned long long>(lrc->federateHandle() + 1) << 32) | 1;
  const unsigned long long notIssued = kept + 100;
  struct Row {
    const char* what;
    unsigned long long handle;
    const char* thrown;
    const char* toCrc;
  };
  const Row rows[] = {
      {"a handle of another federate", foreign, "InvalidMessageRetractionHandle", ""},
      {"a serial not issued yet", notIssued, "InvalidMessageRetractionHandle", ""},
      {"all bits set (a default handle)", ~0ull, "InvalidMessageRetractionHandle", ""},
      {"a message sent at the least sendable time", atLeast, "MessageCanNoLongerBeRetracted", ""},
      {"a kept message", kept, "", ""},
      {"the same message again", kept, "MessageCanNoLongerBeRetracted", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.thrown, thrown([&] { tm->retract(row.handle); })) << row.what;
    if (*row.thrown == '\0') {
      EXPECT_EQ("127 " + std::to_string(row.handle), sent()) << row.what;
    }
  }
  EXPECT_EQ(0u, tm->countRetractable());

  // A grant that moves the least sendable time past a message lets go of it.
  const unsigned long long passed = factory().getRetractionId();
  EXPECT_TRUE(tm->storeRetractableTSOmessage(sentInteraction(12, passed)));
  tm->nextMessageRequest(*at(20), false);
  drain();
  EXPECT_EQ(0u, tm->countRetractable());
  EXPECT_EQ("MessageCanNoLongerBeRetracted", thrown([&] { tm->retract(passed); }));
  // Ending regulation empties the queue; a valid handle is then refused for that.
  const unsigned long long dropped = factory().getRetractionId();
  EXPECT_TRUE(tm->storeRetractableTSOmessage(sentInteraction(40, dropped)));
  tm->disableTimeRegulation();
  EXPECT_EQ(0u, tm->countRetractable());
  EXPECT_EQ("TimeRegulationIsNotEnabled", thrown([&] { tm->retract(dropped); }));
}

TEST_F(TimeQueues, ADeferredDeletionWhoseSendFailedIsTakenBack) {
  join(L"HLAinteger64Time");
  std::unique_ptr<rti1516e::LogicalTime> time = at(9);
  const unsigned long long handle = factory().getRetractionId();
  auto deletion = std::make_unique<zorv::MsgDeleteObject>(zorv::MsgDeleteObject::TYPE_76, 0x20001u, 0u, nullptr,
                                                          time.get(), handle);
  deletion->pack();
  time.reset();
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    EXPECT_TRUE(tm->scheduleInnerTSOmessage(std::move(deletion)));
    EXPECT_EQ(1u, tm->countDeferredDeletions());
    EXPECT_EQ(0u, tm->dropInnerTSOmessage(handle + 1));
    EXPECT_EQ(1u, tm->dropInnerTSOmessage(handle));
  }
  EXPECT_EQ(0u, tm->countDeferredDeletions());
}

TEST_F(TimeQueues, QueriesAnswerFromTheStateAndLeaveTheArgumentWhenThereIsNoAnswer) {
  join(L"HLAinteger64Time");
  std::unique_ptr<rti1516e::LogicalTime> out = at(77);
  EXPECT_FALSE(tm->queryGALT(*out));
  EXPECT_FALSE(tm->queryLITS(*out));
  EXPECT_EQ("77", ltest::timeText(*out)) << "untouched";
  EXPECT_EQ("TimeRegulationIsNotEnabled", thrown([&] { tm->queryLookahead(*span(0)); }));
  constrainedAt(5);
  galt(9, 2);
  tso(7, 1);
  EXPECT_TRUE(tm->queryLITS(*out));
  EXPECT_EQ("7", ltest::timeText(*out)) << "a queued message below GALT";
  tm->timeAdvanceRequest(*at(8), false);
  drain();
  tso(9, 2);
  EXPECT_TRUE(tm->queryLITS(*out));
  EXPECT_EQ("9", ltest::timeText(*out)) << "a message at GALT: GALT";
  EXPECT_TRUE(tm->queryGALT(*out));
  EXPECT_EQ("9", ltest::timeText(*out));
  tm->queryLogicalTime(*out);
  EXPECT_EQ("8", ltest::timeText(*out));
  rti1516e::HLAfloat64Time foreign(1);
  EXPECT_EQ("InvalidLogicalTime", thrown([&] { tm->queryLogicalTime(foreign); }));
}

TEST_F(TimeQueues, UnaskedOrUndecodableTimeMessagesAreLoggedAndDropped) {
  join(L"HLAinteger64Time", std::string(ltest::kTimeConfig) + "LRC.LOG_LEVEL_FILE=ОТЛАДКА\n");
  ASSERT_TRUE(crc->sendTime(119, 3));
  sync();
  EXPECT_FALSE(tm->isRegulating());
  EXPECT_NE(std::string::npos, ltest::lrcLogs().find("time regulation that was not asked for"));
  // A GALT of 7 bytes: the form holds, the time does not decode.
  std::vector<unsigned char> bytes(16 + 7, 0);
  bytes[0] = 126;
  bytes[12] = 7;
  bytes[14] = 2;
  tm->updateGALT(std::make_unique<zorv::MsgTimeValue>(bytes.data(), static_cast<unsigned>(bytes.size()),
                                                      libtransport::sAbonentID_t{}));
  std::unique_ptr<rti1516e::LogicalTime> out = at(0);
  EXPECT_FALSE(tm->queryGALT(*out));
  EXPECT_NE(std::string::npos, ltest::lrcLogs().find("A logical time from the CRC cannot be decoded"));
}

// The hexadecimal of a time's encoding, as the scripted CRC writes the time state it was told.
std::string hexOf(const hlaapi::LogicalTime& time) {
  const hlaapi::VariableLengthData bytes = time.encode();
  static const char* const digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char b = static_cast<const unsigned char*>(bytes.data())[i];
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The answer tells the time state exactly, in the federation's encoding, beside the text: the
// logical time, whether its grant closed it, the request it waits in, the earliest message held.
TEST_F(TimeQueues, TheFederateInformationAnswerTellsTheTimeStateExactly) {
  join(L"HLAfloat64Time");
  const double granted = std::nextafter(5.0, 6.0);
  constrainedAt(granted);
  ASSERT_TRUE(crc->send(180));
  ASSERT_TRUE(crc->waitReceived(181, 1));
  EXPECT_STREQ("clock|Clock|evoked|constrained|time 5", crc->board()->lastAnswer) << "the text rounds it";
  EXPECT_EQ("lt=" + hexOf(*at(granted)) + " closed=1 waiting=0 req= held=", crc->board()->lastTimeReport);
  // Held at GALT 6 in a TAR to 10, a message at 7 queued.
  galt(6, 2);
  tso(7, 1);
  tm->timeAdvanceRequest(*at(10), false);
  ASSERT_TRUE(crc->send(180));
  ASSERT_TRUE(crc->waitReceived(181, 2));
  EXPECT_EQ("lt=" + hexOf(*at(granted)) + " closed=1 waiting=1 req=" + hexOf(*at(10)) + " held=" + hexOf(*at(7)),
            crc->board()->lastTimeReport);
  // Granted by a TARA: its time stays open.
  galt(11, 2);
  EXPECT_EQ("message " + text(7) + "#1, grant " + text(10), drain());
  tm->timeAdvanceRequest(*at(11), true);
  EXPECT_EQ("grant " + text(11), drain());
  ASSERT_TRUE(crc->send(180));
  ASSERT_TRUE(crc->waitReceived(181, 3));
  EXPECT_EQ("lt=" + hexOf(*at(11)) + " closed=0 waiting=0 req= held=", crc->board()->lastTimeReport);
}

// Whether the thread is blocked in a system call (a wait on a full ring, a lock).
bool blocked(pid_t tid) { return zorv::test::blockedInSyscall(::getpid(), tid) >= 0; }

// A federate thread that decided an advance may stall before its request reaches the CRC (here
// the CRC's ring is full): an answer to a request for federate information that comes meanwhile
// waits for that request, however long, and goes right behind it; the input thread goes on
// serving the federate meanwhile.
TEST_F(TimeQueues, AnAnswerWaitsForATimeMessageDecidedBeforeItHoweverLongItsSendStalls) {
  // A full ring holds a send for up to two minutes.
  join(L"HLAinteger64Time", std::string(ltest::kTimeConfig) + "LRC.TRANSPORT_SLOW_READER_TIMEOUT=120000\n");
  tm->enableTimeConstrained();
  EXPECT_EQ("constrained 0", drain());
  sent();
  ltest::CrcBoard* board = crc->board();
  board->holdReading = 1;
  // Fill the CRC's low-latency ring from another thread until its send waits.
  std::atomic<bool> stopFilling{false};
  std::atomic<pid_t> fillerTid{0};
  std::thread filler([&] {
    fillerTid = static_cast<pid_t>(::syscall(SYS_gettid));
    zorv::RTImessageFactory* factory = stack->messageFactory();
    while (!stopFilling.load()) {
      zorv::MsgLong filling(zorv::MsgLong::TYPE_138, hlaapi::TRANSPORTATION_LL_RELIABLE, 1,
                            lrc->federationHandle(), lrc->federateHandle());
      filling.addDestination(0u);
      factory->send(&filling, lrc->federationHandle());
    }
  });
  ASSERT_TRUE(zorv::test::waitUntil([&] { return fillerTid.load() != 0 && blocked(fillerTid.load()); }, 60000));
  // The advance: granted at once (GALT undefined), its 123 stalls behind the full ring.
  std::atomic<pid_t> advancerTid{0};
  std::atomic<bool> advanced{false};
  std::thread advancer([&] {
    advancerTid = static_cast<pid_t>(::syscall(SYS_gettid));
    try {
      tm->timeAdvanceRequest(*at(5), false);
    } catch (const hlaapi::Exception&) {
    }
    advanced = true;
  });
  ASSERT_TRUE(zorv::test::waitUntil([&] { return advancerTid.load() != 0 && blocked(advancerTid.load()); }, 60000));
  ASSERT_FALSE(advanced.load());
  // The question, and then a synchronization point: the input thread serves the second while
  // the answer to the first waits.
  ASSERT_TRUE(crc->send(180));
  ASSERT_TRUE(crc->send(20, "meanwhile", {}, ""));
  EXPECT_TRUE(zorv::test::waitUntil([&] { return lrc->announcedSynchronizationPoints().count(L"meanwhile") != 0; },
                                    20000))
      << "the input thread waited for the stalled request";
  board->holdReading = 0;
  stopFilling = true;
  filler.join();
  advancer.join();
  ASSERT_TRUE(crc->waitReceived(181, 1, 60000));
  EXPECT_EQ(1u, board->requestsBeforeAnswer.load()) << "the answer overtook the request it waited for";
  EXPECT_EQ("lt=" + hexOf(*at(5)) + " closed=1 waiting=0 req= held=", board->lastTimeReport);
}

TEST_F(TimeQueues, TheMonitoringAnswerAndASecondJoinShowTheTimeState) {
  join(L"HLAinteger64Time");
  regulating(3);
  constrainedAt(4);
  ASSERT_TRUE(crc->send(180));
  ASSERT_TRUE(zorv::test::waitUntil([&] { return crc->board()->lastAnswerType.load() == 181; }, 10000));
  EXPECT_STREQ("clock|Clock|evoked|regulating|constrained|time 4|lookahead 3", crc->board()->lastAnswer);
  lrc->resignFederationExecution(5, false);
  lrc->joinFederationExecution(L"clock", L"Clock", L"Clock", {});
  std::unique_ptr<rti1516e::LogicalTime> out = at(9);
  tm->queryLogicalTime(*out);
  EXPECT_EQ("0", ltest::timeText(*out));
  EXPECT_FALSE(tm->isRegulating());
  EXPECT_FALSE(tm->isConstrained());
  EXPECT_FALSE(tm->queryGALT(*out));
  EXPECT_EQ(0u, tm->countQueuedTSO());
}

// ---- the saved block ----

class TimeSave : public TimeQueues {
 protected:
  // Regulating with lookahead 1, constrained at 5 with two messages waiting, one sent message
  // kept for retraction; the saved block of that state.
  std::vector<unsigned char> savedState() {
    regulating(1);
    constrainedAt(5);
    tso(8, 1);
    tso(9, 2);
    tm->storeRetractableTSOmessage(sentInteraction(12, factory().getRetractionId()));
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    std::vector<unsigned char> block(tm->savedSize());
    EXPECT_EQ(block.size(), tm->save(block.data(), static_cast<std::uint32_t>(block.size())));
    return block;
  }
  std::uint32_t restore(const std::vector<unsigned char>& block, std::size_t length) {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    return tm->restore(block.data(), static_cast<std::uint32_t>(length));
  }
  void fresh() {
    lrc->resignFederationExecution(5, false);
    lrc->joinFederationExecution(L"clock", L"Clock", L"Clock", {});
    drain();
  }
};

TEST_F(TimeSave, TheBlockRestoresTheStateAndSavesAgainTheSame) {
  join(L"HLAinteger64Time");
  const std::vector<unsigned char> block = savedState();
  ASSERT_GE(block.size(), 8u);
  EXPECT_EQ(0, std::memcmp(block.data(), "TM SAVE", 8));
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    std::vector<unsigned char> small(block.size() - 1);
    EXPECT_EQ(0u - static_cast<std::uint32_t>(block.size()),
              tm->save(small.data(), static_cast<std::uint32_t>(small.size())))
        << "one byte too small: the size negated";
  }
  fresh();
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    // The empty queues of a fresh manager take 12 bytes each.
    EXPECT_EQ(3 * 12u + 20 + 5 * 8 + 3 * 8, tm->savedSize());
  }
  ASSERT_EQ(block.size(), restore(block, block.size()));
  EXPECT_TRUE(tm->isRegulating());
  EXPECT_TRUE(tm->isConstrained());
  EXPECT_EQ(2u, tm->countQueuedTSO());
  EXPECT_EQ(1u, tm->countRetractable());
  std::unique_ptr<rti1516e::LogicalTime> out = at(0);
  tm->queryLogicalTime(*out);
  EXPECT_EQ("5", ltest::timeText(*out));
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    std::vector<unsigned char> again(tm->savedSize());
    ASSERT_EQ(block.size(), again.size());
    tm->save(again.data(), static_cast<std::uint32_t>(again.size()));
    EXPECT_EQ(block, again);
  }
}

// Whether the logical time's grant closed it is saved (the twelfth flag byte): restored, a
// message at a time a TAR granted is late and goes at once, in receive order, while one at a time
// a TARA granted still waits for the next grant.
TEST_F(TimeSave, AGrantThatClosedItsTimeIsSavedAndStaysClosedAfterARestore) {
  join(L"HLAinteger64Time");
  // With the queues empty the flag bytes follow three 12-byte queue images.
  constexpr std::size_t kClosedByte = 8 + 3 * 12 + 11;
  for (bool available : {false, true}) {
    SCOPED_TRACE(available ? "granted 5 by a TARA" : "granted 5 by a TAR");
    fresh();
    tm->enableTimeConstrained();
    EXPECT_EQ("constrained 0", drain());
    tm->enableAsynchronousDelivery();
    tm->timeAdvanceRequest(*at(5), available);
    EXPECT_EQ("grant 5", drain());
    std::vector<unsigned char> block;
    {
      std::lock_guard<std::mutex> lock(lrc->stateMutex());
      block.resize(tm->savedSize());
      ASSERT_EQ(block.size(), tm->save(block.data(), static_cast<std::uint32_t>(block.size())));
    }
    ASSERT_GT(block.size(), kClosedByte);
    EXPECT_EQ(available ? 0 : 1, block[kClosedByte]);
    fresh();
    ASSERT_EQ(block.size(), restore(block, block.size()));
    tso(5, 1);
    tso(6, 2);
    if (available) {
      EXPECT_EQ("", drain()) << "both wait for the next grant";
      EXPECT_EQ(2u, tm->countQueuedTSO());
    } else {
      EXPECT_EQ("message 5#1 late", drain());
      EXPECT_EQ(1u, tm->countQueuedTSO());
    }
  }
}

TEST_F(TimeSave, DamagedBlocksAreRefusedAtTheirExactLimits) {
  join(L"HLAinteger64Time", std::string(ltest::kTimeConfig) + "LRC.LOG_LEVEL_FILE=ОТЛАДКА\n");
  const std::vector<unsigned char> block = savedState();
  fresh();
  // Where the parts end: three queue images, 12 flag bytes, five times and three intervals.
  auto queueEnd = [&](std::size_t at) {
    const std::uint32_t count = block[at + 8] | (block[at + 9] << 8) | (block[at + 10] << 16) | (block[at + 11] << 24);
    std::size_t end = at + 12;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t length =
          block[end + 5] | (block[end + 6] << 8) | (block[end + 7] << 16) | (block[end + 8] << 24);
      end += 5 + 4 + length;
    }
    return end;
  };
  const std::size_t tso = queueEnd(8), inner = queueEnd(tso), retractable = queueEnd(inner);
  const std::size_t flags = retractable + 12;
  ASSERT_EQ(block.size(), flags + 5 * 8 + 3 * 8);
  struct Row {
    const char* what;
    std::size_t length;
    const char* logged;  // empty: restored
    int patch = -1;      // a byte to change, with its new value
    unsigned char value = 0;
  };
  const Row rows[] = {
      {"one byte short of the signature", 7, "lacks its signature"},
      {"another signature", block.size(), "lacks its signature", 0, 'X'},
      {"the TSO queue one byte short", tso - 1, "damaged in its TSO queue"},
      {"no inner queue", tso, "damaged in its inner TSO queue"},
      {"no retractable queue", inner, "damaged in its retractable queue"},
      {"one flag byte short", flags - 1, "damaged in its flags"},
      {"a request kind that is none", block.size(), "damaged in its flags", static_cast<int>(retractable + 9), 6},
      {"the times one byte short", block.size() - 1, "holds an unusable logical time"},
      {"the whole block", block.size(), ""},
  };
  for (const Row& row : rows) {
    std::vector<unsigned char> damaged = block;
    if (row.patch >= 0) damaged[row.patch] = row.value;
    const std::uint32_t used = restore(damaged, row.length);
    if (*row.logged) {
      EXPECT_EQ(0u, used) << row.what;
      EXPECT_NE(std::string::npos, ltest::lrcLogs().find(row.logged)) << row.what;
    } else {
      EXPECT_EQ(block.size(), used) << row.what;
    }
  }
}

}  // namespace
