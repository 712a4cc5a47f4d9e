// The owner's records of who subscribes its attributes: subscribers announce themselves and
// withdraw, the owner raises relevance advisories and automatic provide requests; and the
// subscriber's withdrawals when it unsubscribes.
#include <RTI/Exception.h>

#include <algorithm>

#include "fdd/FDDmanager.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/ddm/DDM.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgRawData.h"
#include "messages/RTImessageFactory.h"
#include "runtime/Bitmask.h"
#include "runtime/Logger.h"
#include "runtime/linux_gates.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

const char* const kAddSubscriber = "OMmgrLRC.addObjectInstanceSubscriber";
const char* const kRemoveAddressee = "OMmgrLRC.removeAddresseeForObjectInstance";
const char* const kRegionSubscriber = "OMmgrLRC.addUpdateRegionSetSubscriber";

}  // namespace

bool OMmgrLRC::checkSubscriber(std::uint32_t federate, unsigned type, const char* source) const {
  if (isFederateHandle(federate)) return true;
  m_logger->logMessage(source, Logger::SEVERITY_WARNING, m_strings, ltxt::NOTICE_BAD_FEDERATE, type, federate);
  return false;
}

void OMmgrLRC::queueAdvisories(std::uint32_t object, std::vector<std::uint32_t>& turnOff,
                               std::map<std::uint32_t, std::vector<std::uint32_t>>& turnOn,
                               std::vector<std::uint32_t>* provide) {
  if (!turnOff.empty()) {
    turnOff.insert(turnOff.begin(), object);
    queueCallback(std::make_unique<MsgRawData>(MsgRawData::TYPE_79, turnOff, 0, nullptr));
  }
  for (auto& group : turnOn) {
    if (group.second.empty()) continue;
    group.second.insert(group.second.begin(), {object, group.first});
    queueCallback(std::make_unique<MsgRawData>(MsgRawData::TYPE_78, group.second, 0, nullptr));
  }
  if (provide && !provide->empty()) {
    provide->insert(provide->begin(), object);
    queueCallback(std::make_unique<MsgRawData>(MsgRawData::TYPE_86, *provide, 0, nullptr));
  }
}

// ---- subscribers announce themselves ----

void OMmgrLRC::addObjectInstanceSubscriber(std::unique_ptr<RTImessage> notice) { addSubscribers(std::move(notice), false); }

void OMmgrLRC::addObjectInstanceAddresseeWithRegions(std::unique_ptr<RTImessage> notice) {
  // Without data distribution management an addressee with regions counts as a subscriber.
  addSubscribers(std::move(notice), m_stack->ddm() != nullptr);
}

void OMmgrLRC::addSubscribers(std::unique_ptr<RTImessage> notice, bool withRegions) {
  const auto& message = static_cast<const MsgRawData&>(*notice);
  const unsigned type = message.getType();
  // The CRC's form (source federate 0) names the subscriber first.
  const bool fromCRC = message.getSourceFederate() == 0;
  const unsigned first = fromCRC ? 1 : 0;
  if (!checkIntegers(message, first + 2, kAddSubscriber)) return;
  const std::vector<std::uint32_t> v = integersOf(message);
  // The CRC's class form (object 0) says what a federate receives of the instances to come.
  if (fromCRC && v[1] == 0 && type == MsgRawData::TYPE_70) {
    classSubscriberNotice(message, v);
    return;
  }
  const std::uint32_t subscriber = fromCRC ? v[0] : message.getSourceFederate();
  if (!checkSubscriber(subscriber, type, kAddSubscriber)) return;
  // One active flag per listed attribute; a message without them all is not used.
  const unsigned listed = static_cast<unsigned>(v.size() - first - 2);
  if (message.getDataLength() < bitmaskSize(listed)) {
    m_logger->logMessage(kAddSubscriber, Logger::SEVERITY_WARNING, m_strings, ltxt::NOTICE_NO_FLAGS, type, listed,
                         message.getDataLength());
    return;
  }
  const auto* flagsOf = reinterpret_cast<const unsigned char*>(message.getData());
  const std::uint32_t object = v[first];
  const std::uint32_t rate = v[first + 1];
  SubscriberAdvice advice;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!joinedWithTable()) return;
    ObjectInstanceLRC* record = m_objects->getObject(object);
    if (!record) {
      m_logger->logMessage(kAddSubscriber, Logger::SEVERITY_INFORMATION, m_strings, ltxt::OBJECT_NOT_KNOWN, object);
      return;
    }
    for (unsigned i = 0; i < listed; ++i) {
      const std::uint32_t attribute = v[first + 2 + i];
      const bool active = listed > 0 && flagsOf && isBitSet(flagsOf, i);
      const AttributeInstance* a = record->getAttributeInstance(fdd(), attribute);
      if (a && !a->isOwned() && (a->getState() & AttributeInstance::kAcquisitionPending)) {
        m_heldSubscribers[object].push_back(HeldSubscriber{attribute, subscriber, rate, active, withRegions, fromCRC});
        continue;
      }
      if (fromCRC && a && a->namesSubscriber(subscriber)) continue;
      addSubscriber(*record, attribute, subscriber, active, rate, withRegions, advice);
    }
    // The subscriber's own word takes over from the publication's records.
    if (!fromCRC) {
      const std::vector<std::uint32_t> spoken(v.begin() + 2, v.end());
      settleSeeded(object, subscriber, &spoken);
    }
    if (DMmgrLRC* declarations = m_stack->declarationManager())
      declarations->updateReceiverAnnounced(subscriber, record->getRegisteredClass());
    // Its regions meet: it is an addressee now.
    if (withRegions && !fromCRC) {
      auto held = m_held.find(object);
      if (held != m_held.end()) {
        auto mine = held->second.find(subscriber);
        if (mine != held->second.end()) mine->second.awaitingVerdict = false;
      }
    }
  }
  m_accountArrived.notify_all();
  // What was held for it until it announced itself goes now, ahead of anything later for it.
  releaseHeldUpdates(subscriber, object);
  queueAdvisories(object, advice.turnOff, advice.turnOn, &advice.provide);
}

