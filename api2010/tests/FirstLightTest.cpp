// The 2010 front end as a federate sees it: a program built against the installed headers
// and linked with hlalink alone connects to crc under either callback model and hears of a
// lost connection exactly once; switched-off service groups refuse their services with their
// text before anything reaches the CRC.
#include <gtest/gtest.h>

#include <RTI/RTI1516.h>
#include <RTI/time/HLAfloat64Interval.h>
#include <RTI/time/HLAfloat64Time.h>

#include <functional>
#include <string>

#include "tests/support/Federation.h"
#include "tests/support/Process.h"

using zorv::test::Federation;
using zorv::test::FederationConfig;
using zorv::test::waitUntil;

namespace {

// The federate under test is a program of its own, started as a child process, so its exit code
// and printed output are what the tests can judge. Its first argument picks the callback model and
// its second what it does.
const char* const kFederate = ZORV_TEST_BINARY_DIR "/bin/first_light_federate";

// Both waits are set to 1000, so a federate that finds no crc gives up within the time the tests
// are ready to wait. No service group is switched on here, which the last test depends on.
FederationConfig quick() {
  FederationConfig config;
  config.lrc = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\nLRC.PENDING_CRC_DATA_TIMEOUT=1000\n";
  return config;
}

// Once crc and everything else are gone, the daemon leaves last and the map goes with it.
bool nothingLeft(Federation& federation) {
  // SIGTERM lets crc end by its own shutdown, unlike the kill used in the test of its death.
  federation.crc().signal(SIGTERM);
  // The exit is waited for but its code is not looked at; what counts is what remains afterwards.
  federation.crc().waitExitCode(10000);
  // The listing may empty a little after crc has gone, so it is polled instead of read once.
  return waitUntil([] { return Federation::shmListing().empty(); }, 10000);
}

// Cuts each wide character down to one char, which is enough for the ASCII switch names looked for
// in the exception texts.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

}  // namespace

// Both models run one after the other against the same crc, so the second run also shows that the
// first left crc usable. The shared memory listing is judged last, when crc itself has been
// stopped.
TEST(FirstLight, AFederateConnectsUnderEitherModelAndLeavesNothingBehind) {
  Federation federation(quick());
  ASSERT_TRUE(federation.startCrc());
  for (const char* model : {"immediate", "evoked"}) {
    // The model serves both as the name under which the process is kept and as its first argument.
    federation.start(model, kFederate, {model, "basic"});
    // finish waits for the program to end, so the output read below is complete.
    EXPECT_EQ(0, federation.finish(model)) << federation.output(model);
    const std::string out = federation.output(model);
    EXPECT_NE(std::string::npos, out.find("rti ZORV2 2.0.0164")) << out;
    // The lines are looked for as one piece, which fixes their order and lets nothing come between
    // them: connected, an evoke without callbacks, disconnected, done.
    EXPECT_NE(std::string::npos, out.find("connected\nevoke 0 0\ndisconnected\ndone")) << out;
  }
  const std::string log = federation.crcLog();
  // The comma ends the number, so types such as 10 or 21 cannot stand in for 1 and 2.
  EXPECT_NE(std::string::npos, log.find("Message type 1,")) << log;
  EXPECT_NE(std::string::npos, log.find("Message type 2,")) << log;
  // nothingLeft stops crc, so it has to come after the log and the output have been checked.
  EXPECT_TRUE(nothingLeft(federation)) << Federation::shmListing();
}

// startCrc is left out on purpose. The program must end with code 1, name the exception class and
// print its text, and it must not leave its shared memory behind.
TEST(FirstLight, WithoutACrcBringUpFailsWithRTIinternalError) {
  Federation federation(quick());
  federation.start("alone", kFederate, {"evoked", "basic"});
  EXPECT_EQ(1, federation.finish("alone"));
  // The line break is part of the search, so a longer class name beginning the same way would not
  // match.
  EXPECT_NE(std::string::npos, federation.output("alone").find("exception class: RTIinternalError\n"))
      << federation.output("alone");
  // The text says what to do.
  EXPECT_NE(std::string::npos,
            federation.output("alone").find("exception: No CRC registered on this host within the wait time: start "
                                            "crc before the federates (on the host that CRC.ADDRESS in pdex.cfg "
                                            "names), or check CRC.ADDRESS\n"))
      << federation.output("alone");
  // There is no crc to stop here, so the listing is polled directly and not through nothingLeft.
  EXPECT_TRUE(waitUntil([] { return Federation::shmListing().empty(); }, 10000)) << Federation::shmListing();
}

