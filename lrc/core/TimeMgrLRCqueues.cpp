// The time manager's three time-stamp-ordered queues: what enters and leaves them, the
// retraction of a sent message and the handling of another federate's retraction, and the
// time manager's block of the federate state ("TM SAVE").
#include <RTI/Exception.h>
#include <RTI/FederateAmbassador.h>

#include <cstring>
#include <vector>

#include "hla/types/HandleFriends.h"
#include "lrc/core/ApiExceptions.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/core/TimeMgrLRC.h"
#include "lrc/objects/KnownObjects.h"
#include "lrc/objects/OMmgrLRC.h"
#include "lrc/objects/ObjectInstanceLRC.h"
#include "messages/MsgBasic.h"
#include "messages/MsgDeleteObject.h"
#include "messages/RTImessageFactory.h"
#include "messages/TSmsgQueue.h"
#include "runtime/Logger.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

// Takes the first message of a list the queues filled.
std::unique_ptr<TSmessage> popFirst(RTIlist& list) {
  // The lists hold plain items, so the cast relies on the list having been filled from a
  // TSmsgQueue. Ownership moves into the pointer, which frees the message even if its handler
  // throws.
  return std::unique_ptr<TSmessage>(static_cast<TSmessage*>(list.popFirst()));
}

// Eight state flags, then one byte apiece for the GALT-defined flag, the last request type, the
// GALT qualifier and the closed grant: 8 + 4 = 12. save() and restore() must agree on this count
// and order.
constexpr std::uint32_t kFlagBytes = 12;

}  // namespace

// ---- entry ----

bool TimeMgrLRC::scheduleInnerTSOmessage(std::unique_ptr<TSmessage> message) {
  // On a false answer the message is still held by the parameter and is freed on return; the
  // caller does not get it back.
  if (!m_innerTsoQueue || !message) return false;
  if (!message->ownsLogicalTime() && !message->restoreLogicalTime(m_timeFactory)) return false;
  // write() is given a plain pointer, so ownership is let go after it succeeds. Releasing earlier
  // would leak a refused message; not releasing would free one that is still queued.
  if (!m_innerTsoQueue->write(message.get())) return false;
  message.release();
  return true;
}

// Takes the state mutex itself, so the caller must not hold it: a std::mutex locked twice by one
// thread is undefined behaviour.
bool TimeMgrLRC::storeRetractableTSOmessage(std::unique_ptr<TSmessage> message) {
  if (!m_retractableQueue || !message) return false;
  std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
  // Must come before the comparison below, which dereferences the least sendable time.
  if (!hasValues()) return false;
  // A sent message refers to its sender's time, which does not outlive the send: the kept one
  // owns a copy made from its own encoded time.
  if (!message->ownsLogicalTime() && !message->restoreLogicalTime(m_timeFactory)) return false;
  try {
    // A message at the least sendable time may already be delivered: it can no longer be
    // taken back.
    if (!(*message->getLogicalTime() > *m_leastSendableTime)) return false;
  } catch (const hlaapi::Exception&) {
    // A time that cannot be compared, for instance one of another implementation, counts as not
    // retractable.
    return false;
  }
  if (!m_retractableQueue->write(message.get())) return false;
  message.release();
  return true;
}

// Answers how many messages were removed, 0 also when the queue does not exist. The object manager
// is not told, whereas retract() cancels the deletion there as well.
unsigned TimeMgrLRC::dropInnerTSOmessage(std::uint64_t retractionHandle) {
  if (!m_innerTsoQueue) return 0;
  RTIlist gone;
  const unsigned n = m_innerTsoQueue->readAllWithRetractionId(retractionHandle, &gone);
  gone.deleteAll();
  return n;
}

// Drops kept messages up to and including the limit: with limit 10, those at 8 and 10 go and one
// at 12 stays. The queue must exist, as it is not tested for null.
void TimeMgrLRC::purgeRetractableQueue(const hlaapi::LogicalTime& limit) {
  if (m_retractableQueue->isEmpty()) return;
  RTIlist gone;
  m_retractableQueue->readAllTimeLessOrEqual(&limit, &gone);
  gone.deleteAll();
}

