// TCP streams over loopback in the test's own network namespace: frames that arrive in
// pieces, frames bigger than the receive buffer, frames read ahead, refused length words, a
// full send buffer, frames kept to go out together, failed connections and resets.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "daemon/LogLimiter.h"
#include "daemon/NetMsg.h"
#include "daemon/PdexGlobals.h"
#include "daemon/TCPStream.h"
#include "daemon/tests/DaemonTestSupport.h"
#include "tests/support/Process.h"

using namespace pdex;
using namespace pdex::test;

namespace {

const std::uint32_t kDaemon = ip("127.0.0.1");
const std::uint32_t kPeer = ip("127.0.0.2");
const std::uint16_t kPort = 4700;

// A daemon-side stream accepted from a raw peer.
struct Pair {
  std::unique_ptr<TCPSocket> listener;
  std::unique_ptr<TCPStream> stream;
  FakePeer peer;
};

Pair accepted() {
  Pair p;
  p.listener.reset(new TCPSocket(myLogger, myResMgr, kDaemon, kPort, 8, 0));
  EXPECT_TRUE(p.peer.connect(kPeer, kDaemon, kPort));
  p.stream.reset(new TCPStream(myLogger, myResMgr, 100, 3));
  EXPECT_EQ(0u, p.stream->connect(*p.listener));
  p.stream->setOptions(libtransport::TCP_LL);
  EXPECT_EQ(kPeer, p.stream->getPeerAddress());
  return p;
}

// Receives until a frame is in or the time runs out.
std::uint32_t receiveWithin(TCPStream& s, NetMsg& out, int timeoutMs = 3000) {
  std::uint32_t rc = SE_TIMEOUT;
  zorv::test::waitUntil([&] { return (rc = s.receive(&out)) != SE_TIMEOUT; }, timeoutMs);
  return rc;
}

// Bytes waiting at a socket, not yet read.
int unread(int fd) {
  int n = -1;
  return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

}  // namespace

TEST(TCPStream, FrameArrivingInPiecesCompletesWhole) {
  DaemonEnv env("");
  Pair p = accepted();
  NetMsg init(11, NMT_UNKNOWN);
  packInitMessage(&init, kPdexVersionWord, 77);
  const unsigned char* bytes = init.getHeaderStart();
  NetMsg out(0, NMT_UNKNOWN);
  // Each piece is waiting at the socket before the stream reads, and is gone from it after:
  // the stream has taken it into the frame it reassembles.
  const int fd = p.stream->getDescriptor();
  ASSERT_TRUE(p.peer.sendBytes(bytes, 2));
  ASSERT_TRUE(zorv::test::waitUntil([&] { return unread(fd) == 2; }, 3000));
  EXPECT_EQ(SE_TIMEOUT, p.stream->receive(&out));
  EXPECT_EQ(0, unread(fd));
  ASSERT_TRUE(p.peer.sendBytes(bytes + 2, 9));
  ASSERT_TRUE(zorv::test::waitUntil([&] { return unread(fd) == 9; }, 3000));
  EXPECT_EQ(SE_TIMEOUT, p.stream->receive(&out));
  EXPECT_EQ(0, unread(fd));
  ASSERT_TRUE(p.peer.sendBytes(bytes + 11, 6));
  ASSERT_EQ(0u, receiveWithin(*p.stream, out));
  ASSERT_EQ(0u, out.parseNetHeader({kDaemon, false}, kDaemon));
  std::uint32_t version = 0, pid = 0;
  ASSERT_TRUE(unpackInitMessage(&out, version, pid));
  EXPECT_EQ(77u, pid);
}

TEST(TCPStream, FrameBiggerThanTheReceiveBufferIsDeliveredWhole) {
  DaemonEnv env("");
  Pair p = accepted();
  const std::uint32_t size = 50000;
  BlMsg big(size);
  for (std::uint32_t i = 0; i < size; ++i) big.getPayload()[i] = static_cast<unsigned char>(i * 7);
  big.setRecipient(3, 4);
  big.setPayloadSize(size);
  std::thread writer([&] { p.peer.sendFrame(big); });
  NetMsg out(0, NMT_UNKNOWN);
  ASSERT_EQ(0u, receiveWithin(*p.stream, out));
  writer.join();
  EXPECT_EQ(out.getNetMsgLength() + NetMsg::kHeaderRoom, out.getBufferSize());
  ASSERT_EQ(0u, out.parseNetHeader({kDaemon, false}, kDaemon));
  ASSERT_EQ(size, out.getPayloadSize());
  EXPECT_EQ(0, std::memcmp(big.getPayload(), out.getPayload(), size));
  // The next, small frame still goes through on the swapped buffer.
  NetMsg init(11, NMT_UNKNOWN);
  packInitMessage(&init, kPdexVersionWord, 5);
  ASSERT_TRUE(p.peer.sendFrame(init));
  ASSERT_EQ(0u, receiveWithin(*p.stream, out));
  EXPECT_EQ(17u, out.getNetMsgLength());
}

TEST(TCPStream, LengthWordsOutsideTheLegalFramesDropTheStream) {
  DaemonEnv env("");
  for (std::uint32_t length : {0u, 6u, NetMsg::kMaxFrameLength + 1, 300000001u}) {
    // Each row is a peer of its own, not a repetition the daemon would leave out of its log.
    LogLimiter::instance().reset();
    Pair p = accepted();
    ASSERT_TRUE(p.peer.sendBytes(&length, 4));
    NetMsg out(0, NMT_UNKNOWN);
    EXPECT_EQ(SE_NOT_CONNECTED, receiveWithin(*p.stream, out)) << length;
    EXPECT_TRUE(env.logHas("sent a frame length of " + std::to_string(length) + " bytes")) << length;
  }
}

TEST(TCPStream, FramesReadAheadComeOutWholeAndInOrderWhereverTheBytesBreak) {
  DaemonEnv env("");
  Pair p = accepted();
  // Three frames, the middle one long enough to be read straight into its own buffer.
  std::vector<unsigned char> bytes;
  std::vector<std::uint32_t> sizes;
  auto add = [&](const NetMsg& m) {
    const unsigned char* b = m.getHeaderStart();
    bytes.insert(bytes.end(), b, b + m.getNetMsgLength());
    sizes.push_back(m.getNetMsgLength());
  };
  NetMsg first(11, NMT_UNKNOWN), last(11, NMT_UNKNOWN);
  packInitMessage(&first, kPdexVersionWord, 1);
  packInitMessage(&last, kPdexVersionWord, 3);
  const std::uint32_t longSize = 150000;
  BlMsg middle(longSize);
  for (std::uint32_t i = 0; i < longSize; ++i) middle.getPayload()[i] = static_cast<unsigned char>(i * 13);
  middle.setRecipient(3, 4);
  middle.setPayloadSize(longSize);
  add(first);
  add(middle);
  add(last);
  const std::uint32_t total = static_cast<std::uint32_t>(bytes.size());
  // Every frame complete in the stream's buffer comes out before the buffer is left
  // waiting; a frame cut anywhere (in its length word, its header, its body) completes
  // with the bytes that follow.
  const std::uint32_t cuts[] = {1, 2, 3, 4, 5, sizes[0] - 1, sizes[0], sizes[0] + 1, sizes[0] + 3, sizes[0] + 4,
                                sizes[0] + 70000, sizes[0] + sizes[1] - 1, sizes[0] + sizes[1],
                                sizes[0] + sizes[1] + 2, total - 1};
  NetMsg out(0, NMT_UNKNOWN);
  for (std::uint32_t cut : cuts) {
    SCOPED_TRACE(cut);
    std::vector<std::uint32_t> got;
    // What one wake-up of the receiver thread takes: a read, then every frame left complete.
    auto takeAll = [&] {
      std::uint32_t rc = p.stream->receive(&out, true);
      while (rc == SE_SUCCESS) {
        got.push_back(out.getNetMsgLength());
        const std::uint32_t at = got.size() == 1 ? 0 : got.size() == 2 ? sizes[0] : sizes[0] + sizes[1];
        EXPECT_EQ(0, std::memcmp(out.getHeaderStart(), bytes.data() + at, out.getNetMsgLength()));
        rc = p.stream->receiveBuffered(&out);
      }
      return rc;
    };
    ASSERT_TRUE(p.peer.sendBytes(bytes.data(), cut));
    std::uint32_t rc = SE_TIMEOUT;
    zorv::test::waitUntil([&] { return (rc = takeAll()) != SE_TIMEOUT || unread(p.stream->getDescriptor()) == 0; },
                          3000);
    EXPECT_EQ(SE_TIMEOUT, rc);
    // Nothing complete is left behind in the stream's own buffer, and the cut frame is not out.
    EXPECT_EQ(SE_TIMEOUT, p.stream->receiveBuffered(&out));
    EXPECT_LT(got.size(), 3u);
    std::thread rest([&] { p.peer.sendBytes(bytes.data() + cut, total - cut); });
    zorv::test::waitUntil([&] { return takeAll() != SE_TIMEOUT || got.size() == 3; }, 5000);
    rest.join();
    EXPECT_EQ(sizes, got);
  }
  // A refused length word behind a sound frame drops the stream once its turn comes (said even
  // where an earlier test of this program said it of the same peer).
  LogLimiter::instance().reset();
  std::uint32_t bad = 3;
  std::vector<unsigned char> tail(bytes.begin(), bytes.begin() + sizes[0]);
  tail.insert(tail.end(), reinterpret_cast<unsigned char*>(&bad), reinterpret_cast<unsigned char*>(&bad) + 4);
  ASSERT_TRUE(p.peer.sendBytes(tail.data(), tail.size()));
  std::uint32_t rc = SE_TIMEOUT;
  zorv::test::waitUntil([&] { return (rc = p.stream->receive(&out, true)) != SE_TIMEOUT; }, 3000);
  EXPECT_EQ(SE_SUCCESS, rc);
  EXPECT_EQ(SE_NOT_CONNECTED, p.stream->receiveBuffered(&out));
  EXPECT_TRUE(env.logHas("sent a frame length of 3 bytes"));
}

TEST(TCPStream, LongAndShortFramesMixedComeOutWholeAndInOrder) {
  DaemonEnv env("");
  Pair p = accepted();
  // Long frames (read straight into their buffers) between short ones (read ahead), sent in
  // one go, several times over: the receiving buffers change hands and grow as frames come.
  const std::uint32_t lengths[] = {20, 150000, 30, 20000, 9000, 11, 100000, 70000, 40, 65536, 8200, 15};
  std::vector<unsigned char> bytes;
  std::vector<std::vector<unsigned char>> frames;
  std::uint32_t seed = 0;
  for (std::uint32_t length : lengths) {
    BlMsg m(length);
    for (std::uint32_t i = 0; i < length; ++i) m.getPayload()[i] = static_cast<unsigned char>(seed + i * 31);
    ++seed;
    m.setRecipient(3, 4);
    m.setPayloadSize(length);
    const unsigned char* b = m.getHeaderStart();
    frames.emplace_back(b, b + m.getNetMsgLength());
    bytes.insert(bytes.end(), b, b + m.getNetMsgLength());
  }
  NetMsg out(0, NMT_UNKNOWN);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::thread writer([&] { p.peer.sendBytes(bytes.data(), bytes.size()); });
    std::size_t got = 0;
    zorv::test::waitUntil(
        [&] {
          std::uint32_t rc = p.stream->receive(&out, true);
          while (rc == SE_SUCCESS && got < frames.size()) {
            EXPECT_EQ(frames[got].size(), out.getNetMsgLength()) << got;
            EXPECT_EQ(0, std::memcmp(out.getHeaderStart(), frames[got].data(), frames[got].size())) << got;
            ++got;
            rc = p.stream->receiveBuffered(&out);
          }
          EXPECT_NE(SE_NOT_CONNECTED, rc);
          return got == frames.size();
        },
        10000);
    writer.join();
    EXPECT_EQ(frames.size(), got);
    EXPECT_EQ(SE_TIMEOUT, p.stream->receiveBuffered(&out));
  }
}

