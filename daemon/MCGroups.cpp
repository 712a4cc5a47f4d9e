/*
 * Keeps the multicast groups by address, next to a single emergent group that a lookup by address
 * alone does not see. A lookup with a version tries the table first and the emergent group second.
 * A miss in either getGroupInfo is logged and answered with one shared empty group, so callers get
 * a usable reference in every case.
 */
#include "daemon/MCGroups.h"

#include <arpa/inet.h>

#include <cstdio>

#include "runtime/Logger.h"
#include "zorv/strings/pdex_strings.h"

namespace pdex {

const MCGroups::GroupInfo g_nullGroupInfo;

namespace {
// The value of an unknown group's lookup without a version.
constexpr int kNoVersion = 123;
}  // namespace

MCGroups::MCGroups(const BEMSettings& settings)
    : m_freeAddress(incrementAddress(settings.baseGroupAddress)),
      m_baseAddress(settings.baseGroupAddress),
      m_logger(settings.logger),
      m_resources(settings.resources) {
  // The base group already lies below the free address, so that one stays at base plus one.
  setGroup(m_baseAddress, 0, TargetSet());
}

std::uint32_t MCGroups::incrementAddress(std::uint32_t address) { return htonl(ntohl(address) + 1); }

bool MCGroups::addressBelow(std::uint32_t a, std::uint32_t b) { return ntohl(a) < ntohl(b); }

MCGroups::GroupInfo* MCGroups::getGroupInfoPtr(std::uint32_t address) {
  auto it = m_groups.find(address);
  return it == m_groups.end() ? nullptr : &it->second;
}

MCGroups::GroupInfo* MCGroups::getGroupInfoPtr(std::uint32_t address, std::uint8_t version) {
  GroupInfo* g = getGroupInfoPtr(address);
  if (g && g->version == version) return g;
  // Address 0 marks a cleared emergent group and must match no lookup.
  if (m_emergent.address == address && address != 0 && m_emergent.version == version) return &m_emergent;
  return nullptr;
}

const MCGroups::GroupInfo& MCGroups::getGroupInfo(std::uint32_t address) {
  if (const GroupInfo* g = getGroupInfoPtr(address)) return *g;
  logUnknownGroup(address, kNoVersion);
  return g_nullGroupInfo;
}

const MCGroups::GroupInfo& MCGroups::getGroupInfo(std::uint32_t address, std::uint8_t version) {
  if (const GroupInfo* g = getGroupInfoPtr(address, version)) return *g;
  logUnknownGroup(address, version);
  return g_nullGroupInfo;
}

void MCGroups::setGroup(std::uint32_t address, std::uint8_t version, const TargetSet& members) {
  // A replaced group starts again with bytes and mark at 0.
  m_groups[address] = GroupInfo(address, members, version);
  if (!addressBelow(address, m_freeAddress)) m_freeAddress = incrementAddress(address);
}

void MCGroups::setEmergentGroup(std::uint32_t address, std::uint8_t version, const TargetSet& members) {
  m_emergent = GroupInfo(address, members, version);
}

void MCGroups::addHost(std::uint32_t host) { m_groups[m_baseAddress].members.addHost(host); }

void MCGroups::removeHost(std::uint32_t host) {
  // Groups left without members stay in the table.
  for (auto& entry : m_groups) entry.second.members.removeHost(host);
  m_emergent.members.removeHost(host);
}

const TargetSet& MCGroups::getHosts() { return m_groups[m_baseAddress].members; }

void MCGroups::logUnknownGroup(std::uint32_t address, int second) const {
  if (m_logger)
    m_logger->logMessage("pdex.MCGroups.getGroupInfo", Logger::SEVERITY_WARNING, m_resources,
                         zorv::txt::pdex::UNKNOWN_GROUP, address, second);
  else
    std::printf("Неизвестная группа множественного вещания: (%u, %d)\n", address, second);
}

}  // namespace pdex
