// A federate that keeps sending an interaction until a service refuses, to show how it learns of
// a lost connection: which exception comes first, whether the connectionLost callback waits
// for the first evoke after it, and what the services say from then on. Or a sink that
// subscribes and receives.
//
//   loss_federate <immediate|evoked> <module> <federation> <name> sender [<stop file>]
//   loss_federate <immediate|evoked> <module> <federation> <name> sink <stop file>
//
// Times are microseconds of the monotonic clock, which every process of the machine shares.
// The sender writes "joined", "sending" after its first hundred sends, then
//   "refused <exception> after <n> sends at <time>"
//   "first evoke lost <n>"           (evoked model: what one evokeCallback(0) delivered)
//   "service <name> <exception>"     for each service of a table, "ok" when one passed
//   "lost <n>"                       the connectionLost callbacks in all, a second later
// and "done". A sender whose stop file appears first writes "stopped after <n> sends" and
// "resign <exception or ok>" instead of the refusal and the table. Every connectionLost
// callback writes "connectionLost at <time>: <fault>". A sink writes "subscribed", then, once
// the stop file is there, "received <n> from <first number>, <m> out of order, <k> foreign"
// (foreign: interactions that carry no number), "resign <exception or ok>", "disconnect
// <exception or ok>" and "done". Anything unexpected writes "error ..." and ends the program
// with exit code 1.
#include <RTI/RTI1516.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FederateSupport.h"

namespace {

using support::exceptionName;
using support::fileExists;
using support::narrow;
using support::wide;

std::mutex g_output;

void say(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_output);
  support::say(line);
}

[[noreturn]] void fail(const std::string& what) {
  say("error " + what);
  std::exit(1);
}

unsigned long long now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<unsigned long long>(t.tv_sec) * 1000000ull + static_cast<unsigned long long>(t.tv_nsec) / 1000;
}

class Federate : public rti1516e::NullFederateAmbassador {
 public:
  void connectionLost(std::wstring const& fault) override {
    ++lost;
    say("connectionLost at " + std::to_string(now()) + ": " + narrow(fault));
  }
  // Each interaction carries its number: the sink counts them and checks that each follows the
  // one before.
  void receiveInteraction(rti1516e::InteractionClassHandle, rti1516e::ParameterHandleValueMap const& values,
                          rti1516e::VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                          rti1516e::SupplementalReceiveInfo) override {
    // One that carries no number is none of the sender's (a local process may write anything).
    const std::string text = values.size() == 1 ? support::textOf(values.begin()->second) : std::string();
    char* end = nullptr;
    const unsigned long number = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || end != text.c_str() + text.size()) {
      ++foreign;
      return;
    }
    if (received.load() == 0)
      first = number;
    else if (number != next)
      ++outOfOrder;
    next = number + 1;
    ++received;
  }
  // Written by the callback thread under the immediate model.
  std::atomic<int> lost{0};
  std::atomic<unsigned long> received{0};
  unsigned long first = 0, next = 0, outOfOrder = 0, foreign = 0;
};

