// A federate that runs a script of MOM steps, one per argument, and writes what it is told:
// the HLAfederate objects of the other federates, their values, and MOM reports, each value as
// hexadecimal bytes so that a test can compare them with values it encodes by hand.
//
//   mom_federate <step>...
//
// Steps (fields separated by ':'):
//   create:<federation>:<module>   join:<federation>:<name> (writes "joined <handle bytes>")
//   resign   say:<text>   await:<file>
//   subscribe-federates        subscribes HLAfederateHandle, HLAfederateName, HLAfederateType and
//                              HLAreflectionsReceived of HLAmanager.HLAfederate
//   discovered:<name>          waits for the HLAfederate object of that federate
//   values:<name>              waits for its name and handle; writes "values <name hex> <handle hex>"
//   known                      writes "known" and the names of the objects discovered so far, in
//                              the order of the names
//   request:<name>:<tag>       asks for its HLAfederateType; writes "requested <type hex>" when it came
//   set-timing:<name>:<s>      sends HLAsetTiming with the period to that federate
//   bad-timing:<name>:<tag>    sends HLAsetTiming without HLAreportPeriod to that federate
//   periodic:<name>:<n>        waits for n values of its HLAreflectionsReceived; writes "periodic <n>"
//   subscribe-report:<last>    subscribes HLAmanager.HLAfederate.HLAreport.<last>
//   report:<last>              waits for that report; writes "report <last> <parameter>=<hex>... tag=<hex>"
//                              with the parameters in the order of their names
//   federation-request         sends HLAmanager.HLAfederation.HLArequest.HLArequestSynchronizationPoints
//   subscribe-time             subscribes HLAfederateHandle, HLAfederateName and the time attributes
//                              HLAtimeConstrained, HLAtimeRegulating, HLAtimeManagerState,
//                              HLAlogicalTime, HLAlookahead, HLAGALT, HLALITS and HLATSOlength
//   expect:<name>:<attr>:<hex> waits until that federate's attribute takes that value, looking at the
//                              values that came since the last expect of the same attribute;
//                              writes "expected <attr> <hex>"
//   request-time:<name>        asks for its dynamic time attributes
//   regulate:<lookahead>       enables time regulation and waits for it (float time)
//   constrain                  enables time constraint and waits for it
//   advance:<time>             asks to advance to the time and waits for the grant
//   flood:<file>               advances by 1 again and again, each request once the last is granted,
//                              until the file is there: as fast as the federate's requests go to
//                              crc; writes "flooding" after the first thousand, "flooded <n> in <ms> ms"
//                              at the end
//   send:<path>:<name>:<parameters>
//                              sends HLAmanager.HLAfederate.<path> naming that federate (or, for
//                              #<n>, the federate handle n), with the parameters "P=kind~value"
//                              separated by ',' (kinds below)
//   encode:<kind~value>        writes "encoded <hex>" of a value as send would encode it
//   report-of:<last>:<service> waits for that report with that HLAservice; writes it as report does
//   subscribe:<class>:<a>+<b>  subscribes those attributes of the class
//   publish:<class>:<a>+<b>    publishes those attributes of the class
//   ownership:<name>:<class>:<attribute>:<yes|no>
//                              waits until this federate owns that attribute of its registered
//                              object, or no longer does; writes "ownership <name> <yes|no>"
//   discovered-object:<name>   waits for the discovery of that object instance
//   removed:<name>             waits for its removal; writes "removed <name>"
//   register:<class>:<name>    registers an instance of the class, as soon as it is published
//   update:<name>:<class>:<attribute>:<n>  updates that attribute n times
//   relevance                  turns the attribute relevance advisories on
//   updates-on:<name>          waits until updates of that registered object are turned on (an
//                              update made from then on reaches the subscriber that turned them
//                              on); writes "updates on <name>"
//   regulating                 waits for timeRegulationEnabled; writes "regulating"
//   granted:<t>                waits for the grant of that time; writes "granted <t>"
//   resigned                   waits until the federate is no longer joined; writes "resigned"
//   disconnect
// Value kinds: i~<integer> (HLAinteger32BE), s~<text> (HLAunicodeString), c~<object class>,
// n~<interaction class>, o~<discovered object name> (HLAhandle), a~<class>~<a>+<b> (attribute
// handle list), h~<class>~<attribute> (one attribute handle as HLAhandle), t~<seconds> (float
// time or interval as HLAlogicalTime).
// Anything unexpected writes "error ..." and ends the program with exit code 1.
#include <RTI/RTI1516.h>
#include <RTI/encoding/BasicDataElements.h>
#include <RTI/encoding/HLAhandleEncoding.h>
#include <RTI/time/HLAfloat64Interval.h>
#include <RTI/time/HLAfloat64Time.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FederateSupport.h"

