// The value forms of DIF texts: ranges, unsigned numbers, rates, sharing and the text
// conversions, read through the module accessors that use them.
#include <cstdint>
#include <limits>
#include <string>

#include "fdd/tests/FomTestSupport.h"
#include "zorv/strings/fdd_mgr_strings.h"

namespace {

using fomtest::ModuleTest;
using fomtest::thrownText;
namespace msg = zorv::txt::fdd_mgr;

// One row of the range table. The result is half-open, so upper is exclusive: "[3..9]" gives 3 and
// 10, while "[3..9)" gives 3 and 9. In rows with ok false the two numbers are never compared.
struct RangeCase {
  const char16_t* text;
  bool ok;
  std::uint32_t lower, upper;
};

// A single number may close with either bracket and means one value, so "[5)" gives 5 and 6.
// Blanks are accepted before and inside the brackets, but tabs and newlines are not. Text after
// the closing bracket is ignored, whereas "Excluded" must match exactly, without even a trailing
// blank. Since upper is stored as 32 bits, 4294967295 is valid as an exclusive end but not as an
// inclusive one.
TEST(FomParse, RangeGrammar) {
  const RangeCase cases[] = {
      {u"Excluded", true, 0, 0},
      {u"[ 7 ]", true, 7, 8},
      {u"[5)", true, 5, 6},
      {u"[0)", true, 0, 1},
      {u"[3..9)", true, 3, 9},
      {u"[3..9]", true, 3, 10},
      {u"[ 3 .. 9 )", true, 3, 9},
      {u"  [0..100)", true, 0, 100},
      {u"[0..100] trailing text is not looked at", true, 0, 101},
      {u"[000000000000000000000000000007]", true, 7, 8},  // 30 digits
      {u"[4294967294]", true, 4294967294u, 4294967295u},
      {u"[0..4294967295)", true, 0, 4294967295u},
      {u"3..9", false, 0, 0},
      {u"[..9)", false, 0, 0},
      {u"[3,9)", false, 0, 0},
      {u"[3..9", false, 0, 0},
      {u"[3..", false, 0, 0},
      {u"[", false, 0, 0},
      {u"", false, 0, 0},
      {u"excluded", false, 0, 0},
      {u"Excluded ", false, 0, 0},
      {u"[0000000000000000000000000000007]", false, 0, 0},  // 31 digits
      {u"[4294967296]", false, 0, 0},                       // beyond 32 bits
      {u"[4294967295]", false, 0, 0},                       // its exclusive end would wrap
      {u"[0..4294967295]", false, 0, 0},
      {u"\t[3..9)", false, 0, 0},
      {u"\n[3..9)", false, 0, 0},
      {u"[3\t..9)", false, 0, 0},
      {u"[-3..9)", false, 0, 0},
      {u"[+3..9)", false, 0, 0},
      {u"[3...9)", false, 0, 0},
      {u"[3..9}", false, 0, 0},
  };
  for (const RangeCase& c : cases) {
    const zorv::fomparse::XMLText text(c.text);
    // No row expects 99, so a parse that returns without writing its results fails the comparisons
    // below.
    std::uint32_t lower = 99, upper = 99;
    if (c.ok) {
      EXPECT_NO_THROW(zorv::fomparse::parseRange(text, lower, upper)) << fomtest::narrow(c.text);
      EXPECT_EQ(lower, c.lower) << fomtest::narrow(c.text);
      EXPECT_EQ(upper, c.upper) << fomtest::narrow(c.text);
    } else {
      // The error carries the whole text for the caller's message.
      EXPECT_EQ(thrownText([&] { zorv::fomparse::parseRange(text, lower, upper); }),
                zorv::fomparse::XMLCh2wstring(text))
          << fomtest::narrow(c.text);
    }
  }
}

// The wide text is compared first as UTF-16 and then converted back, so an error in either
// direction shows up separately.
TEST(FomParse, TextConversions) {
  // Characters beyond the basic plane travel as surrogate pairs and come back whole.
  const std::wstring text = L"Ab\u00e9\u4e2d\U0001F600";
  const zorv::fomparse::XStr x(text);
  EXPECT_EQ(zorv::fomparse::XMLText(x.unicodeForm()), u"Ab\u00e9\u4e2d\U0001F600");
  EXPECT_EQ(zorv::fomparse::XMLCh2wstring(x.unicodeForm()), text);
  // A value that has no UTF-16 form gives the empty text.
  const std::wstring bad(1, static_cast<wchar_t>(0x110000));
  // 0x110000 is one past the last Unicode code point, 0x10FFFF. The case needs a 32-bit wchar_t,
  // because a 16-bit one would reduce the value to 0.
  EXPECT_EQ(zorv::fomparse::XMLText(zorv::fomparse::XStr(bad).unicodeForm()), u"");
  EXPECT_EQ(zorv::fomparse::XMLCh2wstring(static_cast<const XMLCh*>(nullptr)), L"");
  // A lone surrogate cannot stand for a character.
  EXPECT_EQ(zorv::fomparse::XMLCh2wstring(u"a\xD800z"), L"a\uFFFDz");
}

// Dimension texts: the upper bound is an unsigned decimal, the value a range; both faults
// become message 14 with the dimension's name and the text.
TEST_F(ModuleTest, DimensionValues) {
  // An absent element is not a fault here: the row with two nulls expects a bound of 0 and the
  // empty range 0 to 0. Unlike the value text, the upper bound may be surrounded by white space,
  // newline included.
  struct Case {
    const char* upperBound;  // null: no element
    const char* value;       // null: no element
    bool ok;
    std::uint32_t bound, lower, upper;
  } cases[] = {
      {"25", "[0..3)", true, 25, 0, 3},
      {" 25\n", "Excluded", true, 25, 0, 0},
      {nullptr, nullptr, true, 0, 0, 0},
      {"4294967295", "[1]", true, 4294967295u, 1, 2},
      {"-1", nullptr, false, 0, 0, 0},
      {"12a", nullptr, false, 0, 0, 0},
      {"+5", nullptr, false, 0, 0, 0},
      {"4294967296", nullptr, false, 0, 0, 0},
      {"1 2", nullptr, false, 0, 0, 0},
      {"10", "3..9", false, 0, 0, 0},
      {"10", "\t[3..9)", false, 0, 0, 0},
  };
  // All rows go into one document in table order, so the row number is also the index passed to
  // getDimension.
  std::string body = "<dimensions>";
  for (const Case& c : cases) {
    body += "<dimension><name>D</name>";
    if (c.upperBound) body += std::string("<upperBound>") + c.upperBound + "</upperBound>";
    body += "<normalization>linear</normalization>";
    if (c.value) body += std::string("<value>") + c.value + "</value>";
    body += "</dimension>";
  }
  body += "</dimensions>";
  auto m = readText(body);
  // The malformed texts do not stop the module from loading. Each fault surfaces only when its own
  // dimension is read, which is why good and bad rows can share a document.
  ASSERT_EQ(m->getStatus(), 0u);
  ASSERT_EQ(m->getDimensionCount(), std::size(cases));
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    std::wstring name, normalization;
    std::uint32_t bound = 99, lower = 99, upper = 99;
    if (c.ok) {
      ASSERT_TRUE(m->getDimension(i, name, normalization, bound, lower, upper)) << i;
      EXPECT_EQ(name, L"D");
      EXPECT_EQ(normalization, L"linear");
      EXPECT_EQ(bound, c.bound) << i;
      EXPECT_EQ(lower, c.lower) << i;
      EXPECT_EQ(upper, c.upper) << i;
    } else {
      // Picks the text the message must quote. A bound of "10" marks the rows whose value is at
      // fault, so {"10", "3..9"} expects "3..9" and {"-1", null} expects "-1". A new row with a
      // bad value must therefore use "10", and every failing row needs a non-null upperBound, as a
      // std::string cannot be built from null.
      const std::string bad = c.value && std::string(c.upperBound) == "10" ? c.value : c.upperBound;
      EXPECT_EQ(thrownText([&] { m->getDimension(i, name, normalization, bound, lower, upper); }),
                text(msg::DIMENSION_VALUE_MALFORMED, L"D", fomtest::wide(bad).c_str()))
          << i;
    }
  }
  std::wstring name, normalization;
  std::uint32_t bound, lower, upper;
  // An index just past the end returns false instead of throwing, unlike a dimension with bad
  // content.
  EXPECT_FALSE(m->getDimension(std::size(cases), name, normalization, bound, lower, upper));
}

