// Time-stamp-ordered traffic between two federates of the Restaurant FOM (float time): a sender
// that regulates with lookahead 1 and a receiver that is constrained and advances with next
// message requests.
//
//   tso_federate <sender|receiver> <federation> <fom> <count>
//
// The sender registers a waiter and sends, for i = 1 .. count, a MainCourseServed at time i and
// an update of the waiter's PayRate at time i + 0.5 (both time-stamp ordered, the value naming
// i in its TemperatureOk and PayRate), and after every tenth pair an interaction in receive order. Then it sends an interaction at
// count + 5 and retracts it while it waits at the receiver, advances to count + 10 and retracts
// the first interaction, which the receiver has been given by then. Lines: "sent N",
// "retracted queued", "old retraction refused <Exception>", "done".
//
// The receiver asks for next message requests up to count + 10 and checks what it is given:
// time-stamp-ordered messages never before the last grant, never out of time order, none twice,
// none retracted; every grant below count + 10 at the time of the messages just given; the
// receive-order interactions all before its first grant. Lines: "received I interactions U
// updates R in receive order before the first grant G; grants J; late L unordered O twice T
// retracted X missed M", "done". A failure writes "failed: ..." and ends with exit code 1.
#include "FederateSupport.h"

#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace support;

class Federate : public rti1516e::NullFederateAmbassador {
 public:
  // The parameter that carries the value: TemperatureOk.
  rti1516e::ParameterHandle plate;
  rti1516e::AttributeHandle payRate;
  double finalTime = 0;

  void timeRegulationEnabled(rti1516e::LogicalTime const&) override { regulating = true; }
  void turnUpdatesOnForObjectInstance(rti1516e::ObjectInstanceHandle, rti1516e::AttributeHandleSet const&) override {
    updatesOn = true;
  }
  void turnUpdatesOnForObjectInstance(rti1516e::ObjectInstanceHandle, rti1516e::AttributeHandleSet const&,
                                      std::wstring const&) override {
    updatesOn = true;
  }
  void timeConstrainedEnabled(rti1516e::LogicalTime const&) override { constrained = true; }
  void announceSynchronizationPoint(std::wstring const& label, rti1516e::VariableLengthData const&) override {
    announced.insert(label);
  }
  void federationSynchronized(std::wstring const& label, rti1516e::FederateHandleSet const&) override {
    synchronized.insert(label);
  }
  void timeAdvanceGrant(rti1516e::LogicalTime const& time) override {
    const double g = timeOf(time);
    ++grants;
    if (grants == 1) roBeforeFirstGrant = receiveOrder;
    // A grant below the end comes at the time of the messages just given.
    if (g < finalTime && !(lastMessage == g)) ++missedJumps;
    lastGrant = g;
    granted = g;
  }

  void receiveInteraction(rti1516e::InteractionClassHandle, rti1516e::ParameterHandleValueMap const& values,
                          rti1516e::VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                          rti1516e::SupplementalReceiveInfo) override {
    (void)values;
    ++receiveOrder;
  }
  void receiveInteraction(rti1516e::InteractionClassHandle, rti1516e::ParameterHandleValueMap const& values,
                          rti1516e::VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                          rti1516e::LogicalTime const& time, rti1516e::OrderType received,
                          rti1516e::SupplementalReceiveInfo) override {
    timed(values, time, received, interactions);
  }
  void receiveInteraction(rti1516e::InteractionClassHandle, rti1516e::ParameterHandleValueMap const& values,
                          rti1516e::VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                          rti1516e::LogicalTime const& time, rti1516e::OrderType received,
                          rti1516e::MessageRetractionHandle, rti1516e::SupplementalReceiveInfo) override {
    timed(values, time, received, interactions);
  }
  void reflectAttributeValues(rti1516e::ObjectInstanceHandle, rti1516e::AttributeHandleValueMap const& values,
                              rti1516e::VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                              rti1516e::LogicalTime const& time, rti1516e::OrderType received,
                              rti1516e::SupplementalReflectInfo) override {
    reflected(values, time, received);
  }
  void reflectAttributeValues(rti1516e::ObjectInstanceHandle, rti1516e::AttributeHandleValueMap const& values,
                              rti1516e::VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                              rti1516e::LogicalTime const& time, rti1516e::OrderType received,
                              rti1516e::MessageRetractionHandle, rti1516e::SupplementalReflectInfo) override {
    reflected(values, time, received);
  }

