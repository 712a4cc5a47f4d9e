// An owner's updates do not wait for a subscriber that has not announced itself to the owner yet
// while what is held for it stays below its bound (8192 messages; far fewer here): what goes to it
// is held, and reaches it, in order and once, when it announces itself. Here the
// subscriber subscribes and at once stops itself (SIGSTOP), before the central component has told
// it of the owner's instance, so that it cannot announce itself while the owner updates, before
// the owner's updates begin or while they run. The owner keeps updating; a steady subscriber gets
// every update as it goes; once the owner has held some for the stopped one, the stopped one is
// continued and must get what was sent while it was stopped and everything after, each once and in
// order, up to the owner's last; the owner never waits for it nor drops what it held.
// Federate programs of both interfaces (as users build them), with and without regions, through
// crc on one host. Where the subscriber stops before the updates, the owner's first thousand go as
// fast as they can. How long that loop and the owner's longest call took is printed: figures,
// never checks.
#include <gtest/gtest.h>

#include <signal.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/Federation.h"
#include "tests/support/Process.h"
#include "tests/support/TestFom.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;
using zorv::test::waitUntil;

namespace {

const char* const kRegions2010 = ZORV_TEST_BINARY_DIR "/bin/region_federate";
const char* const kRegions2000 = ZORV_TEST_BINARY_DIR "/bin/region2000_federate";

// The part of the Restaurant object model the region federate uses, in the 2000 form.
const char* const kRestaurant2000 = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<objectModel name="Restaurant" version="1.0" type="FOM">
<objects>
  <objectClass name="HLAobjectRoot" sharing="Neither">
    <attribute name="HLAprivilegeToDeleteObject" transportation="HLAreliable" order="TimeStamp" dimensions="NA"/>
    <objectClass name="Food" sharing="Neither">
      <objectClass name="Drink" sharing="Subscribe">
        <attribute name="NumberCups" transportation="HLAreliable" order="Receive" dimensions="BarQuantity"/>
        <objectClass name="Soda" sharing="PublishSubscribe">
          <attribute name="Flavor" transportation="HLAreliable" order="Receive" dimensions="SodaFlavor BarQuantity"/>
        </objectClass>
      </objectClass>
    </objectClass>
  </objectClass>
</objects>
<interactions>
  <interactionClass name="HLAinteractionRoot" sharing="Neither" transportation="HLAreliable" order="Receive">
    <interactionClass name="CustomerTransactions" sharing="Neither" transportation="HLAreliable" order="Receive">
      <interactionClass name="FoodServed" sharing="PublishSubscribe" transportation="HLAreliable" order="Receive">
        <interactionClass name="MainCourseServed" sharing="PublishSubscribe" transportation="HLAreliable" order="Receive" dimensions="WaiterId">
          <parameter name="TemperatureOk"/>
          <parameter name="AccuracyOk"/>
        </interactionClass>
      </interactionClass>
    </interactionClass>
  </interactionClass>
</interactions>
<dimensions>
  <dimension name="SodaFlavor" upperBound="3" value="[0..3)"/>
  <dimension name="BarQuantity" upperBound="25" value="[0)"/>
  <dimension name="WaiterId" upperBound="20" value="Excluded"/>
</dimensions>
<transportations>
  <transportation name="HLAreliable"/>
  <transportation name="HLAbestEffort"/>
</transportations>
</objectModel>
)xml";

// What the owner's log says when it starts holding what goes to a subscriber, after "Federate <handle>".
const char* const kHeld = "receives attributes of object instance";
// What a federate's log says of its handle when it joins.
const char* const kWithHandle = "\" of type Waiter with handle ";

struct Row {
  const char* what;
  bool owner2000, stopped2000;
  bool regions;
  // The stopped subscriber stops before the owner's updates begin; else while they run.
  bool before;
};

const Row kRows[] = {
    {"2010, stopped before the updates", false, false, false, true},
    {"2000, stopped while they run", true, true, false, false},
    {"a 2010 owner and a 2000 subscriber, stopped while they run", false, true, false, false},
    {"a 2000 owner and a 2010 subscriber, stopped before the updates", true, false, false, true},
    {"2010 with regions, stopped while they run", false, false, true, false},
    {"2000 with regions, stopped before the updates", true, true, true, true},
};

// The process's state letter from /proc ('T' stopped), '?' when it cannot be read.
char stateOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t at = all.rfind(") ");
  return at == std::string::npos || at + 2 >= all.size() ? '?' : all[at + 2];
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class HeldUpdates : public ::testing::TestWithParam<Row> {};

