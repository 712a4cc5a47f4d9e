// The scope engine: after either side of a region-based subscription changed, the scope of each
// subscribed attribute is worked out again, transitions are grouped by owner, objects whose
// discovery waited for an attribute in scope are discovered (or removed for rediscovery), and
// afterwards the owners, the federate and the CRC are told. Also the upkeep that keeps the
// region sets and the attribute records pointing at each other, and the handlers of the region
// messages 128, 129 and 131.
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
#include "lrc/objects/KnownObjects.h"
#include "lrc/objects/OMmgrLRC.h"
#include "lrc/objects/ObjectClassSubscriptionLRC.h"
#include "lrc/objects/ObjectInstanceLRC.h"
#include "messages/MsgBasic.h"
#include "messages/MsgQueue.h"
#include "messages/MsgRawData.h"
#include "messages/RTImessageFactory.h"
#include "runtime/Logger.h"
#include "runtime/ResourceManager.h"
#include "runtime/Bitmask.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

// Keeps attribute scope in step with regions as they change. The message handlers take the state
// mutex, update the sender's region records and the pointers from attributes to sets, and let the
// recalculation fill one scope record per affected object. Late discovery then goes over those
// records and may void some by setting their object handle to 0. Messages and callbacks are
// collected along the way and go out after the mutex is released. Sets are owned by the manager's
// tables while attributes hold plain pointers, so code that deletes a set first makes sure that no
// live attribute still points at it.
constexpr std::uint32_t kRti = 65535;

// The attribute handles of a set's list, up to the first 0 entry.
template <typename F>
void forAttributes(const std::vector<std::uint32_t>& list, F&& f) {
  // A 0 ends the list even if more entries follow: {4, 7, 0, 9} visits 4 and 7.
  for (std::uint32_t a : list) {
    if (a == 0) break;
    f(a);
  }
}

std::unique_ptr<RTImessage> rawTo(unsigned type, const std::vector<unsigned>& ints, std::uint32_t to,
                                  unsigned dataLength = 0, const void* data = nullptr) {
  auto m = std::make_unique<MsgRawData>(static_cast<MsgRawData::MessageType>(type), ints, dataLength, data);
  m->addDestination(to);
  return m;
}

}  // namespace

// ---- upkeep of the pointers between records -------------------------------------------------------

void DDM::forgetUpdateRegionSet(UpdateRegionSet* set) {
  const FDDmanager* f = fdd();
  ObjectInstanceLRC* object = set ? set->getObject() : nullptr;
  // The object may have gone since the set was made. Its address is compared with what the handle
  // finds now before it is used, so a stale pointer is not followed.
  if (!f || !object || getObject(set->getObjectHandle()) != object) return;
  // The walk starts before the first attribute, hence -1; getNextAttribute moves the cursor and
  // fills in the handle.
  int cursor = -1;
  std::uint32_t attribute = 0;
  while (AttributeInstance* a = object->getNextAttribute(*f, cursor, attribute))
    if (a->getUpdateRegionSet() == set) a->setUpdateRegionSet(nullptr);
}

void DDM::forgetSubscriptionRegionSet(SubscriptionRegionSet* set) {
  const FDDmanager* f = fdd();
  if (!set || !f) return;
  // The subscription record is cleaned first, then the objects. Both hold the pointer, and one
  // left behind would outlive the set.
  if (DMmgrLRC* declarations = m_stack ? m_stack->declarationManager() : nullptr)
    if (ObjectClassSubscriptionLRC* sub = declarations->findObjectClassSubscription(set->getClassHandle()))
      for (const auto& entry : sub->entries())
        if (entry.second.regionSet == set) sub->setAttributeRegionSet(entry.first, nullptr);
  OMmgrLRC* objects = m_stack ? m_stack->objectManager() : nullptr;
  KnownObjects* known = objects ? objects->knownObjects() : nullptr;
  if (!known) return;
  std::uint32_t cursor = 0;
  while (ObjectInstanceLRC* object = known->getNextObject(cursor, true)) {
    int at = -1;
    std::uint32_t attribute = 0;
    // The subscription set is looked at just for attributes owned elsewhere, as in
    // forgetAllRegionSets.
    while (AttributeInstance* a = object->getNextAttribute(*f, at, attribute))
      if (!a->isOwned() && a->getSubscriptionRegionSet() == set) a->setSubscriptionRegionSet(nullptr);
  }
}

void DDM::forgetRemoteUpdateRegionSet(RemoteUpdateRegionSet* set) {
  const FDDmanager* f = fdd();
  ObjectInstanceLRC* object = set ? set->getObject() : nullptr;
  if (!f || !object || getObject(set->getObjectHandle()) != object) return;
  int cursor = -1;
  std::uint32_t attribute = 0;
  while (AttributeInstance* a = object->getNextAttribute(*f, cursor, attribute))
    if (!a->isOwned() && a->getRemoteUpdateRegionSet() == set) {
      // Keeps the default-region flag clear: the owner has not told where it updates now.
      a->setRemoteUpdateRegionSet(nullptr);
    }
}

void DDM::deleteRemoteUpdateRegionSet(RemoteUpdateRegionSet* set) {
  if (!set) return;
  AnotherFederateRegions* record = m_remoteRegions.findFederateRegions(set->getFederate());
  // Goes on only if the federate's record holds this very set under its identifier; another set
  // with the same identifier is left alone.
  if (!record || record->findUpdateRegionSet(set->getIdentifier()) != set) return;
  // Must come before the deletion, which frees the set that these attributes point at.
  forgetRemoteUpdateRegionSet(set);
  record->deleteUpdateRegionSet(set);
}

