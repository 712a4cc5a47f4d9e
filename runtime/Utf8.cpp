/*
 * Converts between 32-bit code points and UTF-8, refusing surrogates and values above 0x10FFFF in
 * both directions. Lengths are passed in and encode writes no terminator. encodedLength and encode
 * share unitLength, so the size from the first is exactly what the second needs. After a failure
 * the output may hold the part converted before the error.
 */
#include "runtime/Utf8.h"

namespace zorv::utf8 {

namespace {

std::size_t unitLength(unsigned long c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  // Must come before the three-byte test, which would otherwise accept surrogates; 0 means not
  // encodable.
  if (c >= 0xD800 && c <= 0xDFFF) return 0;
  if (c < 0x10000) return 3;
  if (c <= 0x10FFFF) return 4;
  return 0;
}

}  // namespace

std::size_t encodedLength(const wchar_t* text, std::size_t n) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t l = unitLength(static_cast<unsigned long>(static_cast<unsigned int>(text[i])));
    if (l == 0) return kError;
    total += l;
  }
  return total;
}

std::size_t encode(const wchar_t* text, std::size_t n, char* out, std::size_t outSize) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned long c = static_cast<unsigned int>(text[i]);
    std::size_t l = unitLength(c);
    if (l == 0 || pos + l > outSize) return kError;
    unsigned char* o = reinterpret_cast<unsigned char*>(out + pos);
    switch (l) {
      case 1: o[0] = static_cast<unsigned char>(c); break;
      case 2:
        // For example 0x416 gives 0xC0 | 0x10 = 0xD0, then 0x80 | 0x16 = 0x96.
        o[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        o[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        break;
      case 3:
        o[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        o[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        break;
      default:
        o[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
        o[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        o[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        break;
    }
    pos += l;
  }
  return pos;
}

bool decode(const char* text, std::size_t n, std::wstring& out) {
  out.clear();
  // Each character takes at least one byte, so n is enough.
  out.reserve(n);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  while (i < n) {
    unsigned long c = p[i];
    std::size_t extra;
    unsigned long min;
    if (c < 0x80) {
      out.push_back(static_cast<wchar_t>(c));
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, c &= 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, c &= 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, c &= 0x07;
    } else {
      return false;
    }
    // A three-byte lead with one byte after it has n - i = 2 and extra = 2, so it fails before
    // reading past the end.
    if (n - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      unsigned char b = p[i + k];
      if ((b & 0xC0) != 0x80) return false;
      c = (c << 6) | (b & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 yields 0, below 0x80.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    out.push_back(static_cast<wchar_t>(c));
    i += extra + 1;
  }
  return true;
}

}  // namespace zorv::utf8
