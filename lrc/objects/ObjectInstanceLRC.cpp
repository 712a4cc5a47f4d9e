/*
 * Keeps what this federate knows of one object instance: a record per attribute position and a
 * state word for the object itself, which stands for the privilege to delete. An operation on an
 * attribute first decides between the two: the ownership operations answer object-level handles
 * from the state word, the others find no record for them and fail. Region sets are not freed
 * here; before a record is cleared, the removing operations hand the set they report to the
 * caller. The saved form lists the records in use, and restoring builds a new object from it.
 */
#include "lrc/objects/ObjectInstanceLRC.h"

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "fdd/FDDmanager.h"
#include "lrc/objects/RecordLog.h"
#include "runtime/ByteReader.h"

namespace zorv {

namespace {

using AI = AttributeInstance;

// Any value but 2 falls back to receive order.
hlaapi::OrderType orderOf(std::uint32_t fddOrder) { return fddOrder == 2 ? hlaapi::TIMESTAMP : hlaapi::RECEIVE; }

}  // namespace

ObjectInstanceLRC::ObjectInstanceLRC(const FDDmanager& fdd, std::uint32_t privilegeToDeleteOwner,
                                     std::uint32_t knownClass, std::uint32_t registeredClass,
                                     const std::wstring* name)
    : ObjectInstance(fdd, privilegeToDeleteOwner, knownClass, name), m_registeredClass(registeredClass) {
  // One record per position, so that the positions from getAttributeIndex can be used as
  // subscripts.
  m_attributes.resize(m_attributeCount);
  setObjectOrgerType(orderOf(fdd.getAttributeOrderType(FDDmanager::attributePrivToDeleteId)));
}

ObjectInstanceLRC::~ObjectInstanceLRC() = default;

bool ObjectInstanceLRC::isObjectLevel(std::uint32_t attribute) {
  // Handle 0 and the privilege to delete both mean the object itself. Neither has a position in
  // the table, so a caller that skips this test gets a null record for them.
  return attribute == 0 || attribute == FDDmanager::attributePrivToDeleteId;
}

// ---- attribute access and iteration --------------------------------------------------------------

AttributeInstance* ObjectInstanceLRC::getAttributeInstance(const FDDmanager& fdd, std::uint32_t attribute) {
  // Null covers a malformed handle, a class outside the known class's chain and the privilege to
  // delete. The pointer leads into the vector and is not the caller's to free.
  const int index = getAttributeIndex(fdd, attribute);
  if (index < 0 || static_cast<std::size_t>(index) >= m_attributes.size()) return nullptr;
  return &m_attributes[static_cast<std::size_t>(index)];
}

namespace {

// The walk shared by the getNext operations: from cursor + 1 to the end, the first record that
// matches. A cursor below -1 ends at once and stays as it is.
template <typename Match>
AttributeInstance* nextMatching(std::vector<AttributeInstance>& records, int& cursor, Match match) {
  // The cursor is the position of the last hit, -1 before the first. After a hit at 3 the search
  // resumes at 4.
  if (cursor < -1) return nullptr;
  for (std::size_t i = static_cast<std::size_t>(static_cast<long long>(cursor) + 1); i < records.size(); ++i) {
    if (i > static_cast<std::size_t>(INT_MAX)) break;
    if (!match(records[i])) continue;
    cursor = static_cast<int>(i);
    return &records[i];
  }
  // The end resets the cursor, so one more call would start the walk over; a loop has to stop at
  // the null result.
  cursor = -1;
  return nullptr;
}

}  // namespace

AttributeInstance* ObjectInstanceLRC::getNextAttribute(const FDDmanager& fdd, int& cursor, std::uint32_t& attribute) {
  const int before = cursor;
  AttributeInstance* r = nextMatching(m_attributes, cursor, [](const AI& a) { return a.getState() != 0; });
  // A cursor below -1 was refused without a search, so attribute keeps its value just as the
  // cursor does. Otherwise it is 0 at the end.
  if (before >= -1) attribute = r ? getAttributeId(fdd, cursor) : 0;
  return r;
}

AttributeInstance* ObjectInstanceLRC::getNextOwnedAttribute(const FDDmanager& fdd, int& cursor,
                                                            std::uint32_t& attribute) {
  const int before = cursor;
  AttributeInstance* r = nextMatching(m_attributes, cursor, [](const AI& a) { return a.isOwned(); });
  if (before >= -1) attribute = r ? getAttributeId(fdd, cursor) : 0;
  return r;
}

AttributeInstance* ObjectInstanceLRC::getNextSubscribedAttributeHasOwner(const FDDmanager& fdd, int& cursor,
                                                                         std::uint32_t& attribute,
                                                                         std::uint32_t& owner) {
  const int before = cursor;
  // Both conditions are needed: a record can be subscribed while no owner is known for it, and
  // such a record has nobody to address.
  AttributeInstance* r = nextMatching(m_attributes, cursor, [](const AI& a) {
    return a.isSubscribed() && a.getForeignOwner() != 0;
  });
  if (before >= -1) {
    attribute = r ? getAttributeId(fdd, cursor) : 0;
    owner = r ? r->getForeignOwner() : 0;
  }
  return r;
}

bool ObjectInstanceLRC::doesOwnAttributes() const {
  // Looks at the records alone: holding just the privilege to delete does not count as owning
  // attributes.
  for (const auto& a : m_attributes)
    if (a.isOwned()) return true;
  return false;
}

void ObjectInstanceLRC::getSubscribedAttributesByOwners(const FDDmanager& fdd,
                                                        const std::vector<std::uint32_t>& attributes,
                                                        std::map<std::uint32_t, std::vector<std::uint32_t>>& byOwner) {
  byOwner.clear();
  for (std::uint32_t attribute : attributes) {
    const AttributeInstance* record = getAttributeInstance(fdd, attribute);
    // Attributes without a record, without a subscription or without a known owner are dropped
    // silently, so the lists together can be shorter than the input. Within a list the input order
    // is kept, repeats included.
    if (!record || !record->isSubscribed()) continue;
    const std::uint32_t owner = record->getForeignOwner();
    if (owner == 0) continue;
    auto [it, fresh] = byOwner.try_emplace(owner);
    if (fresh) it->second.reserve(attributes.size());
    it->second.push_back(attribute);
  }
}

// ---- ownership queries -------------------------------------------------------------------------

template <typename Test>
bool ObjectInstanceLRC::query(const FDDmanager& fdd, std::uint32_t attribute, Test test) {
  // The same test runs on the object's state word and on a record's state, so the two must use the
  // same bits for whatever the queries ask. An attribute without a record answers false, the same
  // as one that is not in the state asked for.
  if (isObjectLevel(attribute)) return test(m_state);
  const AttributeInstance* record = getAttributeInstance(fdd, attribute);
  return record && test(record->getState());
}

bool ObjectInstanceLRC::isAttributeOwned(const FDDmanager& fdd, std::uint32_t attribute) {
  return query(fdd, attribute, [](std::uint32_t s) { return (s & AI::kOwned) != 0; });
}

bool ObjectInstanceLRC::isOwnershipAcquisitionPending(const FDDmanager& fdd, std::uint32_t attribute) {
  return query(fdd, attribute, [](std::uint32_t s) { return (s & AI::kAcquisitionPending) != 0; });
}

bool ObjectInstanceLRC::isOwnershipAcquisitionPending() const {
  // The privilege to delete counts too, and is tested first as it needs no walk.
  if (m_state & AI::kAcquisitionPending) return true;
  for (const auto& a : m_attributes)
    if (a.getState() & AI::kAcquisitionPending) return true;
  return false;
}

bool ObjectInstanceLRC::isOwnershipAcquiring(const FDDmanager& fdd, std::uint32_t attribute) {
  return query(fdd, attribute, [](std::uint32_t s) { return (s & AI::kAcquiring) != 0; });
}

bool ObjectInstanceLRC::isOwnershipWillingToAcqure(const FDDmanager& fdd, std::uint32_t attribute) {
  return query(fdd, attribute, [](std::uint32_t s) { return (s & AI::kWillingToAcquire) != 0; });
}

bool ObjectInstanceLRC::isTryingToCancelAcquisition(const FDDmanager& fdd, std::uint32_t attribute) {
  return query(fdd, attribute, [](std::uint32_t s) { return (s & AI::kTryingToCancelAcquisition) != 0; });
}

bool ObjectInstanceLRC::isAttributeDivesting(const FDDmanager& fdd, std::uint32_t attribute) {
  // The divestiture is a field of several bits holding one value at a time. Any value but 0 counts
  // as divesting, so the answer stays true after a confirmation was requested or that request was
  // cancelled.
  return query(fdd, attribute, [](std::uint32_t s) { return (s & AI::kDivestitureField) != 0; });
}

bool ObjectInstanceLRC::isAttributeConfirmDivestitureRequested(const FDDmanager& fdd, std::uint32_t attribute) {
  // The whole field is masked out and compared; testing single bits could mistake one stage for
  // another that shares a bit with it.
  return query(fdd, attribute,
               [](std::uint32_t s) { return (s & AI::kDivestitureField) == AI::kDivestingConfirmRequested; });
}

bool ObjectInstanceLRC::isAttributeConfirmDivestitureRequestCanceled(const FDDmanager& fdd,
                                                                      std::uint32_t attribute) {
  return query(fdd, attribute,
               [](std::uint32_t s) { return (s & AI::kDivestitureField) == AI::kDivestingConfirmCancelled; });
}

bool ObjectInstanceLRC::isAttributeReleaseRequested(const FDDmanager& fdd, std::uint32_t attribute) {
  return query(fdd, attribute, [](std::uint32_t s) { return (s & AI::kReleaseRequested) != 0; });
}

// ---- ownership setters ---------------------------------------------------------------------------
// At the object level acquiring, willing to acquire and waiting for a new owner do not test the
// privilege-to-delete bit; the attribute records do.

bool ObjectInstanceLRC::setAttributeAcquiring(const FDDmanager& fdd, std::uint32_t attribute) {
  if (isObjectLevel(attribute)) {
    if (m_state & AI::kAcquiring) return false;
    // Acquiring replaces a mere willingness to acquire, so the two bits are not left set together
    // by this step. A second call while acquiring gives false and changes nothing.
    m_state = (m_state | AI::kAcquiring) & ~AI::kWillingToAcquire;
    return true;
  }
  AttributeInstance* record = getAttributeInstance(fdd, attribute);
  return record && record->setOwnershipAcquiring();
}

bool ObjectInstanceLRC::setAttributeWillingToAcqure(const FDDmanager& fdd, std::uint32_t attribute) {
  if (isObjectLevel(attribute)) {
    // Refused while an acquisition is pending, so willingness cannot be added on top of a running
    // acquisition.
    if (m_state & AI::kAcquisitionPending) return false;
    m_state |= AI::kWillingToAcquire;
    return true;
  }
  AttributeInstance* record = getAttributeInstance(fdd, attribute);
  return record && record->setOwnershipWillingToAcqure();
}

bool ObjectInstanceLRC::setAttributeTryingToCancelAcquiring(const FDDmanager& fdd, std::uint32_t attribute) {
  if (isObjectLevel(attribute)) {
    // There must be an acquisition to cancel and no attempt under way. kAcquiring stays set, since
    // the attempt does not end the acquisition by itself; cancelAttributeAcquisitionPending clears
    // the acquisition bits.
    if (!(m_state & AI::kAcquiring) || (m_state & AI::kTryingToCancelAcquisition)) return false;
    m_state |= AI::kTryingToCancelAcquisition;
    return true;
  }
  AttributeInstance* record = getAttributeInstance(fdd, attribute);
  return record && record->setOwnershipTryingToCancelAcquiring();
}

bool ObjectInstanceLRC::setAttributeWaitingForNewOwner(const FDDmanager& fdd, std::uint32_t attribute) {
  if (isObjectLevel(attribute)) {
    if (m_state & AI::kDivestitureField) return false;
    // Waiting for a new owner takes the place of an open release request. The field was just found
    // to be 0, so the value can be set by OR.
    m_state = (m_state & ~AI::kReleaseRequested) | AI::kDivestingWaiting;
    return true;
  }
  AttributeInstance* record = getAttributeInstance(fdd, attribute);
  return record && record->setWaitingForNewOwner();
}

bool ObjectInstanceLRC::setAttributeCompetingDivestiture(const FDDmanager& fdd, std::uint32_t attribute) {
  if (isObjectLevel(attribute)) {
    const std::uint32_t field = m_state & AI::kDivestitureField;
    // A confirmation can be requested only within a divestiture that has begun, and not twice in a
    // row.
    if (field == 0 || field == AI::kDivestingConfirmRequested) return false;
    m_state |= AI::kDivestingConfirmRequested;
    return true;
  }
  AttributeInstance* record = getAttributeInstance(fdd, attribute);
  return record && record->setCompetingDivestiture();
}

bool ObjectInstanceLRC::cancelAttributeCompetingDivestiture(const FDDmanager& fdd, std::uint32_t attribute) {
  if (isObjectLevel(attribute)) {
    if ((m_state & AI::kDivestitureField) != AI::kDivestingConfirmRequested) return false;
    // The field is emptied before the new value goes in, so no bit of the old stage remains. The
    // result is still a divestiture; cancelAttributeDivesting ends it.
    m_state = (m_state & ~AI::kDivestitureField) | AI::kDivestingConfirmCancelled;
    return true;
  }
  AttributeInstance* record = getAttributeInstance(fdd, attribute);
  return record && record->cancelCompetingDivestiture();
}

bool ObjectInstanceLRC::cancelAttributeDivesting(const FDDmanager& fdd, std::uint32_t attribute) {
  if (isObjectLevel(attribute)) {
    if (!(m_state & AI::kDivestitureField)) return false;
    m_state &= ~AI::kDivestitureField;
    return true;
  }
  AttributeInstance* record = getAttributeInstance(fdd, attribute);
  return record && record->cancelOwnershipDivesting();
}

bool ObjectInstanceLRC::setAttributeReleaseRequested(const FDDmanager& fdd, std::uint32_t attribute) {
  if (isObjectLevel(attribute)) {
    // Only a holder can be asked to release, and an open request is not repeated. The false result
    // lets the caller tell a new request from a known one.
    if (!(m_state & kPrivilegeToDelete) || (m_state & AI::kReleaseRequested)) return false;
    m_state |= AI::kReleaseRequested;
    return true;
  }
  AttributeInstance* record = getAttributeInstance(fdd, attribute);
  return record && record->setOwnershipReleaseRequested();
}

bool ObjectInstanceLRC::cancelAttributeReleaseRequested(const FDDmanager& fdd, std::uint32_t attribute) {
  if (isObjectLevel(attribute)) {
    if (!(m_state & AI::kReleaseRequested)) return false;
    m_state &= ~AI::kReleaseRequested;
    return true;
  }
  AttributeInstance* record = getAttributeInstance(fdd, attribute);
  return record && record->cancelOwnershipReleaseRequested();
}

// A record that is neither owned nor subscribed and has no update region set keeps nothing.
void ObjectInstanceLRC::cancelAttributeAcquisitionPending(const FDDmanager& fdd, std::uint32_t attribute) {
  if (isObjectLevel(attribute)) {
    m_state &= ~AI::kAcquisitionBits;
    return;
  }
  AttributeInstance* record = getAttributeInstance(fdd, attribute);
  if (!record) return;
  record->cancelOwnershipAcquisitionPending();
  // The state is read after the cancellation, so the pending acquisition no longer counts as a
  // reason to keep the record.
  if ((record->getState() & (AI::kOwned | AI::kSubscribed)) == 0 && !record->getUpdateRegionSet()) record->clear();
}

// ---- owning and subscribing --------------------------------------------------------------------

void ObjectInstanceLRC::setAttributeOwned(const FDDmanager& fdd, std::uint32_t attribute) {
  if (isObjectLevel(attribute)) {
    // Gaining the privilege ends the transitions that led to it. m_privilegeToDeleteOwner is not
    // written here; setPrivilegeToDeleteOwner does that.
    m_state = (m_state & ~AI::kTransitionBits) | kPrivilegeToDelete;
    setObjectOrgerType(orderOf(fdd.getAttributeOrderType(FDDmanager::attributePrivToDeleteId)));
    return;
  }
  AttributeInstance* record = getAttributeInstance(fdd, attribute);
  // A repeated call must not reset the order and transportation types of an attribute already
  // owned, as the lines below load the defaults of the FDD.
  if (!record || record->isOwned()) return;
  record->setOwned();
  record->setOrgerType(orderOf(fdd.getAttributeOrderType(attribute)));
  record->setTransportationType(
      static_cast<hlaapi::TransportationTypeExt>(fdd.getAttributeTransportationType(attribute) & 0x7));
}

bool ObjectInstanceLRC::setAttributeUnowned(const FDDmanager& fdd, std::uint32_t attribute,
                                            UpdateRegionSet*& updateRegionSet) {
  // Here just the privilege's own handle is taken, not 0, which finds no record and gives false.
  // The result is true even when the privilege was not held.
  if (attribute == FDDmanager::attributePrivToDeleteId) {
    m_privilegeToDeleteOwner = 0;
    m_state &= ~(kPrivilegeToDelete | AI::kTransitionBits);
    updateRegionSet = nullptr;
    return true;
  }
  AttributeInstance* record = getAttributeInstance(fdd, attribute);
  if (!record || !record->isOwned()) return false;
  // Clearing empties the record, so its set is read first and passed to the caller. On a false
  // result updateRegionSet keeps its old value.
  updateRegionSet = record->getUpdateRegionSet();
  record->clear();
  return true;
}

void ObjectInstanceLRC::setObjectOrgerType(hlaapi::OrderType order) {
  if (order == hlaapi::TIMESTAMP)
    m_state |= kTimestampOrder;
  else
    m_state &= ~kTimestampOrder;
}

void ObjectInstanceLRC::setDiscoveryDelayed(bool delayed) {
  m_state = delayed ? (m_state | kDiscoveryDelayed) : (m_state & ~kDiscoveryDelayed);
}

void ObjectInstanceLRC::setKnownToApp(bool known) {
  m_state = known ? (m_state | kKnownToApp) : (m_state & ~kKnownToApp);
}

bool ObjectInstanceLRC::setAttributeOwner(const FDDmanager& fdd, std::uint32_t attribute, std::uint32_t owner,
                                          bool active, std::uint32_t rateIndex, bool dropSubscriptionRegionSet) {
  // The foreign owner is kept per record. For the privilege to delete there is none, so this gives
  // false; its owner is m_privilegeToDeleteOwner.
  AttributeInstance* record = getAttributeInstance(fdd, attribute);
  return record && record->setForeignOwner(fdd, owner, active, rateIndex, dropSubscriptionRegionSet);
}

bool ObjectInstanceLRC::setAttributeOwner(const FDDmanager& fdd, std::uint32_t attribute, std::uint32_t owner,
                                          SubscriptionRegionSet* set) {
  AttributeInstance* record = getAttributeInstance(fdd, attribute);
  return record && record->setForeignOwner(owner, set);
}

bool ObjectInstanceLRC::removeAttributeOwner(const FDDmanager& fdd, std::uint32_t attribute,
                                             RemoteUpdateRegionSet*& remoteSet, bool& wasInScope) {
  AttributeInstance* record = getAttributeInstance(fdd, attribute);
  if (!record) return false;
  // Taken before the owner goes, so that the caller gets the set that belonged to that owner. It
  // is written even if the removal then gives false.
  remoteSet = record->getRemoteUpdateRegionSet();
  return record->removeForeignOwner(&wasInScope);
}

bool ObjectInstanceLRC::changeAttributeOwner(const FDDmanager& fdd, std::uint32_t attribute, std::uint32_t owner,
                                             RemoteUpdateRegionSet** remoteSet, bool* wasInScope) {
  AttributeInstance* record = getAttributeInstance(fdd, attribute);
  if (!record) return false;
  // Both out pointers are optional here. The set is the one held before the change, for the caller
  // to deal with.
  if (remoteSet) *remoteSet = record->getRemoteUpdateRegionSet();
  return record->changeForeignOwner(owner, wasInScope);
}

bool ObjectInstanceLRC::resetAttributeSubscriptionTypeToWithoutRegions(const FDDmanager& fdd, std::uint32_t attribute,
                                                                       bool active, std::uint32_t rateIndex,
                                                                       std::uint32_t& owner, bool& becameInScope,
                                                                       RemoteUpdateRegionSet** remoteSet) {
  becameInScope = false;
  AttributeInstance* record = getAttributeInstance(fdd, attribute);
  if (!record) return false;
  // Written before the test below, so the caller learns the owner even when the record is not
  // subscribed with regions and the result is false.
  owner = record->getForeignOwner();
  if (!record->isSubscribedWithRegions()) return false;
  if (remoteSet) *remoteSet = record->getRemoteUpdateRegionSet();
  // Both region sets go before the scope is worked out anew, so that the record is already one
  // without regions when setInScope runs. becameInScope then tells whether that brought the
  // attribute into scope.
  record->setSubscriptionRegionSet(nullptr);
  record->setRemoteUpdateRegionSet(nullptr);
  record->setInScope(fdd, active, rateIndex, becameInScope);
  return true;
}

// A record with an acquisition pending or an update region set stays, without its owner.
void ObjectInstanceLRC::unsubscribeRecord(AttributeInstance& record) {
  if ((record.getState() & AI::kAcquisitionPending) || record.getUpdateRegionSet()) {
    record.unsubscribe();
    record.removeForeignOwner(nullptr);
  } else {
    record.clear();
  }
}

std::uint32_t ObjectInstanceLRC::setAttributeUnsubscribed(const FDDmanager& fdd, std::uint32_t attribute,
                                                          RemoteUpdateRegionSet** remoteSet) {
  AttributeInstance* record = getAttributeInstance(fdd, attribute);
  // An owned record is left as it is. The 0 returned here is also what an unsubscribed record
  // without a known owner gives, so 0 does not prove that nothing was done.
  if (!record || record->getState() == 0 || record->isOwned()) return 0;
  const std::uint32_t owner = record->getForeignOwner();
  if (remoteSet) *remoteSet = record->getRemoteUpdateRegionSet();
  unsubscribeRecord(*record);
  return owner;
}

bool ObjectInstanceLRC::setNextAttributeUnsibscribed(const FDDmanager& fdd, int& cursor, std::uint32_t& attribute,
                                                     std::uint32_t& owner, RemoteUpdateRegionSet** remoteSet) {
  // This cursor is the next position to look at, not the last hit as in the getNext operations,
  // and the two must not be mixed. A negative one starts at 0.
  for (std::size_t i = cursor < 0 ? 0 : static_cast<std::size_t>(cursor); i < m_attributes.size(); ++i) {
    AttributeInstance& record = m_attributes[i];
    if (record.getState() == 0 || record.isOwned()) continue;
    owner = record.getForeignOwner();
    if (remoteSet) *remoteSet = record.getRemoteUpdateRegionSet();
    unsubscribeRecord(record);
    // The step past the record is needed: one that stays for a pending acquisition or an update
    // region set can still have a state other than 0 and would be found again. A hit at 3 leaves
    // 4.
    cursor = static_cast<int>(i + 1);
    attribute = getAttributeId(fdd, static_cast<int>(i));
    return true;
  }
  // The end leaves the cursor and the outputs as they were.
  return false;
}

bool ObjectInstanceLRC::setAttributeSubscriber(const FDDmanager& fdd, std::uint32_t attribute, std::uint32_t federate,
                                               bool active, std::uint32_t& rateIndex, std::uint32_t& flags,
                                               const RecordLog& log) {
  // Cleared first, so that an attribute without a record reports no change. rateIndex is handed on
  // by reference and stays the caller's value in that case.
  flags = 0;
  AttributeInstance* record = getAttributeInstance(fdd, attribute);
  return record && record->setSubscriber(fdd, federate, active, rateIndex, flags, log);
}

bool ObjectInstanceLRC::setAttributeAddresseeWithRegions(const FDDmanager& fdd, std::uint32_t attribute,
                                                         std::uint32_t federate, bool viaActiveRegion,
                                                         std::uint32_t& rateIndex, std::uint32_t& flags,
                                                         const RecordLog& log) {
  flags = 0;
  AttributeInstance* record = getAttributeInstance(fdd, attribute);
  return record && record->setAddresseeWithRegions(fdd, federate, viaActiveRegion, rateIndex, flags, log);
}

bool ObjectInstanceLRC::removeAttributeAddresseeWithRegions(const FDDmanager& fdd, std::uint32_t attribute,
                                                            std::uint32_t federate, std::uint32_t& rateIndex,
                                                            std::uint32_t& flags) {
  flags = 0;
  AttributeInstance* record = getAttributeInstance(fdd, attribute);
  return record && record->removeAddresseeWithRegions(fdd, federate, rateIndex, flags);
}

UpdateRegionSet* ObjectInstanceLRC::getUpdateRegionSet(const FDDmanager& fdd, std::uint32_t attribute) {
  AttributeInstance* record = getAttributeInstance(fdd, attribute);
  return record ? record->getUpdateRegionSet() : nullptr;
}

AttributeInstanceDDMinfo* ObjectInstanceLRC::setUpdateRegionSet(const FDDmanager& fdd, std::uint32_t attribute,
                                                                UpdateRegionSet* set) {
  AttributeInstance* record = getAttributeInstance(fdd, attribute);
  return record ? record->setUpdateRegionSet(set) : nullptr;
}

RemoteUpdateRegionSet* ObjectInstanceLRC::getRemoteUpdateRegionSet(const FDDmanager& fdd, std::uint32_t attribute) {
  AttributeInstance* record = getAttributeInstance(fdd, attribute);
  return record ? record->getRemoteUpdateRegionSet() : nullptr;
}

// ---- removal -------------------------------------------------------------------------------------

void ObjectInstanceLRC::removeAllOwnedAttributes(std::set<UpdateRegionSet*>& updateRegionSets) {
  for (auto& record : m_attributes) {
    if (record.getState() == 0 || !record.isOwned()) continue;
    // Attributes may share a set, and the std::set then lists it once. What the caller had
    // collected before stays, so one container can serve several objects.
    if (UpdateRegionSet* set = record.getUpdateRegionSet()) updateRegionSets.insert(set);
    record.clear();
  }
}

void ObjectInstanceLRC::removeAllAttributes(const FDDmanager& fdd, std::uint32_t objectHandle,
                                            std::set<UpdateRegionSet*>& ownedSets,
                                            std::set<RemoteUpdateRegionSet*>& remoteSets,
                                            std::map<std::uint32_t, std::vector<std::uint32_t>>* byOwner) {
  for (std::size_t i = 0; i < m_attributes.size(); ++i) {
    AttributeInstance& record = m_attributes[i];
    if (record.getState() == 0) continue;
    if (record.isOwned()) {
      // The update region set is collected from owned records, the remote one from the others,
      // since the caller gets them in separate containers.
      if (UpdateRegionSet* set = record.getUpdateRegionSet()) ownedSets.insert(set);
      record.clear();
      continue;
    }
    const std::uint32_t owner = record.getForeignOwner();
    if (byOwner && owner != 0) {
      auto [it, fresh] = byOwner->try_emplace(owner);
      if (fresh) {
        it->second.reserve(static_cast<std::size_t>(m_attributeCount) + 1);
        // Each owner's list starts with the object handle, followed by the attributes: owner 3 of
        // two attributes gets {object, first, second}, hence the reserve of one more than the
        // table size. The handle is added with a new list only, so the map must not bring lists of
        // another object.
        it->second.push_back(objectHandle);
      }
      it->second.push_back(getAttributeId(fdd, static_cast<int>(i)));
    }
    if (RemoteUpdateRegionSet* set = record.getRemoteUpdateRegionSet()) remoteSets.insert(set);
    record.clear();
  }
}

// ---- saved form ------------------------------------------------------------------------------------
//   u32 total, u32 state, u32 update count, u32 reflection count, u16 privilege-to-delete owner,
//   u16 known class, u16 registered class, u16 n, then n × {u16 index, attribute form}: only
//   the records whose state is not 0, in index order. The name is not saved.

std::uint32_t ObjectInstanceLRC::savedSize() const {
  // Summed in 64 bits and capped, so that a huge table cannot wrap around to a small size.
  std::uint64_t size = kSavedHeaderSize;
  for (const auto& record : m_attributes)
    if (record.getState() != 0) size += 2 + record.savedSize();
  return size > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(size);
}

std::uint32_t ObjectInstanceLRC::save(void* buffer, std::uint32_t size) const {
  const std::uint32_t need = savedSize();
  // Too small a buffer is told by the size negated, with nothing written: 40 bytes needed gives
  // 0xFFFFFFD8. A result of 0 means that the object could not be saved.
  if (size < need) return 0u - need;
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < m_attributes.size(); ++i) {
    if (m_attributes[i].getState() == 0) continue;
    if (i > 0xFFFF) return 0;
    ++n;
  }
  // These fields are saved in 16 bits and are checked before the first write, as the casts below
  // would cut them silently. n needs its own test: positions 0 to 65535 all in use pass the one
  // above but make 65536.
  if (n > 0xFFFF || m_privilegeToDeleteOwner > 0xFFFF || m_knownClass > 0xFFFF || m_registeredClass > 0xFFFF)
    return 0;
  ByteWriter w(buffer, size);
  w.write(need);
  w.write(m_state);
  w.write(m_updateCount);
  w.write(m_reflectCount);
  w.write(static_cast<std::uint16_t>(m_privilegeToDeleteOwner));
  w.write(static_cast<std::uint16_t>(m_knownClass));
  w.write(static_cast<std::uint16_t>(m_registeredClass));
  w.write(static_cast<std::uint16_t>(n));
  if (!w.ok()) return 0;
  // The fields written above take 4 * 4 + 4 * 2 = 24 bytes; kSavedHeaderSize must match them,
  // since the entries are placed by it and not by the writer.
  std::uint32_t offset = kSavedHeaderSize;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  for (std::size_t i = 0; i < m_attributes.size(); ++i) {
    const AttributeInstance& record = m_attributes[i];
    if (record.getState() == 0) continue;
    const auto index = static_cast<std::uint16_t>(i);
    // Copied bytewise because the entries vary in length and the offset need not be aligned.
    // createFromSaved reads it back the same way.
    std::memcpy(out + offset, &index, 2);
    offset += 2;
    const std::uint32_t expected = record.savedSize();
    // The total is already in the header, so a record that writes another length than it announced
    // makes the whole form useless. The buffer then holds a partial form.
    if (record.save(out + offset, size - offset) != expected) return 0;
    offset += expected;
  }
  return offset == need ? need : 0;
}

