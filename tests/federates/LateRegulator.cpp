// A federate of the Dock model built for either interface (ZORV_FEDERATE_2000 chooses the 2000
// one), for a regulator that comes late to a constrained federate already ahead of it:
//
//   late_regulator_federate held <federation> <fdd|-> <tar|tara>
//   late_regulator_federate late <federation>
//   late_regulator_federate runner <federation> <fdd|-> <constrained|both>
//   late_regulator_federate racer <federation> <rounds>
//   late_regulator_federate leaver <federation> <none|delete|killed|stays> <bytes>
//   late_regulator_federate waiter <federation> <fdd|-> <none|delete|killed> <name> <members> [async|sync [seconds]]
//   late_regulator_federate steady <federation> <bytes>
//   late_regulator_federate listener <federation> <fdd|-> <name>
//
// The federate given a document creates the federation and destroys it at the end; "-" joins
// only. Times are written with every digit (%.17g).
//
// held: subscribes the time-stamped Bell, regulates (lookahead 1), is constrained, and advances
// by TAR to 5, then by TAR (tar) or TARA (tara) to 10; waits for the synchronization point
// "sent", then advances by TAR to 12 and registers "done". Lines: "granted G by TAR|TARA" for every grant,
// "received T timestamp|receive" for every Bell, "done".
// late: joins once the federation exists, publishes Bell, waits until a subscriber of it is known,
// asks for regulation (lookahead 1) and writes "regulating at T"; then sends Bell at 2, at 10
// and, unless that one was taken, at T + 1, writing "send at X: accepted" or "send at X: <the
// exception's class>"; registers "sent", synchronizes there, advances to 12 and writes "granted 12".
// runner: subscribes Bell, is constrained (and regulating, lookahead 1, for both), synchronizes
// at "ready" and advances by TAR, 1 at a time, as fast as it can, until the synchronization point
// "done" (its tag: how many Bells were sent) is announced and that many have come. Every Bell is
// judged against the last grant: at or below it, or given in receive order, it is late. Lines:
// "late: T receive|timestamp after G" for each late one, "race: received R of S; late L; last
// grant G".
// racer: publishes Bell, waits for a subscriber of it, registers "ready" and synchronizes there,
// then <rounds> times: asks for regulation (lookahead 1), sends Bell at its least sendable time
// (the time it is regulating at, plus 1) as soon as it is told, and stops regulating; a pause of
// a random few hundred microseconds between rounds. Registers "done" with the count it sent;
// lines "round I regulating at T", "sent S".
// leaver: publishes Bell and waits for a subscriber of it; with delete or killed it also
// registers a Boat. It regulates (lookahead 1), synchronizes at "ready" and at "asked", sends
// one Bell at 1 whose Ring holds <bytes> bytes and writes "sent"; then it resigns with NO_ACTION
// (none) or DELETE_OBJECTS (delete), disconnects and ends at once, ends itself by SIGKILL
// (killed), or waits to be ended with its host (stays).
// waiter: subscribes Bell and Boat and is constrained (with asynchronous delivery, unless sync);
// the one given a document creates the federation and, once every one of <members> ('+' between
// the names) has joined, registers "ready". Each then asks TAR 10 and achieves "asked"
// (registered by the creator), at which the leaver sends. It writes "granted 10 with the Bell
// before it" or "granted 10 before the Bell", then waits up to <seconds> (30 unless told) for a
// Bell not yet come ("Bell after the grant", or "Bell missing"), and with delete or killed, with
// asynchronous delivery, for its discovered Boat to be removed ("Boat removed", or "Boat not
// removed"). Without asynchronous delivery it makes no further request: nothing in receive order
// comes to it then, as a federate that makes none meets.
// steady: publishes Bell and waits for a subscriber of it, regulates (lookahead 1, not
// constrained) and then, until it is ended, sends a Bell of <bytes> bytes at its least sendable
// time and advances by TAR one unit; it writes "running" after its first grant.
// listener: subscribes Bell, is constrained (with asynchronous delivery), writes "listening" and
// delivers callbacks until it is ended.
// A failure writes "failed: ..." and ends with exit code 1.
#include "FederateSupport.h"

#ifdef ZORV_FEDERATE_2000
#define ZORV_RECEIVE_INFO
#else
#define ZORV_RECEIVE_INFO , rti1516e::SupplementalReceiveInfo
#endif

#include <signal.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace support;

std::string exact(double v) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

class Federate : public hla::NullFederateAmbassador {
 public:
  hla::ParameterHandle ring;
  hla::InteractionClassHandle bell;
  bool sayEachGrant = false;
  bool sayEachReception = false;

