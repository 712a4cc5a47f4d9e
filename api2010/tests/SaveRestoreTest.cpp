// Federation save and restore between two federate programs through crc (built as users build
// them, linked with hlalink alone): a save at a logical time waits for that time; a message
// sent during the save is given only after federationSaved; after changes and an advance to 80
// the restore brings both back to 50 with their owners, subscriptions and queued time-stamped
// messages, which come out again. And the failures: a federate's "not complete" fails the save
// for all, an aborted save and an aborted restore, a restore of an unknown label.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/Federation.h"
#include "tests/support/TestFom.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;

namespace {

const char* const kFederate = ZORV_TEST_BINARY_DIR "/bin/save_restore_federate";

FederationConfig saving() {
  FederationConfig config;
  config.lrc =
      "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n"
      "RTI_SERVICES.USE_TIME_MANAGEMENT=ДА\nRTI_SERVICES.USE_SAVE_RESTORE=ДА\n"
      "RTI_SERVICES.USE_OWNERSHIP_MANAGEMENT=ДА\n";
  return config;
}

TEST(SaveRestore, TwoFederatesSaveAtFiftyGoOnAndComeBack) {
  Federation federation(saving());
  ASSERT_TRUE(federation.startCrc());
  const std::string module = zorv::test::kRestaurantFom;
  federation.start("alpha", kFederate, {"alpha", "Saves", module, "full"});
  federation.start("beta", kFederate, {"beta", "Saves", module, "full"});
  EXPECT_EQ(0, federation.finish("beta", 180000)) << federation.output("beta") << federation.crcLog();
  EXPECT_EQ(0, federation.finish("alpha", 60000)) << federation.output("alpha");
  const std::string alpha = federation.output("alpha"), beta = federation.output("beta");
  EXPECT_NE(std::string::npos, alpha.find("initiated at 50 now 50\n")) << alpha;
  EXPECT_NE(std::string::npos, beta.find("initiated at 50 now 50\n")) << beta;
  EXPECT_NE(std::string::npos, alpha.find("held until saved\n")) << alpha;
  EXPECT_NE(std::string::npos, alpha.find("changed: owner other\n")) << alpha;
  EXPECT_NE(std::string::npos, beta.find("received 55 before restore 1\n")) << beta;
  EXPECT_NE(std::string::npos, alpha.find("restored at 50 owner self\n")) << alpha;
  EXPECT_NE(std::string::npos, beta.find("restored at 50 owner self\n")) << beta;
  // The queued time-stamped messages of the save come out again; alpha's subscription is back.
  EXPECT_NE(std::string::npos, alpha.find("received after restore 55-beta@55\n")) << alpha;
  EXPECT_NE(std::string::npos, beta.find("received after restore 55-alpha@55\n")) << beta;
  EXPECT_NE(std::string::npos, alpha.find("done")) << alpha;
}

TEST(SaveRestore, NotCompleteAndAbortsEndTheSaveOrRestoreForAll) {
  Federation federation(saving());
  ASSERT_TRUE(federation.startCrc());
  const std::string module = zorv::test::kRestaurantFom;
  federation.start("alpha", kFederate, {"alpha", "Fails", module, "failures"});
  federation.start("beta", kFederate, {"beta", "Fails", module, "failures"});
  EXPECT_EQ(0, federation.finish("beta", 120000)) << federation.output("beta") << federation.crcLog();
  EXPECT_EQ(0, federation.finish("alpha", 60000)) << federation.output("alpha");
  for (const std::string name : {"alpha", "beta"}) {
    const std::string out = federation.output(name);
    // The federate's own lines, without the library's log lines between them (a save-begun
    // notice that comes after the save ended is logged).
    std::string said;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("lrc_", 0) != 0) said += line + "\n";
    EXPECT_NE(std::string::npos, said.find("not saved 1\nnot saved 5\nsaved\nnot restored 4\n")) << name << out;
  }
  EXPECT_NE(std::string::npos, federation.output("alpha").find("restore request failed nope\n"));
}

}  // namespace
