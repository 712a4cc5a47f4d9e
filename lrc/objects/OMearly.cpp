// The first updates of a new instance. A subscriber announces itself to the owner (70) only
// after the CRC told it of the instance, so the owner would address its first updates to nobody:
// the owner takes a new instance's addressees from what its publication's records say each
// other federate receives (the CRC's class form of 70), and the subscriber's own announcements
// take over as they come. The updates may then reach a subscriber before the CRC's discovery
// and scope notices: such reflections wait here, in arrival order, until the instance is known
// and their attributes in scope, and go on behind the discovery. With regions a reflection
// is judged as it goes on, by the state of its sender's update region set that it names; one
// whose state has not been told yet waits here for it as well. One that those regions let
// through brings the instance's discovery with it, whatever the owner told of its regions since.
// On the owner's side, what an update sends to a federate that receives its attributes and has
// not announced itself for the instance yet is held here until it does (for a subscriber that the
// publication's records named, once it has been sent the first few directly): an update waits for
// a receiver that may be slow or stopped only once what is held for it reaches its bound.
#include <RTI/Exception.h>

#include <algorithm>
#include <chrono>

#include "fdd/FDDmanager.h"
#include "hla/types/HandleFriends.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/InputCommLRC.h"
#include "lrc/core/LRC.h"
#include "lrc/core/TimeMgrLRC.h"
#include "lrc/ddm/DDM.h"
#include "lrc/ddm/RemoteRegions.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/IntClassPublicationLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "lrc/objects/ObjectClassPublication.h"
#include "messages/MsgAttributeValues.h"
#include "messages/MsgRawData.h"
#include "messages/RTImessageFactory.h"
#include "messages/RegionVerdict.h"
#include "runtime/Bitmask.h"
#include "runtime/Logger.h"
#include "runtime/linux_gates.h"
#include "transport/TransportUtilities.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

const char* const kClassNotice = "OMmgrLRC.addObjectInstanceSubscriber";
const char* const kParking = "OMmgrLRC.admitReflection";

// A held update region set form (129), which goes ahead of the updates that name its version.
bool isSetForm(const RTImessage& m) { return m.getType() == MsgRawData::TYPE_129; }

std::uint64_t retractHandleOf(const RTImessage& m) {
  return isSetForm(m) ? 0 : static_cast<const MsgAttributeValues&>(m).getRetractHandle();
}

}  // namespace

// ---- the publication's subscribers ----

void OMmgrLRC::classSubscriberNotice(const MsgRawData& message, const std::vector<std::uint32_t>& v) {
  // [subscriber, 0, class, attribute...], one active flag per attribute; subscriber 0 ends the
  // account of a publication.
  const std::uint32_t subscriber = v[0], objectClass = v[2];
  if (subscriber == 0) {
    {
      std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
      if (!joinedWithTable()) return;
      DMmgrLRC* declarations = m_stack->declarationManager();
      ObjectClassPublication* publication =
          declarations ? declarations->findObjectClassPublication(objectClass) : nullptr;
      if (!publication || !publication->accountArrived()) return;
    }
    m_accountArrived.notify_all();
    return;
  }
  if (!checkSubscriber(subscriber, message.getType(), kClassNotice)) return;
  const unsigned listed = static_cast<unsigned>(v.size() - 3);
  if (message.getDataLength() < bitmaskSize(listed)) {
    m_logger->logMessage(kClassNotice, Logger::SEVERITY_WARNING, m_strings, ltxt::NOTICE_NO_FLAGS, message.getType(),
                         listed, message.getDataLength());
    return;
  }
  const auto* flags = reinterpret_cast<const unsigned char*>(message.getData());
  SubscriberAdvice advice;
  std::vector<std::uint32_t> objects;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!joinedWithTable()) return;
    if (objectClass >= fdd().getObjectClassCount()) {
      m_logger->logMessage(kClassNotice, Logger::SEVERITY_WARNING, m_strings, ltxt::NOTICE_CLASS_UNKNOWN,
                           message.getType(), objectClass);
      return;
    }
    DMmgrLRC* declarations = m_stack->declarationManager();
    // No longer published: the CRC forgets what it told with the publication.
    ObjectClassPublication* publication = declarations ? declarations->findObjectClassPublication(objectClass) : nullptr;
    if (!publication) return;
    ObjectClassPublication::Receipt receipt;
    for (unsigned i = 0; i < listed; ++i) receipt.emplace(v[3 + i], isBitSet(flags, i));
    const ObjectClassPublication::Receipt now = receipt;
    publication->setSubscriber(subscriber, std::move(receipt));
    // Instances that took this federate from the record and have not heard from it yet follow
    // the record: what it no longer receives goes, a changed flag changes.
    for (auto entry = m_seeded.begin(); entry != m_seeded.end();) {
      const std::uint32_t object = entry->first;
      auto mine = entry->second.find(subscriber);
      ObjectInstanceLRC* record = m_objects->getObject(object);
      if (mine == entry->second.end() || !record || record->getRegisteredClass() != objectClass) {
        ++entry;
        continue;
      }
      std::set<std::uint32_t>& attributes = mine->second;
      for (auto a = attributes.begin(); a != attributes.end();) {
        auto kept = now.find(*a);
        if (kept != now.end()) {
          addSubscriber(*record, *a, subscriber, kept->second, 0, false, advice);
          ++a;
          continue;
        }
        AttributeInstance* instance = record->getAttributeInstance(fdd(), *a);
        std::uint32_t rate = 0, changes = 0;
        if (instance && instance->removeSubscriber(fdd(), subscriber, rate, changes) &&
            m_lrc->attributeRelevanceAdvisory() && changes == AttributeInstance::kUpdatesTurnedOff)
          advice.turnOff.push_back(*a);
        a = attributes.erase(a);
      }
      if (!advice.turnOff.empty() || !advice.turnOn.empty() || !advice.provide.empty()) {
        objects.push_back(object);
        m_seedAdvice[object] = std::move(advice);
        advice = SubscriberAdvice{};
      }
      if (attributes.empty()) {
        entry->second.erase(mine);
        m_seededSent.erase({object, subscriber});
      }
      entry = entry->second.empty() ? m_seeded.erase(entry) : std::next(entry);
    }
  }
  m_accountArrived.notify_all();
  for (std::uint32_t object : objects) queueSeededAdvisories(object);
}

