#pragma once
// The greatest available logical time (GALT) crc computes for each member from every other
// regulating member's time, lookahead and pending request, as plain functions over the
// members' time states, so that they can be checked on their own. Times and intervals are
// values of the federation's time implementation, shared and never changed once made.
#include <RTI/LogicalTime.h>
#include <RTI/LogicalTimeFactory.h>
#include <RTI/LogicalTimeInterval.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "messages/TimeAdvanceRequestType.h"

namespace zorv::crc {

using TimeValue = std::shared_ptr<const rti1516e::LogicalTime>;
using IntervalValue = std::shared_ptr<const rti1516e::LogicalTimeInterval>;

// GALT qualifiers: undefined; a request at GALT may be granted; a request needs a time below
// GALT (the available forms may be granted at it).
constexpr unsigned kGaltUndefined = 0;
constexpr unsigned kGaltInclusive = 1;
constexpr unsigned kGaltExclusive = 2;

struct Galt {
  unsigned qualifier = kGaltUndefined;
  // The final time while undefined, so that nothing an LRC takes from it bounds anything.
  TimeValue value;
  // Undefined GALTs are equal whatever their value.
  bool sameAs(const Galt& other) const;
};

// What crc knows of one member's time management. A null time is the initial time, a null
// lookahead zero.
struct TimeState {
  bool regulating = false;
  bool constrained = false;
  TimeValue logicalTime;
  IntervalValue lookahead;
  // A request that has not been granted yet (TAR, TARA, NMR, NMRA), with its time.
  TimeAdvanceRequestType pending = TA_NONE;
  TimeValue requested;
  // The GALT last sent to the member; null value when none was sent yet.
  Galt lastSent;
  // The furthest time a constrained member may have been granted, as far as crc knows: the
  // time it became constrained at, or that of its last request or next-message grant. Null
  // while it is not constrained. reachOpen: a message at that time may still reach it (it
  // became constrained there, or the request or grant was of an available form or a flush),
  // as opposed to a TAR or NMR, after whose grant nothing at that time may come.
  TimeValue reach;
  bool reachOpen = true;
  // Asked for regulation (118) and not yet answered: it counts toward the others' GALT from
  // `regulationTime`, the time it will be regulating at as crc knows it now.
  bool regulationPending = false;
  TimeValue regulationTime;
};

// The members' time states, by handle.
using TimeStates = std::vector<std::pair<unsigned, const TimeState*>>;

// GALT of every member: the least, over regulating members other than it, of their term plus
// their lookahead. The term is the requested time of a pending TAR or TARA, the smaller of the
// requested time and the GALT last sent to it for a pending NMR or NMRA, and the logical time
// otherwise. Undefined without such a member; the qualifier of a defined GALT is
// `definedQualifier`. Linear in the members: each member's GALT is the least bound, or the
// second least for the member that sets the least.
std::map<unsigned, Galt> computeGalts(rti1516e::LogicalTimeFactory& factory, const TimeStates& members,
                                      unsigned definedQualifier = kGaltExclusive);

// The time a member becomes regulating at with this lookahead: the least time, never below its
// own logical time (null: initial), from which every time-stamped message it may send (at or
// after that time plus the lookahead) lies beyond the reach of every other constrained member:
// later than it, or at it where that reach is open.
TimeValue regulationTime(rti1516e::LogicalTimeFactory& factory, const TimeStates& members, unsigned regulator,
                         const rti1516e::LogicalTime* ownTime, const rti1516e::LogicalTimeInterval* lookahead);

// Whether a request of that kind at that time may be granted against the GALT: undefined, below
// it, or at it with the inclusive qualifier or an available form.
bool passes(const rti1516e::LogicalTime& time, TimeAdvanceRequestType kind, const Galt& galt);

// Time plus interval, saturating at the final time.
TimeValue plus(rti1516e::LogicalTimeFactory& factory, const rti1516e::LogicalTime& time,
               const rti1516e::LogicalTimeInterval* interval);

}  // namespace zorv::crc
