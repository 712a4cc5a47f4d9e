// A federate that runs a script of object-management steps, one per argument, around one waiter
// (Employee.Waiter) and the MainCourseServed interaction of the Restaurant FOM, and checks what
// it is told: reflections and interactions in order, intact, under the class it subscribes.
//
//   object_flow_federate <step>...
//
// Steps (fields separated by ':'):
//   create:<federation>:<module>   join:<federation>:<name>   resign   say:<text>   await:<file>
//   publish-waiter        publishes PayRate and Efficiency of Employee.Waiter and asks for the
//                         attribute relevance advisories
//   register              registers a waiter; writes "registered"
//   updates-on            waits until the waiter's updates are turned on
//   best-effort           asks for best-effort transportation of the waiter's PayRate
//   update:<n>[:<bytes>]  n updates of PayRate (value: 8 digits of its index, counted over all
//                         updates, then a pattern up to <bytes>, 64 by default); writes "updated <n>"
//   update-until:<file>   updates until the file exists; writes "updated <count>", then "longest call
//                         <ms> ms" (the longest of those updates)
//   subscribe-employee[:<rate>]   subscribes PayRate of Employee (with an update rate)
//   discovered            waits for the discovery; writes "discovered <class> <name>"
//   reflected:<n>         waits until updates 0 to n - 1 were all reflected; writes "reflected <n> in
//                         order intact" (every reflection is checked: intact, never older than the
//                         one before, and without a rate never one missing after the first)
//   reflected-any:<n>     waits for n reflections; writes "reflected at least <n>"
//   reflected-through:<file>  waits until the file names the number of updates sent and every
//                         one from the first reflected on came; writes "reflected through <n> in
//                         order intact", then "longest gap <ms> ms" (the longest time between two
//                         reflections)
//   reflections           writes "reflections <count> in order intact" for what came so far
//   publish-main-course   publishes MainCourseServed
//   interactions-on       waits until MainCourseServed is turned on
//   send:<n>              n MainCourseServed with TemperatureOk, AccuracyOk and Plate (its value
//                         numbered over all interactions sent); writes "sent <n>"
//   send-until:<file>     sends until the file exists; writes "sent <count>", then "longest call <ms> ms"
//   subscribe-food-served subscribes FoodServed
//   received:<n>          waits until interactions 0 to n - 1 came (each under one class, with
//                         Plate alone, none missing after the first); writes "received <n> as
//                         <class> in order"
//   received-any:<n>      waits for n interactions; writes "received at least <n>"
//   received-through:<file>   as reflected-through, for the interactions; writes "received through
//                         <n> as <class> in order intact", then "longest gap <ms> ms"
//   request-object:<tag>  asks for PayRate of the discovered waiter
//   request-class:<tag>   asks for PayRate of every Employee
//   provided:<tag>        waits until the federate is asked to provide with that tag; writes
//                         "provided <attribute names> <tag>"
//   delete:<tag>          deletes the registered waiter; writes "deleted"
//   removed               waits for the removal of the discovered waiter; writes "removed <tag>"
//   evoke:<seconds>:<us>[:<pause-ms>:<every>]  from here on the waits deliver callbacks one
//                         evokeCallback(<seconds>) at a time, and each reflection or interaction
//                         takes <us> microseconds (asleep); with a pause, every <every>th evoke call
//                         is followed by <pause-ms> ms without one
//   send-rate:<n>:<per-second>  n MainCourseServed as send, at most that many a second; writes
//                         "sent <n>"
// Anything unexpected writes "error ..." and ends the program with exit code 1.
#include <RTI/RTI1516.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FederateSupport.h"

namespace {

using support::narrow;
using support::wide;
using support::split;
using support::say;
using support::fileExists;

[[noreturn]] void fail(const std::string& what) {
  say("error " + what);
  std::exit(1);
}

// Value i: its index in 8 digits, then bytes that follow from the index.
std::string valueOf(unsigned i, std::size_t size) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08u", i);
  std::string value(digits);
  while (value.size() < size) value.push_back(static_cast<char>((i * 31u + value.size()) & 0xFFu));
  return value;
}

