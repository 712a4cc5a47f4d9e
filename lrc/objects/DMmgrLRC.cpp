// The declaration manager's tables, its eight declaration services, the lookups the other
// managers use, and its saved block.
#include "lrc/objects/DMmgrLRC.h"

#include <RTI/Exception.h>

#include <algorithm>
#include <cstring>

#include "fdd/FDDmanager.h"
#include "hla/types/HandleFriends.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/ddm/DDM.h"
#include "lrc/mom/MOM_LRC.h"
#include "lrc/objects/FederateHandles.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgBasic.h"
#include "messages/MsgRawData.h"
#include "messages/RTImessageFactory.h"
#include "runtime/ByteReader.h"
#include "runtime/Logger.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

// The stack must be set and already hold its LRC, logger, strings and factory, because these are
// fetched once here. The object manager and DDM are asked of the stack at each use instead, and
// may be absent.
DMmgrLRC::DMmgrLRC(FederateStack* stack)
    : m_stack(stack),
      m_lrc(stack->lrc()),
      m_logger(stack->logger()),
      m_strings(stack->lrcStrings()),
      m_factory(stack->messageFactory()) {}

DMmgrLRC::~DMmgrLRC() { clear(); }

bool DMmgrLRC::hasDDM() const { return m_stack && m_stack->ddm() != nullptr; }

// Runs at destruction and, through setJoined(), at every join and restore. Afterwards the
// interaction subscription table has length 0, so startInteractionService() refuses each
// interaction class until setJoined() sizes the tables again.
void DMmgrLRC::clear() {
  m_objectClassPublications.clear();
  m_objectClassSubscriptions.clear();
  // The slots are emptied but the vector keeps its length; findPublishedInteraction() gives null
  // for an empty slot just as for a handle out of range.
  for (auto& slot : m_interactionPublications) slot.reset();
  m_interactionSubscriptions.clear();
  // Whoever hears of the subscriptions from here on hears of them afresh, and later than of
  // any before.
  for (std::uint32_t federate = 0; federate <= kMaxFederateHandle; ++federate) m_toldVersion[federate].store(0);
  // The version moves on instead of going back: 7 becomes 8, so a number already told is not used
  // again for other contents. A version of 0 stays 0, which restorePart() relies on to see that no
  // subscription has been counted yet.
  if (m_subscriptionsVersion.load() != 0) ++m_subscriptionsVersion;
  m_peerSubscriptions.clear();
  // One word of 0 stands for no object class subscriptions told. The vector must not be left
  // empty, since restorePart() reads its first word.
  m_objectWordsTold = {0};
  m_updateReceiversGivenUp.clear();
  m_updateReceivers.clear();
}

// Empties the tables before sizing them, so nothing of an earlier federation carries over. Without
// a model both interaction tables get length 0 and the lookups answer null or 0.
void DMmgrLRC::setJoined() {
  clear();
  const FDDmanager* model = m_lrc->fdd();
  const std::size_t count = model ? model->getInteractionCount() : 0;
  m_interactionPublications.resize(count);
  m_interactionSubscriptions.resize(count);
}

void DMmgrLRC::fddGrown() {
  // The tables grow with the interaction classes; what they hold stays.
  const FDDmanager* model = m_lrc->fdd();
  // Each table is compared with the count by itself, so a resize can only lengthen it and never
  // cuts off records.
  const std::size_t count = model ? model->getInteractionCount() : 0;
  if (count > m_interactionPublications.size()) m_interactionPublications.resize(count);
  // Growing may move the subscription records, which lie in the vector itself: pointers from
  // findSubscribedInteraction() or getNextSubscribedInteraction() must not be kept across this
  // call. Publications sit behind unique_ptr and keep their address.
  if (count > m_interactionSubscriptions.size()) m_interactionSubscriptions.resize(count);
}

// Dereferences the model unchecked, so it is meant for code that runs behind a service's state
// check. Lookups that can be asked without a model fetch the pointer and test it themselves.
const FDDmanager& DMmgrLRC::fdd() const { return *m_lrc->fdd(); }

void DMmgrLRC::throwInternal() const { throw hlaapi::RTIinternalError(m_lrc->text(ltxt::INTERNAL_ERROR)); }

// ---- the start of every service ----

std::unique_lock<std::mutex> DMmgrLRC::startObjectClassService(std::uint32_t objectClass) {
  // The lock is handed to the caller so that the state check, the argument checks and the table
  // changes form one step under the mutex. When a check throws, the lock is released on the way
  // out.
  std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
  m_lrc->NotDisconnectedResignedSavingRestoring();
  if (objectClass >= fdd().getObjectClassCount())
    throw hlaapi::ObjectClassNotDefined(m_lrc->text(ltxt::INVALID_OBJECT_CLASS, objectClass));
  return lock;
}

std::unique_lock<std::mutex> DMmgrLRC::startInteractionService(std::uint32_t interactionClass) {
  std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
  // The state is checked before the handle, so a federate in the wrong state hears of that,
  // whatever class it names.
  m_lrc->NotDisconnectedResignedSavingRestoring();
  // The tables are sized at the join to the same count; both bounds guard the slots.
  if (interactionClass >= fdd().getInteractionCount() || interactionClass >= m_interactionPublications.size() ||
      interactionClass >= m_interactionSubscriptions.size())
    throw hlaapi::InteractionClassNotDefined(m_lrc->text(ltxt::INVALID_INTERACTION_CLASS, interactionClass));
  return lock;
}

