// A federate of the Dock model built for either interface (ZORV_FEDERATE_2000 chooses the 2000
// one), so that a federation may mix the two: lockstep advances with time-stamped updates and
// interactions, a flood of updates over reliable and best-effort transportation, and the
// transfer of an attribute's ownership there and back.
//
//   lockstep_federate lockstep <federation> <fdd|-> <name> <federates> <steps>
//   lockstep_federate flood <send|receive> <federation> <fdd|-> <updates>
//   lockstep_federate own <giver|taker> <federation> <fdd|->
//   lockstep_federate unpublish <registrant|holder|watcher> <federation> <fdd|->
//   lockstep_federate burst <send|receive> <federation> <fdd|-> <count> <receive|timestamp> <early|late>
//   lockstep_federate order <federation> <fdd|-> <name> <members> <grants> <tar|tara|nmr> <lookahead> [<bytes>]
//
// The federate given a document creates the federation (from the 2000 form, by the 2000
// program) and destroys it at the end; "-" joins only.
//
// Owners wait to be told (relevance advisory) that a subscriber of what they update is known
// before they begin.
// lockstep: every federate regulates (lookahead 1) and is constrained; for step i = 1 .. steps
// it updates its boat's Mark and rings the Bell at time i, both time-stamp ordered, asks for
// an advance to i and checks what came before the grant: from every other federate exactly
// its update and its interaction of step i. Writes "steps S grants G reflections R
// interactions I missing M wrong W early E unordered U".
// flood: the sender makes <updates> updates of one boat, alternately of Load (reliable) and of
// Buoy (best effort), the values numbering them; the receiver waits for every reliable one and
// writes "reliable N of N in order; best effort in order B of N".
// own: the giver offers Load of its boat, the taker acquires it and updates it, the giver
// finds the taker owning it, and takes it back by asking for its
// release. Lines: "asked to assume Load offer", "acquired Load yours", "updated Load" (the
// taker), "owned by taker" (the giver), "asked to release Load back", "released Load", "acquired back".
// unpublish: the registrant registers a boat and divests its privilege to delete, which the
// holder acquires; the holder then unpublishes Boat and tries to delete the boat; the privilege,
// offered back to the registrant, is acquired by it, and it deletes the boat, which the watcher
// and the holder see removed. Lines: the holder "acquired privilege", "owns privilege yes",
// "owns privilege no" (after unpublishing), "delete refused DeletePrivilegeNotHeld" or
// "deleted", "removed"; the registrant "offered privilege back", "privilege not owned",
// "acquired privilege", "deleted"; the watcher "removed".
// burst: the receiver subscribes Boat's Load and Mark and the Bell (timestamp: it is constrained,
// with asynchronous delivery) and writes "subscribed"; the sender, started after that, joins and
// registers the synchronization point "ready", at which both synchronize; it publishes Boat and
// Bell before that synchronization (early) or right after it (late), registers a boat and at
// once sends <count> updates and <count> interactions in a tight loop, valued 0 to count - 1:
// receive: Load updates and Bell without a time; timestamp: the sender regulates (lookahead 1),
// Mark updates and Bell at times 1 + i / count, then both advance to 3. The receiver writes
// "discovered D first F; updates U in order O; interactions I in order J" (F: reflections that
// came before the discovery, O and J: values that came out of order, twice or never) and
// "timestamped T" (messages that came in time-stamp order), the sender "sent N".
// order: <members> names every federate of the run, '+' between the names; the creator waits
// until all have joined before it registers "ready". Every federate regulates (the lookahead
// given, 1 or 0) and is constrained; after each
// grant G (0 at the start) it rings the Bell once at its least sendable time (G + lookahead; with
// lookahead 0 after a TAR or NMR grant the next time above G) with its name and a sequence
// number (and, with <bytes>, that many bytes more in its Ring), and asks for G + 1 by TAR, TARA
// or NMR, <grants> times. Every Bell is judged on
// arrival: at or below the last grant (below it, after a TARA grant) or given in receive order,
// it is late; a sequence number skipped is missing, one that comes again or back is out of
// order; one that comes after the last grant is late too. After a last grant that answered a
// TARA (its time still open) it asks one unit more by TAR, sending nothing, so that the others'
// last Bells come before it leaves. Once it has resigned it writes a line
// "late: T receive|timestamp after G by NAME" for each of the first 20 late ones and "order
// grants G sent S received R late L missing M unordered U seconds T" (T: the wall-clock time of
// the advances).
// A failure writes "failed: ..." and ends with exit code 1.
#include "FederateSupport.h"

#ifdef ZORV_FEDERATE_2000
#define ZORV_REFLECT_INFO
#define ZORV_RECEIVE_INFO
#define ZORV_REMOVE_INFO
#else
#define ZORV_REFLECT_INFO , rti1516e::SupplementalReflectInfo
#define ZORV_RECEIVE_INFO , rti1516e::SupplementalReceiveInfo
#define ZORV_REMOVE_INFO , rti1516e::SupplementalRemoveInfo
#endif

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace support;

