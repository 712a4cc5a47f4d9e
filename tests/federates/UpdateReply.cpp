// The two federates of an update made in answer, built for either interface (ZORV_FEDERATE_2000
// chooses the 2000 one): the owner publishes Item.Value and registers an Item each round; the
// asker subscribes Item.Value once the round's Item is registered and at once asks for its value,
// by a Ping the owner answers (ping), by an update request for the class (request-class), or, once
// it has discovered the Item, for the instance (request-object). The owner answers each with two
// updates of the Item asked about, "answer <round> <item>" and then "end <round> <item>". The asker
// subscribed before it asked, so both must reach it, after the Item's discovery, once each and in
// order. It unsubscribes at the end of each round, so that every round subscribes anew.
//
//   update_reply_federate owner <federation> <fdd|-> <ping|request> <inside|after> <rounds>
//   update_reply_federate asker <federation> <fdd|-> <ping|request-class|request-object> <rounds> [<seconds>]
//
// The federate given a document creates the federation and destroys it at the end; "-" joins
// only. The owner declares, writes "ready", and answers from inside the callback that asks
// (inside) or right after the evoke call that delivered it (after). Each round starts at the
// owner's synchronization point "round <n>", which it registers once the round's Item is
// registered, and ends there once the asker has its answer and has unsubscribed; the first waits
// for the asker at "start", which the asker registers once it has joined. The asker writes
// "answered <rounds> rounds", the owner "answers <count>"; then both meet at "done" (registered by
// the asker) and leave. The asker waits for each answer as many seconds as given (60 when none
// is). A failure writes "failed: ..." and ends with exit code 1.
#include "FederateSupport.h"

#ifdef ZORV_FEDERATE_2000
#define ZORV_RECEIVE_INFO
#define ZORV_REFLECT_INFO
#else
#define ZORV_RECEIVE_INFO , rti1516e::SupplementalReceiveInfo
#define ZORV_REFLECT_INFO , rti1516e::SupplementalReflectInfo
#endif

#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace support;

[[noreturn]] void failed(const std::string& what) {
  say("failed: " + what);
  std::exit(1);
}

class Federate : public hla::NullFederateAmbassador {
 public:
  hla::RTIambassador* rti = nullptr;
  hla::ObjectClassHandle item;
  hla::AttributeHandle value;
  hla::InteractionClassHandle ping;
  hla::ParameterHandle body;
  bool answerInside = false;

  void announceSynchronizationPoint(std::wstring const& label, hla::VariableLengthData const&) override {
    announced.insert(label);
  }
#ifdef ZORV_FEDERATE_2000
  void federationSynchronized(std::wstring const& label) override { synchronized.insert(label); }
#else
  void federationSynchronized(std::wstring const& label, hla::FederateHandleSet const&) override {
    synchronized.insert(label);
  }
#endif

  // ---- the owner ----
  void receiveInteraction(hla::InteractionClassHandle kind, hla::ParameterHandleValueMap const&,
                          hla::VariableLengthData const&, hla::OrderType, hla::TransportationType
                          ZORV_RECEIVE_INFO) override {
    if (kind != ping) return;
    asked(current);
  }
  void provideAttributeValueUpdate(hla::ObjectInstanceHandle object, hla::AttributeHandleSet const& attributes,
                                   hla::VariableLengthData const&) override {
    if (attributes.size() != 1 || attributes.count(value) == 0) failed("a provide request for other attributes");
    asked(object);
  }
  void asked(hla::ObjectInstanceHandle object) {
    pending.push_back(object);
    if (answerInside) answerPending();
  }
  // Two updates of each Item asked about, naming the round and the Item.
  void answerPending() {
    while (!pending.empty()) {
      const hla::ObjectInstanceHandle object = pending.front();
      pending.pop_front();
      auto found = itemOf.find(object);
      if (found == itemOf.end()) failed("a request for an Item not registered here");
      const std::string suffix = " " + std::to_string(round) + " " + std::to_string(found->second);
      for (const char* phase : {"answer", "end"})
        rti->updateAttributeValues(object, hla::AttributeHandleValueMap{{value, data(phase + suffix)}}, data(phase));
      ++answers;
    }
  }

