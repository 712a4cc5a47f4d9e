// Monitoring requests to real daemons from an "other" abonent on a second simulated host:
// the configuration (with every daemon row changed, more than its first buffer holds), the
// host statistics with and without statistics, an extract of the log, the statistics of
// living and free entries, and malformed requests that get no answer.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "daemon/tests/PdexProcessSupport.h"
#include "messages/MsgBasic.h"
#include "messages/MsgEnvDaemon.h"
#include "messages/MsgEnvUTF8stringList.h"
#include "runtime/ConfigurationManager.h"
#include "runtime/Logger.h"
#include "tests/support/MultiHost.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"
#include "transport/RTITransport.h"
#include "transport/TransportUtilities.h"

using zorv::test::Child;
using zorv::test::MultiHost;
using zorv::test::waitUntil;
using zorv::test::writeTextFile;
using namespace libtransport;
using namespace pdex::test;

namespace {

// Every one of the daemon's 40 rows but one differs from its default, consistently on both
// hosts. The map's time-out stays 0: any other value (at most 1000 microseconds) gives the
// daemon's first transaction no time to wait for its launcher, which holds the map while it
// starts it, and a busy machine then refuses the daemon.
std::string changedConfig(int host) {
  return "PDEX.LOG_LEVEL_CONSOLE=БЕЗУСЛОВНОЕ\n"
         "PDEX.LOG_LEVEL_FILE=ОТЛАДКА\n"
         "CRC.ADDRESS=10.213.0.1\n"
         "PDEX.TCP_PORT_LOW_LATENCY=5000\n"
         "PDEX.TCP_PORT_BULK=5001\n"
         "PDEX.UDP_PORT_LOW_LATENCY=5002\n"
         "PDEX.UDP_PORT_BULK=5003\n"
         "PDEX.MULTICAST_PORT_BULK=5005\n"
         "PDEX.USE_MULTICAST=ДА\n"
         "PDEX.MULTICAST_BASE_GROUP=239.1.0.0\n"
         "PDEX.MULTICAST_MAX_GROUPS_IN_SEND=2\n"
         "PDEX.MULTICAST_COSTS=20\n"
         "PDEX.MULTICAST_MAX_GROUPS=10\n"
         "PDEX.MULTICAST_MEASUREMENT_DURATION=900\n"
         "PDEX.MULTICAST_SLEEP_DURATION=400\n"
         "PDEX.UDP_SEND_BUFFSIZE=200000\n"
         "PDEX.UDP_RECV_BUFFSIZE=300000\n"
         "PDEX.TCP_SEND_BUFFSIZE=300000\n"
         "PDEX.TCP_RECV_BUFFSIZE=300000\n"
         "PDEX.UDP_PAYLOAD_SIZE=60000\n"
         "PDEX.UDP_REASSEMBLY_TIMEOUT=200\n"
         "PDEX.UDP_FRAGMENTED_MESSAGE_POOL_SIZE=8\n"
         "PDEX.SOCKET_TIMEOUT=200\n"
         "PDEX.STATISTICS_LEVEL=ИТОГ\n"
         "PDEX.CONNECT_TIMEOUT=2000\n"
         "PDEX.TCP_SOCKET_TIMEOUT=500\n"
         "PDEX.UDP_SOCKET_TIMEOUT=200\n"
         "PDEX.TCP_SOCKET_ATTEMPTS=10\n"
         "PDEX.TRANSPORT_ATTEMPTS=1\n"
         "TRANSPORT.OWN_ADDRESS=" +
         MultiHost::address(host) +
         "\n"
         "PDEX.TRANSPORT_CRC_WAIT_TIMEOUT=7000\n"
         "PDEX.TRANSPORT_USE_MLOCK=ДА\n"
         "PDEX.TRANSPORT_FILTER_SIGNALS=НЕТ\n"
         "PDEX.TRANSPORT_KILL_ON_DEADLOCK=НЕТ\n"
         "PDEX.TRANSPORT_DEADLOCK_TIMEOUT=20000\n"
         "PDEX.TRANSPORT_KILL_SLOW_READERS=НЕТ\n"
         "PDEX.TRANSPORT_PENDING_MESSAGES_LIMIT=1000\n"
         "PDEX.TRANSPORT_SLOW_READER_TIMEOUT=5000\n"
         "PDEX.KICK_REMOTE_PDEX_ON_TIMEOUT=НЕТ\n";
}

// Host 2's daemon keeps no statistics; its ports follow host 1's.
const std::string kPlainConfig =
    "CRC.ADDRESS=10.213.0.1\n"
    "PDEX.LOG_LEVEL_FILE=ОТЛАДКА\n"
    "PDEX.TCP_PORT_LOW_LATENCY=5000\n"
    "PDEX.TCP_PORT_BULK=5001\n"
    "PDEX.UDP_PORT_LOW_LATENCY=5002\n"
    "PDEX.UDP_PORT_BULK=5003\n"
    "PDEX.MULTICAST_PORT_BULK=5005\n"
    "PDEX.TCP_SOCKET_TIMEOUT=500\n"
    "PDEX.TCP_SOCKET_ATTEMPTS=10\n";
const std::string kLrcConfig = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=10000\n";

std::string cwd() {
  char buffer[4096] = {};
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

using Bytes = std::vector<unsigned char>;

// The requester: an "other" abonent of its host's map.
class Requester {
 public:
  explicit Requester(const std::string& dir) : m_logger(Logger::PROGRAMM_LRC, nullptr) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::chdir(dir.c_str()) != 0) return;
    ::setenv("ZORV_HOME", buildHome().c_str(), 1);
    ::setenv("PDEX_CONFIG", (dir + "/pdex.cfg").c_str(), 1);
    ::setenv("LRC_CONFIG", (dir + "/lrc.cfg").c_str(), 1);
    m_configuration.reset(new zorv::ConfigurationManager(Logger::PROGRAMM_LRC, &m_logger, nullptr));
    m_configuration->read(true);
    m_transport.reset(new RTITransport(&m_logger, m_configuration.get()));
  }
  std::uint32_t start() { return m_transport->init(AT_OTHER); }
  RTITransport& transport() { return *m_transport; }

