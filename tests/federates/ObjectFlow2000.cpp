// The object flow federate of the 2000 interface: the same script, steps and lines as
// object_flow_federate, around one waiter (Employee.Waiter) and MainCourseServed, so that a
// federation may mix the two interfaces; and a few steps of its own.
//
//   object_flow2000_federate <step>...
//
// Steps (fields separated by ':') as object_flow_federate's, where create takes a document in
// the 2000 form, best-effort changes the transportation locally and publish-main-course also
// asks for the interaction relevance advisories, and further:
//   delete:<tag>          deletes the registered waiter; writes "deleted"
//   removed               waits for the removal of the discovered waiter; writes "removed <tag>"
//   transportation        writes "transportation <t> <name>" of the last reflection
//   registered-as         writes "registered as <name>" with the name the waiter was given
//   subscribe-employee:<rate>   subscribes PayRate of Employee with that update rate
//   advisories            writes "turned on <n>": how often updates of the waiter were turned on
//                         (each advisory must come without an update rate designator)
// Anything unexpected writes "error ..." and ends the program with exit code 1.
#include <RTI/RTI1516.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FederateSupport.h"

namespace {

using support::narrow;
using support::wide;
using support::split;
using support::say;
using support::fileExists;

// Ends the process from wherever it is called, also from inside a callback. std::exit does not
// unwind the stack, so neither the handler in main nor the disconnect at its end runs after it.
[[noreturn]] void fail(const std::string& what) {
  say("error " + what);
  std::exit(1);
}

// Value i: its index in 8 digits, then bytes that follow from the index.
std::string valueOf(unsigned i, std::size_t size) {
  // 16 bytes are enough for the ten digits a 32-bit index can reach and the closing zero.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08u", i);
  std::string value(digits);
  while (value.size() < size) value.push_back(static_cast<char>((i * 31u + value.size()) & 0xFFu));
  // The fill depends on index and position, so a damaged, shifted or cut value does not pass for
  // another. valueOf(3, 10) is "00000003" followed by bytes 101 and 102, that is 3 * 31 + 8 and 3
  // * 31 + 9. A size below 8 still gives the 8 digits.
  return value;
}

// The index of a value made by valueOf, or -1 when it is not such a value.
long indexOf(const rti1516::VariableLengthData& data) {
  if (data.size() < 8) return -1;
  const std::string value(static_cast<const char*>(data.data()), data.size());
  const std::string digits = value.substr(0, 8);
  char* end = nullptr;
  const unsigned long i = std::strtoul(digits.c_str(), &end, 10);
  if (!end || *end != '\0') return -1;
  // Reading the digits alone would miss damage behind them, so the whole value is made again from
  // the index and the received length and compared byte for byte. The sender therefore need not
  // tell which size it used.
  return valueOf(static_cast<unsigned>(i), value.size()) == value ? static_cast<long>(i) : -1;
}

// Turns callbacks into state that the steps in main poll. The handles further down must be filled
// by the join step before object or interaction callbacks arrive, since reflect and receive
// compare against them. It follows one discovered object and one registered object, and a callback
// that breaks the expected sequence ends the program at once instead of being recorded.
class Flow : public rti1516::NullFederateAmbassador {
 public:
  void discoverObjectInstance(rti1516::ObjectInstanceHandle object, rti1516::ObjectClassHandle theClass,
                              std::wstring const& name) override {
    // Kept for the checks in reflect and removeObjectInstance. A further discovery would replace
    // the handle, class and name but leave the sequence counters as they are.
    discoveredObject = object;
    discoveredClass = theClass;
    discoveredName = name;
    discovered = true;
  }
  void turnUpdatesOnForObjectInstance(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleSet const&,
                                      std::wstring const& designator) override {
    if (!designator.empty()) fail("an update rate designator " + narrow(designator));
    // Set once and not cleared, so the updates-on step passes immediately after the first
    // advisory; turnedOn keeps counting the later ones.
    updatesOn = true;
    ++turnedOn;
  }
  void turnInteractionsOn(rti1516::InteractionClassHandle) override { interactionsOn = true; }