  void timeRegulationEnabled(hla::LogicalTime const& time) override {
    regulatingAt = timeOf(time);
    regulating = true;
  }
  void timeConstrainedEnabled(hla::LogicalTime const&) override { constrained = true; }
  void timeAdvanceGrant(hla::LogicalTime const& time) override {
    granted = timeOf(time);
    lastKind = requested;
    ++grants;
    if (sayEachGrant) say("granted " + exact(granted) + " by " + lastKind);
  }
  void announceSynchronizationPoint(std::wstring const& label, hla::VariableLengthData const& tag) override {
    announced[label] = textOf(tag);
  }
#ifdef ZORV_FEDERATE_2000
  void federationSynchronized(std::wstring const& label) override { synchronized.insert(label); }
#else
  void federationSynchronized(std::wstring const& label, hla::FederateHandleSet const&) override {
    synchronized.insert(label);
  }
#endif
  void turnInteractionsOn(hla::InteractionClassHandle handle) override {
    if (handle == bell) subscriberKnown = true;
  }
  void discoverObjectInstance(hla::ObjectInstanceHandle, hla::ObjectClassHandle, std::wstring const&) override {
    ++discovered;
  }
#ifndef ZORV_FEDERATE_2000
  void discoverObjectInstance(hla::ObjectInstanceHandle, hla::ObjectClassHandle, std::wstring const&,
                              hla::FederateHandle) override {
    ++discovered;
  }
  void removeObjectInstance(hla::ObjectInstanceHandle, hla::VariableLengthData const&, hla::OrderType,
                            rti1516e::SupplementalRemoveInfo) override {
    ++removed;
  }
#else
  void removeObjectInstance(hla::ObjectInstanceHandle, hla::VariableLengthData const&, hla::OrderType) override {
    ++removed;
  }
#endif

  void receiveInteraction(hla::InteractionClassHandle, hla::ParameterHandleValueMap const& values,
                          hla::VariableLengthData const&, hla::OrderType, hla::TransportationType
                          ZORV_RECEIVE_INFO) override {
    // A Bell without a time: nothing this scenario sends (one that comes behind a grant is
    // given so).
    noteRing(values);
    ++untimed;
    ++received;
    ++late;
    say("late: untimed receive after " + exact(granted));
  }
  void receiveInteraction(hla::InteractionClassHandle, hla::ParameterHandleValueMap const& values,
                          hla::VariableLengthData const&, hla::OrderType sent, hla::TransportationType,
                          hla::LogicalTime const& time, hla::OrderType received ZORV_RECEIVE_INFO) override {
    noteRing(values);
    timed(timeOf(time), sent, received);
  }
  void receiveInteraction(hla::InteractionClassHandle, hla::ParameterHandleValueMap const& values,
                          hla::VariableLengthData const&, hla::OrderType sent, hla::TransportationType,
                          hla::LogicalTime const& time, hla::OrderType received, hla::MessageRetractionHandle
                          ZORV_RECEIVE_INFO) override {
    noteRing(values);
    timed(timeOf(time), sent, received);
  }

  std::atomic<bool> regulating{false}, constrained{false};
  double regulatingAt = 0;
  double granted = 0;
  long grants = 0;
  // The kind of the request asked last, and of the one the last grant answered.
  std::string requested = "none", lastKind = "none";
  bool subscriberKnown = false;
  std::map<std::wstring, std::string> announced;
  std::set<std::wstring> synchronized;
  long received = 0, late = 0, untimed = 0;
  long discovered = 0, removed = 0;
  // Bells received before a grant reached 10, and the length of the last one's Ring.
  long beforeTen = 0;
  std::size_t lastRing = 0;

 private:
  void noteRing(hla::ParameterHandleValueMap const& values) {
    for (const auto& v : values) lastRing = v.second.size();
    if (granted < 10) ++beforeTen;
  }
  void timed(double t, hla::OrderType sent, hla::OrderType receivedAs) {
    ++received;
    const bool inOrder = sent == hla::TIMESTAMP && receivedAs == hla::TIMESTAMP;
    const char* order = receivedAs == hla::TIMESTAMP ? "timestamp" : "receive";
    if (sayEachReception) say("received " + exact(t) + " " + order);
    // A grant by TAR closes its time; one by TARA leaves it open.
    const bool closed = lastKind != "TARA";
    const bool behind = grants > 0 && (t < granted || (closed && t == granted));
    if (behind || !inOrder) {
      ++late;
      say("late: " + exact(t) + " " + order + " after " + exact(granted) + " by " + lastKind);
    }
  }
};

