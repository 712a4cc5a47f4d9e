/*
 * Keeps the region sets that tie regions to updated attributes, to attribute subscriptions and to
 * interaction subscriptions, and writes them as forms for other federates or as blocks for a saved
 * image. Sets and local realizations point at each other, so joining and leaving must touch both
 * sides, and destructors detach what is left. Update sets cache their form size and subscriber
 * list behind invalid flags and recompute them on demand. Attribute subscription sets also cache
 * overlap results per remote set, and each cached result is registered with that remote set so
 * that either side can drop it.
 */
#include "lrc/ddm/RegionSets.h"

#include <algorithm>
#include <cstring>

#include "fdd/FDDmanager.h"
#include "lrc/ddm/Region.h"
#include "lrc/ddm/RegionCopies.h"
#include "lrc/ddm/RemoteRegions.h"
#include "lrc/objects/AttributeInstance.h"
#include "lrc/objects/ObjectInstanceLRC.h"
#include "runtime/Bitmask.h"
#include "runtime/ByteReader.h"
#include "runtime/linux_gates.h"

namespace zorv {

namespace {

// Grows capacity by a fixed step rather than by the vector's own policy: a full list of 8 becomes
// 16, then 24 with step 8. The value must not refer into the list itself, because reserve() may
// move the elements before push_back reads it.
template <typename T>
void appendBy(std::vector<T>& list, const T& value, std::size_t step) {
  if (list.size() == list.capacity()) list.reserve(list.capacity() + step);
  list.push_back(value);
}

// Form fields may lie at unaligned addresses, so the bytes are copied instead of loaded through a
// cast pointer.
std::uint32_t readU32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The clock is divided from microseconds down to milliseconds.
std::uint64_t nowMs() { return OsGetTimeCountMks() / 1000; }

// Ordered difference of two ascending lists.
std::vector<std::uint32_t> without(const std::vector<std::uint32_t>& from, const std::vector<std::uint32_t>& drop) {
  std::vector<std::uint32_t> out;
  std::set_difference(from.begin(), from.end(), drop.begin(), drop.end(), std::back_inserter(out));
  return out;
}

// Bytes needed for one bit per region, rounded up: 3 regions need 1 byte, 9 need 2.
constexpr std::uint64_t maskBytes(std::uint64_t n) { return (n + 7) / 8; }

// Count and handles are narrowed to 16 bits, so both must stay at or below 65535.
void writeSpace(ByteWriter& w, const std::vector<std::uint32_t>& space) {
  w.write(static_cast<std::uint16_t>(space.size()));
  for (std::uint32_t d : space) w.write(static_cast<std::uint16_t>(d));
}

}  // namespace

// ---- UpdateRegionSetBasic ------------------------------------------------------------------------

UpdateRegionSetBasic::UpdateRegionSetBasic(std::uint64_t identifier, std::uint32_t objectHandle,
                                           ObjectInstanceLRC* object, const std::vector<std::uint32_t>& attributes)
    : m_identifier(identifier), m_objectHandle(objectHandle), m_version(1), m_object(object), m_attributes(attributes) {
  // writeHeader trusts m_serializedSize to match the attribute list, so the size is brought up to
  // date whenever the list is set or changed.
  resize();
}

// Starts without attributes and at version 0; whoever creates the set fills both in later, as
// RemoteUpdateRegionSet::createFromSaved does.
UpdateRegionSetBasic::UpdateRegionSetBasic(std::uint64_t identifier, std::uint32_t objectHandle,
                                           ObjectInstanceLRC* object)
    : m_identifier(identifier), m_objectHandle(objectHandle), m_version(0), m_object(object) {
  resize();
}

// Writes 24 fixed bytes and then 4 per attribute, so 3 attributes take 36. The length field is
// chosen by the caller, because the same header opens both the bare form and the longer form with
// regions. A buffer that is too small gives the needed size as a negative number.
std::int32_t UpdateRegionSetBasic::writeHeader(void* buffer, std::uint32_t size, std::uint32_t lengthField) const {
  if (m_serializedSize > size) return -static_cast<std::int32_t>(m_serializedSize);
  ByteWriter w(buffer, size);
  w.write(lengthField);
  w.write(m_identifier);
  w.write(m_objectHandle);
  w.write(m_version);
  w.write(static_cast<std::uint32_t>(m_attributes.size()));
  for (std::uint32_t a : m_attributes) w.write(a);
  return static_cast<std::int32_t>(m_serializedSize);
}

std::int32_t UpdateRegionSetBasic::getSerialized(void* buffer, std::uint32_t size) {
  return writeHeader(buffer, size, m_serializedSize);
}

// Checks a header and exposes its fields without copying the attributes: out.attributes points
// into the given bytes, which must outlive its use. On failure out is left untouched.
bool UpdateRegionSetBasic::getPropFromSerialized(const void* form, std::uint64_t available, SetHeaderForm& out) {
  if (!form || available < kHeader) return false;
  const auto* p = static_cast<const unsigned char*>(form);
  const std::uint32_t length = readU32(p);
  const std::uint32_t count = readU32(p + 20);
  // The length may exceed header plus attributes, since a full form has regions behind them. The
  // 64-bit product keeps a large count from wrapping past the test.
  if (length < kHeader || kHeader + 4ull * count > length || length > available) return false;
  out.size = length;
  std::memcpy(&out.identifier, p + 4, 8);
  out.objectHandle = readU32(p + 12);
  out.version = readU32(p + 16);
  out.count = count;
  out.attributes = p + kHeader;
  return true;
}

// Both lists must be ascending for the ordered difference to work: {1, 2, 4} less {2, 3} leaves
// {1, 4}.
void UpdateRegionSetBasic::removeAttributes(const std::vector<std::uint32_t>& attributes) {
  if (m_attributes.empty() || attributes.empty()) return;
  m_attributes = without(m_attributes, attributes);
  resize();
}

// Reads 4 bytes per attribute with no length check, so the caller must have checked the data, as
// getPropFromSerialized does. The order is kept as given.
void UpdateRegionSetBasic::replaceAttributes(std::uint32_t count, const unsigned char* data) {
  m_attributes.clear();
  m_attributes.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) m_attributes.push_back(readU32(data + 4 * i));
  resize();
}

