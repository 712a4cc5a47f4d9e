// The reliable distributor between real sockets on loopback addresses, with fake peer
// daemons and a stand-in host: the handshake, replication to a newcomer, a newcomer joining
// every listed host, the give-up rule for a stalled peer, refused peers and a lost CRC host.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "daemon/LogLimiter.h"
#include "daemon/NetMsg.h"
#include "daemon/PdexGlobals.h"
#include "daemon/PeerWindow.h"
#include "daemon/RUDistributor.h"
#include "daemon/SocketDB.h"
#include "daemon/TCPStream.h"
#include "daemon/tests/DaemonTestSupport.h"
#include "tests/support/Process.h"
#include "transport/AddressMap.h"

using namespace pdex;
using namespace pdex::test;
using zorv::test::waitUntil;

namespace {

// Not 127.0.0.1: a CRC address of 127.0.0.1 means "this host" to every daemon.
const std::uint32_t kCrcHost = ip("127.0.0.5");
const std::uint32_t kPeer2 = ip("127.0.0.2");
const std::uint32_t kPeer3 = ip("127.0.0.3");
const std::string kShortTimes = "PDEX.TCP_SOCKET_TIMEOUT=100\nPDEX.TCP_SOCKET_ATTEMPTS=3\nPDEX.CONNECT_TIMEOUT=500\n";

libtransport::sRemoteMapEntry_t entry(std::uint32_t state, std::uint32_t host, std::uint8_t local,
                                      std::uint32_t federate = 0, std::uint32_t federation = 0) {
  libtransport::sRemoteMapEntry_t e{};
  e.state = state;
  e.id.host = host;
  e.id.local = local;
  e.federateId.federate = federate;
  e.federateId.federation = federation;
  return e;
}

// A daemon of one host: the stand-in host and its two reliable distributors.
struct Daemon {
  Daemon(std::uint32_t own, std::uint32_t crc, bool withBulk = false) : host(own) {
    myIP = own;
    g_host = &host;
    ll.reset(new RUDistributor(myLogger, myResMgr, crc, own, libtransport::TCP_LL));
    pdexRULlDistributor = ll.get();
    if (withBulk) {
      bulk.reset(new RUDistributor(myLogger, myResMgr, crc, own, libtransport::TCP_BULK));
      pdexRUBulkDistributor = bulk.get();
    }
  }
  ~Daemon() {
    bulk.reset();
    ll.reset();
    pdexRULlDistributor = pdexRUBulkDistributor = nullptr;
    SocketDB::getInstance().clearForTests();
    g_host = nullptr;
  }
  bool start() {
    if (ll->init() != 0 || !ll->startReceiverThread()) return false;
    return !bulk || (bulk->init() == 0 && bulk->startReceiverThread());
  }
  FakeHost host;
  std::unique_ptr<RUDistributor> ll, bulk;
};

// A peer daemon that connected to the daemon under test and sent its init.
FakePeer joined(std::uint32_t from, std::uint32_t pid, std::uint16_t port = 4000) {
  FakePeer p;
  // The listening thread may not listen yet.
  EXPECT_TRUE(waitUntil([&] { return p.connect(from, kCrcHost, port); }, 3000));
  NetMsg init(11, NMT_UNKNOWN);
  makeInit(init, kPdexVersionWord, pid);
  EXPECT_TRUE(p.sendFrame(init));
  return p;
}

std::int64_t nowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

TagType tagOf(std::uint32_t host) {
  auto entries = SocketDB::getInstance().entriesOf(host);
  return entries.empty() ? 0 : entries.front().tag;
}

}  // namespace

TEST(RUDistributor, CrcHostHandshakesAndReplicatesItsMapToANewcomer) {
  DaemonEnv env(kShortTimes, kCrcHost);
  Daemon d(kCrcHost, kCrcHost);
  d.host.setCRC(true);
  d.host.addLocal(entry(libtransport::ME_PDEX, kCrcHost, 0));
  d.host.addLocal(entry(libtransport::ME_CRC, kCrcHost, 1));
  d.host.addHost(kPeer3);
  d.host.addFederation(3);
  ASSERT_TRUE(d.start());

  FakePeer p = joined(kPeer2, 500);
  NetMsg in(0, NMT_UNKNOWN);
  ASSERT_TRUE(p.readKind(NMT_INIT, in, kPeer2));
  EXPECT_EQ(17u, in.getNetMsgLength());
  std::uint32_t version = 0, pid = 0;
  ASSERT_TRUE(unpackInitMessage(&in, version, pid));
  EXPECT_EQ(kPdexVersionWord, version);
  EXPECT_EQ(static_cast<std::uint32_t>(::getpid()), pid);

  ASSERT_TRUE(p.readFrame(in, kPeer2));
  ASSERT_EQ(NMT_ADD_HOSTS, in.getKind());
  std::vector<std::uint32_t> hosts;
  ASSERT_TRUE(unpackAddHostsMessage(&in, hosts));
  EXPECT_EQ((std::vector<std::uint32_t>{kPeer3, kPeer2}), hosts);
  ASSERT_TRUE(p.readFrame(in, kPeer2));
  ASSERT_EQ(NMT_ABONENTS, in.getKind());
  std::vector<libtransport::sRemoteMapEntry_t> records;
  ASSERT_TRUE(AbonentMsg::getAbonents(in, &records));
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(static_cast<std::uint32_t>(libtransport::ME_CRC), records[1].state);
  ASSERT_TRUE(p.readFrame(in, kPeer2));
  ASSERT_EQ(NMT_FEDERATIONS, in.getKind());
  std::vector<std::uint32_t> feds;
  EXPECT_EQ(1, FedMsg::getFederations(in, &feds));
  EXPECT_EQ(std::vector<std::uint32_t>{3}, feds);

  EXPECT_TRUE(waitUntil([] { return tagOf(kPeer2) == 500; }, 3000));
  EXPECT_EQ(1u, d.host.hosts().count(kPeer2));
}

TEST(RUDistributor, NewcomerJoinsEveryListedHostAndAnnouncesItsAbonentsOnce) {
  DaemonEnv env(kShortTimes, kPeer2);
  FakeListener crcLL(kCrcHost, 4000), crcBulk(kCrcHost, 4001), p3LL(kPeer3, 4000), p3Bulk(kPeer3, 4001);
  Daemon d(kPeer2, kCrcHost, true);
  d.host.addLocal(entry(libtransport::ME_PDEX, kPeer2, 0));
  d.host.addLocal(entry(libtransport::ME_FEDERATE_JOINED, kPeer2, 4, 9, 3));
  ASSERT_TRUE(d.start());
  FakePeer crc = crcLL.accept();
  FakePeer crcB = crcBulk.accept();
  NetMsg in(0, NMT_UNKNOWN);
  ASSERT_TRUE(crc.readKind(NMT_INIT, in, kCrcHost));
  ASSERT_TRUE(crcB.readKind(NMT_INIT, in, kCrcHost));
  EXPECT_EQ(1u, d.host.hosts().count(kCrcHost));

  NetMsg out(0, NMT_UNKNOWN);
  makeInit(out, kPdexVersionWord, 11);
  ASSERT_TRUE(crc.sendFrame(out));
  NetMsg add(0, NMT_ADD_HOSTS);
  ASSERT_TRUE(packAddHostsMessage(&add, {kPeer3, kPeer2}));
  ASSERT_TRUE(crc.sendFrame(add));

  FakePeer p3 = p3LL.accept();
  FakePeer p3B = p3Bulk.accept();
  ASSERT_GE(p3.fd(), 0);
  ASSERT_GE(p3B.fd(), 0);
  ASSERT_TRUE(p3.readKind(NMT_INIT, in, kPeer3));
  EXPECT_EQ(1u, d.host.hosts().count(kPeer3));
  // Its own abonents go to every peer, once.
  for (FakePeer* peer : {&crc, &p3}) {
    ASSERT_TRUE(peer->readKind(NMT_ABONENTS, in, kCrcHost));
    std::vector<libtransport::sRemoteMapEntry_t> records;
    ASSERT_TRUE(AbonentMsg::getAbonents(in, &records));
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(9u, records[1].federateId.federate);
  }
  ASSERT_TRUE(crc.sendFrame(add));
  EXPECT_FALSE(crc.readKind(NMT_ABONENTS, in, kCrcHost, 300));
}

// A daemon that connects to the CRC's host begins the stream with its init, however soon
// another of its threads sends to every host (as it does when a local abonent comes): the
// daemon there drops a connection that begins with anything else, and this one would never
// learn of the CRC. The other thread sends the moment the stream is registered.
TEST(RUDistributor, TheInitComesFirstOnTheStreamToTheCrcsHostWhileAnotherThreadSends) {
  DaemonEnv env(kShortTimes, kPeer2);
  for (int round = 0; round < 100; ++round) {
    // The distributors of the round before stopped the daemon as they went.
    bExecute = true;
    FakeListener crcLL(kCrcHost, 4000);
    Daemon d(kPeer2, kCrcHost);
    std::atomic<bool> started{false};
    std::thread announcer([&] {
      while (!started && SocketDB::getInstance().entriesOf(kCrcHost).empty()) {
      }
      AbonentMsg ab;
      auto e = entry(libtransport::ME_LRC_CONNECTED, kPeer2, 6);
      ab.setRecipient(0, 0);
      ab.setAbonent(&e);
      d.ll->send(kCrcHost, &ab);
    });
    const bool ok = d.start();
    started = true;
    announcer.join();
    ASSERT_TRUE(ok) << "round " << round;
    FakePeer crc = crcLL.accept();
    ASSERT_GE(crc.fd(), 0) << "round " << round;
    NetMsg in(0, NMT_UNKNOWN);
    ASSERT_TRUE(crc.readFrame(in, kCrcHost)) << "round " << round;
    EXPECT_EQ(NMT_INIT, in.getKind()) << "round " << round;
  }
}

// A host without a CRC tells the CRC's host of its own abonents once it has the host list,
// from a copy; an abonent that changes meanwhile is told by another thread (the daemon's
// handler of map events). The copy must not overtake that newer record on the way, or the
// CRC's host keeps the older state: an abonent only reserved, whose connect is never answered.
TEST(RUDistributor, ACopyOfTheLocalAbonentsNeverComesAfterANewerRecordOfOne) {
  DaemonEnv env(kShortTimes, kPeer2);
  FakeListener crcLL(kCrcHost, 4000);
  Daemon d(kPeer2, kCrcHost);
  d.host.addLocal(entry(libtransport::ME_PDEX, kPeer2, 0));
  d.host.addLocal(entry(libtransport::ME_RESERVED, kPeer2, 11));
  std::thread teller;
  std::atomic<bool> told{false};
  std::atomic<pid_t> tellerTid{0};
  d.host.afterLocalCopy = [&] {
    if (teller.joinable()) return;
    // The abonent is attached right after the copy, and told at once.
    teller = std::thread([&] {
      tellerTid = static_cast<pid_t>(::syscall(SYS_gettid));
      AbonentMsg ab;
      auto e = entry(libtransport::ME_LRC_ATTACHED, kPeer2, 11);
      ab.setRecipient(0, 0);
      ab.setAbonent(&e);
      d.ll->send(kCrcHost, &ab);
      told = true;
    });
    // The copy goes on once the newer record went, or once its send waits for the
    // distributor's lock (a futex inside the distributor) and so comes behind the copy.
    const auto from = reinterpret_cast<unsigned long>(d.ll.get());
    waitUntil(
        [&] {
          if (told.load()) return true;
          unsigned long address = 0;
          const pid_t tid = tellerTid.load();
          return tid != 0 && zorv::test::blockedInSyscall(::getpid(), tid, &address) == SYS_futex &&
                 address >= from && address < from + sizeof(RUDistributor);
        },
        20000);
  };
  const bool started = d.start();
  FakePeer crc = crcLL.accept();
  NetMsg in(0, NMT_UNKNOWN);
  const bool handshake = started && crc.fd() >= 0 && crc.readKind(NMT_INIT, in, kCrcHost);
  NetMsg init(11, NMT_UNKNOWN);
  makeInit(init, kPdexVersionWord, 40);
  NetMsg add(0, NMT_ADD_HOSTS);
  const bool listed = handshake && crc.sendFrame(init) && packAddHostsMessage(&add, {kPeer2}) && crc.sendFrame(add);
  std::uint32_t last = 0;
  int records = 0;
  for (int frames = 0; listed && frames < 2 && crc.readKind(NMT_ABONENTS, in, kCrcHost); ++frames) {
    std::vector<libtransport::sRemoteMapEntry_t> got;
    if (!AbonentMsg::getAbonents(in, &got)) break;
    for (const auto& r : got)
      if (r.id.local == 11) {
        last = r.state;
        ++records;
      }
  }
  if (teller.joinable()) teller.join();
  ASSERT_TRUE(listed);
  EXPECT_EQ(2, records);
  EXPECT_EQ(static_cast<std::uint32_t>(libtransport::ME_LRC_ATTACHED), last);
}

