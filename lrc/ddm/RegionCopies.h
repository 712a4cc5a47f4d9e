#pragma once
// Other federates' regions as values: a copy of a remote update region set kept with a
// reflection until its callback has run, and the region forms that an interaction carries,
// read into copies realised in the interaction class's space. Copies enter no cache and refer
// to no registry. No locking: callers hold the LRC mutex.
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "hla/api/flavour.h"
#include "lrc/ddm/Region.h"
#include "lrc/ddm/RegionSets.h"

#include <RTI/Handle.h>

namespace zorv {

class RemoteRegionRealization;
class RemoteUpdateRegionSet;

class RemoteRegionCopy {
 public:
  explicit RemoteRegionCopy(const RemoteRegionRealization* realization);
  // From a region form of which `available` bytes are present; identifier 0, no dimensions and
  // used 0 when it cannot be read.
  RemoteRegionCopy(const void* form, std::uint64_t available, const std::vector<std::uint32_t>& space,
                   std::uint32_t& used);
  // One realization of a received update region set: its realization form and the region form
  // behind it, both already checked against the bytes present.
  RemoteRegionCopy(const RealizationForm& realization, const RegionForm& region);

  std::uint64_t getIdentifier() const { return m_identifier; }
  std::uint32_t getVersion() const { return m_version; }
  const std::vector<std::uint32_t>& getDimensions() const { return m_dimensions; }
  const std::vector<std::uint32_t>& getDefaultDimensions() const { return m_defaultDimensions; }
  bool isUnspecifiedDim(std::uint32_t dimension) const;
  const DdmBounds* getRangeBounds(std::uint32_t dimension) const;
  bool isEmptyRealization() const { return m_dimensions.empty() && m_defaultDimensions.empty(); }
  bool testIntersection(std::uint32_t index, std::uint32_t lower, std::uint32_t upper) const;
  bool calcIntersection(const RegionRealizationBasic* other, const FDDmanager* fdd) const;
  bool isIntersected(const RegionRealizationBasic* other, const FDDmanager* fdd) const {
    return calcIntersection(other, fdd);
  }

 private:
  std::uint64_t m_identifier = 0;
  std::uint32_t m_version = 0;
  std::vector<std::uint32_t> m_dimensions;
  std::vector<std::uint32_t> m_defaultDimensions;
  std::vector<DdmBounds> m_rangeBounds;
};

class RemoteUpdateRegionSetCopy {
 public:
  explicit RemoteUpdateRegionSetCopy(const RemoteUpdateRegionSet* set);
  // Region forms one after another over `length` bytes. A form that cannot be read ends the
  // list there, so the copy never loops without advancing; readAll() tells whether every byte
  // was used.
  RemoteUpdateRegionSetCopy(std::uint32_t length, const void* forms, const std::vector<std::uint32_t>& space);
  // A sender's update region set as its message 129 told it (forms already checked).
  RemoteUpdateRegionSetCopy(std::uint32_t federate, const SetHeaderForm& header,
                            const std::vector<std::pair<RealizationForm, RegionForm>>& pairs);

  std::uint64_t getIdentifier() const { return m_identifier; }
  std::uint32_t getVersion() const { return m_version; }
  std::uint32_t getObjectHandle() const { return m_objectHandle; }
  std::uint32_t getFederate() const { return m_federate; }
  bool readAll() const { return m_readAll; }
  std::uint32_t countRegions() const { return static_cast<std::uint32_t>(m_regionCopies.size()); }
  const RemoteRegionCopy* getRegion(std::uint32_t index) const;
  void fillRegionHandleSet(std::set<hlaapi::RegionHandle>& handles) const;

 private:
  std::uint64_t m_identifier = 0;
  std::uint32_t m_version = 0;
  std::uint32_t m_objectHandle = 0;
  std::uint32_t m_federate = 0;
  bool m_readAll = true;
  std::vector<RemoteRegionCopy> m_regionCopies;
};

}  // namespace zorv
