// A federate that runs a script of region steps, one per argument, around one soda
// (Food.Drink.Soda, attribute NumberCups on the dimension BarQuantity) and the interaction
// MainCourseServed (dimension WaiterId) of the Restaurant FOM, and tells what reaches it. Built
// for either interface (ZORV_FEDERATE_2000 chooses the 2000 one), so that a federation may mix
// the two.
//
//   region_federate <step>...
//
// Steps (fields separated by ':'):
//   create:<federation>:<module>   join:<federation>:<name>   resign   say:<text>   await:<file>
//   hold:<file>[:<ms>]           waits for the file without delivering any callback, then (without
//                                delivering either) that many milliseconds more
//   show                         writes "reflections <list>" and "interactions <list>" as they stand
//   region:<name>:<dimension>:<lower>:<upper>   creates a region on the dimension and commits it
//   move:<name>:<lower>:<upper>   new bounds for the region, committed; writes "moved <name>"
//   publish-soda                 publishes NumberCups of Food.Drink.Soda, with the attribute
//                                relevance advisories on
//   updates-on / updates-off     waits for the next such advisory; writes "updates on" / "updates off"
//   register-with:<region>       registers a soda with NumberCups in the region; "registered"
//   register                     registers a soda without regions; "registered"
//   associate:<region>   unassociate:<region>   for NumberCups of the registered soda
//   subscribe-with:<region>      subscribes NumberCups of Soda with the region, actively
//   unsubscribe-with:<region>
//   subscribe-soda               subscribes NumberCups of Soda without regions
//   discovered                   waits for the discovery; writes "discovered"
//   in-scope / out-of-scope      waits for the next such advisory; writes "in scope" / "out of scope"
//   update:<first>:<n>           n updates of NumberCups with the values first .. first + n - 1
//   timed-update:<n>             n updates of NumberCups as fast as they go, with the values after
//                                the last one sent (1 first); writes "loop of <n> updates took
//                                <microseconds> us, longest call <microseconds> us"
//   update-until:<file>          updates NumberCups with the values after the last one sent, about
//                                a thousand a second, delivering callbacks between, until the file
//                                exists; writes "updating <value>" after every hundredth of them,
//                                then "updated up to <last value>, longest call <microseconds> us"
//   reflected:<value>            waits until the value was reflected; writes "reflections <list>"
//                                with every value reflected so far in order
//   run:<value>                  waits until the value was reflected; the values reflected must be
//                                the numbers from the first one reflected up to it, each once and
//                                in order; writes "run <first>..<value>". "@<file>" for the value:
//                                the number the file holds once it exists
//   stop                         stops itself (SIGSTOP) at once; once continued writes "continued"
//   first                        waits until something was reflected; writes "first <value>" with
//                                the first value reflected
//   publish-course               publishes MainCourseServed
//   subscribe-course-with:<region>   subscribe-course    (actively)
//   send-with:<region>:<value>   send:<value>   one MainCourseServed with TemperatureOk = value;
//                                region "-" sends with an empty region set
//   send-until:<file>            sends MainCourseServed without regions, TemperatureOk "w", until
//                                the file exists
//   warm                         waits for a "w"; writes "warm"
//   received:<value>             waits until the value came; writes "interactions <list>" (the
//                                "w" ones left out)
//   request-with:<region>:<tag>  asks for NumberCups of every Soda within the region
//   provided:<tag>               waits for a provide request with the tag; writes "provides <list of
//                                tags asked so far>"
//   sent-region                  writes "sent region <lower>..<upper>": the bounds on BarQuantity of
//                                the first region the last reflection came with, asked while it
//                                was delivered, or "sent region none"
//   forms                        writes "forms <value>:<regions|plain>,..." for each interaction
//                                received: whether it came with a sent region set (and its size)
//   sent:<value>                 waits until the value was reflected or received; writes "sent
//                                <value> <regions>": "none" when the callback came without the
//                                sender's regions, else each sent region as the federate could
//                                ask for it during the callback, "<dimension>[<lower>,<upper>)"
//                                (dimensions separated by '+', regions by ','; "empty" for an
//                                empty set), then "gone" when the region handles are refused
//                                after the callback, "kept" when they still answer
//   convey:<federate>            (2010 only) turns the other federate's switch that conveys the
//                                senders' regions on, through its MOM (HLAsetSwitches), and waits
//                                until its HLAfederate object reflects the switch on
//   save:<label>                 asks for a federation save and waits for its end; writes "saved"
//   saved                        waits for the end of a save another asked for; writes "saved"
//   restore:<label>              asks for the restore of a save and waits for its end; writes
//                                "restored"
//   restored                     waits for the end of a restore another asked for; "restored"
//   mom-region:<name>:<federate>  (2010 only) creates a region on the dimension HLAfederate that
//                                holds just that federate, and commits it
//   subscribe-mom-with:<region>  (2010 only) subscribes HLAconveyRegionDesignatorSets of
//                                HLAmanager.HLAfederate with the region, actively
//   switch:<federate>:<0|1>      (2010 only) sets the other federate's switch that conveys the
//                                senders' regions through its MOM (HLAsetSwitches), sent again
//                                until its HLAfederate object reflects that value; "switch <value>"
//   subscribe-mom-with:<region>:<attribute>...  (2010 only) as above, with the named attributes of
//                                HLAmanager.HLAfederate besides
//   mom-mark                     (2010 only) notes how often each attribute of HLAmanager.HLAfederate
//                                was reflected so far
//   mom-again:<attribute>        (2010 only) waits for a reflection of that attribute after the
//                                last mom-mark; writes "again <attribute>"
//   mom-period:<federate>:<s>    (2010 only) sets the other federate's report period through its
//                                MOM (HLAsetTiming)
//   mom-provide:<attribute>      (2010 only) asks the discovered HLAfederate instance for the
//                                attribute (requestAttributeValueUpdate)
//   frames:<region>:<n>:<first>  n frames: the region moves by one (staying within BarQuantity
//                                [15, 26)) and NumberCups is updated with first, first + 1, ...;
//                                writes "frames <n>"
//   regulating / constrained     (2010 only) asks to become time regulating (lookahead 1) or time
//                                constrained and waits until it is; writes "regulating" /
//                                "constrained"
//   asynchronous                 (2010 only) enables asynchronous delivery: receive-order
//                                callbacks come while constrained and not advancing
//   send-with-at:<region>:<value>:<time>   (2010 only) sendInteractionWithRegions with a time stamp
//   advance:<time>               (2010 only) asks for an advance to the time and waits for its grant;
//                                writes "granted <time>"
// While it waits, the federate answers a save or restore it is asked for at once.
// Anything unexpected writes "error ..." and ends the program with exit code 1.
#include "FederateSupport.h"