// Clears the pointers in one walk over the objects but deletes no set. The tables can be emptied
// afterwards without leaving attributes that point at freed sets.
void DDM::forgetAllRegionSets() {
  const FDDmanager* f = fdd();
  if (!f) return;
  if (DMmgrLRC* declarations = m_stack ? m_stack->declarationManager() : nullptr)
    for (const auto& set : m_subscriptionRegionSets)
      if (ObjectClassSubscriptionLRC* sub = declarations->findObjectClassSubscription(set->getClassHandle()))
        for (const auto& entry : sub->entries())
          if (entry.second.regionSet == set.get()) sub->setAttributeRegionSet(entry.first, nullptr);
  OMmgrLRC* objects = m_stack ? m_stack->objectManager() : nullptr;
  KnownObjects* known = objects ? objects->knownObjects() : nullptr;
  if (!known) return;
  std::uint32_t cursor = 0;
  while (ObjectInstanceLRC* object = known->getNextObject(cursor, true)) {
    int at = -1;
    std::uint32_t attribute = 0;
    while (AttributeInstance* a = object->getNextAttribute(*f, at, attribute)) {
      // The update region set is cleared on owned and foreign attributes alike, the other two
      // kinds just on foreign ones.
      if (a->getUpdateRegionSet()) a->setUpdateRegionSet(nullptr);
      if (!a->isOwned()) {
        if (a->getSubscriptionRegionSet()) a->setSubscriptionRegionSet(nullptr);
        if (a->getRemoteUpdateRegionSet()) a->setRemoteUpdateRegionSet(nullptr);
      }
    }
  }
}

// ---- maintenance operations ---------------------------------------------------------------------------

void DDM::partitionAttrSetByRegionSet(const ObjectInstanceLRC* object, const std::set<std::uint32_t>& attributes,
                                      std::map<UpdateRegionSet*, std::vector<std::uint32_t>>& parts,
                                      std::vector<std::uint32_t>* withoutSet) {
  // Both results are emptied before the checks, so a missing object or FDD gives empty results and
  // not those of an earlier call. Attributes without a set are dropped when the caller passes no
  // list for them.
  parts.clear();
  if (withoutSet) withoutSet->clear();
  const FDDmanager* f = fdd();
  if (!object || !f) return;
  // The lookup is not const, but this method changes nothing in the object.
  auto* o = const_cast<ObjectInstanceLRC*>(object);
  for (std::uint32_t a : attributes) {
    UpdateRegionSet* set = o->getUpdateRegionSet(*f, a);
    if (set)
      parts[set].push_back(a);
    else if (withoutSet)
      withoutSet->push_back(a);
  }
}

void DDM::setSubscriptionRegionSetsForObjectInstance(ObjectInstanceLRC* object,
                                                     const std::set<SubscriptionRegionSet*>& sets) {
  const FDDmanager* f = fdd();
  if (!object || !f) return;
  for (SubscriptionRegionSet* s : sets) {
    // The set's attributes belong to its class, so the known class must match exactly; a related
    // class does not count.
    if (s->getClassHandle() != object->getKnownClass()) continue;
    forAttributes(s->getAttributes(), [&](std::uint32_t a) {
      AttributeInstance* ai = object->getAttributeInstance(*f, a);
      if (ai && ai->isSubscribed()) ai->setSubscriptionRegionSet(s);
    });
  }
}

void DDM::invalidateUpdateRegionAddressees(const std::set<UpdateRegionSet*>& sets) {
  for (UpdateRegionSet* s : sets) s->setSubscriberListInvalid();
}

// Brings the attribute lists of the sets back in line with the objects. An attribute is stale when
// the object now points at another set or at none. The argument is changed too: sets deleted here
// are taken out of it.
void DDM::recalcUpdateRegionSetAttributes(std::set<UpdateRegionSet*>& sets) {
  const FDDmanager* f = fdd();
  if (!f) return;
  for (auto it = sets.begin(); it != sets.end();) {
    UpdateRegionSet* u = *it;
    ObjectInstanceLRC* object = u->getObject();
    std::vector<std::uint32_t> stale;
    std::size_t count = 0;
    forAttributes(u->getAttributes(), [&](std::uint32_t a) {
      ++count;
      // Without an object each listed attribute counts as stale, so a set with a non-empty list is
      // then deleted.
      if (!object || object->getUpdateRegionSet(*f, a) != u) stale.push_back(a);
    });
    // For a set listing 4, 5 and 6 where 5 has moved to another set, just 5 is removed. If all
    // three have moved, the set is deleted. A set with an empty list has nothing stale and stays.
    if (stale.empty()) {
      ++it;
    } else if (stale.size() == count) {
      // Taken out of the caller's collection before it is freed; erase also supplies the next
      // position for the loop.
      it = sets.erase(it);
      deleteUpdateRegionSet(u);
    } else {
      u->removeAttributes(stale);
      ++it;
    }
  }
}

