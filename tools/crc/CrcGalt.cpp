#include "tools/crc/CrcGalt.h"

#include <RTI/Exception.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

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

bool before(const Bound& a, const Bound& b) {
  return *a.time < *b.time || (!(*b.time < *a.time) && !a.closed && b.closed);
}

Bound earlier(const Bound& a, const Bound& b) {
  if (!a.time) return b;
  if (!b.time) return a;
  if (*a.time < *b.time) return a;
  if (*b.time < *a.time) return b;
  return Bound{a.time, a.closed && b.closed};
}

Bound later(const Bound& a, const Bound& b) {
  if (!a.time) return b;
  if (!b.time) return a;
  if (*a.time < *b.time) return b;
  if (*b.time < *a.time) return a;
  return Bound{a.time, a.closed || b.closed};
}

Bound sendBound(rti1516e::LogicalTimeFactory& factory, const TimeState& state) {
  if (!state.regulating && !state.regulationPending) return {};
  const TimeValue initial(factory.makeInitial().release());
  const rti1516e::LogicalTime* term = state.logicalTime ? state.logicalTime.get() : initial.get();
  const bool zero = !state.lookahead || state.lookahead->isZero();
  bool closed = false;
  // One about to regulate holds the others at the time it will regulate from.
  if (!state.regulating) {
    if (state.regulationTime) term = state.regulationTime.get();
  } else if (state.pending != TA_NONE && state.requested) {
    term = state.requested.get();
    // Waiting, its LRC's least sendable time is the requested time plus the lookahead; with
    // lookahead 0 a TAR or NMR sends only after it.
    closed = zero && (state.pending == TA_TAR || state.pending == TA_NMR);
    // A waiting next-message request may be granted as early as the next message its
    // federate can still receive, which is no earlier than the GALT it was last sent; with
    // lookahead 0 an NMR granted there sends only after it too.
    if ((state.pending == TA_NMR || state.pending == TA_NMRA) && state.lastSent.qualifier != kGaltUndefined &&
        state.lastSent.value && *state.lastSent.value < *term)
      term = state.lastSent.value.get();
  } else {
    closed = zero && (state.lastKind == TA_TAR || state.lastKind == TA_NMR);
  }
  Bound bound{plus(factory, *term, state.lookahead.get()), closed};
  if (state.regulating) {
    if (state.sendFloor) bound = later(bound, Bound{state.sendFloor, state.sendFloorClosed});
    if (state.nextEventFloor) bound = later(bound, Bound{state.nextEventFloor, state.nextEventFloorClosed});
  }
  return bound;
}

std::map<unsigned, Galt> computeGalts(rti1516e::LogicalTimeFactory& factory, const TimeStates& members,
                                      unsigned definedQualifier) {
  // The least and the second least bound, with the member that sets the least; at equal times
  // an open bound is the lesser.
  Bound least, second;
  unsigned leastHandle = 0;
  for (const auto& [handle, state] : members) {
    const Bound bound = sendBound(factory, *state);
    if (!bound.time) continue;
    if (!least.time || before(bound, least)) {
      second = least;
      least = bound;
      leastHandle = handle;
    } else if (!second.time || before(bound, second)) {
      second = bound;
    }
  }
  const TimeValue undefined(factory.makeFinal().release());
  std::map<unsigned, Galt> out;
  for (const auto& entry : members) {
    const Bound& bound = least.time && entry.first == leastHandle ? second : least;
    Galt& galt = out[entry.first];
    if (!bound.time) {
      galt.qualifier = kGaltUndefined;
      galt.value = undefined;
      continue;
    }
    galt.value = bound.time;
    if (definedQualifier != kGaltComputed)
      galt.qualifier = definedQualifier;
    else
      galt.qualifier = bound.closed ? kGaltInclusive : kGaltExclusive;
  }
  return out;
}

