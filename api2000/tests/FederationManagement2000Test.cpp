// Federation management of the 2000 interface from a federate of this process (zorvlink and the
// standard headers) against crc: create from a 2000 document, join, list, the support
// services, disconnect of a joined federate, callback control; the join flag words crc sees for
// the configuration variants; the CRC's answer codes and the exception each gives; busy answers
// and their bound; joins that cannot take the federation's logical time.
#include <gtest/gtest.h>

#include <RTI/RTI1516.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api2000/tests/Api2000TestSupport.h"
#include "tests/support/Federation.h"
#include "tests/support/Process.h"
#include "tests/support/TestFom.h"

using a2000::narrow;
using a2000::Recorder;
using a2000::thrown;
using a2000::wide;
using zorv::test::Federation;
using zorv::test::FederationConfig;
using zorv::test::waitUntil;

namespace {

// Only the last test starts this program: it plays the second federate, in a process of its own,
// because the current process holds the 2000 interface.
const char* const kFederate2010 = ZORV_TEST_BINARY_DIR "/bin/federation_federate";

// The lines in more follow the fixed one in the LRC configuration, so each setting has to end with
// its own newline. The switches take the Russian words ДА for on and НЕТ for off.
FederationConfig quick(const std::string& more = "") {
  FederationConfig config;
  config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n" + more;
  return config;
}

// The encoded form of a handle of a kind (1 federate ... 9 region): the tag, then the id, both
// least significant byte first.
rti1516::VariableLengthData encoded(unsigned kind, unsigned long long id, std::size_t length) {
  // The length is how much of the buffer goes into the data, so it must not pass 16. The longest
  // use is 13, a region or retraction with one byte too many, and bytes past the twelfth stay
  // zero.
  unsigned char bytes[16] = {};
  const unsigned tag = 0x16AE0000u + kind;
  // Kind 1 with id 1000 gives 01 00 AE 16 for the tag and then E8 03 followed by six zeros. At
  // length 8 only the low four bytes of the id are kept, which is enough for the small ids used
  // here.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(tag >> (8 * i));
  for (int i = 0; i < 8; ++i) bytes[4 + i] = static_cast<unsigned char>(id >> (8 * i));
  return rti1516::VariableLengthData(bytes, length);
}

// The log lines of crc that record a received message of the type.
std::vector<std::string> received(const std::string& log, unsigned type) {
  std::vector<std::string> lines;
  // The comma closes the number, so that a search for type 1 does not also match the lines of
  // types 13 or 16.
  const std::string head = "Message type " + std::to_string(type) + ",";
  std::size_t at = 0;
  while ((at = log.find(head, at)) != std::string::npos) {
    // A last line without a newline gives npos here: substr then takes the rest of the log, and
    // the next find from npos ends the loop. Each returned line starts at the words "Message
    // type", without whatever the log puts before them.
    const std::size_t end = log.find('\n', at);
    lines.push_back(log.substr(at, end - at));
    at = end;
  }
  return lines;
}

// There is no SetUp, since each test picks its own configuration: a test calls start first and
// only then makes its ambassador. Before start the federation is null and the path of the document
// is empty.
class FederationManagement2000 : public ::testing::Test {
 protected:
  void start(const FederationConfig& config, const std::vector<std::string>& crcOptions = {}) {
    federation = std::make_unique<Federation>(config);
    ASSERT_TRUE(federation->startCrc(crcOptions));
    // The path lies in the federation's own directory, so it can be formed only once the
    // Federation object exists.
    harbour = federation->file("harbour.xml");
    ASSERT_TRUE(zorv::test::writeTextFile(harbour, a2000::kHarbourDocument));
  }

  void TearDown() override {
    // The ambassador goes first, while crc still runs and the recorder it reports to still lives.
    // Ending the federation first would leave a connected ambassador without its CRC.
    rti.reset();
    federation.reset();
  }

  // The next list the federate is told (under HLA_EVOKED).
  std::string nextList(rti1516::RTIambassador& ambassador, Recorder& recorder) {
    // The recorder keeps all earlier callbacks, so the search starts behind those already there.
    // Without this mark a second call could return the list of the first one.
    const std::size_t before = recorder.lines().size();
    ambassador.listFederationExecutions();
    // This text is what a test sees if no list arrives within the limit, so the comparison fails
    // with a readable value instead of hanging.
    std::string line = "no list";
    waitUntil(
        [&] {
          // Under HLA_EVOKED callbacks are delivered only inside an evoke call, so the wait has to
          // evoke on each pass; merely looking at the recorder would never see the answer.
          ambassador.evokeMultipleCallbacks(0.02, 0.05);
          const auto lines = recorder.lines();
          for (std::size_t i = before; i < lines.size(); ++i)
            if (lines[i].compare(0, 4, "list") == 0) {
              line = lines[i];
              return true;
            }
          return false;
        },
        10000);
    return line;
  }

