/*
 * Holds two independent subscriptions per attribute in one map entry, the flags carrying both and
 * the region set pointer deciding which takes effect. The operations that add, remove or replace
 * one of them write into `kind` how the entry and its effective subscription changed.
 * partitionAttrSetByRegionSet hands out pointers to entries, which replaceAttributeRegionSet and
 * removeAttributeSubscriptionWithRegions take back; they hold as long as the entry is not erased.
 * Saving leaves the region sets out, so after a restore the pointers are null until set again.
 */
#include "lrc/objects/ObjectClassSubscriptionLRC.h"

#include "runtime/ByteReader.h"

namespace zorv {

void ObjectClassSubscriptionLRC::effective(const SubParams& e, bool& active, std::uint32_t& rateIndex) {
  if (e.regionSet) {
    // With regions no update rate applies. The index asked for without regions stays in the entry
    // and counts again once the region set is gone.
    active = (e.flags & kActiveWithRegions) != 0;
    rateIndex = 0;
  } else {
    active = (e.flags & kActive) != 0;
    rateIndex = e.updateRateIndex;
  }
}

bool ObjectClassSubscriptionLRC::addAttribute(std::uint32_t attribute, bool active, std::uint32_t rateIndex,
                                              std::uint32_t& kind) {
  kind = 0;
  // The result says whether the entry changed, kind what that means. A passive entry (flags 0x1,
  // rate 2) asked for actively at rate 5 gets flags 0x3 and kind 2 | 8 | 64 = 74; with a region
  // set kind would be just 2.
  const std::uint32_t wanted = active ? (kSubscribed | kActive) : kSubscribed;
  auto it = m_entries.find(attribute);
  if (it == m_entries.end()) {
    m_entries.emplace(attribute, SubParams{wanted, rateIndex, nullptr});
    kind = kEntryAdded;
    return true;
  }
  SubParams& e = it->second;
  const bool regions = e.regionSet != nullptr;
  if ((e.flags & (kSubscribed | kActive)) == wanted) {
    if (rateIndex == e.updateRateIndex) return false;
    e.updateRateIndex = rateIndex;
    // A region set hides the rate, so the new index is stored and the result is true with kind 0.
    if (!regions) kind = kRateChanged;
    return true;
  }
  // kActiveWithRegions belongs to the other subscription and must survive.
  e.flags = wanted | (e.flags & ~(kSubscribed | kActive));
  kind = kWithoutRegionsChanged;
  if (rateIndex != e.updateRateIndex) {
    e.updateRateIndex = rateIndex;
    if (!regions) kind |= kActiveChanged | kRateChanged;
  } else if (!regions) {
    kind |= kActiveChanged;
  }
  return true;
}

bool ObjectClassSubscriptionLRC::addAttribute(std::uint32_t attribute, SubscriptionRegionSet* set, bool active,
                                              std::uint32_t& kind) {
  kind = 0;
  if (!set) return false;
  auto it = m_entries.find(attribute);
  if (it == m_entries.end()) {
    // Without kSubscribed the entry lives by its region set alone, and removing that subscription
    // erases it.
    m_entries.emplace(attribute, SubParams{active ? kActiveWithRegions : 0u, 0, set});
    kind = kEntryAdded;
    return true;
  }
  SubParams& e = it->second;
  if (e.regionSet) {
    // A passive call leaves the activeness of the regions as it is.
    if (active && !(e.flags & kActiveWithRegions)) {
      e.flags |= kActiveWithRegions;
      kind = kWithoutRegionsChanged | kActiveChanged;
    }
  } else if (active) {
    e.flags |= kActiveWithRegions;
    // The regions take over from the subscription without regions. The effective activeness
    // changes just when that one was passive.
    kind = (e.flags & kActive) ? kWithoutRegionsChanged : (kWithoutRegionsChanged | kActiveChanged);
  } else {
    e.flags &= ~kActiveWithRegions;
    if (e.flags & kActive) kind = kActiveChanged;
  }
  // The former set is overwritten without being handed out; a caller that still needs it must
  // fetch it beforehand.
  e.regionSet = set;
  return true;
}

bool ObjectClassSubscriptionLRC::removeAttribute(std::uint32_t attribute, std::uint32_t& kind) {
  kind = 0;
  auto it = m_entries.find(attribute);
  if (it == m_entries.end()) return false;
  if (!it->second.regionSet) {
    m_entries.erase(it);
    kind = kEntryRemoved;
    return true;
  }
  if (it->second.flags & kSubscribed) {
    // The regions were in effect and still are, so no effective change is reported.
    it->second.flags &= ~(kSubscribed | kActive);
    kind = kOneWayRemoved;
    return true;
  }
  // Subscribed with regions alone: there is nothing of this kind to remove.
  return false;
}

bool ObjectClassSubscriptionLRC::removeAttributeSubscriptionWithRegions(std::uint32_t attribute, SubParams* entry,
                                                                        std::uint32_t& kind,
                                                                        std::uint32_t& rateIndex) {
  kind = 0;
  if (!entry) return false;
  auto it = m_entries.find(attribute);
  // The address is compared before entry is dereferenced, so a pointer to another attribute's
  // entry is refused.
  if (it == m_entries.end() || &it->second != entry) return false;
  if (!(entry->flags & kSubscribed)) {
    // This frees the node entry points to; the caller must drop its pointer after kEntryRemoved.
    m_entries.erase(it);
    kind = kEntryRemoved;
    return true;
  }
  if (!entry->regionSet) return false;
  kind = kOneWayRemoved;
  rateIndex = entry->updateRateIndex;
  // The subscription without regions takes effect again, at rateIndex. Flags 0x3 give 32 | 2 | 8 =
  // 42 (passive to active), 0x7 give 34 (active before and after), 0x5 give 40 (active to
  // passive).
  if (entry->flags & kActive) {
    kind |= kWithoutRegionsChanged;
    if (!(entry->flags & kActiveWithRegions)) kind |= kActiveChanged;
  } else if (entry->flags & kActiveWithRegions) {
    kind |= kActiveChanged;
  }
  // Without regions the flag of their activeness would only mislead a later region set.
  entry->flags &= ~kActiveWithRegions;
  entry->regionSet = nullptr;
  return true;
}

void ObjectClassSubscriptionLRC::replaceAttributeRegionSet(SubParams* entry, SubscriptionRegionSet* set, bool active,
                                                           std::uint32_t& kind) {
  kind = 0;
  if (!entry) return;
  if (entry->regionSet) {
    if (active && !(entry->flags & kActiveWithRegions)) {
      entry->flags |= kActiveWithRegions;
      kind = kWithoutRegionsChanged | kActiveChanged;
    } else if (!active && (entry->flags & kActiveWithRegions)) {
      // Unlike in addAttribute, a passive call does turn active regions passive here.
      entry->flags &= ~kActiveWithRegions;
      kind = kWithoutRegionsChanged | kActiveChanged;
    }
  } else if (active) {
    entry->flags |= kActiveWithRegions;
    kind = (entry->flags & kActive) ? kWithoutRegionsChanged : (kWithoutRegionsChanged | kActiveChanged);
  } else {
    entry->flags &= ~kActiveWithRegions;
    if (entry->flags & kActive) kind = kActiveChanged;
  }
  entry->regionSet = set;
}

bool ObjectClassSubscriptionLRC::setAttributeRegionSet(std::uint32_t attribute, SubscriptionRegionSet* set) {
  auto it = m_entries.find(attribute);
  if (it == m_entries.end()) return false;
  // Just the pointer is swapped; the flags stay, so a restored entry gets its regions back with
  // the activeness that was saved.
  it->second.regionSet = set;
  return true;
}

bool ObjectClassSubscriptionLRC::removeAllWithoutRegions(std::vector<std::uint32_t>& removed) {
  bool changed = false;
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    if (it->second.regionSet) {
      if (it->second.flags & kSubscribed) {
        // An entry with regions stays and is not listed in removed, so the result can be true with
        // nothing appended.
        it->second.flags &= ~(kSubscribed | kActive);
        changed = true;
      }
      ++it;
    } else {
      removed.push_back(it->first);
      it = m_entries.erase(it);
      changed = true;
    }
  }
  return changed;
}

