// What reaches the declaration manager rather than what it is asked: the CRC's notices of the
// subscribers of the interaction classes it publishes (with the interaction relevance
// advisories they cause), the advisory callbacks, the monitoring answers about its
// declarations and the listings for the MOM agent.
#include <RTI/Exception.h>

#include "fdd/FDDmanager.h"
#include "hla/types/HandleFriends.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/ddm/RegionSets.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/FederateHandles.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgBasic.h"
#include "messages/MsgEnvLists.h"
#include "messages/RTImessageFactory.h"
#include "runtime/Logger.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

// ---- interaction subscriber notices ----

template <typename Visit>
void DMmgrLRC::visitInteractionTree(std::uint32_t interactionClass, Visit visit) const {
  // The start class is visited without a bounds check, so the caller must have checked it against
  // m_interactionPublications, which the visitors index directly. A false here ends the walk
  // before any subclass is seen.
  if (!visit(interactionClass)) return;
  FDDdataModel::ClassTreeWalker walker;
  walker.startClass = interactionClass;
  // The walker keeps the position between calls, so the same object has to be passed each time; 0
  // marks the end of the tree.
  for (std::uint32_t k = fdd().getNextInteractionClassInTree(walker); k != 0;
       k = fdd().getNextInteractionClassInTree(walker)) {
    // A class beyond the table is passed over, not taken as the end, since classes after it in the
    // tree may still lie inside.
    if (k >= m_interactionPublications.size()) continue;
    if (!visit(k)) return;
  }
}

// Both notice handlers call this with the state mutex held, so the advisory is only queued and the
// federate's code is not entered from here. The class goes as the message's value, the place from
// which the advisory callbacks below read theirs.
void DMmgrLRC::queueAdvisory(unsigned type, std::uint32_t interactionClass) {
  m_lrc->queueCallback(std::make_unique<MsgLong>(static_cast<MsgLong::MessageType>(type), interactionClass,
                                                 m_lrc->federationHandle(), m_lrc->federateHandle()));
}

