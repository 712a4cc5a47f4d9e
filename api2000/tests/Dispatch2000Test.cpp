// The 2000 build's own ambassador and core in this process, joined through crc. The dispatch:
// the MOM's peer messages and the 2010 build's transportation-type reports have no handler
// here; each is sent by the federate's own transport to itself, so it takes the whole input
// path, is logged with its type and dropped, and none counts as a callback delivered. The
// ambassador's members that the 2000 interface does not declare: the automatic resign
// directive, and the update rate of an attribute (without update rates in 2000 documents).
#include <gtest/gtest.h>

#include <RTI/NullFederateAmbassador.h>

#include <dirent.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api2000/RTIambassadorImpl.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "messages/MsgBasic.h"
#include "messages/MsgInteraction.h"
#include "messages/MsgRawData.h"
#include "messages/RTImessageFactory.h"
#include "tests/support/Federation.h"
#include "tests/support/Process.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;
using zorv::test::waitUntil;

namespace {

const char* const kDocument = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<objectModel name="Buoy" version="1.0" type="FOM">
<objects>
  <objectClass name="HLAobjectRoot" sharing="Neither">
    <attribute name="HLAprivilegeToDeleteObject" transportation="HLAreliable" order="TimeStamp" dimensions="NA"/>
    <objectClass name="Buoy" sharing="PublishSubscribe">
      <attribute name="Light" transportation="HLAreliable" order="Receive" dimensions="NA"/>
    </objectClass>
  </objectClass>
</objects>
<interactions>
  <interactionClass name="HLAinteractionRoot" sharing="Neither" transportation="HLAreliable" order="Receive">
    <interactionClass name="Horn" sharing="PublishSubscribe" transportation="HLAreliable" order="Receive" dimensions="NA"/>
  </interactionClass>
</interactions>
<transportations>
  <transportation name="HLAreliable"/>
  <transportation name="HLAbestEffort"/>
</transportations>
</objectModel>
)xml";

std::string lrcLogs() {
  std::string all;
  if (DIR* d = ::opendir(".")) {
    while (dirent* e = ::readdir(d))
      if (std::strncmp(e->d_name, "lrc_", 4) == 0) all += zorv::test::readTextFile(e->d_name);
    ::closedir(d);
  }
  return all;
}

// A handle's encoded form: the kind's tag, then the number, both little-endian.
rti1516::VariableLengthData encoded(unsigned kind, std::uint32_t id) {
  unsigned char bytes[8];
  const std::uint32_t tag = 0x16AE0000u + kind;
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<unsigned char>(tag >> (8 * i));
    bytes[4 + i] = static_cast<unsigned char>(id >> (8 * i));
  }
  return rti1516::VariableLengthData(bytes, sizeof bytes);
}

