// One federate of the restaurant demo (tools/run-demo), on the demo's own object model
// (tools/demo/RestaurantDemo.xml), written against the standard interface only. Three of them
// play a short evening:
//
//   kitchen   reserves "Cola", registers two sodas (one named, one not) and updates them; hears
//             the order (sent as OrderTaken.FromAdultMenu, subscribed as OrderTaken); serves the
//             main course (MainCourseServed with its three parameters); when the customer
//             leaves, deletes the drunk "Cola".
//   waiter    reserves "Alice", registers her as a Waiter and updates her State as the evening
//             goes; subscribes Soda and discovers both drinks; hears the customer sit down, the
//             main course served (with parameters), the payment (ByCash, subscribed as
//             CustomerPays) and the departure; sees "Cola" removed.
//   customer  subscribes only the State of Waiters and only NumberCups of Drinks (so the sodas
//             are discovered as Drinks), and FoodServed (so the main course arrives as
//             FoodServed, without parameters); sits down, pays, leaves.
//
//   restaurant_federate <kitchen|waiter|customer> <FOM module>
//
// Each prints what it saw, one line each (a reflection only with the values that changed), then
// a summary line; it exits 0 when everything it expected arrived, as expected, and 1 otherwise.
// The kitchen registers the synchronization points once the others have joined; everyone
// achieves "InitialPublish" once declared and registered, "InitialUpdate" once it holds the
// first values of every object it knows, and "Closing" once it has seen everything. A
// subscriber learns of the first values only when its owner has heard of it, which may come
// after the owner's first update: until they arrive, it asks the owner for them again
// (requestAttributeValueUpdate, answered by provideAttributeValueUpdate).
#include <RTI/RTI1516.h>
#include <RTI/encoding/BasicDataElements.h>
#include <RTI/encoding/HLAfixedRecord.h>
#include <RTI/encoding/HLAvariantRecord.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using rti1516e::AttributeHandle;
using rti1516e::InteractionClassHandle;
using rti1516e::ObjectClassHandle;
using rti1516e::ObjectInstanceHandle;
using rti1516e::ParameterHandle;
using rti1516e::VariableLengthData;

const wchar_t* const kFederation = L"Restaurant";

// Converts each wide character on its own to a char, which keeps ASCII text as it is. The labels,
// roles and object names written in this program are ASCII, so they compare equal to the narrow
// literals used as keys below.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The enumerations of the module, by value.
const char* waiterTask(int value) {
  // Index 0 is a placeholder because the values start at 1: 2 gives "Serving". Any value outside 1
  // to 5 yields "?" and never indexes the table.
  static const char* const names[] = {"?", "TakingOrder", "Serving", "Cleaning", "CalculatingBill", "Other"};
  return value >= 1 && value <= 5 ? names[value] : "?";
}
// The values start at 101, so the index is value - 101: 102 gives names[1], "Orange". Values
// outside 101 to 104 yield "?".
const char* flavor(int value) {
  static const char* const names[] = {"Cola", "Orange", "RootBeer", "Cream"};
  return value >= 101 && value <= 104 ? names[value - 101] : "?";
}
// These are the numbers that go over the wire; they must stay in step with the names table in
// waiterTask, where kServing (2) is names[2].
enum Task { kTakingOrder = 1, kServing = 2, kCleaning = 3, kCalculatingBill = 4, kOther = 5 };
enum Flavor { kCola = 101, kOrange = 102 };

