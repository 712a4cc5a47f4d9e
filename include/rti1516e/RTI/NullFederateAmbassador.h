// IEEE 1516.1-2010 federate interface: a federate ambassador whose callbacks do nothing.
#ifndef RTI_NullFederateAmbassador_h
#define RTI_NullFederateAmbassador_h

#include <RTI/SpecificConfig.h>
#include <RTI/Exception.h>
#include <RTI/FederateAmbassador.h>

namespace rti1516e
{
   // Base for federates that override only the callbacks they need; every other callback
   // is accepted and ignored. It adds no virtual operation of its own.
   class RTI_EXPORT NullFederateAmbassador : public FederateAmbassador
   {
   public:
      // Public, unlike the base constructor: with an empty body for each pure callback the class
      // is concrete, so it can also be used directly as an ambassador that ignores everything.
      NullFederateAmbassador()
      {
      }

      virtual ~NullFederateAmbassador() noexcept
      {
      }

      ////////////////////////////////////
      // Federation Management Services //
      ////////////////////////////////////

      virtual void connectionLost(
         std::wstring const & /*faultDescription*/)
      {
      }

      // Parameter names stay in comments throughout, which avoids unused-parameter warnings while
      // still showing what each argument is. An override that uses an argument has to give it a
      // name again.
      virtual void reportFederationExecutions(
         FederationExecutionInformationVector const & /*theFederationExecutionInformationList*/)
      {
      }

      // The signature has to match the base exactly. A mismatch here would declare a new virtual
      // and leave the base one pure; a mismatch in a federate's class is quieter, because this
      // empty body then keeps receiving the calls. Marking overrides with override exposes it at
      // compile time.
      virtual void synchronizationPointRegistrationSucceeded(
         std::wstring const & /*label*/)
      {
      }

      virtual void synchronizationPointRegistrationFailed(
         std::wstring const & /*label*/,
         SynchronizationPointFailureReason /*reason*/)
      {
      }

      // Ignoring the announcement does not achieve the point. A federate that takes part in
      // synchronization overrides this, or the others in the set keep waiting for it.
      virtual void announceSynchronizationPoint(
         std::wstring const & /*label*/,
         VariableLengthData const & /*theUserSuppliedTag*/)
      {
      }

      // A federate that waits on a flag until the point is reached has to set that flag in an
      // override, as nothing is recorded here.
      virtual void federationSynchronized(
         std::wstring const & /*label*/,
         FederateHandleSet const & /*failedToSyncSet*/)
      {
      }

      // Returning normally does not count as having saved. With this body the federate never
      // reports its part, so a federation save cannot succeed while it is joined.
      virtual void initiateFederateSave(
         std::wstring const & /*label*/)
      {
      }

      // Does not forward to the untimed form. A federate that overrides only that one ignores
      // scheduled saves, so both need overriding, typically with a shared helper.
      virtual void initiateFederateSave(
         std::wstring const & /*label*/,
         LogicalTime const & /*theTime*/)
      {
      }

      virtual void federationSaved()
      {
      }

      // Dropping this leaves a federate that paused for the save with no sign that it may go on;
      // whoever overrides the initiate callbacks needs both outcome callbacks too.
      virtual void federationNotSaved(
         SaveFailureReason /*theSaveFailureReason*/)
      {
      }

      // The vector is the only carrier of the answer, so querying the save status is pointless
      // without an override.
      virtual void federationSaveStatusResponse(
         FederateHandleSaveStatusPairVector const & /*theFederateStatusVector*/)
      {
      }

      virtual void requestFederationRestoreSucceeded(
         std::wstring const & /*label*/)
      {
      }

      // A refused restore request goes unnoticed here, and a requester waiting for
      // federationRestoreBegun would then wait for something that is not coming.
      virtual void requestFederationRestoreFailed(
         std::wstring const & /*label*/)
      {
      }

      virtual void federationRestoreBegun()
      {
      }

      // As with saving, the empty body reports no completion, so a federation restore cannot
      // succeed with this federate in it. The new handle is discarded as well.
      virtual void initiateFederateRestore(
         std::wstring const & /*label*/,
         std::wstring const & /*federateName*/,
         FederateHandle /*handle*/)
      {
      }

      virtual void federationRestored()
      {
      }

