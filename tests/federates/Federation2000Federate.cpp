// A federate of the 2000 interface that runs a script of federation-management steps, one per
// argument, and writes one line per step and per callback, so that tests can follow several
// federates at once.
//
//   federation2000_federate <immediate|evoked> <step>...
//
// Steps (fields separated by ':'):
//   create:<federation>:<document>     destroy:<federation>     list
//   join:<federation>:<name>:<type>    resign:<action 0..5>     disconnect    connect
//   see:<name>      waits until the federate knows that name, then writes its handle and name
//   gone:<name>     waits until the name is no longer known
//   register:<label>[:<names, '+' between>]     registered:<label>     announced:<label>
//   achieve:<label>                synchronized:<label>
//   advise          turns the object class and interaction relevance advisories on
//   publish:<class>:<attributes, '+' between>     unpublish:<class>
//   subscribe:<class>:<attributes, '+' between>   unsubscribe:<class>
//   publishInteraction:<class>     subscribeInteraction:<class>    unsubscribeInteraction:<class>
//   started:<class>  stopped:<class>  on:<interaction class>  off:<interaction class>
//                   wait for the advisory of that class
//   await:<file>    waits until the file exists        say:<text>    settle:<ms>
//   expect:<Exception>:<step...>   the step must fail with that exception (its text follows, "said")
// Callbacks are delivered while a step waits; each writes its own line. A step that fails
// unexpectedly ends the program with exit code 1.
#include <RTI/RTI1516.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "FederateSupport.h"

namespace {

using support::narrow;
using support::wide;
using support::split;
using support::say;
using support::exceptionName;

class Federate : public rti1516::NullFederateAmbassador {
 public:
  void connectionLost() override { note("connectionLost"); }
  // The names alone, each once, in ascending order; written "name=" as the 2010 federate's lines.
  void reportFederationExecutions(std::set<std::wstring> const& names) override {
    std::string line = "list";
    for (const auto& name : names) line += " " + narrow(name) + "=";
    note(line);
  }
  void synchronizationPointRegistrationSucceeded(std::wstring const& label) override {
    note("registered " + narrow(label));
  }
  void synchronizationPointRegistrationFailed(std::wstring const& label,
                                              rti1516::SynchronizationFailureReason reason) override {
    note("not registered " + narrow(label) + " " + std::to_string(static_cast<int>(reason)));
  }
  void announceSynchronizationPoint(std::wstring const& label, rti1516::VariableLengthData const& tag) override {
    note("announced " + narrow(label) + " " + std::string(static_cast<const char*>(tag.data()), tag.size()));
  }
  void federationSynchronized(std::wstring const& label) override { note("synchronized " + narrow(label)); }
  void startRegistrationForObjectClass(rti1516::ObjectClassHandle theClass) override {
    note("start " + narrow(theClass.toString()));
  }
  void stopRegistrationForObjectClass(rti1516::ObjectClassHandle theClass) override {
    note("stop " + narrow(theClass.toString()));
  }
  void turnInteractionsOn(rti1516::InteractionClassHandle theHandle) override {
    note("on " + narrow(theHandle.toString()));
  }
  void turnInteractionsOff(rti1516::InteractionClassHandle theHandle) override {
    note("off " + narrow(theHandle.toString()));
  }

  // Takes the first unseen callback line that starts with the prefix; false when none.
  bool take(const std::string& prefix, std::string& line) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_unseen.begin(); it != m_unseen.end(); ++it) {
      if (it->compare(0, prefix.size(), prefix) != 0) continue;
      line = *it;
      m_unseen.erase(it);
      return true;
    }
    return false;
  }

 private:
  void note(const std::string& line) {
    say(line);
    std::lock_guard<std::mutex> lock(m_lock);
    m_unseen.push_back(line);
  }
  std::mutex m_lock;
  std::deque<std::string> m_unseen;
};

class Script {
 public:
  Script(rti1516::RTIambassador& rti, Federate& federate, bool evoked)
      : m_rti(rti), m_federate(federate), m_evoked(evoked) {}