// ---- UpdateRegionSet ------------------------------------------------------------------------------

UpdateRegionSet::UpdateRegionSet(std::uint64_t identifier, std::uint32_t objectHandle, ObjectInstanceLRC* object,
                                 const std::vector<std::uint32_t>& attributes,
                                 const std::vector<std::uint32_t>& defaultSpace)
    : UpdateRegionSetBasic(identifier, objectHandle, object, attributes),
      m_modificationTime(nowMs()),
      m_defaultSpace(defaultSpace) {
  m_realizations.reserve(8);
}

// Makes a second set over the same realizations but with other attributes. It starts at version 1,
// not at the source's version, and the source must not be null.
UpdateRegionSet::UpdateRegionSet(std::uint64_t identifier, const UpdateRegionSet* source,
                                 const std::vector<std::uint32_t>& attributes)
    : UpdateRegionSetBasic(identifier, source->m_objectHandle, source->m_object, attributes),
      m_modificationTime(nowMs()),
      m_realizations(source->m_realizations),
      m_defaultSpace(source->m_defaultSpace) {
  // The pointers were copied in the initializer list, but each realization must still learn of the
  // new set, or it could not tell this set when it goes away.
  for (RegionRealization* r : m_realizations) r->addUpdateRegionSet(this);
}

// Realizations outlive the set, so their pointers back to it have to be taken out first.
UpdateRegionSet::~UpdateRegionSet() { detachAll(); }

// Returns false for null or a realization already present, which keeps the list free of
// duplicates. Both directions of the link are made here.
bool UpdateRegionSet::addRegion(RegionRealization* realization) {
  if (!realization || std::find(m_realizations.begin(), m_realizations.end(), realization) != m_realizations.end())
    return false;
  appendBy(m_realizations, realization, 8);
  realization->addUpdateRegionSet(this);
  m_formSizeInvalid = true;
  return true;
}

// Takes out the first realization made from this region specification and returns it, so that the
// caller can decide what becomes of it.
RegionRealization* UpdateRegionSet::removeRegionWithSpecification(Region* region) {
  for (auto it = m_realizations.begin(); it != m_realizations.end(); ++it) {
    if ((*it)->getRegion() != region) continue;
    // Copied out before erase(), which invalidates the iterator.
    RegionRealization* r = *it;
    m_realizations.erase(it);
    r->removeUpdateRegionSet(this);
    m_formSizeInvalid = true;
    return r;
  }
  return nullptr;
}

