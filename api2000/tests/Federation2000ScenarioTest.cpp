// Federations of 2000 federate programs (built as users build them, linked with zorvlink alone)
// against crc: two federates create from a 2000 document, join through busy answers, list,
// publish and subscribe with the relevance advisories under both callback models, synchronize,
// resign and destroy; a federate that disconnects while joined is resigned by the CRC with its
// directive, and its publisher hears that its subscriptions went; a federate whose time library
// makes no time cannot join, and the CRC hears that it left.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <string>
#include <vector>

#include "api2000/tests/Api2000TestSupport.h"
#include "tests/support/Federation.h"
#include "tests/support/Process.h"
#include "tests/support/TestFom.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;

namespace {

const char* const kFederate = ZORV_TEST_BINARY_DIR "/bin/federation2000_federate";
const char* const kNoTimeFederate = ZORV_TEST_BINARY_DIR "/bin/federation2000_notime_federate";

FederationConfig quick() {
  FederationConfig config;
  config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n";
  return config;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The text after `prefix` up to the end of its line.
std::string after(const std::string& text, const std::string& prefix) {
  const std::size_t at = text.find(prefix);
  if (at == std::string::npos) return "";
  const std::size_t start = at + prefix.size();
  return text.substr(start, text.find('\n', start) - start);
}

// The handle number of a "joined <handle> named <name>" line.
std::string handleOf(const std::string& output) {
  const std::string line = after(output, "joined ");
  return line.substr(0, line.find(' '));
}

// The LRC logs in the scenario's working folder.
std::string federateLogs(const Federation& federation) {
  std::string all;
  const std::string dir = federation.file("");
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strncmp(e->d_name, "lrc_", 4) == 0) all += zorv::test::readTextFile(dir + "/" + e->d_name);
    ::closedir(d);
  }
  return all;
}

bool touch(const std::string& path) { return zorv::test::writeTextFile(path, ""); }

// Our 2000 document names a DTD that is nowhere, as documents of that form do.
TEST(Federation2000Scenario, TwoFederatesCreateFromTheWorkshopDocumentJoinThroughBusyAnswersDeclareSynchronizeAndLeave) {
  Federation federation(quick());
  // The first two joins hear that the CRC is busy.
  ASSERT_TRUE(federation.startCrc({"--busy", "13=2"}));
  auto go = [&](const std::string& name) { return "await:" + federation.file(name); };

  federation.start("alpha", kFederate,
                   {"evoked", "create:Sample:" + zorv::test::kWorkshop2000, "join:Sample:alpha:Tester", "list",
                    "see:beta", "advise", "publish:Workpiece:Weight", "publishInteraction:Whistle",
                    "started:Workpiece", "on:Whistle", "register:ready", "registered:ready", "announced:ready",
                    go("achieve-alpha"), "achieve:ready", "synchronized:ready", "stopped:Workpiece", "off:Whistle",
                    "expect:SynchronizationPointLabelNotAnnounced:achieve:ready",
                    "expect:FederatesCurrentlyJoined:destroy:Sample", "gone:beta", "resign:5", "destroy:Sample",
                    "list", "settle:300"});
  ASSERT_TRUE(federation.waitFor("alpha", "ok join:Sample:alpha:Tester")) << federation.output("alpha");
  federation.start("beta", kFederate,
                   {"immediate", "join:Sample:beta:Tester", "see:alpha", "subscribe:Workpiece:Weight",
                    "subscribeInteraction:Whistle", "announced:ready", go("achieve-beta"), "achieve:ready",
                    "synchronized:ready", "unsubscribe:Workpiece", "unsubscribeInteraction:Whistle",
                    "expect:FederateAlreadyExecutionMember:join:Sample:beta:Tester", "resign:1", "settle:300"});
  for (const char* name : {"alpha", "beta"})
    ASSERT_TRUE(federation.waitFor(name, "announced ready")) << name << ":\n" << federation.output(name);

  // beta achieves first; the federation is synchronized only once alpha has achieved too.
  ASSERT_TRUE(touch(federation.file("achieve-beta")));
  ASSERT_TRUE(federation.waitFor("beta", "ok achieve:ready")) << federation.output("beta");
  EXPECT_EQ(std::string::npos, federation.output("beta").find("synchronized ready"));
  ASSERT_TRUE(touch(federation.file("achieve-alpha")));
  EXPECT_EQ(0, federation.finish("beta")) << federation.output("beta");
  EXPECT_EQ(0, federation.finish("alpha")) << federation.output("alpha");

  const std::string a = federation.output("alpha"), b = federation.output("beta");
  EXPECT_NE(std::string::npos, a.find("ok join:Sample:alpha:Tester\nlist Sample=\n")) << a;
  EXPECT_EQ(handleOf(a), after(b, "sees alpha ").substr(0, handleOf(a).size())) << b;
  EXPECT_EQ(handleOf(b), after(a, "sees beta ").substr(0, handleOf(b).size())) << a;
  EXPECT_NE(std::string::npos, after(a, "joined ").find("named alpha")) << a;
  for (const std::string* out : {&a, &b}) EXPECT_EQ(1u, count(*out, "synchronized ready\n")) << *out;
  EXPECT_NE(std::string::npos, a.find("achieve:ready refused SynchronizationPointLabelNotAnnounced")) << a;
  EXPECT_NE(std::string::npos, a.find("destroy:Sample refused FederatesCurrentlyJoined")) << a;
  EXPECT_NE(std::string::npos, b.find("join:Sample:beta:Tester refused FederateAlreadyExecutionMember")) << b;
  EXPECT_NE(std::string::npos, a.find("ok destroy:Sample\nlist\n")) << a;
  // The publisher (evoked) heard of the subscriber once each way.
  for (const char* advisory : {"ok started:Workpiece", "ok on:Whistle", "ok stopped:Workpiece", "ok off:Whistle"})
    EXPECT_EQ(1u, count(a, advisory)) << a;

  const std::string log = federation.crcLog();
  // alpha's join went three times (twice busy), beta's once; no word carries the 2010 flag.
  EXPECT_EQ(4u, count(log, "Message type 13,")) << log;
  EXPECT_EQ(4u, count(log, "ints [512]; names [\"Sample\", \"Tester\",")) << log;
  for (const auto& [handle, action] : std::vector<std::pair<std::string, int>>{{handleOf(b), 1}, {handleOf(a), 5}}) {
    const std::string line = after(log, "Federate " + handle + " left federation execution \"Sample\"");
    EXPECT_NE(std::string::npos, line.find("with resign action " + std::to_string(action) + ";")) << line;
  }
}

