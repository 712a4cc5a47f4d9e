// ringfuzz against running federates: while a sender streams numbered interactions to a sink,
// random messages go into the rings of both (most of them made to rebuild as their type). Both
// federates must live through it, the sink must get the stream whole and in order, and both
// must leave their federation in order afterwards. The seeds are fixed, so that a failure
// repeats; ZORV_RINGFUZZ_SEED adds one more.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/Federation.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"

using zorv::test::Child;
using zorv::test::Federation;
using zorv::test::FederationConfig;
using zorv::test::waitUntil;

namespace {

const char* const kLossFederate = ZORV_TEST_BINARY_DIR "/bin/loss_federate";
const char* const kRingFuzz = ZORV_TEST_BINARY_DIR "/bin/ringfuzz";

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

unsigned long long numberAfter(const std::string& text, const std::string& prefix) {
  const std::size_t at = text.find(prefix);
  return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + prefix.size(), nullptr, 10);
}

TEST(RingFuzz, FederatesLiveThroughRandomMessagesAndTheirStreamStaysWhole) {
  std::vector<std::string> seeds = {"1", "46", "4646"};
  if (const char* extra = std::getenv("ZORV_RINGFUZZ_SEED")) seeds.push_back(extra);
  FederationConfig config;
  // The sink may be slow while it throws junk away; slowness is not what is looked at here.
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

  for (const std::string& seed : seeds) {
    SCOPED_TRACE("seed " + seed);
    const std::string out = federation.file("ringfuzz-" + seed + ".out");
    Child fuzz = Child::spawn(kRingFuzz, {"--seed", seed, "--messages", "10000"}, {"ZORV_HOME=" + federation.home()},
                              federation.file(""), out);
    EXPECT_EQ(0, fuzz.waitExitCode(180000)) << zorv::test::readTextFile(out);
    const std::string said = zorv::test::readTextFile(out);
    EXPECT_NE(std::string::npos, said.find("2 federates")) << said;
    EXPECT_GT(numberAfter(said, "federates\nringfuzz: "), 9000u) << said;
  }

  ASSERT_TRUE(zorv::test::writeTextFile(stopSender, ""));
  EXPECT_EQ(0, federation.finish("sender")) << federation.output("sender");
  ASSERT_TRUE(zorv::test::writeTextFile(stopSink, ""));
  EXPECT_EQ(0, federation.finish("sink")) << federation.output("sink");
  const std::string sender = federation.output("sender"), sink = federation.output("sink");
  EXPECT_NE(std::string::npos, sender.find("resign ok\nlost 0\ndone")) << sender;
  EXPECT_NE(std::string::npos, sink.find("resign ok\ndisconnect ok\ndone")) << sink;
  // From the first it got on, every interaction of the sender, in order.
  const unsigned long long sent = numberAfter(sender, "stopped after ");
  EXPECT_EQ(sent, numberAfter(sink, "received ") + numberAfter(sink, " from ")) << sink;
  EXPECT_NE(std::string::npos, sink.find(" 0 out of order, ")) << sink;
}

}  // namespace
