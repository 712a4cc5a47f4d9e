// IEEE 1516-2000 federate interface: the services of the RTI to one federate. A federate calls
// them through the slots of this class, so the order of the declarations is part of the
// interface. The exceptions each service throws are listed with it; "connected" stands for
// RTIinternalError and NotConnected, "member" adds FederateNotExecutionMember, "joined" adds
// SaveInProgress and RestoreInProgress to that.
#ifndef RTI1516_RTIambassador_h
#define RTI1516_RTIambassador_h

#include <RTI/SpecificConfig.h>
#include <RTI/Enums.h>
#include <RTI/Exception.h>
#include <RTI/FederateAmbassador.h>
#include <RTI/Handle.h>
#include <RTI/LogicalTime.h>
#include <RTI/LogicalTimeFactory.h>
#include <RTI/LogicalTimeInterval.h>
#include <RTI/RangeBounds.h>
#include <RTI/Typedefs.h>
#include <RTI/VariableLengthData.h>
#include <string>

namespace rti1516
{
   class RTI_EXPORT RTIambassador
   {
   protected:
      RTIambassador() noexcept;

   public:
      virtual ~RTIambassador();

      RTIambassador(RTIambassador const &) = delete;
      RTIambassador & operator=(RTIambassador const &) = delete;

      // ---- Federation management ------------------------------------------------------

      // connected; FederationExecutionAlreadyExists, CouldNotOpenFDD, ErrorReadingFDD,
      // CouldNotCreateLogicalTimeFactory
      virtual void createFederationExecution(
         std::wstring const & federationExecutionName,
         std::wstring const & fullPathNameToTheFDDfile,
         std::wstring const & logicalTimeImplementationName = L"") = 0;

      // connected; FederationExecutionDoesNotExist, FederatesCurrentlyJoined
      virtual void destroyFederationExecution(std::wstring const & federationExecutionName) = 0;

      // connected; RestoreInProgress, SaveInProgress, FederateAlreadyExecutionMember,
      // FederationExecutionDoesNotExist, FederateNameAlreadyInUse,
      // CouldNotCreateLogicalTimeFactory
      virtual FederateHandle joinFederationExecution(
         std::wstring const & federateType,
         std::wstring const & federationExecutionName,
         std::wstring const & federateName) = 0;

      // member; FederateOwnsAttributes, OwnershipAcquisitionPending
      virtual void resignFederationExecution(ResignAction resignAction) = 0;

      // joined
      virtual void registerFederationSynchronizationPoint(
         std::wstring const & label,
         VariableLengthData const & theUserSuppliedTag) = 0;

      // joined
      virtual void registerFederationSynchronizationPoint(
         std::wstring const & label,
         VariableLengthData const & theUserSuppliedTag,
         FederateHandleSet const & synchronizationSet) = 0;

      // joined; SynchronizationPointLabelNotAnnounced
      virtual void synchronizationPointAchieved(std::wstring const & label) = 0;

      // joined
      virtual void requestFederationSave(std::wstring const & label) = 0;

      // joined; FederateUnableToUseTime, InvalidLogicalTime, LogicalTimeAlreadyPassed
      virtual void requestFederationSave(
         std::wstring const & label,
         LogicalTime const & theTime) = 0;

      // member; RestoreInProgress, SaveNotInitiated
      virtual void federateSaveBegun() = 0;

      // member; RestoreInProgress, FederateHasNotBegunSave
      virtual void federateSaveComplete() = 0;

      // member; RestoreInProgress, FederateHasNotBegunSave
      virtual void federateSaveNotComplete() = 0;

      // member; RestoreInProgress
      virtual void queryFederationSaveStatus() = 0;

      // joined
      virtual void requestFederationRestore(std::wstring const & label) = 0;

      // member; SaveInProgress, RestoreNotRequested
      virtual void federateRestoreComplete() = 0;

      // member; SaveInProgress, RestoreNotRequested
      virtual void federateRestoreNotComplete() = 0;

      // member; SaveInProgress
      virtual void queryFederationRestoreStatus() = 0;

