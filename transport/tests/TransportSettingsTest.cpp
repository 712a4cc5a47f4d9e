#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/ConfigurationManager.h"
#include "tests/support/HostName.h"
#include "tests/support/ScratchDir.h"
#include "transport/TransportSettings.h"
#include "transport/TransportTypes.h"
#include "transport/tests/TransportTestSupport.h"

using namespace libtransport;
using CM = zorv::ConfigurationManager;

namespace {

// The severity labels of the log lines that hold the text, in order.
std::vector<std::string> labelsOf(const std::string& log, const std::string& text) {
  std::vector<std::string> labels;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
    const std::size_t lineStart = log.rfind('\n', at) + 1;
    const std::string head = log.substr(lineStart, at - lineStart);
    labels.push_back(head.find("БЕЗУСЛОВНОЕ") != std::string::npos     ? "БЕЗУСЛОВНОЕ"
                     : head.find("КОНФИГУРАЦИЯ") != std::string::npos ? "КОНФИГУРАЦИЯ"
                                                                       : head);
  }
  return labels;
}

// Where the host's name gives no address, how each kind of process tells the address it took,
// by where CRC.ADDRESS puts the CRC. Alone on this host (the loopback, or this very address)
// nobody else sees it: every process notes it among its settings, each time a transport starts.
// With the CRC on another host the others know this one by it: the daemon warns, in its log at
// every level and on standard error; the other processes still only note it.
struct AddressTelling {
  std::uint32_t type;
  std::string crcAddress;
  bool warns;
};

std::uint32_t ip(const char* text) {
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return a.s_addr;
}

// Each test gets a private home whose conf/ holds the pdex.cfg it writes; lrc.cfg and
// crc.cfg are written into the working directory, where their programs look first. The host
// has a name of its own, set before anything logs.
class SettingsHome : public testing::Test {
 protected:
  explicit SettingsHome(bool resolves) : hostNamed_(zorv::test::useOwnHostName(resolves, &hostError_)) {}

  void SetUp() override {
    ASSERT_TRUE(hostNamed_) << hostError_;
    for (const char* v : {"CRC_CONFIG", "PDEX_CONFIG", "LRC_CONFIG"}) ::unsetenv(v);
    ::mkdir(home_.file("conf").c_str(), 0755);
    ::mkdir(home_.file("resources").c_str(), 0755);
    ::symlink(ZORV_TEST_HOME "/resources/strings", home_.file("resources/strings").c_str());
    ::setenv("ZORV_HOME", home_.path().c_str(), 1);
  }

  void writePdex(const std::string& content) { zorv::test::writeTextFile(home_.file("conf/pdex.cfg"), content); }

  std::unique_ptr<CM> configuration(Logger::ZORV_PROGRAMM program, const std::string& content) {
    if (program != Logger::PROGRAMM_PDEX) zorv::test::writeTextFile(CM::getFileName(program), content);
    auto m = std::make_unique<CM>(program, &log_.logger, nullptr);
    m->read(false);
    return m;
  }

  void expectAddressTold(const std::vector<AddressTelling>& rows, const std::string& told, std::uint32_t ownAddress) {
    for (const AddressTelling& row : rows) {
      SCOPED_TRACE(std::to_string(row.type) + " with CRC.ADDRESS=" + row.crcAddress);
      writePdex("CRC.ADDRESS=" + row.crcAddress + "\n");
      const Logger::ZORV_PROGRAMM program = row.type == AT_PDEX  ? Logger::PROGRAMM_PDEX
                                            : row.type == AT_CRC ? Logger::PROGRAMM_CRC
                                                                 : Logger::PROGRAMM_LRC;
      auto read = configuration(program, "");
      const std::size_t before = log_.contents().size();
      testing::internal::CaptureStderr();
      for (int i = 0; i < 2; ++i) {
        TransportSettings s;
        EXPECT_EQ(0u, s.init(&log_.logger, &log_.texts, row.type, read.get())) << log_.contents();
        EXPECT_EQ(ownAddress, TransportSettings::s_unOwnIP);
      }
      const std::string err = testing::internal::GetCapturedStderr();
      const std::string label = row.warns ? "БЕЗУСЛОВНОЕ" : "КОНФИГУРАЦИЯ";
      EXPECT_EQ((std::vector<std::string>{label, label}), labelsOf(log_.contents().substr(before), told));
      EXPECT_EQ(row.warns ? "pdex: warning: " + told + "\n" + "pdex: warning: " + told + "\n" : std::string(), err);
    }
  }