  // Sends the request to the daemon of `host` and waits for one answer; tries again a few
  // times while the daemon may not know this abonent yet. Empty on no answer.
  Bytes ask(std::uint32_t host, zorv::RTImessage& request, int waitMs = 1500, int attempts = 6) {
    const char* p = request.pack();
    return askRaw(host, Bytes(p, p + request.packedSize()), waitMs, attempts);
  }
  Bytes askRaw(std::uint32_t host, const Bytes& request, int waitMs, int attempts) {
    sAbonentID_t daemon;
    daemon.host = host;
    daemon.local = 0;
    // A late answer to an earlier try is not taken for this one.
    while (!next(100).empty()) {
    }
    for (int a = 0; a < attempts; ++a) {
      m_transport->putMessage(request.data(), static_cast<std::uint32_t>(request.size()), daemon, DT_RELIABLE,
                              QT_LOW_LATENCY, 1000000);
      Bytes answer = next(waitMs);
      if (!answer.empty()) return answer;
    }
    return {};
  }
  Bytes next(int waitMs) {
    Bytes buffer(256 * 1024);
    const int rounds = waitMs / 100;
    for (int i = 0; i < rounds; ++i) {
      std::uint32_t queue = 0;
      if (m_transport->waitForMessage(100000, queue) != 0) continue;
      std::uint32_t length = 0, delivery = 0, needed = 0;
      sAbonentID_t sender;
      if (m_transport->getMessage(buffer.data(), static_cast<std::uint32_t>(buffer.size()), length, delivery, sender,
                                  queue, 100000, needed) != 0)
        continue;
      m_lastDelivery = delivery;
      m_lastQueue = queue;
      buffer.resize(length);
      return buffer;
    }
    return {};
  }
  std::uint32_t lastDelivery() const { return m_lastDelivery; }
  std::uint32_t lastQueue() const { return m_lastQueue; }

 private:
  Logger m_logger;
  std::unique_ptr<zorv::ConfigurationManager> m_configuration;
  std::unique_ptr<RTITransport> m_transport;
  std::uint32_t m_lastDelivery = 0;
  std::uint32_t m_lastQueue = 0;
};

unsigned typeOf(const Bytes& b) { return b.size() >= 2 ? b[0] | (b[1] << 8) : 0; }

