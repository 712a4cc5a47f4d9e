// Slow, stopped and cut-off hosts between simulated hosts with real daemons, crc and federate
// programs of the standard interface: the matrix of what a slow host may cost the others (each
// row is described above the table), and, by hand, the figures of a stream while one link is
// slowed.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "daemon/NetMsg.h"
#include "daemon/tests/DaemonTestSupport.h"
#include "daemon/tests/PdexProcessSupport.h"
#include "tests/support/MultiHost.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"
#include "transport/TransportTypes.h"
#include "transport/tests/TransportTestSupport.h"

using zorv::test::Child;
using zorv::test::MultiHost;
using zorv::test::readTextFile;
using zorv::test::removeTree;
using zorv::test::waitUntil;
using zorv::test::waitWhileRunning;
using zorv::test::writeTextFile;
using namespace libtransport;
using namespace pdex::test;

namespace {

constexpr std::uint32_t kFederation = 1;
constexpr std::uint32_t kSender = 1;
constexpr std::uint32_t kPutTimeoutUs = 1000000;
const std::string kLrcConfig = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=10000\nLRC.NETWORK_SEND_ATTEMPTS=10\n";

std::string cwd() {
  char buffer[4096] = {};
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

std::int64_t nowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

// Three hosts, crc on host 1, each host's configuration in a folder of its own.
class SlowLinkHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hosts.ok()) << hosts.error();
    for (int n = 1; n <= 3; ++n) {
      // A test before this one in the same process leaves its logs here.
      removeTree(dir(n));
      ::mkdir(dir(n).c_str(), 0755);
      writeTextFile(dir(n) + "/pdex.cfg", pdexConfig());
      writeTextFile(dir(n) + "/lrc.cfg", kLrcConfig);
    }
    crc = hosts.spawn(1, buildHome() + "/bin/crc", {},
                      {"ZORV_HOME=" + buildHome(), "PDEX_CONFIG=" + dir(1) + "/pdex.cfg", "CRC_CONFIG="}, dir(1));
    Child wait = hosts.fork(1, [] { return waitUntil([] { return listening(4000) && listening(4001); }, 10000) ? 0 : 1; });
    ASSERT_EQ(0, wait.waitExitCode(15000)) << pdexLogs(dir(1));
  }

  virtual std::string pdexConfig() const = 0;
  std::string dir(int n) const { return cwd() + "/host" + std::to_string(n); }

  MultiHost hosts{3};
  Child crc;
};

namespace {

// Per second of a run: messages each reader took.
constexpr int kSeconds = 120;
struct Figures {
  std::atomic<int> joined[2];
  std::atomic<std::uint32_t> perSecond[2][kSeconds];
  std::atomic<std::uint32_t> received[2], missing[2];
  std::atomic<std::int64_t> startedAt{0}, slowedAt{0}, goneAt{0};
  std::atomic<std::uint32_t> sent{0}, failedSends{0};
  std::atomic<int> done{0};
};

// The defaults of the daemon (give-up time 1 s x 4) and of a federate (its list send waits
// 1 s x 5).
class SlowLinkFigures : public SlowLinkHosts {
 protected:
  std::string pdexConfig() const override { return "CRC.ADDRESS=10.213.0.1\nPDEX.LOG_LEVEL_FILE=ПРЕДУПРЕЖДЕНИЕ\n"; }
};

}  // namespace

// Not a check: the figures of the case as a user meets it, for the record (run by hand with
// --gtest_also_run_disabled_tests; ZORV_FIGURES_SIZE sets the message size, 1024 by default,
// ZORV_FIGURES_RATE the slow link's rate, 32kbit by default, ZORV_FIGURES_SLOW=1 slows the CRC's
// host instead of host 2, ZORV_FIGURES_HOME runs the programs of another build).
// A sender streams to two readers for 60 s, the link into one of them carries that rate from
// 10 s on: host 2's link (sender on host 1, readers on hosts 2 and 3), or the CRC's host's
// (sender on host 2, readers on hosts 1 and 3). Each second's messages per reader, the sends that
// failed and the messages each reader missed are printed.
TEST_F(SlowLinkFigures, DISABLED_ASixtySecondStreamWithTheLinkIntoHost2SlowedAfterTen) {
  const char* sizeText = std::getenv("ZORV_FIGURES_SIZE");
  const std::uint32_t size = sizeText ? static_cast<std::uint32_t>(std::atoi(sizeText)) : 1024;
  ASSERT_GE(size, 8u);
  const char* slowText = std::getenv("ZORV_FIGURES_SLOW");
  const bool crcSlow = slowText && std::atoi(slowText) == 1;
  // The slow reader's host, the healthy one's and the sender's.
  const int readerHost[2] = {crcSlow ? 1 : 2, 3};
  const int senderHost = crcSlow ? 2 : 1;
  Figures* f = ttest::sharedArray<Figures>(1);
  auto reader = [&](int r) {
    return hosts.fork(readerHost[r], [this, f, r, size, &readerHost] {
      FederateEndpoint e(dir(readerHost[r]));
      if (int rc = e.join(2 + static_cast<std::uint32_t>(r), kFederation)) return rc;
      f->joined[r] = 1;
      std::vector<std::uint8_t> buffer(size);
      std::uint32_t length = 0, delivery = 0, next = 0;
      while (f->done.load() == 0) {
        if (!e.receive(buffer, length, delivery, 100) || length != size) continue;
        std::uint32_t number = 0;
        std::memcpy(&number, buffer.data(), sizeof number);
        if (number > next) f->missing[r] += number - next;
        next = number + 1;
        ++f->received[r];
        const std::int64_t second = (nowMs() - f->startedAt.load()) / 1000;
        if (f->startedAt.load() != 0 && second >= 0 && second < kSeconds) ++f->perSecond[r][second];
      }
      return 0;
    });
  };
  Child slow = reader(0), healthy = reader(1);
  ASSERT_TRUE(waitWhileRunning([&] { return f->joined[0].load() && f->joined[1].load(); }, {&slow, &healthy}, 20000));
  Child send = hosts.fork(senderHost, [this, f, size, senderHost] {
    FederateEndpoint e(dir(senderHost));
    if (int rc = e.join(kSender, kFederation)) return rc;
    for (std::uint32_t federate : {2u, 3u}) {
      sAbonentID_t id;
      if (!waitUntil([&] { return e.transport->getAbonentID(sFederateID_t{federate, kFederation}, id) == 0; }, 20000))
        return 2;
    }
    const std::vector<std::uint32_t> both{2, 3};
    std::vector<unsigned char> data(size, 0x5A);
    f->startedAt = nowMs();
    for (std::uint32_t i = 0; nowMs() - f->startedAt.load() < 60000; ++i) {
      std::memcpy(data.data(), &i, sizeof i);
      if (e.transport->putMessage(data.data(), size, both, kFederation, DT_RELIABLE, QT_LOW_LATENCY, kPutTimeoutUs) != 0)
        ++f->failedSends;
      f->sent = i + 1;
      sAbonentID_t id;
      if (f->goneAt.load() == 0 && e.transport->getAbonentID(sFederateID_t{2, kFederation}, id) != 0)
        f->goneAt = nowMs();
    }
    return 0;
  });
  ASSERT_TRUE(waitWhileRunning([&] { return f->startedAt.load() != 0 && nowMs() - f->startedAt.load() >= 10000; },
                               {&send}, 60000));
  const char* rate = std::getenv("ZORV_FIGURES_RATE");
  ASSERT_TRUE(hosts.limitIncoming(readerHost[0], rate ? rate : "32kbit")) << hosts.error();
  f->slowedAt = nowMs();
  const int sent = send.waitExitCode(180000);
  // What is still on its way to the healthy reader.
  waitUntil([&] {
    const std::uint32_t before = f->received[1].load();
    ::usleep(2000000);
    return f->received[1].load() == before;
  }, 60000);
  const std::int64_t gone = f->goneAt.load();
  std::printf("size %u, slow host %d: sender's exit %d, sent %u, sends failed %u; the slow reader given up %lld ms "
              "after its link slowed\n",
              size, readerHost[0], sent, f->sent.load(), f->failedSends.load(),
              static_cast<long long>(gone != 0 ? gone - f->slowedAt.load() : -1));
  for (int r = 0; r < 2; ++r) {
    std::printf("host %d: took %u, missed %u; per second:", readerHost[r], f->received[r].load(), f->missing[r].load());
    for (int i = 0; i < 62; ++i) std::printf(" %u", f->perSecond[r][i].load());
    std::printf("\n");
  }
  // The sender's daemon's warnings and errors (who was given up, what was lost).
  const std::string logs = pdexLogs(dir(senderHost));
  for (std::size_t at = 0, end; at < logs.size(); at = end + 1) {
    end = logs.find('\n', at);
    if (end == std::string::npos) end = logs.size();
    const std::string line = logs.substr(at, end - at);
    if (line.find("КОНФИГУРАЦИЯ") == std::string::npos && line.find("ОТЛАДКА") == std::string::npos)
      std::printf("%s\n", line.c_str());
  }
  hosts.limitIncoming(readerHost[0], "");
  f->done = 1;
  slow.waitExitCode(30000);
  healthy.waitExitCode(30000);
}

