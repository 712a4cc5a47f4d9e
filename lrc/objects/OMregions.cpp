// The object manager's part of data distribution management: updates split by the update
// region set each attribute is associated with (one group of messages per set, each carrying
// the set's identifier and version so that receivers can filter by overlap), and interactions
// sent with the sender's regions.
#include <RTI/Exception.h>

#include <algorithm>

#include "fdd/FDDmanager.h"
#include "hla/types/HandleFriends.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/ddm/DDM.h"
#include "lrc/mom/MOM_LRC.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/IntClassPublicationLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgInteraction.h"
#include "messages/MsgRawData.h"
#include "messages/RTImessageFactory.h"
#include "runtime/Logger.h"
#include "runtime/linux_gates.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

bool reliableType(unsigned t) {
  return t == TRANSPORTATION_LL_RELIABLE || t == TRANSPORTATION_BULK_RELIABLE || t == TRANSPORTATION_RELIABLE;
}

}  // namespace

std::uint64_t OMmgrLRC::updateAttributeValuesDDM(std::uint32_t object, const hlaapi::AttributeHandleValueMap& values,
                                                 const hlaapi::VariableLengthData& tag,
                                                 const hlaapi::LogicalTime* time) {
  if (values.empty()) return 0;
  std::vector<std::unique_ptr<MsgAttributeValues>> messages;
  std::vector<std::unique_ptr<MsgRawData>> forms;
  std::vector<bool> ordered;
  unsigned long long retraction = 0;
  bool delayed = false;
  HoldWait wait;
  for (bool made = false; !made;) {
    auto lock = lockMember();
    ObjectInstanceLRC& record = knownObject(object);
    bool regulating = false;
    if (time) {
      if (!isValidSentTime(*time))
        throw hlaapi::InvalidLogicalTime(m_lrc->text(ltxt::INVALID_LOGICAL_TIME, time->toString().c_str()));
      regulating = isTimeRegulating();
      const hlaapi::LogicalTime* deletion = record.getDeferredDeletionTime();
      if (regulating && deletion && *time > *deletion)
        throw hlaapi::ObjectInstanceNotKnown(m_lrc->text(ltxt::OBJECT_NOT_KNOWN, object));
    }
    const std::uint32_t first = hlaapi::AttributeHandleFriend::getId(values.begin()->first);
    AttributeInstance* firstRecord = record.getAttributeInstance(fdd(), first);
    if (!firstRecord)
      throw hlaapi::AttributeNotDefined(m_lrc->text(ltxt::OBJECT_ATTRIBUTE_NOT_DEFINED, object, first));
    findHoldTargets(object, record, values);
    refuseUnowned(object, record, values);
    // Made anew after a wait for room: anything may have changed meanwhile.
    if (!roomToHold(lock, object, record, values, wait)) continue;
    // The pass state is reset on every way out, a refusal included.
    struct PassState {
      OMmgrLRC& om;
      ~PassState() {
        om.m_regionUpdate = om.m_collectPartitions = om.m_recentPass = false;
        om.m_partitionSet = nullptr;
        om.m_regionSetPartitions.clear();
      }
    } reset{*this};
    m_regionUpdate = true;
    delayed = fdd().isDelaySubscriptionEvaluationEnabled();
    m_regionSetPartitions.clear();
    m_regionSetPartitions.push_back(firstRecord->getUpdateRegionSet());
    const std::uint64_t nowMs = OsGetTimeCountMks() / 1000;
    for (std::size_t p = 0; p < m_regionSetPartitions.size(); ++p) {
      UpdateRegionSet* set = m_regionSetPartitions[p];
      m_partitionSet = set;
      m_collectPartitions = p == 0;
      m_recentPass = false;
      if (set && set->isJustModified()) {
        if (set->inChangeWindow(nowMs))
          m_recentPass = true;
        else
          set->clearJustModified();
      }
      bool lowLatency = false;
      checkedGrouping(object, record, values, regulating, &lowLatency);
      const std::pair<Group, TransportationTypeExt> order[] = {
          {GROUP_LOW_LATENCY_BEST_EFFORT, TRANSPORTATION_LL_BEST_EFFORT},
          {GROUP_BULK_BEST_EFFORT, TRANSPORTATION_BULK_BEST_EFFORT},
          {GROUP_LOW_LATENCY_RELIABLE, TRANSPORTATION_LL_RELIABLE},
          {GROUP_BULK_RELIABLE, TRANSPORTATION_BULK_RELIABLE}};
      // A plain array: a vector of this internal type would be exported from the library.
      Group groups[GROUP_COUNT];
      std::size_t groupCount = 0;
      for (const auto& [group, transportation] : order)
        if (auto m = buildGroupMessage(group, transportation, object, tag, time, 0, set)) {
          if (set) set->noteNamedOn(updateWayOf(false, m->getTransportationType()));
          messages.push_back(std::move(m));
          ordered.push_back(false);
          groups[groupCount++] = group;
        }
      if (regulating && !m_groups[GROUP_TSO].attributes.empty()) {
        if (retraction == 0) retraction = m_factory->getRetractionId();
        // It names its set like the others, so that its receivers judge it by its regions too.
        if (auto m = buildGroupMessage(GROUP_TSO, lowLatency ? TRANSPORTATION_LL_RELIABLE : TRANSPORTATION_BULK_RELIABLE,
                                       object, tag, time, retraction, set)) {
          if (set) set->noteNamedOn(updateWayOf(true, m->getTransportationType()));
          messages.push_back(std::move(m));
          ordered.push_back(true);
          groups[groupCount++] = GROUP_TSO;
        }
      }
      // The form goes to those the messages are held for too, ahead of them in their line.
      const std::size_t formsBefore = forms.size();
      if (set) tellSetForm(*set, regulating, delayed, forms);
      if (forms.size() > formsBefore) holdForm(object, *forms.back());
      for (std::size_t i = 0; i < groupCount; ++i)
        holdCopies(object, groups[i], *messages[messages.size() - groupCount + i]);
    }
    if constexpr (kHasMom) {
      if (MOM_LRC* agent = m_lrc->momAgent()) {
        const std::uint32_t objectClass = record.getRegisteredClass();
        for (const auto& m : messages) agent->updateSent(objectClass, object, m->getTransportationType());
        agent->UpdateAttributeValuesCalled(objectClass, object, record.countUpdate());
      }
    }
    made = true;
  }
  bool all = true;
  // The forms go first: a receiver judges each update by the form of the version it names.
  for (auto& form : forms) {
    if (!delayed && !form->hasDestination()) continue;
    const bool sent = delayed ? m_lrc->broadcastMessage(form.get())
                              : m_factory->send(form.get(), m_factory->getFederationID());
    if (!sent) all = false;
  }
  for (std::size_t i = 0; i < messages.size(); ++i) {
    // One held for all its receivers has nobody to go to now.
    const bool held = !delayed && !messages[i]->hasDestination();
    bool sent = held || sendUpdate(*messages[i], delayed);
    // A time-stamped one that went to nobody now (held, or nobody else joined) is kept for a
    // retraction all the same, laid out here so that it has its time in its own bytes.
    if (sent && ordered[i] && !messages[i]->hasDestination()) sent = messages[i]->pack() != nullptr;
    if (!sent) all = false;
    if (ordered[i] && sent) storeRetractableTSOmessage(std::move(messages[i]));
    messages[i].reset();
  }
  if (!all) throwSendFailed();
  return retraction;
}