std::uint32_t TimeMgrLRC::countQueuedTSO() const { return m_tsoQueue ? m_tsoQueue->getMsgCount() : 0; }
std::uint32_t TimeMgrLRC::countRetractable() const {
  return m_retractableQueue ? m_retractableQueue->getMsgCount() : 0;
}
// Counts whatever the inner queue holds, without looking at message types.
std::uint32_t TimeMgrLRC::countDeferredDeletions() const {
  return m_innerTsoQueue ? m_innerTsoQueue->getMsgCount() : 0;
}

// ---- release ----

void TimeMgrLRC::dispatchTSO(std::unique_ptr<TSmessage> message) {
  // Type 75 goes to the object manager within this call, while the four types below wait in the
  // callback queue. Either way ownership moves on; a type with no handler is logged and freed on
  // return.
  switch (message->getType()) {
    case 75:
      removeObjectInstance(std::move(message));
      return;
    case 87:
    case 88:
    case 89:
    case 136:
      m_lrc->queueCallback(std::move(message));
      return;
    default:
      m_logger->logMessage("TimeMgrLRC.dispatchTSO", Logger::SEVERITY_WARNING, m_strings, ltxt::NO_HANDLER,
                           message->getType());
      return;
  }
}

// The same type 75 means different work by queue: from the TSO queue it removes an object
// instance, from the inner queue it completes a deletion that was deferred.
void TimeMgrLRC::dispatchTSOinner(std::unique_ptr<TSmessage> message) {
  switch (message->getType()) {
    case 75:
    case 76:
      completeDeferredObjectDeletion(std::move(message));
      return;
    default:
      m_logger->logMessage("TimeMgrLRC.dispatchTSOinner", Logger::SEVERITY_WARNING, m_strings, ltxt::NO_HANDLER,
                           message->getType());
      return;
  }
}

// The answer tells whether the TSO queue gave up a message. With limit 10, a TSO message at 12 and
// an inner deletion at 9, the deletion is completed and the answer is still false.
bool TimeMgrLRC::readTSOmessages(const hlaapi::LogicalTime& limit) {
  if (!m_tsoQueue || (m_tsoQueue->isEmpty() && m_innerTsoQueue->isEmpty())) return false;
  RTIlist taken;
  const bool any = m_tsoQueue->readAllTimeLessOrEqual(&limit, &taken) != 0;
  while (taken.getFirst()) dispatchTSO(popFirst(taken));
  // Runs after the dispatch above, so removals and callbacks up to the limit are handed on before
  // the deferred deletions up to that limit are completed.
  completeDeferredDeletions(limit);
  return any;
}

// Empties the TSO queue whatever the time stamps; the inner queue and its deferred deletions are
// left as they are.
bool TimeMgrLRC::readAllTSOmessages() {
  if (!m_tsoQueue) return false;
  RTIlist taken;
  const bool any = m_tsoQueue->readAll(&taken) != 0;
  while (taken.getFirst()) dispatchTSO(popFirst(taken));
  return any;
}

// Drains the caller's list, then completes deferred deletions up to the given time, in the same
// order as readTSOmessages().
void TimeMgrLRC::handleTSOlist(RTIlist& list, const hlaapi::LogicalTime& logicalTime) {
  while (list.getFirst()) dispatchTSO(popFirst(list));
  completeDeferredDeletions(logicalTime);
}

void TimeMgrLRC::completeDeferredDeletions(const hlaapi::LogicalTime& limit) {
  if (!m_innerTsoQueue || m_innerTsoQueue->isEmpty()) return;
  RTIlist taken;
  m_innerTsoQueue->readAllTimeLessOrEqual(&limit, &taken);
  while (taken.getFirst()) dispatchTSOinner(popFirst(taken));
}

// Selects by message type and not by time, so deletions still ahead of the logical time are
// completed too.
void TimeMgrLRC::readInnerTSOAllWithId(unsigned messageType) {
  if (!m_innerTsoQueue) return;
  RTIlist taken;
  m_innerTsoQueue->readAllWithId(messageType, &taken);
  while (taken.getFirst()) dispatchTSOinner(popFirst(taken));
}

// ---- retraction ----

