#include "lrc/core/InputCommLRC.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>

#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/core/TimeMgrLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgQueue.h"
#include "messages/RTImessageFactory.h"
#include "runtime/ConfigurationManager.h"
#include "runtime/Logger.h"
#include "transport/RTITransport.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {
// How often the rings' watcher looks at held updates while any are held.
constexpr std::uint32_t kHeldLookUs = 100000;
// The rings stay lent while a waiting thread looked at them within this time.
constexpr std::uint64_t kLeaseUs = 2000;
constexpr unsigned kLeasesBetweenChecks = 50;
// While messages came within this time, the input thread's waits end at the lease's length,
// so that it finds a lease soon; otherwise it waits until something comes.
constexpr std::uint64_t kBusyUs = 10000;
// While the federate takes callbacks from a full queue, the input thread reads on at least this
// often (the rings' writers take a reader whose rings stay unread for their dead-lock time-out
// for stopped); it also looks at held messages and deadlines so often.
constexpr std::uint64_t kRoomLookUs = 50000;
// How long a thread that reads what has arrived waits for the input thread's dispatch to end,
// looking again after each pause.
constexpr std::uint64_t kTurnWaitUs = 20000;
constexpr unsigned kTurnLookUs = 50;
}  // namespace

std::uint64_t InputCommLRC::steadyUs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

std::uint64_t InputCommLRC::coarseUs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

void InputCommLRC::Timing::add(std::uint64_t elapsed) {
  ++count;
  total += elapsed;
  if (elapsed < minimum) minimum = elapsed;
  if (elapsed > maximum) maximum = elapsed;
}

InputCommLRC::InputCommLRC(FederateStack* stack)
    : m_stack(stack), m_logger(stack->logger()), m_strings(stack->lrcStrings()) {
  int timeout = 0;
  if (ConfigurationManager* configuration = stack->configuration())
    if (configuration->getIntParameter(ConfigurationManager::LRC_READ_TRANSPORT_QUEUE_TIMEOUT, &timeout) <= 1 &&
        timeout > 0)
      m_readTimeout = static_cast<std::uint32_t>(timeout);
}

InputCommLRC::~InputCommLRC() {
  stopReadingInput();
  logStatistics();
}

bool InputCommLRC::startReadingInput() {
  if (m_thread == 0) {
    m_running = true;
    m_thread = OsStartNewThread(&InputCommLRC::ReadQueues, this, m_stack->priorityDelta(1));
    if (m_thread == 0) m_running = false;
  }
  return m_thread != 0;
}

