// The region-based services: object class subscription and unsubscription with regions,
// association of regions for updates, registration with regions, interaction classes with
// regions and update requests with regions. Each checks the whole call under the LRC mutex
// before it changes anything, builds its messages under it and sends them after releasing it.
#include <RTI/Exception.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "fdd/FDDmanager.h"
#include "hla/api/flavour.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/ddm/DDM.h"
#include "lrc/mom/MOM_LRC.h"
#include "lrc/objects/AttributeInstance.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/IntClassSubscriptionLRC.h"
#include "lrc/objects/KnownObjects.h"
#include "lrc/objects/OMmgrLRC.h"
#include "lrc/objects/ObjectClassPublication.h"
#include "lrc/objects/ObjectClassSubscriptionLRC.h"
#include "lrc/objects/ObjectInstanceLRC.h"
#include "messages/MsgBasic.h"
#include "messages/MsgQueue.h"
#include "messages/MsgRawData.h"
#include "messages/RTImessageFactory.h"
#include "runtime/Bitmask.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

// Owner handle that the loops below treat apart: attributes with this owner are dealt with by a
// direct call to the local MOM agent, and no message is addressed to it. Without kHasMom such
// owners are passed over.
constexpr std::uint32_t kRti = 65535;
// Set in the class handle that opens a type 50 or 54 notice to mark the subscription as active:
// class 5 goes out as 0x80000005 when active and as 5 when passive. Class handles must therefore
// stay below 0x80000000.
constexpr std::uint32_t kActiveBit = 0x80000000u;
using Messages = std::vector<std::unique_ptr<RTImessage>>;

// Gives 64-bit handles one type on every platform before they go into an error text, since
// uint64_t is unsigned long on some and unsigned long long on others.
unsigned long long ull(std::uint64_t v) { return static_cast<unsigned long long>(v); }

}  // namespace

// A failed send does not stop the rest: every message is tried once, the vector is emptied either
// way, and the result is false if one or more failed. An empty vector gives true.
bool DDM::sendAllOf(Messages& messages) const {
  bool ok = true;
  for (auto& m : messages)
    if (!sendOne(*m)) ok = false;
  messages.clear();
  return ok;
}

// Finds the region's realization on the given space and makes one if there is none, so sets on the
// same space share it. That sharing is why the removal paths ask isInUse() before deleting. An
// unknown region gives null, which callers rule out by checking the handles first; they also hold
// the LRC mutex.
RegionRealization* DDM::realizationIn(std::uint64_t region, const std::vector<std::uint32_t>& space) {
  Region* r = getRegionSpecification(region);
  if (!r) return nullptr;
  RegionRealization* found = r->findRealization(space);
  return found ? found : getNewRegionRealization(r, space);
}

// Ownership passes to the queue if write() accepts the message, hence the release(). A message
// that is refused, or finds no queue, stays owned here and is destroyed by clear(); the caller is
// not told.
void DDM::queueAll(Messages& messages) const {
  MsgQueue* queue = m_lrc->callbackQueue();
  for (auto& m : messages)
    if (queue && queue->write(m.get())) m.release();
  messages.clear();
}

// ---- object class subscription with regions ----------------------------------------------------------

