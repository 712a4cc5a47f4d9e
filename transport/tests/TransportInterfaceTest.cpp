// The transport interface between real processes of one host: streams by federate handle,
// the wait for a CRC, stopped and full readers, list sends to local and remote recipients,
// events, and the details of reading, status and bookkeeping.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/CRC32.h"
#include "tests/support/Process.h"
#include "transport/AddressMap.h"
#include "transport/DaemonStatus.h"
#include "transport/TransportQueue.h"
#include "transport/tests/InterfaceTestSupport.h"
#include "transport/tests/TransportTestSupport.h"

using namespace libtransport;
using itest::Abonent;
using itest::Home;
using itest::Received;
using zorv::test::Child;
using zorv::test::waitUntil;

namespace {

constexpr std::uint32_t kFederation = 1;
constexpr std::uint32_t kSecond = 1000000;

// What the processes of one test tell each other; children note the line of a failed check.
struct Board {
  std::atomic<int> failedLine{0};
  std::atomic<int> flag[16];
  std::atomic<std::uint32_t> value[32];
  std::atomic<std::uint32_t> id[8];  // abonent ids as host index pairs: local index only

  bool waitFor(int which, int atLeast = 1, int timeoutMs = 20000) const {
    return waitUntil([&] { return flag[which].load() >= atLeast; }, timeoutMs);
  }
};

#define REQUIRE(board, cond)                                     \
  do {                                                           \
    if (!(cond)) {                                               \
      if ((board)->failedLine.load() == 0) (board)->failedLine = __LINE__; \
      return 1;                                                  \
    }                                                            \
  } while (0)

Board* newBoard() {
  Board* b = ttest::sharedArray<Board>(1);
  for (auto& f : b->flag) f = 0;
  for (auto& v : b->value) v = 0;
  for (auto& i : b->id) i = 0;
  return b;
}

std::vector<unsigned char> pattern(std::size_t length, std::uint64_t seed) {
  std::vector<unsigned char> data(length);
  ttest::fillPattern(data.data(), length, seed);
  return data;
}

std::uint32_t sumOf(const std::vector<unsigned char>& data) {
  zorv::CRC32 sum;
  return sum.calc(data.data(), static_cast<unsigned>(data.size()));
}

sAbonentID_t localId(std::uint32_t index) {
  sAbonentID_t id;
  id.host = TransportSettings::s_unOwnIP;
  id.local = static_cast<std::uint8_t>(index);
  return id;
}

// Names of the rings in /dev/shm.
std::set<std::string> ringFiles() {
  std::set<std::string> names;
  if (DIR* d = opendir("/dev/shm")) {
    while (dirent* e = readdir(d))
      if (std::strncmp(e->d_name, ".zorv_shm_", 10) == 0) names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

}  // namespace

// ---- streams ----

TEST(TransportInterface, TenThousandMessagesUpToTwoMegabytesArriveIntactAndInOrder) {
  Home home;
  Child crc = home.startCrc();
  ASSERT_NE(0u, itest::registeredCrc());
  constexpr std::uint32_t kMessages = 10000;
  constexpr std::uint32_t kLargest = 2 * 1024 * 1024;
  Board* board = newBoard();

  Child reader = Child::fork([&] {
    Abonent b("reader");
    REQUIRE(board, b.joinAs(2, kFederation) == 0);
    board->flag[0] = 1;
    Received m;
    for (std::uint32_t i = 0; i < kMessages; ++i) {
      REQUIRE(board, itest::receive(*b.transport, m, 30000) == 0);
      const std::uint32_t expected = itest::streamSize(i, kLargest);
      if (m.bytes.size() != expected || !ttest::checkPattern(m.bytes.data(), m.bytes.size(), i)) {
        board->value[1] = i + 1;
        REQUIRE(board, false);
      }
      if (m.queueType != QT_BULK || m.delivery != DT_RELIABLE) REQUIRE(board, false);
      board->value[0] = i + 1;
    }
    return 0;
  });
  Child writer = Child::fork([&] {
    Abonent a("writer");
    REQUIRE(board, a.joinAs(1, kFederation) == 0);
    REQUIRE(board, board->waitFor(0));
    std::vector<unsigned char> data;
    for (std::uint32_t i = 0; i < kMessages; ++i) {
      data.resize(itest::streamSize(i, kLargest));
      ttest::fillPattern(data.data(), data.size(), i);
      std::uint32_t rc;
      // A full ring is a transient refusal of a single send: the caller tries again.
      do {
        rc = a.transport->putMessage(data.data(), static_cast<std::uint32_t>(data.size()), 2, kFederation,
                                     DT_RELIABLE, QT_BULK, kSecond);
      } while (rc == RC_NO_ROOM || rc == RC_TIMEOUT);
      REQUIRE(board, rc == 0);
    }
    board->flag[1] = 1;
    return 0;
  });
  EXPECT_EQ(0, writer.waitExitCode(120000)) << "line " << board->failedLine.load();
  EXPECT_EQ(0, reader.waitExitCode(120000)) << "line " << board->failedLine.load() << ", first bad message "
                                             << board->value[1].load();
  EXPECT_EQ(kMessages, board->value[0].load());
}

// ---- the CRC wait ----

TEST(TransportInterface, TheCrcWaitFailsAfterItsTimeOutAndSucceedsOnceACrcRuns) {
  Home home("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n");
  // The host's daemon runs: only the CRC is missing.
  Child daemon = home.startDaemon();
  ASSERT_EQ(static_cast<std::uint32_t>(ME_PDEX), itest::entryState(0));
  Board* board = newBoard();
  Child lonely = Child::fork([&] {
    Abonent a("lonely");
    REQUIRE(board, a.init(AT_LRC) == RC_NO_CRC);
    REQUIRE(board, a.logged("no CRC registered within the wait time"));
    // The transport is up all the same.
    REQUIRE(board, !a.id().isDefault());
    REQUIRE(board, a.transport->connected() == 0);
    return 0;
  });
  EXPECT_EQ(0, lonely.waitExitCode(20000)) << "line " << board->failedLine.load();

  Child crc = home.startCrc();
  ASSERT_NE(0u, itest::registeredCrc());
  Child found = Child::fork([&] {
    Abonent a("found");
    REQUIRE(board, a.init(AT_LRC) == 0);
    sAbonentID_t crcId;
    REQUIRE(board, a.transport->getAbonentID(sFederateID_t{}, crcId) == 0);
    REQUIRE(board, crcId.local == itest::registeredCrc());
    return 0;
  });
  EXPECT_EQ(0, found.waitExitCode(20000)) << "line " << board->failedLine.load();
}

// The wait's range reaches 4294967295 ms: a value from 2^31 up is a long wait like any other,
// not one that has run out before it began.
TEST(TransportInterface, ACrcWaitAtTheTopOfItsRangeWaitsUntilACrcRuns) {
  for (const char* wait : {"2147483648", "4294967295"}) {
    SCOPED_TRACE(wait);
    Home home(std::string("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=") + wait + "\n");
    Child daemon = home.startDaemon();
    ASSERT_EQ(static_cast<std::uint32_t>(ME_PDEX), itest::entryState(0));
    Board* board = newBoard();
    Child waiting = Child::fork([&] {
      Abonent a("waiting");
      board->flag[0] = 1;
      REQUIRE(board, a.init(AT_LRC) == 0);
      REQUIRE(board, !a.logged("no CRC registered within the wait time"));
      return 0;
    });
    ASSERT_TRUE(board->waitFor(0));
    // Still waiting well after it began, and answered once a CRC runs.
    EXPECT_EQ(-1, waiting.waitExitCode(1500));
    Child crc = home.startCrc();
    ASSERT_NE(0u, itest::registeredCrc());
    EXPECT_EQ(0, waiting.waitExitCode(20000)) << "line " << board->failedLine.load();
  }
}

// A host whose daemon program cannot be run can reach no CRC of another host: the wait ends
// at once with the reason, long as it is; with a CRC of the host registered the process goes on.
TEST(TransportInterface, TheCrcWaitEndsAtOnceWhenTheDaemonItStartedCannotRun) {
  Home home("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=4294967295\n");
  Board* board = newBoard();
  Child lonely = Child::fork([&] {
    Abonent a("lonely");
    REQUIRE(board, a.init(AT_LRC) == RC_RELEASE_FAILED);
    std::string reason;
    REQUIRE(board, a.transport->getDaemonStart(0, reason) == DS_FAILED);
    REQUIRE(board, reason.find("Cannot run the host daemon " + home.path() + "/bin/pdex: No such file") == 0);
    REQUIRE(board, a.logged("the host daemon it started did not start, and no CRC is registered on "
                            "this host: Cannot run the host daemon"));
    REQUIRE(board, !a.logged("no CRC registered within the wait time"));
    return 0;
  });
  EXPECT_EQ(0, lonely.waitExitCode(60000)) << "line " << board->failedLine.load();

  Child crc = home.startCrc();
  ASSERT_NE(0u, itest::registeredCrc());
  Child served = Child::fork([&] {
    Abonent a("served");
    REQUIRE(board, a.init(AT_LRC) == 0);
    std::string reason;
    REQUIRE(board, a.transport->getDaemonStart(0, reason) == DS_FAILED);
    REQUIRE(board, a.logged("the CRC of this host serves this process, but no other host can be reached"));
    return 0;
  });
  EXPECT_EQ(0, served.waitExitCode(60000)) << "line " << board->failedLine.load();
}

namespace {
// What the logs of crc in the working folder hold.
std::string crcLogs() {
  std::string all;
  if (DIR* d = ::opendir(".")) {
    while (dirent* e = ::readdir(d))
      if (std::strncmp(e->d_name, "crc_", 4) == 0) all += zorv::test::readTextFile(e->d_name);
    ::closedir(d);
  }
  return all;
}
}  // namespace

// The real daemon, started by a process whose pdex.cfg names another host as the CRC's while a
// CRC runs here (its own daemon could not be run): it refuses, the starter hears why, and the
// CRC of the host serves the starter all the same.
TEST(TransportInterface, TheStarterHearsWhyTheDaemonRefusesACrcAddressOfAnotherHost) {
  Home home("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=60000\n");
  Child crc = home.startCrc();
  ASSERT_NE(0u, itest::registeredCrc());
  // crc has given up its own daemon before the real one is put in place.
  ASSERT_TRUE(waitUntil([] { return crcLogs().find("The daemon of this host did not start") != std::string::npos; },
                        30000))
      << crcLogs();
  ASSERT_EQ(0, ::symlink(ZORV_TEST_HOME "/bin/pdex", home.file("bin/pdex").c_str()));
  const std::string elsewhere = home.file("elsewhere.cfg");
  ASSERT_TRUE(zorv::test::writeTextFile(elsewhere, "TRANSPORT.OWN_ADDRESS=127.0.0.1\nCRC.ADDRESS=10.213.0.9\n"));
  Board* board = newBoard();
  Child starter = Child::fork([&] {
    ::setenv("PDEX_CONFIG", elsewhere.c_str(), 1);
    Abonent a("starter");
    REQUIRE(board, a.init(AT_LRC) == 0);
    std::string reason;
    REQUIRE(board, a.transport->getDaemonStart(30000, reason) == DS_FAILED);
    REQUIRE(board, reason == "A CRC is registered on this host, but CRC.ADDRESS names another host; the daemon stops");
    return 0;
  });
  EXPECT_EQ(0, starter.waitExitCode(60000)) << "line " << board->failedLine.load();
  EXPECT_TRUE(waitUntil([] { return itest::entryState(0) != ME_PDEX; }, 10000));
}

// ---- a reader that stopped ----

namespace {

// B joins and reads until it is stopped; A fills B's ring and goes on sending, by federate
// handle one at a time or as a list, until every send has returned.
void stoppedReaderCase(bool listSend) {
  Home home("LRC.TRANSPORT_DEADLOCK_TIMEOUT=1000\nLRC.TRANSPORT_KILL_SLOW_READERS=НЕТ\n");
  Child crc = home.startCrc();
  ASSERT_NE(0u, itest::registeredCrc());
  Board* board = newBoard();
  constexpr std::uint32_t kSends = 60;

  Child reader = Child::fork([&] {
    Abonent b("stopped");
    REQUIRE(board, b.joinAs(2, kFederation) == 0);
    board->id[0] = b.id().local;
    board->flag[0] = 1;
    Received m;
    while (board->flag[2].load() == 0) itest::receive(*b.transport, m, 100);
    return 0;
  });
  ASSERT_TRUE(board->waitFor(0)) << "line " << board->failedLine.load();
  // Stopped while it waits for messages: its wait start stays where it was.
  ASSERT_TRUE(waitUntil([&] { return zorv::test::blockedInSyscall(reader.pid()) == SYS_futex; }, 10000));
  reader.signal(SIGSTOP);

  Child writer = Child::fork([&] {
    Abonent a("sender");
    REQUIRE(board, a.joinAs(1, kFederation) == 0);
    const auto data = pattern(64 * 1024, 7);
    for (std::uint32_t i = 0; i < kSends; ++i) {
      std::uint32_t rc;
      if (listSend) {
        rc = a.transport->putMessage(data.data(), static_cast<std::uint32_t>(data.size()),
                                     std::vector<std::uint32_t>{2}, kFederation, DT_RELIABLE, QT_LOW_LATENCY,
                                     kSecond / 5);
      } else {
        do {
          rc = a.transport->putMessage(data.data(), static_cast<std::uint32_t>(data.size()), 2, kFederation,
                                       DT_RELIABLE, QT_LOW_LATENCY, kSecond / 5);
        } while (rc == RC_NO_ROOM || rc == RC_TIMEOUT);
      }
      REQUIRE(board, rc == 0);
      board->value[0] = i + 1;
    }
    REQUIRE(board, a.logged("has not read its rings for 1000 ms; it is declared lost"));
    return 0;
  });
  EXPECT_EQ(0, writer.waitExitCode(60000)) << "line " << board->failedLine.load();
  EXPECT_EQ(kSends, board->value[0].load());
  EXPECT_EQ(static_cast<std::uint32_t>(ME_LRC_DISCONNECTED), itest::entryState(board->id[0].load()));
  reader.signal(SIGCONT);
  board->flag[2] = 1;
  EXPECT_EQ(0, reader.waitExitCode(20000)) << "line " << board->failedLine.load();
}

}  // namespace

TEST(TransportInterface, AStoppedReaderIsDeclaredDeadlockedAndSingleSendsReturn) { stoppedReaderCase(false); }

TEST(TransportInterface, AStoppedReaderIsDeclaredDeadlockedAndListSendsReturn) { stoppedReaderCase(true); }

TEST(TransportInterface, TheLostReaderIsToldThroughItsEventHandler) {
  Home home("LRC.TRANSPORT_DEADLOCK_TIMEOUT=500\n");
  Child crc = home.startCrc();
  ASSERT_NE(0u, itest::registeredCrc());
  Board* board = newBoard();
  struct Told {
    static void handler(const sAbonentID_t& abonent, const sFederateID_t& federate, void* context) {
      auto* b = static_cast<Board*>(context);
      b->value[10] = abonent.local;
      b->value[11] = federate.federate;
      b->flag[5] = 1;
    }
  };
  Child reader = Child::fork([&] {
    Abonent b("lost");
    b.transport->setTransportEventHandler(&Told::handler, board);
    REQUIRE(board, b.joinAs(2, kFederation) == 0);
    board->id[0] = b.id().local;
    Received m;
    // It takes one message, then keeps busy elsewhere for longer than the time-out.
    REQUIRE(board, itest::receive(*b.transport, m, 20000) == 0);
    board->flag[0] = 1;
    REQUIRE(board, board->waitFor(5, 1, 20000));
    return 0;
  });
  Child writer = Child::fork([&] {
    Abonent a("teller");
    REQUIRE(board, a.joinAs(1, kFederation) == 0);
    const auto data = pattern(100, 1);
    REQUIRE(board, waitUntil([&] {
      sAbonentID_t id;
      return a.transport->getAbonentID(sFederateID_t{2, kFederation}, id) == 0;
    }, 10000));
    REQUIRE(board, a.transport->putMessage(data.data(), 100, 2, kFederation, DT_RELIABLE, QT_BULK, kSecond) == 0);
    REQUIRE(board, board->waitFor(0));
    usleep(700000);
    // The wake-up of this one finds the reader dead-locked.
    REQUIRE(board, a.transport->putMessage(data.data(), 100, 2, kFederation, DT_RELIABLE, QT_BULK, kSecond) == 0);
    REQUIRE(board, a.logged("it is declared lost"));
    return 0;
  });
  EXPECT_EQ(0, writer.waitExitCode(30000)) << "line " << board->failedLine.load();
  EXPECT_EQ(0, reader.waitExitCode(30000)) << "line " << board->failedLine.load();
  EXPECT_EQ(board->id[0].load(), board->value[10].load());
  EXPECT_EQ(2u, board->value[11].load());
}

// ---- a full ring ----

TEST(TransportInterface, BestEffortIntoAFullRingIsDroppedInsteadOfBlocking) {
  Home home("LRC.TRANSPORT_KILL_SLOW_READERS=НЕТ\n");
  Child crc = home.startCrc();
  ASSERT_NE(0u, itest::registeredCrc());
  Board* board = newBoard();
  Child idle = Child::fork([&] {
    Abonent b("idle");
    REQUIRE(board, b.joinAs(2, kFederation) == 0);
    board->id[0] = b.id().local;
    board->flag[0] = 1;
    REQUIRE(board, board->waitFor(1, 1, 60000));
    board->value[0] = b.transport->getDropped(QT_LOW_LATENCY);
    board->value[1] = b.transport->getPending(QT_LOW_LATENCY);
    return 0;
  });
  Child writer = Child::fork([&] {
    Abonent a("flooder");
    REQUIRE(board, a.joinAs(1, kFederation) == 0);
    REQUIRE(board, board->waitFor(0));
    const sAbonentID_t to = localId(board->id[0].load());
    const auto data = pattern(64 * 1024, 3);
    const auto size = static_cast<std::uint32_t>(data.size());
    // No deadline at all: a send that waited for room would never come back.
    std::uint32_t rc = 0;
    int sent = 0;
    for (; sent < 100 && rc == 0; ++sent) rc = a.transport->putMessage(data.data(), size, to, DT_BEST_EFFORT, QT_LOW_LATENCY, 0);
    REQUIRE(board, rc == RC_NO_ROOM);
    board->value[2] = static_cast<std::uint32_t>(sent - 1);
    // A list send counts the dropped copy as sent.
    REQUIRE(board, a.transport->putMessage(data.data(), size, std::vector<sAbonentID_t>{to}, DT_BEST_EFFORT,
                                           QT_LOW_LATENCY, 0) == 0);
    REQUIRE(board, a.transport->putMessage(data.data(), size, std::vector<std::uint32_t>{2}, kFederation,
                                           DT_BEST_EFFORT, QT_LOW_LATENCY, 0) == 0);
    // A reliable one waits up to its time-out and reports the missing room.
    REQUIRE(board, a.transport->putMessage(data.data(), size, to, DT_RELIABLE, QT_LOW_LATENCY, kSecond / 10) ==
                       RC_NO_ROOM);
    board->flag[1] = 1;
    return 0;
  });
  EXPECT_EQ(0, writer.waitExitCode(30000)) << "line " << board->failedLine.load();
  EXPECT_EQ(0, idle.waitExitCode(30000)) << "line " << board->failedLine.load();
  EXPECT_EQ(3u, board->value[0].load());
  EXPECT_EQ(board->value[2].load(), board->value[1].load());
}

// ---- lists with local and remote recipients ----

TEST(TransportInterface, AListSendPutsOneFrameIntoEachLocalRingAndOneDaemonFrameWithTheRemoteRecipients) {
  Home home;
  Child daemon = home.startDaemon();
  ASSERT_EQ(static_cast<std::uint32_t>(ME_PDEX), itest::entryState(0));
  Child crc = home.startCrc();
  ASSERT_NE(0u, itest::registeredCrc());
  Board* board = newBoard();
  constexpr int kCases = 3;
  const std::uint32_t remoteHost = inet_addr("10.213.0.2");

  auto local = [&](const char* name, std::uint32_t federate, int slot) {
    return Child::fork([&, name, federate, slot] {
      Abonent b(name);
      REQUIRE(board, b.joinAs(federate, kFederation) == 0);
      board->id[slot] = b.id().local;
      board->flag[slot] = 1;
      Received m;
      for (int c = 0; c < kCases; ++c) {
        REQUIRE(board, itest::receive(*b.transport, m, 30000) == 0);
        // The cases differ in length; the bulk and low-latency rings are read in either order.
        const int which = m.bytes.size() == 3000 ? 0 : m.bytes.size() == 5000 ? 1 : m.bytes.size() == 7000 ? 2 : -1;
        REQUIRE(board, which >= 0 && ttest::checkPattern(m.bytes.data(), m.bytes.size(), 100 + which));
        ++board->value[slot * 4 + which];
      }
      // Nothing more comes: no copy twice.
      REQUIRE(board, board->waitFor(8, 1, 60000));
      REQUIRE(board, itest::receive(*b.transport, m, 300) == RC_TIMEOUT);
      return 0;
    });
  };
  Child b = local("b", 2, 1);
  Child c = local("c", 3, 2);

  Child sender = Child::fork([&] {
    Abonent a("lister");
    REQUIRE(board, a.joinAs(1, kFederation) == 0);
    REQUIRE(board, board->waitFor(1) && board->waitFor(2));
    AddressMap* map = a.transport->getAddressMapPtr();
    REQUIRE(board, map && map->addHost(remoteHost) == 0);
    const std::vector<sRemoteMapEntry_t> remotes = itest::remoteMembers(remoteHost, 3, 4, kFederation);
    REQUIRE(board, map->modifyRemoteAbonents(remotes) == 0);
    const sAbonentID_t bId = localId(board->id[1].load()), cId = localId(board->id[2].load());
    const std::vector<sAbonentID_t> byId = {bId, remotes[0].id, cId, remotes[1].id, remotes[2].id};

    // By abonent id, on the bulk queue.
    auto data = pattern(3000, 100);
    REQUIRE(board, a.transport->putMessage(data.data(), 3000, byId, DT_RELIABLE, QT_BULK, kSecond) == 0);
    // By federate handle, on the low-latency queue.
    data = pattern(5000, 101);
    REQUIRE(board, a.transport->putMessage(data.data(), 5000, std::vector<std::uint32_t>{2, 4, 3, 5, 6}, kFederation,
                                           DT_RELIABLE, QT_LOW_LATENCY, kSecond) == 0);
    // The daemon's ring full: the list send waits for it (within the put time-out times the
    // send attempts) and still delivers the local copies once.
    REQUIRE(board, home.holdDaemon(true));
    std::uint32_t fills = 0;
    for (std::uint32_t size : {200000u, 1000u}) {
      const auto filler = pattern(size, 55);
      std::uint32_t rc = 0;
      for (int n = 0; rc == 0 && n < 2000; ++n) {
        rc = a.transport->putMessage(filler.data(), size, remotes[0].id, DT_RELIABLE, QT_BULK, kSecond / 10);
        if (rc == 0) ++fills;
      }
      REQUIRE(board, rc == RC_NO_ROOM);
    }
    board->value[20] = fills;
    data = pattern(7000, 102);
    board->flag[6] = 1;
    REQUIRE(board, a.transport->putMessage(data.data(), 7000, std::vector<std::uint32_t>{2, 4, 3}, kFederation,
                                           DT_RELIABLE, QT_BULK, kSecond) == 0);
    board->flag[7] = 1;
    return 0;
  });
  ASSERT_TRUE(board->waitFor(6, 1, 30000)) << "line " << board->failedLine.load();
  usleep(300000);
  EXPECT_EQ(0, board->flag[7].load()) << "the list send did not wait for the daemon's ring";
  home.holdDaemon(false);
  EXPECT_EQ(0, sender.waitExitCode(30000)) << "line " << board->failedLine.load();
  board->flag[8] = 1;
  EXPECT_EQ(0, b.waitExitCode(30000)) << "line " << board->failedLine.load();
  EXPECT_EQ(0, c.waitExitCode(30000)) << "line " << board->failedLine.load();
  for (int slot : {1, 2})
    for (int which = 0; which < kCases; ++which) EXPECT_EQ(1u, board->value[slot * 4 + which].load()) << slot << which;

  const std::uint32_t fills = board->value[20].load();
  ASSERT_TRUE(waitUntil([&] { return home.daemonFrames().size() == 3 + fills; }, 10000))
      << home.daemonFrames().size();
  const auto frames = home.daemonFrames();
  auto frameWith = [&frames](const std::string& bytes) {
    std::vector<std::string> found;
    for (const auto& f : frames)
      if (f.find(bytes) != std::string::npos) found.push_back(f);
    return found;
  };
  const std::string all = " to=10.213.0.2:1,10.213.0.2:2,10.213.0.2:3";
  const auto bulk = frameWith(" bytes=3000 ");
  ASSERT_EQ(1u, bulk.size());
  EXPECT_EQ(0u, bulk[0].find("q=1 from=127.0.0.1:")) << bulk[0];
  EXPECT_NE(std::string::npos, bulk[0].find(all + " bytes=3000 sum=" + std::to_string(sumOf(pattern(3000, 100)))))
      << bulk[0];
  const auto lowLatency = frameWith(" bytes=5000 ");
  ASSERT_EQ(1u, lowLatency.size());
  EXPECT_EQ(0u, lowLatency[0].find("q=0 ")) << lowLatency[0];
  EXPECT_NE(std::string::npos,
            lowLatency[0].find(all + " bytes=5000 sum=" + std::to_string(sumOf(pattern(5000, 101)))))
      << lowLatency[0];
  const auto waited = frameWith(" bytes=7000 ");
  ASSERT_EQ(1u, waited.size());
  EXPECT_NE(std::string::npos,
            waited[0].find(" to=10.213.0.2:1 bytes=7000 sum=" + std::to_string(sumOf(pattern(7000, 102)))))
      << waited[0];
  EXPECT_EQ(fills, frameWith(" bytes=200000 ").size() + frameWith(" bytes=1000 ").size());
  daemon.signal(SIGTERM);
  EXPECT_EQ(0, daemon.waitExitCode(10000));
}

// A daemon that takes nothing keeps a list send no longer than the put time-out times the
// send attempts; the local copies are in once, the part for other hosts is reported as not
// deliverable (no transient refusal, so that no caller sends the local copies again), and
// nothing of it reaches the daemon later.
TEST(TransportInterface, AListSendGivesUpOnAStalledDaemonWithoutSendingTheLocalCopiesAgain) {
  Home home("LRC.NETWORK_SEND_ATTEMPTS=3\n");
  Child daemon = home.startDaemon();
  ASSERT_EQ(static_cast<std::uint32_t>(ME_PDEX), itest::entryState(0));
  Child crc = home.startCrc();
  ASSERT_NE(0u, itest::registeredCrc());
  Board* board = newBoard();
  const std::uint32_t remoteHost = inet_addr("10.213.0.2");
  constexpr std::uint32_t kSize = 7000;

  Child b = Child::fork([&] {
    Abonent local("local");
    REQUIRE(board, local.joinAs(2, kFederation) == 0);
    board->id[0] = local.id().local;
    board->flag[0] = 1;
    Received m;
    while (board->flag[2].load() == 0)
      if (itest::receive(*local.transport, m, 100) == 0 && m.bytes.size() == kSize) ++board->value[0];
    return 0;
  });
  Child sender = Child::fork([&] {
    Abonent a("stalled");
    REQUIRE(board, a.joinAs(1, kFederation) == 0);
    REQUIRE(board, board->waitFor(0));
    AddressMap* map = a.transport->getAddressMapPtr();
    REQUIRE(board, map && map->addHost(remoteHost) == 0);
    const sRemoteMapEntry_t remote = itest::remoteMembers(remoteHost, 1, 4, kFederation)[0];
    REQUIRE(board, map->modifyRemoteAbonents({remote}) == 0);

    REQUIRE(board, home.holdDaemon(true));
    const auto filler = pattern(200000, 9);
    std::uint32_t fills = 0;
    // Large frames first, then small ones into the room they leave.
    for (std::uint32_t size : {200000u, 100u}) {
      std::uint32_t rc = 0;
      for (int n = 0; rc == 0 && n < 20000; ++n) {
        rc = a.transport->putMessage(filler.data(), size, remote.id, DT_RELIABLE, QT_BULK, kSecond / 10);
        if (rc == 0) ++fills;
      }
      REQUIRE(board, rc == RC_NO_ROOM);
    }
    board->value[1] = fills;

    const auto data = pattern(kSize, 12);
    const sAbonentID_t local = localId(board->id[0].load());
    REQUIRE(board, a.transport->putMessage(data.data(), kSize, std::vector<sAbonentID_t>{local, remote.id},
                                           DT_RELIABLE, QT_BULK, kSecond / 10) == RC_GONE);
    REQUIRE(board, a.transport->putMessage(data.data(), kSize, std::vector<std::uint32_t>{2, 4}, kFederation,
                                           DT_RELIABLE, QT_BULK, kSecond / 10) == RC_GONE);
    REQUIRE(board, a.logged("The daemon did not take a message of 7000 bytes for other hosts (1 recipients) within "
                            "300 ms"));
    // A best-effort list drops the daemon's part as a full ring drops any best-effort copy.
    REQUIRE(board, a.transport->putMessage(data.data(), kSize, std::vector<std::uint32_t>{2, 4}, kFederation,
                                           DT_BEST_EFFORT, QT_BULK, kSecond / 10) == 0);
    board->flag[1] = 1;
    return 0;
  });
  EXPECT_EQ(0, sender.waitExitCode(60000)) << "line " << board->failedLine.load();
  home.holdDaemon(false);
  // The daemon reads what was in its ring; none of it is a list message.
  EXPECT_TRUE(waitUntil([&] { return board->value[0].load() == 3; }, 10000)) << board->value[0].load();
  EXPECT_TRUE(waitUntil([&] { return home.daemonFrames().size() >= board->value[1].load(); }, 10000));
  EXPECT_EQ(board->value[1].load(), home.daemonFrames().size());
  for (const auto& f : home.daemonFrames()) EXPECT_EQ(std::string::npos, f.find(" bytes=7000 ")) << f;
  board->flag[2] = 1;
  EXPECT_EQ(0, b.waitExitCode(30000)) << "line " << board->failedLine.load();
  EXPECT_EQ(3u, board->value[0].load());
  daemon.signal(SIGTERM);
  EXPECT_EQ(0, daemon.waitExitCode(10000));
}

// ---- start-up ----

TEST(TransportInterface, AnAbonentOnAHostWithoutDaemonStartsOneAndAttachesItsRings) {
  Home home("", true);
  Child crc = home.startCrc();
  ASSERT_NE(0u, itest::registeredCrc());
  ASSERT_TRUE(waitUntil([&] { return home.daemonLaunches().size() == 1; }, 10000));
  ASSERT_TRUE(itest::waitForEntryState(0, ME_PDEX));
  Board* board = newBoard();
  Child lrc = Child::fork([&] {
    Abonent a("user");
    REQUIRE(board, a.init(AT_LRC) == 0);
    const std::uint32_t remoteHost = inet_addr("10.213.0.9");
    AddressMap* map = a.transport->getAddressMapPtr();
    REQUIRE(board, map->addHost(remoteHost) == 0);
    sRemoteMapEntry_t e{};
    e.id.host = remoteHost;
    e.id.local = 4;
    e.state = ME_LRC_CONNECTED;
    REQUIRE(board, map->modifyRemoteAbonents({e}) == 0);
    const auto data = pattern(10, 1);
    REQUIRE(board, a.transport->putMessage(data.data(), 10, e.id, DT_BEST_EFFORT, QT_CONTROL, kSecond) == 0);
    // Nothing goes to a remote abonent the map does not hold as living, and the send says so:
    // one it does not know at all, and one whose entry is dead.
    sAbonentID_t unknown = e.id;
    unknown.local = 5;
    REQUIRE(board, a.transport->putMessage(data.data(), 10, unknown, DT_RELIABLE, QT_BULK, kSecond) == RC_EXISTS);
    sRemoteMapEntry_t dead = e;
    dead.id.local = 6;
    dead.state = ME_DEAD;
    REQUIRE(board, map->modifyRemoteAbonents({dead}) == 0);
    REQUIRE(board, a.transport->putMessage(data.data(), 10, dead.id, DT_BEST_EFFORT, QT_LOW_LATENCY, kSecond) ==
                       RC_EXISTS);
    return 0;
  });
  EXPECT_EQ(0, lrc.waitExitCode(20000)) << "line " << board->failedLine.load();
  ASSERT_TRUE(waitUntil([&] { return home.daemonFrames().size() == 1; }, 10000));
  EXPECT_NE(std::string::npos, home.daemonFrames()[0].find("q=2 ")) << home.daemonFrames()[0];
  EXPECT_NE(std::string::npos, home.daemonFrames()[0].find(" to=10.213.0.9:4 bytes=10 ")) << home.daemonFrames()[0];
  const std::string launch = home.daemonLaunches()[0];
  const pid_t daemonPid = std::stoi(launch.substr(launch.find(' ') + 1));
  kill(daemonPid, SIGTERM);
  EXPECT_TRUE(waitUntil([&] { return !zorv::test::processAlive(daemonPid); }, 10000));
}

// A process that leaves gives up its rings' names before its entry: whoever takes the entry
// next (here the next process of a host left empty, in the map it makes anew) makes its rings
// under the same names and keeps them, however long the leaving one takes to close its own.
// Its closing is drawn out here by a writer stopped while it waits for room in its ring.
TEST(TransportInterface, ALeavingAbonentFreesItsRingNamesBeforeItsEntryAndTheNextKeepsTheRingsItMakes) {
  Home home;
  Board* board = newBoard();
  // Flags: 0 the leaver is up (value 0: its index), 1 the writer attached, 2 the leaver goes.
  Child leaver = Child::fork([&] {
    Abonent a("leaver");
    // No daemon program in this home: the start fails at once, its entry kept until it leaves.
    REQUIRE(board, a.init(AT_LRC) == RC_RELEASE_FAILED);
    board->value[0] = a.id().local;
    board->flag[0] = 1;
    REQUIRE(board, board->waitFor(2, 1, 60000));
    a.transport.reset();
    // It left the map after its last steps began, never before.
    const std::string log = a.log();
    const std::size_t leaving = log.find("Abonent 1 leaves the address map");
    REQUIRE(board, leaving != std::string::npos);
    REQUIRE(board, log.find("Address map removed by abonent 1", leaving) != std::string::npos);
    return 0;
  });
  Child writer = Child::fork([&] {
    REQUIRE(board, board->waitFor(0, 1, 60000));
    TransportQueue ring(nullptr, nullptr);
    TransportSettings settings;
    REQUIRE(board, ring.attach(board->value[0].load(), QT_LOW_LATENCY, settings, nullptr) == 0);
    const auto fill = pattern(ring.getMaxLength(), 3);
    REQUIRE(board, ring.putMessage(fill.data(), static_cast<std::uint32_t>(fill.size()), DT_RELIABLE,
                                   localId(200), 0) == 0);
    board->flag[1] = 1;
    // Nobody reads: this waits for room until the ring closes.
    return static_cast<int>(ring.putMessage(fill.data(), 100, DT_RELIABLE, localId(200), 0));
  });
  ASSERT_TRUE(board->waitFor(1, 1, 60000)) << "line " << board->failedLine.load() << ", leaver exit "
                                           << leaver.waitExitCode(0) << ", writer exit " << writer.waitExitCode(0);
  ASSERT_TRUE(waitUntil([&] { return zorv::test::blockedInSyscall(writer.pid()) == SYS_futex; }, 20000));
  writer.signal(SIGSTOP);
  const std::uint32_t index = board->value[0].load();
  ASSERT_EQ(1u, index);
  auto named = [&](std::uint32_t queue) {
    struct stat st {};
    return ::stat(("/dev/shm" + TransportQueue::generateName(index, queue)).c_str(), &st) == 0;
  };

  board->flag[2] = 1;
  ASSERT_TRUE(waitUntil([] {
    struct stat st {};
    return ::stat("/dev/shm/.zorv_map", &st) != 0;
  }, 60000)) << "leaver exit " << leaver.waitExitCode(0);
  // Its entry has gone with the map: so have its rings' names, while it still closes them.
  EXPECT_FALSE(named(QT_LOW_LATENCY));
  EXPECT_FALSE(named(QT_BULK));
  EXPECT_FALSE(named(QT_SIGNAL));

  // The next process of the host takes index 1 of a new map and makes its rings.
  Abonent next("next");
  EXPECT_EQ(RC_RELEASE_FAILED, next.init(AT_LRC));
  EXPECT_EQ(1u, next.id().local);
  writer.signal(SIGCONT);
  EXPECT_EQ(static_cast<int>(RC_NOT_OPEN), writer.waitExitCode(20000));
  EXPECT_EQ(0, leaver.waitExitCode(20000)) << "line " << board->failedLine.load();

  // Its rings are the next one's still.
  for (std::uint32_t queue : {std::uint32_t{QT_LOW_LATENCY}, std::uint32_t{QT_BULK}, std::uint32_t{QT_SIGNAL}}) {
    SCOPED_TRACE("queue " + std::to_string(queue));
    ASSERT_TRUE(named(queue));
    TransportQueue ring(nullptr, nullptr);
    TransportSettings settings;
    ASSERT_EQ(0u, ring.attach(index, queue, settings, nullptr));
    EXPECT_EQ(getpid(), ring.getOwnerPid());
  }
}

namespace {
// The lines of a log that name something, and the level of a line.
std::vector<std::string> linesNaming(const std::string& log, const std::string& what) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < log.size()) {
    std::size_t end = log.find('\n', begin);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(begin, end - begin);
    if (line.find(what) != std::string::npos) lines.push_back(line);
    begin = end + 1;
  }
  return lines;
}
bool atDebugLevel(const std::string& line) { return line.find(" ОТЛАДКА") != std::string::npos; }
bool unconditional(const std::string& line) { return line.find(" БЕЗУСЛОВНОЕ ") != std::string::npos; }

// A process that leaves lets go of its rings' names a moment before its entry. A newcomer that
// lists it in that moment (here a member of its federation joining) finds no rings under its
// name: it waits for the entry to go, and goes on, instead of failing on rings that nobody
// needs any more; what it met is no news for the user, so it is said at debug level only. An
// entry that stays without its rings (its process stopped in that moment) is not taken for one
// that left: once the wait runs out, the join fails on it, said as loudly as any fault.
void newcomerMeetsAnEntryWithoutRings(bool leaverGoes) {
  Home home;
  // Both have attached every ring listed at their start before the leaver comes: one that
  // lists the leaver's entry without its rings would fail its own start on it.
  Child daemon = home.startDaemon();
  ASSERT_TRUE(zorv::test::waitWhileRunning([&] { return home.daemonLaunches().size() == 1; }, {&daemon}, 20000));
  const std::string crcOutput = home.file("crc.out");
  Child crc = Child::spawn(ZORV_TEST_HOME "/bin/crc", {}, {"ZORV_HOME=" + home.path()}, zorv::test::currentDir(),
                           crcOutput);
  ASSERT_TRUE(zorv::test::waitWhileRunning(
      [&] { return zorv::test::readTextFile(crcOutput).find("crc: ready") != std::string::npos; }, {&crc}, 20000));
  ASSERT_NE(0u, itest::registeredCrc());
  Board* board = newBoard();
  // Flags: 0 the leaver is up (value 0: its index), 1 the leaver goes.
  Child leaver = Child::fork([&] {
    Abonent a("leaver");
    REQUIRE(board, a.joinAs(1, kFederation) == 0);
    board->value[0] = a.id().local;
    board->flag[0] = 1;
    REQUIRE(board, board->waitFor(1, 1, 60000));
    a.transport.reset();
    return 0;
  });
  ASSERT_TRUE(board->waitFor(0, 1, 60000)) << "line " << board->failedLine.load() << ", leaver exit "
                                           << leaver.waitExitCode(0);
  const std::uint32_t index = board->value[0].load();
  // Where a leaving process stands after its first step.
  for (std::uint32_t queue : {std::uint32_t{QT_LOW_LATENCY}, std::uint32_t{QT_BULK}})
    ASSERT_EQ(0, ::shm_unlink(TransportQueue::generateName(index, queue).c_str()));

  Child newcomer = Child::fork([&] {
    Abonent n("newcomer");
    // The leaver goes on once the newcomer has met its missing rings.
    std::thread tell([&] {
      if (leaverGoes && waitUntil([&] { return n.logged("Cannot open the shared-memory object /.zorv_shm_" +
                                                        std::to_string(index) + "_"); }, 60000))
        board->flag[1] = 1;
    });
    const std::uint32_t rc = n.joinAs(2, kFederation);
    tell.join();
    const std::vector<std::string> named = linesNaming(n.log(), "/.zorv_shm_" + std::to_string(index) + "_");
    REQUIRE(board, !named.empty());
    if (leaverGoes) {
      REQUIRE(board, rc == 0);
      REQUIRE(board, !n.logged("cannot be attached"));
      for (const std::string& line : named) REQUIRE(board, atDebugLevel(line));
    } else {
      REQUIRE(board, rc != 0);
      REQUIRE(board, n.logged("The rings of local abonent " + std::to_string(index) + " cannot be attached"));
      bool loud = false;
      for (const std::string& line : named) loud = loud || unconditional(line);
      REQUIRE(board, loud);
    }
    return 0;
  });
  EXPECT_EQ(0, newcomer.waitExitCode(60000)) << "line " << board->failedLine.load();
  board->flag[1] = 1;
  EXPECT_EQ(0, leaver.waitExitCode(20000)) << "line " << board->failedLine.load();
  crc.signal(SIGTERM);
  EXPECT_EQ(0, crc.waitExitCode(10000));
  daemon.signal(SIGTERM);
  EXPECT_EQ(0, daemon.waitExitCode(10000));
}

}  // namespace

