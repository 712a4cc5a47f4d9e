// Attribute ownership between three federate programs (built as users build them, linked with
// hlalink alone) through crc: a waiter's attributes change owner by negotiated and unconditional
// divestiture, acquisition and acquisition if available, release requests with their denial and
// divestiture if wanted, both cancellations; queries tell the owner before and after each change,
// the subscriber's reflections follow the new owner, resignations apply their ownership
// actions or are refused while the federate still owns or acquires attributes, and an acquired
// privilege to delete ends with the holder's publication of the class.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Federation.h"
#include "tests/support/Process.h"
#include "tests/support/TestFom.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;

namespace {

const char* const kOwner = ZORV_TEST_BINARY_DIR "/bin/ownership_federate";

class OwnershipScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    FederationConfig config;
    config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nRTI_SERVICES.USE_OWNERSHIP_MANAGEMENT=ДА\n";
    federation = std::make_unique<Federation>(config);
    ASSERT_TRUE(federation->startCrc());
  }

  void federate(const std::string& name, std::vector<std::string> steps) {
    steps.insert(steps.begin(), {"create:Owners:" + zorv::test::kRestaurantFom, "join:Owners:" + name});
    federation->start(name, kOwner, steps);
  }
  std::string file(const std::string& name) { return federation->file(name); }
  void go(const std::string& name) { ASSERT_TRUE(zorv::test::writeTextFile(file(name), "")); }
  // Waits for the line in the federate's output; fails with every output otherwise.
  void told(const std::string& name, const std::string& line) {
    ASSERT_TRUE(federation->waitFor(name, line + "\n", 60000)) << line << "\n" << all();
  }
  std::string all() {
    return "--- A\n" + federation->output("A") + "--- B\n" + federation->output("B") + "--- C\n" +
           federation->output("C") + "--- crc\n" + federation->crcLog();
  }
  // The lines appear in this order in the federate's output.
  void inOrder(const std::string& name, const std::vector<std::string>& lines) {
    const std::string out = federation->output(name);
    std::size_t at = 0;
    for (const std::string& line : lines) {
      const std::size_t found = out.find(line + "\n", at);
      ASSERT_NE(std::string::npos, found) << name << ": " << line << "\n" << out;
      at = found + line.size();
    }
  }
  std::size_t count(const std::string& name, const std::string& line) {
    const std::string out = federation->output(name);
    std::size_t n = 0;
    for (std::size_t at = out.find(line + "\n"); at != std::string::npos; at = out.find(line + "\n", at + 1)) ++n;
    return n;
  }
  void finish() {
    for (const char* name : {"A", "B", "C"}) EXPECT_EQ(0, federation->finish(name)) << all();
  }

  std::unique_ptr<Federation> federation;
};

TEST_F(OwnershipScenario, NegotiatedDivestitureConfirmedMovesTheSubscribersReflectionsToTheNewOwner) {
  federate("A", {"publish:PayRate,YearsOfService", "register", "await:" + file("b.ready"),
                 "update-until:" + file("c.saw.A"), "query:PayRate", "divest-negotiated:PayRate:offer",
                 "expect:confirm PayRate", "confirm:PayRate:yours", "query:PayRate", "owns:PayRate",
                 "await:" + file("end"), "resign:5", "resign:1"});
  federate("B", {"publish:PayRate", "subscribe:PayRate", "discovered", "say:ready", "expect:assume PayRate offer",
                 "query:PayRate", "acquire:PayRate:want", "expect:acquired PayRate yours", "owns:PayRate",
                 "query:PayRate", "update-until:" + file("c.saw.B"), "expect:removed", "resign:3"});
  federate("C", {"subscribe:PayRate", "discovered", "reflected-from:A", "query:PayRate", "reflected-from:B",
                 "query:PayRate", "expect:removed", "resign:2"});
  told("B", "ready");
  go("b.ready");
  told("C", "reflected from A");
  go("c.saw.A");
  told("C", "reflected from B");
  go("c.saw.B");
  told("A", "owns PayRate no");
  told("B", "owner PayRate B");
  told("C", "owner PayRate B");
  go("end");
  finish();
  inOrder("A", {"owner PayRate A", "confirm PayRate", "owner PayRate B", "owns PayRate no",
                "resign refused FederateOwnsAttributes", "resigned"});
  inOrder("B", {"assume PayRate offer", "owner PayRate A", "acquired PayRate yours", "owns PayRate yes",
                "owner PayRate B", "removed", "resigned"});
  inOrder("C", {"reflected from A", "owner PayRate A", "reflected from B", "owner PayRate B", "removed", "resigned"});
}