std::vector<std::uint32_t> DMmgrLRC::checkedAttributes(std::uint32_t objectClass,
                                                       const hlaapi::AttributeHandleSet& set,
                                                       bool privilegeExempt) const {
  // Returns the ids ascending and without duplicates; {5, 3, 5} gives {3, 5}. The whole set is
  // checked before anything is returned, so a service that calls this before touching its tables
  // leaves them unchanged when a single attribute is bad.
  std::vector<std::uint32_t> ids;
  ids.reserve(set.size());
  for (const hlaapi::AttributeHandle& handle : set) ids.push_back(hlaapi::AttributeHandleFriend::getId(handle));
  std::sort(ids.begin(), ids.end());
  // std::unique drops only neighbouring equals, hence the sort before it.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (std::uint32_t a : ids) {
    // Publishing and unpublishing accept the privilege to delete without asking the model. The
    // subscription services pass false, so there this id must belong to the class like any other.
    if (privilegeExempt && a == FDDmanager::attributePrivToDeleteId) continue;
    if (!fdd().isAttributeInClass(objectClass, a))
      throw hlaapi::AttributeNotDefined(m_lrc->text(ltxt::ATTRIBUTE_NOT_DEFINED, objectClass, a));
  }
  return ids;
}

// ---- sending ----

bool DMmgrLRC::sendAll(Messages& messages) {
  // Goes on after a failed send, so one failure does not hold back the messages behind it; the
  // result is false if at least one failed. Null entries are skipped and the list is empty on
  // return. The services call this after their locked block has ended.
  bool ok = true;
  for (auto& message : messages) {
    if (!message) continue;
    if (!m_factory->send(message.get(), m_factory->getFederationID())) ok = false;
    // The message is freed right after the send, so send() must be done with it when it returns.
    message.reset();
  }
  messages.clear();
  return ok;
}

// Carries the interaction class declarations, which need one word only. The result must be checked
// by the caller, as nothing is thrown here.
bool DMmgrLRC::sendLong(unsigned type, std::uint32_t value) {
  MsgLong message(static_cast<MsgLong::MessageType>(type), value, m_factory->getFederationID(),
                  m_factory->getFederateID());
  // Destination 0 is how the declarations of this manager reach the CRC.
  message.addDestination(0u);
  return m_factory->send(&message, m_factory->getFederationID());
}

namespace {

// The ints are the class followed by attribute ids. For unpublishing and unsubscribing, the class
// word alone stands for the whole class, so a caller must not send a bare class when it means "no
// attributes".
std::unique_ptr<RTImessage> declaration(MsgRawData::MessageType type, const std::vector<std::uint32_t>& ints) {
  auto message = std::make_unique<MsgRawData>(type, std::vector<unsigned>(ints.begin(), ints.end()), 0, nullptr);
  message->addDestination(0u);
  return message;
}

}  // namespace

// ---- object class services ----

void DMmgrLRC::publishObjectClassAttributes(std::uint32_t objectClass, const hlaapi::AttributeHandleSet& attributes) {
  // Filled under the lock and sent after it, so the mutex is not held during the send.
  std::vector<std::uint32_t> ints;
  {
    auto lock = startObjectClassService(objectClass);
    // Tested after the state and class checks: an empty set for an undefined class still throws.
    if (attributes.empty()) return;
    const std::vector<std::uint32_t> ids = checkedAttributes(objectClass, attributes, true);
    // Creates the publication when the class has none. This must stay behind checkedAttributes(),
    // or a refused call would leave an empty publication in the table.
    ObjectClassPublication& publication = m_objectClassPublications[objectClass];
    bool anyNew = false;
    for (std::uint32_t a : ids)
      if (publication.addAttribute(a)) anyNew = true;
    // Nothing is sent when every attribute was published before. If at least one is new, all the
    // given ids go out: with 3 published, publishing {3, 5} sends the class, 3 and 5.
    if (!anyNew) return;
    ints.reserve(ids.size() + 1);
    ints.push_back(objectClass);
    ints.insert(ints.end(), ids.begin(), ids.end());
    // Registrations of the class wait for the CRC's account of who receives its instances.
    if (m_lrc->capabilities() & LRC::kCapabilitySubscriberAccounts) publication.awaitAccount();
  }
  // The waiting was set under the lock, before this message leaves, so an account that answers it
  // finds the publication already waiting.
  Messages out;
  out.push_back(declaration(MsgRawData::TYPE_48, ints));
  // The table keeps the publication also when the CRC was not told; no account comes then.
  if (!sendAll(out)) {
    {
      // The mutex was free during the send and another thread may have unpublished the class
      // meanwhile. The publication is therefore looked up again; the earlier reference may be
      // dangling.
      std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
      if (ObjectClassPublication* publication = findObjectClassPublication(objectClass))
        if (m_lrc->capabilities() & LRC::kCapabilitySubscriberAccounts) publication->accountArrived();
    }
    throwInternal();
  }
}