void DDM::removeUpdateRegionsForObject(std::uint32_t objectHandle, const std::set<UpdateRegionSet*>& localSets,
                                       const std::set<RemoteUpdateRegionSet*>& remoteSets) {
  for (UpdateRegionSet* u : localSets) {
    auto it = m_updateRegionSets.find(u->getIdentifier());
    // Only a set this manager still holds: the collected pointer may be stale otherwise.
    if (it == m_updateRegionSets.end() || it->second.get() != u) continue;
    if (u->getObjectHandle() == objectHandle) deleteUpdateRegionSet(u);
  }
  for (RemoteUpdateRegionSet* r : remoteSets) {
    // The pointer is searched by address in the tables of the other federates and read only once
    // it has been found there, since the set may have been freed in the meantime.
    bool held = false;
    m_remoteRegions.forEach([&](std::uint32_t, const AnotherFederateRegions& rec) {
      for (const auto& e : rec.updateRegionSets())
        if (e.second.get() == r) held = true;
    });
    if (!held || r->getObjectHandle() != objectHandle) continue;
    AnotherFederateRegions* record = m_remoteRegions.findFederateRegions(r->getFederate());
    // The object goes: no attribute of it is to be visited.
    if (record) record->deleteUpdateRegionSet(r);
  }
}

// Deletes sets that no attribute refers to any more. An attribute in the set's list counts only if
// the object still points back at this set; if the object has gone, there is no user and the set
// goes too.
void DDM::removeOrphanedRemoteRegions(const std::set<RemoteUpdateRegionSet*>& sets) {
  const FDDmanager* f = fdd();
  if (!f) return;
  for (RemoteUpdateRegionSet* r : sets) {
    AnotherFederateRegions* record = m_remoteRegions.findFederateRegions(r->getFederate());
    if (!record || record->findUpdateRegionSet(r->getIdentifier()) != r) continue;
    ObjectInstanceLRC* object = r->getObject();
    bool used = false;
    if (object && getObject(r->getObjectHandle()) == object)
      forAttributes(r->getAttributes(), [&](std::uint32_t a) {
        if (object->getRemoteUpdateRegionSet(*f, a) == r) used = true;
      });
    if (!used) deleteRemoteUpdateRegionSet(r);
  }
}

// ---- recalculation ------------------------------------------------------------------------------------

void DDM::applyScopeRule(AttributeInstance& a, std::uint32_t handle, SubscriptionRegionSet* s,
                         RemoteUpdateRegionSet* remote, std::uint32_t owner, AttributesScopeTransitionByOwners& record) {
  // Applies one rule to one attribute. With a known remote set, the overlap decides. With the
  // owner's default region, a non-empty subscribed region is enough. With neither, nothing is
  // known about where the owner updates and the scope stays as it was.
  const FDDmanager* f = fdd();
  // Indexing creates the owner's entry even if no transition follows; an entry with empty lists
  // produces no message later.
  AttributesScopeStruct& entry = record.owners[owner];
  bool in = false, active = false;
  std::uint32_t rate = 0;
  if (remote) {
    if (s->isIntersected(remote, f, active, rate)) {
      in = true;
    } else {
      // The result is dropped on purpose of the rule: with no overlap the owner is told only when
      // setOutOfScope reports a real change, not because it was waiting to hear.
      a.takeOwnerToHear();
      if (a.setOutOfScope()) entry.outOfScope.push_back(handle);
      return;
    }
  } else if (a.isDefaultRemoteUpdateRegionUsed()) {
    // The active test comes first because it settles both flags; otherwise a non-empty region
    // still brings the attribute into scope, but as passive.
    if (s->isActiveSubscription(rate)) {
      in = active = true;
    } else if (s->hasNonEmptyRegion(rate)) {
      in = true;
    }
  }
  if (!in) return;
  bool newly = false;
  const bool changed = a.setInScope(*f, active, rate, newly);
  // The waiting mark is asked first so that it is taken even when the scope changed as well. In
  // the other order the short circuit would leave it set, and a later pass would tell the owner
  // again.
  if (a.takeOwnerToHear() || changed) {
    // Handles and active flags are kept in parallel per rate. If 7 is active and 9 is passive at
    // the same rate, the lists are {7, 9} and {true, false}; sending relies on equal positions.
    auto& group = entry.inScope[rate];
    group.first.push_back(handle);
    group.second.push_back(active);
    if (newly) record.newlyInScope.push_back(handle);
  }
}

void DDM::recalcIntersectionsAndAttributesScope(const std::set<SubscriptionRegionSet*>& sets, ObjectInstanceLRC* object,
                                                AttributesScopeTransitionByOwners& record) {
  // Only this list is emptied; the owner entries are added to. The object handle and pointer are
  // not set here either, so the caller must fill them in before the record goes to late discovery
  // or sending.
  record.newlyInScope.clear();
  const FDDmanager* f = fdd();
  if (!object || !f) return;
  for (SubscriptionRegionSet* s : sets)
    forAttributes(s->getAttributes(), [&](std::uint32_t a) {
      AttributeInstance* ai = object->getAttributeInstance(*f, a);
      if (!ai || !ai->isSubscribed() || ai->isOwned()) return;
      const std::uint32_t owner = ai->getForeignOwner();
      // Owner 0 means there is no federate that could be told, so the attribute is skipped.
      if (owner == 0) return;
      record.owners[owner];
      // A known remote set takes precedence over the default region. If neither applies, the
      // attribute waits until its owner has sent one of the two.
      if (RemoteUpdateRegionSet* r = ai->getRemoteUpdateRegionSet())
        applyScopeRule(*ai, a, s, r, owner, record);
      else if (ai->isDefaultRemoteUpdateRegionUsed())
        applyScopeRule(*ai, a, s, nullptr, owner, record);
    });
}