TEST(Federation2000Scenario, OurOwnDocumentTwoFederationsInOrderAndADisconnectWhileJoined) {
  Federation federation(quick());
  ASSERT_TRUE(federation.startCrc());
  const std::string harbour = federation.file("harbour.xml");
  ASSERT_TRUE(zorv::test::writeTextFile(harbour, a2000::kHarbourDocument));

  federation.start("alpha", kFederate,
                   {"immediate", "create:Harbour:" + harbour, "create:Anchorage:" + harbour, "list",
                    "join:Harbour:alpha:Pilot", "see:beta", "advise", "publish:Ship:Position+Cargo",
                    "publishInteraction:Signal", "started:Ship", "on:Signal", "register:pair:alpha+beta",
                    "registered:pair", "announced:pair", "achieve:pair", "synchronized:pair", "stopped:Ship",
                    "off:Signal", "gone:beta", "resign:5",
                    "destroy:Harbour", "destroy:Anchorage", "list"});
  ASSERT_TRUE(federation.waitFor("alpha", "ok join:Harbour:alpha:Pilot")) << federation.output("alpha");
  federation.start("beta", kFederate,
                   {"evoked", "join:Harbour:beta:Tug", "see:alpha", "subscribe:Ship:Cargo",
                    "subscribeInteraction:Signal", "announced:pair", "achieve:pair",
                    "synchronized:pair", "disconnect", "expect:NotConnected:list"});
  EXPECT_EQ(0, federation.finish("beta")) << federation.output("beta");
  EXPECT_EQ(0, federation.finish("alpha")) << federation.output("alpha");

  const std::string a = federation.output("alpha"), b = federation.output("beta");
  // Each name once, in the order of its characters.
  EXPECT_NE(std::string::npos, a.find("ok create:Anchorage:" + harbour + "\nlist Anchorage= Harbour=\n")) << a;
  EXPECT_NE(std::string::npos, a.find("ok destroy:Anchorage\nlist\n")) << a;
  for (const std::string* out : {&a, &b}) EXPECT_EQ(1u, count(*out, "synchronized pair\n")) << *out;
  EXPECT_NE(std::string::npos, b.find("list refused NotConnected")) << b;
  // The publisher (immediate) heard of beta's subscriptions, and that they went with beta.
  for (const char* advisory : {"ok started:Ship", "ok on:Signal", "ok stopped:Ship", "ok off:Signal"})
    EXPECT_EQ(1u, count(a, advisory)) << a;
  // beta left by its disconnect alone, with the federation's directive.
  const std::string log = federation.crcLog();
  const std::string line = after(log, "Federate " + handleOf(b) + " left federation execution \"Harbour\"");
  EXPECT_NE(std::string::npos, line.find("with resign action 1;")) << log;
  EXPECT_EQ(1u, count(log, "Message type 16,")) << log;
}

TEST(Federation2000Scenario, AJoinWhoseTimeFactoryMakesNoTimeIsTakenBackAtTheCrc) {
  Federation federation(quick());
  ASSERT_TRUE(federation.startCrc());
  const std::string harbour = federation.file("harbour.xml");
  ASSERT_TRUE(zorv::test::writeTextFile(harbour, a2000::kHarbourDocument));
  federation.start("late", kNoTimeFederate,
                   {"evoked", "create:Harbour:" + harbour,
                    "expect:CouldNotCreateLogicalTimeFactory:join:Harbour:late:Pilot", "list", "destroy:Harbour",
                    "list"});
  EXPECT_EQ(0, federation.finish("late")) << federation.output("late");
  const std::string out = federation.output("late");
  EXPECT_NE(std::string::npos, out.find("join:Harbour:late:Pilot refused CouldNotCreateLogicalTimeFactory")) << out;
  EXPECT_NE(std::string::npos, out.find("ok destroy:Harbour\nlist\n")) << out;
  const std::string log = federation.crcLog();
  EXPECT_EQ(1u, count(log, "Message type 16,")) << log;
  EXPECT_NE(std::string::npos, log.find("left federation execution \"Harbour\"")) << log;
  EXPECT_NE(std::string::npos, federateLogs(federation).find("makes no time")) << federateLogs(federation);
}

}  // namespace
