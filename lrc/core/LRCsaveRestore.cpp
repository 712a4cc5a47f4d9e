// Federation save and restore on the federate side: the services, the CRC's messages on the
// input thread, and the callbacks. The CRC coordinates; participants tell each other when they
// have begun; the federate's whole state travels to the CRC as its image and comes back for a
// restore, with a copy of the state before the restore kept for the rollback.
#include <memory>
#include <string>
#include <vector>

#include "hla/types/HandleFriends.h"
#include "lrc/core/FaultMgrLRC.h"
#include "lrc/core/FederateCalls.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/core/SaveRestoreLRC.h"
#include "lrc/core/TimeMgrLRC.h"
#include "lrc/mom/MOM_LRC.h"
#include "messages/MsgBasic.h"
#include "messages/MsgDeleteObject.h"
#include "messages/MsgName.h"
#include "messages/MsgQueue.h"
#include "messages/MsgRawData.h"
#include "messages/RTImessageFactory.h"
#include "runtime/CRC32.h"
#include "runtime/Logger.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

// The 2000 interface has no abort services, and no exceptions of their own.
namespace {

std::wstring handleText(std::uint32_t federate) {
  return hlaapi::FederateHandleFriend::create(federate).toString();
}

// The end of a save or restore: the callbacks held back for it go again once its last callback
// has been delivered, however that delivery ends.
struct SaveRestoreEnd {
  MsgQueue* queue;
  unsigned flag;
  // MOM is told as soon as the object is built, before the last callback is delivered; the mask is
  // lifted only in the destructor, after it.
  SaveRestoreEnd(MsgQueue* q, unsigned f, MOM_LRC* mom) : queue(q), flag(f) {
    if constexpr (kHasMom) {
      if (mom) mom->FederateNowActive();
    } else {
      (void)mom;
    }
  }
  ~SaveRestoreEnd() { queue->removeFromMask(flag); }
  // A copy would lift the mask a second time, and the first time too early.
  SaveRestoreEnd(const SaveRestoreEnd&) = delete;
  SaveRestoreEnd& operator=(const SaveRestoreEnd&) = delete;
};

}  // namespace

// ---- sending ----

bool LRC::sendToCRC(RTImessage& message) {
  // Handle 0 addresses the CRC.
  message.addDestination(0u);
  return m_factory->send(&message, m_factory->getFederationID());
}

// Sends a bare event whose meaning lies in its type number. As used below, 28 says that this
// federate's save failed, 41 that its restore is complete and 42 that its restore failed; 31 and
// 45 ask for an abort, 32 and 46 for a status.
bool LRC::sendBasicToCRC(unsigned type) {
  MsgBasic message(static_cast<MsgBasic::MessageType>(type), m_factory->getFederationID(), m_factory->getFederateID());
  return sendToCRC(message);
}

// Returns null after logging and leaves it to the caller to tell the CRC. The callers hold their
// lock across this call, so the size taken first still fits the state that save writes.
std::unique_ptr<MsgRawData> LRC::buildImageMessage(const char* source) {
  const std::uint32_t size = savedSize();
  // The image travels in one message: one too large cannot be saved, never cut short.
  if (size > RTImessageFactory::kMaxPackedSize - RTImessage::kHeaderSize - MsgRawData::kFixedSize) {
    m_logger->logMessage(source, Logger::SEVERITY_ERROR, m_strings, ltxt::IMAGE_TOO_LARGE, size,
                         RTImessageFactory::kMaxPackedSize);
    return nullptr;
  }
  auto message = std::make_unique<MsgRawData>(MsgRawData::TYPE_27, size, nullptr);
  // The message is created with room for the image, and save writes straight into it. save can
  // return 0 or a negated size on failure, so only the exact size counts as written.
  if (!message->valid() || message->getDataLength() != size ||
      (size != 0 && save(message->getData(), size) != size)) {
    m_logger->logMessage(source, Logger::SEVERITY_ERROR, m_strings, ltxt::IMAGE_NOT_WRITTEN);
    return nullptr;
  }
  return message;
}

// ---- save services ----

void LRC::requestFederationSave(const std::wstring& label, const hlaapi::LogicalTime* time) {
  if (const std::wstring refusal = nameTooLong(L"save label", label); !refusal.empty())
    throw hlaapi::RTIinternalError(refusal);
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    NotDisconnectedResignedSavingRestoring();
    // The result of checkSentTime is not used: a time it refuses can stop the request only by an
    // exception. Without a time there is nothing to check.
    if (time) {
      TimeMgrLRC* manager = m_stack->timeManager();
      if (manager) manager->checkSentTime(*time);
    }
  }
  // The request goes out after the state mutex is released, as in the other services here.
  MsgFedexSave request(MsgFedexSave::TYPE_23, label, 0, time);
  if (!sendToCRC(request)) throwInternal(ltxt::INTERNAL_ERROR);
}

