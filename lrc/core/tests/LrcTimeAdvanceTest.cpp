// Time advance requests and grants of one LRC against a scripted GALT: the edge cases of each
// request kind (at the current time, at GALT exclusive and inclusive, below and above it, with
// messages queued at, below and above the bound, waiting and then granted by a GALT message or
// an arriving message), for float and integer time; the least sendable time after each kind
// with lookahead 0 and 2; and the mends: disabling constraint grants a waiting advance, a time
// callback that throws leaves no federate advancing, a grant owns its time; grants wait while
// the CRC has read too few of the federate's time messages, at most a while.
#include <gtest/gtest.h>

#include <RTI/Exception.h>

#include <string>
#include <vector>

#include "lrc/core/tests/LrcTimeSupport.h"
#include "messages/MsgBasic.h"
#include "messages/MsgTimeValue.h"
#include "tests/support/Process.h"

using ltest::thrown;
using ltest::TimeFixture;

namespace {

class TimeAdvance : public TimeFixture, public ::testing::WithParamInterface<std::wstring> {};

std::string implementationName(const ::testing::TestParamInfo<std::wstring>& info) {
  return info.param == L"HLAinteger64Time" ? "Integer" : "Float";
}

// A request as the tables write it.
enum Kind { TAR, TARA, NMR, NMRA, FQR };

void request(zorv::TimeMgrLRC& tm, Kind kind, const rti1516e::LogicalTime& t) {
  switch (kind) {
    case TAR: tm.timeAdvanceRequest(t, false); break;
    case TARA: tm.timeAdvanceRequest(t, true); break;
    case NMR: tm.nextMessageRequest(t, false); break;
    case NMRA: tm.nextMessageRequest(t, true); break;
    case FQR: tm.flushQueueRequest(t); break;
  }
}

// Then: nothing, a GALT message, or an arriving time-stamp-ordered message.
enum Then { NOTHING, GALT, MESSAGE };

struct Row {
  const char* what;
  double galt;
  unsigned qualifier;  // 0: undefined
  std::vector<double> queued;
  Kind kind;
  double time;
  const char* delivered;  // at once
  const char* toCrc;
  Then then = NOTHING;
  double thenValue = 0;
  unsigned thenQualifier = 2;
  const char* deliveredThen = "";
  const char* toCrcThen = "";
  unsigned queuedAtEnd = 0;
};

TEST_P(TimeAdvance, EachRequestAgainstAScriptedGalt) {
  // Constrained at logical time 5 each time; the messages are numbered in arrival order.
  const Row rows[] = {
      {"TAR at an exclusive GALT waits, a later GALT grants it", 10, 2, {}, TAR, 10, "", "123 10 1", GALT, 11, 2,
       "grant 10", ""},
      {"TARA at an exclusive GALT is granted", 10, 2, {}, TARA, 10, "grant 10", "123 10 2"},
      {"TAR at an inclusive GALT is granted", 10, 1, {}, TAR, 10, "grant 10", "123 10 1"},
      {"TAR below GALT is granted", 10, 2, {}, TAR, 9, "grant 9", "123 9 1"},
      {"TAR beyond GALT waits, an undefined GALT grants it", 10, 2, {}, TAR, 12, "", "123 12 1", GALT, 0, 0,
       "grant 12", ""},
      {"TAR delivers what is queued up to its time, in time order", 15, 2, {9, 7, 12}, TAR, 10,
       "message 7#2, message 9#1, grant 10", "123 10 1", NOTHING, 0, 2, "", "", 1},
      {"NMR takes the earliest group below GALT, equal times in arrival order", 15, 2, {12, 18, 12}, NMR, 20,
       "message 12#1, message 12#3, grant 12", "124 12 3", NOTHING, 0, 2, "", "", 1},
      {"NMR below GALT with nothing queued is granted at its time", 15, 2, {}, NMR, 10, "grant 10", "124 10 3"},
      {"NMR with a message at an exclusive GALT waits", 12, 2, {12}, NMR, 20, "", "123 20 3", GALT, 13, 2,
       "message 12#1, grant 12", "124 12 3"},
      {"NMRA takes the group at GALT", 12, 2, {12}, NMRA, 20, "message 12#1, grant 12", "124 12 4"},
      {"NMR with an inclusive GALT takes the group at it", 12, 1, {12}, NMR, 20, "message 12#1, grant 12",
       "124 12 3"},
      {"NMR with an undefined GALT takes the earliest message", 0, 0, {8, 30}, NMR, 20, "message 8#1, grant 8",
       "124 8 3", NOTHING, 0, 2, "", "", 1},
      {"a waiting NMR is granted by an earlier message as it arrives", 10, 2, {}, NMR, 20, "", "123 20 3", MESSAGE,
       8, 2, "message 8#1, grant 8", "124 8 3"},
      {"a message at an exclusive GALT waits for a NMR", 10, 2, {}, NMR, 20, "", "123 20 3", MESSAGE, 10, 2, "", "",
       1},
      {"the same message grants a NMRA", 10, 2, {}, NMRA, 20, "", "123 20 4", MESSAGE, 10, 2,
       "message 10#1, grant 10", "124 10 4"},
      {"a message beyond GALT waits for a NMR", 10, 2, {}, NMR, 20, "", "123 20 3", MESSAGE, 15, 2, "", "", 1},
      {"FQR grants at its earliest message and delivers all", 15, 2, {30, 12}, FQR, 20,
       "message 12#2, message 30#1, grant 12", "123 20 5"},
      {"FQR with an undefined GALT and nothing queued grants its time", 0, 0, {}, FQR, 20, "grant 20", "123 20 5"},
      {"FQR bounded by GALT", 15, 2, {}, FQR, 20, "grant 15", "123 20 5"},
  };
  join(GetParam());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    constrainedAt(5);
    if (row.qualifier == 0)
      galtUndefined();
    else
      galt(row.galt, row.qualifier);
    unsigned serial = 0;
    for (double v : row.queued) tso(v, ++serial);
    EXPECT_EQ(row.queued.size(), tm->countQueuedTSO());
    request(*tm, row.kind, *at(row.time));
    EXPECT_EQ(row.delivered, drain());
    EXPECT_EQ(row.toCrc, sent());
    if (row.then == GALT) {
      galt(row.thenValue, row.thenQualifier);
    } else if (row.then == MESSAGE) {
      tso(row.thenValue, ++serial);
    }
    if (row.then != NOTHING) {
      EXPECT_EQ(row.deliveredThen, drain());
      EXPECT_EQ(row.toCrcThen, sent());
    }
    EXPECT_EQ(row.queuedAtEnd, tm->countQueuedTSO());
    // The next row starts afresh.
    lrc->resignFederationExecution(5, false);
    lrc->joinFederationExecution(L"clock", L"Clock", L"Clock", {});
    drain();
    sent();
  }
}

