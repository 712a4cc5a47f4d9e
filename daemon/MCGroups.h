#pragma once
// The table of the multicast groups of the system with their members, as this daemon knows
// it. It always holds the base group, whose members are all daemon hosts known here. One
// group in transition (the new membership between a join and its update, or the old one
// between an update and the leave) is kept apart as the emergent group. Not locked: it is
// used under the multicast facade's mutex only.
#include <cstdint>
#include <map>

#include "daemon/BEMSettings.h"
#include "daemon/TargetSet.h"

namespace pdex {

class MCGroups {
 public:
  struct GroupInfo {
    TargetSet members;
    std::uint64_t bytes = 0;  // traffic of the current measurement period
    std::uint8_t mark = 0;    // in use by the shipping-method calculation; 0 at rest
    std::uint8_t version = 0;
    std::uint32_t address = 0;

    GroupInfo() = default;
    GroupInfo(std::uint32_t a, const TargetSet& m, std::uint8_t v) : members(m), version(v), address(a) {}
  };
  using Map = std::map<std::uint32_t, GroupInfo>;

  explicit MCGroups(const BEMSettings& settings);

  std::uint32_t getBaseGroupAddress() const { return m_baseAddress; }
  std::uint32_t getFreeGroupAddress() const { return m_freeAddress; }
  std::size_t getGroupCount() const { return m_groups.size(); }

  GroupInfo* getGroupInfoPtr(std::uint32_t address);
  // The table's group with that version, else the emergent group when it matches both.
  GroupInfo* getGroupInfoPtr(std::uint32_t address, std::uint8_t version);
  // Unknown: logged, and the empty group info answers.
  const GroupInfo& getGroupInfo(std::uint32_t address);
  const GroupInfo& getGroupInfo(std::uint32_t address, std::uint8_t version);
  std::size_t getGroupSize(std::uint32_t address, std::uint8_t version) { return getGroupInfo(address, version).members.getSize(); }
  bool groupContains(std::uint32_t address, std::uint32_t host) { return getGroupInfo(address).members.contains(host); }

  // Inserts or replaces a group of the table; the free address moves past it.
  void setGroup(std::uint32_t address, std::uint8_t version, const TargetSet& members);
  // setEmergentGroup(0, 0, empty) clears it.
  void setEmergentGroup(std::uint32_t address, std::uint8_t version, const TargetSet& members);
  const GroupInfo& getEmergentGroup() const { return m_emergent; }

  // The base group's members.
  void addHost(std::uint32_t host);
  // From every group of the table and from the emergent group.
  void removeHost(std::uint32_t host);
  const TargetSet& getHosts();
  std::size_t getHostCount() { return getHosts().getSize(); }

  Map::iterator begin() { return m_groups.begin(); }
  Map::iterator end() { return m_groups.end(); }
  Map::const_iterator begin() const { return m_groups.begin(); }
  Map::const_iterator end() const { return m_groups.end(); }

  // Plus one and order of group addresses, in host byte order.
  static std::uint32_t incrementAddress(std::uint32_t address);
  static bool addressBelow(std::uint32_t a, std::uint32_t b);

  void logUnknownGroup(std::uint32_t address, int second) const;

 private:
  std::uint32_t m_freeAddress;
  std::uint32_t m_baseAddress;
  GroupInfo m_emergent;
  Map m_groups;
  Logger* m_logger;
  zorv::ResourceManager* m_resources;
};

// Stands for an unknown group: no members, version 0.
extern const MCGroups::GroupInfo g_nullGroupInfo;

}  // namespace pdex
