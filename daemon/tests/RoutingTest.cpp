// Routing in the daemon with a stand-in host and fake peer daemons over real sockets: the
// reader thread groups each ring message by host and ships it over TCP or UDP by its delivery
// and queue, grows its buffer for a long message, drops a malformed one, reports failed peers;
// the event handler tells the peers of abonent and federation changes and stops the daemon
// when the last local process has gone.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "daemon/BEDistributor.h"
#include "daemon/FastTimer.h"
#include "daemon/NetMsg.h"
#include "daemon/PdexGlobals.h"
#include "daemon/RcvMsgDisp.h"
#include "daemon/RUDistributor.h"
#include "daemon/SentMsgDisp.h"
#include "daemon/SocketDB.h"
#include "daemon/TCPStream.h"
#include "daemon/UDPMessageHeader.h"
#include "daemon/tests/DaemonTestSupport.h"
#include "tests/support/Process.h"

using namespace pdex;
using namespace pdex::test;
using zorv::test::waitUntil;

namespace {

const std::uint32_t kOwn = ip("127.0.0.5");  // the daemon under test runs on the CRC's host
const std::uint32_t kPeers[3] = {ip("127.0.0.2"), ip("127.0.0.3"), ip("127.0.0.4")};

libtransport::sAbonentID_t id(std::uint32_t host, std::uint8_t local) {
  libtransport::sAbonentID_t a;
  a.host = host;
  a.local = local;
  return a;
}

std::vector<std::uint8_t> rti(std::uint32_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> b(n);
  for (std::uint32_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 31);
  return b;
}

// Recipients: peer 0 abonents 2 and 5, peer 1 abonent 3, peer 2 abonents 1, 4 and 9.
const std::vector<std::vector<std::uint8_t>> kIndexes = {{2, 5}, {3}, {1, 4, 9}};
std::vector<libtransport::sAbonentID_t> recipients() {
  return {id(kPeers[2], 1), id(kPeers[0], 2), id(kPeers[1], 3), id(kPeers[2], 4), id(kPeers[0], 5), id(kPeers[2], 9)};
}

struct UdpCapture {
  UdpCapture(std::uint32_t address, std::uint16_t port) {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = address;
    EXPECT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
  }
  ~UdpCapture() { ::close(fd); }
  std::vector<std::uint8_t> next(int timeoutMs = 3000) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1) return {};
    std::vector<std::uint8_t> b(70000);
    ssize_t r = ::recv(fd, b.data(), b.size(), 0);
    b.resize(r > 0 ? static_cast<std::size_t>(r) : 0);
    return b;
  }
  int fd;
};