// The new owner updates once, right after the acquisition notice: the old owner, which still
// subscribes, and the third subscriber both reflect that update.
TEST_F(OwnershipScenario, FirstUpdateAfterANegotiatedTransferReachesTheOldOwnerAndTheSubscribers) {
  federate("A", {"publish:PayRate", "subscribe:PayRate", "register", "await:" + file("ready"),
                 "divest-negotiated:PayRate:offer", "expect:confirm PayRate", "confirm:PayRate:yours",
                 "reflected-from:B", "await:" + file("end"), "resign:4"});
  federate("B", {"publish:PayRate", "subscribe:PayRate", "discovered", "say:ready", "expect:assume PayRate offer",
                 "acquire:PayRate:want", "expect:acquired PayRate yours", "update-once", "await:" + file("end"),
                 "resign:4"});
  federate("C", {"subscribe:PayRate", "discovered", "say:ready", "reflected-from:B", "await:" + file("end"),
                 "resign:5"});
  told("B", "ready");
  told("C", "ready");
  go("ready");
  told("B", "updated once");
  told("A", "reflected from B");
  told("C", "reflected from B");
  go("end");
  finish();
}

TEST_F(OwnershipScenario, FirstUpdateAfterAnAcquisitionReleasedOnRequestReachesTheOldOwnerAndTheSubscribers) {
  federate("A", {"publish:PayRate", "subscribe:PayRate", "register", "await:" + file("ready"),
                 "expect:release PayRate want", "divest-if-wanted:PayRate", "reflected-from:B",
                 "await:" + file("end"), "resign:4"});
  federate("B", {"publish:PayRate", "subscribe:PayRate", "discovered", "say:ready", "await:" + file("ready"),
                 "acquire:PayRate:want", "expect:acquired PayRate want", "update-once", "await:" + file("end"),
                 "resign:4"});
  federate("C", {"subscribe:PayRate", "discovered", "say:ready", "reflected-from:B", "await:" + file("end"),
                 "resign:5"});
  told("B", "ready");
  told("C", "ready");
  go("ready");
  told("A", "divested PayRate");
  told("B", "updated once");
  told("A", "reflected from B");
  told("C", "reflected from B");
  go("end");
  finish();
}

// The privilege to delete of A's waiter goes to B, which then stops publishing the class: B
// holds the privilege no more, its delete is refused and removes nothing; the privilege is
// offered back to A, whose delete removes the waiter at B and C.
TEST_F(OwnershipScenario, AnAcquiredPrivilegeToDeleteGoesWithTheClassesPublication) {
  const std::string kPriv = "HLAprivilegeToDeleteObject";
  federate("A", {"publish:PayRate", "register", "await:" + file("b.ready"), "divest:" + kPriv,
                 "expect:assume " + kPriv + " ", "query:" + kPriv, "await:" + file("b.tried"),
                 "acquire-if-available:" + kPriv, "expect:acquired " + kPriv + " ", "owns:" + kPriv, "delete",
                 "resign:5"});
  federate("B", {"publish:PayRate", "subscribe:PayRate", "discovered", "say:ready", "expect:assume " + kPriv + " ",
                 "acquire-if-available:" + kPriv, "expect:acquired " + kPriv + " ", "owns:" + kPriv, "unpublish",
                 "owns:" + kPriv, "delete", "say:tried", "expect:removed", "resign:5"});
  federate("C", {"subscribe:PayRate", "discovered", "say:ready", "expect:removed", "resign:5"});
  told("B", "ready");
  told("C", "ready");
  go("b.ready");
  told("B", "tried");
  go("b.tried");
  finish();
  inOrder("A", {"owner " + kPriv + " none", "acquired " + kPriv + " ", "owns " + kPriv + " yes", "deleted",
                "resigned"});
  inOrder("B", {"acquired " + kPriv + " ", "owns " + kPriv + " yes", "owns " + kPriv + " no", "tried", "removed",
                "resigned"});
  const std::string b = federation->output("B");
  const std::size_t refused = b.find("\nrefused DeletePrivilegeNotHeld: The privilege to delete object instance ");
  EXPECT_TRUE(refused != std::string::npos && refused < b.find("\ntried\n")) << all();
  EXPECT_EQ(std::string::npos, b.find("deleted")) << all();
  inOrder("C", {"removed", "resigned"});
  EXPECT_EQ(1u, count("C", "removed")) << all();
}

