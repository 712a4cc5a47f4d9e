/*
 * Carries wide strings over the wire as length-prefixed fields and adds two modular hashes, a few
 * text helpers and the kept crash-dump settings. A writer can ask wstringFitsWire first and then
 * let encodeWstring fill the buffer; decodeWstring reverses it, and the size it returns leads to
 * the next field. These functions rest on one layout, a two-byte count, low byte first, that
 * includes the closing NUL. The UTF-8 work is left to zorv::utf8, whose kError marks a text that
 * cannot be converted.
 */
#include "runtime/Utilities.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "runtime/Utf8.h"

namespace zorv {

ZORVdump::DUMP_TYPE ZORVdump::s_type = ZORVdump::DUMP_NONE;
ZORVdump::DUMP_SAVE_COND ZORVdump::s_condition = ZORVdump::SAVE_NEVER;
bool ZORVdump::s_saved = false;
std::string ZORVdump::s_notification;
std::string ZORVdump::s_request;
std::string ZORVdump::s_requestTitle;

void ZORVdump::installUnhandledExceptionFilter(DUMP_TYPE type, DUMP_SAVE_COND condition,
                                               std::string notification, std::string request,
                                               std::string requestTitle) {
  // Nothing to install on Linux; the settings are only kept.
  s_type = type;
  s_condition = condition;
  s_notification = std::move(notification);
  s_request = std::move(request);
  s_requestTitle = std::move(requestTitle);
}

}  // namespace zorv

