/*
 * Runs a thread that sends a small control message at a fixed interval while the federate is
 * joined, and passes each change of the federate's state on to the transport. A loss is noticed in
 * two ways, by a send that finds the transport no longer open or by a transport event, and both
 * end in the LRC's reportConnectionLost. Stopping has two steps: requestStop clears the shared
 * running flag and wakes the thread, and reapHeartbeat later waits for it to end. The handles and
 * the flag are atomic because the thread reads them while other threads change them.
 */
#include "lrc/core/FaultMgrLRC.h"

#include <pthread.h>

#include <chrono>
#include <memory>

#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "messages/MsgBasic.h"
#include "runtime/ConfigurationManager.h"
#include "runtime/Logger.h"
#include "transport/RTITransport.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

constexpr std::uint32_t kHeartbeatPutTimeoutUs = 500000;
constexpr int kHeartbeatPuts = 5;

// A thread id of 0 stands for no thread, so it never matches the caller.
bool isCurrentThread(OsThreadId thread) {
  return thread != 0 && pthread_equal(static_cast<pthread_t>(thread), pthread_self()) != 0;
}

}  // namespace

FaultMgrLRC::FaultMgrLRC(FederateStack* stack)
    : m_stack(stack),
      m_transport(stack->transport()),
      m_logger(stack->logger()),
      m_strings(stack->lrcStrings()) {
  ConfigurationManager* configuration = stack->configuration();
  bool on = true;
  // Results 0 and 1 are both accepted; with a higher one, or without a configuration, heartbeats
  // keep the default set in the class.
  if (configuration && configuration->getBoolParameter(ConfigurationManager::LRC_USE_HEARTBEATS, &on) <= 1)
    m_heartbeatsOn = on;
  int interval = 0;
  // An interval of 0 or less is ignored, which leaves the default of 5000 ms.
  if (configuration && configuration->getIntParameter(ConfigurationManager::LRC_HEARTBEAT_INTERVAL, &interval) <= 1 &&
      interval > 0)
    m_interval = static_cast<std::uint32_t>(interval);
  // Registered last, since an event may arrive from here on and the handler uses the members set
  // above.
  m_transport->setTransportEventHandler(&FaultMgrLRC::transportEventHandler, this);
}

FaultMgrLRC::~FaultMgrLRC() {
  stopEvents();
  // Comes after the stop, because the heartbeat thread updates these counters without a lock.
  logStatistics();
}

void FaultMgrLRC::stopEvents() {
  m_transport->setTransportEventHandler(nullptr, nullptr);
  stopSendingHeartbeat();
}

bool FaultMgrLRC::setConnected(bool crcWantsHeartbeats) {
  // The CRC can only switch heartbeats off; if the configuration disabled them, a true here does
  // not bring them back.
  if (!crcWantsHeartbeats) m_heartbeatsOn = false;
  const std::uint32_t rc = m_transport->connected();
  if (rc != 0) {
    m_logger->logMessage("FaultMgrLRC.setConnected", Logger::SEVERITY_ERROR, m_strings, ltxt::CONNECTED_STATE_REFUSED,
                         rc);
    return false;
  }
  return true;
}

bool FaultMgrLRC::setJoined(std::uint32_t federation, std::uint32_t federate) {
  // Both handles are stored before the thread starts, as it packs them into its first message.
  m_federation = federation;
  m_federate = federate;
  if (!startSendingHeartbeat()) {
    m_logger->logMessage("FaultMgrLRC.setJoined", Logger::SEVERITY_ERROR, m_strings, ltxt::HEARTBEAT_NOT_STARTED);
    return false;
  }
  libtransport::sFederateID_t id;
  id.federate = federate;
  id.federation = federation;
  const std::uint32_t rc = m_transport->federateJoined(id, libtransport::sDefAbonentID);
  if (rc != 0) {
    // Only asks the thread to stop; its id stays in m_thread until a later reapHeartbeat.
    requestStop();
    m_logger->logMessage("FaultMgrLRC.setJoined", Logger::SEVERITY_ERROR, m_strings, ltxt::TRANSPORT_RESULT, rc);
    return false;
  }
  return true;
}

