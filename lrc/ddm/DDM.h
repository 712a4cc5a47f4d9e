#pragma once
// The federate's data distribution manager: its region templates, their realizations, its
// subscription and update region sets and what other federates announce of theirs; it hands out
// their identifiers and carries the region services and the DDM block of a federation save.
// It exists only when data distribution management is switched on. All its state is guarded by
// the LRC state mutex: services take it, the lookups and factories expect it held.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lrc/ddm/Region.h"
#include "lrc/ddm/RegionSets.h"
#include "lrc/ddm/RemoteRegions.h"

namespace zorv {

class AttributeInstance;
class FederateStack;
class FDDmanager;
class LRC;
class MsgAttributeValues;
class MsgInteraction;
class MsgLong;
class MsgRawData;
class ObjectClassPublication;
class ObjectInstanceLRC;
class RTImessage;

// (attribute ids, region ids) pairs of a region-based service, each set ascending.
using DdmPairs = std::vector<std::pair<std::set<std::uint32_t>, std::set<std::uint64_t>>>;

class DDM {
 public:
  // Scope transitions of one object instance for one owner: per update-rate designator the
  // attributes that entered scope or changed flag or designator (with their active flags),
  // and the attributes that left scope.
  struct AttributesScopeStruct {
    std::map<std::uint32_t, std::pair<std::vector<std::uint32_t>, std::vector<bool>>> inScope;
    std::vector<std::uint32_t> outOfScope;
  };
  // The scope transitions of one object instance, grouped by owner. objectHandle 0 (and a
  // null object) marks a record whose object was removed for rediscovery.
  struct AttributesScopeTransitionByOwners {
    std::uint32_t objectHandle = 0;
    ObjectInstanceLRC* object = nullptr;
    std::map<std::uint32_t, AttributesScopeStruct> owners;
    std::vector<std::uint32_t> newlyInScope;
  };
  // Per foreign owner, the attributes of one object instance.
  struct AttributeInstancesByOwners {
    std::uint32_t objectHandle = 0;
    std::map<std::uint32_t, std::vector<std::uint32_t>> owners;
  };
  using ScopeRecords = std::vector<AttributesScopeTransitionByOwners>;

  static constexpr char SAVE_SIGNATURE[8] = "DDM SAV";
  static constexpr std::uint32_t kMaxRegions = 1000;
  static constexpr std::uint64_t kMaxCounter = 0xFFFFFFFFull;
  // At most this many sets of other federates are kept as they were told.
  static constexpr std::size_t kMaxSentSets = 65536;
  // Of one such set, at most this many versions are kept, unless an update on its way may still
  // name an older one.
  static constexpr std::size_t kMaxSentVersions = 64;

  explicit DDM(FederateStack* stack);
  DDM(const DDM&) = delete;
  DDM& operator=(const DDM&) = delete;
  ~DDM();

  void clear();
  // A new membership starts with region handle 1 and identifiers from 1.
  void setJoined() { clear(); }

  // ---- lookups and factories (caller holds the LRC state mutex) ----
  ObjectInstanceLRC* getObject(std::uint32_t object) const;
  Region* getRegionSpecification(std::uint64_t region) const;
  void checkRegionTeplateId(std::uint64_t region) const;
  RegionRealization* findLocalRegionRealization(std::uint64_t identifier) const;
  RemoteRegionRealization* findRemoteRegionRealization(std::uint64_t identifier) const;
  RegionRealization* getNewRegionRealization(Region* region, const std::vector<std::uint32_t>& space);
  void deleteRegionRealization(RegionRealization* realization);
  SubscriptionRegionSet* getNewSubRegionSet(std::uint32_t objectClass, const std::vector<std::uint32_t>& attributes,
                                            const std::vector<std::uint32_t>& space);
  SubscriptionRegionSet* getNewSubRegionSet(const SubscriptionRegionSet* model,
                                            const std::vector<std::uint32_t>& attributes);
  void deleteSubRegionSet(SubscriptionRegionSet* set);
  IntSubscriptionRegionSet* getNewIntSubRegionSet(std::uint32_t interactionClass,
                                                  const std::vector<std::uint32_t>& space);
  void deleteIntSubRegionSet(IntSubscriptionRegionSet* set);
  UpdateRegionSet* getNewUpdateRegionSet(std::uint32_t objectHandle, ObjectInstanceLRC* object,
                                         const std::vector<std::uint32_t>& attributes,
                                         const std::vector<std::uint32_t>& space);
  UpdateRegionSet* getNewUpdateRegionSet(const UpdateRegionSet* model, const std::vector<std::uint32_t>& attributes);
  void deleteUpdateRegionSet(UpdateRegionSet* set);

