// Declaration, object and ownership services that another federate asks this federate's agent
// to invoke on its behalf, through the declaration and object managers directly.
#include <RTI/Enums.h>
#include <RTI/LogicalTime.h>
#include <RTI/LogicalTimeFactory.h>

#include <array>
#include <memory>
#include <mutex>

#include "fdd/FDDmanager.h"
#include "hla/types/HandleFriends.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/mom/MOMhandlers.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgInteraction.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

// The values one request decodes, each with whether it has been decoded; a handle not decoded
// prints as the default handle.
struct Decoded {
  hlaapi::ObjectClassHandle objectClass;
  hlaapi::InteractionClassHandle interactionClass;
  hlaapi::ObjectInstanceHandle object;
  hlaapi::AttributeHandleSet attributes;
  bool active = true;
  std::int32_t order = 0;
  // Zero is both the initial value and the result for a transportation name that is not found.
  // secondDone separates the two: it is true once a name was looked up, whatever the lookup gave.
  std::uint32_t transportation = 0;
  hlaapi::VariableLengthData tag;
  std::unique_ptr<hlaapi::LogicalTime> time;
  // Each flag is set only after its decode has returned, so a decode that throws leaves its flag
  // false and the failed step can work out the culprit from the flags. secondDone serves both
  // order and transportation, because no service here reads both. The active flag and the time
  // have no flag of their own, since both may be absent.
  bool classDone = false, listDone = false, objectDone = false, tagDone = false, secondDone = false;
};

// Fetches the manager anew on each call, so no pointer is kept between requests, and turns a null
// one into an exception. The invoke steps can therefore use the reference without a test of their
// own.
DMmgrLRC& declarations(LRC* lrc) {
  DMmgrLRC* dm = lrc->stack()->declarationManager();
  if (!dm) throw hlaapi::RTIinternalError(lrc->text(ltxt::SERVICE_NOT_AVAILABLE));
  return *dm;
}

// Called inside the invoke steps and not at the start of a handler, so an absent object manager
// shows up as an exception of the service call, not of the parameter scan.
OMmgrLRC& objects(LRC* lrc) {
  OMmgrLRC* om = lrc->stack()->objectManager();
  if (!om) throw hlaapi::RTIinternalError(lrc->text(ltxt::SERVICE_NOT_AVAILABLE));
  return *om;
}

// HLAsendOrder: the MIM's HLAorderType numbers time-stamp order 1, and the interface's
// OrderType numbers it 2; a requester may follow either. Every other value is receive order.
hlaapi::OrderType orderOf(std::int32_t value) {
  return value == 1 || value == 2 ? hlaapi::TIMESTAMP : hlaapi::RECEIVE;
}

// The transportation type's handle in the current object model; 0 for a name it lacks.
std::uint32_t transportationOf(LRC* lrc, const std::wstring& name) {
  // The model pointer is read and used under the state mutex, and only the number leaves the lock.
  // The mutex is a plain std::mutex, so a caller that already holds it would deadlock; the scan
  // steps that come here hold no lock of their own.
  std::lock_guard<std::mutex> lock(lrc->stateMutex());
  const FDDmanager* fdd = lrc->fdd();
  return fdd ? fdd->getTransportationType(name) : 0;
}

}  // namespace

// ---- declaration management ----

namespace {

// Passed on as a plain int. In the invoke step the unsubscription is the default branch, so a
// further enumerator without a case of its own would end up unsubscribing.
enum ObjectClassService { kPublish, kUnpublish, kSubscribe, kUnsubscribe };

}  // namespace

