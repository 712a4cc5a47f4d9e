// The 17 fixed-size basic encoding classes. Each class is one codec (octet layout, length,
// boundary, hash) plugged into the same element body.
#include <RTI/encoding/BasicDataElements.h>

#include <cstdint>
#include <cstring>

#include "hla/encoding/EncodingSupport.h"

namespace rti1516e {
namespace {

using zorv::enc::throwEncoder;

// Current value: the caller's variable when bound, else the element's own.
template <typename T>
struct BasicRecord {
  // Not owned: the caller's variable must outlive the binding, and nothing here deletes it.
  T* bound = nullptr;
  T value{};
  // Returns a reference, so writes follow the same choice as reads: decoding or setting a bound
  // element changes the caller's variable and leaves value alone.
  T& current() { return bound ? *bound : value; }
};

// Widens with the sign kept, so an Integer16 of -1 hashes to -1 and not to 65535.
template <typename T>
Integer64 signedHash(T v) {
  return static_cast<Integer64>(v);
}

// Shows the shape the element macro expects of a codec: Type is the C++ value, N the encoded
// length, B the octet boundary, and put, take and hash are static and keep no state. put writes
// exactly N octets and take reads exactly N, so callers must check the length beforehand.
struct OctetCodec {
  typedef Octet Type;
  static const std::size_t N = 1;
  static const unsigned B = 1;
  static void put(Type v, unsigned char* o) { o[0] = static_cast<unsigned char>(v); }
  static Type take(const unsigned char* i) { return static_cast<Type>(i[0]); }
  // The cast to signed char fixes the result whether plain char is signed or not: octet 0xFF
  // hashes to -1 on either kind of platform.
  static Integer64 hash(Type v) { return static_cast<signed char>(v); }
};

// Only Type is replaced; put, take and hash are inherited and still work on Octet. The new Type is
// what the decode templates use for their target reference.
struct CharCodec : OctetCodec {
  typedef char Type;
};

struct BooleanCodec {
  typedef bool Type;
  static const std::size_t N = 4;
  static const unsigned B = 4;
  // The flag sits in the last octet, as in a big-endian 32-bit integer: true becomes 00 00 00 01.
  static void put(Type v, unsigned char* o) {
    o[0] = o[1] = o[2] = 0;
    o[3] = v ? 1 : 0;
  }
  // Any octet that is not zero means true.
  static Type take(const unsigned char* i) { return (i[0] | i[1] | i[2] | i[3]) != 0; }
  static Integer64 hash(Type v) { return v ? 1 : 0; }
};

// T is the value type and U the unsigned type of the same width in which the shifting is done, so
// that no signed value is ever shifted. N and B follow from U, which makes each integer aligned to
// its own length.
template <typename T, typename U, bool BigEndian>
struct IntegerCodec {
  typedef T Type;
  static const std::size_t N = sizeof(U);
  static const unsigned B = sizeof(U);
  static void putBits(U u, unsigned char* o) {
    // Takes the octets from the lowest upwards and lets the index choose their place. For 0x1234
    // big-endian, 0x34 goes to o[1] and then 0x12 to o[0]. Since only shifts are used, the result
    // does not depend on the host's byte order.
    for (std::size_t k = 0; k < N; ++k) {
      unsigned char b = static_cast<unsigned char>(u >> (8 * k));
      o[BigEndian ? N - 1 - k : k] = b;
    }
  }
  static U takeBits(const unsigned char* i) {
    U u = 0;
    // The octet is widened to U before the shift; a 64-bit value needs shifts up to 56, which
    // would be undefined on a plain int.
    for (std::size_t k = 0; k < N; ++k) u |= static_cast<U>(i[BigEndian ? N - 1 - k : k]) << (8 * k);
    return u;
  }
  // Conversion to the unsigned type is modulo its range, so an Integer16 of -2 becomes 0xFFFE and
  // is written big-endian as FF FE.
  static void put(Type v, unsigned char* o) { putBits(static_cast<U>(v), o); }
  static Type take(const unsigned char* i) { return static_cast<Type>(takeBits(i)); }
  static Integer64 hash(Type v) { return signedHash(v); }
};

// IEEE 754 patterns copied bit for bit.
template <typename F, typename U, bool BigEndian>
struct FloatCodec {
  typedef F Type;
  // U serves as both value and bit type here, so the pattern of the float goes through the integer
  // code and gets its octet order from there.
  typedef IntegerCodec<U, U, BigEndian> Bits;
  static const std::size_t N = sizeof(U);
  static const unsigned B = sizeof(U);
  static void put(Type v, unsigned char* o) {
    U u;
    // memcpy reads the bit pattern without breaking the aliasing rules, as a pointer cast would. F
    // and U must have the same size, which holds for the four typedefs below.
    std::memcpy(&u, &v, sizeof u);
    Bits::putBits(u, o);
  }
  static Type take(const unsigned char* i) {
    U u = Bits::takeBits(i);
    Type v;
    std::memcpy(&v, &u, sizeof v);
    return v;
  }
  static Integer64 hash(Type v) {
    // Widening to double first makes a float and a double of the same value hash alike: 1.0 gives
    // 0x3FF0000000000000 for both.
    double d = static_cast<double>(v);
    std::int64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
  }
};

template <bool BigEndian>
struct OctetPairCodec {
  typedef OctetPair Type;
  static const std::size_t N = 2;
  static const unsigned B = 2;
  // The first octet of the pair counts as the high one. The pair (0x12, 0x34) is written as 12 34
  // big-endian and as 34 12 little-endian; take uses the same index choice, so the two undo each
  // other.
  static void put(const Type& v, unsigned char* o) {
    o[BigEndian ? 0 : 1] = static_cast<unsigned char>(v.first);
    o[BigEndian ? 1 : 0] = static_cast<unsigned char>(v.second);
  }
  static Type take(const unsigned char* i) {
    return Type(static_cast<Octet>(i[BigEndian ? 0 : 1]), static_cast<Octet>(i[BigEndian ? 1 : 0]));
  }
  // (first << 8) | second over the sign-extended octets, in 32 bits, returned unsigned.
  static Integer64 hash(const Type& v) {
    // The sign extension shows in the result: for first 0x01 and second 0xFF, s is 0xFFFFFFFF,
    // which covers the shifted first octet, and the hash is 4294967295. Casting to signed char
    // first makes this independent of the signedness of plain char.
    std::uint32_t f = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(v.first)));
    std::uint32_t s = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(v.second)));
    return static_cast<Integer64>((f << 8) | s);
  }
};