class Federate : public hla::NullFederateAmbassador {
 public:
  hla::AttributeHandle mark, load, buoy;
  hla::ParameterHandle ring;

  void timeRegulationEnabled(hla::LogicalTime const&) override { regulating = true; }
  void timeConstrainedEnabled(hla::LogicalTime const&) override { constrained = true; }
  void timeAdvanceGrant(hla::LogicalTime const& time) override {
    grantedAt = timeOf(time);
    grantedAvailable = askedAvailable;
    ++grants;
  }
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
  void discoverObjectInstance(hla::ObjectInstanceHandle object, hla::ObjectClassHandle, std::wstring const&) override {
    discovered.push_back(object);
  }
#ifndef ZORV_FEDERATE_2000
  void discoverObjectInstance(hla::ObjectInstanceHandle object, hla::ObjectClassHandle,
                              std::wstring const&, hla::FederateHandle) override {
    discovered.push_back(object);
  }
#endif

  // Receive order: the flood, the ownership transfer and the burst.
  void reflectAttributeValues(hla::ObjectInstanceHandle, hla::AttributeHandleValueMap const& values,
                              hla::VariableLengthData const&, hla::OrderType sent, hla::TransportationType
                              ZORV_REFLECT_INFO) override {
    if (burst) {
      noteBurst(values, loadValues, sent, hla::RECEIVE);
      return;
    }
    for (const auto& v : values) {
      const std::string text = textOf(v.second);
      if (v.first == load) {
        lastLoad = text;
        const long n = std::atol(text.c_str());
        if (text == "from-taker") continue;
        if (n != reliable * 2) ++reliableOutOfOrder;
        ++reliable;
      } else if (v.first == buoy) {
        const long n = std::atol(text.c_str());
        if (n <= lastBestEffort) ++bestEffortOutOfOrder;
        lastBestEffort = n;
        ++bestEffort;
      }
    }
  }
  // Time-stamp order, with or without a retraction handle: the lockstep and the burst.
  void reflectAttributeValues(hla::ObjectInstanceHandle, hla::AttributeHandleValueMap const& values,
                              hla::VariableLengthData const&, hla::OrderType sent, hla::TransportationType,
                              hla::LogicalTime const& time, hla::OrderType received ZORV_REFLECT_INFO) override {
    if (burst) return noteBurst(values, markValues, sent, received);
    timed(values, time, sent, received, reflections);
  }
  void reflectAttributeValues(hla::ObjectInstanceHandle, hla::AttributeHandleValueMap const& values,
                              hla::VariableLengthData const&, hla::OrderType sent, hla::TransportationType,
                              hla::LogicalTime const& time, hla::OrderType received, hla::MessageRetractionHandle
                              ZORV_REFLECT_INFO) override {
    if (burst) return noteBurst(values, markValues, sent, received);
    timed(values, time, sent, received, reflections);
  }
  void receiveInteraction(hla::InteractionClassHandle, hla::ParameterHandleValueMap const& values,
                          hla::VariableLengthData const&, hla::OrderType sent, hla::TransportationType
                          ZORV_RECEIVE_INFO) override {
    if (burst) noteBurst(values, ringValues, sent, hla::RECEIVE);
    if (order) noteOrdered(values, nullptr, hla::RECEIVE);
  }
  void receiveInteraction(hla::InteractionClassHandle, hla::ParameterHandleValueMap const& values,
                          hla::VariableLengthData const&, hla::OrderType sent, hla::TransportationType,
                          hla::LogicalTime const& time, hla::OrderType received ZORV_RECEIVE_INFO) override {
    if (burst) return noteBurst(values, ringValues, sent, received);
    if (order) return noteOrdered(values, &time, received);
    timed(values, time, sent, received, interactions);
  }
  void receiveInteraction(hla::InteractionClassHandle, hla::ParameterHandleValueMap const& values,
                          hla::VariableLengthData const&, hla::OrderType sent, hla::TransportationType,
                          hla::LogicalTime const& time, hla::OrderType received, hla::MessageRetractionHandle
                          ZORV_RECEIVE_INFO) override {
    if (burst) return noteBurst(values, ringValues, sent, received);
    if (order) return noteOrdered(values, &time, received);
    timed(values, time, sent, received, interactions);
  }

