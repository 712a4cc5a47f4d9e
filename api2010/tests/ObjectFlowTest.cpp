// Attribute updates, interactions and update requests between federate programs (built as users
// build them, linked with hlalink alone) through crc: a source registers a waiter, updates it
// and sends MainCourseServed; a sink subscribes the superclasses Employee and FoodServed and
// checks everything it is told. On one host, and between three simulated hosts.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "daemon/tests/PdexProcessSupport.h"
#include "tests/support/Federation.h"
#include "tests/support/MultiHost.h"
#include "tests/support/Process.h"
#include "tests/support/TestFom.h"

using zorv::test::Child;
using zorv::test::Federation;
using zorv::test::FederationConfig;
using zorv::test::MultiHost;
using zorv::test::waitUntil;

namespace {

const char* const kFlow = ZORV_TEST_BINARY_DIR "/bin/object_flow_federate";
const char* const kFlow2000 = ZORV_TEST_BINARY_DIR "/bin/object_flow2000_federate";

// The Restaurant FOM with a parameter "Plate" at FoodServed, so that a MainCourseServed reaching
// a FoodServed subscriber shows which parameters it keeps.
bool writePlateModule(const std::string& from, const std::string& to) {
  std::ifstream in(from);
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  const std::string anchor = "<semantics>A plate reached the table</semantics>";
  const std::size_t at = text.find(anchor);
  if (at == std::string::npos) return false;
  text.insert(at + anchor.size(),
              "<parameter><name>Plate</name><dataType>ServiceStat</dataType><semantics>NA</semantics></parameter>");
  return zorv::test::writeTextFile(to, text);
}

std::string cwd() {
  char buffer[4096] = {};
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

class ObjectFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    module = cwd() + "/plate.xml";
    ASSERT_TRUE(writePlateModule(zorv::test::kRestaurantFom, module));
  }

  // crc and the federation of this test.
  void start(const std::string& lrcLines = "") {
    FederationConfig config;
    // A sink starved of the processor on a loaded machine is slow, not lost: bursts of thousands
    // of messages may wait in its ring for a while.
    config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n" + lrcLines;
    federation = std::make_unique<Federation>(config);
    ASSERT_TRUE(federation->startCrc());
  }

  Child& flow(const std::string& name, std::vector<std::string> steps) {
    steps.insert(steps.begin(), {"create:Flow:" + module, "join:Flow:" + name});
    return federation->start(name, kFlow, steps);
  }

  bool told(const std::string& name, const std::string& text) { return federation->waitFor(name, text, 60000); }

  std::string module;
  std::unique_ptr<Federation> federation;
};

TEST_F(ObjectFlow, ReliableUpdatesAndSubclassInteractionsArriveIntactInOrderAndAsTheSuperclass) {
  start();
  const std::string done = cwd() + "/sink.done";
  flow("source", {"publish-waiter", "register", "publish-main-course", "updates-on", "update:10000",
                  "interactions-on", "send:10000", "await:" + done, "resign"});
  flow("sink", {"subscribe-employee", "subscribe-food-served", "discovered", "reflected:10000", "received:10000",
                "resign"});
  ASSERT_TRUE(told("sink", "received ")) << federation->output("sink") << federation->output("source");
  zorv::test::writeTextFile(done, "");
  EXPECT_EQ(0, federation->finish("sink")) << federation->output("sink");
  EXPECT_EQ(0, federation->finish("source")) << federation->output("source");
  const std::string sink = federation->output("sink");
  EXPECT_NE(std::string::npos, sink.find("discovered HLAobjectRoot.Employee ")) << sink;
  EXPECT_NE(std::string::npos, sink.find("reflected 10000 in order intact")) << sink;
  EXPECT_NE(std::string::npos,
            sink.find("received 10000 as HLAinteractionRoot.CustomerTransactions.FoodServed in order"))
      << sink;
}

