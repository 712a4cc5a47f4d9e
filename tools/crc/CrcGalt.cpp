#include "tools/crc/CrcGalt.h"

#include <RTI/Exception.h>

namespace zorv::crc {

bool Galt::sameAs(const Galt& other) const {
  if (qualifier != other.qualifier) return false;
  if (qualifier == kGaltUndefined) return true;
  if (!value || !other.value) return value == other.value;
  try {
    return *value == *other.value;
  } catch (const rti1516e::Exception&) {
    return false;
  }
}

TimeValue plus(rti1516e::LogicalTimeFactory& factory, const rti1516e::LogicalTime& time,
               const rti1516e::LogicalTimeInterval* interval) {
  std::shared_ptr<rti1516e::LogicalTime> sum(factory.makeInitial().release());
  *sum = time;
  if (interval && !time.isFinal()) {
    try {
      *sum += *interval;
    } catch (const rti1516e::Exception&) {
      sum->setFinal();
    }
  }
  return sum;
}

std::map<unsigned, Galt> computeGalts(rti1516e::LogicalTimeFactory& factory, const TimeStates& members,
                                      unsigned definedQualifier) {
  const TimeValue initial(factory.makeInitial().release());
  // The least and the second least bound, with the member that sets the least.
  TimeValue least, second;
  unsigned leastHandle = 0;
  for (const auto& [handle, state] : members) {
    if (!state->regulating && !state->regulationPending) continue;
    const rti1516e::LogicalTime* term = state->logicalTime ? state->logicalTime.get() : initial.get();
    // One about to regulate holds the others at the time it will regulate from.
    if (!state->regulating) {
      if (state->regulationTime) term = state->regulationTime.get();
    } else if (state->pending != TA_NONE && state->requested) {
      term = state->requested.get();
      // A waiting next-message request may be granted as early as the next message its
      // federate can still receive, which is no earlier than the GALT it was last sent.
      if ((state->pending == TA_NMR || state->pending == TA_NMRA) && state->lastSent.qualifier != kGaltUndefined &&
          state->lastSent.value && *state->lastSent.value < *term)
        term = state->lastSent.value.get();
    }
    TimeValue bound = plus(factory, *term, state->lookahead.get());
    if (!least || *bound < *least) {
      second = least;
      least = bound;
      leastHandle = handle;
    } else if (!second || *bound < *second) {
      second = bound;
    }
  }
  const TimeValue undefined(factory.makeFinal().release());
  std::map<unsigned, Galt> out;
  for (const auto& entry : members) {
    const TimeValue& bound = least && entry.first == leastHandle ? second : least;
    Galt& galt = out[entry.first];
    galt.qualifier = bound ? definedQualifier : kGaltUndefined;
    galt.value = bound ? bound : undefined;
  }
  return out;
}

namespace {

// Whether a message sent at `from` plus the lookahead, the earliest the regulator may send,
// lies beyond a reach.
bool beyond(rti1516e::LogicalTimeFactory& factory, const rti1516e::LogicalTime& from,
            const rti1516e::LogicalTimeInterval* lookahead, const rti1516e::LogicalTime& reach, bool open) {
  const TimeValue earliest = plus(factory, from, lookahead);
  return open ? *earliest >= reach : *earliest > reach;
}

// The least time from which the regulator's messages lie beyond one reach: the reach less the
// lookahead, moved by the smallest step of the implementation until it is the least such time
// (the arithmetic of a float time rounds).
TimeValue leastBeyond(rti1516e::LogicalTimeFactory& factory, const rti1516e::LogicalTime& reach, bool open,
                      const rti1516e::LogicalTimeInterval* lookahead) {
  std::unique_ptr<rti1516e::LogicalTimeInterval> epsilon(factory.makeEpsilon().release());
  std::shared_ptr<rti1516e::LogicalTime> at(factory.makeInitial().release());
  *at = reach;
  if (lookahead && !reach.isFinal()) {
    try {
      *at -= *lookahead;
    } catch (const rti1516e::Exception&) {
      at->setInitial();
    }
  }
  constexpr int kSteps = 8;
  const auto stepUp = [&] {
    try {
      *at += *epsilon;
      return true;
    } catch (const rti1516e::Exception&) {
      return false;
    }
  };
  if (beyond(factory, *at, lookahead, reach, open)) {
    for (int i = 0; i < kSteps && !at->isInitial(); ++i) {
      std::shared_ptr<rti1516e::LogicalTime> below(factory.makeInitial().release());
      *below = *at;
      try {
        *below -= *epsilon;
      } catch (const rti1516e::Exception&) {
        break;
      }
      if (!beyond(factory, *below, lookahead, reach, open)) break;
      at = below;
    }
    return at;
  }
  for (int i = 0; i < kSteps && !at->isFinal(); ++i) {
    if (!stepUp()) break;
    if (beyond(factory, *at, lookahead, reach, open)) return at;
  }
  // Not found by small steps: the reach itself, or just past it, always is.
  *at = reach;
  if (!beyond(factory, *at, lookahead, reach, open) && !at->isFinal()) stepUp();
  return at;
}

}  // namespace

TimeValue regulationTime(rti1516e::LogicalTimeFactory& factory, const TimeStates& members, unsigned regulator,
                         const rti1516e::LogicalTime* ownTime, const rti1516e::LogicalTimeInterval* lookahead) {
  std::shared_ptr<rti1516e::LogicalTime> at(factory.makeInitial().release());
  if (ownTime) *at = *ownTime;
  TimeValue out = at;
  for (const auto& [handle, state] : members) {
    if (handle == regulator || !state->constrained || !state->reach) continue;
    if (beyond(factory, *out, lookahead, *state->reach, state->reachOpen)) continue;
    out = leastBeyond(factory, *state->reach, state->reachOpen, lookahead);
  }
  return out;
}

bool passes(const rti1516e::LogicalTime& time, TimeAdvanceRequestType kind, const Galt& galt) {
  if (galt.qualifier == kGaltUndefined || !galt.value) return true;
  if (time < *galt.value) return true;
  const bool available = kind == TA_TARA || kind == TA_NMRA;
  return time == *galt.value && (galt.qualifier == kGaltInclusive || available);
}

}  // namespace zorv::crc
