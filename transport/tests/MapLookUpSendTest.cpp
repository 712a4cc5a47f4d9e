// Sends to recipients that the address map has to be asked about, between real processes of
// one host: while another process holds the map past the map time-out, and while the sending
// thread holds a transaction of the map itself, a send says why it could not ask instead of
// reporting the message as sent; the other recipients of a list are still served, and a list
// of which something went never reports a transient refusal. Recipients the map does not hold
// as living are skipped as before.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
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
constexpr std::uint32_t kSecond = 1000000;
constexpr int kRows = 14;

struct Board {
  std::atomic<int> failedLine{0};
  std::atomic<int> take{0}, held{0}, release{0};  // the holder's part
  std::atomic<int> localReady{0}, stop{0};         // the local recipient's part
  std::atomic<std::uint32_t> localIndex{0};
  std::atomic<std::uint32_t> copies{0};
  std::atomic<std::uint32_t> copySizes[16];
  std::atomic<int> ran[kRows];
  std::atomic<std::uint32_t> result[kRows];
};

#define REQUIRE(board, cond)                                               \
  do {                                                                     \
    if (!(cond)) {                                                         \
      if ((board)->failedLine.load() == 0) (board)->failedLine = __LINE__; \
      return 1;                                                            \
    }                                                                      \
  } while (0)

bool waitFlag(const std::atomic<int>& flag) {
  return waitUntil([&] { return flag.load() != 0; }, 20000);
}

// Who a row sends to.
struct Recipients {
  RTITransport* transport;
  sAbonentID_t local, remote, otherRemote, unknown;
};

enum Held { kByAnotherProcess, kByThisThread, kNothing };

struct Row {
  const char* what;
  Held held;
  std::function<std::uint32_t(const Recipients&, const std::vector<unsigned char>&)> send;
  std::uint32_t expected;
  bool localCopy;      // the local recipient gets a copy
  std::string daemon;  // the recipients of the daemon's frame, "" for none
};

std::uint32_t toOne(const Recipients& r, const sAbonentID_t& to, const std::vector<unsigned char>& data) {
  return r.transport->putMessage(data.data(), static_cast<std::uint32_t>(data.size()), to, DT_RELIABLE, QT_BULK,
                                 kSecond);
}
std::uint32_t toList(const Recipients& r, const std::vector<sAbonentID_t>& to, const std::vector<unsigned char>& data) {
  return r.transport->putMessage(data.data(), static_cast<std::uint32_t>(data.size()), to, DT_RELIABLE, QT_BULK,
                                 kSecond);
}
std::uint32_t toFederate(const Recipients& r, std::uint32_t federate, const std::vector<unsigned char>& data) {
  return r.transport->putMessage(data.data(), static_cast<std::uint32_t>(data.size()), federate, kFederation,
                                 DT_RELIABLE, QT_BULK, kSecond);
}
std::uint32_t toFederates(const Recipients& r, const std::vector<std::uint32_t>& federates,
                          const std::vector<unsigned char>& data) {
  return r.transport->putMessage(data.data(), static_cast<std::uint32_t>(data.size()), federates, kFederation,
                                 DT_RELIABLE, QT_BULK, kSecond);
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

// Each row sends a message of its own length: 200 + its index.
std::uint32_t sizeOf(int row) { return 200 + static_cast<std::uint32_t>(row); }

}  // namespace