TEST_F(ObjectFlow, WithAnUpdateRateBestEffortIsThinnedAndReliableIsDelayedNeverDropped) {
  start("RTI_SERVICES.USE_UPDATE_RATES=ДА\n");
  const std::string stop = cwd() + "/stop", report = cwd() + "/report";
  // "Hi" is 60 per second: the 50 reliable updates, sent at once, come one period apart.
  flow("source", {"publish-waiter", "register", "updates-on", "update:50", "best-effort", "update-until:" + stop,
                  "await:" + report, "resign"});
  flow("sink", {"subscribe-employee:Hi", "discovered", "reflected:50", "say:reliable done", "reflected-any:53",
                "await:" + report, "reflections", "resign"});
  ASSERT_TRUE(told("sink", "reliable done")) << federation->output("sink");
  EXPECT_NE(std::string::npos, federation->output("sink").find("reflected 50 in order intact"))
      << federation->output("sink");
  // Three best-effort reflections came while the source kept sending.
  ASSERT_TRUE(told("sink", "reflected at least 53")) << federation->output("sink");
  zorv::test::writeTextFile(stop, "");
  ASSERT_TRUE(told("source", "updated ")) << federation->output("source");
  zorv::test::writeTextFile(report, "");
  ASSERT_TRUE(told("sink", "reflections ")) << federation->output("sink");
  EXPECT_EQ(0, federation->finish("sink")) << federation->output("sink");
  EXPECT_EQ(0, federation->finish("source")) << federation->output("source");
  const std::string source = federation->output("source"), sink = federation->output("sink");
  const unsigned sent = static_cast<unsigned>(std::stoul(source.substr(source.rfind("updated ") + 8)));
  const unsigned reflected = static_cast<unsigned>(std::stoul(sink.substr(sink.find("reflections ") + 12)));
  EXPECT_GE(reflected, 53u) << sink;
  EXPECT_LT(reflected - 50, sent) << source << sink;
}

TEST_F(ObjectFlow, UpdateRequestsForAnInstanceAndAClassReachTheOwner) {
  start();
  flow("source", {"publish-waiter", "register", "updates-on", "provided:for-the-waiter", "provided:for-employees",
                  "resign"});
  flow("sink", {"subscribe-employee", "discovered", "request-object:for-the-waiter", "request-class:for-employees",
                "await:" + cwd() + "/sink.done", "resign"});
  ASSERT_TRUE(told("source", "provided PayRate for-employees")) << federation->output("source");
  EXPECT_NE(std::string::npos, federation->output("source").find("provided PayRate for-the-waiter"));
  zorv::test::writeTextFile(cwd() + "/sink.done", "");
  EXPECT_EQ(0, federation->finish("source")) << federation->output("source");
  EXPECT_EQ(0, federation->finish("sink")) << federation->output("sink");
}

// ---- three simulated hosts ----