// The daemon under test with all four unicast distributors and its reader thread, and one
// fake peer daemon per peer host connected on both TCP ports.
struct Routing {
  Routing() : env("PDEX.TCP_SOCKET_TIMEOUT=100\nPDEX.TCP_SOCKET_ATTEMPTS=20\n", kOwn), host(kOwn) {
    g_host = &host;
    host.addLocal(entry(libtransport::ME_PDEX, 0));
    ll.reset(new RUDistributor(myLogger, myResMgr, kOwn, kOwn, libtransport::TCP_LL));
    bulk.reset(new RUDistributor(myLogger, myResMgr, kOwn, kOwn, libtransport::TCP_BULK));
    beLl.reset(new BEDistributor(myLogger, myResMgr, kOwn, libtransport::UDP_LL));
    beBulk.reset(new BEDistributor(myLogger, myResMgr, kOwn, libtransport::UDP_BULK));
    pdexRULlDistributor = ll.get();
    pdexRUBulkDistributor = bulk.get();
    pdexBELlDistributor = beLl.get();
    pdexBEBulkDistributor = beBulk.get();
    EXPECT_EQ(0u, ll->init());
    EXPECT_EQ(0u, bulk->init());
    EXPECT_TRUE(ll->startReceiverThread());
    EXPECT_TRUE(bulk->startReceiverThread());
    for (int p = 0; p < 3; ++p) {
      join(peerLl[p], kPeers[p], 4000, 100 + p);
      join(peerBulk[p], kPeers[p], 4001, 100 + p);
    }
    for (int p = 0; p < 3; ++p)
      EXPECT_TRUE(waitUntil(
          [&] {
            auto e = SocketDB::getInstance().entriesOf(kPeers[p]);
            return e.size() == 2 && e[0].tag != 0 && e[1].tag != 0;
          },
          3000));
    // Each peer that connected was told of this host's own abonents (its daemon only).
    for (int p = 0; p < 3; ++p) {
      NetMsg in(0, NMT_UNKNOWN);
      std::vector<libtransport::sRemoteMapEntry_t> records;
      EXPECT_TRUE(peerLl[p].readKind(NMT_ABONENTS, in, kPeers[p]) && AbonentMsg::getAbonents(in, &records) &&
                  records.size() == 1 && records[0].state == libtransport::ME_PDEX);
    }
    reader.reset(new ThreadWrapper);
    openRecordLine();
    EXPECT_EQ(0, reader->start(&readerThread, nullptr));
  }
  ~Routing() {
    reader.reset();
    pdexBELlDistributor = pdexBEBulkDistributor = nullptr;
    pdexRULlDistributor = pdexRUBulkDistributor = nullptr;
    beLl.reset();
    beBulk.reset();
    bulk.reset();
    ll.reset();
    SocketDB::getInstance().clearForTests();
    g_host = nullptr;
  }
  libtransport::sRemoteMapEntry_t entry(std::uint32_t state, std::uint8_t local, std::uint32_t federate = 0,
                                        std::uint32_t federation = 0) {
    libtransport::sRemoteMapEntry_t e{};
    e.state = state;
    e.id = id(kOwn, local);
    e.federateId.federate = federate;
    e.federateId.federation = federation;
    return e;
  }
  static void join(FakePeer& p, std::uint32_t from, std::uint16_t port, std::uint32_t pid) {
    EXPECT_TRUE(waitUntil([&] { return p.connect(from, kOwn, port); }, 3000));
    NetMsg init(11, NMT_UNKNOWN);
    makeInit(init, kPdexVersionWord, pid);
    EXPECT_TRUE(p.sendFrame(init));
  }

  DaemonEnv env;
  FakeHost host;
  std::unique_ptr<RUDistributor> ll, bulk;
  std::unique_ptr<BEDistributor> beLl, beBulk;
  FakePeer peerLl[3], peerBulk[3];
  std::unique_ptr<ThreadWrapper> reader;
};

}  // namespace

TEST(Routing, ReliableMessageGoesToEachHostOnceWithOnlyItsAbonents) {
  Routing r;
  struct Case {
    std::uint32_t queue;
    bool bulk;
  } cases[] = {{0, false}, {1, true}, {2, false}};
  std::uint8_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queue);
    const auto bytes = rti(1000 + c.queue, seed++);
    r.host.putRing(c.queue, libtransport::DT_RELIABLE, 7, recipients(), bytes);
    for (int p = 0; p < 3; ++p) {
      NetMsg in(0, NMT_UNKNOWN);
      FakePeer& stream = c.bulk ? r.peerBulk[p] : r.peerLl[p];
      ASSERT_TRUE(stream.readKind(NMT_RTI_MESSAGE, in, kPeers[p]));
      EXPECT_TRUE(in.isCompact());
      EXPECT_EQ(c.queue, static_cast<std::uint32_t>(in.getQueueType()));
      EXPECT_EQ(7u, in.getSender());
      EXPECT_EQ(8u + kIndexes[p].size() + bytes.size(), in.getNetMsgLength());
      ASSERT_EQ(kIndexes[p].size(), in.getRecepients().size());
      for (std::size_t i = 0; i < kIndexes[p].size(); ++i) EXPECT_EQ(kIndexes[p][i], in.getRecepients()[i].local);
      EXPECT_EQ(bytes, std::vector<std::uint8_t>(in.getPayload(), in.getPayload() + in.getPayloadSize()));
    }
  }
}

