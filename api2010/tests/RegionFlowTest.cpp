// Data distribution management between federate programs (built as users build them, linked
// with hlalink alone) through crc: an owner registers a soda with an update region, a
// subscriber with an overlapping subscription region discovers it, gets attributesInScope and
// reflects exactly the updates sent while the regions overlap, as the owner moves its region
// away and back, unassociates it and associates it again; interactions with regions reach
// exactly the subscribers whose regions overlap; update requests with regions reach only the
// owners whose regions overlap. On one host and across two simulated hosts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>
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
using zorv::test::withoutLogLines;
using zorv::test::MultiHost;
using zorv::test::waitUntil;

namespace {

const char* const kRegions = ZORV_TEST_BINARY_DIR "/bin/region_federate";

std::string cwd() {
  char buffer[4096] = {};
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

const std::string kDdm = "RTI_SERVICES.USE_DDM=ДА\n";

// The owner's script: each move or (un)association is followed by the advisory that shows the
// subscriber's answer has arrived, so that every update is sent in a known scope. Reflections are
// filtered when they are delivered, so the owner changes its regions only once the subscriber has
// had what went before (the files in `dir`): the updates, or, out of scope, an interaction sent
// behind them.
std::vector<std::string> ownerSteps(const std::string& dir) {
  // No file of an earlier run may stand in for this one's.
  for (const char* f : {"f1", "f2", "f3", "f4", "f5", "done"}) ::unlink((dir + "/" + f).c_str());
  return {"publish-course",    "publish-soda",    "region:upd:BarQuantity:0:10", "register-with:upd",
          "updates-on",        "update:0:5",      "await:" + dir + "/f1",        "move:upd:20:25",
          "updates-off",       "update:100:5",    "send:fence1",                 "await:" + dir + "/f2",
          "move:upd:0:10",     "updates-on",      "update:1000:1",               "await:" + dir + "/f3",
          "move:upd:20:25",    "updates-off",     "unassociate:upd",             "updates-on",
          "update:2000:1",     "await:" + dir + "/f4", "associate:upd",          "updates-off",
          "update:3000:1",     "send:fence2",     "await:" + dir + "/f5",        "move:upd:0:10",
          "updates-on",        "update:4000:1",   "await:" + dir + "/done",      "resign"};
}

std::vector<std::string> subscriberSteps(const std::string& dir) {
  return {"subscribe-course", "region:sub:BarQuantity:5:15", "subscribe-with:sub", "discovered",
          "in-scope",         "reflected:4",                 "out-of-scope",       "received:fence1",
          "in-scope",         "reflected:1000",              "out-of-scope",       "in-scope",
          "reflected:2000",   "out-of-scope",                "received:fence2",    "in-scope",
          "reflected:4000",   "await:" + dir + "/done",      "resign"};
}

// What the subscriber says before each file is written.
const std::vector<std::pair<std::string, std::string>> kHandshakes = {
    {"reflections 0,1,2,3,4\n", "f1"},
    {"interactions fence1\n", "f2"},
    {"reflections 0,1,2,3,4,1000\n", "f3"},
    {"reflections 0,1,2,3,4,1000,2000\n", "f4"},
    {"interactions fence1,fence2\n", "f5"},
    {"reflections 0,1,2,3,4,1000,2000,4000\n", "done"},
};

// Runs the handshakes: waits for each text in the subscriber's output, then writes its file.
bool handshake(const std::function<std::string()>& subscriber, const std::function<std::string()>& owner,
               const std::string& dir,
               const std::vector<std::pair<std::string, std::string>>& handshakes = kHandshakes) {
  for (const auto& [text, file] : handshakes) {
    const bool seen = waitUntil(
        [&] {
          const std::string s = subscriber();
          return s.find(text) != std::string::npos || s.find("error") != std::string::npos ||
                 owner().find("error") != std::string::npos;
        },
        60000);
    if (!seen || subscriber().find(text) == std::string::npos) return false;
    zorv::test::writeTextFile(dir + "/" + file, "");
  }
  return true;
}

void expectSubscriber(const std::string& out) {
  EXPECT_NE(std::string::npos, out.find("discovered\nin scope\nreflections 0,1,2,3,4\nout of scope\n"
                                        "interactions fence1\nin scope\nreflections 0,1,2,3,4,1000\n"
                                        "out of scope\nin scope\nreflections 0,1,2,3,4,1000,2000\n"
                                        "out of scope\ninteractions fence1,fence2\nin scope\n"
                                        "reflections 0,1,2,3,4,1000,2000,4000\n"))
      << out;
  EXPECT_EQ(std::string::npos, out.find("error")) << out;
}

class RegionFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    module = zorv::test::kRestaurantFom;
  }