      // Connects the federate to the RTI; callbacks go to the given federate ambassador.
      // RTIinternalError, AlreadyConnected, UnsupportedCallbackModel,
      // InvalidLocalSettingsDesignator, ConnectionFailed
      virtual void connect(
         FederateAmbassador & federateAmbassador,
         std::wstring const & localSettingsDesignator,
         CallbackModel theCallbackModel) = 0;

      // connected
      virtual void disconnect() = 0;

      // connected; the answer comes as reportFederationExecutions
      virtual void listFederationExecutions() = 0;

      // ---- Declaration management -----------------------------------------------------

      // joined; AttributeNotDefined, ObjectClassNotDefined
      virtual void publishObjectClassAttributes(
         ObjectClassHandle theClass,
         AttributeHandleSet const & attributeList) = 0;

      // joined; OwnershipAcquisitionPending, ObjectClassNotDefined
      virtual void unpublishObjectClass(ObjectClassHandle theClass) = 0;

      // joined; OwnershipAcquisitionPending, AttributeNotDefined, ObjectClassNotDefined
      virtual void unpublishObjectClassAttributes(
         ObjectClassHandle theClass,
         AttributeHandleSet const & attributeList) = 0;

      // joined; InteractionClassNotDefined
      virtual void publishInteractionClass(InteractionClassHandle theInteraction) = 0;

      // joined; InteractionClassNotDefined
      virtual void unpublishInteractionClass(InteractionClassHandle theInteraction) = 0;

      // joined; InvalidUpdateRateDesignator, ObjectClassNotDefined, AttributeNotDefined
      virtual void subscribeObjectClassAttributes(
         ObjectClassHandle theClass,
         AttributeHandleSet const & attributeList,
         bool active = true,
         std::wstring const & updateRateDesignator = L"") = 0;

      // joined; ObjectClassNotDefined
      virtual void unsubscribeObjectClass(ObjectClassHandle theClass) = 0;

      // joined; AttributeNotDefined, ObjectClassNotDefined
      virtual void unsubscribeObjectClassAttributes(
         ObjectClassHandle theClass,
         AttributeHandleSet const & attributeList) = 0;

      // joined; FederateServiceInvocationsAreBeingReportedViaMOM, InteractionClassNotDefined
      virtual void subscribeInteractionClass(
         InteractionClassHandle theClass,
         bool active = true) = 0;

      // joined; InteractionClassNotDefined
      virtual void unsubscribeInteractionClass(InteractionClassHandle theClass) = 0;

      // ---- Object management ----------------------------------------------------------

      // joined; IllegalName
      virtual void reserveObjectInstanceName(std::wstring const & theObjectInstanceName) = 0;

      // joined; ObjectClassNotPublished, ObjectClassNotDefined
      virtual ObjectInstanceHandle registerObjectInstance(ObjectClassHandle theClass) = 0;

      // joined; ObjectInstanceNameInUse, ObjectInstanceNameNotReserved,
      // ObjectClassNotPublished, ObjectClassNotDefined
      virtual ObjectInstanceHandle registerObjectInstance(
         ObjectClassHandle theClass,
         std::wstring const & theObjectInstanceName) = 0;

      // joined; AttributeNotOwned, AttributeNotDefined, ObjectInstanceNotKnown
      virtual void updateAttributeValues(
         ObjectInstanceHandle theObject,
         AttributeHandleValueMap const & theAttributeValues,
         VariableLengthData const & theUserSuppliedTag) = 0;

      // joined; InvalidLogicalTime, AttributeNotOwned, AttributeNotDefined,
      // ObjectInstanceNotKnown
      virtual MessageRetractionHandle updateAttributeValues(
         ObjectInstanceHandle theObject,
         AttributeHandleValueMap const & theAttributeValues,
         VariableLengthData const & theUserSuppliedTag,
         LogicalTime const & theTime) = 0;

      // joined; InteractionParameterNotDefined, InteractionClassNotDefined,
      // InteractionClassNotPublished
      virtual void sendInteraction(
         InteractionClassHandle theInteraction,
         ParameterHandleValueMap const & theParameterValues,
         VariableLengthData const & theUserSuppliedTag) = 0;