TEST(RUDistributor, StalledPeerIsGivenUpWhileTheOthersGetTheirFrames) {
  // A give-up time of 100 ms x 10 = 1 s: the reading peer's reader takes each frame within it
  // even on a busy machine.
  DaemonEnv env("PDEX.TCP_SOCKET_TIMEOUT=100\nPDEX.TCP_SOCKET_ATTEMPTS=10\nPDEX.CONNECT_TIMEOUT=500\n"
                "PDEX.TCP_SEND_BUFFSIZE=65536\n",
                kCrcHost);
  // The stalled peer has its bulk stream too: a peer's streams are closed together.
  Daemon d(kCrcHost, kCrcHost, true);
  ASSERT_TRUE(d.start());
  FakePeer reader = joined(kPeer2, 2);
  FakePeer stalled = joined(kPeer3, 3);
  stalled.setReceiveBuffer(4096);
  ASSERT_TRUE(waitUntil([] { return tagOf(kPeer2) == 2 && tagOf(kPeer3) == 3; }, 3000));
  FakePeer stalledBulk = joined(kPeer3, 3, 4001);
  ASSERT_TRUE(waitUntil([] { return SocketDB::getInstance().entriesOf(kPeer3).size() == 2; }, 3000));

  const std::uint32_t size = 512 * 1024;
  const int frames = 8;
  std::atomic<int> got{0};
  std::thread drain([&] {
    NetMsg in(size, NMT_UNKNOWN);
    while (got < frames && reader.readFrame(in, kPeer2, 15000))
      if (in.getKind() == NMT_RTI_MESSAGE && in.getPayloadSize() == size) ++got;
  });
  BlMsg big(size);
  std::memset(big.getPayload(), 0x5A, size);
  std::vector<std::uint32_t> both{kPeer2, kPeer3};
  for (int i = 0; i < frames; ++i) {
    big.resetLayout();
    big.setRecipient(1, 3);
    big.setPayloadSize(size);
    EXPECT_EQ(0u, d.ll->send(&both, &big));
  }
  drain.join();
  EXPECT_EQ(frames, got.load());
  // The reader got them without waiting for the stalled peer, which is given up afterwards.
  EXPECT_TRUE(env.waitLog("LOW_LATENCY: host 127.0.0.3 acknowledged nothing of what waited for it within the give-up time", 20000));
  // The line comes before the host leaves the map.
  EXPECT_TRUE(waitUntil([&] { return d.host.removals(kPeer3) == 1; }, 5000));
  EXPECT_EQ(0, d.host.removals(kPeer2));
  std::vector<std::uint32_t> peers;
  SocketDB::getInstance().getPeers(&peers);
  EXPECT_EQ(std::vector<std::uint32_t>{kPeer2}, peers);
  // The stalled peer process is reported for the failed-hosts message.
  NetMsg report(0, NMT_UNKNOWN);
  EXPECT_EQ(1u, SocketDB::getInstance().fillFailedHostsMessage(report));
  // The receiver, asleep on the stalled peer's stream (which sends nothing), gives it back.
  EXPECT_TRUE(waitUntil([] { return SocketDB::getInstance().referencesOf(kPeer3) == 0; }, 5000));
  // The connection ends with a reset: what this host's kernel still held for the peer is not
  // sent ahead of the end, which reaches the peer at once.
  std::vector<char> sink(65536);
  int end = -1;
  for (const std::int64_t until = nowMs() + 10000; end < 0 && nowMs() < until;) {
    pollfd p{stalled.fd(), POLLIN, 0};
    if (::poll(&p, 1, 100) != 1) continue;
    const ssize_t got = ::recv(stalled.fd(), sink.data(), sink.size(), 0);
    if (got == 0) end = 0;
    if (got < 0 && errno != EINTR) end = errno;
  }
  EXPECT_EQ(ECONNRESET, end);
}

namespace {

// What this host's kernel says of its low-latency stream to host: false when there is none.
bool ownStreamInfo(std::uint32_t host, tcp_info& info) {
  SocketDB& db = SocketDB::getInstance();
  TCPStream* s = db.lockStream(libtransport::TCP_LL, host);
  if (!s) return false;
  socklen_t length = sizeof info;
  info = tcp_info{};
  const bool ok = ::getsockopt(s->getDescriptor(), IPPROTO_TCP, TCP_INFO, &info, &length) == 0;
  db.unlockStream(libtransport::TCP_LL, s);
  return ok;
}

// A message of `size` payload bytes of `fill`, whose last bytes are kEnd: a peer that reads
// the stream's raw bytes knows when the frame is all in.
const std::string kEnd = "the frame ends here";
void fillLong(BlMsg& msg, std::uint32_t size, int fill) {
  msg.resetLayout();
  msg.setRecipient(1, 2);
  msg.setPayloadSize(size);
  std::memset(msg.getPayload(), fill, size);
  std::memcpy(msg.getPayload() + size - kEnd.size(), kEnd.data(), kEnd.size());
}

// Reads a peer's raw bytes: a little at a time, or all there is, and tells how many it read and
// whether kEnd came last.
struct RawReader {
  explicit RawReader(FakePeer& p) : peer(p) {}
  // At most n bytes, without waiting.
  void some(std::size_t n) {
    std::vector<char> chunk(n);
    const ssize_t got = ::recv(peer.fd(), chunk.data(), n, MSG_DONTWAIT);
    if (got > 0) take(chunk.data(), static_cast<std::size_t>(got));
  }
  // Everything until kEnd came last, the peer closed or timeoutMs passed without a byte.
  bool rest(int timeoutMs) {
    std::vector<char> chunk(64 * 1024);
    while (!ended) {
      pollfd p{peer.fd(), POLLIN, 0};
      if (::poll(&p, 1, timeoutMs) != 1) return false;
      const ssize_t got = ::recv(peer.fd(), chunk.data(), chunk.size(), 0);
      if (got <= 0) return false;
      take(chunk.data(), static_cast<std::size_t>(got));
    }
    return true;
  }
  // Until n bytes in all, the peer closed, or quietMs passed without a byte.
  bool upTo(std::uint64_t n, int quietMs) {
    std::vector<char> chunk(256 * 1024);
    while (total < n && !closed) {
      pollfd p{peer.fd(), POLLIN, 0};
      if (::poll(&p, 1, quietMs) != 1) return false;
      const ssize_t got = ::recv(peer.fd(), chunk.data(), chunk.size(), 0);
      if (got <= 0) closed = true;
      else take(chunk.data(), static_cast<std::size_t>(got));
    }
    return total >= n;
  }
  void take(const char* bytes, std::size_t n) {
    total += n;
    tail.append(bytes, n);
    if (tail.size() > kEnd.size()) tail.erase(0, tail.size() - kEnd.size());
    ended = tail == kEnd;
  }
  FakePeer& peer;
  std::atomic<std::uint64_t> total{0};  // read by other threads too
  std::string tail;
  bool ended = false;
  std::atomic<bool> closed{false};
};

// A second peer that reads everything, sent a short frame every 2 ms through the same
// distributor by a thread of its own until stop: the host under test is then not the only
// one served.
class ServedPeer {
 public:
  ServedPeer(Daemon& d, bool active) : m_d(d), m_peer(active ? joined(kPeer3, 3) : FakePeer()) {
    if (!active) return;
    EXPECT_TRUE(waitUntil([] { return tagOf(kPeer3) == 3; }, 3000));
    m_reader = std::thread([this] {
      NetMsg in(0, NMT_UNKNOWN);
      // Until every frame sent has come, once the sender is done (or nothing more comes).
      for (;;) {
        const bool done = m_sendDone;
        if (done && got >= sent) break;
        if (m_peer.readFrame(in, kPeer3, done ? 3000 : 100)) {
          if (in.getKind() == NMT_RTI_MESSAGE) ++got;
        } else if (done) {
          break;
        }
      }
    });
    m_sender = std::thread([this] {
      BlMsg msg(256);
      while (!m_stop) {
        msg.resetLayout();
        msg.setRecipient(1, 3);
        msg.setPayloadSize(256);
        if (m_d.ll->send(kPeer3, &msg) != 0) break;
        ++sent;
        ::usleep(2000);
      }
    });
  }
  ~ServedPeer() { stop(); }
  void stop() {
    m_stop = true;
    if (m_sender.joinable()) m_sender.join();
    m_sendDone = true;
    if (m_reader.joinable()) m_reader.join();
  }
  std::atomic<int> sent{0}, got{0};

 private:
  Daemon& m_d;
  FakePeer m_peer;
  std::atomic<bool> m_stop{false}, m_sendDone{false};
  std::thread m_reader, m_sender;
};

// Run with the peer's window as the kernel tells it, and hidden as on kernels that do not;
// alone, and beside another peer served all the while (a peer that is slow for a while costs
// that one nothing, so the reasons to keep it hold all the same).
struct GiveUpCase {
  bool windowHidden;
  bool beside;
};

class GiveUp : public ::testing::TestWithParam<GiveUpCase> {
 protected:
  void SetUp() override { hidePeerWindowForTests(GetParam().windowHidden); }
  void TearDown() override { hidePeerWindowForTests(false); }
};

}  // namespace

// A peer daemon that stops reading while a long frame is on its way, and whose kernel then
// drops what it had room for a moment ago (as a fixed receive buffer that overruns does) and
// answers every retransmission with no room: this host's retransmission timer backs off all
// the while. The peer reads again before the give-up time, but the timer offers the frame again
// only after it. The peer is not given up and gets every frame in order, its window told or not.
TEST_P(GiveUp, APeerThatReadsAgainIsKeptWhileThisHostsRetransmissionTimerHoldsItsFrameBack) {
  // The give-up time: 100 ms x 50 = 5 s.
  DaemonEnv env("PDEX.TCP_SOCKET_TIMEOUT=100\nPDEX.TCP_SOCKET_ATTEMPTS=50\nPDEX.CONNECT_TIMEOUT=500\n", kCrcHost);
  constexpr std::int64_t kGiveUpMs = 5000;
  Daemon d(kCrcHost, kCrcHost);
  ASSERT_TRUE(d.start());
  FakePeer peer = joined(kPeer2, 2);
  auto receiveBuffer = [&](int bytes) { ::setsockopt(peer.fd(), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes); };
  receiveBuffer(4 * 1024 * 1024);
  ASSERT_TRUE(waitUntil([] { return tagOf(kPeer2) == 2; }, 3000));
  ServedPeer other(d, GetParam().beside);

  // Short frames, then (once released) one long enough to be sent all through the stop, then
  // short ones again.
  constexpr std::uint32_t kShort = 1024, kLong = 2 * 1024 * 1024, kFirst = 500, kTarget = kFirst + 500;
  auto sizeOf = [](std::uint32_t i) { return i == kFirst ? kLong : kShort; };
  std::atomic<bool> stop{false}, released{false}, finished{false};
  std::atomic<std::uint32_t> sent{0};
  std::thread sender([&] {
    BlMsg msg(kLong);
    for (std::uint32_t i = 0; i < kTarget && !stop && d.host.removals(kPeer2) == 0; ++i) {
      while (i == kFirst && !released && !stop) ::usleep(1000);
      msg.resetLayout();
      msg.setRecipient(1, 2);
      msg.setPayloadSize(sizeOf(i));
      std::memset(msg.getPayload(), static_cast<int>(i & 0xFF), sizeOf(i));
      std::memcpy(msg.getPayload(), &i, sizeof i);
      if (d.ll->send(kPeer2, &msg) != 0) break;
      sent = i + 1;
    }
    finished = true;
  });
  // However the test ends, the sender stops; its last send waits for room too.
  auto finish = [&] {
    stop = released = true;
    NetMsg sink(kLong + 64, NMT_UNKNOWN);
    while (!finished) peer.readFrame(sink, kPeer2, 100);
    if (sender.joinable()) sender.join();
    other.stop();
  };
  struct AtEnd {
    std::function<void()> run;
    ~AtEnd() { run(); }
  } atEnd{finish};
  std::uint32_t next = 0;
  bool intact = true;
  NetMsg in(kLong + 64, NMT_UNKNOWN);
  auto readUpTo = [&](std::uint32_t count, int timeoutMs) {
    while (next < count && intact && peer.readFrame(in, kPeer2, timeoutMs)) {
      if (in.getKind() != NMT_RTI_MESSAGE) continue;
      std::uint32_t number = ~0u;
      if (in.getPayloadSize() == sizeOf(next)) std::memcpy(&number, in.getPayload(), sizeof number);
      intact = number == next && in.getPayload()[sizeOf(next) - 1] == (next & 0xFF);
      ++next;
    }
  };
  // With every short frame read, the peer's window is wide open. Then the peer stops reading,
  // and what its kernel is ready to take no longer fits.
  readUpTo(kFirst, 5000);
  ASSERT_TRUE(intact && next == kFirst);
  receiveBuffer(128 * 1024);
  const std::int64_t stopped = nowMs();
  released = true;

  // It reads again right after a retransmission before the give-up time whose next one comes
  // after it, when the timer's back-off gives one (else shortly before the give-up time).
  tcp_info info{};
  std::uint32_t retransmits = 0;
  bool behind = false;
  while (!behind && nowMs() - stopped < kGiveUpMs - 500 && ownStreamInfo(kPeer2, info)) {
    ::usleep(2000);
    if (info.tcpi_total_retrans == retransmits) continue;
    retransmits = info.tcpi_total_retrans;
    behind = info.tcpi_ca_state == TCP_CA_Loss && nowMs() + info.tcpi_rto / 1000 > stopped + kGiveUpMs + 500;
  }
  const std::string how = "read again after " + std::to_string(nowMs() - stopped) + " ms, " +
                          std::to_string(retransmits) + " retransmissions, the next one " +
                          (behind ? "after" : "not after") + " the give-up time";
  receiveBuffer(4 * 1024 * 1024);
  readUpTo(kTarget, 3 * static_cast<int>(kGiveUpMs));
  finish();
  EXPECT_TRUE(intact) << "frame " << next - 1 << " was not the one sent; " << how;
  EXPECT_EQ(kTarget, next) << how;
  EXPECT_FALSE(env.logHas("acknowledged nothing of what waited for it within the give-up time")) << how << "\n" << env.log();
  EXPECT_EQ(0, d.host.removals(kPeer2));
  EXPECT_EQ(other.sent.load(), other.got.load());
}

