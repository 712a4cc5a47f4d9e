// The order of a sender's frames across hosts, between real sockets on loopback addresses with
// fake peer daemons and a stand-in host. Sending: a time message of a local sender for the
// CRC's host leaves only once that sender's frames before it to other hosts are acknowledged,
// while other senders' messages go at once and the CRC's stream keeps the order messages were
// read in; a host that takes nothing or leaves holds it at most the give-up time. Receiving: a
// frame from the CRC's host is handled only after what the other hosts' streams hold readable,
// without waiting for a frame begun but not complete.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "daemon/FastTimer.h"
#include "daemon/NetMsg.h"
#include "daemon/PdexGlobals.h"
#include "daemon/RUDistributor.h"
#include "daemon/SentMsgDisp.h"
#include "daemon/SocketDB.h"
#include "daemon/TCPStream.h"
#include "daemon/tests/DaemonTestSupport.h"
#include "tests/support/Process.h"

using namespace pdex;
using namespace pdex::test;
using zorv::test::waitUntil;

namespace {

// Not 127.0.0.1: a CRC address of 127.0.0.1 means "this host" to every daemon.
const std::uint32_t kCrcHost = ip("127.0.0.5");
const std::uint32_t kOwn = ip("127.0.0.2");
// Listed after the CRC's host in the stream registry, so that a receiver that takes its ready
// streams in the registry's order meets the CRC's host first.
const std::uint32_t kPeer = ip("127.0.0.9");

libtransport::sAbonentID_t id(std::uint32_t host, std::uint8_t local) {
  libtransport::sAbonentID_t a;
  a.host = host;
  a.local = local;
  return a;
}

libtransport::sRemoteMapEntry_t entry(std::uint32_t state, std::uint32_t host, std::uint8_t local) {
  libtransport::sRemoteMapEntry_t e{};
  e.state = state;
  e.id = id(host, local);
  return e;
}

// How an LRC sends a message that lets the CRC move another federate's time.
constexpr std::uint32_t kTimeMessage = libtransport::DT_RELIABLE | libtransport::DT_ORDERS_TIME;

// Longer than what the peer's host takes before its daemon reads, shorter than what this
// daemon's kernel takes to send.
constexpr std::size_t kLong = 256 * 1024;

// RTI bytes of a message of that type (the first two bytes, low byte first) marked with `mark`.
std::vector<std::uint8_t> rti(unsigned type, std::uint8_t mark, std::size_t length = 32) {
  std::vector<std::uint8_t> b(length, mark);
  b[0] = static_cast<std::uint8_t>(type & 0xFF);
  b[1] = static_cast<std::uint8_t>(type >> 8);
  return b;
}

std::vector<std::uint8_t> payloadOf(NetMsg& in) {
  return std::vector<std::uint8_t>(in.getPayload(), in.getPayload() + in.getPayloadSize());
}

// Bytes written to a host on this daemon's low-latency stream that its kernel has not
// acknowledged; -1 when there is no stream.
int unacknowledgedTo(std::uint32_t host) {
  SocketDB& db = SocketDB::getInstance();
  TCPStream* s = db.lockStream(libtransport::TCP_LL, host);
  if (!s) return -1;
  int queued = -1;
  if (::ioctl(s->getDescriptor(), SIOCOUTQ, &queued) != 0) queued = -1;
  db.unlockStream(libtransport::TCP_LL, s);
  return queued;
}

// The daemon under test on a host without the CRC, with its low-latency distributor: the CRC's
// host and one peer are fake daemons. The CRC's host tells it of the peer, it connects to both.
struct Sender {
  explicit Sender(const std::string& times)
      : env(times + "PDEX.TCP_SEND_BUFFSIZE=1048576\n", kOwn),
        crcListener(kCrcHost, 4000),
        // The peer takes little at a time: what it is sent stays unacknowledged until it reads.
        peerListener(kPeer, 4000, 4096),
        host(kOwn) {
    g_host = &host;
    host.addLocal(entry(libtransport::ME_PDEX, kOwn, 0));
    ll.reset(new RUDistributor(myLogger, myResMgr, kCrcHost, kOwn, libtransport::TCP_LL));
    pdexRULlDistributor = ll.get();
    EXPECT_EQ(0u, ll->init());
    EXPECT_TRUE(ll->startReceiverThread());
    crc = crcListener.accept();
    NetMsg in(0, NMT_UNKNOWN);
    EXPECT_TRUE(crc.readKind(NMT_INIT, in, kCrcHost));
    NetMsg init(0, NMT_UNKNOWN);
    makeInit(init, kPdexVersionWord, 11);
    EXPECT_TRUE(crc.sendFrame(init));
    NetMsg add(0, NMT_ADD_HOSTS);
    EXPECT_TRUE(packAddHostsMessage(&add, {kPeer, kOwn}));
    EXPECT_TRUE(crc.sendFrame(add));
    peer = peerListener.accept();
    EXPECT_TRUE(peer.readKind(NMT_INIT, in, kPeer));
    reader.reset(new ThreadWrapper);
    openRecordLine();
    EXPECT_EQ(0, reader->start(&readerThread, nullptr));
  }
  ~Sender() {
    reader.reset();
    pdexRULlDistributor = nullptr;
    ll.reset();
    SocketDB::getInstance().clearForTests();
    g_host = nullptr;
  }

