#pragma once
// This federate's subscription of the attributes of one object class: per attribute, the
// subscription without regions (active flag, update-rate index) and the one with regions (a
// subscription region set, owned by data distribution management). An entry exists while the
// attribute is subscribed either way; its effective subscription is the one with regions when
// it has a region set, else the one without. Callers hold the LRC mutex.
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "lrc/ddm/RegionSets.h"

namespace zorv {

class ObjectClassSubscriptionLRC {
 public:
  // SubParams flags.
  static constexpr std::uint32_t kSubscribed = 0x1;         // subscribed without regions
  static constexpr std::uint32_t kActive = 0x2;             // ... actively
  static constexpr std::uint32_t kActiveWithRegions = 0x4;  // the subscription with regions is active

  // Change kinds written by the attribute operations.
  static constexpr std::uint32_t kEntryAdded = 1;
  static constexpr std::uint32_t kWithoutRegionsChanged = 2;
  static constexpr std::uint32_t kActiveChanged = 8;     // of the effective subscription
  static constexpr std::uint32_t kEntryRemoved = 16;
  static constexpr std::uint32_t kOneWayRemoved = 32;    // one of the two ways ended, the other remains
  static constexpr std::uint32_t kRateChanged = 64;      // of the effective subscription

  struct SubParams {
    std::uint32_t flags = 0;
    std::uint32_t updateRateIndex = 0;  // asked for without regions; 0 none
    SubscriptionRegionSet* regionSet = nullptr;
  };
  using Entries = std::map<std::uint32_t, SubParams>;
  using iterator = Entries::const_iterator;
  // Per region set: the attributes subscribed with it and their entries.
  using RegionGroups = std::map<SubscriptionRegionSet*, std::pair<std::vector<std::uint32_t>, std::vector<SubParams*>>>;

  ObjectClassSubscriptionLRC() = default;

  bool empty() const { return m_entries.empty(); }
  std::uint32_t countAttributes() const { return static_cast<std::uint32_t>(m_entries.size()); }
  const Entries& entries() const { return m_entries; }

  bool addAttribute(std::uint32_t attribute, bool active, std::uint32_t rateIndex, std::uint32_t& kind);
  // A null set is refused (false): a subscription with regions needs its regions.
  bool addAttribute(std::uint32_t attribute, SubscriptionRegionSet* set, bool active, std::uint32_t& kind);
  bool removeAttribute(std::uint32_t attribute, std::uint32_t& kind);
  // entry must be the attribute's own entry (false otherwise).
  bool removeAttributeSubscriptionWithRegions(std::uint32_t attribute, SubParams* entry, std::uint32_t& kind,
                                              std::uint32_t& rateIndex);
  void replaceAttributeRegionSet(SubParams* entry, SubscriptionRegionSet* set, bool active, std::uint32_t& kind);
  bool setAttributeRegionSet(std::uint32_t attribute, SubscriptionRegionSet* set);
  // Appends to `removed` the attributes whose entry went.
  bool removeAllWithoutRegions(std::vector<std::uint32_t>& removed);

  bool getAttributeSubscription(std::uint32_t attribute, bool& active, std::uint32_t& rateIndex,
                                SubscriptionRegionSet*& set) const;
  // continueWalk false starts at the first entry; 0 past the end.
  std::uint32_t getNextAttributeSubscription(bool continueWalk, bool& active, std::uint32_t& rateIndex,
                                             iterator& position) const;
  std::uint32_t countAttributesSubscribedWithRegions() const;
  // Splits the attributes by their region set; those without an entry or without regions go to
  // `without` when it is given.
  void partitionAttrSetByRegionSet(const std::set<std::uint32_t>& attributes, RegionGroups& groups,
                                   std::vector<std::uint32_t>* without);

  // u32 count, count × {u32 attribute, u16 flags, u16 rate index} ascending; region sets are not
  // saved. save: bytes written, the size negated (as u32, nothing written) when the buffer is
  // smaller, 0 when the written length differs. restore: bytes consumed, 0 for short data.
  std::uint32_t savedSize() const;
  std::uint32_t save(void* buffer, std::uint32_t size) const;
  std::uint32_t restore(const void* data, std::uint32_t size);

 private:
  static void effective(const SubParams& e, bool& active, std::uint32_t& rateIndex);

  Entries m_entries;
};

}  // namespace zorv