namespace {

bool undefined(const Galt& galt) { return galt.qualifier == kGaltUndefined || !galt.value; }

// The wider of two GALTs: the one that lets more requests pass.
const Galt& wider(const Galt& a, const Galt& b) {
  if (undefined(a)) return a;
  if (undefined(b)) return b;
  if (*a.value < *b.value) return b;
  if (*b.value < *a.value) return a;
  return a.qualifier == kGaltInclusive ? a : b;
}

// Whether a message sent at `from` plus the lookahead, the earliest the regulator may send,
// lies beyond a reach.
bool beyond(rti1516e::LogicalTimeFactory& factory, const rti1516e::LogicalTime& from,
            const rti1516e::LogicalTimeInterval* lookahead, const Reach& reach) {
  const TimeValue earliest = plus(factory, from, lookahead);
  return reach.open ? *earliest >= *reach.time : *earliest > *reach.time;
}

// The times of the two implementations crc serves as points of one ordered line of 64-bit keys,
// so that the least time with a property that, once it holds, holds for every later time is
// found exactly, by halving the line: a float time by the bits of its double (non-negative
// doubles order as their bits), an integer time by its value with the sign bit flipped. The keys
// come from the eight bytes every federate encodes such a time in.
class TimeLine {
 public:
  explicit TimeLine(rti1516e::LogicalTimeFactory& factory) : m_factory(factory) {
    std::unique_ptr<rti1516e::LogicalTime> initial(factory.makeInitial().release());
    std::unique_ptr<rti1516e::LogicalTime> final(factory.makeFinal().release());
    const std::wstring name = initial->implementationName();
    if (initial->encodedLength() != 8) return;
    if (name == L"HLAfloat64Time")
      m_flip = 0;
    else if (name == L"HLAinteger64Time")
      m_flip = std::uint64_t(1) << 63;
    else
      return;
    m_usable = true;
    m_first = keyOf(*initial);
    m_last = keyOf(*final);
  }

  bool usable() const { return m_usable && m_first <= m_last; }
  std::uint64_t first() const { return m_first; }
  std::uint64_t last() const { return m_last; }

  std::uint64_t keyOf(const rti1516e::LogicalTime& time) const {
    unsigned char bytes[8] = {};
    time.encode(bytes, sizeof bytes);
    std::uint64_t value = 0;
    for (unsigned char b : bytes) value = (value << 8) | b;
    return value ^ m_flip;
  }

  TimeValue at(std::uint64_t key) const {
    const std::uint64_t value = key ^ m_flip;
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (56 - 8 * i));
    std::shared_ptr<rti1516e::LogicalTime> time(m_factory.makeInitial().release());
    time->decode(bytes, sizeof bytes);
    return time;
  }

  // The least key from `from` on at which `holds` is true; false when it holds nowhere.
  template <typename Holds>
  bool least(std::uint64_t from, const Holds& holds, std::uint64_t& found) const {
    std::uint64_t low = from, high = m_last;
    if (low > high || !holds(*at(high))) return false;
    while (low < high) {
      const std::uint64_t middle = low + (high - low) / 2;
      if (holds(*at(middle)))
        high = middle;
      else
        low = middle + 1;
    }
    found = low;
    return true;
  }

 private:
  rti1516e::LogicalTimeFactory& m_factory;
  bool m_usable = false;
  std::uint64_t m_flip = 0;
  std::uint64_t m_first = 0, m_last = 0;
};

TimeValue copyOf(rti1516e::LogicalTimeFactory& factory, const rti1516e::LogicalTime* time) {
  std::shared_ptr<rti1516e::LogicalTime> out(factory.makeInitial().release());
  if (time) *out = *time;
  return out;
}

// The number a time's text reads as; false when it is none (nothing may follow it).
bool readsAs(const std::wstring& text, long double& value) {
  std::string narrow;
  for (wchar_t c : text) {
    if (c < 0x20 || c > 0x7e) return false;
    narrow += static_cast<char>(c);
  }
  if (narrow.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtold(narrow.c_str(), &end);
  return end && *end == '\0' && errno == 0 && std::isfinite(value);
}

}  // namespace

void GaltWindow::add(const Galt& galt) {
  widest = sent ? wider(widest, galt) : galt;
  sent = true;
}

Galt GaltWindow::forKind(TimeAdvanceRequestType kind) const {
  if (kind == TA_NMR || kind == TA_NMRA) return sent ? widest : Galt{};
  return initial || !sent ? Galt{} : widest;
}

Reach further(const Reach& a, const Reach& b) {
  if (!a.time) return b;
  if (!b.time) return a;
  if (*a.time < *b.time) return b;
  if (*b.time < *a.time) return a;
  return Reach{a.time, a.open && b.open};
}

