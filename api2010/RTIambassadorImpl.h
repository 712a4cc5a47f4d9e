/*
 * Declares the object behind the rti1516e::RTIambassador interface. An instance comes from
 * newInstance, so its stack is built before a service can be called. A call then runs through gate
 * if its group can be switched off, picks a manager from the stack, turns handles into plain ids,
 * and hands lambdas for the work and the texts to reported or reportedWork. Those templates have
 * deduced return types, so their bodies must be seen before a service uses them;
 * RTIambassadorShell.h is therefore included at the end, once the class is complete.
 */
#pragma once
// The RTI ambassador of the 2010 interface: owns the federate-side stack and passes every
// service through one shell (group gate, call counter, forward, service and exception
// reports).
#include <RTI/RTIambassador.h>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "lrc/core/FederateStack.h"
#include "lrc/core/HLAServiceID.h"
#include "lrc/core/LRC.h"

namespace zorv {

// The overrides are thin: they choose the manager that does the work, convert between handles and
// ids, and describe arguments and results for the reports. Whether the federate is connected and
// joined is not tested at this level, except in the services that start with countAndCheckJoined
// and in getTimeFactory. The sole data member is the stack, so two ambassadors share no changeable
// state through this class.
class RTIambassadorImpl : public rti1516e::RTIambassador {
 public:
  // Builds a complete stack of its own; throws rti1516e::RTIinternalError after deleting what
  // it built.
  static std::unique_ptr<RTIambassadorImpl> newInstance();
  // Takes the stack down as a member, so a reference obtained from stack() ends with the
  // ambassador.
  ~RTIambassadorImpl() override;

  // Gives the stack itself, not a copy. Work done through it passes by the gate, the call counter
  // and the reports, and the reference must not outlive the ambassador.
  FederateStack& stack() { return m_stack; }

