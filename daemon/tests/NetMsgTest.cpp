// Net message images: header sizes and layout, the bodies of the control kinds, and received
// images that lie about their lengths or counts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "daemon/NetMsg.h"
#include "daemon/tests/DaemonTestSupport.h"

using namespace pdex;
using pdex::test::ip;

namespace {

// Builds message images in memory, without a socket, and reads them back as a receiving host
// would. An image comes either from the packers, copied by received(), or from hand-written bytes,
// loaded by rawImage(). In both cases parseNetHeader() runs first, since the kind, recipients and
// payload are read only after it has returned 0, and then the unpacker for that kind reads the
// body. The header parse and the body unpackers are tested separately, because a frame with a good
// header can still carry a body that lies. kOwn plays the receiving host throughout.
const std::uint32_t kOwn = ip("10.213.0.3");

// Copies a sent image into a receive buffer, as a stream delivers it.
std::unique_ptr<NetMsg> received(const NetMsg& sent) {
  // Made with NMT_UNKNOWN, so a kind that a test later reads must come from parsing the copied
  // bytes, not from the constructor.
  std::unique_ptr<NetMsg> r(new NetMsg(sent.getNetMsgLength(), NMT_UNKNOWN));
  std::memcpy(r->getBuffer(), sent.getHeaderStart(), sent.getNetMsgLength());
  return r;
}

// For images no packer would produce. The copy has no bounds check and the message is made with
// size 0, so keep the images small enough for the buffer such a message has.
std::unique_ptr<NetMsg> rawImage(const std::vector<std::uint8_t>& bytes) {
  std::unique_ptr<NetMsg> r(new NetMsg(0, NMT_UNKNOWN));
  std::memcpy(r->getBuffer(), bytes.data(), bytes.size());
  return r;
}

}  // namespace

TEST(NetMsg, ControlMessagesHaveTheNineByteHeader) {
  NetMsg init(11, NMT_UNKNOWN);
  packInitMessage(&init, kPdexVersionWord, 4242);
  // The 9 header bytes are 4 of length, then flags, sender, entry count, and one entry of an index
  // count and an index. The version and process words add 8, which gives 17.
  EXPECT_EQ(17u, init.getNetMsgLength());
  const unsigned char* h = init.getHeaderStart();
  EXPECT_EQ(0x80 | (11 << 2), h[4]);  // compact, kind 11, queue 0
  EXPECT_EQ(0, h[5]);                  // sender
  EXPECT_EQ(1, h[6]);                  // one entry
  EXPECT_EQ(1, h[7]);                  // {1, abonent 0}
  EXPECT_EQ(0, h[8]);

  auto r = received(init);
  ASSERT_EQ(0u, r->parseNetHeader({kOwn, false}, kOwn));
  EXPECT_EQ(NMT_INIT, r->getKind());
  ASSERT_EQ(1u, r->getRecepients().size());
  // The compact form carries no host address, only indexes, so the parse fills in the receiving
  // host that it was given.
  EXPECT_EQ(kOwn, r->getRecepients()[0].host);
  EXPECT_EQ(0, r->getRecepients()[0].local);
  std::uint32_t version = 0, pid = 0;
  ASSERT_TRUE(unpackInitMessage(r.get(), version, pid));
  EXPECT_EQ(kPdexVersionWord, version);
  EXPECT_EQ(4242u, pid);
}