TEST(Routing, RingMessagesReadTogetherReachEveryHostWholeAndInOrder) {
  Routing r;
  // Many at once, both queues, a few too long to be kept back with the others, a best-effort
  // one between them: the frames kept in a stream leave before any later frame of it.
  const int n = 300;
  std::vector<std::vector<std::uint8_t>> sent(n);
  std::vector<std::uint32_t> queues(n);
  r.host.holdRing(true);
  for (int i = 0; i < n; ++i) {
    queues[i] = (i / 7) % 2;
    sent[i] = rti(i % 50 == 49 ? 70000 : 10 + (i * 37) % 3000, static_cast<std::uint8_t>(i));
    r.host.putRing(queues[i], libtransport::DT_RELIABLE, 7, recipients(), sent[i]);
    if (i == n / 2) r.host.putRing(0, libtransport::DT_BEST_EFFORT, 7, recipients(), rti(20, 0));
  }
  r.host.holdRing(false);
  for (int p = 0; p < 3; ++p) {
    for (std::uint32_t queue : {0u, 1u}) {
      SCOPED_TRACE(std::to_string(p) + (queue ? " bulk" : " low latency"));
      FakePeer& stream = queue ? r.peerBulk[p] : r.peerLl[p];
      NetMsg in(100000, NMT_UNKNOWN);
      for (int i = 0; i < n; ++i) {
        if (queues[i] != queue) continue;
        ASSERT_TRUE(stream.readKind(NMT_RTI_MESSAGE, in, kPeers[p])) << i;
        ASSERT_EQ(sent[i], std::vector<std::uint8_t>(in.getPayload(), in.getPayload() + in.getPayloadSize())) << i;
      }
    }
  }
  EXPECT_EQ(0u, r.host.ringPending());
}

TEST(Routing, BestEffortMessageIsOneCompactDatagramRunPerHost) {
  Routing r;
  UdpCapture ll[3] = {{kPeers[0], 4002}, {kPeers[1], 4002}, {kPeers[2], 4002}};
  UdpCapture bulk[3] = {{kPeers[0], 4003}, {kPeers[1], 4003}, {kPeers[2], 4003}};
  for (std::uint32_t queue : {0u, 1u}) {
    SCOPED_TRACE(queue);
    const auto bytes = rti(3000, static_cast<std::uint8_t>(queue));
    r.host.putRing(queue, libtransport::DT_BEST_EFFORT, 6, recipients(), bytes);
    for (int p = 0; p < 3; ++p) {
      auto d = (queue == 0 ? ll : bulk)[p].next();
      ASSERT_FALSE(d.empty());
      EXPECT_FALSE(UDPMessageHeader(d[0] | d[1] << 8 | d[2] << 16 | static_cast<std::uint32_t>(d[3]) << 24).isFragmented());
      NetMsg in(static_cast<std::uint32_t>(d.size()), NMT_UNKNOWN);
      std::memcpy(in.getHeaderStart(), d.data(), d.size());
      in.setNetMsgLength(static_cast<std::uint32_t>(d.size()));
      ASSERT_EQ(0u, in.parseNetHeader({kPeers[p], false}, kPeers[p]));
      EXPECT_EQ(queue, static_cast<std::uint32_t>(in.getQueueType()));
      ASSERT_EQ(kIndexes[p].size(), in.getRecepients().size());
      EXPECT_EQ(bytes, std::vector<std::uint8_t>(in.getPayload(), in.getPayload() + in.getPayloadSize()));
      EXPECT_TRUE((queue == 0 ? ll : bulk)[p].next(100).empty());
    }
  }
  // Nothing went by TCP.
  NetMsg in(0, NMT_UNKNOWN);
  EXPECT_FALSE(r.peerLl[0].readKind(NMT_RTI_MESSAGE, in, kPeers[0], 200));
}

TEST(Routing, LongRingMessageGrowsTheBufferAndIsReadWhole) {
  Routing r;
  const std::vector<libtransport::sAbonentID_t> to{id(kPeers[1], 4)};
  const auto small = rti(100, 1), large = rti(1024 * 1024, 2);
  r.host.putRing(0, libtransport::DT_RELIABLE, 3, to, small);
  r.host.putRing(0, libtransport::DT_RELIABLE, 3, to, large);
  NetMsg in(2 * 1024 * 1024, NMT_UNKNOWN);
  ASSERT_TRUE(r.peerLl[1].readKind(NMT_RTI_MESSAGE, in, kPeers[1]));
  EXPECT_EQ(small, std::vector<std::uint8_t>(in.getPayload(), in.getPayload() + in.getPayloadSize()));
  ASSERT_TRUE(r.peerLl[1].readKind(NMT_RTI_MESSAGE, in, kPeers[1]));
  EXPECT_EQ(large, std::vector<std::uint8_t>(in.getPayload(), in.getPayload() + in.getPayloadSize()));
  EXPECT_TRUE(r.env.logHas("bytes too small: 1048588 bytes needed"));
}

