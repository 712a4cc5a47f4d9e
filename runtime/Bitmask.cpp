/*
 * Packs flags into byte masks and keeps many masks of one width back to back in a single byte
 * vector. The free functions work on bare byte pointers and do no range checks, so the caller must
 * supply a mask long enough for the bit. In the array, mask i starts at i times the bytes per
 * mask, and setCapacity fixes that stride before masks are added. Encoding copies count, width and
 * store out; decoding rebuilds them.
 */
#include "runtime/Bitmask.h"

#include <algorithm>
#include <cstring>

namespace zorv {

// Rounds up to whole bytes: 10 bits give 1 + 1 = 2. Adding 7 first could wrap for a very large
// count.
unsigned bitmaskSize(unsigned bits) { return bits / 8 + (bits % 8 ? 1 : 0); }

bool isBitSet(const unsigned char* mask, unsigned n) { return (mask[n / 8] & (0x80u >> (n % 8))) != 0; }

void setBitToBitmask(unsigned char* mask, unsigned n, bool value) {
  unsigned char bit = static_cast<unsigned char>(0x80u >> (n % 8));
  if (value)
    mask[n / 8] |= bit;
  else
    mask[n / 8] &= static_cast<unsigned char>(~bit);
}

unsigned clearBitmask(unsigned char* mask, unsigned bits) {
  unsigned n = bitmaskSize(bits);
  if (n) std::memset(mask, 0, n);
  return n;
}

// Clearing first also zeroes the padding bits of the last byte, which equal() compares along with
// the rest.
void setBitmask(unsigned char* mask, const std::vector<bool>& bits) {
  clearBitmask(mask, static_cast<unsigned>(bits.size()));
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) setBitToBitmask(mask, static_cast<unsigned>(i), true);
}

// Searches after index, so start with -1 and pass the result back in. lastBit is inclusive, and
// index returns to -1 at the end.
bool getNextSetBit(const unsigned char* mask, int& index, unsigned lastBit) {
  unsigned long pos = index < 0 ? 0 : static_cast<unsigned long>(index) + 1;
  while (pos <= lastBit) {
    // At a byte boundary a zero byte is skipped whole: from bit 8, an empty byte 1 leads straight
    // to 16.
    if (pos % 8 == 0 && mask[pos / 8] == 0) {
      pos += 8;
      continue;
    }
    if (isBitSet(mask, static_cast<unsigned>(pos))) {
      index = static_cast<int>(pos);
      return true;
    }
    ++pos;
  }
  index = -1;
  return false;
}

unsigned char* BitmaskArray::getMask(unsigned i) {
  return i < m_count ? m_store.data() + static_cast<std::size_t>(i) * m_bytesPerMask : nullptr;
}

const unsigned char* BitmaskArray::getMask(unsigned i) const {
  return i < m_count ? m_store.data() + static_cast<std::size_t>(i) * m_bytesPerMask : nullptr;
}

bool BitmaskArray::equal(unsigned i, const unsigned char* mask) const {
  if (i >= m_count) return false;
  if (m_bytesPerMask == 0) return true;
  return mask && std::memcmp(getMask(i), mask, m_bytesPerMask) == 0;
}

void BitmaskArray::addEmptyMask() {
  m_store.resize(m_store.size() + m_bytesPerMask, 0);
  ++m_count;
}

unsigned BitmaskArray::addMask(const unsigned char* mask) {
  std::size_t at = m_store.size();
  m_store.resize(at + m_bytesPerMask, 0);
  if (mask && m_bytesPerMask) std::memcpy(m_store.data() + at, mask, m_bytesPerMask);
  return m_count++;
}

// A linear search that returns the first equal mask, so a repeated mask keeps its old index.
unsigned BitmaskArray::includeMask(const unsigned char* mask) {
  for (unsigned i = 0; i < m_count; ++i)
    if (equal(i, mask)) return i;
  return addMask(mask);
}

unsigned BitmaskArray::getEncodedLength() const { return 8 + m_count * m_bytesPerMask; }

unsigned BitmaskArray::encode(void* buffer, unsigned size) const {
  unsigned len = getEncodedLength();
  if (!buffer || size < len) return 0;
  unsigned char* p = static_cast<unsigned char*>(buffer);
  std::memcpy(p, &m_count, 4);
  std::memcpy(p + 4, &m_width, 4);
  if (!m_store.empty()) std::memcpy(p + 8, m_store.data(), static_cast<std::size_t>(m_count) * m_bytesPerMask);
  return len;
}

unsigned BitmaskArray::decode(const void* buffer, unsigned size) {
  // Emptied first, so refused input leaves an empty array rather than the old masks.
  m_count = m_width = m_bytesPerMask = 0;
  m_store.clear();
  if (!buffer || size < 8) return 0;
  const unsigned char* p = static_cast<const unsigned char*>(buffer);
  std::uint32_t count, width;
  std::memcpy(&count, p, 4);
  std::memcpy(&width, p + 4, 4);
  std::uint64_t bytes = bitmaskSize(width);
  // Computed in 64 bits so that a huge count cannot wrap and pass the size check.
  std::uint64_t total = 8 + static_cast<std::uint64_t>(count) * bytes;
  if (total > size) return 0;
  m_count = count;
  m_width = width;
  m_bytesPerMask = static_cast<std::uint32_t>(bytes);
  m_store.assign(p + 8, p + total);
  return static_cast<unsigned>(total);
}

void BitmaskArray::setCapacity(unsigned bits, unsigned masks) {
  if (bits == 0) {
    m_count = m_width = m_bytesPerMask = 0;
    m_store.clear();
    return;
  }
  unsigned newBytes = bitmaskSize(bits);
  std::size_t room;
  if (masks != 0)
    room = std::max<std::size_t>(m_count, masks);
  else if (m_bytesPerMask == 0)
    room = m_count;
  else
    room = std::max<std::size_t>(m_count, m_store.capacity() / m_bytesPerMask);
  // A new stride moves every mask: going from 8 to 12 bits, mask 1 moves from offset 1 to 2 and
  // its added byte is zero.
  if (m_count > 0 && newBytes != m_bytesPerMask) {
    std::vector<unsigned char> store;
    store.reserve(room * newBytes);
    store.resize(static_cast<std::size_t>(m_count) * newBytes, 0);
    unsigned keep = std::min(newBytes, m_bytesPerMask);
    for (unsigned i = 0; i < m_count; ++i)
      std::memcpy(store.data() + static_cast<std::size_t>(i) * newBytes,
                  m_store.data() + static_cast<std::size_t>(i) * m_bytesPerMask, keep);
    m_store.swap(store);
  } else {
    m_store.reserve(room * newBytes);
  }
  m_width = bits;
  m_bytesPerMask = newBytes;
}

}  // namespace zorv
