// A federate program that loses its connection while it sends interactions to a sink: the CRC
// killed on its host, or the daemon of its own host killed while the CRC lives on another.
// Either way the federate hears connectionLost once, the callback waits for the first evoke
// after the first refusal, and from then on every service answers NotConnected. How long the
// loss took to be seen is printed (no assertion on time).
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "daemon/tests/PdexProcessSupport.h"
#include "tests/support/Federation.h"
#include "tests/support/MultiHost.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"

using zorv::test::Child;
using zorv::test::Federation;
using zorv::test::FederationConfig;
using zorv::test::MultiHost;
using zorv::test::waitUntil;

namespace {

const char* const kLossFederate = ZORV_TEST_BINARY_DIR "/bin/loss_federate";

const char* const kPingModule =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<objectModel xmlns=\"http://standards.ieee.org/IEEE1516-2010\">\n"
    "<modelIdentification><name>Loss</name><version>1.0</version></modelIdentification>\n"
    "<interactions><interactionClass><name>HLAinteractionRoot</name>\n"
    " <interactionClass><name>Ping</name><sharing>PublishSubscribe</sharing>\n"
    "  <transportation>HLAreliable</transportation><order>Receive</order>\n"
    "  <parameter><name>Count</name></parameter>\n"
    " </interactionClass></interactionClass></interactions>\n"
    "</objectModel>\n";

std::string cwd() {
  char buffer[4096] = {};
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

unsigned long long monotonicUs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<unsigned long long>(t.tv_sec) * 1000000ull + static_cast<unsigned long long>(t.tv_nsec) / 1000;
}

// The number after `prefix` in the text, 0 when the prefix is not there.
unsigned long long numberAfter(const std::string& text, const std::string& prefix) {
  const std::size_t at = text.find(prefix);
  if (at == std::string::npos) return 0;
  return std::strtoull(text.c_str() + at + prefix.size(), nullptr, 10);
}

// The log files in a folder, joined.
std::string logsIn(const std::string& dir) {
  std::string all;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0)
        all += zorv::test::readTextFile(dir + "/" + name);
    }
    ::closedir(d);
  }
  return all;
}

// What the sender must have written once its connection was lost, whatever took it.
void expectLossSeenInOrder(const std::string& out) {
  EXPECT_NE(std::string::npos, out.find("refused NotConnected after ")) << out;
  // The callback was queued before the refusal: the first evoke after it delivers it.
  EXPECT_NE(std::string::npos, out.find("first evoke lost 1\n")) << out;
  for (const char* service :
       {"sendInteraction", "publishInteractionClass", "unpublishInteractionClass", "subscribeInteractionClass",
        "registerFederationSynchronizationPoint", "getInteractionClassHandle", "enableAttributeScopeAdvisorySwitch",
        "listFederationExecutions", "resignFederationExecution", "joinFederationExecution",
        "destroyFederationExecution"})
    EXPECT_NE(std::string::npos, out.find(std::string("service ") + service + " NotConnected\n")) << service << "\n"
                                                                                                  << out;
  EXPECT_NE(std::string::npos, out.find("lost 1\ndone")) << out;
}

// How long after `killedAt` the sender heard of the loss and was first refused.
void printFigures(const char* what, unsigned long long killedAt, const std::string& out) {
  const unsigned long long heard = numberAfter(out, "connectionLost at ");
  const std::size_t refusal = out.find("refused NotConnected after ");
  const unsigned long long refused = refusal == std::string::npos ? 0 : numberAfter(out.substr(refusal), " sends at ");
  std::printf("%s: connectionLost %lld ms after the kill, first NotConnected %lld ms after it, %llu sends before\n",
              what, heard ? static_cast<long long>(heard - killedAt) / 1000 : -1LL,
              refused ? static_cast<long long>(refused - killedAt) / 1000 : -1LL,
              numberAfter(out, "refused NotConnected after "));
}