TEST_P(TimeAdvance, RequestsAtOrBeforeTheLogicalTimeAreRefusedAndChangeNothing) {
  join(GetParam());
  constrainedAt(5);
  galt(10, 2);
  for (double t : {5.0, 4.0, 0.0}) {
    std::string what;
    for (Kind kind : {TAR, TARA, NMR, NMRA, FQR})
      EXPECT_EQ("LogicalTimeAlreadyPassed", thrown([&] { request(*tm, kind, *at(t)); }, &what)) << t;
    EXPECT_NE(std::string::npos, what.find(text(t))) << what;
  }
  EXPECT_EQ("", drain());
  EXPECT_EQ("", sent());
  rti1516e::HLAfloat64Time floatTime(6);
  rti1516e::HLAinteger64Time integerTime(6);
  const rti1516e::LogicalTime& foreign = integer ? static_cast<rti1516e::LogicalTime&>(floatTime) : integerTime;
  EXPECT_EQ("InvalidLogicalTime", thrown([&] { tm->timeAdvanceRequest(foreign, false); }));
  // Nothing was changed: a request now still runs.
  tm->timeAdvanceRequest(*at(9), false);
  EXPECT_EQ("grant 9", drain());
}

TEST_P(TimeAdvance, AnUnconstrainedFederateIsGrantedAtOnceAndTellsTheCrcAsEachKindDoes) {
  join(GetParam());
  galt(3, 2);
  double t = 5;
  for (Kind kind : {TAR, TARA, NMR, NMRA, FQR}) {
    request(*tm, kind, *at(++t));
    EXPECT_EQ("grant " + text(t), drain());
    const std::string code = std::to_string(static_cast<int>(kind) + 1);
    EXPECT_EQ((kind == NMR || kind == NMRA ? "124 " : "123 ") + text(t) + " " + code, sent());
    // Marked as a message with which the CRC may let the others' grants pass what it sent.
    EXPECT_EQ(libtransport::DT_RELIABLE | libtransport::DT_ORDERS_TIME,
              crc->board()->lastDelivery[kind == NMR || kind == NMRA ? 124 : 123].load());
  }
}