void LRC::federateSaveBegun() {
  std::vector<std::uint32_t> others;
  std::uint32_t id = 0;
  {
    std::unique_lock<std::mutex> lock = lockJoined();
    if (m_restoring.load()) throw hlaapi::RestoreInProgress(text(ltxt::RESTORE_IN_PROGRESS));
    // A save object alone is not enough. saveFederate creates it when the CRC's message arrives,
    // perhaps long before a constrained federate reaches the save time; m_saving is set only when
    // the initiate callback is delivered.
    if (!m_saving.load() || !m_saveRestore || !m_saveRestore->isSave())
      throw hlaapi::SaveNotInitiated(text(ltxt::SAVE_RESTORE_STATE));
    if (!m_saveRestore->begin()) throwInternal(ltxt::SAVE_RESTORE_STATE);
    // The handles are copied under the lock, so that the notice can be addressed and sent without
    // it. This federate leaves itself out.
    for (std::uint32_t k = 0; k < m_saveRestore->getParticipantCount(); ++k) {
      const std::uint32_t federate = m_saveRestore->getParticipantId(k);
      if (federate != m_federateHandle) others.push_back(federate);
    }
    id = m_saveRestore->id();
  }
  // The participant list holds the CRC as handle 0: it always hears the notice.
  MsgBasic notice(MsgBasic::TYPE_26, m_factory->getFederationID(), m_factory->getFederateID());
  // The tag names the save, so that a receiver whose own initiation has not arrived yet can keep
  // the notice and match it later.
  notice.requestTag = id;
  notice.addDestinations(others);
  if (!m_factory->send(&notice, m_factory->getFederationID())) throwInternal(ltxt::INTERNAL_ERROR);
}

// A successful save ends in one of two ways. If all notices are in, the image is built and sent
// here; if not, the method returns and saveBegunByAllFeds sends it when the last notice comes.
void LRC::federateSaveComplete(bool success) {
  std::unique_ptr<MsgRawData> image;
  {
    std::unique_lock<std::mutex> lock = lockJoined();
    if (m_restoring.load()) throw hlaapi::RestoreInProgress(text(ltxt::RESTORE_IN_PROGRESS));
    // complete changes the object's state, so it stands last, after the tests that it is a save at
    // all. It must also run before mustWait is asked: whichever comes second, the completion or
    // the last notice, then finds both conditions met and sends the image.
    if (!m_saveRestore || !m_saveRestore->isSave() || !m_saveRestore->complete(success))
      throw hlaapi::FederateHasNotBegunSave(text(ltxt::SAVE_RESTORE_STATE));
    if (success) {
      // The image leaves when the last save-begun notice arrives.
      if (m_saveRestore->mustWait()) return;
      image = buildImageMessage("LRC.federateSaveComplete");
      if (!image) {
        // The CRC hears that this federate cannot save, so that the federation is not saved.
        lock.unlock();
        sendBasicToCRC(28);
        throwInternal(ltxt::IMAGE_NOT_WRITTEN);
      }
    }
  }
  // A failed save has no image to send and does not wait for the other participants' notices.
  if (!success) {
    if (!sendBasicToCRC(28)) throwInternal(ltxt::INTERNAL_ERROR);
    return;
  }
  if (!sendToCRC(*image)) throwInternal(ltxt::INTERNAL_ERROR);
}

void LRC::abortFederationSave() {
  {
    std::unique_lock<std::mutex> lock = lockJoined();
    if (!m_saving.load()) {
#if ZORV_API == 2000
      throwInternal(ltxt::SAVE_RESTORE_STATE);
#else
      throw hlaapi::SaveNotInProgress(text(ltxt::SAVE_RESTORE_STATE));
#endif
    }
  }
  // This only asks for the abort. The local save stays in place, with its callbacks still held,
  // until the CRC's answer is handled.
  if (!sendBasicToCRC(31)) throwInternal(ltxt::INTERNAL_ERROR);
}

void LRC::queryFederationSaveStatus() {
  {
    std::unique_lock<std::mutex> lock = lockJoined();
    if (m_restoring.load()) throw hlaapi::RestoreInProgress(text(ltxt::RESTORE_IN_PROGRESS));
  }
  // The answer comes back as a message of type 33 and reaches the federate through
  // callbackFederationSaveStatusResponse.
  if (!sendBasicToCRC(32)) throwInternal(ltxt::INTERNAL_ERROR);
}

// ---- save: the CRC's messages (input thread) ----