// A peer that keeps reading, but too slowly for a long frame to go out within the give-up time:
// it is kept for as long as it reads and gets the frame, its window told or not.
TEST_P(GiveUp, APeerThatKeepsReadingIsKeptPastTheGiveUpTimeWhileItsLongFrameGoesOut) {
  // The give-up time: 100 ms x 20 = 2 s; little held in the buffers on the way.
  DaemonEnv env("PDEX.TCP_SOCKET_TIMEOUT=100\nPDEX.TCP_SOCKET_ATTEMPTS=20\nPDEX.CONNECT_TIMEOUT=500\n"
                "PDEX.TCP_SEND_BUFFSIZE=65536\n",
                kCrcHost);
  constexpr std::int64_t kGiveUpMs = 2000;
  Daemon d(kCrcHost, kCrcHost);
  ASSERT_TRUE(d.start());
  FakePeer peer = joined(kPeer2, 2);
  peer.setReceiveBuffer(32 * 1024);
  ASSERT_TRUE(waitUntil([] { return tagOf(kPeer2) == 2; }, 3000));
  ServedPeer other(d, GetParam().beside);

  constexpr std::uint32_t kLong = 4 * 1024 * 1024;
  std::atomic<std::int64_t> began{0};
  std::thread sender([&] {
    BlMsg msg(kLong);
    fillLong(msg, kLong, 0x3C);
    began = nowMs();
    d.ll->send(kPeer2, &msg);
  });
  // Making the frame takes a while on a busy machine.
  if (!waitUntil([&] { return began.load() != 0; }, 60000)) {
    sender.join();
    FAIL() << "the long frame was never sent";
  }
  // A little every 50 ms until three give-up times have passed (still less than the frame),
  // then the rest at once.
  RawReader frame(peer);
  while (!frame.ended && nowMs() - began < 3 * kGiveUpMs) {
    frame.some(32 * 1024);
    ::usleep(50000);
  }
  const std::uint64_t slowly = frame.total;
  EXPECT_TRUE(frame.rest(10000)) << frame.total << " bytes read";
  sender.join();
  other.stop();
  EXPECT_LT(slowly, kLong);
  EXPECT_FALSE(env.logHas("acknowledged nothing of what waited for it within the give-up time")) << env.log();
  EXPECT_EQ(0, d.host.removals(kPeer2));
  EXPECT_EQ(other.sent.load(), other.got.load());
}

INSTANTIATE_TEST_SUITE_P(RUDistributor, GiveUp,
                         ::testing::Values(GiveUpCase{false, false}, GiveUpCase{true, false}, GiveUpCase{false, true},
                                           GiveUpCase{true, true}),
                         [](const ::testing::TestParamInfo<GiveUpCase>& p) {
                           return std::string(p.param.windowHidden ? "WindowHidden" : "WindowTold") +
                                  (p.param.beside ? "BesideAServedHost" : "Alone");
                         });

// A daemon on the CRC's host with a give-up time of 100 ms x 20 = 2 s and little held in the
// buffers on the way, a peer that reads slowly (2, with a small receive buffer) and another (3).
struct SlowBesideAnother {
  static constexpr std::int64_t kGiveUpMs = 2000;
  SlowBesideAnother()
      : env("PDEX.TCP_SOCKET_TIMEOUT=100\nPDEX.TCP_SOCKET_ATTEMPTS=20\nPDEX.CONNECT_TIMEOUT=500\n"
            "PDEX.TCP_SEND_BUFFSIZE=65536\n",
            kCrcHost),
        d(kCrcHost, kCrcHost) {}
  bool start() {
    if (!d.start()) return false;
    slow = joined(kPeer2, 2);
    slow.setReceiveBuffer(32 * 1024);
    other = joined(kPeer3, 3);
    return waitUntil([&] { return tagOf(kPeer2) == 2 && tagOf(kPeer3) == 3; }, 3000);
  }
  DaemonEnv env;
  Daemon d;
  FakePeer slow, other;
};

// Ring messages of local abonent 1 (to abonent 4 of each host), as the daemon's reader hands
// them to the distributor. Like a federate's transport, each waits while the daemon marks its
// sender paced (or until stop); false when the send failed or stop came.
bool sendPaced(Daemon& d, const std::vector<std::uint32_t>& hosts, std::uint32_t rti, int fill,
               const std::atomic<bool>& stop, bool mayHold = false) {
  while (d.host.paced(1) && !stop) ::usleep(1000);
  if (stop) return false;
  const std::uint32_t list = 4 + 8;
  BlMsg msg(list + rti);
  std::memset(msg.getPayload(), 0, list);
  std::memset(msg.getPayload() + list, fill, rti);
  msg.setRingLength(list + rti);
  msg.setCompact(true);
  std::map<std::uint32_t, std::vector<std::uint8_t>> recipients;
  for (std::uint32_t h : hosts) recipients[h] = {4};
  return d.ll->sendBlMessage(&recipients, &msg, 1, 1, mayHold) == 0;
}

// Whether the daemon marked abonent 1 paced at some time, and whether it let it go since.
bool everPaced(FakeHost& host) {
  for (const auto& p : host.pacings())
    if (p.first == 1 && p.second) return true;
  return false;
}

// One long frame for a peer that reads it slowly, sent alone after a quiet time longer than the
// give-up time, then short frames for another peer: those go out at once, not behind it, and
// the slow peer is kept while it reads and gets its frame whole.
TEST(RUDistributor, ALongFrameForASlowPeerHoldsNoFrameForAnother) {
  SlowBesideAnother t;
  ASSERT_TRUE(t.start());
  constexpr std::int64_t kGiveUpMs = SlowBesideAnother::kGiveUpMs;
  DaemonEnv& env = t.env;
  Daemon& d = t.d;
  FakePeer& slow = t.slow;
  FakePeer& other = t.other;
  // The quiet time is the case itself: nothing was sent to anyone for longer than the give-up
  // time when the long frame comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(kGiveUpMs + 500));

  constexpr std::uint32_t kLong = 4 * 1024 * 1024;
  constexpr int kShort = 100;
  std::atomic<bool> longSent{false};
  std::thread sender([&] {
    BlMsg msg(kLong);
    fillLong(msg, kLong, 0x3C);
    d.ll->send(kPeer2, &msg);
    longSent = true;
    for (int i = 0; i < kShort; ++i) {
      msg.resetLayout();
      msg.setRecipient(1, 3);
      msg.setPayloadSize(64);
      d.ll->send(kPeer3, &msg);
    }
  });
  std::atomic<int> got{0};
  std::atomic<std::uint64_t> slowHadRead{0};
  RawReader frame(slow);
  std::thread drain([&] {
    NetMsg in(0, NMT_UNKNOWN);
    while (got < kShort && other.readFrame(in, kPeer3, 30000))
      if (in.getKind() == NMT_RTI_MESSAGE && ++got == kShort) slowHadRead = frame.total + 1;
  });
  // The slow peer takes a little every 50 ms until the other has all its frames (or five
  // give-up times have passed), then the rest.
  const std::int64_t began = nowMs();
  while (got < kShort && !frame.ended && nowMs() - began < 5 * kGiveUpMs) {
    frame.some(32 * 1024);
    ::usleep(50000);
  }
  EXPECT_TRUE(frame.rest(10000)) << frame.total << " bytes read";
  sender.join();
  drain.join();
  EXPECT_EQ(kShort, got.load());
  EXPECT_NE(0u, slowHadRead.load());
  EXPECT_LT(slowHadRead.load(), kLong / 2) << "the other peer's frames came only behind the long frame";
  EXPECT_FALSE(env.logHas("acknowledged nothing of what waited for it within the give-up time")) << env.log();
  EXPECT_EQ(0, d.host.removals(kPeer2));
  EXPECT_EQ(0, d.host.removals(kPeer3));
}

namespace {

// A peer that takes data far more slowly than it is sent, in long frames or short ones, until
// its stream keeps more than its bound.
struct SlowPeerCase {
  const char* name;
  std::uint32_t size;
  int frames;
};

class SlowPeer : public ::testing::TestWithParam<SlowPeerCase> {};

}  // namespace

// Beside a peer that reads everything, a peer that reads slowly: no send waits for it. The
// sender is paced once the slow peer's stream holds its bound, and by then the other peer gets
// every frame sent so far while the slow one has read less than half of them; the sender is let
// go once the stream has drained, and the slow peer, which takes data all the while, is kept and
// gets everything.
TEST_P(SlowPeer, IsKeptWhileItReadsAndPacesTheSenderWhileTheOtherGetsEverythingAtOnce) {
  const SlowPeerCase& c = GetParam();
  static_assert(RUDistributor::kQueueBound < 12u * 1024 * 1024, "the rows send 12 MiB and more");
  SlowBesideAnother t;
  ASSERT_TRUE(t.start());
  DaemonEnv& env = t.env;
  Daemon& d = t.d;
  FakePeer& slow = t.slow;
  FakePeer& other = t.other;
  const std::uint64_t all = static_cast<std::uint64_t>(c.frames) * c.size;

  std::atomic<int> sent{0}, got{0}, sentWhenPaced{0};
  std::atomic<bool> stop{false}, finished{false};
  // What the slow peer had read when the other had every frame sent before the pacing.
  std::atomic<std::uint64_t> slowHadRead{0};
  RawReader reader(slow);
  std::thread sender([&] {
    for (int i = 0; i < c.frames; ++i) {
      if (sentWhenPaced == 0 && d.host.paced(1)) sentWhenPaced = i;
      if (!sendPaced(d, {kPeer2, kPeer3}, c.size, 0x3C, stop)) break;
      sent = i + 1;
    }
    finished = true;
  });
  std::thread drain([&] {
    NetMsg in(c.size + 64, NMT_UNKNOWN);
    while (got < c.frames && other.readFrame(in, kPeer3, 30000))
      if (in.getKind() == NMT_RTI_MESSAGE && in.getPayloadSize() == c.size) ++got;
  });
  // 32 KB every 50 ms until the other peer has every frame sent before the pacing, then all
  // there is.
  while (slowHadRead == 0 && !finished.load()) {
    if (sentWhenPaced != 0 && got >= sentWhenPaced) slowHadRead = reader.total + 1;
    reader.some(32 * 1024);
    ::usleep(50000);
  }
  const bool read = reader.upTo(all, 20000);
  drain.join();
  stop = true;
  sender.join();
  EXPECT_EQ(c.frames, sent.load());
  EXPECT_EQ(c.frames, got.load());
  ASSERT_NE(0, sentWhenPaced.load()) << "the sender was never paced";
  EXPECT_NE(0u, slowHadRead.load());
  EXPECT_LT(slowHadRead.load(), static_cast<std::uint64_t>(sentWhenPaced.load()) * c.size / 2)
      << "the other peer's frames waited for the slow one";
  EXPECT_TRUE(read) << reader.total.load() << " of " << all << " bytes read";
  EXPECT_TRUE(waitUntil([&] { return !d.host.paced(1); }, 5000)) << "the sender is still paced";
  EXPECT_FALSE(env.logHas("acknowledged nothing of what waited for it within the give-up time")) << env.log();
  EXPECT_EQ(0, d.host.removals(kPeer2));
  EXPECT_EQ(0, d.host.removals(kPeer3));
}

INSTANTIATE_TEST_SUITE_P(RUDistributor, SlowPeer,
                         ::testing::Values(SlowPeerCase{"LongFrames", 1024 * 1024, 16},
                                           SlowPeerCase{"ShortFrames", 1024, 12 * 1024}),
                         [](const ::testing::TestParamInfo<SlowPeerCase>& p) { return p.param.name; });

