/*
 * Keeps this federate's region templates, the realizations made from them and the sets that group
 * realizations for updates and subscriptions, and carries out the region services on them. A
 * service takes the LRC's state mutex, checks the federate's state and the arguments, and only
 * then works on a template. Sets can share a realization, which is deleted once a released set
 * leaves it unused, while a template can be deleted only when it has no realizations. A commit
 * works out its effects on sets and known objects under the mutex and sends the resulting messages
 * after releasing it.
 */
#include "lrc/ddm/DDM.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <sstream>

#include "fdd/FDDmanager.h"
#include "hla/api/flavour.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/ddm/RegionCopies.h"
#include "lrc/objects/KnownObjects.h"
#include "lrc/objects/ObjectInstanceLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "lrc/objects/ObjectClassPublication.h"
#include "messages/MsgRawData.h"
#include "messages/RTImessageFactory.h"
#include "runtime/Logger.h"
#include "runtime/ResourceManager.h"
#include "zorv/strings/lrc_strings.h"

#include <RTI/Exception.h>

namespace zorv {

namespace ltxt = txt::lrc;

namespace {
// Gives handles one fixed type in the variadic calls of text(), whatever type std::uint64_t is on
// the platform.
unsigned long long ull(std::uint64_t v) { return static_cast<unsigned long long>(v); }
}  // namespace

// A null stack is accepted and leaves m_lrc null. The lookups cope with that, but the region
// services dereference m_lrc at once and so need a real stack.
DDM::DDM(FederateStack* stack) : m_stack(stack), m_lrc(stack ? stack->lrc() : nullptr) {
  m_regionTable.reserve(10);
}

DDM::~DDM() { clear(); }

void DDM::clear() {
  // The object and declaration records let go of every set before the sets go, so that none
  // is left pointing at a freed one. Sets first, then what other federates announced, then realizations, then templates: each
  // goes while the partners it unlinks from still exist.
  forgetAllRegionSets();
  m_updateRegionSets.clear();
  m_subscriptionRegionSets.clear();
  m_remoteRegions.clear();
  m_sentSets.clear();
  m_realizations.clear();
  m_regionTable.clear();  // keeps its capacity
  // With the counters back at 0 the next identifiers start at 1 again, so an identifier remembered
  // from before a clear may later name a different set or realization.
  m_updateRegionSetCounter = 0;
  m_subscriptionRegionSetCounter = 0;
  m_realizationCounter = 0;
}

const FDDmanager* DDM::fdd() const { return m_lrc ? m_lrc->fdd() : nullptr; }

// Formats a numbered string for an exception. Without a string table or an entry for the number
// the result is empty, so the exception is still thrown, just without its text. The arguments
// aren't checked against the format by the compiler, so they must match the entry in number and
// type.
std::wstring DDM::text(unsigned number, ...) const {
  ResourceManager* strings = m_lrc ? m_lrc->strings() : nullptr;
  if (!strings) return std::wstring();
  const wchar_t* format = strings->getWstring(number);
  if (!format) return std::wstring();
  wchar_t buffer[Logger::kRecordSize];
  va_list args;
  va_start(args, number);
  std::vswprintf(buffer, Logger::kRecordSize, format, args);
  va_end(args);
  // Makes sure the buffer ends in a terminator before it is turned into a string, whatever length
  // the formatted text would have had.
  buffer[Logger::kRecordSize - 1] = L'\0';
  return buffer;
}

// ---- lookups and factories --------------------------------------------------------------------------

ObjectInstanceLRC* DDM::getObject(std::uint32_t object) const {
  OMmgrLRC* objects = m_stack ? m_stack->objectManager() : nullptr;
  KnownObjects* known = objects ? objects->knownObjects() : nullptr;
  return known ? known->getObject(object) : nullptr;
}

// A template's handle is its slot plus one, so handle 1 is slot 0 and 0 is no region. The result
// is also null for a slot emptied by deleteRegion, so callers must test it or call
// checkRegionTeplateId first.
Region* DDM::getRegionSpecification(std::uint64_t region) const {
  if (region == 0 || region > m_regionTable.size()) return nullptr;
  return m_regionTable[region - 1].get();
}

// Handles made here are small table positions, so anything in the upper 32 bits marks a foreign
// one. With three templates, 0x700000003 throws RegionNotCreatedByThisFederate and 4 throws
// InvalidRegion.
void DDM::checkRegionTeplateId(std::uint64_t region) const {
  if (region >> 32) throw hlaapi::RegionNotCreatedByThisFederate(text(ltxt::REGION_NOT_CREATED_HERE, ull(region)));
  if (!getRegionSpecification(region)) throw hlaapi::InvalidRegion(text(ltxt::INVALID_REGION, ull(region)));
}

RegionRealization* DDM::findLocalRegionRealization(std::uint64_t identifier) const {
  // The upper half must be this federate's handle, the way getNewRegionRealization builds it, so
  // identifiers of other federates are turned away without a search.
  if (identifier == 0 || !m_lrc || (identifier >> 32) != m_lrc->federateHandle()) return nullptr;
  for (const auto& r : m_realizations)
    if (r->getIdentifier() == identifier) return r.get();
  return nullptr;
}

RemoteRegionRealization* DDM::findRemoteRegionRealization(std::uint64_t identifier) const {
  // The upper half names the federate, whose own record is then searched for the whole identifier.
  const AnotherFederateRegions* record = m_remoteRegions.findFederateRegions(static_cast<std::uint32_t>(identifier >> 32));
  return record ? record->findRegionRealization(identifier) : nullptr;
}

// The limit is tested before the increment, so kMaxCounter itself is still handed out and a
// refused call leaves the counter as it was. Identifiers therefore start at 1, and 0 stays free
// for "none".
std::uint64_t DDM::nextIdentifier(std::uint64_t& counter, unsigned number) {
  if (counter >= kMaxCounter) throw hlaapi::RTIinternalError(text(number, static_cast<unsigned>(kMaxCounter)));
  return ++counter;
}

RegionRealization* DDM::getNewRegionRealization(Region* region, const std::vector<std::uint32_t>& space) {
  const std::uint64_t counter = nextIdentifier(m_realizationCounter, ltxt::REALIZATIONS_EXHAUSTED);
  // The federate handle in the upper half keeps identifiers of different federates apart: federate
  // 7 with counter 3 gives 30064771075.
  const std::uint64_t id = (std::uint64_t{m_lrc ? m_lrc->federateHandle() : 0} << 32) | counter;
  // The list owns the realization and the caller gets a borrowed pointer. It stays valid when the
  // vector grows, because only the unique_ptr moves, and ends with deleteRegionRealization or
  // clear.
  m_realizations.push_back(std::make_unique<RegionRealization>(id, region, space));
  return m_realizations.back().get();
}

void DDM::deleteRegionRealization(RegionRealization* realization) {
  // Compares addresses without following the pointer; one that is not in the list changes nothing.
  auto it = std::find_if(m_realizations.begin(), m_realizations.end(),
                         [&](const std::unique_ptr<RegionRealization>& p) { return p.get() == realization; });
  if (it != m_realizations.end()) m_realizations.erase(it);
}

// To be called after a set has let go of the realization. One that another set still uses stays,
// and null is accepted.
void DDM::dropIfUnused(RegionRealization* realization) {
  if (realization && !realization->isInUse()) deleteRegionRealization(realization);
}

// The identifier is drawn before anything is added, so running out of numbers throws with the list
// unchanged. The caller borrows the set and gives it back through deleteSubRegionSet.
SubscriptionRegionSet* DDM::getNewSubRegionSet(std::uint32_t objectClass, const std::vector<std::uint32_t>& attributes,
                                               const std::vector<std::uint32_t>& space) {
  const std::uint64_t id = nextIdentifier(m_subscriptionRegionSetCounter, ltxt::SUBSCRIPTION_SETS_EXHAUSTED);
  m_subscriptionRegionSets.push_back(std::make_unique<SubscriptionRegionSet>(id, objectClass, attributes, space));
  return m_subscriptionRegionSets.back().get();
}

SubscriptionRegionSet* DDM::getNewSubRegionSet(const SubscriptionRegionSet* model,
                                               const std::vector<std::uint32_t>& attributes) {
  const std::uint64_t id = nextIdentifier(m_subscriptionRegionSetCounter, ltxt::SUBSCRIPTION_SETS_EXHAUSTED);
  m_subscriptionRegionSets.push_back(std::make_unique<SubscriptionRegionSet>(id, model, attributes));
  return m_subscriptionRegionSets.back().get();
}

void DDM::deleteSubRegionSet(SubscriptionRegionSet* set) {
  if (!set) return;
  // The records that refer to the set must drop it before it is freed, or they would keep a
  // dangling pointer. Detaching comes next, so that realizations no other set uses can go too.
  forgetSubscriptionRegionSet(set);
  for (RegionRealization* r : set->detachAll()) dropIfUnused(r);
  // A listed set is freed by erasing its entry, any other by delete. The pointer is dead after
  // either, so the caller must not use it again.
  auto it = std::find_if(m_subscriptionRegionSets.begin(), m_subscriptionRegionSets.end(),
                         [&](const std::unique_ptr<SubscriptionRegionSet>& p) { return p.get() == set; });
  if (it != m_subscriptionRegionSets.end())
    m_subscriptionRegionSets.erase(it);
  else
    delete set;
}

IntSubscriptionRegionSet* DDM::getNewIntSubRegionSet(std::uint32_t interactionClass,
                                                     const std::vector<std::uint32_t>& space) {
  // Unlike the object class sets, this one draws no counter value and enters no list here. The
  // caller holds the only pointer and has to release it through deleteIntSubRegionSet, which also
  // drops realizations left unused.
  return new IntSubscriptionRegionSet(interactionClass, interactionClass, space);
}

void DDM::deleteIntSubRegionSet(IntSubscriptionRegionSet* set) {
  if (!set) return;
  for (RegionRealization* r : set->detachAll()) dropIfUnused(r);
  delete set;
}

UpdateRegionSet* DDM::getNewUpdateRegionSet(std::uint32_t objectHandle, ObjectInstanceLRC* object,
                                            const std::vector<std::uint32_t>& attributes,
                                            const std::vector<std::uint32_t>& space) {
  const std::uint64_t id = nextIdentifier(m_updateRegionSetCounter, ltxt::UPDATE_SETS_EXHAUSTED);
  // Keyed by identifier, so deleteUpdateRegionSet can look a set up directly where subscription
  // sets need a scan.
  auto& slot = m_updateRegionSets[id];
  slot = std::make_unique<UpdateRegionSet>(id, objectHandle, object, attributes, space);
  return slot.get();
}

UpdateRegionSet* DDM::getNewUpdateRegionSet(const UpdateRegionSet* model, const std::vector<std::uint32_t>& attributes) {
  const std::uint64_t id = nextIdentifier(m_updateRegionSetCounter, ltxt::UPDATE_SETS_EXHAUSTED);
  auto& slot = m_updateRegionSets[id];
  // The model supplies what the new set starts from, but the identifier is fresh, so both sets
  // exist side by side and are deleted separately.
  slot = std::make_unique<UpdateRegionSet>(id, model, attributes);
  return slot.get();
}

void DDM::deleteUpdateRegionSet(UpdateRegionSet* set) {
  if (!set) return;
  forgetUpdateRegionSet(set);
  for (RegionRealization* r : set->detachAll()) dropIfUnused(r);
  auto it = m_updateRegionSets.find(set->getIdentifier());
  // The address is compared as well as the identifier, so a set that isn't in the map can't cause
  // another one with the same number to be erased.
  if (it != m_updateRegionSets.end() && it->second.get() == set)
    m_updateRegionSets.erase(it);
  else
    delete set;
}

// ---- region services ----------------------------------------------------------------------------------

std::uint64_t DDM::createRegionTemplate(const std::set<std::uint32_t>& dimensions) {
  std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
  m_lrc->NotDisconnectedResignedSavingRestoring();
  // Without federation data the count is 0 and any dimension is refused, though an empty set of
  // dimensions still makes a region.
  const std::uint32_t count = fdd() ? fdd()->getDimensionCount() : 0;
  for (std::uint32_t d : dimensions)
    if (d == 0 || d > count) throw hlaapi::InvalidDimensionHandle(text(ltxt::INVALID_DIMENSION, d));
  // Slots of deleted regions stay in the table, so they count towards kMaxRegions as well.
  if (m_regionTable.size() + 1 > kMaxRegions)
    throw hlaapi::RTIinternalError(text(ltxt::TOO_MANY_REGIONS, static_cast<unsigned>(kMaxRegions)));
  if (m_regionTable.size() == m_regionTable.capacity()) m_regionTable.reserve(m_regionTable.capacity() + 10);
  // The handle has to be taken from the size before the push, since getRegionSpecification looks
  // for it at handle - 1.
  const std::uint64_t handle = m_regionTable.size() + 1;
  m_regionTable.push_back(
      std::make_unique<Region>(handle, std::vector<std::uint32_t>(dimensions.begin(), dimensions.end())));
  return handle;
}

void DDM::setRangeBounds(std::uint64_t region, std::uint32_t dimension, const DdmBounds& bounds) {
  std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
  m_lrc->NotDisconnectedResignedSavingRestoring();
  checkRegionTeplateId(region);
  const std::uint32_t count = fdd() ? fdd()->getDimensionCount() : 0;
  // This also covers missing federation data, where count is 0, so fdd() can be dereferenced
  // further down.
  if (dimension == 0 || dimension > count)
    throw hlaapi::RegionDoesNotContainSpecifiedDimension(text(ltxt::REGION_LACKS_DIMENSION, ull(region), dimension));
  // The upper bound must lie above the lower one: 5 to 6 is accepted, 5 to 5 is not.
  if (bounds.upper <= bounds.lower) throw hlaapi::InvalidRangeBound(text(ltxt::RANGE_EMPTY));
  // A dimension without an upper bound (0) limits no range.
  const std::uint32_t limit = fdd()->getDimensionUpperBound(dimension);
  // The limit itself is allowed as an upper bound: with a limit of 100, 100 passes and 101 throws.
  if (limit != 0 && bounds.upper > limit) throw hlaapi::InvalidRangeBound(text(ltxt::RANGE_ABOVE_BOUND, limit));
  // A dimension known to the federation can still be missing from this template, and only the
  // template can tell.
  if (!getRegionSpecification(region)->setRangeBounds(dimension, bounds))
    throw hlaapi::RegionDoesNotContainSpecifiedDimension(text(ltxt::REGION_LACKS_DIMENSION, ull(region), dimension));
}

DdmBounds DDM::getRangeBounds(std::uint64_t region, std::uint32_t dimension) {
  std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
  m_lrc->NotDisconnectedResignedSavingRestoring();
  // An empty upper half means a template of this federate, which must have been committed. Any
  // other handle can only be found in the region set conveyed by another federate.
  if ((region >> 32) == 0) {
    const Region* r = getRegionSpecification(region);
    if (!r || !r->isCommitted()) throw hlaapi::InvalidRegion(text(ltxt::INVALID_REGION, ull(region)));
    const DdmBounds* b = r->getRangeBounds(dimension);
    if (!b)
      throw hlaapi::RegionDoesNotContainSpecifiedDimension(text(ltxt::REGION_LACKS_DIMENSION, ull(region), dimension));
    return *b;
  }
  OMmgrLRC* objects = m_stack->objectManager();
  const RemoteUpdateRegionSetCopy* copy = objects ? objects->conveyedRegionSet() : nullptr;
  if (m_lrc->conveyRegionDesignatorSets() && copy)
    for (std::uint32_t i = 0; const RemoteRegionCopy* c = copy->getRegion(i); ++i) {
      if (c->getIdentifier() != region) continue;
      if (const DdmBounds* b = c->getRangeBounds(dimension)) return *b;
      // A dimension the sender left unspecified still has bounds: the default range from the
      // federation data.
      if (c->isUnspecifiedDim(dimension)) {
        std::uint32_t lower = 0, upper = 0;
        fdd()->getDimensionDefRange(dimension, lower, upper);
        return DdmBounds{lower, upper};
      }
      throw hlaapi::RegionDoesNotContainSpecifiedDimension(text(ltxt::REGION_LACKS_DIMENSION, ull(region), dimension));
    }
  throw hlaapi::InvalidRegion(text(ltxt::INVALID_REGION, ull(region)));
}

void DDM::getRegionDimensions(std::uint64_t region, std::set<std::uint32_t>& dimensions) {
  // Emptied before any check, so the caller's set holds nothing old when an exception follows.
  dimensions.clear();
  std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
  m_lrc->NotDisconnectedResignedSavingRestoring();
  if ((region >> 32) == 0) {
    // A template need not be committed here, unlike in getRangeBounds, because its dimensions are
    // fixed when it is created.
    const Region* r = getRegionSpecification(region);
    if (!r) throw hlaapi::InvalidRegion(text(ltxt::INVALID_REGION, ull(region)));
    dimensions.insert(r->getDimensions().begin(), r->getDimensions().end());
    return;
  }
  OMmgrLRC* objects = m_stack->objectManager();
  const RemoteUpdateRegionSetCopy* copy = objects ? objects->conveyedRegionSet() : nullptr;
  if (m_lrc->conveyRegionDesignatorSets() && copy)
    for (std::uint32_t i = 0; const RemoteRegionCopy* c = copy->getRegion(i); ++i) {
      if (c->getIdentifier() != region) continue;
      // Specified and default dimensions are merged, and the set removes any that appear in both.
      dimensions.insert(c->getDimensions().begin(), c->getDimensions().end());
      dimensions.insert(c->getDefaultDimensions().begin(), c->getDefaultDimensions().end());
      return;
    }
  throw hlaapi::InvalidRegion(text(ltxt::INVALID_REGION, ull(region)));
}

void DDM::deleteRegion(std::uint64_t region) {
  std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
  m_lrc->NotDisconnectedResignedSavingRestoring();
  checkRegionTeplateId(region);
  // A template with realizations is still used by some set, and deleting it would leave them
  // pointing at freed memory.
  if (!getRegionSpecification(region)->getRealizations().empty()) {
    lock.unlock();
    throw hlaapi::RegionInUseForUpdateOrSubscription(text(ltxt::REGION_IN_USE, ull(region)));
  }
  // Only the slot is emptied, because erasing it would shift all later handles. After deleting
  // region 2 of 3, handle 3 still works and the next new region gets 4.
  m_regionTable[region - 1].reset();
}

// Works in two stages. Under the mutex it commits the templates, raises set versions, recalculates
// scope and builds the messages; these containers stand outside the block so that they outlive the
// lock and can be sent after it.
void DDM::commitRegionModifications(const std::set<std::uint64_t>& regions) {
  std::unique_ptr<MsgRawData> regionsUpdate;
  ScopeRecords transitions;
  std::vector<std::unique_ptr<RTImessage>> callbacks, peers, crc;
  {
    std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
    m_lrc->NotDisconnectedResignedSavingRestoring();
    // All regions are checked before the first is committed, so one bad handle or unfinished
    // region leaves every template as it was.
    for (std::uint64_t id : regions) {
      checkRegionTeplateId(id);
      if (!getRegionSpecification(id)->isReadyToCommit())
        throw hlaapi::InvalidRegion(text(ltxt::REGION_NOT_COMMITTED, ull(id)));
    }
    std::vector<Region*> changedRegions;
    for (std::uint64_t id : regions) {
      Region* r = getRegionSpecification(id);
      // A template whose commit reports no change drops out here and causes no version step, scope
      // work or message.
      if (r->commit()) changedRegions.push_back(r);
    }
    // Sets are used so that one reached through several regions counts once: if two changed
    // regions belong to the same update set, its version still rises by one.
    std::set<UpdateRegionSet*> touchedUpdateSets;
    std::map<std::uint32_t, std::set<SubscriptionRegionSet*>> touchedSubscriptionSets;
    for (Region* r : changedRegions)
      for (RegionRealizationBasic* rb : r->getRealizations()) {
        if (!rb) break;
        // The templates in m_regionTable belong to this federate, so their realizations are local
        // ones and the cast holds.
        auto* local = static_cast<RegionRealization*>(rb);
        touchedUpdateSets.insert(local->getUpdateRegionSets().begin(), local->getUpdateRegionSets().end());
        for (SubscriptionRegionSet* s : local->getSubscriptionRegionSets())
          touchedSubscriptionSets[s->getClassHandle()].insert(s);
      }
    // A set's version names its bounds too: updates name the state they were sent in.
    for (UpdateRegionSet* s : touchedUpdateSets) s->incrementVersion();
    // The federate's own subscriptions with changed templates: scope on the known objects.
    OMmgrLRC* objects = m_stack->objectManager();
    KnownObjects* known = objects ? objects->knownObjects() : nullptr;
    for (const auto& [objectClass, sets] : touchedSubscriptionSets) {
      if (!known) break;
      // The cursor is both the position of the walk and the handle of the object just returned, so
      // it must not be changed inside the loop.
      std::uint32_t cursor = 0;
      while (ObjectInstanceLRC* object = known->getNextObjectWithKnownClass(objectClass, cursor, true)) {
        if (transitions.size() == transitions.capacity()) transitions.reserve(transitions.size() + 8);
        transitions.emplace_back();
        transitions.back().objectHandle = cursor;
        transitions.back().object = object;
        recalcIntersectionsAndAttributesScope(sets, object, transitions.back());
        // The entry is added first because the recalculation fills it in place. One without owners
        // has nothing to report and is taken off again, so transitions ends up empty when no scope
        // changed.
        if (transitions.back().owners.empty()) transitions.pop_back();
      }
    }

    std::set<std::uint32_t> subscriberFederates;
    // The 4 bytes are for the region count. The sum is kept in 64 bits so that it can't wrap
    // before it is compared with UINT32_MAX; regions of 20 and 28 bytes give 52.
    std::uint64_t length = 4;
    for (Region* r : changedRegions) {
      const auto& subscribers = r->getSubscribers(fdd());
      subscriberFederates.insert(subscribers.begin(), subscribers.end());
      length += r->getSerializedSize();
    }
    // The message is built only if a template changed and some federate subscribes to it;
    // otherwise regionsUpdate stays null and nothing is sent for it below.
    if (!changedRegions.empty() && !subscriberFederates.empty() && length <= UINT32_MAX) {
      regionsUpdate = std::make_unique<MsgRawData>(MsgRawData::TYPE_128, static_cast<unsigned>(length), nullptr);
      unsigned char* p = reinterpret_cast<unsigned char*>(regionsUpdate->getData());
      const std::uint32_t count = static_cast<std::uint32_t>(changedRegions.size());
      std::memcpy(p, &count, 4);
      std::uint64_t at = 4;
      for (Region* r : changedRegions) {
        // Each region is told how much room is left and at moves on by what it wrote, so the
        // regions follow one another without gaps.
        const std::int32_t n = r->getSerialized(p + at, static_cast<std::uint32_t>(length - at));
        if (n > 0) at += static_cast<std::uint64_t>(n);
      }
      for (std::uint32_t f : subscriberFederates) regionsUpdate->addDestination(f);
    }
    // Has to run while the mutex is held, since transitions holds plain pointers to known objects.
    if (!transitions.empty()) handleObjectLateDiscovery(transitions, callbacks, peers, crc);
  }
  // The mutex is free from here on. A failure is only noted, so the region update is still tried,
  // and the exception comes at the end. It does not undo the commit.
  bool failed = !sendMessagesOnRegionModifications(transitions, callbacks, peers, crc);
  if (regionsUpdate) {
    RTImessageFactory* factory = m_stack->messageFactory();
    if (!factory || !factory->send(regionsUpdate.get(), factory->getFederationID())) failed = true;
  }
  if (failed) throw hlaapi::RTIinternalError(text(ltxt::INTERNAL_ERROR));
}

// ---- argument checks ----------------------------------------------------------------------------------

void DDM::checkAttributeHandleSetRegionHandleSetPairVector(std::uint32_t objectClass, const DdmPairs& pairs,
                                                           const ObjectClassPublication* publication) const {
  // Takes no lock, so the caller has to hold the state mutex for the region table to stay
  // unchanged meanwhile. Missing federation data is reported as an unknown object class.
  const FDDmanager* f = fdd();
  if (!f || objectClass >= f->getObjectClassCount())
    throw hlaapi::ObjectClassNotDefined(text(ltxt::INVALID_OBJECT_CLASS, objectClass));
  for (const auto& pair : pairs) {
    for (std::uint32_t a : pair.first) {
      if (!f->isAttributeInClass(objectClass, a))
        throw hlaapi::AttributeNotDefined(text(ltxt::ATTRIBUTE_NOT_DEFINED, objectClass, a));
      // A null publication skips this test, for callers to whom publishing does not matter.
      if (publication && !publication->isPublished(a))
        throw hlaapi::AttributeNotPublished(text(ltxt::ATTRIBUTE_NOT_PUBLISHED, objectClass, a));
    }
    for (std::uint64_t n : pair.second) {
      if (n >> 32) throw hlaapi::RegionNotCreatedByThisFederate(text(ltxt::REGION_NOT_CREATED_HERE, ull(n)));
      const Region* r = getRegionSpecification(n);
      if (!r) throw hlaapi::InvalidRegion(text(ltxt::INVALID_REGION, ull(n)));
      // Existence is tested before the commit state, so a deleted or unknown region is never
      // dereferenced.
      if (!r->isCommitted()) throw hlaapi::InvalidRegion(text(ltxt::REGION_NOT_COMMITTED, ull(n)));
      // The call returns 0 when all the region's dimensions suit the attribute, otherwise one that
      // doesn't. That is unambiguous because dimension handles start at 1. With no attributes in
      // the pair, only the region itself is checked.
      for (std::uint32_t a : pair.first)
        if (const std::uint32_t d = f->areAvailableDimensionsForAttribute(a, r->getDimensions()))
          throw hlaapi::InvalidRegionContext(text(ltxt::INVALID_REGION_CONTEXT, ull(n), d, a, objectClass));
    }
  }
}

// The counterpart for interactions, where one class takes the place of the attributes. An empty
// region set passes once the class is known. The caller holds the state mutex here too.
void DDM::checkRegionHandleSet(std::uint32_t interactionClass, const std::set<std::uint64_t>& regions) const {
  const FDDmanager* f = fdd();
  if (!f || interactionClass >= f->getInteractionCount())
    throw hlaapi::InteractionClassNotDefined(text(ltxt::INVALID_INTERACTION_CLASS, interactionClass));
  for (std::uint64_t n : regions) {
    if (n >> 32) throw hlaapi::RegionNotCreatedByThisFederate(text(ltxt::REGION_NOT_CREATED_HERE, ull(n)));
    const Region* r = getRegionSpecification(n);
    if (!r) throw hlaapi::InvalidRegion(text(ltxt::INVALID_REGION, ull(n)));
    if (!r->isCommitted()) throw hlaapi::InvalidRegion(text(ltxt::REGION_NOT_COMMITTED, ull(n)));
    if (const std::uint32_t d = f->areAvailableDimensionsForInteraction(interactionClass, r->getDimensions()))
      throw hlaapi::InvalidRegionContext(text(ltxt::INVALID_INTERACTION_REGION_CONTEXT, ull(n), d, interactionClass));
  }
}

// ---- region messages ----------------------------------------------------------------------------------

void DDM::logDrop(unsigned number, unsigned type, unsigned federate, const char* what) const {
  // Without a logger the message is dropped silently; the decision to drop it does not depend on
  // logging.
  if (Logger* logger = m_lrc ? m_lrc->logger() : nullptr)
    logger->logMessage("DDM.regionMessage", Logger::SEVERITY_WARNING, m_lrc->strings(), number, type, federate, what);
}

bool DDM::acceptSender(unsigned type, std::uint32_t federate) const {
  if (federate == 0) {
    logDrop(ltxt::REGION_MESSAGE_DROPPED, type, federate, "no sending federate");
    return false;
  }
  if (federate == m_lrc->federateHandle()) {
    logDrop(ltxt::REGION_MESSAGE_DROPPED, type, federate, "sent by this federate");
    return false;
  }
  // The RTI's own number is let through without a member lookup; any other sender must be a joined
  // federate. The tests before this one give zero and this federate their own reasons in the log.
  if (federate != RemoteRegionList::kRtiFederate && !m_lrc->isMemberLocked(federate)) {
    logDrop(ltxt::REGION_MESSAGE_DROPPED, type, federate, "unknown sender");
    return false;
  }
  return true;
}

// ---- consistency of the webs ---------------------------------------------------------------------------

std::string DDM::checkConsistency() const {
  std::ostringstream err;
  auto has = [](const auto& list, const auto* item) { return std::find(list.begin(), list.end(), item) != list.end(); };
  // Addresses of the realizations that exist. Pointers found elsewhere are looked up here before
  // they are followed, so a dead one is reported and not dereferenced.
  std::set<const RegionRealization*> live;
  for (const auto& r : m_realizations) live.insert(r.get());
  for (std::size_t i = 0; i < m_regionTable.size(); ++i) {
    const Region* g = m_regionTable[i].get();
    // An empty slot is a deleted region and no error.
    if (!g) continue;
    if (g->getHandle() != i + 1) err << "region in slot " << i << " has handle " << g->getHandle() << "; ";
    for (const RegionRealizationBasic* r : g->getRealizations())
      if (!live.count(static_cast<const RegionRealization*>(r))) err << "region " << i + 1 << " lists a dead realization; ";
  }
  for (const auto& r : m_realizations) {
    const Region* g = r->getLocalRegion();
    if (!g || !getRegionSpecification(g->getHandle()) || getRegionSpecification(g->getHandle()) != g)
      err << "realization " << r->getIdentifier() << " has no live template; ";
    else if (!has(g->getRealizations(), static_cast<const RegionRealizationBasic*>(r.get())))
      err << "realization " << r->getIdentifier() << " is missing from its template; ";
    // A realization that no set uses should have gone through dropIfUnused, so finding one means a
    // set was released without it.
    if (!r->isInUse()) err << "realization " << r->getIdentifier() << " is not in use; ";
    for (const UpdateRegionSet* s : r->getUpdateRegionSets())
      if (!has(s->getRealizations(), r.get())) err << "update set does not hold realization " << r->getIdentifier() << "; ";
    for (const SubscriptionRegionSet* s : r->getSubscriptionRegionSets()) {
      bool found = false;
      for (const auto& e : s->getRegions()) found |= e.realization == r.get();
      if (!found) err << "subscription set does not hold realization " << r->getIdentifier() << "; ";
    }
  }
  for (const auto& e : m_updateRegionSets)
    for (const RegionRealization* r : e.second->getRealizations()) {
      // The order matters: only a realization known to be alive may be asked for its own list of
      // sets.
      if (!live.count(r)) err << "update set " << e.first << " holds a dead realization; ";
      else if (!has(r->getUpdateRegionSets(), e.second.get())) err << "update set " << e.first << " unknown to its realization; ";
    }
  for (const auto& s : m_subscriptionRegionSets)
    for (const auto& e : s->getRegions()) {
      if (!live.count(e.realization)) err << "subscription set " << s->getIdentifier() << " holds a dead realization; ";
      else if (!has(e.realization->getSubscriptionRegionSets(), s.get()))
        err << "subscription set " << s->getIdentifier() << " unknown to its realization; ";
    }
  // The same rules for other federates' regions, checked within each federate's own record: live
  // region, at least one set, and links that agree both ways.
  m_remoteRegions.forEach([&](std::uint32_t federate, const AnotherFederateRegions& rec) {
    for (const auto& e : rec.realizations()) {
      const RemoteRegionRealization* r = e.second.get();
      const RemoteRegion* g = r->getRemoteRegion();
      if (!g || rec.findRegionSpecification(g->getHandle()) != g)
        err << "remote realization " << e.first << " of " << federate << " has no live region; ";
      if (r->getUpdateRegionSets().empty()) err << "remote realization " << e.first << " is not in use; ";
      for (const RemoteUpdateRegionSet* s : r->getUpdateRegionSets())
        if (!has(s->getRealizations(), r)) err << "remote set does not hold realization " << e.first << "; ";
    }
    for (const auto& e : rec.regions())
      if (e.second->getRealizations().empty()) err << "remote region " << e.first << " of " << federate << " unused; ";
    for (const auto& e : rec.updateRegionSets())
      for (const RemoteRegionRealization* r : e.second->getRealizations())
        if (rec.findRegionRealization(r->getIdentifier()) != r || !has(r->getUpdateRegionSets(), e.second.get()))
          err << "remote set " << e.first << " of " << federate << " holds a stray realization; ";
  });
  // Caches: every pair stands on both sides, and no side counts a partner that is gone.
  std::vector<RegionRealizationBasic*> all;
  std::vector<RemoteUpdateRegionSet*> remoteSets;
  for (const auto& r : m_realizations) all.push_back(r.get());
  m_remoteRegions.forEach([&](std::uint32_t, const AnotherFederateRegions& rec) {
    for (const auto& e : rec.realizations()) all.push_back(e.second.get());
    for (const auto& e : rec.updateRegionSets()) remoteSets.push_back(e.second.get());
  });
  // Compares every pair of realizations, local and remote, so the cost grows with the square of
  // their number.
  for (RegionRealizationBasic* a : all) {
    std::size_t partners = 0;
    for (RegionRealizationBasic* b : all) {
      if (a->cachesIntersected(b) != b->cachesIntersected(a) || a->cachesNotIntersected(b) != b->cachesNotIntersected(a))
        err << "realization caches not mirrored; ";
      partners += a->cachesIntersected(b) + a->cachesNotIntersected(b);
    }
    // A partner that is gone can't be met in the loop, but it still counts in cacheSize. Two
    // partners found against a size of 3 therefore reveals one stale entry.
    if (partners != a->cacheSize()) err << "realization cache holds a partner that is gone; ";
  }
  for (const auto& s : m_subscriptionRegionSets) {
    std::size_t partners = 0;
    for (RemoteUpdateRegionSet* r : remoteSets) {
      // One side caches the result and the other lists it, and both must agree for the intersected
      // and the not intersected case alike.
      if (s->cachesIntersected(r) != r->listsIntersected(s.get()) ||
          s->cachesNotIntersected(r) != r->listsNotIntersected(s.get()))
        err << "set caches not mirrored; ";
      partners += s->cachesIntersected(r) + s->cachesNotIntersected(r);
    }
    if (partners != s->cacheSize()) err << "subscription set cache holds a remote set that is gone; ";
  }
  // The loop above finds only remote sets that are gone. Counting from this side finds
  // subscription sets that were deleted but are still listed by a remote set.
  for (RemoteUpdateRegionSet* r : remoteSets) {
    std::size_t partners = 0;
    for (const auto& s : m_subscriptionRegionSets) partners += r->listsIntersected(s.get()) + r->listsNotIntersected(s.get());
    if (partners != r->cacheSize()) err << "remote set lists a subscription set that is gone; ";
  }
  return err.str();
}

}  // namespace zorv