// ---- The slow-host matrix ----

namespace {

const char* const kStreamFederate = ZORV_TEST_BINARY_DIR "/bin/stream_federate";

const char* const kMatrixModule =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<objectModel xmlns=\"http://standards.ieee.org/IEEE1516-2010\">\n"
    "<modelIdentification><name>Matrix</name><version>1.0</version></modelIdentification>\n"
    "<objects><objectClass><name>HLAobjectRoot</name>\n"
    " <objectClass><name>Sparse</name><sharing>PublishSubscribe</sharing>\n"
    "  <attribute><name>Count</name><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation>"
    "<order>Receive</order></attribute>\n"
    " </objectClass></objectClass></objects>\n"
    "<interactions><interactionClass><name>HLAinteractionRoot</name>\n"
    " <interactionClass><name>Stream</name><sharing>PublishSubscribe</sharing>\n"
    "  <transportation>HLAreliable</transportation><order>Receive</order>\n"
    "  <parameter><name>Seq</name></parameter><parameter><name>Data</name></parameter>\n"
    " </interactionClass></interactionClass></interactions>\n"
    "</objectModel>\n";

// The shipped settings: a daemon gives a silent peer up after PDEX.TCP_SOCKET_TIMEOUT 1000 ms x
// PDEX.TCP_SOCKET_ATTEMPTS 4; a federate's send waits for room at most LRC.NETWORK_SEND_TIMEOUT
// 1000 ms x LRC.NETWORK_SEND_ATTEMPTS 5; crc declares a federate lost after 15 s without its
// heartbeats (LRC.HEARTBEAT_INTERVAL 5 s).
constexpr std::int64_t kGiveUpMs = 4000;
constexpr std::int64_t kSendTimeoutMs = 5000;
// The interactions' payload: small, so that a slow link carries many of them.
constexpr long kPayload = 256;
// What the subscriber takes before the event, and after it, before the publisher stops.
constexpr unsigned long long kWarmUp = 1000;
constexpr unsigned long long kAfter = 200;
// The sparse stream's period.
constexpr long kUpdatePeriodMs = 3000;
// The slow reader takes at most 35 callbacks each millisecond: a tenth of the pace of the
// publisher that nothing holds (which a subscriber keeps up with), 350,000 interactions a
// second here; on a busy machine both are slower.
constexpr long kSlowReaderPerMs = 35;
// What may lie between a call that returned and the subscriber's callback, so that the
// publisher may run that far ahead of a slow subscriber and no further: the publisher's ring
// into its daemon and the subscriber's ring (1 MiB each), what a daemon keeps for one host
// before it holds the senders that address it (8 MiB), the kernels' buffers of one stream
// (1 MiB) and the subscriber library's queue, besides the link's own queue. Counted in payload
// bytes, which leaves the frames' headers as slack.
constexpr double kPathBytes = 12.0 * 1024 * 1024;

// Texts of the daemons (and the libraries) that give a host up or drop what it should get.
const std::vector<std::string> kHostLossTexts = {
    "within the give-up time",  "slower of the two", "each report the other failed",
    "leaves this host's map",   "the connection to host", "the connection to the CRC's host",
    "; it is lost",             "they are lost",    "may be lost",
    "without their wait",       "they do not get it"};
// Texts that declare a federate (an abonent) lost.
const std::vector<std::string> kFederateLossTexts = {"declared lost", "the federate is lost", "Remote abonent",
                                                     "reports abonent", "pending messages lost"};

unsigned long long nowUs() { return static_cast<unsigned long long>(nowMs()) * 1000; }

enum class Event { kSlowLink, kSlowReader, kStop, kCut, kReportAndReset, kReportBehindSlowCrcHost };
enum class Role { kNone, kPublisher, kSubscriber, kCrc, kBystander };

struct MatrixRow {
  std::string name;
  Event event;
  // Whose host the event strikes.
  Role role;
  // Hosts with daemons (a stranger has a host of its own besides).
  int hosts;
  // A slow link, both ways: its rate, in tc's words and in bytes a second, and its queue.
  std::string rate;
  double bytesPerSecond;
  double queueSeconds;
  // How long the event lasts.
  int holdSeconds;
  // The publisher and the updater on the CRC's host, the reader on host 2.
  bool publisherOnCrcHost;
  // The link's queue holds more than crc's heartbeat time-out of data: federates behind it may
  // be declared lost (the one limit the rule leaves).
  bool beyondLimit;
};

void PrintTo(const MatrixRow& row, std::ostream* os) { *os << row.name; }

// Where each federate runs: crc always on host 1; the publisher and the updater on one host,
// the subscriber on another, the sparse reader on a third (the CRC's), the bystander on a host
// of its own with four hosts (with three, beside the reader). A stranger, in the rows that
// have one, on a host without a daemon.
struct Layout {
  int publisher = 2, subscriber = 3, reader = 1, bystander = 1, stranger = 0, total = 3;
  int host(Role r) const {
    switch (r) {
      case Role::kPublisher: return publisher;
      case Role::kSubscriber: return subscriber;
      case Role::kCrc: return 1;
      case Role::kBystander: return bystander;
      default: return 0;
    }
  }
};

Layout layoutOf(const MatrixRow& row) {
  Layout at;
  at.total = row.hosts;
  if (row.hosts >= 4) at.bystander = 4;
  if (row.publisherOnCrcHost) {
    at.publisher = 1;
    at.reader = 2;
    at.bystander = 2;
  }
  if (row.event == Event::kReportAndReset || row.event == Event::kReportBehindSlowCrcHost)
    at.stranger = at.total = row.hosts + 1;
  return at;
}

// A line's number after `key` (0 when there is none).
unsigned long long numberAfter(const std::string& line, const std::string& key) {
  const std::size_t at = line.find(key);
  return at == std::string::npos ? 0 : std::strtoull(line.c_str() + at + key.size(), nullptr, 10);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A federate's "progress <n> ... at <t>" lines: when it had how many.
struct Sample {
  unsigned long long at, count;
};
std::vector<Sample> progressOf(const std::string& output) {
  std::vector<Sample> samples;
  for (const std::string& line : linesOf(output))
    if (line.rfind("progress ", 0) == 0) samples.push_back({numberAfter(line, " at "), numberAfter(line, "progress ")});
  return samples;
}
unsigned long long lastCount(const std::string& output) {
  const std::vector<Sample> s = progressOf(output);
  return s.empty() ? 0 : s.back().count;
}
// The count at time t (the last sample at or before it).
unsigned long long countAt(const std::vector<Sample>& samples, unsigned long long t) {
  unsigned long long count = 0;
  for (const Sample& s : samples)
    if (s.at <= t) count = s.count;
  return count;
}

// The files in dir whose names start with prefix, joined.
std::string filesStartingWith(const std::string& dir, const std::string& prefix) {
  std::string all;
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name).rfind(prefix, 0) == 0) names.push_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) all += readTextFile(dir + "/" + n);
  return all;
}

