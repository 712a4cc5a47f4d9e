// A federate program (built as users build them, with hlalink and fedclock) that takes its
// logical-time factory from the standard's LogicalTimeFactoryFactory, for each standard name
// and for the empty one, and advances with it in a federation of that time implementation.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/Federation.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;

namespace {

const char* const kFederate = ZORV_TEST_BINARY_DIR "/bin/standard_time_federate";

const char* const kClockModule =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<objectModel xmlns=\"http://standards.ieee.org/IEEE1516-2010\">\n"
    "<modelIdentification><name>Clocks</name><version>1.0</version></modelIdentification>\n"
    "<objects><objectClass><name>HLAobjectRoot</name><objectClass><name>Clock</name>"
    "<sharing>PublishSubscribe</sharing><attribute><name>Face</name></attribute></objectClass></objectClass>"
    "</objects>\n</objectModel>\n";

TEST(StandardTimeScenario, LogicalTimeFactoryFactoryGivesTheFederationsTime) {
  FederationConfig config;
  config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nRTI_SERVICES.USE_TIME_MANAGEMENT=ДА\n";
  Federation federation(config);
  ASSERT_TRUE(federation.startCrc());
  const std::string fom = federation.file("clocks.xml");
  ASSERT_TRUE(zorv::test::writeTextFile(fom, kClockModule));
  struct Case {
    const char* asked;
    const char* made;
    const char* lastGrant;
  } cases[] = {{"HLAfloat64Time", "HLAfloat64Time", "2.5"},
               {"HLAinteger64Time", "HLAinteger64Time", "5"},
               {"", "HLAfloat64Time", "2.5"}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "clock" + std::to_string(n++);
    federation.start(name, kFederate, {c.asked, name, fom});
    EXPECT_EQ(0, federation.finish(name)) << federation.output(name);
    const std::string out = federation.output(name);
    const std::string grant(c.lastGrant);
    for (const std::string& line : {std::string("named ") + c.made, std::string("the federation's own implementation"),
                                    "granted " + grant, "at " + grant, std::string("done")})
      EXPECT_NE(std::string::npos, out.find(line + "\n")) << c.asked << ": " << line << "\n" << out;
  }
}

}  // namespace
