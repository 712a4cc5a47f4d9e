// The ownership services of the 2010 interface, called by a federate of this test process
// (through hlalink and the standard headers) against crc: the group's gate while the ownership
// switch is off, and the refusals of each service with their exceptions and texts while it is on.
#include <gtest/gtest.h>

#include <RTI/RTI1516.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "tests/support/Federation.h"
#include "tests/support/TestFom.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;

namespace {

// Each wide character is cut to one char, so only ASCII text survives; the handle and exception
// texts compared here need no more.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The class name of the interface exception a call throws; "" when it throws none.
std::string thrown(const std::function<void()>& call, std::string* text = nullptr) {
  try {
    call();
  } catch (const rti1516e::Exception& e) {
    if (text) *text = narrow(e.what());
    // The caught reference gives the dynamic type, so the derived exception is named. In the
    // Itanium C++ mangling each part of a name follows its length: N8rti1516e16RTIinternalErrorE
    // has "16" right after the namespace, and the 16 characters behind it are RTIinternalError.
    const std::string mangled = typeid(e).name();
    const std::size_t at = mangled.find("rti1516e");
    std::size_t i = at + 8, length = 0;
    while (i < mangled.size() && mangled[i] >= '0' && mangled[i] <= '9') length = length * 10 + (mangled[i++] - '0');
    return mangled.substr(i, length);
  }
  return "";
}

// Each test calls join itself, since the ownership switch has to be in the configuration before
// crc starts.
class OwnershipServices : public ::testing::Test {
 protected:
  void TearDown() override {
    // The ambassador goes first, while the federation it is connected to still exists.
    rti.reset();
    federation.reset();
  }

  // Joined as "self", publishing PayRate and Efficiency of Employee.Waiter, with one waiter.
  void join(bool ownership) {
    FederationConfig config;
    // With ownership false the key is left out altogether, so the refusals with the switch off
    // rest on the default.
    config.lrc = std::string("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n") +
                 (ownership ? "RTI_SERVICES.USE_OWNERSHIP_MANAGEMENT=ДА\n" : "");
    federation = std::make_unique<Federation>(config);
    ASSERT_TRUE(federation->startCrc());
    rti1516e::RTIambassadorFactory factory;
    rti = factory.createRTIambassador();
    // In the evoked model callbacks are delivered only when the federate asks for them, and these
    // tests never do; every check rests on a return value, an out set or an exception.
    rti->connect(callbacks, rti1516e::HLA_EVOKED);
    rti->createFederationExecution(L"Restaurant", wide(zorv::test::kRestaurantFom));
    rti->joinFederationExecution(L"self", L"Waiter", L"Restaurant");
    waiter = rti->getObjectClassHandle(L"Employee.Waiter");
    payRate = rti->getAttributeHandle(waiter, L"PayRate");
    efficiency = rti->getAttributeHandle(waiter, L"Efficiency");
    // Looked up but left out of the publication below, so the tests have a valid attribute of the
    // object that the federate neither publishes nor owns.
    cheerfulness = rti->getAttributeHandle(waiter, L"Cheerfulness");
    // Publication has to precede the registration: the registering federate becomes owner of the
    // attributes it publishes at that moment.
    rti->publishObjectClassAttributes(waiter, {payRate, efficiency});
    object = rti->registerObjectInstance(waiter);
  }