void LRC::saveFederate(std::unique_ptr<RTImessage> message) {
  // A federate set up without save and restore answers with a failure at once and creates no save
  // object.
  if (!m_stack->useSaveRestore()) {
    sendBasicToCRC(28);
    return;
  }
  auto& initiate = static_cast<MsgFedexSave&>(*message);
  bool waits = false;
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_joined.load()) return;
    // One object serves both saves and restores, so a new save is refused while either is still
    // being wound up.
    if (m_saveRestore) {
      m_logger->logMessage("LRC.saveFederate", Logger::SEVERITY_ERROR, m_strings, ltxt::SAVE_RESTORE_STATE);
      return;
    }
    TimeMgrLRC* time = m_stack->timeManager();
    const bool constrained = time && time->isConstrained();
    if (initiate.isTimeValid()) {
      if (!m_timeFactory || !initiate.restoreLogicalTime(m_timeFactory.get()) || !initiate.valid()) {
        m_logger->logMessage("LRC.saveFederate", Logger::SEVERITY_WARNING, m_strings, ltxt::BAD_TIME, 24u);
        return;
      }
      // A constrained federate is initiated once a grant has brought it to the save time.
      waits = constrained && !time->reached(*initiate.getLogicalTime());
    }
    // A constrained federate meets a save without a time only while it advances, even when it
    // takes receive-order messages at any time. A save at a time is released at the grant that
    // reaches it, for the federate to meet there: held on, it would wait for an advance past
    // the save time.
    if (constrained && !initiate.isTimeValid()) initiate.disableAsyncDelivery();
    std::vector<std::uint32_t> participants;
    for (unsigned k = 0; k < initiate.getParticipantCount(); ++k) participants.push_back(initiate.getParticipant(k));
    m_saveRestore = std::make_unique<SaveRestoreLRC>(m_federateHandle, m_stack, initiate.getLabel(), participants);
    // The identity must be set before takeEarlyBegun runs, which compares the stored notices with
    // it.
    m_saveRestore->setId(saveIdentity(initiate));
    // This flag follows the life of the save object: set when it is created, cleared in
    // endSaveRestore when it is destroyed.
    m_saveRestoreActive = true;
    takeEarlyBegun();
    if (waits) {
      // The timed-save lock is taken inside the state mutex here. Code that needs both must keep
      // this order; endSaveRestore takes them one after the other, never nested the other way.
      std::lock_guard<std::mutex> timed(m_timedSaveLock);
      m_timedSave = std::move(message);
      return;
    }
  }
  queueCallback(std::move(message));
}

// Hands over the waiting initiation once a grant reaches its time. For a save at 10, a grant to 8
// returns null and leaves the message waiting, while a grant to 10 or 12 moves it out. The member
// is then empty, so the same save cannot be handed over twice.
std::unique_ptr<RTImessage> LRC::timedSaveDue(const hlaapi::LogicalTime& granted) {
  std::lock_guard<std::mutex> lock(m_timedSaveLock);
  if (!m_timedSave) return nullptr;
  const auto& initiate = static_cast<const MsgFedexSave&>(*m_timedSave);
  if (!initiate.getLogicalTime() || granted < *initiate.getLogicalTime()) return nullptr;
  return std::move(m_timedSave);
}

void LRC::saveBegunByAllFeds(std::unique_ptr<RTImessage> notice) {
  std::unique_ptr<MsgRawData> image;
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_joined.load()) return;
    if (!m_saveRestore || !m_saveRestore->isSave()) {
      // A notice that names its save may be early: it waits for the initiation, which tells
      // whether it belongs to that save. One that names none can only be late: a race, not a
      // fault.
      if (notice && notice->requestTag != 0 && notice->getSourceFederate() != 0) {
        // The list is bounded: when it is full, the oldest notice makes room for the new one.
        if (m_earlyBegun.size() >= kEarlyBegunLimit) m_earlyBegun.erase(m_earlyBegun.begin());
        m_earlyBegun.emplace_back(notice->getSourceFederate(), notice->requestTag);
        m_logger->logMessage("LRC.saveBegunByAllFeds", Logger::SEVERITY_DEBUG, m_strings, ltxt::SAVE_BEGUN_EARLY,
                             notice->getSourceFederate());
        return;
      }
      m_logger->logMessage("LRC.saveBegunByAllFeds", Logger::SEVERITY_INFORMATION, m_strings,
                           ltxt::SAVE_BEGUN_AFTER_SAVE);
      return;
    }
    // The image goes out from here only if this federate has already completed its own part and no
    // notice is outstanding. Otherwise federateSaveComplete or a later notice takes care of it.
    if (!m_saveRestore->hasCompleted() || m_saveRestore->mustWait()) return;
    image = buildImageMessage("LRC.saveBegunByAllFeds");
  }
  // The send happens outside the mutex. If the image could not be built, the CRC still gets an
  // answer, so that it does not wait for this federate.
  if (image)
    sendToCRC(*image);
  else
    sendBasicToCRC(28);
}