      // Needed next to federationRestored by any federate that stops work during a restore, since
      // either one of them can end it.
      virtual void federationNotRestored(
         RestoreFailureReason /*theRestoreFailureReason*/)
      {
      }

      virtual void federationRestoreStatusResponse(
         FederateRestoreStatusVector const & /*theFederateRestoreStatusVector*/)
      {
      }

      /////////////////////////////////////
      // Declaration Management Services //
      /////////////////////////////////////

      virtual void startRegistrationForObjectClass(
         ObjectClassHandle /*theClass*/)
      {
      }

      // Ignoring the registration advice costs efficiency, not correctness: the federate may
      // register objects nobody has subscribed to.
      virtual void stopRegistrationForObjectClass(
         ObjectClassHandle /*theClass*/)
      {
      }

      virtual void turnInteractionsOn(
         InteractionClassHandle /*theHandle*/)
      {
      }

      // An override of turnInteractionsOn alone would switch sending on and never off again, so
      // the two belong together.
      virtual void turnInteractionsOff(
         InteractionClassHandle /*theHandle*/)
      {
      }

      ////////////////////////////////
      // Object Management Services //
      ////////////////////////////////

      virtual void objectInstanceNameReservationSucceeded(
         std::wstring const & /*theObjectInstanceName*/)
      {
      }

      // A federate that registers objects under reserved names needs this and the success
      // callback, because the reservation request itself does not return the outcome.
      virtual void objectInstanceNameReservationFailed(
         std::wstring const & /*theObjectInstanceName*/)
      {
      }

      virtual void multipleObjectInstanceNameReservationSucceeded(
         std::set< std::wstring > const & /*theObjectInstanceNames*/)
      {
      }

      virtual void multipleObjectInstanceNameReservationFailed(
         std::set< std::wstring > const & /*theObjectInstanceNames*/)
      {
      }

      // Later callbacks identify the object by handle alone. A federate that overrides
      // reflectAttributeValues but no discovery callback receives handles whose class and name it
      // was never told by callback.
      virtual void discoverObjectInstance(
         ObjectInstanceHandle /*theObject*/,
         ObjectClassHandle /*theObjectClass*/,
         std::wstring const & /*theObjectInstanceName*/)
      {
      }

      // Independent of the shorter form: neither calls the other, so overriding one leaves
      // discoveries that arrive through the other ignored.
      virtual void discoverObjectInstance(
         ObjectInstanceHandle /*theObject*/,
         ObjectClassHandle /*theObjectClass*/,
         std::wstring const & /*theObjectInstanceName*/,
         FederateHandle /*producingFederate*/)
      {
      }

      // Overriding only this form handles updates without a time stamp and silently drops those
      // with one.
      virtual void reflectAttributeValues(
         ObjectInstanceHandle /*theObject*/,
         AttributeHandleValueMap const & /*theAttributeValues*/,
         VariableLengthData const & /*theUserSuppliedTag*/,
         OrderType /*sentOrder*/,
         TransportationType /*theType*/,
         SupplementalReflectInfo /*theReflectInfo*/)
      {
      }

      // The LogicalTime comes by reference to a base class, so an override that keeps the time
      // needs a copy of its own, not the reference.
      virtual void reflectAttributeValues(
         ObjectInstanceHandle /*theObject*/,
         AttributeHandleValueMap const & /*theAttributeValues*/,
         VariableLengthData const & /*theUserSuppliedTag*/,
         OrderType /*sentOrder*/,
         TransportationType /*theType*/,
         LogicalTime const & /*theTime*/,
         OrderType /*receivedOrder*/,
         SupplementalReflectInfo /*theReflectInfo*/)
      {
      }

      // A federate that has no use for retraction still needs this form: the extra handle selects
      // a different overload, and the update would otherwise be lost here.
      virtual void reflectAttributeValues(
         ObjectInstanceHandle /*theObject*/,
         AttributeHandleValueMap const & /*theAttributeValues*/,
         VariableLengthData const & /*theUserSuppliedTag*/,
         OrderType /*sentOrder*/,
         TransportationType /*theType*/,
         LogicalTime const & /*theTime*/,
         OrderType /*receivedOrder*/,
         MessageRetractionHandle /*theHandle*/,
         SupplementalReflectInfo /*theReflectInfo*/)
      {
      }

