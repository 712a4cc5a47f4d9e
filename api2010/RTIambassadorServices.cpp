// The services of the 2010 RTI ambassador. Each runs in the shell: the group gate first, then
// the call counter and the forward, with the reports where the service makes them.
#include <RTI/FederateAmbassador.h>

#include "api2010/RTIambassadorImpl.h"
#include "hla/types/PrintArg.h"

namespace zorv {

namespace {

std::wstring boolText(bool value) {
  std::wstring text;
  printArg(value, text);
  return text;
}

std::wstring doubleText(double value) {
  std::wstring text;
  printArg(value, text);
  return text;
}

}  // namespace

void RTIambassadorImpl::connect(rti1516e::FederateAmbassador & federateAmbassador, rti1516e::CallbackModel theCallbackModel, std::wstring const & localSettingsDesignator) {
  LRC& lrc = *m_stack.lrc();
  lrc.countServiceCall();
  // The interface's numbering of the models is the LRC's.
  lrc.connect(&federateAmbassador, static_cast<unsigned>(theCallbackModel), localSettingsDesignator);
}

void RTIambassadorImpl::disconnect() {
  LRC& lrc = *m_stack.lrc();
  lrc.countServiceCall();
  lrc.disconnect();
}

void RTIambassadorImpl::createFederationExecution(std::wstring const & /*federationExecutionName*/, std::wstring const & /*fomModule*/, std::wstring const & /*logicalTimeImplementationName*/) {
  notAvailable();
}

void RTIambassadorImpl::createFederationExecution(std::wstring const & /*federationExecutionName*/, std::vector< std::wstring > const & /*fomModules*/, std::wstring const & /*logicalTimeImplementationName*/) {
  notAvailable();
}

void RTIambassadorImpl::createFederationExecutionWithMIM(std::wstring const & /*federationExecutionName*/, std::vector< std::wstring > const & /*fomModules*/, std::wstring const & /*mimModule*/, std::wstring const & /*logicalTimeImplementationName*/) {
  notAvailable();
}

void RTIambassadorImpl::destroyFederationExecution(std::wstring const & /*federationExecutionName*/) {
  notAvailable();
}

void RTIambassadorImpl::listFederationExecutions() {
  notAvailable();
}

rti1516e::FederateHandle RTIambassadorImpl::joinFederationExecution(std::wstring const & /*federateType*/, std::wstring const & /*federationExecutionName*/, std::vector< std::wstring > const & /*additionalFomModules*/) {
  notAvailable();
}

rti1516e::FederateHandle RTIambassadorImpl::joinFederationExecution(std::wstring const & /*federateName*/, std::wstring const & /*federateType*/, std::wstring const & /*federationExecutionName*/, std::vector< std::wstring > const & /*additionalFomModules*/) {
  notAvailable();
}

void RTIambassadorImpl::resignFederationExecution(rti1516e::ResignAction /*resignAction*/) {
  notAvailable();
}

void RTIambassadorImpl::registerFederationSynchronizationPoint(std::wstring const & /*label*/, rti1516e::VariableLengthData const & /*theUserSuppliedTag*/) {
  notAvailable();
}

void RTIambassadorImpl::registerFederationSynchronizationPoint(std::wstring const & /*label*/, rti1516e::VariableLengthData const & /*theUserSuppliedTag*/, rti1516e::FederateHandleSet const & /*synchronizationSet*/) {
  notAvailable();
}

void RTIambassadorImpl::synchronizationPointAchieved(std::wstring const & /*label*/, bool /*successfully*/) {
  notAvailable();
}

void RTIambassadorImpl::requestFederationSave(std::wstring const & /*label*/) {
  gate(Gate::SaveRestore);
  notAvailable();
}

void RTIambassadorImpl::requestFederationSave(std::wstring const & /*label*/, rti1516e::LogicalTime const & /*theTime*/) {
  gate(Gate::SaveRestore);
  notAvailable();
}

void RTIambassadorImpl::federateSaveBegun() {
  gate(Gate::SaveRestore);
  notAvailable();
}

void RTIambassadorImpl::federateSaveComplete() {
  gate(Gate::SaveRestore);
  notAvailable();
}

void RTIambassadorImpl::federateSaveNotComplete() {
  gate(Gate::SaveRestore);
  notAvailable();
}

void RTIambassadorImpl::abortFederationSave() {
  gate(Gate::SaveRestore);
  notAvailable();
}

void RTIambassadorImpl::queryFederationSaveStatus() {
  gate(Gate::SaveRestore);
  notAvailable();
}

void RTIambassadorImpl::requestFederationRestore(std::wstring const & /*label*/) {
  gate(Gate::SaveRestore);
  notAvailable();
}

void RTIambassadorImpl::federateRestoreComplete() {
  gate(Gate::SaveRestore);
  notAvailable();
}

void RTIambassadorImpl::federateRestoreNotComplete() {
  gate(Gate::SaveRestore);
  notAvailable();
}

void RTIambassadorImpl::abortFederationRestore() {
  gate(Gate::SaveRestore);
  notAvailable();
}

void RTIambassadorImpl::queryFederationRestoreStatus() {
  gate(Gate::SaveRestore);
  notAvailable();
}

void RTIambassadorImpl::publishObjectClassAttributes(rti1516e::ObjectClassHandle /*theClass*/, rti1516e::AttributeHandleSet const & /*attributeList*/) {
  notAvailable();
}

void RTIambassadorImpl::unpublishObjectClass(rti1516e::ObjectClassHandle /*theClass*/) {
  notAvailable();
}

void RTIambassadorImpl::unpublishObjectClassAttributes(rti1516e::ObjectClassHandle /*theClass*/, rti1516e::AttributeHandleSet const & /*attributeList*/) {
  notAvailable();
}

void RTIambassadorImpl::publishInteractionClass(rti1516e::InteractionClassHandle /*theInteraction*/) {
  notAvailable();
}

void RTIambassadorImpl::unpublishInteractionClass(rti1516e::InteractionClassHandle /*theInteraction*/) {
  notAvailable();
}

void RTIambassadorImpl::subscribeObjectClassAttributes(rti1516e::ObjectClassHandle /*theClass*/, rti1516e::AttributeHandleSet const & /*attributeList*/, bool /*active*/, std::wstring const & /*updateRateDesignator*/) {
  notAvailable();
}

void RTIambassadorImpl::unsubscribeObjectClass(rti1516e::ObjectClassHandle /*theClass*/) {
  notAvailable();
}

void RTIambassadorImpl::unsubscribeObjectClassAttributes(rti1516e::ObjectClassHandle /*theClass*/, rti1516e::AttributeHandleSet const & /*attributeList*/) {
  notAvailable();
}

void RTIambassadorImpl::subscribeInteractionClass(rti1516e::InteractionClassHandle /*theClass*/, bool /*active*/) {
  notAvailable();
}

void RTIambassadorImpl::unsubscribeInteractionClass(rti1516e::InteractionClassHandle /*theClass*/) {
  notAvailable();
}

void RTIambassadorImpl::reserveObjectInstanceName(std::wstring const & /*theObjectInstanceName*/) {
  notAvailable();
}

void RTIambassadorImpl::releaseObjectInstanceName(std::wstring const & /*theObjectInstanceName*/) {
  notAvailable();
}

void RTIambassadorImpl::reserveMultipleObjectInstanceName(std::set< std::wstring > const & /*theObjectInstanceNames*/) {
  notAvailable();
}

void RTIambassadorImpl::releaseMultipleObjectInstanceName(std::set< std::wstring > const & /*theObjectInstanceNames*/) {
  notAvailable();
}

rti1516e::ObjectInstanceHandle RTIambassadorImpl::registerObjectInstance(rti1516e::ObjectClassHandle /*theClass*/) {
  notAvailable();
}

rti1516e::ObjectInstanceHandle RTIambassadorImpl::registerObjectInstance(rti1516e::ObjectClassHandle /*theClass*/, std::wstring const & /*theObjectInstanceName*/) {
  notAvailable();
}

void RTIambassadorImpl::updateAttributeValues(rti1516e::ObjectInstanceHandle /*theObject*/, rti1516e::AttributeHandleValueMap const & /*theAttributeValues*/, rti1516e::VariableLengthData const & /*theUserSuppliedTag*/) {
  notAvailable();
}

rti1516e::MessageRetractionHandle RTIambassadorImpl::updateAttributeValues(rti1516e::ObjectInstanceHandle /*theObject*/, rti1516e::AttributeHandleValueMap const & /*theAttributeValues*/, rti1516e::VariableLengthData const & /*theUserSuppliedTag*/, rti1516e::LogicalTime const & /*theTime*/) {
  notAvailable();
}

void RTIambassadorImpl::sendInteraction(rti1516e::InteractionClassHandle /*theInteraction*/, rti1516e::ParameterHandleValueMap const & /*theParameterValues*/, rti1516e::VariableLengthData const & /*theUserSuppliedTag*/) {
  notAvailable();
}

rti1516e::MessageRetractionHandle RTIambassadorImpl::sendInteraction(rti1516e::InteractionClassHandle /*theInteraction*/, rti1516e::ParameterHandleValueMap const & /*theParameterValues*/, rti1516e::VariableLengthData const & /*theUserSuppliedTag*/, rti1516e::LogicalTime const & /*theTime*/) {
  notAvailable();
}

void RTIambassadorImpl::deleteObjectInstance(rti1516e::ObjectInstanceHandle /*theObject*/, rti1516e::VariableLengthData const & /*theUserSuppliedTag*/) {
  notAvailable();
}

rti1516e::MessageRetractionHandle RTIambassadorImpl::deleteObjectInstance(rti1516e::ObjectInstanceHandle /*theObject*/, rti1516e::VariableLengthData const & /*theUserSuppliedTag*/, rti1516e::LogicalTime const & /*theTime*/) {
  notAvailable();
}

void RTIambassadorImpl::localDeleteObjectInstance(rti1516e::ObjectInstanceHandle /*theObject*/) {
  notAvailable();
}

void RTIambassadorImpl::requestAttributeValueUpdate(rti1516e::ObjectInstanceHandle /*theObject*/, rti1516e::AttributeHandleSet const & /*theAttributes*/, rti1516e::VariableLengthData const & /*theUserSuppliedTag*/) {
  notAvailable();
}

void RTIambassadorImpl::requestAttributeValueUpdate(rti1516e::ObjectClassHandle /*theClass*/, rti1516e::AttributeHandleSet const & /*theAttributes*/, rti1516e::VariableLengthData const & /*theUserSuppliedTag*/) {
  notAvailable();
}

void RTIambassadorImpl::requestAttributeTransportationTypeChange(rti1516e::ObjectInstanceHandle /*theObject*/, rti1516e::AttributeHandleSet const & /*theAttributes*/, rti1516e::TransportationType /*theType*/) {
  notAvailable();
}

void RTIambassadorImpl::queryAttributeTransportationType(rti1516e::ObjectInstanceHandle /*theObject*/, rti1516e::AttributeHandle /*theAttribute*/) {
  notAvailable();
}

void RTIambassadorImpl::requestInteractionTransportationTypeChange(rti1516e::InteractionClassHandle /*theClass*/, rti1516e::TransportationType /*theType*/) {
  notAvailable();
}

void RTIambassadorImpl::queryInteractionTransportationType(rti1516e::FederateHandle /*theFederate*/, rti1516e::InteractionClassHandle /*theInteraction*/) {
  notAvailable();
}

void RTIambassadorImpl::unconditionalAttributeOwnershipDivestiture(rti1516e::ObjectInstanceHandle /*theObject*/, rti1516e::AttributeHandleSet const & /*theAttributes*/) {
  gate(Gate::Ownership);
  notAvailable();
}

void RTIambassadorImpl::negotiatedAttributeOwnershipDivestiture(rti1516e::ObjectInstanceHandle /*theObject*/, rti1516e::AttributeHandleSet const & /*theAttributes*/, rti1516e::VariableLengthData const & /*theUserSuppliedTag*/) {
  gate(Gate::Ownership);
  notAvailable();
}

void RTIambassadorImpl::confirmDivestiture(rti1516e::ObjectInstanceHandle /*theObject*/, rti1516e::AttributeHandleSet const & /*confirmedAttributes*/, rti1516e::VariableLengthData const & /*theUserSuppliedTag*/) {
  gate(Gate::Ownership);
  notAvailable();
}

void RTIambassadorImpl::attributeOwnershipAcquisition(rti1516e::ObjectInstanceHandle /*theObject*/, rti1516e::AttributeHandleSet const & /*desiredAttributes*/, rti1516e::VariableLengthData const & /*theUserSuppliedTag*/) {
  gate(Gate::Ownership);
  notAvailable();
}

void RTIambassadorImpl::attributeOwnershipAcquisitionIfAvailable(rti1516e::ObjectInstanceHandle /*theObject*/, rti1516e::AttributeHandleSet const & /*desiredAttributes*/) {
  gate(Gate::Ownership);
  notAvailable();
}

void RTIambassadorImpl::attributeOwnershipReleaseDenied(rti1516e::ObjectInstanceHandle /*theObject*/, rti1516e::AttributeHandleSet const & /*theAttributes*/) {
  gate(Gate::Ownership);
  notAvailable();
}

void RTIambassadorImpl::attributeOwnershipDivestitureIfWanted(rti1516e::ObjectInstanceHandle /*theObject*/, rti1516e::AttributeHandleSet const & /*theAttributes*/, rti1516e::AttributeHandleSet & /*theDivestedAttributes*/) {
  gate(Gate::Ownership);
  notAvailable();
}

void RTIambassadorImpl::cancelNegotiatedAttributeOwnershipDivestiture(rti1516e::ObjectInstanceHandle /*theObject*/, rti1516e::AttributeHandleSet const & /*theAttributes*/) {
  gate(Gate::Ownership);
  notAvailable();
}

void RTIambassadorImpl::cancelAttributeOwnershipAcquisition(rti1516e::ObjectInstanceHandle /*theObject*/, rti1516e::AttributeHandleSet const & /*theAttributes*/) {
  gate(Gate::Ownership);
  notAvailable();
}

void RTIambassadorImpl::queryAttributeOwnership(rti1516e::ObjectInstanceHandle /*theObject*/, rti1516e::AttributeHandle /*theAttribute*/) {
  gate(Gate::Ownership);
  notAvailable();
}

bool RTIambassadorImpl::isAttributeOwnedByFederate(rti1516e::ObjectInstanceHandle /*theObject*/, rti1516e::AttributeHandle /*theAttribute*/) {
  gate(Gate::Ownership);
  notAvailable();
}

void RTIambassadorImpl::enableTimeRegulation(rti1516e::LogicalTimeInterval const & /*theLookahead*/) {
  gate(Gate::TimeManagement);
  notAvailable();
}

void RTIambassadorImpl::disableTimeRegulation() {
  gate(Gate::TimeManagement);
  notAvailable();
}

void RTIambassadorImpl::enableTimeConstrained() {
  gate(Gate::TimeManagement);
  notAvailable();
}

void RTIambassadorImpl::disableTimeConstrained() {
  gate(Gate::TimeManagement);
  notAvailable();
}

void RTIambassadorImpl::timeAdvanceRequest(rti1516e::LogicalTime const & /*theTime*/) {
  gate(Gate::TimeManagement);
  notAvailable();
}

void RTIambassadorImpl::timeAdvanceRequestAvailable(rti1516e::LogicalTime const & /*theTime*/) {
  gate(Gate::TimeManagement);
  notAvailable();
}

void RTIambassadorImpl::nextMessageRequest(rti1516e::LogicalTime const & /*theTime*/) {
  gate(Gate::TimeManagement);
  notAvailable();
}

void RTIambassadorImpl::nextMessageRequestAvailable(rti1516e::LogicalTime const & /*theTime*/) {
  gate(Gate::TimeManagement);
  notAvailable();
}

void RTIambassadorImpl::flushQueueRequest(rti1516e::LogicalTime const & /*theTime*/) {
  gate(Gate::TimeManagement);
  notAvailable();
}

void RTIambassadorImpl::enableAsynchronousDelivery() {
  gate(Gate::TimeManagement);
  notAvailable();
}

void RTIambassadorImpl::disableAsynchronousDelivery() {
  gate(Gate::TimeManagement);
  notAvailable();
}

bool RTIambassadorImpl::queryGALT(rti1516e::LogicalTime & /*theTime*/) {
  gate(Gate::TimeManagement);
  notAvailable();
}

void RTIambassadorImpl::queryLogicalTime(rti1516e::LogicalTime & /*theTime*/) {
  gate(Gate::TimeManagement);
  notAvailable();
}

bool RTIambassadorImpl::queryLITS(rti1516e::LogicalTime & /*theTime*/) {
  gate(Gate::TimeManagement);
  notAvailable();
}

void RTIambassadorImpl::modifyLookahead(rti1516e::LogicalTimeInterval const & /*theLookahead*/) {
  gate(Gate::TimeManagement);
  notAvailable();
}

void RTIambassadorImpl::queryLookahead(rti1516e::LogicalTimeInterval & /*interval*/) {
  gate(Gate::TimeManagement);
  notAvailable();
}

void RTIambassadorImpl::retract(rti1516e::MessageRetractionHandle /*theHandle*/) {
  gate(Gate::TimeManagement);
  notAvailable();
}

void RTIambassadorImpl::changeAttributeOrderType(rti1516e::ObjectInstanceHandle /*theObject*/, rti1516e::AttributeHandleSet const & /*theAttributes*/, rti1516e::OrderType /*theType*/) {
  gate(Gate::TimeManagement);
  notAvailable();
}

void RTIambassadorImpl::changeInteractionOrderType(rti1516e::InteractionClassHandle /*theClass*/, rti1516e::OrderType /*theType*/) {
  gate(Gate::TimeManagement);
  notAvailable();
}

rti1516e::RegionHandle RTIambassadorImpl::createRegion(rti1516e::DimensionHandleSet const & /*theDimensions*/) {
  gate(Gate::DDM);
  notAvailable();
}

void RTIambassadorImpl::commitRegionModifications(rti1516e::RegionHandleSet const & /*theRegionHandleSet*/) {
  gate(Gate::DDM);
  notAvailable();
}

void RTIambassadorImpl::deleteRegion(rti1516e::RegionHandle const & /*theRegion*/) {
  gate(Gate::DDM);
  notAvailable();
}

rti1516e::ObjectInstanceHandle RTIambassadorImpl::registerObjectInstanceWithRegions(rti1516e::ObjectClassHandle /*theClass*/, rti1516e::AttributeHandleSetRegionHandleSetPairVector const & /*theAttributeHandleSetRegionHandleSetPairVector*/) {
  gate(Gate::DDM);
  notAvailable();
}

rti1516e::ObjectInstanceHandle RTIambassadorImpl::registerObjectInstanceWithRegions(rti1516e::ObjectClassHandle /*theClass*/, rti1516e::AttributeHandleSetRegionHandleSetPairVector const & /*theAttributeHandleSetRegionHandleSetPairVector*/, std::wstring const & /*theObjectInstanceName*/) {
  gate(Gate::DDM);
  notAvailable();
}

void RTIambassadorImpl::associateRegionsForUpdates(rti1516e::ObjectInstanceHandle /*theObject*/, rti1516e::AttributeHandleSetRegionHandleSetPairVector const & /*theAttributeHandleSetRegionHandleSetPairVector*/) {
  gate(Gate::DDM);
  notAvailable();
}

void RTIambassadorImpl::unassociateRegionsForUpdates(rti1516e::ObjectInstanceHandle /*theObject*/, rti1516e::AttributeHandleSetRegionHandleSetPairVector const & /*theAttributeHandleSetRegionHandleSetPairVector*/) {
  gate(Gate::DDM);
  notAvailable();
}

void RTIambassadorImpl::subscribeObjectClassAttributesWithRegions(rti1516e::ObjectClassHandle /*theClass*/, rti1516e::AttributeHandleSetRegionHandleSetPairVector const & /*theAttributeHandleSetRegionHandleSetPairVector*/, bool /*active*/, std::wstring const & /*updateRateDesignator*/) {
  gate(Gate::DDM);
  notAvailable();
}

void RTIambassadorImpl::unsubscribeObjectClassAttributesWithRegions(rti1516e::ObjectClassHandle /*theClass*/, rti1516e::AttributeHandleSetRegionHandleSetPairVector const & /*theAttributeHandleSetRegionHandleSetPairVector*/) {
  gate(Gate::DDM);
  notAvailable();
}

void RTIambassadorImpl::subscribeInteractionClassWithRegions(rti1516e::InteractionClassHandle /*theClass*/, rti1516e::RegionHandleSet const & /*theRegionHandleSet*/, bool /*active*/) {
  gate(Gate::DDM);
  notAvailable();
}

void RTIambassadorImpl::unsubscribeInteractionClassWithRegions(rti1516e::InteractionClassHandle /*theClass*/, rti1516e::RegionHandleSet const & /*theRegionHandleSet*/) {
  gate(Gate::DDM);
  notAvailable();
}

void RTIambassadorImpl::sendInteractionWithRegions(rti1516e::InteractionClassHandle /*theInteraction*/, rti1516e::ParameterHandleValueMap const & /*theParameterValues*/, rti1516e::RegionHandleSet const & /*theRegionHandleSet*/, rti1516e::VariableLengthData const & /*theUserSuppliedTag*/) {
  gate(Gate::DDM);
  notAvailable();
}

rti1516e::MessageRetractionHandle RTIambassadorImpl::sendInteractionWithRegions(rti1516e::InteractionClassHandle /*theInteraction*/, rti1516e::ParameterHandleValueMap const & /*theParameterValues*/, rti1516e::RegionHandleSet const & /*theRegionHandleSet*/, rti1516e::VariableLengthData const & /*theUserSuppliedTag*/, rti1516e::LogicalTime const & /*theTime*/) {
  gate(Gate::DDM);
  notAvailable();
}

void RTIambassadorImpl::requestAttributeValueUpdateWithRegions(rti1516e::ObjectClassHandle /*theClass*/, rti1516e::AttributeHandleSetRegionHandleSetPairVector const & /*theSet*/, rti1516e::VariableLengthData const & /*theUserSuppliedTag*/) {
  gate(Gate::DDM);
  notAvailable();
}

rti1516e::ResignAction RTIambassadorImpl::getAutomaticResignDirective() {
  notAvailable();
}

void RTIambassadorImpl::setAutomaticResignDirective(rti1516e::ResignAction /*resignAction*/) {
  notAvailable();
}

rti1516e::FederateHandle RTIambassadorImpl::getFederateHandle(std::wstring const & /*theName*/) {
  notAvailable();
}

std::wstring RTIambassadorImpl::getFederateName(rti1516e::FederateHandle /*theHandle*/) {
  notAvailable();
}

rti1516e::ObjectClassHandle RTIambassadorImpl::getObjectClassHandle(std::wstring const & /*theName*/) {
  notAvailable();
}

std::wstring RTIambassadorImpl::getObjectClassName(rti1516e::ObjectClassHandle /*theHandle*/) {
  notAvailable();
}

rti1516e::ObjectClassHandle RTIambassadorImpl::getKnownObjectClassHandle(rti1516e::ObjectInstanceHandle /*theObject*/) {
  notAvailable();
}

rti1516e::ObjectInstanceHandle RTIambassadorImpl::getObjectInstanceHandle(std::wstring const & /*theName*/) {
  notAvailable();
}

std::wstring RTIambassadorImpl::getObjectInstanceName(rti1516e::ObjectInstanceHandle /*theHandle*/) {
  notAvailable();
}

rti1516e::AttributeHandle RTIambassadorImpl::getAttributeHandle(rti1516e::ObjectClassHandle /*whichClass*/, std::wstring const & /*theAttributeName*/) {
  notAvailable();
}

std::wstring RTIambassadorImpl::getAttributeName(rti1516e::ObjectClassHandle /*whichClass*/, rti1516e::AttributeHandle /*theHandle*/) {
  notAvailable();
}

double RTIambassadorImpl::getUpdateRateValue(std::wstring const & /*updateRateDesignator*/) {
  gate(Gate::UpdateRates);
  notAvailable();
}

double RTIambassadorImpl::getUpdateRateValueForAttribute(rti1516e::ObjectInstanceHandle /*theObject*/, rti1516e::AttributeHandle /*theAttribute*/) {
  gate(Gate::UpdateRates);
  notAvailable();
}

rti1516e::InteractionClassHandle RTIambassadorImpl::getInteractionClassHandle(std::wstring const & /*theName*/) {
  notAvailable();
}

std::wstring RTIambassadorImpl::getInteractionClassName(rti1516e::InteractionClassHandle /*theHandle*/) {
  notAvailable();
}

rti1516e::ParameterHandle RTIambassadorImpl::getParameterHandle(rti1516e::InteractionClassHandle /*whichClass*/, std::wstring const & /*theName*/) {
  notAvailable();
}

std::wstring RTIambassadorImpl::getParameterName(rti1516e::InteractionClassHandle /*whichClass*/, rti1516e::ParameterHandle /*theHandle*/) {
  notAvailable();
}

rti1516e::OrderType RTIambassadorImpl::getOrderType(std::wstring const & /*orderName*/) {
  notAvailable();
}

std::wstring RTIambassadorImpl::getOrderName(rti1516e::OrderType /*orderType*/) {
  notAvailable();
}

rti1516e::TransportationType RTIambassadorImpl::getTransportationType(std::wstring const & /*transportationName*/) {
  notAvailable();
}

std::wstring RTIambassadorImpl::getTransportationName(rti1516e::TransportationType /*transportationType*/) {
  notAvailable();
}

rti1516e::DimensionHandleSet RTIambassadorImpl::getAvailableDimensionsForClassAttribute(rti1516e::ObjectClassHandle /*theClass*/, rti1516e::AttributeHandle /*theHandle*/) {
  gate(Gate::DDM);
  notAvailable();
}

rti1516e::DimensionHandleSet RTIambassadorImpl::getAvailableDimensionsForInteractionClass(rti1516e::InteractionClassHandle /*theClass*/) {
  gate(Gate::DDM);
  notAvailable();
}

rti1516e::DimensionHandle RTIambassadorImpl::getDimensionHandle(std::wstring const & /*theName*/) {
  gate(Gate::DDM);
  notAvailable();
}

std::wstring RTIambassadorImpl::getDimensionName(rti1516e::DimensionHandle /*theHandle*/) {
  gate(Gate::DDM);
  notAvailable();
}

unsigned long RTIambassadorImpl::getDimensionUpperBound(rti1516e::DimensionHandle /*theHandle*/) {
  gate(Gate::DDM);
  notAvailable();
}

rti1516e::DimensionHandleSet RTIambassadorImpl::getDimensionHandleSet(rti1516e::RegionHandle /*theRegionHandle*/) {
  gate(Gate::DDM);
  notAvailable();
}

rti1516e::RangeBounds RTIambassadorImpl::getRangeBounds(rti1516e::RegionHandle /*theRegionHandle*/, rti1516e::DimensionHandle /*theDimensionHandle*/) {
  gate(Gate::DDM);
  notAvailable();
}

void RTIambassadorImpl::setRangeBounds(rti1516e::RegionHandle /*theRegionHandle*/, rti1516e::DimensionHandle /*theDimensionHandle*/, rti1516e::RangeBounds const & /*theRangeBounds*/) {
  gate(Gate::DDM);
  notAvailable();
}

unsigned long RTIambassadorImpl::normalizeFederateHandle(rti1516e::FederateHandle /*theFederateHandle*/) {
  notAvailable();
}

unsigned long RTIambassadorImpl::normalizeServiceGroup(rti1516e::ServiceGroup /*theServiceGroup*/) {
  notAvailable();
}

void RTIambassadorImpl::enableObjectClassRelevanceAdvisorySwitch() {
  notAvailable();
}

void RTIambassadorImpl::disableObjectClassRelevanceAdvisorySwitch() {
  notAvailable();
}

void RTIambassadorImpl::enableAttributeRelevanceAdvisorySwitch() {
  notAvailable();
}

void RTIambassadorImpl::disableAttributeRelevanceAdvisorySwitch() {
  notAvailable();
}

void RTIambassadorImpl::enableAttributeScopeAdvisorySwitch() {
  notAvailable();
}

void RTIambassadorImpl::disableAttributeScopeAdvisorySwitch() {
  notAvailable();
}

void RTIambassadorImpl::enableInteractionRelevanceAdvisorySwitch() {
  notAvailable();
}

void RTIambassadorImpl::disableInteractionRelevanceAdvisorySwitch() {
  notAvailable();
}

bool RTIambassadorImpl::evokeCallback(double approximateMinimumTimeInSeconds) {
  LRC& lrc = *m_stack.lrc();
  return reported(
      SID_evokeCallback, [&] { return lrc.evokeCallback(approximateMinimumTimeInSeconds); },
      [&] { return std::vector<std::wstring>{doubleText(approximateMinimumTimeInSeconds)}; }, boolText);
}

bool RTIambassadorImpl::evokeMultipleCallbacks(double approximateMinimumTimeInSeconds, double approximateMaximumTimeInSeconds) {
  LRC& lrc = *m_stack.lrc();
  return reported(
      SID_evokeMultipleCallbacks,
      [&] { return lrc.evokeMultipleCallbacks(approximateMinimumTimeInSeconds, approximateMaximumTimeInSeconds); },
      [&] {
        return std::vector<std::wstring>{doubleText(approximateMinimumTimeInSeconds),
                                         doubleText(approximateMaximumTimeInSeconds)};
      },
      boolText);
}

void RTIambassadorImpl::enableCallbacks() {
  LRC& lrc = *m_stack.lrc();
  reported(SID_enableCallbacks, [&] { lrc.enableCallbacks(); }, nullptr);
}

void RTIambassadorImpl::disableCallbacks() {
  LRC& lrc = *m_stack.lrc();
  reported(SID_disableCallbacks, [&] { lrc.disableCallbacks(); }, nullptr);
}

std::unique_ptr< rti1516e::LogicalTimeFactory > RTIambassadorImpl::getTimeFactory() const {
  notAvailable();
}

rti1516e::FederateHandle RTIambassadorImpl::decodeFederateHandle(rti1516e::VariableLengthData const & /*encodedValue*/) const {
  notAvailable();
}

rti1516e::ObjectClassHandle RTIambassadorImpl::decodeObjectClassHandle(rti1516e::VariableLengthData const & /*encodedValue*/) const {
  notAvailable();
}

rti1516e::InteractionClassHandle RTIambassadorImpl::decodeInteractionClassHandle(rti1516e::VariableLengthData const & /*encodedValue*/) const {
  notAvailable();
}

rti1516e::ObjectInstanceHandle RTIambassadorImpl::decodeObjectInstanceHandle(rti1516e::VariableLengthData const & /*encodedValue*/) const {
  notAvailable();
}

rti1516e::AttributeHandle RTIambassadorImpl::decodeAttributeHandle(rti1516e::VariableLengthData const & /*encodedValue*/) const {
  notAvailable();
}

rti1516e::ParameterHandle RTIambassadorImpl::decodeParameterHandle(rti1516e::VariableLengthData const & /*encodedValue*/) const {
  notAvailable();
}

rti1516e::DimensionHandle RTIambassadorImpl::decodeDimensionHandle(rti1516e::VariableLengthData const & /*encodedValue*/) const {
  notAvailable();
}

rti1516e::MessageRetractionHandle RTIambassadorImpl::decodeMessageRetractionHandle(rti1516e::VariableLengthData const & /*encodedValue*/) const {
  notAvailable();
}

rti1516e::RegionHandle RTIambassadorImpl::decodeRegionHandle(rti1516e::VariableLengthData const & /*encodedValue*/) const {
  notAvailable();
}

}  // namespace zorv