// Uses the CRC's tag if the initiation has one, and otherwise a checksum of the label. A checksum
// of 0 becomes 1, because a tag of 0 means in saveBegunByAllFeds that a notice names no save.
std::uint32_t LRC::saveIdentity(const RTImessage& initiation) {
  if (initiation.requestTag != 0) return initiation.requestTag;
  const std::wstring& label = static_cast<const MsgFedexSave&>(initiation).getLabel();
  CRC32 crc;
  const std::uint32_t key = crc.calc(label.data(), static_cast<unsigned>(label.size() * sizeof(wchar_t)));
  return key != 0 ? key : 1;
}

// Runs under the state mutex, once the new save has its identity. With save 77 and the stored
// notices (5, 77) and (6, 12), federate 5 is marked as begun and the other notice is counted as
// dropped. The list is emptied either way, so nothing is carried into a later save.
void LRC::takeEarlyBegun() {
  std::uint32_t dropped = 0;
  for (const auto& [federate, id] : m_earlyBegun) {
    if (id == m_saveRestore->id())
      m_saveRestore->begun(federate);
    else
      ++dropped;
  }
  m_earlyBegun.clear();
  if (dropped != 0)
    m_logger->logMessage("LRC.saveFederate", Logger::SEVERITY_INFORMATION, m_strings, ltxt::SAVE_BEGUN_EARLY_DROPPED,
                         dropped);
}

// Winds up a save or restore: drops an initiation still waiting for its time, stops the filter,
// passes on the messages held meanwhile, and then destroys the object. The caller must not hold
// the state mutex.
void LRC::endSaveRestore() {
  {
    std::lock_guard<std::mutex> timed(m_timedSaveLock);
    m_timedSave.reset();
  }
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_saveRestore) return;
    // The filter stops before the queue is drained; if it went on holding messages, those passed
    // on below could be held again.
    m_saveRestore->stopFilterIncomingMessages();
  }
  for (;;) {
    std::unique_ptr<RTImessage> held;
    {
      std::lock_guard<std::mutex> lock(m_stateMutex);
      // The mutex is free while a message is dispatched, so the object may be gone by the next
      // round.
      if (!m_saveRestore) return;
      held = m_saveRestore->readMessage();
      // The object is destroyed under the same lock that found its queue empty, so no held message
      // is lost between the two steps.
      if (!held) {
        m_saveRestore.reset();
        m_saveRestoreActive = false;
        return;
      }
    }
    // Dispatching must happen without the state mutex: handlers such as saveFederate lock it
    // themselves, and a std::mutex cannot be locked twice by one thread.
    dispatchIncomingMessage(std::move(held));
  }
}

void LRC::fedexSaved(std::unique_ptr<RTImessage> message) {
  bool ours = false;
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // Only a save that this federate has itself completed can end as saved.
    ours = m_saveRestore && m_saveRestore->isSave() && m_saveRestore->hasCompleted();
  }
  if (!ours) {
    m_logger->logMessage("LRC.fedexSaved", Logger::SEVERITY_ERROR, m_strings, ltxt::SAVE_RESTORE_STATE);
    return;
  }
  // Callbacks flagged for holding are still masked at this point, and the mask is lifted only by
  // the delivery of this very callback. The mark lets it through; without it, it could be held
  // back by the mask it is meant to lift.
  message->enableDeliveryInSaving();
  // The closing callback is queued before endSaveRestore passes on the held messages, so callbacks
  // that arise from them line up behind it.
  if (m_joined.load()) queueCallback(std::move(message));
  endSaveRestore();
}

void LRC::fedexNotSaved(std::unique_ptr<RTImessage> message) {
  if (!m_stack->useSaveRestore()) return;
  bool exists = false;
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    exists = m_saveRestore && m_saveRestore->isSave();
  }
  message->enableDeliveryInSaving();
  // The callback is queued even if no save object exists. callbackFederationNotSaved decides by
  // m_saving whether the federate hears of it.
  if (m_joined.load()) queueCallback(std::move(message));
  if (exists) endSaveRestore();
}

// ---- restore services ----

void LRC::requestFederationRestore(const std::wstring& label) {
  if (const std::wstring refusal = nameTooLong(L"save label", label); !refusal.empty())
    throw hlaapi::RTIinternalError(refusal);
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    NotDisconnectedResignedSavingRestoring();
    if (m_restoreRequested.load()) throwInternal(ltxt::RESTORE_PENDING);
    // Set before sending, under the lock that tested it, so that two threads cannot both get a
    // request through. It is cleared by the CRC's result, by the start of the restore, by a failed
    // restore, or just below if the send fails.
    m_restoreRequested = true;
  }
  MsgName request(MsgName::TYPE_34, label, m_factory->getFederationID(), m_factory->getFederateID());
  if (!sendToCRC(request)) {
    m_restoreRequested = false;
    throwInternal(ltxt::INTERNAL_ERROR);
  }
}