void DMmgrLRC::addInteractionSibscriber(std::unique_ptr<RTImessage> message) {
  const auto& notice = static_cast<const Msg2Long&>(*message);
  // The first value carries the class in its low 16 bits and shares the word with the active flag:
  // 0x10007 names class 7. The removal notice has no flag and uses the value whole.
  const std::uint32_t interactionClass = notice.getValue1() & 0xFFFFu;
  const bool active = (notice.getValue1() & kActiveBit) != 0;
  const std::uint32_t subscriber = notice.getValue2();
  // Subscriber 0: the account of the class's publication is complete; its interactions go.
  if (subscriber == 0 && (m_lrc->capabilities() & LRC::kCapabilitySubscriberAccounts)) {
    {
      // This inner scope covers just the lookup and the mark on the publication, so the object
      // manager is called below with the lock released. A class no longer published, or a false
      // from the publication, wakes nobody.
      std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
      IntClassPublicationLRC* publication = m_lrc->isJoined() ? findPublishedInteraction(interactionClass) : nullptr;
      if (!publication || !publication->accountArrived()) return;
    }
    if (OMmgrLRC* objects = m_stack->objectManager()) objects->accountArrived();
    return;
  }
  // Interactions held for a subscriber its own notice announced look again, once the lock is
  // released.
  struct WakeWaiting {
    // Stays null unless a path below arms it, so the early returns for a notice that is dropped or
    // refused wake nothing.
    OMmgrLRC* objects = nullptr;
    ~WakeWaiting() {
      if (objects) objects->accountArrived();
    }
  } wake;
  // The lock must be declared after wake: locals are destroyed in reverse order, so the mutex is
  // released first and the destructor of wake calls the object manager afterwards. Swapping the
  // two would make that call under the lock.
  std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
  if (!m_lrc->isJoined()) {
    m_logger->logMessage("DMmgrLRC.addInteractionSibscriber", Logger::SEVERITY_DEBUG, m_strings,
                         ltxt::NOT_JOINED_DROPPED, notice.getType());
    return;
  }
  // Zero is dropped without a log entry. In a removal notice, by contrast, it stands for all
  // classes of the subscriber.
  if (interactionClass == 0) return;
  // This check also protects the walk below, whose first visit indexes the table with this class
  // unchecked.
  if (interactionClass >= m_interactionPublications.size()) {
    m_logger->logMessage("DMmgrLRC.addInteractionSibscriber", Logger::SEVERITY_WARNING, m_strings,
                         ltxt::NOTICE_CLASS_UNKNOWN, notice.getType(), interactionClass);
    return;
  }
  if (!isInteractionSubscriberHandle(subscriber)) {
    recordLog().refusedFederate("DMmgrLRC.addInteractionSibscriber", ltxt::INTERACTION_SUBSCRIBER_REFUSED,
                                subscriber, interactionClass);
    return;
  }
  // Interactions wait only for federates found in m_peerSubscriptions (see awaitedSubscribers), so
  // a subscriber without an entry there can release nothing. The wake is armed before the walk and
  // happens even if no publication changes.
  if (m_peerSubscriptions.count(subscriber) != 0) wake.objects = m_stack->objectManager();
  // The switch governs the advisories alone; subscribers are recorded whether it is on or off,
  // because sending depends on them.
  const bool advise = m_lrc->interactionRelevanceAdvisory();
  const RecordLog log = recordLog();
  // A subscription to a class also covers its subclasses, so each published class met on the walk
  // records the subscriber together with the class the notice named. With 5 and its subclass 8
  // published, a notice for 5 updates both records, and each can cause an advisory of its own.
  visitInteractionTree(interactionClass, [&](std::uint32_t k) {
    IntClassPublicationLRC* publication = m_interactionPublications[k].get();
    // An empty slot is a class this federate does not publish. The walk goes on, since a subclass
    // further down may be published.
    if (!publication) return true;
    IntClassPublicationLRC::TurnInteractionAdvisory advisory = IntClassPublicationLRC::ADVISORY_NONE;
    const bool changed = publication->setSubscriber(fdd(), subscriber, interactionClass, active, advisory, log);
    // The subscriber is recorded under a class the notice does not narrow: the walk ends.
    if (!changed && advisory == IntClassPublicationLRC::ADVISORY_REFUSED) return false;
    // The advisory names k, the published class whose state changed, which may be a subclass of
    // the one in the notice.
    if (changed && advise) {
      if (advisory == IntClassPublicationLRC::ADVISORY_TURN_ON) queueAdvisory(MsgLong::TYPE_60, k);
      // The last active subscriber turned passive: the class's interactions go nowhere now.
      if (advisory == IntClassPublicationLRC::ADVISORY_TURN_OFF) queueAdvisory(MsgLong::TYPE_61, k);
    }
    return true;
  });
}