bool ObjectClassSubscriptionLRC::getAttributeSubscription(std::uint32_t attribute, bool& active,
                                                          std::uint32_t& rateIndex,
                                                          SubscriptionRegionSet*& set) const {
  auto it = m_entries.find(attribute);
  if (it == m_entries.end()) return false;
  set = it->second.regionSet;
  effective(it->second, active, rateIndex);
  return true;
}

std::uint32_t ObjectClassSubscriptionLRC::getNextAttributeSubscription(bool continueWalk, bool& active,
                                                                       std::uint32_t& rateIndex,
                                                                       iterator& position) const {
  // The position must come from this map and its entry must still exist, since the step increments
  // it. At the end it stays there, and active and rateIndex keep their old values.
  if (!continueWalk)
    position = m_entries.begin();
  else if (position != m_entries.end())
    ++position;
  if (position == m_entries.end()) return 0;
  effective(position->second, active, rateIndex);
  return position->first;
}

std::uint32_t ObjectClassSubscriptionLRC::countAttributesSubscribedWithRegions() const {
  std::uint32_t n = 0;
  for (const auto& e : m_entries)
    if (e.second.regionSet) ++n;
  return n;
}

void ObjectClassSubscriptionLRC::partitionAttrSetByRegionSet(const std::set<std::uint32_t>& attributes,
                                                             RegionGroups& groups,
                                                             std::vector<std::uint32_t>* without) {
  groups.clear();
  if (without) without->clear();
  for (std::uint32_t attribute : attributes) {
    auto it = m_entries.find(attribute);
    if (it == m_entries.end() || !it->second.regionSet) {
      if (without) without->push_back(attribute);
      continue;
    }
    // Both vectors of a group run in parallel, in ascending attribute order: with 1 and 3 in set A
    // and 2 without regions, A gets {1, 3} with their two entries and without gets {2}. The groups
    // themselves are ordered by address.
    auto [group, fresh] = groups.try_emplace(it->second.regionSet);
    if (fresh) {
      group->second.first.reserve(attributes.size());
      group->second.second.reserve(attributes.size());
    }
    group->second.first.push_back(attribute);
    group->second.second.push_back(&it->second);
  }
}

