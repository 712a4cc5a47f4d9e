// A federate that runs a script of federation-management steps, one per argument, and writes
// one line per step and per callback, so that tests can follow several federates at once.
//
//   federation_federate <immediate|evoked> <step>...
//
// Steps (fields separated by ':', module lists by '+', federate names by '+'):
//   create:<federation>:<modules>[:<time>]     destroy:<federation>     list
//   join:<federation>:<name>:<type>[:<modules>] (an empty name joins without one)
//   resign:<action 0..5>                        directive:<action 0..5>
//   see:<name>      waits until the federate knows that name, then writes its handle and name
//   gone:<name>     waits until the name is no longer known
//   register:<label>[:<names>]     registered:<label>     announced:<label>
//   achieve:<label>                synchronized:<label>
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

class Federate : public rti1516e::NullFederateAmbassador {
 public:
  void connectionLost(std::wstring const& faultDescription) override { note("connectionLost " + narrow(faultDescription)); }
  void reportFederationExecutions(rti1516e::FederationExecutionInformationVector const& list) override {
    std::string line = "list";
    for (const auto& e : list)
      line += " " + narrow(e.federationExecutionName) + "=" + narrow(e.logicalTimeImplementationName);
    note(line);
  }
  void synchronizationPointRegistrationSucceeded(std::wstring const& label) override {
    note("registered " + narrow(label));
  }
  void synchronizationPointRegistrationFailed(std::wstring const& label,
                                              rti1516e::SynchronizationPointFailureReason reason) override {
    note("not registered " + narrow(label) + " " + std::to_string(static_cast<int>(reason)));
  }
  void announceSynchronizationPoint(std::wstring const& label, rti1516e::VariableLengthData const& tag) override {
    note("announced " + narrow(label) + " " + std::string(static_cast<const char*>(tag.data()), tag.size()));
  }
  void federationSynchronized(std::wstring const& label, rti1516e::FederateHandleSet const& failed) override {
    note("synchronized " + narrow(label) + " failed " + std::to_string(failed.size()));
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
  Script(rti1516e::RTIambassador& rti, Federate& federate, bool evoked)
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

  std::vector<std::wstring> modules(const std::string& list) {
    std::vector<std::wstring> out;
    if (list.empty()) return out;
    for (const std::string& m : split(list, '+')) out.push_back(wide(m));
    return out;
  }

  void run(const std::vector<std::string>& f) {
    const std::string& verb = f[0];
    auto field = [&](std::size_t i) { return i < f.size() ? f[i] : std::string(); };
    if (verb == "create") {
      if (f.size() > 3)
        m_rti.createFederationExecution(wide(field(1)), modules(field(2)), wide(field(3)));
      else
        m_rti.createFederationExecution(wide(field(1)), modules(field(2)));
    } else if (verb == "destroy") {
      m_rti.destroyFederationExecution(wide(field(1)));
    } else if (verb == "list") {
      m_rti.listFederationExecutions();
      callback("list");
    } else if (verb == "join") {
      rti1516e::FederateHandle handle =
          field(2).empty()
              ? m_rti.joinFederationExecution(wide(field(3)), wide(field(1)), modules(field(4)))
              : m_rti.joinFederationExecution(wide(field(2)), wide(field(3)), wide(field(1)), modules(field(4)));
      say("joined " + narrow(handle.toString()) + " named " + narrow(m_rti.getFederateName(handle)));
    } else if (verb == "resign") {
      m_rti.resignFederationExecution(static_cast<rti1516e::ResignAction>(std::atoi(field(1).c_str())));
    } else if (verb == "directive") {
      m_rti.setAutomaticResignDirective(static_cast<rti1516e::ResignAction>(std::atoi(field(1).c_str())));
    } else if (verb == "see") {
      rti1516e::FederateHandle handle;
      until(
          [&] {
            try {
              handle = m_rti.getFederateHandle(wide(field(1)));
              return true;
            } catch (const rti1516e::NameNotFound&) {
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
            } catch (const rti1516e::NameNotFound&) {
              return true;
            }
          },
          "the leave of " + field(1));
      say("gone " + field(1));
    } else if (verb == "register") {
      const rti1516e::VariableLengthData tag(field(1).data(), field(1).size());
      if (f.size() > 2) {
        rti1516e::FederateHandleSet set;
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
      callback("synchronized " + field(1) + " ");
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
      } catch (const rti1516e::Exception& e) {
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
  rti1516e::RTIambassador& m_rti;
  Federate& m_federate;
  bool m_evoked;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: federation_federate <immediate|evoked> <step>...\n");
    return 2;
  }
  const bool evoked = std::strcmp(argv[1], "evoked") == 0;
  Federate federate;
  try {
    rti1516e::RTIambassadorFactory factory;
    std::unique_ptr<rti1516e::RTIambassador> rti = factory.createRTIambassador();
    rti->connect(federate, evoked ? rti1516e::HLA_EVOKED : rti1516e::HLA_IMMEDIATE);
    Script script(*rti, federate, evoked);
    for (int i = 2; i < argc; ++i) script.run(split(argv[i], ':'));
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