VariableLengthData int32(int value) { return rti1516e::HLAinteger32BE(value).encode(); }
// A value that cannot be decoded raises an RTI exception, which reflectAttributeValues catches for
// each attribute.
int int32Of(const VariableLengthData& data) {
  rti1516e::HLAinteger32BE v;
  v.decode(data);
  return v.get();
}
// DrinkCount: an unsigned 16-bit big-endian count.
VariableLengthData cups(int value) { return rti1516e::HLAinteger16BE(static_cast<rti1516e::Integer16>(value)).encode(); }
// The library type is signed, so the result is cast back to unsigned: the bytes FF FF decode to -1
// and come out as 65535.
int cupsOf(const VariableLengthData& data) {
  rti1516e::HLAinteger16BE v;
  v.decode(data);
  return static_cast<unsigned short>(v.get());
}
// ServiceStat: a record of three booleans (entree, first and second vegetable).
VariableLengthData serviceStat(bool entree, bool veggy1, bool veggy2) {
  rti1516e::HLAfixedRecord record;
  record.appendElement(rti1516e::HLAboolean(entree));
  record.appendElement(rti1516e::HLAboolean(veggy1));
  record.appendElement(rti1516e::HLAboolean(veggy2));
  return record.encode();
}
// The record is given pointers to a, b and c, so decode writes straight into these locals. Their
// order must match the appendElement order in serviceStat, since a fixed record carries no field
// names. The values true, true, false become "entree ok, vegetables ok/not ok".
std::string serviceStatOf(const VariableLengthData& data) {
  rti1516e::HLAfixedRecord record;
  rti1516e::HLAboolean a, b, c;
  record.appendElementPointer(&a);
  record.appendElementPointer(&b);
  record.appendElementPointer(&c);
  record.decode(data);
  std::string text = std::string("entree ") + (a.get() ? "ok" : "not ok") + ", vegetables " +
                     (b.get() ? "ok" : "not ok") + "/" + (c.get() ? "ok" : "not ok");
  return text;
}
// WaiterValue: a variant on the ExperienceLevel; Senior (3) carries a Rating.
VariableLengthData seniorRating(int rating) {
  rti1516e::HLAvariantRecord value{rti1516e::HLAinteger32BE()};
  value.addVariant(rti1516e::HLAinteger32BE(3), rti1516e::HLAinteger32BE(rating));
  return value.encode();
}
// The record must be told its possible variants before it can decode; only discriminant 3 is
// registered here, matching what seniorRating encodes. The casts hold because both the
// discriminant and that variant are built as HLAinteger32BE just above them. The rating 9 that the
// waiter sends reads as "level 3 rating 9".
std::string waiterValueOf(const VariableLengthData& data) {
  rti1516e::HLAvariantRecord value{rti1516e::HLAinteger32BE()};
  value.addVariant(rti1516e::HLAinteger32BE(3), rti1516e::HLAinteger32BE());
  value.decode(data);
  const auto& level = static_cast<const rti1516e::HLAinteger32BE&>(value.getDiscriminant());
  const auto& rating = static_cast<const rti1516e::HLAinteger32BE&>(value.getVariant());
  return "level " + std::to_string(level.get()) + " rating " + std::to_string(rating.get());
}

// What discovery taught about one object. theClass is the class it was discovered as, which may be
// a superclass of the registered one (the customer sees a Soda as a Drink), and attribute names
// and handles are looked up against that class.
struct Known {
  std::string name;
  std::string className;
  ObjectClassHandle theClass;
};

// Callbacks only record what happened in the member sets and maps; the three parts act on it by
// waiting in until() for a condition over those members. Because callbacks are delivered in evoked
// mode, from within that waiting loop, the members are shared without locks.
class Restaurant : public rti1516e::NullFederateAmbassador {
 public:
  explicit Restaurant(std::string role) : m_role(std::move(role)) {}

  // Connects, joins, plays the one part that matches the role, then synchronizes, resigns and
  // disconnects. A part that gives up just returns, having left an entry in m_problems, and the
  // cleanup still runs. An RTI exception instead jumps to the catch below, where it becomes a
  // problem too, so the result is 1 in both cases.
  int run(const std::wstring& fom) {
    try {
      m_rti = rti1516e::RTIambassadorFactory().createRTIambassador();
      // HLA_EVOKED means no callback arrives except while evokeMultipleCallbacks runs, so each
      // wait in this class has to pump them itself.
      m_rti->connect(*this, rti1516e::HLA_EVOKED);
      try {
        // Any of the three may start first: the first to get here creates the federation, and for
        // the others the "already exists" exception is the normal case.
        m_rti->createFederationExecution(kFederation, std::vector<std::wstring>{fom});
        say("created the federation \"Restaurant\"");
      } catch (const rti1516e::FederationExecutionAlreadyExists&) {
      }
      // The role doubles as the federate name, which the kitchen looks up to tell whether the
      // waiter and the customer have joined.
      m_rti->joinFederationExecution(std::wstring(m_role.begin(), m_role.end()), L"Restaurant", kFederation);
      say("joined");
      if (m_role == "kitchen") kitchen();
      if (m_role == "waiter") waiter();
      if (m_role == "customer") customer();
      // Must come before resigning: once "Closing" is synchronized, closed() makes the callbacks
      // ignore the removals that the others' resignations cause.
      close();
      m_rti->resignFederationExecution(rti1516e::DELETE_OBJECTS_THEN_DIVEST);
      // The kitchen, which made the synchronization points, also clears up.
      if (m_role == "kitchen") destroy();
      m_rti->disconnect();
    } catch (const rti1516e::Exception& e) {
      problem("the RTI said: " + narrow(e.what()));
    }
    summary();
    return m_problems.empty() ? 0 : 1;
  }

