/*
 * Keeps the subscribers of one published interaction class in a list and works out from each
 * change whether the publisher should start or stop sending. setSubscriber and removeSubscriber
 * edit the list and check it against the on bit in m_state, so an advisory marks the step between
 * no active subscriber and some. The same state word packs the order and transportation type. save
 * and restore turn the record into bytes and back, and restore accepts the same handles as
 * setSubscriber.
 */
#include "lrc/objects/IntClassPublicationLRC.h"

#include <bitset>

#include "fdd/FDDdataModel.h"
#include "lrc/objects/FederateHandles.h"
#include "lrc/objects/RecordLog.h"
#include "runtime/Bitmask.h"
#include "runtime/ByteReader.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

// Rounds up to whole bytes: 9 subscribers need (9 + 7) / 8 = 2 bytes, and none need 0.
constexpr std::uint32_t maskBytes(std::uint32_t n) { return (n + 7) / 8; }

}  // namespace

IntClassPublicationLRC::IntClassPublicationLRC(const FDDdataModel& fdd, std::uint32_t interactionClass) {
  setOrgerType(fdd.getInteractionOrderType(interactionClass) == 2 ? hlaapi::TIMESTAMP : hlaapi::RECEIVE);
  setTransportationType(
      static_cast<hlaapi::TransportationTypeExt>(fdd.getInteractionTransportationType(interactionClass) & 0x7));
}

void IntClassPublicationLRC::setOrgerType(hlaapi::OrderType order) {
  if (order == hlaapi::TIMESTAMP)
    m_state |= kTimestampOrder;
  else
    m_state &= ~kTimestampOrder;
}

void IntClassPublicationLRC::setTransportationType(hlaapi::TransportationTypeExt type) {
  // Bits 5 to 7 are cleared first so the old type cannot mix into the new one. Type 3 becomes
  // 0x60, and the & 0x7 keeps a larger value off the neighbouring bits.
  m_state = (m_state & ~kTransportationMask) | ((static_cast<std::uint32_t>(type) & 0x7) << kTransportationShift);
}

bool IntClassPublicationLRC::anyActive() const {
  for (const auto& s : m_subscribers)
    if (s.second.active) return true;
  return false;
}

bool IntClassPublicationLRC::setSubscriber(const FDDdataModel& fdd, std::uint32_t federate,
                                           std::uint32_t subscribedClass, bool active,
                                           TurnInteractionAdvisory& advisory, const RecordLog& log) {
  advisory = ADVISORY_NONE;
  if (!isInteractionSubscriberHandle(federate)) {
    log.refusedFederate("IntClassPublicationLRC.setSubscriber", ltxt::INTERACTION_SUBSCRIBER_REFUSED, federate,
                        subscribedClass);
    advisory = ADVISORY_REFUSED;
    return false;
  }
  for (auto& s : m_subscribers) {
    if (s.first != federate) continue;
    InteractionSubscriberProperties& e = s.second;
    if (e.subscribedClass != subscribedClass) {
      // A notice may only narrow the class: the new class must be the recorded one or below it.
      if (!fdd.doesInteractionContainClass(subscribedClass, e.subscribedClass)) {
        advisory = ADVISORY_REFUSED;
        return false;
      }
      e.subscribedClass = subscribedClass;
    }
    // The result tells of a new entry or a flipped activeness, so a notice that only narrows the
    // class returns false.
    if (e.active == active) return false;
    e.active = active;
    if (active) {
      // The on bit remembers that the advice was given: a second active subscriber finds it set
      // and yields no advisory.
      if (!(m_state & kInteractionsOn)) {
        m_state |= kInteractionsOn;
        advisory = ADVISORY_TURN_ON;
      }
    } else if ((m_state & kInteractionsOn) && !anyActive()) {
      // anyActive ran after e.active was written, so this federate no longer counted as active.
      m_state &= ~kInteractionsOn;
      advisory = ADVISORY_TURN_OFF;
    }
    return true;
  }
  // Reached only when the scan found no entry, which keeps the list at one entry per federate.
  m_subscribers.emplace_back(federate, InteractionSubscriberProperties{subscribedClass, active});
  if (active && !(m_state & kInteractionsOn)) {
    m_state |= kInteractionsOn;
    advisory = ADVISORY_TURN_ON;
  }
  return true;
}