  std::string hostError_;
  bool hostNamed_;
  zorv::test::ScratchDir home_{"zorv-home"};
  ttest::Log log_;
};

// Every case where the host's name resolves and where it does not.
class Settings : public testing::WithParamInterface<bool>, public SettingsHome {
 protected:
  Settings() : SettingsHome(GetParam()) {}
};

// A host whose name resolves to nothing.
class SettingsOnANamelessHost : public SettingsHome {
 protected:
  SettingsOnANamelessHost() : SettingsHome(false) {}
};

const char* const kPdex =
    "TRANSPORT.OWN_ADDRESS=10.0.0.5\n"
    "CRC.ADDRESS=10.0.0.9\n"
    "PDEX.TRANSPORT_PENDING_MESSAGES_LIMIT=9\n"
    "PDEX.TRANSPORT_DEADLOCK_TIMEOUT=4000\n"
    "PDEX.STATISTICS_LEVEL=ПОДРОБНО\n";

}  // namespace

TEST_P(Settings, ConstructorDefaults) {
  TransportSettings s;
  EXPECT_FALSE(s.m_statistics);
  EXPECT_FALSE(s.m_memoryLocking);
  EXPECT_EQ(0u, s.m_addressMapTimeout);
  EXPECT_EQ(6000u, s.m_crcWaitTimeout);
  EXPECT_TRUE(s.getZORVHome().empty());
  EXPECT_TRUE(s.m_filterSignals);
  EXPECT_TRUE(s.m_killSlowReaders);
  EXPECT_EQ(500u, s.m_pendingMessagesLimit);
  EXPECT_EQ(1000u, s.m_slowReaderTimeout);
  EXPECT_TRUE(s.m_killOnDeadlock);
  EXPECT_EQ(10000u, s.m_deadlockTimeout);
  EXPECT_EQ(5u, s.m_sendAttempts);
}