void OMmgrLRC::tellSetForm(UpdateRegionSet& set, bool withTimestampGroup, bool broadcast,
                           std::vector<std::unique_ptr<MsgRawData>>& forms) {
  std::vector<std::uint32_t> untold;
  if (broadcast) {
    if (set.isToldToAll()) return;
  } else {
    for (unsigned g = withTimestampGroup ? GROUP_TSO : GROUP_LOW_LATENCY_RELIABLE; g < GROUP_COUNT; ++g) {
      const TransportGroup& group = m_groups[g];
      if (group.attributes.empty()) continue;
      for (std::uint32_t federate = group.lowest; federate <= group.highest; ++federate)
        if (group.addressees[federate] && !set.isToldTo(federate)) untold.push_back(federate);
      for (std::uint32_t federate : group.held)
        if (!set.isToldTo(federate)) untold.push_back(federate);
    }
    if (untold.empty()) return;
    std::sort(untold.begin(), untold.end());
    untold.erase(std::unique(untold.begin(), untold.end()), untold.end());
  }
  const std::uint32_t size = set.getSerializedSize();
  auto form = std::make_unique<MsgRawData>(MsgRawData::TYPE_129, size + set.wayTrailerSize(), nullptr);
  if (!form->valid() || set.getSerialized(form->getData(), size) != static_cast<std::int32_t>(size)) {
    // Its receivers hold the updates until they expire: say why.
    m_logger->logMessage("OMmgrLRC.updateAttributeValues", Logger::SEVERITY_ERROR, m_strings,
                         ltxt::UPDATE_SET_NOT_WRITTEN, static_cast<unsigned long long>(set.getIdentifier()),
                         set.getObjectHandle(), size);
    return;
  }
  set.writeWayTrailer(reinterpret_cast<unsigned char*>(form->getData()) + size);
  if (broadcast) {
    set.markToldToAll();
  } else {
    for (std::uint32_t federate : untold) {
      form->addDestination(federate);
      set.markTold(federate);
    }
  }
  forms.push_back(std::move(form));
}