TEST(Routing, MalformedAndLocalOnlyRingMessagesShipNothing) {
  Routing r;
  r.host.putRingRaw(0, libtransport::DT_RELIABLE, 3, {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3});
  // A recipient of this host other than the daemon gets its copy from the sender itself.
  r.host.putRing(0, libtransport::DT_RELIABLE, 3, {id(kOwn, 4)}, rti(10, 1));
  r.host.putRing(0, libtransport::DT_RELIABLE, 3, {id(kPeers[0], 4)}, rti(10, 9));
  NetMsg in(0, NMT_UNKNOWN);
  ASSERT_TRUE(r.peerLl[0].readKind(NMT_RTI_MESSAGE, in, kPeers[0]));
  EXPECT_EQ(rti(10, 9), std::vector<std::uint8_t>(in.getPayload(), in.getPayload() + in.getPayloadSize()));
  EXPECT_TRUE(r.env.logHas("has no valid recipient list"));
  EXPECT_FALSE(r.peerLl[1].readKind(NMT_RTI_MESSAGE, in, kPeers[1], 200));
}

TEST(Routing, FailedPeerIsReportedToTheOthers) {
  Routing r;
  SocketDB& db = SocketDB::getInstance();
  TCPStream* s = db.lockStream(libtransport::TCP_LL, kPeers[2]);
  ASSERT_NE(nullptr, s);
  ASSERT_TRUE(db.streamFailed(s));
  db.unlockStream(libtransport::TCP_LL, s);
  for (int p = 0; p < 2; ++p) {
    NetMsg in(0, NMT_UNKNOWN);
    ASSERT_TRUE(r.peerLl[p].readKind(NMT_FAILED_HOSTS, in, kPeers[p]));
    std::vector<std::uint32_t> hosts, tags;
    ASSERT_TRUE(unpackHostsFailedMessage(&in, hosts, tags));
    EXPECT_EQ(std::vector<std::uint32_t>{kPeers[2]}, hosts);
    EXPECT_EQ(std::vector<std::uint32_t>{102}, tags);
  }
}

// A federate this host declares lost (a reader that stopped) is told to every peer with the
// handles its entry holds, so that crc and the members on other hosts learn who was lost.
TEST(Routing, ALostEntryReachesEveryPeerWithTheFederateItHeld) {
  Routing r;
  r.host.addLocal(r.entry(libtransport::ME_LRC_DISCONNECTED, 5, 7, 3));
  libtransport::sSignalData_t lost;
  lost.abonent = id(kOwn, 5);
  lost.state = libtransport::ME_LRC_DISCONNECTED;
  myAsyncHandler(lost);
  for (int p = 0; p < 3; ++p) {
    NetMsg in(0, NMT_UNKNOWN);
    ASSERT_TRUE(r.peerLl[p].readKind(NMT_ABONENTS, in, kPeers[p]));
    std::vector<libtransport::sRemoteMapEntry_t> records;
    ASSERT_TRUE(AbonentMsg::getAbonents(in, &records));
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(static_cast<std::uint32_t>(libtransport::ME_LRC_DISCONNECTED), records[0].state);
    EXPECT_EQ(5u, records[0].id.local);
    EXPECT_EQ(7u, records[0].federateId.federate);
    EXPECT_EQ(3u, records[0].federateId.federation);
  }
  EXPECT_TRUE(bExecute);
}

