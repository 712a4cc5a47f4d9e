// Sizes, packing and malformed bodies of the basic message classes.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "messages/MsgBasic.h"
#include "messages/MsgName.h"
#include "messages/MsgRawData.h"
#include "messages/tests/MessageTestSupport.h"

using namespace zorv;
using namespace zorv::test;

namespace {

// Wire form of a name.
Bytes name(const std::string& utf8) {
  // An empty name is a zero count and nothing else, so it takes two bytes and has no NUL.
  if (utf8.empty()) return {0, 0};
  // The count covers the text and its NUL, low byte first: "ab" becomes 3, 0, 'a', 'b', 0. The
  // count has only 16 bits, so this helper is for texts of up to 65534 bytes.
  Bytes b{static_cast<unsigned char>((utf8.size() + 1) & 0xFF), static_cast<unsigned char>((utf8.size() + 1) >> 8)};
  b.insert(b.end(), utf8.begin(), utf8.end());
  b.push_back(0);
  return b;
}

// Adds no padding between the parts, because the packed fields lie back to back whatever their
// alignment.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Shifts give the low byte first on any host, so expected bytes do not depend on the helpers under
// test. Bits above the low 16 are dropped.
Bytes u16(unsigned v) { return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)}; }
Bytes u32(unsigned v) {
  return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
          static_cast<unsigned char>(v >> 24)};
}

// One row of a table for checkCases: the whole message including its header, and whether the
// receiving class must accept it. The text is printed when the expectation fails.
struct Case {
  const char* what;
  Bytes bytes;
  bool valid;
};

// The bytes of a case end exactly where an inaccessible page begins, so that a parser that
// reads one byte past the end crashes the test instead of passing unnoticed.
class AtPageEnd {
 public:
  // Maps the pages for the bytes plus one guard page, and pushes the bytes up against the guard.
  explicit AtPageEnd(const Bytes& bytes) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages and adds the guard: with pages of 4096, 20 bytes give 4096 + 4096 =
    // 8192. No bytes give the guard page alone, so data() is then a non-null pointer that must not
    // be read.
    m_size = (bytes.size() + page - 1) / page * page + page;
    void* map = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, not as null. The destructor does not run after this
    // throw, so nothing is unmapped by mistake.
    if (map == MAP_FAILED) throw std::bad_alloc();
    m_map = static_cast<unsigned char*>(map);
    ::mprotect(m_map + m_size - page, page, PROT_NONE);
    // With pages of 4096, 20 bytes start at offset 4076 and end at 4096, where the guard begins.
    // The start is therefore often unaligned, which the parsers have to cope with.
    m_data = m_map + m_size - page - bytes.size();
    // The data pointer of an empty vector may be null, which memcpy does not accept even for a
    // length of zero.
    if (!bytes.empty()) std::memcpy(m_data, bytes.data(), bytes.size());
  }
  // Releases the guard page together with the data, so data() must not be used after this object
  // is gone.
  ~AtPageEnd() { ::munmap(m_map, m_size); }
  // The mapping has one owner; a copy would unmap the same pages a second time.
  AtPageEnd(const AtPageEnd&) = delete;
  AtPageEnd& operator=(const AtPageEnd&) = delete;
  const unsigned char* data() const { return m_data; }

 private:
  unsigned char* m_map = nullptr;
  unsigned char* m_data = nullptr;
  std::size_t m_size = 0;
};

// Builds a T straight from each row's bytes and compares valid() with the expected verdict. T
// needs a constructor taking the data, its size and a sender.
template <typename T>
void checkCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Declared before the message so that it outlives it: the temporary T is gone at the end of
    // the next statement, the pages only at the end of the round.
    const AtPageEnd copy(c.bytes);
    EXPECT_EQ(c.valid, T(copy.data(), static_cast<unsigned>(c.bytes.size()), someSender()).valid()) << c.what;
  }
}

}  // namespace

