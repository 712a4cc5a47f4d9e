/*
 * Finds a cheap mix of multicast groups and unicast copies for a set of hosts by greedy search.
 * The search starts with one unicast point per target and in each round swaps covered points for
 * the group that lowers the price most. The same search rates a group by what reaching its members
 * would cost without it. Marks on the shared groups are its working state, so two searches over
 * the same groups must not overlap.
 */
#include "daemon/ShippingMethodCalculator.h"

#include <cfloat>
#include <cmath>

namespace pdex {

namespace {
// A method this cheap is taken at once.
constexpr double kGoodEnough = 0.001;
}  // namespace

ShippingMethodCalculator::ShippingMethodCalculator(const BEMSettings& settings, MCGroups& groups)
    : m_maxGroupsInSend(settings.maxGroupsInSend), m_groups(groups) {
  // Single precision throughout, as every daemon computes it.
  const float radians = (settings.costs / 180.0f) * 3.1415927f;
  // The angle weighs sends against surplus deliveries: at 0 degrees only sends cost, near 90
  // almost only surplus does.
  m_cos = static_cast<double>(std::cos(radians));
  m_sin = static_cast<double>(std::sin(radians));
}

double ShippingMethodCalculator::calculateK(const ShippingMethod& method, std::uint64_t wanted, std::uint32_t sender) {
  std::uint64_t deliveries = 0;
  for (const ShippingPoint& p : method) {
    if (!p.second) {
      deliveries += 1;
      continue;
    }
    const MCGroups::GroupInfo& g = m_groups.getGroupInfo(p.first);
    std::uint64_t n = static_cast<std::uint8_t>(g.members.getSize());
    if (g.members.contains(sender)) n -= 1;
    deliveries += n;
  }
  // Both differences wrap below zero, which prices such a method out.
  const std::uint64_t sends = static_cast<std::uint64_t>(method.size()) - 1;
  // With three targets at 45 degrees, three unicasts cost 2 * 0.707 = 1.414; one group reaching
  // four hosts besides the sender costs 1 * 0.707, so it wins.
  const std::uint64_t surplus = deliveries - wanted;
  return std::fabs(m_cos * static_cast<double>(sends)) + std::fabs(m_sin * static_cast<double>(surplus));
}

ShippingMethod ShippingMethodCalculator::appendMCGroupToSM(const ShippingMethod& method,
                                                          const MCGroups::GroupInfo& group) {
  ShippingMethod result;
  result.reserve(method.size() + 1);
  result.emplace_back(group.address, true);
  // The unicast entries are in ascending order, like the members: one walk finds them.
  auto member = group.members.begin();
  for (const ShippingPoint& p : method) {
    if (!p.second) {
      while (member != group.members.end() && *member < p.first) ++member;
      if (member != group.members.end() && *member == p.first) continue;
    }
    // Groups chosen earlier stay even where they overlap the new one; hosts reached twice then
    // count as surplus. Unicast order is kept, which the next walk relies on.
    result.push_back(p);
  }
  return result;
}

ShippingMethod ShippingMethodCalculator::calculateShippingMethod(const TargetSet& targets, std::uint32_t sender,
                                                                 bool* exact) {
  ShippingMethod method;
  method.reserve(targets.getSize());
  for (std::uint32_t host : targets) method.emplace_back(host, false);
  const std::uint8_t count = static_cast<std::uint8_t>(targets.getSize());
  if (count == 1) {
    if (exact) *exact = true;
    return method;
  }
  for (std::uint64_t step = 0; step < m_maxGroupsInSend; ++step) {
    double k0 = calculateK(method, count, sender);
    MCGroups::GroupInfo* best = nullptr;
    bool done = false;
    for (auto& entry : m_groups) {
      MCGroups::GroupInfo& g = entry.second;
      if (g.mark) continue;
      const double k = calculateK(appendMCGroupToSM(method, g), count, sender);
      // Only a strictly lower price counts, so on a tie the earlier choice stands.
      if (!(k < k0)) continue;
      best = &g;
      if (k <= kGoodEnough) {
        done = true;
        break;
      }
      k0 = k;
    }
    if (!best) break;
    method = appendMCGroupToSM(method, *best);
    // Keeps later rounds from picking this group again.
    best->mark = 1;
    if (done) break;
  }
  if (exact) {
    *exact = false;
    // A lone group has displaced every unicast point, so it covers all targets; equal counts then
    // mean it reaches no other host besides the sender.
    if (method.size() == 1 && method[0].second) {
      const MCGroups::GroupInfo& g = m_groups.getGroupInfo(method[0].first);
      std::uint8_t reached = static_cast<std::uint8_t>(g.members.getSize());
      if (g.members.contains(sender)) --reached;
      *exact = count == reached;
    }
  }
  for (auto& entry : m_groups) entry.second.mark = 0;
  return method;
}

double ShippingMethodCalculator::calculateRating(const TargetSet& targets, double bytes) {
  const ShippingMethod method = calculateShippingMethod(targets, 0, nullptr);
  return calculateK(method, static_cast<std::uint8_t>(targets.getSize()), 0) * bytes;
}

double ShippingMethodCalculator::calculateRating(MCGroups::GroupInfo& group, double bytes) {
  // The base group gets the highest possible rating without a search.
  if (group.address == m_groups.getBaseGroupAddress()) return DBL_MAX;
  // The group may not reach its own members.
  group.mark = 1;
  const TargetSet members = group.members;
  const double rating = calculateRating(members, bytes);
  // A one-member set returns before the marks are cleared; none is to stay set.
  group.mark = 0;
  return rating;
}

}  // namespace pdex