  // Lets callbacks come for a while.
  void pause(int milliseconds) {
    if (m_evoked) {
      const double seconds = milliseconds / 1000.0;
      m_rti.evokeMultipleCallbacks(seconds, seconds);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
  }

  // Delivers callbacks until the condition holds; throws after 30 s.
  void until(const std::function<bool()>& done, const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("timed out waiting for " + what);
      pause(20);
    }
  }

  void callback(const std::string& prefix) {
    std::string line;
    until([&] { return m_federate.take(prefix, line); }, prefix);
  }

  void run(const std::vector<std::string>& f) {
    const std::string& verb = f[0];
    auto field = [&](std::size_t i) { return i < f.size() ? f[i] : std::string(); };
    if (verb == "create") {
      m_rti.createFederationExecution(wide(field(1)), wide(field(2)));
    } else if (verb == "destroy") {
      m_rti.destroyFederationExecution(wide(field(1)));
    } else if (verb == "list") {
      m_rti.listFederationExecutions();
      callback("list");
    } else if (verb == "join") {
      const rti1516::FederateHandle handle = m_rti.joinFederationExecution(wide(field(3)), wide(field(1)), wide(field(2)));
      say("joined " + narrow(handle.toString()) + " named " + narrow(m_rti.getFederateName(handle)));
    } else if (verb == "resign") {
      m_rti.resignFederationExecution(static_cast<rti1516::ResignAction>(std::atoi(field(1).c_str())));
    } else if (verb == "disconnect") {
      m_rti.disconnect();
    } else if (verb == "connect") {
      m_rti.connect(m_federate, L"", m_evoked ? rti1516::HLA_EVOKED : rti1516::HLA_IMMEDIATE);
    } else if (verb == "see") {
      rti1516::FederateHandle handle;
      until(
          [&] {
            try {
              handle = m_rti.getFederateHandle(wide(field(1)));
              return true;
            } catch (const rti1516::NameNotFound&) {
              return false;
            }
          },
          "member " + field(1));
      say("sees " + field(1) + " " + narrow(handle.toString()) + " named " + narrow(m_rti.getFederateName(handle)));
    } else if (verb == "gone") {
      until(
          [&] {
            try {
              m_rti.getFederateHandle(wide(field(1)));
              return false;
            } catch (const rti1516::NameNotFound&) {
              return true;
            }
          },
          "the leave of " + field(1));
      say("gone " + field(1));
    } else if (verb == "register") {
      const rti1516::VariableLengthData tag(field(1).data(), field(1).size());
      if (f.size() > 2) {
        rti1516::FederateHandleSet set;
        for (const std::string& name : split(field(2), '+')) set.insert(m_rti.getFederateHandle(wide(name)));
        m_rti.registerFederationSynchronizationPoint(wide(field(1)), tag, set);
      } else {
        m_rti.registerFederationSynchronizationPoint(wide(field(1)), tag);
      }
    } else if (verb == "registered") {
      std::string line;
      until([&] {
        return m_federate.take("registered " + field(1), line) || m_federate.take("not registered " + field(1) + " ", line);
      }, "the registration of " + field(1));
    } else if (verb == "announced") {
      callback("announced " + field(1) + " ");
    } else if (verb == "achieve") {
      m_rti.synchronizationPointAchieved(wide(field(1)));
    } else if (verb == "synchronized") {
      callback("synchronized " + field(1));
    } else if (verb == "advise") {
      // Whatever the document's switches, both are on from here.
      try {
        m_rti.enableObjectClassRelevanceAdvisorySwitch();
      } catch (const rti1516::ObjectClassRelevanceAdvisorySwitchIsOn&) {
      }
      try {
        m_rti.enableInteractionRelevanceAdvisorySwitch();
      } catch (const rti1516::InteractionRelevanceAdvisorySwitchIsOn&) {
      }
    } else if (verb == "publish" || verb == "subscribe") {
      const rti1516::ObjectClassHandle objectClass = m_rti.getObjectClassHandle(wide(field(1)));
      rti1516::AttributeHandleSet attributes;
      for (const std::string& name : split(field(2), '+'))
        attributes.insert(m_rti.getAttributeHandle(objectClass, wide(name)));
      if (verb == "publish")
        m_rti.publishObjectClassAttributes(objectClass, attributes);
      else
        m_rti.subscribeObjectClassAttributes(objectClass, attributes);
    } else if (verb == "unpublish") {
      m_rti.unpublishObjectClass(m_rti.getObjectClassHandle(wide(field(1))));
    } else if (verb == "unsubscribe") {
      m_rti.unsubscribeObjectClass(m_rti.getObjectClassHandle(wide(field(1))));
    } else if (verb == "publishInteraction") {
      m_rti.publishInteractionClass(m_rti.getInteractionClassHandle(wide(field(1))));
    } else if (verb == "subscribeInteraction") {
      m_rti.subscribeInteractionClass(m_rti.getInteractionClassHandle(wide(field(1))));
    } else if (verb == "unsubscribeInteraction") {
      m_rti.unsubscribeInteractionClass(m_rti.getInteractionClassHandle(wide(field(1))));
    } else if (verb == "started" || verb == "stopped") {
      const rti1516::ObjectClassHandle objectClass = m_rti.getObjectClassHandle(wide(field(1)));
      callback((verb == "started" ? "start " : "stop ") + narrow(objectClass.toString()));
    } else if (verb == "on" || verb == "off") {
      const rti1516::InteractionClassHandle interaction = m_rti.getInteractionClassHandle(wide(field(1)));
      callback(verb + " " + narrow(interaction.toString()));
    } else if (verb == "await") {
      until([&] { return ::access(field(1).c_str(), F_OK) == 0; }, field(1));
    } else if (verb == "say") {
      say(field(1));
      return;
    } else if (verb == "settle") {
      pause(std::atoi(field(1).c_str()));
      return;
    } else if (verb == "expect") {
      const std::vector<std::string> rest(f.begin() + 2, f.end());
      std::string got = "nothing", text;
      try {
        run(rest);
      } catch (const rti1516::Exception& e) {
        got = exceptionName(e);
        text = narrow(e.what());
      }
      say(join(rest) + " refused " + got);
      if (got != "nothing") say(join(rest) + " said " + text);
      if (got != field(1)) throw std::runtime_error("expected " + field(1));
      return;
    } else {
      throw std::runtime_error("unknown step " + verb);
    }
    say("ok " + join(f));
  }