// What the test and the processes it forks on hosts share.
struct MatrixBoard {
  // When the host watched left host n's map (µs of the monotonic clock), 0 while it has not.
  std::atomic<unsigned long long> goneAt[8];
  std::atomic<int> done{0};
  // The stranger: 1 once it reported, 2 once it reset its stream.
  std::atomic<int> strangerStep{0};
};

std::unique_ptr<pdex::NetMsg> failedHostsMessage(std::uint32_t host, std::uint32_t tag) {
  std::unique_ptr<pdex::NetMsg> m(new pdex::NetMsg(0, pdex::NMT_UNKNOWN));
  pdex::packHostsFailedMessage(m.get(), {host}, {tag});
  return m;
}

// Connects from `from` to the daemon of `to` and introduces itself as daemon process `pid`, as
// a daemon does; whether that daemon answered with its own init.
bool introduce(FakePeer& p, std::uint32_t from, std::uint32_t to, std::uint32_t pid) {
  if (!waitUntil([&] { return p.connect(from, to, 4000); }, 5000)) return false;
  pdex::NetMsg init(11, pdex::NMT_UNKNOWN);
  makeInit(init, pdex::kPdexVersionWord, pid);
  pdex::NetMsg in(0, pdex::NMT_UNKNOWN);
  std::uint32_t version = 0, process = 0;
  return p.sendFrame(init) && p.readKind(pdex::NMT_INIT, in, from, 10000) &&
         pdex::unpackInitMessage(&in, version, process);
}

}  // namespace

class SlowHostMatrix : public ::testing::TestWithParam<MatrixRow> {
 protected:
  void SetUp() override {
    row = GetParam();
    at = layoutOf(row);
    hosts.reset(new MultiHost(at.total));
    ASSERT_TRUE(hosts->ok()) << hosts->error();
    board = ttest::sharedArray<MatrixBoard>(1);
    home = buildHome();
    module = cwd() + "/matrix.xml";
    ASSERT_TRUE(writeTextFile(module, kMatrixModule));
    removeTree(cwd() + "/stop");
    removeTree(cwd() + "/stop-senders");
    for (int n = 1; n <= at.total; ++n) {
      // A row before this one in the same process leaves its logs here.
      removeTree(dir(n));
      ::mkdir(dir(n).c_str(), 0755);
      // The shipped settings, with the daemons' and crc's warnings in their logs; a daemon's
      // connect and a join wait for the CRC's host as long as on a busy machine they may take.
      writeTextFile(dir(n) + "/pdex.cfg",
                    "CRC.ADDRESS=10.213.0.1\nPDEX.LOG_LEVEL_FILE=ПРЕДУПРЕЖДЕНИЕ\nPDEX.CONNECT_TIMEOUT=10000\n");
      writeTextFile(dir(n) + "/lrc.cfg", "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=10000\nLRC.LOG_LEVEL_FILE=ПРЕДУПРЕЖДЕНИЕ\n");
      writeTextFile(dir(n) + "/crc.cfg", "CRC.LOG_LEVEL_FILE=ПРЕДУПРЕЖДЕНИЕ\n");
    }
    crc = hosts->spawn(1, home + "/bin/crc", {}, env(1), dir(1));
    Child wait =
        hosts->fork(1, [] { return waitUntil([] { return listening(4000) && listening(4001); }, 60000) ? 0 : 1; });
    ASSERT_EQ(0, wait.waitExitCode(70000)) << pdexLogs(dir(1));
  }

