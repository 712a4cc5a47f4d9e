// The 2000 interface's exceptions, handles and their encoded form, as the shared value-type
// code builds them for this interface.
#include <RTI/Exception.h>
#include <RTI/Handle.h>
#include <RTI/RangeBounds.h>
#include <RTI/Typedefs.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "hla/types/HandleFriends.h"
#include "hla/types/PrintArg.h"

namespace {

// Puts the least significant byte first whatever the host's byte order: byte i is v shifted right
// by 8 * i and cut to its low eight bits, so 0x16AE0001 in 4 bytes gives 01 00 AE 16. Keep bytes
// at 8 or below, because shifting a 64-bit value by 64 or more is undefined.
std::vector<unsigned char> littleEndian(std::uint64_t v, unsigned bytes) {
  std::vector<unsigned char> out;
  for (unsigned i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  return out;
}

// Takes the base class by reference so that typeid still sees the thrown class; passing by value
// would slice it to Exception. The text must come out the same through what() and through the
// stream operator.
void checkCaught(rti1516::Exception const& e, std::type_info const& type, std::wstring const& expected) {
  EXPECT_EQ(typeid(e), type);
  EXPECT_EQ(e.what(), expected);
  std::wostringstream s;
  s << e;
  EXPECT_EQ(s.str(), expected);
}

template <typename E>
void checkException(const char* name) {
  SCOPED_TRACE(name);
  std::wstring expected = L"text of ";
  // Widening char by char is enough because the names are plain ASCII identifiers. The Cyrillic
  // letter added afterwards shows up any narrowing of the text on the way.
  for (const char* p = name; *p; ++p) expected.push_back(static_cast<wchar_t>(*p));
  expected += L" \u0416";
  E original(expected);
  try {
    // The throw copies original, so the handler checks a copied exception, and original is still
    // there for the assignment below.
    throw original;
  } catch (rti1516::Exception const& e) {
    checkCaught(e, typeid(E), expected);
  }
  // Starts with a different text, so an assignment that did nothing would fail the check.
  E assigned(L"other");
  assigned = original;
  EXPECT_EQ(assigned.what(), expected);
}

}  // namespace

TEST(Exceptions2000, EveryClassKeepsItsTextAndType) {
  std::vector<std::string> names;
// Each entry of the included list expands to two statements: one records the name, the other runs
// checkException on that class. The macro must be defined before the include; the names gathered
// here are what the loop below searches.
#define ZORV_EXCEPTION(A)              \
  names.push_back(#A);                 \
  checkException<rti1516::A>(#A);
#include "hla/types/ExceptionList2000.def"
#undef ZORV_EXCEPTION
  // Every exception that a service of the slot table declares is among them.
  for (const char* declared :
       {"AlreadyConnected", "UnsupportedCallbackModel", "InvalidLocalSettingsDesignator", "ConnectionFailed",
        "NotConnected", "CouldNotCreateLogicalTimeFactory", "InvalidRetractionHandle", "InvalidUpdateRateDesignator",
        "RequestForTimeConstrainedPending", "RequestForTimeRegulationPending", "CouldNotDecode",
        "FederateServiceInvocationsAreBeingReportedViaMOM", "BadInitializationParameter"})
    EXPECT_NE(std::find(names.begin(), names.end(), declared), names.end()) << declared;
}

// The encoded form is a little-endian tag and id; decoding takes exactly that length and tag.
TEST(Handles2000, DecodeTakesExactlyItsLengthAndTag) {
  struct Row {
    const char* what;
    std::vector<unsigned char> bytes;
    bool decodes;
  };
  // Builds the 8-byte form, a 4-byte tag and then a 4-byte id: tag 0x16AE0001 with id 7 gives 01
  // 00 AE 16 07 00 00 00.
  auto narrow = [](std::uint32_t tag, std::uint32_t id) {
    std::vector<unsigned char> b = littleEndian(tag, 4);
    for (unsigned char c : littleEndian(id, 4)) b.push_back(c);
    return b;
  };
  // The short and long inputs are derived from the valid one, so length is their only defect. The
  // first eight bytes of nine would decode by themselves, which catches a decoder that ignores
  // trailing bytes.
  std::vector<unsigned char> eight = narrow(0x16AE0001, 7);
  std::vector<unsigned char> seven(eight.begin(), eight.end() - 1);
  std::vector<unsigned char> nine = eight;
  nine.push_back(0);
  const Row federate[] = {
      {"exactly 8 bytes", eight, true},
      {"one byte short", seven, false},
      {"one byte over", nine, false},
      {"tag of another kind", narrow(0x16AE0002, 7), false},
      {"12 bytes", std::vector<unsigned char>(12, 0), false},
      {"nothing", {}, false},
  };
  for (const Row& r : federate) {
    rti1516::VariableLengthData v(r.bytes.data(), r.bytes.size());
    if (r.decodes) {
      rti1516::FederateHandle h = rti1516::FederateHandleFriend::decode(v);
      EXPECT_EQ(rti1516::FederateHandleFriend::getId(h), 7u) << r.what;
    } else {
      EXPECT_THROW(rti1516::FederateHandleFriend::decode(v), rti1516::CouldNotDecode) << r.what;
    }
  }

  // A region id takes 8 bytes after the tag. Both halves of this id are nonzero, so a decoder that
  // dropped the upper 32 bits would return 5 and fail.
  std::vector<unsigned char> twelve = littleEndian(0x16AE0009, 4);
  for (unsigned char c : littleEndian((3ull << 32) | 5, 8)) twelve.push_back(c);
  std::vector<unsigned char> eleven(twelve.begin(), twelve.end() - 1);
  std::vector<unsigned char> thirteen = twelve;
  thirteen.push_back(0);
  const Row region[] = {
      {"exactly 12 bytes", twelve, true},
      {"one byte short", eleven, false},
      {"one byte over", thirteen, false},
      {"8 bytes of its tag", narrow(0x16AE0009, 5), false},
  };
  for (const Row& r : region) {
    rti1516::VariableLengthData v(r.bytes.data(), r.bytes.size());
    if (r.decodes) {
      rti1516::RegionHandle h = rti1516::RegionHandleFriend::decode(v);
      EXPECT_EQ(rti1516::RegionHandleFriend::getId(h), (3ull << 32) | 5) << r.what;
    } else {
      EXPECT_THROW(rti1516::RegionHandleFriend::decode(v), rti1516::CouldNotDecode) << r.what;
    }
  }
}

TEST(Handles2000, EncodeRoundTripAndTextForms) {
  rti1516::ObjectInstanceHandle object = rti1516::ObjectInstanceHandleFriend::create((2u << 16) | 9);
  rti1516::VariableLengthData encoded = object.encode();
  // An assertion, not an expectation: the checks that follow make sense only if the length is
  // right.
  ASSERT_EQ(encoded.size(), object.encodedLength());
  ASSERT_EQ(encoded.size(), 8u);
  EXPECT_EQ(rti1516::ObjectInstanceHandleFriend::decode(encoded), object);
  // One byte less than the encoded form needs, so encode must throw; with exactly 8 bytes it
  // returns the length.
  unsigned char small[7];
  EXPECT_THROW(object.encode(small, sizeof small), rti1516::CouldNotEncode);
  unsigned char exact[8];
  EXPECT_EQ(object.encode(exact, sizeof exact), 8u);

  rti1516::MessageRetractionHandle retraction = rti1516::MessageRetractionHandleFriend::create((4ull << 32) | 1);
  EXPECT_EQ(retraction.encodedLength(), 12u);
  EXPECT_EQ(rti1516::MessageRetractionHandleFriend::decode(retraction.encode()), retraction);

  rti1516::FederateHandle federate = rti1516::FederateHandleFriend::create(17);
  EXPECT_EQ(federate.toString(), L"17");
  std::wostringstream s;
  s << federate;
  EXPECT_EQ(s.str(), L"17");
  EXPECT_TRUE(federate.isValid());
  // A default-constructed handle is invalid, equals another such handle and sorts before the
  // handle with id 17.
  EXPECT_FALSE(rti1516::FederateHandle().isValid());
  EXPECT_EQ(rti1516::FederateHandle(), rti1516::FederateHandle());
  EXPECT_LT(rti1516::FederateHandle(), federate);

  // Given in descending order, 65538 before 65537; the set sorts them, so the text lists the lower
  // id first, with a space after each.
  std::set<rti1516::AttributeHandle> attributes{rti1516::AttributeHandleFriend::create((1u << 16) | 2),
                                                rti1516::AttributeHandleFriend::create((1u << 16) | 1)};
  std::wstring text;
  zorv::printArg(attributes, text);
  EXPECT_EQ(text, L"65537 65538 ");
  const unsigned char tag[] = {0x01, 0xFF};
  // The text still holds the attribute list here, so the expected result also shows that printArg
  // replaces it instead of appending. The byte 0xFF is expected as ffffffff, which is -1 as a
  // signed byte widened to 32 bits.
  zorv::printArg(rti1516::VariableLengthData(tag, 2), text);
  EXPECT_EQ(text, L"1 ffffffff hex");
}

TEST(Records2000, AsGiven) {
  rti1516::FederateHandle before = rti1516::FederateHandleFriend::create(3);
  rti1516::FederateHandle after = rti1516::FederateHandleFriend::create(4);
  // The two handles differ, so swapped fields would be noticed; the names and bounds below differ
  // for the same reason.
  rti1516::FederateRestoreStatus status(before, after, rti1516::FEDERATE_RESTORING);
  EXPECT_EQ(status.preRestoreHandle, before);
  EXPECT_EQ(status.postRestoreHandle, after);
  EXPECT_EQ(status.status, rti1516::FEDERATE_RESTORING);
  rti1516::FederationExecutionInformation info(L"F", L"HLAfloat64Time");
  EXPECT_EQ(info.federationExecutionName, L"F");
  EXPECT_EQ(info.logicalTimeImplementationName, L"HLAfloat64Time");
  rti1516::RangeBounds bounds(2, 9);
  EXPECT_EQ(bounds.getLowerBound(), 2u);
  EXPECT_EQ(bounds.getUpperBound(), 9u);
  // A transportation type holds any handle of the FDD, not just the two named ones.
  rti1516::TransportationType defined = static_cast<rti1516::TransportationType>(9);
  EXPECT_EQ(static_cast<unsigned>(defined), 9u);
}
