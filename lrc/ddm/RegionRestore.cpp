// Restoring the region sets and other federates' regions from a saved image: the records are
// rebuilt from their blocks, and the identifiers they name are resolved through the manager.
#include <cstring>

#include "fdd/FDDmanager.h"
#include "lrc/ddm/DDM.h"
#include "lrc/objects/AttributeInstance.h"
#include "lrc/objects/ObjectInstanceLRC.h"
#include "runtime/Bitmask.h"
#include "runtime/ByteReader.h"

namespace zorv {

namespace {

// Copies the bytes because a field in the image need not be aligned for a 32-bit load.
std::uint32_t readU32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Rounds a bit count up to whole bytes: 0 gives 0, 8 gives 1, 9 gives 2.
constexpr std::uint64_t maskBytes(std::uint64_t n) { return (n + 7) / 8; }

// Reads a 16-bit count followed by that many 16-bit dimension handles, the layout writeSpace
// produces. Handles are appended, so the caller passes an empty vector. The whole array is taken
// before the loop, so a short image fails before anything is stored.
bool readSpace(ByteReader& r, std::vector<std::uint32_t>& space) {
  std::uint16_t d = 0;
  if (!r.read(d)) return false;
  const unsigned char* p = r.take(2ull * d);
  if (!p) return false;
  space.reserve(d);
  for (std::uint32_t i = 0; i < d; ++i) {
    std::uint16_t h;
    std::memcpy(&h, p + 2 * i, 2);
    space.push_back(h);
  }
  return true;
}

}  // namespace

// Rebuilds a local update region set from the block written by UpdateRegionSet::save: header with
// attributes, default space, region count, realization identifiers. The object and the local
// realizations must already be known to the manager, since they are looked up here. On failure the
// result is null and consumed stays 0.
UpdateRegionSet* UpdateRegionSet::createFromSaved(const void* data, std::uint32_t length, const DDM* ddm,
                                                  std::uint32_t& consumed) {
  consumed = 0;
  SetHeaderForm h;
  if (!getPropFromSerialized(data, length, h)) return nullptr;
  ByteReader r(data, length);
  // The saved header's length covers the header and its attributes, so this lands on the default
  // space. The attributes themselves are read through h.attributes.
  r.skip(h.size);
  std::vector<std::uint32_t> attributes;
  attributes.reserve(h.count);
  for (std::uint32_t i = 0; i < h.count; ++i) attributes.push_back(readU32(h.attributes + 4 * i));
  std::vector<std::uint32_t> space;
  std::uint16_t count = 0;
  if (!readSpace(r, space) || !r.read(count)) return nullptr;
  const unsigned char* ids = r.take(8ull * count);
  if (!ids || !ddm) return nullptr;
  ObjectInstanceLRC* object = ddm->getObject(h.objectHandle);
  if (!object) return nullptr;
  auto* set = new UpdateRegionSet(h.identifier, h.objectHandle, object, attributes, space);
  // The constructor starts a set at version 1, so the saved version has to be put back afterwards.
  set->m_version = h.version;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint64_t id;
    std::memcpy(&id, ids + 8 * i, 8);
    RegionRealization* realization = ddm->findLocalRegionRealization(id);
    if (!realization) {
      delete set;  // leaves the realizations it joined
      return nullptr;
    }
    // Also registers the set with the realization, which is why a failed restore must delete the
    // set instead of just dropping it.
    set->addRegion(realization);
  }
  consumed = static_cast<std::uint32_t>(r.offset());
  return set;
}

