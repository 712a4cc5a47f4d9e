#pragma once
// What identifies an object instance to the federate: its known class, its name, the federate
// that holds the privilege to delete it and the size of its attribute table, with the mapping
// between attribute handles and positions in that table. The attributes are listed class by
// class from the known class up to the class below the root, each class's in index order; the
// root's attribute (the privilege to delete) has no position.
#include <cstdint>
#include <string>

namespace zorv {

class FDDmanager;

class ObjectInstance {
 public:
  // The privilege-to-delete owner starts as the producing federate (this federate for an
  // instance it registers, the registering federate for a discovered one); it becomes this
  // federate when it acquires the privilege and 0 when it gives it up. The producing federate
  // itself stays in the high half of the object handle.
  ObjectInstance(const FDDmanager& fdd, std::uint32_t privilegeToDeleteOwner, std::uint32_t knownClass,
                 const std::wstring* name);
  ObjectInstance(const ObjectInstance&) = delete;
  ObjectInstance& operator=(const ObjectInstance&) = delete;
  virtual ~ObjectInstance();

  std::uint32_t getPrivilegeToDeleteOwner() const { return m_privilegeToDeleteOwner; }
  void setPrivilegeToDeleteOwner(std::uint32_t federate) { m_privilegeToDeleteOwner = federate; }
  std::uint32_t getKnownClass() const { return m_knownClass; }
  // The instance's name (owned by the object manager's name tables), or null.
  const std::wstring* getName() const { return m_name; }
  void setName(const std::wstring* name) { m_name = name; }
  std::uint32_t getAttributeCount() const { return m_attributeCount; }

  // Position of the attribute in the table; -1 when it has none.
  int getAttributeIndex(const FDDmanager& fdd, std::uint32_t attribute) const;
  // The attribute at a position; 0 outside the table.
  std::uint32_t getAttributeId(const FDDmanager& fdd, int index) const;

 protected:
  std::uint32_t m_privilegeToDeleteOwner;
  std::uint32_t m_knownClass;
  const std::wstring* m_name;
  std::uint32_t m_attributeCount;
};

}  // namespace zorv