void DMmgrLRC::unpublishObjectClassAttributes(std::uint32_t objectClass,
                                              const hlaapi::AttributeHandleSet* attributes) {
  // Starts as the class alone, which is the message for the whole class. Ids are appended only
  // when the caller named attributes.
  std::vector<std::uint32_t> ints{objectClass};
  Messages regionMessages;
  bool built = true;
  {
    auto lock = startObjectClassService(objectClass);
    if (attributes && attributes->empty()) return;
    // Stays empty when the whole class is meant; the calls below then get a null pointer in its
    // place, not the empty list.
    std::vector<std::uint32_t> ids;
    if (attributes) ids = checkedAttributes(objectClass, *attributes, true);
    if (isOwnershipAcquisitionPending(objectClass, attributes ? &ids : nullptr))
      throw hlaapi::OwnershipAcquisitionPending(m_lrc->text(ltxt::OWNERSHIP_ACQUISITION_PENDING, objectClass));
    auto found = m_objectClassPublications.find(objectClass);
    // Unpublishing a class that is not published ends quietly, with nothing sent and no ownership
    // touched.
    if (found == m_objectClassPublications.end()) return;
    // Once this is set, `found` no longer points to an entry and must not be used.
    bool erased = false;
    if (!attributes) {
      m_objectClassPublications.erase(found);
      erased = true;
    } else {
      bool removed = false;
      for (std::uint32_t a : ids)
        if (found->second.removeAttribute(a)) removed = true;
      // A publication left without attributes is erased, so an entry in the table means that
      // something is published. Ownership is then divested for the whole class: with {3, 5}
      // published, unpublishing {3, 5} passes null to divestOwnership(), while the message still
      // lists 3 and 5.
      if (found->second.empty()) {
        m_objectClassPublications.erase(found);
        erased = true;
      }
      if (!removed) return;
      ints.insert(ints.end(), ids.begin(), ids.end());
    }
    built = divestOwnership(objectClass, erased ? nullptr : &ids, regionMessages);
  }
  // sendAll() stands first in the condition on purpose: the messages that were prepared go out
  // even when `built` is false. With the operands swapped they would be dropped.
  bool ok = sendAll(regionMessages) && built;
  Messages out;
  out.push_back(declaration(MsgRawData::TYPE_49, ints));
  if (!sendAll(out)) ok = false;
  // Thrown last, after the CRC has been sent the unpublication. The tables keep the change; the
  // exception does not undo it.
  if (!ok) throwInternal();
}

void DMmgrLRC::subscribeObjectClassAttributes(std::uint32_t objectClass, const hlaapi::AttributeHandleSet& attributes,
                                              bool active, const std::wstring& updateRateDesignator) {
  // Word 0 is the class, with the active bit when active; the attributes whose entry is new or
  // changed follow. A size of 1 therefore means that there is nothing to declare.
  std::vector<std::uint32_t> payload;
  Messages rawMessages, longMessages;
  std::unique_ptr<MsgRawData> told;
  {
    auto lock = startObjectClassService(objectClass);
    if (attributes.empty()) return;
    const std::vector<std::uint32_t> ids = checkedAttributes(objectClass, attributes, false);
    // Index 0 stands for no designator given, so a designator for which the model yields 0 is
    // refused. This happens before the table is touched; the rate value itself is not needed here,
    // only its index.
    std::uint32_t rateIndex = 0;
    if (!updateRateDesignator.empty()) {
      double rate = 0.0;
      rateIndex = fdd().getUpdateRateValue(updateRateDesignator, rate);
      if (rateIndex == 0)
        throw hlaapi::InvalidUpdateRateDesignator(
            m_lrc->text(ltxt::INVALID_UPDATE_RATE, updateRateDesignator.c_str()));
    }
    payload.push_back(active ? (objectClass | kActiveBit) : objectClass);
    addObjectClassSubscription(objectClass, ids, active, rateIndex, payload);
    told = objectSubscriptionsChanged();
    // Owners of attributes already in scope hear of a changed flag or rate from this federate.
    if (payload.size() > 1)
      changeSubscriptionForObjInstances(objectClass, std::vector<std::uint32_t>(payload.begin() + 1, payload.end()),
                                        rawMessages);
    // Comes after the subscription is in the table, because the rediscovery has to work with the
    // new state. It does not depend on the payload, so with DDM it also runs for a call that
    // changed no attribute.
    if (hasDDM()) startObjectsRediscovery(rawMessages, longMessages);
  }
  // Those told before hear first, so none of them waits for an owner's answer that no longer comes.
  sendSubscriptionsNotice(std::move(told));
  // Collects failures across all three lists. Each list is sent even if an earlier one failed, and
  // the exception follows at the end.
  bool ok = true;
  if (payload.size() > 1) {
    Messages out;
    out.push_back(declaration(MsgRawData::TYPE_50, payload));
    ok = sendAll(out);
  }
  // Messages about single object instances follow the class declaration here; unsubscribing sends
  // them in the opposite order.
  if (!sendAll(rawMessages)) ok = false;
  if (!sendAll(longMessages)) ok = false;
  if (!ok) throwInternal();
}