#ifndef ZORV_FEDERATE_2000
#include <RTI/encoding/BasicDataElements.h>
#include <RTI/encoding/HLAhandleEncoding.h>
#endif

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace support;

[[noreturn]] void fail(const std::string& what) {
  say("error " + what);
  std::exit(1);
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& i : items) out += (out.empty() ? "" : ",") + i;
  return out.empty() ? "none" : out;
}

bool contains(const std::vector<std::string>& items, const std::string& item) {
  for (const std::string& i : items)
    if (i == item) return true;
  return false;
}

class Regions : public hla::NullFederateAmbassador {
 public:
  void discoverObjectInstance(hla::ObjectInstanceHandle object, hla::ObjectClassHandle,
                              std::wstring const&) override {
    discoveredObject = object;
    ++discoveries;
  }
  void attributesInScope(hla::ObjectInstanceHandle, hla::AttributeHandleSet const&) override { ++inScope; }
  void attributesOutOfScope(hla::ObjectInstanceHandle, hla::AttributeHandleSet const&) override {
    ++outOfScope;
  }
  void turnUpdatesOnForObjectInstance(hla::ObjectInstanceHandle, hla::AttributeHandleSet const&,
                                      std::wstring const&) override {
    ++updatesOn;
  }
  void turnUpdatesOffForObjectInstance(hla::ObjectInstanceHandle, hla::AttributeHandleSet const&) override {
    ++updatesOff;
  }
  void provideAttributeValueUpdate(hla::ObjectInstanceHandle, hla::AttributeHandleSet const&,
                                   hla::VariableLengthData const& tag) override {
    provided.push_back(textOf(tag));
  }