// Only the name is mandatory. Without it the read throws, while a missing normalization reads as
// empty text and a missing bound as 0.
TEST_F(ModuleTest, DimensionWithoutNameOrNormalization) {
  auto m = readText("<dimensions><dimension><upperBound>5</upperBound></dimension>"
                    "<dimension><name>N</name></dimension></dimensions>");
  ASSERT_EQ(m->getStatus(), 0u);
  // The non-empty start value lets the later check show that an absent element clears the caller's
  // string.
  std::wstring name, normalization = L"x";
  std::uint32_t bound, lower, upper;
  EXPECT_EQ(thrownText([&] { m->getDimension(0, name, normalization, bound, lower, upper); }),
            text(msg::DIMENSION_NAME_MISSING));
  ASSERT_TRUE(m->getDimension(1, name, normalization, bound, lower, upper));
  EXPECT_EQ(normalization, L"");
  EXPECT_EQ(bound, 0u);
}

TEST_F(ModuleTest, UpdateRates) {
  // The number must reach the end of the text: " 0.2" passes, but "2.5 " and "2.5 Hz" fail. A
  // missing rate is an error too, unlike a missing upper bound of a dimension.
  struct Case {
    const char* rate;  // null: no element
    bool ok;
    double value;
  } cases[] = {
      {"2.5", true, 2.5},      {"30.0", true, 30.0},   {"1e+06", true, 1e6}, {" 0.2", true, 0.2},
      {"2.5 Hz", false, 0},    {"2.5 ", false, 0},     {nullptr, false, 0},  {"fast", false, 0},
      {"2,5", false, 0},       {"\u00b5", false, 0},
  };
  std::string body = "<updateRates>";
  for (const Case& c : cases) {
    body += "<updateRate><name>R</name>";
    if (c.rate) body += std::string("<rate>") + c.rate + "</rate>";
    body += "</updateRate>";
  }
  // The nameless entry comes last so that the rows keep their indices. Its rate is valid, leaving
  // the missing name as the only fault.
  body += "<updateRate><rate>1</rate></updateRate></updateRates>";
  auto m = readText(body);
  ASSERT_EQ(m->getStatus(), 0u);
  ASSERT_EQ(m->getUpdateRateCount(), std::size(cases) + 1);
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    std::wstring name;
    double rate = -1;
    if (cases[i].ok) {
      ASSERT_TRUE(m->getUpdateRate(i, name, rate)) << i;
      EXPECT_EQ(name, L"R");
      EXPECT_DOUBLE_EQ(rate, cases[i].value) << i;
    } else {
      // A missing rate element is reported with empty text in place of the value.
      EXPECT_EQ(thrownText([&] { m->getUpdateRate(i, name, rate); }),
                text(msg::UPDATE_RATE_BAD, L"R", cases[i].rate ? fomtest::wide(cases[i].rate).c_str() : L""))
          << i;
    }
  }
  std::wstring name;
  double rate;
  EXPECT_EQ(thrownText([&] { m->getUpdateRate(std::size(cases), name, rate); }), text(msg::UPDATE_RATE_NAME_MISSING));
  // The nameless entry sits at std::size(cases), so the first index past the end is one higher.
  EXPECT_FALSE(m->getUpdateRate(std::size(cases) + 1, name, rate));
}