ObjectClassPublication* OMmgrLRC::awaitSubscriberAccount(std::unique_lock<std::mutex>& lock,
                                                         std::uint32_t objectClass) {
  DMmgrLRC* declarations = m_stack->declarationManager();
  auto find = [&]() -> ObjectClassPublication* {
    return declarations && m_objects ? declarations->findObjectClassPublication(objectClass) : nullptr;
  };
  ObjectClassPublication* publication = find();
  if (!publication || publication->accountsAwaited() == 0) return publication;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(m_lrc->replyTimeoutUs());
  const InputCommLRC::Awaiting account(m_stack->inputManager());
  const bool arrived = m_accountArrived.wait_until(lock, deadline, [&] {
    ObjectClassPublication* p = m_lrc->isJoined() ? find() : nullptr;
    return !p || p->accountsAwaited() == 0;
  });
  // Anything may have changed meanwhile.
  m_lrc->NotDisconnectedResignedSavingRestoring();
  if (!m_objects || !m_lrc->fdd()) throw hlaapi::FederateNotExecutionMember(m_lrc->text(ltxt::NOT_JOINED));
  publication = find();
  if (!arrived && publication) {
    // The instance goes without the account; later registrations do not wait for it again.
    m_logger->logMessage("OMmgrLRC.registerObjectInstance", Logger::SEVERITY_WARNING, m_strings,
                         ltxt::SUBSCRIBER_ACCOUNT_LATE, objectClass, m_lrc->replyTimeoutUs() / 1000);
    publication->giveUpAccounts();
  }
  return publication;
}

IntClassPublicationLRC* OMmgrLRC::awaitInteractionAccount(std::unique_lock<std::mutex>& lock,
                                                          std::uint32_t interactionClass) {
  DMmgrLRC* declarations = m_stack->declarationManager();
  auto find = [&]() -> IntClassPublicationLRC* {
    return declarations ? declarations->findPublishedInteraction(interactionClass) : nullptr;
  };
  // Complete: the CRC's account came, and it names every federate that said it receives the class.
  auto complete = [&](const IntClassPublicationLRC* p) {
    return !p || (p->accountsAwaited() == 0 && declarations->awaitedSubscribers(interactionClass).empty());
  };
  IntClassPublicationLRC* publication = find();
  if (complete(publication)) return publication;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(m_lrc->replyTimeoutUs());
  const InputCommLRC::Awaiting account(m_stack->inputManager());
  const bool arrived = m_accountArrived.wait_until(lock, deadline, [&] {
    IntClassPublicationLRC* p = m_lrc->isJoined() ? find() : nullptr;
    return complete(p);
  });
  // Anything may have changed meanwhile; a save or restore that began lets out only what it
  // would have let out at the start.
  if (!m_lrc->isConnected()) throw hlaapi::NotConnected(m_lrc->text(ltxt::NOT_CONNECTED));
  if (!m_lrc->isJoined()) throw hlaapi::FederateNotExecutionMember(m_lrc->text(ltxt::NOT_JOINED));
  checkSaveRestoreGate(interactionClass);
  publication = find();
  if (!arrived && publication) {
    if (publication->accountsAwaited() != 0)
      m_logger->logMessage("OMmgrLRC.sendInteraction", Logger::SEVERITY_WARNING, m_strings,
                           ltxt::INTERACTION_ACCOUNT_LATE, interactionClass, m_lrc->replyTimeoutUs() / 1000);
    publication->giveUpAccounts();
    for (std::uint32_t federate : declarations->awaitedSubscribers(interactionClass))
      m_logger->logMessage("OMmgrLRC.sendInteraction", Logger::SEVERITY_WARNING, m_strings,
                           ltxt::INTERACTION_RECEIVER_LATE, federate, interactionClass,
                           m_lrc->replyTimeoutUs() / 1000);
    declarations->giveUpSubscribers(interactionClass);
  }
  return publication;
}

// ---- updates held for receivers not announced yet ----

