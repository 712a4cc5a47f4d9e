// A federate that takes its logical time from the standard's time library entry point,
// LogicalTimeFactoryFactory, as programs written for other RTIs do, and advances with it.
//
//   standard_time_federate <time implementation> <federation> <FOM module>
//
// It creates the federation with that time implementation, joins, makes the factory of that
// name through LogicalTimeFactoryFactory (the standard's two names, and the empty name for the
// default), checks that it is the federation's own implementation, then regulates, is
// constrained and advances five steps with times and a lookahead of that factory. One line per
// fact it checks; exit code 1 when one does not hold.
#include <RTI/RTI1516.h>
#include <RTI/time/HLAfloat64Interval.h>
#include <RTI/time/HLAfloat64Time.h>
#include <RTI/time/HLAfloat64TimeFactory.h>
#include <RTI/time/HLAinteger64Interval.h>
#include <RTI/time/HLAinteger64Time.h>
#include <RTI/time/HLAinteger64TimeFactory.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "FederateSupport.h"

namespace {

using support::exceptionName;
using support::narrow;
using support::say;
using support::wide;

class Federate : public rti1516e::NullFederateAmbassador {
 public:
  void timeRegulationEnabled(rti1516e::LogicalTime const&) override { regulating = true; }
  void timeConstrainedEnabled(rti1516e::LogicalTime const&) override { constrained = true; }
  void timeAdvanceGrant(rti1516e::LogicalTime const& time) override { granted = narrow(time.toString()); }

  bool regulating = false, constrained = false;
  std::string granted;
};

void check(bool holds, const std::string& what) {
  if (!holds) throw std::runtime_error(what);
  say(what);
}

// A time of the factory's implementation at step n, and the interval of one step.
std::unique_ptr<rti1516e::LogicalTime> timeAt(rti1516e::LogicalTimeFactory& factory, int n) {
  if (auto* integer = dynamic_cast<rti1516e::HLAinteger64TimeFactory*>(&factory)) return integer->makeLogicalTime(n);
  if (auto* real = dynamic_cast<rti1516e::HLAfloat64TimeFactory*>(&factory)) return real->makeLogicalTime(n * 0.5);
  throw std::runtime_error("the factory is neither standard factory");
}

std::unique_ptr<rti1516e::LogicalTimeInterval> oneStep(rti1516e::LogicalTimeFactory& factory) {
  if (auto* integer = dynamic_cast<rti1516e::HLAinteger64TimeFactory*>(&factory))
    return integer->makeLogicalTimeInterval(1);
  return dynamic_cast<rti1516e::HLAfloat64TimeFactory&>(factory).makeLogicalTimeInterval(0.5);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: standard_time_federate <time implementation> <federation> <FOM module>\n");
    return 2;
  }
  const std::wstring timeName = wide(argv[1]), federation = wide(argv[2]);
  Federate federate;
  try {
    std::unique_ptr<rti1516e::LogicalTimeFactory> factory =
        rti1516e::LogicalTimeFactoryFactory::makeLogicalTimeFactory(timeName);
    check(factory != nullptr, "a factory for \"" + std::string(argv[1]) + "\"");
    const std::wstring made = timeName.empty() ? std::wstring(L"HLAfloat64Time") : timeName;
    check(factory->getName() == made, "named " + narrow(factory->getName()));

    rti1516e::RTIambassadorFactory ambassadors;
    std::unique_ptr<rti1516e::RTIambassador> rti = ambassadors.createRTIambassador();
    rti->connect(federate, rti1516e::HLA_EVOKED);
    rti->createFederationExecution(federation, std::vector<std::wstring>{wide(argv[3])}, timeName);
    rti->joinFederationExecution(L"Clock", federation);
    std::unique_ptr<rti1516e::LogicalTimeFactory> own = rti->getTimeFactory();
    check(typeid(*own) == typeid(*factory), "the federation's own implementation");

    auto evokeUntil = [&](const std::function<bool()>& done, const std::string& what) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("timed out waiting for " + what);
        rti->evokeMultipleCallbacks(0.02, 0.05);
      }
    };
    rti->enableTimeRegulation(*oneStep(*factory));
    evokeUntil([&] { return federate.regulating; }, "regulation");
    rti->enableTimeConstrained();
    evokeUntil([&] { return federate.constrained; }, "constraint");
    for (int step = 1; step <= 5; ++step) {
      const std::unique_ptr<rti1516e::LogicalTime> target = timeAt(*factory, step);
      federate.granted.clear();
      rti->timeAdvanceRequest(*target);
      evokeUntil([&] { return !federate.granted.empty(); }, "grant " + std::to_string(step));
      check(federate.granted == narrow(target->toString()), "granted " + federate.granted);
      std::unique_ptr<rti1516e::LogicalTime> now = factory->makeInitial();
      rti->queryLogicalTime(*now);
      check(*now == *target, "at " + narrow(now->toString()));
    }
    rti->resignFederationExecution(rti1516e::NO_ACTION);
    rti->destroyFederationExecution(federation);
    rti->disconnect();
    say("done");
  } catch (const rti1516e::Exception& e) {
    say("exception " + exceptionName(e) + ": " + narrow(e.what()));
    return 1;
  } catch (const std::exception& e) {
    say(std::string("failed: ") + e.what());
    return 1;
  }
  return 0;
}