  void reflectAttributeValues(rti1516::ObjectInstanceHandle object, rti1516::AttributeHandleValueMap const& values,
                              rti1516::VariableLengthData const&, rti1516::OrderType,
                              rti1516::TransportationType type) override {
    // The overloads with a logical time or a retraction handle end in the same check as this one:
    // time, order and user tag play no part in the sequence.
    reflect(object, values, type);
  }
  void reflectAttributeValues(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleValueMap const&,
                              rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType,
                              rti1516::RegionHandleSet const&) override {
    // The steps subscribe without regions, so a callback that carries them is not expected here.
    fail("a reflection with regions");
  }
  void reflectAttributeValues(rti1516::ObjectInstanceHandle object, rti1516::AttributeHandleValueMap const& values,
                              rti1516::VariableLengthData const&, rti1516::OrderType,
                              rti1516::TransportationType type, rti1516::LogicalTime const&,
                              rti1516::OrderType) override {
    reflect(object, values, type);
  }
  void reflectAttributeValues(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleValueMap const&,
                              rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType,
                              rti1516::LogicalTime const&, rti1516::OrderType,
                              rti1516::RegionHandleSet const&) override {
    fail("a reflection with regions");
  }
  void reflectAttributeValues(rti1516::ObjectInstanceHandle object, rti1516::AttributeHandleValueMap const& values,
                              rti1516::VariableLengthData const&, rti1516::OrderType,
                              rti1516::TransportationType type, rti1516::LogicalTime const&, rti1516::OrderType,
                              rti1516::MessageRetractionHandle) override {
    reflect(object, values, type);
  }
  void reflectAttributeValues(rti1516::ObjectInstanceHandle, rti1516::AttributeHandleValueMap const&,
                              rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType,
                              rti1516::LogicalTime const&, rti1516::OrderType, rti1516::MessageRetractionHandle,
                              rti1516::RegionHandleSet const&) override {
    fail("a reflection with regions");
  }

  void receiveInteraction(rti1516::InteractionClassHandle theClass, rti1516::ParameterHandleValueMap const& values,
                          rti1516::VariableLengthData const&, rti1516::OrderType,
                          rti1516::TransportationType) override {
    // As with reflections, the plain, timed and retractable forms share one check, and the forms
    // with regions end the program.
    receive(theClass, values);
  }
  void receiveInteraction(rti1516::InteractionClassHandle, rti1516::ParameterHandleValueMap const&,
                          rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType,
                          rti1516::RegionHandleSet const&) override {
    fail("an interaction with regions");
  }
  void receiveInteraction(rti1516::InteractionClassHandle theClass, rti1516::ParameterHandleValueMap const& values,
                          rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType,
                          rti1516::LogicalTime const&, rti1516::OrderType) override {
    receive(theClass, values);
  }
  void receiveInteraction(rti1516::InteractionClassHandle, rti1516::ParameterHandleValueMap const&,
                          rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType,
                          rti1516::LogicalTime const&, rti1516::OrderType, rti1516::RegionHandleSet const&) override {
    fail("an interaction with regions");
  }
  void receiveInteraction(rti1516::InteractionClassHandle theClass, rti1516::ParameterHandleValueMap const& values,
                          rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType,
                          rti1516::LogicalTime const&, rti1516::OrderType,
                          rti1516::MessageRetractionHandle) override {
    receive(theClass, values);
  }
  void receiveInteraction(rti1516::InteractionClassHandle, rti1516::ParameterHandleValueMap const&,
                          rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType,
                          rti1516::LogicalTime const&, rti1516::OrderType, rti1516::MessageRetractionHandle,
                          rti1516::RegionHandleSet const&) override {
    fail("an interaction with regions");
  }

  void removeObjectInstance(rti1516::ObjectInstanceHandle object, rti1516::VariableLengthData const& tag,
                            rti1516::OrderType) override {
    // The comparison counts only after a discovery; before that discoveredObject is still a
    // default handle.
    if (!discovered || !(object == discoveredObject)) fail("removal of an object not discovered");
    // The tag is raw bytes with a length and no closing zero, hence the construction from pointer
    // and size.
    removedTag = std::string(static_cast<const char*>(tag.data()), tag.size());
    removed = true;
  }
  void removeObjectInstance(rti1516::ObjectInstanceHandle object, rti1516::VariableLengthData const& tag,
                            rti1516::OrderType order, rti1516::LogicalTime const&, rti1516::OrderType) override {
    // The three-argument call picks the overload without time, so all forms of the removal pass
    // the same check and leave the same tag and flag.
    removeObjectInstance(object, tag, order);
  }
  void removeObjectInstance(rti1516::ObjectInstanceHandle object, rti1516::VariableLengthData const& tag,
                            rti1516::OrderType order, rti1516::LogicalTime const&, rti1516::OrderType,
                            rti1516::MessageRetractionHandle) override {
    removeObjectInstance(object, tag, order);
  }