// True as soon as one realization is not empty; a set without realizations gives false.
bool UpdateRegionSet::hasNonEmptyRegion() const {
  for (const RegionRealization* r : m_realizations)
    if (!r->isEmptyRealization()) return true;
  return false;
}

std::vector<RegionRealization*> UpdateRegionSet::detachAll() {
  std::vector<RegionRealization*> former;
  // The list is emptied before the realizations are told, so the set no longer names them during
  // those calls. The former members go back to the caller, and the destructor ignores them.
  former.swap(m_realizations);
  for (RegionRealization* r : former) r->removeUpdateRegionSet(this);
  m_formSizeInvalid = true;
  return former;
}

// Removes one side of the link without calling the realization back, unlike
// removeRegionWithSpecification. The realization's own reference to the set is left for the caller
// to deal with.
void UpdateRegionSet::forgetRealization(RegionRealization* realization) {
  auto it = std::find(m_realizations.begin(), m_realizations.end(), realization);
  if (it == m_realizations.end()) return;
  m_realizations.erase(it);
  m_formSizeInvalid = true;
}

void UpdateRegionSet::removeAttributes(const std::vector<std::uint32_t>& attributes) {
  UpdateRegionSetBasic::removeAttributes(attributes);
  m_formSizeInvalid = true;
  // The subscriber list is gathered attribute by attribute, so fewer attributes can mean fewer
  // subscribers.
  setSubscriberListInvalid();
}

void UpdateRegionSet::setJustModified() {
  m_justModified = true;
  m_modificationTime = nowMs();
}

// A new version has been told to nobody, so both the list of informed federates and the flag for
// everyone are reset. Leaving either would make isToldTo answer for the old version.
void UpdateRegionSet::incrementVersion() {
  ++m_version;
  m_told.clear();
  m_toldAll = false;
  setJustModified();
}

// Remembers the version last named on this way and marks the way as used. Ways out of range are
// ignored, which also keeps the array index and the shift within bounds.
void UpdateRegionSet::noteNamedOn(unsigned way) {
  if (way >= kUpdateWays) return;
  m_namedOn[way] = m_version;
  m_waysUsed = static_cast<std::uint8_t>(m_waysUsed | (1u << way));
}

// One count byte plus 5 bytes per used way: with ways 0 and 2 used, the trailer takes 11 bytes.
std::uint32_t UpdateRegionSet::wayTrailerSize() const {
  std::uint32_t n = 0;
  for (unsigned way = 0; way < kUpdateWays; ++way) n += (m_waysUsed >> way) & 1u;
  return 1 + 5 * n;
}

// The buffer must hold wayTrailerSize() bytes. With ways 0 and 2 used at versions 3 and 7 the
// output is count 2, then way 0 with version 3, then way 2 with version 7; the count byte is
// raised as entries are written.
void UpdateRegionSet::writeWayTrailer(unsigned char* out) const {
  unsigned char* count = out++;
  *count = 0;
  for (unsigned way = 0; way < kUpdateWays; ++way) {
    if (!((m_waysUsed >> way) & 1u)) continue;
    *out++ = static_cast<unsigned char>(way);
    std::memcpy(out, &m_namedOn[way], 4);
    out += 4;
    ++*count;
  }
}

// Reads what writeWayTrailer wrote. The result is gathered in a local and handed over at the end,
// so a bad trailer leaves the caller with a default one and never a half-filled one.
bool readWayTrailer(const unsigned char* data, std::uint64_t length, WayTrailer& trailer) {
  trailer = WayTrailer();
  if (!data || length == 0) return false;
  const std::uint64_t n = data[0];
  // The length must match exactly: a count of 2 requires 11 bytes, no fewer and no more.
  if (length != 1 + 5 * n) return false;
  WayTrailer read;
  read.told = true;
  for (std::uint64_t i = 0; i < n; ++i) {
    const unsigned char* entry = data + 1 + 5 * i;
    const unsigned way = entry[0];
    // An unknown way would index past the array, and a way named twice would leave its version
    // ambiguous, so either rejects the whole trailer.
    if (way >= kUpdateWays || ((read.used >> way) & 1u)) return false;
    read.used = static_cast<std::uint8_t>(read.used | (1u << way));
    std::memcpy(&read.named[way], entry + 1, 4);
  }
  trailer = read;
  return true;
}

// The binary search depends on markTold keeping the list ascending.
bool UpdateRegionSet::isToldTo(std::uint32_t federate) const {
  return m_toldAll || std::binary_search(m_told.begin(), m_told.end(), federate);
}