void OMmgrLRC::findHoldTargets(std::uint32_t object, ObjectInstanceLRC& record,
                               const hlaapi::AttributeHandleValueMap& values) {
  m_holdTargets.clear();
  if (m_heldCount.load() != 0) expireHeldLocked(OsGetTimeCountMks());
  DMmgrLRC* declarations = m_stack->declarationManager();
  if (!declarations || fdd().isDelaySubscriptionEvaluationEnabled()) return;
  // The RTI's instances are served by the MOM agent.
  const std::uint32_t registrant = object >> 16;
  if (registrant == kRTIfederateHandle || registrant == 0) return;
  // Those that announced themselves with regions while their updates were held wait for their
  // word that the regions meet: what they receive with regions stays held meanwhile.
  auto heldOfObject = m_held.find(object);
  if (heldOfObject != m_held.end())
    for (const auto& [federate, held] : heldOfObject->second) {
      if (!held.awaitingVerdict) continue;
      HoldTarget target{federate, {}};
      for (const auto& entry : values) {
        const std::uint32_t attribute = hlaapi::AttributeHandleFriend::getId(entry.first);
        const AttributeInstance* instance = record.getAttributeInstance(fdd(), attribute);
        if (!instance || !instance->isOwned()) continue;
        for (std::uint32_t n = 0; n < instance->countSubscribersWithRegions(); ++n)
          if (instance->getSubscriberWithRegions(n) == federate) {
            target.attributes.push_back(attribute);
            break;
          }
      }
      if (!target.attributes.empty()) m_holdTargets.push_back(std::move(target));
    }
  for (const DMmgrLRC::UpdateReceiver& receiver : declarations->updateReceivers(record.getRegisteredClass())) {
    HoldTarget* target = nullptr;
    for (const auto& entry : values) {
      const std::uint32_t attribute = hlaapi::AttributeHandleFriend::getId(entry.first);
      if (!receiver.receives(attribute)) continue;
      const AttributeInstance* instance = record.getAttributeInstance(fdd(), attribute);
      if (!instance || !instance->isOwned() || instance->namesSubscriber(receiver.federate)) continue;
      if (!target) target = &m_holdTargets.emplace_back(HoldTarget{receiver.federate, {}});
      // The map is in ascending order.
      target->attributes.push_back(attribute);
    }
  }
}

std::vector<std::uint32_t> OMmgrLRC::unannouncedReceivers(std::uint32_t object,
                                                          const hlaapi::AttributeHandleValueMap& values) {
  std::vector<std::uint32_t> out;
  ObjectInstanceLRC* record = m_objects ? m_objects->getObject(object) : nullptr;
  if (!record) return out;
  findHoldTargets(object, *record, values);
  for (const HoldTarget& target : m_holdTargets) out.push_back(target.federate);
  m_holdTargets.clear();
  return out;
}

void OMmgrLRC::holdCopies(std::uint32_t object, Group g, MsgAttributeValues& message) {
  const TransportGroup& group = m_groups[g];
  auto heldOfObject = m_held.find(object);
  auto seeded = m_seeded.find(object);
  if (group.held.empty() && heldOfObject == m_held.end() && seeded == m_seeded.end()) return;
  std::vector<std::uint32_t> candidates = group.held;
  if (heldOfObject != m_held.end())
    for (const auto& entry : heldOfObject->second) candidates.push_back(entry.first);
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  std::vector<std::uint32_t> destinations;
  for (unsigned i = 0; i < message.getFederateDestinationCount(); ++i)
    destinations.push_back(message.getFederateDestination(i));
  std::vector<std::uint32_t> holdFor;
  // A subscriber the publication's records named gets the first updates directly, and keeps
  // them until the CRC's discovery comes; beyond kSeededDirect of the instance, what goes to it
  // is held here until it announces itself, so that it never keeps more than it may (what goes
  // beyond its bound it would drop).
  if (seeded != m_seeded.end()) {
    const std::uint32_t registeredClass = registeredClassOf(object);
    DMmgrLRC* declarations = m_stack->declarationManager();
    for (const auto& entry : seeded->second) {
      const std::uint32_t federate = entry.first;
      if (std::find(destinations.begin(), destinations.end(), federate) == destinations.end()) continue;
      if (std::binary_search(candidates.begin(), candidates.end(), federate)) continue;
      if (declarations && declarations->updateReceiverGivenUp(federate, registeredClass)) continue;
      std::size_t& sent = m_seededSent[{object, federate}];
      if (sent < kSeededDirect)
        ++sent;
      else
        holdFor.push_back(federate);
    }
  }
  for (std::uint32_t federate : candidates) {
    const bool direct = std::find(destinations.begin(), destinations.end(), federate) != destinations.end();
    const bool inGroup = std::binary_search(group.held.begin(), group.held.end(), federate);
    const HeldUpdates* behind = nullptr;
    if (heldOfObject != m_held.end()) {
      auto entry = heldOfObject->second.find(federate);
      if (entry != heldOfObject->second.end()) behind = &entry->second;
    }
    // Nothing overtakes what is held for it; what it gets anyway as an addressee goes now. While
    // its word on its regions is awaited, what it receives without them goes as usual.
    const bool hold = behind ? inGroup || (direct && (behind->releasing || !behind->awaitingVerdict)) : !direct && inGroup;
    if (hold) holdFor.push_back(federate);
  }
  if (holdFor.empty()) return;
  // The copies carry the message's bytes as they go now, its time and retraction handle with them.
  message.setSourceFederate(m_lrc->federationHandle(), m_lrc->federateHandle());
  const char* bytes = message.pack();
  const unsigned size = message.packedSize();
  if (!bytes) return;
  const std::uint32_t registeredClass = registeredClassOf(object);
  std::vector<std::uint32_t> taken;
  for (std::uint32_t federate : holdFor) {
    auto copy = std::make_unique<MsgAttributeValues>(bytes, size, libtransport::sAbonentID_t{});
    if (!copy->valid()) continue;
    if (keepHeld(object, federate, std::move(copy), size, registeredClass)) taken.push_back(federate);
  }
  if (taken.empty()) return;
  message.clearDestination();
  for (std::uint32_t federate : destinations)
    if (std::find(taken.begin(), taken.end(), federate) == taken.end()) message.addDestination(federate);
}

std::uint32_t OMmgrLRC::registeredClassOf(std::uint32_t object) const {
  const ObjectInstanceLRC* record = m_objects ? m_objects->getObject(object) : nullptr;
  return record ? record->getRegisteredClass() : 0;
}

