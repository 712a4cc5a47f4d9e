#pragma once
// Shared pieces of the fragment, merge and module-list tests: small module documents, a
// fixture that turns them into fragments through the real reader, and byte helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fdd/FDDfragment.h"
#include "fdd/FOMmodule.h"
#include "fdd/tests/FomTestSupport.h"

namespace fragtest {

// Every switch declared, with the standard MIM's values.
inline const char* kAllSwitches = R"(<switches>
  <autoProvide isEnabled="true"/>
  <conveyRegionDesignatorSets isEnabled="false"/>
  <conveyProducingFederate isEnabled="false"/>
  <attributeScopeAdvisory isEnabled="false"/>
  <attributeRelevanceAdvisory isEnabled="false"/>
  <objectClassRelevanceAdvisory isEnabled="true"/>
  <interactionRelevanceAdvisory isEnabled="true"/>
  <serviceReporting isEnabled="false"/>
  <exceptionReporting isEnabled="false"/>
  <delaySubscriptionEvaluation isEnabled="false"/>
  <automaticResignAction resignAction="CancelThenDeleteThenDivest"/>
</switches>)";

// A complete little FOM: both roots defined, dimension Area, classes Vehicle and Vehicle.Car,
// interaction Honk with two parameters, every switch.
inline std::string baseBody(const std::string& switches = kAllSwitches) {
  return R"(<objects>
 <objectClass><name>HLAobjectRoot</name><sharing>Neither</sharing>
  <attribute><name>HLAprivilegeToDeleteObject</name><ownership>DivestAcquire</ownership><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation><order>TimeStamp</order></attribute>
  <objectClass><name>Vehicle</name><sharing>PublishSubscribe</sharing>
   <attribute><name>position</name><ownership>DivestAcquire</ownership><sharing>PublishSubscribe</sharing><dimensions><dimension>Area</dimension></dimensions><transportation>HLAbestEffort</transportation><order>Receive</order></attribute>
   <attribute><name>fuel</name><ownership>NoTransfer</ownership><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation><order>TimeStamp</order></attribute>
   <objectClass><name>Car</name><sharing>Publish</sharing>
    <attribute><name>seats</name><ownership>NoTransfer</ownership><sharing>Publish</sharing><transportation>HLAreliable</transportation><order>Receive</order></attribute>
   </objectClass>
  </objectClass>
 </objectClass>
</objects>
<interactions>
 <interactionClass><name>HLAinteractionRoot</name><sharing>Neither</sharing><transportation>HLAreliable</transportation><order>Receive</order>
  <interactionClass><name>Honk</name><sharing>PublishSubscribe</sharing><dimensions><dimension>Area</dimension></dimensions><transportation>HLAreliable</transportation><order>Receive</order>
   <parameter><name>volume</name></parameter>
   <parameter><name>length</name></parameter>
  </interactionClass>
 </interactionClass>
</interactions>
<dimensions>
 <dimension><name>Area</name><upperBound>100</upperBound><normalization>linear</normalization><value>[0..100)</value></dimension>
</dimensions>
)" + switches;
}

// Replaces the one occurrence of `from` (which must be there).
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class FragmentTest : public fomtest::ModuleTest {
 public:
  // A fragment built from a module file with this body (no validation).
  std::unique_ptr<zorv::FDDfragment> fragment(const std::string& body, const std::string& name = "M",
                                              const std::string& version = "1") {
    const std::string file = write("f" + std::to_string(m_files++) + ".xml", fomtest::difModule(body, name, version));
    auto module = read(file);
    EXPECT_EQ(module->getStatus(), 0u) << body;
    return std::make_unique<zorv::FDDfragment>(*module, &logger, &texts);
  }

  // Writes a module file with this body and returns its name as a designator.
  std::wstring moduleFile(const std::string& body, const std::string& name = "M", const std::string& version = "1") {
    const std::string file = write("d" + std::to_string(m_files++) + ".xml", fomtest::difModule(body, name, version));
    return fomtest::wide(file);
  }

 private:
  unsigned m_files = 0;
};

inline std::vector<unsigned char> serialized(zorv::FDDfragment& f) {
  std::vector<unsigned char> out(f.getSerializedSize());
  EXPECT_EQ(f.getSerialized(out.data(), static_cast<unsigned>(out.size())), static_cast<int>(out.size()));
  return out;
}

inline std::uint32_t u32At(const std::vector<unsigned char>& b, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

}  // namespace fragtest