TEST(MapLookUpSends, ARecipientTheMapCannotBeAskedAboutIsReportedNotTakenForSent) {
  Home home;
  // The sender's own settings: the map time-out at its largest, 1000 microseconds. The other
  // processes wait for the map without a deadline, so that no start of theirs fails on a
  // busy machine.
  const std::string senderSettings = home.file("conf/sender.cfg");
  ASSERT_TRUE(zorv::test::writeTextFile(
      senderSettings, "LRC.LOG_LEVEL_FILE=ОТЛАДКА\nLRC.TRANSPORT_ADDRESMAP_TIMEOUT=1000\n"));
  Child daemon = home.startDaemon();
  ASSERT_EQ(static_cast<std::uint32_t>(ME_PDEX), itest::entryState(0));
  Child crc = home.startCrc();
  ASSERT_NE(0u, itest::registeredCrc());
  Board* board = ttest::sharedArray<Board>(1);
  for (auto& s : board->copySizes) s = 0;
  for (auto& r : board->ran) r = 0;
  for (auto& r : board->result) r = 0;
  const std::uint32_t remoteHost = inet_addr("10.213.0.2");

  const Row rows[kRows] = {
      {"one remote abonent", kByAnotherProcess, [](const Recipients& r, const auto& d) { return toOne(r, r.remote, d); },
       RC_TIMEOUT, false, ""},
      {"a list of remote abonents", kByAnotherProcess,
       [](const Recipients& r, const auto& d) { return toList(r, {r.remote, r.otherRemote}, d); }, RC_TIMEOUT, false,
       ""},
      {"a list of a local and a remote abonent", kByAnotherProcess,
       [](const Recipients& r, const auto& d) { return toList(r, {r.local, r.remote}, d); }, RC_GONE, true, ""},
      {"one remote abonent, the thread holding the map", kByThisThread,
       [](const Recipients& r, const auto& d) { return toOne(r, r.remote, d); }, RC_INVALID_ARGUMENT, false, ""},
      {"a list of a remote abonent, the thread holding the map", kByThisThread,
       [](const Recipients& r, const auto& d) { return toList(r, {r.remote}, d); }, RC_INVALID_ARGUMENT, false, ""},
      {"a list of a local and a remote abonent, the thread holding the map", kByThisThread,
       [](const Recipients& r, const auto& d) { return toList(r, {r.local, r.remote}, d); }, RC_INVALID_ARGUMENT,
       true, ""},
      {"one remote federate, the thread holding the map", kByThisThread,
       [](const Recipients& r, const auto& d) { return toFederate(r, 4, d); }, RC_INVALID_ARGUMENT, false, ""},
      {"a list of federates, the thread holding the map", kByThisThread,
       [](const Recipients& r, const auto& d) { return toFederates(r, {2, 4}, d); }, RC_INVALID_ARGUMENT, false, ""},
      {"one unknown remote abonent", kNothing, [](const Recipients& r, const auto& d) { return toOne(r, r.unknown, d); },
       RC_EXISTS, false, ""},
      {"a list of an unknown remote abonent", kNothing,
       [](const Recipients& r, const auto& d) { return toList(r, {r.unknown}, d); }, RC_SUCCESS, false, ""},
      {"one unknown federate", kNothing, [](const Recipients& r, const auto& d) { return toFederate(r, 9, d); },
       RC_SUCCESS, false, ""},
      {"a list of an unknown federate", kNothing,
       [](const Recipients& r, const auto& d) { return toFederates(r, {9}, d); }, RC_SUCCESS, false, ""},
      {"one remote abonent, nothing held", kNothing,
       [](const Recipients& r, const auto& d) { return toOne(r, r.remote, d); }, RC_SUCCESS, false, "10.213.0.2:1"},
      {"a list of a local, a remote and an unknown abonent, nothing held", kNothing,
       [](const Recipients& r, const auto& d) { return toList(r, {r.local, r.remote, r.unknown}, d); }, RC_SUCCESS,
       true, "10.213.0.2:1"},
  };

  // The holder takes the map's write transaction when told and keeps it until told.
  Child holder = Child::fork([&] {
    Abonent h("holder");
    REQUIRE(board, h.init(AT_LRC) == 0);
    REQUIRE(board, waitFlag(board->take));
    AddressMap* map = h.transport->getAddressMapPtr();
    REQUIRE(board, map && map->beginTransaction(TT_WRITE) == 0);
    board->held = 1;
    const bool told = waitFlag(board->release);
    map->completeTransaction(TT_WRITE);
    REQUIRE(board, told);
    // Its leaving changes the map: not while the sender still asks it.
    REQUIRE(board, waitFlag(board->stop));
    return 0;
  });
  // The local recipient enters the other host's abonents, and counts what it gets, by length.
  Child local = Child::fork([&] {
    Abonent b("local");
    REQUIRE(board, b.joinAs(2, kFederation) == 0);
    AddressMap* map = b.transport->getAddressMapPtr();
    REQUIRE(board, map && map->addHost(remoteHost) == 0);
    const std::vector<sRemoteMapEntry_t> remotes = itest::remoteMembers(remoteHost, 2, 4, kFederation);
    REQUIRE(board, map->modifyRemoteAbonents(remotes) == 0);
    board->localIndex = b.id().local;
    board->localReady = 1;
    Received m;
    auto note = [&] {
      const std::uint32_t n = board->copies.fetch_add(1);
      if (n < 16) board->copySizes[n] = static_cast<std::uint32_t>(m.bytes.size());
    };
    while (board->stop.load() == 0)
      if (itest::receive(*b.transport, m, 100) == 0) note();
    // The sender is done: what it put is in the rings.
    while (itest::receive(*b.transport, m, 0) == 0) note();
    return 0;
  });
  Child sender = Child::fork([&] {
    ::setenv("LRC_CONFIG", senderSettings.c_str(), 1);
    Abonent a("sender");
    REQUIRE(board, waitFlag(board->localReady));
    // Joined after the local recipient, whose rings it attaches at the join. Its start asks
    // the map with the short time-out too: a start that met the map busy (1) is made again.
    std::uint32_t joined = RC_TIMEOUT;
    for (int tries = 0; joined == RC_TIMEOUT && tries < 100; ++tries) joined = a.joinAs(1, kFederation);
    REQUIRE(board, joined == 0);
    AddressMap* map = a.transport->getAddressMapPtr();
    REQUIRE(board, map != nullptr);
    Recipients to{a.transport.get(), {}, {}, {}, {}};
    to.local.host = TransportSettings::s_unOwnIP;
    to.local.local = static_cast<std::uint8_t>(board->localIndex.load());
    to.remote.host = to.otherRemote.host = to.unknown.host = remoteHost;
    to.remote.local = 1;
    to.otherRemote.local = 2;
    to.unknown.local = 7;

    auto run = [&](Held held) {
      for (int i = 0; i < kRows; ++i) {
        if (rows[i].held != held) continue;
        board->result[i] = rows[i].send(to, std::vector<unsigned char>(sizeOf(i), static_cast<unsigned char>(i)));
        board->ran[i] = 1;
      }
    };
    board->take = 1;
    REQUIRE(board, waitFlag(board->held));
    run(kByAnotherProcess);
    board->release = 1;
    REQUIRE(board, map->beginTransaction(TT_READ) == 0);
    run(kByThisThread);
    REQUIRE(board, map->completeTransaction(TT_READ) == 0);
    run(kNothing);
    return 0;
  });

  const auto line = [&] { return " (line " + std::to_string(board->failedLine.load()) + ")"; };
  ASSERT_EQ(0, sender.waitExitCode(60000)) << "sender" << line() << "\n" << logsOf("sender");
  board->stop = 1;
  EXPECT_EQ(0, holder.waitExitCode(20000)) << "holder" << line();
  EXPECT_EQ(0, local.waitExitCode(20000)) << "local recipient" << line();

  std::vector<std::uint32_t> expectedCopies;
  for (int i = 0; i < kRows; ++i) {
    SCOPED_TRACE(rows[i].what);
    ASSERT_EQ(1, board->ran[i].load());
    EXPECT_EQ(rows[i].expected, board->result[i].load());
    if (rows[i].localCopy) expectedCopies.push_back(sizeOf(i));
  }
  std::vector<std::uint32_t> copies;
  for (std::uint32_t n = 0; n < board->copies.load() && n < 16; ++n) copies.push_back(board->copySizes[n].load());
  EXPECT_EQ(expectedCopies, copies) << "each local copy once";

  // The daemon reads what went to other hosts: one frame per row that sent one, with only the
  // living remote recipients.
  std::map<std::uint32_t, std::string> expectedFrames;
  for (int i = 0; i < kRows; ++i)
    if (!rows[i].daemon.empty()) expectedFrames[sizeOf(i)] = " to=" + rows[i].daemon + " bytes=" + std::to_string(sizeOf(i));
  ASSERT_TRUE(waitUntil([&] { return home.daemonFrames().size() >= expectedFrames.size(); }, 10000))
      << home.daemonFrames().size();
  const auto frames = home.daemonFrames();
  EXPECT_EQ(expectedFrames.size(), frames.size());
  for (const auto& [size, text] : expectedFrames) {
    bool found = false;
    for (const auto& f : frames) found = found || f.find(text + " ") != std::string::npos;
    EXPECT_TRUE(found) << text;
  }
  daemon.signal(SIGTERM);
  EXPECT_EQ(0, daemon.waitExitCode(10000));
}

