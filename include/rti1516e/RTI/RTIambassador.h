// IEEE 1516.1-2010 federate interface: the RTI ambassador, through which a federate calls
// the RTI's services.
#ifndef RTI_RTIambassador_h
#define RTI_RTIambassador_h

#include <RTI/SpecificConfig.h>
#include <RTI/Enums.h>
#include <RTI/Exception.h>
#include <RTI/Handle.h>
#include <RTI/LogicalTime.h>
#include <RTI/LogicalTimeFactory.h>
#include <RTI/LogicalTimeInterval.h>
#include <RTI/RangeBounds.h>
#include <RTI/Typedefs.h>
#include <RTI/VariableLengthData.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace rti1516e
{
   class FederateAmbassador;

   // Made only by RTIambassadorFactory. Compiled federates call the services through their
   // virtual-table slots, so the order of the declarations below is part of the interface
   // and must never change. The comment over each service lists the exceptions it may
   // throw; no other exception of the interface leaves it.
   class RTI_EXPORT RTIambassador
   {
   protected:
      RTIambassador() noexcept;

   public:
      virtual ~RTIambassador();

      ////////////////////////////////////
      // Federation Management Services //
      ////////////////////////////////////

      // Throws ConnectionFailed, InvalidLocalSettingsDesignator, UnsupportedCallbackModel,
      // AlreadyConnected, CallNotAllowedFromWithinCallback, RTIinternalError.
      virtual void connect(
         FederateAmbassador & federateAmbassador,
         CallbackModel theCallbackModel,
         std::wstring const & localSettingsDesignator = L"") = 0;

      // Throws FederateIsExecutionMember, CallNotAllowedFromWithinCallback, RTIinternalError.
      virtual void disconnect() = 0;

      // Throws CouldNotCreateLogicalTimeFactory, InconsistentFDD, ErrorReadingFDD,
      // CouldNotOpenFDD, FederationExecutionAlreadyExists, NotConnected, RTIinternalError.
      virtual void createFederationExecution(
         std::wstring const & federationExecutionName,
         std::wstring const & fomModule,
         std::wstring const & logicalTimeImplementationName = L"") = 0;

      // Throws CouldNotCreateLogicalTimeFactory, InconsistentFDD, ErrorReadingFDD,
      // CouldNotOpenFDD, FederationExecutionAlreadyExists, NotConnected, RTIinternalError.
      virtual void createFederationExecution(
         std::wstring const & federationExecutionName,
         std::vector< std::wstring > const & fomModules,
         std::wstring const & logicalTimeImplementationName = L"") = 0;

      // Throws CouldNotCreateLogicalTimeFactory, InconsistentFDD, ErrorReadingFDD,
      // CouldNotOpenFDD, DesignatorIsHLAstandardMIM, ErrorReadingMIM, CouldNotOpenMIM,
      // FederationExecutionAlreadyExists, NotConnected, RTIinternalError.
      virtual void createFederationExecutionWithMIM(
         std::wstring const & federationExecutionName,
         std::vector< std::wstring > const & fomModules,
         std::wstring const & mimModule,
         std::wstring const & logicalTimeImplementationName = L"") = 0;

      // Throws FederatesCurrentlyJoined, FederationExecutionDoesNotExist, NotConnected,
      // RTIinternalError.
      virtual void destroyFederationExecution(
         std::wstring const & federationExecutionName) = 0;

      // Throws NotConnected, RTIinternalError.
      virtual void listFederationExecutions() = 0;

      // Throws CouldNotCreateLogicalTimeFactory, FederationExecutionDoesNotExist,
      // InconsistentFDD, ErrorReadingFDD, CouldNotOpenFDD, SaveInProgress, RestoreInProgress,
      // FederateAlreadyExecutionMember, NotConnected, CallNotAllowedFromWithinCallback,
      // RTIinternalError.
      virtual FederateHandle joinFederationExecution(
         std::wstring const & federateType,
         std::wstring const & federationExecutionName,
         std::vector< std::wstring > const & additionalFomModules =
            std::vector< std::wstring >()) = 0;

      // Throws CouldNotCreateLogicalTimeFactory, FederateNameAlreadyInUse,
      // FederationExecutionDoesNotExist, InconsistentFDD, ErrorReadingFDD, CouldNotOpenFDD,
      // SaveInProgress, RestoreInProgress, FederateAlreadyExecutionMember, NotConnected,
      // CallNotAllowedFromWithinCallback, RTIinternalError.
      virtual FederateHandle joinFederationExecution(
         std::wstring const & federateName,
         std::wstring const & federateType,
         std::wstring const & federationExecutionName,
         std::vector< std::wstring > const & additionalFomModules =
            std::vector< std::wstring >()) = 0;

      // Throws InvalidResignAction, OwnershipAcquisitionPending, FederateOwnsAttributes,
      // FederateNotExecutionMember, NotConnected, CallNotAllowedFromWithinCallback,
      // RTIinternalError.
      virtual void resignFederationExecution(ResignAction resignAction) = 0;

      // Throws SaveInProgress, RestoreInProgress, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual void registerFederationSynchronizationPoint(
         std::wstring const & label,
         VariableLengthData const & theUserSuppliedTag) = 0;

      // Throws InvalidFederateHandle, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void registerFederationSynchronizationPoint(
         std::wstring const & label,
         VariableLengthData const & theUserSuppliedTag,
         FederateHandleSet const & synchronizationSet) = 0;

      // Throws SynchronizationPointLabelNotAnnounced, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void synchronizationPointAchieved(
         std::wstring const & label,
         bool successfully = true) = 0;

      // Throws SaveInProgress, RestoreInProgress, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual void requestFederationSave(std::wstring const & label) = 0;

      // Throws LogicalTimeAlreadyPassed, InvalidLogicalTime, FederateUnableToUseTime,
      // SaveInProgress, RestoreInProgress, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual void requestFederationSave(
         std::wstring const & label,
         LogicalTime const & theTime) = 0;

      // Throws SaveNotInitiated, RestoreInProgress, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual void federateSaveBegun() = 0;

      // Throws FederateHasNotBegunSave, RestoreInProgress, FederateNotExecutionMember,
      // NotConnected, RTIinternalError.
      virtual void federateSaveComplete() = 0;

      // Throws FederateHasNotBegunSave, RestoreInProgress, FederateNotExecutionMember,
      // NotConnected, RTIinternalError.
      virtual void federateSaveNotComplete() = 0;

      // Throws SaveNotInProgress, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void abortFederationSave() = 0;

      // Throws RestoreInProgress, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void queryFederationSaveStatus() = 0;

      // Throws SaveInProgress, RestoreInProgress, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual void requestFederationRestore(std::wstring const & label) = 0;

      // Throws RestoreNotRequested, SaveInProgress, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual void federateRestoreComplete() = 0;

      // Throws RestoreNotRequested, SaveInProgress, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual void federateRestoreNotComplete() = 0;

      // Throws RestoreNotInProgress, SaveInProgress, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual void abortFederationRestore() = 0;

      // Throws SaveInProgress, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void queryFederationRestoreStatus() = 0;

      /////////////////////////////////////
      // Declaration Management Services //
      /////////////////////////////////////

      // Throws AttributeNotDefined, ObjectClassNotDefined, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void publishObjectClassAttributes(
         ObjectClassHandle theClass,
         AttributeHandleSet const & attributeList) = 0;

      // Throws OwnershipAcquisitionPending, ObjectClassNotDefined, SaveInProgress,
      // RestoreInProgress, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void unpublishObjectClass(ObjectClassHandle theClass) = 0;

      // Throws OwnershipAcquisitionPending, AttributeNotDefined, ObjectClassNotDefined,
      // SaveInProgress, RestoreInProgress, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual void unpublishObjectClassAttributes(
         ObjectClassHandle theClass,
         AttributeHandleSet const & attributeList) = 0;

      // Throws InteractionClassNotDefined, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void publishInteractionClass(InteractionClassHandle theInteraction) = 0;

      // Throws InteractionClassNotDefined, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void unpublishInteractionClass(InteractionClassHandle theInteraction) = 0;

      // Throws AttributeNotDefined, ObjectClassNotDefined, InvalidUpdateRateDesignator,
      // SaveInProgress, RestoreInProgress, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual void subscribeObjectClassAttributes(
         ObjectClassHandle theClass,
         AttributeHandleSet const & attributeList,
         bool active = true,
         std::wstring const & updateRateDesignator = L"") = 0;

      // Throws ObjectClassNotDefined, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void unsubscribeObjectClass(ObjectClassHandle theClass) = 0;

      // Throws AttributeNotDefined, ObjectClassNotDefined, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void unsubscribeObjectClassAttributes(
         ObjectClassHandle theClass,
         AttributeHandleSet const & attributeList) = 0;

      // Throws FederateServiceInvocationsAreBeingReportedViaMOM, InteractionClassNotDefined,
      // SaveInProgress, RestoreInProgress, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual void subscribeInteractionClass(
         InteractionClassHandle theClass,
         bool active = true) = 0;

      // Throws InteractionClassNotDefined, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void unsubscribeInteractionClass(InteractionClassHandle theClass) = 0;

      ////////////////////////////////
      // Object Management Services //
      ////////////////////////////////

      // Throws IllegalName, SaveInProgress, RestoreInProgress, FederateNotExecutionMember,
      // NotConnected, RTIinternalError.
      virtual void reserveObjectInstanceName(std::wstring const & theObjectInstanceName) = 0;

      // Throws ObjectInstanceNameNotReserved, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void releaseObjectInstanceName(std::wstring const & theObjectInstanceName) = 0;

      // Throws IllegalName, NameSetWasEmpty, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void reserveMultipleObjectInstanceName(
         std::set< std::wstring > const & theObjectInstanceNames) = 0;

      // Throws ObjectInstanceNameNotReserved, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void releaseMultipleObjectInstanceName(
         std::set< std::wstring > const & theObjectInstanceNames) = 0;

      // Throws ObjectClassNotPublished, ObjectClassNotDefined, SaveInProgress,
      // RestoreInProgress, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual ObjectInstanceHandle registerObjectInstance(ObjectClassHandle theClass) = 0;

      // Throws ObjectInstanceNameInUse, ObjectInstanceNameNotReserved,
      // ObjectClassNotPublished, ObjectClassNotDefined, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual ObjectInstanceHandle registerObjectInstance(
         ObjectClassHandle theClass,
         std::wstring const & theObjectInstanceName) = 0;

      // Throws AttributeNotOwned, AttributeNotDefined, ObjectInstanceNotKnown, SaveInProgress,
      // RestoreInProgress, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void updateAttributeValues(
         ObjectInstanceHandle theObject,
         AttributeHandleValueMap const & theAttributeValues,
         VariableLengthData const & theUserSuppliedTag) = 0;

      // Throws InvalidLogicalTime, AttributeNotOwned, AttributeNotDefined,
      // ObjectInstanceNotKnown, SaveInProgress, RestoreInProgress, FederateNotExecutionMember,
      // NotConnected, RTIinternalError.
      virtual MessageRetractionHandle updateAttributeValues(
         ObjectInstanceHandle theObject,
         AttributeHandleValueMap const & theAttributeValues,
         VariableLengthData const & theUserSuppliedTag,
         LogicalTime const & theTime) = 0;

      // Throws InteractionClassNotPublished, InteractionParameterNotDefined,
      // InteractionClassNotDefined, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void sendInteraction(
         InteractionClassHandle theInteraction,
         ParameterHandleValueMap const & theParameterValues,
         VariableLengthData const & theUserSuppliedTag) = 0;

      // Throws InvalidLogicalTime, InteractionClassNotPublished,
      // InteractionParameterNotDefined, InteractionClassNotDefined, SaveInProgress,
      // RestoreInProgress, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual MessageRetractionHandle sendInteraction(
         InteractionClassHandle theInteraction,
         ParameterHandleValueMap const & theParameterValues,
         VariableLengthData const & theUserSuppliedTag,
         LogicalTime const & theTime) = 0;

      // Throws DeletePrivilegeNotHeld, ObjectInstanceNotKnown, SaveInProgress,
      // RestoreInProgress, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void deleteObjectInstance(
         ObjectInstanceHandle theObject,
         VariableLengthData const & theUserSuppliedTag) = 0;

      // Throws InvalidLogicalTime, DeletePrivilegeNotHeld, ObjectInstanceNotKnown,
      // SaveInProgress, RestoreInProgress, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual MessageRetractionHandle deleteObjectInstance(
         ObjectInstanceHandle theObject,
         VariableLengthData const & theUserSuppliedTag,
         LogicalTime const & theTime) = 0;

      // Throws OwnershipAcquisitionPending, FederateOwnsAttributes, ObjectInstanceNotKnown,
      // SaveInProgress, RestoreInProgress, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual void localDeleteObjectInstance(ObjectInstanceHandle theObject) = 0;

      // Throws AttributeNotDefined, ObjectInstanceNotKnown, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void requestAttributeValueUpdate(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes,
         VariableLengthData const & theUserSuppliedTag) = 0;

      // Throws AttributeNotDefined, ObjectClassNotDefined, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void requestAttributeValueUpdate(
         ObjectClassHandle theClass,
         AttributeHandleSet const & theAttributes,
         VariableLengthData const & theUserSuppliedTag) = 0;

      // Throws AttributeAlreadyBeingChanged, AttributeNotOwned, AttributeNotDefined,
      // ObjectInstanceNotKnown, InvalidTransportationType, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void requestAttributeTransportationTypeChange(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes,
         TransportationType theType) = 0;

      // Throws AttributeNotDefined, ObjectInstanceNotKnown, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void queryAttributeTransportationType(
         ObjectInstanceHandle theObject,
         AttributeHandle theAttribute) = 0;

      // Throws InteractionClassAlreadyBeingChanged, InteractionClassNotPublished,
      // InteractionClassNotDefined, InvalidTransportationType, SaveInProgress,
      // RestoreInProgress, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void requestInteractionTransportationTypeChange(
         InteractionClassHandle theClass,
         TransportationType theType) = 0;

      // Throws InteractionClassNotDefined, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void queryInteractionTransportationType(
         FederateHandle theFederate,
         InteractionClassHandle theInteraction) = 0;

      ///////////////////////////////////
      // Ownership Management Services //
      ///////////////////////////////////

      // Throws AttributeNotOwned, AttributeNotDefined, ObjectInstanceNotKnown, SaveInProgress,
      // RestoreInProgress, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void unconditionalAttributeOwnershipDivestiture(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes) = 0;

      // Throws AttributeAlreadyBeingDivested, AttributeNotOwned, AttributeNotDefined,
      // ObjectInstanceNotKnown, SaveInProgress, RestoreInProgress, FederateNotExecutionMember,
      // NotConnected, RTIinternalError.
      virtual void negotiatedAttributeOwnershipDivestiture(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes,
         VariableLengthData const & theUserSuppliedTag) = 0;

      // Throws NoAcquisitionPending, AttributeDivestitureWasNotRequested, AttributeNotOwned,
      // AttributeNotDefined, ObjectInstanceNotKnown, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void confirmDivestiture(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & confirmedAttributes,
         VariableLengthData const & theUserSuppliedTag) = 0;

      // Throws AttributeNotPublished, ObjectClassNotPublished, FederateOwnsAttributes,
      // AttributeNotDefined, ObjectInstanceNotKnown, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void attributeOwnershipAcquisition(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & desiredAttributes,
         VariableLengthData const & theUserSuppliedTag) = 0;

      // Throws AttributeAlreadyBeingAcquired, AttributeNotPublished, ObjectClassNotPublished,
      // FederateOwnsAttributes, AttributeNotDefined, ObjectInstanceNotKnown, SaveInProgress,
      // RestoreInProgress, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void attributeOwnershipAcquisitionIfAvailable(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & desiredAttributes) = 0;

      // Throws AttributeNotOwned, AttributeNotDefined, ObjectInstanceNotKnown, SaveInProgress,
      // RestoreInProgress, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void attributeOwnershipReleaseDenied(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes) = 0;

      // Fills theDivestedAttributes with the attributes divested by this call.
      // Throws AttributeNotOwned, AttributeNotDefined, ObjectInstanceNotKnown, SaveInProgress,
      // RestoreInProgress, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void attributeOwnershipDivestitureIfWanted(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes,
         AttributeHandleSet & theDivestedAttributes) = 0;

      // Throws AttributeDivestitureWasNotRequested, AttributeNotOwned, AttributeNotDefined,
      // ObjectInstanceNotKnown, SaveInProgress, RestoreInProgress, FederateNotExecutionMember,
      // NotConnected, RTIinternalError.
      virtual void cancelNegotiatedAttributeOwnershipDivestiture(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes) = 0;

      // Throws AttributeAcquisitionWasNotRequested, AttributeAlreadyOwned,
      // AttributeNotDefined, ObjectInstanceNotKnown, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void cancelAttributeOwnershipAcquisition(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes) = 0;

      // Throws AttributeNotDefined, ObjectInstanceNotKnown, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void queryAttributeOwnership(
         ObjectInstanceHandle theObject,
         AttributeHandle theAttribute) = 0;

      // Throws AttributeNotDefined, ObjectInstanceNotKnown, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual bool isAttributeOwnedByFederate(
         ObjectInstanceHandle theObject,
         AttributeHandle theAttribute) = 0;

      //////////////////////////////
      // Time Management Services //
      //////////////////////////////

      // Throws InvalidLookahead, InTimeAdvancingState, RequestForTimeRegulationPending,
      // TimeRegulationAlreadyEnabled, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void enableTimeRegulation(LogicalTimeInterval const & theLookahead) = 0;

      // Throws TimeRegulationIsNotEnabled, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void disableTimeRegulation() = 0;

      // Throws InTimeAdvancingState, RequestForTimeConstrainedPending,
      // TimeConstrainedAlreadyEnabled, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void enableTimeConstrained() = 0;

      // Throws TimeConstrainedIsNotEnabled, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void disableTimeConstrained() = 0;

      // Throws LogicalTimeAlreadyPassed, InvalidLogicalTime, InTimeAdvancingState,
      // RequestForTimeRegulationPending, RequestForTimeConstrainedPending, SaveInProgress,
      // RestoreInProgress, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void timeAdvanceRequest(LogicalTime const & theTime) = 0;

      // Throws LogicalTimeAlreadyPassed, InvalidLogicalTime, InTimeAdvancingState,
      // RequestForTimeRegulationPending, RequestForTimeConstrainedPending, SaveInProgress,
      // RestoreInProgress, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void timeAdvanceRequestAvailable(LogicalTime const & theTime) = 0;

      // Throws LogicalTimeAlreadyPassed, InvalidLogicalTime, InTimeAdvancingState,
      // RequestForTimeRegulationPending, RequestForTimeConstrainedPending, SaveInProgress,
      // RestoreInProgress, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void nextMessageRequest(LogicalTime const & theTime) = 0;

      // Throws LogicalTimeAlreadyPassed, InvalidLogicalTime, InTimeAdvancingState,
      // RequestForTimeRegulationPending, RequestForTimeConstrainedPending, SaveInProgress,
      // RestoreInProgress, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void nextMessageRequestAvailable(LogicalTime const & theTime) = 0;

      // Throws LogicalTimeAlreadyPassed, InvalidLogicalTime, InTimeAdvancingState,
      // RequestForTimeRegulationPending, RequestForTimeConstrainedPending, SaveInProgress,
      // RestoreInProgress, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void flushQueueRequest(LogicalTime const & theTime) = 0;

      // Throws AsynchronousDeliveryAlreadyEnabled, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void enableAsynchronousDelivery() = 0;

      // Throws AsynchronousDeliveryAlreadyDisabled, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void disableAsynchronousDelivery() = 0;

      // True and theTime set when the greatest available logical time is defined; false and
      // theTime untouched otherwise.
      // Throws SaveInProgress, RestoreInProgress, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual bool queryGALT(LogicalTime & theTime) = 0;

      // Throws SaveInProgress, RestoreInProgress, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual void queryLogicalTime(LogicalTime & theTime) = 0;

      // True and theTime set when the least incoming time stamp is defined; false and theTime
      // untouched otherwise.
      // Throws SaveInProgress, RestoreInProgress, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual bool queryLITS(LogicalTime & theTime) = 0;

      // Throws InvalidLookahead, InTimeAdvancingState, TimeRegulationIsNotEnabled,
      // SaveInProgress, RestoreInProgress, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual void modifyLookahead(LogicalTimeInterval const & theLookahead) = 0;

      // Throws TimeRegulationIsNotEnabled, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void queryLookahead(LogicalTimeInterval & interval) = 0;

      // Throws MessageCanNoLongerBeRetracted, InvalidMessageRetractionHandle,
      // TimeRegulationIsNotEnabled, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void retract(MessageRetractionHandle theHandle) = 0;

      // Throws AttributeNotOwned, AttributeNotDefined, ObjectInstanceNotKnown, SaveInProgress,
      // RestoreInProgress, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void changeAttributeOrderType(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes,
         OrderType theType) = 0;

      // Throws InteractionClassNotPublished, InteractionClassNotDefined, SaveInProgress,
      // RestoreInProgress, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void changeInteractionOrderType(
         InteractionClassHandle theClass,
         OrderType theType) = 0;

      ///////////////////////////////////////////
      // Data Distribution Management Services //
      ///////////////////////////////////////////

      // Throws InvalidDimensionHandle, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual RegionHandle createRegion(DimensionHandleSet const & theDimensions) = 0;

      // Throws RegionNotCreatedByThisFederate, InvalidRegion, SaveInProgress,
      // RestoreInProgress, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void commitRegionModifications(RegionHandleSet const & theRegionHandleSet) = 0;

      // Throws RegionInUseForUpdateOrSubscription, RegionNotCreatedByThisFederate,
      // InvalidRegion, SaveInProgress, RestoreInProgress, FederateNotExecutionMember,
      // NotConnected, RTIinternalError.
      virtual void deleteRegion(RegionHandle const & theRegion) = 0;

      // Throws InvalidRegionContext, RegionNotCreatedByThisFederate, InvalidRegion,
      // AttributeNotPublished, ObjectClassNotPublished, AttributeNotDefined,
      // ObjectClassNotDefined, SaveInProgress, RestoreInProgress, FederateNotExecutionMember,
      // NotConnected, RTIinternalError.
      virtual ObjectInstanceHandle registerObjectInstanceWithRegions(
         ObjectClassHandle theClass,
         AttributeHandleSetRegionHandleSetPairVector const &
            theAttributeHandleSetRegionHandleSetPairVector) = 0;

      // Throws ObjectInstanceNameInUse, ObjectInstanceNameNotReserved, InvalidRegionContext,
      // RegionNotCreatedByThisFederate, InvalidRegion, AttributeNotPublished,
      // ObjectClassNotPublished, AttributeNotDefined, ObjectClassNotDefined, SaveInProgress,
      // RestoreInProgress, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual ObjectInstanceHandle registerObjectInstanceWithRegions(
         ObjectClassHandle theClass,
         AttributeHandleSetRegionHandleSetPairVector const &
            theAttributeHandleSetRegionHandleSetPairVector,
         std::wstring const & theObjectInstanceName) = 0;

      // Throws InvalidRegionContext, RegionNotCreatedByThisFederate, InvalidRegion,
      // AttributeNotDefined, ObjectInstanceNotKnown, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void associateRegionsForUpdates(
         ObjectInstanceHandle theObject,
         AttributeHandleSetRegionHandleSetPairVector const &
            theAttributeHandleSetRegionHandleSetPairVector) = 0;

      // Throws RegionNotCreatedByThisFederate, InvalidRegion, AttributeNotDefined,
      // ObjectInstanceNotKnown, SaveInProgress, RestoreInProgress, FederateNotExecutionMember,
      // NotConnected, RTIinternalError.
      virtual void unassociateRegionsForUpdates(
         ObjectInstanceHandle theObject,
         AttributeHandleSetRegionHandleSetPairVector const &
            theAttributeHandleSetRegionHandleSetPairVector) = 0;

      // Throws InvalidRegionContext, RegionNotCreatedByThisFederate, InvalidRegion,
      // AttributeNotDefined, ObjectClassNotDefined, InvalidUpdateRateDesignator,
      // SaveInProgress, RestoreInProgress, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual void subscribeObjectClassAttributesWithRegions(
         ObjectClassHandle theClass,
         AttributeHandleSetRegionHandleSetPairVector const &
            theAttributeHandleSetRegionHandleSetPairVector,
         bool active = true,
         std::wstring const & updateRateDesignator = L"") = 0;

      // Throws RegionNotCreatedByThisFederate, InvalidRegion, AttributeNotDefined,
      // ObjectClassNotDefined, SaveInProgress, RestoreInProgress, FederateNotExecutionMember,
      // NotConnected, RTIinternalError.
      virtual void unsubscribeObjectClassAttributesWithRegions(
         ObjectClassHandle theClass,
         AttributeHandleSetRegionHandleSetPairVector const &
            theAttributeHandleSetRegionHandleSetPairVector) = 0;

      // Throws FederateServiceInvocationsAreBeingReportedViaMOM, InvalidRegionContext,
      // RegionNotCreatedByThisFederate, InvalidRegion, InteractionClassNotDefined,
      // SaveInProgress, RestoreInProgress, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual void subscribeInteractionClassWithRegions(
         InteractionClassHandle theClass,
         RegionHandleSet const & theRegionHandleSet,
         bool active = true) = 0;

      // Throws RegionNotCreatedByThisFederate, InvalidRegion, InteractionClassNotDefined,
      // SaveInProgress, RestoreInProgress, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual void unsubscribeInteractionClassWithRegions(
         InteractionClassHandle theClass,
         RegionHandleSet const & theRegionHandleSet) = 0;

      // Throws InvalidRegionContext, RegionNotCreatedByThisFederate, InvalidRegion,
      // InteractionClassNotPublished, InteractionParameterNotDefined,
      // InteractionClassNotDefined, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void sendInteractionWithRegions(
         InteractionClassHandle theInteraction,
         ParameterHandleValueMap const & theParameterValues,
         RegionHandleSet const & theRegionHandleSet,
         VariableLengthData const & theUserSuppliedTag) = 0;

      // Throws InvalidLogicalTime, InvalidRegionContext, RegionNotCreatedByThisFederate,
      // InvalidRegion, InteractionClassNotPublished, InteractionParameterNotDefined,
      // InteractionClassNotDefined, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual MessageRetractionHandle sendInteractionWithRegions(
         InteractionClassHandle theInteraction,
         ParameterHandleValueMap const & theParameterValues,
         RegionHandleSet const & theRegionHandleSet,
         VariableLengthData const & theUserSuppliedTag,
         LogicalTime const & theTime) = 0;

      // Throws InvalidRegionContext, RegionNotCreatedByThisFederate, InvalidRegion,
      // AttributeNotDefined, ObjectClassNotDefined, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void requestAttributeValueUpdateWithRegions(
         ObjectClassHandle theClass,
         AttributeHandleSetRegionHandleSetPairVector const & theSet,
         VariableLengthData const & theUserSuppliedTag) = 0;

      //////////////////////////
      // RTI Support Services //
      //////////////////////////

      // Throws FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual ResignAction getAutomaticResignDirective() = 0;

      // Throws InvalidResignAction, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual void setAutomaticResignDirective(ResignAction resignAction) = 0;

      // Throws NameNotFound, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual FederateHandle getFederateHandle(std::wstring const & theName) = 0;

      // Throws InvalidFederateHandle, FederateHandleNotKnown, FederateNotExecutionMember,
      // NotConnected, RTIinternalError.
      virtual std::wstring getFederateName(FederateHandle theHandle) = 0;

      // Throws NameNotFound, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual ObjectClassHandle getObjectClassHandle(std::wstring const & theName) = 0;

      // Throws InvalidObjectClassHandle, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual std::wstring getObjectClassName(ObjectClassHandle theHandle) = 0;

      // Throws ObjectInstanceNotKnown, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual ObjectClassHandle getKnownObjectClassHandle(ObjectInstanceHandle theObject) = 0;

      // Throws ObjectInstanceNotKnown, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual ObjectInstanceHandle getObjectInstanceHandle(
         std::wstring const & theName) = 0;

      // Throws ObjectInstanceNotKnown, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual std::wstring getObjectInstanceName(ObjectInstanceHandle theHandle) = 0;

      // Throws NameNotFound, InvalidObjectClassHandle, FederateNotExecutionMember,
      // NotConnected, RTIinternalError.
      virtual AttributeHandle getAttributeHandle(
         ObjectClassHandle whichClass,
         std::wstring const & theAttributeName) = 0;

      // Throws AttributeNotDefined, InvalidAttributeHandle, InvalidObjectClassHandle,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual std::wstring getAttributeName(
         ObjectClassHandle whichClass,
         AttributeHandle theHandle) = 0;

      // Throws InvalidUpdateRateDesignator, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual double getUpdateRateValue(std::wstring const & updateRateDesignator) = 0;

      // Throws ObjectInstanceNotKnown, AttributeNotDefined, FederateNotExecutionMember,
      // NotConnected, RTIinternalError.
      virtual double getUpdateRateValueForAttribute(
         ObjectInstanceHandle theObject,
         AttributeHandle theAttribute) = 0;

      // Throws NameNotFound, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual InteractionClassHandle getInteractionClassHandle(
         std::wstring const & theName) = 0;

      // Throws InvalidInteractionClassHandle, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual std::wstring getInteractionClassName(InteractionClassHandle theHandle) = 0;

      // Throws NameNotFound, InvalidInteractionClassHandle, FederateNotExecutionMember,
      // NotConnected, RTIinternalError.
      virtual ParameterHandle getParameterHandle(
         InteractionClassHandle whichClass,
         std::wstring const & theName) = 0;

      // Throws InteractionParameterNotDefined, InvalidParameterHandle,
      // InvalidInteractionClassHandle, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual std::wstring getParameterName(
         InteractionClassHandle whichClass,
         ParameterHandle theHandle) = 0;

      // Throws InvalidOrderName, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual OrderType getOrderType(std::wstring const & orderName) = 0;

      // Throws InvalidOrderType, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual std::wstring getOrderName(OrderType orderType) = 0;

      // Throws InvalidTransportationName, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual TransportationType getTransportationType(
         std::wstring const & transportationName) = 0;

      // Throws InvalidTransportationType, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual std::wstring getTransportationName(TransportationType transportationType) = 0;

      // Throws AttributeNotDefined, InvalidAttributeHandle, InvalidObjectClassHandle,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual DimensionHandleSet getAvailableDimensionsForClassAttribute(
         ObjectClassHandle theClass,
         AttributeHandle theHandle) = 0;

      // Throws InvalidInteractionClassHandle, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual DimensionHandleSet getAvailableDimensionsForInteractionClass(
         InteractionClassHandle theClass) = 0;

      // Throws NameNotFound, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual DimensionHandle getDimensionHandle(std::wstring const & theName) = 0;

      // Throws InvalidDimensionHandle, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual std::wstring getDimensionName(DimensionHandle theHandle) = 0;

      // Throws InvalidDimensionHandle, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual unsigned long getDimensionUpperBound(DimensionHandle theHandle) = 0;

      // Throws InvalidRegion, SaveInProgress, RestoreInProgress, FederateNotExecutionMember,
      // NotConnected, RTIinternalError.
      virtual DimensionHandleSet getDimensionHandleSet(RegionHandle theRegionHandle) = 0;

      // Throws RegionDoesNotContainSpecifiedDimension, InvalidRegion, SaveInProgress,
      // RestoreInProgress, FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual RangeBounds getRangeBounds(
         RegionHandle theRegionHandle,
         DimensionHandle theDimensionHandle) = 0;

      // Throws InvalidRangeBound, RegionDoesNotContainSpecifiedDimension,
      // RegionNotCreatedByThisFederate, InvalidRegion, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void setRangeBounds(
         RegionHandle theRegionHandle,
         DimensionHandle theDimensionHandle,
         RangeBounds const & theRangeBounds) = 0;

      // Throws InvalidFederateHandle, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual unsigned long normalizeFederateHandle(FederateHandle theFederateHandle) = 0;

      // Throws InvalidServiceGroup, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual unsigned long normalizeServiceGroup(ServiceGroup theServiceGroup) = 0;

      // Throws ObjectClassRelevanceAdvisorySwitchIsOn, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void enableObjectClassRelevanceAdvisorySwitch() = 0;

      // Throws ObjectClassRelevanceAdvisorySwitchIsOff, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void disableObjectClassRelevanceAdvisorySwitch() = 0;

      // Throws AttributeRelevanceAdvisorySwitchIsOn, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void enableAttributeRelevanceAdvisorySwitch() = 0;

      // Throws AttributeRelevanceAdvisorySwitchIsOff, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void disableAttributeRelevanceAdvisorySwitch() = 0;

      // Throws AttributeScopeAdvisorySwitchIsOn, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void enableAttributeScopeAdvisorySwitch() = 0;

      // Throws AttributeScopeAdvisorySwitchIsOff, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void disableAttributeScopeAdvisorySwitch() = 0;

      // Throws InteractionRelevanceAdvisorySwitchIsOn, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void enableInteractionRelevanceAdvisorySwitch() = 0;

      // Throws InteractionRelevanceAdvisorySwitchIsOff, SaveInProgress, RestoreInProgress,
      // FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual void disableInteractionRelevanceAdvisorySwitch() = 0;

      // Delivers at most one callback; true when more callbacks are ready.
      // Throws CallNotAllowedFromWithinCallback, RTIinternalError.
      virtual bool evokeCallback(double approximateMinimumTimeInSeconds) = 0;

      // Delivers callbacks for at least the minimum and at most the maximum time; true when
      // more callbacks are ready.
      // Throws CallNotAllowedFromWithinCallback, RTIinternalError.
      virtual bool evokeMultipleCallbacks(
         double approximateMinimumTimeInSeconds,
         double approximateMaximumTimeInSeconds) = 0;

      // Throws SaveInProgress, RestoreInProgress, RTIinternalError.
      virtual void enableCallbacks() = 0;

      // Throws SaveInProgress, RestoreInProgress, RTIinternalError.
      virtual void disableCallbacks() = 0;

      ///////////////////////////
      // API-specific services //
      ///////////////////////////

      // A new factory of the federation's logical-time implementation, owned by the caller.
      // Throws FederateNotExecutionMember, NotConnected, RTIinternalError.
      virtual RTI_UNIQUE_PTR< LogicalTimeFactory > getTimeFactory() const = 0;

      // The handles from their encoded values (see the handles' encode).
      // Each throws CouldNotDecode, FederateNotExecutionMember, NotConnected,
      // RTIinternalError.
      virtual FederateHandle decodeFederateHandle(
         VariableLengthData const & encodedValue) const = 0;

      virtual ObjectClassHandle decodeObjectClassHandle(
         VariableLengthData const & encodedValue) const = 0;

      virtual InteractionClassHandle decodeInteractionClassHandle(
         VariableLengthData const & encodedValue) const = 0;

      virtual ObjectInstanceHandle decodeObjectInstanceHandle(
         VariableLengthData const & encodedValue) const = 0;

      virtual AttributeHandle decodeAttributeHandle(
         VariableLengthData const & encodedValue) const = 0;

      virtual ParameterHandle decodeParameterHandle(
         VariableLengthData const & encodedValue) const = 0;

      virtual DimensionHandle decodeDimensionHandle(
         VariableLengthData const & encodedValue) const = 0;

      virtual MessageRetractionHandle decodeMessageRetractionHandle(
         VariableLengthData const & encodedValue) const = 0;

      virtual RegionHandle decodeRegionHandle(
         VariableLengthData const & encodedValue) const = 0;
   };
}

#endif  // RTI_RTIambassador_h
