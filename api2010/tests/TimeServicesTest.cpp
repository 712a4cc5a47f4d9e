// The time management services of the 2010 interface, called by federates of this test process
// (through hlalink and the standard headers) against crc: the refusals of each service in each
// state with their exceptions and texts, the services outside a federation, and the queries
// between two federates.
#include <gtest/gtest.h>

#include <RTI/RTI1516.h>
#include <RTI/time/HLAfloat64Interval.h>
#include <RTI/time/HLAfloat64Time.h>
#include <RTI/time/HLAinteger64Interval.h>
#include <RTI/time/HLAinteger64Time.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "tests/support/Federation.h"
#include "tests/support/Process.h"
#include "tests/support/TestFom.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;

namespace {

// Both conversions go character by character with no decoding, so only ASCII text comes through
// intact. That covers the exception texts and the FOM path used here.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The class name of the interface exception a call throws; "" when it throws none.
std::string thrown(const std::function<void()>& call, std::string* text = nullptr) {
  try {
    call();
  } catch (const rti1516e::Exception& e) {
    // Written only when an interface exception is caught; otherwise the caller's string keeps what
    // it held.
    if (text) *text = narrow(e.what());
    // The exception is caught by reference, so typeid gives the class actually thrown. This relies
    // on Itanium-style mangling, where each name follows its length: in
    // "N8rti1516e16InvalidLookaheadE" the namespace is found at 2, the digits at 10 give 16, and
    // the 16 characters from 12 are "InvalidLookahead".
    const std::string mangled = typeid(e).name();
    const std::size_t at = mangled.find("rti1516e");
    std::size_t i = at + 8, length = 0;
    while (i < mangled.size() && mangled[i] >= '0' && mangled[i] <= '9') length = length * 10 + (mangled[i++] - '0');
    return mangled.substr(i, length);
  }
  // Exceptions that do not derive from rti1516e::Exception are not caught above and leave through
  // the caller.
  return "";
}

// Counts callbacks and ignores the times they carry; the tests read those back with queries. The
// counters are never reset, so a test compares them with totals since its start.
class Clock : public rti1516e::NullFederateAmbassador {
 public:
  void timeRegulationEnabled(rti1516e::LogicalTime const&) override { ++regulating; }
  void timeConstrainedEnabled(rti1516e::LogicalTime const&) override { ++constrained; }
  void timeAdvanceGrant(rti1516e::LogicalTime const&) override { ++grants; }
  std::atomic<int> regulating{0}, constrained{0}, grants{0};
};

// Gives each test its own crc and one ambassador that is not yet connected. Connecting, creating
// the federation and joining are left to the test, because each chooses its own time
// implementation.
class TimeServices : public ::testing::Test {
 protected:
  void SetUp() override {
    restaurant = wide(zorv::test::kRestaurantFom);
    FederationConfig config;
    config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nRTI_SERVICES.USE_TIME_MANAGEMENT=ДА\n";
    federation = std::make_unique<Federation>(config);
    // A failure here leaves SetUp at once and the test body is skipped, but TearDown still runs,
    // then with rti null.
    ASSERT_TRUE(federation->startCrc());
    rti1516e::RTIambassadorFactory factory;
    rti = factory.createRTIambassador();
  }

  // The ambassadors go first, while the crc they talk to is still there. Resetting a null pointer
  // does nothing, which covers the test that never creates the second one.
  void TearDown() override {
    rti.reset();
    other.reset();
    federation.reset();
  }

  // Delivers callbacks until the condition holds.
  bool until(rti1516e::RTIambassador& r, const std::function<bool()>& done) {
    // With HLA_EVOKED, callbacks arrive only inside an evoke call, so each round evokes before it
    // tests the condition. Only r is served: a callback due to the other federate stays
    // undelivered meanwhile.
    return zorv::test::waitUntil(
        [&] {
          r.evokeMultipleCallbacks(0.01, 0.05);
          return done();
        },
        10000);
  }

