// Data distribution management between federate programs of the 2000 interface (the home's
// headers, zorvlink alone) through crc: an owner registers a soda with an update region, a
// subscriber with an overlapping subscription region discovers it and reflects exactly what is
// sent while the regions overlap, with the owner's region conveyed, as the owner moves its
// region away and back; interactions with regions reach exactly the subscribers whose regions
// overlap; update requests with regions reach only the owners whose regions overlap. And a 2010
// federate and a 2000 federate exchange updates and interactions with regions in one federation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "api2000/tests/Api2000TestSupport.h"
#include "tests/support/Federation.h"
#include "tests/support/Process.h"

using zorv::test::currentDir;
using zorv::test::Federation;
using zorv::test::FederationConfig;
using zorv::test::waitUntil;

namespace {

const char* const kRegions2000 = ZORV_TEST_BINARY_DIR "/bin/region2000_federate";
const char* const kRegions2010 = ZORV_TEST_BINARY_DIR "/bin/region_federate";

// The part of the Restaurant object model the region federate uses, in the 2000 form, with its
// dimensions and the switch that conveys the senders' regions.
const std::string kRestaurant2000 = a2000::document2000("Restaurant", R"xml(
    <objectClass name="Food" sharing="Neither">
      <objectClass name="Drink" sharing="Subscribe">
        <attribute name="NumberCups" transportation="HLAreliable" order="Receive" dimensions="BarQuantity"/>
        <objectClass name="Soda" sharing="PublishSubscribe">
          <attribute name="Flavor" transportation="HLAreliable" order="Receive" dimensions="SodaFlavor BarQuantity"/>
        </objectClass>
      </objectClass>
    </objectClass>
)xml", R"xml(
    <interactionClass name="CustomerTransactions" sharing="Neither" transportation="HLAreliable" order="Receive">
      <interactionClass name="FoodServed" sharing="PublishSubscribe" transportation="HLAreliable" order="Receive">
        <interactionClass name="MainCourseServed" sharing="PublishSubscribe" transportation="HLAreliable" order="Receive" dimensions="WaiterId">
          <parameter name="TemperatureOk"/>
          <parameter name="AccuracyOk"/>
        </interactionClass>
      </interactionClass>
    </interactionClass>
)xml", R"xml(
<dimensions>
  <dimension name="SodaFlavor" upperBound="3" value="[0..3)"/>
  <dimension name="BarQuantity" upperBound="25" value="[0)"/>
  <dimension name="WaiterId" upperBound="20" value="Excluded"/>
</dimensions>
)xml", R"xml(
<switches conveyRegionDesignatorSets="Enabled"/>
)xml");

const std::string kDdm = "RTI_SERVICES.USE_DDM=ДА\n";

class RegionFlow2000 : public ::testing::Test {
 protected:
  void SetUp() override {
    FederationConfig config;
    config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n" + kDdm;
    federation = std::make_unique<Federation>(config);
    ASSERT_TRUE(federation->startCrc());
    document = currentDir() + "/restaurant2000.xml";
    ASSERT_TRUE(zorv::test::writeTextFile(document, kRestaurant2000));
  }

  // A 2000 federate that creates the federation from the 2000 document (or finds it) and joins.
  void run(const std::string& name, std::vector<std::string> steps) {
    steps.insert(steps.begin(), {"create:Regions:" + document, "join:Regions:" + name});
    federation->start(name, kRegions2000, steps);
  }

  bool told(const std::string& name, const std::string& text) { return federation->waitFor(name, text, 60000); }

  // Waits for the text in the federate's output (or an error of any of them), then writes the file.
  bool handshake(const std::string& name, const std::string& text, const std::string& file,
                 const std::vector<std::string>& all) {
    const bool seen = waitUntil(
        [&] {
          if (federation->output(name).find(text) != std::string::npos) return true;
          for (const std::string& n : all)
            if (federation->output(n).find("error") != std::string::npos) return true;
          return false;
        },
        60000);
    if (!seen || federation->output(name).find(text) == std::string::npos) return false;
    return zorv::test::writeTextFile(file, "");
  }

