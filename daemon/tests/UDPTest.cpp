// Datagrams between real sockets on loopback addresses: the header word, fragmentation and
// its limits, datagrams kept to go out together, reassembly and its refusals, many datagrams
// taken together, sequence numbers that wrap, stray fragments, and malformed datagrams.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "daemon/LogLimiter.h"
#include "daemon/NetMsg.h"
#include "daemon/PacketReceiver.h"
#include "daemon/PacketSender.h"
#include "daemon/PdexGlobals.h"
#include "daemon/UDPMessageHeader.h"
#include "daemon/UDPSocket.h"
#include "daemon/tests/DaemonTestSupport.h"

using namespace pdex;
using namespace pdex::test;

namespace {

const std::uint32_t kA = ip("127.0.0.1");
const std::uint32_t kB = ip("127.0.0.2");
const std::uint32_t kC = ip("127.0.0.3");
const std::uint16_t kPort = 4003;
const std::string kSmall = "PDEX.UDP_PAYLOAD_SIZE=508\nPDEX.UDP_REASSEMBLY_TIMEOUT=50\n";

// A plain datagram socket: sends crafted datagrams and captures what the daemon sends.
struct Raw {
  Raw(std::uint32_t address, std::uint16_t port) {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int big = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = address;
    EXPECT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
  }
  ~Raw() { ::close(fd); }
  void sendTo(std::uint32_t host, const std::vector<std::uint8_t>& bytes, std::uint16_t port = kPort) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = host;
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()),
              ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to));
  }
  // The next datagram within timeoutMs; empty on time-out.
  std::vector<std::uint8_t> next(int timeoutMs = 1000) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1) return {};
    std::vector<std::uint8_t> b(70000);
    ssize_t r = ::recv(fd, b.data(), b.size(), 0);
    b.resize(r > 0 ? static_cast<std::size_t>(r) : 0);
    return b;
  }
  int fd;
};

std::vector<std::uint8_t> datagram(std::uint32_t word, std::size_t bodyBytes, std::uint8_t fill = 0x5A) {
  std::vector<std::uint8_t> d(4 + bodyBytes, fill);
  std::memcpy(d.data(), &word, 4);
  return d;
}

std::uint32_t wordOf(const std::vector<std::uint8_t>& d) {
  std::uint32_t w = 0;
  std::memcpy(&w, d.data(), 4);
  return w;
}

// A net message of exactly `length` bytes: compact header for abonent 1, payload numbered
// from `seed`.
std::unique_ptr<NetMsg> message(std::uint32_t length, std::uint32_t seed = 0) {
  std::unique_ptr<NetMsg> m(new NetMsg(length, NMT_RTI_MESSAGE));
  m->setRecipient(3, 1);
  const std::uint32_t n = length - NetMsg::kControlHeaderSize;
  for (std::uint32_t i = 0; i < n; ++i) m->getPayload()[i] = static_cast<unsigned char>(seed + i * 7);
  if (n >= 4) std::memcpy(m->getPayload(), &seed, 4);
  m->setPayloadSize(n);
  return m;
}

// Takes the next datagram of the capture and checks its size and the seed its payload starts
// with (see message).
void expectNext(Raw& capture, std::size_t size, std::uint32_t seed) {
  auto d = capture.next();
  ASSERT_EQ(size, d.size()) << "seed " << seed;
  std::uint32_t got = 0;
  std::memcpy(&got, d.data() + NetMsg::kControlHeaderSize, 4);
  EXPECT_EQ(seed, got);
}

std::vector<std::uint8_t> image(NetMsg& m) { return {m.getHeaderStart(), m.getHeaderStart() + m.getNetMsgLength()}; }

// A host stand-in whose rings take small messages only.
struct SmallHost : FakeHost {
  SmallHost() : FakeHost(kB) {}
  std::uint32_t getMaxLength() override { return 100; }
};

// Peer daemons of B: the hosts its map holds.
const std::uint32_t kPeers[] = {kA, kC, ip("127.0.0.4")};

