// A federate program behind a full-speed stream whose core is shared with processes that only
// compute: it takes everything, in order and intact, and stays joined; when it falls behind, its
// source waits for room in its ring instead of throwing it out.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Federation.h"
#include "tests/support/Process.h"
#include "tests/support/TestFom.h"

using zorv::test::Child;
using zorv::test::Federation;
using zorv::test::FederationConfig;

namespace {

const char* const kFlow = ZORV_TEST_BINARY_DIR "/bin/object_flow_federate";
const char* const kTaskset = "/usr/bin/taskset";
const char* const kNice = "/usr/bin/nice";

// The Restaurant FOM with the parameter "Plate" at FoodServed, which the flow federate looks up
// at its start.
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

// The last core this test may run on.
int lastCore() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return -1;
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
    if (CPU_ISSET(cpu, &cpus)) return cpu;
  return -1;
}

// A process on that core that only computes, until it is killed.
Child busyOn(int core) {
  return Child::fork([core] {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(core, &cpus);
    if (sched_setaffinity(0, sizeof cpus, &cpus) != 0) return 1;
    volatile unsigned long x = 0;
    for (;;) x = x + 1;
  });
}

}  // namespace

TEST(SlowFederate, AFederateOnABusyCoreTakesAFullSpeedStreamWholeAndStaysJoined) {
  if (::access(kTaskset, X_OK) != 0) GTEST_SKIP() << "no " << kTaskset << " to keep the sink on one core";
  const int core = lastCore();
  ASSERT_GE(core, 0);
  // A sink with more than 50 messages in its ring for 200 ms counts as slow at once; warnings
  // go to the programs' output. With its small share of a core on a loaded machine the sink can
  // go without a turn for seconds: the source waits up to a minute for room in its ring (five
  // seconds by default, after which the update fails), and only a sink that takes nothing for a
  // minute counts as dead-locked (and so in the host's daemon, whose time-out bounds the
  // library's).
  FederationConfig config;
  config.pdex = "PDEX.TRANSPORT_DEADLOCK_TIMEOUT=60000\nPDEX.TCP_SOCKET_TIMEOUT=20000\n";
  config.lrc =
      "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.TRANSPORT_PENDING_MESSAGES_LIMIT=50\n"
      "LRC.TRANSPORT_SLOW_READER_TIMEOUT=200\nLRC.LOG_LEVEL_CONSOLE=ПРЕДУПРЕЖДЕНИЕ\n"
      "LRC.NETWORK_SEND_ATTEMPTS=60\nLRC.TRANSPORT_DEADLOCK_TIMEOUT=60000\n";
  auto federation = std::make_unique<Federation>(config);
  ASSERT_TRUE(federation->startCrc());
  const std::string module = federation->file("plate.xml");
  ASSERT_TRUE(writePlateModule(zorv::test::kRestaurantFom, module));
  const std::string done = federation->file("sink.done");

  // The sink shares its core with five processes that only compute, at a lower priority than
  // theirs: it gets a small share of that core, and the source, with the rest of the machine,
  // keeps its ring full. They start once the sink has subscribed: on a loaded machine its
  // set-up with that share could outlast the source's wait for its updates to be turned on.
  federation->start("sink", kNice,
                    {"-n", "10", kTaskset, "-c", std::to_string(core), kFlow, "create:Flow:" + module, "join:Flow:sink",
                     "subscribe-employee", "say:subscribed", "discovered", "reflected:20000", "resign"});
  zorv::test::waitUntil(
      [&] {
        const std::string sink = federation->output("sink");
        return sink.find("subscribed") != std::string::npos || sink.find("error") != std::string::npos;
      },
      240000);
  ASSERT_NE(std::string::npos, federation->output("sink").find("subscribed")) << federation->output("sink");
  Child busy[5] = {busyOn(core), busyOn(core), busyOn(core), busyOn(core), busyOn(core)};
  federation->start("source", kFlow,
                    {"create:Flow:" + module, "join:Flow:source", "publish-waiter", "register", "updates-on",
                     "update:20000:1024", "await:" + done, "resign"});
  ASSERT_TRUE(zorv::test::waitUntil(
      [&] {
        const std::string source = federation->output("source"), sink = federation->output("sink");
        return source.find("updated 20000") != std::string::npos || source.find("error") != std::string::npos ||
               sink.find("error") != std::string::npos;
      },
      240000));
  ASSERT_NE(std::string::npos, federation->output("source").find("updated 20000"))
      << federation->output("source") << federation->output("sink");
  EXPECT_TRUE(federation->waitFor("sink", "reflected 20000 in order intact", 240000)) << federation->output("sink");
  zorv::test::writeTextFile(done, "");
  EXPECT_EQ(0, federation->finish("sink", 60000)) << federation->output("sink");
  EXPECT_EQ(0, federation->finish("source", 60000)) << federation->output("source");
  for (Child& b : busy) b.kill();
  // The source's library never declared the sink lost.
  const std::string source = federation->output("source");
  EXPECT_EQ(std::string::npos, source.find("declared lost")) << source;
}

TEST(SlowFederate, AFederateStoppedAWhileUnderAStreamCatchesUpWithEverything) {
  // The library's own slow-reader settings (500 pending for 1000 ms) and dead-lock time-out.
  FederationConfig config;
  config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.LOG_LEVEL_CONSOLE=ПРЕДУПРЕЖДЕНИЕ\n";
  auto federation = std::make_unique<Federation>(config);
  ASSERT_TRUE(federation->startCrc());
  const std::string module = federation->file("plate.xml");
  ASSERT_TRUE(writePlateModule(zorv::test::kRestaurantFom, module));
  const std::string stop = federation->file("stop"), count = federation->file("count"),
                    done = federation->file("done");

  Child& sink = federation->start("sink", kFlow,
                                  {"create:Flow:" + module, "join:Flow:sink", "subscribe-employee", "discovered",
                                   "reflected-any:1000", "reflected-through:" + count, "resign"});
  federation->start("source", kFlow,
                    {"create:Flow:" + module, "join:Flow:source", "publish-waiter", "register", "updates-on",
                     "update-until:" + stop, "await:" + done, "resign"});
  ASSERT_TRUE(federation->waitFor("sink", "reflected at least 1000", 60000))
      << federation->output("sink") << federation->output("source");
  // Stopped for half as long again as the slow-reader time-out, while the source goes on.
  sink.signal(SIGSTOP);
  ::usleep(1500000);
  sink.signal(SIGCONT);
  zorv::test::writeTextFile(stop, "");
  ASSERT_TRUE(federation->waitFor("source", "updated ", 60000)) << federation->output("source");
  const std::string source = federation->output("source");
  const std::string sent = source.substr(source.find("updated ") + 8);
  zorv::test::writeTextFile(count + ".part", std::to_string(std::stoul(sent)));
  ASSERT_EQ(0, ::rename((count + ".part").c_str(), count.c_str()));
  EXPECT_TRUE(federation->waitFor("sink", "reflected through " + std::to_string(std::stoul(sent)) + " in order intact",
                                  120000))
      << federation->output("sink");
  zorv::test::writeTextFile(done, "");
  EXPECT_EQ(0, federation->finish("sink", 60000)) << federation->output("sink");
  EXPECT_EQ(0, federation->finish("source", 60000)) << federation->output("source");
  EXPECT_EQ(std::string::npos, federation->output("source").find("declared lost")) << federation->output("source");
}