using Run = support::Runner<Federate>;

struct Session {
  Federate federate;
  std::unique_ptr<hla::RTIambassador> rti;
  std::unique_ptr<Run> run;
  std::wstring federation;
  bool creator = false;

  void open(const std::string& federationName, const std::string& fdd, const std::string& name) {
    federation = wide(federationName);
    creator = fdd != "-";
    rti = support::connectAndJoin(federate, federation, fdd, wide(name), L"dock");
    run = std::make_unique<Run>(*rti, federate);
    federate.bell = rti->getInteractionClassHandle(L"Bell");
    federate.ring = rti->getParameterHandle(federate.bell, L"Ring");
  }

  void regulate() {
    federate.regulating = false;
    rti->enableTimeRegulation(*makeInterval(1.0));
    run->until([&] { return federate.regulating.load(); }, "regulation");
  }

  void advance(double to, bool available) {
    federate.requested = available ? "TARA" : "TAR";
    if (available)
      rti->timeAdvanceRequestAvailable(*makeTime(to));
    else
      rti->timeAdvanceRequest(*makeTime(to));
    run->until([&] { return federate.granted >= to; }, "the grant of " + exact(to));
  }

  // Sends Bell at a time; the class name of the exception that refused it, "" when accepted.
  std::string ring(double at, const std::string& value) {
    try {
      rti->sendInteraction(federate.bell, hla::ParameterHandleValueMap{{federate.ring, data(value)}},
                           hla::VariableLengthData(), *makeTime(at));
      return "";
    } catch (const hla::Exception& e) {
      return exceptionName(e);
    }
  }

  // Publishes Bell, with the advisory switch on, and waits until a subscriber of it is known.
  void publishToSubscriber() {
    // On already where the federation's switches say so.
    try {
      rti->enableInteractionRelevanceAdvisorySwitch();
    } catch (const hla::InteractionRelevanceAdvisorySwitchIsOn&) {
    }
    rti->publishInteractionClass(federate.bell);
    run->until([&] { return federate.subscriberKnown; }, "a subscriber of Bell");
  }

  // Achieves a point once it is announced and waits until the federation is synchronized.
  void achieve(const std::wstring& label) {
    run->until([&] { return federate.announced.count(label) != 0; }, "the announcement of " + narrow(label));
    rti->synchronizationPointAchieved(label);
    run->until([&] { return federate.synchronized.count(label) != 0; }, "the synchronization at " + narrow(label));
  }

  void close() {
    rti->resignFederationExecution(hla::DELETE_OBJECTS_THEN_DIVEST);
    if (creator) run->destroyOnceAlone(federation, "the others' resignation");
    rti->disconnect();
  }
};

int held(const std::string& federationName, const std::string& fdd, bool available) {
  Session s;
  s.open(federationName, fdd, "held");
  Federate& f = s.federate;
  hla::RTIambassador& rti = *s.rti;
  f.sayEachGrant = true;
  f.sayEachReception = true;
  rti.subscribeInteractionClass(f.bell, true);
  s.regulate();
  rti.enableTimeConstrained();
  s.run->until([&] { return f.constrained.load(); }, "constraint");
  s.advance(5, false);
  s.advance(10, available);
  // The late regulator joins, regulates and sends; then both advance.
  s.achieve(L"sent");
  s.advance(12, false);
  rti.registerFederationSynchronizationPoint(L"done", hla::VariableLengthData());
  s.achieve(L"done");
  s.close();
  say("done");
  return 0;
}

int late(const std::string& federationName) {
  Session s;
  s.open(federationName, "-", "late");
  Federate& f = s.federate;
  hla::RTIambassador& rti = *s.rti;
  s.publishToSubscriber();
  s.regulate();
  const double at = f.regulatingAt;
  say("regulating at " + exact(at));
  bool tenTaken = false;
  for (double x : {2.0, 10.0, at + 1.0}) {
    if (x == at + 1.0 && tenTaken) break;
    const std::string refused = s.ring(x, "late:" + exact(x));
    if (refused.empty() && x == 10.0) tenTaken = true;
    say("send at " + exact(x) + ": " + (refused.empty() ? "accepted" : refused));
  }
  rti.registerFederationSynchronizationPoint(L"sent", hla::VariableLengthData());
  s.achieve(L"sent");
  s.advance(12, false);
  say("granted 12");
  s.achieve(L"done");
  s.close();
  return 0;
}

