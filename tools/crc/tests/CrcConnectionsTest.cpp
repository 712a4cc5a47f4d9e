// The CRC stand-in serving connections, as a process among LRC-type abonents on one host:
// connect answered with the capability word and the request's tag, the knobs (refusal, busy
// answers, silence), disconnect, heartbeats and their silence, the forced disconnect through
// the control FIFO, abonents that die or leave, bad input, and its command line.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "messages/MsgBasic.h"
#include "messages/MsgName.h"
#include "messages/MsgRawData.h"
#include "tests/support/Process.h"
#include "tools/crc/tests/CrcLrcSupport.h"
#include "tools/crc/tests/CrcTestSupport.h"
#include "transport/AddressMap.h"
#include "transport/tests/InterfaceTestSupport.h"
#include "transport/tests/TransportTestSupport.h"

using namespace libtransport;
using crctest::command;
using crctest::logged;
using crctest::packed;
using crctest::toCrc;
using crctest::waitLogged;
using zorv::Msg2Long;
using zorv::MsgBasic;
using zorv::MsgLong;
using zorv::MsgName;
using zorv::test::Child;
using zorv::test::waitUntil;

namespace {

constexpr unsigned kVersion = 0x020000A4;
// 0x6000 plus the transportation bits: low-latency reliable (3), for the answers and the loss
// notice alike.
constexpr unsigned kReplyFlags = 0x6000 | (3 << 2);
constexpr unsigned kNoticeFlags = kReplyFlags;
const char* const kHeartbeatLossText = "The central RTI component heard no heartbeat from this federate for 3000 ms";
const char* const kOnRequestText = "The central RTI component disconnected this federate on request";

// crc with the options; returns once it serves (its settings line is logged).
Child startServing(const itest::Home& home, const std::vector<std::string>& args) {
  Child crc = home.startCrcWith(args);
  waitLogged("Capability word 0x");
  return crc;
}

// Whether the process is stopped by a signal (state T in /proc/<pid>/stat).
bool isStopped(pid_t pid) {
  const std::string stat = zorv::test::readTextFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

// crc stopped (SIGSTOP) while the guard lives, and continued however the test ends.
class StoppedCrc {
 public:
  explicit StoppedCrc(pid_t pid) : m_pid(pid) {
    m_ok = ::kill(pid, SIGSTOP) == 0 && waitUntil([pid] { return isStopped(pid); }, 10000);
  }
  ~StoppedCrc() { ::kill(m_pid, SIGCONT); }
  StoppedCrc(const StoppedCrc&) = delete;
  StoppedCrc& operator=(const StoppedCrc&) = delete;
  bool ok() const { return m_ok; }

 private:
  pid_t m_pid;
  bool m_ok = false;
};

std::vector<unsigned char> connectRequest(std::uint32_t tag) {
  MsgLong request(MsgLong::TYPE_1, rti1516e::TRANSPORTATION_LL_RELIABLE, kVersion, 0, 0);
  request.requestTag = tag;
  return packed(request);
}

std::vector<unsigned char> heartbeat(unsigned federation, unsigned federate) {
  MsgBasic beat(MsgBasic::TYPE_3, rti1516e::TRANSPORTATION_LL_BEST_EFFORT, federation, federate);
  return packed(beat);
}

// A 12-byte header with the given fields and `body` bytes after it.
std::vector<unsigned char> raw(std::uint16_t type, std::uint16_t federation, std::uint16_t federate,
                               std::size_t body) {
  std::vector<unsigned char> m(12 + body, 0);
  const std::uint16_t flags = 0x6004;
  const std::uint32_t tag = 77;
  std::memcpy(&m[0], &type, 2);
  std::memcpy(&m[2], &flags, 2);
  std::memcpy(&m[4], &federation, 2);
  std::memcpy(&m[6], &federate, 2);
  std::memcpy(&m[8], &tag, 4);
  return m;
}

std::uint32_t pending(RTITransport& transport) {
  return transport.getPending(QT_LOW_LATENCY) + transport.getPending(QT_BULK);
}

// The answer to a request: a 5 from the CRC with the tag copied. Empty on success, else what is wrong.
std::string checkAnswer(const itest::Received& got, std::uint32_t tag, std::uint32_t code, std::uint32_t value2) {
  Msg2Long reply(got.bytes.data(), static_cast<unsigned>(got.bytes.size()), got.sender);
  if (!reply.valid() || reply.getType() != 5) return "not a 5 of 20 bytes";
  if (got.sender.local != itest::registeredCrc()) return "not from the CRC";
  if (reply.getFlags() != kReplyFlags) return "flags " + std::to_string(reply.getFlags());
  if (reply.getSourceFederation() != 0 || reply.getSourceFederate() != 0) return "source not 0/0";
  if (reply.requestTag != tag) return "tag " + std::to_string(reply.requestTag);
  if (reply.getValue1() != code || reply.getValue2() != value2)
    return "values " + std::to_string(reply.getValue1()) + ", " + std::to_string(reply.getValue2());
  return "";
}

// A 4 from the CRC with that text. Empty on success, else what is wrong.
std::string checkLossNotice(const itest::Received& got, const std::string& text, unsigned federation) {
  MsgName notice(got.bytes.data(), static_cast<unsigned>(got.bytes.size()), got.sender);
  if (!notice.valid() || notice.getType() != 4) return "not a 4";
  if (got.sender.local != itest::registeredCrc()) return "not from the CRC";
  if (notice.getFlags() != kNoticeFlags) return "flags " + std::to_string(notice.getFlags());
  if (notice.getSourceFederation() != federation || notice.getSourceFederate() != 0) return "source";
  if (notice.name != std::wstring(text.begin(), text.end())) return "text";
  return "";
}

}  // namespace

// ---- connect and its knobs ----

TEST(CrcConnect, AnsweredWithTheCapabilityWordAndTheTagOrAsTheKnobsSay) {
  struct Answer {
    std::uint32_t code, value2;
  };
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<Answer> answers;  // to successive connects
    std::string crcConfig = "";   // lines of crc.cfg
  };
  const std::vector<Case> cases = {
      {"default capability word", {}, {{0, 0x9}, {0, 0x9}}},
      {"capability word given", {"--capabilities", "0x5"}, {{0, 0x5}}},
      {"highest capability word", {"--capabilities", "4294967295"}, {{0, 0xFFFFFFFF}}},
      {"refused", {"--refuse", "1=12"}, {{12, 0}, {12, 0}}},
      {"highest refusal code", {"--refuse", "1=0xFFFFFFFF"}, {{0xFFFFFFFF, 0}}},
      {"two busy answers, then accepted", {"--busy", "1=2", "--capabilities", "7"}, {{1, 0}, {1, 0}, {0, 7}}},
      {"busy before the refusal", {"--refuse", "1=12", "--busy", "1=1"}, {{1, 0}, {12, 0}, {12, 0}}},
      {"no busy answer", {"--busy", "1=0"}, {{0, 0x9}}},
      // Without --capabilities the word comes from crc.cfg, each bit from its parameter; the
      // subscriber accounts (0x8) are always offered.
      {"crc.cfg offers the MOM", {}, {{0, 0xB}}, "CRC.SUPPORT_MOM=ДА\n"},
      {"crc.cfg wants no heartbeats", {}, {{0, 0x8}}, "CRC.USE_HEARTBEATS=НЕТ\n"},
      {"crc.cfg wants module texts", {}, {{0, 0xD}}, "CRC.FOM_MODULE_DATA_REQUEST=ДА\n"},
      {"crc.cfg with every bit", {}, {{0, 0xF}}, "CRC.SUPPORT_MOM=ДА\nCRC.FOM_MODULE_DATA_REQUEST=ДА\n"},
      {"a word crc.cfg does not take leaves the default", {}, {{0, 0x9}}, "CRC.SUPPORT_MOM=yes\n"},
      {"--capabilities wins over crc.cfg", {"--capabilities", "0x1"}, {{0, 0x1}}, "CRC.SUPPORT_MOM=ДА\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    crctest::removeCrcLogs();
    itest::Home home("", false, c.crcConfig);
    Child crc = startServing(home, c.args);
    ASSERT_TRUE(crc.running());
    std::string sender;
    {
      itest::Abonent lrc("lrc");
      ASSERT_EQ(0u, lrc.init(AT_LRC));
      sender = lrc.id().toString();
      for (std::size_t i = 0; i < c.answers.size(); ++i) {
        const std::uint32_t tag = 0xC0FFEE00u + static_cast<std::uint32_t>(i);
        ASSERT_EQ(0u, toCrc(*lrc.transport, connectRequest(tag)));
        itest::Received got;
        ASSERT_EQ(0u, itest::receive(*lrc.transport, got, 10000)) << "answer " << i;
        EXPECT_EQ("", checkAnswer(got, tag, c.answers[i].code, c.answers[i].value2)) << "answer " << i;
      }
      EXPECT_EQ(0u, pending(*lrc.transport));
    }
    // crc logs a connect once it has answered it.
    const bool accepted = c.answers.back().code == 0;
    const std::string connected = "Abonent " + sender + " connected (version 0x020000a4)";
    EXPECT_EQ(accepted, accepted ? waitLogged(connected) : logged(connected)) << crctest::crcLogs();
    EXPECT_TRUE(logged("Message type 1, flags 0x600c, from " + sender +
                       " (federation 0, federate 0), request tag 3237998080, 16 bytes; value 33554596 (0x020000a4)"))
        << crctest::crcLogs();
    crc.signal(SIGTERM);
    EXPECT_EQ(0, crc.waitExitCode(10000));
  }
}

TEST(CrcConnect, SilenceLeavesTheRequestUnanswered) {
  itest::Home home;
  Child crc = startServing(home, {"--silent", "1", "--busy", "1=3"});
  itest::Abonent lrc("lrc");
  ASSERT_EQ(0u, lrc.init(AT_LRC));
  const std::string sender = lrc.id().toString();
  for (std::uint32_t tag = 1; tag <= 2; ++tag) ASSERT_EQ(0u, toCrc(*lrc.transport, connectRequest(tag)));
  // crc logs the decision after it would have sent an answer.
  ASSERT_TRUE(waitUntil([&] { return crctest::countLogged("Request type 1 from " + sender + " left unanswered") == 2; },
                        15000))
      << crctest::crcLogs();
  EXPECT_EQ(0u, pending(*lrc.transport));
  EXPECT_FALSE(logged("connected (version")) << crctest::crcLogs();
}

// ---- disconnect ----

TEST(CrcConnections, DisconnectIsLoggedAndTheAbonentForgotten) {
  itest::Home home;
  const std::string fifo = home.file("control");
  Child crc = startServing(home, {"--control", fifo, "--heartbeat-timeout", "1000"});
  // A member that sends heartbeats: only members' heartbeats count.
  crctest::RawLrc lrc("lrc");
  ASSERT_TRUE(lrc.connect());
  ASSERT_EQ(0u, lrc.create(L"Plain"));
  ASSERT_EQ(14u, lrc.join(L"Plain", L"lrc").type);
  const std::string sender = lrc.idText();
  // Heartbeats until crc has heard them, and one right before the disconnect: however slowly
  // this process runs, the federate is never silent for the time-out before it disconnects.
  ASSERT_TRUE(waitUntil(
      [&] {
        lrc.heartbeat();
        return logged("Heartbeats of federate 2 of federation 1 come from abonent " + sender);
      },
      15000));

  MsgBasic disconnect(MsgBasic::TYPE_2, rti1516e::TRANSPORTATION_LL_RELIABLE, 0, 0);
  lrc.heartbeat();
  ASSERT_EQ(0u, toCrc(lrc.transport(), packed(disconnect)));
  ASSERT_TRUE(waitLogged("Abonent " + sender + " disconnected")) << crctest::crcLogs();
  EXPECT_TRUE(logged("Federate 2 left federation execution \"Plain\" (disconnect) with resign action 1; 0 members remain"));
  ASSERT_EQ(0u, toCrc(lrc.transport(), packed(disconnect)));
  ASSERT_TRUE(waitLogged("Abonent " + sender + " disconnects without being connected")) << crctest::crcLogs();

  // Neither the connection nor its heartbeat stream is left to lose.
  ASSERT_TRUE(command(fifo, "lose all"));
  ASSERT_TRUE(waitLogged("Forced disconnect: 0 abonents told and forgotten")) << crctest::crcLogs();
  ASSERT_TRUE(command(fifo, "lose " + sender));
  ASSERT_TRUE(waitLogged("Abonent " + sender + " is not known to the CRC stand-in; nothing sent"));
  EXPECT_EQ(0u, pending(lrc.transport()));
  EXPECT_FALSE(logged("No heartbeat of federate")) << crctest::crcLogs();

  crc.signal(SIGTERM);
  EXPECT_EQ(0, crc.waitExitCode(10000));
  struct stat st;
  EXPECT_NE(0, ::lstat(fifo.c_str(), &st)) << "the control FIFO is removed at exit";
}

// ---- heartbeats ----

TEST(CrcConnections, HeartbeatsKeepAFederateAndTheirSilenceLosesIt) {
  itest::Home home;
  // A time-out well above any pause a busy machine gives this process between two heartbeats.
  Child crc = startServing(home, {"--heartbeat-timeout", "3000"});
  crctest::RawLrc lrc("lrc");
  ASSERT_EQ(0u, lrc.transport().connected());
  ASSERT_TRUE(lrc.connect());
  ASSERT_EQ(0u, lrc.create(L"Plain"));
  // A member that promises heartbeats is watched from its join on.
  ASSERT_EQ(14u, lrc.join(L"Plain", L"lrc").type);
  const std::string sender = lrc.idText();

  // Heartbeats for longer than the time-out, one every 100 ms: nothing comes back.
  itest::Received got;
  for (int i = 0; i < 40; ++i) {
    lrc.heartbeat();
    ASSERT_EQ(static_cast<std::uint32_t>(RC_TIMEOUT), itest::receive(lrc.transport(), got, 100)) << "heartbeat " << i;
  }
  EXPECT_EQ(1u, crctest::countLogged("Heartbeats of federate 2 of federation 1 come from abonent " + sender));
  const std::string heartbeatLine = "Message type 3, flags 0x6010, from " + sender + " (federation 1, federate 2)";
  EXPECT_TRUE(waitUntil([&] { return crctest::countLogged(heartbeatLine) >= 40u; }, 10000));
  EXPECT_EQ(40u, crctest::countLogged(heartbeatLine));

  // Then silence: the federate is lost, told so, marked lost in the address map and resigned.
  ASSERT_EQ(0u, itest::receive(lrc.transport(), got, 15000));
  EXPECT_EQ("", checkLossNotice(got, kHeartbeatLossText, 1));
  EXPECT_TRUE(itest::waitForEntryState(lrc.id().local, ME_LRC_DISCONNECTED));
  EXPECT_TRUE(logged("No heartbeat of federate 2 of federation 1 from abonent " + sender + " for ")) << crctest::crcLogs();
  // crc logs the notice once it has sent it.
  EXPECT_TRUE(waitLogged("Abonent " + sender + " told of its loss: " + kHeartbeatLossText));
  EXPECT_TRUE(waitLogged("Federate 2 left federation execution \"Plain\" (heartbeat silence) with resign action 1"));
  EXPECT_EQ(0u, pending(lrc.transport()));
}

// A crc that lags its members (here: stopped for longer than the time-out) does not blame its
// own lag on them: a member's heartbeat may wait unread behind other messages, or have found
// crc's input full. Its silence counts from when crc last had messages unread.
TEST(CrcConnections, ASilenceWhileCrcLagsIsNotTheMembers) {
  itest::Home home;
  Child crc = startServing(home, {"--heartbeat-timeout", "3000"});
  crctest::RawLrc lrc("lrc");
  ASSERT_TRUE(lrc.connect());
  ASSERT_EQ(0u, lrc.create(L"Plain"));
  ASSERT_EQ(14u, lrc.join(L"Plain", L"lrc").type);
  const std::string sender = lrc.idText();
  const std::string heartbeatLine = "Message type 3, flags 0x6010, from " + sender + " (federation 1, federate 2)";
  lrc.heartbeat();
  ASSERT_TRUE(waitLogged(heartbeatLine)) << crctest::crcLogs();
  const auto heard = std::chrono::steady_clock::now();

  StoppedCrc stopped(crc.pid());
  ASSERT_TRUE(stopped.ok());
  // Two messages crc drops (heartbeats that name no federate), then the member's heartbeat.
  MsgBasic stray(MsgBasic::TYPE_3, rti1516e::TRANSPORTATION_LL_BEST_EFFORT, 0, 0);
  for (int i = 0; i < 2; ++i) lrc.send(stray, false, QT_CONTROL, DT_BEST_EFFORT);
  lrc.heartbeat();
  // Longer than the time-out since crc read the last heartbeat.
  ASSERT_TRUE(waitUntil([&] { return std::chrono::steady_clock::now() - heard > std::chrono::milliseconds(4000); },
                        10000));
  ::kill(crc.pid(), SIGCONT);

  ASSERT_TRUE(waitUntil([&] { return crctest::countLogged(heartbeatLine) >= 2u; }, 15000)) << crctest::crcLogs();
  EXPECT_FALSE(logged("No heartbeat of federate 2 of federation 1")) << crctest::crcLogs();
  EXPECT_EQ(0u, pending(lrc.transport()));
  lrc.resign(1);
  EXPECT_TRUE(waitLogged("Federate 2 left federation execution \"Plain\"")) << crctest::crcLogs();
  crc.signal(SIGTERM);
  EXPECT_EQ(0, crc.waitExitCode(10000));
}

// A crc that lags its members while it reads (not stopped: a member that takes its answers
// slowly holds it back) still blames a member's silence on the member from when its last
// heartbeat came in, not from when crc read it. The member's last heartbeat comes in while
// crc reads at least 2 s behind; the member is declared lost within the time-out plus the lag
// crc reports then, and a second, of that heartbeat's coming in. The second is for crc's own
// stalls on a busy machine (crc stands still while the slow member does not run, and a heartbeat
// that comes in then is first counted after it) and for this test's waking; a heartbeat counted
// as of when crc read it would be lost the whole lag, 2 s or more, later.
TEST(CrcConnections, ASilenceCountsFromWhenTheLastHeartbeatCameInWhileCrcReadsBehind) {
  constexpr int kTimeoutMs = 3000, kSlackMs = 1000;
  itest::Home home("", false, crctest::kStandInCrcConfig);
  Child crc = startServing(home, {"--heartbeat-timeout", std::to_string(kTimeoutMs)});
  crctest::RawLrc member("member");
  ASSERT_TRUE(member.connect());
  ASSERT_EQ(0u, member.create(L"Plain"));
  ASSERT_EQ(14u, member.join(L"Plain", L"member").type);
  const std::string sender = member.idText();

  // The flood: list requests, kept about kBacklog unread in crc's input, whose answers the
  // flooder takes kPerTick every 10 ms, so that crc, held at each answer its ring has no room
  // for, reads about 100 * kPerTick a second and lags kBacklog / (100 * kPerTick) seconds.
  constexpr std::uint32_t kBacklog = 3000, kPerTick = 10;
  std::atomic<bool> stop{false}, floodFailed{false};
  std::thread flooder([&] {
    crctest::RawLrc flood("flood");
    MsgBasic list(MsgBasic::TYPE_11, rti1516e::TRANSPORTATION_LL_RELIABLE, 0, 0);
    const std::vector<unsigned char> request = packed(list);
    std::uint32_t sent = 0, answered = 0;
    auto tick = std::chrono::steady_clock::now();
    while (!stop.load()) {
      while (sent - answered - pending(flood.transport()) < kBacklog) {
        if (toCrc(flood.transport(), request) != 0) {
          floodFailed = true;
          return;
        }
        ++sent;
      }
      itest::Received got;
      for (std::uint32_t i = 0; i < kPerTick && itest::receive(flood.transport(), got, 0) == 0; ++i) ++answered;
      tick += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(tick);
    }
  });
  struct Join {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Join() {
      stop = true;
      thread.join();
    }
  } joinFlooder{stop, flooder};

  // Heartbeats, each followed by a list request: its answer tells when crc had read the
  // heartbeat. The first heartbeat crc read at least 2 s after it came in is the last; the
  // ones before came in less than 2 s apart.
  std::chrono::steady_clock::time_point before, cameIn;
  for (;;) {
    before = std::chrono::steady_clock::now();
    member.heartbeat();
    cameIn = std::chrono::steady_clock::now();
    MsgBasic list(MsgBasic::TYPE_11, rti1516e::TRANSPORTATION_LL_RELIABLE, 0, 0);
    ASSERT_NE(0u, member.send(list));
    std::vector<itest::Received> early;
    ASSERT_TRUE(member.until(12, early, 30000)) << crctest::crcLogs();
    ASSERT_FALSE(floodFailed.load());
    ASSERT_TRUE(early.empty()) << "the member was lost while the flood began\n" << crctest::crcLogs();
    if (std::chrono::steady_clock::now() - cameIn >= std::chrono::seconds(2)) break;
  }

  // Silence: the loss notice.
  itest::Received notice;
  ASSERT_TRUE(member.next(4, notice, 120000)) << crctest::crcLogs();
  const auto told = std::chrono::steady_clock::now();
  EXPECT_EQ("", checkLossNotice(notice, kHeartbeatLossText, 1));
  const std::string head = "No heartbeat of federate 2 of federation 1 from abonent " + sender + " for ";
  ASSERT_TRUE(waitLogged(head)) << crctest::crcLogs();
  const std::string logs = crctest::crcLogs();
  const std::size_t at = logs.find(head);
  const std::size_t behindAt = logs.find(" ms, ", at) + 5;
  ASSERT_NE(std::string::npos, logs.find(" ms of them while crc read its input behind", behindAt)) << logs;
  const long long behindMs = std::stoll(logs.substr(behindAt));
  auto ms = [](std::chrono::steady_clock::duration d) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  EXPECT_GE(ms(told - before), kTimeoutMs);
  EXPECT_LE(ms(told - cameIn), kTimeoutMs + behindMs + kSlackMs) << "crc lagged " << behindMs << " ms at the loss";
}

// ---- forced disconnect on request ----

namespace {
struct LoseBoard {
  std::atomic<int> ready{0};
  std::atomic<int> finish{0};
  std::atomic<int> index[3];
  std::atomic<int> notices[3];
  std::atomic<int> wrong[3];
};
}  // namespace

TEST(CrcConnections, LoseOneAndLoseAllThroughTheControlChannel) {
  itest::Home home;
  const std::string fifo = home.file("control");
  Child crc = startServing(home, {"--control", fifo});
  LoseBoard* board = ttest::sharedArray<LoseBoard>(1);
  std::vector<Child> lrcs;
  for (int n = 0; n < 3; ++n) {
    lrcs.push_back(Child::fork([board, n] {
      itest::Abonent a(("lrc" + std::to_string(n)).c_str());
      if (a.init(AT_LRC) != 0 || toCrc(*a.transport, connectRequest(100 + n)) != 0) return 1;
      itest::Received got;
      if (itest::receive(*a.transport, got, 10000) != 0 || !checkAnswer(got, 100 + n, 0, 0x9).empty()) return 2;
      board->index[n] = a.id().local;
      ++board->ready;
      // Every notice until the test has seen all it expects, then whatever is still there.
      while (board->finish.load() == 0 || pending(*a.transport) != 0) {
        if (itest::receive(*a.transport, got, 50) != 0) continue;
        if (checkLossNotice(got, kOnRequestText, 0).empty())
          ++board->notices[n];
        else
          ++board->wrong[n];
      }
      return 0;
    }));
  }
  const std::vector<Child*> all{&lrcs[0], &lrcs[1], &lrcs[2]};
  ASSERT_TRUE(zorv::test::waitWhileRunning([&] { return board->ready.load() == 3; }, all, 20000));
  const std::string host = "127.0.0.1:";

  ASSERT_TRUE(command(fifo, "lose " + host + std::to_string(board->index[1].load())));
  ASSERT_TRUE(waitLogged("Forced disconnect: 1 abonents told and forgotten")) << crctest::crcLogs();
  ASSERT_TRUE(zorv::test::waitWhileRunning([&] { return board->notices[1].load() == 1; }, all, 10000));
  ASSERT_TRUE(command(fifo, "lose all"));
  ASSERT_TRUE(waitLogged("Forced disconnect: 2 abonents told and forgotten")) << crctest::crcLogs();
  ASSERT_TRUE(zorv::test::waitWhileRunning(
      [&] { return board->notices[0].load() == 1 && board->notices[2].load() == 1; }, all, 10000));
  ASSERT_TRUE(command(fifo, "lose all"));
  ASSERT_TRUE(waitLogged("Forced disconnect: 0 abonents told and forgotten")) << crctest::crcLogs();

  board->finish = 1;
  for (Child& c : lrcs) EXPECT_EQ(0, c.waitExitCode(15000));
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(1, board->notices[n].load()) << "abonent " << n;
    EXPECT_EQ(0, board->wrong[n].load()) << "abonent " << n;
  }
  EXPECT_EQ(3u, crctest::countLogged(std::string(" told of its loss: ") + kOnRequestText));
}

