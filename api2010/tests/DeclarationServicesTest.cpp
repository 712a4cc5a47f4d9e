// The declaration services of the 2010 interface, called by federates of this test process
// (through hlalink and the standard headers) against crc: the refusals of each service with
// their exceptions and texts, the gates before the connection and the join, and the calls that
// change nothing.
#include <gtest/gtest.h>

#include <RTI/RTI1516.h>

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

// Runs declaration calls from a federate living in the test process and compares what they throw
// with a table. The fixture gives each test its own crc and an ambassador that is not yet
// connected. The calls are stored as lambdas; thrown() runs one and reduces the outcome to an
// exception name and a narrow text, an empty name meaning success. encoded() builds handles that
// the object model lacks, so that refusals can be provoked. One test works through the table while
// joined, the other repeats a set of calls before the connection, before the join and after the
// resignation.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }
// Like narrow, this converts character by character without decoding, so a text survives the trip
// only if it is plain ASCII.
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The class name of the interface exception a call throws; "" when it throws none.
std::string thrown(const std::function<void()>& call, std::string* text = nullptr) {
  // Only exceptions of the interface are caught; anything else escapes to the test framework and
  // fails the test. When the call returns normally *text is left alone, so callers pass in an
  // empty string.
  try {
    call();
  } catch (const rti1516e::Exception& e) {
    if (text) *text = narrow(e.what());
    // typeid on the caught reference gives the thrown class, not the base. The parsing relies on
    // the mangling of GCC and Clang, where the length of a name precedes it:
    // N8rti1516e12NotConnectedE has the namespace at 2, so i starts at 10, reads length 12 and
    // takes the 12 characters from position 12. It needs the class to sit directly in the
    // namespace.
    const std::string mangled = typeid(e).name();
    const std::size_t at = mangled.find("rti1516e");
    std::size_t i = at + 8, length = 0;
    while (i < mangled.size() && mangled[i] >= '0' && mangled[i] <= '9') length = length * 10 + (mangled[i++] - '0');
    return mangled.substr(i, length);
  }
  return "";
}

// The encoded form of a handle of a kind (2 object class, 3 interaction class, 5 attribute):
// the tag, then the id, both least significant byte first.
rti1516e::VariableLengthData encoded(unsigned kind, unsigned id) {
  // For example encoded(2, 9999) has the tag 0x16AE0002 and the id 0x270F, which gives the bytes
  // 02 00 AE 16 0F 27 00 00.
  unsigned char bytes[8] = {};
  const unsigned tag = 0x16AE0000u + kind;
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(tag >> (8 * i));
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<unsigned char>(id >> (8 * i));
  // The array dies with this function; that is fine because this constructor copies the bytes it
  // is given.
  return rti1516e::VariableLengthData(bytes, 8);
}

class DeclarationServices : public ::testing::Test {
 protected:
  void SetUp() override {
    restaurant = wide(zorv::test::kRestaurantFom);
    FederationConfig config;
    config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n";
    federation = std::make_unique<Federation>(config);
    // A fatal failure here ends SetUp before rti is set, and the framework then skips the test
    // body. TearDown still runs, and resetting an empty pointer does nothing.
    ASSERT_TRUE(federation->startCrc());
    rti1516e::RTIambassadorFactory factory;
    rti = factory.createRTIambassador();
  }

  void TearDown() override {
    // The ambassador goes first, while the federation object that started the crc still exists.
    rti.reset();
    federation.reset();
  }

  std::wstring restaurant;
  std::unique_ptr<Federation> federation;
  // Handed to connect by reference, so it must outlive the ambassador; being declared before rti,
  // it is also destroyed after it.
  rti1516e::NullFederateAmbassador callbacks;
  std::unique_ptr<rti1516e::RTIambassador> rti;
};