  std::unique_ptr<Federation> federation;
  std::string harbour;
  Recorder recorder;
  // Declared last, so it is also destroyed before the recorder and the federation if TearDown has
  // not already released it.
  std::unique_ptr<rti1516::RTIambassador> rti;
};

TEST_F(FederationManagement2000, CreateJoinListLookUpAndLeaveWithOurOwnDocument) {
  start(quick("RTI_SERVICES.USE_DDM=ДА\nRTI_SERVICES.USE_UPDATE_RATES=ДА\n"));
  rti = a2000::connectedAmbassador(recorder);
  // With no federation execution the callback still comes, as the bare word "list"; each execution
  // adds a space, its name and an equals sign.
  EXPECT_EQ("list", nextList(*rti, recorder));
  // Whatever time implementation the federate names, the request names none.
  rti->createFederationExecution(L"Zeta", wide(harbour), L"HLAinteger64Time");
  // Created after Zeta but expected before it: the lists are compared in the order of the names,
  // and Middle, created later still, is expected between the two.
  rti->createFederationExecution(L"Alpha", wide(harbour));
  EXPECT_EQ("list Alpha= Zeta=", nextList(*rti, recorder));
  // Two create requests are in the log by now, so the one for Zeta is picked by its name. If none
  // matches, the string stays empty and the check below fails.
  std::string createLine;
  for (const std::string& line : received(federation->crcLog(), 6))
    if (line.find("names [\"Zeta\"") != std::string::npos) createLine = line;
  EXPECT_NE(std::string::npos, createLine.find("names [\"Zeta\", \"\"]")) << createLine;

  // Before the join nothing answers from the FDD.
  EXPECT_EQ("FederateNotExecutionMember", thrown([&] { rti->getObjectClassHandle(L"Ship"); }));
  EXPECT_EQ("FederateNotExecutionMember", thrown([&] { rti->getOrderType(L"Receive"); }));
  EXPECT_EQ("FederateNotExecutionMember", thrown([&] { rti->decodeFederateHandle(encoded(1, 2, 8)); }));
  // Connected but not joined, callback control is refused for the missing membership; without a
  // connection the same call gives NotConnected, as the callback control test shows.
  EXPECT_EQ("FederateNotExecutionMember", thrown([&] { rti->enableCallbacks(); }));
  EXPECT_EQ("FederateNotExecutionMember", thrown([&] { rti->resignFederationExecution(rti1516::NO_ACTION); }));

  // The names come in the interface's order: type, federation, name.
  const rti1516::FederateHandle me = rti->joinFederationExecution(L"Pilot", L"Alpha", L"pilot");
  // Type 13 is the join request. The call passes type, federation and name, while the message
  // carries the federation first, then the type and the name.
  const std::vector<std::string> joins = received(federation->crcLog(), 13);
  ASSERT_EQ(1u, joins.size());
  EXPECT_NE(std::string::npos, joins[0].find("names [\"Alpha\", \"Pilot\", \"pilot\"]")) << joins[0];
  EXPECT_EQ(L"pilot", rti->getFederateName(me));
  EXPECT_EQ(me, rti->getFederateHandle(L"pilot"));

  const rti1516::ObjectClassHandle ship = rti->getObjectClassHandle(L"Ship");
  // A class is found by its name with or without the root, but the name handed back is the full
  // one.
  const rti1516::ObjectClassHandle tug = rti->getObjectClassHandle(L"HLAobjectRoot.Ship.Tug");
  EXPECT_EQ(L"HLAobjectRoot.Ship.Tug", rti->getObjectClassName(tug));
  const rti1516::AttributeHandle cargo = rti->getAttributeHandle(ship, L"Cargo");
  // Cargo is declared for Ship and inherited by Tug, and both classes must give the same handle
  // for it. A handle got through one class can therefore be used with the other.
  EXPECT_EQ(cargo, rti->getAttributeHandle(tug, L"Cargo"));
  EXPECT_EQ(L"Cargo", rti->getAttributeName(tug, cargo));
  const rti1516::InteractionClassHandle signal = rti->getInteractionClassHandle(L"Signal");
  const rti1516::ParameterHandle flag = rti->getParameterHandle(signal, L"Flag");
  EXPECT_EQ(L"Flag", rti->getParameterName(signal, flag));
  const rti1516::DimensionHandle quay = rti->getDimensionHandle(L"Quay");
  EXPECT_EQ(L"Quay", rti->getDimensionName(quay));
  EXPECT_EQ(12ul, rti->getDimensionUpperBound(quay));
  EXPECT_EQ(rti1516::DimensionHandleSet{quay}, rti->getAvailableDimensionsForInteractionClass(signal));
  EXPECT_EQ(rti1516::DimensionHandleSet{quay},
            rti->getAvailableDimensionsForClassAttribute(ship, rti->getAttributeHandle(ship, L"Position")));
  // The 2000 form names no update rates.
  EXPECT_EQ("InvalidUpdateRateDesignator", thrown([&] { rti->getUpdateRateValue(L"Slow"); }));
  EXPECT_EQ(L"HLAreliable", rti->getTransportationName(rti->getTransportationType(L"HLAreliable")));
  EXPECT_EQ(L"HLAbestEffort", rti->getTransportationName(rti->getTransportationType(L"HLAbestEffort")));
  // The cast makes a value outside the enumeration, which the compiler lets through, so the
  // refusal has to come at run time.
  EXPECT_EQ("InvalidTransportationType", thrown([&] { rti->getTransportationName(static_cast<rti1516::TransportationType>(99)); }));
  EXPECT_EQ(rti1516::TIMESTAMP, rti->getOrderType(L"TimeStamp"));
  EXPECT_EQ(rti1516::RECEIVE, rti->getOrderType(L"Receive"));
  EXPECT_EQ(L"Receive", rti->getOrderName(rti1516::RECEIVE));
  EXPECT_EQ(L"TimeStamp", rti->getOrderName(rti1516::TIMESTAMP));
  // The names are compared with their exact case, and an empty name is refused like any other
  // unknown one.
  for (const wchar_t* name : {L"timestamp", L"RECEIVE", L""})
    EXPECT_EQ("InvalidOrderName", thrown([&] { rti->getOrderType(name); })) << narrow(name);
  EXPECT_EQ("InvalidOrderType", thrown([&] { rti->getOrderName(static_cast<rti1516::OrderType>(3)); }));
  // Id 1000 is the largest shown to normalise, to its own value, and 1001 is the first refused.
  // The limit is on the number alone: no federate with id 1000 has joined.
  EXPECT_EQ(static_cast<unsigned long>(1000), rti->normalizeFederateHandle(rti->decodeFederateHandle(encoded(1, 1000, 8))));
  EXPECT_EQ("InvalidFederateHandle", thrown([&] { rti->normalizeFederateHandle(rti->decodeFederateHandle(encoded(1, 1001, 8))); }));
  // The support services are the last valid group, with index 6, so 7 is the first value out of
  // range.
  EXPECT_EQ(6ul, rti->normalizeServiceGroup(rti1516::SUPPORT_SERVICES));
  EXPECT_EQ("InvalidServiceGroup", thrown([&] { rti->normalizeServiceGroup(static_cast<rti1516::ServiceGroupIndicator>(7)); }));

  // Decoding: exactly 8 bytes (12 for retractions and regions) with the kind's tag.
  struct Decode {
    const char* name;
    std::function<void(const rti1516::VariableLengthData&)> call;
    unsigned kind;
    std::size_t length;
  };
  const Decode decodes[] = {
      {"federate", [&](const rti1516::VariableLengthData& v) { rti->decodeFederateHandle(v); }, 1, 8},
      {"object class", [&](const rti1516::VariableLengthData& v) { rti->decodeObjectClassHandle(v); }, 2, 8},
      {"interaction class", [&](const rti1516::VariableLengthData& v) { rti->decodeInteractionClassHandle(v); }, 3, 8},
      {"object instance", [&](const rti1516::VariableLengthData& v) { rti->decodeObjectInstanceHandle(v); }, 4, 8},
      {"attribute", [&](const rti1516::VariableLengthData& v) { rti->decodeAttributeHandle(v); }, 5, 8},
      {"parameter", [&](const rti1516::VariableLengthData& v) { rti->decodeParameterHandle(v); }, 6, 8},
      {"dimension", [&](const rti1516::VariableLengthData& v) { rti->decodeDimensionHandle(v); }, 7, 8},
      {"retraction", [&](const rti1516::VariableLengthData& v) { rti->decodeMessageRetractionHandle(v); }, 8, 12},
      {"region", [&](const rti1516::VariableLengthData& v) { rti->decodeRegionHandle(v); }, 9, 12},
  };
  // Each row is tried four ways: well formed, one byte short, one byte long, and with the tag of
  // another kind. For a federate handle that means lengths 8, 7 and 9, and then 8 bytes with tag
  // kind 2. Id 7 need not belong to anything, as decoding looks at the form and not at whether the
  // handle is known.
  for (const Decode& d : decodes) {
    SCOPED_TRACE(d.name);
    EXPECT_EQ("", thrown([&] { d.call(encoded(d.kind, 7, d.length)); }));
    EXPECT_EQ("CouldNotDecode", thrown([&] { d.call(encoded(d.kind, 7, d.length - 1)); }));
    EXPECT_EQ("CouldNotDecode", thrown([&] { d.call(encoded(d.kind, 7, d.length + 1)); }));
    // Region is the last kind and has no successor, so it borrows the tag of a retraction. That
    // has the same length of 12, so only the tag can be the cause of the refusal.
    EXPECT_EQ("CouldNotDecode", thrown([&] { d.call(encoded(d.kind == 9 ? 8 : d.kind + 1, 7, d.length)); }));
  }
  // A federate handle decodes from what the handle encodes.
  EXPECT_EQ(me, rti->decodeFederateHandle(me.encode()));

  // A second join to the same federation and one to another are told apart by their exceptions,
  // though the federate is joined in both cases.
  EXPECT_EQ("FederateAlreadyExecutionMember", thrown([&] { rti->joinFederationExecution(L"Pilot", L"Alpha", L"again"); }));
  EXPECT_EQ("RTIinternalError", thrown([&] { rti->joinFederationExecution(L"Pilot", L"Zeta", L"again"); }));
  EXPECT_EQ("FederatesCurrentlyJoined", thrown([&] { rti->destroyFederationExecution(L"Alpha"); }));
  // A joined federate can create another federation execution.
  rti->createFederationExecution(L"Middle", wide(harbour));
  // Listing needs only the connection, so it works while joined, and the federate sees the
  // execution it has just made without being a member of it.
  EXPECT_EQ("list Alpha= Middle= Zeta=", nextList(*rti, recorder));

  rti->resignFederationExecution(rti1516::NO_ACTION);
  // The handle value survives the resign, but lookups by it need a current membership.
  EXPECT_EQ("FederateNotExecutionMember", thrown([&] { rti->getFederateName(me); }));
  // No execution has a member any more, so they can go in any order; the list afterwards must be
  // empty again.
  for (const wchar_t* name : {L"Alpha", L"Middle", L"Zeta"}) rti->destroyFederationExecution(name);
  EXPECT_EQ("list", nextList(*rti, recorder));
  EXPECT_EQ("FederationExecutionDoesNotExist", thrown([&] { rti->destroyFederationExecution(L"Alpha"); }));
}

TEST_F(FederationManagement2000, TheSharedSampleDocumentMakesAFederation) {
  // The document is not part of the test sources. An empty directory means it was not found, and
  // the test is then skipped rather than failed.
  const std::string dir = zorv::test::outsideFomDir("fdd2000-sample.xml");
  if (dir.empty()) GTEST_SKIP() << zorv::test::kNoOutsideFom;
  start(quick());
  rti = a2000::connectedAmbassador(recorder);
  rti->createFederationExecution(L"Sample", wide(dir + "/fdd2000-sample.xml"));
  rti->joinFederationExecution(L"Tester", L"Sample", L"tester");
  const rti1516::ObjectClassHandle test = rti->getObjectClassHandle(L"TestObjectClass");
  EXPECT_EQ(L"Data", rti->getAttributeName(test, rti->getAttributeHandle(test, L"Data")));
  const rti1516::InteractionClassHandle msg = rti->getInteractionClassHandle(L"Msg");
  EXPECT_EQ(L"MsgData", rti->getParameterName(msg, rti->getParameterHandle(msg, L"MsgData")));
  // A name may also start below the root and still hold several levels; the full name comes back.
  EXPECT_EQ(L"HLAobjectRoot.HLAmanager.HLAfederate",
            rti->getObjectClassName(rti->getObjectClassHandle(L"HLAmanager.HLAfederate")));
  rti->resignFederationExecution(rti1516::NO_ACTION);
  rti->destroyFederationExecution(L"Sample");
}

// A dimension its document gives no upper bound (the standard's MOM dimension Federate has
// none) is a dimension all the same: its bound is the largest value, and ranges of any size
// fit. Only a handle the FDD does not have is invalid.
TEST_F(FederationManagement2000, ADimensionWithoutUpperBoundHasTheLargestOne) {
  // Regions are used below, so data distribution management has to be switched on.
  start(quick("RTI_SERVICES.USE_DDM=ДА\n"));
  // Tide has no upperBound attribute while Quay has 12, so one document shows both cases side by
  // side, and Level can be tied to both dimensions.
  const std::string document = a2000::document2000(
      "Tides", R"(<objectClass name="Buoy" sharing="PublishSubscribe">
        <attribute name="Level" transportation="HLAreliable" order="Receive" dimensions="Tide Quay"/></objectClass>)",
      "", R"(<dimensions><dimension name="Tide" normalization="linear" value="Excluded"/>
        <dimension name="Quay" upperBound="12"/></dimensions>)");
  ASSERT_TRUE(zorv::test::writeTextFile(federation->file("tides.xml"), document));
  rti = a2000::connectedAmbassador(recorder);
  std::string why;
  ASSERT_EQ("", thrown([&] { rti->createFederationExecution(L"Tides", wide(federation->file("tides.xml"))); }, &why))
      << why;
  rti->joinFederationExecution(L"Gauge", L"Tides", L"gauge");
  const rti1516::DimensionHandle tide = rti->getDimensionHandle(L"Tide");
  const rti1516::DimensionHandle quay = rti->getDimensionHandle(L"Quay");
  // 4294967295 is the largest value of 32 bits, 2 to the power of 32 less 1.
  EXPECT_EQ(4294967295ul, rti->getDimensionUpperBound(tide));
  EXPECT_EQ(12ul, rti->getDimensionUpperBound(quay));
  // The bytes are a well-formed dimension handle, but id 3 belongs to neither Tide nor Quay. This
  // keeps a missing bound apart from a missing dimension.
  EXPECT_EQ("InvalidDimensionHandle",
            thrown([&] { rti->getDimensionUpperBound(rti->decodeDimensionHandle(encoded(7, 3, 8))); }));
  const rti1516::RegionHandle region = rti->createRegion(rti1516::DimensionHandleSet{tide, quay});
  // 4000000000 is above the largest signed 32-bit value, 2147483647, so this range also shows that
  // bounds are handled as unsigned numbers.
  rti->setRangeBounds(region, tide, rti1516::RangeBounds(1000, 4000000000ul));
  rti->setRangeBounds(region, quay, rti1516::RangeBounds(0, 12));
  // An upper bound equal to the dimension's 12 is accepted just above, so 13 is the first value
  // refused.
  EXPECT_EQ("InvalidRangeBound", thrown([&] { rti->setRangeBounds(region, quay, rti1516::RangeBounds(0, 13)); }));
  rti->commitRegionModifications(rti1516::RegionHandleSet{region});
  // Read back after the commit, the bound has to be the number that was set, neither cut down nor
  // turned negative.
  EXPECT_EQ(4000000000ul, rti->getRangeBounds(region, tide).getUpperBound());
  rti->deleteRegion(region);
  rti->resignFederationExecution(rti1516::NO_ACTION);
  rti->destroyFederationExecution(L"Tides");
}

