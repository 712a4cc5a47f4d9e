// A federate that runs a script of region steps, one per argument, around one soda
// (Food.Drink.Soda, attribute NumberCups on the dimension BarQuantity) and the interaction
// MainCourseServed (dimension WaiterId) of the Restaurant FOM, and tells what reaches it.
//
//   region_script_federate <step>...
//
// Steps (fields separated by ':'):
//   create:<federation>:<module>   join:<federation>:<name>   resign   say:<text>   await:<file>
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
//   reflected:<value>            waits until the value was reflected; writes "reflections <list>"
//                                with every value reflected so far in order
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
//   sent:<value>                 waits until the value was reflected or received; writes "sent
//                                <value> <regions>": "none" when the callback came without the
//                                sender's regions, else each sent region as the federate could
//                                ask for it during the callback, "<dimension>[<lower>,<upper>)"
//                                (dimensions separated by '+', regions by ','; "empty" for an
//                                empty set), then "gone" when the region handles are refused
//                                after the callback, "kept" when they still answer
//   convey:<federate>            turns the other federate's switch that conveys the senders'
//                                regions on, through its MOM (HLAsetSwitches), and waits until
//                                its HLAfederate object reflects the switch on
//   save:<label>                 asks for a federation save and waits for its end; writes "saved"
//   saved                        waits for the end of a save another asked for; writes "saved"
//   restore:<label>              asks for the restore of a save and waits for its end; writes
//                                "restored"
//   restored                     waits for the end of a restore another asked for; "restored"
// While it waits, the federate answers a save or restore it is asked for at once.
// Anything unexpected writes "error ..." and ends the program with exit code 1.
#include <RTI/RTI1516.h>
#include <RTI/encoding/BasicDataElements.h>
#include <RTI/encoding/HLAhandleEncoding.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

[[noreturn]] void fail(const std::string& what) {
  say("error " + what);
  std::exit(1);
}

