#pragma once
// Regions and their realizations in the dimension space of a class.
//   RegionBasic: handle, version, dimensions (ascending) and committed bounds, with the region
//     form that travels in region messages and save images;
//   Region: a region template of this federate: bounds pending until a commit, the federates
//     that subscribe to the update region sets using it, the saved block;
//   RegionRealizationBasic: a region realised in a space (the space's dimensions the region
//     lacks take the FDD's default range), the realization form and the cached overlap;
//   RegionRealization: a local realization and the local region sets that use it.
// Every object of these webs unlinks itself from its partners when destroyed, so no partner
// is ever left pointing at it. No locking: callers hold the LRC mutex.
#include <cstdint>
#include <set>
#include <vector>

namespace zorv {

class FDDmanager;
class SubscriptionRegionSet;
class UpdateRegionSet;
class IntSubscriptionRegionSet;
class RegionRealizationBasic;

struct DdmBounds {
  std::uint64_t lower = 0;
  std::uint64_t upper = 0;
  bool operator==(const DdmBounds& o) const { return lower == o.lower && upper == o.upper; }
};

// One dimension: [l, u) against [lower, upper): equal lower bounds, or each lower below the
// other's upper.
inline bool rangesOverlap(std::uint64_t l, std::uint64_t u, std::uint64_t lower, std::uint64_t upper) {
  return l == lower || (l < upper && lower < u);
}

// What the overlap walk reads of one side: region dimensions with their bounds, and the
// dimensions taken by default.
struct OverlapSide {
  const std::vector<std::uint32_t>* dimensions;
  const std::vector<DdmBounds>* bounds;
  const std::vector<std::uint32_t>* defaults;
  bool empty() const { return dimensions->empty() && defaults->empty(); }
};
bool overlapWalk(const OverlapSide& a, const OverlapSide& b, const FDDmanager* fdd);

// The space's dimensions (ascending) that are not among the region's dimensions (ascending).
std::vector<std::uint32_t> defaultDimensionsOf(const std::vector<std::uint32_t>& regionDims,
                                               const std::vector<std::uint32_t>& space);

// Fields of a region form that has been checked against the bytes present.
struct RegionForm {
  std::uint32_t size = 0;
  std::uint64_t handle = 0;
  std::uint32_t version = 0;
  std::uint32_t count = 0;
  const unsigned char* dimensions = nullptr;  // count x u16
  const unsigned char* bounds = nullptr;      // count x (u32 lower, u32 upper)
};

class RegionBasic {
 public:
  static constexpr std::uint32_t kFormHeader = 12;

  RegionBasic(std::uint64_t handle, const std::vector<std::uint32_t>& dimensions);
  RegionBasic(std::uint64_t handle, std::uint32_t version, std::uint32_t count, const unsigned char* dimensions,
              const unsigned char* bounds);
  RegionBasic(const RegionBasic&) = delete;
  RegionBasic& operator=(const RegionBasic&) = delete;
  // Leaves its realizations without a region (they then have no region dimension).
  virtual ~RegionBasic();

  std::uint32_t getSerializedSize() const { return m_serializedSize; }
  // The region form: its length, or the length negated with nothing written when size is
  // smaller.
  std::int32_t getSerialized(void* buffer, std::uint32_t size) const;
  // Reads the form at `form`, of which `available` bytes are present: the size field, or 0
  // when the form is short, inconsistent or runs past the bytes present.
  static std::uint32_t getPropFromSerialized(const void* form, std::uint64_t available, RegionForm& out);

  std::uint64_t getHandle() const { return m_handle; }
  std::uint32_t getVersion() const { return m_version; }
  const std::vector<std::uint32_t>& getDimensions() const { return m_dimensions; }
  const std::vector<DdmBounds>& getBounds() const { return m_rangeBounds; }
  // The committed bounds of a dimension, or null when the region lacks it.
  const DdmBounds* getRangeBounds(std::uint32_t dimension) const;
  bool getRangeBoundsByIndex(std::uint32_t index, std::uint32_t& lower, std::uint32_t& upper) const;
  bool testIntersection(std::uint32_t index, std::uint32_t lower, std::uint32_t upper) const;

  void addRealization(RegionRealizationBasic* realization);
  void removeRealization(RegionRealizationBasic* realization);
  const std::vector<RegionRealizationBasic*>& getRealizations() const { return m_realizations; }

 protected:
  std::uint64_t m_handle;
  std::uint32_t m_version = 0;
  std::uint32_t m_serializedSize;
  std::vector<std::uint32_t> m_dimensions;
  std::vector<DdmBounds> m_rangeBounds;
  std::vector<RegionRealizationBasic*> m_realizations;
};

class RegionRealization;

class Region : public RegionBasic {
 public:
  Region(std::uint64_t handle, const std::vector<std::uint32_t>& dimensions);
  Region(std::uint64_t handle, std::uint32_t version, std::uint32_t count, const unsigned char* dimensions,
         const unsigned char* bounds);

  // False when the region lacks the dimension; the bounds are not checked here.
  bool setRangeBounds(std::uint32_t dimension, const DdmBounds& bounds);
  bool isReadyToCommit() const;
  // True when the committed bounds changed.
  bool commit();
  bool isCommitted() const { return m_committed; }
  bool isModified() const { return m_modified; }
  const std::vector<DdmBounds>& getPendingBounds() const { return m_pendingBounds; }

  RegionRealization* findRealization(const std::vector<std::uint32_t>& space) const;
  void invalidateRealizationIntersections();