  // ---- callbacks ----
  void announceSynchronizationPoint(std::wstring const& label, VariableLengthData const&) override {
    // Labels are kept, not just signalled, because the three points are registered together and
    // "Closing" may be announced long before anyone waits for it.
    m_announced.insert(narrow(label));
  }
  void federationSynchronized(std::wstring const& label, rti1516e::FederateHandleSet const&) override {
    m_synchronized.insert(narrow(label));
  }
  void objectInstanceNameReservationSucceeded(std::wstring const& name) override {
    say("reserved the name \"" + narrow(name) + "\"");
    m_reserved.insert(narrow(name));
  }
  void objectInstanceNameReservationFailed(std::wstring const& name) override {
    problem("could not reserve the name \"" + narrow(name) + "\"");
  }
  void discoverObjectInstance(ObjectInstanceHandle object, ObjectClassHandle theClass,
                              std::wstring const& name) override {
    // After "Closing" the story is over, and a late discovery must not change the counts in the
    // summary.
    if (closed()) return;
    Known& k = m_known[object];
    k.name = narrow(name);
    k.className = narrow(m_rti->getObjectClassName(theClass));
    k.theClass = theClass;
    say("discovered " + k.className + " \"" + k.name + "\"");
    // Counts discoveries and never goes down, unlike m_known.size(): after "Cola" is removed the
    // waiter still has 2 here but one object in m_known.
    ++m_discoveries;
  }
  // The standard declares a second form that also names the producing federate. Forwarding it
  // gives the same bookkeeping whichever form the RTI calls.
  void discoverObjectInstance(ObjectInstanceHandle object, ObjectClassHandle theClass, std::wstring const& name,
                              rti1516e::FederateHandle) override {
    discoverObjectInstance(object, theClass, name);
  }
  // Overrides the form without a logical time, as the updates in this program are sent without
  // one. Each value is turned into text first, and that text decides whether it counts as new.
  void reflectAttributeValues(ObjectInstanceHandle object, rti1516e::AttributeHandleValueMap const& values,
                              VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                              rti1516e::SupplementalReflectInfo) override {
    if (closed()) return;
    auto it = m_known.find(object);
    if (it == m_known.end()) {
      problem("a reflection for an object never discovered");
      return;
    }
    std::string line;
    // The try block is the loop body, so a value that does not decode is noted as a problem and
    // the remaining attributes are still handled.
    for (const auto& [attribute, value] : values) try {
      // The handle is resolved against the class the object was discovered as, since that is the
      // class this federate subscribed.
      const std::string name = narrow(m_rti->getAttributeName(it->second.theClass, attribute));
      std::string text;
      if (name == "State")
        text = waiterTask(int32Of(value));
      else if (name == "Efficiency")
        text = waiterValueOf(value);
      else if (name == "NumberCups")
        text = std::to_string(cupsOf(value));
      else if (name == "Flavor")
        text = flavor(int32Of(value));
      else
        text = "(" + std::to_string(value.size()) + " bytes)";
      // Recorded before the test for a change, so the set holds each attribute delivered, repeated
      // or not. The customer relies on it to show that nothing beyond its subscription came.
      m_attributesSeen[it->second.name].insert(name);
      // A value asked for again comes to every subscriber: only what changed is news.
      std::string& known = m_values[it->second.name][name];
      if (known == text) continue;
      known = text;
      ++m_newValues;
      // Reached only when the value changed, so a State that was merely provided again does not
      // appear twice in the sequence the customer compares at the end.
      if (name == "State") m_states[it->second.name].push_back(int32Of(value));
      if (name == "NumberCups") m_cups[it->second.name] = cupsOf(value);
      line += " " + name + " = " + text;
    } catch (const rti1516e::Exception& e) {
      problem("an attribute value that does not decode: " + narrow(e.what()));
    }
    // Stays silent when the reflection brought nothing new, as happens when another subscriber
    // asked for the values.
    if (!line.empty()) say("reflected " + it->second.name + ":" + line);
  }
  void provideAttributeValueUpdate(ObjectInstanceHandle object, rti1516e::AttributeHandleSet const& attributes,
                                   VariableLengthData const&) override {
    // Answered from the main loop, with the values the object has now.
    if (!closed()) m_asked.emplace_back(object, attributes);
  }
  // The class given is the one this federate subscribed, so a subclass arrives under its
  // superclass's name and without the parameters that class lacks.
  void receiveInteraction(InteractionClassHandle theClass, rti1516e::ParameterHandleValueMap const& values,
                          VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                          rti1516e::SupplementalReceiveInfo) override {
    if (closed()) return;
    const std::string name = narrow(m_rti->getInteractionClassName(theClass));
    // Keeps what follows the last dot: "HLAinteractionRoot.CustomerTransactions.OrderTaken"
    // becomes "OrderTaken". Without a dot, rfind gives npos, npos + 1 wraps to 0 and the whole
    // name is kept.
    const std::string shortName = name.substr(name.rfind('.') + 1);
    std::string line = "received " + name;
    for (const auto& [parameter, value] : values) try {
      const std::string p = narrow(m_rti->getParameterName(theClass, parameter));
      line += "; " + p + ": ";
      // TimelinessOk is a single boolean; any other parameter is decoded as the three-boolean
      // record, which fits the other two that the kitchen sends.
      if (p == "TimelinessOk") {
        rti1516e::HLAboolean b;
        b.decode(value);
        line += b.get() ? "on time" : "late";
      } else {
        line += serviceStatOf(value);
      }
    } catch (const rti1516e::Exception& e) {
      problem("a parameter value that does not decode: " + narrow(e.what()));
    }
    if (values.empty()) line += " (no parameters)";
    say(line);
    // The entry's existence is what the parts wait for with count(), and its size gives the number
    // received. Reading a missing class with [] would create the entry and end such a wait early,
    // so the parts index it only after the wait has succeeded.
    m_interactions[shortName].push_back(values.size());
  }
  void removeObjectInstance(ObjectInstanceHandle object, VariableLengthData const& tag, rti1516e::OrderType,
                            rti1516e::SupplementalRemoveInfo) override {
    if (closed()) return;
    auto it = m_known.find(object);
    if (it == m_known.end()) {
      problem("a removal of an object never discovered");
      return;
    }
    rti1516e::HLAASCIIstring reason;
    // A tag that does not decode is a problem, but the removal is still recorded below, so a wait
    // for the object to go can end.
    try {
      reason.decode(tag);
    } catch (const rti1516e::Exception&) {
      problem("a removal tag that does not decode");
    }
    say("removed \"" + it->second.name + "\" (" + reason.get() + ")");
    // The name is saved before the erase, which destroys the entry that `it` points to.
    m_removed.insert(it->second.name);
    m_known.erase(it);
  }

