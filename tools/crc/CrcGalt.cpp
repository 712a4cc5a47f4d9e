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
    if (!state->regulating) continue;
    const rti1516e::LogicalTime* term = state->logicalTime ? state->logicalTime.get() : initial.get();
    if (state->pending != TA_NONE && state->requested) {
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

bool passes(const rti1516e::LogicalTime& time, TimeAdvanceRequestType kind, const Galt& galt) {
  if (galt.qualifier == kGaltUndefined || !galt.value) return true;
  if (time < *galt.value) return true;
  const bool available = kind == TA_TARA || kind == TA_NMRA;
  return time == *galt.value && (galt.qualifier == kGaltInclusive || available);
}

}  // namespace zorv::crc