  void requestAttributeOwnershipAssumption(hla::ObjectInstanceHandle, hla::AttributeHandleSet const& attributes,
                                           hla::VariableLengthData const& tag) override {
    if (attributes.count(load)) assumeTag = textOf(tag);
    if (attributes.count(privilege)) ++privilegeOffers;
  }
  void removeObjectInstance(hla::ObjectInstanceHandle, hla::VariableLengthData const&, hla::OrderType
                            ZORV_REMOVE_INFO) override {
    ++removed;
  }
  void requestDivestitureConfirmation(hla::ObjectInstanceHandle, hla::AttributeHandleSet const& attributes) override {
    if (attributes.count(load)) confirmAsked = true;
  }
  void attributeOwnershipAcquisitionNotification(hla::ObjectInstanceHandle, hla::AttributeHandleSet const& attributes,
                                                 hla::VariableLengthData const& tag) override {
    if (attributes.count(load)) {
      acquiredTag = textOf(tag);
      ++acquired;
    }
    if (attributes.count(privilege)) ++privilegeAcquired;
  }
  void requestAttributeOwnershipRelease(hla::ObjectInstanceHandle, hla::AttributeHandleSet const& attributes,
                                        hla::VariableLengthData const& tag) override {
    if (attributes.count(load)) releaseTag = textOf(tag);
  }
  void informAttributeOwnership(hla::ObjectInstanceHandle, hla::AttributeHandle attribute,
                                hla::FederateHandle owner) override {
    if (attribute == privilege) privilegeOwned = true;
    if (attribute == load) {
      ownerOfLoad = owner;
      informed = true;
      asked = false;
    }
  }

  // The owner sends updates only to subscribers it knows: it waits to be told of one.
  void turnUpdatesOnForObjectInstance(hla::ObjectInstanceHandle, hla::AttributeHandleSet const& attributes
#ifdef ZORV_FEDERATE_2000
                                      , std::wstring const&
#endif
                                      ) override {
    turnedOn.insert(attributes.begin(), attributes.end());
  }
#ifndef ZORV_FEDERATE_2000
  void turnUpdatesOnForObjectInstance(hla::ObjectInstanceHandle, hla::AttributeHandleSet const& attributes,
                                      std::wstring const&) override {
    turnedOn.insert(attributes.begin(), attributes.end());
  }
#endif
  // In passing, nobody owns it: asked again.
  void attributeIsNotOwned(hla::ObjectInstanceHandle, hla::AttributeHandle attribute) override {
    if (attribute == load) asked = false;
    if (attribute == privilege) privilegeUnowned = true;
  }

  // The unpublish run.
  hla::AttributeHandle privilege;
  int privilegeOffers = 0, privilegeAcquired = 0, removed = 0;
  bool privilegeUnowned = false, privilegeOwned = false;

  // The order run: the last sequence number of each sender, what came and what came late.
  bool order = false;
  bool askedAvailable = false, grantedAvailable = false, orderEnded = false;
  std::map<std::string, long> lastOf;
  long orderReceived = 0, orderLate = 0, orderMissing = 0, orderUnordered = 0;
  std::vector<std::string> lateLines;

  // The burst: the values of each kind in the order they came.
  bool burst = false;
  std::vector<long> loadValues, markValues, ringValues;
  long beforeDiscovery = 0, timestamped = 0;

  std::atomic<bool> regulating{false}, constrained{false};
  std::atomic<long> grants{0};
  double grantedAt = 0;
  std::set<std::wstring> announced, synchronized;
  std::vector<hla::ObjectInstanceHandle> discovered;
  hla::AttributeHandleSet turnedOn;
  // Time-stamped values of the current step: value -> time.
  std::map<std::string, double> reflections, interactions;
  long early = 0, unordered = 0, notTimestamped = 0;
  double lastTime = 0;
  long reliable = 0, bestEffort = 0, reliableOutOfOrder = 0, bestEffortOutOfOrder = 0, lastBestEffort = -1;
  std::string lastLoad, assumeTag, acquiredTag, releaseTag;
  bool confirmAsked = false, informed = false, asked = false;
  int acquired = 0;
  hla::FederateHandle ownerOfLoad;

