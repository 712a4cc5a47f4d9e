/*
 * Maps attribute handles (class in the high 16 bits, index from 1 in the low 16) to table
 * positions and back by walking from the known class up its superclasses. Both directions must
 * count in the same order to stay inverse.
 */
#include "lrc/objects/ObjectInstance.h"

#include "fdd/FDDmanager.h"

namespace zorv {

ObjectInstance::ObjectInstance(const FDDmanager& fdd, std::uint32_t privilegeToDeleteOwner, std::uint32_t knownClass,
                               const std::wstring* name)
    : m_privilegeToDeleteOwner(privilegeToDeleteOwner),
      m_knownClass(knownClass),
      m_name(name),
      m_attributeCount(fdd.countAttributesInClass(knownClass)) {}

ObjectInstance::~ObjectInstance() = default;

// The superclass chain of the FDD is finite (a superclass has a smaller handle); the walk is
// bounded by the class count all the same.
int ObjectInstance::getAttributeIndex(const FDDmanager& fdd, std::uint32_t attribute) const {
  const std::uint32_t cls = attribute >> 16;
  const std::uint32_t index = attribute & 0xFFFF;
  if (cls == 0 || index == 0 || m_knownClass == 0) return -1;
  std::uint64_t before = 0;
  std::uint32_t c = m_knownClass;
  for (std::uint32_t steps = fdd.getObjectClassCount(); c != cls; --steps) {
    if (c == 0 || steps == 0) return -1;
    // With 2 attributes in the known class and 3 in its superclass 3, handle 0x00030002 gets
    // position 2 + 2 - 1 = 3.
    before += fdd.getAttributeCount(c);
    c = fdd.getSuperclassForObjectClass(c);
  }
  if (index > fdd.getAttributeCount(cls)) return -1;
  const std::uint64_t position = before + index - 1;
  // Drops the root's attribute, whose position would lie past the table.
  return position < m_attributeCount ? static_cast<int>(position) : -1;
}

std::uint32_t ObjectInstance::getAttributeId(const FDDmanager& fdd, int index) const {
  if (index < 0 || static_cast<std::uint32_t>(index) >= m_attributeCount || m_knownClass == 0) return 0;
  std::uint32_t rest = static_cast<std::uint32_t>(index);
  std::uint32_t c = m_knownClass;
  for (std::uint32_t steps = fdd.getObjectClassCount(); steps != 0; --steps) {
    const std::uint32_t count = fdd.getAttributeCount(c);
    // Position 3 of that example leaves 3 - 2 = 1 in class 3, giving 0x00030002.
    if (rest < count) return (c << 16) | (rest + 1);
    rest -= count;
    c = fdd.getSuperclassForObjectClass(c);
    if (c == 0) return 0;
  }
  return 0;
}

}  // namespace zorv