// Besides short data, these are damage: a total below the header or different from what its
// entries take, a known or registered class that is not a class of the FDD below the root, an
// index outside the table or given twice, and an attribute form that does not restore.
ObjectInstanceLRC* ObjectInstanceLRC::createFromSaved(const void* data, std::uint32_t size, const FDDmanager& fdd,
                                                      std::uint32_t& consumed) {
  consumed = 0;
  ByteReader header(data, size);
  std::uint32_t total = 0, state = 0, updates = 0, reflections = 0;
  std::uint16_t owner = 0, known = 0, registered = 0, n = 0;
  if (!header.read(total) || !header.read(state) || !header.read(updates) || !header.read(reflections) ||
      !header.read(owner) || !header.read(known) || !header.read(registered) || !header.read(n))
    return nullptr;
  // total may be smaller than size: further data can follow the object, and consumed tells the
  // caller where it starts.
  if (total < kSavedHeaderSize || total > size) return nullptr;
  const std::uint32_t classes = fdd.getObjectClassCount();
  if (known == 0 || known >= classes || registered == 0 || registered >= classes) return nullptr;

  // Owned by the unique_ptr until the end, so that every failure below frees the half-built
  // object. The constructor sizes the table from the FDD, and the saved indices are checked
  // against that size. The name is left null for the caller to set.
  auto object = std::make_unique<ObjectInstanceLRC>(fdd, owner, known, registered, nullptr);
  // Replaces the state the constructor prepared, the order type included, by the saved one.
  object->m_state = state;
  object->m_updateCount = updates;
  object->m_reflectCount = reflections;

  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::uint32_t offset = kSavedHeaderSize;
  std::vector<bool> seen(object->m_attributes.size(), false);
  for (std::uint16_t k = 0; k < n; ++k) {
    std::uint16_t index = 0;
    // The subtraction cannot wrap: offset starts at the header size, which total is not below, and
    // each step is checked against what is left.
    if (total - offset < 2) return nullptr;
    std::memcpy(&index, bytes + offset, 2);
    offset += 2;
    // Without the second test a repeated index would restore over a record already filled.
    if (index >= object->m_attributes.size() || seen[index]) return nullptr;
    seen[index] = true;
    const std::uint32_t used = object->m_attributes[index].restore(bytes + offset, total - offset, fdd);
    // 0 is the record's failure answer; it would also leave the offset standing.
    if (used == 0 || used > total - offset) return nullptr;
    offset += used;
  }
  // Bytes left between the last entry and total mean that the count and the total disagree.
  if (offset != total) return nullptr;
  consumed = offset;
  // From here on the caller owns the object and has to delete it.
  return object.release();
}

}  // namespace zorv