void LRC::federateRestoreComplete(bool success) {
  {
    std::unique_lock<std::mutex> lock = lockJoined();
    if (m_saving.load()) throw hlaapi::SaveInProgress(text(ltxt::SAVE_IN_PROGRESS));
    if (!m_saveRestore || m_saveRestore->isSave() || !m_saveRestore->complete(success))
      throw hlaapi::RestoreNotRequested(text(ltxt::SAVE_RESTORE_STATE));
  }
  // The copy for the rollback is kept for now, because another federate may still fail;
  // fedexRestored drops it.
  if (success) {
    if (!sendBasicToCRC(41)) throwInternal(ltxt::INTERNAL_ERROR);
    return;
  }
  m_logger->logMessage("LRC.federateRestoreComplete", Logger::SEVERITY_ERROR, m_strings, ltxt::RESTORE_NOT_COMPLETE);
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // The old state is back before the CRC hears of the failure.
    rollBack();
  }
  if (!sendBasicToCRC(42)) throwInternal(ltxt::INTERNAL_ERROR);
}

void LRC::abortFederationRestore() {
  {
    std::unique_lock<std::mutex> lock = lockJoined();
    if (!m_restoring.load()) {
#if ZORV_API == 2000
      throwInternal(ltxt::SAVE_RESTORE_STATE);
#else
      throw hlaapi::RestoreNotInProgress(text(ltxt::SAVE_RESTORE_STATE));
#endif
    }
  }
  // As with a save, this is only a request: m_restoring stays set until the CRC's closing message
  // is delivered.
  if (!sendBasicToCRC(45)) throwInternal(ltxt::INTERNAL_ERROR);
}

void LRC::queryFederationRestoreStatus() {
  {
    std::unique_lock<std::mutex> lock = lockJoined();
    if (m_saving.load()) throw hlaapi::SaveInProgress(text(ltxt::SAVE_IN_PROGRESS));
  }
  if (!sendBasicToCRC(46)) throwInternal(ltxt::INTERNAL_ERROR);
}

// ---- restore: the copy and the rollback (state mutex held) ----

void LRC::rollBack() {
  // Puts the federate back to the copy taken before the restore. If there is no copy, the state is
  // left as it is, so the failure paths can call this without knowing whether one was made.
  if (!m_saveRestore) return;
  const char* copy = nullptr;
  const std::uint32_t size = m_saveRestore->getResCopy(copy);
  if (copy && size != 0) {
    // The handle goes back along with the state. If an image had turned handle 3 into 7, then
    // before is 7 here, the copy brings back 3, and changeFederateHandle passes 3 on.
    const std::uint32_t before = m_federateHandle;
    if (!restore(copy, size))
      m_logger->logMessage("LRC.rollBack", Logger::SEVERITY_ERROR, m_strings, ltxt::ROLLBACK_FAILED);
    if (m_federateHandle != before) changeFederateHandle(m_federateHandle);
  }
  // The bytes belong to m_saveRestore and are read in place by restore, so they may be freed only
  // after it has returned.
  m_saveRestore->deleteResCopy();
}

bool LRC::restoreKeepingCopy(const void* data, std::uint32_t length) {
  if (!m_saveRestore) return false;
  const std::uint32_t size = savedSize();
  void* copy = m_saveRestore->allocateResCopyBuffer(size);
  // A copy that cannot be written is only a warning, and the restore goes ahead without it. The
  // exact comparison also catches a null buffer, for which save returns a negated size.
  if (save(copy, size) != size) {
    m_logger->logMessage("LRC.callbackInitiateFederateRestore", Logger::SEVERITY_WARNING, m_strings,
                         ltxt::IMAGE_NOT_WRITTEN);
    m_saveRestore->deleteResCopy();
  }
  // Remembered because restore overwrites the member, and the factory and fault manager need
  // telling only if the handle really changed.
  const std::uint32_t before = m_federateHandle;
  if (restore(data, length)) {
    if (m_federateHandle != before) changeFederateHandle(m_federateHandle);
    return true;
  }
  m_logger->logMessage("LRC.callbackInitiateFederateRestore", Logger::SEVERITY_ERROR, m_strings,
                       ltxt::IMAGE_NOT_RESTORED);
  rollBack();
  return false;
}

// restore has already set m_federateHandle; this brings the others into line. sendBasicToCRC takes
// its sender from the factory, so later messages go out under the new handle. A fault manager that
// refuses the change is logged, and the restore is not undone for it.
void LRC::changeFederateHandle(std::uint32_t federate) {
  m_factory->setFederateID(federate);
  if (FaultMgrLRC* faults = m_stack->faultManager()) {
    const std::uint32_t rc = faults->changeFederate(m_federationHandle, federate);
    if (rc != 0)
      m_logger->logMessage("LRC.changeFederateHandle", Logger::SEVERITY_ERROR, m_strings, ltxt::HANDLE_NOT_CHANGED,
                           federate, rc);
  }
}