void DMmgrLRC::removeInteractionSibscriber(std::unique_ptr<RTImessage> message) {
  const auto& notice = static_cast<const Msg2Long&>(*message);
  // Taken whole, without a mask. A value of 0 passes on to the branch for a federate that has
  // left.
  const std::uint32_t interactionClass = notice.getValue1();
  const std::uint32_t subscriber = notice.getValue2();
  struct WakeWaiting {
    OMmgrLRC* objects = nullptr;
    ~WakeWaiting() {
      if (objects) objects->accountArrived();
    }
  } wake;
  std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
  if (!m_lrc->isJoined()) {
    m_logger->logMessage("DMmgrLRC.removeInteractionSibscriber", Logger::SEVERITY_DEBUG, m_strings,
                         ltxt::NOT_JOINED_DROPPED, notice.getType());
    return;
  }
  if (interactionClass >= m_interactionPublications.size()) {
    m_logger->logMessage("DMmgrLRC.removeInteractionSibscriber", Logger::SEVERITY_WARNING, m_strings,
                         ltxt::NOTICE_CLASS_UNKNOWN, notice.getType(), interactionClass);
    return;
  }
  if (!isInteractionSubscriberHandle(subscriber)) {
    recordLog().refusedFederate("DMmgrLRC.removeInteractionSibscriber", ltxt::INTERACTION_SUBSCRIBER_REFUSED,
                                subscriber, interactionClass);
    return;
  }
  const bool advise = m_lrc->interactionRelevanceAdvisory();
  // forgetPeer also resets the version this federate was told and drops what the object manager
  // holds for it. It returns true only if the federate had told its subscriptions, and only then
  // can interactions have been waiting for it.
  if (interactionClass == 0) {
    // The federate left: what it told of its subscriptions holds no longer.
    if (forgetPeer(subscriber)) wake.objects = m_stack->objectManager();
    // The whole table is gone through instead of one tree, because the subscriber may be recorded
    // at any published class, under whatever class it subscribed.
    for (std::size_t k = 1; k < m_interactionPublications.size(); ++k) {
      IntClassPublicationLRC* publication = m_interactionPublications[k].get();
      if (!publication) continue;
      IntClassPublicationLRC::TurnInteractionAdvisory advisory = IntClassPublicationLRC::ADVISORY_NONE;
      // removeSubscriber has to stay first in this condition: with advise tested before it, the
      // short circuit would leave the subscriber recorded whenever advisories are switched off.
      if (publication->removeSubscriber(subscriber, 0, advisory) &&
          advisory == IntClassPublicationLRC::ADVISORY_TURN_OFF && advise)
        queueAdvisory(MsgLong::TYPE_61, static_cast<std::uint32_t>(k));
    }
    return;
  }
  // Removal follows the same tree as the adding notice. No wake is armed on this path; a peer's
  // own notice, handled in peerSubscriptions, is what shortens the wait for a federate that stays.
  visitInteractionTree(interactionClass, [&](std::uint32_t k) {
    IntClassPublicationLRC* publication = m_interactionPublications[k].get();
    if (!publication) return true;
    IntClassPublicationLRC::TurnInteractionAdvisory advisory = IntClassPublicationLRC::ADVISORY_NONE;
    const bool removed = publication->removeSubscriber(subscriber, interactionClass, advisory);
    // As when adding, a refusal without a change ends the entire walk, not just this branch of the
    // tree.
    if (!removed && advisory == IntClassPublicationLRC::ADVISORY_REFUSED) return false;
    if (removed && advisory == IntClassPublicationLRC::ADVISORY_TURN_OFF && advise)
      queueAdvisory(MsgLong::TYPE_61, k);
    return true;
  });
}

// ---- advisory callbacks ----

namespace {

// One advisory through the callback frame of the LRC, the class handle as its argument text.
template <typename Handle, typename Call>
bool deliverAdvisory(LRC& lrc, HLAServiceID id, const Handle& handle, Call call) {
  // Without an ambassador there is nobody to call and the advisory is dropped; the result is true
  // on both paths.
  hlaapi::FederateAmbassador* ambassador = lrc.federateAmbassador();
  if (!ambassador) return true;
  // Both closures capture by reference and are valid only while deliver runs. The argument text is
  // built only if deliver calls the second one.
  lrc.deliver(
      id, [&] { call(*ambassador, handle); }, [&] { return std::vector<std::wstring>{handle.toString()}; });
  return true;
}

}  // namespace

// The four callbacks differ in service, handle type and ambassador method. Each borrows the
// message, reads the raw class number from it and wraps that in the API's handle type.
bool DMmgrLRC::callbackStartRegistrationForObjectClass(MsgLong* message) {
  return deliverAdvisory(*m_lrc, SID_startRegistrationForObjectClass,
                         hlaapi::ObjectClassHandleFriend::create(message->getValue()),
                         [](hlaapi::FederateAmbassador& a, hlaapi::ObjectClassHandle h) {
                           a.startRegistrationForObjectClass(h);
                         });
}

