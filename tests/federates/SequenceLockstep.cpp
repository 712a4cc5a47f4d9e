// A lockstep federate that numbers what it sends and accounts for every number it receives:
// regulating (lookahead 1) and constrained, it rings the Bell once per step, time-stamp ordered
// at step i, and asks for an advance to i. Every Bell of another member is told apart by its
// sender and number, so that a loss, a repeat or a message behind a grant is found whatever
// step it belongs to.
//
//   sequence_lockstep_federate <federation> <fdd|-> <name> <members> <steps>
//
// The federate given a document creates the federation and destroys it at the end; "-" joins
// only. After the last grant the members synchronize, then each waits until every Bell of the
// others has come (or until none has come for the linger time, 20 s), and writes
//   "received R of E; missing M [ranges]; twice T; late L [ranges]; grants G"
// where late counts Bells that came at or behind the grant in force when they came, and
// ranges name the numbers (late: "n@grant", those furthest behind first). A failure writes "failed: ..." and exits 1.
#include "FederateSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace support;

class Federate : public hla::NullFederateAmbassador {
 public:
  hla::ParameterHandle ring;
  std::string self;

  void timeRegulationEnabled(hla::LogicalTime const&) override { regulating = true; }
  void timeConstrainedEnabled(hla::LogicalTime const&) override { constrained = true; }
  void timeAdvanceGrant(hla::LogicalTime const& time) override {
    grantedAt = timeOf(time);
    ++grants;
  }
  void announceSynchronizationPoint(std::wstring const& label, hla::VariableLengthData const&) override {
    announced.insert(label);
  }
  void federationSynchronized(std::wstring const& label, hla::FederateHandleSet const&) override {
    synchronized.insert(label);
  }
  void turnInteractionsOn(hla::InteractionClassHandle) override { interactionsOn = true; }

  void receiveInteraction(hla::InteractionClassHandle, hla::ParameterHandleValueMap const& values,
                          hla::VariableLengthData const&, hla::OrderType, hla::TransportationType,
                          hla::SupplementalReceiveInfo) override {
    note(values, -1);
  }
  void receiveInteraction(hla::InteractionClassHandle, hla::ParameterHandleValueMap const& values,
                          hla::VariableLengthData const&, hla::OrderType, hla::TransportationType,
                          hla::LogicalTime const& time, hla::OrderType, hla::SupplementalReceiveInfo) override {
    note(values, timeOf(time));
  }
  void receiveInteraction(hla::InteractionClassHandle, hla::ParameterHandleValueMap const& values,
                          hla::VariableLengthData const&, hla::OrderType, hla::TransportationType,
                          hla::LogicalTime const& time, hla::OrderType, hla::MessageRetractionHandle,
                          hla::SupplementalReceiveInfo) override {
    note(values, timeOf(time));
  }

  std::atomic<bool> regulating{false}, constrained{false};
  bool interactionsOn = false;
  long grants = 0;
  double grantedAt = 0;
  std::set<std::wstring> announced, synchronized;
  // Per sender: the numbers received; and the Bells that came behind a grant (number, grant).
  std::map<std::string, std::set<long>> received;
  std::vector<std::pair<long, long>> late;
  long twice = 0, total = 0;

 private:
  void note(hla::ParameterHandleValueMap const& values, double t) {
    auto it = values.find(ring);
    if (it == values.end()) return;
    const std::string text = textOf(it->second);
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return;
    const std::string sender = text.substr(0, colon);
    const long n = std::atol(text.c_str() + colon + 1);
    ++total;
    if (!received[sender].insert(n).second) ++twice;
    if (grants > 0 && t >= 0 && t <= grantedAt) late.emplace_back(n, static_cast<long>(grantedAt));
  }
};

// "a-b c" for the numbers of a sorted list.
std::string ranges(const std::vector<long>& numbers) {
  std::string out;
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    if (!out.empty()) out += ' ';
    out += std::to_string(numbers[i]);
    if (j > i) out += '-' + std::to_string(numbers[j]);
    i = j + 1;
  }
  return out;
}