void UpdateRegionSet::markTold(std::uint32_t federate) {
  // Inserting at the lower bound keeps the list sorted, and the comparison keeps it free of
  // duplicates.
  auto at = std::lower_bound(m_told.begin(), m_told.end(), federate);
  if (at == m_told.end() || *at != federate) m_told.insert(at, federate);
}

// An invalid cached list is not extended, because getSubscribers rebuilds it from the attributes
// anyway. The regions are told in either case, since they keep subscriber state of their own.
void UpdateRegionSet::addSubscriber(std::uint32_t federate) {
  if (!m_subscribersInvalid && std::find(m_subscribers.begin(), m_subscribers.end(), federate) == m_subscribers.end())
    appendBy(m_subscribers, federate, 8);
  for (RegionRealization* r : m_realizations)
    if (r->getRegion()) r->getLocalRegion()->addSubscriber(federate);
}

// Passes the invalidation on to the local regions, which would otherwise go on using subscribers
// gathered earlier.
void UpdateRegionSet::setSubscriberListInvalid() {
  m_subscribersInvalid = true;
  for (RegionRealization* r : m_realizations)
    if (r->getRegion()) r->getLocalRegion()->setSubscribersInvalid();
}

// Rebuilds the list on first use after an invalidation. The reference is to the cached member, so
// later additions or rebuilds show through it.
const std::vector<std::uint32_t>& UpdateRegionSet::getSubscribers(const FDDmanager* fdd) {
  if (m_subscribersInvalid) {
    recalcSubscribers(fdd);
    m_subscribersInvalid = false;
  }
  return m_subscribers;
}

void UpdateRegionSet::recalcSubscribers(const FDDmanager* fdd) {
  m_subscribers.clear();
  if (!m_object || !fdd) return;
  for (std::uint32_t a : m_attributes) {
    AttributeInstance* ai = m_object->getAttributeInstance(*fdd, a);
    if (!ai) continue;
    // Handle 0 marks the end of an attribute's subscribers, so the loop needs no count.
    for (std::uint32_t i = 0;; ++i) {
      const std::uint32_t f = ai->getSubscriberWithRegions(i);
      if (f == 0) break;
      // A federate subscribed to several of the set's attributes is listed once.
      if (std::find(m_subscribers.begin(), m_subscribers.end(), f) == m_subscribers.end())
        appendBy(m_subscribers, f, 8);
    }
  }
}

// Adds up header, space, two 16-bit counts, and each realization with its region. With 2
// attributes and 3 space dimensions that is 32 + 6 + 4 = 42 bytes before the first realization.
std::uint32_t UpdateRegionSet::countSerializedSize() const {
  std::uint64_t n = std::uint64_t{m_serializedSize} + 2 * m_defaultSpace.size() + 4;
  for (const RegionRealization* r : m_realizations) {
    n += r->getSerializedSize();
    if (r->getRegion()) n += r->getRegion()->getSerializedSize();
  }
  // The sum is 64-bit and capped at INT32_MAX because getSerialized reports sizes through a signed
  // 32-bit result, negated when the buffer is too small.
  return n > INT32_MAX ? INT32_MAX : static_cast<std::uint32_t>(n);
}

std::uint32_t UpdateRegionSet::getSerializedSize() {
  if (m_formSizeInvalid) {
    m_formSize = countSerializedSize();
    m_formSizeInvalid = false;
  }
  return m_formSize;
}

// Writes the header with the total length, the space, the count, and then each realization
// directly followed by its region if it has one. Failure returns the negative total.
std::int32_t UpdateRegionSet::getSerialized(void* buffer, std::uint32_t size) {
  const std::uint32_t total = getSerializedSize();
  if (total > size) return -static_cast<std::int32_t>(total);
  if (writeHeader(buffer, size, total) < 0) return -static_cast<std::int32_t>(total);
  auto* p = static_cast<unsigned char*>(buffer);
  ByteWriter w(p + m_serializedSize, size - m_serializedSize);
  writeSpace(w, m_defaultSpace);
  w.write(static_cast<std::uint16_t>(m_realizations.size()));
  for (const RegionRealization* r : m_realizations) {
    // Each part writes itself into the remaining space, and the writer is then moved past it, so
    // the next offset depends on the size the part returned.
    const std::int32_t a = r->getSerialized(p + m_serializedSize + w.offset(), static_cast<std::uint32_t>(w.remaining()));
    if (a < 0 || !w.skip(static_cast<std::size_t>(a))) return -static_cast<std::int32_t>(total);
    if (const RegionBasic* region = r->getRegion()) {
      const std::int32_t b =
          region->getSerialized(p + m_serializedSize + w.offset(), static_cast<std::uint32_t>(w.remaining()));
      if (b < 0 || !w.skip(static_cast<std::size_t>(b))) return -static_cast<std::int32_t>(total);
    }
  }
  return static_cast<std::int32_t>(total);
}

