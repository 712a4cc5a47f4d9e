/*
 * Pins down the exact results of the runtime's small helpers: a linked list, bit masks and arrays
 * of them, checksums and hashes, and the byte form of numbers and wide strings. Expected values
 * are mostly literal bytes, so a change of bit order, byte order or counting rule shows up here.
 * The tests share no state, only the helpers that walk a list and build a byte buffer. Sizes are
 * tried at the limit and one step beyond it, since the return value tells a caller how far to move
 * on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/Bitmask.h"
#include "runtime/ByteReader.h"
#include "runtime/CRC32.h"
#include "runtime/RTIlist.h"
#include "runtime/Utilities.h"

namespace {

// A list entry whose destructor raises an optional counter, which lets a test see when the list
// deletes its items.
struct Item : zorv::RTIlistItem {
  explicit Item(int v, int* deleted = nullptr) : value(v), deletedCount(deleted) {}
  ~Item() override {
    if (deletedCount) ++*deletedCount;
  }
  int value;
  int* deletedCount;
};

// Walks from getNext(nullptr), the first item, until null. The cast holds because the tests put
// nothing but Items into the lists.
std::vector<int> values(const zorv::RTIlist& l) {
  std::vector<int> out;
  for (auto* i = l.getNext(nullptr); i; i = l.getNext(i)) out.push_back(static_cast<Item*>(i)->value);
  return out;
}

std::vector<unsigned char> bytes(std::initializer_list<int> b) {
  std::vector<unsigned char> out;
  for (int x : b) out.push_back(static_cast<unsigned char>(x));
  return out;
}

}  // namespace

TEST(RTIlist, LinksAndUnlinks) {
  zorv::RTIlist l;
  EXPECT_EQ(nullptr, l.popFirst());
  EXPECT_EQ(0u, l.count());
  auto* a = new Item(1);
  auto* b = new Item(2);
  auto* c = new Item(3);
  auto* d = new Item(4);
  // The new item is the first argument, its neighbour the second: 2, then 1 2, then 1 2 4, then 1
  // 2 3 4.
  l.add(b);
  l.insertFirst(a);
  l.insertAfter(d, b);
  l.insertBefore(c, d);
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), values(l));
  l.remove(d);  // removing the last makes its predecessor the last
  EXPECT_EQ(c, l.getPrevius(nullptr));
  auto* e = new Item(0);
  // With no neighbour given, insertAfter puts the item at the front.
  l.insertAfter(e, nullptr);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), values(l));
  // remove only unlinked d, so it can go in again. It does not land at the front: popFirst still
  // gives e.
  l.insertBefore(d, nullptr);
  EXPECT_EQ(5u, l.count());
  EXPECT_EQ(e, l.popFirst());
  // popFirst hands the item over, and the caller has to delete it.
  delete e;
  int deleted = 0;
  l.add(new Item(9, &deleted));
  l.deleteAll();
  EXPECT_EQ(1, deleted);
  EXPECT_EQ(0u, l.count());
  EXPECT_EQ(nullptr, l.getNext(nullptr));

  zorv::RTIlist single;
  single.add(new Item(7));
  delete single.popFirst();
  EXPECT_EQ(nullptr, single.getFirst());
  EXPECT_EQ(nullptr, single.getLast());
  {
    int gone = 0;
    zorv::RTIlist owner;
    owner.add(new Item(1, &gone));
    owner.add(new Item(2, &gone));
    EXPECT_EQ(0, gone);
    // Called by hand so that the counter can be read after the list is gone.
    owner.~RTIlist();
    EXPECT_EQ(2, gone);
    // The scope's end destroys owner once more, so a live list has to stand in its place.
    new (&owner) zorv::RTIlist();
  }
}

TEST(Bitmask, MostSignificantBitFirst) {
  EXPECT_EQ(0u, zorv::bitmaskSize(0));
  EXPECT_EQ(1u, zorv::bitmaskSize(8));
  EXPECT_EQ(2u, zorv::bitmaskSize(9));
  // 0x41 is 0100 0001: in the second byte these are bits 8 + 1 = 9 and 8 + 7 = 15.
  unsigned char m[2] = {0x00, 0x41};
  int idx = -1;
  // The search starts after idx and moves it to the bit found; when none is left, idx goes back to
  // -1. The last argument is the highest bit looked at, itself included.
  ASSERT_TRUE(zorv::getNextSetBit(m, idx, 15));
  EXPECT_EQ(9, idx);
  ASSERT_TRUE(zorv::getNextSetBit(m, idx, 15));
  EXPECT_EQ(15, idx);
  EXPECT_FALSE(zorv::getNextSetBit(m, idx, 15));
  EXPECT_EQ(-1, idx);
  idx = -1;
  EXPECT_TRUE(zorv::getNextSetBit(m, idx, 9));
  EXPECT_FALSE(zorv::getNextSetBit(m, idx, 14));  // 15 lies beyond the last bit

  unsigned char n[2] = {0xFF, 0xFF};
  EXPECT_EQ(2u, zorv::clearBitmask(n, 10));
  zorv::setBitToBitmask(n, 0, true);
  zorv::setBitToBitmask(n, 9, true);
  EXPECT_EQ(0x80, n[0]);
  EXPECT_EQ(0x40, n[1]);
  EXPECT_TRUE(zorv::isBitSet(n, 9));
  zorv::setBitToBitmask(n, 9, false);
  EXPECT_FALSE(zorv::isBitSet(n, 9));
  // Replaces what was there: bit 0, set above, is gone, and flags 1 and 8 give 0x40 and 0x80.
  zorv::setBitmask(n, {false, true, false, false, false, false, false, false, true});
  EXPECT_EQ(0x40, n[0]);
  EXPECT_EQ(0x80, n[1]);
}

TEST(BitmaskArray, WireFormAndMasks) {
  zorv::BitmaskArray a;
  a.setCapacity(10, 4);
  unsigned char m1[2] = {0xC0, 0x40};
  unsigned char m2[2] = {0x01, 0x00};
  EXPECT_EQ(0u, a.includeMask(m1));
  EXPECT_EQ(1u, a.includeMask(m2));
  // A mask already in the array is not added again; its existing index comes back.
  EXPECT_EQ(0u, a.includeMask(m1));
  unsigned char wire[32];
  ASSERT_EQ(12u, a.encode(wire, sizeof wire));
  // Count 2 and width 10, each as four bytes with the low one first, then two masks of two bytes:
  // 8 + 2 * 2 = 12.
  EXPECT_EQ(bytes({2, 0, 0, 0, 10, 0, 0, 0, 0xC0, 0x40, 0x01, 0x00}), std::vector<unsigned char>(wire, wire + 12));
  EXPECT_EQ(0u, a.encode(wire, 11));
  zorv::BitmaskArray b;
  ASSERT_EQ(12u, b.decode(wire, 12));
  EXPECT_TRUE(b.equal(1, m2));
  EXPECT_FALSE(b.equal(2, m2));
  EXPECT_EQ(nullptr, b.getMask(2));
  // A header that announces more masks than there are bytes decodes to nothing.
  unsigned char shortWire[8] = {3, 0, 0, 0, 8, 0, 0, 0};
  EXPECT_EQ(0u, b.decode(shortWire, 8));
  EXPECT_EQ(0u, b.count());
  EXPECT_EQ(0u, b.decode(wire, 7));
  unsigned char huge[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // The needed length must not wrap: in 32 bits, 0xFFFFFFFF + 7 is 6, which would round to masks
  // of 0 bytes.
  EXPECT_EQ(0u, b.decode(huge, 8));
  // Widening keeps each mask's bytes and zero-fills the new ones; narrowing cuts.
  a.setCapacity(20, 0);
  EXPECT_EQ(3u, a.bytesPerMask());
  EXPECT_EQ(0xC0, a.getMask(0)[0]);
  EXPECT_EQ(0x40, a.getMask(0)[1]);
  EXPECT_EQ(0x00, a.getMask(0)[2]);
  a.setCapacity(8, 0);
  EXPECT_EQ(1u, a.bytesPerMask());
  EXPECT_EQ(0x01, a.getMask(1)[0]);
  zorv::BitmaskArray c;
  c = a;
  EXPECT_TRUE(c.equal(1, a.getMask(1)));
  a.setCapacity(0, 0);
  EXPECT_EQ(0u, a.count());
  // The count and width are still written for an array without masks.
  EXPECT_EQ(8u, a.getEncodedLength());
}

TEST(CRC32, StandardValue) {
  zorv::CRC32 whole;
  EXPECT_EQ(0u, whole.calc(nullptr, 0));
  EXPECT_EQ(0xCBF43926u, whole.calc("123456789", 9));
  zorv::CRC32 pieces;
  std::uint32_t v = 0;
  // Each call carries on from the one before and returns the checksum of all bytes so far.
  for (char ch : std::string("123456789")) v = pieces.calc(&ch, 1);
  EXPECT_EQ(0xCBF43926u, v);
}

TEST(Hashes, Values) {
  EXPECT_EQ(0u, zorv::hashChar("abc", 0, 7));
  // ((97 * 127 + 98) mod 1000) * 127 + 99 ...
  unsigned h = 0;
  // 97, then 12417 mod 1000 = 417, then 53058 mod 1000 = 58.
  for (char ch : std::string("abc")) h = (h * 127 + static_cast<unsigned>(ch)) % 1000;
  EXPECT_EQ(h, zorv::hashChar("abc", 3, 1000));
  EXPECT_EQ(h, zorv::hashWchar(L"abc", 3, 1000));
  // A high character counts as a signed byte in the narrow hash, by its low byte in the wide one.
  const char hi[] = "\xE9";
  EXPECT_EQ((0xFFFFFFE9u) % 1000u, zorv::hashChar(hi, 1, 1000));
  EXPECT_EQ(0xE9u % 1000u, zorv::hashWchar(L"\x01E9", 1, 1000));
}

TEST(WideStringWireForm, EncodeDecode) {
  unsigned char buf[16];
  EXPECT_EQ(2u, zorv::encodeWstring(buf, L"", sizeof buf));
  EXPECT_EQ(bytes({0, 0}), std::vector<unsigned char>(buf, buf + 2));
  EXPECT_EQ(4u, zorv::encodeWstring(buf, L"A", sizeof buf));
  EXPECT_EQ(bytes({2, 0, 0x41, 0}), std::vector<unsigned char>(buf, buf + 4));
  EXPECT_EQ(2u, zorv::getWstringEncodedLength(std::wstring()));
  EXPECT_EQ(4u, zorv::getWstringEncodedLength(std::wstring(L"A")));
  // Two bytes of count, two for Ж, one for x and one for the NUL.
  EXPECT_EQ(6u, zorv::getWstringEncodedLength(std::wstring(L"Жx")));
  EXPECT_EQ(0u, zorv::encodeWstring(nullptr, L"A", 10));
  EXPECT_EQ(0u, zorv::encodeWstring(buf, L"A", 1));
  EXPECT_EQ(2u, zorv::encodeWstring(buf, L"AB", 4));  // no room: written as empty
  // A lone surrogate has no UTF-8 form, so the text is written as empty.
  const wchar_t bad[] = {0xD800, 0};
  EXPECT_EQ(2u, zorv::encodeWstring(buf, bad, sizeof buf));
  EXPECT_EQ(2u, zorv::getWstringEncodedLength(std::wstring(bad)));

  std::wstring out = L"old";
  EXPECT_EQ(2u, zorv::decodeWstring(out, bytes({0, 0}).data(), 2));
  EXPECT_EQ(L"", out);
  auto a = bytes({2, 0, 0x41, 0});
  EXPECT_EQ(4u, zorv::decodeWstring(out, a.data(), a.size()));
  EXPECT_EQ(L"A", out);
  // Not NUL-terminated: malformed, the size still counts.
  auto ab = bytes({2, 0, 0x41, 0x42});
  EXPECT_EQ(4u, zorv::decodeWstring(out, ab.data(), ab.size()));
  EXPECT_EQ(L"", out);
  EXPECT_EQ(0u, zorv::getWstringEncodedLength(ab.data(), ab.size()));
  // A count that runs past the bytes present is refused.
  EXPECT_EQ(0u, zorv::decodeWstring(out, a.data(), 3));
  EXPECT_EQ(0u, zorv::getWstringEncodedLength(a.data(), 3));
  EXPECT_EQ(0u, zorv::decodeWstring(out, a.data(), 1));
  EXPECT_EQ(0u, zorv::decodeWstring(out, nullptr, 10));
  auto invalid = bytes({3, 0, 0xC3, 0x28, 0});
  EXPECT_EQ(5u, zorv::decodeWstring(out, invalid.data(), invalid.size()));
  EXPECT_EQ(L"", out);
  // Round trip of non-ASCII text.
  unsigned char big[64];
  std::size_t n = zorv::encodeWstring(big, L"Журнал закрыт", sizeof big);
  EXPECT_EQ(n, zorv::getWstringEncodedLength(big, n));
  EXPECT_EQ(n, zorv::decodeWstring(out, big, n));
  EXPECT_EQ(L"Журнал закрыт", out);
}

// The count is 16 bits and includes the NUL: a text of 65534 bytes of UTF-8 (count 65535) is
// the longest that travels, in one-, two-, three- and four-byte characters alike. One byte
// more is never written, not as an empty text either, and no writer says it was.
TEST(WideStringWireForm, TheLongestTextTravelsAndOneByteMoreIsRefused) {
  struct Case {
    const char* what;
    std::wstring text;
    std::size_t utf8;
  };
  // 32767 * 2 = 65534, while 21844 * 3 and 16383 * 4 both give 65532 and need two more letters to
  // reach the limit.
  const std::wstring two(32767, L'Ж'), three(21844, L'€'), four(16383, static_cast<wchar_t>(0x1F600));
  const Case cases[] = {
      {"ASCII at the limit", std::wstring(65534, L'a'), 65534},
      {"ASCII one over", std::wstring(65535, L'a'), 65535},
      {"two-byte at the limit", two, 65534},
      {"two-byte one over", two + L"a", 65535},
      {"three-byte at the limit", three + L"ab", 65534},
      {"three-byte one over", three + L"€", 65535},
      {"four-byte at the limit", four + L"ab", 65534},
      {"four-byte one over", four + L"abc", 65535},
      {"far over", std::wstring(4u << 20, L'a'), 4u << 20},
  };
  // Large enough for the longest case, so a refusal comes from the 16-bit count and not from lack
  // of room.
  std::vector<unsigned char> buffer((4u << 20) + 16, 0xAA);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool fits = c.utf8 <= 65534;
    EXPECT_EQ(c.utf8, zorv::wireTextBytes(c.text));
    EXPECT_EQ(fits, zorv::wstringFitsWire(c.text));
    // The length is worked out for texts that are too long as well, so it does not tell whether
    // one can be sent.
    EXPECT_EQ(2 + c.utf8 + 1, zorv::getWstringEncodedLength(c.text));
    std::fill(buffer.begin(), buffer.end(), 0xAA);
    const std::size_t written = zorv::encodeWstring(buffer.data(), c.text, buffer.size());
    zorv::ByteWriter w(buffer.data(), buffer.size());
    const bool writerSaysWritten = w.writeWstring(c.text);
    EXPECT_EQ(fits, writerSaysWritten);
    EXPECT_EQ(fits, w.ok());
    if (fits) {
      EXPECT_EQ(2 + c.utf8 + 1, written);
      EXPECT_EQ(written, w.offset());
      std::wstring back;
      // Reads back what the writer put over the bytes of encodeWstring; both must have the same
      // size.
      EXPECT_EQ(written, zorv::decodeWstring(back, buffer.data(), written));
      EXPECT_EQ(c.text, back);
      EXPECT_EQ(0xFF, buffer[0]);
      EXPECT_EQ(0xFF, buffer[1]);
    } else {
      EXPECT_EQ(0u, written);
      EXPECT_EQ(0u, w.offset());
      // Not a byte of it, nor an empty field in its place.
      EXPECT_EQ(0xAA, buffer[0]);
      EXPECT_EQ(0xAA, buffer[1]);
    }
  }
  // The empty text still travels as the count 0 alone.
  EXPECT_TRUE(zorv::wstringFitsWire(std::wstring()));
  const wchar_t bad[] = {0xD800, 0};
  EXPECT_FALSE(zorv::wstringFitsWire(bad));
  zorv::ByteWriter w(buffer.data(), buffer.size());
  // Unlike encodeWstring, which writes an empty text for this one, the writer refuses it.
  EXPECT_FALSE(w.writeWstring(bad));
}

TEST(ByteReader, StopsAtTheEnd) {
  auto data = bytes({1, 0, 2, 0, 0, 0, 3, 0, 0x41, 0});
  zorv::ByteReader r(data.data(), data.size());
  std::uint16_t a = 0;
  std::uint32_t b = 0;
  std::wstring s;
  EXPECT_TRUE(r.read(a));
  EXPECT_TRUE(r.read(b));
  EXPECT_EQ(1, a);
  EXPECT_EQ(2u, b);
  EXPECT_FALSE(r.readWstring(s));  // count 3 runs past the end
  EXPECT_FALSE(r.ok());
  // One failure sticks: two bytes were still there, but nothing more is read and remaining drops
  // to 0.
  EXPECT_FALSE(r.read(a));
  EXPECT_EQ(0u, r.remaining());

  unsigned char out[6];
  zorv::ByteWriter w(out, sizeof out);
  EXPECT_TRUE(w.write(std::uint16_t{7}));
  // Two bytes for the number and four for "A" fill the buffer exactly; the refused byte leaves the
  // offset at 6.
  EXPECT_TRUE(w.writeWstring(L"A"));
  EXPECT_FALSE(w.write(std::uint8_t{1}));
  EXPECT_EQ(6u, w.offset());
}

TEST(TextFunctions, Various) {
  std::wstring out;
  zorv::dequalifyWstring(out, L"HLAmanager.HLAfederate");
  EXPECT_EQ(L"HLAfederate", out);
  zorv::dequalifyWstring(out, L"plain");
  EXPECT_EQ(L"plain", out);
  // An array and not a literal, because removeSpaces changes the text in place.
  char t[] = " a\tb c ";
  zorv::removeSpaces(t);
  EXPECT_STREQ("abc", t);
  char blanks[] = " \t\t ";
  zorv::removeSpaces(blanks);
  EXPECT_STREQ("", blanks);
  EXPECT_EQ(3u, zorv::_mbslen("abc"));
  // The same name exists outside the namespace too, and both have to count alike.
  EXPECT_EQ(3u, ::_mbslen("abc"));
}
