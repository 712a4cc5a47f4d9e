// A federate that advances logical time in lockstep with others: it joins, becomes regulating
// with the lookahead given, waits at a synchronization point until every member named is
// regulating, becomes constrained, and then advances step by step with time advance requests
// or next message requests. It writes one line per request and per grant with the monotonic
// clock in nanoseconds, so that tests can check every grant against the others' requests.
//
//   time_federate <evoked|immediate> <federation> <fom> <float|integer> <name> <members>
//                 <tar|nmr> <steps> <lookahead>
//
// <members> names every federate of the run, '+' between the names; the first one creates the
// federation, registers the synchronization point and destroys the federation at the end.
// Lines: "joined H", "regulating T", "constrained T", "request T NS", "grant T NS", "done".
// A failure writes "failed: ..." and ends with exit code 1.
#include "FederateSupport.h"

#include <RTI/time/HLAinteger64Interval.h>
#include <RTI/time/HLAinteger64Time.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

using namespace support;

long long nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The time of a step in the federation's implementation, and a time's value as text.
class Times {
 public:
  explicit Times(bool integer) : m_integer(integer) {}
  std::unique_ptr<rti1516e::LogicalTime> at(long long step) const {
    if (m_integer) return std::unique_ptr<rti1516e::LogicalTime>(new rti1516e::HLAinteger64Time(step));
    return std::unique_ptr<rti1516e::LogicalTime>(new rti1516e::HLAfloat64Time(static_cast<double>(step)));
  }
  std::unique_ptr<rti1516e::LogicalTimeInterval> interval(long long length) const {
    if (m_integer)
      return std::unique_ptr<rti1516e::LogicalTimeInterval>(new rti1516e::HLAinteger64Interval(length));
    return std::unique_ptr<rti1516e::LogicalTimeInterval>(
        new rti1516e::HLAfloat64Interval(static_cast<double>(length)));
  }
  long long value(const rti1516e::LogicalTime& time) const {
    if (m_integer) return static_cast<long long>(dynamic_cast<const rti1516e::HLAinteger64Time&>(time).getTime());
    return static_cast<long long>(dynamic_cast<const rti1516e::HLAfloat64Time&>(time).getTime());
  }
  const wchar_t* name() const { return m_integer ? L"HLAinteger64Time" : L"HLAfloat64Time"; }

 private:
  bool m_integer;
};

class Federate : public rti1516e::NullFederateAmbassador {
 public:
  explicit Federate(const Times& times) : m_times(times) {}

  void timeRegulationEnabled(rti1516e::LogicalTime const& time) override {
    say("regulating " + std::to_string(m_times.value(time)));
    regulating = true;
  }
  void timeConstrainedEnabled(rti1516e::LogicalTime const& time) override {
    say("constrained " + std::to_string(m_times.value(time)));
    constrained = true;
  }
  void timeAdvanceGrant(rti1516e::LogicalTime const& time) override {
    const long long at = nowNs();
    granted = m_times.value(time);
    say("grant " + std::to_string(granted.load()) + " " + std::to_string(at));
    ++grants;
  }
  void announceSynchronizationPoint(std::wstring const& label, rti1516e::VariableLengthData const&) override {
    if (label == L"regulating") announced = true;
  }
  void federationSynchronized(std::wstring const& label, rti1516e::FederateHandleSet const&) override {
    if (label == L"regulating") synchronized = true;
  }

  std::atomic<bool> regulating{false}, constrained{false}, announced{false}, synchronized{false};
  std::atomic<long long> granted{0};
  std::atomic<unsigned> grants{0};

 private:
  const Times& m_times;
};

class Run {
 public:
  Run(rti1516e::RTIambassador& rti, bool evoked) : m_rti(rti), m_evoked(evoked) {}