// ---- restore: the CRC's messages (input thread) ----

void LRC::prepareToRestoreFederate(std::unique_ptr<RTImessage> message) {
  if (!m_stack->useSaveRestore()) {
    sendBasicToCRC(42);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_joined.load()) return;
    if (m_saveRestore) {
      m_logger->logMessage("LRC.prepareToRestoreFederate", Logger::SEVERITY_ERROR, m_strings,
                           ltxt::SAVE_RESTORE_STATE);
      return;
    }
    // The label is stored now because the later message with the image carries only raw data;
    // callbackInitiateFederateRestore reads it back from this object.
    m_saveRestore =
        std::make_unique<SaveRestoreLRC>(m_federateHandle, m_stack, static_cast<const MsgName&>(*message).name);
    m_saveRestoreActive = true;
  }
  queueCallback(std::move(message));
}

void LRC::fedexRestored(std::unique_ptr<RTImessage> message) {
  bool ours = false;
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    ours = m_saveRestore && !m_saveRestore->isSave() && m_saveRestore->hasCompleted();
    // The whole federation is restored, so there is nothing left to roll back to and the copy can
    // go.
    if (ours) m_saveRestore->deleteResCopy();
  }
  if (!ours) {
    m_logger->logMessage("LRC.fedexRestored", Logger::SEVERITY_ERROR, m_strings, ltxt::SAVE_RESTORE_STATE);
    return;
  }
  // This lets the closing callback pass the mask set when the restore began, which only its own
  // delivery lifts.
  message->enableDeliveryInRestoring();
  if (m_joined.load()) queueCallback(std::move(message));
  endSaveRestore();
}

void LRC::fedexNotRestored(std::unique_ptr<RTImessage> message) {
  if (!m_stack->useSaveRestore()) return;
  bool exists = false;
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    exists = m_saveRestore && !m_saveRestore->isSave();
    // The rollback comes first, so that the federate learns of the failure with its old state in
    // place and the held messages are then dispatched against that state.
    if (exists) rollBack();
  }
  message->enableDeliveryInRestoring();
  if (m_joined.load()) queueCallback(std::move(message));
  if (exists) endSaveRestore();
}

// ---- callbacks ----

bool LRC::dispatchSaveRestoreCallback(RTImessage* message) {
  // The casts rest on the type number alone, so each number must stay paired with the class its
  // messages are built as.
  switch (message->getType()) {
    case 24:
      return callbackInitiateFederateSave(static_cast<MsgFedexSave*>(message));
    case 29:
      return callbackFederationSaved(message);
    case 30:
      return callbackFederationNotSaved(static_cast<MsgLong*>(message));
    case 33:
      return callbackFederationSaveStatusResponse(static_cast<MsgRawData*>(message));
    case 35:
      return callbackRequestFederationRestoreResult(static_cast<MsgName*>(message), true);
    case 36:
      return callbackRequestFederationRestoreResult(static_cast<MsgName*>(message), false);
    case 37:
      return callbackFederationRestoreBegun(static_cast<MsgName*>(message));
    case 39:
      return callbackInitiateFederateRestore(static_cast<MsgRawData*>(message));
    case 43:
      return callbackFederationRestored(message);
    case 44:
      return callbackFederationNotRestored(static_cast<MsgLong*>(message));
    case 47:
      return callbackFederationRestoreStatusResponse(static_cast<MsgRawData*>(message));
    default:
      return true;
  }
}

bool LRC::callbackInitiateFederateSave(MsgFedexSave* message) {
  // A second initiation during a save is ignored; it would otherwise send another acknowledgement
  // and call the federate again.
  if (m_saving.exchange(true)) return true;
  sendBasicToCRC(25);
  // From here on, callbacks with this flag stay queued until SaveRestoreEnd lifts the mask after
  // the closing callback.
  m_callbackQueue->addToMask(RTImessage::FLAG_HOLD_IN_SAVING);
  hlaapi::FederateAmbassador* ambassador = m_federateAmbassador;
  const std::wstring label = message->getLabel();
  const hlaapi::LogicalTime* time = message->isTimeValid() ? message->getLogicalTime() : nullptr;
  bool failed = false;
  deliver(
      SID_initiateFederateSave,
      [&] {
        try {
          if (time)
            ambassador->initiateFederateSave(label, *time);
          else
            ambassador->initiateFederateSave(label);
        } catch (const hlaapi::FederateInternalError&) {
          // The failure is noted and the exception passed on, so that deliver still sees it. The
          // flag is how the code after deliver learns what happened.
          failed = true;
          throw;
        }
      },
      [&] { return std::vector<std::wstring>{label}; });
  if (failed) {
    // m_saving and the mask stay set: the save ends for this federate only when the CRC's closing
    // message is delivered.
    sendBasicToCRC(28);
    return true;
  }
  if constexpr (kHasMom) {
    if (MOM_LRC* mom = m_mom.load()) mom->FederateSaveBegun();
  }
  return true;
}