TEST(CrcConnections, ControlLinesOfTheWrongFormAreLoggedAndIgnored) {
  itest::Home home;
  const std::string fifo = home.file("control");
  Child crc = startServing(home, {"--control", fifo});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"shout", "Unknown control command \"shout\"; ignored"},
      {"lose", "Control command \"lose\" ignored; use: lose all | lose HOST:INDEX"},
      {"lose all now", "Control command \"lose all now\" ignored; use:"},
      {"lose 127.0.0.1", "Control command \"lose 127.0.0.1\" ignored; use:"},
      {"lose 127.0.0.1:256", "Control command \"lose 127.0.0.1:256\" ignored; use:"},
      {"lose 127.0.0.1:-1", "Control command \"lose 127.0.0.1:-1\" ignored; use:"},
      {"lose 127.0.0:5", "Control command \"lose 127.0.0:5\" ignored; use:"},
      {"lose 127.0.0.1:255", "Abonent 127.0.0.1:255 is not known to the CRC stand-in; nothing sent"},
      {"lose federate", "Control command \"lose federate\" ignored; use: lose all | lose HOST:INDEX | lose federate"},
      {"lose federate 1", "Control command \"lose federate 1\" ignored; use:"},
      {"lose federate 1 2 3", "Control command \"lose federate 1 2 3\" ignored; use:"},
      {"lose federate 256 2", "Control command \"lose federate 256 2\" ignored; use:"},
      {"lose federate 1 1001", "Control command \"lose federate 1 1001\" ignored; use:"},
      {"lose federate 1 -2", "Control command \"lose federate 1 -2\" ignored; use:"},
      {"lose federate 255 1000", "No federation execution has handle 255; nothing done"},
      {"directive 1 2", "Control command \"directive 1 2\" ignored; use: directive FEDERATION FEDERATE ACTION"},
      {"directive 1 2 6", "Control command \"directive 1 2 6\" ignored; use:"},
      {"directive 0x1 2 1", "Control command \"directive 0x1 2 1\" ignored; use:"},
      {"directive 1 2 5", "No federation execution has handle 1; nothing done"},
      {"auto-provide 1", "Control command \"auto-provide 1\" ignored; use: auto-provide FEDERATION on|off"},
      {"auto-provide 1 yes", "Control command \"auto-provide 1 yes\" ignored; use:"},
      {"auto-provide 256 on", "Control command \"auto-provide 256 on\" ignored; use:"},
      {"auto-provide 3 off", "No federation execution has handle 3; nothing done"},
      {"monitor 127.0.0.1:3", "Control command \"monitor 127.0.0.1:3\" ignored; use: monitor HOST:INDEX TYPE | monitor"},
      {"monitor 127.0.0.1:3 152", "Control command \"monitor 127.0.0.1:3 152\" ignored; use:"},
      {"monitor 127.0.0.1:3 191", "Control command \"monitor 127.0.0.1:3 191\" ignored; use:"},
      {"monitor 127.0.0.1 151", "Control command \"monitor 127.0.0.1 151\" ignored; use:"},
      {"monitor federate 1 2", "Control command \"monitor federate 1 2\" ignored; use:"},
      {"monitor federate 1 1001 151", "Control command \"monitor federate 1 1001 151\" ignored; use:"},
      {"monitor federate 9 2 151", "No federation execution has handle 9; nothing done"},
      {"damage-image 1", "Control command \"damage-image 1\" ignored; use: damage-image FEDERATION FEDERATE"},
      {"damage-image 1 2 3", "Control command \"damage-image 1 2 3\" ignored; use:"},
      {"damage-image 256 2", "Control command \"damage-image 256 2\" ignored; use:"},
      {"damage-image 1 1001", "Control command \"damage-image 1 1001\" ignored; use:"},
      {"damage-image 255 1000", "No federation execution has handle 255; nothing done"},
      {"hold 1", "Control command \"hold 1\" ignored; use: hold FEDERATION FEDERATE"},
      {"hold 1 2 3", "Control command \"hold 1 2 3\" ignored; use:"},
      {"hold 256 2", "Control command \"hold 256 2\" ignored; use:"},
      {"hold 1 1001", "Control command \"hold 1 1001\" ignored; use:"},
      {"hold 255 1000", "No federation execution has handle 255; nothing done"},
      {"release 1", "Control command \"release 1\" ignored; use: release FEDERATION FEDERATE"},
      {"release 1 0x2", "Control command \"release 1 0x2\" ignored; use:"},
      {"release 255 1000", "No federation execution has handle 255; nothing done"},
      {std::string(1100, 'x'), "A control line of more than 1024 bytes was dropped"},
      {"  lose\tall  ", "Forced disconnect: 0 abonents told and forgotten"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(command(fifo, c.first));
    EXPECT_TRUE(waitLogged(c.second)) << c.first.substr(0, 40) << "\n" << crctest::crcLogs();
  }
  // Several lines in one write, and an empty one.
  ASSERT_TRUE(command(fifo, "shout twice\n\nlose all"));
  EXPECT_TRUE(waitUntil([] { return crctest::countLogged("Forced disconnect: 0 abonents") == 2; }, 15000));
  EXPECT_TRUE(crc.running());
}

