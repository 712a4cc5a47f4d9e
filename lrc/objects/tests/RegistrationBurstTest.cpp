// Updates and interactions sent in a tight loop right after a registration, between federate
// programs of either interface (built as users build them) through crc: the receiver subscribed
// before the sender registered, and gets every one of them, in order, once, behind the
// discovery. In receive order and in time-stamp order (the receiver constrained), with the
// sender publishing before the synchronization that follows the subscription or right before
// it registers, with and without data distribution management; on one host and between two
// simulated hosts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "daemon/tests/PdexProcessSupport.h"
#include "tests/support/Federation.h"
#include "tests/support/MultiHost.h"
#include "tests/support/Process.h"

using zorv::test::Child;
using zorv::test::Federation;
using zorv::test::FederationConfig;
using zorv::test::MultiHost;
using zorv::test::waitUntil;

namespace {

const char* const kDock2010 = ZORV_TEST_BINARY_DIR "/bin/lockstep_federate";
const char* const kDock2000 = ZORV_TEST_BINARY_DIR "/bin/lockstep2000_federate";
constexpr int kCount = 2000;

// The Dock model: Boat with Mark (reliable, time stamp), Load (reliable, receive order) and Buoy
// (best effort), the interaction Bell (reliable, time stamp) with Ring; as a module of each
// interface.
const char* const kDock2010Module = R"(<?xml version="1.0" encoding="UTF-8"?>
<objectModel xmlns="http://standards.ieee.org/IEEE1516-2010">
<modelIdentification><name>Dock</name><version>1.0</version></modelIdentification>
<objects><objectClass><name>HLAobjectRoot</name>
 <objectClass><name>Boat</name><sharing>PublishSubscribe</sharing>
  <attribute><name>Mark</name><transportation>HLAreliable</transportation><order>TimeStamp</order></attribute>
  <attribute><name>Load</name><transportation>HLAreliable</transportation><order>Receive</order></attribute>
  <attribute><name>Buoy</name><transportation>HLAbestEffort</transportation><order>Receive</order></attribute>
 </objectClass></objectClass></objects>
<interactions><interactionClass><name>HLAinteractionRoot</name>
 <interactionClass><name>Bell</name><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation><order>TimeStamp</order>
  <parameter><name>Ring</name></parameter>
 </interactionClass></interactionClass></interactions>
</objectModel>
)";

const char* const kDock2000Document = R"(<?xml version="1.0" encoding="UTF-8"?>
<objectModel name="Dock" version="1.0" type="FOM">
<objects>
  <objectClass name="HLAobjectRoot" sharing="Neither">
    <attribute name="HLAprivilegeToDeleteObject" transportation="HLAreliable" order="TimeStamp" dimensions="NA"/>
    <objectClass name="Boat" sharing="PublishSubscribe">
      <attribute name="Mark" transportation="HLAreliable" order="TimeStamp" dimensions="NA"/>
      <attribute name="Load" transportation="HLAreliable" order="Receive" dimensions="NA"/>
      <attribute name="Buoy" transportation="HLAbestEffort" order="Receive" dimensions="NA"/>
    </objectClass>
  </objectClass>
</objects>
<interactions>
  <interactionClass name="HLAinteractionRoot" sharing="Neither" transportation="HLAreliable" order="Receive">
    <interactionClass name="Bell" sharing="PublishSubscribe" transportation="HLAreliable" order="TimeStamp" dimensions="NA">
      <parameter name="Ring"/>
    </interactionClass>
  </interactionClass>
</interactions>
<transportations>
  <transportation name="HLAreliable"/>
  <transportation name="HLAbestEffort"/>
</transportations>
</objectModel>
)";

struct Case {
  const char* what;
  bool api2000;
  bool timestamp;
  bool late;  // the sender publishes right before it registers
  bool ddm;   // data distribution management is on (the discovery waits for the scope notice)
};

const Case kCases[] = {
    {"2010, receive order, published before the synchronization", false, false, false, false},
    {"2010, receive order, published right before the registration", false, false, true, false},
    {"2010, time-stamp order, published right before the registration", false, true, true, false},
    {"2000, receive order, published before the synchronization", true, false, false, false},
    {"2000, receive order, published right before the registration", true, false, true, false},
    {"2000, time-stamp order, published right before the registration", true, true, true, false},
    {"2010, receive order, with data distribution management", false, false, true, true},
    {"2000, time-stamp order, with data distribution management", true, true, true, true},
};

const char* program(const Case& c) { return c.api2000 ? kDock2000 : kDock2010; }

std::vector<std::string> args(const Case& c, bool sender, const std::string& federation, const std::string& fdd) {
  return {"burst", sender ? "send" : "receive", federation, fdd, std::to_string(kCount),
          c.timestamp ? "timestamp" : "receive", c.late ? "late" : "early"};
}

// What a receiver without a fault writes.
std::string clean(const Case& c) {
  const std::string n = std::to_string(kCount);
  return "subscribed\ndiscovered 1 first 0; updates " + n + " in order 0; interactions " + n + " in order 0\ntimestamped " +
         (c.timestamp ? std::to_string(2 * kCount) : std::string("0")) + "\n";
}

