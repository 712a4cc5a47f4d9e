// Time management, the time-stamped object services, ownership and regions of the 2000
// interface, from federates of this process (zorvlink, zorvclock and the standard headers)
// against crc: the refusals of each service with their exceptions and texts, the 2000 callback
// forms of time-stamped reflections, interactions and removals, and the sound ends of an
// immediate grant, a grant callback that throws and constraint left while an advance waits.
#include <gtest/gtest.h>

#include <RTI/RTI1516.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "api2000/tests/Api2000TestSupport.h"
#include "tests/support/Federation.h"
#include "tests/support/Process.h"

using a2000::at;
using a2000::check;
using a2000::encoded;
using a2000::encodedDouble;
using a2000::id;
using a2000::interval;
using a2000::set;
using a2000::text;
using a2000::values;
using a2000::has;
using a2000::joined;
using a2000::narrow;
using a2000::Refusal;
using a2000::thrown;
using zorv::test::Federation;
using zorv::test::FederationConfig;
using zorv::test::waitUntil;

namespace {

// Writes down the time, time-stamped and ownership callbacks, one line each; the grant
// callback may throw.
class Clock : public rti1516::NullFederateAmbassador, public a2000::LineLog {
 public:
  // The first word of a line names the callback and is followed by a blank, because the tests wait
  // for lines by prefix: "regulating " here is what regulate() looks for. Changing a word here
  // means changing the prefixes in the tests too.
  void timeRegulationEnabled(rti1516::LogicalTime const& t) override { note("regulating " + narrow(t.toString())); }
  void timeConstrainedEnabled(rti1516::LogicalTime const& t) override { note("constrained " + narrow(t.toString())); }
  void timeAdvanceGrant(rti1516::LogicalTime const& t) override {
    // The line is written before anything is thrown, so a test can wait for the grant and compare
    // its time even when the callback ends in an exception.
    note("grant " + narrow(t.toString()));
    // Reading and clearing in one step makes the throw a one-off: after a grant with kind 1 or 2,
    // the next grant finds 0 and returns normally, without the test having to reset it.
    const int kind = throwKind.exchange(0);
    if (kind == 1) throw rti1516::FederateInternalError(L"the federate fails");
    if (kind == 2) throw std::runtime_error("the federate fails otherwise");
  }
  void requestRetraction(rti1516::MessageRetractionHandle h) override { note("retraction " + id(h)); }
  void discoverObjectInstance(rti1516::ObjectInstanceHandle o, rti1516::ObjectClassHandle,
                              std::wstring const&) override {
    note("discover " + id(o));
  }
  void reflectAttributeValues(rti1516::ObjectInstanceHandle o, rti1516::AttributeHandleValueMap const& v,
                              rti1516::VariableLengthData const& tag, rti1516::OrderType sent,
                              rti1516::TransportationType) override {
    // The form without a time writes neither " at " nor " received ", so the line shows which
    // overload was called. The order type is written as the number of its enumerator, and the
    // tests build the same number from the enumerator or write it out.
    note("reflect " + id(o) + " " + values(v) + " " + text(tag) + " sent " + std::to_string(sent));
  }
  void reflectAttributeValues(rti1516::ObjectInstanceHandle o, rti1516::AttributeHandleValueMap const& v,
                              rti1516::VariableLengthData const& tag, rti1516::OrderType sent,
                              rti1516::TransportationType, rti1516::LogicalTime const& t,
                              rti1516::OrderType received) override {
    // This form has a time but no retraction handle, and its line ends after the received order. A
    // test that expects "retraction yes" therefore fails if the message comes through this
    // overload instead of the next one.
    note("reflect " + id(o) + " " + values(v) + " " + text(tag) + " sent " + std::to_string(sent) + " at " +
         narrow(t.toString()) + " received " + std::to_string(received));
  }
  void reflectAttributeValues(rti1516::ObjectInstanceHandle o, rti1516::AttributeHandleValueMap const& v,
                              rti1516::VariableLengthData const& tag, rti1516::OrderType sent,
                              rti1516::TransportationType, rti1516::LogicalTime const& t,
                              rti1516::OrderType received, rti1516::MessageRetractionHandle h) override {
    // Only the validity of the handle is written, not its number, so an expected line can be put
    // together without knowing which handle the receiver was given.
    note("reflect " + id(o) + " " + values(v) + " " + text(tag) + " sent " + std::to_string(sent) + " at " +
         narrow(t.toString()) + " received " + std::to_string(received) + " retraction " + (h.isValid() ? "yes" : "no"));
  }
  void receiveInteraction(rti1516::InteractionClassHandle, rti1516::ParameterHandleValueMap const& v,
                          rti1516::VariableLengthData const& tag, rti1516::OrderType sent, rti1516::TransportationType,
                          rti1516::LogicalTime const& t, rti1516::OrderType received,
                          rti1516::MessageRetractionHandle h) override {
    // The interaction class is not written, so a test that waits for "receive " tells interactions
    // apart by their parameter values and tag, such as "F" with "i" against "R" with "r".
    note("receive " + values(v) + " " + text(tag) + " sent " + std::to_string(sent) + " at " + narrow(t.toString()) +
         " received " + std::to_string(received) + " retraction " + (h.isValid() ? "yes" : "no"));
  }
  void receiveInteraction(rti1516::InteractionClassHandle, rti1516::ParameterHandleValueMap const& v,
                          rti1516::VariableLengthData const& tag, rti1516::OrderType sent, rti1516::TransportationType,
                          rti1516::LogicalTime const& t, rti1516::OrderType received) override {
    note("receive " + values(v) + " " + text(tag) + " sent " + std::to_string(sent) + " at " + narrow(t.toString()) +
         " received " + std::to_string(received));
  }
  void removeObjectInstance(rti1516::ObjectInstanceHandle o, rti1516::VariableLengthData const& tag,
                            rti1516::OrderType sent, rti1516::LogicalTime const& t, rti1516::OrderType received,
                            rti1516::MessageRetractionHandle h) override {
    // As with the reflections, the word after "retraction" tells this form from the one without a
    // handle; the deletion's tag is written so that a removal can be matched to its
    // deleteObjectInstance call.
    note("remove " + id(o) + " " + text(tag) + " sent " + std::to_string(sent) + " at " + narrow(t.toString()) +
         " received " + std::to_string(received) + " retraction " + (h.isValid() ? "yes" : "no"));
  }
  void removeObjectInstance(rti1516::ObjectInstanceHandle o, rti1516::VariableLengthData const& tag,
                            rti1516::OrderType sent, rti1516::LogicalTime const& t,
                            rti1516::OrderType received) override {
    note("remove " + id(o) + " " + text(tag) + " sent " + std::to_string(sent) + " at " + narrow(t.toString()) +
         " received " + std::to_string(received));
  }
  void turnUpdatesOnForObjectInstance(rti1516::ObjectInstanceHandle o, rti1516::AttributeHandleSet const& a,
                                      std::wstring const&) override {
    // The wstring argument is left out of the line, so the tests compare only the object and the
    // attributes whose updates are turned on.
    note("on " + id(o) + " " + set(a));
  }
  void turnUpdatesOffForObjectInstance(rti1516::ObjectInstanceHandle o, rti1516::AttributeHandleSet const& a) override {
    note("off " + id(o) + " " + set(a));
  }
  void requestAttributeOwnershipAssumption(rti1516::ObjectInstanceHandle o, rti1516::AttributeHandleSet const& a,
                                           rti1516::VariableLengthData const& tag) override {
    note("assume " + id(o) + " " + set(a) + " " + text(tag));
  }
  void attributeOwnershipAcquisitionNotification(rti1516::ObjectInstanceHandle o,
                                                 rti1516::AttributeHandleSet const& a,
                                                 rti1516::VariableLengthData const& tag) override {
    // The tag tells by which way the attribute came: the tests expect the tag of
    // confirmDivestiture after a negotiated transfer and the acquirer's own tag after a
    // divestiture if wanted.
    note("acquired " + id(o) + " " + set(a) + " " + text(tag));
  }
  void attributeOwnershipUnavailable(rti1516::ObjectInstanceHandle o, rti1516::AttributeHandleSet const& a) override {
    note("unavailable " + id(o) + " " + set(a));
  }
  void requestAttributeOwnershipRelease(rti1516::ObjectInstanceHandle o, rti1516::AttributeHandleSet const& a,
                                        rti1516::VariableLengthData const& tag) override {
    note("release " + id(o) + " " + set(a) + " " + text(tag));
  }
  void confirmAttributeOwnershipAcquisitionCancellation(rti1516::ObjectInstanceHandle o,
                                                        rti1516::AttributeHandleSet const& a) override {
    note("cancelled " + id(o) + " " + set(a));
  }
  void informAttributeOwnership(rti1516::ObjectInstanceHandle o, rti1516::AttributeHandle a,
                                rti1516::FederateHandle f) override {
    // The federate handle at the end lets a test compare the reported owner with the handle its
    // Member got when joining.
    note("owner " + id(o) + " " + id(a) + " " + id(f));
  }
  void attributeIsNotOwned(rti1516::ObjectInstanceHandle o, rti1516::AttributeHandle a) override {
    note("not owned " + id(o) + " " + id(a));
  }
  void announceSynchronizationPoint(std::wstring const& label, rti1516::VariableLengthData const&) override {
    note("announced " + narrow(label));
  }