TEST(Routing, AbonentAndFederationChangesReachEveryPeerAndTheLastLeaverStopsTheDaemon) {
  Routing r;
  r.host.addLocal(r.entry(libtransport::ME_FEDERATE_JOINED, 4, 12, 3));
  libtransport::sSignalData_t joined;
  joined.abonent = id(kOwn, 4);
  joined.state = libtransport::ME_FEDERATE_JOINED;
  myAsyncHandler(joined);
  libtransport::sSignalData_t created;
  created.abonent = libtransport::sDefAbonentID;
  created.state = libtransport::ME_FEDERATION_CREATED;
  created.value = 3;
  myAsyncHandler(created);
  for (int p = 0; p < 3; ++p) {
    NetMsg in(0, NMT_UNKNOWN);
    ASSERT_TRUE(r.peerLl[p].readKind(NMT_ABONENTS, in, kPeers[p]));
    std::vector<libtransport::sRemoteMapEntry_t> records;
    ASSERT_TRUE(AbonentMsg::getAbonents(in, &records));
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(static_cast<std::uint32_t>(libtransport::ME_FEDERATE_JOINED), records[0].state);
    EXPECT_EQ(kOwn, records[0].id.host);
    EXPECT_EQ(4u, records[0].id.local);
    EXPECT_EQ(12u, records[0].federateId.federate);
    EXPECT_EQ(3u, records[0].federateId.federation);
    ASSERT_TRUE(r.peerLl[p].readKind(NMT_FEDERATIONS, in, kPeers[p]));
    std::vector<std::uint32_t> feds;
    EXPECT_EQ(1, FedMsg::getFederations(in, &feds));
    EXPECT_EQ(std::vector<std::uint32_t>{3}, feds);
  }
  EXPECT_TRUE(bExecute);
  // The last LRC leaves: its change still reaches the peers, then the daemon stops.
  r.host.setLocalCount(1);
  libtransport::sSignalData_t left;
  left.abonent = id(kOwn, 4);
  left.state = libtransport::ME_REMOVED;
  myAsyncHandler(left);
  for (int p = 0; p < 3; ++p) {
    NetMsg in(0, NMT_UNKNOWN);
    ASSERT_TRUE(r.peerLl[p].readKind(NMT_ABONENTS, in, kPeers[p]));
    std::vector<libtransport::sRemoteMapEntry_t> records;
    ASSERT_TRUE(AbonentMsg::getAbonents(in, &records));
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(static_cast<std::uint32_t>(libtransport::ME_REMOVED), records[0].state);
    EXPECT_EQ(0u, records[0].federateId.federate);
  }
  EXPECT_FALSE(bExecute);
  EXPECT_TRUE(r.env.logHas("Only 1 local abonent is left"));
}

// Once a host is given up, every message still on its way to it finds no stream: that is said
// once, and again at most once a second with the number left out, not once per message.
TEST(Routing, MessagesForAHostWithoutAStreamAreToldOnceNotOneByOne) {
  Routing r;
  SocketDB& db = SocketDB::getInstance();
  TCPStream* s = db.lockStream(libtransport::TCP_LL, kPeers[2]);
  ASSERT_NE(nullptr, s);
  ASSERT_TRUE(db.streamFailed(s));
  db.unlockStream(libtransport::TCP_LL, s);
  constexpr int kMessages = 3000;
  r.host.holdRing(true);
  for (int i = 0; i < kMessages; ++i) r.host.putRing(0, libtransport::DT_RELIABLE, 7, {id(kPeers[2], 1)}, rti(40, 1));
  // The last one is for a peer that still has its stream: once it is there, every one before it
  // has been shipped or dropped.
  r.host.putRing(0, libtransport::DT_RELIABLE, 7, {id(kPeers[0], 1)}, rti(40, 2));
  libtransport::FastTimer timer;
  timer.restart();
  r.host.holdRing(false);
  NetMsg in(0, NMT_UNKNOWN);
  ASSERT_TRUE(r.peerLl[0].readKind(NMT_RTI_MESSAGE, in, kPeers[0], 60000));
  const double seconds = timer.getElapsed();
  const std::string log = r.env.log();
  int lines = 0;
  for (auto at = log.find("No connected stream to host 127.0.0.4"); at != std::string::npos;
       at = log.find("No connected stream to host 127.0.0.4", at + 1))
    ++lines;
  EXPECT_GE(lines, 1);
  EXPECT_LE(lines, 2 + static_cast<int>(seconds)) << "in " << seconds << " s";
}

// A daemon that has left its map is stopping: what a peer still tells it is not applied, and
// that is no error.
TEST(Routing, RecordsThatReachADaemonLeavingItsMapAreNoError) {
  Routing r;
  r.host.leaveMap();
  AbonentMsg records;
  std::vector<libtransport::sRemoteMapEntry_t> mine{r.entry(libtransport::ME_REMOVED, 3)};
  mine[0].id.host = kPeers[1];
  records.setRecipient(0, 0);
  records.setAbonents(&mine);
  ASSERT_TRUE(r.peerLl[1].sendFrame(records));
  EXPECT_TRUE(r.env.waitLog("The daemon has left its address map: <Абонент> from host 127.0.0.3 is not applied"))
      << r.env.log();
  const std::string log = r.env.log();
  EXPECT_EQ(std::string::npos, log.find("cannot be applied")) << log;
  EXPECT_EQ(std::string::npos, log.find("was not handled")) << log;
}