      // joined; InvalidLogicalTime, InteractionParameterNotDefined, InteractionClassNotDefined,
      // InteractionClassNotPublished
      virtual MessageRetractionHandle sendInteraction(
         InteractionClassHandle theInteraction,
         ParameterHandleValueMap const & theParameterValues,
         VariableLengthData const & theUserSuppliedTag,
         LogicalTime const & theTime) = 0;

      // joined; ObjectInstanceNotKnown, DeletePrivilegeNotHeld
      virtual void deleteObjectInstance(
         ObjectInstanceHandle theObject,
         VariableLengthData const & theUserSuppliedTag) = 0;

      // joined; InvalidLogicalTime, ObjectInstanceNotKnown, DeletePrivilegeNotHeld
      virtual MessageRetractionHandle deleteObjectInstance(
         ObjectInstanceHandle theObject,
         VariableLengthData const & theUserSuppliedTag,
         LogicalTime const & theTime) = 0;

      // joined; OwnershipAcquisitionPending, FederateOwnsAttributes, ObjectInstanceNotKnown
      virtual void localDeleteObjectInstance(ObjectInstanceHandle theObject) = 0;

      // joined; AttributeNotOwned, AttributeNotDefined, ObjectInstanceNotKnown
      virtual void changeAttributeTransportationType(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes,
         TransportationType theType) = 0;

      // joined; InteractionClassNotPublished, InteractionClassNotDefined
      virtual void changeInteractionTransportationType(
         InteractionClassHandle theClass,
         TransportationType theType) = 0;

      // joined; AttributeNotDefined, ObjectInstanceNotKnown
      virtual void requestAttributeValueUpdate(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes,
         VariableLengthData const & theUserSuppliedTag) = 0;

      // joined; AttributeNotDefined, ObjectClassNotDefined
      virtual void requestAttributeValueUpdate(
         ObjectClassHandle theClass,
         AttributeHandleSet const & theAttributes,
         VariableLengthData const & theUserSuppliedTag) = 0;

      // joined; ObjectInstanceNameInUse, ObjectInstanceNameNotReserved
      virtual void releaseObjectInstanceName(std::wstring const & theObjectInstanceName) = 0;

      // ---- Ownership management -------------------------------------------------------

      // joined; AttributeNotOwned, AttributeNotDefined, ObjectInstanceNotKnown
      virtual void unconditionalAttributeOwnershipDivestiture(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes) = 0;

      // joined; AttributeAlreadyBeingDivested, AttributeNotOwned, AttributeNotDefined,
      // ObjectInstanceNotKnown
      virtual void negotiatedAttributeOwnershipDivestiture(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes,
         VariableLengthData const & theUserSuppliedTag) = 0;

      // joined; NoAcquisitionPending, AttributeDivestitureWasNotRequested, AttributeNotOwned,
      // AttributeNotDefined, ObjectInstanceNotKnown
      virtual void confirmDivestiture(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & confirmedAttributes,
         VariableLengthData const & theUserSuppliedTag) = 0;

      // joined; FederateOwnsAttributes, AttributeNotPublished, AttributeNotDefined,
      // ObjectClassNotPublished, ObjectInstanceNotKnown
      virtual void attributeOwnershipAcquisition(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & desiredAttributes,
         VariableLengthData const & theUserSuppliedTag) = 0;

      // joined; AttributeAlreadyBeingAcquired, FederateOwnsAttributes, AttributeNotPublished,
      // AttributeNotDefined, ObjectClassNotPublished, ObjectInstanceNotKnown
      virtual void attributeOwnershipAcquisitionIfAvailable(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & desiredAttributes) = 0;

      // joined; AttributeNotOwned, AttributeNotDefined, ObjectInstanceNotKnown
      virtual void attributeOwnershipReleaseDenied(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes) = 0;

      // Fills theDivestedAttributes. joined; AttributeNotOwned, AttributeNotDefined,
      // ObjectInstanceNotKnown
      virtual void attributeOwnershipDivestitureIfWanted(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes,
         AttributeHandleSet & theDivestedAttributes) = 0;