  // What the next grant callback does after writing its line: 0 returns, 1 throws
  // rti1516::FederateInternalError, 2 throws std::runtime_error. Another value behaves like 0, but
  // is cleared as well.
  std::atomic<int> throwKind{0};
};

// One federate of the test: its callback log, its ambassador and how far the log has been read.
// The clock is declared before the ambassador that is connected to it, so on destruction the
// ambassador goes first and cannot call into a clock that is gone. Keep that order.
struct Member {
  Clock clock;
  std::unique_ptr<rti1516::RTIambassador> rti;
  rti1516::FederateHandle handle;
  // Index of the first line that neither hears() nor quiet() has handed out yet. Both move it
  // forward, so a line is returned once; clock.lines() still gives the whole log.
  std::size_t seen = 0;

  // Evokes callbacks (an exception of the federate's is passed on: it is kept) until a line
  // starting with the prefix comes; the lines told since the last look up to it.
  std::vector<std::string> hears(const std::string& prefix, std::string* passedOn = nullptr) {
    // Stands in when the caller gives no string for the exception text, so that hears() can be
    // used where the text does not matter.
    std::string kept;
    // The search starts at seen, so a line with the same prefix from an earlier step does not end
    // the wait. The lambda fetches the log anew whenever it is called, since evoking callbacks
    // adds lines.
    const std::size_t i =
        a2000::evokeUntilLine(*rti, [this] { return clock.lines(); }, seen, prefix, passedOn ? passedOn : &kept);
    // If the line does not come, seen stays where it is: what did arrive can still be read by the
    // next hears() or quiet(), and the empty result makes the caller's comparison fail.
    if (i == std::string::npos) return {};
    const std::vector<std::string> all = clock.lines();
    std::vector<std::string> fresh(all.begin() + static_cast<long>(seen), all.begin() + static_cast<long>(i) + 1);
    seen = i + 1;
    return fresh;
  }
  // What came within a short round of evoking: for a grant that must not come.
  std::vector<std::string> quiet() {
    // The two arguments are the least and the greatest time to spend, in seconds, so the call
    // comes back after a fraction of a second even if no callback is waiting.
    rti->evokeMultipleCallbacks(0.1, 0.2);
    const std::vector<std::string> all = clock.lines();
    std::vector<std::string> fresh(all.begin() + static_cast<long>(seen), all.end());
    // The lines returned count as read. A caller that expects silence has to look at the result,
    // because a later hears() will not find those lines again.
    seen = all.size();
    return fresh;
  }
};

// Gives a test its own federation with a running CRC and an object model on disk. A test calls
// join() for its members, then drives time with regulate(), constrain() and the ambassadors,
// evoking the callbacks itself through hears() and quiet(). The handles are filled in by join(),
// so they are of no use before the first member has joined.
class Time2000 : public ::testing::Test {
 protected:
  void SetUp() override {
    FederationConfig config;
    // The literals are joined into one text with one setting to a line, so a setting added here
    // needs its own line end. The value ДА is Russian for yes, and the file has to stay in an
    // encoding that keeps these letters.
    config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n"
                 "RTI_SERVICES.USE_TIME_MANAGEMENT=ДА\nRTI_SERVICES.USE_OWNERSHIP_MANAGEMENT=ДА\nRTI_SERVICES.USE_DDM=ДА\n";
    federation = std::make_unique<Federation>(config);
    // A failed ASSERT here leaves SetUp at once and googletest skips the test body, but TearDown
    // still runs, then with no members.
    ASSERT_TRUE(federation->startCrc());
    harbour = a2000::wide(federation->file("harbour.xml"));
    ASSERT_TRUE(zorv::test::writeTextFile(federation->file("harbour.xml"), a2000::kHarbourDocument));
  }

  void TearDown() override {
    // The order matters: the members leave first, while the federation they resign from still
    // stands, then their ambassadors and clocks are destroyed, and the federation object goes
    // last. Objects a test leaves behind are covered by the resign action that deletes them.
    a2000::leaveAll(members, rti1516::DELETE_OBJECTS_THEN_DIVEST, L"Harbour");
    members.clear();
    federation.reset();
  }

  Member& join(const std::wstring& name) {
    // The member is held by pointer so that its address stays the same when the vector grows. The
    // tests keep the reference from the first join() across the second, and the ambassador is
    // connected to the clock inside it.
    auto m = std::make_unique<Member>();
    // With HLA_EVOKED the callbacks come only while the test evokes them on this ambassador. The
    // tests rely on this to look at a state, such as a grant not yet delivered, before the
    // callback arrives.
    m->rti = a2000::connectedAmbassador(m->clock, rti1516::HLA_EVOKED);
    const std::string refused =
        a2000::createAndJoin(*m->rti, members.empty(), L"Harbour", harbour, L"Pilot", name, &m->handle);
    // Thrown before push_back, so a member that could not join is destroyed here and does not turn
    // up in TearDown. The exception ends the test, and googletest reports it as a failure with
    // this text.
    if (!refused.empty()) throw std::runtime_error("cannot join: " + refused);
    members.push_back(std::move(m));
    Member& joined = *members.back();
    rti1516::RTIambassador& r = *joined.rti;
    // The handles live in the fixture and are looked up again at each join, so the tests use one
    // set of them for both members. This works because both take part in the same federation with
    // the same object model.
    ship = r.getObjectClassHandle(L"Ship");
    position = r.getAttributeHandle(ship, L"Position");
    cargo = r.getAttributeHandle(ship, L"Cargo");
    // Power is looked up at the subclass Ship.Tug. The ownership test uses it as a valid attribute
    // handle that an object registered as Ship does not have.
    power = r.getAttributeHandle(r.getObjectClassHandle(L"Ship.Tug"), L"Power");
    signal = r.getInteractionClassHandle(L"Signal");
    flag = r.getParameterHandle(signal, L"Flag");
    quay = r.getDimensionHandle(L"Quay");
    return joined;
  }

