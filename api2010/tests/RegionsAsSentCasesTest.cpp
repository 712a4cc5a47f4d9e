// What was sent while the regions overlapped arrives, and only that, in the cases that lie off
// the common road: federate programs (built as users build them, linked with hlalink alone), an
// owner and a subscriber, through crc, on one host.
#include <gtest/gtest.h>
#include <dirent.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/Federation.h"
#include "tests/support/Process.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;
using zorv::test::waitUntil;
using zorv::test::withoutLogLines;

namespace {

const char* const kRegions = ZORV_TEST_BINARY_DIR "/bin/region_federate";

// Sodas whose cups lie on BarQuantity, and the main course served, on WaiterId, in time-stamp
// order. `delayed` turns on the switch that sends every update and interaction to every member.
std::string module(bool delayed) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<objectModel xmlns="http://standards.ieee.org/IEEE1516-2010">
<modelIdentification><name>RegionsAsSentCases</name><type>FOM</type><version>1.0</version>
 <purpose>Sodas and served courses on two dimensions, for the region tests</purpose></modelIdentification>
<objects><objectClass><name>HLAobjectRoot</name>
 <objectClass><name>Food</name><sharing>Neither</sharing>
  <objectClass><name>Drink</name><sharing>PublishSubscribe</sharing>
   <attribute><name>NumberCups</name><dataType>HLAunicodeString</dataType><updateType>Conditional</updateType>
    <updateCondition>On change</updateCondition><ownership>NoTransfer</ownership><sharing>PublishSubscribe</sharing>
    <dimensions><dimension>BarQuantity</dimension></dimensions><transportation>HLAreliable</transportation>
    <order>Receive</order></attribute>
   <objectClass><name>Soda</name><sharing>PublishSubscribe</sharing></objectClass>
  </objectClass>
 </objectClass></objectClass></objects>
<interactions><interactionClass><name>HLAinteractionRoot</name>
 <interactionClass><name>CustomerTransactions</name><sharing>Neither</sharing>
  <interactionClass><name>FoodServed</name><sharing>PublishSubscribe</sharing>
   <interactionClass><name>MainCourseServed</name><sharing>PublishSubscribe</sharing>
    <dimensions><dimension>WaiterId</dimension></dimensions><transportation>HLAreliable</transportation>
    <order>TimeStamp</order>
    <parameter><name>TemperatureOk</name><dataType>HLAunicodeString</dataType></parameter>
   </interactionClass>
  </interactionClass>
 </interactionClass>
</interactionClass></interactions>
<dimensions>
 <dimension><name>BarQuantity</name><dataType>HLAinteger32BE</dataType><upperBound>1000</upperBound>
  <normalization>linear</normalization><value>Excluded</value></dimension>
 <dimension><name>WaiterId</name><dataType>HLAinteger32BE</dataType><upperBound>1000</upperBound>
  <normalization>linear</normalization><value>Excluded</value></dimension>
</dimensions>
)") + (delayed ? "<switches><delaySubscriptionEvaluation isEnabled=\"true\"/></switches>\n" : "") +
         "</objectModel>\n";
}

const std::string kQuick = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n"
                           "RTI_SERVICES.USE_DDM=ДА\n";

// One step of a scenario: once `who` ("owner" or "subscriber") has said `text` (log lines left
// out), `then` runs, when given, and the file `file` is written for the federates to go on.
struct Handshake {
  std::string who, text, file;
  std::function<void()> then = nullptr;
};

// Whether every thread of the process is stopped, as /proc tells (a thread that ended meanwhile
// does not count).
bool allThreadsStopped(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  bool all = true, any = false;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string stat = zorv::test::readTextFile(dir + "/" + e->d_name + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) continue;
    any = true;
    if (stat[close + 2] != 'T' && stat[close + 2] != 't') all = false;
  }
  ::closedir(d);
  return any && all;
}

// An owner and a subscriber in a federation of their own, through their handshakes; after the
// last, the file "done" lets both run to their end, and the subscriber's output (without log
// lines) is returned.
class Pair {
 public:
  Pair(const std::string& lrc, bool delayed, const std::vector<std::string>& crcOptions = {})
      : m_federation(config(lrc)) {
    m_ok = m_federation.startCrc(crcOptions) &&
           zorv::test::writeTextFile(m_federation.file("cases.xml"), module(delayed));
  }
  bool ok() const { return m_ok; }
  std::string file(const std::string& name) const { return m_federation.file(name); }
  Federation& federation() { return m_federation; }
  ~Pair() { thaw(); }

