// The nine handle classes: a 64-bit id given out by the library, validity by kind, and an
// encoded form of a tag and the id, both little-endian.
#include <RTI/Handle.h>

#include <cstdint>
#include <ostream>
#include <sstream>

#include "hla/api/flavour.h"
#include "hla/types/ExceptionMessages.h"
#include "hla/types/HandleFriends.h"

namespace {

// Generates the handle classes from one macro over small helpers, so the kinds differ just in tag
// number, width, validity rule and id type. Encoding writes the tag and then the id. The
// constructor from encoded bytes reads the id without looking at the tag, while the Friend decode
// checks tag and length first and then uses that constructor. Validity is worked out from the
// stored number at each call, and equality and ordering both depend on it. The value below fails
// every validity rule, which makes a default-constructed handle invalid.
constexpr unsigned long long kInvalidValue = ~0ULL;

// Drops the upper half: 0x100000005 gives 5.
inline std::uint32_t low32(unsigned long long v) { return static_cast<std::uint32_t>(v); }
inline std::uint32_t high32(unsigned long long v) { return static_cast<std::uint32_t>(v >> 32); }

// Validity rules; the 32-bit kinds look at the low 32 bits only.
bool validFederate(unsigned long long v) { return low32(v) >= 2 && low32(v) <= 1000; }
// Class numbers start at 0, so a zero id is valid here and for interaction classes, but not for
// federates or dimensions.
bool validObjectClass(unsigned long long v) { return low32(v) <= 1023; }
bool validInteractionClass(unsigned long long v) { return low32(v) <= 1095; }
bool validObjectInstance(unsigned long long v) {
  // The owner sits in the upper 16 bits and the number in the lower 16: 0x00020005 is number 5 of
  // owner 2.
  std::uint32_t owner = low32(v) >> 16, number = low32(v) & 0xFFFF;
  // The RTI's own (owner 65535): the HLAfederate instance of federate `number`.
  if (owner == 0xFFFF) return number >= 2 && number <= 1000;
  // Numbers 0 and 65535 are refused for ordinary owners, so 0x00020000 and 0x0002FFFF are both
  // invalid.
  return owner >= 1 && owner <= 1000 && number >= 1 && number <= 65534;
}
// The upper 16 bits may go up to 0x3FF (1023), the same limit as validObjectClass. So 0x03FF0001
// is valid and 0x04000001 is not. Change the two limits together.
bool validAttribute(unsigned long long v) {
  std::uint32_t index = low32(v) & 0xFFFF;
  return low32(v) <= 0x3FFFFFF && index != 0 && index != 0xFFFF;
}
// The upper 16 bits may go up to 0x447 (1095), the limit of validInteractionClass, so 0x04470001
// is valid and 0x04480001 is not.
bool validParameter(unsigned long long v) {
  std::uint32_t index = low32(v) & 0xFFFF;
  return low32(v) <= 0x447FFFF && index >= 1 && index <= 10272;
}
bool validDimension(unsigned long long v) { return low32(v) >= 1 && low32(v) <= 104; }
// Both halves count here: 0x0000000200000001 is valid, but a number that fits in 32 bits has a
// zero upper half and is refused.
bool validRetraction(unsigned long long v) {
  return high32(v) >= 1 && high32(v) <= 1000 && low32(v) != 0;
}
// Unlike a retraction, a region may have a zero upper half, so the plain number 1 is valid.
bool validRegion(unsigned long long v) { return high32(v) <= 1000 && low32(v) != 0; }

// Two invalid handles are equal whatever numbers they hold: federate ids 0 and 1 compare equal
// because both are below 2. Valid ones are compared on all 64 bits, for the 32-bit kinds too.
inline bool handlesEqual(bool aValid, bool bValid, unsigned long long a, unsigned long long b) {
  if (aValid != bValid) return false;
  return !aValid || a == b;
}

// Invalid handles sort first and are all equivalent.
inline bool handleLess(bool aValid, bool bValid, unsigned long long a, unsigned long long b) {
  // With both invalid this gives false in either direction, which agrees with handlesEqual and
  // keeps the strict weak ordering that std::set and std::map need for their keys.
  if (!aValid) return bValid;
  if (!bValid) return false;
  return a < b;
}

// Four bytes of tag, then eight or four bytes of id.
inline std::size_t encodedSize(bool wide) { return wide ? 12 : 8; }

// Shifting makes the result independent of the machine's byte order: 0x16AE0001 in 4 bytes becomes
// 01 00 AE 16.
void putLE(unsigned char* p, unsigned long long v, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

unsigned long long getLE(const unsigned char* p, unsigned bytes) {
  unsigned long long v = 0;
  // The cast must come before the shift. A plain byte is promoted to int, where shifts of 32 and
  // more, needed for 8-byte ids, are undefined.
  for (unsigned i = 0; i < bytes; ++i) v |= static_cast<unsigned long long>(p[i]) << (8 * i);
  return v;
}

// The caller provides encodedSize(wide) bytes at p. Federate 5 becomes 01 00 AE 16 05 00 00 00.
void encodeInto(unsigned char* p, std::uint32_t tag, bool wide, unsigned long long value) {
  putLE(p, tag, 4);
  // Narrow kinds lose the upper half. An all-ones id therefore reads back as 0xFFFFFFFF, which is
  // still invalid and so still equal to the handle it came from.
  putLE(p + 4, wide ? value : low32(value), wide ? 8 : 4);
}

// The id at offset 4 of an encoded handle; all ones (invalid) when the bytes are too few.
unsigned long long readEncodedId(hlaapi::VariableLengthData const& data, bool wide) {
  std::size_t need = encodedSize(wide);
  // Extra bytes after the id are accepted and ignored here; only isEncodedKind insists on the
  // exact length.
  if (data.data() == nullptr || data.size() < need) return kInvalidValue;
  return getLE(static_cast<const unsigned char*>(data.data()) + 4, wide ? 8 : 4);
}

// Whether the bytes are exactly the encoded form of a handle with this tag.
bool isEncodedKind(hlaapi::VariableLengthData const& data, std::uint32_t tag, bool wide) {
  // The length is checked before the tag is read, so the four-byte read stays inside the buffer.
  if (data.data() == nullptr || data.size() != encodedSize(wide)) return false;
  return getLE(static_cast<const unsigned char*>(data.data()), 4) == tag;
}

// The number is printed whether or not it is valid: under the classic locale a default-constructed
// narrow handle gives 4294967295.
std::wstring idText(unsigned long long value, bool wide) {
  std::wostringstream s;
  if (wide)
    s << value;
  else
    s << low32(value);
  return s.str();
}

}  // namespace

// hash() and the encode into a given value exist in the 2010 interface only.
#if ZORV_API == 2000
#define ZORV_HANDLE_2010_ONLY(H, KIND, WIDE)
#else
// Where long has 32 bits, the hash of a wide handle keeps just the low half of its id. The 12-byte
// array fits the widest form, and setData copies from it, so it may live on the stack.
#define ZORV_HANDLE_2010_ONLY(H, KIND, WIDE)                                                   \
  long hlaapi::H::hash() const {                                                               \
    return WIDE ? static_cast<long>(_value) : static_cast<long>(low32(_value));                \
  }                                                                                            \
  void hlaapi::H::encode(VariableLengthData& buffer) const {                                   \
    unsigned char bytes[12];                                                                   \
    encodeInto(bytes, zorv::kHandleTagBase + KIND, WIDE, _value);                              \
    buffer.setData(bytes, encodedSize(WIDE));                                                  \
  }
#endif

// H names the class, KIND is added to the tag base, WIDE picks the 64-bit id, VALID is the rule
// and ID the number type of the Friend class. The constructor from an Implementation pointer
// stores the pointer's numeric value as the id and never dereferences it. Encoding into a raw
// buffer throws before writing anything if the buffer is null or too short. The Friend decode does
// not test validity, so well-formed bytes with an out-of-range id give an invalid handle, not an
// exception.
#define ZORV_HANDLE(H, KIND, WIDE, VALID, ID)                                                  \
  hlaapi::H::H() : _value(kInvalidValue) {}                                                   \
  hlaapi::H::~H() noexcept {}                                                                  \
  hlaapi::H::H(H const& rhs) : _value(rhs._value) {}                                          \
  hlaapi::H& hlaapi::H::operator=(H const& rhs) {                                              \
    _value = rhs._value;                                                                       \
    return *this;                                                                              \
  }                                                                                            \
  hlaapi::H::H(H##Implementation* impl)                                                        \
      : _value(static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(impl))) {}    \
  hlaapi::H::H(VariableLengthData const& encodedValue)                                         \
      : _value(readEncodedId(encodedValue, WIDE)) {}                                           \
  bool hlaapi::H::isValid() const { return VALID(_value); }                                   \
  bool hlaapi::H::operator==(H const& rhs) const {                                             \
    return handlesEqual(isValid(), rhs.isValid(), _value, rhs._value);                         \
  }                                                                                            \
  bool hlaapi::H::operator!=(H const& rhs) const { return !(*this == rhs); }                   \
  bool hlaapi::H::operator<(H const& rhs) const {                                              \
    return handleLess(isValid(), rhs.isValid(), _value, rhs._value);                           \
  }                                                                                            \
  ZORV_HANDLE_2010_ONLY(H, KIND, WIDE)                                                         \
  std::size_t hlaapi::H::encodedLength() const { return encodedSize(WIDE); }                  \
  hlaapi::VariableLengthData hlaapi::H::encode() const {                                       \
    unsigned char bytes[12];                                                                   \
    encodeInto(bytes, zorv::kHandleTagBase + KIND, WIDE, _value);                              \
    return VariableLengthData(bytes, encodedSize(WIDE));                                       \
  }                                                                                            \
  std::size_t hlaapi::H::encode(void* buffer, std::size_t bufferSize) const {                 \
    if (buffer == nullptr || bufferSize < encodedSize(WIDE))                                   \
      zorv::throwOwn<CouldNotEncode>(zorv::EXC_BUFFER_TOO_SMALL);                              \
    encodeInto(static_cast<unsigned char*>(buffer), zorv::kHandleTagBase + KIND, WIDE, _value); \
    return encodedSize(WIDE);                                                                  \
  }                                                                                            \
  std::wstring hlaapi::H::toString() const { return idText(_value, WIDE); }                   \
  std::wostream& hlaapi::operator<<(std::wostream& stream, H const& handle) {                  \
    return stream << handle.toString();                                                        \
  }                                                                                            \
  hlaapi::H hlaapi::H##Friend::create(ID id) {                                                 \
    H handle;                                                                                  \
    handle._value = id;                                                                        \
    return handle;                                                                             \
  }                                                                                            \
  ID hlaapi::H##Friend::getId(H const& handle) { return static_cast<ID>(handle._value); }     \
  hlaapi::H hlaapi::H##Friend::decode(VariableLengthData const& encodedValue) {                \
    if (!isEncodedKind(encodedValue, zorv::kHandleTagBase + KIND, WIDE))                       \
      zorv::throwOwn<CouldNotDecode>(zorv::EXC_INVALID_ENCODED_VALUE);                         \
    return H(encodedValue);                                                                    \
  }

// The kind number is part of the encoded bytes, so renumbering a row makes bytes encoded earlier
// fail to decode. ID has to match the type given for the same class in HandleFriends.h. The last
// two kinds are wide because their rules use the upper half.
ZORV_HANDLE(FederateHandle, 1, false, validFederate, std::uint32_t)
ZORV_HANDLE(ObjectClassHandle, 2, false, validObjectClass, std::uint32_t)
ZORV_HANDLE(InteractionClassHandle, 3, false, validInteractionClass, std::uint32_t)
ZORV_HANDLE(ObjectInstanceHandle, 4, false, validObjectInstance, std::uint32_t)
ZORV_HANDLE(AttributeHandle, 5, false, validAttribute, std::uint32_t)
ZORV_HANDLE(ParameterHandle, 6, false, validParameter, std::uint32_t)
ZORV_HANDLE(DimensionHandle, 7, false, validDimension, std::uint32_t)
ZORV_HANDLE(MessageRetractionHandle, 8, true, validRetraction, unsigned long long)
ZORV_HANDLE(RegionHandle, 9, true, validRegion, unsigned long long)

#undef ZORV_HANDLE
#undef ZORV_HANDLE_2010_ONLY