  void regulate(Member& m, double lookahead) {
    m.rti->enableTimeRegulation(*interval(lookahead));
    // Evoking until the callback has come ends the pending state. Without it the next advance
    // would be refused with RequestForTimeRegulationPending, as the first test shows.
    m.hears("regulating ");
  }
  void constrain(Member& m) {
    m.rti->enableTimeConstrained();
    // Waits for the callback, so that the member is constrained before the test goes on to send to
    // it or to advance it.
    m.hears("constrained ");
  }

  std::unique_ptr<Federation> federation;
  std::wstring harbour;
  std::vector<std::unique_ptr<Member>> members;
  rti1516::ObjectClassHandle ship;
  rti1516::AttributeHandle position, cargo, power;
  rti1516::InteractionClassHandle signal;
  rti1516::ParameterHandle flag;
  rti1516::DimensionHandle quay;
};

// Takes one member through the states in turn: neither regulating nor constrained, regulation
// pending, both enabled, advancing, granted, resigned; and last an ambassador without a
// connection. A block relies on the state the one before it left, so calls cannot be moved freely
// between them.
TEST_F(Time2000, EachTimeRefusalInEachStateCarriesItsExceptionAndText) {
  Member& m = join(L"clock");
  rti1516::RTIambassador& rti = *m.rti;
  const auto one = interval(1.0);
  auto lookahead = interval(0.0);
  // 77 differs from the member's time of 0, so a query that wrote into the object in spite of
  // returning false would show in the comparison below.
  auto time = at(77.0);
  const std::string zero = narrow(at(0.0)->toString());

  // Neither regulating nor constrained, GALT undefined: the queries leave the time alone.
  EXPECT_FALSE(rti.queryGALT(*time));
  EXPECT_EQ(narrow(at(77.0)->toString()), narrow(time->toString()));
  EXPECT_FALSE(rti.queryLITS(*time));
  // A row holds a name for the failure message, the call, the exception expected and its text. The
  // calls are expected to be refused, so the rows leave the member's state as it was and can
  // follow one another.
  check({
      {"disable regulation", [&] { rti.disableTimeRegulation(); }, "TimeRegulationIsNotEnabled",
       "Time regulation is not enabled"},
      {"modify lookahead", [&] { rti.modifyLookahead(*one); }, "TimeRegulationIsNotEnabled",
       "The federate is not time-regulating"},
      {"query lookahead", [&] { rti.queryLookahead(*lookahead); }, "TimeRegulationIsNotEnabled",
       "The federate is not time-regulating"},
      {"disable constraint", [&] { rti.disableTimeConstrained(); }, "TimeConstrainedIsNotEnabled",
       "Time constraint is not enabled"},
      {"disable asynchronous delivery", [&] { rti.disableAsynchronousDelivery(); },
       "AsynchronousDeliveryAlreadyDisabled", "Asynchronous delivery is already disabled"},
      // A request for exactly the current time is refused, with the time's text.
      {"advance to the current time", [&] { rti.timeAdvanceRequest(*at(0.0)); }, "LogicalTimeAlreadyPassed",
       "The logical time " + zero + " has already passed"},
      {"advance available to the current time", [&] { rti.timeAdvanceRequestAvailable(*at(0.0)); },
       "LogicalTimeAlreadyPassed", "The logical time " + zero + " has already passed"},
      {"next message to the current time", [&] { rti.nextMessageRequest(*at(0.0)); }, "LogicalTimeAlreadyPassed",
       "The logical time " + zero + " has already passed"},
      {"next message available to the current time", [&] { rti.nextMessageRequestAvailable(*at(0.0)); },
       "LogicalTimeAlreadyPassed", "The logical time " + zero + " has already passed"},
      {"flush to the current time", [&] { rti.flushQueueRequest(*at(0.0)); }, "LogicalTimeAlreadyPassed",
       "The logical time " + zero + " has already passed"},
      {"retract a handle never issued",
       [&] { rti.retract(rti.decodeMessageRetractionHandle(encoded(8, 1234, 8))); },
       "InvalidRetractionHandle", "Invalid message retraction handle 1234"},
  });

  // Regulation asked for, not yet enabled.
  rti.enableTimeRegulation(*one);
  // No callback has been evoked since the request, so regulation is still pending whatever the CRC
  // has answered. An advance is held off for the same reason as a second request.
  check({
      {"regulation again", [&] { rti.enableTimeRegulation(*one); }, "RequestForTimeRegulationPending",
       "A request to enable time regulation is pending"},
      {"an advance", [&] { rti.timeAdvanceRequest(*at(1.0)); }, "RequestForTimeRegulationPending",
       "No time advance can be requested while a request to enable time regulation is pending"},
  });
  rti.enableTimeConstrained();
  // The two waits must stay in the order the callbacks come in. hears() marks as read the lines up
  // to the one it finds, so waiting for "constrained " first would pass over the "regulating "
  // line.
  m.hears("regulating ");
  m.hears("constrained ");
  check({
      {"regulation once more", [&] { rti.enableTimeRegulation(*one); }, "TimeRegulationAlreadyEnabled",
       "Time regulation is already enabled"},
      {"constraint once more", [&] { rti.enableTimeConstrained(); }, "TimeConstrainedAlreadyEnabled",
       "Time constraint is already enabled"},
  });
  // lookahead still holds 0.0 from its creation, so finding 1.0 in it shows that the query wrote
  // the value given when regulation was enabled.
  rti.queryLookahead(*lookahead);
  EXPECT_EQ(narrow(one->toString()), narrow(lookahead->toString()));

  // Advancing: granted at once (nobody else regulates), delivered only when evoked.
  rti.timeAdvanceRequest(*at(5.0));
  // These rows must run before the grant is evoked. The requested time 6.0 lies beyond both the
  // current time and the pending 5.0, so the refusals come from the advance in progress and not
  // from the time.
  check({
      {"a second advance", [&] { rti.nextMessageRequest(*at(6.0)); }, "InTimeAdvancingState",
       "A time advance is already in progress"},
      {"a flush meanwhile", [&] { rti.flushQueueRequest(*at(6.0)); }, "InTimeAdvancingState",
       "A time advance is already in progress"},
      {"lookahead meanwhile", [&] { rti.modifyLookahead(*one); }, "InTimeAdvancingState",
       "The federate is in the time-advancing state"},
  });
  EXPECT_TRUE(has(m.hears("grant "), "grant " + narrow(at(5.0)->toString())));
  // time still held 77.0 from the start; after the grant has been delivered the query gives the
  // granted time, 5.0.
  rti.queryLogicalTime(*time);
  EXPECT_EQ(narrow(at(5.0)->toString()), narrow(time->toString()));
  // A longer lookahead takes effect at once.
  rti.modifyLookahead(*interval(2.0));
  rti.queryLookahead(*lookahead);
  EXPECT_EQ(narrow(interval(2.0)->toString()), narrow(lookahead->toString()));
  rti.enableAsynchronousDelivery();
  check({{"asynchronous delivery again", [&] { rti.enableAsynchronousDelivery(); },
          "AsynchronousDeliveryAlreadyEnabled", "Asynchronous delivery is already enabled"}});
  rti.disableAsynchronousDelivery();

  // Outside the federation every service is refused for that, before any other check.
  rti.resignFederationExecution(rti1516::NO_ACTION);
  // Several of these calls would also be refused for the member's state, for example
  // disableAsynchronousDelivery after it was switched off above. Expecting the membership
  // exception from them too is what checks that membership is looked at first.
  const std::vector<std::pair<const char*, std::function<void()>>> services = {
      {"enableTimeRegulation", [&] { rti.enableTimeRegulation(*one); }},
      {"disableTimeRegulation", [&] { rti.disableTimeRegulation(); }},
      {"enableTimeConstrained", [&] { rti.enableTimeConstrained(); }},
      {"disableTimeConstrained", [&] { rti.disableTimeConstrained(); }},
      {"timeAdvanceRequest", [&] { rti.timeAdvanceRequest(*at(9.0)); }},
      {"timeAdvanceRequestAvailable", [&] { rti.timeAdvanceRequestAvailable(*at(9.0)); }},
      {"nextMessageRequest", [&] { rti.nextMessageRequest(*at(9.0)); }},
      {"nextMessageRequestAvailable", [&] { rti.nextMessageRequestAvailable(*at(9.0)); }},
      {"flushQueueRequest", [&] { rti.flushQueueRequest(*at(9.0)); }},
      {"enableAsynchronousDelivery", [&] { rti.enableAsynchronousDelivery(); }},
      {"disableAsynchronousDelivery", [&] { rti.disableAsynchronousDelivery(); }},
      {"queryGALT", [&] { rti.queryGALT(*time); }},
      {"queryLogicalTime", [&] { rti.queryLogicalTime(*time); }},
      {"queryLITS", [&] { rti.queryLITS(*time); }},
      {"modifyLookahead", [&] { rti.modifyLookahead(*one); }},
      {"queryLookahead", [&] { rti.queryLookahead(*lookahead); }},
      {"createRegion", [&] { rti.createRegion(rti1516::DimensionHandleSet{quay}); }},
  };
  for (const auto& [name, call] : services) EXPECT_EQ("FederateNotExecutionMember", thrown(call)) << name;
  rti.destroyFederationExecution(L"Harbour");
  // The member has already resigned and the federation is destroyed, so nothing is left for
  // TearDown to leave. From here on m, rti and the lambdas in services refer to a destroyed object
  // and must not be used.
  members.clear();
  // This ambassador is made but not connected to anything, which is a different state from that of
  // the resigned one above.
  std::unique_ptr<rti1516::RTIambassador> idle = a2000::makeAmbassador();
  for (const auto& [name, call] : std::vector<std::pair<const char*, std::function<void()>>>{
           {"timeAdvanceRequest", [&] { idle->timeAdvanceRequest(*at(9.0)); }},
           {"queryLogicalTime", [&] { idle->queryLogicalTime(*time); }},
           {"enableTimeRegulation", [&] { idle->enableTimeRegulation(*one); }},
       })
    EXPECT_EQ("NotConnected", thrown(call)) << name;
}

// The sender regulates and the receiver is constrained, so the receiver's advances decide when
// messages are delivered. The sends go out at 3, 2, 4 and 5, the last one is retracted, and the
// receiver steps to 3.5 and then to 10 to separate the update from the deletion.
TEST_F(Time2000, TimeStampedUpdatesInteractionsAndDeletionsArriveInTheir2000FormsAtTheirTimes) {
  Member& sender = join(L"sender");
  Member& receiver = join(L"receiver");
  rti1516::RTIambassador& a = *sender.rti;
  rti1516::RTIambassador& b = *receiver.rti;
  a.publishObjectClassAttributes(ship, rti1516::AttributeHandleSet{position, cargo});
  a.publishInteractionClass(signal);
  b.subscribeObjectClassAttributes(ship, rti1516::AttributeHandleSet{position, cargo}, true, L"");
  b.subscribeInteractionClass(signal, true);
  // Lets receive-order data reach the constrained receiver while it is not advancing. The Position
  // half of the update below is expected before the receiver has asked for an advance.
  b.enableAsynchronousDelivery();
  regulate(sender, 1.0);
  constrain(receiver);
  // The order of the interaction is set at the sender before sending, so that it goes out
  // time-stamped; the expected line checks for TIMESTAMP both as sent and as received.
  a.changeInteractionOrderType(signal, rti1516::TIMESTAMP);
  const rti1516::ObjectInstanceHandle s = a.registerObjectInstance(ship);
  receiver.hears("discover ");
  const std::string sid = id(s);

  // Cargo is time-stamp ordered in the model, Position is not: one update carries both.
  rti1516::AttributeHandleValueMap update;
  update[position] = rti1516::VariableLengthData("P", 1);
  update[cargo] = rti1516::VariableLengthData("C", 1);
  // One call leads to two reflections at the receiver, Position in receive order and Cargo in
  // time-stamp order, and one valid retraction handle is expected although half of the update is
  // not time-stamped.
  const rti1516::MessageRetractionHandle u = a.updateAttributeValues(s, update, rti1516::VariableLengthData("u", 1), *at(3.0));
  EXPECT_TRUE(u.isValid());
  rti1516::ParameterHandleValueMap parameters;
  parameters[flag] = rti1516::VariableLengthData("F", 1);
  const rti1516::MessageRetractionHandle i =
      a.sendInteraction(signal, parameters, rti1516::VariableLengthData("i", 1), *at(2.0));
  EXPECT_TRUE(i.isValid());
  // A time before the least the sender may send is refused with its time.
  std::string said;
  // The sender stands at 0 with lookahead 1.0, so 1.0 is the least time it may send for and 0.5
  // falls short of it.
  EXPECT_EQ("InvalidLogicalTime",
            thrown([&] { a.sendInteraction(signal, parameters, rti1516::VariableLengthData(), *at(0.5)); }, &said));
  EXPECT_NE(std::string::npos, said.find(narrow(at(0.5)->toString()))) << said;
  // The deletion is only scheduled here. The receiver must still know the object at 3.5, so that
  // the reflection for 3.0 has something to refer to.
  const rti1516::MessageRetractionHandle d = a.deleteObjectInstance(s, rti1516::VariableLengthData("d", 1), *at(4.0));
  EXPECT_TRUE(d.isValid());

  // The receive-order part comes at once; the rest waits for the receiver's time.
  EXPECT_TRUE(has(receiver.hears("reflect "), "reflect " + sid + " P u sent 1 at " + narrow(at(3.0)->toString()) +
                                                  " received 1"))
      << joined(receiver.clock.lines());
  // A message retracted while it waits at the receiver never reaches it; a second retraction
  // of it is refused.
  parameters[flag] = rti1516::VariableLengthData("R", 1);
  // Time 5.0 lies below the later advance to 10.0. Were the message still waiting then, its line
  // would stand between the removal and the grant and the comparison would fail.
  const rti1516::MessageRetractionHandle r =
      a.sendInteraction(signal, parameters, rti1516::VariableLengthData("r", 1), *at(5.0));
  a.retract(r);
  said.clear();
  EXPECT_EQ("MessageCanNoLongerBeRetracted", thrown([&] { a.retract(r); }, &said));
  EXPECT_EQ("The message with retraction handle " + id(r) + " can no longer be retracted", said);
  // The sender is not constrained, so this is granted without waiting. At 20 with lookahead 1 it
  // can send nothing before 21, which lets the receiver's advances to 3.5 and 10 be granted.
  // Without this step the receiver would be held at 1.
  a.timeAdvanceRequest(*at(20.0));
  sender.hears("grant ");
  // Up to 3.5: the interaction and the update, each in the form with its retraction handle.
  b.timeAdvanceRequest(*at(3.5));
  // Returns what came after the receive-order reflection up to the grant. The list is compared as
  // a whole, so a missing, additional or misplaced line fails.
  std::vector<std::string> told = receiver.hears("grant ");
  const std::string tso = " " + std::to_string(rti1516::TIMESTAMP);
  std::vector<std::string> expected = {
      "receive F i sent" + tso + " at " + narrow(at(2.0)->toString()) + " received" + tso + " retraction yes",
      "reflect " + sid + " C u sent" + tso + " at " + narrow(at(3.0)->toString()) + " received" + tso + " retraction yes",
      "grant " + narrow(at(3.5)->toString()),
  };
  EXPECT_EQ(joined(expected), joined(told)) << joined(receiver.clock.lines());
  // An empty result means the call threw nothing. The receiver is at 3.5 and the deletion is for
  // 4.0, so the object must still be known.
  EXPECT_EQ("", thrown([&] { b.getObjectInstanceName(s); })) << "not yet removed";
  // Then the removal at its time.
  b.timeAdvanceRequest(*at(10.0));
  told = receiver.hears("grant ");
  expected = {
      "remove " + sid + " d sent" + tso + " at " + narrow(at(4.0)->toString()) + " received" + tso + " retraction yes",
      "grant " + narrow(at(10.0)->toString()),
  };
  EXPECT_EQ(joined(expected), joined(told)) << joined(receiver.clock.lines());
  // The deletion has happened at both ends.
  EXPECT_EQ("ObjectInstanceNotKnown", thrown([&] { b.getObjectInstanceName(s); }));
  // The sender's own time is 20 by now, past the 4.0 of its deletion, so the object is gone for
  // the federate that deleted it as well.
  EXPECT_EQ("ObjectInstanceNotKnown", thrown([&] { a.getObjectInstanceName(s); }));
}

// A time-stamped interaction that reaches nobody (no other member subscribes Signal) is not kept:
// its handle is valid, but it can no longer be retracted.
TEST_F(Time2000, ATimeStampedInteractionThatReachesNobodyIsNotKeptForRetraction) {
  Member& sender = join(L"sender");
  rti1516::RTIambassador& a = *sender.rti;
  a.publishInteractionClass(signal);
  a.changeInteractionOrderType(signal, rti1516::TIMESTAMP);
  // The sender has to regulate for its message to go out time-stamped. At time 0 with lookahead
  // 1.0 it may send for 5.0, so the time is no cause for refusal here.
  regulate(sender, 1.0);
  const rti1516::MessageRetractionHandle nobody =
      a.sendInteraction(signal, rti1516::ParameterHandleValueMap(), rti1516::VariableLengthData("n", 1), *at(5.0));
  // The send itself counts as a success. Only the attempt to retract shows that there is no
  // waiting message behind the handle.
  EXPECT_TRUE(nobody.isValid());
  std::string said;
  EXPECT_EQ("MessageCanNoLongerBeRetracted", thrown([&] { a.retract(nobody); }, &said));
  EXPECT_EQ("The message with retraction handle " + id(nobody) + " can no longer be retracted", said);
}

TEST_F(Time2000, AGrantKeepsItsOwnTimeAndAThrowingGrantCallbackEndsTheAdvance) {
  Member& m = join(L"clock");
  rti1516::RTIambassador& rti = *m.rti;
  regulate(m, 1.0);
  constrain(m);
  // The federate's time object goes away before the grant is delivered.
  {
    std::unique_ptr<rti1516::LogicalTime> passing = at(2.0);
    rti.timeAdvanceRequest(*passing);
    // Overwrites the caller's object after the request was made and before the grant is evoked. A
    // grant for 999 would mean that the request had held on to the object instead of its value.
    passing->decode(encodedDouble(999.0));
  }
  EXPECT_TRUE(has(m.hears("grant "), "grant " + narrow(at(2.0)->toString())));

  // The federate's grant callback throws: either way the federate is no longer advancing.
  struct Row {
    const char* what;
    int kind;
    bool passedOn;
  };
  // Begins above the 2.0 already granted, because a request for the current time is refused. The
  // first row uses 3.0 for the throwing grant and 4.0 for the one after it, the second row 5.0 and
  // 6.0.
  double next = 3.0;
  for (const Row& row : {Row{"FederateInternalError", 1, false}, Row{"another exception", 2, true}}) {
    // Has to be set before the grant is evoked, and lasts for one grant only, so the second
    // request of the same row is answered by a callback that returns normally.
    m.clock.throwKind = row.kind;
    rti.timeAdvanceRequest(*at(next));
    std::string passedOn;
    EXPECT_TRUE(has(m.hears("grant ", &passedOn), "grant " + narrow(at(next)->toString()))) << row.what;
    // passedOn is new for each row, so a text left in it can only come from this row's grant.
    EXPECT_EQ(row.passedOn, !passedOn.empty()) << row.what << ": " << passedOn;
    auto now = at(0.0);
    rti.queryLogicalTime(*now);
    // The member's time has moved to the requested one even though the callback that announced it
    // threw.
    EXPECT_EQ(narrow(at(next)->toString()), narrow(now->toString())) << row.what;
    next += 1.0;
    // Were the member still taken to be advancing, this request would be refused with
    // InTimeAdvancingState. An empty name means it was accepted.
    EXPECT_EQ("", thrown([&] { rti.timeAdvanceRequestAvailable(*at(next)); })) << row.what;
    EXPECT_TRUE(has(m.hears("grant "), "grant " + narrow(at(next)->toString()))) << row.what;
    next += 1.0;
  }
}

TEST_F(Time2000, LeavingConstraintGrantsTheAdvanceThatWaitsForGalt) {
  Member& leader = join(L"leader");
  Member& follower = join(L"follower");
  regulate(leader, 1.0);
  constrain(follower);
  auto galt = at(0.0);
  // The leader's regulation has to travel to the follower first, so the query is repeated until
  // GALT is defined. ASSERT ends the test otherwise, since the steps below need the follower to be
  // held back.
  ASSERT_TRUE(waitUntil([&] { return follower.rti->queryGALT(*galt); }, 10000));
  // The leader's time 0 plus its lookahead of 1.0 gives 1.0.
  EXPECT_EQ(narrow(at(1.0)->toString()), narrow(galt->toString()));
  // The follower waits: the leader stays at 0 with lookahead 1.
  follower.rti->timeAdvanceRequest(*at(10.0));
  // GALT is 1.0 and the request is for 10.0, so no grant may come in this round of evoking; the
  // line list is shown if one does.
  const std::vector<std::string> meanwhile = follower.quiet();
  EXPECT_TRUE(meanwhile.empty()) << joined(meanwhile);
  // Silence alone could also mean that the request was lost. The refusal of a second one shows
  // that the first is still waiting.
  EXPECT_EQ("InTimeAdvancingState", thrown([&] { follower.rti->timeAdvanceRequest(*at(11.0)); }));
  // No longer constrained, it needs no GALT: granted at its requested time.
  follower.rti->disableTimeConstrained();
  EXPECT_TRUE(has(follower.hears("grant "), "grant " + narrow(at(10.0)->toString())));
  auto now = at(0.0);
  follower.rti->queryLogicalTime(*now);
  // The time must be the 10.0 asked for, not the GALT of 1.0 that held the advance back.
  EXPECT_EQ(narrow(at(10.0)->toString()), narrow(now->toString()));
  // And it advances again at once.
  follower.rti->timeAdvanceRequest(*at(12.0));
  EXPECT_TRUE(has(follower.hears("grant "), "grant " + narrow(at(12.0)->toString())));
}

TEST_F(Time2000, OwnershipPassesWithThe2000CallbacksAndEachRefusalCarriesItsText) {
  Member& owner = join(L"owner");
  Member& other = join(L"other");
  rti1516::RTIambassador& a = *owner.rti;
  rti1516::RTIambassador& b = *other.rti;
  // The two members publish differently on purpose: a owns Position and Cargo of what it
  // registers, while b can acquire Cargo only. That gives the table its case of an attribute not
  // published.
  a.publishObjectClassAttributes(ship, rti1516::AttributeHandleSet{position, cargo});
  b.publishObjectClassAttributes(ship, rti1516::AttributeHandleSet{cargo});
  b.subscribeObjectClassAttributes(ship, rti1516::AttributeHandleSet{position, cargo}, true, L"");
  const rti1516::ObjectInstanceHandle s = a.registerObjectInstance(ship);
  // The other member has to know the object before it can be refused for an attribute of it;
  // otherwise its rows would fail on the unknown object.
  other.hears("discover ");
  const std::string sid = id(s), pid = id(position), cid = id(cargo);
  const rti1516::AttributeHandleSet justCargo{cargo}, justPosition{position};
  const rti1516::VariableLengthData tag("t", 1);
  // A well-formed handle whose number belongs to no object in this test. The expected text repeats
  // the number in decimal.
  const rti1516::ObjectInstanceHandle unknown = a.decodeObjectInstanceHandle(encoded(4, 0x7FFF0000u));
  rti1516::AttributeHandleSet divested;

  // These rows start from a owning both attributes with no transfer under way. They are expected
  // to change nothing, and the negotiation below starts from the same state.
  check({
      {"divest what another owns", [&] { b.unconditionalAttributeOwnershipDivestiture(s, justCargo); },
       "AttributeNotOwned", "Attribute " + cid + " of object instance " + sid + " is not owned"},
      {"negotiate what another owns", [&] { b.negotiatedAttributeOwnershipDivestiture(s, justCargo, tag); },
       "AttributeNotOwned", "Attribute " + cid + " of object instance " + sid + " is not owned"},
      {"acquire what one owns", [&] { a.attributeOwnershipAcquisition(s, justCargo, tag); },
       "FederateOwnsAttributes", "Attribute " + cid + " of object instance " + sid + " is already owned by the federate"},
      {"acquire an attribute not published", [&] { b.attributeOwnershipAcquisitionIfAvailable(s, justPosition); },
       "AttributeNotPublished", "Object class " + id(ship) + " does not publish attribute " + pid},
      {"cancel an acquisition never asked for", [&] { b.cancelAttributeOwnershipAcquisition(s, justCargo); },
       "AttributeAcquisitionWasNotRequested",
       "No acquisition of attribute " + cid + " of object instance " + sid + " was requested"},
      {"cancel a divestiture never begun", [&] { a.cancelNegotiatedAttributeOwnershipDivestiture(s, justCargo); },
       "AttributeDivestitureWasNotRequested",
       "Attribute " + cid + " of object instance " + sid + " is not being divested"},
      {"confirm a divestiture never asked for", [&] { a.confirmDivestiture(s, justCargo, tag); },
       "AttributeDivestitureWasNotRequested",
       "No confirmation of the divestiture of attribute " + cid + " of object instance " + sid + " was requested"},
      {"deny a release of what another owns", [&] { b.attributeOwnershipReleaseDenied(s, justCargo); },
       "AttributeNotOwned", "Attribute " + cid + " of object instance " + sid + " is not owned"},
      {"divest if wanted what another owns", [&] { b.attributeOwnershipDivestitureIfWanted(s, justCargo, divested); },
       "AttributeNotOwned", "Attribute " + cid + " of object instance " + sid + " is not owned"},
      {"divest an object not known", [&] { a.unconditionalAttributeOwnershipDivestiture(unknown, justCargo); },
       "ObjectInstanceNotKnown", "Object instance " + std::to_string(0x7FFF0000u) + " is not known"},
      {"acquire an attribute of another class",
       [&] { b.attributeOwnershipAcquisition(s, rti1516::AttributeHandleSet{power}, tag); }, "AttributeNotDefined",
       "Object instance " + sid + " has no attribute " + id(power)},
      {"query an object not known", [&] { a.queryAttributeOwnership(unknown, cargo); }, "ObjectInstanceNotKnown",
       "Object instance " + std::to_string(0x7FFF0000u) + " is not known"},
  });

  // Negotiated: offered, asked for, confirmed; the new owner's updates reach the old one.
  a.negotiatedAttributeOwnershipDivestiture(s, justCargo, rti1516::VariableLengthData("offer", 5));
  // The attribute stays with the owner while the offer stands, so a second offer is refused for
  // the first one and not for missing ownership.
  EXPECT_EQ("AttributeAlreadyBeingDivested",
            thrown([&] { a.negotiatedAttributeOwnershipDivestiture(s, justCargo, tag); }));
  EXPECT_TRUE(has(other.hears("assume "), "assume " + sid + " " + cid + " offer"));
  b.attributeOwnershipAcquisition(s, justCargo, rti1516::VariableLengthData("want", 4));
  // The first acquisition is still open because the owner has not confirmed, so another one is
  // refused, even in the form that takes only what is free.
  EXPECT_EQ("AttributeAlreadyBeingAcquired", thrown([&] { b.attributeOwnershipAcquisitionIfAvailable(s, justCargo); }));
  // Clock writes no line for the request to confirm, so there is nothing for hears() to wait for.
  // Instead the owner evokes callbacks and tries to confirm, which is refused until that request
  // has come; the first call that throws nothing completes the transfer.
  waitUntil(
      [&] {
        a.evokeMultipleCallbacks(0.01, 0.05);
        return thrown([&] { a.confirmDivestiture(s, justCargo, rti1516::VariableLengthData("yours", 5)); }).empty();
      },
      10000);
  EXPECT_TRUE(has(other.hears("acquired "), "acquired " + sid + " " + cid + " yours"));
  // Asked of both ends: the new owner has the attribute and the old one has let go of it. The
  // query after it checks what the federation reports as owner.
  EXPECT_TRUE(b.isAttributeOwnedByFederate(s, cargo));
  EXPECT_FALSE(a.isAttributeOwnedByFederate(s, cargo));
  a.queryAttributeOwnership(s, cargo);
  EXPECT_TRUE(has(owner.hears("owner "), "owner " + sid + " " + cid + " " + id(other.handle)));

  // Asked back: the holder is asked to release, lets it go if wanted, the asker acquires.
  a.attributeOwnershipAcquisition(s, justCargo, rti1516::VariableLengthData("back", 4));
  // The asker's tag "back" is handed on to the holder with the release request. The holder has to
  // have heard it before it divests if wanted.
  EXPECT_TRUE(has(other.hears("release "), "release " + sid + " " + cid + " back"));
  b.attributeOwnershipDivestitureIfWanted(s, justCargo, divested);
  // divested is filled by the call and must name just Cargo, the one attribute offered that
  // another member was waiting for.
  EXPECT_EQ(cid, set(divested));
  EXPECT_TRUE(has(owner.hears("acquired "), "acquired " + sid + " " + cid + " back"));

  // Let go without negotiation: nobody owns it until taken if available; an acquisition asked
  // for and cancelled is confirmed cancelled.
  a.unconditionalAttributeOwnershipDivestiture(s, justCargo);
  b.queryAttributeOwnership(s, cargo);
  // The query is asked by the other member, which shows that the loss of the owner is known beyond
  // the federate that gave the attribute up.
  EXPECT_TRUE(has(other.hears("not owned "), "not owned " + sid + " " + cid));
  b.attributeOwnershipAcquisitionIfAvailable(s, justCargo);
  EXPECT_TRUE(has(other.hears("acquired "), "acquired " + sid + " " + cid + " "));
  // The other member owns the attribute by now, so the request is answered with "unavailable " and
  // does not bother the owner with a release request.
  a.attributeOwnershipAcquisitionIfAvailable(s, justCargo);
  EXPECT_TRUE(has(owner.hears("unavailable "), "unavailable " + sid + " " + cid));
  a.attributeOwnershipAcquisition(s, justCargo, tag);
  // Waits until the request has reached the holder, so that the cancellation meets an acquisition
  // really under way. The holder does not answer the release request and therefore still owns the
  // attribute at the end.
  other.hears("release ");
  a.cancelAttributeOwnershipAcquisition(s, justCargo);
  EXPECT_TRUE(has(owner.hears("cancelled "), "cancelled " + sid + " " + cid));
  EXPECT_TRUE(b.isAttributeOwnedByFederate(s, cargo));
}

TEST_F(Time2000, RegionsAreCreatedBoundedCommittedAndDeletedWithTheirRefusals) {
  Member& m = join(L"mapper");
  rti1516::RTIambassador& rti = *m.rti;
  const rti1516::RegionHandle r = rti.createRegion(rti1516::DimensionHandleSet{quay});
  EXPECT_TRUE(r.isValid());
  // The ids of the region's dimensions are strung together without a separator, so the result
  // equals the id of Quay only if the set holds that one dimension.
  EXPECT_EQ(id(quay), [&] {
    std::string out;
    for (const auto& d : rti.getDimensionHandleSet(r)) out += id(d);
    return out;
  }());
  // The bounds are only set here. Until they are committed, reading them back is refused, and
  // after the commit the same 2 and 5 must come out.
  rti.setRangeBounds(r, quay, rti1516::RangeBounds(2, 5));
  // Bounds are read back from what was committed.
  EXPECT_EQ("InvalidRegion", thrown([&] { rti.getRangeBounds(r, quay); }));
  rti.commitRegionModifications(rti1516::RegionHandleSet{r});
  const rti1516::RangeBounds b = rti.getRangeBounds(r, quay);
  EXPECT_EQ(2u, b.getLowerBound());
  EXPECT_EQ(5u, b.getUpperBound());
  const rti1516::RegionHandle empty = rti.createRegion(rti1516::DimensionHandleSet());
  // Committed although it has no dimensions, so that the refusals below come from the dimension it
  // lacks and not from a region that was not committed.
  rti.commitRegionModifications(rti1516::RegionHandleSet{empty});
  // Takes the number after that of Quay, the highest dimension here: with Quay at 4, for example,
  // it would be 5. A dimension added after Quay in the object model would make this handle valid
  // and the row fail.
  const rti1516::DimensionHandle noDimension = rti.decodeDimensionHandle(encoded(7, std::stoul(id(quay)) + 1));
  // The ids are kept as text now, because the refusals after the deletion must still name the
  // region.
  const std::string rid = id(r), eid = id(empty);
  const unsigned noDim = static_cast<unsigned>(std::stoul(id(quay)) + 1);
  check({
      {"a dimension one past the last", [&] { rti.createRegion(rti1516::DimensionHandleSet{noDimension}); },
       "InvalidDimensionHandle", "Invalid dimension handle " + std::to_string(noDim)},
      {"bounds of a dimension the region lacks", [&] { rti.getRangeBounds(empty, quay); },
       "RegionDoesNotContainSpecifiedDimension", "Region " + eid + " does not contain dimension " + id(quay)},
      {"set bounds of a dimension the region lacks", [&] { rti.setRangeBounds(empty, quay, rti1516::RangeBounds(0, 1)); },
       "RegionDoesNotContainSpecifiedDimension", "Region " + eid + " does not contain dimension " + id(quay)},
  });
  rti.deleteRegion(r);
  // The handle r is still held by the test and still has its number; what is checked is that the
  // number no longer stands for a region in any of these services.
  check({
      {"delete it again", [&] { rti.deleteRegion(r); }, "InvalidRegion", "Invalid region handle " + rid},
      {"commit a deleted region", [&] { rti.commitRegionModifications(rti1516::RegionHandleSet{r}); },
       "InvalidRegion", "Invalid region handle " + rid},
      {"dimensions of a deleted region", [&] { rti.getDimensionHandleSet(r); }, "InvalidRegion",
       "Invalid region handle " + rid},
      {"bounds of a deleted region", [&] { rti.getRangeBounds(r, quay); }, "InvalidRegion",
       "Invalid region handle " + rid},
  });
  // The other region must be unaffected by the deletion of the first, so this one succeeds.
  rti.deleteRegion(empty);
}

// The subscriber's active flags reach the owner bit by bit: an attribute subscribed passively
// turns no updates on (yet its updates are delivered), one subscribed actively does.
TEST_F(Time2000, TheOwnerReadsEachAttributesActiveFlagOfASubscriber) {
  Member& owner = join(L"owner");
  Member& watcher = join(L"watcher");
  // Switched on at the owner before the subscriptions are made. The advisories about turning
  // updates on depend on this switch.
  owner.rti->enableAttributeRelevanceAdvisorySwitch();
  owner.rti->publishObjectClassAttributes(ship, rti1516::AttributeHandleSet{position, cargo});
  const rti1516::ObjectInstanceHandle s = owner.rti->registerObjectInstance(ship);
  watcher.rti->subscribeObjectClassAttributes(ship, rti1516::AttributeHandleSet{cargo}, false, L"");
  // A second subscription of the same class with another attribute adds to the first and does not
  // replace it. The reflection of Cargo below shows that the passive one still stands.
  watcher.rti->subscribeObjectClassAttributes(ship, rti1516::AttributeHandleSet{position}, true, L"");
  watcher.hears("discover ");
  // Only Position may be in the line: had the active flag been taken for the subscription as a
  // whole, Cargo would appear as well.
  EXPECT_TRUE(has(owner.hears("on "), "on " + id(s) + " " + id(position))) << joined(owner.clock.lines());
  // The passive subscription reached the owner too (it delivers to it) and turned nothing on.
  rti1516::AttributeHandleValueMap update;
  update[cargo] = rti1516::VariableLengthData("C", 1);
  // Sent without a time, so it arrives through the overload without one and in receive order.
  owner.rti->updateAttributeValues(s, update, rti1516::VariableLengthData("p", 1));
  EXPECT_TRUE(has(watcher.hears("reflect "), "reflect " + id(s) + " C p sent " + std::to_string(rti1516::RECEIVE)));
  for (const std::string& line : owner.quiet()) EXPECT_EQ(std::string::npos, line.find("on ")) << line;
  // Searches the whole log and not just the unread part, since a line about Cargo could also have
  // come before the one for Position and been marked as read.
  EXPECT_FALSE(has(owner.clock.lines(), "on " + id(s) + " " + id(cargo))) << joined(owner.clock.lines());
}

// One grant releases a time-stamped update and the deletion after it: the reflection still
// reaches the federate, before the removal.
TEST_F(Time2000, AGrantReleasingAnUpdateAndTheDeletionAfterItDeliversBothInOrder) {
  Member& sender = join(L"sender");
  Member& receiver = join(L"receiver");
  rti1516::RTIambassador& a = *sender.rti;
  rti1516::RTIambassador& b = *receiver.rti;
  // Only Cargo, the time-stamp ordered attribute, is used, so the update has no receive-order half
  // and nothing is reflected before the receiver advances.
  a.publishObjectClassAttributes(ship, rti1516::AttributeHandleSet{cargo});
  b.subscribeObjectClassAttributes(ship, rti1516::AttributeHandleSet{cargo}, true, L"");
  b.enableAsynchronousDelivery();
  regulate(sender, 1.0);
  constrain(receiver);
  const rti1516::ObjectInstanceHandle s = a.registerObjectInstance(ship);
  receiver.hears("discover ");
  const std::string sid = id(s), tso = " " + std::to_string(rti1516::TIMESTAMP);
  rti1516::AttributeHandleValueMap update;
  update[cargo] = rti1516::VariableLengthData("C", 1);
  // The update is for 3.0 and the deletion for 4.0. Both are sent before the receiver asks for an
  // advance, so they wait there together.
  a.updateAttributeValues(s, update, rti1516::VariableLengthData("u", 1), *at(3.0));
  a.deleteObjectInstance(s, rti1516::VariableLengthData("d", 1), *at(4.0));
  // Moves the sender to 20, so that it no longer holds the receiver back; both messages then fall
  // under the single advance to 10.0 below.
  a.timeAdvanceRequest(*at(20.0));
  sender.hears("grant ");
  b.timeAdvanceRequest(*at(10.0));
  const std::vector<std::string> expected = {
      "reflect " + sid + " C u sent" + tso + " at " + narrow(at(3.0)->toString()) + " received" + tso + " retraction yes",
      "remove " + sid + " d sent" + tso + " at " + narrow(at(4.0)->toString()) + " received" + tso + " retraction yes",
      "grant " + narrow(at(10.0)->toString()),
  };
  // The reflection must come before the removal. Were the object dropped as soon as the deletion
  // is released, the update would have no object left to be reflected on.
  EXPECT_EQ(joined(expected), joined(receiver.hears("grant "))) << joined(receiver.clock.lines());
  EXPECT_EQ("ObjectInstanceNotKnown", thrown([&] { b.getObjectInstanceName(s); }));
}

// An owner that gives an attribute away and still subscribes it becomes one of the new owner's
// addressees: the new owner's updates turn on for it and reach it.
TEST_F(Time2000, TheOldOwnerStillSubscribingHearsTheNewOwnersUpdates) {
  Member& owner = join(L"owner");
  Member& other = join(L"other");
  rti1516::RTIambassador& a = *owner.rti;
  rti1516::RTIambassador& b = *other.rti;
  // Switched on at the member that will become the owner, because it is the one to be told that
  // somebody wants its updates.
  b.enableAttributeRelevanceAdvisorySwitch();
  const rti1516::AttributeHandleSet justCargo{cargo};
  a.publishObjectClassAttributes(ship, rti1516::AttributeHandleSet{position, cargo});
  // The owner subscribes an attribute it owns itself. This has no effect on its own updates, but
  // it is the subscription that counts once the attribute has passed to the other member.
  a.subscribeObjectClassAttributes(ship, justCargo, true, L"");
  b.publishObjectClassAttributes(ship, justCargo);
  // Needed for the other member to discover the object; publishing alone would not make it known
  // there, and it could not take part in the transfer.
  b.subscribeObjectClassAttributes(ship, justCargo, true, L"");
  const rti1516::ObjectInstanceHandle s = a.registerObjectInstance(ship);
  other.hears("discover ");
  const std::string sid = id(s), cid = id(cargo);
  a.negotiatedAttributeOwnershipDivestiture(s, justCargo, rti1516::VariableLengthData("offer", 5));
  other.hears("assume ");
  b.attributeOwnershipAcquisition(s, justCargo, rti1516::VariableLengthData("want", 4));
  // Evokes the old owner's callbacks and retries the confirmation, as in the ownership test, since
  // the request to confirm leaves no line in the log.
  waitUntil(
      [&] {
        a.evokeMultipleCallbacks(0.01, 0.05);
        return thrown([&] { a.confirmDivestiture(s, justCargo, rti1516::VariableLengthData("yours", 5)); }).empty();
      },
      10000);
  EXPECT_TRUE(has(other.hears("acquired "), "acquired " + sid + " " + cid + " yours"));
  // The old owner's subscription reaches the new owner and turns its updates on.
  EXPECT_TRUE(has(other.hears("on "), "on " + sid + " " + cid)) << joined(other.clock.lines());
  rti1516::AttributeHandleValueMap update;
  update[cargo] = rti1516::VariableLengthData("N", 1);
  // The update goes from the new owner to the old one, the reverse of the direction at
  // registration, and its tag "new" tells the reflection apart from the transfer's messages.
  b.updateAttributeValues(s, update, rti1516::VariableLengthData("new", 3));
  EXPECT_TRUE(has(owner.hears("reflect "), "reflect " + sid + " N new sent " + std::to_string(rti1516::RECEIVE)))
      << joined(owner.clock.lines());
}

// A passive subscription made active, then passive again: the owner's updates for the
// attribute turn on, then off.
TEST_F(Time2000, APassiveSubscriptionMadeActiveTurnsTheOwnersUpdatesOnAndBackOff) {
  Member& owner = join(L"owner");
  Member& watcher = join(L"watcher");
  owner.rti->enableAttributeRelevanceAdvisorySwitch();
  owner.rti->publishObjectClassAttributes(ship, rti1516::AttributeHandleSet{position, cargo});
  const rti1516::ObjectInstanceHandle s = owner.rti->registerObjectInstance(ship);
  const rti1516::AttributeHandleSet justCargo{cargo};
  // Subscribed after the object was registered, so the discovery that follows comes from this
  // passive subscription.
  watcher.rti->subscribeObjectClassAttributes(ship, justCargo, false, L"");
  watcher.hears("discover ");
  // The owner delivers to the passive subscriber, which it knows of then.
  rti1516::AttributeHandleValueMap update;
  update[cargo] = rti1516::VariableLengthData("C", 1);
  EXPECT_TRUE(waitUntil(
      [&] {
        // The update is sent again in each round: one sent before the owner knows of the
        // subscriber goes nowhere, and nothing in the owner's log says when it has learned of it.
        // The first reflection at the watcher is the sign.
        owner.rti->updateAttributeValues(s, update, rti1516::VariableLengthData("p", 1));
        for (const std::string& line : watcher.quiet())
          if (line.rfind("reflect ", 0) == 0) return true;
        return false;
      },
      30000));
  // Checked only after a reflection has arrived. Before that, the missing line could just mean
  // that the subscription was still on its way.
  EXPECT_FALSE(has(owner.clock.lines(), "on " + id(s) + " " + id(cargo))) << joined(owner.clock.lines());
  // The same class and attribute with the flag turned round changes the standing subscription,
  // without an unsubscribe in between.
  watcher.rti->subscribeObjectClassAttributes(ship, justCargo, true, L"");
  EXPECT_TRUE(has(owner.hears("on "), "on " + id(s) + " " + id(cargo))) << joined(owner.clock.lines());
  watcher.rti->subscribeObjectClassAttributes(ship, justCargo, false, L"");
  // The watcher stays subscribed, only passively, and still the owner is told to stop: the
  // advisory follows the active flag and not the mere existence of a subscriber.
  EXPECT_TRUE(has(owner.hears("off "), "off " + id(s) + " " + id(cargo))) << joined(owner.clock.lines());
}

}  // namespace
