// Handles: validity by kind, equality and order, hashing, text and encoded forms.
#include <RTI/Handle.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>
#include <vector>

#include "hla/types/ExceptionMessages.h"
#include "hla/types/HandleFriends.h"

using namespace rti1516e;

namespace {

// Copies the bytes out, so the result outlives a temporary returned by encode().
std::vector<unsigned char> bytesOf(const VariableLengthData& v) {
  const unsigned char* p = static_cast<const unsigned char*>(v.data());
  return std::vector<unsigned char>(p, p + v.size());
}

// Validity of one id for every kind, through a uniform wrapper over the nine friends.
struct Kind {
  const char* name;
  // Takes the widest id type, so that one table can hold 32-bit and 64-bit kinds together.
  bool (*valid)(unsigned long long id);
};

// Builds the handle through its friend, since the friend's create() takes a raw id. ID is the
// kind's own id width; the cast cuts off higher bits, so table ids for 32-bit kinds must fit in 32
// bits.
template <typename H, typename F, typename ID>
bool validOf(unsigned long long id) {
  return F::create(static_cast<ID>(id)).isValid();
}

const Kind kFederate{"federate", validOf<FederateHandle, FederateHandleFriend, std::uint32_t>};
const Kind kObjectClass{"object class", validOf<ObjectClassHandle, ObjectClassHandleFriend, std::uint32_t>};
const Kind kInteraction{"interaction", validOf<InteractionClassHandle, InteractionClassHandleFriend, std::uint32_t>};
const Kind kInstance{"instance", validOf<ObjectInstanceHandle, ObjectInstanceHandleFriend, std::uint32_t>};
const Kind kAttribute{"attribute", validOf<AttributeHandle, AttributeHandleFriend, std::uint32_t>};
const Kind kParameter{"parameter", validOf<ParameterHandle, ParameterHandleFriend, std::uint32_t>};
const Kind kDimension{"dimension", validOf<DimensionHandle, DimensionHandleFriend, std::uint32_t>};
// Retraction and region ids are 64 bits wide; the seven kinds above use 32.
const Kind kRetraction{"retraction", validOf<MessageRetractionHandle, MessageRetractionHandleFriend, unsigned long long>};
const Kind kRegion{"region", validOf<RegionHandle, RegionHandleFriend, unsigned long long>};

}  // namespace

