/*
 * Gives a federate one object through which it makes its calls into the RTI. The factory obtains
 * it from newInstance; the federate then connects, joins an execution, uses the services, resigns
 * and disconnects. Some services answer at once through a return value or a reference parameter,
 * while others are only requests whose outcome arrives later on the federate ambassador given to
 * connect. The private helpers stand between the services and the stack: gate tests a service
 * group, checkJoined tests the federate's state, and the accessors reach the managers.
 */
#pragma once
// The RTI ambassador of the 2000 interface: owns the federate-side stack and passes every
// service to the LRC or a manager of it, behind the gate of its service group. No service
// reports its invocation; every exception of a forward target reaches the federate unchanged.
#include <RTI/RTIambassador.h>

#include <memory>
#include <string>

#include "lrc/core/FederateStack.h"

namespace zorv {

// Declarations are enough here because the accessors below only return references. A source file
// that calls into one of these classes must include its full header.
class DDM;
class DMmgrLRC;
class LRC;
class OMmgrLRC;
class TimeMgrLRC;

// The override on each service makes the compiler reject a signature that drifts from the 2000
// interface. A pure virtual function left without an override would make this class abstract, and
// newInstance could no longer create it.
class RTIambassadorImpl : public rti1516::RTIambassador {
 public:
  // Builds a complete stack of its own; throws rti1516::RTIinternalError after deleting what
  // it built.
  static std::unique_ptr<RTIambassadorImpl> newInstance();
  // Deleted from inside one of its own callbacks, the ambassador leaves its stack to the
  // delivering thread, which takes it down once the callback has returned.
  ~RTIambassadorImpl() override;

  // Lends the stack without giving up ownership: the reference must not be kept beyond the life of
  // the ambassador.
  FederateStack& stack() { return *m_stack; }