TEST_F(OwnershipScenario, DivestituresAcquisitionsReleaseRequestsCancellationsAndResignations) {
  federate("A", {"publish:PayRate,YearsOfService,HomeNumber", "register", "await:" + file("ready"), "query:PayRate",
                 "divest:PayRate", "query:PayRate", "await:" + file("b.got.pay"), "query:PayRate",
                 "expect:release YearsOfService please", "deny:YearsOfService", "say:denied",
                 "await:" + file("b.cancelled"), "query:YearsOfService", "divest-if-wanted:YearsOfService",
                 "say:checked", "expect:release YearsOfService again", "divest-if-wanted:YearsOfService",
                 "divest-negotiated:HomeNumber:maybe", "cancel-divestiture:HomeNumber", "query:HomeNumber",
                 "say:kept", "await:" + file("b.left"), "resign:5", "resign:2", "resign:0"});
  federate("B", {"publish:PayRate,YearsOfService,HomeNumber", "subscribe:PayRate", "discovered", "say:ready",
                 "expect:assume PayRate ", "await:" + file("a.queried"), "acquire-if-available:PayRate", "expect:acquired PayRate ", "owns:PayRate",
                 "say:got pay", "acquire-if-available:YearsOfService", "expect:unavailable YearsOfService",
                 "acquire:YearsOfService:please", "await:" + file("denied"), "cancel-acquisition:YearsOfService",
                 "expect:cancelled YearsOfService", "say:cancel done", "await:" + file("checked"),
                 "acquire:YearsOfService:again",
                 "expect:acquired YearsOfService again", "owns:YearsOfService", "expect:assume HomeNumber maybe",
                 "await:" + file("kept"), "acquire:HomeNumber:late", "resign:0", "resign:4"});
  federate("C", {"subscribe:PayRate", "discovered", "query:PayRate", "say:ready", "await:" + file("b.got.pay"),
                 "query:PayRate", "await:" + file("a.left"), "query:PayRate", "resign:2"});
  told("B", "ready");
  told("C", "ready");
  go("ready");
  // A hears that nobody owns PayRate before B may take it.
  told("A", "owner PayRate none");
  go("a.queried");
  told("B", "got pay");
  go("b.got.pay");
  told("A", "denied");
  go("denied");
  told("B", "cancel done");
  go("b.cancelled");
  told("A", "checked");
  go("checked");
  told("A", "kept");
  go("kept");
  told("B", "resigned");
  go("b.left");
  told("A", "resigned");
  go("a.left");
  finish();
  // Callbacks are written when they come, also while a step waits for something else: each list
  // holds lines whose order the script fixes.
  inOrder("A", {"owner PayRate A", "owner PayRate none", "owner PayRate B", "denied", "owner YearsOfService A",
                "divested ", "checked", "divested YearsOfService", "owner HomeNumber A",
                "resign refused FederateOwnsAttributes", "resign refused FederateOwnsAttributes", "resigned"});
  inOrder("A", {"release YearsOfService please", "denied"});
  inOrder("A", {"checked", "release YearsOfService again", "divested YearsOfService"});
  inOrder("B", {"assume PayRate ", "acquired PayRate ", "owns PayRate yes", "unavailable YearsOfService",
                "cancelled YearsOfService", "acquired YearsOfService again", "assume HomeNumber maybe",
                "resign refused OwnershipAcquisitionPending", "resigned"});
  inOrder("B", {"acquired YearsOfService again", "owns YearsOfService yes"});
  inOrder("C", {"owner PayRate A", "owner PayRate B", "owner PayRate none", "resigned"});
  // crc saw the release denied and kept the request until its cancel.
  const std::string log = federation->crcLog();
  EXPECT_NE(std::string::npos, log.find("denies the release of 1 attributes")) << log;
}

}  // namespace