 private:
  // ---- the three parts ----
  void kitchen() {
    const ObjectClassHandle soda = m_rti->getObjectClassHandle(L"HLAobjectRoot.Food.Drink.Soda");
    const AttributeHandle numberCups = m_rti->getAttributeHandle(soda, L"NumberCups");
    const AttributeHandle flavorOf = m_rti->getAttributeHandle(soda, L"Flavor");
    // An object class has to be published before an instance of it can be registered, so this
    // precedes both registrations.
    m_rti->publishObjectClassAttributes(soda, {numberCups, flavorOf});
    const InteractionClassHandle served =
        m_rti->getInteractionClassHandle(L"HLAinteractionRoot.CustomerTransactions.FoodServed.MainCourseServed");
    m_rti->publishInteractionClass(served);
    m_rti->subscribeInteractionClass(
        m_rti->getInteractionClassHandle(L"HLAinteractionRoot.CustomerTransactions.OrderTaken"));
    m_rti->subscribeInteractionClass(
        m_rti->getInteractionClassHandle(L"HLAinteractionRoot.CustomerTransactions.CustomerLeaves"));

    m_rti->reserveObjectInstanceName(L"Cola");
    // The reservation is answered by a callback, and registering under a chosen name is allowed
    // only once it has succeeded.
    if (!until([&] { return m_reserved.count("Cola") > 0; }, "the reservation of \"Cola\"")) return;
    const ObjectInstanceHandle cola = m_rti->registerObjectInstance(soda, L"Cola");
    // Registered without a name, so the RTI picks one. It is not known in advance, which is why
    // the others wait for this soda by count and not by name.
    const ObjectInstanceHandle other = m_rti->registerObjectInstance(soda);
    say("registered Soda \"Cola\" and Soda \"" + narrow(m_rti->getObjectInstanceName(other)) + "\"");

    // The synchronization points, once everyone is there.
    if (!until(
            [&] {
              // getFederateHandle throws NameNotFound until a federate of that name has joined.
              // The lambda is run again on each round of until(), so this polls until both lookups
              // succeed.
              for (const wchar_t* name : {L"waiter", L"customer"}) try {
                  m_rti->getFederateHandle(name);
                } catch (const rti1516e::NameNotFound&) {
                  return false;
                }
              return true;
            },
            "the waiter and the customer to join"))
      return;
    // Registered before the others joined, "InitialPublish" could complete with the kitchen alone,
    // and it would go on before anyone had subscribed.
    for (const wchar_t* label : {L"InitialPublish", L"InitialUpdate", L"Closing"})
      m_rti->registerFederationSynchronizationPoint(label, VariableLengthData());
    if (!synchronize("InitialPublish")) return;

    // Kept in m_owned before sending, so that answerRequests has the same values to give when a
    // subscriber asks again.
    m_owned[cola] = {{numberCups, cups(2)}, {flavorOf, int32(kCola)}};
    m_owned[other] = {{numberCups, cups(1)}, {flavorOf, int32(kOrange)}};
    // Inside this loop soda is an object instance and hides the class handle of the same name.
    for (const ObjectInstanceHandle& soda : {cola, other})
      m_rti->updateAttributeValues(soda, m_owned[soda], VariableLengthData());
    say("updated both sodas: 2 cups of Cola, 1 cup of Orange");
    // The kitchen subscribes no objects and so has no first values to wait for, but the wait
    // inside synchronize() keeps answering the requests of those that do.
    if (!synchronize("InitialUpdate")) return;
    if (!until([&] { return m_interactions.count("OrderTaken") > 0; }, "the order")) return;
    // Index 0 exists because the wait above succeeded. Each entry is the parameter count of one
    // received interaction.
    expect(m_interactions["OrderTaken"][0] == 0, "the order, taken from the adult menu, arrives as OrderTaken");
    const ParameterHandle temperature = m_rti->getParameterHandle(served, L"TemperatureOk");
    const ParameterHandle accuracy = m_rti->getParameterHandle(served, L"AccuracyOk");
    const ParameterHandle timeliness = m_rti->getParameterHandle(served, L"TimelinessOk");
    // The second vegetable is marked as not hot enough, so the waiter prints "TemperatureOk:
    // entree ok, vegetables ok/not ok"; a swapped or lost field would show there.
    m_rti->sendInteraction(served,
                           {{temperature, serviceStat(true, true, false)},
                            {accuracy, serviceStat(true, true, true)},
                            {timeliness, rti1516e::HLAboolean(true).encode()}},
                           VariableLengthData());
    say("sent MainCourseServed");
    if (!until([&] { return m_interactions.count("CustomerLeaves") > 0; }, "the customer to leave")) return;
    // The tag is encoded as an HLAASCIIstring because removeObjectInstance decodes it as one to
    // print the reason.
    m_rti->deleteObjectInstance(cola, rti1516e::HLAASCIIstring("drunk").encode());
    say("deleted \"Cola\"");
  }

