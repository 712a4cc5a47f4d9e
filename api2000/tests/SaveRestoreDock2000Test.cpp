// Federation save and restore with federate programs of the 2000 interface (the home's headers,
// zorvlink alone) through crc, alone and together with a 2010 federate: a save at 50 waits for
// that time; after changes (an owner given away, an object registered) and an advance to 80 the
// restore brings logical time, objects and owners back to 50, and the time-stamped messages
// queued at the save come out again. An image that crc sends back damaged is refused, the
// federation is not restored and every federate stays where it was; asked again, the restore
// succeeds.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api2000/tests/Api2000TestSupport.h"
#include "tests/support/Federation.h"
#include "tests/support/Process.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;
using zorv::test::withoutLogLines;

namespace {

const char* const kSaver2000 = ZORV_TEST_BINARY_DIR "/bin/save_restore_dock2000_federate";
const char* const kSaver2010 = ZORV_TEST_BINARY_DIR "/bin/save_restore_dock_federate";

// The Dock model in the 2000 form with Boat's Mark and Load alone.
const std::string kDockDocument = a2000::dockDocument2000();

class SaveRestoreDock : public ::testing::Test {
 protected:
  void SetUp() override {
    FederationConfig config;
    config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n"
                 "RTI_SERVICES.USE_TIME_MANAGEMENT=ДА\nRTI_SERVICES.USE_SAVE_RESTORE=ДА\n"
                 "RTI_SERVICES.USE_OWNERSHIP_MANAGEMENT=ДА\n";
    config.crc = "CRC.LOG_LEVEL_FILE=ИНФОРМАЦИОННОЕ\n";
    federation = std::make_unique<Federation>(config);
    ASSERT_TRUE(federation->startCrc());
    document = federation->file("dock.xml");
    ASSERT_TRUE(zorv::test::writeTextFile(document, kDockDocument));
  }

  void TearDown() override { federation.reset(); }

  // alpha creates the federation from the 2000 document; both end by themselves.
  void play(const char* alpha, const char* beta, const std::string& mode) {
    federation->start("alpha", alpha, {"alpha", "Saves", alpha == kSaver2000 ? document : "-", mode});
    federation->start("beta", beta, {"beta", "Saves", alpha == kSaver2000 ? "-" : document, mode});
  }
  void finish() {
    EXPECT_EQ(0, federation->finish("beta", 180000)) << federation->output("beta") << federation->crcLog();
    EXPECT_EQ(0, federation->finish("alpha", 60000)) << federation->output("alpha");
  }

  // What each federate tells of a save at 50 and a restore to it.
  void expectRestoredToFifty(const std::string& what) {
    const std::string alpha = withoutLogLines(federation->output("alpha")),
                    beta = withoutLogLines(federation->output("beta"));
    for (const std::string& out : {alpha, beta}) {
      EXPECT_NE(std::string::npos, out.find("initiated at 50 now 50\nsaved\n")) << what << "\n" << out;
      EXPECT_NE(std::string::npos, out.find("received 55 before restore 1\n")) << what << "\n" << out;
      // Time, owner and objects as they were at the save.
      EXPECT_NE(std::string::npos, out.find("restored at 50 owner self late gone\n")) << what << "\n" << out;
      EXPECT_NE(std::string::npos, out.find("done\n")) << what << "\n" << out;
    }
    EXPECT_NE(std::string::npos, alpha.find("changed: owner other\n")) << what << "\n" << alpha;
    EXPECT_NE(std::string::npos, alpha.find("initiate restore at50 as alpha with the same handle\n")) << what << alpha;
    EXPECT_NE(std::string::npos, beta.find("initiate restore at50 as beta with the same handle\n")) << what << beta;
    // The time-stamped messages queued at the save come out again.
    EXPECT_NE(std::string::npos, alpha.find("received after restore 55-beta@55\n")) << what << "\n" << alpha;
    EXPECT_NE(std::string::npos, beta.find("received after restore 55-alpha@55\n")) << what << "\n" << beta;
  }

  std::unique_ptr<Federation> federation;
  std::string document;
};

TEST_F(SaveRestoreDock, Two2000FederatesSaveAtFiftyGoOnAndComeBack) {
  play(kSaver2000, kSaver2000, "plain");
  finish();
  expectRestoredToFifty("two 2000 federates");
}

TEST_F(SaveRestoreDock, A2000AndA2010FederateSaveAndRestoreTogether) {
  play(kSaver2000, kSaver2010, "plain");
  finish();
  expectRestoredToFifty("a 2000 and a 2010 federate");
}

// The 2000 federate's image comes back one byte short: it refuses it, the federation is not
// restored, and both federates (the 2010 one had taken its image) are where they were.
TEST_F(SaveRestoreDock, ADamagedImageIsRefusedAndEveryFederateStaysWhereItWas) {
  play(kSaver2000, kSaver2010, "damaged");
  ASSERT_TRUE(federation->waitFor("alpha", "ready to restore\n", 120000)) << federation->output("alpha");
  // The only federation crc made has handle 1.
  const std::string out = federation->output("alpha");
  const std::size_t at = out.find("joined as ");
  ASSERT_NE(std::string::npos, at) << out;
  const std::string command = "damage-image 1 " + out.substr(at + 10, out.find('\n', at) - at - 10);
  ASSERT_TRUE(federation->control(command));
  ASSERT_TRUE(zorv::test::waitUntil(
      [&] { return federation->crcLog().find("Control command \"" + command + "\"") != std::string::npos; }, 20000))
      << federation->crcLog();
  ASSERT_TRUE(zorv::test::writeTextFile(federation->file("go-restore"), "go\n"));
  finish();
  const std::string alpha = withoutLogLines(federation->output("alpha")),
                    beta = withoutLogLines(federation->output("beta"));
  for (const std::string& out : {alpha, beta}) {
    // 1: a federate reported a failure during the restore.
    EXPECT_NE(std::string::npos, out.find("not restored 1\nunchanged at 80 owner ")) << out;
    EXPECT_NE(std::string::npos, out.find(" late known\n")) << out;
  }
  EXPECT_NE(std::string::npos, alpha.find("unchanged at 80 owner other late known\n")) << alpha;
  EXPECT_NE(std::string::npos, beta.find("unchanged at 80 owner self late known\n")) << beta;
  // The 2000 federate's library refused the image and said why.
  EXPECT_NE(std::string::npos,
            federation->output("alpha").find("The saved federate state is damaged in its incoming queue"))
      << federation->output("alpha");
  // The 2000 federate was never told to restore from the damaged image.
  EXPECT_EQ(1u, [&] {
    std::size_t n = 0;
    for (std::size_t at = alpha.find("initiate restore"); at != std::string::npos;
         at = alpha.find("initiate restore", at + 1))
      ++n;
    return n;
  }()) << alpha;
  expectRestoredToFifty("after a damaged image");
}

}  // namespace