// ---- abonents that die or leave ----

namespace {
struct GoneBoard {
  std::atomic<int> ready{0};
  std::atomic<int> leave{0};
  std::atomic<int> index[2];
};
}  // namespace

TEST(CrcConnections, AnAbonentThatDiesOrLeavesIsForgotten) {
  itest::Home home("", true);
  const std::string fifo = home.file("control");
  crctest::DaemonStopper stopDaemon{home};
  Child crc = startServing(home, {"--control", fifo, "--heartbeat-timeout", "60000"});
  ASSERT_TRUE(waitUntil([&] { return crctest::daemonPid(home) != 0; }, 10000)) << "the test daemon runs";
  GoneBoard* board = ttest::sharedArray<GoneBoard>(1);
  // A joined federate (its entry holds federation 1, federate 2) that sends heartbeats and dies.
  Child dying = Child::fork([board] {
    crctest::RawLrc a("dying");
    if (!a.connect() || a.create(L"Plain") != 0 || a.join(L"Plain", L"dying").type != 14) return 1;
    if (a.transport().connected() != 0 || a.transport().federateJoined(sFederateID_t{2, 1}) != 0) return 2;
    a.heartbeat();
    board->index[0] = a.id().local;
    ++board->ready;
    for (;;) pause();
  });
  // A connected abonent without a federate that leaves in order, without a disconnect.
  Child leaving = Child::fork([board] {
    itest::Abonent a("leaving");
    if (a.init(AT_LRC) != 0 || toCrc(*a.transport, connectRequest(2)) != 0) return 1;
    itest::Received got;
    if (itest::receive(*a.transport, got, 10000) != 0) return 2;
    board->index[1] = a.id().local;
    ++board->ready;
    while (board->leave.load() == 0) usleep(1000);
    return 0;
  });
  ASSERT_TRUE(zorv::test::waitWhileRunning([&] { return board->ready.load() == 2; }, {&dying, &leaving}, 20000));
  const std::string dyingId = "127.0.0.1:" + std::to_string(board->index[0].load());
  const std::string leavingId = "127.0.0.1:" + std::to_string(board->index[1].load());
  ASSERT_TRUE(waitLogged("Heartbeats of federate 2 of federation 1 come from abonent " + dyingId));

  dying.kill();
  // crc forgets the dead abonent once: by the transport's report, or by its own look at the map
  // (once a second) when that comes first, after which the report finds nothing left to forget.
  const std::string reported = "The transport reports abonent " + dyingId + " (federation 1, federate 2) lost; ";
  const std::string swept = "Abonent " + dyingId + " is no longer a live entry of the address map; forgotten";
  EXPECT_TRUE(waitUntil(
      [&] {
        return crctest::logged(reported + "2 records forgotten") ||
               (crctest::logged(swept) && crctest::logged(reported + "0 records forgotten"));
      },
      15000))
      << crctest::crcLogs();
  EXPECT_FALSE(crctest::logged(swept) && crctest::logged(reported + "2 records forgotten")) << crctest::crcLogs();
  // Its membership leaves with whichever came first.
  EXPECT_TRUE(waitLogged(std::string("Federate 2 left federation execution \"Plain\" (") +
                         (crctest::logged(swept) ? "its entry is gone)" : "the transport reports it lost)")))
      << crctest::crcLogs();
  board->leave = 1;
  EXPECT_EQ(0, leaving.waitExitCode(15000));
  EXPECT_TRUE(waitLogged("Abonent " + leavingId + " is no longer a live entry of the address map; forgotten"))
      << crctest::crcLogs();

  ASSERT_TRUE(command(fifo, "lose all"));
  EXPECT_TRUE(waitLogged("Forced disconnect: 0 abonents told and forgotten")) << crctest::crcLogs();
  crc.signal(SIGTERM);
  EXPECT_EQ(0, crc.waitExitCode(10000));
}