// Hosts 1..n, crc on host 1, each with a folder of its own holding its configuration; the
// programs a test starts there write their output to <name>.out in it.
struct FlowHosts {
  FlowHosts(int count, const std::string& pdexLines, const std::string& lrcLines) : hosts(count), env(count + 1) {
    if (!hosts.ok()) return;
    home = pdex::test::buildHome();
    for (int n = 1; n <= count; ++n) {
      ::mkdir(dir(n).c_str(), 0755);
      zorv::test::writeTextFile(dir(n) + "/pdex.cfg", "CRC.ADDRESS=10.213.0.1\nPDEX.CONNECT_TIMEOUT=1000\n" + pdexLines);
      zorv::test::writeTextFile(dir(n) + "/lrc.cfg", "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=10000\n" + lrcLines);
      zorv::test::writeTextFile(dir(n) + "/crc.cfg", "CRC.LOG_LEVEL_FILE=ИНФОРМАЦИОННОЕ\n");
      env[n] = {"ZORV_HOME=" + home, "PDEX_CONFIG=" + dir(n) + "/pdex.cfg", "LRC_CONFIG=" + dir(n) + "/lrc.cfg",
                "CRC_CONFIG=" + dir(n) + "/crc.cfg"};
    }
  }
  static std::string dir(int n) { return cwd() + "/host" + std::to_string(n); }
  // crc on host 1 (with these options), serving once its daemon listens on both TCP ports.
  bool startCrc(const std::vector<std::string>& options = {}) {
    crc = hosts.spawn(1, home + "/bin/crc", options, env[1], dir(1));
    Child listening = hosts.fork(1, [] {
      return waitUntil([] { return pdex::test::listening(4000) && pdex::test::listening(4001); }, 10000) ? 0 : 1;
    });
    return listening.waitExitCode(15000) == 0;
  }
  Child federate(int n, const std::string& module, const std::string& name, std::vector<std::string> steps) {
    steps.insert(steps.begin(), {"create:Flow:" + module, "join:Flow:" + name});
    return program(n, kFlow, name, steps);
  }
  // A flow program with these steps alone.
  Child program(int n, const std::string& path, const std::string& name, const std::vector<std::string>& steps) {
    std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" > \"" + dir(n) + "/" + name + ".out\" 2>&1", path};
    args.insert(args.end(), steps.begin(), steps.end());
    return hosts.spawn(n, "/bin/sh", args, env[n], dir(n));
  }
  std::string output(int n, const std::string& name) const { return zorv::test::readTextFile(dir(n) + "/" + name + ".out"); }
  // Waits until the output holds text, or holds "error"; whether it holds text.
  bool told(int n, const std::string& name, const std::string& text, int timeoutMs = 60000) const {
    waitUntil([&] {
      const std::string out = output(n, name);
      return out.find(text) != std::string::npos || out.find("error") != std::string::npos;
    }, timeoutMs);
    return output(n, name).find(text) != std::string::npos;
  }

  MultiHost hosts;
  std::string home;
  std::vector<std::vector<std::string>> env;
  Child crc;
};

// A number written whole: a federate reads it as soon as the file is there.
void publish(const std::string& path, unsigned long n) {
  zorv::test::writeTextFile(path + ".part", std::to_string(n));
  ::rename((path + ".part").c_str(), path.c_str());
}

// The number after the nth "<word> " in text; 0 when there is none.
unsigned long nthNumber(const std::string& text, const std::string& word, std::size_t nth) {
  std::size_t at = std::string::npos;
  for (std::size_t i = 0, from = 0; i < nth; ++i, from = at + 1) at = text.find(word + " ", from);
  return at == std::string::npos ? 0 : std::stoul(text.substr(at + word.size() + 1));
}

