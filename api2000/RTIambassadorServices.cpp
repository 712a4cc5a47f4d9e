// The services of the 2000 RTI ambassador, in the order of the interface. Each is a thin
// shell: the gate of its service group first, then handles to numbers, the forward, numbers
// back to handles. Services whose managers are still to come answer "not available" after
// their gate.
#include <set>
#include <string>
#include <vector>

#include "api2000/RTIambassadorImpl.h"
#include "hla/types/HandleFriends.h"
#include "lrc/core/LRC.h"
#include "lrc/core/TimeMgrLRC.h"
#include "lrc/ddm/DDM.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "runtime/Logger.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

// The way back from numbers to handles, shared by the three services that return a set of
// dimensions. An empty set of numbers gives an empty handle set, not an error.
rti1516::DimensionHandleSet dimensionSet(const std::set<std::uint32_t>& ids) {
  rti1516::DimensionHandleSet set;
  for (std::uint32_t id : ids) set.insert(rti1516::DimensionHandleFriend::create(id));
  return set;
}

}  // namespace

// ---- federation management ----

void RTIambassadorImpl::createFederationExecution(std::wstring const & federationExecutionName, std::wstring const & fullPathNameToTheFDDfile, std::wstring const & logicalTimeImplementationName) {
  // The LRC takes a list of files, while this interface names a single one, so the path becomes a
  // list of one element. The third argument has no counterpart in the signature and is left empty.
  lrc().createFederationExecution(federationExecutionName, std::vector<std::wstring>{fullPathNameToTheFDDfile},
                                  std::wstring(), logicalTimeImplementationName);
}

void RTIambassadorImpl::destroyFederationExecution(std::wstring const & federationExecutionName) {
  lrc().destroyFederationExecution(federationExecutionName);
}

// All three names are wide strings, so a wrong order would still compile and would join under the
// wrong names. The signature has nothing for the LRC's last argument, which gets an empty list.
rti1516::FederateHandle RTIambassadorImpl::joinFederationExecution(std::wstring const & federateType, std::wstring const & federationExecutionName, std::wstring const & federateName) {
  // The interface orders the names type, federation, name; the LRC name, type, federation.
  return rti1516::FederateHandleFriend::create(
      lrc().joinFederationExecution(federateName, federateType, federationExecutionName, std::vector<std::wstring>()));
}

void RTIambassadorImpl::resignFederationExecution(rti1516::ResignAction resignAction) {
  // The action crosses as its plain enum number, so the LRC has to read the same numbering.
  // getAutomaticResignDirective relies on the same agreement in the other direction.
  lrc().resignFederationExecution(static_cast<unsigned>(resignAction), false);
}

void RTIambassadorImpl::registerFederationSynchronizationPoint(std::wstring const & label, rti1516::VariableLengthData const & theUserSuppliedTag) {
  // The null pointer says that no synchronization set was named. The overload below passes an
  // address even when its set is empty, so the LRC can tell an empty set from none.
  lrc().registerFederationSynchronizationPoint(label, theUserSuppliedTag, nullptr);
}

void RTIambassadorImpl::registerFederationSynchronizationPoint(std::wstring const & label, rti1516::VariableLengthData const & theUserSuppliedTag, rti1516::FederateHandleSet const & synchronizationSet) {
  lrc().registerFederationSynchronizationPoint(label, theUserSuppliedTag, &synchronizationSet);
}

void RTIambassadorImpl::synchronizationPointAchieved(std::wstring const & label) {
  // The 2000 interface knows no failed achievement.
  lrc().synchronizationPointAchieved(label, true);
}

void RTIambassadorImpl::requestFederationSave(std::wstring const & /*label*/) {
  gate(Gate::SaveRestore);
  notAvailable();
}

