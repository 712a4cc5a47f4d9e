// The stream registry with real streams to peers on loopback addresses: replacement of a
// peer's streams, failures of tagged and untagged streams, failed-peer reports, and deletion
// only once nobody holds a stream.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "daemon/NetMsg.h"
#include "daemon/PdexGlobals.h"
#include "daemon/SocketDB.h"
#include "daemon/TCPStream.h"
#include "daemon/tests/DaemonTestSupport.h"

using namespace pdex;
using namespace pdex::test;
using libtransport::TCP_BULK;
using libtransport::TCP_LL;

namespace {

const std::uint32_t kOwn = ip("127.0.0.1");
const std::uint32_t kHostA = ip("127.0.0.2");
const std::uint32_t kHostB = ip("127.0.0.3");

class SocketDBTest : public ::testing::Test {
 protected:
  SocketDBTest() : env(""), listenA(kHostA, 4800), listenB(kHostB, 4800) {}
  ~SocketDBTest() override { SocketDB::getInstance().clearForTests(); }

  // A registered stream to host; the caller holds the registration's reference.
  TCPStream* connectTo(std::uint32_t host, libtransport::eNetTransport_t nt, bool* replaced = nullptr) {
    auto* s = new TCPStream(myLogger, myResMgr, 100, 3);
    EXPECT_EQ(0u, s->connect(host, 4800, kOwn, 0));
    peers.push_back(std::make_unique<FakePeer>((host == kHostA ? listenA : listenB).accept()));
    bool r = SocketDB::getInstance().registerStream(nt, s);
    if (replaced) *replaced = r;
    return s;
  }
  void release(TCPStream* s, libtransport::eNetTransport_t nt) { SocketDB::getInstance().unlockStream(nt, s); }

  DaemonEnv env;
  FakeListener listenA, listenB;
  std::vector<std::unique_ptr<FakePeer>> peers;
  SocketDB& db = SocketDB::getInstance();
};

}  // namespace

TEST_F(SocketDBTest, NewConnectionReplacesTheTaggedPairOfItsPeer) {
  TCPStream* ll = connectTo(kHostA, TCP_LL);
  TCPStream* bulk = connectTo(kHostA, TCP_BULK);
  db.setTag(ll, 100);
  db.setTag(bulk, 100);
  release(ll, TCP_LL);
  release(bulk, TCP_BULK);
  std::vector<std::uint32_t> hosts;
  db.getPeers(&hosts);
  EXPECT_EQ(std::vector<std::uint32_t>{kHostA}, hosts);

  bool replaced = false;
  TCPStream* again = connectTo(kHostA, TCP_LL, &replaced);
  EXPECT_TRUE(replaced);
  // The old pair is marked together: the bulk stream is no longer handed out.
  TCPStream* got = db.lockStream(TCP_LL, kHostA);
  EXPECT_EQ(again, got);
  release(got, TCP_LL);
  EXPECT_EQ(nullptr, db.lockStream(TCP_BULK, kHostA));
  // It is deleted once the new peer process has its pair complete.
  EXPECT_FALSE(peers[0]->closedWithin(50));
  TCPStream* againBulk = connectTo(kHostA, TCP_BULK);
  db.setTag(again, 101);
  db.setTag(againBulk, 101);
  release(again, TCP_LL);
  release(againBulk, TCP_BULK);
  EXPECT_TRUE(peers[0]->closedWithin(2000));
  EXPECT_TRUE(peers[1]->closedWithin(2000));
  EXPECT_EQ(2u, db.entriesOf(kHostA).size());
}

TEST_F(SocketDBTest, FailureOfATaggedStreamTakesItsPairAndIsReportedOnce) {
  TCPStream* ll = connectTo(kHostA, TCP_LL);
  TCPStream* bulk = connectTo(kHostA, TCP_BULK);
  db.setTag(ll, 7);
  db.setTag(bulk, 7);
  TCPStream* other = connectTo(kHostB, TCP_LL);
  EXPECT_TRUE(db.streamFailed(ll));
  EXPECT_FALSE(db.streamFailed(bulk));
  EXPECT_EQ(nullptr, db.lockStream(TCP_LL, kHostA));
  EXPECT_EQ(nullptr, db.lockStream(TCP_BULK, kHostA));
  std::vector<std::uint32_t> hosts;
  db.getPeers(&hosts);
  EXPECT_EQ(std::vector<std::uint32_t>{kHostB}, hosts);

  // Still held: not deleted until given back.
  EXPECT_FALSE(peers[0]->closedWithin(100));
  release(ll, TCP_LL);
  release(bulk, TCP_BULK);
  EXPECT_TRUE(peers[0]->closedWithin(2000));

  NetMsg report(0, NMT_UNKNOWN);
  EXPECT_EQ(1u, db.fillFailedHostsMessage(report));
  NetMsg again(0, NMT_UNKNOWN);
  EXPECT_EQ(0u, db.fillFailedHostsMessage(again));
  NetMsg in(0, NMT_UNKNOWN);
  std::memcpy(in.getBuffer(), report.getHeaderStart(), report.getNetMsgLength());
  ASSERT_EQ(0u, in.parseNetHeader({kOwn, false}, kOwn));
  std::vector<std::uint32_t> h, t;
  ASSERT_TRUE(unpackHostsFailedMessage(&in, h, t));
  EXPECT_EQ(std::vector<std::uint32_t>{kHostA}, h);
  EXPECT_EQ(std::vector<std::uint32_t>{7}, t);
  release(other, TCP_LL);
}

