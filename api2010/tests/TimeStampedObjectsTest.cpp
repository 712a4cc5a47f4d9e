// The time-stamped object services of the 2010 interface between federates of this test process
// (through hlalink and the standard headers) against crc: sendInteraction with a time (its
// refusals in the order of its checks, time-stamp order only from a regulating federate and a
// class of that order, a fresh handle with nobody to send to, retraction, also of what reached
// nobody), and deleteObjectInstance with a time (deferred until the time is granted on both
// sides, kept back by a retraction, left wholly undone when its message cannot go).
#include <gtest/gtest.h>

#include <RTI/RTI1516.h>
#include <RTI/time/HLAfloat64Interval.h>
#include <RTI/time/HLAfloat64Time.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include "tests/support/Federation.h"
#include "tests/support/Process.h"
#include "tests/support/TestFom.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;

namespace {

std::string thrown(const std::function<void()>& call) {
  try {
    call();
  } catch (const rti1516e::Exception& e) {
    const std::string mangled = typeid(e).name();
    const std::size_t at = mangled.find("rti1516e");
    std::size_t i = at + 8, length = 0;
    while (i < mangled.size() && mangled[i] >= '0' && mangled[i] <= '9') length = length * 10 + (mangled[i++] - '0');
    return mangled.substr(i, length);
  }
  return "";
}

rti1516e::VariableLengthData bytes(const std::string& s) { return rti1516e::VariableLengthData(s.data(), s.size()); }

rti1516e::VariableLengthData encodedClass(unsigned id) {
  unsigned char b[8] = {};
  const unsigned tag = 0x16AE0003u;
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(tag >> (8 * i));
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<unsigned char>(id >> (8 * i));
  return rti1516e::VariableLengthData(b, 8);
}

std::string orderText(rti1516e::OrderType order) { return order == rti1516e::TIMESTAMP ? "tso" : "ro"; }

// Writes down what it is told, one line each: "interaction VALUE SENT/RECEIVED [time T]",
// "discovered", "removed", "grant T", "regulating", "constrained".
class Told : public rti1516e::NullFederateAmbassador {
 public:
  rti1516e::ParameterHandle value;

  void timeRegulationEnabled(rti1516e::LogicalTime const&) override { note("regulating"); }
  void turnInteractionsOn(rti1516e::InteractionClassHandle) override { note("interactions on"); }
  void timeConstrainedEnabled(rti1516e::LogicalTime const&) override { note("constrained"); }
  void timeAdvanceGrant(rti1516e::LogicalTime const& t) override { note("grant " + timeText(t)); }
  void discoverObjectInstance(rti1516e::ObjectInstanceHandle, rti1516e::ObjectClassHandle,
                              std::wstring const&) override {
    note("discovered");
  }
  void discoverObjectInstance(rti1516e::ObjectInstanceHandle, rti1516e::ObjectClassHandle, std::wstring const&,
                              rti1516e::FederateHandle) override {
    note("discovered");
  }
  void removeObjectInstance(rti1516e::ObjectInstanceHandle, rti1516e::VariableLengthData const&, rti1516e::OrderType,
                            rti1516e::SupplementalRemoveInfo) override {
    note("removed");
  }
  void removeObjectInstance(rti1516e::ObjectInstanceHandle, rti1516e::VariableLengthData const&,
                            rti1516e::OrderType sent, rti1516e::LogicalTime const& t, rti1516e::OrderType,
                            rti1516e::SupplementalRemoveInfo) override {
    note("removed " + orderText(sent) + " at " + timeText(t));
  }
  void removeObjectInstance(rti1516e::ObjectInstanceHandle, rti1516e::VariableLengthData const&,
                            rti1516e::OrderType sent, rti1516e::LogicalTime const& t, rti1516e::OrderType,
                            rti1516e::MessageRetractionHandle, rti1516e::SupplementalRemoveInfo) override {
    note("removed " + orderText(sent) + " at " + timeText(t));
  }
  void receiveInteraction(rti1516e::InteractionClassHandle, rti1516e::ParameterHandleValueMap const& values,
                          rti1516e::VariableLengthData const&, rti1516e::OrderType sent, rti1516e::TransportationType,
                          rti1516e::SupplementalReceiveInfo) override {
    note("interaction " + valueOf(values) + " " + orderText(sent));
  }
  void receiveInteraction(rti1516e::InteractionClassHandle, rti1516e::ParameterHandleValueMap const& values,
                          rti1516e::VariableLengthData const&, rti1516e::OrderType sent, rti1516e::TransportationType,
                          rti1516e::LogicalTime const& t, rti1516e::OrderType,
                          rti1516e::SupplementalReceiveInfo) override {
    note("interaction " + valueOf(values) + " " + orderText(sent) + " at " + timeText(t));
  }
  void receiveInteraction(rti1516e::InteractionClassHandle, rti1516e::ParameterHandleValueMap const& values,
                          rti1516e::VariableLengthData const&, rti1516e::OrderType sent, rti1516e::TransportationType,
                          rti1516e::LogicalTime const& t, rti1516e::OrderType, rti1516e::MessageRetractionHandle,
                          rti1516e::SupplementalReceiveInfo) override {
    note("interaction " + valueOf(values) + " " + orderText(sent) + " at " + timeText(t) + " retractable");
  }

  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
  }
  bool has(const std::string& line) {
    for (const std::string& l : lines())
      if (l == line) return true;
    return false;
  }