void OMmgrLRC::addSubscriber(ObjectInstanceLRC& record, std::uint32_t attribute, std::uint32_t subscriber,
                             bool active, std::uint32_t rate, bool withRegions, SubscriberAdvice& advice) {
  std::uint32_t flags = 0;
  const bool changed =
      withRegions ? record.setAttributeAddresseeWithRegions(fdd(), attribute, subscriber, active, rate, flags, recordLog())
                  : record.setAttributeSubscriber(fdd(), attribute, subscriber, active, rate, flags, recordLog());
  if (!changed) return;
  if (m_lrc->autoProvide() && active && (flags & AttributeInstance::kSubscriberAdded))
    advice.provide.push_back(attribute);
  if (!m_lrc->attributeRelevanceAdvisory()) return;
  // The 2000 advisory names no update rate: a change of rate alone tells its federate nothing.
  if (flags & (AttributeInstance::kUpdatesTurnedOn | (kApi2000 ? 0u : AttributeInstance::kRateChanged)))
    advice.turnOn[rate].push_back(attribute);
  else if (flags == AttributeInstance::kUpdatesTurnedOff)
    advice.turnOff.push_back(attribute);
}

void OMmgrLRC::applyHeldSubscribers(ObjectInstanceLRC& record, std::uint32_t object, std::uint32_t attribute,
                                    SubscriberAdvice& advice) {
  auto it = m_heldSubscribers.find(object);
  if (it == m_heldSubscribers.end()) return;
  std::vector<HeldSubscriber>& held = it->second;
  for (auto h = held.begin(); h != held.end();) {
    if (h->attribute != attribute) {
      ++h;
      continue;
    }
    const AttributeInstance* a = record.getAttributeInstance(fdd(), attribute);
    if (!(h->fromCRC && a && a->namesSubscriber(h->subscriber)))
      addSubscriber(record, attribute, h->subscriber, h->active, h->rate, h->withRegions, advice);
    h = held.erase(h);
  }
  if (held.empty()) m_heldSubscribers.erase(it);
}

void OMmgrLRC::dropHeldSubscribers(std::uint32_t object, std::uint32_t attribute) {
  auto it = m_heldSubscribers.find(object);
  if (it == m_heldSubscribers.end()) return;
  std::vector<HeldSubscriber>& held = it->second;
  held.erase(std::remove_if(held.begin(), held.end(), [&](const HeldSubscriber& h) { return h.attribute == attribute; }),
             held.end());
  if (held.empty()) m_heldSubscribers.erase(it);
}

// ---- subscribers withdraw ----

