// Sends of a sender its daemon has paced, between real processes of one host: the stand-in
// daemon, a local recipient that also enters the other hosts' abonents into the map (federates 4
// and 5 on one host, the CRC on another), and the sender, whose mark the test sets and clears
// with setPaced as the daemon does. A paced message waits before any copy of it goes anywhere
// (its local copies included) and goes once the mark clears, each copy once; one still paced at
// the send time-out is refused with 11 and nothing of it goes; messages for the CRC alone, for
// local recipients alone, sends of the CRC and those of a thread that holds a PaceExemption do
// not wait.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Process.h"
#include "transport/AddressMap.h"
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
constexpr int kMaxRows = 16;
constexpr int kMaxCopies = 64;
// The federates' host and the CRC's host.
const char* const kFederatesHost = "10.213.0.2";
const char* const kCrcHost = "10.213.0.3";

struct Board {
  std::atomic<int> failedLine{0};
  std::atomic<int> recipientReady{0}, read{0}, stop{0}, senderDone{0}, crcGo{0}, crcDone{0};
  std::atomic<std::uint32_t> recipientIndex{0};
  // The local recipient's copies, by length.
  std::atomic<std::uint32_t> copies{0};
  std::atomic<std::uint32_t> copySizes[kMaxCopies];
  // Per row: its result, whether it returned while the sender was still paced, and what was in
  // the rings of the recipient and the daemon while it waited.
  std::atomic<std::uint32_t> result[kMaxRows];
  std::atomic<int> wentPaced[kMaxRows];
  std::atomic<int> waitSeen[kMaxRows];
  std::atomic<std::uint32_t> earlyLocal[kMaxRows];
  std::atomic<std::uint32_t> earlyDaemon[kMaxRows];
};

#define REQUIRE(board, cond)                                               \
  do {                                                                     \
    if (!(cond)) {                                                         \
      if ((board)->failedLine.load() == 0) (board)->failedLine = __LINE__; \
      return 1;                                                            \
    }                                                                      \
  } while (0)

bool waitFlag(const std::atomic<int>& flag) {
  return waitUntil([&] { return flag.load() != 0; }, 60000);
}

Board* freshBoard() {
  Board* board = ttest::sharedArray<Board>(1);
  for (auto& c : board->copySizes) c = 0;
  for (int i = 0; i < kMaxRows; ++i) {
    board->result[i] = 99;
    board->wentPaced[i] = 0;
    board->waitSeen[i] = 0;
    board->earlyLocal[i] = 0;
    board->earlyDaemon[i] = 0;
  }
  return board;
}

// Who a row sends to.
struct Recipients {
  RTITransport* transport;
  sAbonentID_t local, federate4, federate5, crc;
};

// One send: what it is, the send, and what each copy should give.
struct Row {
  const char* what;
  std::function<std::uint32_t(const Recipients&, const std::vector<unsigned char>&, std::uint32_t)> send;
  bool localCopy;
  std::string daemon;  // the recipients of the daemon's frame, "" for none
};

std::uint32_t toOne(const Recipients& r, const sAbonentID_t& to, const std::vector<unsigned char>& d,
                    std::uint32_t timeout) {
  return r.transport->putMessage(d.data(), static_cast<std::uint32_t>(d.size()), to, DT_RELIABLE, QT_BULK, timeout);
}
std::uint32_t toList(const Recipients& r, const std::vector<sAbonentID_t>& to, const std::vector<unsigned char>& d,
                     std::uint32_t timeout) {
  return r.transport->putMessage(d.data(), static_cast<std::uint32_t>(d.size()), to, DT_RELIABLE, QT_BULK, timeout);
}
std::uint32_t toFederate(const Recipients& r, std::uint32_t federate, const std::vector<unsigned char>& d,
                         std::uint32_t timeout) {
  return r.transport->putMessage(d.data(), static_cast<std::uint32_t>(d.size()), federate, kFederation, DT_RELIABLE,
                                 QT_BULK, timeout);
}
std::uint32_t toFederates(const Recipients& r, const std::vector<std::uint32_t>& federates,
                          const std::vector<unsigned char>& d, std::uint32_t timeout) {
  return r.transport->putMessage(d.data(), static_cast<std::uint32_t>(d.size()), federates, kFederation, DT_RELIABLE,
                                 QT_BULK, timeout);
}