// Finds the first realization in a full form by stepping over attributes and space. With 2
// attributes and 3 dimensions the space starts at 32, the count is at 40 and the first realization
// at 42. The realizations themselves are not checked here; the caller gets their number and the
// bytes left for them.
bool UpdateRegionSet::getRegionPtrFromSerialized(const void* form, std::uint64_t available, std::uint32_t& count,
                                                 const unsigned char*& first, std::uint32_t& bytes) {
  if (!form || available < kHeader) return false;
  const auto* p = static_cast<const unsigned char*>(form);
  const std::uint64_t length = readU32(p);
  if (length < kHeader || length > available) return false;
  const std::uint64_t k = readU32(p + 20);
  // Computed in 64 bits, so a large attribute count cannot wrap round and pass the length test.
  const std::uint64_t atSpace = kHeader + 4 * k;
  if (atSpace + 2 > length) return false;
  std::uint16_t d;
  std::memcpy(&d, p + atSpace, 2);
  const std::uint64_t atCount = atSpace + 2 + 2ull * d;
  if (atCount + 2 > length) return false;
  std::uint16_t r;
  std::memcpy(&r, p + atCount, 2);
  count = r;
  first = p + atCount + 2;
  bytes = static_cast<std::uint32_t>(length - (atCount + 2));
  return true;
}

// A saved block names each realization by its 8-byte identifier, where the full form carries the
// realization and its region.
std::uint32_t UpdateRegionSet::savedSize() const {
  return m_serializedSize + 4 + 2 * static_cast<std::uint32_t>(m_defaultSpace.size()) +
         8 * static_cast<std::uint32_t>(m_realizations.size());
}

// Returns the bytes written, the negative size needed if the buffer is too small, or 0 if the
// bytes written do not add up to savedSize().
std::int32_t UpdateRegionSet::save(void* buffer, std::uint32_t size) const {
  const std::uint32_t n = savedSize();
  if (n > size) return -static_cast<std::int32_t>(n);
  // The length field covers the header alone here, not the whole block: createFromSaved skips by
  // it to reach the default space.
  if (writeHeader(buffer, size, m_serializedSize) < 0) return 0;
  ByteWriter w(static_cast<unsigned char*>(buffer) + m_serializedSize, size - m_serializedSize);
  writeSpace(w, m_defaultSpace);
  w.write(static_cast<std::uint16_t>(m_realizations.size()));
  for (const RegionRealization* r : m_realizations) w.write(r->getIdentifier());
  return w.ok() && m_serializedSize + w.offset() == n ? static_cast<std::int32_t>(n) : 0;
}

// ---- SubscriptionRegionSet --------------------------------------------------------------------------

SubscriptionRegionSet::SubscriptionRegionSet(std::uint64_t identifier, std::uint32_t classHandle,
                                             const std::vector<std::uint32_t>& attributes,
                                             const std::vector<std::uint32_t>& defaultSpace)
    : m_identifier(identifier), m_classHandle(classHandle), m_attributes(attributes), m_defaultSpace(defaultSpace) {
  m_regions.reserve(8);
}

// Copies the regions with their active flags and rates, but no cached overlap results; the new set
// works those out itself.
SubscriptionRegionSet::SubscriptionRegionSet(std::uint64_t identifier, const SubscriptionRegionSet* source,
                                             const std::vector<std::uint32_t>& attributes)
    : m_identifier(identifier),
      m_classHandle(source->m_classHandle),
      m_regions(source->m_regions),
      m_attributes(attributes),
      m_defaultSpace(source->m_defaultSpace) {
  for (const SubRegPar& e : m_regions) e.realization->addSubscriptionRegionSet(this);
}

SubscriptionRegionSet::~SubscriptionRegionSet() {
  // Remote sets hold references to this set through the cached results, so they are released
  // before the set goes.
  invalidateIntersections();
  detachAll();
}