// The four object class services: class, attribute list and, for the subscription, HLAactive
// (the last occurrence counts; absent means active).
static void objectClassService(MOM_LRC::ServiceSteps& steps, const MsgInteraction& message, LRC* lrc,
                               const std::array<std::uint32_t, 3>& slots, Decoded& d, int kind) {
  steps.listName = L"HLAattributeList";
  // The order of the parameters in the message does not matter, but the order of the checks after
  // the loop does: with both missing, the class is the one reported. A null result means that the
  // required parameters are present. The lambdas keep references to message, slots and d, so those
  // must outlive steps; the handlers pass their own locals and a member table entry.
  steps.scan = [&message, &slots, &d, kind]() -> const wchar_t* {
    for (const momh::Parameter& p : momh::parametersOf(message)) {
      if (p.handle == slots[0] && !d.classDone) {
        d.objectClass = hlaapi::ObjectClassHandleFriend::decode(momh::unwrap(p.value()));
        d.classDone = true;
      } else if (p.handle == slots[1] && !d.listDone) {
        d.attributes = momh::decodeAttributeList(p.value());
        d.listDone = true;
      } else if (kind == kSubscribe && p.handle == slots[2]) {
        // Any non-zero integer means active, so 2 or -1 acts like 1. The test has no done flag,
        // which is why a later occurrence overrides an earlier one.
        d.active = momh::decodeInteger(p.value()) != 0;
      }
    }
    if (!d.classDone) return L"HLAobjectClass";
    if (!d.listDone) return L"HLAattributeList";
    return nullptr;
  };
  // Names the parameter being decoded when something was thrown. If the class decoded and the list
  // did not, classDone is true and listDone false, which gives HLAattributeList. HLAactive is left
  // for a subscription whose class and list are both done.
  steps.failed = [&d, kind] {
    if (!d.classDone) return L"HLAobjectClass";
    if (kind != kSubscribe || !d.listDone) return L"HLAattributeList";
    return L"HLAactive";
  };
  steps.invoke = [lrc, &d, kind] {
    DMmgrLRC& dm = declarations(lrc);
    const std::uint32_t id = hlaapi::ObjectClassHandleFriend::getId(d.objectClass);
    switch (kind) {
      case kPublish: dm.publishObjectClassAttributes(id, d.attributes); break;
      // The two withdrawing calls take the set by address. That address is never null, so a list
      // that decoded to no attributes is still passed as an empty set and not as a missing one.
      case kUnpublish: dm.unpublishObjectClassAttributes(id, &d.attributes); break;
      case kSubscribe: dm.subscribeObjectClassAttributes(id, d.attributes, d.active, std::wstring()); break;
      default: dm.unsubscribeObjectClassAttributes(id, &d.attributes); break;
    }
  };
  // The texts follow the order of the slots: class, list, then the flag for a subscription. They
  // can be built at any stage, because a value that was not decoded still prints as its default.
  steps.supplied = [&d, kind] {
    std::vector<std::wstring> texts{d.objectClass.toString(), momh::printed(d.attributes)};
    if (kind == kSubscribe) texts.push_back(momh::printed(d.active));
    return texts;
  };
}

// The entry number occurs twice, for the parameter handles and for runService, and both must name
// the same entry, or the scan would compare against another interaction's handles. Declaring d
// before steps means that the lambdas are destroyed before the values they refer to.
void MOM_LRC::servicePublishObjectClassAttributes(const MsgInteraction& message) {
  Decoded d;
  ServiceSteps steps;
  steps.service = SID_publishObjectClassAttributes;
  objectClassService(steps, message, m_lrc, m_subscribedInteractions[21].parameters, d, kPublish);
  runService(21, message, steps);
}

void MOM_LRC::serviceUnpublishObjectClassAttributes(const MsgInteraction& message) {
  Decoded d;
  ServiceSteps steps;
  steps.service = SID_unpublishObjectClassAttributes;
  objectClassService(steps, message, m_lrc, m_subscribedInteractions[22].parameters, d, kUnpublish);
  runService(22, message, steps);
}

// Entry 25 does not follow on from 22 because entries 23 and 24 belong to the interaction class
// publications. Of the four object class handlers this is the one whose third slot is read.
void MOM_LRC::serviceSubscribeObjectClassAttributes(const MsgInteraction& message) {
  Decoded d;
  ServiceSteps steps;
  steps.service = SID_subscribeObjectClassAttributes;
  objectClassService(steps, message, m_lrc, m_subscribedInteractions[25].parameters, d, kSubscribe);
  runService(25, message, steps);
}