void DDM::recalcIntersectionsAndAttributesScope(const std::set<RemoteUpdateRegionSet*>& sets, ScopeRecords& records) {
  records.clear();
  const FDDmanager* f = fdd();
  if (!f) return;
  records.reserve(sets.size());
  for (RemoteUpdateRegionSet* r : sets) {
    ObjectInstanceLRC* object = r->getObject();
    // A set whose object went is left for its owner's record to drop.
    if (!object || getObject(r->getObjectHandle()) != object) continue;
    // A record is made for each set with a live object, even if no scope changes. An empty result
    // therefore means that no set had a live object, not that nothing moved.
    records.emplace_back();
    AttributesScopeTransitionByOwners& record = records.back();
    record.objectHandle = r->getObjectHandle();
    record.object = object;
    record.owners[r->getFederate()];
    forAttributes(r->getAttributes(), [&](std::uint32_t a) {
      AttributeInstance* ai = object->getAttributeInstance(*f, a);
      // Ownership may have moved since the set arrived; what this sender says no longer counts for
      // such an attribute.
      if (!ai || ai->isOwned() || ai->getForeignOwner() != r->getFederate()) return;
      SubscriptionRegionSet* s = ai->getSubscriptionRegionSet();
      // The attribute must still point back at this set. One that has been moved to a newer set is
      // judged by that one.
      if (!s || !ai->isSubscribed() || ai->getRemoteUpdateRegionSet() != r) return;
      applyScopeRule(*ai, a, s, r, r->getFederate(), record);
    });
  }
}

// Builds the discovery callback; an object without a name gets an empty name list. The first
// number comes from the upper 16 bits of the handle: 196613 is 3 * 65536 + 5, so federate 3
// registered it.
std::unique_ptr<MsgRawData> DDM::discoveryMessage(std::uint32_t objectHandle, const ObjectInstanceLRC& object) const {
  std::vector<std::wstring> names;
  if (object.getName()) names.push_back(*object.getName());
  // The producing federate is the one that registered the object (the high half of its
  // handle, 65535 for the RTI's), not whoever holds the privilege to delete it now.
  return std::make_unique<MsgRawData>(MsgRawData::TYPE_73, names,
                                      std::vector<unsigned>{objectHandle >> 16,
                                                            object.getRegisteredClass(), objectHandle,
                                                            object.getKnownClass()},
                                      0, nullptr);
}

void DDM::handleObjectLateDiscovery(ScopeRecords& records, std::vector<std::unique_ptr<RTImessage>>& callbacks,
                                    std::vector<std::unique_ptr<RTImessage>>& peerMessages,
                                    std::vector<std::unique_ptr<RTImessage>>& crcNotices) {
  // Each record ends in one of three ways: the object is removed so that it can be discovered
  // again, a delayed discovery is released, or the record passes unchanged. Messages are only
  // collected here, since the message handlers call this with the mutex held.
  OMmgrLRC* objects = m_stack ? m_stack->objectManager() : nullptr;
  if (!objects) return;
  std::set<std::uint32_t> removed;
  for (AttributesScopeTransitionByOwners& record : records) {
    // Handle 0 marks a record that has been voided; the sending code skips it by the same test.
    if (record.objectHandle == 0) continue;
    // Two records of one pass may name the same object: once it was removed, later records
    // must not reach the freed record.
    if (removed.count(record.objectHandle) || getObject(record.objectHandle) != record.object) {
      if (Logger* logger = m_lrc->logger())
        logger->logMessage("DDM.handleObjectLateDiscovery", Logger::SEVERITY_DEBUG, m_lrc->strings(),
                           ltxt::SCOPE_RECORD_SKIPPED, record.objectHandle);
      record.objectHandle = 0;
      record.object = nullptr;
      continue;
    }
    ObjectInstanceLRC* object = record.object;
    // Tested before the delayed discovery, because after a removal there is no object left to
    // discover.
    if (objects->isObjectRediscoveryRequired(*object)) {
      OMmgrLRC::OwnerLists owners;
      objects->removeObject(record.objectHandle, *object, &owners);
      for (const auto& owner : owners) {
        // The RTI's attributes are not served by a peer federate, so the MOM agent is told
        // directly and whatever it answers joins the peer messages. The other owners get message
        // 71 with their attributes.
        if (owner.first == kRti) {
          if constexpr (kHasMom) {
            if (MOM_LRC* agent = m_lrc->momAgent()) {
              std::vector<std::unique_ptr<MsgRawData>> mom;
              agent->removeObjectInstanceSubscriber(owner.second, mom);
              for (auto& m : mom) peerMessages.push_back(std::move(m));
            }
          }
          continue;
        }
        peerMessages.push_back(rawTo(71, owner.second, owner.first));
      }
      auto forget = std::make_unique<MsgLong>(MsgLong::TYPE_77, record.objectHandle, 0, 0);
      forget->addDestination(0u);
      crcNotices.push_back(std::move(forget));
      removed.insert(record.objectHandle);
      // The pointer is no longer valid after the removal. Voiding the record also keeps scope
      // messages and advisories for this object from being sent.
      record.objectHandle = 0;
      record.object = nullptr;
      continue;
    }
    // Needs an attribute that has just entered scope. The mark is cleared at once, so a second
    // record for the same object in this pass does not queue the discovery again.
    if (object->isDiscoveryDelayed() && !record.newlyInScope.empty()) {
      object->setDiscoveryDelayed(false);
      callbacks.push_back(discoveryMessage(record.objectHandle, *object));
    }
  }
}