// Takes the first entry that is active and not empty, and reports its rate. The rate is left
// untouched when the answer is false.
bool SubscriptionRegionSet::isActiveSubscription(std::uint32_t& rate) const {
  for (const SubRegPar& e : m_regions)
    if (e.active && !e.realization->isEmptyRealization()) {
      rate = e.updateRate;
      return true;
    }
  return false;
}

bool SubscriptionRegionSet::hasNonEmptyRegion(std::uint32_t& rate) const {
  for (const SubRegPar& e : m_regions)
    if (!e.realization->isEmptyRealization()) {
      rate = e.updateRate;
      return true;
    }
  return false;
}

// Returns true when something changed: a new region, or a known one with another active flag or
// rate. Repeating the same values gives false and adds no second entry.
bool SubscriptionRegionSet::addRegion(RegionRealization* realization, bool active, std::uint32_t rate) {
  if (!realization) return false;
  for (SubRegPar& e : m_regions) {
    if (e.realization != realization) continue;
    if (e.active == active && e.updateRate == rate) return false;
    e.active = active;
    e.updateRate = rate;
    return true;
  }
  // The back reference is made just once per realization, because a change of flag or rate returns
  // before this point.
  appendBy(m_regions, SubRegPar{realization, active, rate}, 8);
  realization->addSubscriptionRegionSet(this);
  return true;
}

// Returns the detached realization, or null if no entry was made from this region. The pointer is
// saved before erase() destroys the entry.
RegionRealization* SubscriptionRegionSet::removeRegionWithSpecification(Region* region) {
  for (auto it = m_regions.begin(); it != m_regions.end(); ++it) {
    if (it->realization->getRegion() != region) continue;
    RegionRealization* r = it->realization;
    m_regions.erase(it);
    r->removeSubscriptionRegionSet(this);
    return r;
  }
  return nullptr;
}

void SubscriptionRegionSet::removeAttributes(const std::vector<std::uint32_t>& attributes) {
  if (m_attributes.empty() || attributes.empty()) return;
  m_attributes = without(m_attributes, attributes);
}

// The entries are cleared before the realizations are told, so no call back can meet a
// half-emptied list.
std::vector<RegionRealization*> SubscriptionRegionSet::detachAll() {
  std::vector<RegionRealization*> former;
  for (const SubRegPar& e : m_regions) former.push_back(e.realization);
  m_regions.clear();
  for (RegionRealization* r : former) r->removeSubscriptionRegionSet(this);
  return former;
}

// For a realization that is leaving on its own: it is not called back. Cached overlaps may rest on
// it, so they are dropped as well.
void SubscriptionRegionSet::forgetRealization(RegionRealization* realization) {
  for (auto it = m_regions.begin(); it != m_regions.end(); ++it)
    if (it->realization == realization) {
      m_regions.erase(it);
      invalidateIntersections();
      return;
    }
}

// Looks for an overlap among active regions first and among passive ones second. If a passive
// region with rate 10 is listed before an active one with rate 5 and both overlap, the answer is
// active with rate 5. The rate is that of the first overlapping entry, not a maximum.
bool SubscriptionRegionSet::calcIntersection(RemoteUpdateRegionSet* remote, const FDDmanager* fdd, bool& viaActive,
                                             std::uint32_t& rate) const {
  viaActive = false;
  if (m_regions.empty() || !remote) return false;
  for (int pass = 0; pass < 2; ++pass) {
    const bool wantActive = pass == 0;
    for (const SubRegPar& e : m_regions) {
      if (e.active != wantActive) continue;
      for (RemoteRegionRealization* rr : remote->getRealizations())
        if (e.realization->isIntersected(rr, fdd)) {
          viaActive = wantActive;
          rate = e.updateRate;
          return true;
        }
    }
  }
  return false;
}

// Answers from the cache where it can and otherwise computes and stores the result. A remote set
// sits in at most one of the three containers: overlapping through an active region, through a
// passive one, or not at all.
bool SubscriptionRegionSet::isIntersected(RemoteUpdateRegionSet* remote, const FDDmanager* fdd, bool& viaActive,
                                          std::uint32_t& rate) {
  viaActive = false;
  rate = 0;
  if (!remote) return false;
  auto a = m_intersectedViaActive.find(remote);
  if (a != m_intersectedViaActive.end()) {
    viaActive = true;
    rate = a->second;
    return true;
  }
  auto p = m_intersectedViaPassive.find(remote);
  if (p != m_intersectedViaPassive.end()) {
    rate = p->second;
    return true;
  }
  if (m_notIntersected.count(remote)) return false;
  const bool result = calcIntersection(remote, fdd, viaActive, rate);
  if (!result) {
    m_notIntersected.insert(remote);
    // Tells the remote set that a result about it is held here, so that it can have the result
    // dropped through the flash methods.
    remote->setNotIntersectedRegionSet(this);
  } else {
    (viaActive ? m_intersectedViaActive : m_intersectedViaPassive)[remote] = rate;
    remote->setIntersectedRegionSet(this);
  }
  return result;
}

