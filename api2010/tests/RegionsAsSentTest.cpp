// Updates and interactions are judged by the regions they were sent with: federate programs
// (built as users build them, linked with hlalink alone) through crc, an owner and a subscriber
// per scenario, on one host and across two simulated hosts. Exactly what was sent while the
// sender's region overlapped the subscriber's subscription (as it stood when the message came)
// reaches the subscriber, each once, whatever either side changes afterwards and however late
// the subscriber delivers its callbacks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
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
using zorv::test::withoutLogLines;

namespace {

const char* const kRegions = ZORV_TEST_BINARY_DIR "/bin/region_federate";

// What the region federate needs of a restaurant: sodas whose cups lie on BarQuantity, and the
// main course served, on WaiterId.
const char* const kModule = R"(<?xml version="1.0" encoding="UTF-8"?>
<objectModel xmlns="http://standards.ieee.org/IEEE1516-2010">
<modelIdentification><name>RegionsAsSent</name><type>FOM</type><version>1.0</version>
 <purpose>Sodas and served courses on two dimensions, for the region tests</purpose></modelIdentification>
<objects><objectClass><name>HLAobjectRoot</name>
 <objectClass><name>Food</name><sharing>Neither</sharing>
  <objectClass><name>Drink</name><sharing>PublishSubscribe</sharing>
   <attribute><name>NumberCups</name><dataType>HLAunicodeString</dataType><updateType>Conditional</updateType>
    <updateCondition>On change</updateCondition><ownership>NoTransfer</ownership><sharing>PublishSubscribe</sharing>
    <dimensions><dimension>BarQuantity</dimension></dimensions><transportation>HLAreliable</transportation>
    <order>Receive</order></attribute>
   <objectClass><name>Soda</name><sharing>PublishSubscribe</sharing></objectClass>
  </objectClass>
 </objectClass></objectClass></objects>
<interactions><interactionClass><name>HLAinteractionRoot</name>
 <interactionClass><name>CustomerTransactions</name><sharing>Neither</sharing>
  <interactionClass><name>FoodServed</name><sharing>PublishSubscribe</sharing>
   <interactionClass><name>MainCourseServed</name><sharing>PublishSubscribe</sharing>
    <dimensions><dimension>WaiterId</dimension></dimensions><transportation>HLAreliable</transportation>
    <order>Receive</order>
    <parameter><name>TemperatureOk</name><dataType>HLAunicodeString</dataType></parameter>
   </interactionClass>
  </interactionClass>
 </interactionClass>
</interactionClass></interactions>
<dimensions>
 <dimension><name>BarQuantity</name><dataType>HLAinteger32BE</dataType><upperBound>1000</upperBound>
  <normalization>linear</normalization><value>Excluded</value></dimension>
 <dimension><name>WaiterId</name><dataType>HLAinteger32BE</dataType><upperBound>1000</upperBound>
  <normalization>linear</normalization><value>Excluded</value></dimension>
</dimensions>
</objectModel>
)";

const std::string kDdm = "RTI_SERVICES.USE_DDM=ДА\n";

// One scenario: the steps of owner and subscriber (after create and join), what each says
// before the test writes a file ("owner:text" or "subscriber:text" -> file), and the line the
// subscriber ends with. `file` gives the path of a file of the scenario.
struct Scenario {
  std::string name;
  std::vector<std::string> owner, subscriber;
  std::vector<std::pair<std::string, std::string>> handshakes;
  std::string expected;
};

