#pragma once
// Incremental standard CRC-32 (IEEE 802.3; the value zlib's crc32 gives).
#include <cstdint>

namespace zorv {

class CRC32 {
 public:
  CRC32();
  // Adds the bytes and returns the CRC-32 of everything given since construction.
  std::uint32_t calc(const void* data, unsigned length);
  std::uint32_t value() const { return m_value; }

 private:
  std::uint32_t m_value = 0;
  std::uint32_t m_table[256];
};

}  // namespace zorv