  void initiateFederateSave(std::wstring const&) override { saveAsked = true; }
  void initiateFederateSave(std::wstring const&, hla::LogicalTime const&) override { saveAsked = true; }
  void federationSaved() override { ++saves; }
  void federationNotSaved(hla::SaveFailureReason reason) override {
    failure = "not saved " + std::to_string(static_cast<int>(reason));
  }
  void requestFederationRestoreFailed(std::wstring const& label) override {
    failure = "restore request failed " + narrow(label);
  }
  void federationRestored() override { ++restores; }
  void timeRegulationEnabled(hla::LogicalTime const&) override { regulating = true; }
  void timeConstrainedEnabled(hla::LogicalTime const&) override { constrained = true; }
  void timeAdvanceGrant(hla::LogicalTime const& time) override { granted = timeOf(time); }
  void federationNotRestored(hla::RestoreFailureReason reason) override {
    failure = "not restored " + std::to_string(static_cast<int>(reason));
  }
#ifdef ZORV_FEDERATE_2000
  void initiateFederateRestore(std::wstring const&, hla::FederateHandle, std::wstring const&) override {
    restoreAsked = true;
  }
  void reflectAttributeValues(hla::ObjectInstanceHandle, hla::AttributeHandleValueMap const& values,
                              hla::VariableLengthData const&, hla::OrderType, hla::TransportationType) override {
    reflected(values, nullptr);
  }
  void reflectAttributeValues(hla::ObjectInstanceHandle, hla::AttributeHandleValueMap const& values,
                              hla::VariableLengthData const&, hla::OrderType, hla::TransportationType,
                              hla::RegionHandleSet const& sent) override {
    reflected(values, &sent);
  }
  void receiveInteraction(hla::InteractionClassHandle, hla::ParameterHandleValueMap const& values,
                          hla::VariableLengthData const&, hla::OrderType, hla::TransportationType) override {
    received(values, nullptr);
  }
  void receiveInteraction(hla::InteractionClassHandle, hla::ParameterHandleValueMap const& values,
                          hla::VariableLengthData const&, hla::OrderType, hla::TransportationType,
                          hla::RegionHandleSet const& sent) override {
    received(values, &sent);
  }
#else
  void initiateFederateRestore(std::wstring const&, std::wstring const&, hla::FederateHandle) override {
    restoreAsked = true;
  }
  void discoverObjectInstance(hla::ObjectInstanceHandle object, hla::ObjectClassHandle theClass,
                              std::wstring const& name, hla::FederateHandle) override {
    discoverObjectInstance(object, theClass, name);
  }
  void turnUpdatesOnForObjectInstance(hla::ObjectInstanceHandle, hla::AttributeHandleSet const&) override {
    ++updatesOn;
  }
  void reflectAttributeValues(hla::ObjectInstanceHandle, hla::AttributeHandleValueMap const& values,
                              hla::VariableLengthData const&, hla::OrderType, hla::TransportationType,
                              hla::SupplementalReflectInfo info) override {
    auto on = values.find(conveying);
    if (on != values.end() && on->second.size() == 4) {
      hla::HLAinteger32BE decoded;
      decoded.decode(on->second);
      if (decoded.get() == 1) conveyOn = true;
      conveyValue = decoded.get();
    }
    for (const auto& value : values) ++momReflected[value.first];
    reflected(values, info.hasSentRegions ? &info.sentRegions : nullptr);
  }
  void receiveInteraction(hla::InteractionClassHandle, hla::ParameterHandleValueMap const& values,
                          hla::VariableLengthData const&, hla::OrderType, hla::TransportationType,
                          hla::SupplementalReceiveInfo info) override {
    received(values, info.hasSentRegions ? &info.sentRegions : nullptr);
  }
  void receiveInteraction(hla::InteractionClassHandle, hla::ParameterHandleValueMap const& values,
                          hla::VariableLengthData const&, hla::OrderType, hla::TransportationType,
                          hla::LogicalTime const&, hla::OrderType, hla::SupplementalReceiveInfo info) override {
    received(values, info.hasSentRegions ? &info.sentRegions : nullptr);
  }
  void receiveInteraction(hla::InteractionClassHandle, hla::ParameterHandleValueMap const& values,
                          hla::VariableLengthData const&, hla::OrderType, hla::TransportationType,
                          hla::LogicalTime const&, hla::OrderType, hla::MessageRetractionHandle,
                          hla::SupplementalReceiveInfo info) override {
    received(values, info.hasSentRegions ? &info.sentRegions : nullptr);
  }
#endif

  hla::RTIambassador* rti = nullptr;
  hla::AttributeHandle cups;
  hla::ParameterHandle temperature;
  hla::DimensionHandle barQuantity;
  hla::ObjectInstanceHandle discoveredObject;
  unsigned discoveries = 0, inScope = 0, outOfScope = 0, updatesOn = 0, updatesOff = 0;
  unsigned warmUps = 0;
  std::vector<std::string> reflections, interactions, provided, forms;
  std::string sentRegion = "none";
  // Per value: the sender's regions as asked during its callback, and their handles.
  std::map<std::string, std::string> sentRegions;
  std::map<std::string, hla::RegionHandleSet> sentHandles;
#ifndef ZORV_FEDERATE_2000
  hla::AttributeHandle conveying;
  bool conveyOn = false;
  // The last value of the switch reflected; -1 before any.
  int conveyValue = -1;
  // How often each attribute was reflected (the MOM steps ask about those of HLAfederate).
  std::map<hla::AttributeHandle, unsigned> momReflected;
#endif
  bool saveAsked = false, restoreAsked = false;
  bool regulating = false, constrained = false;
  double granted = -1;
  unsigned saves = 0, restores = 0;
  std::string failure;