// The CRC's host gives a newcomer its copy of the map, taken when the newcomer came; a third
// host tells the newcomer of its own abonents once the newcomer has connected to it, which may
// be before that copy arrives. The copy then does not undo what the third host told: a federate
// that joined meanwhile stays in the map (before, every message to it found no abonent and was
// lost without a word). What the CRC's host tells of a federate the map holds, a loss or a new
// handle, still applies, and so does its word on abonents the map lacks or on a host that has
// not told of itself.
TEST(Routing, TheCrcHostsCopyOfTheMapDoesNotUndoWhatAHostToldOfItself) {
  DaemonEnv env("PDEX.TCP_SOCKET_TIMEOUT=100\nPDEX.TCP_SOCKET_ATTEMPTS=20\n", kOwn);
  FakeHost host(kOwn);
  g_host = &host;
  const std::uint32_t crcHost = kPeers[0], third = kPeers[1], silent = kPeers[2];
  for (std::uint32_t h : kPeers) ASSERT_EQ(0u, host.addHost(h));
  RcvMsgDisp disp(myLogger, myResMgr, libtransport::TCP_LL, crcHost);
  TCPStream stream(myLogger, myResMgr, 100, 1);
  using Record = libtransport::sRemoteMapEntry_t;
  auto record = [](std::uint32_t at, std::uint8_t local, std::uint32_t state, std::uint32_t federate,
                   std::uint32_t federation) {
    Record r{};
    r.state = state;
    r.id = id(at, local);
    r.federateId.federate = federate;
    r.federateId.federation = federation;
    return r;
  };
  auto tell = [&](std::uint32_t from, std::vector<Record> records) {
    AbonentMsg m;
    m.setRecipient(0, 0);
    m.setAbonents(&records);
    std::memcpy(disp.getReceiveMessage()->getBuffer(), m.getHeaderStart(), m.getNetMsgLength());
    return disp.handleNetwork(from, {kOwn, false}, &stream);
  };
  auto held = [&](std::uint32_t at, std::uint8_t local) {
    for (const Record& r : host.remote())
      if (r.id.host == at && r.id.local == local) return r;
    return Record{};
  };
  using libtransport::ME_FEDERATE_JOINED;
  using libtransport::ME_LRC_CONNECTED;
  using libtransport::ME_LRC_DISCONNECTED;
  ASSERT_EQ(0u, tell(third, {record(third, 5, ME_FEDERATE_JOINED, 7, 3), record(third, 6, ME_FEDERATE_JOINED, 8, 3)}));
  ASSERT_EQ(0u, tell(silent, {}));
  struct Case {
    const char* what;
    Record told;  // by the CRC's host
    Record held;  // what the map holds then
  };
  const Case cases[] = {
      {"an older record of a federate that joined meanwhile", record(third, 5, ME_LRC_CONNECTED, 0, 0),
       record(third, 5, ME_FEDERATE_JOINED, 7, 3)},
      {"a federate the CRC declared lost", record(third, 5, ME_LRC_DISCONNECTED, 7, 3),
       record(third, 5, ME_LRC_DISCONNECTED, 7, 3)},
      {"a federate's new handle after a restore", record(third, 6, ME_FEDERATE_JOINED, 9, 3),
       record(third, 6, ME_FEDERATE_JOINED, 9, 3)},
      {"an abonent the map lacks", record(third, 8, ME_FEDERATE_JOINED, 4, 3), record(third, 8, ME_FEDERATE_JOINED, 4, 3)},
      {"an abonent of a host that has told nothing of itself", record(silent, 2, ME_FEDERATE_JOINED, 5, 3),
       record(silent, 2, ME_FEDERATE_JOINED, 5, 3)},
  };
  for (const Case& c : cases) {
    // A copy of the map as the CRC's host sends it: the row's record among its own daemon's.
    EXPECT_EQ(0u, tell(crcHost, {record(crcHost, 0, libtransport::ME_PDEX, 0, 0), c.told})) << c.what;
    const Record r = held(c.held.id.host, c.held.id.local);
    EXPECT_EQ(c.held.state, r.state) << c.what;
    EXPECT_EQ(c.held.federateId.federate, r.federateId.federate) << c.what;
    EXPECT_EQ(c.held.federateId.federation, r.federateId.federation) << c.what;
  }
  EXPECT_TRUE(env.logHas("1 abonent records from the CRC's host 127.0.0.2 are older than what their own hosts told"))
      << env.log();
  g_host = nullptr;
}