void InputCommLRC::stopReadingInput() {
  m_running = false;
  {
    std::lock_guard<std::mutex> lock(m_parkLock);
    m_parked.notify_all();
  }
  libtransport::RTITransport* transport = m_stack->transport();
  if (m_thread != 0) {
    // The thread waits in long steps; this ends its wait.
    if (transport) transport->interruptWait();
    OsKillThread(m_thread);
    m_thread = 0;
  }
  // A thread asleep on the rings in the input thread's place leaves before anything goes.
  while (m_holders.load() != 0) {
    if (transport) transport->interruptWait();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void InputCommLRC::ReadQueues(void* self) { static_cast<InputCommLRC*>(self)->readQueues(); }

void InputCommLRC::readQueues() {
  libtransport::RTITransport* transport = m_stack->transport();
  while (m_running.load()) {
    // No yield before the wait: on a busy host every yield hands the processor to the queue of
    // runnable threads, and the messages waiting would each cost a whole round of them.
    if (stayAwayWhileLent()) continue;
    if (waitForRoom()) continue;
    std::uint32_t queueType = 0;
    // A wait ends with the first message; its time-out only decides how often the thread wakes
    // for nothing. While messages come it wakes within a lease, to find one soon. Otherwise
    // nothing is due until something comes: an idle federate's thread sleeps until a message,
    // a stop (stopReadingInput) or the loss of the transport's entry wakes it.
    const std::uint64_t last = m_lastRead.load(std::memory_order_relaxed);
    const std::uint32_t timeout =
        keepDeadlines(last != 0 && coarseUs() - last < kBusyUs ? static_cast<std::uint32_t>(kLeaseUs)
                                                               : libtransport::kWaitForever);
    std::uint32_t rc = transport->waitForMessage(timeout, queueType);
    if (rc == libtransport::RC_SUCCESS) {
      std::lock_guard<std::mutex> turn(m_turn);
      if (transport->getPending(queueType) != 0) readOne(queueType);
      continue;
    }
    if (rc == libtransport::RC_TIMEOUT) continue;
    if (rc == libtransport::RC_NOT_OPEN) {
      // The process's own entry is gone: the connection is lost for good, and reading on would
      // only spin.
      m_logger->logMessage("InputCommLRC.ReadQueues", Logger::SEVERITY_UNCONDITIONAL, m_strings,
                           ltxt::CONNECTION_LOST_TRANSPORT);
      if (LRC* lrc = m_stack->lrc()) lrc->reportConnectionLost();
      m_running = false;
      return;
    }
    m_logger->logMessage("InputCommLRC.ReadQueues", Logger::SEVERITY_WARNING, m_strings, ltxt::TRANSPORT_RESULT, rc);
  }
}

bool InputCommLRC::bounded(unsigned& queued) const {
  LRC* lrc = m_stack->lrc();
  MsgQueue* callbacks = lrc ? lrc->callbackQueue() : nullptr;
  if (!callbacks || m_awaiting.load() != 0 || callbacks->getMask() != 0 || callbacks->isReadingDisabled() ||
      callbacks->isQueueDisabled())
    return false;
  queued = callbacks->getMsgCount();
  return true;
}

bool InputCommLRC::queueFull() const {
  unsigned queued = 0;
  return bounded(queued) && queued >= kCallbacksBound;
}

bool InputCommLRC::roomMade() const {
  unsigned queued = 0;
  if (!m_running.load() || !bounded(queued)) return true;
  return queued <= kCallbacksBound - kCallbacksBatch ||
         (queued < kCallbacksBound && coarseUs() - m_roomWaitSince.load() >= kRoomLookUs);
}

bool InputCommLRC::waitForRoom() {
  if (!queueFull()) return false;
  std::unique_lock<std::mutex> lock(m_parkLock);
  m_roomWaitSince.store(coarseUs());
  m_roomWait.store(true);
  while (!roomMade()) {
    // Held updates and grants run out meanwhile as well.
    lock.unlock();
    const std::uint32_t step = keepDeadlines(static_cast<std::uint32_t>(kRoomLookUs));
    lock.lock();
    if (roomMade()) break;
    m_parked.wait_for(lock, std::chrono::microseconds(step));
  }
  m_roomWait.store(false);
  return true;
}

void InputCommLRC::callbackTaken(unsigned queued) {
  if (!m_roomWait.load()) return;
  if (queued > kCallbacksBound - kCallbacksBatch && coarseUs() - m_roomWaitSince.load() < kRoomLookUs) return;
  std::lock_guard<std::mutex> lock(m_parkLock);
  m_parked.notify_all();
}

InputCommLRC::Awaiting::Awaiting(InputCommLRC* input) : m_input(input) {
  if (!m_input) return;
  m_input->m_awaiting.fetch_add(1);
  if (m_input->m_roomWait.load()) {
    std::lock_guard<std::mutex> lock(m_input->m_parkLock);
    m_input->m_parked.notify_all();
  }
}

InputCommLRC::Awaiting::~Awaiting() {
  if (m_input) m_input->m_awaiting.fetch_sub(1);
}

bool InputCommLRC::stayAwayWhileLent() {
  if (!m_lent.load()) return false;
  // The rings are read by one side at a time: a waiting thread only while this one is away.
  {
    std::lock_guard<std::mutex> turn(m_turn);
    m_away = true;
  }
  // A thread that waits for callbacks while this one watched the rings takes them over now.
  if (LRC* lrc = m_stack->lrc())
    if (MsgQueue* callbacks = lrc->callbackQueue()) callbacks->wake();
  bool slept = true;
  {
    std::unique_lock<std::mutex> lock(m_parkLock);
    std::uint32_t seen = m_looks.load();
    for (unsigned leases = 0; m_running.load() && m_lent.load(); ++leases) {
      if (leases != 0 && m_holders.load() != 0 && m_looks.load() == seen) {
        // A thread sleeps on the rings in this one's place: there is nothing to look at until
        // it leaves, and waking by the lease would only cost wake-ups.
        m_parkedForHolder = true;
        m_parked.wait(lock, [this] { return !m_running.load() || !m_lent.load() || m_holders.load() == 0; });
        m_parkedForHolder = false;
        leases = 0;
        seen = m_looks.load();
        continue;
      }
      // Now and then the thread looks at the transport itself anyway: a transport that closed
      // shows only there (or to a thread asleep on the rings, which then hands them back).
      if (leases >= kLeasesBetweenChecks) {
        m_lent = false;
        slept = false;
        break;
      }
      seen = m_looks.load();
      m_parked.wait_for(lock, std::chrono::microseconds(kLeaseUs),
                        [this] { return !m_running.load() || !m_lent.load(); });
      // Nobody looked at the rings for a lease: they are watched again.
      if (m_looks.load() == seen && m_holders.load() == 0) m_lent = false;
    }
  }
  // Waits here while a thread still sleeps on the rings.
  std::lock_guard<std::mutex> turn(m_turn);
  m_away = false;
  return slept;
}

InputCommLRC::Hold InputCommLRC::waitInPlace(std::uint32_t timeoutUs, MsgQueue& callbacks) {
  libtransport::RTITransport* transport = m_stack->transport();
  if (!transport || !m_running.load()) return Hold::Elsewhere;
  m_looks.fetch_add(1, std::memory_order_relaxed);
  if (!m_lent.load(std::memory_order_relaxed)) m_lent.store(true);
  if (!m_away.load()) return Hold::Watching;
  // Counted before the stop is looked at, so that stopReadingInput either sees the holder or
  // the holder sees the stop.
  m_holders.fetch_add(1);
  Hold result = Hold::Elsewhere;
  {
    std::unique_lock<std::mutex> turn(m_turn, std::try_to_lock);
    if (turn.owns_lock() && m_away.load() && m_running.load()) {
      // Marked before the queue is looked at: a callback queued after the look wakes the sleep.
      callbacks.markAsleepElsewhere(true);
      std::uint32_t queueType = 0;
      std::uint32_t rc = libtransport::RC_SUCCESS;
      const bool ready = callbacks.hasReadyToDeliver();
      if (!ready) rc = transport->waitForMessage(keepDeadlines(timeoutUs == 0 ? 1 : timeoutUs), queueType);
      // Cleared before the dispatch, whose own callbacks need no wake-up.
      callbacks.markAsleepElsewhere(false);
      if (ready) {
        result = Hold::Read;
      } else if (rc == libtransport::RC_SUCCESS) {
        if (transport->getPending(queueType) != 0) readOne(queueType);
        result = Hold::Read;
      } else if (rc == libtransport::RC_TIMEOUT) {
        result = Hold::Idle;
      }
      // Anything else (a transport closed) is for the input thread to see and report.
    }
    m_looks.fetch_add(1, std::memory_order_relaxed);
  }
  // The rings are not to be had (another thread reads them, the input thread is on its way
  // back) or the transport failed: the input thread watches them again.
  if (result == Hold::Elsewhere) resumeWatch();
  if (m_holders.fetch_sub(1) == 1 && m_parkedForHolder.load()) {
    std::lock_guard<std::mutex> lock(m_parkLock);
    m_parked.notify_all();
  }
  return result;
}

std::uint32_t InputCommLRC::keepDeadlines(std::uint32_t timeoutUs) {
  TimeMgrLRC* time = m_stack->timeManager();
  // Updates held for receivers not announced yet run out, and the time messages behind them go,
  // also while nothing comes in.
  OMmgrLRC* objects = m_stack->objectManager();
  if (objects && (objects->holdsUpdates() || (time && time->keepsTimeMessages()))) {
    objects->dropExpiredHeldUpdates();
    timeoutUs = std::min(timeoutUs, kHeldLookUs);
  }
  if (!time) return timeoutUs;
  const std::uint64_t due = time->holdDeadlineUs();
  if (due == 0) return timeoutUs;
  const std::uint64_t now = steadyUs();
  if (now >= due) {
    time->holdExpired();
    return 1;
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(timeoutUs, due - now + 1));
}

void InputCommLRC::lookAtDeadlines() {
  if (libtransport::RTITransport* transport = m_stack->transport()) transport->interruptWait();
}

void InputCommLRC::resumeWatch() {
  if (!m_lent.exchange(false)) return;
  std::lock_guard<std::mutex> lock(m_parkLock);
  m_parked.notify_all();
}

bool InputCommLRC::readWaiting() {
  if (!m_running.load()) return false;
  m_looks.fetch_add(1, std::memory_order_relaxed);
  if (!m_lent.load(std::memory_order_relaxed)) m_lent.store(true);
  if (!m_away.load()) return false;
  std::unique_lock<std::mutex> turn(m_turn, std::try_to_lock);
  if (!turn.owns_lock() || !m_away.load() || !m_running.load()) return false;
  std::uint32_t queueType = 0;
  if (!pendingQueue(queueType)) return false;
  readOne(queueType);
  return true;
}

bool InputCommLRC::pendingQueue(std::uint32_t& queueType) const {
  libtransport::RTITransport* transport = m_stack->transport();
  if (!transport) return false;
  for (std::uint32_t type : {libtransport::QT_CONTROL, libtransport::QT_LOW_LATENCY, libtransport::QT_BULK})
    if (transport->getPending(type) != 0) {
      queueType = type;
      return true;
    }
  return false;
}

bool InputCommLRC::hasArrived() const {
  std::uint32_t queueType = 0;
  return pendingQueue(queueType);
}

InputCommLRC::Arrival InputCommLRC::readArrived() {
  // The input thread holds the turn for one dispatch at a time; waiting for it is short unless
  // that dispatch is stuck, and then the caller is told so rather than kept.
  std::unique_lock<std::mutex> turn(m_turn, std::try_to_lock);
  if (!turn.owns_lock()) {
    const std::uint64_t until = steadyUs() + kTurnWaitUs;
    do {
      if (steadyUs() >= until) return Arrival::Busy;
      std::this_thread::sleep_for(std::chrono::microseconds(kTurnLookUs));
    } while (!turn.try_lock());
  }
  std::uint32_t queueType = 0;
  if (!pendingQueue(queueType)) return Arrival::None;
  readOne(queueType);
  return Arrival::Read;
}

void InputCommLRC::readOne(std::uint32_t queueType) {
  libtransport::RTITransport* transport = m_stack->transport();
  unsigned char* data = nullptr;
  std::uint32_t length = 0;
  libtransport::sAbonentID_t sender;
  const std::uint32_t rc = transport->getMessagePtr(data, length, sender, queueType, m_readTimeout);
  if (rc != libtransport::RC_SUCCESS) {
    if (rc != libtransport::RC_TIMEOUT)
      m_logger->logMessage("InputCommLRC.ReadQueues", Logger::SEVERITY_WARNING, m_strings, ltxt::TRANSPORT_RESULT, rc);
    return;
  }
  // The slot is released as soon as the message object holds its own copy.
  std::unique_ptr<RTImessage> message(m_stack->messageFactory()->rebuild(data, length, sender));
  transport->completeTransaction(queueType);
  m_lastRead.store(coarseUs(), std::memory_order_relaxed);
  if (!message) return;

  const std::uint64_t start = m_statisticsLevel != 0 ? OsGetTimeCountMks() : 0;
  const unsigned type = message->getType();
  const unsigned source = message->getSourceFederate();
  try {
    // What the dispatch sends answers what came in, and goes at once: waiting for this
    // process's pace would stop its reading, and its writers would take it for stuck.
    libtransport::RTITransport::PaceExemption answering;
    m_stack->lrc()->dispatchIncomingMessage(std::move(message));
  } catch (const hlaapi::Exception& e) {
    m_stack->lrc()->logThreadException(L"input", e.what());
  } catch (const std::exception& e) {
    m_stack->lrc()->logThreadException(L"input", Logger::utf8ToWstring(e.what()));
  } catch (...) {
    m_stack->lrc()->logThreadException(L"input", L"unknown");
  }
  if (m_statisticsLevel != 0) {
    const std::uint64_t end = OsGetTimeCountMks();
    const std::uint64_t elapsed = end > start ? end - start : 0;
    (queueType == libtransport::QT_BULK ? m_bulk : m_fast).add(elapsed);
    if (m_statisticsLevel == 2)
      m_logger->logMessage("InputCommLRC.ReadQueues", Logger::SEVERITY_DEBUG, m_strings, ltxt::INPUT_DETAIL, type,
                           length, source, static_cast<unsigned long long>(start),
                           static_cast<unsigned long long>(end), static_cast<unsigned long long>(elapsed));
  }
}

void InputCommLRC::logStatistics() {
  if (m_statisticsLevel == 0) return;
  if (m_fast.count != 0)
    m_logger->logMessage("InputCommLRC.logStatistics", Logger::SEVERITY_INFORMATION, m_strings,
                         ltxt::INPUT_STATISTICS, m_fast.count, static_cast<unsigned long long>(m_fast.minimum),
                         static_cast<unsigned long long>(m_fast.maximum),
                         static_cast<unsigned long long>(m_fast.total / m_fast.count));
  if (m_bulk.count != 0)
    m_logger->logMessage("InputCommLRC.logStatistics", Logger::SEVERITY_INFORMATION, m_strings,
                         ltxt::INPUT_STATISTICS_BULK, m_bulk.count, static_cast<unsigned long long>(m_bulk.minimum),
                         static_cast<unsigned long long>(m_bulk.maximum),
                         static_cast<unsigned long long>(m_bulk.total / m_bulk.count));
}

bool InputCommLRC::getStatisticsSummary(unsigned& count, unsigned& bulkCount, unsigned& average, unsigned& maximum,
                                        unsigned& minimum, unsigned& bulkAverage, unsigned& bulkMaximum,
                                        unsigned& bulkMinimum) {
  count = bulkCount = average = maximum = minimum = bulkAverage = bulkMaximum = bulkMinimum = 0;
  if (m_statisticsLevel == 0) return false;
  count = m_fast.count;
  bulkCount = m_bulk.count;
  if (m_fast.count != 0) {
    average = static_cast<unsigned>(m_fast.total / m_fast.count);
    maximum = static_cast<unsigned>(m_fast.maximum);
    minimum = static_cast<unsigned>(m_fast.minimum);
  }
  if (m_bulk.count != 0) {
    bulkAverage = static_cast<unsigned>(m_bulk.total / m_bulk.count);
    bulkMaximum = static_cast<unsigned>(m_bulk.maximum);
    bulkMinimum = static_cast<unsigned>(m_bulk.minimum);
  }
  return true;
}

}  // namespace zorv