  // From here to resignFederationExecution the services count the call themselves and forward it
  // without the reporting frame. listFederationExecutions is the one exception and runs in the
  // frame.
  void connect(rti1516e::FederateAmbassador & federateAmbassador, rti1516e::CallbackModel theCallbackModel, std::wstring const & localSettingsDesignator) override;
  void disconnect() override;
  // The three ways to create a federation end in one LRC method, which takes a list of modules, a
  // MIM module and a time implementation name. What a form does not ask for is filled in on the
  // way down.
  void createFederationExecution(std::wstring const & federationExecutionName, std::wstring const & fomModule, std::wstring const & logicalTimeImplementationName) override;
  void createFederationExecution(std::wstring const & federationExecutionName, std::vector< std::wstring > const & fomModules, std::wstring const & logicalTimeImplementationName) override;
  void createFederationExecutionWithMIM(std::wstring const & federationExecutionName, std::vector< std::wstring > const & fomModules, std::wstring const & mimModule, std::wstring const & logicalTimeImplementationName) override;
  void destroyFederationExecution(std::wstring const & federationExecutionName) override;
  void listFederationExecutions() override;
  // The overloads differ by a leading federate name. No default arguments are declared in this
  // class, and C++ picks defaults by the static type of the object, so a call made through
  // RTIambassadorImpl has to spell out the module list even when it is empty.
  rti1516e::FederateHandle joinFederationExecution(std::wstring const & federateType, std::wstring const & federationExecutionName, std::vector< std::wstring > const & additionalFomModules) override;
  rti1516e::FederateHandle joinFederationExecution(std::wstring const & federateName, std::wstring const & federateType, std::wstring const & federationExecutionName, std::vector< std::wstring > const & additionalFomModules) override;
  void resignFederationExecution(rti1516e::ResignAction resignAction) override;
  // The form without a set and the form with an empty set are different requests, and the
  // difference is kept on the way to the LRC.
  void registerFederationSynchronizationPoint(std::wstring const & label, rti1516e::VariableLengthData const & theUserSuppliedTag) override;
  void registerFederationSynchronizationPoint(std::wstring const & label, rti1516e::VariableLengthData const & theUserSuppliedTag, rti1516e::FederateHandleSet const & synchronizationSet) override;
  void synchronizationPointAchieved(std::wstring const & label, bool successfully) override;
  // The services from here to queryFederationRestoreStatus form the group Gate::SaveRestore. One
  // switch covers both halves, so a save cannot be allowed while restoring is refused.
  void requestFederationSave(std::wstring const & label) override;
  void requestFederationSave(std::wstring const & label, rti1516e::LogicalTime const & theTime) override;
  void federateSaveBegun() override;
  void federateSaveComplete() override;
  void federateSaveNotComplete() override;
  void abortFederationSave() override;
  void queryFederationSaveStatus() override;
  void requestFederationRestore(std::wstring const & label) override;
  void federateRestoreComplete() override;
  void federateRestoreNotComplete() override;
  void abortFederationRestore() override;
  void queryFederationRestoreStatus() override;
  // Publishing and subscribing, down to unsubscribeInteractionClass, go to the declaration manager
  // and have no gate. The forms with regions are declared further down and belong to another
  // group.
  void publishObjectClassAttributes(rti1516e::ObjectClassHandle theClass, rti1516e::AttributeHandleSet const & attributeList) override;
  void unpublishObjectClass(rti1516e::ObjectClassHandle theClass) override;
  void unpublishObjectClassAttributes(rti1516e::ObjectClassHandle theClass, rti1516e::AttributeHandleSet const & attributeList) override;
  void publishInteractionClass(rti1516e::InteractionClassHandle theInteraction) override;
  void unpublishInteractionClass(rti1516e::InteractionClassHandle theInteraction) override;
  void subscribeObjectClassAttributes(rti1516e::ObjectClassHandle theClass, rti1516e::AttributeHandleSet const & attributeList, bool active, std::wstring const & updateRateDesignator) override;
  void unsubscribeObjectClass(rti1516e::ObjectClassHandle theClass) override;
  void unsubscribeObjectClassAttributes(rti1516e::ObjectClassHandle theClass, rti1516e::AttributeHandleSet const & attributeList) override;
  void subscribeInteractionClass(rti1516e::InteractionClassHandle theClass, bool active) override;
  void unsubscribeInteractionClass(rti1516e::InteractionClassHandle theClass) override;
  // The services from here to queryInteractionTransportationType go to the object manager and have
  // no gate: names, instances, updates, interactions, deletions, value requests and transportation
  // types.
  void reserveObjectInstanceName(std::wstring const & theObjectInstanceName) override;
  void releaseObjectInstanceName(std::wstring const & theObjectInstanceName) override;
  void reserveMultipleObjectInstanceName(std::set< std::wstring > const & theObjectInstanceNames) override;
  void releaseMultipleObjectInstanceName(std::set< std::wstring > const & theObjectInstanceNames) override;
  rti1516e::ObjectInstanceHandle registerObjectInstance(rti1516e::ObjectClassHandle theClass) override;
  rti1516e::ObjectInstanceHandle registerObjectInstance(rti1516e::ObjectClassHandle theClass, std::wstring const & theObjectInstanceName) override;
  void updateAttributeValues(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleValueMap const & theAttributeValues, rti1516e::VariableLengthData const & theUserSuppliedTag) override;
  // A call with a time returns a handle that retract accepts later; the form without a time
  // returns nothing. Updates, interactions and deletions all come in such pairs, and so does
  // sendInteractionWithRegions.
  rti1516e::MessageRetractionHandle updateAttributeValues(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleValueMap const & theAttributeValues, rti1516e::VariableLengthData const & theUserSuppliedTag, rti1516e::LogicalTime const & theTime) override;
  void sendInteraction(rti1516e::InteractionClassHandle theInteraction, rti1516e::ParameterHandleValueMap const & theParameterValues, rti1516e::VariableLengthData const & theUserSuppliedTag) override;
  rti1516e::MessageRetractionHandle sendInteraction(rti1516e::InteractionClassHandle theInteraction, rti1516e::ParameterHandleValueMap const & theParameterValues, rti1516e::VariableLengthData const & theUserSuppliedTag, rti1516e::LogicalTime const & theTime) override;
  void deleteObjectInstance(rti1516e::ObjectInstanceHandle theObject, rti1516e::VariableLengthData const & theUserSuppliedTag) override;
  rti1516e::MessageRetractionHandle deleteObjectInstance(rti1516e::ObjectInstanceHandle theObject, rti1516e::VariableLengthData const & theUserSuppliedTag, rti1516e::LogicalTime const & theTime) override;
  // Has neither a tag nor a timed form, unlike deleteObjectInstance.
  void localDeleteObjectInstance(rti1516e::ObjectInstanceHandle theObject) override;
  void requestAttributeValueUpdate(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSet const & theAttributes, rti1516e::VariableLengthData const & theUserSuppliedTag) override;
  void requestAttributeValueUpdate(rti1516e::ObjectClassHandle theClass, rti1516e::AttributeHandleSet const & theAttributes, rti1516e::VariableLengthData const & theUserSuppliedTag) override;
  void requestAttributeTransportationTypeChange(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSet const & theAttributes, rti1516e::TransportationType theType) override;
  void queryAttributeTransportationType(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandle theAttribute) override;
  void requestInteractionTransportationTypeChange(rti1516e::InteractionClassHandle theClass, rti1516e::TransportationType theType) override;
  void queryInteractionTransportationType(rti1516e::FederateHandle theFederate, rti1516e::InteractionClassHandle theInteraction) override;
  // Ownership services, down to isAttributeOwnedByFederate, stand behind Gate::Ownership and are
  // carried out by the object manager.
  void unconditionalAttributeOwnershipDivestiture(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSet const & theAttributes) override;
  void negotiatedAttributeOwnershipDivestiture(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSet const & theAttributes, rti1516e::VariableLengthData const & theUserSuppliedTag) override;
  void confirmDivestiture(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSet const & confirmedAttributes, rti1516e::VariableLengthData const & theUserSuppliedTag) override;
  void attributeOwnershipAcquisition(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSet const & desiredAttributes, rti1516e::VariableLengthData const & theUserSuppliedTag) override;
  void attributeOwnershipAcquisitionIfAvailable(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSet const & desiredAttributes) override;
  void attributeOwnershipReleaseDenied(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSet const & theAttributes) override;
  // The last parameter is an output: the caller passes a set, and the attributes given up are
  // returned in it.
  void attributeOwnershipDivestitureIfWanted(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSet const & theAttributes, rti1516e::AttributeHandleSet & theDivestedAttributes) override;
  void cancelNegotiatedAttributeOwnershipDivestiture(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSet const & theAttributes) override;
  void cancelAttributeOwnershipAcquisition(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSet const & theAttributes) override;
  void queryAttributeOwnership(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandle theAttribute) override;
  bool isAttributeOwnedByFederate(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandle theAttribute) override;
  // The group Gate::TimeManagement runs from here to changeInteractionOrderType. The time manager
  // does the work, except for the two order type changes at the end, which the object manager
  // carries out.
  void enableTimeRegulation(rti1516e::LogicalTimeInterval const & theLookahead) override;
  void disableTimeRegulation() override;
  void enableTimeConstrained() override;
  void disableTimeConstrained() override;
  void timeAdvanceRequest(rti1516e::LogicalTime const & theTime) override;
  void timeAdvanceRequestAvailable(rti1516e::LogicalTime const & theTime) override;
  void nextMessageRequest(rti1516e::LogicalTime const & theTime) override;
  void nextMessageRequestAvailable(rti1516e::LogicalTime const & theTime) override;
  void flushQueueRequest(rti1516e::LogicalTime const & theTime) override;
  void enableAsynchronousDelivery() override;
  void disableAsynchronousDelivery() override;
  // The time comes back in an object that the caller supplies, because rti1516e::LogicalTime is an
  // abstract class and cannot be returned by value. queryLogicalTime, queryLITS and queryLookahead
  // follow the same pattern.
  bool queryGALT(rti1516e::LogicalTime & theTime) override;
  void queryLogicalTime(rti1516e::LogicalTime & theTime) override;
  bool queryLITS(rti1516e::LogicalTime & theTime) override;
  void modifyLookahead(rti1516e::LogicalTimeInterval const & theLookahead) override;
  void queryLookahead(rti1516e::LogicalTimeInterval & interval) override;
  void retract(rti1516e::MessageRetractionHandle theHandle) override;
  void changeAttributeOrderType(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSet const & theAttributes, rti1516e::OrderType theType) override;
  void changeInteractionOrderType(rti1516e::InteractionClassHandle theClass, rti1516e::OrderType theType) override;
  // Region services, down to requestAttributeValueUpdateWithRegions, stand behind Gate::DDM. The
  // DDM object does the work, except for the two forms of sendInteractionWithRegions, which go to
  // the object manager.
  rti1516e::RegionHandle createRegion(rti1516e::DimensionHandleSet const & theDimensions) override;
  void commitRegionModifications(rti1516e::RegionHandleSet const & theRegionHandleSet) override;
  void deleteRegion(rti1516e::RegionHandle const & theRegion) override;
  rti1516e::ObjectInstanceHandle registerObjectInstanceWithRegions(rti1516e::ObjectClassHandle theClass, rti1516e::AttributeHandleSetRegionHandleSetPairVector const & theAttributeHandleSetRegionHandleSetPairVector) override;
  rti1516e::ObjectInstanceHandle registerObjectInstanceWithRegions(rti1516e::ObjectClassHandle theClass, rti1516e::AttributeHandleSetRegionHandleSetPairVector const & theAttributeHandleSetRegionHandleSetPairVector, std::wstring const & theObjectInstanceName) override;
  void associateRegionsForUpdates(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSetRegionHandleSetPairVector const & theAttributeHandleSetRegionHandleSetPairVector) override;
  void unassociateRegionsForUpdates(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandleSetRegionHandleSetPairVector const & theAttributeHandleSetRegionHandleSetPairVector) override;
  void subscribeObjectClassAttributesWithRegions(rti1516e::ObjectClassHandle theClass, rti1516e::AttributeHandleSetRegionHandleSetPairVector const & theAttributeHandleSetRegionHandleSetPairVector, bool active, std::wstring const & updateRateDesignator) override;
  void unsubscribeObjectClassAttributesWithRegions(rti1516e::ObjectClassHandle theClass, rti1516e::AttributeHandleSetRegionHandleSetPairVector const & theAttributeHandleSetRegionHandleSetPairVector) override;
  void subscribeInteractionClassWithRegions(rti1516e::InteractionClassHandle theClass, rti1516e::RegionHandleSet const & theRegionHandleSet, bool active) override;
  void unsubscribeInteractionClassWithRegions(rti1516e::InteractionClassHandle theClass, rti1516e::RegionHandleSet const & theRegionHandleSet) override;
  void sendInteractionWithRegions(rti1516e::InteractionClassHandle theInteraction, rti1516e::ParameterHandleValueMap const & theParameterValues, rti1516e::RegionHandleSet const & theRegionHandleSet, rti1516e::VariableLengthData const & theUserSuppliedTag) override;
  rti1516e::MessageRetractionHandle sendInteractionWithRegions(rti1516e::InteractionClassHandle theInteraction, rti1516e::ParameterHandleValueMap const & theParameterValues, rti1516e::RegionHandleSet const & theRegionHandleSet, rti1516e::VariableLengthData const & theUserSuppliedTag, rti1516e::LogicalTime const & theTime) override;
  void requestAttributeValueUpdateWithRegions(rti1516e::ObjectClassHandle theClass, rti1516e::AttributeHandleSetRegionHandleSetPairVector const & theSet, rti1516e::VariableLengthData const & theUserSuppliedTag) override;
  // The directive is held by the LRC as a plain number and takes the enumeration's type again on
  // the way out.
  rti1516e::ResignAction getAutomaticResignDirective() override;
  void setAutomaticResignDirective(rti1516e::ResignAction resignAction) override;
  // Lookups between names and handles come in pairs from here on. Federates, classes, attributes,
  // parameters and dimensions are looked up in the LRC; object instances are looked up in the
  // object manager.
  rti1516e::FederateHandle getFederateHandle(std::wstring const & theName) override;
  std::wstring getFederateName(rti1516e::FederateHandle theHandle) override;
  rti1516e::ObjectClassHandle getObjectClassHandle(std::wstring const & theName) override;
  std::wstring getObjectClassName(rti1516e::ObjectClassHandle theHandle) override;
  rti1516e::ObjectClassHandle getKnownObjectClassHandle(rti1516e::ObjectInstanceHandle theObject) override;
  rti1516e::ObjectInstanceHandle getObjectInstanceHandle(std::wstring const & theName) override;
  std::wstring getObjectInstanceName(rti1516e::ObjectInstanceHandle theHandle) override;
  rti1516e::AttributeHandle getAttributeHandle(rti1516e::ObjectClassHandle whichClass, std::wstring const & theAttributeName) override;
  std::wstring getAttributeName(rti1516e::ObjectClassHandle whichClass, rti1516e::AttributeHandle theHandle) override;
  // This service and getUpdateRateValueForAttribute are the two that Gate::UpdateRates guards.
  // Subscribing with an update rate designator is not refused by that gate.
  double getUpdateRateValue(std::wstring const & updateRateDesignator) override;
  double getUpdateRateValueForAttribute(rti1516e::ObjectInstanceHandle theObject, rti1516e::AttributeHandle theAttribute) override;
  rti1516e::InteractionClassHandle getInteractionClassHandle(std::wstring const & theName) override;
  std::wstring getInteractionClassName(rti1516e::InteractionClassHandle theHandle) override;
  rti1516e::ParameterHandle getParameterHandle(rti1516e::InteractionClassHandle whichClass, std::wstring const & theName) override;
  std::wstring getParameterName(rti1516e::InteractionClassHandle whichClass, rti1516e::ParameterHandle theHandle) override;
  // getOrderType and getOrderName are answered inside this class from the two constants declared
  // below, with no manager asked.
  rti1516e::OrderType getOrderType(std::wstring const & orderName) override;
  std::wstring getOrderName(rti1516e::OrderType orderType) override;
  rti1516e::TransportationType getTransportationType(std::wstring const & transportationName) override;
  std::wstring getTransportationName(rti1516e::TransportationType transportationType) override;
  // The dimension and range services, from here to setRangeBounds, share Gate::DDM with the region
  // services above, although the LRC answers some of them and the DDM object the others.
  rti1516e::DimensionHandleSet getAvailableDimensionsForClassAttribute(rti1516e::ObjectClassHandle theClass, rti1516e::AttributeHandle theHandle) override;
  rti1516e::DimensionHandleSet getAvailableDimensionsForInteractionClass(rti1516e::InteractionClassHandle theClass) override;
  rti1516e::DimensionHandle getDimensionHandle(std::wstring const & theName) override;
  std::wstring getDimensionName(rti1516e::DimensionHandle theHandle) override;
  unsigned long getDimensionUpperBound(rti1516e::DimensionHandle theHandle) override;
  rti1516e::DimensionHandleSet getDimensionHandleSet(rti1516e::RegionHandle theRegionHandle) override;
  rti1516e::RangeBounds getRangeBounds(rti1516e::RegionHandle theRegionHandle, rti1516e::DimensionHandle theDimensionHandle) override;
  void setRangeBounds(rti1516e::RegionHandle theRegionHandle, rti1516e::DimensionHandle theDimensionHandle, rti1516e::RangeBounds const & theRangeBounds) override;
  // The two normalize services test the range of their argument and return its number unchanged,
  // so equal arguments give equal results.
  unsigned long normalizeFederateHandle(rti1516e::FederateHandle theFederateHandle) override;
  unsigned long normalizeServiceGroup(rti1516e::ServiceGroup theServiceGroup) override;
  // Eight methods for four advisory switches: each switch has one method to turn it on and one to
  // turn it off, with no arguments and no gate.
  void enableObjectClassRelevanceAdvisorySwitch() override;
  void disableObjectClassRelevanceAdvisorySwitch() override;
  void enableAttributeRelevanceAdvisorySwitch() override;
  void disableAttributeRelevanceAdvisorySwitch() override;
  void enableAttributeScopeAdvisorySwitch() override;
  void disableAttributeScopeAdvisorySwitch() override;
  void enableInteractionRelevanceAdvisorySwitch() override;
  void disableInteractionRelevanceAdvisorySwitch() override;
  // Both forms return the LRC's own answer. The times are given in seconds, as the parameter names
  // state, and are passed on without a range test.
  bool evokeCallback(double approximateMinimumTimeInSeconds) override;
  bool evokeMultipleCallbacks(double approximateMinimumTimeInSeconds, double approximateMaximumTimeInSeconds) override;
  void enableCallbacks() override;
  void disableCallbacks() override;
  // The caller owns the factory. A null pointer is never returned: if no factory can be made, the
  // service throws.
  std::unique_ptr< rti1516e::LogicalTimeFactory > getTimeFactory() const override;
  // The nine decode services rebuild a handle from its encoded bytes. They ask for a joined
  // federate first, although the decoding itself uses no manager. None of them has a gate, so
  // region and dimension handles can be decoded while DDM is switched off.
  rti1516e::FederateHandle decodeFederateHandle(rti1516e::VariableLengthData const & encodedValue) const override;
  rti1516e::ObjectClassHandle decodeObjectClassHandle(rti1516e::VariableLengthData const & encodedValue) const override;
  rti1516e::InteractionClassHandle decodeInteractionClassHandle(rti1516e::VariableLengthData const & encodedValue) const override;
  rti1516e::ObjectInstanceHandle decodeObjectInstanceHandle(rti1516e::VariableLengthData const & encodedValue) const override;
  rti1516e::AttributeHandle decodeAttributeHandle(rti1516e::VariableLengthData const & encodedValue) const override;
  rti1516e::ParameterHandle decodeParameterHandle(rti1516e::VariableLengthData const & encodedValue) const override;
  rti1516e::DimensionHandle decodeDimensionHandle(rti1516e::VariableLengthData const & encodedValue) const override;
  rti1516e::MessageRetractionHandle decodeMessageRetractionHandle(rti1516e::VariableLengthData const & encodedValue) const override;
  rti1516e::RegionHandle decodeRegionHandle(rti1516e::VariableLengthData const & encodedValue) const override;