bool OMmgrLRC::keepHeld(std::uint32_t object, std::uint32_t federate, std::unique_ptr<RTImessage> copy,
                        unsigned size, std::uint32_t) {
  // The update waited for room before it was made (roomToHold): the limits are kept there.
  copy->addDestination(federate);
  HeldUpdates& held = m_held[object][federate];
  if (held.messages.empty()) {
    held.since = OsGetTimeCountMks();
    if (m_heldCount.load() == 0 || held.since < m_heldOldest.load()) m_heldOldest.store(held.since);
    if (!held.releasing)
      m_logger->logMessage("OMmgrLRC.updateAttributeValues", Logger::SEVERITY_INFORMATION, m_strings,
                           ltxt::UPDATES_HELD, federate, object,
                           static_cast<unsigned>(m_lrc->replyTimeoutUs() / 1000));
  }
  if (copy->isTSO()) {
    ++held.timed;
    m_heldTimed.fetch_add(1);
  }
  held.messages.push_back(std::move(copy));
  held.bytes += size;
  HeldLoad& now = m_heldLoad[federate];
  now.messages += 1;
  now.bytes += size;
  m_heldBytes += size;
  // The rings' watcher may sleep until a message comes: from now on it looks at what is held
  // now and then, so that it runs out also when nothing more comes.
  if (m_heldCount.fetch_add(1) == 0)
    if (InputCommLRC* input = m_stack->inputManager()) input->lookAtDeadlines();
  return true;
}

bool OMmgrLRC::holdFull(std::uint32_t federate) const {
  if (m_heldBytes >= kHeldBytesInAll) return true;
  auto load = m_heldLoad.find(federate);
  return load != m_heldLoad.end() &&
         (load->second.messages >= kHeldPerReceiver || load->second.bytes >= kHeldBytesPerReceiver);
}

void OMmgrLRC::refuseUnowned(std::uint32_t object, ObjectInstanceLRC& record,
                             const hlaapi::AttributeHandleValueMap& values) {
  for (const auto& entry : values) {
    const std::uint32_t attribute = hlaapi::AttributeHandleFriend::getId(entry.first);
    const AttributeInstance* instance = record.getAttributeInstance(fdd(), attribute);
    if (!instance)
      throw hlaapi::AttributeNotDefined(m_lrc->text(ltxt::OBJECT_ATTRIBUTE_NOT_DEFINED, object, attribute));
    if (!instance->isOwned()) throw hlaapi::AttributeNotOwned(m_lrc->text(ltxt::ATTRIBUTE_NOT_OWNED, attribute, object));
  }
}

bool OMmgrLRC::roomToHold(std::unique_lock<std::mutex>& lock, std::uint32_t object, ObjectInstanceLRC& record,
                          const hlaapi::AttributeHandleValueMap& values, HoldWait& wait) {
  // Those the update holds a copy for: the receivers not announced yet, and those with updates of
  // the object held already that receive one of its attributes (it goes behind what they have).
  std::uint32_t full = 0;
  for (const HoldTarget& target : m_holdTargets)
    if (holdFull(target.federate)) {
      full = target.federate;
      break;
    }
  auto heldOfObject = m_held.find(object);
  if (full == 0 && heldOfObject != m_held.end())
    for (const auto& entry : heldOfObject->second) {
      const std::uint32_t federate = entry.first;
      if (!holdFull(federate)) continue;
      for (const auto& value : values) {
        const AttributeInstance* instance =
            record.getAttributeInstance(fdd(), hlaapi::AttributeHandleFriend::getId(value.first));
        if (!instance) continue;
        bool receives = instance->namesSubscriber(federate);
        for (std::uint32_t n = 0; !receives && n < instance->countSubscribersWithRegions(); ++n)
          receives = instance->getSubscriberWithRegions(n) == federate;
        if (receives) {
          full = federate;
          break;
        }
      }
      if (full != 0) break;
    }
  if (full == 0) return true;
  const std::uint64_t now = OsGetTimeCountMks();
  if (!wait.waiting) {
    // As long as the transport lets a paced send wait: the put time-out times the send attempts.
    const std::uint64_t put = m_factory->getPutTimeout();
    const std::uint64_t limit =
        (put == 0 || put > libtransport::kMaxWaitUs ? libtransport::kMaxWaitUs : put) * m_factory->getPutRetries();
    wait = HoldWait{true, now, now + limit};
  }
  auto load = m_heldLoad.find(full);
  const unsigned messages = load == m_heldLoad.end() ? 0 : static_cast<unsigned>(load->second.messages);
  const unsigned long long bytes = load == m_heldLoad.end() ? 0 : load->second.bytes;
  if (now >= wait.until) {
    const std::wstring why = m_lrc->text(ltxt::HELD_UPDATES_NO_ROOM, object, static_cast<unsigned>((now - wait.since) / 1000),
                                        full, messages, bytes, static_cast<unsigned>(kHeldPerReceiver),
                                        static_cast<unsigned long long>(kHeldBytesPerReceiver),
                                        static_cast<unsigned long long>(kHeldBytesInAll));
    m_logger->logMessage("OMmgrLRC.updateAttributeValues", Logger::SEVERITY_WARNING, m_strings,
                         ltxt::HELD_UPDATES_NO_ROOM, object, static_cast<unsigned>((now - wait.since) / 1000), full,
                         messages, bytes, static_cast<unsigned>(kHeldPerReceiver),
                         static_cast<unsigned long long>(kHeldBytesPerReceiver),
                         static_cast<unsigned long long>(kHeldBytesInAll));
    lock.unlock();
    throw hlaapi::RTIinternalError(why);
  }
  if (load != m_heldLoad.end() && !load->second.waitTold) {
    load->second.waitTold = true;
    m_logger->logMessage("OMmgrLRC.updateAttributeValues", Logger::SEVERITY_INFORMATION, m_strings,
                         ltxt::HELD_UPDATES_WAIT, full, messages, bytes,
                         static_cast<unsigned>((wait.until - now) / 1000));
  }
  // The thread that hears the federate's announcement (or its going) makes room; a resign or a
  // disconnect ends the wait too. The LRC mutex is let go meanwhile.
  const InputCommLRC::Awaiting announcement(m_stack->inputManager());
  m_heldRoom.wait_for(lock, std::chrono::microseconds(wait.until - now),
                      [&] { return !joinedWithTable() || !holdFull(full); });
  return false;
}