void DDM::logSendFailure(const char* source, unsigned type, unsigned cause, unsigned federate) const {
  // A null source lets a caller send without logging failures.
  if (!source) return;
  if (Logger* logger = m_lrc ? m_lrc->logger() : nullptr)
    logger->logMessage(source, Logger::SEVERITY_ERROR, m_lrc->strings(), ltxt::REGION_MESSAGE_SEND_FAILED, type, cause,
                       federate);
}

bool DDM::sendOne(RTImessage& message) const {
  RTImessageFactory* factory = m_stack ? m_stack->messageFactory() : nullptr;
  // Reports failure when there is no message factory, so callers treat a missing factory like a
  // refused send.
  return factory && factory->send(&message, factory->getFederationID());
}

bool DDM::sendMessagesOnRegionModifications(const ScopeRecords& records,
                                            std::vector<std::unique_ptr<RTImessage>>& callbacks,
                                            std::vector<std::unique_ptr<RTImessage>>& peerMessages,
                                            std::vector<std::unique_ptr<RTImessage>>& crcNotices, const char* source,
                                            unsigned cause) {
  // A failure is remembered but does not stop the rest: the remaining owners and the federate
  // still get their messages.
  bool ok = true;
  // Messages to peers go out before the notices to the CRC. Both lists are emptied afterwards,
  // also when a send failed, so nothing is sent twice from them.
  for (auto* list : {&peerMessages, &crcNotices}) {
    for (auto& m : *list) {
      if (!sendOne(*m)) {
        ok = false;
        logSendFailure(source, m->getType(), cause, 0);
      }
    }
    list->clear();
  }
  MsgQueue* queue = m_lrc->callbackQueue();
  auto queueIt = [&](std::unique_ptr<RTImessage> m) {
    // A queue that refuses (switched off while the federate leaves) leaves it to be freed here.
    if (queue && queue->write(m.get())) m.release();
  };
  // Discoveries are queued ahead of the scope advisories below, so the federate learns of an
  // object before it hears about that object's attributes.
  for (auto& m : callbacks) queueIt(std::move(m));
  callbacks.clear();
  const bool advise = m_lrc->attributeScopeAdvisory();
  for (const AttributesScopeTransitionByOwners& record : records) {
    if (record.objectHandle == 0) continue;
    for (const auto& [owner, scope] : record.owners) {
      // Without a MOM agent nobody takes the RTI's part: its attributes are passed over here,
      // out-of-scope advisory included.
      if (kApi2000 && owner == kRti) continue;
      // There is one message per owner and rate. For the RTI's attributes the MOM agent is called
      // instead, and a missing or refusing agent counts as a failure.
      for (const auto& [rate, group] : scope.inScope) {
        if (owner == kRti) {
          if constexpr (kHasMom) {
            MOM_LRC* agent = m_lrc->momAgent();
            if (!agent || !agent->addObjectInstanceSubscriber(record.objectHandle, rate, group.first, group.second, 0))
              ok = false;
          }
          continue;
        }
        // The numbers are the object, the rate and then the handles; the active flags travel as a
        // bit mask in the same order. Object 12 at rate 0 with 7 active and 9 passive gives {12,
        // 0, 7, 9} and a mask made from {true, false}.
        std::vector<unsigned> ints{record.objectHandle, rate};
        ints.insert(ints.end(), group.first.begin(), group.first.end());
        std::vector<unsigned char> mask(bitmaskSize(static_cast<unsigned>(group.second.size())), 0);
        setBitmask(mask.data(), group.second);
        auto m = rawTo(132, ints, owner, static_cast<unsigned>(mask.size()), mask.data());
        if (!sendOne(*m)) {
          ok = false;
          logSendFailure(source, 132, cause, owner);
        }
      }
      if (scope.outOfScope.empty()) continue;
      // The same numbers serve the message to the owner and the advisory to the federate, so they
      // are built before the owner is looked at.
      std::vector<unsigned> ints{record.objectHandle};
      ints.insert(ints.end(), scope.outOfScope.begin(), scope.outOfScope.end());
      if (owner == kRti) {
        if constexpr (kHasMom) {
          MOM_LRC* agent = m_lrc->momAgent();
          if (!agent || !agent->removeObjectInstanceSubscriber(record.objectHandle, scope.outOfScope, 0)) ok = false;
        }
      } else {
        auto m = rawTo(133, ints, owner);
        if (!sendOne(*m)) {
          ok = false;
          logSendFailure(source, 133, cause, owner);
        }
      }
      // Leaving scope is advised once per owner, whether or not the owner could be told; entering
      // scope is advised once for the whole object below.
      if (advise) queueIt(std::make_unique<MsgRawData>(MsgRawData::TYPE_81, ints, 0, nullptr));
    }
    if (advise && !record.newlyInScope.empty()) {
      std::vector<unsigned> ints{record.objectHandle};
      ints.insert(ints.end(), record.newlyInScope.begin(), record.newlyInScope.end());
      queueIt(std::make_unique<MsgRawData>(MsgRawData::TYPE_80, ints, 0, nullptr));
    }
  }
  return ok;
}

