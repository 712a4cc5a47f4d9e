// Fixed arrays, fixed records, variable arrays and variant records: ownership of elements
// given by reference or by pointer, type tests, and the failures of each operation.
#include <RTI/encoding/BasicDataElements.h>
#include <RTI/encoding/HLAfixedArray.h>
#include <RTI/encoding/HLAfixedRecord.h>
#include <RTI/encoding/HLAvariableArray.h>
#include <RTI/encoding/HLAvariantRecord.h>

#include <memory>

#include "hla/encoding/tests/EncodingTestSupport.h"

using namespace rti1516e;
using namespace enctest;

namespace {

// The cast to a reference throws std::bad_cast for another class, so a wrong element type fails
// the test instead of yielding a number.
Integer32 intOf(const DataElement& e) { return dynamic_cast<const HLAinteger32BE&>(e).get(); }

TEST(FixedArray, OwnedAndLentElements) {
  HLAinteger32BE proto(7);
  HLAfixedArray a(proto, 3);
  proto.set(8);  // the array holds its own copy
  a.set(1, HLAinteger32BE(9));
  EXPECT_EQ(show(bytesOf(a.encode())), "00 00 00 07 00 00 00 09 00 00 00 07");

  auto lent = std::make_unique<HLAinteger32BE>(1);
  a.setElementPointer(2, lent.get());
  // Changed after it was lent: the new 5 must show up in the encoding, so the array has to read
  // the caller's object and not a copy.
  lent->set(5);
  EXPECT_EQ(show(bytesOf(a.encode())), "00 00 00 07 00 00 00 09 00 00 00 05");
  a.decode(dataOf(hex("00000001 00000002 00000003")));
  // Decoding writes through to the lent element as well.
  EXPECT_EQ(lent->get(), 3);
  EXPECT_EQ(intOf(a.get(0)), 1);

  // A copy owns copies of every element, lent ones included.
  std::unique_ptr<DataElement> clone = a.clone();
  lent->set(6);
  EXPECT_EQ(show(bytesOf(clone->encode())), "00 00 00 01 00 00 00 02 00 00 00 03");
  EXPECT_EQ(show(bytesOf(a.encode())), "00 00 00 01 00 00 00 02 00 00 00 06");

  // Replacing a lent element only forgets it; destroying the array leaves it alive.
  a.set(2, HLAinteger32BE(4));
  lent->set(0);
  EXPECT_EQ(intOf(a[2]), 4);
  {
    HLAfixedArray b(HLAinteger32BE(0), 1);
    b.setElementPointer(0, lent.get());
  }
  // Reading the object after the inner array is gone shows that its destructor did not delete what
  // it was lent.
  EXPECT_EQ(lent->get(), 0);
}

// The arguments refer to the elements being replaced, so the new value has to be taken before the
// old one is dropped.
TEST(FixedArray, ReplacingAnElementByItself) {
  HLAfixedArray a(HLAunicodeString(L"x"), 2);
  a.set(0, HLAunicodeString(L"\u00e9t\u00e9"));
  a.set(0, a.get(0));
  a.set(1, a[1]);
  a.setElementPointer(0, const_cast<DataElement*>(&a.get(0)));
  // The first string takes 4 + 3 * 2 = 10 octets, two zeros bring the second to offset 12, and no
  // padding follows the last element.
  EXPECT_EQ(show(bytesOf(a.encode())), "00 00 00 03 00 e9 00 74 00 e9 00 00 00 00 00 01 00 78");
}

TEST(FixedArray, Failures) {
  HLAfixedArray a(HLAinteger32BE(0), 2);
  HLAinteger16BE wrong(1);
  HLAinteger32BE right(1);
  EXPECT_ENTRY(5, a.set(2, right));
  EXPECT_ENTRY(9, a.set(0, wrong));
  EXPECT_ENTRY(4, a.setElementPointer(0, nullptr));
  EXPECT_ENTRY(5, a.setElementPointer(2, &right));
  EXPECT_ENTRY(9, a.setElementPointer(0, &wrong));
  EXPECT_ENTRY(5, a.get(2));
  EXPECT_ENTRY(5, a[7]);
  // The refused calls above must have left both elements at zero.
  EXPECT_EQ(show(bytesOf(a.encode())), "00 00 00 00 00 00 00 00");
  // Octets after the elements are ignored.
  HLAfixedArray one(HLAinteger32BE(0), 1);
  one.decode(dataOf(hex("00000001 ff")));
  EXPECT_EQ(intOf(one[0]), 1);
  EXPECT_ENTRY(3, one.decode(VariableLengthData()));

  // An array of no elements can be built, but it has no encoding: asking for its length, encoding
  // it and decoding into it are all refused, the first with a different entry.
  HLAfixedArray empty(HLAinteger32BE(0), 0);
  EXPECT_ENTRY(6, empty.getEncodedLength());
  EXPECT_ENTRY(8, empty.encode());
  std::vector<Octet> v;
  EXPECT_ENTRY(8, empty.encodeInto(v));
  EXPECT_ENTRY(8, empty.decode(dataOf(hex("00"))));
  // Data without octets is refused before the lack of elements is noticed, hence another entry
  // than on the line above.
  EXPECT_ENTRY(3, empty.decode(VariableLengthData()));
}

TEST(FixedArray, TypeTests) {
  HLAfixedArray two(HLAinteger32BE(0), 2);
  // Element values play no part in the type; the number of elements and the element class do, and
  // byte order is part of the class.
  EXPECT_TRUE(two.isSameTypeAs(HLAfixedArray(HLAinteger32BE(5), 2)));
  EXPECT_FALSE(two.isSameTypeAs(HLAfixedArray(HLAinteger32BE(0), 3)));
  EXPECT_FALSE(two.isSameTypeAs(HLAfixedArray(HLAinteger32LE(0), 2)));
  EXPECT_FALSE(two.isSameTypeAs(HLAvariableArray(HLAinteger32BE(0))));
  EXPECT_TRUE(two.hasPrototypeSameTypeAs(HLAinteger32BE(0)));
  EXPECT_EQ(two.getOctetBoundary(), 4u);
}

TEST(FixedRecord, OwnedAndLentFields) {
  HLAfixedRecord r;
  HLAoctet first(0x11);
  r.appendElement(first);
  first.set(0x22);
  HLAinteger32BE second(1);
  r.appendElementPointer(&second);
  r.appendElementPointer(nullptr);  // ignored
  EXPECT_EQ(r.size(), 2u);
  second.set(2);
  // The octet ends at offset 1 and the integer has boundary 4, so three zeros come between them.
  // The first field still holds 0x11 because appendElement took a copy; the second shows the later
  // 2 because it is lent.
  EXPECT_EQ(show(bytesOf(r.encode())), "11 00 00 00 00 00 00 02");
  r.decode(dataOf(hex("33 ffffff 00000005")));  // padding octets are not checked
  EXPECT_EQ(second.get(), 5);

  std::unique_ptr<DataElement> clone = r.clone();
  second.set(6);
  EXPECT_EQ(show(bytesOf(clone->encode())), "33 00 00 00 00 00 00 05");

  // A replaced field keeps the boundary it had when it was appended: a variant with one more
  // alternative is of the same type but has a larger boundary.
  HLAvariantRecord narrow(HLAoctet(Octet(0)));
  narrow.addVariant(HLAoctet(1), HLAoctet(0x0A));
  HLAvariantRecord wide(narrow);
  wide.addVariant(HLAoctet(2), HLAfloat64BE(0.0));
  // addVariant has just selected alternative 2, so alternative 1 must be chosen again for the
  // encoding checked below.
  wide.setDiscriminant(HLAoctet(1));
  EXPECT_EQ(wide.getOctetBoundary(), 8u);
  HLAfixedRecord s;
  s.appendElement(HLAoctet(7));
  s.appendElement(narrow);
  // Accepted because the type test runs one way: wide has the one alternative of narrow, and its
  // extra alternative does not count against it.
  s.set(1, wide);
  EXPECT_EQ(s.getOctetBoundary(), 1u);
  // With the boundary of 1 kept from narrow, the record follows the 07 directly; a boundary of 8
  // would put seven zeros between them.
  EXPECT_EQ(show(bytesOf(s.encode())), "07 01 0a");

  // Replacing fields by themselves.
  r.set(0, r.get(0));
  r.set(1, r[1]);
  EXPECT_EQ(show(bytesOf(r.encode())), "33 00 00 00 00 00 00 06");
}

TEST(FixedRecord, Failures) {
  HLAfixedRecord none;
  EXPECT_EQ(none.getOctetBoundary(), 1u);
  EXPECT_ENTRY(7, none.getEncodedLength());
  EXPECT_ENTRY(7, none.encode());
  // A record without fields refuses to decode even when octets are present, yet two such records
  // count as the same type below.
  EXPECT_ENTRY(7, none.decodeFrom(octetsOf(hex("00")), 0));
  EXPECT_ENTRY(3, none.decode(VariableLengthData()));
  EXPECT_TRUE(none.isSameTypeAs(HLAfixedRecord()));

  HLAfixedRecord r;
  r.appendElement(HLAoctet(Octet(0)));
  r.appendElement(HLAinteger32BE(0));
  // Two octets end inside the padding after the first field, before the integer at offset 4.
  EXPECT_ENTRY(3, r.decode(dataOf(hex("1122"))));
  EXPECT_ENTRY(5, r.set(2, HLAoctet(Octet(0))));
  EXPECT_ENTRY(9, r.set(1, HLAinteger32LE(0)));
  EXPECT_ENTRY(4, r.setElementPointer(0, nullptr));
  HLAoctet o;
  EXPECT_ENTRY(5, r.setElementPointer(2, &o));
  EXPECT_ENTRY(9, r.setElementPointer(1, &o));
  EXPECT_ENTRY(5, r.get(2));
  // An index past the last field gives false here, whereas get and set throw for it.
  EXPECT_FALSE(r.hasElementSameTypeAs(2, o));

  HLAfixedRecord le;
  le.appendElement(HLAoctet(Octet(0)));
  le.appendElement(HLAinteger32LE(0));
  EXPECT_FALSE(r.isSameTypeAs(le));
  HLAfixedRecord same;
  same.appendElement(HLAoctet(9));
  same.appendElement(HLAinteger32BE(9));
  EXPECT_TRUE(r.isSameTypeAs(same));
}

TEST(VariableArray, DecodingResizesTheArray) {
  HLAvariableArray a(HLAinteger32BE(0));
  HLAinteger32BE lent(1);
  a.addElementPointer(&lent);
  a.addElement(HLAinteger32BE(2));
  a.addElement(HLAinteger32BE(3));
  a.decode(dataOf(hex("00000001 00000005")));
  EXPECT_EQ(a.size(), 1u);
  // The array shrinks from three elements to one, but the element that stays is still the caller's
  // object and receives the value.
  EXPECT_EQ(lent.get(), 5);
  a.decode(dataOf(hex("00000003 00000007 00000008 00000009")));
  EXPECT_EQ(a.size(), 3u);
  // Growing again keeps the lent element in place and adds new ones behind it.
  EXPECT_EQ(lent.get(), 7);
  EXPECT_EQ(intOf(a[2]), 9);
  // A shrinking decode drops the lent element without deleting it.
  a.setElementPointer(2, &lent);
  a.decode(dataOf(hex("00000000")));
  EXPECT_EQ(a.size(), 0u);
  // The object sat in slots 0 and 2 when the array shrank to nothing; it lives on the stack, so a
  // delete through either slot would have been an error.
  lent.set(4);
  EXPECT_EQ(lent.get(), 4);
  // An empty array at the end of a buffer.
  EXPECT_EQ(a.decodeFrom(octetsOf(hex("01020304050607080910 00000000")), 10), 14u);
}

TEST(VariableArray, CountsBeyondTheOctetsPresentAreRefused) {
  HLAvariableArray a(HLAinteger32BE(0));
  a.addElement(HLAinteger32BE(1));
  // A refused count allocates nothing for itself and leaves the elements alone.
  EXPECT_ENTRY(3, a.decode(dataOf(hex("ffffffff 00000001"))));
  // Five integers would need 20 octets and only four follow the count.
  EXPECT_ENTRY(3, a.decode(dataOf(hex("00000005 00000009"))));
  EXPECT_EQ(a.size(), 1u);
  EXPECT_EQ(intOf(a[0]), 1);
  EXPECT_ENTRY(3, a.decode(dataOf(hex("000000"))));
  EXPECT_ENTRY(3, a.decode(VariableLengthData()));
  // Starting at the end of the buffer is reported differently from a count that is cut short.
  EXPECT_ENTRY(5, a.decodeFrom(octetsOf(hex("00000000")), 4));
  // A count the octets could hold grows the array before the missing element is found.
  EXPECT_ENTRY(3, a.decode(dataOf(hex("00000003 00000001 00000002"))));
  // Three integers need 12 octets and eight follow the count, yet this count passes the first
  // check. The growth to three elements is not undone when the third turns out to be missing.
  EXPECT_EQ(a.size(), 3u);
  HLAvariableArray bytes(HLAbyte(Octet(0)));
  // Two octets cannot hold three elements of one octet, so this count is refused before the array
  // grows.
  EXPECT_ENTRY(3, bytes.decode(dataOf(hex("00000003 abcd"))));
  EXPECT_EQ(bytes.size(), 0u);
}

TEST(VariableArray, FailuresAndTypes) {
  HLAvariableArray a(HLAinteger32BE(0));
  HLAinteger32LE wrong(1);
  EXPECT_ENTRY(9, a.addElement(wrong));
  EXPECT_ENTRY(4, a.addElementPointer(nullptr));
  EXPECT_ENTRY(9, a.addElementPointer(&wrong));
  EXPECT_ENTRY(5, a.set(0, HLAinteger32BE(1)));
  EXPECT_ENTRY(5, a.get(0));
  EXPECT_EQ(a.size(), 0u);
  // An empty array still encodes its four-octet count.
  EXPECT_EQ(a.getEncodedLength(), 4u);
  EXPECT_EQ(a.getOctetBoundary(), 4u);
  // The boundary is the larger of the count's 4 and the element's, here 8.
  EXPECT_EQ(HLAvariableArray(HLAfloat64LE()).getOctetBoundary(), 8u);
  a.addElement(HLAinteger32BE(1));
  EXPECT_ENTRY(9, a.set(0, wrong));
  EXPECT_ENTRY(4, a.setElementPointer(0, nullptr));
  a.set(0, a.get(0));
  EXPECT_EQ(intOf(a[0]), 1);

  HLAvariableArray five(HLAinteger32BE(0));
  for (int i = 0; i < 5; ++i) five.addElement(HLAinteger32BE(i));
  // One element against five: the current size is not part of a variable array's type.
  EXPECT_TRUE(a.isSameTypeAs(five));
  EXPECT_FALSE(a.isSameTypeAs(HLAvariableArray(HLAinteger16BE(Integer16(0)))));
  EXPECT_FALSE(a.isSameTypeAs(HLAfixedArray(HLAinteger32BE(0), 1)));
}

// Discriminant HLAinteger32BE; alternative 1 an HLAfloat64BE, 2 an HLAoctet 0x41.
std::unique_ptr<HLAvariantRecord> example() {
  auto v = std::make_unique<HLAvariantRecord>(HLAinteger32BE(0));
  v->addVariant(HLAinteger32BE(1), HLAfloat64BE(0.5));
  // Added last, so this alternative is the one selected for encoding when the record is returned.
  v->addVariant(HLAinteger32BE(2), HLAoctet(0x41));
  return v;
}

TEST(VariantRecord, SelectionsForEncodingAndDecoding) {
  auto v = example();
  EXPECT_EQ(v->getOctetBoundary(), 8u);
  // The value has boundary 1, so it follows the discriminant without padding: five octets in all.
  EXPECT_EQ(show(bytesOf(v->encode())), "00 00 00 02 41");
  v->setVariant(HLAinteger32BE(1), HLAfloat64BE(2.5));
  EXPECT_EQ(show(bytesOf(v->encode())), "00 00 00 01 00 00 00 00 40 04 00 00 00 00 00 00");
  // setVariant touched only the encode selection. Nothing has been decoded, so getVariant refuses
  // and getDiscriminant falls back to the prototype's 0.
  EXPECT_ENTRY(14, v->getVariant());
  EXPECT_EQ(intOf(v->getDiscriminant()), 0);

  v->decode(dataOf(hex("00000002 42")));
  EXPECT_EQ(dynamic_cast<const HLAoctet&>(v->getVariant()).get(), 0x42);
  EXPECT_EQ(intOf(v->getDiscriminant()), 2);
  // Encoding still writes what the setters chose.
  EXPECT_EQ(show(bytesOf(v->encode())), "00 00 00 01 00 00 00 00 40 04 00 00 00 00 00 00");

  // A failed decode leaves no decode selection.
  EXPECT_ENTRY(10, v->decode(dataOf(hex("00000009 00"))));
  EXPECT_ENTRY(14, v->getVariant());
  // The discriminant 1 is known, but its value would start at offset 8 and the buffer ends at 4.
  EXPECT_ENTRY(3, v->decode(dataOf(hex("00000001"))));
  EXPECT_ENTRY(3, v->decode(VariableLengthData()));
}

TEST(VariantRecord, FailedSelectionsLeaveNothingSelected) {
  auto v = example();
  v->setDiscriminant(HLAinteger32BE(1));
  // No value was set for alternative 1, so the 0.5 of its prototype is encoded, 3fe0000000000000
  // as a double.
  EXPECT_EQ(show(bytesOf(v->encode())), "00 00 00 01 00 00 00 00 3f e0 00 00 00 00 00 00");
  EXPECT_ENTRY(10, v->setDiscriminant(HLAinteger32BE(3)));
  EXPECT_ENTRY(14, v->encode());
  EXPECT_ENTRY(14, v->getEncodedLength());
  // A valid selection is made again so that the next check shows the refused addVariant clearing
  // it.
  v->setDiscriminant(HLAinteger32BE(2));
  EXPECT_ENTRY(11, v->addVariant(HLAinteger32BE(1), HLAoctet(Octet(0))));
  EXPECT_ENTRY(14, v->encode());
  EXPECT_ENTRY(12, v->addVariant(HLAinteger16BE(4), HLAoctet(Octet(0))));
  EXPECT_ENTRY(13, v->setVariant(HLAinteger32BE(1), HLAinteger32BE(5)));
  EXPECT_ENTRY(14, v->encode());
  EXPECT_ENTRY(12, v->setVariant(HLAinteger16BE(1), HLAfloat64BE(1)));
  EXPECT_ENTRY(10, v->setVariant(HLAinteger32BE(7), HLAfloat64BE(1)));
  HLAfloat64BE f(1);
  // The null pointer is refused before the discriminant is looked at; after it come the
  // discriminant's type, its presence and then the value's type.
  EXPECT_ENTRY(4, v->setVariantPointer(HLAinteger32BE(1), nullptr));
  EXPECT_ENTRY(12, v->setVariantPointer(HLAinteger16BE(1), &f));
  EXPECT_ENTRY(10, v->setVariantPointer(HLAinteger32BE(7), &f));
  HLAoctet o;
  EXPECT_ENTRY(13, v->setVariantPointer(HLAinteger32BE(1), &o));
  EXPECT_ENTRY(7, HLAvariantRecord(HLAinteger32BE(0)).isSameTypeAs(HLAinteger32BE(1), o));
  EXPECT_ENTRY(10, v->isSameTypeAs(HLAinteger32BE(9), o));
  EXPECT_TRUE(v->isSameTypeAs(HLAinteger32BE(2), o));
  // Alternative 1 exists with another value type, which gives false; the unknown 9 above throws.
  EXPECT_FALSE(v->isSameTypeAs(HLAinteger32BE(1), o));
}

TEST(VariantRecord, LentValuesAndSelfReplacement) {
  auto v = example();
  HLAfloat64BE lent(1.0);
  v->setVariantPointer(HLAinteger32BE(1), &lent);
  lent.set(2.5);
  EXPECT_EQ(show(bytesOf(v->encode())), "00 00 00 01 00 00 00 00 40 04 00 00 00 00 00 00");
  v->decode(dataOf(hex("00000001 00000000 3ff0000000000000")));
  EXPECT_EQ(lent.get(), 1.0);
  // Setting an alternative to its own value is safe, owned or lent.
  v->setVariantPointer(HLAinteger32BE(1), &lent);
  // getVariant returns the lent object here, and setVariant stores a clone of it, so from now on
  // the record owns its value and has let go of lent.
  v->setVariant(HLAinteger32BE(1), v->getVariant());
  v->decode(dataOf(hex("00000001 00000000 4000000000000000")));
  v->setVariant(HLAinteger32BE(1), v->getVariant());
  // The decoded 2.0 went into the record's own element, which is why lent still reads 1.0 at the
  // end.
  EXPECT_EQ(show(bytesOf(v->encode())), "00 00 00 01 00 00 00 00 40 00 00 00 00 00 00 00");
  v.reset();
  EXPECT_EQ(lent.get(), 1.0);  // the record never deletes a lent value
}

TEST(VariantRecord, AlternativesWithoutValue) {
  auto v = example();
  // A null pointer makes an alternative without value and, like other additions, selects it for
  // encoding.
  v->addVariantPointer(HLAinteger32BE(3), nullptr);
  EXPECT_EQ(show(bytesOf(v->encode())), "00 00 00 03");
  // The discriminant fills the whole buffer, which is accepted because no value has to follow.
  EXPECT_EQ(v->decodeFrom(octetsOf(hex("00000003")), 0), 4u);
  EXPECT_EQ(intOf(v->getDiscriminant()), 3);
  // Asking for the value of such an alternative is refused, not a null dereference.
  EXPECT_ENTRY(6, v->getVariant());
  EXPECT_FALSE(v->isSameTypeAs(HLAinteger32BE(3), HLAoctet()));
  EXPECT_ENTRY(13, v->setVariant(HLAinteger32BE(3), HLAoctet()));
  // Copies keep the alternative without value (the failed setVariant cleared the selection).
  v->setDiscriminant(HLAinteger32BE(3));
  std::unique_ptr<DataElement> clone = v->clone();
  HLAvariantRecord copy(*v);
  EXPECT_TRUE(clone->isSameTypeAs(*v));
  EXPECT_TRUE(v->isSameTypeAs(copy));
  EXPECT_EQ(show(bytesOf(clone->encode())), "00 00 00 03");
  auto withValue = example();
  withValue->addVariant(HLAinteger32BE(3), HLAoctet());
  // The two directions take different paths in isSameTypeAs: here the other record's prototype
  // must be absent, in the next check this record has a value type and the other has none to match
  // it.
  EXPECT_FALSE(v->isSameTypeAs(*withValue));
  EXPECT_FALSE(withValue->isSameTypeAs(*v));
}

TEST(VariantRecord, TypeTests) {
  auto x = example();
  auto y = example();
  y->addVariant(HLAinteger32BE(3), HLAoctet());
  // Both alternatives of x occur in y, but the third one of y is missing from x, so the answer
  // depends on which record is asked.
  EXPECT_TRUE(x->isSameTypeAs(*y));
  EXPECT_FALSE(y->isSameTypeAs(*x));
  HLAvariantRecord empty(HLAinteger32BE(0));
  // Without alternatives there is nothing to compare beyond the discriminant's type, so the empty
  // record matches; asked the other way round, x finds its alternatives missing.
  EXPECT_TRUE(empty.isSameTypeAs(*x));
  EXPECT_FALSE(x->isSameTypeAs(empty));
  EXPECT_FALSE(empty.isSameTypeAs(HLAvariantRecord(HLAinteger16BE(Integer16(0)))));
  EXPECT_TRUE(x->hasMatchingDiscriminantTypeAs(HLAinteger32BE(5)));

  EXPECT_EQ(empty.getOctetBoundary(), 4u);
  EXPECT_ENTRY(14, empty.encode());
  EXPECT_ENTRY(7, empty.decode(dataOf(hex("00000001"))));
}

// The two discriminants hold 1 and 2 but hash alike, and alternatives are told apart by hash
// alone, so the second is refused as a duplicate.
TEST(VariantRecord, EqualHashesAreOneDiscriminant) {
  HLAfixedRecord d1;
  d1.appendElement(HLAinteger32BE(1));
  HLAfixedRecord d2;
  d2.appendElement(HLAinteger32BE(2));
  HLAvariantRecord v(d1);
  v.addVariant(d1, HLAoctet());
  EXPECT_ENTRY(11, v.addVariant(d2, HLAoctet()));
}

}  // namespace