  void TearDown() override {
    board->done = 1;
    if (!hosts) return;
    // Whatever the row left slowed, stopped or cut goes on, so that everything can leave.
    if (row.event == Event::kSlowLink || row.event == Event::kReportBehindSlowCrcHost) {
      hosts->limitIncoming(at.host(row.role), "");
      hosts->limitOutgoing(at.host(row.role), "");
    }
    if (row.event == Event::kStop) hosts->continueDaemon(at.host(row.role));
    if (row.event == Event::kCut) hosts->restoreLink(at.host(row.role));
    writeTextFile(cwd() + "/stop-senders", "");
    writeTextFile(cwd() + "/stop", "");
    for (auto& [name, child] : federates) child.waitExitCode(30000);
    crc.signal(SIGTERM);
    crc.waitExitCode(30000);
    hosts->teardown();
  }

  std::string dir(int n) const { return cwd() + "/host" + std::to_string(n); }
  std::vector<std::string> env(int n) const {
    return {"ZORV_HOME=" + home, "PDEX_CONFIG=" + dir(n) + "/pdex.cfg", "LRC_CONFIG=" + dir(n) + "/lrc.cfg",
            "CRC_CONFIG=" + dir(n) + "/crc.cfg"};
  }

  // Starts federate `name` (the program's role `role`) on host n; its output goes to
  // <name>.out in the host's folder.
  void start(const std::string& name, const std::string& role, int n, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" > \"" + dir(n) + "/" + name + ".out\" 2>&1",
                                  kStreamFederate, role, module, "Matrix", name, cwd() + "/stop"};
    if (role == "publisher" || role == "updater") args.push_back(cwd() + "/stop-senders");
    args.insert(args.end(), extra.begin(), extra.end());
    hostOf[name] = n;
    federates[name] = hosts->spawn(n, "/bin/sh", args, env(n), dir(n));
  }
  std::string output(const std::string& name) const {
    return readTextFile(dir(hostOf.at(name)) + "/" + name + ".out");
  }
  // Each federate's output, without the library's log lines and with its last sample alone.
  std::string outputs() const {
    std::string all;
    for (const auto& [name, n] : hostOf) {
      all += "---- " + name + " on host " + std::to_string(n) + ":\n";
      std::string last;
      for (const std::string& line : linesOf(zorv::test::withoutLogLines(output(name)))) {
        if (line.rfind("progress ", 0) == 0) {
          last = line + "\n";
          continue;
        }
        all += last + line + "\n";
        last.clear();
      }
      all += last;
    }
    return all;
  }
  // Waits until federate name has written text (while it runs).
  ::testing::AssertionResult told(const std::string& name, const std::string& text, int timeoutMs = 60000) {
    return waitWhileRunning([&] { return output(name).find(text) != std::string::npos; }, {&federates[name]},
                            timeoutMs);
  }
  std::vector<Child*> running(const std::vector<std::string>& names) {
    std::vector<Child*> children;
    for (const std::string& n : names) children.push_back(&federates[n]);
    return children;
  }
  // The federates on host n.
  std::vector<std::string> federatesOn(int n) const {
    std::vector<std::string> names;
    for (const auto& [name, host] : hostOf)
      if (host == n) names.push_back(name);
    return names;
  }
  bool lost(const std::string& name) const { return output(name).find("connectionLost") != std::string::npos; }
  // Waits until federate name's count reaches target, while it runs and its count grows (it
  // gives up once the count stood still for stillMs); whether it reached it.
  ::testing::AssertionResult reaches(const std::string& name, unsigned long long target, int stillMs = 30000) {
    unsigned long long seen = lastCount(output(name));
    std::int64_t grewAt = nowMs();
    const ::testing::AssertionResult done = waitWhileRunning([&] {
      const unsigned long long now = lastCount(output(name));
      if (now != seen) {
        seen = now;
        grewAt = nowMs();
      }
      return now >= target || nowMs() - grewAt > stillMs;
    }, {&federates[name]}, 600000);
    if (seen >= target) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << name << " took " << seen << " of " << target
           << (done ? ", and nothing more for " + std::to_string(stillMs / 1000) + " s" : "");
  }

  // Limits host n's link both ways ("" lifts it).
  bool limit(int n, const std::string& rate) {
    return hosts->limitIncoming(n, rate, row.queueSeconds) && hosts->limitOutgoing(n, rate, row.queueSeconds);
  }

  // A process on host n that notes in the board when host `gone` leaves its host's map.
  Child watchMap(int n, int gone) {
    const std::uint32_t address = MultiHost::addressWord(gone);
    return hosts->fork(n, [this, address, n] {
      while (board->done.load() == 0) {
        const MapSnapshot s = MapSnapshot::take();
        if (s.present && !s.hasHost(address)) {
          board->goneAt[n] = nowUs();
          return 0;
        }
        ::usleep(20000);
      }
      return 1;
    });
  }

  // Which daemon host (but `except`) lacks another such host in its map: "" when none does.
  std::string mapsMissing(int except) {
    std::string missing;
    for (int n = 1; n <= at.total; ++n) {
      if (n == except || n == at.stranger) continue;
      std::vector<int> others;
      for (int m = 1; m <= at.total; ++m)
        if (m != n && m != except && m != at.stranger) others.push_back(m);
      Child look = hosts->fork(n, [others] {
        const MapSnapshot s = MapSnapshot::take();
        int bits = s.present ? 0 : 1;
        for (std::size_t i = 0; i < others.size(); ++i)
          if (!s.hasHost(MultiHost::addressWord(others[i]))) bits |= 2 << i;
        return bits;
      });
      const int bits = look.waitExitCode(10000);
      if (bits < 0 || bits & 1) missing += "host " + std::to_string(n) + " has no map; ";
      if (bits > 0)
        for (std::size_t i = 0; i < others.size(); ++i)
          if (bits & (2 << i))
            missing += "host " + std::to_string(n) + " lacks host " + std::to_string(others[i]) + "; ";
    }
    return missing;
  }

  MatrixRow row;
  Layout at;
  std::unique_ptr<MultiHost> hosts;
  MatrixBoard* board = nullptr;
  std::string home, module;
  Child crc;
  std::map<std::string, int> hostOf;
  std::map<std::string, Child> federates;
};

