// The simulated hosts: names, addresses, private shared memory, traffic between them over
// the bridge, a limited link's queue, a cut link, a stopped daemon, and a teardown that leaves
// nothing running.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <fstream>
#include <string>

#include "tests/support/MultiHost.h"
#include "tests/support/ScratchDir.h"

using zorv::test::Child;
using zorv::test::MultiHost;

namespace {

// The first IPv4 address of this host's own name.
std::string ownAddressByName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return "";
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
  ::freeaddrinfo(found);
  return text;
}

// A socket of the caller's host bound to host n's address; -1 on failure.
int boundSocket(int type, int n, std::uint16_t port) {
  int s = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = MultiHost::addressWord(n);
  int on = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
  if (s >= 0) ::close(s);
  return -1;
}

// Connects to host n's port within timeoutMs; the socket, or -1.
int connectWithin(int n, std::uint16_t port, int timeoutMs) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = MultiHost::addressWord(n);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
    ::close(s);
    return -1;
  }
  pollfd p{s, POLLOUT, 0};
  int error = 0;
  socklen_t length = sizeof error;
  if (::poll(&p, 1, timeoutMs) != 1 || ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
    ::close(s);
    return -1;
  }
  const int flags = ::fcntl(s, F_GETFL);
  ::fcntl(s, F_SETFL, flags & ~O_NONBLOCK);
  return s;
}

double monotonicSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Counts shared by a test and the processes it forks on hosts.
template <typename T>
T* shared() {
  void* p = ::mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : new (p) T();
}

// The state letter of a process ('S' sleeping, 'T' stopped, ...), 0 when it cannot be read.
char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

}  // namespace

TEST(MultiHost, HostsHaveTheirOwnNamesAddressesAndSharedMemory) {
  MultiHost hosts(3);
  ASSERT_TRUE(hosts.ok()) << hosts.error();
  for (int n = 1; n <= 3; ++n) {
    Child c = hosts.fork(n, [n] {
      char name[64] = {};
      ::gethostname(name, sizeof name);
      if (MultiHost::hostName(n) != name) return 1;
      if (ownAddressByName() != MultiHost::address(n)) return 2;
      // Only this host's file is in its /dev/shm.
      std::ofstream("/dev/shm/mark" + std::to_string(n)) << n;
      for (int m = 1; m <= 3; ++m)
        if (m != n && std::ifstream("/dev/shm/mark" + std::to_string(m)).good()) return 3;
      return 0;
    });
    EXPECT_EQ(0, c.waitExitCode(10000)) << "host " << n;
  }
  EXPECT_FALSE(std::ifstream("/dev/shm/mark1").good());
}

TEST(MultiHost, TcpBetweenHostsOverTheBridge) {
  MultiHost hosts(3);
  ASSERT_TRUE(hosts.ok()) << hosts.error();
  int ready[2];
  ASSERT_EQ(0, ::pipe(ready));
  Child server = hosts.fork(1, [&] {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(4000);
    a.sin_addr.s_addr = MultiHost::addressWord(1);
    int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 4) != 0) return 1;
    char c = 'r';
    if (::write(ready[1], &c, 1) != 1) return 2;
    for (int i = 0; i < 2; ++i) {
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      int fd = ::accept(s, reinterpret_cast<sockaddr*>(&peer), &len);
      if (fd < 0) return 3;
      unsigned char b = 0;
      if (::read(fd, &b, 1) != 1) return 4;
      // Each peer is seen with the address of its own host.
      if (peer.sin_addr.s_addr != MultiHost::addressWord(b)) return 5;
      ::close(fd);
    }
    return 0;
  });
  char c = 0;
  ASSERT_EQ(1, ::read(ready[0], &c, 1));
  for (int n = 2; n <= 3; ++n) {
    Child client = hosts.fork(n, [n] {
      int s = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(4000);
      a.sin_addr.s_addr = MultiHost::addressWord(1);
      if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 1;
      unsigned char b = static_cast<unsigned char>(n);
      return ::write(s, &b, 1) == 1 ? 0 : 2;
    });
    EXPECT_EQ(0, client.waitExitCode(10000)) << "host " << n;
  }
  EXPECT_EQ(0, server.waitExitCode(10000));
  EXPECT_EQ(0, hosts.run(2, "ip -4 addr show dev eth0 | grep -q 'inet 10.213.0.2/24'"));
  // The test process itself has no address on the simulated network.
  EXPECT_NE(0, std::system("ip -4 addr | grep -q 10.213.0"));
}