// Two peers take data at one slow pace, as behind this host's own slow link: both streams keep
// their bound, and the sender is paced, for longer than the give-up time. Then the link is fast
// again and one drains first; the other follows a little later, well within the give-up time.
// Both took data all the while: nobody is given up, and both get every frame.
TEST(RUDistributor, APeerBehindTogetherWithAnotherIsNotGivenUpWhenTheOtherCatchesUpFirst) {
  SlowBesideAnother t;
  ASSERT_TRUE(t.start());
  constexpr std::int64_t kGiveUpMs = SlowBesideAnother::kGiveUpMs;
  DaemonEnv& env = t.env;
  Daemon& d = t.d;
  FakePeer& later = t.slow;
  FakePeer& first = t.other;
  first.setReceiveBuffer(32 * 1024);
  constexpr std::uint32_t kSize = 1024 * 1024;
  std::atomic<int> sent{0};
  std::atomic<bool> stop{false}, done{false};
  std::thread sender([&] {
    while (!stop) {
      if (!sendPaced(d, {kPeer2, kPeer3}, kSize, 0x3C, stop)) break;
      ++sent;
    }
    done = true;
  });
  RawReader laterReader(later), firstReader(first);
  // Both take 32 KB every 50 ms until the sender is paced, and then for twice the give-up time:
  // both stay behind all that while.
  std::int64_t fullAt = 0;
  const std::int64_t began = nowMs();
  while ((fullAt == 0 || nowMs() - fullAt < 2 * kGiveUpMs) && nowMs() - began < 30000) {
    if (fullAt == 0 && everPaced(d.host)) fullAt = nowMs();
    laterReader.some(32 * 1024);
    firstReader.some(32 * 1024);
    ::usleep(50000);
  }
  // Expected, not asserted, here and below: the threads end only once the peers read on.
  EXPECT_NE(0, fullAt) << "the sender was never paced; sent " << sent.load();
  // The first drains all it was given, the other still at the slow pace; once the sends end,
  // the first reads all that was sent (the frames' headers aside).
  std::atomic<std::uint64_t> firstNeeds{0};
  std::thread drainFirst([&] {
    while (firstNeeds == 0 && !firstReader.closed) firstReader.upTo(firstReader.total + 1, 100);
    firstReader.upTo(firstNeeds, 10000);
  });
  const std::uint64_t caughtUp = static_cast<std::uint64_t>(sent.load()) * kSize;
  while (firstReader.total < caughtUp && !firstReader.closed && nowMs() - began < 60000) {
    laterReader.some(32 * 1024);
    ::usleep(50000);
  }
  EXPECT_GE(firstReader.total.load(), caughtUp);
  // The other catches up a quarter of the give-up time later.
  const std::int64_t firstCaughtUpAt = nowMs();
  while (nowMs() - firstCaughtUpAt < kGiveUpMs / 4) {
    laterReader.some(32 * 1024);
    ::usleep(50000);
  }
  laterReader.upTo(laterReader.total + 4 * kSize, 10000);
  stop = true;
  while (!done && !laterReader.closed) laterReader.upTo(laterReader.total + 1, 100);
  sender.join();
  const std::uint64_t all = static_cast<std::uint64_t>(sent.load()) * kSize;
  firstNeeds = all;
  drainFirst.join();
  EXPECT_FALSE(env.logHas("acknowledged nothing of what waited for it within the give-up time")) << env.log();
  EXPECT_EQ(0, d.host.removals(kPeer2));
  EXPECT_EQ(0, d.host.removals(kPeer3));
  // Every frame went to both.
  laterReader.upTo(all, 10000);
  EXPECT_GE(laterReader.total.load(), all);
  EXPECT_GE(firstReader.total.load(), all);
}

// One thread streams long frames to a slow peer alone until its stream holds its bound and the
// thread is paced; another thread then sends one frame to a peer that was sent nothing for longer
// than the give-up time. That frame goes at once: the quiet peer has it while the slow peer's
// stream still keeps what it holds, and the slow peer, which reads all the while, is kept.
TEST(RUDistributor, AFrameForAQuietPeerGoesAtOnceWhileASlowPeersStreamHoldsItsBound) {
  SlowBesideAnother t;
  ASSERT_TRUE(t.start());
  constexpr std::int64_t kGiveUpMs = SlowBesideAnother::kGiveUpMs;
  DaemonEnv& env = t.env;
  Daemon& d = t.d;
  FakePeer& slow = t.slow;
  FakePeer& quiet = t.other;
  // The quiet time is the case itself: nothing was sent to the quiet peer for longer than the
  // give-up time when the slow peer's stream fills.
  std::this_thread::sleep_for(std::chrono::milliseconds(kGiveUpMs + 500));

  constexpr std::uint32_t kSize = 1024 * 1024;
  std::atomic<int> sent{0};
  std::atomic<bool> stop{false}, done{false};
  std::thread streaming([&] {
    while (!stop && sendPaced(d, {kPeer2}, kSize, 0x3C, stop)) ++sent;
    done = true;
  });
  std::atomic<bool> asked{false}, got{false};
  std::atomic<std::uint64_t> slowKeptWhenGot{0};
  auto slowKeeps = [] {
    SocketDB& db = SocketDB::getInstance();
    TCPStream* s = db.lockStream(libtransport::TCP_LL, kPeer2);
    const std::uint64_t n = s ? s->queuedBytes() : 0;
    if (s) db.unlockStream(libtransport::TCP_LL, s);
    return n;
  };
  std::thread single;
  std::thread drain([&] {
    NetMsg in(0, NMT_UNKNOWN);
    while (!got && quiet.readFrame(in, kPeer3, 30000))
      if (in.getKind() == NMT_RTI_MESSAGE) {
        slowKeptWhenGot = slowKeeps();
        got = true;
      }
  });
  // The slow peer takes 32 KB every 50 ms (it is never one that takes nothing), until the quiet
  // peer has its frame or ten give-up times have passed.
  RawReader reader(slow);
  const std::int64_t began = nowMs();
  while (!got && nowMs() - began < 10 * kGiveUpMs) {
    if (!asked && d.host.paced(1)) {
      asked = true;
      single = std::thread([&] {
        BlMsg msg(64);
        msg.resetLayout();
        msg.setRecipient(1, 3);
        msg.setPayloadSize(64);
        d.ll->send(kPeer3, &msg);
      });
    }
    reader.some(32 * 1024);
    ::usleep(50000);
  }
  stop = true;
  while (!done) reader.upTo(reader.total + 1, 100);
  streaming.join();
  if (single.joinable()) single.join();
  if (!got) quiet.close();
  drain.join();
  ASSERT_TRUE(asked.load()) << "the slow peer's sender was never paced; sent " << sent.load();
  ASSERT_TRUE(got.load());
  EXPECT_GT(slowKeptWhenGot.load(), 0u) << "the quiet peer's frame waited for the slow peer";
  EXPECT_FALSE(env.logHas("acknowledged nothing of what waited for it within the give-up time")) << env.log();
  EXPECT_EQ(0, d.host.removals(kPeer2));
  EXPECT_EQ(0, d.host.removals(kPeer3));
}

// The daemon of another host sends to the CRC's host, which takes data slowly, and to a third
// host more than the CRC's host's stream keeps: the third host gets every frame at once, while
// the CRC's host has read less than half of its own; the CRC's host, which takes data all the
// while, is kept for as long as it reads, the daemon goes on, and it gets every frame.
TEST(RUDistributor, TheCrcsHostIsKeptWhileItTakesDataSlowlyAndHoldsNoOtherHost) {
  // The give-up time: 100 ms x 40 = 4 s, so that a reader held off its core a while on a busy
  // machine still takes data within it.
  DaemonEnv env("PDEX.TCP_SOCKET_TIMEOUT=100\nPDEX.TCP_SOCKET_ATTEMPTS=40\nPDEX.CONNECT_TIMEOUT=500\n"
                "PDEX.TCP_SEND_BUFFSIZE=65536\n",
                kPeer2);
  FakeListener crcLL(kCrcHost, 4000), p3LL(kPeer3, 4000);
  Daemon d(kPeer2, kCrcHost);
  ASSERT_TRUE(d.start());
  FakePeer crc = crcLL.accept();
  ASSERT_GE(crc.fd(), 0);
  NetMsg in(0, NMT_UNKNOWN);
  ASSERT_TRUE(crc.readKind(NMT_INIT, in, kCrcHost));
  NetMsg init(11, NMT_UNKNOWN);
  makeInit(init, kPdexVersionWord, 11);
  ASSERT_TRUE(crc.sendFrame(init));
  NetMsg add(0, NMT_ADD_HOSTS);
  ASSERT_TRUE(packAddHostsMessage(&add, {kPeer3, kPeer2}));
  ASSERT_TRUE(crc.sendFrame(add));
  FakePeer p3 = p3LL.accept();
  ASSERT_GE(p3.fd(), 0);
  ASSERT_TRUE(p3.readKind(NMT_INIT, in, kPeer2));
  makeInit(init, kPdexVersionWord, 12);
  ASSERT_TRUE(p3.sendFrame(init));
  ASSERT_TRUE(waitUntil([] { return tagOf(kCrcHost) == 11 && tagOf(kPeer3) == 12; }, 5000));
  crc.setReceiveBuffer(32 * 1024);

  constexpr std::uint32_t kSize = 1024 * 1024;
  constexpr int kFrames = static_cast<int>(RUDistributor::kQueueBound / kSize) + 12;
  std::atomic<int> sent{0}, p3Got{0};
  std::thread sender([&] {
    BlMsg msg(kSize);
    const std::vector<std::uint32_t> both{kCrcHost, kPeer3};
    for (int i = 0; i < kFrames; ++i) {
      msg.resetLayout();
      msg.setRecipient(1, 2);
      msg.setPayloadSize(kSize);
      std::memset(msg.getPayload(), i & 0xFF, kSize);
      if (d.ll->send(&both, &msg) != 0) break;
      sent = i + 1;
    }
  });
  std::atomic<int> crcGot{0}, crcHadWhenP3Had{-1};
  std::thread drain([&] {
    NetMsg frame(kSize + 64, NMT_UNKNOWN);
    while (p3Got < kFrames && p3.readFrame(frame, kPeer3, 30000))
      if (frame.getKind() == NMT_RTI_MESSAGE && frame.getPayloadSize() == kSize && ++p3Got == kFrames)
        crcHadWhenP3Had = crcGot.load();
  });
  // The CRC's host takes a frame every 800 ms: more than twice the give-up time for the twelve
  // beyond its stream's bound.
  NetMsg frame(kSize + 64, NMT_UNKNOWN);
  while (crcGot < kFrames && crc.readFrame(frame, kCrcHost, 30000)) {
    if (frame.getKind() != NMT_RTI_MESSAGE || frame.getPayloadSize() != kSize) continue;
    EXPECT_EQ(crcGot & 0xFF, frame.getPayload()[kSize - 1]);
    ++crcGot;
    ::usleep(800000);
  }
  sender.join();
  drain.join();
  EXPECT_EQ(kFrames, sent.load());
  EXPECT_EQ(kFrames, crcGot.load());
  EXPECT_EQ(kFrames, p3Got.load());
  EXPECT_GE(crcHadWhenP3Had.load(), 0);
  EXPECT_LT(crcHadWhenP3Had.load(), kFrames / 2) << "the third host's frames waited for the CRC's host";
  EXPECT_TRUE(bExecute);
  EXPECT_FALSE(env.logHas("acknowledged nothing of what waited for it within the give-up time")) << env.log();
  EXPECT_EQ(0, d.host.removals(kCrcHost));
}


namespace {

// Both ends of a TCP connection on the loopback address; the accepting end's receive buffer
// is small, so that it fills while nobody reads it.
struct LoopbackPair {
  int sender = -1, receiver = -1;
  LoopbackPair() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 && ::listen(listener, 1) == 0) {
      sender = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      pollfd p{sender, POLLOUT, 0};
      if (::connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ||
          (errno == EINPROGRESS && ::poll(&p, 1, 10000) == 1))
        receiver = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    }
    ::close(listener);
  }
  ~LoopbackPair() {
    if (sender >= 0) ::close(sender);
    if (receiver >= 0) ::close(receiver);
  }
};

}  // namespace

// The window the kernel reports is the peer's: open while it has room, closed once it reads
// nothing and its buffer is full, open again once it has read; not told while hidden.
TEST(RUDistributor, ThePeersWindowIsToldOpenClosedAndOpenAgainAsThePeerReads) {
  LoopbackPair pair;
  ASSERT_GE(pair.sender, 0);
  ASSERT_GE(pair.receiver, 0);
  EXPECT_EQ(PeerWindow::kOpen, sendState(pair.sender).window);
  hidePeerWindowForTests(true);
  EXPECT_EQ(PeerWindow::kUnknown, sendState(pair.sender).window);
  hidePeerWindowForTests(false);

  std::vector<char> chunk(64 * 1024, 'w');
  std::uint64_t sent = 0, taken = 0;
  // Whatever the socket takes, until the peer's kernel announces no room.
  const bool closed = waitUntil([&] {
    for (ssize_t n; (n = ::send(pair.sender, chunk.data(), chunk.size(), MSG_NOSIGNAL)) > 0;) sent += n;
    return sendState(pair.sender).window == PeerWindow::kClosed;
  }, 20000);
  EXPECT_TRUE(closed) << sent << " bytes sent";
  hidePeerWindowForTests(true);
  EXPECT_EQ(PeerWindow::kUnknown, sendState(pair.sender).window);
  hidePeerWindowForTests(false);

  // The peer reads everything sent; its kernel tells the room it has again.
  const bool open = waitUntil([&] {
    for (ssize_t n; (n = ::recv(pair.receiver, chunk.data(), chunk.size(), 0)) > 0;) taken += n;
    return taken == sent && sendState(pair.sender).window == PeerWindow::kOpen;
  }, 20000);
  EXPECT_TRUE(open) << taken << " of " << sent << " bytes read";
}