std::vector<Scenario> scenarios(const std::function<std::string(const std::string&)>& file) {
  const std::string done = file("done");
  return {
      // The owner registers outside the subscription, updates, moves inside and updates again:
      // only the last update was sent in overlap, although the instance is discovered (and its
      // early updates are held) only after the move. The last update waits until the owner
      // has heard of the subscriber in overlap, which the subscription's return does not mean.
      {"sender moves into the subscription",
       {"await:" + file("subscribed"), "publish-soda", "region:upd:BarQuantity:50:60", "register-with:upd",
        "update:1:3", "move:upd:15:25", "updates-on", "update:4:1", "await:" + done, "resign"},
       {"region:sub:BarQuantity:10:20", "subscribe-with:sub", "say:subscribed", "reflected:4", "await:" + done,
        "resign"},
       {{"subscriber:subscribed\n", "subscribed"}, {"subscriber:reflections ", "done"}},
       "reflections 4\n"},
      // The subscriber delivers nothing while the owner updates in overlap, moves out and updates
      // again: the first arrives, however late it is delivered; the second does not.
      {"subscriber delivers late",
       {"region:upd:BarQuantity:15:25", "publish-soda", "register-with:upd", "updates-on", "await:" + file("ready"),
        "publish-course", "update:1:1", "move:upd:50:60", "update:2:1", "send:fence", "say:sent", "await:" + done,
        "resign"},
       {"subscribe-course", "region:sub:BarQuantity:10:20", "subscribe-with:sub", "discovered", "in-scope",
        "say:ready", "hold:" + file("sent") + ":1000", "received:fence", "show", "await:" + done, "resign"},
       {{"subscriber:ready\n", "ready"}, {"owner:sent\n", "sent"}, {"subscriber:reflections ", "done"}},
       "reflections 1\n"},
      // An update that came while the regions overlapped is delivered although the subscriber
      // moved its region away before delivering it.
      {"subscriber moves away after the update came",
       {"region:upd:BarQuantity:15:25", "publish-soda", "register-with:upd", "updates-on", "await:" + file("ready"),
        "publish-course", "update:1:1", "send:fence", "say:sent", "await:" + done, "resign"},
       {"subscribe-course", "region:sub:BarQuantity:10:20", "subscribe-with:sub", "discovered", "in-scope",
        "say:ready", "hold:" + file("sent") + ":1000", "move:sub:70:80", "received:fence", "show", "await:" + done,
        "resign"},
       {{"subscriber:ready\n", "ready"}, {"owner:sent\n", "sent"}, {"subscriber:reflections ", "done"}},
       "reflections 1\n"},
      // Interactions: three sent outside the subscription, one after the sender's region moved
      // inside; the fence goes with the default region.
      {"interactions: sender moves into the subscription",
       {"publish-course", "region:out:WaiterId:50:60", "send-until:" + file("ready"), "send-with:out:a",
        "send-with:out:b", "send-with:out:c", "move:out:15:25", "send-with:out:d", "send-with:-:fence",
        "await:" + done, "resign"},
       {"region:sub:WaiterId:10:20", "subscribe-course-with:sub", "warm", "say:ready", "received:fence", "show",
        "await:" + done, "resign"},
       {{"subscriber:ready\n", "ready"}, {"subscriber:reflections ", "done"}},
       "interactions d,fence\n"},
      {"interactions: subscriber delivers late",
       {"publish-course", "region:out:WaiterId:15:25", "send-until:" + file("ready"), "send-with:out:a",
        "move:out:50:60", "send-with:out:b", "send-with:-:fence", "say:sent", "await:" + done, "resign"},
       {"region:sub:WaiterId:10:20", "subscribe-course-with:sub", "warm", "say:ready",
        "hold:" + file("sent") + ":1000", "received:fence", "show", "await:" + done, "resign"},
       {{"subscriber:ready\n", "ready"}, {"owner:sent\n", "sent"}, {"subscriber:reflections ", "done"}},
       "interactions a,fence\n"},
      // "x" came inside the subscription and "y" outside it; then the subscriber's region moves
      // so that only "y" would be inside. Each keeps the judgement of its arrival.
      {"interactions: subscriber moves after they came",
       {"publish-course", "region:in:WaiterId:15:25", "region:out:WaiterId:50:60", "send-until:" + file("ready"),
        "send-with:in:x", "send-with:out:y", "send-with:-:fence", "say:sent", "await:" + done, "resign"},
       {"region:sub:WaiterId:10:20", "subscribe-course-with:sub", "warm", "say:ready",
        "hold:" + file("sent") + ":1000", "move:sub:45:65", "received:fence", "show", "await:" + done, "resign"},
       {{"subscriber:ready\n", "ready"}, {"owner:sent\n", "sent"}, {"subscriber:reflections ", "done"}},
       "interactions x,fence\n"},
  };
}

// Where a scenario runs: starts a federate, reads its output, waits for its end.
struct Runner {
  std::function<void(const std::string& name, const std::vector<std::string>& steps)> start;
  std::function<std::string(const std::string& name)> output;
  std::function<int(const std::string& name)> finish;
};