void RTIambassadorImpl::requestFederationSave(std::wstring const & /*label*/, rti1516::LogicalTime const & /*theTime*/) {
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

void RTIambassadorImpl::queryFederationRestoreStatus() {
  gate(Gate::SaveRestore);
  notAvailable();
}

// The ambassador goes on as a pointer to the caller's own object. Ownership does not pass with it,
// so the object must live as long as callbacks can still be made to it.
void RTIambassadorImpl::connect(rti1516::FederateAmbassador & federateAmbassador, std::wstring const & localSettingsDesignator, rti1516::CallbackModel theCallbackModel) {
  // The interface's numbering of the models is the LRC's.
  lrc().connect(&federateAmbassador, static_cast<unsigned>(theCallbackModel), localSettingsDesignator);
}

void RTIambassadorImpl::disconnect() { lrc().disconnect(); }

void RTIambassadorImpl::listFederationExecutions() { lrc().listFederationExecutions(); }

// ---- declaration management ----

void RTIambassadorImpl::publishObjectClassAttributes(rti1516::ObjectClassHandle theClass, rti1516::AttributeHandleSet const & attributeList) {
  // The class handle becomes a number here, while the attribute set goes on unchanged as handles.
  // The other declaration services that take a set treat it in the same way.
  declarations().publishObjectClassAttributes(rti1516::ObjectClassHandleFriend::getId(theClass), attributeList);
}

void RTIambassadorImpl::unpublishObjectClass(rti1516::ObjectClassHandle theClass) {
  // No attribute set: the whole class.
  declarations().unpublishObjectClassAttributes(rti1516::ObjectClassHandleFriend::getId(theClass), nullptr);
}

void RTIambassadorImpl::unpublishObjectClassAttributes(rti1516::ObjectClassHandle theClass, rti1516::AttributeHandleSet const & attributeList) {
  // The set is passed by address, so even an empty one arrives as a non-null pointer and is not
  // mistaken for the whole class, which unpublishObjectClass asks for with null.
  declarations().unpublishObjectClassAttributes(rti1516::ObjectClassHandleFriend::getId(theClass), &attributeList);
}

void RTIambassadorImpl::publishInteractionClass(rti1516::InteractionClassHandle theInteraction) {
  declarations().publishInteractionClass(rti1516::InteractionClassHandleFriend::getId(theInteraction));
}

void RTIambassadorImpl::unpublishInteractionClass(rti1516::InteractionClassHandle theInteraction) {
  declarations().unpublishInteractionClass(rti1516::InteractionClassHandleFriend::getId(theInteraction));
}

void RTIambassadorImpl::subscribeObjectClassAttributes(rti1516::ObjectClassHandle theClass, rti1516::AttributeHandleSet const & attributeList, bool active, std::wstring const & updateRateDesignator) {
  // The active flag and the rate designator go on as given. No gate for update rates stands here,
  // although the services that look up a rate value have one.
  declarations().subscribeObjectClassAttributes(rti1516::ObjectClassHandleFriend::getId(theClass), attributeList,
                                                active, updateRateDesignator);
}

void RTIambassadorImpl::unsubscribeObjectClass(rti1516::ObjectClassHandle theClass) {
  // No attribute set: the whole class.
  declarations().unsubscribeObjectClassAttributes(rti1516::ObjectClassHandleFriend::getId(theClass), nullptr);
}

void RTIambassadorImpl::unsubscribeObjectClassAttributes(rti1516::ObjectClassHandle theClass, rti1516::AttributeHandleSet const & attributeList) {
  // As with unpublishing, the address of an empty set differs from the null that
  // unsubscribeObjectClass uses for the whole class.
  declarations().unsubscribeObjectClassAttributes(rti1516::ObjectClassHandleFriend::getId(theClass), &attributeList);
}

void RTIambassadorImpl::subscribeInteractionClass(rti1516::InteractionClassHandle theClass, bool active) {
  // The flag tells an active subscription from a passive one; unsubscribing takes no such flag and
  // names the class alone.
  declarations().subscribeInteractionClass(rti1516::InteractionClassHandleFriend::getId(theClass), active);
}

void RTIambassadorImpl::unsubscribeInteractionClass(rti1516::InteractionClassHandle theClass) {
  declarations().unsubscribeInteractionClass(rti1516::InteractionClassHandleFriend::getId(theClass));
}

// ---- object management ----

void RTIambassadorImpl::reserveObjectInstanceName(std::wstring const & theObjectInstanceName) {
  // The call returns no outcome. Under the HLA standard it arrives later as a callback, and until
  // it reports success the name must not be used to register an instance.
  objects().reserveObjectInstanceName(theObjectInstanceName);
}

// The null pointer stands for a registration without a chosen name; the overload below passes the
// address of the caller's string instead. Both end in the same object manager service and wrap its
// number as the new instance's handle.
rti1516::ObjectInstanceHandle RTIambassadorImpl::registerObjectInstance(rti1516::ObjectClassHandle theClass) {
  return rti1516::ObjectInstanceHandleFriend::create(
      objects().registerObjectInstance(rti1516::ObjectClassHandleFriend::getId(theClass), nullptr));
}

rti1516::ObjectInstanceHandle RTIambassadorImpl::registerObjectInstance(rti1516::ObjectClassHandle theClass, std::wstring const & theObjectInstanceName) {
  // An empty string still gives a non-null pointer here, so it reaches the object manager as a
  // name that was given and not as a missing one.
  return rti1516::ObjectInstanceHandleFriend::create(
      objects().registerObjectInstance(rti1516::ObjectClassHandleFriend::getId(theClass), &theObjectInstanceName));
}

// Not gated: with data distribution management switched on the object manager splits the update
// by the update region sets of its attributes, otherwise it updates without regions.
void RTIambassadorImpl::updateAttributeValues(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleValueMap const & theAttributeValues, rti1516::VariableLengthData const & theUserSuppliedTag) {
  objects().updateAttributeValues(rti1516::ObjectInstanceHandleFriend::getId(theObject), theAttributeValues,
                                  theUserSuppliedTag);
}

// The time-stamped update. The number from the object manager becomes a retraction handle, and
// retract later takes the same number out again: a 12 wrapped here reaches the time manager as 12.
rti1516::MessageRetractionHandle RTIambassadorImpl::updateAttributeValues(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleValueMap const & theAttributeValues, rti1516::VariableLengthData const & theUserSuppliedTag, rti1516::LogicalTime const & theTime) {
  return rti1516::MessageRetractionHandleFriend::create(objects().updateAttributeValues(
      rti1516::ObjectInstanceHandleFriend::getId(theObject), theAttributeValues, theUserSuppliedTag, theTime));
}

void RTIambassadorImpl::sendInteraction(rti1516::InteractionClassHandle theInteraction, rti1516::ParameterHandleValueMap const & theParameterValues, rti1516::VariableLengthData const & theUserSuppliedTag) {
  // The services with regions go to this same manager but need the data distribution gate first.
  // This plain form has no gate.
  objects().sendInteraction(rti1516::InteractionClassHandleFriend::getId(theInteraction), theParameterValues,
                            theUserSuppliedTag);
}

rti1516::MessageRetractionHandle RTIambassadorImpl::sendInteraction(rti1516::InteractionClassHandle theInteraction, rti1516::ParameterHandleValueMap const & theParameterValues, rti1516::VariableLengthData const & theUserSuppliedTag, rti1516::LogicalTime const & theTime) {
  // The time goes on by reference, while the form with regions passes a pointer that may be null.
  // Here the overload itself tells timed from untimed, and only the timed one yields a retraction
  // handle.
  return rti1516::MessageRetractionHandleFriend::create(
      objects().sendInteraction(rti1516::InteractionClassHandleFriend::getId(theInteraction), theParameterValues,
                                theUserSuppliedTag, theTime));
}

void RTIambassadorImpl::deleteObjectInstance(rti1516::ObjectInstanceHandle theObject, rti1516::VariableLengthData const & theUserSuppliedTag) {
  // The deletion without a time stamp takes effect in receive order and cannot be retracted, so
  // there is no handle to return.
  objects().deleteObjectInstance(rti1516::ObjectInstanceHandleFriend::getId(theObject), theUserSuppliedTag);
}

rti1516::MessageRetractionHandle RTIambassadorImpl::deleteObjectInstance(rti1516::ObjectInstanceHandle theObject, rti1516::VariableLengthData const & theUserSuppliedTag, rti1516::LogicalTime const & theTime) {
  // A time-stamped deletion can still be withdrawn through retract, so its message number has to
  // reach the caller.
  return rti1516::MessageRetractionHandleFriend::create(objects().deleteObjectInstance(
      rti1516::ObjectInstanceHandleFriend::getId(theObject), theUserSuppliedTag, theTime));
}

void RTIambassadorImpl::localDeleteObjectInstance(rti1516::ObjectInstanceHandle theObject) {
  // Takes neither a tag nor a time, since a local delete makes only this federate forget the
  // instance and sends the others no deletion that would carry them.
  objects().localDeleteObjectInstance(rti1516::ObjectInstanceHandleFriend::getId(theObject));
}

// Not gated: a transportation type is no service group of its own. The change is local: the
// 2000 interface has no confirmation callback.
void RTIambassadorImpl::changeAttributeTransportationType(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSet const & theAttributes, rti1516::TransportationType theType) {
  objects().changeAttributeTransportationType(rti1516::ObjectInstanceHandleFriend::getId(theObject), theAttributes,
                                              theType);
}

void RTIambassadorImpl::changeInteractionTransportationType(rti1516::InteractionClassHandle theClass, rti1516::TransportationType theType) {
  // The change is made for an interaction class, where the attribute form above names a single
  // instance. It needs no attribute or parameter set, because an interaction is sent as a whole.
  objects().changeInteractionTransportationType(rti1516::InteractionClassHandleFriend::getId(theClass), theType);
}

void RTIambassadorImpl::requestAttributeValueUpdate(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSet const & theAttributes, rti1516::VariableLengthData const & theUserSuppliedTag) {
  // The leading flag tells the object manager what the number means: false for an instance, true
  // for a class. Instance 7 and class 7 would otherwise look the same, and the wrong flag would
  // request values from the wrong objects.
  objects().requestAttributeValueUpdate(false, rti1516::ObjectInstanceHandleFriend::getId(theObject), theAttributes,
                                        theUserSuppliedTag);
}

void RTIambassadorImpl::requestAttributeValueUpdate(rti1516::ObjectClassHandle theClass, rti1516::AttributeHandleSet const & theAttributes, rti1516::VariableLengthData const & theUserSuppliedTag) {
  // True marks the number as an object class, so the request covers the instances of the class and
  // not a single object.
  objects().requestAttributeValueUpdate(true, rti1516::ObjectClassHandleFriend::getId(theClass), theAttributes,
                                        theUserSuppliedTag);
}

void RTIambassadorImpl::releaseObjectInstanceName(std::wstring const & theObjectInstanceName) {
  // The object manager releases names by the set, so the single name is wrapped into a set of one.
  objects().releaseObjectInstanceNames(std::set<std::wstring>{theObjectInstanceName});
}

// ---- ownership management ----

void RTIambassadorImpl::unconditionalAttributeOwnershipDivestiture(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSet const & theAttributes) {
  gate(Gate::Ownership);
  // No tag is passed and nothing comes back: an unconditional divestiture does not wait for
  // another federate to take the attributes over.
  objects().unconditionalAttributeOwnershipDivestiture(rti1516::ObjectInstanceHandleFriend::getId(theObject), theAttributes);
}

void RTIambassadorImpl::negotiatedAttributeOwnershipDivestiture(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSet const & theAttributes, rti1516::VariableLengthData const & theUserSuppliedTag) {
  gate(Gate::Ownership);
  // Only opens the negotiation. By the HLA standard the federate keeps the attributes until a new
  // owner is found and the divestiture is confirmed, so it must go on treating them as its own
  // after this call.
  objects().negotiatedAttributeOwnershipDivestiture(rti1516::ObjectInstanceHandleFriend::getId(theObject), theAttributes, theUserSuppliedTag);
}

void RTIambassadorImpl::confirmDivestiture(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSet const & confirmedAttributes, rti1516::VariableLengthData const & theUserSuppliedTag) {
  gate(Gate::Ownership);
  // The closing step of a negotiated divestiture, to be called after the callback that asks for
  // confirmation. The tag given here is a separate one from the tag of the opening request.
  objects().confirmDivestiture(rti1516::ObjectInstanceHandleFriend::getId(theObject), confirmedAttributes, theUserSuppliedTag);
}

void RTIambassadorImpl::attributeOwnershipAcquisition(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSet const & desiredAttributes, rti1516::VariableLengthData const & theUserSuppliedTag) {
  gate(Gate::Ownership);
  // Unlike the form below, this request can also go to attributes that another federate owns, and
  // the tag travels with it to that owner.
  objects().attributeOwnershipAcquisition(rti1516::ObjectInstanceHandleFriend::getId(theObject), desiredAttributes, theUserSuppliedTag);
}

void RTIambassadorImpl::attributeOwnershipAcquisitionIfAvailable(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSet const & desiredAttributes) {
  gate(Gate::Ownership);
  // Carries no tag because no owner is asked to release anything: attributes owned by others are
  // reported as unavailable.
  objects().attributeOwnershipAcquisitionIfAvailable(rti1516::ObjectInstanceHandleFriend::getId(theObject), desiredAttributes);
}

void RTIambassadorImpl::attributeOwnershipReleaseDenied(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSet const & theAttributes) {
  gate(Gate::Ownership);
  // Answers a request for release with a refusal. The federate stays the owner of the attributes
  // it names.
  objects().attributeOwnershipReleaseDenied(rti1516::ObjectInstanceHandleFriend::getId(theObject), theAttributes);
}

// The last parameter is an output: the object manager writes into the caller's own set, and this
// shell neither clears nor fills it. If the gate throws, the set still holds what it held before
// the call.
void RTIambassadorImpl::attributeOwnershipDivestitureIfWanted(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSet const & theAttributes, rti1516::AttributeHandleSet & theDivestedAttributes) {
  gate(Gate::Ownership);
  objects().attributeOwnershipDivestitureIfWanted(rti1516::ObjectInstanceHandleFriend::getId(theObject), theAttributes, theDivestedAttributes);
}

void RTIambassadorImpl::cancelNegotiatedAttributeOwnershipDivestiture(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSet const & theAttributes) {
  gate(Gate::Ownership);
  // Withdraws what negotiatedAttributeOwnershipDivestiture opened, and so names the same instance
  // and attributes but needs no tag.
  objects().cancelNegotiatedAttributeOwnershipDivestiture(rti1516::ObjectInstanceHandleFriend::getId(theObject), theAttributes);
}

void RTIambassadorImpl::cancelAttributeOwnershipAcquisition(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSet const & theAttributes) {
  gate(Gate::Ownership);
  // Withdraws a pending attributeOwnershipAcquisition. In the standard the cancellation is
  // confirmed by a callback, and the attributes may still be acquired before it arrives.
  objects().cancelAttributeOwnershipAcquisition(rti1516::ObjectInstanceHandleFriend::getId(theObject), theAttributes);
}

void RTIambassadorImpl::queryAttributeOwnership(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandle theAttribute) {
  gate(Gate::Ownership);
  // The owner is not returned here; the standard reports it through a callback. A caller that only
  // needs to know about itself gets a direct answer from isAttributeOwnedByFederate.
  objects().queryAttributeOwnership(rti1516::ObjectInstanceHandleFriend::getId(theObject),
                                    rti1516::AttributeHandleFriend::getId(theAttribute));
}

bool RTIambassadorImpl::isAttributeOwnedByFederate(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandle theAttribute) {
  gate(Gate::Ownership);
  return objects().isAttributeOwnedByFederate(rti1516::ObjectInstanceHandleFriend::getId(theObject),
                                              rti1516::AttributeHandleFriend::getId(theAttribute));
}

// ---- time management, the order-type changes included ----

void RTIambassadorImpl::enableTimeRegulation(rti1516::LogicalTimeInterval const & theLookahead) {
  gate(Gate::TimeManagement);
  // A return from this call does not yet mean that the federate is regulating. Under the standard
  // that holds from the callback that grants it and names the logical time.
  time().enableTimeRegulation(theLookahead);
}

void RTIambassadorImpl::disableTimeRegulation() {
  gate(Gate::TimeManagement);
  time().disableTimeRegulation();
}

void RTIambassadorImpl::enableTimeConstrained() {
  gate(Gate::TimeManagement);
  // Also granted only by a callback, while disableTimeConstrained has none and takes effect with
  // the call.
  time().enableTimeConstrained();
}

void RTIambassadorImpl::disableTimeConstrained() {
  gate(Gate::TimeManagement);
  time().disableTimeConstrained();
}

void RTIambassadorImpl::timeAdvanceRequest(rti1516::LogicalTime const & theTime) {
  gate(Gate::TimeManagement);
  // One time manager service does both kinds of advance, and the flag picks between them: false
  // for the plain request, true for the available form below. Swapping the flags would compile but
  // change which messages at the requested time may still arrive after the grant.
  time().timeAdvanceRequest(theTime, false);
}

void RTIambassadorImpl::timeAdvanceRequestAvailable(rti1516::LogicalTime const & theTime) {
  gate(Gate::TimeManagement);
  // With true the grant may come while messages stamped with exactly the granted time are still to
  // arrive, so the federate may have to ask for the same time again.
  time().timeAdvanceRequest(theTime, true);
}

void RTIambassadorImpl::nextMessageRequest(rti1516::LogicalTime const & theTime) {
  gate(Gate::TimeManagement);
  // Uses the same flag as timeAdvanceRequest, false for the plain form. The grant may come at an
  // earlier time than the one asked for, namely that of the next message.
  time().nextMessageRequest(theTime, false);
}

void RTIambassadorImpl::nextMessageRequestAvailable(rti1516::LogicalTime const & theTime) {
  gate(Gate::TimeManagement);
  time().nextMessageRequest(theTime, true);
}

void RTIambassadorImpl::flushQueueRequest(rti1516::LogicalTime const & theTime) {
  gate(Gate::TimeManagement);
  // There is no available form of this request and therefore no flag to pass.
  time().flushQueueRequest(theTime);
}

void RTIambassadorImpl::enableAsynchronousDelivery() {
  gate(Gate::TimeManagement);
  // For a constrained federate this lets receive-order messages arrive while no time advance is
  // pending; otherwise they wait for the next advance.
  time().enableAsynchronousDelivery();
}

void RTIambassadorImpl::disableAsynchronousDelivery() {
  gate(Gate::TimeManagement);
  time().disableAsynchronousDelivery();
}

bool RTIambassadorImpl::queryGALT(rti1516::LogicalTime & theTime) {
  gate(Gate::TimeManagement);
  // The result says whether the bound exists, and theTime is meaningful only when it is true. The
  // caller supplies the time object, which has to be of the federation's own time type because it
  // is written through the base class.
  return time().queryGALT(theTime);
}

void RTIambassadorImpl::queryLogicalTime(rti1516::LogicalTime & theTime) {
  gate(Gate::TimeManagement);
  // Returns no flag, unlike the two queries around it, since a joined federate always has a
  // logical time.
  time().queryLogicalTime(theTime);
}

bool RTIambassadorImpl::queryLITS(rti1516::LogicalTime & theTime) {
  gate(Gate::TimeManagement);
  // Follows the convention of queryGALT: test the result before reading theTime.
  return time().queryLITS(theTime);
}

void RTIambassadorImpl::modifyLookahead(rti1516::LogicalTimeInterval const & theLookahead) {
  gate(Gate::TimeManagement);
  time().modifyLookahead(theLookahead);
}

void RTIambassadorImpl::queryLookahead(rti1516::LogicalTimeInterval & interval) {
  gate(Gate::TimeManagement);
  // The interval is an output filled in place, so the caller has to pass an object of the
  // federation's interval type.
  time().queryLookahead(interval);
}

void RTIambassadorImpl::retract(rti1516::MessageRetractionHandle theHandle) {
  gate(Gate::TimeManagement);
  // Passed on untested: the time manager knows which handles it issued.
  time().retract(rti1516::MessageRetractionHandleFriend::getId(theHandle));
}

void RTIambassadorImpl::changeAttributeOrderType(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandleSet const & theAttributes, rti1516::OrderType theType) {
  gate(Gate::TimeManagement);
  // The gate is that of time management although the object manager does the work: order types
  // matter only together with time stamps. The similar transportation changes have no gate.
  objects().changeAttributeOrderType(rti1516::ObjectInstanceHandleFriend::getId(theObject), theAttributes, theType);
}

void RTIambassadorImpl::changeInteractionOrderType(rti1516::InteractionClassHandle theClass, rti1516::OrderType theType) {
  gate(Gate::TimeManagement);
  // Sets the order for a whole interaction class, as changeAttributeOrderType does for the
  // attributes of one instance.
  objects().changeInteractionOrderType(rti1516::InteractionClassHandleFriend::getId(theClass), theType);
}

// ---- data distribution management ----

rti1516::RegionHandle RTIambassadorImpl::createRegion(rti1516::DimensionHandleSet const & theDimensions) {
  gate(Gate::DDM);
  // Dimensions are 32-bit numbers and regions 64-bit ones, so the two kinds of set cannot be mixed
  // up by accident.
  std::set<std::uint32_t> ids;
  for (const auto& d : theDimensions) ids.insert(rti1516::DimensionHandleFriend::getId(d));
  // The new region still has to get its ranges through setRangeBounds and then be committed; under
  // the standard it cannot be used with other services before that.
  return rti1516::RegionHandleFriend::create(regions().createRegionTemplate(ids));
}

void RTIambassadorImpl::commitRegionModifications(rti1516::RegionHandleSet const & theRegionHandleSet) {
  gate(Gate::DDM);
  std::set<std::uint64_t> ids;
  // The same conversion as regionIds in the file of the region services, written out here because
  // the unnamed namespace there keeps that helper private to its file.
  for (const auto& r : theRegionHandleSet) ids.insert(rti1516::RegionHandleFriend::getId(r));
  // Range changes made with setRangeBounds count only from this call on. Passing several regions
  // commits their changes in one step.
  regions().commitRegionModifications(ids);
}

void RTIambassadorImpl::deleteRegion(rti1516::RegionHandle theRegion) {
  gate(Gate::DDM);
  regions().deleteRegion(rti1516::RegionHandleFriend::getId(theRegion));
}

// The region-based services are in RTIambassadorRegions.cpp.

// ---- support services ----

rti1516::ObjectClassHandle RTIambassadorImpl::getObjectClassHandle(std::wstring const & theName) {
  // Names of classes, attributes, parameters and dimensions are looked up by the LRC, while those
  // of object instances belong to the object manager.
  return rti1516::ObjectClassHandleFriend::create(lrc().getObjectClassId(theName));
}

std::wstring RTIambassadorImpl::getObjectClassName(rti1516::ObjectClassHandle theHandle) {
  return lrc().getObjectClassName(rti1516::ObjectClassHandleFriend::getId(theHandle));
}

rti1516::AttributeHandle RTIambassadorImpl::getAttributeHandle(rti1516::ObjectClassHandle whichClass, std::wstring const & theAttributeName) {
  // The class number goes along because an attribute name has a meaning only within its class; the
  // reverse lookup needs the class for the same reason.
  return rti1516::AttributeHandleFriend::create(
      lrc().getAttributeId(rti1516::ObjectClassHandleFriend::getId(whichClass), theAttributeName));
}

std::wstring RTIambassadorImpl::getAttributeName(rti1516::ObjectClassHandle whichClass, rti1516::AttributeHandle theHandle) {
  return lrc().getAttributeName(rti1516::ObjectClassHandleFriend::getId(whichClass),
                                rti1516::AttributeHandleFriend::getId(theHandle));
}

rti1516::InteractionClassHandle RTIambassadorImpl::getInteractionClassHandle(std::wstring const & theName) {
  return rti1516::InteractionClassHandleFriend::create(lrc().getInteractionClassId(theName));
}

std::wstring RTIambassadorImpl::getInteractionClassName(rti1516::InteractionClassHandle theHandle) {
  return lrc().getInteractionClassName(rti1516::InteractionClassHandleFriend::getId(theHandle));
}

rti1516::ParameterHandle RTIambassadorImpl::getParameterHandle(rti1516::InteractionClassHandle whichClass, std::wstring const & theName) {
  // As with attributes, the name is resolved within the given class, here an interaction class.
  return rti1516::ParameterHandleFriend::create(
      lrc().getParameterId(rti1516::InteractionClassHandleFriend::getId(whichClass), theName));
}

std::wstring RTIambassadorImpl::getParameterName(rti1516::InteractionClassHandle whichClass, rti1516::ParameterHandle theHandle) {
  return lrc().getParameterName(rti1516::InteractionClassHandleFriend::getId(whichClass),
                                rti1516::ParameterHandleFriend::getId(theHandle));
}

rti1516::ObjectInstanceHandle RTIambassadorImpl::getObjectInstanceHandle(std::wstring const & theName) {
  // Instances come and go during the run, so their names are asked of the object manager that
  // registers them and not of the LRC's class lookups.
  return rti1516::ObjectInstanceHandleFriend::create(objects().getObjectInstanceId(theName));
}

std::wstring RTIambassadorImpl::getObjectInstanceName(rti1516::ObjectInstanceHandle theHandle) {
  return objects().getObjectInstanceName(rti1516::ObjectInstanceHandleFriend::getId(theHandle));
}

rti1516::DimensionHandle RTIambassadorImpl::getDimensionHandle(std::wstring const & theName) {
  // The lookup itself is answered by the LRC and needs no region manager; the gate still applies
  // because dimensions belong to data distribution management.
  gate(Gate::DDM);
  return rti1516::DimensionHandleFriend::create(lrc().getDimensionId(theName));
}

std::wstring RTIambassadorImpl::getDimensionName(rti1516::DimensionHandle theHandle) {
  gate(Gate::DDM);
  return lrc().getDimensionName(rti1516::DimensionHandleFriend::getId(theHandle));
}

unsigned long RTIambassadorImpl::getDimensionUpperBound(rti1516::DimensionHandle theHandle) {
  gate(Gate::DDM);
  return static_cast<unsigned long>(lrc().getDimensionUpperBound(rti1516::DimensionHandleFriend::getId(theHandle)));
}

rti1516::DimensionHandleSet RTIambassadorImpl::getAvailableDimensionsForClassAttribute(rti1516::ObjectClassHandle theClass, rti1516::AttributeHandle theHandle) {
  gate(Gate::DDM);
  // Passes the class together with the attribute, as the available dimensions are those of the
  // attribute in that class.
  return dimensionSet(lrc().getAvailableDimensionsForClassAttribute(rti1516::ObjectClassHandleFriend::getId(theClass),
                                                                    rti1516::AttributeHandleFriend::getId(theHandle)));
}

rti1516::ObjectClassHandle RTIambassadorImpl::getKnownObjectClassHandle(rti1516::ObjectInstanceHandle theObject) {
  // Not gated, unlike the dimension services around it: the class under which an instance is known
  // has nothing to do with regions.
  return rti1516::ObjectClassHandleFriend::create(
      objects().getKnownObjectClassId(rti1516::ObjectInstanceHandleFriend::getId(theObject)));
}

rti1516::DimensionHandleSet RTIambassadorImpl::getAvailableDimensionsForInteractionClass(rti1516::InteractionClassHandle theClass) {
  gate(Gate::DDM);
  return dimensionSet(lrc().getAvailableDimensionsForInteraction(rti1516::InteractionClassHandleFriend::getId(theClass)));
}

rti1516::TransportationType RTIambassadorImpl::getTransportationType(std::wstring const & transportationName) {
  // The LRC's number is cast straight to the enum, so the two numberings must agree.
  // getTransportationName casts in the opposite direction and rests on the same agreement.
  return static_cast<rti1516::TransportationType>(lrc().getTransportationType(transportationName));
}

std::wstring RTIambassadorImpl::getTransportationName(rti1516::TransportationType transportationType) {
  std::wstring name;
  // The LRC fills the string in place, so the local name is both its output and the value
  // returned.
  lrc().getTransportationName(static_cast<std::uint32_t>(transportationType), name);
  return name;
}

rti1516::OrderType RTIambassadorImpl::getOrderType(std::wstring const & orderName) {
  // Comes first so that a federate that has not joined gets the error for that, whatever name it
  // asks about. The LRC is not asked: the two order names are compared right here.
  checkJoined();
  // The comparison is exact, so a name with different case or added blanks matches neither
  // constant and ends in the exception below.
  if (orderName == ORDER_NAME_TSO) return rti1516::TIMESTAMP;
  if (orderName == ORDER_NAME_RO) return rti1516::RECEIVE;
  throw rti1516::InvalidOrderName(Logger::wsprintf_(m_stack->lrcStrings(), ltxt::INVALID_ORDER_NAME, orderName.c_str()));
}

std::wstring RTIambassadorImpl::getOrderName(rti1516::OrderType orderType) {
  checkJoined();
  // A caller can cast an arbitrary number to the enum. Comparing it as a plain number lets a value
  // that matches neither constant fall through to the exception, which can then print it.
  const unsigned type = static_cast<unsigned>(orderType);
  if (type == rti1516::RECEIVE) return ORDER_NAME_RO;
  if (type == rti1516::TIMESTAMP) return ORDER_NAME_TSO;
  throw rti1516::InvalidOrderType(Logger::wsprintf_(m_stack->lrcStrings(), ltxt::INVALID_ORDER_TYPE, type));
}

// The eight advisory switch services from here on go straight to the LRC, one call for each switch
// and direction, and have no gate of their own.
void RTIambassadorImpl::enableObjectClassRelevanceAdvisorySwitch() { lrc().enableObjectClassRelevanceAdvisorySwitch(); }

void RTIambassadorImpl::disableObjectClassRelevanceAdvisorySwitch() { lrc().disableObjectClassRelevanceAdvisorySwitch(); }

void RTIambassadorImpl::enableAttributeRelevanceAdvisorySwitch() { lrc().enableAttributeRelevanceAdvisorySwitch(); }

void RTIambassadorImpl::disableAttributeRelevanceAdvisorySwitch() { lrc().disableAttributeRelevanceAdvisorySwitch(); }

void RTIambassadorImpl::enableAttributeScopeAdvisorySwitch() { lrc().enableAttributeScopeAdvisorySwitch(); }

void RTIambassadorImpl::disableAttributeScopeAdvisorySwitch() { lrc().disableAttributeScopeAdvisorySwitch(); }

void RTIambassadorImpl::enableInteractionRelevanceAdvisorySwitch() { lrc().enableInteractionRelevanceAdvisorySwitch(); }

void RTIambassadorImpl::disableInteractionRelevanceAdvisorySwitch() { lrc().disableInteractionRelevanceAdvisorySwitch(); }

rti1516::DimensionHandleSet RTIambassadorImpl::getDimensionHandleSet(rti1516::RegionHandle theRegionHandle) {
  gate(Gate::DDM);
  std::set<std::uint32_t> ids;
  // The region manager reports the dimensions through its second argument, so the set is declared
  // empty before the call and turned into handles after it.
  regions().getRegionDimensions(rti1516::RegionHandleFriend::getId(theRegionHandle), ids);
  return dimensionSet(ids);
}

rti1516::RangeBounds RTIambassadorImpl::getRangeBounds(rti1516::RegionHandle theRegionHandle, rti1516::DimensionHandle theDimensionHandle) {
  gate(Gate::DDM);
  const DdmBounds b = regions().getRangeBounds(rti1516::RegionHandleFriend::getId(theRegionHandle),
                                               rti1516::DimensionHandleFriend::getId(theDimensionHandle));
  // Both bounds have the same type, so swapping them would still compile; the lower one goes
  // first. The casts bring the manager's numbers to the type that the interface uses.
  return rti1516::RangeBounds(static_cast<unsigned long>(b.lower), static_cast<unsigned long>(b.upper));
}

void RTIambassadorImpl::setRangeBounds(rti1516::RegionHandle theRegionHandle, rti1516::DimensionHandle theDimensionHandle, rti1516::RangeBounds const & theRangeBounds) {
  gate(Gate::DDM);
  // The bounds are put into DdmBounds lower first, matching the way getRangeBounds reads them
  // back. The braces also make the compiler refuse a narrowing conversion. The new range takes
  // effect with commitRegionModifications.
  regions().setRangeBounds(rti1516::RegionHandleFriend::getId(theRegionHandle),
                           rti1516::DimensionHandleFriend::getId(theDimensionHandle),
                           DdmBounds{theRangeBounds.getLowerBound(), theRangeBounds.getUpperBound()});
}

unsigned long RTIambassadorImpl::normalizeFederateHandle(rti1516::FederateHandle theFederateHandle) {
  checkJoined();
  const std::uint32_t id = rti1516::FederateHandleFriend::getId(theFederateHandle);
  // Valid handles run from 1 to the maximum, both included: 0 throws, 1 comes back as 1, the
  // maximum as itself and one more throws. This tests only the range and does not ask whether a
  // federate with that number has joined.
  if (id == 0 || id > LRC::kMaxFederateHandle)
    throw rti1516::InvalidFederateHandle(Logger::wsprintf_(m_stack->lrcStrings(), ltxt::INVALID_FEDERATE_HANDLE, id));
  return id;
}

unsigned long RTIambassadorImpl::normalizeServiceGroup(rti1516::ServiceGroupIndicator theServiceGroup) {
  checkJoined();
  // The cast to unsigned lets a single comparison guard both ends. A value of -1 becomes
  // 4294967295 with a 32-bit unsigned and fails the test for the upper limit.
  const unsigned group = static_cast<unsigned>(theServiceGroup);
  // Holds only as long as SUPPORT_SERVICES is the highest of the service groups; a group numbered
  // after it would be refused.
  if (group > rti1516::SUPPORT_SERVICES)
    throw rti1516::InvalidServiceGroup(Logger::wsprintf_(m_stack->lrcStrings(), ltxt::INVALID_SERVICE_GROUP, group));
  return group;
}

// Nothing of the ambassador is touched once the LRC returns: a callback may have deleted it.
bool RTIambassadorImpl::evokeCallback(double approximateMinimumTimeInSeconds) {
  return lrc().evokeCallback(approximateMinimumTimeInSeconds);
}

bool RTIambassadorImpl::evokeMultipleCallbacks(double approximateMinimumTimeInSeconds, double approximateMaximumTimeInSeconds) {
  // The rule for evokeCallback holds here too, all the more as several callbacks may run: the
  // result is returned directly and no member is read after the call.
  return lrc().evokeMultipleCallbacks(approximateMinimumTimeInSeconds, approximateMaximumTimeInSeconds);
}

// Works together with disableCallbacks, which holds callbacks back until this is called.
void RTIambassadorImpl::enableCallbacks() { lrc().enableCallbacks(); }

void RTIambassadorImpl::disableCallbacks() { lrc().disableCallbacks(); }

double RTIambassadorImpl::getUpdateRateValue(std::wstring const & updateRateDesignator) {
  gate(Gate::UpdateRates);
  // The rate comes from the LRC by its designator alone, independent of an instance.
  return lrc().getUpdateRateValue(updateRateDesignator);
}

double RTIambassadorImpl::getUpdateRateValueForAttribute(rti1516::ObjectInstanceHandle theObject, rti1516::AttributeHandle theAttribute) {
  gate(Gate::UpdateRates);
  // Asks the object manager instead of the LRC, because the answer depends on an instance and one
  // of its attributes and not on a designator.
  return objects().getUpdateRateValueForAttribute(rti1516::ObjectInstanceHandleFriend::getId(theObject),
                                                  rti1516::AttributeHandleFriend::getId(theAttribute));
}

rti1516::FederateHandle RTIambassadorImpl::getFederateHandle(std::wstring const & theName) {
  // Federates are looked up by the LRC in both directions, name to number here and number to name
  // below.
  return rti1516::FederateHandleFriend::create(lrc().getFederateId(theName));
}

std::wstring RTIambassadorImpl::getFederateName(rti1516::FederateHandle theHandle) {
  return lrc().getFederateName(rti1516::FederateHandleFriend::getId(theHandle));
}

rti1516::FederateHandle RTIambassadorImpl::decodeFederateHandle(rti1516::VariableLengthData const & encodedValue) const {
  // Each decode service tests that the federate has joined before it touches the bytes, so that
  // error takes precedence over one for a malformed encoding.
  checkJoined();
  // The friend class gets the bytes and nothing else. A decoded handle is therefore not compared
  // here with the federates that exist, and a later service has to deal with one that names none.
  // The other decode services work alike.
  return rti1516::FederateHandleFriend::decode(encodedValue);
}

rti1516::ObjectClassHandle RTIambassadorImpl::decodeObjectClassHandle(rti1516::VariableLengthData const & encodedValue) const {
  checkJoined();
  return rti1516::ObjectClassHandleFriend::decode(encodedValue);
}

rti1516::InteractionClassHandle RTIambassadorImpl::decodeInteractionClassHandle(rti1516::VariableLengthData const & encodedValue) const {
  checkJoined();
  return rti1516::InteractionClassHandleFriend::decode(encodedValue);
}

rti1516::ObjectInstanceHandle RTIambassadorImpl::decodeObjectInstanceHandle(rti1516::VariableLengthData const & encodedValue) const {
  checkJoined();
  return rti1516::ObjectInstanceHandleFriend::decode(encodedValue);
}

rti1516::AttributeHandle RTIambassadorImpl::decodeAttributeHandle(rti1516::VariableLengthData const & encodedValue) const {
  checkJoined();
  return rti1516::AttributeHandleFriend::decode(encodedValue);
}

rti1516::ParameterHandle RTIambassadorImpl::decodeParameterHandle(rti1516::VariableLengthData const & encodedValue) const {
  checkJoined();
  return rti1516::ParameterHandleFriend::decode(encodedValue);
}

rti1516::DimensionHandle RTIambassadorImpl::decodeDimensionHandle(rti1516::VariableLengthData const & encodedValue) const {
  checkJoined();
  // No data distribution gate here, unlike getDimensionHandle: decoding needs only the bytes, so
  // it also works with the switch off.
  return rti1516::DimensionHandleFriend::decode(encodedValue);
}

rti1516::MessageRetractionHandle RTIambassadorImpl::decodeMessageRetractionHandle(rti1516::VariableLengthData const & encodedValue) const {
  checkJoined();
  // The decoded handle can be given to retract, which unwraps its number again for the time
  // manager.
  return rti1516::MessageRetractionHandleFriend::decode(encodedValue);
}

rti1516::RegionHandle RTIambassadorImpl::decodeRegionHandle(rti1516::VariableLengthData const & encodedValue) const {
  checkJoined();
  // Makes the handle without asking the region manager, which is why no gate has to come first.
  // Services that then use the region do pass the gate.
  return rti1516::RegionHandleFriend::decode(encodedValue);
}

rti1516::ResignAction RTIambassadorImpl::getAutomaticResignDirective() {
  // The inverse of the cast in resignFederationExecution: the LRC's number is read as the enum
  // value with the same number, without a range test.
  return static_cast<rti1516::ResignAction>(lrc().getAutomaticResignDirective());
}

}  // namespace zorv
