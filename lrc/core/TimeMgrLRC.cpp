// The time manager's state: its values and queues, regulation, constraint, asynchronous
// delivery, the lookahead, the queries, the checks of a time stamp to be sent, and the time
// callbacks of regulation and constraint.
#include "lrc/core/TimeMgrLRC.h"

#include <limits>

#include <RTI/Exception.h>
#include <RTI/FederateAmbassador.h>

#include "lrc/core/ApiExceptions.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/core/TimeMgrMom.h"
#include "lrc/core/TimeValues.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgBasic.h"
#include "messages/MsgEnvLists.h"
#include "messages/MsgQueue.h"
#include "messages/MsgTimeValue.h"
#include "messages/RTImessageFactory.h"
#include "messages/TSmessage.h"
#include "messages/TSmsgQueue.h"
#include "runtime/Logger.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

std::unique_ptr<TSmsgQueue> makeQueue() { return std::unique_ptr<TSmsgQueue>(TSmsgQueue::create(nullptr)); }

// The callback queue's mask while the gate is shut and asynchronous delivery is off: what is
// not for asynchronous delivery, and receive-order data. With asynchronous delivery on only the
// first.
constexpr unsigned kGateWithoutAsynchronousDelivery =
    RTImessage::FLAG_NO_ASYNC_DELIVERY | RTImessage::HOLD_RECEIVE_ORDER_DATA;

}  // namespace

TimeMgrLRC::TimeMgrLRC(FederateStack* stack)
    : m_stack(stack),
      m_lrc(stack->lrc()),
      m_logger(stack->logger()),
      m_strings(stack->lrcStrings()),
      m_factory(stack->messageFactory()) {}

std::unique_ptr<TimeMgrLRC> TimeMgrLRC::create(FederateStack* stack) {
  std::unique_ptr<TimeMgrLRC> manager(new TimeMgrLRC(stack));
  // The queues are made whatever the time management switch says: the switch keeps the
  // federate's own calls out, while the MOM may still make it regulating or constrained and
  // advance it.
  manager->m_tsoQueue = makeQueue();
  manager->m_innerTsoQueue = makeQueue();
  manager->m_retractableQueue = makeQueue();
  if (!manager->m_tsoQueue || !manager->m_innerTsoQueue || !manager->m_retractableQueue) {
    stack->logger()->logMessageW("TimeMgrLRC.create", Logger::SEVERITY_UNCONDITIONAL, stack->lrcStrings(),
                                 ltxt::QUEUE_NOT_CREATED, L"time-stamp-ordered");
    throw hlaapi::RTIinternalError(Logger::wsprintf_(stack->lrcStrings(), ltxt::QUEUE_NOT_CREATED,
                                                     L"time-stamp-ordered"));
  }
  return manager;
}

TimeMgrLRC::~TimeMgrLRC() {
  // The queues free the messages they hold; the factory is the LRC's.
  dropValues();
}

// ---- the factory and the values ----

void TimeMgrLRC::dropValues() {
  m_sendFloor.reset();
  m_advanceInterval.reset();
  m_requestedLookahead.reset();
  m_lookahead.reset();
  m_leastSendableTime.reset();
  m_requestedTime.reset();
  m_grantTime.reset();
  m_logicalTime.reset();
  m_galt.reset();
}

