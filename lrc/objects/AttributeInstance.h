#pragma once
// The federate's record of one attribute of one object instance. One record serves two roles,
// told apart by the owned bit:
//   owner side (this federate owns the attribute): the subscribers its updates go to, whether
//     updates are wanted, the update rate to honour, the addressees with regions and the
//     ownership transitions under way;
//   subscriber side (another federate owns it): the owner, whether the attribute is subscribed,
//     in scope and actively subscribed, the update rate asked for, and the regions that decide
//     scope.
// The object manager, data distribution management and the MOM agent read and change records
// under the LRC mutex; a record does no locking and sends nothing. Subscriber operations of the
// owner side report what the owner must announce through change flags.
#include <RTI/Enums.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "hla/api/flavour.h"
#include "lrc/ddm/AttributeInstanceDDMinfo.h"
#include "lrc/ddm/RegionSets.h"
#include "messages/TransportationTypeExt.h"

namespace zorv {

class FDDdataModel;
class ObjectInstanceLRC;
struct RecordLog;

class AttributeInstance {
 public:
  // ---- state word ----
  static constexpr std::uint32_t kOwned = 0x1;
  // Owner side: an active subscriber without regions, or an addressee reached through an
  // active region, wants updates.
  static constexpr std::uint32_t kUpdatesOn = 0x2;
  // Subscriber side: this federate subscribes the attribute of this object.
  static constexpr std::uint32_t kSubscribed = 0x4;
  static constexpr std::uint32_t kInScope = 0x8;
  static constexpr std::uint32_t kTimestampOrder = 0x10;
  static constexpr std::uint32_t kTransportationMask = 0xE0;
  static constexpr unsigned kTransportationShift = 5;
  // Owner side: some addressee with regions is reached through an active subscription region.
  static constexpr std::uint32_t kViaActiveRegion = 0x100;
  // Subscriber side: this federate's subscription toward the current owner is active. Scope
  // ends clear it together with kInScope (kScopeBits).
  static constexpr std::uint32_t kActiveSubscription = 0x200;
  static constexpr std::uint32_t kScopeBits = kInScope | kActiveSubscription;
  // Ownership transitions.
  static constexpr std::uint32_t kAcquiring = 0x10000;
  static constexpr std::uint32_t kWillingToAcquire = 0x20000;
  static constexpr std::uint32_t kAcquisitionPending = kAcquiring | kWillingToAcquire;
  static constexpr std::uint32_t kTryingToCancelAcquisition = 0x40000;
  static constexpr std::uint32_t kAcquisitionBits = 0x70000;
  static constexpr std::uint32_t kDivestitureField = 0x180000;
  static constexpr std::uint32_t kDivestingWaiting = 0x080000;        // waiting for a new owner
  static constexpr std::uint32_t kDivestingConfirmRequested = 0x180000;  // competing divestiture
  static constexpr std::uint32_t kDivestingConfirmCancelled = 0x100000;
  static constexpr std::uint32_t kReleaseRequested = 0x200000;
  static constexpr std::uint32_t kTransitionBits = 0x3F0000;
  // Only in the saved form: a DDM record follows.
  static constexpr std::uint32_t kSavedWithDDM = 0x80000000;

  // ---- change flags of the owner-side subscriber operations ----
  static constexpr std::uint32_t kUpdatesTurnedOn = 1;
  static constexpr std::uint32_t kUpdatesTurnedOff = 2;
  static constexpr std::uint32_t kRateChanged = 4;
  static constexpr std::uint32_t kSubscriberAdded = 8;

  // Owner side: one entry per subscriber without regions, in order of arrival. Subscriber
  // side: at most one entry, {owner, this federate's subscription is active, rate asked for}.
  struct AttributeProperties {
    std::uint32_t federate = 0;
    bool active = false;
    std::uint32_t updateRateIndex = 0;
  };

  AttributeInstance() = default;
  AttributeInstance(AttributeInstance&&) noexcept = default;
  AttributeInstance& operator=(AttributeInstance&&) noexcept = default;
  AttributeInstance(const AttributeInstance&) = delete;
  AttributeInstance& operator=(const AttributeInstance&) = delete;
  ~AttributeInstance() = default;

  // ---- plain fields ----
  std::uint32_t getState() const { return m_state; }
  bool isOwned() const { return m_state & kOwned; }
  bool isSubscribed() const { return m_state & kSubscribed; }
  bool isInScope() const { return m_state & kInScope; }
  std::uint32_t getUpdateRateIndex() const { return m_updateRateIndex; }
  std::uint64_t getUpdatePeriod() const { return m_updatePeriod; }
  std::uint64_t getLastDeliveryTime() const { return m_lastDeliveryTime; }
  // Written by the reflection filter of the object manager (microseconds).
  void setLastDeliveryTime(std::uint64_t time) { m_lastDeliveryTime = time; }
  hlaapi::TransportationTypeExt getTransportationType() const {
    return static_cast<hlaapi::TransportationTypeExt>((m_state & kTransportationMask) >> kTransportationShift);
  }
  const std::vector<AttributeProperties>& properties() const { return m_properties; }
  AttributeInstanceDDMinfo* getDDMinfo() const { return m_ddm.get(); }

  void clear();
  void setOrgerType(hlaapi::OrderType order);
  void setTransportationType(hlaapi::TransportationTypeExt type);
  void setUpdatePeriod(std::uint64_t period, std::uint32_t index);
  void setUpdatePeriod(const FDDdataModel& fdd, std::uint32_t index);