TEST_F(FederationManagement2000, UnreadableDocumentsAreRefusedBeforeAnythingIsSent) {
  start(quick());
  rti = a2000::connectedAmbassador(recorder);
  // The file exists and can be opened but its first tag is never closed, so it gives the reading
  // error, where a missing file gives the opening error.
  ASSERT_TRUE(zorv::test::writeTextFile(federation->file("broken.xml"), "<objectModel"));
  EXPECT_EQ("CouldNotOpenFDD", thrown([&] { rti->createFederationExecution(L"F", wide(federation->file("missing.xml"))); }));
  EXPECT_EQ("ErrorReadingFDD", thrown([&] { rti->createFederationExecution(L"F", wide(federation->file("broken.xml"))); }));
  // A document of the 2010 form is told as such, and which form this interface reads.
  std::string why;
  EXPECT_EQ("ErrorReadingFDD", thrown([&] {
              rti->createFederationExecution(L"F", wide(ZORV_TEST_SOURCE_DIR "/examples/first/Greetings.xml"));
            }, &why));
  EXPECT_NE(why.find("is an IEEE 1516-2010 document"), std::string::npos) << why;
  EXPECT_NE(why.find("reads the IEEE 1516-2000 form"), std::string::npos) << why;
  // The document is a good one here, so the empty name alone causes the refusal.
  EXPECT_EQ("RTIinternalError", thrown([&] { rti->createFederationExecution(L"", wide(harbour)); }));
  EXPECT_EQ("RTIinternalError", thrown([&] { rti->joinFederationExecution(L"", L"F", L"x"); }));
  EXPECT_EQ("RTIinternalError", thrown([&] { rti->joinFederationExecution(L"T", L"", L"x"); }));
  // Types 6 and 13 are the create and join requests. Their absence from the log of crc shows that
  // each refusal above was made in the federate's own process.
  EXPECT_TRUE(received(federation->crcLog(), 6).empty());
  EXPECT_TRUE(received(federation->crcLog(), 13).empty());
}

