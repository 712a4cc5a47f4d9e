// A federate of the Dock model built for either interface (ZORV_FEDERATE_2000 chooses the 2000
// one), for callbacks that must reach a federate as soon as they have come:
//
//   callbacks_federate stream <federation> <fdd> <name> <go-file> <count>
//   callbacks_federate constrained <federation> <fdd|-> <name> <registrant|member> <federates>
//   callbacks_federate pace <federation> <fdd> <pollers> <rate> <count>
//   callbacks_federate poll <federation> <name> <count>
//
// stream: says "waiting for the go", waits until the go file exists, creates the federation
// (another federate started with it may make it first), joins, publishes and subscribes Bell,
// and from then on sends Bell interactions numbered from 0 in a tight loop, delivering what
// has come between two of them (up to 64 callbacks), until it has received <count> of the
// other's; then more slowly until the other has as many of its own.
// Writes "streamed: received N from I in order, first after MS ms, sent S".
// constrained: regulating (lookahead 1) and constrained, with asynchronous delivery off and
// without asking to advance, registers a Boat, discovers the others' and synchronizes at
// "ready" (the registrant registers the point); then sends a Bell and updates Load, both in
// receive order, and synchronizes at "sent": none of the others' may have been delivered yet.
// Then advances to 1 and takes them in. Lines: "discovered N", "synchronized ready",
// "before the advance: interactions I reflections R", "granted 1",
// "after the advance: interactions I reflections R".
// pace: waits until <pollers> federates have registered their Boat, synchronizes with them at
// "ready" and sends <count> Bells at <rate> a second; writes "sent N".
// poll: subscribes Bell, registers a Boat, synchronizes at "ready" and polls: evokeCallback(0.0)
// as long as it says more are pending, a sleep of 10 ms whenever it says none; writes
// "polled: received N in order" or "connection lost".
// A failure writes "failed: ..." and ends with exit code 1.
#include "FederateSupport.h"

#ifdef ZORV_FEDERATE_2000
#define ZORV_REFLECT_INFO
#define ZORV_RECEIVE_INFO
#else
#define ZORV_REFLECT_INFO , rti1516e::SupplementalReflectInfo
#define ZORV_RECEIVE_INFO , rti1516e::SupplementalReceiveInfo
#endif

#include <time.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace support;

double nowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

void sleepMs(double ms) {
  if (ms <= 0) return;
  timespec t{static_cast<time_t>(ms / 1000), static_cast<long>((ms - static_cast<double>(static_cast<long>(ms / 1000)) * 1000) * 1e6)};
  ::nanosleep(&t, nullptr);
}

class Federate : public hla::NullFederateAmbassador {
 public:
  hla::AttributeHandle load;
  hla::ParameterHandle ring;
  std::string self;

  void timeRegulationEnabled(hla::LogicalTime const&) override { regulating = true; }
  void timeConstrainedEnabled(hla::LogicalTime const&) override { constrained = true; }
  void timeAdvanceGrant(hla::LogicalTime const& time) override { granted = timeOf(time); }
  void announceSynchronizationPoint(std::wstring const& label, hla::VariableLengthData const&) override {
    announced.insert(label);
  }
#ifdef ZORV_FEDERATE_2000
  void federationSynchronized(std::wstring const& label) override { synchronized.insert(label); }
  void connectionLost() override { lost = true; }
#else
  void federationSynchronized(std::wstring const& label, hla::FederateHandleSet const&) override {
    synchronized.insert(label);
  }
  void connectionLost(std::wstring const&) override { lost = true; }
#endif
  void discoverObjectInstance(hla::ObjectInstanceHandle, hla::ObjectClassHandle, std::wstring const&) override {
    ++discovered;
  }
#ifndef ZORV_FEDERATE_2000
  void discoverObjectInstance(hla::ObjectInstanceHandle, hla::ObjectClassHandle, std::wstring const&,
                              hla::FederateHandle) override {
    ++discovered;
  }
#endif
  void reflectAttributeValues(hla::ObjectInstanceHandle, hla::AttributeHandleValueMap const& values,
                              hla::VariableLengthData const&, hla::OrderType, hla::TransportationType
                              ZORV_REFLECT_INFO) override {
    if (values.count(load)) ++reflections;
  }
  void receiveInteraction(hla::InteractionClassHandle, hla::ParameterHandleValueMap const& values,
                          hla::VariableLengthData const&, hla::OrderType, hla::TransportationType
                          ZORV_RECEIVE_INFO) override {
    auto at = values.find(ring);
    if (at == values.end()) return;
    // "sender:index"
    const std::string text = textOf(at->second);
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return;
    const std::string sender = text.substr(0, colon);
    const long index = std::atol(text.c_str() + colon + 1);
    if (sender == self) ++fromSelf;
    ++interactions;
    if (interactions == 1) {
      firstIndex = index;
      firstAt = nowMs();
    } else if (index != lastIndex + 1) {
      ++unordered;
    }
    lastIndex = index;
  }

