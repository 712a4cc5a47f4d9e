// The GALT crc computes, on its own: per member, the least over the other regulating members
// of their term (logical time, or the requested time of a waiting request, or for a waiting
// next-message request the GALT last sent to it when smaller) plus their lookahead; and whether
// a request passes a GALT; and the time a late regulator becomes regulating at, so that nothing it
// sends reaches into a constrained member's past. Tables with integer times (exact) and a few
// float ones.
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
using zorv::TA_NMR;
using zorv::TA_NMRA;
using zorv::TA_NONE;
using zorv::TA_TAR;
using zorv::TA_TARA;
using zorv::TimeAdvanceRequestType;

namespace {

constexpr long long kFinal = std::numeric_limits<long long>::max();
constexpr long long kNone = -1;  // no value: the initial time, zero, nothing sent

TimeValue integerTime(long long v) {
  return v == kNone ? nullptr : TimeValue(new rti1516e::HLAinteger64Time(v));
}
IntervalValue integerInterval(long long v) {
  return v == kNone ? nullptr : IntervalValue(new rti1516e::HLAinteger64Interval(v));
}

// One member as the tables write it.
struct M {
  unsigned handle;
  bool regulating;
  long long logical;    // kNone: initial
  long long lookahead;  // kNone: zero
  TimeAdvanceRequestType pending = TA_NONE;
  long long requested = kNone;
  unsigned sentQualifier = kGaltUndefined;
  long long sent = kNone;
};

TimeState stateOf(const M& m) {
  TimeState s;
  s.regulating = m.regulating;
  s.logicalTime = integerTime(m.logical);
  s.lookahead = integerInterval(m.lookahead);
  s.pending = m.pending;
  s.requested = integerTime(m.requested);
  s.lastSent.qualifier = m.sentQualifier;
  s.lastSent.value = integerTime(m.sent);
  return s;
}

struct Row {
  const char* what;
  std::vector<M> members;
  unsigned federate;
  unsigned qualifier;  // expected
  long long galt;      // expected; ignored when undefined
  unsigned defined = kGaltExclusive;
};

std::string text(const Galt& g) {
  if (g.qualifier == kGaltUndefined) return "undefined";
  return std::to_string(static_cast<const rti1516e::HLAinteger64Time&>(*g.value).getTime()) + " q" +
         std::to_string(g.qualifier);
}

TEST(CrcGalt, IsTheLeastOtherRegulatingTermPlusLookahead) {
  auto factory = zorv::makeLogicalTimeFactory(L"HLAinteger64Time");
  ASSERT_TRUE(factory);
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
    TimeStates view;
    for (std::size_t i = 0; i < row.members.size(); ++i) view.emplace_back(row.members[i].handle, &states[i]);
    const std::map<unsigned, Galt> galts = computeGalts(*factory, view, row.defined);
    Galt galt;
    auto it = galts.find(row.federate);
    if (it != galts.end()) galt = it->second;
    Galt expected;
    expected.qualifier = row.qualifier;
    expected.value = integerTime(row.galt);
    EXPECT_TRUE(galt.sameAs(expected)) << row.what << ": " << text(galt) << " instead of " << text(expected);
    if (galt.qualifier == kGaltUndefined && galt.value) {
      EXPECT_TRUE(galt.value->isFinal()) << row.what;
    }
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
  const auto galts = computeGalts(*factory, TimeStates{{2, &a}, {3, &b}});
  EXPECT_EQ(3.5, static_cast<const rti1516e::HLAfloat64Time&>(*galts.at(2).value).getTime());
  EXPECT_EQ(2.75, static_cast<const rti1516e::HLAfloat64Time&>(*galts.at(3).value).getTime());
}

// One constrained member as the regulation tables write it: how far it may have been granted,
// and whether messages at that time may still reach it.
struct C {
  unsigned handle;
  long long reach;
  bool open;
  bool constrained = true;
};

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
      {"a reach at the final time", 0, 1, {{3, kFinal, false}}, kFinal},
  };
  for (const RegRow& row : rows) {
    std::vector<TimeState> states(row.others.size() + 1);
    TimeStates view;
    bool selfListed = false;
    for (std::size_t i = 0; i < row.others.size(); ++i) {
      states[i].constrained = row.others[i].constrained;
      states[i].reach = integerTime(row.others[i].reach);
      states[i].reachOpen = row.others[i].open;
      view.emplace_back(row.others[i].handle, &states[i]);
      selfListed = selfListed || row.others[i].handle == 2;
    }
    if (!selfListed) view.emplace_back(2, &states.back());
    const TimeValue own = integerTime(row.own);
    const IntervalValue lookahead = integerInterval(row.lookahead);
    const TimeValue at = regulationTime(*factory, view, 2, own.get(), lookahead.get());
    ASSERT_TRUE(at) << row.what;
    EXPECT_EQ(row.expected, static_cast<const rti1516e::HLAinteger64Time&>(*at).getTime()) << row.what;
  }
}

TEST(CrcGalt, AFloatRegulatorStartsJustPastWhatAClosedReachNeeds) {
  auto factory = zorv::makeLogicalTimeFactory(L"HLAfloat64Time");
  ASSERT_TRUE(factory);
  for (bool open : {false, true}) {
    SCOPED_TRACE(open ? "granted 10 by a TARA" : "granted 10 by a TAR");
    TimeState constrained;
    constrained.constrained = true;
    constrained.reach = TimeValue(new rti1516e::HLAfloat64Time(10.0));
    constrained.reachOpen = open;
    TimeState regulator;
    const TimeStates view{{2, &regulator}, {3, &constrained}};
    for (double lookahead : {1.0, 0.1, 0.0}) {
      const rti1516e::HLAfloat64Interval interval(lookahead);
      const TimeValue at = regulationTime(*factory, view, 2, nullptr, &interval);
      ASSERT_TRUE(at);
      const double t = static_cast<const rti1516e::HLAfloat64Time&>(*at).getTime();
      // The earliest it may send, as its federate's library adds it, lies beyond the reach;
      // from the time just before, it would not.
      rti1516e::HLAfloat64Time earliest(t);
      earliest += interval;
      rti1516e::HLAfloat64Time before(std::nextafter(t, 0.0));
      before += interval;
      if (open) {
        EXPECT_GE(earliest.getTime(), 10.0) << "lookahead " << lookahead << ", from " << t;
        EXPECT_LT(before.getTime(), 10.0) << "lookahead " << lookahead << ", from " << t;
      } else {
        EXPECT_GT(earliest.getTime(), 10.0) << "lookahead " << lookahead << ", from " << t;
        EXPECT_LE(before.getTime(), 10.0) << "lookahead " << lookahead << ", from " << t;
      }
    }
  }
}

TEST(CrcGalt, AMemberAboutToRegulateHoldsTheOthersAtItsTime) {
  auto factory = zorv::makeLogicalTimeFactory(L"HLAinteger64Time");
  ASSERT_TRUE(factory);
  TimeState waiting, other;
  waiting.regulationPending = true;
  waiting.regulationTime = integerTime(9);
  waiting.logicalTime = integerTime(2);
  waiting.lookahead = integerInterval(1);
  const auto galts = computeGalts(*factory, TimeStates{{2, &waiting}, {3, &other}});
  EXPECT_EQ("10 q2", text(galts.at(3)));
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
