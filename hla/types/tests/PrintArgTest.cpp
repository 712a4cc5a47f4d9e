// Text forms of interface values for service reports.
#include <gtest/gtest.h>

#include "hla/types/HandleFriends.h"
#include "hla/types/PrintArg.h"

using namespace rti1516e;

namespace {
// Pins the text that the printArg overloads give for scalars, byte data, maps, sets and region
// pairs. The overloads writing to a string replace its content, which is why the tests start from
// "old" and reuse one variable, while the region-pair overload appends to a vector. Handles get
// known numbers through the create functions of their friend classes. The helper bytes builds its
// result from a local vector, which works because VariableLengthData copies what its constructor
// is given.
VariableLengthData bytes(std::initializer_list<unsigned char> b) {
  std::vector<unsigned char> v(b);
  return VariableLengthData(v.data(), v.size());
}
}  // namespace

TEST(PrintArg, Scalars) {
  std::wstring out = L"old";
  zorv::printArg(true, out);
  EXPECT_EQ(out, L"true");
  zorv::printArg(false, out);
  EXPECT_EQ(out, L"false");
  zorv::printArg(-42, out);
  EXPECT_EQ(out, L"-42");
  // The expected texts have at most six significant digits and no trailing zeros: 123456789.0
  // rounds to 1.23457e+08.
  struct {
    double value;
    const wchar_t* text;
  } doubles[] = {{0.1, L"0.1"}, {1234.5, L"1234.5"}, {1e20, L"1e+20"}, {123456789.0, L"1.23457e+08"}};
  for (auto& d : doubles) {
    zorv::printArg(d.value, out);
    EXPECT_EQ(out, d.text);
  }
}

TEST(PrintArg, BytesPrintAsSignedHex) {
  std::wstring out = L"old";
  // Bytes from 0x80 up are sign-extended to 32 bits before printing, so 0xA2 becomes ffffffa2.
  // Smaller ones print without a leading zero.
  zorv::printArg(bytes({0x01, 0xA2, 0x7F}), out);
  EXPECT_EQ(out, L"1 ffffffa2 7f hex");
  zorv::printArg(bytes({0x05, 0x80, 0xFF, 0x00}), out);
  EXPECT_EQ(out, L"5 ffffff80 ffffffff 0 hex");
  zorv::printArg(VariableLengthData(), out);
  EXPECT_EQ(out, L"");
}

TEST(PrintArg, ValueMapsPrintHandleThenBytesPerEntry) {
  std::map<AttributeHandle, VariableLengthData> values;
  // Inside a map an empty value still prints the word hex, although alone it gives an empty
  // string.
  values[AttributeHandleFriend::create(7)] = VariableLengthData();
  values[AttributeHandleFriend::create(5)] = bytes({0x01, 0x02});
  // A hex byte right before a handle must not turn the handle's digits into hex.
  values[AttributeHandleFriend::create(12)] = bytes({0xAB});
  std::wstring out = L"old";
  zorv::printArg(values, out);
  EXPECT_EQ(out, L"5 = 1 2 hex;7 = hex;12 = ffffffab hex;");

  std::map<ParameterHandle, VariableLengthData> params;
  // 0x10001 is 65537: the handle prints in decimal while the byte 0x10 next to it prints in hex.
  params[ParameterHandleFriend::create(0x10001)] = bytes({0x10});
  zorv::printArg(params, out);
  EXPECT_EQ(out, L"65537 = 10 hex;");
  zorv::printArg(std::map<ParameterHandle, VariableLengthData>(), out);
  EXPECT_EQ(out, L"");
}

TEST(PrintArg, SetsPrintEachElementFollowedByABlank) {
  std::wstring out = L"old";
  zorv::printArg(std::set<FederateHandle>{FederateHandleFriend::create(7), FederateHandleFriend::create(5)}, out);
  EXPECT_EQ(out, L"5 7 ");
  // The shift binds before the or, giving 4294967296 + 1. The number needs more than 32 bits, so a
  // truncated handle would show.
  zorv::printArg(std::set<RegionHandle>{RegionHandleFriend::create(1ull << 32 | 1)}, out);
  EXPECT_EQ(out, L"4294967297 ");
  zorv::printArg(std::set<DimensionHandle>{DimensionHandleFriend::create(3)}, out);
  EXPECT_EQ(out, L"3 ");
  // Elements are not quoted, so a name with a blank looks like two elements in the text.
  zorv::printArg(std::set<std::wstring>{L"b", L"a c"}, out);
  EXPECT_EQ(out, L"a c b ");
  zorv::printArg(std::set<AttributeHandle>(), out);
  EXPECT_EQ(out, L"");
}

TEST(PrintArg, RegionPairsAppendOneStringPerPair) {
  std::vector<std::pair<std::set<AttributeHandle>, std::set<RegionHandle>>> pairs;
  pairs.push_back({{AttributeHandleFriend::create(5), AttributeHandleFriend::create(7)},
                   {RegionHandleFriend::create(3)}});
  // A pair without regions keeps its Regions label with nothing after it.
  pairs.push_back({{AttributeHandleFriend::create(9)}, {}});
  std::vector<std::wstring> out{L"kept"};
  zorv::printArg(pairs, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], L"kept");
  EXPECT_EQ(out[1], L"Attributes: 5 7 \nRegions: 3 ");
  EXPECT_EQ(out[2], L"Attributes: 9 \nRegions: ");
  // An empty list appends nothing, so the vector stays at three strings.
  zorv::printArg(decltype(pairs)(), out);
  EXPECT_EQ(out.size(), 3u);
}