TEST_P(Settings, EachAbonentTypeReadsItsOwnParameters) {
  writePdex(kPdex);
  auto lrc = configuration(Logger::PROGRAMM_LRC,
                           "LRC.STATISTICS_LEVEL=ИТОГ\n"
                           "LRC.TRANSPORT_ADDRESMAP_TIMEOUT=250\n"
                           "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=9000\n"
                           "LRC.TRANSPORT_USE_MLOCK=ДА\n"
                           "LRC.TRANSPORT_FILTER_SIGNALS=НЕТ\n"
                           "LRC.TRANSPORT_KILL_SLOW_READERS=НЕТ\n"
                           "LRC.TRANSPORT_PENDING_MESSAGES_LIMIT=7\n"
                           "LRC.TRANSPORT_SLOW_READER_TIMEOUT=1500\n"
                           "LRC.TRANSPORT_KILL_ON_DEADLOCK=НЕТ\n"
                           "LRC.TRANSPORT_DEADLOCK_TIMEOUT=2500\n"
                           "LRC.NETWORK_SEND_ATTEMPTS=3\n");
  // The LRC and the "other" user read the LRC rows of lrc.cfg.
  for (std::uint32_t type : {std::uint32_t{AT_LRC}, std::uint32_t{AT_OTHER}}) {
    TransportSettings s;
    ASSERT_EQ(0u, s.init(&log_.logger, &log_.texts, type, lrc.get())) << type;
    EXPECT_TRUE(s.m_statistics);
    EXPECT_EQ(250u, s.m_addressMapTimeout);
    EXPECT_EQ(9000u, s.m_crcWaitTimeout);
    EXPECT_TRUE(s.m_memoryLocking);
    EXPECT_FALSE(s.m_filterSignals);
    EXPECT_FALSE(s.m_killSlowReaders);
    EXPECT_EQ(7u, s.m_pendingMessagesLimit);
    EXPECT_EQ(1500u, s.m_slowReaderTimeout);
    EXPECT_FALSE(s.m_killOnDeadlock);
    EXPECT_EQ(2500u, s.m_deadlockTimeout);
    EXPECT_EQ(3u, s.m_sendAttempts);
    EXPECT_EQ(home_.path(), s.getZORVHome());
    EXPECT_EQ(ip("10.0.0.5"), TransportSettings::s_unOwnIP);
  }

  // The daemon takes its values from pdex.cfg; the LRC rows there would not matter.
  auto pdex = configuration(Logger::PROGRAMM_PDEX, "");
  TransportSettings d;
  ASSERT_EQ(0u, d.init(&log_.logger, &log_.texts, AT_PDEX, pdex.get()));
  EXPECT_TRUE(d.m_statistics);
  EXPECT_EQ(9u, d.m_pendingMessagesLimit);
  EXPECT_EQ(4000u, d.m_deadlockTimeout);
  EXPECT_EQ(3000u, d.m_slowReaderTimeout);  // the daemon row's own default
  EXPECT_EQ(4000u, d.m_peerPatienceMs);      // 1000 ms times 4 attempts, the rows' defaults
  EXPECT_EQ(6000u, d.m_crcWaitTimeout);
  EXPECT_EQ(5u, d.m_sendAttempts);  // the daemon sends no lists through its own daemon

  // A daemon handed the LRC's configuration finds none of its rows there: constructor values.
  TransportSettings wrong;
  ASSERT_EQ(0u, wrong.init(&log_.logger, &log_.texts, AT_PDEX, lrc.get()));
  EXPECT_FALSE(wrong.m_statistics);
  EXPECT_EQ(500u, wrong.m_pendingMessagesLimit);
}

TEST_P(Settings, TheDaemonDeclaresAReaderLostBeforeItsPeersGiveTheDaemonUp) {
  // While a local reader's ring is full the daemon takes nothing from its peers' streams; a peer
  // gives it up after PDEX.TCP_SOCKET_TIMEOUT times PDEX.TCP_SOCKET_ATTEMPTS.
  struct Case {
    const char* lines;
    std::uint32_t patience;
    std::uint32_t deadline;
  };
  const Case cases[] = {
      {"", 4000, 3000},                                               // the defaults: 10 s against 1 s x 4
      {"PDEX.TRANSPORT_DEADLOCK_TIMEOUT=2000\n", 4000, 2000},        // below three quarters
      {"PDEX.TRANSPORT_DEADLOCK_TIMEOUT=3000\n", 4000, 3000},        // exactly three quarters
      {"PDEX.TRANSPORT_DEADLOCK_TIMEOUT=3001\n", 4000, 3000},        // one above
      {"PDEX.TCP_SOCKET_ATTEMPTS=0\n", 0, 10000},                    // peers that never give up
      {"PDEX.TCP_SOCKET_TIMEOUT=200\nPDEX.TCP_SOCKET_ATTEMPTS=25\n", 5000, 3750},
      // 0 sets no limit of its own; the peers' patience still does, where they have one.
      {"PDEX.TRANSPORT_DEADLOCK_TIMEOUT=0\n", 4000, 3000},
      {"PDEX.TRANSPORT_DEADLOCK_TIMEOUT=0\nPDEX.TCP_SOCKET_ATTEMPTS=0\n", 0, 0},
  };
  for (const Case& c : cases) {
    writePdex(std::string("TRANSPORT.OWN_ADDRESS=10.0.0.5\nCRC.ADDRESS=10.0.0.9\n") + c.lines);
    auto pdex = configuration(Logger::PROGRAMM_PDEX, "");
    TransportSettings d;
    ASSERT_EQ(0u, d.init(&log_.logger, &log_.texts, AT_PDEX, pdex.get())) << c.lines;
    EXPECT_EQ(c.patience, d.m_peerPatienceMs) << c.lines;
    EXPECT_EQ(c.deadline, d.readerDeadline()) << c.lines;
  }
}