 private:
  template <typename Map>
  void noteBurst(const Map& values, std::vector<long>& into, hla::OrderType sent, hla::OrderType received) {
    if (discovered.empty() && &into != &ringValues) ++beforeDiscovery;
    if (sent == hla::TIMESTAMP && received == hla::TIMESTAMP) ++timestamped;
    for (const auto& v : values) into.push_back(std::atol(textOf(v.second).c_str()));
  }
  template <typename Map>
  void noteOrdered(const Map& values, const hla::LogicalTime* time, hla::OrderType received) {
    const double t = time ? timeOf(*time) : -1.0;
    ++orderReceived;
    // A grant covers every message up to its time; one at its time may still come after a grant
    // that answered an Available request, and once the federate is no longer constrained it
    // comes in receive order.
    const bool behind = grants > 0 && (t < grantedAt || (t == grantedAt && !grantedAvailable));
    const bool late = behind || (received != hla::TIMESTAMP && !orderEnded);
    std::string sender = "?";
    for (const auto& v : values) {
      const std::string text = textOf(v.second);
      const std::size_t colon = text.rfind(':');
      if (colon == std::string::npos) continue;
      sender = text.substr(0, colon);
      const long n = std::atol(text.c_str() + colon + 1);
      long& last = lastOf[sender];
      if (n > last + 1) orderMissing += n - last - 1;
      if (n <= last) ++orderUnordered;
      else last = n;
    }
    if (!late) return;
    ++orderLate;
    if (lateLines.size() < 20)
      lateLines.push_back("late: " + exactNumber(t) + (received != hla::TIMESTAMP ? " receive" : " timestamp") +
                          " after " + exactNumber(grantedAt) + " by " + sender);
  }
  static std::string exactNumber(double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
  }
  template <typename Map>
  void timed(const Map& values, const hla::LogicalTime& time, hla::OrderType sent, hla::OrderType received,
             std::map<std::string, double>& into) {
    const double t = timeOf(time);
    if (sent != hla::TIMESTAMP || received != hla::TIMESTAMP) ++notTimestamped;
    // Nothing may come at or before the last grant, nor before what came just before it.
    if (grants > 0 && t <= grantedAt) ++early;
    if (t < lastTime) ++unordered;
    lastTime = t;
    for (const auto& v : values) into[textOf(v.second)] = t;
  }
};

using Run = support::Runner<Federate>;

struct Session {
  Federate federate;
  std::unique_ptr<hla::RTIambassador> rti;
  std::unique_ptr<Run> run;
  std::wstring federation;
  bool creator = false;
  hla::ObjectClassHandle boat;
  hla::InteractionClassHandle bell;

