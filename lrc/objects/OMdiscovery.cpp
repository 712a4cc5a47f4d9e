// Discovery of object instances, the scope notices of the CRC, rediscovery after subscription
// changes, and the callbacks of discovery, scope and relevance advisories.
#include <RTI/Exception.h>

#include <algorithm>

#include "fdd/FDDmanager.h"
#include "hla/types/HandleFriends.h"
#include "hla/types/PrintArg.h"
#include "lrc/core/FederateCalls.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/ddm/DDM.h"
#include "lrc/mom/MOM_LRC.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgBasic.h"
#include "messages/MsgRawData.h"
#include "messages/RTImessageFactory.h"
#include "runtime/Bitmask.h"
#include "runtime/Logger.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

const char* const kDiscovered = "OMmgrLRC.ObjectInstanceDiscovered";
const char* const kInScope = "OMmgrLRC.AttributesInScope";

// The attributes of a rate group (or of the regions list) with their active flags.
struct RateGroup {
  // Both vectors run in parallel: active[i] belongs to attributes[i]. The announcement turns
  // active into a bit mask whose bit i speaks for the i-th listed attribute, so an entry must be
  // added to both or to neither.
  std::vector<std::uint32_t> attributes;
  std::vector<bool> active;
};

}  // namespace

// Copies the message's integers out, so that they outlive the message. It promises nothing about
// their number: callers index the result directly and must have run checkIntegers, or a count
// check of their own, first.
std::vector<std::uint32_t> OMmgrLRC::integersOf(const MsgRawData& message) {
  std::vector<std::uint32_t> values(message.getIntCount());
  for (unsigned i = 0; i < values.size(); ++i) message.getInt(i, values[i]);
  return values;
}

// Guards the fixed positions a notice handler reads. On false the shortfall has been logged
// already and the caller only has to return, which drops the notice.
bool OMmgrLRC::checkIntegers(const MsgRawData& message, unsigned least, const char* source) const {
  if (message.getIntCount() >= least) return true;
  m_logger->logMessage(source, Logger::SEVERITY_WARNING, m_strings, ltxt::NOTICE_SHORT, message.getType(),
                       message.getIntCount());
  return false;
}

// ---- the discovery notice ----