TEST_P(Settings, AReaderIsDeclaredLostByAWriterOnItsHostNoLaterThanByItsDaemon) {
  // A writer on another host reaches the reader through the reader's daemon: a writer on the
  // reader's own host holds the reader's neighbours no longer than that.
  struct Case {
    const char* pdexLines;
    const char* ownLines;  // lrc.cfg, and crc.cfg with LRC replaced by CRC
    std::uint32_t host;
    std::uint32_t deadline;
  };
  const Case cases[] = {
      {"", "", 3000, 3000},                                          // the defaults: 10 s, capped at 3 s
      {"", "TRANSPORT_DEADLOCK_TIMEOUT=60000\n", 3000, 3000},
      {"", "TRANSPORT_DEADLOCK_TIMEOUT=2999\n", 3000, 2999},         // its own is shorter
      {"", "TRANSPORT_DEADLOCK_TIMEOUT=3000\n", 3000, 3000},
      {"", "TRANSPORT_DEADLOCK_TIMEOUT=0\n", 3000, 0},               // nobody is ever declared lost
      {"PDEX.TRANSPORT_DEADLOCK_TIMEOUT=2000\n", "", 2000, 2000},
      {"PDEX.TCP_SOCKET_TIMEOUT=200\nPDEX.TCP_SOCKET_ATTEMPTS=25\n", "", 3750, 3750},
      {"PDEX.TCP_SOCKET_ATTEMPTS=0\n", "TRANSPORT_DEADLOCK_TIMEOUT=60000\n", 10000, 10000},
      {"PDEX.TCP_SOCKET_ATTEMPTS=0\nPDEX.TRANSPORT_DEADLOCK_TIMEOUT=0\n", "TRANSPORT_DEADLOCK_TIMEOUT=60000\n", 0,
       60000},
      {"PDEX.TCP_SOCKET_ATTEMPTS=0\nPDEX.TRANSPORT_DEADLOCK_TIMEOUT=0\n", "TRANSPORT_DEADLOCK_TIMEOUT=0\n", 0, 0},
  };
  for (const Case& c : cases) {
    writePdex(std::string("TRANSPORT.OWN_ADDRESS=10.0.0.5\nCRC.ADDRESS=10.0.0.5\n") + c.pdexLines);
    for (std::uint32_t type : {std::uint32_t{AT_LRC}, std::uint32_t{AT_OTHER}, std::uint32_t{AT_CRC}}) {
      const bool crc = type == AT_CRC;
      const std::string own = *c.ownLines ? std::string(crc ? "CRC." : "LRC.") + c.ownLines : std::string();
      auto file = configuration(crc ? Logger::PROGRAMM_CRC : Logger::PROGRAMM_LRC, own);
      TransportSettings s;
      ASSERT_EQ(0u, s.init(&log_.logger, &log_.texts, type, file.get())) << c.pdexLines << own;
      EXPECT_EQ(0u, s.m_peerPatienceMs) << c.pdexLines << own;
      EXPECT_EQ(c.host, s.m_hostDeadlineMs) << c.pdexLines << own;
      EXPECT_EQ(c.deadline, s.readerDeadline()) << c.pdexLines << own << " type " << type;
    }
    // The daemon itself keeps its own rule.
    auto pdex = configuration(Logger::PROGRAMM_PDEX, "");
    TransportSettings d;
    ASSERT_EQ(0u, d.init(&log_.logger, &log_.texts, AT_PDEX, pdex.get()));
    EXPECT_EQ(0u, d.m_hostDeadlineMs);
    EXPECT_EQ(c.host, d.readerDeadline()) << c.pdexLines;
  }
}