void OMmgrLRC::holdForm(std::uint32_t object, MsgRawData& form) {
  std::vector<std::uint32_t> destinations, kept;
  for (unsigned i = 0; i < form.getFederateDestinationCount(); ++i)
    destinations.push_back(form.getFederateDestination(i));
  const char* bytes = nullptr;
  unsigned size = 0;
  const std::uint32_t registeredClass = registeredClassOf(object);
  for (std::uint32_t federate : destinations) {
    bool unannounced = false;
    for (const TransportGroup& group : m_groups)
      if (std::binary_search(group.held.begin(), group.held.end(), federate)) unannounced = true;
    if (!unannounced) continue;
    if (!bytes) {
      form.setSourceFederate(m_lrc->federationHandle(), m_lrc->federateHandle());
      bytes = form.pack();
      size = form.packedSize();
      if (!bytes) return;
    }
    auto copy = std::make_unique<MsgRawData>(bytes, size, libtransport::sAbonentID_t{});
    if (copy->valid() && keepHeld(object, federate, std::move(copy), size, registeredClass)) kept.push_back(federate);
  }
  if (kept.empty()) return;
  form.clearDestination();
  for (std::uint32_t federate : destinations)
    if (std::find(kept.begin(), kept.end(), federate) == kept.end()) form.addDestination(federate);
}

void OMmgrLRC::forgetHeldLoad(std::uint32_t federate, std::size_t messages, std::uint64_t bytes) {
  auto load = m_heldLoad.find(federate);
  if (load != m_heldLoad.end()) {
    load->second.messages -= std::min(load->second.messages, messages);
    load->second.bytes -= std::min(load->second.bytes, bytes);
    load->second.waitTold = false;
    if (load->second.messages == 0) m_heldLoad.erase(load);
  }
  m_heldBytes -= std::min(m_heldBytes, bytes);
  m_heldCount.fetch_sub(std::min(m_heldCount.load(), messages));
  // Updates that wait for room look again.
  if (messages != 0 || bytes != 0) m_heldRoom.notify_all();
}

void OMmgrLRC::dropHeld(std::uint32_t federate, HeldUpdates& held) {
  forgetHeldLoad(federate, held.messages.size(), held.bytes);
  held.messages.clear();
  held.bytes = 0;
  m_heldTimed.fetch_sub(std::min(m_heldTimed.load(), held.timed));
  held.timed = 0;
}

void OMmgrLRC::timedCopiesGone() {
  if (m_heldTimed.load() != 0) return;
  if (TimeMgrLRC* time = m_stack->timeManager())
    if (time->keepsTimeMessages()) time->sendKeptTimeMessages();
}

void OMmgrLRC::dropHeldOf(std::uint32_t object) {
  auto entry = m_held.find(object);
  if (entry == m_held.end()) return;
  for (auto& [federate, held] : entry->second) dropHeld(federate, held);
  m_held.erase(entry);
}

void OMmgrLRC::dropHeldFor(std::uint32_t federate) {
  std::size_t updates = 0;
  for (auto entry = m_held.begin(); entry != m_held.end();) {
    auto mine = entry->second.find(federate);
    if (mine != entry->second.end()) {
      updates += updatesIn(mine->second);
      dropHeld(federate, mine->second);
      entry->second.erase(mine);
    }
    entry = entry->second.empty() ? m_held.erase(entry) : std::next(entry);
  }
  // Updates a call accepted that now reach nobody: said where the shipped log level shows it.
  if (updates != 0)
    m_logger->logMessage("OMmgrLRC.dropHeldFor", Logger::SEVERITY_ERROR, m_strings, ltxt::HELD_UPDATES_RECEIVER_LEFT,
                         federate, static_cast<unsigned>(updates));
}

std::size_t OMmgrLRC::countHeldUpdates(std::uint32_t federate) const {
  std::size_t n = 0;
  for (const auto& entry : m_held) {
    auto mine = entry.second.find(federate);
    if (mine != entry.second.end()) n += updatesIn(mine->second);
  }
  return n;
}

std::size_t OMmgrLRC::updatesIn(const HeldUpdates& held) {
  return static_cast<std::size_t>(
      std::count_if(held.messages.begin(), held.messages.end(), [](const auto& m) { return !isSetForm(*m); }));
}

