// The federates of the slow-host matrix (daemon/tests/SlowLinkHostsTest.cpp): a stream of
// reliable interactions and its subscribers, a sparse stream of reliable updates and its
// reader, and a bystander. Each evokes its callbacks (HLA_EVOKED) until the stop file appears
// or its connection is lost, then resigns, disconnects and says "done".
//
//   stream_federate <role> <module> <federation> <name> <stop file> [<argument>...]
//
// Roles, and what they write (times are microseconds of the monotonic clock, which every
// process of the machine shares):
// - publisher <sending stop file> <payload bytes>: waits until the stream has a subscriber
//   ("subscribers at <t>"), then sends Stream interactions as fast as it can, each with its
//   number (Seq) and a pattern of the number (Data). A call that throws is counted and the same
//   interaction is sent again. Every quarter second "progress <accepted> refused <n> longest
//   <us> at <t>"; once the sending stop file appears "accepted <n> refused <n> longest <us>
//   exceptions <name>:<count>,...", and it stays a member until the stop file appears.
// - subscriber <payload bytes> [<callbacks a millisecond>]: subscribes Stream and checks that
//   each interaction comes once, whole and in order. With a number it takes at most that many
//   callbacks each millisecond, and then waits for the next. Every quarter second "progress
//   <received> at <t>"; at the end "received <n> duplicates <n> missing <n> corrupt <n>" and
//   the first anomalies, "anomaly <text>".
// - updater <sending stop file> <period ms>: registers a Sparse instance and updates its Count
//   ("<n> <t>") every period until the sending stop file appears: "update <n> at <t> took
//   <us>", or "update <n> refused <exception> took <us>" (then it updates the same number
//   again).
// - reader: subscribes Sparse: "reflect <n> sent <t> at <t>" for each update.
// - bystander: joins and evokes.
// Every role: "joined"; "connectionLost at <t>: <fault>"; the publisher also "interactionsOn
// at <t>" and "interactionsOff at <t>". Anything unexpected writes "error ..." and ends the
// program with exit code 1.
#include <RTI/RTI1516.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FederateSupport.h"

namespace {

using support::exceptionName;
using support::fileExists;
using support::narrow;
using support::say;
using support::wide;

[[noreturn]] void fail(const std::string& what) {
  say("error " + what);
  std::exit(1);
}

unsigned long long now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<unsigned long long>(t.tv_sec) * 1000000ull + static_cast<unsigned long long>(t.tv_nsec) / 1000;
}

// The bytes of interaction `seq`: each names the number and its place.
std::string pattern(unsigned long long seq, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((seq * 131 + i * 7 + 0x5A) & 0xFF);
  return bytes;
}

class Federate : public rti1516e::NullFederateAmbassador {
 public:
  void connectionLost(std::wstring const& fault) override {
    lost = true;
    say("connectionLost at " + std::to_string(now()) + ": " + narrow(fault));
  }
  void turnInteractionsOn(rti1516e::InteractionClassHandle) override {
    subscribed = true;
    say("interactionsOn at " + std::to_string(now()));
  }
  void turnInteractionsOff(rti1516e::InteractionClassHandle) override {
    say("interactionsOff at " + std::to_string(now()));
  }

  void receiveInteraction(rti1516e::InteractionClassHandle, rti1516e::ParameterHandleValueMap const& values,
                          rti1516e::VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                          rti1516e::SupplementalReceiveInfo) override {
    const auto seqAt = values.find(seqHandle), dataAt = values.find(dataHandle);
    if (values.size() != 2 || seqAt == values.end() || dataAt == values.end()) {
      anomaly("an interaction with " + std::to_string(values.size()) + " parameters after " + std::to_string(next));
      ++corrupt;
      return;
    }
    const std::string text = support::textOf(seqAt->second);
    char* end = nullptr;
    const unsigned long long seq = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || end != text.c_str() + text.size()) {
      anomaly("an interaction numbered \"" + text + "\" after " + std::to_string(next));
      ++corrupt;
      return;
    }
    const std::string data = support::textOf(dataAt->second);
    if (seq < next) {
      anomaly("interaction " + std::to_string(seq) + " again where " + std::to_string(next) + " was due");
      ++duplicates;
      return;
    }
    if (seq > next) {
      anomaly("interaction " + std::to_string(seq) + " where " + std::to_string(next) + " was due");
      missing += seq - next;
    }
    if (data.size() != payload || data != pattern(seq, payload)) {
      anomaly("interaction " + std::to_string(seq) + " with " + std::to_string(data.size()) + " bytes not its own");
      ++corrupt;
    }
    next = seq + 1;
    ++received;
  }

  void discoverObjectInstance(rti1516e::ObjectInstanceHandle, rti1516e::ObjectClassHandle,
                              std::wstring const&) override {
    say("discovered at " + std::to_string(now()));
  }
  void discoverObjectInstance(rti1516e::ObjectInstanceHandle object, rti1516e::ObjectClassHandle theClass,
                              std::wstring const& name, rti1516e::FederateHandle) override {
    discoverObjectInstance(object, theClass, name);
  }
  void reflectAttributeValues(rti1516e::ObjectInstanceHandle, rti1516e::AttributeHandleValueMap const& values,
                              rti1516e::VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                              rti1516e::SupplementalReflectInfo) override {
    const auto at = values.find(countHandle);
    if (at == values.end()) return;
    const std::vector<std::string> parts = support::split(support::textOf(at->second), ' ');
    if (parts.size() != 2) fail("an update \"" + support::textOf(at->second) + "\"");
    say("reflect " + parts[0] + " sent " + parts[1] + " at " + std::to_string(now()));
  }

  void anomaly(const std::string& text) {
    if (++anomalies <= 5) say("anomaly " + text);
  }

  bool lost = false;
  bool subscribed = false;
  rti1516e::ParameterHandle seqHandle, dataHandle;
  rti1516e::AttributeHandle countHandle;
  std::size_t payload = 0;
  unsigned long long next = 0, received = 0, duplicates = 0, missing = 0, corrupt = 0, anomalies = 0;
};