bool TimeMgrLRC::setLTFactoryInstance(hlaapi::LogicalTimeFactory* factory) {
  if (factory) {
    if (m_timeFactory) return false;
    resetReadCount();
    m_timeFactory = factory;
    if (!m_tsoQueue) return true;
    try {
      m_galt = timevalues::finalTime(*factory);
      m_logicalTime = timevalues::initialTime(*factory);
      m_grantTime = timevalues::initialTime(*factory);
      m_requestedTime = timevalues::initialTime(*factory);
      m_leastSendableTime = timevalues::initialTime(*factory);
      m_lookahead = timevalues::zeroInterval(*factory);
      m_requestedLookahead = timevalues::zeroInterval(*factory);
      m_advanceInterval = timevalues::zeroInterval(*factory);
    } catch (const hlaapi::Exception&) {
      dropValues();
    }
    if (!m_galt || !m_logicalTime || !m_grantTime || !m_requestedTime || !m_leastSendableTime || !m_lookahead ||
        !m_requestedLookahead || !m_advanceInterval) {
      // The factory stays installed; without values every time service stays out of reach of
      // the handlers, which check for them.
      dropValues();
      m_logger->logMessage("TimeMgrLRC.setLTFactoryInstance", Logger::SEVERITY_ERROR, m_strings,
                           ltxt::TIME_VALUES_NOT_MADE);
      return false;
    }
    return true;
  }
  resetReadCount();
  if (m_tsoQueue) {
    RTIlist gone;
    // Received messages that no grant released go with the federation: said, with how many.
    const unsigned undelivered = m_tsoQueue->readAll(&gone);
    if (undelivered != 0) {
      std::wstring earliest;
      try {
        if (const hlaapi::LogicalTime* time = static_cast<TSmessage*>(gone.getFirst())->getLogicalTime())
          earliest = time->toString();
      } catch (...) {
      }
      m_logger->logMessageW("TimeMgrLRC.setLTFactoryInstance", Logger::SEVERITY_WARNING, m_strings,
                            ltxt::TSO_DISCARDED_AT_RESIGN, undelivered, earliest.c_str());
    }
    gone.deleteAll();
    m_retractableQueue->readAll(&gone);
    gone.deleteAll();
    m_innerTsoQueue->readAll(&gone);
    gone.deleteAll();
    dropValues();
    m_asynchronousDelivery = false;
    m_advancing = false;
    m_advancePending = false;
    m_regulationPending = false;
    m_constrainedPending = false;
    m_regulationUntold = false;
    m_constrainedUntold = 0;
    m_regulating = false;
    m_constrained = false;
    m_lookaheadDecreasePending = false;
    m_grantClosed = false;
    m_galtDefined = false;
    m_lastRequestType = TA_NONE;
    m_galtQualifier = kGaltUndefined;
    m_deferredAnswers.clear();
    // The gate of a constrained federate does not outlive the federation (the LRC ends its
    // hold on callbacks itself).
    if (MsgQueue* queue = m_lrc->callbackQueue()) queue->removeFromMask(kGateWithoutAsynchronousDelivery);
  }
  m_timeFactory = nullptr;
  return true;
}

// ---- helpers ----

void TimeMgrLRC::resetReadCount() {
  // The CRC counts a membership's time messages from its join.
  m_timeSent = 0;
  m_timeRead = 0;
  m_readCounted = false;
  m_heldForReading = false;
  m_holdDeadlineUs = 0;
  m_holdSaid = false;
  m_holdExpirySaid = false;
}

std::unique_lock<std::mutex> TimeMgrLRC::startService() {
  std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
  m_lrc->NotDisconnectedResignedSavingRestoring();
  // With time management off the front end refuses first; a service reached without values
  // (a factory whose values could not be made) is an internal fault, not a crash.
  if (!hasValues()) throw hlaapi::RTIinternalError(m_lrc->text(ltxt::TIME_VALUES_NOT_MADE));
  return lock;
}

std::unique_ptr<hlaapi::LogicalTime> TimeMgrLRC::copyOf(const hlaapi::LogicalTime& time) const {
  std::unique_ptr<hlaapi::LogicalTime> made = timevalues::copyTime(*m_timeFactory, time);
  if (!made) throw hlaapi::RTIinternalError(m_lrc->text(ltxt::TIME_VALUES_NOT_MADE));
  return made;
}

void TimeMgrLRC::throwInvalidTime(const hlaapi::LogicalTime& time) const {
  std::wstring text;
  try {
    text = time.toString();
  } catch (...) {
  }
  throw hlaapi::InvalidLogicalTime(m_lrc->text(ltxt::INVALID_LOGICAL_TIME, text.c_str()));
}

void TimeMgrLRC::setLeastSendableTime(const hlaapi::LogicalTime& from) {
  *m_leastSendableTime = from;
  if (!from.isFinal()) {
    try {
      *m_leastSendableTime += *m_lookahead;
    } catch (const hlaapi::Exception&) {
      // Beyond the range of the time: nothing can be sent any more.
      m_leastSendableTime->setFinal();
    }
  }
  // A floor the least sendable time has passed holds nothing back any more.
  try {
    if (m_sendFloor && !belowSendFloor(*m_leastSendableTime) && !(*m_leastSendableTime == *m_sendFloor))
      m_sendFloor.reset();
  } catch (const hlaapi::Exception&) {
  }
}