void DMmgrLRC::unsubscribeObjectClassAttributes(std::uint32_t objectClass,
                                                const hlaapi::AttributeHandleSet* attributes) {
  std::vector<std::uint32_t> payload{objectClass};
  bool changed = false;
  Messages rawMessages, longMessages;
  std::unique_ptr<MsgRawData> told;
  {
    auto lock = startObjectClassService(objectClass);
    if (attributes && attributes->empty()) return;
    std::vector<std::uint32_t> ids;
    if (attributes) ids = checkedAttributes(objectClass, *attributes, false);
    // Without a record there is nothing to withdraw, and the call ends without a message.
    if (!findObjectClassSubscription(objectClass)) return;
    bool gone = false;
    // `gone` reports that the class has no record any more, `changed` that something was removed.
    // On return the payload is either the bare class, for all of it, or the class and the
    // attributes whose entries went.
    changed = removeObjectClassSubscription(objectClass, attributes ? &ids : nullptr, gone, payload);
    if (changed) told = objectSubscriptionsChanged();
    // A rediscovery is needed only when the class drops out of the table, since
    // getCandidateDiscoveryClass() goes by the presence of the record and not by its attributes.
    if (gone && hasDDM()) startObjectsRediscovery(rawMessages, longMessages);
    if (changed) removeSubscriptionForObjInstances(payload, rawMessages);
  }
  sendSubscriptionsNotice(std::move(told));
  // The messages about single instances leave before the class is withdrawn from the CRC; those of
  // the rediscovery that are in the long list come last.
  bool ok = sendAll(rawMessages);
  if (changed) {
    Messages out;
    out.push_back(declaration(MsgRawData::TYPE_51, payload));
    if (!sendAll(out)) ok = false;
  }
  if (!sendAll(longMessages)) ok = false;
  if (!ok) throwInternal();
}

bool DMmgrLRC::addObjectClassSubscription(std::uint32_t objectClass, const std::vector<std::uint32_t>& attributes,
                                          bool active, std::uint32_t rateIndex,
                                          std::vector<std::uint32_t>& payload) {
  // Creates the record when missing, so `attributes` must not be empty: a record without
  // attributes would still count as a subscription in getCandidateDiscoveryClass(). The service
  // returns early on an empty set for this reason too.
  ObjectClassSubscriptionLRC& record = getObjectClassSubscription(objectClass);
  bool changed = false;
  for (std::uint32_t a : attributes) {
    // `kind` is finer than the bool result. Only an attribute whose entry was added, or whose
    // active flag or rate changed, joins the payload; repeating a subscription unchanged adds
    // none.
    std::uint32_t kind = 0;
    if (record.addAttribute(a, active, rateIndex, kind)) changed = true;
    if (kind & (ObjectClassSubscriptionLRC::kEntryAdded | ObjectClassSubscriptionLRC::kActiveChanged |
                ObjectClassSubscriptionLRC::kRateChanged))
      payload.push_back(a);
  }
  return changed;
}

bool DMmgrLRC::removeObjectClassSubscription(std::uint32_t objectClass, const std::vector<std::uint32_t>* attributes,
                                             bool& classUnsubscribed, std::vector<std::uint32_t>& payload) {
  classUnsubscribed = false;
  // Remembers what the caller had already put in the payload, normally the class word, so that the
  // attributes added here can be cut off again.
  const std::size_t length = payload.size();
  auto found = m_objectClassSubscriptions.find(objectClass);
  if (found == m_objectClassSubscriptions.end()) return false;
  ObjectClassSubscriptionLRC& record = found->second;
  bool changed = false;
  if (attributes) {
    for (std::uint32_t a : *attributes) {
      std::uint32_t kind = 0;
      // A change need not end the entry. Only an attribute whose entry is removed joins the
      // payload; one that changes but keeps its entry is not reported as withdrawn.
      if (record.removeAttribute(a, kind)) changed = true;
      if (kind & ObjectClassSubscriptionLRC::kEntryRemoved) payload.push_back(a);
    }
  } else if (!hasDDM()) {
    // Without DDM there are no subscriptions with regions to preserve, so the whole record goes at
    // once and the payload stays the bare class.
    m_objectClassSubscriptions.erase(found);
    classUnsubscribed = true;
    return true;
  } else {
    // With DDM, subscriptions with regions outlive this service, so only the part without regions
    // is taken out and the record may remain.
    changed = record.removeAllWithoutRegions(payload);
  }
  // Keeps the rule that no empty record stays in the table. Example: the payload enters as {12}
  // and has grown to {12, 3, 5}; if 3 and 5 were the last attributes, it is cut back to {12}.
  if (record.empty()) {
    m_objectClassSubscriptions.erase(found);
    classUnsubscribed = true;
    // The CRC hears of the whole class.
    payload.resize(length);
  }
  return changed;
}

// ---- interaction class services ----

void DMmgrLRC::publishInteractionClass(std::uint32_t interactionClass) {
  std::unique_ptr<RTImessage> turnOn;
  {
    auto lock = startInteractionService(interactionClass);
    auto& slot = m_interactionPublications[interactionClass];
    // Publishing again is no change: the subscribers already recorded in the slot stay and the CRC
    // is not told twice.
    if (slot) return;
    slot = std::make_unique<IntClassPublicationLRC>(fdd(), interactionClass);
    // Interactions of the class wait for the CRC's account of who receives them.
    if (m_lrc->capabilities() & LRC::kCapabilitySubscriberAccounts) slot->awaitAccount();
    // The MOM agent, once it exists, subscribes MOM interaction classes for the RTI (65535):
    // its subscription is recorded here, and turns the class's interactions on.
    const std::uint32_t rtiSubscribed = momSubscribedClass(interactionClass);
    // A result of 0 means that the RTI subscribes neither through an agent nor at all, and the
    // slot starts without subscribers.
    if (rtiSubscribed != 0) {
      IntClassPublicationLRC::TurnInteractionAdvisory advisory = IntClassPublicationLRC::ADVISORY_NONE;
      slot->setSubscriber(fdd(), kRTIfederateHandle, rtiSubscribed, true, advisory, recordLog());
      if (advisory == IntClassPublicationLRC::ADVISORY_TURN_ON && m_lrc->interactionRelevanceAdvisory())
        turnOn = std::make_unique<MsgLong>(MsgLong::TYPE_60, interactionClass, m_lrc->federationHandle(),
                                           m_lrc->federateHandle());
    }
  }
  if (!sendLong(MsgLong::TYPE_52, interactionClass)) {
    // No account comes for a publication the CRC was not told of.
    {
      // The lock was given up for the send, so the slot is looked up again; it may have been
      // emptied in between. The publication itself stays in the table.
      std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
      if (IntClassPublicationLRC* publication = findPublishedInteraction(interactionClass))
        publication->giveUpAccounts();
    }
    throwInternal();
  }
  // Queued only after the CRC was told. When that send fails, the exception leaves before this
  // line and the federate gets no turn-on for the class.
  if (turnOn) m_lrc->queueCallback(std::move(turnOn));
}

