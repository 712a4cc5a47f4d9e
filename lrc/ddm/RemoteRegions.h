#pragma once
// What this federate knows of the regions of other federates: their regions, realizations and
// update region sets, one record per federate, filled from the region messages they send
// (128, 129) and saved with the federate's state. Every form read from a message or a saved
// block is checked against the bytes present before it is read. Each object unlinks itself from
// its partners when destroyed. No locking: callers hold the LRC mutex.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "lrc/ddm/Region.h"
#include "lrc/ddm/RegionSets.h"

namespace zorv {

class DDM;
class RemoteUpdateRegionSet;

class RemoteRegion : public RegionBasic {
 public:
  RemoteRegion(std::uint64_t handle, std::uint32_t version, std::uint32_t count, const unsigned char* dimensions,
               const unsigned char* bounds)
      : RegionBasic(handle, version, count, dimensions, bounds) {}

  // New bounds when the version differs and the dimension count matches.
  bool setRegionBounds(std::uint32_t version, std::uint32_t count, const unsigned char* bounds,
                       std::set<RemoteUpdateRegionSet*>* changed);
  void invalidateRealizationIntersections(std::set<RemoteUpdateRegionSet*>* changed);
};

class RemoteRegionRealization : public RegionRealizationBasic {
 public:
  RemoteRegionRealization(std::uint64_t identifier, RemoteRegion* region, std::uint32_t count,
                          const unsigned char* defaults)
      : RegionRealizationBasic(identifier, region, count, defaults) {}
  // The sets still using it forget it.
  ~RemoteRegionRealization() override;

  RemoteRegion* getRemoteRegion() const { return static_cast<RemoteRegion*>(m_region); }
  void addUpdateRegionSet(RemoteUpdateRegionSet* set);
  void removeUpdateRegionSet(RemoteUpdateRegionSet* set);
  const std::vector<RemoteUpdateRegionSet*>& getUpdateRegionSets() const { return m_updateRegionSets; }
  void invalidateIntersections(std::set<RemoteUpdateRegionSet*>* changed);

 private:
  std::vector<RemoteUpdateRegionSet*> m_updateRegionSets;
};

class RemoteUpdateRegionSet : public UpdateRegionSetBasic {
 public:
  RemoteUpdateRegionSet(std::uint32_t federate, std::uint64_t identifier, std::uint32_t objectHandle,
                        ObjectInstanceLRC* object)
      : UpdateRegionSetBasic(identifier, objectHandle, object), m_federate(federate) {}
  // Drops the intersections on both sides and leaves its realizations.
  ~RemoteUpdateRegionSet() override;

  std::uint32_t getFederate() const { return m_federate; }
  const std::vector<RemoteRegionRealization*>& getRealizations() const { return m_realizations; }
  bool findRegionRealization(std::uint32_t start, std::uint64_t identifier, std::uint32_t& position) const;
  bool updateRegion(std::uint32_t index, std::uint32_t version, std::uint32_t count, const unsigned char* bounds,
                    std::set<RemoteUpdateRegionSet*>* changed);
  bool addRegionRealization(RemoteRegionRealization* realization);
  // Removes the entry at index (later ones move down) and leaves that realization.
  RemoteRegionRealization* removeAt(std::uint32_t index);
  void forgetRealization(RemoteRegionRealization* realization);

  void invalidateIntersections();
  void setIntersectedRegionSet(SubscriptionRegionSet* set) { m_intersected.insert(set); }
  void setNotIntersectedRegionSet(SubscriptionRegionSet* set) { m_notIntersected.insert(set); }
  void flashIntersectedRegionSet(SubscriptionRegionSet* set) { m_intersected.erase(set); }
  void flashNotIntersectedRegionSet(SubscriptionRegionSet* set) { m_notIntersected.erase(set); }
  bool listsIntersected(SubscriptionRegionSet* set) const { return m_intersected.count(set) != 0; }
  bool listsNotIntersected(SubscriptionRegionSet* set) const { return m_notIntersected.count(set) != 0; }
  std::size_t cacheSize() const { return m_intersected.size() + m_notIntersected.size(); }

  // Saved block: the set header form, u16 federate, u16 R, R u64 realization identifiers.
  std::uint32_t savedSize() const;
  std::int32_t save(void* buffer, std::uint32_t size) const;
  static RemoteUpdateRegionSet* createFromSaved(const void* block, std::uint32_t size, const DDM* ddm,
                                                std::uint32_t& used);

 private:
  std::uint32_t m_federate;
  std::set<SubscriptionRegionSet*> m_intersected;
  std::set<SubscriptionRegionSet*> m_notIntersected;
  std::vector<RemoteRegionRealization*> m_realizations;
};

class AnotherFederateRegions {
 public:
  AnotherFederateRegions() = default;
  AnotherFederateRegions(const AnotherFederateRegions&) = delete;
  AnotherFederateRegions& operator=(const AnotherFederateRegions&) = delete;
  // Sets first, then realizations, then regions.
  ~AnotherFederateRegions();

