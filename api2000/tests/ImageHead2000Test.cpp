// The LRC's own block of the federate state image as the 2000 core reads it back before a
// restore: every count and string is checked against the bytes left, the handle and name
// lists must be equally long, and a refusal names the part at fault. Rows sit at the exact
// limits: exactly enough bytes, one too few, a count one too high or one too low.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hla/api/flavour.h"
#include "lrc/core/ImageHead.h"
#include "messages/WireFormat.h"
#include "zorv/strings/lrc_strings.h"

namespace {

using Bytes = std::vector<unsigned char>;
namespace ltxt = zorv::txt::lrc;

static_assert(zorv::kApi2000, "the 2000 core's decoder is under test");

// A refusal whose text depends on what the misread bytes happen to hold.
constexpr unsigned kAny = ~0u;

zorv::ImageHead sample() {
  zorv::ImageHead head;
  head.federate = 7;
  head.federateName = L"keeper";
  head.switches = 0xA5;
  head.components = zorv::ImageHead::kTimeBit;
  head.syncPoints = {L"p1", L"p2"};
  head.joinedHandles = {2, 3};
  head.joinedNames = {L"a", L"b"};
  return head;
}

// Offsets of the counts in an encoded block.
struct Layout {
  std::size_t syncCount, handleCount, nameCount, lastName, end;
};

std::size_t wireSize(const Bytes& b, std::size_t at) { return 2 + zorv::wire::get16(b.data() + at); }

Layout layout(const Bytes& b) {
  Layout l{};
  std::size_t at = 12;
  at += wireSize(b, at) + 2;
  l.syncCount = at;
  unsigned n = zorv::wire::get16(b.data() + at);
  at += 2;
  for (unsigned k = 0; k < n; ++k) at += wireSize(b, at);
  l.handleCount = at;
  at += 2 + 2 * zorv::wire::get16(b.data() + at);
  l.nameCount = at;
  n = zorv::wire::get16(b.data() + at);
  at += 2;
  for (unsigned k = 0; k < n; ++k) {
    l.lastName = at;
    at += wireSize(b, at);
  }
  l.end = at;
  return l;
}

Bytes encoded(const zorv::ImageHead& head) {
  Bytes b(head.encodedSize());
  EXPECT_EQ(b.size(), head.encode(b.data(), static_cast<std::uint32_t>(b.size())));
  return b;
}

TEST(ImageHead2000, ExactBytesDecodeToTheSameBlock) {
  const zorv::ImageHead head = sample();
  const Bytes b = encoded(head);
  // Signature, handle, name, two bytes, three counts, two labels, two handles, two names.
  ASSERT_EQ(20u + 2 + 7 + 2 + 3 + 2 + 3 + 4 + 2 + 2 + 2 + 2, b.size());
  zorv::ImageHead back;
  zorv::ImageHead::Fault fault;
  ASSERT_EQ(b.size(), back.decode(b.data(), static_cast<std::uint32_t>(b.size()), fault));
  EXPECT_EQ(0u, fault.text);
  EXPECT_EQ(head.federate, back.federate);
  EXPECT_EQ(head.federateName, back.federateName);
  EXPECT_EQ(head.switches, back.switches);
  EXPECT_EQ(head.components, back.components);
  EXPECT_EQ(head.syncPoints, back.syncPoints);
  EXPECT_EQ(head.joinedHandles, back.joinedHandles);
  EXPECT_EQ(head.joinedNames, back.joinedNames);
  // What follows belongs to the managers' blocks: the head takes only its own bytes.
  Bytes longer = b;
  longer.resize(b.size() + 9, 0xEE);
  EXPECT_EQ(b.size(), back.decode(longer.data(), static_cast<std::uint32_t>(longer.size()), fault));
  // Too small a buffer is never written.
  Bytes small(b.size() - 1, 0x5A);
  EXPECT_EQ(0u, head.encode(small.data(), static_cast<std::uint32_t>(small.size())));
  EXPECT_EQ(Bytes(b.size() - 1, 0x5A), small);
}

TEST(ImageHead2000, EveryShortLengthIsRefused) {
  const Bytes b = encoded(sample());
  for (std::size_t length = 0; length < b.size(); ++length) {
    zorv::ImageHead back;
    zorv::ImageHead::Fault fault;
    EXPECT_EQ(0u, back.decode(b.data(), static_cast<std::uint32_t>(length), fault)) << "length " << length;
    EXPECT_NE(0u, fault.text) << "length " << length;
  }
}

TEST(ImageHead2000, MalformedCountsAndValuesAtTheirLimits) {
  const Bytes original = encoded(sample());
  const Layout l = layout(original);
  auto with = [&](auto change) {
    Bytes b = original;
    change(b);
    return b;
  };
  auto put16 = [](Bytes& b, std::size_t at, unsigned v) { zorv::wire::put16(b.data() + at, v); };
  struct Row {
    const char* what;
    Bytes bytes;
    unsigned text;     // 0: accepted; kAny: refused with whichever text
    const char* part;  // the part named, when refused with one
  };
  const std::vector<Row> rows = {
      {"signature", with([](Bytes& b) { b[7] = 'X'; }), ltxt::SAVED_BLOCK_SIGNATURE, nullptr},
      {"federate 0", with([](Bytes& b) { zorv::wire::put32(b.data() + 8, 0); }), ltxt::SAVED_BLOCK_UNUSABLE,
       "federate"},
      {"federate 1000", with([](Bytes& b) { zorv::wire::put32(b.data() + 8, 1000); }), 0, nullptr},
      {"federate 1001", with([](Bytes& b) { zorv::wire::put32(b.data() + 8, 1001); }), ltxt::SAVED_BLOCK_UNUSABLE,
       "federate"},
      {"name length all ones", with([](Bytes& b) { zorv::wire::put16(b.data() + 12, 0xFFFF); }),
       ltxt::SAVED_BLOCK_DAMAGED, "federate"},
      {"name one byte longer", with([](Bytes& b) { zorv::wire::put16(b.data() + 12, 8); }), kAny, nullptr},
      {"labels one too many", with([&](Bytes& b) { put16(b, l.syncCount, 3); }), kAny, nullptr},
      {"labels all ones", with([&](Bytes& b) { put16(b, l.syncCount, 0xFFFF); }), ltxt::SAVED_BLOCK_DAMAGED,
       "syncpoint"},
      // The third handle is read from the name count, the name count from the first name.
      {"handles one too many", with([&](Bytes& b) { put16(b, l.handleCount, 3); }), ltxt::SAVED_BLOCK_UNUSABLE,
       "fednames"},
      {"handles all ones", with([&](Bytes& b) { put16(b, l.handleCount, 0xFFFF); }), ltxt::SAVED_BLOCK_DAMAGED,
       "fedids"},
      {"handle 0 in the list", with([&](Bytes& b) { put16(b, l.handleCount + 2, 0); }), ltxt::SAVED_BLOCK_UNUSABLE,
       "fedids"},
      {"handle 1000 in the list", with([&](Bytes& b) { put16(b, l.handleCount + 2, 1000); }), 0, nullptr},
      {"handle 1001 in the list", with([&](Bytes& b) { put16(b, l.handleCount + 2, 1001); }),
       ltxt::SAVED_BLOCK_UNUSABLE, "fedids"},
      {"names one too many", with([&](Bytes& b) { put16(b, l.nameCount, 3); }), ltxt::SAVED_BLOCK_UNUSABLE,
       "fednames"},
      // Well formed, but the lists differ in length.
      {"one name fewer than handles", with([&](Bytes& b) {
         b.erase(b.begin() + static_cast<long>(l.lastName), b.begin() + static_cast<long>(l.end));
         put16(b, l.nameCount, 1);
       }),
       ltxt::SAVED_BLOCK_UNUSABLE, "fednames"},
      {"one handle fewer than names", with([&](Bytes& b) {
         b.erase(b.begin() + static_cast<long>(l.handleCount + 4), b.begin() + static_cast<long>(l.handleCount + 6));
         put16(b, l.handleCount, 1);
       }),
       ltxt::SAVED_BLOCK_UNUSABLE, "fednames"},
      {"last name one byte short", with([&](Bytes& b) { b.pop_back(); }), ltxt::SAVED_BLOCK_DAMAGED, "fednames"},
  };
  for (const Row& row : rows) {
    zorv::ImageHead back;
    zorv::ImageHead::Fault fault;
    const std::uint32_t used = back.decode(row.bytes.data(), static_cast<std::uint32_t>(row.bytes.size()), fault);
    if (row.text == 0) {
      EXPECT_EQ(row.bytes.size(), used) << row.what;
      EXPECT_EQ(0u, fault.text) << row.what;
      continue;
    }
    EXPECT_EQ(0u, used) << row.what;
    if (row.text == kAny) {
      EXPECT_NE(0u, fault.text) << row.what;
      continue;
    }
    EXPECT_EQ(row.text, fault.text) << row.what;
    if (row.part) {
      ASSERT_NE(nullptr, fault.part) << row.what;
      EXPECT_STREQ(row.part, fault.part) << row.what;
    }
  }
}

}  // namespace