  // Stops crc and the subscriber where they stand, so that what the owner sends meanwhile waits
  // in their rings, in the order sent; thaw() lets crc go on first, then the subscriber.
  // Returns once every thread of both has stopped: a thread woken to stop may still run a while.
  void freeze() {
    m_federation.crc().signal(SIGSTOP);
    if (m_subscriber) m_subscriber->signal(SIGSTOP);
    m_frozen = true;
    for (zorv::test::Child* child : {&m_federation.crc(), m_subscriber}) {
      if (!child) continue;
      EXPECT_TRUE(waitUntil([&] { return allThreadsStopped(child->pid()); }, 60000))
          << "process " << child->pid() << " did not stop; its exit code " << child->waitExitCode(0) << "\n"
          << m_federation.output("subscriber");
    }
  }
  void thaw() {
    if (!m_frozen) return;
    m_federation.crc().signal(SIGCONT);
    if (m_subscriber) m_subscriber->signal(SIGCONT);
    m_frozen = false;
  }

  // The owner is started first, so that the subscriber finds the federation it creates.
  std::string run(std::vector<std::string> owner, std::vector<std::string> subscriber,
                  const std::vector<Handshake>& handshakes) {
    const std::string steps = "cases.xml";
    owner.insert(owner.begin(), {"create:Cases:" + file(steps), "join:Cases:owner"});
    subscriber.insert(subscriber.begin(), {"create:Cases:" + file(steps), "join:Cases:subscriber"});
    m_federation.start("owner", kRegions, owner);
    m_subscriber = &m_federation.start("subscriber", kRegions, subscriber);
    auto both = [&] { return m_federation.output("subscriber") + "---\n" + m_federation.output("owner"); };
    auto failed = [&] {
      return m_federation.output("owner").find("error") != std::string::npos ||
             m_federation.output("subscriber").find("error") != std::string::npos;
    };
    for (const Handshake& h : handshakes) {
      auto said = [&] { return withoutLogLines(m_federation.output(h.who)).find(h.text) != std::string::npos; };
      const bool seen = waitUntil([&] { return said() || failed(); }, 120000) && said();
      if (!seen) {
        ADD_FAILURE() << "waiting for " << h.who << " to say " << h.text << "\n" << both();
        break;
      }
      if (h.then) h.then();
      EXPECT_TRUE(zorv::test::writeTextFile(file(h.file), ""));
    }
    // Whatever a handshake stopped goes on.
    thaw();
    // A federate that waits in vain gives up after a minute and says so.
    EXPECT_TRUE(zorv::test::writeTextFile(file("done"), ""));
    EXPECT_EQ(0, m_federation.finish("subscriber", 120000)) << both();
    EXPECT_EQ(0, m_federation.finish("owner", 120000)) << both();
    return withoutLogLines(m_federation.output("subscriber"));
  }

 private:
  static FederationConfig config(const std::string& lrc) {
    FederationConfig c;
    c.lrc = lrc;
    return c;
  }
  Federation m_federation;
  bool m_ok = false;
  bool m_frozen = false;
  zorv::test::Child* m_subscriber = nullptr;
};

// The texts of the LRC log files in the federation's working folder.
std::string lrcLogs(const Pair& pair) {
  std::string dir = pair.file("x");
  dir.erase(dir.rfind('/'));
  std::string all;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strncmp(e->d_name, "lrc_", 4) == 0) all += zorv::test::readTextFile(dir + "/" + e->d_name);
    ::closedir(d);
  }
  return all;
}

// The agent of a federate tells its HLAfederate instance's update region set only when asked
// (142), and the subscribers' sets of other federates start empty after a restore: the agent
// tells its set again ahead of its first update to each subscriber, as an owner's restored set
// does, so that a subscriber with regions still receives the agent's updates.
TEST(RegionsAsSentCases, TheAgentsUpdatesReachASubscriberWithRegionsAfterARestore) {
  Pair pair(kQuick + "RTI_SERVICES.USE_SAVE_RESTORE=ДА\n", false, {"--capabilities", "0xB"});
  ASSERT_TRUE(pair.ok());
  const std::string done = pair.file("done");
  const std::string out = pair.run(
      {"say:ready", "await:" + done, "resign"},
      {"await:" + pair.file("ready"), "mom-region:fed:owner", "subscribe-mom-with:fed", "switch:owner:1", "save:s",
       "switch:owner:0", "restore:s", "switch:owner:1", "switch:owner:0", "await:" + done, "resign"},
      {{"owner", "ready\n", "ready"}, {"subscriber", "restored\nswitch 1\nswitch 0\n", "finished"}});
  EXPECT_NE(std::string::npos, out.find("switch 1\nsaved\nswitch 0\nrestored\nswitch 1\nswitch 0\n")) << out;
  EXPECT_EQ(std::string::npos, out.find("error")) << out;
}