Reach requestReach(TimeAdvanceRequestType kind, const TimeValue& time, const Galt& galt) {
  if (!time) return {};
  switch (kind) {
    case TA_TAR:
    case TA_TARA:
      if (passes(*time, kind, galt)) return Reach{time, kind == TA_TARA};
      return {};
    case TA_NMR:
    case TA_NMRA:
      if (passes(*time, kind, galt)) return Reach{time, kind == TA_NMRA};
      // Held: a message below the GALT may still grant it (at it, where inclusive or available).
      return Reach{galt.value, !(kind == TA_NMR && galt.qualifier == kGaltInclusive)};
    case TA_FQR:
      if (undefined(galt) || *time < *galt.value) return Reach{time, true};
      return Reach{galt.value, true};
    default:
      return {};
  }
}

Reach reachOf(const TimeState& state) {
  if (!state.constrained) return {};
  Reach reach{state.granted, state.grantOpen};
  if (state.pending != TA_NONE)
    reach = further(reach, requestReach(state.pending, state.requested, state.mayHold.forKind(state.pending)));
  return reach;
}

Regulation regulationTime(rti1516e::LogicalTimeFactory& factory, const TimeStates& members, unsigned regulator,
                          const rti1516e::LogicalTime* ownTime, const rti1516e::LogicalTimeInterval* lookahead,
                          const Galt* ownGalt, const rti1516e::LogicalTime* atLeast) {
  TimeValue own = copyOf(factory, ownTime);
  if (atLeast && *atLeast > *own) own = copyOf(factory, atLeast);
  std::vector<std::pair<unsigned, Reach>> reaches;
  for (const auto& [handle, state] : members) {
    if (handle == regulator) continue;
    const Reach reach = reachOf(*state);
    if (reach.time) reaches.emplace_back(handle, reach);
  }
  const auto clears = [&](const rti1516e::LogicalTime& from) {
    for (const auto& entry : reaches)
      if (!beyond(factory, from, lookahead, entry.second)) return false;
    return true;
  };
  Regulation out;
  for (const auto& entry : reaches) out.floor = further(out.floor, entry.second);
  if (clears(*own)) {
    out.time = own;
  } else {
    const TimeLine line(factory);
    std::uint64_t key = 0;
    if (!line.usable()) {
      // Not a time crc serves: the furthest reach itself.
      Reach furthest;
      for (const auto& entry : reaches) furthest = further(furthest, entry.second);
      out.time = *furthest.time > *own ? furthest.time : own;
    } else if (line.least(line.keyOf(*own), clears, key)) {
      out.time = line.at(key);
    } else {
      // Only past the final time, which a member may have been granted: nothing is sent from there.
      out.time = TimeValue(factory.makeFinal().release());
    }
  }
  // Past its own GALT, messages may still reach a constrained regulator at times it was granted.
  if (ownGalt && !undefined(*ownGalt) && *out.time > *ownGalt->value) {
    out.time = *own > *ownGalt->value ? own : ownGalt->value;
    for (const auto& entry : reaches)
      if (!beyond(factory, *out.time, lookahead, entry.second)) {
        out.heldBy = entry.first;
        out.heldReach = entry.second;
        break;
      }
  }
  return out;
}

TimeValue toldBeyond(rti1516e::LogicalTimeFactory& factory, const std::wstring& text,
                     const rti1516e::LogicalTime* known, bool* readable) {
  long double told = 0;
  const bool number = readsAs(text, told);
  if (readable) *readable = number;
  if (!number) return nullptr;
  const TimeValue knownTime = copyOf(factory, known);
  long double knownReads = 0;
  if (readsAs(knownTime->toString(), knownReads) && told <= knownReads) return nullptr;
  const TimeLine line(factory);
  if (!line.usable()) return nullptr;
  const auto readsMore = [&](const rti1516e::LogicalTime& time) {
    long double value = 0;
    return readsAs(time.toString(), value) && value > told;
  };
  std::uint64_t key = 0;
  if (!line.least(line.first(), readsMore, key)) return line.at(line.last());
  if (key == line.first()) return nullptr;
  return line.at(key - 1);
}

bool passes(const rti1516e::LogicalTime& time, TimeAdvanceRequestType kind, const Galt& galt) {
  if (galt.qualifier == kGaltUndefined || !galt.value) return true;
  if (time < *galt.value) return true;
  const bool available = kind == TA_TARA || kind == TA_NMRA;
  return time == *galt.value && (galt.qualifier == kGaltInclusive || available);
}

}  // namespace zorv::crc