bool TimeMgrLRC::decreaseLookahead(const hlaapi::LogicalTime& newTime, const hlaapi::LogicalTime& oldTime) {
  if (!m_lookaheadDecreasePending) return false;
  try {
    m_advanceInterval->setToDifference(newTime, oldTime);
    *m_lookahead -= *m_advanceInterval;
    if (*m_lookahead <= *m_requestedLookahead) {
      *m_lookahead = *m_requestedLookahead;
      m_lookaheadDecreasePending = false;
    }
  } catch (const hlaapi::Exception&) {
    // A step larger than the distance left ends the decrease.
    *m_lookahead = *m_requestedLookahead;
    m_lookaheadDecreasePending = false;
  }
  return true;
}

// Only what must wait for an advance is held back; every other callback (synchronization
// points, name reservations, discoveries, advisories, ownership, save and restore) still reaches
// a constrained federate at once.
void TimeMgrLRC::closeCallbackGate() {
  MsgQueue* queue = m_lrc->callbackQueue();
  if (m_asynchronousDelivery) {
    queue->addToMask(RTImessage::FLAG_NO_ASYNC_DELIVERY);
    queue->removeFromMask(RTImessage::HOLD_RECEIVE_ORDER_DATA);
  } else {
    queue->addToMask(kGateWithoutAsynchronousDelivery);
  }
}

void TimeMgrLRC::openCallbackGate() { m_lrc->callbackQueue()->removeFromMask(kGateWithoutAsynchronousDelivery); }

bool TimeMgrLRC::sendToCRC(RTImessage& message) {
  message.addDestination(0u);
  // Behind the time-stamp-ordered messages sent before it, which take the low-latency path: a
  // grant it lets the CRC give another federate must not overtake them on the way.
  message.setTransportationType(TRANSPORTATION_LL_RELIABLE);
  return sendInOrder(message);
}

namespace {

// A message's packed bytes and destinations, sent later as they were.
class PackedCopy final : public RTImessage {
 public:
  PackedCopy(const char* bytes, unsigned size, RTImessage& from)
      : RTImessage(bytes, size, from.getSender()), m_bytes(bytes, bytes + size) {
    addDestinations(from);
    ordersTime = from.ordersTime;
  }
  const char* pack() override { return m_bytes.data(); }
  unsigned packedSize() override { return static_cast<unsigned>(m_bytes.size()); }

 private:
  std::vector<char> m_bytes;
};

}  // namespace

bool TimeMgrLRC::sendInOrder(RTImessage& message) {
  // Every message that goes this way is a time message for the CRC.
  message.ordersTime = true;
  const OMmgrLRC* objects = m_stack->objectManager();
  {
    std::lock_guard<std::mutex> lock(m_keptMutex);
    if (!m_kept.empty() || m_keptSending || (objects && objects->timedCopiesHeld())) {
      const char* bytes = message.pack();
      if (!bytes) return false;
      m_kept.push_back(std::make_unique<PackedCopy>(bytes, message.packedSize(), message));
      m_keptCount.store(m_kept.size());
      return true;
    }
  }
  return m_factory->send(&message, m_factory->getFederationID());
}

void TimeMgrLRC::sendKeptTimeMessages() {
  const OMmgrLRC* objects = m_stack->objectManager();
  for (;;) {
    std::deque<std::unique_ptr<RTImessage>> batch;
    {
      std::lock_guard<std::mutex> lock(m_keptMutex);
      if (m_keptSending || m_kept.empty() || (objects && objects->timedCopiesHeld())) return;
      batch.swap(m_kept);
      m_keptSending = true;
    }
    // However the sends end, the next messages are kept no longer than this batch.
    struct Sent {
      TimeMgrLRC& manager;
      ~Sent() {
        std::lock_guard<std::mutex> lock(manager.m_keptMutex);
        manager.m_keptSending = false;
        manager.m_keptCount.store(manager.m_kept.size());
      }
    } sent{*this};
    // Their callers were told they went: one that cannot go now is said here.
    for (auto& message : batch)
      if (!m_factory->send(message.get(), m_factory->getFederationID()))
        m_logger->logMessage("TimeMgrLRC.sendKeptTimeMessages", Logger::SEVERITY_ERROR, m_strings,
                             ltxt::SEND_FAILED, message->getType());
  }
}