TEST_F(ObjectFlow, TheSameFlowsRunBetweenThreeHosts) {
  FlowHosts h(3, "PDEX.TCP_SOCKET_TIMEOUT=200\nPDEX.TCP_SOCKET_ATTEMPTS=25\nPDEX.TRANSPORT_SLOW_READER_TIMEOUT=60000\n",
              "LRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n");
  ASSERT_TRUE(h.hosts.ok()) << h.hosts.error();
  ASSERT_TRUE(h.startCrc());
  Child& crc = h.crc;
  auto federate = [&](int n, const std::string& name, std::vector<std::string> steps) {
    return h.federate(n, module, name, std::move(steps));
  };
  auto output = [&](int n, const std::string& name) { return h.output(n, name); };

  // The source on host 2, a sink on host 3 and one on the CRC's host. Each sink joins and
  // subscribes in its own time and misses what went before: the source warms both flows up
  // until each sink has had something of each, then sends the counted ones.
  const std::string go1 = cwd() + "/go1", go2 = cwd() + "/go2", updates = cwd() + "/updates",
                    interactions = cwd() + "/interactions", done = cwd() + "/done";
  const std::vector<std::string> sinkSteps = {
      "subscribe-employee", "subscribe-food-served", "discovered", "reflected-any:1", "received-any:1",
      "reflected-through:" + updates, "received-through:" + interactions, "await:" + done, "resign"};
  Child far = federate(3, "far", sinkSteps);
  Child near = federate(1, "near", sinkSteps);
  Child source = federate(2, "source", {"publish-waiter", "register", "publish-main-course", "update-until:" + go1,
                                        "send-until:" + go2, "update:2000:1024", "send:2000", "await:" + done,
                                        "resign"});
  const auto both = [&](const std::string& text) {
    return waitUntil(
        [&] {
          const std::string f = output(3, "far"), n = output(1, "near"), s = output(2, "source");
          return (f.find(text) != std::string::npos && n.find(text) != std::string::npos) ||
                 f.find("error") != std::string::npos || n.find("error") != std::string::npos ||
                 s.find("error") != std::string::npos;
        },
        60000);
  };
  const auto sent = [&](const std::string& word, std::size_t nth) { return nthNumber(output(2, "source"), word, nth); };
  EXPECT_TRUE(both("reflected at least 1")) << output(3, "far") << output(1, "near");
  zorv::test::writeTextFile(go1, "");
  EXPECT_TRUE(both("received at least 1")) << output(3, "far") << output(1, "near");
  zorv::test::writeTextFile(go2, "");
  EXPECT_TRUE(waitUntil([&] { return sent("sent", 2) != 0 || output(2, "source").find("error") != std::string::npos; },
                        60000))
      << output(2, "source");
  publish(updates, sent("updated", 1) + sent("updated", 2));
  publish(interactions, sent("sent", 1) + sent("sent", 2));
  EXPECT_TRUE(both("received through")) << output(3, "far") << output(1, "near");
  zorv::test::writeTextFile(done, "");
  EXPECT_EQ(0, far.waitExitCode(60000)) << output(3, "far");
  EXPECT_EQ(0, near.waitExitCode(60000)) << output(1, "near");
  EXPECT_EQ(0, source.waitExitCode(60000)) << output(2, "source");
  EXPECT_EQ(2000u, sent("updated", 2)) << output(2, "source");
  EXPECT_EQ(2000u, sent("sent", 2)) << output(2, "source");
  for (const auto& [n, name] : std::vector<std::pair<int, std::string>>{{3, "far"}, {1, "near"}}) {
    const std::string out = output(n, name);
    EXPECT_NE(std::string::npos, out.find("reflected through " + std::to_string(sent("updated", 1) + 2000) +
                                          " in order intact"))
        << out;
    EXPECT_NE(std::string::npos, out.find("received through " + std::to_string(sent("sent", 1) + 2000) +
                                          " as HLAinteractionRoot.CustomerTransactions.FoodServed in order intact"))
        << out;
  }
  crc.signal(SIGTERM);
  EXPECT_EQ(0, crc.waitExitCode(10000));
}

// ---- a reader that stops, beside a healthy neighbour ----

// Where the publisher runs (the stopped reader and its neighbour run on host 2) and what flows.
struct StoppedRow {
  const char* name;
  int publisherHost;
  bool updates;
};

class StoppedReader : public ::testing::TestWithParam<StoppedRow> {};

