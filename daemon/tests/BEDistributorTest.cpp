// The best-effort distributors over real sockets: unicast delivery through the receiver
// thread into the host's rings, multi-host sends past an unreachable host, and multicast
// between two simulated hosts (group members get the datagrams, the sender does not).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "daemon/BEDistributor.h"
#include "daemon/BEMFacade.h"
#include "daemon/NetMsg.h"
#include "daemon/PdexGlobals.h"
#include "daemon/tests/DaemonTestSupport.h"
#include "tests/support/MultiHost.h"
#include "tests/support/Process.h"

using namespace pdex;
using namespace pdex::test;
using zorv::test::Child;
using zorv::test::MultiHost;
using zorv::test::waitUntil;

namespace {

const std::uint32_t kA = ip("127.0.0.1");
const std::uint32_t kB = ip("127.0.0.2");
const std::uint32_t kC = ip("127.0.0.3");

// An RTI message of n bytes from local abonent 5 for abonents 4 and 7 of the receiving host.
std::unique_ptr<NetMsg> rtiMessage(std::uint32_t n, std::uint8_t seed) {
  std::unique_ptr<NetMsg> m(new NetMsg(n, NMT_RTI_MESSAGE));
  m->setQueueType(libtransport::QT_BULK);
  std::vector<std::uint8_t> abonents{4, 7};
  EXPECT_TRUE(m->setRecipients(5, &abonents, 0));
  for (std::uint32_t i = 0; i < n; ++i) m->getPayload()[i] = static_cast<std::uint8_t>(seed + i * 13);
  m->setPayloadSize(n);
  return m;
}

struct Capture {
  Capture(std::uint32_t address, std::uint16_t port) {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = address;
    EXPECT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
  }
  ~Capture() { ::close(fd); }
  int count(int timeoutMs) {
    int n = 0;
    pollfd p{fd, POLLIN, 0};
    char b[70000];
    while (::poll(&p, 1, timeoutMs) == 1 && ::recv(fd, b, sizeof b, 0) >= 0) ++n;
    return n;
  }
  int fd;
};

}  // namespace

TEST(BEDistributor, DeliversWholeMessagesFromKnownHostsIntoTheRings) {
  DaemonEnv env("", kB);
  FakeHost host(kB);
  host.addHost(kA);
  g_host = &host;
  {
    BEDistributor receiving(myLogger, myResMgr, kB, libtransport::UDP_BULK);
    BEDistributor sending(myLogger, myResMgr, kA, libtransport::UDP_BULK);
    BEDistributor stranger(myLogger, myResMgr, kC, libtransport::UDP_BULK);
    ASSERT_TRUE(receiving.startReceiverThread());
    std::size_t expected = 0;
    for (std::uint32_t n : {1u, 1000u, 65458u, 65459u, 200000u}) {
      SCOPED_TRACE(n);
      auto m = rtiMessage(n, static_cast<std::uint8_t>(n));
      const std::vector<std::uint8_t> rti(m->getPayload(), m->getPayload() + n);
      ASSERT_EQ(0u, sending.send(kB, m.get()));
      ++expected;
      ASSERT_TRUE(waitUntil([&] { return host.delivered().size() == expected; }, 3000));
      const auto d = host.delivered().back();
      EXPECT_EQ(rti, d.bytes);
      ASSERT_EQ(2u, d.recipients.size());
      EXPECT_EQ(kB, d.recipients[0].host);
      EXPECT_EQ(4u, d.recipients[0].local);
      EXPECT_EQ(7u, d.recipients[1].local);
      EXPECT_EQ(kA, d.sender.host);
      EXPECT_EQ(5u, d.sender.local);
      EXPECT_EQ(libtransport::QT_BULK, d.queue);
    }
    auto m = rtiMessage(100, 1);
    ASSERT_EQ(0u, stranger.send(kB, m.get()));
    EXPECT_TRUE(env.waitLog("which is not in the host table"));
    EXPECT_EQ(expected, host.delivered().size());
  }
  EXPECT_FALSE(bExecute);
  g_host = nullptr;
}

