// Transportation and order types of interaction classes and of owned attributes, their queries
// and confirmations, and the two ownership queries that need no ownership transfer.
#include <RTI/Exception.h>

#include "fdd/FDDmanager.h"
#include "hla/types/HandleFriends.h"
#include "hla/types/PrintArg.h"
#include "lrc/core/FederateCalls.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgBasic.h"
#include "messages/MsgRawData.h"
#include "messages/RTImessageFactory.h"
#include "runtime/Logger.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

std::wstring numberText(unsigned value) {
  std::wstring text;
  printArg(static_cast<int>(value), text);
  return text;
}

}  // namespace

// Turns a type number from the API into the value that publications and attribute records store.
// The FDD must know the number, otherwise this throws; nothing is changed here, so a refused
// number leaves the caller's records as they were. Both transportation change methods call it with
// the member lock held, before they look up what to change.
TransportationTypeExt OMmgrLRC::storedTransportation(unsigned type) const {
  std::wstring name;
  bool reliable = false;
  if (!fdd().getTransportation(type, name, reliable)) {
    // The 2000 interface declares no InvalidTransportationType for the changes.
    if constexpr (kApi2000) throw hlaapi::RTIinternalError(m_lrc->text(ltxt::INVALID_TRANSPORTATION_TYPE, type));
    throw hlaapi::InvalidTransportationType(m_lrc->text(ltxt::INVALID_TRANSPORTATION_TYPE, type));
  }
  // Numbers up to TRANSPORTATION_BULK_BEST_EFFORT are kept as they are. The cast needs no further
  // range check because the FDD lookup above has already refused unknown numbers. A larger number
  // that the FDD lists as reliable is stored as TRANSPORTATION_RELIABLE, so its own number is not
  // kept.
  if (type <= TRANSPORTATION_BULK_BEST_EFFORT) return static_cast<TransportationTypeExt>(type);
  // Further transportations of the FDD travel as the standard kind of their reliability.
  return reliable ? TRANSPORTATION_RELIABLE : TRANSPORTATION_BEST_EFFORT;
}

// Has two ways to fail, and callers rely on the difference: an index beyond the FDD's classes
// throws, while a class that is merely not published, or a missing declaration manager, gives
// null. The change methods turn null into InteractionClassNotPublished; interactionTransportation
// falls back to the FDD instead.
IntClassPublicationLRC* OMmgrLRC::publishedInteraction(std::uint32_t interactionClass) const {
  if (interactionClass >= fdd().getInteractionCount())
    throw hlaapi::InteractionClassNotDefined(m_lrc->text(ltxt::INVALID_INTERACTION_CLASS, interactionClass));
  const DMmgrLRC* declarations = m_stack->declarationManager();
  return declarations ? declarations->findPublishedInteraction(interactionClass) : nullptr;
}

// The type set on this federate's publication wins; without a publication the FDD's type for the
// class is used, reduced to a standard kind. It throws for an undefined class, through
// publishedInteraction, so code that must not throw checks the index first.
unsigned OMmgrLRC::interactionTransportation(std::uint32_t interactionClass) const {
  const IntClassPublicationLRC* publication = publishedInteraction(interactionClass);
  return publication ? publication->getTransportationType()
                     : fdd().reduceTransportation(fdd().getInteractionTransportationType(interactionClass));
}

// ---- interaction classes ----

void OMmgrLRC::changeInteractionTransportationType(std::uint32_t interactionClass, hlaapi::TransportationType type) {
  // Declared outside the locked block because the confirmation is queued after the lock is gone.
  TransportationTypeExt stored = TRANSPORTATION_NONE;
  {
    auto lock = lockMember();
    stored = storedTransportation(static_cast<unsigned>(type));
    IntClassPublicationLRC* publication = publishedInteraction(interactionClass);
    if (!publication)
      throw hlaapi::InteractionClassNotPublished(m_lrc->text(ltxt::INTERACTION_CLASS_NOT_PUBLISHED, interactionClass));
    // Asking for the type already in use ends here, so no confirmation is queued for it.
    if (publication->getTransportationType() == stored) return;
    publication->setTransportationType(stored);
  }
  // The 2000 interface has no confirmation callback: the change is local.
  if constexpr (kApi2000) return;
  // The confirmation carries the stored type, not the requested one: a further FDD transportation
  // is reported back as the standard kind it was reduced to.
  // callbackInteractionTransportationTypeChange reads the class from the first value and the type
  // from the second.
  queueCallback(std::make_unique<Msg2Long>(Msg2Long::TYPE_93, interactionClass, static_cast<unsigned>(stored)));
}