void DMmgrLRC::unpublishInteractionClass(std::uint32_t interactionClass) {
  {
    auto lock = startInteractionService(interactionClass);
    auto& slot = m_interactionPublications[interactionClass];
    if (!slot) return;
    // No turnInteractionsOff is made for the federate that stops publishing.
    slot.reset();
  }
  // The slot was emptied before the send, so a failure here reports the error but leaves the class
  // unpublished in this federate.
  if (!sendLong(MsgLong::TYPE_53, interactionClass)) throwInternal();
}

void DMmgrLRC::subscribeInteractionClass(std::uint32_t interactionClass, bool active) {
  std::unique_ptr<MsgRawData> told;
  {
    auto lock = startInteractionService(interactionClass);
    // A report class of 0 means that the model has none, and the restriction then applies to no
    // class. Otherwise a federate whose service calls are being reported may not subscribe the
    // class that carries the reports.
    const std::uint32_t reportClass = fdd().getReportClass();
    if (m_lrc->serviceReporting() && reportClass != 0 && interactionClass == reportClass)
      throw hlaapi::FederateServiceInvocationsAreBeingReportedViaMOM(m_lrc->text(ltxt::REPORTED_VIA_MOM));
    // A repeated subscription that changes nothing ends here, with no notice and no message to the
    // CRC.
    if (!m_interactionSubscriptions[interactionClass].setInteractionSubscribed(active)) return;
    told = subscriptionsChanged();
  }
  sendSubscriptionsNotice(std::move(told));
  // The active flag travels in the class word, so passive and active subscriptions use the same
  // message type.
  if (!sendLong(MsgLong::TYPE_54, active ? (interactionClass | kActiveBit) : interactionClass)) throwInternal();
}

void DMmgrLRC::unsubscribeInteractionClass(std::uint32_t interactionClass) {
  std::unique_ptr<MsgRawData> told;
  {
    auto lock = startInteractionService(interactionClass);
    // A class still subscribed with regions stays subscribed for the CRC.
    if (!m_interactionSubscriptions[interactionClass].setInteractionUnsubscribed()) return;
    told = subscriptionsChanged();
  }
  sendSubscriptionsNotice(std::move(told));
  if (!sendLong(MsgLong::TYPE_55, interactionClass)) throwInternal();
}

// ---- the object manager's part ----

bool DMmgrLRC::isOwnershipAcquisitionPending(std::uint32_t objectClass,
                                             const std::vector<std::uint32_t>* attributes) const {
  // Without an object manager there are no instances, so no acquisition can be pending. Null
  // attributes ask about the whole class.
  OMmgrLRC* objects = m_stack->objectManager();
  return objects && objects->isOwnershipAcquisitionPending(objectClass, attributes);
}

bool DMmgrLRC::divestOwnership(std::uint32_t objectClass, const std::vector<std::uint32_t>* attributes,
                               Messages& out) {
  // Released attributes leave their update region sets; the subscribers of the sets that keep
  // attributes learn of them before the CRC learns of the unpublication.
  std::set<UpdateRegionSet*> sets;
  // Fills `sets` with the update region sets that the release affected. They must be passed on
  // while the lock is still held, as the pointers are plain and not owned here.
  if (OMmgrLRC* objects = m_stack->objectManager()) objects->divestOwnershipLRC(objectClass, attributes, sets);
  DDM* ddm = m_stack->ddm();
  // True also when there is nothing to distribute, either for lack of DDM or because no set was
  // touched. False comes only from a failed preparation; messages already in `out` are still sent
  // by the caller.
  return !ddm || sets.empty() || ddm->prepareUpdateRegSetDistribution(sets, out);
}

void DMmgrLRC::startObjectsRediscovery(Messages& rawMessages, Messages& longMessages) {
  if (OMmgrLRC* objects = m_stack->objectManager()) objects->startObjectsRediscovery(rawMessages, longMessages);
}

void DMmgrLRC::removeSubscriptionForObjInstances(const std::vector<std::uint32_t>& payload, Messages& out) {
  if (OMmgrLRC* objects = m_stack->objectManager()) objects->removeSubscriptionForObjInstances(payload, out);
}

void DMmgrLRC::changeSubscriptionForObjInstances(std::uint32_t objectClass,
                                                 const std::vector<std::uint32_t>& attributes, Messages& out) {
  if (OMmgrLRC* objects = m_stack->objectManager())
    objects->changeSubscriptionForObjInstances(objectClass, attributes, out);
}