void TimeMgrLRC::sendOrThrow(RTImessage& message) {
  if (!sendToCRC(message)) throw hlaapi::RTIinternalError(m_lrc->text(ltxt::INTERNAL_ERROR));
}

TimeMgrLRC::ReportSent::~ReportSent() {
  std::vector<std::unique_ptr<MsgEnvFederateList>> answers;
  {
    std::lock_guard<std::mutex> lock(m_manager.m_lrc->stateMutex());
    m_manager.m_reportsUnsent.erase(m_report);
    // The answers every report up to whose number has gone.
    const std::uint64_t firstUnsent =
        m_manager.m_reportsUnsent.empty() ? std::numeric_limits<std::uint64_t>::max() : *m_manager.m_reportsUnsent.begin();
    auto& waiting = m_manager.m_deferredAnswers;
    for (auto it = waiting.begin(); it != waiting.end();) {
      if (it->after >= firstUnsent) {
        ++it;
        continue;
      }
      if (auto answer = m_manager.m_lrc->federateInformation(it->to, it->tag)) answers.push_back(std::move(answer));
      it = waiting.erase(it);
    }
  }
  for (auto& answer : answers) {
    try {
      m_manager.sendInOrder(*answer);
    } catch (...) {
      // Nothing leaves a destructor; an answer that cannot go is one the CRC waits for in vain.
    }
  }
}

bool TimeMgrLRC::deferTimeAnswer(const libtransport::sAbonentID_t& to, std::uint32_t tag) {
  if (m_reportsUnsent.empty()) return false;
  m_deferredAnswers.push_back(DeferredAnswer{to, tag, m_reportsDecided});
  return true;
}

void TimeMgrLRC::fillTimeReport(MsgEnvFederateList::TimeReport& report) const {
  if (!hasValues()) return;
  auto bytes = [](const hlaapi::LogicalTime& time) {
    const hlaapi::VariableLengthData encoded = time.encode();
    const auto* p = static_cast<const unsigned char*>(encoded.data());
    return std::vector<unsigned char>(p, p + encoded.size());
  };
  try {
    report.logicalTime = bytes(*m_logicalTime);
    report.closed = m_grantClosed;
    if (m_advancePending) {
      report.waiting = m_lastRequestType;
      report.requested = bytes(*m_requestedTime);
    }
    if (m_constrained && m_tsoQueue && !m_tsoQueue->isEmpty())
      if (const hlaapi::LogicalTime* earliest = m_tsoQueue->getMinimum()) report.earliestHeld = bytes(*earliest);
  } catch (const hlaapi::Exception&) {
    // A time that does not encode is not told; the CRC then counts what it knew.
    report = MsgEnvFederateList::TimeReport{};
  }
}

std::unique_ptr<MsgTimeValue> TimeMgrLRC::constrainedMessage() {
  ++m_constrainedUntold;
  // Messages at the time it is constrained at may still come.
  m_grantClosed = false;
  return std::make_unique<MsgTimeValue>(MsgTimeValue::TYPE_121, copyOf(*m_logicalTime), TA_NONE);
}

void TimeMgrLRC::sendAndQueueConstrained(std::unique_ptr<MsgTimeValue> message) {
  if (!sendToCRC(*message))
    m_logger->logMessage("TimeMgrLRC.enableTimeConstrained", Logger::SEVERITY_ERROR, m_strings, ltxt::SEND_FAILED,
                         121u);
  message->clearDestination();
  m_lrc->queueCallback(std::move(message));
}

bool TimeMgrLRC::isDelayedBehindTSO(RTImessage* message) {
  if (!m_stack->useUpdateRates()) return false;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!m_constrained) return false;
  }
  return m_lrc->callbackQueue()->delayToLastTSO(message);
}

void TimeMgrLRC::afterTimeCallback(bool endsAdvance) {
  std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
  if (endsAdvance) m_advancing = false;
  // A request made meanwhile (from inside the callback or another thread) opened the gate
  // for its own advance; it stays open.
  if (gateShut()) closeCallbackGate();
}

// ---- time regulation ----