// What a full socket does not take of a frame waits in the stream, and so does every frame
// after it: flushes send them whole, in order, from the first byte the socket did not take.
TEST(TCPStream, WhatAFullSocketDoesNotTakeWaitsInTheStreamInOrder) {
  DaemonEnv env("PDEX.TCP_SEND_BUFFSIZE=65536\n");
  Pair p = accepted();
  p.peer.setReceiveBuffer(65536);
  const std::uint32_t size = 1024 * 1024;
  BlMsg big(size);
  for (std::uint32_t i = 0; i < size; ++i) big.getPayload()[i] = static_cast<unsigned char>(i % 251);
  big.setRecipient(1, 2);
  big.setPayloadSize(size);
  EXPECT_EQ(SE_TIMEOUT, p.stream->send(&big));
  EXPECT_TRUE(p.stream->holdsFrames());
  EXPECT_LT(p.stream->queuedBytes(), static_cast<std::uint64_t>(big.getNetMsgLength()));
  // Behind it, whether sent or only queued, and whatever the message holds afterwards.
  BlMsg small(100);
  std::memset(small.getPayload(), 0x11, 100);
  small.setRecipient(1, 2);
  small.setPayloadSize(100);
  EXPECT_EQ(SE_TIMEOUT, p.stream->send(&small));
  std::memset(small.getPayload(), 0x22, 100);
  EXPECT_EQ(SE_SUCCESS, p.stream->queue(&small));
  std::memset(big.getPayload(), 0, size);
  std::memset(small.getPayload(), 0, 100);
  std::vector<std::vector<unsigned char>> got;
  std::thread reader([&] {
    NetMsg in(size, NMT_UNKNOWN);
    for (int i = 0; i < 3; ++i) {
      if (!p.peer.readFrame(in, kPeer, 10000)) {
        ADD_FAILURE() << "peer read failed";
        return;
      }
      got.emplace_back(in.getPayload(), in.getPayload() + in.getPayloadSize());
    }
  });
  std::uint32_t rc = SE_TIMEOUT;
  for (int i = 0; i < 100000 && rc == SE_TIMEOUT; ++i) {
    p.stream->isPending(PENDING_WRITE, 100);
    rc = p.stream->flush();
  }
  EXPECT_EQ(0u, rc);
  EXPECT_FALSE(p.stream->holdsFrames());
  EXPECT_EQ(0u, p.stream->queuedBytes());
  reader.join();
  ASSERT_EQ(3u, got.size());
  ASSERT_EQ(size, got[0].size());
  for (std::uint32_t i = 0; i < size; ++i)
    if (got[0][i] != static_cast<unsigned char>(i % 251)) {
      ADD_FAILURE() << "byte " << i << " of the long frame";
      break;
    }
  EXPECT_EQ(std::vector<unsigned char>(100, 0x11), got[1]);
  EXPECT_EQ(std::vector<unsigned char>(100, 0x22), got[2]);
  EXPECT_EQ(3u, p.stream->getFramesSent());
}