  // Creating an execution does not make the caller a member of it; joinFederationExecution is
  // still needed. All three arguments are wide strings, so the compiler cannot notice if two of
  // them are swapped.
  void createFederationExecution(std::wstring const & federationExecutionName, std::wstring const & fullPathNameToTheFDDfile, std::wstring const & logicalTimeImplementationName) override;
  void destroyFederationExecution(std::wstring const & federationExecutionName) override;
  // The federate type comes first, then the execution, then the federate's own name. As the three
  // share one type, a wrong order compiles and shows itself only at run time. The returned handle
  // identifies the federate within this execution.
  rti1516::FederateHandle joinFederationExecution(std::wstring const & federateType, std::wstring const & federationExecutionName, std::wstring const & federateName) override;
  // The action settles what becomes of the attributes the federate still owns and the instances it
  // may delete, so it matters even when the federate is about to exit.
  void resignFederationExecution(rti1516::ResignAction resignAction) override;
  // Without a set of federates the point concerns the whole federation; the overload below limits
  // it to the federates named. Success or failure of the registration is reported by callback.
  void registerFederationSynchronizationPoint(std::wstring const & label, rti1516::VariableLengthData const & theUserSuppliedTag) override;
  void registerFederationSynchronizationPoint(std::wstring const & label, rti1516::VariableLengthData const & theUserSuppliedTag, rti1516::FederateHandleSet const & synchronizationSet) override;
  // Reports this federate's part only. The federation counts as synchronized at the label once the
  // other federates concerned have reported too, which is announced by callback.
  void synchronizationPointAchieved(std::wstring const & label) override;
  void requestFederationSave(std::wstring const & label) override;
  // The time makes this a scheduled save, tied to the advance of logical time, whereas the
  // overload above asks for a save as soon as possible.
  void requestFederationSave(std::wstring const & label, rti1516::LogicalTime const & theTime) override;
  // Second step of a save: the federate is told by callback to save, reports here that it has
  // begun, and ends with exactly one of the two calls below. Until it does, the save cannot finish
  // for the federation.
  void federateSaveBegun() override;
  void federateSaveComplete() override;
  void federateSaveNotComplete() override;
  void queryFederationSaveStatus() override;
  void requestFederationRestore(std::wstring const & label) override;
  // Ends the federate's part of a restore, after the callback that told it to restore; the call
  // below is the counterpart for a failed one.
  void federateRestoreComplete() override;
  void federateRestoreNotComplete() override;
  void queryFederationRestoreStatus() override;
  // The federate ambassador is taken by reference, so it stays the caller's property and must
  // outlive the delivery of callbacks. The callback model decides whether callbacks wait for the
  // evoke services or come on their own. This has to precede joining, as checkJoined refuses a
  // federate that is not connected.
  void connect(rti1516::FederateAmbassador & federateAmbassador, std::wstring const & localSettingsDesignator, rti1516::CallbackModel theCallbackModel) override;
  void disconnect() override;
  // Returns nothing because the list is delivered by callback.
  void listFederationExecutions() override;
  // Attribute handles have meaning only together with an object class, so the set must hold
  // handles valid for theClass.
  void publishObjectClassAttributes(rti1516::ObjectClassHandle theClass, rti1516::AttributeHandleSet const & attributeList) override;
  void unpublishObjectClass(rti1516::ObjectClassHandle theClass) override;
  // Withdraws just the attributes listed, while the service above withdraws the class as a whole.
  void unpublishObjectClassAttributes(rti1516::ObjectClassHandle theClass, rti1516::AttributeHandleSet const & attributeList) override;
  void publishInteractionClass(rti1516::InteractionClassHandle theInteraction) override;
  void unpublishInteractionClass(rti1516::InteractionClassHandle theInteraction) override;
  // With active false the subscription is passive: data still arrives, but publishers are not
  // advised to produce it on this federate's account. Default arguments of a base function do not
  // carry over to an override, so a call made through this class must give both of the last
  // arguments.
  void subscribeObjectClassAttributes(rti1516::ObjectClassHandle theClass, rti1516::AttributeHandleSet const & attributeList, bool active, std::wstring const & updateRateDesignator) override;
  void unsubscribeObjectClass(rti1516::ObjectClassHandle theClass) override;
  void unsubscribeObjectClassAttributes(rti1516::ObjectClassHandle theClass, rti1516::AttributeHandleSet const & attributeList) override;
  void subscribeInteractionClass(rti1516::InteractionClassHandle theClass, bool active) override;
  void unsubscribeInteractionClass(rti1516::InteractionClassHandle theClass) override;
  // The outcome comes by callback. A name may be passed to registerObjectInstance only after its
  // reservation has been reported as successful.
  void reserveObjectInstanceName(std::wstring const & theObjectInstanceName) override;
  // Leaves the choice of the instance name to the RTI; the overload below takes one that the
  // federate has reserved.
  rti1516::ObjectInstanceHandle registerObjectInstance(rti1516::ObjectClassHandle theClass) override;
  rti1516::ObjectInstanceHandle registerObjectInstance(rti1516::ObjectClassHandle theClass, std::wstring const & theObjectInstanceName) override;
  void updateAttributeValues(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleValueMap const & theAttributeValues, rti1516::VariableLengthData const & theUserSuppliedTag) override;
  // The extra time argument selects this overload, and only here is there a handle to return: it
  // can be passed to retract to call the message back. The untimed overload sends in receive order
  // and gives nothing to retract. The same pairing holds for interactions and deletions.
  rti1516::MessageRetractionHandle updateAttributeValues(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleValueMap const & theAttributeValues, rti1516::VariableLengthData const & theUserSuppliedTag, rti1516::LogicalTime const & theTime) override;
  void sendInteraction(rti1516::InteractionClassHandle theInteraction, rti1516::ParameterHandleValueMap const & theParameterValues, rti1516::VariableLengthData const & theUserSuppliedTag) override;
  rti1516::MessageRetractionHandle sendInteraction(rti1516::InteractionClassHandle theInteraction, rti1516::ParameterHandleValueMap const & theParameterValues, rti1516::VariableLengthData const & theUserSuppliedTag, rti1516::LogicalTime const & theTime) override;
  void deleteObjectInstance(rti1516::ObjectInstanceHandle theObject, rti1516::VariableLengthData const & theUserSuppliedTag) override;
  rti1516::MessageRetractionHandle deleteObjectInstance(rti1516::ObjectInstanceHandle theObject, rti1516::VariableLengthData const & theUserSuppliedTag, rti1516::LogicalTime const & theTime) override;
  // Makes this federate forget the instance without deleting it for the federation, so it may be
  // discovered again later.
  void localDeleteObjectInstance(rti1516::ObjectInstanceHandle theObject) override;
  // Applies to attributes of one instance, not to the class, whereas the interaction service below
  // works on a whole class.
  void changeAttributeTransportationType(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSet const & theAttributes, rti1516::TransportationType theType) override;
  void changeInteractionTransportationType(rti1516::InteractionClassHandle theClass, rti1516::TransportationType theType) override;
  // The handle type picks the overload: an instance handle asks for the values of that one
  // instance, an object class handle for those of the instances of the class. The values
  // themselves arrive as ordinary updates.
  void requestAttributeValueUpdate(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSet const & theAttributes, rti1516::VariableLengthData const & theUserSuppliedTag) override;
  void requestAttributeValueUpdate(rti1516::ObjectClassHandle theClass, rti1516::AttributeHandleSet const & theAttributes, rti1516::VariableLengthData const & theUserSuppliedTag) override;
  void releaseObjectInstanceName(std::wstring const & theObjectInstanceName) override;
  // Gives the attributes up at once, even if no other federate wants them, so they may be left
  // without an owner.
  void unconditionalAttributeOwnershipDivestiture(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSet const & theAttributes) override;
  // The federate remains the owner while a new one is sought. When one is found the RTI asks for
  // confirmation by callback, and confirmDivestiture completes the transfer.
  void negotiatedAttributeOwnershipDivestiture(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSet const & theAttributes, rti1516::VariableLengthData const & theUserSuppliedTag) override;
  void confirmDivestiture(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSet const & confirmedAttributes, rti1516::VariableLengthData const & theUserSuppliedTag) override;
  // May ask a present owner to release the attributes, unlike the IfAvailable form below, which
  // obtains only those that nobody owns at the time.
  void attributeOwnershipAcquisition(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSet const & desiredAttributes, rti1516::VariableLengthData const & theUserSuppliedTag) override;
  void attributeOwnershipAcquisitionIfAvailable(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSet const & desiredAttributes) override;
  void attributeOwnershipReleaseDenied(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSet const & theAttributes) override;
  // The last parameter is an output: it receives the attributes actually given away, which may be
  // fewer than those offered. If three are offered and one is wanted elsewhere, the federate still
  // owns the other two.
  void attributeOwnershipDivestitureIfWanted(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSet const & theAttributes, rti1516::AttributeHandleSet & theDivestedAttributes) override;
  void cancelNegotiatedAttributeOwnershipDivestiture(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSet const & theAttributes) override;
  void cancelAttributeOwnershipAcquisition(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSet const & theAttributes) override;
  // The owner is reported by callback, while the service below answers immediately but only for
  // this federate.
  void queryAttributeOwnership(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandle theAttribute) override;
  bool isAttributeOwnedByFederate(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandle theAttribute) override;
  // Only a request: regulation is in force once the callback announces it. The lookahead is the
  // promise not to send time-stamped messages closer than that to the federate's logical time: at
  // time 10 with lookahead 2, none below 12.
  void enableTimeRegulation(rti1516::LogicalTimeInterval const & theLookahead) override;
  void disableTimeRegulation() override;
  void enableTimeConstrained() override;
  void disableTimeConstrained() override;
  // After a grant to 10 no more messages stamped 10 or less will come. The Available form may also
  // grant 10 but leaves room for further messages stamped exactly 10. In both cases the advance is
  // complete only when the grant arrives by callback.
  void timeAdvanceRequest(rti1516::LogicalTime const & theTime) override;
  void timeAdvanceRequestAvailable(rti1516::LogicalTime const & theTime) override;
  // The time is an upper limit. With a request for 10 and a next time-stamped message at 7, that
  // message is delivered and the grant is to 7; with none up to 10, the grant is to 10.
  void nextMessageRequest(rti1516::LogicalTime const & theTime) override;
  void nextMessageRequestAvailable(rti1516::LogicalTime const & theTime) override;
  // Delivers the queued time-stamped messages without waiting for a guarantee that no earlier one
  // can follow, so a federate using it must cope with messages out of time order.
  void flushQueueRequest(rti1516::LogicalTime const & theTime) override;
  // Lets receive-order messages reach a time-constrained federate outside a time advance;
  // otherwise they are held until it asks for one.
  void enableAsynchronousDelivery() override;
  void disableAsynchronousDelivery() override;
  // The result tells whether a GALT exists at all, so theTime is to be used only after true. The
  // caller supplies an object of the federation's own time type to receive the value; queryLITS
  // follows the same pattern.
  bool queryGALT(rti1516::LogicalTime & theTime) override;
  void queryLogicalTime(rti1516::LogicalTime & theTime) override;
  bool queryLITS(rti1516::LogicalTime & theTime) override;
  void modifyLookahead(rti1516::LogicalTimeInterval const & theLookahead) override;
  // The value is written into the caller's interval object, which must be of the federation's
  // interval type.
  void queryLookahead(rti1516::LogicalTimeInterval & interval) override;
  // Takes the handle returned by a timed update, interaction or deletion. It fails once the
  // message can no longer be called back.
  void retract(rti1516::MessageRetractionHandle theHandle) override;
  void changeAttributeOrderType(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSet const & theAttributes, rti1516::OrderType theType) override;
  void changeInteractionOrderType(rti1516::InteractionClassHandle theClass, rti1516::OrderType theType) override;
  rti1516::RegionHandle createRegion(rti1516::DimensionHandleSet const & theDimensions) override;
  // Bounds set with setRangeBounds take effect only through this call, so several dimensions and
  // regions can be changed together.
  void commitRegionModifications(rti1516::RegionHandleSet const & theRegionHandleSet) override;
  void deleteRegion(rti1516::RegionHandle theRegion) override;
  // Each pair joins a set of attributes to the regions that apply to them, so one call can give
  // different attributes different regions.
  rti1516::ObjectInstanceHandle registerObjectInstanceWithRegions(rti1516::ObjectClassHandle theClass, rti1516::AttributeHandleSetRegionHandleSetPairVector const & theAttributeHandleSetRegionHandleSetPairVector) override;
  rti1516::ObjectInstanceHandle registerObjectInstanceWithRegions(rti1516::ObjectClassHandle theClass, rti1516::AttributeHandleSetRegionHandleSetPairVector const & theAttributeHandleSetRegionHandleSetPairVector, std::wstring const & theObjectInstanceName) override;
  void associateRegionsForUpdates(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSetRegionHandleSetPairVector const & theAttributeHandleSetRegionHandleSetPairVector) override;
  void unassociateRegionsForUpdates(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSetRegionHandleSetPairVector const & theAttributeHandleSetRegionHandleSetPairVector) override;
  void subscribeObjectClassAttributesWithRegions(rti1516::ObjectClassHandle theClass, rti1516::AttributeHandleSetRegionHandleSetPairVector const & theAttributeHandleSetRegionHandleSetPairVector, bool active, std::wstring const & updateRateDesignator) override;
  void unsubscribeObjectClassAttributesWithRegions(rti1516::ObjectClassHandle theClass, rti1516::AttributeHandleSetRegionHandleSetPairVector const & theAttributeHandleSetRegionHandleSetPairVector) override;
  void subscribeInteractionClassWithRegions(rti1516::InteractionClassHandle theClass, rti1516::RegionHandleSet const & theRegionHandleSet, bool active) override;
  void unsubscribeInteractionClassWithRegions(rti1516::InteractionClassHandle theClass, rti1516::RegionHandleSet const & theRegionHandleSet) override;
  // The regions restrict who receives the interaction: a subscriber with regions gets it only if
  // its regions overlap these.
  void sendInteractionWithRegions(rti1516::InteractionClassHandle theInteraction, rti1516::ParameterHandleValueMap const & theParameterValues, rti1516::RegionHandleSet const & theRegionHandleSet, rti1516::VariableLengthData const & theUserSuppliedTag) override;
  rti1516::MessageRetractionHandle sendInteractionWithRegions(rti1516::InteractionClassHandle theInteraction, rti1516::ParameterHandleValueMap const & theParameterValues, rti1516::RegionHandleSet const & theRegionHandleSet, rti1516::VariableLengthData const & theUserSuppliedTag, rti1516::LogicalTime const & theTime) override;
  void requestAttributeValueUpdateWithRegions(rti1516::ObjectClassHandle theClass, rti1516::AttributeHandleSetRegionHandleSetPairVector const & theSet, rti1516::VariableLengthData const & theUserSuppliedTag) override;
  rti1516::ObjectClassHandle getObjectClassHandle(std::wstring const & theName) override;
  std::wstring getObjectClassName(rti1516::ObjectClassHandle theHandle) override;
  // The class is part of the question, as an attribute name is unique only within its class and
  // the classes it inherits from. Parameters are looked up the same way.
  rti1516::AttributeHandle getAttributeHandle(rti1516::ObjectClassHandle whichClass, std::wstring const & theAttributeName) override;
  std::wstring getAttributeName(rti1516::ObjectClassHandle whichClass, rti1516::AttributeHandle theHandle) override;
  rti1516::InteractionClassHandle getInteractionClassHandle(std::wstring const & theName) override;
  std::wstring getInteractionClassName(rti1516::InteractionClassHandle theHandle) override;
  rti1516::ParameterHandle getParameterHandle(rti1516::InteractionClassHandle whichClass, std::wstring const & theName) override;
  std::wstring getParameterName(rti1516::InteractionClassHandle whichClass, rti1516::ParameterHandle theHandle) override;
  rti1516::ObjectInstanceHandle getObjectInstanceHandle(std::wstring const & theName) override;
  std::wstring getObjectInstanceName(rti1516::ObjectInstanceHandle theHandle) override;
  rti1516::DimensionHandle getDimensionHandle(std::wstring const & theName) override;
  std::wstring getDimensionName(rti1516::DimensionHandle theHandle) override;
  // The bound is exclusive: for an upper bound of 100, coordinates run from 0 to 99.
  unsigned long getDimensionUpperBound(rti1516::DimensionHandle theHandle) override;
  rti1516::DimensionHandleSet getAvailableDimensionsForClassAttribute(rti1516::ObjectClassHandle theClass, rti1516::AttributeHandle theHandle) override;
  rti1516::ObjectClassHandle getKnownObjectClassHandle(rti1516::ObjectInstanceHandle theObject) override;
  rti1516::DimensionHandleSet getAvailableDimensionsForInteractionClass(rti1516::InteractionClassHandle theClass) override;
  rti1516::TransportationType getTransportationType(std::wstring const & transportationName) override;
  std::wstring getTransportationName(rti1516::TransportationType transportationType) override;
  // Converts between the enumeration and the names of the two orders; ORDER_NAME_RO holds
  // "Receive" and ORDER_NAME_TSO holds "TimeStamp".
  rti1516::OrderType getOrderType(std::wstring const & orderName) override;
  std::wstring getOrderName(rti1516::OrderType orderType) override;
  // The advisory switches belong to the calling federate and control whether it is sent the
  // matching advisory callbacks; other federates keep their own settings.
  void enableObjectClassRelevanceAdvisorySwitch() override;
  void disableObjectClassRelevanceAdvisorySwitch() override;
  void enableAttributeRelevanceAdvisorySwitch() override;
  void disableAttributeRelevanceAdvisorySwitch() override;
  void enableAttributeScopeAdvisorySwitch() override;
  void disableAttributeScopeAdvisorySwitch() override;
  void enableInteractionRelevanceAdvisorySwitch() override;
  void disableInteractionRelevanceAdvisorySwitch() override;
  rti1516::DimensionHandleSet getDimensionHandleSet(rti1516::RegionHandle theRegionHandle) override;
  rti1516::RangeBounds getRangeBounds(rti1516::RegionHandle theRegionHandle, rti1516::DimensionHandle theDimensionHandle) override;
  void setRangeBounds(rti1516::RegionHandle theRegionHandle, rti1516::DimensionHandle theDimensionHandle, rti1516::RangeBounds const & theRangeBounds) override;
  // Turns a handle into a plain number that can serve as a coordinate in a region's range.
  unsigned long normalizeFederateHandle(rti1516::FederateHandle theFederateHandle) override;
  unsigned long normalizeServiceGroup(rti1516::ServiceGroupIndicator theServiceGroup) override;
  // Both evoke services take seconds, and their result tells whether more callbacks are still
  // waiting. In the evoked model a federate must keep calling one of them, or its callbacks stay
  // undelivered.
  bool evokeCallback(double approximateMinimumTimeInSeconds) override;
  bool evokeMultipleCallbacks(double approximateMinimumTimeInSeconds, double approximateMaximumTimeInSeconds) override;
  void enableCallbacks() override;
  // Holds callbacks back until enableCallbacks is called; it does not cancel them.
  void disableCallbacks() override;
  double getUpdateRateValue(std::wstring const & updateRateDesignator) override;
  double getUpdateRateValueForAttribute(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandle theAttribute) override;
  rti1516::FederateHandle getFederateHandle(std::wstring const & theName) override;
  std::wstring getFederateName(rti1516::FederateHandle theHandle) override;
  // The decode services rebuild a handle from its encoded bytes, such as one received in an
  // attribute or parameter value. Each handle type has its own service, and the bytes carry no
  // type that the compiler could check against it.
  rti1516::FederateHandle decodeFederateHandle(rti1516::VariableLengthData const & encodedValue) const override;
  rti1516::ObjectClassHandle decodeObjectClassHandle(rti1516::VariableLengthData const & encodedValue) const override;
  rti1516::InteractionClassHandle decodeInteractionClassHandle(rti1516::VariableLengthData const & encodedValue) const override;
  rti1516::ObjectInstanceHandle decodeObjectInstanceHandle(rti1516::VariableLengthData const & encodedValue) const override;
  rti1516::AttributeHandle decodeAttributeHandle(rti1516::VariableLengthData const & encodedValue) const override;
  rti1516::ParameterHandle decodeParameterHandle(rti1516::VariableLengthData const & encodedValue) const override;
  rti1516::DimensionHandle decodeDimensionHandle(rti1516::VariableLengthData const & encodedValue) const override;
  rti1516::MessageRetractionHandle decodeMessageRetractionHandle(rti1516::VariableLengthData const & encodedValue) const override;
  rti1516::RegionHandle decodeRegionHandle(rti1516::VariableLengthData const & encodedValue) const override;

