#pragma once
// A sorted set of daemon hosts (IPv4 words in network byte order), ordered by the word's
// value as held in memory, so that every daemon sorts alike: member positions on the wire
// depend on it. Sizes and positions are one byte on the wire, so a set holds at most 255.
#include <cstdint>
#include <map>
#include <vector>

namespace pdex {

class TargetSet {
 public:
  using const_iterator = std::vector<std::uint32_t>::const_iterator;
  using const_reverse_iterator = std::vector<std::uint32_t>::const_reverse_iterator;

  TargetSet() = default;
  explicit TargetSet(std::uint8_t n) { reserve(n); }
  // The hosts of a recipient map (host -> local indexes); the map's order is the set's.
  explicit TargetSet(const std::map<std::uint32_t, std::vector<std::uint8_t>>& recipients);

  void reserve(std::uint8_t n) { m_hosts.reserve(n); }
  std::size_t getSize() const { return m_hosts.size(); }
  bool contains(std::uint32_t host) const;
  // Index of the host in the set, -1 when absent.
  int getHostPosition(std::uint32_t host) const;
  std::uint32_t getHost(std::uint8_t index) const { return m_hosts[index]; }
  // A host already present is not added again.
  void addHost(std::uint32_t host);
  void removeHost(std::uint32_t host);

  const_iterator begin() const { return m_hosts.begin(); }
  const_iterator end() const { return m_hosts.end(); }
  const_reverse_iterator rbegin() const { return m_hosts.rbegin(); }
  const_reverse_iterator rend() const { return m_hosts.rend(); }
  const std::vector<std::uint32_t>& hosts() const { return m_hosts; }

  bool operator==(const TargetSet& other) const { return m_hosts == other.m_hosts; }
  bool operator!=(const TargetSet& other) const { return m_hosts != other.m_hosts; }
  // Lexicographic; a proper prefix sorts first.
  bool operator<(const TargetSet& other) const { return m_hosts < other.m_hosts; }

 private:
  std::vector<std::uint32_t> m_hosts;
};

}  // namespace pdex
