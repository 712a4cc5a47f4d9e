// IEEE 1516.1-2010 federate interface: the federate ambassador, through which the RTI calls
// the federate back.
#ifndef RTI_FederateAmbassador_h
#define RTI_FederateAmbassador_h

#include <RTI/SpecificConfig.h>
#include <RTI/Enums.h>
#include <RTI/Exception.h>
#include <RTI/Handle.h>
#include <RTI/LogicalTime.h>
#include <RTI/Typedefs.h>
#include <RTI/VariableLengthData.h>
#include <set>
#include <string>

namespace rti1516e
{
   // Implemented by the federate (directly, or through NullFederateAmbassador) and handed to
   // RTIambassador::connect. The RTI calls the callbacks through their virtual-table slots,
   // so the order of the declarations below is part of the interface and must never change.
   // A callback may throw FederateInternalError to tell the RTI that it failed.
   class RTI_EXPORT FederateAmbassador
   {
   protected:
      // Protected because an ambassador exists only as the base part of a derived object;
      // NullFederateAmbassador reaches it from its own public constructor.
      FederateAmbassador();

   public:
      // Virtual so that a federate's ambassador can be deleted through a FederateAmbassador
      // pointer. The noexcept binds derived classes too: one whose destructor may throw, for
      // instance because of a member's destructor, does not compile.
      virtual ~FederateAmbassador() noexcept;

      ////////////////////////////////////
      // Federation Management Services //
      ////////////////////////////////////

      virtual void connectionLost(std::wstring const & faultDescription) = 0;

      // Delivers the whole list in one call. An empty vector is a valid answer and means that no
      // federation execution was found.
      virtual void reportFederationExecutions(
         FederationExecutionInformationVector const &
            theFederationExecutionInformationList) = 0;

      // A registration request is answered later by either this callback or the failure one below,
      // and the label is what ties the answer to the request when several are outstanding.
      virtual void synchronizationPointRegistrationSucceeded(std::wstring const & label) = 0;

      // The reason has to be compared with the enumerators, not tested for truth:
      // SYNCHRONIZATION_POINT_LABEL_NOT_UNIQUE is the first one and has the value 0.
      virtual void synchronizationPointRegistrationFailed(
         std::wstring const & label,
         SynchronizationPointFailureReason reason) = 0;

      // The federate answers by reporting the point as achieved through its RTI ambassador. Until
      // the federates concerned have done so, federationSynchronized does not arrive for this
      // label.
      virtual void announceSynchronizationPoint(
         std::wstring const & label,
         VariableLengthData const & theUserSuppliedTag) = 0;

      // The point is over even when failedToSyncSet has members; an empty set means that no
      // federate reported failure to synchronize.
      virtual void federationSynchronized(
         std::wstring const & label,
         FederateHandleSet const & failedToSyncSet) = 0;

      // Starts this federate's part of a save. The federate reports that it has begun, stores its
      // state, then reports success or failure; federationSaved or federationNotSaved follows once
      // the outcome for the federation is known.
      virtual void initiateFederateSave(std::wstring const & label) = 0;

      // Form for a save scheduled at a logical time. A derived class that declares just one of the
      // two overloads hides the other from calls made through its own type, though calls through
      // this base still reach both.
      virtual void initiateFederateSave(
         std::wstring const & label,
         LogicalTime const & theTime) = 0;

      virtual void federationSaved() = 0;

      // Reports the outcome for the whole federation, so it can arrive at a federate whose own
      // part of the save went well.
      virtual void federationNotSaved(SaveFailureReason theSaveFailureReason) = 0;

      // Each pair joins a federate handle with its status. NO_SAVE_IN_PROGRESS is 0, so a zero
      // status is a real answer and not a missing one.
      virtual void federationSaveStatusResponse(
         FederateHandleSaveStatusPairVector const & theFederateStatusVector) = 0;

      // Says that the request was accepted, not that state has been restored. The restore itself
      // runs through federationRestoreBegun, initiateFederateRestore and then federationRestored
      // or federationNotRestored.
      virtual void requestFederationRestoreSucceeded(std::wstring const & label) = 0;

      virtual void requestFederationRestoreFailed(std::wstring const & label) = 0;

      virtual void federationRestoreBegun() = 0;

      // The handle is the one this federate goes by after the restore. It can differ from the one
      // it had before, so a stored copy of the old handle has to be replaced.
      virtual void initiateFederateRestore(
         std::wstring const & label,
         std::wstring const & federateName,
         FederateHandle handle) = 0;

      virtual void federationRestored() = 0;

      virtual void federationNotRestored(RestoreFailureReason theRestoreFailureReason) = 0;

      // Records hold a handle from before and one from after the restore, since the two need not
      // be equal for the same federate.
      virtual void federationRestoreStatusResponse(
         FederateRestoreStatusVector const & theFederateRestoreStatusVector) = 0;