// A member that resigns and leaves at once while crc is behind reading: its entry is gone before
// crc has read its resign. crc acts on the going only once it has read what came before it, so
// the member leaves with the resign action it asked for, not its automatic resign directive.
TEST(CrcConnections, AMemberWhoseEntryGoesBeforeCrcReadsItsResignLeavesWithItsOwnAction) {
  itest::Home home;
  Child crc = startServing(home, {"--heartbeat-timeout", "60000"});
  GoneBoard* board = ttest::sharedArray<GoneBoard>(1);
  Child member = Child::fork([board] {
    crctest::RawLrc a("member");
    if (!a.connect() || a.create(L"Plain") != 0 || a.join(L"Plain", L"member").type != 14) return 1;
    board->index[0] = a.id().local;
    ++board->ready;
    while (board->leave.load() == 0) usleep(1000);
    // Two messages crc drops (heartbeats that name no federate) ahead of the resign.
    MsgBasic stray(MsgBasic::TYPE_3, rti1516e::TRANSPORTATION_LL_BEST_EFFORT, 0, 0);
    for (int i = 0; i < 2; ++i) a.send(stray, false, QT_CONTROL, DT_BEST_EFFORT);
    a.resign(5);
    return 0;
  });
  ASSERT_TRUE(zorv::test::waitWhileRunning([&] { return board->ready.load() == 1; }, {&member}, 20000));
  const std::string memberId = "127.0.0.1:" + std::to_string(board->index[0].load());
  StoppedCrc stopped(crc.pid());
  ASSERT_TRUE(stopped.ok());
  board->leave = 1;
  // Its process ends: its entry leaves the map while crc has read none of its last messages.
  EXPECT_EQ(0, member.waitExitCode(15000));
  ::kill(crc.pid(), SIGCONT);
  EXPECT_TRUE(waitLogged("Federate 2 left federation execution \"Plain\" (resign) with resign action 5"))
      << crctest::crcLogs();
  EXPECT_TRUE(waitLogged("Abonent " + memberId + " is no longer a live entry of the address map; forgotten"))
      << crctest::crcLogs();
  EXPECT_FALSE(logged("(its entry is gone)")) << crctest::crcLogs();
  EXPECT_FALSE(logged("Message type 16 from")) << crctest::crcLogs();
  crc.signal(SIGTERM);
  EXPECT_EQ(0, crc.waitExitCode(10000));
}

