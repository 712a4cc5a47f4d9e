#pragma once
// Calls into the federate ambassador whose signatures differ between the two interfaces. Shared
// code calls these instead of the ambassador where the 2000 form takes other arguments; a
// callback of the same signature in both is called directly.
#include <RTI/FederateAmbassador.h>
#include <RTI/LogicalTime.h>

#include <set>
#include <map>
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

// Pairs of federation execution name and logical-time implementation name, in the CRC's
// order. The 2010 interface gets them as they are; the 2000 interface gets the names alone,
// each once, in ascending order of their characters.
inline void reportFederationExecutions(hlaapi::FederateAmbassador& ambassador,
                                       const std::vector<std::pair<std::wstring, std::wstring>>& executions) {
#if ZORV_API == 2000
  std::set<std::wstring> names;
  for (const auto& e : executions) names.insert(e.first);
  ambassador.reportFederationExecutions(names);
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

// What reflections and received interactions tell beside the values: the orders, the
// transportation, the time with its retraction handle, and (2010 only) the producing federate.
struct Delivered {
  hlaapi::OrderType sentOrder = hlaapi::RECEIVE;
  hlaapi::OrderType receivedOrder = hlaapi::RECEIVE;
  hlaapi::TransportationType transportation = hlaapi::RELIABLE;
  const hlaapi::LogicalTime* time = nullptr;          // none: the form without a time
  const hlaapi::MessageRetractionHandle* retraction = nullptr;  // with a time: the time-stamp-ordered form
  const hlaapi::FederateHandle* producer = nullptr;   // none: no producing federate conveyed
  const hlaapi::RegionHandleSet* sentRegions = nullptr;  // none: no sent region set conveyed
};

// The supplemental record of the 2010 interface with what of the producer and the sent regions
// is conveyed.
template <typename Info>
Info supplementalInfo(const Delivered& d) {
  if (d.producer && d.sentRegions) return Info(*d.producer, *d.sentRegions);
  if (d.producer) return Info(*d.producer);
  if (d.sentRegions) return Info(*d.sentRegions);
  return Info();
}

// The interface knows two transportations; the variants the RTI routes by are told by their
// reliability.
inline hlaapi::TransportationType interfaceTransportation(unsigned type) {
  return type == 1 || type == 3 || type == 5 ? hlaapi::RELIABLE : hlaapi::BEST_EFFORT;
}

#if ZORV_API == 2000
// The 2000 interface has a form with the sent region set beside each form without it: `form` is
// called with the arguments that follow the transportation in the form that fits what is
// conveyed (the time and received order, the retraction handle, the sent region set).
template <typename Form>
void withTail2000(const Delivered& d, Form&& form) {
  if (d.time && d.retraction) {
    if (d.sentRegions)
      form(*d.time, d.receivedOrder, *d.retraction, *d.sentRegions);
    else
      form(*d.time, d.receivedOrder, *d.retraction);
  } else if (d.time) {
    if (d.sentRegions)
      form(*d.time, d.receivedOrder, *d.sentRegions);
    else
      form(*d.time, d.receivedOrder);
  } else if (d.sentRegions) {
    form(*d.sentRegions);
  } else {
    form();
  }
}
#endif

inline void reflectAttributeValues(hlaapi::FederateAmbassador& ambassador, hlaapi::ObjectInstanceHandle object,
                                   const hlaapi::AttributeHandleValueMap& values,
                                   const hlaapi::VariableLengthData& tag, const Delivered& d) {
#if ZORV_API == 2000
  withTail2000(d, [&](const auto&... tail) {
    ambassador.reflectAttributeValues(object, values, tag, d.sentOrder, d.transportation, tail...);
  });
#else
  const auto info = supplementalInfo<hlaapi::SupplementalReflectInfo>(d);
  if (d.time && d.retraction)
    ambassador.reflectAttributeValues(object, values, tag, d.sentOrder, d.transportation, *d.time, d.receivedOrder,
                                      *d.retraction, info);
  else if (d.time)
    ambassador.reflectAttributeValues(object, values, tag, d.sentOrder, d.transportation, *d.time, d.receivedOrder,
                                      info);
  else
    ambassador.reflectAttributeValues(object, values, tag, d.sentOrder, d.transportation, info);
#endif
}

inline void receiveInteraction(hlaapi::FederateAmbassador& ambassador, hlaapi::InteractionClassHandle interaction,
                               const hlaapi::ParameterHandleValueMap& values, const hlaapi::VariableLengthData& tag,
                               const Delivered& d) {
#if ZORV_API == 2000
  withTail2000(d, [&](const auto&... tail) {
    ambassador.receiveInteraction(interaction, values, tag, d.sentOrder, d.transportation, tail...);
  });
#else
  const auto info = supplementalInfo<hlaapi::SupplementalReceiveInfo>(d);
  if (d.time && d.retraction)
    ambassador.receiveInteraction(interaction, values, tag, d.sentOrder, d.transportation, *d.time, d.receivedOrder,
                                  *d.retraction, info);
  else if (d.time)
    ambassador.receiveInteraction(interaction, values, tag, d.sentOrder, d.transportation, *d.time, d.receivedOrder,
                                  info);
  else
    ambassador.receiveInteraction(interaction, values, tag, d.sentOrder, d.transportation, info);
#endif
}

// The 2000 interface names the handle first.
inline void initiateFederateRestore(hlaapi::FederateAmbassador& ambassador, const std::wstring& label,
                                    const std::wstring& federateName, hlaapi::FederateHandle handle) {
#if ZORV_API == 2000
  ambassador.initiateFederateRestore(label, handle, federateName);
#else
  ambassador.initiateFederateRestore(label, federateName, handle);
#endif
}

}  // namespace zorv::federate
