// Registration, deletion, local deletion and removal of object instances.
#include <RTI/Exception.h>

#include "fdd/FDDmanager.h"
#include "hla/types/HandleFriends.h"
#include "hla/types/PrintArg.h"
#include "lrc/core/FederateCalls.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/ddm/DDM.h"
#include "lrc/mom/MOM_LRC.h"
#include "lrc/core/TimeMgrLRC.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgAttributeValues.h"
#include "messages/MsgBasic.h"
#include "messages/MsgQueue.h"
#include "messages/MsgDeleteObject.h"
#include "messages/MsgRawData.h"
#include "messages/RTImessageFactory.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

std::uint32_t OMmgrLRC::registerObjectInstance(std::uint32_t objectClass, const std::wstring* name) {
  std::uint32_t object = 0;
  {
    auto lock = lockMember();
    if (objectClass >= fdd().getObjectClassCount())
      throw hlaapi::ObjectClassNotDefined(m_lrc->text(ltxt::INVALID_OBJECT_CLASS, objectClass));
    const ObjectClassPublication* publication = awaitSubscriberAccount(lock, objectClass);
    if (!publication) throw hlaapi::ObjectClassNotPublished(m_lrc->text(ltxt::OBJECT_CLASS_NOT_PUBLISHED, objectClass));
    createObject(objectClass, publication, name, object);
    if constexpr (kHasMom) {
      if (MOM_LRC* agent = m_lrc->momAgent()) agent->RegisterObjectInstanceCalled();
    }
  }
  queueSeededAdvisories(object);
  std::vector<std::wstring> names;
  if (name) names.push_back(*name);
  MsgRawData announce(MsgRawData::TYPE_69, names, std::vector<unsigned>{objectClass, object}, 0, nullptr);
  // The instance stays registered here even when the CRC cannot be told.
  if (!sendToCRC(announce)) throwInternal();
  return object;
}

void OMmgrLRC::deleteObjectInstance(std::uint32_t object, const hlaapi::VariableLengthData& tag) {
  {
    auto lock = lockMember();
    ObjectInstanceLRC& record = knownObject(object);
    if (!record.isAttributeOwned(fdd(), 0))
      throw hlaapi::DeletePrivilegeNotHeld(m_lrc->text(ltxt::DELETE_PRIVILEGE_NOT_HELD, object));
    removeObject(object, record, nullptr);
    if constexpr (kHasMom) {
      if (MOM_LRC* agent = m_lrc->momAgent()) agent->DeleteObjectInstanceCalled();
    }
  }
  MsgDeleteObject deletion(MsgDeleteObject::TYPE_74, object, static_cast<unsigned>(tag.size()), tag.data(), nullptr,
                           0);
  if (!sendToCRC(deletion)) throwInternal();
}

std::uint64_t OMmgrLRC::deleteObjectInstance(std::uint32_t object, const hlaapi::VariableLengthData& tag,
                                             const hlaapi::LogicalTime& time) {
  unsigned long long retraction = 0;
  {
    auto lock = lockMember();
    ObjectInstanceLRC& record = knownObject(object);
    if (!record.isAttributeOwned(fdd(), 0))
      throw hlaapi::DeletePrivilegeNotHeld(m_lrc->text(ltxt::DELETE_PRIVILEGE_NOT_HELD, object));
    if (!isValidSentTime(time))
      throw hlaapi::InvalidLogicalTime(m_lrc->text(ltxt::INVALID_LOGICAL_TIME, time.toString().c_str()));
    if constexpr (kHasMom) {
      if (MOM_LRC* agent = m_lrc->momAgent()) agent->DeleteObjectInstanceCalled();
    }
    TimeMgrLRC* manager = m_stack->timeManager();
    if (manager && isTimeRegulating() && (record.getState() & ObjectInstanceLRC::kTimestampOrder)) {
      // Time-stamp ordered: the object goes when its time is granted, through a deletion the
      // federate addresses to itself, which owns the time the record points at meanwhile.
      retraction = m_factory->getRetractionId();
      auto deferred = std::make_unique<MsgDeleteObject>(MsgDeleteObject::TYPE_76, object,
                                                        static_cast<unsigned>(tag.size()), tag.data(), &time,
                                                        retraction);
      deferred->pack();
      TSmessage* queued = deferred.get();
      if (!manager->scheduleInnerTSOmessage(std::move(deferred))) throwInternal();
      record.setDeferredDeletionTime(queued->getLogicalTime());
    } else {
      removeObject(object, record, nullptr);
    }
  }
  auto deletion = std::make_unique<MsgDeleteObject>(MsgDeleteObject::TYPE_74, object,
                                                    static_cast<unsigned>(tag.size()), tag.data(), &time, retraction);
  if (!sendToCRC(*deletion)) {
    if (retraction != 0) {
      // Nobody heard of the deletion: nothing stays pending for it.
      std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
      if (TimeMgrLRC* manager = m_stack->timeManager()) manager->dropInnerTSOmessage(retraction);
      cancelDeferredObjectDeletion(object);
    }
    throwInternal();
  }
  if (retraction != 0) storeRetractableTSOmessage(std::move(deletion));
  return retraction;
}