void TimeMgrLRC::enableTimeRegulation(const hlaapi::LogicalTimeInterval& lookahead) {
  {
    std::unique_lock<std::mutex> lock = startService();
    // Pending until the federate is told, also when the CRC's answer has already come.
    if (m_regulationUntold) throw hlaapi::RequestForTimeRegulationPending(m_lrc->text(ltxt::REGULATION_PENDING));
    if (m_regulating) throw hlaapi::TimeRegulationAlreadyEnabled(m_lrc->text(ltxt::REGULATION_ENABLED));
    if (m_advancing) throw hlaapi::InTimeAdvancingState(m_lrc->text(ltxt::IN_TIME_ADVANCING_STATE));
    try {
      *m_lookahead = lookahead;
    } catch (const hlaapi::Exception&) {
      throw hlaapi::InvalidLookahead(m_lrc->text(ltxt::INVALID_LOOKAHEAD));
    }
    m_regulationPending = true;
    m_regulationUntold = true;
    *m_requestedTime = *m_logicalTime;
    m_lastRequestType = TA_TARA;
    m_advancing = true;
    openCallbackGate();
  }
  MsgTimeInterval request(MsgTimeInterval::TYPE_118, lookahead);
  sendOrThrow(request);
}

void TimeMgrLRC::timeRegulationEnabled(std::unique_ptr<MsgTimeValue> message) {
  std::unique_ptr<hlaapi::LogicalTime> limit;
  {
    std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
    if (!m_lrc->isJoined() || !hasValues()) return;
    const hlaapi::LogicalTime* time = message->restoreTimeValue(m_timeFactory);
    if (!time) {
      lock.unlock();
      m_logger->logMessage("TimeMgrLRC.timeRegulationEnabled", Logger::SEVERITY_ERROR, m_strings,
                           ltxt::TIME_NOT_DECODED);
      return;
    }
    if (!m_regulationPending) {
      lock.unlock();
      m_logger->logMessage("TimeMgrLRC.timeRegulationEnabled", Logger::SEVERITY_WARNING, m_strings,
                           ltxt::REGULATION_NOT_REQUESTED);
      return;
    }
    // The floor its messages must pass: the CRC placed the federate with arithmetic of its own,
    // which this federate's time may not share, so the federate's own comparison keeps them
    // there.
    std::unique_ptr<hlaapi::LogicalTime> floor;
    if (message->hasSendFloor()) {
      floor = copyOf(*m_logicalTime);
      if (!message->restoreSendFloor(*floor)) {
        lock.unlock();
        m_logger->logMessage("TimeMgrLRC.timeRegulationEnabled", Logger::SEVERITY_ERROR, m_strings,
                             ltxt::TIME_NOT_DECODED);
        return;
      }
    }
    m_regulationPending = false;
    // Logical time never goes back: a CRC that knows less of it than this federate (the grant of
    // a flush is never told) leaves it where it is, and the federate is told that time.
    std::unique_ptr<hlaapi::LogicalTime> at = copyOf(*time);
    if (*at < *m_logicalTime) *at = *m_logicalTime;
    if (floor) {
      // Where its own arithmetic puts its first message short of the floor, it starts at the
      // floor, so that a message at its logical time plus lookahead goes; never past its GALT
      // while constrained (messages may still reach it there).
      std::unique_ptr<hlaapi::LogicalTime> first = copyOf(*at);
      try {
        *first += *m_lookahead;
      } catch (const hlaapi::Exception&) {
        first->setFinal();
      }
      m_sendFloorClosed = message->sendFloorClosed();
      m_sendFloor = std::move(floor);
      const hlaapi::LogicalTime& floorTime = *m_sendFloor;
      if (belowSendFloor(*first) && floorTime > *at && (!m_constrained || !m_galtDefined || floorTime <= *m_galt))
        *at = floorTime;
    }
    if (*at > *m_logicalTime) {
      *m_logicalTime = *at;
      m_grantClosed = false;
    }
    if (!(*time == *m_logicalTime))
      message = std::make_unique<MsgTimeValue>(MsgTimeValue::TYPE_119, copyOf(*m_logicalTime), TA_NONE);
    setLeastSendableTime(*m_logicalTime);
    m_regulating = true;
    limit = copyOf(*m_logicalTime);
  }
  readTSOmessages(*limit);
  m_lrc->queueCallback(std::move(message));
}

