// The DDM block of a federation save: counters, templates, realizations, subscription and
// update region sets, other federates' regions and the interaction subscription region sets.
// A restore refuses an image with more templates than a membership may hold, a slot or set
// identifier given twice, or any count or record that runs past the block.
#include <cstring>
#include <mutex>
#include <set>

#include "fdd/FDDmanager.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/ddm/DDM.h"
#include "lrc/objects/AttributeInstance.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/IntClassSubscriptionLRC.h"
#include "lrc/objects/KnownObjects.h"
#include "lrc/objects/OMmgrLRC.h"
#include "lrc/objects/ObjectClassSubscriptionLRC.h"
#include "lrc/objects/ObjectInstanceLRC.h"
#include "runtime/ByteReader.h"
#include "runtime/Logger.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

// Measures, writes and reads back the region state as one block. savedSize and save walk the same
// records in the same order, and save succeeds only when the bytes written equal the size
// measured. restore clears the manager and reads the parts in that order, because later parts
// refer to earlier ones: realizations need their templates, and the region sets are tied to the
// subscriptions and objects held by the other managers, which must be in place by then. It returns
// the bytes consumed, or 0 on failure, in which case parts already restored stay.
constexpr std::uint32_t kHeader = 40;
const char* const kRestore = "DDM.restore";

// Writes a record through its writer and advances; false when it did not write exactly.
template <typename Write>
bool put(ByteWriter& w, unsigned char* base, Write&& write) {
  // The record gets the rest of the buffer and reports what it used. Zero and negative results
  // both count as failure, in line with save, which returns a negative size when the buffer is too
  // small.
  const std::int32_t n = write(base + w.offset(), static_cast<std::uint32_t>(w.remaining()));
  return n > 0 && w.skip(static_cast<std::size_t>(n));
}

}  // namespace

std::uint32_t DDM::savedSize() const {
  // The header holds the 8-byte signature, three counters and two 4-byte numbers for the slots and
  // the templates in use. A field added to save must be added here too, or the final comparison
  // there fails.
  std::uint64_t n = kHeader;
  // The extra 4 bytes are the slot index written before each template; empty slots take no space.
  for (const auto& r : m_regionTable)
    if (r) n += 4 + r->savedSize();
  n += 4;
  for (const auto& r : m_realizations) n += r->getSerializedSize();
  n += 4;
  for (const auto& s : m_subscriptionRegionSets) n += s->savedSize();
  n += 4;
  for (const auto& e : m_updateRegionSets) n += e.second->savedSize();
  n += m_remoteRegions.savedSize();
  // The number of interaction sets is written even without a declaration manager, so its 4 bytes
  // are counted outside the condition.
  n += 4;
  if (DMmgrLRC* declarations = m_stack ? m_stack->declarationManager() : nullptr) {
    std::uint32_t cursor = 0;
    while (IntSubscriptionRegionSet* s = declarations->findNextInteractionSubscriptionRegionSet(cursor))
      n += s->savedSize();
  }
  // The sum is kept in 64 bits and capped, because save returns the size as a signed 32-bit value
  // whose negative form has a meaning of its own.
  return n > INT32_MAX ? INT32_MAX : static_cast<std::uint32_t>(n);
}