void TimeMgrLRC::retract(std::uint64_t retractionHandle) {
  // Declared ahead of the locked block because the destinations are gathered, and the retraction
  // sent, after the mutex is released.
  const auto handle = static_cast<unsigned long long>(retractionHandle);
  RTIlist taken;
  std::vector<std::uint32_t> heldTold;
  {
    std::unique_lock<std::mutex> lock = startService();
    // The order of checks decides which exception the federate sees. Up to and including the
    // regulation check nothing has been taken from a queue.
    if (!m_factory->isValidRetractionId(handle))
      exceptions::invalidRetractionHandle(m_lrc->text(ltxt::INVALID_RETRACTION_HANDLE, handle));
    if (!m_regulating) throw hlaapi::TimeRegulationIsNotEnabled(m_lrc->text(ltxt::NOT_REGULATING));
    const unsigned n = m_retractableQueue->readAllWithRetractionId(handle, &taken);
    // Nothing is kept under this handle: the message was not stored, was purged as time moved on,
    // or has been retracted before.
    if (n == 0) throw hlaapi::MessageCanNoLongerBeRetracted(m_lrc->text(ltxt::CANNOT_RETRACT, handle));
    // A deletion has a second half on this side: the object's own removal waits in the inner queue
    // under the same handle, and both must be undone together.
    if (n == 1 && taken.getFirst() && static_cast<RTImessage*>(taken.getFirst())->getType() == 74) {
      RTIlist deferred;
      const unsigned inner = m_innerTsoQueue->readAllWithRetractionId(handle, &deferred);
      // Both queues have already given up their entries here, so they are freed before the throw,
      // and a second attempt with this handle finds nothing.
      if (inner != 1) {
        m_logger->logMessage("TimeMgrLRC.retract", Logger::SEVERITY_WARNING, m_strings, ltxt::DELETION_NOT_SINGLE,
                             handle);
        deferred.deleteAll();
        taken.deleteAll();
        throw hlaapi::MessageCanNoLongerBeRetracted(m_lrc->text(ltxt::CANNOT_RETRACT, handle));
      }
      // Read before the messages are freed, since the object's number comes from the taken
      // deletion.
      const std::uint32_t object = static_cast<MsgDeleteObject*>(taken.getFirst())->getObject();
      deferred.deleteAll();
      if (!cancelDeferredObjectDeletion(object)) {
        taken.deleteAll();
        throw hlaapi::RTIinternalError(m_lrc->text(ltxt::DELETION_NOT_CANCELLED, object));
      }
    }
    // Copies of an update held for receivers not announced yet: those still held never go, those
    // that went are taken back too.
    if (OMmgrLRC* objects = m_stack->objectManager()) heldTold = objects->retractHeldUpdates(handle);
  }
  Msg2Long retraction(Msg2Long::TYPE_127, handle);
  // Merges the receivers of the taken messages into one retraction. This reads the list without
  // emptying it, so it has to run before deleteAll().
  for (RTIlistItem* item = taken.getFirst(); item; item = item->m_next)
    retraction.addDestinations(*static_cast<RTImessage*>(item));
  for (std::uint32_t federate : heldTold) retraction.addDestination(federate);
  taken.deleteAll();
  // A message that went to nobody has nobody to tell.
  if (!retraction.hasDestination()) return;
  // Sent outside the locked block, with the retraction carrying the same handle the receivers hold
  // their copies under.
  if (!m_factory->send(&retraction, m_factory->getFederationID()))
    throw hlaapi::RTIinternalError(m_lrc->text(ltxt::INTERNAL_ERROR));
}