bool TimeMgrLRC::callbackTimeRegulationEnabled(MsgTimeValue* message) {
  if (isDelayedBehindTSO(message)) return false;
  const hlaapi::LogicalTime* time = message->getLogicalTime();
  hlaapi::FederateAmbassador* ambassador = m_lrc->federateAmbassador();
  // The advancing state ends as the federate is told, so that it may ask for its next advance
  // from inside the callback; whatever the federate throws, it ends (also when there is no one
  // to tell).
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    m_advancing = false;
    m_regulationUntold = false;
  }
  struct After {
    TimeMgrLRC* manager;
    ~After() { manager->afterTimeCallback(false); }
  } after{this};
  // Told before the federate, which may disable regulation again from inside its callback.
  tellMom(m_lrc, [](auto& agent) { agent.RegulatingStateChanged(true); });
  if (!time || !ambassador) return true;
  m_lrc->deliver(
      SID_timeRegulationEnabled, [&] { ambassador->timeRegulationEnabled(*time); },
      [&] { return std::vector<std::wstring>{time->toString()}; });
  return true;
}

void TimeMgrLRC::disableTimeRegulation() {
  {
    std::unique_lock<std::mutex> lock = startService();
    if (!m_regulating) throw hlaapi::TimeRegulationIsNotEnabled(m_lrc->text(ltxt::REGULATION_NOT_ENABLED));
    m_leastSendableTime->setFinal();
    m_regulating = false;
    m_sendFloor.reset();
    RTIlist gone;
    m_retractableQueue->readAll(&gone);
  }
  readInnerTSOAllWithId(76);
  tellMom(m_lrc, [](auto& agent) { agent.RegulatingStateChanged(false); });
  MsgBasic request(MsgBasic::TYPE_120, 0, 0);
  sendOrThrow(request);
}

// ---- time constraint ----

void TimeMgrLRC::enableTimeConstrained() {
  std::unique_ptr<MsgTimeValue> enabled;
  std::uint64_t report = 0;
  {
    std::unique_lock<std::mutex> lock = startService();
    if (m_constrained) throw hlaapi::TimeConstrainedAlreadyEnabled(m_lrc->text(ltxt::CONSTRAINED_ENABLED));
    if (m_constrainedPending)
      throw hlaapi::RequestForTimeConstrainedPending(m_lrc->text(ltxt::CONSTRAINED_PENDING));
    // A federate that only waits for regulation (until it is told) may ask for constraint.
    if (m_advancing && !m_regulationUntold)
      throw hlaapi::InTimeAdvancingState(m_lrc->text(ltxt::IN_TIME_ADVANCING_STATE));
    if (!m_galtDefined || *m_logicalTime <= *m_galt) {
      enabled = constrainedMessage();
      m_constrained = true;
      report = reportDecided();
    } else {
      m_constrainedPending = true;
    }
  }
  if (!enabled) return;
  ReportSent sent(*this, report);
  sendAndQueueConstrained(std::move(enabled));
}

bool TimeMgrLRC::callbackTimeConstrainedEnabled(MsgTimeValue* message) {
  const hlaapi::LogicalTime* time = message->getLogicalTime();
  hlaapi::FederateAmbassador* ambassador = m_lrc->federateAmbassador();
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (m_constrainedUntold > 0) --m_constrainedUntold;
  }
  struct After {
    TimeMgrLRC* manager;
    ~After() { manager->afterTimeCallback(false); }
  } after{this};
  // Told before the federate, which may disable constraint again from inside its callback.
  tellMom(m_lrc, [](auto& agent) { agent.ConstrainedStateChanged(true); });
  if (!time || !ambassador) return true;
  m_lrc->deliver(
      SID_timeConstrainedEnabled, [&] { ambassador->timeConstrainedEnabled(*time); },
      [&] { return std::vector<std::wstring>{time->toString()}; });
  return true;
}