std::int32_t DDM::save(void* buffer, std::uint32_t size) const {
  const std::uint32_t n = savedSize();
  // Nothing is written when the buffer is too small. If 1000 bytes are needed and 600 are given,
  // the result is -1000, which tells the caller what to provide.
  if (n > size) return -static_cast<std::int32_t>(n);
  auto* base = static_cast<unsigned char*>(buffer);
  ByteWriter w(base, size);
  w.writeBytes(SAVE_SIGNATURE, 8);
  w.write(m_subscriptionRegionSetCounter);
  w.write(m_updateRegionSetCounter);
  w.write(m_realizationCounter);
  // Slots and templates are written separately because deleted templates leave holes. Five slots
  // with the second and fourth empty give 5 and 3, followed by records for the indexes 0, 2 and 4.
  w.write(static_cast<std::uint32_t>(m_regionTable.size()));
  std::uint32_t templates = 0;
  for (const auto& r : m_regionTable)
    if (r) ++templates;
  w.write(templates);
  for (std::size_t i = 0; i < m_regionTable.size(); ++i) {
    if (!m_regionTable[i]) continue;
    w.write(static_cast<std::uint32_t>(i));
    if (!put(w, base, [&](void* p, std::uint32_t s) { return m_regionTable[i]->save(p, s); })) return 0;
  }
  w.write(static_cast<std::uint32_t>(m_realizations.size()));
  for (const auto& r : m_realizations)
    if (!put(w, base, [&](void* p, std::uint32_t s) { return r->getSerialized(p, s); })) return 0;
  w.write(static_cast<std::uint32_t>(m_subscriptionRegionSets.size()));
  for (const auto& s : m_subscriptionRegionSets)
    if (!put(w, base, [&](void* p, std::uint32_t z) { return s->save(p, z); })) return 0;
  w.write(static_cast<std::uint32_t>(m_updateRegionSets.size()));
  for (const auto& e : m_updateRegionSets)
    if (!put(w, base, [&](void* p, std::uint32_t z) { return e.second->save(p, z); })) return 0;
  if (!put(w, base, [&](void* p, std::uint32_t z) { return m_remoteRegions.save(p, z); })) return 0;
  // The interaction sets are reached through a cursor and their number is not known beforehand, so
  // a zero holds the place until the walk is done.
  const std::size_t countAt = w.offset();
  w.write(std::uint32_t{0});
  std::uint32_t intSets = 0;
  if (DMmgrLRC* declarations = m_stack ? m_stack->declarationManager() : nullptr) {
    std::uint32_t cursor = 0;
    while (IntSubscriptionRegionSet* s = declarations->findNextInteractionSubscriptionRegionSet(cursor)) {
      if (!put(w, base, [&](void* p, std::uint32_t z) { return s->save(p, z); })) return 0;
      ++intSets;
    }
  }
  // Checked before the number is patched in, so that the copy below goes into space the writer
  // really filled.
  if (!w.ok()) return 0;
  std::memcpy(base + countAt, &intSets, 4);
  // A difference means that savedSize and save no longer agree about some record; such a block is
  // reported as a failure.
  return w.offset() == n ? static_cast<std::int32_t>(n) : 0;
}