// Takes one of three routes once the class index is checked. The RTI's own handle gets no report,
// this federate's handle is answered from local records through the callback queue, and any other
// handle gets a TYPE_94 query over the network, which InteractionTransportationTypeRequested
// answers at the far end. In no case does the result come back as a return value.
void OMmgrLRC::queryInteractionTransportationType(std::uint32_t federate, std::uint32_t interactionClass) {
  unsigned type = 0;
  {
    auto lock = lockMember();
    if (interactionClass >= fdd().getInteractionCount())
      throw hlaapi::InteractionClassNotDefined(m_lrc->text(ltxt::INVALID_INTERACTION_CLASS, interactionClass));
    if (federate == kRTIfederateHandle) return;
    // Read under the lock, since a change of transportation could otherwise run at the same
    // moment; the message is built from the copy once the lock is released.
    if (federate == m_lrc->federateHandle()) type = interactionTransportation(interactionClass);
  }
  if (federate == m_lrc->federateHandle()) {
    auto answer = std::make_unique<Msg2Long>(Msg2Long::TYPE_95, interactionClass, type);
    // The report callback takes the federate it names from the message's source, so a local answer
    // has to carry this federate's own handle as if it had arrived from outside.
    answer->setSourceFederate(0, federate);
    queueCallback(std::move(answer));
    return;
  }
  // A handle outside 1..1000 names no federate that could answer.
  if (!isFederateHandle(federate)) throwInternal();
  // The reply arrives later as a TYPE_95 message, the same kind the local route queues, so a
  // single callback serves both.
  MsgLong query(MsgLong::TYPE_94, interactionClass, 0, 0);
  query.addDestination(federate);
  if (!m_factory->send(&query, m_factory->getFederationID())) throwInternal();
}

// The answering side of queryInteractionTransportationType. There is no API caller here to receive
// an exception, so a federate that is not joined ends the request silently and an unknown class is
// logged and dropped. The state lock covers only the lookup; the answer goes out after it is
// released.
void OMmgrLRC::InteractionTransportationTypeRequested(std::unique_ptr<RTImessage> query) {
  const std::uint32_t interactionClass = static_cast<const MsgLong&>(*query).getValue();
  unsigned type = 0;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!joinedWithTable()) return;
    // Has to come before interactionTransportation, which throws for the same index.
    if (interactionClass >= fdd().getInteractionCount()) {
      m_logger->logMessage("OMmgrLRC.InteractionTransportationTypeRequested", Logger::SEVERITY_WARNING, m_strings,
                           ltxt::NOTICE_CLASS_UNKNOWN, 94u, interactionClass);
      return;
    }
    type = interactionTransportation(interactionClass);
  }
  Msg2Long answer(Msg2Long::TYPE_95, interactionClass, type);
  answer.addDestination(query->getSender());
  m_factory->send(&answer, m_factory->getFederationID());
}

// Without an ambassador the message counts as handled and is dropped. Otherwise deliver gets two
// functions: the first makes the ambassador call, the second renders the same arguments as text,
// in the same order. A new argument has to be added to both.
bool OMmgrLRC::callbackInteractionTransportationTypeChange(Msg2Long* message) {
  hlaapi::FederateAmbassador* ambassador = m_lrc->federateAmbassador();
  if (!ambassador) return true;
  const hlaapi::InteractionClassHandle interactionClass =
      hlaapi::InteractionClassHandleFriend::create(message->getValue1());
  const unsigned type = message->getValue2();
  m_lrc->deliver(
      SID_confirmInteractionTransportationTypeChange,
      [&] { federate::confirmInteractionTransportationTypeChange(*ambassador, interactionClass, type); },
      [&] { return std::vector<std::wstring>{interactionClass.toString(), numberText(type)}; });
  return true;
}

