/*
 * Pins the byte layouts and refusal rules of recipient ids and of the message header that lists
 * them. An id has a packed five-byte wire form and a padded eight-byte shared memory form. The
 * header is a four-byte count followed by eight bytes per recipient, and the tests build it from
 * ids, read it back from bytes and feed it malformed input.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "transport/PDEXMessageHeader.h"
#include "transport/TransportTypes.h"

using namespace libtransport;

namespace {
std::uint32_t ip(const char* text) {
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return a.s_addr;
}
}  // namespace

TEST(AbonentID, WireFormIsIndexThenDottedBytes) {
  sAbonentID_t id;
  id.host = ip("10.1.2.3");
  id.local = 5;
  unsigned char bytes[8] = {};
  EXPECT_EQ(5u, id.encodedLength());
  ASSERT_EQ(5u, id.encode(bytes, sizeof bytes));
  const unsigned char expected[5] = {0x05, 0x0A, 0x01, 0x02, 0x03};
  EXPECT_EQ(0, std::memcmp(expected, bytes, 5));
  sAbonentID_t back;
  EXPECT_EQ(5u, back.decode(bytes, 5));
  EXPECT_TRUE(back == id);
  EXPECT_EQ("10.1.2.3:5", back.toString());
  EXPECT_EQ(L"10.1.2.3:5", back.toWString());
}

// Four bytes are one short of the wire form. Both directions report this by returning 0, and a
// refused decode must leave the id as it was, here still local 7.
TEST(AbonentID, ShortBuffersAreRefusedUntouched) {
  sAbonentID_t id = sAbonentID_t::makeLocal(7);
  unsigned char bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(0u, id.encode(bytes, 4));
  EXPECT_EQ(0xEE, bytes[0]);
  EXPECT_EQ(0u, id.decode(bytes, 4));
  EXPECT_EQ(0u, id.host);
  EXPECT_EQ(7, id.local);
  EXPECT_EQ(0u, id.encode(nullptr, 5));
}

TEST(AbonentID, UnsetIdAndLocalIds) {
  sAbonentID_t id = sAbonentID_t::makeDefault();
  EXPECT_TRUE(id.isDefault());
  EXPECT_EQ("1.0.0.0:0", id.toString());
  id.local = 9;
  // Whether an id is unset depends on the host, not on the index: local 9 changes nothing. A local
  // id has host 0, which differs from the unset host 1.0.0.0.
  EXPECT_TRUE(id.isDefault());
  EXPECT_TRUE(sDefAbonentID.isDefault());
  sAbonentID_t local = sAbonentID_t::makeLocal(3);
  EXPECT_FALSE(local.isDefault());
  EXPECT_EQ(0u, local.host);
  EXPECT_FALSE(local == id);
  local.setDefault();
  EXPECT_TRUE(local.isDefault());
}

TEST(AbonentID, SharedMemoryFormIsEightBytes) {
  sAbonentID_t id;
  id.host = ip("192.168.1.7");
  id.local = 3;
  unsigned char bytes[8];
  std::memset(bytes, 0xAA, sizeof bytes);
  storeAbonentID(bytes, id);
  EXPECT_EQ(192, bytes[0]);
  EXPECT_EQ(7, bytes[3]);
  EXPECT_EQ(3, bytes[4]);
  // Overwriting bytes 5 to 7 after the store shows that loading uses just the four address bytes
  // and the index at offset 4.
  bytes[5] = bytes[6] = bytes[7] = 0x55;  // padding that readers ignore
  EXPECT_TRUE(loadAbonentID(bytes) == id);
}

TEST(NetTransport, Names) {
  EXPECT_STREQ("TCP_LL", getNetTransportName(TCP_LL));
  EXPECT_STREQ("UDP_RM", getNetTransportName(UDP_RM));
  EXPECT_STREQ("UNDEFINED_NETTRANSPORT_TYPE", getNetTransportName(99));
}

TEST(PDEXMessageHeader, BuiltFromIds) {
  std::vector<sAbonentID_t> none;
  PDEXMessageHeader empty(&none);
  EXPECT_EQ(0u, empty.getCount());
  EXPECT_EQ(4u, empty.getSize());
  sAbonentID_t id;
  // getRecipient returns 0 on success and 2 for an index past the end, which in an empty list
  // includes index 0.
  EXPECT_EQ(2u, empty.getRecipient(0, id));

  PDEXMessageHeader one(sAbonentID_t::makeLocal(4));
  EXPECT_EQ(1u, one.getCount());
  EXPECT_EQ(12u, one.getSize());
  EXPECT_EQ(0u, one.getRecipient(0, id));
  EXPECT_EQ(4, id.local);

  std::vector<sAbonentID_t> many(PDEXMessageHeader::kMaxRecipients);
  for (std::size_t i = 0; i < many.size(); ++i) {
    many[i].host = static_cast<std::uint32_t>(i * 7919);
    // The index wraps at 256, so entry 1199 gets local 175. The hosts stay distinct, so a
    // misplaced entry would still be noticed.
    many[i].local = static_cast<std::uint8_t>(i);
  }
  PDEXMessageHeader full(&many);
  // 4 + 8 * 1200 = 9604, the largest header there can be.
  EXPECT_EQ(9604u, full.getSize());
  EXPECT_EQ(PDEXMessageHeader::getMaxSize(), full.getSize());
  EXPECT_EQ(0u, full.getRecipient(1199, id));
  EXPECT_TRUE(id == many[1199]);
  EXPECT_EQ(2u, full.getRecipient(1200, id));

  // Encoded bytes read back give the same list.
  PDEXMessageHeader copy(full.getBuffer(), full.getSize());
  ASSERT_TRUE(copy.isValid());
  EXPECT_EQ(1200u, copy.getCount());
  EXPECT_EQ(0, std::memcmp(full.getBuffer(), copy.getBuffer(), full.getSize()));
}

TEST(PDEXMessageHeader, MalformedListsAreRefused) {
  struct Case {
    const char* what;
    std::uint32_t count;
    std::uint32_t available;  // bytes handed to the parser
    bool valid;
  };
  const Case cases[] = {
      {"empty list", 0, 4, true},
      {"two recipients, exact", 2, 20, true},
      {"two recipients, more bytes behind", 2, 100, true},
      {"count word cut", 0, 3, false},
      {"second recipient cut", 2, 19, false},
      {"count past the bytes", 1000, 100, false},
      {"count above the maximum", 1201, 4 + 8 * 1201, false},
      {"huge count", 0xFFFFFFFFu, 4096, false},
  };
  // Sized for the largest case, 4 + 8 * 1201 = 9612 bytes. That case supplies every byte its count
  // asks for, so only the recipient limit can refuse it.
  std::vector<unsigned char> bytes(4 + 8 * 1201, 0);
  for (const Case& c : cases) {
    std::memcpy(bytes.data(), &c.count, 4);
    PDEXMessageHeader header(bytes.data(), c.available);
    EXPECT_EQ(c.valid, header.isValid()) << c.what;
    // The encoded size follows from the count and not from the bytes on offer: two recipients give
    // 20 even with 100 available. A refused list gives 0.
    EXPECT_EQ(c.valid ? 4 + 8 * c.count : 0u, PDEXMessageHeader::getEncodedSize(bytes.data(), c.available)) << c.what;
    if (!c.valid) {
      EXPECT_EQ(0u, header.getCount()) << c.what;
      sAbonentID_t id;
      EXPECT_EQ(2u, header.getRecipient(0, id)) << c.what;
    }
  }
  EXPECT_EQ(0u, PDEXMessageHeader::getEncodedSize(nullptr, 100));
}