std::uint32_t DDM::restore(const void* data, std::uint32_t size) {
  clear();
  Logger* logger = m_lrc ? m_lrc->logger() : nullptr;
  ResourceManager* strings = m_lrc ? m_lrc->strings() : nullptr;
  // Ends a failed restore. Number 0 stays silent, and a null part selects the message without an
  // argument. The loop runs backwards because an erase shifts just the entries behind it, which
  // have been looked at already.
  auto fail = [&](unsigned number, const char* part) -> std::uint32_t {
    // What was restored before the failing part stays; a realization that no restored set came
    // to use is of no use to anybody.
    for (std::size_t i = m_realizations.size(); i > 0; --i)
      if (!m_realizations[i - 1]->isInUse()) m_realizations.erase(m_realizations.begin() + static_cast<long>(i - 1));
    if (logger && number != 0) {
      if (part)
        logger->logMessage(kRestore, Logger::SEVERITY_ERROR, strings, number, part);
      else
        logger->logMessage(kRestore, Logger::SEVERITY_ERROR, strings, number);
    }
    return 0;
  };
  // The size is tested before the comparison, so the 8 signature bytes are not read from a shorter
  // block.
  if (!data || size < 8 || std::memcmp(data, SAVE_SIGNATURE, 8) != 0) return fail(ltxt::SAVED_BLOCK_SIGNATURE, nullptr);
  if (size < kHeader) return 0;
  ByteReader r(data, size);
  r.skip(8);
  // The block holds at least the 40 header bytes at this point, which is why the reads of the
  // fixed fields are not checked one by one.
  std::uint32_t slots = 0, templates = 0;
  r.read(m_subscriptionRegionSetCounter);
  r.read(m_updateRegionSetCounter);
  r.read(m_realizationCounter);
  r.read(slots);
  r.read(templates);
  // A membership never holds more than kMaxRegions templates, deleted ones included.
  if (slots > kMaxRegions || templates > slots) return fail(ltxt::SAVED_BLOCK_UNUSABLE, "Region index");
  // The table gets its full length with empty slots, so each template can return to its old index
  // and deleted ones remain holes.
  m_regionTable.resize(slots);
  for (std::uint32_t i = 0; i < templates; ++i) {
    std::uint32_t index = 0;
    if (!r.read(index)) return fail(0, nullptr);
    if (index >= slots || m_regionTable[index]) return fail(ltxt::SAVED_BLOCK_UNUSABLE, "Region index");
    std::uint32_t used = 0;
    Region* region = Region::createFromSaved(r.current(), static_cast<std::uint32_t>(r.remaining()), used);
    // A template's handle is its index plus one, so slot 0 must hold handle 1. The sum is made in
    // 64 bits and cannot wrap.
    if (!region || used == 0 || used > r.remaining() || region->getHandle() != std::uint64_t{index} + 1) {
      delete region;
      return fail(ltxt::SAVED_BLOCK_DAMAGED, "Region");
    }
    m_regionTable[index].reset(region);
    r.skip(used);
  }

  std::uint32_t count = 0;
  if (!r.read(count)) return fail(0, nullptr);
  // The count itself has no upper limit here; a number that is too large ends at the first record
  // that cannot be read from the remaining bytes.
  for (std::uint32_t i = 0; i < count; ++i) {
    RealizationForm f;
    const std::uint32_t n = RegionRealizationBasic::getPropFromSerialized(r.current(), r.remaining(), f);
    if (n == 0) return fail(ltxt::SAVED_BLOCK_DAMAGED, "Region Realization");
    // The realization keeps a pointer to its template, so the template must have been restored
    // before.
    Region* region = getRegionSpecification(f.regionHandle);
    if (!region) return fail(ltxt::SAVED_BLOCK_UNUSABLE, "Region specid");
    // The lookup covers the realizations restored so far, which makes it a test for duplicates;
    // identifier 0 is refused as well.
    if (f.identifier == 0 || findLocalRegionRealization(f.identifier))
      return fail(ltxt::SAVED_BLOCK_UNUSABLE, "Region Realization");
    m_realizations.push_back(std::make_unique<RegionRealization>(f.identifier, region, f.count, f.defaults));
    r.skip(n);
  }

  // The managers may be absent. Without declarations a subscription set is refused, while without
  // known objects the sets are restored and just not linked to objects.
  DMmgrLRC* declarations = m_stack ? m_stack->declarationManager() : nullptr;
  OMmgrLRC* objectManager = m_stack ? m_stack->objectManager() : nullptr;
  KnownObjects* known = objectManager ? objectManager->knownObjects() : nullptr;
  const FDDmanager* f = fdd();

  if (!r.read(count)) return fail(0, nullptr);
  std::set<std::uint64_t> seen;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t used = 0;
    SubscriptionRegionSet* set =
        SubscriptionRegionSet::createFromSaved(r.current(), static_cast<std::uint32_t>(r.remaining()), this, used);
    if (!set || used == 0 || used > r.remaining()) {
      delete set;
      return fail(ltxt::SAVED_BLOCK_DAMAGED, "Subscription Region Set");
    }
    ObjectClassSubscriptionLRC* subscription =
        declarations ? declarations->findObjectClassSubscription(set->getClassHandle()) : nullptr;
    // The set is still a bare pointer here, so each refusal has to delete it before leaving.
    if (!subscription || !seen.insert(set->getIdentifier()).second) {
      delete set;
      return fail(ltxt::SAVED_BLOCK_UNUSABLE, "Subscription Region Set");
    }
    r.skip(used);
    // The manager takes ownership first; the subscription and the object attributes below get
    // plain pointers to the same set.
    m_subscriptionRegionSets.emplace_back(set);
    for (std::uint32_t a : set->getAttributes()) {
      if (a == 0) break;
      subscription->setAttributeRegionSet(a, set);
    }
    if (known && f) {
      std::uint32_t cursor = 0;
      while (ObjectInstanceLRC* object = known->getNextObjectWithKnownClass(set->getClassHandle(), cursor, true))
        for (std::uint32_t a : set->getAttributes()) {
          if (a == 0) break;
          AttributeInstance* ai = object->getAttributeInstance(*f, a);
          // Attributes that are not subscribed are left without the set, as in
          // setSubscriptionRegionSetsForObjectInstance.
          if (ai && ai->isSubscribed()) ai->setSubscriptionRegionSet(set);
        }
    }
  }

  if (!r.read(count)) return fail(0, nullptr);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t used = 0;
    UpdateRegionSet* set =
        UpdateRegionSet::createFromSaved(r.current(), static_cast<std::uint32_t>(r.remaining()), this, used);
    if (!set || used == 0 || used > r.remaining()) {
      delete set;
      return fail(ltxt::SAVED_BLOCK_DAMAGED, "Update Region Set");
    }
    // Must come before the assignment below: replacing an entry would free a set that object
    // attributes may already point at.
    if (m_updateRegionSets.count(set->getIdentifier())) {
      delete set;
      return fail(ltxt::SAVED_BLOCK_UNUSABLE, "Update Region Set");
    }
    r.skip(used);
    m_updateRegionSets[set->getIdentifier()].reset(set);
    // A set without an object, or without the FDD, is kept in the table but linked to no
    // attribute.
    if (ObjectInstanceLRC* object = set->getObject(); object && f)
      for (std::uint32_t a : set->getAttributes()) {
        if (a == 0) break;
        object->setUpdateRegionSet(*f, a, set);
      }
  }

  // This part reports its own length. Since 0 means failure, it must occupy some bytes even when
  // there is nothing to restore.
  const std::uint32_t remote = m_remoteRegions.restore(r.current(), static_cast<std::uint32_t>(r.remaining()), this, f);
  if (remote == 0 || remote > r.remaining()) return fail(ltxt::SAVED_BLOCK_DAMAGED, "Remote Regions");
  r.skip(remote);

  if (!r.read(count)) return fail(0, nullptr);
  // An interaction class has one region set, so a second record for the same class is refused.
  std::set<std::uint32_t> classes;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t used = 0;
    IntSubscriptionRegionSet* set =
        IntSubscriptionRegionSet::createFromSaved(r.current(), static_cast<std::uint32_t>(r.remaining()), this, used);
    if (!set || used == 0 || used > r.remaining()) {
      delete set;
      return fail(ltxt::SAVED_BLOCK_DAMAGED, "Int Subscription Region Set");
    }
    IntClassSubscriptionLRC* record = declarations ? declarations->findSubscribedInteraction(set->getClassHandle()) : nullptr;
    if (!record || !classes.insert(set->getClassHandle()).second) {
      deleteIntSubRegionSet(set);
      return fail(ltxt::SAVED_BLOCK_UNUSABLE, "Int Subscription Region Set");
    }
    r.skip(used);
    // These sets go to the subscription record and not to a table of this manager, which is why
    // save finds them through the declaration manager.
    record->adoptRegionSet(set);
  }
  // May be less than the given size; whatever follows the block is left for the caller.
  return static_cast<std::uint32_t>(r.offset());
}

}  // namespace zorv
