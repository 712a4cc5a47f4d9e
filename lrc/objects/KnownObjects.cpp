// The table of known object instances: two levels of slots addressed by the halves of a handle.
#include "lrc/objects/KnownObjects.h"

namespace zorv {

namespace {

// Handle 0x0003000A splits into federate 3 and local id 10.
constexpr std::uint32_t federatePart(std::uint32_t handle) { return handle >> 16; }
constexpr std::uint32_t localPart(std::uint32_t handle) { return handle & 0xFFFF; }

}  // namespace

KnownObjects::KnownObjects() : m_federates(kSpare), m_rti(kSpare) {}

KnownObjects::~KnownObjects() = default;

// The RTI's local ids index from 0, those of federates from 1, hence the - 1 below and the refusal
// of local id 0. The slot returned may be empty, and the pointer to it may dangle once addObject
// grows the array.
std::unique_ptr<ObjectInstanceLRC>* KnownObjects::slot(std::uint32_t handle) const {
  const std::uint32_t federate = federatePart(handle);
  const std::uint32_t local = localPart(handle);
  if (federate == 0) return nullptr;
  if (federate == kRTIpart) {
    if (local >= m_rti.size()) return nullptr;
    return &m_rti[local];
  }
  if (local == 0 || federate > m_federates.size()) return nullptr;
  Slots* slots = m_federates[federate - 1].get();
  if (!slots || local > slots->size()) return nullptr;
  return &(*slots)[local - 1];
}

bool KnownObjects::addObject(std::uint32_t handle, ObjectInstanceLRC* record) {
  const std::uint32_t federate = federatePart(handle);
  const std::uint32_t local = localPart(handle);
  if (federate == 0 || !record) return false;
  std::unique_ptr<ObjectInstanceLRC>* target = nullptr;
  if (federate == kRTIpart) {
    // Local id 12 in a table of 10 slots grows it to 22.
    if (local >= m_rti.size()) m_rti.resize(local + kSpare);
    target = &m_rti[local];
  } else {
    if (local == 0) return false;
    if (federate > m_federates.size()) m_federates.resize(federate + kSpare);
    std::unique_ptr<Slots>& slots = m_federates[federate - 1];
    if (!slots) slots = std::make_unique<Slots>();
    // Spare room is reserved but not added to the size, because getMaxLocalId reads the size as
    // the highest local id: adding id 5 first gives size 5 and room for at least 15.
    if (local > slots->capacity()) slots->reserve(local + kSpare);
    if (local > slots->size()) slots->resize(local);
    target = &(*slots)[local - 1];
  }
  // Ownership passes only at the reset below, so after a false result the caller still owns the
  // record.
  if (*target) return false;
  target->reset(record);
  return true;
}

ObjectInstanceLRC* KnownObjects::getObject(std::uint32_t handle) const {
  std::unique_ptr<ObjectInstanceLRC>* found = slot(handle);
  return found ? found->get() : nullptr;
}

bool KnownObjects::deleteObject(std::uint32_t handle) {
  std::unique_ptr<ObjectInstanceLRC>* found = slot(handle);
  if (!found || !*found) return false;
  // The slot itself stays, so the array length and getMaxLocalId do not drop.
  found->reset();
  return true;
}

std::uint32_t KnownObjects::getMaxLocalId(std::uint32_t federate) const {
  if (federate == 0 || federate > m_federates.size() || !m_federates[federate - 1]) return 0;
  return static_cast<std::uint32_t>(m_federates[federate - 1]->size());
}

ObjectInstanceLRC* KnownObjects::getNextObject(std::uint32_t& cursor, bool includeRTI) const {
  std::uint32_t federate = federatePart(cursor);
  // The + 1 does not carry into the federate half; past the end of an array the inner loop finds
  // nothing and the walk moves to the next federate.
  std::uint32_t next = localPart(cursor) + 1;
  if (federate != kRTIpart) {
    if (federate == 0) {
      federate = 1;
      next = 1;
    }
    // Setting next back to 1 lets only the first federate visited resume in mid-array.
    for (; federate <= m_federates.size(); ++federate, next = 1) {
      const Slots* slots = m_federates[federate - 1].get();
      if (!slots) continue;
      for (std::uint32_t local = next; local <= slots->size(); ++local) {
        if (ObjectInstanceLRC* record = (*slots)[local - 1].get()) {
          cursor = (federate << 16) | local;
          return record;
        }
      }
    }
    // RTI slots count from 0; a cursor already among them skips this and resumes after its own
    // slot.
    next = 0;
  }
  if (!includeRTI) return nullptr;
  for (std::uint32_t local = next; local < m_rti.size(); ++local) {
    if (ObjectInstanceLRC* record = m_rti[local].get()) {
      cursor = (kRTIpart << 16) | local;
      return record;
    }
  }
  // The cursor still names the last record found, so calling again searches on from there.
  return nullptr;
}

ObjectInstanceLRC* KnownObjects::getNextObjectWithKnownClass(std::uint32_t objectClass, std::uint32_t& cursor,
                                                             bool includeRTI) const {
  // Records of other classes move the cursor too, so a null result leaves it at the last record
  // looked at.
  while (ObjectInstanceLRC* record = getNextObject(cursor, includeRTI))
    if (record->getKnownClass() == objectClass) return record;
  return nullptr;
}

std::uint32_t KnownObjects::countObjects() const {
  std::uint32_t count = 0;
  std::uint32_t cursor = 0;
  while (getNextObject(cursor, true)) ++count;
  return count;
}

void KnownObjects::clear() {
  // Dropping the arrays takes their lengths along, so getMaxLocalId returns 0 afterwards; the RTI
  // slots are only emptied.
  for (auto& slots : m_federates) slots.reset();
  for (auto& record : m_rti) record.reset();
}

std::size_t KnownObjects::federateArrayLength(std::uint32_t federate) const {
  return getMaxLocalId(federate);
}

std::size_t KnownObjects::federateArrayCapacity(std::uint32_t federate) const {
  if (federate == 0 || federate > m_federates.size() || !m_federates[federate - 1]) return 0;
  return m_federates[federate - 1]->capacity();
}

}  // namespace zorv