void TimeMgrLRC::requestRetraction(std::unique_ptr<Msg2Long> message) {
  const unsigned long long handle = message->getLongLongValue();
  // A federate retracts only what it sent; the CRC forwards the retractions of deletions.
  const unsigned source = message->getSourceFederate();
  // The upper 32 bits of a handle name the sending federate. Handle 0x0000000300000007 gives 3, so
  // it is accepted from federate 3 and refused from federate 4; source 0 passes if the LRC
  // confirms that it is the CRC.
  if (handle >> 32 != source && !(source == 0 && m_lrc->isFromCRC(*message))) {
    m_logger->logMessage("TimeMgrLRC.requestRetraction", Logger::SEVERITY_WARNING, m_strings,
                         ltxt::RETRACTION_FOREIGN, handle, source);
    return;
  }
  RTIlist taken;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    // Without membership, time values or the constrained state the request is dropped silently,
    // with no callback.
    if (!m_lrc->isJoined() || !hasValues() || !m_constrained) return;
    m_tsoQueue->readAllWithRetractionId(handle, &taken);
  }
  if (taken.count() != 0) {
    // Still waiting here: it is never delivered.
    taken.deleteAll();
    return;
  }
  // Not found in the TSO queue, so the message may have been handed on already; the federate is
  // told through a callback, queued after the mutex is released.
  m_lrc->queueCallback(std::move(message));
}

bool TimeMgrLRC::callbackRequestRetraction(Msg2Long* message) {
  // False means the request was not delivered and has to wait behind time-stamped messages. True
  // means it is finished with, which includes the case of no ambassador to call.
  if (isDelayedBehindTSO(message)) return false;
  hlaapi::FederateAmbassador* ambassador = m_lrc->federateAmbassador();
  if (!ambassador) return true;
  const hlaapi::MessageRetractionHandle handle =
      hlaapi::MessageRetractionHandleFriend::create(message->getLongLongValue());
  m_lrc->deliver(
      SID_requestRetraction, [&] { ambassador->requestRetraction(handle); },
      [&] { return std::vector<std::wstring>{handle.toString()}; });
  return true;
}

// ---- the object manager's part ----

void TimeMgrLRC::removeObjectInstance(std::unique_ptr<TSmessage> removal) {
  // Without an object manager the message is simply freed when the parameter goes out of scope.
  if (OMmgrLRC* objects = m_stack->objectManager()) objects->removeObjectInstance(std::move(removal));
}

void TimeMgrLRC::completeDeferredObjectDeletion(std::unique_ptr<TSmessage> deletion) {
  if (OMmgrLRC* objects = m_stack->objectManager()) objects->completeDeferredObjectDeletion(std::move(deletion));
}

bool TimeMgrLRC::cancelDeferredObjectDeletion(std::uint32_t object) {
  OMmgrLRC* objects = m_stack->objectManager();
  // A missing object manager also answers false, which retract() turns into an RTIinternalError.
  return objects && objects->cancelDeferredObjectDeletion(object);
}

// The message must be a MsgDeleteObject, because the cast is unchecked; restore() makes sure by
// testing for types 75 and 76 first. False means the object is not known here.
bool TimeMgrLRC::linkDeferredDeletion(const TSmessage& deletion) {
  OMmgrLRC* objects = m_stack->objectManager();
  KnownObjects* known = objects ? objects->knownObjects() : nullptr;
  ObjectInstanceLRC* record = known ? known->getObject(static_cast<const MsgDeleteObject&>(deletion).getObject()) : nullptr;
  if (!record) return false;
  // The record refers to the deletion's time, which the queued message owns.
  record->setDeferredDeletionTime(deletion.getLogicalTime());
  return true;
}

// ---- the saved block ----

std::uint32_t TimeMgrLRC::savedSize() const {
  // Zero means there is nothing to save yet, and save() passes that on.
  if (!m_tsoQueue || !hasValues()) return 0;
  const std::uint64_t times = m_logicalTime->encodedLength();
  const std::uint64_t intervals = m_lookahead->encodedLength();
  // Summed in 64 bits so that large queues cannot wrap the total. With times and intervals of 8
  // bytes the fixed part is 12 + 40 + 24 = 76 bytes, besides the signature and the three queues.
  const std::uint64_t size = std::uint64_t(m_tsoQueue->savedSize()) + m_innerTsoQueue->savedSize() +
                             m_retractableQueue->savedSize() + sizeof SAVE_SIGNATURE + kFlagBytes + 5 * times +
                             3 * intervals;
  // Kept below 2^31 so that the negated size save() answers for a short buffer has its top bit set
  // and cannot be mistaken for a written length.
  return size > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<std::uint32_t>(size);
}