// The loss comes from crc being killed without warning. The program counts what it hears and
// prints the total, and both callback models must arrive at one.
TEST(FirstLight, TheCrcsDeathIsHeardOnceUnderEitherModel) {
  for (const char* model : {"immediate", "evoked"}) {
    SCOPED_TRACE(model);
    // A new Federation for each model, because the crc of the previous round is dead.
    Federation federation(quick());
    ASSERT_TRUE(federation.startCrc());
    federation.start(model, kFederate, {model, "wait-loss"});
    // The program prints "waiting" when it is ready for the loss. Killing crc earlier could hit
    // the connect instead and test something else.
    ASSERT_TRUE(federation.waitFor(model, "waiting")) << federation.output(model);
    federation.crc().kill();
    EXPECT_EQ(0, federation.finish(model)) << federation.output(model);
    // The line break closes the number: "lost 1" alone would also match a count of 10 or more.
    EXPECT_NE(std::string::npos, federation.output(model).find("lost 1\n")) << federation.output(model);
  }
}

// Here crc stays alive and drops its federates on command, so one Federation can serve both
// rounds. The second round also needs crc to accept a new connect after a forced loss.
TEST(FirstLight, AForcedDisconnectIsHeardOnceUnderEitherModel) {
  Federation federation(quick());
  ASSERT_TRUE(federation.startCrc());
  for (const char* model : {"immediate", "evoked"}) {
    SCOPED_TRACE(model);
    federation.start(model, kFederate, {model, "wait-loss"});
    ASSERT_TRUE(federation.waitFor(model, "waiting")) << federation.output(model);
    // The command addresses all federates; the one started in this round is the one expected to
    // hear it. The assertion stops the test if the command is not accepted, since the program
    // would then wait for a loss that never comes.
    ASSERT_TRUE(federation.control("lose all"));
    EXPECT_EQ(0, federation.finish(model)) << federation.output(model);
    EXPECT_NE(std::string::npos, federation.output(model).find("lost 1\n")) << federation.output(model);
  }
}

// Two federates share one crc and one of them is killed. The other must reach its normal end
// having counted no loss.
TEST(FirstLight, ANeighboursDeathDisconnectsNobodyElse) {
  Federation federation(quick());
  ASSERT_TRUE(federation.startCrc());
  federation.start("victim", kFederate, {"evoked", "wait-loss"});
  // The victim must be connected before it is killed, otherwise there would be no neighbour for
  // the survivor to lose.
  ASSERT_TRUE(federation.waitFor("victim", "waiting")) << federation.output("victim");
  federation.start("survivor", kFederate, {"immediate", "watch"});
  // The survivor is also waited for, so that the death falls within its watch and not before its
  // connect.
  ASSERT_TRUE(federation.waitFor("survivor", "waiting")) << federation.output("survivor");
  federation.kill("victim");
  EXPECT_EQ(0, federation.finish("survivor")) << federation.output("survivor");
  // A count of 0 followed directly by the disconnect shows that the connection held to the end and
  // was closed by the survivor itself.
  EXPECT_NE(std::string::npos, federation.output("survivor").find("lost 0\ndisconnected\ndone"))
      << federation.output("survivor");
}