void OMmgrLRC::ObjectInstanceDiscovered(std::unique_ptr<RTImessage> notice) {
  // The handler keeps ownership of the notice because the notice itself can become the queued
  // callback. Everything touching the instance table happens under the state mutex, and the
  // callback is queued only after the lock is gone.
  auto& message = static_cast<MsgRawData&>(*notice);
  if (!checkIntegers(message, 4, kDiscovered)) return;
  const std::vector<std::uint32_t> v = integersOf(message);
  // The order is producer, registered class, object, known class. AttributesInScope rebuilds a
  // delayed notice in this order and callbackObjectInstanceDiscovered reads it by position, so the
  // three must change together.
  const std::uint32_t producer = v[0], registered = v[1], object = v[2], known = v[3];
  std::wstring name;
  if (message.getNameCount() > 0) message.getName(0, name);
  {
    // A unique_lock rather than a lock_guard, because the unsubscribed case below has to let go of
    // the mutex before it sends.
    std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
    if (!joinedWithTable()) return;
    const std::uint32_t classes = fdd().getObjectClassCount();
    // Class 0 and classes past the end of the FDD are refused: with a count of 5, only 1 to 4
    // pass. Both classes are checked before the record is built from them.
    for (std::uint32_t c : {registered, known}) {
      if (c == 0 || c >= classes) {
        m_logger->logMessage(kDiscovered, Logger::SEVERITY_WARNING, m_strings, ltxt::NOTICE_CLASS_UNKNOWN, 72u, c);
        return;
      }
    }
    // The RTI's own handle is accepted besides ordinary federates, as it can be the producer of an
    // instance too.
    if (!isFederateHandle(producer) && producer != kRTIfederateHandle) {
      m_logger->logMessage(kDiscovered, Logger::SEVERITY_WARNING, m_strings, ltxt::NOTICE_BAD_FEDERATE, 72u, producer);
      return;
    }
    // Registrations come in their order: instances of this registrant up to this one that are
    // not known by now will not be discovered on their way.
    std::uint32_t& highest = m_highestDiscovered[object >> 16];
    // The upper 16 bits of the handle select the registrant and the lower 16 its running number:
    // 0x00030007 raises entry 3 to at least 7. Taking the maximum keeps a lower number from moving
    // the mark back. This comes before the subscription check, so an instance that is then refused
    // still counts.
    highest = std::max(highest, object & 0xFFFF);
    DMmgrLRC* declarations = m_stack->declarationManager();
    if (!declarations || !declarations->findObjectClassSubscription(known)) {
      // Unsubscribed meanwhile: the CRC hears that this federate does not know the instance,
      // and what came of it ahead of this notice goes.
      dropParked(object);
      // The parked data is dropped while the mutex is still held; the message to the CRC goes out
      // without it.
      lock.unlock();
      MsgLong forget(MsgLong::TYPE_77, object, 0, 0);
      if (!sendToCRC(forget))
        m_logger->logMessage(kDiscovered, Logger::SEVERITY_ERROR, m_strings, ltxt::SEND_FAILED, 77u);
      return;
    }
    // Points at the string inside m_discoveredNames, not at the local name, which ends with this
    // call. It stays null when the notice has no name or the name already belongs to another
    // entry, and the record is then created without one.
    const std::wstring* key = nullptr;
    if (!name.empty()) {
      auto entry = m_discoveredNames.emplace(name, object);
      if (entry.second) {
        key = &entry.first->first;
      } else {
        m_logger->logMessageW(kDiscovered, Logger::SEVERITY_WARNING, m_strings, ltxt::DISCOVERED_NAME_TAKEN, object,
                              name.c_str());
        // The federate is told the name it will know the instance by: the generated one.
        notice = std::make_unique<MsgRawData>(MsgRawData::TYPE_72, v, 0, nullptr);
      }
    }
    auto record = std::make_unique<ObjectInstanceLRC>(fdd(), producer, known, registered, key);
    if (!m_objects->addObject(object, record.get())) {
      // Only a name entered by this very call is taken back. If the name was already taken, key is
      // null and the entry of the other instance must stay. The refused record is freed by its
      // unique_ptr on return.
      if (key) m_discoveredNames.erase(name);
      m_logger->logMessage(kDiscovered, Logger::SEVERITY_WARNING, m_strings, ltxt::OBJECT_ALREADY_KNOWN, object);
      return;
    }
    // The table has accepted the pointer, so the unique_ptr must give it up here; otherwise the
    // record would be deleted on return while the table still lists it.
    ObjectInstanceLRC* created = record.release();
    // With data distribution management the callback waits until an attribute comes into scope.
    if (m_stack->ddm()) {
      // The notice is not kept for later: it ends with this return, and AttributesInScope builds a
      // fresh one from the record when the delay is lifted.
      created->setDiscoveryDelayed(true);
      return;
    }
  }
  queueCallback(std::move(notice));
}

