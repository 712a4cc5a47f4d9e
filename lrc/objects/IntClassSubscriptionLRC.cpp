/*
 * Tracks two overlapping subscriptions of one interaction class: one without regions, held in flag
 * bits, and one with regions, held as an owned set with its own active bit. While a set is held
 * its activeness is the one that counts, so changes to the other subscription are recorded but not
 * reported. The methods that change a subscription return whether this combined state changed.
 */
#include "lrc/objects/IntClassSubscriptionLRC.h"

#include "runtime/ByteReader.h"

namespace zorv {

IntClassSubscriptionLRC::IntClassSubscriptionLRC() = default;
// The set moves over and leaves null behind, but flags and counter are merely copied, so the
// source keeps them.
IntClassSubscriptionLRC::IntClassSubscriptionLRC(IntClassSubscriptionLRC&&) noexcept = default;
IntClassSubscriptionLRC& IntClassSubscriptionLRC::operator=(IntClassSubscriptionLRC&&) noexcept = default;
IntClassSubscriptionLRC::~IntClassSubscriptionLRC() = default;

bool IntClassSubscriptionLRC::isSubscribed() const { return (m_flags & kSubscribed) || m_regionSet; }

bool IntClassSubscriptionLRC::isActivelySubscribed() const {
  if (m_flags & kActiveWithRegions) return true;
  return !m_regionSet && (m_flags & kActive);
}

// Data distribution management keeps and deletes the set it detaches.
void IntClassSubscriptionLRC::detachRegionSet() { (void)m_regionSet.release(); }

bool IntClassSubscriptionLRC::setInteractionSubscribed(bool active) {
  const bool regions = m_regionSet != nullptr;
  if (!(m_flags & kSubscribed)) {
    m_flags |= kSubscribed | (active ? kActive : 0);
    return !regions;
  }
  if (active && !(m_flags & kActive)) {
    m_flags |= kActive;
    return !regions;
  }
  if (!active && (m_flags & kActive)) {
    m_flags &= ~kActive;
    return !regions;
  }
  return false;
}

bool IntClassSubscriptionLRC::setInteractionUnsubscribed() {
  if (!(m_flags & kSubscribed)) return false;
  m_flags &= ~(kSubscribed | kActive);
  // With a set left the class stays subscribed, so the received counter runs on.
  if (m_regionSet) return false;
  m_receivedCounter = 0;
  return true;
}

bool IntClassSubscriptionLRC::setInteractionSubscribedWithRegions(IntSubscriptionRegionSet* set, bool active) {
  if (!set) return false;
  bool tell = false;
  if (!m_regionSet) {
    // Without a set the flag of the regions' activeness means nothing yet; it starts afresh.
    m_flags &= ~kActiveWithRegions;
    if (!(m_flags & kSubscribed)) {
      // The first subscription of the class: its activeness is the regions'.
      if (active) m_flags |= kActiveWithRegions;
      tell = true;
    } else if (active) {
      m_flags |= kActiveWithRegions;
      tell = !(m_flags & kActive);
    } else {
      // The passive set now decides, so a class that was active turns passive and must be
      // reported.
      tell = (m_flags & kActive) != 0;
    }
  } else if (active) {
    tell = !(m_flags & kActiveWithRegions);
    m_flags |= kActiveWithRegions;
  } else {
    tell = (m_flags & kActiveWithRegions) != 0;
    m_flags &= ~kActiveWithRegions;
  }
  // reset deletes the set it replaces, so the old one is detached first. Given the same set again,
  // reset would delete the very set it is meant to keep.
  if (m_regionSet.get() != set) {
    detachRegionSet();
    m_regionSet.reset(set);
  }
  return tell;
}

bool IntClassSubscriptionLRC::setInteractionUnsubscribedWithRegions(bool& nothingLeft,
                                                                    bool& activeWithoutRegionsRemains) {
  nothingLeft = false;
  activeWithoutRegionsRemains = false;
  if (!m_regionSet) return false;
  detachRegionSet();
  if (!(m_flags & kSubscribed)) {
    m_flags = 0;
    m_receivedCounter = 0;
    nothingLeft = true;
    return true;
  }
  activeWithoutRegionsRemains = (m_flags & kActive) != 0;
  if (m_flags & kActiveWithRegions) {
    m_flags &= ~kActiveWithRegions;
    // With flags 0x5 the active regions go and a passive subscription remains, so the result is
    // true; with 0x7 the class stays active and it is false.
    return !(m_flags & kActive);
  }
  return (m_flags & kActive) != 0;
}

std::uint32_t IntClassSubscriptionLRC::save(void* buffer, std::uint32_t size) const {
  if (size < kSavedSize) return 0u - kSavedSize;
  ByteWriter w(buffer, size);
  w.write(m_receivedCounter);
  w.write(static_cast<std::uint16_t>(m_flags));
  return w.ok() ? kSavedSize : 0;
}

std::uint32_t IntClassSubscriptionLRC::restore(const void* data, std::uint32_t size) {
  // Deleted rather than detached, and before the reads, so short data loses the set too while
  // counter and flags stay.
  m_regionSet.reset();
  ByteReader r(data, size);
  std::uint32_t counter = 0;
  std::uint16_t flags = 0;
  if (!r.read(counter) || !r.read(flags)) return 0;
  m_receivedCounter = counter;
  m_flags = flags;
  return kSavedSize;
}

}  // namespace zorv