  std::atomic<bool> regulating{false}, constrained{false}, updatesOn{false};
  std::set<std::wstring> announced, synchronized;
  std::atomic<long> grants{0};
  std::atomic<double> granted{0};
  std::set<std::string> interactions, updates;
  long receiveOrder = 0, roBeforeFirstGrant = -1;
  long late = 0, unordered = 0, twice = 0, retracted = 0, notTimestamp = 0, missedJumps = 0;
  double lastGrant = 0, lastMessage = 0;

 private:
  template <typename Map, typename Handle>
  static std::string valueOf(const Map& values, const Handle& handle) {
    auto it = values.find(handle);
    return it == values.end() ? std::string() : textOf(it->second);
  }
  void timed(rti1516e::ParameterHandleValueMap const& values, rti1516e::LogicalTime const& time,
             rti1516e::OrderType received, std::set<std::string>& seen) {
    note(valueOf(values, plate), timeOf(time), received, seen);
  }
  void reflected(rti1516e::AttributeHandleValueMap const& values, rti1516e::LogicalTime const& time,
                 rti1516e::OrderType received) {
    note(valueOf(values, payRate), timeOf(time), received, updates);
  }
  void note(const std::string& value, double t, rti1516e::OrderType received, std::set<std::string>& seen) {
    if (received != rti1516e::TIMESTAMP) ++notTimestamp;
    if (grants > 0 && t <= lastGrant) ++late;
    if (t < lastMessage) ++unordered;
    lastMessage = t;
    if (value == "retract-me") ++retracted;
    if (!seen.insert(value).second) ++twice;
  }
};