  void start(const std::vector<std::string>& crcOptions = {}) {
    FederationConfig config;
    config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n" + kDdm;
    federation = std::make_unique<Federation>(config);
    ASSERT_TRUE(federation->startCrc(crcOptions));
  }

  Child& run(const std::string& name, std::vector<std::string> steps, const char* program = kRegions) {
    steps.insert(steps.begin(), {"create:Regions:" + module, "join:Regions:" + name});
    return federation->start(name, program, steps);
  }

  bool told(const std::string& name, const std::string& text) { return federation->waitFor(name, text, 60000); }

  std::string module;
  std::unique_ptr<Federation> federation;
};

TEST_F(RegionFlow, ASubscriberReflectsExactlyWhatIsSentWhileTheRegionsOverlap) {
  start();
  const std::string dir = cwd();
  run("owner", ownerSteps(dir));
  run("subscriber", subscriberSteps(dir));
  EXPECT_TRUE(handshake([&] { return federation->output("subscriber"); }, [&] { return federation->output("owner"); },
                        dir))
      << federation->output("subscriber") << federation->output("owner");
  zorv::test::writeTextFile(dir + "/done", "");
  EXPECT_EQ(0, federation->finish("subscriber")) << federation->output("subscriber");
  EXPECT_EQ(0, federation->finish("owner")) << federation->output("owner");
  expectSubscriber(federation->output("subscriber"));
  EXPECT_EQ(std::string::npos, federation->output("owner").find("error")) << federation->output("owner");
}

TEST_F(RegionFlow, InteractionsWithRegionsReachExactlyTheOverlappingSubscribers) {
  start();
  const std::string warm = cwd() + "/warm", done = cwd() + "/interactions.done";
  // Sent: "r" with the sender's region [0, 10) on WaiterId, "e" with an empty region set (the
  // default region), "p" without regions; "p" comes last and reaches everyone.
  struct Receiver {
    const char* name;
    std::vector<std::string> subscribe;
    const char* expected;
  } receivers[] = {
      {"overlapping", {"region:mine:WaiterId:5:15", "subscribe-course-with:mine"}, "interactions r,e,p"},
      {"disjoint", {"region:mine:WaiterId:15:20", "subscribe-course-with:mine"}, "interactions e,p"},
      {"plain", {"subscribe-course"}, "interactions r,e,p"},
  };
  for (const Receiver& r : receivers) {
    std::vector<std::string> steps = r.subscribe;
    steps.insert(steps.end(), {"warm", "received:p", "await:" + done, "resign"});
    run(r.name, steps);
  }
  run("sender", {"publish-course", "region:out:WaiterId:0:10", "send-until:" + warm, "send-with:out:r",
                 "send-with:-:e", "send:p", "await:" + done, "resign"});
  for (const Receiver& r : receivers) ASSERT_TRUE(told(r.name, "warm")) << federation->output(r.name);
  zorv::test::writeTextFile(warm, "");
  for (const Receiver& r : receivers) EXPECT_TRUE(told(r.name, "interactions ")) << federation->output(r.name);
  zorv::test::writeTextFile(done, "");
  for (const Receiver& r : receivers) {
    EXPECT_EQ(0, federation->finish(r.name)) << federation->output(r.name);
    const std::string out = federation->output(r.name);
    EXPECT_NE(std::string::npos, out.find(std::string(r.expected) + "\n")) << r.name << ": " << out;
  }
  EXPECT_EQ(0, federation->finish("sender")) << federation->output("sender");
}

TEST_F(RegionFlow, RequestsWithRegionsReachOnlyTheOverlappingOwners) {
  start();
  const std::string ready = cwd() + "/owners.ready", done = cwd() + "/requests.done";
  // Two owners of a soda each, one inside the requester's first region and one outside; the
  // second request covers both and fences the first.
  run("inside", {"publish-soda", "region:upd:BarQuantity:0:10", "register-with:upd", "say:ready", "provided:t2",
                 "await:" + done, "resign"});
  run("outside", {"publish-soda", "region:upd:BarQuantity:20:25", "register-with:upd", "say:ready", "provided:t2",
                  "await:" + done, "resign"});
  ASSERT_TRUE(told("inside", "ready")) << federation->output("inside");
  ASSERT_TRUE(told("outside", "ready")) << federation->output("outside");
  run("requester", {"region:ask:BarQuantity:5:15", "region:all:BarQuantity:0:25", "request-with:ask:t1",
                    "request-with:all:t2", "await:" + done, "resign"});
  EXPECT_TRUE(told("inside", "provides ")) << federation->output("inside");
  EXPECT_TRUE(told("outside", "provides ")) << federation->output("outside");
  zorv::test::writeTextFile(done, "");
  for (const char* name : {"inside", "outside", "requester"})
    EXPECT_EQ(0, federation->finish(name)) << federation->output(name);
  EXPECT_NE(std::string::npos, federation->output("inside").find("provides t1,t2\n")) << federation->output("inside");
  EXPECT_NE(std::string::npos, federation->output("outside").find("provides t2\n")) << federation->output("outside");
}

