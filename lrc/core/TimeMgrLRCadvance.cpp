// Time advance requests and grants: the five requests, the GALT messages of the CRC, the
// grant of a waiting next-message request by an arriving time-stamp-ordered message, and the
// grant callback. The LRC grants advances itself from the last GALT it received.
#include <RTI/Exception.h>
#include <RTI/FederateAmbassador.h>

#include "lrc/core/FederateStack.h"
#include "lrc/core/InputCommLRC.h"
#include "lrc/core/LRC.h"
#include "lrc/core/TimeMgrLRC.h"
#include "lrc/core/TimeMgrMom.h"
#include "lrc/core/TimeValues.h"
#include "messages/MsgBasic.h"
#include "messages/MsgTimeValue.h"
#include "messages/RTImessageFactory.h"
#include "messages/TSmsgQueue.h"
#include "runtime/Logger.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

bool isNextMessage(TimeAdvanceRequestType kind) { return kind == TA_NMR || kind == TA_NMRA; }

}  // namespace

// ---- shared steps ----

void TimeMgrLRC::checkRequest(const hlaapi::LogicalTime& time) const {
  if (m_regulationUntold)
    throw hlaapi::RequestForTimeRegulationPending(m_lrc->text(ltxt::ADVANCE_REGULATION_PENDING));
  if (m_constrainedPending)
    throw hlaapi::RequestForTimeConstrainedPending(m_lrc->text(ltxt::ADVANCE_CONSTRAINED_PENDING));
  if (m_advancing) throw hlaapi::InTimeAdvancingState(m_lrc->text(ltxt::ADVANCE_IN_PROGRESS));
  bool passed = false;
  try {
    passed = *m_logicalTime >= time;
  } catch (const hlaapi::Exception&) {
    throwInvalidTime(time);
  }
  if (passed)
    throw hlaapi::LogicalTimeAlreadyPassed(m_lrc->text(ltxt::TIME_ALREADY_PASSED, time.toString().c_str()));
}

void TimeMgrLRC::startRequest(const hlaapi::LogicalTime& time, TimeAdvanceRequestType kind) {
  *m_requestedTime = time;
  setLeastSendableTime(time);
  m_advancing = true;
  m_lastRequestType = kind;
}

bool TimeMgrLRC::passesGALT(const hlaapi::LogicalTime& time, bool available) const {
  if (!m_galtDefined) return true;
  if (time < *m_galt) return true;
  return time == *m_galt && (m_galtQualifier == kGaltInclusive || available);
}

// ---- grants held while the CRC lags in reading ----

bool TimeMgrLRC::holdForReading(std::uint32_t& sayUnread) {
  sayUnread = 0;
  if (!m_readCounted) return false;
  const std::uint32_t unread = m_timeSent.load() - m_timeRead;
  if (unread < kUnreadBound) return false;
  m_heldForReading = true;
  m_advancePending = true;
  m_holdDeadlineUs = InputCommLRC::steadyUs() + static_cast<std::uint64_t>(m_readWaitMs.load()) * 1000u;
  if (!m_holdSaid) {
    m_holdSaid = true;
    sayUnread = unread;
  }
  return true;
}

void TimeMgrLRC::afterHoldBegan(std::uint32_t sayUnread) {
  // The thread may sleep until a message comes, and a stopped CRC sends none.
  if (InputCommLRC* input = m_stack->inputManager()) input->lookAtDeadlines();
  if (sayUnread != 0)
    m_logger->logMessage("TimeMgrLRC.timeAdvanceRequest", Logger::SEVERITY_INFORMATION, m_strings,
                         ltxt::GRANTS_WAIT_FOR_CRC, sayUnread, m_readWaitMs.load());
}

bool TimeMgrLRC::decideReleased(RTIlist& taken, std::unique_ptr<hlaapi::LogicalTime>& releaseLimit) {
  const TimeAdvanceRequestType kind = m_lastRequestType;
  if (isNextMessage(kind) && m_constrained) {
    if (!decideNextMessage(*m_requestedTime, kind == TA_NMRA, taken)) return false;
  } else {
    // Waits on for GALT, as if it had never been held.
    if (m_constrained && !passesGALT(*m_requestedTime, kind == TA_TARA)) return false;
    moveLogicalTime(*m_requestedTime);
    releaseLimit = copyOf(*m_requestedTime);
  }
  m_advancePending = false;
  return true;
}