TEST(RUDistributor, BadPeersAreRefusedAndTheOthersStillServed) {
  DaemonEnv env(kShortTimes, kCrcHost);
  Daemon d(kCrcHost, kCrcHost, true);
  ASSERT_TRUE(d.start());
  FakePeer good = joined(kPeer2, 2);
  ASSERT_TRUE(waitUntil([] { return tagOf(kPeer2) == 2; }, 3000));

  FakePeer wrongVersion = joined(ip("127.0.0.4"), 4);
  NetMsg badInit(11, NMT_UNKNOWN);
  makeInit(badInit, 0x02000001, 4);
  ASSERT_TRUE(wrongVersion.sendFrame(badInit));
  EXPECT_TRUE(env.waitLog("Host 127.0.0.4 sent the version word 0x02000001"));

  FakePeer oversized = joined(ip("127.0.0.8"), 5);
  const std::uint32_t huge = NetMsg::kMaxFrameLength + 1;
  ASSERT_TRUE(oversized.sendBytes(&huge, 4));
  EXPECT_TRUE(env.waitLog("sent a frame length of " + std::to_string(huge) + " bytes"));
  EXPECT_TRUE(waitUntil([&] { return d.host.removals(ip("127.0.0.8")) == 1; }, 3000));

  FakePeer malformed = joined(ip("127.0.0.6"), 6);
  const std::uint8_t lying[] = {12, 0, 0, 0, 0x80 | (NMT_ABONENTS << 2), 0, 1, 1, 0, 0xFF, 0xFF, 1};
  ASSERT_TRUE(malformed.sendBytes(lying, sizeof lying));
  EXPECT_TRUE(env.waitLog("Malformed <Абонент> from host 127.0.0.6"));

  // A connection that begins with anything but an init is dropped before it reaches anything.
  FakePeer intruder;
  ASSERT_TRUE(waitUntil([&] { return intruder.connect(ip("127.0.0.9"), kCrcHost, 4001); }, 3000));
  BlMsg rti(20);
  rti.setRecipient(3, 5);
  rti.setPayloadSize(20);
  ASSERT_TRUE(intruder.sendFrame(rti));
  EXPECT_TRUE(env.waitLog("BULK: the connection from 127.0.0.9 (port "));
  EXPECT_TRUE(env.logHas("began with something other than an init message; it is dropped"));
  EXPECT_TRUE(intruder.closedWithin(3000));
  EXPECT_TRUE(SocketDB::getInstance().entriesOf(ip("127.0.0.9")).empty());

  // An RTI message from a host that never joined on the low-latency port is dropped.
  FakePeer stranger = joined(ip("127.0.0.7"), 7, 4001);
  ASSERT_TRUE(stranger.sendFrame(rti));
  EXPECT_TRUE(env.waitLog("from host 127.0.0.7, which is not in the host table, is dropped"));

  // The good peer is still served: its abonents and its RTI message arrive.
  AbonentMsg ab;
  ab.setRecipient(0, 0);
  auto e = entry(libtransport::ME_LRC_CONNECTED, kPeer2, 6);
  ab.setAbonent(&e);
  ASSERT_TRUE(good.sendFrame(ab));
  rti.setQueueType(libtransport::QT_BULK);
  rti.setRecipient(3, 5);
  rti.setPayloadSize(20);
  ASSERT_TRUE(good.sendFrame(rti));
  ASSERT_TRUE(waitUntil([&] { return !d.host.remote().empty() && !d.host.delivered().empty(); }, 3000));
  EXPECT_EQ(6, d.host.remote()[0].id.local);
  auto delivered = d.host.delivered();
  ASSERT_EQ(1u, delivered.size());
  EXPECT_EQ(20u, delivered[0].bytes.size());
  ASSERT_EQ(1u, delivered[0].recipients.size());
  EXPECT_EQ(5, delivered[0].recipients[0].local);
  EXPECT_EQ(kPeer2, delivered[0].sender.host);
  EXPECT_EQ(3, delivered[0].sender.local);
  EXPECT_EQ(libtransport::QT_BULK, delivered[0].queue);
}

// A peer whose first frame after its init is refused leaves the map, however soon that frame
// is read: the receiver must not see the stream before its host is in the map.
TEST(RUDistributor, APeerWhoseFirstFrameIsRefusedLeavesTheMap) {
  DaemonEnv env(kShortTimes, kCrcHost);
  Daemon d(kCrcHost, kCrcHost, true);
  ASSERT_TRUE(d.start());
  NetMsg init(11, NMT_UNKNOWN);
  makeInit(init, kPdexVersionWord, 9);
  const std::uint32_t huge = NetMsg::kMaxFrameLength + 1;
  std::vector<std::uint8_t> bytes(init.getHeaderStart(), init.getHeaderStart() + init.getNetMsgLength());
  bytes.insert(bytes.end(), reinterpret_cast<const std::uint8_t*>(&huge), reinterpret_cast<const std::uint8_t*>(&huge) + 4);
  for (int i = 0; i < 40; ++i) {
    const std::uint32_t from = ip(("127.0.1." + std::to_string(10 + i)).c_str());
    FakePeer peer;
    ASSERT_TRUE(waitUntil([&] { return peer.connect(from, kCrcHost, 4000); }, 3000));
    ASSERT_TRUE(peer.sendBytes(bytes.data(), bytes.size()));
    EXPECT_TRUE(waitUntil([&] { return d.host.removals(from) == 1; }, 3000)) << "peer " << i;
    EXPECT_EQ(0u, d.host.hosts().count(from)) << "peer " << i;
  }
}

TEST(RUDistributor, RestartedPeerReplacesItsStreamsAndIsReplicatedAgain) {
  DaemonEnv env(kShortTimes, kCrcHost);
  Daemon d(kCrcHost, kCrcHost);
  d.host.setCRC(true);
  ASSERT_TRUE(d.start());
  FakePeer first = joined(kPeer2, 20);
  NetMsg in(0, NMT_UNKNOWN);
  ASSERT_TRUE(first.readKind(NMT_ADD_HOSTS, in, kPeer2));
  ASSERT_TRUE(waitUntil([] { return tagOf(kPeer2) == 20; }, 3000));
  FakePeer second = joined(kPeer2, 21);
  ASSERT_TRUE(second.readKind(NMT_ADD_HOSTS, in, kPeer2));
  EXPECT_TRUE(waitUntil([] { return tagOf(kPeer2) == 21; }, 3000));
  EXPECT_EQ(1, d.host.removals(kPeer2));
  EXPECT_EQ(1u, d.host.hosts().count(kPeer2));
}

TEST(RUDistributor, LosingTheCrcHostStopsTheDaemon) {
  DaemonEnv env(kShortTimes, kPeer2);
  FakeListener crcLL(kCrcHost, 4000);
  Daemon d(kPeer2, kCrcHost);
  ASSERT_TRUE(d.start());
  FakePeer crc = crcLL.accept();
  ASSERT_GE(crc.fd(), 0);
  NetMsg init(11, NMT_UNKNOWN);
  makeInit(init, kPdexVersionWord, 31);
  ASSERT_TRUE(crc.sendFrame(init));
  ASSERT_TRUE(waitUntil([] { return tagOf(kCrcHost) == 31; }, 3000));
  EXPECT_TRUE(bExecute);
  crc.close();
  EXPECT_TRUE(waitUntil([] { return !bExecute; }, 5000));
  EXPECT_TRUE(env.waitLog("LOW_LATENCY: the connection to the CRC's host 127.0.0.5 is lost; the daemon stops"));
  // As an error, so that the default level shows it.
  const std::string log = env.log();
  const auto at = log.find("the connection to the CRC's host 127.0.0.5 is lost");
  ASSERT_NE(std::string::npos, at);
  EXPECT_NE(std::string::npos, log.substr(log.rfind('\n', at) + 1, at - log.rfind('\n', at)).find("ОШИБКА"));
}

// Junk from the CRC's address on this daemon's own port is no loss of the CRC's host: each
// such connection is dropped and logged, and the established stream stays in use.
TEST(RUDistributor, JunkFromTheCrcsAddressIsDroppedAndTheDaemonGoesOn) {
  DaemonEnv env("PDEX.TCP_SOCKET_TIMEOUT=100\nPDEX.TCP_SOCKET_ATTEMPTS=3\nPDEX.CONNECT_TIMEOUT=200\n", kPeer2);
  FakeListener crcLL(kCrcHost, 4000);
  Daemon d(kPeer2, kCrcHost);
  ASSERT_TRUE(d.start());
  FakePeer crc = crcLL.accept();
  ASSERT_GE(crc.fd(), 0);
  NetMsg init(11, NMT_UNKNOWN);
  makeInit(init, kPdexVersionWord, 31);
  ASSERT_TRUE(crc.sendFrame(init));
  ASSERT_TRUE(waitUntil([] { return tagOf(kCrcHost) == 31; }, 3000));

  const std::uint32_t badLength = NetMsg::kMaxFrameLength + 1;
  const std::uint32_t longFrame = NetMsg::kMaxFrameLength;
  NetMsg wrongFirst(0, NMT_ADD_HOSTS);
  ASSERT_TRUE(packAddHostsMessage(&wrongFirst, {kPeer3}));
  NetMsg oldVersion(11, NMT_UNKNOWN);
  makeInit(oldVersion, 0x02000001, 32);
  struct Case {
    const char* name;
    std::function<void(FakePeer&)> act;
    std::string log;
  } cases[] = {
      {"connect and close", [](FakePeer& p) { p.close(); }, "ended or broke before its init message"},
      {"bad length word", [&](FakePeer& p) { p.sendBytes(&badLength, 4); },
       "sent a frame length of " + std::to_string(badLength) + " bytes"},
      // Longer than an init can be: refused before the daemon makes room for it.
      {"long frame first", [&](FakePeer& p) { p.sendBytes(&longFrame, 4); },
       "sent a frame length of " + std::to_string(longFrame) + " bytes"},
      {"half a length word", [](FakePeer& p) { p.sendBytes("\x20\x00", 2); }, "sent no init message in time"},
      {"another message first", [&](FakePeer& p) { p.sendFrame(wrongFirst); }, "began with something other than"},
      {"another version", [&](FakePeer& p) { p.sendFrame(oldVersion); }, "sent the version word 0x02000001"},
      {"silence", [](FakePeer&) {}, "sent no init message in time"},
  };
  auto seen = [&](const std::string& text) {
    int n = 0;
    const std::string log = env.log();
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogLimiter::instance().reset();
    const int before = seen(c.log);
    FakePeer junk;
    ASSERT_TRUE(junk.connect(kCrcHost, kPeer2, 4000));
    c.act(junk);
    EXPECT_TRUE(waitUntil([&] { return seen(c.log) > before; }, 5000)) << env.log();
    EXPECT_TRUE(junk.fd() < 0 || junk.closedWithin(3000));
    EXPECT_TRUE(bExecute);
    // The stream to the CRC's host is still the one in use.
    EXPECT_EQ(31u, tagOf(kCrcHost));
    EXPECT_EQ(1u, SocketDB::getInstance().entriesOf(kCrcHost).size());
    EXPECT_EQ(0, d.host.removals(kCrcHost));
  }
  // And it still carries messages.
  AbonentMsg ab;
  ab.setRecipient(0, 0);
  auto e = entry(libtransport::ME_LRC_ATTACHED, kCrcHost, 6);
  ab.setAbonent(&e);
  ASSERT_TRUE(crc.sendFrame(ab));
  EXPECT_TRUE(waitUntil([&] { return !d.host.remote().empty(); }, 3000));
  EXPECT_TRUE(bExecute);
}

// A host without a CRC tells every daemon that connects to it of its own abonents, so that
// daemons starting together learn them even when the CRC's host had not heard of them yet.
TEST(RUDistributor, AHostWithoutACrcTellsEachPeerThatConnectsOfItsOwnAbonents) {
  DaemonEnv env(kShortTimes, kPeer2);
  FakeListener crcLL(kCrcHost, 4000);
  Daemon d(kPeer2, kCrcHost);
  d.host.addLocal(entry(libtransport::ME_PDEX, kPeer2, 0));
  d.host.addLocal(entry(libtransport::ME_FEDERATE_JOINED, kPeer2, 4, 9, 3));
  ASSERT_TRUE(d.start());
  FakePeer crc = crcLL.accept();
  ASSERT_GE(crc.fd(), 0);

  FakePeer newcomer;
  ASSERT_TRUE(waitUntil([&] { return newcomer.connect(kPeer3, kPeer2, 4000); }, 3000));
  NetMsg init(11, NMT_UNKNOWN);
  makeInit(init, kPdexVersionWord, 40);
  ASSERT_TRUE(newcomer.sendFrame(init));
  NetMsg in(0, NMT_UNKNOWN);
  ASSERT_TRUE(newcomer.readFrame(in, kPeer3));
  EXPECT_EQ(NMT_INIT, in.getKind());
  ASSERT_TRUE(newcomer.readFrame(in, kPeer3));
  ASSERT_EQ(NMT_ABONENTS, in.getKind());
  std::vector<libtransport::sRemoteMapEntry_t> records;
  ASSERT_TRUE(AbonentMsg::getAbonents(in, &records));
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(static_cast<std::uint32_t>(libtransport::ME_FEDERATE_JOINED), records[1].state);
  EXPECT_EQ(4u, records[1].id.local);
  EXPECT_EQ(9u, records[1].federateId.federate);
  // The newcomer entered this host's map; no host list or federations come from here.
  EXPECT_EQ(1u, d.host.hosts().count(kPeer3));
  EXPECT_TRUE(waitUntil([] { return tagOf(kPeer3) == 40; }, 3000));
  EXPECT_FALSE(newcomer.readFrame(in, kPeer3, 300));
  // The CRC's host heard nothing of it.
  EXPECT_FALSE(crc.readKind(NMT_ABONENTS, in, kCrcHost, 300));
}

