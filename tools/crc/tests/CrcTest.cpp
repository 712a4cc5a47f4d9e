// The CRC stand-in as a process: it registers, logs and echoes what it receives, and leaves
// the address map in order on SIGTERM or SIGINT.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"
#include "tools/crc/tests/CrcTestSupport.h"
#include "transport/TransportQueue.h"
#include "transport/tests/InterfaceTestSupport.h"
#include "transport/tests/TransportTestSupport.h"

using namespace libtransport;
using crctest::crcLogs;
using zorv::test::Child;
using zorv::test::waitUntil;

namespace {

// Progress flags shared by the test process and the federate it forks, atomic because two
// processes touch them. 0 means "not yet" in each; the child sets failedLine and done, the parent
// sets leave.
struct Board {
  std::atomic<int> failedLine{0};
  std::atomic<int> done{0};
  std::atomic<int> leave{0};
};

// A gtest failure in a forked child would stay in the child's own memory, so a failed condition
// stores its line on the board and ends the lambda with 1, which becomes the child's exit code.
// The first failing line is kept. It needs a pointer named board in scope and a function that
// returns int.
#define REQUIRE(cond)                                                 \
  do {                                                                \
    if (!(cond)) {                                                    \
      if (board->failedLine.load() == 0) board->failedLine = __LINE__; \
      return 1;                                                       \
    }                                                                 \
  } while (0)

// On Linux a POSIX shared memory object shows up as a file in /dev/shm. The name must bring its
// own leading slash: "/.zorv_map" is looked up as /dev/shm/.zorv_map.
bool shmExists(const std::string& name) {
  struct stat st;
  return stat(("/dev/shm" + name).c_str(), &st) == 0;
}

// A 12-byte message header (type, flags, federation, federate, request tag) and a body.
std::vector<unsigned char> message(std::uint16_t type, std::uint32_t tag, std::size_t body) {
  std::vector<unsigned char> m(12 + body);
  const std::uint16_t flags = 0x6004, federation = 1, federate = 2;
  std::memcpy(&m[0], &type, 2);
  std::memcpy(&m[2], &flags, 2);
  std::memcpy(&m[4], &federation, 2);
  std::memcpy(&m[6], &federate, 2);
  std::memcpy(&m[8], &tag, 4);
  // The pattern wraps at 256, so body byte 39 is 273 - 256 = 17. A body of 0 leaves just the
  // header.
  for (std::size_t i = 0; i < body; ++i) m[12 + i] = static_cast<unsigned char>(i * 7);
  return m;
}

}  // namespace

TEST(CrcStandIn, RegistersEchoesAndLeavesTheMapInOrder) {
  itest::Home home;
  Child crc = home.startCrc(true);
  const std::uint32_t crcIndex = itest::registeredCrc();
  ASSERT_NE(0u, crcIndex);
  EXPECT_EQ(static_cast<std::uint32_t>(ME_CRC), itest::entryState(crcIndex));
  // The board has to exist before the fork, or child and parent would not look at the same one.
  Board* board = ttest::sharedArray<Board>(1);
  Child lrc = Child::fork([&] {
    itest::Abonent a("federate");
    REQUIRE(a.joinAs(2, 1) == 0);
    // To the CRC by federate handle 0, and by its abonent id.
    const auto request = message(5, 0xC0FFEE, 40);
    // 52 is the 12-byte header plus the 40-byte body that message() built.
    REQUIRE(a.transport->putMessage(request.data(), 52, 0, 1, DT_RELIABLE, QT_CONTROL, 1000000) == 0);
    itest::Received echo;
    REQUIRE(itest::receive(*a.transport, echo, 10000) == 0);
    REQUIRE(echo.bytes == request);
    // The echo comes on the low-latency queue although the request went out on the control queue.
    REQUIRE(echo.sender.local == crcIndex && echo.queueType == QT_LOW_LATENCY);
    // Both abonents are on this host, so the federate's own id becomes the CRC's once the local
    // part is replaced by its map entry.
    sAbonentID_t crcId = a.id();
    crcId.local = static_cast<std::uint8_t>(crcIndex);
    const auto shortOne = message(9, 1, 0);
    // Just 7 of the 12 header bytes are sent, which cuts the message inside the federate field.
    // The CRC cannot log a type for it and logs its size instead, but still echoes it.
    REQUIRE(a.transport->putMessage(shortOne.data(), 7, crcId, DT_RELIABLE, QT_BULK, 1000000) == 0);
    REQUIRE(itest::receive(*a.transport, echo, 10000) == 0);
    REQUIRE(echo.bytes.size() == 7);
    // The child now stays attached until told to leave. If it left earlier, the CRC would be the
    // last user and would take the map away with it, as the next test shows.
    board->done = 1;
    while (board->leave.load() == 0) usleep(1000);
    return 0;
  });
  ASSERT_TRUE(zorv::test::waitWhileRunning([&] { return board->done.load() == 1 || board->failedLine.load() != 0; },
                                           {&lrc}, 20000));
  EXPECT_EQ(0, board->failedLine.load());

  crc.signal(SIGTERM);
  // Exit code 0 shows that the CRC handled the signal and ended by itself. Its map entry can still
  // be read afterwards because the federate keeps the map alive.
  EXPECT_EQ(0, crc.waitExitCode(10000));
  EXPECT_EQ(static_cast<std::uint32_t>(ME_CRC_DISCONNECTED), itest::entryState(crcIndex));
  EXPECT_EQ(0u, itest::registeredCrc());
  EXPECT_FALSE(shmExists(TransportQueue::generateName(crcIndex, QT_LOW_LATENCY)));
  EXPECT_FALSE(shmExists(TransportQueue::generateName(crcIndex, QT_SIGNAL)));
  // The federate still uses the map.
  EXPECT_TRUE(shmExists("/.zorv_map"));
  board->leave = 1;
  EXPECT_EQ(0, lrc.waitExitCode(10000)) << "line " << board->failedLine.load();

  const std::string log = crcLogs();
  EXPECT_NE(std::string::npos, log.find("CRC stand-in registered as abonent 127.0.0.1:" + std::to_string(crcIndex) +
                                        "; echo on"))
      << log;
  EXPECT_NE(std::string::npos, log.find("Message type 5, flags 0x6004, from 127.0.0.1:")) << log;
  // 12648430 is the tag 0xC0FFEE in decimal.
  EXPECT_NE(std::string::npos, log.find("(federation 1, federate 2), request tag 12648430, 52 bytes")) << log;
  EXPECT_NE(std::string::npos, log.find("Message of 7 bytes from 127.0.0.1:")) << log;
  EXPECT_NE(std::string::npos, log.find("CRC stand-in stops (signal 15)")) << log;
}