// Each row sends a message of its own length.
std::uint32_t sizeOf(int row) { return 300 + static_cast<std::uint32_t>(row); }
constexpr std::uint32_t kMarker = 999;

std::string federatesHost(int local) { return std::string(kFederatesHost) + ":" + std::to_string(local); }
std::string crcHost() { return std::string(kCrcHost) + ":1"; }

// Messages waiting in the rings of a local abonent, as the sender sees them.
std::uint32_t pendingOf(RTITransport& transport, const sAbonentID_t& id) {
  std::vector<sQueueStatus_t> statuses;
  if (transport.getLocalAbonentQueuesStatus(id, statuses) != RC_SUCCESS) return 0xFFFFFFFFu;
  std::uint32_t pending = 0;
  for (const auto& s : statuses) pending += s.pending;
  return pending;
}

// The local recipient: joins as federate 2, enters the other hosts and their abonents (the first
// in the map without a CRC of its own host, it waits its short while for one and goes on), and
// reads only while the board says so, noting each copy's length.
int recipient(Board* board) {
  Abonent b("recipient");
  const std::uint32_t started = b.init(AT_LRC);
  REQUIRE(board, started == RC_SUCCESS || started == RC_NO_CRC);
  REQUIRE(board, b.transport->connected() == 0);
  sFederateID_t identity;
  identity.federate = 2;
  identity.federation = kFederation;
  REQUIRE(board, b.transport->federateJoined(identity) == 0);
  AddressMap* map = b.transport->getAddressMapPtr();
  const std::uint32_t federates = inet_addr(kFederatesHost), crcAt = inet_addr(kCrcHost);
  REQUIRE(board, map && map->addHost(federates) == 0 && map->addHost(crcAt) == 0);
  std::vector<sRemoteMapEntry_t> remotes = itest::remoteMembers(federates, 2, 4, kFederation);
  sRemoteMapEntry_t crc{};
  crc.state = ME_CRC;
  crc.id.host = crcAt;
  crc.id.local = 1;
  remotes.push_back(crc);
  REQUIRE(board, map->modifyRemoteAbonents(remotes) == 0);
  board->recipientIndex = b.id().local;
  board->recipientReady = 1;
  Received m;
  while (board->stop.load() == 0) {
    if (board->read.load() == 0) {
      usleep(2000);
      continue;
    }
    if (itest::receive(*b.transport, m, 100) != 0) continue;
    const std::uint32_t n = board->copies.fetch_add(1);
    if (n < kMaxCopies) board->copySizes[n] = static_cast<std::uint32_t>(m.bytes.size());
  }
  return 0;
}

Recipients recipientsOf(RTITransport* transport, Board* board) {
  Recipients to{transport, {}, {}, {}, {}};
  to.local.host = TransportSettings::s_unOwnIP;
  to.local.local = static_cast<std::uint8_t>(board->recipientIndex.load());
  to.federate4.host = to.federate5.host = inet_addr(kFederatesHost);
  to.federate4.local = 1;
  to.federate5.local = 2;
  to.crc.host = inet_addr(kCrcHost);
  to.crc.local = 1;
  return to;
}

// The sizes of the local copies and the daemon's frames ("to=... bytes=N") once the marker
// came through both.
struct Outcome {
  std::vector<std::uint32_t> copies;
  std::vector<std::string> frames;
};

Outcome collect(Home& home, Board* board, std::uint32_t expectedCopies, std::size_t expectedFrames) {
  board->read = 1;
  waitUntil([&] { return board->copies.load() >= expectedCopies; }, 20000);
  waitUntil([&] { return home.daemonFrames().size() >= expectedFrames; }, 20000);
  Outcome out;
  for (std::uint32_t n = 0; n < board->copies.load() && n < kMaxCopies; ++n) out.copies.push_back(board->copySizes[n]);
  std::sort(out.copies.begin(), out.copies.end());
  out.frames = home.daemonFrames();
  return out;
}