TEST_F(FederationManagement2000, DisconnectOfAJoinedFederateResignsItLocallyAndTheCrcWithItsDirective) {
  start(quick());
  rti = a2000::connectedAmbassador(recorder);
  rti->createFederationExecution(L"Harbour", wide(harbour));
  const rti1516::FederateHandle me = rti->joinFederationExecution(L"Pilot", L"Harbour", L"pilot");
  // There is no resign before this on purpose: the disconnect has to end the membership by itself.
  rti->disconnect();
  EXPECT_EQ("NotConnected", thrown([&] { rti->disconnect(); }));
  EXPECT_EQ("NotConnected", thrown([&] { rti->getFederateName(me); }));
  // The CRC names the federate by its handle, so the expected line is built from the handle the
  // join returned. It is written in another process, hence the wait.
  const std::string leave = "Federate " + narrow(me.toString()) + " left federation execution \"Harbour\"";
  EXPECT_TRUE(waitUntil([&] { return federation->crcLog().find(leave) != std::string::npos; }, 10000))
      << federation->crcLog();
  // One disconnect message of type 2 and no resign message of type 16: the CRC removes the member
  // because of the disconnect alone.
  EXPECT_EQ(1u, received(federation->crcLog(), 2).size());
  EXPECT_TRUE(received(federation->crcLog(), 16).empty());
  // Connected again, it is a newcomer: the federation it left can go.
  rti->connect(recorder, L"", rti1516::HLA_EVOKED);
  EXPECT_EQ("FederateNotExecutionMember", thrown([&] { rti->getFederateName(me); }));
  // This would give FederatesCurrentlyJoined if the CRC still counted the old membership.
  rti->destroyFederationExecution(L"Harbour");
}

