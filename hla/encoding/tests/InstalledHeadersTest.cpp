// A federate's view of the encoding classes: built only against the installed headers and
// libhlalink.so, nothing of the source tree.
#include <RTI/VariableLengthData.h>
#include <RTI/encoding/BasicDataElements.h>
#include <RTI/encoding/DataElement.h>
#include <RTI/encoding/EncodingConfig.h>
#include <RTI/encoding/EncodingExceptions.h>
#include <RTI/encoding/HLAfixedArray.h>
#include <RTI/encoding/HLAfixedRecord.h>
#include <RTI/encoding/HLAopaqueData.h>
#include <RTI/encoding/HLAvariableArray.h>
#include <RTI/encoding/HLAvariantRecord.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#ifdef ZORV_API
#error "the installed headers must stand alone"
#endif

// Federate code may keep global names of its own beside the interface's: the headers
// declare their fixed-size integers inside the namespace only.
typedef long Integer64;
// These types differ on purpose from the interface's. If a header declared the same names
// globally, the conflicting typedefs would stop the build. The tests below therefore qualify each
// name with rti1516e.
typedef unsigned Integer32;
typedef double Octet;

// Integer8 has to follow plain char, whose signedness depends on the platform, while the wider
// integers must be signed.
static_assert(sizeof(rti1516e::Integer8) == 1 && std::is_signed<rti1516e::Integer8>::value == std::is_signed<char>::value);
static_assert(sizeof(rti1516e::Integer16) == 2 && std::is_signed<rti1516e::Integer16>::value);
static_assert(sizeof(rti1516e::Integer32) == 4 && std::is_signed<rti1516e::Integer32>::value);
static_assert(sizeof(rti1516e::Integer64) == 8 && std::is_signed<rti1516e::Integer64>::value);
static_assert(sizeof(rti1516e::Octet) == 1);
// Has to be exactly std::pair, not just something similar.
static_assert(std::is_same<rti1516e::OctetPair, std::pair<rti1516e::Octet, rti1516e::Octet>>::value);

TEST(EncodingInstalledHeaders, RecordOfIntegerAndUnicodeStringRoundTrips) {
  rti1516e::Integer32 number = -5;
  std::wstring text = L"Gr\u00fc\u00df";
  // Built on a pointer, the element uses the variable itself, which must outlive it; number and
  // text are declared first for that reason.
  rti1516e::HLAinteger32BE numberElement(&number);
  rti1516e::HLAunicodeString textElement(&text);
  rti1516e::HLAfixedRecord record;
  record.appendElementPointer(&numberElement);
  record.appendElementPointer(&textElement);

  rti1516e::VariableLengthData data = record.encode();
  // -5 in four octets, the count 4, then four characters of two octets each: 16 octets. The string
  // starts at offset 4 and needs no padding.
  const unsigned char expected[] = {0xff, 0xff, 0xff, 0xfb, 0, 0, 0, 4, 0, 'G', 0, 'r', 0, 0xfc, 0, 0xdf};
  // Stops the test on a wrong size, as memcmp would otherwise read past the end of shorter data.
  ASSERT_EQ(data.size(), sizeof expected);
  EXPECT_EQ(0, std::memcmp(data.data(), expected, sizeof expected));

  rti1516e::HLAinteger32BE decodedNumber;
  rti1516e::HLAunicodeString decodedText;
  rti1516e::HLAfixedRecord decoded;
  // The record works on the elements appended by pointer, so after decoding the values are read
  // from them directly and not through the record.
  decoded.appendElementPointer(&decodedNumber);
  decoded.appendElementPointer(&decodedText);
  decoded.decode(data);
  EXPECT_EQ(decodedNumber.get(), -5);
  EXPECT_EQ(decodedText.get(), text);

  // Failures reach the federate as the interface's exception.
  try {
    // Six octets hold the whole integer but only half of the string's count.
    decoded.decode(rti1516e::VariableLengthData(expected, 6));
    FAIL() << "a truncated record decoded";
  } catch (const rti1516e::EncoderException& e) {
    EXPECT_FALSE(e.what().empty());
  }
}

// The spellings of federate code written for the standard.
TEST(EncodingInstalledHeaders, NamespaceIntegersAndOctetsEncode) {
  rti1516e::Integer64 big = -2;
  rti1516e::Integer32 small = 258;
  rti1516e::Octet octet = 'z';
  rti1516e::HLAinteger64BE bigElement(&big);
  rti1516e::HLAinteger32LE smallElement(&small);
  rti1516e::HLAoctet octetElement(&octet);
  rti1516e::HLAoctetPairBE pairElement(rti1516e::OctetPair('a', 'b'));
  rti1516e::HLAfixedRecord record;
  record.appendElementPointer(&bigElement);
  record.appendElementPointer(&smallElement);
  record.appendElementPointer(&octetElement);
  // Appended by appendElement() while the others go in by pointer, so the test mixes both kinds in
  // one record.
  record.appendElement(pairElement);

  std::vector<rti1516e::Octet> buffer;
  record.encodeInto(buffer);
  // The pair starts on its two-octet boundary.
  const std::vector<rti1516e::Octet> expected{'\xff', '\xff', '\xff', '\xff', '\xff', '\xff', '\xff', '\xfe',
                                              '\x02', '\x01', 0,      0,      'z',    0,      'a',    'b'};
  // The integers take offsets 0 to 11: -2 big-endian, then 258 = 0x0102 as 02 01 00 00. The octet
  // is at 12, one octet of padding at 13 and the pair at 14, 16 octets in all.
  EXPECT_EQ(buffer, expected);

  rti1516e::HLAinteger64BE decodedBig;
  rti1516e::HLAinteger32LE decodedSmall;
  rti1516e::HLAoctet decodedOctet;
  rti1516e::HLAoctetPairBE decodedPair;
  rti1516e::HLAfixedRecord decoded;
  decoded.appendElementPointer(&decodedBig);
  decoded.appendElementPointer(&decodedSmall);
  decoded.appendElementPointer(&decodedOctet);
  decoded.appendElementPointer(&decodedPair);
  // Started at index 0, decoding must end exactly at the buffer's size, 16.
  EXPECT_EQ(decoded.decodeFrom(buffer, 0), buffer.size());
  const rti1516e::Integer64 bigBack = decodedBig.get();
  // Reads through the element's implicit conversion, where the line above calls get(); both
  // spellings have to compile.
  const rti1516e::Integer32 smallBack = decodedSmall;
  EXPECT_EQ(bigBack, -2);
  EXPECT_EQ(smallBack, 258);
  EXPECT_EQ(decodedOctet.get(), 'z');
  EXPECT_EQ(decodedPair.get(), rti1516e::OctetPair('a', 'b'));
}