// The rows share one joined federate and run in the order of the table, so a row sees the
// declarations that earlier rows have made.
TEST_F(DeclarationServices, RefusalsCarryTheirExceptionAndText) {
  rti->connect(callbacks, rti1516e::HLA_EVOKED);
  rti->createFederationExecution(L"Restaurant", restaurant);
  rti->joinFederationExecution(L"self", L"Waiter", L"Restaurant");
  const rti1516e::ObjectClassHandle employee = rti->getObjectClassHandle(L"Employee");
  const rti1516e::ObjectClassHandle waiter = rti->getObjectClassHandle(L"Employee.Waiter");
  const rti1516e::AttributeHandle payRate = rti->getAttributeHandle(employee, L"PayRate");
  // Efficiency is looked up at the subclass Waiter. The handle is valid, yet Employee does not
  // have the attribute, which is what the "not defined" rows need.
  const rti1516e::AttributeHandle efficiency = rti->getAttributeHandle(waiter, L"Efficiency");
  const rti1516e::AttributeHandle privilege = rti->getAttributeHandle(employee, L"HLAprivilegeToDeleteObject");
  const rti1516e::InteractionClassHandle seated = rti->getInteractionClassHandle(L"CustomerTransactions.CustomerSeated");
  // Decoding accepts a well-formed handle without asking whether the class exists, so the refusal
  // is left to the declaration service under test. Were decoding to throw here, the test would
  // fail before the first row.
  const rti1516e::ObjectClassHandle farClass = rti->decodeObjectClassHandle(encoded(2, 9999));
  const rti1516e::InteractionClassHandle farInteraction = rti->decodeInteractionClassHandle(encoded(3, 9999));
  // Default-constructed handles are the invalid ones; in the texts they appear as 4294967295, the
  // largest 32-bit unsigned number.
  const rti1516e::ObjectClassHandle noClass;
  const rti1516e::InteractionClassHandle noInteraction;
  const rti1516e::AttributeHandle noAttribute;
  const rti1516e::AttributeHandleSet none;
  const rti1516e::AttributeHandleSet pay{payRate};
  const rti1516e::AttributeHandleSet eff{efficiency};
  const rti1516e::AttributeHandleSet payAndEff{payRate, efficiency};
  const rti1516e::AttributeHandleSet invalid{noAttribute};
  const rti1516e::AttributeHandleSet priv{privilege};
  // Handles of real classes and attributes are given out at run time, so the expected text is put
  // together from their printed form. The ids 9999 and 4294967295 are fixed and can stand in the
  // table as literals.
  const std::string inEmployee = "Object class " + narrow(employee.toString()) + " has no attribute ";
  const std::string effText = narrow(efficiency.toString());

  // An empty exception means that the call must succeed, and text is then empty too. The text is a
  // std::string because some rows compose it from handles.
  struct Row {
    const char* name;
    std::function<void()> call;
    const char* exception;
    std::string text;
  };
  // The rows also fix the order of the checks: an unknown class is refused even with an empty set
  // or a bad designator, an attribute is judged before the designator, and an empty set succeeds
  // without the designator being looked at. Keep the "never subscribed" rows for Waiter ahead of
  // the row that subscribes its privilege to delete, or they no longer test what they say.
  const Row rows[] = {
      // Classes the FDD does not hold, also with an empty set and for the invalid handle.
      {"publish, class not defined", [&] { rti->publishObjectClassAttributes(farClass, pay); },
       "ObjectClassNotDefined", "Invalid object class handle 9999"},
      {"publish, class not defined, empty set", [&] { rti->publishObjectClassAttributes(farClass, none); },
       "ObjectClassNotDefined", "Invalid object class handle 9999"},
      {"publish, invalid class handle", [&] { rti->publishObjectClassAttributes(noClass, pay); },
       "ObjectClassNotDefined", "Invalid object class handle 4294967295"},
      {"unpublish class, not defined", [&] { rti->unpublishObjectClass(farClass); }, "ObjectClassNotDefined",
       "Invalid object class handle 9999"},
      {"unpublish attributes, not defined", [&] { rti->unpublishObjectClassAttributes(noClass, none); },
       "ObjectClassNotDefined", "Invalid object class handle 4294967295"},
      {"subscribe, class not defined", [&] { rti->subscribeObjectClassAttributes(farClass, pay, true, L"Nope"); },
       "ObjectClassNotDefined", "Invalid object class handle 9999"},
      {"unsubscribe class, not defined", [&] { rti->unsubscribeObjectClass(noClass); }, "ObjectClassNotDefined",
       "Invalid object class handle 4294967295"},
      {"unsubscribe attributes, not defined", [&] { rti->unsubscribeObjectClassAttributes(farClass, pay); },
       "ObjectClassNotDefined", "Invalid object class handle 9999"},
      // Attributes not of the class: a subclass's, the invalid handle's.
      {"publish, attribute not defined", [&] { rti->publishObjectClassAttributes(employee, payAndEff); },
       "AttributeNotDefined", inEmployee + effText},
      {"publish, invalid attribute", [&] { rti->publishObjectClassAttributes(employee, invalid); },
       "AttributeNotDefined", inEmployee + "4294967295"},
      {"unpublish, attribute not defined", [&] { rti->unpublishObjectClassAttributes(employee, eff); },
       "AttributeNotDefined", inEmployee + effText},
      {"subscribe, attribute before the designator",
       [&] { rti->subscribeObjectClassAttributes(employee, payAndEff, false, L"Nope"); }, "AttributeNotDefined",
       inEmployee + effText},
      {"unsubscribe, attribute not defined", [&] { rti->unsubscribeObjectClassAttributes(employee, eff); },
       "AttributeNotDefined", inEmployee + effText},
      // The update-rate designator.
      {"subscribe, unknown designator", [&] { rti->subscribeObjectClassAttributes(employee, pay, true, L"Nope"); },
       "InvalidUpdateRateDesignator", "No update rate named Nope"},
      {"subscribe, designator of another case",
       [&] { rti->subscribeObjectClassAttributes(employee, pay, true, L"low"); }, "InvalidUpdateRateDesignator",
       "No update rate named low"},
      // Interaction classes.
      {"publish interaction, not defined", [&] { rti->publishInteractionClass(farInteraction); },
       "InteractionClassNotDefined", "Invalid interaction class handle 9999"},
      {"unpublish interaction, invalid", [&] { rti->unpublishInteractionClass(noInteraction); },
       "InteractionClassNotDefined", "Invalid interaction class handle 4294967295"},
      {"subscribe interaction, not defined", [&] { rti->subscribeInteractionClass(farInteraction, true); },
       "InteractionClassNotDefined", "Invalid interaction class handle 9999"},
      {"unsubscribe interaction, invalid", [&] { rti->unsubscribeInteractionClass(noInteraction); },
       "InteractionClassNotDefined", "Invalid interaction class handle 4294967295"},
      // What succeeds and changes nothing.
      {"publish an empty set", [&] { rti->publishObjectClassAttributes(employee, none); }, "", ""},
      {"subscribe an empty set, the designator unchecked",
       [&] { rti->subscribeObjectClassAttributes(employee, none, true, L"Nope"); }, "", ""},
      {"unpublish a class never published", [&] { rti->unpublishObjectClass(waiter); }, "", ""},
      {"unpublish attributes never published", [&] { rti->unpublishObjectClassAttributes(waiter, eff); }, "", ""},
      {"unsubscribe a class never subscribed", [&] { rti->unsubscribeObjectClass(waiter); }, "", ""},
      {"unsubscribe attributes never subscribed", [&] { rti->unsubscribeObjectClassAttributes(waiter, eff); }, "",
       ""},
      {"unpublish an interaction never published", [&] { rti->unpublishInteractionClass(seated); }, "", ""},
      {"unsubscribe an interaction never subscribed", [&] { rti->unsubscribeInteractionClass(seated); }, "", ""},
      {"publish the privilege to delete", [&] { rti->publishObjectClassAttributes(employee, priv); }, "", ""},
      {"subscribe the privilege to delete", [&] { rti->subscribeObjectClassAttributes(waiter, priv); }, "", ""},
      {"subscribe without a designator", [&] { rti->subscribeObjectClassAttributes(employee, pay, false); }, "", ""},
      {"subscribe with a designator", [&] { rti->subscribeObjectClassAttributes(employee, pay, true, L"Low"); }, "",
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Declared inside the loop so that a succeeding row compares an empty text, not the one left
    // by the row before.
    std::string text;
    EXPECT_EQ(row.exception, thrown(row.call, &text));
    EXPECT_EQ(row.text, text);
  }
  // The federation cannot be destroyed while a federate is joined, so the resignation has to come
  // first.
  rti->resignFederationExecution(rti1516e::NO_ACTION);
  rti->destroyFederationExecution(L"Restaurant");
}

// Runs the same calls in three states of one ambassador: not connected, connected but not joined,
// and resigned again.
TEST_F(DeclarationServices, EveryServiceAsksForTheConnectionAndTheJoinFirst) {
  const rti1516e::ObjectClassHandle noClass;
  const rti1516e::InteractionClassHandle noInteraction;
  const rti1516e::AttributeHandleSet none;
  // The arguments are bad on purpose: invalid handles, and a designator that would not matter. A
  // service that looked at its arguments before its state would answer ObjectClassNotDefined or
  // InteractionClassNotDefined, and the comparison would fail.
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"publishObjectClassAttributes", [&] { rti->publishObjectClassAttributes(noClass, none); }},
      {"unpublishObjectClass", [&] { rti->unpublishObjectClass(noClass); }},
      {"unpublishObjectClassAttributes", [&] { rti->unpublishObjectClassAttributes(noClass, none); }},
      {"publishInteractionClass", [&] { rti->publishInteractionClass(noInteraction); }},
      {"unpublishInteractionClass", [&] { rti->unpublishInteractionClass(noInteraction); }},
      {"subscribeObjectClassAttributes", [&] { rti->subscribeObjectClassAttributes(noClass, none, true, L"x"); }},
      {"unsubscribeObjectClass", [&] { rti->unsubscribeObjectClass(noClass); }},
      {"unsubscribeObjectClassAttributes", [&] { rti->unsubscribeObjectClassAttributes(noClass, none); }},
      {"subscribeInteractionClass", [&] { rti->subscribeInteractionClass(noInteraction, false); }},
      {"unsubscribeInteractionClass", [&] { rti->unsubscribeInteractionClass(noInteraction); }},
  };
  // Nothing has called connect yet, so this pass must stay ahead of the connect below. The checks
  // are EXPECTs, so one wrong service does not hide the others.
  for (const auto& call : calls) {
    SCOPED_TRACE(call.first);
    std::string text;
    EXPECT_EQ("NotConnected", thrown(call.second, &text));
    EXPECT_EQ("The federate is not connected", text);
  }
  rti->connect(callbacks, rti1516e::HLA_EVOKED);
  // Connected now, so the refusal must change from the missing connection to the missing
  // membership.
  for (const auto& call : calls) {
    SCOPED_TRACE(call.first);
    std::string text;
    EXPECT_EQ("FederateNotExecutionMember", thrown(call.second, &text));
    EXPECT_EQ("The federate is not joined to a federation execution", text);
  }
  rti->createFederationExecution(L"Restaurant", restaurant);
  rti->joinFederationExecution(L"self", L"Waiter", L"Restaurant");
  // Resigning keeps the connection, so the third pass expects the membership refusal again and not
  // NotConnected.
  rti->resignFederationExecution(rti1516e::NO_ACTION);
  for (const auto& call : calls) {
    SCOPED_TRACE(call.first);
    EXPECT_EQ("FederateNotExecutionMember", thrown(call.second));
  }
  // Destroying needs the connection but no membership, so it works after the resignation.
  rti->destroyFederationExecution(L"Restaurant");
}

}  // namespace