TEST_P(HeldUpdates, AStoppedSubscriberHoldsUpNoOwnersCallAndOnceContinuedGetsTheUpdatesInOrder) {
  const Row& row = GetParam();
  FederationConfig config;
  // The longest the owner holds for a subscriber; a slow federate is slow, not lost, and a stopped
  // one not lost either for as long as the scenario takes on a busy machine (its rings fill while
  // it stands); the owner's information lines show when it holds.
  config.crc = "CRC.TRANSPORT_DEADLOCK_TIMEOUT=600000\n";
  config.pdex = "PDEX.TRANSPORT_DEADLOCK_TIMEOUT=600000\nPDEX.TCP_SOCKET_ATTEMPTS=0\n";
  config.lrc = std::string("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n"
                           "LRC.TRANSPORT_DEADLOCK_TIMEOUT=600000\n"
                           "LRC.PENDING_CRC_DATA_TIMEOUT=10000\nLRC.LOG_LEVEL_CONSOLE=ИНФОРМАЦИОННОЕ\n") +
               (row.regions ? "RTI_SERVICES.USE_DDM=ДА\n" : "");
  Federation federation(config);
  // A stopped federate sends no heartbeats: crc gives it longer than the scenario takes.
  ASSERT_TRUE(federation.startCrc({"--heartbeat-timeout", "600000"}));
  const std::string document = federation.file("restaurant2000.xml");
  ASSERT_TRUE(zorv::test::writeTextFile(document, kRestaurant2000));
  const std::string warm = federation.file("warm"), go = federation.file("go"), stop = federation.file("stop"),
                    last = federation.file("last"), done = federation.file("done");
  const std::vector<std::string> subscribe =
      row.regions ? std::vector<std::string>{"region:sub:BarQuantity:5:15", "subscribe-with:sub"}
                  : std::vector<std::string>{"subscribe-soda"};

  // The owner registers once an interaction of the steady subscriber's has reached it: what the
  // steady one subscribes goes to the owner ahead of it, so that the owner addresses its first
  // update to it, or holds it for it.
  std::vector<std::string> owner{"create:Held:" + (row.owner2000 ? document : zorv::test::kRestaurantFom),
                                 "join:Held:owner", "publish-soda", "subscribe-course", "say:published", "warm"};
  if (row.regions)
    owner.insert(owner.end(), {"region:upd:BarQuantity:0:10", "register-with:upd"});
  else
    owner.push_back("register");
  // A loop of a thousand updates as fast as they go, held for the stopped subscriber.
  if (row.before) owner.insert(owner.end(), {"await:" + go, "timed-update:1000"});
  owner.insert(owner.end(), {"update-until:" + stop, "await:" + done, "resign"});
  std::vector<std::string> steady{"join:Held:steady"};
  steady.insert(steady.end(), subscribe.begin(), subscribe.end());
  steady.insert(steady.end(), {"publish-course", "say:subscribed", "send-until:" + warm, "discovered", "run:@" + last,
                               "await:" + done, "resign"});
  std::vector<std::string> stopped{"join:Held:stopped"};
  stopped.insert(stopped.end(), subscribe.begin(), subscribe.end());
  stopped.insert(stopped.end(), {"stop", "discovered", "first", "run:@" + last, "await:" + done, "resign"});

  auto report = [&] {
    return "owner:\n" + federation.output("owner") + "steady:\n" + federation.output("steady") + "stopped:\n" +
           federation.output("stopped");
  };
  federation.start("owner", row.owner2000 ? kRegions2000 : kRegions2010, owner);
  ASSERT_TRUE(federation.waitFor("owner", "published", 60000)) << report();
  federation.start("steady", row.stopped2000 ? kRegions2010 : kRegions2000, steady);
  ASSERT_TRUE(federation.waitFor("owner", "warm", 60000)) << report();
  ASSERT_TRUE(zorv::test::writeTextFile(warm, ""));
  ASSERT_TRUE(federation.waitFor("owner", "registered", 60000)) << report();
  if (!row.before) {
    ASSERT_TRUE(federation.waitFor("owner", "updating", 60000)) << report();
  }
  zorv::test::Child& child = federation.start("stopped", row.stopped2000 ? kRegions2000 : kRegions2010, stopped);
  ASSERT_TRUE(waitUntil([&] { return stateOf(child.pid()) == 'T'; }, 60000)) << report();
  // Its handle, from its log's join line: the owner's hold for it names it.
  const std::string joinedAs = federation.output("stopped");
  const std::size_t handleAt = joinedAs.find(kWithHandle);
  ASSERT_NE(std::string::npos, handleAt) << report();
  const std::string heldForStopped =
      "Federate " + std::to_string(std::strtoul(joinedAs.c_str() + handleAt + std::strlen(kWithHandle), nullptr, 10)) +
      " " + kHeld;
  if (row.before) {
    ASSERT_TRUE(zorv::test::writeTextFile(go, ""));
  }

  // The owner holds for the stopped subscriber (not only for the steady one, which may not have
  // announced itself yet either), and goes on updating meanwhile. (A subscriber that
  // announced itself in the instant between its subscription and its stop is an addressee like
  // any other, or with regions waits for the owner's answer to its announcement before it is
  // one: then nothing is held, and the owner updates on all the same.)
  const std::size_t stoppedAt = federation.output("owner").size();
  const auto since = [&](std::size_t from, const std::string& part) {
    const std::string now = federation.output("owner");
    return from >= now.size() ? 0 : occurrences(now.substr(from), part);
  };
  ASSERT_TRUE(waitUntil(
      [&] {
        return federation.output("owner").find(heldForStopped) != std::string::npos ||
               since(stoppedAt, "updating ") >= 30;
      },
      120000))
      << "the owner stopped updating\n"
      << report();
  const std::size_t heldAt = federation.output("owner").find(heldForStopped);
  const bool held = heldAt != std::string::npos;
  if (held) {
    ASSERT_TRUE(waitUntil([&] { return since(heldAt, "updating ") >= 2; }, 60000)) << report();
  } else {
    std::cout << "[ note     ] the stopped subscriber announced itself before it stopped" << std::endl;
  }
  // The last value the owner had sent by the time the subscriber goes on, as far as it said.
  const auto lastSaid = [&] {
    const std::string now = federation.output("owner");
    const std::size_t at = now.rfind("updating ");
    return at == std::string::npos ? 0ul : std::strtoul(now.c_str() + at + 9, nullptr, 10);
  };
  const unsigned long beforeContinued = lastSaid();
  child.signal(SIGCONT);
  // It gets what was held for it at once, and the owner's updates go on reaching it.
  ASSERT_TRUE(federation.waitFor("stopped", "first ", 60000)) << report();
  ASSERT_TRUE(zorv::test::writeTextFile(stop, ""));
  ASSERT_TRUE(federation.waitFor("owner", "updated up to ", 60000)) << report();
  const std::string out = federation.output("owner");
  const auto figure = [&](const std::string& start) {
    const std::size_t from = out.find(start);
    if (from != std::string::npos)
      std::cout << "[ figure   ] " << row.what << ": " << out.substr(from, out.find('\n', from) - from) << std::endl;
  };
  figure("loop of ");
  figure("updated up to ");
  const unsigned long updates = std::strtoul(out.c_str() + out.find("updated up to ") + 14, nullptr, 10);
  ASSERT_GT(updates, 0u) << report();
  // Whole when it appears: the subscribers read it as soon as it exists.
  ASSERT_TRUE(zorv::test::writeTextFile(last + ".part", std::to_string(updates) + "\n"));
  ASSERT_EQ(0, std::rename((last + ".part").c_str(), last.c_str()));

  const std::string runEnd = ".." + std::to_string(updates) + "\n";
  EXPECT_TRUE(federation.waitFor("stopped", runEnd, 60000)) << report();
  EXPECT_TRUE(federation.waitFor("steady", "run 1" + runEnd, 60000)) << report();
  if (held) {
    // What was sent while it was stopped reached it.
    const std::string got = federation.output("stopped");
    const unsigned long first = std::strtoul(got.c_str() + got.find("first ") + 6, nullptr, 10);
    EXPECT_LE(first, beforeContinued) << report();
  }
  ASSERT_TRUE(zorv::test::writeTextFile(done, ""));
  for (const char* name : {"stopped", "steady", "owner"}) EXPECT_EQ(0, federation.finish(name, 60000)) << report();
  for (const char* name : {"stopped", "steady", "owner"})
    EXPECT_EQ(std::string::npos, federation.output(name).find("error ")) << report();
  // The owner never waited for it, nor dropped what it held.
  EXPECT_EQ(std::string::npos, out.find("did not announce itself to this owner")) << report();
}

INSTANTIATE_TEST_SUITE_P(Rows, HeldUpdates, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

}  // namespace