TEST(TCPStream, FramesKeptGoOutTogetherAndBeforeAnyLaterFrame) {
  DaemonEnv env("PDEX.TCP_SEND_BUFFSIZE=65536\n");
  Pair p = accepted();
  p.peer.setReceiveBuffer(65536);
  // The socket's buffer alone decides what it takes at once.
  p.stream->limitUnsent(16 * 1024 * 1024);
  // A frame of `netLength` bytes whose payload tells it apart.
  std::vector<std::unique_ptr<BlMsg>> made;
  auto frame = [&](std::uint32_t netLength) {
    made.emplace_back(new BlMsg(netLength));
    BlMsg& m = *made.back();
    m.setRecipient(1, 2);
    m.setPayloadSize(0);
    const std::uint32_t payload = netLength - m.getNetMsgLength();
    for (std::uint32_t i = 0; i < payload; ++i) m.getPayload()[i] = static_cast<unsigned char>(made.size() * 31 + i);
    m.setPayloadSize(payload);
    EXPECT_EQ(netLength, m.getNetMsgLength());
    return &m;
  };
  std::vector<NetMsg*> order;
  auto send = [&](NetMsg* m, bool hold, bool kept) {
    EXPECT_EQ(SE_SUCCESS, p.stream->send(m, hold));
    EXPECT_EQ(kept, p.stream->holdsFrames());
    order.push_back(m);
  };
  const std::uint32_t limit = 64 * 1024;
  send(frame(100), true, true);
  send(frame(2000), true, true);
  // Sent straight, behind the two kept.
  send(frame(300), false, false);
  // The largest frame kept, and one byte more, which goes straight after it.
  send(frame(limit), true, true);
  send(frame(limit + 1), true, false);
  // One that does not fit behind those kept sends them first and is kept alone.
  send(frame(60000), true, true);
  send(frame(6000), true, true);
  EXPECT_EQ(SE_SUCCESS, p.stream->flush());
  EXPECT_FALSE(p.stream->holdsFrames());
  // Kept frames that the socket does not take at once stay until a later flush.
  std::uint32_t rc = SE_SUCCESS;
  for (int i = 0; i < 64 && rc == SE_SUCCESS; ++i) {
    send(frame(limit - 100), true, true);
    rc = p.stream->flush();
  }
  EXPECT_EQ(SE_TIMEOUT, rc);
  EXPECT_TRUE(p.stream->holdsFrames());
  EXPECT_EQ(order.size(), p.stream->getFramesSent());
  std::thread reader([&] {
    NetMsg in(2 * limit, NMT_UNKNOWN);
    for (NetMsg* m : order) {
      if (!p.peer.readFrame(in, kPeer, 10000)) {
        ADD_FAILURE() << "peer read failed";
        return;
      }
      EXPECT_EQ(m->getNetMsgLength(), in.getNetMsgLength());
      EXPECT_EQ(0, std::memcmp(m->getPayload(), in.getPayload(), m->getPayloadSize()));
    }
  });
  for (int i = 0; i < 100000 && rc == SE_TIMEOUT; ++i) {
    p.stream->isPending(PENDING_WRITE, 100);
    rc = p.stream->flush();
  }
  EXPECT_EQ(SE_SUCCESS, rc);
  reader.join();
}