  RemoteRegion* findRegionSpecification(std::uint64_t handle) const;
  RemoteRegionRealization* findRegionRealization(std::uint64_t identifier) const;
  RemoteUpdateRegionSet* findUpdateRegionSet(std::uint64_t identifier) const;
  // Takes the set over; an entry under the same identifier is deleted and replaced.
  void addUpdateRegionSet(RemoteUpdateRegionSet* set);
  bool addRealizationToUpdateRegionSet(RemoteUpdateRegionSet* set, const RealizationForm& realization,
                                       const RegionForm& region, std::set<RemoteUpdateRegionSet*>* changed);
  bool removeRealizationFromUpdateRegionSet(RemoteUpdateRegionSet* set, std::uint32_t index);
  void deleteUpdateRegionSet(RemoteUpdateRegionSet* set);

  // The region forms of a regions update (already checked against the bytes present).
  bool modifyRegions(const std::vector<RegionForm>& forms, std::set<RemoteUpdateRegionSet*>& changed);
  // One received update region set: version, attributes and the (realization, region) pairs
  // in the sender's order (already checked against the bytes present).
  bool modifyUpdateRegionSet(RemoteUpdateRegionSet* set, std::uint32_t version, std::uint32_t attributeCount,
                             const unsigned char* attributes,
                             const std::vector<std::pair<RealizationForm, RegionForm>>& pairs,
                             std::set<RemoteUpdateRegionSet*>& changed);

  const std::map<std::uint64_t, std::unique_ptr<RemoteRegion>>& regions() const { return m_regions; }
  const std::map<std::uint64_t, std::unique_ptr<RemoteRegionRealization>>& realizations() const {
    return m_realizations;
  }
  const std::map<std::uint64_t, std::unique_ptr<RemoteUpdateRegionSet>>& updateRegionSets() const {
    return m_updateRegionSets;
  }

  std::uint32_t savedSize() const;
  std::int32_t save(void* buffer, std::uint32_t size) const;
  std::uint32_t restore(const void* block, std::uint32_t size, const DDM* ddm, const FDDmanager* fdd);

 private:
  void dropIfUnused(RemoteRegionRealization* realization);
  void clear();

  std::map<std::uint64_t, std::unique_ptr<RemoteRegion>> m_regions;
  std::map<std::uint64_t, std::unique_ptr<RemoteRegionRealization>> m_realizations;
  std::map<std::uint64_t, std::unique_ptr<RemoteUpdateRegionSet>> m_updateRegionSets;
};

// The bodies of the region messages, every form checked against the bytes received before it is
// read. False, with the reason, when any part cannot be read: the message is then dropped whole.
using RealizationPairs = std::vector<std::pair<RealizationForm, RegionForm>>;
bool readRegionsUpdate(const void* data, std::uint64_t length, std::vector<RegionForm>& forms, const char*& why);
bool readUpdateRegionSet(const void* data, std::uint64_t length, SetHeaderForm& header, RealizationPairs& pairs,
                         const char*& why);

class RemoteRegionList {
 public:
  static constexpr std::uint32_t kRtiFederate = 65535;
  static constexpr std::uint32_t kInitialSlots = 10;

  RemoteRegionList() : m_slots(kInitialSlots) {}
  RemoteRegionList(const RemoteRegionList&) = delete;
  RemoteRegionList& operator=(const RemoteRegionList&) = delete;

  AnotherFederateRegions* findFederateRegions(std::uint32_t federate) const;
  // Null for 0 and for a handle above 65535.
  AnotherFederateRegions* getFederateRegions(std::uint32_t federate);
  void clear();
  std::size_t slotCount() const { return m_slots.size(); }

  std::uint32_t savedSize() const;
  std::int32_t save(void* buffer, std::uint32_t size) const;
  std::uint32_t restore(const void* block, std::uint32_t size, const DDM* ddm, const FDDmanager* fdd);

  // Every record, the one of the RTI last (for checkers).
  template <typename F>
  void forEach(F&& f) const {
    for (std::size_t i = 0; i < m_slots.size(); ++i)
      if (m_slots[i]) f(static_cast<std::uint32_t>(i + 1), *m_slots[i]);
    if (m_rtiSlot) f(kRtiFederate, *m_rtiSlot);
  }

 private:
  std::vector<std::unique_ptr<AnotherFederateRegions>> m_slots;
  std::unique_ptr<AnotherFederateRegions> m_rtiSlot;
};

}  // namespace zorv
