// IEEE 1516-2000 federate interface: the callbacks that a federate implements. The RTI calls
// them through the slots of this class, so the order of the declarations is part of the
// interface. A callback may throw FederateInternalError.
#ifndef RTI1516_FederateAmbassador_h
#define RTI1516_FederateAmbassador_h

#include <RTI/SpecificConfig.h>
#include <RTI/Enums.h>
#include <RTI/Exception.h>
#include <RTI/Handle.h>
#include <RTI/LogicalTime.h>
#include <RTI/Typedefs.h>
#include <RTI/VariableLengthData.h>
#include <set>
#include <string>

namespace rti1516
{
   // Receives what the RTI reports to a federate: synchronization, save and restore, advisories,
   // object traffic, ownership and time. Every callback is pure virtual, so a concrete ambassador
   // has to supply them all, and NullFederateAmbassador does so with empty bodies. A callback
   // added here must be added there too, or that class turns abstract. The handle given at
   // discovery ties later updates, scope changes, ownership callbacks and removal to one object
   // instance. Reference arguments carry no promise of outliving the call, so a federate copies
   // what it wants to keep.
   class RTI_EXPORT FederateAmbassador
   {
   protected:
      FederateAmbassador();

   public:
      // Virtual so that deleting through a base pointer runs the federate's own destructor. The
      // noexcept binds derived classes too: an overriding destructor with a looser exception
      // specification does not compile.
      virtual ~FederateAmbassador() noexcept;

      // ---- Federation management ------------------------------------------------------

      virtual void synchronizationPointRegistrationSucceeded(std::wstring const & label) = 0;

      virtual void synchronizationPointRegistrationFailed(
         std::wstring const & label,
         SynchronizationFailureReason reason) = 0;

      virtual void announceSynchronizationPoint(
         std::wstring const & label,
         VariableLengthData const & theUserSuppliedTag) = 0;

      virtual void federationSynchronized(std::wstring const & label) = 0;

      // Overriding just one of the two overloads in a derived class hides the other from calls
      // made through that derived type. The slots are unaffected, so the RTI still reaches both.
      virtual void initiateFederateSave(std::wstring const & label) = 0;

      // Timed form, for a save scheduled at a logical time. LogicalTime is abstract, so the
      // argument can't be copied by value; to keep it, assign it to a time made by a
      // LogicalTimeFactory.
      virtual void initiateFederateSave(
         std::wstring const & label,
         LogicalTime const & theTime) = 0;

      virtual void federationSaved() = 0;

      virtual void federationNotSaved(SaveFailureReason theSaveFailureReason) = 0;

      virtual void federationSaveStatusResponse(
         FederateHandleSaveStatusPairVector const & theFederateStatusVector) = 0;

      virtual void requestFederationRestoreSucceeded(std::wstring const & label) = 0;

      virtual void requestFederationRestoreFailed(std::wstring const & label) = 0;

      virtual void federationRestoreBegun() = 0;

      // The federate takes on the saved identity named here. The handle can differ from the one it
      // held before the restore, so any stored copy of its own handle must be replaced.
      virtual void initiateFederateRestore(
         std::wstring const & label,
         FederateHandle handle,
         std::wstring const & federateName) = 0;

      virtual void federationRestored() = 0;

      virtual void federationNotRestored(RestoreFailureReason theRestoreFailureReason) = 0;

      virtual void federationRestoreStatusResponse(
         FederateRestoreStatusVector const & theFederateRestoreStatusVector) = 0;

      // The connection to the RTI is gone; no further callback follows.
      virtual void connectionLost() = 0;

      // The answer to listFederationExecutions: the names of the federation executions, each
      // once, in ascending order.
      virtual void reportFederationExecutions(
         std::set< std::wstring > const & theFederationExecutionNames) = 0;

      // ---- Declaration management -----------------------------------------------------

      virtual void startRegistrationForObjectClass(ObjectClassHandle theClass) = 0;

      virtual void stopRegistrationForObjectClass(ObjectClassHandle theClass) = 0;

      virtual void turnInteractionsOn(InteractionClassHandle theHandle) = 0;

      virtual void turnInteractionsOff(InteractionClassHandle theHandle) = 0;

      // ---- Object management ----------------------------------------------------------

      virtual void objectInstanceNameReservationSucceeded(
         std::wstring const & theObjectInstanceName) = 0;

      virtual void objectInstanceNameReservationFailed(
         std::wstring const & theObjectInstanceName) = 0;

      // Introduces theObject, the key under which the federate files its state for this instance.
      // theObjectClass is the class as this federate discovers it, which may be a superclass of
      // the one the instance was registered with.
      virtual void discoverObjectInstance(
         ObjectInstanceHandle theObject,
         ObjectClassHandle theObjectClass,
         std::wstring const & theObjectInstanceName) = 0;

