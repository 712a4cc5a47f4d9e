// The MOM between federate programs (built as users build them, linked with hlalink alone)
// through crc offering the MOM: B subscribes the HLAfederate objects and gets A's values at
// once, on request and periodically; C subscribes HLAreportMOMexception and receives the report
// of a malformed MOM interaction that A received; a killed A is reported lost to B and C; a
// federation-level request reaches crc. Every value is compared with bytes encoded here by hand.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/Federation.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestFom.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;

namespace {

const char* const kMom = ZORV_TEST_BINARY_DIR "/bin/mom_federate";

std::string cwd() {
  char buffer[4096] = {};
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

std::string hex32(std::uint32_t v) {
  char out[9];
  std::snprintf(out, sizeof out, "%08x", v);
  return out;
}

// HLAunicodeString: the character count, then each character as two bytes, high byte first.
std::string unicode(const std::string& text) {
  std::string out = hex32(static_cast<std::uint32_t>(text.size()));
  for (unsigned char c : text) {
    char pair[5];
    std::snprintf(pair, sizeof pair, "00%02x", c);
    out += pair;
  }
  return out;
}

// The text after "prefix" up to the end of its line.
std::string lineAfter(const std::string& output, const std::string& prefix) {
  const std::size_t at = output.find(prefix);
  if (at == std::string::npos) return "";
  const std::size_t from = at + prefix.size();
  return output.substr(from, output.find('\n', from) - from);
}

class MomFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    FederationConfig config;
    config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nRTI_SERVICES.USE_TIME_MANAGEMENT=ДА\n";
    federation = std::make_unique<Federation>(config);
    ASSERT_TRUE(federation->startCrc({"--capabilities", "0x3"}));
  }

  void mom(const std::string& name, std::vector<std::string> steps) {
    steps.insert(steps.begin(), {"create:Mom:" + zorv::test::kRestaurantFom, "join:Mom:" + name});
    federation->start(name, kMom, steps);
  }

  bool told(const std::string& name, const std::string& text) { return federation->waitFor(name, text, 60000); }

  std::unique_ptr<Federation> federation;
};

TEST_F(MomFlow, ValuesReportsLossAndAFederationRequest) {
  const std::string never = cwd() + "/never";
  mom("A", {"say:ready", "await:" + never});
  ASSERT_TRUE(told("A", "ready")) << federation->output("A");
  // A's handle as its own encoding gives it: kind tag and number, little-endian.
  const std::string encoded = lineAfter(federation->output("A"), "joined ");
  ASSERT_EQ(16u, encoded.size()) << federation->output("A");
  ASSERT_EQ("0100ae16", encoded.substr(0, 8));
  const std::string handleA = "00000008" + encoded;

  mom("C", {"subscribe-report:HLAreportMOMexception", "subscribe-report:HLAreportFederateLost", "say:subscribed",
            "report:HLAreportMOMexception", "report:HLAreportFederateLost", "resign"});
  ASSERT_TRUE(told("C", "subscribed")) << federation->output("C");

  mom("B", {"subscribe-federates", "values:A", "request:A:again", "set-timing:A:1", "periodic:A:3",
            "bad-timing:A:bad", "federation-request", "subscribe-report:HLAreportFederateLost", "say:b-ready",
            "report:HLAreportFederateLost", "resign"});
  ASSERT_TRUE(told("B", "b-ready")) << federation->output("B") << federation->crcLog();
  const std::string b = federation->output("B");
  // At once (auto-provide), then on request, then periodically.
  EXPECT_EQ(unicode("A") + " " + handleA, lineAfter(b, "values ")) << b;
  EXPECT_EQ(unicode("Waiter"), lineAfter(b, "requested ")) << b;
  EXPECT_NE(std::string::npos, b.find("periodic 3\n")) << b;

  // The HLAsetTiming without its period, reported by A to C; an adjust handler's report never
  // carries the request's tag (B gave "bad").
  ASSERT_TRUE(told("C", "report HLAreportMOMexception")) << federation->output("C");
  EXPECT_EQ("HLAexception=" + unicode("The parameter HLAreportPeriod is missing") + " HLAfederate=" + handleA +
                " HLAparameterError=00000001 HLAservice=" +
                unicode("HLAmanager.HLAfederate.HLAadjust.HLAsetTiming") + " tag=",
            lineAfter(federation->output("C"), "report HLAreportMOMexception "));

  // The federation-level request went to crc.
  EXPECT_TRUE(zorv::test::waitUntil(
      [&] { return federation->crcLog().find("Federation-level MOM interaction") != std::string::npos; }, 20000))
      << federation->crcLog();

  // A dies: B and C each hear of it from their own agent, with the logical time A had: the
  // initial float time, wrapped as HLAlogicalTime.
  federation->kill("A");
  const std::string lost = "HLAfederate=" + handleA + " HLAfederateName=" + unicode("A") +
                           " HLAtimeStamp=000000080000000000000000 tag=";
  for (const char* survivor : {"B", "C"}) {
    ASSERT_TRUE(told(survivor, "report HLAreportFederateLost")) << federation->output(survivor);
    EXPECT_EQ(0, federation->finish(survivor)) << federation->output(survivor);
    const std::string line = lineAfter(federation->output(survivor), "report HLAreportFederateLost ");
    EXPECT_EQ(0u, line.find("HLAfaultDescription=")) << line;
    EXPECT_NE(std::string::npos, line.find(lost)) << line;
  }
}