void TimeMgrLRC::disableTimeConstrained() {
  std::unique_ptr<hlaapi::LogicalTime> granted;
  TimeAdvanceRequestType kind = TA_NONE;
  {
    std::unique_lock<std::mutex> lock = startService();
    if (!m_constrained) throw hlaapi::TimeConstrainedIsNotEnabled(m_lrc->text(ltxt::CONSTRAINED_NOT_ENABLED));
    m_constrained = false;
    openCallbackGate();
    if (m_advancePending) {
      // No longer constrained, the waiting advance needs no GALT: it is granted at once at
      // its requested time, as an unconstrained request would have been (also one held for the
      // CRC's reading: the 122 goes behind it anyway).
      m_advancePending = false;
      m_heldForReading = false;
      m_holdDeadlineUs = 0;
      kind = m_lastRequestType;
      moveLogicalTime(*m_requestedTime);
      granted = copyOf(*m_logicalTime);
    }
  }
  readAllTSOmessages();
  readInnerTSOAllWithId(75);
  if (granted) timeAdvanceGrant(std::move(granted), kind);
  tellMom(m_lrc, [](auto& agent) { agent.ConstrainedStateChanged(false); });
  MsgBasic request(MsgBasic::TYPE_122, 0, 0);
  sendOrThrow(request);
}

// ---- asynchronous delivery ----

void TimeMgrLRC::enableAsynchronousDelivery() {
  std::unique_lock<std::mutex> lock = startService();
  if (m_asynchronousDelivery)
    throw hlaapi::AsynchronousDeliveryAlreadyEnabled(m_lrc->text(ltxt::ASYNC_DELIVERY_ENABLED));
  m_asynchronousDelivery = true;
  // Receive-order data held by the gate go now.
  if (gateShut()) closeCallbackGate();
  lock.unlock();
  tellMom(m_lrc, [](auto& agent) { agent.AsynchronousDeliverySwitchChanged(true); });
}

void TimeMgrLRC::disableAsynchronousDelivery() {
  std::unique_lock<std::mutex> lock = startService();
  if (!m_asynchronousDelivery)
    throw hlaapi::AsynchronousDeliveryAlreadyDisabled(m_lrc->text(ltxt::ASYNC_DELIVERY_DISABLED));
  m_asynchronousDelivery = false;
  if (gateShut()) closeCallbackGate();
  lock.unlock();
  tellMom(m_lrc, [](auto& agent) { agent.AsynchronousDeliverySwitchChanged(false); });
}

// ---- lookahead ----

void TimeMgrLRC::modifyLookahead(const hlaapi::LogicalTimeInterval& lookahead) {
  {
    std::unique_lock<std::mutex> lock = startService();
    if (!m_regulating) throw hlaapi::TimeRegulationIsNotEnabled(m_lrc->text(ltxt::NOT_REGULATING));
    if (m_advancing) throw hlaapi::InTimeAdvancingState(m_lrc->text(ltxt::IN_TIME_ADVANCING_STATE));
    try {
      const bool increase = *m_lookahead <= lookahead;
      *m_requestedLookahead = lookahead;
      if (increase) {
        *m_lookahead = lookahead;
        m_lookaheadDecreasePending = false;
      } else {
        // Shrinks as logical time advances, so that logical time plus lookahead never goes
        // down.
        m_lookaheadDecreasePending = true;
      }
    } catch (const hlaapi::Exception&) {
      throw hlaapi::InvalidLookahead(m_lrc->text(ltxt::INVALID_LOOKAHEAD));
    }
  }
  MsgTimeInterval request(MsgTimeInterval::TYPE_125, lookahead);
  sendOrThrow(request);
}

// ---- queries ----

bool TimeMgrLRC::queryGALT(hlaapi::LogicalTime& time) {
  std::unique_lock<std::mutex> lock = startService();
  if (!m_galtDefined) return false;
  try {
    time = *m_galt;
  } catch (const hlaapi::Exception&) {
    throwInvalidTime(time);
  }
  return true;
}

void TimeMgrLRC::queryLogicalTime(hlaapi::LogicalTime& time) {
  std::unique_lock<std::mutex> lock = startService();
  try {
    time = *m_logicalTime;
  } catch (const hlaapi::Exception&) {
    throwInvalidTime(time);
  }
}

bool TimeMgrLRC::queryLITS(hlaapi::LogicalTime& time) {
  std::unique_lock<std::mutex> lock = startService();
  try {
    if (m_constrained && !m_tsoQueue->isEmpty()) {
      const hlaapi::LogicalTime* earliest = m_tsoQueue->getMinimum();
      if (earliest && (!m_galtDefined || *earliest < *m_galt)) {
        time = *earliest;
        return true;
      }
    }
    if (!m_galtDefined) return false;
    time = *m_galt;
  } catch (const hlaapi::Exception&) {
    throwInvalidTime(time);
  }
  return true;
}