// An abonent of another host reaches crc through the daemons, and its entry comes over from its
// host's daemon by another way, so its connect may come first. Here the map holds only an entry
// of an earlier process with the same id (removed): the answer waits until the newcomer's entry
// is there and then goes out through the daemon. Once its host declares it lost (state 4, no
// federate in the entry, so the transport tells crc nothing), crc counts it gone, as it would
// an entry of its own host.
TEST(CrcConnections, AnAnswerToANewcomerOfAnotherHostWaitsForItsEntryAndItsLostEntryIsGone) {
  itest::Home home("", true);
  crctest::DaemonStopper stopDaemon{home};
  Child crc = startServing(home, {"--heartbeat-timeout", "60000"});
  ASSERT_TRUE(waitUntil([&] { return crctest::daemonPid(home) != 0; }, 10000)) << "the test daemon runs";
  itest::Abonent lrc("lrc");
  ASSERT_EQ(0u, lrc.init(AT_LRC));
  AddressMap* map = lrc.transport->getAddressMapPtr();
  const std::uint32_t remoteHost = inet_addr("10.213.0.9");
  ASSERT_EQ(0u, map->addHost(remoteHost));
  sRemoteMapEntry_t newcomer{};
  newcomer.id.host = remoteHost;
  newcomer.id.local = 4;
  newcomer.state = ME_REMOVED;
  ASSERT_EQ(0u, map->modifyRemoteAbonents({newcomer}));
  const std::string id = newcomer.id.toString();
  auto framesTo = [&] {
    unsigned n = 0;
    for (const std::string& frame : home.daemonFrames())
      if (frame.find(" to=" + id + " ") != std::string::npos) ++n;
    return n;
  };

  // The connect as crc's daemon puts it into crc's ring: the newcomer as its sender.
  sAbonentID_t crcId = lrc.id();
  crcId.local = static_cast<std::uint8_t>(itest::registeredCrc());
  const std::vector<unsigned char> request = connectRequest(0xA11CE);
  ASSERT_EQ(0u, lrc.transport->putMessage(request.data(), static_cast<std::uint32_t>(request.size()), crcId,
                                          DT_RELIABLE, QT_LOW_LATENCY, 1000000, newcomer.id));
  ASSERT_TRUE(waitLogged("Abonent " + id + " connected (version 0x020000a4)")) << crctest::crcLogs();
  EXPECT_TRUE(logged("Abonent " + id + " connects before its address entry is known here")) << crctest::crcLogs();
  EXPECT_EQ(0u, framesTo());

  newcomer.state = ME_LRC_ATTACHED;
  ASSERT_EQ(0u, map->modifyRemoteAbonents({newcomer}));
  EXPECT_TRUE(waitUntil([&] { return framesTo() == 1; }, 10000)) << crctest::crcLogs();
  // crc logs the entry's arrival once it has sent what waited for it.
  EXPECT_TRUE(waitLogged("The address entry of abonent " + id + " came after ")) << crctest::crcLogs();
  std::string answer;
  for (const std::string& frame : home.daemonFrames())
    if (frame.find(" to=" + id + " ") != std::string::npos) answer = frame;
  // The 5 of 20 bytes, from crc, on the low-latency queue.
  EXPECT_NE(std::string::npos, answer.find("q=0 from=" + crcId.toString() + " to=" + id + " bytes=20 ")) << answer;

  // Its host declares it lost.
  newcomer.state = ME_LRC_DISCONNECTED;
  ASSERT_EQ(0u, map->modifyRemoteAbonents({newcomer}));
  EXPECT_TRUE(waitLogged("Abonent " + id + " is no longer a live entry of the address map; forgotten"))
      << crctest::crcLogs();
  crc.signal(SIGTERM);
  EXPECT_EQ(0, crc.waitExitCode(10000));
}

