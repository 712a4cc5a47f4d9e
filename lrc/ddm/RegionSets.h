#pragma once
// The region sets of data distribution management:
//   UpdateRegionSetBasic: identity, object instance, version and attributes of an update region
//     set, shared by this federate's sets and the remote sets of other federates; its set header
//     form;
//   UpdateRegionSet: the regions this federate associated for update with a group of attributes
//     of one object instance, its subscribers and its update region set form (message 129);
//   SubscriptionRegionSet: the regions with which a group of attributes of one object class is
//     subscribed, with the cached intersections with remote update region sets;
//   IntSubscriptionRegionSet: the regions with which one interaction class is subscribed.
// A set unlinks itself from its realizations when destroyed, and a realization that goes makes
// every set forget it, so neither side is left with a dangling partner.
// No locking: callers hold the LRC mutex.
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace zorv {

class DDM;
class FDDmanager;
class ObjectInstanceLRC;
class Region;
class RegionRealization;
class RemoteUpdateRegionSet;
class RemoteUpdateRegionSetCopy;

// Fields of a set header form checked against the bytes present.
struct SetHeaderForm {
  std::uint32_t size = 0;
  std::uint64_t identifier = 0;
  std::uint32_t objectHandle = 0;
  std::uint32_t version = 0;
  std::uint32_t count = 0;
  const unsigned char* attributes = nullptr;  // count x u32
};

// The ways an owner's updates travel, each delivering in the order sent: one per
// transportation, and one for time-stamped updates whatever their transportation.
constexpr unsigned kUpdateWays = 8;
inline unsigned updateWayOf(bool timeStamped, unsigned transportation) {
  return timeStamped ? kUpdateWays - 1 : transportation % (kUpdateWays - 1);
}

// What follows an update region set's form in its message: per way an update of the set went,
// the latest version one named there before the form was sent (u8 count, then count x (u8 way,
// u32 version)). Every later update names the form's version or a later one, so a receiver
// knows the versions between that no update on a way can name.
struct WayTrailer {
  bool told = false;
  std::uint8_t used = 0;  // a bit per way
  std::array<std::uint32_t, kUpdateWays> named{};
};
// False when the bytes are not a well-formed trailer (an empty one tells nothing).
bool readWayTrailer(const unsigned char* data, std::uint64_t length, WayTrailer& trailer);

class UpdateRegionSetBasic {
 public:
  static constexpr std::uint32_t kHeader = 24;

  UpdateRegionSetBasic(std::uint64_t identifier, std::uint32_t objectHandle, ObjectInstanceLRC* object,
                       const std::vector<std::uint32_t>& attributes);
  // A remote set: version 0, no attributes.
  UpdateRegionSetBasic(std::uint64_t identifier, std::uint32_t objectHandle, ObjectInstanceLRC* object);
  UpdateRegionSetBasic(const UpdateRegionSetBasic&) = delete;
  UpdateRegionSetBasic& operator=(const UpdateRegionSetBasic&) = delete;
  virtual ~UpdateRegionSetBasic() = default;

  virtual std::uint32_t getSerializedSize() { return m_serializedSize; }
  virtual std::int32_t getSerialized(void* buffer, std::uint32_t size);
  // Reads the header at `form` of which `available` bytes are present; false, outputs
  // untouched, when it is short, inconsistent or runs past them.
  static bool getPropFromSerialized(const void* form, std::uint64_t available, SetHeaderForm& out);

  std::uint64_t getIdentifier() const { return m_identifier; }
  std::uint32_t getObjectHandle() const { return m_objectHandle; }
  ObjectInstanceLRC* getObject() const { return m_object; }
  std::uint32_t getVersion() const { return m_version; }
  void setVersion(std::uint32_t version) { m_version = version; }
  const std::vector<std::uint32_t>& getAttributes() const { return m_attributes; }

  bool isAttributeSet(const std::vector<std::uint32_t>& attributes) const { return attributes == m_attributes; }
  void removeAttributes(const std::vector<std::uint32_t>& attributes);
  void replaceAttributes(std::uint32_t count, const unsigned char* data);

 protected:
  void resize() { m_serializedSize = kHeader + 4 * static_cast<std::uint32_t>(m_attributes.size()); }
  std::int32_t writeHeader(void* buffer, std::uint32_t size, std::uint32_t lengthField) const;

  std::uint64_t m_identifier;
  std::uint32_t m_objectHandle;
  std::uint32_t m_version;
  std::uint32_t m_serializedSize = kHeader;
  ObjectInstanceLRC* m_object;
  std::vector<std::uint32_t> m_attributes;
};

class UpdateRegionSet : public UpdateRegionSetBasic {
 public:
  UpdateRegionSet(std::uint64_t identifier, std::uint32_t objectHandle, ObjectInstanceLRC* object,
                  const std::vector<std::uint32_t>& attributes, const std::vector<std::uint32_t>& defaultSpace);
  UpdateRegionSet(std::uint64_t identifier, const UpdateRegionSet* source, const std::vector<std::uint32_t>& attributes);
  // Leaves its realizations.
  ~UpdateRegionSet() override;

  bool addRegion(RegionRealization* realization);
  RegionRealization* removeRegionWithSpecification(Region* region);
  bool hasNonEmptyRegion() const;
  const std::vector<RegionRealization*>& getRealizations() const { return m_realizations; }
  const std::vector<std::uint32_t>& getDefaultSpace() const { return m_defaultSpace; }
  // Leaves every realization and empties the list; returns the former realizations.
  std::vector<RegionRealization*> detachAll();
  // A realization that goes: its entry is dropped without calling back.
  void forgetRealization(RegionRealization* realization);

  void removeAttributes(const std::vector<std::uint32_t>& attributes);

  void setJustModified();
  // One more version, which nobody has been told yet.
  void incrementVersion();
  bool isJustModified() const { return m_justModified; }
  void clearJustModified() { m_justModified = false; }
  std::uint64_t getModificationTime() const { return m_modificationTime; }
  // After a change, for this many milliseconds, an update goes to every subscriber of the set
  // with regions, whether its regions meet or not: those that met before may not have heard yet.
  static constexpr std::uint64_t kChangeWindowMs = 100;
  // Whether the millisecond nowMs lies within that window after the last change, both ends
  // included; a clock that reads before the change counts as no time passed.
  bool inChangeWindow(std::uint64_t nowMs) const {
    return nowMs <= m_modificationTime || nowMs - m_modificationTime <= kChangeWindowMs;
  }
  // Test knob: the last change as made at that millisecond.
  void setModificationTime(std::uint64_t ms) { m_modificationTime = ms; }

  // The federates told the set's form at its current version (message 129); an update naming
  // the version goes to nobody else before the form.
  bool isToldTo(std::uint32_t federate) const;
  void markTold(std::uint32_t federate);
  // Told to every member at once (a broadcast).
  bool isToldToAll() const { return m_toldAll; }
  void markToldToAll() { m_toldAll = true; }

  // An update naming the current version goes the way `way`.
  void noteNamedOn(unsigned way);
  // The trailer its form's message carries (see WayTrailer).
  std::uint32_t wayTrailerSize() const;
  void writeWayTrailer(unsigned char* out) const;

  void addSubscriber(std::uint32_t federate);
  void setSubscriberListInvalid();
  bool isSubscriberListInvalid() const { return m_subscribersInvalid; }
  const std::vector<std::uint32_t>& getSubscribers(const FDDmanager* fdd);
  void recalcSubscribers(const FDDmanager* fdd);

  // The update region set form.
  std::uint32_t getSerializedSize() override;
  std::int32_t getSerialized(void* buffer, std::uint32_t size) override;
  bool isFormSizeInvalid() const { return m_formSizeInvalid; }
  // From a form of `available` bytes: the number R of realization pairs, where they start and
  // the bytes they may occupy; false, outputs untouched, when the form is short or inconsistent.
  static bool getRegionPtrFromSerialized(const void* form, std::uint64_t available, std::uint32_t& count,
                                         const unsigned char*& first, std::uint32_t& bytes);

  std::uint32_t savedSize() const;
  std::int32_t save(void* buffer, std::uint32_t size) const;
  static UpdateRegionSet* createFromSaved(const void* data, std::uint32_t length, const DDM* ddm,
                                          std::uint32_t& consumed);

 private:
  std::uint32_t countSerializedSize() const;

  std::uint64_t m_modificationTime = 0;
  bool m_justModified = true;
  std::vector<RegionRealization*> m_realizations;
  std::vector<std::uint32_t> m_defaultSpace;
  std::vector<std::uint32_t> m_subscribers;
  std::vector<std::uint32_t> m_told;  // ascending
  bool m_toldAll = false;
  bool m_subscribersInvalid = true;
  bool m_formSizeInvalid = true;
  std::uint32_t m_formSize = 0;
  std::array<std::uint32_t, kUpdateWays> m_namedOn{};
  std::uint8_t m_waysUsed = 0;
};

class SubscriptionRegionSet {
 public:
  struct SubRegPar {
    RegionRealization* realization;
    bool active;
    std::uint32_t updateRate;
  };

  SubscriptionRegionSet(std::uint64_t identifier, std::uint32_t classHandle, const std::vector<std::uint32_t>& attributes,
                        const std::vector<std::uint32_t>& defaultSpace);
  SubscriptionRegionSet(std::uint64_t identifier, const SubscriptionRegionSet* source,
                        const std::vector<std::uint32_t>& attributes);
  SubscriptionRegionSet(const SubscriptionRegionSet&) = delete;
  SubscriptionRegionSet& operator=(const SubscriptionRegionSet&) = delete;
  // Drops its intersections on both sides and leaves its realizations.
  virtual ~SubscriptionRegionSet();

  std::uint64_t getIdentifier() const { return m_identifier; }
  std::uint32_t getClassHandle() const { return m_classHandle; }
  const std::vector<SubRegPar>& getRegions() const { return m_regions; }
  const std::vector<std::uint32_t>& getAttributes() const { return m_attributes; }
  const std::vector<std::uint32_t>& getDefaultSpace() const { return m_defaultSpace; }

  bool isAttributeSet(const std::vector<std::uint32_t>& attributes) const { return attributes == m_attributes; }
  bool isActiveSubscription(std::uint32_t& rate) const;
  bool hasNonEmptyRegion(std::uint32_t& rate) const;
  bool addRegion(RegionRealization* realization, bool active, std::uint32_t rate);
  RegionRealization* removeRegionWithSpecification(Region* region);
  void removeAttributes(const std::vector<std::uint32_t>& attributes);
  std::vector<RegionRealization*> detachAll();
  void forgetRealization(RegionRealization* realization);

  bool calcIntersection(RemoteUpdateRegionSet* remote, const FDDmanager* fdd, bool& viaActive,
                        std::uint32_t& rate) const;
  bool isIntersected(RemoteUpdateRegionSet* remote, const FDDmanager* fdd, bool& viaActive, std::uint32_t& rate);
  void invalidateIntersections();
  void flashIntersectedRegionSet(RemoteUpdateRegionSet* remote);
  void flashNotIntersectedRegionSet(RemoteUpdateRegionSet* remote);
  // Cache state, for checkers.
  bool cachesIntersected(RemoteUpdateRegionSet* remote) const {
    return m_intersectedViaActive.count(remote) || m_intersectedViaPassive.count(remote);
  }
  bool cachesNotIntersected(RemoteUpdateRegionSet* remote) const { return m_notIntersected.count(remote) != 0; }
  std::size_t cacheSize() const {
    return m_intersectedViaActive.size() + m_intersectedViaPassive.size() + m_notIntersected.size();
  }

  std::uint32_t savedSize() const;
  std::int32_t save(void* buffer, std::uint32_t size) const;
  static SubscriptionRegionSet* createFromSaved(const void* data, std::uint32_t length, const DDM* ddm,
                                                std::uint32_t& consumed);

 private:
  std::uint64_t m_identifier;
  std::uint32_t m_classHandle;
  std::vector<SubRegPar> m_regions;
  std::vector<std::uint32_t> m_attributes;
  std::vector<std::uint32_t> m_defaultSpace;
  std::map<RemoteUpdateRegionSet*, std::uint32_t> m_intersectedViaActive;
  std::map<RemoteUpdateRegionSet*, std::uint32_t> m_intersectedViaPassive;
  std::set<RemoteUpdateRegionSet*> m_notIntersected;
};

class IntSubscriptionRegionSet {
 public:
  struct SubRegPar {
    RegionRealization* realization;
    bool active;
  };

  IntSubscriptionRegionSet() : IntSubscriptionRegionSet(0, 0, {}) {}
  IntSubscriptionRegionSet(std::uint64_t identifier, std::uint32_t classHandle,
                           const std::vector<std::uint32_t>& defaultSpace);
  IntSubscriptionRegionSet(const IntSubscriptionRegionSet&) = delete;
  IntSubscriptionRegionSet& operator=(const IntSubscriptionRegionSet&) = delete;
  // Leaves its realizations.
  ~IntSubscriptionRegionSet();

  std::uint64_t getIdentifier() const { return m_identifier; }
  std::uint32_t getClassHandle() const { return m_classHandle; }
  const std::vector<SubRegPar>& getRegions() const { return m_regions; }
  const std::vector<std::uint32_t>& getDefaultSpace() const { return m_defaultSpace; }

  bool isActiveSubscription() const;
  bool hasNonEmptyRegion() const;
  bool addRegion(RegionRealization* realization, bool active);
  RegionRealization* removeRegionWithSpecification(Region* region);
  std::vector<RegionRealization*> detachAll();
  void forgetRealization(RegionRealization* realization);

  bool calcIntersection(const RemoteUpdateRegionSetCopy* copy, const FDDmanager* fdd, bool& viaActive) const;
  bool isIntersected(const RemoteUpdateRegionSetCopy* copy, const FDDmanager* fdd, bool& viaActive) const {
    return calcIntersection(copy, fdd, viaActive);
  }

  std::uint32_t savedSize() const;
  std::int32_t save(void* buffer, std::uint32_t size) const;
  static IntSubscriptionRegionSet* createFromSaved(const void* data, std::uint32_t length, const DDM* ddm,
                                                   std::uint32_t& consumed);

 private:
  std::uint64_t m_identifier;
  std::uint32_t m_classHandle;
  std::vector<SubRegPar> m_regions;
  std::vector<std::uint32_t> m_defaultSpace;
};

}  // namespace zorv