namespace {

using support::narrow;
using support::wide;
using support::split;
using support::say;

[[noreturn]] void fail(const std::string& what) {
  say("error " + what);
  std::exit(1);
}

std::string hex(const rti1516e::VariableLengthData& data) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  const auto* p = static_cast<const unsigned char*>(data.data());
  for (std::size_t i = 0; i < data.size(); ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 15]);
  }
  return out;
}

struct Known {
  rti1516e::ObjectInstanceHandle object;
  std::map<rti1516e::AttributeHandle, rti1516e::VariableLengthData> values;
  // Every value of each attribute in arrival order, with how far expectations have read.
  std::map<rti1516e::AttributeHandle, std::vector<std::string>> history;
  std::map<rti1516e::AttributeHandle, std::size_t> read;
  unsigned reflectionsValues = 0;
  unsigned typeValues = 0;
};

class Mom : public rti1516e::NullFederateAmbassador {
 public:
  void discoverObjectInstance(rti1516e::ObjectInstanceHandle object, rti1516e::ObjectClassHandle,
                              std::wstring const& name) override {
    known[narrow(name)].object = object;
  }
  void discoverObjectInstance(rti1516e::ObjectInstanceHandle object, rti1516e::ObjectClassHandle theClass,
                              std::wstring const& name, rti1516e::FederateHandle) override {
    discoverObjectInstance(object, theClass, name);
  }
  void reflectAttributeValues(rti1516e::ObjectInstanceHandle object, rti1516e::AttributeHandleValueMap const& values,
                              rti1516e::VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                              rti1516e::SupplementalReflectInfo) override {
    for (auto& entry : known) {
      if (!(entry.second.object == object)) continue;
      for (const auto& v : values) {
        entry.second.values[v.first] = v.second;
        entry.second.history[v.first].push_back(hex(v.second));
        if (v.first == reflectionsReceived) ++entry.second.reflectionsValues;
        if (v.first == federateType) ++entry.second.typeValues;
      }
    }
  }
  void receiveInteraction(rti1516e::InteractionClassHandle theClass, rti1516e::ParameterHandleValueMap const& values,
                          rti1516e::VariableLengthData const& tag, rti1516e::OrderType, rti1516e::TransportationType,
                          rti1516e::SupplementalReceiveInfo) override {
    std::map<std::string, std::string> byName;
    for (const auto& v : values) byName[narrow(rti->getParameterName(theClass, v.first))] = hex(v.second);
    std::string line = "report " + narrow(rti->getInteractionClassName(theClass));
    const std::size_t dot = line.rfind('.');
    if (dot != std::string::npos) line = "report " + line.substr(dot + 1);
    for (const auto& [name, value] : byName) line += " " + name + "=" + value;
    reports.push_back(line + " tag=" + hex(tag));
  }