// Sender on A, receiver on B.
struct Link {
  explicit Link(const std::string& cfg) : env(cfg, kB), host(kB) {
    for (std::uint32_t peer : kPeers) host.addHost(peer);
    g_host = &host;
    myLogger->setLogLevelFile(Logger::SEVERITY_WARNING);
    out.reset(new UDPSocket(myLogger, myResMgr, kA, kPort, 100));
    out->setOptions(libtransport::UDP_BULK);
    in.reset(new UDPSocket(myLogger, myResMgr, kB, kPort, 100));
    in->setOptions(libtransport::UDP_BULK);
    sender.reset(new PacketSender(myLogger, myResMgr, out.get()));
    receiver.reset(new PacketReceiver(myLogger, myResMgr));
  }
  ~Link() { g_host = nullptr; }
  // Receives until a whole message is in or nothing more comes; the last answer.
  std::uint32_t take(NetMsg& into, std::uint32_t* from = nullptr, int attempts = 200) {
    std::uint32_t rc = 4;
    for (int i = 0; i < attempts && rc == 4; ++i) {
      pollfd p{in->getDescriptor(), POLLIN, 0};
      if (::poll(&p, 1, 20) != 1) break;
      rc = receiver->receive(in.get(), from, &into);
    }
    return rc;
  }
  DaemonEnv env;
  FakeHost host;
  std::unique_ptr<UDPSocket> out, in;
  std::unique_ptr<PacketSender> sender;
  std::unique_ptr<PacketReceiver> receiver;
};

// Receives one whole message for each image sent, in order, each from A and equal to its image.
void expectReceivedInOrder(Link& link, NetMsg& in, const std::vector<std::vector<std::uint8_t>>& sent) {
  for (std::size_t k = 0; k < sent.size(); ++k) {
    std::uint32_t rc = 4, from = 0;
    for (int i = 0; i < 20 && rc == 4; ++i) rc = link.receiver->receive(link.in.get(), &from, &in);
    ASSERT_EQ(0u, rc) << k;
    EXPECT_EQ(kA, from);
    EXPECT_EQ(sent[k], image(in)) << k;
  }
}

}  // namespace

TEST(UDPMessageHeader, WordLayoutAndWrappingOrder) {
  EXPECT_EQ(0u, UDPMessageHeader().getWord());
  UDPMessageHeader h(0x12345, true);
  EXPECT_EQ(0x23458000u, h.getWord());
  h.next();
  EXPECT_EQ(1u, h.getIndex());
  h.setLast();
  EXPECT_TRUE(h.isLast());
  EXPECT_EQ(0x2345u, h.getSequence());
  EXPECT_EQ(0x00070000u, UDPMessageHeader(7, false).getWord());
  EXPECT_TRUE(UDPMessageHeader::isNewer(1, 0));
  EXPECT_TRUE(UDPMessageHeader::isNewer(0, 65535));
  EXPECT_TRUE(UDPMessageHeader::isNewer(100, 65000));
  EXPECT_FALSE(UDPMessageHeader::isNewer(65535, 0));
  EXPECT_FALSE(UDPMessageHeader::isNewer(5, 5));
}

TEST(PacketSender, CutsMessagesIntoSlicesOfThePayloadSize) {
  Link link(kSmall);
  link.in.reset();
  Raw capture(kB, kPort);
  struct Case {
    std::uint32_t length;
    std::uint32_t datagrams;
  } cases[] = {{9, 1}, {508, 1}, {509, 2}, {1012, 2}, {1013, 3}, {5000, 10}};
  std::uint64_t counter = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    auto m = message(c.length, c.length);
    const auto before = image(*m);
    ASSERT_EQ(0u, link.sender->send(kB, m.get()));
    EXPECT_EQ(before, image(*m));
    std::vector<std::uint8_t> rebuilt(4);
    for (std::uint32_t i = 0; i < c.datagrams; ++i) {
      auto d = capture.next();
      ASSERT_GE(d.size(), 4u);
      const UDPMessageHeader h(wordOf(d));
      EXPECT_EQ(counter & 0xFFFF, h.getSequence());
      if (c.datagrams == 1) {
        EXPECT_FALSE(h.isFragmented());
        EXPECT_EQ(c.length, d.size());
      } else {
        EXPECT_TRUE(h.isFragmented());
        EXPECT_EQ(i, h.getIndex());
        EXPECT_EQ(i + 1 == c.datagrams, h.isLast());
        if (i + 1 < c.datagrams) {
          EXPECT_EQ(508u, d.size());
        }
      }
      rebuilt.insert(rebuilt.end(), d.begin() + 4, d.end());
    }
    EXPECT_TRUE(capture.next(50).empty());
    rebuilt.resize(c.length);
    std::memcpy(rebuilt.data(), &c.length, 4);
    EXPECT_EQ(before, rebuilt);
    ++counter;
  }
}

TEST(PacketSender, LargestFragmentableMessageAndOneByteMore) {
  Link link(kSmall);
  link.in.reset();
  const std::uint32_t largest = 508u * 16384u - 65532u;
  ASSERT_EQ(largest, link.sender->getMaxMessageLength());
  auto m = message(largest + 1);
  const std::uint32_t sentBefore = link.out->getDatagramsSent();
  EXPECT_EQ(6u, link.sender->send(kB, m.get()));
  EXPECT_EQ(sentBefore, link.out->getDatagramsSent());
  EXPECT_EQ(1u, link.sender->getCounter());
  EXPECT_TRUE(link.env.logHas("too large to be cut into datagrams"));
  auto ok = message(largest);
  EXPECT_EQ(0u, link.sender->send(kB, ok.get()));
  EXPECT_EQ(sentBefore + 16384u, link.out->getDatagramsSent());
}

