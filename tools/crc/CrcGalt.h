#pragma once
// The greatest available logical time (GALT) crc computes for each member from every other
// regulating member's time, lookahead and pending request, as plain functions over the
// members' time states, so that they can be checked on their own. Times and intervals are
// values of the federation's time implementation, shared and never changed once made.
#include <RTI/LogicalTime.h>
#include <RTI/LogicalTimeFactory.h>
#include <RTI/LogicalTimeInterval.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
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
// What computeGalts is given instead of a fixed qualifier: 1 where nothing at GALT may come
// any more, 2 otherwise.
constexpr unsigned kGaltComputed = 0;

struct Galt {
  unsigned qualifier = kGaltUndefined;
  // The final time while undefined, so that nothing an LRC takes from it bounds anything.
  TimeValue value;
  // Undefined GALTs are equal whatever their value.
  bool sameAs(const Galt& other) const;
};

// The GALTs a member may be deciding its requests with. Its LRC grants itself from the last GALT
// it took, which may be any crc sent it and it had not yet taken: the one in force when crc sent
// the federate-information request (180) the member last answered, and every one sent since (its
// time messages and its answer come to crc in the order sent); before its first answer, also the
// undefined GALT every member starts with. A request passes for crc where it passes the widest.
struct GaltWindow {
  // The member may still hold the undefined GALT it started with.
  bool initial = true;
  // Some GALT was sent within the window; `widest` is the widest of those.
  bool sent = false;
  Galt widest;
  // Takes in a GALT sent to the member.
  void add(const Galt& galt);
  // The widest GALT a request of that kind may have been decided with. A next-message request
  // the member told (123) waited when it was made, so it took a GALT crc sent; any other
  // request may have met the initial one.
  Galt forKind(TimeAdvanceRequestType kind) const;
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
  // The GALTs it may be deciding its requests with.
  GaltWindow mayHold;
  // While constrained: the furthest time crc knows it may have been granted: the time it became
  // constrained at, a next-message grant, a request crc counts as granted, the bound of a flush,
  // the time it told in its federate information (181), a regulation's start. Null while it is
  // not constrained. grantOpen: a message at that time may still reach it (it became
  // constrained or regulating there, or the grant was of an available form or a flush), as
  // opposed to a TAR or NMR grant, after which nothing at that time may come.
  TimeValue granted;
  bool grantOpen = true;
  // Asked for regulation (118) and not yet answered: it counts toward the others' GALT from
  // `regulationTime`, the time it will be regulating at as crc knows it now.
  bool regulationPending = false;
  TimeValue regulationTime;
  // The kind of its last advance request, as its LRC keeps it (beginning regulation counts as a
  // TARA): with lookahead 0, after a TAR or NMR nothing at its logical time may be sent.
  TimeAdvanceRequestType lastKind = TA_NONE;
  // The floor crc gave it with its regulation (119): its messages come after it (closed) or at
  // or after it, whatever its logical time. Null: none.
  TimeValue sendFloor;
  bool sendFloorClosed = false;
  // While it waits in a next-message request: how early it may send from the moment crc asked
  // where its next messages lie (a round of next events), as the answers told. Null: none.
  TimeValue nextEventFloor;
  bool nextEventFloorClosed = false;
  // Counts its requests, grants and changes of regulation or constraint: a request made after a
  // grant is another one, even at the same time (a round of next events asked about the one before).
  std::uint64_t requestSerial = 0;
};

// The earliest time a member's time-stamped messages may carry, and whether they come only
// after it (closed).
struct Bound {
  TimeValue time;
  bool closed = false;
};

// Whether a comes strictly before b: earlier, or open where b is closed at the same time. Both
// times are set.
bool before(const Bound& a, const Bound& b);
// The earlier of two bounds; at equal times the open one.
Bound earlier(const Bound& a, const Bound& b);
// The later of two bounds; at equal times the closed one.
Bound later(const Bound& a, const Bound& b);

// What a regulating member (or one whose regulation is pending) may send from now on, as crc
// knows it: its term plus its lookahead (the term as in computeGalts), closed where its
// lookahead is 0 and its request (a waiting TAR or NMR, or the last one while it waits in none)
// lets nothing at that time go, and no earlier than the floors it was given. Null time for a
// member that does not regulate.
Bound sendBound(rti1516e::LogicalTimeFactory& factory, const TimeState& state);