TEST(TransportInterface, ANewcomerWaitsOutAnAbonentBetweenItsRingNamesAndItsEntry) {
  newcomerMeetsAnEntryWithoutRings(true);
}

TEST(TransportInterface, ANewcomerFailsOnAnEntryThatStaysWithoutItsRings) { newcomerMeetsAnEntryWithoutRings(false); }

namespace {

// The same at the other end of a process's life: one that leaves tells every other of its leave,
// and another that leaves at the same moment may have let go of its signal ring's name already.
// The one that leaves first waits for that entry to go too, and what it met is said at debug
// level only; an entry that stays without its ring is said as loudly as any fault.
void leaverMeetsAnEntryWithoutItsSignalRing(bool otherGoes) {
  Home home;
  Child daemon = home.startDaemon();
  ASSERT_TRUE(zorv::test::waitWhileRunning([&] { return home.daemonLaunches().size() == 1; }, {&daemon}, 20000));
  Child crc = home.startCrc();
  ASSERT_NE(0u, itest::registeredCrc());
  Board* board = newBoard();
  // Flags: 0 the other is up (value 0: its index), 1 the other goes, 2 the first is up.
  Child other = Child::fork([&] {
    Abonent a("other");
    REQUIRE(board, a.joinAs(1, kFederation) == 0);
    board->value[0] = a.id().local;
    board->flag[0] = 1;
    REQUIRE(board, board->waitFor(1, 1, 60000));
    a.transport.reset();
    return 0;
  });
  ASSERT_TRUE(board->waitFor(0, 1, 60000)) << "line " << board->failedLine.load() << ", other exit "
                                           << other.waitExitCode(0);
  const std::uint32_t index = board->value[0].load();
  const std::string ringName = TransportQueue::generateName(index, QT_SIGNAL);

  Child first = Child::fork([&] {
    Abonent f("first");
    REQUIRE(board, f.joinAs(2, kFederation) == 0);
    board->flag[2] = 1;
    REQUIRE(board, board->waitFor(3, 1, 60000));
    // The other goes on once the first has met its missing ring.
    std::thread tell([&] {
      if (otherGoes && waitUntil([&] { return f.logged("Cannot open the shared-memory object " + ringName); }, 60000))
        board->flag[1] = 1;
    });
    f.transport.reset();
    tell.join();
    const std::vector<std::string> named = linesNaming(f.log(), ringName);
    REQUIRE(board, !named.empty());
    if (otherGoes) {
      for (const std::string& line : named) REQUIRE(board, atDebugLevel(line));
    } else {
      bool loud = false;
      for (const std::string& line : named) loud = loud || unconditional(line);
      REQUIRE(board, loud);
    }
    return 0;
  });
  ASSERT_TRUE(board->waitFor(2, 1, 60000)) << "line " << board->failedLine.load();
  // Where the other stands after its first step of leaving.
  ASSERT_EQ(0, ::shm_unlink(ringName.c_str()));
  board->flag[3] = 1;
  EXPECT_EQ(0, first.waitExitCode(60000)) << "line " << board->failedLine.load();
  board->flag[1] = 1;
  EXPECT_EQ(0, other.waitExitCode(20000)) << "line " << board->failedLine.load();
  crc.signal(SIGTERM);
  EXPECT_EQ(0, crc.waitExitCode(10000));
  daemon.signal(SIGTERM);
  EXPECT_EQ(0, daemon.waitExitCode(10000));
}

}  // namespace