  // ---- the asker ----
  void discoverObjectInstance(hla::ObjectInstanceHandle object, hla::ObjectClassHandle, std::wstring const&) override {
    if (!discovered.insert(object).second) failed("a second discovery of " + narrow(object.toString()));
    lastDiscovered = object;
  }
#ifndef ZORV_FEDERATE_2000
  void discoverObjectInstance(hla::ObjectInstanceHandle object, hla::ObjectClassHandle kind, std::wstring const& name,
                              hla::FederateHandle) override {
    discoverObjectInstance(object, kind, name);
  }
#endif
  void reflectAttributeValues(hla::ObjectInstanceHandle object, hla::AttributeHandleValueMap const& values,
                              hla::VariableLengthData const&, hla::OrderType, hla::TransportationType
                              ZORV_REFLECT_INFO) override {
    if (discovered.count(object) == 0) failed("a reflection of " + narrow(object.toString()) + " before its discovery");
    auto found = values.find(value);
    if (values.size() != 1 || found == values.end()) failed("a reflection of other attributes");
    // "<phase> <round> <item>": kept by Item.
    const std::vector<std::string> words = split(textOf(found->second), ' ');
    if (words.size() != 3) failed("a reflection of " + textOf(found->second));
    const long index = std::strtol(words[2].c_str(), nullptr, 10);
    reflections[index].push_back(words[0] + " " + words[1]);
    if (objectOf.count(index) == 0) objectOf[index] = object;
    if (!(objectOf[index] == object)) failed("Item " + words[2] + " reflected as two instances");
  }

  std::set<std::wstring> announced, synchronized;
  // Owner: its Items and the round's; what waits for an answer.
  std::map<hla::ObjectInstanceHandle, long> itemOf;
  hla::ObjectInstanceHandle current;
  long round = 0;
  std::deque<hla::ObjectInstanceHandle> pending;
  long answers = 0;
  // Asker: what it discovered, and per Item what it reflected.
  std::set<hla::ObjectInstanceHandle> discovered;
  hla::ObjectInstanceHandle lastDiscovered;
  std::map<long, std::vector<std::string>> reflections;
  std::map<long, hla::ObjectInstanceHandle> objectOf;
};

using Run = support::Runner<Federate>;

// Evokes callbacks until done, after each evoke call running `between`; fails after a minute, or
// the seconds given.
template <typename Done, typename Between>
void evokeUntil(hla::RTIambassador& rti, Done done, Between between, const std::string& what, long seconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) failed("timed out waiting for " + what);
    rti.evokeCallback(0.05);
    between();
  }
}

struct Session {
  Federate federate;
  std::unique_ptr<hla::RTIambassador> rti;
  std::unique_ptr<Run> run;
  std::wstring federation;
  bool creator = false;

  void open(const std::string& federationName, const std::string& fdd, const std::wstring& name) {
    federation = wide(federationName);
    creator = fdd != "-";
    rti = support::connectAndJoin(federate, federation, fdd, name, name);
    federate.rti = rti.get();
    run = std::make_unique<Run>(*rti, federate);
    federate.item = rti->getObjectClassHandle(L"Item");
    federate.value = rti->getAttributeHandle(federate.item, L"Value");
    federate.ping = rti->getInteractionClassHandle(L"Ping");
    federate.body = rti->getParameterHandle(federate.ping, L"Body");
  }

  // The asker registers "done" once it is done; both meet there and leave.
  void close(bool registrant) {
    run->synchronize(L"done", registrant);
    rti->resignFederationExecution(hla::DELETE_OBJECTS_THEN_DIVEST);
    if (creator) run->destroyOnceAlone(federation, "the others' resignation");
    rti->disconnect();
  }
};

hla::AttributeHandleSet valueOnly(const Federate& f) {
  hla::AttributeHandleSet attributes;
  attributes.insert(f.value);
  return attributes;
}