// Sends until the stop file appears or the connection is lost.
void publish(rti1516e::RTIambassador& rti, Federate& federate, const char* stop, std::size_t payload) {
  const rti1516e::InteractionClassHandle stream = rti.getInteractionClassHandle(L"Stream");
  const rti1516e::ParameterHandle seqHandle = rti.getParameterHandle(stream, L"Seq");
  const rti1516e::ParameterHandle dataHandle = rti.getParameterHandle(stream, L"Data");
  rti.publishInteractionClass(stream);
  // On by default; asked for all the same, as the start waits for it.
  try {
    rti.enableInteractionRelevanceAdvisorySwitch();
  } catch (const rti1516e::Exception&) {
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!federate.subscribed && !federate.lost) {
    if (std::chrono::steady_clock::now() > deadline) fail("no subscriber came");
    rti.evokeCallback(0.05);
  }
  say("subscribers at " + std::to_string(now()));
  const rti1516e::VariableLengthData tag = support::data("s");
  unsigned long long accepted = 0, refused = 0, longest = 0;
  std::map<std::string, unsigned long long> exceptions;
  unsigned long long lastProgress = 0;
  rti1516e::ParameterHandleValueMap parameters;
  for (unsigned long long calls = 0; !federate.lost; ++calls) {
    const unsigned long long start = now();
    if (start - lastProgress >= 250000) {
      say("progress " + std::to_string(accepted) + " refused " + std::to_string(refused) + " longest " +
          std::to_string(longest) + " at " + std::to_string(start));
      lastProgress = start;
      if (fileExists(stop)) break;
    }
    parameters[seqHandle] = support::data(std::to_string(accepted));
    parameters[dataHandle] = support::data(pattern(accepted, payload));
    bool gone = false;
    try {
      rti.sendInteraction(stream, parameters, tag);
      ++accepted;
    } catch (const rti1516e::NotConnected& e) {
      ++exceptions[exceptionName(e)];
      gone = true;
    } catch (const rti1516e::FederateNotExecutionMember& e) {
      ++exceptions[exceptionName(e)];
      gone = true;
    } catch (const rti1516e::Exception& e) {
      ++refused;
      if (++exceptions[exceptionName(e)] == 1)
        say("refused " + exceptionName(e) + " at " + std::to_string(now()) + ": " + narrow(e.what()));
    }
    const unsigned long long took = now() - start;
    if (took > longest) longest = took;
    if (gone) break;
    if (calls % 32 == 0) rti.evokeCallback(0.0);
  }
  std::string kinds;
  for (const auto& [name, count] : exceptions) kinds += (kinds.empty() ? "" : ",") + name + ":" + std::to_string(count);
  say("accepted " + std::to_string(accepted) + " refused " + std::to_string(refused) + " longest " +
      std::to_string(longest) + " exceptions " + (kinds.empty() ? "none" : kinds));
}

// Evokes until the stop file appears or the connection is lost: as many callbacks as come, or
// (a slow reader) at most perMs each millisecond.
void evokeUntil(rti1516e::RTIambassador& rti, Federate& federate, const char* stop, long perMs, bool counts) {
  unsigned long long lastProgress = 0;
  auto tick = std::chrono::steady_clock::now();
  while (!federate.lost) {
    const unsigned long long t = now();
    if (t - lastProgress >= 250000) {
      if (counts) say("progress " + std::to_string(federate.received) + " at " + std::to_string(t));
      lastProgress = t;
      if (fileExists(stop)) break;
    }
    if (perMs > 0) {
      for (long i = 0; i < perMs && !federate.lost; ++i)
        if (!rti.evokeCallback(0.001)) break;
      // The next millisecond; one that fell far behind (a busy machine) does not catch up.
      tick += std::chrono::milliseconds(1);
      const auto now = std::chrono::steady_clock::now();
      if (tick + std::chrono::milliseconds(10) < now) tick = now;
      std::this_thread::sleep_until(tick);
    } else {
      rti.evokeMultipleCallbacks(0.01, 0.05);
    }
  }
}