// Low 16 bits, high octet first; higher bits do not survive.
struct UnicodeCharCodec {
  typedef wchar_t Type;
  static const std::size_t N = 2;
  static const unsigned B = 2;
  // For example 0x00E9 becomes 00 E9, while 0x1F600 loses its upper bits and becomes F6 00, which
  // take reads back as 0xF600.
  static void put(Type v, unsigned char* o) {
    std::uint32_t u = static_cast<std::uint32_t>(v);
    o[0] = static_cast<unsigned char>(u >> 8);
    o[1] = static_cast<unsigned char>(u);
  }
  static Type take(const unsigned char* i) { return static_cast<Type>((unsigned(i[0]) << 8) | i[1]); }
  // Hashes the whole wchar_t, including bits above the low 16 that put would drop.
  static Integer64 hash(Type v) { return static_cast<Integer64>(static_cast<std::int32_t>(v)); }
};

// The size must match exactly, unlike the composites' decode, which ignores trailing octets. The
// check comes before the assignment, so a refused input leaves the target unchanged.
template <typename C>
void decodeBasic(typename C::Type& target, const VariableLengthData& data) {
  if (data.size() != C::N) throwEncoder(zorv::enc::kInvalidEncoding);
  target = C::take(static_cast<const unsigned char*>(data.data()));
}

template <typename C>
std::size_t decodeBasicFrom(typename C::Type& target, const std::vector<Octet>& buffer, std::size_t index) {
  // This test must come first: it keeps the subtraction on the next line from wrapping below zero.
  // It also separates the two errors, an index outside the buffer and a buffer that ends inside
  // the element.
  if (index >= buffer.size()) throwEncoder(zorv::enc::kIndexOutOfRange);
  // With 10 octets, index 8 and N of 4, only 2 are left and the decode is refused.
  if (C::N > buffer.size() - index) throwEncoder(zorv::enc::kInvalidEncoding);
  target = C::take(reinterpret_cast<const unsigned char*>(buffer.data() + index));
  // The returned index is the first octet after this element, from which a composite works out
  // where the next one starts.
  return index + C::N;
}

