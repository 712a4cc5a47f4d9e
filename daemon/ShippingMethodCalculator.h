#pragma once
// Chooses how a best-effort message reaches a set of daemon hosts: one unicast copy per host,
// some multicast groups, or a mix. The cost K weighs every send after the first against
// every delivery nobody asked for; the multicast management rates target sets and groups
// with the same cost times their traffic. Used under the multicast facade's mutex only; it
// marks the groups of the table while it works and clears the marks before it answers.
#include <cstdint>
#include <utility>
#include <vector>

#include "daemon/BEMSettings.h"
#include "daemon/MCGroups.h"

namespace pdex {

// (host address, false) or (group address, true).
using ShippingPoint = std::pair<std::uint32_t, bool>;
using ShippingMethod = std::vector<ShippingPoint>;

class ShippingMethodCalculator {
 public:
  ShippingMethodCalculator(const BEMSettings& settings, MCGroups& groups);

  // exact (may be null): true when one group reaches exactly the targets.
  ShippingMethod calculateShippingMethod(const TargetSet& targets, std::uint32_t sender, bool* exact);
  double calculateK(const ShippingMethod& method, std::uint64_t wanted, std::uint32_t sender);
  // The group first, then the old entries less the unicast ones the group reaches.
  ShippingMethod appendMCGroupToSM(const ShippingMethod& method, const MCGroups::GroupInfo& group);
  double calculateRating(const TargetSet& targets, double bytes);
  double calculateRating(MCGroups::GroupInfo& group, double bytes);

  double getCos() const { return m_cos; }
  double getSin() const { return m_sin; }

 private:
  std::uint64_t m_maxGroupsInSend;
  double m_cos;
  double m_sin;
  MCGroups& m_groups;
};

}  // namespace pdex