      // The six overloads are separate slots and none forwards to another. A federate that derives
      // from NullFederateAmbassador and overrides just this five-argument form silently loses an
      // update delivered with a time, because that one lands in the empty seven-argument body.
      // Shared handling is best put in a helper that each overload calls.
      virtual void reflectAttributeValues(
         ObjectInstanceHandle theObject,
         AttributeHandleValueMap const & theAttributeValues,
         VariableLengthData const & theUserSuppliedTag,
         OrderType sentOrder,
         TransportationType theType) = 0;

      virtual void reflectAttributeValues(
         ObjectInstanceHandle theObject,
         AttributeHandleValueMap const & theAttributeValues,
         VariableLengthData const & theUserSuppliedTag,
         OrderType sentOrder,
         TransportationType theType,
         RegionHandleSet const & theSentRegionHandleSet) = 0;

      // sentOrder and receivedOrder can differ: a message sent in timestamp order reaches a
      // federate that is not time-constrained in receive order. The presence of theTime therefore
      // does not prove ordered delivery; receivedOrder tells that.
      virtual void reflectAttributeValues(
         ObjectInstanceHandle theObject,
         AttributeHandleValueMap const & theAttributeValues,
         VariableLengthData const & theUserSuppliedTag,
         OrderType sentOrder,
         TransportationType theType,
         LogicalTime const & theTime,
         OrderType receivedOrder) = 0;

      // Has eight parameters, like the next overload, and differs from it just in the type of the
      // last: a region set here, a retraction handle there. An override with the wrong last type
      // lands in the other slot.
      virtual void reflectAttributeValues(
         ObjectInstanceHandle theObject,
         AttributeHandleValueMap const & theAttributeValues,
         VariableLengthData const & theUserSuppliedTag,
         OrderType sentOrder,
         TransportationType theType,
         LogicalTime const & theTime,
         OrderType receivedOrder,
         RegionHandleSet const & theSentRegionHandleSet) = 0;

      // theHandle is what requestRetraction later passes to name this message, so a federate that
      // supports retraction stores it with enough state to undo the update.
      virtual void reflectAttributeValues(
         ObjectInstanceHandle theObject,
         AttributeHandleValueMap const & theAttributeValues,
         VariableLengthData const & theUserSuppliedTag,
         OrderType sentOrder,
         TransportationType theType,
         LogicalTime const & theTime,
         OrderType receivedOrder,
         MessageRetractionHandle theHandle) = 0;

      virtual void reflectAttributeValues(
         ObjectInstanceHandle theObject,
         AttributeHandleValueMap const & theAttributeValues,
         VariableLengthData const & theUserSuppliedTag,
         OrderType sentOrder,
         TransportationType theType,
         LogicalTime const & theTime,
         OrderType receivedOrder,
         MessageRetractionHandle theHandle,
         RegionHandleSet const & theSentRegionHandleSet) = 0;

      // Identifies a class and no instance, since an interaction does not persist. The overloads
      // add regions, time and retraction handle in the same pattern as reflectAttributeValues, and
      // each must likewise be overridden separately.
      virtual void receiveInteraction(
         InteractionClassHandle theInteraction,
         ParameterHandleValueMap const & theParameterValues,
         VariableLengthData const & theUserSuppliedTag,
         OrderType sentOrder,
         TransportationType theType) = 0;

      virtual void receiveInteraction(
         InteractionClassHandle theInteraction,
         ParameterHandleValueMap const & theParameterValues,
         VariableLengthData const & theUserSuppliedTag,
         OrderType sentOrder,
         TransportationType theType,
         RegionHandleSet const & theSentRegionHandleSet) = 0;

      virtual void receiveInteraction(
         InteractionClassHandle theInteraction,
         ParameterHandleValueMap const & theParameterValues,
         VariableLengthData const & theUserSuppliedTag,
         OrderType sentOrder,
         TransportationType theType,
         LogicalTime const & theTime,
         OrderType receivedOrder) = 0;

      virtual void receiveInteraction(
         InteractionClassHandle theInteraction,
         ParameterHandleValueMap const & theParameterValues,
         VariableLengthData const & theUserSuppliedTag,
         OrderType sentOrder,
         TransportationType theType,
         LogicalTime const & theTime,
         OrderType receivedOrder,
         RegionHandleSet const & theSentRegionHandleSet) = 0;