void TimeMgrLRC::deliverReleased(std::unique_ptr<hlaapi::LogicalTime> granted, TimeAdvanceRequestType kind,
                                 RTIlist& taken, std::unique_ptr<hlaapi::LogicalTime> releaseLimit) {
  if (releaseLimit)
    readTSOmessages(*releaseLimit);
  else
    handleTSOlist(taken, *granted);
  timeAdvanceGrant(std::move(granted), kind);
}

void TimeMgrLRC::timeMessagesRead(std::unique_ptr<MsgLong> message) {
  std::unique_ptr<hlaapi::LogicalTime> granted;
  std::unique_ptr<hlaapi::LogicalTime> releaseLimit;
  TimeAdvanceRequestType kind = TA_NONE;
  RTIlist taken;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!m_lrc->isJoined() || !hasValues()) return;
    const std::uint32_t read = message->getValue();
    // More than was sent: a count of an earlier membership, still on its way.
    if (static_cast<std::int32_t>(m_timeSent.load() - read) < 0) return;
    m_timeRead = read;
    m_readCounted = true;
    if (!m_heldForReading || m_timeSent.load() - m_timeRead >= kUnreadBound) return;
    m_heldForReading = false;
    m_holdDeadlineUs = 0;
    kind = m_lastRequestType;
    if (decideReleased(taken, releaseLimit)) granted = copyOf(*m_logicalTime);
  }
  if (granted) deliverReleased(std::move(granted), kind, taken, std::move(releaseLimit));
}

void TimeMgrLRC::holdExpired() {
  std::unique_ptr<hlaapi::LogicalTime> granted;
  std::unique_ptr<hlaapi::LogicalTime> releaseLimit;
  TimeAdvanceRequestType kind = TA_NONE;
  RTIlist taken;
  std::uint32_t unread = 0;
  bool say = false;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    const std::uint64_t due = m_holdDeadlineUs.load();
    if (due == 0 || InputCommLRC::steadyUs() < due) return;
    m_holdDeadlineUs = 0;
    if (!m_heldForReading || !hasValues()) return;
    m_heldForReading = false;
    // A CRC that stopped counting is not waited for again until it counts anew.
    m_readCounted = false;
    unread = m_timeSent.load() - m_timeRead;
    say = !m_holdExpirySaid;
    m_holdExpirySaid = true;
    kind = m_lastRequestType;
    if (decideReleased(taken, releaseLimit)) granted = copyOf(*m_logicalTime);
  }
  if (say)
    m_logger->logMessage("TimeMgrLRC.holdExpired", Logger::SEVERITY_WARNING, m_strings, ltxt::GRANTS_WAIT_GIVEN_UP,
                         m_readWaitMs.load(), unread);
  if (granted) deliverReleased(std::move(granted), kind, taken, std::move(releaseLimit));
}

void TimeMgrLRC::sendRequest(RTImessage& request) {
  ++m_timeSent;
  sendOrThrow(request);
}

void TimeMgrLRC::moveLogicalTime(const hlaapi::LogicalTime& granted) {
  // Copied first: the granted time may be one of the manager's own values.
  std::unique_ptr<hlaapi::LogicalTime> to = copyOf(granted);
  decreaseLookahead(*to, *m_logicalTime);
  *m_logicalTime = *to;
  m_grantClosed = m_lastRequestType == TA_TAR || m_lastRequestType == TA_NMR;
  setLeastSendableTime(*m_logicalTime);
  purgeRetractableQueue(*m_leastSendableTime);
}

bool TimeMgrLRC::decideNextMessage(const hlaapi::LogicalTime& time, bool available, RTIlist& taken) {
  // The bound of the earliest group: the request's time, or GALT when that comes first. An
  // undefined GALT bounds nothing, whatever time came with it.
  const bool boundByGalt = m_galtDefined && !(time < *m_galt);
  const hlaapi::LogicalTime& bound = boundByGalt ? *m_galt : time;
  const bool inclusive = !boundByGalt || m_galtQualifier == kGaltInclusive || available;
  m_tsoQueue->readMinTimeMessages(&bound, &taken, inclusive);
  if (taken.count() == 0 && !passesGALT(time, available)) {
    m_advancePending = true;
    return false;
  }
  if (taken.count() != 0)
    *m_grantTime = *static_cast<TSmessage*>(taken.getFirst())->getLogicalTime();
  else
    *m_grantTime = time;
  // A late message (earlier than the logical time) is delivered, but time never goes back.
  if (*m_grantTime < *m_logicalTime) *m_grantTime = *m_logicalTime;
  moveLogicalTime(*m_grantTime);
  return true;
}

