#pragma once
// The federate's record of one object instance it knows, registered here or discovered: the
// object's state word (which also carries the state of the privilege-to-delete attribute),
// the registered class, counters of updates and reflections, one attribute record per attribute
// of the known class, and the deferred-deletion marker. Operations address attributes by handle;
// handle 0 and the privilege-to-delete handle stand for the object level where stated. The
// table of known objects owns the records; callers hold the LRC mutex.
#include <RTI/Enums.h>
#include <RTI/LogicalTime.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hla/api/flavour.h"
#include "lrc/ddm/RegionSets.h"
#include "lrc/objects/AttributeInstance.h"
#include "lrc/objects/ObjectInstance.h"

namespace zorv {

class FDDmanager;
struct RecordLog;

class ObjectInstanceLRC : public ObjectInstance {
 public:
  // ---- object state word ----
  static constexpr std::uint32_t kPrivilegeToDelete = 0x1;  // the privilege-to-delete attribute is owned
  static constexpr std::uint32_t kDiscoveryDelayed = 0x4;
  static constexpr std::uint32_t kKnownToApp = 0x8;          // the discovery callback was delivered
  static constexpr std::uint32_t kTimestampOrder = 0x10;     // order of the privilege-to-delete attribute
  // The ownership transition bits of the privilege-to-delete attribute have the attribute
  // record's values (AttributeInstance::kAcquiring ... kReleaseRequested).

  // Size of the saved form's header.
  static constexpr std::uint32_t kSavedHeaderSize = 24;

  ObjectInstanceLRC(const FDDmanager& fdd, std::uint32_t privilegeToDeleteOwner, std::uint32_t knownClass,
                    std::uint32_t registeredClass, const std::wstring* name);
  ~ObjectInstanceLRC() override;

  // Rebuilds an object from its saved form; null (nothing kept) for short or damaged data.
  static ObjectInstanceLRC* createFromSaved(const void* data, std::uint32_t size, const FDDmanager& fdd,
                                            std::uint32_t& consumed);

  std::uint32_t getState() const { return m_state; }
  std::uint32_t getRegisteredClass() const { return m_registeredClass; }
  std::uint32_t getUpdateCount() const { return m_updateCount; }
  std::uint32_t getReflectCount() const { return m_reflectCount; }
  // The new count; the object manager hands it to the MOM agent.
  std::uint32_t countUpdate() { return ++m_updateCount; }
  std::uint32_t countReflection() { return ++m_reflectCount; }
  bool isDiscoveryDelayed() const { return m_state & kDiscoveryDelayed; }
  bool isKnownToApp() const { return m_state & kKnownToApp; }
  // The time of a scheduled time-stamped deletion, or null; not owned, not saved.
  const hlaapi::LogicalTime* getDeferredDeletionTime() const { return m_deferredDeletionTime; }
  void setDeferredDeletionTime(const hlaapi::LogicalTime* time) { m_deferredDeletionTime = time; }

  // ---- attribute access and iteration (cursors start at -1) ----
  AttributeInstance* getAttributeInstance(const FDDmanager& fdd, std::uint32_t attribute);
  AttributeInstance* getNextAttribute(const FDDmanager& fdd, int& cursor, std::uint32_t& attribute);
  AttributeInstance* getNextOwnedAttribute(const FDDmanager& fdd, int& cursor, std::uint32_t& attribute);
  AttributeInstance* getNextSubscribedAttributeHasOwner(const FDDmanager& fdd, int& cursor, std::uint32_t& attribute,
                                                        std::uint32_t& owner);
  bool doesOwnAttributes() const;
  void getSubscribedAttributesByOwners(const FDDmanager& fdd, const std::vector<std::uint32_t>& attributes,
                                       std::map<std::uint32_t, std::vector<std::uint32_t>>& byOwner);

  // ---- ownership queries ----
  bool isAttributeOwned(const FDDmanager& fdd, std::uint32_t attribute);
  bool isOwnershipAcquisitionPending(const FDDmanager& fdd, std::uint32_t attribute);
  bool isOwnershipAcquisitionPending() const;
  bool isOwnershipAcquiring(const FDDmanager& fdd, std::uint32_t attribute);
  bool isOwnershipWillingToAcqure(const FDDmanager& fdd, std::uint32_t attribute);
  bool isTryingToCancelAcquisition(const FDDmanager& fdd, std::uint32_t attribute);
  bool isAttributeDivesting(const FDDmanager& fdd, std::uint32_t attribute);
  bool isAttributeConfirmDivestitureRequested(const FDDmanager& fdd, std::uint32_t attribute);
  bool isAttributeConfirmDivestitureRequestCanceled(const FDDmanager& fdd, std::uint32_t attribute);
  bool isAttributeReleaseRequested(const FDDmanager& fdd, std::uint32_t attribute);