  void provideAttributeValueUpdate(rti1516::ObjectInstanceHandle object, rti1516::AttributeHandleSet const& attributes,
                                   rti1516::VariableLengthData const& tag) override {
    // Only the registered waiter can be asked for here, also when the request was made for the
    // whole class Employee.
    if (!(object == registered)) fail("provide for another object " + narrow(object.toString()));
    std::string names;
    for (const auto& a : attributes) names += (names.empty() ? "" : ",") + narrow(rti->getAttributeName(waiter, a));
    // Stored as the attribute names joined by commas, a blank, then the tag: a request for PayRate
    // with tag t1 becomes "PayRate t1". The provided step relies on the tag standing last.
    provided.push_back(names + " " + std::string(static_cast<const char*>(tag.data()), tag.size()));
  }

  // Checks one update against the sequence of valueOf and advances the counters. The order of the
  // tests matters: the index is trusted for the sequence only after indexOf has confirmed the
  // whole value.
  void reflect(rti1516::ObjectInstanceHandle object, rti1516::AttributeHandleValueMap const& values,
               rti1516::TransportationType type) {
    if (!discovered || !(object == discoveredObject)) fail("reflection of an object not discovered");
    // Only PayRate is subscribed, so exactly that attribute must come. The size is tested first,
    // which keeps begin() from being read on an empty map.
    if (values.size() != 1 || values.begin()->first != payRate) fail("reflection with other attributes");
    lastTransportation = type;
    const long i = indexOf(values.begin()->second);
    if (i < 0) fail("reflection " + std::to_string(reflections) + " damaged");
    // Catches a repeat or a step back with its own message: when 4 was the last index, nextIndex
    // is 5 and another 4 fails as "reflection 4 after 4".
    if (i < nextIndex) fail("reflection " + std::to_string(i) + " after " + std::to_string(nextIndex - 1));
    // A federate that came late misses the first updates; none after its first.
    if (reflections != 0 && i != nextIndex)
      fail("reflection " + std::to_string(i) + " where " + std::to_string(nextIndex) + " was due");
    // Advances only for a run that began at index 0. A federate whose first update is 5 has
    // nextIndex 6 afterwards while contiguous stays 0, also when 6, 7 and so on follow without a
    // gap.
    if (i == nextIndex && i == contiguous) ++contiguous;
    nextIndex = i + 1;
    ++reflections;
  }

  // The counterpart of reflect for interactions, with the same late start allowed. Repeats need no
  // test of their own, since after the first interaction any index but the next one fails.
  void receive(rti1516::InteractionClassHandle theClass, rti1516::ParameterHandleValueMap const& values) {
    // The class is learned from the first interaction and must then stay the same; the received
    // steps print its name.
    if (receivedClass.isValid() && !(theClass == receivedClass)) fail("interactions under two classes");
    receivedClass = theClass;
    // The sender fills three parameters, but the subscription is to FoodServed, where only Plate
    // is known. TemperatureOk and AccuracyOk belong to MainCourseServed and must not arrive.
    if (values.size() != 1 || values.begin()->first != plate) fail("interaction parameters other than Plate");
    const long i = indexOf(values.begin()->second);
    if (i < 0) fail("interaction " + std::to_string(interactions) + " damaged");
    if (interactions != 0 && i != nextInteraction)
      fail("interaction " + std::to_string(i) + " where " + std::to_string(nextInteraction) + " was due");
    if (i == nextInteraction && i == interactionsContiguous) ++interactionsContiguous;
    nextInteraction = i + 1;
    ++interactions;
  }

