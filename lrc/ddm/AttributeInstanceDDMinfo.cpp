/*
 * Keeps what is known about regions for one attribute, as two short federate lists on the owner
 * side and as a flag with borrowed set pointers on the other. The lists are searched from the
 * front and hold a federate once, a rule that both the adding methods and restore enforce. Since
 * handle 0 is refused on entry, the walking and indexing methods can return 0 for "none". Set
 * pointers are not part of a saved block, so restore sets them to null and they have to be
 * assigned again afterwards.
 */
#include "lrc/ddm/AttributeInstanceDDMinfo.h"

#include <bitset>
#include <climits>

#include "lrc/objects/FederateHandles.h"
#include "runtime/Bitmask.h"
#include "runtime/ByteReader.h"

namespace zorv {

namespace {

// Appends to a short list, growing it by 4 entries at a time.
template <typename T>
void appendByFour(std::vector<T>& list, const T& value) {
  // Asking for four more entries before the push avoids the vector's own larger growth steps: a
  // full list of 8 asks for room for 12.
  if (list.size() == list.capacity()) list.reserve(list.capacity() + 4);
  list.push_back(value);
}

// Rounds up to whole bytes, so 0 flags need 0 bytes, 8 need 1 and 9 need 2.
constexpr std::uint32_t maskBytes(std::uint32_t n) { return (n + 7) / 8; }

}  // namespace

// ---- owner side ------------------------------------------------------------------------------

bool OwnedAttributeInstanceDDMinfo::setAddressee(std::uint32_t federate, bool viaActive, std::uint32_t updateRate,
                                                 bool& isNew, bool& previousViaActive,
                                                 std::uint32_t& previousRate) {
  // The old values go out before they are overwritten, so the caller can compare both states. When
  // rate and activity are unchanged the result is false, though the previous values have been
  // written.
  for (auto& a : m_addressees) {
    if (a.federate != federate) continue;
    isNew = false;
    previousViaActive = a.viaActive;
    previousRate = a.updateRate;
    if (a.viaActive == viaActive && a.updateRate == updateRate) return false;
    a.viaActive = viaActive;
    a.updateRate = updateRate;
    return true;
  }
  // A refused handle returns before isNew is written, so after a false result the caller can't
  // rely on it unless it was set beforehand.
  if (!isFederateHandle(federate)) return false;
  isNew = true;
  appendByFour(m_addressees, AttributeProperties{federate, viaActive, updateRate});
  return true;
}

bool OwnedAttributeInstanceDDMinfo::removeAddressee(std::uint32_t federate, bool& viaActive,
                                                    std::uint32_t& updateRate) {
  for (auto it = m_addressees.begin(); it != m_addressees.end(); ++it) {
    if (it->federate != federate) continue;
    viaActive = it->viaActive;
    updateRate = it->updateRate;
    // Later entries move down one place, so an index or cursor kept across a removal may skip an
    // addressee.
    m_addressees.erase(it);
    return true;
  }
  return false;
}

bool OwnedAttributeInstanceDDMinfo::hasAddresseeViaActive() const {
  for (const auto& a : m_addressees)
    if (a.viaActive) return true;
  return false;
}

// A negative cursor starts at 0, any other advances by one. Past the end: 0, the cursor kept.
// Otherwise the cursor stops on the addressee found, or on the count when none is left.
std::uint32_t OwnedAttributeInstanceDDMinfo::getNextAddresseeViaActive(int& cursor, std::uint32_t& updateRate) const {
  // With addressees active, passive, active and a cursor of -1, the first call stops at 0, the
  // second steps to 1 and goes on to 2, and the third reaches 3 and returns 0. The INT_MAX test
  // keeps the increment from overflowing.
  if (cursor < 0)
    cursor = 0;
  else if (cursor < INT_MAX)
    ++cursor;
  const std::size_t n = m_addressees.size();
  if (static_cast<std::size_t>(cursor) >= n) return 0;
  for (std::size_t i = static_cast<std::size_t>(cursor); i < n; ++i) {
    if (!m_addressees[i].viaActive) continue;
    cursor = static_cast<int>(i);
    updateRate = m_addressees[i].updateRate;
    return m_addressees[i].federate;
  }
  cursor = static_cast<int>(n);
  return 0;
}

std::uint32_t OwnedAttributeInstanceDDMinfo::getAddressee(std::uint32_t index) const {
  return index < m_addressees.size() ? m_addressees[index].federate : 0;
}

bool OwnedAttributeInstanceDDMinfo::setUpdateRegionsSubscriber(std::uint32_t federate) {
  if (!isFederateHandle(federate)) return false;
  for (std::uint32_t f : m_updateRegionsSubscribers)
    if (f == federate) return false;
  appendByFour(m_updateRegionsSubscribers, federate);
  return true;
}

bool OwnedAttributeInstanceDDMinfo::removeUpdateRegionsSubscriber(std::uint32_t federate) {
  for (auto it = m_updateRegionsSubscribers.begin(); it != m_updateRegionsSubscribers.end(); ++it) {
    if (*it != federate) continue;
    m_updateRegionsSubscribers.erase(it);
    return true;
  }
  return false;
}

std::uint32_t OwnedAttributeInstanceDDMinfo::getUpdateRegionsSubscriber(std::uint32_t index) const {
  return index < m_updateRegionsSubscribers.size() ? m_updateRegionsSubscribers[index] : 0;
}

// u16 S, S u16 subscribers, u16 A, A entries {u16 federate, u16 rate}, ceil(A/8) active bits.
std::uint32_t OwnedAttributeInstanceDDMinfo::savedSize() const {
  const auto s = static_cast<std::uint32_t>(m_updateRegionsSubscribers.size());
  const auto a = static_cast<std::uint32_t>(m_addressees.size());
  // The 4 covers both counts. Two subscribers and three addressees need 4 + 4 + 12 + 1 = 21 bytes.
  return 4 + 2 * s + 4 * a + maskBytes(a);
}

std::uint32_t OwnedAttributeInstanceDDMinfo::save(void* buffer, std::uint32_t size) const {
  const std::uint32_t need = savedSize();
  // Unsigned negation: a need of 21 comes back as 4294967275, from which the caller gets 21 by
  // negating again.
  if (size < need) return 0u - need;
  // Handles are at most 1000 and both lists hold one entry per federate, so the counts fit.
  if (m_updateRegionsSubscribers.size() > 0xFFFF || m_addressees.size() > 0xFFFF) return 0;
  ByteWriter w(buffer, size);
  w.write(static_cast<std::uint16_t>(m_updateRegionsSubscribers.size()));
  for (std::uint32_t f : m_updateRegionsSubscribers) w.write(static_cast<std::uint16_t>(f));
  w.write(static_cast<std::uint16_t>(m_addressees.size()));
  for (const auto& a : m_addressees) {
    w.write(static_cast<std::uint16_t>(a.federate));
    w.write(static_cast<std::uint16_t>(a.updateRate));
  }
  if (!m_addressees.empty()) {
    // The mask starts as zeros, so only active addressees set a bit. Bit i belongs to entry i of
    // the list just written, which ties the mask to the list order.
    std::vector<unsigned char> mask(maskBytes(static_cast<std::uint32_t>(m_addressees.size())), 0);
    for (std::size_t i = 0; i < m_addressees.size(); ++i)
      if (m_addressees[i].viaActive) setBitToBitmask(mask.data(), static_cast<unsigned>(i), true);
    w.writeBytes(mask.data(), mask.size());
  }
  return w.ok() && w.offset() == need ? need : 0;
}

// Federate handles outside 1..1000 and a federate listed twice make the block damaged.
std::uint32_t OwnedAttributeInstanceDDMinfo::restore(const void* data, std::uint32_t size) {
  // The old content goes before anything is read, so a damaged block leaves the object empty and
  // not in its former state.
  m_updateRegionSet = nullptr;
  m_updateRegionsSubscribers.clear();
  m_addressees.clear();
  ByteReader r(data, size);
  std::uint16_t s = 0;
  if (!r.read(s)) return 0;
  std::bitset<kMaxFederateHandle + 1> seen;
  std::vector<std::uint32_t> subscribers;
  subscribers.reserve(s);
  for (std::uint16_t i = 0; i < s; ++i) {
    std::uint16_t f = 0;
    // The range test has to come before the bitset lookup, because std::bitset::test throws for a
    // position beyond its size.
    if (!r.read(f) || !isFederateHandle(f) || seen.test(f)) return 0;
    seen.set(f);
    subscribers.push_back(f);
  }
  std::uint16_t a = 0;
  if (!r.read(a)) return 0;
  std::vector<AttributeProperties> addressees;
  if (a != 0) {
    // Both blocks are claimed before the loop, so a short buffer is found here and the entry reads
    // below can't run out of data.
    const unsigned char* entries = r.take(4u * a);
    const unsigned char* mask = r.take(maskBytes(a));
    if (!entries || !mask) return 0;
    // Duplicates count per list: a federate may be both subscriber and addressee.
    seen.reset();
    addressees.reserve(a);
    ByteReader e(entries, 4u * a);
    for (std::uint16_t i = 0; i < a; ++i) {
      std::uint16_t f = 0, rate = 0;
      e.read(f);
      e.read(rate);
      if (!isFederateHandle(f) || seen.test(f)) return 0;
      seen.set(f);
      addressees.push_back(AttributeProperties{f, isBitSet(mask, i), rate});
    }
  }
  // The lists are filled in locals and moved in only now, so no failure leaves half of one behind.
  m_updateRegionsSubscribers = std::move(subscribers);
  m_addressees = std::move(addressees);
  // A good block takes at least the 4 bytes of its counts, which leaves 0 free to report damage.
  return static_cast<std::uint32_t>(r.offset());
}

// ---- subscriber side -------------------------------------------------------------------------

std::uint32_t UnownedAttributeInstanceDDMinfo::save(void* buffer, std::uint32_t size) const {
  if (size < 2) return 0u - 2u;
  ByteWriter w(buffer, size);
  w.write(static_cast<std::uint16_t>(m_defaultRemoteUpdateRegionUsed ? 1 : 0));
  return w.ok() ? 2 : 0;
}

std::uint32_t UnownedAttributeInstanceDDMinfo::restore(const void* data, std::uint32_t size) {
  m_updateRegionSet = nullptr;
  m_remoteUpdateRegionSet = nullptr;
  m_subscriptionRegionSet = nullptr;
  ByteReader r(data, size);
  std::uint16_t used = 0;
  // On short data the flag keeps its old value, although the pointers are already null.
  if (!r.read(used)) return 0;
  m_defaultRemoteUpdateRegionUsed = used != 0;
  return 2;
}

}  // namespace zorv