bool DMmgrLRC::callbackStopRegistrationForObjectClass(MsgLong* message) {
  return deliverAdvisory(*m_lrc, SID_stopRegistrationForObjectClass,
                         hlaapi::ObjectClassHandleFriend::create(message->getValue()),
                         [](hlaapi::FederateAmbassador& a, hlaapi::ObjectClassHandle h) {
                           a.stopRegistrationForObjectClass(h);
                         });
}

bool DMmgrLRC::callbackTurnInteractionsOn(MsgLong* message) {
  return deliverAdvisory(*m_lrc, SID_turnInteractionsOn,
                         hlaapi::InteractionClassHandleFriend::create(message->getValue()),
                         [](hlaapi::FederateAmbassador& a, hlaapi::InteractionClassHandle h) {
                           a.turnInteractionsOn(h);
                         });
}

bool DMmgrLRC::callbackTurnInteractionsOff(MsgLong* message) {
  return deliverAdvisory(*m_lrc, SID_turnInteractionsOff,
                         hlaapi::InteractionClassHandleFriend::create(message->getValue()),
                         [](hlaapi::FederateAmbassador& a, hlaapi::InteractionClassHandle h) {
                           a.turnInteractionsOff(h);
                         });
}

// ---- monitoring answers ----

void DMmgrLRC::answer(RTImessage& answerMessage, const RTImessage& request) {
  // The answer goes back only to the sender of the request. The handlers below release the state
  // mutex before calling this, so nothing is sent under the lock.
  answerMessage.addDestination(request.getSender());
  // A failed answer is not reported: the monitoring tool asks again.
  m_factory->send(&answerMessage, m_factory->getFederationID());
}

namespace {

constexpr auto kBestEffort = hlaapi::TRANSPORTATION_BEST_EFFORT;

}  // namespace

// Opens each monitoring handler: it declares lock, federation and federate in the handler's own
// scope and returns from the handler when not joined. It expects a parameter called request and a
// string literal as NAME, which is joined to the prefix. The lock is a unique_lock so that the
// handler can release it before sending.
#define ZORV_MONITORING_START(NAME)                                                                             \
  std::unique_lock<std::mutex> lock(m_lrc->stateMutex());                                                       \
  if (!m_lrc->isJoined()) {                                                                                     \
    m_logger->logMessage("DMmgrLRC." NAME, Logger::SEVERITY_DEBUG, m_strings, ltxt::NOT_JOINED_DROPPED,         \
                         request->getType());                                                                   \
    return;                                                                                                     \
  }                                                                                                             \
  const unsigned federation = m_lrc->federationHandle();                                                        \
  const unsigned federate = m_lrc->federateHandle()

void DMmgrLRC::listPublishedObjectClasses(std::unique_ptr<RTImessage> request) {
  ZORV_MONITORING_START("listPublishedObjectClasses");
  // The list is sized and filled under one hold of the lock, so the announced number of classes
  // matches the entries. The final 0 of each entry is where the subscription listing puts its
  // count of attributes subscribed with regions.
  MsgEnvFedObjClassList list(MsgEnvFedObjClassList::TYPE_190, kBestEffort, federation, federate,
                             static_cast<unsigned>(m_objectClassPublications.size()));
  for (const auto& p : m_objectClassPublications)
    list.addClassProp(p.first, fdd().getObjectClassName(p.first), p.second.countAttributes(), 0);
  lock.unlock();
  answer(list, *request);
}