TEST(PacketSender, AFailedSendLeavesTheImageAsItWas) {
  Link link(kSmall);
  const std::uint32_t nowhere = ip("10.213.0.99");  // no route in this namespace
  for (std::uint32_t length : {300u, 3000u}) {
    auto m = message(length, 11);
    const auto before = image(*m);
    EXPECT_EQ(6u, link.sender->send(nowhere, m.get()));
    EXPECT_EQ(before, image(*m));
  }
  EXPECT_TRUE(link.env.logHas("A datagram was not sent to 10.213.0.99"));
}

TEST(PacketSender, KeptDatagramsGoOutTogetherInOrderBeforeAnyLaterOne) {
  Link link(kSmall);
  link.in.reset();
  Raw capture(kB, kPort);
  // Kept: nothing leaves until a send that is not kept, which goes after them.
  std::vector<std::vector<std::uint8_t>> expected;
  for (std::uint32_t length : {9u, 200u, 508u}) {
    auto m = message(length, length);
    const auto before = image(*m);
    ASSERT_EQ(0u, link.sender->send(kB, m.get(), true));
    EXPECT_EQ(before, image(*m));
    expected.push_back(before);
  }
  EXPECT_TRUE(capture.next(50).empty());
  auto cut = message(1000, 1000);
  ASSERT_EQ(0u, link.sender->send(kB, cut.get()));
  for (std::uint32_t i = 0; i < expected.size(); ++i) {
    auto d = capture.next();
    ASSERT_EQ(expected[i].size(), d.size());
    const UDPMessageHeader h(wordOf(d));
    EXPECT_FALSE(h.isFragmented());
    EXPECT_EQ(i, h.getSequence());
    EXPECT_TRUE(std::equal(d.begin() + 4, d.end(), expected[i].begin() + 4));
  }
  for (std::uint32_t i = 0; i < 2; ++i) {
    auto d = capture.next();
    ASSERT_GE(d.size(), 4u);
    const UDPMessageHeader h(wordOf(d));
    EXPECT_TRUE(h.isFragmented());
    EXPECT_EQ(3u, h.getSequence());
    EXPECT_EQ(i, h.getIndex());
  }
  // A message too long for one datagram is never kept, and flush sends what is kept.
  ASSERT_EQ(0u, link.sender->send(kB, cut.get(), true));
  EXPECT_FALSE(capture.next().empty());
  EXPECT_FALSE(capture.next().empty());
  auto last = message(50, 7);
  ASSERT_EQ(0u, link.sender->send(kB, last.get(), true));
  EXPECT_TRUE(capture.next(50).empty());
  EXPECT_EQ(0u, link.sender->flush());
  EXPECT_EQ(image(*last).size(), capture.next().size());
  EXPECT_EQ(0u, link.sender->flush());
  EXPECT_TRUE(capture.next(50).empty());
}

TEST(PacketSender, AFullRunOfKeptDatagramsGoesOutByItself) {
  Link link("PDEX.UDP_REASSEMBLY_TIMEOUT=50\n");
  link.in.reset();
  Raw capture(kB, kPort);
  const std::uint32_t before = link.out->getDatagramsSent();
  // 32 datagrams are the most kept; the 32nd sends them all.
  for (std::uint32_t k = 0; k < 32; ++k) {
    auto m = message(100, k);
    ASSERT_EQ(0u, link.sender->send(kB, m.get(), true));
  }
  for (std::uint32_t k = 0; k < 32; ++k) expectNext(capture, 100, k);
  EXPECT_EQ(before + 32u, link.out->getDatagramsSent());
  // More than the room kept (32 KiB) sends the earlier ones first.
  for (std::uint32_t k = 0; k < 100; ++k) {
    auto m = message(5000, k);
    ASSERT_EQ(0u, link.sender->send(kB, m.get(), true));
  }
  EXPECT_EQ(0u, link.sender->flush());
  for (std::uint32_t k = 0; k < 100; ++k) expectNext(capture, 5000, k);
}