void OMmgrLRC::removeAddresseeForObjectInstance(std::unique_ptr<RTImessage> notice) {
  const auto& message = static_cast<const MsgRawData&>(*notice);
  const unsigned type = message.getType();
  // The CRC's form names the subscriber first; a subscriber's own form is from itself.
  const bool fromCRC = message.getSourceFederate() == 0;
  const unsigned first = fromCRC ? 1 : 0;
  if (!checkIntegers(message, first + 1, kRemoveAddressee)) return;
  const std::vector<std::uint32_t> v = integersOf(message);
  const std::uint32_t subscriber = fromCRC ? v[0] : message.getSourceFederate();
  if (!checkSubscriber(subscriber, type, kRemoveAddressee)) return;
  const std::uint32_t object = v[first];
  std::vector<std::uint32_t> turnOff;
  std::map<std::uint32_t, std::vector<std::uint32_t>> turnOn;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!joinedWithTable()) return;
    ObjectInstanceLRC* record = m_objects->getObject(object);
    if (!record) return;
    const bool relevance = m_lrc->attributeRelevanceAdvisory();
    std::set<UpdateRegionSet*> sets;
    auto remove = [&](std::uint32_t attribute, AttributeInstance& a) {
      std::uint32_t rate = 0, flags = 0;
      if (!a.removeSubscriber(fdd(), subscriber, rate, flags)) return;
      if (UpdateRegionSet* set = a.getUpdateRegionSet()) sets.insert(set);
      if (!relevance) return;
      if (flags == AttributeInstance::kUpdatesTurnedOff)
        turnOff.push_back(attribute);
      else if (!kApi2000 && (flags & AttributeInstance::kRateChanged))
        turnOn[rate].push_back(attribute);
    };
    if (v.size() == first + 1) {
      int cursor = -1;
      std::uint32_t attribute = 0;
      while (AttributeInstance* a = record->getNextOwnedAttribute(fdd(), cursor, attribute)) remove(attribute, *a);
      settleSeeded(object, subscriber, nullptr);
    } else {
      for (std::size_t i = first + 1; i < v.size(); ++i)
        if (AttributeInstance* a = record->getAttributeInstance(fdd(), v[i])) remove(v[i], *a);
      const std::vector<std::uint32_t> spoken(v.begin() + first + 1, v.end());
      settleSeeded(object, subscriber, &spoken);
    }
    // The sets' subscriber lists are worked out again without the federate, so that neither
    // region announcements nor updates go on reaching it.
    if (DDM* ddm = m_stack->ddm(); ddm && !sets.empty()) ddm->invalidateUpdateRegionAddressees(sets);
  }
  queueAdvisories(object, turnOff, turnOn, nullptr);
}

void OMmgrLRC::removeObjectInstanceAddresseeWithRegions(std::unique_ptr<RTImessage> notice) {
  // Without data distribution management it withdraws a subscriber.
  if (!m_stack->ddm()) {
    removeAddresseeForObjectInstance(std::move(notice));
    return;
  }
  // With it, the subscriber's regions no longer meet the owner's: it stays a subscriber with
  // regions (its regions may meet again) but is no longer addressed.
  const auto& message = static_cast<const MsgRawData&>(*notice);
  if (!checkIntegers(message, 1, kRemoveAddressee)) return;
  const std::vector<std::uint32_t> v = integersOf(message);
  const std::uint32_t subscriber = message.getSourceFederate();
  if (!checkSubscriber(subscriber, message.getType(), kRemoveAddressee)) return;
  std::vector<std::uint32_t> turnOff;
  std::map<std::uint32_t, std::vector<std::uint32_t>> turnOn;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!joinedWithTable()) return;
    ObjectInstanceLRC* record = m_objects->getObject(v[0]);
    if (!record) return;
    const bool relevance = m_lrc->attributeRelevanceAdvisory();
    const std::vector<std::uint32_t> spoken(v.begin() + 1, v.end());
    settleSeeded(v[0], subscriber, &spoken);
    for (std::size_t i = 1; i < v.size(); ++i) {
      std::uint32_t rate = 0, flags = 0;
      if (!record->removeAttributeAddresseeWithRegions(fdd(), v[i], subscriber, rate, flags) || !relevance) continue;
      if (flags == AttributeInstance::kUpdatesTurnedOff)
        turnOff.push_back(v[i]);
      else if (!kApi2000 && (flags & AttributeInstance::kRateChanged))
        turnOn[rate].push_back(v[i]);
    }
  }
  queueAdvisories(v[0], turnOff, turnOn, nullptr);
}

