// A reply to an interaction reaches its sender: the pinger subscribes Pong, publishes Ping (in
// either order) and sends Ping over and over until a Pong comes; the ponger answers its first
// Ping with one Pong. The pinger subscribed before it sent, so the Pong must reach it, however
// late crc passes that subscription on. Federate programs of either interface (built as users
// build them), and one of each, through crc on one host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Federation.h"
#include "tests/support/Process.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;

namespace {

const char* const kPingPong2010 = ZORV_TEST_BINARY_DIR "/bin/ping_pong_federate";
const char* const kPingPong2000 = ZORV_TEST_BINARY_DIR "/bin/ping_pong2000_federate";

const char* const kModule2010 = R"(<?xml version="1.0" encoding="UTF-8"?>
<objectModel xmlns="http://standards.ieee.org/IEEE1516-2010">
<modelIdentification><name>PingPong</name><version>1.0</version></modelIdentification>
<interactions><interactionClass><name>HLAinteractionRoot</name>
 <interactionClass><name>Ping</name><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation><order>Receive</order>
  <parameter><name>Body</name></parameter>
 </interactionClass>
 <interactionClass><name>Pong</name><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation><order>Receive</order>
  <parameter><name>Body</name></parameter>
 </interactionClass></interactionClass></interactions>
</objectModel>
)";

const char* const kDocument2000 = R"(<?xml version="1.0" encoding="UTF-8"?>
<objectModel name="PingPong" version="1.0" type="FOM">
<objects>
  <objectClass name="HLAobjectRoot" sharing="Neither">
    <attribute name="HLAprivilegeToDeleteObject" transportation="HLAreliable" order="TimeStamp" dimensions="NA"/>
  </objectClass>
</objects>
<interactions>
  <interactionClass name="HLAinteractionRoot" sharing="Neither" transportation="HLAreliable" order="Receive">
    <interactionClass name="Ping" sharing="PublishSubscribe" transportation="HLAreliable" order="Receive" dimensions="NA">
      <parameter name="Body"/>
    </interactionClass>
    <interactionClass name="Pong" sharing="PublishSubscribe" transportation="HLAreliable" order="Receive" dimensions="NA">
      <parameter name="Body"/>
    </interactionClass>
  </interactionClass>
</interactions>
<transportations>
  <transportation name="HLAreliable"/>
</transportations>
</objectModel>
)";

struct Case {
  const char* what;
  bool pinger2000;
  bool ponger2000;
  bool publishFirst;  // the pinger publishes Ping before it subscribes Pong
  bool inside;        // the ponger answers from inside the callback of the first Ping
};

const Case kCases[] = {
    {"2010, published before subscribing", false, false, true, false},
    {"2010, subscribed before publishing, answered inside the callback", false, false, false, true},
    {"2000, published before subscribing, answered inside the callback", true, true, true, true},
    {"2000, subscribed before publishing", true, true, false, false},
    {"a 2010 pinger and a 2000 ponger, published before subscribing", false, true, true, false},
    {"a 2000 pinger and a 2010 ponger, published before subscribing, answered inside", true, false, true, true},
};
// Each case runs a few times: the reply races the subscription through crc.
constexpr int kRounds = 2;

TEST(InteractionReply, TheReplyToAnInteractionReachesItsSenderThatSubscribedBeforeSending) {
  FederationConfig config;
  // A ponger starved of the processor under the stream of Pings is slow, not lost.
  config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n";
  Federation federation(config);
  ASSERT_TRUE(federation.startCrc());
  const std::string module = federation.file("pingpong.xml"), document = federation.file("pingpong2000.xml");
  ASSERT_TRUE(zorv::test::writeTextFile(module, kModule2010));
  ASSERT_TRUE(zorv::test::writeTextFile(document, kDocument2000));
  int run = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.what);
      const std::string name = "Reply" + std::to_string(++run);
      const std::string pinger = name + "a", ponger = name + "b";
      federation.start(ponger, c.ponger2000 ? kPingPong2000 : kPingPong2010,
                       {"pong", name, c.ponger2000 ? document : module, c.inside ? "inside" : "after"});
      ASSERT_TRUE(federation.waitFor(ponger, "ready", 60000)) << federation.output(ponger);
      federation.start(pinger, c.pinger2000 ? kPingPong2000 : kPingPong2010,
                       {"ping", name, "-", c.publishFirst ? "publish-first" : "subscribe-first"});
      EXPECT_EQ(0, federation.finish(pinger, 180000)) << federation.output(pinger);
      EXPECT_EQ(0, federation.finish(ponger, 180000)) << federation.output(ponger);
      const std::string a = federation.output(pinger), b = federation.output(ponger);
      EXPECT_EQ(0u, a.find("pong after ")) << a;
      EXPECT_EQ(0u, b.find("ready\nanswered\npings ")) << b;
      if (HasFailure()) return;
    }
  }
}

}  // namespace