bool LRC::callbackFederationSaved(RTImessage*) {
  // Clearing and testing in one step lets only one closing callback through. If no save was
  // initiated here, there is no mask to lift and the federate is told nothing.
  if (!m_saving.exchange(false)) return true;
  hlaapi::FederateAmbassador* ambassador = m_federateAmbassador;
  const SaveRestoreEnd end(m_callbackQueue.get(), RTImessage::FLAG_HOLD_IN_SAVING, m_mom.load());
  deliver(SID_federationSaved, [&] { ambassador->federationSaved(); }, [] { return std::vector<std::wstring>{}; });
  return true;
}

bool LRC::callbackFederationNotSaved(MsgLong* message) {
  // This also covers a federate whose timed save was still waiting: it was never asked to save, so
  // it does not hear that the save failed.
  if (!m_saving.exchange(false)) return true;
  hlaapi::FederateAmbassador* ambassador = m_federateAmbassador;
  const unsigned reason = message->getValue();
  const SaveRestoreEnd end(m_callbackQueue.get(), RTImessage::FLAG_HOLD_IN_SAVING, m_mom.load());
  deliver(
      SID_federationNotSaved,
      [&] { ambassador->federationNotSaved(static_cast<hlaapi::SaveFailureReason>(reason)); },
      [&] { return std::vector<std::wstring>{std::to_wstring(reason)}; });
  return true;
}

bool LRC::callbackFederationSaveStatusResponse(MsgRawData* message) {
  hlaapi::FederateHandleSaveStatusPairVector pairs;
  std::vector<std::wstring> texts;
  // The data is a flat list of handle and status pairs. Seven integers give three pairs, and the
  // odd one at the end is ignored.
  const unsigned count = message->getIntCount() / 2;
  for (unsigned k = 0; k < count; ++k) {
    unsigned federate = 0, status = 0;
    message->getInt(2 * k, federate);
    message->getInt(2 * k + 1, status);
    pairs.emplace_back(hlaapi::FederateHandleFriend::create(federate), static_cast<hlaapi::SaveStatus>(status));
    texts.push_back(handleText(federate));
    texts.push_back(std::to_wstring(status));
  }
  hlaapi::FederateAmbassador* ambassador = m_federateAmbassador;
  deliver(SID_federationSaveStatusResponse, [&] { ambassador->federationSaveStatusResponse(pairs); },
          [&] { return texts; });
  return true;
}

bool LRC::callbackRequestFederationRestoreResult(MsgName* message, bool succeeded) {
  // Either result settles the request, so the federate may ask again.
  m_restoreRequested = false;
  hlaapi::FederateAmbassador* ambassador = m_federateAmbassador;
  const std::wstring label = message->name;
  if (succeeded)
    deliver(SID_requestFederationRestoreSucceeded, [&] { ambassador->requestFederationRestoreSucceeded(label); },
            [&] { return std::vector<std::wstring>{label}; });
  else
    deliver(SID_requestFederationRestoreFailed, [&] { ambassador->requestFederationRestoreFailed(label); },
            [&] { return std::vector<std::wstring>{label}; });
  return true;
}

bool LRC::callbackFederationRestoreBegun(MsgName*) {
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // A repeated notice is dropped before it can add the mask or call the federate again.
    if (m_restoring.load()) return true;
    m_restoring = true;
    m_restoreRequested = false;
    if (m_saveRestore) m_saveRestore->begin();
  }
  m_callbackQueue->addToMask(RTImessage::FLAG_HOLD_IN_RESTORING);
  hlaapi::FederateAmbassador* ambassador = m_federateAmbassador;
  bool failed = false;
  deliver(
      SID_federationRestoreBegun,
      [&] {
        try {
          ambassador->federationRestoreBegun();
        } catch (const hlaapi::FederateInternalError&) {
          failed = true;
          throw;
        }
      },
      [] { return std::vector<std::wstring>{}; });
  if (failed) {
    {
      // Nothing has been restored at this stage, so the failure is recorded without a rollback.
      std::lock_guard<std::mutex> lock(m_stateMutex);
      if (m_saveRestore) m_saveRestore->complete(false);
    }
    sendBasicToCRC(42);
    return true;
  }
  sendBasicToCRC(38);
  if constexpr (kHasMom) {
    if (MOM_LRC* mom = m_mom.load()) mom->FederateRestoreBegun();
  }
  return true;
}