TEST(MultiHost, KillingAHostEndsEverythingStartedOnIt) {
  MultiHost hosts(2);
  ASSERT_TRUE(hosts.ok()) << hosts.error();
  zorv::test::ScratchDir dir;
  const std::string pidFile = dir.file("orphan.pid");
  // A daemon-like orphan: its parent leaves at once, so only the host keeps track of it.
  EXPECT_EQ(0, hosts.run(2, "sleep 600 </dev/null >/dev/null 2>&1 & echo $! > " + pidFile));
  std::string pidText = zorv::test::readTextFile(pidFile);
  ASSERT_FALSE(pidText.empty());
  // The pid is the host's own: the process is found among the host's processes, and known from
  // then on by its id and start time, so that no other program's process is taken for it.
  const pid_t orphan = hosts.callerPid(2, static_cast<pid_t>(std::strtol(pidText.c_str(), nullptr, 10)));
  ASSERT_GT(orphan, 0) << "host 2 has no process " << pidText;
  const unsigned long long started = zorv::test::processStartTime(orphan);
  ASSERT_NE(0u, started);
  auto orphanAlive = [&] {
    return zorv::test::processAlive(orphan) && zorv::test::processStartTime(orphan) == started;
  };
  EXPECT_TRUE(orphanAlive());
  Child stopped = hosts.spawn(2, "/bin/sleep", {"600"});
  stopped.signal(SIGSTOP);
  hosts.killHost(2);
  EXPECT_EQ(128 + SIGKILL, stopped.waitExitCode(5000));
  EXPECT_TRUE(zorv::test::waitUntil([&] { return !orphanAlive(); }, 5000));
  // Host 1 goes on working.
  EXPECT_EQ(0, hosts.run(1, "hostname | grep -qx host1"));
}