void DMmgrLRC::listPublishedAttributes(std::unique_ptr<RTImessage> request) {
  ZORV_MONITORING_START("listPublishedAttributes");
  const std::uint32_t cls = static_cast<const MsgLong&>(*request).getValue();
  const ObjectClassPublication* publication = findObjectClassPublication(cls);
  // A class that is not published still gets an answer, so the asker can tell it from a lost
  // request.
  if (!publication) {
    lock.unlock();
    // Federate and federation share one word, the federate in the upper half: federate 3 in
    // federation 2 gives 0x30002. Both are local copies, so they may be used after the unlock.
    Msg2Long notPublished(Msg2Long::TYPE_205, kBestEffort, (federate << 16) | (federation & 0xFFFFu), cls);
    answer(notPublished, *request);
    return;
  }
  MsgEnvFedClassAttrList list(MsgEnvFedClassAttrList::TYPE_192, kBestEffort, federation, federate, cls,
                              publication->countAttributes());
  // The false and the 0 fill the fields for the active flag and the region count, which only a
  // subscription has.
  for (std::uint32_t a : publication->attributes()) list.addAttrProp(a, fdd().getAttributeName(a), false, 0);
  lock.unlock();
  answer(list, *request);
}

void DMmgrLRC::listSubscribedObjectClasses(std::unique_ptr<RTImessage> request) {
  ZORV_MONITORING_START("listSubscribedObjectClasses");
  MsgEnvFedObjClassList list(MsgEnvFedObjClassList::TYPE_194, kBestEffort, federation, federate,
                             static_cast<unsigned>(m_objectClassSubscriptions.size()));
  // The count of attributes subscribed with regions is asked for only when DDM is present;
  // otherwise 0 is reported.
  for (const auto& s : m_objectClassSubscriptions)
    list.addClassProp(s.first, fdd().getObjectClassName(s.first), s.second.countAttributes(),
                      hasDDM() ? s.second.countAttributesSubscribedWithRegions() : 0);
  lock.unlock();
  answer(list, *request);
}

void DMmgrLRC::listSubscribedAttributes(std::unique_ptr<RTImessage> request) {
  ZORV_MONITORING_START("listSubscribedAttributes");
  const std::uint32_t cls = static_cast<const MsgLong&>(*request).getValue();
  const ObjectClassSubscriptionLRC* subscription = findObjectClassSubscription(cls);
  if (!subscription) {
    lock.unlock();
    // The same message type answers for a class not published, so the asker must know which
    // question it put.
    Msg2Long notSubscribed(Msg2Long::TYPE_205, kBestEffort, (federate << 16) | (federation & 0xFFFFu), cls);
    answer(notSubscribed, *request);
    return;
  }
  MsgEnvFedClassAttrList list(MsgEnvFedClassAttrList::TYPE_196, kBestEffort, federation, federate, cls,
                              subscription->countAttributes());
  // The subscription fills in flag, rate and region set for each attribute. The rate is not part
  // of the answer, and a null set counts as 0 regions. The set is read here, while the lock is
  // still held.
  for (const auto& entry : subscription->entries()) {
    bool active = false;
    std::uint32_t rate = 0;
    SubscriptionRegionSet* set = nullptr;
    subscription->getAttributeSubscription(entry.first, active, rate, set);
    list.addAttrProp(entry.first, fdd().getAttributeName(entry.first), active,
                     set ? static_cast<std::uint32_t>(set->getRegions().size()) : 0);
  }
  lock.unlock();
  answer(list, *request);
}

void DMmgrLRC::listPublishedInteractions(std::unique_ptr<RTImessage> request) {
  ZORV_MONITORING_START("listPublishedInteractions");
  MsgEnvFedIntClassList list(MsgEnvFedIntClassList::TYPE_198, kBestEffort, federation, federate,
                             countPublishedInteractions());
  // The cursor starts at 0 and each call moves it to the class of the publication returned. With
  // classes 4 and 9 published it reads 4, then 9, and the null that follows ends the loop.
  std::uint32_t cursor = 0;
  while (const IntClassPublicationLRC* p = getNextPublishedInteraction(cursor))
    list.addClassProp(cursor, fdd().getInteractionClassName(cursor), p->isTimestampOrder(), p->countSubscribers(),
                      p->getSentCounter());
  lock.unlock();
  answer(list, *request);
}