void OMmgrLRC::addUpdateRegionSetSubscriber(std::unique_ptr<RTImessage> notice) {
  const auto& message = static_cast<const MsgRawData&>(*notice);
  if (!checkIntegers(message, 1, kRegionSubscriber)) return;
  const std::vector<std::uint32_t> v = integersOf(message);
  const std::uint32_t subscriber = message.getSourceFederate();
  if (!checkSubscriber(subscriber, message.getType(), kRegionSubscriber)) return;
  std::vector<unsigned> defaults{v[0]};
  std::vector<std::uint32_t> turnOff;
  std::vector<std::unique_ptr<RTImessage>> sets;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!joinedWithTable()) return;
    ObjectInstanceLRC* record = m_objects->getObject(v[0]);
    if (!record) {
      m_logger->logMessage(kRegionSubscriber, Logger::SEVERITY_INFORMATION, m_strings, ltxt::OBJECT_NOT_KNOWN, v[0]);
      return;
    }
    DDM* ddm = m_stack->ddm();
    const bool relevance = m_lrc->attributeRelevanceAdvisory();
    if (ddm) {
      // Its regions decide from now on (the record drops it as subscriber without regions), also
      // where the publication's records gave it these attributes.
      const std::vector<std::uint32_t> spoken(v.begin() + 1, v.end());
      settleSeeded(v[0], subscriber, &spoken);
    }
    std::set<UpdateRegionSet*> wanted;
    for (std::size_t i = 1; i < v.size(); ++i) {
      if (v[i] == FDDmanager::attributePrivToDeleteId) continue;
      if (!ddm) {
        // Without data distribution management every owned attribute is in the default region.
        if (record->isAttributeOwned(fdd(), v[i])) defaults.push_back(v[i]);
        continue;
      }
      AttributeInstance* a = record->getAttributeInstance(fdd(), v[i]);
      if (!a) continue;
      // The federate stops being a subscriber without regions (which may turn updates off)
      // and becomes one with regions; only a federate new to the attribute is answered.
      std::uint32_t flags = 0;
      const bool added = a->setUpdateRegionsSubscriber(fdd(), subscriber, flags, recordLog());
      if (relevance && flags == AttributeInstance::kUpdatesTurnedOff) turnOff.push_back(v[i]);
      if (!added) continue;
      if (UpdateRegionSet* set = a->getUpdateRegionSet())
        wanted.insert(set);
      else
        defaults.push_back(v[i]);
    }
    // Each set goes to the asking federate alone.
    for (UpdateRegionSet* set : wanted) {
      set->addSubscriber(subscriber);
      const std::uint32_t size = set->getSerializedSize();
      auto m = std::make_unique<MsgRawData>(MsgRawData::TYPE_129, size + set->wayTrailerSize(), nullptr);
      if (!m->valid() || set->getSerialized(m->getData(), size) != static_cast<std::int32_t>(size)) {
        m_logger->logMessage(kRegionSubscriber, Logger::SEVERITY_ERROR, m_strings, ltxt::UPDATE_SET_NOT_WRITTEN,
                             static_cast<unsigned long long>(set->getIdentifier()), v[0], size);
        continue;
      }
      set->writeWayTrailer(reinterpret_cast<unsigned char*>(m->getData()) + size);
      m->addDestination(message.getSender());
      // The answer tells it the set at its current version.
      set->markTold(subscriber);
      sets.push_back(std::move(m));
    }
    if (DMmgrLRC* declarations = m_stack->declarationManager())
      declarations->updateReceiverAnnounced(subscriber, record->getRegisteredClass());
    // With regions it becomes an addressee only once it says they meet (132): what was held for
    // it waits for that word, and so does what it receives with regions until then.
    auto held = m_held.find(v[0]);
    if (ddm && held != m_held.end()) {
      auto mine = held->second.find(subscriber);
      if (mine != held->second.end() && !mine->second.awaitingVerdict) {
        mine->second.awaitingVerdict = true;
        mine->second.since = OsGetTimeCountMks();
      }
    }
  }
  m_accountArrived.notify_all();
  if (defaults.size() > 1) {
    MsgRawData answer(MsgRawData::TYPE_131, defaults, 0, nullptr);
    answer.addDestination(message.getSender());
    if (!m_factory->send(&answer, m_factory->getFederationID()))
      m_logger->logMessage(kRegionSubscriber, Logger::SEVERITY_ERROR, m_strings, ltxt::SEND_FAILED, 131u);
  }
  for (auto& m : sets)
    if (!m_factory->send(m.get(), m_factory->getFederationID()))
      m_logger->logMessage(kRegionSubscriber, Logger::SEVERITY_ERROR, m_strings, ltxt::SEND_FAILED, 129u);
  // Behind the default regions, what was held for it until it announced itself (without data
  // distribution management its regions always meet).
  releaseHeldUpdates(subscriber, v[0]);
  std::map<std::uint32_t, std::vector<std::uint32_t>> noTurnOn;
  queueAdvisories(v[0], turnOff, noTurnOn, nullptr);
}

