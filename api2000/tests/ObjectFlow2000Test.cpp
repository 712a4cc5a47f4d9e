// Object management between federate programs of the 2000 interface (built as users build them,
// zorvlink alone) through crc, and between a 2000 federate and a 2010 federate in one federation:
// registration, discovery under the subscribed superclass, updates reflected intact and in
// order, interactions received as the subscribed superclass with its parameters alone, update
// requests, deletion and removal with the tag; on one host and across two simulated hosts; and
// the mixed federation with crc as installed (the MOM offered), whichever interface creates it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "api2000/tests/Api2000TestSupport.h"
#include "daemon/tests/PdexProcessSupport.h"
#include "tests/support/Federation.h"
#include "tests/support/MultiHost.h"
#include "tests/support/Process.h"
#include "tests/support/TestFom.h"

using zorv::test::Child;
using zorv::test::currentDir;
using zorv::test::Federation;
using zorv::test::FederationConfig;
using zorv::test::MultiHost;
using zorv::test::waitUntil;

namespace {

const char* const kFlow2000 = ZORV_TEST_BINARY_DIR "/bin/object_flow2000_federate";
const char* const kFlow2010 = ZORV_TEST_BINARY_DIR "/bin/object_flow_federate";
const char* const kMom2010 = ZORV_TEST_BINARY_DIR "/bin/mom_federate";

// The part of the Restaurant object model the flow federates use, in the 2000 form, with the
// parameter Plate at FoodServed.
const std::string kRestaurant2000 = a2000::document2000("Restaurant", R"xml(
    <objectClass name="Employee" sharing="Neither">
      <attribute name="PayRate" transportation="HLAreliable" order="Receive" dimensions="NA"/>
      <attribute name="YearsOfService" transportation="HLAreliable" order="Receive" dimensions="NA"/>
      <objectClass name="Waiter" sharing="PublishSubscribe">
        <attribute name="Efficiency" transportation="HLAreliable" order="Receive" dimensions="NA"/>
      </objectClass>
    </objectClass>
)xml", R"xml(
    <interactionClass name="CustomerTransactions" sharing="Neither" transportation="HLAreliable" order="Receive">
      <interactionClass name="FoodServed" sharing="PublishSubscribe" transportation="HLAreliable" order="Receive">
        <parameter name="Plate"/>
        <interactionClass name="MainCourseServed" sharing="PublishSubscribe" transportation="HLAreliable" order="Receive">
          <parameter name="TemperatureOk"/>
          <parameter name="AccuracyOk"/>
        </interactionClass>
      </interactionClass>
    </interactionClass>
)xml");

// The same part with the MOM as documents of the 2000 form carry it: its classes under the names
// the 2010 MIM uses, but other attributes (HLAFDDID), other parameters, other interaction
// classes (HLArequestObjectsOwned) and the dimensions Federate and ServiceGroup. Its switches are
// those of the 2010 Restaurant FOM: the 2010 flow federate asks for no interaction relevance
// advisory itself, and a subscriber of HLAfederate gets its values at once.
const std::string kRestaurantWithMom2000 = a2000::document2000("Restaurant", R"xml(
    <objectClass name="HLAmanager" sharing="Neither">
      <objectClass name="HLAfederate" sharing="Publish">
        <attribute name="HLAfederateHandle" transportation="HLAreliable" order="Receive" dimensions="Federate"/>
        <attribute name="HLAfederateType" transportation="HLAreliable" order="Receive" dimensions="Federate"/>
        <attribute name="HLAfederateHost" transportation="HLAreliable" order="Receive" dimensions="Federate"/>
        <attribute name="HLARTIversion" transportation="HLAreliable" order="Receive" dimensions="Federate"/>
        <attribute name="HLAFDDID" transportation="HLAreliable" order="Receive" dimensions="Federate"/>
        <attribute name="HLAtimeConstrained" transportation="HLAreliable" order="Receive" dimensions="Federate"/>
      </objectClass>
      <objectClass name="HLAfederation" sharing="Publish">
        <attribute name="HLAfederationName" transportation="HLAreliable" order="Receive" dimensions="NA"/>
        <attribute name="HLAFDDID" transportation="HLAreliable" order="Receive" dimensions="NA"/>
      </objectClass>
    </objectClass>
    <objectClass name="Employee" sharing="Neither">
      <attribute name="PayRate" transportation="HLAreliable" order="Receive" dimensions="NA"/>
      <attribute name="YearsOfService" transportation="HLAreliable" order="Receive" dimensions="NA"/>
      <objectClass name="Waiter" sharing="PublishSubscribe">
        <attribute name="Efficiency" transportation="HLAreliable" order="Receive" dimensions="NA"/>
      </objectClass>
    </objectClass>
)xml", R"xml(
    <interactionClass name="HLAmanager" sharing="Neither" transportation="HLAreliable" order="Receive">
      <interactionClass name="HLAfederate" sharing="Neither" transportation="HLAreliable" order="Receive">
        <parameter name="HLAfederate"/>
        <interactionClass name="HLArequest" sharing="Neither" transportation="HLAreliable" order="Receive">
          <interactionClass name="HLArequestObjectsOwned" sharing="Subscribe" transportation="HLAreliable" order="Receive"/>
        </interactionClass>
        <interactionClass name="HLAreport" sharing="Neither" transportation="HLAreliable" order="Receive">
          <interactionClass name="HLAreportServiceInvocation" sharing="Publish" transportation="HLAreliable" order="Receive" dimensions="Federate ServiceGroup">
            <parameter name="HLAservice"/>
            <parameter name="HLAinitiator"/>
            <parameter name="HLAsuccessIndicator"/>
            <parameter name="HLAsuppliedArgument1"/>
          </interactionClass>
        </interactionClass>
      </interactionClass>
    </interactionClass>
    <interactionClass name="CustomerTransactions" sharing="Neither" transportation="HLAreliable" order="Receive">
      <interactionClass name="FoodServed" sharing="PublishSubscribe" transportation="HLAreliable" order="Receive">
        <parameter name="Plate"/>
        <interactionClass name="MainCourseServed" sharing="PublishSubscribe" transportation="HLAreliable" order="Receive">
          <parameter name="TemperatureOk"/>
          <parameter name="AccuracyOk"/>
        </interactionClass>
      </interactionClass>
    </interactionClass>
)xml", R"xml(
<dimensions>
  <dimension name="Federate" normalization="Normalize Federate Handle service" value="Excluded"/>
  <dimension name="ServiceGroup" upperBound="7" normalization="Normalize Service Group service" value="Excluded"/>
</dimensions>
)xml", R"xml(
<switches autoProvide="Enabled" attributeRelevanceAdvisory="Disabled" objectClassRelevanceAdvisory="Enabled" interactionRelevanceAdvisory="Enabled"/>
)xml");

// The Restaurant FOM (2010 form) with the parameter Plate at FoodServed.
bool writePlateModule(const std::string& from, const std::string& to) {
  std::ifstream in(from);
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  const std::string anchor = "<semantics>A plate reached the table</semantics>";
  const std::size_t at = text.find(anchor);
  if (at == std::string::npos) return false;
  text.insert(at + anchor.size(),
              "<parameter><name>Plate</name><dataType>ServiceStat</dataType><semantics>NA</semantics></parameter>");
  return zorv::test::writeTextFile(to, text);
}

// Both sides of a flow in both directions: each federate publishes a waiter and MainCourseServed,
// subscribes Employee and FoodServed, hears of the other, sends n of each, takes in the other's n,
// and, once told to, deletes its waiter with its tag and waits to hear the other's go.
std::vector<std::string> bothWays(const std::string& name, unsigned n, const std::string& goDelete) {
  const std::string count = std::to_string(n);
  return {"publish-waiter", "register", "publish-main-course", "subscribe-employee", "subscribe-food-served",
          "updates-on", "interactions-on", "discovered", "update:" + count, "send:" + count,
          "reflected:" + count, "received:" + count, "transportation-or-skip", "await:" + goDelete,
          "delete:bye-from-" + name, "removed", "resign"};
}

// The steps a program knows: the 2010 flow federate tells no transportation.
std::vector<std::string> forProgram(std::vector<std::string> steps, bool is2000) {
  for (std::string& s : steps)
    if (s == "transportation-or-skip") s = is2000 ? "transportation" : "say:no transportation";
  return steps;
}

void expectBothWays(const std::string& out, const std::string& other, unsigned n, bool is2000) {
  const std::string count = std::to_string(n);
  EXPECT_NE(std::string::npos, out.find("discovered HLAobjectRoot.Employee ")) << out;
  EXPECT_NE(std::string::npos, out.find("reflected " + count + " in order intact")) << out;
  EXPECT_NE(std::string::npos,
            out.find("received " + count + " as HLAinteractionRoot.CustomerTransactions.FoodServed in order"))
      << out;
  // An attribute the model makes reliable is reflected as such, whatever queue carried it.
  if (is2000) {
    EXPECT_NE(std::string::npos, out.find("transportation 1 HLAreliable")) << out;
  }
  EXPECT_NE(std::string::npos, out.find("removed bye-from-" + other)) << out;
  EXPECT_EQ(std::string::npos, out.find("error")) << out;
}

class ObjectFlow2000 : public ::testing::Test {
 protected:
  void start(const std::string& lrcLines = "", const std::string& crcLines = "") {
    FederationConfig config;
    config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n" + lrcLines;
    config.crc = crcLines;
    federation = std::make_unique<Federation>(config);
    ASSERT_TRUE(federation->startCrc());
  }