bool OMmgrLRC::callbackReportInteractionTransportationType(Msg2Long* message) {
  hlaapi::FederateAmbassador* ambassador = m_lrc->federateAmbassador();
  if (!ambassador) return true;
  // For a query about this federate itself the source is its own handle, set when the answer was
  // queued; for a remote one it identifies the federate that answered.
  const hlaapi::FederateHandle federate = hlaapi::FederateHandleFriend::create(message->getSourceFederate());
  const hlaapi::InteractionClassHandle interactionClass =
      hlaapi::InteractionClassHandleFriend::create(message->getValue1());
  const unsigned type = message->getValue2();
  m_lrc->deliver(
      SID_reportInteractionTransportationType,
      [&] { federate::reportInteractionTransportationType(*ambassador, federate, interactionClass, type); },
      [&] {
        return std::vector<std::wstring>{federate.toString(), interactionClass.toString(), numberText(type)};
      });
  return true;
}

// ---- attributes ----

void OMmgrLRC::changeAttributeTransportationType(std::uint32_t object, const hlaapi::AttributeHandleSet& attributes,
                                                 hlaapi::TransportationType type) {
  // Becomes the body of the confirmation message: the object, the stored type, then each attribute
  // that really changed. If attributes 65537 and 65538 of object 7 are asked for and 65538 already
  // has the type, the list is 7, the type, 65537. callbackAttributeTransportationTypeChange reads
  // this same layout.
  std::vector<unsigned> changed;
  TransportationTypeExt stored = TRANSPORTATION_NONE;
  {
    auto lock = lockMember();
    stored = storedTransportation(static_cast<unsigned>(type));
    ObjectInstanceLRC& record = knownObject(object);
    const FDDmanager& model = fdd();
    // Every attribute is checked before the first one changes.
    for (const hlaapi::AttributeHandle& handle : attributes) {
      const std::uint32_t a = hlaapi::AttributeHandleFriend::getId(handle);
      // The delete privilege is passed over in both loops, so naming it neither raises an error
      // nor changes anything, and it never appears in the confirmation.
      if (a == FDDmanager::attributePrivToDeleteId) continue;
      if (!model.isAttributeInClass(record.getKnownClass(), a))
        throw hlaapi::AttributeNotDefined(m_lrc->text(ltxt::OBJECT_ATTRIBUTE_NOT_DEFINED, object, a));
      const AttributeInstance* r = record.getAttributeInstance(model, a);
      if (!r || !r->isOwned()) throw hlaapi::AttributeNotOwned(m_lrc->text(ltxt::ATTRIBUTE_NOT_OWNED, a, object));
    }
    changed.push_back(object);
    changed.push_back(stored);
    for (const hlaapi::AttributeHandle& handle : attributes) {
      const std::uint32_t a = hlaapi::AttributeHandleFriend::getId(handle);
      if (a == FDDmanager::attributePrivToDeleteId) continue;
      // Not tested for null again: the first loop has already found an owned record for this
      // attribute, and the lock has been held since.
      AttributeInstance* r = record.getAttributeInstance(model, a);
      if (r->getTransportationType() == stored) continue;
      r->setTransportationType(stored);
      changed.push_back(a);
    }
  }
  // The first two entries are the object and the type, so a size above 2 means that at least one
  // attribute changed.
  if (!kApi2000 && changed.size() > 2)
    queueCallback(std::make_unique<MsgRawData>(MsgRawData::TYPE_90, changed, 0, nullptr));
}

// Decides who knows the answer. An attribute owned here is answered from its record, one with
// another federate as known owner is asked of that federate, and for the rest the FDD's type is
// reported. The local answer goes through the callback queue, so the ambassador is not called from
// inside this method.
void OMmgrLRC::queryAttributeTransportationType(std::uint32_t object, std::uint32_t attribute) {
  std::uint32_t owner = 0;
  unsigned type = 0;
  {
    auto lock = lockMember();
    ObjectInstanceLRC& record = knownObject(object);
    const FDDmanager& model = fdd();
    // The starting value for the local answer. It stands for the delete privilege, for an
    // attribute with no usable foreign owner, and for an owned one whose record still holds
    // TRANSPORTATION_NONE.
    type = model.reduceTransportation(model.getAttributeTransportationType(attribute));
    if (attribute != FDDmanager::attributePrivToDeleteId) {
      if (!model.isAttributeInClass(record.getKnownClass(), attribute))
        throw hlaapi::AttributeNotDefined(m_lrc->text(ltxt::OBJECT_ATTRIBUTE_NOT_DEFINED, object, attribute));
      if (const AttributeInstance* r = record.getAttributeInstance(model, attribute)) {
        if (r->isOwned()) {
          if (r->getTransportationType() != TRANSPORTATION_NONE) type = r->getTransportationType();
        } else if (isFederateHandle(r->getForeignOwner()) && r->getForeignOwner() != m_lrc->federateHandle()) {
          owner = r->getForeignOwner();
        }
      }
    }
  }
  // Zero means there is no other federate to ask. The values go in the order object, type,
  // attribute, which is how callbackReportAttributeTransportationType reads them; the remote
  // answer uses the same order.
  if (owner == 0) {
    queueCallback(std::make_unique<MsgRawData>(MsgRawData::TYPE_92, std::vector<unsigned>{object, type, attribute}, 0,
                                               nullptr));
    return;
  }
  Msg2Long query(Msg2Long::TYPE_91, object, attribute);
  query.addDestination(owner);
  if (!m_factory->send(&query, m_factory->getFederationID())) throwInternal();
}