TEST(TCPStream, ConnectingWhereNothingListensIsRefused) {
  DaemonEnv env("PDEX.CONNECT_TIMEOUT=200\n");
  TCPStream s(myLogger, myResMgr, 100, 3);
  s.setOptions(libtransport::TCP_LL);
  EXPECT_EQ(SE_REFUSED, s.connect(kPeer, kPort, kDaemon, 0));
  EXPECT_NE(Socket::ST_CONNECTED, s.getState());
  NetMsg init(11, NMT_UNKNOWN);
  packInitMessage(&init, kPdexVersionWord, 1);
  EXPECT_EQ(SE_NOT_CONNECTED, s.send(&init));
}

TEST(TCPStream, PeerResetEndsTheStream) {
  DaemonEnv env("");
  Pair p = accepted();
  linger l{1, 0};  // close with a reset
  ::setsockopt(p.peer.fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  p.peer.close();
  NetMsg out(0, NMT_UNKNOWN);
  EXPECT_EQ(SE_NOT_CONNECTED, receiveWithin(*p.stream, out));
  BlMsg big(100000);
  big.setRecipient(0, 1);
  big.setPayloadSize(100000);
  std::uint32_t rc = 0;
  for (int i = 0; i < 5 && rc != SE_NOT_CONNECTED; ++i) rc = p.stream->send(&big);
  EXPECT_EQ(SE_NOT_CONNECTED, rc);
  EXPECT_TRUE(p.stream->resetByPeer());
  EXPECT_TRUE(p.stream->endedByPeer());
  EXPECT_FALSE(p.stream->endedCleanly());
}

// The kernel tells a reset once: when a send is the first to meet it, a read after it finds only
// the stream's end. That end is still the peer's reset, not a close between two frames.
TEST(TCPStream, AResetASendMetFirstIsNoCleanEndToTheReadAfterIt) {
  DaemonEnv env("");
  Pair p = accepted();
  linger l{1, 0};
  ::setsockopt(p.peer.fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  p.peer.close();
  pollfd fd{p.stream->getDescriptor(), POLLIN, 0};
  ASSERT_EQ(1, ::poll(&fd, 1, 30000));
  ASSERT_NE(0, fd.revents & (POLLERR | POLLHUP));
  NetMsg init(11, NMT_UNKNOWN);
  packInitMessage(&init, kPdexVersionWord, 1);
  EXPECT_EQ(SE_NOT_CONNECTED, p.stream->send(&init));
  NetMsg out(0, NMT_UNKNOWN);
  EXPECT_EQ(SE_NOT_CONNECTED, receiveWithin(*p.stream, out));
  EXPECT_TRUE(p.stream->resetByPeer());
  EXPECT_TRUE(p.stream->endedByPeer());
  EXPECT_FALSE(p.stream->endedCleanly());
}

// Configured buffer sizes are set on the stream (the kernel doubles them); 0 leaves the
// kernel's own buffer, which it grows with the connection, rather than asking for the
// smallest (0 in a row: the kernel's own, at least what a fresh socket has).
TEST(TCPStream, ConfiguredBufferSizesAndZeroForTheKernelsOwn) {
  int fresh = ::socket(AF_INET, SOCK_STREAM, 0);
  int freshSend = 0, freshReceive = 0;
  socklen_t n = sizeof(int);
  ASSERT_EQ(0, ::getsockopt(fresh, SOL_SOCKET, SO_SNDBUF, &freshSend, &n));
  ASSERT_EQ(0, ::getsockopt(fresh, SOL_SOCKET, SO_RCVBUF, &freshReceive, &n));
  ::close(fresh);
  struct Case {
    const char* cfg;
    int send, receive;
  } cases[] = {
      {"PDEX.TCP_SEND_BUFFSIZE=0\nPDEX.TCP_RECV_BUFFSIZE=0\n", 0, 0},
      {"PDEX.TCP_SEND_BUFFSIZE=65536\nPDEX.TCP_RECV_BUFFSIZE=0\n", 2 * 65536, 0},
      {"PDEX.TCP_SEND_BUFFSIZE=0\nPDEX.TCP_RECV_BUFFSIZE=100000\n", 0, 2 * 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cfg);
    DaemonEnv env(c.cfg);
    Pair p = accepted();
    int send = 0, receive = 0;
    ASSERT_EQ(0, ::getsockopt(p.stream->getDescriptor(), SOL_SOCKET, SO_SNDBUF, &send, &n));
    ASSERT_EQ(0, ::getsockopt(p.stream->getDescriptor(), SOL_SOCKET, SO_RCVBUF, &receive, &n));
    if (c.send != 0) EXPECT_EQ(c.send, send);
    else EXPECT_GE(send, freshSend);
    if (c.receive != 0) EXPECT_EQ(c.receive, receive);
    else EXPECT_GE(receive, freshReceive);
  }
}

// Whether the peer's host has acknowledged a position: yes once it has, no before, and where the
// kernel cannot tell (here the descriptor is no socket any more), never yes.
TEST(TCPStream, AcknowledgedOnlyWhenTheKernelSaysSo) {
  DaemonEnv env("PDEX.TCP_SEND_BUFFSIZE=65536\n");
  Pair p = accepted();
  BlMsg msg(100);
  std::memset(msg.getPayload(), 0x33, 100);
  msg.setRecipient(1, 2);
  msg.setPayloadSize(100);
  ASSERT_EQ(SE_SUCCESS, p.stream->send(&msg));
  const std::uint64_t end = p.stream->queuedEnd();
  EXPECT_EQ(TCPStream::Acknowledged::kNo, p.stream->acknowledged(end + 1));
  ASSERT_TRUE(zorv::test::waitUntil(
      [&] { return p.stream->acknowledged(end) == TCPStream::Acknowledged::kYes; }, 5000));
  std::uint64_t at = 0;
  EXPECT_TRUE(p.stream->acknowledgedEnd(&at));
  EXPECT_EQ(end, at);
  int pipeFds[2];
  ASSERT_EQ(0, ::pipe(pipeFds));
  ASSERT_GE(::dup2(pipeFds[0], p.stream->getDescriptor()), 0);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  EXPECT_EQ(TCPStream::Acknowledged::kUnknown, p.stream->acknowledged(end));
  EXPECT_FALSE(p.stream->acknowledgedEnd(&at));
  EXPECT_EQ(0u, p.stream->unacknowledgedBytes());
}

// Streams, accepted or connected, use cubic whatever this network's default (made reno here):
// the give-up rule compares how promptly hosts acknowledge, which a model-based control can skew
// between streams that share a slow link.
TEST(TCPStream, StreamsUseCubicWhateverTheDefault) {
  auto readFile = [](const char* path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
  };
  const char* kDefault = "/proc/sys/net/ipv4/tcp_congestion_control";
  if (readFile("/proc/sys/net/ipv4/tcp_available_congestion_control").find("cubic") == std::string::npos)
    GTEST_SKIP() << "this kernel offers no cubic";
  const std::string before = readFile(kDefault);
  { std::ofstream(kDefault) << "reno\n"; }
  struct Restore {
    std::string value;
    const char* path;
    ~Restore() { std::ofstream(path) << value << "\n"; }
  } restore{before, kDefault};
  ASSERT_EQ("reno", readFile(kDefault)) << "this test's network namespace does not let it change the default";
  auto control = [](int fd) {
    char name[32] = {};
    socklen_t n = sizeof name;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_CONGESTION, name, &n) == 0 ? std::string(name) : std::string("?");
  };
  DaemonEnv env("");
  Pair p = accepted();
  EXPECT_EQ("cubic", control(p.stream->getDescriptor()));
  TCPStream out(myLogger, myResMgr, 100, 3);
  out.setOptions(libtransport::TCP_BULK);
  ASSERT_EQ(0u, out.connect(kDaemon, kPort, kPeer, 0));
  EXPECT_EQ("cubic", control(out.getDescriptor()));
  EXPECT_EQ("reno", control(p.peer.fd()));
}

// A frame that carries no order goes ahead of every frame kept that has not begun to go out,
// behind one begun and behind those that went ahead before it; every frame stays whole. With
// nothing kept it goes as any frame does.
TEST(TCPStream, AFrameSentAheadPassesTheFramesKeptButNoneBegunAndNoneSentAheadBeforeIt) {
  DaemonEnv env("PDEX.TCP_SEND_BUFFSIZE=65536\n");
  Pair p = accepted();
  p.peer.setReceiveBuffer(65536);
  auto frame = [](std::uint32_t size, unsigned char fill) {
    auto m = std::make_unique<BlMsg>(size);
    std::memset(m->getPayload(), fill, size);
    m->setRecipient(1, 2);
    m->setPayloadSize(size);
    return m;
  };
  auto ahead = frame(40, 0xA0);
  EXPECT_EQ(SE_SUCCESS, p.stream->sendAhead(ahead.get()));
  const std::uint32_t size = 2 * 1024 * 1024;
  auto begun = frame(size, 0x01);
  EXPECT_EQ(SE_TIMEOUT, p.stream->send(begun.get()));
  ASSERT_LT(p.stream->queuedBytes(), static_cast<std::uint64_t>(begun->getNetMsgLength()));
  auto second = frame(300, 0x02), third = frame(70000, 0x03);
  EXPECT_EQ(SE_SUCCESS, p.stream->queue(second.get()));
  EXPECT_EQ(SE_SUCCESS, p.stream->queue(third.get()));
  auto first = frame(48, 0xA1), next = frame(52, 0xA2);
  EXPECT_EQ(SE_TIMEOUT, p.stream->sendAhead(first.get()));
  EXPECT_EQ(SE_TIMEOUT, p.stream->sendAhead(next.get()));
  std::vector<std::vector<unsigned char>> got;
  std::thread reader([&] {
    NetMsg in(size, NMT_UNKNOWN);
    for (int i = 0; i < 6; ++i) {
      if (!p.peer.readFrame(in, kPeer, 10000)) {
        ADD_FAILURE() << "peer read failed after " << i << " frames";
        return;
      }
      got.emplace_back(in.getPayload(), in.getPayload() + in.getPayloadSize());
    }
  });
  std::uint32_t rc = SE_TIMEOUT;
  for (int i = 0; i < 100000 && rc == SE_TIMEOUT; ++i) {
    p.stream->isPending(PENDING_WRITE, 100);
    rc = p.stream->flush();
  }
  EXPECT_EQ(0u, rc);
  reader.join();
  const std::vector<std::vector<unsigned char>> expected{
      std::vector<unsigned char>(40, 0xA0),    std::vector<unsigned char>(size, 0x01),
      std::vector<unsigned char>(48, 0xA1),    std::vector<unsigned char>(52, 0xA2),
      std::vector<unsigned char>(300, 0x02),   std::vector<unsigned char>(70000, 0x03)};
  ASSERT_EQ(expected.size(), got.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(expected[i] == got[i]) << "frame " << i;
}