TEST_P(SlowHostMatrix, NoLiveHostIsGivenUpAndEveryAcceptedSendArrives) {
  const int eventHost = at.host(row.role);
  const bool stopOrCut = row.event == Event::kStop || row.event == Event::kCut;
  const int victim = stopOrCut ? eventHost : 0;
  const bool slowLink = row.event == Event::kSlowLink || row.event == Event::kReportBehindSlowCrcHost;
  const int slowHost = slowLink ? eventHost : 0;
  // The stream's own path is slowed (the publisher's or the subscriber's link), or the
  // subscriber reads slowly: the publisher is paced. Otherwise nothing may hold it.
  const bool streamSlowed =
      row.event == Event::kSlowReader || (slowHost != 0 && (slowHost == at.publisher || slowHost == at.subscriber));
  const bool sparseSlowed = slowHost != 0 && (slowHost == at.publisher || slowHost == at.reader);
  const double queueBytes = slowLink ? row.bytesPerSecond * row.queueSeconds : 0;
  const std::vector<std::string> all{"subscriber", "reader", "bystander", "updater", "publisher"};

  // The stream's subscriber, the sparse stream's reader and the bystander join first, then the
  // updater and the publisher, which waits for its subscriber.
  std::vector<std::string> subscriberArgs{std::to_string(kPayload)};
  if (row.event == Event::kSlowReader) subscriberArgs.push_back(std::to_string(kSlowReaderPerMs));
  start("subscriber", "subscriber", at.subscriber, subscriberArgs);
  start("reader", "reader", at.reader);
  start("bystander", "bystander", at.bystander);
  ASSERT_TRUE(told("subscriber", "subscribed")) << outputs();
  ASSERT_TRUE(told("reader", "subscribed")) << outputs();
  ASSERT_TRUE(told("bystander", "joined")) << outputs();
  start("updater", "updater", at.publisher, {std::to_string(kUpdatePeriodMs)});
  ASSERT_TRUE(told("updater", "registered")) << outputs();
  start("publisher", "publisher", at.publisher, {std::to_string(kPayload)});
  ASSERT_TRUE(told("publisher", "subscribers at")) << outputs();
  ASSERT_TRUE(waitWhileRunning([&] {
    return lastCount(output("subscriber")) >= kWarmUp && output("reader").find("reflect ") != std::string::npos;
  }, running(all), 60000)) << outputs();

  // The event.
  const unsigned long long eventAt = nowUs();
  switch (row.event) {
    case Event::kSlowLink:
    case Event::kReportBehindSlowCrcHost: ASSERT_TRUE(limit(slowHost, row.rate)) << hosts->error(); break;
    case Event::kStop: ASSERT_TRUE(hosts->stopDaemon(victim)) << hosts->error(); break;
    case Event::kCut: ASSERT_TRUE(hosts->cutLink(victim)) << hosts->error(); break;
    default: break;
  }
  // Those that must stay members throughout.
  std::vector<std::string> staying;
  for (const std::string& name : all)
    if (hostOf[name] != victim && !(row.beyondLimit && hostOf[name] == slowHost)) staying.push_back(name);
  std::vector<int> watching;
  std::vector<Child> watchers;
  if (stopOrCut)
    for (int n : {1, at.publisher})
      if (std::find(watching.begin(), watching.end(), n) == watching.end()) {
        watching.push_back(n);
        watchers.push_back(watchMap(n, victim));
      }
  Child stranger;
  if (row.event == Event::kReportAndReset || row.event == Event::kReportBehindSlowCrcHost) {
    // Behind the CRC's host's slow link the report comes once that link has been the bottleneck
    // for two give-up times.
    if (row.event == Event::kReportBehindSlowCrcHost)
      waitWhileRunning([&] { return nowUs() >= eventAt + 2 * kGiveUpMs * 1000; }, running(staying), 60000);
    // The healthy host it names: the subscriber's, whose daemon's process its init tells anyone.
    pid_t victimPid = -1;
    ASSERT_GT(hosts->findProcess(at.subscriber, "pdex", &victimPid), 0);
    const std::uint32_t from = MultiHost::addressWord(at.stranger), named = MultiHost::addressWord(at.subscriber);
    const bool reset = row.event == Event::kReportAndReset;
    stranger = hosts->fork(at.stranger, [this, from, named, victimPid, reset] {
      // It introduces itself as what it is, one process, to both.
      const std::uint32_t self = static_cast<std::uint32_t>(::getpid());
      FakePeer report;
      if (!introduce(report, from, MultiHost::addressWord(1), self)) return 2;
      if (!report.sendFrame(*failedHostsMessage(named, static_cast<std::uint32_t>(victimPid)))) return 3;
      board->strangerStep = 1;
      if (reset) {
        // A second later, an init to the host it named, and the stream reset.
        ::usleep(1000000);
        FakePeer other;
        if (!introduce(other, from, named, self)) return 4;
        other.reset();
        board->strangerStep = 2;
      }
      // The first connection ends in order with the row.
      while (board->done.load() == 0) ::usleep(20000);
      return 0;
    });
    ASSERT_TRUE(waitWhileRunning([&] { return board->strangerStep.load() == (reset ? 2 : 1); }, {&stranger}, 30000));
  }
  // The event lasts its hold; whoever must stay a member runs through it.
  EXPECT_TRUE(waitWhileRunning([&] { return nowUs() >= eventAt + row.holdSeconds * 1000000ull; }, running(staying),
                               row.holdSeconds * 1000 + 60000))
      << outputs();
  if (row.event == Event::kCut) {
    // Cut off, the host's own daemon finds the others silent and tells its federates.
    for (const std::string& name : federatesOn(victim))
      EXPECT_TRUE(told(name, "connectionLost", 30000)) << name << " on the cut host\n" << output(name);
  }
  const unsigned long long liftedAt = nowUs();
  switch (row.event) {
    case Event::kSlowLink:
    case Event::kReportBehindSlowCrcHost: EXPECT_TRUE(limit(slowHost, "")) << hosts->error(); break;
    case Event::kStop: EXPECT_TRUE(hosts->continueDaemon(victim)) << hosts->error(); break;
    case Event::kCut: EXPECT_TRUE(hosts->restoreLink(victim)) << hosts->error(); break;
    default: break;
  }
  if (row.event == Event::kStop) {
    // Going on, the stopped daemon finds itself given up and tells its federates.
    for (const std::string& name : federatesOn(victim))
      EXPECT_TRUE(told(name, "connectionLost", 30000)) << name << " on the stopped host\n" << output(name);
  }

  // The stream goes on after the event; then the senders stop, and the subscriber, when it is
  // still a member, gets everything the publisher's calls accepted.
  // (A publisher or a subscriber declared lost behind a queue beyond the limit sends or takes
  // nothing more.)
  const unsigned long long acceptedAtLift = lastCount(output("publisher"));
  if (!lost("publisher") && !lost("subscriber") && victim != at.subscriber) {
    EXPECT_TRUE(reaches("subscriber", acceptedAtLift + kAfter)) << outputs();
  } else if (!lost("publisher")) {
    EXPECT_TRUE(waitWhileRunning([&] { return lastCount(output("publisher")) >= acceptedAtLift + kAfter; },
                                 running({"publisher"}), 60000))
        << outputs();
  }
  writeTextFile(cwd() + "/stop-senders", "");
  EXPECT_TRUE(told("publisher", "\naccepted ")) << output("publisher");
  EXPECT_TRUE(told("updater", "\nstopped")) << output("updater");
  const std::string published = output("publisher");
  const std::size_t finalAt = published.rfind("\naccepted ");
  ASSERT_NE(std::string::npos, finalAt) << published;
  const std::string finalLine = published.substr(finalAt + 1, published.find('\n', finalAt + 1) - finalAt - 1);
  const unsigned long long accepted = numberAfter(finalLine, "accepted ");
  const bool subscriberStays = !lost("subscriber") && victim != at.subscriber;
  if (subscriberStays) {
    EXPECT_TRUE(reaches("subscriber", accepted));
  }
  // The sparse stream's last update reaches its reader.
  unsigned long long lastUpdate = 0;
  for (const std::string& line : linesOf(output("updater")))
    if (line.rfind("update ", 0) == 0 && line.find(" at ") != std::string::npos)
      lastUpdate = numberAfter(line, "update ");
  if (!lost("reader") && !lost("updater")) {
    EXPECT_TRUE(waitWhileRunning([&] {
      return output("reader").find("reflect " + std::to_string(lastUpdate) + " ") != std::string::npos;
    }, running({"reader"}), 60000)) << output("reader");
  }

  // What the daemons, crc and the libraries said, and each daemon's map, before anyone leaves (a
  // daemon stops once its host's last federate has left).
  const std::string missingHosts = mapsMissing(victim);
  std::map<int, std::string> logs;
  for (int n = 1; n <= at.total; ++n)
    if (n != at.stranger)
      logs[n] = pdexLogs(dir(n)) + filesStartingWith(dir(n), "lrc_") + filesStartingWith(dir(n), "crc_");
  board->done = 1;
  writeTextFile(cwd() + "/stop", "");
  for (const std::string& name : all) EXPECT_EQ(0, federates[name].waitExitCode(60000)) << output(name);
  if (stranger.pid() > 0) {
    EXPECT_EQ(0, stranger.waitExitCode(10000));
  }

  // ---- Checks ----
  for (const std::string& name : all)
    for (const std::string& line : linesOf(output(name)))
      EXPECT_NE(0u, line.rfind("error ", 0)) << name << ": " << line;
  // No host that acknowledges is given up: no daemon says so, every map holds every host. No
  // federate is declared lost, but behind a queue beyond crc's heartbeat time-out.
  EXPECT_EQ("", missingHosts);
  const std::string victimAddress = victim ? MultiHost::address(victim) : "@";
  const std::string slowAddress = slowHost ? MultiHost::address(slowHost) : "@";
  auto names = [](const std::string& line, const std::string& address) {
    const std::size_t at = line.find(address);
    return at != std::string::npos && (at + address.size() == line.size() || !std::isdigit(line[at + address.size()]));
  };
  // A line about the stranger alone is about no member.
  auto strangerAlone = [&](const std::string& line) {
    if (!at.stranger || !names(line, MultiHost::address(at.stranger))) return false;
    for (int m = 1; m <= at.total; ++m)
      if (m != at.stranger && names(line, MultiHost::address(m))) return false;
    return true;
  };
  std::string hostLosses, federateLosses;
  for (const auto& [n, text] : logs) {
    if (n == victim) continue;
    for (const std::string& line : linesOf(text)) {
      if ((victim && names(line, victimAddress)) || strangerAlone(line)) continue;
      for (const std::string& t : kHostLossTexts)
        if (line.find(t) != std::string::npos) {
          hostLosses += "host " + std::to_string(n) + ": " + line + "\n";
          break;
        }
      if (row.beyondLimit && (n == slowHost || names(line, slowAddress))) continue;
      for (const std::string& t : kFederateLossTexts)
        if (line.find(t) != std::string::npos) {
          federateLosses += "host " + std::to_string(n) + ": " + line + "\n";
          break;
        }
    }
  }
  EXPECT_TRUE(hostLosses.empty()) << "given up or dropped:\n" << hostLosses;
  EXPECT_TRUE(federateLosses.empty()) << "declared lost:\n" << federateLosses;
  for (const std::string& name : staying) EXPECT_FALSE(lost(name)) << name << " was told its connection is lost";

  // Every call that returned was delivered once, whole and in order to the subscriber while it
  // was a member; all of them when it stayed one (and the publisher too).
  const std::string subscribed = output("subscriber");
  const std::size_t receivedAt = subscribed.rfind("received ");
  ASSERT_NE(std::string::npos, receivedAt) << subscribed;
  const std::string counts = subscribed.substr(receivedAt);
  EXPECT_EQ(0u, numberAfter(counts, "duplicates ")) << counts;
  EXPECT_EQ(0u, numberAfter(counts, "missing ")) << counts;
  EXPECT_EQ(0u, numberAfter(counts, "corrupt ")) << counts;
  if (subscriberStays && !lost("publisher")) {
    EXPECT_EQ(accepted, numberAfter(counts, "received ")) << counts;
  } else {
    EXPECT_LE(numberAfter(counts, "received "), accepted) << counts;
  }

  // The publisher's calls return or throw within the send time-out (none hangs; a busy machine
  // may add as much again).
  const unsigned long long longestCall = numberAfter(finalLine, " longest ");
  EXPECT_LE(longestCall, 2 * kSendTimeoutMs * 1000ull) << finalLine;
  // It runs ahead of its subscriber by no more than the path holds: paced to what the subscriber
  // takes. (Its count is looked at a quarter second later, the period of its samples.)
  const std::vector<Sample> sent = progressOf(published), taken = progressOf(subscribed);
  double backlogBytes = 0;
  if (subscriberStays && streamSlowed)
    for (const Sample& s : sent)
      if (s.at >= eventAt && s.at <= liftedAt) {
        const double ahead = static_cast<double>(s.count) - static_cast<double>(countAt(taken, s.at + 250000));
        backlogBytes = std::max(backlogBytes, ahead * kPayload);
      }
  EXPECT_LE(backlogBytes, kPathBytes + queueBytes) << "the publisher ran ahead of its subscriber";
  const double holdSeconds = static_cast<double>(liftedAt - eventAt) / 1e6;
  const unsigned long long takenInHold = countAt(taken, liftedAt) - countAt(taken, eventAt);
  const unsigned long long acceptedInHold = countAt(sent, liftedAt) - countAt(sent, eventAt);
  if (slowLink && streamSlowed && subscriberStays && !lost("publisher")) {
    // Paced, not stopped: the subscriber takes at least a quarter of what the slow link carries
    // (counting a hundred bytes of headers with each interaction).
    EXPECT_GE(static_cast<double>(takenInHold), 0.25 * row.bytesPerSecond * holdSeconds / (kPayload + 100))
        << "the subscriber took " << takenInHold << " in " << holdSeconds << " s";
  }
  // A stream that does not cross the slowed, stopped or cut host is never held: its subscriber
  // takes something within every two give-up times.
  unsigned long long longestStall = 0;
  {
    unsigned long long lastGrowth = eventAt, previous = countAt(taken, eventAt);
    for (const Sample& s : taken) {
      if (s.at < eventAt || s.at > liftedAt) continue;
      if (s.count > previous) lastGrowth = s.at;
      previous = s.count;
      longestStall = std::max(longestStall, s.at - lastGrowth);
    }
  }
  if (!streamSlowed && subscriberStays) {
    EXPECT_LE(longestStall, 2 * kGiveUpMs * 1000ull);
  }

  // The sparse stream: every update from the first its reader got arrives once, in order, within
  // two give-up times (a frame that no slow host holds goes at once; two give-up times is more
  // than a daemon of the rule that compared hosts held it before it gave a host up, and leaves a
  // busy machine its seconds). Over a slowed link it may wait its queue's time more, and twice
  // as long again for the retransmissions of segments that a full queue dropped.
  const std::vector<std::string> reflections = linesOf(output("reader"));
  unsigned long long expected = 0, worstDelayUs = 0;
  bool first = true;
  const unsigned long long delayBound =
      (sparseSlowed ? 4 * kGiveUpMs + static_cast<std::int64_t>(row.queueSeconds * 1000) : 2 * kGiveUpMs) * 1000ull;
  for (const std::string& line : reflections) {
    if (line.rfind("reflect ", 0) != 0) continue;
    const unsigned long long n = numberAfter(line, "reflect ");
    const unsigned long long delay = numberAfter(line, " at ") - numberAfter(line, " sent ");
    if (!first) {
      EXPECT_EQ(expected, n) << line;
    }
    first = false;
    expected = n + 1;
    worstDelayUs = std::max(worstDelayUs, delay);
    EXPECT_LE(delay, delayBound) << line;
  }
  if (!lost("reader") && !lost("updater")) {
    EXPECT_EQ(lastUpdate + 1, expected) << "the reader's last update";
  }
  for (const std::string& line : linesOf(output("updater"))) {
    if (line.rfind("update ", 0) == 0) {
      EXPECT_LE(numberAfter(line, " took "), 2 * kSendTimeoutMs * 1000ull) << line;
    }
  }

  // A stopped or cut-off host is given up within two give-up times (the watchers look every
  // 20 ms; a second more for a busy machine), and its federates are told; so is the publisher,
  // when it was its subscriber's host.
  std::string givenUp;
  if (stopOrCut) {
    for (int n : watching) {
      const unsigned long long gone = board->goneAt[n].load();
      EXPECT_NE(0u, gone) << "host " << victim << " is still in host " << n << "'s map";
      if (gone) {
        EXPECT_LE(gone - eventAt, (2 * kGiveUpMs + 1000) * 1000ull) << "host " << n;
      }
      givenUp += " host " + std::to_string(n) + " gave it up after " +
                 (gone ? std::to_string((gone - eventAt) / 1000) + " ms" : std::string("never")) + ";";
    }
    for (const std::string& name : federatesOn(victim)) {
      EXPECT_TRUE(lost(name)) << name;
      const unsigned long long toldAt = numberAfter(output(name), "connectionLost at ");
      const std::string when =
          toldAt > eventAt ? "after " + std::to_string((toldAt - eventAt) / 1000) + " ms" : std::string("never");
      givenUp += " " + name + " told " + when + ";";
    }
    if (victim == at.subscriber) {
      EXPECT_NE(std::string::npos, published.find("interactionsOff at")) << published;
    }
  }

  if (std::getenv("ZORV_MATRIX_LOGS"))
    for (const auto& [n, text] : logs) std::printf("==== logs of host %d\n%s", n, text.c_str());
  if (HasFailure()) std::printf("%s", outputs().c_str());
  std::printf("%s: accepted %llu (%llu in the %.0f s hold, %.0f a second; the link carries %.0f), refused %llu, "
              "longest call %llu ms; the subscriber took %llu in the hold, longest stall %llu ms; ahead by at "
              "most %.0f KB; the sparse stream's longest delay %llu ms;%s\n",
              row.name.c_str(), accepted, acceptedInHold, holdSeconds, acceptedInHold / holdSeconds,
              slowLink ? row.bytesPerSecond / (kPayload + 100) : 0.0, numberAfter(finalLine, " refused "),
              longestCall / 1000, takenInHold, longestStall / 1000, backlogBytes / 1024, worstDelayUs / 1000,
              givenUp.c_str());
}