std::string cwd() {
  char buffer[4096] = {};
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

TEST(RegistrationBurst, EveryUpdateAndInteractionRightAfterTheRegistrationArrivesOnceInOrderAfterTheDiscovery) {
  int run = 0;
  for (const bool ddm : {false, true}) {
    FederationConfig config;
    // A receiver starved of the processor on a loaded machine is slow, not lost.
    config.lrc = std::string("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n"
                             "RTI_SERVICES.USE_TIME_MANAGEMENT=ДА\n") +
                 (ddm ? "RTI_SERVICES.USE_DDM=ДА\n" : "");
    Federation federation(config);
    ASSERT_TRUE(federation.startCrc());
    const std::string module = federation.file("dock.xml"), document = federation.file("dock2000.xml");
    ASSERT_TRUE(zorv::test::writeTextFile(module, kDock2010Module));
    ASSERT_TRUE(zorv::test::writeTextFile(document, kDock2000Document));
    for (const Case& c : kCases) {
      if (c.ddm != ddm) continue;
      SCOPED_TRACE(c.what);
      const std::string name = "Burst" + std::to_string(++run);
      const std::string sender = name + "s", receiver = name + "r";
      federation.start(receiver, program(c), args(c, false, name, c.api2000 ? document : module));
      // The sender joins once the receiver subscribed; the synchronization it registers then
      // includes the receiver.
      ASSERT_TRUE(federation.waitFor(receiver, "subscribed", 60000)) << federation.output(receiver);
      federation.start(sender, program(c), args(c, true, name, "-"));
      EXPECT_EQ(0, federation.finish(receiver, 180000)) << federation.output(receiver);
      EXPECT_EQ(0, federation.finish(sender, 60000)) << federation.output(sender);
      EXPECT_EQ("sent " + std::to_string(kCount) + "\ndone\n", federation.output(sender));
      EXPECT_EQ(clean(c) + "done\n", federation.output(receiver));
    }
  }
}

TEST(RegistrationBurst, TheSameBetweenTwoHosts) {
  const std::string home = pdex::test::buildHome();
  int run = 0;
  for (const Case& c : kCases) {
    if (!c.late || c.ddm) continue;
    SCOPED_TRACE(c.what);
    // Fresh hosts for each run: crc and the receiver on the first, the sender on the second,
    // whose registration and updates cross to the receiver's host by the same daemons.
    MultiHost hosts(2);
    ASSERT_TRUE(hosts.ok()) << hosts.error();
    const std::string name = "Burst" + std::to_string(++run);
    auto dir = [&](int n) { return cwd() + "/" + name + "-host" + std::to_string(n); };
    std::vector<std::vector<std::string>> env(3);
    for (int n = 1; n <= 2; ++n) {
      ::mkdir(dir(n).c_str(), 0755);
      zorv::test::writeTextFile(dir(n) + "/pdex.cfg",
                                "CRC.ADDRESS=10.213.0.1\nPDEX.TCP_SOCKET_TIMEOUT=200\nPDEX.TCP_SOCKET_ATTEMPTS=25\n"
                                "PDEX.CONNECT_TIMEOUT=1000\nPDEX.TRANSPORT_SLOW_READER_TIMEOUT=60000\n");
      zorv::test::writeTextFile(dir(n) + "/lrc.cfg",
                                "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=10000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n"
                                "RTI_SERVICES.USE_TIME_MANAGEMENT=ДА\n");
      env[n] = {"ZORV_HOME=" + home, "PDEX_CONFIG=" + dir(n) + "/pdex.cfg", "LRC_CONFIG=" + dir(n) + "/lrc.cfg"};
    }
    const std::string fdd = dir(1) + (c.api2000 ? "/dock2000.xml" : "/dock.xml");
    ASSERT_TRUE(zorv::test::writeTextFile(fdd, c.api2000 ? kDock2000Document : kDock2010Module));
    Child crc = hosts.spawn(1, home + "/bin/crc", {}, env[1], dir(1));
    Child listening = hosts.fork(1, [] {
      return waitUntil([] { return pdex::test::listening(4000) && pdex::test::listening(4001); }, 10000) ? 0 : 1;
    });
    ASSERT_EQ(0, listening.waitExitCode(15000));
    auto start = [&](int n, const std::string& who, const std::vector<std::string>& rest) {
      std::vector<std::string> a{"-c", "exec \"$0\" \"$@\" > \"" + dir(n) + "/" + who + ".out\" 2>&1", program(c)};
      a.insert(a.end(), rest.begin(), rest.end());
      return hosts.spawn(n, "/bin/sh", a, env[n], dir(n));
    };
    auto output = [&](int n, const std::string& who) { return zorv::test::readTextFile(dir(n) + "/" + who + ".out"); };
    Child receiver = start(1, "receiver", args(c, false, name, fdd));
    ASSERT_TRUE(zorv::test::waitWhileRunning(
        [&] { return output(1, "receiver").find("subscribed") != std::string::npos; }, {&receiver}, 60000))
        << output(1, "receiver");
    Child sender = start(2, "sender", args(c, true, name, "-"));
    EXPECT_EQ(0, receiver.waitExitCode(180000)) << output(1, "receiver");
    EXPECT_EQ(0, sender.waitExitCode(60000)) << output(2, "sender");
    EXPECT_EQ("sent " + std::to_string(kCount) + "\ndone\n", output(2, "sender"));
    EXPECT_EQ(clean(c) + "done\n", output(1, "receiver"));
    crc.signal(SIGTERM);
    EXPECT_EQ(0, crc.waitExitCode(10000));
  }
}

}  // namespace