// crc holds what it sends to a newcomer of another host for ten seconds, whatever sweeps of
// the abonents it knows come meanwhile: an entry that comes in the tenth second still gets the
// held answer; one that comes later finds it dropped and is served from its next request on.
// The entries are written into the map here, as the newcomers' host's daemon would.
TEST(CrcConnections, AnAnswerHeldForANewcomerWaitsTenSecondsForItsEntryThroughEverySweep) {
  itest::Home home("", true);
  crctest::DaemonStopper stopDaemon{home};
  Child crc = startServing(home, {"--heartbeat-timeout", "60000"});
  ASSERT_TRUE(waitUntil([&] { return crctest::daemonPid(home) != 0; }, 10000)) << "the test daemon runs";
  itest::Abonent lrc("lrc");
  ASSERT_EQ(0u, lrc.init(AT_LRC));
  AddressMap* map = lrc.transport->getAddressMapPtr();
  const std::uint32_t remoteHost = inet_addr("10.213.0.9");
  ASSERT_EQ(0u, map->addHost(remoteHost));
  sAbonentID_t crcId = lrc.id();
  crcId.local = static_cast<std::uint8_t>(itest::registeredCrc());

  auto entry = [&](std::uint8_t local, std::uint32_t state) {
    sRemoteMapEntry_t e{};
    e.id.host = remoteHost;
    e.id.local = local;
    e.state = state;
    return map->modifyRemoteAbonents({e});
  };
  auto idOf = [&](std::uint8_t local) {
    sAbonentID_t id;
    id.host = remoteHost;
    id.local = local;
    return id;
  };
  // Connects as the newcomer's host's daemon puts them into crc's ring: the newcomer as sender.
  auto connectFrom = [&](std::uint8_t local, std::uint32_t tag) {
    const std::vector<unsigned char> request = connectRequest(tag);
    return lrc.transport->putMessage(request.data(), static_cast<std::uint32_t>(request.size()), crcId, DT_RELIABLE,
                                     QT_LOW_LATENCY, 1000000, idOf(local));
  };
  auto framesTo = [&](std::uint8_t local) {
    const std::string to = " to=" + idOf(local).toString() + " ";
    unsigned n = 0;
    for (const std::string& frame : home.daemonFrames())
      if (frame.find(to) != std::string::npos) ++n;
    return n;
  };
  auto elapsedMs = [](const timespec& since) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - since.tv_sec) * 1000 + (now.tv_nsec - since.tv_nsec) / 1000000;
  };
  constexpr long kHoldMs = 10000, kLateEntryMs = 9000;

  // Until this process adds an entry in time (its own clock counts from before the connects,
  // so crc, which starts counting when it reads them, has waited no longer); a busy machine
  // may keep it from doing so, and the round then says nothing.
  // Ids of their own in every run: crc's logs of an earlier run in this process stay readable.
  static unsigned runs = 0;
  const unsigned firstId = 10 + 9 * (runs++ % 25);
  for (std::uint8_t round = 0;; ++round) {
    ASSERT_LT(round, 3) << "the late entry could not be added within " << kHoldMs << " ms in three rounds";
    SCOPED_TRACE("round " + std::to_string(round));
    const std::uint8_t known = static_cast<std::uint8_t>(firstId + 3 * round), late = known + 1, never = known + 2;
    const std::string lateId = idOf(late).toString(), neverId = idOf(never).toString();
    const std::string knownId = idOf(known).toString();

    // An abonent with its entry, connected: crc knows it and sweeps once a second.
    ASSERT_EQ(0u, entry(known, ME_LRC_ATTACHED));
    ASSERT_EQ(0u, connectFrom(known, 1));
    ASSERT_TRUE(waitUntil([&] { return framesTo(known) == 1; }, 15000)) << crctest::crcLogs();

    timespec since{};
    ::clock_gettime(CLOCK_MONOTONIC, &since);
    ASSERT_EQ(0u, connectFrom(late, 2));
    ASSERT_EQ(0u, connectFrom(never, 3));
    for (const std::string& id : {lateId, neverId})
      ASSERT_TRUE(waitLogged("Abonent " + id + " connects before its address entry is known here"))
          << crctest::crcLogs();

    // A sweep while both wait: the known abonent's entry goes, and the sweep forgets it.
    ASSERT_EQ(0u, entry(known, ME_LRC_DISCONNECTED));
    ASSERT_TRUE(waitLogged("Abonent " + knownId + " is no longer a live entry of the address map; forgotten"))
        << crctest::crcLogs();
    for (const std::string& id : {lateId, neverId})
      EXPECT_FALSE(logged("Abonent " + id + " is no longer a live entry")) << crctest::crcLogs();
    EXPECT_EQ(0u, framesTo(late));

    // In the tenth second the late one's entry comes, and with it the answer.
    const long left = kLateEntryMs - elapsedMs(since);
    if (left > 0) ::usleep(static_cast<useconds_t>(left) * 1000);
    ASSERT_EQ(0u, entry(late, ME_LRC_ATTACHED));
    if (elapsedMs(since) >= kHoldMs) continue;
    EXPECT_TRUE(waitUntil([&] { return framesTo(late) == 1; }, 15000)) << crctest::crcLogs();
    EXPECT_TRUE(waitLogged("The address entry of abonent " + lateId + " came after ")) << crctest::crcLogs();
    EXPECT_FALSE(logged("Abonent " + lateId + " is no longer a live entry")) << crctest::crcLogs();

    // The other one's answer is dropped after the ten seconds; its entry, coming later, finds
    // nothing held, and its next connect is answered as any other.
    const std::string expired = "The address entry of abonent " + neverId + " did not come within ";
    ASSERT_TRUE(waitLogged(expired, 40000)) << crctest::crcLogs();
    const std::string logs = crctest::crcLogs();
    const std::size_t at = logs.find(expired);
    EXPECT_NE(std::string::npos, logs.find(" ms; 1 held messages dropped", at)) << logs;
    ASSERT_EQ(0u, entry(never, ME_LRC_ATTACHED));
    ASSERT_EQ(0u, connectFrom(never, 4));
    EXPECT_TRUE(waitUntil([&] { return framesTo(never) >= 1; }, 15000)) << crctest::crcLogs();
    // Whatever crc sent it comes before the answer to a later connect of the late one.
    ASSERT_EQ(0u, connectFrom(late, 5));
    EXPECT_TRUE(waitUntil([&] { return framesTo(late) == 2; }, 15000)) << crctest::crcLogs();
    EXPECT_EQ(1u, framesTo(never)) << crctest::crcLogs();
    break;
  }
  crc.signal(SIGTERM);
  EXPECT_EQ(0, crc.waitExitCode(10000));
}