// The index of a value made by valueOf, or -1 when it is not such a value.
long indexOf(const rti1516e::VariableLengthData& data) {
  if (data.size() < 8) return -1;
  const std::string value(static_cast<const char*>(data.data()), data.size());
  const std::string digits = value.substr(0, 8);
  char* end = nullptr;
  const unsigned long i = std::strtoul(digits.c_str(), &end, 10);
  if (!end || *end != '\0') return -1;
  return valueOf(static_cast<unsigned>(i), value.size()) == value ? static_cast<long>(i) : -1;
}

class Flow : public rti1516e::NullFederateAmbassador {
 public:
  void discoverObjectInstance(rti1516e::ObjectInstanceHandle object, rti1516e::ObjectClassHandle theClass,
                              std::wstring const& name) override {
    discoveredObject = object;
    discoveredClass = theClass;
    discoveredName = name;
    discovered = true;
  }
  void discoverObjectInstance(rti1516e::ObjectInstanceHandle object, rti1516e::ObjectClassHandle theClass,
                              std::wstring const& name, rti1516e::FederateHandle) override {
    discoverObjectInstance(object, theClass, name);
  }
  void turnUpdatesOnForObjectInstance(rti1516e::ObjectInstanceHandle, rti1516e::AttributeHandleSet const&) override {
    updatesOn = true;
  }
  void turnUpdatesOnForObjectInstance(rti1516e::ObjectInstanceHandle, rti1516e::AttributeHandleSet const&,
                                      std::wstring const&) override {
    updatesOn = true;
  }
  void turnInteractionsOn(rti1516e::InteractionClassHandle) override { interactionsOn = true; }

  void reflectAttributeValues(rti1516e::ObjectInstanceHandle object, rti1516e::AttributeHandleValueMap const& values,
                              rti1516e::VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                              rti1516e::SupplementalReflectInfo) override {
    reflect(object, values);
  }
  void reflectAttributeValues(rti1516e::ObjectInstanceHandle object, rti1516e::AttributeHandleValueMap const& values,
                              rti1516e::VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                              rti1516e::LogicalTime const&, rti1516e::OrderType,
                              rti1516e::SupplementalReflectInfo) override {
    reflect(object, values);
  }
  void reflectAttributeValues(rti1516e::ObjectInstanceHandle object, rti1516e::AttributeHandleValueMap const& values,
                              rti1516e::VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                              rti1516e::LogicalTime const&, rti1516e::OrderType, rti1516e::MessageRetractionHandle,
                              rti1516e::SupplementalReflectInfo) override {
    reflect(object, values);
  }

  void receiveInteraction(rti1516e::InteractionClassHandle theClass, rti1516e::ParameterHandleValueMap const& values,
                          rti1516e::VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                          rti1516e::SupplementalReceiveInfo) override {
    receive(theClass, values);
  }
  void receiveInteraction(rti1516e::InteractionClassHandle theClass, rti1516e::ParameterHandleValueMap const& values,
                          rti1516e::VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                          rti1516e::LogicalTime const&, rti1516e::OrderType,
                          rti1516e::SupplementalReceiveInfo) override {
    receive(theClass, values);
  }
  void receiveInteraction(rti1516e::InteractionClassHandle theClass, rti1516e::ParameterHandleValueMap const& values,
                          rti1516e::VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                          rti1516e::LogicalTime const&, rti1516e::OrderType, rti1516e::MessageRetractionHandle,
                          rti1516e::SupplementalReceiveInfo) override {
    receive(theClass, values);
  }