std::uint32_t FaultMgrLRC::changeFederate(std::uint32_t federation, std::uint32_t federate) {
  // The federation is stored first: the running thread watches only the federate handle, and on
  // seeing a new one it reads both again.
  m_federation = federation;
  m_federate = federate;
  libtransport::sFederateID_t id;
  id.federate = federate;
  id.federation = federation;
  return m_transport->federateJoined(id, libtransport::sDefAbonentID);
}

void FaultMgrLRC::setResigned() {
  requestStop();
  m_transport->federateResigned();
  m_federation = 0;
  m_federate = 0;
}

void FaultMgrLRC::setDisconnected() {
  requestStop();
  m_transport->disconnected();
}

void FaultMgrLRC::clearLossMark() {
  // Answers "exists" when the entry is attached already.
  m_transport->disconnected();
}

// Returns true when heartbeats are off, so that joining goes on without a thread. The reap comes
// first because a stopped thread keeps its id in m_thread, and a rejoin would otherwise take it
// for a running one and start none.
bool FaultMgrLRC::startSendingHeartbeat() {
  if (!m_heartbeatsOn) return true;
  reapHeartbeat();
  std::lock_guard<std::mutex> lock(m_threadLock);
  if (m_thread == 0) {
    // Set before the thread exists, because its loop tests the flag at once and would end if it
    // were still false.
    m_running = true;
    m_thread = OsStartNewThread(&FaultMgrLRC::Heartbeat, this, m_stack->priorityDelta(-1));
    if (m_thread == 0) {
      m_running = false;
      return false;
    }
  }
  m_logger->logMessage("FaultMgrLRC.startSendingHeartbeat", Logger::SEVERITY_INFORMATION, m_strings,
                       ltxt::HEARTBEATS_STARTED);
  return true;
}

void FaultMgrLRC::stopSendingHeartbeat() {
  requestStop();
  reapHeartbeat();
}

void FaultMgrLRC::reapHeartbeat() {
  // The heartbeat thread never waits for itself, and a thread still running is left alone.
  // Several threads may report a loss at once: one of them takes the thread over and waits.
  OsThreadId thread = 0;
  {
    std::lock_guard<std::mutex> lock(m_threadLock);
    if (m_thread == 0 || m_running.load() || isCurrentThread(m_thread)) return;
    thread = m_thread;
    m_thread = 0;
  }
  // Waits with the lock released, so other callers find m_thread already 0 and return without
  // waiting.
  OsKillThread(thread);
  m_logger->logMessage("FaultMgrLRC.stopSendingHeartbeat", Logger::SEVERITY_INFORMATION, m_strings,
                       ltxt::HEARTBEATS_STOPPED);
}

void FaultMgrLRC::requestStop() {
  {
    // Under the lock: the thread looks at the flag under it before it waits.
    std::lock_guard<std::mutex> lock(m_stopLock);
    m_running = false;
  }
  m_stopped.notify_all();
}

void FaultMgrLRC::Heartbeat(void* self) { static_cast<FaultMgrLRC*>(self)->heartbeat(); }