void DDM::subscribeObjectClassAttributesWithRegions(std::uint32_t objectClass, const DdmPairs& pairs, bool active,
                                                    const std::wstring& updateRateDesignator) {
  // An empty call ends before the state check, so it throws nothing even when the federate is not
  // joined.
  if (pairs.empty()) return;
  std::set<std::uint32_t> changed;
  std::vector<AttributeInstancesByOwners> ownerRecords;
  ScopeRecords scopeRecords;
  Messages discoveries, rawMessages, longMessages;
  std::unique_ptr<MsgRawData> told;
  {
    std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
    m_lrc->NotDisconnectedResignedSavingRestoring();
    // Last check of the class, attributes and regions. Apart from the rate lookup below, nothing
    // after it rejects the call, so a refused call leaves the subscriptions as they were.
    checkAttributeHandleSetRegionHandleSetPairVector(objectClass, pairs, nullptr);
    // Zero stands for no designator. The lookup also answers zero for an unknown name, which is
    // why a zero after a lookup is an error and a zero without one is not.
    std::uint32_t rate = 0;
    if (!updateRateDesignator.empty()) {
      double value = 0.0;
      rate = fdd()->getUpdateRateValue(updateRateDesignator, value);
      if (rate == 0)
        throw hlaapi::InvalidUpdateRateDesignator(text(ltxt::INVALID_UPDATE_RATE, updateRateDesignator.c_str()));
    }
    DMmgrLRC* declarations = m_stack->declarationManager();
    ObjectClassSubscriptionLRC& record = declarations->getObjectClassSubscription(objectClass);
    // newSets holds sets that the known objects do not refer to yet; modifiedSets holds those
    // whose scope must be worked out again now. A set split off from an older one is in both, a
    // set made for attributes without one is in newSets alone.
    std::set<SubscriptionRegionSet*> newSets, modifiedSets;
    // Attributes that already had an entry but no region set, meaning they were subscribed without
    // regions. Their owners have to be asked to switch to regions.
    std::vector<std::uint32_t> prior;
    for (const auto& pair : pairs) {
      if (pair.first.empty() || pair.second.empty()) continue;
      ObjectClassSubscriptionLRC::RegionGroups groups;
      std::vector<std::uint32_t> free;
      // Sorts the attributes by the region set they already have; those without one land in free.
      // In each group, members.first lists the attributes and members.second the matching record
      // entries, index by index.
      record.partitionAttrSetByRegionSet(pair.first, groups, &free);
      std::vector<std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>>> bySpace;
      // A set has one default space, so attributes on different spaces cannot share one. If 1 and
      // 3 share a space and 2 has another, {1, 2, 3} gives two sets, {1, 3} and {2}.
      fdd()->partitionAttrSetByDefSpace(free, bySpace);
      for (const auto& group : bySpace) {
        SubscriptionRegionSet* set = getNewSubRegionSet(objectClass, group.first, group.second);
        newSets.insert(set);
        for (std::uint64_t r : pair.second) set->addRegion(realizationIn(r, group.second), active, rate);
        for (std::uint32_t a : group.first) {
          std::uint32_t out = 0;
          record.addAttribute(a, set, active, out);
          if (out & 9) changed.insert(a);
          // No new entry was added, so the attribute was subscribed without regions before this
          // call.
          if (!(out & ObjectClassSubscriptionLRC::kEntryAdded)) prior.push_back(a);
        }
      }
      for (auto& [s, members] : groups) {
        const std::vector<std::uint32_t>& attributes = members.first;
        // The set may also serve attributes that this call does not name. If it covers {1, 2, 3}
        // and the call names {1, 2}, a copy for {1, 2} takes the new regions and the old set keeps
        // {3}. Changing the old set directly would give attribute 3 regions nobody asked for.
        SubscriptionRegionSet* target = s->isAttributeSet(attributes) ? s : getNewSubRegionSet(s, attributes);
        bool any = false;
        // The loop does not stop at the first change, because each region has to be added; any
        // only records whether one of them altered the set.
        for (std::uint64_t r : pair.second)
          if (target->addRegion(realizationIn(r, target->getDefaultSpace()), active, rate)) any = true;
        // The regions were there already with nothing to alter. A copy made for the split is
        // thrown away, and the old set is still whole because its attributes are taken out further
        // down.
        if (!any) {
          if (target != s) deleteSubRegionSet(target);
          continue;
        }
        for (std::size_t i = 0; i < attributes.size(); ++i) {
          std::uint32_t ignored = 0;
          // An active call counts as active even if the set itself does not report so; a passive
          // call keeps the activity the set already has.
          const bool now = active || target->isActiveSubscription(ignored);
          std::uint32_t out = 0;
          record.replaceAttributeRegionSet(members.second[i], target, now, out);
          if (out & ObjectClassSubscriptionLRC::kActiveChanged) changed.insert(attributes[i]);
        }
        modifiedSets.insert(target);
        // A set changed in place stays attached to the objects, but its stored intersections no
        // longer hold. A split-off set has to be attached to them first, and the old one must stop
        // listing the attributes that left.
        if (target == s) {
          s->invalidateIntersections();
        } else {
          s->removeAttributes(attributes);
          newSets.insert(target);
        }
      }
    }
    // The known objects of the class.
    OMmgrLRC* objects = m_stack->objectManager();
    // With no object manager known stays null and the loop below does not run.
    KnownObjects* known = objects ? objects->knownObjects() : nullptr;
    // In and out: each call moves it on to the object returned, so inside the loop it is that
    // object's handle.
    std::uint32_t cursor = 0;
    while (ObjectInstanceLRC* object = known ? known->getNextObjectWithKnownClass(objectClass, cursor, true) : nullptr) {
      // These objects are left to startObjectsRediscovery() below, which may change how they are
      // known.
      if (objects->isObjectRediscoveryRequired(*object)) continue;
      AttributeInstancesByOwners owners;
      owners.objectHandle = cursor;
      object->getSubscribedAttributesByOwners(*fdd(), prior, owners.owners);
      // Must come before the marking below, which picks out attributes by their having a region
      // set.
      setSubscriptionRegionSetsForObjectInstance(object, newSets);
      // Subscribed without regions until now: the request (130) below makes their owner address
      // them by regions alone. Its answer may repeat a set known here already, or find them in
      // scope already, so the owner hears where they stand (132) whether their scope changes or not.
      for (const auto& [owner, attributes] : owners.owners) {
        if (owner == kRti) continue;
        for (std::uint32_t a : attributes) {
          AttributeInstance* ai = object->getAttributeInstance(*fdd(), a);
          if (ai && ai->getSubscriptionRegionSet()) ai->setOwnerToHear();
        }
      }
      if (!owners.owners.empty()) ownerRecords.push_back(std::move(owners));
      AttributesScopeTransitionByOwners scope;
      scope.objectHandle = cursor;
      // The pointer is used again after the loop, which is sound because the mutex is held until
      // then.
      scope.object = object;
      // The sets made for attributes without one are decided by their owners' answers to 130.
      recalcIntersectionsAndAttributesScope(modifiedSets, object, scope);
      if (!scope.owners.empty()) scopeRecords.push_back(std::move(scope));
    }
    // Discovery of these objects was put off until one of their attributes came into scope.
    // Clearing the flag keeps a later change of scope from announcing the same object a second
    // time.
    for (AttributesScopeTransitionByOwners& scope : scopeRecords)
      if (scope.object->isDiscoveryDelayed() && !scope.newlyInScope.empty()) {
        scope.object->setDiscoveryDelayed(false);
        discoveries.push_back(discoveryMessage(scope.objectHandle, *scope.object));
      }
    // Comes after the pass over the known objects, which skipped those awaiting rediscovery. What
    // it produces is moved into the two lists and sent after the lock is gone.
    if (objects) {
      OMmgrLRC::Messages raw, longs;
      objects->startObjectsRediscovery(raw, longs);
      for (auto& m : raw) rawMessages.push_back(std::move(m));
      for (auto& m : longs) longMessages.push_back(std::move(m));
    }
    // Built here so that it matches the state just recorded; it is sent first once the mutex is
    // free.
    told = declarations->objectSubscriptionsChanged();
  }
  // Those told of the subscriptions before hear of the change first.
  if (DMmgrLRC* declarations = m_stack->declarationManager()) declarations->sendSubscriptionsNotice(std::move(told));
  bool ok = true;
  for (const AttributeInstancesByOwners& owners : ownerRecords)
    for (const auto& [owner, attributes] : owners.owners) {
      if (attributes.empty()) continue;
      // The MOM agent is in this process, so it is called directly. Having no agent counts as a
      // failure, as a failed send does.
      if (owner == kRti) {
        if constexpr (kHasMom) {
          MOM_LRC* agent = m_lrc->momAgent();
          if (!agent || !agent->addUpdateRegionSetSubscriber(owners.objectHandle)) ok = false;
        }
        continue;
      }
      // The object handle comes first and the attributes follow: object 100 with attributes 3 and
      // 4 gives {100, 3, 4}.
      std::vector<unsigned> ints{owners.objectHandle};
      ints.insert(ints.end(), attributes.begin(), attributes.end());
      MsgRawData ask(MsgRawData::TYPE_130, ints, 0, nullptr);
      ask.addDestination(owner);
      if (!sendOne(ask)) ok = false;
    }
  // Goes before the scope messages, so that the federate hears of an object before it hears that
  // attributes of it are in scope.
  queueAll(discoveries);
  Messages none;
  std::vector<std::unique_ptr<RTImessage>> noPeers, noCrc;
  if (!sendMessagesOnRegionModifications(scopeRecords, none, noPeers, noCrc)) ok = false;
  // Sent just when an attribute's recorded subscription changed, so repeating a call tells the CRC
  // nothing. The set keeps an attribute named in several pairs from being listed twice.
  if (!changed.empty()) {
    std::vector<unsigned> ints{active ? (objectClass | kActiveBit) : objectClass};
    ints.insert(ints.end(), changed.begin(), changed.end());
    MsgRawData notice(MsgRawData::TYPE_50, ints, 0, nullptr);
    notice.addDestination(0u);
    if (!sendOne(notice)) ok = false;
  }
  if (!sendAllOf(rawMessages)) ok = false;
  if (!sendAllOf(longMessages)) ok = false;
  // Thrown after everything has been tried. The subscription is already recorded by then and the
  // exception does not undo it.
  if (!ok) throw hlaapi::RTIinternalError(text(ltxt::INTERNAL_ERROR));
}