 private:
  static std::string timeText(rti1516e::LogicalTime const& t) {
    const double v = dynamic_cast<const rti1516e::HLAfloat64Time&>(t).getTime();
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
  }
  std::string valueOf(rti1516e::ParameterHandleValueMap const& values) const {
    auto it = values.find(value);
    return it == values.end() ? "?" : std::string(static_cast<const char*>(it->second.data()), it->second.size());
  }
  void note(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lines.push_back(line);
  }
  std::mutex m_lock;
  std::vector<std::string> m_lines;
};

class TimeStampedObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    FederationConfig config;
    config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nRTI_SERVICES.USE_TIME_MANAGEMENT=ДА\n";
    federation = std::make_unique<Federation>(config);
    ASSERT_TRUE(federation->startCrc());
    rti1516e::RTIambassadorFactory factory;
    a = factory.createRTIambassador();
    b = factory.createRTIambassador();
    a->connect(toldA, rti1516e::HLA_EVOKED);
    b->connect(toldB, rti1516e::HLA_EVOKED);
    const std::wstring module(zorv::test::kRestaurantFom.begin(), zorv::test::kRestaurantFom.end());
    a->createFederationExecution(L"Stamps", module, L"HLAfloat64Time");
    a->joinFederationExecution(L"a", L"sender", L"Stamps");
    b->joinFederationExecution(L"b", L"receiver", L"Stamps");
    mainCourse = a->getInteractionClassHandle(L"CustomerTransactions.FoodServed.MainCourseServed");
    seated = a->getInteractionClassHandle(L"CustomerTransactions.CustomerSeated");
    temperature = a->getParameterHandle(mainCourse, L"TemperatureOk");
    toldA.value = toldB.value = temperature;
    waiter = a->getObjectClassHandle(L"Employee.Waiter");
    payRate = a->getAttributeHandle(waiter, L"PayRate");
  }
  void TearDown() override {
    if (a) {
      try {
        a->resignFederationExecution(rti1516e::NO_ACTION);
        b->resignFederationExecution(rti1516e::NO_ACTION);
        a->destroyFederationExecution(L"Stamps");
      } catch (const rti1516e::Exception&) {
      }
    }
    a.reset();
    b.reset();
    federation.reset();
  }

  // Delivers both federates' callbacks until the line is told to one of them.
  bool told(Told& who, const std::string& line) {
    return zorv::test::waitUntil(
        [&] {
          a->evokeMultipleCallbacks(0.0, 0.02);
          b->evokeMultipleCallbacks(0.0, 0.02);
          return who.has(line);
        },
        10000);
  }
  rti1516e::ParameterHandleValueMap carrying(const std::string& v) { return {{temperature, bytes(v)}}; }
  rti1516e::MessageRetractionHandle send(const std::string& v, double t) {
    return a->sendInteraction(mainCourse, carrying(v), bytes("tag"), rti1516e::HLAfloat64Time(t));
  }

  std::unique_ptr<Federation> federation;
  Told toldA, toldB;
  std::unique_ptr<rti1516e::RTIambassador> a, b;
  rti1516e::InteractionClassHandle mainCourse, seated;
  rti1516e::ParameterHandle temperature;
  rti1516e::ObjectClassHandle waiter;
  rti1516e::AttributeHandle payRate;
};

