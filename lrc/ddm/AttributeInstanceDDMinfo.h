#pragma once
// What data distribution management knows about one attribute of one object instance; an
// attribute record (zorv::AttributeInstance) holds at most one, of the variant that matches
// whether this federate owns the attribute.
//   owner side: the update region set, the federates that subscribe with regions, and the
//     addressees (federates whose subscription regions meet this federate's update regions);
//   subscriber side: the update region set, whether the owner updates with its default region,
//     the owner's remote update region set and this federate's subscription region set.
// No pointer here is owned. No locking: callers hold the LRC mutex.
#include <cstdint>
#include <vector>

#include "lrc/ddm/RegionSets.h"

namespace zorv {

class AttributeInstanceDDMinfo {
 public:
  AttributeInstanceDDMinfo() = default;
  AttributeInstanceDDMinfo(const AttributeInstanceDDMinfo&) = delete;
  AttributeInstanceDDMinfo& operator=(const AttributeInstanceDDMinfo&) = delete;
  virtual ~AttributeInstanceDDMinfo() = default;

  // The saved block: its length; save returns it, or the length negated (as u32, nothing
  // written) when the buffer is smaller, or 0 when the written length differs; restore returns
  // the bytes read, 0 for short or damaged data.
  virtual std::uint32_t savedSize() const = 0;
  virtual std::uint32_t save(void* buffer, std::uint32_t size) const = 0;
  virtual std::uint32_t restore(const void* data, std::uint32_t size) = 0;

  UpdateRegionSet* getUpdateRegionSet() const { return m_updateRegionSet; }
  void setUpdateRegionSet(UpdateRegionSet* set) { m_updateRegionSet = set; }

 protected:
  UpdateRegionSet* m_updateRegionSet = nullptr;
};

class OwnedAttributeInstanceDDMinfo : public AttributeInstanceDDMinfo {
 public:
  struct AttributeProperties {
    std::uint32_t federate = 0;
    bool viaActive = false;       // an active subscription region of that federate meets ours
    std::uint32_t updateRate = 0;  // update-rate index it asks for; 0 none (no limit)
  };

  OwnedAttributeInstanceDDMinfo() = default;
  explicit OwnedAttributeInstanceDDMinfo(UpdateRegionSet* set) { m_updateRegionSet = set; }

  // Adds the addressee or updates it; true when anything changed. For a known federate the
  // previous values are written out; for a new one isNew is set and they are not written.
  // A federate handle outside 1..1000 is never recorded (false).
  bool setAddressee(std::uint32_t federate, bool viaActive, std::uint32_t updateRate, bool& isNew,
                    bool& previousViaActive, std::uint32_t& previousRate);
  // Removes the addressee (the others keep their order) and gives out its values; false, and
  // nothing written, when it is not there.
  bool removeAddressee(std::uint32_t federate, bool& viaActive, std::uint32_t& updateRate);
  bool hasAddresseeViaActive() const;
  // The next addressee reached through an active region: a negative cursor starts the walk;
  // 0 when there is none (see the .cpp for where the cursor is left).
  std::uint32_t getNextAddresseeViaActive(int& cursor, std::uint32_t& updateRate) const;
  std::uint32_t getAddressee(std::uint32_t index) const;
  std::uint32_t countAddressees() const { return static_cast<std::uint32_t>(m_addressees.size()); }

  // False when the federate is there already or its handle is outside 1..1000.
  bool setUpdateRegionsSubscriber(std::uint32_t federate);
  bool removeUpdateRegionsSubscriber(std::uint32_t federate);
  std::uint32_t getUpdateRegionsSubscriber(std::uint32_t index) const;
  std::uint32_t countUpdateRegionsSubscribers() const {
    return static_cast<std::uint32_t>(m_updateRegionsSubscribers.size());
  }

  std::uint32_t savedSize() const override;
  std::uint32_t save(void* buffer, std::uint32_t size) const override;
  std::uint32_t restore(const void* data, std::uint32_t size) override;

 private:
  std::vector<std::uint32_t> m_updateRegionsSubscribers;
  std::vector<AttributeProperties> m_addressees;
};

class UnownedAttributeInstanceDDMinfo : public AttributeInstanceDDMinfo {
 public:
  UnownedAttributeInstanceDDMinfo() = default;

  bool isDefaultRemoteUpdateRegionUsed() const { return m_defaultRemoteUpdateRegionUsed; }
  void setDefaultRemoteUpdateRegionUsed(bool used) { m_defaultRemoteUpdateRegionUsed = used; }
  RemoteUpdateRegionSet* getRemoteUpdateRegionSet() const { return m_remoteUpdateRegionSet; }
  void setRemoteUpdateRegionSet(RemoteUpdateRegionSet* set) { m_remoteUpdateRegionSet = set; }
  SubscriptionRegionSet* getSubscriptionRegionSet() const { return m_subscriptionRegionSet; }
  void setSubscriptionRegionSet(SubscriptionRegionSet* set) { m_subscriptionRegionSet = set; }
  bool isOwnerToHear() const { return m_ownerToHear; }
  void setOwnerToHear(bool pending) { m_ownerToHear = pending; }

  std::uint32_t savedSize() const override { return 2; }
  std::uint32_t save(void* buffer, std::uint32_t size) const override;
  std::uint32_t restore(const void* data, std::uint32_t size) override;

 private:
  bool m_defaultRemoteUpdateRegionUsed = false;
  RemoteUpdateRegionSet* m_remoteUpdateRegionSet = nullptr;
  SubscriptionRegionSet* m_subscriptionRegionSet = nullptr;
  // Not saved: a restore tells every owner anew.
  bool m_ownerToHear = false;
};

}  // namespace zorv