TEST(FixedMessages, SizesAndValues) {
  MsgBasic basic(MsgBasic::TYPE_2, 1, 2);
  EXPECT_EQ(12u, packed(basic).size());
  // 12 bytes of header and 28 of filling make 40. This class accepts a body it has no use for, and
  // packing again yields the bare 12 bytes.
  Bytes forty = withHeader(2, Bytes(28, 0xEE));
  auto longBasic = parse<MsgBasic>(forty);
  EXPECT_TRUE(longBasic->valid());
  EXPECT_EQ(12u, packed(*longBasic).size());

  MsgLong one(MsgLong::TYPE_1, 0xDEADBEEF, 3, 4);
  Bytes b = packed(one);
  ASSERT_EQ(16u, b.size());
  EXPECT_EQ(0xDEADBEEFu, get32(b, 12));
  // The message has been packed once already, so the new value must still reach the bytes of a
  // later pack.
  one.modifyValue(5);
  EXPECT_EQ(5u, one.getValue());
  auto back = parse<MsgLong>(packed(one));
  EXPECT_TRUE(back->valid());
  EXPECT_EQ(5u, back->getValue());
  EXPECT_EQ(3u, back->getSourceFederation());

  // The low half is the first value and the high half the second, so this holds 5 and 7. On the
  // wire the low word comes first, at byte 12.
  Msg2Long two(Msg2Long::TYPE_127, (7ull << 32) | 5ull);
  EXPECT_EQ(5u, two.getValue1());
  EXPECT_EQ(7u, two.getValue2());
  b = packed(two);
  ASSERT_EQ(20u, b.size());
  EXPECT_EQ((Bytes{5, 0, 0, 0, 7, 0, 0, 0}), Bytes(b.begin() + 12, b.end()));
  auto back2 = parse<Msg2Long>(b);
  EXPECT_EQ((7ull << 32) | 5ull, back2->getLongLongValue());
  two.modifyValues(1, 2);
  EXPECT_EQ(1u, two.getValue1());
  EXPECT_EQ(2u, two.getValue2());
  Msg2Long reliable(Msg2Long::TYPE_5, rti1516e::TRANSPORTATION_RELIABLE, 8u, 9u);
  EXPECT_EQ(rti1516e::TRANSPORTATION_RELIABLE, reliable.getTransportationType());
  EXPECT_EQ(9u, reliable.getValue2());
}

TEST(FixedMessages, ExactLengthsOnly) {
  // The only good size is 12 + 4 = 16; one byte more or three fewer is refused, as is a message
  // shorter than its header.
  checkCases<MsgLong>({{"13 bytes", withHeader(1, Bytes(1)), false},
                       {"17 bytes", withHeader(1, Bytes(5)), false},
                       {"16 bytes", withHeader(1, Bytes(4)), true},
                       {"11 bytes", Bytes(11), false}});
  checkCases<Msg2Long>({{"19 bytes", withHeader(5, Bytes(7)), false},
                        {"21 bytes", withHeader(5, Bytes(9)), false},
                        {"20 bytes", withHeader(5, Bytes(8)), true}});
  // A basic message has a lower limit only, the 12 bytes of the header.
  checkCases<MsgBasic>({{"12 bytes", withHeader(2, {}), true}, {"11 bytes", Bytes(11, 2), false}});
}

// A name the wire form cannot carry (65535 bytes of UTF-8 and more) makes a message that
// cannot be packed, so it is never sent; before, it went out with an empty name. A name of
// 65534 bytes still travels whole.
TEST(NameMessages, ANameTooLongForTheWireIsNeverPackedAndTheLongestTravels) {
  // The count includes the NUL: 65534 + 1 = 65535 still fits 16 bits, while 65535 + 1 would wrap
  // to 0, the form of an empty name.
  for (const std::size_t length : {std::size_t{65534}, std::size_t{65535}}) {
    SCOPED_TRACE(length);
    const bool fits = length == 65534;
    // 'n' is one byte in UTF-8, so the number of characters is also the number of encoded bytes.
    const std::wstring text(length, L'n');
    MsgName single(MsgName::TYPE_10, text, 0, 0);
    MsgNameList list(MsgNameList::TYPE_63, 2, 0, 0);
    ASSERT_TRUE(list.addName(L"short"));
    // The list takes the name even when it is too long; the refusal shows only when the list is
    // packed.
    ASSERT_TRUE(list.addName(text));
    MsgRawData raw(MsgRawData::TYPE_18, std::vector<std::wstring>{text}, std::vector<unsigned>{1}, 0, nullptr);
    MsgRawData one(MsgRawData::TYPE_18, &text, 0, 0, nullptr);
    EXPECT_EQ(fits, single.pack() != nullptr);
    EXPECT_EQ(fits, list.pack() != nullptr);
    // The raw data forms report the long name through valid() right after construction, where the
    // name classes return null from pack().
    EXPECT_EQ(fits, raw.valid());
    EXPECT_EQ(fits, one.valid());
    if (!fits) continue;
    auto back = parse<MsgName>(packed(single));
    ASSERT_TRUE(back->valid());
    EXPECT_EQ(text, back->name);
    auto backList = parse<MsgNameList>(packed(list));
    ASSERT_TRUE(backList->valid());
    std::wstring second;
    ASSERT_TRUE(backList->getName(1, second));
    EXPECT_EQ(text, second);
  }
}

