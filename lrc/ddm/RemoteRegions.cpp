/*
 * Mirrors the regions, region realizations and update region sets of other federates, and applies
 * their messages to that mirror. A message body is first parsed into forms by readRegionsUpdate or
 * readUpdateRegionSet, and the forms are then applied by modifyRegions or modifyUpdateRegionSet on
 * the AnotherFederateRegions that RemoteRegionList keeps for the sender. That object's three maps
 * own everything; sets, realizations and regions refer to one another by plain pointers, linked on
 * both sides. A change of bounds travels from the region through its realizations to their sets,
 * which make the subscription sets drop cached intersections. The save methods write the same
 * state as one block whose length must match savedSize.
 */
#include "lrc/ddm/RemoteRegions.h"

#include <algorithm>
#include <cstring>

#include "fdd/FDDmanager.h"
#include "lrc/objects/AttributeInstance.h"
#include "lrc/objects/ObjectInstanceLRC.h"
#include "runtime/ByteReader.h"

namespace zorv {

namespace {

// Grows a full list by a fixed step instead of the library's own growth, so many small lists waste
// little memory: with step 8, a list full at 8 entries reserves room for 16. The value must not
// refer to an element of the list itself, since reserve may move the elements before push_back
// reads it.
template <typename T>
void appendBy(std::vector<T>& list, const T& value, std::size_t step) {
  if (list.size() == list.capacity()) list.reserve(list.capacity() + step);
  list.push_back(value);
}

// Copies the bytes because p need not be aligned for a u32. The value is taken in host byte order,
// and the caller guarantees that 4 bytes are present.
std::uint32_t readU32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

// ---- RemoteRegion --------------------------------------------------------------------------------

bool RemoteRegion::setRegionBounds(std::uint32_t version, std::uint32_t count, const unsigned char* bounds,
                                   std::set<RemoteUpdateRegionSet*>* changed) {
  // An equal version means the bounds are already known, and a different dimension count cannot
  // belong to this region; both leave it untouched. Versions are compared for equality only, so a
  // lower number is applied as well.
  if (version == m_version || count != m_dimensions.size()) return false;
  // Two u32 values make up the bounds of one dimension, 8 bytes apart: for i = 2 they are read at
  // offsets 16 and 20. The caller must have checked that 8 * count bytes are there.
  for (std::uint32_t i = 0; i < count; ++i)
    m_rangeBounds[i] = DdmBounds{readU32(bounds + 8 * i), readU32(bounds + 8 * i + 4)};
  m_version = version;
  // Must run on every accepted change: intersections cached for the old bounds would otherwise go
  // on deciding which subscriptions match.
  invalidateRealizationIntersections(changed);
  return true;
}

void RemoteRegion::invalidateRealizationIntersections(std::set<RemoteUpdateRegionSet*>* changed) {
  const std::vector<RegionRealizationBasic*> list = m_realizations;
  // The cast relies on a remote region being used only by remote realizations, which is how
  // addRealizationToUpdateRegionSet builds them.
  for (RegionRealizationBasic* r : list) static_cast<RemoteRegionRealization*>(r)->invalidateIntersections(changed);
}

// ---- RemoteRegionRealization ------------------------------------------------------------------------

RemoteRegionRealization::~RemoteRegionRealization() {
  // The sets hold plain pointers to this realization, so they must drop them before it goes.
  // forgetRealization does not call removeUpdateRegionSet back, and it also discards the set's
  // cached intersections, which were computed with this realization.
  for (RemoteUpdateRegionSet* s : std::vector<RemoteUpdateRegionSet*>(m_updateRegionSets)) s->forgetRealization(this);
}

// Only this side of the link is made, and duplicates are not checked;
// RemoteUpdateRegionSet::addRegionRealization does both checks and calls this.
void RemoteRegionRealization::addUpdateRegionSet(RemoteUpdateRegionSet* set) { appendBy(m_updateRegionSets, set, 8); }

void RemoteRegionRealization::removeUpdateRegionSet(RemoteUpdateRegionSet* set) {
  auto it = std::find(m_updateRegionSets.begin(), m_updateRegionSets.end(), set);
  if (it != m_updateRegionSets.end()) m_updateRegionSets.erase(it);
}

// Drops the realization's own caches, then those of the sets using it. When changed is not null it
// also collects these sets, so the caller learns which ones the new bounds affect; being a
// std::set, it holds a set once even if several of its regions changed.
void RemoteRegionRealization::invalidateIntersections(std::set<RemoteUpdateRegionSet*>* changed) {
  flashCaches();
  for (RemoteUpdateRegionSet* s : std::vector<RemoteUpdateRegionSet*>(m_updateRegionSets)) {
    s->invalidateIntersections();
    if (changed) changed->insert(s);
  }
}

// ---- RemoteUpdateRegionSet -----------------------------------------------------------------------

RemoteUpdateRegionSet::~RemoteUpdateRegionSet() {
  // Comes first so that no subscription set keeps a cache entry keyed by the address of a
  // destroyed set.
  invalidateIntersections();
  std::vector<RemoteRegionRealization*> former;
  former.swap(m_realizations);
  for (RemoteRegionRealization* r : former) r->removeUpdateRegionSet(this);
}

// Searches linearly from start on, ignoring earlier entries. When nothing matches, position is the
// list size rather than left untouched.
bool RemoteUpdateRegionSet::findRegionRealization(std::uint32_t start, std::uint64_t identifier,
                                                  std::uint32_t& position) const {
  for (std::size_t i = start; i < m_realizations.size(); ++i)
    if (m_realizations[i]->getIdentifier() == identifier) {
      position = static_cast<std::uint32_t>(i);
      return true;
    }
  position = static_cast<std::uint32_t>(m_realizations.size());
  return false;
}

// The result tells whether bounds were replaced: false covers an index past the list, a
// realization without a region, and a version already stored.
bool RemoteUpdateRegionSet::updateRegion(std::uint32_t index, std::uint32_t version, std::uint32_t count,
                                         const unsigned char* bounds, std::set<RemoteUpdateRegionSet*>* changed) {
  if (index >= m_realizations.size()) return false;
  RemoteRegion* region = m_realizations[index]->getRemoteRegion();
  return region && region->setRegionBounds(version, count, bounds, changed);
}

// Links both sides, refusing null and a realization already in the list. Cached intersections are
// not dropped here; modifyUpdateRegionSet does that once, after the whole list is in place.
bool RemoteUpdateRegionSet::addRegionRealization(RemoteRegionRealization* realization) {
  if (!realization ||
      std::find(m_realizations.begin(), m_realizations.end(), realization) != m_realizations.end())
    return false;
  appendBy(m_realizations, realization, 8);
  realization->addUpdateRegionSet(this);
  return true;
}

// Unlinks both sides but destroys nothing: the realization belongs to AnotherFederateRegions, and
// the returned pointer lets its caller pass it to dropIfUnused.
RemoteRegionRealization* RemoteUpdateRegionSet::removeAt(std::uint32_t index) {
  if (index >= m_realizations.size()) return nullptr;
  RemoteRegionRealization* r = m_realizations[index];
  m_realizations.erase(m_realizations.begin() + index);
  if (r) r->removeUpdateRegionSet(this);
  return r;
}

// Called from the realization's destructor, so it must not call back into the realization. The
// caches go even if the entry was not found.
void RemoteUpdateRegionSet::forgetRealization(RemoteRegionRealization* realization) {
  auto it = std::find(m_realizations.begin(), m_realizations.end(), realization);
  if (it != m_realizations.end()) m_realizations.erase(it);
  invalidateIntersections();
}

void RemoteUpdateRegionSet::invalidateIntersections() {
  // Walks copies, so the loops stay valid should a flashed subscription set alter these lists on
  // the way.
  for (SubscriptionRegionSet* s : std::set<SubscriptionRegionSet*>(m_intersected)) s->flashIntersectedRegionSet(this);
  for (SubscriptionRegionSet* s : std::set<SubscriptionRegionSet*>(m_notIntersected))
    s->flashNotIntersectedRegionSet(this);
  m_intersected.clear();
  m_notIntersected.clear();
}

// The set header form, then two u16 (federate and realization count), then a u64 identifier per
// realization. With 3 attributes and 2 realizations: 24 + 12 = 36 for the header, plus 4, plus 16,
// gives 56.
std::uint32_t RemoteUpdateRegionSet::savedSize() const {
  return m_serializedSize + 4 + 8 * static_cast<std::uint32_t>(m_realizations.size());
}

// Returns the bytes written, the negated size needed when the buffer is too small, or 0 when
// writing fails. Realizations are saved by identifier only; their contents are saved by
// AnotherFederateRegions.
std::int32_t RemoteUpdateRegionSet::save(void* buffer, std::uint32_t size) const {
  const std::uint32_t n = savedSize();
  if (n > size) return -static_cast<std::int32_t>(n);
  if (writeHeader(buffer, size, m_serializedSize) < 0) return 0;
  ByteWriter w(static_cast<unsigned char*>(buffer) + m_serializedSize, size - m_serializedSize);
  w.write(static_cast<std::uint16_t>(m_federate));
  w.write(static_cast<std::uint16_t>(m_realizations.size()));
  for (const RemoteRegionRealization* r : m_realizations) w.write(r->getIdentifier());
  return w.ok() && m_serializedSize + w.offset() == n ? static_cast<std::int32_t>(n) : 0;
}

// ---- AnotherFederateRegions --------------------------------------------------------------------------

AnotherFederateRegions::~AnotherFederateRegions() { clear(); }

// Sets go first because their destructor calls into their realizations, which must still exist.
// The realizations then have no set left to notify, and the regions they point to go last.
void AnotherFederateRegions::clear() {
  m_updateRegionSets.clear();
  m_realizations.clear();
  m_regions.clear();
}

// Lends a pointer that stays owned by the map, or returns nullptr for an unknown handle; the two
// finders below work alike. The pointer dies with the entry, for instance when dropIfUnused erases
// it.
RemoteRegion* AnotherFederateRegions::findRegionSpecification(std::uint64_t handle) const {
  auto it = m_regions.find(handle);
  return it == m_regions.end() ? nullptr : it->second.get();
}

RemoteRegionRealization* AnotherFederateRegions::findRegionRealization(std::uint64_t identifier) const {
  auto it = m_realizations.find(identifier);
  return it == m_realizations.end() ? nullptr : it->second.get();
}

RemoteUpdateRegionSet* AnotherFederateRegions::findUpdateRegionSet(std::uint64_t identifier) const {
  auto it = m_updateRegionSets.find(identifier);
  return it == m_updateRegionSets.end() ? nullptr : it->second.get();
}

// Takes ownership of the set, replacing and destroying a different set stored under the same
// identifier.
void AnotherFederateRegions::addUpdateRegionSet(RemoteUpdateRegionSet* set) {
  if (!set) return;
  auto& slot = m_updateRegionSets[set->getIdentifier()];
  // Without this return, adding a set already stored would hand it to old and delete it while the
  // slot still points to it.
  if (slot.get() == set) return;
  std::unique_ptr<RemoteUpdateRegionSet> old(slot.release());
  slot.reset(set);
  if (old) {
    // The list is copied before the old set is destroyed, and the realizations are examined after
    // it, because only then has it left them. Those the new set also uses still have a user and
    // stay.
    const std::vector<RemoteRegionRealization*> former = old->getRealizations();
    old.reset();
    for (RemoteRegionRealization* r : former) dropIfUnused(r);
  }
}

// Destroys a realization that no set uses, and then its region if no realization is left on it.
// The region pointer is fetched first because the erase destroys the realization; callers must not
// use the pointer they passed in afterwards.
void AnotherFederateRegions::dropIfUnused(RemoteRegionRealization* realization) {
  if (!realization || !realization->getUpdateRegionSets().empty()) return;
  RemoteRegion* region = realization->getRemoteRegion();
  m_realizations.erase(realization->getIdentifier());
  if (region && region->getRealizations().empty()) m_regions.erase(region->getHandle());
}

// Links the set to the realization named by the form, creating the realization and its region
// where they are not known yet. A known realization is shared as it is: the form's region handle
// and defaults are then not looked at. The set must not be null. The result tells whether
// setRegionBounds replaced bounds, not whether a link was made.
bool AnotherFederateRegions::addRealizationToUpdateRegionSet(RemoteUpdateRegionSet* set,
                                                             const RealizationForm& realization,
                                                             const RegionForm& region,
                                                             std::set<RemoteUpdateRegionSet*>* changed) {
  RemoteRegionRealization* r = findRegionRealization(realization.identifier);
  if (!r) {
    RemoteRegion* g = findRegionSpecification(realization.regionHandle);
    if (!g) {
      auto made = std::make_unique<RemoteRegion>(realization.regionHandle, region.version, region.count,
                                                 region.dimensions, region.bounds);
      g = made.get();
      m_regions[realization.regionHandle] = std::move(made);
    }
    auto made = std::make_unique<RemoteRegionRealization>(realization.identifier, g, realization.count,
                                                          realization.defaults);
    r = made.get();
    m_realizations[realization.identifier] = std::move(made);
  }
  set->addRegionRealization(r);
  RemoteRegion* g = r->getRemoteRegion();
  return g && g->setRegionBounds(region.version, region.count, region.bounds, changed);
}

// The index counts within the set's list, and the entries behind it move down by one, so callers
// removing several go from the highest index to the lowest.
bool AnotherFederateRegions::removeRealizationFromUpdateRegionSet(RemoteUpdateRegionSet* set, std::uint32_t index) {
  if (!set || index >= set->getRealizations().size() || !set->getRealizations()[index]) return false;
  RemoteRegionRealization* r = set->removeAt(index);
  dropIfUnused(r);
  return true;
}

void AnotherFederateRegions::deleteUpdateRegionSet(RemoteUpdateRegionSet* set) {
  if (!set) return;
  auto it = m_updateRegionSets.find(set->getIdentifier());
  // Compares the pointer as well as the identifier, so a set not owned here is never erased in
  // place of its namesake.
  if (it == m_updateRegionSets.end() || it->second.get() != set) return;
  const std::vector<RemoteRegionRealization*> former = set->getRealizations();
  m_updateRegionSets.erase(it);  // the set leaves its realizations as it goes
  for (RemoteRegionRealization* r : former) dropIfUnused(r);
}

// Forms naming an unknown region are skipped, since there is nothing to update. changed is emptied
// first and then receives the sets that use a region whose bounds were replaced.
bool AnotherFederateRegions::modifyRegions(const std::vector<RegionForm>& forms,
                                           std::set<RemoteUpdateRegionSet*>& changed) {
  changed.clear();
  bool any = false;
  for (const RegionForm& f : forms)
    if (RemoteRegion* g = findRegionSpecification(f.handle)) any |= g->setRegionBounds(f.version, f.count, f.bounds, &changed);
  return any;
}

// Brings the stored set in line with a received form. An unchanged version allows new bounds only;
// another version may also change realizations and attributes. The list is edited in place so that
// surviving realizations are kept: stored A, B, C against received A, C, D finds A at 0, finds C
// at 2 and removes B, then does not find D from 2 on and appends it. With a new version the result
// is true; with the old one it tells whether bounds changed.
bool AnotherFederateRegions::modifyUpdateRegionSet(RemoteUpdateRegionSet* set, std::uint32_t version,
                                                   std::uint32_t attributeCount, const unsigned char* attributes,
                                                   const std::vector<std::pair<RealizationForm, RegionForm>>& pairs,
                                                   std::set<RemoteUpdateRegionSet*>& changed) {
  changed.clear();
  if (!set) return false;
  // The set is reported as changed even if every version in the message turns out to be known.
  changed.insert(set);
  const std::uint32_t old = set->getVersion();
  bool rebuilding = false, result = false;
  for (std::uint32_t i = 0; i < pairs.size(); ++i) {
    const RealizationForm& rf = pairs[i].first;
    const RegionForm& gf = pairs[i].second;
    // With the version unchanged the list is taken to be the stored one, so pairs are matched by
    // position without comparing identifiers; pairs past the stored list have no effect.
    if (version == old) {
      result |= set->updateRegion(i, gf.version, gf.count, gf.bounds, &changed);
    } else if (rebuilding) {
      addRealizationToUpdateRegionSet(set, rf, gf, &changed);
    } else {
      std::uint32_t position = 0;
      if (set->findRegionRealization(i, rf.identifier, position)) {
        // Stored entries between i and the match are no longer in the received list at this place.
        // Going downwards keeps the lower indices valid, and the match ends up at index i, which
        // the next line relies on.
        for (std::uint32_t p = position; p > i; --p) removeRealizationFromUpdateRegionSet(set, p - 1);
        result |= set->updateRegion(i, gf.version, gf.count, gf.bounds, &changed);
      } else {
        // The identifier is not in the rest of the list, so the whole tail from i is dropped and
        // the remaining pairs are appended in message order. A realization dropped here may come
        // again later in the message; it is then linked anew, or created anew if no other set was
        // using it.
        for (std::size_t p = set->getRealizations().size(); p > i; --p)
          removeRealizationFromUpdateRegionSet(set, static_cast<std::uint32_t>(p - 1));
        addRealizationToUpdateRegionSet(set, rf, gf, &changed);
        rebuilding = true;
      }
    }
  }
  if (version == old) return result;
  // A shorter new list: the stored entries beyond it go, so no stale region keeps attributes
  // in scope.
  for (std::size_t p = set->getRealizations().size(); p > pairs.size(); --p)
    removeRealizationFromUpdateRegionSet(set, static_cast<std::uint32_t>(p - 1));
  // Attributes and version are replaced only after the list is complete, and the caches are
  // dropped last: the set may now hold other regions even where no bounds changed, so results
  // cached before no longer count.
  set->replaceAttributes(attributeCount, attributes);
  set->setVersion(version);
  set->invalidateIntersections();
  return true;
}

std::uint32_t AnotherFederateRegions::savedSize() const {
  // The 12 bytes are the three u32 counts, so a federate with nothing stored still takes 12.
  std::uint64_t n = 12;
  for (const auto& e : m_regions) n += e.second->getSerializedSize();
  for (const auto& e : m_realizations) n += e.second->getSerializedSize();
  for (const auto& e : m_updateRegionSets) n += e.second->savedSize();
  return static_cast<std::uint32_t>(n);
}

// Regions come before realizations and realizations before sets, so what a set names by identifier
// precedes it in the block. The return convention is that of RemoteUpdateRegionSet::save.
std::int32_t AnotherFederateRegions::save(void* buffer, std::uint32_t size) const {
  const std::uint32_t n = savedSize();
  if (n > size) return -static_cast<std::int32_t>(n);
  auto* p = static_cast<unsigned char*>(buffer);
  ByteWriter w(p, size);
  // Advances the writer past a part that wrote itself straight into the buffer. Both 0 and a
  // negative size count as failure, so a part that does not fit ends the save.
  auto put = [&](std::int32_t written) { return written > 0 && w.skip(static_cast<std::size_t>(written)); };
  w.write(static_cast<std::uint32_t>(m_regions.size()));
  for (const auto& e : m_regions)
    if (!put(e.second->getSerialized(p + w.offset(), static_cast<std::uint32_t>(w.remaining())))) return 0;
  w.write(static_cast<std::uint32_t>(m_realizations.size()));
  for (const auto& e : m_realizations)
    if (!put(e.second->getSerialized(p + w.offset(), static_cast<std::uint32_t>(w.remaining())))) return 0;
  w.write(static_cast<std::uint32_t>(m_updateRegionSets.size()));
  for (const auto& e : m_updateRegionSets)
    if (!put(e.second->save(p + w.offset(), static_cast<std::uint32_t>(w.remaining())))) return 0;
  // Comparing the offset with n catches a part whose announced size differs from what it wrote.
  return w.ok() && w.offset() == n ? static_cast<std::int32_t>(n) : 0;
}

// ---- message bodies ---------------------------------------------------------------------------------

bool readRegionsUpdate(const void* data, std::uint64_t length, std::vector<RegionForm>& forms, const char*& why) {
  forms.clear();
  const auto* p = static_cast<const unsigned char*>(data);
  if (!p || length < 4) {
    why = "no region count";
    return false;
  }
  const std::uint32_t count = readU32(p);
  // Each form takes at least its header, so a count beyond that cannot be right.
  if (count > (length - 4) / RegionBasic::kFormHeader) {
    why = "region count beyond the data";
    return false;
  }
  forms.resize(count);
  std::uint64_t at = 4;
  for (RegionForm& f : forms) {
    // The returned length is where the next form starts; 0 means the form could not be read within
    // the bytes left.
    const std::uint32_t n = RegionBasic::getPropFromSerialized(p + at, length - at, f);
    if (n == 0) {
      why = "unreadable region form";
      return false;
    }
    at += n;
  }
  return true;
}

// Reads the set header, then pairs of a realization form followed by its region form. On failure
// header and pairs may already hold data and must not be applied.
bool readUpdateRegionSet(const void* data, std::uint64_t length, SetHeaderForm& header, RealizationPairs& pairs,
                         const char*& why) {
  pairs.clear();
  std::uint32_t count = 0, bytes = 0;
  const unsigned char* first = nullptr;
  if (!UpdateRegionSetBasic::getPropFromSerialized(data, length, header) ||
      !UpdateRegionSet::getRegionPtrFromSerialized(data, length, count, first, bytes)) {
    why = "unreadable update region set form";
    return false;
  }
  // A pair needs at least its two form headers, so this bounds the count before resize allocates
  // memory for it.
  if (count > bytes / (RegionRealizationBasic::kFormHeader + RegionBasic::kFormHeader)) {
    why = "realization count beyond the data";
    return false;
  }
  pairs.resize(count);
  std::uint64_t at = 0;
  for (auto& pair : pairs) {
    const std::uint32_t a = RegionRealizationBasic::getPropFromSerialized(first + at, bytes - at, pair.first);
    if (a == 0) {
      why = "unreadable realization form";
      return false;
    }
    at += a;
    const std::uint32_t b = RegionBasic::getPropFromSerialized(first + at, bytes - at, pair.second);
    if (b == 0) {
      why = "unreadable region form";
      return false;
    }
    at += b;
    // addRealizationToUpdateRegionSet files the region under the realization's handle but takes
    // its bounds from the region form, so a mismatch would store one region's bounds under
    // another's handle. Identifier 0 is refused too.
    if (pair.first.identifier == 0 || pair.second.handle != pair.first.regionHandle) {
      why = "realization and region do not match";
      return false;
    }
  }
  return true;
}

// ---- RemoteRegionList -----------------------------------------------------------------------------

AnotherFederateRegions* RemoteRegionList::findFederateRegions(std::uint32_t federate) const {
  // Handle 0 belongs to no federate, and letting it through would make federate - 1 wrap around.
  // The RTI has a slot of its own, tested before the indexed ones.
  if (federate == 0) return nullptr;
  if (federate == kRtiFederate) return m_rtiSlot.get();
  if (federate - 1 < m_slots.size()) return m_slots[federate - 1].get();
  return nullptr;
}

// Like findFederateRegions, but creates the entry when absent; nullptr is left for handles out of
// range. Federate n lives in slot n - 1, and ten spare slots are added on growth: federate 5 on an
// empty list makes 15 slots and uses index 4.
AnotherFederateRegions* RemoteRegionList::getFederateRegions(std::uint32_t federate) {
  if (federate == 0 || federate > kRtiFederate) return nullptr;
  if (federate == kRtiFederate) {
    if (!m_rtiSlot) m_rtiSlot = std::make_unique<AnotherFederateRegions>();
    return m_rtiSlot.get();
  }
  // Slot counts travel as u16 in the saved block: never more than 65535 slots.
  if (federate > m_slots.size()) m_slots.resize(std::min<std::size_t>(federate + 10, kRtiFederate));
  auto& slot = m_slots[federate - 1];
  if (!slot) slot = std::make_unique<AnotherFederateRegions>();
  return slot.get();
}

// Empties the slots but keeps their number, which save goes on writing.
void RemoteRegionList::clear() {
  for (auto& s : m_slots) s.reset();
  m_rtiSlot.reset();
}

std::uint32_t RemoteRegionList::savedSize() const {
  // Three u16 head the block: slot count, filled slots and whether the RTI has an entry. Each
  // filled slot adds a u16 index. One slot of 100 bytes and an empty RTI entry of 12 give 6 + 2 +
  // 100 + 12 = 120.
  std::uint64_t n = 6;
  for (const auto& s : m_slots)
    if (s) n += 2 + s->savedSize();
  if (m_rtiSlot) n += m_rtiSlot->savedSize();
  return static_cast<std::uint32_t>(n);
}

std::int32_t RemoteRegionList::save(void* buffer, std::uint32_t size) const {
  const std::uint32_t n = savedSize();
  if (n > size) return -static_cast<std::int32_t>(n);
  auto* p = static_cast<unsigned char*>(buffer);
  ByteWriter w(p, size);
  // Filled slots are counted ahead because their number is written before them.
  std::uint16_t e = 0;
  for (const auto& s : m_slots)
    if (s) ++e;
  w.write(static_cast<std::uint16_t>(m_slots.size()));
  w.write(e);
  w.write(static_cast<std::uint16_t>(m_rtiSlot ? 1 : 0));
  for (std::size_t i = 0; i < m_slots.size(); ++i) {
    if (!m_slots[i]) continue;
    // This is the slot index, one less than the federate handle.
    w.write(static_cast<std::uint16_t>(i));
    const std::int32_t k = m_slots[i]->save(p + w.offset(), static_cast<std::uint32_t>(w.remaining()));
    if (k <= 0 || !w.skip(static_cast<std::size_t>(k))) return 0;
  }
  if (m_rtiSlot) {
    const std::int32_t k = m_rtiSlot->save(p + w.offset(), static_cast<std::uint32_t>(w.remaining()));
    if (k <= 0 || !w.skip(static_cast<std::size_t>(k))) return 0;
  }
  return w.ok() && w.offset() == n ? static_cast<std::int32_t>(n) : 0;
}

}  // namespace zorv