TEST_P(TimeAdvance, AGaltMessageThatEndsAPendingConstraintComesFirst) {
  join(GetParam());
  tm->timeAdvanceRequest(*at(8), false);
  EXPECT_EQ("grant 8", drain());
  galt(4, 2);
  tm->enableTimeConstrained();
  EXPECT_EQ("", drain());
  EXPECT_EQ("123 8 1", sent());
  EXPECT_EQ("RequestForTimeConstrainedPending", thrown([&] { tm->enableTimeConstrained(); }));
  EXPECT_EQ("RequestForTimeConstrainedPending", thrown([&] { tm->timeAdvanceRequest(*at(9), false); }));
  galt(7, 2);
  EXPECT_EQ("", drain()) << "GALT still below the logical time";
  galt(8, 2);
  EXPECT_EQ("constrained 8", drain());
  EXPECT_EQ("121 8", sent());
  // With an undefined GALT a pending constraint ends at once too.
  tm->disableTimeConstrained();
  galt(4, 2);
  tm->enableTimeConstrained();
  galtUndefined();
  EXPECT_EQ("constrained 8", drain());
}

TEST_P(TimeAdvance, RegulationIsPendingUntilTheFederateIsToldAndConstraintMayBeAskedForMeanwhile) {
  join(GetParam());
  tm->enableTimeRegulation(*span(1));
  EXPECT_EQ("118 1", sent());
  // Before the CRC's answer, and after it until the federate has been given the callback: the
  // same refusals, and constraint may be asked for.
  for (const char* when : {"before the answer", "answered, not yet told"}) {
    SCOPED_TRACE(when);
    std::string what;
    EXPECT_EQ("RequestForTimeRegulationPending", thrown([&] { tm->enableTimeRegulation(*span(1)); }, &what));
    EXPECT_EQ(0u, what.find("A request to enable time regulation is pending")) << what;
    for (Kind kind : {TAR, TARA, NMR, NMRA, FQR}) {
      EXPECT_EQ("RequestForTimeRegulationPending", thrown([&] { request(*tm, kind, *at(4)); }, &what)) << kind;
      EXPECT_EQ(0u, what.find("No time advance can be requested while a request to enable time regulation"))
          << what;
    }
    if (std::string(when) == "before the answer") {
      ASSERT_TRUE(crc->sendTime(119, units(3), 0, scale()));
      sync();
    }
  }
  tm->enableTimeConstrained();
  EXPECT_EQ("121 3", sent()) << "nothing of the refused requests reached the CRC";
  // Regulation told first, then constraint: the gate of the constrained federate lets its own
  // callback through.
  EXPECT_EQ("regulating " + text(3) + ", constrained " + text(3), drain());
  EXPECT_EQ("TimeRegulationAlreadyEnabled", thrown([&] { tm->enableTimeRegulation(*span(1)); }));
  tm->timeAdvanceRequest(*at(4), false);
  EXPECT_EQ("grant " + text(4), drain());
}