      // joined; AttributeDivestitureWasNotRequested, AttributeNotOwned, AttributeNotDefined,
      // ObjectInstanceNotKnown
      virtual void cancelNegotiatedAttributeOwnershipDivestiture(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes) = 0;

      // joined; AttributeAcquisitionWasNotRequested, AttributeAlreadyOwned,
      // AttributeNotDefined, ObjectInstanceNotKnown
      virtual void cancelAttributeOwnershipAcquisition(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes) = 0;

      // joined; AttributeNotDefined, ObjectInstanceNotKnown
      virtual void queryAttributeOwnership(
         ObjectInstanceHandle theObject,
         AttributeHandle theAttribute) = 0;

      // joined; AttributeNotDefined, ObjectInstanceNotKnown
      virtual bool isAttributeOwnedByFederate(
         ObjectInstanceHandle theObject,
         AttributeHandle theAttribute) = 0;

      // ---- Time management ------------------------------------------------------------

      // joined; RequestForTimeRegulationPending, InTimeAdvancingState, InvalidLookahead,
      // TimeRegulationAlreadyEnabled
      virtual void enableTimeRegulation(LogicalTimeInterval const & theLookahead) = 0;

      // joined; TimeRegulationIsNotEnabled
      virtual void disableTimeRegulation() = 0;

      // joined; RequestForTimeConstrainedPending, InTimeAdvancingState,
      // TimeConstrainedAlreadyEnabled
      virtual void enableTimeConstrained() = 0;

      // joined; TimeConstrainedIsNotEnabled
      virtual void disableTimeConstrained() = 0;

      // The five advance requests: joined; RequestForTimeConstrainedPending,
      // RequestForTimeRegulationPending, InTimeAdvancingState, LogicalTimeAlreadyPassed,
      // InvalidLogicalTime
      virtual void timeAdvanceRequest(LogicalTime const & theTime) = 0;

      virtual void timeAdvanceRequestAvailable(LogicalTime const & theTime) = 0;

      virtual void nextMessageRequest(LogicalTime const & theTime) = 0;

      virtual void nextMessageRequestAvailable(LogicalTime const & theTime) = 0;

      virtual void flushQueueRequest(LogicalTime const & theTime) = 0;

      // joined; AsynchronousDeliveryAlreadyEnabled
      virtual void enableAsynchronousDelivery() = 0;

      // joined; AsynchronousDeliveryAlreadyDisabled
      virtual void disableAsynchronousDelivery() = 0;

      // Fills theTime; false when there is no such time. joined
      virtual bool queryGALT(LogicalTime & theTime) = 0;

      // Fills theTime. joined
      virtual void queryLogicalTime(LogicalTime & theTime) = 0;

      // Fills theTime; false when there is no such time. joined
      virtual bool queryLITS(LogicalTime & theTime) = 0;

      // joined; InTimeAdvancingState, InvalidLookahead, TimeRegulationIsNotEnabled
      virtual void modifyLookahead(LogicalTimeInterval const & theLookahead) = 0;

      // Fills the interval. joined; TimeRegulationIsNotEnabled
      virtual void queryLookahead(LogicalTimeInterval & interval) = 0;

      // joined; TimeRegulationIsNotEnabled, InvalidRetractionHandle,
      // MessageCanNoLongerBeRetracted
      virtual void retract(MessageRetractionHandle theHandle) = 0;

      // joined; AttributeNotOwned, AttributeNotDefined, ObjectInstanceNotKnown
      virtual void changeAttributeOrderType(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes,
         OrderType theType) = 0;

      // joined; InteractionClassNotPublished, InteractionClassNotDefined
      virtual void changeInteractionOrderType(
         InteractionClassHandle theClass,
         OrderType theType) = 0;

      // ---- Data distribution management -----------------------------------------------

      // joined; InvalidDimensionHandle
      virtual RegionHandle createRegion(DimensionHandleSet const & theDimensions) = 0;

