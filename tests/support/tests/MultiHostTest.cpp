// The simulated hosts: names, addresses, private shared memory, traffic between them over
// the bridge, and a teardown that leaves nothing running.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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
