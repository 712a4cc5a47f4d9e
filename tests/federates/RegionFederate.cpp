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
//   sent-region                  writes "sent region <lower>..<upper>": the bounds on BarQuantity of
//                                the first region the last reflection came with, asked while it
//                                was delivered, or "sent region none"
//   forms                        writes "forms <value>:<regions|plain>,..." for each interaction
//                                received: whether it came with a sent region set (and its size)
// Anything unexpected writes "error ..." and ends the program with exit code 1.
#include <RTI/RTI1516.h>

#include <unistd.h>

#ifdef ZORV_FEDERATE_2000
namespace hla = rti1516;
#else
namespace hla = rti1516e;
#endif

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

std::string textOf(const hla::VariableLengthData& data) {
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
#ifdef ZORV_FEDERATE_2000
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
    reflected(values, info.hasSentRegions ? &info.sentRegions : nullptr);
  }
  void receiveInteraction(hla::InteractionClassHandle, hla::ParameterHandleValueMap const& values,
                          hla::VariableLengthData const&, hla::OrderType, hla::TransportationType,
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

 private:
  void reflected(hla::AttributeHandleValueMap const& values, const hla::RegionHandleSet* sent) {
    auto it = values.find(cups);
    if (it != values.end()) reflections.push_back(textOf(it->second));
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
    if (value == "w") {
      ++warmUps;
      return;
    }
    interactions.push_back(value);
    forms.push_back(value + ":" + (sent ? "regions" + std::to_string(sent->size()) : std::string("plain")));
  }
};

bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

int main(int argc, char** argv) {
  Regions told;
  hla::RTIambassadorFactory factory;
  std::unique_ptr<hla::RTIambassador> rti;
  hla::ObjectClassHandle soda;
  hla::InteractionClassHandle course;
  hla::ObjectInstanceHandle registered;
  std::map<std::string, hla::RegionHandle> regions;
  unsigned seenIn = 0, seenOut = 0, seenOn = 0, seenOff = 0;
  auto until = [&](const std::function<bool()>& done, const std::string& what) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) fail("timed out waiting for " + what);
      rti->evokeMultipleCallbacks(0.01, 0.1);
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
        told.barQuantity = rti->getDimensionHandle(L"BarQuantity");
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