  void waiter() {
    const ObjectClassHandle waiterClass = m_rti->getObjectClassHandle(L"HLAobjectRoot.Employee.Waiter");
    const AttributeHandle efficiency = m_rti->getAttributeHandle(waiterClass, L"Efficiency");
    const AttributeHandle state = m_rti->getAttributeHandle(waiterClass, L"State");
    m_rti->publishObjectClassAttributes(waiterClass, {efficiency, state});
    const ObjectClassHandle soda = m_rti->getObjectClassHandle(L"HLAobjectRoot.Food.Drink.Soda");
    m_rti->subscribeObjectClassAttributes(
        soda, {m_rti->getAttributeHandle(soda, L"NumberCups"), m_rti->getAttributeHandle(soda, L"Flavor")});
    const InteractionClassHandle adultOrder =
        m_rti->getInteractionClassHandle(L"HLAinteractionRoot.CustomerTransactions.OrderTaken.FromAdultMenu");
    m_rti->publishInteractionClass(adultOrder);
    // The entries are the tails of full class names below CustomerTransactions. CustomerPays is
    // the superclass of the ByCash that the customer sends, so the payment is recorded as
    // "CustomerPays".
    for (const wchar_t* name : {L"CustomerSeated", L"FoodServed.MainCourseServed", L"CustomerPays", L"CustomerLeaves"})
      m_rti->subscribeInteractionClass(
          m_rti->getInteractionClassHandle(std::wstring(L"HLAinteractionRoot.CustomerTransactions.") + name));

    m_rti->reserveObjectInstanceName(L"Alice");
    if (!until([&] { return m_reserved.count("Alice") > 0; }, "the reservation of \"Alice\"")) return;
    const ObjectInstanceHandle alice = m_rti->registerObjectInstance(waiterClass, L"Alice");
    say("registered Waiter \"Alice\"");
    if (!synchronize("InitialPublish")) return;

    // Stores the new state in m_owned before sending, so a later request is answered with the
    // current state and not the first one. Only State is sent; Efficiency has not changed.
    auto becomes = [&](Task task) {
      m_owned[alice][state] = int32(task);
      m_rti->updateAttributeValues(alice, {{state, int32(task)}}, VariableLengthData());
      say(std::string("updated Alice: State = ") + waiterTask(task));
    };
    m_owned[alice] = {{efficiency, seniorRating(9)}, {state, int32(kOther)}};
    m_rti->updateAttributeValues(alice, m_owned[alice], VariableLengthData());
    say("updated Alice: Efficiency = level 3 rating 9, State = Other");
    // Waits for two objects, "Cola" by name and the other soda by count, each with both
    // attributes.
    if (!firstValues({{"Cola", {"NumberCups", "Flavor"}}}, 2, {"NumberCups", "Flavor"})) return;
    // Past this point the customer holds Alice's first State, Other. Changing it earlier could
    // make the customer miss that value, and its list of states would come out short.
    if (!synchronize("InitialUpdate")) return;
    if (!until([&] { return m_interactions.count("CustomerSeated") > 0; }, "the customer to sit down")) return;
    becomes(kTakingOrder);
    m_rti->sendInteraction(adultOrder, rti1516e::ParameterHandleValueMap(), VariableLengthData());
    say("sent FromAdultMenu");
    if (!until([&] { return m_interactions.count("MainCourseServed") > 0; }, "the main course")) return;
    expect(m_interactions["MainCourseServed"][0] == 3, "the main course comes with its three parameters");
    // The customer pays only after seeing Serving and leaves only after seeing CalculatingBill.
    // Each state is therefore held until the customer has reacted to it.
    becomes(kServing);
    if (!until([&] { return m_interactions.count("CustomerPays") > 0; }, "the payment")) return;
    becomes(kCalculatingBill);
    if (!until([&] { return m_interactions.count("CustomerLeaves") > 0; }, "the customer to leave")) return;
    becomes(kCleaning);
    if (!until([&] { return m_removed.count("Cola") > 0; }, "\"Cola\" to go")) return;
    expect(m_discoveries == 2, "both sodas discovered");
    // "Cola" has been erased from m_known by now, so the loop covers the soda that is left.
    for (const auto& [object, known] : m_known)
      expect(known.className == "HLAobjectRoot.Food.Drink.Soda", "the sodas discovered as Soda");
    // Two sodas with two attributes each make 4 new values; values provided again are not counted.
    // The maps are keyed by name and keep "Cola" after its removal.
    expect(m_cups.size() == 2 && m_attributesSeen.size() == 2 && m_newValues == 4, "both sodas reflected");
  }