      // The three interaction forms are separate in the same way. Overrides usually pass on to one
      // common function, because no such forwarding takes place in this class.
      virtual void receiveInteraction(
         InteractionClassHandle /*theInteraction*/,
         ParameterHandleValueMap const & /*theParameterValues*/,
         VariableLengthData const & /*theUserSuppliedTag*/,
         OrderType /*sentOrder*/,
         TransportationType /*theType*/,
         SupplementalReceiveInfo /*theReceiveInfo*/)
      {
      }

      virtual void receiveInteraction(
         InteractionClassHandle /*theInteraction*/,
         ParameterHandleValueMap const & /*theParameterValues*/,
         VariableLengthData const & /*theUserSuppliedTag*/,
         OrderType /*sentOrder*/,
         TransportationType /*theType*/,
         LogicalTime const & /*theTime*/,
         OrderType /*receivedOrder*/,
         SupplementalReceiveInfo /*theReceiveInfo*/)
      {
      }

      // Longest form, with both time and retraction handle; it is the natural place to record the
      // handle if requestRetraction is overridden.
      virtual void receiveInteraction(
         InteractionClassHandle /*theInteraction*/,
         ParameterHandleValueMap const & /*theParameterValues*/,
         VariableLengthData const & /*theUserSuppliedTag*/,
         OrderType /*sentOrder*/,
         TransportationType /*theType*/,
         LogicalTime const & /*theTime*/,
         OrderType /*receivedOrder*/,
         MessageRetractionHandle /*theHandle*/,
         SupplementalReceiveInfo /*theReceiveInfo*/)
      {
      }

      // A federate that keeps records per discovered object has to override the removal forms, or
      // entries for deleted objects stay in its tables.
      virtual void removeObjectInstance(
         ObjectInstanceHandle /*theObject*/,
         VariableLengthData const & /*theUserSuppliedTag*/,
         OrderType /*sentOrder*/,
         SupplementalRemoveInfo /*theRemoveInfo*/)
      {
      }

      virtual void removeObjectInstance(
         ObjectInstanceHandle /*theObject*/,
         VariableLengthData const & /*theUserSuppliedTag*/,
         OrderType /*sentOrder*/,
         LogicalTime const & /*theTime*/,
         OrderType /*receivedOrder*/,
         SupplementalRemoveInfo /*theRemoveInfo*/)
      {
      }

      virtual void removeObjectInstance(
         ObjectInstanceHandle /*theObject*/,
         VariableLengthData const & /*theUserSuppliedTag*/,
         OrderType /*sentOrder*/,
         LogicalTime const & /*theTime*/,
         OrderType /*receivedOrder*/,
         MessageRetractionHandle /*theHandle*/,
         SupplementalRemoveInfo /*theRemoveInfo*/)
      {
      }

      virtual void attributesInScope(
         ObjectInstanceHandle /*theObject*/,
         AttributeHandleSet const & /*theAttributes*/)
      {
      }

      // Being out of scope is not removal: the object remains known, and attributesInScope can
      // bring the same attributes back.
      virtual void attributesOutOfScope(
         ObjectInstanceHandle /*theObject*/,
         AttributeHandleSet const & /*theAttributes*/)
      {
      }

      // Leaves the request unanswered, so the asking federate gets no value until the owner's next
      // ordinary update.
      virtual void provideAttributeValueUpdate(
         ObjectInstanceHandle /*theObject*/,
         AttributeHandleSet const & /*theAttributes*/,
         VariableLengthData const & /*theUserSuppliedTag*/)
      {
      }

      virtual void turnUpdatesOnForObjectInstance(
         ObjectInstanceHandle /*theObject*/,
         AttributeHandleSet const & /*theAttributes*/)
      {
      }

      // Does not fall back to the form without a rate. Overriding only that one misses advice that
      // carries a designator.
      virtual void turnUpdatesOnForObjectInstance(
         ObjectInstanceHandle /*theObject*/,
         AttributeHandleSet const & /*theAttributes*/,
         std::wstring const & /*updateRateDesignator*/)
      {
      }

      virtual void turnUpdatesOffForObjectInstance(
         ObjectInstanceHandle /*theObject*/,
         AttributeHandleSet const & /*theAttributes*/)
      {
      }

      // An override has to take the attribute set by value as well. Written with a const
      // reference, as in the neighbouring callbacks, it would be a different function and this
      // empty body would still be called.
      virtual void confirmAttributeTransportationTypeChange(
         ObjectInstanceHandle /*theObject*/,
         AttributeHandleSet /*theAttributes*/,
         TransportationType /*theTransportation*/)
      {
      }