namespace zorv {

// Reducing at each step keeps h below m: "ab" with modulus 1000 gives 97, then 97 * 127 + 98 =
// 12417, so 417. A byte from 0x80 up is sign-extended and adds a value near 2^32, so reading it as
// unsigned would change the hashes.
unsigned hashChar(const char* text, unsigned long length, int modulus) {
  std::uint32_t h = 0;
  std::uint32_t m = static_cast<std::uint32_t>(modulus);
  // A zero modulus would divide by zero below.
  if (!text || m == 0) return 0;
  for (unsigned long i = 0; i < length; ++i)
    h = (h * 127u + static_cast<std::uint32_t>(static_cast<int>(static_cast<signed char>(text[i])))) % m;
  return h;
}

// Characters that differ only above the low byte hash alike: U+0410 and U+0010 both add 0x10.
unsigned hashWchar(const wchar_t* text, unsigned long length, int modulus) {
  std::uint32_t h = 0;
  std::uint32_t m = static_cast<std::uint32_t>(modulus);
  if (!text || m == 0) return 0;
  for (unsigned long i = 0; i < length; ++i)
    h = (h * 127u + (static_cast<std::uint32_t>(text[i]) & 0xFFu)) % m;
  return h;
}

std::size_t wireTextBytes(const std::wstring& text) {
  const std::size_t n = utf8::encodedLength(text.data(), text.size());
  return n == utf8::kError ? static_cast<std::size_t>(-1) : n;
}

bool wstringFitsWire(const std::wstring& text) {
  if (text.empty()) return true;
  const std::size_t n = wireTextBytes(text);
  // One byte stays free for the NUL: 65534 bytes make a count of 65535, the most 16 bits hold.
  return n != static_cast<std::size_t>(-1) && n < kMaxWireTextBytes;
}

std::size_t getWstringEncodedLength(const std::wstring& text) {
  if (text.empty()) return 2;
  std::size_t n = utf8::encodedLength(text.data(), text.size());
  if (n == utf8::kError) return 2;
  return 2 + n + 1;
}

std::size_t getWstringEncodedLength(const void* encoded, std::size_t available) {
  if (!encoded || available < 2) return 0;
  const unsigned char* p = static_cast<const unsigned char*>(encoded);
  std::size_t n = static_cast<std::size_t>(p[0]) | (static_cast<std::size_t>(p[1]) << 8);
  if (n == 0) return 2;
  // The bounds test comes first, so that the NUL is looked for only inside the buffer.
  if (n + 2 > available || p[2 + n - 1] != 0) return 0;
  return n + 2;
}

std::size_t encodeWstring(void* buffer, const std::wstring& text, std::size_t size) {
  if (!buffer || size < 2) return 0;
  unsigned char* p = static_cast<unsigned char*>(buffer);
  // A text longer than the count can say is never written, not even as the empty text. (A
  // character takes at most four bytes: short texts need no count.)
  if (text.size() > (kMaxWireTextBytes - 1) / 4) {
    const std::size_t length = utf8::encodedLength(text.data(), text.size());
    if (length != utf8::kError && length >= kMaxWireTextBytes) return 0;
  }
  // Room is what follows the count. With size 10 it is 8, so encode may write 7 bytes and the NUL
  // keeps its place; a room of 0 must not reach room - 1, which would wrap to a huge size.
  std::size_t room = std::min<std::size_t>(size - 2, kMaxWireTextBytes);
  std::size_t n = text.empty() || room == 0 ? utf8::kError
                                            : utf8::encode(text.data(), text.size(), reinterpret_cast<char*>(p + 2), room - 1);
  if (n == utf8::kError) {
    p[0] = p[1] = 0;
    return 2;
  }
  // For "ab" the NUL goes to p[4], n becomes 3, the count bytes are 03 00 and 5 is returned.
  p[2 + n] = 0;
  ++n;
  p[0] = static_cast<unsigned char>(n & 0xFF);
  p[1] = static_cast<unsigned char>(n >> 8);
  return n + 2;
}

std::size_t decodeWstring(std::wstring& out, const void* buffer, std::size_t available) {
  out.clear();
  if (!buffer || available < 2) return 0;
  const unsigned char* p = static_cast<const unsigned char*>(buffer);
  std::size_t n = static_cast<std::size_t>(p[0]) | (static_cast<std::size_t>(p[1]) << 8);
  if (n + 2 > available) return 0;
  // A missing NUL or bad UTF-8 still yields the full field size, so the caller can step over the
  // field.
  if (n > 0 && p[2 + n - 1] == 0 && !utf8::decode(reinterpret_cast<const char*>(p + 2), n - 1, out)) out.clear();
  return n + 2;
}

void dequalifyWstring(std::wstring& out, const std::wstring& name) {
  std::size_t dot = name.rfind(L'.');
  out = dot == std::wstring::npos ? name : name.substr(dot + 1);
}

void removeSpaces(char* text) {
  if (!text) return;
  // The write position never passes the read position, so one buffer is enough.
  char* w = text;
  for (char* r = text; *r; ++r)
    if (*r != ' ' && *r != '\t') *w++ = *r;
  *w = '\0';
}

std::size_t _mbslen(const char* text) {
  if (!text) return 0;
  std::mbstate_t state{};
  std::size_t count = 0;
  std::size_t left = std::strlen(text);
  while (left > 0) {
    std::size_t n = std::mbrlen(text, left, &state);
    // The second value means a character cut off by the end of the text.
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) return static_cast<std::size_t>(-1);
    if (n == 0) break;
    text += n;
    left -= n;
    ++count;
  }
  return count;
}

void localPrintWstring(const wchar_t* text) {
  if (!text) return;
  std::size_t len = std::wcslen(text);
  std::printf("Wstring length = %d\n", static_cast<int>(len));
  for (std::size_t i = 0; i < len; ++i) {
    std::printf("nI=%d, ", static_cast<int>(i));
    const signed char* b = reinterpret_cast<const signed char*>(&text[i]);
    for (int k = 0; k < 4; ++k) std::printf("%.2X ", static_cast<unsigned>(static_cast<int>(b[k])));
    std::printf("\n");
  }
}

}  // namespace zorv

std::size_t _mbslen(const char* text) { return zorv::_mbslen(text); }