bool IntClassPublicationLRC::removeSubscriber(std::uint32_t federate, std::uint32_t subscribedClass,
                                              TurnInteractionAdvisory& advisory) {
  advisory = ADVISORY_NONE;
  auto it = m_subscribers.begin();
  while (it != m_subscribers.end() && it->first != federate) ++it;
  if (it == m_subscribers.end()) return false;
  if (subscribedClass != 0 && subscribedClass != it->second.subscribedClass) {
    advisory = ADVISORY_REFUSED;
    return false;
  }
  m_subscribers.erase(it);
  if ((m_state & kInteractionsOn) && !anyActive()) {
    m_state &= ~kInteractionsOn;
    advisory = ADVISORY_TURN_OFF;
  }
  return true;
}

bool IntClassPublicationLRC::isSubscriber(std::uint32_t federate) const {
  for (const auto& s : m_subscribers)
    if (s.first == federate) return true;
  return false;
}

std::uint32_t IntClassPublicationLRC::getNextSubscriber(int& cursor) const {
  // The cursor is a list position, so removing an entry at or before it during a walk makes the
  // next call skip one. Stopping at INT32_MAX avoids signed overflow.
  if (cursor < 0)
    cursor = 0;
  else if (cursor < INT32_MAX)
    ++cursor;
  const auto at = static_cast<std::size_t>(cursor);
  return at < m_subscribers.size() ? m_subscribers[at].first : 0;
}

std::uint32_t IntClassPublicationLRC::savedSize() const {
  const auto n = static_cast<std::uint32_t>(m_subscribers.size());
  // Counter, state and count take 4 + 2 + 2 bytes, then 4 per entry: 9 subscribers take 8 + 36 + 2
  // = 46 bytes.
  return 8 + 4 * n + maskBytes(n);
}

std::uint32_t IntClassPublicationLRC::save(void* buffer, std::uint32_t size) const {
  const std::uint32_t need = savedSize();
  if (size < need) return 0u - need;
  // One entry per federate (1..1000 and the RTI), so n fits in 16 bits.
  if (m_subscribers.size() > 0xFFFF) return 0;
  ByteWriter w(buffer, size);
  w.write(m_sentCounter);
  w.write(static_cast<std::uint16_t>(m_state));
  w.write(static_cast<std::uint16_t>(m_subscribers.size()));
  for (const auto& s : m_subscribers) {
    w.write(static_cast<std::uint16_t>(s.first));
    w.write(static_cast<std::uint16_t>(s.second.subscribedClass));
  }
  if (!m_subscribers.empty()) {
    std::vector<unsigned char> mask(maskBytes(static_cast<std::uint32_t>(m_subscribers.size())), 0);
    // Bit i belongs to entry i, so the mask has to follow the order in which the entries were
    // written.
    for (std::size_t i = 0; i < m_subscribers.size(); ++i)
      if (m_subscribers[i].second.active) setBitToBitmask(mask.data(), static_cast<unsigned>(i), true);
    w.writeBytes(mask.data(), mask.size());
  }
  return w.ok() && w.offset() == need ? need : 0;
}

// A subscriber that is neither 1..1000 nor the RTI, or one listed twice, makes the data damaged.
std::uint32_t IntClassPublicationLRC::restore(const void* data, std::uint32_t size) {
  // Emptied before anything is read, so each early return below leaves no subscribers.
  m_subscribers.clear();
  ByteReader r(data, size);
  std::uint32_t counter = 0;
  std::uint16_t state = 0, n = 0;
  if (!r.read(counter) || !r.read(state) || !r.read(n)) return 0;
  const unsigned char* entries = r.take(4u * n);
  const unsigned char* mask = r.take(maskBytes(n));
  if (!entries || !mask) return 0;
  std::vector<std::pair<std::uint32_t, InteractionSubscriberProperties>> subscribers;
  subscribers.reserve(n);
  std::bitset<kMaxFederateHandle + 1> seen;
  bool rtiSeen = false;
  // Spans exactly the 4 * n bytes taken above, so the reads in the loop need no check.
  ByteReader e(entries, 4u * n);
  for (std::uint16_t i = 0; i < n; ++i) {
    std::uint16_t federate = 0, cls = 0;
    e.read(federate);
    e.read(cls);
    if (federate == kRTIfederateHandle) {
      if (rtiSeen) return 0;
      rtiSeen = true;
    } else {
      // The range check must come first: bitset::test throws for a position above 1000.
      if (!isFederateHandle(federate) || seen.test(federate)) return 0;
      seen.set(federate);
    }
    subscribers.emplace_back(federate, InteractionSubscriberProperties{cls, isBitSet(mask, i)});
  }
  // Fields are assigned only once every entry has passed, so damaged data cannot leave a
  // half-restored record.
  m_sentCounter = counter;
  m_state = state;
  m_subscribers = std::move(subscribers);
  return static_cast<std::uint32_t>(r.offset());
}

}  // namespace zorv