// The loopback device's MTU for the life of the object (the test's own network namespace).
struct LoopbackMtu {
  explicit LoopbackMtu(int mtu) : fd(::socket(AF_INET, SOCK_DGRAM, 0)) {
    ifreq r{};
    std::strcpy(r.ifr_name, "lo");
    if (::ioctl(fd, SIOCGIFMTU, &r) == 0) saved = r.ifr_mtu;
    r.ifr_mtu = mtu;
    set = ::ioctl(fd, SIOCSIFMTU, &r) == 0;
  }
  ~LoopbackMtu() {
    ifreq r{};
    std::strcpy(r.ifr_name, "lo");
    r.ifr_mtu = saved;
    if (set) ::ioctl(fd, SIOCSIFMTU, &r);
    ::close(fd);
  }
  int fd;
  int saved = 65536;
  bool set = false;
};

TEST(PacketSender, RunsOfOneLengthGoAsSeparateDatagramsAlsoWhereTheKernelCannotCutThem) {
  // Runs of equal datagrams go to the kernel as one piece to cut. Longer than the path's MTU
  // the kernel refuses to cut: those go one by one (fragmented by IP), then and later, and
  // shorter runs are still cut. Every datagram arrives whole, separate and in order.
  Link link("PDEX.UDP_REASSEMBLY_TIMEOUT=50\n");
  link.in.reset();
  LoopbackMtu mtu(1500);
  ASSERT_TRUE(mtu.set);
  Raw capture(kB, kPort);
  const std::uint32_t before = link.out->getDatagramsSent();
  struct Row {
    std::uint32_t length;
    int count;
  };
  const std::vector<std::vector<Row>> rounds = {
      {{1400, 4}, {3000, 4}, {1400, 1}, {200, 3}},  // the 3000 run is refused and goes one by one
      {{3000, 3}, {1400, 3}},                       // and is not offered to be cut again
  };
  std::uint32_t seed = 0, total = 0;
  for (const auto& round : rounds) {
    std::vector<std::uint32_t> lengths;
    for (const Row& row : round)
      for (int k = 0; k < row.count; ++k) {
        auto m = message(row.length, seed + static_cast<std::uint32_t>(lengths.size()));
        ASSERT_EQ(0u, link.sender->send(kB, m.get(), true));
        lengths.push_back(row.length);
      }
    EXPECT_EQ(0u, link.sender->flush());
    for (std::size_t k = 0; k < lengths.size(); ++k)
      expectNext(capture, lengths[k], seed + static_cast<std::uint32_t>(k));
    EXPECT_TRUE(capture.next(50).empty());
    seed += static_cast<std::uint32_t>(lengths.size());
    total += static_cast<std::uint32_t>(lengths.size());
  }
  EXPECT_EQ(before + total, link.out->getDatagramsSent());
  EXPECT_FALSE(link.env.logHas("was not sent"));
}

TEST(PacketSender, FragmentsGoAsRunsTheKernelCutsOrOneByOneWhereItCannot) {
  // The fragments of a message go to the kernel in runs to cut. Fragments longer than the
  // path's MTU it refuses to cut: the refused run and all later ones go one by one (each
  // fragmented by IP). Either way every message is rebuilt whole on the other side.
  struct Row {
    std::uint32_t payload;
    std::uint32_t length;
    std::uint32_t datagrams;
  } rows[] = {
      {1400, 1400, 1},        // one datagram, not cut
      {1400, 1401, 2},        // one byte more: two fragments, one run
      {1400, 200000, 144},    // several runs of at most 46 fragments, the last one short
      {3000, 10000, 4},       // refused: one by one
      {3000, 10000, 4},       // and not offered again
  };
  LoopbackMtu mtu(1500);
  ASSERT_TRUE(mtu.set);
  std::unique_ptr<Link> link;
  std::uint32_t payload = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.payload) + " " + std::to_string(row.length));
    if (payload != row.payload) {
      link.reset();  // its sockets and settings go before the next link's come
      link.reset(new Link("PDEX.UDP_PAYLOAD_SIZE=" + std::to_string(row.payload) +
                          "\nPDEX.UDP_REASSEMBLY_TIMEOUT=50\nPDEX.UDP_RECV_BUFFSIZE=500000\n"));
      payload = row.payload;
    }
    const std::uint32_t before = link->out->getDatagramsSent();
    auto m = message(row.length, row.length);
    const auto sent = image(*m);
    ASSERT_EQ(0u, link->sender->send(kB, m.get()));
    EXPECT_EQ(sent, image(*m));
    EXPECT_EQ(before + row.datagrams, link->out->getDatagramsSent());
    NetMsg in(0, NMT_UNKNOWN);
    ASSERT_EQ(0u, link->take(in));
    EXPECT_EQ(sent, image(in));
    EXPECT_EQ(0u, link->receiver->pool().inUse());
    EXPECT_FALSE(link->env.logHas("was not sent"));
  }
}