  // Delivers callbacks until the condition holds; throws after a minute.
  template <typename Done>
  void until(Done done, const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("timed out waiting for " + what);
      if (m_evoked)
        m_rti.evokeCallback(0.05);
      else
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

 private:
  rti1516e::RTIambassador& m_rti;
  bool m_evoked;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 10) {
    std::fprintf(stderr,
                 "usage: time_federate <evoked|immediate> <federation> <fom> <float|integer> <name> <members> "
                 "<tar|nmr> <steps> <lookahead>\n");
    return 2;
  }
  const bool evoked = std::strcmp(argv[1], "evoked") == 0;
  const std::wstring federation = wide(argv[2]);
  const std::wstring fom = wide(argv[3]);
  const Times times(std::strcmp(argv[4], "integer") == 0);
  const std::string name = argv[5];
  const std::vector<std::string> members = split(argv[6], '+');
  const bool nextMessage = std::strcmp(argv[7], "nmr") == 0;
  const long long steps = std::atoll(argv[8]);
  const long long lookahead = std::atoll(argv[9]);
  const bool leader = !members.empty() && members.front() == name;

  Federate federate(times);
  try {
    rti1516e::RTIambassadorFactory factory;
    std::unique_ptr<rti1516e::RTIambassador> rti = factory.createRTIambassador();
    rti->connect(federate, evoked ? rti1516e::HLA_EVOKED : rti1516e::HLA_IMMEDIATE);
    Run run(*rti, evoked);
    if (leader) {
      try {
        rti->createFederationExecution(federation, std::vector<std::wstring>{fom}, times.name());
      } catch (const rti1516e::FederationExecutionAlreadyExists&) {
      }
    }
    // The others wait for the leader's federation.
    rti1516e::FederateHandle self;
    run.until(
        [&] {
          try {
            self = rti->joinFederationExecution(wide(name), L"stepper", federation, std::vector<std::wstring>());
            return true;
          } catch (const rti1516e::FederationExecutionDoesNotExist&) {
            return false;
          }
        },
        "the federation");
    say("joined " + narrow(self.toString()));

    std::unique_ptr<rti1516e::LogicalTimeInterval> interval = times.interval(lookahead);
    rti->enableTimeRegulation(*interval);
    run.until([&] { return federate.regulating.load(); }, "regulation");

    // Every member regulating before anyone advances: otherwise the first would run alone.
    for (const std::string& other : members)
      run.until(
          [&] {
            try {
              rti->getFederateHandle(wide(other));
              return true;
            } catch (const rti1516e::NameNotFound&) {
              return false;
            }
          },
          "member " + other);
    if (leader) rti->registerFederationSynchronizationPoint(L"regulating", rti1516e::VariableLengthData());
    run.until([&] { return federate.announced.load(); }, "the announcement");
    rti->synchronizationPointAchieved(L"regulating");
    run.until([&] { return federate.synchronized.load(); }, "the synchronization");

    rti->enableTimeConstrained();
    run.until([&] { return federate.constrained.load(); }, "constraint");

    for (long long step = 1; step <= steps; ++step) {
      std::unique_ptr<rti1516e::LogicalTime> time = times.at(step);
      const unsigned before = federate.grants.load();
      say("request " + std::to_string(step) + " " + std::to_string(nowNs()));
      if (nextMessage)
        rti->nextMessageRequest(*time);
      else
        rti->timeAdvanceRequest(*time);
      run.until([&] { return federate.grants.load() > before; }, "the grant of " + std::to_string(step));
      if (federate.granted.load() != step)
        throw std::runtime_error("granted " + std::to_string(federate.granted.load()) + " for a request of " +
                                 std::to_string(step));
    }

    rti->resignFederationExecution(rti1516e::NO_ACTION);
    if (leader)
      run.until(
          [&] {
            try {
              rti->destroyFederationExecution(federation);
              return true;
            } catch (const rti1516e::FederatesCurrentlyJoined&) {
              return false;
            }
          },
          "the others' resignation");
    rti->disconnect();
    say("done");
  } catch (const rti1516e::Exception& e) {
    say("failed: " + narrow(e.what()));
    return 1;
  } catch (const std::exception& e) {
    say(std::string("failed: ") + e.what());
    return 1;
  }
  return 0;
}