TEST(NetMsg, RingMessageGetsItsHeaderWrittenInFrontOfTheRTIBytes) {
  // As read from the daemon's ring: a recipient list of 3 ids, then 100 RTI bytes.
  const std::uint32_t count = 3, rti = 100, list = 4 + 8 * count;
  // The list takes 4 + 8 * 3 = 28 bytes, so the ring message is 128 bytes long and the RTI bytes
  // start at offset 28.
  BlMsg msg(list + rti);
  // The list is filler, with no true count or ids in it, so localToNet() has to take the number of
  // ids from its count argument.
  std::memset(msg.getPayload(), 0xEE, list);
  // Each byte holds its own offset, so a payload start that is wrong by even one byte fails the
  // comparison at the end.
  for (std::uint32_t i = 0; i < rti; ++i) msg.getPayload()[list + i] = static_cast<unsigned char>(i);
  msg.setRingLength(list + rti);
  msg.setQueueType(libtransport::QT_BULK);

  std::vector<std::uint8_t> two{5, 9};
  ASSERT_TRUE(msg.localToNet(&two, 7, count));
  EXPECT_EQ(rti + 10, msg.getNetMsgLength());  // 4 + 3 + 1 + 2
  // The same ring message again for another host with one abonent.
  std::vector<std::uint8_t> one{4};
  // A second call must replace the first header and leave the RTI bytes alone. With one index
  // instead of two the header shrinks from 10 bytes to 9, and the image parsed below must show
  // only index 4, not 5 and 9.
  ASSERT_TRUE(msg.localToNet(&one, 7, count));
  EXPECT_EQ(rti + 9, msg.getNetMsgLength());

  auto r = received(msg);
  ASSERT_EQ(0u, r->parseNetHeader({kOwn, false}, kOwn));
  EXPECT_EQ(NMT_RTI_MESSAGE, r->getKind());
  EXPECT_EQ(libtransport::QT_BULK, r->getQueueType());
  EXPECT_EQ(7, r->getSender());
  ASSERT_EQ(1u, r->getRecepients().size());
  EXPECT_EQ(4, r->getRecepients()[0].local);
  ASSERT_EQ(rti, r->getPayloadSize());
  for (std::uint32_t i = 0; i < rti; ++i) ASSERT_EQ(i, r->getPayload()[i]);
}

TEST(NetMsg, FullFormNamesOnlyTheReceivingHostsAbonents) {
  // flags: full form, kind 3; entries {host A, 2: 1 2}, {own, 1: 9}, {host B, 0}; payload "xy".
  std::vector<std::uint8_t> img{0, 0, 0, 0, 3 << 2, 4, 3};
  // Appends a word with its lowest byte first, whatever the byte order of the machine.
  auto add32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) img.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  add32(ip("10.213.0.1"));
  img.insert(img.end(), {2, 1, 2});
  add32(kOwn);
  img.insert(img.end(), {1, 9});
  add32(ip("10.213.0.2"));
  // An entry with no indexes still takes 5 bytes, which the parse must step over to find the
  // payload.
  img.push_back(0);
  img.insert(img.end(), {'x', 'y'});
  // The length counts its own 4 bytes too, so it can be filled in only once the image is complete:
  // 7 + 7 + 6 + 5 + 2 = 27.
  const std::uint32_t length = static_cast<std::uint32_t>(img.size());
  std::memcpy(img.data(), &length, 4);

  auto r = rawImage(img);
  ASSERT_EQ(0u, r->parseNetHeader({kOwn, false}, kOwn));
  ASSERT_EQ(1u, r->getRecepients().size());
  EXPECT_EQ(9, r->getRecepients()[0].local);
  // A size of exactly 2 shows that the entries after the host's own one were skipped as well, and
  // not taken for payload.
  EXPECT_EQ(2u, r->getPayloadSize());
  EXPECT_EQ('x', r->getPayload()[0]);

  // A host that no entry names gets nobody.
  auto other = rawImage(img);
  // Not being named is no error: the parse still returns 0, and the caller has to cope with an
  // empty recipient list.
  ASSERT_EQ(0u, other->parseNetHeader({ip("10.213.0.9"), false}, ip("10.213.0.9")));
  EXPECT_TRUE(other->getRecepients().empty());
}

