// Byte-exact encodings of every encoding class: each case is built, encoded in all three
// ways (also after octets already in the buffer), decoded into a differently valued element
// of the same type and encoded again, and every truncation of its encoding is refused.
#include <RTI/encoding/BasicDataElements.h>
#include <RTI/encoding/HLAfixedArray.h>
#include <RTI/encoding/HLAfixedRecord.h>
#include <RTI/encoding/HLAopaqueData.h>
#include <RTI/encoding/HLAvariableArray.h>
#include <RTI/encoding/HLAvariantRecord.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "hla/encoding/tests/EncodingTestSupport.h"

using namespace rti1516e;
using namespace enctest;

namespace {

using Element = std::unique_ptr<DataElement>;
using Make = std::function<Element()>;

// One row of the table. It holds factories instead of elements because the tests decode into or
// destroy what they are given, so each needs a fresh element, and because a Case has to be
// copyable for the generator while an Element, being a unique_ptr, is not.
struct Case {
  std::string name;
  Make make;   // the element under test
  Make blank;  // same type, other values: decoding must overwrite them
  // Hex text as hex() reads it. The blanks only set fields and padding apart for the reader: "11
  // 000000 00000001" is eight octets, a value of one, three of padding and an integer of four.
  std::string expected;
};

// Names the case in test output (in place of a dump of its bytes and pointers).
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Builds the factory for an element whose constructor takes plain values. The caller names E; the
// argument types are deduced, which is why the rows spell out casts such as Integer16(9).
template <typename E, typename... A>
Make make(A... args) {
  // The arguments are captured by value, so the factory stays usable after cases() has returned,
  // and each call makes a new element from them.
  return [=] { return Element(new E(args...)); };
}

// Takes a bit pattern, not a number to convert: 0x7fc00001 becomes a NaN with payload 1, and 1
// becomes the smallest subnormal.
float floatFromBits(std::uint32_t u) {
  float f;
  // memcpy moves the bits without a numeric conversion and without the aliasing violation of a
  // pointer cast.
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// The same for eight octets: 0x7ff8000000000123 is a NaN whose payload must come out first, as 23
// 01, in the little-endian row.
double doubleFromBits(std::uint64_t u) {
  double d;
  std::memcpy(&d, &u, sizeof d);
  return d;
}

// A record of two fields: an HLAinteger32BE and an HLAoctet (5 octets, boundary 4).
HLAfixedRecord intOctet(Integer32 i, Octet o) {
  // With the integer first no padding is needed inside, and none is added at the end. It appears
  // only when another such record follows, as in the array of two records: 4 + 1 + 3 + 4 + 1 = 13
  // octets.
  HLAfixedRecord r;
  r.appendElement(HLAinteger32BE(i));
  r.appendElement(HLAoctet(o));
  return r;
}

// A record nesting another record and a fixed array, each behind an octet that forces padding.
Element nested(Octet a, Octet b, Integer64 c, Integer16 d, Integer32 e) {
  // This record takes the boundary 8 of its widest field, so behind the single octet of the outer
  // record it starts at offset 8, not 1.
  HLAfixedRecord inner;
  inner.appendElement(HLAoctet(b));
  inner.appendElement(HLAinteger64BE(c));
  // Both elements keep the value of the prototype, since neither is set afterwards: e = 4 is
  // encoded twice, as 04000000 04000000.
  HLAfixedArray pair(HLAinteger32LE(e), 2);
  HLAfixedRecord* outer = new HLAfixedRecord;
  // Offsets in the outer record: a at 0, 7 octets of padding, b at 8, 7 more of padding, c at 16,
  // d at 24, 2 of padding to reach the boundary 4 of the array, then the two integers at 28 and
  // 32, which makes 36 octets.
  outer->appendElement(HLAoctet(a));
  outer->appendElement(inner);
  outer->appendElement(HLAinteger16BE(d));
  outer->appendElement(pair);
  return Element(outer);
}

template <typename E>
HLAvariableArray arrayOf(const E& proto, std::initializer_list<E> values) {
  // The prototype fixes the element type but is no element itself, so the array starts empty and
  // its count comes from the added values alone.
  HLAvariableArray a(proto);
  for (const E& v : values) a.addElement(v);
  return a;
}

// Discriminant HLAinteger32BE; alternative 1 an HLAfloat64BE, 2 an HLAoctet, 3 without value.
Element variant(double one, Octet two, Integer32 select) {
  // The starting discriminant 0 belongs to none of the alternatives. The choice is made by
  // setDiscriminant below, so select has to be 1, 2 or 3.
  HLAvariantRecord* v = new HLAvariantRecord(HLAinteger32BE(0));
  // The boundary 8 of this value puts 4 octets of padding behind the discriminant, 16 octets in
  // all. With alternative 2 selected the octet follows the discriminant directly, 5 octets in all.
  v->addVariant(HLAinteger32BE(1), HLAfloat64BE(one));
  v->addVariant(HLAinteger32BE(2), HLAoctet(two));
  // A null pointer declares the alternative without a value; selecting it encodes just the four
  // octets of the discriminant.
  v->addVariantPointer(HLAinteger32BE(3), nullptr);
  v->setDiscriminant(HLAinteger32BE(select));
  return Element(v);
}

// Discriminant a record of 5 octets with boundary 4; its one alternative has no value.
Element recordDiscriminated(Integer32 i) {
  // No setDiscriminant follows here. The expected octets begin with i and 9 instead of these
  // zeros, so the case also relies on the added alternative becoming the selected one.
  HLAvariantRecord* v = new HLAvariantRecord(intOctet(0, 0));
  // The discriminant is padded from 5 to 8 octets even though no value comes after it: i = 3 gives
  // 00000003 09 000000.
  v->addVariantPointer(intOctet(i, 9), nullptr);
  return Element(v);
}

// Variable array of variant records whose alternatives are an HLAinteger16BE and a string.
Element variantList(std::initializer_list<std::pair<Integer32, std::wstring>> items) {
  // Serves both as the prototype of the array and as the start of each item, so that all of them
  // have the same alternatives.
  HLAvariantRecord proto(HLAinteger32BE(0));
  proto.addVariant(HLAinteger32BE(1), HLAinteger16BE(Integer16(0)));
  proto.addVariant(HLAinteger32BE(2), HLAunicodeString(L""));
  HLAvariableArray* a = new HLAvariableArray(proto);
  for (const auto& it : items) {
    HLAvariantRecord v(proto);
    // The number of a pair picks the alternative. With 1 the length of the text is stored, so {1,
    // L"xyz"} ends in 0003; with any other number the text itself is stored under discriminant 2.
    if (it.first == 1)
      v.setVariant(HLAinteger32BE(1), HLAinteger16BE(static_cast<Integer16>(it.second.size())));
    else
      v.setVariant(HLAinteger32BE(2), HLAunicodeString(it.second));
    // Padding between the items depends on how long the previous one came out. In the table's row
    // the first variant takes 4 + 4 + 2 = 10 octets, so 2 of padding precede the second; with the
    // count in front and 6 octets for the second the array has 4 + 10 + 2 + 6 = 22.
    a->addElement(v);
  }
  return Element(a);
}

// The whole table; a new row gets all the parameterized tests without further code. Its blank must
// have the same structure as the element under test. Strings, opaque data and variable arrays may
// differ in length there, since decoding sets it, but fixed arrays need the same size and variants
// the same selected alternative.
std::vector<Case> cases() {
  // The lambdas below capture this local array by value, which copies its octets, so they remain
  // valid once the function has returned.
  const Octet ab[] = {Octet(0xAB), Octet(0xCD), Octet(0x00), Octet(0xFF)};
  // Padding in the rows puts each part on a multiple of its boundary. An array's boundary is at
  // least the 4 of its count: behind one octet, an array of bytes gets 3 octets of padding and its
  // elements follow the count directly. An array of int64BE has boundary 8, so it gets 7 there and
  // another 4 between count and first element: 1 + 7 + 4 + 4 + 8 = 24 octets.
  std::vector<Case> t = {
      // One-octet classes.
      {"octet 00", make<HLAoctet>(Octet(0)), make<HLAoctet>(Octet(5)), "00"},
      {"octet ff", make<HLAoctet>(Octet(0xFF)), make<HLAoctet>(Octet(5)), "ff"},
      {"byte 80", make<HLAbyte>(Octet(0x80)), make<HLAbyte>(Octet(5)), "80"},
      {"ASCII char A", make<HLAASCIIchar>('A'), make<HLAASCIIchar>('z'), "41"},
      {"ASCII char 7f", make<HLAASCIIchar>('\x7f'), make<HLAASCIIchar>('z'), "7f"},
      // Booleans.
      {"boolean false", make<HLAboolean>(false), make<HLAboolean>(true), "00000000"},
      {"boolean true", make<HLAboolean>(true), make<HLAboolean>(false), "00000001"},
      // Integers at their edges, both byte orders.
      {"int16BE -2", make<HLAinteger16BE>(Integer16(-2)), make<HLAinteger16BE>(Integer16(9)), "fffe"},
      {"int16BE min", make<HLAinteger16BE>(std::numeric_limits<Integer16>::min()), make<HLAinteger16BE>(Integer16(9)), "8000"},
      {"int16BE max", make<HLAinteger16BE>(std::numeric_limits<Integer16>::max()), make<HLAinteger16BE>(Integer16(9)), "7fff"},
      {"int16LE -2", make<HLAinteger16LE>(Integer16(-2)), make<HLAinteger16LE>(Integer16(9)), "feff"},
      {"int16LE min", make<HLAinteger16LE>(std::numeric_limits<Integer16>::min()), make<HLAinteger16LE>(Integer16(9)), "0080"},
      {"int32BE 1", make<HLAinteger32BE>(Integer32(1)), make<HLAinteger32BE>(Integer32(9)), "00000001"},
      {"int32BE min", make<HLAinteger32BE>(std::numeric_limits<Integer32>::min()), make<HLAinteger32BE>(Integer32(9)), "80000000"},
      {"int32BE max", make<HLAinteger32BE>(std::numeric_limits<Integer32>::max()), make<HLAinteger32BE>(Integer32(9)), "7fffffff"},
      {"int32BE -1", make<HLAinteger32BE>(Integer32(-1)), make<HLAinteger32BE>(Integer32(9)), "ffffffff"},
      {"int32LE 0x01020304", make<HLAinteger32LE>(Integer32(0x01020304)), make<HLAinteger32LE>(Integer32(9)), "04030201"},
      {"int32LE min", make<HLAinteger32LE>(std::numeric_limits<Integer32>::min()), make<HLAinteger32LE>(Integer32(9)), "00000080"},
      {"int64BE min", make<HLAinteger64BE>(std::numeric_limits<Integer64>::min()), make<HLAinteger64BE>(Integer64(9)), "8000000000000000"},
      {"int64BE max", make<HLAinteger64BE>(std::numeric_limits<Integer64>::max()), make<HLAinteger64BE>(Integer64(9)), "7fffffffffffffff"},
      {"int64BE 0x0102030405060708", make<HLAinteger64BE>(Integer64(0x0102030405060708LL)), make<HLAinteger64BE>(Integer64(9)), "0102030405060708"},
      {"int64LE 0x0102030405060708", make<HLAinteger64LE>(Integer64(0x0102030405060708LL)), make<HLAinteger64LE>(Integer64(9)), "0807060504030201"},
      {"int64LE -2", make<HLAinteger64LE>(Integer64(-2)), make<HLAinteger64LE>(Integer64(9)), "feffffffffffffff"},
      // Floating point, bit for bit (signed zero, infinity, a NaN payload, a subnormal).
      {"float32BE 1.0", make<HLAfloat32BE>(1.0f), make<HLAfloat32BE>(7.0f), "3f800000"},
      {"float32LE 1.0", make<HLAfloat32LE>(1.0f), make<HLAfloat32LE>(7.0f), "0000803f"},
      {"float32BE -0", make<HLAfloat32BE>(-0.0f), make<HLAfloat32BE>(7.0f), "80000000"},
      {"float32BE inf", make<HLAfloat32BE>(std::numeric_limits<float>::infinity()), make<HLAfloat32BE>(7.0f), "7f800000"},
      {"float32BE NaN payload", make<HLAfloat32BE>(floatFromBits(0x7fc00001u)), make<HLAfloat32BE>(7.0f), "7fc00001"},
      {"float32LE subnormal", make<HLAfloat32LE>(floatFromBits(1u)), make<HLAfloat32LE>(7.0f), "01000000"},
      {"float64BE 2.5", make<HLAfloat64BE>(2.5), make<HLAfloat64BE>(7.0), "4004000000000000"},
      {"float64LE 1.0", make<HLAfloat64LE>(1.0), make<HLAfloat64LE>(7.0), "000000000000f03f"},
      {"float64BE -inf", make<HLAfloat64BE>(-std::numeric_limits<double>::infinity()), make<HLAfloat64BE>(7.0), "fff0000000000000"},
      {"float64LE NaN payload", make<HLAfloat64LE>(doubleFromBits(0x7ff8000000000123ull)), make<HLAfloat64LE>(7.0), "230100000000f87f"},
      // Octet pairs and the Unicode character.
      {"octet pair BE", make<HLAoctetPairBE>(OctetPair(0x41, 0x42)), make<HLAoctetPairBE>(OctetPair(1, 2)), "4142"},
      {"octet pair LE", make<HLAoctetPairLE>(OctetPair(0x41, 0x42)), make<HLAoctetPairLE>(OctetPair(1, 2)), "4241"},
      {"octet pair BE ff 80", make<HLAoctetPairBE>(OctetPair(Octet(0xFF), Octet(0x80))), make<HLAoctetPairBE>(OctetPair(1, 2)), "ff80"},
      {"unicode char e9", make<HLAunicodeChar>(L'\u00e9'), make<HLAunicodeChar>(L'x'), "00e9"},
      {"unicode char ffff", make<HLAunicodeChar>(wchar_t(0xFFFF)), make<HLAunicodeChar>(L'x'), "ffff"},
      // Strings, including characters beyond ASCII.
      {"ASCII string empty", make<HLAASCIIstring>(std::string()), make<HLAASCIIstring>(std::string("xyz")), "00000000"},
      {"ASCII string AB", make<HLAASCIIstring>(std::string("AB")), make<HLAASCIIstring>(std::string("xyz")), "00000002 4142"},
      {"ASCII string 8-bit and NUL", make<HLAASCIIstring>(std::string("\xc3\xa9\0z", 4)), make<HLAASCIIstring>(std::string("xyz")), "00000004 c3a9007a"},
      {"unicode string empty", make<HLAunicodeString>(std::wstring()), make<HLAunicodeString>(std::wstring(L"xyz")), "00000000"},
      {"unicode string AB", make<HLAunicodeString>(std::wstring(L"AB")), make<HLAunicodeString>(std::wstring(L"xyz")), "00000002 00410042"},
      {"unicode string e-acute euro cyrillic", make<HLAunicodeString>(std::wstring(L"\u00e9\u20ac\u0416")), make<HLAunicodeString>(std::wstring(L"x")), "00000003 00e920ac0416"},
      // Opaque data.
      {"opaque 4 octets", [ab] { return Element(new HLAopaqueData(ab, 4)); }, [] { return Element(new HLAopaqueData); }, "00000004 abcd00ff"},
      {"opaque empty value", [] { HLAopaqueData* o = new HLAopaqueData; o->set(nullptr, 0); return Element(o); },
       [ab] { return Element(new HLAopaqueData(ab, 2)); }, "00000000"},
      // Fixed records and arrays with padding.
      {"record octet int32BE", [] { HLAfixedRecord r; r.appendElement(HLAoctet(0x11)); r.appendElement(HLAinteger32BE(1)); return r.clone(); },
       [] { HLAfixedRecord r; r.appendElement(HLAoctet(Octet(0))); r.appendElement(HLAinteger32BE(0)); return r.clone(); },
       "11 000000 00000001"},
      {"record octet float64BE", [] { HLAfixedRecord r; r.appendElement(HLAoctet(1)); r.appendElement(HLAfloat64BE(1.0)); return r.clone(); },
       [] { HLAfixedRecord r; r.appendElement(HLAoctet(Octet(0))); r.appendElement(HLAfloat64BE(0.0)); return r.clone(); },
       "01 00000000000000 3ff0000000000000"},
      {"record int32BE unicode string", [] { HLAfixedRecord r; r.appendElement(HLAinteger32BE(7)); r.appendElement(HLAunicodeString(L"\u00e9")); return r.clone(); },
       [] { HLAfixedRecord r; r.appendElement(HLAinteger32BE(0)); r.appendElement(HLAunicodeString(L"abc")); return r.clone(); },
       "00000007 00000001 00e9"},
      {"fixed array int16BE 1 2 3", [] { HLAfixedArray a(HLAinteger16BE(Integer16(0)), 3); a.set(0, HLAinteger16BE(1)); a.set(1, HLAinteger16BE(2)); a.set(2, HLAinteger16BE(3)); return a.clone(); },
       [] { return Element(new HLAfixedArray(HLAinteger16BE(9), 3)); }, "0001 0002 0003"},
      {"fixed array of prototype 7", [] { return Element(new HLAfixedArray(HLAinteger32BE(7), 3)); },
       [] { return Element(new HLAfixedArray(HLAinteger32BE(0), 3)); }, "00000007 00000007 00000007"},
      {"fixed array of two records", [] { HLAfixedArray a(intOctet(0, 0), 2); a.set(0, intOctet(1, 2)); a.set(1, intOctet(3, 4)); return a.clone(); },
       [] { return Element(new HLAfixedArray(intOctet(9, 9), 2)); }, "00000001 02 000000 00000003 04"},
      {"nested records and arrays", [] { return nested(Octet(0xAA), 1, 2, 3, 4); }, [] { return nested(0, 0, 0, 0, 0); },
       "aa 00000000000000 01 00000000000000 0000000000000002 0003 0000 04000000 04000000"},
      // Variable arrays.
      {"variable array empty", [] { return Element(new HLAvariableArray(HLAinteger32BE(0))); },
       [] { return arrayOf(HLAinteger32BE(0), {HLAinteger32BE(5)}).clone(); }, "00000000"},
      {"variable array int16BE 1 2 3", [] { return arrayOf(HLAinteger16BE(Integer16(0)), {HLAinteger16BE(1), HLAinteger16BE(2), HLAinteger16BE(3)}).clone(); },
       [] { return Element(new HLAvariableArray(HLAinteger16BE(Integer16(0)))); }, "00000003 0001 0002 0003"},
      {"variable array int64BE 1 2", [] { return arrayOf(HLAinteger64BE(Integer64(0)), {HLAinteger64BE(1), HLAinteger64BE(2)}).clone(); },
       [] { return Element(new HLAvariableArray(HLAinteger64BE(Integer64(0)))); }, "00000002 00000000 0000000000000001 0000000000000002"},
      {"variable array bytes", [] { return arrayOf(HLAbyte(Octet(0)), {HLAbyte(Octet(0xAB)), HLAbyte(Octet(0xCD))}).clone(); },
       [] { return arrayOf(HLAbyte(Octet(0)), {HLAbyte(1), HLAbyte(2), HLAbyte(3)}).clone(); }, "00000002 abcd"},
      {"variable array of records", [] { return arrayOf(intOctet(0, 0), {intOctet(1, 2), intOctet(3, 4)}).clone(); },
       [] { return Element(new HLAvariableArray(intOctet(0, 0))); }, "00000002 00000001 02 000000 00000003 04"},
      {"record octet, array of int64BE", [] { HLAfixedRecord r; r.appendElement(HLAoctet(1)); r.appendElement(arrayOf(HLAinteger64BE(Integer64(0)), {HLAinteger64BE(2)})); return r.clone(); },
       [] { HLAfixedRecord r; r.appendElement(HLAoctet(Octet(0))); r.appendElement(HLAvariableArray(HLAinteger64BE(Integer64(0)))); return r.clone(); },
       "01 00000000000000 00000001 00000000 0000000000000002"},
      {"record octet, array of bytes", [] { HLAfixedRecord r; r.appendElement(HLAoctet(1)); r.appendElement(arrayOf(HLAbyte(Octet(0)), {HLAbyte(Octet(0xAB)), HLAbyte(Octet(0xCD))})); return r.clone(); },
       [] { HLAfixedRecord r; r.appendElement(HLAoctet(Octet(0))); r.appendElement(HLAvariableArray(HLAbyte(Octet(0)))); return r.clone(); },
       "01 000000 00000002 abcd"},
      // Variant records with and without values.
      {"variant octet alternative", [] { return variant(0.5, 0x41, 2); }, [] { return variant(0.0, 0, 2); }, "00000002 41"},
      {"variant float64BE alternative", [] { return variant(2.5, 0x41, 1); }, [] { return variant(0.0, 0, 1); },
       "00000001 00000000 4004000000000000"},
      {"variant without value", [] { return variant(2.5, 0x41, 3); }, [] { return variant(0.0, 0, 3); }, "00000003"},
      {"variant without value, padded discriminant", [] { return recordDiscriminated(3); }, [] { return recordDiscriminated(3); },
       "00000003 09 000000"},
      // Decoding never changes what a variant encodes, so the blank selects the same alternatives.
      {"variable array of variants", [] { return variantList({{2, L"\u00e9"}, {1, L"xyz"}}); }, [] { return variantList({{2, L"zz"}, {1, L"q"}}); },
       "00000002 00000002 00000001 00e9 0000 00000001 0003"},
  };
  return t;
}

// Carries no state of its own; each test builds what it needs from the factories of its Case.
class EncodingTable : public ::testing::TestWithParam<Case> {};

// Checks that the three ways of encoding and the announced length agree on the same octets. Octets
// are compared as hex text, so that a failure prints readable strings.
TEST_P(EncodingTable, EncodesExactly) {
  const Case& c = GetParam();
  Element e = c.make();
  const Bytes expected = hex(c.expected);
  EXPECT_EQ(show(bytesOf(e->encode())), show(expected));
  // The target starts with seven unrelated octets, which encode() must replace rather than extend.
  // The rows are both shorter and longer than seven, so leftovers and a missing growth would show.
  VariableLengthData into(hex("01020304050607").data(), 7);
  e->encode(into);
  EXPECT_EQ(show(bytesOf(into)), show(expected));
  // The announced length has to include the padding: 8, not 5, for an octet followed by an
  // int32BE.
  EXPECT_EQ(e->getEncodedLength(), expected.size());
  // Alignment counts from the element's own first octet, not from the buffer's.
  std::vector<Octet> buffer = octetsOf(hex("eeeeee"));
  // encodeInto() appends, unlike encode(into). For an octet and an int32BE behind the three
  // octets, the octet lands at 3 and the integer at 7, which is offset 4 of the element; counted
  // from the buffer's start the integer would land at 4 without any padding.
  e->encodeInto(buffer);
  Bytes withPrefix = hex("eeeeee");
  withPrefix.insert(withPrefix.end(), expected.begin(), expected.end());
  EXPECT_EQ(show(bytesOf(buffer)), show(withPrefix));
}

// Compares by encoding again instead of by value. That works for all types through the base class,
// and also for the NaN rows, where a value never equals itself.
TEST_P(EncodingTable, DecodesIntoAnotherElement) {
  const Case& c = GetParam();
  const Bytes expected = hex(c.expected);
  Element blank = c.blank();
  blank->decode(dataOf(expected));
  EXPECT_EQ(show(bytesOf(blank->encode())), show(expected));

  // A second blank, so that values left by the first decoding cannot make this check pass.
  Element other = c.blank();
  Bytes shifted = hex("eeeeee");
  shifted.insert(shifted.end(), expected.begin(), expected.end());
  shifted.push_back(0x5a);  // a following octet stays unread
  // The result is the index behind the last octet read, not the number of octets read: a value of
  // 4 octets gives 7 although the buffer has 8. Here too, padding has to be counted from index 3,
  // where the element begins.
  EXPECT_EQ(other->decodeFrom(octetsOf(shifted), 3), 3 + expected.size());
  EXPECT_EQ(show(bytesOf(other->encode())), show(expected));
}

// Tries each length from 0 to one octet less than the full encoding. A cut inside padding is
// refused as well: of 00000003 09 000000, the lengths 5 to 7 lack nothing but padding and must
// still fail.
TEST_P(EncodingTable, RefusesEveryTruncation) {
  const Case& c = GetParam();
  const Bytes expected = hex(c.expected);
  for (size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(k);
    Bytes prefix(expected.begin(), expected.begin() + k);
    // A new blank for each length, because a refused decoding may already have changed part of the
    // element.
    Element blank = c.blank();
    EXPECT_ENTRY(3, blank->decode(dataOf(prefix)));
    Bytes shifted = hex("eeeeee");
    shifted.insert(shifted.end(), prefix.begin(), prefix.end());
    Element other = c.blank();
    // With k = 0 the buffer ends at index 3, so the start index itself is out of range and entry 5
    // is due. From k = 1 on the index is valid and the data too short, which is entry 3. decode()
    // above takes no index and so gives 3 for the empty input too.
    EXPECT_ENTRY(k == 0 ? 5 : 3, other->decodeFrom(octetsOf(shifted), 3));
  }
}

// Checks that a clone matches its original in type and boundary and shares nothing with it.
TEST_P(EncodingTable, CloneIsDeepAndOfTheSameType) {
  const Case& c = GetParam();
  Element e = c.make();
  Element copy = e->clone();
  // Asked in both directions, since each call runs on a different object and the relation should
  // be symmetric.
  EXPECT_TRUE(copy->isSameTypeAs(*e));
  EXPECT_TRUE(e->isSameTypeAs(*copy));
  EXPECT_EQ(copy->getOctetBoundary(), e->getOctetBoundary());
  // The original is destroyed before the copy is encoded. A clone that still pointed at its fields
  // or elements would now read freed memory instead of giving the expected octets.
  e.reset();
  EXPECT_EQ(show(bytesOf(copy->encode())), show(hex(c.expected)));
}

// GoogleTest accepts only letters, digits and underscores here and needs the names to be unique,
// so rows must still differ after the replacement: "int32BE 1" becomes int32BE_1 and "int32BE -1"
// becomes int32BE__1.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  std::string s;
  // The cast is needed because isalnum is undefined for negative values other than EOF, which a
  // plain char can hold.
  for (char ch : info.param.name) s += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return s;
}

// Only the factories are created here; the elements are built inside the running tests. The last
// argument makes a failing row show up by its name instead of its index.
INSTANTIATE_TEST_SUITE_P(All, EncodingTable, ::testing::ValuesIn(cases()), caseName);

}  // namespace