  // Borrowed from main, which owns the ambassador. It is set before connect because
  // provideAttributeValueUpdate calls through it.
  rti1516::RTIambassador* rti = nullptr;
  rti1516::ObjectClassHandle waiter;
  // Looked up at Employee and also used for the waiter, which inherits it.
  rti1516::AttributeHandle payRate;
  rti1516::ParameterHandle plate;
  rti1516::ObjectInstanceHandle registered;
  bool discovered = false;
  rti1516::ObjectInstanceHandle discoveredObject;
  rti1516::ObjectClassHandle discoveredClass;
  std::wstring discoveredName;
  bool removed = false;
  std::string removedTag;
  bool updatesOn = false;
  unsigned turnedOn = 0;
  bool interactionsOn = false;
  // One more than the last index seen, whatever the first one was; the reflected-through step
  // compares it with a total.
  long nextIndex = 0;
  // Length of the unbroken run from index 0; the reflected step waits on it.
  long contiguous = 0;
  // Number of reflections delivered, regardless of where they began. Zero marks that the first is
  // still to come and may have any index.
  unsigned reflections = 0;
  unsigned lastTransportation = 0;
  rti1516::InteractionClassHandle receivedClass;
  unsigned interactions = 0;
  long nextInteraction = 0;
  long interactionsContiguous = 0;
  // Grows with each provide callback and is not emptied, so a request that arrived during an
  // earlier wait is still found.
  std::vector<std::string> provided;
};

// A file that cannot be opened gives an empty string, the same as an empty file; callers wait for
// the file first.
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
  // Declared before the ambassador so that it is destroyed after it: the ambassador was given this
  // object for its callbacks.
  Flow flow;
  rti1516::RTIambassadorFactory factory;
  std::unique_ptr<rti1516::RTIambassador> rti;
  rti1516::InteractionClassHandle mainCourse, foodServed;
  rti1516::ParameterHandle temperature, accuracy;
  rti1516::ObjectClassHandle employee;
  // Numbers run on over all update steps: update:3 followed by update:2 sends 0 to 2 and then 3
  // and 4. Starting again at 0 would make the receivers fail in reflect.
  unsigned nextUpdate = 0;
  unsigned nextSend = 0;
  // Delivers callbacks until the condition holds; 60 s at most.
  auto until = [&](const std::function<bool()>& done, const std::string& what) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The condition is tested before the clock and before any delivery. A state already reached
    // costs no callback, and one reached in the last delivery still counts even if the time has
    // run out.
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) fail("timed out waiting for " + what);
      // Both arguments are seconds: the call waits briefly for a callback and returns after about
      // a tenth of a second at most when many are queued, so files and the time limit are looked
      // at regularly.
      rti->evokeMultipleCallbacks(0.01, 0.1);
    }
  };
  // One MainCourseServed, its Plate numbered over all sent.
  auto sendOne = [&] {
    rti1516::ParameterHandleValueMap values;
    // 16 bytes: the 8 digits and 8 bytes of fill for indexOf to check.
    const std::string value = valueOf(nextSend++, 16);
    values[temperature] = rti1516::VariableLengthData("hot", 3);
    values[accuracy] = rti1516::VariableLengthData("yes", 3);
    values[flow.plate] = rti1516::VariableLengthData(value.data(), value.size());
    rti->sendInteraction(mainCourse, values, rti1516::VariableLengthData());
  };
  try {
    std::vector<std::wstring> noArguments;
    rti = factory.createRTIambassador(noArguments);
    flow.rti = rti.get();
    // With HLA_EVOKED callbacks run only inside the evoke call in until, on this thread. The
    // fields of Flow therefore need no lock, and a step that does not wait sees only what earlier
    // waits delivered.
    rti->connect(flow, L"", rti1516::HLA_EVOKED);
    // Steps run strictly in the order given and share flow and the two send counters, so the
    // script itself must respect the order of the calls, such as join before publish and publish
    // before register.
    for (int a = 1; a < argc; ++a) {
      const std::vector<std::string> f = split(argv[a], ':');
      const std::string& step = f[0];
      // For required fields; steps with an optional field test the number of fields themselves.
      const auto field = [&](std::size_t i) -> std::string {
        if (i >= f.size()) fail(std::string("step ") + argv[a] + " lacks a field");
        return f[i];
      };
      // Text that does not start with a number counts as 0.
      const auto number = [&](std::size_t i) { return static_cast<unsigned>(std::strtoul(field(i).c_str(), nullptr, 10)); };
      if (step == "create") {
        try {
          // Several federates may be started with the same create step. Whichever comes second
          // finds the federation there and goes on to join it.
          rti->createFederationExecution(wide(field(1)), wide(field(2)), L"");
        } catch (const rti1516::FederationExecutionAlreadyExists&) {
        }
      } else if (step == "join") {
        rti->joinFederationExecution(L"Waiter", wide(field(1)), wide(field(2)));
        // Names can be turned into handles only once joined, so the steps that use these handles
        // must follow this one.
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
        // Deletes the waiter if this federate still owns it, so others may see a removal without a
        // delete step.
        rti->resignFederationExecution(rti1516::DELETE_OBJECTS_THEN_DIVEST);
        say("resigned");
      } else if (step == "say") {
        say(field(1));
      } else if (step == "await") {
        const std::string file = field(1);
        until([&] { return fileExists(file); }, file);
      } else if (step == "publish-waiter") {
        rti1516::AttributeHandleSet attributes;
        attributes.insert(flow.payRate);
        attributes.insert(rti->getAttributeHandle(flow.waiter, L"Efficiency"));
        rti->publishObjectClassAttributes(flow.waiter, attributes);
        try {
          // The advisory concerns an instance, and none is registered before the class is
          // published, so switching on after the publication is early enough here. A switch that
          // is already on is no error.
          rti->enableAttributeRelevanceAdvisorySwitch();
        } catch (const rti1516::AttributeRelevanceAdvisorySwitchIsOn&) {
        }
      } else if (step == "register") {
        // No name is passed, so the RTI chooses one; registered-as reads it back.
        flow.registered = rti->registerObjectInstance(flow.waiter);
        say("registered");
      } else if (step == "registered-as") {
        say("registered as " + narrow(rti->getObjectInstanceName(flow.registered)));
      } else if (step == "updates-on") {
        until([&] { return flow.updatesOn; }, "updates on");
        say("updates on");
      } else if (step == "best-effort") {
        rti1516::AttributeHandleSet attributes;
        attributes.insert(flow.payRate);
        // Applies to the registered waiter's PayRate alone, so it needs the register step first.
        // The receiver can confirm the change with its transportation step.
        rti->changeAttributeTransportationType(flow.registered, attributes,
                                               rti->getTransportationType(L"HLAbestEffort"));
      } else if (step == "update") {
        const unsigned n = number(1);
        // Size in bytes of each value, 64 unless a third field is given.
        const std::size_t size = f.size() > 2 ? number(2) : 64;
        rti1516::AttributeHandleValueMap values;
        for (unsigned i = 0; i < n; ++i) {
          const std::string value = valueOf(nextUpdate++, size);
          values[flow.payRate] = rti1516::VariableLengthData(value.data(), value.size());
          rti->updateAttributeValues(flow.registered, values, rti1516::VariableLengthData());
        }
        say("updated " + std::to_string(n));
      } else if (step == "update-until") {
        const std::string file = field(1);
        rti1516::AttributeHandleValueMap values;
        unsigned n = 0;
        // Looks for the file only at every 64th update, to keep file checks out of the fast path.
        // The count is therefore a multiple of 64: a file that appears during update 70 ends the
        // step at 128, and one that is there beforehand ends it at 0.
        while (n % 64 != 0 || !fileExists(file)) {
          const std::string value = valueOf(nextUpdate++, 64);
          values[flow.payRate] = rti1516::VariableLengthData(value.data(), value.size());
          rti->updateAttributeValues(flow.registered, values, rti1516::VariableLengthData());
          ++n;
        }
        say("updated " + std::to_string(n));
      } else if (step == "subscribe-employee") {
        rti1516::AttributeHandleSet attributes;
        attributes.insert(flow.payRate);
        // Subscribes at Employee, not at Waiter, so the waiter is discovered through its base
        // class; the discovered step prints the class that was reported.
        rti->subscribeObjectClassAttributes(employee, attributes, true, f.size() > 1 ? wide(f[1]) : L"");
      } else if (step == "discovered") {
        until([&] { return flow.discovered; }, "the discovery");
        say("discovered " + narrow(rti->getObjectClassName(flow.discoveredClass)) + " " +
            narrow(flow.discoveredName));
      } else if (step == "reflected") {
        const unsigned n = number(1);
        // Needs the run from index 0, so a federate that joined late uses reflected-any or
        // reflected-through instead.
        until([&] { return flow.contiguous >= static_cast<long>(n); }, std::to_string(n) + " reflections");
        say("reflected " + std::to_string(n) + " in order intact");
      } else if (step == "reflected-any") {
        const unsigned n = number(1);
        until([&] { return flow.reflections >= n; }, std::to_string(n) + " reflections");
        say("reflected at least " + std::to_string(n));
      } else if (step == "reflections") {
        // Reports without waiting. The words "in order intact" hold because reflect would have
        // ended the program otherwise.
        say("reflections " + std::to_string(flow.reflections) + " in order intact");
      } else if (step == "transportation") {
        // Without a reflection so far the number is still the initial 0.
        say("transportation " + std::to_string(flow.lastTransportation) + " " +
            narrow(rti->getTransportationName(static_cast<rti1516::TransportationType>(flow.lastTransportation))));
      } else if (step == "publish-main-course") {
        // The switch first: a subscriber already there is announced right after the publication,
        // and an advisory is made only while the switch is on.
        try {
          rti->enableInteractionRelevanceAdvisorySwitch();
        } catch (const rti1516::InteractionRelevanceAdvisorySwitchIsOn&) {
        }
        rti->publishInteractionClass(mainCourse);
      } else if (step == "interactions-on") {
        until([&] { return flow.interactionsOn; }, "interactions on");
        say("interactions on");
      } else if (step == "send") {
        const unsigned n = number(1);
        for (unsigned i = 0; i < n; ++i) sendOne();
        say("sent " + std::to_string(n));
      } else if (step == "send-until") {
        const std::string file = field(1);
        unsigned n = 0;
        // The same stride of 64 as in update-until.
        while (n % 64 != 0 || !fileExists(file)) {
          sendOne();
          ++n;
        }
        say("sent " + std::to_string(n));
      } else if (step == "subscribe-food-served") {
        // Takes the base class, so the MainCourseServed interactions sent by sendOne arrive as
        // FoodServed with Plate alone.
        rti->subscribeInteractionClass(foodServed, true);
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
        // The file holds the number of values sent since index 0, not just those of one step, and
        // must be complete when it appears. Text without a leading number gives 0, which is
        // reached at once.
        const long total = std::strtol(readAll(file).c_str(), nullptr, 10);
        const bool reflections = step == "reflected-through";
        // Compares absolute indexes, so it also suits a late federate: with a total of 128 it
        // waits until index 127 has come, whichever index was first.
        until([&] { return (reflections ? flow.nextIndex : flow.nextInteraction) >= total; },
              "the last of " + std::to_string(total));
        say(reflections ? "reflected through " + std::to_string(total) + " in order intact"
                        : "received through " + std::to_string(total) + " as " +
                              narrow(rti->getInteractionClassName(flow.receivedClass)) + " in order intact");
      } else if (step == "request-object" || step == "request-class") {
        rti1516::AttributeHandleSet attributes;
        attributes.insert(flow.payRate);
        const std::string tag = field(1);
        const rti1516::VariableLengthData data(tag.data(), tag.size());
        // The first form asks for the one discovered object and so needs the discovery; the second
        // asks for every Employee instance. The tag travels along and lets the owner's provided
        // step tell requests apart.
        if (step == "request-object")
          rti->requestAttributeValueUpdate(flow.discoveredObject, attributes, data);
        else
          rti->requestAttributeValueUpdate(employee, attributes, data);
      } else if (step == "provided") {
        const std::string tag = field(1);
        // Matches the end of the stored text, where the tag stands: t1 finds "PayRate t1". The
        // size must be greater than the tag's, as names and a blank come before it.
        const auto asked = [&] {
          for (const std::string& p : flow.provided)
            if (p.size() > tag.size() && p.compare(p.size() - tag.size(), tag.size(), tag) == 0) return true;
          return false;
        };
        until(asked, "a provide request " + tag);
        // Writes a line for each match, so a tag asked for twice can give two lines.
        for (const std::string& p : flow.provided)
          if (p.size() > tag.size() && p.compare(p.size() - tag.size(), tag.size(), tag) == 0) say("provided " + p);
      } else if (step == "advisories") {
        // Does not wait; advisories still queued are not in the count.
        say("turned on " + std::to_string(flow.turnedOn));
      } else if (step == "delete") {
        const std::string tag = field(1);
        // The tag reaches the other federates with the removal, where the removed step prints it.
        rti->deleteObjectInstance(flow.registered, rti1516::VariableLengthData(tag.data(), tag.size()));
        say("deleted");
      } else if (step == "removed") {
        until([&] { return flow.removed; }, "the removal");
        say("removed " + flow.removedTag);
      } else {
        // Found only when its turn comes, after the steps before it have taken effect.
        fail(std::string("unknown step ") + argv[a]);
      }
    }
    // A script that joined must have resigned by now, since HLA does not let a joined federate
    // disconnect.
    rti->disconnect();
  } catch (const rti1516::Exception& e) {
    // Covers the calls of all steps, including the name lookups made inside callbacks, so an RTI
    // error that no step expects ends as an "error" line and exit code 1.
    fail(narrow(e.what()));
  }
  return 0;
}