TEST(CrcStandIn, AloneItRemovesTheMapOnSigint) {
  itest::Home home;
  Child crc = home.startCrc();
  const std::uint32_t crcIndex = itest::registeredCrc();
  ASSERT_NE(0u, crcIndex);
  // Checked while the CRC runs, so that the queue's absence after SIGINT shows a removal and not a
  // wrong name.
  EXPECT_TRUE(shmExists(TransportQueue::generateName(crcIndex, QT_LOW_LATENCY)));
  crc.signal(SIGINT);
  EXPECT_EQ(0, crc.waitExitCode(10000));
  EXPECT_FALSE(shmExists("/.zorv_map"));
  EXPECT_FALSE(shmExists(TransportQueue::generateName(crcIndex, QT_LOW_LATENCY)));
  EXPECT_NE(std::string::npos, crcLogs().find("echo off"));
}

// Once it serves, crc says so on one line of standard output: its abonent, what it offers (from
// crc.cfg) or that it echoes, and the log file, which then holds its records.
TEST(CrcStandIn, SaysOnOneLineWhenItIsReadyWhatItOffersAndWhereItLogs) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string crcConfig;
    std::string offer;
    std::string warning;  // on standard error before the line, for a word without 0x8
  };
  // The part of the warning that does not depend on the word. The cases put the given word before
  // it and the same word with 0x8 added after it: 0x6 gives 0xe, 0x1 gives 0x9.
  const std::string cost =
      " lacks 0x8: publishers are not told who receives their instances and interactions, so updates sent right "
      "after registerObjectInstance and interactions sent right after publishInteractionClass miss every subscriber "
      "that has not announced itself to them yet; ";
  // The offers follow from the bits: 0x1 heartbeats, 0x2 MOM, 0x4 module texts, 0x8 subscriber
  // accounts. The default 0x9 becomes 0xb when crc.cfg turns MOM on, while a word on the command
  // line replaces the default whole: 0xe has no heartbeats.
  const std::vector<Case> cases{
      {"echo", {"--echo"}, "", "echo: every message goes back to its sender", ""},
      {"defaults", {}, "", "capabilities 0x9 (heartbeats, subscriber accounts)", ""},
      {"MOM from crc.cfg", {}, "CRC.SUPPORT_MOM=ДА\n", "capabilities 0xb (heartbeats, MOM, subscriber accounts)", ""},
      {"word given", {"--capabilities", "0xe"}, "CRC.SUPPORT_MOM=ДА\n",
       "capabilities 0xe (MOM, module texts, subscriber accounts)", ""},
      {"word without 0x8", {"--capabilities", "0x6"}, "CRC.SUPPORT_MOM=ДА\n", "capabilities 0x6 (MOM, module texts)",
       "crc: warning: The capability word 0x6" + cost + "0xe keeps them\n"},
      {"the help's first bit alone", {"--capabilities", "0x1"}, "", "capabilities 0x1 (heartbeats)",
       "crc: warning: The capability word 0x1" + cost + "0x9 keeps them\n"},
  };
  char cwd[4096] = {};
  ASSERT_NE(nullptr, ::getcwd(cwd, sizeof cwd));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    crctest::removeCrcLogs();
    itest::Home home("", true, c.crcConfig);
    // Declared after home, so it is destroyed first: its destructor still reads the daemon's
    // launches from home.
    crctest::DaemonStopper daemon{home};
    const std::string out = home.file("crc.out");
    Child crc = Child::spawn(ZORV_TEST_HOME "/bin/crc", c.args, {"ZORV_HOME=" + home.path()}, cwd, out);
    ASSERT_TRUE(waitUntil([&] { return zorv::test::readTextFile(out).find("crc: ready") != std::string::npos; }, 15000))
        << zorv::test::readTextFile(out);
    // Read before the signal, because a CRC that has stopped is no longer registered and the index
    // would be 0.
    const std::uint32_t index = itest::registeredCrc();
    crc.signal(SIGTERM);
    EXPECT_EQ(0, crc.waitExitCode(10000));
    const std::string text = zorv::test::readTextFile(out);
    const std::string head = c.warning + "crc: ready as the CRC of this host (abonent 127.0.0.1:" +
                             std::to_string(index) + "); " + c.offer + "; logs to " + cwd + "/crc_";
    // rfind from position 0 can match just at the start, so this is a prefix test. With a warning
    // expected, it must come before the ready line; with none, nothing may precede that line.
    ASSERT_EQ(0u, text.rfind(head, 0)) << text;
    const std::string tail = ".log at level ИНФОРМАЦИОННОЕ (CRC.LOG_LEVEL_FILE)\n";
    // Keeps the subtractions below from wrapping, and makes sure that head and tail do not overlap
    // and that the file name has something between "crc_" and ".log".
    ASSERT_GT(text.size(), head.size() + tail.size()) << text;
    EXPECT_EQ(tail, text.substr(text.size() - tail.size())) << text;
    // Head ends with "crc_" and tail begins with ".log", so the name starts 4 characters before
    // the end of head and is 8 longer than what lies between them: a middle of 3 characters gives
    // a name of 11.
    const std::string log = text.substr(head.size() - 4, text.size() - tail.size() - head.size() + 8);
    const std::string records = zorv::test::readTextFile(std::string(cwd) + "/" + log);
    EXPECT_NE(std::string::npos, records.find("CRC stand-in registered")) << log;
    // The warning is in the log too.
    EXPECT_EQ(!c.warning.empty(), records.find("lacks 0x8") != std::string::npos) << records;
  }
}