  // ---- region services (each takes the LRC state mutex) ----
  std::uint64_t createRegionTemplate(const std::set<std::uint32_t>& dimensions);
  void setRangeBounds(std::uint64_t region, std::uint32_t dimension, const DdmBounds& bounds);
  DdmBounds getRangeBounds(std::uint64_t region, std::uint32_t dimension);
  void getRegionDimensions(std::uint64_t region, std::set<std::uint32_t>& dimensions);
  void deleteRegion(std::uint64_t region);
  void commitRegionModifications(const std::set<std::uint64_t>& regions);

  // ---- argument checks of the region-based services (caller holds the mutex) ----
  void checkAttributeHandleSetRegionHandleSetPairVector(std::uint32_t objectClass, const DdmPairs& pairs,
                                                        const ObjectClassPublication* publication) const;
  void checkRegionHandleSet(std::uint32_t interactionClass, const std::set<std::uint64_t>& regions) const;

  // ---- region-based services (each takes the LRC state mutex) ----
  void subscribeObjectClassAttributesWithRegions(std::uint32_t objectClass, const DdmPairs& pairs, bool active,
                                                 const std::wstring& updateRateDesignator);
  void unsubscribeObjectClassAttributesWithRegions(std::uint32_t objectClass, const DdmPairs& pairs);
  void associateRegionsForUpdates(std::uint32_t object, const DdmPairs& pairs);
  void unassociateRegionsForUpdates(std::uint32_t object, const DdmPairs& pairs);
  // Null name: none. The object instance handle.
  std::uint32_t registerObjectInstanceWithRegions(std::uint32_t objectClass, const DdmPairs& pairs,
                                                  const std::wstring* name);
  void subscribeInteractionClassWithRegions(std::uint32_t interactionClass, const std::set<std::uint64_t>& regions,
                                            bool active);
  void unsubscribeInteractionClassWithRegions(std::uint32_t interactionClass, const std::set<std::uint64_t>& regions);
  void requestAttributeValueUpdateWithRegions(std::uint32_t objectClass, const DdmPairs& pairs,
                                              const std::vector<unsigned char>& tag);
  // The region forms of the committed templates named (ascending), back to back, for an
  // interaction with regions (caller holds the mutex).
  std::vector<unsigned char> regionFormsOf(const std::set<std::uint64_t>& regions) const;

  // ---- region messages from other federates (input thread; they take the mutex) ----
  void regionsUpdated(std::unique_ptr<RTImessage> message);           // 128
  void updateRegionSetReceived(std::unique_ptr<RTImessage> message);  // 129
  void defaultUpdateRegionReceived(std::unique_ptr<RTImessage> message);  // 131

  // ---- scope engine (caller holds the mutex, except for the sending phase) ----
  void recalcIntersectionsAndAttributesScope(const std::set<SubscriptionRegionSet*>& sets, ObjectInstanceLRC* object,
                                             AttributesScopeTransitionByOwners& record);
  void recalcIntersectionsAndAttributesScope(const std::set<RemoteUpdateRegionSet*>& sets, ScopeRecords& records);
  void handleObjectLateDiscovery(ScopeRecords& records, std::vector<std::unique_ptr<RTImessage>>& callbacks,
                                 std::vector<std::unique_ptr<RTImessage>>& peerMessages,
                                 std::vector<std::unique_ptr<RTImessage>>& crcNotices);
  // Without the mutex; true when every send and MOM call succeeded. Each failed send is logged
  // with its type when `source` is given.
  bool sendMessagesOnRegionModifications(const ScopeRecords& records,
                                         std::vector<std::unique_ptr<RTImessage>>& callbacks,
                                         std::vector<std::unique_ptr<RTImessage>>& peerMessages,
                                         std::vector<std::unique_ptr<RTImessage>>& crcNotices,
                                         const char* source = nullptr, unsigned cause = 0);
  // False (logged) when a set's message cannot be built; the others are built all the same.
  bool prepareUpdateRegSetDistribution(const std::set<UpdateRegionSet*>& sets,
                                       std::vector<std::unique_ptr<RTImessage>>& messages) const;
  void recalcUpdateRegionSetAttributes(std::set<UpdateRegionSet*>& sets);
  void removeUpdateRegionsForObject(std::uint32_t objectHandle, const std::set<UpdateRegionSet*>& localSets,
                                    const std::set<RemoteUpdateRegionSet*>& remoteSets);
  void removeOrphanedRemoteRegions(const std::set<RemoteUpdateRegionSet*>& sets);
  void invalidateUpdateRegionAddressees(const std::set<UpdateRegionSet*>& sets);
  void setSubscriptionRegionSetsForObjectInstance(ObjectInstanceLRC* object,
                                                  const std::set<SubscriptionRegionSet*>& sets);
  void partitionAttrSetByRegionSet(const ObjectInstanceLRC* object, const std::set<std::uint32_t>& attributes,
                                   std::map<UpdateRegionSet*, std::vector<std::uint32_t>>& parts,
                                   std::vector<std::uint32_t>* withoutSet);