void MOM_LRC::serviceUnsubscribeObjectClassAttributes(const MsgInteraction& message) {
  Decoded d;
  ServiceSteps steps;
  steps.service = SID_unsubscribeObjectClassAttributes;
  objectClassService(steps, message, m_lrc, m_subscribedInteractions[26].parameters, d, kUnsubscribe);
  runService(26, message, steps);
}

namespace {

// These numbers overlap those of ObjectClassService; kSubscribe and kSubscribeInteraction are both
// 2. Since the helpers take an int, the compiler does not notice an enumerator from the wrong set.
enum InteractionClassService { kPublishInteraction, kUnpublishInteraction, kSubscribeInteraction,
                               kUnsubscribeInteraction };

}  // namespace

// Shared by the four interaction class services. There is no attribute list, so listName stays
// unset and the active flag sits in slots[1], not in slots[2] as it does for object classes.
static void interactionClassService(const MsgInteraction& message, LRC* lrc, const std::array<std::uint32_t, 3>& slots,
                                    MOM_LRC::ServiceSteps& steps, Decoded& d, int kind) {
  steps.scan = [&message, &slots, &d, kind]() -> const wchar_t* {
    for (const momh::Parameter& p : momh::parametersOf(message)) {
      if (p.handle == slots[0] && !d.classDone) {
        d.interactionClass = hlaapi::InteractionClassHandleFriend::decode(momh::unwrap(p.value()));
        d.classDone = true;
        // One parameter: the first occurrence ends the search.
        if (kind != kSubscribeInteraction) break;
      } else if (kind == kSubscribeInteraction && p.handle == slots[1]) {
        // A subscription has to read the whole message, since the flag may stand before or after
        // the class and the last one wins: 0 followed by 1 subscribes actively.
        d.active = momh::decodeInteger(p.value()) != 0;
      }
    }
    return d.classDone ? nullptr : L"HLAinteractionClass";
  };
  // The three services without a flag leave the loop as soon as the class is decoded, so a decode
  // error there always finds classDone false. HLAactive can therefore only be the answer for a
  // subscription.
  steps.failed = [&d] { return d.classDone ? L"HLAactive" : L"HLAinteractionClass"; };
  steps.invoke = [lrc, &d, kind] {
    DMmgrLRC& dm = declarations(lrc);
    const std::uint32_t id = hlaapi::InteractionClassHandleFriend::getId(d.interactionClass);
    switch (kind) {
      case kPublishInteraction: dm.publishInteractionClass(id); break;
      case kUnpublishInteraction: dm.unpublishInteractionClass(id); break;
      case kSubscribeInteraction: dm.subscribeInteractionClass(id, d.active); break;
      default: dm.unsubscribeInteractionClass(id); break;
    }
  };
  steps.supplied = [&d, kind] {
    std::vector<std::wstring> texts{d.interactionClass.toString()};
    if (kind == kSubscribeInteraction) texts.push_back(momh::printed(d.active));
    return texts;
  };
}

void MOM_LRC::servicePublishInteractionClass(const MsgInteraction& message) {
  Decoded d;
  ServiceSteps steps;
  steps.service = SID_publishInteractionClass;
  interactionClassService(message, m_lrc, m_subscribedInteractions[23].parameters, steps, d, kPublishInteraction);
  runService(23, message, steps);
}

void MOM_LRC::serviceUnpublishInteractionClass(const MsgInteraction& message) {
  Decoded d;
  ServiceSteps steps;
  steps.service = SID_unpublishInteractionClass;
  interactionClassService(message, m_lrc, m_subscribedInteractions[24].parameters, steps, d, kUnpublishInteraction);
  runService(24, message, steps);
}

void MOM_LRC::serviceSubscribeInteractionClass(const MsgInteraction& message) {
  Decoded d;
  ServiceSteps steps;
  steps.service = SID_subscribeInteractionClass;
  interactionClassService(message, m_lrc, m_subscribedInteractions[27].parameters, steps, d, kSubscribeInteraction);
  runService(27, message, steps);
}