// ---- the requests ----

void TimeMgrLRC::timeAdvanceRequest(const hlaapi::LogicalTime& time, bool available) {
  const TimeAdvanceRequestType kind = available ? TA_TARA : TA_TAR;
  std::unique_ptr<hlaapi::LogicalTime> granted;
  std::uint64_t report = 0;
  bool held = false;
  std::uint32_t sayUnread = 0;
  {
    std::unique_lock<std::mutex> lock = startService();
    checkRequest(time);
    startRequest(time, kind);
    if ((held = holdForReading(sayUnread))) {
      // Granted once the CRC has read on (or the hold ran out).
    } else if (!m_constrained || passesGALT(time, available)) {
      // As at every grant, what the new least sendable time passes can no longer be retracted.
      moveLogicalTime(time);
      granted = copyOf(*m_logicalTime);
    } else {
      m_advancePending = true;
    }
    openCallbackGate();
    report = reportDecided();
  }
  ReportSent sent(*this, report);
  if (held) afterHoldBegan(sayUnread);
  // Advancing before the grant is queued, so that the grant's delivery ends it.
  tellMom(m_lrc, [](auto& agent) { agent.TimeAdvancingState(true); });
  if (granted) {
    readTSOmessages(*granted);
    timeAdvanceGrant(std::move(granted), kind);
  }
  MsgTimeValue request(MsgTimeValue::TYPE_123, time, kind);
  sendRequest(request);
}

void TimeMgrLRC::nextMessageRequest(const hlaapi::LogicalTime& time, bool available) {
  const TimeAdvanceRequestType kind = available ? TA_NMRA : TA_NMR;
  std::unique_ptr<hlaapi::LogicalTime> granted;
  std::uint64_t report = 0;
  bool constrained = false;
  bool held = false;
  std::uint32_t sayUnread = 0;
  RTIlist taken;
  {
    std::unique_lock<std::mutex> lock = startService();
    checkRequest(time);
    startRequest(time, kind);
    constrained = m_constrained;
    bool grant = true;
    if ((held = holdForReading(sayUnread)))
      grant = false;
    else if (constrained)
      grant = decideNextMessage(time, available, taken);
    else
      moveLogicalTime(time);
    if (grant) granted = copyOf(*m_logicalTime);
    openCallbackGate();
    report = reportDecided();
  }
  ReportSent sent(*this, report);
  if (held) afterHoldBegan(sayUnread);
  // Advancing before the grant is queued, so that the grant's delivery ends it.
  tellMom(m_lrc, [](auto& agent) { agent.TimeAdvancingState(true); });
  if (granted) {
    if (constrained)
      handleTSOlist(taken, *granted);
    else
      readTSOmessages(*granted);
    timeAdvanceGrant(std::move(granted), kind);
    return;
  }
  MsgTimeValue request(MsgTimeValue::TYPE_123, time, kind);
  sendRequest(request);
}

void TimeMgrLRC::flushQueueRequest(const hlaapi::LogicalTime& time) {
  std::unique_ptr<hlaapi::LogicalTime> granted;
  std::uint64_t report = 0;
  RTIlist taken;
  {
    std::unique_lock<std::mutex> lock = startService();
    checkRequest(time);
    startRequest(time, TA_FQR);
    // GALT bounds only a constrained federate; and no grant goes back before the logical
    // time, whatever a GALT lowered by a lookahead change or a late message would say.
    const bool boundByGalt = m_constrained && m_galtDefined && !(time < *m_galt);
    const hlaapi::LogicalTime& bound = boundByGalt ? *m_galt : time;
    m_tsoQueue->readAll(&taken);
    const hlaapi::LogicalTime* earliest =
        taken.count() ? static_cast<TSmessage*>(taken.getFirst())->getLogicalTime() : nullptr;
    *m_grantTime = earliest && *earliest < bound ? *earliest : bound;
    if (*m_grantTime < *m_logicalTime) *m_grantTime = *m_logicalTime;
    moveLogicalTime(*m_grantTime);
    granted = copyOf(*m_logicalTime);
    openCallbackGate();
    report = reportDecided();
  }
  ReportSent sent(*this, report);
  // Advancing before the grant is queued, so that the grant's delivery ends it. Every queued
  // message goes out, those later than the grant too.
  tellMom(m_lrc, [](auto& agent) { agent.TimeAdvancingState(true); });
  handleTSOlist(taken, *granted);
  timeAdvanceGrant(std::move(granted), TA_FQR);
  MsgTimeValue request(MsgTimeValue::TYPE_123, time, TA_FQR);
  sendRequest(request);
}

