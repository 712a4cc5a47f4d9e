// A federate that runs a script of ownership steps, one per argument, around one waiter
// (Employee.Waiter) of the Restaurant FOM, and writes down every ownership callback it is told.
//
//   ownership_federate <step>...
//
// Steps (fields separated by ':'; <attrs> are attribute names of Employee.Waiter separated by
// ',', "HLAprivilegeToDeleteObject" included):
//   create:<federation>:<module>   join:<federation>:<name>   say:<text>   await:<file>
//   publish:<attrs>   subscribe:<attrs>
//   unpublish             unpublishes the class; unpublish:<attrs> only those attributes
//   register              registers a waiter; writes "registered"
//   discovered            waits for the waiter's discovery; writes "discovered"
//   delete                deletes the waiter; writes "deleted"
//   divest:<attrs>                     unconditional divestiture
//   divest-negotiated:<attrs>:<tag>    negotiated divestiture
//   confirm:<attrs>:<tag>              confirms a divestiture
//   acquire:<attrs>:<tag>              acquisition
//   acquire-if-available:<attrs>       acquisition if available
//   deny:<attrs>                       release denied
//   divest-if-wanted:<attrs>           writes "divested <attrs>" (what was divested)
//   cancel-divestiture:<attrs>         cancels a negotiated divestiture
//   cancel-acquisition:<attrs>         cancels an acquisition
//   expect:<line>         waits until a callback wrote exactly that line (see below); each line
//                         answers one expect
//   query:<attr>          asks who owns it; writes "owner <attr> <federate name>|none|RTI"
//   owns:<attr>           writes "owns <attr> yes|no"
//   update-until:<file>   updates PayRate with the federate's name until the file exists
//   update-once           updates PayRate with the federate's name once; writes "updated once"
//   reflected-from:<name> waits for a reflection of PayRate carrying that name, reflected after
//                         this step began; writes "reflected from <name>"
//   resign:<action>       writes "resigned", or "resign refused <exception>" and stays joined
// Each callback writes a line: "assume <attrs> <tag>", "confirm <attrs>", "acquired <attrs>
// <tag>", "unavailable <attrs>", "release <attrs> <tag>", "cancelled <attrs>", "removed".
// A service that throws writes "refused <exception>: <text>" and the script goes on. Anything
// unexpected writes "error ..." and ends the program with exit code 1.
#include <RTI/RTI1516.h>

#include <unistd.h>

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

// Writes the error line and leaves through std::exit, so the locals of main are not destroyed. It
// never returns, which lets the lambdas below call it on a path that has no value to give back.
[[noreturn]] void fail(const std::string& what) {
  say("error " + what);
  std::exit(1);
}

// Takes the bytes as they are, with the length from size(), so no terminating zero is needed and a
// zero byte inside a tag is kept.
std::string text(const rti1516e::VariableLengthData& v) {
  return std::string(static_cast<const char*>(v.data()), v.size());
}