// The 2000 interface takes the auto-provide switch from the join alone: a change the CRC sends
// later has no handler here and is logged.
TEST_F(FederationManagement2000, AnAutoProvideChangeOfTheCrcIsLoggedAndDropped) {
  start(quick());
  rti = a2000::connectedAmbassador(recorder);
  rti->createFederationExecution(L"Harbour", wide(harbour));
  rti->joinFederationExecution(L"Pilot", L"Harbour", L"pilot");
  const std::string dropped = "Message of type 147 has no handler here; it is dropped";
  // The text must be missing beforehand, or the wait below could be satisfied by an older line and
  // prove nothing about the switch.
  ASSERT_EQ(std::string::npos, a2000::lrcLogs().find(dropped));
  // The first federation execution of crc has handle 1.
  ASSERT_TRUE(federation->control("auto-provide 1 on"));
  EXPECT_TRUE(waitUntil([&] { return a2000::lrcLogs().find(dropped) != std::string::npos; }, 10000))
      << a2000::lrcLogs() << federation->crcLog();
  rti->resignFederationExecution(rti1516::NO_ACTION);
  rti->destroyFederationExecution(L"Harbour");
}

TEST_F(FederationManagement2000, ConnectRefusalsAndCallbackControl) {
  start(quick());
  rti = a2000::makeAmbassador();
  EXPECT_EQ("NotConnected", thrown([&] { rti->enableCallbacks(); }));
  EXPECT_EQ("NotConnected", thrown([&] { rti->disableCallbacks(); }));
  EXPECT_EQ("NotConnected", thrown([&] { rti->disconnect(); }));
  EXPECT_EQ("NotConnected", thrown([&] { rti->listFederationExecutions(); }));
  // The value 2 is outside the callback models. It is refused before a connect message of type 1
  // goes out, which the next check confirms.
  EXPECT_EQ("UnsupportedCallbackModel",
            thrown([&] { rti->connect(recorder, L"", static_cast<rti1516::CallbackModel>(2)); }));
  EXPECT_TRUE(received(federation->crcLog(), 1).empty());
  rti->connect(recorder, L"", rti1516::HLA_EVOKED);
  EXPECT_EQ("AlreadyConnected", thrown([&] { rti->connect(recorder, L"", rti1516::HLA_EVOKED); }));
  // Still one connect message after two calls: the second connect is refused locally and leaves
  // the existing connection in use.
  EXPECT_EQ(1u, received(federation->crcLog(), 1).size());
  rti->createFederationExecution(L"Harbour", wide(harbour));
  rti->joinFederationExecution(L"Pilot", L"Harbour", L"pilot");

  // Held by the federate: nothing is delivered, and evoking without a wait returns at once.
  rti->disableCallbacks();
  rti->listFederationExecutions();
  // A list has been asked for, so a callback may well be waiting; false says that none was
  // delivered and none is on offer while the hold lasts.
  EXPECT_FALSE(rti->evokeCallback(0.0));
  EXPECT_FALSE(rti->evokeMultipleCallbacks(0.0, 1.0));
  EXPECT_FALSE(recorder.saw("list"));
  // A disconnect and a new connect forget the federate's hold, but the queue stays closed to
  // reading until the federate opens it.
  rti->disconnect();
  rti->connect(recorder, L"", rti1516::HLA_EVOKED);
  rti->joinFederationExecution(L"Pilot", L"Harbour", L"pilot");
  rti->listFederationExecutions();
  // Unlike the calls above, this one gives the answer time to arrive, so the empty recorder is due
  // to the closed queue and not to a slow CRC.
  rti->evokeMultipleCallbacks(0.3, 0.3);
  EXPECT_FALSE(recorder.saw("list"));
  rti->enableCallbacks();
  EXPECT_TRUE(waitUntil(
      [&] {
        rti->evokeMultipleCallbacks(0.02, 0.05);
        // The full text with the name is awaited, as the list has to show Harbour, which outlived
        // the disconnect of its only member.
        return recorder.saw("list Harbour=");
      },
      10000));
  rti->resignFederationExecution(rti1516::NO_ACTION);
  rti->destroyFederationExecution(L"Harbour");
  rti->disconnect();

  // Under HLA_IMMEDIATE evoking returns at once.
  rti->connect(recorder, L"", rti1516::HLA_IMMEDIATE);
  EXPECT_FALSE(rti->evokeCallback(1.0));
  EXPECT_FALSE(rti->evokeMultipleCallbacks(1.0, 2.0));
}

