// A federate that runs a script of steps, one per argument, about federations made of several
// FOM modules: what the switches of the FDD are, and the interactions and object classes of
// modules that came with a later member, used the moment the member is seen.
//
//   modules_federate <step>...
//
// Steps (fields separated by ':', module lists by '+'):
//   create:<federation>:<modules>     join:<federation>:<name>:<type>[:<modules>]
//   see:<name>        waits until the federate knows that name
//   switches          writes the automatic resign directive and the advisory switches
//   publish:<interaction>      subscribe:<interaction>
//   send:<interaction>:<parameter>:<count>   sends count interactions, numbered from 0
//   receive:<interaction>:<count>           waits for count of them, in order and complete
//   register:<label>  announced:<label>  achieve:<label>  synchronized:<label>
//   resign            destroy:<federation>    settle:<ms>
// Callbacks are evoked while a step waits. A step that fails ends the program with exit code 1.
#include <RTI/RTI1516.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FederateSupport.h"

namespace {

using support::data;
using support::exceptionName;
using support::narrow;
using support::say;
using support::split;
using support::textOf;
using support::wide;

// Runs the command-line steps strictly in order over one RTI connection that uses the evoked
// callback model. Federate only records what callbacks bring; Script makes the RTI calls and, in
// its waiting steps, reads those records through until(), which evokes callbacks between two
// looks. Callbacks are therefore delivered on the main thread, and the shared containers need no
// lock. Records are never removed, so an announcement or interaction delivered during an earlier
// wait still counts for a later step.
class Federate : public rti1516e::NullFederateAmbassador {
 public:
  void announceSynchronizationPoint(std::wstring const& label, rti1516e::VariableLengthData const&) override {
    announced.insert(narrow(label));
  }
  void federationSynchronized(std::wstring const& label, rti1516e::FederateHandleSet const&) override {
    synchronized.insert(narrow(label));
  }
  void receiveInteraction(rti1516e::InteractionClassHandle theClass, rti1516e::ParameterHandleValueMap const& values,
                          rti1516e::VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                          rti1516e::SupplementalReceiveInfo) override {
    std::vector<std::string>& list = received[theClass];
    // An interaction without parameters is kept as an empty string: it counts as an arrival, but
    // can never equal the number that the receive step expects. With several parameters, only the
    // first in handle order is kept.
    list.push_back(values.empty() ? std::string() : textOf(values.begin()->second));
  }

  std::set<std::string> announced, synchronized;
  std::map<rti1516e::InteractionClassHandle, std::vector<std::string>> received;
};

class Script {
 public:
  Script(rti1516e::RTIambassador& rti, Federate& federate) : m_rti(rti), m_federate(federate) {}

  // The condition is tested before anything is evoked, so one that already holds returns at once
  // and delivers no callback. The 30 seconds apply to each wait, not to the whole script, and an
  // exception thrown by the condition ends the wait.
  void until(const std::function<bool()>& done, const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("timed out waiting for " + what);
      m_rti.evokeMultipleCallbacks(0.02, 0.05);
    }
  }

  static std::vector<std::wstring> modules(const std::string& list) {
    std::vector<std::wstring> out;
    // A join without a module field arrives here as an empty string and must give no modules, not
    // one module with an empty name.
    if (list.empty()) return out;
    for (const std::string& m : split(list, '+')) out.push_back(wide(m));
    return out;
  }

  // Whether an advisory switch is on: enabling one that is on is refused.
  template <typename IsOn>
  bool probe(void (rti1516e::RTIambassador::*enable)(), void (rti1516e::RTIambassador::*disable)()) {
    try {
      (m_rti.*enable)();
    } catch (const IsOn&) {
      // The refused call changed nothing. In the other case the enable succeeded and is undone
      // below, so the switch ends as it was found either way.
      return true;
    }
    (m_rti.*disable)();
    return false;
  }

