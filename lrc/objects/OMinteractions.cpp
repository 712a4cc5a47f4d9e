// Interactions in receive order: the send goes straight to the federates the publication lists
// as subscribers; a received interaction is delivered under the class this federate subscribes
// at or above the sent class, with only the parameters that class knows.
#include <RTI/Exception.h>

#include "fdd/FDDmanager.h"
#include "hla/types/HandleFriends.h"
#include "lrc/core/FederateCalls.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/ddm/DDM.h"
#include "lrc/ddm/RegionCopies.h"
#include "lrc/mom/MOM_LRC.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/FederateHandles.h"
#include "lrc/objects/OMdelivered.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgInteraction.h"
#include "messages/RTImessageFactory.h"
#include "runtime/Logger.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

void OMmgrLRC::sendInteraction(std::uint32_t interactionClass, const hlaapi::ParameterHandleValueMap& parameters,
                               const hlaapi::VariableLengthData& tag) {
  // The message is laid out before the mutex is taken, to keep the federate's hold on it short;
  // a refused call drops it unsent. The transportation is the publication's, set below.
  MsgInteraction message(TRANSPORTATION_RELIABLE, interactionClass, parameters, tag, nullptr, 0);
  bool broadcast = false;
  bool reliable = true;
  bool toRTI = false;
  std::uint32_t federation = 0;
  {
    std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
    if (!m_lrc->isConnected()) throw hlaapi::NotConnected(m_lrc->text(ltxt::NOT_CONNECTED));
    if (!m_lrc->isJoined()) throw hlaapi::FederateNotExecutionMember(m_lrc->text(ltxt::NOT_JOINED));
    checkSaveRestoreGate(interactionClass);
    const FDDmanager& model = fdd();
    if (interactionClass >= model.getInteractionCount())
      throw hlaapi::InteractionClassNotDefined(m_lrc->text(ltxt::INVALID_INTERACTION_CLASS, interactionClass));
    for (const auto& parameter : parameters) {
      const std::uint32_t id = hlaapi::ParameterHandleFriend::getId(parameter.first);
      if (!model.isParameterInClass(interactionClass, id))
        throw hlaapi::InteractionParameterNotDefined(
            m_lrc->text(ltxt::PARAMETER_NOT_DEFINED, interactionClass, id));
    }
    IntClassPublicationLRC* publication = awaitInteractionAccount(lock, interactionClass);
    if (!publication)
      throw hlaapi::InteractionClassNotPublished(m_lrc->text(ltxt::INTERACTION_CLASS_NOT_PUBLISHED, interactionClass));
    // The body cannot be laid out (too many parameters, or beyond the size a message takes).
    if (!message.valid()) throw hlaapi::RTIinternalError(m_lrc->text(ltxt::INTERNAL_ERROR));
    publication->countSentInteraction();
    federation = m_lrc->federationHandle();
    const TransportationTypeExt transportation = publication->getTransportationType();
    message.setTransportationType(transportation);
    reliable = transportation == TRANSPORTATION_RELIABLE || transportation == TRANSPORTATION_LL_RELIABLE ||
               transportation == TRANSPORTATION_BULK_RELIABLE;
    toRTI = addInteractionAddressees(*publication, message, broadcast);
    countSentInteraction(interactionClass, transportation);
  }
  bool sent = true;
  if (broadcast)
    sent = m_lrc->broadcastMessage(&message);
  else if (message.hasDestination()) {
    tellSubscriptions(message);
    sent = m_factory->send(&message, federation);
  }
  // The MOM's copy goes even when the ordinary send failed; either failure fails the service.
  const bool routed = !toRTI || routeInteractionToRTI(interactionClass, parameters, tag);
  if ((!sent && reliable) || !routed) throwSendFailed();
}