  void removeObjectInstance(rti1516e::ObjectInstanceHandle object, rti1516e::VariableLengthData const& tag,
                            rti1516e::OrderType, rti1516e::SupplementalRemoveInfo) override {
    if (!discovered || !(object == discoveredObject)) fail("removal of an object not discovered");
    removedTag = std::string(static_cast<const char*>(tag.data()), tag.size());
    removed = true;
  }
  void removeObjectInstance(rti1516e::ObjectInstanceHandle object, rti1516e::VariableLengthData const& tag,
                            rti1516e::OrderType order, rti1516e::LogicalTime const&, rti1516e::OrderType,
                            rti1516e::SupplementalRemoveInfo info) override {
    removeObjectInstance(object, tag, order, info);
  }
  void removeObjectInstance(rti1516e::ObjectInstanceHandle object, rti1516e::VariableLengthData const& tag,
                            rti1516e::OrderType order, rti1516e::LogicalTime const&, rti1516e::OrderType,
                            rti1516e::MessageRetractionHandle, rti1516e::SupplementalRemoveInfo info) override {
    removeObjectInstance(object, tag, order, info);
  }

  void provideAttributeValueUpdate(rti1516e::ObjectInstanceHandle object, rti1516e::AttributeHandleSet const& attributes,
                                   rti1516e::VariableLengthData const& tag) override {
    if (!(object == registered)) fail("provide for another object " + narrow(object.toString()));
    std::string names;
    for (const auto& a : attributes) names += (names.empty() ? "" : ",") + narrow(rti->getAttributeName(waiter, a));
    provided.push_back(names + " " + std::string(static_cast<const char*>(tag.data()), tag.size()));
  }

  void reflect(rti1516e::ObjectInstanceHandle object, rti1516e::AttributeHandleValueMap const& values) {
    if (!discovered || !(object == discoveredObject)) fail("reflection of an object not discovered");
    if (values.size() != 1 || values.begin()->first != payRate) fail("reflection with other attributes");
    const long i = indexOf(values.begin()->second);
    if (i < 0) fail("reflection " + std::to_string(reflections) + " damaged");
    if (i < nextIndex) fail("reflection " + std::to_string(i) + " after " + std::to_string(nextIndex - 1));
    // A federate that came late misses the first updates; none after its first.
    if (strict && reflections != 0 && i != nextIndex)
      fail("reflection " + std::to_string(i) + " where " + std::to_string(nextIndex) + " was due");
    if (i == nextIndex && i == contiguous) ++contiguous;
    nextIndex = i + 1;
    ++reflections;
    arrived();
  }

  // The longest time between two arrivals, reflections or interactions, in milliseconds.
  void arrived() {
    if (costUs != 0) ::usleep(costUs);
    const auto now = std::chrono::steady_clock::now();
    if (anyArrived)
      longestGapMs = std::max(longestGapMs, std::chrono::duration<double, std::milli>(now - lastArrival).count());
    anyArrived = true;
    lastArrival = now;
  }

  void receive(rti1516e::InteractionClassHandle theClass, rti1516e::ParameterHandleValueMap const& values) {
    if (receivedClass.isValid() && !(theClass == receivedClass)) fail("interactions under two classes");
    receivedClass = theClass;
    if (values.size() != 1 || values.begin()->first != plate) fail("interaction parameters other than Plate");
    const long i = indexOf(values.begin()->second);
    if (i < 0) fail("interaction " + std::to_string(interactions) + " damaged");
    if (interactions != 0 && i != nextInteraction)
      fail("interaction " + std::to_string(i) + " where " + std::to_string(nextInteraction) + " was due");
    if (i == nextInteraction && i == interactionsContiguous) ++interactionsContiguous;
    nextInteraction = i + 1;
    ++interactions;
    arrived();
  }