namespace {

// What a burst of datagrams from host 1 left at host 2.
struct Burst {
  std::atomic<int> listening{0};
  std::atomic<int> received{0};
  std::atomic<int> done{0};
  std::atomic<long long> sendMicroseconds{0};
};

// Host 1 sends `datagrams` datagrams of 1000 bytes to host 2 as fast as it can, then a mark on
// a TCP connection that the same queue carries behind them (what the queue dropped of the mark
// comes again); host 2 counts the datagrams until the mark.
int sendBurst(MultiHost& hosts, Burst* b, int datagrams) {
  Child receiver = hosts.fork(2, [b] {
    int udp = boundSocket(SOCK_DGRAM, 2, 5000), tcp = boundSocket(SOCK_STREAM, 2, 5001);
    int size = 4 << 20;
    ::setsockopt(udp, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    if (udp < 0 || tcp < 0 || ::listen(tcp, 1) != 0) return 1;
    b->listening = 1;
    int mark = ::accept(tcp, nullptr, nullptr);
    if (mark < 0) return 2;
    pollfd p[2] = {{udp, POLLIN, 0}, {mark, POLLIN, 0}};
    char buffer[2000];
    for (;;) {
      if (::poll(p, 2, 60000) <= 0) return 3;
      if (p[0].revents & POLLIN) {
        if (::recv(udp, buffer, sizeof buffer, MSG_DONTWAIT) == 1000) ++b->received;
        continue;
      }
      if (p[1].revents) break;
    }
    // Datagrams that came with the mark.
    while (::recv(udp, buffer, sizeof buffer, MSG_DONTWAIT) == 1000) ++b->received;
    b->done = 1;
    return 0;
  });
  if (!zorv::test::waitWhileRunning([&] { return b->listening.load() != 0; }, {&receiver}, 10000)) return -1;
  Child sender = hosts.fork(1, [b, datagrams] {
    int udp = boundSocket(SOCK_DGRAM, 1, 0);
    int mark = connectWithin(2, 5001, 10000);
    if (udp < 0 || mark < 0) return 1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(5000);
    to.sin_addr.s_addr = MultiHost::addressWord(2);
    char datagram[1000] = {};
    const double start = monotonicSeconds();
    for (int i = 0; i < datagrams; ++i)
      if (::sendto(udp, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) != 1000) return 2;
    b->sendMicroseconds = static_cast<long long>((monotonicSeconds() - start) * 1e6);
    return ::write(mark, "m", 1) == 1 ? 0 : 3;
  });
  if (sender.waitExitCode(30000) != 0) return -1;
  return receiver.waitExitCode(120000) == 0 ? b->received.load() : -1;
}

}  // namespace

// A limited link queues queueSeconds of its rate and drops the rest; by default it queues a
// minute's worth, and nothing of a burst smaller than that is lost.
TEST(MultiHost, ALimitedLinkQueuesItsSecondsOfDataAndDropsTheRest) {
  constexpr int kDatagrams = 500;
  constexpr double kBytesPerSecond = 125000;
  {
    MultiHost hosts(2);
    ASSERT_TRUE(hosts.ok()) << hosts.error();
    ASSERT_TRUE(hosts.limitIncoming(2, "1mbit", 1.0)) << hosts.error();
    Burst* b = shared<Burst>();
    const int received = sendBurst(hosts, b, kDatagrams);
    // The queue's second, what the link passed while the burst was sent, and the bucket's 4 KB
    // (each datagram is 1000 bytes and its headers on the link).
    const double sent = static_cast<double>(b->sendMicroseconds.load()) / 1e6;
    const int most = static_cast<int>(kBytesPerSecond * (1.0 + sent) / 1000) + 5;
    EXPECT_GT(received, kBytesPerSecond * 0.5 / 1042) << "sent in " << sent << " s";
    EXPECT_LE(received, most) << "sent in " << sent << " s";
    std::printf("received %d of %d, sent in %.3f s\n", received, kDatagrams, sent);
  }
  {
    MultiHost hosts(2);
    ASSERT_TRUE(hosts.ok()) << hosts.error();
    ASSERT_TRUE(hosts.limitIncoming(2, "1mbit")) << hosts.error();
    Burst* b = shared<Burst>();
    EXPECT_EQ(kDatagrams, sendBurst(hosts, b, kDatagrams));
  }
  MultiHost hosts(2);
  ASSERT_TRUE(hosts.ok()) << hosts.error();
  EXPECT_FALSE(hosts.limitIncoming(2, "1mbps", 1.0));
  EXPECT_NE(std::string::npos, hosts.error().find("not understood")) << hosts.error();
  EXPECT_FALSE(hosts.limitOutgoing(3, "1mbit", 1.0));
}

// A cut link carries nothing either way, and nobody gets an error for it: a connection's data
// waits, a new connection is not answered. Restored, the waiting data arrives.
TEST(MultiHost, ACutLinkCarriesNothingUntilItIsRestored) {
  MultiHost hosts(2);
  ASSERT_TRUE(hosts.ok()) << hosts.error();
  struct Steps {
    std::atomic<int> listening{0}, first{0}, second{0}, looked{0}, go{0}, leave{0};
  };
  Steps* steps = shared<Steps>();
  ASSERT_NE(nullptr, steps);
  Child server = hosts.fork(2, [steps] {
    int s = boundSocket(SOCK_STREAM, 2, 5001);
    if (s < 0 || ::listen(s, 4) != 0) return 1;
    steps->listening = 1;
    int c = ::accept(s, nullptr, nullptr);
    char b = 0;
    if (c < 0 || ::read(c, &b, 1) != 1 || b != 'a') return 2;
    steps->first = 1;
    if (::read(c, &b, 1) != 1 || b != 'b') return 3;
    steps->second = 1;
    return 0;
  });
  ASSERT_TRUE(zorv::test::waitWhileRunning([&] { return steps->listening.load() != 0; }, {&server}, 10000));
  Child client = hosts.fork(1, [steps] {
    int c = connectWithin(2, 5001, 10000);
    if (c < 0 || ::write(c, "a", 1) != 1) return 1;
    while (steps->go.load() == 0) ::usleep(10000);
    // Cut: the byte waits unacknowledged, a new connection is not answered, and the socket
    // reports no error.
    if (::write(c, "b", 1) != 1) return 3;
    if (connectWithin(2, 5001, 1000) >= 0) return 4;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(c, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || info.tcpi_unacked == 0) return 5;
    int error = 0;
    length = sizeof error;
    if (::getsockopt(c, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return 6;
    steps->looked = 1;
    // Open until the byte is read.
    while (steps->leave.load() == 0) ::usleep(10000);
    return 0;
  });
  ASSERT_TRUE(zorv::test::waitWhileRunning([&] { return steps->first.load() != 0; }, {&server, &client}, 10000));
  ASSERT_TRUE(hosts.cutLink(2)) << hosts.error();
  steps->go = 1;
  EXPECT_TRUE(zorv::test::waitWhileRunning([&] { return steps->looked.load() != 0; }, {&client}, 20000));
  EXPECT_EQ(0, steps->second.load());
  ASSERT_TRUE(hosts.restoreLink(2)) << hosts.error();
  // The retransmission brings the byte.
  EXPECT_TRUE(zorv::test::waitWhileRunning([&] { return steps->second.load() != 0; }, {&server}, 60000));
  EXPECT_EQ(0, server.waitExitCode(10000));
  steps->leave = 1;
  EXPECT_EQ(0, client.waitExitCode(10000));
}

// A host's daemon is found by its name among the host's own processes, stopped and continued.
TEST(MultiHost, AHostsDaemonIsFoundByNameStoppedAndContinued) {
  MultiHost hosts(2);
  ASSERT_TRUE(hosts.ok()) << hosts.error();
  zorv::test::ScratchDir dir;
  // A program named as the daemon is.
  const std::string pdex = dir.file("pdex");
  ASSERT_EQ(0, std::system(("cp /bin/sleep '" + pdex + "'").c_str()));
  EXPECT_FALSE(hosts.stopDaemon(2));
  Child daemon = hosts.spawn(2, pdex, {"600"});
  Child other = hosts.spawn(1, "/bin/sleep", {"600"});
  pid_t own = -1;
  ASSERT_TRUE(zorv::test::waitUntil([&] { return hosts.findProcess(2, "pdex", &own) == daemon.pid(); }, 10000));
  // Its id on the host is the host's own, and the host's processes alone are looked at.
  EXPECT_EQ(daemon.pid(), hosts.callerPid(2, own));
  EXPECT_NE(daemon.pid(), own);
  EXPECT_EQ(-1, hosts.findProcess(1, "pdex"));
  EXPECT_TRUE(zorv::test::waitUntil([&] { return hosts.findProcess(1, "sleep") == other.pid(); }, 10000));
  EXPECT_EQ(-1, hosts.findProcess(2, "sleep"));
  ASSERT_TRUE(hosts.stopDaemon(2)) << hosts.error();
  EXPECT_TRUE(zorv::test::waitUntil([&] { return processState(daemon.pid()) == 'T'; }, 10000));
  EXPECT_NE('T', processState(other.pid()));
  ASSERT_TRUE(hosts.continueDaemon(2)) << hosts.error();
  EXPECT_TRUE(zorv::test::waitUntil([&] { return processState(daemon.pid()) == 'S'; }, 10000));
}