// Turns callbacks into state that the steps in main wait on: told() writes and stores a line for
// "expect", while query answers and reflections go to fields of their own. The connection uses
// HLA_EVOKED, so these methods run inside evokeMultipleCallbacks on the thread of main, and the
// fields need no lock.
class Owner : public rti1516e::NullFederateAmbassador {
 public:
  // Keeps a single instance: a later discovery replaces the handle, and the following steps then
  // act on the new one.
  void discoverObjectInstance(rti1516e::ObjectInstanceHandle object, rti1516e::ObjectClassHandle,
                              std::wstring const&) override {
    this->object = object;
    discovered = true;
  }
  // Forwards to the shorter overload so that either form of the callback leaves the same state.
  void discoverObjectInstance(rti1516e::ObjectInstanceHandle object, rti1516e::ObjectClassHandle theClass,
                              std::wstring const& name, rti1516e::FederateHandle) override {
    discoverObjectInstance(object, theClass, name);
  }
  // The line carries no name or handle, so it reads the same whichever instance was removed.
  void removeObjectInstance(rti1516e::ObjectInstanceHandle, rti1516e::VariableLengthData const&, rti1516e::OrderType,
                            rti1516e::SupplementalRemoveInfo) override {
    told("removed");
  }
  void reflectAttributeValues(rti1516e::ObjectInstanceHandle, rti1516e::AttributeHandleValueMap const& values,
                              rti1516e::VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                              rti1516e::SupplementalReflectInfo) override {
    // An update may come without PayRate; such a reflection is dropped, and "reflected-from" sees
    // only values that were really sent.
    auto it = values.find(payRate);
    if (it != values.end()) reflections.push_back(text(it->second));
  }
  void requestAttributeOwnershipAssumption(rti1516e::ObjectInstanceHandle, rti1516e::AttributeHandleSet const& a,
                                           rti1516e::VariableLengthData const& tag) override {
    // The space before the tag is written even when the tag is empty, so an "expect" for that case
    // has to end in a space. The acquired and release lines are built the same way.
    told("assume " + names(a) + " " + text(tag));
  }
  void requestDivestitureConfirmation(rti1516e::ObjectInstanceHandle, rti1516e::AttributeHandleSet const& a) override {
    told("confirm " + names(a));
  }
  void attributeOwnershipAcquisitionNotification(rti1516e::ObjectInstanceHandle, rti1516e::AttributeHandleSet const& a,
                                                 rti1516e::VariableLengthData const& tag) override {
    told("acquired " + names(a) + " " + text(tag));
  }
  void attributeOwnershipUnavailable(rti1516e::ObjectInstanceHandle, rti1516e::AttributeHandleSet const& a) override {
    told("unavailable " + names(a));
  }
  void requestAttributeOwnershipRelease(rti1516e::ObjectInstanceHandle, rti1516e::AttributeHandleSet const& a,
                                        rti1516e::VariableLengthData const& tag) override {
    told("release " + names(a) + " " + text(tag));
  }
  void confirmAttributeOwnershipAcquisitionCancellation(rti1516e::ObjectInstanceHandle,
                                                        rti1516e::AttributeHandleSet const& a) override {
    told("cancelled " + names(a));
  }
  void informAttributeOwnership(rti1516e::ObjectInstanceHandle, rti1516e::AttributeHandle a,
                                rti1516e::FederateHandle owner) override {
    // Stored instead of told: the "query" step waits for this field and writes it itself, so an
    // ownership answer can never be matched by "expect".
    answer = "owner " + name(a) + " " + narrow(rti->getFederateName(owner));
  }
  void attributeIsNotOwned(rti1516e::ObjectInstanceHandle, rti1516e::AttributeHandle a) override {
    answer = "owner " + name(a) + " none";
  }
  void attributeIsOwnedByRTI(rti1516e::ObjectInstanceHandle, rti1516e::AttributeHandle a) override {
    answer = "owner " + name(a) + " RTI";
  }

  // Looks the name up in the class handle that "join" stores, so it works only once that step has
  // run.
  std::string name(rti1516e::AttributeHandle a) const { return narrow(rti->getAttributeName(waiter, a)); }
  // Joins the names with commas in the order of the set, which is handle order and not the order
  // the script gave. An "expect" that lists several attributes must follow that order. An empty
  // set gives an empty string.
  std::string names(rti1516e::AttributeHandleSet const& set) const {
    std::string out;
    for (const auto& a : set) out += (out.empty() ? "" : ",") + name(a);
    return out;
  }
  // Every line stored here has also been written. Lines that steps write through say(), such as
  // "registered", are not stored and cannot satisfy an "expect".
  void told(const std::string& line) {
    say(line);
    lines.push_back(line);
  }

  // Not owned: main holds the ambassador and sets this pointer before connecting, because the
  // callbacks use it to look up names.
  rti1516e::RTIambassador* rti = nullptr;
  rti1516e::ObjectClassHandle waiter;
  rti1516e::AttributeHandle payRate;
  rti1516e::ObjectInstanceHandle object;
  bool discovered = false;
  // Callback lines not yet claimed, oldest first. A callback that arrives during an earlier step
  // stays here until an "expect" takes it.
  std::vector<std::string> lines;
  // Every PayRate value received, in order of arrival. Nothing is removed, so an index into it
  // stays valid as a starting mark.
  std::vector<std::string> reflections;
  std::string answer;
};

}  // namespace