// One packed message is reused for every beat until the federate handle changes. The pause is
// rounded down to a multiple of 10 ms: 5004 gives 5000.
void FaultMgrLRC::heartbeat() {
  std::uint32_t federate = m_federate.load();
  auto message = std::make_unique<MsgBasic>(MsgBasic::TYPE_3, m_federation.load(), federate);
  const char* bytes = message->pack();
  unsigned size = message->packedSize();
  // Ten slices of a tenth of the interval, as one wait that a stop ends at once.
  const auto pause = std::chrono::milliseconds(m_interval / 10 * 10);
  std::uint64_t lastSent = 0;
  while (m_running.load()) {
    if (m_federate.load() != federate) {
      // A restore changed the handle: the heartbeat names the new one.
      federate = m_federate.load();
      message = std::make_unique<MsgBasic>(MsgBasic::TYPE_3, m_federation.load(), federate);
      bytes = message->pack();
      size = message->packedSize();
    }
    const std::uint64_t start = m_statisticsLevel != 0 ? OsGetTimeCountMks() : 0;
    std::uint32_t rc = 0;
    // Only a timeout or lack of room is tried again, at most five times; with 500000 microseconds
    // each, a beat may take about 2.5 seconds.
    for (int put = 0; put < kHeartbeatPuts; ++put) {
      rc = m_transport->putMessage(bytes, size, 0u, 0u, libtransport::DT_BEST_EFFORT, libtransport::QT_CONTROL,
                                   kHeartbeatPutTimeoutUs);
      if (rc != libtransport::RC_TIMEOUT && rc != libtransport::RC_NO_ROOM) break;
      OsYieldCPU();
    }
    if (m_statisticsLevel != 0) {
      const std::uint64_t now = OsGetTimeCountMks();
      // The values are unsigned, so a clock that steps back is counted as 0 instead of wrapping to
      // a huge number.
      const std::uint64_t send = now > start ? now - start : 0;
      ++m_sent;
      m_totalSend += send;
      if (send < m_minimumSend) m_minimumSend = send;
      if (send > m_maximumSend) m_maximumSend = send;
      // The first timed beat has no predecessor and gives no interval. Intervals are kept in
      // milliseconds, send times in microseconds: a gap of 5000000 is recorded as 5000.
      if (lastSent != 0) {
        const std::uint64_t interval = now > lastSent ? (now - lastSent) / 1000 : 0;
        m_totalInterval += interval;
        if (interval < m_minimumInterval) m_minimumInterval = interval;
        if (interval > m_maximumInterval) m_maximumInterval = interval;
      }
      lastSent = now;
    }
    // The transport answers 3 once the process's own entry is gone: the connection is lost.
    if (rc == libtransport::RC_NOT_OPEN) {
      m_logger->logMessage("FaultMgrLRC.Heartbeat", Logger::SEVERITY_ERROR, m_strings, ltxt::CONNECTION_LOST_TRANSPORT);
      if (LRC* lrc = m_stack->lrc()) lrc->reportConnectionLost(&m_running);
      // The thread ends itself here but leaves its id in place, so a later reapHeartbeat still
      // collects it.
      m_running = false;
      return;
    }
    // Any other failure is only logged, and the next beat tries again.
    if (rc != 0)
      m_logger->logMessage("FaultMgrLRC.Heartbeat", Logger::SEVERITY_WARNING, m_strings, ltxt::TRANSPORT_RESULT, rc);
    std::unique_lock<std::mutex> lock(m_stopLock);
    // The flag is tested before waiting, so a stop requested during the send is not missed, and a
    // spurious wake-up does not shorten the pause.
    m_stopped.wait_for(lock, pause, [this] { return !m_running.load(); });
  }
}

void FaultMgrLRC::transportEventHandler(const libtransport::sAbonentID_t& abonent,
                                        const libtransport::sFederateID_t& federate, void* context) {
  // The context is the object that the constructor registered along with this handler.
  auto* self = static_cast<FaultMgrLRC*>(context);
  // Another federate's loss is not this federate's: only the own entry and the CRC count.
  if (federate.federate != 0 && abonent != self->m_transport->whoAmI()) return;
  self->m_logger->logMessage("FaultMgrLRC.transportEventHandler", Logger::SEVERITY_UNCONDITIONAL, self->m_strings,
                             ltxt::FAULT_DESCRIPTION);
  if (LRC* lrc = self->m_stack->lrc()) lrc->reportConnectionLost();
}

void FaultMgrLRC::logStatistics() {
  // With no beat timed there is nothing to report, and the average below would divide by zero.
  if (m_statisticsLevel == 0 || !m_heartbeatsOn || m_sent == 0) return;
  m_logger->logMessage("FaultMgrLRC.logStatistics", Logger::SEVERITY_INFORMATION, m_strings,
                       ltxt::HEARTBEAT_STATISTICS, m_sent, static_cast<unsigned long long>(m_minimumSend),
                       static_cast<unsigned long long>(m_maximumSend),
                       static_cast<unsigned long long>(m_totalSend / m_sent));
  // There is one interval fewer than beats: 4 beats have 3 gaps, and a single beat has none to
  // average.
  if (m_sent > 1)
    m_logger->logMessage("FaultMgrLRC.logStatistics", Logger::SEVERITY_INFORMATION, m_strings,
                         ltxt::HEARTBEAT_INTERVALS, static_cast<unsigned long long>(m_minimumInterval),
                         static_cast<unsigned long long>(m_maximumInterval),
                         static_cast<unsigned long long>(m_totalInterval / (m_sent - 1)));
}

}  // namespace zorv
