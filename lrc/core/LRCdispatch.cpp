// Dispatch of the messages the input thread receives: each goes to exactly one owner (a
// handler, the callback queue, the reply slot of a blocking request) or is freed here.
#include "fdd/FDDmanager.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/core/SaveRestoreLRC.h"
#include "lrc/ddm/DDM.h"
#include "lrc/core/TimeMgrLRC.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgBasic.h"
#include "messages/MsgDeleteObject.h"
#include "messages/MsgInteraction.h"
#include "messages/MsgQueue.h"
#include "messages/MsgRawData.h"
#include "messages/RTImessage.h"
#include "messages/MsgTimeValue.h"
#include "messages/TSmessage.h"
#include "runtime/Logger.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

// Types that only the CRC sends to an LRC.
bool crcOnlyType(unsigned type) {
  switch (type) {
    case 4: case 5: case 12: case 14: case 15: case 17: case 19: case 20: case 22: case 24: case 29: case 30:
    case 33: case 35: case 36: case 37: case 39: case 43: case 44: case 47: case 56: case 57: case 58: case 59:
    case 65: case 66: case 67: case 68: case 72: case 75: case 82: case 83: case 86: case 98: case 99: case 100:
    case 103: case 106: case 107: case 108: case 114: case 116: case 117: case 119: case 126: case 135:
    case 138: case 143: case 144: case 145: case 147: case 148: case 149: case 150: case 164: case 166:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool LRC::isCrcOnly(const RTImessage& message) const {
  const unsigned type = message.getType();
  if (crcOnlyType(type)) return true;
  // The CRC's forms of these carry source federate 0; other federates send them too.
  return (type == 70 || type == 71 || type == 141) && message.getSourceFederate() == 0;
}

bool LRC::queueCallback(std::unique_ptr<RTImessage> message) {
  if (!message) return false;
  if (!m_callbackQueue->write(message.get())) return false;  // freed by the unique_ptr
  message.release();
  return true;
}

void LRC::queueRegistrationAdvisory(std::unique_ptr<RTImessage> message) {
  const std::uint32_t objectClass = static_cast<const MsgLong&>(*message).getValue();
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_joined.load()) return;
    // The federate hears only of classes of its federation.
    if (!m_fdd || objectClass >= m_fdd->getObjectClassCount()) {
      m_logger->logMessage("LRC.dispatchIncomingMessage", Logger::SEVERITY_WARNING, m_strings,
                           ltxt::NOTICE_CLASS_UNKNOWN, message->getType(), objectClass);
      return;
    }
  }
  // Pure callbacks: delivered as the CRC flagged them.
  queueCallback(std::move(message));
}

void LRC::dispatchToDeclarations(std::unique_ptr<RTImessage> message) {
  DMmgrLRC* declarations = m_stack->declarationManager();
  if (!declarations) return;
  switch (message->getType()) {
    case 56:
      declarations->addInteractionSibscriber(std::move(message));
      return;
    case 57:
      declarations->removeInteractionSibscriber(std::move(message));
      return;
    case 165:
      declarations->peerSubscriptions(std::move(message));
      return;
    case 189:
      declarations->listPublishedObjectClasses(std::move(message));
      return;
    case 191:
      declarations->listPublishedAttributes(std::move(message));
      return;
    case 193:
      declarations->listSubscribedObjectClasses(std::move(message));
      return;
    case 195:
      declarations->listSubscribedAttributes(std::move(message));
      return;
    case 197:
      declarations->listPublishedInteractions(std::move(message));
      return;
    case 199:
      declarations->listSubscribedInteractions(std::move(message));
      return;
    default:
      return;
  }
}