void DMmgrLRC::listSubscribedInteractions(std::unique_ptr<RTImessage> request) {
  ZORV_MONITORING_START("listSubscribedInteractions");
  // The same list message as for publications, with its fields used differently: active flag for
  // timestamp order, number of regions for number of subscribers, and received for sent counter.
  MsgEnvFedIntClassList list(MsgEnvFedIntClassList::TYPE_200, kBestEffort, federation, federate,
                             countSubscribedInteractions());
  std::uint32_t cursor = 0;
  while (const IntClassSubscriptionLRC* s = getNextSubscribedInteraction(cursor))
    list.addClassProp(cursor, fdd().getInteractionClassName(cursor), s->isActivelySubscribed(),
                      s->getRegionSet() ? static_cast<std::uint32_t>(s->getRegionSet()->getRegions().size()) : 0,
                      s->getReceivedCounter());
  lock.unlock();
  answer(list, *request);
}

#undef ZORV_MONITORING_START

// ---- listings for the MOM agent ----

void DMmgrLRC::listPublishedObjectClasses(std::vector<std::uint32_t>& classes) const {
  // Unlike the request handlers of the same names, these listings take no lock themselves. The
  // vector is emptied first, so nothing from an earlier use remains.
  classes.clear();
  for (const auto& p : m_objectClassPublications) classes.push_back(p.first);
}

bool DMmgrLRC::listPublishedAttributes(std::uint32_t objectClass, std::vector<std::uint32_t>& attributes) const {
  auto found = m_objectClassPublications.find(objectClass);
  // False means the class is not published; the caller's vector then keeps its old content, as it
  // is replaced only on success.
  if (found == m_objectClassPublications.end()) return false;
  attributes.assign(found->second.attributes().begin(), found->second.attributes().end());
  return true;
}

void DMmgrLRC::listPublishedInteractions(std::vector<std::uint32_t>& classes) const {
  classes.clear();
  // Slot 0 is no listed class, and a null slot is one not published. The result is in ascending
  // order of class.
  for (std::size_t k = 1; k < m_interactionPublications.size(); ++k)
    if (m_interactionPublications[k]) classes.push_back(static_cast<std::uint32_t>(k));
}

void DMmgrLRC::listSubscribedInteractions(std::vector<std::pair<std::uint32_t, bool>>& classes) const {
  classes.clear();
  // The second member of each pair tells an active subscription (true) from a passive one.
  for (std::size_t k = 1; k < m_interactionSubscriptions.size(); ++k)
    if (m_interactionSubscriptions[k].isSubscribed())
      classes.emplace_back(static_cast<std::uint32_t>(k), m_interactionSubscriptions[k].isActivelySubscribed());
}

// Sorts the attributes of each class by active or passive and then by update rate. Attributes 3
// and 5 active at rate 0 and 7 passive at rate 100 give active {0: 3, 5} and passive {100: 7}. A
// class record without entries still yields a summary, with both maps empty.
void DMmgrLRC::listSubscibedAttributes(std::vector<ObjectClassSubscriptionSummary>& summaries) const {
  summaries.clear();
  for (const auto& s : m_objectClassSubscriptions) {
    ObjectClassSubscriptionSummary summary;
    summary.objectClass = s.first;
    const std::size_t n = s.second.countAttributes();
    for (const auto& entry : s.second.entries()) {
      bool active = false;
      std::uint32_t rate = 0;
      SubscriptionRegionSet* set = nullptr;
      s.second.getAttributeSubscription(entry.first, active, rate, set);
      auto& lists = active ? summary.active : summary.passive;
      // emplace leaves an existing list for this rate alone and returns it, so later attributes
      // are appended to it. Only a new list reserves room, for the class's full attribute count,
      // the most a single rate can gather.
      auto inserted = lists.emplace(rate, std::vector<std::uint32_t>());
      if (inserted.second) inserted.first->second.reserve(n);
      inserted.first->second.push_back(entry.first);
    }
    summaries.push_back(std::move(summary));
  }
}

}  // namespace zorv