// A crc whose transport cannot start says why on standard error, as its transport logged it
// first: the home lacks pdex.cfg, or another CRC is registered on this host.
TEST(CrcStandIn, SaysWhyItsTransportCannotStart) {
  itest::Home home;
  const std::string out = home.file("crc.out"), pdexCfg = home.file("conf/pdex.cfg");
  // Runs a crc that must fail with exit code 1 and returns what it said itself. The old output is
  // unlinked first so that one run's lines cannot pass for the next one's.
  auto second = [&] {
    ::unlink(out.c_str());
    Child crc = Child::spawn(ZORV_TEST_HOME "/bin/crc", {}, {"ZORV_HOME=" + home.path()}, home.path(), out);
    EXPECT_EQ(1, crc.waitExitCode(30000));
    // Its own lines, without the log records its console also shows.
    std::string said;
    std::istringstream all(zorv::test::readTextFile(out));
    for (std::string line; std::getline(all, line);)
      if (line.rfind("crc: ", 0) == 0) said += line + "\n";
    return said;
  };
  // Moved aside rather than deleted, so that the same home can start a working CRC below.
  ASSERT_EQ(0, ::rename(pdexCfg.c_str(), (pdexCfg + ".away").c_str()));
  EXPECT_EQ("crc: the transport cannot start: pdex.cfg cannot be found or read; the transport cannot start\n",
            second());
  ASSERT_EQ(0, ::rename((pdexCfg + ".away").c_str(), pdexCfg.c_str()));
  Child first = home.startCrc();
  ASSERT_NE(0u, itest::registeredCrc());
  // The refused crc leaves the first one's registration as it was, so the expected index is the
  // same whether it is read before or after second() runs.
  EXPECT_EQ("crc: the transport cannot start: A CRC is registered already in address-map entry " +
                std::to_string(itest::registeredCrc()) + "\n",
            second());
}

TEST(CrcStandIn, RefusesUnknownOptionsAndASecondCrc) {
  itest::Home home;
  // No CRC runs yet, so exit code 2 can come just from the option. A transport that cannot start
  // gives 1, as the second crc below shows.
  Child wrong = Child::spawn(ZORV_TEST_HOME "/bin/crc", {"--shout"}, {"ZORV_HOME=" + home.path()});
  EXPECT_EQ(2, wrong.waitExitCode(10000));
  Child first = home.startCrc();
  ASSERT_NE(0u, itest::registeredCrc());
  Child second = Child::spawn(ZORV_TEST_HOME "/bin/crc", {}, {"ZORV_HOME=" + home.path()});
  EXPECT_EQ(1, second.waitExitCode(10000));
}
