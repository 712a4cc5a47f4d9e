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

class FederateStack;
class FDDmanager;
class LRC;
class MsgRawData;
class ObjectClassPublication;
class ObjectInstanceLRC;
class RTImessage;

// (attribute ids, region ids) pairs of a region-based service, each set ascending.
using DdmPairs = std::vector<std::pair<std::set<std::uint32_t>, std::set<std::uint64_t>>>;

class DDM {
 public:
  static constexpr char SAVE_SIGNATURE[8] = "DDM SAV";
  static constexpr std::uint32_t kMaxRegions = 1000;
  static constexpr std::uint64_t kMaxCounter = 0xFFFFFFFFull;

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

  // ---- region messages from other federates (input thread; they take the mutex) ----
  void regionsUpdated(std::unique_ptr<RTImessage> message);        // 128
  void updateRegionSetReceived(std::unique_ptr<RTImessage> message);  // 129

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
};

}  // namespace zorv
