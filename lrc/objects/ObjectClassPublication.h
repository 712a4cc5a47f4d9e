#pragma once
// The attributes of one object class that this federate publishes, and whether the privilege
// to delete its instances is published along with them. The declaration manager keeps one per
// published class; the object manager reads it at registration and ownership acquisition.
// Callers hold the LRC mutex.
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace zorv {

class ObjectClassPublication {
 public:
  using Attributes = std::set<std::uint32_t>;
  using iterator = Attributes::const_iterator;

  ObjectClassPublication() = default;

  // True when the set holds no attribute; the implied privilege is not looked at.
  bool empty() const { return m_attributes.empty(); }
  // The privilege to delete counts as published because another attribute was published into
  // an empty set.
  bool isPrivilegeImplied() const { return m_privilegeImplied; }
  const Attributes& attributes() const { return m_attributes; }
  std::uint32_t countAttributes() const { return static_cast<std::uint32_t>(m_attributes.size()); }

  bool isPublished(std::uint32_t attribute) const;
  // True when the attribute was not in the set yet.
  bool addAttribute(std::uint32_t attribute);
  // True when the implied privilege was cleared or the attribute left the set.
  bool removeAttribute(std::uint32_t attribute);
  // Ascending, 0 after the last; previous 0 restarts at the smallest attribute.
  std::uint32_t getNextAttribute(std::uint32_t previous, iterator& cursor) const;
  // The listed attributes (sorted ascending) that the record publishes explicitly, in list
  // order; the privilege to delete also counts when it leads the list and is implied.
  void getIntersection(const std::vector<std::uint32_t>& sorted, std::vector<std::uint32_t>& out) const;

  // What another federate receives of the instances this federate registers of the class, as
  // the CRC tells it: attribute -> active. A registration addresses its first updates from
  // these, before the federate announces itself. Not saved: the CRC tells them again after a
  // restore.
  using Receipt = std::map<std::uint32_t, bool>;
  const std::map<std::uint32_t, Receipt>& subscribers() const { return m_subscribers; }
  // Replaces what the federate receives (an empty receipt: nothing) and answers what it
  // received before.
  Receipt setSubscriber(std::uint32_t federate, Receipt receipt);
  // Publications told to the CRC whose account of subscribers has not come back yet.
  std::uint32_t accountsAwaited() const { return m_accountsAwaited; }
  void awaitAccount() { ++m_accountsAwaited; }
  // False when none was awaited.
  bool accountArrived();
  void giveUpAccounts() { m_accountsAwaited = 0; }

  // u32 implied flag (0 or 1), u32 n, n u32 attribute handles ascending. save: bytes written, or
  // the size negated (as u32, nothing written) when the buffer is smaller. restore: bytes
  // consumed, 0 for short data (the set stays empty).
  std::uint32_t savedSize() const;
  std::uint32_t save(void* buffer, std::uint32_t size) const;
  std::uint32_t restore(const void* data, std::uint32_t size);

 private:
  bool m_privilegeImplied = false;
  Attributes m_attributes;
  std::map<std::uint32_t, Receipt> m_subscribers;
  std::uint32_t m_accountsAwaited = 0;
};

}  // namespace zorv
