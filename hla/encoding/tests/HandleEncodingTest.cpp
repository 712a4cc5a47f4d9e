// Raw handle encodings to and from the MOM's HLAhandle form.
#include <RTI/encoding/BasicDataElements.h>
#include <RTI/encoding/HLAhandleEncoding.h>

#include "hla/encoding/tests/EncodingTestSupport.h"

using namespace rti1516e;
using namespace enctest;

namespace {

// True only if f throws an E whose text is empty; another exception type, a text or no exception
// gives false. EXPECT_ENTRY does not fit these cases, as it accepts nothing but EncoderException.
template <typename E, typename F>
bool throwsEmpty(F f) {
  try {
    f();
  } catch (const E& e) {
    return e.what().empty();
  } catch (...) {
    return false;
  }
  return false;
}

TEST(HandleEncoding, BothWays) {
  // The form is the raw octets behind their number as a four-octet big-endian count: 7f becomes
  // 00000001 7f.
  struct Row {
    const char* raw;
    const char* form;
  };
  const Row rows[] = {
      {"0000000100000002", "00000008 0000000100000002"},
      {"ff00ff00ff00ff00 00ffaabb", "0000000c ff00ff00ff00ff00 00ffaabb"},
      {"7f", "00000001 7f"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.raw);
    const VariableLengthData raw = dataOf(hex(r.raw));
    EXPECT_EQ(show(bytesOf(HandleEnc2HLAhandleEnc(raw))), show(hex(r.form)));
    EXPECT_EQ(show(bytesOf(HLAhandleEnc2HandleEnc(dataOf(hex(r.form))))), show(hex(r.raw)));
    // The detour through an array, one element per octet, must give the same octets as the direct
    // conversion above.
    HLAvariableArray array = HandleEnc2HLAhandle(raw);
    EXPECT_EQ(array.size(), hex(r.raw).size());
    EXPECT_EQ(show(bytesOf(array.encode())), show(hex(r.form)));
    EXPECT_EQ(show(bytesOf(HLAhandle2HandleEnc(array))), show(hex(r.raw)));
  }
  // Octets after the announced ones are ignored.
  EXPECT_EQ(show(bytesOf(HLAhandleEnc2HandleEnc(dataOf(hex("00000002 abcdef"))))), "ab cd");
}

// An empty handle converts to a count of 0, but not back: the array is refused with
// CouldNotEncode, its encoding with CouldNotDecode.
TEST(HandleEncoding, EmptyHandles) {
  EXPECT_EQ(show(bytesOf(HandleEnc2HLAhandleEnc(VariableLengthData()))), "00 00 00 00");
  HLAvariableArray empty = HandleEnc2HLAhandle(VariableLengthData());
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_TRUE(throwsEmpty<CouldNotEncode>([&] { HLAhandle2HandleEnc(empty); }));
  EXPECT_TRUE(throwsEmpty<CouldNotDecode>([&] { HLAhandleEnc2HandleEnc(dataOf(hex("00000000"))); }));
}

TEST(HandleEncoding, MalformedForms) {
  EXPECT_ENTRY(3, HLAhandleEnc2HandleEnc(VariableLengthData()));
  // Three octets are too few even for the count.
  EXPECT_ENTRY(3, HLAhandleEnc2HandleEnc(dataOf(hex("000000"))));
  EXPECT_ENTRY(3, HLAhandleEnc2HandleEnc(dataOf(hex("00000008 0102030405"))));
  // At the limit: a count one more than the octets there, and exactly as many.
  EXPECT_ENTRY(3, HLAhandleEnc2HandleEnc(dataOf(hex("00000004 010203"))));
  // The count is complete here, but the one octet it announces is absent.
  EXPECT_ENTRY(3, HLAhandleEnc2HandleEnc(dataOf(hex("00000001"))));
  EXPECT_EQ(show(bytesOf(HLAhandleEnc2HandleEnc(dataOf(hex("00000004 01020304"))))), "01 02 03 04");
  EXPECT_EQ(show(bytesOf(HLAhandleEnc2HandleEnc(dataOf(hex("00000001 09"))))), "09");
  // A damaged count is refused, not trusted.
  EXPECT_ENTRY(3, HLAhandleEnc2HandleEnc(dataOf(hex("ffffffff 01"))));
  // Only arrays of HLAbyte hold handle octets.
  HLAvariableArray octets(HLAoctet(Octet(0)));
  octets.addElement(HLAoctet(1));
  // An HLAoctet encodes to the same single octet as an HLAbyte, so only the check of the element
  // type can refuse this array.
  EXPECT_ENTRY(9, HLAhandle2HandleEnc(octets));
}

}  // namespace