std::uint64_t OMmgrLRC::sendInteractionWithRegions(std::uint32_t interactionClass,
                                                   const hlaapi::ParameterHandleValueMap& parameters,
                                                   const std::set<std::uint64_t>& regions,
                                                   const hlaapi::VariableLengthData& tag,
                                                   const hlaapi::LogicalTime* time) {
  std::unique_ptr<MsgInteraction> message;
  unsigned long long retraction = 0;
  bool broadcast = false, reliable = true, toRTI = false;
  std::uint32_t federation = 0;
  {
    std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
    if (!m_lrc->isConnected()) throw hlaapi::NotConnected(m_lrc->text(ltxt::NOT_CONNECTED));
    if (!m_lrc->isJoined()) throw hlaapi::FederateNotExecutionMember(m_lrc->text(ltxt::NOT_JOINED));
    // As without regions: the 2000 interface lets no interaction go during a save or a restore.
    if constexpr (kApi2000) {
      if (m_lrc->isSaving()) throw hlaapi::SaveInProgress(m_lrc->text(ltxt::SAVE_IN_PROGRESS));
      if (m_lrc->isRestoring()) throw hlaapi::RestoreInProgress(m_lrc->text(ltxt::RESTORE_IN_PROGRESS));
    }
    if constexpr (kHasMom) {
      if (MOM_LRC* agent = m_lrc->momAgent()) {
        if (m_lrc->isSaving() && !agent->isInteractionAllowedInSave(interactionClass))
          throw hlaapi::SaveInProgress(m_lrc->text(ltxt::SAVE_IN_PROGRESS));
        if (m_lrc->isRestoring() && !agent->isInteractionAllowedInRestore(interactionClass))
          throw hlaapi::RestoreInProgress(m_lrc->text(ltxt::RESTORE_IN_PROGRESS));
      }
    }
    DDM* ddm = m_stack->ddm();
    if (!ddm) throw hlaapi::RTIinternalError(m_lrc->text(ltxt::DDM_OFF));
    ddm->checkRegionHandleSet(interactionClass, regions);
    const FDDmanager& model = fdd();
    for (const auto& parameter : parameters) {
      const std::uint32_t id = hlaapi::ParameterHandleFriend::getId(parameter.first);
      if (!model.isParameterInClass(interactionClass, id))
        throw hlaapi::InteractionParameterNotDefined(m_lrc->text(ltxt::PARAMETER_NOT_DEFINED, interactionClass, id));
    }
    IntClassPublicationLRC* publication = awaitInteractionAccount(lock, interactionClass);
    if (!publication)
      throw hlaapi::InteractionClassNotPublished(m_lrc->text(ltxt::INTERACTION_CLASS_NOT_PUBLISHED, interactionClass));
    if (time && !isValidSentTime(*time))
      throw hlaapi::InvalidLogicalTime(m_lrc->text(ltxt::INVALID_LOGICAL_TIME, time->toString().c_str()));
    publication->countSentInteraction();
    std::vector<unsigned char> forms = ddm->regionFormsOf(regions);
    const TransportationTypeExt transportation = publication->getTransportationType();
    if (time && isTimeRegulating() && publication->isTimestampOrder()) retraction = m_factory->getRetractionId();
    message = std::make_unique<MsgInteraction>(transportation, interactionClass, parameters,
                                               static_cast<unsigned>(forms.size()),
                                               forms.empty() ? nullptr : forms.data(), tag, time, retraction);
    if (!message->valid()) throw hlaapi::RTIinternalError(m_lrc->text(ltxt::INTERNAL_ERROR));
    federation = m_lrc->federationHandle();
    reliable = reliableType(transportation);
    if (model.isDelaySubscriptionEvaluationEnabled()) {
      broadcast = true;
      for (const auto& subscriber : publication->subscribers())
        if (subscriber.first == kRTIfederateHandle) toRTI = true;
    } else {
      for (const auto& subscriber : publication->subscribers()) {
        if (isFederateHandle(subscriber.first)) message->addDestination(subscriber.first);
        if (subscriber.first == kRTIfederateHandle) toRTI = true;
      }
    }
    if constexpr (kHasMom) {
      if (MOM_LRC* agent = m_lrc->momAgent()) agent->interactionSent(interactionClass, transportation);
    }
  }
  bool sent = true;
  if (broadcast)
    sent = m_lrc->broadcastMessage(message.get());
  else if (message->hasDestination()) {
    tellSubscriptions(*message);
    sent = m_factory->send(message.get(), federation);
  }
  // In the 2010 interface the handle of an interaction that reached nobody can still be
  // retracted (there is nobody to tell); the 2000 interface keeps only what went out. One never
  // sent is laid out here, so that the kept message has its time in its own bytes.
  if (sent && retraction != 0 && (!kApi2000 || message->hasDestination()) &&
      (message->hasDestination() || message->pack()))
    storeRetractableTSOmessage(std::move(message));
  bool failed = !sent && reliable;
  if constexpr (kHasMom) {
    MOM_LRC* agent = m_lrc->momAgent();
    if (toRTI && agent && !agent->sendInteractionToRTI(interactionClass, parameters, tag)) failed = true;
  }
  if (failed) throwSendFailed();
  return retraction;
}

}  // namespace zorv