TEST(NetMsg, ControlBodiesRoundTrip) {
  std::vector<std::uint32_t> hosts{ip("10.213.0.1"), ip("10.213.0.2")};
  NetMsg add(0, NMT_ADD_HOSTS);
  ASSERT_TRUE(packAddHostsMessage(&add, hosts));
  EXPECT_EQ(9u + 1 + 8, add.getNetMsgLength());
  auto r = received(add);
  ASSERT_EQ(0u, r->parseNetHeader({kOwn, false}, kOwn));
  // The stale 99 must be gone afterwards: the unpacker replaces the vector's contents and does not
  // append to them.
  std::vector<std::uint32_t> back{99};
  ASSERT_TRUE(unpackAddHostsMessage(r.get(), back));
  EXPECT_EQ(hosts, back);

  NetMsg failed(0, NMT_UNKNOWN);
  ASSERT_TRUE(packHostsFailedMessage(&failed, hosts, {11, 22}));
  r = received(failed);
  ASSERT_EQ(0u, r->parseNetHeader({kOwn, false}, kOwn));
  EXPECT_EQ(NMT_FAILED_HOSTS, r->getKind());
  std::vector<std::uint32_t> h, t;
  ASSERT_TRUE(unpackHostsFailedMessage(r.get(), h, t));
  EXPECT_EQ(hosts, h);
  EXPECT_EQ((std::vector<std::uint32_t>{11, 22}), t);

  FedMsg feds;
  feds.setRecipient(0, 0);
  std::vector<std::uint32_t> handles{1, 7, 255};
  ASSERT_TRUE(feds.addFederations(&handles));
  r = received(feds);
  ASSERT_EQ(0u, r->parseNetHeader({kOwn, false}, kOwn));
  std::vector<std::uint32_t> fb;
  // The result tells the forms apart: 1 for the list from addFederations(), 0 for
  // modifyFederation(7, 0) below, and -1 for a body that is refused.
  EXPECT_EQ(1, FedMsg::getFederations(*r, &fb));
  EXPECT_EQ(handles, fb);
  feds.modifyFederation(7, 0);
  // The new body replaces the three handles instead of following them: 1 byte for the operation, 2
  // for the count and 4 for the one handle.
  EXPECT_EQ(9u + 7, feds.getNetMsgLength());
  r = received(feds);
  ASSERT_EQ(0u, r->parseNetHeader({kOwn, false}, kOwn));
  EXPECT_EQ(0, FedMsg::getFederations(*r, &fb));
  EXPECT_EQ(std::vector<std::uint32_t>{7}, fb);

  AbonentMsg ab;
  ab.setRecipient(0, 0);
  libtransport::sRemoteMapEntry_t e{};
  e.state = 64;
  e.id.host = ip("10.213.0.2");
  e.id.local = 3;
  e.federateId.federate = 12;
  e.federateId.federation = 5;
  ab.setAbonent(&e);
  // The body is a 2-byte count and one record of 17 bytes.
  EXPECT_EQ(9u + 19, ab.getNetMsgLength());
  r = received(ab);
  ASSERT_EQ(0u, r->parseNetHeader({kOwn, false}, kOwn));
  std::vector<libtransport::sRemoteMapEntry_t> eb;
  ASSERT_TRUE(AbonentMsg::getAbonents(*r, &eb));
  ASSERT_EQ(1u, eb.size());
  EXPECT_EQ(64u, eb[0].state);
  EXPECT_EQ(e.id.host, eb[0].id.host);
  EXPECT_EQ(3, eb[0].id.local);
  EXPECT_EQ(12u, eb[0].federateId.federate);
  EXPECT_EQ(5u, eb[0].federateId.federation);
}

TEST(NetMsg, AbonentRecordsBeyondOneMessageAreSplit) {
  std::vector<libtransport::sRemoteMapEntry_t> many(1300);
  // Numbering the records lets the last check prove that the second message starts exactly where
  // the first one stopped.
  for (std::size_t i = 0; i < many.size(); ++i) many[i].federateId.federate = static_cast<std::uint32_t>(i);
  AbonentMsg ab;
  ab.setRecipient(0, 0);
  // Returns how many records went in, starting at the given offset. A sender adds that to the
  // offset and calls again until all are sent: here 1200 from 0, then 100 from 1200.
  EXPECT_EQ(1200u, ab.setAbonents(&many, 0));
  EXPECT_LE(ab.getNetMsgLength() - 9, ab.getPayloadCapacity());
  ab.setRecipient(0, 0);
  EXPECT_EQ(100u, ab.setAbonents(&many, 1200));
  auto r = received(ab);
  ASSERT_EQ(0u, r->parseNetHeader({kOwn, false}, kOwn));
  std::vector<libtransport::sRemoteMapEntry_t> back;
  ASSERT_TRUE(AbonentMsg::getAbonents(*r, &back));
  ASSERT_EQ(100u, back.size());
  EXPECT_EQ(1200u, back[0].federateId.federate);
}

