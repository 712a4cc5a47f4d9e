// The GALT crc computes, on its own: per member, the least over the other regulating members
// of their term (logical time, or the requested time of a waiting request, or for a waiting
// next-message request the GALT last sent to it when smaller) plus their lookahead; and whether
// a request passes a GALT; how far a constrained member may have been granted (its last grant,
// or a waiting request as far as the widest GALT it may hold lets it go); the time a late
// regulator becomes regulating at, exactly the least one whose messages reach no constrained
// member's past, and never past its own GALT; and what a time told as text adds. Tables with
// integer times (exact) and float ones.
#include <gtest/gtest.h>

#include <RTI/time/HLAfloat64Interval.h>
#include <RTI/time/HLAfloat64Time.h>
#include <RTI/time/HLAinteger64Interval.h>
#include <RTI/time/HLAinteger64Time.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "hla/types/LogicalTimeFactoryChooser.h"
#include "tools/crc/CrcGalt.h"

using namespace zorv::crc;
using zorv::TA_FQR;
using zorv::TA_NMR;
using zorv::TA_NMRA;
using zorv::TA_NONE;
using zorv::TA_TAR;
using zorv::TA_TARA;
using zorv::TimeAdvanceRequestType;

namespace {

// The tables write this for the final time. Sums are expected to stop here instead of wrapping: a
// member at kFinal with lookahead 1 still yields kFinal, and so does kFinal - 2 with lookahead 5.
constexpr long long kFinal = std::numeric_limits<long long>::max();
// Since -1 is the marker, no row can use it as a real time. It works in both directions:
// integerTime turns it into an empty pointer and integerOf turns an empty pointer back into it, so
// a missing time compares with a plain EXPECT_EQ.
constexpr long long kNone = -1;  // no value: the initial time, zero, nothing sent

// Zero and kNone are different inputs: 0 builds a real time object holding 0, while kNone gives a
// null pointer. The tables use both, because a member with no time set has to count like one at
// the initial time.
TimeValue integerTime(long long v) {
  return v == kNone ? nullptr : TimeValue(new rti1516e::HLAinteger64Time(v));
}
// Null stands for no lookahead told, which has to act like a lookahead of zero; 0 passes a real
// zero interval instead.
IntervalValue integerInterval(long long v) {
  return v == kNone ? nullptr : IntervalValue(new rti1516e::HLAinteger64Interval(v));
}

// One member as the tables write it.
struct M {
  // Rows fill these fields by position, so their order is part of each table and a new field
  // belongs at the end with a default. {3, true, 5, 1, TA_NMR, 10, 2, 7} reads: handle 3,
  // regulating, at time 5 with lookahead 1, waiting in an NMR to 10, last sent a GALT of 7 with
  // qualifier 2.
  unsigned handle;
  bool regulating;
  long long logical;    // kNone: initial
  long long lookahead;  // kNone: zero
  TimeAdvanceRequestType pending = TA_NONE;
  long long requested = kNone;
  // Qualifier and time belong together as the last GALT sent to this member. They matter for a
  // waiting next-message request, which counts at the smaller of its request and this time.
  unsigned sentQualifier = kGaltUndefined;
  long long sent = kNone;
  // Its last request while it waits in none; the floor its regulation gave it (closed: its
  // messages come after it); what a round of next events found.
  TimeAdvanceRequestType lastKind = TA_NONE;
  // The floor acts as a lower bound on what the member may still send: at time 5 with lookahead 1
  // and floor 9 it counts from 9, not 6. Once its own sum is larger the floor no longer matters: a
  // TAR to 10 with lookahead 1 counts from 11.
  long long floor = kNone;
  bool floorClosed = false;
  // Lifts a next-message request above the GALT last sent to it: an NMR to 10 held by GALT 7
  // counts from 7 with zero lookahead, but from 10 when this is 10.
  long long nextEvent = kNone;
  bool nextEventClosed = false;
};

// Fills the regulating side of a TimeState. The constrained side (granted, grantOpen, mayHold) and
// a pending regulation stay at their defaults; constrainedState is the counterpart for the former.
// A field added to M has no effect on the tables until it is copied here.
TimeState stateOf(const M& m) {
  TimeState s;
  s.regulating = m.regulating;
  s.logicalTime = integerTime(m.logical);
  s.lookahead = integerInterval(m.lookahead);
  s.pending = m.pending;
  s.requested = integerTime(m.requested);
  s.lastSent.qualifier = m.sentQualifier;
  s.lastSent.value = integerTime(m.sent);
  s.lastKind = m.lastKind;
  s.sendFloor = integerTime(m.floor);
  s.sendFloorClosed = m.floorClosed;
  s.nextEventFloor = integerTime(m.nextEvent);
  s.nextEventFloorClosed = m.nextEventClosed;
  return s;
}

// One case for computeGalts: the members it sees, the federate whose GALT is looked up, and the
// expected result. A federate's own term must not count in its own GALT, so the same members give
// different answers depending on this handle.
struct Row {
  const char* what;
  std::vector<M> members;
  unsigned federate;
  unsigned qualifier;  // expected
  long long galt;      // expected; ignored when undefined
  // Passed on to computeGalts. With kGaltExclusive or kGaltInclusive each defined GALT carries
  // that qualifier whatever the members do; with kGaltComputed the qualifier follows from the
  // members' states. The default keeps the first table about times alone.
  unsigned defined = kGaltExclusive;
};

// The undefined case has to be tested first: a default Galt may carry no value, and the line after
// dereferences it. The cast holds only for integer times, so this must not be used with the float
// factory.
std::string text(const Galt& g) {
  if (g.qualifier == kGaltUndefined) return "undefined";
  return std::to_string(static_cast<const rti1516e::HLAinteger64Time&>(*g.value).getTime()) + " q" +
         std::to_string(g.qualifier);
}

TEST(CrcGalt, IsTheLeastOtherRegulatingTermPlusLookahead) {
  auto factory = zorv::makeLogicalTimeFactory(L"HLAinteger64Time");
  ASSERT_TRUE(factory);
  // Several rows share three regulating members: 2 counts from 0 + 0, 3 from 5 + 1 and 4 from 3 +
  // 4. Federate 2 leaves out its own 0 and gets the least of 6 and 7, which is 6; federate 4
  // leaves out its 7 and gets 0. In the tie, 5 + 1 and 4 + 2 are both 6, so federate 3 still gets
  // 6 from member 4 when member 2 does not regulate.
  const Row rows[] = {
      {"nobody", {}, 2, kGaltUndefined, 0},
      {"alone and regulating", {{2, true, 5, 1}}, 2, kGaltUndefined, 0},
      {"the other does not regulate", {{2, true, 5, 1}, {3, false, 0, 1}}, 2, kGaltUndefined, 0},
      {"an idle other at its initial time, zero lookahead", {{2, false, kNone, kNone}, {3, true, kNone, kNone}}, 2,
       kGaltExclusive, 0},
      {"an idle other: its time plus lookahead", {{2, false, 0, 0}, {3, true, 5, 1}}, 2, kGaltExclusive, 6},
      {"a waiting TAR counts at its requested time", {{2, true, 0, 1}, {3, true, 5, 1, TA_TAR, 10}}, 2,
       kGaltExclusive, 11},
      {"a waiting TARA likewise", {{2, true, 0, 1}, {3, true, 5, 0, TA_TARA, 10}}, 2, kGaltExclusive, 10},
      {"a waiting NMR: its last GALT when that is smaller", {{2, true, 0, 1}, {3, true, 5, 1, TA_NMR, 10, 2, 7}}, 2,
       kGaltExclusive, 8},
      {"a waiting NMRA: its request when that is smaller", {{2, true, 0, 1}, {3, true, 5, 1, TA_NMRA, 10, 2, 12}},
       2, kGaltExclusive, 11},
      {"a waiting NMR equal to its last GALT", {{2, true, 0, 1}, {3, true, 5, 1, TA_NMR, 10, 2, 10}}, 2,
       kGaltExclusive, 11},
      {"a waiting NMR whose GALT is undefined: its request", {{2, false, 0, 1}, {3, true, 5, 1, TA_NMR, 10}}, 2,
       kGaltExclusive, 11},
      {"the least of two others", {{2, false, 0, 0}, {3, true, 5, 1}, {4, true, 3, 4}}, 2, kGaltExclusive, 6},
      {"the member setting the least gets the second least", {{2, true, 0, 0}, {3, true, 5, 1}, {4, true, 3, 4}},
       2, kGaltExclusive, 6},
      {"the others get the least", {{2, true, 0, 0}, {3, true, 5, 1}, {4, true, 3, 4}}, 4, kGaltExclusive, 0},
      {"a tie of two others", {{2, true, 0, 0}, {3, true, 5, 1}, {4, true, 4, 2}}, 3, kGaltExclusive, 0},
      {"a tie seen by one of the tied", {{2, false, 0, 0}, {3, true, 5, 1}, {4, true, 4, 2}}, 3, kGaltExclusive, 6},
      {"a final time stays final", {{2, true, 0, 1}, {3, true, kFinal, 1}}, 2, kGaltExclusive, kFinal},
      {"a lookahead beyond the range saturates", {{2, true, 0, 1}, {3, true, kFinal - 2, 5}}, 2, kGaltExclusive,
       kFinal},
      {"a forced inclusive qualifier", {{2, true, 0, 1}, {3, true, 5, 1}}, 2, kGaltInclusive, 6, kGaltInclusive},
  };
  for (const Row& row : rows) {
    std::vector<TimeState> states;
    for (const M& m : row.members) states.push_back(stateOf(m));
    // The view holds pointers into states, so it is built in a second loop once states has stopped
    // growing. Taking &states[i] while push_back still runs could leave dangling pointers after a
    // reallocation.
    TimeStates view;
    for (std::size_t i = 0; i < row.members.size(); ++i) view.emplace_back(row.members[i].handle, &states[i]);
    const std::map<unsigned, Galt> galts = computeGalts(*factory, view, row.defined);
    // A federate missing from the result keeps the default Galt, which then has to match an
    // undefined expectation. The row without members depends on this, since federate 2 is not in
    // its view.
    Galt galt;
    auto it = galts.find(row.federate);
    if (it != galts.end()) galt = it->second;
    Galt expected;
    expected.qualifier = row.qualifier;
    expected.value = integerTime(row.galt);
    EXPECT_TRUE(galt.sameAs(expected)) << row.what << ": " << text(galt) << " instead of " << text(expected);
    // An undefined GALT may come without a value, but if it has one it must be the final time, so
    // that code reading only the time sees no limit.
    if (galt.qualifier == kGaltUndefined && galt.value) {
      EXPECT_TRUE(galt.value->isFinal()) << row.what;
    }
  }
}

// Nothing at GALT may come (qualifier 1) only where every regulating member whose messages may
// come earliest sends only after that time: with lookahead 0, one waiting in a TAR or NMR, one
// whose last request was such while it waits in none, one held by its floor after it. Anything
// else at the least time (lookahead above 0, the available forms, a pending regulation) may send
// at it (qualifier 2).
TEST(CrcGalt, TheQualifierSaysWhetherAMessageAtGaltMayStillCome) {
  auto factory = zorv::makeLogicalTimeFactory(L"HLAinteger64Time");
  ASSERT_TRUE(factory);
  // A zero-lookahead member in a TAR to 10 is closed at 10, while an idle one at 10 after a TARA
  // is open there. Federate 2 sees both and gets the exclusive qualifier, because one open bound
  // at the least time is enough; federate 3 sees just the open one and gets exclusive; federate 4
  // sees just the closed one and gets inclusive. When a closed floor and the open sum meet, as
  // with floor 9 and 8 + 1, the floor decides and 9 is inclusive.
  const Row rows[] = {
      {"lookahead 0, waiting in a TAR", {{2, true, 0, 0}, {3, true, 5, 0, TA_TAR, 10}}, 2, kGaltInclusive, 10,
       kGaltComputed},
      {"lookahead 0, waiting in a TARA", {{2, true, 0, 0}, {3, true, 5, 0, TA_TARA, 10}}, 2, kGaltExclusive, 10,
       kGaltComputed},
      {"lookahead 0, waiting in an NMR below its GALT", {{2, true, 0, 0}, {3, true, 5, 0, TA_NMR, 10, 2, 12}}, 2,
       kGaltInclusive, 10, kGaltComputed},
      {"lookahead 0, an NMR held by its GALT", {{2, true, 0, 0}, {3, true, 5, 0, TA_NMR, 10, 2, 7}}, 2,
       kGaltInclusive, 7, kGaltComputed},
      {"lookahead 0, waiting in an NMRA", {{2, true, 0, 0}, {3, true, 5, 0, TA_NMRA, 10, 2, 12}}, 2, kGaltExclusive,
       10, kGaltComputed},
      {"lookahead 1, waiting in a TAR", {{2, true, 0, 0}, {3, true, 5, 1, TA_TAR, 10}}, 2, kGaltExclusive, 11,
       kGaltComputed},
      {"lookahead 0, idle after a TAR", {{2, true, 0, 0}, {3, true, 5, 0, TA_NONE, kNone, 0, kNone, TA_TAR}}, 2,
       kGaltInclusive, 5, kGaltComputed},
      {"lookahead 0, idle after an NMR", {{2, true, 0, 0}, {3, true, 5, 0, TA_NONE, kNone, 0, kNone, TA_NMR}}, 2,
       kGaltInclusive, 5, kGaltComputed},
      {"lookahead 0, idle after a TARA", {{2, true, 0, 0}, {3, true, 5, 0, TA_NONE, kNone, 0, kNone, TA_TARA}}, 2,
       kGaltExclusive, 5, kGaltComputed},
      {"lookahead 0, idle after a flush", {{2, true, 0, 0}, {3, true, 5, 0, TA_NONE, kNone, 0, kNone, TA_FQR}}, 2,
       kGaltExclusive, 5, kGaltComputed},
      {"lookahead 0, idle since its regulation began", {{2, true, 0, 0}, {3, true, 5, 0}}, 2, kGaltExclusive, 5,
       kGaltComputed},
      {"an open and a closed bound at one time: a message at it may still come",
       {{2, false, 0, 0}, {3, true, 5, 0, TA_TAR, 10}, {4, true, 10, 0, TA_NONE, kNone, 0, kNone, TA_TARA}}, 2,
       kGaltExclusive, 10, kGaltComputed},
      {"two closed bounds at one time",
       {{2, false, 0, 0}, {3, true, 5, 0, TA_TAR, 10}, {4, true, 10, 0, TA_NONE, kNone, 0, kNone, TA_NMR}}, 2,
       kGaltInclusive, 10, kGaltComputed},
      {"the open one sets the least; the closed one sees it",
       {{2, false, 0, 0}, {3, true, 5, 0, TA_TAR, 10}, {4, true, 10, 0, TA_NONE, kNone, 0, kNone, TA_TARA}}, 3,
       kGaltExclusive, 10, kGaltComputed},
      {"the open one sets the least; it sees the closed one",
       {{2, false, 0, 0}, {3, true, 5, 0, TA_TAR, 10}, {4, true, 10, 0, TA_NONE, kNone, 0, kNone, TA_TARA}}, 4,
       kGaltInclusive, 10, kGaltComputed},
      {"a closed floor above its time plus lookahead",
       {{2, true, 0, 0}, {3, true, 5, 1, TA_NONE, kNone, 0, kNone, TA_TARA, 9, true}}, 2, kGaltInclusive, 9,
       kGaltComputed},
      {"an open floor above its time plus lookahead",
       {{2, true, 0, 0}, {3, true, 5, 1, TA_NONE, kNone, 0, kNone, TA_TARA, 9, false}}, 2, kGaltExclusive, 9,
       kGaltComputed},
      {"a floor its time plus lookahead has passed", {{2, true, 0, 0}, {3, true, 9, 1, TA_TAR, 10, 0, kNone,
                                                                           TA_TAR, 9, true}},
       2, kGaltExclusive, 11, kGaltComputed},
      {"a closed floor equal to its open bound",
       {{2, true, 0, 0}, {3, true, 8, 1, TA_NONE, kNone, 0, kNone, TA_TARA, 9, true}}, 2, kGaltInclusive, 9,
       kGaltComputed},
      {"what a round of next events found lifts a held NMR",
       {{2, true, 0, 0}, {3, true, 5, 0, TA_NMR, 10, 2, 7, TA_NMR, kNone, false, 10, true}}, 2, kGaltInclusive, 10,
       kGaltComputed},
      {"a forced exclusive qualifier", {{2, true, 0, 0}, {3, true, 5, 0, TA_TAR, 10}}, 2, kGaltExclusive, 10,
       kGaltExclusive},
  };
  for (const Row& row : rows) {
    std::vector<TimeState> states;
    for (const M& m : row.members) states.push_back(stateOf(m));
    TimeStates view;
    for (std::size_t i = 0; i < row.members.size(); ++i) view.emplace_back(row.members[i].handle, &states[i]);
    const std::map<unsigned, Galt> galts = computeGalts(*factory, view, row.defined);
    Galt galt;
    auto it = galts.find(row.federate);
    if (it != galts.end()) galt = it->second;
    // Each row of this table expects a defined GALT, so time and qualifier both count in the
    // comparison. A right time with the wrong qualifier fails.
    Galt expected;
    expected.qualifier = row.qualifier;
    expected.value = integerTime(row.galt);
    EXPECT_TRUE(galt.sameAs(expected)) << row.what << ": " << text(galt) << " instead of " << text(expected);
  }
}

TEST(CrcGalt, FloatTimesAddTheirLookahead) {
  auto factory = zorv::makeLogicalTimeFactory(L"HLAfloat64Time");
  ASSERT_TRUE(factory);
  TimeState a, b;
  a.regulating = true;
  a.logicalTime = TimeValue(new rti1516e::HLAfloat64Time(2.5));
  a.lookahead = IntervalValue(new rti1516e::HLAfloat64Interval(0.25));
  b.regulating = true;
  b.pending = TA_TAR;
  b.requested = TimeValue(new rti1516e::HLAfloat64Time(3.0));
  b.lookahead = IntervalValue(new rti1516e::HLAfloat64Interval(0.5));
  // Member 2 gets b's requested time plus lookahead, 3.0 + 0.5 = 3.5, and member 3 gets a's
  // logical time plus lookahead, 2.5 + 0.25 = 2.75. These values are exact in binary, which is why
  // plain equality is enough.
  const auto galts = computeGalts(*factory, TimeStates{{2, &a}, {3, &b}});
  EXPECT_EQ(3.5, static_cast<const rti1516e::HLAfloat64Time&>(*galts.at(2).value).getTime());
  EXPECT_EQ(2.75, static_cast<const rti1516e::HLAfloat64Time&>(*galts.at(3).value).getTime());
}

// One constrained member as the regulation tables write it: its last grant as crc knows it
// (open: messages at that time may still reach it), a waiting request, and the GALT it may be
// deciding with (none given: only the undefined one it started with).
struct C {
  // Filled by position like M. {5, 2, false, true, TA_TARA, 7, kGaltExclusive, 7} reads: handle 5,
  // granted 2 with nothing more to come at 2, constrained, waiting in a TARA to 7, possibly
  // deciding with an exclusive GALT of 7.
  unsigned handle;
  long long granted;
  bool open;
  bool constrained = true;
  TimeAdvanceRequestType pending = TA_NONE;
  long long requested = kNone;
  unsigned qualifier = kGaltUndefined;
  long long galt = kNone;
};

// Sets the constrained side and a waiting request, and leaves regulating at its default, so such a
// member matters here through its reach and not through what it might send.
TimeState constrainedState(const C& c) {
  TimeState s;
  s.constrained = c.constrained;
  s.granted = integerTime(c.granted);
  s.grantOpen = c.open;
  s.pending = c.pending;
  s.requested = integerTime(c.requested);
  if (c.galt != kNone) {
    // The undefined GALT a member starts with lets a TAR pass whatever else it may hold. It has to
    // be cleared here, or the rows with a request held by GALT 1 would reach 100 instead of
    // staying at the last grant.
    s.mayHold.initial = false;
    s.mayHold.add(Galt{c.qualifier, integerTime(c.galt)});
  }
  return s;
}

// Narrows character by character, which suits the plain ASCII texts used as failure labels below;
// a character that does not fit a char would be changed by the cast.
std::string ascii(const wchar_t* text) {
  std::string out;
  for (; *text; ++text) out += static_cast<char>(*text);
  return out;
}

// The inverse of integerTime. The cast is unchecked, so pass only times that came from the integer
// factory.
long long integerOf(const TimeValue& time) {
  return time ? static_cast<const rti1516e::HLAinteger64Time&>(*time).getTime() : kNone;
}

TEST(CrcGalt, ARegulatorStartsFromTheLeastTimeWhoseMessagesLieBeyondEveryConstrainedReach) {
  auto factory = zorv::makeLogicalTimeFactory(L"HLAinteger64Time");
  ASSERT_TRUE(factory);
  struct RegRow {
    const char* what;
    long long own;        // the regulator's logical time; kNone: initial
    long long lookahead;  // kNone: zero
    std::vector<C> others;
    long long expected;
  };
  // The start t must satisfy t + lookahead > reach when the reach is closed, and >= when it is
  // open. For a closed 10 and lookahead 1 that gives 10, for an open 10 it gives 9, and with zero
  // lookahead 11 and 10. With lookahead 2 and reaches 10 closed, 15 open and 12 closed, the needs
  // are 9, 13 and 11, so the result is 13. A start below the regulator's own time is raised to
  // that time.
  const RegRow rows[] = {
      {"nobody constrained: its own time", 5, 1, {}, 5},
      {"from its initial time", kNone, 1, {}, 0},
      {"granted 10 by a TAR: its messages must come after 10", 0, 1, {{3, 10, false}}, 10},
      {"granted 10 by a TARA: they may come at 10", 0, 1, {{3, 10, true}}, 9},
      {"zero lookahead after a TAR", 0, kNone, {{3, 10, false}}, 11},
      {"zero lookahead after a TARA", 0, kNone, {{3, 10, true}}, 10},
      {"a long lookahead reaches back to the initial time", 0, 20, {{3, 10, false}}, 0},
      {"never below its own time", 30, 1, {{3, 10, false}}, 30},
      {"own time one short of enough", 9, 1, {{3, 10, false}}, 10},
      {"the furthest of several", 0, 2, {{3, 10, false}, {4, 15, true}, {5, 12, false}}, 13},
      {"a member not constrained counts for nothing", 0, 1, {{3, 50, false, false}}, 0},
      {"its own reach counts for nothing", 0, 1, {{2, 50, false}}, 0},
      {"granted the final time: nothing it sends can come after", 0, 1, {{3, kFinal, false}}, kFinal},
      {"waiting in NMR to the final time, held by GALT 1: no further than below 1", 0, 1,
       {{3, 0, true, true, TA_NMR, kFinal, kGaltExclusive, 1}}, 0},
      {"waiting in TAR to 100, held by GALT 1: its last grant", 0, 1,
       {{3, 0, true, true, TA_TAR, 100, kGaltExclusive, 1}}, 0},
      {"waiting in TAR to 100, which GALT 200 lets pass", 0, 1,
       {{3, 0, true, true, TA_TAR, 100, kGaltExclusive, 200}}, 100},
      {"waiting in TAR to 100 while it may still hold the undefined GALT it started with", 0, 1,
       {{3, 0, true, true, TA_TAR, 100}}, 100},
      {"granted 10, and a TAR to 100 held back", 0, 1, {{3, 10, false, true, TA_TAR, 100, kGaltExclusive, 1}}, 10},
      {"two held back and one let pass", 0, 1,
       {{3, 0, true, true, TA_TAR, 100, kGaltExclusive, 1},
        {4, 0, true, true, TA_NMR, kFinal, kGaltExclusive, 1},
        {5, 2, false, true, TA_TARA, 7, kGaltExclusive, 7}},
       6},
  };
  for (const RegRow& row : rows) {
    // Sized up front with one spare element, so pointers taken inside the loop stay valid. The
    // spare last element is a default state for the regulator itself.
    std::vector<TimeState> states(row.others.size() + 1);
    TimeStates view;
    bool selfListed = false;
    for (std::size_t i = 0; i < row.others.size(); ++i) {
      states[i] = constrainedState(row.others[i]);
      view.emplace_back(row.others[i].handle, &states[i]);
      selfListed = selfListed || row.others[i].handle == 2;
    }
    // The regulator must be in the view once. One row lists handle 2 among the others to show that
    // its own reach is left out, and there the spare state is not added.
    if (!selfListed) view.emplace_back(2, &states.back());
    const TimeValue own = integerTime(row.own);
    const IntervalValue lookahead = integerInterval(row.lookahead);
    const Regulation at = regulationTime(*factory, view, 2, own.get(), lookahead.get());
    ASSERT_TRUE(at.time) << row.what;
    EXPECT_EQ(row.expected, integerOf(at.time)) << row.what;
    // No GALT of the regulator's own is passed in this table, so nothing can hold its start back
    // and heldBy has to stay 0.
    EXPECT_EQ(0u, at.heldBy) << row.what;
  }
}

// The regulator's messages must pass the furthest reach of the others, closed where any reach
// at that time is closed, whatever its own arithmetic makes of its time plus lookahead; and it
// starts no earlier than a time the others' GALT already counted it from.
TEST(CrcGalt, ARegulatorIsGivenTheFurthestReachAsItsFloorAndKeepsWhatItWasCountedFrom) {
  auto factory = zorv::makeLogicalTimeFactory(L"HLAinteger64Time");
  ASSERT_TRUE(factory);
  struct FloorRow {
    const char* what;
    long long own;
    // A lower bound beside the regulator's own time. With a closed reach of 10 and lookahead 1 the
    // start must be at least 10, so 20 here gives 20, while 5 changes nothing and the result stays
    // 10.
    long long atLeast;  // kNone: none
    std::vector<C> others;
    long long time;
    long long floor;  // kNone: none
    bool floorOpen;
  };
  // The floor is the furthest reach itself, not the start time: an open reach of 15 with lookahead
  // 1 gives start 14 and floor 15. If an open and a closed reach meet at 15, the closed one wins
  // and the start moves to 15. A regulator already at 30 still gets floor 10, though it starts
  // beyond it. In the rows where floor is kNone, floorOpen is not compared.
  const FloorRow rows[] = {
      {"nobody constrained: no floor", 5, kNone, {}, 5, kNone, true},
      {"granted 10 by a TAR", 0, kNone, {{3, 10, false}}, 10, 10, false},
      {"granted 10 by a TARA", 0, kNone, {{3, 10, true}}, 9, 10, true},
      {"the furthest of several", 0, kNone, {{3, 10, false}, {4, 15, true}, {5, 12, false}}, 14, 15, true},
      {"an open and a closed reach at one time", 0, kNone, {{3, 15, true}, {4, 15, false}}, 15, 15, false},
      {"its own time clears them: the floor stays", 30, kNone, {{3, 10, false}}, 30, 10, false},
      {"counted from 20 while pending", 0, 20, {{3, 10, false}}, 20, 10, false},
      {"counted from 5 while pending: the reach needs more", 0, 5, {{3, 10, false}}, 10, 10, false},
      {"counted from 5, nobody constrained", 0, 5, {}, 5, kNone, true},
  };
  for (const FloorRow& row : rows) {
    std::vector<TimeState> states(row.others.size() + 1);
    TimeStates view;
    for (std::size_t i = 0; i < row.others.size(); ++i) {
      states[i] = constrainedState(row.others[i]);
      view.emplace_back(row.others[i].handle, &states[i]);
    }
    view.emplace_back(2, &states.back());
    const TimeValue own = integerTime(row.own), atLeast = integerTime(row.atLeast);
    const IntervalValue lookahead = integerInterval(1);
    // The null before atLeast means that no GALT of the regulator's own limits it here; that limit
    // has its own test below.
    const Regulation at = regulationTime(*factory, view, 2, own.get(), lookahead.get(), nullptr, atLeast.get());
    EXPECT_EQ(row.time, integerOf(at.time)) << row.what;
    if (row.floor == kNone) {
      EXPECT_FALSE(at.floor.time) << row.what;
    } else {
      ASSERT_TRUE(at.floor.time) << row.what;
      EXPECT_EQ(row.floor, integerOf(at.floor.time)) << row.what;
      EXPECT_EQ(row.floorOpen, at.floor.open) << row.what;
    }
  }
}

// A constrained member's reach, request kind by request kind, against the widest GALT it may
// be deciding with: one that holds the request, one that lets it pass, an undefined one.
TEST(CrcGalt, AWaitingRequestReachesAsFarAsTheWidestGaltItMayHoldLetsIt) {
  struct Sent {
    unsigned qualifier;
    long long galt;
  };
  struct ReachRow {
    const char* what;
    TimeAdvanceRequestType kind;
    long long requested;
    bool initial;  // it may still hold the undefined GALT it started with
    std::vector<Sent> sent;
    long long reach;  // granted 3 (open) when nothing further
    bool open;
  };
  // A held TAR or TARA adds nothing, so the reach stays at the last grant, but a held next-message
  // request may be granted anything up to its GALT: 7 open for an exclusive GALT of 7, 7 closed
  // for an inclusive one. The initial undefined GALT lets TAR, TARA and FQR reach their full time,
  // but not an NMR that has been sent a GALT. FQR reaches the lesser of its time and the GALT.
  // When passing, TAR and NMR end closed, while TARA, NMRA and FQR end open.
  const ReachRow rows[] = {
      {"TAR held", TA_TAR, 10, false, {{kGaltExclusive, 10}}, 3, true},
      {"TAR passes", TA_TAR, 10, false, {{kGaltExclusive, 11}}, 10, false},
      {"TAR passes an inclusive GALT at its time", TA_TAR, 10, false, {{kGaltInclusive, 10}}, 10, false},
      {"TAR, GALT sent undefined", TA_TAR, 10, false, {{kGaltUndefined, kFinal}}, 10, false},
      {"TAR, the initial undefined GALT", TA_TAR, 10, true, {}, 10, false},
      {"TAR, the initial one beside a GALT that holds it", TA_TAR, 10, true, {{kGaltExclusive, 4}}, 10, false},
      {"TAR, the widest of those sent lets it pass", TA_TAR, 10, false,
       {{kGaltExclusive, 4}, {kGaltExclusive, 12}, {kGaltExclusive, 5}}, 10, false},
      {"TARA held", TA_TARA, 10, false, {{kGaltExclusive, 9}}, 3, true},
      {"TARA passes at its GALT", TA_TARA, 10, false, {{kGaltExclusive, 10}}, 10, true},
      {"TARA, undefined", TA_TARA, 10, true, {}, 10, true},
      {"NMR held: below its GALT", TA_NMR, 10, false, {{kGaltExclusive, 7}}, 7, true},
      {"NMR held by an inclusive GALT: up to it", TA_NMR, 10, false, {{kGaltInclusive, 7}}, 7, false},
      {"NMR passes", TA_NMR, 10, false, {{kGaltExclusive, 11}}, 10, false},
      {"NMR, GALT sent undefined", TA_NMR, 10, false, {{kGaltUndefined, kFinal}}, 10, false},
      {"NMR waited, so it took a GALT sent, not the initial one", TA_NMR, 10, true, {{kGaltExclusive, 7}}, 7, true},
      {"NMR to the final time held by GALT 1", TA_NMR, kFinal, false, {{kGaltExclusive, 1}}, 3, true},
      {"NMRA held: up to its GALT", TA_NMRA, 10, false, {{kGaltExclusive, 7}}, 7, true},
      {"NMRA passes at its GALT", TA_NMRA, 10, false, {{kGaltExclusive, 10}}, 10, true},
      {"NMRA, undefined", TA_NMRA, 10, false, {{kGaltUndefined, kFinal}}, 10, true},
      {"FQR beyond its GALT: up to the GALT", TA_FQR, 10, false, {{kGaltExclusive, 7}}, 7, true},
      {"FQR below its GALT: its time", TA_FQR, 10, false, {{kGaltExclusive, 12}}, 10, true},
      {"FQR, undefined", TA_FQR, 10, true, {{kGaltExclusive, 7}}, 10, true},
  };
  for (const ReachRow& row : rows) {
    TimeState s;
    s.constrained = true;
    // A grant of 3, open, is the fallback in each row and also the lower limit. An NMR held by
    // GALT 1 could go no further than 1, which lies behind this grant, so the reach remains 3 and
    // open.
    s.granted = integerTime(3);
    s.grantOpen = true;
    s.pending = row.kind;
    s.requested = integerTime(row.requested);
    s.mayHold.initial = row.initial;
    // Several GALTs may be in play at once, because it is not known which one the member is
    // deciding with. The row with 4, 12 and 5 has the widest in the middle, so taking the first or
    // the last would fail: only 12 lets a TAR to 10 pass.
    for (const Sent& g : row.sent) s.mayHold.add(Galt{g.qualifier, integerTime(g.galt)});
    const Reach reach = reachOf(s);
    EXPECT_EQ(row.reach, integerOf(reach.time)) << row.what;
    EXPECT_EQ(row.open, reach.open) << row.what;
  }
  // The waiting request must be disregarded when constrained is not set, even though it would pass
  // here.
  TimeState free;
  free.pending = TA_TAR;
  free.requested = integerTime(10);
  EXPECT_FALSE(reachOf(free).time) << "a member not constrained has no reach";
}

TEST(CrcGalt, AConstrainedRegulatorStaysWithinItsOwnGalt) {
  auto factory = zorv::makeLogicalTimeFactory(L"HLAinteger64Time");
  ASSERT_TRUE(factory);
  struct CapRow {
    const char* what;
    long long own;
    unsigned qualifier;  // of its own GALT
    long long galt;
    long long expected;
    unsigned heldBy;
  };
  // The other member's closed reach of 50 asks for a start of 50 with lookahead 1. Own GALT 1 cuts
  // that to 1 and names member 3 as the one whose reach is not cleared; own GALT 60 or exactly 50
  // leaves 50 with nobody named. An own time of 5 beyond GALT 1 is not lowered, yet member 3 is
  // still named, as 5 + 1 does not pass 50.
  const CapRow rows[] = {
      {"its GALT 1 lies below what the other's reach needs", 0, kGaltExclusive, 1, 1, 3},
      {"its GALT lies beyond", 0, kGaltExclusive, 60, 50, 0},
      {"its GALT is just what is needed", 0, kGaltExclusive, 50, 50, 0},
      {"its GALT is undefined", 0, kGaltUndefined, kFinal, 50, 0},
      {"its own time beyond its GALT stays", 5, kGaltExclusive, 1, 5, 3},
  };
  for (const CapRow& row : rows) {
    TimeState other = constrainedState(C{3, 50, false});
    TimeState self;
    const TimeStates view{{2, &self}, {3, &other}};
    const TimeValue own = integerTime(row.own);
    const IntervalValue lookahead = integerInterval(1);
    const Galt galt{row.qualifier, integerTime(row.galt)};
    const Regulation at = regulationTime(*factory, view, 2, own.get(), lookahead.get(), &galt);
    EXPECT_EQ(row.expected, integerOf(at.time)) << row.what;
    EXPECT_EQ(row.heldBy, at.heldBy) << row.what;
    // When the start is cut short, the result also reports the reach that was not cleared, here 50
    // and closed. It is checked only in the rows that name a member.
    if (row.heldBy) {
      EXPECT_EQ(50, integerOf(at.heldReach.time)) << row.what;
      EXPECT_FALSE(at.heldReach.open) << row.what;
    }
  }
}

TEST(CrcGalt, AFloatRegulatorStartsAtExactlyTheLeastSafeTime) {
  auto factory = zorv::makeLogicalTimeFactory(L"HLAfloat64Time");
  ASSERT_TRUE(factory);
  struct FloatRow {
    double reach;
    double lookahead;
    double own;
  };
  // The values probe rounding. Adding 1e-20 to 3, or 1.0 to 1e300, gives back the same double, so
  // a closed reach there needs the next double above it. With lookahead equal to the reach, as in
  // 1.0 and 1.0, a closed reach needs a tiny time above zero. In the row with own time 4.5, 4.5 +
  // 1.0 already passes 5, so the start stays at 4.5.
  const FloatRow rows[] = {{10.0, 1.0, 0.0},   {10.0, 0.1, 0.0}, {10.0, 0.0, 0.0},   {1.0, 1.0, 0.0},
                           {1.0, 0.5, 0.0},    {3.0, 1e-20, 0.0}, {1e-300, 0.0, 0.0}, {1e300, 1.0, 0.0},
                           {5.0, 1.0, 4.5},    {0.0, 1.0, 0.0},   {2.5, 2.5, 0.0}};
  for (bool open : {false, true})
    for (const FloatRow& row : rows) {
      SCOPED_TRACE("reach " + std::to_string(row.reach) + (open ? " open" : " closed") + ", lookahead " +
                   std::to_string(row.lookahead) + ", own time " + std::to_string(row.own));
      TimeState constrained;
      constrained.constrained = true;
      constrained.granted = TimeValue(new rti1516e::HLAfloat64Time(row.reach));
      constrained.grantOpen = open;
      TimeState regulator;
      const TimeStates view{{2, &regulator}, {3, &constrained}};
      const rti1516e::HLAfloat64Interval interval(row.lookahead);
      const rti1516e::HLAfloat64Time own(row.own);
      const Regulation at = regulationTime(*factory, view, 2, &own, &interval);
      ASSERT_TRUE(at.time);
      const double t = static_cast<const rti1516e::HLAfloat64Time&>(*at.time).getTime();
      // The earliest it may send, as its federate's library adds it, lies beyond the reach;
      // from the double just below, it would not (unless that is below its own time).
      rti1516e::HLAfloat64Time earliest(t);
      // The check adds with the time type's own operator instead of comparing with reach minus
      // lookahead, because the rounded sum decides which messages may be sent and the two can
      // differ in the last bit.
      earliest += interval;
      if (open)
        EXPECT_GE(earliest.getTime(), row.reach) << "from " << t;
      else
        EXPECT_GT(earliest.getTime(), row.reach) << "from " << t;
      EXPECT_GE(t, row.own);
      // Proves that the start is the least possible: one double lower, the sum no longer clears
      // the reach. A start equal to its own time is exempt, since it could not be lower anyway. As
      // the own times are not negative, t is positive here and nextafter towards 0.0 steps down.
      if (t > row.own) {
        rti1516e::HLAfloat64Time before(std::nextafter(t, 0.0));
        before += interval;
        if (open)
          EXPECT_LT(before.getTime(), row.reach) << "from " << t;
        else
          EXPECT_LE(before.getTime(), row.reach) << "from " << t;
      }
    }
  // Behind a TAR grant at 1 with lookahead 1: 1 + t rounds above 1 only past half a unit of 1.
  TimeState granted;
  granted.constrained = true;
  granted.granted = TimeValue(new rti1516e::HLAfloat64Time(1.0));
  granted.grantOpen = false;
  TimeState regulator;
  const rti1516e::HLAfloat64Interval one(1.0);
  const Regulation at = regulationTime(*factory, TimeStates{{2, &regulator}, {3, &granted}}, 2, nullptr, &one);
  // Doubles just above 1 are 2^-52 apart, so 1 + 2^-53 lies exactly halfway and rounds to the even
  // neighbour, which is 1. The least time that works is therefore the next double after 2^-53. The
  // null own time in the call means the initial time.
  EXPECT_EQ(std::nextafter(std::ldexp(1.0, -53), 1.0), static_cast<const rti1516e::HLAfloat64Time&>(*at.time).getTime());
}

// The time a federate-information answer tells as text, against what crc knows.
TEST(CrcGalt, ATimeToldAsTextCountsOnlyWhereItReadsBeyondWhatCrcKnows) {
  auto integers = zorv::makeLogicalTimeFactory(L"HLAinteger64Time");
  auto floats = zorv::makeLogicalTimeFactory(L"HLAfloat64Time");
  ASSERT_TRUE(integers && floats);
  struct TextRow {
    const wchar_t* text;
    long long known;
    bool readable;
    long long beyond;  // kNone: nothing beyond
  };
  // A text counts only if it reads as a whole: "12x", "?" and the empty text are unreadable and
  // give no time, while a leading blank is accepted. Being readable does not mean being new: "9",
  // "10" and "-5" against a known 10 give nothing beyond it. With nothing known, "12" counts as it
  // stands.
  const TextRow integerRows[] = {
      {L"10", 10, true, kNone},  {L"9", 10, true, kNone},  {L"12", 10, true, 12},
      {L"12", kNone, true, 12},  {L"", 10, false, kNone},  {L"?", 10, false, kNone},
      {L"12x", 10, false, kNone}, {L" 12", 10, true, 12},  {L"-5", 10, true, kNone},
      {L"9223372036854775807", 10, true, kFinal},
  };
  for (const TextRow& row : integerRows) {
    // Starts as the opposite of what is expected, so the row passes only if toldBeyond writes the
    // flag in both the readable and the unreadable case.
    bool readable = !row.readable;
    const TimeValue known = integerTime(row.known);
    const TimeValue beyond = toldBeyond(*integers, row.text, known.get(), &readable);
    EXPECT_EQ(row.readable, readable) << ascii(row.text);
    EXPECT_EQ(row.beyond, integerOf(beyond)) << ascii(row.text);
  }
  // A float time's text is rounded: the latest double that reads no more than it.
  for (double value : {10.5, 123456.7, 1e-7, 0.1, 99.99999}) {
    const rti1516e::HLAfloat64Time told(value);
    const rti1516e::HLAfloat64Time known(0.0);
    const TimeValue beyond = toldBeyond(*floats, told.toString(), &known);
    ASSERT_TRUE(beyond) << value;
    const double b = static_cast<const rti1516e::HLAfloat64Time&>(*beyond).getTime();
    // Together these pin b down: it is not before the time really meant, it prints as the same
    // text, and the next double up prints differently. Towards 2 * b is upwards because the values
    // are positive.
    EXPECT_GE(b, value);
    EXPECT_EQ(told.toString(), rti1516e::HLAfloat64Time(b).toString()) << value;
    EXPECT_NE(told.toString(), rti1516e::HLAfloat64Time(std::nextafter(b, 2 * b)).toString()) << value;
  }
  // 10.000001 prints like 10 at the precision of the text, so the comparison has to be made on
  // what the text can tell and not on the double it came from.
  const rti1516e::HLAfloat64Time ten(10.0), nearTen(10.000001);
  EXPECT_FALSE(toldBeyond(*floats, nearTen.toString(), &ten)) << "it reads as crc's own 10: nothing new";
}

TEST(CrcGalt, AMemberAboutToRegulateHoldsTheOthersAtItsTime) {
  auto factory = zorv::makeLogicalTimeFactory(L"HLAinteger64Time");
  ASSERT_TRUE(factory);
  TimeState waiting, other;
  waiting.regulationPending = true;
  waiting.regulationTime = integerTime(9);
  // Logical time plus lookahead would give 3; the expected 10 comes from the pending regulation
  // time 9 plus lookahead 1. The qualifier is 2 because a message at 10 itself may still come.
  waiting.logicalTime = integerTime(2);
  waiting.lookahead = integerInterval(1);
  const auto galts = computeGalts(*factory, TimeStates{{2, &waiting}, {3, &other}});
  EXPECT_EQ("10 q2", text(galts.at(3)));
  // The other member neither regulates nor is about to, so it puts no limit on member 2. Using
  // at() also requires computeGalts to list a member whose GALT is undefined.
  EXPECT_EQ("undefined", text(galts.at(2)));
}

TEST(CrcGalt, ARequestPassesBelowGaltAndAtItWhenInclusiveOrAvailable) {
  struct PassRow {
    long long time;
    TimeAdvanceRequestType kind;
    unsigned qualifier;
    long long galt;
    bool passes;
  };
  // Below the GALT a request passes, beyond it none does: a TARA to 11 fails against an inclusive
  // 10. At the GALT itself, TARA and NMRA pass, while TAR and NMR need the inclusive qualifier. An
  // undefined GALT lets a request pass whatever value it carries, as with 10 against 0 and 11
  // against 10.
  const PassRow rows[] = {
      {10, TA_TAR, kGaltUndefined, 0, true},   {9, TA_TAR, kGaltExclusive, 10, true},
      {10, TA_TAR, kGaltExclusive, 10, false}, {10, TA_TARA, kGaltExclusive, 10, true},
      {10, TA_NMR, kGaltExclusive, 10, false}, {10, TA_NMRA, kGaltExclusive, 10, true},
      {10, TA_TAR, kGaltInclusive, 10, true},  {11, TA_TARA, kGaltInclusive, 10, false},
      {11, TA_TAR, kGaltUndefined, 10, true},
  };
  for (const PassRow& row : rows) {
    Galt galt;
    galt.qualifier = row.qualifier;
    galt.value = integerTime(row.galt);
    EXPECT_EQ(row.passes, passes(rti1516e::HLAinteger64Time(row.time), row.kind, galt))
        << row.time << " kind " << row.kind << " against " << text(galt);
  }
}

}  // namespace