 private:
  void reflected(hla::AttributeHandleValueMap const& values, const hla::RegionHandleSet* sent) {
    auto it = values.find(cups);
    if (it != values.end()) {
      reflections.push_back(textOf(it->second));
      noteSentRegions(textOf(it->second), sent);
    }
    sentRegion = "none";
    // The sender's regions can be asked about only while their reflection is delivered.
    if (sent && !sent->empty()) {
      const hla::RangeBounds b = rti->getRangeBounds(*sent->begin(), barQuantity);
      sentRegion = std::to_string(b.getLowerBound()) + ".." + std::to_string(b.getUpperBound());
    }
  }
  void received(hla::ParameterHandleValueMap const& values, const hla::RegionHandleSet* sent) {
    auto it = values.find(temperature);
    if (it == values.end()) return;
    const std::string value = textOf(it->second);
    noteSentRegions(value, sent);
    if (value == "w") {
      ++warmUps;
      return;
    }
    interactions.push_back(value);
    forms.push_back(value + ":" + (sent ? "regions" + std::to_string(sent->size()) : std::string("plain")));
  }
  // The sender's regions of a callback, asked of the RTI while the callback runs.
  void noteSentRegions(const std::string& value, const hla::RegionHandleSet* sent) {
    if (value.empty() || value == "w") return;
    if (!sent) {
      sentRegions[value] = "none";
      return;
    }
    sentHandles[value] = *sent;
    std::string text;
    try {
      for (const hla::RegionHandle& region : *sent) {
        std::string one;
        for (const hla::DimensionHandle& dimension : rti->getDimensionHandleSet(region)) {
          const hla::RangeBounds bounds = rti->getRangeBounds(region, dimension);
          one += (one.empty() ? "" : "+") + narrow(rti->getDimensionName(dimension)) + "[" +
                 std::to_string(bounds.getLowerBound()) + "," + std::to_string(bounds.getUpperBound()) + ")";
        }
        text += (text.empty() ? "" : ",") + one;
      }
    } catch (const hla::Exception& e) {
      text = "refused " + narrow(e.what());
    }
    sentRegions[value] = text.empty() ? "empty" : text;
  }
};

}  // namespace

