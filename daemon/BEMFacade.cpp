/*
 * Puts one lock around the group table, the calculator and the peer, and feeds them host changes,
 * received group messages and timer ticks. Host changes do not wait for that lock: they enter a
 * queue with a mutex of its own, which lock and unlock empty, so a locked operation starts and
 * ends with the queue applied. Message handlers and the timer take the lock themselves, while the
 * lookups leave it to the caller, who can then combine several under one lock. An instance exists
 * only between initialize and destroy.
 */
#include "daemon/BEMFacade.h"

#include <cstdlib>

#include "daemon/PdexSettings.h"

namespace pdex {

BEMFacade* BEMFacade::s_instance = nullptr;

namespace {

// Holds the facade's mutex for one operation.
class Held {
 public:
  // Goes through the facade's lock and unlock, not the bare mutex, so queued host changes are
  // applied at both ends of the operation, also on an early return.
  explicit Held(BEMFacade& f) : m_f(f) { m_f.lock(); }
  ~Held() { m_f.unlock(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  BEMFacade& m_f;
};

}  // namespace

BEMFacade::BEMFacade(const BEMSettings& settings)
    : m_settings(settings),
      m_baseAddress(settings.baseGroupAddress),
      m_measurementDuration(settings.measurementDuration),
      m_sleepDuration(settings.sleepDuration) {
  pthread_mutex_init(&m_mutex, nullptr);
  // The order matters: the calculator refers to the group table, and the peer refers to both.
  m_groups.reset(new MCGroups(m_settings));
  m_calculator.reset(new ShippingMethodCalculator(m_settings, *m_groups));
  if (m_settings.ownAddress == m_settings.crcAddress)
    m_peer.reset(new BEMCRCPeer(m_settings, *m_calculator, *m_groups));
  else
    m_peer.reset(new BEMPeer(m_settings, *m_calculator, *m_groups));
}

BEMFacade::~BEMFacade() {
  // The peer goes first because it holds references to the other two.
  m_peer.reset();
  m_calculator.reset();
  m_groups.reset();
  pthread_mutex_destroy(&m_mutex);
}

void BEMFacade::initialize(Logger* logger, zorv::ResourceManager* resources, std::uint32_t ownAddress,
                           Distributor* statisticsDistributor, Distributor* groupMessageDistributor,
                           MCGroupManager* groupManager) {
  BEMSettings s;
  s.logger = logger;
  s.resources = resources;
  s.ownAddress = ownAddress;
  s.crcAddress = getCrcIP();
  s.baseGroupAddress = getMCBaseAddr();
  s.statisticsDistributor = statisticsDistributor;
  s.groupMessageDistributor = groupMessageDistributor;
  s.groupManager = groupManager;
  s.maxGroups = static_cast<std::uint64_t>(getMCMaxGroupCount());
  s.costs = static_cast<float>(getMCCosts());
  s.maxGroupsInSend = static_cast<std::uint64_t>(getMCMaxGroupsInSend());
  s.measurementDuration = static_cast<std::uint32_t>(getMCMeasurementDuration());
  s.sleepDuration = static_cast<std::uint32_t>(getMCSleepDuration());
  initialize(s);
}

void BEMFacade::initialize(const BEMSettings& settings) {
  // The old instance is deleted before the new one is built, so a pointer taken earlier from
  // getInstance must not be used after this call.
  destroy();
  s_instance = new BEMFacade(settings);
}

void BEMFacade::initializeForTest() { initialize(BEMSettings()); }

void BEMFacade::destroy() {
  delete s_instance;
  s_instance = nullptr;
}

void BEMFacade::lock() {
  pthread_mutex_lock(&m_mutex);
  applyHostChanges();
}

void BEMFacade::unlock() {
  applyHostChanges();
  pthread_mutex_unlock(&m_mutex);
}

void BEMFacade::applyHostChanges() {
  while (m_changesPending.load()) {
    std::vector<std::pair<std::uint32_t, bool>> changes;
    {
      // Only the swap runs under the queue mutex. The flag is cleared under it too, so a change
      // queued later sets it again and brings another round.
      std::lock_guard<std::mutex> q(m_queueMutex);
      changes.swap(m_hostChanges);
      m_changesPending = false;
    }
    // A change may lose further hosts (a send that finds its peer gone): they queue up and
    // are taken by the next round.
    for (const auto& c : changes) {
      if (c.second) {
        m_groups->addHost(c.first);
        m_peer->addHost(c.first);
      } else {
        // The table drops the host before the peer hears of it: the peer may move a running change
        // on at once and then takes its next addressees from the table's hosts.
        m_groups->removeHost(c.first);
        m_peer->removeHost(c.first);
      }
    }
  }
}

void BEMFacade::addHost(std::uint32_t host) {
  {
    std::lock_guard<std::mutex> q(m_queueMutex);
    m_hostChanges.emplace_back(host, true);
    m_changesPending = true;
  }
  // Whoever holds the mutex now applies the change when it lets go.
  if (pthread_mutex_trylock(&m_mutex) == 0) unlock();
}

void BEMFacade::removeHost(std::uint32_t host) {
  {
    std::lock_guard<std::mutex> q(m_queueMutex);
    m_hostChanges.emplace_back(host, false);
    m_changesPending = true;
  }
  // A blocking lock would hang a caller that already holds the mutex. After a successful trylock,
  // unlock alone suffices, since it applies the queue before releasing.
  if (pthread_mutex_trylock(&m_mutex) == 0) unlock();
}

void BEMFacade::addMessageStatistics(std::uint32_t group, bool version, std::uint64_t bytes) {
  m_peer->addMessageStatistics(group, version, bytes);
}

void BEMFacade::addMessageStatistics(const TargetSet& targets, std::uint64_t bytes) {
  Held held(*this);
  m_peer->addMessageStatistics(targets, bytes);
}

ShippingMethod BEMFacade::calculateShippingMethod(const TargetSet& targets, std::uint32_t sender, bool* exact) {
  return m_calculator->calculateShippingMethod(targets, sender, exact);
}

int BEMFacade::getHostPosition(std::pair<std::uint32_t, bool> context, bool version, std::uint8_t count,
                               std::uint32_t host) {
  if (!context.second) return 0;
  const MCGroups::GroupInfo* g = m_groups->getGroupInfoPtr(context.first, version ? 1 : 0);
  if (!g || static_cast<std::uint8_t>(g->members.getSize()) != count) return -1;
  return g->members.getHostPosition(host);
}

std::size_t BEMFacade::getGroupSize(std::uint32_t group, bool version) {
  return m_groups->getGroupSize(group, version ? 1 : 0);
}

// The reference points into the table, so it may be used only while the mutex stays held.
const TargetSet& BEMFacade::getGroupMembers(std::uint32_t group) { return m_groups->getGroupInfo(group).members; }

bool BEMFacade::groupContains(std::uint32_t group, std::uint32_t host) { return m_groups->groupContains(group, host); }

bool BEMFacade::getGroupVersion(std::uint32_t group) { return m_groups->getGroupInfo(group).version != 0; }

bool BEMFacade::processStatisticsMessage(const NetMsg& msg) {
  Held held(*this);
  return m_peer->processStatisticsMessage(msg);
}

bool BEMFacade::processJoinGroupMessage(const NetMsg& msg) {
  Held held(*this);
  return m_peer->processJoinGroupMessage(msg);
}

bool BEMFacade::processUpdateGroupMessage(const NetMsg& msg) {
  Held held(*this);
  return m_peer->processUpdateGroupMessage(msg);
}

bool BEMFacade::processLeaveGroupMessage(const NetMsg& msg) {
  Held held(*this);
  return m_peer->processLeaveGroupMessage(msg);
}

bool BEMFacade::processACKMessage(std::uint32_t sender, const NetMsg& msg) {
  Held held(*this);
  return m_peer->processACKMessage(sender, msg);
}

// With a sleep duration of 5000 the CRC's host waits 2500 ms, and another daemon a random 1 to
// 5000 ms. The extra checks keep the delay at 1 or more and avoid a modulo by zero when the
// duration is 0.
std::uint32_t BEMFacade::getTimerDelay(int event) const {
  if (event == TE_MEASUREMENT_OVER) return m_measurementDuration;
  if (m_settings.ownAddress == m_settings.crcAddress) {
    const std::uint32_t half = m_sleepDuration / 2;
    return half != 0 ? half : 1;
  }
  // Ordinary daemons spread their reports over the decider's idle time.
  return static_cast<std::uint32_t>(std::rand()) % (m_sleepDuration != 0 ? m_sleepDuration : 1) + 1;
}

int BEMFacade::timerTick(int event, float elapsedMs) {
  Held held(*this);
  switch (event) {
    case TE_START:
    case TE_IDLE_OVER:
      m_peer->restartStatisticsCount();
      return TE_MEASUREMENT_OVER;
    case TE_MEASUREMENT_OVER: {
      // Corrects for a late or early timer: a nominal 1000 ms that really took 1250 gives 0.8, so
      // 500 counted bytes are reported as 400.
      const float factor = elapsedMs > 0 ? static_cast<float>(m_measurementDuration) / elapsedMs : 1.0f;
      m_peer->filterAndSendStatistics(factor);
      return TE_IDLE_OVER;
    }
    default:
      return TE_MEASUREMENT_OVER;
  }
}

std::uint32_t BEMFacade::sendMCGroupsInfo(std::uint32_t host) {
  Held held(*this);
  return m_peer->sendMCGroupsInfo(host);
}

}  // namespace pdex