  void run(const std::vector<std::string>& f) {
    const std::string& verb = f[0];
    // A missing trailing field reads as empty: join:F:a:T has four fields, so field(4) gives an
    // empty module list.
    auto field = [&](std::size_t i) { return i < f.size() ? f[i] : std::string(); };
    if (verb == "create") {
      m_rti.createFederationExecution(wide(field(1)), modules(field(2)));
    } else if (verb == "join") {
      // The script names the federation first, while this call takes the federate name and type
      // before it.
      m_rti.joinFederationExecution(wide(field(2)), wide(field(3)), wide(field(1)), modules(field(4)));
    } else if (verb == "see") {
      until(
          [&] {
            try {
              m_rti.getFederateHandle(wide(field(1)));
              return true;
            } catch (const rti1516e::NameNotFound&) {
              // Only an unknown name means "not yet"; another exception leaves the wait and ends
              // the program.
              return false;
            }
          },
          "member " + field(1));
    } else if (verb == "switches") {
      using R = rti1516e::RTIambassador;
      say("directive " + std::to_string(static_cast<int>(m_rti.getAutomaticResignDirective())));
      say(std::string("object class relevance ") +
          (probe<rti1516e::ObjectClassRelevanceAdvisorySwitchIsOn>(&R::enableObjectClassRelevanceAdvisorySwitch,
                                                                   &R::disableObjectClassRelevanceAdvisorySwitch)
               ? "on"
               : "off"));
      say(std::string("interaction relevance ") +
          (probe<rti1516e::InteractionRelevanceAdvisorySwitchIsOn>(&R::enableInteractionRelevanceAdvisorySwitch,
                                                                   &R::disableInteractionRelevanceAdvisorySwitch)
               ? "on"
               : "off"));
      say(std::string("attribute scope ") +
          (probe<rti1516e::AttributeScopeAdvisorySwitchIsOn>(&R::enableAttributeScopeAdvisorySwitch,
                                                             &R::disableAttributeScopeAdvisorySwitch)
               ? "on"
               : "off"));
    } else if (verb == "publish") {
      m_rti.publishInteractionClass(m_rti.getInteractionClassHandle(wide(field(1))));
    } else if (verb == "subscribe") {
      m_rti.subscribeInteractionClass(m_rti.getInteractionClassHandle(wide(field(1))));
    } else if (verb == "send") {
      const rti1516e::InteractionClassHandle cls = m_rti.getInteractionClassHandle(wide(field(1)));
      const rti1516e::ParameterHandle parameter = m_rti.getParameterHandle(cls, wide(field(2)));
      // Text that is not a number gives 0, and then nothing is sent.
      const int count = std::atoi(field(3).c_str());
      for (int i = 0; i < count; ++i) {
        rti1516e::ParameterHandleValueMap values;
        values[parameter] = data(std::to_string(i));
        m_rti.sendInteraction(cls, values, data(""));
      }
    } else if (verb == "receive") {
      const rti1516e::InteractionClassHandle cls = m_rti.getInteractionClassHandle(wide(field(1)));
      const std::size_t count = static_cast<std::size_t>(std::atoi(field(2).c_str()));
      // Waits for at least count arrivals; the size check after the loop rejects a surplus.
      // Indexing the map also creates an empty list, so a count of 0 works for a class that
      // received nothing.
      until([&] { return m_federate.received[cls].size() >= count; }, field(2) + " " + field(1));
      const std::vector<std::string>& got = m_federate.received[cls];
      // With a count of 3, the arrivals 0, 2, 1 fail at index 1 as "interaction 1 was 2". The list
      // keeps growing over the whole script, so a second receive of the same class counts again
      // from its first interaction.
      for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != std::to_string(i))
          throw std::runtime_error("interaction " + std::to_string(i) + " was " + got[i]);
      if (got.size() != count) throw std::runtime_error(std::to_string(got.size()) + " interactions came");
    } else if (verb == "register") {
      m_rti.registerFederationSynchronizationPoint(wide(field(1)), data(field(1)));
    } else if (verb == "announced") {
      until([&] { return m_federate.announced.count(field(1)) != 0; }, "the announcement of " + field(1));
    } else if (verb == "achieve") {
      // The RTI accepts this only for a point already announced to this federate, so an announced
      // step belongs before it.
      m_rti.synchronizationPointAchieved(wide(field(1)));
    } else if (verb == "synchronized") {
      until([&] { return m_federate.synchronized.count(field(1)) != 0; }, "the synchronization of " + field(1));
    } else if (verb == "resign") {
      m_rti.resignFederationExecution(rti1516e::NO_ACTION);
    } else if (verb == "destroy") {
      until(
          [&] {
            try {
              m_rti.destroyFederationExecution(wide(field(1)));
              return true;
            } catch (const rti1516e::FederatesCurrentlyJoined&) {
              // Other members are still joined, so the destruction is tried again after the next
              // round of callbacks. A federation that no longer exists raises a different
              // exception and ends the program.
              return false;
            }
          },
          "the others to resign");
    } else if (verb == "settle") {
      // Sleeps without evoking, so callbacks that come due meanwhile wait for a later step that
      // evokes.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(field(1).c_str())));
    } else {
      throw std::runtime_error("unknown step " + verb);
    }
    // Reached only when the step did not throw, so the echoed line tells a reader of the output
    // that the step is complete.
    std::string all;
    for (std::size_t i = 0; i < f.size(); ++i) all += (i ? ":" : "") + f[i];
    say("ok " + all);
  }

 private:
  // Both objects belong to main and must outlive the script.
  rti1516e::RTIambassador& m_rti;
  Federate& m_federate;
};

}  // namespace

int main(int argc, char** argv) {
  // Declared before the ambassador, so it is destroyed after it and stays valid as the callback
  // target.
  Federate federate;
  try {
    rti1516e::RTIambassadorFactory factory;
    std::unique_ptr<rti1516e::RTIambassador> rti = factory.createRTIambassador();
    rti->connect(federate, rti1516e::HLA_EVOKED);
    Script script(*rti, federate);
    for (int i = 1; i < argc; ++i) script.run(split(argv[i], ':'));
    // The RTI refuses to disconnect a joined federate, so a script that joins must also resign, or
    // the run ends with exit code 1.
    rti->disconnect();
    rti.reset();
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