int runner(const std::string& federationName, const std::string& fdd, bool regulating) {
  Session s;
  s.open(federationName, fdd, "runner");
  Federate& f = s.federate;
  hla::RTIambassador& rti = *s.rti;
  rti.subscribeInteractionClass(f.bell, true);
  if (regulating) s.regulate();
  rti.enableTimeConstrained();
  s.run->until([&] { return f.constrained.load(); }, "constraint");
  // The race begins once the other is in place: a federate racing alone would only give crc a
  // backlog of requests to read before it meets the other's.
  s.achieve(L"ready");
  // Between two grants no wait at all: the next request follows the last grant at once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  double next = 1;
  f.requested = "TAR";
  rti.timeAdvanceRequest(*makeTime(next));
  long expected = -1;
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("timed out racing: received " + std::to_string(f.received) + " of " +
                               std::to_string(expected) + " at grant " + exact(f.granted));
    rti.evokeCallback(0.05);
    if (expected < 0) {
      auto done = f.announced.find(L"done");
      if (done != f.announced.end()) expected = std::atol(done->second.c_str());
    }
    if (f.granted >= next) {
      if (expected >= 0 && f.received >= expected) break;
      next += 1;
      rti.timeAdvanceRequest(*makeTime(next));
    }
  }
  say("race: received " + std::to_string(f.received) + " of " + std::to_string(expected) + "; late " +
      std::to_string(f.late) + "; last grant " + exact(f.granted));
  s.achieve(L"done");
  s.close();
  return 0;
}

int racer(const std::string& federationName, long rounds) {
  Session s;
  s.open(federationName, "-", "racer");
  Federate& f = s.federate;
  hla::RTIambassador& rti = *s.rti;
  s.publishToSubscriber();
  rti.registerFederationSynchronizationPoint(L"ready", hla::VariableLengthData());
  s.achieve(L"ready");
  std::mt19937 random(static_cast<unsigned>(::getpid()));
  long sent = 0;
  for (long i = 1; i <= rounds; ++i) {
    s.regulate();
    const double at = f.regulatingAt;
    const std::string refused = s.ring(at + 1.0, "racer:" + std::to_string(i));
    if (!refused.empty()) throw std::runtime_error("the send at " + exact(at + 1.0) + " was refused: " + refused);
    ++sent;
    rti.disableTimeRegulation();
    say("round " + std::to_string(i) + " regulating at " + exact(at));
    // The next round begins wherever the other has got to by then.
    const long pause = std::uniform_int_distribution<long>(0, 500)(random);
    timespec t{0, pause * 1000};
    ::nanosleep(&t, nullptr);
    rti.evokeCallback(0.0);
  }
  say("sent " + std::to_string(sent));
  rti.registerFederationSynchronizationPoint(L"done", data(std::to_string(sent)));
  s.achieve(L"done");
  s.close();
  return 0;
}

// Whether a wait of up to `seconds` for done ended with it.
template <typename Done>
bool waitFor(Session& s, Done done, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    s.rti->evokeCallback(0.05);
  }
  return true;
}

int leaver(const std::string& federationName, const std::string& how, std::size_t bytes) {
  Session s;
  s.open(federationName, "-", "leaver");
  hla::RTIambassador& rti = *s.rti;
  s.publishToSubscriber();
  if (how != "none") {
    const hla::ObjectClassHandle boat = rti.getObjectClassHandle(L"Boat");
    rti.publishObjectClassAttributes(boat, hla::AttributeHandleSet{rti.getAttributeHandle(boat, L"Mark")});
    rti.registerObjectInstance(boat);
  }
  s.regulate();
  s.achieve(L"ready");
  s.achieve(L"asked");
  const std::string refused = s.ring(1.0, std::string(bytes, 'b'));
  if (!refused.empty()) throw std::runtime_error("the send at 1 was refused: " + refused);
  say("sent");
  if (how == "killed") ::raise(SIGKILL);
  if (how == "stays")
    for (;;) ::pause();
  rti.resignFederationExecution(how == "delete" ? hla::DELETE_OBJECTS : hla::NO_ACTION);
  rti.disconnect();
  say("left");
  return 0;
}