// B subscribes the HLAfederate objects before anyone else joins; A and then C join later. B
// gets each newcomer's values at once: crc tells B of a newcomer's instance only once the
// newcomer's join is complete, so that what B's library sends it directly is not lost.
TEST_F(MomFlow, LateJoinersReachAnEarlierSubscriber) {
  const std::string done = cwd() + "/late-done";
  ::unlink(done.c_str());
  mom("B", {"subscribe-federates", "say:subscribed", "values:A", "values:C", "say:b-done", "resign"});
  ASSERT_TRUE(told("B", "subscribed")) << federation->output("B");
  for (const char* name : {"A", "C"}) {
    mom(name, {"say:ready", "await:" + done, "resign"});
    ASSERT_TRUE(told(name, "ready")) << federation->output(name);
  }
  ASSERT_TRUE(told("B", "b-done")) << federation->output("B") << federation->crcLog();
  const std::string b = federation->output("B");
  for (const char* name : {"A", "C"}) {
    const std::string encoded = lineAfter(federation->output(name), "joined ");
    EXPECT_NE(std::string::npos, b.find("values " + unicode(name) + " 00000008" + encoded + "\n")) << b;
  }
  ASSERT_TRUE(zorv::test::writeTextFile(done, ""));
  for (const char* name : {"A", "B", "C"}) EXPECT_EQ(0, federation->finish(name)) << federation->output(name);
  ::unlink(done.c_str());
}

// A's time state as its HLAfederate instance tells B: the switches and the manager state as
// they change (on-change updates), then the logical time, lookahead, GALT and LITS on request.
// B regulates with lookahead 1 at time 0, so A's GALT is 1; then A regulates with lookahead
// 2.5, is constrained and advances to 0.5. Float times are 8 bytes big-endian, wrapped as
// HLAhandle.
TEST_F(MomFlow, TimeStateOfAFederateCrossesToItsSubscriber) {
  const std::string go = cwd() + "/go";
  const std::string never = cwd() + "/never";
  const std::string t = "00000001", f = "00000000", wrapped = "00000008";
  // What B gets at once, before A changes anything, then as A goes: regulating, constrained,
  // advancing and granted again; then on request.
  const std::pair<const char*, std::string> first[] = {
      {"HLAtimeRegulating", f},   {"HLAtimeConstrained", f},
      {"HLAtimeManagerState", f}, {"HLAlogicalTime", wrapped + "0000000000000000"},
      {"HLAlookahead", "00000000"}, {"HLATSOlength", "00000000"},
  };
  const std::pair<const char*, std::string> then[] = {
      {"HLAtimeRegulating", t},
      {"HLAtimeConstrained", t},
      {"HLAtimeManagerState", t},
      {"HLAtimeManagerState", f},
  };
  const std::pair<const char*, std::string> requested[] = {
      {"HLAlogicalTime", wrapped + "3fe0000000000000"},  // 0.5
      {"HLAlookahead", wrapped + "4004000000000000"},    // 2.5
      {"HLAGALT", wrapped + "3ff0000000000000"},         // 1.0: B's time and lookahead
      {"HLALITS", wrapped + "3ff0000000000000"},         // nothing queued: the GALT
      {"HLATSOlength", "00000000"},
  };
  std::vector<std::string> b{"subscribe-time", "regulate:1", "say:b-ready"};
  const auto expect = [&](const std::pair<const char*, std::string>& row) {
    b.push_back(std::string("expect:A:") + row.first + ":" + row.second);
  };
  for (const auto& row : first) expect(row);
  b.push_back("say:watching");
  for (const auto& row : then) expect(row);
  b.push_back("request-time:A");
  for (const auto& row : requested) expect(row);
  b.push_back("say:b-done");
  b.push_back("resign");
  // A joins first: a subscriber's LRC can address a member's agent only once that member's
  // join is complete.
  mom("A", {"say:ready", "await:" + go, "regulate:2.5", "constrain", "advance:0.5", "say:advanced", "await:" + never});
  ASSERT_TRUE(told("A", "ready")) << federation->output("A");
  mom("B", b);
  ASSERT_TRUE(told("B", "watching")) << federation->output("B") << federation->output("A");
  ASSERT_TRUE(zorv::test::writeTextFile(go, ""));
  ASSERT_TRUE(told("A", "advanced")) << federation->output("A");
  ASSERT_TRUE(told("B", "b-done")) << federation->output("B") << federation->output("A");
  EXPECT_EQ(0, federation->finish("B")) << federation->output("B");
}