  // Not a slot of the 2000 interface: reached through this class only.
  rti1516::ResignAction getAutomaticResignDirective();

  // Names of the order types.
  static const std::wstring ORDER_NAME_RO;
  static const std::wstring ORDER_NAME_TSO;

 private:
  // Service groups that a switch of lrc.cfg can turn off.
  enum class Gate { SaveRestore, UpdateRates, Ownership, TimeManagement, DDM };

  // Creates the stack object but does not build it; keeping this private makes newInstance the way
  // in, so a caller is not left with an unbuilt stack.
  RTIambassadorImpl();
  // Throws rti1516::RTIinternalError with the group's text while the group is switched off.
  void gate(Gate group) const;
  // Refuses a federate that is not connected or not joined (the services that test the
  // federate's state themselves).
  void checkJoined() const;
  // A const member may still return a modifiable object, because the constness of the ambassador
  // does not extend to what m_stack points to.
  LRC& lrc() const;
  DMmgrLRC& declarations() const;
  OMmgrLRC& objects() const;
  // Behind their gates: the managers exist while their switches are on.
  TimeMgrLRC& time() const;
  // Dereferences the manager's pointer without a test, so gate must have passed for the group
  // first.
  DDM& regions() const;

  // Sole owner of the stack, which also makes the ambassador impossible to copy. It is set by the
  // constructor and stays so until the destructor moves it out.
  std::unique_ptr<FederateStack> m_stack;
};

}  // namespace zorv