int owner(const std::string& federationName, const std::string& fdd, bool pinged, bool inside, long rounds) {
  Session s;
  s.open(federationName, fdd, L"owner");
  Federate& f = s.federate;
  hla::RTIambassador& rti = *s.rti;
  f.answerInside = inside;
  rti.publishObjectClassAttributes(f.item, valueOnly(f));
  if (pinged) rti.subscribeInteractionClass(f.ping);
  say("ready");
  // The rounds' points are the asker's too once it has joined.
  s.run->synchronize(L"start", false);
  for (long r = 1; r <= rounds; ++r) {
    f.round = r;
    f.current = rti.registerObjectInstance(f.item);
    f.itemOf[f.current] = r;
    const std::wstring label = L"round " + std::to_wstring(r);
    rti.registerFederationSynchronizationPoint(label, hla::VariableLengthData());
    const auto answer = [&] { f.answerPending(); };
    evokeUntil(rti, [&] { return f.announced.count(label) != 0; }, answer, "the announcement of " + narrow(label));
    rti.synchronizationPointAchieved(label);
    evokeUntil(rti, [&] { return f.synchronized.count(label) != 0; }, answer, "the end of " + narrow(label));
  }
  say("answers " + std::to_string(f.answers));
  s.close(false);
  return 0;
}

int asker(const std::string& federationName, const std::string& fdd, const std::string& how, long rounds,
          long seconds) {
  Session s;
  s.open(federationName, fdd, L"asker");
  Federate& f = s.federate;
  hla::RTIambassador& rti = *s.rti;
  if (how == "ping") rti.publishInteractionClass(f.ping);
  s.run->synchronize(L"start", true);
  const auto nothing = [] {};
  for (long r = 1; r <= rounds; ++r) {
    const std::wstring label = L"round " + std::to_wstring(r);
    evokeUntil(rti, [&] { return f.announced.count(label) != 0; }, nothing, "the announcement of " + narrow(label));
    // Subscribed, and asked at once.
    rti.subscribeObjectClassAttributes(f.item, valueOnly(f));
    const std::string tag = "round " + std::to_string(r);
    if (how == "ping") {
      rti.sendInteraction(f.ping, hla::ParameterHandleValueMap{{f.body, data(tag)}}, data(tag));
    } else if (how == "request-class") {
      rti.requestAttributeValueUpdate(f.item, valueOnly(f), data(tag));
    } else {
      // Item r is the r-th discovered: those of earlier rounds are known.
      evokeUntil(rti, [&] { return f.discovered.size() >= static_cast<std::size_t>(r); }, nothing,
                 "the discovery of Item " + std::to_string(r));
      rti.requestAttributeValueUpdate(f.lastDiscovered, valueOnly(f), data(tag));
    }
    const std::vector<std::string>& got = f.reflections[r];
    const std::string round = std::to_string(r);
    evokeUntil(rti, [&] { return got.size() >= 2; }, nothing, "the answer of round " + round, seconds);
    if (got != std::vector<std::string>{"answer " + round, "end " + round})
      failed("round " + round + " reflected " + got[0] + ", " + got[1]);
    rti.unsubscribeObjectClass(f.item);
    rti.synchronizationPointAchieved(label);
    evokeUntil(rti, [&] { return f.synchronized.count(label) != 0; }, nothing, "the end of " + narrow(label));
    // Nothing of the round came twice meanwhile.
    if (got.size() != 2) failed("round " + round + " reflected " + std::to_string(got.size()) + " values");
  }
  say("answered " + std::to_string(rounds) + " rounds");
  s.close(true);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  try {
    if (a.size() == 6 && a[0] == "owner" && (a[3] == "ping" || a[3] == "request"))
      return owner(a[1], a[2], a[3] == "ping", a[4] == "inside", std::strtol(a[5].c_str(), nullptr, 10));
    if ((a.size() == 5 || a.size() == 6) && a[0] == "asker" &&
        (a[3] == "ping" || a[3] == "request-class" || a[3] == "request-object"))
      return asker(a[1], a[2], a[3], std::strtol(a[4].c_str(), nullptr, 10),
                   a.size() == 6 ? std::strtol(a[5].c_str(), nullptr, 10) : 60);
    std::fprintf(stderr, "usage: see the head of UpdateReply.cpp\n");
    return 2;
  } catch (const hla::Exception& e) {
    say("failed: " + narrow(e.what()));
  } catch (const std::exception& e) {
    say(std::string("failed: ") + e.what());
  }
  return 1;
}
