#pragma once
// Bit masks, most significant bit first (bit 0 = 0x80 of byte 0), and packed arrays of them.
#include <cstdint>
#include <vector>

namespace zorv {

unsigned bitmaskSize(unsigned bits);
bool isBitSet(const unsigned char* mask, unsigned n);
void setBitToBitmask(unsigned char* mask, unsigned n, bool value);
unsigned clearBitmask(unsigned char* mask, unsigned bits);
void setBitmask(unsigned char* mask, const std::vector<bool>& bits);
bool getNextSetBit(const unsigned char* mask, int& index, unsigned lastBit);

// Equal-width masks one after another. Wire form (little-endian): u32 count, u32 width, masks.
class BitmaskArray {
 public:
  BitmaskArray() = default;
  BitmaskArray(const BitmaskArray& other) = default;
  BitmaskArray& operator=(const BitmaskArray& other) = default;

  unsigned count() const { return m_count; }
  unsigned width() const { return m_width; }
  unsigned bytesPerMask() const { return m_bytesPerMask; }

  unsigned char* getMask(unsigned i);
  const unsigned char* getMask(unsigned i) const;
  bool equal(unsigned i, const unsigned char* mask) const;
  void addEmptyMask();
  unsigned addMask(const unsigned char* mask);
  unsigned includeMask(const unsigned char* mask);
  unsigned getEncodedLength() const;
  unsigned encode(void* buffer, unsigned size) const;
  unsigned decode(const void* buffer, unsigned size);
  void setCapacity(unsigned bits, unsigned masks);

 private:
  std::uint32_t m_count = 0;
  std::uint32_t m_width = 0;
  std::uint32_t m_bytesPerMask = 0;
  std::vector<unsigned char> m_store;
};

}  // namespace zorv