// A save while the soda is in scope, a move out of scope, then the restore: the regions and the
// scope of the save are back on both sides, and the filtering holds as before the save: the
// restored overlap lets updates through, a move after the restore takes them out of scope again,
// and a move back brings them in.
TEST_F(RegionFlow, ARestoreBringsBackTheRegionsAndScopeOfTheSaveAndTheFilteringHolds) {
  FederationConfig config;
  config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n"
               "RTI_SERVICES.USE_SAVE_RESTORE=ДА\n" + kDdm;
  federation = std::make_unique<Federation>(config);
  ASSERT_TRUE(federation->startCrc());
  const std::string dir = cwd();
  for (const char* f : {"r1", "r2", "r3", "r4", "r.done"}) ::unlink((dir + "/" + f).c_str());
  // Each file is written once the subscriber has had what went before it.
  run("owner", {"publish-course", "publish-soda", "region:upd:BarQuantity:0:10", "register-with:upd", "updates-on",
                "update:0:3", "await:" + dir + "/r1", "save:inScope", "move:upd:20:25", "updates-off",
                "update:100:2", "send:fence1", "await:" + dir + "/r2", "restore:inScope", "update:1000:1",
                "await:" + dir + "/r3", "move:upd:20:25", "updates-off", "update:2000:1", "send:fence2",
                "await:" + dir + "/r4", "move:upd:0:10", "updates-on", "update:3000:1", "await:" + dir + "/r.done",
                "resign"},
      kRegions);
  run("subscriber", {"subscribe-course", "region:sub:BarQuantity:5:15", "subscribe-with:sub", "discovered",
                     "in-scope", "reflected:2", "saved", "out-of-scope", "received:fence1", "restored",
                     "reflected:1000", "out-of-scope", "received:fence2", "in-scope", "reflected:3000",
                     "await:" + dir + "/r.done", "resign"},
      kRegions);
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"reflections 0,1,2\n", "r1"},
      {"interactions fence1\n", "r2"},
      {"reflections 0,1,2,1000\n", "r3"},
      {"interactions fence1,fence2\n", "r4"},
      {"reflections 0,1,2,1000,3000\n", "r.done"},
  };
  EXPECT_TRUE(handshake([&] { return federation->output("subscriber"); }, [&] { return federation->output("owner"); },
                        dir, steps))
      << federation->output("subscriber") << federation->output("owner") << federation->crcLog();
  zorv::test::writeTextFile(dir + "/r.done", "");
  EXPECT_EQ(0, federation->finish("subscriber")) << federation->output("subscriber");
  EXPECT_EQ(0, federation->finish("owner")) << federation->output("owner");
  const std::string out = withoutLogLines(federation->output("subscriber"));
  EXPECT_NE(std::string::npos, out.find("discovered\nin scope\nreflections 0,1,2\nsaved\nout of scope\n"
                                        "interactions fence1\nrestored\nreflections 0,1,2,1000\nout of scope\n"
                                        "interactions fence1,fence2\nin scope\nreflections 0,1,2,1000,3000\n"))
      << out;
  EXPECT_EQ(std::string::npos, out.find("error")) << out;
  EXPECT_NE(std::string::npos, withoutLogLines(federation->output("owner"))
                                   .find("saved\nmoved upd\nupdates off\nupdated 100 2\nrestored\nupdated 1000 1\n"))
      << federation->output("owner");
  EXPECT_EQ(std::string::npos, federation->output("owner").find("error")) << federation->output("owner");
}