TEST(NameMessages, EmptyNameAndRoundTrip) {
  MsgName empty(MsgName::TYPE_4, L"", 0, 0);
  Bytes b = packed(empty);
  // Header of 12 and the zero count of 2.
  ASSERT_EQ(14u, b.size());
  EXPECT_EQ(0u, get16(b, 12));
  EXPECT_TRUE(parse<MsgName>(b)->valid());

  // The accented letters take two bytes each in UTF-8, so 10 characters become 12 bytes and a
  // count of 13; counting characters would cut the name.
  MsgName named(MsgName::TYPE_10, L"Fédération", 2, 3);
  auto back = parse<MsgName>(packed(named));
  ASSERT_TRUE(back->valid());
  EXPECT_EQ(L"Fédération", back->name);
  // Later packs return the same bytes.
  EXPECT_EQ(named.pack(), named.pack());

  // The count must stay inside the body, the last counted byte must be NUL, and the name must end
  // exactly where the message ends.
  checkCases<MsgName>({{"13 bytes", withHeader(4, Bytes(1)), false},
                       {"count past the end", withHeader(4, cat({u16(9), Bytes{'a', 0}})), false},
                       {"no NUL", withHeader(4, cat({u16(2), Bytes{'a', 'b'}})), false},
                       {"byte after the name", withHeader(4, cat({name("ab"), Bytes{1}})), false},
                       {"exact", withHeader(4, name("ab")), true}});
}

TEST(NameMessages, ListPackingAndParsing) {
  MsgNameList none(MsgNameList::TYPE_12, 0, 0, 0);
  // The header and a 16-bit name count, which is there even for an empty list.
  EXPECT_EQ(14u, packed(none).size());

  MsgNameList list(MsgNameList::TYPE_63, rti1516e::TRANSPORTATION_RELIABLE, 1, 5, 6);
  EXPECT_TRUE(list.addName(L"a"));
  EXPECT_TRUE(list.addName(L""));
  EXPECT_TRUE(list.addName(L"ccc"));
  Bytes b = packed(list);
  // "a" takes 2 + 1 + 1 bytes, the empty name 2 and "ccc" 2 + 3 + 1, after 14 bytes of header and
  // count.
  EXPECT_EQ(14u + 4 + 2 + 6, b.size());
  // Packing closes the list: a later name is refused and leaves the packed bytes as they were.
  EXPECT_FALSE(list.addName(L"late"));
  EXPECT_EQ(b, packed(list));
  auto back = parse<MsgNameList>(b);
  ASSERT_TRUE(back->valid());
  ASSERT_EQ(3u, back->getNameCount());
  std::wstring n;
  EXPECT_TRUE(back->getName(2, n));
  EXPECT_EQ(L"ccc", n);
  EXPECT_FALSE(back->getName(3, n));

  // The names found must match the count and use up the body exactly. An empty name is an entry of
  // its own, so the last row holds two names in 4 + 2 bytes.
  checkCases<MsgNameList>({{"13 bytes", withHeader(12, Bytes(1)), false},
                           {"count 3, two names", withHeader(12, cat({u16(3), name("a"), name("b")})), false},
                           {"count 1, no bytes", withHeader(12, u16(1)), false},
                           {"count 1, two names", withHeader(12, cat({u16(1), name("a"), name("b")})), false},
                           {"count 65535, nothing", withHeader(12, u16(0xFFFF)), false},
                           {"name cut", withHeader(12, cat({u16(1), u16(5), Bytes{'a'}})), false},
                           {"count 2, two names", withHeader(12, cat({u16(2), name("a"), name("")})), true}});
}