int run(const std::string& federationName, const std::string& fdd, const std::string& name, long members,
        long steps) {
  Federate f;
  f.self = name;
  const std::wstring federation = wide(federationName);
  const bool creator = fdd != "-";
  std::unique_ptr<hla::RTIambassador> rti;
  rti = hla::RTIambassadorFactory().createRTIambassador();
  rti->connect(f, hla::HLA_EVOKED);
  if (creator) try {
      rti->createFederationExecution(federation, std::vector<std::wstring>{wide(fdd)}, L"HLAfloat64Time");
    } catch (const hla::FederationExecutionAlreadyExists&) {
    }
  Runner<Federate> run(*rti, f);
  run.until(
      [&] {
        try {
          rti->joinFederationExecution(wide(name), L"dock", federation);
          return true;
        } catch (const hla::FederationExecutionDoesNotExist&) {
          return false;
        }
      },
      "the federation");
  const hla::InteractionClassHandle bell = rti->getInteractionClassHandle(L"Bell");
  f.ring = rti->getParameterHandle(bell, L"Ring");
  rti->enableAsynchronousDelivery();
  // The interaction relevance advisory switch is on from the join.
  rti->publishInteractionClass(bell);
  rti->subscribeInteractionClass(bell, true);
  rti->enableTimeRegulation(*makeInterval(1.0));
  run.until([&] { return f.regulating.load(); }, "regulation");
  rti->enableTimeConstrained();
  run.until([&] { return f.constrained.load(); }, "constraint");
  run.until([&] { return f.interactionsOn; }, "a subscriber of the Bell");
  run.synchronize(L"ready", creator);

  for (long i = 1; i <= steps; ++i) {
    const std::unique_ptr<hla::LogicalTime> at = makeTime(static_cast<double>(i));
    rti->sendInteraction(bell, hla::ParameterHandleValueMap{{f.ring, data(name + ":" + std::to_string(i))}},
                         data("step"), *at);
    const long before = f.grants;
    rti->timeAdvanceRequest(*at);
    run.until([&] { return f.grants > before; }, "the grant of step " + std::to_string(i));
  }
  rti->disableTimeConstrained();
  rti->disableTimeRegulation();
  run.synchronize(L"sent", creator);
  // Whatever is still on its way comes now; a Bell that never comes leaves the wait after the
  // linger time without one.
  const long expected = (members - 1) * steps;
  long seen = f.total;
  auto quietSince = std::chrono::steady_clock::now();
  while (f.total < expected) {
    rti->evokeCallback(0.05);
    if (f.total != seen) {
      seen = f.total;
      quietSince = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - quietSince > std::chrono::seconds(20)) {
      break;
    }
  }
  long got = 0;
  std::vector<long> missing;
  for (const auto& [sender, numbers] : f.received) {
    got += static_cast<long>(numbers.size());
    for (long i = 1; i <= steps; ++i)
      if (!numbers.count(i)) missing.push_back(i);
  }
  if (static_cast<long>(f.received.size()) < members - 1) missing.push_back(-1);
  // The Bells furthest behind their grants first.
  std::vector<std::pair<long, long>> byLag = f.late;
  std::stable_sort(byLag.begin(), byLag.end(), [](const auto& x, const auto& y) {
    return x.second - x.first > y.second - y.first;
  });
  std::string lateText;
  for (std::size_t i = 0; i < byLag.size() && i < 20; ++i)
    lateText += (i ? " " : "") + std::to_string(byLag[i].first) + "@" + std::to_string(byLag[i].second);
  say("received " + std::to_string(got) + " of " + std::to_string(expected) + "; missing " +
      std::to_string(missing.size()) + " [" + ranges(missing) + "]; twice " + std::to_string(f.twice) + "; late " +
      std::to_string(f.late.size()) + " [" + lateText + "]; grants " + std::to_string(f.grants));
  run.synchronize(L"done", creator);
  rti->resignFederationExecution(hla::NO_ACTION);
  if (creator) run.destroyOnceAlone(federation, "the others' resignation");
  rti->disconnect();
  say("done");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  try {
    if (a.size() == 5) return run(a[0], a[1], a[2], std::atol(a[3].c_str()), std::atol(a[4].c_str()));
    std::fprintf(stderr, "usage: see the head of SequenceLockstep.cpp\n");
    return 2;
  } catch (const hla::Exception& e) {
    say("failed: " + narrow(e.what()));
  } catch (const std::exception& e) {
    say(std::string("failed: ") + e.what());
  }
  return 1;
}