int main(int argc, char** argv) {
  Regions told;
  hla::RTIambassadorFactory factory;
  std::unique_ptr<hla::RTIambassador> rti;
  hla::ObjectClassHandle soda;
  hla::InteractionClassHandle course;
  hla::ObjectInstanceHandle registered;
  std::map<std::string, hla::RegionHandle> regions;
  unsigned seenIn = 0, seenOut = 0, seenOn = 0, seenOff = 0, seenSaves = 0, seenRestores = 0;
  // The last value timed-update and update-until sent.
  unsigned lastSent = 0;
#ifndef ZORV_FEDERATE_2000
  std::map<hla::AttributeHandle, unsigned> momMark;
#endif
  auto until = [&](const std::function<bool()>& done, const std::string& what) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) fail("timed out waiting for " + what);
      if (!told.failure.empty()) fail(told.failure);
      rti->evokeMultipleCallbacks(0.01, 0.1);
      if (told.saveAsked) {
        told.saveAsked = false;
        rti->federateSaveBegun();
        rti->federateSaveComplete();
      }
      if (told.restoreAsked) {
        told.restoreAsked = false;
        rti->federateRestoreComplete();
      }
    }
  };
  try {
#ifdef ZORV_FEDERATE_2000
    std::vector<std::wstring> noArguments;
    rti = factory.createRTIambassador(noArguments);
    rti->connect(told, L"", hla::HLA_EVOKED);
#else
    rti = factory.createRTIambassador();
    rti->connect(told, hla::HLA_EVOKED);
#endif
    told.rti = rti.get();
    for (int a = 1; a < argc; ++a) {
      const std::vector<std::string> f = split(argv[a], ':');
      const std::string& step = f[0];
      const auto field = [&](std::size_t i) -> std::string {
        if (i >= f.size()) fail(std::string("step ") + argv[a] + " lacks a field");
        return f[i];
      };
      const auto number = [&](std::size_t i) {
        return static_cast<unsigned>(std::strtoul(field(i).c_str(), nullptr, 10));
      };
      const auto regionSet = [&](const std::string& name) {
        hla::RegionHandleSet set;
        if (name == "-") return set;
        auto it = regions.find(name);
        if (it == regions.end()) fail("no region " + name);
        set.insert(it->second);
        return set;
      };
      const auto cupsPairs = [&](const std::string& name) {
        hla::AttributeHandleSet attributes;
        attributes.insert(told.cups);
        return hla::AttributeHandleSetRegionHandleSetPairVector{std::make_pair(attributes, regionSet(name))};
      };
      if (step == "create") {
        try {
#ifdef ZORV_FEDERATE_2000
          rti->createFederationExecution(wide(field(1)), wide(field(2)), L"");
#else
          rti->createFederationExecution(wide(field(1)), wide(field(2)));
#endif
        } catch (const hla::FederationExecutionAlreadyExists&) {
        }
      } else if (step == "join") {
#ifdef ZORV_FEDERATE_2000
        rti->joinFederationExecution(L"Waiter", wide(field(1)), wide(field(2)));
#else
        rti->joinFederationExecution(wide(field(2)), L"Waiter", wide(field(1)));
#endif
        // Without data distribution management the dimension stays unknown: only plain steps run.
        try {
          told.barQuantity = rti->getDimensionHandle(L"BarQuantity");
        } catch (const hla::RTIinternalError&) {
        }
        soda = rti->getObjectClassHandle(L"Food.Drink.Soda");
        told.cups = rti->getAttributeHandle(soda, L"NumberCups");
        course = rti->getInteractionClassHandle(L"CustomerTransactions.FoodServed.MainCourseServed");
        told.temperature = rti->getParameterHandle(course, L"TemperatureOk");
        rti->enableAttributeScopeAdvisorySwitch();
        say("joined");
      } else if (step == "resign") {
        rti->resignFederationExecution(hla::DELETE_OBJECTS_THEN_DIVEST);
        say("resigned");
      } else if (step == "say") {
        say(field(1));
      } else if (step == "await") {
        const std::string file = field(1);
        until([&] { return fileExists(file); }, file);
      } else if (step == "hold") {
        // Whatever arrives meanwhile waits in the federate's queues.
        const std::string file = field(1);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fileExists(file)) {
          if (std::chrono::steady_clock::now() > end) fail("timed out holding for " + file);
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (f.size() > 2) std::this_thread::sleep_for(std::chrono::milliseconds(number(2)));
      } else if (step == "show") {
        say("reflections " + joined(told.reflections));
        say("interactions " + joined(told.interactions));
      } else if (step == "region") {
        hla::DimensionHandleSet dimensions;
        const hla::DimensionHandle dimension = rti->getDimensionHandle(wide(field(2)));
        dimensions.insert(dimension);
        const hla::RegionHandle region = rti->createRegion(dimensions);
        rti->setRangeBounds(region, dimension, hla::RangeBounds(number(3), number(4)));
        hla::RegionHandleSet set;
        set.insert(region);
        rti->commitRegionModifications(set);
        regions[field(1)] = region;
      } else if (step == "move") {
        const hla::RegionHandleSet set = regionSet(field(1));
        hla::DimensionHandleSet dimensions = rti->getDimensionHandleSet(*set.begin());
        rti->setRangeBounds(*set.begin(), *dimensions.begin(), hla::RangeBounds(number(2), number(3)));
        rti->commitRegionModifications(set);
        say("moved " + field(1));
      } else if (step == "publish-soda") {
        hla::AttributeHandleSet attributes;
        attributes.insert(told.cups);
        rti->publishObjectClassAttributes(soda, attributes);
        rti->enableAttributeRelevanceAdvisorySwitch();
      } else if (step == "updates-on") {
        until([&] { return told.updatesOn > seenOn; }, "updates on");
        seenOn = told.updatesOn;
        say("updates on");
      } else if (step == "updates-off") {
        until([&] { return told.updatesOff > seenOff; }, "updates off");
        seenOff = told.updatesOff;
        say("updates off");
      } else if (step == "send-until") {
        const std::string file = field(1);
        hla::ParameterHandleValueMap values;
        values[told.temperature] = hla::VariableLengthData("w", 1);
        until(
            [&] {
              rti->sendInteraction(course, values, hla::VariableLengthData());
              return fileExists(file);
            },
            file);
      } else if (step == "warm") {
        until([&] { return told.warmUps > 0; }, "a warm-up interaction");
        say("warm");
      } else if (step == "register-with") {
        registered = rti->registerObjectInstanceWithRegions(soda, cupsPairs(field(1)));
        say("registered");
      } else if (step == "register") {
        registered = rti->registerObjectInstance(soda);
        say("registered");
      } else if (step == "associate") {
        rti->associateRegionsForUpdates(registered, cupsPairs(field(1)));
        say("associated");
      } else if (step == "unassociate") {
        rti->unassociateRegionsForUpdates(registered, cupsPairs(field(1)));
        say("unassociated");
      } else if (step == "subscribe-with") {
        rti->subscribeObjectClassAttributesWithRegions(soda, cupsPairs(field(1)), true);
      } else if (step == "unsubscribe-with") {
        rti->unsubscribeObjectClassAttributesWithRegions(soda, cupsPairs(field(1)));
      } else if (step == "subscribe-soda") {
        hla::AttributeHandleSet attributes;
        attributes.insert(told.cups);
        rti->subscribeObjectClassAttributes(soda, attributes);
      } else if (step == "discovered") {
        until([&] { return told.discoveries > 0; }, "the discovery");
        say("discovered");
      } else if (step == "in-scope") {
        until([&] { return told.inScope > seenIn; }, "attributes in scope");
        seenIn = told.inScope;
        say("in scope");
      } else if (step == "out-of-scope") {
        until([&] { return told.outOfScope > seenOut; }, "attributes out of scope");
        seenOut = told.outOfScope;
        say("out of scope");
      } else if (step == "update") {
        const unsigned first = number(1), n = number(2);
        for (unsigned i = first; i < first + n; ++i) {
          const std::string value = std::to_string(i);
          hla::AttributeHandleValueMap values;
          values[told.cups] = hla::VariableLengthData(value.data(), value.size());
          rti->updateAttributeValues(registered, values, hla::VariableLengthData());
        }
        say("updated " + field(1) + " " + field(2));
      } else if (step == "timed-update" || step == "update-until") {
        const bool looped = step == "timed-update";
        const unsigned count = looped ? number(1) : 0;
        const std::string file = looped ? std::string() : field(1);
        const auto begin = std::chrono::steady_clock::now();
        const auto end = begin + std::chrono::seconds(60);
        unsigned n = 0;
        long long longest = 0;
        while (looped ? n < count : !fileExists(file)) {
          if (std::chrono::steady_clock::now() > end) fail("timed out updating until " + file);
          const std::string value = std::to_string(++lastSent);
          hla::AttributeHandleValueMap values;
          values[told.cups] = hla::VariableLengthData(value.data(), value.size());
          const auto start = std::chrono::steady_clock::now();
          rti->updateAttributeValues(registered, values, hla::VariableLengthData());
          longest = std::max<long long>(
              longest,
              std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
          ++n;
          if (looped) continue;
          if (n % 100 == 0) say("updating " + value);
          rti->evokeMultipleCallbacks(0.0, 0.0);
          // A pace its receivers keep up with: what matters is how long each call takes.
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const long long took =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin).count();
        if (looped)
          say("loop of " + std::to_string(n) + " updates took " + std::to_string(took) + " us, longest call " +
              std::to_string(longest) + " us");
        else
          say("updated up to " + std::to_string(lastSent) + ", longest call " + std::to_string(longest) + " us");
      } else if (step == "run") {
        std::string value = field(1);
        if (value[0] == '@') {
          const std::string file = value.substr(1);
          until([&] { return fileExists(file); }, file);
          std::FILE* in = std::fopen(file.c_str(), "r");
          char line[32] = {};
          if (!in || !std::fgets(line, sizeof line, in)) fail("no number in " + file);
          std::fclose(in);
          value = std::to_string(std::strtoul(line, nullptr, 10));
        }
        until([&] { return contains(told.reflections, value); }, "reflection " + value);
        const std::vector<std::string>& got = told.reflections;
        const unsigned first = static_cast<unsigned>(std::strtoul(got.front().c_str(), nullptr, 10));
        for (std::size_t i = 0; i < got.size(); ++i)
          if (got[i] != std::to_string(first + i)) fail("reflection " + got[i] + " where " + std::to_string(first + i) + " was due");
        say("run " + got.front() + ".." + got.back());
      } else if (step == "first") {
        until([&] { return !told.reflections.empty(); }, "a reflection");
        say("first " + told.reflections.front());
      } else if (step == "stop") {
        // Nothing between the step before and the stop: what the federate would do once it has
        // heard back does not happen before.
        ::raise(SIGSTOP);
        say("continued");
      } else if (step == "reflected") {
        const std::string value = field(1);
        until([&] { return contains(told.reflections, value); }, "reflection " + value);
        say("reflections " + joined(told.reflections));
      } else if (step == "publish-course") {
        rti->publishInteractionClass(course);
      } else if (step == "subscribe-course-with") {
        rti->subscribeInteractionClassWithRegions(course, regionSet(field(1)), true);
      } else if (step == "subscribe-course") {
        rti->subscribeInteractionClass(course, true);
      } else if (step == "send-with" || step == "send") {
        const std::string value = step == "send" ? field(1) : field(2);
        hla::ParameterHandleValueMap values;
        values[told.temperature] = hla::VariableLengthData(value.data(), value.size());
        if (step == "send")
          rti->sendInteraction(course, values, hla::VariableLengthData());
        else
          rti->sendInteractionWithRegions(course, values, regionSet(field(1)), hla::VariableLengthData());
      } else if (step == "received") {
        const std::string value = field(1);
        until([&] { return contains(told.interactions, value); }, "interaction " + value);
        say("interactions " + joined(told.interactions));
      } else if (step == "request-with") {
        const std::string tag = field(2);
        rti->requestAttributeValueUpdateWithRegions(soda, cupsPairs(field(1)),
                                                    hla::VariableLengthData(tag.data(), tag.size()));
      } else if (step == "provided") {
        const std::string tag = field(1);
        until([&] { return contains(told.provided, tag); }, "provide request " + tag);
        say("provides " + joined(told.provided));
      } else if (step == "sent-region") {
        say("sent region " + told.sentRegion);
      } else if (step == "forms") {
        say("forms " + joined(told.forms));
#ifndef ZORV_FEDERATE_2000
      } else if (step == "convey") {
        const hla::InteractionClassHandle setSwitches =
            rti->getInteractionClassHandle(L"HLAmanager.HLAfederate.HLAadjust.HLAsetSwitches");
        rti->publishInteractionClass(setSwitches);
        hla::ParameterHandleValueMap values;
        values[rti->getParameterHandle(setSwitches, L"HLAfederate")] =
            hla::HandleEnc2HLAhandleEnc(rti->getFederateHandle(wide(field(1))).encode());
        values[rti->getParameterHandle(setSwitches, L"HLAconveyRegionDesignatorSets")] = hla::HLAinteger32BE(1).encode();
        const hla::ObjectClassHandle federateClass = rti->getObjectClassHandle(L"HLAmanager.HLAfederate");
        told.conveying = rti->getAttributeHandle(federateClass, L"HLAconveyRegionDesignatorSets");
        hla::AttributeHandleSet attributes;
        attributes.insert(told.conveying);
        rti->subscribeObjectClassAttributes(federateClass, attributes);
        // Sent again until the switch is seen on: the first may reach the federate before it
        // knows whom to tell.
        until(
            [&] {
              rti->sendInteraction(setSwitches, values, hla::VariableLengthData());
              return told.conveyOn;
            },
            "the switch on");
        say("conveying");
      } else if (step == "mom-region") {
        const hla::DimensionHandle dimension = rti->getDimensionHandle(L"HLAfederate");
        hla::DimensionHandleSet dimensions;
        dimensions.insert(dimension);
        const unsigned long at = rti->normalizeFederateHandle(rti->getFederateHandle(wide(field(2))));
        const hla::RegionHandle region = rti->createRegion(dimensions);
        rti->setRangeBounds(region, dimension, hla::RangeBounds(at, at + 1));
        hla::RegionHandleSet set;
        set.insert(region);
        rti->commitRegionModifications(set);
        regions[field(1)] = region;
      } else if (step == "mom-mark") {
        momMark = told.momReflected;
      } else if (step == "mom-again") {
        const hla::AttributeHandle attribute =
            rti->getAttributeHandle(rti->getObjectClassHandle(L"HLAmanager.HLAfederate"), wide(field(1)));
        until([&] { return told.momReflected[attribute] > momMark[attribute]; }, "a reflection of " + field(1));
        say("again " + field(1));
      } else if (step == "mom-period") {
        const hla::InteractionClassHandle setTiming =
            rti->getInteractionClassHandle(L"HLAmanager.HLAfederate.HLAadjust.HLAsetTiming");
        rti->publishInteractionClass(setTiming);
        hla::ParameterHandleValueMap values;
        values[rti->getParameterHandle(setTiming, L"HLAfederate")] =
            hla::HandleEnc2HLAhandleEnc(rti->getFederateHandle(wide(field(1))).encode());
        values[rti->getParameterHandle(setTiming, L"HLAreportPeriod")] =
            hla::HLAinteger32BE(static_cast<std::int32_t>(number(2))).encode();
        rti->sendInteraction(setTiming, values, hla::VariableLengthData());
      } else if (step == "mom-provide") {
        hla::AttributeHandleSet attributes;
        attributes.insert(
            rti->getAttributeHandle(rti->getObjectClassHandle(L"HLAmanager.HLAfederate"), wide(field(1))));
        until([&] { return told.discoveries > 0; }, "the discovery of an HLAfederate instance");
        rti->requestAttributeValueUpdate(told.discoveredObject, attributes, hla::VariableLengthData());
      } else if (step == "subscribe-mom-with") {
        const hla::ObjectClassHandle federateClass = rti->getObjectClassHandle(L"HLAmanager.HLAfederate");
        told.conveying = rti->getAttributeHandle(federateClass, L"HLAconveyRegionDesignatorSets");
        hla::AttributeHandleSet attributes;
        attributes.insert(told.conveying);
        for (std::size_t i = 2; i < f.size(); ++i)
          attributes.insert(rti->getAttributeHandle(federateClass, wide(f[i])));
        rti->subscribeObjectClassAttributesWithRegions(
            federateClass,
            hla::AttributeHandleSetRegionHandleSetPairVector{std::make_pair(attributes, regionSet(field(1)))}, true);
      } else if (step == "switch") {
        const int value = static_cast<int>(number(2));
        const hla::InteractionClassHandle setSwitches =
            rti->getInteractionClassHandle(L"HLAmanager.HLAfederate.HLAadjust.HLAsetSwitches");
        rti->publishInteractionClass(setSwitches);
        hla::ParameterHandleValueMap values;
        values[rti->getParameterHandle(setSwitches, L"HLAfederate")] =
            hla::HandleEnc2HLAhandleEnc(rti->getFederateHandle(wide(field(1))).encode());
        values[rti->getParameterHandle(setSwitches, L"HLAconveyRegionDesignatorSets")] =
            hla::HLAinteger32BE(value).encode();
        // Sent again until the value is seen: a change the federate has not heard of yet, or one
        // whose reflection never comes, shows as a time-out.
        until(
            [&] {
              rti->sendInteraction(setSwitches, values, hla::VariableLengthData());
              return told.conveyValue == value;
            },
            "the switch at " + field(2));
        say("switch " + field(2));
#endif
      } else if (step == "frames") {
        const hla::RegionHandleSet set = regionSet(field(1));
        const hla::DimensionHandle dimension = *rti->getDimensionHandleSet(*set.begin()).begin();
        const unsigned n = number(2), first = number(3);
        for (unsigned i = 0; i < n; ++i) {
          rti->setRangeBounds(*set.begin(), dimension, hla::RangeBounds(15 + i % 2, 25 + i % 2));
          rti->commitRegionModifications(set);
          const std::string value = std::to_string(first + i);
          hla::AttributeHandleValueMap values;
          values[told.cups] = hla::VariableLengthData(value.data(), value.size());
          rti->updateAttributeValues(registered, values, hla::VariableLengthData());
        }
        say("frames " + field(2));
#ifndef ZORV_FEDERATE_2000
      } else if (step == "regulating") {
        rti->enableTimeRegulation(*makeInterval(1.0));
        until([&] { return told.regulating; }, "time regulation");
        say("regulating");
      } else if (step == "constrained") {
        rti->enableTimeConstrained();
        until([&] { return told.constrained; }, "time constraint");
        say("constrained");
      } else if (step == "asynchronous") {
        rti->enableAsynchronousDelivery();
      } else if (step == "send-with-at") {
        const std::string value = field(2);
        hla::ParameterHandleValueMap values;
        values[told.temperature] = hla::VariableLengthData(value.data(), value.size());
        rti->sendInteractionWithRegions(course, values, regionSet(field(1)), hla::VariableLengthData(),
                                        *makeTime(std::strtod(field(3).c_str(), nullptr)));
      } else if (step == "advance") {
        const double time = std::strtod(field(1).c_str(), nullptr);
        rti->timeAdvanceRequest(*makeTime(time));
        until([&] { return told.granted >= time; }, "the grant of " + field(1));
        say("granted " + field(1));
#endif
      } else if (step == "save" || step == "saved") {
        if (step == "save") rti->requestFederationSave(wide(field(1)));
        until([&] { return told.saves > seenSaves; }, "the end of the save");
        seenSaves = told.saves;
        say("saved");
      } else if (step == "restore" || step == "restored") {
        if (step == "restore") rti->requestFederationRestore(wide(field(1)));
        until([&] { return told.restores > seenRestores; }, "the end of the restore");
        seenRestores = told.restores;
        say("restored");
      } else if (step == "sent") {
        const std::string value = field(1);
        until([&] { return told.sentRegions.count(value) != 0; }, "the callback of " + value);
        std::string after;
        for (const hla::RegionHandle& region : told.sentHandles[value]) {
          try {
            rti->getDimensionHandleSet(region);
            after = " kept";
          } catch (const hla::InvalidRegion&) {
            if (after.empty()) after = " gone";
          }
        }
        say("sent " + value + " " + told.sentRegions[value] + after);
      } else {
        fail(std::string("unknown step ") + argv[a]);
      }
    }
    rti->disconnect();
  } catch (const hla::Exception& e) {
    fail(narrow(e.what()));
  }
  return 0;
}