TEST(TransportInterface, ALeaverWaitsOutAnotherLeaverBetweenItsSignalRingAndItsEntry) {
  leaverMeetsAnEntryWithoutItsSignalRing(true);
}

TEST(TransportInterface, ALeaverSaysLoudlyThatAnEntryStaysWithoutItsSignalRing) {
  leaverMeetsAnEntryWithoutItsSignalRing(false);
}

TEST(TransportInterface, ASecondDaemonOrCrcIsRefusedWithoutMakingRings) {
  Home home;
  Child daemon = home.startDaemon();
  ASSERT_EQ(static_cast<std::uint32_t>(ME_PDEX), itest::entryState(0));
  Child crc = home.startCrc();
  ASSERT_NE(0u, itest::registeredCrc());
  const auto before = ringFiles();
  Board* board = newBoard();
  Child second = Child::fork([&] {
    Abonent d("second_daemon", Logger::PROGRAMM_PDEX);
    REQUIRE(board, d.init(AT_PDEX) == RC_EXISTS);
    REQUIRE(board, d.logged("cannot attach to or register in the address map: result 4"));
    Abonent c("second_crc", Logger::PROGRAMM_CRC);
    REQUIRE(board, c.init(AT_CRC) == RC_EXISTS);
    // Not started: every operation says so.
    const unsigned char byte = 1;
    REQUIRE(board, c.transport->putMessage(&byte, 1, 1, 1, DT_RELIABLE, QT_BULK, kSecond) == RC_NOT_OPEN);
    std::uint32_t queue = 0;
    REQUIRE(board, c.transport->waitForMessage(1000, queue) == RC_NOT_OPEN);
    REQUIRE(board, c.transport->getAddressMapPtr() == nullptr);
    REQUIRE(board, c.transport->getMaxLength(QD_INPUT, QT_LOW_LATENCY) == 0);
    return 0;
  });
  EXPECT_EQ(0, second.waitExitCode(20000)) << "line " << board->failedLine.load();
  EXPECT_EQ(before, ringFiles());
  daemon.signal(SIGTERM);
  EXPECT_EQ(0, daemon.waitExitCode(10000));
}

