#pragma once
// This federate's subscription of one interaction class, without regions and with regions.
// The declaration manager keeps one per interaction class handle, all zero where the class is
// not subscribed; callers hold the LRC mutex.
#include <cstdint>
#include <memory>

#include "lrc/ddm/RegionSets.h"

namespace zorv {

class IntClassSubscriptionLRC {
 public:
  static constexpr std::uint32_t kSubscribed = 0x1;         // subscribed without regions
  static constexpr std::uint32_t kActive = 0x2;             // ... and that subscription is active
  static constexpr std::uint32_t kActiveWithRegions = 0x4;  // the subscription with regions is active
  static constexpr std::uint32_t kSavedSize = 6;

  IntClassSubscriptionLRC();
  IntClassSubscriptionLRC(IntClassSubscriptionLRC&&) noexcept;
  IntClassSubscriptionLRC& operator=(IntClassSubscriptionLRC&&) noexcept;
  IntClassSubscriptionLRC(const IntClassSubscriptionLRC&) = delete;
  IntClassSubscriptionLRC& operator=(const IntClassSubscriptionLRC&) = delete;
  // Deletes the region set it holds.
  ~IntClassSubscriptionLRC();

  std::uint32_t getFlags() const { return m_flags; }
  std::uint32_t getReceivedCounter() const { return m_receivedCounter; }
  // One more interaction of the class received.
  void countReceivedInteraction() {
    if (m_receivedCounter != UINT32_MAX) ++m_receivedCounter;
  }
  IntSubscriptionRegionSet* getRegionSet() const { return m_regionSet.get(); }

  bool isSubscribed() const;
  bool isActivelySubscribed() const;

  // Each returns true when the central RTI component must be told of a changed subscription of
  // the class (the caller sends the subscribe or unsubscribe notice). The operations with
  // regions take over the set they are given; they only detach a set they let go (data
  // distribution management deletes it), never delete it.
  bool setInteractionSubscribed(bool active);
  bool setInteractionUnsubscribed();
  bool setInteractionSubscribedWithRegions(IntSubscriptionRegionSet* set, bool active);
  bool setInteractionUnsubscribedWithRegions(bool& nothingLeft, bool& activeWithoutRegionsRemains);
  // A restored region set takes its place; the flags stay as restored, and a set held before is
  // deleted.
  void adoptRegionSet(IntSubscriptionRegionSet* set) { m_regionSet.reset(set); }

  // u32 received counter, u16 flags; the region set is not saved. save: 6, or -6 (as u32,
  // nothing written) when the buffer is smaller. restore: 6, 0 for fewer bytes; it deletes the
  // region set first.
  std::uint32_t savedSize() const { return kSavedSize; }
  std::uint32_t save(void* buffer, std::uint32_t size) const;
  std::uint32_t restore(const void* data, std::uint32_t size);

 private:
  void detachRegionSet();

  std::uint32_t m_flags = 0;
  std::uint32_t m_receivedCounter = 0;
  std::unique_ptr<IntSubscriptionRegionSet> m_regionSet;
};

}  // namespace zorv