std::uint32_t ObjectClassSubscriptionLRC::savedSize() const {
  const std::uint64_t size = 4 + 8 * static_cast<std::uint64_t>(m_entries.size());
  return size > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(size);
}

std::uint32_t ObjectClassSubscriptionLRC::save(void* buffer, std::uint32_t size) const {
  const std::uint32_t need = savedSize();
  // Three entries need 4 + 3 * 8 = 28 bytes; a smaller buffer gives 0xFFFFFFE4, which is -28 as
  // u32.
  if (size < need) return 0u - need;
  ByteWriter w(buffer, size);
  w.write(static_cast<std::uint32_t>(m_entries.size()));
  for (const auto& e : m_entries) {
    w.write(e.first);
    w.write(static_cast<std::uint16_t>(e.second.flags));
    w.write(static_cast<std::uint16_t>(e.second.updateRateIndex));
  }
  return w.ok() && w.offset() == need ? need : 0;
}

std::uint32_t ObjectClassSubscriptionLRC::restore(const void* data, std::uint32_t size) {
  m_entries.clear();
  ByteReader r(data, size);
  std::uint32_t count = 0;
  if (!r.read(count)) return 0;
  // The entries must all be there before any is taken.
  if (r.remaining() / 8 < count) return 0;
  // The reads need no check: the test above has shown that 8 bytes (4 + 2 + 2) are there per
  // entry.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t attribute = 0;
    std::uint16_t flags = 0, rate = 0;
    r.read(attribute);
    r.read(flags);
    r.read(rate);
    m_entries[attribute] = SubParams{flags, rate, nullptr};
  }
  return static_cast<std::uint32_t>(r.offset());
}

}  // namespace zorv