// Rebuilds a subscription set from its self-measured block. Unlike the update set, the block
// begins with its full length, and that length must agree exactly with the counts inside it.
SubscriptionRegionSet* SubscriptionRegionSet::createFromSaved(const void* data, std::uint32_t length, const DDM* ddm,
                                                              std::uint32_t& consumed) {
  consumed = 0;
  // Twenty bytes hold the length (4), identifier (8), class (4) and attribute count (4), so the
  // four reads below cannot run short.
  if (!data || length < 20 || !ddm) return nullptr;
  ByteReader head(data, length);
  std::uint32_t n = 0, k = 0, cls = 0;
  std::uint64_t id = 0;
  head.read(n);
  head.read(id);
  head.read(cls);
  head.read(k);
  if (n > length || n < 20) return nullptr;
  ByteReader r(data, n);  // everything below stays inside the block's own length
  r.skip(20);
  // The 64-bit product keeps a huge count from wrapping, and taking the bytes before reserve()
  // means a false count fails here instead of asking for memory.
  const unsigned char* attrs = r.take(4ull * k);
  if (!attrs) return nullptr;
  std::vector<std::uint32_t> attributes;
  attributes.reserve(k);
  for (std::uint32_t i = 0; i < k; ++i) attributes.push_back(readU32(attrs + 4 * i));
  std::vector<std::uint32_t> space;
  std::uint16_t count = 0;
  if (!readSpace(r, space) || !r.read(count)) return nullptr;
  // With 2 attributes, 1 space dimension and 9 regions the offset is 34 here. Adding 90 bytes of
  // entries and 2 of mask gives 126, which n must equal. This also ensures that the entries and
  // mask below are present.
  if (r.offset() + 10ull * count + maskBytes(count) != n) return nullptr;
  const unsigned char* entries = r.take(10ull * count);
  const unsigned char* mask = r.current();
  auto* set = new SubscriptionRegionSet(id, cls, attributes, space);
  set->m_regions.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint64_t rid;
    std::uint16_t rate;
    // Each entry is an 8-byte realization identifier and a 2-byte update rate. The active flag is
    // bit i of the mask behind the entries.
    std::memcpy(&rid, entries + 10 * i, 8);
    std::memcpy(&rate, entries + 10 * i + 8, 2);
    RegionRealization* realization = ddm->findLocalRegionRealization(rid);
    if (!realization) {
      delete set;
      return nullptr;
    }
    set->addRegion(realization, isBitSet(mask, i), rate);
  }
  consumed = n;
  return set;
}

// Works like the attribute subscription block, but without attributes and rates: the fixed part is
// 16 bytes and each region takes 8.
IntSubscriptionRegionSet* IntSubscriptionRegionSet::createFromSaved(const void* data, std::uint32_t length,
                                                                    const DDM* ddm, std::uint32_t& consumed) {
  consumed = 0;
  if (!data || length < 16 || !ddm) return nullptr;
  ByteReader head(data, length);
  std::uint32_t n = 0, cls = 0;
  std::uint64_t id = 0;
  head.read(n);
  head.read(id);
  head.read(cls);
  if (n > length || n < 18) return nullptr;
  ByteReader r(data, n);
  r.skip(16);
  std::vector<std::uint32_t> space;
  std::uint16_t count = 0;
  if (!readSpace(r, space) || !r.read(count)) return nullptr;
  // With 2 space dimensions and 3 regions the offset is 24, and 24 bytes of identifiers plus 1 of
  // mask make 49.
  if (r.offset() + 8ull * count + maskBytes(count) != n) return nullptr;
  const unsigned char* ids = r.take(8ull * count);
  const unsigned char* mask = r.current();
  auto* set = new IntSubscriptionRegionSet(id, cls, space);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint64_t rid;
    std::memcpy(&rid, ids + 8 * i, 8);
    RegionRealization* realization = ddm->findLocalRegionRealization(rid);
    if (!realization) {
      delete set;
      return nullptr;
    }
    set->addRegion(realization, isBitSet(mask, i));
  }
  consumed = n;
  return set;
}

// Rebuilds another federate's update set. Its block has no default space; after the header come
// the 16-bit federate, the region count and the identifiers. These name remote realizations, which
// must be findable through the manager by now.
RemoteUpdateRegionSet* RemoteUpdateRegionSet::createFromSaved(const void* block, std::uint32_t size, const DDM* ddm,
                                                              std::uint32_t& used) {
  used = 0;
  SetHeaderForm h;
  if (!ddm || !getPropFromSerialized(block, size, h)) return nullptr;
  ByteReader r(block, size);
  r.skip(h.size);
  std::uint16_t federate = 0, count = 0;
  if (!r.read(federate) || !r.read(count)) return nullptr;
  const unsigned char* ids = r.take(8ull * count);
  if (!ids) return nullptr;
  ObjectInstanceLRC* object = ddm->getObject(h.objectHandle);
  if (!object) return nullptr;
  auto* set = new RemoteUpdateRegionSet(federate, h.identifier, h.objectHandle, object);
  set->m_version = h.version;
  // The header count was checked against the block, so replaceAttributes can read 4 bytes per
  // attribute without a check of its own.
  set->replaceAttributes(h.count, h.attributes);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint64_t id;
    std::memcpy(&id, ids + 8 * i, 8);
    RemoteRegionRealization* realization = ddm->findRemoteRegionRealization(id);
    if (!realization) {
      delete set;
      return nullptr;
    }
    set->addRegionRealization(realization);
  }
  used = static_cast<std::uint32_t>(r.offset());
  return set;
}