// Without an ambassador, or with fewer than the four integers read below, nothing is delivered and
// the message still counts as handled.
bool OMmgrLRC::callbackObjectInstanceDiscovered(MsgRawData* message) {
  hlaapi::FederateAmbassador* ambassador = m_lrc->federateAmbassador();
  if (!ambassador || message->getIntCount() < 4) return true;
  if constexpr (kHasMom) {
    if (MOM_LRC* agent = m_lrc->momAgent()) agent->DiscoverObjectInstanceCalled();
  }
  const std::vector<std::uint32_t> v = integersOf(*message);
  std::wstring name;
  if (message->getNameCount() > 0) message->getName(0, name);
  // Covers instances that came without a name as well as those whose name was already taken; the
  // generated name depends on the object handle.
  if (name.empty()) name = createHLAObjectInstanceName(v[2]);
  const hlaapi::ObjectInstanceHandle object = hlaapi::ObjectInstanceHandleFriend::create(v[2]);
  const hlaapi::ObjectClassHandle objectClass = hlaapi::ObjectClassHandleFriend::create(v[3]);
  // The producer is passed on only if the switch asks for it and it is a real federate. For
  // instances of the RTI the federate gets the form without a producer, and the report text leaves
  // it out as well.
  const bool conveyed = m_lrc->conveyProducingFederate() && v[0] != kRTIfederateHandle;
  const hlaapi::FederateHandle producer = hlaapi::FederateHandleFriend::create(v[0]);
  m_lrc->deliver(
      SID_discoverObjectInstance,
      [&] { federate::discoverObjectInstance(*ambassador, object, objectClass, name, conveyed ? &producer : nullptr); },
      [&] {
        std::vector<std::wstring> texts{object.toString(), objectClass.toString(), name};
        if (conveyed) texts.push_back(producer.toString());
        return texts;
      });
  return true;
}

// ---- scope notices ----