TEST(RawDataMessages, LayoutOfEveryForm) {
  MsgRawData empty(MsgRawData::TYPE_6, 0, nullptr);
  Bytes b = packed(empty);
  // The fixed part is the header, a 32-bit data length, a 16-bit value count and a 16-bit name
  // count: 12 + 4 + 2 + 2.
  EXPECT_EQ(20u, b.size());
  EXPECT_EQ(nullptr, empty.getData());
  // The marker 99 shows that a failed getInt leaves the caller's variable alone.
  unsigned v = 99;
  EXPECT_FALSE(empty.getInt(0, v));
  EXPECT_EQ(99u, v);

  const char data[] = "xyz";
  MsgRawData all(MsgRawData::TYPE_69, std::vector<std::wstring>{L"n1", L"näme2"}, std::vector<unsigned>{10, 20, 30},
                 3, data);
  b = packed(all);
  EXPECT_EQ(3u, get32(b, 12));
  EXPECT_EQ(3u, get16(b, 16));
  EXPECT_EQ(2u, get16(b, 18));
  EXPECT_EQ(0, std::memcmp(b.data() + 20, "xyz", 3));
  // Data comes first, then the values, then the names, all unpadded: three data bytes at 20 put
  // the values at 23, so the second one lies at 27.
  EXPECT_EQ(20u, get32(b, 27));
  auto back = parse<MsgRawData>(b);
  ASSERT_TRUE(back->valid());
  EXPECT_EQ(3u, back->getDataLength());
  EXPECT_EQ(0, std::memcmp(back->getData(), "xyz", 3));
  EXPECT_TRUE(back->getInt(2, v));
  EXPECT_EQ(30u, v);
  EXPECT_FALSE(back->getInt(3, v));
  std::wstring n;
  EXPECT_TRUE(back->getName(1, n));
  EXPECT_EQ(L"näme2", n);
  EXPECT_FALSE(back->getName(2, n));

  std::wstring single = L"only";
  // Null pointers with a non-zero count and length reserve room, 4 bytes of data and three values,
  // to be filled in place even after packing.
  MsgRawData later(MsgRawData::TYPE_14, nullptr, 3, 4, nullptr);
  b = packed(later);
  EXPECT_EQ(20u + 4 + 12, b.size());
  EXPECT_EQ(0u, get16(b, 18));
  EXPECT_TRUE(later.modifyInt(2, 77));
  EXPECT_FALSE(later.modifyInt(3, 1));
  std::memcpy(later.getData(), "abcd", 4);
  back = parse<MsgRawData>(packed(later));
  EXPECT_TRUE(back->getInt(2, v));
  EXPECT_EQ(77u, v);
  EXPECT_EQ(0, std::memcmp(back->getData(), "abcd", 4));

  MsgRawData named(MsgRawData::TYPE_72, &single, 1, 0, nullptr);
  back = parse<MsgRawData>(packed(named));
  EXPECT_TRUE(back->getName(0, n));
  EXPECT_EQ(L"only", n);

  MsgRawData dataAndNames(MsgRawData::TYPE_7, std::vector<std::wstring>{L"x"}, 2, "hi");
  // Two data bytes and the name "x" as 2 + 1 + 1.
  EXPECT_EQ(20u + 2 + 4, dataAndNames.packedSize());
  MsgRawData dataAndValues(MsgRawData::TYPE_8, std::vector<unsigned>{1}, 0, nullptr);
  EXPECT_EQ(24u, dataAndValues.packedSize());

  // 65536 values are one more than the 16-bit count can tell; the count would wrap to 0.
  std::vector<unsigned> tooMany(0x10000, 1);
  MsgRawData overflow(MsgRawData::TYPE_8, tooMany, 0, nullptr);
  EXPECT_FALSE(overflow.valid());
}

TEST(RawDataMessages, MalformedBodies) {
  // The 8 bytes behind the header: data length, value count, name count.
  auto fixed = [](unsigned d, unsigned i, unsigned n) { return cat({u32(d), u16(i), u16(n)}); };
  // In the row near 4 GiB, 0xFFFFFFF0 + 4 * 4 is 2^32, which wraps to 0 in 32 bits and would make
  // the 20 bytes look exactly right. The sizes must therefore be summed without wrapping or
  // checked one by one.
  checkCases<MsgRawData>({
      {"19 bytes", withHeader(6, Bytes(7)), false},
      {"empty, 20 bytes", withHeader(6, fixed(0, 0, 0)), true},
      {"empty, 21 bytes", withHeader(6, cat({fixed(0, 0, 0), Bytes{0}})), false},
      {"data length past the end", withHeader(6, cat({fixed(5, 0, 0), Bytes(4)})), false},
      {"data length near 4 GiB", withHeader(6, fixed(0xFFFFFFF0u, 4, 0)), false},
      {"values past the end", withHeader(6, cat({fixed(0, 2, 0), u32(1)})), false},
      {"names missing", withHeader(6, fixed(0, 0, 1)), false},
      // Where the names begin, at the limit: one byte past the end, and right at it.
      {"names begin one byte past the end", withHeader(6, fixed(1, 0, 1)), false},
      {"names begin one byte past the end after values", withHeader(6, cat({fixed(1, 1, 1), u32(7)})), false},
      {"names begin at the end", withHeader(6, cat({fixed(1, 1, 1), Bytes{1}, u32(7)})), false},
      {"name one byte past the end", withHeader(6, cat({fixed(0, 0, 1), u16(3), Bytes{'a', 0}})), false},
      {"name ending at the end", withHeader(6, cat({fixed(1, 1, 1), Bytes{1}, u32(7), name("a")})), true},
      {"one name of two", withHeader(6, cat({fixed(0, 0, 2), name("a")})), false},
      {"name without NUL", withHeader(6, cat({fixed(0, 0, 1), u16(1), Bytes{'a'}})), false},
      {"bytes after the names", withHeader(6, cat({fixed(0, 0, 1), name("a"), Bytes{0}})), false},
      {"all parts", withHeader(6, cat({fixed(2, 1, 1), Bytes{1, 2}, u32(9), name("a")})), true},
  });
}