// Each attribute that loses a region ends in one of three ways: it keeps other regions and perhaps
// changes activity, it falls back to a subscription without regions, or it loses its subscription.
// These outcomes are collected under the mutex and become the messages sent at the end.
void DDM::unsubscribeObjectClassAttributesWithRegions(std::uint32_t objectClass, const DdmPairs& pairs) {
  if (pairs.empty()) return;
  // An attribute is in at most one of nowActive and nowPassive, and in neither once it is in
  // removed, so the CRC gets one verdict for it.
  std::set<std::uint32_t> nowActive, nowPassive, removed;
  // An attribute whose last region is gone while its subscription without regions remains, with
  // the rate and activity that now apply to it.
  struct Fallback {
    std::uint32_t attribute;
    std::uint32_t rate;
    bool active;
  };
  std::vector<Fallback> fallbacks;
  bool classGone = false;
  std::vector<AttributeInstancesByOwners> ownerRecords;
  ScopeRecords fallbackRecords, scopeRecords;
  Messages discoveries, rawMessages, longMessages;
  std::unique_ptr<MsgRawData> told;
  {
    std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
    m_lrc->NotDisconnectedResignedSavingRestoring();
    const FDDmanager* f = fdd();
    if (!f || objectClass >= f->getObjectClassCount())
      throw hlaapi::ObjectClassNotDefined(text(ltxt::INVALID_OBJECT_CLASS, objectClass));
    for (const auto& pair : pairs) {
      for (std::uint32_t a : pair.first)
        if (!f->isAttributeInClass(objectClass, a))
          throw hlaapi::AttributeNotDefined(text(ltxt::ATTRIBUTE_NOT_DEFINED, objectClass, a));
      for (std::uint64_t n : pair.second) {
        // Handles of this federate's regions fit in the low 32 bits. 0x100000005 shifted gives 1
        // and is refused as foreign; 5 gives 0 and is looked up. The order matters: the lookup
        // alone would report both cases as an invalid region.
        if (n >> 32) throw hlaapi::RegionNotCreatedByThisFederate(text(ltxt::REGION_NOT_CREATED_HERE, ull(n)));
        if (!getRegionSpecification(n)) throw hlaapi::InvalidRegion(text(ltxt::INVALID_REGION, ull(n)));
      }
    }
    DMmgrLRC* declarations = m_stack->declarationManager();
    ObjectClassSubscriptionLRC* record = declarations->findObjectClassSubscription(objectClass);
    // Unsubscribing a class that has no subscription is not an error, but the handles have been
    // checked by then.
    if (!record) return;
    std::set<SubscriptionRegionSet*> newSets, modifiedSets;
    std::vector<SubscriptionRegionSet*> emptied;
    // The latest outcome wins: entering an attribute in one set takes it out of the other, so two
    // pairs that change the same attribute do not produce contradicting notices.
    auto setActivity = [&](std::uint32_t a, bool isActive) {
      (isActive ? nowActive : nowPassive).insert(a);
      (isActive ? nowPassive : nowActive).erase(a);
    };
    for (const auto& pair : pairs) {
      if (pair.first.empty() || pair.second.empty()) continue;
      ObjectClassSubscriptionLRC::RegionGroups groups;
      // Attributes without a region set are not collected, so a plain subscription is untouched by
      // this call.
      record->partitionAttrSetByRegionSet(pair.first, groups, nullptr);
      for (auto& [s, members] : groups) {
        const std::vector<std::uint32_t>& attributes = members.first;
        // As when subscribing, a set that covers more than the named attributes is split first;
        // otherwise the attributes not named would lose the regions too.
        SubscriptionRegionSet* target = s->isAttributeSet(attributes) ? s : getNewSubRegionSet(s, attributes);
        bool any = false;
        for (std::uint64_t n : pair.second) {
          // Null if the set does not hold the region, which is allowed and simply changes nothing.
          RegionRealization* gone = target->removeRegionWithSpecification(getRegionSpecification(n));
          if (!gone) continue;
          any = true;
          // Other sets may still use the realization, such as the set this one was split from. It
          // goes when the last user has let go of it.
          if (!gone->isInUse()) deleteRegionRealization(gone);
        }
        if (!any) {
          if (target != s) deleteSubRegionSet(target);
          continue;
        }
        if (target != s) s->removeAttributes(attributes);
        if (!target->getRegions().empty()) {
          // Activity is worked out again from the regions that are left: taking away the only
          // active region turns the attributes passive, and the CRC must hear of that.
          for (std::size_t i = 0; i < attributes.size(); ++i) {
            std::uint32_t ignored = 0;
            const bool isActive = target->isActiveSubscription(ignored);
            std::uint32_t out = 0;
            record->replaceAttributeRegionSet(members.second[i], target, isActive, out);
            if (out & ObjectClassSubscriptionLRC::kActiveChanged) setActivity(attributes[i], isActive);
          }
          modifiedSets.insert(target);
          if (target == s)
            s->invalidateIntersections();
          else
            newSets.insert(target);
        } else {
          for (std::size_t i = 0; i < attributes.size(); ++i) {
            std::uint32_t out = 0, rate = 0;
            record->removeAttributeSubscriptionWithRegions(attributes[i], members.second[i], out, rate);
            // Nothing of the subscription is left. Activity changes noted by an earlier pair are
            // withdrawn, since the type 51 notice settles the matter.
            if (out & ObjectClassSubscriptionLRC::kEntryRemoved) {
              removed.insert(attributes[i]);
              nowActive.erase(attributes[i]);
              nowPassive.erase(attributes[i]);
            } else if (out & ObjectClassSubscriptionLRC::kOneWayRemoved) {
              const bool isActive = (out & ObjectClassSubscriptionLRC::kWithoutRegionsChanged) != 0;
              fallbacks.push_back(Fallback{attributes[i], rate, isActive});
              if (out & ObjectClassSubscriptionLRC::kActiveChanged) setActivity(attributes[i], isActive);
            }
          }
          // An earlier pair may have entered this set while it still had regions. Left there, it
          // would be attached to the known objects and then deleted.
          modifiedSets.erase(target);
          newSets.erase(target);
          // Deleted once the known objects are done: until then their attributes still say
          // that they are subscribed with regions, which their fallback relies on.
          emptied.push_back(target);
        }
      }
    }
    // After the drop record must not be used again. classGone replaces the notices per attribute
    // by one for the whole class.
    if (record->empty()) {
      declarations->dropObjectClassSubscription(objectClass);
      classGone = true;
    }
    OMmgrLRC* objects = m_stack->objectManager();
    KnownObjects* known = objects ? objects->knownObjects() : nullptr;
    // Remote region sets given up by attributes in the loop. Several attributes can give up the
    // same one, so a set collects them and they are removed once, after the loop.
    std::set<RemoteUpdateRegionSet*> orphans;
    std::uint32_t cursor = 0;
    while (ObjectInstanceLRC* object = known ? known->getNextObjectWithKnownClass(objectClass, cursor, true) : nullptr) {
      if (objects->isObjectRediscoveryRequired(*object)) continue;
      AttributeInstancesByOwners owners;
      owners.objectHandle = cursor;
      for (std::uint32_t a : removed) {
        RemoteUpdateRegionSet* remote = nullptr;
        const std::uint32_t owner = object->setAttributeUnsubscribed(*f, a, &remote);
        // Owner zero means that there is nobody to tell about this attribute.
        if (owner == 0) continue;
        auto& list = owners.owners[owner];
        // The object handle opens the list so that it can be sent as it stands: attributes 3 and 4
        // of object 100 become {100, 3, 4}. Whoever needs the bare attributes must skip the first
        // element.
        if (list.empty()) list.push_back(cursor);
        list.push_back(a);
        if (remote) orphans.insert(remote);
      }
      if (!owners.owners.empty()) ownerRecords.push_back(std::move(owners));
      AttributesScopeTransitionByOwners fallback;
      fallback.objectHandle = cursor;
      fallback.object = object;
      for (const Fallback& fb : fallbacks) {
        std::uint32_t owner = 0;
        bool newly = false;
        RemoteUpdateRegionSet* remote = nullptr;
        if (!object->resetAttributeSubscriptionTypeToWithoutRegions(*f, fb.attribute, fb.active, fb.rate, owner, newly,
                                                                    &remote) ||
            owner == 0)
          continue;
        // Grouped by owner and then by rate because a type 70 message has one destination and room
        // for one rate. The flags in second match the attributes in first by position.
        auto& group = fallback.owners[owner].inScope[fb.rate];
        group.first.push_back(fb.attribute);
        group.second.push_back(fb.active);
        // With regions the attribute was out of scope; without them it no longer depends on an
        // overlap, so the federate may have to be told.
        if (newly) fallback.newlyInScope.push_back(fb.attribute);
        if (remote) orphans.insert(remote);
      }
      if (!fallback.owners.empty()) fallbackRecords.push_back(std::move(fallback));
      setSubscriptionRegionSetsForObjectInstance(object, newSets);
      AttributesScopeTransitionByOwners scope;
      scope.objectHandle = cursor;
      scope.object = object;
      // The split-off sets are evaluated at once too. They come from sets that were already in use
      // and merely have fewer regions, so no answer from an owner has to be awaited.
      std::set<SubscriptionRegionSet*> all = modifiedSets;
      all.insert(newSets.begin(), newSets.end());
      recalcIntersectionsAndAttributesScope(all, object, scope);
      if (!scope.owners.empty()) scopeRecords.push_back(std::move(scope));
    }
    // The remote sets and, below, the emptied subscription sets are deleted here because the loop
    // over the objects has by now detached the attributes from them.
    removeOrphanedRemoteRegions(orphans);
    for (SubscriptionRegionSet* set : emptied) deleteSubRegionSet(set);
    for (AttributesScopeTransitionByOwners& scope : scopeRecords)
      if (scope.object->isDiscoveryDelayed() && !scope.newlyInScope.empty()) {
        scope.object->setDiscoveryDelayed(false);
        discoveries.push_back(discoveryMessage(scope.objectHandle, *scope.object));
      }
    // Rediscovery is started just when the whole class subscription is gone; while an attribute of
    // it is still subscribed, none is started.
    if (classGone && objects) {
      OMmgrLRC::Messages raw, longs;
      objects->startObjectsRediscovery(raw, longs);
      for (auto& m : raw) rawMessages.push_back(std::move(m));
      for (auto& m : longs) longMessages.push_back(std::move(m));
    }
    told = declarations->objectSubscriptionsChanged();
  }
  if (DMmgrLRC* declarations = m_stack->declarationManager()) declarations->sendSubscriptionsNotice(std::move(told));
  bool ok = true;
  queueAll(discoveries);
  // The switch governs the advisories queued for this federate. The owners get their messages
  // whatever it says, as they must know whom to send updates to.
  const bool advise = m_lrc->attributeScopeAdvisory();
  MsgQueue* queue = m_lrc->callbackQueue();
  // A message the queue does not take is destroyed on return and does not count as a failure of
  // the call.
  auto queueRaw = [&](unsigned type, const std::vector<unsigned>& ints) {
    auto m = std::make_unique<MsgRawData>(static_cast<MsgRawData::MessageType>(type), ints, 0, nullptr);
    if (queue && queue->write(m.get())) m.release();
  };
  for (const AttributesScopeTransitionByOwners& fb : fallbackRecords) {
    for (const auto& [owner, scope] : fb.owners)
      for (const auto& [rate, group] : scope.inScope) {
        if (owner == kRti) {
          if constexpr (kHasMom) {
            MOM_LRC* agent = m_lrc->momAgent();
            if (!agent || !agent->addObjectInstanceSubscriber(fb.objectHandle, rate, group.first, group.second, 0))
              ok = false;
          }
          continue;
        }
        std::vector<unsigned> ints{fb.objectHandle, rate};
        ints.insert(ints.end(), group.first.begin(), group.first.end());
        // One flag per attribute, in the order of the attributes: 3 active and 4 passive at rate 0
        // for object 100 gives the integers {100, 0, 3, 4} and a mask with the first flag set and
        // the second clear.
        std::vector<unsigned char> mask(bitmaskSize(static_cast<unsigned>(group.second.size())), 0);
        setBitmask(mask.data(), group.second);
        MsgRawData m(MsgRawData::TYPE_70, ints, static_cast<unsigned>(mask.size()), mask.data());
        m.addDestination(owner);
        if (!sendOne(m)) ok = false;
      }
    // One advisory per object, covering the attributes of all its owners.
    if (advise && !fb.newlyInScope.empty()) {
      std::vector<unsigned> ints{fb.objectHandle};
      ints.insert(ints.end(), fb.newlyInScope.begin(), fb.newlyInScope.end());
      queueRaw(80, ints);
    }
  }
  for (const AttributesScopeTransitionByOwners& scope : scopeRecords)
    for (const auto& [owner, transitions] : scope.owners) {
      if (transitions.outOfScope.empty()) continue;
      // The same integers serve the owner's message and the federate's own advisory, so here there
      // is one advisory per owner.
      std::vector<unsigned> ints{scope.objectHandle};
      ints.insert(ints.end(), transitions.outOfScope.begin(), transitions.outOfScope.end());
      if (owner == kRti) {
        if constexpr (kHasMom) {
          MOM_LRC* agent = m_lrc->momAgent();
          if (!agent || !agent->removeObjectInstanceSubscriber(scope.objectHandle, transitions.outOfScope, 0))
            ok = false;
        }
      } else {
        MsgRawData m(MsgRawData::TYPE_133, ints, 0, nullptr);
        m.addDestination(owner);
        if (!sendOne(m)) ok = false;
      }
      if (advise) queueRaw(81, ints);
    }
  for (const AttributeInstancesByOwners& owners : ownerRecords)
    for (const auto& [owner, list] : owners.owners) {
      if (owner == kRti) {
        if constexpr (kHasMom) {
          MOM_LRC* agent = m_lrc->momAgent();
          // Skips the object handle at the front, which the agent takes as a separate argument.
          // The list has at least one attribute behind it, because the handle is added together
          // with the first one.
          std::vector<std::uint32_t> attributes(list.begin() + 1, list.end());
          if (!agent || !agent->removeObjectInstanceSubscriber(owners.objectHandle, attributes, 0)) ok = false;
        }
        continue;
      }
      MsgRawData m(MsgRawData::TYPE_71, list, 0, nullptr);
      m.addDestination(owner);
      if (!sendOne(m)) ok = false;
    }
  // The first integer is the class handle, with the active bit where it applies, and the
  // attributes follow in ascending order.
  auto toCrc = [&](unsigned type, std::uint32_t first, const std::set<std::uint32_t>& attributes) {
    std::vector<unsigned> ints{first};
    ints.insert(ints.end(), attributes.begin(), attributes.end());
    MsgRawData m(static_cast<MsgRawData::MessageType>(type), ints, 0, nullptr);
    m.addDestination(0u);
    if (!sendOne(m)) ok = false;
  };
  // A type 51 notice without attributes stands for the whole class: {5} ends the subscription of
  // class 5, while {5, 3} ends that of its attribute 3 alone.
  if (classGone) {
    toCrc(51, objectClass, {});
  } else {
    // Activity is carried once per message, so active and passive attributes need separate
    // notices. Up to three notices leave here, and no attribute is in two of them.
    if (!nowActive.empty()) toCrc(50, objectClass | kActiveBit, nowActive);
    if (!nowPassive.empty()) toCrc(50, objectClass, nowPassive);
    if (!removed.empty()) toCrc(51, objectClass, removed);
  }
  if (!sendAllOf(rawMessages)) ok = false;
  if (!sendAllOf(longMessages)) ok = false;
  if (!ok) throw hlaapi::RTIinternalError(text(ltxt::INTERNAL_ERROR));
}