// ---- bad input ----

TEST(CrcInput, BadMessagesAreLoggedAndDropped) {
  itest::Home home;
  Child crc = startServing(home, {});
  itest::Abonent lrc("lrc");
  ASSERT_EQ(0u, lrc.init(AT_LRC));
  const std::string from = lrc.id().toString();

  // A record (13) whose data length claims one byte more than there is.
  std::vector<unsigned char> record = raw(13, 0, 0, 8 + 3);
  const std::uint32_t dataLength = 4;
  std::memcpy(&record[12], &dataLength, 4);

  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"one byte", {1}, "Message of 1 bytes from " + from + " is shorter than a message header"},
      {"header less one byte", std::vector<unsigned char>(11, 1),
       "Message of 11 bytes from " + from + " is shorter than a message header"},
      {"type 0", raw(0, 0, 0, 0), "Message type 0 from " + from + " has no known form; dropped"},
      {"type 214", raw(214, 0, 0, 4), "Message type 214 from " + from + " has no known form; dropped"},
      {"type 65535", raw(65535, 0, 0, 0), "Message type 65535 from " + from + " has no known form; dropped"},
      {"connect without its value", raw(1, 0, 0, 0), "Message type 1 of 12 bytes from " + from + " does not fit"},
      {"connect one byte short", raw(1, 0, 0, 3), "Message type 1 of 15 bytes from " + from + " does not fit"},
      {"connect one byte long", raw(1, 0, 0, 5), "Message type 1 of 17 bytes from " + from + " does not fit"},
      {"record one data byte short", record, "Message type 13 of 23 bytes from " + from + " does not fit"},
      {"heartbeat without a federate", raw(3, 0, 0, 0),
       "Heartbeat from " + from + " names federation 0, federate 0, which no federate can hold; dropped"},
      {"heartbeat of federate 1", raw(3, 1, 1, 0), "names federation 1, federate 1, which no federate can hold"},
      {"heartbeat of federate 1001", raw(3, 1, 1001, 0), "names federation 1, federate 1001, which no federate"},
      {"heartbeat of federation 256", raw(3, 256, 2, 0), "names federation 256, federate 2, which no federate"},
      {"a 5 sent to the CRC", raw(5, 0, 0, 8), "Message type 5, flags 0x6004, from " + from},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(0u, lrc.transport->putMessage(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), 0u, 0u,
                                            DT_RELIABLE, QT_LOW_LATENCY, 1000000));
    EXPECT_TRUE(waitLogged(c.logged)) << crctest::crcLogs();
  }
  // Still serving, and nothing was answered before.
  EXPECT_EQ(0u, pending(*lrc.transport));
  ASSERT_EQ(0u, toCrc(*lrc.transport, connectRequest(42)));
  itest::Received got;
  ASSERT_EQ(0u, itest::receive(*lrc.transport, got, 10000));
  EXPECT_EQ("", checkAnswer(got, 42, 0, 0x9));
  // The edges that do fit the form: a heartbeat of federate 1000 of federation 255 (of no member).
  ASSERT_EQ(0u, toCrc(*lrc.transport, heartbeat(255, 1000), QT_CONTROL, DT_BEST_EFFORT));
  EXPECT_TRUE(waitLogged("Heartbeat from " + from +
                         " names federate 1000 of federation 255, which is no member from that abonent; dropped"));
  EXPECT_TRUE(crc.running());
}