// Works in this process with an ambassador that is never connected. Each call must fail with the
// name of its switch in the text, and crc's log must stay free of messages.
TEST(ServiceShell, SwitchedOffGroupsRefuseWithTheirTextAndSendNothing) {
  Federation federation(quick());
  ASSERT_TRUE(federation.startCrc());
  rti1516e::RTIambassadorFactory factory;
  // Left unconnected on purpose: the refusal must name the switch, so the switch has to be looked
  // at before the missing connection.
  std::unique_ptr<rti1516e::RTIambassador> ambassador = factory.createRTIambassador();
  const rti1516e::HLAfloat64Time time(1.0);
  // Receives the result of the time queries. As those are refused, its value is never looked at.
  rti1516e::HLAfloat64Time timeOut;
  const rti1516e::HLAfloat64Interval interval(1.0);
  rti1516e::HLAfloat64Interval intervalOut;
  // This handle and those below are default ones that name nothing real. The calls must be turned
  // away by the switch before such arguments are examined, otherwise another exception would come
  // out.
  const rti1516e::ObjectInstanceHandle object;
  const rti1516e::ObjectClassHandle objectClass;
  const rti1516e::InteractionClassHandle interaction;
  const rti1516e::AttributeHandle attribute;
  const rti1516e::AttributeHandleSet attributes;
  // Not const like the sets around it, because attributeOwnershipDivestitureIfWanted takes it as
  // an output.
  rti1516e::AttributeHandleSet divested;
  const rti1516e::VariableLengthData tag;
  const rti1516e::MessageRetractionHandle retraction;
  const rti1516e::DimensionHandleSet dimensions;
  const rti1516e::DimensionHandle dimension;
  const rti1516e::RegionHandleSet regions;
  const rti1516e::RegionHandle region;
  const rti1516e::AttributeHandleSetRegionHandleSetPairVector pairs;
  const rti1516e::ParameterHandleValueMap parameters;
  const rti1516e::RangeBounds bounds(0, 1);
  // service just labels the row in a failure message; switchName is the text the exception must
  // contain. A service with two overloads has a row for each under the same label, as
  // requestFederationSave has.
  struct Row {
    const char* service;
    const char* switchName;
    // The ambassador is passed in at the call, while the arguments are captured by reference and
    // so must live until the loop has finished.
    std::function<void(rti1516e::RTIambassador&)> call;
  };
  // The rows cover five switches: save and restore, ownership, time management, DDM and update
  // rates. A service added to one of these groups needs a row here to be covered. The dimension
  // and update rate lookups are listed too, though they only read the FDD; the switch of their
  // group refuses them all the same.
  const Row rows[] = {
      {"requestFederationSave", "RTI_SERVICES.USE_SAVE_RESTORE", [&](rti1516e::RTIambassador& rti) { rti.requestFederationSave(L"x"); }},
      {"requestFederationSave", "RTI_SERVICES.USE_SAVE_RESTORE", [&](rti1516e::RTIambassador& rti) { rti.requestFederationSave(L"x", time); }},
      {"federateSaveBegun", "RTI_SERVICES.USE_SAVE_RESTORE", [&](rti1516e::RTIambassador& rti) { rti.federateSaveBegun(); }},
      {"federateSaveComplete", "RTI_SERVICES.USE_SAVE_RESTORE", [&](rti1516e::RTIambassador& rti) { rti.federateSaveComplete(); }},
      {"federateSaveNotComplete", "RTI_SERVICES.USE_SAVE_RESTORE", [&](rti1516e::RTIambassador& rti) { rti.federateSaveNotComplete(); }},
      {"abortFederationSave", "RTI_SERVICES.USE_SAVE_RESTORE", [&](rti1516e::RTIambassador& rti) { rti.abortFederationSave(); }},
      {"queryFederationSaveStatus", "RTI_SERVICES.USE_SAVE_RESTORE", [&](rti1516e::RTIambassador& rti) { rti.queryFederationSaveStatus(); }},
      {"requestFederationRestore", "RTI_SERVICES.USE_SAVE_RESTORE", [&](rti1516e::RTIambassador& rti) { rti.requestFederationRestore(L"x"); }},
      {"federateRestoreComplete", "RTI_SERVICES.USE_SAVE_RESTORE", [&](rti1516e::RTIambassador& rti) { rti.federateRestoreComplete(); }},
      {"federateRestoreNotComplete", "RTI_SERVICES.USE_SAVE_RESTORE", [&](rti1516e::RTIambassador& rti) { rti.federateRestoreNotComplete(); }},
      {"abortFederationRestore", "RTI_SERVICES.USE_SAVE_RESTORE", [&](rti1516e::RTIambassador& rti) { rti.abortFederationRestore(); }},
      {"queryFederationRestoreStatus", "RTI_SERVICES.USE_SAVE_RESTORE", [&](rti1516e::RTIambassador& rti) { rti.queryFederationRestoreStatus(); }},
      {"unconditionalAttributeOwnershipDivestiture", "RTI_SERVICES.USE_OWNERSHIP_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.unconditionalAttributeOwnershipDivestiture(object, attributes); }},
      {"negotiatedAttributeOwnershipDivestiture", "RTI_SERVICES.USE_OWNERSHIP_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.negotiatedAttributeOwnershipDivestiture(object, attributes, tag); }},
      {"confirmDivestiture", "RTI_SERVICES.USE_OWNERSHIP_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.confirmDivestiture(object, attributes, tag); }},
      {"attributeOwnershipAcquisition", "RTI_SERVICES.USE_OWNERSHIP_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.attributeOwnershipAcquisition(object, attributes, tag); }},
      {"attributeOwnershipAcquisitionIfAvailable", "RTI_SERVICES.USE_OWNERSHIP_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.attributeOwnershipAcquisitionIfAvailable(object, attributes); }},
      {"attributeOwnershipReleaseDenied", "RTI_SERVICES.USE_OWNERSHIP_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.attributeOwnershipReleaseDenied(object, attributes); }},
      {"attributeOwnershipDivestitureIfWanted", "RTI_SERVICES.USE_OWNERSHIP_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.attributeOwnershipDivestitureIfWanted(object, attributes, divested); }},
      {"cancelNegotiatedAttributeOwnershipDivestiture", "RTI_SERVICES.USE_OWNERSHIP_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.cancelNegotiatedAttributeOwnershipDivestiture(object, attributes); }},
      {"cancelAttributeOwnershipAcquisition", "RTI_SERVICES.USE_OWNERSHIP_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.cancelAttributeOwnershipAcquisition(object, attributes); }},
      {"queryAttributeOwnership", "RTI_SERVICES.USE_OWNERSHIP_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.queryAttributeOwnership(object, attribute); }},
      {"isAttributeOwnedByFederate", "RTI_SERVICES.USE_OWNERSHIP_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.isAttributeOwnedByFederate(object, attribute); }},
      {"enableTimeRegulation", "RTI_SERVICES.USE_TIME_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.enableTimeRegulation(interval); }},
      {"disableTimeRegulation", "RTI_SERVICES.USE_TIME_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.disableTimeRegulation(); }},
      {"enableTimeConstrained", "RTI_SERVICES.USE_TIME_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.enableTimeConstrained(); }},
      {"disableTimeConstrained", "RTI_SERVICES.USE_TIME_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.disableTimeConstrained(); }},
      {"timeAdvanceRequest", "RTI_SERVICES.USE_TIME_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.timeAdvanceRequest(time); }},
      {"timeAdvanceRequestAvailable", "RTI_SERVICES.USE_TIME_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.timeAdvanceRequestAvailable(time); }},
      {"nextMessageRequest", "RTI_SERVICES.USE_TIME_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.nextMessageRequest(time); }},
      {"nextMessageRequestAvailable", "RTI_SERVICES.USE_TIME_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.nextMessageRequestAvailable(time); }},
      {"flushQueueRequest", "RTI_SERVICES.USE_TIME_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.flushQueueRequest(time); }},
      {"enableAsynchronousDelivery", "RTI_SERVICES.USE_TIME_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.enableAsynchronousDelivery(); }},
      {"disableAsynchronousDelivery", "RTI_SERVICES.USE_TIME_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.disableAsynchronousDelivery(); }},
      {"queryGALT", "RTI_SERVICES.USE_TIME_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.queryGALT(timeOut); }},
      {"queryLogicalTime", "RTI_SERVICES.USE_TIME_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.queryLogicalTime(timeOut); }},
      {"queryLITS", "RTI_SERVICES.USE_TIME_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.queryLITS(timeOut); }},
      {"modifyLookahead", "RTI_SERVICES.USE_TIME_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.modifyLookahead(interval); }},
      {"queryLookahead", "RTI_SERVICES.USE_TIME_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.queryLookahead(intervalOut); }},
      {"retract", "RTI_SERVICES.USE_TIME_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.retract(retraction); }},
      {"changeAttributeOrderType", "RTI_SERVICES.USE_TIME_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.changeAttributeOrderType(object, attributes, rti1516e::TIMESTAMP); }},
      {"changeInteractionOrderType", "RTI_SERVICES.USE_TIME_MANAGEMENT", [&](rti1516e::RTIambassador& rti) { rti.changeInteractionOrderType(interaction, rti1516e::TIMESTAMP); }},
      {"createRegion", "RTI_SERVICES.USE_DDM", [&](rti1516e::RTIambassador& rti) { rti.createRegion(dimensions); }},
      {"commitRegionModifications", "RTI_SERVICES.USE_DDM", [&](rti1516e::RTIambassador& rti) { rti.commitRegionModifications(regions); }},
      {"deleteRegion", "RTI_SERVICES.USE_DDM", [&](rti1516e::RTIambassador& rti) { rti.deleteRegion(region); }},
      {"registerObjectInstanceWithRegions", "RTI_SERVICES.USE_DDM", [&](rti1516e::RTIambassador& rti) { rti.registerObjectInstanceWithRegions(objectClass, pairs); }},
      {"registerObjectInstanceWithRegions", "RTI_SERVICES.USE_DDM", [&](rti1516e::RTIambassador& rti) { rti.registerObjectInstanceWithRegions(objectClass, pairs, L"x"); }},
      {"associateRegionsForUpdates", "RTI_SERVICES.USE_DDM", [&](rti1516e::RTIambassador& rti) { rti.associateRegionsForUpdates(object, pairs); }},
      {"unassociateRegionsForUpdates", "RTI_SERVICES.USE_DDM", [&](rti1516e::RTIambassador& rti) { rti.unassociateRegionsForUpdates(object, pairs); }},
      {"subscribeObjectClassAttributesWithRegions", "RTI_SERVICES.USE_DDM", [&](rti1516e::RTIambassador& rti) { rti.subscribeObjectClassAttributesWithRegions(objectClass, pairs, true, L"x"); }},
      {"unsubscribeObjectClassAttributesWithRegions", "RTI_SERVICES.USE_DDM", [&](rti1516e::RTIambassador& rti) { rti.unsubscribeObjectClassAttributesWithRegions(objectClass, pairs); }},
      {"subscribeInteractionClassWithRegions", "RTI_SERVICES.USE_DDM", [&](rti1516e::RTIambassador& rti) { rti.subscribeInteractionClassWithRegions(interaction, regions, true); }},
      {"unsubscribeInteractionClassWithRegions", "RTI_SERVICES.USE_DDM", [&](rti1516e::RTIambassador& rti) { rti.unsubscribeInteractionClassWithRegions(interaction, regions); }},
      {"sendInteractionWithRegions", "RTI_SERVICES.USE_DDM", [&](rti1516e::RTIambassador& rti) { rti.sendInteractionWithRegions(interaction, parameters, regions, tag); }},
      {"sendInteractionWithRegions", "RTI_SERVICES.USE_DDM", [&](rti1516e::RTIambassador& rti) { rti.sendInteractionWithRegions(interaction, parameters, regions, tag, time); }},
      {"requestAttributeValueUpdateWithRegions", "RTI_SERVICES.USE_DDM", [&](rti1516e::RTIambassador& rti) { rti.requestAttributeValueUpdateWithRegions(objectClass, pairs, tag); }},
      {"getUpdateRateValue", "RTI_SERVICES.USE_UPDATE_RATES", [&](rti1516e::RTIambassador& rti) { rti.getUpdateRateValue(L"x"); }},
      {"getUpdateRateValueForAttribute", "RTI_SERVICES.USE_UPDATE_RATES", [&](rti1516e::RTIambassador& rti) { rti.getUpdateRateValueForAttribute(object, attribute); }},
      {"getAvailableDimensionsForClassAttribute", "RTI_SERVICES.USE_DDM", [&](rti1516e::RTIambassador& rti) { rti.getAvailableDimensionsForClassAttribute(objectClass, attribute); }},
      {"getAvailableDimensionsForInteractionClass", "RTI_SERVICES.USE_DDM", [&](rti1516e::RTIambassador& rti) { rti.getAvailableDimensionsForInteractionClass(interaction); }},
      {"getDimensionHandle", "RTI_SERVICES.USE_DDM", [&](rti1516e::RTIambassador& rti) { rti.getDimensionHandle(L"x"); }},
      {"getDimensionName", "RTI_SERVICES.USE_DDM", [&](rti1516e::RTIambassador& rti) { rti.getDimensionName(dimension); }},
      {"getDimensionUpperBound", "RTI_SERVICES.USE_DDM", [&](rti1516e::RTIambassador& rti) { rti.getDimensionUpperBound(dimension); }},
      {"getDimensionHandleSet", "RTI_SERVICES.USE_DDM", [&](rti1516e::RTIambassador& rti) { rti.getDimensionHandleSet(region); }},
      {"getRangeBounds", "RTI_SERVICES.USE_DDM", [&](rti1516e::RTIambassador& rti) { rti.getRangeBounds(region, dimension); }},
      {"setRangeBounds", "RTI_SERVICES.USE_DDM", [&](rti1516e::RTIambassador& rti) { rti.setRangeBounds(region, dimension, bounds); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.service);
    // Only RTIinternalError is caught. Another exception class leaves the loop and fails the test
    // at that row, so the type is checked along with the text.
    try {
      row.call(*ambassador);
      // Reached when the call returns normally. The failure is not fatal, so the remaining rows
      // still run and each service that was let through is reported.
      ADD_FAILURE() << "not refused";
    } catch (const rti1516e::RTIinternalError& e) {
      // The switch name in the text tells the user which setting to change, so a general refusal
      // without it does not pass.
      EXPECT_NE(std::string::npos, narrow(e.what()).find(row.switchName)) << narrow(e.what());
    }
  }
  // Destroyed before the log is read, so that a message sent by the destruction would be caught by
  // the check as well.
  ambassador.reset();
  // Not even the connect went to the CRC.
  EXPECT_EQ(std::string::npos, federation.crcLog().find("Message type")) << federation.crcLog();
}