  DaemonEnv env;
  FakeListener crcListener, peerListener;
  FakeHost host;
  std::unique_ptr<RUDistributor> ll;
  FakePeer crc, peer;
  std::unique_ptr<ThreadWrapper> reader;
};

// What reached the CRC's host, each with the bytes to the peer not yet acknowledged then: RTI
// bytes, or an abonent record of a local abonent from 7 on (state and index).
struct Arrival {
  std::vector<std::uint8_t> rti;
  int unacknowledged;
  std::uint32_t state = 0;
  std::uint8_t abonent = 0;
  bool record() const { return state != 0; }
};

// Reads RTI messages and those records at the CRC's host until `count` came, on a thread of its
// own.
class CrcReader {
 public:
  CrcReader(FakePeer& crc, std::size_t count) : m_thread([this, &crc, count] {
    NetMsg in(NetMsg::kMaxRTIMessage, NMT_UNKNOWN);
    while (m_got < count && crc.readFrame(in, kCrcHost, 20000)) {
      if (in.getKind() == NMT_RTI_MESSAGE) {
        m_arrivals.push_back({payloadOf(in), unacknowledgedTo(kPeer)});
        ++m_got;
      } else if (in.getKind() == NMT_ABONENTS) {
        std::vector<libtransport::sRemoteMapEntry_t> records;
        if (!AbonentMsg::getAbonents(in, &records)) continue;
        for (const auto& r : records)
          if (r.id.host == kOwn && r.id.local >= 7) {
            m_arrivals.push_back({{}, unacknowledgedTo(kPeer), r.state, r.id.local});
            ++m_got;
          }
      }
    }
  }) {}
  ~CrcReader() { join(); }
  void join() {
    if (m_thread.joinable()) m_thread.join();
  }
  std::size_t got() const { return m_got; }
  // Valid after join.
  const std::vector<Arrival>& arrivals() const { return m_arrivals; }

 private:
  std::atomic<std::size_t> m_got{0};
  std::vector<Arrival> m_arrivals;
  std::thread m_thread;
};

libtransport::sSignalData_t event(std::uint32_t state, std::uint8_t local) {
  libtransport::sSignalData_t e;
  e.abonent = id(0, local);
  e.state = state;
  return e;
}

}  // namespace