// ---- command line ----

TEST(CrcCommandLine, WrongOptionsAreRefusedBeforeAnythingStarts) {
  itest::Home home;
  const std::string plain = home.file("plain");
  ASSERT_TRUE(zorv::test::writeTextFile(plain, "keep me"));
  const std::vector<std::vector<std::string>> cases = {
      {"--shout"},
      {"--capabilities"},
      {"--capabilities", "x"},
      {"--capabilities", "-1"},
      {"--capabilities", "0x100000000"},
      {"--capabilities", "4294967296"},
      {"--capabilities", "5k"},
      {"--refuse", "1"},
      {"--refuse", "1=0"},
      {"--refuse", "1="},
      {"--refuse", "=12"},
      {"--refuse", "2=12"},
      {"--refuse", "1=4294967296"},
      {"--busy", "1=-1"},
      {"--busy", "3=1"},
      {"--silent", "0"},
      {"--silent", "14"},
      {"--heartbeat-timeout", "0"},
      {"--heartbeat-timeout", "86400001"},
      {"--control", ""},
      {"--echo", "--silent", "1"},
      {"--capabilities", "1", "--echo"},
      {"--ask-fragment"},
      {"--ask-fragment", "x"},
      {"--ask-fragment", "-1"},
      {"--ask-fragment", "4294967296"},
      {"--echo", "--damage-join-fdd"},
      {"--damage-join-fdd", "--echo"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    Child wrong = Child::spawn(ZORV_TEST_HOME "/bin/crc", args, {"ZORV_HOME=" + home.path()});
    EXPECT_EQ(2, wrong.waitExitCode(10000)) << shown;
  }
  EXPECT_EQ(0u, itest::registeredCrc());

  // The limits that are accepted.
  Child limits = startServing(home, {"--heartbeat-timeout", "86400000", "--busy", "13=0", "--silent", "10",
                                     "--refuse", "6=4294967295", "--capabilities", "0", "--ask-fragment", "0",
                                     "--ask-fragment", "4294967295", "--damage-join-fdd"});
  EXPECT_TRUE(logged("Capability word 0x0, heartbeat time-out 86400000 ms, control channel none"));
  EXPECT_TRUE(logged("Fragments asked of every join: 0, 4294967295; join replies with a damaged FDD: yes"));
  limits.signal(SIGTERM);
  EXPECT_EQ(0, limits.waitExitCode(10000));

  // A control path that is not a FIFO is left alone.
  Child refused = home.startCrcWith({"--control", plain});
  EXPECT_EQ(1, refused.waitExitCode(10000));
  EXPECT_EQ("keep me", zorv::test::readTextFile(plain));
  EXPECT_TRUE(logged("The control channel " + plain + " cannot be made: the path exists and is not a FIFO"));
}