TEST(BEDistributor, MultiHostSendGoesOnPastAnUnreachableHost) {
  DaemonEnv env("", kB);
  FakeHost host(kB);
  g_host = &host;
  BEDistributor d(myLogger, myResMgr, kB, libtransport::UDP_LL);
  Capture a(kA, 4002), c(kC, 4002);
  auto m = rtiMessage(100, 3);
  const std::vector<std::uint32_t> hosts{kA, ip("10.213.0.99"), kC};
  EXPECT_EQ(6u, d.send(&hosts, m.get()));
  EXPECT_EQ(1, a.count(500));
  EXPECT_EQ(1, c.count(500));
  const std::vector<std::uint32_t> none;
  EXPECT_EQ(0u, d.send(&none, m.get()));
  EXPECT_EQ(0, a.count(100));
  g_host = nullptr;
}

TEST(BEMDistributor, GroupMembersGetTheDatagramsTheSenderDoesNot) {
  MultiHost hosts(2);
  ASSERT_TRUE(hosts.ok()) << hosts.error();
  DaemonEnv env("PDEX.UDP_PAYLOAD_SIZE=508\n");
  const std::uint32_t group = ip("239.0.0.7");
  int ready[2];
  ASSERT_EQ(0, ::pipe(ready));
  const std::uint32_t length = 3000;
  // The image of a group message: length, group, flags (full form, kind 3), sender, one
  // entry for host 1 with abonent 2, then the payload.
  auto build = [&](NetMsg& m) {
    unsigned char* p = m.getHeaderStart();
    std::memset(p, 0x33, length);
    std::memcpy(p, &length, 4);
    std::memcpy(p + 4, &group, 4);
    p[8] = static_cast<unsigned char>(NMT_RTI_MESSAGE << 2);
    p[9] = 6;
    p[10] = 1;
    const std::uint32_t h1 = MultiHost::addressWord(1);
    std::memcpy(p + 11, &h1, 4);
    p[15] = 1;
    p[16] = 2;
  };
  Child member = hosts.fork(1, [&] {
    FakeHost host(MultiHost::addressWord(1));
    // The sender is a peer of its host: its fragments are reassembled.
    host.addHost(MultiHost::addressWord(2));
    g_host = &host;
    BEMDistributor d(myLogger, myResMgr, MultiHost::addressWord(1), libtransport::UDP_M);
    if (d.joinGroup(group) != 0) return 1;
    if (::write(ready[1], "r", 1) != 1) return 2;
    NetMsg in(0, NMT_UNKNOWN);
    for (int i = 0; i < 50; ++i) {
      std::uint32_t from = 0;
      const std::uint32_t rc = d.receive(&from, &in);
      if (rc == 4) continue;
      if (rc != 0) return 3;
      if (from != MultiHost::addressWord(2) || d.getLastGroup() != group || in.getNetMsgLength() != length) return 4;
      if (in.parseNetHeader({group, true}, MultiHost::addressWord(1)) != 0) return 5;
      if (in.getRecepients().size() != 1 || in.getRecepients()[0].local != 2) return 6;
      return d.leaveGroup(group) == 0 ? 0 : 7;
    }
    return 8;
  });
  char c = 0;
  ASSERT_EQ(1, ::read(ready[0], &c, 1));
  Child sender = hosts.fork(2, [&] {
    FakeHost host(MultiHost::addressWord(2));
    g_host = &host;
    BEMDistributor d(myLogger, myResMgr, MultiHost::addressWord(2), libtransport::UDP_M);
    if (d.joinGroup(group) != 0) return 1;
    NetMsg m(length, NMT_UNKNOWN);
    for (int i = 0; i < 3; ++i) {
      build(m);
      if (d.send(group, &m) != 0) return 2;
      ::usleep(100000);
    }
    // Loopback is off: the sender's own member socket sees none of it.
    NetMsg in(0, NMT_UNKNOWN);
    std::uint32_t from = 0;
    if (d.receivingSocket().isPending(PENDING_READ, 300)) return 3;
    return d.receive(&from, &in) == 4 ? 0 : 4;
  });
  EXPECT_EQ(0, sender.waitExitCode(60000));
  EXPECT_EQ(0, member.waitExitCode(60000));
}

namespace {

// The image of an RTI message in the full form, as sent with multicast on: one entry per
// host of the set, the receiver's with abonent 4, the others with none.
std::vector<std::uint8_t> fullFormDatagram(const std::vector<std::uint32_t>& hosts, std::uint32_t receiver,
                                           std::uint16_t sequence) {
  std::vector<std::uint8_t> d(7);
  d[4] = static_cast<std::uint8_t>(NMT_RTI_MESSAGE << 2);
  d[5] = 5;
  d[6] = static_cast<std::uint8_t>(hosts.size());
  for (std::uint32_t h : hosts) {
    const std::size_t at = d.size();
    d.resize(at + 5);
    std::memcpy(&d[at], &h, 4);
    if (h == receiver) {
      d[at + 4] = 1;
      d.push_back(4);
    }
  }
  d.insert(d.end(), 16, 0x44);
  const std::uint32_t word = static_cast<std::uint32_t>(sequence) << 16;
  std::memcpy(d.data(), &word, 4);
  return d;
}

}  // namespace