// Each end of the integer ranges the transport reads arrives as it was written: the top of a
// MAXINT range as 4294967295 (not as a negative number), 0 as 0.
TEST_P(Settings, TheEndsOfTheRangesArriveUnchanged) {
  writePdex("TRANSPORT.OWN_ADDRESS=10.0.0.5\nCRC.ADDRESS=10.0.0.9\n");
  auto top = configuration(Logger::PROGRAMM_LRC, "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=4294967295\n"
                                                 "LRC.TRANSPORT_DEADLOCK_TIMEOUT=600000\n"
                                                 "LRC.TRANSPORT_PENDING_MESSAGES_LIMIT=100000\n"
                                                 "LRC.TRANSPORT_SLOW_READER_TIMEOUT=600000\n"
                                                 "LRC.TRANSPORT_ADDRESMAP_TIMEOUT=1000\n");
  TransportSettings s;
  ASSERT_EQ(0u, s.init(&log_.logger, &log_.texts, AT_LRC, top.get()));
  EXPECT_EQ(4294967295u, s.m_crcWaitTimeout);
  EXPECT_EQ(600000u, s.m_deadlockTimeout);
  EXPECT_EQ(100000u, s.m_pendingMessagesLimit);
  EXPECT_EQ(600000u, s.m_slowReaderTimeout);
  EXPECT_EQ(1000u, s.m_addressMapTimeout);
  auto bottom = configuration(Logger::PROGRAMM_LRC, "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n"
                                                    "LRC.TRANSPORT_DEADLOCK_TIMEOUT=0\n"
                                                    "LRC.TRANSPORT_PENDING_MESSAGES_LIMIT=0\n"
                                                    "LRC.TRANSPORT_SLOW_READER_TIMEOUT=0\n");
  TransportSettings b;
  ASSERT_EQ(0u, b.init(&log_.logger, &log_.texts, AT_LRC, bottom.get()));
  EXPECT_EQ(1000u, b.m_crcWaitTimeout);
  EXPECT_EQ(0u, b.m_deadlockTimeout);
  EXPECT_EQ(0u, b.readerDeadline());
  EXPECT_EQ(0u, b.m_pendingMessagesLimit);
  EXPECT_EQ(0u, b.m_slowReaderTimeout);
}

TEST_P(Settings, CrcKeepsItsWaitAndMustRunOnTheNamedHost) {
  struct Case {
    const char* crcAddress;
    std::uint32_t expected;
  };
  const Case cases[] = {{"10.0.0.9", 7}, {"10.0.0.5", 0}, {"127.0.0.1", 0}, {"0.0.0.0", 0}};
  auto crc = configuration(Logger::PROGRAMM_CRC,
                           "CRC.TRANSPORT_PENDING_MESSAGES_LIMIT=11\nCRC.STATISTICS_LEVEL=НЕТ\n"
                           "CRC.NETWORK_SEND_ATTEMPTS=8\n");
  for (const Case& c : cases) {
    writePdex(std::string("TRANSPORT.OWN_ADDRESS=10.0.0.5\nCRC.ADDRESS=") + c.crcAddress + "\n");
    TransportSettings s;
    EXPECT_EQ(c.expected, s.init(&log_.logger, &log_.texts, AT_CRC, crc.get())) << c.crcAddress;
    if (c.expected == 0) {
      EXPECT_EQ(11u, s.m_pendingMessagesLimit);
      EXPECT_EQ(6000u, s.m_crcWaitTimeout);
      EXPECT_FALSE(s.m_statistics);
      EXPECT_EQ(8u, s.m_sendAttempts);
    }
  }
  EXPECT_TRUE(log_.contains("A CRC runs only on the host that CRC.ADDRESS in pdex.cfg names, not on 10.0.0.5"));
}