TEST_F(TimeStampedObjects, ATimedInteractionIsCheckedInOrderAndTimeStampOrderedOnlyFromARegulatingFederate) {
  // The publisher hears of the subscriber before it sends.
  try {
    a->enableInteractionRelevanceAdvisorySwitch();
  } catch (const rti1516e::InteractionRelevanceAdvisorySwitchIsOn&) {
  }
  a->publishInteractionClass(mainCourse);
  b->subscribeInteractionClass(mainCourse);
  ASSERT_TRUE(told(toldA, "interactions on"));
  const rti1516e::HLAfloat64Time early(0.5);
  const rti1516e::InteractionClassHandle undefinedClass = a->decodeInteractionClassHandle(encodedClass(9999));
  // The class first, then the parameters, then the publication, then the time.
  struct Row {
    const char* what;
    std::function<void()> call;
    const char* exception;
  };
  const Row refusals[] = {
      {"class not defined, parameter not either",
       [&] { a->sendInteraction(undefinedClass, {{temperature, bytes("x")}}, bytes(""), early); },
       "InteractionClassNotDefined"},
      {"parameter not of the class, class not published",
       [&] { a->sendInteraction(seated, {{temperature, bytes("x")}}, bytes(""), early); },
       "InteractionParameterNotDefined"},
      {"class not published, time not valid either", [&] { a->sendInteraction(seated, {}, bytes(""), early); },
       "InteractionClassNotPublished"},
  };
  for (const Row& row : refusals) EXPECT_EQ(row.exception, thrown(row.call)) << row.what;

  // Not regulating: any time goes, in receive order with its time; no retraction handle.
  const rti1516e::MessageRetractionHandle none = send("ro-1", 0.5);
  ASSERT_TRUE(told(toldB, "interaction ro-1 ro at 0.5"));

  a->enableTimeRegulation(rti1516e::HLAfloat64Interval(1.0));
  ASSERT_TRUE(told(toldA, "regulating"));
  EXPECT_EQ("InvalidLogicalTime", thrown([&] { send("x", 0.5); })) << "below the least sendable time";
  const rti1516e::MessageRetractionHandle atLeast = send("tso-1", 1.0);
  ASSERT_TRUE(told(toldB, "interaction tso-1 tso at 1 retractable"));
  EXPECT_FALSE(atLeast == none);
  const rti1516e::MessageRetractionHandle later = send("tso-3", 3.0);
  EXPECT_FALSE(later == atLeast);
  // At the least sendable time it may already be delivered; later ones can be taken back.
  EXPECT_EQ("MessageCanNoLongerBeRetracted", thrown([&] { a->retract(atLeast); }));
  EXPECT_EQ("", thrown([&] { a->retract(later); }));
  EXPECT_EQ("MessageCanNoLongerBeRetracted", thrown([&] { a->retract(later); }));

  // A class turned to receive order sends in receive order, with the time.
  a->changeInteractionOrderType(mainCourse, rti1516e::RECEIVE);
  EXPECT_TRUE(send("ro-2", 2.0) == none);
  ASSERT_TRUE(told(toldB, "interaction ro-2 ro at 2"));
  // Nobody to send to (nobody subscribes CustomerSeated): no failure, and a fresh handle.
  a->changeInteractionOrderType(mainCourse, rti1516e::TIMESTAMP);
  a->publishInteractionClass(seated);
  const rti1516e::MessageRetractionHandle nobody =
      a->sendInteraction(seated, {}, bytes("tag"), rti1516e::HLAfloat64Time(5.0));
  EXPECT_FALSE(nobody == none);
  EXPECT_FALSE(nobody == later);
}