int main(int argc, char** argv) {
  // Declared before rti and therefore destroyed after it, so the ambassador never outlives the
  // object it was connected to.
  Owner owner;
  rti1516e::RTIambassadorFactory factory;
  std::unique_ptr<rti1516e::RTIambassador> rti;
  std::string self;
  // Tests the condition before evoking anything, so a wait that is already satisfied returns at
  // once and delivers no callbacks. Otherwise it alternates between delivering callbacks and
  // testing, and ends the program after 60 seconds. Each wait gets a fresh deadline. It uses rti,
  // so it may be called only after the ambassador is created.
  auto until = [&](const std::function<bool()>& done, const std::string& what) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) fail("timed out waiting for " + what);
      rti->evokeMultipleCallbacks(0.01, 0.1);
    }
  };
  // Translates names such as "PayRate,HLAprivilegeToDeleteObject" into a set of two handles; a
  // name given twice counts once. It needs the class handle from "join". A name the RTI does not
  // know throws an exception outside the refusals listed below, so it ends the program.
  auto attributes = [&](const std::string& list) {
    rti1516e::AttributeHandleSet set;
    if (list.empty()) return set;
    for (const std::string& n : split(list, ',')) set.insert(rti->getAttributeHandle(owner.waiter, wide(n)));
    return set;
  };
  try {
    rti = factory.createRTIambassador();
    owner.rti = rti.get();
    rti->connect(owner, rti1516e::HLA_EVOKED);
    for (int a = 1; a < argc; ++a) {
      const std::vector<std::string> f = split(argv[a], ':');
      const std::string& step = f[0];
      // Field 0 is the step itself: "acquire:PayRate:t1" gives PayRate for 1 and t1 for 2. A
      // missing field ends the program instead of passing an empty value on.
      const auto field = [&](std::size_t i) -> std::string {
        if (i >= f.size()) fail(std::string("step ") + argv[a] + " lacks a field");
        return f[i];
      };
      // The constructor copies the bytes, so the result stays valid after the local string is
      // gone.
      const auto tag = [&](std::size_t i) {
        const std::string t = field(i);
        return rti1516e::VariableLengthData(t.data(), t.size());
      };
      // One try for each step: a refusal caught at the end of this block is written down and the
      // loop goes on with the next argument.
      try {
        if (step == "create") {
          try {
            // Several federates may carry the same "create" step; the first one makes the
            // federation, and for the others its existence is as good as success.
            rti->createFederationExecution(wide(field(1)), wide(field(2)));
          } catch (const rti1516e::FederationExecutionAlreadyExists&) {
          }
        } else if (step == "join") {
          // The name is kept because the update steps send it as the value of PayRate, which is
          // how "reflected-from" in another federate tells who sent an update.
          self = field(2);
          rti->joinFederationExecution(wide(self), L"Waiter", wide(field(1)));
          // Handles can be asked for only after joining. The steps that name attributes or the
          // class depend on these two lookups.
          owner.waiter = rti->getObjectClassHandle(L"Employee.Waiter");
          owner.payRate = rti->getAttributeHandle(owner.waiter, L"PayRate");
          say("joined");
        } else if (step == "say") {
          say(field(1));
        } else if (step == "await") {
          const std::string file = field(1);
          // Only the existence of the file counts. Callbacks are still delivered during the wait,
          // so their lines can appear before the next step starts.
          until([&] { return ::access(file.c_str(), F_OK) == 0; }, file);
        } else if (step == "publish") {
          rti->publishObjectClassAttributes(owner.waiter, attributes(field(1)));
        } else if (step == "subscribe") {
          rti->subscribeObjectClassAttributes(owner.waiter, attributes(field(1)));
        } else if (step == "unpublish") {
          // The bare step splits into one field and drops the whole class; "unpublish:PayRate"
          // splits into two and drops that attribute alone.
          if (f.size() > 1)
            rti->unpublishObjectClassAttributes(owner.waiter, attributes(field(1)));
          else
            rti->unpublishObjectClass(owner.waiter);
        } else if (step == "delete") {
          rti->deleteObjectInstance(owner.object, rti1516e::VariableLengthData());
          say("deleted");
        } else if (step == "register") {
          owner.object = rti->registerObjectInstance(owner.waiter);
          // The RTI does not announce an instance to the federate that registered it, so the flag
          // is set here and a later "discovered" step passes at once.
          owner.discovered = true;
          say("registered");
        } else if (step == "discovered") {
          until([&] { return owner.discovered; }, "the discovery");
          say("discovered");
        } else if (step == "divest") {
          rti->unconditionalAttributeOwnershipDivestiture(owner.object, attributes(field(1)));
        } else if (step == "divest-negotiated") {
          rti->negotiatedAttributeOwnershipDivestiture(owner.object, attributes(field(1)), tag(2));
        } else if (step == "confirm") {
          rti->confirmDivestiture(owner.object, attributes(field(1)), tag(2));
        } else if (step == "acquire") {
          rti->attributeOwnershipAcquisition(owner.object, attributes(field(1)), tag(2));
        } else if (step == "acquire-if-available") {
          rti->attributeOwnershipAcquisitionIfAvailable(owner.object, attributes(field(1)));
        } else if (step == "deny") {
          rti->attributeOwnershipReleaseDenied(owner.object, attributes(field(1)));
        } else if (step == "divest-if-wanted") {
          // Filled by the call with what was really given away, which may be less than was asked
          // for.
          rti1516e::AttributeHandleSet divested;
          rti->attributeOwnershipDivestitureIfWanted(owner.object, attributes(field(1)), divested);
          say("divested " + owner.names(divested));
        } else if (step == "cancel-divestiture") {
          rti->cancelNegotiatedAttributeOwnershipDivestiture(owner.object, attributes(field(1)));
        } else if (step == "cancel-acquisition") {
          rti->cancelAttributeOwnershipAcquisition(owner.object, attributes(field(1)));
        } else if (step == "expect") {
          const std::string line = field(1);
          // Each line told answers one expect.
          until(
              [&] {
                // Takes the oldest equal line and leaves the rest, so expects need not follow the
                // order of the callbacks. With "removed", "confirm PayRate", "removed" stored, two
                // "expect:removed" steps succeed and the confirm line remains. The search returns
                // right after erase, which invalidates the iterator.
                for (auto it = owner.lines.begin(); it != owner.lines.end(); ++it)
                  if (*it == line) {
                    owner.lines.erase(it);
                    return true;
                  }
                return false;
              },
              line);
        } else if (step == "query") {
          // Cleared before the query is sent, so the wait cannot end on the answer to an earlier
          // one.
          owner.answer.clear();
          rti->queryAttributeOwnership(owner.object, rti->getAttributeHandle(owner.waiter, wide(field(1))));
          until([&] { return !owner.answer.empty(); }, "the owner of " + field(1));
          say(owner.answer);
        } else if (step == "owns") {
          // Answered by the return value, so unlike "query" this step delivers no callbacks.
          const bool owns =
              rti->isAttributeOwnedByFederate(owner.object, rti->getAttributeHandle(owner.waiter, wide(field(1))));
          say("owns " + field(1) + (owns ? " yes" : " no"));
        } else if (step == "update-until") {
          const std::string file = field(1);
          unsigned count = 0;
          // The file is tested before each update, so one that already exists gives "updated 0".
          // If an update throws AttributeNotOwned, the step ends there with a "refused" line and
          // no count is written.
          while (::access(file.c_str(), F_OK) != 0) {
            rti1516e::AttributeHandleValueMap values;
            values[owner.payRate] = rti1516e::VariableLengthData(self.data(), self.size());
            rti->updateAttributeValues(owner.object, values, rti1516e::VariableLengthData());
            ++count;
            // Delivers callbacks between updates, so ownership requests are written down while the
            // loop runs, and paces the updates.
            rti->evokeMultipleCallbacks(0.01, 0.02);
          }
          say("updated " + std::to_string(count));
        } else if (step == "update-once") {
          rti1516e::AttributeHandleValueMap values;
          values[owner.payRate] = rti1516e::VariableLengthData(self.data(), self.size());
          rti->updateAttributeValues(owner.object, values, rti1516e::VariableLengthData());
          say("updated once");
        } else if (step == "reflected-from") {
          const std::string from = field(1);
          // Marks where new values begin: with three reflections stored, only index 3 onwards is
          // searched, so an older value from the same federate does not count.
          const std::size_t start = owner.reflections.size();
          until(
              [&] {
                for (std::size_t i = start; i < owner.reflections.size(); ++i)
                  if (owner.reflections[i] == from) return true;
                return false;
              },
              "a reflection from " + from);
          say("reflected from " + from);
        } else if (step == "resign") {
          // The script gives the action as the number of the enumerator, not as its name.
          const auto action = static_cast<rti1516e::ResignAction>(std::atoi(field(1).c_str()));
          try {
            // These two refusals are caught here so that they are written as "resign refused";
            // from the outer handlers FederateOwnsAttributes would appear as a plain "refused"
            // line, and OwnershipAcquisitionPending would end the program.
            rti->resignFederationExecution(action);
            say("resigned");
          } catch (const rti1516e::FederateOwnsAttributes&) {
            say("resign refused FederateOwnsAttributes");
          } catch (const rti1516e::OwnershipAcquisitionPending&) {
            say("resign refused OwnershipAcquisitionPending");
          }
        } else {
          fail("unknown step " + step);
        }
      } catch (const rti1516e::FederateOwnsAttributes& e) {
        // Only the exception types listed here count as a refusal the script may go on from. Other
        // RTI exceptions pass to the outer handler.
        say("refused FederateOwnsAttributes: " + narrow(e.what()));
      } catch (const rti1516e::AttributeNotOwned& e) {
        say("refused AttributeNotOwned: " + narrow(e.what()));
      } catch (const rti1516e::AttributeAlreadyBeingAcquired& e) {
        say("refused AttributeAlreadyBeingAcquired: " + narrow(e.what()));
      } catch (const rti1516e::AttributeDivestitureWasNotRequested& e) {
        say("refused AttributeDivestitureWasNotRequested: " + narrow(e.what()));
      } catch (const rti1516e::DeletePrivilegeNotHeld& e) {
        say("refused DeletePrivilegeNotHeld: " + narrow(e.what()));
      }
    }
  } catch (const rti1516e::Exception& e) {
    // Reached by failures before the loop, such as connecting, and by step exceptions not listed
    // above; the remaining steps are not run.
    fail(narrow(e.what()));
  }
  return 0;
}