TEST(SendOrder, ATimeMessageForTheCrcsHostLeavesOnlyOnceItsSendersFramesToOtherHostsAreAcknowledged) {
  Sender d("PDEX.TCP_SOCKET_TIMEOUT=1000\nPDEX.TCP_SOCKET_ATTEMPTS=30\nPDEX.CONNECT_TIMEOUT=500\n");
  // Abonent 7 sends a long message to the peer, then asks the CRC for time and sends it one
  // more message; abonent 8, which sent the peer nothing, asks for time before that and sends
  // the CRC a message after it.
  const std::vector<std::uint8_t> big = rti(89, 0x11, kLong);
  const auto request8 = rti(123, 0x28), request7 = rti(123, 0x27), after7 = rti(30, 0x37), after8 = rti(30, 0x38);
  CrcReader crc(d.crc, 4);
  d.host.holdRing(true);
  d.host.putRing(0, libtransport::DT_RELIABLE, 7, {id(kPeer, 3)}, big);
  d.host.putRing(0, kTimeMessage, 8, {id(kCrcHost, 1)}, request8);
  d.host.putRing(0, kTimeMessage, 7, {id(kCrcHost, 1)}, request7);
  d.host.putRing(0, libtransport::DT_RELIABLE, 7, {id(kCrcHost, 1)}, after7);
  d.host.putRing(0, libtransport::DT_RELIABLE, 8, {id(kCrcHost, 1)}, after8);
  d.host.holdRing(false);
  // Abonent 8's messages do not wait for what abonent 7 sent, not even those read after abonent
  // 7's waiting one: order is owed per sender. Abonent 7's wait.
  ASSERT_TRUE(waitUntil([&] { return crc.got() >= 2; }, 10000));
  EXPECT_TRUE(waitUntil([&] { return d.ll->holdsWaiting(); }, 10000));
  EXPECT_EQ(2u, crc.got());
  // The peer reads, and its host acknowledges.
  NetMsg in(kLong + 1024, NMT_UNKNOWN);
  ASSERT_TRUE(d.peer.readKind(NMT_RTI_MESSAGE, in, kPeer, 20000));
  EXPECT_EQ(big, payloadOf(in));
  crc.join();
  const std::vector<Arrival>& got = crc.arrivals();
  ASSERT_EQ(4u, got.size());
  EXPECT_EQ(request8, got[0].rti);
  EXPECT_GT(got[0].unacknowledged, 0);
  EXPECT_EQ(after8, got[1].rti);
  EXPECT_GT(got[1].unacknowledged, 0);
  EXPECT_EQ(request7, got[2].rti);
  EXPECT_EQ(0, got[2].unacknowledged);
  // Read after its sender's waiting one, it comes after it.
  EXPECT_EQ(after7, got[3].rti);
  EXPECT_FALSE(d.ll->holdsWaiting());
}

// A host that takes nothing is given up within the give-up time, and one that leaves is gone once
// its stream is found gone: either way the time message waiting for it goes, and the messages
// behind it follow.
struct Leaving {
  const char* what;
  bool leaves;
};

class SendOrderBound : public ::testing::TestWithParam<Leaving> {};

TEST_P(SendOrderBound, AHostThatTakesNothingOrLeavesHoldsATimeMessageNoLongerThanTheGiveUpTime) {
  const bool leaves = GetParam().leaves;
  // Give-up time 100 ms x 5; a host that leaves is not waited for that long.
  Sender d(leaves ? "PDEX.TCP_SOCKET_TIMEOUT=1000\nPDEX.TCP_SOCKET_ATTEMPTS=60\nPDEX.CONNECT_TIMEOUT=500\n"
                  : "PDEX.TCP_SOCKET_TIMEOUT=100\nPDEX.TCP_SOCKET_ATTEMPTS=5\nPDEX.CONNECT_TIMEOUT=500\n");
  const auto request = rti(123, 0x27), after = rti(30, 0x37);
  CrcReader crc(d.crc, 2);
  d.host.holdRing(true);
  d.host.putRing(0, libtransport::DT_RELIABLE, 7, {id(kPeer, 3)}, rti(89, 0x11, kLong));
  d.host.putRing(0, kTimeMessage, 7, {id(kCrcHost, 1)}, request);
  d.host.putRing(0, libtransport::DT_RELIABLE, 7, {id(kCrcHost, 1)}, after);
  d.host.holdRing(false);
  ASSERT_TRUE(waitUntil([&] { return d.ll->holdsWaiting(); }, 10000));
  if (leaves) d.peer.close();
  crc.join();
  ASSERT_EQ(2u, crc.arrivals().size());
  EXPECT_EQ(request, crc.arrivals()[0].rti);
  EXPECT_EQ(after, crc.arrivals()[1].rti);
  EXPECT_FALSE(d.ll->holdsWaiting());
  if (!leaves) {
    EXPECT_TRUE(d.env.logHas("LOW_LATENCY: host 127.0.0.9 acknowledged nothing of what waited for it within the give-up time"))
        << d.env.log();
  }
}

