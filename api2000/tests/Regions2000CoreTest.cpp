// The sending phase of the scope engine as the 2000 core builds it (the core that zorvlink
// holds, with data distribution management, joined through crc in this process): attributes of
// the RTI's own instances (owner 65535) that leave scope get neither a message nor an
// out-of-scope advisory, there being no MOM agent to take the RTI's part; another owner's get
// both.
#include <gtest/gtest.h>

#include <RTI/NullFederateAmbassador.h>

#include <memory>
#include <string>
#include <vector>

#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/ddm/DDM.h"
#include "messages/RTImessage.h"
#include "tests/support/Federation.h"
#include "tests/support/Process.h"

namespace {

const char* const kBasin = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<objectModel name="Basin" version="1.0" type="FOM">
<objects>
  <objectClass name="HLAobjectRoot" sharing="Neither">
    <attribute name="HLAprivilegeToDeleteObject" transportation="HLAreliable" order="TimeStamp" dimensions="NA"/>
    <objectClass name="Ship" sharing="PublishSubscribe">
      <attribute name="Position" transportation="HLAreliable" order="Receive" dimensions="Quay"/>
    </objectClass>
  </objectClass>
</objects>
<interactions>
  <interactionClass name="HLAinteractionRoot" sharing="Neither" transportation="HLAreliable" order="Receive">
  </interactionClass>
</interactions>
<dimensions>
  <dimension name="Quay" upperBound="12"/>
</dimensions>
<transportations>
  <transportation name="HLAreliable"/>
  <transportation name="HLAbestEffort"/>
</transportations>
</objectModel>
)xml";

TEST(Regions2000Core, TheRtisAttributesLeaveScopeWithoutAnAdvisory) {
  zorv::test::FederationConfig config;
  config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nRTI_SERVICES.USE_DDM=ДА\n";
  zorv::test::Federation federation(config);
  ASSERT_TRUE(federation.startCrc());
  ASSERT_TRUE(zorv::test::writeTextFile("basin.xml", kBasin));
  rti1516::NullFederateAmbassador told;
  auto stack = std::make_unique<zorv::FederateStack>();
  stack->build();
  zorv::LRC* lrc = stack->lrc();
  lrc->connect(&told, zorv::LRC::kEvoked, L"");
  lrc->createFederationExecution(L"Basin", {L"basin.xml"}, L"", L"");
  lrc->joinFederationExecution(L"self", L"Harbour", L"Basin", {});
  lrc->enableAttributeScopeAdvisorySwitch();
  zorv::DDM* ddm = stack->ddm();
  ASSERT_NE(nullptr, ddm);
  const std::uint32_t ship = lrc->getObjectClassId(L"Ship");
  const std::uint32_t position = lrc->getAttributeId(ship, L"Position");

  // One object instance whose Position left scope, once of the RTI's, once of federate 7's.
  struct Row {
    std::uint32_t owner;
    unsigned advisories;
  } rows[] = {{65535, 0}, {7, 1}};
  for (const Row& row : rows) {
    const unsigned before = lrc->countQueuedCallbacks();
    zorv::DDM::ScopeRecords records(1);
    records[0].objectHandle = (row.owner << 16) | 2;
    records[0].owners[row.owner].outOfScope.push_back(position);
    std::vector<std::unique_ptr<zorv::RTImessage>> callbacks, peers, crc;
    const bool sent = ddm->sendMessagesOnRegionModifications(records, callbacks, peers, crc);
    if (row.owner == 65535) {
      EXPECT_TRUE(sent) << "nothing to send, nothing failed";
    }
    EXPECT_EQ(before + row.advisories, lrc->countQueuedCallbacks()) << row.owner;
  }
  lrc->resignFederationExecution(5, false);
  stack.reset();
}

}  // namespace
