// HLAASCIIstring and HLAunicodeString: a 4-octet big-endian character count, then one octet
// (ASCII) or two octets, high first (Unicode), per character.
#include <RTI/encoding/BasicDataElements.h>

#include <cstdint>
#include <cstring>

#include "hla/encoding/EncodingSupport.h"
#include "runtime/Utilities.h"

namespace rti1516e {
namespace {

using zorv::enc::throwEncoder;

// Encodes and decodes two string elements through shared templates, with a codec class supplying
// the string type, the octets per character and the copying. StringRecord holds the state: the
// element's own string, or a pointer to a caller's string that takes precedence once set. The
// macro at the end generates both public classes, whose methods pass current() to the templates,
// so reads and writes reach whichever string is in use. The templates check sizes; the codecs copy
// without checking.
template <typename S>
struct StringRecord {
  // Borrowed from the caller and not deleted here, so it must stay alive while the element is
  // used.
  S* bound = nullptr;
  S value;
  S& current() { return bound ? *bound : value; }
};

// putChars needs unit * s.size() octets of room at o, and takeChars needs unit * n readable octets
// at i; the templates below ensure both before they call a codec.
struct AsciiCodec {
  typedef std::string Type;
  static const std::size_t unit = 1;
  static void putChars(const Type& s, unsigned char* o) {
    if (!s.empty()) std::memcpy(o, s.data(), s.size());
  }
  static void takeChars(Type& s, const unsigned char* i, std::size_t n) {
    s.assign(reinterpret_cast<const char*>(i), n);
  }
  static Integer64 hash(const Type& s) { return zorv::hashChar(s.data(), s.size(), 100000); }
};

// Only the low 16 bits of a wide character travel; pairs are not combined on the way back.
struct UnicodeCodec {
  typedef std::wstring Type;
  static const std::size_t unit = 2;
  static void putChars(const Type& s, unsigned char* o) {
    for (wchar_t c : s) {
      std::uint32_t u = static_cast<std::uint32_t>(c);
      *o++ = static_cast<unsigned char>(u >> 8);
      *o++ = static_cast<unsigned char>(u);
    }
  }
  static void takeChars(Type& s, const unsigned char* i, std::size_t n) {
    // The characters are collected in a local string and swapped in at the end, so a failed
    // allocation leaves the target as it was.
    Type t;
    t.reserve(n);
    for (std::size_t k = 0; k < n; ++k, i += 2) t.push_back(static_cast<wchar_t>((unsigned(i[0]) << 8) | i[1]));
    s.swap(t);
  }
  static Integer64 hash(const Type& s) { return zorv::hashWchar(s.data(), s.size(), 100000); }
};

template <typename C>
std::size_t encodedLength(const typename C::Type& s) {
  // The count takes 4 octets: three characters need 4 + 3 = 7 octets in ASCII and 4 + 2 * 3 = 10
  // in Unicode.
  return 4 + C::unit * s.size();
}

// A new array buffer holding the encoding; the caller hands it to a VariableLengthData.
template <typename C>
char* encodeToNewBuffer(const typename C::Type& s, std::size_t& length) {
  length = encodedLength<C>(s);
  // No owner holds this buffer until the caller passes it on, so a step that can throw must not be
  // put between here and that hand-over.
  char* buffer = new char[length];
  unsigned char* o = reinterpret_cast<unsigned char*>(buffer);
  zorv::enc::putU32BE(o, static_cast<std::uint32_t>(s.size()));
  C::putChars(s, o + 4);
  return buffer;
}

template <typename C>
void encodeIntoVector(const typename C::Type& s, std::vector<Octet>& buffer) {
  std::size_t length = encodedLength<C>(s);
  std::size_t at = buffer.size();
  // The pointer is taken after the resize, which may move the storage. The string goes directly
  // behind what the buffer holds; any padding must already have been added by the enclosing
  // element.
  buffer.resize(at + length);
  unsigned char* o = reinterpret_cast<unsigned char*>(buffer.data() + at);
  zorv::enc::putU32BE(o, static_cast<std::uint32_t>(s.size()));
  C::putChars(s, o + 4);
}

template <typename C>
void decodeString(typename C::Type& target, const VariableLengthData& data) {
  std::size_t size = data.size();
  if (size < 4) throwEncoder(zorv::enc::kInvalidEncoding);
  const unsigned char* p = static_cast<const unsigned char*>(data.data());
  std::size_t n = zorv::enc::getU32BE(p);
  // The sizes must match exactly, since the data holds this one string. With a count of 2 in
  // Unicode, 8 octets pass (8 - 4 = 2 * 2) and 9 are refused, before target is changed.
  if (size - 4 != C::unit * n) throwEncoder(zorv::enc::kInvalidEncoding);
  C::takeChars(target, p + 4, n);
}

template <typename C>
std::size_t decodeStringFrom(typename C::Type& target, const std::vector<Octet>& buffer, std::size_t index) {
  std::size_t size = buffer.size();
  // This test comes first because size - index is unsigned and would wrap for an index past the
  // end.
  if (index >= size) throwEncoder(zorv::enc::kIndexOutOfRange);
  if (size - index < 4) throwEncoder(zorv::enc::kInvalidEncoding);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(buffer.data() + index);
  std::size_t n = zorv::enc::getU32BE(p);
  // The count is at most 2^32 - 1, so C::unit * n cannot wrap a 64-bit size.
  if (size - index - 4 < C::unit * n) throwEncoder(zorv::enc::kInvalidEncoding);
  C::takeChars(target, p + 4, n);
  // Octets after the string are allowed here, as they may belong to the next element. An ASCII
  // string of 3 characters at index 4 returns 4 + 4 + 3 = 11.
  return index + 4 + C::unit * n;
}

}  // namespace

// Copying and assigning treat a bound string differently. The copy constructor takes the current
// characters into the new element's own value and leaves it unbound, so a clone is independent of
// the caller's string. Assignment, set and decode write through the binding and change the
// caller's string. setDataPointer refuses null, while the pointer constructor given null leaves
// the element on its own value. The boundary of 4 is that of the leading count in both classes.
#define ZORV_STRING_ELEMENT(X, T, CODEC)                                                      \
  class X##Implementation : public StringRecord<T> {};                                        \
                                                                                              \
  X::X() : _impl(new X##Implementation) {}                                                    \
  X::X(T const& inData) : _impl(new X##Implementation) { _impl->value = inData; }             \
  X::X(T* inData) : _impl(new X##Implementation) { _impl->bound = inData; }                   \
  X::X(X const& rhs) : DataElement(), _impl(new X##Implementation) {                          \
    _impl->value = rhs._impl->current();                                                      \
  }                                                                                           \
  X::~X() { delete _impl; }                                                                   \
  X& X::operator=(X const& rhs) {                                                             \
    if (this != &rhs) _impl->current() = rhs._impl->current();                                \
    return *this;                                                                             \
  }                                                                                           \
  RTI_UNIQUE_PTR<DataElement> X::clone() const { return RTI_UNIQUE_PTR<DataElement>(new X(*this)); } \
  VariableLengthData X::encode() const {                                                      \
    VariableLengthData data;                                                                  \
    encode(data);                                                                             \
    return data;                                                                              \
  }                                                                                           \
  void X::encode(VariableLengthData& inData) const {                                          \
    std::size_t length = 0;                                                                   \
    char* buffer = encodeToNewBuffer<CODEC>(_impl->current(), length);                        \
    inData.takeDataPointer(buffer, length);                                                   \
  }                                                                                           \
  void X::encodeInto(std::vector<Octet>& buffer) const {                                      \
    encodeIntoVector<CODEC>(_impl->current(), buffer);                                        \
  }                                                                                           \
  void X::decode(VariableLengthData const& inData) { decodeString<CODEC>(_impl->current(), inData); } \
  size_t X::decodeFrom(std::vector<Octet> const& buffer, size_t index) {                      \
    return decodeStringFrom<CODEC>(_impl->current(), buffer, index);                          \
  }                                                                                           \
  size_t X::getEncodedLength() const { return encodedLength<CODEC>(_impl->current()); }       \
  unsigned int X::getOctetBoundary() const { return 4; }                                      \
  Integer64 X::hash() const { return CODEC::hash(_impl->current()); }                         \
  void X::setDataPointer(T* inData) {                                                         \
    if (!inData) throwEncoder(zorv::enc::kInvalidPointer);                                    \
    _impl->bound = inData;                                                                    \
  }                                                                                           \
  void X::set(T inData) { _impl->current() = inData; }                                        \
  T X::get() const { return _impl->current(); }                                               \
  X& X::operator=(T rhs) {                                                                    \
    _impl->current() = rhs;                                                                   \
    return *this;                                                                             \
  }                                                                                           \
  X::operator T() const { return get(); }

// The two elements differ in string type and codec alone, so a change to the macro reaches both.
ZORV_STRING_ELEMENT(HLAASCIIstring, std::string, AsciiCodec)
ZORV_STRING_ELEMENT(HLAunicodeString, std::wstring, UnicodeCodec)

}  // namespace rti1516e