  bool told(const std::string& name, const std::string& text) { return federation->waitFor(name, text, 60000); }

  std::unique_ptr<Federation> federation;
};

TEST_F(ObjectFlow2000, TwoFederatesOfThe2000InterfaceRegisterUpdateInteractRequestAndDelete) {
  start();
  const std::string document = currentDir() + "/restaurant2000.xml";
  ASSERT_TRUE(zorv::test::writeTextFile(document, kRestaurant2000));
  const std::string done = currentDir() + "/sink.done";
  federation->start("source", kFlow2000,
                    {"create:Flow:" + document, "join:Flow:source", "publish-waiter", "register", "registered-as",
                     "publish-main-course", "updates-on", "update:2000", "interactions-on", "send:2000",
                     "provided:for-the-waiter", "provided:for-employees", "await:" + done, "delete:last-words",
                     "resign"});
  federation->start("sink", kFlow2000,
                    {"create:Flow:" + document, "join:Flow:sink", "subscribe-employee", "subscribe-food-served",
                     "discovered", "reflected:2000", "transportation", "received:2000",
                     "request-object:for-the-waiter", "request-class:for-employees", "say:sink done", "removed",
                     "resign"});
  ASSERT_TRUE(told("sink", "sink done")) << federation->output("sink") << federation->output("source");
  ASSERT_TRUE(told("source", "provided PayRate for-employees")) << federation->output("source");
  zorv::test::writeTextFile(done, "");
  EXPECT_EQ(0, federation->finish("sink")) << federation->output("sink");
  EXPECT_EQ(0, federation->finish("source")) << federation->output("source");
  const std::string source = federation->output("source"), sink = federation->output("sink");
  // The name the source's waiter was given is the one it is discovered with.
  const std::size_t at = source.find("registered as ");
  ASSERT_NE(std::string::npos, at) << source;
  const std::string name = source.substr(at + 14, source.find('\n', at) - at - 14);
  EXPECT_NE(std::string::npos, sink.find("discovered HLAobjectRoot.Employee " + name + "\n")) << sink;
  EXPECT_NE(std::string::npos, sink.find("reflected 2000 in order intact")) << sink;
  EXPECT_NE(std::string::npos, sink.find("transportation 1 HLAreliable")) << sink;
  EXPECT_NE(std::string::npos,
            sink.find("received 2000 as HLAinteractionRoot.CustomerTransactions.FoodServed in order"))
      << sink;
  EXPECT_NE(std::string::npos, source.find("provided PayRate for-the-waiter")) << source;
  EXPECT_NE(std::string::npos, sink.find("removed last-words")) << sink;
}

TEST_F(ObjectFlow2000, A2000AndA2010FederateExchangeObjectsInteractionsAndDeletionsBothWays) {
  start();
  const std::string module = currentDir() + "/plate.xml";
  ASSERT_TRUE(writePlateModule(zorv::test::kRestaurantFom, module));
  const std::string goDelete = currentDir() + "/go-delete";
  // The 2010 federate creates from the 2010 module; the 2000 one joins what it made.
  std::vector<std::string> modern = forProgram(bothWays("modern", 1000, goDelete), false);
  modern.insert(modern.begin(), {"create:Mixed:" + module, "join:Mixed:modern"});
  federation->start("modern", kFlow2010, modern);
  ASSERT_TRUE(told("modern", "joined")) << federation->output("modern");
  std::vector<std::string> classic = forProgram(bothWays("classic", 1000, goDelete), true);
  classic.insert(classic.begin(), "join:Mixed:classic");
  federation->start("classic", kFlow2000, classic);
  for (const char* name : {"modern", "classic"})
    ASSERT_TRUE(told(name, "received 1000 ")) << federation->output("modern") << federation->output("classic");
  // Deletions go through crc, updates straight: each deletes only once the other has everything.
  zorv::test::writeTextFile(goDelete, "");
  EXPECT_EQ(0, federation->finish("modern")) << federation->output("modern");
  EXPECT_EQ(0, federation->finish("classic")) << federation->output("classic");
  expectBothWays(federation->output("modern"), "classic", 1000, false);
  expectBothWays(federation->output("classic"), "modern", 1000, true);
}

// A 2000 and a 2010 federate in one federation with crc's settings as installed (the MOM offered),
// whichever of them creates it; a second 2010 federate looks at the MOM.
struct MixedCase {
  const char* name;
  bool classicCreates;
};

void PrintTo(const MixedCase& c, std::ostream* out) { *out << c.name; }

class MixedWithTheMom : public ObjectFlow2000, public ::testing::WithParamInterface<MixedCase> {};

TEST_P(MixedWithTheMom, TheJoinHoldsDataFlowsBothWaysAndThe2010AgentsServeTheMom) {
  // crc.cfg as the home installs it.
  start("", zorv::test::readTextFile(ZORV_TEST_HOME "/conf/crc.cfg"));
  ASSERT_TRUE(waitUntil([&] { return federation->crcLog().find("Capability word 0xb") != std::string::npos; }, 10000))
      << federation->crcLog();
  const std::string document = currentDir() + "/restaurant-mom2000.xml";
  ASSERT_TRUE(zorv::test::writeTextFile(document, kRestaurantWithMom2000));
  const std::string module = currentDir() + "/plate.xml";
  ASSERT_TRUE(writePlateModule(zorv::test::kRestaurantFom, module));
  const std::string goDelete = currentDir() + "/go-delete";
  std::map<std::string, std::vector<std::string>> steps{
      {"modern", forProgram(bothWays("modern", 1000, goDelete), false)},
      {"classic", forProgram(bothWays("classic", 1000, goDelete), true)}};
  const std::map<std::string, const char*> programs{{"modern", kFlow2010}, {"classic", kFlow2000}};
  const std::string creator = GetParam().classicCreates ? "classic" : "modern";
  const std::string joiner = GetParam().classicCreates ? "modern" : "classic";
  steps[creator].insert(steps[creator].begin(),
                        {"create:Mixed:" + (GetParam().classicCreates ? document : module), "join:Mixed:" + creator});
  steps[joiner].insert(steps[joiner].begin(), "join:Mixed:" + joiner);
  for (const std::string& name : {creator, joiner}) {
    federation->start(name, programs.at(name), steps[name]);
    ASSERT_TRUE(told(name, "joined")) << federation->output("classic") << federation->output("modern")
                                      << federation->crcLog();
  }
  // Once both are members: the observer's own instance is told last, so by then crc has told it
  // of every instance it tells of.
  federation->start("observer", kMom2010,
                    {"join:Mixed:observer", "subscribe-federates", "values:modern", "discovered:observer", "known",
                     "await:" + goDelete, "resign"});
  ASSERT_TRUE(told("observer", "known ")) << federation->output("observer") << federation->crcLog();
  for (const char* name : {"modern", "classic"})
    ASSERT_TRUE(told(name, "received 1000 ")) << federation->output("modern") << federation->output("classic");
  zorv::test::writeTextFile(goDelete, "");
  for (const char* name : {"modern", "classic", "observer"})
    EXPECT_EQ(0, federation->finish(name)) << name << ":\n" << federation->output(name);
  expectBothWays(federation->output("modern"), "classic", 1000, false);
  expectBothWays(federation->output("classic"), "modern", 1000, true);
  // The 2010 members' agents answer with their values; the 2000 member has no agent, and so no
  // HLAfederate object.
  const std::string observer = federation->output("observer");
  EXPECT_NE(std::string::npos, observer.find("values 00000006006d006f006400650072006e ")) << observer;
  EXPECT_NE(std::string::npos, observer.find("known HLAfederate.modern HLAfederate.observer\n")) << observer;
}

INSTANTIATE_TEST_SUITE_P(BothInterfaces, MixedWithTheMom,
                         ::testing::Values(MixedCase{"A2000CreatorAndA2010Joiner", true},
                                           MixedCase{"A2010CreatorAndA2000Joiner", false}),
                         [](const ::testing::TestParamInfo<MixedCase>& info) { return std::string(info.param.name); });

TEST_F(ObjectFlow2000, ASubscriberThatOnlyRaisesTheUpdateRateTellsThe2000OwnerNothing) {
  start("RTI_SERVICES.USE_UPDATE_RATES=ДА\n");
  const std::string module = currentDir() + "/plate.xml";
  ASSERT_TRUE(writePlateModule(zorv::test::kRestaurantFom, module));
  const std::string faster = currentDir() + "/faster", reached = currentDir() + "/reached",
                    counted = currentDir() + "/counted", done = currentDir() + "/done";
  // The 2010 federate makes the federation from the module with its update rates.
  federation->start("maker", kFlow2010, {"create:Rates:" + module, "join:Rates:maker", "await:" + done, "resign"});
  ASSERT_TRUE(told("maker", "joined")) << federation->output("maker");
  federation->start("owner", kFlow2000,
                    {"join:Rates:owner", "publish-waiter", "register", "updates-on", "await:" + faster,
                     "update-until:" + reached, "await:" + counted, "advisories", "await:" + done, "resign"});
  ASSERT_TRUE(told("owner", "registered")) << federation->output("owner");
  // The slow subscriber turns the updates on; the advisory names no rate.
  federation->start("slow", kFlow2000,
                    {"join:Rates:slow", "subscribe-employee:Low", "discovered", "reflected:1", "await:" + done,
                     "resign"});
  ASSERT_TRUE(told("owner", "updates on")) << federation->output("owner") << federation->output("slow");
  // The fast one only raises the rate of updates already on.
  federation->start("fast", kFlow2000,
                    {"join:Rates:fast", "subscribe-employee:Hi", "discovered", "reflected-any:1", "await:" + done,
                     "resign"});
  ASSERT_TRUE(told("fast", "discovered")) << federation->output("fast");
  zorv::test::writeTextFile(faster, "");
  // The owner's updates reach the fast subscriber: the owner adds it although nothing is turned
  // on. It updates until then, since the subscriber's discovery may come before the owner has
  // the subscriber's own notice of it; an update made in between does not reach it.
  ASSERT_TRUE(told("fast", "reflected at least 1")) << federation->output("fast") << federation->output("owner");
  zorv::test::writeTextFile(reached, "");
  ASSERT_TRUE(told("owner", "updated ")) << federation->output("owner");
  zorv::test::writeTextFile(counted, "");
  ASSERT_TRUE(told("owner", "turned on ")) << federation->output("owner");
  zorv::test::writeTextFile(done, "");
  for (const char* name : {"owner", "slow", "fast", "maker"})
    EXPECT_EQ(0, federation->finish(name)) << name << ":\n" << federation->output(name);
  EXPECT_NE(std::string::npos, federation->output("owner").find("turned on 1\n")) << federation->output("owner");
}

TEST_F(ObjectFlow2000, TheMixedFederationRunsAcrossTwoHosts) {
  const std::string module = currentDir() + "/plate.xml";
  ASSERT_TRUE(writePlateModule(zorv::test::kRestaurantFom, module));
  MultiHost hosts(2);
  ASSERT_TRUE(hosts.ok()) << hosts.error();
  const std::string home = pdex::test::buildHome();
  auto dir = [](int n) { return currentDir() + "/host" + std::to_string(n); };
  std::vector<std::vector<std::string>> env(3);
  for (int n = 1; n <= 2; ++n) {
    ::mkdir(dir(n).c_str(), 0755);
    zorv::test::writeTextFile(dir(n) + "/pdex.cfg",
                              "CRC.ADDRESS=10.213.0.1\nPDEX.TCP_SOCKET_TIMEOUT=200\nPDEX.TCP_SOCKET_ATTEMPTS=25\n"
                              "PDEX.CONNECT_TIMEOUT=1000\nPDEX.TRANSPORT_SLOW_READER_TIMEOUT=60000\n");
    zorv::test::writeTextFile(dir(n) + "/lrc.cfg",
                              "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=10000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n");
    zorv::test::writeTextFile(dir(n) + "/crc.cfg", "CRC.LOG_LEVEL_FILE=ИНФОРМАЦИОННОЕ\n");
    env[n] = {"ZORV_HOME=" + home, "PDEX_CONFIG=" + dir(n) + "/pdex.cfg", "LRC_CONFIG=" + dir(n) + "/lrc.cfg",
              "CRC_CONFIG=" + dir(n) + "/crc.cfg"};
  }
  Child crc = hosts.spawn(1, home + "/bin/crc", {}, env[1], dir(1));
  Child listening = hosts.fork(1, [] {
    return waitUntil([] { return pdex::test::listening(4000) && pdex::test::listening(4001); }, 10000) ? 0 : 1;
  });
  ASSERT_EQ(0, listening.waitExitCode(15000));

  auto federate = [&](int n, const std::string& name, const char* program, const std::vector<std::string>& steps) {
    std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" > \"" + dir(n) + "/" + name + ".out\" 2>&1", program};
    args.insert(args.end(), steps.begin(), steps.end());
    return hosts.spawn(n, "/bin/sh", args, env[n], dir(n));
  };
  auto output = [&](int n, const std::string& name) { return zorv::test::readTextFile(dir(n) + "/" + name + ".out"); };
  const auto says = [&](int n, const std::string& name, const std::string& text) {
    return waitUntil(
        [&] {
          const std::string out = output(n, name);
          return out.find(text) != std::string::npos || out.find("error") != std::string::npos;
        },
        60000) &&
           output(n, name).find(text) != std::string::npos;
  };