  void open(const std::string& federationName, const std::string& fdd, const std::string& name) {
    federation = wide(federationName);
    creator = fdd != "-";
#ifdef ZORV_FEDERATE_2000
    std::vector<std::wstring> arguments;
    rti = hla::RTIambassadorFactory().createRTIambassador(arguments);
    rti->connect(federate, L"", hla::HLA_EVOKED);
    if (creator) try {
        rti->createFederationExecution(federation, wide(fdd), L"");
      } catch (const hla::FederationExecutionAlreadyExists&) {
      }
#else
    rti = hla::RTIambassadorFactory().createRTIambassador();
    rti->connect(federate, hla::HLA_EVOKED);
    if (creator) try {
        rti->createFederationExecution(federation, std::vector<std::wstring>{wide(fdd)}, L"HLAfloat64Time");
      } catch (const hla::FederationExecutionAlreadyExists&) {
      }
#endif
    run = std::make_unique<Run>(*rti, federate);
    run->until(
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
    federate.mark = rti->getAttributeHandle(boat, L"Mark");
    federate.load = rti->getAttributeHandle(boat, L"Load");
    federate.buoy = rti->getAttributeHandle(boat, L"Buoy");
    bell = rti->getInteractionClassHandle(L"Bell");
    federate.ring = rti->getParameterHandle(bell, L"Ring");
  }

  void close(const std::wstring& label) {
    run->synchronize(label, creator);
    rti->resignFederationExecution(hla::DELETE_OBJECTS_THEN_DIVEST);
    if (creator)
      run->destroyOnceAlone(federation, "the others' resignation");
    rti->disconnect();
  }

  void waitDiscoveries(std::size_t n) {
    run->until([&] { return federate.discovered.size() >= n; }, std::to_string(n) + " discoveries");
  }
};

int lockstep(const std::string& federationName, const std::string& fdd, const std::string& name, long federates,
             long steps) {
  Session s;
  s.open(federationName, fdd, name);
  Federate& f = s.federate;
  hla::RTIambassador& rti = *s.rti;
  // Discoveries and synchronizations reach a constrained federate between its advances too.
  rti.enableAsynchronousDelivery();
  rti.enableAttributeRelevanceAdvisorySwitch();
  rti.publishObjectClassAttributes(s.boat, hla::AttributeHandleSet{f.mark});
  rti.subscribeObjectClassAttributes(s.boat, hla::AttributeHandleSet{f.mark}, true, L"");
  rti.publishInteractionClass(s.bell);
  rti.subscribeInteractionClass(s.bell, true);
  rti.enableTimeRegulation(*makeInterval(1.0));
  s.run->until([&] { return f.regulating.load(); }, "regulation");
  rti.enableTimeConstrained();
  s.run->until([&] { return f.constrained.load(); }, "constraint");
  const hla::ObjectInstanceHandle mine = rti.registerObjectInstance(s.boat);
  s.waitDiscoveries(static_cast<std::size_t>(federates - 1));
  s.run->until([&] { return f.turnedOn.count(f.mark) != 0; }, "a subscriber of Mark");
  s.run->synchronize(L"ready", s.creator);

  long missing = 0, wrong = 0, reflected = 0, received = 0;
  for (long i = 1; i <= steps; ++i) {
    const std::string value = name + ":" + std::to_string(i);
    const std::unique_ptr<hla::LogicalTime> at = makeTime(static_cast<double>(i));
    rti.updateAttributeValues(mine, hla::AttributeHandleValueMap{{f.mark, data(value)}}, data("step"), *at);
    rti.sendInteraction(s.bell, hla::ParameterHandleValueMap{{f.ring, data(value)}}, data("step"), *at);
    const long before = f.grants.load();
    rti.timeAdvanceRequest(*at);
    s.run->until([&] { return f.grants.load() > before; }, "the grant of step " + std::to_string(i));
    if (f.grantedAt != static_cast<double>(i)) ++wrong;
    // Every other federate's update and interaction of this step came before the grant.
    for (auto* got : {&f.reflections, &f.interactions}) {
      long others = 0;
      for (const auto& [text, t] : *got) {
        const std::string suffix = ":" + std::to_string(i);
        const bool ofStep = text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
        if (t != static_cast<double>(i) || !ofStep) ++wrong;
        ++others;
      }
      if (others < federates - 1) missing += federates - 1 - others;
      if (others > federates - 1) wrong += others - (federates - 1);
    }
    reflected += static_cast<long>(f.reflections.size());
    received += static_cast<long>(f.interactions.size());
    f.reflections.clear();
    f.interactions.clear();
  }
  say("steps " + std::to_string(steps) + " grants " + std::to_string(f.grants.load()) + " reflections " +
      std::to_string(reflected) + " interactions " + std::to_string(received) + " missing " +
      std::to_string(missing) + " wrong " + std::to_string(wrong) + " early " + std::to_string(f.early) +
      " unordered " + std::to_string(f.unordered) + " untimed " + std::to_string(f.notTimestamped));
  rti.disableTimeConstrained();
  rti.disableTimeRegulation();
  s.close(L"done");
  say("done");
  return 0;
}

int flood(bool sender, const std::string& federationName, const std::string& fdd, long updates) {
  Session s;
  s.open(federationName, fdd, sender ? "sender" : "receiver");
  Federate& f = s.federate;
  hla::RTIambassador& rti = *s.rti;
  const hla::AttributeHandleSet both{f.load, f.buoy};
  const long reliableCount = (updates + 1) / 2;
  if (sender) {
    rti.enableAttributeRelevanceAdvisorySwitch();
    rti.publishObjectClassAttributes(s.boat, both);
    const hla::ObjectInstanceHandle boat = rti.registerObjectInstance(s.boat);
    s.run->until([&] { return f.turnedOn.count(f.load) != 0 && f.turnedOn.count(f.buoy) != 0; },
                 "the receiver's subscription");
    s.run->synchronize(L"ready", s.creator);
    for (long i = 0; i < updates; ++i) {
      const hla::AttributeHandle which = i % 2 == 0 ? f.load : f.buoy;
      rti.updateAttributeValues(boat, hla::AttributeHandleValueMap{{which, data(std::to_string(i))}},
                                hla::VariableLengthData());
    }
    say("sent " + std::to_string(updates));
  } else {
    rti.subscribeObjectClassAttributes(s.boat, both, true, L"");
    s.waitDiscoveries(1);
    s.run->synchronize(L"ready", s.creator);
    s.run->until([&] { return f.reliable >= reliableCount; }, "every reliable update");
    say("reliable " + std::to_string(f.reliable) + " of " + std::to_string(reliableCount) +
        (f.reliableOutOfOrder == 0 ? " in order" : " out of order") + "; best effort " +
        (f.bestEffortOutOfOrder == 0 ? "in order " : "out of order ") + std::to_string(f.bestEffort) + " of " +
        std::to_string(updates - reliableCount));
  }
  s.close(L"done");
  say("done");
  return 0;
}

int own(bool giver, const std::string& federationName, const std::string& fdd) {
  Session s;
  s.open(federationName, fdd, giver ? "giver" : "taker");
  Federate& f = s.federate;
  hla::RTIambassador& rti = *s.rti;
  Run& run = *s.run;
  const hla::AttributeHandleSet load{f.load};
  if (giver) {
    rti.publishObjectClassAttributes(s.boat, hla::AttributeHandleSet{f.mark, f.load});
    rti.subscribeObjectClassAttributes(s.boat, load, true, L"");
    const hla::ObjectInstanceHandle boat = rti.registerObjectInstance(s.boat);
    run.synchronize(L"ready", s.creator);
    rti.negotiatedAttributeOwnershipDivestiture(boat, load, data("offer"));
    run.until([&] { return f.confirmAsked; }, "the request to confirm");
    rti.confirmDivestiture(boat, load, data("yours"));
    // Asked until the answer names the taker: the transfer reaches crc after the confirmation.
    run.until(
        [&] {
          if (f.informed) {
            if (narrow(rti.getFederateName(f.ownerOfLoad)) == "taker") return true;
            f.informed = false;
          }
          if (!f.asked) {
            rti.queryAttributeOwnership(boat, f.load);
            f.asked = true;
          }
          return false;
        },
        "the taker owning Load");
    if (rti.isAttributeOwnedByFederate(boat, f.load)) throw std::runtime_error("still owns Load");
    say("owned by " + narrow(rti.getFederateName(f.ownerOfLoad)));
    rti.attributeOwnershipAcquisition(boat, load, data("back"));
    run.until([&] { return f.acquired == 1; }, "Load back");
    if (!rti.isAttributeOwnedByFederate(boat, f.load)) throw std::runtime_error("Load not owned after all");
    say("acquired back");
  } else {
    rti.publishObjectClassAttributes(s.boat, load);
    rti.subscribeObjectClassAttributes(s.boat, load, true, L"");
    s.waitDiscoveries(1);
    const hla::ObjectInstanceHandle boat = f.discovered.front();
    run.synchronize(L"ready", s.creator);
    run.until([&] { return !f.assumeTag.empty(); }, "the offer");
    say("asked to assume Load " + f.assumeTag);
    rti.attributeOwnershipAcquisition(boat, load, data("want"));
    run.until([&] { return f.acquired == 1; }, "the acquisition");
    say("acquired Load " + f.acquiredTag);
    if (!rti.isAttributeOwnedByFederate(boat, f.load)) throw std::runtime_error("Load not owned");
    rti.updateAttributeValues(boat, hla::AttributeHandleValueMap{{f.load, data("from-taker")}},
                              hla::VariableLengthData());
    say("updated Load");
    run.until([&] { return !f.releaseTag.empty(); }, "the request to release");
    say("asked to release Load " + f.releaseTag);
    hla::AttributeHandleSet divested;
    rti.attributeOwnershipDivestitureIfWanted(boat, load, divested);
    if (divested == load) say("released Load");
  }
  s.close(L"done");
  say("done");
  return 0;
}

int unpublish(const std::string& role, const std::string& federationName, const std::string& fdd) {
  Session s;
  s.open(federationName, fdd, role);
  Federate& f = s.federate;
  hla::RTIambassador& rti = *s.rti;
  Run& run = *s.run;
  f.privilege = rti.getAttributeHandle(s.boat, L"HLAprivilegeToDeleteObject");
  const hla::AttributeHandleSet privilege{f.privilege};
  auto deleteBoat = [&](hla::ObjectInstanceHandle boat) {
    try {
      rti.deleteObjectInstance(boat, data("gone"));
      say("deleted");
    } catch (const hla::DeletePrivilegeNotHeld&) {
      say("delete refused DeletePrivilegeNotHeld");
    }
  };
  auto owns = [&](hla::ObjectInstanceHandle boat) {
    say(std::string("owns privilege ") + (rti.isAttributeOwnedByFederate(boat, f.privilege) ? "yes" : "no"));
  };
  if (role == "registrant") {
    rti.publishObjectClassAttributes(s.boat, hla::AttributeHandleSet{f.mark, f.load});
    const hla::ObjectInstanceHandle boat = rti.registerObjectInstance(s.boat);
    run.untilJoined({"registrant", "holder", "watcher"});
    run.synchronize(L"ready", true);
    rti.unconditionalAttributeOwnershipDivestiture(boat, privilege);
    // Offered back once the holder no longer publishes the class.
    run.until([&] { return f.privilegeOffers > 0; }, "the privilege offered back");
    say("offered privilege back");
    run.synchronize(L"tried", false);
    rti.queryAttributeOwnership(boat, f.privilege);
    run.until([&] { return f.privilegeUnowned || f.privilegeOwned; }, "the owner of the privilege");
    say(f.privilegeUnowned ? "privilege not owned" : "privilege owned");
    rti.attributeOwnershipAcquisitionIfAvailable(boat, privilege);
    run.until([&] { return f.privilegeAcquired > 0; }, "the privilege");
    say("acquired privilege");
    deleteBoat(boat);
  } else if (role == "holder") {
    rti.publishObjectClassAttributes(s.boat, hla::AttributeHandleSet{f.load});
    rti.subscribeObjectClassAttributes(s.boat, hla::AttributeHandleSet{f.load}, true, L"");
    s.waitDiscoveries(1);
    const hla::ObjectInstanceHandle boat = f.discovered.front();
    run.synchronize(L"ready", false);
    run.until([&] { return f.privilegeOffers > 0; }, "the privilege offered");
    rti.attributeOwnershipAcquisitionIfAvailable(boat, privilege);
    run.until([&] { return f.privilegeAcquired > 0; }, "the privilege");
    say("acquired privilege");
    owns(boat);
    rti.unpublishObjectClass(s.boat);
    owns(boat);
    deleteBoat(boat);
    run.synchronize(L"tried", true);
    run.until([&] { return f.removed > 0; }, "the removal");
    say("removed");
  } else {
    rti.subscribeObjectClassAttributes(s.boat, hla::AttributeHandleSet{f.load}, true, L"");
    s.waitDiscoveries(1);
    run.synchronize(L"ready", false);
    run.synchronize(L"tried", false);
    run.until([&] { return f.removed > 0; }, "the removal");
    say("removed");
  }
  s.close(L"done");
  say("done");
  return 0;
}

// What came of 0 .. count - 1 in one list: values out of order, twice or never.
long disorder(const std::vector<long>& got, long count) {
  long wrong = 0;
  for (std::size_t i = 0; i < got.size(); ++i)
    if (got[i] != static_cast<long>(i)) ++wrong;
  return wrong + std::labs(count - static_cast<long>(got.size()));
}

int burst(bool sender, const std::string& federationName, const std::string& fdd, long count, bool timestamp,
          bool late) {
  Session s;
  s.open(federationName, fdd, sender ? "sender" : "receiver");
  Federate& f = s.federate;
  hla::RTIambassador& rti = *s.rti;
  Run& run = *s.run;
  const hla::AttributeHandle value = timestamp ? f.mark : f.load;
  if (sender) {
    auto publish = [&] {
      rti.publishObjectClassAttributes(s.boat, hla::AttributeHandleSet{f.mark, f.load});
      rti.publishInteractionClass(s.bell);
    };
    if (timestamp) {
      rti.enableTimeRegulation(*makeInterval(1.0));
      run.until([&] { return f.regulating.load(); }, "regulation");
    }
    if (!late) publish();
    run.synchronize(L"ready", true);
    if (late) publish();
    const hla::ObjectInstanceHandle boat = rti.registerObjectInstance(s.boat);
    for (long i = 0; i < count; ++i) {
      const std::string v = std::to_string(i);
      if (timestamp) {
        const std::unique_ptr<hla::LogicalTime> at = makeTime(1.0 + static_cast<double>(i) / static_cast<double>(count));
        rti.updateAttributeValues(boat, hla::AttributeHandleValueMap{{value, data(v)}}, data("burst"), *at);
        rti.sendInteraction(s.bell, hla::ParameterHandleValueMap{{f.ring, data(v)}}, data("burst"), *at);
      } else {
        rti.updateAttributeValues(boat, hla::AttributeHandleValueMap{{value, data(v)}}, data("burst"));
        rti.sendInteraction(s.bell, hla::ParameterHandleValueMap{{f.ring, data(v)}}, data("burst"));
      }
    }
    say("sent " + std::to_string(count));
    if (timestamp) {
      rti.timeAdvanceRequest(*makeTime(3.0));
      run.until([&] { return f.grants.load() > 0; }, "the grant");
    }
  } else {
    f.burst = true;
    rti.subscribeObjectClassAttributes(s.boat, hla::AttributeHandleSet{f.mark, f.load}, true, L"");
    rti.subscribeInteractionClass(s.bell, true);
    if (timestamp) {
      rti.enableAsynchronousDelivery();
      rti.enableTimeConstrained();
      run.until([&] { return f.constrained.load(); }, "constraint");
    }
    say("subscribed");
    run.synchronize(L"ready", false);
    if (timestamp) {
      rti.timeAdvanceRequest(*makeTime(3.0));
      run.until([&] { return f.grants.load() > 0; }, "the grant");
    } else {
      run.until([&] { return static_cast<long>(f.loadValues.size()) >= count &&
                             static_cast<long>(f.ringValues.size()) >= count; },
                "every update and interaction");
    }
    const std::vector<long>& updates = timestamp ? f.markValues : f.loadValues;
    say("discovered " + std::to_string(f.discovered.size()) + " first " + std::to_string(f.beforeDiscovery) +
        "; updates " + std::to_string(updates.size()) + " in order " + std::to_string(disorder(updates, count)) +
        "; interactions " + std::to_string(f.ringValues.size()) + " in order " +
        std::to_string(disorder(f.ringValues, count)));
    say("timestamped " + std::to_string(f.timestamped));
  }
  s.close(L"done");
  say("done");
  return 0;
}

int order(const std::string& federationName, const std::string& fdd, const std::string& name,
          const std::vector<std::string>& members, long grants, const std::string& kind, double lookahead,
          std::size_t bytes) {
  const long federates = static_cast<long>(members.size());
  if (kind != "tar" && kind != "tara" && kind != "nmr") throw std::runtime_error("unknown request kind " + kind);
  Session s;
  s.open(federationName, fdd, name);
  Federate& f = s.federate;
  hla::RTIambassador& rti = *s.rti;
  f.order = true;
  // Synchronizations reach a constrained federate between its advances too.
  rti.enableAsynchronousDelivery();
  rti.publishInteractionClass(s.bell);
  rti.subscribeInteractionClass(s.bell, true);
  rti.enableTimeRegulation(*makeInterval(lookahead));
  s.run->until([&] { return f.regulating.load(); }, "regulation");
  rti.enableTimeConstrained();
  s.run->until([&] { return f.constrained.load(); }, "constraint");
  // Every member has joined before the synchronization point is registered, and has subscribed
  // before anyone rings: crc tells each of the others' subscriptions before it tells them all of
  // the synchronization.
  s.run->untilJoined(members);
  s.run->synchronize(L"ready", s.creator);

  f.askedAvailable = kind == "tara";
  double granted = s.run->now();
  const auto started = std::chrono::steady_clock::now();
  for (long i = 1; i <= grants; ++i) {
    // The least time this federate may send at: with lookahead 0 its time itself only after a
    // grant that answered an Available request.
    double at = granted + lookahead;
    if (lookahead == 0.0 && !(f.grants > 0 && f.grantedAvailable)) at = std::nextafter(granted, granted + 1.0);
    rti.sendInteraction(s.bell,
                        hla::ParameterHandleValueMap{{f.ring, data(name + ":" + std::to_string(i) + std::string(bytes, '.'))}},
                        data("order"), *makeTime(at));
    const long before = f.grants.load();
    const std::unique_ptr<hla::LogicalTime> to = makeTime(granted + 1.0);
    if (kind == "tar")
      rti.timeAdvanceRequest(*to);
    else if (kind == "tara")
      rti.timeAdvanceRequestAvailable(*to);
    else
      rti.nextMessageRequest(*to);
    s.run->until([&] { return f.grants.load() > before; }, "the grant of step " + std::to_string(i));
    granted = f.grantedAt;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const long grantsMade = f.grants.load();
  // A grant that answered an Available request leaves its time open: the others' last Bells, at
  // that time, may still come. Each member asks for one more unit, sending nothing, and is
  // granted it only once they have.
  if (f.grantedAvailable) {
    f.askedAvailable = false;
    rti.timeAdvanceRequest(*makeTime(granted + 1.0));
    s.run->until([&] { return f.grants.load() > grantsMade; }, "the grant past the last");
  }
  f.orderEnded = true;
  rti.disableTimeConstrained();
  rti.disableTimeRegulation();
  s.close(L"done");
  // Every other federate's Bells have come before the last grant (the last one was sent at or
  // below it); what came later still counts, as late.
  long missing = f.orderMissing;
  for (const auto& entry : f.lastOf)
    if (entry.second < grants) missing += grants - entry.second;
  const long others = static_cast<long>(f.lastOf.size());
  if (others < federates - 1) missing += (federates - 1 - others) * grants;
  for (const std::string& line : f.lateLines) say(line);
  char figure[32];
  std::snprintf(figure, sizeof figure, "%.3f", seconds);
  say("order grants " + std::to_string(grantsMade) + " sent " + std::to_string(grants) + " received " +
      std::to_string(f.orderReceived) + " late " + std::to_string(f.orderLate) + " missing " +
      std::to_string(missing) + " unordered " + std::to_string(f.orderUnordered) + " seconds " + figure);
  say("done");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  try {
    if (a.size() == 6 && a[0] == "lockstep") return lockstep(a[1], a[2], a[3], std::atol(a[4].c_str()), std::atol(a[5].c_str()));
    if (a.size() == 5 && a[0] == "flood") return flood(a[1] == "send", a[2], a[3], std::atol(a[4].c_str()));
    if (a.size() == 4 && a[0] == "own") return own(a[1] == "giver", a[2], a[3]);
    if (a.size() == 4 && a[0] == "unpublish") return unpublish(a[1], a[2], a[3]);
    if ((a.size() == 8 || a.size() == 9) && a[0] == "order")
      return order(a[1], a[2], a[3], split(a[4], '+'), std::atol(a[5].c_str()), a[6], std::atof(a[7].c_str()),
                   a.size() == 9 ? static_cast<std::size_t>(std::atol(a[8].c_str())) : 0);
    if (a.size() == 7 && a[0] == "burst")
      return burst(a[1] == "send", a[2], a[3], std::atol(a[4].c_str()), a[5] == "timestamp", a[6] == "late");
    std::fprintf(stderr, "usage: see the head of Lockstep.cpp\n");
    return 2;
  } catch (const hla::Exception& e) {
    say("failed: " + narrow(e.what()));
  } catch (const std::exception& e) {
    say(std::string("failed: ") + e.what());
  }
  return 1;
}