// Three federates: B adjusts, asks and invokes services of A through the MOM, C reads A's
// reports. Handles are as C's own encodings give them; everything else is bytes made here.
class MomServices : public MomFlow {
 protected:
  void SetUp() override {
    FederationConfig config;
    config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nRTI_SERVICES.USE_TIME_MANAGEMENT=ДА\n";
    federation = std::make_unique<Federation>(config);
    // The MOM and the module texts.
    ASSERT_TRUE(federation->startCrc({"--capabilities", "0x7"}));
  }
  void TearDown() override {
    for (const std::string& f : files) ::unlink(f.c_str());
  }
  // A file the federates wait for, made when the test has seen what it waits for.
  std::string file(const std::string& name) {
    files.push_back(cwd() + "/" + name);
    ::unlink(files.back().c_str());
    return files.back();
  }
  void go(const std::string& path) { std::ofstream(path) << "go\n"; }
  // The lines of a federate's output that begin with the prefix, in order.
  std::vector<std::string> linesOf(const std::string& name, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(federation->output(name));
    for (std::string line; std::getline(in, line);)
      if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line.substr(prefix.size()));
    return out;
  }
  std::vector<std::string> files;
};

TEST_F(MomServices, AdjustRequestAndServiceInteractionsBetweenThreeFederates) {
  const std::string registerNow = file("mom-register"), updateNow = file("mom-update"),
                    advanceNow = file("mom-advance"), countNow = file("mom-count"),
                    resignNow = file("mom-resign");
  const std::string waiter = "Employee.Waiter", served = "CustomerTransactions.FoodServed",
                    seated = "CustomerTransactions.CustomerSeated";
  mom("A", {"relevance", "say:ready", "await:" + registerNow, "register:" + waiter + ":dish", "updates-on:dish",
            "await:" + updateNow, "update:dish:" + waiter + ":PayRate:3",
            "regulating", "granted:5", "resigned", "disconnect"});
  ASSERT_TRUE(told("A", "ready")) << federation->output("A");
  const std::string handleA = "00000008" + lineAfter(federation->output("A"), "joined ");

  const std::vector<std::string> reports{"HLAreportServiceInvocation",     "HLAreportInteractionPublication",
                                         "HLAreportObjectClassPublication", "HLAreportInteractionSubscription",
                                         "HLAreportObjectClassSubscription", "HLAreportFOMmoduleData",
                                         "HLAreportUpdatesSent"};
  std::vector<std::string> c{"encode:n~" + served, "encode:n~" + seated, "encode:c~" + waiter,
                             "encode:a~Employee~PayRate+YearsOfService"};
  for (const std::string& r : reports) c.push_back("subscribe-report:" + r);
  c.insert(c.end(), {"say:subscribed", "report-of:HLAreportServiceInvocation:publishObjectClassAttributes",
                     "report:HLAreportInteractionPublication", "report:HLAreportObjectClassPublication",
                     "report:HLAreportInteractionSubscription", "report:HLAreportObjectClassSubscription",
                     "report:HLAreportFOMmoduleData", "report:HLAreportFOMmoduleData", "report:HLAreportUpdatesSent",
                     "report:HLAreportUpdatesSent", "report:HLAreportUpdatesSent", "report:HLAreportUpdatesSent",
                     "say:c-done", "resign"});
  mom("C", c);
  ASSERT_TRUE(told("C", "subscribed")) << federation->output("C");

  mom("B", {"subscribe-federates", "discovered:A", "subscribe:" + waiter + ":PayRate",
            "send:HLAadjust.HLAsetServiceReporting:A:HLAreportingState=i~1",
            "send:HLAservice.HLApublishObjectClassAttributes:A:HLAobjectClass=c~" + waiter +
                ",HLAattributeList=a~Employee~YearsOfService+PayRate",
            "send:HLAadjust.HLAsetServiceReporting:A:HLAreportingState=i~0",
            "send:HLAservice.HLApublishInteractionClass:A:HLAinteractionClass=n~" + served,
            "send:HLAservice.HLAsubscribeInteractionClass:A:HLAinteractionClass=n~" + seated + ",HLAactive=i~0",
            "send:HLArequest.HLArequestPublications:A:", "send:HLArequest.HLArequestSubscriptions:A:",
            "send:HLArequest.HLArequestFOMmoduleData:A:HLAFOMmoduleIndicator=i~1",
            "send:HLArequest.HLArequestFOMmoduleData:A:HLAFOMmoduleIndicator=i~9", "say:asked",
            "discovered-object:dish", "say:discovered", "await:" + countNow,
            "send:HLArequest.HLArequestUpdatesSent:A:",
            "send:HLAservice.HLAdeleteObjectInstance:A:HLAobjectInstance=o~dish", "removed:dish",
            "send:HLAservice.HLAenableTimeRegulation:A:HLAlookahead=t~1", "await:" + advanceNow,
            "send:HLAservice.HLAtimeAdvanceRequest:A:HLAtimeStamp=t~5", "say:advanced", "await:" + resignNow,
            "send:HLAservice.HLAresignFederationExecution:A:HLAresignAction=i~4", "resign"});
  ASSERT_TRUE(told("B", "asked")) << federation->output("B");
  // A registers once its class is published for it, and updates three times.
  go(registerNow);
  // It updates once it has B as a subscriber, so that the updates go out to B: B discovers the
  // instance before A has B's announcement, and an update made in between reaches nobody.
  ASSERT_TRUE(told("B", "discovered")) << federation->output("B");
  ASSERT_TRUE(told("A", "updates on dish")) << federation->output("A");
  go(updateNow);
  ASSERT_TRUE(told("A", "updated 3")) << federation->output("A");
  go(countNow);
  ASSERT_TRUE(told("B", "removed dish")) << federation->output("B");
  ASSERT_TRUE(told("A", "regulating")) << federation->output("A");
  go(advanceNow);
  ASSERT_TRUE(told("A", "granted 5")) << federation->output("A");
  // Only once A has had its grant: a federate that resigns hears nothing more, a grant still
  // waiting for its evoke included.
  go(resignNow);
  ASSERT_TRUE(told("A", "resigned")) << federation->output("A");
  ASSERT_TRUE(told("C", "c-done")) << federation->output("C");
  for (const char* name : {"A", "B", "C"}) EXPECT_EQ(0, federation->finish(name)) << federation->output(name);

  const std::vector<std::string> encoded = linesOf("C", "encoded ");
  ASSERT_EQ(4u, encoded.size()) << federation->output("C");
  const std::string& servedClass = encoded[0];
  const std::string& seatedClass = encoded[1];
  const std::string& waiterClass = encoded[2];
  const std::string& payAndYears = encoded[3];
  const std::vector<std::string> r = linesOf("C", "report ");
  ASSERT_EQ(11u, r.size()) << federation->output("C");
  // Service reporting switched on for A shows the publication B invoked for it.
  EXPECT_EQ(0u, r[0].find("HLAreportServiceInvocation HLAexception=00000000 HLAfederate=" + handleA)) << r[0];
  EXPECT_NE(std::string::npos, r[0].find(" HLAsuccessIndicator=00000001 ")) << r[0];
  // One report per class, the lists in handle order.
  EXPECT_EQ("HLAreportInteractionPublication HLAfederate=" + handleA + " HLAinteractionClassList=00000001" +
                servedClass + " tag=",
            r[1]);
  EXPECT_EQ("HLAreportObjectClassPublication HLAattributeList=" + payAndYears + " HLAfederate=" + handleA +
                " HLAnumberOfClasses=00000001 HLAobjectClass=" + waiterClass + " tag=",
            r[2]);
  EXPECT_EQ("HLAreportInteractionSubscription HLAfederate=" + handleA + " HLAinteractionClassList=00000001" +
                seatedClass + "00000000 tag=",
            r[3]);
  EXPECT_EQ("HLAreportObjectClassSubscription HLAfederate=" + handleA + " HLAnumberOfClasses=00000000 tag=", r[4]);
  // Module 1 has its text; index 9 names no module.
  EXPECT_EQ(0u, r[5].find("HLAreportFOMmoduleData HLAFOMmoduleData=")) << r[5];
  EXPECT_EQ(std::string::npos, r[5].find("HLAFOMmoduleData=00000000 ")) << r[5];
  EXPECT_NE(std::string::npos, r[5].find(" HLAFOMmoduleIndicator=00000001 HLAfederate=" + handleA)) << r[5];
  EXPECT_EQ("HLAreportFOMmoduleData HLAFOMmoduleData=00000000 HLAFOMmoduleIndicator=00000009 HLAfederate=" + handleA +
                " tag=",
            r[6]);
  // Four kinds in order; the three updates of the waiter under one of them.
  const char* const kinds[] = {"HLAlowLatencyReliable", "HLAlowLatencyBestEffort", "HLABulkVolumeReliable",
                               "HLABulkVolumeBestEffort"};
  unsigned withCounts = 0;
  for (unsigned k = 0; k < 4; ++k) {
    const std::string prefix = "HLAreportUpdatesSent HLAfederate=" + handleA + " HLAtransportation=" +
                               unicode(kinds[k]) + " HLAupdateCounts=";
    ASSERT_EQ(0u, r[7 + k].find(prefix)) << r[7 + k];
    const std::string counts = r[7 + k].substr(prefix.size());
    if (counts == "00000001" + waiterClass + "00000003 tag=")
      ++withCounts;
    else
      EXPECT_EQ("00000000 tag=", counts) << k;
  }
  EXPECT_EQ(1u, withCounts);
}