void OMmgrLRC::expireHeldLocked(std::uint64_t now) {
  const std::uint64_t patience = m_lrc->replyTimeoutUs();
  if (m_heldCount.load() == 0 || now < m_heldOldest.load() + patience) return;
  DMmgrLRC* declarations = m_stack->declarationManager();
  std::uint64_t oldest = now;
  for (auto entry = m_held.begin(); entry != m_held.end();) {
    const std::uint32_t object = entry->first;
    for (auto mine = entry->second.begin(); mine != entry->second.end();) {
      HeldUpdates& held = mine->second;
      if (held.releasing || held.messages.empty() || now < held.since + patience) {
        if (!held.messages.empty() && held.since < oldest) oldest = held.since;
        ++mine;
        continue;
      }
      const std::uint32_t federate = mine->first;
      ObjectInstanceLRC* record = m_objects ? m_objects->getObject(object) : nullptr;
      const std::uint32_t registeredClass = record ? record->getRegisteredClass() : 0;
      if (held.awaitingVerdict) {
        // It announced itself, and its regions evidently do not meet the owner's: it would not
        // take these.
        m_logger->logMessage("OMmgrLRC.updateAttributeValues", Logger::SEVERITY_INFORMATION, m_strings,
                             ltxt::HELD_UPDATES_REGIONS_APART, static_cast<unsigned>(updatesIn(held)), object,
                             federate, static_cast<unsigned>(patience / 1000));
      } else {
        m_logger->logMessage("OMmgrLRC.updateAttributeValues", Logger::SEVERITY_ERROR, m_strings,
                             ltxt::UPDATE_RECEIVER_LATE, federate, object, registeredClass,
                             static_cast<unsigned>(patience / 1000), static_cast<unsigned>(updatesIn(held)));
        if (declarations && record) declarations->giveUpUpdateReceiver(federate, registeredClass);
      }
      dropHeld(federate, held);
      mine = entry->second.erase(mine);
    }
    entry = entry->second.empty() ? m_held.erase(entry) : std::next(entry);
  }
  m_heldOldest.store(oldest);
}

void OMmgrLRC::dropExpiredHeldUpdates() {
  // Runs on every way out of the input dispatch: nothing may escape.
  try {
    const std::uint64_t now = OsGetTimeCountMks();
    if (m_heldCount.load() != 0 && now >= m_heldOldest.load() + m_lrc->replyTimeoutUs()) {
      std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
      if (!joinedWithTable()) return;
      expireHeldLocked(now);
    }
    timedCopiesGone();
  } catch (const std::exception&) {
  }
}

void OMmgrLRC::releaseHeldUpdates(std::uint32_t federate, std::uint32_t object) {
  // Whatever way this ends, time messages that waited behind what it sent go.
  struct AfterRelease {
    OMmgrLRC& objects;
    ~AfterRelease() {
      try {
        objects.timedCopiesGone();
      } catch (...) {
      }
    }
  } after{*this};
  bool releasing = false;
  for (;;) {
    std::deque<std::unique_ptr<RTImessage>> batch;
    // The batch's time-stamp-ordered copies count as held until they have gone.
    std::size_t timed = 0;
    {
      std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
      auto entry = m_held.find(object);
      if (entry == m_held.end()) return;
      auto mine = entry->second.find(federate);
      if (mine == entry->second.end()) return;
      HeldUpdates& held = mine->second;
      // Another thread sends them already, or its regions have not been found to meet yet.
      if (!releasing && (held.releasing || held.awaitingVerdict)) return;
      if (held.messages.empty()) {
        // Only now does what comes later for it go to it directly: it goes after all of these.
        entry->second.erase(mine);
        if (entry->second.empty()) m_held.erase(entry);
        return;
      }
      held.releasing = releasing = true;
      forgetHeldLoad(federate, held.messages.size(), held.bytes);
      batch.swap(held.messages);
      held.bytes = 0;
      timed = held.timed;
      held.timed = 0;
      for (const auto& m : batch) {
        const std::uint64_t retraction = retractHandleOf(*m);
        if (retraction == 0) continue;
        m_heldSentRetractable[retraction].push_back(federate);
        if (m_heldSentRetractable.size() > kHeldSentRetractable) m_heldSentRetractable.erase(m_heldSentRetractable.begin());
      }
    }
    try {
      for (auto& m : batch) {
        const bool sent = isSetForm(*m) ? m_factory->send(m.get(), m_factory->getFederationID())
                                        : sendUpdate(static_cast<MsgAttributeValues&>(*m), false);
        if (!sent)
          m_logger->logMessage("OMmgrLRC.releaseHeldUpdates", Logger::SEVERITY_WARNING, m_strings,
                               ltxt::HELD_UPDATE_NOT_SENT, object, federate);
      }
      m_heldTimed.fetch_sub(timed);
    } catch (...) {
      m_heldTimed.fetch_sub(timed);
      // What is held after these is no longer sent by this thread: the bound drops it.
      std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
      auto entry = m_held.find(object);
      if (entry != m_held.end()) {
        auto mine = entry->second.find(federate);
        if (mine != entry->second.end()) mine->second.releasing = false;
      }
      throw;
    }
  }
}

std::vector<std::uint32_t> OMmgrLRC::retractHeldUpdates(std::uint64_t retraction) {
  std::vector<std::uint32_t> told;
  auto sent = m_heldSentRetractable.find(retraction);
  if (sent != m_heldSentRetractable.end()) {
    told = std::move(sent->second);
    m_heldSentRetractable.erase(sent);
  }
  // Copies still held are never sent.
  for (auto entry = m_held.begin(); entry != m_held.end();) {
    for (auto mine = entry->second.begin(); mine != entry->second.end();) {
      HeldUpdates& held = mine->second;
      std::uint64_t bytes = 0;
      std::size_t n = 0;
      for (auto m = held.messages.begin(); m != held.messages.end();) {
        if (retractHandleOf(**m) != retraction) {
          ++m;
          continue;
        }
        bytes += (*m)->packedSize();
        ++n;
        if ((*m)->isTSO() && held.timed != 0) {
          --held.timed;
          m_heldTimed.fetch_sub(1);
        }
        m = held.messages.erase(m);
      }
      held.bytes -= std::min(held.bytes, bytes);
      forgetHeldLoad(mine->first, n, bytes);
      mine = held.messages.empty() && !held.releasing ? entry->second.erase(mine) : std::next(mine);
    }
    entry = entry->second.empty() ? m_held.erase(entry) : std::next(entry);
  }
  return told;
}

