#pragma once
// FOM modules written by the tests and the forms an LRC's create sends for them: the standard
// MIM and the modules merged into the federation FDD, their key list and the module texts,
// made by the federate side's own module list (hence the 2010 module reader in the target).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fdd/FDDfragment.h"
#include "fdd/FDDmanager.h"
#include "fdd/FOMmoduleList.h"
#include "runtime/Logger.h"
#include "runtime/ResourceManager.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"

namespace crctest {

inline std::string difModule(const std::string& body, const std::string& name) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<objectModel xmlns=\"http://standards.ieee.org/IEEE1516-2010\">\n"
         "<modelIdentification><name>" + name + "</name><version>1.0</version></modelIdentification>\n" + body +
         "\n</objectModel>\n";
}

constexpr const char* kCachedMIM = ZORV_TEST_HOME "/resources/bin/HLAstandardMIM.model";

// A module file in the working folder; its designator.
inline std::wstring writeModule(const std::string& name, const std::string& body) {
  const std::string file = name + ".xml";
  EXPECT_TRUE(zorv::test::writeTextFile(file, difModule(body, name)));
  return Logger::utf8ToWstring(file.c_str());
}

// Vehicle (position, fuel) with the subclass Truck (load), Boat (draft); the interactions
// Signal with Honk (and its LoudHonk) and Flash below it, and Chat beside it.
inline const char* const kHarbourBody = R"(<objects>
 <objectClass><name>HLAobjectRoot</name><sharing>Neither</sharing>
  <attribute><name>HLAprivilegeToDeleteObject</name><dataType>HLAtoken</dataType><updateType>Static</updateType><updateCondition>NA</updateCondition><ownership>DivestAcquire</ownership><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation><order>TimeStamp</order></attribute>
  <objectClass><name>Vehicle</name><sharing>PublishSubscribe</sharing>
   <attribute><name>position</name><ownership>DivestAcquire</ownership><sharing>PublishSubscribe</sharing><transportation>HLAbestEffort</transportation><order>Receive</order></attribute>
   <attribute><name>fuel</name><ownership>NoTransfer</ownership><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation><order>Receive</order></attribute>
   <objectClass><name>Truck</name><sharing>PublishSubscribe</sharing>
    <attribute><name>load</name><ownership>NoTransfer</ownership><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation><order>Receive</order></attribute>
   </objectClass>
  </objectClass>
  <objectClass><name>Boat</name><sharing>PublishSubscribe</sharing>
   <attribute><name>draft</name><ownership>NoTransfer</ownership><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation><order>Receive</order></attribute>
  </objectClass>
 </objectClass>
</objects>
<interactions>
 <interactionClass><name>HLAinteractionRoot</name><sharing>Neither</sharing><transportation>HLAreliable</transportation><order>Receive</order>
  <interactionClass><name>Signal</name><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation><order>Receive</order>
   <parameter><name>code</name></parameter>
   <interactionClass><name>Honk</name><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation><order>Receive</order>
    <interactionClass><name>LoudHonk</name><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation><order>Receive</order></interactionClass>
   </interactionClass>
   <interactionClass><name>Flash</name><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation><order>Receive</order></interactionClass>
  </interactionClass>
  <interactionClass><name>Chat</name><sharing>PublishSubscribe</sharing><transportation>HLAreliable</transportation><order>Receive</order></interactionClass>
 </interactionClass>
</interactions>
)";

struct CreateForms {
  std::vector<unsigned char> fdd, keys;
  std::vector<std::vector<unsigned char>> texts;
};

// What an LRC's create sends: the standard MIM and these modules merged, their key list and
// the module texts (the cached MIM holds none).
inline CreateForms createForms(const std::vector<std::wstring>& designators, Logger& logger,
                               zorv::ResourceManager& texts) {
  zorv::FOMmoduleList list(static_cast<std::uint32_t>(designators.size() + 1), true, false, false, nullptr, true, L"",
                           kCachedMIM, &logger, &texts);
  EXPECT_EQ(0u, list.getStatus());
  for (const auto& d : designators) EXPECT_TRUE(list.addModule(d));
  CreateForms out;
  zorv::FDDmanager fdd(true, list.getManagedFragment());
  out.fdd.resize(fdd.getSerializedSize());
  EXPECT_EQ(static_cast<int>(out.fdd.size()), fdd.getSerialized(out.fdd.data(), static_cast<unsigned>(out.fdd.size())));
  out.keys.resize(list.getEncodedKeyLength());
  EXPECT_EQ(static_cast<int>(out.keys.size()), list.encodeKeys(out.keys.data(), static_cast<unsigned>(out.keys.size())));
  for (std::uint32_t i = 0; i < list.getModuleCount(); ++i) {
    std::vector<unsigned char> text(list.getEncodedModuleLength(i));
    if (text.empty()) continue;
    list.getEncodedModule(i, text.data(), static_cast<unsigned>(text.size()));
    out.texts.push_back(text);
  }
  return out;
}

}  // namespace crctest