void OMmgrLRC::AttributesInScope(std::unique_ptr<RTImessage> notice) {
  // The integers are owner, object, then the attributes. Under the mutex each attribute gets its
  // owner and is sorted by how it is subscribed; the announcements to the owner and the callbacks
  // follow from the local lists, after the mutex is released.
  auto& message = static_cast<MsgRawData&>(*notice);
  if (!checkIntegers(message, 2, kInScope)) return;
  const std::vector<std::uint32_t> v = integersOf(message);
  const std::uint32_t owner = v[0], object = v[1];
  if (!isFederateHandle(owner) && owner != kRTIfederateHandle) {
    m_logger->logMessage(kInScope, Logger::SEVERITY_WARNING, m_strings, ltxt::NOTICE_BAD_FEDERATE, 82u, owner);
    return;
  }
  // Attributes subscribed without regions are grouped by update rate, since an announcement
  // carries a single rate. With 5 active and 6 passive at rate 0, and 7 active at rate 10, group 0
  // holds {5, 6} with {true, false} and group 10 holds {7} with {true}. Attributes with regions go
  // to the separate list.
  std::map<std::uint32_t, RateGroup> groups;
  std::vector<std::uint32_t> regions;
  std::unique_ptr<MsgRawData> discovery;
  Messages rediscovery;
  {
    std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
    if (!joinedWithTable()) return;
    ObjectInstanceLRC* record = m_objects->getObject(object);
    if (!record) return;
    // This must come before any attribute is given its owner: a record about to be forgotten
    // should not be announced to that owner as subscribed.
    if (m_stack->ddm() && isObjectRediscoveryRequired(*record)) {
      // Still undiscovered and now of another discovery class: forgotten here, and the CRC
      // discovers it anew under the class the federate subscribes now.
      OwnerLists owners;
      // Removal collects the owners that have to hear of it. Their messages are built under the
      // mutex, then sent after unlocking and ahead of the word to the CRC; nothing in this branch
      // uses the record again.
      removeObject(object, *record, &owners);
      ownerRemovalMessages(owners, rediscovery);
      lock.unlock();
      for (auto& m : rediscovery)
        if (!m_factory->send(m.get(), m_factory->getFederationID()))
          m_logger->logMessage(kInScope, Logger::SEVERITY_ERROR, m_strings, ltxt::SEND_FAILED, m->getType());
      MsgLong forget(MsgLong::TYPE_77, object, 0, 0);
      if (!sendToCRC(forget))
        m_logger->logMessage(kInScope, Logger::SEVERITY_ERROR, m_strings, ltxt::SEND_FAILED, 77u);
      return;
    }
    DMmgrLRC* declarations = m_stack->declarationManager();
    const ObjectClassSubscriptionLRC* subscription =
        declarations ? declarations->findObjectClassSubscription(record->getKnownClass()) : nullptr;
    if (!subscription) return;
    groups[0];
    for (std::size_t i = 2; i < v.size(); ++i) {
      const std::uint32_t attribute = v[i];
      bool active = false;
      std::uint32_t rate = 0;
      SubscriptionRegionSet* set = nullptr;
      // An attribute the federate does not subscribe at the known class is passed over: it gets no
      // owner, no announcement and no advisory.
      if (!subscription->getAttributeSubscription(attribute, active, rate, set)) continue;
      if (set) {
        // A region subscription is listed only if the record accepts the owner. Neither rate nor
        // active flag is noted, as the announcement for regions carries neither.
        if (record->setAttributeOwner(fdd(), attribute, owner, set)) regions.push_back(attribute);
        continue;
      }
      if (!record->setAttributeOwner(fdd(), attribute, owner, active, rate,
                                     fdd().hasAttributeAvailableDimensions(attribute)))
        continue;
      RateGroup& group = groups[rate];
      group.attributes.push_back(attribute);
      group.active.push_back(active);
    }
    bool anyInGroup = false;
    for (const auto& g : groups) anyInGroup = anyInGroup || !g.second.attributes.empty();
    // Only attributes subscribed without regions end the delay here. If the notice brings nothing
    // but region attributes, the instance stays undiscovered for now.
    if (record->isDiscoveryDelayed() && anyInGroup) {
      record->setDiscoveryDelayed(false);
      std::vector<std::wstring> names;
      if (record->getName()) names.push_back(*record->getName());
      // Built under the mutex because it reads the record, but queued further down. The producer's
      // place is filled with the current owner of the privilege to delete, and an unnamed record
      // gives an empty name list, so the callback generates the name.
      discovery = std::make_unique<MsgRawData>(
          MsgRawData::TYPE_72, names,
          std::vector<unsigned>{record->getPrivilegeToDeleteOwner(), record->getRegisteredClass(), object,
                                record->getKnownClass()},
          0, nullptr);
    }
  }
  // Announcements to the owner; the RTI's attributes are the MOM agent's, which does not
  // exist without a MOM.
  std::vector<std::uint32_t> inScope{object};
  // Each non-empty group becomes one announcement. The same pass gathers the attributes for the
  // scope advisory, so those subscribed with regions are not part of it.
  for (const auto& g : groups) {
    const RateGroup& group = g.second;
    if (group.attributes.empty()) continue;
    inScope.insert(inScope.end(), group.attributes.begin(), group.attributes.end());
    if (owner == kRTIfederateHandle) {
      // The owner of an HLAfederate instance is the agent of the federate it names.
      if constexpr (kHasMom) {
        if (MOM_LRC* agent = m_lrc->momAgent())
          agent->addObjectInstanceSubscriber(object, g.first, group.attributes, group.active, 0);
      }
      continue;
    }
    // This is the layout addSubscribers reads from a federate: object, rate, attributes, and one
    // flag bit for each attribute. For the group {5, 6} at rate 0 the integers are object, 0, 5,
    // 6, with bit 0 set and bit 1 clear. A mask too short for the list makes the receiver discard
    // the whole message.
    std::vector<unsigned> values{object, g.first};
    values.insert(values.end(), group.attributes.begin(), group.attributes.end());
    std::vector<unsigned char> mask(bitmaskSize(static_cast<unsigned>(group.active.size())), 0);
    setBitmask(mask.data(), group.active);
    MsgRawData announce(MsgRawData::TYPE_70, values, static_cast<unsigned>(mask.size()), mask.data());
    announce.addDestination(owner);
    if (!m_factory->send(&announce, m_factory->getFederationID()))
      m_logger->logMessage(kInScope, Logger::SEVERITY_ERROR, m_strings, ltxt::SEND_FAILED, 70u);
  }
  if (!regions.empty() && owner == kRTIfederateHandle) {
    // The agent of the instance's federate answers with its update region set.
    if constexpr (kHasMom) {
      if (MOM_LRC* agent = m_lrc->momAgent()) agent->addUpdateRegionSetSubscriber(object);
    }
  } else if (!regions.empty()) {
    // Object first, then the attributes, as addUpdateRegionSetSubscriber expects them. There is no
    // rate in second place, unlike in the announcement above.
    std::vector<unsigned> values{object};
    values.insert(values.end(), regions.begin(), regions.end());
    MsgRawData announce(MsgRawData::TYPE_130, values, 0, nullptr);
    announce.addDestination(owner);
    if (!m_factory->send(&announce, m_factory->getFederationID()))
      m_logger->logMessage(kInScope, Logger::SEVERITY_ERROR, m_strings, ltxt::SEND_FAILED, 130u);
  }
  // The discovery is queued ahead of the scope advisory, so that the federate is told of the
  // instance before it is told about its attributes.
  if (discovery) queueCallback(std::move(discovery));
  if (inScope.size() > 1 && m_lrc->attributeScopeAdvisory())
    queueCallback(std::make_unique<MsgRawData>(MsgRawData::TYPE_80, inScope, 0, nullptr));
}