void LRC::dispatchToTimeManager(std::unique_ptr<RTImessage> message) {
  TimeMgrLRC* time = m_stack->timeManager();
  if (!time) return;
  const unsigned type = message->getType();
  if (type == 127) {
    time->requestRetraction(std::unique_ptr<Msg2Long>(static_cast<Msg2Long*>(message.release())));
    return;
  }
  if (type == 166) {
    time->timeMessagesRead(std::unique_ptr<MsgLong>(static_cast<MsgLong*>(message.release())));
    return;
  }
  std::unique_ptr<MsgTimeValue> value(static_cast<MsgTimeValue*>(message.release()));
  if (type == 119)
    time->timeRegulationEnabled(std::move(value));
  else
    time->updateGALT(std::move(value));
}

void LRC::dispatchToObjects(std::unique_ptr<RTImessage> message) {
  OMmgrLRC* objects = m_stack->objectManager();
  if (!objects) return;
  switch (message->getType()) {
    case 65:
      objects->ObjectInstanceNameReservationSucceeded(std::move(message));
      return;
    case 67:
      objects->ObjectInstanceNamesReservationSucceeded(std::move(message));
      return;
    case 70:
      objects->addObjectInstanceSubscriber(std::move(message));
      return;
    case 71:
      objects->removeAddresseeForObjectInstance(std::move(message));
      return;
    case 72:
      objects->ObjectInstanceDiscovered(std::move(message));
      return;
    case 75:
      objects->removeObjectInstance(std::move(message));
      return;
    case 82:
      objects->AttributesInScope(std::move(message));
      return;
    case 83:
      objects->AttributesOutOfScope(std::move(message));
      return;
    case 91:
      objects->AttributeTransportationTypeRequested(std::move(message));
      return;
    case 94:
      objects->InteractionTransportationTypeRequested(std::move(message));
      return;
    case 98:
      objects->requestAttributeOwnershipAssumption(std::move(message));
      return;
    case 99:
      objects->requestDivestitureConfirmation(std::move(message));
      return;
    case 100:
      objects->cancelCompleteDivestiture(std::move(message));
      return;
    case 103:
      objects->acceptAttributeOwnership(std::move(message));
      return;
    case 106:
      objects->denyAttributeOwnership(std::move(message));
      return;
    case 107:
      objects->requestAttributeOwnershipRelease(std::move(message));
      return;
    case 108:
      objects->cancelRequestAttributeOwnershipRelease(std::move(message));
      return;
    case 114:
      objects->confirmAttributeOwnershipAcquisitionCancelation(std::move(message));
      return;
    case 117:
      objects->setAttributesForeignOwnerChanged(std::move(message));
      return;
    case 130:
      objects->addUpdateRegionSetSubscriber(std::move(message));
      return;
    case 132:
      objects->addObjectInstanceAddresseeWithRegions(std::move(message));
      return;
    case 133:
      objects->removeObjectInstanceAddresseeWithRegions(std::move(message));
      return;
    case 201:
      objects->listObjectInstances(std::move(message));
      return;
    case 203:
      objects->listObjectAttributes(std::move(message));
      return;
    default:
      return;
  }
}

void LRC::queueTimed(std::unique_ptr<RTImessage> message) {
  auto* timed = dynamic_cast<TSmessage*>(message.get());
  if (!timed) return;
  // A message without a time needs nothing the state mutex guards: taking it for every message
  // would make the reading thread wait for a callback being delivered.
  if (!timed->isTimeValid()) {
    if (!m_joined.load()) return dropUnjoined(*message);
  } else {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_joined.load()) return dropUnjoined(*message);
    // The federation's factory decodes the time; one it cannot decode leaves the message
    // invalid, and it is dropped.
    if (timed->isTimeValid() &&
        (!m_timeFactory || !timed->restoreLogicalTime(m_timeFactory.get()) || !timed->valid())) {
      m_logger->logMessage("LRC.dispatchIncomingMessage", Logger::SEVERITY_WARNING, m_strings, ltxt::BAD_TIME,
                           static_cast<unsigned>(message->getType()));
      return;
    }
  }
  std::unique_ptr<TSmessage> owned(static_cast<TSmessage*>(message.release()));
  TimeMgrLRC* time = m_stack->timeManager();
  if (owned->isTSO() && time) {
    owned->disableAsyncDelivery();
    // Kept by a constrained federate until its time is granted; handed back otherwise, for
    // receive order.
    owned = time->scheduleTSOmessage(std::move(owned));
    if (!owned) return;
  }
  if (owned->getType() == 75) {
    if (OMmgrLRC* objects = m_stack->objectManager()) objects->removeObjectInstance(std::move(owned));
    return;
  }
  queueCallback(std::move(owned));
}