// ---- reading, status and bookkeeping in one process with two transports ----

TEST(TransportInterface, ReadingStatusAndBookkeeping) {
  Home home;
  Child crc = home.startCrc();
  ASSERT_NE(0u, itest::registeredCrc());
  Board* board = newBoard();
  Child process = Child::fork([&] {
    Abonent x("x"), y("y");
    // Before init.
    const unsigned char byte = 7;
    std::uint32_t queue = 99, length = 0, delivery = 0, needed = 0;
    sAbonentID_t sender;
    REQUIRE(board, y.transport->putMessage(&byte, 1, localId(1), DT_RELIABLE, QT_BULK, kSecond) == RC_NOT_OPEN);
    REQUIRE(board, y.transport->getMessage(&queue, 4, length, delivery, sender, 0, 0, needed) == RC_NOT_OPEN);
    REQUIRE(board, y.transport->getDropped(QT_BULK) == 0 && y.transport->getPending(QT_BULK) == 0);
    REQUIRE(board, y.transport->whoAmI().isDefault());
    REQUIRE(board, y.transport->getSigThread() == pthread_t{});
    std::map<std::uint32_t, std::uint32_t> listed;
    REQUIRE(board, y.transport->getLocalAbonents(listed) == 0);

    REQUIRE(board, x.joinAs(1, kFederation) == 0);
    REQUIRE(board, y.init(AT_LRC) == 0);
    REQUIRE(board, y.transport->getSigThread() != pthread_t{});
    REQUIRE(board, y.transport->connected() == 0);
    REQUIRE(board, y.transport->connected() == RC_EXISTS);
    // The identity is taken; a joined federate joins no more.
    REQUIRE(board, y.transport->federateJoined(sFederateID_t{1, kFederation}) == RC_INVALID_ARGUMENT);
    REQUIRE(board, y.transport->federateJoined(sFederateID_t{2, kFederation}) == 0);
    REQUIRE(board, y.transport->federateJoined(sFederateID_t{3, kFederation}) == RC_EXISTS);
    const sAbonentID_t yId = y.id();

    // A waiting message is reported at once, as often as asked, with its ring's type.
    const auto big = pattern(5000, 9);
    REQUIRE(board, x.transport->putMessage(big.data(), 5000, yId, DT_RELIABLE, QT_BULK, kSecond) == 0);
    REQUIRE(board, y.transport->waitForMessage(0, queue) == 0 && queue == QT_BULK);
    REQUIRE(board, y.transport->waitForMessage(0, queue) == 0 && queue == QT_BULK);
    std::vector<unsigned char> small(100);
    REQUIRE(board, y.transport->getMessage(small.data(), 100, length, delivery, sender, QT_BULK, 0, needed) ==
                       RC_NO_ROOM);
    REQUIRE(board, needed == 5000);
    std::vector<unsigned char> whole(needed);
    REQUIRE(board, y.transport->getMessage(whole.data(), needed, length, delivery, sender, QT_BULK, 0, needed) == 0);
    REQUIRE(board, length == 5000 && whole == big && sender == x.id() && delivery == DT_RELIABLE);
    REQUIRE(board, y.transport->waitForMessage(0, queue) == RC_TIMEOUT);

    // In place, on the low-latency ring, with a sender named by the caller.
    sAbonentID_t named = localId(77);
    REQUIRE(board, x.transport->putMessage(big.data(), 300, yId, DT_BEST_EFFORT, QT_LOW_LATENCY, kSecond, named) == 0);
    REQUIRE(board, y.transport->waitForMessage(kSecond, queue) == 0 && queue == QT_LOW_LATENCY);
    unsigned char* data = nullptr;
    REQUIRE(board, y.transport->getMessagePtr(data, length, sender, QT_LOW_LATENCY, 0) == 0);
    REQUIRE(board, length == 300 && std::memcmp(data, big.data(), 300) == 0 && sender == named);
    REQUIRE(board, y.transport->completeTransaction(QT_LOW_LATENCY) == 0);
    REQUIRE(board, y.transport->getMessage(small.data(), 100, length, delivery, sender, 2, 0, needed) ==
                       RC_INVALID_ARGUMENT);

    // Status.
    const std::uint32_t input = y.transport->getMaxLength(QD_INPUT, QT_BULK);
    REQUIRE(board, input > 1000000 && input < 0x100064);
    REQUIRE(board, y.transport->getMaxLength(QD_OUTPUT, QT_CONTROL) == 0);
    REQUIRE(board, y.transport->getMaxLength(7, QT_BULK) == 0);
    std::vector<sQueueStatus_t> statuses;
    REQUIRE(board, x.transport->getLocalAbonentQueuesStatus(yId, statuses) == 0);
    REQUIRE(board, statuses.size() == 2 && statuses[0].queueType == 0 && statuses[1].queueType == 1);
    REQUIRE(board, statuses[1].reads == 1 && statuses[1].pending == 0);
    sAbonentID_t elsewhere = yId;
    elsewhere.host = inet_addr("10.213.0.3");
    REQUIRE(board, x.transport->getLocalAbonentQueuesStatus(elsewhere, statuses) == RC_INVALID_ARGUMENT);
    sFederateID_t identity;
    REQUIRE(board, x.transport->getFederateHandle(identity, yId) == 0 && identity.federate == 2);
    REQUIRE(board, x.transport->getLocalAbonents(listed) >= 2 && listed.count(yId.local) == 1);

    // An interrupted wait ends with 1, also when the interruption came before it; a message
    // waiting meanwhile is reported by the next wait.
    y.transport->interruptWait();
    REQUIRE(board, y.transport->waitForMessage(kSecond, queue) == RC_TIMEOUT);
    REQUIRE(board, x.transport->putMessage(big.data(), 10, yId, DT_RELIABLE, QT_BULK, kSecond) == 0);
    y.transport->interruptWait();
    REQUIRE(board, y.transport->waitForMessage(kSecond, queue) == RC_TIMEOUT);
    REQUIRE(board, y.transport->waitForMessage(kSecond, queue) == 0 && queue == QT_BULK);
    REQUIRE(board, y.transport->getMessage(whole.data(), needed, length, delivery, sender, QT_BULK, 0, needed) == 0);
    REQUIRE(board, length == 10 && y.transport->waitForMessage(0, queue) == RC_TIMEOUT);
    // A wait without a deadline ends likewise, and with the message that comes while it sleeps.
    y.transport->interruptWait();
    REQUIRE(board, y.transport->waitForMessage(kWaitForever, queue) == RC_TIMEOUT);
    std::thread late([&] {
      while (zorv::test::blockedInSyscall(getpid()) != SYS_futex) usleep(1000);
      x.transport->putMessage(big.data(), 11, yId, DT_RELIABLE, QT_LOW_LATENCY, kSecond);
    });
    const std::uint32_t woken = y.transport->waitForMessage(kWaitForever, queue);
    late.join();
    REQUIRE(board, woken == 0 && queue == QT_LOW_LATENCY);
    REQUIRE(board, y.transport->getMessage(whole.data(), needed, length, delivery, sender, QT_LOW_LATENCY, 0,
                                           needed) == 0 && length == 11);

    // Recipients that are not there; a federate no entry names is waited for, for a short put
    // time-out here (y, on this thread, reads nothing meanwhile).
    REQUIRE(board, x.transport->putMessage(big.data(), 10, 42, kFederation, DT_RELIABLE, QT_BULK, 100000) == 0);
    REQUIRE(board, x.logged("Message of 10 bytes not sent: no abonent carries federate 42 of federation 1"));
    REQUIRE(board, x.transport->putMessage(big.data(), 10, std::vector<sAbonentID_t>{}, DT_RELIABLE, QT_BULK,
                                           kSecond) == RC_EXISTS);
    REQUIRE(board, x.transport->putMessage(big.data(), 10, std::vector<std::uint32_t>{}, kFederation, DT_RELIABLE,
                                           QT_BULK, kSecond) == RC_EXISTS);
    REQUIRE(board, x.transport->putMessage(big.data(), 10, yId, DT_RELIABLE, 3, kSecond) == RC_INVALID_ARGUMENT);

    // A resigned federate is no longer reached by its handle, but by its id: its rings are
    // attached again on demand.
    REQUIRE(board, x.transport->federateResigned() == 0);
    REQUIRE(board, x.transport->federateResigned() == RC_EXISTS);
    REQUIRE(board, x.transport->putMessage(big.data(), 20, yId, DT_RELIABLE, QT_BULK, kSecond) == 0);
    Received m;
    REQUIRE(board, itest::receive(*y.transport, m, 5000) == 0 && m.bytes.size() == 20);
    REQUIRE(board, y.transport->federateResigned() == 0);
    REQUIRE(board, y.transport->disconnected() == 0);
    REQUIRE(board, y.transport->disconnected() == RC_EXISTS);
    REQUIRE(board, itest::entryState(yId.local) == ME_LRC_ATTACHED);
    // Only a CRC or daemon speaks for other entries.
    REQUIRE(board, x.transport->federationCreated(9) == RC_EXISTS);
    REQUIRE(board, x.transport->abonentRemoved(yId) == RC_EXISTS);
    REQUIRE(board, x.transport->changeAllFederateIDs(kFederation, {}) == RC_EXISTS);
    return 0;
  });
  EXPECT_EQ(0, process.waitExitCode(30000)) << "line " << board->failedLine.load();
}