  std::uint32_t getForeignOwner() const;
  std::uint32_t getSubscriberWoRegions(std::uint32_t n) const;
  std::uint32_t countSubscribersWithRegions() const;
  std::uint32_t getSubscriberWithRegions(std::uint32_t n) const;
  bool hasSubscribersWithRegions() const;
  // Owner side: the federate is among the subscribers, with or without regions.
  bool namesSubscriber(std::uint32_t federate) const;
  std::uint32_t countAddresseesWithRegionsIntersected() const;
  std::uint32_t getAddresseeWithRegionsIntersected(std::uint32_t n) const;

  UpdateRegionSet* getUpdateRegionSet() const;
  AttributeInstanceDDMinfo* setUpdateRegionSet(UpdateRegionSet* set);
  SubscriptionRegionSet* getSubscriptionRegionSet() const;
  RemoteUpdateRegionSet* getRemoteUpdateRegionSet() const;
  bool isDefaultRemoteUpdateRegionUsed() const;
  bool setSubscriptionRegionSet(SubscriptionRegionSet* set);
  bool setRemoteUpdateRegionSet(RemoteUpdateRegionSet* set);
  bool setDefaultRemoteUpdateRegionUsed();
  // Subscribed with regions after without them: the owner, asked anew (130), addresses the
  // attribute only once told that it is in scope (132), even when its scope here stays as it was.
  void setOwnerToHear();
  bool isOwnerToHear() const;
  // Whether that was pending; it is not any more.
  bool takeOwnerToHear();
  bool isSubscribedWithRegions() const;

  // ---- owner side (false and no change when not owned) ----
  void setOwned();
  bool UpdateRateToAdd(const FDDdataModel& fdd, std::uint32_t index);
  bool calcUpdateRate(const FDDdataModel& fdd);
  // index: in, the rate the subscriber asks for; out, the rate in effect. A federate handle
  // outside 1..1000 is refused (logged through `log`, false, nothing changed).
  bool setSubscriber(const FDDdataModel& fdd, std::uint32_t federate, bool active, std::uint32_t& index,
                     std::uint32_t& flags, const RecordLog& log);
  bool removeSubscriberWoRegions(const FDDdataModel& fdd, std::uint32_t federate, std::uint32_t& flags);
  bool setUpdateRegionsSubscriber(const FDDdataModel& fdd, std::uint32_t federate, std::uint32_t& flags,
                                  const RecordLog& log);
  bool removeUpdateRegionsSubscriber(const FDDdataModel& fdd, std::uint32_t federate, std::uint32_t& flags);
  bool setAddresseeWithRegions(const FDDdataModel& fdd, std::uint32_t federate, bool viaActiveRegion,
                               std::uint32_t& index, std::uint32_t& flags, const RecordLog& log);
  bool removeAddresseeWithRegions(const FDDdataModel& fdd, std::uint32_t federate, std::uint32_t& index,
                                  std::uint32_t& flags);
  bool removeSubscriber(const FDDdataModel& fdd, std::uint32_t federate, std::uint32_t& index, std::uint32_t& flags);

  // ---- ownership transitions (true when the state word changed) ----
  bool setOwnershipAcquiring();
  bool setOwnershipWillingToAcqure();
  bool setOwnershipTryingToCancelAcquiring();
  void cancelOwnershipAcquisitionPending();
  bool setWaitingForNewOwner();
  bool setCompetingDivestiture();
  bool cancelCompetingDivestiture();
  bool cancelOwnershipDivesting();
  bool setOwnershipReleaseRequested();
  bool cancelOwnershipReleaseRequested();

  // ---- subscriber side (false when owned) ----
  bool setForeignOwner(const FDDdataModel& fdd, std::uint32_t owner, bool active, std::uint32_t index,
                       bool dropSubscriptionRegionSet);
  bool setForeignOwner(std::uint32_t owner, SubscriptionRegionSet* set);
  bool removeForeignOwner(bool* wasInScope);
  bool changeForeignOwner(std::uint32_t owner, bool* wasInScope);
  bool setInScope(const FDDdataModel& fdd, bool active, std::uint32_t index, bool& becameInScope);
  bool setOutOfScope();

  // ---- saved form ----
  std::uint32_t savedSize() const;
  // Bytes written; the size negated (as u32, nothing written) when the buffer is smaller; 0
  // when the written length differs.
  std::uint32_t save(void* buffer, std::uint32_t size) const;
  // Bytes consumed; 0 for short or damaged data, which leaves the record all zero.
  std::uint32_t restore(const void* data, std::uint32_t size, const FDDdataModel& fdd);

 private:
  friend class ObjectInstanceLRC;

  OwnedAttributeInstanceDDMinfo* ownedDDM() const;
  UnownedAttributeInstanceDDMinfo* unownedDDM() const;
  OwnedAttributeInstanceDDMinfo* makeOwnedDDM();
  UnownedAttributeInstanceDDMinfo* makeUnownedDDM();
  bool anyActiveProperty() const;
  AttributeProperties* findProperty(std::uint32_t federate);
  void storeRate(const FDDdataModel& fdd, std::uint32_t index);
  void turnUpdatesOff();
  void unsubscribe() { m_state &= ~kSubscribed; }

  std::uint64_t m_updatePeriod = 0;
  std::uint64_t m_lastDeliveryTime = 0;
  std::unique_ptr<AttributeInstanceDDMinfo> m_ddm;
  std::vector<AttributeProperties> m_properties;
  std::uint32_t m_state = 0;
  std::uint32_t m_updateRateIndex = 0;
};

// The period that honours a rate value: 1,000,000 microseconds divided by the value, truncated;
// 0 (no limit) for a value that is not greater than 0; the largest period for a value so small
// that the quotient does not fit.
std::uint64_t updatePeriodOf(double rateValue);

}  // namespace zorv