// B takes an attribute of A's object away from A through the MOM and gives it back
// (HLAmodifyAttributeState, through crc to A's agent); the same request for a federate that is
// not joined comes back from crc, and B's agent reports it to C.
class MomOwnership : public MomServices {
 protected:
  void SetUp() override {
    FederationConfig config;
    config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nRTI_SERVICES.USE_OWNERSHIP_MANAGEMENT=ДА\n";
    federation = std::make_unique<Federation>(config);
    ASSERT_TRUE(federation->startCrc({"--capabilities", "0x3"}));
  }
};

TEST_F(MomOwnership, AttributeStateChangesReachTheOwnerThroughCrc) {
  const std::string given = file("mom-given");
  const std::string waiter = "Employee.Waiter";
  mom("C", {"subscribe-report:HLAreportMOMexception", "say:subscribed", "report:HLAreportMOMexception", "resign"});
  ASSERT_TRUE(told("C", "subscribed")) << federation->output("C");
  mom("A", {"publish:" + waiter + ":PayRate+YearsOfService", "register:" + waiter + ":dish",
            "ownership:dish:" + waiter + ":PayRate:no", "ownership:dish:" + waiter + ":PayRate:yes",
            "ownership:dish:" + waiter + ":YearsOfService:yes"});
  const std::string change = "HLAobjectInstance=o~dish,HLAattribute=h~" + waiter + "~PayRate,HLAattributeState=i~";
  // B hears of the refusal too before it resigns: once resigned, its agent reports nothing.
  mom("B", {"subscribe-federates", "subscribe-report:HLAreportMOMexception", "discovered:A",
            "subscribe:" + waiter + ":PayRate", "discovered-object:dish",
            "send:HLAadjust.HLAmodifyAttributeState:A:" + change + "0", "await:" + given,
            "send:HLAadjust.HLAmodifyAttributeState:A:" + change + "1",
            "send:HLAadjust.HLAmodifyAttributeState:#999:" + change + "1", "report:HLAreportMOMexception", "resign"});
  ASSERT_TRUE(told("A", "ownership dish no")) << federation->output("A") << federation->output("B");
  go(given);
  ASSERT_TRUE(told("A", "ownership dish yes")) << federation->output("A");
  ASSERT_TRUE(told("C", "report HLAreportMOMexception")) << federation->output("C") << federation->crcLog();
  for (const char* name : {"A", "B", "C"}) EXPECT_EQ(0, federation->finish(name)) << federation->output(name);
  const std::string handleB = "00000008" + lineAfter(federation->output("B"), "joined ");
  EXPECT_EQ("HLAexception=" + unicode("The federate addressed is not joined") + " HLAfederate=" + handleB +
                " HLAparameterError=00000000 HLAservice=" +
                unicode("HLAmanager.HLAfederate.HLAadjust.HLAmodifyAttributeState") + " tag=",
            lineAfter(federation->output("C"), "report HLAreportMOMexception "));
}

}  // namespace