INSTANTIATE_TEST_SUITE_P(SendOrder, SendOrderBound,
                         ::testing::Values(Leaving{"TakesNothing", false}, Leaving{"Leaves", true}),
                         [](const ::testing::TestParamInfo<Leaving>& info) { return info.param.what; });

// A time message waits for a host that takes data slowly for as long as it takes, beyond the
// give-up time: the host is alive and paces its senders' time too. It goes once the host has
// acknowledged what its sender sent there before it, and nobody is given up.
TEST(SendOrder, ATimeMessageWaitsAsLongAsAHostTakesDataSlowly) {
  // Give-up time 100 ms x 5; the peer takes the long message at 4 KiB every 50 ms, for about
  // three seconds.
  Sender d("PDEX.TCP_SOCKET_TIMEOUT=100\nPDEX.TCP_SOCKET_ATTEMPTS=5\nPDEX.CONNECT_TIMEOUT=500\n");
  const auto big = rti(89, 0x11, kLong), request = rti(123, 0x27);
  CrcReader crc(d.crc, 1);
  d.host.holdRing(true);
  d.host.putRing(0, libtransport::DT_RELIABLE, 7, {id(kPeer, 3)}, big);
  d.host.putRing(0, kTimeMessage, 7, {id(kCrcHost, 1)}, request);
  d.host.holdRing(false);
  ASSERT_TRUE(waitUntil([&] { return d.ll->holdsWaiting(); }, 10000));
  std::vector<char> chunk(4096);
  std::size_t read = 0;
  bool waitedPastGiveUp = false;
  const auto began = std::chrono::steady_clock::now();
  while (crc.got() == 0 && read < kLong) {
    const ssize_t n = ::recv(d.peer.fd(), chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (n > 0) read += static_cast<std::size_t>(n);
    if (std::chrono::steady_clock::now() - began > std::chrono::seconds(1) && crc.got() == 0) waitedPastGiveUp = true;
    ::usleep(50000);
  }
  // The rest at once.
  while (crc.got() == 0 && ::recv(d.peer.fd(), chunk.data(), chunk.size(), 0) > 0) {
  }
  crc.join();
  ASSERT_EQ(1u, crc.arrivals().size());
  EXPECT_EQ(request, crc.arrivals()[0].rti);
  EXPECT_EQ(0, crc.arrivals()[0].unacknowledged);
  EXPECT_TRUE(waitedPastGiveUp) << "the peer took its message within twice the give-up time";
  EXPECT_FALSE(d.env.logHas("acknowledged nothing of what waited for it")) << d.env.log();
  EXPECT_FALSE(d.env.logHas("a time message of local abonent 7 for the CRC's host waited")) << d.env.log();
  EXPECT_EQ(0, d.host.removals(kPeer));
}

// Order is owed per sender: while one sender's time message waits for a host that takes nothing,
// another sender's frame for the CRC's host goes at once; the waiting one goes once that host is
// given up.
TEST(SendOrder, AnotherSendersFrameForTheCrcsHostGoesAtOnceWhileATimeMessageWaitsForASilentHost) {
  Sender d("PDEX.TCP_SOCKET_TIMEOUT=100\nPDEX.TCP_SOCKET_ATTEMPTS=20\nPDEX.CONNECT_TIMEOUT=500\n");
  const auto request = rti(123, 0x27), other = rti(30, 0x38);
  CrcReader crc(d.crc, 2);
  d.host.holdRing(true);
  d.host.putRing(0, libtransport::DT_RELIABLE, 7, {id(kPeer, 3)}, rti(89, 0x11, kLong));
  d.host.putRing(0, kTimeMessage, 7, {id(kCrcHost, 1)}, request);
  d.host.putRing(0, libtransport::DT_RELIABLE, 8, {id(kCrcHost, 1)}, other);
  d.host.holdRing(false);
  crc.join();
  ASSERT_EQ(2u, crc.arrivals().size());
  EXPECT_EQ(other, crc.arrivals()[0].rti);
  EXPECT_GT(crc.arrivals()[0].unacknowledged, 0) << "abonent 8's frame waited for abonent 7's";
  EXPECT_EQ(request, crc.arrivals()[1].rti);
  EXPECT_TRUE(d.env.logHas("LOW_LATENCY: host 127.0.0.9 acknowledged nothing of what waited for it within the give-up time"))
      << d.env.log();
}

// What this daemon tells the other hosts of one of its abonents reaches the CRC's host behind
// that abonent's frames that wait, and a record of its going only once what it sent before is
// acknowledged, however far behind the reader is: here the abonent's last messages are still in
// the daemon's ring when its entry goes. Another abonent's record does not wait for it.
TEST(SendOrder, AnAbonentsGoingReachesTheCrcsHostOnlyBehindWhatItSentBefore) {
  Sender d("PDEX.TCP_SOCKET_TIMEOUT=1000\nPDEX.TCP_SOCKET_ATTEMPTS=30\nPDEX.CONNECT_TIMEOUT=500\n");
  // Others live on the host: an entry that goes does not leave the daemon alone.
  d.host.setLocalCount(3);
  const std::vector<std::uint8_t> big = rti(89, 0x11, kLong);
  const auto resign = rti(16, 0x27);
  CrcReader crc(d.crc, 3);
  d.host.holdRing(true);
  d.host.putRing(0, libtransport::DT_RELIABLE, 7, {id(kPeer, 3)}, big);
  d.host.putRing(0, kTimeMessage, 7, {id(kCrcHost, 1)}, resign);
  myAsyncHandler(event(libtransport::ME_REMOVED, 7));
  myAsyncHandler(event(libtransport::ME_LRC_CONNECTED, 8));
  d.host.holdRing(false);
  ASSERT_TRUE(waitUntil([&] { return crc.got() >= 1; }, 10000));
  ASSERT_TRUE(waitUntil([&] { return d.ll->holdsWaiting(); }, 10000));
  EXPECT_EQ(1u, crc.got());
  NetMsg in(kLong + 1024, NMT_UNKNOWN);
  ASSERT_TRUE(d.peer.readKind(NMT_RTI_MESSAGE, in, kPeer, 20000));
  crc.join();
  const std::vector<Arrival>& got = crc.arrivals();
  ASSERT_EQ(3u, got.size());
  EXPECT_TRUE(got[0].record());
  EXPECT_EQ(8u, got[0].abonent);
  EXPECT_EQ(static_cast<std::uint32_t>(libtransport::ME_LRC_CONNECTED), got[0].state);
  EXPECT_EQ(resign, got[1].rti);
  EXPECT_EQ(0, got[1].unacknowledged);
  EXPECT_TRUE(got[2].record());
  EXPECT_EQ(7u, got[2].abonent);
  EXPECT_EQ(static_cast<std::uint32_t>(libtransport::ME_REMOVED), got[2].state);
  EXPECT_EQ(0, got[2].unacknowledged);
}

// The lines keep about their bound: a sender whose time message waits and that then sends the
// CRC's host more than that is paced (said once) and sends no more while it is; nothing goes
// without its wait, and once the host acknowledges, everything follows in the sender's order
// and the sender is let go.
TEST(SendOrder, WhatWaitsBeyondTheBoundPacesItsSenderAndNothingGoesEarly) {
  Sender d("PDEX.TCP_SOCKET_TIMEOUT=1000\nPDEX.TCP_SOCKET_ATTEMPTS=60\nPDEX.CONNECT_TIMEOUT=500\n");
  constexpr std::size_t kPiece = 512 * 1024;
  const std::size_t most = SendOrder::kBound / kPiece + 8;
  d.host.holdRing(true);
  d.host.putRing(0, libtransport::DT_RELIABLE, 7, {id(kPeer, 3)}, rti(89, 0x11, kLong));
  d.host.putRing(0, kTimeMessage, 7, {id(kCrcHost, 1)}, rti(123, 0x20));
  d.host.holdRing(false);
  ASSERT_TRUE(waitUntil([&] { return d.ll->holdsWaiting(); }, 10000));
  // As the sender's transport does, no more once paced.
  std::size_t pieces = 0;
  while (pieces < most && !d.host.paced(7)) {
    d.host.putRing(0, libtransport::DT_RELIABLE, 7, {id(kCrcHost, 1)}, rti(30, static_cast<std::uint8_t>(pieces), kPiece));
    ++pieces;
    ASSERT_TRUE(waitUntil([&] { return !d.host.hasPending(); }, 10000));
  }
  ASSERT_TRUE(d.host.paced(7)) << "not paced after " << pieces << " pieces";
  EXPECT_LE(d.ll->waitingBytes(), SendOrder::kBound + 2 * kPiece);
  EXPECT_TRUE(d.env.waitLog("LOW_LATENCY: the frames for the CRC's host that wait for acknowledgements hold more than "
                            "the 8388608 bytes the daemon keeps for them; local abonent 7 waits before its next message"))
      << d.env.log();
  EXPECT_EQ(1u, countLines(d.env.log(), "local abonent 7 waits before its next message"));
  // The peer reads; the rest follows, every frame in the sender's order.
  CrcReader crc(d.crc, pieces + 1);
  NetMsg in(kLong + 1024, NMT_UNKNOWN);
  ASSERT_TRUE(d.peer.readKind(NMT_RTI_MESSAGE, in, kPeer, 20000));
  crc.join();
  ASSERT_EQ(pieces + 1, crc.arrivals().size());
  EXPECT_EQ(rti(123, 0x20), crc.arrivals()[0].rti);
  EXPECT_EQ(0, crc.arrivals()[0].unacknowledged);
  for (std::size_t i = 0; i < pieces; ++i)
    EXPECT_EQ(rti(30, static_cast<std::uint8_t>(i), kPiece), crc.arrivals()[i + 1].rti) << i;
  EXPECT_TRUE(waitUntil([&] { return !d.host.paced(7); }, 5000));
}

// A daemon that stops while a time message waits for a host that takes nothing stops in bounded
// time also without a give-up time, and the message still goes, said.
TEST(SendOrder, AStopWithoutAGiveUpTimeIsBoundedAndSendsWhatWaitedSayingSo) {
  Sender d("PDEX.TCP_SOCKET_TIMEOUT=200\nPDEX.TCP_SOCKET_ATTEMPTS=0\nPDEX.CONNECT_TIMEOUT=500\n");
  const auto request = rti(16, 0x27);
  CrcReader crc(d.crc, 1);
  d.host.holdRing(true);
  d.host.putRing(0, libtransport::DT_RELIABLE, 7, {id(kPeer, 3)}, rti(89, 0x11, kLong));
  d.host.putRing(0, kTimeMessage, 7, {id(kCrcHost, 1)}, request);
  d.host.holdRing(false);
  ASSERT_TRUE(waitUntil([&] { return d.ll->holdsWaiting(); }, 10000));
  // The daemon's last process left: the reader ends, the streams are drained for as long as
  // the hosts take data.
  bLeftAlone = true;
  d.reader.reset();
  d.ll->drain(std::chrono::steady_clock::now() + std::chrono::seconds(60));
  bLeftAlone = false;
  crc.join();
  ASSERT_EQ(1u, crc.arrivals().size());
  EXPECT_EQ(request, crc.arrivals()[0].rti);
  EXPECT_TRUE(d.env.logHas("LOW_LATENCY: a time message of local abonent 7 for the CRC's host waited")) << d.env.log();
  EXPECT_FALSE(d.ll->holdsWaiting());
}

// ---- receiving ----

namespace {

// The daemon under test on a host without the CRC, its receiver not yet started: the CRC's host
// (which it connected to) and one peer (which connected to it) are fake daemons.
struct Receiver {
  Receiver()
      : env("PDEX.TCP_SOCKET_TIMEOUT=1000\nPDEX.TCP_SOCKET_ATTEMPTS=30\nPDEX.CONNECT_TIMEOUT=500\n", kOwn),
        crcListener(kCrcHost, 4000),
        host(kOwn) {
    g_host = &host;
    host.addLocal(entry(libtransport::ME_PDEX, kOwn, 0));
    host.addHost(kPeer);
    ll.reset(new RUDistributor(myLogger, myResMgr, kCrcHost, kOwn, libtransport::TCP_LL));
    pdexRULlDistributor = ll.get();
    EXPECT_EQ(0u, ll->init());
    crc = crcListener.accept();
    NetMsg in(0, NMT_UNKNOWN);
    EXPECT_TRUE(crc.readKind(NMT_INIT, in, kCrcHost));
    EXPECT_TRUE(waitUntil([&] { return peer.connect(kPeer, kOwn, 4000); }, 3000));
    NetMsg init(11, NMT_UNKNOWN);
    makeInit(init, kPdexVersionWord, 12);
    EXPECT_TRUE(peer.sendFrame(init));
    EXPECT_TRUE(waitUntil(
        [] {
          // Introduced, and no longer held back from the receiver while it is brought in.
          auto e = SocketDB::getInstance().entriesOf(kPeer);
          return !e.empty() && e.front().tag == 12 && !e.front().held;
        },
        5000));
  }
  ~Receiver() {
    pdexRULlDistributor = nullptr;
    ll.reset();
    SocketDB::getInstance().clearForTests();
    g_host = nullptr;
  }

  // A frame of RTI bytes for local abonent 4 from abonent `sender` of the peer's host.
  static std::vector<std::uint8_t> frame(std::uint8_t sender, const std::vector<std::uint8_t>& bytes) {
    BlMsg msg(static_cast<std::uint32_t>(bytes.size()));
    std::memcpy(msg.getPayload(), bytes.data(), bytes.size());
    msg.setRecipient(sender, 4);
    msg.setPayloadSize(static_cast<std::uint32_t>(bytes.size()));
    const unsigned char* start = msg.getHeaderStart();
    return std::vector<std::uint8_t>(start, start + msg.getNetMsgLength());
  }
  // Waits until the kernel of the daemon's host has acknowledged all that went on a fake peer.
  static bool acknowledged(FakePeer& p) {
    return waitUntil(
        [&] {
          int queued = -1;
          return ::ioctl(p.fd(), SIOCOUTQ, &queued) == 0 && queued == 0;
        },
        5000);
  }

  DaemonEnv env;
  FakeListener crcListener;
  FakeHost host;
  std::unique_ptr<RUDistributor> ll;
  FakePeer crc, peer;
};

}  // namespace

TEST(SendOrder, AFrameFromTheCrcsHostIsHandledAfterWhatTheOtherStreamsHoldReadableButNoPartOfAFrame) {
  Receiver d;
  // From the peer: two frames, then the first part of a third. Then, from the CRC's host, one
  // frame. All of it is in this host's kernel before the receiver looks.
  const auto first = rti(89, 0x01), second = rti(89, 0x02, 3000), third = rti(89, 0x03), fromCrc = rti(126, 0x04);
  const auto a = Receiver::frame(7, first), b = Receiver::frame(7, second), c = Receiver::frame(7, third);
  ASSERT_TRUE(d.peer.sendBytes(a.data(), a.size()));
  ASSERT_TRUE(d.peer.sendBytes(b.data(), b.size()));
  ASSERT_TRUE(d.peer.sendBytes(c.data(), 10));
  ASSERT_TRUE(Receiver::acknowledged(d.peer));
  const auto g = Receiver::frame(1, fromCrc);
  ASSERT_TRUE(d.crc.sendBytes(g.data(), g.size()));
  ASSERT_TRUE(Receiver::acknowledged(d.crc));
  ASSERT_TRUE(d.ll->startReceiverThread());
  ASSERT_TRUE(waitUntil([&] { return d.host.delivered().size() >= 3; }, 10000));
  // The rest of the third frame comes later; it is handled then.
  ASSERT_TRUE(d.peer.sendBytes(c.data() + 10, c.size() - 10));
  ASSERT_TRUE(waitUntil([&] { return d.host.delivered().size() >= 4; }, 10000));
  const std::vector<FakeHost::Delivered> got = d.host.delivered();
  ASSERT_EQ(4u, got.size());
  EXPECT_EQ(first, got[0].bytes);
  EXPECT_EQ(kPeer, got[0].sender.host);
  EXPECT_EQ(second, got[1].bytes);
  EXPECT_EQ(fromCrc, got[2].bytes);
  EXPECT_EQ(kCrcHost, got[2].sender.host);
  EXPECT_EQ(third, got[3].bytes);
}