TEST(PacketSender, AKeptDatagramThatCannotGoIsDroppedAndTheRestStillGo) {
  Link link(kSmall);
  link.in.reset();
  Raw capture(kB, kPort);
  const std::uint32_t nowhere = ip("10.213.0.99");  // no route in this namespace
  auto first = message(100, 1);
  auto lost = message(100, 2);
  auto third = message(100, 3);
  ASSERT_EQ(0u, link.sender->send(kB, first.get(), true));
  ASSERT_EQ(0u, link.sender->send(nowhere, lost.get(), true));
  ASSERT_EQ(0u, link.sender->send(kB, third.get(), true));
  EXPECT_EQ(6u, link.sender->flush());
  EXPECT_TRUE(link.env.logHas("A datagram was not sent to 10.213.0.99"));
  for (std::uint32_t seed : {1u, 3u}) expectNext(capture, 100, seed);
  EXPECT_TRUE(capture.next(50).empty());
}

TEST(PacketReceiver, ManyWaitingDatagramsComeOutOneByOneInOrder) {
  // More datagrams wait than one receive takes in; whole messages and fragments mixed, so
  // that messages straddle what is taken together.
  Link link(kSmall);
  NetMsg in(0, NMT_UNKNOWN);
  std::vector<std::vector<std::uint8_t>> sent;
  for (std::uint32_t k = 0; k < 60; ++k) {
    auto m = message(k % 3 == 0 ? 1200 : 60 + k, k);
    sent.push_back(image(*m));
    ASSERT_EQ(0u, link.sender->send(kB, m.get()));
  }
  expectReceivedInOrder(link, in, sent);
  EXPECT_EQ(0u, link.receiver->pool().inUse());
}

TEST(PacketReceiver, DatagramsThatArriveAsOnePieceComeOutOneByOne) {
  // Runs of one length sent together reach a receiving socket that takes them coalesced as
  // one piece; each comes out whole and in order, and the socket counts datagrams, not pieces.
  // (A kernel that cannot coalesce hands them out one by one: the same must come out.)
  Link link(kSmall);
  link.in->coalesceReceived();
  const std::uint32_t before = link.in->getDatagramsReceived();
  std::vector<std::vector<std::uint8_t>> sent;
  const std::uint32_t lengths[] = {100, 100, 100, 100, 100, 100, 100, 300, 300, 300, 100, 64, 64};
  for (int round = 0; round < 3; ++round) {
    for (std::uint32_t length : lengths) {
      auto m = message(length, static_cast<std::uint32_t>(sent.size()));
      ASSERT_EQ(0u, link.sender->send(kB, m.get(), true));
      sent.push_back(image(*m));
    }
    ASSERT_EQ(0u, link.sender->flush());
  }
  NetMsg in(0, NMT_UNKNOWN);
  expectReceivedInOrder(link, in, sent);
  EXPECT_EQ(4u, link.take(in, nullptr, 3));
  EXPECT_EQ(before + sent.size(), link.in->getDatagramsReceived());
}

TEST(PacketReceiver, ReassemblesWhatTheSenderCut) {
  Link link(kSmall);
  NetMsg in(0, NMT_UNKNOWN);
  for (std::uint32_t length : {9u, 508u, 509u, 4000u, 65536u, 9u, 60000u}) {
    SCOPED_TRACE(length);
    auto m = message(length, length);
    ASSERT_EQ(0u, link.sender->send(kB, m.get()));
    std::uint32_t from = 0;
    ASSERT_EQ(0u, link.take(in, &from));
    EXPECT_EQ(kA, from);
    EXPECT_EQ(image(*m), image(in));
    EXPECT_EQ(0u, in.parseNetHeader({kB, false}, kB));
    ASSERT_EQ(1u, in.getRecepients().size());
    EXPECT_EQ(1u, in.getRecepients()[0].local);
  }
  EXPECT_EQ(0u, link.receiver->pool().inUse());
}

TEST(PacketReceiver, WholeDatagramGetsItsLengthFromItsSize) {
  Link link(kSmall);
  Raw peer(kA, 5000);
  auto d = datagram(UDPMessageHeader(9, false).getWord(), 20);
  d[4] = 0x80 | (NMT_RTI_MESSAGE << 2);
  d[6] = 1;
  d[7] = 1;
  d[8] = 4;
  peer.sendTo(kB, d);
  NetMsg in(0, NMT_UNKNOWN);
  ASSERT_EQ(0u, link.take(in));
  EXPECT_EQ(24u, in.getNetMsgLength());
}

