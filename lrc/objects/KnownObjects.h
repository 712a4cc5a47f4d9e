#pragma once
// The table of the object instances a joined federate knows: those it registered, those it
// discovered and the RTI's own. Records are found by direct indexing with the two halves of the
// handle (producing federate, local id); a deleted record leaves an empty slot, so local ids
// are never handed out twice while the table lives. The table owns its records and has no lock:
// callers hold the LRC mutex.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "lrc/objects/ObjectInstanceLRC.h"

namespace zorv {

class KnownObjects {
 public:
  // The high half of the RTI's own instances.
  static constexpr std::uint32_t kRTIpart = 0xFFFF;
  // Spare slots added whenever an array grows.
  static constexpr std::size_t kSpare = 10;

  KnownObjects();
  virtual ~KnownObjects();
  KnownObjects(const KnownObjects&) = delete;
  KnownObjects& operator=(const KnownObjects&) = delete;

  // True when stored; false (the caller keeps the record) for a handle with high half 0, a
  // federate handle with local id 0, or a taken slot.
  bool addObject(std::uint32_t handle, ObjectInstanceLRC* record);
  ObjectInstanceLRC* getObject(std::uint32_t handle) const;
  // True when a record was found, destroyed and its slot emptied.
  bool deleteObject(std::uint32_t handle);
  // The highest local id ever added for the federate; 0 when none.
  std::uint32_t getMaxLocalId(std::uint32_t federate) const;
  // The next record after the cursor (a handle, 0 to start), which becomes its handle; null at
  // the end. Federates ascending, each by local id, then the RTI's when includeRTI is set.
  ObjectInstanceLRC* getNextObject(std::uint32_t& cursor, bool includeRTI) const;
  ObjectInstanceLRC* getNextObjectWithKnownClass(std::uint32_t objectClass, std::uint32_t& cursor,
                                                 bool includeRTI) const;
  std::uint32_t countObjects() const;
  // Destroys every record and every federate array; the outer arrays keep their length.
  void clear();

  // Views of the layout, for tests.
  std::size_t federateTableLength() const { return m_federates.size(); }
  std::size_t federateArrayLength(std::uint32_t federate) const;
  std::size_t federateArrayCapacity(std::uint32_t federate) const;
  std::size_t rtiTableLength() const { return m_rti.size(); }

 private:
  using Slots = std::vector<std::unique_ptr<ObjectInstanceLRC>>;
  // The slot a handle addresses, or null when no slot exists for it.
  std::unique_ptr<ObjectInstanceLRC>* slot(std::uint32_t handle) const;

  // Entry f - 1 belongs to federate f; slot l - 1 of it holds local id l.
  std::vector<std::unique_ptr<Slots>> m_federates;
  // Slot l holds handle 0xFFFF0000 + l.
  mutable Slots m_rti;  // mutable: slot() hands out its entries to const lookups
};

}  // namespace zorv