// The host lists of full headers feed the multicast statistics: only a peer's are read, only
// sets of hosts this daemon knows are measured, and no more sets than the bound. Junk in the
// full form from anyone made the statistics grow for as long as it came.
TEST(BEDistributor, FullHeadersFeedBoundedStatisticsOfKnownHostsFromPeersOnly) {
  DaemonEnv env("", kB);
  FakeHost host(kB);
  host.addHost(kA);
  g_host = &host;
  BEMFacade::initializeForTest();
  BEMFacade* facade = BEMFacade::getInstance();
  // Thirteen known hosts: more subsets with the receiver than the bound.
  std::vector<std::uint32_t> known{kA, kB};
  for (int i = 1; i <= 11; ++i) known.push_back(ip(("127.0.1." + std::to_string(i)).c_str()));
  for (std::uint32_t h : known) facade->addHost(h);
  auto measured = [&] {
    facade->lock();
    const std::size_t n = facade->peer().getTargetSetStatistics().size();
    facade->unlock();
    return n;
  };
  {
    BEDistributor receiving(myLogger, myResMgr, kB, libtransport::UDP_BULK);
    ASSERT_TRUE(receiving.startReceiverThread());
    auto socketOf = [](std::uint32_t address) {
      const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = address;
      EXPECT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
      return fd;
    };
    const int peer = socketOf(kA), stranger = socketOf(kC);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(4003);
    to.sin_addr.s_addr = kB;
    std::uint16_t sequence = 0;
    auto send = [&](int fd, const std::vector<std::uint32_t>& hosts) {
      const auto d = fullFormDatagram(hosts, kB, ++sequence);
      ASSERT_EQ(static_cast<ssize_t>(d.size()),
                ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to));
    };
    // Subset k of the known hosts, always with the receiver.
    auto subset = [&](unsigned k) {
      std::vector<std::uint32_t> hosts{kB};
      for (unsigned i = 0; i < known.size(); ++i)
        if (known[i] != kB && (k >> (i < 1 ? 0 : i - 1) & 1)) hosts.push_back(known[i]);
      return hosts;
    };
    // The peer's messages reach the rings: once the last is there, every datagram before it
    // was handled (one socket, one receiver thread).
    auto handled = [&](std::size_t delivered) {
      return waitUntil([&] { return host.delivered().size() == delivered; }, 10000);
    };
    struct Phase {
      const char* what;
      int from;
      unsigned sets;
      std::function<std::vector<std::uint32_t>(unsigned)> hosts;
      std::size_t measuredAfter;
    } phases[] = {
        {"the stranger's sets of known hosts", stranger, 300, [&](unsigned k) { return subset(k + 1); }, 0},
        {"the peer's sets with a host nobody knows", peer, 300,
         [&](unsigned k) {
           auto hosts = subset(k % 7 + 1);
           hosts.push_back(ip(("127.0.2." + std::to_string(1 + k % 250)).c_str()) + (k / 250 << 24));
           return hosts;
         },
         0},
        {"the peer's sets of known hosts", peer, 1500, [&](unsigned k) { return subset(k + 1); },
         BEMPeer::kMaxTargetSets},
    };
    std::size_t delivered = 0;
    for (const Phase& p : phases) {
      SCOPED_TRACE(p.what);
      // In runs that the socket's buffer takes, each closed by one of the peer's.
      for (unsigned k = 0; k < p.sets; k += 50) {
        const unsigned n = std::min(50u, p.sets - k);
        for (unsigned i = 0; i < n; ++i) send(p.from, p.hosts(k + i));
        send(peer, {kA, kB});
        ASSERT_TRUE(handled(delivered += 1 + (p.from == peer ? n : 0)));
      }
      // The peer's {A, B} is measured throughout.
      EXPECT_EQ(p.measuredAfter + (p.measuredAfter ? 0 : 1), measured());
    }
    ::close(peer);
    ::close(stranger);
  }
  BEMFacade::destroy();
  g_host = nullptr;
}