void OMmgrLRC::localDeleteObjectInstance(std::uint32_t object) {
  OwnerLists owners;
  {
    auto lock = lockMember();
    ObjectInstanceLRC& record = knownObject(object);
    if (record.isAttributeOwned(fdd(), 0) || record.doesOwnAttributes())
      throw hlaapi::FederateOwnsAttributes(m_lrc->text(ltxt::FEDERATE_OWNS_ATTRIBUTES, object));
    if (record.isOwnershipAcquisitionPending())
      throw hlaapi::OwnershipAcquisitionPending(m_lrc->text(ltxt::OBJECT_ACQUISITION_PENDING, object));
    removeObject(object, record, &owners);
  }
  Messages messages;
  ownerRemovalMessages(owners, messages);
  auto forget = std::make_unique<MsgLong>(MsgLong::TYPE_77, object, 0, 0);
  forget->addDestination(0u);
  messages.push_back(std::move(forget));
  if (!sendAllLogged(messages)) throwInternal();
}

void OMmgrLRC::ownerRemovalMessages(const OwnerLists& owners, Messages& out) const {
  for (const auto& owner : owners) {
    // The RTI's attributes are those of an HLAfederate instance: the agent of the federate it
    // names is told (141), from this federate's agent; without one there is nobody to tell.
    if (owner.first == kRTIfederateHandle) {
      if constexpr (kHasMom) {
        if (const MOM_LRC* agent = m_lrc->momAgent()) {
          std::vector<std::unique_ptr<MsgRawData>> removals;
          if (!owner.second.empty()) agent->removeObjectInstanceSubscriber(owner.second, removals);
          for (auto& removal : removals) out.push_back(std::move(removal));
        }
      }
      continue;
    }
    if (!isFederateHandle(owner.first)) continue;
    auto removal = std::make_unique<MsgRawData>(MsgRawData::TYPE_71, owner.second, 0, nullptr);
    removal->addDestination(owner.first);
    out.push_back(std::move(removal));
  }
}

void OMmgrLRC::removeObject(std::uint32_t object, ObjectInstanceLRC& record, OwnerLists* owners) {
  if (owners) owners->clear();
  m_heldSubscribers.erase(object);
  m_seeded.erase(object);
  m_seededSent.erase(m_seededSent.lower_bound({object, 0}), m_seededSent.lower_bound({object + 1, 0}));
  dropParked(object);
  dropHeldOf(object);
  // Whatever still comes of it goes: it is not one to wait for.
  if ((object >> 16) != m_lrc->federateHandle()) {
    std::uint32_t& highest = m_highestDiscovered[object >> 16];
    if ((object & 0xFFFF) > highest) highest = object & 0xFFFF;
  }
  std::set<UpdateRegionSet*> ownedSets;
  std::set<RemoteUpdateRegionSet*> remoteSets;
  record.removeAllAttributes(fdd(), object, ownedSets, remoteSets, owners);
  // The object's region sets go with it, so that no set is left pointing at a freed object.
  if (DDM* ddm = m_stack->ddm()) ddm->removeUpdateRegionsForObject(object, ownedSets, remoteSets);
  if (const std::wstring* name = record.getName()) {
    // The name is a key of a table this erases from: a copy outlives it.
    const std::wstring copy = *name;
    record.setName(nullptr);
    removeObjectInstanceNameRefs(object, copy);
  }
  // Reflections held back by the update rates go with the object: a federate that no longer
  // knows it gets none of them, and they never reach a later object under the same handle.
  m_lrc->callbackQueue()->dropIf(
      [object](const RTImessage& m) {
        return (m.getType() == 87 || m.getType() == 88) &&
               static_cast<const MsgAttributeValues&>(m).getObject() == object;
      },
      true);
  m_objects->deleteObject(object);
}