// Everything the requester checks; the first failure is written to dir/result.
std::string requesterChecks(Requester& r) {
  std::ostringstream why;
  const std::uint32_t h1 = MultiHost::addressWord(1), h2 = MultiHost::addressWord(2);
  const sAbonentID_t none;
  constexpr auto kBE = rti1516e::TRANSPORTATION_BEST_EFFORT;

  // Configuration of host 1's daemon: its first text and the 36 changed rows that are listed
  // (addresses never are).
  zorv::MsgBasic configuration(zorv::MsgBasic::TYPE_151, kBE, 0, 0);
  Bytes a = r.ask(h1, configuration);
  if (typeOf(a) != 152) return "configuration: answer of type " + std::to_string(typeOf(a));
  if (r.lastDelivery() != DT_BEST_EFFORT || r.lastQueue() != QT_BULK) return "configuration: not best-effort bulk";
  zorv::MsgEnvUTF8stringList list(a.data(), static_cast<unsigned>(a.size()), none);
  if (!list.valid()) return "configuration: malformed list of " + std::to_string(a.size()) + " bytes";
  if (list.getStringCount() != 37) return "configuration: " + std::to_string(list.getStringCount()) + " texts";
  std::string text;
  list.getString(0, text);
  if (text.rfind("010.213.000.001 ", 0) != 0 || text.find("pdex.cfg") == std::string::npos)
    return "configuration: first text " + text;
  std::size_t total = text.size() + 1;
  for (const char* row : {"PDEX.LOG_LEVEL_CONSOLE = ", "PDEX.TCP_PORT_LOW_LATENCY = 5000", "PDEX.STATISTICS_LEVEL = ",
                          "PDEX.KICK_REMOTE_PDEX_ON_TIMEOUT = ", "PDEX.TRANSPORT_SLOW_READER_TIMEOUT = 5000"}) {
    bool found = false;
    for (unsigned i = 1; i < list.getStringCount(); ++i) {
      list.getString(i, text);
      if (text.rfind(row, 0) == 0) found = true;
    }
    if (!found) return std::string("configuration: no row ") + row;
  }
  for (unsigned i = 1; i < list.getStringCount(); ++i) {
    list.getString(i, text);
    total += text.size() + 1;
  }
  // More than the first buffer of 2048 bytes took.
  if (total <= 2048) return "configuration: only " + std::to_string(total) + " bytes";
  std::fprintf(stderr, "configuration answer: %zu bytes of texts\n", total);

  // Host statistics: host 1 keeps them, host 2 (asked on its own host) does not.
  zorv::MsgBasic hostStats(zorv::MsgBasic::TYPE_153, kBE, 0, 0);
  a = r.ask(h1, hostStats);
  if (typeOf(a) != 208) return "host statistics: answer of type " + std::to_string(typeOf(a));
  zorv::MsgEnvHostStat stats(a.data(), static_cast<unsigned>(a.size()), none);
  if (!stats.valid() || stats.getHost() != h1) return "host statistics: malformed or wrong host";
  std::uint32_t total32, largest, smallest, average, waits;
  // Host 1 received this abonent's reliable low-latency requests over TCP.
  stats.getIncomingTransportationStatistics(rti1516e::TRANSPORTATION_LL_RELIABLE, total32, largest, smallest, average);
  if (total32 == 0 || largest == 0) return "host statistics: no reliable low-latency traffic received";
  stats.getOutgoingTransportationStatistics(rti1516e::TRANSPORTATION_BULK_BEST_EFFORT, total32, largest, smallest,
                                            average, waits);
  if (total32 == 0) return "host statistics: no best-effort bulk answers sent";
  a = r.ask(h2, hostStats);
  if (typeOf(a) != 209 || a.size() != 16) return "host 2 statistics: answer of type " + std::to_string(typeOf(a));
  zorv::MsgLong off(a.data(), static_cast<unsigned>(a.size()), none);
  if (!off.valid() || off.getValue() != h2 || off.getTransportationType() != rti1516e::TRANSPORTATION_BULK_RELIABLE)
    return "host 2 statistics: wrong 209";

  // A log extract of 10 records from the first one.
  zorv::MsgEnvGetLog logRequest(kBE, 0u, Logger::SEVERITY_DEBUG_2, zorv::MsgEnvGetLog::FILTER_AT_LEAST, 10);
  a = r.ask(h1, logRequest);
  if (typeOf(a) != 156) return "log: answer of type " + std::to_string(typeOf(a));
  zorv::MsgEnvUTF8stringList logList(a.data(), static_cast<unsigned>(a.size()), none);
  if (!logList.valid() || logList.getStringCount() == 0 || logList.getStringCount() > 10)
    return "log: " + std::to_string(logList.getStringCount()) + " records";
  if (!logList.isMore() || logList.getEndIndex() < logList.getStringCount()) return "log: more or end index wrong";
  logList.getString(0, text);
  if (text.find("pdex version 2.0.164") == std::string::npos) return "log: first record " + text;

  // Abonent statistics: the daemon itself (statistics kept), the CRC (not kept), a free entry.
  zorv::MsgLong own(zorv::MsgLong::TYPE_210, kBE, 0, 0, 0);
  a = r.ask(h1, own);
  if (typeOf(a) != 211) return "abonent 0: answer of type " + std::to_string(typeOf(a));
  zorv::MsgEnvAbonStat abonent(a.data(), static_cast<unsigned>(a.size()), none);
  sAbonentID_t expected;
  expected.host = h1;
  expected.local = 0;
  if (!abonent.valid() || abonent.getAbonent() != expected) return "abonent 0: malformed or wrong abonent";
  std::uint8_t crcIndex = 0;
  for (const auto& e : MapSnapshot::take().remote)
    if (e.id.host == h1 && e.state == ME_CRC) crcIndex = e.id.local;
  if (crcIndex == 0) return "the CRC of host 1 is not in host 2's map";
  zorv::MsgLong crc(zorv::MsgLong::TYPE_210, kBE, crcIndex, 0, 0);
  a = r.ask(h1, crc);
  zorv::Msg2Long notKept(a.data(), static_cast<unsigned>(a.size()), none);
  if (typeOf(a) != 213 || !notKept.valid() || notKept.getValue1() != h1 || notKept.getValue2() != crcIndex)
    return "CRC entry: answer of type " + std::to_string(typeOf(a));
  zorv::MsgLong free(zorv::MsgLong::TYPE_210, kBE, 0x1200 + 200, 0, 0);
  a = r.ask(h1, free);
  zorv::Msg2Long freeAnswer(a.data(), static_cast<unsigned>(a.size()), none);
  if (typeOf(a) != 212 || !freeAnswer.valid() || freeAnswer.getValue1() != h1 || freeAnswer.getValue2() != 200)
    return "free entry: answer of type " + std::to_string(typeOf(a));

  // Malformed requests are refused without an answer: a log request of 40 bytes, a
  // configuration request with a tail, a cut statistics request.
  const char* p = logRequest.pack();
  Bytes longLog(p, p + 36);
  longLog.resize(40, 0);
  Bytes longConfiguration(configuration.pack(), configuration.pack() + 12);
  longConfiguration.resize(20, 0);
  Bytes cut(own.pack(), own.pack() + 12);
  for (const Bytes* bad : {&longLog, &longConfiguration, &cut}) {
    a = r.askRaw(h1, *bad, 1000, 1);
    if (!a.empty()) return "a malformed request got an answer of type " + std::to_string(typeOf(a));
  }
  return "";
}