// The class under which the RTI subscribes the given one, or 0 when it does not, when no agent
// exists yet, or when built without MOM.
std::uint32_t DMmgrLRC::momSubscribedClass(std::uint32_t interactionClass) const {
  if constexpr (kHasMom) {
    if (const MOM_LRC* agent = m_lrc->momAgent()) return agent->getInteractionSubscribedByRTI(interactionClass);
  }
  return 0;
}

// ---- lookups ----

ObjectClassPublication* DMmgrLRC::findObjectClassPublication(std::uint32_t objectClass) {
  // The pointer leads into the table, and unpublishing can erase the entry. It is for use under
  // the state mutex and must be fetched again once the mutex has been released.
  auto found = m_objectClassPublications.find(objectClass);
  return found == m_objectClassPublications.end() ? nullptr : &found->second;
}

ObjectClassSubscriptionLRC* DMmgrLRC::findObjectClassSubscription(std::uint32_t objectClass) {
  auto found = m_objectClassSubscriptions.find(objectClass);
  return found == m_objectClassSubscriptions.end() ? nullptr : &found->second;
}

ObjectClassSubscriptionLRC& DMmgrLRC::getObjectClassSubscription(std::uint32_t objectClass) {
  // Adds an empty record for an unknown class. The caller has to fill it, because presence alone
  // counts as a subscription; use findObjectClassSubscription() just to look.
  return m_objectClassSubscriptions[objectClass];
}

// Climbs from the class to the nearest one with a subscription record. Example: with 7 below 4
// below 1 and only 4 subscribed, 7 gives 4. 0 means none, so class 0 itself is never an answer.
std::uint32_t DMmgrLRC::getCandidateDiscoveryClass(std::uint32_t objectClass) const {
  const FDDmanager* model = m_lrc->fdd();
  if (!model || objectClass >= model->getObjectClassCount()) return 0;
  while (objectClass != 0) {
    if (m_objectClassSubscriptions.count(objectClass) != 0) return objectClass;
    const std::uint32_t superclass = model->getSuperclassForObjectClass(objectClass);
    // Superclasses have smaller handles: anything else would be a damaged model.
    if (superclass >= objectClass) return 0;
    objectClass = superclass;
  }
  return 0;
}

// Null both for a handle out of range and for a class not published.
IntClassPublicationLRC* DMmgrLRC::findPublishedInteraction(std::uint32_t interactionClass) const {
  return interactionClass < m_interactionPublications.size() ? m_interactionPublications[interactionClass].get()
                                                             : nullptr;
}

// Unlike the publication lookup, this returns a record for every class in range, subscribed or
// not, so the caller still has to ask isSubscribed().
IntClassSubscriptionLRC* DMmgrLRC::findSubscribedInteraction(std::uint32_t interactionClass) {
  return interactionClass < m_interactionSubscriptions.size() ? &m_interactionSubscriptions[interactionClass]
                                                              : nullptr;
}

std::uint32_t DMmgrLRC::getInteractionReceivedClass(std::uint32_t interactionClass) const {
  const FDDmanager* model = m_lrc->fdd();
  if (!model || interactionClass >= m_interactionSubscriptions.size()) return 0;
  // Only the first handle needs the bounds check: each step goes to a smaller one, which also
  // makes the loop end. The test below that refuses a superclass not smaller than the class guards
  // both.
  while (interactionClass != 0) {
    if (m_interactionSubscriptions[interactionClass].isSubscribed()) return interactionClass;
    const std::uint32_t superclass = model->getSuperclassForInteractionClass(interactionClass);
    if (superclass >= interactionClass) return 0;
    interactionClass = superclass;
  }
  return 0;
}

std::uint32_t DMmgrLRC::countPublishedInteractions() const {
  std::uint32_t n = 0;
  // Class 0 is left out, as in the cursor walks below, so the count agrees with the number of
  // records that getNextPublishedInteraction() yields.
  for (std::size_t k = 1; k < m_interactionPublications.size(); ++k)
    if (m_interactionPublications[k]) ++n;
  return n;
}

std::uint32_t DMmgrLRC::countSubscribedInteractions() const {
  std::uint32_t n = 0;
  for (std::size_t k = 1; k < m_interactionSubscriptions.size(); ++k)
    if (m_interactionSubscriptions[k].isSubscribed()) ++n;
  return n;
}

IntClassPublicationLRC* DMmgrLRC::getNextPublishedInteraction(std::uint32_t& cursor) const {
  // Start with a cursor of 0. With 3 and 9 published the calls give 3, 9 and then null with the
  // cursor back at 0, ready for a new walk. Widening before the addition keeps the largest 32-bit
  // cursor from wrapping to 0.
  for (std::size_t k = static_cast<std::size_t>(cursor) + 1; k < m_interactionPublications.size(); ++k) {
    if (m_interactionPublications[k]) {
      cursor = static_cast<std::uint32_t>(k);
      return m_interactionPublications[k].get();
    }
  }
  cursor = 0;
  return nullptr;
}

IntClassSubscriptionLRC* DMmgrLRC::getNextSubscribedInteraction(std::uint32_t& cursor) {
  // The cursor is an index and not a pointer, so a class may be unsubscribed between two calls
  // without upsetting the walk.
  for (std::size_t k = static_cast<std::size_t>(cursor) + 1; k < m_interactionSubscriptions.size(); ++k) {
    if (m_interactionSubscriptions[k].isSubscribed()) {
      cursor = static_cast<std::uint32_t>(k);
      return &m_interactionSubscriptions[k];
    }
  }
  cursor = 0;
  return nullptr;
}