// The owner updates a new instance while its region meets the subscription, moves away and
// updates again, all before the subscriber is told of the instance by crc: crc and the subscriber
// are stopped meanwhile, so that the owner's updates wait in the subscriber's ring ahead of crc's
// notices, and the subscriber's request for the instance's regions (130) reaches the owner only
// after the move. The answer names the state away from the subscription. The update sent in
// overlap arrives all the same, with the instance's discovery; the one sent away does not; after
// the owner moves back, its updates arrive again. (The first instance, without regions, only
// makes the owner wait for crc's account of who receives its sodas before crc stops.)
TEST(RegionsAsSentCases, AnUpdateSentInOverlapArrivesWithItsDiscoveryThoughTheOwnerMovedAwayBeforeAnswering) {
  // A member silent while stopped is not taken for lost.
  Pair pair(kQuick, false, {"--heartbeat-timeout", "600000"});
  ASSERT_TRUE(pair.ok());
  const std::string done = pair.file("done");
  const std::string out = pair.run(
      {"region:upd:BarQuantity:15:25", "await:" + pair.file("subscribed"), "publish-soda", "register", "say:ready",
       "await:" + pair.file("frozen"), "register-with:upd", "update:1:1", "move:upd:50:60", "update:2:1", "say:sent",
       "await:" + pair.file("got1"), "move:upd:15:25", "update:3:1", "await:" + done, "resign"},
      {"region:sub:BarQuantity:10:20", "subscribe-with:sub", "say:subscribed", "reflected:1", "reflected:3",
       "await:" + done, "resign"},
      {{"subscriber", "subscribed\n", "subscribed"},
       {"owner", "ready\n", "frozen", [&] { pair.freeze(); }},
       {"owner", "sent\n", "thawed", [&] { pair.thaw(); }},
       {"subscriber", "reflections 1\n", "got1"},
       {"subscriber", "reflections 1,3\n", "finished"}});
  EXPECT_NE(std::string::npos, out.find("reflections 1\nreflections 1,3\n")) << out;
  EXPECT_EQ(std::string::npos, out.find("error")) << out;
}

// With the switch that sends every interaction to every member, "x" reaches the subscriber
// before it subscribes the class, and waits in its time-stamp order queue while the subscriber
// subscribes with a region that meets x's (receive-order callbacks come meanwhile: delivery is
// asynchronous). Judged when it came, it is not delivered; "y", sent once the subscription
// stood, is.
TEST(RegionsAsSentCases, AnInteractionThatCameBeforeItsClassWasSubscribedIsNotDelivered) {
  Pair pair(kQuick + "RTI_SERVICES.USE_TIME_MANAGEMENT=ДА\n", true);
  ASSERT_TRUE(pair.ok());
  const std::string done = pair.file("done");
  // The update "1" travels behind "x" the same way, so that "x" has come once "1" is reflected.
  const std::string out = pair.run(
      {"publish-course", "publish-soda", "region:in:WaiterId:15:25", "regulating", "await:" + pair.file("ready"),
       "register", "send-with-at:in:x:5", "update:1:1", "await:" + pair.file("subscribed"), "send-with-at:in:y:6",
       "advance:10", "await:" + done, "resign"},
      {"constrained", "asynchronous", "subscribe-soda", "say:ready", "reflected:1", "region:sub:WaiterId:10:20",
       "subscribe-course-with:sub", "say:subscribed", "advance:10", "show", "await:" + done, "resign"},
      {{"subscriber", "ready\n", "ready"}, {"subscriber", "subscribed\n", "subscribed"},
       {"subscriber", "interactions ", "finished"}});
  EXPECT_NE(std::string::npos, out.find("granted 10\nreflections 1\ninteractions y\n")) << out;
  EXPECT_EQ(std::string::npos, out.find("error")) << out;
}