TEST(PacketReceiver, RefusesGapsOlderSequencesAndOversizedSlices) {
  Link link("PDEX.UDP_REASSEMBLY_TIMEOUT=60000\n");
  myLogger->setLogLevelFile(Logger::SEVERITY_DEBUG);
  Raw peer(kA, 5000);
  NetMsg in(0, NMT_UNKNOWN);
  auto frag = [](std::uint32_t seq, std::uint32_t index, bool last) {
    UDPMessageHeader h(seq, true);
    for (std::uint32_t i = 0; i < index; ++i) h.next();
    if (last) h.setLast();
    return h.getWord();
  };
  // Index 1 lost: index 2 frees the slot, the rest of the message finds none.
  peer.sendTo(kB, datagram(frag(1, 0, false), 100));
  EXPECT_EQ(4u, link.take(in, nullptr, 1));
  EXPECT_EQ(1u, link.receiver->pool().inUse());
  peer.sendTo(kB, datagram(frag(1, 2, false), 100));
  EXPECT_EQ(4u, link.take(in, nullptr, 1));
  EXPECT_EQ(0u, link.receiver->pool().inUse());
  // The daemon leaves repetitions of a line out of its log for a while; this one is looked for.
  LogLimiter::instance().reset();
  peer.sendTo(kB, datagram(frag(1, 3, true), 100));
  EXPECT_EQ(4u, link.take(in, nullptr, 1));
  EXPECT_TRUE(link.env.logHas("No reassembly slot for a fragment from 127.0.0.1 (sequence 1, index 3)"));

  // A fragment of an older sequence is refused and the newer message survives it.
  peer.sendTo(kB, datagram(frag(10, 0, false), 100, 1));
  EXPECT_EQ(4u, link.take(in, nullptr, 1));
  peer.sendTo(kB, datagram(frag(9, 0, false), 100, 2));
  EXPECT_EQ(4u, link.take(in, nullptr, 1));
  peer.sendTo(kB, datagram(frag(10, 1, true), 50, 1));
  ASSERT_EQ(0u, link.take(in, nullptr, 1));
  EXPECT_EQ(4u + 150u, in.getNetMsgLength());
  for (std::uint32_t i = 4; i < 154; ++i) ASSERT_EQ(1, in.getHeaderStart()[i]);

  // A slice larger than the slot's room fails the receive and frees the slot.
  SmallHost small;
  g_host = &small;
  PacketReceiver tiny(myLogger, myResMgr);
  g_host = &link.host;
  const std::uint32_t room = 20402 + 2211 - 4;
  peer.sendTo(kB, datagram(frag(20, 0, false), room + 1));
  ASSERT_TRUE(link.in->isPending(PENDING_READ, 1000));
  EXPECT_EQ(6u, tiny.receive(link.in.get(), nullptr, &in));
  EXPECT_EQ(0u, tiny.pool().inUse());
  EXPECT_EQ(6u, tiny.pool().freeSlots());
}

TEST(PacketReceiver, OneSlotServesOneHostUntilDoneOrIdle) {
  // Long enough that a busy machine's pause between two steps leaves no slot idle by chance.
  Link link("PDEX.UDP_FRAGMENTED_MESSAGE_POOL_SIZE=1\nPDEX.UDP_REASSEMBLY_TIMEOUT=1000\n");
  Raw hostA(kA, 5000), hostC(kC, 5000);
  NetMsg in(0, NMT_UNKNOWN);
  UDPMessageHeader a0(1, true), c0(1, true);
  hostA.sendTo(kB, datagram(a0.getWord(), 10));
  EXPECT_EQ(4u, link.take(in, nullptr, 1));
  hostC.sendTo(kB, datagram(c0.getWord(), 10));
  EXPECT_EQ(4u, link.take(in, nullptr, 1));
  EXPECT_EQ(1u, link.receiver->pool().inUse());
  // A finishes; C's next message gets the slot at once.
  a0.next();
  a0.setLast();
  hostA.sendTo(kB, datagram(a0.getWord(), 10));
  std::uint32_t from = 0;
  EXPECT_EQ(0u, link.take(in, &from, 1));
  EXPECT_EQ(kA, from);
  UDPMessageHeader c1(2, true);
  hostC.sendTo(kB, datagram(c1.getWord(), 10));
  EXPECT_EQ(4u, link.take(in, nullptr, 1));
  // A's new message waits for C's slot to go idle, then takes it over.
  UDPMessageHeader a1(2, true);
  hostA.sendTo(kB, datagram(a1.getWord(), 10));
  EXPECT_EQ(4u, link.take(in, nullptr, 1));
  ::usleep(1100000);
  hostA.sendTo(kB, datagram(a1.getWord(), 10));
  EXPECT_EQ(4u, link.take(in, nullptr, 1));
  a1.next();
  a1.setLast();
  hostA.sendTo(kB, datagram(a1.getWord(), 10));
  EXPECT_EQ(0u, link.take(in, &from, 1));
  EXPECT_EQ(kA, from);
}