      // joined; RegionNotCreatedByThisFederate, InvalidRegion
      virtual void commitRegionModifications(RegionHandleSet const & theRegionHandleSet) = 0;

      // joined; RegionInUseForUpdateOrSubscription, RegionNotCreatedByThisFederate,
      // InvalidRegion
      virtual void deleteRegion(RegionHandle theRegion) = 0;

      // joined; InvalidRegionContext, RegionNotCreatedByThisFederate, InvalidRegion,
      // AttributeNotPublished, AttributeNotDefined, ObjectClassNotPublished,
      // ObjectClassNotDefined
      virtual ObjectInstanceHandle registerObjectInstanceWithRegions(
         ObjectClassHandle theClass,
         AttributeHandleSetRegionHandleSetPairVector const &
         theAttributeHandleSetRegionHandleSetPairVector) = 0;

      // As above; also ObjectInstanceNameInUse, ObjectInstanceNameNotReserved
      virtual ObjectInstanceHandle registerObjectInstanceWithRegions(
         ObjectClassHandle theClass,
         AttributeHandleSetRegionHandleSetPairVector const &
         theAttributeHandleSetRegionHandleSetPairVector,
         std::wstring const & theObjectInstanceName) = 0;

      // joined; InvalidRegionContext, RegionNotCreatedByThisFederate, InvalidRegion,
      // AttributeNotDefined, ObjectInstanceNotKnown
      virtual void associateRegionsForUpdates(
         ObjectInstanceHandle theObject,
         AttributeHandleSetRegionHandleSetPairVector const &
         theAttributeHandleSetRegionHandleSetPairVector) = 0;

      // joined; RegionNotCreatedByThisFederate, InvalidRegion, AttributeNotDefined,
      // ObjectInstanceNotKnown
      virtual void unassociateRegionsForUpdates(
         ObjectInstanceHandle theObject,
         AttributeHandleSetRegionHandleSetPairVector const &
         theAttributeHandleSetRegionHandleSetPairVector) = 0;

      // joined; InvalidUpdateRateDesignator, ObjectClassNotDefined, AttributeNotDefined,
      // InvalidRegion, RegionNotCreatedByThisFederate, InvalidRegionContext
      virtual void subscribeObjectClassAttributesWithRegions(
         ObjectClassHandle theClass,
         AttributeHandleSetRegionHandleSetPairVector const &
         theAttributeHandleSetRegionHandleSetPairVector,
         bool active = true,
         std::wstring const & updateRateDesignator = L"") = 0;

      // joined; RegionNotCreatedByThisFederate, InvalidRegion, AttributeNotDefined,
      // ObjectClassNotDefined
      virtual void unsubscribeObjectClassAttributesWithRegions(
         ObjectClassHandle theClass,
         AttributeHandleSetRegionHandleSetPairVector const &
         theAttributeHandleSetRegionHandleSetPairVector) = 0;

      // joined; FederateServiceInvocationsAreBeingReportedViaMOM, InvalidRegionContext,
      // RegionNotCreatedByThisFederate, InvalidRegion, InteractionClassNotDefined
      virtual void subscribeInteractionClassWithRegions(
         InteractionClassHandle theClass,
         RegionHandleSet const & theRegionHandleSet,
         bool active = true) = 0;

      // joined; RegionNotCreatedByThisFederate, InvalidRegion, InteractionClassNotDefined
      virtual void unsubscribeInteractionClassWithRegions(
         InteractionClassHandle theClass,
         RegionHandleSet const & theRegionHandleSet) = 0;

      // joined; InvalidRegionContext, RegionNotCreatedByThisFederate, InvalidRegion,
      // InteractionParameterNotDefined, InteractionClassNotPublished,
      // InteractionClassNotDefined
      virtual void sendInteractionWithRegions(
         InteractionClassHandle theInteraction,
         ParameterHandleValueMap const & theParameterValues,
         RegionHandleSet const & theRegionHandleSet,
         VariableLengthData const & theUserSuppliedTag) = 0;