// The same for each other way the agent's first update after a restore goes to a subscriber with
// regions: the periodic report (of the attributes that change all the time), a change of an attribute's value (the owner becomes time
// regulating) and the answer to a provide request. Each reaches the subscriber only when the set
// goes ahead of it.
TEST(RegionsAsSentCases, EachOfTheAgentsUpdatesAfterARestoreBringsItsSetAhead) {
  struct Row {
    const char* what;
    std::vector<std::string> owner, subscriber;
    std::vector<Handshake> handshakes;
    std::string attribute;
  };
  const std::string convey = "HLAconveyRegionDesignatorSets", regulating = "HLAtimeRegulating";
  auto subscriber = [](const std::vector<std::string>& first, const std::vector<std::string>& after) {
    std::vector<std::string> steps = first;
    for (const char* step : {"save:s", "restore:s", "mom-mark"}) steps.push_back(step);
    steps.insert(steps.end(), after.begin(), after.end());
    return steps;
  };
  const std::string lookahead = "HLAlookahead";
  const std::vector<std::string> plain = {"mom-region:fed:owner", "subscribe-mom-with:fed", "switch:owner:1"};
  const std::vector<std::string> dynamic = {"mom-region:fed:owner", "subscribe-mom-with:fed:" + lookahead,
                                            "switch:owner:1"};
  const std::vector<std::string> twice = {"mom-region:fed:owner", "subscribe-mom-with:fed:" + regulating,
                                          "switch:owner:1"};
  const Row rows[] = {
      {"periodic report",
       {"say:ready", "await:done", "resign"},
       subscriber(dynamic,
                  {"mom-period:owner:1", "mom-again:" + lookahead, "mom-period:owner:0", "await:done", "resign"}),
       {{"owner", "ready\n", "ready"}, {"subscriber", "again " + lookahead + "\n", "finished"}},
       lookahead},
      {"change of a value",
       {"say:ready", "await:regulate", "regulating", "await:done", "resign"},
       subscriber(twice, {"say:go", "mom-again:" + regulating, "await:done", "resign"}),
       {{"owner", "ready\n", "ready"},
        {"subscriber", "go\n", "regulate"},
        {"subscriber", "again " + regulating + "\n", "finished"}},
       regulating},
      {"provide request",
       {"say:ready", "await:done", "resign"},
       subscriber(plain, {"mom-provide:" + convey, "mom-again:" + convey, "await:done", "resign"}),
       {{"owner", "ready\n", "ready"}, {"subscriber", "again " + convey + "\n", "finished"}},
       convey},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Pair pair(kQuick + "RTI_SERVICES.USE_SAVE_RESTORE=ДА\nRTI_SERVICES.USE_TIME_MANAGEMENT=ДА\n", false,
              {"--capabilities", "0xB"});
    ASSERT_TRUE(pair.ok());
    // The steps name their files in the federation's folder.
    auto placed = [&](std::vector<std::string> steps) {
      for (std::string& step : steps)
        for (const char* name : {"await:ready", "await:done", "await:regulate"})
          if (step == name) step = "await:" + pair.file(step.substr(6));
      return steps;
    };
    std::vector<std::string> subscriberSteps = placed(row.subscriber);
    subscriberSteps.insert(subscriberSteps.begin(), "await:" + pair.file("ready"));
    const std::string out = pair.run(placed(row.owner), subscriberSteps, row.handshakes);
    EXPECT_NE(std::string::npos, out.find("switch 1\nsaved\nrestored\n")) << out;
    EXPECT_NE(std::string::npos, out.find("again " + row.attribute + "\n")) << out;
    EXPECT_EQ(std::string::npos, out.find("error")) << out;
  }
}

// An owner that moves its region every frame makes a version of its set each frame. The
// subscriber keeps a bounded number of them, dropping (and logging) those no update on its way
// can name, while every update sent in overlap arrives, each once and in order.
TEST(RegionsAsSentCases, AnOwnerMovingEveryFrameLeavesABoundedNumberOfVersionsAndEveryUpdateArrives) {
  Pair pair(kQuick + "LRC.LOG_LEVEL_FILE=ОТЛАДКА\n", false);
  ASSERT_TRUE(pair.ok());
  const std::string done = pair.file("done");
  const unsigned frames = 300;
  std::string all;
  for (unsigned v = 1; v <= frames; ++v) all += (v == 1 ? "" : ",") + std::to_string(v);
  const std::string out = pair.run(
      {"region:upd:BarQuantity:15:25", "publish-soda", "await:" + pair.file("subscribed"), "register-with:upd",
       "await:" + pair.file("inscope"), "frames:upd:" + std::to_string(frames) + ":1", "await:" + done, "resign"},
      {"region:sub:BarQuantity:10:20", "subscribe-with:sub", "say:subscribed", "discovered", "in-scope",
       "say:inscope", "reflected:" + std::to_string(frames), "await:" + done, "resign"},
      {{"subscriber", "subscribed\n", "subscribed"}, {"subscriber", "inscope\n", "inscope"},
       {"subscriber", "reflections ", "finished"}});
  EXPECT_NE(std::string::npos, out.find("reflections " + all + "\n")) << out;
  EXPECT_EQ(std::string::npos, out.find("error")) << out;
  const std::string logs = lrcLogs(pair);
  EXPECT_NE(std::string::npos, logs.find("are no longer kept")) << "no version was dropped";
  EXPECT_NE(std::string::npos, logs.find("at most 64 versions of a set are kept")) << "no version was dropped";
}

}  // namespace