void OMmgrLRC::AttributesOutOfScope(std::unique_ptr<RTImessage> notice) {
  auto& message = static_cast<MsgRawData&>(*notice);
  if (!checkIntegers(message, 1, "OMmgrLRC.AttributesOutOfScope")) return;
  const std::vector<std::uint32_t> v = integersOf(message);
  // The object handle is in the list from the start, so a size above 1 means that at least one
  // attribute has to be reported.
  std::vector<std::uint32_t> outOfScope{v[0]};
  const bool advise = m_lrc->attributeScopeAdvisory();
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!joinedWithTable()) return;
    ObjectInstanceLRC* record = m_objects->getObject(v[0]);
    if (!record) return;
    // Several attributes may name the same remote set. The sets are collected once each and looked
    // at after the loop, when all the listed attributes have let go of them.
    std::set<RemoteUpdateRegionSet*> remotes;
    for (std::size_t i = 1; i < v.size(); ++i) {
      RemoteUpdateRegionSet* remote = nullptr;
      bool wasInScope = false;
      if (!record->removeAttributeOwner(fdd(), v[i], remote, wasInScope)) continue;
      if (remote) remotes.insert(remote);
      // An attribute that loses its owner without having been in scope is removed silently, since
      // the federate has nothing to be told.
      if (advise && wasInScope) outOfScope.push_back(v[i]);
    }
    // Remote update region sets left without an attribute go.
    if (DDM* ddm = m_stack->ddm(); ddm && !remotes.empty()) ddm->removeOrphanedRemoteRegions(remotes);
  }
  if (outOfScope.size() > 1) queueCallback(std::make_unique<MsgRawData>(MsgRawData::TYPE_81, outOfScope, 0, nullptr));
}

// ---- rediscovery ----

bool OMmgrLRC::isObjectRediscoveryRequired(const ObjectInstanceLRC& record) const {
  // Once the discovery is no longer delayed the known class is left alone, whatever the
  // subscriptions become. While it is delayed, a changed candidate calls for a new start: known as
  // class 3 with candidate 5 gives true, with candidate 3 false.
  if (!record.isDiscoveryDelayed()) return false;
  const DMmgrLRC* declarations = m_stack->declarationManager();
  return declarations && declarations->getCandidateDiscoveryClass(record.getRegisteredClass()) != record.getKnownClass();
}

// Takes no lock although it changes the instance table, so the caller must hold the state mutex.
// It sends nothing itself: the messages to former owners and to the CRC are appended to two
// separate lists for the caller.
void OMmgrLRC::startObjectsRediscovery(Messages& ownerMessages, Messages& crcMessages) {
  if (!m_objects) return;
  std::uint32_t cursor = 0;
  // The walk continues from the handle in cursor and not from the record, which the body may have
  // removed.
  while (ObjectInstanceLRC* record = m_objects->getNextObject(cursor, true)) {
    if (!isObjectRediscoveryRequired(*record)) continue;
    const std::uint32_t object = cursor;
    OwnerLists owners;
    removeObject(object, *record, &owners);
    ownerRemovalMessages(owners, ownerMessages);
    auto forget = std::make_unique<MsgLong>(MsgLong::TYPE_77, object, 0, 0);
    // Destination 0 is the CRC, the same number its own notices carry as their source.
    forget->addDestination(0u);
    crcMessages.push_back(std::move(forget));
  }
}