// ---- GALT ----

void TimeMgrLRC::updateGALT(std::unique_ptr<MsgTimeValue> message) {
  std::unique_ptr<MsgTimeValue> enabled;
  std::unique_ptr<hlaapi::LogicalTime> granted;
  std::unique_ptr<hlaapi::LogicalTime> releaseLimit;
  TimeAdvanceRequestType kind = TA_NONE;
  RTIlist taken;
  {
    std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
    if (!m_lrc->isJoined() || !hasValues()) return;
    if (!message->restoreTimeValue(*m_galt)) {
      lock.unlock();
      m_logger->logMessage("TimeMgrLRC.updateGALT", Logger::SEVERITY_ERROR, m_strings, ltxt::TIME_NOT_DECODED);
      return;
    }
    m_galtQualifier = message->requestKind;
    m_galtDefined = m_galtQualifier != kGaltUndefined;
    if (m_constrainedPending && (!m_galtDefined || *m_logicalTime <= *m_galt)) {
      m_constrainedPending = false;
      m_constrained = true;
      enabled = constrainedMessage();
    }
    // A request held for the CRC's reading is decided when the hold ends.
    if (m_advancePending && !m_heldForReading) {
      kind = m_lastRequestType;
      if (isNextMessage(kind)) {
        if (decideNextMessage(*m_requestedTime, kind == TA_NMRA, taken)) m_advancePending = false;
      } else if (passesGALT(*m_requestedTime, kind == TA_TARA)) {
        m_advancePending = false;
        moveLogicalTime(*m_requestedTime);
        releaseLimit = copyOf(*m_requestedTime);
      }
      if (!m_advancePending) granted = copyOf(*m_logicalTime);
    }
  }
  message.reset();
  // Constraint first: the federate hears it before the grant it may bring.
  if (enabled) sendAndQueueConstrained(std::move(enabled));
  if (!granted) return;
  if (isNextMessage(kind))
    handleTSOlist(taken, *granted);
  else
    readTSOmessages(*releaseLimit);
  timeAdvanceGrant(std::move(granted), kind);
}

// ---- a time-stamp-ordered message for a constrained federate ----

bool TimeMgrLRC::isLate(const hlaapi::LogicalTime& time) const {
  try {
    return time < *m_logicalTime || (m_grantClosed && time == *m_logicalTime);
  } catch (const hlaapi::Exception&) {
    return false;
  }
}

void TimeMgrLRC::deliverLate(std::unique_ptr<TSmessage> message, const std::wstring& granted, bool senderLeft) {
  std::wstring at;
  try {
    at = message->getLogicalTime()->toString();
  } catch (...) {
  }
  m_logger->logMessageW("TimeMgrLRC.scheduleTSOmessage", Logger::SEVERITY_WARNING, m_strings,
                        senderLeft ? ltxt::TSO_LATE_FROM_GONE : ltxt::TSO_LATE,
                        static_cast<unsigned>(message->getType()), static_cast<unsigned>(message->getSourceFederate()),
                        at.c_str(), granted.c_str());
  if (senderLeft) return;
  // As a message in receive order: at once, also to a federate that is not advancing when
  // asynchronous delivery is on.
  message->enableAsyncDelivery();
  message->markReceivedLate();
  dispatchTSO(std::move(message));
}