  void removeObjectInstance(rti1516e::ObjectInstanceHandle object, rti1516e::VariableLengthData const&,
                            rti1516e::OrderType, rti1516e::SupplementalRemoveInfo) override {
    for (auto& entry : known)
      if (entry.second.object == object) removed.push_back(entry.first);
  }
  void removeObjectInstance(rti1516e::ObjectInstanceHandle object, rti1516e::VariableLengthData const& tag,
                            rti1516e::OrderType order, rti1516e::LogicalTime const&, rti1516e::OrderType,
                            rti1516e::SupplementalRemoveInfo info) override {
    removeObjectInstance(object, tag, order, info);
  }
  void turnUpdatesOnForObjectInstance(rti1516e::ObjectInstanceHandle object,
                                      rti1516e::AttributeHandleSet const&) override {
    updatesOn.push_back(object);
  }
  void turnUpdatesOnForObjectInstance(rti1516e::ObjectInstanceHandle object, rti1516e::AttributeHandleSet const&,
                                      std::wstring const&) override {
    updatesOn.push_back(object);
  }
  void timeRegulationEnabled(rti1516e::LogicalTime const&) override { regulating = true; }
  void timeConstrainedEnabled(rti1516e::LogicalTime const&) override { constrained = true; }
  void timeAdvanceGrant(rti1516e::LogicalTime const& time) override {
    ++grants;
    if (!flooding) granted.push_back(narrow(time.toString()));
  }

  rti1516e::RTIambassador* rti = nullptr;
  rti1516e::AttributeHandle reflectionsReceived, federateType;
  std::vector<std::string> removed;
  std::vector<rti1516e::ObjectInstanceHandle> updatesOn;
  bool regulating = false, constrained = false;
  std::vector<std::string> granted;
  // A flood counts its grants without keeping them.
  bool flooding = false;
  unsigned long long grants = 0;
  std::map<std::string, Known> known;
  std::vector<std::string> reports;
};

const wchar_t* const kTimeAttributes[] = {L"HLAtimeConstrained", L"HLAtimeRegulating", L"HLAtimeManagerState",
                                           L"HLAlogicalTime",     L"HLAlookahead",      L"HLAGALT",
                                           L"HLALITS",            L"HLATSOlength"};

}  // namespace