  rti1516e::RTIambassador* rti = nullptr;
  rti1516e::ObjectClassHandle waiter;
  rti1516e::AttributeHandle payRate;
  rti1516e::ParameterHandle plate;
  rti1516e::ObjectInstanceHandle registered;
  bool discovered = false;
  rti1516e::ObjectInstanceHandle discoveredObject;
  rti1516e::ObjectClassHandle discoveredClass;
  std::wstring discoveredName;
  bool removed = false;
  std::string removedTag;
  bool updatesOn = false;
  bool interactionsOn = false;
  bool strict = true;
  long nextIndex = 0;
  long contiguous = 0;
  unsigned reflections = 0;
  rti1516e::InteractionClassHandle receivedClass;
  unsigned interactions = 0;
  long nextInteraction = 0;
  long interactionsContiguous = 0;
  std::vector<std::string> provided;
  bool anyArrived = false;
  std::chrono::steady_clock::time_point lastArrival;
  double longestGapMs = 0;
  // How the waits deliver callbacks (evoke): the minimum time of evokeCallback, negative for
  // evokeMultipleCallbacks as usual; what each arrival takes; the pauses.
  double evokeSeconds = -1;
  unsigned costUs = 0;
  unsigned pauseMs = 0;
  unsigned pauseEvery = 0;
};

std::string milliseconds(double ms) { return std::to_string(static_cast<long long>(ms + 0.5)) + " ms"; }

// Runs the call and keeps the longest it took, in milliseconds.
template <typename Call>
void timed(double& longestMs, Call&& call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
}