 public:
  // Names of the order types.
  static const std::wstring ORDER_NAME_RO;
  // Compared letter by letter in getOrderType, so callers have to use this exact spelling.
  static const std::wstring ORDER_NAME_TSO;

 private:
  // Service groups that a switch of lrc.cfg can turn off.
  enum class Gate { SaveRestore, UpdateRates, Ownership, TimeManagement, DDM };

  // Private, so that newInstance remains the way to get an instance. A default-constructed
  // ambassador has a stack that is not built yet, while the services dereference the managers they
  // take from it without a null test.
  RTIambassadorImpl() = default;
  // Throws rti1516e::RTIinternalError with the group's text while the group is switched off.
  void gate(Gate group) const;

  // The frame of a reporting service: counts the call, runs the work and, while the MOM agent
  // is present and reporting is on, reports its outcome. Argument texts are built only when
  // a service report is made.
  template <typename Work, typename Arguments>
  auto reported(HLAServiceID id, Work&& work, Arguments&& arguments) const;
  // For services that return a value. The added callable turns the result into text; most services
  // give one text, while getRangeBounds gives a vector of two, so the frame has to accept both.
  template <typename Work, typename Arguments, typename ResultText>
  auto reported(HLAServiceID id, Work&& work, Arguments&& arguments, ResultText&& resultText) const;
  // The same without counting the call, for the services that count and check the
  // federate's state themselves first.
  template <typename Work, typename Arguments>
  auto reportedWork(HLAServiceID id, Work&& work, Arguments&& arguments) const;
  // A service that uses this form must call countAndCheckJoined first. Without it the call would
  // be missing from the count and a federate that has not joined would get an answer; with
  // reported instead, the call would be counted twice.
  template <typename Work, typename Arguments, typename ResultText>
  auto reportedWork(HLAServiceID id, Work&& work, Arguments&& arguments, ResultText&& resultText) const;
  // Counts the call and refuses, unreported, a federate that is not connected or not joined.
  void countAndCheckJoined() const;

  // Held by value, so its lifetime is the ambassador's. The const services reach changeable
  // managers through it, since lrc() on a const stack still leads to an LRC whose counter can be
  // raised.
  FederateStack m_stack;
};

}  // namespace zorv

#include "api2010/RTIambassadorShell.h"