  // ---- filters (caller holds the mutex) ----
  // Region test of one reflected attribute; `matched` receives the remote set that was tested.
  bool passesRegionTest(const ObjectInstanceLRC& object, const AttributeInstance& attribute, std::uint32_t handle,
                        const MsgAttributeValues& message, RemoteUpdateRegionSet*& matched, const char* source);
  // The requested attributes (integers 3 on) this federate owns whose update regions meet the
  // requester's; false (logged) when the region forms cannot be read.
  bool filterAttributesToProvide(ObjectInstanceLRC& object, const MsgRawData& request,
                                 std::set<std::uint32_t>& attributes);
  // Null when the interaction must not be delivered; else a copy of the sender's regions.
  // A region block that cannot be read is dropped with a log line naming the sender.
  RemoteUpdateRegionSetCopy* testInteractionRegionSetIntersection(std::uint32_t interactionClass,
                                                                  IntSubscriptionRegionSet* subscription,
                                                                  std::uint32_t length, const void* forms,
                                                                  std::uint32_t sender = 0) const;

  // ---- the senders' update region sets as they told them (caller holds the mutex) ----
  // One state of a sender's set: its regions as told and its attributes, ascending.
  struct SentVersion {
    std::shared_ptr<const RemoteUpdateRegionSetCopy> regions;
    std::vector<std::uint32_t> attributes;
    // Microseconds of the time counter at which a later state came; 0 while the latest.
    std::uint64_t supersededAt = 0;
    // A bit per way on which, as the sender told with a later state, no update names this one.
    std::uint8_t unnamedOn = 0;
  };
  // kLater: not told yet; kLost: older than the latest and not kept.
  enum class SentState { kKnown, kLater, kLost };
  // Keeps the state that a message 129 of the sender tells (forms already checked).
  void recordSentSet(std::uint32_t sender, const SetHeaderForm& header, const RealizationPairs& pairs,
                     const WayTrailer& ways = WayTrailer());
  const SentVersion* findSentSet(std::uint32_t sender, std::uint64_t identifier, std::uint32_t version,
                                 SentState& state) const;
  // How many versions of the sender's set are kept (for checkers).
  std::size_t countSentVersions(std::uint32_t sender, std::uint64_t identifier) const;
  // Test knob: the states no update may name any more, as of the time counter `now`, drop at once.
  void pruneSentSetsAt(std::uint64_t now) {
    m_sentSetsPruned = 0;
    pruneSentSets(now);
  }
  // The discovery callback (73) of an instance whose discovery waited for scope.
  std::unique_ptr<MsgRawData> discoveryMessage(std::uint32_t objectHandle, const ObjectInstanceLRC& object) const;
  // Judges a reflection once, when it comes: each attribute by the state of the sender's set
  // that the message names and by this federate's subscription regions now; the verdict goes
  // with the message. False, nothing judged, when that state has not been told yet: the
  // reflection waits for it.
  bool judgeReflection(ObjectInstanceLRC& object, MsgAttributeValues& message);

  // ---- the DDM block of a federation save (caller holds the mutex) ----
  std::uint32_t savedSize() const;
  std::int32_t save(void* buffer, std::uint32_t size) const;
  std::uint32_t restore(const void* data, std::uint32_t size);

  // ---- read access for the other managers and for checkers ----
  const std::vector<std::unique_ptr<Region>>& regionTable() const { return m_regionTable; }
  std::size_t regionTableCapacity() const { return m_regionTable.capacity(); }
  const std::vector<std::unique_ptr<RegionRealization>>& realizations() const { return m_realizations; }
  const std::vector<std::unique_ptr<SubscriptionRegionSet>>& subscriptionRegionSets() const {
    return m_subscriptionRegionSets;
  }
  const std::map<std::uint64_t, std::unique_ptr<UpdateRegionSet>>& updateRegionSets() const {
    return m_updateRegionSets;
  }
  RemoteRegionList& remoteRegions() { return m_remoteRegions; }
  const RemoteRegionList& remoteRegions() const { return m_remoteRegions; }
  std::uint64_t updateRegionSetCounter() const { return m_updateRegionSetCounter; }
  std::uint64_t subscriptionRegionSetCounter() const { return m_subscriptionRegionSetCounter; }
  std::uint64_t realizationCounter() const { return m_realizationCounter; }
  // Test knob: the counters as if that many identifiers had been handed out.
  void setCounters(std::uint64_t updateSets, std::uint64_t subscriptionSets, std::uint64_t realizations) {
    m_updateRegionSetCounter = updateSets;
    m_subscriptionRegionSetCounter = subscriptionSets;
    m_realizationCounter = realizations;
  }
  // Checks every mirrored link of the region webs; the first inconsistency found, or empty.
  std::string checkConsistency() const;