TEST_P(Settings, UnusableAddressesAreRefused) {
  auto lrc = configuration(Logger::PROGRAMM_LRC, "");
  struct Case {
    const char* pdex;
    const char* logged;
  };
  const Case cases[] = {
      {"TRANSPORT.OWN_ADDRESS=255.255.255.255\n", "TRANSPORT.OWN_ADDRESS in pdex.cfg is no IPv4 address: 255.255.255.255"},
      {"TRANSPORT.OWN_ADDRESS=10.0.0.5\nCRC.ADDRESS=host.example\n", "CRC.ADDRESS in pdex.cfg is no IPv4 address: host.example"},
      {"TRANSPORT.OWN_ADDRESS=10.0.0\n", "TRANSPORT.OWN_ADDRESS in pdex.cfg is no IPv4 address: 10.0.0"},
  };
  for (const Case& c : cases) {
    writePdex(c.pdex);
    TransportSettings s;
    EXPECT_EQ(7u, s.init(&log_.logger, &log_.texts, AT_LRC, lrc.get())) << c.pdex;
    EXPECT_TRUE(log_.contains(c.logged)) << c.logged;
  }
}

TEST_P(Settings, MissingPdexCfgStopsEveryProcess) {
  // No pdex.cfg under the home, and PDEX_CONFIG names nothing; a pdex.cfg in the working
  // directory does not count.
  zorv::test::writeTextFile("pdex.cfg", kPdex);
  ::setenv("PDEX_CONFIG", home_.file("nowhere/pdex.cfg").c_str(), 1);
  auto lrc = configuration(Logger::PROGRAMM_LRC, "");
  auto pdex = configuration(Logger::PROGRAMM_PDEX, "");
  for (auto type_and_cfg : {std::make_pair(std::uint32_t{AT_LRC}, lrc.get()), std::make_pair(std::uint32_t{AT_PDEX}, pdex.get()),
                            std::make_pair(std::uint32_t{AT_CRC}, lrc.get())}) {
    TransportSettings s;
    EXPECT_EQ(7u, s.init(&log_.logger, &log_.texts, type_and_cfg.first, type_and_cfg.second));
  }
  EXPECT_TRUE(log_.contains("pdex.cfg cannot be found or read; the transport cannot start"));

  // Found through PDEX_CONFIG, it works.
  ::setenv("PDEX_CONFIG", (std::string(::getenv("ZORV_TEST_SCRATCH")) + "/pdex.cfg").c_str(), 1);
  TransportSettings s;
  EXPECT_EQ(0u, s.init(&log_.logger, &log_.texts, AT_LRC, lrc.get()));
}

TEST_P(Settings, UnreadableInstallationDirectory) {
  writePdex(kPdex);
  ::setenv("PDEX_CONFIG", home_.file("conf/pdex.cfg").c_str(), 1);
  // The configuration has no ZORV_HOME once the variable is gone before it is read.
  ::unsetenv("ZORV_HOME");
  auto bare = std::make_unique<CM>(Logger::PROGRAMM_LRC, &log_.logger, nullptr);
  bare->read(false);
  TransportSettings s;
  EXPECT_EQ(2u, s.init(&log_.logger, &log_.texts, AT_LRC, bare.get()));
  EXPECT_TRUE(log_.contains("The installation directory (ZORV_HOME) cannot be read"));
  ::setenv("ZORV_HOME", home_.path().c_str(), 1);
}