// A reader on host 2 is stopped (SIGSTOP) in the middle of a flood that also goes to a healthy
// neighbour beside it; the publisher runs on host 2 too, or on crc's host. While the stopped
// reader's ring is full, whoever writes into it waits for room, and its neighbour with it: the
// publisher's library on one host, host 2's daemon across hosts. Both declare it lost after the
// time-out of host 2's daemon (the shipped defaults: three quarters of the 4 s its peers wait
// for it), so that one host holds the neighbour no longer than two; the neighbour then gets
// everything, in order, and the publisher is never refused.
TEST_P(StoppedReader, IsDeclaredLostAsPromptlyOnItsPublishersHostAsAcrossHosts) {
  const StoppedRow& row = GetParam();
  FlowHosts h(2, "", "LRC.LOG_LEVEL_CONSOLE=ОШИБКА\n");
  ASSERT_TRUE(h.hosts.ok()) << h.hosts.error();
  const std::string module = cwd() + "/plate.xml";
  ASSERT_TRUE(writePlateModule(zorv::test::kRestaurantFom, module));
  ASSERT_TRUE(h.startCrc());
  const std::string go = cwd() + "/go", stop = cwd() + "/stop", count = cwd() + "/count", done = cwd() + "/done";
  const std::vector<std::string> subscribe =
      row.updates ? std::vector<std::string>{"subscribe-employee", "say:subscribed", "discovered", "reflected-any:1"}
                  : std::vector<std::string>{"subscribe-food-served", "say:subscribed", "received-any:1"};
  const std::string some = row.updates ? "reflected at least 1" : "received at least 1";
  auto reader = [&](const std::string& name, const std::vector<std::string>& rest) {
    std::vector<std::string> steps = subscribe;
    steps.insert(steps.end(), rest.begin(), rest.end());
    return h.federate(2, module, name, steps);
  };
  Child stopped = reader("stopped", {"await:" + done});
  Child neighbour =
      reader("neighbour", {row.updates ? "reflected-through:" + count : "received-through:" + count, "await:" + done,
                           "resign"});
  ASSERT_TRUE(h.told(2, "stopped", "subscribed")) << h.output(2, "stopped");
  ASSERT_TRUE(h.told(2, "neighbour", "subscribed")) << h.output(2, "neighbour");
  const int p = row.publisherHost;
  Child publisher = h.federate(
      p, module, "publisher",
      row.updates ? std::vector<std::string>{"publish-waiter", "register", "updates-on", "update-until:" + go,
                                             "update-until:" + stop, "await:" + done, "resign"}
                  : std::vector<std::string>{"publish-main-course", "interactions-on", "send-until:" + go,
                                             "send-until:" + stop, "await:" + done, "resign"});
  // Both readers take the flow before one of them stops in the middle of the flood.
  ASSERT_TRUE(h.told(2, "stopped", some)) << h.output(2, "stopped") << h.output(p, "publisher");
  ASSERT_TRUE(h.told(2, "neighbour", some)) << h.output(2, "neighbour") << h.output(p, "publisher");
  ASSERT_TRUE(zorv::test::writeTextFile(go, ""));
  stopped.signal(SIGSTOP);
  struct Continue {
    Child& child;
    ~Continue() {
      child.signal(SIGCONT);
      child.kill();
    }
  } resume{stopped};
  // Declared lost by whoever writes into its ring: the publisher's library, or host 2's daemon.
  const std::string lost = "; it is declared lost";
  const auto loss = [&] { return p == 2 ? h.output(2, "publisher") : pdex::test::pdexLogs(FlowHosts::dir(2)); };
  EXPECT_TRUE(waitUntil([&] { return loss().find(lost) != std::string::npos; }, 60000))
      << loss() << h.output(p, "publisher");
  const std::string said = loss();
  const std::size_t at = said.find(lost);
  const std::string line = at == std::string::npos ? "" : said.substr(said.rfind('\n', at) + 1, at - said.rfind('\n', at) - 1);
  EXPECT_NE(std::string::npos, line.find(" 3000 ms")) << "declared lost after another time-out than host 2's daemon's: "
                                                      << line;
  ASSERT_TRUE(zorv::test::writeTextFile(stop, ""));
  const std::string word = row.updates ? "updated" : "sent";
  // The flood's end: its count and its longest call follow the warm-up's.
  ASSERT_TRUE(waitUntil(
      [&] {
        const std::string out = h.output(p, "publisher");
        const std::size_t first = out.find("longest call");
        return (first != std::string::npos && out.find("longest call", first + 1) != std::string::npos) ||
               out.find("error") != std::string::npos;
      },
      60000));
  const std::string published = h.output(p, "publisher");
  ASSERT_EQ(std::string::npos, published.find("error")) << published;
  const unsigned long total = nthNumber(published, word, 1) + nthNumber(published, word, 2);
  publish(count, total);
  const std::string through = (row.updates ? "reflected through " : "received through ") + std::to_string(total);
  EXPECT_TRUE(h.told(2, "neighbour", "longest gap")) << h.output(2, "neighbour");
  const std::string got = h.output(2, "neighbour");
  EXPECT_NE(std::string::npos, got.find(through)) << got;
  // The publisher's longest call (the reader may stop while it still warms up), and the
  // neighbour's longest wait.
  const auto longest = [](const std::string& text, const std::string& what) {
    unsigned long most = 0;
    for (std::size_t at = text.find(what + " "); at != std::string::npos; at = text.find(what + " ", at + 1))
      most = std::max(most, std::stoul(text.substr(at + what.size() + 1)));
    return most;
  };
  std::printf("%s: publisher's longest call %lu ms; neighbour's longest gap %lu ms (%lu messages)\n", row.name,
              longest(published, "longest call"), longest(got, "longest gap"), total);
  ASSERT_TRUE(zorv::test::writeTextFile(done, ""));
  EXPECT_EQ(0, publisher.waitExitCode(60000)) << h.output(p, "publisher");
  EXPECT_EQ(0, neighbour.waitExitCode(60000)) << h.output(2, "neighbour");
  h.crc.signal(SIGTERM);
  EXPECT_EQ(0, h.crc.waitExitCode(10000));
}