  struct Row {
    const char* name;
    std::function<void()> call;
    const char* exception;
    std::string text;  // the start of the exception's text
  };
  // Rows run in order against the live federate, and a failed one does not stop the rest. A call
  // that is wrongly accepted may change the state the later rows count on. It fails both
  // expectations, since no exception leaves the text empty and the expected start is not found in
  // it.
  void check(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      std::string text;
      EXPECT_EQ(row.exception, thrown(row.call, &text)) << row.name;
      EXPECT_EQ(0u, text.find(row.text)) << row.name << ": " << text;
    }
  }

  std::wstring restaurant;
  std::unique_ptr<Federation> federation;
  // Declared before the ambassadors so that they are destroyed after them: connect is given a
  // reference to these objects.
  Clock clock, otherClock;
  std::unique_ptr<rti1516e::RTIambassador> rti, other;
};

// Takes a single federate through the states in sequence. Each block of refusals depends on the
// state the calls before it left, so the blocks cannot be reordered.
TEST_F(TimeServices, EachRefusalInEachStateCarriesItsExceptionAndText) {
  rti->connect(clock, rti1516e::HLA_EVOKED);
  rti->createFederationExecution(L"Clock", restaurant, L"HLAfloat64Time");
  rti->joinFederationExecution(L"self", L"Clock", L"Clock");
  const rti1516e::HLAfloat64Interval one(1.0);
  rti1516e::HLAfloat64Interval lookahead;
  // A value no service here would produce, so a query that returns false but still writes to its
  // argument is noticed.
  rti1516e::HLAfloat64Time time(77.0);
  const rti1516e::HLAinteger64Interval integerInterval(1);
  const rti1516e::HLAinteger64Time integerTime(5);

  // Neither regulating nor constrained, GALT undefined.
  EXPECT_FALSE(rti->queryGALT(time));
  EXPECT_EQ(77.0, time.getTime()) << "untouched";
  EXPECT_FALSE(rti->queryLITS(time));
  check({
      {"disable regulation", [&] { rti->disableTimeRegulation(); }, "TimeRegulationIsNotEnabled",
       "Time regulation is not enabled"},
      {"modify lookahead", [&] { rti->modifyLookahead(one); }, "TimeRegulationIsNotEnabled",
       "The federate is not time-regulating"},
      {"query lookahead", [&] { rti->queryLookahead(lookahead); }, "TimeRegulationIsNotEnabled",
       "The federate is not time-regulating"},
      {"retract a default handle", [&] { rti->retract(rti1516e::MessageRetractionHandle()); },
       "InvalidMessageRetractionHandle", "Invalid message retraction handle 18446744073709551615"},
      {"disable constraint", [&] { rti->disableTimeConstrained(); }, "TimeConstrainedIsNotEnabled",
       "Time constraint is not enabled"},
      {"disable asynchronous delivery", [&] { rti->disableAsynchronousDelivery(); },
       "AsynchronousDeliveryAlreadyDisabled", "Asynchronous delivery is already disabled"},
      {"advance to the current time", [&] { rti->timeAdvanceRequest(rti1516e::HLAfloat64Time(0.0)); },
       "LogicalTimeAlreadyPassed", "The logical time "},
      {"next message to the current time", [&] { rti->nextMessageRequest(rti1516e::HLAfloat64Time(0.0)); },
       "LogicalTimeAlreadyPassed", "The logical time "},
      {"flush to the current time", [&] { rti->flushQueueRequest(rti1516e::HLAfloat64Time(0.0)); },
       "LogicalTimeAlreadyPassed", "The logical time "},
      {"a lookahead of the other implementation", [&] { rti->enableTimeRegulation(integerInterval); },
       "InvalidLookahead", "The lookahead is no interval"},
      {"a time of the other implementation", [&] { rti->timeAdvanceRequestAvailable(integerTime); },
       "InvalidLogicalTime", "Invalid logical time 5"},
  });

  // Regulation asked for, not yet enabled.
  rti->enableTimeRegulation(one);
  // Nothing has evoked callbacks since the request, so the federate has not yet been told that
  // regulation is enabled. An evoke before these rows could end the pending state they test.
  check({
      {"regulation again", [&] { rti->enableTimeRegulation(one); }, "RequestForTimeRegulationPending",
       "A request to enable time regulation is pending"},
      {"an advance", [&] { rti->timeAdvanceRequest(rti1516e::HLAfloat64Time(1.0)); },
       "RequestForTimeRegulationPending", "No time advance can be requested while a request to enable time regulation"},
  });
  // Constraint may be asked for meanwhile.
  rti->enableTimeConstrained();
  ASSERT_TRUE(until(*rti, [&] { return clock.regulating == 1 && clock.constrained == 1; }));
  check({
      {"regulation once more", [&] { rti->enableTimeRegulation(one); }, "TimeRegulationAlreadyEnabled",
       "Time regulation is already enabled"},
      {"constraint once more", [&] { rti->enableTimeConstrained(); }, "TimeConstrainedAlreadyEnabled",
       "Time constraint is already enabled"},
  });
  rti->queryLookahead(lookahead);
  EXPECT_EQ(1.0, lookahead.getInterval());

  // Advancing: granted at once (no other regulating federate), delivered only when evoked.
  rti->timeAdvanceRequest(rti1516e::HLAfloat64Time(5.0));
  // No evoke comes between the request and these rows, so the grant is still undelivered. The
  // second request asks for 6, beyond the 5 under way, so its refusal can only be for the state
  // and not for a time already passed.
  check({
      {"a second advance", [&] { rti->nextMessageRequest(rti1516e::HLAfloat64Time(6.0)); }, "InTimeAdvancingState",
       "A time advance is already in progress"},
      {"lookahead", [&] { rti->modifyLookahead(one); }, "InTimeAdvancingState",
       "The federate is in the time-advancing state"},
  });
  ASSERT_TRUE(until(*rti, [&] { return clock.grants == 1; }));
  rti->queryLogicalTime(time);
  EXPECT_EQ(5.0, time.getTime());
  rti->enableAsynchronousDelivery();
  check({{"asynchronous delivery again", [&] { rti->enableAsynchronousDelivery(); },
          "AsynchronousDeliveryAlreadyEnabled", "Asynchronous delivery is already enabled"}});

  // Outside the federation every service is refused for that, and before any other check.
  rti->resignFederationExecution(rti1516e::NO_ACTION);
  // Kept as a table because it is run twice, once after resigning and once after disconnecting.
  // Several calls would be refused for another reason inside the federation, such as retract with
  // its default handle, so they show that membership is checked first. The lambdas refer to the
  // locals above and must not outlive them.
  const std::vector<std::pair<const char*, std::function<void()>>> services = {
      {"enableTimeRegulation", [&] { rti->enableTimeRegulation(one); }},
      {"disableTimeRegulation", [&] { rti->disableTimeRegulation(); }},
      {"enableTimeConstrained", [&] { rti->enableTimeConstrained(); }},
      {"disableTimeConstrained", [&] { rti->disableTimeConstrained(); }},
      {"timeAdvanceRequest", [&] { rti->timeAdvanceRequest(rti1516e::HLAfloat64Time(9.0)); }},
      {"timeAdvanceRequestAvailable", [&] { rti->timeAdvanceRequestAvailable(rti1516e::HLAfloat64Time(9.0)); }},
      {"nextMessageRequest", [&] { rti->nextMessageRequest(rti1516e::HLAfloat64Time(9.0)); }},
      {"nextMessageRequestAvailable", [&] { rti->nextMessageRequestAvailable(rti1516e::HLAfloat64Time(9.0)); }},
      {"flushQueueRequest", [&] { rti->flushQueueRequest(rti1516e::HLAfloat64Time(9.0)); }},
      {"enableAsynchronousDelivery", [&] { rti->enableAsynchronousDelivery(); }},
      {"disableAsynchronousDelivery", [&] { rti->disableAsynchronousDelivery(); }},
      {"queryGALT", [&] { rti->queryGALT(time); }},
      {"queryLogicalTime", [&] { rti->queryLogicalTime(time); }},
      {"queryLITS", [&] { rti->queryLITS(time); }},
      {"modifyLookahead", [&] { rti->modifyLookahead(one); }},
      {"queryLookahead", [&] { rti->queryLookahead(lookahead); }},
      {"retract", [&] { rti->retract(rti1516e::MessageRetractionHandle()); }},
  };
  for (const auto& [name, call] : services)
    EXPECT_EQ("FederateNotExecutionMember", thrown(call)) << name;
  // Destroying the federation needs a connection and no joined federates, so it stands between the
  // resignation and the disconnect.
  rti->destroyFederationExecution(L"Clock");
  rti->disconnect();
  // The same calls now give a different exception: the missing connection is reported ahead of the
  // missing membership.
  for (const auto& [name, call] : services) EXPECT_EQ("NotConnected", thrown(call)) << name;
}