      // Effects of the interaction have to be traceable from theHandle if the federate is to
      // honour a later requestRetraction.
      virtual void receiveInteraction(
         InteractionClassHandle theInteraction,
         ParameterHandleValueMap const & theParameterValues,
         VariableLengthData const & theUserSuppliedTag,
         OrderType sentOrder,
         TransportationType theType,
         LogicalTime const & theTime,
         OrderType receivedOrder,
         MessageRetractionHandle theHandle) = 0;

      virtual void receiveInteraction(
         InteractionClassHandle theInteraction,
         ParameterHandleValueMap const & theParameterValues,
         VariableLengthData const & theUserSuppliedTag,
         OrderType sentOrder,
         TransportationType theType,
         LogicalTime const & theTime,
         OrderType receivedOrder,
         MessageRetractionHandle theHandle,
         RegionHandleSet const & theSentRegionHandleSet) = 0;

      // Ends the use of theObject begun by discoverObjectInstance. Removal carries no region set,
      // so there are three overloads instead of six.
      virtual void removeObjectInstance(
         ObjectInstanceHandle theObject,
         VariableLengthData const & theUserSuppliedTag,
         OrderType sentOrder) = 0;

      virtual void removeObjectInstance(
         ObjectInstanceHandle theObject,
         VariableLengthData const & theUserSuppliedTag,
         OrderType sentOrder,
         LogicalTime const & theTime,
         OrderType receivedOrder) = 0;

      // This removal can still be retracted. A federate that discards the instance's state at once
      // has nothing to bring back when requestRetraction arrives with the same handle.
      virtual void removeObjectInstance(
         ObjectInstanceHandle theObject,
         VariableLengthData const & theUserSuppliedTag,
         OrderType sentOrder,
         LogicalTime const & theTime,
         OrderType receivedOrder,
         MessageRetractionHandle theHandle) = 0;

      virtual void attributesInScope(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes) = 0;

      virtual void attributesOutOfScope(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes) = 0;

      // Asks the owner for current values; the federate answers by sending an update, not through
      // this call, which returns nothing.
      virtual void provideAttributeValueUpdate(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes,
         VariableLengthData const & theUserSuppliedTag) = 0;

      // The update rate designator is always empty.
      virtual void turnUpdatesOnForObjectInstance(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes,
         std::wstring const & updateRateDesignator) = 0;

      virtual void turnUpdatesOffForObjectInstance(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes) = 0;

      // ---- Ownership management -------------------------------------------------------

      virtual void requestAttributeOwnershipAssumption(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & offeredAttributes,
         VariableLengthData const & theUserSuppliedTag) = 0;

      // Ownership has not moved yet: the federate still owns releasedAttributes until it confirms
      // the divestiture.
      virtual void requestDivestitureConfirmation(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & releasedAttributes) = 0;

      // Ownership starts with this call, and just for securedAttributes, which may be fewer than
      // were requested.
      virtual void attributeOwnershipAcquisitionNotification(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & securedAttributes,
         VariableLengthData const & theUserSuppliedTag) = 0;

      virtual void attributeOwnershipUnavailable(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes) = 0;

      // A request, not a transfer: the federate keeps the attributes unless it gives them up
      // itself.
      virtual void requestAttributeOwnershipRelease(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & candidateAttributes,
         VariableLengthData const & theUserSuppliedTag) = 0;

      // Until this arrives a cancelled acquisition may still succeed, so the federate must be
      // ready for attributeOwnershipAcquisitionNotification instead.
      virtual void confirmAttributeOwnershipAcquisitionCancellation(
         ObjectInstanceHandle theObject,
         AttributeHandleSet const & theAttributes) = 0;

      // An ownership query is answered for one attribute at a time, by this callback or one of the
      // next two, depending on whether a federate, nobody or the RTI owns it.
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

      // ---- Time management ------------------------------------------------------------

      virtual void timeRegulationEnabled(LogicalTime const & theFederateTime) = 0;

      virtual void timeConstrainedEnabled(LogicalTime const & theFederateTime) = 0;

      // theTime becomes the federate's logical time. It can be earlier than the time asked for
      // when the federate requested an advance to its next message.
      virtual void timeAdvanceGrant(LogicalTime const & theTime) = 0;

      // Matches the handle delivered with an earlier reflect, receive or remove; the federate
      // itself has to undo that message's effects.
      virtual void requestRetraction(MessageRetractionHandle theHandle) = 0;

      // Deleting the copy operations here also removes the implicit ones of derived classes, so an
      // ambassador stays one object with one identity. Neither function is virtual, so they take
      // no slot and leave the callback order alone.
      FederateAmbassador(FederateAmbassador const &) = delete;
      FederateAmbassador & operator=(FederateAmbassador const &) = delete;
   };
}

#endif  // RTI1516_FederateAmbassador_h