std::uint32_t TimeMgrLRC::save(void* buffer, std::uint32_t capacity) const {
  const std::uint32_t size = savedSize();
  if (size == 0) return 0;
  // A missing or short buffer is answered with the needed size negated: 500 bytes needed and 400
  // given yields 4294966796, which is -500 when read as signed.
  if (!buffer || size > capacity) return 0u - size;
  auto* p = static_cast<unsigned char*>(buffer);
  std::memcpy(p, SAVE_SIGNATURE, sizeof SAVE_SIGNATURE);
  std::uint32_t at = sizeof SAVE_SIGNATURE;
  // The queues follow the signature in this order, and restore() reads them back in the same one,
  // as nothing in this function tags which queue is which.
  for (const TSmsgQueue* queue : {m_tsoQueue.get(), m_innerTsoQueue.get(), m_retractableQueue.get()}) {
    const std::uint32_t written = queue->save(p + at, capacity - at);
    // A count beyond the room left is rejected before it is added; otherwise capacity - at would
    // wrap and later bounds checks would pass.
    if (written == 0 || written > capacity - at) return 0;
    at += written;
  }
  if (capacity - at < kFlagBytes) return 0;
  const bool flags[8] = {m_asynchronousDelivery, m_advancing,         m_advancePending,
                         m_regulationPending,    m_constrainedPending, m_regulating.load(),
                         m_constrained.load(),   m_lookaheadDecreasePending};
  for (bool flag : flags) p[at++] = flag ? 1 : 0;
  p[at++] = m_galtDefined ? 1 : 0;
  p[at++] = static_cast<unsigned char>(m_lastRequestType & 0xFF);
  p[at++] = static_cast<unsigned char>(m_galtQualifier & 0xFF);
  // The byte left free: whether the logical time's grant closed it (bit 0).
  p[at++] = m_grantClosed ? 1 : 0;
  // One length serves the five times and one the three intervals, so an encoding of another length
  // fails the save.
  const std::size_t timeLength = m_logicalTime->encodedLength();
  const std::size_t intervalLength = m_lookahead->encodedLength();
  try {
    for (const hlaapi::LogicalTime* time :
         {m_galt.get(), m_logicalTime.get(), m_grantTime.get(), m_requestedTime.get(), m_leastSendableTime.get()}) {
      if (capacity - at < timeLength || time->encode(p + at, timeLength) != timeLength) return 0;
      at += static_cast<std::uint32_t>(timeLength);
    }
    for (const hlaapi::LogicalTimeInterval* interval :
         {m_lookahead.get(), m_requestedLookahead.get(), m_advanceInterval.get()}) {
      if (capacity - at < intervalLength || interval->encode(p + at, intervalLength) != intervalLength) return 0;
      at += static_cast<std::uint32_t>(intervalLength);
    }
  } catch (const hlaapi::Exception&) {
    m_logger->logMessageW("TimeMgrLRC.save", Logger::SEVERITY_ERROR, m_strings, ltxt::INVALID_LOGICAL_TIME,
                          L"encode");
    return 0;
  }
  // Last check that the bytes written match what savedSize() promised; a difference is a failed
  // save, not a shorter block.
  return at == size ? size : 0;
}