// The pool makes a slot when a first fragment needs one, never at start: a pool size at the
// top of its range (4294967295, 2^31 and up read as the largest) costs nothing until hosts
// send, and never more slots than there can be peer hosts, each of which holds one.
TEST(PacketReceiver, SlotsAreMadeWhenFragmentsComeUpToOnePerPeerHost) {
  struct Case {
    const char* cfg;
    std::size_t limit;
  };
  const Case cases[] = {{"PDEX.UDP_FRAGMENTED_MESSAGE_POOL_SIZE=4294967295\n", FragmentedMessagePool::kMaxSlots},
                        {"PDEX.UDP_FRAGMENTED_MESSAGE_POOL_SIZE=2147483648\n", FragmentedMessagePool::kMaxSlots},
                        {"PDEX.UDP_FRAGMENTED_MESSAGE_POOL_SIZE=2000000000\n", FragmentedMessagePool::kMaxSlots},
                        {"PDEX.UDP_FRAGMENTED_MESSAGE_POOL_SIZE=2\n", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cfg);
    Link link(c.cfg);
    EXPECT_EQ(0u, link.receiver->pool().made());
    EXPECT_EQ(c.limit, link.receiver->pool().limit());
    NetMsg in(0, NMT_UNKNOWN);
    const std::uint32_t hosts[] = {kA, kC, ip("127.0.0.4")};
    for (std::uint32_t host : hosts) {
      Raw sender(host, 5000);
      UDPMessageHeader first(1, true);
      sender.sendTo(kB, datagram(first.getWord(), 10));
      EXPECT_EQ(4u, link.take(in, nullptr, 1));
    }
    EXPECT_EQ(std::min<std::size_t>(3, c.limit), link.receiver->pool().made());
    EXPECT_EQ(std::min<std::size_t>(3, c.limit), link.receiver->pool().inUse());
  }

  // Straight on the pool: a slot per host up to the limit, none beyond while all are busy.
  FragmentedMessagePool pool(1024, 2000000000u, 10.0);
  EXPECT_EQ(FragmentedMessagePool::kMaxSlots, pool.freeSlots());
  for (std::uint32_t host = 1; host <= FragmentedMessagePool::kMaxSlots; ++host)
    ASSERT_NE(nullptr, pool.getFragmentedMessage(host, 1, 0, 0.0));
  EXPECT_EQ(FragmentedMessagePool::kMaxSlots, pool.made());
  EXPECT_EQ(0u, pool.freeSlots());
  EXPECT_EQ(nullptr, pool.getFragmentedMessage(100000, 1, 0, 1.0));
  EXPECT_EQ(FragmentedMessagePool::kMaxSlots, pool.made());
}

// Junk from many addresses and ports that are no peer daemons: fragments of every kind, first
// ones among them, fill no slot, and nothing of them is kept; a peer's message still comes
// through whole after them.
TEST(PacketReceiver, FragmentsOfSendersThatAreNoPeersTakeNoSlot) {
  Link link("PDEX.UDP_PAYLOAD_SIZE=508\nPDEX.UDP_FRAGMENTED_MESSAGE_POOL_SIZE=6\nPDEX.UDP_REASSEMBLY_TIMEOUT=100000\n");
  NetMsg in(0, NMT_UNKNOWN);
  unsigned sent = 0;
  for (unsigned a = 0; a < 64; ++a) {
    Raw junk(ip(("127.9." + std::to_string(a / 16) + "." + std::to_string(1 + a % 16)).c_str()), 0);
    for (std::uint32_t index = 0; index < 4; ++index) {
      UDPMessageHeader word(a, true);
      for (std::uint32_t i = 0; i < index; ++i) word.next();
      if (index == 3) word.setLast();
      junk.sendTo(kB, datagram(word.getWord(), 1000));
      ++sent;
    }
  }
  // Each first fragment is refused (6); the rest is dropped on the way until nothing is left (4).
  std::uint32_t rc = 6;
  unsigned refused = 0;
  while (rc == 6 && refused <= sent) {
    rc = link.receiver->receive(link.in.get(), nullptr, &in, 50);
    if (rc == 6) ++refused;
  }
  EXPECT_EQ(4u, rc) << "a message of junk came out whole";
  EXPECT_GE(refused, 1u);
  EXPECT_EQ(0u, link.receiver->pool().made());
  EXPECT_EQ(0u, link.receiver->pool().inUse());
  // A peer's fragmented message.
  auto m = message(3000, 9);
  ASSERT_EQ(0u, link.sender->send(kB, m.get()));
  std::uint32_t from = 0;
  ASSERT_EQ(0u, link.take(in, &from));
  EXPECT_EQ(kA, from);
  EXPECT_EQ(image(*m), image(in));
  EXPECT_EQ(1u, link.receiver->pool().made());
}