// ---- the join flag word ----

TEST(JoinFlagWord2000, CrcSeesTheWordOfEachConfigurationNeverWithTheFlagOfThe2010Interface) {
  // The word is looked for as text in the logged join request, brackets included, so 512 cannot
  // match inside a longer number.
  struct Variant {
    const char* name;
    const char* lines;
    const char* word;
  };
  // The words are sums: heartbeats give 512, ownership 1024 and time 6144, which is 2048 plus
  // 4096. All on makes 512 + 1024 + 6144 = 7680. The defaults give 512, so heartbeats are on
  // unless switched off, and the other two are off unless switched on.
  const Variant variants[] = {
      {"defaults", "", "ints [512]"},
      {"heartbeats, ownership and time on",
       "LRC.USE_HEARTBEATS=ДА\nRTI_SERVICES.USE_OWNERSHIP_MANAGEMENT=ДА\nRTI_SERVICES.USE_TIME_MANAGEMENT=ДА\n",
       "ints [7680]"},
      {"all three off", "LRC.USE_HEARTBEATS=НЕТ\n", "ints [0]"},
      {"ownership only", "LRC.USE_HEARTBEATS=НЕТ\nRTI_SERVICES.USE_OWNERSHIP_MANAGEMENT=ДА\n", "ints [1024]"},
      {"time only", "LRC.USE_HEARTBEATS=НЕТ\nRTI_SERVICES.USE_TIME_MANAGEMENT=ДА\n", "ints [6144]"},
  };
  Federation federation(quick());
  ASSERT_TRUE(federation.startCrc());
  ASSERT_TRUE(zorv::test::writeTextFile(federation.file("harbour.xml"), a2000::kHarbourDocument));
  Recorder recorder;
  {
    // The creator lives only for this block; the federation execution stays behind without
    // members, ready for the join of each variant.
    auto creator = a2000::connectedAmbassador(recorder);
    creator->createFederationExecution(L"Harbour", wide(federation.file("harbour.xml")));
  }
  // The log of crc grows over all variants, so the count proves that each round added exactly one
  // join and that the last line is the new one.
  std::size_t seen = 0;
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    // The settings are replaced before a new ambassador is made and connected, so that its join
    // goes by this variant. The time-out line is repeated because the whole file is overwritten.
    ASSERT_TRUE(zorv::test::writeTextFile(federation.home() + "/conf/lrc.cfg",
                                          std::string("LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n") + v.lines));
    auto rti = a2000::connectedAmbassador(recorder);
    rti->joinFederationExecution(L"Pilot", L"Harbour", L"pilot");
    const std::vector<std::string> joins = received(federation.crcLog(), 13);
    ASSERT_EQ(seen + 1, joins.size());
    EXPECT_NE(std::string::npos, joins.back().find(v.word)) << joins.back();
    ++seen;
    // The resign frees the name pilot for the next variant and leaves no member to block the final
    // destroy.
    rti->resignFederationExecution(rti1516::NO_ACTION);
  }
  auto rti = a2000::connectedAmbassador(recorder);
  rti->destroyFederationExecution(L"Harbour");
}