// ---- association of regions for updates ------------------------------------------------------------

void DDM::associateUnderLock(std::uint32_t objectHandle, ObjectInstanceLRC* object, const DdmPairs& pairs,
                             std::set<UpdateRegionSet*>& modified) {
  // The caller holds the mutex and has checked the pairs. Every set that this call changes is put
  // in modified, and the caller distributes those to their subscribers.
  for (const auto& pair : pairs) {
    if (pair.first.empty() || pair.second.empty()) continue;
    std::map<UpdateRegionSet*, std::vector<std::uint32_t>> parts;
    std::vector<std::uint32_t> without;
    partitionAttrSetByRegionSet(object, pair.first, parts, &without);
    std::vector<std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>>> bySpace;
    fdd()->partitionAttrSetByDefSpace(without, bySpace);
    for (const auto& group : bySpace) {
      // These attributes had no update regions so far, so they get a new set for each default
      // space.
      UpdateRegionSet* set = getNewUpdateRegionSet(objectHandle, object, group.first, group.second);
      for (std::uint64_t r : pair.second) set->addRegion(realizationIn(r, group.second));
      modified.insert(set);
      for (std::uint32_t a : group.first) object->setUpdateRegionSet(*fdd(), a, set);
    }
    for (auto& [s, attributes] : parts) {
      // A set that also covers other attributes is split, so that they do not gain the new
      // regions. If it covers {1, 2, 3} and the pair names 1, the copy for {1} grows and the old
      // set goes on with {2, 3}.
      UpdateRegionSet* target = s->isAttributeSet(attributes) ? s : getNewUpdateRegionSet(s, attributes);
      bool any = false;
      for (std::uint64_t r : pair.second)
        if (target->addRegion(realizationIn(r, target->getDefaultSpace()))) any = true;
      if (!any) {
        if (target != s) deleteUpdateRegionSet(target);
        continue;
      }
      // The attributes are pointed at the copy and leave the old set. That set has kept its
      // regions but lost attributes, so its subscribers need its new form too.
      if (target != s) {
        for (std::uint32_t a : attributes) object->setUpdateRegionSet(*fdd(), a, target);
        s->removeAttributes(attributes);
        modified.insert(s);
      }
      modified.insert(target);
    }
  }
  // Done after the last pair, so a set touched by several pairs moves on by one version and is
  // distributed once in its final form.
  for (UpdateRegionSet* s : modified) s->incrementVersion();
}