// ---- the subscriber's withdrawals ----

void OMmgrLRC::removeSubscriptionForObjInstances(const std::vector<std::uint32_t>& payload, Messages& out) {
  if (!m_objects || payload.empty()) return;
  const std::uint32_t objectClass = payload[0];
  const std::vector<std::uint32_t>* attributes = payload.size() > 1 ? &payload : nullptr;
  std::uint32_t cursor = 0;
  while (ObjectInstanceLRC* record = m_objects->getNextObjectWithKnownClass(objectClass, cursor, true))
    removeSubscriptionForTheObject(cursor, *record, attributes, out);
}

void OMmgrLRC::removeSubscriptionForTheObject(std::uint32_t object, ObjectInstanceLRC& record,
                                              const std::vector<std::uint32_t>* payload, Messages& out) {
  OwnerLists owners;
  auto add = [&](std::uint32_t owner, std::uint32_t attribute) {
    if (owner == 0) return;
    auto entry = owners.try_emplace(owner);
    if (entry.second) entry.first->second.push_back(object);
    entry.first->second.push_back(attribute);
  };
  if (!payload) {
    int cursor = -1;
    std::uint32_t attribute = 0, owner = 0;
    while (record.setNextAttributeUnsibscribed(fdd(), cursor, attribute, owner, nullptr)) add(owner, attribute);
  } else {
    // The payload starts with the class.
    for (std::size_t i = 1; i < payload->size(); ++i)
      add(record.setAttributeUnsubscribed(fdd(), (*payload)[i], nullptr), (*payload)[i]);
  }
  ownerRemovalMessages(owners, out);
}

// The scope notices of the CRC name only attributes newly subscribed: a changed active flag or
// rate of a subscription in scope reaches its owner from here, so that its updates turn on or
// off. Region subscriptions and attributes of the RTI's own part are not re-announced here.
void OMmgrLRC::changeSubscriptionForObjInstances(std::uint32_t objectClass,
                                                 const std::vector<std::uint32_t>& attributes, Messages& out) {
  DMmgrLRC* declarations = m_stack->declarationManager();
  const ObjectClassSubscriptionLRC* subscription =
      declarations ? declarations->findObjectClassSubscription(objectClass) : nullptr;
  if (!m_objects || !subscription || attributes.empty()) return;
  struct Group {
    std::vector<std::uint32_t> attributes;
    std::vector<bool> active;
  };
  std::uint32_t cursor = 0;
  while (ObjectInstanceLRC* record = m_objects->getNextObjectWithKnownClass(objectClass, cursor, true)) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, Group> groups;  // by owner and rate
    for (std::uint32_t attribute : attributes) {
      bool active = false;
      std::uint32_t rate = 0;
      SubscriptionRegionSet* set = nullptr;
      if (!subscription->getAttributeSubscription(attribute, active, rate, set) || set) continue;
      AttributeInstance* instance = record->getAttributeInstance(fdd(), attribute);
      if (!instance || instance->isOwned() || !instance->isSubscribed() || !instance->isInScope() ||
          instance->isSubscribedWithRegions())
        continue;
      const std::uint32_t owner = instance->getForeignOwner();
      if (!isFederateHandle(owner)) continue;
      bool became = false;
      if (!instance->setInScope(fdd(), active, rate, became)) continue;
      Group& group = groups[{owner, rate}];
      group.attributes.push_back(attribute);
      group.active.push_back(active);
    }
    for (const auto& [key, group] : groups) {
      std::vector<unsigned> values{cursor, key.second};
      values.insert(values.end(), group.attributes.begin(), group.attributes.end());
      std::vector<unsigned char> mask(bitmaskSize(static_cast<unsigned>(group.active.size())), 0);
      setBitmask(mask.data(), group.active);
      auto announce = std::make_unique<MsgRawData>(MsgRawData::TYPE_70, values, static_cast<unsigned>(mask.size()),
                                                   mask.data());
      announce->addDestination(key.first);
      out.push_back(std::move(announce));
    }
  }
}

}  // namespace zorv