// The kind has no case in the invoke step and is served by its default branch.
void MOM_LRC::serviceUnsubscribeInteractionClass(const MsgInteraction& message) {
  Decoded d;
  ServiceSteps steps;
  steps.service = SID_unsubscribeInteractionClass;
  interactionClassService(message, m_lrc, m_subscribedInteractions[28].parameters, steps, d,
                          kUnsubscribeInteraction);
  runService(28, message, steps);
}

// ---- object management and ownership ----

void MOM_LRC::serviceDeleteObjectInstance(const MsgInteraction& message) {
  const auto& slots = m_subscribedInteractions[29].parameters;
  Decoded d;
  hlaapi::MessageRetractionHandle retraction;
  ServiceSteps steps;
  steps.service = SID_deleteObjectInstance;
  // Only the object instance is required. The tag and the time may be missing, and each takes its
  // last occurrence, while the object takes its first.
  steps.scan = [&]() -> const wchar_t* {
    for (const momh::Parameter& p : momh::parametersOf(message)) {
      if (p.handle == slots[0] && !d.objectDone) {
        d.object = hlaapi::ObjectInstanceHandleFriend::decode(momh::unwrap(p.value()));
        d.objectDone = true;
      } else if (p.handle == slots[1]) {
        d.tag = momh::unwrap(p.value());
        d.tagDone = true;
      } else if (p.handle == slots[2]) {
        // The factory's decoders are not const in the interface.
      auto* factory = const_cast<hlaapi::LogicalTimeFactory*>(m_lrc->logicalTimeFactory());
        // The factory is needed only when a time is present, so a request without one is scanned
        // even if there is no factory.
        if (!factory) throw hlaapi::FederateNotExecutionMember(m_lrc->text(ltxt::NOT_JOINED));
        d.time = factory->decodeLogicalTime(momh::unwrap(p.value()));
      }
    }
    return d.objectDone ? nullptr : L"HLAobjectInstance";
  };
  // Relies on the flags alone: with object and tag both decoded, the time is what remains to be
  // blamed.
  steps.failed = [&] {
    if (!d.objectDone) return L"HLAobjectInstance";
    if (!d.tagDone) return L"HLAtag";
    return L"HLAtimeStamp";
  };
  steps.invoke = [&] {
    OMmgrLRC& om = objects(m_lrc);
    const std::uint32_t id = hlaapi::ObjectInstanceHandleFriend::getId(d.object);
    // The presence of a decoded time picks the overload. The timed one yields a retraction handle,
    // which is kept in the handler's local so that the returned step can print it afterwards; the
    // untimed one leaves that local at its default.
    if (d.time)
      retraction = hlaapi::MessageRetractionHandleFriend::create(om.deleteObjectInstance(id, d.tag, *d.time));
    else
      om.deleteObjectInstance(id, d.tag);
  };
  steps.supplied = [&] {
    std::vector<std::wstring> texts{d.object.toString(), momh::printed(d.tag)};
    if (d.time) texts.push_back(d.time->toString());
    return texts;
  };
  // Only a time-stamped deletion returns a value; installed once the scan knows.
  const auto scan = steps.scan;
  // The first scan is captured by copy, because this assignment replaces steps.scan; calling
  // steps.scan from inside would recurse without end. If the inner scan throws, the returned step
  // is not installed.
  steps.scan = [&, scan]() -> const wchar_t* {
    const wchar_t* missing = scan();
    if (d.time) steps.returned = [&] { return std::vector<std::wstring>{retraction.toString()}; };
    return missing;
  };
  runService(29, message, steps);
}

void MOM_LRC::serviceLocalDeleteObjectInstance(const MsgInteraction& message) {
  Decoded d;
  ServiceSteps steps;
  steps.service = SID_localDeleteObjectInstance;
  steps.scan = [&]() -> const wchar_t* {
    // The parsed parameters are kept in a named local because found points to one of them and is
    // still used two lines further down.
    const auto parameters = momh::parametersOf(message);
    const momh::Parameter* found = momh::findFirst(parameters, m_subscribedInteractions[30].parameters[0]);
    if (!found) return L"HLAobjectInstance";
    d.object = hlaapi::ObjectInstanceHandleFriend::decode(momh::unwrap(found->value()));
    d.objectDone = true;
    return nullptr;
  };
  // With a single parameter there is nothing to tell apart, so no flag is consulted.
  steps.failed = [] { return L"HLAobjectInstance"; };
  steps.invoke = [&] { objects(m_lrc).localDeleteObjectInstance(hlaapi::ObjectInstanceHandleFriend::getId(d.object)); };
  steps.supplied = [&] { return std::vector<std::wstring>{d.object.toString()}; };
  runService(30, message, steps);
}

