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

// Whether a request of that kind at that time may be granted against the GALT: undefined, below
// it, or at it with the inclusive qualifier or an available form.
bool passes(const rti1516e::LogicalTime& time, TimeAdvanceRequestType kind, const Galt& galt);

// Time plus interval, saturating at the final time.
TimeValue plus(rti1516e::LogicalTimeFactory& factory, const rti1516e::LogicalTime& time,
               const rti1516e::LogicalTimeInterval* interval);

}  // namespace zorv::crc