  void addSubscriber(std::uint32_t federate);
  void recalcSubscribers(const FDDmanager* fdd);
  const std::set<std::uint32_t>& getSubscribers(const FDDmanager* fdd);
  void setSubscribersInvalid() { m_subscribersInvalid = true; }
  bool areSubscribersInvalid() const { return m_subscribersInvalid; }

  // Saved block: the region form, u8 committed, u8 modified, the pending pairs when modified.
  std::uint32_t savedSize() const;
  std::int32_t save(void* buffer, std::uint32_t size) const;
  static Region* createFromSaved(const void* block, std::uint32_t size, std::uint32_t& used);

 private:
  std::vector<DdmBounds> m_pendingBounds;
  std::set<std::uint32_t> m_subscribers;
  bool m_committed = false;
  bool m_modified = false;
  bool m_subscribersInvalid = true;
};

// Fields of a realization form that has been checked against the bytes present.
struct RealizationForm {
  std::uint32_t size = 0;
  std::uint64_t identifier = 0;
  std::uint64_t regionHandle = 0;
  std::uint32_t count = 0;
  const unsigned char* defaults = nullptr;  // count x u16
};

class RegionRealizationBasic {
 public:
  static constexpr std::uint32_t kFormHeader = 18;

  RegionRealizationBasic(std::uint64_t identifier, RegionBasic* region, const std::vector<std::uint32_t>& space);
  RegionRealizationBasic(std::uint64_t identifier, RegionBasic* region, std::uint32_t count,
                         const unsigned char* defaults);
  RegionRealizationBasic(const RegionRealizationBasic&) = delete;
  RegionRealizationBasic& operator=(const RegionRealizationBasic&) = delete;
  // Leaves the caches of its partners and its region's list.
  virtual ~RegionRealizationBasic();

  std::uint32_t getSerializedSize() const { return m_serializedSize; }
  std::int32_t getSerialized(void* buffer, std::uint32_t size) const;
  static std::uint32_t getPropFromSerialized(const void* form, std::uint64_t available, RealizationForm& out);

  std::uint64_t getIdentifier() const { return m_identifier; }
  RegionBasic* getRegion() const { return m_region; }
  const std::vector<std::uint32_t>& getDefaultDimensions() const { return m_defaultDimensions; }
  bool isEmptyRealization() const;
  OverlapSide side() const;

  bool calcIntersection(const RegionRealizationBasic* other, const FDDmanager* fdd) const;
  bool isIntersected(RegionRealizationBasic* other, const FDDmanager* fdd);
  void setIntersectedRegion(RegionRealizationBasic* other) { m_intersected.insert(other); }
  void setNotIntersectedRegion(RegionRealizationBasic* other) { m_notIntersected.insert(other); }
  void flashIntersectedRegion(RegionRealizationBasic* other) { m_intersected.erase(other); }
  void flashNotIntersectedRegion(RegionRealizationBasic* other) { m_notIntersected.erase(other); }
  bool cachesIntersected(RegionRealizationBasic* other) const { return m_intersected.count(other) != 0; }
  bool cachesNotIntersected(RegionRealizationBasic* other) const { return m_notIntersected.count(other) != 0; }
  std::size_t cacheSize() const { return m_intersected.size() + m_notIntersected.size(); }

  // Called by the region as it goes.
  void regionGone() { m_region = nullptr; }

 protected:
  // Drops the pairs of both caches on both sides.
  void flashCaches();

  std::uint64_t m_identifier;
  std::uint32_t m_serializedSize;
  RegionBasic* m_region;
  std::vector<std::uint32_t> m_defaultDimensions;
  std::set<RegionRealizationBasic*> m_intersected;
  std::set<RegionRealizationBasic*> m_notIntersected;
};

class RegionRealization : public RegionRealizationBasic {
 public:
  RegionRealization(std::uint64_t identifier, Region* region, const std::vector<std::uint32_t>& space);
  RegionRealization(std::uint64_t identifier, Region* region, std::uint32_t count, const unsigned char* defaults);
  // Every set still using it forgets it.
  ~RegionRealization() override;

  Region* getLocalRegion() const { return static_cast<Region*>(m_region); }
  bool isInUse() const;
  bool hasDefaultSpace(const std::vector<std::uint32_t>& space) const;

  void addUpdateRegionSet(UpdateRegionSet* set);
  void removeUpdateRegionSet(UpdateRegionSet* set);
  void addSubscriptionRegionSet(SubscriptionRegionSet* set);
  void removeSubscriptionRegionSet(SubscriptionRegionSet* set);
  void addIntSubscriptionRegionSet(IntSubscriptionRegionSet* set);
  void removeIntSubscriptionRegionSet(IntSubscriptionRegionSet* set);
  const std::vector<UpdateRegionSet*>& getUpdateRegionSets() const { return m_updateRegionSets; }
  const std::vector<SubscriptionRegionSet*>& getSubscriptionRegionSets() const { return m_subscriptionRegionSets; }
  const std::vector<IntSubscriptionRegionSet*>& getIntSubscriptionRegionSets() const {
    return m_intSubscriptionRegionSets;
  }

  void invalidateIntersections();

 private:
  std::vector<SubscriptionRegionSet*> m_subscriptionRegionSets;
  std::vector<UpdateRegionSet*> m_updateRegionSets;
  std::vector<IntSubscriptionRegionSet*> m_intSubscriptionRegionSets;
  // The space it was made for; unknown for one restored from its form.
  std::vector<std::uint32_t> m_space;
  bool m_spaceKnown;
};

}  // namespace zorv