namespace {

struct LateBoard {
  std::atomic<int> failedLine{0};
  std::atomic<int> connected{0}, join{0}, received{0}, resign{0}, resigned{0};
  std::atomic<std::uint32_t> length{0};
  std::atomic<std::uint32_t> result[4];
};

}  // namespace

// A sender learns of a federate of another host from the CRC, while that federate's record
// reaches this host's map from its own daemon: the record may come second. A send to a federate
// no entry has named yet waits for its record, so that the federate gets the message once it
// comes (before, the message was dropped at once, said at debug level only). A federate an
// entry names but that is no longer joined is not waited for, and a federate whose record never
// comes is said lost at warning level. The first send names the federate alone or in a list:
// a list serves those whose records came while it waited, after the others.
class LateRecord : public ::testing::TestWithParam<bool> {};

TEST_P(LateRecord, AFederateWhoseRecordComesAfterTheSendBeganGetsTheMessage) {
  const bool list = GetParam();
  // The put time-out times these attempts: a long wait, however busy the machine.
  Home home("LRC.NETWORK_SEND_ATTEMPTS=60\n");
  Child crc = home.startCrc();
  ASSERT_NE(0u, itest::registeredCrc());
  auto* board = ttest::sharedArray<LateBoard>(1);
  for (auto& r : board->result) r = 99;
  // The receiver is connected to the map from the start; it joins as federate 7 when told.
  Child receiver = Child::fork([&] {
    Abonent r("receiver");
    REQUIRE(board, r.init(AT_LRC) == 0 && r.transport->connected() == 0);
    board->connected = 1;
    REQUIRE(board, waitFlag(board->join));
    sFederateID_t identity;
    identity.federate = 7;
    identity.federation = kFederation;
    REQUIRE(board, r.transport->federateJoined(identity) == 0);
    Received m;
    REQUIRE(board, itest::receive(*r.transport, m, 60000) == 0);
    board->length = static_cast<std::uint32_t>(m.bytes.size());
    board->received = 1;
    REQUIRE(board, waitFlag(board->resign));
    REQUIRE(board, r.transport->federateResigned() == 0);
    board->resigned = 1;
    while (itest::receive(*r.transport, m, 100) == 0) board->length = static_cast<std::uint32_t>(m.bytes.size());
    return 0;
  });
  Child sender = Child::fork([&] {
    Abonent s("sender");
    REQUIRE(board, s.joinAs(1, kFederation) == 0);
    REQUIRE(board, waitFlag(board->connected));
    const std::vector<unsigned char> data(400, 7);
    board->result[0] =
        list ? s.transport->putMessage(data.data(), 301, std::vector<std::uint32_t>{7}, kFederation, DT_RELIABLE,
                                       QT_BULK, kSecond)
             : s.transport->putMessage(data.data(), 301, 7u, kFederation, DT_RELIABLE, QT_BULK, kSecond);
    REQUIRE(board, waitFlag(board->resigned));
    // Resigned: its entry still names it, and nothing waits for it.
    board->result[1] = s.transport->putMessage(data.data(), 302, std::vector<std::uint32_t>{7}, kFederation,
                                               DT_RELIABLE, QT_BULK, kSecond);
    // Never named: waited for, then said lost (100 ms times the attempts).
    board->result[2] = s.transport->putMessage(data.data(), 303, 9u, kFederation, DT_RELIABLE, QT_BULK, 100000);
    // Said once: the next message to it does not wait again.
    board->result[3] = s.transport->putMessage(data.data(), 304, 9u, kFederation, DT_RELIABLE, QT_BULK, 100000);
    return 0;
  });
  // Joined only once the send has looked the federate up and not found it.
  ASSERT_TRUE(waitUntil([&] { return logsOf("sender").find("federate 7 of federation 1") != std::string::npos; }, 60000))
      << "line " << board->failedLine.load() << "\n" << logsOf("sender");
  board->join = 1;
  EXPECT_TRUE(waitUntil([&] { return board->received.load() != 0 || board->failedLine.load() != 0; }, 60000))
      << logsOf("sender");
  EXPECT_EQ(301u, board->length.load()) << "line " << board->failedLine.load();
  board->resign = 1;
  // The results, once the sender has made every send.
  EXPECT_EQ(0, sender.waitExitCode(60000)) << "line " << board->failedLine.load();
  EXPECT_EQ(0u, board->result[0].load());
  EXPECT_EQ(0u, board->result[1].load());
  EXPECT_EQ(0u, board->result[2].load());
  const std::string said = logsOf("sender");
  EXPECT_NE(std::string::npos, said.find("Message of 302 bytes not sent: no abonent carries federate 7 of federation 1"))
      << said;
  EXPECT_EQ(std::string::npos, said.find("Message of 302 bytes waits")) << said;
  EXPECT_EQ(0u, board->result[3].load());
  EXPECT_NE(std::string::npos, said.find("Message of 303 bytes not sent: no abonent carries federate 9 of federation 1, "
                                         "and none did within 6000 ms; it is lost, and so are later messages to it"))
      << said;
  EXPECT_NE(std::string::npos, said.find("Message of 304 bytes not sent: no abonent carries federate 9 of federation 1"))
      << said;
  EXPECT_EQ(std::string::npos, said.find("Message of 304 bytes waits")) << said;
  EXPECT_EQ(0, receiver.waitExitCode(30000)) << "line " << board->failedLine.load();
  EXPECT_EQ(301u, board->length.load()) << "the resigned federate got a message";
}

INSTANTIATE_TEST_SUITE_P(MapLookUpSends, LateRecord, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "ToAList" : "ToOneFederate");
                         });
