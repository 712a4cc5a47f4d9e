/*
 * Builds value copies of other federates' regions and answers overlap questions from them. A
 * region copy is filled from a live realization, from raw region form bytes, or from a pair of
 * decoded forms, and the set copy offers the same three routes, collecting region copies in a
 * vector. Dimensions and range bounds are parallel vectors: entry i of one belongs to entry i of
 * the other, so every constructor fills both together. The overlap test itself is handed to the
 * shared overlapWalk.
 */
#include "lrc/ddm/RegionCopies.h"

#include <algorithm>
#include <cstring>

#include "hla/types/HandleFriends.h"
#include "lrc/ddm/RemoteRegions.h"

namespace zorv {

// A null realization leaves identifier 0 and empty lists. A realization without a region still
// gives its identifier and default dimensions, but no bounds and version 0.
RemoteRegionCopy::RemoteRegionCopy(const RemoteRegionRealization* realization) {
  if (!realization) return;
  m_identifier = realization->getIdentifier();
  if (const RegionBasic* region = realization->getRegion()) {
    m_version = region->getVersion();
    m_dimensions = region->getDimensions();
    m_rangeBounds = region->getBounds();
  }
  m_defaultDimensions = realization->getDefaultDimensions();
}

RemoteRegionCopy::RemoteRegionCopy(const void* form, std::uint64_t available, const std::vector<std::uint32_t>& space,
                                   std::uint32_t& used) {
  used = 0;
  RegionForm f;
  if (RegionBasic::getPropFromSerialized(form, available, f) == 0) return;
  m_identifier = f.handle;
  m_version = f.version;
  m_dimensions.reserve(f.count);
  m_rangeBounds.reserve(f.count);
  for (std::uint32_t i = 0; i < f.count; ++i) {
    std::uint16_t d;
    std::uint32_t lo, hi;
    // The packed arrays may start at any address, hence memcpy. Handles take two bytes and bounds
    // eight: for i = 1 the handle is at offset 2, the lower bound at 8 and the upper at 12.
    std::memcpy(&d, f.dimensions + 2 * i, 2);
    std::memcpy(&lo, f.bounds + 8 * i, 4);
    std::memcpy(&hi, f.bounds + 8 * i + 4, 4);
    m_dimensions.push_back(d);
    m_rangeBounds.push_back(DdmBounds{lo, hi});
  }
  // A bare region form carries no default dimensions, so they are worked out from the given space
  // and the dimensions just read.
  m_defaultDimensions = defaultDimensionsOf(m_dimensions, space);
  used = f.size;
}

RemoteRegionCopy::RemoteRegionCopy(const RealizationForm& realization, const RegionForm& region)
    : m_identifier(realization.identifier), m_version(region.version) {
  m_dimensions.reserve(region.count);
  m_rangeBounds.reserve(region.count);
  for (std::uint32_t i = 0; i < region.count; ++i) {
    std::uint16_t d;
    std::uint32_t lo, hi;
    std::memcpy(&d, region.dimensions + 2 * i, 2);
    std::memcpy(&lo, region.bounds + 8 * i, 4);
    std::memcpy(&hi, region.bounds + 8 * i + 4, 4);
    m_dimensions.push_back(d);
    m_rangeBounds.push_back(DdmBounds{lo, hi});
  }
  // Here the defaults come from the realization form as sent, so no space is needed.
  m_defaultDimensions.reserve(realization.count);
  for (std::uint32_t i = 0; i < realization.count; ++i) {
    std::uint16_t d;
    std::memcpy(&d, realization.defaults + 2 * i, 2);
    m_defaultDimensions.push_back(d);
  }
}

bool RemoteRegionCopy::isUnspecifiedDim(std::uint32_t dimension) const {
  return std::find(m_defaultDimensions.begin(), m_defaultDimensions.end(), dimension) != m_defaultDimensions.end();
}

// The result points into this copy's own vector and must not outlive it. A dimension that is
// merely a default one gives null, since just the specified dimensions are searched.
const DdmBounds* RemoteRegionCopy::getRangeBounds(std::uint32_t dimension) const {
  for (std::size_t i = 0; i < m_dimensions.size(); ++i)
    if (m_dimensions[i] == dimension) return &m_rangeBounds[i];
  return nullptr;
}

// The index is a position in the dimension list, not a dimension handle as in getRangeBounds.
bool RemoteRegionCopy::testIntersection(std::uint32_t index, std::uint32_t lower, std::uint32_t upper) const {
  if (index >= m_dimensions.size()) return false;
  return rangesOverlap(m_rangeBounds[index].lower, m_rangeBounds[index].upper, lower, upper);
}

bool RemoteRegionCopy::calcIntersection(const RegionRealizationBasic* other, const FDDmanager* fdd) const {
  if (!other) return false;
  return overlapWalk(OverlapSide{&m_dimensions, &m_rangeBounds, &m_defaultDimensions}, other->side(), fdd);
}

RemoteUpdateRegionSetCopy::RemoteUpdateRegionSetCopy(const RemoteUpdateRegionSet* set) {
  if (!set) return;
  m_identifier = set->getIdentifier();
  m_version = set->getVersion();
  m_objectHandle = set->getObjectHandle();
  m_federate = set->getFederate();
  m_regionCopies.reserve(set->getRealizations().size());
  for (const RemoteRegionRealization* r : set->getRealizations()) m_regionCopies.emplace_back(r);
}

RemoteUpdateRegionSetCopy::RemoteUpdateRegionSetCopy(std::uint32_t length, const void* forms,
                                                     const std::vector<std::uint32_t>& space) {
  const auto* p = static_cast<const unsigned char*>(forms);
  std::uint64_t at = 0;
  while (at < length && p) {
    std::uint32_t used = 0;
    RemoteRegionCopy copy(p + at, length - at, space, used);
    // Stopping at used 0 is what guarantees progress, since `at` would otherwise stay put.
    if (used == 0) {
      m_readAll = false;
      break;
    }
    // Capacity grows in steps of eight (0, 8, 16) because these lists are expected to be handled
    // in small blocks.
    if (m_regionCopies.size() == m_regionCopies.capacity()) m_regionCopies.reserve(m_regionCopies.capacity() + 8);
    m_regionCopies.push_back(std::move(copy));
    at += used;
  }
}

RemoteUpdateRegionSetCopy::RemoteUpdateRegionSetCopy(std::uint32_t federate, const SetHeaderForm& header,
                                                     const std::vector<std::pair<RealizationForm, RegionForm>>& pairs)
    : m_identifier(header.identifier), m_version(header.version), m_objectHandle(header.objectHandle),
      m_federate(federate) {
  m_regionCopies.reserve(pairs.size());
  for (const auto& pair : pairs) m_regionCopies.emplace_back(pair.first, pair.second);
}

// Null past the end doubles as the stop signal for IntSubscriptionRegionSet::calcIntersection,
// which counts up until it sees it.
const RemoteRegionCopy* RemoteUpdateRegionSetCopy::getRegion(std::uint32_t index) const {
  return index < m_regionCopies.size() ? &m_regionCopies[index] : nullptr;
}

// A set built from an interaction's region forms keeps identifier 0 and so yields no handles.
// Clearing comes first, so earlier contents vanish in that case too.
void RemoteUpdateRegionSetCopy::fillRegionHandleSet(std::set<hlaapi::RegionHandle>& handles) const {
  handles.clear();
  if (m_identifier == 0) return;
  for (const RemoteRegionCopy& c : m_regionCopies) handles.insert(hlaapi::RegionHandleFriend::create(c.getIdentifier()));
}

}  // namespace zorv
