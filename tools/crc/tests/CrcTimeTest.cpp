// Time management through the CRC stand-in, with members speaking the messages by hand in a
// federation of integer time: regulation answered at the least time that reaches no constrained
// member's past, once each constrained member has said where it stands, the
// GALT of every member sent whenever it changes (by regulation, requests, next-message grants,
// lookahead changes, constraint, leaving), and malformed or unfounded time messages at their
// exact limits, logged and dropped.
//
// What a member got is read up to the answer of a list request (11 answered by 12) that it
// sends after the step: crc serves in order and sends on one ring.
#include <gtest/gtest.h>

#include <RTI/time/HLAfloat64Interval.h>
#include <RTI/time/HLAfloat64Time.h>
#include <RTI/time/HLAinteger64Interval.h>
#include <RTI/time/HLAinteger64Time.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "messages/MsgBasic.h"
#include "messages/MsgEnvLists.h"
#include "messages/MsgTimeValue.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"
#include "tools/crc/tests/CrcLrcSupport.h"

using crctest::RawLrc;
using crctest::waitLogged;
using zorv::MsgBasic;
using zorv::MsgTimeInterval;
using zorv::MsgTimeValue;
using zorv::TimeAdvanceRequestType;
using zorv::test::Child;

namespace {

using Lines = std::vector<std::string>;

long long integerAt(const unsigned char* p) {
  unsigned long long v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return static_cast<long long>(v);
}

double doubleAt(const unsigned char* p) {
  const std::uint64_t bits = static_cast<std::uint64_t>(integerAt(p));
  double d = 0;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

std::vector<unsigned char> doubleBytes(double d) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof d);
  std::vector<unsigned char> out(8);
  for (int i = 7; i >= 0; --i, bits >>= 8) out[static_cast<std::size_t>(i)] = static_cast<unsigned char>(bits & 0xFF);
  return out;
}

std::vector<unsigned char> integerBytes(long long v) {
  std::uint64_t bits = static_cast<std::uint64_t>(v);
  std::vector<unsigned char> out(8);
  for (int i = 7; i >= 0; --i, bits >>= 8) out[static_cast<std::size_t>(i)] = static_cast<unsigned char>(bits & 0xFF);
  return out;
}

// One 119 or 126 of an integer federation as a line: "119 T", "119 T floor F closed|open",
// "126 T q" or "126 undefined"; empty when it is not of that form.
std::string timeLine(const itest::Received& m) {
  const unsigned type = RawLrc::typeOf(m);
  MsgTimeValue v(m.bytes.data(), static_cast<unsigned>(m.bytes.size()), m.sender);
  EXPECT_TRUE(v.valid());
  if (!v.valid() || m.bytes.size() < 24) return "";
  const long long time = integerAt(m.bytes.data() + 16);
  if (type == 126) {
    EXPECT_EQ(24u, m.bytes.size()) << "an integer time is 8 bytes";
    if (v.requestKind == 0) return "126 undefined";
    return "126 " + std::to_string(time) + " q" + std::to_string(static_cast<unsigned>(v.requestKind));
  }
  if (m.bytes.size() == 24) return "119 " + std::to_string(time);
  EXPECT_EQ(34u, m.bytes.size()) << "a 119 with a floor";
  if (m.bytes.size() != 34) return "";
  return "119 " + std::to_string(time) + " floor " + std::to_string(integerAt(m.bytes.data() + 26)) +
         (v.sendFloorClosed() ? " closed" : " open");
}