// Tells each remote set first and clears afterwards, since the containers are what names the
// remote sets. A remote set must not call back into the flash methods here during these loops, as
// that would erase the entry being visited.
void SubscriptionRegionSet::invalidateIntersections() {
  for (auto& e : m_intersectedViaActive) e.first->flashIntersectedRegionSet(this);
  for (auto& e : m_intersectedViaPassive) e.first->flashIntersectedRegionSet(this);
  for (RemoteUpdateRegionSet* r : m_notIntersected) r->flashNotIntersectedRegionSet(this);
  m_intersectedViaActive.clear();
  m_intersectedViaPassive.clear();
  m_notIntersected.clear();
}

// The opposite direction: drops the stored result without telling the remote set, which is the one
// asking. The passive map is tried just when the active one had no entry.
void SubscriptionRegionSet::flashIntersectedRegionSet(RemoteUpdateRegionSet* remote) {
  if (m_intersectedViaActive.erase(remote) == 0) m_intersectedViaPassive.erase(remote);
}

void SubscriptionRegionSet::flashNotIntersectedRegionSet(RemoteUpdateRegionSet* remote) {
  m_notIntersected.erase(remote);
}

// The fixed 24 bytes are length, identifier, class and attribute count (20) plus two 16-bit
// counts. With 2 attributes, 1 dimension and 9 regions the block takes 24 + 8 + 2 + 90 + 2 = 126
// bytes, the sum createFromSaved checks.
std::uint32_t SubscriptionRegionSet::savedSize() const {
  const std::uint64_t r = m_regions.size();
  return static_cast<std::uint32_t>(24 + 4 * m_attributes.size() + 2 * m_defaultSpace.size() + 10 * r +
                                    maskBytes(r));
}

std::int32_t SubscriptionRegionSet::save(void* buffer, std::uint32_t size) const {
  const std::uint32_t n = savedSize();
  if (n > size) return -static_cast<std::int32_t>(n);
  ByteWriter w(buffer, size);
  w.write(n);
  w.write(m_identifier);
  w.write(m_classHandle);
  w.write(static_cast<std::uint32_t>(m_attributes.size()));
  for (std::uint32_t a : m_attributes) w.write(a);
  writeSpace(w, m_defaultSpace);
  w.write(static_cast<std::uint16_t>(m_regions.size()));
  // The active flags are gathered during the loop because the mask stands behind the entries, not
  // within them.
  std::vector<bool> flags;
  for (const SubRegPar& e : m_regions) {
    w.write(e.realization->getIdentifier());
    // The rate is stored in 16 bits, so larger values would not survive a save.
    w.write(static_cast<std::uint16_t>(e.updateRate));
    flags.push_back(e.active);
  }
  std::vector<unsigned char> mask(maskBytes(flags.size()));
  if (!mask.empty()) setBitmask(mask.data(), flags);
  w.writeBytes(mask.data(), mask.size());
  // A mismatch between the bytes written and the length already stored in front gives 0, since
  // createFromSaved would refuse such a block.
  return w.ok() && w.offset() == n ? static_cast<std::int32_t>(n) : 0;
}

// ---- IntSubscriptionRegionSet -----------------------------------------------------------------------

IntSubscriptionRegionSet::IntSubscriptionRegionSet(std::uint64_t identifier, std::uint32_t classHandle,
                                                   const std::vector<std::uint32_t>& defaultSpace)
    : m_identifier(identifier), m_classHandle(classHandle), m_defaultSpace(defaultSpace) {
  m_regions.reserve(8);
}

// No overlap results are cached for interactions, so detaching from the realizations is enough.
IntSubscriptionRegionSet::~IntSubscriptionRegionSet() { detachAll(); }

