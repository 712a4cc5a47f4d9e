// A reader behind a daemon that falls behind, between two simulated hosts with real daemons:
// the daemon that delivers to it waits for room while it reads, so one stopped for a while
// comes back to everything sent meanwhile; one that reads nothing is declared lost by its
// daemon before the sending host gives the whole host up, and its neighbours lose nothing.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "daemon/tests/PdexProcessSupport.h"
#include "tests/support/MultiHost.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"
#include "transport/TransportTypes.h"
#include "transport/tests/TransportTestSupport.h"

using zorv::test::Child;
using zorv::test::MultiHost;
using zorv::test::waitUntil;
using zorv::test::waitWhileRunning;
using zorv::test::writeTextFile;
using namespace libtransport;
using namespace pdex::test;

namespace {

constexpr std::uint32_t kFederation = 1;
constexpr std::uint32_t kSize = 1024;
constexpr std::uint32_t kSender = 1;

// Peers give a daemon up after 200 ms x 25 = 5 s; a reader behind a daemon counts as slow at
// once (20 pending for 100 ms).
const std::string kPdexConfig =
    "CRC.ADDRESS=10.213.0.1\n"
    "PDEX.TCP_SOCKET_TIMEOUT=200\n"
    "PDEX.TCP_SOCKET_ATTEMPTS=25\n"
    "PDEX.CONNECT_TIMEOUT=1000\n"
    "PDEX.TRANSPORT_PENDING_MESSAGES_LIMIT=20\n"
    "PDEX.TRANSPORT_SLOW_READER_TIMEOUT=100\n"
    "PDEX.LOG_LEVEL_FILE=ПРЕДУПРЕЖДЕНИЕ\n";
const std::string kLrcConfig = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=10000\n";

std::string cwd() {
  char buffer[4096] = {};
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

// Per reader: its local index on host 2, how many messages it took in order and intact, the
// first that was not.
struct Reader {
  std::atomic<std::uint32_t> index{0};
  std::atomic<int> joined{0};
  std::atomic<std::uint32_t> received{0};
  std::atomic<std::uint32_t> firstBad{0};
};

// Takes messages of `size` bytes carrying the numbered pattern, in order, until `messages` have
// come or `done` is set; stops its own process (SIGSTOP) once it has taken `stopAt`.
void readInOrder(FederateEndpoint& e, Reader& me, std::uint32_t messages, std::uint32_t size,
                 const std::atomic<int>& done, std::uint32_t stopAt = 0) {
  std::vector<std::uint8_t> buffer(size);
  std::uint32_t length = 0, delivery = 0;
  for (std::uint32_t i = 0; i < messages && done.load() == 0;) {
    if (!e.receive(buffer, length, delivery, 100)) continue;
    if (length != size || !ttest::checkPattern(buffer.data(), size, i)) {
      me.firstBad = i + 1;
      break;
    }
    me.received = ++i;
    if (i == stopAt) ::raise(SIGSTOP);
  }
}

struct Board {
  Reader readers[2];
  std::atomic<int> done{0};
  std::atomic<std::uint32_t> sent[2];
  std::atomic<int> failed{0};
  std::atomic<int> gone[2];
  std::atomic<std::uint32_t> states[2];
};

// Whether the process (or its thread tid) is stopped by a signal (state T in its stat).
bool isStopped(pid_t pid, const std::string& tid = "") {
  const std::string stat = zorv::test::readTextFile("/proc/" + std::to_string(pid) +
                                                    (tid.empty() ? "" : "/task/" + tid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

std::string hostDir(int n) { return cwd() + "/host" + std::to_string(n); }

// Each host's folder with its pdex.cfg and lrc.cfg; crc on host 1, once its daemon listens.
::testing::AssertionResult startCrc(MultiHost& hosts, int count, const std::string& pdexConfig, Child& crc) {
  for (int n = 1; n <= count; ++n) {
    ::mkdir(hostDir(n).c_str(), 0755);
    writeTextFile(hostDir(n) + "/pdex.cfg", pdexConfig);
    writeTextFile(hostDir(n) + "/lrc.cfg", kLrcConfig);
  }
  crc = hosts.spawn(1, buildHome() + "/bin/crc", {},
                    {"ZORV_HOME=" + buildHome(), "PDEX_CONFIG=" + hostDir(1) + "/pdex.cfg", "CRC_CONFIG="}, hostDir(1));
  Child wait = hosts.fork(1, [] { return waitUntil([] { return listening(4000) && listening(4001); }, 10000) ? 0 : 1; });
  if (wait.waitExitCode(15000) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << pdexLogs(hostDir(1));
}

// Run with the peers' windows as the kernel tells them, and hidden as on kernels that do not.
class SlowReaderHosts : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Every daemon the test starts inherits it.
    if (GetParam()) ::setenv("ZORV_TEST_PEER_WINDOW_UNKNOWN", "1", 1);
    ASSERT_TRUE(hosts.ok()) << hosts.error();
    board = ttest::sharedArray<Board>(1);
    ASSERT_TRUE(startCrc(hosts, 2, kPdexConfig, crc));
  }

  void TearDown() override { ::unsetenv("ZORV_TEST_PEER_WINDOW_UNKNOWN"); }

  std::string dir(int n) const { return hostDir(n); }

  // Reader r (federate 2 + r) on host 2: takes `messages` messages of kSize bytes, each checked
  // against its number, until it has them all or the test is done. With stopAt it stops itself
  // (SIGSTOP) once it has taken that many.
  Child reader(int r, std::uint32_t messages, std::uint32_t stopAt = 0) {
    return hosts.fork(2, [this, r, messages, stopAt] {
      Reader& me = board->readers[r];
      FederateEndpoint e(dir(2));
      if (int rc = e.join(2 + static_cast<std::uint32_t>(r), kFederation)) return rc;
      me.index = e.transport->whoAmI().local;
      me.joined = 1;
      readInOrder(e, me, messages, kSize, board->done, stopAt);
      waitUntil([&] { return board->done.load() != 0; }, 120000);
      return 0;
    });
  }

  // The sender on host 1: `messages` reliable messages to each of the `readers` readers in
  // turn, each one again while the daemon's ring refuses it. A reader that is no longer found
  // (declared lost) is passed over from then on, and the sender stops `after` rounds later.
  Child sender(int readers, std::uint32_t messages, std::uint32_t after = 0) {
    return hosts.fork(1, [this, readers, messages, after] {
      FederateEndpoint e(dir(1));
      if (int rc = e.join(kSender, kFederation)) return rc;
      for (int r = 0; r < readers; ++r) {
        sAbonentID_t id;
        if (!waitUntil([&] { return e.transport->getAbonentID(sFederateID_t{2u + r, kFederation}, id) == 0; }, 20000))
          return 2;
      }
      std::vector<unsigned char> data(kSize);
      bool gone[2] = {false, false};
      std::uint32_t end = messages;
      for (std::uint32_t i = 0; i < end; ++i) {
        ttest::fillPattern(data.data(), kSize, i);
        for (int r = 0; r < readers; ++r) {
          if (gone[r]) continue;
          std::uint32_t rc;
          do {
            rc = e.transport->putMessage(data.data(), kSize, 2u + r, kFederation, DT_RELIABLE, QT_LOW_LATENCY, 200000);
          } while (rc == RC_NO_ROOM || rc == RC_TIMEOUT || rc == RC_PACED);
          if (rc != 0) {
            board->failed = static_cast<int>(rc);
            return 3;
          }
          board->sent[r] = i + 1;
          sAbonentID_t id;
          if (after != 0 && e.transport->getAbonentID(sFederateID_t{2u + r, kFederation}, id) != 0) {
            gone[r] = true;
            board->gone[r] = 1;
            if (i + after < end) end = i + after;
          }
        }
      }
      return 0;
    });
  }

  // The states of the readers' entries in host 2's address map.
  void readStates() {
    Child look = hosts.fork(2, [this] {
      const MapSnapshot map = MapSnapshot::take();
      for (int r = 0; r < 2; ++r) {
        const std::uint32_t i = board->readers[r].index.load();
        board->states[r] = i < map.local.size() ? map.local[i].state : 0;
      }
      return 0;
    });
    look.waitExitCode(10000);
  }

  MultiHost hosts{2};
  Child crc;
  Board* board = nullptr;
};

}  // namespace

TEST_P(SlowReaderHosts, AReaderStoppedAWhileBehindItsDaemonFindsEverythingSentMeanwhile) {
  // Far more than the rings and sockets on the way hold: the sender is still sending all the
  // while the reader is stopped.
  constexpr std::uint32_t kMessages = 20000;
  Child slow = reader(0, kMessages, 200);
  ASSERT_TRUE(waitWhileRunning([&] { return board->readers[0].joined.load() != 0; }, {&slow}, 20000));
  Child send = sender(1, kMessages);
  ASSERT_TRUE(waitWhileRunning([&] { return isStopped(slow.pid()); }, {&slow, &send}, 60000)) << pdexLogs(dir(2));
  // Fifteen times the slow-reader time-out: the daemon waits for room in the full ring.
  usleep(1500000);
  ASSERT_LT(board->sent[0].load(), kMessages) << "the sender never had to wait";
  // Read after the stop, so that the look does not lengthen it: a reader declared lost stays so.
  slow.signal(SIGCONT);
  readStates();
  EXPECT_EQ(static_cast<std::uint32_t>(ME_FEDERATE_JOINED), board->states[0].load());
  EXPECT_EQ(0, send.waitExitCode(120000)) << "failure " << board->failed.load();
  EXPECT_TRUE(waitUntil([&] { return board->readers[0].received.load() == kMessages || board->readers[0].firstBad.load(); },
                        60000));
  EXPECT_EQ(kMessages, board->readers[0].received.load()) << "first bad " << board->readers[0].firstBad.load();
  const std::string logs = pdexLogs(dir(2));
  EXPECT_EQ(std::string::npos, logs.find("declared lost")) << logs;
  readStates();
  EXPECT_EQ(static_cast<std::uint32_t>(ME_FEDERATE_JOINED), board->states[0].load());
  board->done = 1;
  EXPECT_EQ(0, slow.waitExitCode(30000));
}

TEST_P(SlowReaderHosts, AReaderThatReadsNothingIsDeclaredLostBeforeItsHostIsGivenUp) {
  // The sender goes on until the stopped reader is gone, and 2000 rounds more.
  constexpr std::uint32_t kMessages = 1000000;
  Child stopped = reader(0, kMessages, 200);
  Child neighbour = reader(1, kMessages);
  ASSERT_TRUE(waitWhileRunning([&] { return board->readers[0].joined.load() && board->readers[1].joined.load(); },
                               {&stopped, &neighbour}, 20000));
  Child send = sender(2, kMessages, 2000);
  ASSERT_TRUE(waitWhileRunning([&] { return isStopped(stopped.pid()); }, {&stopped, &send}, 60000))
      << pdexLogs(dir(2));
  // Ten times the slow-reader time-out: slow, not lost yet. Its daemon declares it lost only
  // once it has read nothing for three quarters of the 5 s its peers wait for the daemon.
  usleep(1000000);
  readStates();
  EXPECT_EQ(static_cast<std::uint32_t>(ME_FEDERATE_JOINED), board->states[0].load());
  // Then lost, and the sender's messages to it are passed over; its neighbour on the same host
  // gets everything, through the stream that was never given up.
  EXPECT_EQ(0, send.waitExitCode(180000)) << "failure " << board->failed.load();
  EXPECT_EQ(1, board->gone[0].load());
  const std::uint32_t sent = board->sent[1].load();
  EXPECT_LT(sent, kMessages);
  EXPECT_TRUE(waitUntil([&] { return board->readers[1].received.load() == sent || board->readers[1].firstBad.load(); },
                        60000));
  EXPECT_EQ(sent, board->readers[1].received.load()) << "first bad " << board->readers[1].firstBad.load();
  readStates();
  EXPECT_EQ(static_cast<std::uint32_t>(ME_LRC_DISCONNECTED), board->states[0].load());
  EXPECT_EQ(static_cast<std::uint32_t>(ME_FEDERATE_JOINED), board->states[1].load());
  const std::string receiving = pdexLogs(dir(2)), sending = pdexLogs(dir(1));
  EXPECT_NE(std::string::npos, receiving.find("3750 ms")) << receiving;
  EXPECT_NE(std::string::npos, receiving.find("declared lost")) << receiving;
  EXPECT_EQ(std::string::npos, sending.find("acknowledged nothing of what waited for it within the give-up time")) << sending;
  stopped.signal(SIGCONT);
  board->done = 1;
  EXPECT_EQ(0, stopped.waitExitCode(30000));
  EXPECT_EQ(0, neighbour.waitExitCode(30000));
}

INSTANTIATE_TEST_SUITE_P(PeerWindow, SlowReaderHosts, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Hidden" : "Told"; });

namespace {

// Peers give a daemon up after 100 ms x 20 = 2 s, and a stopping daemon waits that long for a
// host to read each stream to its end.
const std::string kLeavingPdexConfig =
    "CRC.ADDRESS=10.213.0.1\n"
    "PDEX.TCP_SOCKET_TIMEOUT=100\n"
    "PDEX.TCP_SOCKET_ATTEMPTS=20\n"
    "PDEX.CONNECT_TIMEOUT=1000\n"
    "PDEX.LOG_LEVEL_FILE=ПРЕДУПРЕЖДЕНИЕ\n";
// Well within what the receiving host's kernel takes while its daemon reads nothing.
constexpr std::uint32_t kLeavingSize = 1024;
constexpr std::uint32_t kLeavingMessages = 100;

struct LeavingBoard {
  Reader reader;
  std::atomic<int> done{0};
  std::atomic<int> failed{0};
};

// Stops or continues the daemon of the host this runs on; a stop is waited for until every
// thread of the daemon stands, since a busy machine may run one a while after the signal.
int signalDaemon(int signal) {
  const pid_t pid = MapSnapshot::take().daemonPid();
  if (pid <= 0 || ::kill(pid, signal) != 0) return 1;
  if (signal != SIGSTOP) return 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  return waitUntil([&] {
    DIR* d = ::opendir(tasks.c_str());
    if (!d) return false;
    bool all = true;
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.' && !isStopped(pid, e->d_name)) all = false;
    ::closedir(d);
    return all;
  }, 10000) ? 0 : 1;
}

}  // namespace

// The sending host's daemon stops once its last federate has left, while the daemon of the
// reader's host (the CRC's host, or a third host) has read nothing of what it sent: the stopping
// daemon ends its two streams to that host one after the other, and once that host's daemon
// reads again, the reader still gets every message, in order.
class ReaderOfALeavingHost : public ::testing::TestWithParam<int> {};

TEST_P(ReaderOfALeavingHost, GetsEverythingSentBeforeTheHostLeft) {
  const int readerHost = GetParam();
  const std::uint32_t readerFederate = 10 + static_cast<std::uint32_t>(readerHost);
  MultiHost hosts(3);
  ASSERT_TRUE(hosts.ok()) << hosts.error();
  auto* board = ttest::sharedArray<LeavingBoard>(1);
  const auto dir = hostDir;
  Child crc;
  ASSERT_TRUE(startCrc(hosts, 3, kLeavingPdexConfig, crc));
  Reader& me = board->reader;
  Child reader = hosts.fork(readerHost, [&] {
    FederateEndpoint e(dir(readerHost));
    if (int rc = e.join(readerFederate, kFederation)) return rc;
    me.joined = 1;
    readInOrder(e, me, kLeavingMessages, kLeavingSize, board->done);
    waitUntil([&] { return board->done.load() != 0; }, 120000);
    return 0;
  });
  ASSERT_TRUE(waitWhileRunning([&] { return me.joined.load() != 0; }, {&reader}, 20000));
  // The sender on host 2 waits until it knows the reader, then the reader's daemon stops.
  Child send = hosts.fork(2, [&] {
    FederateEndpoint e(dir(2));
    if (int rc = e.join(kSender, kFederation)) return rc;
    sAbonentID_t id;
    if (!waitUntil([&] { return e.transport->getAbonentID(sFederateID_t{readerFederate, kFederation}, id) == 0; },
                   20000))
      return 2;
    board->failed = -1;
    if (!waitUntil([&] { return board->failed.load() == 0; }, 20000)) return 4;
    std::vector<unsigned char> data(kLeavingSize);
    for (std::uint32_t i = 0; i < kLeavingMessages; ++i) {
      ttest::fillPattern(data.data(), kLeavingSize, i);
      const std::uint32_t rc = e.transport->putMessage(data.data(), kLeavingSize, readerFederate, kFederation,
                                                       DT_RELIABLE, QT_LOW_LATENCY, 1000000);
      if (rc != 0) {
        board->failed = static_cast<int>(rc);
        return 3;
      }
    }
    return 0;
  });
  ASSERT_TRUE(waitWhileRunning([&] { return board->failed.load() == -1; }, {&send}, 30000));
  // Continued whatever happens, also when the stop is not seen in time.
  struct Continue {
    MultiHost& hosts;
    int host;
    ~Continue() { hosts.fork(host, [] { return signalDaemon(SIGCONT); }).waitExitCode(10000); }
  } resume{hosts, readerHost};
  ASSERT_EQ(0, hosts.fork(readerHost, [] { return signalDaemon(SIGSTOP); }).waitExitCode(15000));
  board->failed = 0;
  EXPECT_EQ(0, send.waitExitCode(60000)) << "failure " << board->failed.load();
  // Host 2's daemon stops after its last federate left, having waited for the stopped one.
  Child gone = hosts.fork(2, [] { return waitUntil([] { return !listening(4000) && !listening(4001); }, 60000) ? 0 : 1; });
  ASSERT_EQ(0, gone.waitExitCode(90000)) << pdexLogs(dir(2));
  EXPECT_EQ(0u, me.received.load());
  ASSERT_EQ(0, hosts.fork(readerHost, [] { return signalDaemon(SIGCONT); }).waitExitCode(10000));
  EXPECT_TRUE(waitWhileRunning(
      [&] { return me.received.load() == kLeavingMessages || me.firstBad.load() != 0; }, {&reader}, 30000));
  EXPECT_EQ(0u, me.firstBad.load());
  EXPECT_EQ(kLeavingMessages, me.received.load()) << pdexLogs(dir(2)) << pdexLogs(dir(readerHost));
  board->done = 1;
  EXPECT_EQ(0, reader.waitExitCode(30000));
}

INSTANTIATE_TEST_SUITE_P(On, ReaderOfALeavingHost, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return p.param == 1 ? std::string("TheCrcsHost") : std::string("AThirdHost");
                         });