// The rows sit on both sides of each limit. Federates run from 2 to 1000, object classes from 0 to
// 1023, interactions from 0 to 1095 and dimensions from 1 to 104. Zero is thus a valid id for the
// two class kinds but not for federates or dimensions.
TEST(Handles, ValidityFollowsEachKindsRange) {
  // The other kinds pack two numbers into one id. An attribute has a class (up to 1023) in its
  // high half and a non-zero number in its low half; a parameter has an interaction (up to 1095)
  // and a number from 1 to 10272. A retraction needs a high half from 1 to 1000, while a region
  // also accepts 0 there; both need a non-zero low half.
  struct Case {
    const Kind* kind;
    // Instance ids have two valid forms. With a high half of 1 to 1000 (0x03E8), the low half may
    // be neither 0 nor 0xFFFF. With a high half of 0xFFFF, the low half must itself lie in the
    // federate range, 2 to 1000.
    unsigned long long id;
    bool valid;
  } cases[] = {
      {&kFederate, 0, false},         {&kFederate, 1, false},
      {&kFederate, 2, true},          {&kFederate, 1000, true},
      {&kFederate, 1001, false},      {&kObjectClass, 0, true},
      {&kObjectClass, 1023, true},    {&kObjectClass, 1024, false},
      {&kInteraction, 0, true},       {&kInteraction, 1095, true},
      {&kInteraction, 1096, false},   {&kInstance, 0x00010001, true},
      {&kInstance, 0x03E8FFFE, true}, {&kInstance, 0x0001FFFF, false},
      {&kInstance, 0x00010000, false}, {&kInstance, 0x03E90001, false},
      {&kInstance, 0x00000001, false}, {&kInstance, 0xFFFF0002, true},
      {&kInstance, 0xFFFF03E8, true}, {&kInstance, 0xFFFF0001, false},
      {&kInstance, 0xFFFF03E9, false}, {&kInstance, 0xFFFF0000, false},
      {&kAttribute, (1023u << 16) | 1, true},
      {&kAttribute, (1024u << 16) | 1, false}, {&kAttribute, (5u << 16) | 0, false},
      {&kAttribute, (5u << 16) | 0xFFFF, false}, {&kAttribute, 0x0001, true},
      {&kParameter, (1095u << 16) | 10272, true}, {&kParameter, (1095u << 16) | 10273, false},
      {&kParameter, (1096u << 16) | 1, false}, {&kParameter, (3u << 16), false},
      {&kDimension, 0, false},        {&kDimension, 1, true},
      {&kDimension, 104, true},       {&kDimension, 105, false},
      {&kRetraction, (1ull << 32) | 1, true}, {&kRetraction, (1000ull << 32) | 0xFFFFFFFF, true},
      {&kRetraction, (5ull << 32), false}, {&kRetraction, 7, false},
      {&kRetraction, (1001ull << 32) | 1, false}, {&kRegion, 1, true},
      {&kRegion, (1000ull << 32) | 1, true}, {&kRegion, (1001ull << 32) | 1, false},
      {&kRegion, (3ull << 32), false},
  };
  for (const Case& c : cases) {
    // Printed in hex because the halves of a packed id can then be read off directly.
    SCOPED_TRACE(testing::Message() << c.kind->name << " id 0x" << std::hex << c.id);
    EXPECT_EQ(c.kind->valid(c.id), c.valid);
  }
}

// A default handle stores an id with every bit set, which lies outside each kind's range. It can
// still be printed and encoded, so an invalid handle must not be expected to throw there.
TEST(Handles, DefaultHandlesAreInvalidAndAllOnes) {
  FederateHandle f;
  EXPECT_FALSE(f.isValid());
  EXPECT_EQ(f.toString(), L"4294967295");
  EXPECT_EQ(bytesOf(f.encode()),
            (std::vector<unsigned char>{0x01, 0x00, 0xAE, 0x16, 0xFF, 0xFF, 0xFF, 0xFF}));
  RegionHandle r;
  EXPECT_FALSE(r.isValid());
  EXPECT_EQ(r.toString(), L"18446744073709551615");
  // Four tag bytes plus an eight-byte id; the 32-bit kinds take 4 + 4 = 8.
  EXPECT_EQ(r.encodedLength(), 12u);
  EXPECT_EQ(r.encode().size(), 12u);
  EXPECT_FALSE(ObjectClassHandle().isValid());
  EXPECT_FALSE(ObjectInstanceHandle().isValid());
  EXPECT_FALSE(MessageRetractionHandle().isValid());
}

// The three invalid handles store different ids (all ones, 0 and 1) yet must count as one value,
// so comparison has to look at validity before the id. By raw id alone, the default handle would
// sort after 2 instead of before it.
TEST(Handles, InvalidHandlesAreEqualAndSortBeforeValidOnes) {
  FederateHandle none, zero = FederateHandleFriend::create(0), one = FederateHandleFriend::create(1);
  FederateHandle two = FederateHandleFriend::create(2);
  const FederateHandle* invalid[] = {&none, &zero, &one};
  for (auto* a : invalid) {
    for (auto* b : invalid) {
      EXPECT_TRUE(*a == *b);
      EXPECT_FALSE(*a != *b);
      EXPECT_FALSE(*a < *b);
    }
    EXPECT_TRUE(*a < two);
    EXPECT_FALSE(two < *a);
    EXPECT_FALSE(*a == two);
    EXPECT_TRUE(*a != two);
  }
  // The set relies on operator< being a consistent order: the three invalid handles collapse into
  // one element, and the valid one is the second.
  std::set<FederateHandle> set{none, zero, one, two};
  EXPECT_EQ(set.size(), 2u);
}