bool DDM::prepareUpdateRegSetDistribution(const std::set<UpdateRegionSet*>& sets,
                                          std::vector<std::unique_ptr<RTImessage>>& messages) const {
  // Only builds the messages; sending them is left to the caller. False means that at least one
  // set could not be written, while the messages for the others are still in the list.
  messages.clear();
  bool all = true;
  for (UpdateRegionSet* u : sets) {
    const std::vector<std::uint32_t>& subscribers = u->getSubscribers(fdd());
    if (subscribers.empty()) continue;
    const std::uint32_t size = u->getSerializedSize();
    // The message has room for the set and the trailer behind it. updateRegionSetReceived finds
    // the trailer by the size given in the set's header, so the set must fill exactly its
    // announced size.
    auto m = std::make_unique<MsgRawData>(MsgRawData::TYPE_129, size + u->wayTrailerSize(), nullptr);
    if (!m->valid() || u->getSerialized(m->getData(), size) != static_cast<std::int32_t>(size)) {
      // The subscribers keep their old view of the set: say so, and let the caller fail.
      if (Logger* logger = m_lrc->logger())
        logger->logMessage("DDM.prepareUpdateRegSetDistribution", Logger::SEVERITY_ERROR, m_lrc->strings(),
                           ltxt::UPDATE_SET_NOT_WRITTEN, static_cast<unsigned long long>(u->getIdentifier()),
                           u->getObjectHandle(), size);
      all = false;
      continue;
    }
    u->writeWayTrailer(reinterpret_cast<unsigned char*>(m->getData()) + size);
    // One message carries the set to all its subscribers, each added as a destination and marked
    // as told.
    for (std::uint32_t f : subscribers) {
      m->addDestination(f);
      u->markTold(f);
    }
    messages.push_back(std::move(m));
  }
  return all;
}

// ---- incoming region messages -------------------------------------------------------------------------

void DDM::regionsUpdated(std::unique_ptr<RTImessage> message) {
  // Handles changed regions of another federate. The sets that use them are collected, their
  // attributes are worked out again, and the results are sent after the lock is gone.
  if (!message || message->getType() != 128) return;
  const auto& raw = static_cast<const MsgRawData&>(*message);
  const std::uint32_t sender = message->getSourceFederate();
  ScopeRecords records;
  std::vector<std::unique_ptr<RTImessage>> callbacks, peers, crc;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!m_lrc->isJoined() || !acceptSender(128, sender)) return;
    std::vector<RegionForm> forms;
    const char* why = "";
    // The whole message is read before a record is touched, so an unreadable one leaves the
    // regions as they were.
    if (!readRegionsUpdate(raw.getData(), raw.getDataLength(), forms, why)) {
      logDrop(ltxt::REGION_MESSAGE_DROPPED, 128, sender, why);
      return;
    }
    // Looks up the record without creating one: a sender with no record here has no regions that
    // could be changed.
    AnotherFederateRegions* record = m_remoteRegions.findFederateRegions(sender);
    if (!record) return;
    std::set<RemoteUpdateRegionSet*> changed;
    if (!record->modifyRegions(forms, changed)) return;
    recalcIntersectionsAndAttributesScope(changed, records);
    if (!records.empty()) handleObjectLateDiscovery(records, callbacks, peers, crc);
  }
  // Outside the locked block. The records now serve just as a list of handles and numbers; the
  // object pointers in them are not used for sending.
  sendMessagesOnRegionModifications(records, callbacks, peers, crc, "DDM::acceptRegionsUpdate", 128);
}

