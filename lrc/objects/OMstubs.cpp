// Services of the object manager not built yet.
#include <RTI/Exception.h>

#include "lrc/objects/OMmgrLRC.h"

namespace zorv {

// Gives each of these object manager methods a fixed result: void ones do nothing, numeric ones
// return zero, callbacks return true, and the other yes-or-no queries return false. No body reads
// a member, takes the state mutex or looks at its arguments, so the calls need no particular order
// and leave the manager's state as it was. A message passed by unique_ptr is owned by the
// parameter and is therefore freed when the call ends.
ObjectInstanceLRC* OMmgrLRC::createObject(std::uint32_t, const ObjectClassPublication*, const std::wstring*,
                                          std::uint32_t&) {
  return nullptr;
}
std::uint32_t OMmgrLRC::countOwnedObjects() const { return 0; }
// The timed deleteObjectInstance calls this with the state mutex held, after dropping the queued
// deletion, and ignores the result. Code placed here must not lock that mutex again.
bool OMmgrLRC::cancelDeferredObjectDeletion(std::uint32_t) { return false; }
std::uint32_t OMmgrLRC::getKnownObjectClassId(std::uint32_t) { return 0; }
double OMmgrLRC::getUpdateRateValueForAttribute(std::uint32_t, std::uint32_t) { return 0.0; }
void OMmgrLRC::listObjectAttributes(std::unique_ptr<RTImessage>) {}
void OMmgrLRC::listObjectInstances(std::unique_ptr<RTImessage>) {}
// The three zeros agree with each other: no bytes are announced, written or consumed, and the
// buffers stay untouched, so a null one does no harm.
std::uint32_t OMmgrLRC::savedSize() const { return 0; }
std::uint32_t OMmgrLRC::save(void*, std::uint32_t) const { return 0; }
std::uint32_t OMmgrLRC::restore(const void*, std::uint32_t) { return 0; }

void OMmgrLRC::reserveObjectInstanceName(const std::wstring&) {}
void OMmgrLRC::reserveObjectInstanceNames(const std::set<std::wstring>&) {}
void OMmgrLRC::releaseObjectInstanceNames(const std::set<std::wstring>&) {}
std::uint32_t OMmgrLRC::getObjectInstanceId(const std::wstring&) { return 0; }
// An empty string comes back for every handle, without an exception for an unknown one.
std::wstring OMmgrLRC::getObjectInstanceName(std::uint32_t) { return {}; }
std::wstring OMmgrLRC::createHLAObjectInstanceName(std::uint32_t) { return {}; }
std::uint32_t OMmgrLRC::decodeHLAObjectInstanceName(const std::wstring&) { return 0; }
// removeObject calls this under the state mutex, after clearing the record's name, and passes a
// copy of the name because the original may be a key of the table being erased from.
void OMmgrLRC::removeObjectInstanceNameRefs(std::uint32_t, const std::wstring&) {}
void OMmgrLRC::ObjectInstanceNameReservationSucceeded(std::unique_ptr<RTImessage>) {}
void OMmgrLRC::ObjectInstanceNamesReservationSucceeded(std::unique_ptr<RTImessage>) {}
// True matches what the callbacks with full bodies return when they have nothing to deliver; no
// ambassador call is made from here.
bool OMmgrLRC::callbackObjectInstanceNameReservationSucceeded(MsgName*) { return true; }
bool OMmgrLRC::callbackObjectInstanceNameReservationFailed(MsgName*) { return true; }
bool OMmgrLRC::callbackMultipleObjectInstanceNameReservation(MsgNameList*) { return true; }

// The name may be null, which means the caller gave none; it is not dereferenced here.
std::uint32_t OMmgrLRC::registerObjectInstance(std::uint32_t, const std::wstring*) { return 0; }
void OMmgrLRC::deleteObjectInstance(std::uint32_t, const hlaapi::VariableLengthData&) {}
// A retraction value of 0 is also what the timed deletion returns when it removes the object at
// once instead of scheduling it.
std::uint64_t OMmgrLRC::deleteObjectInstance(std::uint32_t, const hlaapi::VariableLengthData&,
                                             const hlaapi::LogicalTime&) {
  return 0;
}
void OMmgrLRC::localDeleteObjectInstance(std::uint32_t) {}
// Callers hold the state mutex and must not use the record afterwards, since a removal frees it.
// The owner list is null except from localDeleteObjectInstance, which builds its notices from it;
// left empty, it yields no owner notices.
void OMmgrLRC::removeObject(std::uint32_t, ObjectInstanceLRC&, OwnerLists*) {}
// The notice is freed here and not queued, so no removal callback follows from it.
void OMmgrLRC::removeObjectInstance(std::unique_ptr<RTImessage>) {}
bool OMmgrLRC::callbackRemoveObjectInstance(MsgDeleteObject*) { return true; }
void OMmgrLRC::completeDeferredObjectDeletion(std::unique_ptr<RTImessage>) {}

void OMmgrLRC::ObjectInstanceDiscovered(std::unique_ptr<RTImessage>) {}
bool OMmgrLRC::callbackObjectInstanceDiscovered(MsgRawData*) { return true; }
void OMmgrLRC::AttributesInScope(std::unique_ptr<RTImessage>) {}
void OMmgrLRC::AttributesOutOfScope(std::unique_ptr<RTImessage>) {}
bool OMmgrLRC::callbackAttributesInScope(MsgRawData*) { return true; }
bool OMmgrLRC::callbackAttributesOutOfScope(MsgRawData*) { return true; }
bool OMmgrLRC::callbackTurnUpdatesOn(MsgRawData*) { return true; }
bool OMmgrLRC::callbackTurnUpdatesOff(MsgRawData*) { return true; }
// Both message lists are left as the caller passed them, with nothing appended or cleared.
void OMmgrLRC::startObjectsRediscovery(Messages&, Messages&) {}
bool OMmgrLRC::isObjectRediscoveryRequired(const ObjectInstanceLRC&) const { return false; }

void OMmgrLRC::addObjectInstanceSubscriber(std::unique_ptr<RTImessage>) {}
void OMmgrLRC::addObjectInstanceAddresseeWithRegions(std::unique_ptr<RTImessage>) {}
void OMmgrLRC::removeAddresseeForObjectInstance(std::unique_ptr<RTImessage>) {}
void OMmgrLRC::removeObjectInstanceAddresseeWithRegions(std::unique_ptr<RTImessage>) {}
void OMmgrLRC::addUpdateRegionSetSubscriber(std::unique_ptr<RTImessage>) {}
void OMmgrLRC::removeSubscriptionForObjInstances(const std::vector<std::uint32_t>&, Messages&) {}
// The attribute list is a pointer and so may be null, while the record and the message list are
// references and must exist.
void OMmgrLRC::removeSubscriptionForTheObject(std::uint32_t, ObjectInstanceLRC&, const std::vector<std::uint32_t>*,
                                              Messages&) {}

void OMmgrLRC::updateAttributeValues(std::uint32_t, const hlaapi::AttributeHandleValueMap&,
                                     const hlaapi::VariableLengthData&) {}
// Returns 0 for the retraction, the value that deleteObjectInstance treats as nothing to retract.
std::uint64_t OMmgrLRC::updateAttributeValues(std::uint32_t, const hlaapi::AttributeHandleValueMap&,
                                              const hlaapi::VariableLengthData&, const hlaapi::LogicalTime&) {
  return 0;
}
// The bool behind the pointer is not written, so a caller that reads it must set it beforehand.
std::uint32_t OMmgrLRC::parseAttributeValueSet(ObjectInstanceLRC&, const hlaapi::AttributeHandleValueMap&, bool,
                                               bool*) {
  return 0;
}
void OMmgrLRC::clearAttributeUpdateData(std::uint32_t, bool) {}

void OMmgrLRC::changeInteractionTransportationType(std::uint32_t, hlaapi::TransportationType) {}
void OMmgrLRC::queryInteractionTransportationType(std::uint32_t, std::uint32_t) {}
void OMmgrLRC::InteractionTransportationTypeRequested(std::unique_ptr<RTImessage>) {}
// The message is a plain pointer, so ownership stays with the caller, unlike the unique_ptr
// handlers, which free theirs.
bool OMmgrLRC::callbackInteractionTransportationTypeChange(Msg2Long*) { return true; }
bool OMmgrLRC::callbackReportInteractionTransportationType(Msg2Long*) { return true; }
bool OMmgrLRC::callbackReportAttributeTransportationType(MsgRawData*) { return true; }
void OMmgrLRC::changeAttributeTransportationType(std::uint32_t, const hlaapi::AttributeHandleSet&,
                                                 hlaapi::TransportationType) {}
void OMmgrLRC::queryAttributeTransportationType(std::uint32_t, std::uint32_t) {}
void OMmgrLRC::AttributeTransportationTypeRequested(std::unique_ptr<RTImessage>) {}
bool OMmgrLRC::callbackAttributeTransportationTypeChange(MsgRawData*) { return true; }
void OMmgrLRC::changeAttributeOrderType(std::uint32_t, const hlaapi::AttributeHandleSet&, hlaapi::OrderType) {}
void OMmgrLRC::changeInteractionOrderType(std::uint32_t, hlaapi::OrderType) {}
void OMmgrLRC::queryAttributeOwnership(std::uint32_t, std::uint32_t) {}
// False for every pair of arguments, with no check that the object or attribute exists.
bool OMmgrLRC::isAttributeOwnedByFederate(std::uint32_t, std::uint32_t) { return false; }

}  // namespace zorv