unsigned count(const std::string& text, const std::string& what) {
  unsigned n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class Dispatch2000 : public ::testing::Test {
 protected:
  void SetUp() override {
    FederationConfig config;
    config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.LOG_LEVEL_FILE=ИНФОРМАЦИОННОЕ\nLRC.STATISTICS_LEVEL=ИТОГ\n"
                 "RTI_SERVICES.USE_UPDATE_RATES=ДА\n";
    federation = std::make_unique<Federation>(config);
    ASSERT_TRUE(federation->startCrc());
    const std::string fdd = federation->file("buoy.xml");
    ASSERT_TRUE(zorv::test::writeTextFile(fdd, kDocument));
    rti = zorv::RTIambassadorImpl::newInstance();
    lrc = rti->stack().lrc();
    EXPECT_EQ("NotConnected", thrown([&] { rti->getAutomaticResignDirective(); }));
    rti->connect(ambassador, L"", rti1516::HLA_EVOKED);
    EXPECT_EQ("FederateNotExecutionMember", thrown([&] { rti->getAutomaticResignDirective(); }));
    rti->createFederationExecution(L"Buoys", std::wstring(fdd.begin(), fdd.end()), L"");
    self = lrc->joinFederationExecution(L"buoy", L"Buoy", L"Buoys", {});
  }
  void TearDown() override {
    rti.reset();
    federation.reset();
  }

  // Sends the message to this federate itself, through its own transport.
  void toSelf(zorv::RTImessage& message) {
    message.addDestination(self);
    ASSERT_TRUE(rti->stack().messageFactory()->send(&message, lrc->federationHandle()));
  }

  static std::string thrown(const std::function<void()>& call) {
    try {
      call();
    } catch (const rti1516::NotConnected&) {
      return "NotConnected";
    } catch (const rti1516::FederateNotExecutionMember&) {
      return "FederateNotExecutionMember";
    } catch (const rti1516::ObjectInstanceNotKnown&) {
      return "ObjectInstanceNotKnown";
    } catch (const rti1516::AttributeNotDefined&) {
      return "AttributeNotDefined";
    } catch (const rti1516::Exception&) {
      return "another exception";
    }
    return "";
  }

  rti1516::NullFederateAmbassador ambassador;
  std::unique_ptr<Federation> federation;
  std::unique_ptr<zorv::RTIambassadorImpl> rti;
  zorv::LRC* lrc = nullptr;
  std::uint32_t self = 0;
};

TEST_F(Dispatch2000, MomMessagesAndTransportationReportsHaveNoHandler) {
  const std::uint32_t horn = 1;
  struct Row {
    unsigned type;
    std::function<std::unique_ptr<zorv::RTImessage>()> make;
    const char* source;  // where the message ends
  };
  const Row rows[] = {
      {140,
       [&] {
         return std::make_unique<zorv::MsgRawData>(zorv::MsgRawData::TYPE_140,
                                                   std::vector<unsigned>{0xFFFF0000u | self, 0}, 0, nullptr);
       },
       "LRC.dispatchIncomingMessage"},
      {141,
       [&] {
         return std::make_unique<zorv::MsgRawData>(zorv::MsgRawData::TYPE_141,
                                                   std::vector<unsigned>{0xFFFF0000u | self}, 0, nullptr);
       },
       "LRC.dispatchIncomingMessage"},
      {142, [&] { return std::make_unique<zorv::MsgLong>(zorv::MsgLong::TYPE_142, 0xFFFF0000u | self, 0, 0); },
       "LRC.dispatchIncomingMessage"},
      {146,
       [&] {
         return std::make_unique<zorv::MsgInteraction>(horn, zorv::MsgInteraction::ParameterMap{},
                                                       rti1516::VariableLengthData());
       },
       "LRC.dispatchIncomingMessage"},
      // Queued as pure callbacks, they end at the callback dispatch.
      {92,
       [&] {
         return std::make_unique<zorv::MsgRawData>(zorv::MsgRawData::TYPE_92, std::vector<unsigned>{1, 1, 1}, 0,
                                                   nullptr);
       },
       "LRC.dispatchCallback"},
      {95, [&] { return std::make_unique<zorv::Msg2Long>(zorv::Msg2Long::TYPE_95, horn, 1); },
       "LRC.dispatchCallback"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    const std::string line = std::string(row.source) + " Message of type " + std::to_string(row.type) +
                             " has no handler here; it is dropped";
    std::unique_ptr<zorv::RTImessage> message = row.make();
    toSelf(*message);
    EXPECT_TRUE(waitUntil(
        [&] {
          lrc->evokeMultipleCallbacks(0.0, 0.05);
          return count(lrcLogs(), line) == 1;
        },
        10000))
        << lrcLogs();
  }
  // Nothing reached the federate: the statistics of the stack's end count no callback.
  rti.reset();
  EXPECT_EQ(std::string::npos, lrcLogs().find("Callbacks: ")) << lrcLogs();
}

// The directive the federation gives at the join, then one crc sets; the 2000 values are the
// interface's.
TEST_F(Dispatch2000, TheAutomaticResignDirectiveIsTheOneTheCrcGave) {
  EXPECT_EQ(rti1516::DELETE_OBJECTS, rti->getAutomaticResignDirective());
  ASSERT_TRUE(federation->control("directive " + std::to_string(lrc->federationHandle()) + " " +
                                  std::to_string(self) + " 4"));
  EXPECT_TRUE(waitUntil([&] { return rti->getAutomaticResignDirective() == rti1516::CANCEL_THEN_DELETE_THEN_DIVEST; },
                        10000));
}

// An attribute of a known object has a rate: 0, as a 2000 document names no update rate. An
// unknown object and an attribute outside the class are refused.
TEST_F(Dispatch2000, AnAttributeOfAKnownObjectHasTheRateZero) {
  const rti1516::ObjectClassHandle buoy = rti->getObjectClassHandle(L"Buoy");
  const rti1516::AttributeHandle light = rti->getAttributeHandle(buoy, L"Light");
  rti1516::AttributeHandleSet lights;
  lights.insert(light);
  rti->publishObjectClassAttributes(buoy, lights);
  const rti1516::ObjectInstanceHandle mine = rti->registerObjectInstance(buoy);
  EXPECT_EQ(0.0, rti->getUpdateRateValueForAttribute(mine, light));
  const rti1516::ObjectInstanceHandle unknown = rti->decodeObjectInstanceHandle(encoded(4, (self << 16) | 9));
  EXPECT_EQ("ObjectInstanceNotKnown", thrown([&] { rti->getUpdateRateValueForAttribute(unknown, light); }));
  const rti1516::AttributeHandle foreign = rti->decodeAttributeHandle(encoded(5, (9u << 16) | 1));
  EXPECT_EQ("AttributeNotDefined", thrown([&] { rti->getUpdateRateValueForAttribute(mine, foreign); }));
}

}  // namespace