void OMmgrLRC::checkSaveRestoreGate(std::uint32_t interactionClass) const {
  // In the 2010 interface a MOM agent decides which interactions may go during a save or a
  // restore, and without one every interaction goes; the 2000 interface lets none go.
  if constexpr (kApi2000) {
    if (m_lrc->isSaving()) throw hlaapi::SaveInProgress(m_lrc->text(ltxt::SAVE_IN_PROGRESS));
    if (m_lrc->isRestoring()) throw hlaapi::RestoreInProgress(m_lrc->text(ltxt::RESTORE_IN_PROGRESS));
  } else {
    const MOM_LRC* agent = m_lrc->momAgent();
    if (!agent) return;
    if (m_lrc->isSaving() && !agent->isInteractionAllowedInSave(interactionClass))
      throw hlaapi::SaveInProgress(m_lrc->text(ltxt::SAVE_IN_PROGRESS));
    if (m_lrc->isRestoring() && !agent->isInteractionAllowedInRestore(interactionClass))
      throw hlaapi::RestoreInProgress(m_lrc->text(ltxt::RESTORE_IN_PROGRESS));
  }
}

bool OMmgrLRC::addInteractionAddressees(const IntClassPublicationLRC& publication, MsgInteraction& message,
                                        bool& broadcast) const {
  // The RTI's own subscription (65535) is served by the MOM agent; it is not an addressee.
  if (fdd().isDelaySubscriptionEvaluationEnabled()) {
    broadcast = true;
    return publication.isSubscriber(kRTIfederateHandle);
  }
  bool toRTI = false;
  for (const auto& subscriber : publication.subscribers()) {
    if (isFederateHandle(subscriber.first)) message.addDestination(subscriber.first);
    if (subscriber.first == kRTIfederateHandle) toRTI = true;
  }
  return toRTI;
}

void OMmgrLRC::countSentInteraction(std::uint32_t interactionClass, unsigned transportation) {
  if constexpr (kHasMom) {
    if (MOM_LRC* agent = m_lrc->momAgent()) agent->interactionSent(interactionClass, transportation);
  }
}

bool OMmgrLRC::routeInteractionToRTI(std::uint32_t interactionClass, const hlaapi::ParameterHandleValueMap& parameters,
                                     const hlaapi::VariableLengthData& tag) {
  if constexpr (kHasMom) {
    // A publication listing the RTI without an agent to serve it has nobody to hand it to.
    MOM_LRC* agent = m_lrc->momAgent();
    return !agent || agent->sendInteractionToRTI(interactionClass, parameters, tag);
  } else {
    return true;
  }
}