// Answers the bytes used, or 0 on failure. Parts are restored in place as they are read, so after
// a 0 earlier queues or flags may already hold saved values.
std::uint32_t TimeMgrLRC::restore(const void* data, std::uint32_t length) {
  const char* const source = "TimeMgrLRC.restore";
  auto damaged = [&](unsigned number, const char* part) {
    m_logger->logMessage(source, Logger::SEVERITY_ERROR, m_strings, number, part);
    return 0u;
  };
  // Times are decoded into existing objects, and the lengths are taken from them, so the values
  // must have been made beforehand.
  if (!m_tsoQueue || !hasValues()) {
    m_logger->logMessage(source, Logger::SEVERITY_ERROR, m_strings, ltxt::TIME_VALUES_NOT_MADE);
    return 0;
  }
  const auto* p = static_cast<const unsigned char*>(data);
  // The length is tested before the comparison, which would otherwise read past a short block.
  if (!p || length < sizeof SAVE_SIGNATURE || std::memcmp(p, SAVE_SIGNATURE, sizeof SAVE_SIGNATURE) != 0) {
    m_logger->logMessage(source, Logger::SEVERITY_ERROR, m_strings, ltxt::SAVED_BLOCK_SIGNATURE);
    return 0;
  }
  std::uint32_t at = sizeof SAVE_SIGNATURE;
  auto restoreQueue = [&](TSmsgQueue& queue) {
    const std::uint32_t used = queue.restore(p + at, length - at, m_factory, m_timeFactory, m_logger,
                                             m_stack->messageStrings());
    if (used == 0 || used > length - at) return false;
    at += used;
    return true;
  };
  if (!restoreQueue(*m_tsoQueue)) return damaged(ltxt::SAVED_BLOCK_DAMAGED, "TSO queue");
  if (!restoreQueue(*m_innerTsoQueue)) return damaged(ltxt::SAVED_BLOCK_DAMAGED, "inner TSO queue");
  // Restored deletions are new messages, so the object records must be pointed at their times
  // again. The object manager therefore has to know those objects before this runs; an unknown one
  // makes the block unusable.
  for (TSmessage* m = m_innerTsoQueue->getNextMsg(nullptr); m; m = m_innerTsoQueue->getNextMsg(m)) {
    if (m->getType() != 75 && m->getType() != 76) continue;
    if (!linkDeferredDeletion(*m)) return damaged(ltxt::SAVED_BLOCK_UNUSABLE, "inner TSO queue");
  }
  if (!restoreQueue(*m_retractableQueue)) return damaged(ltxt::SAVED_BLOCK_DAMAGED, "retractable queue");
  // Offset 9 is the last request type, after eight flags and the GALT-defined byte. It is
  // range-checked here because it is cast to the enumeration below.
  if (length - at < kFlagBytes || p[at + 9] > TA_FQR) return damaged(ltxt::SAVED_BLOCK_DAMAGED, "flags");
  const std::size_t timeLength = m_logicalTime->encodedLength();
  const std::size_t intervalLength = m_lookahead->encodedLength();
  // The subtraction cannot wrap, since the check above ensured room for the flag bytes. Settling
  // the room for times and intervals now lets the decoding loops run without bounds checks.
  if (length - at - kFlagBytes < 5 * timeLength + 3 * intervalLength)
    return damaged(ltxt::SAVED_BLOCK_UNUSABLE, "logical time");
  bool flags[8] = {};
  for (bool& flag : flags) flag = p[at++] != 0;
  m_asynchronousDelivery = flags[0];
  m_advancing = flags[1];
  m_advancePending = flags[2];
  m_regulationPending = flags[3];
  m_constrainedPending = flags[4];
  // What the federate was told is not saved: a pending regulation stays so until it is told.
  m_regulationUntold = m_regulationPending;
  m_constrainedUntold = 0;
  m_regulating = flags[5];
  m_constrained = flags[6];
  m_lookaheadDecreasePending = flags[7];
  m_galtDefined = p[at++] != 0;
  m_lastRequestType = static_cast<TimeAdvanceRequestType>(p[at++]);
  m_galtQualifier = p[at++];
  // An image that left the byte 0 keeps messages at the logical time open to it.
  m_grantClosed = (p[at++] & 1) != 0;
  try {
    for (hlaapi::LogicalTime* time :
         {m_galt.get(), m_logicalTime.get(), m_grantTime.get(), m_requestedTime.get(), m_leastSendableTime.get()}) {
      time->decode(const_cast<unsigned char*>(p + at), timeLength);
      at += static_cast<std::uint32_t>(timeLength);
    }
    for (hlaapi::LogicalTimeInterval* interval :
         {m_lookahead.get(), m_requestedLookahead.get(), m_advanceInterval.get()}) {
      interval->decode(const_cast<unsigned char*>(p + at), intervalLength);
      at += static_cast<std::uint32_t>(intervalLength);
    }
  } catch (const hlaapi::Exception&) {
    m_logger->logMessage(source, Logger::SEVERITY_ERROR, m_strings, ltxt::TIME_VALUES_NOT_MADE);
    return 0;
  }
  // May be less than length: bytes after the block are left to the caller.
  return at;
}

}  // namespace zorv