TEST_P(TimeAdvance, EveryConstraintCallbackPassesTheGateOfTheConstrainedFederate) {
  join(GetParam());
  tm->enableTimeConstrained();
  tm->disableTimeConstrained();
  tm->enableTimeConstrained();
  EXPECT_EQ("121 0, 122, 121 0", sent());
  EXPECT_EQ("constrained 0, constrained 0", drain());
  // Told, constrained and not advancing: the gate is shut until the next request.
  receiveOrder(1);
  EXPECT_EQ("", drain());
  tm->timeAdvanceRequest(*at(2), false);
  EXPECT_EQ("message " + text(1) + ", grant " + text(2), drain());
}

TEST_P(TimeAdvance, AGrantAtTheFinalTimeIsLoggedAndDelivered) {
  join(GetParam(), std::string(ltest::kTimeConfig) + "LRC.LOG_LEVEL_FILE=ОТЛАДКА\n");
  std::unique_ptr<rti1516e::LogicalTime> final = at(1);
  final->setFinal();
  tm->timeAdvanceRequest(*final, false);
  EXPECT_EQ("grant final", drain());
  EXPECT_NE(std::string::npos, ltest::lrcLogs().find("granted at the final logical time"));
}

// ---- the least sendable time ----

TEST_P(TimeAdvance, TheLeastSendableTimeFollowsEachRequestAndTheLookahead) {
  struct Probe {
    double time;
    bool valid;
  };
  struct SendRow {
    const char* what;
    double lookahead;
    Kind kind;
    double time;
    std::vector<Probe> probes;
    bool floatOnly = false;
  };
  const SendRow rows[] = {
      {"lookahead 0 after TAR: strictly later", 0, TAR, 10, {{10, false}, {11, true}}},
      {"lookahead 0 after TARA: at the granted time", 0, TARA, 10, {{10, true}, {9, false}}},
      {"lookahead 0 after NMR: strictly later", 0, NMR, 10, {{10, false}, {11, true}}},
      {"lookahead 0 after NMRA: at the granted time", 0, NMRA, 10, {{10, true}}},
      {"lookahead 2 after TAR: from time plus lookahead", 2, TAR, 10, {{12, true}, {11, false}}},
      {"lookahead 2 in floats", 2, TAR, 10, {{11.9, false}, {12, true}}, true},
      {"lookahead 2 after FQR", 2, FQR, 10, {{12, true}, {11, false}}},
  };
  join(GetParam());
  for (const SendRow& row : rows) {
    if (row.floatOnly && integer) continue;
    SCOPED_TRACE(row.what);
    regulating(row.lookahead);
    EXPECT_TRUE(validToSend(row.lookahead)) << "before any request: from the logical time plus lookahead";
    request(*tm, row.kind, *at(row.time));
    EXPECT_EQ("grant " + text(row.time), drain());
    for (const Probe& p : row.probes) EXPECT_EQ(p.valid, validToSend(p.time)) << p.time;
    lrc->resignFederationExecution(5, false);
    lrc->joinFederationExecution(L"clock", L"Clock", L"Clock", {});
    drain();
    sent();
  }
  // Not regulating: any time may be sent.
  EXPECT_TRUE(validToSend(0));
}