void DDM::updateRegionSetReceived(std::unique_ptr<RTImessage> message) {
  static const char* const kSource = "DDM::acceptRemoteUpdateRegionSet";
  // Handles a region set sent by an owner: check it, note it, attach it to the sender's
  // attributes, drop the sets it replaces, and then work out the scope. The recalculation needs
  // the attributes to point at the new set already.
  if (!message || message->getType() != 129) return;
  const auto& raw = static_cast<const MsgRawData&>(*message);
  const std::uint32_t sender = message->getSourceFederate();
  ScopeRecords records;
  std::vector<std::unique_ptr<RTImessage>> callbacks, peers, crc;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!m_lrc->isJoined() || !acceptSender(129, sender)) return;
    SetHeaderForm header;
    RealizationPairs pairs;
    const char* why = "";
    auto unreadable = [&](const char* what) {
      if (Logger* logger = m_lrc->logger())
        logger->logMessage(kSource, Logger::SEVERITY_ERROR, m_lrc->strings(), ltxt::UPDATE_SET_UNREADABLE, sender, what);
    };
    if (!readUpdateRegionSet(raw.getData(), raw.getDataLength(), header, pairs, why)) {
      unreadable(why);
      return;
    }
    // No set and no object instance has the number 0.
    if (header.identifier == 0 || header.objectHandle == 0) {
      unreadable(header.identifier == 0 ? "set identifier 0" : "object instance handle 0");
      return;
    }
    // The upper 32 bits of a realization identifier name its federate. 12884901895 is 3 *
    // 4294967296 + 7, so it is accepted from federate 3 and refuses the message from another one.
    for (const auto& pair : pairs)
      if ((pair.first.identifier >> 32) != sender) {
        unreadable("a realization of another federate");
        return;
      }
    // Kept whatever becomes of it here: the sender's updates name it, and may come before the
    // instance is known here.
    // What follows the form: the sender's word on its ways; one that cannot be read tells nothing.
    WayTrailer ways;
    if (raw.getDataLength() > header.size)
      readWayTrailer(reinterpret_cast<const unsigned char*>(raw.getData()) + header.size,
                     raw.getDataLength() - header.size, ways);
    recordSentSet(sender, header, pairs, ways);
    AnotherFederateRegions* record = m_remoteRegions.getFederateRegions(sender);
    if (!record) return;
    RemoteUpdateRegionSet* set = record->findUpdateRegionSet(header.identifier);
    // A set already held brings its object along; for a new one the handle from the message is
    // looked up.
    ObjectInstanceLRC* object = set ? set->getObject() : getObject(header.objectHandle);
    if (!object) {
      if (Logger* logger = m_lrc->logger())
        logger->logMessage(kSource, Logger::SEVERITY_DEBUG, m_lrc->strings(), ltxt::OBJECT_NOT_KNOWN,
                           header.objectHandle);
      return;
    }
    if (!set) {
      // The record owns the new set from the next line on. It is still unused at this point, and
      // the check further down removes it if no attribute takes it.
      set = new RemoteUpdateRegionSet(sender, header.identifier, header.objectHandle, object);
      record->addUpdateRegionSet(set);
    }
    std::set<RemoteUpdateRegionSet*> changed;
    const FDDmanager* f = fdd();
    if (!record->modifyUpdateRegionSet(set, header.version, header.count, header.attributes, pairs, changed)) {
      // A version known here changes nothing, unless it answers for attributes just subscribed
      // with regions: their owner still waits to hear where they stand.
      bool waiting = false;
      // The attributes are those the set holds after the call above. One that is foreign, owned by
      // the sender and still waiting is enough to go on.
      forAttributes(set->getAttributes(), [&](std::uint32_t a) {
        const AttributeInstance* ai = object->getAttributeInstance(*f, a);
        if (ai && !ai->isOwned() && ai->getForeignOwner() == sender && ai->isOwnerToHear()) waiting = true;
      });
      if (!waiting) return;
    }
    std::set<RemoteUpdateRegionSet*> replaced;
    forAttributes(set->getAttributes(), [&](std::uint32_t a) {
      AttributeInstance* ai = object->getAttributeInstance(*f, a);
      // The sender speaks only for attributes it owns; the others in its list keep the set they
      // have.
      if (!ai || ai->isOwned() || ai->getForeignOwner() != sender) return;
      RemoteUpdateRegionSet* before = ai->getRemoteUpdateRegionSet();
      if (before == set) return;
      ai->setRemoteUpdateRegionSet(set);
      // Sets that lose an attribute are collected and checked after the loop, since they may still
      // serve other attributes.
      if (before) replaced.insert(before);
    });
    changed.insert(set);
    // The set itself is checked for use as well, for the case that none of its attributes belonged
    // to the sender.
    replaced.insert(set);
    // If an old set served 4 and 5 and the new one takes just 4, the old one stays for 5. If the
    // new one takes both, the old one is deleted.
    for (RemoteUpdateRegionSet* r : replaced) {
      bool used = false;
      forAttributes(r->getAttributes(), [&](std::uint32_t a) {
        if (object->getRemoteUpdateRegionSet(*f, a) == r) used = true;
      });
      if (!used) {
        // Must precede the deletion, or the recalculation below would be handed a freed set.
        changed.erase(r);
        record->deleteUpdateRegionSet(r);
      }
    }
    recalcIntersectionsAndAttributesScope(changed, records);
    if (!records.empty()) handleObjectLateDiscovery(records, callbacks, peers, crc);
  }
  sendMessagesOnRegionModifications(records, callbacks, peers, crc, "DDM::acceptRemoteUpdateRegionSet", 129);
}