// A time-stamped interaction that reaches nobody (nobody subscribes CustomerSeated) still gives a
// handle that can be retracted, once. The retraction has nobody to tell: a retraction message
// without an addressee would fail to go and fail the service.
TEST_F(TimeStampedObjects, ATimedInteractionThatReachesNobodyCanBeRetractedOnce) {
  a->enableTimeRegulation(rti1516e::HLAfloat64Interval(1.0));
  ASSERT_TRUE(told(toldA, "regulating"));
  a->publishInteractionClass(seated);
  const rti1516e::MessageRetractionHandle nobody =
      a->sendInteraction(seated, {}, bytes("tag"), rti1516e::HLAfloat64Time(5.0));
  EXPECT_EQ("", thrown([&] { a->retract(nobody); }));
  EXPECT_EQ("MessageCanNoLongerBeRetracted", thrown([&] { a->retract(nobody); }));
}

TEST_F(TimeStampedObjects, ATimedDeletionWaitsForItsTimeOnBothSidesAndARetractionKeepsTheObject) {
  a->publishObjectClassAttributes(waiter, {payRate});
  b->subscribeObjectClassAttributes(waiter, {payRate});
  a->enableTimeRegulation(rti1516e::HLAfloat64Interval(1.0));
  ASSERT_TRUE(told(toldA, "regulating"));
  b->enableAsynchronousDelivery();
  b->enableTimeConstrained();
  ASSERT_TRUE(told(toldB, "constrained"));
  const rti1516e::ObjectInstanceHandle doomed = a->registerObjectInstance(waiter);
  const rti1516e::ObjectInstanceHandle spared = a->registerObjectInstance(waiter);
  ASSERT_TRUE(zorv::test::waitUntil(
      [&] {
        a->evokeMultipleCallbacks(0.0, 0.02);
        b->evokeMultipleCallbacks(0.0, 0.02);
        std::size_t n = 0;
        for (const std::string& l : toldB.lines()) n += l == "discovered";
        return n == 2;
      },
      10000));

  a->deleteObjectInstance(doomed, bytes("bye"), rti1516e::HLAfloat64Time(5.0));
  const rti1516e::MessageRetractionHandle kept =
      a->deleteObjectInstance(spared, bytes("bye"), rti1516e::HLAfloat64Time(15.0));
  // Until its time the object stays: updated before it, unknown after it.
  a->updateAttributeValues(doomed, {{payRate, bytes("1")}}, bytes(""), rti1516e::HLAfloat64Time(4.0));
  EXPECT_EQ("ObjectInstanceNotKnown", thrown([&] {
              a->updateAttributeValues(doomed, {{payRate, bytes("1")}}, bytes(""), rti1516e::HLAfloat64Time(6.0));
            }));
  a->retract(kept);
  EXPECT_EQ("MessageCanNoLongerBeRetracted", thrown([&] { a->retract(kept); }));

  // The sender reaches 10: its deferred deletion at 5 completes, the retracted one does not.
  a->timeAdvanceRequest(rti1516e::HLAfloat64Time(10.0));
  ASSERT_TRUE(told(toldA, "grant 10"));
  EXPECT_EQ("", thrown([&] { a->getObjectInstanceName(spared); }));
  EXPECT_EQ("ObjectInstanceNotKnown", thrown([&] { a->getObjectInstanceName(doomed); }));

  // The receiver is told of the removal only with the grant that reaches its time.
  b->timeAdvanceRequest(rti1516e::HLAfloat64Time(4.0));
  ASSERT_TRUE(told(toldB, "grant 4"));
  for (const std::string& l : toldB.lines()) EXPECT_EQ(std::string::npos, l.find("removed")) << l;
  b->timeAdvanceRequest(rti1516e::HLAfloat64Time(6.0));
  ASSERT_TRUE(told(toldB, "grant 6"));
  const std::vector<std::string> lines = toldB.lines();
  std::size_t removed = lines.size(), grant = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "removed tso at 5") removed = i;
    if (lines[i] == "grant 6") grant = i;
  }
  EXPECT_LT(removed, grant) << "the removal comes before the grant that covers it";
  // The retracted deletion never reaches the receiver, whatever time it is granted.
  a->timeAdvanceRequest(rti1516e::HLAfloat64Time(30.0));
  ASSERT_TRUE(told(toldA, "grant 30"));
  b->timeAdvanceRequest(rti1516e::HLAfloat64Time(20.0));
  ASSERT_TRUE(told(toldB, "grant 20"));
  std::size_t removals = 0;
  for (const std::string& l : toldB.lines()) removals += l.find("removed") == 0;
  EXPECT_EQ(1u, removals);
  EXPECT_EQ("", thrown([&] { b->getObjectInstanceName(spared); }));
  EXPECT_EQ("ObjectInstanceNotKnown", thrown([&] { b->getObjectInstanceName(doomed); }));
}

}  // namespace