void DDM::associateRegionsForUpdates(std::uint32_t objectHandle, const DdmPairs& pairs) {
  if (pairs.empty()) return;
  Messages messages;
  // False if some message could not be built. Those that were built are still sent before the call
  // fails.
  bool built = true;
  {
    std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
    m_lrc->NotDisconnectedResignedSavingRestoring();
    ObjectInstanceLRC* object = getObject(objectHandle);
    if (!object) throw hlaapi::ObjectInstanceNotKnown(text(ltxt::OBJECT_NOT_KNOWN, objectHandle));
    // The attributes are checked against the class the object is known as, so the object has to be
    // looked up first.
    checkAttributeHandleSetRegionHandleSetPairVector(object->getKnownClass(), pairs, nullptr);
    std::set<UpdateRegionSet*> modified;
    associateUnderLock(objectHandle, object, pairs, modified);
    if (!modified.empty()) built = prepareUpdateRegSetDistribution(modified, messages);
  }
  if (!sendAllOf(messages) || !built) throw hlaapi::RTIinternalError(text(ltxt::INTERNAL_ERROR));
}

void DDM::unassociateRegionsForUpdates(std::uint32_t objectHandle, const DdmPairs& pairs) {
  if (pairs.empty()) return;
  Messages messages;
  bool built = true;
  // Attributes whose last region goes away. They have no set left to distribute, so the former
  // subscribers are told by a message of their own.
  std::vector<std::uint32_t> reverted;
  std::set<std::uint32_t> formerSubscribers;
  {
    std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
    m_lrc->NotDisconnectedResignedSavingRestoring();
    ObjectInstanceLRC* object = getObject(objectHandle);
    if (!object) throw hlaapi::ObjectInstanceNotKnown(text(ltxt::OBJECT_NOT_KNOWN, objectHandle));
    const FDDmanager* f = fdd();
    const std::uint32_t objectClass = object->getKnownClass();
    for (const auto& pair : pairs) {
      for (std::uint32_t a : pair.first)
        if (!f->isAttributeInClass(objectClass, a))
          throw hlaapi::AttributeNotDefined(text(ltxt::ATTRIBUTE_NOT_DEFINED, objectClass, a));
      for (std::uint64_t n : pair.second) {
        if (n >> 32) throw hlaapi::RegionNotCreatedByThisFederate(text(ltxt::REGION_NOT_CREATED_HERE, ull(n)));
        if (!getRegionSpecification(n)) throw hlaapi::InvalidRegion(text(ltxt::INVALID_REGION, ull(n)));
      }
    }
    std::set<UpdateRegionSet*> modified;
    for (const auto& pair : pairs) {
      if (pair.first.empty() || pair.second.empty()) continue;
      std::map<UpdateRegionSet*, std::vector<std::uint32_t>> parts;
      // Attributes without an update region set are not collected and stay as they are.
      partitionAttrSetByRegionSet(object, pair.first, parts, nullptr);
      for (auto& [s, attributes] : parts) {
        UpdateRegionSet* target = s->isAttributeSet(attributes) ? s : getNewUpdateRegionSet(s, attributes);
        bool any = false;
        for (std::uint64_t n : pair.second) {
          RegionRealization* gone = target->removeRegionWithSpecification(getRegionSpecification(n));
          if (!gone) continue;
          any = true;
          // A set that still holds the region, such as the one this set was split from, keeps the
          // realization alive.
          if (!gone->isInUse()) deleteRegionRealization(gone);
        }
        if (!any) {
          if (target != s) deleteUpdateRegionSet(target);
          continue;
        }
        // The old set has fewer attributes now, so it is distributed again although its regions
        // are the same.
        if (target != s) {
          s->removeAttributes(attributes);
          modified.insert(s);
        }
        if (target->getRealizations().empty()) {
          // A copy, so that detaching the attributes from the object cannot disturb the walk
          // through them.
          const std::vector<std::uint32_t> members = target->getAttributes();
          for (std::uint32_t a : members) {
            // Zero is no attribute but marks the end of the list, so nothing behind it counts.
            if (a == 0) break;
            // A set split off just now has not been attached to the object, whose attributes still
            // point to the old set. The second condition covers that case; without it those
            // attributes would keep pointing to a set that no longer lists them.
            if (object->getUpdateRegionSet(*f, a) == target || target != s) {
              object->setUpdateRegionSet(*f, a, nullptr);
              reverted.push_back(a);
            }
          }
          // Has to be read before the set is deleted below, as the subscribers are asked from the
          // set itself.
          for (std::uint32_t fed : target->getSubscribers(f)) formerSubscribers.insert(fed);
          // An earlier pair may have entered this set. Left in, it would have its version raised
          // after its deletion.
          modified.erase(target);
          deleteUpdateRegionSet(target);
        } else {
          modified.insert(target);
          if (target != s)
            for (std::uint32_t a : attributes) object->setUpdateRegionSet(*f, a, target);
        }
      }
    }
    for (UpdateRegionSet* s : modified) s->incrementVersion();
    if (!modified.empty()) built = prepareUpdateRegSetDistribution(modified, messages);
  }
  bool ok = sendAllOf(messages) && built;
  // One message for all former subscribers, sent after the changed sets: if attributes 3 and 4 of
  // object 100 lost their last region, it carries {100, 3, 4}.
  if (!reverted.empty() && !formerSubscribers.empty()) {
    std::vector<unsigned> ints{objectHandle};
    ints.insert(ints.end(), reverted.begin(), reverted.end());
    MsgRawData m(MsgRawData::TYPE_131, ints, 0, nullptr);
    for (std::uint32_t fed : formerSubscribers) m.addDestination(fed);
    if (!sendOne(m)) ok = false;
  }
  if (!ok) throw hlaapi::RTIinternalError(text(ltxt::INTERNAL_ERROR));
}