TEST(ConnectionLoss, TheCrcKilledOnTheHostIsHeardBeforeAnyServiceRefuses) {
  FederationConfig config;
  config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n";
  Federation federation(config);
  ASSERT_TRUE(federation.startCrc());
  const std::string module = federation.file("ping.xml");
  ASSERT_TRUE(zorv::test::writeTextFile(module, kPingModule));
  const std::string stop = federation.file("stop");
  federation.start("sink", kLossFederate, {"evoked", module, "Loss", "sink", "sink", stop});
  ASSERT_TRUE(federation.waitFor("sink", "subscribed")) << federation.output("sink");
  federation.start("sender", kLossFederate, {"evoked", module, "Loss", "sender", "sender"});
  ASSERT_TRUE(federation.waitFor("sender", "sending")) << federation.output("sender");
  const unsigned long long killedAt = monotonicUs();
  federation.crc().kill();
  EXPECT_EQ(0, federation.finish("sender", 120000)) << federation.output("sender");
  const std::string out = federation.output("sender");
  expectLossSeenInOrder(out);
  printFigures("crc killed", killedAt, out);
  ASSERT_TRUE(zorv::test::writeTextFile(stop, ""));
  EXPECT_EQ(0, federation.finish("sink")) << federation.output("sink");
}

// The CRC on the host still reaches its federates without the daemon: they stay connected and
// lose nothing of what they send each other.
TEST(ConnectionLoss, TheDaemonDyingBesideTheCrcCutsNobodyOff) {
  FederationConfig config;
  config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n";
  Federation federation(config);
  ASSERT_TRUE(federation.startCrc());
  const std::string module = federation.file("ping.xml");
  ASSERT_TRUE(zorv::test::writeTextFile(module, kPingModule));
  const std::string stopSink = federation.file("stop-sink"), stopSender = federation.file("stop-sender");
  federation.start("sink", kLossFederate, {"evoked", module, "Loss", "sink", "sink", stopSink});
  ASSERT_TRUE(federation.waitFor("sink", "subscribed")) << federation.output("sink");
  federation.start("sender", kLossFederate, {"evoked", module, "Loss", "sender", "sender", stopSender});
  ASSERT_TRUE(federation.waitFor("sender", "sending")) << federation.output("sender");
  const pid_t daemon = pdex::test::MapSnapshot::take().daemonPid();
  ASSERT_GT(daemon, 0);
  ASSERT_EQ(0, ::kill(daemon, SIGKILL));
  // One of the host's processes finds the daemon dead and says so; the federates go on.
  const std::string work = federation.file("");
  EXPECT_TRUE(waitUntil(
      [&] {
        return logsIn(work).find("The host daemon (process " + std::to_string(daemon) + ") has died") !=
               std::string::npos;
      },
      10000))
      << logsIn(work);
  ::usleep(500 * 1000);
  ASSERT_TRUE(zorv::test::writeTextFile(stopSender, ""));
  EXPECT_EQ(0, federation.finish("sender")) << federation.output("sender");
  ASSERT_TRUE(zorv::test::writeTextFile(stopSink, ""));
  EXPECT_EQ(0, federation.finish("sink")) << federation.output("sink");
  const std::string sender = federation.output("sender"), sink = federation.output("sink");
  EXPECT_NE(std::string::npos, sender.find("resign ok\nlost 0\ndone")) << sender;
  EXPECT_NE(std::string::npos, sink.find("resign ok\ndisconnect ok\ndone")) << sink;
  EXPECT_EQ(std::string::npos, sink.find("connectionLost")) << sink;
  // The first sends may go before the sender knows of the sink; from the first received on,
  // every one comes, in order.
  const unsigned long long sent = numberAfter(sender, "stopped after ");
  EXPECT_GT(sent, 100u) << sender;
  EXPECT_EQ(sent, numberAfter(sink, "received ") + numberAfter(sink, " from ")) << sink;
  EXPECT_NE(std::string::npos, sink.find(", 0 out of order, 0 foreign\n")) << sink;
}

