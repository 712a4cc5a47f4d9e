// A federation whose object model delays the evaluation of subscriptions: every update goes to
// every other member, and each judges it itself. An owner that is alone in the federation, or
// beside a member that subscribes nothing, updates all the same (reliably, with and without
// regions, with and without data distribution management, from either interface); the member
// that subscribes nothing reflects nothing, and one that joins later and subscribes reflects
// what the owner updates from then on. Federate programs (built as users build them) through
// crc, on one host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/Federation.h"
#include "tests/support/Process.h"
#include "tests/support/TestFom.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;

namespace {

const char* const kRegions2010 = ZORV_TEST_BINARY_DIR "/bin/region_federate";
const char* const kRegions2000 = ZORV_TEST_BINARY_DIR "/bin/region2000_federate";

std::string cwd() {
  char buffer[4096] = {};
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

// How the owner registers and the subscriber subscribes: without data distribution management,
// with it but without regions, and with regions that overlap.
enum class Form { Plain, DefaultRegion, Regions };

struct Row {
  const char* label;
  bool api2000;  // owner, peer and subscriber are federates of the 2000 interface
  Form form;
  bool beside;  // a member that subscribes nothing is joined before the owner
};

std::string rowName(const ::testing::TestParamInfo<Row>& info) { return info.param.label; }

class DelayedEvaluation : public ::testing::TestWithParam<Row> {};

TEST_P(DelayedEvaluation, AnOwnerUpdatesAloneOrBesideAMemberThatSubscribesNothing) {
  const Row& row = GetParam();
  const std::string dir = cwd();
  // The test restaurant with the switch on (the 2000 form has no such switch: a 2010 federate
  // creates the federation, and the others join it).
  std::string fom = zorv::test::readTextFile(zorv::test::kRestaurantFom);
  const std::string off = "<delaySubscriptionEvaluation isEnabled=\"false\"/>";
  const std::size_t at = fom.find(off);
  ASSERT_NE(std::string::npos, at);
  fom.replace(at, off.size(), "<delaySubscriptionEvaluation isEnabled=\"true\"/>");
  const std::string module = dir + "/delayed.xml";
  ASSERT_TRUE(zorv::test::writeTextFile(module, fom));

  FederationConfig config;
  config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n"
               "RTI_SERVICES.USE_DDM=" +
               std::string(row.form == Form::Plain ? "НЕТ" : "ДА") + "\n";
  Federation federation(config);
  ASSERT_TRUE(federation.startCrc());
  federation.start("creator", kRegions2010, {"create:Lone:" + module});
  ASSERT_EQ(0, federation.finish("creator", 60000)) << federation.output("creator");

  const char* program = row.api2000 ? kRegions2000 : kRegions2010;
  const auto told = [&](const std::string& name, const std::string& text) {
    return federation.waitFor(name, text, 60000);
  };
  if (row.beside) {
    federation.start("peer", program, {"join:Lone:peer", "say:ready", "await:" + dir + "/done", "show", "resign"});
    ASSERT_TRUE(told("peer", "ready")) << federation.output("peer");
  }
  std::vector<std::string> owner{"join:Lone:owner", "publish-soda"};
  if (row.form == Form::Regions)
    owner.insert(owner.end(), {"region:upd:BarQuantity:0:10", "register-with:upd"});
  else
    owner.push_back("register");
  owner.insert(owner.end(), {"update:1:5", "update-until:" + dir + "/seen", "await:" + dir + "/done", "resign"});
  federation.start("owner", program, owner);
  ASSERT_TRUE(told("owner", "updated 1 5")) << federation.output("owner");

  std::vector<std::string> subscriber{"join:Lone:subscriber"};
  if (row.form == Form::Regions)
    subscriber.insert(subscriber.end(), {"region:sub:BarQuantity:5:15", "subscribe-with:sub"});
  else
    subscriber.push_back("subscribe-soda");
  subscriber.insert(subscriber.end(), {"discovered", "first", "await:" + dir + "/done", "resign"});
  federation.start("subscriber", program, subscriber);
  EXPECT_TRUE(told("subscriber", "first ")) << federation.output("subscriber") << federation.output("owner");
  ASSERT_TRUE(zorv::test::writeTextFile(dir + "/seen", ""));
  EXPECT_TRUE(told("owner", "updated up to ")) << federation.output("owner");
  ASSERT_TRUE(zorv::test::writeTextFile(dir + "/done", ""));

  std::vector<std::string> names{"owner", "subscriber"};
  if (row.beside) names.push_back("peer");
  for (const std::string& name : names) {
    EXPECT_EQ(0, federation.finish(name)) << federation.output(name);
    EXPECT_EQ(std::string::npos, federation.output(name).find("error")) << federation.output(name);
  }
  // What reaches the member that subscribes nothing is dropped there.
  if (row.beside) {
    EXPECT_NE(std::string::npos, federation.output("peer").find("reflections none\n")) << federation.output("peer");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DelayedEvaluation,
    ::testing::Values(Row{"Alone2010", false, Form::Plain, false}, Row{"Beside2010", false, Form::Plain, true},
                      Row{"AloneDefaultRegion2010", false, Form::DefaultRegion, false},
                      Row{"BesideDefaultRegion2010", false, Form::DefaultRegion, true},
                      Row{"AloneRegions2010", false, Form::Regions, false},
                      Row{"BesideRegions2010", false, Form::Regions, true},
                      Row{"Alone2000", true, Form::Plain, false}, Row{"Beside2000", true, Form::Plain, true},
                      Row{"AloneDefaultRegion2000", true, Form::DefaultRegion, false},
                      Row{"BesideDefaultRegion2000", true, Form::DefaultRegion, true},
                      Row{"AloneRegions2000", true, Form::Regions, false},
                      Row{"BesideRegions2000", true, Form::Regions, true}),
    rowName);

}  // namespace