      // As above; also InvalidLogicalTime
      virtual MessageRetractionHandle sendInteractionWithRegions(
         InteractionClassHandle theInteraction,
         ParameterHandleValueMap const & theParameterValues,
         RegionHandleSet const & theRegionHandleSet,
         VariableLengthData const & theUserSuppliedTag,
         LogicalTime const & theTime) = 0;

      // joined; InvalidRegionContext, RegionNotCreatedByThisFederate, InvalidRegion,
      // AttributeNotDefined, ObjectClassNotDefined
      virtual void requestAttributeValueUpdateWithRegions(
         ObjectClassHandle theClass,
         AttributeHandleSetRegionHandleSetPairVector const & theSet,
         VariableLengthData const & theUserSuppliedTag) = 0;

      // ---- Support services -----------------------------------------------------------

      // member; NameNotFound
      virtual ObjectClassHandle getObjectClassHandle(std::wstring const & theName) = 0;

      // member; InvalidObjectClassHandle
      virtual std::wstring getObjectClassName(ObjectClassHandle theHandle) = 0;

      // member; NameNotFound, InvalidObjectClassHandle
      virtual AttributeHandle getAttributeHandle(
         ObjectClassHandle whichClass,
         std::wstring const & theAttributeName) = 0;

      // member; AttributeNotDefined, InvalidAttributeHandle, InvalidObjectClassHandle
      virtual std::wstring getAttributeName(
         ObjectClassHandle whichClass,
         AttributeHandle theHandle) = 0;

      // member; NameNotFound
      virtual InteractionClassHandle getInteractionClassHandle(std::wstring const & theName) = 0;

      // member; InvalidInteractionClassHandle
      virtual std::wstring getInteractionClassName(InteractionClassHandle theHandle) = 0;

      // member; NameNotFound, InvalidInteractionClassHandle
      virtual ParameterHandle getParameterHandle(
         InteractionClassHandle whichClass,
         std::wstring const & theName) = 0;

      // member; InteractionParameterNotDefined, InvalidParameterHandle,
      // InvalidInteractionClassHandle
      virtual std::wstring getParameterName(
         InteractionClassHandle whichClass,
         ParameterHandle theHandle) = 0;

      // member; ObjectInstanceNotKnown
      virtual ObjectInstanceHandle getObjectInstanceHandle(std::wstring const & theName) = 0;

      // member; ObjectInstanceNotKnown
      virtual std::wstring getObjectInstanceName(ObjectInstanceHandle theHandle) = 0;

      // member; NameNotFound
      virtual DimensionHandle getDimensionHandle(std::wstring const & theName) = 0;

      // member; InvalidDimensionHandle
      virtual std::wstring getDimensionName(DimensionHandle theHandle) = 0;

      // member; InvalidDimensionHandle
      virtual unsigned long getDimensionUpperBound(DimensionHandle theHandle) = 0;

      // member; AttributeNotDefined, InvalidAttributeHandle, InvalidObjectClassHandle
      virtual DimensionHandleSet getAvailableDimensionsForClassAttribute(
         ObjectClassHandle theClass,
         AttributeHandle theHandle) = 0;

      // member; ObjectInstanceNotKnown
      virtual ObjectClassHandle getKnownObjectClassHandle(ObjectInstanceHandle theObject) = 0;

      // member; InvalidInteractionClassHandle
      virtual DimensionHandleSet getAvailableDimensionsForInteractionClass(
         InteractionClassHandle theClass) = 0;

      // member; InvalidTransportationName
      virtual TransportationType getTransportationType(std::wstring const & transportationName) = 0;

      // member; InvalidTransportationType
      virtual std::wstring getTransportationName(TransportationType transportationType) = 0;

      // member; InvalidOrderName
      virtual OrderType getOrderType(std::wstring const & orderName) = 0;

      // member; InvalidOrderType
      virtual std::wstring getOrderName(OrderType orderType) = 0;

      // joined; ObjectClassRelevanceAdvisorySwitchIsOn
      virtual void enableObjectClassRelevanceAdvisorySwitch() = 0;

      // joined; ObjectClassRelevanceAdvisorySwitchIsOff
      virtual void disableObjectClassRelevanceAdvisorySwitch() = 0;