// The CRC's answer to enableTimeRegulation may give a floor its messages must pass: the
// federate's own comparison keeps them beyond it, and where its own arithmetic puts its time plus
// lookahead short of it, it starts at the floor, unless that lies past its GALT while it is
// constrained.
TEST_P(TimeAdvance, TheFloorOfTheRegulationAnswerHoldsBackWhatTheFederatesArithmeticWouldLetGo) {
  struct Probe {
    double time;
    bool valid;
  };
  struct FloorRow {
    const char* what;
    double lookahead;
    double at;  // the answer's time
    double floor;
    bool closed;
    double galt;  // constrained at 0 under this GALT first; 0: not constrained
    double regulatingAt;
    std::vector<Probe> probes;
  };
  const FloorRow rows[] = {
      {"short of a closed floor: at the floor", 1, 0, 10, true, 0, 10, {{10, false}, {11, true}}},
      {"short of an open floor: at the floor", 1, 0, 10, false, 0, 10, {{10, false}, {11, true}}},
      {"lookahead 0 at a closed floor: after it", 0, 0, 10, true, 0, 10, {{10, false}, {11, true}}},
      {"lookahead 0 at an open floor: at it", 0, 0, 10, false, 0, 10, {{10, true}, {9, false}}},
      {"past the floor: nothing held back", 1, 20, 10, true, 0, 20, {{21, true}, {20, false}}},
      {"constrained, the floor past its GALT: it stays, the floor holds", 1, 0, 10, true, 5, 0,
       {{1, false}, {10, false}, {11, true}}},
      {"constrained, the floor within its GALT: at the floor", 1, 0, 10, true, 12, 10, {{10, false}, {11, true}}},
  };
  join(GetParam());
  for (const FloorRow& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.galt != 0) {
      galt(row.galt, 2);
      tm->enableTimeConstrained();
      EXPECT_EQ("constrained 0", drain());
    }
    tm->enableTimeRegulation(*span(row.lookahead));
    std::unique_ptr<hlaapi::LogicalTime> time = at(row.at), floor = at(row.floor);
    zorv::MsgTimeValue answer(zorv::MsgTimeValue::TYPE_119, *time, zorv::TA_NONE);
    ASSERT_TRUE(answer.setSendFloor(*floor, row.closed));
    answer.setSourceFederate(lrc->federationHandle(), 0);
    const char* packed = answer.pack();
    ASSERT_NE(nullptr, packed);
    ASSERT_TRUE(crc->sendRaw(packed, answer.packedSize()));
    sync();
    EXPECT_EQ("regulating " + text(row.regulatingAt), drain());
    for (const Probe& p : row.probes) EXPECT_EQ(p.valid, validToSend(p.time)) << p.time;
    lrc->resignFederationExecution(5, false);
    lrc->joinFederationExecution(L"clock", L"Clock", L"Clock", {});
    drain();
    sent();
  }
}

TEST_P(TimeAdvance, ALookaheadDecreaseFollowsTheAdvanceAndAnIncreaseTakesEffectAtOnce) {
  join(GetParam());
  regulating(5);
  auto lookahead = [&] {
    std::unique_ptr<rti1516e::LogicalTimeInterval> out = span(0);
    tm->queryLookahead(*out);
    return out->toString();
  };
  tm->modifyLookahead(*span(2));
  EXPECT_EQ(span(5)->toString(), lookahead());
  EXPECT_EQ("125 2", sent());
  tm->timeAdvanceRequest(*at(1), false);
  drain();
  EXPECT_EQ(span(4)->toString(), lookahead());
  EXPECT_TRUE(validToSend(5));
  tm->timeAdvanceRequest(*at(6), false);
  drain();
  EXPECT_EQ(span(2)->toString(), lookahead()) << "never below the value asked for";
  tm->modifyLookahead(*span(7));
  EXPECT_EQ(span(7)->toString(), lookahead());
  // Not while advancing: until the grant has been delivered.
  tm->timeAdvanceRequest(*at(20), false);
  EXPECT_EQ("InTimeAdvancingState", thrown([&] { tm->modifyLookahead(*span(1)); }));
  drain();
  tm->modifyLookahead(*span(1));
}

// ---- the mends ----

TEST_P(TimeAdvance, DisablingConstraintGrantsAWaitingAdvanceAtOnce) {
  join(GetParam());
  for (Kind kind : {TAR, NMR}) {
    constrainedAt(5);
    galt(10, 2);
    tso(8, 1);
    request(*tm, kind, *at(12));
    EXPECT_EQ(kind == NMR ? "message 8#1, grant 8" : "", drain());
    sent();
    if (kind == NMR) {
      // An NMR takes the message below GALT first; wait again beyond GALT.
      request(*tm, kind, *at(12));
      EXPECT_EQ("", drain());
      sent();
    }
    tso(11, 2);
    tm->disableTimeConstrained();
    EXPECT_EQ(kind == NMR ? "message 11#2, grant 12" : "message 8#1, message 11#2, grant 12", drain());
    EXPECT_EQ(kind == NMR ? "124 12 3, 122" : "122", sent());
    EXPECT_FALSE(tm->isAdvancing());
    lrc->resignFederationExecution(5, false);
    lrc->joinFederationExecution(L"clock", L"Clock", L"Clock", {});
    drain();
    sent();
  }
}

