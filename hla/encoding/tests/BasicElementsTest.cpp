// The basic classes, the strings and the opaque data: hashes, decoding rules, bound and
// unbound values, and the exception texts on failure.
#include <RTI/encoding/BasicDataElements.h>
#include <RTI/encoding/HLAopaqueData.h>

#include <cstring>
#include <memory>

#include "hla/encoding/tests/EncodingTestSupport.h"

using namespace rti1516e;
using namespace enctest;

namespace {

TEST(BasicElements, HashesFollowEachClassRule) {
  struct Row {
    const char* name;
    Integer64 hash;
    Integer64 expected;
  };
  const Row rows[] = {
      {"octet 0x41", HLAoctet(0x41).hash(), 65},
      {"octet 0xff", HLAoctet(Octet(0xFF)).hash(), -1},
      {"byte 0x80", HLAbyte(Octet(0x80)).hash(), -128},
      {"ASCII char 0xff", HLAASCIIchar('\xff').hash(), -1},
      {"boolean true", HLAboolean(true).hash(), 1},
      {"boolean false", HLAboolean(false).hash(), 0},
      {"int16BE -2", HLAinteger16BE(Integer16(-2)).hash(), -2},
      {"int16LE -2", HLAinteger16LE(Integer16(-2)).hash(), -2},
      {"int32BE -7", HLAinteger32BE(-7).hash(), -7},
      {"int64LE min", HLAinteger64LE(Integer64(-9223372036854775807LL - 1)).hash(), -9223372036854775807LL - 1},
      {"float32BE 1.0", HLAfloat32BE(1.0f).hash(), 0x3FF0000000000000LL},
      {"float32LE 1.0", HLAfloat32LE(1.0f).hash(), 0x3FF0000000000000LL},
      {"float64BE 2.5", HLAfloat64BE(2.5).hash(), 0x4004000000000000LL},
      {"octet pair 12 34", HLAoctetPairBE(OctetPair(0x12, 0x34)).hash(), 4660},
      {"octet pair 12 80", HLAoctetPairLE(OctetPair(0x12, Octet(0x80))).hash(), 4294967296LL - 128},
      {"octet pair 80 01", HLAoctetPairBE(OctetPair(Octet(0x80), 0x01)).hash(), 4294967296LL - 32767},
      {"unicode char e9", HLAunicodeChar(L'\u00e9').hash(), 233},
      {"unicode char -1", HLAunicodeChar(wchar_t(-1)).hash(), -1},
      {"ASCII string abc", HLAASCIIstring(std::string("abc")).hash(), 77058},
      {"unicode string abc", HLAunicodeString(std::wstring(L"abc")).hash(), 77058},
      {"ASCII string empty", HLAASCIIstring(std::string()).hash(), 0},
      {"opaque", HLAopaqueData(reinterpret_cast<const Octet*>("abc"), 3).hash(), 0},
  };
  for (const Row& r : rows) EXPECT_EQ(r.hash, r.expected) << r.name;
}

TEST(BasicElements, DecodingRules) {
  HLAboolean b;
  b.decode(dataOf(hex("01000000")));
  EXPECT_TRUE(b.get());
  b.decode(dataOf(hex("00000000")));
  EXPECT_FALSE(b.get());
  b.decode(dataOf(hex("00010000")));
  EXPECT_TRUE(b.get());

  HLAoctetPairLE pair;
  pair.decode(dataOf(hex("4241")));
  EXPECT_EQ(pair.get(), OctetPair(0x41, 0x42));

  // Characters above U+FFFF keep only their low 16 bits.
  HLAunicodeChar c(wchar_t(0x1F600));
  EXPECT_EQ(show(bytesOf(c.encode())), "f6 00");
  c.decodeFrom(octetsOf(hex("00e9")), 0);
  EXPECT_EQ(c.get(), wchar_t(0xE9));
  HLAunicodeString s(std::wstring(1, wchar_t(0x1F600)));
  EXPECT_EQ(show(bytesOf(s.encode())), "00 00 00 01 f6 00");

  // decodeFrom reads only its own octets; decode wants exactly them.
  HLAinteger32BE i;
  EXPECT_EQ(i.decodeFrom(octetsOf(hex("0000000102")), 0), 4u);
  EXPECT_EQ(i.get(), 1);
  EXPECT_ENTRY(3, i.decode(dataOf(hex("0000000102"))));
  EXPECT_ENTRY(3, i.decode(VariableLengthData()));
  EXPECT_ENTRY(3, i.decodeFrom(octetsOf(hex("00000001")), 1));
  EXPECT_ENTRY(5, i.decodeFrom(octetsOf(hex("00000001")), 4));
  EXPECT_ENTRY(5, HLAoctet().decodeFrom(octetsOf(hex("00")), 1));
  EXPECT_ENTRY(3, HLAboolean().decode(dataOf(hex("000001"))));
  EXPECT_EQ(i.get(), 1);  // failures leave the value alone

  // Two strings back to back decode one after the other.
  std::vector<Octet> two;
  HLAASCIIstring(std::string("AB")).encodeInto(two);
  HLAASCIIstring(std::string("C")).encodeInto(two);
  HLAASCIIstring a;
  size_t next = a.decodeFrom(two, 0);
  EXPECT_EQ(next, 6u);
  EXPECT_EQ(a.get(), "AB");
  EXPECT_EQ(a.decodeFrom(two, next), two.size());
  EXPECT_EQ(a.get(), "C");
  EXPECT_ENTRY(3, a.decode(dataOf(hex("0000000041"))));
  EXPECT_ENTRY(3, a.decodeFrom(octetsOf(hex("00000005 4142")), 0));
  EXPECT_ENTRY(3, HLAunicodeString().decode(dataOf(hex("ffffffff 0041"))));
  EXPECT_ENTRY(5, a.decodeFrom(two, two.size()));
}

TEST(BasicElements, TypesAreExactClasses) {
  EXPECT_TRUE(HLAinteger32BE(1).isSameTypeAs(HLAinteger32BE(2)));
  EXPECT_FALSE(HLAinteger32BE(1).isSameTypeAs(HLAinteger32LE(1)));
  EXPECT_FALSE(HLAoctet(1).isSameTypeAs(HLAbyte(1)));
  EXPECT_EQ(HLAfloat64LE().getOctetBoundary(), 8u);
  EXPECT_EQ(HLAboolean().getEncodedLength(), 4u);
  EXPECT_EQ(HLAunicodeString(std::wstring(L"ab")).getEncodedLength(), 8u);
}

TEST(BasicElements, BoundElementsFollowTheCallersVariable) {
  Integer32 v = 3;
  HLAinteger32BE bound(&v);
  EXPECT_EQ(show(bytesOf(bound.encode())), "00 00 00 03");
  v = 0x01020304;
  EXPECT_EQ(show(bytesOf(bound.encode())), "01 02 03 04");
  bound.decode(dataOf(hex("00000009")));
  EXPECT_EQ(v, 9);

  // Clones and copies are unbound and keep the value of that moment.
  std::unique_ptr<DataElement> clone = bound.clone();
  HLAinteger32BE copy(bound);
  v = 11;
  EXPECT_EQ(show(bytesOf(clone->encode())), "00 00 00 09");
  EXPECT_EQ(copy.get(), 9);
  copy.set(12);
  EXPECT_EQ(v, 11);

  // Assignment between bound elements copies variable to variable; bindings stay.
  Integer32 w = 0;
  HLAinteger32BE other(&w);
  other = bound;
  EXPECT_EQ(w, 11);
  w = 1;
  EXPECT_EQ(v, 11);
  other = 5;
  EXPECT_EQ(w, 5);
  EXPECT_EQ(static_cast<Integer32>(other), 5);

  // Binding later: the internal value is neither copied nor used.
  HLAinteger32BE late(7);
  Integer32 three = 3;
  late.setDataPointer(&three);
  EXPECT_EQ(late.get(), 3);
  EXPECT_ENTRY(4, late.setDataPointer(nullptr));
  EXPECT_EQ(late.get(), 3);

  // Built from a null address: unbound, with the default value.
  HLAinteger64LE fromNull(static_cast<Integer64*>(nullptr));
  EXPECT_EQ(fromNull.get(), 0);
  HLAoctetPairBE pairFromNull(static_cast<OctetPair*>(nullptr));
  EXPECT_EQ(pairFromNull.get(), OctetPair(0, 0));
  HLAboolean boolFromNull(static_cast<bool*>(nullptr));
  EXPECT_FALSE(boolFromNull.get());
  HLAunicodeString stringFromNull(static_cast<std::wstring*>(nullptr));
  EXPECT_EQ(show(bytesOf(stringFromNull.encode())), "00 00 00 00");
}

TEST(BasicElements, BoundStrings) {
  std::wstring text = L"\u00e9";
  HLAunicodeString s(&text);
  EXPECT_EQ(show(bytesOf(s.encode())), "00 00 00 01 00 e9");
  text = L"AB";
  EXPECT_EQ(show(bytesOf(s.encode())), "00 00 00 02 00 41 00 42");
  s.decode(dataOf(hex("00000001 0416")));
  EXPECT_EQ(text, L"\u0416");
  std::unique_ptr<DataElement> clone = s.clone();
  text = L"zz";
  EXPECT_EQ(show(bytesOf(clone->encode())), "00 00 00 01 04 16");
  EXPECT_ENTRY(4, s.setDataPointer(nullptr));
  HLAunicodeString copy;
  copy = s;
  EXPECT_EQ(copy.get(), L"zz");
  HLAunicodeString& same = copy;
  copy = same;
  EXPECT_EQ(copy.get(), L"zz");
}

TEST(OpaqueData, WithoutValue) {
  HLAopaqueData o;
  EXPECT_EQ(o.dataLength(), 0u);
  EXPECT_EQ(o.bufferLength(), 0u);
  EXPECT_EQ(o.get(), nullptr);
  EXPECT_ENTRY(6, o.getEncodedLength());
  EXPECT_ENTRY(6, o.encode());
  VariableLengthData d;
  EXPECT_ENTRY(6, o.encode(d));
  std::vector<Octet> v;
  EXPECT_ENTRY(6, o.encodeInto(v));
  EXPECT_EQ(HLAopaqueData(nullptr, 3).get(), nullptr);
  const Octet x[] = {1};
  EXPECT_EQ(HLAopaqueData(x, 0).get(), nullptr);
  o.decode(dataOf(hex("00000003 010203")));
  EXPECT_EQ(o.dataLength(), 3u);
  EXPECT_EQ(show(bytesOf(o.encode())), "00 00 00 03 01 02 03");
  std::unique_ptr<DataElement> none = HLAopaqueData().clone();
  EXPECT_ENTRY(6, none->encode());
}

TEST(OpaqueData, LentBuffers) {
  Octet storage[2] = {Octet(0xAA), Octet(0xBB)};
  Octet* p = storage;
  HLAopaqueData lent(&p, 2, 2);
  EXPECT_EQ(show(bytesOf(lent.encode())), "00 00 00 02 aa bb");
  // Too long for the caller's buffer: refused, nothing touched.
  EXPECT_ENTRY(1, lent.decode(dataOf(hex("00000003 010203"))));
  EXPECT_EQ(lent.dataLength(), 2u);
  EXPECT_EQ(storage[0], Octet(0xAA));
  // Short enough: written into the caller's buffer.
  lent.decode(dataOf(hex("00000002 0102")));
  EXPECT_EQ(storage[0], 1);
  EXPECT_EQ(storage[1], 2);
  lent.decodeFrom(octetsOf(hex("00000001 07")), 0);
  EXPECT_EQ(storage[0], 7);
  EXPECT_EQ(lent.dataLength(), 1u);
  EXPECT_EQ(lent.bufferLength(), 2u);

  // A clone owns its copy; destroying it leaves the caller's buffer alone.
  {
    std::unique_ptr<DataElement> clone = lent.clone();
    storage[0] = 9;
    EXPECT_EQ(show(bytesOf(clone->encode())), "00 00 00 01 07");
  }
  EXPECT_EQ(storage[0], 9);

  // set never writes into a lent buffer: it moves to a buffer of its own.
  Octet big[16] = {};
  Octet* q = big;
  HLAopaqueData o(&q, 16, 0);
  const Octet ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  o.set(ten, 10);
  EXPECT_EQ(o.bufferLength(), 10u);
  EXPECT_EQ(big[0], 0);
  EXPECT_NE(o.get(), big);
  // An owned buffer is reused for a shorter value.
  o.set(ten, 4);
  EXPECT_EQ(o.bufferLength(), 10u);
  EXPECT_EQ(o.dataLength(), 4u);
  EXPECT_EQ(show(bytesOf(o.encode())), "00 00 00 04 01 02 03 04");
  // Setting the element's own octets is safe, also when the buffer must grow.
  o.set(o.get(), 4);
  EXPECT_EQ(show(bytesOf(o.encode())), "00 00 00 04 01 02 03 04");
  o.set(ten, 10);
  o.set(o.get(), 10);
  EXPECT_EQ(o.dataLength(), 10u);
}

TEST(OpaqueData, RefusesBadLoans) {
  Octet storage[4] = {};
  Octet* p = storage;
  Octet* none = nullptr;
  EXPECT_ENTRY(2, HLAopaqueData(nullptr, 4, 4));
  EXPECT_ENTRY(2, HLAopaqueData(&p, 0, 0));
  // A null buffer, or data longer than the buffer, would make encode read past it.
  EXPECT_ENTRY(2, HLAopaqueData(&none, 4, 4));
  EXPECT_ENTRY(2, HLAopaqueData(&p, 4, 5));
  const Octet three[] = {1, 2, 3};
  HLAopaqueData o(three, 3);
  EXPECT_ENTRY(2, o.setDataPointer(&p, 4, 8));
  EXPECT_ENTRY(2, o.setDataPointer(&none, 4, 1));
  EXPECT_EQ(show(bytesOf(o.encode())), "00 00 00 03 01 02 03");
  o.setDataPointer(&p, 4, 4);
  EXPECT_EQ(o.get(), storage);
  EXPECT_EQ(show(bytesOf(o.encode())), "00 00 00 04 00 00 00 00");
}

}  // namespace
