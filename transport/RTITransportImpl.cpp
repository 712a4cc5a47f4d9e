// Start and teardown of the transport, the table of attached rings, the address-map events,
// the bookkeeping of the own entry and the status queries.
#include "transport/RTITransportImpl.h"

#include <algorithm>

#include "runtime/ResourceManager.h"
#include "transport/MemoryCleaner.h"
#include "transport/TransportUtilities.h"
#include "zorv/strings/transport_strings.h"

namespace txt = zorv::txt::transport;

namespace libtransport {

namespace {
const char* const kInitSource = "libtransport.RTITransport.init";
const char* const kImplInitSource = "libtransport.RTITransportImpl.init";
const char* const kStartSource = "libtransport.ZORVTransport.init";
const char* const kJoinedSource = "libtransport.ZORVTransport.federateJoined";
const char* const kHandlerSource = "libtransport.AddressMap.AbonentHandler";

// How long a failed attach waits for a leaving abonent's entry to go, and how often it looks.
constexpr std::uint32_t kLeaverWaitMs = 5000;
constexpr std::uint32_t kLeaverPollMs = 5;

// The largest recipient list that may precede a message in the daemon's rings.
constexpr std::uint32_t kLargestHeader = 4 + kAbonentIDShmSize * 1200;

std::string shmPath(const std::string& name) { return "/dev/shm" + name; }

std::uint32_t capacityOf(const TransportQueue* ring) { return ring && ring->isOpen() ? ring->getMaxLength() : 0; }
}  // namespace

// ---- the table lock ----

RTITransportImpl::TableHold::TableHold(RTITransportImpl& impl, bool exclusive) : m_impl(impl) {
  m_impl.m_tableLock.lock(!exclusive, nullptr, nullptr, m_impl.m_logger, m_impl.m_resources.get());
}

RTITransportImpl::TableHold::~TableHold() { m_impl.m_tableLock.unlock(m_impl.m_logger, m_impl.m_resources.get()); }

// ---- construction, start and teardown ----

RTITransportImpl::RTITransportImpl(Logger* logger, zorv::ConfigurationManager* configuration)
    : m_logger(logger), m_configuration(configuration) {}

RTITransportImpl::~RTITransportImpl() {
  release();
  m_resources.reset();
}

std::uint32_t RTITransportImpl::init(zorv::ResourceManager* resources) {
  if (resources != m_resources.get()) m_resources.reset(resources);
  if (!m_tableLockReady) {
    if (m_tableLock.init(false, m_logger, m_resources.get()) != RC_SUCCESS) {
      logText(m_logger, kImplInitSource, Logger::SEVERITY_ERROR, m_resources.get(), txt::TRANSPORT_LOCKS_FAILED);
      return RC_SYSTEM_ERROR;
    }
    m_tableLockReady = true;
  }
  return RC_SUCCESS;
}

void RTITransportImpl::release() {
  m_type.store(AT_NONE, std::memory_order_release);
  // Leaving the map first: its clean-up and its signal thread may still call us, and find
  // the map in place until its destructor has stopped that thread.
  if (m_map) {
    std::default_delete<AddressMap>()(m_map.get());
    m_map.release();
  }
  if (m_tableLockReady) {
    TableHold hold(*this, true);
    dropAllLocked();
  }
  {
    std::lock_guard<std::mutex> lock(m_lowLatencyMutex);
    m_lowLatency.reset();
  }
  {
    std::lock_guard<std::mutex> lock(m_bulkMutex);
    m_bulk.reset();
  }
  {
    std::lock_guard<std::mutex> lock(m_controlMutex);
    m_control.reset();
  }
  // The own files are gone in order; a sweeper left running could later remove files that
  // another process has taken under the same names.
  stopMemoryCleaner(m_sweeper);
  m_sweeper = 0;
}

std::uint32_t RTITransportImpl::start(std::uint32_t type) {
  m_requestedType = type;
  if (type < AT_LRC || type > AT_OTHER) return RC_INVALID_ARGUMENT;
  const timespec now = getSystemCounter();
  if (now.tv_sec == 0 && now.tv_nsec == 0) {
    logText(m_logger, kInitSource, Logger::SEVERITY_ERROR, resources(), txt::CLOCK_UNUSABLE);
    return RC_SYSTEM_ERROR;
  }
  release();
  m_daemonStart = DS_NONE;
  m_daemonReason.clear();
  m_refusal.clear();
  if (m_settings.init(m_logger, resources(), type, m_configuration) != RC_SUCCESS) return RC_SYSTEM_ERROR;

  if (type != AT_CRC) m_bulk = std::make_unique<TransportQueue>(m_logger, resources());
  if (type != AT_OTHER) m_lowLatency = std::make_unique<TransportQueue>(m_logger, resources());

  m_map = std::make_unique<AddressMap>(this, m_settings, m_logger, resources());
  std::uint32_t rc = m_map->connect_begin(type);
  m_refusal = m_map->refusal();
  if (rc != RC_SUCCESS) {
    logText(m_logger, kStartSource, Logger::SEVERITY_UNCONDITIONAL, resources(), txt::TRANSPORT_REGISTER_FAILED, rc);
    m_map.reset();
    return rc;
  }
  m_registered = true;
  const std::uint32_t own = m_map->getOwnID().local;

  std::vector<std::string> files;
  // Every process names the map to its sweeper, which removes it only when nobody else holds
  // it: whichever of them is the last to die, the map goes with it, never under a living user.
  files.push_back(shmPath(AddressMap::kMapName));
  files.push_back(shmPath(TransportQueue::generateName(own, QT_SIGNAL)));

  if (type != AT_CRC) {
    rc = m_bulk->create(kRingSize, own, QT_BULK, QT_BULK, type, m_settings, m_map.get());
    if (rc != RC_SUCCESS) {
      logText(m_logger, kStartSource, Logger::SEVERITY_UNCONDITIONAL, resources(), txt::BULK_RING_FAILED, rc);
      release();
      return rc;
    }
    files.push_back(shmPath(m_bulk->getName()));
  }
  if (type != AT_OTHER) {
    rc = m_lowLatency->create(kRingSize, own, QT_LOW_LATENCY, QT_LOW_LATENCY, type, m_settings, m_map.get());
    if (rc != RC_SUCCESS) {
      logText(m_logger, kStartSource, Logger::SEVERITY_UNCONDITIONAL, resources(), txt::LOW_LATENCY_RING_FAILED, rc);
      release();
      return rc;
    }
    files.push_back(shmPath(m_lowLatency->getName()));
  }
  if (type == AT_PDEX) {
    auto control = std::make_unique<TransportQueue>(m_logger, resources());
    rc = control->create(kRingSize, own, QT_CONTROL, QT_CONTROL, type, m_settings, m_map.get());
    if (rc != RC_SUCCESS) {
      logText(m_logger, kStartSource, Logger::SEVERITY_UNCONDITIONAL, resources(), txt::CONTROL_RING_FAILED, rc);
      release();
      return rc;
    }
    files.push_back(shmPath(control->getName()));
    std::lock_guard<std::mutex> lock(m_controlMutex);
    m_control = std::move(control);
  }

  rc = m_map->connect_complete();
  if (rc != RC_SUCCESS) {
    logText(m_logger, kStartSource, Logger::SEVERITY_UNCONDITIONAL, resources(), txt::TRANSPORT_REGISTER_FAILED, rc);
    // A daemon that could not be started is the reason the caller wants; the map goes now.
    rememberDaemonStart(0);
    release();
    return rc;
  }
  m_sweeper = startMemoryCleanerFromProcessThread(files, m_settings);

  // Events may come from here on; they wait for the table while it is filled.
  m_type.store(type, std::memory_order_release);
  rc = attachListed(Logger::SEVERITY_UNCONDITIONAL);
  if (rc != RC_SUCCESS) {
    // The daemon this process started may have registered and stopped again, taking its rings
    // with it: it said why before it went.
    rememberDaemonStart(0);
    release();
    return rc;
  }

  if (type == AT_PDEX || type == AT_CRC) return RC_SUCCESS;
  // The whole range of the setting, up to 4294967295 ms, counts as a wait.
  const std::uint64_t waitMs = m_settings.m_crcWaitTimeout;
  bool idleTold = false;
  for (std::uint64_t k = kCrcPollMs; waitMs > 0; k += kCrcPollMs) {
    if (crcRegistered()) {
      noteDaemonBesideCrc(own);
      return RC_SUCCESS;
    }
    // The pause between looks also listens to the daemon this process started: one that will
    // not run ends the wait at once, since no CRC of another host can come without it.
    const timespec begun = getSystemCounter();
    const eDaemonStart_t started = rememberDaemonStart(kCrcPollMs);
    if (started == DS_FAILED && !m_map->checkPDEX()) {
      if (crcRegistered()) {
        noteDaemonBesideCrc(own);
        return RC_SUCCESS;
      }
      logText(m_logger, kStartSource, Logger::SEVERITY_UNCONDITIONAL, resources(), txt::DAEMON_NOT_STARTED, own,
              m_daemonReason.c_str());
      return RC_RELEASE_FAILED;
    }
    if (started == DS_IDLE && !idleTold) {
      logText(m_logger, kStartSource, Logger::SEVERITY_INFORMATION, resources(), txt::DAEMON_IDLE, own,
              m_daemonReason.c_str());
      idleTold = true;
    }
    const double spentMs = timespecDiff(getSystemCounter(), begun) * 1000.0;
    if (spentMs < kCrcPollMs) sleepMs(static_cast<std::uint32_t>(kCrcPollMs - spentMs));
    if (k >= waitMs) break;
  }
  logText(m_logger, kStartSource, Logger::SEVERITY_UNCONDITIONAL, resources(), txt::NO_CRC, own);
  return RC_NO_CRC;
}

bool RTITransportImpl::crcRegistered() {
  sAbonentID_t crc;
  sFederateID_t none;
  return m_map->getAbonentID(none, crc) == RC_SUCCESS;
}

eDaemonStart_t RTITransportImpl::rememberDaemonStart(std::uint32_t waitMs) {
  if (!m_map) return m_daemonStart;
  m_daemonStart = m_map->daemonStart(waitMs, m_daemonReason);
  return m_daemonStart;
}

void RTITransportImpl::noteDaemonBesideCrc(std::uint32_t own) {
  // Without a daemon, the CRC of this host still serves this process; what it cannot do is
  // said here, when the daemon has told already.
  if (rememberDaemonStart(0) != DS_FAILED || m_map->checkPDEX()) return;
  logText(m_logger, kStartSource, Logger::SEVERITY_WARNING, resources(), txt::DAEMON_DOWN_CRC_HERE, own,
          m_daemonReason.c_str());
}

eDaemonStart_t RTITransportImpl::daemonStart(std::uint32_t waitMs, std::string& reason) {
  const eDaemonStart_t state = rememberDaemonStart(waitMs);
  reason = m_daemonReason;
  return state;
}

bool RTITransportImpl::leftSoon(std::uint32_t index) {
  for (std::uint32_t waited = 0; m_map->checkLocalAbonent(index); waited += kLeaverPollMs) {
    if (waited >= kLeaverWaitMs) return false;
    sleepMs(kLeaverPollMs);
  }
  return true;
}

std::uint32_t RTITransportImpl::attachListed(Logger::ZORV_LOGGER_SEVERITY severity) {
  std::map<std::uint32_t, std::uint32_t> listed;
  m_map->getLocalAbonents(listed);
  for (const auto& abonent : listed) {
    std::uint32_t rc = AttachQueues(abonent.first, abonent.second, true);
    // An abonent that left between the listing and the attach is not needed any more. One that
    // is leaving lets go of its ring names before its entry, so a failed attach waits a while
    // for the entry to go too; until then its missing rings are no news for the user.
    if (rc != RC_SUCCESS && leftSoon(abonent.first)) continue;
    // Still listed after the wait: rings missing for good are a fault, said as loudly as any.
    if (rc == RC_GONE) {
      rc = AttachQueues(abonent.first, m_map->getLocalState(abonent.first));
      if (rc == RC_INVALID_ARGUMENT && !m_map->checkLocalAbonent(abonent.first)) continue;
    }
    if (rc != RC_SUCCESS) {
      logText(m_logger, kStartSource, severity, resources(), txt::ATTACH_LOCAL_FAILED, abonent.first, rc);
      return rc;
    }
  }
  return RC_SUCCESS;
}

// ---- attached rings ----

std::uint32_t RTITransportImpl::AttachQueues(std::uint32_t index, std::uint32_t state, bool mayBeGone) {
  TableHold hold(*this, true);
  if (!m_map || !m_map->checkLocalAbonent(index)) return RC_INVALID_ARGUMENT;
  if (m_abonents.count(index)) return RC_SUCCESS;
  return AttachQueuesImpl(index, state, mayBeGone);
}

std::uint32_t RTITransportImpl::AttachQueuesImpl(std::uint32_t index, std::uint32_t state, bool mayBeGone) {
  sAbonent_Queues_t queues;
  queues.lowLatency = std::make_unique<TransportQueue>(m_logger, resources());
  queues.bulk = std::make_unique<TransportQueue>(m_logger, resources());
  std::unique_ptr<TransportQueue> control;
  std::uint32_t rc = RC_SUCCESS;
  if (state == ME_CRC) {
    rc = queues.lowLatency->attach(index, QT_LOW_LATENCY, m_settings, m_map.get(), mayBeGone);
  } else {
    rc = queues.bulk->attach(index, QT_BULK, m_settings, m_map.get(), mayBeGone);
    if (rc == RC_SUCCESS && state != ME_OTHER)
      rc = queues.lowLatency->attach(index, QT_LOW_LATENCY, m_settings, m_map.get(), mayBeGone);
    // The daemon keeps its own control ring; everyone else writes into the daemon's.
    if (rc == RC_SUCCESS && state == ME_PDEX && type() != AT_PDEX) {
      control = std::make_unique<TransportQueue>(m_logger, resources());
      rc = control->attach(index, QT_CONTROL, m_settings, m_map.get(), mayBeGone);
    }
  }
  if (rc != RC_SUCCESS) {
    if (state == ME_PDEX && type() != AT_PDEX) {
      std::lock_guard<std::mutex> lock(m_controlMutex);
      m_control.reset();
    }
    return rc;
  }
  if (control) {
    std::lock_guard<std::mutex> lock(m_controlMutex);
    m_control = std::move(control);
  }
  m_abonents[index] = std::move(queues);
  return RC_SUCCESS;
}

void RTITransportImpl::dropAbonentLocked(std::uint32_t index) {
  m_abonents.erase(index);
  if (isDaemonIndex(index) && m_requestedType != AT_PDEX) {
    std::lock_guard<std::mutex> lock(m_controlMutex);
    m_control.reset();
  }
}

void RTITransportImpl::dropAllLocked() {
  m_abonents.clear();
  if (m_requestedType != AT_PDEX) {
    std::lock_guard<std::mutex> lock(m_controlMutex);
    m_control.reset();
  }
}

void RTITransportImpl::releaseRingNames() {
  {
    std::lock_guard<std::mutex> lock(m_lowLatencyMutex);
    if (m_lowLatency) m_lowLatency->releaseName();
  }
  {
    std::lock_guard<std::mutex> lock(m_bulkMutex);
    if (m_bulk) m_bulk->releaseName();
  }
  // Only the daemon's control ring is its own; everyone else's is the daemon's, attached.
  std::lock_guard<std::mutex> lock(m_controlMutex);
  if (m_control) m_control->releaseName();
}

// ---- address-map events ----

void RTITransportImpl::abonentHandler(const sSignalData_t& event) {
  if (!initialised() || !m_map) return;
  callEventHandler(event);
  handleRingTable(event);
}

void RTITransportImpl::callEventHandler(const sSignalData_t& event) {
  const std::uint32_t own = type();
  if (own == AT_PDEX) return;
  std::lock_guard<std::mutex> lock(m_handlerMutex);
  TransportEventHandler handler = m_handler;
  void* context = m_handlerContext;
  if (!handler) return;
  const std::uint32_t state = event.state;
  const bool local = !m_map->isRemote(event.abonent);
  // An LRC whose CRC is on another host reaches it only through this host's daemon: the
  // daemon gone, the connection is lost.
  if (own == AT_LRC && local && m_map->isLocalPDEX(event.abonent) && (state == ME_DEAD || state == ME_REMOVED) &&
      !m_map->localCRCLives()) {
    handler(event.abonent, sFederateID_t{}, context);
    return;
  }
  bool tell = false;
  if (own == AT_CRC)
    tell = (state == ME_LRC_DISCONNECTED || state == ME_DEAD) && !m_map->isLocalPDEX(event.abonent);
  else if (own == AT_LRC)
    tell = (state == ME_LRC_DISCONNECTED && local) || state == ME_CRC_DEAD || state == ME_CRC_DISCONNECTED;
  else if (own == AT_OTHER)
    tell = state == ME_CRC_DEAD || state == ME_CRC_DISCONNECTED;
  if (!tell) return;
  sFederateID_t federate;
  if (m_map->getFederateHandle(federate, event.abonent, true) != RC_SUCCESS) return;
  if (federate.federate == 0 && (state == ME_LRC_DISCONNECTED || state == ME_DEAD)) return;
  handler(event.abonent, federate, context);
}

void RTITransportImpl::handleRingTable(const sSignalData_t& event) {
  if (m_map->isRemote(event.abonent) || event.state > ME_CRC) return;
  const std::uint32_t index = event.abonent.local;
  const std::uint32_t ownIndex = m_map->getOwnID().local;
  const bool isOwn = index == ownIndex;
  std::uint32_t rc = RC_SUCCESS;
  switch (event.state) {
    case ME_REMOVED:
    case ME_DEAD:
    case ME_CRC_DEAD:
    case ME_CRC_DISCONNECTED: {
      TableHold hold(*this, true);
      if (isOwn) {
        m_type.store(AT_NONE, std::memory_order_release);
        dropAllLocked();
        // A reader waiting for messages learns of the loss now, not at the end of its wait.
        m_map->signalNew(ownIndex, nullptr);
      } else {
        dropAbonentLocked(index);
      }
      return;
    }
    case ME_LRC_ATTACHED:
      if (!isOwn && (type() == AT_PDEX || type() == AT_CRC)) rc = AttachQueues(index, ME_LRC_ATTACHED);
      break;
    case ME_LRC_CONNECTED:
      if (isOwn) rc = m_map->setState(m_map->getOwnID(), ME_LRC_CONNECTED);
      break;
    case ME_FEDERATE_JOINED:
      if (!isOwn && type() == AT_LRC) {
        sFederateID_t joined;
        if (m_map->getFederateHandle(joined, event.abonent, false) == RC_SUCCESS &&
            joined.federation == m_map->getOwnFederation())
          rc = AttachQueues(index, ME_FEDERATE_JOINED);
      }
      break;
    case ME_PDEX:
    case ME_CRC:
      if (!isOwn) rc = AttachQueues(index, event.state);
      break;
    default:
      break;
  }
  // One that has left again meanwhile is no failure.
  if (rc == RC_INVALID_ARGUMENT && !m_map->checkLocalAbonent(index)) rc = RC_SUCCESS;
  if (rc != RC_SUCCESS)
    logText(m_logger, kHandlerSource, Logger::SEVERITY_ERROR, resources(), txt::ATTACH_AFTER_EVENT_FAILED, rc, ownIndex,
            index);
}

void RTITransportImpl::setTransportEventHandler(TransportEventHandler handler, void* context) {
  std::lock_guard<std::mutex> lock(m_handlerMutex);
  m_handler = handler;
  m_handlerContext = context;
}

// ---- the own entry and the entries of others ----

std::uint32_t RTITransportImpl::connected() {
  if (!initialised()) return RC_NOT_OPEN;
  if (type() != AT_LRC) return RC_EXISTS;
  const std::uint32_t state = m_map->getMyState();
  if (state != ME_LRC_ATTACHED && state != ME_LRC_DISCONNECTED) return RC_EXISTS;
  return m_map->setState(m_map->getOwnID(), ME_LRC_CONNECTED);
}

std::uint32_t RTITransportImpl::disconnected() {
  if (!initialised()) return RC_NOT_OPEN;
  if (type() != AT_LRC) return RC_EXISTS;
  const std::uint32_t state = m_map->getMyState();
  if (state == ME_LRC_ATTACHED) return RC_EXISTS;
  // An entry the CRC marked lost is reached by nobody; attached again, the process can be
  // answered when it connects anew.
  return m_map->setState(m_map->getOwnID(), ME_LRC_ATTACHED);
}

std::uint32_t RTITransportImpl::federateJoined(const sFederateID_t& federateId, const sAbonentID_t& abonentId) {
  if (!initialised()) return RC_NOT_OPEN;
  const std::uint32_t own = type();
  if (!(own == AT_LRC && m_map->getMyState() != ME_FEDERATE_JOINED) && own != AT_PDEX) return RC_EXISTS;
  const sAbonentID_t abonent = abonentId.isDefault() ? m_map->getOwnID() : normalised(abonentId);
  sAbonentID_t holder;
  if (m_map->getAbonentID(federateId, holder) == RC_SUCCESS) return RC_INVALID_ARGUMENT;
  std::uint32_t rc = m_map->setFederate(abonent, federateId);
  if (rc != RC_SUCCESS) {
    logText(m_logger, kJoinedSource, Logger::SEVERITY_ERROR, resources(), txt::JOIN_RECORD_FAILED, federateId.federate);
    return rc;
  }
  if (own != AT_LRC) return RC_SUCCESS;
  return attachListed(Logger::SEVERITY_ERROR);
}

std::uint32_t RTITransportImpl::federateResigned() {
  if (!initialised()) return RC_NOT_OPEN;
  if (type() != AT_LRC || m_map->getMyState() != ME_FEDERATE_JOINED) return RC_EXISTS;
  const std::uint32_t federation = m_map->getOwnFederation();
  const std::uint32_t rc = m_map->setState(m_map->getOwnID(), ME_LRC_CONNECTED);
  // The federations are looked up before the table is locked: a map transaction never
  // begins under the table lock.
  std::vector<std::uint32_t> attached;
  {
    TableHold hold(*this, false);
    for (const auto& a : m_abonents) attached.push_back(a.first);
  }
  std::vector<std::uint32_t> leaving;
  for (std::uint32_t index : attached) {
    if (!AddressMap::isLRCState(m_map->getLocalState(index))) continue;
    sAbonentID_t abonent = m_map->getOwnID();
    abonent.local = static_cast<std::uint8_t>(index);
    sFederateID_t federate;
    if (m_map->getFederateHandle(federate, abonent, true) == RC_SUCCESS && federate.federation == federation)
      leaving.push_back(index);
  }
  TableHold hold(*this, true);
  for (std::uint32_t index : leaving) dropAbonentLocked(index);
  return rc;
}

std::uint32_t RTITransportImpl::federateResigned(const sFederateID_t& federateId) {
  if (!initialised()) return RC_NOT_OPEN;
  if (type() != AT_PDEX && type() != AT_CRC) return RC_EXISTS;
  sAbonentID_t abonent;
  std::uint32_t rc = m_map->getAbonentID(federateId, abonent);
  if (rc != RC_SUCCESS) return rc;
  return m_map->setState(abonent, ME_LRC_CONNECTED);
}

std::uint32_t RTITransportImpl::disconnected(const sAbonentID_t& abonentId) {
  if (!initialised()) return RC_NOT_OPEN;
  if (type() == AT_LRC) return RC_EXISTS;
  return m_map->setState(normalised(abonentId), ME_LRC_DISCONNECTED);
}

std::uint32_t RTITransportImpl::abonentRemoved(const sAbonentID_t& abonentId) {
  if (!initialised()) return RC_NOT_OPEN;
  if (type() != AT_PDEX) return RC_EXISTS;
  return m_map->removeAbonent(normalised(abonentId));
}

std::uint32_t RTITransportImpl::federationCreated(std::uint32_t handle) {
  if (!initialised()) return RC_NOT_OPEN;
  if (type() != AT_PDEX && type() != AT_CRC) return RC_EXISTS;
  return m_map->addFederation(handle);
}

std::uint32_t RTITransportImpl::federationDestroyed(std::uint32_t handle) {
  if (!initialised()) return RC_NOT_OPEN;
  if (type() != AT_PDEX && type() != AT_CRC) return RC_EXISTS;
  return m_map->removeFederation(handle);
}

std::uint32_t RTITransportImpl::changeAllFederateIDs(std::uint32_t federation,
                                                    const std::vector<std::pair<sAbonentID_t, std::uint32_t>>& pairs) {
  if (!initialised()) return RC_NOT_OPEN;
  if (type() != AT_CRC) return RC_EXISTS;
  std::uint32_t result = RC_SUCCESS;
  for (const auto& pair : pairs) {
    const sAbonentID_t abonent = normalised(pair.first);
    sFederateID_t current;
    if (m_map->getFederateHandle(current, abonent, false) != RC_SUCCESS || current.federation != federation) continue;
    std::uint32_t rc = m_map->changeFederateHandle(abonent, pair.second);
    if (rc != RC_SUCCESS && result == RC_SUCCESS) result = rc;
  }
  return result;
}

sAbonentID_t RTITransportImpl::normalised(const sAbonentID_t& id) const {
  sAbonentID_t n = id;
  if (n.host == 0 && m_map) n.host = m_map->getOwnID().host;
  return n;
}

// ---- status ----

std::uint32_t RTITransportImpl::getMaxLength(std::uint32_t direction, std::uint32_t queueType) {
  if (!initialised()) return 0;
  std::uint32_t capacity = 0;
  TableHold hold(*this, false);
  if (direction == QD_INPUT) {
    if (queueType == QT_LOW_LATENCY) {
      capacity = capacityOf(m_lowLatency.get());
    } else if (queueType == QT_BULK) {
      capacity = capacityOf(m_bulk.get());
    } else if (queueType == QT_CONTROL) {
      if (type() == AT_PDEX) {
        std::lock_guard<std::mutex> lock(m_controlMutex);
        capacity = capacityOf(m_control.get());
      } else if (type() == AT_CRC) {
        capacity = capacityOf(m_lowLatency.get());
      }
    }
  } else if (direction == QD_OUTPUT) {
    if (queueType == QT_CONTROL) {
      if (type() != AT_PDEX) {
        std::lock_guard<std::mutex> lock(m_controlMutex);
        capacity = capacityOf(m_control.get());
      }
    } else if ((queueType == QT_LOW_LATENCY || queueType == QT_BULK) && !m_abonents.empty()) {
      capacity = 0xFFFFFFFFu;
      for (const auto& a : m_abonents) {
        capacity = std::min(capacity, capacityOf(a.second.bulk.get()));
        if (queueType == QT_LOW_LATENCY) capacity = std::min(capacity, capacityOf(a.second.lowLatency.get()));
      }
    }
  }
  return capacity > kLargestHeader ? capacity - kLargestHeader : 0;
}

std::uint32_t RTITransportImpl::getDropped(std::uint32_t queueType) {
  if (!initialised()) return 0;
  std::mutex* mutex = nullptr;
  TransportQueue* ring = ownRing(queueType, mutex);
  if (!ring && queueType == QT_CONTROL && type() == AT_CRC) ring = m_lowLatency.get();
  return ring ? ring->getDropped() : 0;
}

std::uint32_t RTITransportImpl::getPending(std::uint32_t queueType) {
  if (!initialised()) return 0;
  std::mutex* mutex = nullptr;
  TransportQueue* ring = ownRing(queueType, mutex);
  if (!ring && queueType == QT_CONTROL && type() == AT_CRC) ring = m_lowLatency.get();
  return ring ? ring->getPending() : 0;
}

std::uint32_t RTITransportImpl::getLocalAbonentQueuesStatus(const sAbonentID_t& abonentId,
                                                           std::vector<sQueueStatus_t>& statuses) {
  if (!initialised()) return RC_NOT_OPEN;
  const sAbonentID_t id = normalised(abonentId);
  if (id.host != m_map->getOwnID().host) return RC_INVALID_ARGUMENT;
  const std::uint32_t index = id.local;
  auto record = [&statuses](const TransportQueue* ring, std::uint32_t queueType) {
    if (!ring || !ring->isOpen()) return;
    sQueueStatus_t s;
    s.queueType = queueType;
    s.maxLength = ring->getMaxLength();
    s.freeBytes = ring->getFree();
    s.pending = ring->getPending();
    s.reads = ring->getReadsShm();
    statuses.push_back(s);
  };
  for (int attempt = 0; attempt < 2; ++attempt) {
    {
      TableHold hold(*this, false);
      auto it = m_abonents.find(index);
      if (it != m_abonents.end()) {
        record(it->second.lowLatency.get(), QT_LOW_LATENCY);
        record(it->second.bulk.get(), QT_BULK);
        if (isDaemonIndex(index)) {
          std::lock_guard<std::mutex> lock(m_controlMutex);
          record(m_control.get(), QT_CONTROL);
        }
        return RC_SUCCESS;
      }
    }
    if (attempt == 0 && AttachQueues(index, m_map->getLocalState(index)) != RC_SUCCESS) break;
  }
  return RC_GONE;
}

TransportQueue* RTITransportImpl::ownRing(std::uint32_t queueType, std::mutex*& mutex) const {
  switch (queueType) {
    case QT_LOW_LATENCY:
      mutex = &m_lowLatencyMutex;
      return m_lowLatency && m_lowLatency->isOpen() ? m_lowLatency.get() : nullptr;
    case QT_BULK:
      mutex = &m_bulkMutex;
      return m_bulk && m_bulk->isOpen() ? m_bulk.get() : nullptr;
    case QT_CONTROL:
      // Only the daemon owns (and so reads) a control ring.
      mutex = &m_controlMutex;
      return m_requestedType == AT_PDEX && m_control && m_control->isOpen() ? m_control.get() : nullptr;
    default:
      mutex = nullptr;
      return nullptr;
  }
}

}  // namespace libtransport
