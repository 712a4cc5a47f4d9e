#pragma once
// Small shared helpers: hashes, the wide-string wire form, text functions.
#include <cstddef>
#include <string>

namespace zorv {

// h = (h * 127 + c) mod modulus over the first length characters (c as a signed byte).
unsigned hashChar(const char* text, unsigned long length, int modulus);
// The same over the low byte of each wide character.
unsigned hashWchar(const wchar_t* text, unsigned long length, int modulus);

// Wide-string wire form: u16 little-endian count n, then n bytes of UTF-8 ending in NUL
// (n includes the NUL); the empty text is n = 0 alone.
//
// The count n is 16 bits: the UTF-8 form of a text with its NUL takes at most this many bytes,
// so a text of at most kMaxWireTextBytes - 1 bytes of UTF-8 can travel.
inline constexpr std::size_t kMaxWireTextBytes = 0xFFFF;
// Bytes of the UTF-8 form of a text without its NUL; all ones for an invalid character.
std::size_t wireTextBytes(const std::wstring& text);
// Whether the wire form carries the text as it is: the empty text, or valid characters whose
// UTF-8 form with its NUL fits the count. Writers refuse any other text rather than send it
// in another form (as an empty one).
bool wstringFitsWire(const std::wstring& text);

// Size of the encoded form of a text: 2 for an empty or unconvertible text, 2 + UTF-8 length
// + 1 otherwise (also for one too long for the count, which encodeWstring refuses).
std::size_t getWstringEncodedLength(const std::wstring& text);
// Size of an encoded field lying in `available` bytes: n + 2 when well formed and complete;
// 2 when n = 0; 0 when buffer is null, the field runs past `available` or is malformed.
std::size_t getWstringEncodedLength(const void* encoded, std::size_t available);
// Bytes written: 0 when buffer is null or size < 2, and for a text too long for the count
// (nothing is written); 2 for an empty or unconvertible text or one that does not fit into
// size; else n + 2.
std::size_t encodeWstring(void* buffer, const std::wstring& text, std::size_t size);
// Reads one field from `available` bytes. Returns its size n + 2 (out gets the text when the
// field is well formed, the empty text otherwise), or 0 when buffer is null or the field
// runs past `available` (out is then left empty).
std::size_t decodeWstring(std::wstring& out, const void* buffer, std::size_t available);

void dequalifyWstring(std::wstring& out, const std::wstring& name);
// Removes every blank and tab in place.
void removeSpaces(char* text);
// Multibyte characters under the current locale; all ones on an invalid sequence.
std::size_t _mbslen(const char* text);
// Debugging dump of a wide string to standard output.
void localPrintWstring(const wchar_t* text);

// Serialising records (object model, regions, update-region sets).
class Serializable {
 public:
  virtual ~Serializable() = default;
  virtual unsigned getSerializedSize() = 0;
  // Bytes written, or the needed size negated when size is too small.
  virtual int getSerialized(void* buffer, unsigned size) = 0;
};

// Crash-dump hook; installs nothing on this platform.
class ZORVdump {
 public:
  enum DUMP_TYPE { DUMP_NONE = 0, DUMP_MINI = 1, DUMP_FULL = 2 };
  enum DUMP_SAVE_COND { SAVE_NEVER = 0, SAVE_ALWAYS = 1, SAVE_ASK = 2 };
  static void installUnhandledExceptionFilter(DUMP_TYPE type, DUMP_SAVE_COND condition,
                                              std::string notification, std::string request,
                                              std::string requestTitle);

 private:
  static DUMP_TYPE s_type;
  static DUMP_SAVE_COND s_condition;
  static bool s_saved;
  static std::string s_notification;
  static std::string s_request;
  static std::string s_requestTitle;
};

}  // namespace zorv

// Global twin of zorv::_mbslen.
std::size_t _mbslen(const char* text);