// A timed deletion whose message cannot go (a tag of a megabyte makes it longer than a message
// may be) is refused, and nothing of it stays behind at the sender: the instance is not deleted
// when the time is granted, updates past that time are taken, and the receiver never hears of
// it. A deletion that can go then removes the instance on both sides as usual.
TEST_F(TimeStampedObjects, ATimedDeletionThatCannotBeSentLeavesNothingPending) {
  a->publishObjectClassAttributes(waiter, {payRate});
  b->subscribeObjectClassAttributes(waiter, {payRate});
  a->enableTimeRegulation(rti1516e::HLAfloat64Interval(1.0));
  ASSERT_TRUE(told(toldA, "regulating"));
  b->enableAsynchronousDelivery();
  b->enableTimeConstrained();
  ASSERT_TRUE(told(toldB, "constrained"));
  const rti1516e::ObjectInstanceHandle kept = a->registerObjectInstance(waiter);
  ASSERT_TRUE(told(toldB, "discovered"));

  EXPECT_EQ("RTIinternalError", thrown([&] {
              a->deleteObjectInstance(kept, bytes(std::string(1u << 20, 't')), rti1516e::HLAfloat64Time(5.0));
            }));
  EXPECT_EQ("", thrown([&] {
              a->updateAttributeValues(kept, {{payRate, bytes("6")}}, bytes(""), rti1516e::HLAfloat64Time(6.0));
            }));
  a->timeAdvanceRequest(rti1516e::HLAfloat64Time(10.0));
  ASSERT_TRUE(told(toldA, "grant 10"));
  EXPECT_EQ("", thrown([&] { a->getObjectInstanceName(kept); }));
  b->timeAdvanceRequest(rti1516e::HLAfloat64Time(10.0));
  ASSERT_TRUE(told(toldB, "grant 10"));
  for (const std::string& l : toldB.lines()) EXPECT_EQ(std::string::npos, l.find("removed")) << l;
  EXPECT_EQ("", thrown([&] { b->getObjectInstanceName(kept); }));

  a->deleteObjectInstance(kept, bytes("bye"), rti1516e::HLAfloat64Time(12.0));
  a->timeAdvanceRequest(rti1516e::HLAfloat64Time(15.0));
  ASSERT_TRUE(told(toldA, "grant 15"));
  EXPECT_EQ("ObjectInstanceNotKnown", thrown([&] { a->getObjectInstanceName(kept); }));
  b->timeAdvanceRequest(rti1516e::HLAfloat64Time(15.0));
  ASSERT_TRUE(told(toldB, "removed tso at 12"));
  ASSERT_TRUE(told(toldB, "grant 15"));
  EXPECT_EQ("ObjectInstanceNotKnown", thrown([&] { b->getObjectInstanceName(kept); }));
}
