// Federate programs of the 2000 interface with a logical time of their own (whole ticks): their
// time classes derive from the abstract classes of the time library they link, and their own
// LogicalTimeFactoryFactory serves the federation. Three of them advance together through crc,
// each grant a time of their own class, each step's time-stamped interactions before it.
#include <gtest/gtest.h>

#include <string>

#include "api2000/tests/Api2000TestSupport.h"
#include "tests/support/Federation.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;

namespace {

const char* const kTicker = ZORV_TEST_BINARY_DIR "/bin/own_time2000_federate";

TEST(OwnTime2000, FederatesWithTheirOwnTimeClassAdvanceTogether) {
  FederationConfig config;
  config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nRTI_SERVICES.USE_TIME_MANAGEMENT=ДА\n";
  Federation federation(config);
  ASSERT_TRUE(federation.startCrc());
  const std::string document = federation.file("ticks.xml");
  ASSERT_TRUE(zorv::test::writeTextFile(
      document, a2000::document2000("Ticks", "",
                                    R"(<interactionClass name="Tick" sharing="PublishSubscribe" )"
                                    R"(transportation="HLAreliable" order="TimeStamp"/>)")));
  constexpr int kSteps = 50;
  const std::string steps = std::to_string(kSteps);
  federation.start("tick0", kTicker, {"Ticks", document, "tick0", "3", steps});
  federation.start("tick1", kTicker, {"Ticks", "-", "tick1", "3", steps});
  federation.start("tick2", kTicker, {"Ticks", "-", "tick2", "3", steps});
  for (const char* name : {"tick1", "tick2", "tick0"}) {
    EXPECT_EQ(0, federation.finish(name, 120000)) << name << ":\n" << federation.output(name);
    const std::string out = federation.output(name);
    EXPECT_NE(std::string::npos, out.find("granted 1 ticks (TickTime)\n")) << out;
    EXPECT_NE(std::string::npos, out.find("granted " + steps + " ticks (TickTime)\n")) << out;
    EXPECT_NE(std::string::npos, out.find("received " + std::to_string(2 * kSteps) + " of " +
                                          std::to_string(2 * kSteps) + "\n"))
        << out;
  }
}

}  // namespace