// An active entry with an empty realization does not count, because it cannot stand for a real
// subscription by itself.
bool IntSubscriptionRegionSet::isActiveSubscription() const {
  for (const SubRegPar& e : m_regions)
    if (e.active && !e.realization->isEmptyRealization()) return true;
  return false;
}

bool IntSubscriptionRegionSet::hasNonEmptyRegion() const {
  for (const SubRegPar& e : m_regions)
    if (!e.realization->isEmptyRealization()) return true;
  return false;
}

// Returns true for a new region or a changed active flag, false for null or no change. Interaction
// subscriptions take no update rate.
bool IntSubscriptionRegionSet::addRegion(RegionRealization* realization, bool active) {
  if (!realization) return false;
  for (SubRegPar& e : m_regions) {
    if (e.realization != realization) continue;
    if (e.active == active) return false;
    e.active = active;
    return true;
  }
  appendBy(m_regions, SubRegPar{realization, active}, 8);
  realization->addIntSubscriptionRegionSet(this);
  return true;
}

// Both sides of the link are undone before the realization is handed back; null means that no
// entry came from this region.
RegionRealization* IntSubscriptionRegionSet::removeRegionWithSpecification(Region* region) {
  for (auto it = m_regions.begin(); it != m_regions.end(); ++it) {
    if (it->realization->getRegion() != region) continue;
    RegionRealization* r = it->realization;
    m_regions.erase(it);
    r->removeIntSubscriptionRegionSet(this);
    return r;
  }
  return nullptr;
}

std::vector<RegionRealization*> IntSubscriptionRegionSet::detachAll() {
  std::vector<RegionRealization*> former;
  for (const SubRegPar& e : m_regions) former.push_back(e.realization);
  m_regions.clear();
  for (RegionRealization* r : former) r->removeIntSubscriptionRegionSet(this);
  return former;
}

// The realization is not called back. Returning right after erase() matters, as the iterator is no
// longer valid.
void IntSubscriptionRegionSet::forgetRealization(RegionRealization* realization) {
  for (auto it = m_regions.begin(); it != m_regions.end(); ++it)
    if (it->realization == realization) {
      m_regions.erase(it);
      return;
    }
}

// Tests the regions carried by an interaction, computed afresh on each call. Active entries are
// tried first, so viaActive is false on a true result just when no active region overlapped.
bool IntSubscriptionRegionSet::calcIntersection(const RemoteUpdateRegionSetCopy* copy, const FDDmanager* fdd,
                                                bool& viaActive) const {
  viaActive = false;
  if (m_regions.empty() || !copy) return false;
  for (int pass = 0; pass < 2; ++pass) {
    const bool wantActive = pass == 0;
    for (const SubRegPar& e : m_regions) {
      if (e.active != wantActive) continue;
      for (std::uint32_t i = 0; const RemoteRegionCopy* c = copy->getRegion(i); ++i)
        if (c->isIntersected(e.realization, fdd)) {
          viaActive = wantActive;
          return true;
        }
    }
  }
  return false;
}

// Length, identifier, class and two 16-bit counts make 20. With 2 dimensions and 3 regions the
// block takes 20 + 4 + 24 + 1 = 49 bytes.
std::uint32_t IntSubscriptionRegionSet::savedSize() const {
  const std::uint64_t r = m_regions.size();
  return static_cast<std::uint32_t>(20 + 2 * m_defaultSpace.size() + 8 * r + maskBytes(r));
}

// Uses the same return convention as the attribute subscription set: bytes written, negative size
// needed, or 0 on a mismatch.
std::int32_t IntSubscriptionRegionSet::save(void* buffer, std::uint32_t size) const {
  const std::uint32_t n = savedSize();
  if (n > size) return -static_cast<std::int32_t>(n);
  ByteWriter w(buffer, size);
  w.write(n);
  w.write(m_identifier);
  w.write(m_classHandle);
  writeSpace(w, m_defaultSpace);
  w.write(static_cast<std::uint16_t>(m_regions.size()));
  std::vector<bool> flags;
  for (const SubRegPar& e : m_regions) {
    w.write(e.realization->getIdentifier());
    flags.push_back(e.active);
  }
  std::vector<unsigned char> mask(maskBytes(flags.size()));
  // Without regions the mask has no bytes, so there is nothing to set bits in.
  if (!mask.empty()) setBitmask(mask.data(), flags);
  w.writeBytes(mask.data(), mask.size());
  return w.ok() && w.offset() == n ? static_cast<std::int32_t>(n) : 0;
}

}  // namespace zorv