// Answers a TYPE_91 query from another federate. Nothing is thrown: an unknown object or a
// federate no longer joined ends it silently, and a bad attribute handle is logged. In those cases
// the asker gets no reply.
void OMmgrLRC::AttributeTransportationTypeRequested(std::unique_ptr<RTImessage> query) {
  const auto& asked = static_cast<const Msg2Long&>(*query);
  const std::uint32_t object = asked.getValue1();
  const std::uint32_t attribute = asked.getValue2();
  unsigned type = 0;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!joinedWithTable() || !m_objects->getObject(object)) return;
    const FDDmanager& model = fdd();
    // The handle came from outside: an attribute the FDD does not hold gets no answer.
    if (!model.isAttributeInClass(attribute >> 16, attribute)) {
      m_logger->logMessage("OMmgrLRC.AttributeTransportationTypeRequested", Logger::SEVERITY_WARNING, m_strings,
                           ltxt::NOTICE_BAD_ATTRIBUTE, 91u, attribute);
      return;
    }
    // Looked up again only after the attribute check; the lock is still held from the first
    // lookup, so the pointer was already found to be non-null.
    ObjectInstanceLRC& record = *m_objects->getObject(object);
    const AttributeInstance* r = record.getAttributeInstance(model, attribute);
    // Ownership may have moved on since the asker noted this federate as owner. The record's type
    // therefore counts only while the attribute is still owned here and has a type set; otherwise
    // the reply gives the FDD's type.
    type = r && r->isOwned() && r->getTransportationType() != TRANSPORTATION_NONE
               ? r->getTransportationType()
               : model.reduceTransportation(model.getAttributeTransportationType(attribute));
  }
  MsgRawData answer(MsgRawData::TYPE_92, std::vector<unsigned>{object, type, attribute}, 0, nullptr);
  answer.addDestination(query->getSender());
  m_factory->send(&answer, m_factory->getFederationID());
}

bool OMmgrLRC::callbackAttributeTransportationTypeChange(MsgRawData* message) {
  hlaapi::FederateAmbassador* ambassador = m_lrc->federateAmbassador();
  // Two integers are the minimum because v[0] and v[1] are read without a further check.
  // Everything from index 2 on is an attribute handle.
  if (!ambassador || message->getIntCount() < 2) return true;
  const std::vector<std::uint32_t> v = integersOf(*message);
  const hlaapi::ObjectInstanceHandle object = hlaapi::ObjectInstanceHandleFriend::create(v[0]);
  const unsigned type = v[1];
  hlaapi::AttributeHandleSet attributes;
  for (std::size_t i = 2; i < v.size(); ++i) attributes.insert(hlaapi::AttributeHandleFriend::create(v[i]));
  m_lrc->deliver(
      SID_confirmAttributeTransportationTypeChange,
      [&] { federate::confirmAttributeTransportationTypeChange(*ambassador, object, attributes, type); },
      [&] {
        // The middle text starts empty because printArg writes the attribute set into a string
        // passed by reference.
        std::vector<std::wstring> texts{object.toString(), L"", numberText(type)};
        printArg(attributes, texts[1]);
        return texts;
      });
  return true;
}