  std::atomic<bool> regulating{false}, constrained{false}, lost{false};
  double granted = 0;
  std::set<std::wstring> announced, synchronized;
  long discovered = 0, reflections = 0, interactions = 0, fromSelf = 0, unordered = 0;
  long firstIndex = -1, lastIndex = -1;
  double firstAt = 0;
};

// Delivers callbacks until the condition holds; a failure after the time given.
template <typename Done>
void until(hla::RTIambassador& rti, Done done, const std::string& what, int seconds = 30) {
  const double end = nowMs() + seconds * 1000.0;
  while (!done()) {
    if (nowMs() > end) throw std::runtime_error("timed out waiting for " + what);
    rti.evokeCallback(0.05);
  }
}

struct Session {
  Federate federate;
  std::unique_ptr<hla::RTIambassador> rti;
  std::wstring federation;
  bool creator = false;
  hla::ObjectClassHandle boat;
  hla::InteractionClassHandle bell;

  void open(const std::string& federationName, const std::string& fdd, const std::string& name) {
    federation = wide(federationName);
    federate.self = name;
#ifdef ZORV_FEDERATE_2000
    std::vector<std::wstring> arguments;
    rti = hla::RTIambassadorFactory().createRTIambassador(arguments);
    rti->connect(federate, L"", hla::HLA_EVOKED);
    if (fdd != "-") try {
        rti->createFederationExecution(federation, wide(fdd), L"");
        creator = true;
      } catch (const hla::FederationExecutionAlreadyExists&) {
      }
#else
    rti = hla::RTIambassadorFactory().createRTIambassador();
    rti->connect(federate, hla::HLA_EVOKED);
    if (fdd != "-") try {
        rti->createFederationExecution(federation, std::vector<std::wstring>{wide(fdd)}, L"HLAfloat64Time");
        creator = true;
      } catch (const hla::FederationExecutionAlreadyExists&) {
      }
#endif
    until(
        *rti,
        [&] {
          try {
#ifdef ZORV_FEDERATE_2000
            rti->joinFederationExecution(L"dock", federation, wide(name));
#else
            rti->joinFederationExecution(wide(name), L"dock", federation);
#endif
            return true;
          } catch (const hla::FederationExecutionDoesNotExist&) {
            return false;
          }
        },
        "the federation");
    boat = rti->getObjectClassHandle(L"Boat");
    federate.load = rti->getAttributeHandle(boat, L"Load");
    bell = rti->getInteractionClassHandle(L"Bell");
    federate.ring = rti->getParameterHandle(bell, L"Ring");
  }

  void sendBell(long index) {
    rti->sendInteraction(bell, hla::ParameterHandleValueMap{{federate.ring, data(federate.self + ":" + std::to_string(index))}},
                         hla::VariableLengthData());
  }