void DDM::defaultUpdateRegionReceived(std::unique_ptr<RTImessage> message) {
  static const char* const kSource = "DDM.acceptDefaultUpdateRegionForAttributes";
  if (!message || message->getType() != 131) return;
  const auto& raw = static_cast<const MsgRawData&>(*message);
  const std::uint32_t sender = message->getSourceFederate();
  // Kept for the answer, which goes to this address and not to a federate number.
  const libtransport::sAbonentID_t from = message->getSender();
  // These outlive the locked block: they are filled under the mutex and sent after it is released.
  std::unique_ptr<RTImessage> discovery;
  std::map<std::uint32_t, std::pair<std::vector<std::uint32_t>, std::vector<bool>>> groups;
  std::vector<std::uint32_t> newly;
  std::vector<std::unique_ptr<RTImessage>> rediscovery;
  std::uint32_t objectHandle = 0;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!m_lrc->isJoined() || !acceptSender(131, sender)) return;
    unsigned value = 0;
    if (!raw.getInt(0, value)) {
      if (Logger* logger = m_lrc->logger())
        logger->logMessage(kSource, Logger::SEVERITY_WARNING, m_lrc->strings(), ltxt::DEFAULT_REGION_UNREADABLE, sender);
      return;
    }
    objectHandle = value;
    ObjectInstanceLRC* object = getObject(objectHandle);
    if (!object) {
      if (Logger* logger = m_lrc->logger())
        logger->logMessage(kSource, Logger::SEVERITY_INFORMATION, m_lrc->strings(), ltxt::OBJECT_NOT_KNOWN, objectHandle);
      return;
    }
    OMmgrLRC* objects = m_stack->objectManager();
    // Decided before an attribute is touched. If the object has to be discovered again it is
    // removed, its owners other than the RTI are told, and the default region in this message has
    // no further effect.
    if (objects->isObjectRediscoveryRequired(*object)) {
      OMmgrLRC::OwnerLists owners;
      objects->removeObject(objectHandle, *object, &owners);
      for (const auto& owner : owners)
        if (owner.first != kRti) rediscovery.push_back(rawTo(71, owner.second, owner.first));
      auto forget = std::make_unique<MsgLong>(MsgLong::TYPE_77, objectHandle, 0, 0);
      forget->addDestination(0u);
      rediscovery.push_back(std::move(forget));
    } else {
      const FDDmanager* f = fdd();
      const bool advise = m_lrc->attributeScopeAdvisory();
      std::set<RemoteUpdateRegionSet*> candidates;
      // Number 0 is the object, so the attributes start at 1.
      for (unsigned i = 1, n = raw.getIntCount(); i < n; ++i) {
        unsigned a = 0;
        raw.getInt(i, a);
        AttributeInstance* ai = object->getAttributeInstance(*f, a);
        if (!ai || ai->isOwned() || ai->getForeignOwner() != sender) continue;
        // The previous set is noted before the default region is recorded; after the loop it is
        // checked whether an attribute still uses it.
        if (RemoteUpdateRegionSet* r = ai->getRemoteUpdateRegionSet()) candidates.insert(r);
        ai->setDefaultRemoteUpdateRegionUsed();
        SubscriptionRegionSet* s = ai->getSubscriptionRegionSet();
        // Without subscribed regions there is no scope to work out, but the default region has
        // been recorded by now.
        if (!s) continue;
        std::uint32_t rate = 0;
        bool active = false;
        // Follows the default-region case of applyScopeRule: an active subscription wins, a
        // non-empty region gives passive scope, and otherwise the attribute is left alone.
        if (s->isActiveSubscription(rate))
          active = true;
        else if (!s->hasNonEmptyRegion(rate))
          continue;
        bool entered = false;
        const bool changed = ai->setInScope(*f, active, rate, entered);
        // The waiting mark is asked first so that it is taken in either case. An attribute that
        // neither changed nor had an owner waiting needs no answer.
        if (!ai->takeOwnerToHear() && !changed) continue;
        groups[rate].first.push_back(a);
        groups[rate].second.push_back(active);
        if (entered && advise) newly.push_back(a);
      }
      if (!candidates.empty()) {
        if (AnotherFederateRegions* record = m_remoteRegions.getFederateRegions(sender))
          for (RemoteUpdateRegionSet* r : candidates) {
            // Compared with the sender's record first, so a set held elsewhere or replaced under
            // the same identifier is not deleted here.
            if (record->findUpdateRegionSet(r->getIdentifier()) != r) continue;
            bool used = false;
            forAttributes(r->getAttributes(), [&](std::uint32_t a) {
              if (object->getRemoteUpdateRegionSet(*f, a) == r) used = true;
            });
            if (!used) record->deleteUpdateRegionSet(r);
          }
      }
      // Looks at the groups and not at the list of new attributes, because that list is filled
      // only when advisories are on and the discovery must not depend on that setting.
      if (object->isDiscoveryDelayed() && !groups.empty()) {
        object->setDiscoveryDelayed(false);
        discovery = discoveryMessage(objectHandle, *object);
      }
    }
  }
  RTImessageFactory* factory = m_stack->messageFactory();
  for (auto& m : rediscovery)
    if (!sendOne(*m))
      if (Logger* logger = m_lrc->logger())
        logger->logMessage(kSource, Logger::SEVERITY_ERROR, m_lrc->strings(), ltxt::SEND_FAILED, m->getType());
  MsgQueue* queue = m_lrc->callbackQueue();
  // Queued before the advisory at the end, so the object is known by then. A successful write
  // hands the message to the queue; otherwise it is freed here.
  if (discovery && queue && queue->write(discovery.get())) discovery.release();
  // One answer per rate, in the layout that sendMessagesOnRegionModifications uses: object, rate
  // and handles, with the active flags as a mask in the same order.
  for (const auto& [rate, group] : groups) {
    std::vector<unsigned> ints{objectHandle, rate};
    ints.insert(ints.end(), group.first.begin(), group.first.end());
    std::vector<unsigned char> mask(bitmaskSize(static_cast<unsigned>(group.second.size())), 0);
    setBitmask(mask.data(), group.second);
    MsgRawData m(MsgRawData::TYPE_132, ints, static_cast<unsigned>(mask.size()), mask.data());
    // Back to where the default region came from.
    m.addDestination(from);
    if (!factory || !factory->send(&m, factory->getFederationID()))
      if (Logger* logger = m_lrc->logger())
        logger->logMessage(kSource, Logger::SEVERITY_ERROR, m_lrc->strings(), ltxt::SEND_FAILED, 132u);
  }
  // The federate gets one advisory for the object, however many rates the attributes were spread
  // over.
  if (!newly.empty() && queue) {
    std::vector<unsigned> ints{objectHandle};
    ints.insert(ints.end(), newly.begin(), newly.end());
    auto advisory = std::make_unique<MsgRawData>(MsgRawData::TYPE_80, ints, 0, nullptr);
    if (queue->write(advisory.get())) advisory.release();
  }
}

}  // namespace zorv