// The frames that carry a message of that length.
std::vector<std::string> framesOf(const Outcome& out, std::uint32_t size) {
  std::vector<std::string> found;
  const std::string bytes = " bytes=" + std::to_string(size) + " ";
  for (const auto& f : out.frames)
    if (f.find(bytes) != std::string::npos) found.push_back(f);
  return found;
}

// Each row's message reached the local recipient once when it should and never otherwise, and
// the daemon once with exactly its recipients when it should and never otherwise.
void expectDelivered(const Outcome& out, const std::vector<Row>& rows, bool delivered) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].what);
    const std::uint32_t size = sizeOf(static_cast<int>(i));
    EXPECT_EQ(delivered && rows[i].localCopy ? 1 : 0, std::count(out.copies.begin(), out.copies.end(), size));
    const std::vector<std::string> frames = framesOf(out, size);
    if (!delivered || rows[i].daemon.empty()) {
      EXPECT_TRUE(frames.empty()) << frames.front();
      continue;
    }
    ASSERT_EQ(1u, frames.size());
    EXPECT_NE(std::string::npos, frames[0].find(" to=" + rows[i].daemon + " bytes=")) << frames[0];
  }
}

// The log files of the process named, from the working folder.
std::string logsOf(const std::string& name) {
  std::string all;
  if (DIR* d = ::opendir(".")) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name).rfind(name + "_", 0) == 0) all += zorv::test::readTextFile(e->d_name);
    ::closedir(d);
  }
  return all;
}

// The sends to other hosts' federates (with a local copy or without), every form.
std::vector<Row> pacedRows() {
  return {
      {"a list of federates, local and of another host",
       [](const Recipients& r, const auto& d, std::uint32_t t) { return toFederates(r, {2, 4, 5}, d, t); }, true,
       federatesHost(1) + "," + federatesHost(2)},
      {"a list of abonents, local and of another host",
       [](const Recipients& r, const auto& d, std::uint32_t t) { return toList(r, {r.local, r.federate5}, d, t); },
       true, federatesHost(2)},
      {"one federate of another host",
       [](const Recipients& r, const auto& d, std::uint32_t t) { return toFederate(r, 4, d, t); }, false,
       federatesHost(1)},
      {"one abonent of another host",
       [](const Recipients& r, const auto& d, std::uint32_t t) { return toOne(r, r.federate5, d, t); }, false,
       federatesHost(2)},
      {"a list of federates with the CRC and one of another host",
       [](const Recipients& r, const auto& d, std::uint32_t t) { return toFederates(r, {0, 5}, d, t); }, false,
       crcHost() + "," + federatesHost(2)},
  };
}

}  // namespace

