#pragma once
// Little helpers of the packed message forms: host-order (little-endian) stores and loads at
// byte positions, and the checked reading of one wide-string field.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/Utilities.h"

namespace zorv::wire {

inline void put16(void* at, unsigned value) {
  std::uint16_t v = static_cast<std::uint16_t>(value);
  std::memcpy(at, &v, 2);
}
inline void put32(void* at, unsigned value) {
  std::uint32_t v = value;
  std::memcpy(at, &v, 4);
}
inline void put64(void* at, unsigned long long value) {
  std::uint64_t v = value;
  std::memcpy(at, &v, 8);
}
inline unsigned get16(const void* at) {
  std::uint16_t v;
  std::memcpy(&v, at, 2);
  return v;
}
inline unsigned get32(const void* at) {
  std::uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}
inline unsigned long long get64(const void* at) {
  std::uint64_t v;
  std::memcpy(&v, at, 8);
  return v;
}

// Size of the wide-string field at p within `available` bytes, 0 when it runs past them or
// lacks its terminating NUL; out gets the text (empty for an empty field or bad UTF-8).
inline std::size_t readName(const void* p, std::size_t available, std::wstring& out) {
  out.clear();
  std::size_t n = getWstringEncodedLength(p, available);
  if (n == 0) return 0;
  return decodeWstring(out, p, available);
}

// Size of the wide-string field at p within `available` bytes without decoding it.
inline std::size_t skipName(const void* p, std::size_t available) {
  return getWstringEncodedLength(p, available);
}

// Walks a checked table of count handles, count value lengths and the values one after another
// (the form of attribute and parameter values): returns the handle at index and moves data and
// length to its value; at the end resets index, length and data and returns 0.
inline unsigned nextHandleValue(const char* body, unsigned count, unsigned handlesAt, unsigned lengthsAt,
                                unsigned valuesAt, unsigned& index, unsigned& length, const void*& data) {
  if (index >= count) {
    index = 0;
    length = 0;
    data = nullptr;
    return 0;
  }
  if (index == 0) {
    length = 0;
    data = body + valuesAt;
  }
  unsigned handle = get32(body + handlesAt + 4 * index);
  data = static_cast<const char*>(data) + length;
  length = get32(body + lengthsAt + 4 * index);
  ++index;
  return handle;
}

}  // namespace zorv::wire