  void customer() {
    const ObjectClassHandle waiterClass = m_rti->getObjectClassHandle(L"HLAobjectRoot.Employee.Waiter");
    m_rti->subscribeObjectClassAttributes(waiterClass, {m_rti->getAttributeHandle(waiterClass, L"State")});
    const ObjectClassHandle drink = m_rti->getObjectClassHandle(L"HLAobjectRoot.Food.Drink");
    // Subscribing the superclass makes the sodas arrive as Drinks, and Flavor, which is not asked
    // for, is not delivered.
    m_rti->subscribeObjectClassAttributes(drink, {m_rti->getAttributeHandle(drink, L"NumberCups")});
    m_rti->subscribeInteractionClass(
        m_rti->getInteractionClassHandle(L"HLAinteractionRoot.CustomerTransactions.FoodServed"));
    auto publish = [&](const wchar_t* name) {
      const InteractionClassHandle h =
          m_rti->getInteractionClassHandle(std::wstring(L"HLAinteractionRoot.CustomerTransactions.") + name);
      m_rti->publishInteractionClass(h);
      return h;
    };
    const InteractionClassHandle seated = publish(L"CustomerSeated");
    const InteractionClassHandle byCash = publish(L"CustomerPays.ByCash");
    const InteractionClassHandle leaves = publish(L"CustomerLeaves");
    if (!synchronize("InitialPublish")) return;
    // Three objects: Alice and "Cola" by name, and the unnamed soda, which falls under the last
    // argument.
    if (!firstValues({{"Alice", {"State"}}, {"Cola", {"NumberCups"}}}, 3, {"NumberCups"})) return;
    if (!synchronize("InitialUpdate")) return;

    auto send = [&](InteractionClassHandle h, const char* name) {
      m_rti->sendInteraction(h, rti1516e::ParameterHandleValueMap(), VariableLengthData());
      say(std::string("sent ") + name);
    };
    // Looks only at the latest state. No state can slip by between two waits, because the waiter
    // moves on from Serving and CalculatingBill only after this federate's next interaction.
    auto aliceIs = [&](Task task) {
      const auto& states = m_states["Alice"];
      return !states.empty() && states.back() == task;
    };
    send(seated, "CustomerSeated");
    if (!until([&] { return m_interactions.count("FoodServed") > 0; }, "the food")) return;
    expect(m_interactions["FoodServed"][0] == 0, "the main course arrives as FoodServed, without parameters");
    if (!until([&] { return aliceIs(kServing); }, "Alice to serve")) return;
    send(byCash, "ByCash");
    if (!until([&] { return aliceIs(kCalculatingBill); }, "Alice to do the bill")) return;
    send(leaves, "CustomerLeaves");
    if (!until([&] { return aliceIs(kCleaning) && m_removed.count("Cola") > 0; }, "Alice to clean, \"Cola\" to go"))
      return;
    const std::vector<int> seen = m_states["Alice"];
    // Compares the whole sequence, so a missing, repeated or misplaced state fails. Unchanged
    // values were already dropped when they were reflected.
    expect(seen == std::vector<int>{kOther, kTakingOrder, kServing, kCalculatingBill, kCleaning},
           "Alice's states in the order she took them");
    expect(m_attributesSeen["Alice"] == std::set<std::string>{"State"}, "of Alice only the State");
    int drinks = 0;
    for (const auto& [object, known] : m_known) drinks += known.className == "HLAobjectRoot.Food.Drink" ? 1 : 0;
    // "Cola" is gone; the other soda stays known, as a Drink.
    expect(m_discoveries == 3 && drinks == 1, "Alice and both sodas discovered, the sodas as Drinks");
    // Seven new values: five states of Alice and one cup count for each of the two drinks.
    expect(m_cups.size() == 2 && m_newValues == 7, "the cups of both drinks");
    for (const auto& [name, attributes] : m_attributesSeen)
      if (name != "Alice") expect(attributes == std::set<std::string>{"NumberCups"}, "of the drinks only NumberCups");
  }