// These names are needed because the codecs are passed to a macro, which would split a template
// argument list at its commas.
typedef IntegerCodec<Integer16, std::uint16_t, true> Int16BECodec;
typedef IntegerCodec<Integer16, std::uint16_t, false> Int16LECodec;
typedef IntegerCodec<Integer32, std::uint32_t, true> Int32BECodec;
typedef IntegerCodec<Integer32, std::uint32_t, false> Int32LECodec;
typedef IntegerCodec<Integer64, std::uint64_t, true> Int64BECodec;
typedef IntegerCodec<Integer64, std::uint64_t, false> Int64LECodec;
typedef FloatCodec<float, std::uint32_t, true> Float32BECodec;
typedef FloatCodec<float, std::uint32_t, false> Float32LECodec;
typedef FloatCodec<double, std::uint64_t, true> Float64BECodec;
typedef FloatCodec<double, std::uint64_t, false> Float64LECodec;
typedef OctetPairCodec<true> PairBECodec;
typedef OctetPairCodec<false> PairLECodec;

}  // namespace

// Defines all members of one element class X over value type T. Copying and cloning take the
// current value but not the binding, so a copy of a bound element is independent of the caller's
// variable. Assignment keeps the target's binding and writes through it: if a is bound to v, a = b
// changes v. The pointer constructor accepts null, whereas setDataPointer throws on it, so an
// element once bound can be bound elsewhere but not released through it. encodeInto appends the
// octets without padding, which is left to the enclosing composite.
#define ZORV_BASIC_ELEMENT(X, T, CODEC)                                                       \
  class X##Implementation : public BasicRecord<T> {};                                         \
                                                                                              \
  X::X() : _impl(new X##Implementation) {}                                                    \
  X::X(T const& inData) : _impl(new X##Implementation) { _impl->value = inData; }             \
  /* A null address leaves the element unbound, holding the default value. */                 \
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
    unsigned char octets[CODEC::N];                                                           \
    CODEC::put(_impl->current(), octets);                                                     \
    return VariableLengthData(octets, CODEC::N);                                              \
  }                                                                                           \
  void X::encode(VariableLengthData& inData) const {                                          \
    unsigned char octets[CODEC::N];                                                           \
    CODEC::put(_impl->current(), octets);                                                     \
    inData.setData(octets, CODEC::N);                                                         \
  }                                                                                           \
  void X::encodeInto(std::vector<Octet>& buffer) const {                                      \
    unsigned char octets[CODEC::N];                                                           \
    CODEC::put(_impl->current(), octets);                                                     \
    for (std::size_t k = 0; k < CODEC::N; ++k) buffer.push_back(static_cast<Octet>(octets[k])); \
  }                                                                                           \
  void X::decode(VariableLengthData const& inData) { decodeBasic<CODEC>(_impl->current(), inData); } \
  size_t X::decodeFrom(std::vector<Octet> const& buffer, size_t index) {                      \
    return decodeBasicFrom<CODEC>(_impl->current(), buffer, index);                           \
  }                                                                                           \
  size_t X::getEncodedLength() const { return CODEC::N; }                                     \
  unsigned int X::getOctetBoundary() const { return CODEC::B; }                               \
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

// The value type named here must be the codec's own Type, since decode hands the stored T to a
// reference of that type. HLAoctet and HLAbyte share a codec yet remain separate classes, so
// isSameTypeAs tells them apart.
ZORV_BASIC_ELEMENT(HLAoctet, Octet, OctetCodec)
ZORV_BASIC_ELEMENT(HLAbyte, Octet, OctetCodec)
ZORV_BASIC_ELEMENT(HLAASCIIchar, char, CharCodec)
ZORV_BASIC_ELEMENT(HLAboolean, bool, BooleanCodec)
ZORV_BASIC_ELEMENT(HLAinteger16BE, Integer16, Int16BECodec)
ZORV_BASIC_ELEMENT(HLAinteger16LE, Integer16, Int16LECodec)
ZORV_BASIC_ELEMENT(HLAinteger32BE, Integer32, Int32BECodec)
ZORV_BASIC_ELEMENT(HLAinteger32LE, Integer32, Int32LECodec)
ZORV_BASIC_ELEMENT(HLAinteger64BE, Integer64, Int64BECodec)
ZORV_BASIC_ELEMENT(HLAinteger64LE, Integer64, Int64LECodec)
ZORV_BASIC_ELEMENT(HLAfloat32BE, float, Float32BECodec)
ZORV_BASIC_ELEMENT(HLAfloat32LE, float, Float32LECodec)
ZORV_BASIC_ELEMENT(HLAfloat64BE, double, Float64BECodec)
ZORV_BASIC_ELEMENT(HLAfloat64LE, double, Float64LECodec)
ZORV_BASIC_ELEMENT(HLAoctetPairBE, OctetPair, PairBECodec)
ZORV_BASIC_ELEMENT(HLAoctetPairLE, OctetPair, PairLECodec)
ZORV_BASIC_ELEMENT(HLAunicodeChar, wchar_t, UnicodeCharCodec)

}  // namespace rti1516e
