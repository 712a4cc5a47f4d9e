/*
 * Keeps the published attributes of an object class together with the receipt of each subscribing
 * federate and a count of accounts still awaited. The delete privilege can be published without
 * being in the attribute set: a flag marks it as implied, adding and removing attributes maintain
 * that flag, and the publication test and the intersection honour it. Saving writes only the flag
 * and the attributes, so restoring starts with no subscribers and nothing awaited.
 */
#include "lrc/objects/ObjectClassPublication.h"

#include "fdd/FDDmanager.h"
#include "runtime/ByteReader.h"

namespace zorv {

namespace {

constexpr std::uint32_t kPrivilege = FDDmanager::attributePrivToDeleteId;

}  // namespace

bool ObjectClassPublication::isPublished(std::uint32_t attribute) const {
  return m_attributes.count(attribute) != 0 || (attribute == kPrivilege && m_privilegeImplied);
}

// The first ordinary attribute added to an empty set brings the privilege along as implied. Adding
// the privilege itself makes it a real member and clears the flag, so it is never recorded both
// ways.
bool ObjectClassPublication::addAttribute(std::uint32_t attribute) {
  if (m_attributes.count(attribute) != 0) return false;
  if (attribute == kPrivilege)
    m_privilegeImplied = false;
  else if (m_attributes.empty())
    m_privilegeImplied = true;
  m_attributes.insert(attribute);
  return true;
}

// An implied privilege is withdrawn by clearing the flag alone, and the other attributes stay.
// Once the last member leaves, the implied privilege goes with it.
bool ObjectClassPublication::removeAttribute(std::uint32_t attribute) {
  if (attribute == kPrivilege && m_privilegeImplied) {
    m_privilegeImplied = false;
    return true;
  }
  if (m_attributes.erase(attribute) == 0) return false;
  if (m_attributes.empty()) m_privilegeImplied = false;
  return true;
}

// Returns the receipt held before, empty if there was none. An empty new receipt removes the
// federate, so the map holds no empty entries.
ObjectClassPublication::Receipt ObjectClassPublication::setSubscriber(std::uint32_t federate, Receipt receipt) {
  Receipt before;
  auto it = m_subscribers.find(federate);
  if (it != m_subscribers.end()) {
    before = std::move(it->second);
    if (receipt.empty())
      m_subscribers.erase(it);
    else
      it->second = std::move(receipt);
  } else if (!receipt.empty()) {
    m_subscribers.emplace(federate, std::move(receipt));
  }
  return before;
}

bool ObjectClassPublication::accountArrived() {
  if (m_accountsAwaited == 0) return false;
  --m_accountsAwaited;
  return true;
}

// Pass 0 to start, then the previous result; 0 marks the end. An implied privilege is not listed.
// The element under the cursor must not be erased between calls.
std::uint32_t ObjectClassPublication::getNextAttribute(std::uint32_t previous, iterator& cursor) const {
  if (previous == 0)
    cursor = m_attributes.begin();
  else if (cursor != m_attributes.end())
    ++cursor;
  return cursor == m_attributes.end() ? 0 : *cursor;
}

void ObjectClassPublication::getIntersection(const std::vector<std::uint32_t>& sorted,
                                             std::vector<std::uint32_t>& out) const {
  out.clear();
  if (sorted.empty() || m_attributes.empty()) return;
  auto a = sorted.begin();
  // The implied privilege is looked for only at the front of the list, which relies on it sorting
  // before the other handles.
  if (*a == kPrivilege && m_privilegeImplied && m_attributes.count(kPrivilege) == 0) {
    out.push_back(kPrivilege);
    ++a;
  }
  auto b = m_attributes.begin();
  while (a != sorted.end() && b != m_attributes.end()) {
    if (*a == *b) {
      out.push_back(*a);
      ++a;
      ++b;
    } else if (*a < *b) {
      ++a;
    } else {
      ++b;
    }
  }
}

std::uint32_t ObjectClassPublication::savedSize() const {
  return 8 + 4 * static_cast<std::uint32_t>(m_attributes.size());
}

std::uint32_t ObjectClassPublication::save(void* buffer, std::uint32_t size) const {
  const std::uint32_t need = savedSize();
  // Reports the size needed as a negated unsigned value: three attributes need 20 bytes, so a
  // smaller buffer gives 4294967276.
  if (size < need) return 0u - need;
  ByteWriter w(buffer, size);
  w.write(static_cast<std::uint32_t>(m_privilegeImplied ? 1 : 0));
  w.write(static_cast<std::uint32_t>(m_attributes.size()));
  for (std::uint32_t a : m_attributes) w.write(a);
  return w.ok() && w.offset() == need ? need : 0;
}

// Returns the bytes consumed, or 0 on failure. The old contents are already gone by then.
std::uint32_t ObjectClassPublication::restore(const void* data, std::uint32_t size) {
  m_attributes.clear();
  m_subscribers.clear();
  m_accountsAwaited = 0;
  ByteReader r(data, size);
  std::uint32_t flag = 0, n = 0;
  if (!r.read(flag) || !r.read(n)) return 0;
  m_privilegeImplied = flag != 0;
  // Counted in 64 bits: a count near 2^32 must not wrap into a small size.
  if (static_cast<std::uint64_t>(n) * 4 > r.remaining()) return 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint32_t a = 0;
    r.read(a);
    m_attributes.insert(a);
  }
  return static_cast<std::uint32_t>(r.offset());
}

}  // namespace zorv