// How far a constrained member may have been granted (null time: nothing known), and whether a
// message at that time may still reach it.
struct Reach {
  TimeValue time;
  bool open = true;
};

// The further of two reaches; at equal times the closed one (messages must come after it).
Reach further(const Reach& a, const Reach& b);

// Where a waiting request may have taken the member, judged against the widest GALT it may hold:
// a TAR or TARA to its time where that GALT lets it pass (or is undefined), nowhere otherwise; an
// NMR or NMRA to its time where it passes, otherwise no further than a message below that GALT
// (at it, where inclusive or available) may grant it; a flush to its time or that GALT,
// whichever is earlier.
Reach requestReach(TimeAdvanceRequestType kind, const TimeValue& time, const Galt& galt);

// How far a constrained member may have been granted: its last grant as crc knows it, or its
// waiting request where that may have taken it further. Never the final time unless that may
// have been granted. Null time when it is not constrained.
Reach reachOf(const TimeState& state);

// The members' time states, by handle.
using TimeStates = std::vector<std::pair<unsigned, const TimeState*>>;

// GALT of every member: the least, over regulating members other than it, of their send bound
// (sendBound). The term is the requested time of a pending TAR or TARA, the smaller of the
// requested time and the GALT last sent to it for a pending NMR or NMRA, and the logical time
// otherwise. Undefined without such a member; the qualifier of a defined GALT is
// `definedQualifier`, or, with kGaltComputed, 1 where every bound at the least time is closed
// and 2 otherwise. Linear in the members: each member's GALT is the least bound, or the second
// least for the member that sets the least.
std::map<unsigned, Galt> computeGalts(rti1516e::LogicalTimeFactory& factory, const TimeStates& members,
                                      unsigned definedQualifier = kGaltComputed);

// Where a member becomes regulating with this lookahead: the least time, never below its own
// logical time (null: initial), from which every time-stamped message it may send (at or after
// that time plus the lookahead) lies beyond the reach of every other constrained member: later
// than it, or at it where that reach is open. Exact in both time implementations. A member that
// is constrained itself is not moved past its own GALT (`ownGalt`, defined): there messages may
// still reach it. When no time up to that GALT lies beyond a reach, `heldBy` names the member
// whose reach its messages may then come within, with that reach.
struct Regulation {
  TimeValue time;
  unsigned heldBy = 0;
  Reach heldReach;
  // The furthest reach of the others (null time: none): the floor its messages must pass,
  // whatever the regulator's own arithmetic makes of its time plus lookahead.
  Reach floor;
};
// `atLeast` (when given) is a time it may not start below: one the others' GALT already counted
// it from while its regulation was pending.
Regulation regulationTime(rti1516e::LogicalTimeFactory& factory, const TimeStates& members, unsigned regulator,
                          const rti1516e::LogicalTime* ownTime, const rti1516e::LogicalTimeInterval* lookahead,
                          const Galt* ownGalt = nullptr, const rti1516e::LogicalTime* atLeast = nullptr);

// What a time told as text (the logical time of a federate-information answer, as its library's
// toString writes it, rounded) adds to the time crc knows of that member: null when it reads no
// more than the known time's own text (crc has every grant the member told before its answer,
// which the text only rounds) or is no number; otherwise the latest time whose text reads no
// more than it, which the member's time cannot exceed. `readable` (when given): whether the text
// is a number at all.
TimeValue toldBeyond(rti1516e::LogicalTimeFactory& factory, const std::wstring& text,
                     const rti1516e::LogicalTime* known, bool* readable = nullptr);

// Whether a request of that kind at that time may be granted against the GALT: undefined, below
// it, or at it with the inclusive qualifier or an available form.
bool passes(const rti1516e::LogicalTime& time, TimeAdvanceRequestType kind, const Galt& galt);

// Time plus interval, saturating at the final time.
TimeValue plus(rti1516e::LogicalTimeFactory& factory, const rti1516e::LogicalTime& time,
               const rti1516e::LogicalTimeInterval* interval);

}  // namespace zorv::crc