// ---- events ----

TEST(TransportInterface, AnLrcIsToldWhenTheCrcLeavesAndDropsItsRing) {
  Home home;
  Child crc = home.startCrc();
  const std::uint32_t crcIndex = itest::registeredCrc();
  ASSERT_NE(0u, crcIndex);
  Board* board = newBoard();
  struct Told {
    static void handler(const sAbonentID_t& abonent, const sFederateID_t& federate, void* context) {
      auto* b = static_cast<Board*>(context);
      b->value[0] = abonent.local;
      b->value[1] = federate.federate + 100;
      ++b->flag[1];
    }
  };
  Child lrc = Child::fork([&] {
    Abonent a("watcher");
    a.transport->setTransportEventHandler(&Told::handler, board);
    REQUIRE(board, a.init(AT_LRC) == 0);
    std::vector<sQueueStatus_t> statuses;
    REQUIRE(board, a.transport->getLocalAbonentQueuesStatus(localId(crcIndex), statuses) == 0);
    REQUIRE(board, statuses.size() == 1 && statuses[0].queueType == QT_LOW_LATENCY);
    board->flag[0] = 1;
    REQUIRE(board, board->waitFor(1, 1, 20000));
    statuses.clear();
    REQUIRE(board, a.transport->getLocalAbonentQueuesStatus(localId(crcIndex), statuses) == RC_GONE);
    return 0;
  });
  ASSERT_TRUE(board->waitFor(0)) << "line " << board->failedLine.load();
  crc.signal(SIGTERM);
  EXPECT_EQ(0, crc.waitExitCode(10000));
  EXPECT_EQ(0, lrc.waitExitCode(20000)) << "line " << board->failedLine.load();
  EXPECT_EQ(crcIndex, board->value[0].load());
  EXPECT_EQ(100u, board->value[1].load());
}