namespace {

// The daemon of host 2, whose CRC's host (a fake peer, daemon process 31) answered its
// handshake, and peers that introduced themselves to it (host, daemon process).
struct AmongPeers {
  explicit AmongPeers(std::vector<std::pair<std::uint32_t, std::uint32_t>> joining)
      : joining(std::move(joining)), env(kShortTimes, kPeer2), crcLL(kCrcHost, 4000), d(kPeer2, kCrcHost) {
    LogLimiter::instance().reset();
  }
  // Whether every handshake went through.
  bool start() {
    if (!d.start()) return false;
    crc = crcLL.accept();
    NetMsg init(11, NMT_UNKNOWN);
    makeInit(init, kPdexVersionWord, 31);
    if (crc.fd() < 0 || !crc.sendFrame(init) || !waitUntil([] { return tagOf(kCrcHost) == 31; }, 3000)) return false;
    for (auto [host, pid] : joining) {
      FakePeer& p = peers[host];
      makeInit(init, kPdexVersionWord, pid);
      if (!waitUntil([&] { return p.connect(host, kPeer2, 4000); }, 3000) || !p.sendFrame(init) ||
          !waitUntil([&, host = host, pid = pid] { return tagOf(host) == pid; }, 3000))
        return false;
    }
    return true;
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> joining;
  DaemonEnv env;
  FakeListener crcLL;
  Daemon d;
  FakePeer crc;
  std::map<std::uint32_t, FakePeer> peers;
};

}  // namespace

// That a third host failed is a suspicion when a peer says it, and a verdict when the CRC's
// host does (its daemon reports only what it saw itself): peer 3's report leaves peer 4's
// streams and its place in the map, the CRC's host's same report takes them.
TEST(RUDistributor, AHostIsGivenUpOnTheWordOfTheCrcsHostAndNotOnAnotherPeers) {
  const std::uint32_t kPeer4 = ip("127.0.0.4");
  AmongPeers a({{kPeer3, 33}, {kPeer4, 44}});
  ASSERT_TRUE(a.start()) << a.env.log();
  NetMsg report(0, NMT_UNKNOWN);
  ASSERT_TRUE(packHostsFailedMessage(&report, {kPeer4}, {44}));
  ASSERT_TRUE(a.peers[kPeer3].sendFrame(report));
  EXPECT_TRUE(a.env.waitLog("Host 127.0.0.3 reports host 127.0.0.4 (daemon process 44) failed; the report is not "
                            "taken: a host is given up on this daemon's own experience, or on the word of the CRC's "
                            "host 127.0.0.5"))
      << a.env.log();
  EXPECT_EQ(0, a.d.host.removals(kPeer4));
  EXPECT_EQ(1u, a.d.host.hosts().count(kPeer4));
  TCPStream* s = SocketDB::getInstance().lockStream(libtransport::TCP_LL, kPeer4);
  EXPECT_NE(nullptr, s);
  if (s) SocketDB::getInstance().unlockStream(libtransport::TCP_LL, s);

  ASSERT_TRUE(a.crc.sendFrame(report));
  EXPECT_TRUE(waitUntil([&] { return a.d.host.removals(kPeer4) == 1; }, 3000)) << a.env.log();
  EXPECT_EQ(0u, a.d.host.hosts().count(kPeer4));
  EXPECT_EQ(nullptr, SocketDB::getInstance().lockStream(libtransport::TCP_LL, kPeer4));
  EXPECT_TRUE(a.env.logHas("Failed host 127.0.0.4 (daemon process 44) reported; a stream was marked: 1"))
      << a.env.log();
  // Peer 3 and the CRC's host stay.
  EXPECT_EQ(0, a.d.host.removals(kPeer3));
  EXPECT_EQ(0, a.d.host.removals(kCrcHost));
  EXPECT_TRUE(bExecute);
}

// A peer's abonents are all taken, as many as its own map holds (its daemon and 255 more), and
// the abonents of every other host share the map's 1,200 remote entries: a record that needs a
// place where none is left is dropped with a line, at the exact limit, while the records after it
// are still taken, and so are records of abonents the map holds and those that free a place.
// Only the CRC's host registers a CRC.
TEST(RUDistributor, APeerRegistersEveryAbonentItsMapHoldsWhileThisMapHasPlacesAndOnlyTheCrcsHostACrc) {
  using namespace libtransport;
  const std::uint32_t kPeer4 = ip("127.0.0.4"), kPeer6 = ip("127.0.0.6"), kPeer7 = ip("127.0.0.7");
  AmongPeers a({{kPeer3, 33}, {kPeer4, 44}, {kPeer6, 66}, {kPeer7, 77}});
  ASSERT_TRUE(a.start()) << a.env.log();
  auto state = [&](std::uint32_t host, std::uint8_t local) {
    for (const auto& r : a.d.host.remote())
      if (r.id.host == host && r.id.local == local) return r.state;
    return static_cast<std::uint32_t>(ME_FREE);
  };
  auto living = [&](std::uint32_t host) {
    int n = 0;
    for (const auto& r : a.d.host.remote())
      if ((host == 0 || r.id.host == host) && r.state != ME_FREE && !AddressMap::isDeadState(r.state)) ++n;
    return n;
  };
  int handled = 0;
  // Sends the records from `from` and waits until the daemon has handled them.
  auto tell = [&](FakePeer& from, const std::vector<sRemoteMapEntry_t>& records) {
    AbonentMsg ab;
    ab.setRecipient(0, 0);
    ASSERT_EQ(records.size(), ab.setAbonents(&records, 0));
    ASSERT_TRUE(from.sendFrame(ab));
    ++handled;
    ASSERT_TRUE(waitUntil(
        [&] {
          const std::string log = a.env.log();
          int n = 0;
          for (auto at = log.find(" abonent records applied"); at != std::string::npos;
               at = log.find(" abonent records applied", at + 1))
            ++n;
          return n >= handled;
        },
        3000));
  };
  auto attached = [](std::uint32_t host, int first, int last) {
    std::vector<sRemoteMapEntry_t> records;
    for (int i = first; i <= last; ++i) records.push_back(entry(ME_LRC_ATTACHED, host, static_cast<std::uint8_t>(i)));
    return records;
  };
  const std::string dropped = " abonent records from host 127.0.0.7 are dropped: the address map here holds 1200 "
                              "abonents of other hosts, all it has places for; the abonents dropped (the first of "
                              "host 127.0.0.7) cannot be reached from this host";
  ASSERT_EQ(1200u, kMapRemoteCapacity);
  tell(a.peers[kPeer3], attached(kPeer3, 0, 255));
  EXPECT_EQ(256, living(kPeer3)) << "every place of a host's own map";
  tell(a.peers[kPeer4], attached(kPeer4, 0, 255));
  tell(a.crc, attached(kCrcHost, 0, 255));
  tell(a.peers[kPeer6], attached(kPeer6, 0, 255));
  tell(a.peers[kPeer7], attached(kPeer7, 0, 174));
  EXPECT_EQ(1199, living(0)) << "one below the limit";
  EXPECT_FALSE(a.env.logHas(dropped)) << a.env.log();
  tell(a.peers[kPeer7], attached(kPeer7, 175, 176));
  EXPECT_EQ(1200, living(0)) << "at the limit, and one beyond";
  EXPECT_EQ(static_cast<std::uint32_t>(ME_LRC_ATTACHED), state(kPeer7, 175));
  EXPECT_EQ(static_cast<std::uint32_t>(ME_FREE), state(kPeer7, 176));
  EXPECT_TRUE(a.env.logHas("1" + dropped)) << a.env.log();

  // In one message: a lost one frees its place for the next, the one after finds none, and
  // the records behind it are taken all the same: a living one changes, a lost one the map
  // never held is nothing to forget. (The line about the same host comes at most once a second.)
  LogLimiter::instance().reset();
  tell(a.peers[kPeer7], {entry(ME_REMOVED, kPeer7, 3), entry(ME_LRC_ATTACHED, kPeer7, 177),
                         entry(ME_LRC_ATTACHED, kPeer7, 178), entry(ME_FEDERATE_JOINED, kPeer7, 10, 9, 3),
                         entry(ME_DEAD, kPeer7, 200), entry(ME_LRC_ATTACHED, kPeer7, 179)});
  EXPECT_EQ(static_cast<std::uint32_t>(ME_REMOVED), state(kPeer7, 3));
  EXPECT_EQ(static_cast<std::uint32_t>(ME_LRC_ATTACHED), state(kPeer7, 177)) << "the place one left";
  for (std::uint8_t local : {178, 179}) EXPECT_EQ(static_cast<std::uint32_t>(ME_FREE), state(kPeer7, local));
  EXPECT_EQ(static_cast<std::uint32_t>(ME_FEDERATE_JOINED), state(kPeer7, 10)) << "a living one changes";
  EXPECT_EQ(static_cast<std::uint32_t>(ME_FREE), state(kPeer7, 200));
  EXPECT_EQ(1200, living(0));
  EXPECT_TRUE(a.env.logHas("2" + dropped)) << a.env.log();
  EXPECT_FALSE(a.env.logHas("Abonent records cannot be applied")) << a.env.log();

  // A CRC's states: from the CRC's host for itself only.
  tell(a.peers[kPeer3], {entry(ME_REMOVED, kPeer3, 99), entry(ME_CRC, kPeer3, 100), entry(ME_CRC_DEAD, kPeer3, 101),
                         entry(ME_CRC_DISCONNECTED, kPeer3, 102)});
  for (std::uint8_t local : {100, 101, 102})
    EXPECT_EQ(static_cast<std::uint32_t>(ME_LRC_ATTACHED), state(kPeer3, local));
  EXPECT_TRUE(a.env.logHas("3 abonent records from host 127.0.0.3 give host 127.0.0.3 a state of the CRC; they are "
                           "dropped: the CRC runs on the CRC's host 127.0.0.5 alone"))
      << a.env.log();
  tell(a.crc, {entry(ME_CRC, kCrcHost, 1), entry(ME_CRC, kPeer3, 103)});
  EXPECT_EQ(static_cast<std::uint32_t>(ME_CRC), state(kCrcHost, 1));
  EXPECT_EQ(static_cast<std::uint32_t>(ME_LRC_ATTACHED), state(kPeer3, 103));
}

TEST(RUDistributor, NoDaemonOnTheCrcHostFailsTheStart) {
  DaemonEnv env(kShortTimes, kPeer2);
  Daemon d(kPeer2, kCrcHost);
  EXPECT_EQ(7u, d.ll->init());
  EXPECT_TRUE(env.logHas("Cannot connect to the daemon of the CRC's host 127.0.0.5"));
}

namespace {

// A peer host announces an abonent of it in that state, then its connection ends; the lines the
// daemon under test wrote once the host left its map.
std::string linesWhenAPeerGoes(std::uint32_t state) {
  DaemonEnv env(kShortTimes, kCrcHost);
  Daemon d(kCrcHost, kCrcHost);
  d.host.setCRC(true);
  EXPECT_TRUE(d.start());
  FakePeer peer = joined(kPeer2, 20);
  NetMsg in(0, NMT_UNKNOWN);
  EXPECT_TRUE(peer.readKind(NMT_ADD_HOSTS, in, kPeer2));
  std::vector<libtransport::sRemoteMapEntry_t> records{entry(libtransport::ME_PDEX, kPeer2, 0),
                                                       entry(state, kPeer2, 4, 9, 3)};
  AbonentMsg ab;
  ab.setRecipient(0, 0);
  ab.setAbonents(&records, 0);
  EXPECT_TRUE(peer.sendFrame(ab));
  EXPECT_TRUE(waitUntil(
      [&] {
        for (const auto& r : d.host.remote())
          if (r.id.local == 4 && r.state == state) return true;
        return false;
      },
      3000));
  peer.close();
  EXPECT_TRUE(waitUntil([&] { return d.host.removals(kPeer2) == 1; }, 5000));
  return env.log();
}

}  // namespace

// A peer host that goes while abonents of it live takes with it what was on its way between
// them and this host: said at warning level, with how many. A host whose abonents had all
// left goes without a warning (its daemon leaves after its last abonent).
TEST(RUDistributor, AHostThatGoesWhileItsAbonentsLiveIsSaidWithHowMany) {
  const std::string log = linesWhenAPeerGoes(libtransport::ME_FEDERATE_JOINED);
  const std::string text = "LOW_LATENCY: host 127.0.0.2 leaves this host's map while 1 of its abonents live";
  const auto at = log.find(text);
  ASSERT_NE(std::string::npos, at) << log;
  const auto lineStart = log.rfind('\n', at) + 1;
  EXPECT_NE(std::string::npos, log.substr(lineStart, at - lineStart).find("ПРЕДУПРЕЖДЕНИЕ")) << log;
}

TEST(RUDistributor, AHostWhoseAbonentsAllLeftGoesWithoutAWarning) {
  const std::string log = linesWhenAPeerGoes(libtransport::ME_REMOVED);
  EXPECT_EQ(std::string::npos, log.find("leaves this host's map while")) << log;
  EXPECT_EQ(std::string::npos, log.find("ПРЕДУПРЕЖДЕНИЕ")) << log;
}

// A peer daemon that stops closes its two streams one after the other. The end of one says
// nothing about what is still unread on the other: its frames reach their rings whole and in
// order, even while this daemon's receiver of them is stalled behind a slow ring when the other
// stream ends, and the host leaves once both have ended.
TEST(RUDistributor, APeerThatClosesOneStreamFirstStillHasItsOtherStreamReadToTheEnd) {
  struct Row {
    const char* name;
    std::uint16_t dataPort, endPort;
    libtransport::eNetTransport_t ending;
  };
  const Row rows[] = {{"data on the low-latency stream, the bulk stream ends first", 4000, 4001, libtransport::TCP_BULK},
                      {"data on the bulk stream, the low-latency stream ends first", 4001, 4000, libtransport::TCP_LL}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DaemonEnv env(kShortTimes, kCrcHost);
    Daemon d(kCrcHost, kCrcHost, true);
    ASSERT_TRUE(d.start());
    // The low-latency stream first: it brings the host into the map.
    FakePeer ll = joined(kPeer2, 2, 4000);
    ASSERT_TRUE(waitUntil([] { return tagOf(kPeer2) == 2; }, 3000));
    FakePeer bulk = joined(kPeer2, 2, 4001);
    ASSERT_TRUE(waitUntil([] { return SocketDB::getInstance().entriesOf(kPeer2).size() == 2; }, 3000));
    FakePeer& data = row.dataPort == 4000 ? ll : bulk;
    FakePeer& ending = row.endPort == 4000 ? ll : bulk;
    // More than one read of the receiver takes: part waits in the daemon, part in its kernel.
    const std::uint32_t frames = 40, size = 2048;
    d.host.holdDeliveries(true);
    for (std::uint32_t i = 0; i < frames; ++i) {
      BlMsg rti(size);
      rti.setQueueType(libtransport::QT_BULK);
      rti.setRecipient(3, 5);
      rti.setPayloadSize(size);
      std::memset(rti.getPayload(), 0, size);
      std::memcpy(rti.getPayload(), &i, sizeof i);
      ASSERT_TRUE(data.sendFrame(rti));
    }
    ending.shutdownWrite();
    // Streams of the newest pair are deleted together only; the ended one is marked at once.
    auto ended = [](libtransport::eNetTransport_t nt) {
      for (const auto& e : SocketDB::getInstance().entriesOf(kPeer2))
        if (e.transport == nt) return !SocketDB::getInstance().isUsable(e.stream);
      return true;
    };
    ASSERT_TRUE(waitUntil([&] { return ended(row.ending); }, 5000));
    // This side ends it too at once: the peer does not wait for that before its other stream.
    EXPECT_TRUE(ending.closedWithin(3000));
    d.host.holdDeliveries(false);
    ASSERT_TRUE(waitUntil([&] { return d.host.delivered().size() == frames; }, 5000))
        << d.host.delivered().size() << " of " << frames << " delivered\n" << env.log();
    const auto delivered = d.host.delivered();
    for (std::uint32_t i = 0; i < frames; ++i) {
      std::uint32_t number = ~0u;
      ASSERT_GE(delivered[i].bytes.size(), sizeof number);
      std::memcpy(&number, delivered[i].bytes.data(), sizeof number);
      EXPECT_EQ(i, number);
    }
    EXPECT_EQ(0, d.host.removals(kPeer2));
    data.shutdownWrite();
    EXPECT_TRUE(waitUntil([&] { return d.host.removals(kPeer2) == 1; }, 5000));
    EXPECT_TRUE(SocketDB::getInstance().entriesOf(kPeer2).empty());
  }
}

// A stream that ends with a reset, or in the middle of a frame, is a crash or a lost link, not a
// daemon that stops: the host leaves at once, although its other stream is still open, and its
// loss is logged. A stream that ends in the middle of a frame was ended by the peer itself,
// which every host sees: it is not reported to the others. A reset may be the peer giving this
// host up while it lives on for the others: it is reported (from the CRC's host, the others take
// it; elsewhere the CRC's host checks it).
TEST(RUDistributor, APeerWhoseStreamBreaksLeavesAtOnceThoughItsOtherStreamIsOpen) {
  struct Row {
    const char* name;
    std::uint16_t breakingPort;
    bool reset;
  };
  const Row rows[] = {{"the low-latency stream is reset", 4000, true},
                      {"the bulk stream ends in the middle of a frame", 4001, false},
                      {"the low-latency stream ends in the middle of a frame", 4000, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DaemonEnv env(kShortTimes, kCrcHost);
    Daemon d(kCrcHost, kCrcHost, true);
    ASSERT_TRUE(d.start());
    FakePeer ll = joined(kPeer2, 2, 4000);
    ASSERT_TRUE(waitUntil([] { return tagOf(kPeer2) == 2; }, 3000));
    FakePeer bulk = joined(kPeer2, 2, 4001);
    ASSERT_TRUE(waitUntil([] { return SocketDB::getInstance().entriesOf(kPeer2).size() == 2; }, 3000));
    FakePeer& breaking = row.breakingPort == 4000 ? ll : bulk;
    const std::int64_t began = nowMs();
    if (row.reset) {
      breaking.reset();
    } else {
      // A frame's length word and part of its header, and no more.
      BlMsg rti(64);
      rti.setRecipient(3, 5);
      rti.setPayloadSize(64);
      std::vector<unsigned char> bytes(rti.getHeaderStart(), rti.getHeaderStart() + rti.getNetMsgLength());
      ASSERT_TRUE(breaking.sendBytes(bytes.data(), bytes.size() / 2));
      breaking.shutdownWrite();
    }
    EXPECT_TRUE(waitUntil([&] { return d.host.removals(kPeer2) == 1; }, 5000)) << env.log();
    EXPECT_LT(nowMs() - began, 1000);
    EXPECT_TRUE(env.waitLog("the connection to host 127.0.0.2 is lost")) << env.log();
    NetMsg report(0, NMT_UNKNOWN);
    EXPECT_EQ(row.reset ? 1u : 0u, SocketDB::getInstance().fillFailedHostsMessage(report));
  }
}

// A ring message for abonent 4 of peer 2 (one recipient, then `rti` RTI bytes), sent as one that
// more messages follow; the send's result.
static std::uint32_t sendToAbonent4Of(std::uint32_t host, RUDistributor& distributor, std::uint32_t rti) {
  const std::uint32_t list = 4 + 8;
  BlMsg msg(list + rti);
  std::memset(msg.getPayload(), 0, list);
  std::memset(msg.getPayload() + list, 0x42, rti);
  msg.setRingLength(list + rti);
  msg.setCompact(true);
  std::map<std::uint32_t, std::vector<std::uint8_t>> recipients{{host, {4}}};
  return distributor.sendBlMessage(&recipients, &msg, 1, 1, true);
}

static std::uint32_t sendToAbonent4OfPeer2(RUDistributor& distributor, std::uint32_t rti) {
  return sendToAbonent4Of(kPeer2, distributor, rti);
}

// What the kernel holds on the low-latency stream to host that the host has not acknowledged.
static std::uint64_t unacknowledgedBy(std::uint32_t host) {
  SocketDB& db = SocketDB::getInstance();
  TCPStream* s = db.lockStream(libtransport::TCP_LL, host);
  const std::uint64_t n = s ? s->unacknowledgedBytes() : 0;
  if (s) db.unlockStream(libtransport::TCP_LL, s);
  return n;
}

// Frames kept in a stream to go out together, whose stream then fails (another thread found
// it broken) before they went: they are lost with it, and that is said with how much.
TEST(RUDistributor, FramesKeptForAStreamThatFailsAreSaidLost) {
  DaemonEnv env(kShortTimes, kCrcHost);
  Daemon d(kCrcHost, kCrcHost);
  ASSERT_TRUE(d.start());
  FakePeer peer = joined(kPeer2, 20);
  ASSERT_TRUE(waitUntil([] { return tagOf(kPeer2) == 20; }, 3000));
  const std::uint32_t rti = 50;
  ASSERT_EQ(0u, sendToAbonent4OfPeer2(*d.ll, rti));
  SocketDB& db = SocketDB::getInstance();
  TCPStream* s = db.lockStream(libtransport::TCP_LL, kPeer2);
  ASSERT_NE(nullptr, s);
  const std::uint64_t held = s->queuedBytes();
  EXPECT_GT(held, rti);
  EXPECT_TRUE(db.streamFailed(s));
  db.unlockStream(libtransport::TCP_LL, s);
  d.ll->flushHeld();
  EXPECT_TRUE(env.waitLog("LOW_LATENCY: " + std::to_string(held) +
                          " bytes of frames kept to go out together went with the failed stream to host 127.0.0.2"))
      << env.log();
}

// A daemon that stops while a host has not acknowledged what its stream took (the host stopped
// reading) gives the stream up at the give-up time, and says how much may never reach the host.
TEST(RUDistributor, AStopWithDataAHostHasNotAcknowledgedSaysHowMuch) {
  DaemonEnv env(kShortTimes, kCrcHost);
  Daemon d(kCrcHost, kCrcHost);
  ASSERT_TRUE(d.start());
  FakePeer peer = joined(kPeer2, 20);
  peer.setReceiveBuffer(4096);
  ASSERT_TRUE(waitUntil([] { return tagOf(kPeer2) == 20; }, 3000));
  // Frames of 32 KiB for abonent 4 of the peer, which reads none, until the kernel holds more
  // than a window's worth that the peer has not acknowledged (its receive buffer is full).
  auto unacknowledged = [] { return unacknowledgedBy(kPeer2); };
  const std::uint64_t enough = 32 * 1024;
  for (int sent = 0; sent < 240 && unacknowledged() < enough; ++sent)
    ASSERT_EQ(0u, sendToAbonent4OfPeer2(*d.ll, 32768));
  ASSERT_TRUE(waitUntil([&] { return unacknowledged() >= enough; }, 5000));
  bExecute = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  d.ll->drain(until);
  d.ll->closeStreams(until);
  EXPECT_TRUE(env.waitLog("LOW_LATENCY: the daemon stops with "));
  EXPECT_TRUE(env.waitLog(" bytes on the stream to host 127.0.0.2 that the host has not acknowledged; they may be lost"))
      << env.log();
}

// The CRC's host takes a report that a host failed from a host that serves federates: the
// reporter no longer reaches that host, and it leaves every host (one removal for a flood of
// the same report, and its daemon process named to every peer). A host that serves nobody gives
// nobody up, and a report about a daemon process the host does not run is not taken.
TEST(RUDistributor, TheCrcsHostTakesTheReportOfAHostThatServesFederatesOnly) {
  const struct {
    const char* name;
    bool member;
    std::uint32_t tag;
    const char* line;
  } rows[] = {{"from a host that serves a federate", true, 30,
               "LOW_LATENCY: host 127.0.0.3 no longer took what host 127.0.0.2 sent it and was given up there; it "
               "leaves every host"},
              {"from a host that serves nobody", false, 30,
               "Host 127.0.0.2 reports host 127.0.0.3 (daemon process 30) failed; the report is not taken: host "
               "127.0.0.2 serves no federate"},
              {"about a daemon process the host does not run", true, 99,
               "Host 127.0.0.2 reports host 127.0.0.3 (daemon process 99) failed; the report is not taken: this "
               "daemon has no stream to that daemon process"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LogLimiter::instance().reset();
    DaemonEnv env(kShortTimes, kCrcHost);
    Daemon d(kCrcHost, kCrcHost);
    ASSERT_TRUE(d.start());
    FakePeer reporter = joined(kPeer2, 20);
    FakePeer reported = joined(kPeer3, 30);
    ASSERT_TRUE(waitUntil([] { return tagOf(kPeer2) == 20 && tagOf(kPeer3) == 30; }, 3000));
    // Both hosts' daemons told of their abonents; the reporter's is a joined federate or a
    // process that never connected.
    ASSERT_EQ(0u, d.host.modifyRemoteAbonents(
                      {entry(row.member ? libtransport::ME_FEDERATE_JOINED : libtransport::ME_LRC_ATTACHED, kPeer2, 1,
                             row.member ? 5u : 0u, row.member ? 1u : 0u),
                       entry(libtransport::ME_FEDERATE_JOINED, kPeer3, 1, 6, 1)}));
    // A flood of the same report, in one write.
    NetMsg report(0, NMT_UNKNOWN);
    ASSERT_TRUE(packHostsFailedMessage(&report, {kPeer3}, {row.tag}));
    std::string flood;
    for (int i = 0; i < 50; ++i)
      flood.append(reinterpret_cast<const char*>(report.getHeaderStart()), report.getNetMsgLength());
    ASSERT_TRUE(reporter.sendBytes(flood.data(), flood.size()));
    EXPECT_TRUE(env.waitLog(row.line)) << env.log();
    NetMsg told(0, NMT_UNKNOWN);
    if (row.member && row.tag == 30) {
      EXPECT_TRUE(waitUntil([&] { return d.host.removals(kPeer3) == 1; }, 3000)) << env.log();
      EXPECT_EQ(nullptr, SocketDB::getInstance().lockStream(libtransport::TCP_LL, kPeer3));
      // Its word goes to every peer, with the daemon process it names.
      std::vector<std::uint32_t> hosts, tags;
      EXPECT_EQ(1u, SocketDB::getInstance().fillFailedHostsMessage(told));
      ASSERT_TRUE(unpackHostsFailedMessage(&told, hosts, tags));
      EXPECT_EQ(std::vector<std::uint32_t>{kPeer3}, hosts);
      EXPECT_EQ(std::vector<std::uint32_t>{30}, tags);
      // The rest of the flood finds nothing more to do.
      EXPECT_TRUE(waitUntil([&] { return countLines(env.log(), "this daemon has no stream to that daemon process") >= 1; },
                            3000));
      EXPECT_EQ(1, d.host.removals(kPeer3));
    } else {
      // The whole flood is read, and nobody leaves.
      EXPECT_TRUE(waitUntil([&] { return countLines(env.log(), "the report is not taken") >= 1; }, 3000));
      NetMsg in(0, NMT_UNKNOWN);
      while (reported.readFrame(in, kPeer3, 300)) {
      }
      EXPECT_EQ(0, d.host.removals(kPeer3));
      EXPECT_EQ(0u, SocketDB::getInstance().fillFailedHostsMessage(told));
      TCPStream* s = SocketDB::getInstance().lockStream(libtransport::TCP_LL, kPeer3);
      EXPECT_NE(nullptr, s);
      if (s) SocketDB::getInstance().unlockStream(libtransport::TCP_LL, s);
    }
    EXPECT_EQ(0, d.host.removals(kPeer2));
    EXPECT_FALSE(env.logHas("acknowledged nothing of what waited for it within the give-up time")) << env.log();
  }
}

// The CRC's host keeps a lost host that served federates in its map (the CRC learns of a loss
// from it) until the other hosts that serve federates have read what they had from it: its word
// goes to every peer at once, and the host leaves once each awaited host answered about that
// daemon, or went itself, or the answers' bound passed (said, with who did not answer). An
// answer from a host that serves nobody, or about a host that is not leaving, changes nothing.
TEST(RUDistributor, TheCrcsHostKeepsALostHostInItsMapUntilTheOtherHostsReadItToItsEnd) {
  const std::uint32_t kPeer4 = ip("127.0.0.4");
  for (const char* row : {"answers", "goes", "stays silent"}) {
    SCOPED_TRACE(row);
    LogLimiter::instance().reset();
    DaemonEnv env(kShortTimes, kCrcHost);
    Daemon d(kCrcHost, kCrcHost);
    ASSERT_TRUE(d.start());
    FakePeer reader = joined(kPeer2, 20);
    FakePeer lost = joined(kPeer3, 30);
    FakePeer bystander = joined(kPeer4, 40);
    ASSERT_TRUE(waitUntil([&] { return tagOf(kPeer2) == 20 && tagOf(kPeer3) == 30 && tagOf(kPeer4) == 40; }, 3000));
    ASSERT_EQ(0u, d.host.modifyRemoteAbonents({entry(libtransport::ME_FEDERATE_JOINED, kPeer2, 1, 5, 1),
                                               entry(libtransport::ME_FEDERATE_JOINED, kPeer3, 1, 6, 1),
                                               entry(libtransport::ME_LRC_ATTACHED, kPeer4, 1)}));
    // The lost host's daemon ends its stream, as its kernel does for a daemon killed.
    lost.shutdownWrite();
    NetMsg word(0, NMT_UNKNOWN);
    ASSERT_TRUE(waitUntil([&] { return SocketDB::getInstance().fillFailedHostsMessage(word) == 1; }, 3000))
        << env.log();
    std::vector<std::uint32_t> hosts, tags;
    ASSERT_TRUE(unpackHostsFailedMessage(&word, hosts, tags));
    EXPECT_EQ(std::vector<std::uint32_t>{kPeer3}, hosts);
    EXPECT_EQ(std::vector<std::uint32_t>{30}, tags);
    EXPECT_TRUE(env.waitLog("LOW_LATENCY: host 127.0.0.3 (daemon process 30) is lost while it serves federates; it "
                            "leaves this host's map, and the CRC learns of its loss, once 1 hosts have read what they "
                            "had from it to its end"))
        << env.log();
    // Answers that count for nothing: from a host that serves nobody, about another daemon of the
    // lost host. Once the last is said, the receiver has handled all before it.
    NetMsg done(0, NMT_HOST_DONE);
    packHostDoneMessage(&done, kPeer3, 30);
    ASSERT_TRUE(bystander.sendFrame(done));
    packHostDoneMessage(&done, kPeer3, 31);
    ASSERT_TRUE(reader.sendFrame(done));
    EXPECT_TRUE(env.waitLog("Host 127.0.0.4 says it read host 127.0.0.3 (daemon process 30) to its end; the word is "
                            "not taken: host 127.0.0.4 serves no federate"))
        << env.log();
    EXPECT_TRUE(env.waitLog("Host 127.0.0.2 says it read host 127.0.0.3 (daemon process 31) to its end; the word is "
                            "not taken: that daemon process is not leaving this host's map"))
        << env.log();
    EXPECT_EQ(0, d.host.removals(kPeer3));
    EXPECT_EQ(1u, d.host.hosts().count(kPeer3));
    const std::string row_(row);
    if (row_ == "answers") {
      packHostDoneMessage(&done, kPeer3, 30);
      ASSERT_TRUE(reader.sendFrame(done));
      EXPECT_TRUE(waitUntil([&] { return d.host.removals(kPeer3) == 1; }, 3000)) << env.log();
      EXPECT_TRUE(env.waitLog("LOW_LATENCY: host 127.0.0.3 leaves this host's map: every host that serves federates "
                              "read what it had from it to its end"))
          << env.log();
    } else if (row_ == "goes") {
      reader.close();
      EXPECT_TRUE(waitUntil([&] { return d.host.removals(kPeer3) == 1 && d.host.removals(kPeer2) == 1; }, 3000))
          << env.log();
    } else {
      EXPECT_TRUE(waitUntil([&] { return d.host.removals(kPeer3) == 1; }, 10000)) << env.log();
      EXPECT_TRUE(env.waitLog("without the word of 1 hosts (127.0.0.2 the first) that they read what they had from it "
                              "to its end"))
          << env.log();
      EXPECT_EQ(0, d.host.removals(kPeer2));
    }
    EXPECT_EQ(0, d.host.removals(kPeer4));
    EXPECT_EQ(nullptr, SocketDB::getInstance().lockStream(libtransport::TCP_LL, kPeer3));
    EXPECT_TRUE(bExecute);
  }
}

// Another host told by the CRC's host that a host is lost goes on reading that host's streams:
// what they still bring is delivered, and the answer goes once they ended (or after its reading
// bound, its streams then cut, said). A host that serves no federate reads on the same way but
// is not awaited, and does not answer.
TEST(RUDistributor, AnotherHostReadsALostHostToItsEndBeforeItAnswersTheCrcsHost) {
  for (const char* row : {"ends its streams", "keeps them open"}) {
    SCOPED_TRACE(row);
    const bool ends = std::string(row) == "ends its streams";
    AmongPeers a({{kPeer3, 33}});
    a.d.host.addLocal(entry(libtransport::ME_FEDERATE_JOINED, kPeer2, 5, 7, 1));
    ASSERT_TRUE(a.start()) << a.env.log();
    NetMsg word(0, NMT_UNKNOWN);
    ASSERT_TRUE(packHostsFailedMessage(&word, {kPeer3}, {33}));
    ASSERT_TRUE(a.crc.sendFrame(word));
    ASSERT_TRUE(a.env.waitLog("Host 127.0.0.3 (daemon process 33) is lost, says the CRC's host; its streams are read "
                              "to their end before this host answers"))
        << a.env.log();
    // What the lost host's stream still brings reaches its ring.
    BlMsg rti(64);
    rti.setRecipient(3, 5);
    std::memset(rti.getPayload(), 0x5A, 64);
    rti.setPayloadSize(64);
    ASSERT_TRUE(a.peers[kPeer3].sendFrame(rti));
    EXPECT_TRUE(waitUntil([&] { return a.d.host.delivered().size() == 1; }, 3000)) << a.env.log();
    EXPECT_EQ(0, a.d.host.removals(kPeer3));
    if (ends) a.peers[kPeer3].shutdownWrite();
    NetMsg answer(0, NMT_UNKNOWN);
    ASSERT_TRUE(a.crc.readKind(NMT_HOST_DONE, answer, kPeer2, 10000)) << a.env.log();
    std::uint32_t host = 0, tag = 0;
    ASSERT_TRUE(unpackHostDoneMessage(&answer, host, tag));
    EXPECT_EQ(kPeer3, host);
    EXPECT_EQ(33u, tag);
    // Delivered before the answer went, and nothing more after it.
    EXPECT_EQ(1u, a.d.host.delivered().size());
    EXPECT_EQ(1, a.d.host.removals(kPeer3));
    EXPECT_EQ(nullptr, SocketDB::getInstance().lockStream(libtransport::TCP_LL, kPeer3));
    EXPECT_EQ(!ends, a.env.logHas("LOW_LATENCY: host 127.0.0.3 (daemon process 33), lost as the CRC's host said, still "
                                  "had a stream open here after"))
        << a.env.log();
    EXPECT_EQ(0, a.d.host.removals(kCrcHost));
    EXPECT_TRUE(bExecute);
  }
}

// On a host without the CRC, a peer that resets its stream gave this host up, or went: its
// streams end here and its host leaves this map, but the reset is not reported to the CRC's host,
// whose word rests on what the peer itself reports or what the CRC's host sees. A stream that
// breaks in mid-frame is not reported either (every host sees its peer end it).
TEST(RUDistributor, OffTheCrcsHostAPeersResetEndsItsStreamsAndIsNotReported) {
  const std::uint32_t kPeer4 = ip("127.0.0.4");
  for (const bool reset : {true, false}) {
    SCOPED_TRACE(reset ? "reset" : "ended in mid-frame");
    AmongPeers a({{kPeer3, 33}, {kPeer4, 44}});
    ASSERT_TRUE(a.start()) << a.env.log();
    FakePeer& breaking = a.peers[kPeer3];
    if (reset) {
      breaking.reset();
    } else {
      BlMsg rti(64);
      rti.setRecipient(3, 5);
      rti.setPayloadSize(64);
      std::vector<unsigned char> bytes(rti.getHeaderStart(), rti.getHeaderStart() + rti.getNetMsgLength());
      ASSERT_TRUE(breaking.sendBytes(bytes.data(), bytes.size() / 2));
      breaking.shutdownWrite();
    }
    EXPECT_TRUE(waitUntil([&] { return a.d.host.removals(kPeer3) == 1; }, 5000)) << a.env.log();
    NetMsg told(0, NMT_UNKNOWN);
    EXPECT_EQ(0u, SocketDB::getInstance().fillFailedHostsMessage(told));
    EXPECT_EQ(0, a.d.host.removals(kPeer4));
    EXPECT_EQ(0, a.d.host.removals(kCrcHost));
    EXPECT_TRUE(bExecute);
  }
}

// Short frames that may be kept to go out with the next ones, to a peer that reads nothing and
// one that reads everything: no send waits for the first. Once its stream holds its bound the
// sender is paced; the peer, which takes nothing of what waits for it, is given up after the
// give-up time, and the sender is let go at once. The other peer gets every frame.
TEST(RUDistributor, ASendNeverWaitsForAHostThatTakesNothingWhichIsGivenUp) {
  DaemonEnv env("PDEX.TCP_SOCKET_TIMEOUT=100\nPDEX.TCP_SOCKET_ATTEMPTS=10\nPDEX.CONNECT_TIMEOUT=500\n", kCrcHost);
  Daemon d(kCrcHost, kCrcHost);
  ASSERT_TRUE(d.start());
  FakePeer stalled = joined(kPeer2, 2);
  stalled.setReceiveBuffer(4096);
  FakePeer reader = joined(kPeer3, 3);
  ASSERT_TRUE(waitUntil([] { return tagOf(kPeer2) == 2 && tagOf(kPeer3) == 3; }, 3000));
  std::atomic<int> sent{0}, got{0};
  std::atomic<bool> stop{false}, done{false}, pacedWhileStalledKept{false};
  // A frame read in part when a short wait ran out would leave the reader in mid-frame: it waits
  // long, and ends once everything sent has come (or nothing more comes).
  std::thread drain([&] {
    NetMsg in(4096, NMT_UNKNOWN);
    while (!(done && got >= sent) && reader.readFrame(in, kPeer3, 15000))
      if (in.getKind() == NMT_RTI_MESSAGE) ++got;
  });
  std::thread sending([&] {
    while (d.host.removals(kPeer2) == 0 && !stop) {
      if (d.host.paced(1) && d.host.removals(kPeer2) == 0) pacedWhileStalledKept = true;
      if (!sendPaced(d, {kPeer2, kPeer3}, 1024, 0x42, stop, true)) break;
      ++sent;
    }
    d.ll->flushHeld();
    done = true;
  });
  const bool givenUp =
      env.waitLog("LOW_LATENCY: host 127.0.0.2 acknowledged nothing of what waited for it within the give-up time", 60000);
  stop = true;
  sending.join();
  EXPECT_TRUE(givenUp) << "sent " << sent.load() << "\n" << env.log();
  EXPECT_TRUE(pacedWhileStalledKept.load());
  // Let go once the host it was paced for is gone.
  EXPECT_TRUE(waitUntil([&] { return !d.host.paced(1); }, 5000));
  drain.join();
  EXPECT_EQ(sent.load(), got.load());
  EXPECT_EQ(1, d.host.removals(kPeer2));
  EXPECT_EQ(0, d.host.removals(kPeer3)) << env.log();
}

// A peer daemon that probed its idle stream, as every daemon does, and then says nothing (it
// stopped; its kernel still acknowledges what fits) is given up once it said nothing for the
// give-up time and a probe's interval; a peer that never probed is not judged by its silence.
TEST(RUDistributor, APeerThatProbedAndThenSaysNothingIsGivenUp) {
  // Give-up time 100 ms x 10, probes every 100 ms.
  DaemonEnv env("PDEX.TCP_SOCKET_TIMEOUT=100\nPDEX.TCP_SOCKET_ATTEMPTS=10\nPDEX.CONNECT_TIMEOUT=500\n", kCrcHost);
  Daemon d(kCrcHost, kCrcHost);
  ASSERT_TRUE(d.start());
  FakePeer silent = joined(kPeer2, 2);
  FakePeer mute = joined(kPeer3, 3);
  ASSERT_TRUE(waitUntil([] { return tagOf(kPeer2) == 2 && tagOf(kPeer3) == 3; }, 3000));
  AbonentMsg probe;
  probe.setRecipient(0, 0);
  probe.setAbonents(nullptr, 0);
  const std::int64_t probedAt = nowMs();
  ASSERT_TRUE(silent.sendFrame(probe));
  EXPECT_TRUE(env.waitLog("LOW_LATENCY: host 127.0.0.2 acknowledged nothing of what waited for it within the give-up time", 10000))
      << env.log();
  EXPECT_TRUE(waitUntil([&] { return d.host.removals(kPeer2) == 1; }, 3000));
  // Twice as long again: the peer that never probed, silent since before, is still there.
  const std::int64_t took = nowMs() - probedAt;
  const std::int64_t since = nowMs();
  while (nowMs() - since < 2 * took) ::usleep(100000);
  EXPECT_EQ(0, d.host.removals(kPeer3));
}
