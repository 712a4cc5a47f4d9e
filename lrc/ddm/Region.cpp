/*
 * Keeps the regions of a dimension space and their realizations, and decides whether two
 * realizations overlap. New bounds are held as pending until a commit moves them into the
 * committed bounds; a commit that changes something raises the version and drops the overlap
 * results cached by the region's realizations. Overlap itself is a merge of two ascending
 * dimension lists, with results remembered on both partners. The same objects can be written to
 * and rebuilt from byte forms, which must pass the matching getPropFromSerialized check before a
 * constructor reads them. Regions, realizations and region sets point at each other without
 * owning, so the destructors do the unlinking.
 */
#include "lrc/ddm/Region.h"

#include <algorithm>
#include <cstring>

#include "fdd/FDDmanager.h"
#include "lrc/ddm/RegionSets.h"
#include "runtime/ByteReader.h"

namespace zorv {

namespace {

// Order of the remaining entries is kept, and an item that is not listed is silently ignored.
template <typename T>
void removeFirst(std::vector<T*>& list, T* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

// Appends, growing the list by `step` entries at a time.
template <typename T>
void appendBy(std::vector<T>& list, const T& value, std::size_t step) {
  // Reserving only when full keeps growth linear: with step 4 an empty list asks for room for 4,
  // then 8, then 12.
  if (list.size() == list.capacity()) list.reserve(list.capacity() + step);
  list.push_back(value);
}

// Copies through memcpy because fields in a form may sit at unaligned addresses; the value is
// taken in the host's byte order.
std::uint16_t readU16(const unsigned char* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
std::uint32_t readU32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Walks the dimensions of one side in ascending order: region and default dimensions merged.
struct DimCursor {
  const OverlapSide& s;
  std::size_t r = 0, d = 0;
  explicit DimCursor(const OverlapSide& side) : s(side) {}
  // Finished only when both lists are used up, so current() may assume that at least one index is
  // still in range.
  bool done() const { return r >= s.dimensions->size() && d >= s.defaults->size(); }
  // Current dimension and whether it is a region dimension.
  std::uint32_t current(bool& regional) const {
    const bool hasR = r < s.dimensions->size(), hasD = d < s.defaults->size();
    // On a tie the region dimension goes first, so explicit bounds win over the default range.
    if (hasR && (!hasD || (*s.dimensions)[r] <= (*s.defaults)[d])) {
      regional = true;
      return (*s.dimensions)[r];
    }
    regional = false;
    return (*s.defaults)[d];
  }
  // Must be given the flag that current() returned, since it tells which of the two indexes the
  // current dimension came from.
  void advance(bool regional) {
    if (regional)
      ++r;
    else
      ++d;
  }
};

}  // namespace

// Merge join over the dimensions of both sides. A dimension found on one side only is skipped; one
// shared dimension that fails ends the walk with false, and at least one shared dimension must
// pass for true. For example, [10, 20) against [15, 30) passes because 10 < 30 and 15 < 20, while
// [10, 20) against [20, 30) fails because 20 < 20 is false. Sides with no dimension in common do
// not overlap.
bool overlapWalk(const OverlapSide& a, const OverlapSide& b, const FDDmanager* fdd) {
  if (a.empty() || b.empty()) return false;
  DimCursor ca(a), cb(b);
  bool result = false;
  while (!ca.done() && !cb.done()) {
    bool ra = false, rb = false;
    const std::uint32_t da = ca.current(ra), db = cb.current(rb);
    // The smaller dimension cannot appear later on the other side, as both lists ascend, so only
    // that cursor moves.
    if (da != db) {
      if (da < db)
        ca.advance(ra);
      else
        cb.advance(rb);
      continue;
    }
    // Stays true when both sides take the dimension by default, since both then cover the same
    // default range.
    bool pass = true;
    if (ra && rb) {
      const DdmBounds& x = (*a.bounds)[ca.r];
      const DdmBounds& y = (*b.bounds)[cb.r];
      pass = rangesOverlap(x.lower, x.upper, y.lower, y.upper);
    } else if (ra || rb) {
      // Just one side has explicit bounds here; they are tested against the default range that the
      // FDD gives the other side.
      const DdmBounds& x = ra ? (*a.bounds)[ca.r] : (*b.bounds)[cb.r];
      std::uint32_t dl = 0, du = 0;
      if (fdd) fdd->getDimensionDefRange(da, dl, du);
      pass = rangesOverlap(x.lower, x.upper, dl, du);
    }
    ca.advance(ra);
    cb.advance(rb);
    if (!pass) return false;
    result = true;
  }
  return result;
}

// Single pass over both lists, which only works because both ascend. Region dimensions {2, 5} in
// space {1, 2, 3, 5} give {1, 3}; a region dimension that the space lacks is stepped over.
std::vector<std::uint32_t> defaultDimensionsOf(const std::vector<std::uint32_t>& regionDims,
                                               const std::vector<std::uint32_t>& space) {
  std::vector<std::uint32_t> out;
  std::size_t i = 0;
  for (std::uint32_t d : space) {
    while (i < regionDims.size() && regionDims[i] < d) ++i;
    if (i < regionDims.size() && regionDims[i] == d) continue;
    out.push_back(d);
  }
  return out;
}

// ---- RegionBasic -------------------------------------------------------------------------------

RegionBasic::RegionBasic(std::uint64_t handle, const std::vector<std::uint32_t>& dimensions)
    : m_handle(handle),
      m_serializedSize(kFormHeader + 10 * static_cast<std::uint32_t>(dimensions.size())),
      m_dimensions(dimensions),
      m_rangeBounds(dimensions.size()) {}

// Reads count dimensions and count bound pairs without any length check, so the caller must have
// validated the form first. The serialized size is computed from count rather than taken from the
// form's size field, so padding in the source form is not carried on.
RegionBasic::RegionBasic(std::uint64_t handle, std::uint32_t version, std::uint32_t count,
                         const unsigned char* dimensions, const unsigned char* bounds)
    : m_handle(handle), m_version(version), m_serializedSize(kFormHeader + 10 * count) {
  m_dimensions.reserve(count);
  m_rangeBounds.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    m_dimensions.push_back(readU16(dimensions + 2 * i));
    m_rangeBounds.push_back(DdmBounds{readU32(bounds + 8 * i), readU32(bounds + 8 * i + 4)});
  }
}

// Realizations are not deleted, only told that the region is gone; otherwise their destructors
// would call removeRealization on a dead object.
RegionBasic::~RegionBasic() {
  for (RegionRealizationBasic* r : m_realizations) r->regionGone();
}

// Two dimensions need 12 + 2 * 10 = 32 bytes, so a buffer of 20 yields -32, from which the caller
// learns the size to allocate. The form carries only the low 32 bits of the handle and the low 16
// bits of the version.
std::int32_t RegionBasic::getSerialized(void* buffer, std::uint32_t size) const {
  if (m_serializedSize > size) return -static_cast<std::int32_t>(m_serializedSize);
  ByteWriter w(buffer, size);
  w.write(m_serializedSize);
  w.write(static_cast<std::uint32_t>(m_handle));
  w.write(static_cast<std::uint16_t>(m_version));
  w.write(static_cast<std::uint16_t>(m_dimensions.size()));
  for (std::uint32_t d : m_dimensions) w.write(static_cast<std::uint16_t>(d));
  for (const DdmBounds& b : m_rangeBounds) {
    w.write(static_cast<std::uint32_t>(b.lower));
    w.write(static_cast<std::uint32_t>(b.upper));
  }
  return static_cast<std::int32_t>(m_serializedSize);
}

// The size field may exceed what count requires, and the returned size then steps over the extra
// bytes. On failure out is left untouched. On success its pointers refer into form, so they last
// only as long as that buffer.
std::uint32_t RegionBasic::getPropFromSerialized(const void* form, std::uint64_t available, RegionForm& out) {
  if (!form || available < kFormHeader) return 0;
  const auto* p = static_cast<const unsigned char*>(form);
  const std::uint32_t size = readU32(p);
  const std::uint32_t count = readU16(p + 10);
  const std::uint64_t needed = kFormHeader + 10ull * count;
  if (size < kFormHeader || size < needed || size > available) return 0;
  out.size = size;
  out.handle = readU32(p + 4);
  out.version = readU16(p + 8);
  out.count = count;
  out.dimensions = p + kFormHeader;
  out.bounds = p + kFormHeader + 2 * count;
  return size;
}

const DdmBounds* RegionBasic::getRangeBounds(std::uint32_t dimension) const {
  for (std::size_t i = 0; i < m_dimensions.size(); ++i)
    if (m_dimensions[i] == dimension) return &m_rangeBounds[i];
  return nullptr;
}

// On a bad index lower and upper keep whatever the caller had in them.
bool RegionBasic::getRangeBoundsByIndex(std::uint32_t index, std::uint32_t& lower, std::uint32_t& upper) const {
  if (index >= m_dimensions.size()) return false;
  lower = static_cast<std::uint32_t>(m_rangeBounds[index].lower);
  upper = static_cast<std::uint32_t>(m_rangeBounds[index].upper);
  return true;
}

// Tests committed bounds only; pending ones play no part until commit().
bool RegionBasic::testIntersection(std::uint32_t index, std::uint32_t lower, std::uint32_t upper) const {
  if (index >= m_dimensions.size()) return false;
  return rangesOverlap(m_rangeBounds[index].lower, m_rangeBounds[index].upper, lower, upper);
}

void RegionBasic::addRealization(RegionRealizationBasic* realization) { appendBy(m_realizations, realization, 4); }

void RegionBasic::removeRealization(RegionRealizationBasic* realization) { removeFirst(m_realizations, realization); }

// ---- Region ------------------------------------------------------------------------------------

Region::Region(std::uint64_t handle, const std::vector<std::uint32_t>& dimensions)
    : RegionBasic(handle, dimensions), m_pendingBounds(dimensions.size()) {}

// Pending bounds start as zero pairs, which commit() reads as nothing pending.
Region::Region(std::uint64_t handle, std::uint32_t version, std::uint32_t count, const unsigned char* dimensions,
               const unsigned char* bounds)
    : RegionBasic(handle, version, count, dimensions, bounds), m_pendingBounds(count) {}

// Touches only the pending copy, so overlap results stay valid until commit(). A pair whose upper
// is 0 counts there as not set.
bool Region::setRangeBounds(std::uint32_t dimension, const DdmBounds& bounds) {
  for (std::size_t i = 0; i < m_dimensions.size(); ++i) {
    if (m_dimensions[i] != dimension) continue;
    m_pendingBounds[i] = bounds;
    m_modified = true;
    return true;
  }
  return false;
}

// A region that has been committed once, or has no dimensions, is always ready. Otherwise every
// dimension needs a nonzero upper bound, either pending or already moved over by an earlier
// incomplete commit.
bool Region::isReadyToCommit() const {
  if (m_committed || m_dimensions.empty()) return true;
  if (!m_modified) return false;
  for (std::size_t i = 0; i < m_dimensions.size(); ++i)
    if (m_pendingBounds[i].upper == 0 && m_rangeBounds[i].upper == 0) return false;
  return true;
}

// An upper bound of 0 marks a dimension as unset. Take a new region with two dimensions where only
// the first is set, to [0, 10): commit moves that pair over, finds the second missing and returns
// false, with the region still uncommitted and its version still 0. Setting the second and
// committing again completes it, raises the version to 1 and returns true.
bool Region::commit() {
  if (m_dimensions.empty()) {
    m_committed = true;
    return false;
  }
  if (!m_modified) return false;
  bool changed = false, missing = false;
  for (std::size_t i = 0; i < m_dimensions.size(); ++i) {
    DdmBounds& pending = m_pendingBounds[i];
    if (pending.upper != 0) {
      // Committing the same bounds again must not count as a change, or the version would rise and
      // cached overlaps would be thrown away for nothing.
      if (!(pending == m_rangeBounds[i])) {
        changed = true;
        m_rangeBounds[i] = pending;
      }
      // Clearing the pair stops a later commit from applying it a second time.
      pending = DdmBounds{};
    } else if (!m_committed && m_rangeBounds[i].upper == 0) {
      missing = true;
    }
  }
  // Cleared even when a dimension is missing, so another setRangeBounds is needed before commit()
  // does anything again.
  m_modified = false;
  if (missing) return false;
  m_committed = true;
  if (!changed) return false;
  ++m_version;
  // Cached overlaps were computed from the old bounds, so they have to go once the new ones are in
  // place.
  invalidateRealizationIntersections();
  return true;
}

// Returns the first match in order of registration. The cast relies on every realization
// registered with a Region being a RegionRealization.
RegionRealization* Region::findRealization(const std::vector<std::uint32_t>& space) const {
  for (RegionRealizationBasic* r : m_realizations) {
    auto* local = static_cast<RegionRealization*>(r);
    if (local->hasDefaultSpace(space)) return local;
  }
  return nullptr;
}

void Region::invalidateRealizationIntersections() {
  // Copy: invalidation never changes this list, but keep the walk independent of it.
  const std::vector<RegionRealizationBasic*> list = m_realizations;
  for (RegionRealizationBasic* r : list) static_cast<RegionRealization*>(r)->invalidateIntersections();
}

// While the set is invalid the addition is dropped, because the next getSubscribers() rebuilds the
// set from scratch anyway.
void Region::addSubscriber(std::uint32_t federate) {
  if (!m_subscribersInvalid) m_subscribers.insert(federate);
}

// Gathers the union over all update region sets of all realizations; the std::set removes
// federates reported twice. It does not clear the invalid flag, which getSubscribers() does.
void Region::recalcSubscribers(const FDDmanager* fdd) {
  m_subscribers.clear();
  for (RegionRealizationBasic* r : m_realizations)
    for (UpdateRegionSet* set : static_cast<RegionRealization*>(r)->getUpdateRegionSets())
      for (std::uint32_t f : set->getSubscribers(fdd)) m_subscribers.insert(f);
}

// Computed lazily: the flag starts out set, so the first call always recalculates. The reference
// is to the member itself, and its contents change with later additions and recalculations.
const std::set<std::uint32_t>& Region::getSubscribers(const FDDmanager* fdd) {
  if (m_subscribersInvalid) {
    recalcSubscribers(fdd);
    m_subscribersInvalid = false;
  }
  return m_subscribers;
}

// With two dimensions this is 32 + 2 = 34 bytes, or 34 + 16 = 50 when pending bounds have to be
// kept too.
std::uint32_t Region::savedSize() const {
  return m_serializedSize + 2 + (m_modified ? 8 * static_cast<std::uint32_t>(m_dimensions.size()) : 0);
}

// Returns the negated size when the buffer is too small, and 0 when the bytes written do not add
// up to savedSize().
std::int32_t Region::save(void* buffer, std::uint32_t size) const {
  const std::uint32_t s = savedSize();
  if (s > size) return -static_cast<std::int32_t>(s);
  if (getSerialized(buffer, size) < 0) return -static_cast<std::int32_t>(s);
  ByteWriter w(static_cast<unsigned char*>(buffer) + m_serializedSize, size - m_serializedSize);
  w.write(static_cast<std::uint8_t>(m_committed ? 1 : 0));
  w.write(static_cast<std::uint8_t>(m_modified ? 1 : 0));
  if (m_modified)
    for (const DdmBounds& b : m_pendingBounds) {
      w.write(static_cast<std::uint32_t>(b.lower));
      w.write(static_cast<std::uint32_t>(b.upper));
    }
  return w.ok() && m_serializedSize + w.offset() == s ? static_cast<std::int32_t>(s) : 0;
}

// The caller owns the returned region. used receives the whole length of the block, flags and
// pending pairs included, so that the caller can step to what follows; it stays 0 when null is
// returned.
Region* Region::createFromSaved(const void* block, std::uint32_t size, std::uint32_t& used) {
  used = 0;
  RegionForm f;
  if (RegionBasic::getPropFromSerialized(block, size, f) == 0) return nullptr;
  // The flags follow the form at its stated size, not at the size computed from count. Sums are
  // made in 64 bits so they cannot wrap before being compared with size.
  const std::uint64_t flagsEnd = std::uint64_t{f.size} + 2;
  if (flagsEnd > size) return nullptr;
  const auto* p = static_cast<const unsigned char*>(block);
  const bool committed = p[f.size] != 0, modified = p[f.size + 1] != 0;
  const std::uint64_t end = flagsEnd + (modified ? 8ull * f.count : 0);
  if (end > size) return nullptr;
  auto* region = new Region(f.handle, f.version, f.count, f.dimensions, f.bounds);
  region->m_committed = committed;
  region->m_modified = modified;
  if (modified)
    for (std::uint32_t i = 0; i < f.count; ++i)
      region->m_pendingBounds[i] = DdmBounds{readU32(p + flagsEnd + 8 * i), readU32(p + flagsEnd + 8 * i + 4)};
  used = static_cast<std::uint32_t>(end);
  return region;
}

// ---- RegionRealizationBasic ---------------------------------------------------------------------

RegionRealizationBasic::RegionRealizationBasic(std::uint64_t identifier, RegionBasic* region,
                                               const std::vector<std::uint32_t>& space)
    : m_identifier(identifier),
      m_region(region),
      m_defaultDimensions(defaultDimensionsOf(region ? region->getDimensions() : std::vector<std::uint32_t>{}, space)) {
  // Set in the body because m_serializedSize is declared before m_defaultDimensions, so an
  // initializer would read the list before it exists. Three default dimensions give 18 + 6 = 24.
  m_serializedSize = kFormHeader + 2 * static_cast<std::uint32_t>(m_defaultDimensions.size());
  if (m_region) m_region->addRealization(this);
}

// Takes the default dimensions as listed, without comparing them with the region's own, and needs
// a form that has already been checked.
RegionRealizationBasic::RegionRealizationBasic(std::uint64_t identifier, RegionBasic* region, std::uint32_t count,
                                               const unsigned char* defaults)
    : m_identifier(identifier), m_serializedSize(kFormHeader + 2 * count), m_region(region) {
  m_defaultDimensions.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) m_defaultDimensions.push_back(readU16(defaults + 2 * i));
  if (m_region) m_region->addRealization(this);
}

RegionRealizationBasic::~RegionRealizationBasic() {
  flashCaches();
  if (m_region) m_region->removeRealization(this);
}

// Each cached pair is held by both partners, so each partner is told to drop this one before the
// local sets are cleared. A realization tested against itself is in its own set; skipping it
// avoids erasing from the set being iterated.
void RegionRealizationBasic::flashCaches() {
  for (RegionRealizationBasic* p : m_intersected)
    if (p != this) p->flashIntersectedRegion(this);
  for (RegionRealizationBasic* p : m_notIntersected)
    if (p != this) p->flashNotIntersectedRegion(this);
  m_intersected.clear();
  m_notIntersected.clear();
}

std::int32_t RegionRealizationBasic::getSerialized(void* buffer, std::uint32_t size) const {
  if (m_serializedSize > size) return -static_cast<std::int32_t>(m_serializedSize);
  ByteWriter w(buffer, size);
  w.write(m_serializedSize);
  w.write(m_identifier);
  // Handle 0 is written for a realization that has no region, or has outlived it.
  w.write(static_cast<std::uint32_t>(m_region ? m_region->getHandle() : 0));
  w.write(static_cast<std::uint16_t>(m_defaultDimensions.size()));
  for (std::uint32_t d : m_defaultDimensions) w.write(static_cast<std::uint16_t>(d));
  return static_cast<std::int32_t>(m_serializedSize);
}

// Same contract as the region form: out is filled only on success, and its defaults pointer refers
// into the caller's buffer.
std::uint32_t RegionRealizationBasic::getPropFromSerialized(const void* form, std::uint64_t available,
                                                           RealizationForm& out) {
  if (!form || available < kFormHeader) return 0;
  const auto* p = static_cast<const unsigned char*>(form);
  const std::uint32_t size = readU32(p);
  const std::uint32_t count = readU16(p + 16);
  if (size < kFormHeader || size < kFormHeader + 2ull * count || size > available) return 0;
  out.size = size;
  std::memcpy(&out.identifier, p + 4, 8);
  out.regionHandle = readU32(p + 12);
  out.count = count;
  out.defaults = p + kFormHeader;
  return size;
}

// Such a realization overlaps nothing, since overlapWalk() rejects a side without dimensions.
bool RegionRealizationBasic::isEmptyRealization() const {
  return m_defaultDimensions.empty() && (!m_region || m_region->getDimensions().empty());
}

// The static empty vectors let the walk run without null checks once the region is gone. The
// result only borrows the vectors, so use it while the realization and its region live.
OverlapSide RegionRealizationBasic::side() const {
  static const std::vector<std::uint32_t> noDims;
  static const std::vector<DdmBounds> noBounds;
  return OverlapSide{m_region ? &m_region->getDimensions() : &noDims, m_region ? &m_region->getBounds() : &noBounds,
                     &m_defaultDimensions};
}

bool RegionRealizationBasic::calcIntersection(const RegionRealizationBasic* other, const FDDmanager* fdd) const {
  return other && overlapWalk(side(), other->side(), fdd);
}

// The answer is computed once per pair and stored on both partners, which is sound because the
// overlap test is symmetric. Later calls return it without looking at fdd, until flashCaches() on
// either partner removes the pair.
bool RegionRealizationBasic::isIntersected(RegionRealizationBasic* other, const FDDmanager* fdd) {
  if (!other) return false;
  if (m_intersected.count(other)) return true;
  if (m_notIntersected.count(other)) return false;
  const bool result = calcIntersection(other, fdd);
  if (result) {
    setIntersectedRegion(other);
    other->setIntersectedRegion(this);
  } else {
    setNotIntersectedRegion(other);
    other->setNotIntersectedRegion(this);
  }
  return result;
}

// ---- RegionRealization ---------------------------------------------------------------------------

RegionRealization::RegionRealization(std::uint64_t identifier, Region* region, const std::vector<std::uint32_t>& space)
    : RegionRealizationBasic(identifier, region, space), m_space(space), m_spaceKnown(true) {}

// The full space cannot be told from the form, so hasDefaultSpace() answers false until some
// region set uses this realization.
RegionRealization::RegionRealization(std::uint64_t identifier, Region* region, std::uint32_t count,
                                     const unsigned char* defaults)
    : RegionRealizationBasic(identifier, region, count, defaults), m_spaceKnown(false) {}

RegionRealization::~RegionRealization() {
  // Sets that still use it forget it, so none keeps a dangling entry.
  for (SubscriptionRegionSet* s : std::vector<SubscriptionRegionSet*>(m_subscriptionRegionSets))
    s->forgetRealization(this);
  // Walks a copy, so a set that calls back to remove itself does not disturb the loop.
  for (UpdateRegionSet* s : std::vector<UpdateRegionSet*>(m_updateRegionSets)) s->forgetRealization(this);
  for (IntSubscriptionRegionSet* s : std::vector<IntSubscriptionRegionSet*>(m_intSubscriptionRegionSets))
    s->forgetRealization(this);
  // Covers update sets still listed here; those taken out through removeUpdateRegionSet() have
  // already invalidated the subscribers.
  if (m_region && !m_updateRegionSets.empty()) getLocalRegion()->setSubscribersInvalid();
}

bool RegionRealization::isInUse() const {
  return !m_subscriptionRegionSets.empty() || !m_updateRegionSets.empty() || !m_intSubscriptionRegionSets.empty();
}

// The first set found in use speaks for all of them, which assumes that every set sharing a
// realization has the same space. The remembered space counts only when no set uses it.
bool RegionRealization::hasDefaultSpace(const std::vector<std::uint32_t>& space) const {
  if (!m_subscriptionRegionSets.empty()) return m_subscriptionRegionSets.front()->getDefaultSpace() == space;
  if (!m_updateRegionSets.empty()) return m_updateRegionSets.front()->getDefaultSpace() == space;
  if (!m_intSubscriptionRegionSets.empty()) return m_intSubscriptionRegionSets.front()->getDefaultSpace() == space;
  return m_spaceKnown && m_space == space;
}

// The region's subscribers are collected through its update region sets, so a new set makes the
// collected result stale. Subscription sets do not feed it and need no such step.
void RegionRealization::addUpdateRegionSet(UpdateRegionSet* set) {
  appendBy(m_updateRegionSets, set, 8);
  if (m_region) getLocalRegion()->setSubscribersInvalid();
}

void RegionRealization::removeUpdateRegionSet(UpdateRegionSet* set) {
  auto it = std::find(m_updateRegionSets.begin(), m_updateRegionSets.end(), set);
  // An unlisted set changes nothing, so the region's subscribers stay valid.
  if (it == m_updateRegionSets.end()) return;
  m_updateRegionSets.erase(it);
  if (m_region) getLocalRegion()->setSubscribersInvalid();
}

void RegionRealization::addSubscriptionRegionSet(SubscriptionRegionSet* set) {
  appendBy(m_subscriptionRegionSets, set, 8);
}

void RegionRealization::removeSubscriptionRegionSet(SubscriptionRegionSet* set) {
  removeFirst(m_subscriptionRegionSets, set);
}

void RegionRealization::addIntSubscriptionRegionSet(IntSubscriptionRegionSet* set) {
  appendBy(m_intSubscriptionRegionSets, set, 8);
}

void RegionRealization::removeIntSubscriptionRegionSet(IntSubscriptionRegionSet* set) {
  removeFirst(m_intSubscriptionRegionSets, set);
}

// Drops the pairwise results first, then passes the invalidation to the subscription region sets,
// again over a copy of the list.
void RegionRealization::invalidateIntersections() {
  flashCaches();
  for (SubscriptionRegionSet* s : std::vector<SubscriptionRegionSet*>(m_subscriptionRegionSets))
    s->invalidateIntersections();
}

}  // namespace zorv