  // ---- ownership setters (true when changed) ----
  bool setAttributeAcquiring(const FDDmanager& fdd, std::uint32_t attribute);
  bool setAttributeWillingToAcqure(const FDDmanager& fdd, std::uint32_t attribute);
  bool setAttributeTryingToCancelAcquiring(const FDDmanager& fdd, std::uint32_t attribute);
  bool setAttributeWaitingForNewOwner(const FDDmanager& fdd, std::uint32_t attribute);
  bool setAttributeCompetingDivestiture(const FDDmanager& fdd, std::uint32_t attribute);
  bool cancelAttributeCompetingDivestiture(const FDDmanager& fdd, std::uint32_t attribute);
  bool cancelAttributeDivesting(const FDDmanager& fdd, std::uint32_t attribute);
  bool setAttributeReleaseRequested(const FDDmanager& fdd, std::uint32_t attribute);
  bool cancelAttributeReleaseRequested(const FDDmanager& fdd, std::uint32_t attribute);
  void cancelAttributeAcquisitionPending(const FDDmanager& fdd, std::uint32_t attribute);

  // ---- owning and subscribing ----
  void setAttributeOwned(const FDDmanager& fdd, std::uint32_t attribute);
  bool setAttributeUnowned(const FDDmanager& fdd, std::uint32_t attribute, UpdateRegionSet*& updateRegionSet);
  void setObjectOrgerType(hlaapi::OrderType order);
  void setDiscoveryDelayed(bool delayed);
  void setKnownToApp(bool known);
  bool setAttributeOwner(const FDDmanager& fdd, std::uint32_t attribute, std::uint32_t owner, bool active,
                         std::uint32_t rateIndex, bool dropSubscriptionRegionSet);
  bool setAttributeOwner(const FDDmanager& fdd, std::uint32_t attribute, std::uint32_t owner,
                         SubscriptionRegionSet* set);
  bool removeAttributeOwner(const FDDmanager& fdd, std::uint32_t attribute, RemoteUpdateRegionSet*& remoteSet,
                            bool& wasInScope);
  bool changeAttributeOwner(const FDDmanager& fdd, std::uint32_t attribute, std::uint32_t owner,
                            RemoteUpdateRegionSet** remoteSet, bool* wasInScope);
  bool resetAttributeSubscriptionTypeToWithoutRegions(const FDDmanager& fdd, std::uint32_t attribute, bool active,
                                                      std::uint32_t rateIndex, std::uint32_t& owner,
                                                      bool& becameInScope, RemoteUpdateRegionSet** remoteSet);
  // The former owner; 0 when nothing was unsubscribed.
  std::uint32_t setAttributeUnsubscribed(const FDDmanager& fdd, std::uint32_t attribute,
                                         RemoteUpdateRegionSet** remoteSet);
  bool setNextAttributeUnsibscribed(const FDDmanager& fdd, int& cursor, std::uint32_t& attribute,
                                    std::uint32_t& owner, RemoteUpdateRegionSet** remoteSet);
  // Owner side: federate handles outside 1..1000 are refused and logged through `log`.
  bool setAttributeSubscriber(const FDDmanager& fdd, std::uint32_t attribute, std::uint32_t federate, bool active,
                              std::uint32_t& rateIndex, std::uint32_t& flags, const RecordLog& log);
  bool setAttributeAddresseeWithRegions(const FDDmanager& fdd, std::uint32_t attribute, std::uint32_t federate,
                                        bool viaActiveRegion, std::uint32_t& rateIndex, std::uint32_t& flags,
                                        const RecordLog& log);
  bool removeAttributeAddresseeWithRegions(const FDDmanager& fdd, std::uint32_t attribute, std::uint32_t federate,
                                           std::uint32_t& rateIndex, std::uint32_t& flags);
  UpdateRegionSet* getUpdateRegionSet(const FDDmanager& fdd, std::uint32_t attribute);
  AttributeInstanceDDMinfo* setUpdateRegionSet(const FDDmanager& fdd, std::uint32_t attribute, UpdateRegionSet* set);
  RemoteUpdateRegionSet* getRemoteUpdateRegionSet(const FDDmanager& fdd, std::uint32_t attribute);

  // ---- removal ----
  void removeAllOwnedAttributes(std::set<UpdateRegionSet*>& updateRegionSets);
  // byOwner lists read [object handle, attribute handles...], one per foreign owner.
  void removeAllAttributes(const FDDmanager& fdd, std::uint32_t objectHandle, std::set<UpdateRegionSet*>& ownedSets,
                           std::set<RemoteUpdateRegionSet*>& remoteSets,
                           std::map<std::uint32_t, std::vector<std::uint32_t>>* byOwner);

  // ---- saved form ----
  std::uint32_t savedSize() const;
  // Bytes written; the size negated (as u32, nothing written) when the buffer is smaller; 0
  // when the written length differs or the object cannot be written in 16-bit fields.
  std::uint32_t save(void* buffer, std::uint32_t size) const;

 private:
  static bool isObjectLevel(std::uint32_t attribute);
  // The object level's test of the state word, or the record's; false without a record.
  template <typename Test>
  bool query(const FDDmanager& fdd, std::uint32_t attribute, Test test);
  void unsubscribeRecord(AttributeInstance& record);

  std::uint32_t m_state = 0;
  std::uint32_t m_registeredClass;
  std::uint32_t m_updateCount = 0;
  std::uint32_t m_reflectCount = 0;
  std::vector<AttributeInstance> m_attributes;
  const hlaapi::LogicalTime* m_deferredDeletionTime = nullptr;
};

}  // namespace zorv