// The leader only regulates and the follower is only constrained, so the leader's advances wait
// for nobody while the follower's depend on the leader.
TEST_F(TimeServices, TwoFederatesSeeEachOthersTimeInTheirGaltAndLits) {
  rti1516e::RTIambassadorFactory factory;
  other = factory.createRTIambassador();
  rti->connect(clock, rti1516e::HLA_EVOKED);
  other->connect(otherClock, rti1516e::HLA_EVOKED);
  rti->createFederationExecution(L"Clock", restaurant, L"HLAinteger64Time");
  rti->joinFederationExecution(L"leader", L"Clock", L"Clock");
  other->joinFederationExecution(L"follower", L"Clock", L"Clock");
  rti->enableTimeRegulation(rti1516e::HLAinteger64Interval(3));
  ASSERT_TRUE(until(*rti, [&] { return clock.regulating == 1; }));
  rti1516e::HLAinteger64Time galt;
  // Polled because the leader's regulation has to reach the follower first; until then its GALT is
  // undefined and the query returns false.
  ASSERT_TRUE(until(*other, [&] { return other->queryGALT(galt); }));
  EXPECT_EQ(3, galt.getTime()) << "the leader's time plus its lookahead";
  other->enableTimeConstrained();
  ASSERT_TRUE(until(*other, [&] { return otherClock.constrained == 1; }));
  rti1516e::HLAinteger64Time lits;
  EXPECT_TRUE(other->queryLITS(lits));
  EXPECT_EQ(3, lits.getTime()) << "nothing queued: GALT";
  // The follower waits at GALT until the leader moves on.
  other->timeAdvanceRequest(rti1516e::HLAinteger64Time(3));
  // One round of evoking gives a grant issued too early the chance to show itself before the count
  // is checked. The leader, at 0 with lookahead 3, may still send a message stamped 3, so GALT
  // must exceed 3 before the request can be granted.
  other->evokeMultipleCallbacks(0.0, 0.1);
  EXPECT_EQ(0, otherClock.grants.load()) << "GALT 3 does not let a request for 3 pass";
  // Moving to 1 raises the follower's GALT to 1 + 3 = 4, which is past 3 and releases the waiting
  // request.
  rti->timeAdvanceRequest(rti1516e::HLAinteger64Time(1));
  ASSERT_TRUE(until(*rti, [&] { return clock.grants == 1; }));
  // A separate wait, since the one before it evokes callbacks for the leader only.
  ASSERT_TRUE(until(*other, [&] { return otherClock.grants == 1; }));
  rti1516e::HLAinteger64Time now;
  other->queryLogicalTime(now);
  // The grant is at the time requested, not at the new GALT of 4.
  EXPECT_EQ(3, now.getTime());
  // Both federates must have resigned before the federation can be destroyed.
  other->resignFederationExecution(rti1516e::NO_ACTION);
  rti->resignFederationExecution(rti1516e::NO_ACTION);
  rti->destroyFederationExecution(L"Clock");
}

}  // namespace