      /////////////////////////////////////
      // Declaration Management Services //
      /////////////////////////////////////

      virtual void startRegistrationForObjectClass(ObjectClassHandle theClass) = 0;

      // Withdraws the advice given by startRegistrationForObjectClass for the same class; both
      // concern whether other federates are interested, not whether registering is allowed.
      virtual void stopRegistrationForObjectClass(ObjectClassHandle theClass) = 0;

      virtual void turnInteractionsOn(InteractionClassHandle theHandle) = 0;

      virtual void turnInteractionsOff(InteractionClassHandle theHandle) = 0;

      ////////////////////////////////
      // Object Management Services //
      ////////////////////////////////

      virtual void objectInstanceNameReservationSucceeded(
         std::wstring const & theObjectInstanceName) = 0;

      virtual void objectInstanceNameReservationFailed(
         std::wstring const & theObjectInstanceName) = 0;

      // Covers the requested names as a unit: the set is reserved together or refused together, so
      // no per-name result has to be worked out.
      virtual void multipleObjectInstanceNameReservationSucceeded(
         std::set< std::wstring > const & theObjectInstanceNames) = 0;

      virtual void multipleObjectInstanceNameReservationFailed(
         std::set< std::wstring > const & theObjectInstanceNames) = 0;

      virtual void discoverObjectInstance(
         ObjectInstanceHandle theObject,
         ObjectClassHandle theObjectClass,
         std::wstring const & theObjectInstanceName) = 0;

      // Adds the producing federate to the form above. Both are pure, so a class deriving directly
      // from this one has to implement both before it can be instantiated.
      virtual void discoverObjectInstance(
         ObjectInstanceHandle theObject,
         ObjectClassHandle theObjectClass,
         std::wstring const & theObjectInstanceName,
         FederateHandle producingFederate) = 0;

      // Form without a logical time, for updates delivered in receive order. It has no
      // receivedOrder parameter because there is no other order to report.
      virtual void reflectAttributeValues(
         ObjectInstanceHandle theObject,
         AttributeHandleValueMap const & theAttributeValues,
         VariableLengthData const & theUserSuppliedTag,
         OrderType sentOrder,
         TransportationType theType,
         SupplementalReflectInfo theReflectInfo) = 0;

      // Form with a time stamp. The two orders can differ: an update sent as TIMESTAMP (2) arrives
      // as RECEIVE (1) at a federate that is not time-constrained, so processing order follows
      // receivedOrder.
      virtual void reflectAttributeValues(
         ObjectInstanceHandle theObject,
         AttributeHandleValueMap const & theAttributeValues,
         VariableLengthData const & theUserSuppliedTag,
         OrderType sentOrder,
         TransportationType theType,
         LogicalTime const & theTime,
         OrderType receivedOrder,
         SupplementalReflectInfo theReflectInfo) = 0;

      // Adds the handle that a later requestRetraction uses to name this message; a federate able
      // to undo an update has to remember it together with what the update changed.
      virtual void reflectAttributeValues(
         ObjectInstanceHandle theObject,
         AttributeHandleValueMap const & theAttributeValues,
         VariableLengthData const & theUserSuppliedTag,
         OrderType sentOrder,
         TransportationType theType,
         LogicalTime const & theTime,
         OrderType receivedOrder,
         MessageRetractionHandle theHandle,
         SupplementalReflectInfo theReflectInfo) = 0;

      // Interactions come in the same three shapes as attribute updates: no time, a time, and a
      // time with a retraction handle.
      virtual void receiveInteraction(
         InteractionClassHandle theInteraction,
         ParameterHandleValueMap const & theParameterValues,
         VariableLengthData const & theUserSuppliedTag,
         OrderType sentOrder,
         TransportationType theType,
         SupplementalReceiveInfo theReceiveInfo) = 0;

      virtual void receiveInteraction(
         InteractionClassHandle theInteraction,
         ParameterHandleValueMap const & theParameterValues,
         VariableLengthData const & theUserSuppliedTag,
         OrderType sentOrder,
         TransportationType theType,
         LogicalTime const & theTime,
         OrderType receivedOrder,
         SupplementalReceiveInfo theReceiveInfo) = 0;

      virtual void receiveInteraction(
         InteractionClassHandle theInteraction,
         ParameterHandleValueMap const & theParameterValues,
         VariableLengthData const & theUserSuppliedTag,
         OrderType sentOrder,
         TransportationType theType,
         LogicalTime const & theTime,
         OrderType receivedOrder,
         MessageRetractionHandle theHandle,
         SupplementalReceiveInfo theReceiveInfo) = 0;

      // Removal also has three shapes. After it the object handle no longer names an instance
      // known to this federate, so records kept under that handle can go.
      virtual void removeObjectInstance(
         ObjectInstanceHandle theObject,
         VariableLengthData const & theUserSuppliedTag,
         OrderType sentOrder,
         SupplementalRemoveInfo theRemoveInfo) = 0;

