// The gate of the 2000 ambassador, seen from a federate of this process against crc: for every
// combination of the five service switches, every gated service of a switched-off group is
// refused with its group's text before anything else, before and after connect; no other
// service ever answers with a group's text.
#include <gtest/gtest.h>

#include <RTI/RTI1516.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api2000/tests/Api2000TestSupport.h"
#include "tests/support/Federation.h"
#include "tests/support/Process.h"

using a2000::thrown;
using zorv::test::Federation;
using zorv::test::FederationConfig;

namespace {

// Builds one table of service calls, each tagged with the group whose switch gates it, and replays
// it against a fresh ambassador for each switch combination. A group's value does three jobs: it
// indexes the switch names, indexes the refusal texts, and is the bit number in the mask that says
// which switches are on. The three lists must therefore keep the same order. kNone lies outside
// that range and must be tested for before a group is used as an index or a shift. The calls hold
// pointers to one time and one interval owned by the test, so those must outlive the table.
enum Group { kNone = -1, kSaveRestore, kUpdateRates, kOwnership, kTime, kDDM };

// Indexed by Group: entry 3 belongs to kTime, so the entry order is part of the test. A sixth
// switch would need an enumerator at the end of Group, an entry here and in kGateTexts, and new
// bounds in the test, where 5 and 32 (2 to the 5th) are written out.
const char* const kSwitches[] = {"RTI_SERVICES.USE_SAVE_RESTORE", "RTI_SERVICES.USE_UPDATE_RATES",
                                 "RTI_SERVICES.USE_OWNERSHIP_MANAGEMENT", "RTI_SERVICES.USE_TIME_MANAGEMENT",
                                 "RTI_SERVICES.USE_DDM"};
// The texts of lrc_strings.res 83, 113, 129, 140 and 168, as the federate reads them.
const char* const kGateTexts[] = {
    "Save and restore services are switched off (RTI_SERVICES.USE_SAVE_RESTORE)",
    "Update rate services are switched off (RTI_SERVICES.USE_UPDATE_RATES)",
    "Ownership management services are switched off (RTI_SERVICES.USE_OWNERSHIP_MANAGEMENT)",
    "Time management services are switched off (RTI_SERVICES.USE_TIME_MANAGEMENT)",
    "Data distribution management services are switched off (RTI_SERVICES.USE_DDM)"};

// One row of the table: a call, ready to run on whichever ambassador it is handed, and the gate
// expected to stand before it. Overloads get rows of their own, since each is a separate entry
// point that could miss its gate.
struct Service {
  // Serves only the failure trace; overloads carry a suffix such as "time", "set" or "name" so
  // that a failing row can be told from its siblings.
  const char* name;
  // The expected gate, stated by hand and not derived from the name. A wrong group here shows up
  // as a failure in the combinations where the two switches differ.
  Group group;
  // Takes the ambassador as a parameter and does not capture it, so the same row can be run on the
  // new ambassador of each combination. Results of the service are dropped; only what it throws
  // matters.
  std::function<void(rti1516::RTIambassador&)> call;
};

// Every service but those that change the federate's connection or membership (connect,
// disconnect, create, destroy, join, resign) and the evokes, with arguments of no meaning.
std::vector<Service> services(const rti1516::LogicalTime& time, const rti1516::LogicalTimeInterval& interval) {
  using namespace rti1516;
  // These handles are default constructed and refer to nothing in a federation. An open service
  // may well refuse them, but a closed gate has to answer before they are looked at.
  const ObjectClassHandle oc;
  const InteractionClassHandle ic;
  const ObjectInstanceHandle oi;
  const AttributeHandle ah;
  const ParameterHandle ph;
  const DimensionHandle dh;
  const RegionHandle rh;
  // Empty collections are enough, for the same reason as the empty handles. The lambdas copy them
  // and hold the copies as const, so a service that fills a set cannot use them: the
  // attributeOwnershipDivestitureIfWanted row declares its own local set for the output.
  const AttributeHandleSet attributes;
  const AttributeHandleValueMap values;
  const ParameterHandleValueMap parameters;
  // Shared by the rows that send a user tag and by the decode rows, which get it as an encoded
  // handle with no bytes in it.
  const VariableLengthData tag;
  const AttributeHandleSetRegionHandleSetPairVector pairs;
  const RegionHandleSet regions;
  const DimensionHandleSet dimensions;
  const FederateHandleSet federates;
  // A pointer, because a [=] lambda that named the reference would try to copy the LogicalTime
  // itself, which is an abstract class. Only the address is copied, so the caller must keep the
  // object alive as long as the rows. The query rows cast the const away to pass it as an output,
  // which is allowed only because the test's own object is not const.
  auto* t = &time;
  // Held by address for the same reason as the time; queryLookahead is the row that passes it as
  // an output.
  auto* i = &interval;
  // The group follows the gate and not the topic. The timed forms of updateAttributeValues,
  // sendInteraction and deleteObjectInstance are ungated although they take a time, and
  // decodeRegionHandle, decodeDimensionHandle and decodeMessageRetractionHandle are ungated while
  // createRegion, getDimensionHandle and retract are gated. Rows run in this order on one
  // ambassador, so a row meets whatever state the earlier ones left. The test checks the number of
  // rows, so a new one also changes the count expected there.
  return {
      {"registerFederationSynchronizationPoint", kNone, [=](RTIambassador& r) { r.registerFederationSynchronizationPoint(L"p", tag); }},
      {"registerFederationSynchronizationPoint set", kNone, [=](RTIambassador& r) { r.registerFederationSynchronizationPoint(L"p", tag, federates); }},
      {"synchronizationPointAchieved", kNone, [](RTIambassador& r) { r.synchronizationPointAchieved(L"p"); }},
      {"requestFederationSave", kSaveRestore, [](RTIambassador& r) { r.requestFederationSave(L"s"); }},
      {"requestFederationSave time", kSaveRestore, [=](RTIambassador& r) { r.requestFederationSave(L"s", *t); }},
      {"federateSaveBegun", kSaveRestore, [](RTIambassador& r) { r.federateSaveBegun(); }},
      {"federateSaveComplete", kSaveRestore, [](RTIambassador& r) { r.federateSaveComplete(); }},
      {"federateSaveNotComplete", kSaveRestore, [](RTIambassador& r) { r.federateSaveNotComplete(); }},
      {"queryFederationSaveStatus", kSaveRestore, [](RTIambassador& r) { r.queryFederationSaveStatus(); }},
      {"requestFederationRestore", kSaveRestore, [](RTIambassador& r) { r.requestFederationRestore(L"s"); }},
      {"federateRestoreComplete", kSaveRestore, [](RTIambassador& r) { r.federateRestoreComplete(); }},
      {"federateRestoreNotComplete", kSaveRestore, [](RTIambassador& r) { r.federateRestoreNotComplete(); }},
      {"queryFederationRestoreStatus", kSaveRestore, [](RTIambassador& r) { r.queryFederationRestoreStatus(); }},
      {"listFederationExecutions", kNone, [](RTIambassador& r) { r.listFederationExecutions(); }},
      {"publishObjectClassAttributes", kNone, [=](RTIambassador& r) { r.publishObjectClassAttributes(oc, attributes); }},
      {"unpublishObjectClass", kNone, [=](RTIambassador& r) { r.unpublishObjectClass(oc); }},
      {"unpublishObjectClassAttributes", kNone, [=](RTIambassador& r) { r.unpublishObjectClassAttributes(oc, attributes); }},
      {"publishInteractionClass", kNone, [=](RTIambassador& r) { r.publishInteractionClass(ic); }},
      {"unpublishInteractionClass", kNone, [=](RTIambassador& r) { r.unpublishInteractionClass(ic); }},
      {"subscribeObjectClassAttributes", kNone, [=](RTIambassador& r) { r.subscribeObjectClassAttributes(oc, attributes); }},
      {"unsubscribeObjectClass", kNone, [=](RTIambassador& r) { r.unsubscribeObjectClass(oc); }},
      {"unsubscribeObjectClassAttributes", kNone, [=](RTIambassador& r) { r.unsubscribeObjectClassAttributes(oc, attributes); }},
      {"subscribeInteractionClass", kNone, [=](RTIambassador& r) { r.subscribeInteractionClass(ic); }},
      {"unsubscribeInteractionClass", kNone, [=](RTIambassador& r) { r.unsubscribeInteractionClass(ic); }},
      {"reserveObjectInstanceName", kNone, [](RTIambassador& r) { r.reserveObjectInstanceName(L"o"); }},
      {"registerObjectInstance", kNone, [=](RTIambassador& r) { r.registerObjectInstance(oc); }},
      {"registerObjectInstance name", kNone, [=](RTIambassador& r) { r.registerObjectInstance(oc, L"o"); }},
      {"updateAttributeValues", kNone, [=](RTIambassador& r) { r.updateAttributeValues(oi, values, tag); }},
      {"updateAttributeValues time", kNone, [=](RTIambassador& r) { r.updateAttributeValues(oi, values, tag, *t); }},
      {"sendInteraction", kNone, [=](RTIambassador& r) { r.sendInteraction(ic, parameters, tag); }},
      {"sendInteraction time", kNone, [=](RTIambassador& r) { r.sendInteraction(ic, parameters, tag, *t); }},
      {"deleteObjectInstance", kNone, [=](RTIambassador& r) { r.deleteObjectInstance(oi, tag); }},
      {"deleteObjectInstance time", kNone, [=](RTIambassador& r) { r.deleteObjectInstance(oi, tag, *t); }},
      {"localDeleteObjectInstance", kNone, [=](RTIambassador& r) { r.localDeleteObjectInstance(oi); }},
      {"changeAttributeTransportationType", kNone, [=](RTIambassador& r) { r.changeAttributeTransportationType(oi, attributes, RELIABLE); }},
      {"changeInteractionTransportationType", kNone, [=](RTIambassador& r) { r.changeInteractionTransportationType(ic, RELIABLE); }},
      {"requestAttributeValueUpdate object", kNone, [=](RTIambassador& r) { r.requestAttributeValueUpdate(oi, attributes, tag); }},
      {"requestAttributeValueUpdate class", kNone, [=](RTIambassador& r) { r.requestAttributeValueUpdate(oc, attributes, tag); }},
      {"releaseObjectInstanceName", kNone, [](RTIambassador& r) { r.releaseObjectInstanceName(L"o"); }},
      {"unconditionalAttributeOwnershipDivestiture", kOwnership, [=](RTIambassador& r) { r.unconditionalAttributeOwnershipDivestiture(oi, attributes); }},
      {"negotiatedAttributeOwnershipDivestiture", kOwnership, [=](RTIambassador& r) { r.negotiatedAttributeOwnershipDivestiture(oi, attributes, tag); }},
      {"confirmDivestiture", kOwnership, [=](RTIambassador& r) { r.confirmDivestiture(oi, attributes, tag); }},
      {"attributeOwnershipAcquisition", kOwnership, [=](RTIambassador& r) { r.attributeOwnershipAcquisition(oi, attributes, tag); }},
      {"attributeOwnershipAcquisitionIfAvailable", kOwnership, [=](RTIambassador& r) { r.attributeOwnershipAcquisitionIfAvailable(oi, attributes); }},
      {"attributeOwnershipReleaseDenied", kOwnership, [=](RTIambassador& r) { r.attributeOwnershipReleaseDenied(oi, attributes); }},
      {"attributeOwnershipDivestitureIfWanted", kOwnership, [=](RTIambassador& r) { AttributeHandleSet divested; r.attributeOwnershipDivestitureIfWanted(oi, attributes, divested); }},
      {"cancelNegotiatedAttributeOwnershipDivestiture", kOwnership, [=](RTIambassador& r) { r.cancelNegotiatedAttributeOwnershipDivestiture(oi, attributes); }},
      {"cancelAttributeOwnershipAcquisition", kOwnership, [=](RTIambassador& r) { r.cancelAttributeOwnershipAcquisition(oi, attributes); }},
      {"queryAttributeOwnership", kOwnership, [=](RTIambassador& r) { r.queryAttributeOwnership(oi, ah); }},
      {"isAttributeOwnedByFederate", kOwnership, [=](RTIambassador& r) { r.isAttributeOwnedByFederate(oi, ah); }},
      {"enableTimeRegulation", kTime, [=](RTIambassador& r) { r.enableTimeRegulation(*i); }},
      {"disableTimeRegulation", kTime, [](RTIambassador& r) { r.disableTimeRegulation(); }},
      {"enableTimeConstrained", kTime, [](RTIambassador& r) { r.enableTimeConstrained(); }},
      {"disableTimeConstrained", kTime, [](RTIambassador& r) { r.disableTimeConstrained(); }},
      {"timeAdvanceRequest", kTime, [=](RTIambassador& r) { r.timeAdvanceRequest(*t); }},
      {"timeAdvanceRequestAvailable", kTime, [=](RTIambassador& r) { r.timeAdvanceRequestAvailable(*t); }},
      {"nextMessageRequest", kTime, [=](RTIambassador& r) { r.nextMessageRequest(*t); }},
      {"nextMessageRequestAvailable", kTime, [=](RTIambassador& r) { r.nextMessageRequestAvailable(*t); }},
      {"flushQueueRequest", kTime, [=](RTIambassador& r) { r.flushQueueRequest(*t); }},
      {"enableAsynchronousDelivery", kTime, [](RTIambassador& r) { r.enableAsynchronousDelivery(); }},
      {"disableAsynchronousDelivery", kTime, [](RTIambassador& r) { r.disableAsynchronousDelivery(); }},
      {"queryGALT", kTime, [=](RTIambassador& r) { r.queryGALT(const_cast<LogicalTime&>(*t)); }},
      {"queryLogicalTime", kTime, [=](RTIambassador& r) { r.queryLogicalTime(const_cast<LogicalTime&>(*t)); }},
      {"queryLITS", kTime, [=](RTIambassador& r) { r.queryLITS(const_cast<LogicalTime&>(*t)); }},
      {"modifyLookahead", kTime, [=](RTIambassador& r) { r.modifyLookahead(*i); }},
      {"queryLookahead", kTime, [=](RTIambassador& r) { r.queryLookahead(const_cast<LogicalTimeInterval&>(*i)); }},
      {"retract", kTime, [](RTIambassador& r) { r.retract(MessageRetractionHandle()); }},
      {"changeAttributeOrderType", kTime, [=](RTIambassador& r) { r.changeAttributeOrderType(oi, attributes, TIMESTAMP); }},
      {"changeInteractionOrderType", kTime, [=](RTIambassador& r) { r.changeInteractionOrderType(ic, TIMESTAMP); }},
      {"createRegion", kDDM, [=](RTIambassador& r) { r.createRegion(dimensions); }},
      {"commitRegionModifications", kDDM, [=](RTIambassador& r) { r.commitRegionModifications(regions); }},
      {"deleteRegion", kDDM, [=](RTIambassador& r) { r.deleteRegion(rh); }},
      {"registerObjectInstanceWithRegions", kDDM, [=](RTIambassador& r) { r.registerObjectInstanceWithRegions(oc, pairs); }},
      {"registerObjectInstanceWithRegions name", kDDM, [=](RTIambassador& r) { r.registerObjectInstanceWithRegions(oc, pairs, L"o"); }},
      {"associateRegionsForUpdates", kDDM, [=](RTIambassador& r) { r.associateRegionsForUpdates(oi, pairs); }},
      {"unassociateRegionsForUpdates", kDDM, [=](RTIambassador& r) { r.unassociateRegionsForUpdates(oi, pairs); }},
      {"subscribeObjectClassAttributesWithRegions", kDDM, [=](RTIambassador& r) { r.subscribeObjectClassAttributesWithRegions(oc, pairs); }},
      {"unsubscribeObjectClassAttributesWithRegions", kDDM, [=](RTIambassador& r) { r.unsubscribeObjectClassAttributesWithRegions(oc, pairs); }},
      {"subscribeInteractionClassWithRegions", kDDM, [=](RTIambassador& r) { r.subscribeInteractionClassWithRegions(ic, regions); }},
      {"unsubscribeInteractionClassWithRegions", kDDM, [=](RTIambassador& r) { r.unsubscribeInteractionClassWithRegions(ic, regions); }},
      {"sendInteractionWithRegions", kDDM, [=](RTIambassador& r) { r.sendInteractionWithRegions(ic, parameters, regions, tag); }},
      {"sendInteractionWithRegions time", kDDM, [=](RTIambassador& r) { r.sendInteractionWithRegions(ic, parameters, regions, tag, *t); }},
      {"requestAttributeValueUpdateWithRegions", kDDM, [=](RTIambassador& r) { r.requestAttributeValueUpdateWithRegions(oc, pairs, tag); }},
      {"getObjectClassHandle", kNone, [](RTIambassador& r) { r.getObjectClassHandle(L"Ship"); }},
      {"getObjectClassName", kNone, [=](RTIambassador& r) { r.getObjectClassName(oc); }},
      {"getAttributeHandle", kNone, [=](RTIambassador& r) { r.getAttributeHandle(oc, L"Cargo"); }},
      {"getAttributeName", kNone, [=](RTIambassador& r) { r.getAttributeName(oc, ah); }},
      {"getInteractionClassHandle", kNone, [](RTIambassador& r) { r.getInteractionClassHandle(L"Signal"); }},
      {"getInteractionClassName", kNone, [=](RTIambassador& r) { r.getInteractionClassName(ic); }},
      {"getParameterHandle", kNone, [=](RTIambassador& r) { r.getParameterHandle(ic, L"Flag"); }},
      {"getParameterName", kNone, [=](RTIambassador& r) { r.getParameterName(ic, ph); }},
      {"getObjectInstanceHandle", kNone, [](RTIambassador& r) { r.getObjectInstanceHandle(L"o"); }},
      {"getObjectInstanceName", kNone, [=](RTIambassador& r) { r.getObjectInstanceName(oi); }},
      {"getDimensionHandle", kDDM, [](RTIambassador& r) { r.getDimensionHandle(L"Quay"); }},
      {"getDimensionName", kDDM, [=](RTIambassador& r) { r.getDimensionName(dh); }},
      {"getDimensionUpperBound", kDDM, [=](RTIambassador& r) { r.getDimensionUpperBound(dh); }},
      {"getAvailableDimensionsForClassAttribute", kDDM, [=](RTIambassador& r) { r.getAvailableDimensionsForClassAttribute(oc, ah); }},
      {"getKnownObjectClassHandle", kNone, [=](RTIambassador& r) { r.getKnownObjectClassHandle(oi); }},
      {"getAvailableDimensionsForInteractionClass", kDDM, [=](RTIambassador& r) { r.getAvailableDimensionsForInteractionClass(ic); }},
      {"getTransportationType", kNone, [](RTIambassador& r) { r.getTransportationType(L"HLAreliable"); }},
      {"getTransportationName", kNone, [](RTIambassador& r) { r.getTransportationName(RELIABLE); }},
      {"getOrderType", kNone, [](RTIambassador& r) { r.getOrderType(L"Receive"); }},
      {"getOrderName", kNone, [](RTIambassador& r) { r.getOrderName(RECEIVE); }},
      {"enableObjectClassRelevanceAdvisorySwitch", kNone, [](RTIambassador& r) { r.enableObjectClassRelevanceAdvisorySwitch(); }},
      {"disableObjectClassRelevanceAdvisorySwitch", kNone, [](RTIambassador& r) { r.disableObjectClassRelevanceAdvisorySwitch(); }},
      {"enableAttributeRelevanceAdvisorySwitch", kNone, [](RTIambassador& r) { r.enableAttributeRelevanceAdvisorySwitch(); }},
      {"disableAttributeRelevanceAdvisorySwitch", kNone, [](RTIambassador& r) { r.disableAttributeRelevanceAdvisorySwitch(); }},
      {"enableAttributeScopeAdvisorySwitch", kNone, [](RTIambassador& r) { r.enableAttributeScopeAdvisorySwitch(); }},
      {"disableAttributeScopeAdvisorySwitch", kNone, [](RTIambassador& r) { r.disableAttributeScopeAdvisorySwitch(); }},
      {"enableInteractionRelevanceAdvisorySwitch", kNone, [](RTIambassador& r) { r.enableInteractionRelevanceAdvisorySwitch(); }},
      {"disableInteractionRelevanceAdvisorySwitch", kNone, [](RTIambassador& r) { r.disableInteractionRelevanceAdvisorySwitch(); }},
      {"getDimensionHandleSet", kDDM, [=](RTIambassador& r) { r.getDimensionHandleSet(rh); }},
      {"getRangeBounds", kDDM, [=](RTIambassador& r) { r.getRangeBounds(rh, dh); }},
      {"setRangeBounds", kDDM, [=](RTIambassador& r) { r.setRangeBounds(rh, dh, RangeBounds(1, 2)); }},
      {"normalizeFederateHandle", kNone, [](RTIambassador& r) { r.normalizeFederateHandle(FederateHandle()); }},
      {"normalizeServiceGroup", kNone, [](RTIambassador& r) { r.normalizeServiceGroup(SUPPORT_SERVICES); }},
      {"enableCallbacks", kNone, [](RTIambassador& r) { r.enableCallbacks(); }},
      {"disableCallbacks", kNone, [](RTIambassador& r) { r.disableCallbacks(); }},
      {"getUpdateRateValue", kUpdateRates, [](RTIambassador& r) { r.getUpdateRateValue(L"Slow"); }},
      {"getUpdateRateValueForAttribute", kUpdateRates, [=](RTIambassador& r) { r.getUpdateRateValueForAttribute(oi, ah); }},
      {"getFederateHandle", kNone, [](RTIambassador& r) { r.getFederateHandle(L"f"); }},
      {"getFederateName", kNone, [](RTIambassador& r) { r.getFederateName(FederateHandle()); }},
      {"decodeFederateHandle", kNone, [=](RTIambassador& r) { r.decodeFederateHandle(tag); }},
      {"decodeObjectClassHandle", kNone, [=](RTIambassador& r) { r.decodeObjectClassHandle(tag); }},
      {"decodeInteractionClassHandle", kNone, [=](RTIambassador& r) { r.decodeInteractionClassHandle(tag); }},
      {"decodeObjectInstanceHandle", kNone, [=](RTIambassador& r) { r.decodeObjectInstanceHandle(tag); }},
      {"decodeAttributeHandle", kNone, [=](RTIambassador& r) { r.decodeAttributeHandle(tag); }},
      {"decodeParameterHandle", kNone, [=](RTIambassador& r) { r.decodeParameterHandle(tag); }},
      {"decodeDimensionHandle", kNone, [=](RTIambassador& r) { r.decodeDimensionHandle(tag); }},
      {"decodeMessageRetractionHandle", kNone, [=](RTIambassador& r) { r.decodeMessageRetractionHandle(tag); }},
      {"decodeRegionHandle", kNone, [=](RTIambassador& r) { r.decodeRegionHandle(tag); }},
  };
}

// One crc serves all combinations, while the configuration file and the ambassador are made anew
// for each. No federation is created or joined, so ungated services may fail in their own ways;
// the test only asks that they do not fail with a gate's text.
TEST(GateTable, EverySwitchCombinationRefusesExactlyTheGroupsSwitchedOffBeforeAndAfterConnect) {
  Federation federation;
  // Needed by the connect in the second stage; ASSERT ends the test here, since every later pass
  // would fail for the same cause.
  ASSERT_TRUE(federation.startCrc());
  auto timeFactory = rti1516::LogicalTimeFactoryFactory::makeLogicalTimeFactory(L"");
  // The factory is dereferenced on the next lines, so a null one has to stop the test first.
  ASSERT_TRUE(timeFactory);
  // Declared before the table, and so destroyed after it: the rows keep bare pointers to this
  // object and to the interval.
  auto time = timeFactory->makeLogicalTime();
  auto interval = timeFactory->makeLogicalTimeInterval();
  // Gives the time a defined value before any row passes it on; the interval is set to zero
  // likewise.
  time->setInitial();
  interval->setZero();
  // Built once and reused by all 32 combinations, which works because the rows hold no ambassador
  // and no expectation about the switches.
  const std::vector<Service> table = services(*time, *interval);
  // Every slot of the interface but the 8 that change the federate's state or evoke.
  ASSERT_EQ(139u - 8u, table.size());

  // Bit g set means that the switch of group g is on. Mask 5 (binary 00101) turns on save/restore
  // and ownership and leaves update rates, time and DDM off; mask 0 closes every gate and mask 31
  // opens them all.
  for (unsigned mask = 0; mask < 32; ++mask) {
    // Starts afresh on each pass, so no switch line of the previous combination is carried along.
    std::string lines = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n";
    // Writes a line for each switch, on or off, so the outcome does not lean on what a missing
    // line would mean. For mask 5 the values in order are ДА, НЕТ, ДА, НЕТ, НЕТ.
    for (int g = 0; g < 5; ++g) lines += std::string(kSwitches[g]) + ((mask >> g) & 1 ? "=ДА\n" : "=НЕТ\n");
    // Must come before the ambassador is made: the first stage already expects refusals by these
    // switches, ahead of any connect that could bring the settings in.
    ASSERT_TRUE(zorv::test::writeTextFile(federation.home() + "/conf/lrc.cfg", lines));
    // Declared ahead of the ambassador so that it is destroyed after it; connect takes it by
    // reference.
    a2000::Recorder recorder;
    // A new one for each mask, so neither the connection nor the settings of the previous
    // combination can colour the answers.
    auto rti = a2000::makeAmbassador();
    // The order matters: the same ambassador goes through the whole table unconnected and then
    // once more connected. The first round shows that a gate answers even ahead of the check for a
    // connection.
    for (const char* stage : {"before connect", "after connect"}) {
      // Compares contents through std::string, not the addresses of literals. HLA_EVOKED leaves
      // callbacks waiting for an evoke, and no row evokes. The call is not wrapped in thrown, so a
      // failed connect ends the test instead of passing for a service's answer.
      if (std::string(stage) == "after connect") rti->connect(recorder, L"", rti1516::HLA_EVOKED);
      // With 131 rows, two stages and 32 masks this makes 8384 calls.
      for (const Service& service : table) {
        // The checks below carry on after a failure, and this is what tells one call from another:
        // "retract, switches 5, before connect", with the mask in decimal.
        SCOPED_TRACE(std::string(service.name) + ", switches " + std::to_string(mask) + ", " + stage);
        // Fresh for every call, so a text from the previous row cannot be taken for this one's.
        std::string text;
        // Catches what the service throws, giving the name of the exception class as the result
        // and its message through the pointer.
        const std::string exception = thrown([&] { service.call(*rti); }, &text);
        // The test for kNone has to come first: its value is -1, and shifting by a negative count
        // is undefined. With mask 5, kTime gives 5 >> 3 = 0 and is off, while kOwnership gives 5
        // >> 2 = 1 and is on.
        const bool off = service.group != kNone && ((mask >> service.group) & 1) == 0;
        if (off) {
          // The class alone would prove little, as other failures can use it too; together with
          // the text it identifies the gate.
          EXPECT_EQ("RTIinternalError", exception);
          // Compares the whole text, which also names the switch, so a service placed behind
          // another group's gate fails here. Because the handles are empty and nobody has joined,
          // a match also shows that the gate is asked before those checks.
          EXPECT_EQ(kGateTexts[service.group], text);
        } else {
          // Reached by ungated services and by gated ones whose switch is on. All five texts are
          // tried, not just the row's own, to catch a service tied to the wrong gate. Any other
          // result passes, whether a different exception or none at all.
          for (const char* gateText : kGateTexts) EXPECT_NE(gateText, text);
        }
      }
    }
    // Allowed at this point because the federate never joined a federation. It closes the
    // connection before the next pass rewrites the configuration and makes another ambassador.
    rti->disconnect();
  }
}

}  // namespace