// The record stays until the removal callback: reflections queued before the removal still
// find it and reach the federate first.
void OMmgrLRC::removeObjectInstance(std::unique_ptr<RTImessage> notice) {
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!joinedWithTable()) return;
    const std::uint32_t object = static_cast<const MsgDeleteObject&>(*notice).getObject();
    if (!m_objects->getObject(object)) return;
  }
  queueCallback(std::move(notice));
}

bool OMmgrLRC::callbackRemoveObjectInstance(MsgDeleteObject* message) {
  {
    // Forgotten meanwhile (a local deletion, a second removal): the federate knows it no more.
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!joinedWithTable()) return true;
    ObjectInstanceLRC* record = m_objects->getObject(message->getObject());
    if (!record) return true;
    removeObject(message->getObject(), *record, nullptr);
  }
  hlaapi::FederateAmbassador* ambassador = m_lrc->federateAmbassador();
  if (!ambassador) return true;
  if constexpr (kHasMom) {
    if (MOM_LRC* agent = m_lrc->momAgent()) agent->RemoveObjectInstanceCalled();
  }
  const hlaapi::ObjectInstanceHandle object = hlaapi::ObjectInstanceHandleFriend::create(message->getObject());
  const hlaapi::VariableLengthData tag(message->getTag(), message->getTagLength());
  const bool tso = message->isTSO();
  const hlaapi::OrderType sent = tso ? hlaapi::TIMESTAMP : hlaapi::RECEIVE;
  const hlaapi::OrderType received =
      tso && isTimeConstrained() && !message->receivedLate() ? hlaapi::TIMESTAMP : hlaapi::RECEIVE;
  const hlaapi::LogicalTime* time = message->isTimeValid() ? message->getLogicalTime() : nullptr;
  const hlaapi::MessageRetractionHandle retraction =
      hlaapi::MessageRetractionHandleFriend::create(message->getRetractHandle());
  const std::uint32_t source = message->getSourceFederate();
  const bool conveyed = m_lrc->conveyProducingFederate() && source != kRTIfederateHandle;
  const hlaapi::FederateHandle producer = hlaapi::FederateHandleFriend::create(source);
  m_lrc->deliver(
      SID_removeObjectInstance,
      [&] {
        federate::removeObjectInstance(*ambassador, object, tag, sent, time, received,
                                       time && tso ? &retraction : nullptr, conveyed ? &producer : nullptr);
      },
      [&] {
        std::vector<std::wstring> texts{object.toString(), L"", L""};
        printArg(tag, texts[1]);
        printArg(static_cast<int>(sent), texts[2]);
        if (time) {
          texts.push_back(time->toString());
          texts.emplace_back();
          printArg(static_cast<int>(received), texts.back());
          if (tso) texts.push_back(retraction.toString());
        }
        texts.emplace_back();
        printArg(conveyed, texts.back());
        texts.push_back(producer.toString());
        return texts;
      });
  return true;
}

void OMmgrLRC::completeDeferredObjectDeletion(std::unique_ptr<RTImessage> message) {
  std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
  if (!joinedWithTable()) return;
  const std::uint32_t object = static_cast<const MsgDeleteObject&>(*message).getObject();
  if (ObjectInstanceLRC* record = m_objects->getObject(object)) removeObject(object, *record, nullptr);
}

}  // namespace zorv
