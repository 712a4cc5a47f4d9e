// An update made in answer reaches the federate that asked: the asker subscribes an attribute of
// the owner's newly registered instance and at once asks for its value, by an interaction the
// owner answers with an update, or by an update request the owner answers from its provide
// callback. The asker subscribed before it asked, so the answer must reach it, after the
// instance's discovery, once and in order, however late crc tells the asker of the instance (and
// the asker tells the owner of itself). Federate programs of either interface (built as users
// build them), and one of each, through crc on one host; each pair runs many rounds, every one a
// new instance and a new subscription. The owner is not asked to provide values for a new
// subscriber by itself (auto-provide is off): that would bring the values anyway.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Federation.h"
#include "tests/support/Process.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;

namespace {

const char* const kReply2010 = ZORV_TEST_BINARY_DIR "/bin/update_reply_federate";
const char* const kReply2000 = ZORV_TEST_BINARY_DIR "/bin/update_reply2000_federate";

const char* const kModule2010 = R"(<?xml version="1.0" encoding="UTF-8"?>
<objectModel xmlns="http://standards.ieee.org/IEEE1516-2010">
<modelIdentification><name>Answers</name><version>1.0</version></modelIdentification>
<objects><objectClass><name>HLAobjectRoot</name>
 <objectClass><name>Item</name><sharing>PublishSubscribe</sharing>
  <attribute><name>Value</name><transportation>HLAreliable</transportation><order>Receive</order></attribute>
 </objectClass></objectClass></objects>
<interactions><interactionClass><name>HLAinteractionRoot</name>
 <interactionClass><name>Ping</name><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation><order>Receive</order>
  <parameter><name>Body</name></parameter>
 </interactionClass></interactionClass></interactions>
<switches><autoProvide isEnabled="false"/></switches>
</objectModel>
)";

const char* const kDocument2000 = R"(<?xml version="1.0" encoding="UTF-8"?>
<objectModel name="Answers" version="1.0" type="FOM">
<objects>
  <objectClass name="HLAobjectRoot" sharing="Neither">
    <attribute name="HLAprivilegeToDeleteObject" transportation="HLAreliable" order="TimeStamp" dimensions="NA"/>
    <objectClass name="Item" sharing="PublishSubscribe">
      <attribute name="Value" transportation="HLAreliable" order="Receive" dimensions="NA"/>
    </objectClass>
  </objectClass>
</objects>
<interactions>
  <interactionClass name="HLAinteractionRoot" sharing="Neither" transportation="HLAreliable" order="Receive">
    <interactionClass name="Ping" sharing="PublishSubscribe" transportation="HLAreliable" order="Receive" dimensions="NA">
      <parameter name="Body"/>
    </interactionClass>
  </interactionClass>
</interactions>
<transportations>
  <transportation name="HLAreliable"/>
</transportations>
<switches autoProvide="Disabled"/>
</objectModel>
)";

struct Case {
  const char* what;
  bool asker2000;
  bool owner2000;
  const char* ask;  // ping, request-class, request-object
  bool inside;      // the owner answers from inside the callback that asks
};

const Case kCases[] = {
    {"2010, asked by an interaction, answered inside the callback", false, false, "ping", true},
    {"2000, asked by an interaction", true, true, "ping", false},
    {"a 2010 asker and a 2000 owner, asked by an interaction", false, true, "ping", false},
    {"a 2000 asker and a 2010 owner, asked by an interaction, answered inside", true, false, "ping", true},
    {"2010, asked by a request for the class, answered inside", false, false, "request-class", true},
    {"2000, asked by a request for the class", true, true, "request-class", false},
    {"a 2000 asker and a 2010 owner, asked by a request for the class", true, false, "request-class", false},
    {"a 2010 asker and a 2000 owner, asked by a request for the instance, answered inside", false, true,
     "request-object", true},
    {"2010, asked by a request for the instance", false, false, "request-object", false},
};
// Rounds per pair: the answer races the subscription through crc in each.
constexpr int kRounds = 12;

TEST(UpdateReply, TheAnswerToAFederateThatSubscribedBeforeItAskedReachesIt) {
  FederationConfig config;
  // An owner starved of the processor is slow, not lost.
  config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n";
  Federation federation(config);
  ASSERT_TRUE(federation.startCrc());
  const std::string module = federation.file("answers.xml"), document = federation.file("answers2000.xml");
  ASSERT_TRUE(zorv::test::writeTextFile(module, kModule2010));
  ASSERT_TRUE(zorv::test::writeTextFile(document, kDocument2000));
  const std::string rounds = std::to_string(kRounds);
  int run = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string name = "Answer" + std::to_string(++run);
    const std::string asker = name + "a", owner = name + "b";
    const bool pinged = std::string(c.ask) == "ping";
    federation.start(owner, c.owner2000 ? kReply2000 : kReply2010,
                     {"owner", name, c.owner2000 ? document : module, pinged ? "ping" : "request",
                      c.inside ? "inside" : "after", rounds});
    ASSERT_TRUE(federation.waitFor(owner, "ready", 60000)) << federation.output(owner);
    federation.start(asker, c.asker2000 ? kReply2000 : kReply2010, {"asker", name, "-", c.ask, rounds});
    EXPECT_EQ(0, federation.finish(asker, 300000)) << federation.output(asker) << federation.output(owner);
    EXPECT_EQ(0, federation.finish(owner, 120000)) << federation.output(owner);
    const std::string a = zorv::test::withoutLogLines(federation.output(asker));
    const std::string b = zorv::test::withoutLogLines(federation.output(owner));
    EXPECT_EQ("answered " + rounds + " rounds\n", a);
    // One answer per round asked by an interaction or for the instance; for the class, one per
    // Item registered by then.
    const int answers = pinged || std::string(c.ask) == "request-object" ? kRounds : kRounds * (kRounds + 1) / 2;
    EXPECT_EQ("ready\nanswers " + std::to_string(answers) + "\n", b);
    if (HasFailure()) return;
  }
}

}  // namespace