  // Everyone achieves "Closing" once it has seen all it waits for, so nobody resigns while
  // another still waits for something from it.
  void close() {
    // A federate that has noted a problem does not achieve "Closing" and goes straight on to
    // resign.
    if (!m_problems.empty()) return;
    // The result can be ignored: a failed wait has already been added to m_problems, which decides
    // the exit code.
    synchronize("Closing");
  }

  // Once everyone is done, what comes from the others' resignations is not part of the story.
  bool closed() const { return m_synchronized.count("Closing") > 0; }

  // Destroying fails with FederatesCurrentlyJoined while anyone is still joined, so it is tried
  // again for up to 30 seconds. Any other RTI exception goes up to run().
  void destroy() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) try {
        m_rti->destroyFederationExecution(kFederation);
        say("destroyed the federation");
        return;
      } catch (const rti1516e::FederatesCurrentlyJoined&) {
        if (std::chrono::steady_clock::now() > deadline) {
          problem("the others did not resign");
          return;
        }
        // Pumps callbacks for about 0.05 s, which also serves as the pause between two attempts.
        m_rti->evokeMultipleCallbacks(0.05, 0.05);
      }
  }

  // Waits twice: for the announcement, since a point cannot be achieved before it is announced,
  // and then for the whole federation to achieve it. Returns false if either does not come, and
  // the caller then ends its part.
  bool synchronize(const std::string& label) {
    if (!until([&] { return m_announced.count(label) > 0; }, "the point " + label + " to be announced")) return false;
    m_rti->synchronizationPointAchieved(std::wstring(label.begin(), label.end()));
    return until([&] { return m_synchronized.count(label) > 0; }, "the federation to synchronize at " + label);
  }

  // Delivers callbacks until the condition holds; after 30 s notes what did not come. After
  // one thing has not come nothing more is waited for.
  bool until(const std::function<bool()>& done, const std::string& what) {
    // Tested on entry only: a problem that a callback notes during a wait stops the next wait, not
    // the current one.
    if (!m_problems.empty()) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The condition comes before the deadline, so something that has already happened returns at
    // once, and something delivered in the last round still counts.
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        problem("waited in vain for " + what);
        return false;
      }
      // Blocks for a short time when there is nothing to deliver, so the loop needs no sleep of
      // its own.
      m_rti->evokeMultipleCallbacks(0.01, 0.1);
      // Done in each round, whatever is being waited for, so that two federates waiting on each
      // other's values cannot block one another.
      answerRequests();
    }
    return true;
  }

  void answerRequests() {
    std::vector<std::pair<ObjectInstanceHandle, rti1516e::AttributeHandleSet>> asked;
    // Takes the whole queue and leaves m_asked empty, so requests arriving later are kept for the
    // next round and the loop never walks a vector that is growing.
    asked.swap(m_asked);
    for (const auto& [object, attributes] : asked) {
      rti1516e::AttributeHandleValueMap values;
      for (const AttributeHandle& a : attributes) {
        // A request may come before this federate has set its first values. Nothing is found then,
        // no update is sent, and the asker repeats its request later.
        auto it = m_owned[object].find(a);
        if (it != m_owned[object].end()) values.insert(*it);
      }
      if (!values.empty()) m_rti->updateAttributeValues(object, values, VariableLengthData());
    }
  }

  // Waits until the named objects and `count` objects in all are known, each with a value of
  // every attribute it should have (the named ones theirs, the others `others`); what has none
  // yet is asked for again every 200 ms.
  bool firstValues(const std::map<std::string, std::set<std::string>>& named, std::size_t count,
                   const std::set<std::string>& others) {
    // True while at least one wanted attribute has no recorded value. The wanted set is the
    // object's own if it is named, otherwise `others`; this is how an object whose name the RTI
    // chose is covered.
    auto missing = [&](const std::string& name) {
      auto n = named.find(name);
      const std::set<std::string>& wanted = n == named.end() ? others : n->second;
      for (const std::string& attribute : wanted)
        if (!m_values[name].count(attribute)) return true;
      return false;
    };
    auto complete = [&] {
      if (m_known.size() < count) return false;
      // The count alone is not enough, as the right number of objects could be known without a
      // named one among them.
      for (const auto& [name, attributes] : named) {
        bool found = false;
        for (const auto& [object, known] : m_known) found = found || known.name == name;
        if (!found) return false;
      }
      for (const auto& [object, known] : m_known)
        if (missing(known.name)) return false;
      return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      // Each round lasts at most 200 ms before asking again. The deadline above limits all rounds
      // together, because the 30 s limit inside until() starts afresh with each call.
      const auto askAgain = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
      // until() succeeds both on completion and when the 200 ms are over, so complete() is tested
      // again to tell the two apart.
      if (until([&] { return complete() || std::chrono::steady_clock::now() > askAgain; }, "the first values") &&
          complete())
        return true;
      if (!m_problems.empty()) return false;
      if (std::chrono::steady_clock::now() > deadline) {
        problem("waited in vain for the first values");
        return false;
      }
      for (const auto& [object, known] : m_known) {
        // Objects that already have their values are skipped, so an owner is asked only for what
        // is still needed.
        if (!missing(known.name)) continue;
        rti1516e::AttributeHandleSet attributes;
        auto n = named.find(known.name);
        for (const std::string& attribute : n == named.end() ? others : n->second)
          attributes.insert(m_rti->getAttributeHandle(known.theClass, std::wstring(attribute.begin(), attribute.end())));
        m_rti->requestAttributeValueUpdate(object, attributes, VariableLengthData());
        say("asked the owner of \"" + known.name + "\" for its values again");
      }
    }
  }

  // Notes the failure and goes on, so the checks that follow still run and report; the next
  // until() then returns false at once and ends the part.
  void expect(bool holds, const std::string& what) {
    if (!holds) problem("expected " + what);
  }

  void say(const std::string& line) {
    // The width 9 fits the longest prefix, "customer:", so the lines of all three roles align.
    std::printf("%-9s %s\n", (m_role + ":").c_str(), line.c_str());
    // Flushed line by line so that output sent to a pipe or a file appears as it happens.
    std::fflush(stdout);
  }
  void problem(const std::string& what) {
    say("PROBLEM: " + what);
    m_problems.push_back(what);
  }
  // For a full evening the waiter reports 2 discovered, 4 values, 4 interactions and 1 removed;
  // the customer 3, 7, 1 and 1; the kitchen 0, 0, 2 and 0.
  void summary() {
    int interactions = 0;
    for (const auto& [name, list] : m_interactions) interactions += static_cast<int>(list.size());
    char line[200];
    std::snprintf(line, sizeof line, "%d discovered, %d values reflected, %d interactions received, %zu removed: %s",
                  m_discoveries, m_newValues, interactions, m_removed.size(),
                  m_problems.empty() ? "everything arrived" : "something is missing");
    say(line);
  }

  const std::string m_role;
  std::unique_ptr<rti1516e::RTIambassador> m_rti;
  // Names and labels are only ever added, so an event that came before its wait began is still
  // found.
  std::set<std::string> m_announced, m_synchronized, m_reserved, m_removed;
  // Holds the objects known now; a removal erases the entry, while the maps keyed by name below
  // keep what was seen of it.
  std::map<ObjectInstanceHandle, Known> m_known;
  std::map<std::string, std::vector<int>> m_states;
  std::map<std::string, int> m_cups;
  std::map<std::string, std::set<std::string>> m_attributesSeen;
  std::map<std::string, std::vector<std::size_t>> m_interactions;  // parameter counts by class
  std::map<std::string, std::map<std::string, std::string>> m_values;  // last value text by object, attribute
  int m_discoveries = 0, m_newValues = 0;
  // What this federate owns, with the values it last sent, and what it was asked to provide.
  std::map<ObjectInstanceHandle, rti1516e::AttributeHandleValueMap> m_owned;
  // Filled by provideAttributeValueUpdate and emptied by answerRequests.
  std::vector<std::pair<ObjectInstanceHandle, rti1516e::AttributeHandleSet>> m_asked;
  // One entry is enough to stop further waiting and to make run() return 1.
  std::vector<std::string> m_problems;
};

}  // namespace

int main(int argc, char** argv) {
  // argc is tested first, so argv[1] is read only when it exists. The exit code 2 keeps a wrong
  // call apart from the 1 that run() returns when something did not arrive.
  if (argc != 3 || (std::strcmp(argv[1], "kitchen") != 0 && std::strcmp(argv[1], "waiter") != 0 &&
                    std::strcmp(argv[1], "customer") != 0)) {
    std::fprintf(stderr, "usage: restaurant_federate <kitchen|waiter|customer> <FOM module>\n");
    return 2;
  }
  const std::string fom = argv[2];
  // Widens the path one char at a time, which keeps an ASCII path unchanged.
  return Restaurant(argv[1]).run(std::wstring(fom.begin(), fom.end()));
}