INSTANTIATE_TEST_SUITE_P(Rows, StoppedReader,
                         ::testing::Values(StoppedRow{"OneHostInteractions", 2, false},
                                           StoppedRow{"AcrossHostsInteractions", 1, false},
                                           StoppedRow{"OneHostUpdates", 2, true},
                                           StoppedRow{"AcrossHostsUpdates", 1, true}),
                         [](const ::testing::TestParamInfo<StoppedRow>& r) { return std::string(r.param.name); });

// ---- a slow reader beside a fast publisher ----

// Where the publisher runs (the reader runs on host 2) and how the reader delivers.
struct SlowRow {
  const char* name;
  int publisherHost;
  const char* evoke;
};

class EvokedReader : public ::testing::TestWithParam<SlowRow> {};

// A reader on host 2 delivers one callback per evokeCallback, at a tenth of its publisher's
// rate, or with pauses between callbacks longer than the dead-lock time-out (the shipped
// settings: 3 s in host 2's daemon, and at most that in the publisher's library). The
// publisher runs beside it or on crc's host, and after its flood falls silent for longer than
// that time-out while the reader keeps evoking, then sends again. The reader gets every
// interaction in order, and neither the publisher's library nor host 2's daemon declares it lost.
TEST_P(EvokedReader, TakesEverythingInOrderAndIsNeverDeclaredLost) {
  const SlowRow& row = GetParam();
  FlowHosts h(2, "PDEX.TRANSPORT_SLOW_READER_TIMEOUT=60000\n", "LRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n");
  ASSERT_TRUE(h.hosts.ok()) << h.hosts.error();
  const std::string module = cwd() + "/plate.xml";
  ASSERT_TRUE(writePlateModule(zorv::test::kRestaurantFom, module));
  ASSERT_TRUE(h.startCrc());
  const std::string again = cwd() + "/again", done = cwd() + "/done";
  Child reader = h.federate(2, module, "reader",
                            {"subscribe-food-served", "say:subscribed", row.evoke, "received:2000", "received:2200",
                             "resign"});
  ASSERT_TRUE(h.told(2, "reader", "subscribed")) << h.output(2, "reader");
  const int p = row.publisherHost;
  Child publisher = h.federate(p, module, "publisher",
                               {"publish-main-course", "interactions-on", "send-rate:2000:2000", "await:" + again,
                                "send:200", "await:" + done, "resign"});
  ASSERT_TRUE(h.told(2, "reader", "received 2000 ", 120000)) << h.output(2, "reader") << h.output(p, "publisher");
  // The quiet spell itself, longer than the dead-lock time-out: the reader, idle, keeps evoking.
  ::usleep(3500000);
  ASSERT_TRUE(zorv::test::writeTextFile(again, ""));
  EXPECT_TRUE(h.told(2, "reader", "received 2200 ", 120000)) << h.output(2, "reader") << h.output(p, "publisher");
  ASSERT_TRUE(zorv::test::writeTextFile(done, ""));
  EXPECT_EQ(0, reader.waitExitCode(60000)) << h.output(2, "reader");
  EXPECT_EQ(0, publisher.waitExitCode(60000)) << h.output(p, "publisher");
  const std::string lost = "declared lost";
  EXPECT_EQ(std::string::npos, h.output(p, "publisher").find(lost)) << h.output(p, "publisher");
  EXPECT_EQ(std::string::npos, pdex::test::pdexLogs(FlowHosts::dir(2)).find(lost))
      << pdex::test::pdexLogs(FlowHosts::dir(2));
  h.crc.signal(SIGTERM);
  EXPECT_EQ(0, h.crc.waitExitCode(10000));
}