// ---- registration with regions -------------------------------------------------------------------------

void DDM::registerRegionsUnderLock(std::uint32_t objectHandle, ObjectInstanceLRC* object, const DdmPairs& pairs) {
  // Runs with the mutex held and the pairs checked. It does not raise versions or build messages,
  // unlike associateUnderLock.
  const FDDmanager* f = fdd();
  for (const auto& pair : pairs) {
    if (pair.first.empty() || pair.second.empty()) continue;
    // Each pair gets sets of its own, whatever the attributes had before: the object is new.
    const std::vector<std::uint32_t> attributes(pair.first.begin(), pair.first.end());
    std::vector<std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>>> bySpace;
    f->partitionAttrSetByDefSpace(attributes, bySpace);
    for (const auto& group : bySpace) {
      UpdateRegionSet* set = getNewUpdateRegionSet(objectHandle, object, group.first, group.second);
      for (std::uint64_t r : pair.second) set->addRegion(realizationIn(r, group.second));
      for (std::uint32_t a : group.first) {
        // An attribute named by an earlier pair leaves that pair's set, so that no set lists an
        // attribute that points elsewhere (such a set would outlive its object unnoticed).
        UpdateRegionSet* earlier = object->getUpdateRegionSet(*f, a);
        object->setUpdateRegionSet(*f, a, set);
        if (!earlier || earlier == set) continue;
        // A later pair replaces the regions of an earlier one and does not add to them. With {1,
        // 2} on region 7 and then {2} on region 8, the first set ends with {1} and attribute 2 has
        // region 8 alone.
        earlier->removeAttributes({a});
        const std::vector<std::uint32_t>& left = earlier->getAttributes();
        // A zero in front means that no attribute is left, as does an empty list. The reference
        // must not be used after the deletion.
        if (left.empty() || left.front() == 0) deleteUpdateRegionSet(earlier);
      }
    }
  }
}