bool OMmgrLRC::callbackReportAttributeTransportationType(MsgRawData* message) {
  hlaapi::FederateAmbassador* ambassador = m_lrc->federateAmbassador();
  // All three integers are required here: object, type and attribute, with the attribute last.
  if (!ambassador || message->getIntCount() < 3) return true;
  const std::vector<std::uint32_t> v = integersOf(*message);
  const hlaapi::ObjectInstanceHandle object = hlaapi::ObjectInstanceHandleFriend::create(v[0]);
  const hlaapi::AttributeHandle attribute = hlaapi::AttributeHandleFriend::create(v[2]);
  const unsigned type = v[1];
  m_lrc->deliver(
      SID_reportAttributeTransportationType,
      [&] { federate::reportAttributeTransportationType(*ambassador, object, attribute, type); },
      [&] { return std::vector<std::wstring>{object.toString(), attribute.toString(), numberText(type)}; });
  return true;
}

// ---- order types ----

void OMmgrLRC::changeAttributeOrderType(std::uint32_t object, const hlaapi::AttributeHandleSet& attributes,
                                        hlaapi::OrderType order) {
  // Held for the whole call. An order type is purely local, so no message is sent and no
  // confirmation is queued.
  auto lock = lockMember();
  ObjectInstanceLRC& record = knownObject(object);
  const FDDmanager& model = fdd();
  // Attribute by attribute: those before a refused one keep their new order.
  for (const hlaapi::AttributeHandle& handle : attributes) {
    const std::uint32_t a = hlaapi::AttributeHandleFriend::getId(handle);
    // The delete privilege keeps its order on the object record, not on an attribute record, and
    // it needs no class check. It still has to be owned.
    if (a == FDDmanager::attributePrivToDeleteId) {
      if (!record.isAttributeOwned(model, a))
        throw hlaapi::AttributeNotOwned(m_lrc->text(ltxt::ATTRIBUTE_NOT_OWNED, a, object));
      record.setObjectOrgerType(order);
      continue;
    }
    if (!model.isAttributeInClass(record.getKnownClass(), a))
      throw hlaapi::AttributeNotDefined(m_lrc->text(ltxt::OBJECT_ATTRIBUTE_NOT_DEFINED, object, a));
    AttributeInstance* r = record.getAttributeInstance(model, a);
    if (!r || !r->isOwned()) throw hlaapi::AttributeNotOwned(m_lrc->text(ltxt::ATTRIBUTE_NOT_OWNED, a, object));
    r->setOrgerType(order);
  }
}

// The order is stored on the publication itself. An undefined class throws inside
// publishedInteraction, an unpublished one here.
void OMmgrLRC::changeInteractionOrderType(std::uint32_t interactionClass, hlaapi::OrderType order) {
  auto lock = lockMember();
  IntClassPublicationLRC* publication = publishedInteraction(interactionClass);
  if (!publication)
    throw hlaapi::InteractionClassNotPublished(m_lrc->text(ltxt::INTERACTION_CLASS_NOT_PUBLISHED, interactionClass));
  publication->setOrgerType(order);
}

// ---- ownership queries ----

ObjectInstanceLRC& OMmgrLRC::objectWithAttribute(std::uint32_t object, std::uint32_t attribute) {
  // Shared check of the two ownership queries. The caller must hold the lock and keep it for as
  // long as it uses the returned reference. The delete privilege is accepted for every known
  // object, without a lookup in its class.
  ObjectInstanceLRC& record = knownObject(object);
  if (attribute != FDDmanager::attributePrivToDeleteId && !fdd().isAttributeInClass(record.getKnownClass(), attribute))
    throw hlaapi::AttributeNotDefined(m_lrc->text(ltxt::OBJECT_ATTRIBUTE_NOT_DEFINED, object, attribute));
  return record;
}

// Only the arguments are checked locally; the question itself goes to the CRC, after the lock is
// released. The method returns without an answer, and a failed send is reported as an internal
// error.
void OMmgrLRC::queryAttributeOwnership(std::uint32_t object, std::uint32_t attribute) {
  {
    auto lock = lockMember();
    objectWithAttribute(object, attribute);
  }
  Msg2Long query(Msg2Long::TYPE_115, object, attribute);
  if (!sendToCRC(query)) throwInternal();
}

// Answered from the local record alone, without any message. The lock spans both the lookup and
// the ownership test.
bool OMmgrLRC::isAttributeOwnedByFederate(std::uint32_t object, std::uint32_t attribute) {
  auto lock = lockMember();
  return objectWithAttribute(object, attribute).isAttributeOwned(fdd(), attribute);
}

}  // namespace zorv