void OMmgrLRC::tellSubscriptions(const RTImessage& outgoing) {
  DMmgrLRC* declarations = m_stack->declarationManager();
  if (!declarations || !declarations->anyUntold(outgoing)) return;
  std::unique_ptr<MsgRawData> notice;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!m_lrc->isJoined()) return;
    notice = declarations->subscriptionsNoticeFor(outgoing);
  }
  declarations->sendSubscriptionsNotice(std::move(notice));
}

void OMmgrLRC::seedSubscribers(std::uint32_t object, ObjectInstanceLRC& record,
                               const ObjectClassPublication& publication) {
  if (publication.subscribers().empty()) return;
  const std::uint32_t self = m_lrc->federateHandle();
  SubscriberAdvice advice;
  for (const auto& [subscriber, receipt] : publication.subscribers()) {
    if (subscriber == self || !isFederateHandle(subscriber)) continue;
    std::set<std::uint32_t> seeded;
    for (const auto& [attribute, active] : receipt) {
      if (!record.isAttributeOwned(fdd(), attribute)) continue;
      addSubscriber(record, attribute, subscriber, active, 0, false, advice);
      seeded.insert(attribute);
    }
    if (!seeded.empty()) m_seeded[object][subscriber] = std::move(seeded);
  }
  if (!advice.turnOff.empty() || !advice.turnOn.empty() || !advice.provide.empty())
    m_seedAdvice[object] = std::move(advice);
}

void OMmgrLRC::queueSeededAdvisories(std::uint32_t object) {
  SubscriberAdvice advice;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    auto it = m_seedAdvice.find(object);
    if (it == m_seedAdvice.end()) return;
    advice = std::move(it->second);
    m_seedAdvice.erase(it);
  }
  queueAdvisories(object, advice.turnOff, advice.turnOn, &advice.provide);
}

void OMmgrLRC::settleSeeded(std::uint32_t object, std::uint32_t subscriber,
                            const std::vector<std::uint32_t>* attributes) {
  auto entry = m_seeded.find(object);
  if (entry == m_seeded.end()) return;
  auto mine = entry->second.find(subscriber);
  if (mine == entry->second.end()) return;
  if (attributes)
    for (std::uint32_t a : *attributes) mine->second.erase(a);
  if (!attributes || mine->second.empty()) {
    entry->second.erase(mine);
    m_seededSent.erase({object, subscriber});
  }
  if (entry->second.empty()) m_seeded.erase(entry);
}

// ---- reflections that come before their discovery ----

bool OMmgrLRC::reflectionReady(const MsgAttributeValues& message) {
  ObjectInstanceLRC* record = m_objects->getObject(message.getObject());
  if (!record) return false;
  // Still of another discovery class than the one subscribed now: it is discovered anew.
  if (record->isDiscoveryDelayed() && isObjectRediscoveryRequired(*record)) return false;
  // Each attribute this federate subscribes of the known class waits for its scope notice.
  const ObjectClassSubscriptionLRC* subscription = nullptr;
  bool looked = false;
  unsigned index = 0, length = 0;
  const void* data = nullptr;
  for (unsigned n = message.getAttributeCount(); n != 0; --n) {
    const std::uint32_t attribute = message.getNextAttribute(index, length, data);
    const AttributeInstance* instance = record->getAttributeInstance(fdd(), attribute);
    if (!instance || instance->isOwned() || instance->isSubscribed()) continue;
    if (!looked) {
      DMmgrLRC* declarations = m_stack->declarationManager();
      subscription = declarations ? declarations->findObjectClassSubscription(record->getKnownClass()) : nullptr;
      looked = true;
    }
    bool active = false;
    std::uint32_t rate = 0;
    SubscriptionRegionSet* set = nullptr;
    if (subscription && subscription->getAttributeSubscription(attribute, active, rate, set)) return false;
  }
  return true;
}

bool OMmgrLRC::reflectionGoesOn(MsgAttributeValues& message, std::unique_ptr<RTImessage>& discovery) {
  if (!reflectionReady(message)) return false;
  ObjectInstanceLRC& record = *m_objects->getObject(message.getObject());
  DDM* ddm = m_stack->ddm();
  if (!record.isDiscoveryDelayed()) return !ddm || ddm->judgeReflection(record, message);
  // Undiscovered until an attribute is in scope by the regions its owner tells now. What the
  // owner sent while its regions met the subscription comes with the discovery all the same,
  // whatever the owner told since; one that met nothing goes on to be dropped.
  if (!ddm || !ddm->judgeReflection(record, message)) return false;
  const RegionVerdict* verdict = message.regionVerdict.get();
  if (verdict && !verdict->passed.empty()) {
    record.setDiscoveryDelayed(false);
    discovery = ddm->discoveryMessage(message.getObject(), record);
  }
  return true;
}

bool OMmgrLRC::admitReflection(std::unique_ptr<RTImessage>& message) {
  std::unique_ptr<RTImessage> discovery;
  const bool goesOn = admitReflection(message, discovery);
  // The discovery a reflection brings goes ahead of it.
  if (discovery) queueCallback(std::move(discovery));
  return goesOn;
}