// Reads three counted sections in order of dependence: regions, realizations that point to them,
// then update sets that name the realizations. Returns the bytes used, or 0 on failure, when part
// of the content may already be in place. An empty block still uses 12 bytes for its three counts,
// so 0 is unambiguous.
std::uint32_t AnotherFederateRegions::restore(const void* block, std::uint32_t size, const DDM* ddm,
                                              const FDDmanager* fdd) {
  clear();
  ByteReader r(block, size);
  std::uint32_t count = 0;
  if (!r.read(count)) return 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    RegionForm f;
    const std::uint32_t n = RegionBasic::getPropFromSerialized(r.current(), r.remaining(), f);
    if (n == 0 || f.handle == 0) return 0;
    // A handle that occurs twice keeps its last form. No realization refers to a region yet, so
    // replacing one here leaves no pointer behind.
    m_regions[f.handle] = std::make_unique<RemoteRegion>(f.handle, f.version, f.count, f.dimensions, f.bounds);
    r.skip(n);
  }
  if (!r.read(count)) return 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    RealizationForm f;
    const std::uint32_t n = RegionRealizationBasic::getPropFromSerialized(r.current(), r.remaining(), f);
    if (n == 0 || f.identifier == 0) return 0;
    // Resolved among the regions just read, so a realization naming an unknown region fails the
    // restore.
    RemoteRegion* g = findRegionSpecification(f.regionHandle);
    if (!g) return 0;
    m_realizations[f.identifier] = std::make_unique<RemoteRegionRealization>(f.identifier, g, f.count, f.defaults);
    r.skip(n);
  }
  if (!r.read(count)) return 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t used = 0;
    RemoteUpdateRegionSet* set =
        RemoteUpdateRegionSet::createFromSaved(r.current(), static_cast<std::uint32_t>(r.remaining()), ddm, used);
    // Deleting is harmless when the set is null, so one branch covers every failure.
    if (!set || used == 0 || used > r.remaining()) {
      delete set;
      return 0;
    }
    r.skip(used);
    addUpdateRegionSet(set);
    if (ObjectInstanceLRC* object = set->getObject(); object && fdd)
      for (std::uint32_t a : set->getAttributes()) {
        AttributeInstance* ai = object->getAttributeInstance(*fdd, a);
        // The attribute is linked to the set just if this federate is its foreign owner; an
        // attribute held by someone else keeps its own link.
        if (ai && ai->getForeignOwner() == set->getFederate()) ai->setRemoteUpdateRegionSet(set);
      }
  }
  return static_cast<std::uint32_t>(r.offset());
}

// Reads the slot count, the number of filled slots and a flag for the RTI's own slot. Filled slots
// carry their index, so with 5 slots and entries for 1 and 4 the other three are given no regions
// here.
std::uint32_t RemoteRegionList::restore(const void* block, std::uint32_t size, const DDM* ddm, const FDDmanager* fdd) {
  clear();
  ByteReader r(block, size);
  std::uint16_t slots = 0, e = 0, rti = 0;
  if (!r.read(slots) || !r.read(e) || !r.read(rti)) return 0;
  m_slots.resize(slots);
  for (std::uint32_t i = 0; i < e; ++i) {
    std::uint16_t index = 0;
    if (!r.read(index) || index >= slots) return 0;
    m_slots[index] = std::make_unique<AnotherFederateRegions>();
    const std::uint32_t n =
        m_slots[index]->restore(r.current(), static_cast<std::uint32_t>(r.remaining()), ddm, fdd);
    // The nested restore works with its own reader, so this one has to be moved on by the size it
    // reported.
    if (n == 0 || !r.skip(n)) return 0;
  }
  if (rti) {
    m_rtiSlot = std::make_unique<AnotherFederateRegions>();
    const std::uint32_t n = m_rtiSlot->restore(r.current(), static_cast<std::uint32_t>(r.remaining()), ddm, fdd);
    if (n == 0 || !r.skip(n)) return 0;
  }
  return static_cast<std::uint32_t>(r.offset());
}

}  // namespace zorv