      virtual void removeObjectInstance(
         ObjectInstanceHandle theObject,
         VariableLengthData const & theUserSuppliedTag,
         OrderType sentOrder,
         LogicalTime const & theTime,
         OrderType receivedOrder,
         SupplementalRemoveInfo theRemoveInfo) = 0;

      virtual void removeObjectInstance(
         ObjectInstanceHandle theObject,
         VariableLengthData const & theUserSuppliedTag,
         OrderType sentOrder,
         LogicalTime const & theTime,
         OrderType receivedOrder,
         MessageRetractionHandle theHandle,
         SupplementalRemoveInfo theRemoveInfo) = 0;

      virtual void attributesInScope(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes) = 0;

      virtual void attributesOutOfScope(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes) = 0;

      // Asks for current values of attributes this federate owns. The answer is an ordinary
      // attribute update through the RTI ambassador, not something returned from this call.
      virtual void provideAttributeValueUpdate(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes,
         VariableLengthData const & theUserSuppliedTag) = 0;

      virtual void turnUpdatesOnForObjectInstance(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes) = 0;

      // Form that also names an update rate from the FDD, which the sender can use to limit how
      // often it updates.
      virtual void turnUpdatesOnForObjectInstance(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes,
         std::wstring const & updateRateDesignator) = 0;

      virtual void turnUpdatesOffForObjectInstance(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes) = 0;

      // The attribute set comes by value here, unlike in the other callbacks.
      virtual void confirmAttributeTransportationTypeChange(
         ObjectInstanceHandle theObject,
         AttributeHandleSet theAttributes,
         TransportationType theTransportation) = 0;

      // The type can lie outside the two named enumerators: a third transportation in the FDD has
      // the value 3, so a switch over it needs a default branch.
      virtual void reportAttributeTransportationType(
         ObjectInstanceHandle theObject,
         AttributeHandle theAttribute,
         TransportationType theTransportation) = 0;

      virtual void confirmInteractionTransportationTypeChange(
         InteractionClassHandle theInteraction,
         TransportationType theTransportation) = 0;

      virtual void reportInteractionTransportationType(
         FederateHandle federateHandle,
         InteractionClassHandle theInteraction,
         TransportationType theTransportation) = 0;

      ///////////////////////////////////
      // Ownership Management Services //
      ///////////////////////////////////

      virtual void requestAttributeOwnershipAssumption(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & offeredAttributes,
         VariableLengthData const & theUserSuppliedTag) = 0;

      // Other federates are ready to take these attributes, but this federate still owns them
      // until it confirms the divestiture.
      virtual void requestDivestitureConfirmation(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & releasedAttributes) = 0;

      // Ownership is held from this callback on, for the secured attributes only; that set can be
      // smaller than what was requested.
      virtual void attributeOwnershipAcquisitionNotification(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & securedAttributes,
         VariableLengthData const & theUserSuppliedTag) = 0;

      virtual void attributeOwnershipUnavailable(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes) = 0;

      virtual void requestAttributeOwnershipRelease(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & candidateAttributes,
         VariableLengthData const & theUserSuppliedTag) = 0;

      // Arrives when a cancellation took effect. An acquisition that completed first is reported
      // by attributeOwnershipAcquisitionNotification instead, so the canceller has to be ready for
      // either.
      virtual void confirmAttributeOwnershipAcquisitionCancellation(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes) = 0;

      // An ownership query has three possible answers: this one with the owning federate,
      // attributeIsNotOwned, or attributeIsOwnedByRTI.
      virtual void informAttributeOwnership(
         ObjectInstanceHandle theObject,
         AttributeHandle theAttribute,
         FederateHandle theOwner) = 0;

      virtual void attributeIsNotOwned(
         ObjectInstanceHandle theObject,
         AttributeHandle theAttribute) = 0;

      virtual void attributeIsOwnedByRTI(
         ObjectInstanceHandle theObject,
         AttributeHandle theAttribute) = 0;

      //////////////////////////////
      // Time Management Services //
      //////////////////////////////

      virtual void timeRegulationEnabled(LogicalTime const & theFederateTime) = 0;

      virtual void timeConstrainedEnabled(LogicalTime const & theFederateTime) = 0;

      // Completes a pending request to advance time. theTime can be earlier than the time asked
      // for when the request was for the next message.
      virtual void timeAdvanceGrant(LogicalTime const & theTime) = 0;

      // Names a message delivered earlier by its retraction handle. It is the last declaration in
      // the slot order: virtual operations that a derived class introduces follow it, so adding a
      // callback even here would move theirs.
      virtual void requestRetraction(MessageRetractionHandle theHandle) = 0;
   };
}

#endif  // RTI_FederateAmbassador_h