void TimeMgrLRC::queryLookahead(hlaapi::LogicalTimeInterval& interval) {
  std::unique_lock<std::mutex> lock = startService();
  if (!m_regulating) throw hlaapi::TimeRegulationIsNotEnabled(m_lrc->text(ltxt::NOT_REGULATING));
  try {
    interval = *m_lookahead;
  } catch (const hlaapi::Exception&) {
    throw hlaapi::InvalidLookahead(m_lrc->text(ltxt::INVALID_LOOKAHEAD));
  }
}

// ---- reads for monitoring and the MOM ----

hlaapi::VariableLengthData TimeMgrLRC::encodeLogicalTime() const {
  return m_logicalTime ? m_logicalTime->encode() : hlaapi::VariableLengthData();
}

hlaapi::VariableLengthData TimeMgrLRC::encodeLookahead() const {
  return m_lookahead && m_regulating ? m_lookahead->encode() : hlaapi::VariableLengthData();
}

hlaapi::VariableLengthData TimeMgrLRC::encodeGALT() const {
  return m_galt && m_galtDefined ? m_galt->encode() : hlaapi::VariableLengthData();
}

hlaapi::VariableLengthData TimeMgrLRC::encodeLITS() const {
  if (m_tsoQueue && m_constrained && !m_tsoQueue->isEmpty()) {
    const hlaapi::LogicalTime* earliest = m_tsoQueue->getMinimum();
    try {
      if (earliest && (!m_galtDefined || *earliest < *m_galt)) return earliest->encode();
    } catch (const hlaapi::Exception&) {
    }
  }
  return encodeGALT();
}

void TimeMgrLRC::getLogicalTime(std::wstring& text) const {
  text = m_logicalTime ? m_logicalTime->toString() : std::wstring();
}

void TimeMgrLRC::getLookahead(std::wstring& text) const {
  text = m_lookahead && m_regulating ? m_lookahead->toString() : std::wstring();
}

// ---- checks of a time stamp ----

bool TimeMgrLRC::belowSendFloor(const hlaapi::LogicalTime& time) const {
  if (!m_sendFloor) return false;
  // With the comparisons a receiver's LRC judges a message late by: below its grant, or equal to
  // it after a grant that closed it. A time class of the federate's own may call equal what its
  // order puts past (equality loose by a tolerance): such a time is short of a closed floor too.
  if (time < *m_sendFloor) return true;
  return m_sendFloorClosed && (!(time > *m_sendFloor) || time == *m_sendFloor);
}

bool TimeMgrLRC::isValidSentTime(const hlaapi::LogicalTime& time) const {
  if (!m_regulating) return true;
  if (!hasValues()) return false;
  try {
    if (belowSendFloor(time)) return false;
    if (m_lookahead->isZero() && (m_lastRequestType == TA_TAR || m_lastRequestType == TA_NMR))
      return *m_leastSendableTime < time;
    return *m_leastSendableTime <= time;
  } catch (const hlaapi::Exception&) {
    return false;
  }
}

void TimeMgrLRC::checkSentTime(const hlaapi::LogicalTime& time) const {
  std::wstring text;
  try {
    text = time.toString();
  } catch (...) {
  }
  if (!hasValues()) throw hlaapi::FederateUnableToUseTime(m_lrc->text(ltxt::UNABLE_TO_USE_TIME));
  bool passed = false;
  try {
    if (m_regulating) {
      passed = !(m_lookahead->isZero() && (m_lastRequestType == TA_TAR || m_lastRequestType == TA_NMR))
                   ? *m_leastSendableTime > time
                   : *m_leastSendableTime >= time;
      passed = passed || belowSendFloor(time);
    } else {
      if (!m_galtDefined) throw hlaapi::FederateUnableToUseTime(m_lrc->text(ltxt::UNABLE_TO_USE_TIME));
      passed = *m_galt >= time;
    }
  } catch (const hlaapi::FederateUnableToUseTime&) {
    throw;
  } catch (const hlaapi::Exception&) {
    throw hlaapi::InvalidLogicalTime(m_lrc->text(ltxt::INVALID_LOGICAL_TIME, text.c_str()));
  }
  if (passed) throw hlaapi::LogicalTimeAlreadyPassed(m_lrc->text(ltxt::TIME_ALREADY_PASSED, text.c_str()));
}

}  // namespace zorv