// Sharing words are exact and case-sensitive; an unknown word is message 19 for object classes.
TEST_F(ModuleTest, SharingValues) {
  const char* words[] = {"PublishSubscribe", "Publish", "Subscribe", "Neither", nullptr, "publish", " Publish"};
  // Shorter than words on purpose: the first five entries are valid, with 0 for an absent element,
  // and those beyond must throw. New valid words therefore go before "publish", with their number
  // added here.
  const std::uint32_t expected[] = {4, 2, 3, 1, 0};
  std::string body = "<objects><objectClass><name>HLAobjectRoot</name>";
  for (std::size_t i = 0; i < std::size(words); ++i) {
    body += "<objectClass><name>C" + std::to_string(i) + "</name>";
    if (words[i]) body += std::string("<sharing>") + words[i] + "</sharing>";
    body += "</objectClass>";
  }
  body += "</objectClass></objects>";
  auto m = readText(body);
  ASSERT_EQ(m->getStatus(), 0u);
  for (std::uint32_t i = 0; i < std::size(words); ++i) {
    std::wstring name;
    std::uint32_t count, sharing = 99, parent;
    if (i < std::size(expected)) {
      // HLAobjectRoot takes index 0, so class C0 is read at index 1.
      ASSERT_TRUE(m->getObjectClass(i + 1, name, count, sharing, parent));
      EXPECT_EQ(sharing, expected[i]) << i;
    } else {
      // Neither a different case nor a leading blank is forgiven. The message quotes the word as
      // written, along with the class name, which is why each class gets its own number.
      EXPECT_EQ(thrownText([&] { m->getObjectClass(i + 1, name, count, sharing, parent); }),
                text(msg::OBJECT_CLASS_SHARING_BAD, (L"C" + std::to_wstring(i)).c_str(), fomtest::wide(words[i]).c_str()));
    }
  }
}

}  // namespace
