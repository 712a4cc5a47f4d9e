/*
 * Keeps host addresses in one ascending, duplicate-free vector, so that lookups and changes alike
 * find their place by binary search.
 */
#include "daemon/TargetSet.h"

#include <algorithm>

namespace pdex {

// A map yields its keys ascending and unique, so appending them needs no sort.
TargetSet::TargetSet(const std::map<std::uint32_t, std::vector<std::uint8_t>>& recipients) {
  m_hosts.reserve(recipients.size());
  for (const auto& entry : recipients) m_hosts.push_back(entry.first);
}

bool TargetSet::contains(std::uint32_t host) const { return std::binary_search(m_hosts.begin(), m_hosts.end(), host); }

// Adding or removing a lower host shifts this: in {3, 7, 9}, 7 gives 1, 8 gives -1.
int TargetSet::getHostPosition(std::uint32_t host) const {
  auto it = std::lower_bound(m_hosts.begin(), m_hosts.end(), host);
  if (it == m_hosts.end() || *it != host) return -1;
  return static_cast<int>(it - m_hosts.begin());
}

void TargetSet::addHost(std::uint32_t host) {
  auto it = std::lower_bound(m_hosts.begin(), m_hosts.end(), host);
  if (it == m_hosts.end() || *it != host) m_hosts.insert(it, host);
}

void TargetSet::removeHost(std::uint32_t host) {
  auto it = std::lower_bound(m_hosts.begin(), m_hosts.end(), host);
  if (it != m_hosts.end() && *it == host) m_hosts.erase(it);
}

}  // namespace pdex
