// A federate that holds its place until it is told to go: it connects, creates the federation
// when it is the first, joins, says "joined" and then delivers callbacks until the stop file
// exists or its connection is lost (with "stay", until the stop file exists even then); then it
// resigns and disconnects as far as it still can and says "done". It has no signal handling of
// its own: a signal ends it as it ends any program.
//
//   hold_federate <module> <federation> <name> <stop file> [stay]
#include <RTI/RTI1516.h>

#include <unistd.h>

#include <memory>
#include <string>

#include "FederateSupport.h"

namespace {

using support::say;
using support::wide;

class Federate : public rti1516e::NullFederateAmbassador {
 public:
  // Evoked: callbacks come on the main thread.
  void connectionLost(std::wstring const&) override { lost = true; }
  bool lost = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && !(argc == 6 && std::string(argv[5]) == "stay")) {
    std::fprintf(stderr, "usage: hold_federate <module> <federation> <name> <stop file> [stay]\n");
    return 2;
  }
  const bool stay = argc == 6;
  const std::wstring module = wide(argv[1]), federation = wide(argv[2]), name = wide(argv[3]);
  const char* stop = argv[4];
  Federate federate;
  try {
    rti1516e::RTIambassadorFactory factory;
    std::unique_ptr<rti1516e::RTIambassador> rti = factory.createRTIambassador();
    rti->connect(federate, rti1516e::HLA_EVOKED);
    try {
      rti->createFederationExecution(federation, module);
    } catch (const rti1516e::FederationExecutionAlreadyExists&) {
    }
    rti->joinFederationExecution(name, L"Holder", federation);
    say("joined");
    while (!federate.lost && ::access(stop, F_OK) != 0) rti->evokeMultipleCallbacks(0.05, 0.2);
    if (federate.lost) {
      say("connection lost");
      while (stay && ::access(stop, F_OK) != 0) rti->evokeMultipleCallbacks(0.05, 0.2);
    } else {
      rti->resignFederationExecution(rti1516e::CANCEL_THEN_DELETE_THEN_DIVEST);
      rti->disconnect();
    }
    rti.reset();
    say("done");
  } catch (const rti1516e::Exception& e) {
    say("exception " + support::narrow(e.what()));
    return 1;
  }
  return 0;
}