// The object and its region sets are made under one hold of the mutex, so no other thread that
// takes it finds the object without its regions. The announcement follows after the release.
std::uint32_t DDM::registerObjectInstanceWithRegions(std::uint32_t objectClass, const DdmPairs& pairs,
                                                     const std::wstring* name) {
  std::uint32_t objectHandle = 0;
  {
    std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
    m_lrc->NotDisconnectedResignedSavingRestoring();
    const FDDmanager* f = fdd();
    if (!f || objectClass >= f->getObjectClassCount())
      throw hlaapi::ObjectClassNotDefined(text(ltxt::INVALID_OBJECT_CLASS, objectClass));
    OMmgrLRC* objects = m_stack->objectManager();
    // The call is given the lock object itself, so it can let go of the mutex while it waits. The
    // pairs are therefore checked after it, against the publication it returns.
    const ObjectClassPublication* publication = objects->awaitSubscriberAccount(lock, objectClass);
    if (!publication) throw hlaapi::ObjectClassNotPublished(text(ltxt::OBJECT_CLASS_NOT_PUBLISHED, objectClass));
    checkAttributeHandleSetRegionHandleSetPairVector(objectClass, pairs, publication);
    // Created after the last check, so an invalid pair leaves no object behind.
    ObjectInstanceLRC* object = objects->createObject(objectClass, publication, name, objectHandle);
    if constexpr (kHasMom) {
      if (MOM_LRC* agent = m_lrc->momAgent()) agent->RegisterObjectInstanceCalled();
    }
    // Nobody has heard of the object yet: the sets have no subscriber to be told.
    registerRegionsUnderLock(objectHandle, object, pairs);
  }
  m_stack->objectManager()->queueSeededAdvisories(objectHandle);
  // Stays empty for an object registered without a name; the announcement then carries no string.
  std::vector<std::wstring> names;
  if (name) names.push_back(*name);
  MsgRawData announce(MsgRawData::TYPE_69, names, std::vector<unsigned>{objectClass, objectHandle}, 0, nullptr);
  announce.addDestination(0u);
  if (!sendOne(announce)) throw hlaapi::RTIinternalError(text(ltxt::INTERNAL_ERROR));
  return objectHandle;
}

// ---- interaction classes with regions ------------------------------------------------------------------

void DDM::subscribeInteractionClassWithRegions(std::uint32_t interactionClass, const std::set<std::uint64_t>& regions,
                                               bool active) {
  if (regions.empty()) return;
  bool tell = false;
  std::unique_ptr<MsgRawData> told;
  {
    std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
    m_lrc->NotDisconnectedResignedSavingRestoring();
    checkRegionHandleSet(interactionClass, regions);
    DMmgrLRC* declarations = m_stack->declarationManager();
    IntSubscriptionRegionSet* set = declarations->getInteractionSubscriptionRegionSet(interactionClass);
    // No earlier subscription with regions: the set made here has yet to be entered in the
    // declarations.
    const bool fresh = set == nullptr;
    if (fresh) {
      std::vector<std::uint32_t> space;
      fdd()->getInteractionDefaultSpace(interactionClass, space);
      set = getNewIntSubRegionSet(interactionClass, space);
    }
    bool any = false;
    for (std::uint64_t r : regions)
      if (set->addRegion(realizationIn(r, set->getDefaultSpace()), active)) any = true;
    // Nothing changed in a set that is already recorded, so there is nobody to tell. A new set
    // goes on regardless, because it still has to be recorded.
    if (!any && !fresh) return;
    // An active call makes the subscription active even with only empty regions: the CRC is
    // told it active, and the record must say the same.
    tell = declarations->setInteractionSubscriptionRegionSet(interactionClass, set,
                                                            active || set->isActiveSubscription());
    // Built while the mutex is held, and just when the recorded subscription changed; otherwise
    // both notices are left out.
    if (tell) told = declarations->subscriptionsChanged();
  }
  if (!tell) return;
  if (DMmgrLRC* declarations = m_stack->declarationManager()) declarations->sendSubscriptionsNotice(std::move(told));
  // The class handle carries the activity: class 7 goes out as 0x80000007 from an active call and
  // as 7 from a passive one.
  MsgLong notice(MsgLong::TYPE_54, active ? (interactionClass | kActiveBit) : interactionClass, 0, 0);
  notice.addDestination(0u);
  if (!sendOne(notice)) throw hlaapi::RTIinternalError(text(ltxt::INTERNAL_ERROR));
}