 private:
  const FDDmanager* fdd() const;
  std::wstring text(unsigned number, ...) const;
  void logDrop(unsigned number, unsigned type, unsigned federate, const char* what) const;
  // Frees a realization that no set uses any more.
  void dropIfUnused(RegionRealization* realization);
  // Whether a region message may come from this sender (a member other than this federate, or
  // a MOM agent).
  bool acceptSender(unsigned type, std::uint32_t federate) const;
  std::uint64_t nextIdentifier(std::uint64_t& counter, unsigned text);
  // Drops the pointers that attribute and subscription records hold to a set about to go.
  void forgetUpdateRegionSet(UpdateRegionSet* set);
  void forgetSubscriptionRegionSet(SubscriptionRegionSet* set);
  void forgetRemoteUpdateRegionSet(RemoteUpdateRegionSet* set);
  // Deletes a remote set from its owner's record after its attributes forgot it.
  void deleteRemoteUpdateRegionSet(RemoteUpdateRegionSet* set);
  // Every region pointer of the object and declaration records, before the sets all go.
  void forgetAllRegionSets();
  // Scope rule of one attribute; records the transition under `owner` in `record`.
  void applyScopeRule(AttributeInstance& attribute, std::uint32_t handle, SubscriptionRegionSet* set,
                      RemoteUpdateRegionSet* remote, std::uint32_t owner, AttributesScopeTransitionByOwners& record);
  bool sendOne(RTImessage& message) const;
  // Sends each message and empties the list; false when any send failed.
  bool sendAllOf(std::vector<std::unique_ptr<RTImessage>>& messages) const;
  // Queues each message into the federate's own callback queue and empties the list.
  void queueAll(std::vector<std::unique_ptr<RTImessage>>& messages) const;
  // The region template's realization in the space, found or made; null for no template.
  RegionRealization* realizationIn(std::uint64_t region, const std::vector<std::uint32_t>& space);
  // The sets and attribute pointers of an association (caller holds the mutex, checks made);
  // every set changed is in `modified` with its version raised.
  void associateUnderLock(std::uint32_t objectHandle, ObjectInstanceLRC* object, const DdmPairs& pairs,
                          std::set<UpdateRegionSet*>& modified);
  // The first update region sets of a newly registered object: new sets for each pair, at
  // version 1, told to nobody (caller holds the mutex, checks made).
  void registerRegionsUnderLock(std::uint32_t objectHandle, ObjectInstanceLRC* object, const DdmPairs& pairs);
  // The owners whose attributes a federate subscribes, told once scope changes.
  void logSendFailure(const char* source, unsigned type, unsigned cause, unsigned federate) const;

  FederateStack* m_stack;
  LRC* m_lrc;

  std::uint64_t m_updateRegionSetCounter = 0;
  std::uint64_t m_subscriptionRegionSetCounter = 0;
  std::uint64_t m_realizationCounter = 0;
  std::vector<std::unique_ptr<Region>> m_regionTable;
  std::vector<std::unique_ptr<RegionRealization>> m_realizations;
  std::vector<std::unique_ptr<SubscriptionRegionSet>> m_subscriptionRegionSets;
  std::map<std::uint64_t, std::unique_ptr<UpdateRegionSet>> m_updateRegionSets;
  RemoteRegionList m_remoteRegions;

  struct SentSet {
    std::uint32_t latest = 0;
    // When the sender last told any state of it (microseconds of the time counter).
    std::uint64_t received = 0;
    std::map<std::uint32_t, SentVersion> versions;
    // Per way the sender's updates come (updateWayOf), the latest version an update judged here
    // named: one still on its way there names none older.
    std::map<std::uint32_t, std::uint32_t> named;
    // Whether the sender tells, with its states, the versions its ways can no longer name.
    bool waysTold = false;
  };
  // Drops, at most once a second, the states no update may name any more.
  void pruneSentSets(std::uint64_t now);
  // Past kMaxSentVersions, drops the oldest states that no update on its way can name.
  void trimSentVersions(std::uint32_t sender, std::uint64_t identifier, SentSet& set);
  void trimToldWays(std::uint32_t sender, std::uint64_t identifier, SentSet& set);
  void logVersionsDropped(std::uint32_t sender, std::uint64_t identifier, std::uint32_t first, std::uint32_t last,
                          unsigned dropped) const;
  // By sender and set identifier.
  std::map<std::pair<std::uint32_t, std::uint64_t>, SentSet> m_sentSets;
  std::uint64_t m_sentSetsPruned = 0;
};

}  // namespace zorv