bool OMmgrLRC::admitReflection(std::unique_ptr<RTImessage>& message, std::unique_ptr<RTImessage>& discovery) {
  auto& values = static_cast<MsgAttributeValues&>(*message);
  const std::uint32_t object = values.getObject();
  std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
  if (!joinedWithTable()) return true;
  auto waiting = m_parked.find(object);
  if (waiting == m_parked.end()) {
    if (m_objects->getObject(object)) {
      if (reflectionGoesOn(values, discovery)) return true;
    } else {
      // The RTI's instances are told before their values come; an instance at or below the
      // highest discovered of its registrant is one this federate will not discover now.
      const std::uint32_t registrant = object >> 16;
      if (registrant == kRTIfederateHandle || registrant == 0) return true;
      auto highest = m_highestDiscovered.find(registrant);
      if (highest != m_highestDiscovered.end() && (object & 0xFFFF) <= highest->second) return true;
    }
  }
  ParkedList& list = waiting != m_parked.end() ? waiting->second : m_parked[object];
  if (list.messages.size() >= kParkedPerObject || m_parkedCount.load() >= kParkedInAll) {
    if (list.dropped++ == 0)
      m_logger->logMessage(kParking, Logger::SEVERITY_ERROR, m_strings, ltxt::REFLECTIONS_WAIT_FULL, object,
                           static_cast<unsigned>(list.messages.size()), static_cast<unsigned>(kParkedPerObject),
                           static_cast<unsigned>(kParkedInAll));
    if (list.messages.empty()) m_parked.erase(object);
    message.reset();
    return false;
  }
  list.messages.push_back(Parked{std::move(message), OsGetTimeCountMks()});
  m_parkedCount.fetch_add(1);
  return false;
}

bool OMmgrLRC::oldestParkedVersion(std::uint32_t sender, std::uint64_t set, std::uint32_t latest,
                                   std::uint32_t& oldest) const {
  bool found = false;
  for (std::uint32_t version : parkedVersions(sender, set)) {
    if (!found || latest - version > latest - oldest) oldest = version;
    found = true;
  }
  return found;
}

std::vector<std::uint32_t> OMmgrLRC::parkedVersions(std::uint32_t sender, std::uint64_t set) const {
  std::vector<std::uint32_t> versions;
  for (const auto& entry : m_parked) {
    // The RTI's instances name the agent's set, told as the RTI's.
    const std::uint32_t registrant = entry.first >> 16;
    for (const Parked& parked : entry.second.messages) {
      if (!parked.message || parked.message->getType() != 88) continue;
      const auto& values = static_cast<const MsgAttributeValues&>(*parked.message);
      const std::uint32_t from = registrant == RemoteRegionList::kRtiFederate ? RemoteRegionList::kRtiFederate
                                                                              : values.getSourceFederate();
      if (from != sender || values.getRegionSetId() != set) continue;
      versions.push_back(values.getRegionSetVersion());
    }
  }
  return versions;
}

void OMmgrLRC::releaseParkedReflections() {
  if (!hasParkedReflections()) return;
  // In order: reflections, each behind the discovery it brings (marked true).
  std::vector<std::pair<std::unique_ptr<RTImessage>, bool>> ready;
  // Runs on every way out of the input dispatch: nothing may escape.
  try {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!joinedWithTable()) return;
    const std::uint64_t now = OsGetTimeCountMks();
    const std::uint64_t patience = m_lrc->replyTimeoutUs();
    for (auto entry = m_parked.begin(); entry != m_parked.end();) {
      const std::uint32_t object = entry->first;
      ParkedList& list = entry->second;
      // In arrival order: what can go goes; one that ran out goes alone, and those behind it
      // that can go then go on.
      unsigned expired = 0;
      while (!list.messages.empty()) {
        Parked& front = list.messages.front();
        std::unique_ptr<RTImessage> discovery;
        if (reflectionGoesOn(static_cast<MsgAttributeValues&>(*front.message), discovery)) {
          if (discovery) ready.emplace_back(std::move(discovery), true);
          ready.emplace_back(std::move(front.message), false);
        } else if (now - front.since > patience) {
          ++expired;
        } else {
          break;
        }
        list.messages.pop_front();
        m_parkedCount.fetch_sub(1);
      }
      if (expired != 0) {
        m_logger->logMessage(kParking, Logger::SEVERITY_ERROR, m_strings, ltxt::REFLECTIONS_EXPIRED, expired, object,
                             static_cast<unsigned>(patience / 1000), list.dropped);
        list.dropped = 0;
      }
      if (list.messages.empty()) {
        if (list.dropped != 0)
          m_logger->logMessage(kParking, Logger::SEVERITY_ERROR, m_strings, ltxt::REFLECTIONS_DROPPED_AT_LIMIT,
                               list.dropped, object);
        entry = m_parked.erase(entry);
      } else {
        ++entry;
      }
    }
  } catch (const std::exception&) {
    return;
  }
  for (auto& [message, isDiscovery] : ready) {
    try {
      if (isDiscovery)
        queueCallback(std::move(message));
      else
        m_lrc->queueTimed(std::move(message));
    } catch (const std::exception&) {
    }
  }
}

void OMmgrLRC::dropParked(std::uint32_t object) {
  auto entry = m_parked.find(object);
  if (entry == m_parked.end()) return;
  m_parkedCount.fetch_sub(entry->second.messages.size());
  m_parked.erase(entry);
}

}  // namespace zorv