// Runs one scenario in federation `federation` with the module at `module`.
void play(const Scenario& s, const std::string& federation, const std::string& module, const Runner& run,
          const std::function<std::string(const std::string&)>& file) {
  SCOPED_TRACE(s.name);
  auto steps = [&](const std::string& name, std::vector<std::string> list) {
    list.insert(list.begin(), {"create:" + federation + ":" + module, "join:" + federation + ":" + name});
    return list;
  };
  run.start("subscriber", steps("subscriber", s.subscriber));
  run.start("owner", steps("owner", s.owner));
  auto failed = [&] {
    return run.output("owner").find("error") != std::string::npos ||
           run.output("subscriber").find("error") != std::string::npos;
  };
  for (const auto& [said, name] : s.handshakes) {
    const std::size_t colon = said.find(':');
    const std::string who = said.substr(0, colon), text = said.substr(colon + 1);
    const bool seen =
        waitUntil([&] { return run.output(who).find(text) != std::string::npos || failed(); }, 60000) &&
        run.output(who).find(text) != std::string::npos;
    ASSERT_TRUE(seen) << "waiting for " << who << " to say " << text << "\n"
                      << run.output("subscriber") << "---\n" << run.output("owner");
    ASSERT_TRUE(zorv::test::writeTextFile(file(name), ""));
  }
  EXPECT_EQ(0, run.finish("subscriber")) << run.output("subscriber");
  EXPECT_EQ(0, run.finish("owner")) << run.output("owner");
  const std::string out = withoutLogLines(run.output("subscriber"));
  EXPECT_NE(std::string::npos, out.find(s.expected)) << out << "---\n" << run.output("owner");
  EXPECT_EQ(std::string::npos, out.find("error")) << out;
}

TEST(RegionsAsSent, OnOneHostExactlyWhatWasSentInOverlapArrives) {
  FederationConfig config;
  config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n" + kDdm;
  Federation federation(config);
  ASSERT_TRUE(federation.startCrc());
  const std::string module = federation.file("RegionsAsSent.xml");
  ASSERT_TRUE(zorv::test::writeTextFile(module, kModule));
  std::string prefix;
  auto file = [&](const std::string& name) { return federation.file(prefix + name); };
  const std::size_t count = scenarios(file).size();
  for (std::size_t n = 1; n <= count; ++n) {
    // Each scenario has federates, files and a federation of its own.
    prefix = "s" + std::to_string(n) + "-";
    Runner run{[&](const std::string& name, const std::vector<std::string>& steps) {
                 federation.start(prefix + name, kRegions, steps);
               },
               [&](const std::string& name) { return federation.output(prefix + name); },
               [&](const std::string& name) { return federation.finish(prefix + name); }};
    play(scenarios(file)[n - 1], "S" + std::to_string(n), module, run, file);
    if (HasFatalFailure()) break;
  }
}

TEST(RegionsAsSent, AcrossTwoHostsExactlyWhatWasSentInOverlapArrives) {
  MultiHost hosts(2);
  ASSERT_TRUE(hosts.ok()) << hosts.error();
  const std::string home = pdex::test::buildHome();
  const std::string base = zorv::test::currentDir();
  auto dir = [&](int n) { return base + "/host" + std::to_string(n); };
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
  const std::string module = base + "/RegionsAsSent.xml";
  ASSERT_TRUE(zorv::test::writeTextFile(module, kModule));
  Child crc = hosts.spawn(1, home + "/bin/crc", {}, env[1], dir(1));
  Child listening = hosts.fork(1, [] {
    return waitUntil([] { return pdex::test::listening(4000) && pdex::test::listening(4001); }, 10000) ? 0 : 1;
  });
  ASSERT_EQ(0, listening.waitExitCode(15000));
  // The owner on host 1, the subscriber on host 2.
  std::string prefix;
  auto file = [&](const std::string& name) { return base + "/" + prefix + name; };
  auto hostOf = [](const std::string& name) { return name == "owner" ? 1 : 2; };
  const std::size_t count = scenarios(file).size();
  for (std::size_t n = 1; n <= count; ++n) {
    prefix = "s" + std::to_string(n) + "-";
    std::map<std::string, Child> children;
    Runner run{[&](const std::string& name, const std::vector<std::string>& steps) {
                 const int h = hostOf(name);
                 std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" > \"" + file(name) + ".out\" 2>&1", kRegions};
                 args.insert(args.end(), steps.begin(), steps.end());
                 children.emplace(name, hosts.spawn(h, "/bin/sh", args, env[h], dir(h)));
               },
               [&](const std::string& name) { return zorv::test::readTextFile(file(name) + ".out"); },
               [&](const std::string& name) { return children.at(name).waitExitCode(60000); }};
    play(scenarios(file)[n - 1], "S" + std::to_string(n), module, run, file);
    if (HasFatalFailure()) break;
  }
  crc.signal(SIGTERM);
  EXPECT_EQ(0, crc.waitExitCode(10000));
}

}  // namespace