std::string textOf(const rti1516e::VariableLengthData& data) {
  return std::string(static_cast<const char*>(data.data()), data.size());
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

class Regions : public rti1516e::NullFederateAmbassador {
 public:
  // The sender's regions of a callback, asked of the RTI while the callback runs.
  void noteSentRegions(const std::string& value, bool has, const rti1516e::RegionHandleSet& sent) {
    if (value.empty() || value == "w") return;
    if (!has) {
      sentRegions[value] = "none";
      return;
    }
    sentHandles[value] = sent;
    std::string text;
    try {
      for (const rti1516e::RegionHandle& region : sent) {
        std::string one;
        for (const rti1516e::DimensionHandle& dimension : rti->getDimensionHandleSet(region)) {
          const rti1516e::RangeBounds bounds = rti->getRangeBounds(region, dimension);
          one += (one.empty() ? "" : "+") + narrow(rti->getDimensionName(dimension)) + "[" +
                 std::to_string(bounds.getLowerBound()) + "," + std::to_string(bounds.getUpperBound()) + ")";
        }
        text += (text.empty() ? "" : ",") + one;
      }
    } catch (const rti1516e::Exception& e) {
      text = "refused " + narrow(e.what());
    }
    sentRegions[value] = text.empty() ? "empty" : text;
  }


  void discoverObjectInstance(rti1516e::ObjectInstanceHandle object, rti1516e::ObjectClassHandle,
                              std::wstring const&) override {
    discoveredObject = object;
    ++discoveries;
  }
  void discoverObjectInstance(rti1516e::ObjectInstanceHandle object, rti1516e::ObjectClassHandle theClass,
                              std::wstring const& name, rti1516e::FederateHandle) override {
    discoverObjectInstance(object, theClass, name);
  }
  void attributesInScope(rti1516e::ObjectInstanceHandle, rti1516e::AttributeHandleSet const&) override { ++inScope; }
  void attributesOutOfScope(rti1516e::ObjectInstanceHandle, rti1516e::AttributeHandleSet const&) override {
    ++outOfScope;
  }
  void reflectAttributeValues(rti1516e::ObjectInstanceHandle, rti1516e::AttributeHandleValueMap const& values,
                              rti1516e::VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                              rti1516e::SupplementalReflectInfo info) override {
    auto on = values.find(conveying);
    if (on != values.end() && on->second.size() == 4) {
      rti1516e::HLAinteger32BE decoded;
      decoded.decode(on->second);
      if (decoded.get() == 1) conveyOn = true;
    }
    auto it = values.find(cups);
    if (it != values.end()) reflections.push_back(textOf(it->second));
    if (it != values.end()) noteSentRegions(textOf(it->second), info.hasSentRegions, info.sentRegions);
  }
  void receiveInteraction(rti1516e::InteractionClassHandle, rti1516e::ParameterHandleValueMap const& values,
                          rti1516e::VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                          rti1516e::SupplementalReceiveInfo info) override {
    auto it = values.find(temperature);
    if (it != values.end()) noteSentRegions(textOf(it->second), info.hasSentRegions, info.sentRegions);
    if (it != values.end() && textOf(it->second) != "w") interactions.push_back(textOf(it->second));
    if (it != values.end() && textOf(it->second) == "w") ++warmUps;
  }
  void turnUpdatesOnForObjectInstance(rti1516e::ObjectInstanceHandle, rti1516e::AttributeHandleSet const&) override {
    ++updatesOn;
  }
  void turnUpdatesOnForObjectInstance(rti1516e::ObjectInstanceHandle, rti1516e::AttributeHandleSet const&,
                                      std::wstring const&) override {
    ++updatesOn;
  }
  void turnUpdatesOffForObjectInstance(rti1516e::ObjectInstanceHandle, rti1516e::AttributeHandleSet const&) override {
    ++updatesOff;
  }
  void provideAttributeValueUpdate(rti1516e::ObjectInstanceHandle, rti1516e::AttributeHandleSet const&,
                                   rti1516e::VariableLengthData const& tag) override {
    provided.push_back(textOf(tag));
  }

  void initiateFederateSave(std::wstring const&) override { saveAsked = true; }
  void initiateFederateSave(std::wstring const&, rti1516e::LogicalTime const&) override { saveAsked = true; }
  void federationSaved() override { ++saves; }
  void federationNotSaved(rti1516e::SaveFailureReason reason) override {
    failure = "not saved " + std::to_string(static_cast<int>(reason));
  }
  void requestFederationRestoreFailed(std::wstring const& label) override {
    failure = "restore request failed " + narrow(label);
  }
  void initiateFederateRestore(std::wstring const&, std::wstring const&, rti1516e::FederateHandle) override {
    restoreAsked = true;
  }
  void federationRestored() override { ++restores; }
  void federationNotRestored(rti1516e::RestoreFailureReason reason) override {
    failure = "not restored " + std::to_string(static_cast<int>(reason));
  }

  rti1516e::RTIambassador* rti = nullptr;
  rti1516e::AttributeHandle conveying;
  bool conveyOn = false;
  bool saveAsked = false, restoreAsked = false;
  unsigned saves = 0, restores = 0;
  std::string failure;
  rti1516e::AttributeHandle cups;
  rti1516e::ParameterHandle temperature;
  std::map<std::string, std::string> sentRegions;
  std::map<std::string, rti1516e::RegionHandleSet> sentHandles;
  rti1516e::ObjectInstanceHandle discoveredObject;
  unsigned discoveries = 0, inScope = 0, outOfScope = 0, updatesOn = 0, updatesOff = 0;
  unsigned warmUps = 0;
  std::vector<std::string> reflections, interactions, provided;
};

bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

int main(int argc, char** argv) {
  Regions told;
  rti1516e::RTIambassadorFactory factory;
  std::unique_ptr<rti1516e::RTIambassador> rti;
  rti1516e::ObjectClassHandle soda;
  rti1516e::InteractionClassHandle course;
  rti1516e::ObjectInstanceHandle registered;
  std::map<std::string, rti1516e::RegionHandle> regions;
  unsigned seenIn = 0, seenOut = 0, seenOn = 0, seenOff = 0, seenSaves = 0, seenRestores = 0;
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
    rti = factory.createRTIambassador();
    told.rti = rti.get();
    rti->connect(told, rti1516e::HLA_EVOKED);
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
        rti1516e::RegionHandleSet set;
        if (name == "-") return set;
        auto it = regions.find(name);
        if (it == regions.end()) fail("no region " + name);
        set.insert(it->second);
        return set;
      };
      const auto cupsPairs = [&](const std::string& name) {
        rti1516e::AttributeHandleSet attributes;
        attributes.insert(told.cups);
        return rti1516e::AttributeHandleSetRegionHandleSetPairVector{std::make_pair(attributes, regionSet(name))};
      };
      if (step == "create") {
        try {
          rti->createFederationExecution(wide(field(1)), wide(field(2)));
        } catch (const rti1516e::FederationExecutionAlreadyExists&) {
        }
      } else if (step == "join") {
        rti->joinFederationExecution(wide(field(2)), L"Waiter", wide(field(1)));
        soda = rti->getObjectClassHandle(L"Food.Drink.Soda");
        told.cups = rti->getAttributeHandle(soda, L"NumberCups");
        course = rti->getInteractionClassHandle(L"CustomerTransactions.FoodServed.MainCourseServed");
        told.temperature = rti->getParameterHandle(course, L"TemperatureOk");
        rti->enableAttributeScopeAdvisorySwitch();
        say("joined");
      } else if (step == "resign") {
        rti->resignFederationExecution(rti1516e::DELETE_OBJECTS_THEN_DIVEST);
        say("resigned");
      } else if (step == "say") {
        say(field(1));
      } else if (step == "await") {
        const std::string file = field(1);
        until([&] { return fileExists(file); }, file);
      } else if (step == "region") {
        rti1516e::DimensionHandleSet dimensions;
        const rti1516e::DimensionHandle dimension = rti->getDimensionHandle(wide(field(2)));
        dimensions.insert(dimension);
        const rti1516e::RegionHandle region = rti->createRegion(dimensions);
        rti->setRangeBounds(region, dimension, rti1516e::RangeBounds(number(3), number(4)));
        rti1516e::RegionHandleSet set;
        set.insert(region);
        rti->commitRegionModifications(set);
        regions[field(1)] = region;
      } else if (step == "move") {
        const rti1516e::RegionHandleSet set = regionSet(field(1));
        rti1516e::DimensionHandleSet dimensions = rti->getDimensionHandleSet(*set.begin());
        rti->setRangeBounds(*set.begin(), *dimensions.begin(), rti1516e::RangeBounds(number(2), number(3)));
        rti->commitRegionModifications(set);
        say("moved " + field(1));
      } else if (step == "publish-soda") {
        rti1516e::AttributeHandleSet attributes;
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
        rti1516e::ParameterHandleValueMap values;
        values[told.temperature] = rti1516e::VariableLengthData("w", 1);
        until(
            [&] {
              rti->sendInteraction(course, values, rti1516e::VariableLengthData());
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
        rti1516e::AttributeHandleSet attributes;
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
          rti1516e::AttributeHandleValueMap values;
          values[told.cups] = rti1516e::VariableLengthData(value.data(), value.size());
          rti->updateAttributeValues(registered, values, rti1516e::VariableLengthData());
        }
        say("updated " + field(1) + " " + field(2));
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
        rti1516e::ParameterHandleValueMap values;
        values[told.temperature] = rti1516e::VariableLengthData(value.data(), value.size());
        if (step == "send")
          rti->sendInteraction(course, values, rti1516e::VariableLengthData());
        else
          rti->sendInteractionWithRegions(course, values, regionSet(field(1)), rti1516e::VariableLengthData());
      } else if (step == "received") {
        const std::string value = field(1);
        until([&] { return contains(told.interactions, value); }, "interaction " + value);
        say("interactions " + joined(told.interactions));
      } else if (step == "request-with") {
        const std::string tag = field(2);
        rti->requestAttributeValueUpdateWithRegions(soda, cupsPairs(field(1)),
                                                    rti1516e::VariableLengthData(tag.data(), tag.size()));
      } else if (step == "provided") {
        const std::string tag = field(1);
        until([&] { return contains(told.provided, tag); }, "provide request " + tag);
        say("provides " + joined(told.provided));
      } else if (step == "convey") {
        const rti1516e::InteractionClassHandle setSwitches =
            rti->getInteractionClassHandle(L"HLAmanager.HLAfederate.HLAadjust.HLAsetSwitches");
        rti->publishInteractionClass(setSwitches);
        rti1516e::ParameterHandleValueMap values;
        values[rti->getParameterHandle(setSwitches, L"HLAfederate")] =
            rti1516e::HandleEnc2HLAhandleEnc(rti->getFederateHandle(wide(field(1))).encode());
        values[rti->getParameterHandle(setSwitches, L"HLAconveyRegionDesignatorSets")] =
            rti1516e::HLAinteger32BE(1).encode();
        const rti1516e::ObjectClassHandle federateClass = rti->getObjectClassHandle(L"HLAmanager.HLAfederate");
        told.conveying = rti->getAttributeHandle(federateClass, L"HLAconveyRegionDesignatorSets");
        rti1516e::AttributeHandleSet attributes;
        attributes.insert(told.conveying);
        rti->subscribeObjectClassAttributes(federateClass, attributes);
        // Sent again until the switch is seen on: the first may reach the federate before it
        // knows whom to tell.
        until(
            [&] {
              rti->sendInteraction(setSwitches, values, rti1516e::VariableLengthData());
              return told.conveyOn;
            },
            "the switch on");
        say("conveying");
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
        for (const rti1516e::RegionHandle& region : told.sentHandles[value]) {
          try {
            rti->getDimensionHandleSet(region);
            after = " kept";
          } catch (const rti1516e::InvalidRegion&) {
            if (after.empty()) after = " gone";
          }
        }
        say("sent " + value + " " + told.sentRegions[value] + after);
      } else {
        fail(std::string("unknown step ") + argv[a]);
      }
    }
    rti->disconnect();
  } catch (const rti1516e::Exception& e) {
    fail(narrow(e.what()));
  }
  return 0;
}