  // Registers the point (when asked to), waits for its announcement, achieves it and waits
  // until the federation is synchronized.
  void synchronize(const std::wstring& label, bool registrant) {
    if (registrant) rti->registerFederationSynchronizationPoint(label, hla::VariableLengthData());
    until(*rti, [&] { return federate.announced.count(label) != 0; }, "the announcement of " + narrow(label));
    rti->synchronizationPointAchieved(label);
    until(*rti, [&] { return federate.synchronized.count(label) != 0; }, "the synchronization at " + narrow(label));
  }

  void close() {
    rti->resignFederationExecution(hla::DELETE_OBJECTS_THEN_DIVEST);
    if (creator)
      until(
          *rti,
          [&] {
            try {
              rti->destroyFederationExecution(federation);
              return true;
            } catch (const hla::FederatesCurrentlyJoined&) {
              return false;
            }
          },
          "the others' resignation", 60);
    rti->disconnect();
  }
};

constexpr int kDrainPerSend = 64;

int stream(const std::string& federationName, const std::string& fdd, const std::string& name,
           const std::string& go, long count) {
  say("waiting for the go");
  while (!fileExists(go)) sleepMs(0.1);
  Session s;
  s.open(federationName, fdd, name);
  Federate& f = s.federate;
  hla::RTIambassador& rti = *s.rti;
  rti.publishInteractionClass(s.bell);
  rti.subscribeInteractionClass(s.bell, true);
  // Both register the point; the one that comes second is refused, and is in it all the same.
  rti.registerFederationSynchronizationPoint(L"streamed", hla::VariableLengthData());
  const double start = nowMs();
  long sent = 0;
  bool achieved = false;
  const double end = start + 60000;
  while (f.synchronized.count(L"streamed") == 0) {
    if (nowMs() > end) throw std::runtime_error("timed out streaming: received " + std::to_string(f.interactions));
    s.sendBell(sent++);
    if (achieved) {
      // The other may still need some: they go on, slowly.
      rti.evokeCallback(0.001);
      continue;
    }
    // What has come between two sends, up to a bound: a flood from the other side must not keep
    // this one from sending.
    for (int k = 0; k < kDrainPerSend && rti.evokeCallback(0.0); ++k) {
    }
    if (!achieved && f.interactions >= count && f.announced.count(L"streamed") != 0) {
      rti.synchronizationPointAchieved(L"streamed");
      achieved = true;
    }
  }
  if (f.fromSelf != 0) throw std::runtime_error("its own interactions came back");
  say("streamed: received " + std::to_string(f.interactions) + " from " + std::to_string(f.firstIndex) +
      (f.unordered == 0 ? " in order" : " out of order") + ", first after " +
      std::to_string(static_cast<long>(f.firstAt - start)) + " ms, sent " + std::to_string(sent));
  s.close();
  return 0;
}

int constrained(const std::string& federationName, const std::string& fdd, const std::string& name,
                bool registrant, long federates) {
  Session s;
  s.open(federationName, fdd, name);
  Federate& f = s.federate;
  hla::RTIambassador& rti = *s.rti;
  rti.publishObjectClassAttributes(s.boat, hla::AttributeHandleSet{f.load});
  rti.subscribeObjectClassAttributes(s.boat, hla::AttributeHandleSet{f.load}, true, L"");
  rti.publishInteractionClass(s.bell);
  rti.subscribeInteractionClass(s.bell, true);
  rti.enableTimeRegulation(*makeInterval(1.0));
  until(rti, [&] { return f.regulating.load(); }, "regulation");
  rti.enableTimeConstrained();
  until(rti, [&] { return f.constrained.load(); }, "constraint");
  // From here the federate is constrained and not advancing, asynchronous delivery off.
  const hla::ObjectInstanceHandle mine = rti.registerObjectInstance(s.boat);
  until(rti, [&] { return f.discovered >= federates - 1; }, "the others' boats");
  say("discovered " + std::to_string(f.discovered));
  s.synchronize(L"ready", registrant);
  say("synchronized ready");
  s.sendBell(0);
  rti.updateAttributeValues(mine, hla::AttributeHandleValueMap{{f.load, data(name)}}, hla::VariableLengthData());
  s.synchronize(L"sent", registrant);
  // Whatever came of the others' in receive order waits for the advance.
  for (int i = 0; i < 20; ++i) rti.evokeCallback(0.01);
  say("before the advance: interactions " + std::to_string(f.interactions) + " reflections " +
      std::to_string(f.reflections));
  rti.timeAdvanceRequest(*makeTime(1.0));
  until(rti, [&] { return f.granted >= 1.0; }, "the grant");
  say("granted 1");
  until(rti, [&] { return f.interactions >= federates - 1 && f.reflections >= federates - 1; },
        "the others' interaction and update");
  say("after the advance: interactions " + std::to_string(f.interactions) + " reflections " +
      std::to_string(f.reflections));
  rti.disableTimeConstrained();
  rti.disableTimeRegulation();
  s.synchronize(L"done", registrant);
  s.close();
  say("done");
  return 0;
}