// ---- the CRC's answer codes ----

struct Answer {
  // The number before the equals sign is the message type to refuse, such as 6 for create, 10 for
  // destroy and 13 for join; the one after it is the code to answer with.
  const char* request;  // the crc option: TYPE=CODE
  const char* service;  // connect, create, join or destroy
  const char* exception;
  const char* text;     // in the exception's text
};

// Each run of crc refuses one code per request type, so the rows go in rounds.
const std::vector<std::vector<Answer>> kAnswerRounds = {
    {{"1=12", "connect", "ConnectionFailed", "The CRC refuses the connection"}},
    {{"1=7", "connect", "ConnectionFailed", "Internal error of the RTI"}},
    {{"6=4", "create", "FederationExecutionAlreadyExists", "Harbour exists already"},
     {"13=4", "join", "FederateNameAlreadyInUse", "\"pilot\" is in use in the federation execution Harbour"},
     {"10=5", "destroy", "FederationExecutionDoesNotExist", "Harbour does not exist"}},
    {{"6=11", "create", "CouldNotCreateLogicalTimeFactory", "time implementation \"\""},
     {"13=5", "join", "FederationExecutionDoesNotExist", "Harbour does not exist"},
     {"10=6", "destroy", "FederatesCurrentlyJoined", "Federates are joined to the federation execution Harbour"}},
    {{"6=3", "create", "RTIinternalError", "creation of Harbour with code 3"},
     {"13=7", "join", "SaveInProgress", "A federation save is in progress"},
     {"10=9", "destroy", "RTIinternalError", "destruction of Harbour with code 9"}},
    {{"7=13", "create", "RTIinternalError", "creation of Harbour with code 13"},
     {"13=8", "join", "RestoreInProgress", "A federation restore is in progress"}},
    {{"13=13", "join", "RTIinternalError", "The CRC refuses the join to the federation execution Harbour"}},
    {{"13=10", "join", "RTIinternalError", "join to Harbour with code 10"}},
    {{"13=3", "join", "RTIinternalError", "join to Harbour with code 3"}},
    {{"13=2", "join", "RTIinternalError", "Internal error of the RTI"}},
};

// A row passes only if both the exception type and a piece of its text match, since several codes
// share RTIinternalError and differ in the text alone.
TEST(CrcAnswers2000, EachAnswerCodeGivesItsException) {
  for (const std::vector<Answer>& round : kAnswerRounds) {
    std::vector<std::string> options;
    for (const Answer& a : round) {
      // Each row adds an option and its value, so the first create round starts crc with --refuse
      // 6=4 --refuse 13=4 --refuse 10=5.
      options.push_back("--refuse");
      options.push_back(a.request);
    }
    // The refusals are fixed when crc starts, so each round needs a crc of its own.
    Federation federation(quick());
    ASSERT_TRUE(federation.startCrc(options));
    const std::string harbour = federation.file("harbour.xml");
    ASSERT_TRUE(zorv::test::writeTextFile(harbour, a2000::kHarbourDocument));
    Recorder recorder;
    auto rti = a2000::makeAmbassador();
    for (const Answer& a : round) {
      SCOPED_TRACE(a.request);
      const std::string service = a.service;
      std::function<void()> call;
      // The service name picks the call, and exactly one of the four lines must match: an empty
      // function would throw when called.
      if (service == "connect") call = [&] { rti->connect(recorder, L"", rti1516::HLA_EVOKED); };
      if (service == "create") call = [&] { rti->createFederationExecution(L"Harbour", wide(harbour)); };
      if (service == "join") call = [&] { rti->joinFederationExecution(L"Pilot", L"Harbour", L"pilot"); };
      if (service == "destroy") call = [&] { rti->destroyFederationExecution(L"Harbour"); };
      // The other services need a connection first. In a connect row the connect is itself the
      // call under test, so it must not be made beforehand.
      if (service != "connect") rti->connect(recorder, L"", rti1516::HLA_EVOKED);
      std::string text;
      // Harbour need not exist for the join and destroy rows: the answer comes from the option
      // given to crc, not from the state of the federation.
      EXPECT_EQ(a.exception, thrown(call, &text));
      EXPECT_NE(std::string::npos, text.find(a.text)) << text;
      // Each row starts unconnected, so the connection is ended again; a refused connect has left
      // nothing to end.
      if (service != "connect") rti->disconnect();
    }
  }
}

// ---- busy answers ----

