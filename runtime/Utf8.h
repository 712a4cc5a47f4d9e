#pragma once
// Strict conversion between wide strings (32-bit wchar_t, UCS-4) and UTF-8. Refuses what the
// platform converter refuses: surrogates, values above U+10FFFF, overlong and truncated
// sequences. Written by hand so that it is thread-safe and allocation-free on the hot paths.
#include <cstddef>
#include <string>

namespace zorv::utf8 {

inline constexpr std::size_t kError = static_cast<std::size_t>(-1);

// UTF-8 bytes of n wide characters (no NUL); kError for an invalid character.
std::size_t encodedLength(const wchar_t* text, std::size_t n);
// Writes the UTF-8 form of n wide characters (no NUL); kError when invalid or more than
// outSize bytes would be needed.
std::size_t encode(const wchar_t* text, std::size_t n, char* out, std::size_t outSize);
// Decodes n bytes of UTF-8 into out (replacing its contents); false on invalid input.
bool decode(const char* text, std::size_t n, std::wstring& out);

}  // namespace zorv::utf8