IntSubscriptionRegionSet* DMmgrLRC::getInteractionSubscriptionRegionSet(std::uint32_t interactionClass) const {
  return interactionClass < m_interactionSubscriptions.size()
             ? m_interactionSubscriptions[interactionClass].getRegionSet()
             : nullptr;
}

IntSubscriptionRegionSet* DMmgrLRC::findNextInteractionSubscriptionRegionSet(std::uint32_t& cursor) const {
  // Goes by the region set alone: classes subscribed only without regions are passed over.
  for (std::size_t k = static_cast<std::size_t>(cursor) + 1; k < m_interactionSubscriptions.size(); ++k) {
    if (IntSubscriptionRegionSet* set = m_interactionSubscriptions[k].getRegionSet()) {
      cursor = static_cast<std::uint32_t>(k);
      return set;
    }
  }
  cursor = 0;
  return nullptr;
}

bool DMmgrLRC::setInteractionSubscriptionRegionSet(std::uint32_t interactionClass, IntSubscriptionRegionSet* set,
                                                   bool active) {
  // Changes the table only. No notice is made and nothing is sent, in contrast to
  // subscribeInteractionClass(), so announcing the change is left to the caller.
  if (interactionClass >= m_interactionSubscriptions.size()) return false;
  return m_interactionSubscriptions[interactionClass].setInteractionSubscribedWithRegions(set, active);
}

bool DMmgrLRC::setInteractionUnsubscribedWithRegions(std::uint32_t interactionClass, bool& nothingLeft,
                                                     bool& activeWithoutRegionsRemains) {
  // Both results are set before the bounds check, so they are defined even when the handle is
  // refused.
  nothingLeft = false;
  activeWithoutRegionsRemains = false;
  if (interactionClass >= m_interactionSubscriptions.size()) return false;
  return m_interactionSubscriptions[interactionClass].setInteractionUnsubscribedWithRegions(
      nothingLeft, activeWithoutRegionsRemains);
}

bool DMmgrLRC::isReportServiceInvocationSubscribed() const {
  const FDDmanager* model = m_lrc->fdd();
  if (!model) return false;
  const std::uint32_t reportClass = model->getReportClass();
  // Looks at the report class itself; a subscription to one of its superclasses does not make this
  // true.
  return reportClass != 0 && reportClass < m_interactionSubscriptions.size() &&
         m_interactionSubscriptions[reportClass].isSubscribed();
}

// ---- the saved block ----

namespace {

// Parts of the block are counted in 16 bits, class handles too.
constexpr std::uint32_t kMax16 = 0xFFFF;

}  // namespace

std::uint32_t DMmgrLRC::savedSize() const {
  // The layout is the signature and four parts, each a 16-bit count followed by records behind
  // their 16-bit class. Empty tables thus take the signature and 8 bytes, and a publication of 20
  // bytes adds 22. Any change here must be matched in save() and restorePart().
  std::uint64_t size = sizeof SAVE_SIGNATURE + 2;
  for (const auto& p : m_objectClassPublications) size += 2 + p.second.savedSize();
  size += 2;
  for (const auto& s : m_objectClassSubscriptions) size += 2 + s.second.savedSize();
  size += 2;
  for (const auto& p : m_interactionPublications)
    if (p) size += 2 + p->savedSize();
  size += 2;
  for (const auto& s : m_interactionSubscriptions)
    if (s.isSubscribed()) size += 2 + s.savedSize();
  // Summed in 64 bits and capped, so an enormous total cannot wrap to a small size that a buffer
  // would seem to satisfy.
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}

std::uint32_t DMmgrLRC::save(void* buffer, std::uint32_t size) const {
  const std::uint32_t need = savedSize();
  // Tells the caller the size needed: with 100 bytes needed and 60 given, the result is 0u - 100 =
  // 4294967196 and nothing is written.
  if (size < need) return 0u - need;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  ByteWriter w(buffer, size);
  w.writeBytes(SAVE_SIGNATURE, sizeof SAVE_SIGNATURE);
  // Writes one record behind its u16 class; false when the class or the record does not fit.
  auto record = [&](std::uint32_t cls, const auto& r) {
    if (cls > kMax16 || !w.write(static_cast<std::uint16_t>(cls))) return false;
    // The record writes straight into the buffer at the writer's position, and skip() then moves
    // the writer past it. The length must equal savedSize(), otherwise the next part would not
    // begin where it was reckoned.
    const std::uint32_t at = static_cast<std::uint32_t>(w.offset());
    const std::uint32_t n = r.save(out + at, size - at);
    if (n == 0 || n != r.savedSize() || !w.skip(n)) return false;
    return true;
  };
  // A count above 65535 does not fit its field and fails the save instead of being cut short.
  auto count = [&](std::size_t n) { return n <= kMax16 && w.write(static_cast<std::uint16_t>(n)); };

  if (!count(m_objectClassPublications.size())) return 0;
  for (const auto& p : m_objectClassPublications)
    if (!record(p.first, p.second)) return 0;
  if (!count(m_objectClassSubscriptions.size())) return 0;
  for (const auto& s : m_objectClassSubscriptions)
    if (!record(s.first, s.second)) return 0;
  // Only filled slots and subscribed classes are saved, and the count precedes the records, so
  // they have to be counted first. The tests must be the same as in the loops that write them.
  std::size_t published = 0, subscribed = 0;
  for (const auto& p : m_interactionPublications)
    if (p) ++published;
  for (const auto& s : m_interactionSubscriptions)
    if (s.isSubscribed()) ++subscribed;
  if (!count(published)) return 0;
  for (std::size_t k = 0; k < m_interactionPublications.size(); ++k)
    if (m_interactionPublications[k] && !record(static_cast<std::uint32_t>(k), *m_interactionPublications[k]))
      return 0;
  if (!count(subscribed)) return 0;
  for (std::size_t k = 0; k < m_interactionSubscriptions.size(); ++k)
    if (m_interactionSubscriptions[k].isSubscribed() &&
        !record(static_cast<std::uint32_t>(k), m_interactionSubscriptions[k]))
      return 0;
  // A last check of the whole: a written length other than the one announced by savedSize() counts
  // as failure, with 0 returned.
  return w.ok() && w.offset() == need ? need : 0;
}