  std::unique_ptr<Federation> federation;
  // Declared before the ambassador that is connected to it, so it is destroyed after it.
  rti1516e::NullFederateAmbassador callbacks;
  std::unique_ptr<rti1516e::RTIambassador> rti;
  rti1516e::ObjectClassHandle waiter;
  rti1516e::AttributeHandle payRate, efficiency, cheerfulness;
  rti1516e::ObjectInstanceHandle object;
};

TEST_F(OwnershipServices, WithTheSwitchOffEveryServiceIsRefusedBeforeItIsCounted) {
  join(false);
  const rti1516e::AttributeHandleSet pay{payRate};
  // Starts with one element, so that a service which cleared or refilled the set before refusing
  // could be noticed.
  rti1516e::AttributeHandleSet divested{efficiency};
  const rti1516e::VariableLengthData tag("t", 1);
  // With the switch on, some of these calls fail differently: acquiring the owned PayRate gives
  // FederateOwnsAttributes. Getting the same RTIinternalError for all of them shows that the gate
  // comes before the checks of ownership state.
  const std::function<void()> calls[] = {
      [&] { rti->unconditionalAttributeOwnershipDivestiture(object, pay); },
      [&] { rti->negotiatedAttributeOwnershipDivestiture(object, pay, tag); },
      [&] { rti->confirmDivestiture(object, pay, tag); },
      [&] { rti->attributeOwnershipAcquisition(object, pay, tag); },
      [&] { rti->attributeOwnershipAcquisitionIfAvailable(object, pay); },
      [&] { rti->attributeOwnershipReleaseDenied(object, pay); },
      [&] { rti->attributeOwnershipDivestitureIfWanted(object, pay, divested); },
      [&] { rti->cancelNegotiatedAttributeOwnershipDivestiture(object, pay); },
      [&] { rti->cancelAttributeOwnershipAcquisition(object, pay); },
      [&] { rti->queryAttributeOwnership(object, payRate); },
      [&] { rti->isAttributeOwnedByFederate(object, payRate); },
  };
  // The position in the table, printed on a failure: 4, for example, is
  // attributeOwnershipAcquisitionIfAvailable.
  int n = 0;
  for (const auto& call : calls) {
    std::string why;
    EXPECT_EQ("RTIinternalError", thrown(call, &why)) << n;
    EXPECT_EQ("Ownership management services are switched off (RTI_SERVICES.USE_OWNERSHIP_MANAGEMENT)", why) << n;
    ++n;
  }
  // The out set was not touched.
  EXPECT_EQ(1u, divested.size());
  rti->resignFederationExecution(rti1516e::DELETE_OBJECTS);
}

TEST_F(OwnershipServices, RefusalsCarryTheirExceptionAndTextThroughTheInterface) {
  join(true);
  // The refusal texts contain handle values given out at run time, so the expected texts are built
  // from the handles themselves.
  const std::string O = narrow(object.toString()), P = narrow(payRate.toString()), E = narrow(efficiency.toString());
  const std::string C = narrow(cheerfulness.toString());
  // A default-constructed handle is invalid; the refusals print it as 4294967295, the largest
  // unsigned 32-bit value.
  const rti1516e::ObjectInstanceHandle noObject;
  const rti1516e::AttributeHandleSet pay{payRate}, cheer{cheerfulness}, eff{efficiency};
  const rti1516e::VariableLengthData tag;
  // Filled beforehand, so that finding it empty later proves the service cleared it.
  rti1516e::AttributeHandleSet divested{cheerfulness};
  struct Row {
    const char* name;
    std::function<void()> call;
    const char* exception;
    std::string text;
  } rows[] = {
      {"the invalid object handle", [&] { rti->unconditionalAttributeOwnershipDivestiture(noObject, pay); },
       "ObjectInstanceNotKnown", "Object instance 4294967295 is not known"},
      {"divest what is not owned", [&] { rti->unconditionalAttributeOwnershipDivestiture(object, cheer); },
       "AttributeNotOwned", "Attribute " + C + " of object instance " + O + " is not owned"},
      {"confirm what was not asked", [&] { rti->confirmDivestiture(object, pay, tag); },
       "AttributeDivestitureWasNotRequested",
       "No confirmation of the divestiture of attribute " + P + " of object instance " + O + " was requested"},
      {"acquire what is owned", [&] { rti->attributeOwnershipAcquisition(object, pay, tag); },
       "FederateOwnsAttributes", "Attribute " + P + " of object instance " + O + " is already owned by the federate"},
      {"acquire what is not published", [&] { rti->attributeOwnershipAcquisitionIfAvailable(object, cheer); },
       "AttributeNotPublished", "Object class " + narrow(waiter.toString()) + " does not publish attribute " + C},
      {"cancel a divestiture not made", [&] { rti->cancelNegotiatedAttributeOwnershipDivestiture(object, eff); },
       "AttributeDivestitureWasNotRequested", "Attribute " + E + " of object instance " + O + " is not being divested"},
      {"cancel an acquisition of an owned one", [&] { rti->cancelAttributeOwnershipAcquisition(object, pay); },
       "AttributeAlreadyOwned", "Attribute " + P + " of object instance " + O + " is already owned by the federate"},
      {"cancel an acquisition not made", [&] { rti->cancelAttributeOwnershipAcquisition(object, cheer); },
       "AttributeAcquisitionWasNotRequested",
       "No acquisition of attribute " + C + " of object instance " + O + " was requested"},
      {"query the invalid object handle", [&] { rti->queryAttributeOwnership(noObject, payRate); },
       "ObjectInstanceNotKnown", "Object instance 4294967295 is not known"},
      {"deny what is not owned", [&] { rti->attributeOwnershipReleaseDenied(object, cheer); }, "AttributeNotOwned",
       "Attribute " + C + " of object instance " + O + " is not owned"},
  };
  // The rows share one object and run in order. Each is refused and must leave ownership as it
  // was, since later rows still count on PayRate and Efficiency being owned and on no divestiture
  // or acquisition being pending.
  for (const Row& row : rows) {
    std::string why;
    // A call that throws nothing yields an empty name and leaves the text empty, so both
    // expectations fail and print the row's name.
    EXPECT_EQ(row.exception, thrown(row.call, &why)) << row.name;
    EXPECT_EQ(row.text, why) << row.name;
  }
  // What works: the owned attribute is the federate's; a divestiture if wanted without a release
  // request empties the out set and divests nothing.
  EXPECT_TRUE(rti->isAttributeOwnedByFederate(object, payRate));
  // An attribute that is not owned is an ordinary answer here, not an exception.
  EXPECT_FALSE(rti->isAttributeOwnedByFederate(object, cheerfulness));
  rti->attributeOwnershipDivestitureIfWanted(object, pay, divested);
  EXPECT_TRUE(divested.empty());
  // Asked again because the out set alone would not show whether ownership was lost.
  EXPECT_TRUE(rti->isAttributeOwnedByFederate(object, payRate));
  // The resignation refuses to leave owned attributes behind, then deletes them with the object.
  EXPECT_EQ("FederateOwnsAttributes", thrown([&] { rti->resignFederationExecution(rti1516e::NO_ACTION); }));
  // The refused resignation left the federate joined, so it can resign again with an action that
  // disposes of the object.
  rti->resignFederationExecution(rti1516e::DELETE_OBJECTS);
}

}  // namespace