std::string readAll(const std::string& path) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "r")) {
    char buffer[256];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  Flow flow;
  rti1516e::RTIambassadorFactory factory;
  std::unique_ptr<rti1516e::RTIambassador> rti;
  rti1516e::InteractionClassHandle mainCourse, foodServed;
  rti1516e::ParameterHandle temperature, accuracy;
  rti1516e::ObjectClassHandle employee;
  unsigned nextUpdate = 0;
  unsigned nextSend = 0;
  // Delivers callbacks until the condition holds; 60 s at most.
  unsigned evokes = 0;
  auto until = [&](const std::function<bool()>& done, const std::string& what) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) fail("timed out waiting for " + what);
      if (flow.evokeSeconds < 0) {
        rti->evokeMultipleCallbacks(0.01, 0.1);
        continue;
      }
      rti->evokeCallback(flow.evokeSeconds);
      if (flow.pauseEvery != 0 && ++evokes % flow.pauseEvery == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(flow.pauseMs));
    }
  };
  // One MainCourseServed, its Plate numbered over all sent.
  auto sendOne = [&] {
    rti1516e::ParameterHandleValueMap values;
    const std::string value = valueOf(nextSend++, 16);
    values[temperature] = rti1516e::VariableLengthData("hot", 3);
    values[accuracy] = rti1516e::VariableLengthData("yes", 3);
    values[flow.plate] = rti1516e::VariableLengthData(value.data(), value.size());
    rti->sendInteraction(mainCourse, values, rti1516e::VariableLengthData());
  };
  try {
    rti = factory.createRTIambassador();
    flow.rti = rti.get();
    rti->connect(flow, rti1516e::HLA_EVOKED);
    for (int a = 1; a < argc; ++a) {
      const std::vector<std::string> f = split(argv[a], ':');
      const std::string& step = f[0];
      const auto field = [&](std::size_t i) -> std::string {
        if (i >= f.size()) fail(std::string("step ") + argv[a] + " lacks a field");
        return f[i];
      };
      const auto number = [&](std::size_t i) { return static_cast<unsigned>(std::strtoul(field(i).c_str(), nullptr, 10)); };
      if (step == "create") {
        try {
          rti->createFederationExecution(wide(field(1)), wide(field(2)));
        } catch (const rti1516e::FederationExecutionAlreadyExists&) {
        }
      } else if (step == "join") {
        rti->joinFederationExecution(wide(field(2)), L"Waiter", wide(field(1)));
        employee = rti->getObjectClassHandle(L"Employee");
        flow.waiter = rti->getObjectClassHandle(L"Employee.Waiter");
        flow.payRate = rti->getAttributeHandle(employee, L"PayRate");
        foodServed = rti->getInteractionClassHandle(L"CustomerTransactions.FoodServed");
        mainCourse = rti->getInteractionClassHandle(L"CustomerTransactions.FoodServed.MainCourseServed");
        flow.plate = rti->getParameterHandle(foodServed, L"Plate");
        temperature = rti->getParameterHandle(mainCourse, L"TemperatureOk");
        accuracy = rti->getParameterHandle(mainCourse, L"AccuracyOk");
        say("joined");
      } else if (step == "resign") {
        rti->resignFederationExecution(rti1516e::DELETE_OBJECTS_THEN_DIVEST);
        say("resigned");
      } else if (step == "say") {
        say(field(1));
      } else if (step == "await") {
        const std::string file = field(1);
        until([&] { return fileExists(file); }, file);
      } else if (step == "publish-waiter") {
        rti1516e::AttributeHandleSet attributes;
        attributes.insert(flow.payRate);
        attributes.insert(rti->getAttributeHandle(flow.waiter, L"Efficiency"));
        rti->publishObjectClassAttributes(flow.waiter, attributes);
        try {
          rti->enableAttributeRelevanceAdvisorySwitch();
        } catch (const rti1516e::AttributeRelevanceAdvisorySwitchIsOn&) {
        }
      } else if (step == "register") {
        flow.registered = rti->registerObjectInstance(flow.waiter);
        say("registered");
      } else if (step == "updates-on") {
        until([&] { return flow.updatesOn; }, "updates on");
        say("updates on");
      } else if (step == "best-effort") {
        rti1516e::AttributeHandleSet attributes;
        attributes.insert(flow.payRate);
        rti->requestAttributeTransportationTypeChange(flow.registered, attributes, rti1516e::BEST_EFFORT);
      } else if (step == "update") {
        const unsigned n = number(1);
        const std::size_t size = f.size() > 2 ? number(2) : 64;
        rti1516e::AttributeHandleValueMap values;
        for (unsigned i = 0; i < n; ++i) {
          const std::string value = valueOf(nextUpdate++, size);
          values[flow.payRate] = rti1516e::VariableLengthData(value.data(), value.size());
          rti->updateAttributeValues(flow.registered, values, rti1516e::VariableLengthData());
        }
        say("updated " + std::to_string(n));
      } else if (step == "update-until") {
        const std::string file = field(1);
        rti1516e::AttributeHandleValueMap values;
        unsigned n = 0;
        double longest = 0;
        while (n % 64 != 0 || !fileExists(file)) {
          const std::string value = valueOf(nextUpdate++, 64);
          values[flow.payRate] = rti1516e::VariableLengthData(value.data(), value.size());
          timed(longest, [&] { rti->updateAttributeValues(flow.registered, values, rti1516e::VariableLengthData()); });
          ++n;
        }
        say("updated " + std::to_string(n));
        say("longest call " + milliseconds(longest));
      } else if (step == "subscribe-employee") {
        rti1516e::AttributeHandleSet attributes;
        attributes.insert(flow.payRate);
        if (f.size() > 1) {
          flow.strict = false;
          rti->subscribeObjectClassAttributes(employee, attributes, true, wide(f[1]));
        } else {
          rti->subscribeObjectClassAttributes(employee, attributes);
        }
      } else if (step == "discovered") {
        until([&] { return flow.discovered; }, "the discovery");
        say("discovered " + narrow(rti->getObjectClassName(flow.discoveredClass)) + " " +
            narrow(flow.discoveredName));
      } else if (step == "reflected") {
        const unsigned n = number(1);
        until([&] { return flow.contiguous >= static_cast<long>(n); }, std::to_string(n) + " reflections");
        say("reflected " + std::to_string(n) + " in order intact");
      } else if (step == "reflected-any") {
        const unsigned n = number(1);
        until([&] { return flow.reflections >= n; }, std::to_string(n) + " reflections");
        say("reflected at least " + std::to_string(n));
      } else if (step == "reflections") {
        say("reflections " + std::to_string(flow.reflections) + " in order intact");
      } else if (step == "publish-main-course") {
        rti->publishInteractionClass(mainCourse);
      } else if (step == "interactions-on") {
        until([&] { return flow.interactionsOn; }, "interactions on");
        say("interactions on");
      } else if (step == "send") {
        const unsigned n = number(1);
        for (unsigned i = 0; i < n; ++i) sendOne();
        say("sent " + std::to_string(n));
      } else if (step == "send-rate") {
        const unsigned n = number(1), rate = number(2);
        const auto start = std::chrono::steady_clock::now();
        for (unsigned i = 0; i < n; ++i) {
          std::this_thread::sleep_until(start + std::chrono::microseconds(1000000ull * i / (rate ? rate : 1)));
          sendOne();
        }
        say("sent " + std::to_string(n));
      } else if (step == "send-until") {
        const std::string file = field(1);
        unsigned n = 0;
        double longest = 0;
        while (n % 64 != 0 || !fileExists(file)) {
          timed(longest, sendOne);
          ++n;
        }
        say("sent " + std::to_string(n));
        say("longest call " + milliseconds(longest));
      } else if (step == "subscribe-food-served") {
        rti->subscribeInteractionClass(foodServed);
      } else if (step == "received") {
        const unsigned n = number(1);
        until([&] { return flow.interactionsContiguous >= static_cast<long>(n); },
              std::to_string(n) + " interactions");
        say("received " + std::to_string(n) + " as " + narrow(rti->getInteractionClassName(flow.receivedClass)) +
            " in order");
      } else if (step == "received-any") {
        const unsigned n = number(1);
        until([&] { return flow.interactions >= n; }, std::to_string(n) + " interactions");
        say("received at least " + std::to_string(n));
      } else if (step == "reflected-through" || step == "received-through") {
        const std::string file = field(1);
        until([&] { return fileExists(file); }, file);
        const long total = std::strtol(readAll(file).c_str(), nullptr, 10);
        const bool reflections = step == "reflected-through";
        until([&] { return (reflections ? flow.nextIndex : flow.nextInteraction) >= total; },
              "the last of " + std::to_string(total));
        say(reflections ? "reflected through " + std::to_string(total) + " in order intact"
                        : "received through " + std::to_string(total) + " as " +
                              narrow(rti->getInteractionClassName(flow.receivedClass)) + " in order intact");
        say("longest gap " + milliseconds(flow.longestGapMs));
      } else if (step == "request-object" || step == "request-class") {
        rti1516e::AttributeHandleSet attributes;
        attributes.insert(flow.payRate);
        const std::string tag = field(1);
        const rti1516e::VariableLengthData data(tag.data(), tag.size());
        if (step == "request-object")
          rti->requestAttributeValueUpdate(flow.discoveredObject, attributes, data);
        else
          rti->requestAttributeValueUpdate(employee, attributes, data);
      } else if (step == "provided") {
        const std::string tag = field(1);
        const auto asked = [&] {
          for (const std::string& p : flow.provided)
            if (p.size() > tag.size() && p.compare(p.size() - tag.size(), tag.size(), tag) == 0) return true;
          return false;
        };
        until(asked, "a provide request " + tag);
        for (const std::string& p : flow.provided)
          if (p.size() > tag.size() && p.compare(p.size() - tag.size(), tag.size(), tag) == 0) say("provided " + p);
      } else if (step == "delete") {
        const std::string tag = field(1);
        rti->deleteObjectInstance(flow.registered, rti1516e::VariableLengthData(tag.data(), tag.size()));
        say("deleted");
      } else if (step == "removed") {
        until([&] { return flow.removed; }, "the removal");
        say("removed " + flow.removedTag);
      } else if (step == "evoke") {
        flow.evokeSeconds = std::strtod(field(1).c_str(), nullptr);
        flow.costUs = number(2);
        if (f.size() > 3) {
          flow.pauseMs = number(3);
          flow.pauseEvery = number(4);
        }
      } else {
        fail(std::string("unknown step ") + argv[a]);
      }
    }
    rti->disconnect();
  } catch (const rti1516e::Exception& e) {
    fail(narrow(e.what()));
  }
  return 0;
}