TEST(Busy2000, AJoinAnsweredBusyIsSentAgainAndOneThatStaysBusyGivesUpWithinTheReplyTimeOut) {
  Recorder recorder;
  {
    // Two busy answers cost two pauses of a second, which fit into the 3500 allowed here. The
    // block also ends this federation before the stubborn one starts.
    Federation federation(quick("LRC.PENDING_CRC_DATA_TIMEOUT=3500\n"));
    // The number is how many requests of the type are answered busy before one is served: 2 for
    // the join and 1 for the create. Three joins and two creates must therefore be logged.
    ASSERT_TRUE(federation.startCrc({"--busy", "13=2", "--busy", "6=1"}));
    const std::string harbour = federation.file("harbour.xml");
    ASSERT_TRUE(zorv::test::writeTextFile(harbour, a2000::kHarbourDocument));
    auto rti = a2000::connectedAmbassador(recorder);
    rti->createFederationExecution(L"Harbour", wide(harbour));
    EXPECT_EQ(2u, received(federation.crcLog(), 6).size());
    rti->joinFederationExecution(L"Pilot", L"Harbour", L"pilot");
    EXPECT_EQ(3u, received(federation.crcLog(), 13).size());
    rti->resignFederationExecution(rti1516::NO_ACTION);
    rti->destroyFederationExecution(L"Harbour");
  }
  // A CRC that stays busy: the retries end within the reply time-out, at most one more than
  // the pauses of a second that fit into it.
  Federation stubborn(quick("LRC.PENDING_CRC_DATA_TIMEOUT=2500\n"));
  // A thousand busy answers are far more than can be asked for within the time-out, so this join
  // never gets through.
  ASSERT_TRUE(stubborn.startCrc({"--busy", "13=1000"}));
  ASSERT_TRUE(zorv::test::writeTextFile(stubborn.file("harbour.xml"), a2000::kHarbourDocument));
  auto rti = a2000::connectedAmbassador(recorder);
  rti->createFederationExecution(L"Harbour", wide(stubborn.file("harbour.xml")));
  std::string text;
  EXPECT_EQ("RTIinternalError", thrown([&] { rti->joinFederationExecution(L"Pilot", L"Harbour", L"pilot"); }, &text));
  EXPECT_NE(std::string::npos, text.find("stayed busy")) << text;
  const std::size_t tries = received(stubborn.crcLog(), 13).size();
  EXPECT_GE(tries, 1u);
  // Two pauses of a second fit into 2500, so there can be the first request and two repeats, three
  // in all. A slow machine may manage fewer, hence a range and not an exact count.
  EXPECT_LE(tries, 3u);
  // The federate is free to go on.
  rti->destroyFederationExecution(L"Harbour");
}

// ---- the federation's logical time ----

TEST(JoinTime2000, AFederationWhoseTimeTheLibraryCannotMakeIsLeftAgainAndStaysUsable) {
  Federation federation(quick());
  ASSERT_TRUE(federation.startCrc());
  const std::string harbour = federation.file("harbour.xml");
  ASSERT_TRUE(zorv::test::writeTextFile(harbour, a2000::kHarbourDocument));
  // A federate of the 2010 interface creates it with integer time, which zorvclock lacks.
  federation.start("creator", kFederate2010,
                   {"evoked", "create:Counted:" + zorv::test::kRestaurantFom + ":HLAinteger64Time", "say:created",
                    "await:" + federation.file("go"), "join:Counted:counter:Waiter", "resign:5", "destroy:Counted"});
  // The join below needs the federation execution to exist, so the test waits until the other
  // process reports the create.
  ASSERT_TRUE(federation.waitFor("creator", "created")) << federation.output("creator");

  Recorder recorder;
  auto rti = a2000::connectedAmbassador(recorder);
  std::string text;
  // The CRC accepts this join; it fails afterwards, when the federation's time cannot be made in
  // this process.
  EXPECT_EQ("CouldNotCreateLogicalTimeFactory",
            thrown([&] { rti->joinFederationExecution(L"Pilot", L"Counted", L"pilot"); }, &text));
  EXPECT_NE(std::string::npos, text.find("\"HLAinteger64Time\"")) << text;
  // The failed join must leave no half-made membership: the federate is connected but not joined,
  // and lookups are refused as before any join.
  EXPECT_EQ("FederateNotExecutionMember", thrown([&] { rti->getObjectClassHandle(L"Customer"); }));
  // The CRC was told: the member it accepted has left, so its name is free again.
  EXPECT_TRUE(waitUntil([&] { return federation.crcLog().find("left federation execution \"Counted\"") != std::string::npos; },
                        10000))
      << federation.crcLog();
  // One resign message of type 16 was sent for the accepted member, unlike a disconnect while
  // joined, which sends none.
  EXPECT_EQ(1u, received(federation.crcLog(), 16).size());
  // The creator waits for this file to appear; its content does not matter. Only now may it join,
  // resign and destroy, so its steps cannot mix with the checks above.
  ASSERT_TRUE(zorv::test::writeTextFile(federation.file("go"), ""));
  // The exit status also covers the creator's destroy of Counted, which a member left over from
  // the failed join would block.
  EXPECT_EQ(0, federation.finish("creator")) << federation.output("creator");
  // And the federate joins a federation of its own kind afterwards.
  rti->createFederationExecution(L"Harbour", wide(harbour));
  // The same ambassador is used without a new connect, which shows that the failed join did not
  // harm the connection.
  rti->joinFederationExecution(L"Pilot", L"Harbour", L"pilot");
  rti->resignFederationExecution(rti1516::NO_ACTION);
  rti->destroyFederationExecution(L"Harbour");
}

}  // namespace