TEST(Handles, ValidHandlesCompareHashAndPrintByValue) {
  ObjectClassHandle five = ObjectClassHandleFriend::create(5), seven = ObjectClassHandleFriend::create(7);
  EXPECT_TRUE(five < seven);
  EXPECT_FALSE(seven < five);
  EXPECT_FALSE(five == seven);
  EXPECT_EQ(five, ObjectClassHandleFriend::create(5));
  // For valid handles the hash is the id itself, and the text is the id in decimal.
  EXPECT_EQ(five.hash(), 5);
  EXPECT_EQ(five.toString(), L"5");
  std::wostringstream s;
  s << five << L',' << seven;
  EXPECT_EQ(s.str(), L"5,7");
  EXPECT_EQ(ObjectClassHandleFriend::getId(seven), 7u);

  // An id above 32 bits shows that no step cuts off the high half: 7 * 4294967296 + 9 =
  // 30064771081.
  RegionHandle big = RegionHandleFriend::create((7ull << 32) | 9);
  EXPECT_EQ(big.hash(), static_cast<long>((7ull << 32) | 9));
  EXPECT_EQ(big.toString(), L"30064771081");
  EXPECT_EQ(RegionHandleFriend::getId(big), (7ull << 32) | 9);
}

// The first tag byte differs by kind (1 for a federate, 5 for an attribute, 8 for a retraction)
// and the other three are the same. The id follows lowest byte first, so 0x00050003 becomes 03 00
// 05 00. Logical times use the opposite byte order.
TEST(Handles, EncodedFormIsTagThenIdLittleEndian) {
  AttributeHandle a = AttributeHandleFriend::create(0x00050003);
  EXPECT_EQ(bytesOf(a.encode()),
            (std::vector<unsigned char>{0x05, 0x00, 0xAE, 0x16, 0x03, 0x00, 0x05, 0x00}));
  MessageRetractionHandle m = MessageRetractionHandleFriend::create(0x0000000200000011ull);
  EXPECT_EQ(bytesOf(m.encode()), (std::vector<unsigned char>{0x08, 0x00, 0xAE, 0x16, 0x11, 0x00,
                                                             0x00, 0x00, 0x02, 0x00, 0x00, 0x00}));

  unsigned char buffer[100];
  std::fill(std::begin(buffer), std::end(buffer), 0xCC);
  // The return value is the number of bytes written, not the buffer size, and the bytes after them
  // stay untouched.
  EXPECT_EQ(a.encode(buffer, 100), 8u);
  EXPECT_EQ(buffer[8], 0xCC);
  // A buffer of exactly the encoded length is enough; one byte less throws.
  EXPECT_EQ(m.encode(buffer, 12), 12u);
  EXPECT_THROW(m.encode(buffer, 11), CouldNotEncode);
  // The calls above wrote into the buffer, so it is refilled before checking that a refused call
  // leaves it alone.
  std::fill(std::begin(buffer), std::end(buffer), 0xCC);
  EXPECT_THROW(a.encode(buffer, 7), CouldNotEncode);
  EXPECT_EQ(buffer[0], 0xCC);  // nothing written

  // Starts with three unrelated bytes to show that encoding replaces the old content and size
  // instead of appending.
  VariableLengthData target(buffer, 3);
  a.encode(target);
  EXPECT_EQ(bytesOf(target), bytesOf(a.encode()));
}