// The subscriber's switch that conveys the senders' regions, turned on through its MOM by the
// owner before anything reaches it, or left off.
TEST_F(RegionFlow, TheSendersRegionsComeWithTheCallbacksExactlyWhenTheSwitchIsOn) {
  struct Row {
    const char* name;
    bool on;
    const char* reflection;
    const char* interaction;
  } rows[] = {
      // The owner's update region, answering the federate's questions during its callback
      // only; an interaction's region forms carry no set identity, so its set comes empty.
      {"on", true, "sent 7 BarQuantity[0,10) gone\n", "sent r empty\n"},
      {"off", false, "sent 7 none\n", "sent r none\n"},
  };
  // A crc that offers the MOM.
  start({"--capabilities", "0x3"});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string done = cwd() + "/convey-" + row.name + ".done";
    const std::string owner = std::string("owner-") + row.name, subscriber = std::string("subscriber-") + row.name;
    // The switch goes on ahead of the update and the interactions, on the same way to the
    // subscriber; "p" goes without regions and conveys none either way.
    std::vector<std::string> ownerSteps{"publish-course", "publish-soda", "region:upd:BarQuantity:0:10",
                                        "region:out:WaiterId:0:10", "register-with:upd", "updates-on"};
    if (row.on) ownerSteps.push_back("convey:" + subscriber);
    ownerSteps.insert(ownerSteps.end(), {"update:7:1", "send-with:out:r", "send:p", "await:" + done, "resign"});
    run(owner, ownerSteps, kRegions);
    run(subscriber, {"subscribe-course", "region:sub:BarQuantity:5:15", "subscribe-with:sub", "discovered", "sent:7",
                     "sent:r", "sent:p", "await:" + done, "resign"},
        kRegions);
    EXPECT_TRUE(told(subscriber, "sent p")) << federation->output(subscriber) << federation->output(owner);
    zorv::test::writeTextFile(done, "");
    EXPECT_EQ(0, federation->finish(subscriber)) << federation->output(subscriber);
    EXPECT_EQ(0, federation->finish(owner)) << federation->output(owner);
    const std::string out = federation->output(subscriber);
    EXPECT_NE(std::string::npos, out.find(row.reflection)) << out;
    EXPECT_NE(std::string::npos, out.find(row.interaction)) << out;
    EXPECT_NE(std::string::npos, out.find("sent p none\n")) << out;
    EXPECT_EQ(row.on, federation->output(owner).find("conveying\n") != std::string::npos) << federation->output(owner);
    EXPECT_EQ(std::string::npos, out.find("error")) << out;
  }
}

TEST_F(RegionFlow, TheSameFilteringRunsAcrossTwoHosts) {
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
                              "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=10000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n" + kDdm);
    zorv::test::writeTextFile(dir(n) + "/crc.cfg", "CRC.LOG_LEVEL_FILE=ИНФОРМАЦИОННОЕ\n");
    env[n] = {"ZORV_HOME=" + home, "PDEX_CONFIG=" + dir(n) + "/pdex.cfg", "LRC_CONFIG=" + dir(n) + "/lrc.cfg",
              "CRC_CONFIG=" + dir(n) + "/crc.cfg"};
  }
  Child crc = hosts.spawn(1, home + "/bin/crc", {}, env[1], dir(1));
  Child listening = hosts.fork(1, [] {
    return waitUntil([] { return pdex::test::listening(4000) && pdex::test::listening(4001); }, 10000) ? 0 : 1;
  });
  ASSERT_EQ(0, listening.waitExitCode(15000));
  auto federate = [&](int n, const std::string& name, std::vector<std::string> steps) {
    steps.insert(steps.begin(), {"create:Regions:" + module, "join:Regions:" + name});
    std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" > \"" + dir(n) + "/" + name + ".out\" 2>&1", kRegions};
    args.insert(args.end(), steps.begin(), steps.end());
    return hosts.spawn(n, "/bin/sh", args, env[n], dir(n));
  };
  auto output = [&](int n, const std::string& name) { return zorv::test::readTextFile(dir(n) + "/" + name + ".out"); };
  const std::string shared = cwd();
  Child owner = federate(1, "owner", ownerSteps(shared));
  Child subscriber = federate(2, "subscriber", subscriberSteps(shared));
  EXPECT_TRUE(handshake([&] { return output(2, "subscriber"); }, [&] { return output(1, "owner"); }, shared))
      << output(2, "subscriber") << output(1, "owner");
  zorv::test::writeTextFile(shared + "/done", "");
  EXPECT_EQ(0, subscriber.waitExitCode(60000)) << output(2, "subscriber");
  EXPECT_EQ(0, owner.waitExitCode(60000)) << output(1, "owner");
  expectSubscriber(output(2, "subscriber"));
  crc.signal(SIGTERM);
  EXPECT_EQ(0, crc.waitExitCode(10000));
}

}  // namespace