using Run = support::Runner<Federate>;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: tso_federate <sender|receiver> <federation> <fom> <count>\n");
    return 2;
  }
  const bool sender = std::strcmp(argv[1], "sender") == 0;
  const std::wstring federation(argv[2], argv[2] + std::strlen(argv[2]));
  const std::wstring fom(argv[3], argv[3] + std::strlen(argv[3]));
  const long count = std::atol(argv[4]);
  Federate federate;
  federate.finalTime = static_cast<double>(count + 10);
  try {
    rti1516e::RTIambassadorFactory factory;
    std::unique_ptr<rti1516e::RTIambassador> rti = factory.createRTIambassador();
    rti->connect(federate, rti1516e::HLA_EVOKED);
    Run run(*rti, federate);
    if (sender) {
      try {
        rti->createFederationExecution(federation, std::vector<std::wstring>{fom}, L"HLAfloat64Time");
      } catch (const rti1516e::FederationExecutionAlreadyExists&) {
      }
    }
    run.until(
        [&] {
          try {
            rti->joinFederationExecution(sender ? L"sender" : L"receiver", L"tso", federation);
            return true;
          } catch (const rti1516e::FederationExecutionDoesNotExist&) {
            return false;
          }
        },
        "the federation");
    const rti1516e::ObjectClassHandle waiter = rti->getObjectClassHandle(L"Employee.Waiter");
    federate.payRate = rti->getAttributeHandle(waiter, L"PayRate");
    const rti1516e::InteractionClassHandle mainCourse =
        rti->getInteractionClassHandle(L"CustomerTransactions.FoodServed.MainCourseServed");
    federate.plate = rti->getParameterHandle(mainCourse, L"TemperatureOk");
    const rti1516e::AttributeHandleSet attributes{federate.payRate};

    if (sender) {
      // The receiver's subscription reaches the owner of the waiter directly, after the
      // synchronization's messages may: the advisory says when the updates have somebody to go to.
      rti->enableAttributeRelevanceAdvisorySwitch();
      rti->publishObjectClassAttributes(waiter, attributes);
      rti->publishInteractionClass(mainCourse);
      rti->enableTimeRegulation(rti1516e::HLAfloat64Interval(1.0));
      run.until([&] { return federate.regulating.load(); }, "regulation");
      const rti1516e::ObjectInstanceHandle object = rti->registerObjectInstance(waiter);
      run.until(
          [&] {
            try {
              rti->getFederateHandle(L"receiver");
              return true;
            } catch (const rti1516e::NameNotFound&) {
              return false;
            }
          },
          "the receiver");
      run.until([&] { return federate.updatesOn.load(); }, "the receiver's subscription of the waiter");
      run.synchronize(L"ready", true);
      rti1516e::MessageRetractionHandle first;
      for (long i = 1; i <= count; ++i) {
        const std::string value = std::to_string(i);
        rti1516e::ParameterHandleValueMap parameters{{federate.plate, data(value)}};
        const rti1516e::MessageRetractionHandle handle = rti->sendInteraction(
            mainCourse, parameters, data("tso"), rti1516e::HLAfloat64Time(static_cast<double>(i)));
        if (i == 1) first = handle;
        rti1516e::AttributeHandleValueMap values{{federate.payRate, data(value)}};
        rti->updateAttributeValues(object, values, data("tso"), rti1516e::HLAfloat64Time(i + 0.5));
        if (i % 10 == 0) {
          rti1516e::ParameterHandleValueMap ro{{federate.plate, data("ro" + value)}};
          rti->sendInteraction(mainCourse, ro, data("ro"));
        }
      }
      say("sent " + std::to_string(count));
      rti1516e::ParameterHandleValueMap doomed{{federate.plate, data("retract-me")}};
      const rti1516e::MessageRetractionHandle handle = rti->sendInteraction(
          mainCourse, doomed, data("tso"), rti1516e::HLAfloat64Time(static_cast<double>(count + 5)));
      rti->retract(handle);
      say("retracted queued");
      rti->timeAdvanceRequest(rti1516e::HLAfloat64Time(static_cast<double>(count + 10)));
      run.until([&] { return federate.grants.load() == 1; }, "the grant");
      std::string refused = "nothing";
      try {
        rti->retract(first);
      } catch (const rti1516e::Exception& e) {
        refused = exceptionName(e);
      }
      say("old retraction refused " + refused);
      run.synchronize(L"done", false);
    } else {
      rti->enableAsynchronousDelivery();
      rti->subscribeObjectClassAttributes(waiter, attributes);
      rti->subscribeInteractionClass(mainCourse);
      rti->enableTimeConstrained();
      run.until([&] { return federate.constrained.load(); }, "constraint");
      run.synchronize(L"ready", false);
      const double end = federate.finalTime;
      while (federate.granted.load() < end) {
        const long before = federate.grants.load();
        rti->nextMessageRequest(rti1516e::HLAfloat64Time(end));
        run.until([&] { return federate.grants.load() > before; }, "a grant");
      }
      say("received " + std::to_string(federate.interactions.size()) + " interactions " +
          std::to_string(federate.updates.size()) + " updates " + std::to_string(federate.roBeforeFirstGrant) +
          " in receive order before the first grant " + std::to_string(federate.receiveOrder) + "; grants " +
          std::to_string(federate.grants.load()) + "; late " + std::to_string(federate.late) + " unordered " +
          std::to_string(federate.unordered) + " twice " + std::to_string(federate.twice) + " retracted " +
          std::to_string(federate.retracted) + " untimed " + std::to_string(federate.notTimestamp) + " missed " +
          std::to_string(federate.missedJumps));
      run.synchronize(L"done", true);
    }
    // The sender still owns its object: it lets the attributes go, which tells the receiver nothing.
    rti->resignFederationExecution(rti1516e::UNCONDITIONALLY_DIVEST_ATTRIBUTES);
    if (sender)
      run.destroyOnceAlone(federation, "the receiver's resignation");
    rti->disconnect();
    say("done");
  } catch (const rti1516e::Exception& e) {
    say("failed: " + exceptionName(e) + " " + narrow(e.what()));
    return 1;
  } catch (const std::exception& e) {
    say(std::string("failed: ") + e.what());
    return 1;
  }
  return 0;
}