      // Reports on one attribute, not a set, so a query over several attributes needs its results
      // collected across calls.
      virtual void reportAttributeTransportationType(
         ObjectInstanceHandle /*theObject*/,
         AttributeHandle /*theAttribute*/,
         TransportationType /*theTransportation*/)
      {
      }

      virtual void confirmInteractionTransportationTypeChange(
         InteractionClassHandle /*theInteraction*/,
         TransportationType /*theTransportation*/)
      {
      }

      virtual void reportInteractionTransportationType(
         FederateHandle /*federateHandle*/,
         InteractionClassHandle /*theInteraction*/,
         TransportationType /*theTransportation*/)
      {
      }

      ///////////////////////////////////
      // Ownership Management Services //
      ///////////////////////////////////

      virtual void requestAttributeOwnershipAssumption(
         ObjectInstanceHandle /*theObject*/,
         AttributeHandleSet const & /*offeredAttributes*/,
         VariableLengthData const & /*theUserSuppliedTag*/)
      {
      }

      // Without a confirmation the divestiture stays open and this federate goes on owning the
      // attributes.
      virtual void requestDivestitureConfirmation(
         ObjectInstanceHandle /*theObject*/,
         AttributeHandleSet const & /*releasedAttributes*/)
      {
      }

      // Ownership changes whether or not the callback is handled. A federate using this empty body
      // may own attributes without knowing that it is now responsible for updating them.
      virtual void attributeOwnershipAcquisitionNotification(
         ObjectInstanceHandle /*theObject*/,
         AttributeHandleSet const & /*securedAttributes*/,
         VariableLengthData const & /*theUserSuppliedTag*/)
      {
      }

      // Needed by a federate that tries to acquire attributes only if they are available;
      // otherwise it cannot tell a refusal from an answer still on its way.
      virtual void attributeOwnershipUnavailable(
         ObjectInstanceHandle /*theObject*/,
         AttributeHandleSet const & /*theAttributes*/)
      {
      }

      // Returning without action releases nothing: the attributes stay with this federate, and the
      // federate asking for them keeps waiting.
      virtual void requestAttributeOwnershipRelease(
         ObjectInstanceHandle /*theObject*/,
         AttributeHandleSet const & /*candidateAttributes*/,
         VariableLengthData const & /*theUserSuppliedTag*/)
      {
      }

      virtual void confirmAttributeOwnershipAcquisitionCancellation(
         ObjectInstanceHandle /*theObject*/,
         AttributeHandleSet const & /*theAttributes*/)
      {
      }

      virtual void informAttributeOwnership(
         ObjectInstanceHandle /*theObject*/,
         AttributeHandle /*theAttribute*/,
         FederateHandle /*theOwner*/)
      {
      }

      // Overriding informAttributeOwnership alone leaves a query apparently unanswered when the
      // attribute has no owner, because that result comes here.
      virtual void attributeIsNotOwned(
         ObjectInstanceHandle /*theObject*/,
         AttributeHandle /*theAttribute*/)
      {
      }

      virtual void attributeIsOwnedByRTI(
         ObjectInstanceHandle /*theObject*/,
         AttributeHandle /*theAttribute*/)
      {
      }

      //////////////////////////////
      // Time Management Services //
      //////////////////////////////

      virtual void timeRegulationEnabled(
         LogicalTime const & /*theFederateTime*/)
      {
      }

      // The mode is in force from this callback, and the time given is the federate's logical time
      // at that point; a federate that waits for constrained mode before advancing has to override
      // it.
      virtual void timeConstrainedEnabled(
         LogicalTime const & /*theFederateTime*/)
      {
      }

      // The grant takes effect even though it is ignored. A time-stepped federate overrides this,
      // since its main loop otherwise has no signal that it may compute the next step.
      virtual void timeAdvanceGrant(
         LogicalTime const & /*theTime*/)
      {
      }

      // Ignoring a retraction leaves the effects of the withdrawn message in the federate's state;
      // undoing them depends on handles saved by the longest delivery forms above.
      virtual void requestRetraction(
         MessageRetractionHandle /*theHandle*/)
      {
      }
   };
}

#endif  // RTI_NullFederateAmbassador_h