void update(rti1516e::RTIambassador& rti, Federate& federate, const char* stop, long periodMs) {
  const rti1516e::ObjectClassHandle sparse = rti.getObjectClassHandle(L"Sparse");
  const rti1516e::AttributeHandle count = rti.getAttributeHandle(sparse, L"Count");
  rti.publishObjectClassAttributes(sparse, {count});
  const rti1516e::ObjectInstanceHandle object = rti.registerObjectInstance(sparse);
  say("registered");
  const rti1516e::VariableLengthData tag = support::data("u");
  unsigned long long n = 0, due = now();
  while (!federate.lost && !fileExists(stop)) {
    if (now() < due) {
      rti.evokeMultipleCallbacks(0.01, 0.05);
      continue;
    }
    const unsigned long long start = now();
    rti1516e::AttributeHandleValueMap values;
    values[count] = support::data(std::to_string(n) + " " + std::to_string(start));
    try {
      rti.updateAttributeValues(object, values, tag);
      say("update " + std::to_string(n) + " at " + std::to_string(start) + " took " + std::to_string(now() - start));
      ++n;
      due = start + static_cast<unsigned long long>(periodMs) * 1000;
    } catch (const rti1516e::NotConnected&) {
      break;
    } catch (const rti1516e::FederateNotExecutionMember&) {
      break;
    } catch (const rti1516e::Exception& e) {
      say("update " + std::to_string(n) + " refused " + exceptionName(e) + " took " + std::to_string(now() - start));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: stream_federate <role> <module> <federation> <name> <stop file> [<argument>...]\n");
    return 2;
  }
  const std::string role = argv[1];
  const std::wstring module = wide(argv[2]), federation = wide(argv[3]), name = wide(argv[4]);
  const char* stop = argv[5];
  const long argument = argc > 6 ? std::atol(argv[6]) : 0, second = argc > 7 ? std::atol(argv[7]) : 0;
  // The senders' first argument: the file that stops their sending.
  const char* stopSending = argc > 6 ? argv[6] : "";
  Federate federate;
  std::unique_ptr<rti1516e::RTIambassador> rti;
  try {
    rti1516e::RTIambassadorFactory factory;
    rti = factory.createRTIambassador();
    rti->connect(federate, rti1516e::HLA_EVOKED);
    try {
      rti->createFederationExecution(federation, module);
    } catch (const rti1516e::FederationExecutionAlreadyExists&) {
    }
    rti->joinFederationExecution(name, L"Matrix", federation);
    say("joined");
    if (role == "publisher") {
      if (second <= 0) fail("a publisher needs its sending stop file and a payload size");
      publish(*rti, federate, stopSending, static_cast<std::size_t>(second));
      evokeUntil(*rti, federate, stop, 0, false);
    } else if (role == "subscriber") {
      if (argument <= 0) fail("a subscriber needs the payload size");
      federate.payload = static_cast<std::size_t>(argument);
      const rti1516e::InteractionClassHandle stream = rti->getInteractionClassHandle(L"Stream");
      federate.seqHandle = rti->getParameterHandle(stream, L"Seq");
      federate.dataHandle = rti->getParameterHandle(stream, L"Data");
      rti->subscribeInteractionClass(stream);
      say("subscribed");
      evokeUntil(*rti, federate, stop, second, true);
      say("received " + std::to_string(federate.received) + " duplicates " + std::to_string(federate.duplicates) +
          " missing " + std::to_string(federate.missing) + " corrupt " + std::to_string(federate.corrupt));
    } else if (role == "updater") {
      if (second <= 0) fail("an updater needs its sending stop file and a period");
      update(*rti, federate, stopSending, second);
      say("stopped");
      evokeUntil(*rti, federate, stop, 0, false);
    } else if (role == "reader") {
      const rti1516e::ObjectClassHandle sparse = rti->getObjectClassHandle(L"Sparse");
      federate.countHandle = rti->getAttributeHandle(sparse, L"Count");
      rti->subscribeObjectClassAttributes(sparse, {federate.countHandle});
      say("subscribed");
      evokeUntil(*rti, federate, stop, 0, false);
    } else if (role == "bystander") {
      evokeUntil(*rti, federate, stop, 0, false);
    } else {
      fail("unknown role " + role);
    }
  } catch (const rti1516e::Exception& e) {
    if (!federate.lost) fail(exceptionName(e) + ": " + narrow(e.what()));
  }
  if (!federate.lost) {
    try {
      rti->resignFederationExecution(rti1516e::DELETE_OBJECTS);
      rti->disconnect();
    } catch (const rti1516e::Exception& e) {
      if (!federate.lost) fail("leaving: " + exceptionName(e) + ": " + narrow(e.what()));
    }
  }
  rti.reset();
  say("done");
  return 0;
}