INSTANTIATE_TEST_SUITE_P(Rows, EvokedReader,
                         ::testing::Values(SlowRow{"OneHostATenth", 2, "evoke:0.0001:5000"},
                                           SlowRow{"AcrossHostsATenth", 1, "evoke:0.0001:5000"},
                                           SlowRow{"OneHostPausing", 2, "evoke:0.0001:0:3500:500"},
                                           SlowRow{"AcrossHostsPausing", 1, "evoke:0.0001:0:3500:500"}),
                         [](const ::testing::TestParamInfo<SlowRow>& r) { return std::string(r.param.name); });

// ---- updates held for a reader not announced yet ----

// Who owns the instance: a federate of the 2010 interface or one of the 2000 interface.
struct HeldRow {
  const char* name;
  bool owner2000;
};

class LateReader : public ::testing::TestWithParam<HeldRow> {};

// The files of a folder whose names start so, joined.
std::string logsOf(const std::string& dir, const std::string& prefix) {
  std::string all;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name).rfind(prefix, 0) == 0) all += zorv::test::readTextFile(dir + "/" + e->d_name);
    ::closedir(d);
  }
  return all;
}

// crc is slow to tell a reader on host 3 of the owner's instance (it holds what it sends the
// reader until the test releases it), so the reader cannot announce itself to the owner on host 2:
// the owner's updates beyond the 8192 held for the reader wait for room instead of dropping what
// was held. Once crc lets the discovery go, the reader announces itself, the owner's calls go on,
// and the reader gets every update, in order, from the first.
TEST_P(LateReader, TheOwnersCallsWaitForRoomAndTheReaderGetsEveryUpdateInOrder) {
  const HeldRow& row = GetParam();
  // The owner waits for room at most a minute here (a busy machine's release may take long).
  FlowHosts h(3, "", "LRC.LOG_LEVEL_FILE=ИНФОРМАЦИОННОЕ\nLRC.NETWORK_SEND_ATTEMPTS=60\n");
  ASSERT_TRUE(h.hosts.ok()) << h.hosts.error();
  const std::string module = cwd() + "/plate.xml";
  ASSERT_TRUE(writePlateModule(zorv::test::kRestaurantFom, module));
  const std::string control = cwd() + "/crc.control";
  ASSERT_TRUE(h.startCrc({"--control", control}));
  const auto tell = [&](const std::string& command) {
    const int fd = ::open(control.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const std::string line = command + "\n";
    const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return ok;
  };
  const auto crcLog = [&] { return logsOf(FlowHosts::dir(1), "crc_"); };
  constexpr unsigned kUpdates = 10000;
  const std::string done = cwd() + "/done";
  Child reader = h.federate(3, module, "reader",
                            {"subscribe-employee", "say:subscribed", "discovered",
                             "reflected:" + std::to_string(kUpdates), "await:" + done, "resign"});
  ASSERT_TRUE(h.told(3, "reader", "subscribed")) << h.output(3, "reader");
  // The reader's handles, from crc's line on its join: Federate F ("reader", ...) ... (N) from.
  const std::string log = crcLog();
  const std::size_t at = log.find("(\"reader\", type");
  ASSERT_NE(std::string::npos, at) << log;
  const std::size_t line = log.rfind("Federate ", at);
  const unsigned long federate = std::strtoul(log.c_str() + line + 9, nullptr, 10);
  const std::size_t from = log.find(" from ", at);
  const unsigned long federation = std::strtoul(log.c_str() + log.rfind('(', from) + 1, nullptr, 10);
  const std::string member = std::to_string(federation) + " " + std::to_string(federate);
  ASSERT_TRUE(tell("hold " + member));
  ASSERT_TRUE(waitUntil([&] { return crcLog().find("are held on request") != std::string::npos; }, 30000)) << crcLog();

  const std::vector<std::string> steps{"publish-waiter", "register", "update:" + std::to_string(kUpdates),
                                       "await:" + done, "resign"};
  std::vector<std::string> owner{"join:Flow:owner"};
  if (!row.owner2000) owner.insert(owner.begin(), "create:Flow:" + module);
  owner.insert(owner.end(), steps.begin(), steps.end());
  Child publisher = h.program(2, row.owner2000 ? kFlow2000 : kFlow, "owner", owner);
  const auto ownerLog = [&] { return logsOf(FlowHosts::dir(2), "lrc_"); };
  // The owner fills what is held for the reader, then waits for room (one that did not would end).
  const std::string reached = "has reached 8192 messages";
  ASSERT_TRUE(waitUntil(
      [&] {
        const std::string out = h.output(2, "owner");
        return ownerLog().find(reached) != std::string::npos || out.find("updated ") != std::string::npos ||
               out.find("error") != std::string::npos;
      },
      120000))
      << h.output(2, "owner") << h.output(3, "reader");
  EXPECT_NE(std::string::npos, ownerLog().find(reached)) << "the owner did not wait for room\n" << ownerLog();
  EXPECT_EQ(std::string::npos, h.output(2, "owner").find("updated ")) << h.output(2, "owner");
  ASSERT_TRUE(tell("release " + member));
  EXPECT_TRUE(h.told(3, "reader", "reflected " + std::to_string(kUpdates) + " in order intact", 120000))
      << h.output(3, "reader") << h.output(2, "owner");
  EXPECT_TRUE(h.told(2, "owner", "updated " + std::to_string(kUpdates), 60000)) << h.output(2, "owner");
  ASSERT_TRUE(zorv::test::writeTextFile(done, ""));
  EXPECT_EQ(0, reader.waitExitCode(60000)) << h.output(3, "reader");
  EXPECT_EQ(0, publisher.waitExitCode(60000)) << h.output(2, "owner");
  EXPECT_EQ(std::string::npos, ownerLog().find("are dropped")) << ownerLog();
  h.crc.signal(SIGTERM);
  EXPECT_EQ(0, h.crc.waitExitCode(10000));
}

INSTANTIATE_TEST_SUITE_P(Rows, LateReader,
                         ::testing::Values(HeldRow{"Owner2010", false}, HeldRow{"Owner2000", true}),
                         [](const ::testing::TestParamInfo<HeldRow>& r) { return std::string(r.param.name); });

}  // namespace