std::unique_ptr<TSmessage> TimeMgrLRC::scheduleTSOmessage(std::unique_ptr<TSmessage> message) {
  if (!message) return nullptr;
  std::unique_ptr<hlaapi::LogicalTime> granted;
  TimeAdvanceRequestType kind = TA_NONE;
  std::wstring grantedBefore;
  bool senderLeft = false;
  {
    std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
    if (!m_lrc->isJoined()) {
      m_lrc->dropUnjoined(*message);
      return nullptr;
    }
    // Without time management a federate is never constrained.
    if (!hasValues() || !m_constrained) return message;
    const hlaapi::LogicalTime* time = message->getLogicalTime();
    // Its time was restored before it came here; one without a time cannot be ordered.
    if (!time) {
      lock.unlock();
      m_logger->logMessage("TimeMgrLRC.scheduleTSOmessage", Logger::SEVERITY_ERROR, m_strings, ltxt::TSO_NOT_QUEUED,
                           static_cast<unsigned>(message->getType()), static_cast<unsigned>(message->getSourceFederate()));
      return nullptr;
    }
    kind = m_lastRequestType;
    if (isLate(*time)) {
      // Queued, it would be handed over at the next grant as if it were in order.
      grantedBefore = m_logicalTime->toString();
      senderLeft = m_lrc->hasLeftLocked(message->getSourceFederate());
    } else if (m_advancePending && !m_heldForReading && isNextMessage(kind)) {
      bool grant = false;
      try {
        if (!m_galtDefined)
          grant = true;
        else if (kind == TA_NMR)
          grant = *time < *m_galt || (m_galtQualifier == kGaltInclusive && *time <= *m_galt);
        else
          grant = *time <= *m_galt;
      } catch (const hlaapi::Exception&) {
        grant = false;
      }
      if (grant) {
        m_advancePending = false;
        moveLogicalTime(*time);
        granted = copyOf(*m_logicalTime);
      }
    }
    if (!granted && grantedBefore.empty()) {
      // Written under the LRC mutex, so that a request deciding now sees it. The queue takes
      // every message with a time; one it refuses is said.
      if (!m_tsoQueue->write(message.get())) {
        lock.unlock();
        m_logger->logMessage("TimeMgrLRC.scheduleTSOmessage", Logger::SEVERITY_ERROR, m_strings, ltxt::TSO_NOT_QUEUED,
                             static_cast<unsigned>(message->getType()),
                             static_cast<unsigned>(message->getSourceFederate()));
        return nullptr;
      }
      message.release();
      return nullptr;
    }
  }
  if (!granted) {
    deliverLate(std::move(message), grantedBefore, senderLeft);
    return nullptr;
  }
  dispatchTSO(std::move(message));
  completeDeferredDeletions(*granted);
  timeAdvanceGrant(std::move(granted), kind);
  return nullptr;
}

// ---- the grant ----

void TimeMgrLRC::timeAdvanceGrant(std::unique_ptr<hlaapi::LogicalTime> time, TimeAdvanceRequestType kind) {
  const bool atFinal = time->isFinal();
  auto grant = std::make_unique<MsgTimeValue>(MsgTimeValue::TYPE_124, std::move(time), kind);
  if (isNextMessage(kind)) {
    ++m_timeSent;
    if (!sendToCRC(*grant))
      m_logger->logMessage("TimeMgrLRC.timeAdvanceGrant", Logger::SEVERITY_ERROR, m_strings, ltxt::SEND_FAILED,
                           124u);
    grant->clearDestination();
  }
  // A save at a logical time the grant reaches is initiated right after it.
  std::unique_ptr<RTImessage> save = m_lrc->timedSaveDue(*grant->getLogicalTime());
  m_lrc->queueCallback(std::move(grant));
  if (save) m_lrc->queueCallback(std::move(save));
  if (atFinal)
    m_logger->logMessage("TimeMgrLRC.timeAdvanceGrant", Logger::SEVERITY_WARNING, m_strings,
                         ltxt::GRANT_AT_FINAL_TIME);
}

bool TimeMgrLRC::callbackTimeAdvanceGrant(MsgTimeValue* message) {
  if (isDelayedBehindTSO(message)) return false;
  const hlaapi::LogicalTime* time = message->getLogicalTime();
  hlaapi::FederateAmbassador* ambassador = m_lrc->federateAmbassador();
  if (!time || !ambassador) return true;
  // The advancing state ends as the federate is told, so that it may ask for its next advance
  // from inside the callback; whatever the federate throws, it ends.
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    m_advancing = false;
  }
  struct After {
    TimeMgrLRC* manager;
    ~After() { manager->afterTimeCallback(false); }
  } after{this};
  // Told before the federate, which may ask for its next advance from inside its callback.
  tellMom(m_lrc, [](auto& agent) { agent.TimeAdvancingState(false); });
  m_lrc->deliver(
      SID_timeAdvanceGrant, [&] { ambassador->timeAdvanceGrant(*time); },
      [&] { return std::vector<std::wstring>{time->toString()}; });
  return true;
}

}  // namespace zorv