TEST(NetMsg, LyingLengthsAndCountsAreRefused) {
  // Header-level lies: the parse refuses the image.
  struct HeaderCase {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  // These rows carry their own length bytes, as the length is part of the lie. In the fourth, 9
  // bytes are declared and one index byte is left, but the entry claims 200. In the last, only 3
  // bytes remain of a 4-byte host address.
  const std::vector<HeaderCase> headers = {
      {"length below a header", {5, 0, 0, 0, 0x80 | (11 << 2), 0, 1}},
      {"length beyond the buffer", {0xFF, 0xFF, 0xFF, 0x7F, 0x80, 0, 1, 1, 0}},
      {"compact entry count beyond the length", {9, 0, 0, 0, 0x80, 0, 3, 1, 0}},
      {"compact indexes beyond the length", {9, 0, 0, 0, 0x80, 0, 1, 200, 0}},
      {"full entry cut short", {10, 0, 0, 0, 3 << 2, 0, 1, 10, 213, 0}},
  };
  for (const auto& c : headers) {
    auto r = rawImage(c.bytes);
    EXPECT_NE(0u, r->parseNetHeader({kOwn, false}, kOwn)) << c.what;
  }

  // Body-level lies: the header is fine, the body's count runs past the frame. Rows at the
  // limit: a count one more than the bytes hold, and exactly what they hold.
  struct BodyCase {
    eNetMsgType_t kind;
    std::vector<std::uint8_t> body;
    // Rows that leave this out expect a refusal. Only the NMT_ADD_HOSTS branch of the switch below
    // looks at it, so a valid row of another kind needs its branch changed too.
    bool valid = false;
  };
  // Each host takes 4 bytes after a 1-byte count, so {2, 10, 213, 0, 1} needs 9 bytes and has 5.
  // The NMT_FEDERATIONS row counts 5 handles but holds one, and the NMT_FAILED_HOSTS row has a
  // host without its second word.
  const std::vector<BodyCase> bodies = {
      {NMT_ADD_HOSTS, {3, 10, 213, 0, 1}},
      {NMT_ADD_HOSTS, {2, 10, 213, 0, 1}},
      {NMT_ADD_HOSTS, {1, 10, 213, 0}},
      {NMT_ADD_HOSTS, {1, 10, 213, 0, 1}, true},
      {NMT_ADD_HOSTS, {2, 10, 213, 0, 1, 10, 213, 0, 2}, true},
      {NMT_ADD_HOSTS, {0}, true},
      {NMT_ABONENTS, {2, 0, 64, 0, 0, 0}},
      {NMT_ABONENTS, {0xFF, 0xFF}},
      {NMT_FEDERATIONS, {1, 5, 0, 1, 0, 0, 0}},
      {NMT_INIT, {0xA4, 0, 0, 2}},
      {NMT_FAILED_HOSTS, {1, 10, 213, 0, 1}},
  };
  for (const auto& c : bodies) {
    // The kind sits in bits 2 to 6 of the flags byte, so a value above 31 would spill into the
    // compact bit.
    std::vector<std::uint8_t> img{0, 0, 0, 0, static_cast<std::uint8_t>(0x80 | (c.kind << 2)), 0, 1, 1, 0};
    img.insert(img.end(), c.body.begin(), c.body.end());
    const std::uint32_t length = static_cast<std::uint32_t>(img.size());
    std::memcpy(img.data(), &length, 4);
    auto r = rawImage(img);
    // Must succeed even for the lying rows: the parse does not judge the body, which is left to
    // the unpacker of its kind.
    ASSERT_EQ(0u, r->parseNetHeader({kOwn, false}, kOwn));
    std::vector<std::uint32_t> v, t;
    std::vector<libtransport::sRemoteMapEntry_t> e;
    std::uint32_t a = 0, b = 0;
    // The parentheses build the std::string first. Without them the two C strings would be added
    // as pointers, which does not compile.
    SCOPED_TRACE(NetMsg::kindName(c.kind) + (" body of " + std::to_string(c.body.size()) + " bytes"));
    switch (c.kind) {
      case NMT_ADD_HOSTS:
        EXPECT_EQ(c.valid, unpackAddHostsMessage(r.get(), v));
        if (c.valid) {
          EXPECT_EQ(c.body[0], v.size());
        }
        break;
      case NMT_ABONENTS: EXPECT_FALSE(AbonentMsg::getAbonents(*r, &e)); break;
      case NMT_FEDERATIONS: EXPECT_EQ(-1, FedMsg::getFederations(*r, &v)); break;
      case NMT_INIT: EXPECT_FALSE(unpackInitMessage(r.get(), a, b)); break;
      case NMT_FAILED_HOSTS: EXPECT_FALSE(unpackHostsFailedMessage(r.get(), v, t)); break;
      default: break;
    }
  }
}

// A host's word that it read a lost host to its end: exactly a host and its daemon process. Rows
// at each limit of the body's length (7, 8 and 9 bytes), and a host of 0.
TEST(NetMsg, AHostDoneWordHoldsExactlyAHostAndItsDaemonProcess) {
  NetMsg done(0, NMT_HOST_DONE);
  packHostDoneMessage(&done, ip("10.213.0.2"), 4242);
  EXPECT_EQ(9u + 8, done.getNetMsgLength());
  EXPECT_EQ(0x80 | (13 << 2), done.getHeaderStart()[4]);
  auto r = received(done);
  ASSERT_EQ(0u, r->parseNetHeader({kOwn, false}, kOwn));
  EXPECT_EQ(NMT_HOST_DONE, r->getKind());
  EXPECT_STREQ("<Хост дочитан>", NetMsg::kindName(r->getKind()));
  std::uint32_t host = 0, tag = 0;
  ASSERT_TRUE(unpackHostDoneMessage(r.get(), host, tag));
  EXPECT_EQ(ip("10.213.0.2"), host);
  EXPECT_EQ(4242u, tag);

  // The bytes 0x92, 0x10, 0, 0 are 0x1092 with the lowest byte first, which is 4242.
  const struct {
    const char* what;
    std::vector<std::uint8_t> body;
    bool valid;
  } rows[] = {
      {"no body", {}, false},
      {"one byte short", {10, 213, 0, 2, 0x92, 0x10, 0}, false},
      {"exactly the two words", {10, 213, 0, 2, 0x92, 0x10, 0, 0}, true},
      {"one byte more", {10, 213, 0, 2, 0x92, 0x10, 0, 0, 0}, false},
      {"two words more", {10, 213, 0, 2, 0x92, 0x10, 0, 0, 10, 213, 0, 3, 1, 0, 0, 0}, false},
      {"host 0", {0, 0, 0, 0, 0x92, 0x10, 0, 0}, false},
      {"daemon process 0 (names none, taken as said)", {10, 213, 0, 2, 0, 0, 0, 0}, true},
  };
  for (const auto& row : rows) {
    std::vector<std::uint8_t> img{0, 0, 0, 0, static_cast<std::uint8_t>(0x80 | (NMT_HOST_DONE << 2)), 0, 1, 1, 0};
    img.insert(img.end(), row.body.begin(), row.body.end());
    const std::uint32_t length = static_cast<std::uint32_t>(img.size());
    std::memcpy(img.data(), &length, 4);
    auto m = rawImage(img);
    ASSERT_EQ(0u, m->parseNetHeader({kOwn, false}, kOwn)) << row.what;
    // Reset for each row, so that a host left over from the row before cannot satisfy the check
    // below.
    host = tag = 7;
    EXPECT_EQ(row.valid, unpackHostDoneMessage(m.get(), host, tag)) << row.what;
    if (row.valid) {
      // One expected value is enough because every valid row names this host; a valid row with
      // another host would need its own.
      EXPECT_EQ(ip("10.213.0.2"), host) << row.what;
    }
  }
}

TEST(NetMsg, UnknownKindsHaveOnePrintableName) {
  EXPECT_STREQ("<Неизвестный тип сообщения>", NetMsg::kindName(14));
  EXPECT_STREQ("<Неизвестный тип сообщения>", NetMsg::kindName(15));
  EXPECT_STREQ("<Сбойные хосты>", NetMsg::kindName(12));
  // A bare 9-byte header of kind 14. The parse accepts it and keeps the number, so turning away
  // unknown kinds falls to whoever handles the message.
  std::vector<std::uint8_t> img{9, 0, 0, 0, 0x80 | (14 << 2), 0, 1, 1, 0};
  auto r = rawImage(img);
  ASSERT_EQ(0u, r->parseNetHeader({kOwn, false}, kOwn));
  EXPECT_EQ(14u, static_cast<std::uint32_t>(r->getKind()));
}