  // The 2010 federate beside the crc, the 2000 one on the other host.
  const std::string goDelete = currentDir() + "/go-delete";
  std::vector<std::string> modern = forProgram(bothWays("modern", 1000, goDelete), false);
  modern.insert(modern.begin(), {"create:Mixed:" + module, "join:Mixed:modern"});
  Child near = federate(1, "modern", kFlow2010, modern);
  ASSERT_TRUE(says(1, "modern", "joined")) << output(1, "modern");
  std::vector<std::string> classic = forProgram(bothWays("classic", 1000, goDelete), true);
  classic.insert(classic.begin(), "join:Mixed:classic");
  Child far = federate(2, "classic", kFlow2000, classic);
  EXPECT_TRUE(says(1, "modern", "received 1000 ")) << output(1, "modern") << output(2, "classic");
  EXPECT_TRUE(says(2, "classic", "received 1000 ")) << output(2, "classic") << output(1, "modern");
  zorv::test::writeTextFile(goDelete, "");
  EXPECT_EQ(0, near.waitExitCode(60000)) << output(1, "modern");
  EXPECT_EQ(0, far.waitExitCode(60000)) << output(2, "classic");
  expectBothWays(output(1, "modern"), "classic", 1000, false);
  expectBothWays(output(2, "classic"), "modern", 1000, true);
  crc.signal(SIGTERM);
  EXPECT_EQ(0, crc.waitExitCode(10000));
}

}  // namespace
