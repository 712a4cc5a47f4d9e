// sendInteraction and requestAttributeValueUpdate of the 2010 interface, called by federates of
// this test process (through hlalink and the standard headers) against crc: the refusals with
// their exceptions and texts, the gates before the connection and the join, and an interaction
// of a subclass reaching a superclass subscriber of another federate as the superclass.
#include <gtest/gtest.h>

#include <RTI/RTI1516.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "tests/support/Federation.h"
#include "tests/support/Process.h"
#include "tests/support/TestFom.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;
using zorv::test::waitUntil;

namespace {

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string thrown(const std::function<void()>& call, std::string* text = nullptr) {
  try {
    call();
  } catch (const rti1516e::Exception& e) {
    if (text) *text = narrow(e.what());
    const std::string mangled = typeid(e).name();
    const std::size_t at = mangled.find("rti1516e");
    std::size_t i = at + 8, length = 0;
    while (i < mangled.size() && mangled[i] >= '0' && mangled[i] <= '9') length = length * 10 + (mangled[i++] - '0');
    return mangled.substr(i, length);
  }
  return "";
}

// The encoded form of a handle of a kind (2 object class, 3 interaction class, 4 object
// instance, 6 parameter): the tag, then the id, both least significant byte first.
rti1516e::VariableLengthData encoded(unsigned kind, unsigned id) {
  unsigned char bytes[8] = {};
  const unsigned tag = 0x16AE0000u + kind;
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(tag >> (8 * i));
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<unsigned char>(id >> (8 * i));
  return rti1516e::VariableLengthData(bytes, 8);
}

rti1516e::VariableLengthData bytes(const std::string& s) { return rti1516e::VariableLengthData(s.data(), s.size()); }

// Writes down the interactions it receives: "C p=v,... tag".
class Receiver : public rti1516e::NullFederateAmbassador {
 public:
  void receiveInteraction(rti1516e::InteractionClassHandle theClass, rti1516e::ParameterHandleValueMap const& values,
                          rti1516e::VariableLengthData const& tag, rti1516e::OrderType, rti1516e::TransportationType,
                          rti1516e::SupplementalReceiveInfo) override {
    std::string line = narrow(theClass.toString()) + " ";
    bool first = true;
    for (const auto& v : values) {
      line += (first ? "" : ",") + narrow(v.first.toString()) + "=" +
              std::string(static_cast<const char*>(v.second.data()), v.second.size());
      first = false;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_lines.push_back(line + " " + std::string(static_cast<const char*>(tag.data()), tag.size()));
  }
  void turnInteractionsOn(rti1516e::InteractionClassHandle) override { on = true; }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
  }
  bool on = false;

 private:
  std::mutex m_lock;
  std::vector<std::string> m_lines;
};

class InteractionServices : public ::testing::Test {
 protected:
  void SetUp() override {
    restaurant = wide(zorv::test::kRestaurantFom);
    FederationConfig config;
    config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n";
    federation = std::make_unique<Federation>(config);
    ASSERT_TRUE(federation->startCrc());
    rti1516e::RTIambassadorFactory factory;
    rti = factory.createRTIambassador();
  }

  void TearDown() override {
    other.reset();
    rti.reset();
    federation.reset();
  }

