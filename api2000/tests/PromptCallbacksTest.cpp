// Callbacks reach federate programs of both interfaces (the home's headers, their library alone)
// as soon as they have come, through crc: two federates that start together, both create their
// federation and stream interactions to each other hear each other at once; constrained
// federates that do not ask to advance still discover, synchronize and hear their
// synchronization points, while receive-order data waits for their advance; polling federates
// keep up with a stream of 2,000 interactions a second on a host whose cores are all kept busy.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api2000/tests/Api2000TestSupport.h"
#include "tests/support/Federation.h"
#include "tests/support/Process.h"

using zorv::test::Child;
using zorv::test::Federation;
using zorv::test::FederationConfig;

namespace {

const char* const kCallbacks2000 = ZORV_TEST_BINARY_DIR "/bin/callbacks2000_federate";
const char* const kCallbacks2010 = ZORV_TEST_BINARY_DIR "/bin/callbacks_federate";

// The Dock model in the 2000 form: Boat with Mark and Load, the interaction Bell with Ring.
const std::string kDockDocument = a2000::dockDocument2000();

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class PromptCallbacks : public ::testing::Test {
 protected:
  void start(const std::string& lrcLines) {
    FederationConfig config;
    config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n" + lrcLines;
    federation = std::make_unique<Federation>(config);
    ASSERT_TRUE(federation->startCrc());
    document = federation->file("dock.xml");
    ASSERT_TRUE(zorv::test::writeTextFile(document, kDockDocument));
  }

  void finishAll(const std::vector<std::string>& names, int timeoutMs = 180000) {
    for (const std::string& name : names)
      EXPECT_EQ(0, federation->finish(name, timeoutMs)) << name << ":\n" << federation->output(name);
  }

  std::string out(const std::string& name) const { return zorv::test::withoutLogLines(federation->output(name)); }

  std::unique_ptr<Federation> federation;
  std::string document;
};

TEST_F(PromptCallbacks, TwoFederatesThatStartTogetherAndStreamHearEachOtherWithoutLoss) {
  // Each floods the other as fast as it can: a reader that falls behind for a moment is not the
  // subject here.
  start("LRC.TRANSPORT_SLOW_READER_TIMEOUT=60000\n");
  // Each pair starts at one moment, and both of it create the federation: the second create
  // meets the first under way. Several pairs, so that the meeting happens.
  constexpr int kPairs = 3;
  for (int pair = 0; pair < kPairs; ++pair) {
    const std::string name = "Stream" + std::to_string(pair);
    const std::string go = federation->file(name + ".go");
    for (const char* who : {"a", "b"})
      federation->start(name + who, kCallbacks2000, {"stream", name, document, who, go, "2000"});
    // Both wait for the file before they connect.
    for (const char* who : {"a", "b"})
      ASSERT_TRUE(federation->waitFor(name + who, "waiting for the go\n", 60000)) << out(name + who);
    ASSERT_TRUE(zorv::test::writeTextFile(go, ""));
    finishAll({name + "a", name + "b"});
    for (const char* who : {"a", "b"}) {
      const std::string o = out(name + who);
      SCOPED_TRACE(name + who);
      // Everything the other sent after its interactions first reached this one came, in order.
      EXPECT_NE(std::string::npos, o.find("streamed: received ")) << o;
      EXPECT_NE(std::string::npos, o.find(" in order, first after ")) << o;
      const std::size_t at = o.find("streamed: received ");
      if (at != std::string::npos) {
        EXPECT_GE(std::atol(o.c_str() + at + 19), 2000L) << o;
      }
    }
  }
  // No create was sent away busy: whichever came second waited for the first and heard that
  // the federation exists, so both declared within milliseconds of each other.
  const std::string log = federation->crcLog();
  EXPECT_EQ(0u, occurrences(log, "answered busy")) << log;
  EXPECT_EQ(static_cast<std::size_t>(kPairs), occurrences(log, "\" created with handle ")) << log;
}

TEST_F(PromptCallbacks, ConstrainedFederatesOfBothInterfacesSynchronizeWithoutAdvancingWhileDataWaits) {
  start("RTI_SERVICES.USE_TIME_MANAGEMENT=ДА\n");
  // Regulating and constrained, asynchronous delivery off, none asking to advance: discoveries
  // and the synchronization points come; the others' receive-order interaction and update wait
  // until each asks for its advance.
  federation->start("first", kCallbacks2000, {"constrained", "Gate", document, "first", "registrant", "3"});
  federation->start("second", kCallbacks2000, {"constrained", "Gate", "-", "second", "member", "3"});
  federation->start("modern", kCallbacks2010, {"constrained", "Gate", "-", "modern", "member", "3"});
  finishAll({"modern", "second", "first"});
  for (const char* who : {"first", "second", "modern"}) {
    SCOPED_TRACE(who);
    EXPECT_EQ(
        "discovered 2\nsynchronized ready\nbefore the advance: interactions 0 reflections 0\ngranted 1\n"
        "after the advance: interactions 2 reflections 2\ndone\n",
        out(who));
  }
}

TEST_F(PromptCallbacks, PollingFederatesKeepUpWithAStreamOnABusyHost) {
  // The slow-reader rule as it stands by default: a reader that falls behind is thrown out.
  start("");
  // Every core kept busy for the whole scenario: a thread that gives up the processor waits
  // behind a whole time slice of another.
  const unsigned cores = std::thread::hardware_concurrency() ? std::thread::hardware_concurrency() : 2;
  std::vector<Child> hogs;
  for (unsigned i = 0; i < cores; ++i)
    hogs.push_back(Child::fork([] {
      for (volatile unsigned long spin = 0;; spin = spin + 1) {
      }
      return 0;
    }));
  constexpr long kCount = 6000;
  federation->start("pacer", kCallbacks2000, {"pace", "Poll", document, "3", "2000", std::to_string(kCount)});
  federation->start("poll1", kCallbacks2000, {"poll", "Poll", "poll1", std::to_string(kCount)});
  federation->start("poll2", kCallbacks2010, {"poll", "Poll", "poll2", std::to_string(kCount)});
  federation->start("poll3", kCallbacks2000, {"poll", "Poll", "poll3", std::to_string(kCount)});
  finishAll({"poll1", "poll2", "poll3", "pacer"}, 240000);
  hogs.clear();
  for (const char* who : {"poll1", "poll2", "poll3"}) {
    SCOPED_TRACE(who);
    const std::string o = out(who);
    EXPECT_NE(std::string::npos, o.find("polled: received " + std::to_string(kCount) + " in order")) << o;
    EXPECT_EQ(std::string::npos, o.find("connection lost")) << o;
  }
  EXPECT_NE(std::string::npos, out("pacer").find("sent " + std::to_string(kCount))) << out("pacer");
}

}  // namespace