std::uint64_t OMmgrLRC::sendInteraction(std::uint32_t interactionClass, const hlaapi::ParameterHandleValueMap& parameters,
                                        const hlaapi::VariableLengthData& tag, const hlaapi::LogicalTime& time) {
  std::unique_ptr<MsgInteraction> message;
  unsigned long long retraction = 0;
  bool broadcast = false;
  bool reliable = true;
  bool toRTI = false;
  std::uint32_t federation = 0;
  {
    std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
    if (!m_lrc->isConnected()) throw hlaapi::NotConnected(m_lrc->text(ltxt::NOT_CONNECTED));
    if (!m_lrc->isJoined()) throw hlaapi::FederateNotExecutionMember(m_lrc->text(ltxt::NOT_JOINED));
    checkSaveRestoreGate(interactionClass);
    const FDDmanager& model = fdd();
    if (interactionClass >= model.getInteractionCount())
      throw hlaapi::InteractionClassNotDefined(m_lrc->text(ltxt::INVALID_INTERACTION_CLASS, interactionClass));
    for (const auto& parameter : parameters) {
      const std::uint32_t id = hlaapi::ParameterHandleFriend::getId(parameter.first);
      if (!model.isParameterInClass(interactionClass, id))
        throw hlaapi::InteractionParameterNotDefined(
            m_lrc->text(ltxt::PARAMETER_NOT_DEFINED, interactionClass, id));
    }
    IntClassPublicationLRC* publication = awaitInteractionAccount(lock, interactionClass);
    if (!publication)
      throw hlaapi::InteractionClassNotPublished(m_lrc->text(ltxt::INTERACTION_CLASS_NOT_PUBLISHED, interactionClass));
    if (!isValidSentTime(time))
      throw hlaapi::InvalidLogicalTime(m_lrc->text(ltxt::INVALID_LOGICAL_TIME, time.toString().c_str()));
    // Time-stamp ordered from a regulating federate and a class of that order; otherwise it
    // carries its time in receive order.
    if (isTimeRegulating() && publication->isTimestampOrder()) retraction = m_factory->getRetractionId();
    const TransportationTypeExt transportation = publication->getTransportationType();
    message = std::make_unique<MsgInteraction>(transportation, interactionClass, parameters, tag, &time, retraction);
    // The body cannot be laid out (too many parameters, or beyond the size a message takes).
    if (!message->valid()) throw hlaapi::RTIinternalError(m_lrc->text(ltxt::INTERNAL_ERROR));
    publication->countSentInteraction();
    federation = m_lrc->federationHandle();
    reliable = transportation == TRANSPORTATION_RELIABLE || transportation == TRANSPORTATION_LL_RELIABLE ||
               transportation == TRANSPORTATION_BULK_RELIABLE;
    toRTI = addInteractionAddressees(*publication, *message, broadcast);
    countSentInteraction(interactionClass, transportation);
  }
  bool sent = true;
  if (broadcast)
    sent = m_lrc->broadcastMessage(message.get());
  else if (message->hasDestination()) {
    tellSubscriptions(*message);
    sent = m_factory->send(message.get(), federation);
  }
  // Not kept for retraction when lost; a best-effort interaction that is lost is no failure.
  // In the 2010 interface the handle of an interaction that reached nobody can still be
  // retracted (there is nobody to tell); the 2000 interface keeps only what went out. One never
  // sent is laid out here, so that the kept message has its time in its own bytes.
  if (sent && retraction != 0 && (!kApi2000 || message->hasDestination()) &&
      (message->hasDestination() || message->pack()))
    storeRetractableTSOmessage(std::move(message));
  // The MOM's copy goes even when the ordinary send failed; either failure fails the service.
  const bool routed = !toRTI || routeInteractionToRTI(interactionClass, parameters, tag);
  if ((!sent && reliable) || !routed) throwSendFailed();
  return retraction;
}

// ---- delivery ----

bool OMmgrLRC::callbackReceiveInteraction(MsgInteraction* message) {
  if (message) deliverInteraction(*message, false);
  return true;
}

bool OMmgrLRC::callbackReceiveInteractionRS(MsgInteraction* message) {
  // Without data distribution management an interaction sent with regions is delivered as any
  // other, without a region test and without sent regions.
  if (message) deliverInteraction(*message, message->getType() == 136);
  return true;
}

void OMmgrLRC::judgeInteraction(MsgInteraction& message) {
  DDM* ddm = m_stack->ddm();
  if (!ddm) return;
  const bool withRegions = message.getType() == 136;
  std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
  if (!m_lrc->isJoined()) return;
  DMmgrLRC* declarations = m_stack->declarationManager();
  if (!declarations) return;
  const std::uint32_t receivedClass = declarations->getInteractionReceivedClass(message.getInteractionClass());
  IntClassSubscriptionLRC* subscription =
      receivedClass ? declarations->findSubscribedInteraction(receivedClass) : nullptr;
  auto verdict = std::make_unique<RegionVerdict>();
  if (!subscription) {
    // Nothing subscribed when it came: like a reflection of an attribute not subscribed, it is
    // not delivered, whatever is subscribed by the time it would be.
    message.regionVerdict = std::move(verdict);
    return;
  }
  std::unique_ptr<RemoteUpdateRegionSetCopy> copy(ddm->testInteractionRegionSetIntersection(
      receivedClass, subscription->getRegionSet(), withRegions ? message.getBlockLength() : 0,
      withRegions ? message.getBlock() : nullptr, message.getSourceFederate()));
  verdict->pass = copy != nullptr;
  // Only an interaction sent with regions conveys them.
  if (copy && withRegions) verdict->sent = std::move(copy);
  message.regionVerdict = std::move(verdict);
}

