// A first federate. It joins the federation "Greetings" (creating it when it is the first), sends
// a Greeting until it has heard one from somebody else, meets the others at the synchronization
// point "greeted" and leaves; the last one out destroys the federation.
//
//   greeter <name> <FOM module>
#include <RTI/RTI1516.h>
#include <RTI/encoding/BasicDataElements.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {

const wchar_t* const kFederation = L"Greetings";
const wchar_t* const kPoint = L"greeted";

class Greeter : public rti1516e::NullFederateAmbassador {
 public:
  void receiveInteraction(rti1516e::InteractionClassHandle, rti1516e::ParameterHandleValueMap const& values,
                          rti1516e::VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                          rti1516e::SupplementalReceiveInfo) override {
    auto text = values.find(textParameter);
    if (text == values.end()) return;
    rti1516e::HLAunicodeString greeting;
    greeting.decode(text->second);
    if (!heard) std::printf("%ls: heard \"%ls\"\n", name.c_str(), greeting.get().c_str());
    heard = true;
  }
  void announceSynchronizationPoint(std::wstring const& label, rti1516e::VariableLengthData const&) override {
    if (label == kPoint) announced = true;
  }
  void federationSynchronized(std::wstring const& label, rti1516e::FederateHandleSet const&) override {
    if (label == kPoint) synchronized = true;
  }

  std::wstring name;
  rti1516e::ParameterHandle textParameter;
  bool heard = false, announced = false, synchronized = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: greeter <name> <FOM module>\n");
    return 2;
  }
  Greeter greeter;
  const std::string name = argv[1], fom = argv[2];
  greeter.name = std::wstring(name.begin(), name.end());
  try {
    std::unique_ptr<rti1516e::RTIambassador> rti = rti1516e::RTIambassadorFactory().createRTIambassador();
    rti->connect(greeter, rti1516e::HLA_EVOKED);
    try {
      rti->createFederationExecution(kFederation, std::wstring(fom.begin(), fom.end()));
    } catch (const rti1516e::FederationExecutionAlreadyExists&) {
    }
    rti->joinFederationExecution(greeter.name, L"Greeter", kFederation);
    std::printf("%s: joined the federation Greetings\n", name.c_str());

    const rti1516e::InteractionClassHandle greeting = rti->getInteractionClassHandle(L"Greeting");
    greeter.textParameter = rti->getParameterHandle(greeting, L"Text");
    rti->publishInteractionClass(greeting);
    rti->subscribeInteractionClass(greeting);
    // One of the greeters registers the point; it includes everyone who joins before it is met.
    rti->registerFederationSynchronizationPoint(kPoint, rti1516e::VariableLengthData());

    const rti1516e::VariableLengthData hello = rti1516e::HLAunicodeString(L"Hello from " + greeter.name).encode();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool achieved = false;
    // Greets until everyone is synchronized: a greeting sent before the others subscribed is
    // not delivered to them, and a later joiner needs one too.
    while (!greeter.synchronized && std::chrono::steady_clock::now() < deadline) {
      rti->sendInteraction(greeting, {{greeter.textParameter, hello}}, rti1516e::VariableLengthData());
      rti->evokeMultipleCallbacks(0.2, 0.2);
      if (greeter.heard && greeter.announced && !achieved) {
        rti->synchronizationPointAchieved(kPoint);
        achieved = true;
      }
    }
    if (greeter.synchronized)
      std::printf("%s: everyone has been greeted\n", name.c_str());
    else
      std::printf("%s: nobody answered within a minute\n", name.c_str());

    rti->resignFederationExecution(rti1516e::CANCEL_THEN_DELETE_THEN_DIVEST);
    try {
      rti->destroyFederationExecution(kFederation);
      std::printf("%s: destroyed the federation Greetings\n", name.c_str());
    } catch (const rti1516e::FederatesCurrentlyJoined&) {
      // Somebody is still there; the last one out destroys it.
    } catch (const rti1516e::FederationExecutionDoesNotExist&) {
      // Somebody who left at the same moment did.
    }
    rti->disconnect();
    return greeter.synchronized ? 0 : 1;
  } catch (const rti1516e::Exception& e) {
    std::printf("%s: %ls\n", name.c_str(), e.what().c_str());
    return 1;
  }
}