TEST(Handles, DecodeRoundTripsEveryKind) {
  // The ids here must be valid ones: invalid handles all compare equal, so a round trip that lost
  // such an id would still pass.
  EXPECT_EQ(FederateHandleFriend::decode(FederateHandleFriend::create(17).encode()),
            FederateHandleFriend::create(17));
  // Comparing the ids themselves also catches a changed id that equality of handles could hide.
  EXPECT_EQ(ObjectInstanceHandleFriend::getId(
                ObjectInstanceHandleFriend::decode(ObjectInstanceHandleFriend::create(0x00020005).encode())),
            0x00020005u);
  EXPECT_EQ(ParameterHandleFriend::decode(ParameterHandleFriend::create(0x00040002).encode()),
            ParameterHandleFriend::create(0x00040002));
  EXPECT_EQ(DimensionHandleFriend::decode(DimensionHandleFriend::create(3).encode()),
            DimensionHandleFriend::create(3));
  EXPECT_EQ(InteractionClassHandleFriend::decode(InteractionClassHandleFriend::create(0).encode()),
            InteractionClassHandleFriend::create(0));
  // The id has 10 in its high half and 1 in its low half, so both halves must survive.
  EXPECT_EQ(RegionHandleFriend::getId(RegionHandleFriend::decode(RegionHandleFriend::create(0xA00000001ull).encode())),
            0xA00000001ull);
  EXPECT_EQ(MessageRetractionHandleFriend::decode(
                MessageRetractionHandleFriend::create((4ull << 32) | 8).encode()),
            MessageRetractionHandleFriend::create((4ull << 32) | 8));
  // A well-formed encoding of an invalid id decodes to an invalid handle.
  EXPECT_FALSE(FederateHandleFriend::decode(FederateHandle().encode()).isValid());
}

// A federate encoding is exactly eight bytes. The bad inputs are empty, the tag alone, one byte
// short and one byte too long.
TEST(Handles, DecodeRefusesWrongKindAndLengthWithText3) {
  VariableLengthData federate = FederateHandleFriend::create(5).encode();
  std::vector<unsigned char> raw = bytesOf(federate);
  std::vector<VariableLengthData> bad;
  bad.push_back(VariableLengthData());
  bad.push_back(VariableLengthData(raw.data(), 4));
  bad.push_back(VariableLengthData(raw.data(), 7));
  raw.push_back(0);
  bad.push_back(VariableLengthData(raw.data(), 9));
  for (const VariableLengthData& v : bad) {
    SCOPED_TRACE(v.size());
    try {
      FederateHandleFriend::decode(v);
      // Records the failure without throwing, so the remaining inputs are still tried.
      ADD_FAILURE() << "decoded";
    } catch (CouldNotDecode const& e) {
      EXPECT_EQ(e.what(), std::wstring(zorv::ExceptionMessages[3]));
    }
  }
  // Same length, different kind: only the tag can tell these apart.
  EXPECT_THROW(ObjectClassHandleFriend::decode(federate), CouldNotDecode);
  // A 32-bit kind's bytes never pass as a 64-bit kind and back.
  EXPECT_THROW(RegionHandleFriend::decode(federate), CouldNotDecode);
  // The reverse direction: twelve bytes offered to a kind that takes eight.
  EXPECT_THROW(FederateHandleFriend::decode(RegionHandleFriend::create(1).encode()), CouldNotDecode);
}

TEST(Handles, DecodeRefusesEveryTruncation) {
  // Each prefix lies in a heap block of exactly its size, so a read past it shows under
  // the address sanitizer.
  std::vector<unsigned char> encoded = bytesOf(RegionHandleFriend::create(3).encode());
  // Runs from 0 to 11 bytes, so it cuts inside the tag, right after it and inside the id.
  for (std::size_t n = 0; n < encoded.size(); ++n) {
    std::vector<unsigned char> prefix(encoded.begin(), encoded.begin() + n);
    VariableLengthData v;
    // Lends the block instead of copying it, so that decoding reads from this exact allocation.
    // The block must outlive v, which holds because v is declared later and destroyed first.
    v.setDataPointer(prefix.data(), n);
    EXPECT_THROW(RegionHandleFriend::decode(v), CouldNotDecode);
  }
}