  std::unique_ptr<Federation> federation;
  std::string document;
};

TEST_F(RegionFlow2000, ASubscriberReflectsExactlyWhatIsSentWhileTheRegionsOverlap) {
  const std::string dir = currentDir();
  // Each move is followed by the advisory that shows the subscriber's answer has arrived, so that
  // every update is sent in a known scope; the owner moves only once the subscriber has had what
  // went before (the files).
  run("owner", {"publish-course", "publish-soda", "region:upd:BarQuantity:0:10", "register-with:upd", "updates-on",
                "update:0:5", "await:" + dir + "/f1", "move:upd:20:25", "updates-off", "update:100:5", "send:fence1",
                "await:" + dir + "/f2", "move:upd:0:10", "updates-on", "update:1000:1", "await:" + dir + "/done",
                "resign"});
  run("subscriber", {"subscribe-course", "region:sub:BarQuantity:5:15", "subscribe-with:sub", "discovered", "in-scope",
                     "reflected:4", "sent-region", "out-of-scope", "received:fence1", "in-scope", "reflected:1000",
                     "sent-region", "await:" + dir + "/done", "resign"});
  const std::vector<std::string> all{"owner", "subscriber"};
  EXPECT_TRUE(handshake("subscriber", "reflections 0,1,2,3,4\n", dir + "/f1", all)) << federation->output("subscriber")
                                                                                   << federation->output("owner");
  EXPECT_TRUE(handshake("subscriber", "interactions fence1\n", dir + "/f2", all)) << federation->output("subscriber");
  EXPECT_TRUE(handshake("subscriber", "reflections 0,1,2,3,4,1000\n", dir + "/done", all))
      << federation->output("subscriber") << federation->output("owner");
  zorv::test::writeTextFile(dir + "/done", "");
  EXPECT_EQ(0, federation->finish("subscriber")) << federation->output("subscriber");
  EXPECT_EQ(0, federation->finish("owner")) << federation->output("owner");
  const std::string out = federation->output("subscriber");
  // The updates sent while the owner's region lay at [20, 25) never arrive; the reflections name
  // the owner's region with its bounds of the moment.
  EXPECT_NE(std::string::npos, out.find("discovered\nin scope\nreflections 0,1,2,3,4\nsent region 0..10\nout of scope\n"
                                        "interactions fence1\nin scope\nreflections 0,1,2,3,4,1000\n"
                                        "sent region 0..10\n"))
      << out;
  EXPECT_EQ(std::string::npos, out.find("error")) << out;
  EXPECT_EQ(std::string::npos, federation->output("owner").find("error")) << federation->output("owner");
}

TEST_F(RegionFlow2000, InteractionsWithRegionsReachExactlyTheOverlappingSubscribers) {
  const std::string warm = currentDir() + "/warm", done = currentDir() + "/interactions.done";
  // Sent: "r" with the sender's region [0, 10) on WaiterId, "e" with an empty region set (the
  // default region, which this dimension excludes), "p" without regions; "p" comes last and
  // reaches everyone. Those sent with regions come in the form with the sender's regions.
  struct Receiver {
    const char* name;
    std::vector<std::string> subscribe;
    const char* expected;
    const char* forms;
  } receivers[] = {
      {"overlapping", {"region:mine:WaiterId:5:15", "subscribe-course-with:mine"}, "interactions r,e,p",
       "forms r:regions0,e:regions0,p:plain"},
      {"disjoint", {"region:mine:WaiterId:15:20", "subscribe-course-with:mine"}, "interactions e,p",
       "forms e:regions0,p:plain"},
      {"plain", {"subscribe-course"}, "interactions r,e,p", "forms r:regions0,e:regions0,p:plain"},
  };
  std::vector<std::string> all{"sender"};
  for (const Receiver& r : receivers) {
    std::vector<std::string> steps = r.subscribe;
    steps.insert(steps.end(), {"warm", "received:p", "forms", "await:" + done, "resign"});
    run(r.name, steps);
    all.push_back(r.name);
  }
  run("sender", {"publish-course", "region:out:WaiterId:0:10", "send-until:" + warm, "send-with:out:r",
                 "send-with:-:e", "send:p", "await:" + done, "resign"});
  for (const Receiver& r : receivers) ASSERT_TRUE(told(r.name, "warm")) << federation->output(r.name);
  zorv::test::writeTextFile(warm, "");
  for (const Receiver& r : receivers) EXPECT_TRUE(told(r.name, "forms ")) << federation->output(r.name);
  zorv::test::writeTextFile(done, "");
  for (const Receiver& r : receivers) {
    EXPECT_EQ(0, federation->finish(r.name)) << federation->output(r.name);
    const std::string out = federation->output(r.name);
    EXPECT_NE(std::string::npos, out.find(std::string(r.expected) + "\n")) << r.name << ": " << out;
    EXPECT_NE(std::string::npos, out.find(std::string(r.forms) + "\n")) << r.name << ": " << out;
  }
  EXPECT_EQ(0, federation->finish("sender")) << federation->output("sender");
}

TEST_F(RegionFlow2000, RequestsWithRegionsReachOnlyTheOverlappingOwners) {
  const std::string done = currentDir() + "/requests.done";
  run("inside", {"publish-soda", "region:upd:BarQuantity:0:10", "register-with:upd", "say:ready", "provided:t2",
                 "await:" + done, "resign"});
  run("outside", {"publish-soda", "region:upd:BarQuantity:20:25", "register-with:upd", "say:ready", "provided:t2",
                  "await:" + done, "resign"});
  ASSERT_TRUE(told("inside", "ready")) << federation->output("inside");
  ASSERT_TRUE(told("outside", "ready")) << federation->output("outside");
  // The second request covers both owners and fences the first.
  run("requester", {"region:ask:BarQuantity:5:15", "region:all:BarQuantity:0:25", "request-with:ask:t1",
                    "request-with:all:t2", "await:" + done, "resign"});
  EXPECT_TRUE(told("inside", "provides ")) << federation->output("inside");
  EXPECT_TRUE(told("outside", "provides ")) << federation->output("outside");
  zorv::test::writeTextFile(done, "");
  for (const char* name : {"inside", "outside", "requester"})
    EXPECT_EQ(0, federation->finish(name)) << federation->output(name);
  EXPECT_NE(std::string::npos, federation->output("inside").find("provides t1,t2\n")) << federation->output("inside");
  EXPECT_NE(std::string::npos, federation->output("outside").find("provides t2\n")) << federation->output("outside");
}

// The 2000 federate makes the federation from the 2000 document, which conveys the senders'
// regions, and owns a soda in a region the 2010 federate subscribes through, then moves it away;
// the 2010 federate sends an interaction with a region that reaches the 2000 one.
TEST_F(RegionFlow2000, A2010AndA2000FederateMeetThroughTheirRegions) {
  const std::string dir = currentDir();
  for (const char* f : {"/f1", "/warm", "/done"}) ::unlink((dir + f).c_str());
  federation->start("classic", kRegions2000,
                    {"create:Mixed:" + document, "join:Mixed:classic", "region:mine:WaiterId:5:15",
                     "subscribe-course-with:mine", "publish-soda", "region:upd:BarQuantity:0:10", "register-with:upd",
                     "updates-on", "update:0:5", "await:" + dir + "/f1", "move:upd:20:25", "updates-off",
                     "update:100:5", "warm", "received:r", "forms", "await:" + dir + "/done", "resign"});
  ASSERT_TRUE(told("classic", "registered")) << federation->output("classic");
  federation->start("modern", kRegions2010,
                    {"join:Mixed:modern", "publish-course", "region:sub:BarQuantity:5:15", "subscribe-with:sub",
                     "region:out:WaiterId:0:10", "discovered", "in-scope", "reflected:4", "sent-region", "out-of-scope",
                     "send-until:" + dir + "/warm", "send-with:out:r", "await:" + dir + "/done", "reflected:4",
                     "resign"});
  const std::vector<std::string> all{"modern", "classic"};
  EXPECT_TRUE(handshake("modern", "reflections 0,1,2,3,4\n", dir + "/f1", all))
      << federation->output("modern") << federation->output("classic");
  EXPECT_TRUE(handshake("classic", "warm\n", dir + "/warm", all))
      << federation->output("classic") << federation->output("modern");
  EXPECT_TRUE(handshake("classic", "forms ", dir + "/done", all))
      << federation->output("classic") << federation->output("modern");
  zorv::test::writeTextFile(dir + "/done", "");
  EXPECT_EQ(0, federation->finish("classic")) << federation->output("classic");
  EXPECT_EQ(0, federation->finish("modern")) << federation->output("modern");
  const std::string modern = federation->output("modern"), classic = federation->output("classic");
  EXPECT_NE(std::string::npos,
            modern.find("discovered\nin scope\nreflections 0,1,2,3,4\nsent region 0..10\nout of scope\n"))
      << modern;
  EXPECT_EQ(std::string::npos, modern.find("reflections 0,1,2,3,4,")) << "nothing sent out of scope arrives: " << modern;
  EXPECT_NE(std::string::npos, classic.find("interactions r\nforms r:regions0\n")) << classic;
  EXPECT_EQ(std::string::npos, modern.find("error")) << modern;
  EXPECT_EQ(std::string::npos, classic.find("error")) << classic;
}

}  // namespace