TEST_P(TimeAdvance, ATimeCallbackThatThrowsLeavesNoFederateAdvancing) {
  join(GetParam());
  double t = 0;
  for (int kind : {1, 2}) {
    federate.throwFromTime = kind;
    tm->timeAdvanceRequest(*at(++t), false);
    drain();
    EXPECT_EQ(kind == 2 ? 1u : 0u, escaped.size()) << "only an unexpected exception leaves the delivery";
    escaped.clear();
    federate.throwFromTime = 0;
    EXPECT_FALSE(tm->isAdvancing());
    tm->timeAdvanceRequest(*at(++t), false);
    EXPECT_EQ("grant " + text(t), drain());
  }
  // The regulation-enabled callback likewise.
  federate.throwFromTime = 1;
  tm->enableTimeRegulation(*span(1));
  ASSERT_TRUE(crc->sendTime(119, units(t), 0, scale()));
  sync();
  drain();
  federate.throwFromTime = 0;
  tm->timeAdvanceRequest(*at(++t), false);
  EXPECT_EQ("grant " + text(t), drain());
}

TEST_P(TimeAdvance, AGrantMadeAtOnceOwnsItsTime) {
  join(GetParam());
  std::unique_ptr<rti1516e::LogicalTime> asked = at(6);
  tm->timeAdvanceRequest(*asked, false);
  *asked = *at(99);
  asked.reset();
  EXPECT_EQ("grant 6", drain());
}

TEST_P(TimeAdvance, ANextAdvanceMayBeAskedForFromInsideTheGrant) {
  join(GetParam());
  constrainedAt(1);
  bool refused = false;
  federate.inside = [&] {
    try {
      tm->timeAdvanceRequest(*at(3), false);
    } catch (const rti1516e::InTimeAdvancingState&) {
      refused = true;
    }
  };
  tm->timeAdvanceRequest(*at(2), false);
  EXPECT_EQ("grant 2, grant 3", drain()) << "the gate stays open for the advance asked for inside";
  EXPECT_FALSE(refused);
}

// ---- grants that wait for the CRC's reading ----

class ReadCount : public TimeAdvance {
 protected:
  static constexpr unsigned kBound = zorv::TimeMgrLRC::kUnreadBound;

  // The CRC's count of the federate's time messages it has read, as crc sends it.
  void tell(std::uint32_t read) {
    zorv::MsgLong count(zorv::MsgLong::TYPE_166, read, lrc->federationHandle(), 0);
    const char* bytes = count.pack();
    ASSERT_NE(nullptr, bytes);
    ASSERT_TRUE(crc->sendRaw(bytes, count.packedSize()));
    sync();
  }
  // The time messages (123, 124) the scripted CRC has had.
  unsigned timeMessages() const { return crc->board()->received[123].load() + crc->board()->received[124].load(); }
  // A TAR to the next whole time; what the federate is given at once.
  std::string advance() {
    tm->timeAdvanceRequest(*at(++t), false);
    return drain();
  }
  // Advances granted at once until `sent` time messages have gone.
  void advanceUntilSent(unsigned sent) {
    while (m_sent < sent) {
      const std::string expected = "grant " + text(t + 1);
      ASSERT_EQ(expected, advance());
      ++m_sent;
    }
  }
  // Waits until the scripted CRC has every time message sent so far.
  void received() {
    ASSERT_TRUE(zorv::test::waitUntil([&] { return timeMessages() == m_sent; }, 10000)) << timeMessages();
  }

  double t = 0;
  unsigned m_sent = 0;
};