void LRC::dropUnjoined(const RTImessage& message) {
  // The first since the resign is said at once, whatever follows; a burst is summed up later.
  if (m_droppedUnjoined.fetch_add(1) != 0) return;
  std::wstring at;
  if (const auto* timed = dynamic_cast<const TSmessage*>(&message))
    if (const hlaapi::LogicalTime* time = timed->getLogicalTime()) {
      try {
        at = time->toString();
      } catch (...) {
      }
    }
  m_logger->logMessageW("LRC.dispatchIncomingMessage", Logger::SEVERITY_WARNING, m_strings, ltxt::DATA_AFTER_RESIGN,
                        message.getType(), message.getSourceFederate(), at.empty() ? L"-" : at.c_str());
}

void LRC::reportDroppedUnjoined() {
  const unsigned dropped = m_droppedUnjoined.exchange(0);
  if (dropped > 1)
    m_logger->logMessage("LRC.dispatchIncomingMessage", Logger::SEVERITY_WARNING, m_strings,
                         ltxt::DATA_AFTER_RESIGN_COUNT, dropped);
}

void LRC::dispatchIncomingMessage(std::unique_ptr<RTImessage> message) {
  if (!message) return;
  // Reflections kept until their instance's discovery and scope go on as soon as these came:
  // ahead of this message (a grant it brings releases them in time order), and behind it (it
  // may be the discovery).
  OMmgrLRC* objects = m_stack->objectManager();
  if (objects) {
    objects->releaseParkedReflections();
    objects->dropExpiredHeldUpdates();
  }
  struct ReleaseParked {
    OMmgrLRC* objects;
    ~ReleaseParked() {
      if (objects) objects->releaseParkedReflections();
    }
  } releaseAfter{objects};
  const unsigned type = message->getType();
  if (isCrcOnly(*message) && !isFromCRC(*message)) {
    const std::string from = message->getSender().toString();
    m_logger->logMessage("LRC.dispatchIncomingMessage", Logger::SEVERITY_WARNING, m_strings,
                         ltxt::DROPPED_NOT_FROM_CRC, type, from.c_str());
    return;
  }
  // While a save or restore is under way its filter sees every message first: it holds back or
  // drops what the federate must not meet now, and counts the save-begun notices.
  // Replies and loss notices always pass, and never wait for the state mutex: a blocking
  // request holds it while it waits for its reply.
  if (m_saveRestoreActive.load() && type != 4 && type != 5 && type != 14) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (m_saveRestore && !m_saveRestore->filterIncomingMessage(message)) return;
  }
  switch (type) {
    case 4:
      handleConnectionLostNotice(std::move(message));
      return;
    case 5:
    case 14:
      if (!storeReply(message))
        m_logger->logMessage("LRC.dispatchIncomingMessage", Logger::SEVERITY_WARNING, m_strings,
                             ltxt::UNEXPECTED_REPLY, type);
      return;
    case 12:
      // Also to a federate that has not joined, and during a save or restore.
      if (!m_connected.load()) return;
      message->enableDeliveryInSaving();
      message->enableDeliveryInRestoring();
      queueCallback(std::move(message));
      return;
    case 15:
      OtherFederatesJoined(static_cast<const MsgRawData&>(*message));
      return;
    case 164:
      // Taken at once: what follows from the central component may use what it adds.
      federationFddGrown(static_cast<const MsgRawData&>(*message));
      return;
    case 17:
      OtherFederateResigned(static_cast<const MsgRawData&>(*message));
      return;
    case 19:
    case 66:
    case 68:
    case 86:
    case 92:
    case 95:
    case 116:
    case 135:
      // Pure callbacks: delivered as the sender flagged them.
      if (m_joined.load()) queueCallback(std::move(message));
      return;
    case 65:
    case 67:
    case 70:
    case 71:
    case 72:
    case 82:
    case 83:
    case 91:
    case 94:
    case 98:
    case 99:
    case 100:
    case 103:
    case 106:
    case 107:
    case 108:
    case 114:
    case 117:
    case 130:
    case 132:
    case 133:
    case 201:
    case 203:
      dispatchToObjects(std::move(message));
      return;
    case 128:
    case 129:
    case 131:
      // Region messages reach only a federate that has data distribution management.
      if (DDM* ddm = m_stack->ddm()) {
        if (type == 128)
          ddm->regionsUpdated(std::move(message));
        else if (type == 129)
          ddm->updateRegionSetReceived(std::move(message));
        else
          ddm->defaultUpdateRegionReceived(std::move(message));
      }
      return;
    case 87:
    case 88:
      // A reflection that comes before its instance's discovery waits for it.
      if (objects && !objects->admitReflection(message)) return;
      queueTimed(std::move(message));
      return;
    case 89:
    case 136:
      // Judged by its regions now, however late it is delivered.
      if (objects) objects->judgeInteraction(static_cast<MsgInteraction&>(*message));
      queueTimed(std::move(message));
      return;
    case 75:
      queueTimed(std::move(message));
      return;
    case 58:
    case 59:
      queueRegistrationAdvisory(std::move(message));
      return;
    case 20:
      SyncPointAnnounced(std::move(message));
      return;
    case 22:
      FedexSynchronized(std::move(message));
      return;
    case 56:
    case 57:
    case 165:
    case 189:
    case 191:
    case 193:
    case 195:
    case 197:
    case 199:
      dispatchToDeclarations(std::move(message));
      return;
    case 119:
    case 126:
    case 127:
    case 166:
      dispatchToTimeManager(std::move(message));
      return;
    case 151:
      listConfParams(std::move(message));
      return;
    case 180:
      reportFedInfo(std::move(message));
      return;
    case 187:
      listSyncPoints(std::move(message));
      return;
    case 140:
    case 141:
    case 142:
    case 143:
    case 144:
    case 145:
    case 146:
    case 148:
    case 149:
    case 150:
      if constexpr (kHasMom) {
        dispatchToMom(std::move(message));
        return;
      }
      // The 2000 interface has no MOM: no handler.
      break;
    case 24:
      saveFederate(std::move(message));
      return;
    case 26:
      // Only the last awaited save-begun notice gets here, or one that came early.
      saveBegunByAllFeds(std::move(message));
      return;
    case 29:
      fedexSaved(std::move(message));
      return;
    case 30:
      fedexNotSaved(std::move(message));
      return;
    case 33:
      message->enableDeliveryInSaving();
      if (m_joined.load()) queueCallback(std::move(message));
      return;
    case 35:
    case 36:
      if (m_joined.load()) queueCallback(std::move(message));
      return;
    case 37:
      prepareToRestoreFederate(std::move(message));
      return;
    case 39:
    case 47:
      message->enableDeliveryInRestoring();
      if (m_joined.load()) queueCallback(std::move(message));
      return;
    case 43:
      fedexRestored(std::move(message));
      return;
    case 44:
      fedexNotRestored(std::move(message));
      return;
    case 138: {
      std::lock_guard<std::mutex> lock(m_stateMutex);
      m_resignDirective = static_cast<const MsgLong&>(*message).getValue();
      return;
    }
    case 147: {
      // The 2000 interface takes the auto-provide switch from the join only.
      if constexpr (kApi2000) break;
      std::lock_guard<std::mutex> lock(m_stateMutex);
      m_switchAutoProvide = static_cast<const MsgLong&>(*message).getValue() != 0;
      return;
    }
    default:
      break;
  }
  m_logger->logMessage("LRC.dispatchIncomingMessage", Logger::SEVERITY_WARNING, m_strings, ltxt::NO_HANDLER, type);
}

}  // namespace zorv