bool LRC::callbackInitiateFederateRestore(MsgRawData* message) {
  // The arrival of the image is acknowledged before it is checked; whether it could be used is
  // reported separately.
  sendBasicToCRC(40);
  std::wstring name;
  std::uint32_t handle = 0;
  std::wstring label;
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_joined.load()) return true;
    if (!m_saveRestore || m_saveRestore->isSave() || !m_restoring.load()) {
      m_logger->logMessage("LRC.callbackInitiateFederateRestore", Logger::SEVERITY_ERROR, m_strings,
                           ltxt::SAVE_RESTORE_STATE);
      return true;
    }
    label = m_saveRestore->label();
    if (!restoreKeepingCopy(message->getData(), message->getDataLength())) {
      m_saveRestore->complete(false);
      name.clear();
      handle = 0;
    } else {
      // The name and handle are read after the restore, so the federate is told those from the
      // image, which may differ from the ones it had. They are copied because the callback runs
      // without the mutex, leaving the federate free to call services that lock it.
      name = m_federateName;
      handle = m_federateHandle;
    }
  }
  // Handle 0 stands for the CRC and so can serve here as the mark of a failed restore.
  if (handle == 0) {
    sendBasicToCRC(42);
    return true;
  }
  hlaapi::FederateAmbassador* ambassador = m_federateAmbassador;
  const hlaapi::FederateHandle federate = hlaapi::FederateHandleFriend::create(handle);
  bool failed = false;
  deliver(
      SID_initiateFederateRestore,
      [&] {
        try {
          federate::initiateFederateRestore(*ambassador, label, name, federate);
        } catch (const hlaapi::FederateInternalError&) {
          failed = true;
          throw;
        }
      },
      [&] { return std::vector<std::wstring>{label, name, federate.toString()}; });
  if (failed) {
    {
      std::lock_guard<std::mutex> lock(m_stateMutex);
      // The mutex was free during the callback, so the object may have been destroyed meanwhile;
      // it is checked again before the rollback.
      if (m_saveRestore) {
        m_saveRestore->complete(false);
        rollBack();
      }
    }
    sendBasicToCRC(42);
  }
  return true;
}

bool LRC::callbackFederationRestored(RTImessage*) {
  if (!m_restoring.exchange(false)) return true;
  hlaapi::FederateAmbassador* ambassador = m_federateAmbassador;
  const SaveRestoreEnd end(m_callbackQueue.get(), RTImessage::FLAG_HOLD_IN_RESTORING, m_mom.load());
  deliver(SID_federationRestored, [&] { ambassador->federationRestored(); },
          [] { return std::vector<std::wstring>{}; });
  return true;
}

bool LRC::callbackFederationNotRestored(MsgLong* message) {
  // Cleared before the test below, because a restore can fail before it has begun here, and the
  // flag would then block later requests.
  m_restoreRequested = false;
  if (!m_restoring.exchange(false)) return true;
  hlaapi::FederateAmbassador* ambassador = m_federateAmbassador;
  const unsigned reason = message->getValue();
  const SaveRestoreEnd end(m_callbackQueue.get(), RTImessage::FLAG_HOLD_IN_RESTORING, m_mom.load());
  deliver(
      SID_federationNotRestored,
      [&] { ambassador->federationNotRestored(static_cast<hlaapi::RestoreFailureReason>(reason)); },
      [&] { return std::vector<std::wstring>{std::to_wstring(reason)}; });
  return true;
}

bool LRC::callbackFederationRestoreStatusResponse(MsgRawData* message) {
  hlaapi::FederateRestoreStatusVector statuses;
  std::vector<std::wstring> texts;
  // Each entry takes three integers: the handle before, the handle after and the status. Seven
  // integers give two entries, from positions 0 to 2 and 3 to 5, and the last is ignored.
  const unsigned count = message->getIntCount() / 3;
  for (unsigned k = 0; k < count; ++k) {
    unsigned before = 0, after = 0, status = 0;
    message->getInt(3 * k, before);
    message->getInt(3 * k + 1, after);
    message->getInt(3 * k + 2, status);
    statuses.emplace_back(hlaapi::FederateHandleFriend::create(before), hlaapi::FederateHandleFriend::create(after),
                          static_cast<hlaapi::RestoreStatus>(status));
    texts.push_back(handleText(before));
    texts.push_back(handleText(after));
    texts.push_back(std::to_wstring(status));
  }
  hlaapi::FederateAmbassador* ambassador = m_federateAmbassador;
  deliver(SID_federationRestoreStatusResponse, [&] { ambassador->federationRestoreStatusResponse(statuses); },
          [&] { return texts; });
  return true;
}

}  // namespace zorv
