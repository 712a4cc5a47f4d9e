#include "runtime/CRC32.h"

namespace zorv {

CRC32::CRC32() {
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    m_table[i] = c;
  }
}

std::uint32_t CRC32::calc(const void* data, unsigned length) {
  // The running value is the complement of the register, so 0 stands for the standard
  // initial value and the value itself is the final result.
  const unsigned char* p = static_cast<const unsigned char*>(data);
  std::uint32_t crc = ~m_value;
  for (unsigned i = 0; p && i < length; ++i) crc = (crc >> 8) ^ m_table[(crc ^ p[i]) & 0xFFu];
  m_value = ~crc;
  return m_value;
}

}  // namespace zorv
