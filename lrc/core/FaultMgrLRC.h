#pragma once
// Keeps the CRC informed that the federate lives (a heartbeat thread while joined), tells the
// transport how far the federate has come, and turns the transport's events about the own
// entry and the CRC into a lost connection.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "runtime/linux_gates.h"
#include "transport/TransportTypes.h"

class Logger;
namespace libtransport {
class RTITransport;
}

namespace zorv {

class FederateStack;
class ResourceManager;

class FaultMgrLRC {
 public:
  explicit FaultMgrLRC(FederateStack* stack);
  ~FaultMgrLRC();
  FaultMgrLRC(const FaultMgrLRC&) = delete;
  FaultMgrLRC& operator=(const FaultMgrLRC&) = delete;

  bool setConnected(bool crcWantsHeartbeats);
  bool setJoined(std::uint32_t federation, std::uint32_t federate);
  // These two only ask the heartbeat thread to stop, so they may run under the LRC mutex;
  // reapHeartbeat, called once the mutex is released, waits for it.
  void setResigned();
  // A restore gave the joined federate another handle: the address-map entry and the
  // heartbeat carry it from now on. The transport's result, 0 on success.
  std::uint32_t changeFederate(std::uint32_t federation, std::uint32_t federate);
  void setDisconnected();
  // Before a new connect: an entry the CRC marked lost is attached again, so that the CRC's
  // answer can reach it.
  void clearLossMark();

  // Ends what reaches the LRC through the fault manager: the transport's events (waiting for one
  // being handled) and the heartbeat thread. The stack calls it while it still names the fault
  // manager, before deleting it; the destructor does it too.
  void stopEvents();

  bool startSendingHeartbeat();
  // Asks the thread to stop and waits for it, unless called on it.
  void stopSendingHeartbeat();
  // Waits for a thread asked to stop; nothing when none, or when called on it.
  void reapHeartbeat();

  void setStatisticsLevel(unsigned level) { m_statisticsLevel = level; }
  void logStatistics();

  bool heartbeatsOn() const { return m_heartbeatsOn; }
  bool heartbeatRunning() const { return m_running.load(); }
  std::uint32_t intervalMs() const { return m_interval; }
  unsigned heartbeatsTimed() const { return m_sent; }

  static void transportEventHandler(const libtransport::sAbonentID_t& abonent,
                                    const libtransport::sFederateID_t& federate, void* context);

 private:
  static void Heartbeat(void* self);
  void heartbeat();
  // Clears running and wakes the thread from its pause between heartbeats.
  void requestStop();

  std::atomic<std::uint32_t> m_federation{0};
  std::atomic<std::uint32_t> m_federate{0};
  // Guards the thread id, which the federate's threads, the input thread and the transport's
  // signal thread may reap.
  std::mutex m_threadLock;
  OsThreadId m_thread = 0;
  bool m_heartbeatsOn = true;
  std::atomic<bool> m_running{false};
  std::mutex m_stopLock;
  std::condition_variable m_stopped;
  std::uint32_t m_interval = 5000;
  FederateStack* m_stack;
  libtransport::RTITransport* m_transport;
  Logger* m_logger;
  ResourceManager* m_strings;

  unsigned m_statisticsLevel = 0;
  unsigned m_sent = 0;
  std::uint64_t m_minimumSend = 1000000;
  std::uint64_t m_maximumSend = 0;
  std::uint64_t m_totalSend = 0;
  std::uint64_t m_minimumInterval = 1000000;
  std::uint64_t m_maximumInterval = 0;
  std::uint64_t m_totalInterval = 0;
};

}  // namespace zorv