namespace {

// The matrix. crc runs on host 1, the publisher and the updater on host 2, the subscriber on
// host 3, the sparse stream's reader on host 1; the bystander has host 4 of its own with four
// hosts, with three it sits beside the reader. Each row holds its event 20 s in the suite, a
// minute by hand (a queue of 60 s: a minute and a half).
// - <Role>sHost_<rate>[_Queue<q>]_<n>Hosts: that host's link slowed both ways (a queue of q, or
//   of a minute, which a stream's buffers never fill at 1 and 10 Mbit/s). No host is given up,
//   no federate declared lost, every accepted call arrives. Across the publisher's or the
//   subscriber's link the publisher is paced to what the link carries (never further ahead of
//   its subscriber than the path holds; its calls return or throw within the send time-out);
//   across the CRC's or the bystander's link the stream is never held. At 32 kbit/s with a
//   queue of 60 s the queue holds more than crc's heartbeat time-out: federates behind it may
//   be declared lost, and what reached the subscriber while it was a member is checked.
//   Beside the stream, host 1 takes the sparse updates promptly: a host that has much to take
//   must not look slow for it.
// - SlowReader_<n>Hosts: no slow link; the subscriber takes at most 35 callbacks each
//   millisecond, a tenth of the publisher's pace where nothing holds it: it is never declared
//   lost, and it paces the publisher.
// - Stopped/CutOff<Role>sHost_<n>Hosts: that host's daemon stopped (SIGSTOP), or its link cut.
//   The others give it up within two give-up times, its federates are told (once its daemon
//   goes on, or while cut off), and so is the publisher (its interactions turned off) when the
//   host was its subscriber's; nobody else is cut off or loses anything.
// - StrangersReportAndReset: a process on a host without a daemon introduces itself to the
//   CRC's host with an init and one failed-hosts record naming the subscriber's (healthy) host,
//   then sends that host an init and resets the stream. Nobody is cut off.
// - ReportBehindTheCrcsSlowHost: the publisher on the CRC's host, whose link is slowed to
//   1 Mbit/s both ways, streams to the subscriber; two give-up times later a stranger reports the
//   subscriber's host failed to the CRC's host. Nobody is cut off.
// With ZORV_MATRIX_LOGS=1 a row prints what each daemon, crc and the libraries logged.
std::vector<MatrixRow> matrixRows(bool byHand) {
  struct Rate {
    const char* name;
    const char* tc;
    double bytesPerSecond, queueSeconds;
    bool beyondLimit;
  };
  const Rate rates[] = {{"32kbit_Queue1s", "32kbit", 4000, 1.0, false},
                        {"32kbit_Queue60s", "32kbit", 4000, 60.0, true},
                        {"1Mbit", "1mbit", 125000, MultiHost::kMinuteQueue, false},
                        {"10Mbit", "10mbit", 1250000, MultiHost::kMinuteQueue, false}};
  struct RoleName {
    Role role;
    const char* name;
  };
  const RoleName roles[] = {{Role::kPublisher, "Publishers"},
                            {Role::kSubscriber, "Subscribers"},
                            {Role::kCrc, "Crcs"},
                            {Role::kBystander, "Bystanders"}};
  const std::vector<std::string> inSuite = {
      "PublishersHost_1Mbit_ThreeHosts",          "SubscribersHost_1Mbit_ThreeHosts",
      "CrcsHost_1Mbit_ThreeHosts",                "BystandersHost_1Mbit_FourHosts",
      "PublishersHost_32kbit_Queue1s_ThreeHosts", "CrcsHost_32kbit_Queue1s_ThreeHosts",
      "SlowReader_ThreeHosts",                    "StoppedSubscribersHost_ThreeHosts",
      "CutOffSubscribersHost_ThreeHosts",         "StoppedBystandersHost_FourHosts",
      "CutOffBystandersHost_FourHosts",           "StrangersReportAndReset",
      "ReportBehindTheCrcsSlowHost"};
  const int hold = byHand ? 60 : 20;
  std::vector<MatrixRow> rows;
  auto add = [&](MatrixRow r) {
    if (!byHand && std::find(inSuite.begin(), inSuite.end(), r.name) == inSuite.end()) return;
    rows.push_back(std::move(r));
  };
  const char* counts[] = {"", "", "", "ThreeHosts", "FourHosts"};
  for (const RoleName& r : roles)
    for (int n : {3, 4}) {
      // With three hosts the bystander sits on the CRC's host.
      if (r.role == Role::kBystander && n == 3) continue;
      for (const Rate& rate : rates)
        add({std::string(r.name) + "Host_" + rate.name + "_" + counts[n], Event::kSlowLink, r.role, n, rate.tc,
             rate.bytesPerSecond, rate.queueSeconds, rate.queueSeconds > 30 && rate.beyondLimit ? 90 : hold, false,
             rate.beyondLimit});
    }
  for (int n : {3, 4})
    add({std::string("SlowReader_") + counts[n], Event::kSlowReader, Role::kNone, n, "", 0, 0, hold, false, false});
  for (const RoleName& r : {roles[1], roles[3]}) {
    const int n = r.role == Role::kBystander ? 4 : 3;
    add({std::string("Stopped") + r.name + "Host_" + counts[n], Event::kStop, r.role, n, "", 0, 0, hold, false, false});
    add({std::string("CutOff") + r.name + "Host_" + counts[n], Event::kCut, r.role, n, "", 0, 0, hold, false, false});
  }
  add({"StrangersReportAndReset", Event::kReportAndReset, Role::kNone, 3, "", 0, 0, hold, false, false});
  add({"ReportBehindTheCrcsSlowHost", Event::kReportBehindSlowCrcHost, Role::kCrc, 3, "1mbit", 125000,
       MultiHost::kMinuteQueue, hold, true, false});
  return rows;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Rows, SlowHostMatrix, ::testing::ValuesIn(matrixRows(false)),
                         [](const ::testing::TestParamInfo<MatrixRow>& p) { return p.param.name; });
INSTANTIATE_TEST_SUITE_P(DISABLED_ByHand, SlowHostMatrix, ::testing::ValuesIn(matrixRows(true)),
                         [](const ::testing::TestParamInfo<MatrixRow>& p) { return p.param.name; });