TEST(PacketReceiver, SequenceWrapWithAStrayFragmentStillDelivers) {
  // 70,000 two-fragment messages; right after message 65535 a stray first fragment of that
  // same sequence takes the sender's slot. The messages after the wrap count as newer.
  Link link(kSmall);
  Raw stray(kA, 5000);
  NetMsg in(0, NMT_UNKNOWN);
  const std::uint32_t total = 70000;
  std::uint32_t delivered = 0;
  for (std::uint32_t k = 0; k < total; ++k) {
    auto m = message(700, k);
    ASSERT_EQ(0u, link.sender->send(kB, m.get()));
    if (link.take(in) == 0) {
      std::uint32_t seed = 0;
      std::memcpy(&seed, in.getHeaderStart() + NetMsg::kControlHeaderSize, 4);
      ASSERT_EQ(k, seed);
      ++delivered;
    }
    if (k == 65535) {
      stray.sendTo(kB, datagram(UDPMessageHeader(65535, true).getWord(), 100));
      ASSERT_EQ(4u, link.take(in, nullptr, 1));
      ASSERT_EQ(1u, link.receiver->pool().inUse());
    }
  }
  EXPECT_EQ(total, delivered);
}

TEST(PacketReceiver, AnIdleSlotIsTakenOverByAnOlderFirstFragment) {
  // A stray fragment far ahead of the sender's sequence would otherwise make every message
  // of the sender look older for the next 20000 messages.
  Link link(kSmall);
  Raw stray(kA, 5000);
  NetMsg in(0, NMT_UNKNOWN);
  for (std::uint32_t k = 0; k < 5; ++k) {
    auto m = message(700, k);
    ASSERT_EQ(0u, link.sender->send(kB, m.get()));
    ASSERT_EQ(0u, link.take(in));
  }
  stray.sendTo(kB, datagram(UDPMessageHeader(20005, true).getWord(), 100));
  ASSERT_EQ(4u, link.take(in, nullptr, 1));
  auto lost = message(700, 5);
  ASSERT_EQ(0u, link.sender->send(kB, lost.get()));
  EXPECT_EQ(4u, link.take(in));
  ::usleep(80000);
  for (std::uint32_t k = 6; k < 20; ++k) {
    auto m = message(700, k);
    ASSERT_EQ(0u, link.sender->send(kB, m.get()));
    ASSERT_EQ(0u, link.take(in)) << k;
    std::uint32_t seed = 0;
    std::memcpy(&seed, in.getHeaderStart() + NetMsg::kControlHeaderSize, 4);
    EXPECT_EQ(k, seed);
  }
}

TEST(PacketReceiver, MalformedDatagramsAreDroppedAndTheNextOneServed) {
  Link link(kSmall);
  Raw peer(kA, 5000);
  NetMsg in(0, NMT_UNKNOWN);
  UDPMessageHeader lastButWhole(3, false);
  lastButWhole.setLast();
  UDPMessageHeader indexedButWhole(4, false);
  indexedButWhole.next();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* log;
  } cases[] = {
      {"two bytes", {1, 2}, "cannot be read: result 2"},
      {"empty", {}, "cannot be read: result 0"},
      {"last mark on a whole message", datagram(lastButWhole.getWord(), 20), "inconsistent header word 0x00034000"},
      {"index on a whole message", datagram(indexedButWhole.getWord(), 20), "inconsistent header word 0x00040001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row's line is looked for, not left out as a repetition.
    LogLimiter::instance().reset();
    peer.sendTo(kB, c.bytes);
    EXPECT_EQ(6u, link.take(in, nullptr, 1));
    EXPECT_TRUE(link.env.logHas(c.log));
    auto m = message(100, 42);
    ASSERT_EQ(0u, link.sender->send(kB, m.get()));
    ASSERT_EQ(0u, link.take(in));
    EXPECT_EQ(image(*m), image(in));
  }
}

TEST(UDPSocket, UnusableSocketAnswersNotConnected) {
  Link link(kSmall);
  // A second socket on the same address and port binds (SO_REUSEADDR); one on an address
  // this host does not have cannot.
  UDPSocket bad(myLogger, myResMgr, ip("10.213.0.98"), kPort, 100);
  EXPECT_EQ(static_cast<std::uint32_t>(Socket::ST_NONE), bad.getState());
  EXPECT_EQ(8u, bad.send("abcd", 4, kB));
  std::uint64_t got = 0;
  char b[8];
  EXPECT_EQ(8u, bad.receiveScattered(b, sizeof b, nullptr, 0, &got));
  EXPECT_TRUE(link.env.logHas("not bound"));
}