namespace {

enum AttributeService { kTransportation, kDivest, kOrder };

// Object instance, attribute list and a third value (transportation name or send order) when
// the service has one; the first occurrence of each counts.
void attributeScan(MOM_LRC::ServiceSteps& steps, const MsgInteraction& message, LRC* lrc,
                   const std::array<std::uint32_t, 3>& slots, Decoded& d, int kind) {
  // Fills in everything except service and invoke, which each handler adds itself. The handler
  // must set invoke before it calls runService.
  steps.listName = L"HLAattributeList";
  // For a divestiture this name is computed but not used: the checks on kDivest below come before
  // each use of it.
  const wchar_t* third = kind == kTransportation ? L"HLAtransportation" : L"HLAsendOrder";
  steps.scan = [&message, &slots, &d, lrc, kind, third]() -> const wchar_t* {
    for (const momh::Parameter& p : momh::parametersOf(message)) {
      if (p.handle == slots[0] && !d.objectDone) {
        d.object = hlaapi::ObjectInstanceHandleFriend::decode(momh::unwrap(p.value()));
        d.objectDone = true;
      } else if (p.handle == slots[1] && !d.listDone) {
        d.attributes = momh::decodeAttributeList(p.value());
        d.listDone = true;
      } else if (kind != kDivest && p.handle == slots[2] && !d.secondDone) {
        // The transportation lookup takes the state mutex for its own duration. A name missing
        // from the object model gives 0 and still counts as decoded, so the scan does not report
        // the parameter as absent.
        if (kind == kTransportation)
          d.transportation = transportationOf(lrc, momh::decodeString(p.value()));
        else
          d.order = momh::decodeInteger(p.value());
        d.secondDone = true;
      }
    }
    if (!d.objectDone) return L"HLAobjectInstance";
    if (!d.listDone) return L"HLAattributeList";
    if (kind != kDivest && !d.secondDone) return third;
    return nullptr;
  };
  steps.failed = [&d, kind, third] {
    if (!d.objectDone) return L"HLAobjectInstance";
    if (kind == kDivest || !d.listDone) return L"HLAattributeList";
    return third;
  };
  steps.supplied = [&d, kind] {
    std::vector<std::wstring> texts{d.object.toString(), momh::printed(d.attributes)};
    // Prints the number that the name was resolved to, not the name that arrived.
    if (kind == kTransportation) texts.push_back(momh::printed(static_cast<int>(d.transportation)));
    if (kind == kOrder) texts.push_back(momh::printed(static_cast<int>(d.order)));
    return texts;
  };
}

// Interaction class and a second value (transportation name or send order); first occurrences.
void interactionScan(MOM_LRC::ServiceSteps& steps, const MsgInteraction& message, LRC* lrc,
                     const std::array<std::uint32_t, 3>& slots, Decoded& d, bool transportation) {
  const wchar_t* second = transportation ? L"HLAtransportation" : L"HLAsendOrder";
  // Both parameters are required here. As with attributes, the first occurrence counts and the
  // class is reported ahead of the second value when both are missing.
  steps.scan = [&message, &slots, &d, lrc, transportation, second]() -> const wchar_t* {
    for (const momh::Parameter& p : momh::parametersOf(message)) {
      if (p.handle == slots[0] && !d.classDone) {
        d.interactionClass = hlaapi::InteractionClassHandleFriend::decode(momh::unwrap(p.value()));
        d.classDone = true;
      } else if (p.handle == slots[1] && !d.secondDone) {
        if (transportation)
          d.transportation = transportationOf(lrc, momh::decodeString(p.value()));
        else
          d.order = momh::decodeInteger(p.value());
        d.secondDone = true;
      }
    }
    if (!d.classDone) return L"HLAinteractionClass";
    if (!d.secondDone) return second;
    return nullptr;
  };
  steps.failed = [&d, second] { return d.classDone ? second : L"HLAinteractionClass"; };
  // The cast gives both branches of the conditional the same signed type, so a negative order is
  // not turned into an unsigned number on the way to the printout.
  steps.supplied = [&d, transportation] {
    return std::vector<std::wstring>{
        d.interactionClass.toString(),
        momh::printed(static_cast<int>(transportation ? static_cast<std::int32_t>(d.transportation) : d.order))};
  };
}

}  // namespace