TEST(ConnectionLoss, AFederateWhoseDaemonDiesIsToldAtOnceAndRefusedFromThenOn) {
  MultiHost hosts(2);
  ASSERT_TRUE(hosts.ok()) << hosts.error();
  const std::string home = pdex::test::buildHome();
  auto dir = [](int n) { return cwd() + "/host" + std::to_string(n); };
  std::vector<std::vector<std::string>> env(3);
  for (int n = 1; n <= 2; ++n) {
    ::mkdir(dir(n).c_str(), 0755);
    zorv::test::writeTextFile(dir(n) + "/pdex.cfg",
                              "CRC.ADDRESS=10.213.0.1\nPDEX.TCP_SOCKET_TIMEOUT=200\nPDEX.TCP_SOCKET_ATTEMPTS=25\n"
                              "PDEX.CONNECT_TIMEOUT=1000\nPDEX.TRANSPORT_SLOW_READER_TIMEOUT=60000\n");
    zorv::test::writeTextFile(dir(n) + "/lrc.cfg",
                              "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=10000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n");
    env[n] = {"ZORV_HOME=" + home, "PDEX_CONFIG=" + dir(n) + "/pdex.cfg", "LRC_CONFIG=" + dir(n) + "/lrc.cfg"};
  }
  const std::string module = cwd() + "/ping.xml";
  ASSERT_TRUE(zorv::test::writeTextFile(module, kPingModule));
  Child crc = hosts.spawn(1, home + "/bin/crc", {}, env[1], dir(1));
  Child listening = hosts.fork(1, [] {
    return waitUntil([] { return pdex::test::listening(4000) && pdex::test::listening(4001); }, 10000) ? 0 : 1;
  });
  ASSERT_EQ(0, listening.waitExitCode(15000));

  auto federate = [&](int n, const std::string& name, std::vector<std::string> args) {
    std::vector<std::string> line{"-c", "exec \"$0\" \"$@\" > \"" + dir(n) + "/" + name + ".out\" 2>&1",
                                  kLossFederate};
    line.insert(line.end(), args.begin(), args.end());
    return hosts.spawn(n, "/bin/sh", line, env[n], dir(n));
  };
  auto output = [&](int n, const std::string& name) { return zorv::test::readTextFile(dir(n) + "/" + name + ".out"); };
  auto told = [&](Child& child, int n, const std::string& name, const std::string& text) {
    return zorv::test::waitWhileRunning([&] { return output(n, name).find(text) != std::string::npos; }, {&child},
                                        60000);
  };

  // The sink on the CRC's host; the sender's interactions leave its host through the daemon
  // that is killed.
  const std::string stop = cwd() + "/stop";
  Child sink = federate(1, "sink", {"evoked", module, "Loss", "sink", "sink", stop});
  ASSERT_TRUE(told(sink, 1, "sink", "subscribed")) << output(1, "sink");
  Child sender = federate(2, "sender", {"evoked", module, "Loss", "sender", "sender"});
  ASSERT_TRUE(told(sender, 2, "sender", "sending")) << output(2, "sender");

  // Killed from inside its host, by the process id its map entry names.
  const std::string killedAtFile = cwd() + "/killed-at";
  Child killer = hosts.fork(2, [&] {
    const pid_t daemon = pdex::test::MapSnapshot::take().daemonPid();
    if (daemon <= 0) return 1;
    zorv::test::writeTextFile(killedAtFile, std::to_string(monotonicUs()));
    return ::kill(daemon, SIGKILL) == 0 ? 0 : 2;
  });
  ASSERT_EQ(0, killer.waitExitCode(10000));
  const unsigned long long killedAt = std::stoull(zorv::test::readTextFile(killedAtFile));

  EXPECT_EQ(0, sender.waitExitCode(120000)) << output(2, "sender");
  const std::string out = output(2, "sender");
  expectLossSeenInOrder(out);
  printFigures("host daemon killed", killedAt, out);

  // The other host goes on: the sink leaves in order.
  ASSERT_TRUE(zorv::test::writeTextFile(stop, ""));
  EXPECT_EQ(0, sink.waitExitCode(60000)) << output(1, "sink");
  EXPECT_NE(std::string::npos, output(1, "sink").find("resign ok\ndisconnect ok\ndone")) << output(1, "sink");
  crc.signal(SIGTERM);
  EXPECT_EQ(0, crc.waitExitCode(10000));
}

}  // namespace
