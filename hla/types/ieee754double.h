#pragma once
// A double seen as its IEEE 754 bit pattern: sign (bit 63), biased exponent (bits 52-62) and
// mantissa (bits 0-51). The float logical time works on these fields with integer operations.
#include <cstdint>
#include <cstring>

namespace zorv {

struct _ieee754double {
  std::uint64_t bits = 0;

  _ieee754double() = default;
  _ieee754double(double value) { std::memcpy(&bits, &value, sizeof bits); }
  static _ieee754double fromBits(std::uint64_t b) {
    _ieee754double d;
    d.bits = b;
    return d;
  }

  double value() const {
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  unsigned sign() const { return static_cast<unsigned>(bits >> 63); }
  unsigned exponent() const { return static_cast<unsigned>((bits >> 52) & 0x7FF); }
  std::uint64_t mantissa() const { return bits & 0xFFFFFFFFFFFFFull; }
};

// Bit patterns of the float time's fixed values.
constexpr std::uint64_t kFloatFinalBits = 0x7FEFFFFFFFFFFFFFull;  // largest finite double
constexpr std::uint64_t kFloatEpsilonBits = 0x0000000000000001ull;  // smallest subnormal

// Big-endian 8-byte form of the logical times.
inline void putBigEndian64(unsigned char* p, std::uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<unsigned char>(v);
    v >>= 8;
  }
}
inline std::uint64_t getBigEndian64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace zorv