// While its mark is set, the sender's message waits with nothing of it in any ring, the local
// recipient's and the daemon's; once the mark clears it goes, each copy once.
TEST(PacedSends, APacedMessageWaitsWithNothingSentAndGoesOnceTheMarkClears) {
  Home home("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.NETWORK_SEND_ATTEMPTS=60\n");
  Child daemon = home.startDaemon();
  ASSERT_EQ(static_cast<std::uint32_t>(ME_PDEX), itest::entryState(0));
  Board* board = freshBoard();
  const std::vector<Row> rows = pacedRows();
  ASSERT_LE(rows.size(), static_cast<std::size_t>(kMaxRows));
  Child local = Child::fork([&] { return recipient(board); });
  Child sender = Child::fork([&] {
    REQUIRE(board, waitFlag(board->recipientReady));
    Abonent a("sender");
    REQUIRE(board, a.joinAs(1, kFederation) == 0);
    AddressMap* map = a.transport->getAddressMapPtr();
    const Recipients to = recipientsOf(a.transport.get(), board);
    sAbonentID_t daemonId;
    daemonId.host = TransportSettings::s_unOwnIP;
    // The daemon reads nothing meanwhile: whatever went to it stays in its ring.
    REQUIRE(board, home.holdDaemon(true));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::uint32_t size = sizeOf(static_cast<int>(i));
      // Neither reads meanwhile: what the earlier rows put is still there.
      const std::uint32_t localBefore = pendingOf(*a.transport, to.local);
      const std::uint32_t daemonBefore = pendingOf(*a.transport, daemonId);
      map->setPaced(a.id().local, true);
      std::atomic<int> done{0};
      std::thread send([&] {
        board->result[i] = rows[i].send(to, std::vector<unsigned char>(size, static_cast<unsigned char>(i)), 1000000);
        done = 1;
      });
      const std::string waits = "Message of " + std::to_string(size) + " bytes waits up to 60000 ms";
      waitUntil([&] { return done.load() != 0 || a.logged(waits); }, 30000);
      board->wentPaced[i] = done.load();
      board->waitSeen[i] = a.logged(waits) ? 1 : 0;
      board->earlyLocal[i] = pendingOf(*a.transport, to.local) - localBefore;
      board->earlyDaemon[i] = pendingOf(*a.transport, daemonId) - daemonBefore;
      map->setPaced(a.id().local, false);
      send.join();
    }
    REQUIRE(board, home.holdDaemon(false));
    board->senderDone = 1;
    return 0;
  });
  const auto line = [&] { return " (line " + std::to_string(board->failedLine.load()) + ")"; };
  ASSERT_EQ(0, sender.waitExitCode(120000)) << line() << "\n" << logsOf("sender");
  std::uint32_t expectedCopies = 0;
  std::size_t expectedFrames = 0;
  for (const Row& r : rows) {
    expectedCopies += r.localCopy ? 1 : 0;
    expectedFrames += r.daemon.empty() ? 0 : 1;
  }
  const Outcome out = collect(home, board, expectedCopies, expectedFrames);
  board->stop = 1;
  EXPECT_EQ(0, local.waitExitCode(20000)) << line();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].what);
    EXPECT_EQ(0u, board->result[i].load());
    EXPECT_EQ(0, board->wentPaced[i].load()) << "returned while paced";
    EXPECT_EQ(1, board->waitSeen[i].load());
    EXPECT_EQ(0u, board->earlyLocal[i].load()) << "a local copy went before the mark cleared";
    EXPECT_EQ(0u, board->earlyDaemon[i].load()) << "the daemon's part went before the mark cleared";
  }
  expectDelivered(out, rows, true);
  EXPECT_EQ(expectedCopies, out.copies.size());
  EXPECT_EQ(expectedFrames, out.frames.size());
  daemon.signal(SIGTERM);
  EXPECT_EQ(0, daemon.waitExitCode(10000));
}