// A stream that ended cleanly while its pair is usable goes alone, reported nowhere; its failure
// afterwards (a write to it refused) takes nothing more. The pair's own end then takes the host.
TEST_F(SocketDBTest, AStreamThatEndedBeforeItsPairLeavesThePairToItsOwnEnd) {
  TCPStream* ll = connectTo(kHostA, TCP_LL);
  TCPStream* bulk = connectTo(kHostA, TCP_BULK);
  db.setTag(ll, 7);
  db.setTag(bulk, 7);
  EXPECT_TRUE(db.streamEnded(bulk));
  EXPECT_FALSE(db.streamEnded(bulk));
  EXPECT_FALSE(db.streamFailed(bulk));
  EXPECT_EQ(nullptr, db.lockStream(TCP_BULK, kHostA));
  TCPStream* got = db.lockStream(TCP_LL, kHostA);
  EXPECT_EQ(ll, got);
  release(got, TCP_LL);
  NetMsg report(0, NMT_UNKNOWN);
  EXPECT_EQ(0u, db.fillFailedHostsMessage(report));
  // The last of the pair has nothing left to hand over to: it is a failure of the host.
  EXPECT_FALSE(db.streamEnded(ll));
  EXPECT_TRUE(db.streamFailed(ll));
  EXPECT_EQ(1u, db.fillFailedHostsMessage(report));
  release(ll, TCP_LL);
  release(bulk, TCP_BULK);
  EXPECT_TRUE(peers[0]->closedWithin(2000));
  EXPECT_TRUE(peers[1]->closedWithin(2000));
}

TEST_F(SocketDBTest, UntaggedFailureMarksOnlyThatStream) {
  TCPStream* ll = connectTo(kHostA, TCP_LL);
  TCPStream* bulk = connectTo(kHostA, TCP_BULK);
  EXPECT_TRUE(db.streamFailed(ll));
  NetMsg report(0, NMT_UNKNOWN);
  EXPECT_EQ(0u, db.fillFailedHostsMessage(report));
  TCPStream* b = db.lockStream(TCP_BULK, kHostA);
  EXPECT_EQ(bulk, b);
  release(b, TCP_BULK);
  release(ll, TCP_LL);
  release(bulk, TCP_BULK);
}

TEST_F(SocketDBTest, NewestMarkedStreamHidesOlderUsableOnes) {
  TCPStream* older = connectTo(kHostA, TCP_LL);
  release(older, TCP_LL);
  TCPStream* newer = connectTo(kHostA, TCP_LL);
  db.streamFailed(newer);
  EXPECT_EQ(nullptr, db.lockStream(TCP_LL, kHostA));
  release(newer, TCP_LL);
}

TEST_F(SocketDBTest, FailedHostsMessageMarksThePeerProcessItNames) {
  TCPStream* ll = connectTo(kHostA, TCP_LL);
  TCPStream* bulk = connectTo(kHostA, TCP_BULK);
  db.setTag(ll, 55);
  db.setTag(bulk, 55);
  release(ll, TCP_LL);
  release(bulk, TCP_BULK);
  EXPECT_FALSE(db.hostFailed(kHostA, 56));
  EXPECT_FALSE(db.hostFailed(kHostA, 0));
  EXPECT_TRUE(db.hostFailed(kHostA, 55));
  EXPECT_TRUE(peers[0]->closedWithin(2000));
}

TEST_F(SocketDBTest, ReadySetsBorrowAndGiveBack) {
  TCPStream* a = connectTo(kHostA, TCP_LL);
  TCPStream* b = connectTo(kHostB, TCP_LL);
  release(a, TCP_LL);
  release(b, TCP_LL);
  fd_set set;
  std::vector<TCPStream*> out;
  EXPECT_EQ(std::max(a->getDescriptor(), b->getDescriptor()), db.fillFdSet(TCP_LL, &set, out));
  EXPECT_EQ(2u, out.size());
  EXPECT_EQ(1, a->getRefCount());
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(b->getDescriptor(), &ready);
  db.extractSockets(TCP_LL, &ready, out);
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(b, out[0]);
  EXPECT_EQ(0, a->getRefCount());
  release(b, TCP_LL);
  db.shutdown(TCP_LL);
  EXPECT_EQ(nullptr, db.lockStream(TCP_LL, kHostA));
  EXPECT_EQ(nullptr, db.lockStream(TCP_LL, kHostB));
}