// The exception's class name, or "ok" when the call passed.
std::string outcome(const std::function<void()>& call) {
  try {
    call();
    return "ok";
  } catch (const rti1516e::Exception& e) {
    return exceptionName(e);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr,
                 "usage: loss_federate <immediate|evoked> <module> <federation> <name> sender|sink [<stop file>]\n");
    return 2;
  }
  const bool evoked = std::strcmp(argv[1], "evoked") == 0;
  const std::wstring module = wide(argv[2]), federation = wide(argv[3]), name = wide(argv[4]);
  const bool sink = std::strcmp(argv[5], "sink") == 0;
  if (sink && argc < 7) fail("a sink needs a stop file");
  Federate federate;
  std::unique_ptr<rti1516e::RTIambassador> rti;
  rti1516e::InteractionClassHandle ping;
  try {
    rti1516e::RTIambassadorFactory factory;
    rti = factory.createRTIambassador();
    rti->connect(federate, evoked ? rti1516e::HLA_EVOKED : rti1516e::HLA_IMMEDIATE);
    try {
      rti->createFederationExecution(federation, module);
    } catch (const rti1516e::FederationExecutionAlreadyExists&) {
    }
    rti->joinFederationExecution(name, L"Loss", federation);
    ping = rti->getInteractionClassHandle(L"Ping");
  } catch (const rti1516e::Exception& e) {
    fail(exceptionName(e) + ": " + narrow(e.what()));
  }

  if (sink) {
    try {
      rti->subscribeInteractionClass(ping);
      say("subscribed");
      while (!fileExists(argv[6])) {
        if (evoked)
          rti->evokeMultipleCallbacks(0.05, 0.1);
        else
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      // What was sent before the stop is all there: it is taken in before counting.
      if (evoked)
        while (rti->evokeMultipleCallbacks(0.3, 1.0)) {
        }
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      say("received " + std::to_string(federate.received.load()) + " from " + std::to_string(federate.first) + ", " +
          std::to_string(federate.outOfOrder) + " out of order, " + std::to_string(federate.foreign) + " foreign");
    } catch (const rti1516e::Exception& e) {
      fail(exceptionName(e) + ": " + narrow(e.what()));
    }
    // The sink may have lost its connection too.
    say("resign " + outcome([&] { rti->resignFederationExecution(rti1516e::NO_ACTION); }));
    say("disconnect " + outcome([&] { rti->disconnect(); }));
    rti.reset();
    say("done");
    return 0;
  }

  rti1516e::ParameterHandleValueMap parameters;
  const rti1516e::VariableLengthData tag = support::data("loss");
  try {
    rti->publishInteractionClass(ping);
    parameters[rti->getParameterHandle(ping, L"Count")] = support::data("0");
  } catch (const rti1516e::Exception& e) {
    fail(exceptionName(e) + ": " + narrow(e.what()));
  }
  say("joined");
  // Nothing is evoked while sending: what waits for the first evoke after the refusal is
  // what was queued before it.
  unsigned long sent = 0;
  std::string refusal;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  const bool stoppable = argc > 6;
  while (refusal.empty()) {
    if (stoppable && fileExists(argv[6])) {
      say("stopped after " + std::to_string(sent) + " sends");
      say("resign " + outcome([&] { rti->resignFederationExecution(rti1516e::NO_ACTION); }));
      break;
    }
    try {
      parameters.begin()->second = support::data(std::to_string(sent));
      rti->sendInteraction(ping, parameters, tag);
      if (++sent == 100) say("sending");
    } catch (const rti1516e::Exception& e) {
      refusal = exceptionName(e);
      say("refused " + refusal + " after " + std::to_string(sent) + " sends at " + std::to_string(now()) + ": " +
          narrow(e.what()));
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) fail("no refusal after " + std::to_string(sent) + " sends");
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  if (evoked && !refusal.empty()) {
    const int before = federate.lost.load();
    rti->evokeCallback(0.0);
    say("first evoke lost " + std::to_string(federate.lost.load() - before));
  }

  const std::vector<std::pair<const char*, std::function<void()>>> services = {
      {"sendInteraction", [&] { rti->sendInteraction(ping, parameters, tag); }},
      {"publishInteractionClass", [&] { rti->publishInteractionClass(ping); }},
      {"unpublishInteractionClass", [&] { rti->unpublishInteractionClass(ping); }},
      {"subscribeInteractionClass", [&] { rti->subscribeInteractionClass(ping); }},
      {"registerFederationSynchronizationPoint",
       [&] { rti->registerFederationSynchronizationPoint(L"after", tag); }},
      {"getInteractionClassHandle", [&] { rti->getInteractionClassHandle(L"Ping"); }},
      {"enableAttributeScopeAdvisorySwitch", [&] { rti->enableAttributeScopeAdvisorySwitch(); }},
      {"listFederationExecutions", [&] { rti->listFederationExecutions(); }},
      {"resignFederationExecution", [&] { rti->resignFederationExecution(rti1516e::NO_ACTION); }},
      {"joinFederationExecution", [&] { rti->joinFederationExecution(name, L"Loss", federation); }},
      {"destroyFederationExecution", [&] { rti->destroyFederationExecution(federation); }},
  };
  if (!refusal.empty())
    for (const auto& service : services) say(std::string("service ") + service.first + " " + outcome(service.second));

  // A second connectionLost would come now.
  if (evoked)
    rti->evokeMultipleCallbacks(1.0, 1.0);
  else
    std::this_thread::sleep_for(std::chrono::seconds(1));
  say("lost " + std::to_string(federate.lost.load()));
  try {
    rti->disconnect();
  } catch (const rti1516e::Exception&) {
  }
  rti.reset();
  say("done");
  return 0;
}