int requester(const std::string& dir) {
  Requester r(dir);
  const std::uint32_t rc = r.start();
  if (rc != 0) {
    writeTextFile(dir + "/result", "transport start: " + std::to_string(rc));
    return 1;
  }
  const std::string failure = requesterChecks(r);
  writeTextFile(dir + "/result", failure.empty() ? "ok" : failure);
  return failure.empty() ? 0 : 1;
}

class MonitoringHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hosts.ok()) << hosts.error();
    for (int n = 1; n <= 2; ++n) {
      ::mkdir(dir(n).c_str(), 0755);
      writeTextFile(dir(n) + "/pdex.cfg", n == 1 ? changedConfig(1) : kPlainConfig);
      writeTextFile(dir(n) + "/lrc.cfg", kLrcConfig);
    }
    // Host 1's daemon reads its file from a deep path, so that its listing (the path first)
    // needs more than the first buffer of 2048 bytes.
    std::string deep = dir(1);
    for (char c : std::string("abcde")) {
      deep += "/" + std::string(200, c);
      ::mkdir(deep.c_str(), 0755);
    }
    writeTextFile(deep + "/pdex.cfg", changedConfig(1));
    crc = hosts.spawn(1, buildHome() + "/bin/crc", {},
                      {"ZORV_HOME=" + buildHome(), "PDEX_CONFIG=" + deep + "/pdex.cfg", "CRC_CONFIG="}, dir(1));
    Child wait = hosts.fork(1, [] { return waitUntil([] { return listening(5000) && listening(5001); }, 10000) ? 0 : 1; });
    ASSERT_EQ(0, wait.waitExitCode(15000)) << pdexLogs(dir(1));
  }
  std::string dir(int n) const { return cwd() + "/host" + std::to_string(n); }

  MultiHost hosts{2};
  Child crc;
};

}  // namespace

TEST_F(MonitoringHosts, RequestsFromAnotherHostGetTheirAnswers) {
  const std::string d = dir(2);
  Child other = hosts.fork(2, [d] { return requester(d); });
  const int rc = other.waitExitCode(90000);
  const std::string result = zorv::test::readTextFile(d + "/result");
  EXPECT_EQ(0, rc) << result << "\n--- host 1:\n" << pdexLogs(dir(1)) << "\n--- host 2:\n" << pdexLogs(dir(2));
  EXPECT_EQ("ok", result);
  // The refused requests were logged, once each, and answered with nothing.
  const std::string log1 = pdexLogs(dir(1));
  std::size_t refused = 0;
  for (auto at = log1.find("A malformed monitoring request"); at != std::string::npos;
       at = log1.find("A malformed monitoring request", at + 1))
    ++refused;
  EXPECT_EQ(3u, refused) << log1;
}
