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
#include <vector>

#ifdef ZORV_API
#error "the installed headers must stand alone"
#endif

TEST(EncodingInstalledHeaders, RecordOfIntegerAndUnicodeStringRoundTrips) {
  Integer32 number = -5;
  std::wstring text = L"Gr\u00fc\u00df";
  rti1516e::HLAinteger32BE numberElement(&number);
  rti1516e::HLAunicodeString textElement(&text);
  rti1516e::HLAfixedRecord record;
  record.appendElementPointer(&numberElement);
  record.appendElementPointer(&textElement);

  rti1516e::VariableLengthData data = record.encode();
  const unsigned char expected[] = {0xff, 0xff, 0xff, 0xfb, 0, 0, 0, 4, 0, 'G', 0, 'r', 0, 0xfc, 0, 0xdf};
  ASSERT_EQ(data.size(), sizeof expected);
  EXPECT_EQ(0, std::memcmp(data.data(), expected, sizeof expected));

  rti1516e::HLAinteger32BE decodedNumber;
  rti1516e::HLAunicodeString decodedText;
  rti1516e::HLAfixedRecord decoded;
  decoded.appendElementPointer(&decodedNumber);
  decoded.appendElementPointer(&decodedText);
  decoded.decode(data);
  EXPECT_EQ(decodedNumber.get(), -5);
  EXPECT_EQ(decodedText.get(), text);

  // Failures reach the federate as the interface's exception.
  try {
    decoded.decode(rti1516e::VariableLengthData(expected, 6));
    FAIL() << "a truncated record decoded";
  } catch (const rti1516e::EncoderException& e) {
    EXPECT_FALSE(e.what().empty());
  }
}