void MOM_LRC::serviceRequestAttributeTransportationTypeChange(const MsgInteraction& message) {
  Decoded d;
  ServiceSteps steps;
  steps.service = SID_requestAttributeTransportationTypeChange;
  attributeScan(steps, message, m_lrc, m_subscribedInteractions[31].parameters, d, kTransportation);
  // The object manager takes the enumeration type, so the looked-up number is cast without a range
  // check. Here and in the handlers below, d is read when the step runs, after the scan has filled
  // it.
  steps.invoke = [&] {
    objects(m_lrc).changeAttributeTransportationType(hlaapi::ObjectInstanceHandleFriend::getId(d.object), d.attributes,
                                                     static_cast<hlaapi::TransportationType>(d.transportation));
  };
  runService(31, message, steps);
}

void MOM_LRC::serviceRequestInteractionTransportationTypeChange(const MsgInteraction& message) {
  Decoded d;
  ServiceSteps steps;
  steps.service = SID_requestInteractionTransportationTypeChange;
  interactionScan(steps, message, m_lrc, m_subscribedInteractions[32].parameters, d, true);
  steps.invoke = [&] {
    objects(m_lrc).changeInteractionTransportationType(hlaapi::InteractionClassHandleFriend::getId(d.interactionClass),
                                                       static_cast<hlaapi::TransportationType>(d.transportation));
  };
  runService(32, message, steps);
}

// Uses two slots; kDivest makes the scan ignore a third parameter even if one is sent.
void MOM_LRC::serviceUnconditionalAttributeOwnershipDivestiture(const MsgInteraction& message) {
  Decoded d;
  ServiceSteps steps;
  steps.service = SID_unconditionalAttributeOwnershipDivestiture;
  attributeScan(steps, message, m_lrc, m_subscribedInteractions[33].parameters, d, kDivest);
  steps.invoke = [&] {
    objects(m_lrc).unconditionalAttributeOwnershipDivestiture(hlaapi::ObjectInstanceHandleFriend::getId(d.object),
                                                              d.attributes);
  };
  runService(33, message, steps);
}

void MOM_LRC::serviceChangeAttributeOrderType(const MsgInteraction& message) {
  Decoded d;
  ServiceSteps steps;
  steps.service = SID_changeAttributeOrderType;
  attributeScan(steps, message, m_lrc, m_subscribedInteractions[46].parameters, d, kOrder);
  // The order is translated only at this point, so the supplied texts still show the number as it
  // was received: a request with 1 prints 1, while the manager is given TIMESTAMP.
  steps.invoke = [&] {
    objects(m_lrc).changeAttributeOrderType(hlaapi::ObjectInstanceHandleFriend::getId(d.object), d.attributes,
                                            orderOf(d.order));
  };
  runService(46, message, steps);
}

void MOM_LRC::serviceChangeInteractionOrderType(const MsgInteraction& message) {
  Decoded d;
  ServiceSteps steps;
  steps.service = SID_changeInteractionOrderType;
  // The final argument false makes the scan read the second slot as an integer order and not as a
  // transportation name.
  interactionScan(steps, message, m_lrc, m_subscribedInteractions[47].parameters, d, false);
  steps.invoke = [&] {
    objects(m_lrc).changeInteractionOrderType(hlaapi::InteractionClassHandleFriend::getId(d.interactionClass),
                                              orderOf(d.order));
  };
  runService(47, message, steps);
}

}  // namespace zorv