void OMmgrLRC::deliverInteraction(MsgInteraction& message, bool withRegions) {
  hlaapi::ParameterHandleValueMap values;
  std::uint32_t receivedClass = 0;
  std::unique_ptr<RemoteUpdateRegionSetCopy> sent;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!m_lrc->isJoined()) return;
    DMmgrLRC* declarations = m_stack->declarationManager();
    if (!declarations) return;
    receivedClass = declarations->getInteractionReceivedClass(message.getInteractionClass());
    if (receivedClass == 0) return;
    IntClassSubscriptionLRC* subscription = declarations->findSubscribedInteraction(receivedClass);
    if (!subscription) return;
    if (const RegionVerdict* verdict = message.regionVerdict.get()) {
      // Judged when it came, by the regions it was sent with and the subscription then.
      if (!verdict->pass) return;
      if (verdict->sent && withRegions && m_lrc->conveyRegionDesignatorSets())
        sent = std::make_unique<RemoteUpdateRegionSetCopy>(*verdict->sent);
    } else if (DDM* ddm = m_stack->ddm()) {
      // Only where the sender's regions meet this federate's subscription regions; an
      // interaction without regions is tested against the default region. The sender's
      // regions are realised in the space of the class subscribed, where the subscription
      // regions live.
      sent.reset(ddm->testInteractionRegionSetIntersection(
          receivedClass, subscription->getRegionSet(), withRegions ? message.getBlockLength() : 0,
          withRegions ? message.getBlock() : nullptr, message.getSourceFederate()));
      if (!sent) return;
      // Only an interaction sent with regions conveys them, and only when the federation
      // conveys region sets.
      if (!withRegions || !m_lrc->conveyRegionDesignatorSets()) sent.reset();
    }
    const FDDmanager& model = fdd();
    unsigned index = 0, length = 0;
    const void* data = nullptr;
    for (unsigned n = message.getParameterCount(); n != 0; --n) {
      const std::uint32_t parameter = message.getNextParameter(index, length, data);
      if (!model.isParameterInClass(receivedClass, parameter)) continue;
      const std::size_t before = values.size();
      // The bytes are lent from the message, which outlives the callback.
      auto at = values.emplace_hint(values.end(), hlaapi::ParameterHandleFriend::create(parameter),
                                    hlaapi::VariableLengthData());
      if (values.size() != before && length != 0) at->second.setDataPointer(const_cast<void*>(data), length);
    }
    subscription->countReceivedInteraction();
    if constexpr (kHasMom) {
      if (MOM_LRC* agent = m_lrc->momAgent())
        agent->interactionReceived(message.getInteractionClass(), message.getTransportationType());
    }
  }
  hlaapi::FederateAmbassador* ambassador = m_lrc->federateAmbassador();
  if (!ambassador) return;

  const hlaapi::InteractionClassHandle interaction = hlaapi::InteractionClassHandleFriend::create(receivedClass);
  hlaapi::VariableLengthData tag;
  if (message.getTagLength() != 0) tag.setDataPointer(const_cast<char*>(message.getTag()), message.getTagLength());
  federate::Delivered d;
  const bool tso = message.isTSO();
  d.sentOrder = tso ? hlaapi::TIMESTAMP : hlaapi::RECEIVE;
  d.receivedOrder = tso && isTimeConstrained() && !message.receivedLate() ? hlaapi::TIMESTAMP : hlaapi::RECEIVE;
  d.transportation = federate::interfaceTransportation(message.getTransportationType());
  d.time = message.getLogicalTime();
  const hlaapi::MessageRetractionHandle retraction =
      hlaapi::MessageRetractionHandleFriend::create(message.getRetractHandle());
  if (d.time && tso) d.retraction = &retraction;
  const std::uint32_t source = message.getSourceFederate();
  const hlaapi::FederateHandle producer = hlaapi::FederateHandleFriend::create(source);
  if (m_lrc->conveyProducingFederate() && source != kRTIfederateHandle) d.producer = &producer;

  conveyRegions(std::move(sent), [&](const std::set<hlaapi::RegionHandle>* regions) {
    d.sentRegions = regions;
    m_lrc->deliver(
        SID_receiveInteraction, [&] { federate::receiveInteraction(*ambassador, interaction, values, tag, d); },
        [&] { return federate::deliveredTexts(interaction.toString(), values, tag, d); });
  });
}

}  // namespace zorv