// ---- advisory callbacks ----

bool OMmgrLRC::deliverAttributeAdvisory(MsgRawData* message, unsigned first, HLAServiceID id, AdvisoryCall call,
                                        const std::wstring* designator) {
  hlaapi::FederateAmbassador* ambassador = m_lrc->federateAmbassador();
  // first is the position of the first attribute: 1 when only the object precedes, 2 when a rate
  // stands between. {9, 10, 5, 6} with first 2 gives object 9 and attributes {5, 6}. It must be at
  // least 1, because v[0] is read on the strength of this check alone.
  if (!ambassador || message->getIntCount() < first) return true;
  const std::vector<std::uint32_t> v = integersOf(*message);
  const hlaapi::ObjectInstanceHandle object = hlaapi::ObjectInstanceHandleFriend::create(v[0]);
  hlaapi::AttributeHandleSet attributes;
  for (std::size_t i = first; i < v.size(); ++i) attributes.insert(hlaapi::AttributeHandleFriend::create(v[i]));
  m_lrc->deliver(
      id, [&] { call(*ambassador, object, attributes); },
      [&] {
        // The second text is a placeholder that printArg fills. The designator is added only if it
        // is not empty, so the report for rate 0 has two texts.
        std::vector<std::wstring> texts{object.toString(), L""};
        printArg(attributes, texts[1]);
        if (designator && !designator->empty()) texts.push_back(*designator);
        return texts;
      });
  return true;
}

bool OMmgrLRC::callbackAttributesInScope(MsgRawData* message) {
  return deliverAttributeAdvisory(message, 1, SID_attributesInScope,
                                  [](hlaapi::FederateAmbassador& a, hlaapi::ObjectInstanceHandle o,
                                     const hlaapi::AttributeHandleSet& s) { a.attributesInScope(o, s); });
}

bool OMmgrLRC::callbackAttributesOutOfScope(MsgRawData* message) {
  return deliverAttributeAdvisory(message, 1, SID_attributesOutOfScope,
                                  [](hlaapi::FederateAmbassador& a, hlaapi::ObjectInstanceHandle o,
                                     const hlaapi::AttributeHandleSet& s) { a.attributesOutOfScope(o, s); });
}

bool OMmgrLRC::callbackTurnUpdatesOn(MsgRawData* message) {
  std::uint32_t rate = 0;
  // queueAdvisories puts the rate between the object and the attributes; a message without it is
  // dropped as handled.
  if (!message->getInt(1, rate)) return true;
  // The designator is the FDD's name of the rate in force; none for rate 0. The 2000 advisory
  // always carries an empty one.
  std::wstring designator;
  if (!kApi2000 && rate != 0) {
    // The mutex covers just the name lookup and is released before the federate is called. If the
    // FDD is already gone, the designator stays empty and the advisory is still delivered.
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (m_lrc->fdd()) designator = m_lrc->fdd()->getUpdateRateName(rate);
  }
  return deliverAttributeAdvisory(
      message, 2, SID_turnUpdatesOnForObjectInstance,
      [&designator](hlaapi::FederateAmbassador& a, hlaapi::ObjectInstanceHandle o, const hlaapi::AttributeHandleSet& s) {
        federate::turnUpdatesOnForObjectInstance(a, o, s, designator);
      },
      &designator);
}

bool OMmgrLRC::callbackTurnUpdatesOff(MsgRawData* message) {
  // Turning updates off carries no rate, so the attributes start right behind the object, at
  // position 1 and not 2.
  return deliverAttributeAdvisory(message, 1, SID_turnUpdatesOffForObjectInstance,
                                  [](hlaapi::FederateAmbassador& a, hlaapi::ObjectInstanceHandle o,
                                     const hlaapi::AttributeHandleSet& s) { a.turnUpdatesOffForObjectInstance(o, s); });
}

}  // namespace zorv