int main(int argc, char** argv) {
  Mom mom;
  std::unique_ptr<rti1516e::RTIambassador> rti;
  rti1516e::ObjectClassHandle federateClass;
  rti1516e::AttributeHandle federateHandle, federateName;
  std::size_t reportsSeen = 0;
  const auto wait = [&](const std::function<bool()>& done, const std::string& what) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) fail("timed out waiting for " + what);
      rti->evokeMultipleCallbacks(0.01, 0.1);
    }
  };
  const auto instanceOf = [&](const std::string& name) -> Known& {
    wait([&] { return mom.known.count("HLAfederate." + name) != 0; }, "the object of " + name);
    return mom.known["HLAfederate." + name];
  };
  // The HLAhandle of a federate, as its own HLAfederateHandle value says.
  const auto handleOf = [&](const std::string& name) {
    Known& k = instanceOf(name);
    wait([&] { return k.values.count(federateHandle) != 0; }, "the handle of " + name);
    return k.values[federateHandle];
  };
  const auto setTiming = [&](const std::string& name, const std::string* seconds, const std::string& tag) {
    const rti1516e::InteractionClassHandle setTimingClass =
        rti->getInteractionClassHandle(L"HLAmanager.HLAfederate.HLAadjust.HLAsetTiming");
    rti->publishInteractionClass(setTimingClass);
    rti1516e::ParameterHandleValueMap values;
    values[rti->getParameterHandle(setTimingClass, L"HLAfederate")] = handleOf(name);
    if (seconds) {
      const unsigned long s = std::strtoul(seconds->c_str(), nullptr, 10);
      const unsigned char period[4] = {static_cast<unsigned char>(s >> 24), static_cast<unsigned char>(s >> 16),
                                       static_cast<unsigned char>(s >> 8), static_cast<unsigned char>(s)};
      values[rti->getParameterHandle(setTimingClass, L"HLAreportPeriod")] = rti1516e::VariableLengthData(period, 4);
    }
    rti->sendInteraction(setTimingClass, values, rti1516e::VariableLengthData(tag.data(), tag.size()));
  };
  std::map<std::string, rti1516e::ObjectInstanceHandle> registered;
  // A value of the kinds above.
  const auto encode = [&](const std::string& spec) -> rti1516e::VariableLengthData {
    const std::vector<std::string> v = split(spec, '~');
    if (v.size() < 2) fail("value " + spec + " lacks its kind");
    const std::string& kind = v[0];
    if (kind == "i") return rti1516e::HLAinteger32BE(std::atoi(v[1].c_str())).encode();
    if (kind == "s") return rti1516e::HLAunicodeString(wide(v[1])).encode();
    if (kind == "c") return rti1516e::HandleEnc2HLAhandleEnc(rti->getObjectClassHandle(wide(v[1])).encode());
    if (kind == "n") return rti1516e::HandleEnc2HLAhandleEnc(rti->getInteractionClassHandle(wide(v[1])).encode());
    if (kind == "o") {
      wait([&] { return mom.known.count(v[1]) != 0; }, "the object " + v[1]);
      return rti1516e::HandleEnc2HLAhandleEnc(mom.known[v[1]].object.encode());
    }
    if (kind == "h" && v.size() > 2) {
      const rti1516e::ObjectClassHandle theClass = rti->getObjectClassHandle(wide(v[1]));
      return rti1516e::HandleEnc2HLAhandleEnc(rti->getAttributeHandle(theClass, wide(v[2])).encode());
    }
    if (kind == "t") {
      const rti1516e::HLAfloat64Interval value(std::atof(v[1].c_str()));
      return rti1516e::HandleEnc2HLAhandleEnc(value.encode());
    }
    if (kind == "a" && v.size() > 2) {
      const rti1516e::ObjectClassHandle theClass = rti->getObjectClassHandle(wide(v[1]));
      const rti1516e::HLAvariableArray element{rti1516e::HLAbyte()};
      rti1516e::HLAvariableArray list(static_cast<const rti1516e::DataElement&>(element));
      for (const std::string& a : split(v[2], '+'))
        list.addElement(rti1516e::HandleEnc2HLAhandle(rti->getAttributeHandle(theClass, wide(a)).encode()));
      return list.encode();
    }
    fail("value " + spec + " of an unknown kind");
  };
  const auto attributesOf = [&](rti1516e::ObjectClassHandle theClass, const std::string& names) {
    rti1516e::AttributeHandleSet set;
    for (const std::string& a : split(names, '+')) set.insert(rti->getAttributeHandle(theClass, wide(a)));
    return set;
  };
  try {
    rti1516e::RTIambassadorFactory factory;
    rti = factory.createRTIambassador();
    mom.rti = rti.get();
    rti->connect(mom, rti1516e::HLA_EVOKED);
    for (int i = 1; i < argc; ++i) {
      const std::vector<std::string> f = split(argv[i], ':');
      const std::string& step = f[0];
      const auto field = [&](std::size_t n) {
        if (n >= f.size()) fail("step " + step + " lacks a field");
        return f[n];
      };
      if (step == "create") {
        try {
          rti->createFederationExecution(wide(field(1)), wide(field(2)));
        } catch (const rti1516e::FederationExecutionAlreadyExists&) {
        }
      } else if (step == "join") {
        const rti1516e::FederateHandle self = rti->joinFederationExecution(wide(field(2)), L"Waiter", wide(field(1)));
        federateClass = rti->getObjectClassHandle(L"HLAmanager.HLAfederate");
        federateHandle = rti->getAttributeHandle(federateClass, L"HLAfederateHandle");
        federateName = rti->getAttributeHandle(federateClass, L"HLAfederateName");
        mom.federateType = rti->getAttributeHandle(federateClass, L"HLAfederateType");
        mom.reflectionsReceived = rti->getAttributeHandle(federateClass, L"HLAreflectionsReceived");
        say("joined " + hex(self.encode()));
      } else if (step == "resign") {
        rti->resignFederationExecution(rti1516e::NO_ACTION);
        rti->disconnect();
      } else if (step == "say") {
        say(field(1));
      } else if (step == "await") {
        const std::string file = field(1);
        wait([&] { return ::access(file.c_str(), F_OK) == 0; }, file);
      } else if (step == "subscribe-federates") {
        rti1516e::AttributeHandleSet attributes{federateHandle, federateName, mom.federateType, mom.reflectionsReceived};
        rti->subscribeObjectClassAttributes(federateClass, attributes);
      } else if (step == "discovered") {
        instanceOf(field(1));
      } else if (step == "values") {
        Known& k = instanceOf(field(1));
        wait([&] { return k.values.count(federateName) && k.values.count(federateHandle); }, "values");
        say("values " + hex(k.values[federateName]) + " " + hex(k.values[federateHandle]));
      } else if (step == "known") {
        std::string line = "known";
        for (const auto& entry : mom.known) line += " " + entry.first;
        say(line);
      } else if (step == "request") {
        Known& k = instanceOf(field(1));
        wait([&] { return k.typeValues != 0; }, "the first type");
        const unsigned before = k.typeValues;
        const std::string tag = field(2);
        rti->requestAttributeValueUpdate(k.object, rti1516e::AttributeHandleSet{mom.federateType},
                                         rti1516e::VariableLengthData(tag.data(), tag.size()));
        wait([&] { return k.typeValues > before; }, "the requested type");
        say("requested " + hex(k.values[mom.federateType]));
      } else if (step == "set-timing") {
        const std::string seconds = field(2);
        setTiming(field(1), &seconds, "");
      } else if (step == "bad-timing") {
        setTiming(field(1), nullptr, field(2));
      } else if (step == "periodic") {
        Known& k = instanceOf(field(1));
        const unsigned n = static_cast<unsigned>(std::strtoul(field(2).c_str(), nullptr, 10));
        const unsigned before = k.reflectionsValues;
        wait([&] { return k.reflectionsValues >= before + n; }, "periodic values");
        say("periodic " + field(2));
      } else if (step == "subscribe-report") {
        rti->subscribeInteractionClass(
            rti->getInteractionClassHandle(L"HLAmanager.HLAfederate.HLAreport." + wide(field(1))));
      } else if (step == "report") {
        const std::string prefix = "report " + field(1) + " ";
        std::string found;
        wait(
            [&] {
              for (; reportsSeen < mom.reports.size() && found.empty(); ++reportsSeen)
                if (mom.reports[reportsSeen].compare(0, prefix.size(), prefix) == 0) found = mom.reports[reportsSeen];
              return !found.empty();
            },
            "the report " + field(1));
        say(found);
      } else if (step == "federation-request") {
        const rti1516e::InteractionClassHandle request =
            rti->getInteractionClassHandle(L"HLAmanager.HLAfederation.HLArequest.HLArequestSynchronizationPoints");
        rti->publishInteractionClass(request);
        rti->sendInteraction(request, rti1516e::ParameterHandleValueMap(), rti1516e::VariableLengthData());
      } else if (step == "subscribe-time") {
        rti1516e::AttributeHandleSet attributes{federateHandle, federateName};
        for (const wchar_t* name : kTimeAttributes) attributes.insert(rti->getAttributeHandle(federateClass, name));
        rti->subscribeObjectClassAttributes(federateClass, attributes);
      } else if (step == "expect") {
        Known& k = instanceOf(field(1));
        const rti1516e::AttributeHandle attribute = rti->getAttributeHandle(federateClass, wide(field(2)));
        const std::string value = field(3);
        std::size_t& read = k.read[attribute];
        bool seen = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!seen) {
          const std::vector<std::string>& history = k.history[attribute];
          for (; read < history.size() && !seen; ++read) seen = history[read] == value;
          if (seen) break;
          if (std::chrono::steady_clock::now() > end) {
            std::string all;
            for (const std::string& v : history) all += " " + v;
            fail("expected " + field(2) + " " + value + ", came:" + all);
          }
          rti->evokeMultipleCallbacks(0.01, 0.1);
        }
        say("expected " + field(2) + " " + value);
      } else if (step == "request-time") {
        Known& k = instanceOf(field(1));
        rti1516e::AttributeHandleSet attributes;
        for (const wchar_t* name : {L"HLAlogicalTime", L"HLAlookahead", L"HLAGALT", L"HLALITS", L"HLATSOlength"})
          attributes.insert(rti->getAttributeHandle(federateClass, name));
        rti->requestAttributeValueUpdate(k.object, attributes, rti1516e::VariableLengthData());
      } else if (step == "regulate") {
        rti->enableTimeRegulation(rti1516e::HLAfloat64Interval(std::strtod(field(1).c_str(), nullptr)));
        wait([&] { return mom.regulating; }, "regulation");
      } else if (step == "constrain") {
        rti->enableTimeConstrained();
        wait([&] { return mom.constrained; }, "constraint");
      } else if (step == "advance") {
        const std::size_t grants = mom.granted.size();
        rti->timeAdvanceRequest(rti1516e::HLAfloat64Time(std::strtod(field(1).c_str(), nullptr)));
        wait([&] { return mom.granted.size() > grants; }, "the grant");
      } else if (step == "flood") {
        const std::string file = field(1);
        mom.flooding = true;
        const auto begun = std::chrono::steady_clock::now();
        unsigned long long n = 0;
        double time = 0;
        for (;; ++n) {
          if (n % 1000 == 0) {
            if (n == 1000) say("flooding");
            if (::access(file.c_str(), F_OK) == 0) break;
          }
          const unsigned long long before = mom.grants;
          time += 1;
          rti->timeAdvanceRequest(rti1516e::HLAfloat64Time(time));
          while (mom.grants == before) rti->evokeCallback(1.0);
        }
        mom.flooding = false;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count();
        say("flooded " + std::to_string(n) + " in " + std::to_string(ms) + " ms");
      } else if (step == "send") {
        const rti1516e::InteractionClassHandle theClass =
            rti->getInteractionClassHandle(L"HLAmanager.HLAfederate." + wide(field(1)));
        rti->publishInteractionClass(theClass);
        rti1516e::ParameterHandleValueMap values;
        if (field(2)[0] == '#') {
          // A federate handle as HLAhandle: count 8, then the kind tag and the number,
          // little-endian.
          const unsigned long n = std::strtoul(field(2).c_str() + 1, nullptr, 10);
          const unsigned char bytes[12] = {0,    0,    0,    8,    0x01, 0x00, 0xAE, 0x16, static_cast<unsigned char>(n),
                                           static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n >> 16),
                                           static_cast<unsigned char>(n >> 24)};
          values[rti->getParameterHandle(theClass, L"HLAfederate")] = rti1516e::VariableLengthData(bytes, 12);
        } else {
          values[rti->getParameterHandle(theClass, L"HLAfederate")] = handleOf(field(2));
        }
        if (f.size() > 3 && !f[3].empty())
          for (const std::string& p : split(f[3], ',')) {
            const std::size_t eq = p.find('=');
            if (eq == std::string::npos) fail("parameter " + p + " lacks its value");
            values[rti->getParameterHandle(theClass, wide(p.substr(0, eq)))] = encode(p.substr(eq + 1));
          }
        rti->sendInteraction(theClass, values, rti1516e::VariableLengthData());
      } else if (step == "encode") {
        say("encoded " + hex(encode(field(1))));
      } else if (step == "report-of") {
        const std::string prefix = "report " + field(1) + " ";
        const std::string service = "HLAservice=" + hex(rti1516e::HLAunicodeString(wide(field(2))).encode()) + " ";
        std::string found;
        wait(
            [&] {
              for (; reportsSeen < mom.reports.size() && found.empty(); ++reportsSeen) {
                const std::string& r = mom.reports[reportsSeen];
                if (r.compare(0, prefix.size(), prefix) == 0 && r.find(service) != std::string::npos) found = r;
              }
              return !found.empty();
            },
            "the report " + field(1) + " of " + field(2));
        say(found);
      } else if (step == "subscribe") {
        const rti1516e::ObjectClassHandle theClass = rti->getObjectClassHandle(wide(field(1)));
        rti->subscribeObjectClassAttributes(theClass, attributesOf(theClass, field(2)));
      } else if (step == "publish") {
        const rti1516e::ObjectClassHandle theClass = rti->getObjectClassHandle(wide(field(1)));
        rti->publishObjectClassAttributes(theClass, attributesOf(theClass, field(2)));
      } else if (step == "ownership") {
        const rti1516e::ObjectClassHandle theClass = rti->getObjectClassHandle(wide(field(2)));
        const rti1516e::AttributeHandle attribute = rti->getAttributeHandle(theClass, wide(field(3)));
        const bool wanted = field(4) == "yes";
        wait([&] { return rti->isAttributeOwnedByFederate(registered.at(field(1)), attribute) == wanted; },
             "the ownership of " + field(1));
        say("ownership " + field(1) + " " + field(4));
      } else if (step == "discovered-object") {
        const std::string name = field(1);
        wait([&] { return mom.known.count(name) != 0; }, "the object " + name);
      } else if (step == "removed") {
        const std::string name = field(1);
        wait([&] { return std::find(mom.removed.begin(), mom.removed.end(), name) != mom.removed.end(); },
             "the removal of " + name);
        say("removed " + name);
      } else if (step == "register") {
        const rti1516e::ObjectClassHandle theClass = rti->getObjectClassHandle(wide(field(1)));
        const std::string name = field(2);
        rti->reserveObjectInstanceName(wide(name));
        rti->evokeMultipleCallbacks(0.1, 0.5);
        // The class is published for this federate by another one, through the MOM.
        wait(
            [&] {
              try {
                registered[name] = rti->registerObjectInstance(theClass, wide(name));
                return true;
              } catch (const rti1516e::ObjectClassNotPublished&) {
                return false;
              } catch (const rti1516e::ObjectInstanceNameNotReserved&) {
                return false;
              }
            },
            "the publication of " + field(1));
        say("registered " + name);
      } else if (step == "update") {
        const rti1516e::ObjectClassHandle theClass = rti->getObjectClassHandle(wide(field(2)));
        const rti1516e::AttributeHandle attribute = rti->getAttributeHandle(theClass, wide(field(3)));
        const int n = std::atoi(field(4).c_str());
        for (int k = 0; k < n; ++k) {
          rti1516e::AttributeHandleValueMap values;
          values[attribute] = rti1516e::HLAinteger32BE(k).encode();
          rti->updateAttributeValues(registered.at(field(1)), values, rti1516e::VariableLengthData());
        }
        say("updated " + field(4));
      } else if (step == "relevance") {
        rti->enableAttributeRelevanceAdvisorySwitch();
      } else if (step == "updates-on") {
        const rti1516e::ObjectInstanceHandle object = registered.at(field(1));
        wait([&] { return std::find(mom.updatesOn.begin(), mom.updatesOn.end(), object) != mom.updatesOn.end(); },
             "updates of " + field(1) + " turned on");
        say("updates on " + field(1));
      } else if (step == "regulating") {
        wait([&] { return mom.regulating; }, "regulation");
        say("regulating");
      } else if (step == "granted") {
        const std::string time = field(1);
        wait([&] { return std::find(mom.granted.begin(), mom.granted.end(), time) != mom.granted.end(); },
             "the grant of " + time);
        say("granted " + time);
      } else if (step == "resigned") {
        wait(
            [&] {
              try {
                rti->getAutomaticResignDirective();
                return false;
              } catch (const rti1516e::FederateNotExecutionMember&) {
                return true;
              }
            },
            "the resignation");
        say("resigned");
      } else if (step == "disconnect") {
        rti->disconnect();
      } else {
        fail("unknown step " + step);
      }
    }
  } catch (const rti1516e::Exception& e) {
    fail(narrow(e.what()));
  }
  return 0;
}