  std::wstring restaurant;
  std::unique_ptr<Federation> federation;
  Receiver callbacks, otherCallbacks;
  std::unique_ptr<rti1516e::RTIambassador> rti, other;
};

TEST_F(InteractionServices, RefusalsCarryTheirExceptionAndText) {
  rti1516e::InteractionClassHandle seated;
  rti1516e::ObjectClassHandle employee;
  const rti1516e::ParameterHandleValueMap none;
  const rti1516e::AttributeHandleSet noAttributes;
  rti1516e::AttributeHandleSet pay;
  const auto send = [&](rti1516e::InteractionClassHandle c, const rti1516e::ParameterHandleValueMap& p) {
    return [this, c, p] { rti->sendInteraction(c, p, bytes("tag")); };
  };
  // Before the connection and before the join, with handles that would be refused later too.
  for (const char* gate : {"NotConnected", "FederateNotExecutionMember"}) {
    SCOPED_TRACE(gate);
    EXPECT_EQ(gate, thrown(send(rti1516e::InteractionClassHandle(), none)));
    EXPECT_EQ(gate, thrown([&] {
                rti->requestAttributeValueUpdate(rti1516e::ObjectClassHandle(), noAttributes, bytes(""));
              }));
    EXPECT_EQ(gate, thrown([&] {
                rti->requestAttributeValueUpdate(rti1516e::ObjectInstanceHandle(), noAttributes, bytes(""));
              }));
    if (std::string(gate) == "NotConnected") {
      rti->connect(callbacks, rti1516e::HLA_EVOKED);
      rti->createFederationExecution(L"Restaurant", restaurant);
    }
  }
  rti->joinFederationExecution(L"self", L"Waiter", L"Restaurant");
  seated = rti->getInteractionClassHandle(L"CustomerTransactions.CustomerSeated");
  const rti1516e::InteractionClassHandle foodServed = rti->getInteractionClassHandle(L"CustomerTransactions.FoodServed");
  const rti1516e::InteractionClassHandle mainCourse =
      rti->getInteractionClassHandle(L"CustomerTransactions.FoodServed.MainCourseServed");
  const rti1516e::ParameterHandle temperature = rti->getParameterHandle(mainCourse, L"TemperatureOk");
  employee = rti->getObjectClassHandle(L"Employee");
  const rti1516e::ObjectClassHandle waiter = rti->getObjectClassHandle(L"Employee.Waiter");
  const rti1516e::AttributeHandle payRate = rti->getAttributeHandle(employee, L"PayRate");
  const rti1516e::AttributeHandle efficiency = rti->getAttributeHandle(waiter, L"Efficiency");
  pay.insert(payRate);
  const rti1516e::AttributeHandleSet eff{efficiency};
  rti->publishInteractionClass(mainCourse);
  rti1516e::ParameterHandleValueMap hot;
  hot[temperature] = bytes("hot");
  const rti1516e::ObjectInstanceHandle nobody = rti->decodeObjectInstanceHandle(encoded(4, 0x00050001u));
  const std::string fs = narrow(foodServed.toString());
  const std::string te = narrow(temperature.toString());

  struct Row {
    const char* name;
    std::function<void()> call;
    const char* exception;
    std::string text;
  };
  const Row rows[] = {
      {"send, class not defined", send(rti->decodeInteractionClassHandle(encoded(3, 9999)), none),
       "InteractionClassNotDefined", "Invalid interaction class handle 9999"},
      {"send, invalid class handle", send(rti1516e::InteractionClassHandle(), none), "InteractionClassNotDefined",
       "Invalid interaction class handle 4294967295"},
      {"send, a parameter of a subclass", send(foodServed, hot), "InteractionParameterNotDefined",
       "Interaction class " + fs + " has no parameter " + te},
      {"send, not published", send(seated, none), "InteractionClassNotPublished",
       "Interaction class " + narrow(seated.toString()) + " is not published"},
      {"send, published, no subscriber", send(mainCourse, hot), "", ""},
      {"request, class not defined",
       [&] { rti->requestAttributeValueUpdate(rti->decodeObjectClassHandle(encoded(2, 9999)), pay, bytes("")); },
       "ObjectClassNotDefined", "Invalid object class handle 9999"},
      {"request, invalid class handle, empty set",
       [&] { rti->requestAttributeValueUpdate(rti1516e::ObjectClassHandle(), noAttributes, bytes("")); },
       "ObjectClassNotDefined", "Invalid object class handle 4294967295"},
      {"request, attribute of a subclass",
       [&] { rti->requestAttributeValueUpdate(employee, eff, bytes("")); }, "AttributeNotDefined",
       "Object class " + narrow(employee.toString()) + " has no attribute " + narrow(efficiency.toString())},
      {"request, object not known", [&] { rti->requestAttributeValueUpdate(nobody, pay, bytes("")); },
       "ObjectInstanceNotKnown", "Object instance " + std::to_string(0x00050001u) + " is not known"},
      {"request, object not known, empty set",
       [&] { rti->requestAttributeValueUpdate(nobody, noAttributes, bytes("")); }, "ObjectInstanceNotKnown",
       "Object instance " + std::to_string(0x00050001u) + " is not known"},
      {"request, a class nobody registered", [&] { rti->requestAttributeValueUpdate(employee, pay, bytes("")); }, "",
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text;
    EXPECT_EQ(row.exception, thrown(row.call, &text));
    EXPECT_EQ(row.text, text);
  }
  rti->resignFederationExecution(rti1516e::NO_ACTION);
  rti->destroyFederationExecution(L"Restaurant");
}

TEST_F(InteractionServices, ASubclassInteractionReachesASuperclassSubscriberAsTheSuperclass) {
  rti->connect(callbacks, rti1516e::HLA_EVOKED);
  rti->createFederationExecution(L"Restaurant", restaurant);
  rti->joinFederationExecution(L"sender", L"Waiter", L"Restaurant");
  rti1516e::RTIambassadorFactory factory;
  other = factory.createRTIambassador();
  other->connect(otherCallbacks, rti1516e::HLA_EVOKED);
  other->joinFederationExecution(L"receiver", L"Waiter", L"Restaurant");
  const rti1516e::InteractionClassHandle foodServed = rti->getInteractionClassHandle(L"CustomerTransactions.FoodServed");
  const rti1516e::InteractionClassHandle mainCourse =
      rti->getInteractionClassHandle(L"CustomerTransactions.FoodServed.MainCourseServed");
  rti1516e::ParameterHandleValueMap parameters;
  parameters[rti->getParameterHandle(mainCourse, L"TemperatureOk")] = bytes("hot");
  parameters[rti->getParameterHandle(mainCourse, L"AccuracyOk")] = bytes("yes");
  rti->publishInteractionClass(mainCourse);
  other->subscribeInteractionClass(foodServed);
  // The sender is told when its class has a subscriber.
  ASSERT_TRUE(waitUntil(
      [&] {
        rti->evokeMultipleCallbacks(0.01, 0.05);
        return callbacks.on;
      },
      10000));
  for (int i = 0; i < 3; ++i) rti->sendInteraction(mainCourse, parameters, bytes("t" + std::to_string(i)));
  ASSERT_TRUE(waitUntil(
      [&] {
        other->evokeMultipleCallbacks(0.01, 0.05);
        return otherCallbacks.lines().size() >= 3;
      },
      10000));
  // FoodServed has no parameters of its own.
  const std::string F = narrow(foodServed.toString());
  EXPECT_EQ((std::vector<std::string>{F + "  t0", F + "  t1", F + "  t2"}), otherCallbacks.lines());
  other->resignFederationExecution(rti1516e::NO_ACTION);
  rti->resignFederationExecution(rti1516e::NO_ACTION);
  rti->destroyFederationExecution(L"Restaurant");
}

}  // namespace