  static std::string join(const std::vector<std::string>& f) {
    std::string all;
    for (std::size_t i = 0; i < f.size(); ++i) all += (i ? ":" : "") + f[i];
    return all;
  }

 private:
  rti1516::RTIambassador& m_rti;
  Federate& m_federate;
  bool m_evoked;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: federation2000_federate <immediate|evoked> <step>...\n");
    return 2;
  }
  const bool evoked = std::strcmp(argv[1], "evoked") == 0;
  Federate federate;
  try {
    rti1516::RTIambassadorFactory factory;
    std::vector<std::wstring> arguments;
    std::unique_ptr<rti1516::RTIambassador> rti = factory.createRTIambassador(arguments);
    rti->connect(federate, L"", evoked ? rti1516::HLA_EVOKED : rti1516::HLA_IMMEDIATE);
    Script script(*rti, federate, evoked);
    for (int i = 2; i < argc; ++i) script.run(split(argv[i], ':'));
    try {
      rti->disconnect();
    } catch (const rti1516::NotConnected&) {
      // The script disconnected already.
    }
    rti.reset();
    say("done");
  } catch (const rti1516::Exception& e) {
    say("exception " + exceptionName(e) + ": " + narrow(e.what()));
    return 1;
  } catch (const std::exception& e) {
    say(std::string("failed: ") + e.what());
    return 1;
  }
  return 0;
}