// A sender still paced when the send time-out (the put time-out times the send attempts) has
// passed gets 11, and nothing of the message reached anyone: not the local recipient, not the
// daemon; nor was a federate the map does not carry waited for. Its next message, the mark
// cleared, goes as usual.
TEST(PacedSends, AMessageStillPacedAtTheSendTimeOutIsRefusedWithNothingSent) {
  Home home("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.NETWORK_SEND_ATTEMPTS=3\n");
  Child daemon = home.startDaemon();
  ASSERT_EQ(static_cast<std::uint32_t>(ME_PDEX), itest::entryState(0));
  Board* board = freshBoard();
  std::vector<Row> rows = pacedRows();
  rows.push_back({"a list of federates with one the map does not carry",
                  [](const Recipients& r, const auto& d, std::uint32_t t) { return toFederates(r, {2, 9}, d, t); },
                  false, ""});
  rows.push_back({"one federate the map does not carry",
                  [](const Recipients& r, const auto& d, std::uint32_t t) { return toFederate(r, 9, d, t); }, false,
                  ""});
  ASSERT_LE(rows.size(), static_cast<std::size_t>(kMaxRows));
  Child local = Child::fork([&] { return recipient(board); });
  Child sender = Child::fork([&] {
    REQUIRE(board, waitFlag(board->recipientReady));
    Abonent a("sender");
    REQUIRE(board, a.joinAs(1, kFederation) == 0);
    AddressMap* map = a.transport->getAddressMapPtr();
    const Recipients to = recipientsOf(a.transport.get(), board);
    map->setPaced(a.id().local, true);
    // 100 ms times three attempts.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::uint32_t size = sizeOf(static_cast<int>(i));
      board->result[i] = rows[i].send(to, std::vector<unsigned char>(size, static_cast<unsigned char>(i)), 100000);
    }
    map->setPaced(a.id().local, false);
    const std::vector<unsigned char> marker(kMarker, 0xEE);
    REQUIRE(board, toFederates(to, {2, 4}, marker, 1000000) == 0);
    board->senderDone = 1;
    return 0;
  });
  const auto line = [&] { return " (line " + std::to_string(board->failedLine.load()) + ")"; };
  ASSERT_EQ(0, sender.waitExitCode(120000)) << line() << "\n" << logsOf("sender");
  // The marker went last, after every refused message, through the same rings.
  board->read = 1;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (std::uint32_t n = 0; n < board->copies.load() && n < kMaxCopies; ++n)
          if (board->copySizes[n] == kMarker) return true;
        return false;
      },
      20000));
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto& f : home.daemonFrames())
          if (f.find(" bytes=" + std::to_string(kMarker) + " ") != std::string::npos) return true;
        return false;
      },
      20000));
  const Outcome out = collect(home, board, 1, 1);
  board->stop = 1;
  EXPECT_EQ(0, local.waitExitCode(20000)) << line();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].what);
    EXPECT_EQ(static_cast<std::uint32_t>(RC_PACED), board->result[i].load());
  }
  expectDelivered(out, rows, false);
  EXPECT_EQ(std::vector<std::uint32_t>{kMarker}, out.copies);
  EXPECT_EQ(1u, out.frames.size());
  const std::string said = logsOf("sender");
  EXPECT_NE(std::string::npos, said.find("Message of " + std::to_string(sizeOf(0)) +
                                         " bytes not accepted: a host it addresses takes data more slowly than this "
                                         "process sends, and had no room for it within 300 ms; nothing of it went"))
      << said;
  EXPECT_EQ(std::string::npos, said.find("waits up to 300 ms for federate 9")) << "an unknown federate was awaited";
  daemon.signal(SIGTERM);
  EXPECT_EQ(0, daemon.waitExitCode(10000));
}