      // joined; AttributeRelevanceAdvisorySwitchIsOn
      virtual void enableAttributeRelevanceAdvisorySwitch() = 0;

      // joined; AttributeRelevanceAdvisorySwitchIsOff
      virtual void disableAttributeRelevanceAdvisorySwitch() = 0;

      // joined; AttributeScopeAdvisorySwitchIsOn
      virtual void enableAttributeScopeAdvisorySwitch() = 0;

      // joined; AttributeScopeAdvisorySwitchIsOff
      virtual void disableAttributeScopeAdvisorySwitch() = 0;

      // joined; InteractionRelevanceAdvisorySwitchIsOn
      virtual void enableInteractionRelevanceAdvisorySwitch() = 0;

      // joined; InteractionRelevanceAdvisorySwitchIsOff
      virtual void disableInteractionRelevanceAdvisorySwitch() = 0;

      // joined; InvalidRegion
      virtual DimensionHandleSet getDimensionHandleSet(RegionHandle theRegionHandle) = 0;

      // joined; RegionDoesNotContainSpecifiedDimension, InvalidRegion
      virtual RangeBounds getRangeBounds(
         RegionHandle theRegionHandle,
         DimensionHandle theDimensionHandle) = 0;

      // joined; InvalidRangeBound, RegionDoesNotContainSpecifiedDimension,
      // RegionNotCreatedByThisFederate, InvalidRegion
      virtual void setRangeBounds(
         RegionHandle theRegionHandle,
         DimensionHandle theDimensionHandle,
         RangeBounds const & theRangeBounds) = 0;

      // member; InvalidFederateHandle
      virtual unsigned long normalizeFederateHandle(FederateHandle theFederateHandle) = 0;

      // member; InvalidServiceGroup
      virtual unsigned long normalizeServiceGroup(ServiceGroupIndicator theServiceGroup) = 0;

      // Delivers callbacks on the calling thread; true when more are ready. member
      virtual bool evokeCallback(double approximateMinimumTimeInSeconds) = 0;

      virtual bool evokeMultipleCallbacks(
         double approximateMinimumTimeInSeconds,
         double approximateMaximumTimeInSeconds) = 0;

      // joined
      virtual void enableCallbacks() = 0;

      // joined
      virtual void disableCallbacks() = 0;

      // member; InvalidUpdateRateDesignator
      virtual double getUpdateRateValue(std::wstring const & updateRateDesignator) = 0;

      // member; AttributeNotDefined, ObjectInstanceNotKnown
      virtual double getUpdateRateValueForAttribute(
         ObjectInstanceHandle theObject,
         AttributeHandle theAttribute) = 0;

      // member; NameNotFound
      virtual FederateHandle getFederateHandle(std::wstring const & theName) = 0;

      // member; FederateHandleNotKnown, InvalidFederateHandle
      virtual std::wstring getFederateName(FederateHandle theHandle) = 0;

      // The handles from their encoded values: member; CouldNotDecode
      virtual FederateHandle decodeFederateHandle(VariableLengthData const & encodedValue) const = 0;

      virtual ObjectClassHandle decodeObjectClassHandle(VariableLengthData const & encodedValue) const = 0;

      virtual InteractionClassHandle decodeInteractionClassHandle(
         VariableLengthData const & encodedValue) const = 0;

      virtual ObjectInstanceHandle decodeObjectInstanceHandle(
         VariableLengthData const & encodedValue) const = 0;

      virtual AttributeHandle decodeAttributeHandle(VariableLengthData const & encodedValue) const = 0;

      virtual ParameterHandle decodeParameterHandle(VariableLengthData const & encodedValue) const = 0;

      virtual DimensionHandle decodeDimensionHandle(VariableLengthData const & encodedValue) const = 0;

      virtual MessageRetractionHandle decodeMessageRetractionHandle(
         VariableLengthData const & encodedValue) const = 0;

      virtual RegionHandle decodeRegionHandle(VariableLengthData const & encodedValue) const = 0;
   };
}

#endif  // RTI1516_RTIambassador_h
