// Time, transportation and ownership between federate programs of the 2000 interface (the
// home's headers, zorvlink alone) through crc, and in federations that mix them with 2010
// federates: advances in lockstep with time-stamped updates and interactions delivered before
// each grant, a flood over reliable and best-effort transportation, and attribute ownership
// passed between the two interfaces there and back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "api2000/tests/Api2000TestSupport.h"
#include "tests/support/Federation.h"
#include "tests/support/Process.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;

namespace {

const char* const kDock2000 = ZORV_TEST_BINARY_DIR "/bin/lockstep2000_federate";
const char* const kDock2010 = ZORV_TEST_BINARY_DIR "/bin/lockstep_federate";

// The Dock model in the 2000 form: Boat with Mark (reliable, time-stamped), Load (reliable)
// and Buoy (best effort); the time-stamped interaction Bell with Ring.
const std::string kDockDocument = a2000::dockDocument2000(
    R"xml(      <attribute name="Buoy" transportation="HLAbestEffort" order="Receive" dimensions="NA"/>
)xml");

class Dock : public ::testing::Test {
 protected:
  void SetUp() override {
    FederationConfig config;
    config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n"
                 "RTI_SERVICES.USE_TIME_MANAGEMENT=ДА\nRTI_SERVICES.USE_OWNERSHIP_MANAGEMENT=ДА\nRTI_SERVICES.USE_DDM=ДА\n";
    federation = std::make_unique<Federation>(config);
    ASSERT_TRUE(federation->startCrc());
    document = federation->file("dock.xml");
    ASSERT_TRUE(zorv::test::writeTextFile(document, kDockDocument));
  }

  void TearDown() override { federation.reset(); }

  // Every program ends by itself, with exit code 0.
  void finishAll(const std::vector<std::string>& names) {
    for (const std::string& name : names)
      EXPECT_EQ(0, federation->finish(name, 300000)) << name << ":\n" << federation->output(name);
  }

  std::unique_ptr<Federation> federation;
  std::string document;
};

// The summary of a lockstep run without a fault, for two federates.
std::string cleanLockstep(int steps) {
  const std::string n = std::to_string(steps);
  return "steps " + n + " grants " + n + " reflections " + n + " interactions " + n +
         " missing 0 wrong 0 early 0 unordered 0 untimed 0";
}

struct Pair {
  const char* what;
  const char* first;   // creates the federation
  const char* second;  // joins it
};

TEST_F(Dock, TwoFederatesAdvanceInLockstepWithEveryTimeStampedMessageBeforeItsGrant) {
  const int steps = 1000;
  const std::vector<Pair> pairs = {
      {"two 2000 federates", kDock2000, kDock2000},
      {"a 2000 and a 2010 federate", kDock2000, kDock2010},
  };
  int run = 0;
  for (const Pair& p : pairs) {
    const std::string name = "Lock" + std::to_string(++run);
    const std::string a = name + "a", b = name + "b";
    federation->start(a, p.first, {"lockstep", name, document, "fed0", "2", std::to_string(steps)});
    federation->start(b, p.second, {"lockstep", name, "-", "fed1", "2", std::to_string(steps)});
    finishAll({b, a});
    for (const std::string& who : {a, b}) {
      const std::string out = federation->output(who);
      EXPECT_NE(std::string::npos, out.find(cleanLockstep(steps))) << p.what << ", " << who << ":\n" << out;
      EXPECT_NE(std::string::npos, out.find("done")) << p.what << ", " << who << ":\n" << out;
    }
  }
}

TEST_F(Dock, TenThousandUpdatesOverReliableAndBestEffortLoseNoReliableOne) {
  federation->start("sender", kDock2000, {"flood", "send", "Flood", document, "10000"});
  federation->start("receiver", kDock2000, {"flood", "receive", "Flood", "-", "10000"});
  finishAll({"receiver", "sender"});
  const std::string out = federation->output("receiver");
  EXPECT_NE(std::string::npos, out.find("reliable 5000 of 5000 in order; best effort in order ")) << out;
  // Best effort may lose some, never more than were sent.
  const std::size_t at = out.find("best effort in order ");
  ASSERT_NE(std::string::npos, at) << out;
  const long bestEffort = std::atol(out.c_str() + at + 21);
  EXPECT_LE(bestEffort, 5000) << out;
  EXPECT_NE(std::string::npos, out.find(" of 5000\n", at)) << out;
  EXPECT_NE(std::string::npos, federation->output("sender").find("sent 10000")) << federation->output("sender");
}

TEST_F(Dock, OwnershipPassesBetweenA2000AndA2010FederateAndBack) {
  const std::vector<Pair> pairs = {
      {"the 2000 federate gives", kDock2000, kDock2010},
      {"the 2010 federate gives", kDock2010, kDock2000},
  };
  int run = 0;
  for (const Pair& p : pairs) {
    const std::string name = "Own" + std::to_string(++run);
    const std::string giver = name + "giver", taker = name + "taker";
    // The 2000 program creates the federation from the 2000 document.
    const bool giverCreates = p.first == kDock2000;
    federation->start(giver, p.first, {"own", "giver", name, giverCreates ? document : "-"});
    federation->start(taker, p.second, {"own", "taker", name, giverCreates ? "-" : document});
    finishAll({taker, giver});
    const std::string g = federation->output(giver), t = federation->output(taker);
    EXPECT_EQ(
        "asked to assume Load offer\nacquired Load yours\nupdated Load\nasked to release Load back\nreleased Load\n"
        "done\n",
        t)
        << p.what;
    EXPECT_EQ("owned by taker\nacquired back\ndone\n", g) << p.what;
  }
}

// The holder of an acquired privilege to delete that stops publishing the class holds it no
// more: its delete is refused and removes nothing, and the registrant, offered the privilege
// back, deletes the boat, which the others then see removed once.
TEST_F(Dock, AnAcquiredPrivilegeToDeleteGoesWithTheHoldersPublication) {
  struct Row {
    const char* what;
    const char* holder;
  };
  const std::vector<Row> rows = {
      {"three 2000 federates", kDock2000},
      {"a 2010 holder between 2000 federates", kDock2010},
  };
  int run = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string name = "Unpublish" + std::to_string(++run);
    const std::string registrant = name + "registrant", holder = name + "holder", watcher = name + "watcher";
    federation->start(registrant, kDock2000, {"unpublish", "registrant", name, document});
    federation->start(holder, row.holder, {"unpublish", "holder", name, "-"});
    federation->start(watcher, kDock2000, {"unpublish", "watcher", name, "-"});
    finishAll({holder, watcher, registrant});
    EXPECT_EQ("acquired privilege\nowns privilege yes\nowns privilege no\ndelete refused DeletePrivilegeNotHeld\n"
              "removed\ndone\n",
              federation->output(holder));
    EXPECT_EQ("offered privilege back\nprivilege not owned\nacquired privilege\ndeleted\ndone\n",
              federation->output(registrant));
    EXPECT_EQ("removed\ndone\n", federation->output(watcher));
  }
}

}  // namespace