// With the mark set all along, and a send time-out that would refuse any message that waited
// for it: the CRC's messages, local ones, those of a thread holding a PaceExemption, and every
// send of the CRC process go at once.
TEST(PacedSends, MessagesForTheCrcAloneLocalOnesExemptThreadsAndTheCrcDoNotWait) {
  Home home("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.NETWORK_SEND_ATTEMPTS=2\n", false,
            "CRC.NETWORK_SEND_ATTEMPTS=2\n");
  Child daemon = home.startDaemon();
  ASSERT_EQ(static_cast<std::uint32_t>(ME_PDEX), itest::entryState(0));
  Board* board = freshBoard();
  const std::vector<Row> rows = {
      {"the CRC as federate 0", [](const Recipients& r, const auto& d, std::uint32_t t) { return toFederate(r, 0, d, t); },
       false, crcHost()},
      {"the CRC as an abonent", [](const Recipients& r, const auto& d, std::uint32_t t) { return toOne(r, r.crc, d, t); },
       false, crcHost()},
      {"a list of abonents: the CRC and a local one",
       [](const Recipients& r, const auto& d, std::uint32_t t) { return toList(r, {r.crc, r.local}, d, t); }, true,
       crcHost()},
      {"a list of federates: the CRC and a local one",
       [](const Recipients& r, const auto& d, std::uint32_t t) { return toFederates(r, {0, 2}, d, t); }, true,
       crcHost()},
      {"one local federate", [](const Recipients& r, const auto& d, std::uint32_t t) { return toFederate(r, 2, d, t); },
       true, ""},
      {"a list of local abonents", [](const Recipients& r, const auto& d, std::uint32_t t) { return toList(r, {r.local}, d, t); },
       true, ""},
      {"a federate of another host, from a thread holding a PaceExemption",
       [](const Recipients& r, const auto& d, std::uint32_t t) {
         RTITransport::PaceExemption exempt;
         return toFederates(r, {2, 4}, d, t);
       },
       true, federatesHost(1)},
      // Sent by the CRC process (rows from here on).
      {"the CRC: a list of federates of another host",
       [](const Recipients& r, const auto& d, std::uint32_t t) { return toFederates(r, {2, 4, 5}, d, t); }, true,
       federatesHost(1) + "," + federatesHost(2)},
      {"the CRC: an abonent of another host",
       [](const Recipients& r, const auto& d, std::uint32_t t) { return toOne(r, r.federate4, d, t); }, false,
       federatesHost(1)},
  };
  constexpr std::size_t kFromCrc = 7;
  Child local = Child::fork([&] { return recipient(board); });
  Child sender = Child::fork([&] {
    REQUIRE(board, waitFlag(board->recipientReady));
    Abonent a("sender");
    REQUIRE(board, a.joinAs(1, kFederation) == 0);
    const Recipients to = recipientsOf(a.transport.get(), board);
    a.transport->getAddressMapPtr()->setPaced(a.id().local, true);
    for (std::size_t i = 0; i < kFromCrc; ++i) {
      const std::uint32_t size = sizeOf(static_cast<int>(i));
      board->result[i] = rows[i].send(to, std::vector<unsigned char>(size, static_cast<unsigned char>(i)), 100000);
    }
    board->senderDone = 1;
    return 0;
  });
  // Registered as this host's CRC only once the sender is done: federate 0 is the other host's
  // CRC until then.
  Child crc = Child::fork([&] {
    REQUIRE(board, waitFlag(board->senderDone));
    Abonent c("crc", Logger::PROGRAMM_CRC);
    REQUIRE(board, c.init(AT_CRC) == 0);
    const Recipients to = recipientsOf(c.transport.get(), board);
    c.transport->getAddressMapPtr()->setPaced(c.id().local, true);
    for (std::size_t i = kFromCrc; i < rows.size(); ++i) {
      const std::uint32_t size = sizeOf(static_cast<int>(i));
      board->result[i] = rows[i].send(to, std::vector<unsigned char>(size, static_cast<unsigned char>(i)), 100000);
    }
    board->crcDone = 1;
    REQUIRE(board, waitFlag(board->stop));
    return 0;
  });
  const auto line = [&] { return " (line " + std::to_string(board->failedLine.load()) + ")"; };
  ASSERT_EQ(0, sender.waitExitCode(60000)) << line() << "\n" << logsOf("sender");
  ASSERT_TRUE(waitUntil([&] { return board->crcDone.load() != 0 || board->failedLine.load() != 0; }, 60000));
  ASSERT_EQ(0, board->failedLine.load()) << line() << "\n" << logsOf("crc");
  std::uint32_t expectedCopies = 0;
  std::size_t expectedFrames = 0;
  for (const Row& r : rows) {
    expectedCopies += r.localCopy ? 1 : 0;
    expectedFrames += r.daemon.empty() ? 0 : 1;
  }
  const Outcome out = collect(home, board, expectedCopies, expectedFrames);
  board->stop = 1;
  EXPECT_EQ(0, crc.waitExitCode(20000)) << line();
  EXPECT_EQ(0, local.waitExitCode(20000)) << line();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].what);
    EXPECT_EQ(0u, board->result[i].load());
  }
  expectDelivered(out, rows, true);
  EXPECT_EQ(expectedCopies, out.copies.size());
  EXPECT_EQ(expectedFrames, out.frames.size());
  EXPECT_EQ(std::string::npos, logsOf("sender").find("bytes waits up to"));
  daemon.signal(SIGTERM);
  EXPECT_EQ(0, daemon.waitExitCode(10000));
}