// TRANSPORT.OWN_ADDRESS left at 0.0.0.0: the host name's address, told nowhere; where the name
// resolves to nothing and only the loopback is up, 127.0.0.1, told with the file where another
// can be set (expectAddressTold). An explicit address stands either way
// (EachAbonentTypeReadsItsOwnParameters).
TEST_P(Settings, OwnAddressLeftToTheHost) {
  const std::string told = "This host's name (zorv-nameless-host) gives no IPv4 address and no network interface "
                           "but the loopback is up; this host takes 127.0.0.1, which serves a federation on this "
                           "host alone. To take another, set TRANSPORT.OWN_ADDRESS in pdex.cfg (" +
                           home_.file("conf/pdex.cfg") + ")";
  if (GetParam()) {
    writePdex("CRC.ADDRESS=10.0.0.9\n");
    auto pdex = configuration(Logger::PROGRAMM_PDEX, "");
    TransportSettings s;
    testing::internal::CaptureStderr();
    ASSERT_EQ(0u, s.init(&log_.logger, &log_.texts, AT_PDEX, pdex.get())) << log_.contents();
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(ip(zorv::test::kResolvedHostAddress), TransportSettings::s_unOwnIP);
    EXPECT_EQ(std::string::npos, log_.contents().find("gives no IPv4 address")) << log_.contents();
    return;
  }
  // A CRC on such a host runs where CRC.ADDRESS (the loopback) says.
  expectAddressTold({{AT_LRC, "127.0.0.1", false},
                     {AT_CRC, "127.0.0.1", false},
                     {AT_PDEX, "127.0.0.1", false},
                     {AT_LRC, "10.0.0.9", false},
                     {AT_PDEX, "10.0.0.9", true}},
                    told, ip("127.0.0.1"));
}

INSTANTIATE_TEST_SUITE_P(HostName, Settings, testing::Bool(), zorv::test::hostNameCase);

// Where the name resolves to nothing, an interface that is up comes before the loopback.
TEST_F(SettingsOnANamelessHost, OwnAddressFromTheFirstInterfaceThatIsUp) {
  std::string error;
  for (const char* command : {"link add zup type veth peer name zupp", "addr add 10.213.5.7/24 dev zup",
                              "link set zup up"})
    ASSERT_TRUE(zorv::test::runIp(command, &error)) << error;
  const std::string told = "This host's name (zorv-nameless-host) gives no IPv4 address; this host takes 10.213.5.7, "
                           "the address of its network interface zup. To take another, set TRANSPORT.OWN_ADDRESS in "
                           "pdex.cfg (" +
                           home_.file("conf/pdex.cfg") + ")";
  // The CRC's host, where CRC.ADDRESS names this very address, and another host.
  expectAddressTold({{AT_LRC, "127.0.0.1", false},
                     {AT_PDEX, "127.0.0.1", false},
                     {AT_CRC, "10.213.5.7", false},
                     {AT_PDEX, "10.213.5.7", false},
                     {AT_LRC, "10.213.5.9", false},
                     {AT_CRC, "127.0.0.1", false},
                     {AT_PDEX, "10.213.5.9", true}},
                    told, ip("10.213.5.7"));
}

// No interface up, not even the loopback: no address at all, so the transport does not start
// unless pdex.cfg names one.
TEST_F(SettingsOnANamelessHost, NoAddressAtAllStopsTheTransportUnlessOneIsSet) {
  std::string error;
  ASSERT_TRUE(zorv::test::runIp("link set lo down", &error)) << error;
  auto lrc = configuration(Logger::PROGRAMM_LRC, "");
  writePdex("CRC.ADDRESS=127.0.0.1\n");
  TransportSettings s;
  EXPECT_EQ(7u, s.init(&log_.logger, &log_.texts, AT_LRC, lrc.get()));
  EXPECT_TRUE(log_.contains("This host's address cannot be found: its name gives no IPv4 address and no network "
                            "interface is up, not even the loopback; set TRANSPORT.OWN_ADDRESS in pdex.cfg"))
      << log_.contents();
  writePdex("CRC.ADDRESS=127.0.0.1\nTRANSPORT.OWN_ADDRESS=10.0.0.5\n");
  TransportSettings named;
  EXPECT_EQ(0u, named.init(&log_.logger, &log_.texts, AT_LRC, lrc.get()));
  EXPECT_EQ(ip("10.0.0.5"), TransportSettings::s_unOwnIP);
}