// What is left decides the notice: type 55 if the class has no subscription any more, type 54 with
// the remaining activity if it has. If the recorded state did not change, nothing is sent.
void DDM::unsubscribeInteractionClassWithRegions(std::uint32_t interactionClass,
                                                 const std::set<std::uint64_t>& regions) {
  if (regions.empty()) return;
  std::unique_ptr<MsgLong> notice;
  std::unique_ptr<MsgRawData> told;
  {
    std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
    m_lrc->NotDisconnectedResignedSavingRestoring();
    const FDDmanager* f = fdd();
    if (!f || interactionClass >= f->getInteractionCount())
      throw hlaapi::InteractionClassNotDefined(text(ltxt::INVALID_INTERACTION_CLASS, interactionClass));
    for (std::uint64_t n : regions) {
      if (n >> 32) throw hlaapi::RegionNotCreatedByThisFederate(text(ltxt::REGION_NOT_CREATED_HERE, ull(n)));
      const Region* r = getRegionSpecification(n);
      if (!r) throw hlaapi::InvalidRegion(text(ltxt::INVALID_REGION, ull(n)));
      // Stricter than the object class counterpart: here a region must also be committed to be
      // named.
      if (!r->isCommitted()) throw hlaapi::InvalidRegion(text(ltxt::REGION_NOT_COMMITTED, ull(n)));
    }
    DMmgrLRC* declarations = m_stack->declarationManager();
    IntSubscriptionRegionSet* set = declarations->getInteractionSubscriptionRegionSet(interactionClass);
    // Without a subscription with regions there is nothing to remove; the call ends quietly once
    // its handles are checked.
    if (!set) return;
    bool any = false;
    for (std::uint64_t n : regions) {
      RegionRealization* gone = set->removeRegionWithSpecification(getRegionSpecification(n));
      if (!gone) continue;
      any = true;
      if (!gone->isInUse()) deleteRegionRealization(gone);
    }
    if (!any) return;
    // The last region is gone. The declarations let go of the set first and it is deleted after
    // that, so they are not left with a pointer to a deleted set.
    if (set->getRegions().empty()) {
      bool nothingLeft = false, activeRemains = false;
      const bool tell = declarations->setInteractionUnsubscribedWithRegions(interactionClass, nothingLeft, activeRemains);
      deleteIntSubRegionSet(set);
      if (tell)
        notice = nothingLeft ? std::make_unique<MsgLong>(MsgLong::TYPE_55, interactionClass, 0, 0)
                             : std::make_unique<MsgLong>(
                                   MsgLong::TYPE_54, activeRemains ? (interactionClass | kActiveBit) : interactionClass,
                                   0, 0);
    } else {
      // The remaining regions decide whether the subscription is still active; removing the only
      // active one makes it passive.
      const bool isActive = set->isActiveSubscription();
      if (declarations->setInteractionSubscriptionRegionSet(interactionClass, set, isActive))
        notice = std::make_unique<MsgLong>(MsgLong::TYPE_54, isActive ? (interactionClass | kActiveBit) : interactionClass,
                                           0, 0);
    }
    // A notice exists exactly when the recorded subscription changed, so it also serves as the
    // flag for telling the others.
    if (notice) told = declarations->subscriptionsChanged();
  }
  if (!notice) return;
  if (DMmgrLRC* declarations = m_stack->declarationManager()) declarations->sendSubscriptionsNotice(std::move(told));
  notice->addDestination(0u);
  if (!sendOne(*notice)) throw hlaapi::RTIinternalError(text(ltxt::INTERNAL_ERROR));
}

// Puts the serialized regions one behind the other, in ascending order of their handles. Unknown
// regions are left out without an error, so callers check the handles before. The regions are read
// here, so the mutex must be held.
std::vector<unsigned char> DDM::regionFormsOf(const std::set<std::uint64_t>& regions) const {
  std::vector<unsigned char> forms;
  for (std::uint64_t n : regions) {
    const Region* r = getRegionSpecification(n);
    if (!r) continue;
    // Remembers where this form begins. With 40 bytes present and a form of 24, it is written from
    // offset 40 and the total becomes 64; if serializing fails, the buffer is cut back to 40. The
    // write address is taken after the resize, which may move the buffer.
    const std::size_t at = forms.size();
    forms.resize(at + r->getSerializedSize());
    if (r->getSerialized(forms.data() + at, r->getSerializedSize()) < 0) forms.resize(at);
  }
  return forms;
}

// ---- update requests with regions ----------------------------------------------------------------------

void DDM::requestAttributeValueUpdateWithRegions(std::uint32_t objectClass, const DdmPairs& pairs,
                                                 const std::vector<unsigned char>& tag) {
  Messages messages;
  {
    std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
    m_lrc->NotDisconnectedResignedSavingRestoring();
    checkAttributeHandleSetRegionHandleSetPairVector(objectClass, pairs, nullptr);
    for (const auto& pair : pairs) {
      if (pair.first.empty() || pair.second.empty()) continue;
      // The region forms come first and the tag follows in the same block. The two lengths in the
      // integers let the receiver separate them: class 5, 64 bytes of forms, a tag of 3 and
      // attributes 1 and 2 give {5, 64, 3, 1, 2} with 67 bytes of data.
      std::vector<unsigned char> data = regionFormsOf(pair.second);
      const auto regionLength = static_cast<unsigned>(data.size());
      data.insert(data.end(), tag.begin(), tag.end());
      std::vector<unsigned> ints{objectClass, regionLength, static_cast<unsigned>(tag.size())};
      ints.insert(ints.end(), pair.first.begin(), pair.first.end());
      auto m = std::make_unique<MsgRawData>(MsgRawData::TYPE_134, ints, static_cast<unsigned>(data.size()),
                                            data.empty() ? nullptr : data.data());
      // The messages are merely collected in this loop, so a failure here throws before one of
      // them has been sent, and those already built are freed.
      if (!m->valid()) throw hlaapi::RTIinternalError(text(ltxt::INTERNAL_ERROR));
      // Addressed to the CRC, as the request names a class and this federate does not look up the
      // owners of its objects here.
      m->addDestination(0u);
      messages.push_back(std::move(m));
    }
  }
  if (!sendAllOf(messages)) throw hlaapi::RTIinternalError(text(ltxt::INTERNAL_ERROR));
}

}  // namespace zorv