// The time messages a member got up to now, in order: the lines of timeLine().
Lines settle(RawLrc& l) {
  MsgBasic list(MsgBasic::TYPE_11, rti1516e::TRANSPORTATION_LL_RELIABLE, 0, 0);
  l.send(list);
  std::vector<itest::Received> before;
  EXPECT_TRUE(l.until(12, before));
  Lines out;
  for (const auto& m : before) {
    const unsigned type = RawLrc::typeOf(m);
    if (type != 119 && type != 126) continue;
    MsgTimeValue v(m.bytes.data(), static_cast<unsigned>(m.bytes.size()), m.sender);
    EXPECT_EQ(0u, v.getSourceFederate());
    EXPECT_EQ(l.federation, v.getSourceFederation());
    const std::string line = timeLine(m);
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// The time messages and federate-information requests a member got up to now, in order: the
// lines of settle() and "180"; the tags of the requests go to `tags`.
Lines settleWithRequests(RawLrc& l, std::vector<std::uint32_t>* tags = nullptr) {
  MsgBasic list(MsgBasic::TYPE_11, rti1516e::TRANSPORTATION_LL_RELIABLE, 0, 0);
  l.send(list);
  std::vector<itest::Received> before;
  EXPECT_TRUE(l.until(12, before));
  Lines out;
  for (const auto& m : before) {
    const unsigned type = RawLrc::typeOf(m);
    if (type == 180) {
      out.push_back("180");
      MsgBasic request(m.bytes.data(), static_cast<unsigned>(m.bytes.size()), m.sender);
      if (tags) tags->push_back(request.requestTag);
      continue;
    }
    if (type != 119 && type != 126) continue;
    const std::string line = timeLine(m);
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// A member's answer to a federate-information request, as an LRC that tells no time and
// copies no tag gives it.
void answerInfo(RawLrc& l) {
  const std::wstring name = L"m", type = L"t", time = L"?", lookahead = L"";
  zorv::MsgEnvFederateList answer(rti1516e::TRANSPORTATION_LL_RELIABLE, l.federation, l.federate, name, type, false,
                                  true, true, &time, &lookahead);
  l.send(answer);
}

// A member's answer as our LRC gives it: the request's tag, and its logical time as text.
void answerInfo(RawLrc& l, std::uint32_t tag, const std::wstring& time) {
  const std::wstring name = L"m", type = L"t", lookahead = L"";
  zorv::MsgEnvFederateList answer(rti1516e::TRANSPORTATION_LL_RELIABLE, l.federation, l.federate, name, type, false,
                                  false, true, &time, &lookahead);
  answer.requestTag = tag;
  answer.setSourceFederate(l.federation, l.federate);
  ASSERT_EQ(0u, l.sendBytes(crctest::packed(answer)));
}

// A member's answer as our LRC gives it now: the tag, and its time state exactly (integer time):
// its logical time, whether its grant closed it, the request it waits in and the earliest
// time-stamped message it holds (-1: none).
void answerReport(RawLrc& l, std::uint32_t tag, long long logical, bool closed, TimeAdvanceRequestType waiting,
                  long long requested, long long earliest) {
  const std::wstring name = L"m", type = L"t", text = std::to_wstring(logical), lookahead = L"";
  zorv::MsgEnvFederateList answer(rti1516e::TRANSPORTATION_LL_RELIABLE, l.federation, l.federate, name, type, false,
                                  true, true, &text, &lookahead);
  zorv::MsgEnvFederateList::TimeReport report;
  report.logicalTime = integerBytes(logical);
  report.closed = closed;
  report.waiting = waiting;
  if (waiting != zorv::TA_NONE) report.requested = integerBytes(requested);
  if (earliest >= 0) report.earliestHeld = integerBytes(earliest);
  ASSERT_TRUE(answer.setTimeReport(report));
  answer.requestTag = tag;
  answer.setSourceFederate(l.federation, l.federate);
  ASSERT_EQ(0u, l.sendBytes(crctest::packed(answer)));
}

class CrcTime : public ::testing::Test {
 public:
  void SetUp() override { start({}); }

  void start(const std::vector<std::string>& options, const std::wstring& timeName = L"HLAinteger64Time",
             unsigned joinFlags = crctest::kJoin2010) {
    m_crc = m_home.startCrcWith(options);
    ASSERT_TRUE(waitLogged("Capability word 0x")) << crctest::crcLogs();
    for (RawLrc* l : {&a, &b, &c}) {
      ASSERT_EQ(0u, l->init());
      ASSERT_TRUE(l->connect());
    }
    ASSERT_EQ(0u, a.create(L"Clock", crctest::emptyFdd(), crctest::emptyKeyList(), timeName));
    for (RawLrc* l : {&a, &b, &c}) ASSERT_EQ(14u, l->join(L"Clock", L"", nullptr, joinFlags).type);
  }

  static void regulate(RawLrc& l, long long lookahead) {
    rti1516e::HLAinteger64Interval interval(lookahead);
    MsgTimeInterval m(MsgTimeInterval::TYPE_118, interval);
    l.send(m);
  }
  static void lookahead(RawLrc& l, long long value) {
    rti1516e::HLAinteger64Interval interval(value);
    MsgTimeInterval m(MsgTimeInterval::TYPE_125, interval);
    l.send(m);
  }
  static void timed(RawLrc& l, MsgTimeValue::MessageType type, long long time, TimeAdvanceRequestType kind) {
    rti1516e::HLAinteger64Time t(time);
    MsgTimeValue m(type, t, kind);
    l.send(m);
  }
  static void basic(RawLrc& l, MsgBasic::MessageType type) {
    MsgBasic m(type, rti1516e::TRANSPORTATION_LL_RELIABLE, 0, 0);
    l.send(m);
  }
  // Answers the next federate-information request the member gets, with its tag and a time as
  // text, as our LRC did before it told times exactly; other messages stay for later.
  static void answerNext(RawLrc& l, const std::wstring& time = L"0") {
    itest::Received request;
    ASSERT_TRUE(l.next(180, request)) << "no 180 came";
    const std::uint32_t tag =
        MsgBasic(request.bytes.data(), static_cast<unsigned>(request.bytes.size()), request.sender).requestTag;
    answerInfo(l, tag, time);
  }
  // Asks for regulation, and lets the others named answer crc's requests at once.
  static void regulateAnswered(RawLrc& l, long long lookahead, const std::vector<RawLrc*>& others) {
    regulate(l, lookahead);
    for (RawLrc* other : others) answerNext(*other);
  }

  // a and b regulate with lookahead 0 and are constrained at 0; what they were told is read.
  void zeroLookaheadPair() {
    regulateAnswered(a, 0, {&b, &c});
    regulateAnswered(b, 0, {&a, &c});
    timed(a, MsgTimeValue::TYPE_121, 0, zorv::TA_NONE);
    timed(b, MsgTimeValue::TYPE_121, 0, zorv::TA_NONE);
    settle(a);
    settle(b);
  }

  itest::Home m_home{"", false, crctest::kStandInCrcConfig};
  Child m_crc;
  RawLrc a{"a", false}, b{"b", false}, c{"c", false};
};

TEST_F(CrcTime, EveryMemberHearsItsGaltWheneverItChanges) {
  for (RawLrc* l : {&a, &b, &c}) EXPECT_EQ(Lines{}, settle(*l)) << "nobody regulates: GALT stays undefined";

  // a regulates from its initial time with lookahead 1: the others may go up to 1.
  regulateAnswered(a, 1, {&b, &c});
  EXPECT_EQ((Lines{"119 0"}), settle(a));
  EXPECT_EQ((Lines{"126 1 q2"}), settle(b));
  EXPECT_EQ((Lines{"126 1 q2"}), settle(c));

  // b regulates with 3: a hears 3, c keeps the least (a's 1).
  regulateAnswered(b, 3, {&a, &c});
  EXPECT_EQ((Lines{"126 3 q2"}), settle(a));
  EXPECT_EQ((Lines{"119 0"}), settle(b));
  EXPECT_EQ(Lines{}, settle(c));

  // a, constrained, asks for 10 and waits (its GALT is 3): the others count its request.
  timed(a, MsgTimeValue::TYPE_121, 0, zorv::TA_NONE);
  EXPECT_EQ(Lines{}, settle(a));
  timed(a, MsgTimeValue::TYPE_123, 10, zorv::TA_TAR);
  EXPECT_EQ(Lines{}, settle(a));
  EXPECT_EQ((Lines{"126 11 q2"}), settle(b));
  EXPECT_EQ((Lines{"126 3 q2"}), settle(c));

  // b, not constrained, asks for 20 and is at 20 at once: a's GALT becomes 23 and lets its
  // TAR 10 pass, so crc counts a at 10.
  timed(b, MsgTimeValue::TYPE_123, 20, zorv::TA_TAR);
  EXPECT_EQ((Lines{"126 23 q2"}), settle(a));
  EXPECT_EQ(Lines{}, settle(b));
  EXPECT_EQ((Lines{"126 11 q2"}), settle(c));
  EXPECT_TRUE(waitLogged("is at 10 (advance request passes its GALT)")) << crctest::crcLogs();

  // a waits in a next-message request for 30: its term is its last GALT (23), not 30.
  timed(a, MsgTimeValue::TYPE_123, 30, zorv::TA_NMR);
  EXPECT_EQ(Lines{}, settle(a));
  EXPECT_EQ((Lines{"126 24 q2"}), settle(b));
  EXPECT_EQ((Lines{"126 23 q2"}), settle(c));
  // Its grant at 25 (a message came): the term is the logical time 25.
  timed(a, MsgTimeValue::TYPE_124, 25, zorv::TA_NMR);
  EXPECT_EQ(Lines{}, settle(a));
  EXPECT_EQ((Lines{"126 26 q2"}), settle(b));
  EXPECT_EQ(Lines{}, settle(c));

  // b's lookahead falls to 1 at once; a flush-queue request leaves b's time where it was.
  lookahead(b, 1);
  EXPECT_EQ((Lines{"126 21 q2"}), settle(a));
  EXPECT_EQ(Lines{}, settle(b));
  EXPECT_EQ((Lines{"126 21 q2"}), settle(c));
  timed(b, MsgTimeValue::TYPE_123, 40, zorv::TA_FQR);
  EXPECT_EQ(Lines{}, settle(a));
  EXPECT_EQ(Lines{}, settle(c));

  // b stops regulating: a's GALT is undefined, c's is a's.
  basic(b, MsgBasic::TYPE_120);
  EXPECT_EQ((Lines{"126 undefined"}), settle(a));
  EXPECT_EQ(Lines{}, settle(b));
  EXPECT_EQ((Lines{"126 26 q2"}), settle(c));

  // a leaves: nobody regulates any more.
  a.resign(5);
  EXPECT_EQ((Lines{"126 undefined"}), settle(b));
  EXPECT_EQ((Lines{"126 undefined"}), settle(c));
}

// a grants itself while nobody regulates, and tells crc afterwards; crc cannot know how far it
// went when b asks for regulation. b counts toward a's GALT at once, a is asked where it stands,
// and b regulates only after a's answer, which comes behind every request a had sent.
TEST_F(CrcTime, ALateRegulatorStartsPastEveryConstrainedReachOnceEachHasSaidWhereItStands) {
  timed(a, MsgTimeValue::TYPE_121, 0, zorv::TA_NONE);
  timed(a, MsgTimeValue::TYPE_123, 10, zorv::TA_TAR);
  EXPECT_EQ(Lines{}, settleWithRequests(a)) << "nobody regulates: a grants itself";

  regulate(b, 1);
  // Held at once at 11 (b's messages must come after a's TAR grant at 10: from 10 on, plus 1),
  // then asked; so is c, though crc does not know it as constrained.
  EXPECT_EQ((Lines{"126 11 q2", "180"}), settleWithRequests(a));
  answerNext(c);
  EXPECT_EQ(Lines{}, settleWithRequests(b)) << "b waits for a's answer";
  EXPECT_TRUE(waitLogged("becomes time-regulating once the 2 other members have said how far they have advanced"))
      << crctest::crcLogs();

  // A request a had sent before it took that GALT comes first: b's start moves with it.
  timed(a, MsgTimeValue::TYPE_123, 14, zorv::TA_TARA);
  EXPECT_EQ((Lines{"126 14 q2"}), settleWithRequests(a));
  EXPECT_EQ(Lines{}, settleWithRequests(b));
  answerInfo(a);
  // Messages at 14 may still reach a after a TARA grant at 14: b regulates from 13, and its
  // messages come at 14 or later.
  EXPECT_EQ((Lines{"119 13 floor 14 open"}), settleWithRequests(b));
  EXPECT_EQ(Lines{}, settleWithRequests(a)) << "its GALT stays b's time plus lookahead";
  EXPECT_TRUE(waitLogged("is time-regulating from 13 with lookahead 1")) << crctest::crcLogs();

  // c's GALT followed b's: held at 11, then b's time plus lookahead.
  EXPECT_EQ((Lines{"126 11 q2", "126 14 q2"}), settleWithRequests(c));

  // c regulates too, with lookahead 5: a and b are asked.
  regulate(c, 5);
  EXPECT_EQ((Lines{"180"}), settleWithRequests(a)) << "c's term 9 + 5 is b's 13 + 1";
  answerNext(b);
  EXPECT_EQ((Lines{"126 14 q2"}), settleWithRequests(b));
  EXPECT_EQ(Lines{}, settleWithRequests(c));
  answerInfo(a);
  EXPECT_EQ((Lines{"119 9 floor 14 open"}), settleWithRequests(c)) << "9 + 5 reaches a's TARA grant at 14, not below";
}

TEST_F(CrcTime, AConstrainedMemberThatDoesNotAnswerHoldsARegulationOnlyForAWhile) {
  timed(a, MsgTimeValue::TYPE_121, 0, zorv::TA_NONE);
  timed(a, MsgTimeValue::TYPE_123, 6, zorv::TA_NMR);
  timed(c, MsgTimeValue::TYPE_121, 0, zorv::TA_NONE);
  regulate(b, 2);
  EXPECT_EQ((Lines{"126 7 q2", "180"}), settleWithRequests(a)) << "after an NMR to 6, from 5 on, plus 2";
  EXPECT_EQ((Lines{"126 7 q2", "180"}), settleWithRequests(c));
  answerInfo(c);
  // a never answers: b regulates once the wait is over, from what crc knows of a.
  EXPECT_TRUE(waitLogged("Federate " + std::to_string(a.federate) + " of federation execution \"Clock\" has not said "
                         "within "))
      << crctest::crcLogs();
  EXPECT_TRUE(waitLogged(" ms how far it has advanced; federate " + std::to_string(b.federate))) << crctest::crcLogs();
  EXPECT_EQ((Lines{"119 5 floor 6 closed"}), settleWithRequests(b));
  // Its answer, late, counts for the request it answers: the next regulation waits for the next.
  answerInfo(a);
  basic(b, MsgBasic::TYPE_120);
  regulate(b, 2);
  answerInfo(c);
  EXPECT_EQ(Lines{}, settleWithRequests(b)) << "a has not answered the second request";
  answerInfo(a);
  EXPECT_EQ((Lines{"119 5 floor 6 closed"}), settleWithRequests(b));
}

TEST_F(CrcTime, AWaitingRequestCountsAsGrantedWhenConstraintEnds) {
  regulateAnswered(a, 1, {&b, &c});
  regulateAnswered(b, 1, {&a, &c});
  settle(a);
  settle(b);
  timed(a, MsgTimeValue::TYPE_121, 0, zorv::TA_NONE);
  timed(a, MsgTimeValue::TYPE_123, 5, zorv::TA_TAR);
  EXPECT_EQ((Lines{"126 6 q2"}), settle(b));
  basic(a, MsgBasic::TYPE_122);
  settle(a);
  EXPECT_TRUE(waitLogged("is at 5 (advance request passes its GALT)")) << crctest::crcLogs();
  EXPECT_EQ(Lines{}, settle(b)) << "granted at its requested time: the same bound";
}

TEST_F(CrcTime, AMemberNotConstrainedIsGrantedAtOnceAndANewcomerHearsItsGalt) {
  regulateAnswered(a, 2, {&b, &c});
  settle(a);
  timed(a, MsgTimeValue::TYPE_123, 7, zorv::TA_TARA);
  settle(a);
  EXPECT_TRUE(waitLogged("is at 7 (advance request passes its GALT)")) << crctest::crcLogs();
  RawLrc d{"d"};
  ASSERT_TRUE(d.connect());
  ASSERT_EQ(14u, d.join(L"Clock", L"", nullptr, crctest::kJoin2010).type);
  EXPECT_EQ((Lines{"126 9 q2"}), settle(d));
}

// Whether the process is stopped by a signal (state T in /proc/<pid>/stat).
bool isStopped(pid_t pid) {
  const std::string stat = zorv::test::readTextFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

// On a busy host crc may lag its members: their answer then waits in its input behind their
// time messages, after its wait has run out. crc reads on until its input is empty before it
// gives up, and so regulates b from what a had sent.
TEST_F(CrcTime, ARegulationWaitsForTheAnswersStillUnreadInCrcsInput) {
  timed(a, MsgTimeValue::TYPE_121, 0, zorv::TA_NONE);
  timed(a, MsgTimeValue::TYPE_123, 10, zorv::TA_TAR);
  settleWithRequests(a);
  regulate(b, 1);
  EXPECT_EQ((Lines{"126 11 q2", "180"}), settleWithRequests(a));
  answerNext(c);
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(0, ::kill(m_crc.pid(), SIGSTOP));
  struct Resume {
    pid_t pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{m_crc.pid()};
  ASSERT_TRUE(zorv::test::waitUntil([&] { return isStopped(m_crc.pid()); }, 10000));
  // What a had sent before it took the GALT, then its answer, all unread.
  timed(a, MsgTimeValue::TYPE_123, 12, zorv::TA_TAR);
  timed(a, MsgTimeValue::TYPE_123, 14, zorv::TA_TAR);
  answerInfo(a);
  // crc's wait for the answer runs out while it is stopped.
  ASSERT_TRUE(zorv::test::waitUntil(
      [&] { return std::chrono::steady_clock::now() - asked > std::chrono::milliseconds(2500); }, 10000));
  ASSERT_EQ(0, ::kill(m_crc.pid(), SIGCONT));
  EXPECT_EQ((Lines{"119 14 floor 14 closed"}), settleWithRequests(b)) << "14 + 1 lies after a's TAR grant at 14";
  EXPECT_EQ(std::string::npos, crctest::crcLogs().find("has not said within")) << crctest::crcLogs();
}

// ---- where a late regulator is placed ----

// Regulators c (lookahead 1) and d (lookahead 3) hold a's GALT at 1 from the start; b asks for
// regulation late, with lookahead 1. a answers crc's question with the request's tag and its
// logical time, as our library does.
struct Placement {
  const char* label;
  TimeAdvanceRequestType kind;  // a's request, none: a sends none
  long long requested;
  bool constrainedRegulator;  // b is constrained before it asks: its own GALT is 1
  const wchar_t* told;        // a's logical time in its answer
  const char* expected;       // b's 119
  long long heldBy;           // 1: b stays at its GALT short of a's reach, and crc says why
};

void PrintTo(const Placement& row, std::ostream* out) { *out << row.label; }

class CrcTimePlacement : public CrcTime, public ::testing::WithParamInterface<Placement> {
 public:
  void SetUp() override {
    CrcTime::SetUp();
    ASSERT_EQ(0u, d.init());
    ASSERT_TRUE(d.connect());
    ASSERT_EQ(14u, d.join(L"Clock", L"", nullptr, crctest::kJoin2010).type);
  }
  RawLrc d{"d", false};
};

TEST_P(CrcTimePlacement, ALateRegulatorStartsWhereNoConstrainedMemberMayHaveBeenGrantedAndNoFurther) {
  const Placement& row = GetParam();
  regulateAnswered(c, 1, {&a, &b, &d});
  regulateAnswered(d, 3, {&a, &b, &c});
  EXPECT_EQ((Lines{"119 0", "126 3 q2"}), settle(c));
  EXPECT_EQ((Lines{"126 1 q2", "119 0"}), settle(d));
  EXPECT_EQ((Lines{"126 1 q2"}), settle(a));
  EXPECT_EQ((Lines{"126 1 q2"}), settle(b));
  if (row.constrainedRegulator) timed(b, MsgTimeValue::TYPE_121, 0, zorv::TA_NONE);
  timed(a, MsgTimeValue::TYPE_121, 0, zorv::TA_NONE);
  if (row.kind != zorv::TA_NONE) timed(a, MsgTimeValue::TYPE_123, row.requested, row.kind);
  regulate(b, 1);
  std::vector<std::uint32_t> tags;
  EXPECT_EQ((Lines{"180"}), settleWithRequests(a, &tags));
  ASSERT_EQ(1u, tags.size());
  answerNext(c);
  answerNext(d);
  answerInfo(a, tags[0], row.told);
  EXPECT_EQ((Lines{row.expected}), settleWithRequests(b));
  const std::string why = "No time up to its own GALT 1 lets federate " + std::to_string(b.federate) +
                          " of federation execution \"Clock\" regulate with lookahead 1 past federate " +
                          std::to_string(a.federate) + ", which may have been granted ";
  if (row.heldBy) {
    EXPECT_TRUE(waitLogged(why)) << crctest::crcLogs();
  } else {
    EXPECT_FALSE(crctest::logged(why)) << crctest::crcLogs();
  }
  EXPECT_FALSE(crctest::logged("has not said within")) << crctest::crcLogs();
}

constexpr long long kFinalInteger = std::numeric_limits<long long>::max();

INSTANTIATE_TEST_SUITE_P(
    Rows, CrcTimePlacement,
    ::testing::Values(
        Placement{"BehindATarHeldBack", zorv::TA_TAR, 100, false, L"0", "119 0 floor 0 open", 0},
        Placement{"BehindATaraHeldBack", zorv::TA_TARA, 100, false, L"0", "119 0 floor 0 open", 0},
        Placement{"BehindANextMessageRequestForTheFinalTime", zorv::TA_NMR, kFinalInteger, false, L"0",
                  "119 0 floor 1 open", 0},
        Placement{"BehindAnNmraForTheFinalTime", zorv::TA_NMRA, kFinalInteger, false, L"0", "119 0 floor 1 open",
                  0},
        Placement{"ConstrainedItselfBehindATarHeldBack", zorv::TA_TAR, 100, true, L"0", "119 0 floor 0 open", 0},
        // a asked before it took c's GALT, and was granted 50: nothing up to b's own GALT lies
        // past that.
        Placement{"ConstrainedItselfBehindAMemberGrantedBeyondItsGalt", zorv::TA_TAR, 50, true, L"50",
                  "119 1 floor 50 closed", 1},
        // a's answer tells a time crc had not heard of: b's messages come after it.
        Placement{"BehindATimeOnlyTheAnswerTells", zorv::TA_NONE, 0, false, L"7", "119 7 floor 7 closed", 0}),
    [](const ::testing::TestParamInfo<Placement>& info) { return std::string(info.param.label); });

// A request whose answer never comes holds the regulation that waited for it, and no later one:
// each request carries a tag of its own, which the answer carries back.
TEST_F(CrcTime, ALostAnswerHoldsOnlyTheRegulationThatWaitedForIt) {
  timed(a, MsgTimeValue::TYPE_121, 0, zorv::TA_NONE);
  regulate(b, 1);
  std::vector<std::uint32_t> tags;
  EXPECT_EQ((Lines{"126 1 q2", "180"}), settleWithRequests(a, &tags));
  answerNext(c);
  // a never answers: b regulates once its wait is over.
  std::vector<itest::Received> before;
  ASSERT_TRUE(b.until(119, before, 60000));
  EXPECT_TRUE(crctest::logged(" ms how far it has advanced; federate " + std::to_string(b.federate) + " becomes"))
      << crctest::crcLogs();
  basic(b, MsgBasic::TYPE_120);
  settle(c);
  // The second regulation: a answers it at once, and c regulates as soon as it has.
  regulate(c, 1);
  EXPECT_EQ((Lines{"126 undefined", "126 1 q2", "180"}), settleWithRequests(a, &tags));
  ASSERT_EQ(2u, tags.size());
  EXPECT_NE(tags[0], tags[1]);
  answerNext(b);
  answerInfo(a, tags[1], L"0");
  EXPECT_EQ((Lines{"119 0 floor 0 open"}), settleWithRequests(c)) << crctest::crcLogs();
  EXPECT_FALSE(crctest::logged(" ms how far it has advanced; federate " + std::to_string(c.federate)))
      << crctest::crcLogs();
}

// Two regulators ask before the constrained member answers either request, and its answers
// carry no tag, as from a library that does not copy it: answers come in the order asked, so
// its first one counts for the first regulator's request alone, and only that regulator
// begins; the second begins on the second answer.
TEST_F(CrcTime, UntaggedAnswersCountForTheOldestRequestsFirst) {
  timed(a, MsgTimeValue::TYPE_121, 0, zorv::TA_NONE);
  regulate(b, 1);
  EXPECT_EQ((Lines{"126 1 q2", "180"}), settleWithRequests(a));
  answerNext(c);
  regulate(c, 1);
  EXPECT_EQ((Lines{"180"}), settleWithRequests(a)) << "both requests owed";
  answerNext(b);
  // Each counts toward the other's GALT while it waits for a's answer.
  EXPECT_EQ((Lines{"126 1 q2"}), settleWithRequests(b));
  EXPECT_EQ((Lines{"126 1 q2"}), settleWithRequests(c));
  answerInfo(a);
  EXPECT_EQ((Lines{"119 0 floor 0 open"}), settleWithRequests(b)) << crctest::crcLogs();
  EXPECT_EQ(Lines{}, settleWithRequests(c)) << "a's first answer was to b's request\n" << crctest::crcLogs();
  answerInfo(a);
  EXPECT_EQ((Lines{"119 0 floor 0 open"}), settleWithRequests(c)) << crctest::crcLogs();
  EXPECT_FALSE(crctest::logged("has not said within")) << crctest::crcLogs();
}

// crc watches the members' heartbeats, as with an LRC whose CRC wants them.
class CrcTimeHeartbeats : public CrcTime {
 public:
  void SetUp() override { start({}, L"HLAinteger64Time", crctest::kJoin2010 | crctest::kJoinHeartbeats); }
};

// A member that owes an answer but lives lets its heartbeats be heard every 5000 ms (the
// library's default), and nothing else while it is slow: the regulation waits for it past the
// 2000 ms wait, and begins on the answer rather than on a guess.
TEST_F(CrcTimeHeartbeats, AMemberThatStillTalksIsWaitedForPastTheWait) {
  timed(a, MsgTimeValue::TYPE_121, 0, zorv::TA_NONE);
  a.heartbeat();
  const auto beat = std::chrono::steady_clock::now();
  regulate(b, 1);
  std::vector<std::uint32_t> tags;
  EXPECT_EQ((Lines{"126 1 q2", "180"}), settleWithRequests(a, &tags));
  ASSERT_EQ(1u, tags.size());
  answerNext(c);
  // Its next heartbeat when due, and its answer a second later: 6 s after its last word before.
  ASSERT_TRUE(zorv::test::waitUntil(
      [&] { return std::chrono::steady_clock::now() - beat > std::chrono::milliseconds(5000); }, 20000));
  a.heartbeat();
  ASSERT_TRUE(zorv::test::waitUntil(
      [&] { return std::chrono::steady_clock::now() - beat > std::chrono::milliseconds(6000); }, 20000));
  answerInfo(a, tags[0], L"0");
  EXPECT_EQ((Lines{"119 0 floor 0 open"}), settleWithRequests(b));
  EXPECT_FALSE(crctest::logged("has not said within")) << crctest::crcLogs();
}

// Short waits, so that a whole wait passes quickly: 500 ms, and up to 10 s while a member that
// owes an answer still talks; heartbeats watched, and a member lost only after 120 s of silence,
// so that one heartbeat keeps it talking for 60 s.
class CrcTimeWaits : public CrcTime {
 public:
  void SetUp() override {
    start({"--regulation-wait", "500,10000", "--heartbeat-timeout", "120000"}, L"HLAinteger64Time",
          crctest::kJoin2010 | crctest::kJoinHeartbeats);
  }
};

// A member that talks but never answers (a library that does not, or its answers lost) holds one
// regulation for the whole longest wait, and says so; after that, regulations wait for it only
// the short wait, until it answers again.
TEST_F(CrcTimeWaits, AMemberThatTalksButNeverAnswersHoldsOneRegulationLongAndTheNextOnlyBriefly) {
  ASSERT_TRUE(waitLogged("a regulation waits 500 ms for the other members' answers, up to 10000 ms"))
      << crctest::crcLogs();
  timed(a, MsgTimeValue::TYPE_121, 0, zorv::TA_NONE);
  regulate(b, 1);
  answerNext(c);
  // a talks every 100 ms until b regulates, which is once the longest wait has passed.
  Lines got;
  for (int i = 0; i < 600 && got.empty(); ++i) {
    a.heartbeat();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    got = settle(b);
  }
  EXPECT_EQ((Lines{"119 0 floor 0 open"}), got);
  const std::string withheld = "Federate " + std::to_string(a.federate) +
                               " of federation execution \"Clock\" kept talking for ";
  EXPECT_TRUE(waitLogged(withheld)) << crctest::crcLogs();
  EXPECT_TRUE(crctest::logged("until it answers one, a regulation waits at most 500 ms for it")) << crctest::crcLogs();
  basic(b, MsgBasic::TYPE_120);
  settle(c);
  // The next regulation begins after the short wait, while a still talks.
  regulate(c, 1);
  answerNext(b);
  got.clear();
  for (int i = 0; i < 80 && got.empty(); ++i) {
    a.heartbeat();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    got = settle(c);
  }
  EXPECT_EQ((Lines{"119 0 floor 0 open"}), got) << "c still waited after 8 s of a's talk\n" << crctest::crcLogs();
  // The log says how long the first regulation waited: the longest wait, not the short one.
  const std::string logs = crctest::crcLogs();
  const std::string head = "has not said within ";
  const std::string tail = " ms how far it has advanced; federate " + std::to_string(b.federate) + " becomes";
  const std::size_t at = logs.find(tail);
  ASSERT_NE(std::string::npos, at) << logs;
  const std::size_t from = logs.rfind(head, at);
  ASSERT_NE(std::string::npos, from) << logs;
  EXPECT_GE(std::stoul(logs.substr(from + head.size(), at - from - head.size())), 10000u) << logs;
}

// An answer that comes after crc gave up on its request, once another member has asked, counts
// for the request it answers, not for the later one: no 119 before the later one is answered.
// The later regulation waits for the member, which talks (its heartbeats are watched).
TEST_F(CrcTimeWaits, AnAnswerToARequestGivenUpOnDoesNotCountForALaterOne) {
  timed(a, MsgTimeValue::TYPE_121, 0, zorv::TA_NONE);
  regulate(b, 1);
  std::vector<std::uint32_t> tags;
  settleWithRequests(a, &tags);
  ASSERT_EQ(1u, tags.size());
  answerNext(c);
  // a, silent, does not answer in time: b regulates once the short wait is over.
  std::vector<itest::Received> before;
  ASSERT_TRUE(b.until(119, before, 60000));
  settle(c);
  a.heartbeat();
  regulate(c, 2);
  answerNext(b);
  settleWithRequests(a, &tags);
  ASSERT_EQ(2u, tags.size());
  // The late answer to the first request.
  answerInfo(a, tags[0], L"0");
  EXPECT_EQ(Lines{}, settleWithRequests(c)) << "c began on an answer to another request\n" << crctest::crcLogs();
  answerInfo(a, tags[1], L"0");
  EXPECT_EQ((Lines{"119 0 floor 0 open"}), settleWithRequests(c));
  EXPECT_FALSE(crctest::logged("; federate " + std::to_string(c.federate) + " becomes")) << crctest::crcLogs();
}

// ---- lookahead 0 ----

// Two regulators with lookahead 0 waiting in TARs to one time: each sends only after it, so each
// one's GALT lets the other's TAR pass there (qualifier 1).
TEST_F(CrcTime, ZeroLookaheadTarsToOneTimeLetEachOtherPass) {
  zeroLookaheadPair();
  timed(a, MsgTimeValue::TYPE_123, 1, zorv::TA_TAR);
  EXPECT_EQ((Lines{"126 1 q1"}), settle(b));
  timed(b, MsgTimeValue::TYPE_123, 1, zorv::TA_TAR);
  EXPECT_EQ((Lines{"126 1 q1"}), settle(a));
  EXPECT_TRUE(waitLogged("Federate " + std::to_string(a.federate) +
                         " of federation execution \"Clock\" is at 1 (advance request passes its GALT)"))
      << crctest::crcLogs();
  EXPECT_TRUE(waitLogged("Federate " + std::to_string(b.federate) +
                         " of federation execution \"Clock\" is at 1 (advance request passes its GALT)"))
      << crctest::crcLogs();
  // A TARA at lookahead 0 may send at its time: qualifier 2.
  timed(a, MsgTimeValue::TYPE_123, 2, zorv::TA_TARA);
  EXPECT_EQ((Lines{"126 2 q2"}), settle(b));
}

// Two regulators with lookahead 0 waiting in next-message requests hold each other's GALT where
// they are: crc asks them where their next messages lie, and lets each go that far. b holds a
// message at 3: b is let go to 3 and a waits for it.
TEST_F(CrcTime, ZeroLookaheadNextMessageRequestsThatHoldEachOtherAreAskedWhereTheirNextMessagesLie) {
  zeroLookaheadPair();
  timed(a, MsgTimeValue::TYPE_123, 5, zorv::TA_NMR);
  timed(b, MsgTimeValue::TYPE_123, 5, zorv::TA_NMR);
  std::vector<std::uint32_t> tagsA, tagsB;
  Lines la = settleWithRequests(a, &tagsA), lb = settleWithRequests(b, &tagsB);
  ASSERT_EQ(1u, tagsA.size()) << crctest::crcLogs();
  ASSERT_EQ(1u, tagsB.size()) << crctest::crcLogs();
  EXPECT_TRUE(waitLogged("hold each other's GALT: each is asked where its next messages lie")) << crctest::crcLogs();
  answerReport(a, tagsA[0], 0, false, zorv::TA_NMR, 5, -1);
  answerReport(b, tagsB[0], 0, false, zorv::TA_NMR, 5, 3);
  EXPECT_EQ((Lines{"126 3 q1"}), settle(a));
  EXPECT_EQ((Lines{"126 3 q1"}), settle(b));
  // b is granted 3 by its message there; a then waits for b's next request.
  timed(b, MsgTimeValue::TYPE_124, 3, zorv::TA_NMR);
  EXPECT_EQ(Lines{}, settle(a));
  // b asks for 5 again: both hold each other once more, and nothing at 5 is held: both go to 5.
  timed(b, MsgTimeValue::TYPE_123, 5, zorv::TA_NMR);
  tagsA.clear();
  tagsB.clear();
  settleWithRequests(a, &tagsA);
  settleWithRequests(b, &tagsB);
  ASSERT_EQ(1u, tagsA.size()) << crctest::crcLogs();
  ASSERT_EQ(1u, tagsB.size()) << crctest::crcLogs();
  answerReport(a, tagsA[0], 0, false, zorv::TA_NMR, 5, -1);
  answerReport(b, tagsB[0], 3, true, zorv::TA_NMR, 5, -1);
  EXPECT_EQ((Lines{"126 5 q1"}), settle(a));
  EXPECT_EQ((Lines{"126 5 q1"}), settle(b));
}

// A member granted while a round asks it, which then waits again in a next-message request to
// the same time, may have sent from its grant what the other's answer does not hold yet: a at 2
// rings at 3 before b answers that it holds nothing. That round tells nothing; the next one,
// whose answers come behind a's grant, holds b at a's message and a behind b.
TEST_F(CrcTime, AMemberGrantedWhileARoundAsksItEndsTheRoundEvenWhenItWaitsAgainAtTheSameTime) {
  zeroLookaheadPair();
  timed(a, MsgTimeValue::TYPE_123, 5, zorv::TA_NMR);
  timed(b, MsgTimeValue::TYPE_123, 5, zorv::TA_NMR);
  std::vector<std::uint32_t> tagsA, tagsB;
  settleWithRequests(a, &tagsA);
  settleWithRequests(b, &tagsB);
  ASSERT_EQ(1u, tagsA.size()) << crctest::crcLogs();
  ASSERT_EQ(1u, tagsB.size()) << crctest::crcLogs();
  timed(a, MsgTimeValue::TYPE_124, 2, zorv::TA_NMR);
  timed(a, MsgTimeValue::TYPE_123, 5, zorv::TA_NMR);
  answerReport(a, tagsA[0], 2, true, zorv::TA_NMR, 5, -1);
  answerReport(b, tagsB[0], 0, false, zorv::TA_NMR, 5, -1);
  EXPECT_TRUE(waitLogged("a member asked no longer waits in the request it was asked about")) << crctest::crcLogs();
  tagsA.clear();
  tagsB.clear();
  const Lines toA = settleWithRequests(a, &tagsA), toB = settleWithRequests(b, &tagsB);
  for (const Lines* lines : {&toA, &toB})
    for (const std::string& line : *lines) EXPECT_NE("126 5 q1", line) << crctest::crcLogs();
  ASSERT_EQ(1u, tagsA.size()) << crctest::crcLogs();
  ASSERT_EQ(1u, tagsB.size()) << crctest::crcLogs();
  answerReport(a, tagsA[0], 2, true, zorv::TA_NMR, 5, -1);
  answerReport(b, tagsB[0], 0, false, zorv::TA_NMR, 5, 3);
  EXPECT_EQ((Lines{"126 3 q1"}), settle(a));
  EXPECT_EQ((Lines{"126 3 q1"}), settle(b));
}

// An answer that shows the request changed, or no answer in time, ends the round without a
// result; crc asks again.
TEST_F(CrcTimeWaits, ARoundOfNextEventsWithoutEveryAnswerEndsAndIsAskedAgain) {
  zeroLookaheadPair();
  timed(a, MsgTimeValue::TYPE_123, 5, zorv::TA_NMR);
  timed(b, MsgTimeValue::TYPE_123, 5, zorv::TA_NMR);
  std::vector<std::uint32_t> tagsA, tagsB;
  settleWithRequests(a, &tagsA);
  settleWithRequests(b, &tagsB);
  ASSERT_EQ(1u, tagsA.size());
  // a tells no waiting request, b does not answer: after the short wait both are asked again.
  answerReport(a, tagsA[0], 0, false, zorv::TA_NONE, 0, -1);
  EXPECT_TRUE(waitLogged("are not known: not every member asked has answered in time")) << crctest::crcLogs();
  itest::Received again;
  ASSERT_TRUE(a.next(180, again, 10000)) << crctest::crcLogs();
  answerReport(a, MsgBasic(again.bytes.data(), static_cast<unsigned>(again.bytes.size()), again.sender).requestTag, 0,
               false, zorv::TA_NMR, 5, -1);
  ASSERT_TRUE(b.next(180, again, 10000)) << crctest::crcLogs();
  // b's first request, answered late, does not count for this round; the second does.
  answerReport(b, tagsB[0], 0, false, zorv::TA_NMR, 5, -1);
  EXPECT_EQ(Lines{}, settle(a));
  answerReport(b, MsgBasic(again.bytes.data(), static_cast<unsigned>(again.bytes.size()), again.sender).requestTag, 0,
               false, zorv::TA_NMR, 5, -1);
  EXPECT_EQ((Lines{"126 5 q1"}), settle(a));
}

// A member's LRC may be constrained, and grant itself, before crc has read its 121: every other
// member is asked, and what its answer comes behind counts.
TEST_F(CrcTime, ARegulationAsksMembersNotKnownAsConstrainedAndCountsWhatTheyToldBeforeAnswering) {
  regulate(b, 1);
  std::vector<std::uint32_t> tags;
  EXPECT_EQ((Lines{"126 1 q2", "180"}), settleWithRequests(a, &tags)) << "a is asked, though crc knows it as unconstrained";
  ASSERT_EQ(1u, tags.size());
  answerNext(c);
  EXPECT_EQ(Lines{}, settleWithRequests(b)) << "b waits for a's answer";
  // Constrained, and granted 10 with the undefined GALT it held, before it took b's question.
  timed(a, MsgTimeValue::TYPE_121, 0, zorv::TA_NONE);
  timed(a, MsgTimeValue::TYPE_123, 10, zorv::TA_TAR);
  answerInfo(a, tags[0], L"10");
  EXPECT_EQ((Lines{"119 10 floor 10 closed"}), settleWithRequests(b));
}

// A member that joins while a regulation waits is asked too: its LRC may grant itself before it
// takes the GALT sent at its join.
TEST_F(CrcTime, AMemberJoiningWhileARegulationWaitsIsAskedToo) {
  regulate(b, 1);
  std::vector<std::uint32_t> tags;
  settleWithRequests(a, &tags);
  ASSERT_EQ(1u, tags.size());
  RawLrc d{"d"};
  ASSERT_TRUE(d.connect());
  ASSERT_EQ(14u, d.join(L"Clock", L"", nullptr, crctest::kJoin2010).type);
  answerInfo(a, tags[0], L"0");
  answerNext(c);
  EXPECT_EQ(Lines{}, settleWithRequests(b)) << "b waits for the newcomer's answer";
  timed(d, MsgTimeValue::TYPE_121, 0, zorv::TA_NONE);
  timed(d, MsgTimeValue::TYPE_123, 20, zorv::TA_TAR);
  answerNext(d, L"20");
  EXPECT_EQ((Lines{"119 20 floor 20 closed"}), settleWithRequests(b));
}

// While b's regulation waits, c takes a GALT that counts b from past a's grant at 5; then a drops
// its constraint, and no reach holds b there any more. c may have been granted up to there with
// that GALT, so b regulates from no earlier than the time the GALT counted it from.
TEST_F(CrcTime, ARegulationBeginsNoEarlierThanTheOthersGaltCountedItFrom) {
  timed(a, MsgTimeValue::TYPE_121, 0, zorv::TA_NONE);
  timed(a, MsgTimeValue::TYPE_123, 5, zorv::TA_TAR);
  timed(c, MsgTimeValue::TYPE_121, 0, zorv::TA_NONE);
  EXPECT_TRUE(waitLogged("is at 5 (advance request passes its GALT)")) << crctest::crcLogs();
  regulate(b, 1);
  std::vector<std::uint32_t> tagsA, tagsC;
  EXPECT_EQ((Lines{"126 6 q2", "180"}), settleWithRequests(a, &tagsA));
  EXPECT_EQ((Lines{"126 6 q2", "180"}), settleWithRequests(c, &tagsC));
  answerInfo(c, tagsC[0], L"0");
  // a drops its constraint before it answers; c, with GALT 6, may be at 5 by now.
  basic(a, MsgBasic::TYPE_122);
  EXPECT_EQ(Lines{}, settleWithRequests(c)) << "c's GALT stays 6";
  answerInfo(a, tagsA[0], L"5");
  EXPECT_EQ((Lines{"119 5 floor 0 open"}), settleWithRequests(b));
}

// Float time: behind a TAR grant at 1 with lookahead 1, b's first message must come after 1,
// and 1 + t rounds above 1 only from past half a unit of 1 on: b regulates from exactly the
// least such double.
TEST_F(CrcTime, BehindAGrantAtOneARegulatorStartsAtTheLeastFloatTimePastIt) {
  // A fresh federation of float time.
  for (RawLrc* l : {&a, &b, &c}) l->resign(5);
  ASSERT_EQ(0u, a.create(L"FloatClock", crctest::emptyFdd(), crctest::emptyKeyList(), L"HLAfloat64Time"));
  for (RawLrc* l : {&a, &b}) ASSERT_EQ(14u, l->join(L"FloatClock", L"", nullptr, crctest::kJoin2010).type);
  {
    rti1516e::HLAfloat64Time zero(0.0), one(1.0);
    MsgTimeValue constrained(MsgTimeValue::TYPE_121, zero, zorv::TA_NONE);
    a.send(constrained);
    MsgTimeValue request(MsgTimeValue::TYPE_123, one, zorv::TA_TAR);
    a.send(request);
    rti1516e::HLAfloat64Interval interval(1.0);
    MsgTimeInterval regulation(MsgTimeInterval::TYPE_118, interval);
    b.send(regulation);
  }
  MsgBasic list(MsgBasic::TYPE_11, rti1516e::TRANSPORTATION_LL_RELIABLE, 0, 0);
  std::vector<itest::Received> before;
  std::uint32_t tag = 0;
  bool asked = false;
  a.send(list);
  ASSERT_TRUE(a.until(12, before));
  for (const auto& m : before)
    if (RawLrc::typeOf(m) == 180) {
      asked = true;
      tag = MsgBasic(m.bytes.data(), static_cast<unsigned>(m.bytes.size()), m.sender).requestTag;
    }
  ASSERT_TRUE(asked);
  answerInfo(a, tag, L"1");
  b.send(list);
  ASSERT_TRUE(b.until(12, before));
  double at = -1, floor = -1;
  bool closed = false;
  for (const auto& m : before)
    if (RawLrc::typeOf(m) == 119 && m.bytes.size() == 34) {
      at = doubleAt(m.bytes.data() + 16);
      floor = doubleAt(m.bytes.data() + 26);
      closed = MsgTimeValue(m.bytes.data(), static_cast<unsigned>(m.bytes.size()), m.sender).sendFloorClosed();
    }
  EXPECT_EQ(std::nextafter(std::ldexp(1.0, -53), 1.0), at);
  // Its messages come after 1 by its own arithmetic too.
  EXPECT_EQ(1.0, floor);
  EXPECT_TRUE(closed);
}

// A federate whose time prints as no number (its own time class) tells its logical time exactly,
// in the federation's encoding; crc counts it as told, closed where the grant closed it.
TEST_F(CrcTime, AnAnswerTellsTheLogicalTimeExactlyInTheFederationsEncoding) {
  for (RawLrc* l : {&a, &b, &c}) l->resign(5);
  ASSERT_EQ(0u, a.create(L"FloatClock", crctest::emptyFdd(), crctest::emptyKeyList(), L"HLAfloat64Time"));
  for (RawLrc* l : {&a, &b}) ASSERT_EQ(14u, l->join(L"FloatClock", L"", nullptr, crctest::kJoin2010).type);
  const double told = std::nextafter(1.0, 2.0);
  rti1516e::HLAfloat64Time zero(0.0);
  MsgTimeValue constrained(MsgTimeValue::TYPE_121, zero, zorv::TA_NONE);
  a.send(constrained);
  rti1516e::HLAfloat64Interval one(1.0);
  MsgTimeInterval regulation(MsgTimeInterval::TYPE_118, one);
  b.send(regulation);
  itest::Received request;
  ASSERT_TRUE(a.next(180, request));
  const std::wstring name = L"m", type = L"t", text = L"own time one", lookahead = L"";
  zorv::MsgEnvFederateList answer(rti1516e::TRANSPORTATION_LL_RELIABLE, a.federation, a.federate, name, type, false,
                                  false, true, &text, &lookahead);
  zorv::MsgEnvFederateList::TimeReport report;
  report.logicalTime = doubleBytes(told);
  report.closed = true;
  ASSERT_TRUE(answer.setTimeReport(report));
  answer.requestTag = MsgBasic(request.bytes.data(), static_cast<unsigned>(request.bytes.size()), request.sender)
                          .requestTag;
  answer.setSourceFederate(a.federation, a.federate);
  ASSERT_EQ(0u, a.sendBytes(crctest::packed(answer)));
  itest::Received enabled;
  ASSERT_TRUE(b.next(119, enabled));
  ASSERT_EQ(34u, enabled.bytes.size());
  const double at = doubleAt(enabled.bytes.data() + 16);
  EXPECT_GT(at + 1.0, told);
  EXPECT_FALSE(std::nextafter(at, 0.0) + 1.0 > told) << "the least such time";
  EXPECT_EQ(told, doubleAt(enabled.bytes.data() + 26));
  EXPECT_TRUE(MsgTimeValue(enabled.bytes.data(), static_cast<unsigned>(enabled.bytes.size()), enabled.sender)
                  .sendFloorClosed());
  EXPECT_TRUE(waitLogged("answers federate-information request")) << crctest::crcLogs();
}

TEST(CrcTimeKnobs, AForcedQualifierMarksEveryDefinedGalt) {
  itest::Home home;
  Child crc = home.startCrcWith({"--galt-qualifier", "1"});
  ASSERT_TRUE(waitLogged("Qualifier of every defined GALT: 1")) << crctest::crcLogs();
  RawLrc a{"a"}, b{"b"};
  ASSERT_TRUE(a.connect());
  ASSERT_TRUE(b.connect());
  ASSERT_EQ(0u, a.create(L"Clock", crctest::emptyFdd(), crctest::emptyKeyList(), L"HLAinteger64Time"));
  ASSERT_EQ(14u, a.join(L"Clock", L"", nullptr, crctest::kJoin2010).type);
  ASSERT_EQ(14u, b.join(L"Clock", L"", nullptr, crctest::kJoin2010).type);
  rti1516e::HLAinteger64Interval interval(4);
  MsgTimeInterval m(MsgTimeInterval::TYPE_118, interval);
  a.send(m);
  EXPECT_EQ((Lines{"126 4 q1"}), settle(b));
}

// A time message whose time field has that many bytes (an integer time has 8).
std::vector<unsigned char> withTimeBytes(unsigned type, unsigned length, unsigned kind, const RawLrc& l) {
  std::vector<unsigned char> bytes(16 + length, 0);
  bytes[0] = static_cast<unsigned char>(type);
  bytes[2] = 0x0C;
  bytes[3] = 0x60;
  bytes[4] = static_cast<unsigned char>(l.federation);
  bytes[6] = static_cast<unsigned char>(l.federate);
  bytes[7] = static_cast<unsigned char>(l.federate >> 8);
  bytes[12] = static_cast<unsigned char>(length);
  bytes[14] = static_cast<unsigned char>(kind);
  if (length >= 8) bytes[16 + 7] = 3;  // the time 3
  return bytes;
}

TEST_F(CrcTime, MalformedOrUnfoundedTimeMessagesAreLoggedAndDropped) {
  regulateAnswered(b, 1, {&a, &c});
  EXPECT_EQ((Lines{"119 0"}), settle(b));
  EXPECT_EQ((Lines{"126 1 q2"}), settle(a));
  struct Row {
    const char* what;
    unsigned type, length, kind;
    const char* logged;  // empty: served
    Lines toB;
  };
  const Row rows[] = {
      {"request kind 0", 123, 8, 0, "names request kind 0, which is none", {}},
      {"request kind 6", 123, 8, 6, "names request kind 6, which is none", {}},
      {"a time of 7 bytes", 123, 7, 1, "carries no logical time", {}},
      {"a time of no bytes", 123, 0, 1, "carries no logical time", {}},
      {"a lookahead of 7 bytes", 118, 7, 0, "carries no lookahead interval", {}},
      {"a lookahead of 8 bytes regulates", 118, 8, 0, "", {"126 3 q2"}},
      {"a constraint of 7 bytes", 121, 7, 0, "carries no logical time", {}},
      {"request kind 5 at 8 bytes is served", 123, 8, 5, "", {}},
  };
  for (const Row& row : rows) {
    const std::vector<unsigned char> bytes = withTimeBytes(row.type, row.length, row.kind, a);
    // The 118 form has no kind field: its interval follows the length.
    std::vector<unsigned char> sent = bytes;
    if (row.type == 118) sent.erase(sent.begin() + 14, sent.begin() + 16);
    ASSERT_EQ(0u, a.sendBytes(sent)) << row.what;
    if (*row.logged) {
      EXPECT_TRUE(waitLogged(row.logged)) << row.what << "\n" << crctest::crcLogs();
    }
    EXPECT_EQ(row.toB, settle(b)) << row.what;
  }
  // A time field one byte short of the length it declares: the form does not fit.
  std::vector<unsigned char> cut = withTimeBytes(123, 8, 1, a);
  cut.pop_back();
  ASSERT_EQ(0u, a.sendBytes(cut));
  EXPECT_TRUE(waitLogged("Message type 123 of 23 bytes")) << crctest::crcLogs();
  EXPECT_EQ(Lines{}, settle(b));
  // From an abonent that is no member: logged, nothing changes.
  RawLrc stranger{"stranger"};
  ASSERT_TRUE(stranger.connect());
  stranger.federation = a.federation;
  stranger.federate = a.federate;
  rti1516e::HLAinteger64Interval interval(9);
  MsgTimeInterval m(MsgTimeInterval::TYPE_125, interval);
  stranger.send(m);
  EXPECT_TRUE(waitLogged("Message type 125 from " + stranger.idText())) << crctest::crcLogs();
  EXPECT_EQ(Lines{}, settle(b));
}

}  // namespace