// Until the CRC tells a count nothing waits, however many are unread. Once told, a request waits
// while kBound or more are unread (its request still goes to the CRC), and is granted once a
// count leaves fewer; a count beyond what was sent (of an earlier membership) changes nothing.
TEST_P(ReadCount, AGrantWaitsWhileTheCrcHasReadTooFewAndGoesOnceItReadsOn) {
  join(GetParam());
  tm->setReadWait(600000);
  advanceUntilSent(kBound + 10);
  struct Step {
    const char* what;
    long told;  // the count told, relative to the time messages sent so far; none: kNone
    bool requests;
    const char* given;  // to the federate at once ("" nothing; "grant": the grant of the request waiting)
  };
  constexpr long kNone = 1L << 40;
  const Step steps[] = {
      {"one fewer than the bound unread: granted", -static_cast<long>(kBound) + 1, true, "grant"},
      {"exactly the bound unread: waits", -static_cast<long>(kBound), true, ""},
      {"a count that leaves the bound unread (the waiting request counted): still waits", -static_cast<long>(kBound),
       false, ""},
      {"a count beyond what was sent: dropped", 1, false, ""},
      {"one more read: granted", -static_cast<long>(kBound) + 1, false, "grant"},
      {"the next is granted at once", kNone, true, "grant"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.told != kNone) {
      received();
      tell(static_cast<std::uint32_t>(static_cast<long>(m_sent) + step.told));
    }
    std::string given = step.requests ? advance() : drain();
    if (step.requests) ++m_sent;
    EXPECT_EQ(std::string(step.given) == "grant" ? "grant " + text(t) : std::string(step.given), given);
    EXPECT_EQ(std::string(step.given).empty(), tm->isAdvancing());
  }
  received();
}

// A next-message request held for the CRC's reading takes no message and no GALT meanwhile; once
// the CRC has read on it is decided as ever: granted at the earliest message below GALT, told to
// the CRC as a next-message grant.
TEST_P(ReadCount, AHeldNextMessageRequestIsDecidedOnceTheCrcReadsOn) {
  join(GetParam());
  tm->setReadWait(600000);
  constrainedAt(1);
  m_sent = 1;
  t = 1;
  galt(1000000, 2);
  tell(0);
  advanceUntilSent(kBound);
  tm->nextMessageRequest(*at(t + 10), false);
  EXPECT_EQ("", drain());
  ++m_sent;
  received();
  EXPECT_EQ(kBound + 1, crc->board()->received[123].load()) << "the held request still goes";
  tso(t + 2, 1);
  galt(2000000, 2);
  EXPECT_EQ("", drain()) << "neither the message nor GALT grants a held request";
  tell(m_sent - kBound + 1);
  EXPECT_EQ("message " + text(t + 2) + "#1, grant " + text(t + 2), drain());
  ASSERT_TRUE(zorv::test::waitUntil([&] { return crc->board()->received[124].load() == 1; }, 10000));
}

// A CRC that stops counting holds a grant only for the wait; then the grant goes, and nothing
// waits again until the CRC tells a count anew.
TEST_P(ReadCount, AHoldEndsAfterItsWaitAndNothingWaitsUntilTheNextCount) {
  join(GetParam());
  tm->setReadWait(300);
  tell(0);
  advanceUntilSent(kBound);
  tm->timeAdvanceRequest(*at(++t), false);
  ++m_sent;
  EXPECT_EQ("", drain());
  std::string given;
  ASSERT_TRUE(zorv::test::waitUntil([&] { return !(given += drain()).empty(); }, 10000));
  EXPECT_EQ("grant " + text(t), given);
  const std::string next = "grant " + text(t + 1);
  EXPECT_EQ(next, advance()) << "no count since the hold ended";
  ++m_sent;
  received();
  tm->setReadWait(600000);
  tell(1);
  EXPECT_EQ("", advance()) << "a count came again";
  tell(m_sent + 1 - kBound + 1);
  EXPECT_EQ("grant " + text(t), drain());
}

INSTANTIATE_TEST_SUITE_P(Times, ReadCount, ::testing::Values(L"HLAfloat64Time", L"HLAinteger64Time"),
                         implementationName);

INSTANTIATE_TEST_SUITE_P(Times, TimeAdvance, ::testing::Values(L"HLAfloat64Time", L"HLAinteger64Time"),
                         implementationName);

}  // namespace
