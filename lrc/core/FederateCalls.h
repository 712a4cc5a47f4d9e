#pragma once
// Calls into the federate ambassador whose signatures differ between the two interfaces. Shared
// code calls these instead of the ambassador where the 2000 form takes other arguments; a
// callback of the same signature in both is called directly.
#include <RTI/FederateAmbassador.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hla/api/flavour.h"

namespace zorv::federate {

inline void connectionLost(hlaapi::FederateAmbassador& ambassador, const std::wstring& faultDescription) {
#if ZORV_API == 2000
  (void)faultDescription;
  ambassador.connectionLost();
#else
  ambassador.connectionLost(faultDescription);
#endif
}

// Pairs of federation execution name and logical-time implementation name. The 2000 interface
// has no such callback.
inline void reportFederationExecutions(hlaapi::FederateAmbassador& ambassador,
                                       const std::vector<std::pair<std::wstring, std::wstring>>& executions) {
#if ZORV_API == 2000
  (void)ambassador;
  (void)executions;
#else
  hlaapi::FederationExecutionInformationVector list;
  list.reserve(executions.size());
  for (const auto& e : executions) list.emplace_back(e.first, e.second);
  ambassador.reportFederationExecutions(list);
#endif
}

// The reason as the interface numbers it.
inline void synchronizationPointRegistrationFailed(hlaapi::FederateAmbassador& ambassador, const std::wstring& label,
                                                   unsigned reason) {
#if ZORV_API == 2000
  ambassador.synchronizationPointRegistrationFailed(label, static_cast<hlaapi::SynchronizationFailureReason>(reason));
#else
  ambassador.synchronizationPointRegistrationFailed(label,
                                                    static_cast<hlaapi::SynchronizationPointFailureReason>(reason));
#endif
}

// The 2000 interface names no federates that failed to synchronize.
inline void federationSynchronized(hlaapi::FederateAmbassador& ambassador, const std::wstring& label,
                                   const hlaapi::FederateHandleSet& failed) {
#if ZORV_API == 2000
  (void)failed;
  ambassador.federationSynchronized(label);
#else
  ambassador.federationSynchronized(label, failed);
#endif
}

// ---- object management ----

// The 2000 interface has no joint reservation of names.
inline void multipleObjectInstanceNameReservation(hlaapi::FederateAmbassador& ambassador,
                                                  const std::set<std::wstring>& names, bool succeeded) {
#if ZORV_API == 2000
  (void)ambassador;
  (void)names;
  (void)succeeded;
#else
  if (succeeded)
    ambassador.multipleObjectInstanceNameReservationSucceeded(names);
  else
    ambassador.multipleObjectInstanceNameReservationFailed(names);
#endif
}

// Null producer: the form without one. The 2000 interface names no producer.
inline void discoverObjectInstance(hlaapi::FederateAmbassador& ambassador, hlaapi::ObjectInstanceHandle object,
                                   hlaapi::ObjectClassHandle objectClass, const std::wstring& name,
                                   const hlaapi::FederateHandle* producer) {
#if ZORV_API == 2000
  (void)producer;
  ambassador.discoverObjectInstance(object, objectClass, name);
#else
  if (producer)
    ambassador.discoverObjectInstance(object, objectClass, name, *producer);
  else
    ambassador.discoverObjectInstance(object, objectClass, name);
#endif
}

// time null: the form without time; retraction null: without a retraction handle. producer
// null: no producing federate conveyed (the 2000 interface conveys none).
inline void removeObjectInstance(hlaapi::FederateAmbassador& ambassador, hlaapi::ObjectInstanceHandle object,
                                 const hlaapi::VariableLengthData& tag, hlaapi::OrderType sentOrder,
                                 const hlaapi::LogicalTime* time, hlaapi::OrderType receivedOrder,
                                 const hlaapi::MessageRetractionHandle* retraction,
                                 const hlaapi::FederateHandle* producer) {
#if ZORV_API == 2000
  (void)producer;
  if (!time)
    ambassador.removeObjectInstance(object, tag, sentOrder);
  else if (!retraction)
    ambassador.removeObjectInstance(object, tag, sentOrder, *time, receivedOrder);
  else
    ambassador.removeObjectInstance(object, tag, sentOrder, *time, receivedOrder, *retraction);
#else
  const hlaapi::SupplementalRemoveInfo info = producer ? hlaapi::SupplementalRemoveInfo(*producer)
                                                       : hlaapi::SupplementalRemoveInfo();
  if (!time)
    ambassador.removeObjectInstance(object, tag, sentOrder, info);
  else if (!retraction)
    ambassador.removeObjectInstance(object, tag, sentOrder, *time, receivedOrder, info);
  else
    ambassador.removeObjectInstance(object, tag, sentOrder, *time, receivedOrder, *retraction, info);
#endif
}

// An empty designator: the form without one (the 2000 interface always passes one).
inline void turnUpdatesOnForObjectInstance(hlaapi::FederateAmbassador& ambassador, hlaapi::ObjectInstanceHandle object,
                                           const hlaapi::AttributeHandleSet& attributes,
                                           const std::wstring& designator) {
#if ZORV_API == 2000
  ambassador.turnUpdatesOnForObjectInstance(object, attributes, designator);
#else
  if (designator.empty())
    ambassador.turnUpdatesOnForObjectInstance(object, attributes);
  else
    ambassador.turnUpdatesOnForObjectInstance(object, attributes, designator);
#endif
}

// Transportation callbacks exist in the 2010 interface only.
inline void confirmAttributeTransportationTypeChange(hlaapi::FederateAmbassador& ambassador,
                                                     hlaapi::ObjectInstanceHandle object,
                                                     const hlaapi::AttributeHandleSet& attributes, unsigned type) {
#if ZORV_API == 2000
  (void)ambassador;
  (void)object;
  (void)attributes;
  (void)type;
#else
  ambassador.confirmAttributeTransportationTypeChange(object, attributes,
                                                      static_cast<hlaapi::TransportationType>(type));
#endif
}

inline void reportAttributeTransportationType(hlaapi::FederateAmbassador& ambassador,
                                              hlaapi::ObjectInstanceHandle object, hlaapi::AttributeHandle attribute,
                                              unsigned type) {
#if ZORV_API == 2000
  (void)ambassador;
  (void)object;
  (void)attribute;
  (void)type;
#else
  ambassador.reportAttributeTransportationType(object, attribute, static_cast<hlaapi::TransportationType>(type));
#endif
}

inline void confirmInteractionTransportationTypeChange(hlaapi::FederateAmbassador& ambassador,
                                                       hlaapi::InteractionClassHandle interactionClass,
                                                       unsigned type) {
#if ZORV_API == 2000
  (void)ambassador;
  (void)interactionClass;
  (void)type;
#else
  ambassador.confirmInteractionTransportationTypeChange(interactionClass,
                                                        static_cast<hlaapi::TransportationType>(type));
#endif
}

inline void reportInteractionTransportationType(hlaapi::FederateAmbassador& ambassador,
                                                hlaapi::FederateHandle federate,
                                                hlaapi::InteractionClassHandle interactionClass, unsigned type) {
#if ZORV_API == 2000
  (void)ambassador;
  (void)federate;
  (void)interactionClass;
  (void)type;
#else
  ambassador.reportInteractionTransportationType(federate, interactionClass,
                                                 static_cast<hlaapi::TransportationType>(type));
#endif
}

}  // namespace zorv::federate