int waiter(const std::string& federationName, const std::string& fdd, const std::string& how, const std::string& name,
           const std::vector<std::string>& members, bool async, double seconds) {
  Session s;
  s.open(federationName, fdd, name);
  Federate& f = s.federate;
  hla::RTIambassador& rti = *s.rti;
  rti.subscribeInteractionClass(f.bell, true);
  const hla::ObjectClassHandle boat = rti.getObjectClassHandle(L"Boat");
  rti.subscribeObjectClassAttributes(boat, hla::AttributeHandleSet{rti.getAttributeHandle(boat, L"Mark")}, true, L"");
  // A Bell that comes behind the grant is given at once, in receive order.
  if (async) rti.enableAsynchronousDelivery();
  rti.enableTimeConstrained();
  s.run->until([&] { return f.constrained.load(); }, "constraint");
  if (s.creator) {
    s.run->untilJoined(members);
    rti.registerFederationSynchronizationPoint(L"ready", hla::VariableLengthData());
  }
  s.achieve(L"ready");
  if (how != "none") s.run->until([&] { return f.discovered > 0; }, "the leaver's Boat");
  // The request reaches crc before the point is achieved: the leaver sends once every waiter has
  // asked.
  f.requested = "TAR";
  rti.timeAdvanceRequest(*makeTime(10));
  if (s.creator) rti.registerFederationSynchronizationPoint(L"asked", hla::VariableLengthData());
  s.achieve(L"asked");
  s.run->until([&] { return f.granted >= 10; }, "the grant of 10");
  const bool before = f.beforeTen > 0;
  say(before ? "granted 10 with the Bell before it" : "granted 10 before the Bell");
  if (!before) say(waitFor(s, [&] { return f.received > 0; }, seconds) ? "Bell after the grant" : "Bell missing");
  if (f.received > 0) say("Bell of " + std::to_string(f.lastRing) + " bytes");
  if (how != "none" && async) say(waitFor(s, [&] { return f.removed > 0; }, 30) ? "Boat removed" : "Boat not removed");
  rti.resignFederationExecution(hla::NO_ACTION);
  if (s.creator) s.run->destroyOnceAlone(s.federation, "the others' resignation");
  rti.disconnect();
  say("done");
  return 0;
}

int steady(const std::string& federationName, std::size_t bytes) {
  Session s;
  s.open(federationName, "-", "steady");
  Federate& f = s.federate;
  s.publishToSubscriber();
  s.regulate();
  const std::string bell(bytes, 's');
  for (double t = f.regulatingAt;; t += 1.0) {
    const std::string refused = s.ring(t + 1.0, bell);
    if (!refused.empty()) throw std::runtime_error("the send at " + exact(t + 1.0) + " was refused: " + refused);
    s.advance(t + 1.0, false);
    if (t == f.regulatingAt) say("running");
  }
}

int listener(const std::string& federationName, const std::string& fdd, const std::string& name) {
  Session s;
  s.open(federationName, fdd, name);
  Federate& f = s.federate;
  hla::RTIambassador& rti = *s.rti;
  rti.subscribeInteractionClass(f.bell, true);
  rti.enableAsynchronousDelivery();
  rti.enableTimeConstrained();
  s.run->until([&] { return f.constrained.load(); }, "constraint");
  say("listening");
  for (;;) rti.evokeCallback(0.5);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  try {
    if (a.size() == 4 && a[0] == "held" && (a[3] == "tar" || a[3] == "tara")) return held(a[1], a[2], a[3] == "tara");
    if (a.size() == 2 && a[0] == "late") return late(a[1]);
    if (a.size() == 4 && a[0] == "runner" && (a[3] == "constrained" || a[3] == "both"))
      return runner(a[1], a[2], a[3] == "both");
    if (a.size() == 3 && a[0] == "racer") return racer(a[1], std::atol(a[2].c_str()));
    if (a.size() == 4 && a[0] == "leaver" &&
        (a[2] == "none" || a[2] == "delete" || a[2] == "killed" || a[2] == "stays"))
      return leaver(a[1], a[2], static_cast<std::size_t>(std::atol(a[3].c_str())));
    if (a.size() >= 6 && a.size() <= 8 && a[0] == "waiter" && (a[3] == "none" || a[3] == "delete" || a[3] == "killed") &&
        (a.size() < 7 || a[6] == "async" || a[6] == "sync"))
      return waiter(a[1], a[2], a[3], a[4], split(a[5], '+'), a.size() < 7 || a[6] == "async",
                    a.size() < 8 ? 30.0 : std::atof(a[7].c_str()));
    if (a.size() == 3 && a[0] == "steady") return steady(a[1], static_cast<std::size_t>(std::atol(a[2].c_str())));
    if (a.size() == 4 && a[0] == "listener") return listener(a[1], a[2], a[3]);
    say("usage: late_regulator_federate held|late|runner|racer|leaver|waiter|steady|listener ...");
    return 2;
  } catch (const hla::Exception& e) {
    say("failed: " + exceptionName(e) + ": " + narrow(e.what()));
  } catch (const std::exception& e) {
    say("failed: " + std::string(e.what()));
  }
  return 1;
}
