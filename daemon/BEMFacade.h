#pragma once
// The daemon's one entry to the multicast group management: a process-wide singleton that
// owns the group table, the shipping-method calculator and the local peer (the decider on
// the CRC's host), holds the one mutex that guards them, and drives the measurement timer.
// It exists in every daemon; its timer (and with it reports and decisions) runs only with
// multicast on.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "daemon/BEMPeer.h"
#include "daemon/BEMSettings.h"
#include "daemon/MCGroups.h"
#include "daemon/ShippingMethodCalculator.h"

namespace pdex {

class Distributor;
class MCGroupManager;
class NetMsg;

class BEMFacade {
 public:
  enum TimerEvent : int { TE_START = 0, TE_IDLE_OVER = 1, TE_MEASUREMENT_OVER = 2 };

  // From the configuration (CRC address, base group, limits, costs, durations).
  static void initialize(Logger* logger, zorv::ResourceManager* resources, std::uint32_t ownAddress,
                         Distributor* statisticsDistributor, Distributor* groupMessageDistributor,
                         MCGroupManager* groupManager);
  static void initialize(const BEMSettings& settings);
  static void initializeForTest();
  static BEMFacade* getInstance() { return s_instance; }
  static void destroy();

  // For callers that combine several calls.
  void lock();
  void unlock();

  // Host bookkeeping; callable from any thread, also one that holds the mutex or a
  // distributor's lock: the change is queued and applied by whoever holds the mutex next.
  void addHost(std::uint32_t host);
  void removeHost(std::uint32_t host);

  // Caller holds the mutex.
  void addMessageStatistics(std::uint32_t group, bool version, std::uint64_t bytes);
  // Takes the mutex.
  void addMessageStatistics(const TargetSet& targets, std::uint64_t bytes);
  // Caller holds the mutex.
  ShippingMethod calculateShippingMethod(const TargetSet& targets, std::uint32_t sender, bool* exact);
  // Caller holds the mutex. 0 outside a group; -1 when the group with that version is unknown,
  // its size differs from count, or host is no member; else the host's member position.
  int getHostPosition(std::pair<std::uint32_t, bool> context, bool version, std::uint8_t count, std::uint32_t host);
  // Caller holds the mutex.
  std::size_t getGroupSize(std::uint32_t group, bool version);
  const TargetSet& getGroupMembers(std::uint32_t group);
  bool groupContains(std::uint32_t group, std::uint32_t host);
  bool getGroupVersion(std::uint32_t group);

  // Received kinds 4 to 10; each takes the mutex.
  bool processStatisticsMessage(const NetMsg& msg);
  bool processJoinGroupMessage(const NetMsg& msg);
  bool processUpdateGroupMessage(const NetMsg& msg);
  bool processLeaveGroupMessage(const NetMsg& msg);
  bool processACKMessage(std::uint32_t sender, const NetMsg& msg);

  // The measurement timer: ms to wait, then the tick that answers the next event.
  std::uint32_t getTimerDelay(int event) const;
  int timerTick(int event, float elapsedMs);

  // The groups for a newly connected daemon; takes the mutex.
  std::uint32_t sendMCGroupsInfo(std::uint32_t host);

  // For tests and diagnostics; caller holds the mutex.
  MCGroups& groups() { return *m_groups; }
  BEMPeer& peer() { return *m_peer; }
  ShippingMethodCalculator& calculator() { return *m_calculator; }
  const BEMSettings& settings() const { return m_settings; }

 private:
  explicit BEMFacade(const BEMSettings& settings);
  ~BEMFacade();
  // Applies the queued host changes; mutex held.
  void applyHostChanges();
  void acquire();
  void release();

  static BEMFacade* s_instance;

  BEMSettings m_settings;
  std::unique_ptr<MCGroups> m_groups;
  std::unique_ptr<ShippingMethodCalculator> m_calculator;
  std::unique_ptr<BEMPeer> m_peer;
  std::uint32_t m_baseAddress;
  pthread_mutex_t m_mutex;
  std::uint32_t m_measurementDuration;
  std::uint32_t m_sleepDuration;
  // Host changes waiting for the mutex: (host, added).
  std::mutex m_queueMutex;
  std::vector<std::pair<std::uint32_t, bool>> m_hostChanges;
  std::atomic<bool> m_changesPending{false};
};

}  // namespace pdex
