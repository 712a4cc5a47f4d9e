// A value that a parameter does not take is told on the console of the program that reads it, at
// the default levels, and the default applies: crc with its crc.cfg, a federate with its lrc.cfg,
// and both with the pdex.cfg their transports read.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/Federation.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;

TEST(ProgramSettings, AValueAParameterDoesNotTakeIsToldOnTheConsoleAndTheDefaultApplies) {
  FederationConfig config;
  config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=5000\nRTI_SERVICES.USE_DDM=1\n";
  config.crc = "CRC.SUPPORT_MOM=yes\n";
  config.pdex = "PDEX.USE_MULTICAST=true\n";
  Federation federation(config);
  ASSERT_TRUE(federation.startCrc());
  federation.start("federate", ZORV_TEST_BINARY_DIR "/bin/first_light_federate", {"evoked", "basic"});
  EXPECT_EQ(0, federation.finish("federate")) << federation.output("federate");

  const std::string conf = federation.home() + "/conf/";
  const std::string crcReport = "Parameter CRC.SUPPORT_MOM = yes in " + conf +
                                "crc.cfg is not allowed (one of ДА|НЕТ); the default НЕТ applies.";
  const std::string lrcReport = "Parameter RTI_SERVICES.USE_DDM = 1 in " + conf +
                                "lrc.cfg is not allowed (one of ДА|НЕТ); the default НЕТ applies.";
  const std::string pdexReport = "Parameter PDEX.USE_MULTICAST = true in " + conf +
                                 "pdex.cfg is not allowed (one of ДА|НЕТ); the default НЕТ applies.";
  const std::string crcOut = zorv::test::readTextFile(federation.file("crc.out"));
  EXPECT_NE(std::string::npos, crcOut.find(crcReport)) << crcOut;
  EXPECT_NE(std::string::npos, crcOut.find(pdexReport)) << crcOut;
  // The default applies: no MOM.
  EXPECT_NE(std::string::npos, crcOut.find("capabilities 0x9 (heartbeats, subscriber accounts)")) << crcOut;
  const std::string federateOut = federation.output("federate");
  EXPECT_NE(std::string::npos, federateOut.find(lrcReport)) << federateOut;
  EXPECT_NE(std::string::npos, federateOut.find(pdexReport)) << federateOut;
}