int pace(const std::string& federationName, const std::string& fdd, long pollers, long rate, long count) {
  Session s;
  s.open(federationName, fdd, "pacer");
  Federate& f = s.federate;
  hla::RTIambassador& rti = *s.rti;
  rti.publishInteractionClass(s.bell);
  rti.subscribeObjectClassAttributes(s.boat, hla::AttributeHandleSet{f.load}, true, L"");
  // Each poller registers its boat once it has subscribed: then all of them are members.
  until(rti, [&] { return f.discovered >= pollers; }, "the pollers' boats");
  s.synchronize(L"ready", true);
  const double start = nowMs();
  for (long i = 0; i < count; ++i) {
    sleepMs(start + static_cast<double>(i) * 1000.0 / static_cast<double>(rate) - nowMs());
    s.sendBell(i);
    rti.evokeCallback(0.0);
  }
  say("sent " + std::to_string(count) + " in " + std::to_string(static_cast<long>(nowMs() - start)) + " ms");
  s.close();
  return 0;
}

int poll(const std::string& federationName, const std::string& name, long count) {
  Session s;
  s.open(federationName, "-", name);
  Federate& f = s.federate;
  hla::RTIambassador& rti = *s.rti;
  rti.subscribeInteractionClass(s.bell, true);
  rti.publishObjectClassAttributes(s.boat, hla::AttributeHandleSet{f.load});
  rti.registerObjectInstance(s.boat);
  s.synchronize(L"ready", false);
  const double end = nowMs() + 120000;
  long sleeps = 0;
  while (f.interactions < count && !f.lost.load()) {
    if (nowMs() > end) throw std::runtime_error("timed out polling: received " + std::to_string(f.interactions));
    if (!rti.evokeCallback(0.0)) {
      sleepMs(10);
      ++sleeps;
    }
  }
  if (f.lost.load()) {
    say("connection lost after " + std::to_string(f.interactions));
    return 1;
  }
  say("polled: received " + std::to_string(f.interactions) + (f.unordered == 0 && f.firstIndex == 0 ? " in order" : " out of order") +
      " with " + std::to_string(sleeps) + " sleeps");
  s.close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  try {
    if (a.size() == 6 && a[0] == "stream") return stream(a[1], a[2], a[3], a[4], std::atol(a[5].c_str()));
    if (a.size() == 6 && a[0] == "constrained")
      return constrained(a[1], a[2], a[3], a[4] == "registrant", std::atol(a[5].c_str()));
    if (a.size() == 6 && a[0] == "pace")
      return pace(a[1], a[2], std::atol(a[3].c_str()), std::atol(a[4].c_str()), std::atol(a[5].c_str()));
    if (a.size() == 4 && a[0] == "poll") return poll(a[1], a[2], std::atol(a[3].c_str()));
    std::fprintf(stderr, "usage: see the head of Callbacks.cpp\n");
    return 2;
  } catch (const hla::Exception& e) {
    say("failed: " + narrow(e.what()));
  } catch (const std::exception& e) {
    say(std::string("failed: ") + e.what());
  }
  return 1;
}