std::uint32_t DMmgrLRC::restore(const void* data, std::uint32_t size) {
  const char* const source = "DMmgrLRC.restore";
  // Runs before the data is looked at, so the old declarations are gone even when the block is
  // refused, and the interaction tables have the model's size for the bounds checks in
  // restorePart().
  setJoined();
  // The size is tested before memcmp, which would otherwise read past a short block.
  if (!data || size < sizeof SAVE_SIGNATURE || std::memcmp(data, SAVE_SIGNATURE, sizeof SAVE_SIGNATURE) != 0) {
    m_logger->logMessage(source, Logger::SEVERITY_ERROR, m_strings, ltxt::SAVED_BLOCK_SIGNATURE);
    return 0;
  }
  return restorePart(static_cast<const unsigned char*>(data), size);
}

std::uint32_t DMmgrLRC::restorePart(const unsigned char* data, std::uint32_t size) {
  const char* const source = "DMmgrLRC.restore";
  // Logs the part concerned and yields 0, the failure result, so that callers can return it
  // directly.
  auto damaged = [&](const char* part) {
    m_logger->logMessage(source, Logger::SEVERITY_ERROR, m_strings, ltxt::SAVED_BLOCK_DAMAGED, part);
    return 0u;
  };
  const FDDmanager* model = m_lrc->fdd();
  if (!model) return 0;
  ByteReader r(data, size);
  // restore() has already compared the signature and made sure that it is there.
  r.skip(sizeof SAVE_SIGNATURE);
  // Reads one record behind its u16 class from the rest of the data.
  auto restoreRecord = [&](auto& rec) {
    // The record gets all the remaining data and says how much of it was its own; 0 means that it
    // could not be read. The reader is then moved on by that amount.
    const std::uint32_t at = static_cast<std::uint32_t>(r.offset());
    const std::uint32_t n = rec.restore(data + at, size - at);
    return n != 0 && r.skip(n);
  };

  std::uint16_t count = 0;
  if (!r.read(count)) return 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    std::uint16_t cls = 0;
    if (!r.read(cls)) return damaged("publication data");
    // A class the FDD does not hold, or one saved twice, cannot come from a save of this
    // federation.
    if (cls >= model->getObjectClassCount() || m_objectClassPublications.count(cls) != 0)
      return damaged("publication data for class");
    // The entry is created by this access, which is what lets the count() test above catch a class
    // that occurs twice.
    if (!restoreRecord(m_objectClassPublications[cls])) return damaged("publication data for class");
  }
  if (!r.read(count)) return 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    std::uint16_t cls = 0;
    if (!r.read(cls)) return damaged("subscription data for map");
    if (cls >= model->getObjectClassCount() || m_objectClassSubscriptions.count(cls) != 0)
      return damaged("subscription data for class");
    if (!restoreRecord(m_objectClassSubscriptions[cls])) return damaged("subscription data for class");
  }
  if (!r.read(count)) return 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    std::uint16_t cls = 0;
    // The slot must exist and still be empty. Its range comes from the model through setJoined(),
    // so a handle that the model lacks is refused too.
    if (!r.read(cls) || cls >= m_interactionPublications.size() || m_interactionPublications[cls]) return 0;
    auto publication = std::make_unique<IntClassPublicationLRC>(*model, cls);
    if (!restoreRecord(*publication)) return 0;
    // Put into the table only after it was read in full, so no half-restored publication lands in
    // a slot.
    m_interactionPublications[cls] = std::move(publication);
  }
  if (!r.read(count)) return 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    std::uint16_t cls = 0;
    if (!r.read(cls) || cls >= m_interactionSubscriptions.size()) return 0;
    if (!restoreRecord(m_interactionSubscriptions[cls])) return 0;
    // Takes the version from 0 to 1 at the first restored subscription; further ones find it
    // nonzero and leave it. A version above 0 was already moved on by clear().
    if (m_interactionSubscriptions[cls].isSubscribed() && m_subscriptionsVersion.load() == 0) ++m_subscriptionsVersion;
  }
  // The restored object classes are what the next notice tells.
  m_objectWordsTold = objectSubscriptionWords();
  // A first word of 0 is the empty state that clear() sets. Restored object class subscriptions
  // therefore also lift the version off 0, if the interactions have not done so.
  if (m_objectWordsTold[0] != 0 && m_subscriptionsVersion.load() == 0) ++m_subscriptionsVersion;
  // The bytes consumed, which may be fewer than `size`; data behind the block is left to the
  // caller.
  return static_cast<std::uint32_t>(r.offset());
}

}  // namespace zorv
