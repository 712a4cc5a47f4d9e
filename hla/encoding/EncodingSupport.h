#pragma once
// Helpers shared by the encoding classes: their one way of failing, the padding rule and
// big-endian counts.
#include <RTI/encoding/DataElement.h>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorv {
namespace enc {

// Throws rti1516e::EncoderException carrying own exception text `entry`.
[[noreturn]] void throwEncoder(unsigned entry);

// Entries of the own exception texts that the encoding classes use.
enum : unsigned {
  kBufferTooSmall = 1,
  kInvalidData = 2,
  kInvalidEncoding = 3,
  kInvalidPointer = 4,
  kIndexOutOfRange = 5,
  kNoValue = 6,
  kNoRecordStructure = 7,
  kEmptyArray = 8,
  kElementTypeMismatch = 9,
  kUnknownVariant = 10,
  kDiscriminantNotUnique = 11,
  kDiscriminantTypeMismatch = 12,
  kValueTypeMismatch = 13,
  kNoCurrentVariant = 14,
};

// Zero octets that bring offset up to a multiple of boundary. A boundary of 0 (outside the
// data model, only a foreign element can report it) aligns nothing instead of dividing by 0.
inline std::size_t pad(std::size_t offset, unsigned boundary) {
  if (boundary <= 1) return 0;
  std::size_t r = offset % boundary;
  return r ? boundary - r : 0;
}

inline void appendU32BE(std::vector<rti1516e::Octet>& out, std::uint32_t v) {
  out.push_back(static_cast<rti1516e::Octet>(v >> 24));
  out.push_back(static_cast<rti1516e::Octet>(v >> 16));
  out.push_back(static_cast<rti1516e::Octet>(v >> 8));
  out.push_back(static_cast<rti1516e::Octet>(v));
}

inline void putU32BE(unsigned char* out, std::uint32_t v) {
  out[0] = static_cast<unsigned char>(v >> 24);
  out[1] = static_cast<unsigned char>(v >> 16);
  out[2] = static_cast<unsigned char>(v >> 8);
  out[3] = static_cast<unsigned char>(v);
}

inline std::uint32_t getU32BE(const void* in) {
  const unsigned char* p = static_cast<const unsigned char*>(in);
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         std::uint32_t(p[3]);
}

// Grows the buffer's storage at most once, to exactly what `total` more octets need.
inline void reserveFor(std::vector<rti1516e::Octet>& buffer, std::size_t total) {
  if (buffer.capacity() - buffer.size() < total) buffer.reserve(buffer.size() + total);
}

inline void appendZeros(std::vector<rti1516e::Octet>& buffer, std::size_t n) {
  buffer.insert(buffer.end(), n, rti1516e::Octet(0));
}

// The composites' encode(): the octets of encodeInto into a fresh buffer.
inline rti1516e::VariableLengthData encodeToData(const rti1516e::DataElement& e) {
  std::vector<rti1516e::Octet> buffer;
  e.encodeInto(buffer);
  return rti1516e::VariableLengthData(buffer.data(), buffer.size());
}

// The composites' decode(): no octet is an error, otherwise one copy into a work buffer
// decoded from index 0; octets after the element are ignored.
inline void decodeFromData(rti1516e::DataElement& e, const rti1516e::VariableLengthData& data) {
  if (data.size() == 0) throwEncoder(kInvalidEncoding);
  const rti1516e::Octet* p = static_cast<const rti1516e::Octet*>(data.data());
  std::vector<rti1516e::Octet> buffer(p, p + data.size());
  e.decodeFrom(buffer, 0);
}

}  // namespace enc
}  // namespace zorv
