#include "transport/AddressMap.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "transport/SharedCondition.h"
#include "transport/TransportQueue.h"
#include "transport/TransportUtilities.h"
#include "zorv/strings/transport_strings.h"

namespace txt = zorv::txt::transport;

namespace libtransport {

namespace {
const char* const kConnectBeginSource = "libtransport.AddressMap.connect_begin";
const char* const kCreateSource = "libtransport.AddressMap.create";
const char* const kAttachSource = "libtransport.AddressMap.attach";
const char* const kDetachSource = "libtransport.AddressMap.detach";
const char* const kRemoveSource = "libtransport.AddressMap.remove";
const char* const kTransactionSource = "libtransport.AddressMap.beginTransaction";
const char* const kDestructorSource = "libtransport.AddressMap.~AddressMap";
const char* const kDumpFile = "addressmap-dump.txt";

// How long an attacher waits for a creator to finish the file, and how often a process
// starts over when the file it found was retired by its last abonent meanwhile.
constexpr int kReadyPolls = 2000;
constexpr std::uint32_t kReadyPollUs = 1000;
constexpr int kConnectAttempts = 50;

void* const kHolding = reinterpret_cast<void*>(1);
void* const kNotHolding = reinterpret_cast<void*>(2);

bool validType(std::uint32_t type) { return type >= AT_LRC && type <= AT_OTHER; }

void pauseUs(std::uint32_t us) {
  timespec t{0, static_cast<long>(us) * 1000};
  while (nanosleep(&t, &t) != 0) {
  }
}
}  // namespace

AddressMap::AddressMap(AddressMapOwner* owner, const TransportSettings& settings, Logger* logger,
                       zorv::ResourceManager* resources)
    : m_shm(logger, resources), m_owner(owner), m_logger(logger), m_resources(resources), m_settings(settings) {
  m_ownID.host = TransportSettings::s_unOwnIP;
  m_ownID.local = 0;
  m_deadlockTimeout = settings.readerDeadline();
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&m_mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  m_keyCreated = pthread_key_create(&m_transactionKey, nullptr) == 0;
  logText(m_logger, "libtransport.AddressMap.AddressMap", Logger::SEVERITY_DEBUG, m_resources,
          txt::MAP_OWN_ADDRESS, addressToString(m_ownID.host).c_str());
}

AddressMap::~AddressMap() {
  cleanup(false);
  logText(m_logger, kDestructorSource, Logger::SEVERITY_DEBUG, m_resources, txt::MAP_CLOSING,
          static_cast<unsigned>(m_ownID.local));
  stopSignalThread();
  if (m_watchEvent.load() >= 0) ::close(m_watchEvent.exchange(-1));
  logText(m_logger, kDestructorSource, Logger::SEVERITY_DEBUG, m_resources, txt::OWN_REMOVED,
          static_cast<unsigned>(m_ownID.local));
  // The names of the own rings go before the entry does: whoever takes the entry next makes
  // rings under the same names, and they must not be removed from under it.
  if (m_owner) m_owner->releaseRingNames();
  pthread_mutex_lock(&m_mutex);
  if (m_signalRing) m_signalRing->releaseName();
  pthread_mutex_unlock(&m_mutex);
  disconnect();
  releaseFile();
  // Only now, with the signal thread gone, may the mapping go: until here other threads of
  // this process could still look at it. The own entry's mutex and condition are left as they
  // are: the entry may already belong to a process that reclaimed it.
  if (mapped()) unmapFile();
  if (m_keyCreated) pthread_key_delete(m_transactionKey);
  pthread_mutex_lock(&m_mutex);
  for (auto& ring : m_signalRings) ring.reset();
  pthread_mutex_unlock(&m_mutex);
  destroyBusyMutex(&m_mutex);
  m_signalRing.reset();
}

void AddressMap::stopSignalThread() {
  stopDaemonWatch();
  if (!m_sigThreadStarted) return;
  m_stopRequested = true;
  std::uint32_t rc = RC_NOT_OPEN;
  if (m_ownPid != 0) rc = signalAbonent(m_ownPid, m_ownID.local, MT_STOP, 0);
  if (rc != RC_SUCCESS) {
    logText(m_logger, kDestructorSource, Logger::SEVERITY_ERROR, m_resources, txt::SIGNAL_FAILED,
            static_cast<unsigned>(m_ownID.local), getErrorString().c_str());
    // A thread that cannot be told to stop still ends when its ring closes.
    pthread_mutex_lock(&m_mutex);
    m_signalRing.reset();
    pthread_mutex_unlock(&m_mutex);
  }
  yieldCPU();
  pthread_join(m_sigThread, nullptr);
  m_sigThreadStarted = false;
}

bool AddressMap::mapSections(void* file, std::size_t mappedSize) {
  auto* bytes = static_cast<unsigned char*>(file);
  if (!bytes || mappedSize < sizeof(sMapHeader_t)) return false;
  auto* header = reinterpret_cast<sMapHeader_t*>(bytes);
  // Sizes come from the file: they must fit the layout of this build and the bytes mapped.
  const std::uint32_t total = __atomic_load_n(&header->totalSize, __ATOMIC_ACQUIRE);
  const std::uint32_t localCap = header->localCapacity;
  const std::uint32_t remoteCap = header->remoteCapacity;
  const std::uint32_t hostCap = header->hostCapacity;
  const std::uint32_t federationCap = header->federationCapacity;
  if (localCap > kMapLocalCapacity || remoteCap > kMapRemoteCapacity || hostCap > kMapHostCapacity ||
      federationCap > kMapFederationCapacity || total > kMapFileSize || total > mappedSize)
    return false;
  std::uint64_t local = sizeof(sMapHeader_t);
  std::uint64_t remote = local + std::uint64_t{localCap} * sizeof(sLocalEntry_t);
  std::uint64_t hosts = remote + std::uint64_t{remoteCap} * sizeof(sRemoteMapEntry_t);
  std::uint64_t federations = hosts + std::uint64_t{hostCap} * sizeof(sHostRecord_t);
  std::uint64_t end = federations + std::uint64_t{federationCap} * 4;
  if (end > total) return false;
  // Later reads of the capacities go to the header again; they must stay what was checked.
  m_file = bytes;
  m_header = header;
  m_local = reinterpret_cast<sLocalEntry_t*>(bytes + local);
  m_remote = reinterpret_cast<sRemoteMapEntry_t*>(bytes + remote);
  m_hosts = reinterpret_cast<sHostRecord_t*>(bytes + hosts);
  m_federations = reinterpret_cast<std::uint32_t*>(bytes + federations);
  return true;
}

sLocalEntry_t* AddressMap::entry(std::uint32_t index) const {
  if (!m_header || !m_local || index >= m_header->localCapacity) return nullptr;
  return m_local + index;
}

sAbonentID_t AddressMap::localID(std::uint32_t index) const {
  sAbonentID_t id;
  id.host = m_ownID.host;
  id.local = static_cast<std::uint8_t>(index);
  return id;
}

pid_t AddressMap::entryProcess(const sLocalEntry_t& e) {
  pid_t pid = __atomic_load_n(&e.pid, __ATOMIC_RELAXED);
  return pid != 0 ? pid : __atomic_load_n(&e.claimer, __ATOMIC_RELAXED);
}

bool AddressMap::processLives(pid_t pid, const char* source) const {
  if (pid <= 0) return false;
  if (pid == currentPid()) return true;
  return checkProcess(pid, m_logger, m_resources, source);
}

bool AddressMap::entryLives(const sLocalEntry_t& e, const char* source) const {
  std::uint32_t state = __atomic_load_n(&e.state, __ATOMIC_RELAXED);
  if (state == ME_FREE || isDeadState(state)) return false;
  return processLives(entryProcess(e), source);
}

bool AddressMap::retiredDaemonLocked() const {
  if (m_ownType != AT_PDEX || !m_entryClaimed) return false;
  const sLocalEntry_t* own = ownEntry();
  return !own || own->claimer != getpid() ||
         (own->state != ME_PDEX && own->state != ME_RESERVED);
}

// ---- attachment ----

std::uint32_t AddressMap::connect_begin(std::uint32_t type) {
  if (m_attached || mapped()) return RC_EXISTS;
  if (!validType(type)) return RC_INVALID_ARGUMENT;
  m_refusal.clear();
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    std::uint32_t rc;
    if (m_shm.check(kMapName)) {
      rc = attachOnce(type);
    } else {
      logText(m_logger, kConnectBeginSource, Logger::SEVERITY_DEBUG, m_resources, txt::MAP_NOT_FOUND);
      rc = create(type);
    }
    // The file was retired by its last abonent while we came: start over.
    if (rc != kMapRetired) return rc;
    pauseUs(kReadyPollUs);
  }
  logText(m_logger, kConnectBeginSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_MAP_FAILED, kMapName);
  return RC_SYSTEM_ERROR;
}

std::uint32_t AddressMap::create(std::uint32_t type) {
  if (m_attached || mapped()) return RC_EXISTS;
  if (!validType(type)) return RC_INVALID_ARGUMENT;
  void* address = nullptr;
  std::uint32_t rc = m_shm.create(kMapName, kMapFileSize, &address);
  if (rc == RC_EXISTS) {
    logText(m_logger, kCreateSource, Logger::SEVERITY_WARNING, m_resources, txt::MAP_EXISTS);
    return attachOnce(type);
  }
  if (rc != RC_SUCCESS) {
    logText(m_logger, kCreateSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_CREATE_FAILED, kMapName,
            kMapFileSize);
    return RC_SYSTEM_ERROR;
  }
  // Held before anyone can attach (attachers wait for the size word below), so that nobody who
  // comes and goes meanwhile takes the file for unused. A file removed and made anew by others
  // before the hold is not ours: start over.
  rc = holdFile();
  if (rc == RC_SUCCESS && !holdsMappedFile()) rc = kMapRetired;
  if (rc != RC_SUCCESS) {
    // A file that never became usable must not stay: everybody after would wait for it in vain.
    // Removed only while the name is still this file's.
    m_shm.removeOwn();
    releaseFile();
    m_shm.detach();
    return rc;
  }
  auto* header = static_cast<sMapHeader_t*>(address);
  // Attachers wait for the size word, which is written last.
  __atomic_store_n(&header->totalSize, 0u, __ATOMIC_RELEASE);
  if (m_settings.m_memoryLocking && mlock(address, kMapLockedSize) != 0)
    logText(m_logger, kCreateSource, Logger::SEVERITY_INFORMATION, m_resources, txt::MLOCK_FAILED,
            static_cast<unsigned>(kMapLockedSize), getErrorString().c_str());
  if (reinterpret_cast<RWLock*>(&header->lock)->init(true, m_logger, m_resources) != RC_SUCCESS) {
    m_shm.removeOwn();
    m_shm.detach();
    releaseFile();
    return RC_SYSTEM_ERROR;
  }
  header->crcIndex = 0;
  header->localCapacity = kMapLocalCapacity;
  header->remoteCapacity = kMapRemoteCapacity;
  header->hostCount = 0;
  header->hostCapacity = kMapHostCapacity;
  header->federationCount = 0;
  header->federationCapacity = kMapFederationCapacity;
  header->launchedDaemon = 0;
  auto* bytes = static_cast<unsigned char*>(address);
  std::memset(bytes + sizeof(sMapHeader_t), 0, kMapFileSize - sizeof(sMapHeader_t));
  m_file = bytes;
  m_header = header;
  m_local = reinterpret_cast<sLocalEntry_t*>(bytes + sizeof(sMapHeader_t));
  m_remote = reinterpret_cast<sRemoteMapEntry_t*>(m_local + kMapLocalCapacity);
  m_hosts = reinterpret_cast<sHostRecord_t*>(m_remote + kMapRemoteCapacity);
  m_federations = reinterpret_cast<std::uint32_t*>(m_hosts + kMapHostCapacity);
  // Rings left by processes of an earlier map that died with their sweepers; nobody has an
  // index in this one yet.
  removeAbandonedRings();

  // The own entry is claimed before the size word makes the file usable, so that no attacher
  // can take it.
  m_ownType = type;
  const std::uint32_t index = type == AT_PDEX ? 0 : 1;
  claimEntry(index);
  m_ownID.local = static_cast<std::uint8_t>(index);
  m_entryClaimed = true;
  header->connected = 1;
  m_created = true;
  m_attached = true;
  __atomic_store_n(&header->totalSize, kMapFileSize, __ATOMIC_RELEASE);
  logText(m_logger, kCreateSource, Logger::SEVERITY_DEBUG, m_resources, txt::MAP_CREATED, kMapFileSize);
  return RC_SUCCESS;
}

std::uint32_t AddressMap::attach(std::uint32_t type) {
  if (m_attached || mapped()) return RC_EXISTS;
  std::uint32_t rc = attachOnce(type);
  return rc == kMapRetired ? RC_SYSTEM_ERROR : rc;
}

std::uint32_t AddressMap::mapWholeFile() {
  const std::string path = std::string("/dev/shm") + kMapName;
  std::uint32_t total = 0;
  for (int poll = 0;; ++poll) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return kMapRetired;  // gone: created anew by whoever comes
    if (static_cast<std::size_t>(st.st_size) >= sizeof(sMapHeader_t)) {
      void* address = nullptr;
      const std::uint32_t attached = m_shm.attach(kMapName, sizeof(sMapHeader_t), &address, true);
      // Retired by its last abonent since the look above (or a new file not sized yet).
      if (attached == RC_EXISTS || attached == RC_NO_ROOM) return kMapRetired;
      if (attached != RC_SUCCESS) {
        logText(m_logger, kAttachSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::SHM_HEADER_MAP_FAILED,
                kMapName);
        return RC_SYSTEM_ERROR;
      }
      total = __atomic_load_n(&static_cast<sMapHeader_t*>(address)->totalSize, __ATOMIC_ACQUIRE);
      if (m_shm.detach() != RC_SUCCESS) {
        logText(m_logger, kAttachSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_HEADER_UNMAP_FAILED,
                kMapName);
        return RC_SYSTEM_ERROR;
      }
      if (total != 0) break;
    }
    // Its creator is still building it, or its last abonent is retiring it.
    if (poll >= kReadyPolls) {
      logText(m_logger, kAttachSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_MAP_FAILED, kMapName);
      return RC_SYSTEM_ERROR;
    }
    pauseUs(kReadyPollUs);
  }
  if (total < sizeof(sMapHeader_t) || total > kMapFileSize) {
    logText(m_logger, kAttachSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_BAD_HEADER, kMapName,
            total, 0u, 0u, 0u, 0u);
    return RC_SYSTEM_ERROR;
  }
  void* address = nullptr;
  const std::uint32_t attached = m_shm.attach(kMapName, total, &address, true);
  if (attached == RC_EXISTS || attached == RC_NO_ROOM) return kMapRetired;
  if (attached != RC_SUCCESS) {
    logText(m_logger, kAttachSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_MAP_FAILED, kMapName);
    return RC_SYSTEM_ERROR;
  }
  if (__atomic_load_n(&static_cast<const sMapHeader_t*>(address)->totalSize, __ATOMIC_ACQUIRE) == 0) {
    // Its last abonent retired it since the size was read (or the name is already a new file
    // in the making): start over.
    m_shm.detach();
    return kMapRetired;
  }
  if (!mapSections(address, total)) {
    const auto* h = static_cast<const sMapHeader_t*>(address);
    logText(m_logger, kAttachSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_BAD_HEADER, kMapName,
            h->totalSize, h->localCapacity, h->remoteCapacity, h->hostCapacity, h->federationCapacity);
    m_shm.detach();
    return RC_SYSTEM_ERROR;
  }
  if (m_settings.m_memoryLocking) {
    std::size_t locked = total < kMapLockedSize ? total : kMapLockedSize;
    if (mlock(address, locked) != 0)
      logText(m_logger, kAttachSource, Logger::SEVERITY_INFORMATION, m_resources, txt::MLOCK_FAILED,
              static_cast<unsigned>(locked), getErrorString().c_str());
  }
  return RC_SUCCESS;
}

void AddressMap::unmapFile() {
  if (m_shm.detach() != RC_SUCCESS)
    logText(m_logger, kDetachSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_UNMAP_FAILED, kMapName);
  m_file = nullptr;
  m_header = nullptr;
  m_local = nullptr;
  m_remote = nullptr;
  m_hosts = nullptr;
  m_federations = nullptr;
}

std::uint32_t AddressMap::attachOnce(std::uint32_t type) {
  if (!validType(type)) return RC_INVALID_ARGUMENT;
  std::uint32_t rc = holdFile();
  if (rc == RC_SUCCESS) rc = attachHeld(type);
  if (rc != RC_SUCCESS) releaseFile();
  return rc;
}

std::uint32_t AddressMap::attachHeld(std::uint32_t type) {
  std::uint32_t rc = mapWholeFile();
  if (rc != RC_SUCCESS) return rc;
  // The name may have been given to a new file between the hold and the mapping.
  if (!holdsMappedFile()) {
    unmapFile();
    return kMapRetired;
  }
  m_ownType = type;
  rc = begin(TT_WRITE, m_settings.m_addressMapTimeout, true);
  if (rc != RC_SUCCESS) {
    logText(m_logger, kAttachSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_TRANSACTION_FAILED, rc);
    m_ownType = AT_NONE;
    unmapFile();
    return rc;
  }
  if (__atomic_load_n(&m_header->totalSize, __ATOMIC_ACQUIRE) == 0) {
    // Its last abonent retired the file while we waited for the transaction.
    complete();
    m_ownType = AT_NONE;
    unmapFile();
    return kMapRetired;
  }
  // Entries of processes that died are cleaned before the count is judged, so that they can
  // be reused; all under this one transaction, so that no entry-less process holds a read.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> marked;
  sweepDeadLocked(marked, kAttachSource);
  std::uint32_t index = 0;
  m_refusal.clear();
  if (m_header->connected >= m_header->localCapacity)
    rc = RC_TABLE_FULL;
  else
    rc = chooseEntry(type, index);
  if (rc == RC_TABLE_FULL) {
    m_refusal = formatText(m_resources, txt::MAP_LOCAL_FULL, m_header->localCapacity, m_header->localCapacity - 1);
  } else if (rc == RC_SUCCESS && type != AT_PDEX) {
    // An abonent that some host could not hold would be unreachable from there: refused here,
    // before any host hears of it. The daemon is the host's own and never refused.
    std::uint32_t host = 0, wouldHold = 0;
    if (!othersHoldOneMoreLocked(host, wouldHold)) {
      rc = RC_TABLE_FULL;
      m_refusal = formatText(m_resources, txt::MAP_REMOTE_FULL, addressToString(host).c_str(), wouldHold,
                             m_header->remoteCapacity);
    }
  }
  if (rc == RC_SUCCESS) {
    claimEntry(index);
    m_ownID.local = static_cast<std::uint8_t>(index);
    m_entryClaimed = true;
    // Reserved entries count as connected: the last one to leave must see them.
    __atomic_store_n(&m_header->connected, m_header->connected + 1, __ATOMIC_RELAXED);
  }
  complete();
  if (!m_refusal.empty() && m_logger)
    m_logger->logMessage(kAttachSource, Logger::SEVERITY_UNCONDITIONAL, "%s", m_refusal.c_str());
  if (rc == RC_SUCCESS) {
    m_created = false;
    m_attached = true;
    logText(m_logger, kAttachSource, Logger::SEVERITY_DEBUG, m_resources, txt::MAP_ATTACHED, index);
  }
  for (const auto& m : marked) announceDead(m.first, m.second);
  if (rc != RC_SUCCESS) {
    m_ownType = AT_NONE;
    unmapFile();
  }
  return rc;
}

bool AddressMap::othersHoldOneMoreLocked(std::uint32_t& host, std::uint32_t& wouldHold) const {
  const std::uint32_t own = m_ownID.host;
  std::map<std::uint32_t, std::uint32_t> living;
  for (std::uint32_t i = 0; i < m_header->hostCapacity; ++i)
    if (m_hosts[i].address != 0 && m_hosts[i].address != own) living[m_hosts[i].address] = 0;
  for (std::uint32_t i = 0; i < m_header->remoteCapacity; ++i) {
    const sRemoteMapEntry_t& r = m_remote[i];
    if (r.state != ME_FREE && !isDeadState(r.state) && r.id.host != own) ++living[r.id.host];
  }
  // This host's daemon (registered or to come) and the newcomer among its abonents.
  std::uint64_t total = 2;
  for (std::uint32_t i = 1; i < m_header->localCapacity; ++i)
    if (m_local[i].state != ME_FREE && !isDeadState(m_local[i].state)) ++total;
  for (const auto& h : living) total += h.second;
  for (const auto& h : living) {
    const std::uint64_t holds = total - std::max<std::uint32_t>(h.second, 1);
    if (holds > m_header->remoteCapacity) {
      host = h.first;
      wouldHold = static_cast<std::uint32_t>(holds);
      return false;
    }
  }
  return true;
}

std::uint32_t AddressMap::chooseEntry(std::uint32_t type, std::uint32_t& index) {
  const std::uint32_t capacity = m_header->localCapacity;
  if (type == AT_PDEX) {
    const sLocalEntry_t* e = entry(0);
    if (!e) return RC_TABLE_FULL;
    if (e->state == ME_RESERVED || e->state == ME_PDEX) {
      logText(m_logger, kAttachSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::DAEMON_REGISTERED, 0u);
      return RC_EXISTS;
    }
    // A free or dead daemon entry, or one whose former owner left some other state behind.
    index = 0;
    return RC_SUCCESS;
  }
  if (type == AT_CRC || type == AT_OTHER) {
    if (capacity < 2) return RC_TABLE_FULL;
    for (std::uint32_t i = 1; i < capacity; ++i) {
      if (m_local[i].state == type) {
        logText(m_logger, kAttachSource, Logger::SEVERITY_UNCONDITIONAL, m_resources,
                type == AT_CRC ? txt::CRC_REGISTERED : txt::OTHER_REGISTERED, i);
        return RC_EXISTS;
      }
    }
  }
  for (std::uint32_t i = 1; i < capacity; ++i) {
    if (m_local[i].state == ME_FREE) {
      index = i;
      return RC_SUCCESS;
    }
  }
  for (std::uint32_t i = 1; i < capacity; ++i) {
    std::uint32_t s = m_local[i].state;
    bool reusable = s == ME_REMOVED || s == ME_DEAD || (type == AT_CRC && isDeadState(s));
    if (reusable) {
      index = i;
      return RC_SUCCESS;
    }
  }
  return RC_TABLE_FULL;
}

void AddressMap::claimEntry(std::uint32_t index) {
  sLocalEntry_t* e = entry(index);
  // The last four bytes are kept as they were.
  std::memset(static_cast<void*>(e), 0, offsetof(sLocalEntry_t, reserved3));
  e->claimer = static_cast<std::int32_t>(getpid());
  __atomic_store_n(&e->state, static_cast<std::uint32_t>(ME_RESERVED), __ATOMIC_RELEASE);
}

std::uint32_t AddressMap::detach(bool closeOwnEntry) {
  if (!mapped()) return RC_NOT_OPEN;
  if (closeOwnEntry && m_entryClaimed) {
    sLocalEntry_t* e = ownEntry();
    bool ours = e && (e->claimer == getpid());
    if (ours) {
      signalNew(m_ownID.local, nullptr);
      destroyCV(&e->mutex, &e->condition);
    }
  }
  m_attached = false;
  if (m_shm.detach() != RC_SUCCESS) {
    logText(m_logger, kDetachSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_UNMAP_FAILED, kMapName);
    return RC_SYSTEM_ERROR;
  }
  m_file = nullptr;
  m_header = nullptr;
  m_local = nullptr;
  m_remote = nullptr;
  m_hosts = nullptr;
  m_federations = nullptr;
  logText(m_logger, kDetachSource, Logger::SEVERITY_DEBUG, m_resources, txt::MAP_DETACHED,
          static_cast<unsigned>(m_ownID.local));
  return RC_SUCCESS;
}

std::uint32_t AddressMap::remove() {
  std::uint32_t rc = m_shm.remove(kMapName);
  if (rc != RC_SUCCESS) return rc;
  logText(m_logger, kRemoveSource, Logger::SEVERITY_DEBUG, m_resources, txt::MAP_REMOVED,
          static_cast<unsigned>(m_ownID.local));
  logText(m_logger, kRemoveSource, Logger::SEVERITY_DEBUG_2, m_resources, txt::MAP_TRANSACTION_TOTALS, m_transactions,
          m_transactionsWaited, m_transactionsTimedOut);
  return RC_SUCCESS;
}

// ---- transactions ----

bool AddressMap::holdsTransaction() const {
  return m_keyCreated && pthread_getspecific(m_transactionKey) == kHolding;
}

void AddressMap::setHolding(bool holding) {
  if (m_keyCreated) pthread_setspecific(m_transactionKey, holding ? kHolding : kNotHolding);
}

std::uint32_t AddressMap::begin(std::uint32_t type, std::uint32_t timeout, bool useTimeout) {
  if (!mapped()) return RC_NOT_OPEN;
  if (type > TT_READ) return RC_INVALID_ARGUMENT;
  timespec deadline{};
  const bool withDeadline = useTimeout && timeout != 0;
  if (withDeadline && !getTimeoutTime(&deadline, timeout, m_logger, m_resources, kTransactionSource))
    return RC_SYSTEM_ERROR;
  if (holdsTransaction()) return RC_EXISTS;
  bool waited = false;
  std::uint32_t rc = mapLock()->lock(type == TT_READ, withDeadline ? &deadline : nullptr, &waited, m_logger,
                                     m_resources, this);
  if (rc == RC_SUCCESS) {
    setHolding(true);
    __atomic_add_fetch(&m_transactions, 1u, __ATOMIC_RELAXED);
    if (waited) __atomic_add_fetch(&m_transactionsWaited, 1u, __ATOMIC_RELAXED);
  } else if (rc == RC_TIMEOUT) {
    __atomic_add_fetch(&m_transactionsTimedOut, 1u, __ATOMIC_RELAXED);
  }
  return rc;
}

std::uint32_t AddressMap::complete() {
  if (!holdsTransaction() || !mapped()) return RC_EXISTS;
  std::uint32_t rc = mapLock()->unlock(m_logger, m_resources, this);
  setHolding(false);
  return rc;
}

std::uint32_t AddressMap::beginTransaction(std::uint32_t type, std::uint32_t timeout) {
  if (!m_attached) return RC_NOT_OPEN;
  return begin(type, timeout, true);
}

std::uint32_t AddressMap::beginTransaction(std::uint32_t type) {
  if (!m_attached) return RC_NOT_OPEN;
  return begin(type, 0, false);
}

std::uint32_t AddressMap::completeTransaction(std::uint32_t) { return complete(); }

void AddressMap::readTaken() {
  sLocalEntry_t* e = m_entryClaimed ? ownEntry() : nullptr;
  if (e && e->claimer == currentPid() && e->readHolds < 0xFF) ++e->readHolds;
}

void AddressMap::readReleased() {
  sLocalEntry_t* e = m_entryClaimed ? ownEntry() : nullptr;
  if (e && e->claimer == currentPid() && e->readHolds > 0) --e->readHolds;
}

std::uint32_t AddressMap::releaseDeadReaders() {
  std::uint32_t dead = 0;
  const std::uint32_t capacity = localCapacity();
  for (std::uint32_t i = 0; i < capacity; ++i) {
    sLocalEntry_t& e = m_local[i];
    if (e.readHolds == 0) continue;
    if (e.claimer > 0 && processLives(e.claimer, kTransactionSource)) continue;
    dead += e.readHolds;
    e.readHolds = 0;
  }
  return dead;
}

std::uint32_t AddressMap::livingReaders() {
  std::uint32_t holds = 0;
  const std::uint32_t capacity = localCapacity();
  for (std::uint32_t i = 0; i < capacity; ++i) holds += m_local[i].readHolds;
  return holds;
}

// ---- header counts and the dump ----

std::uint32_t AddressMap::getNLocalabonents() const {
  return m_attached ? __atomic_load_n(&m_header->connected, __ATOMIC_RELAXED) : 0;
}

std::uint32_t AddressMap::getNhosts() const {
  return m_attached ? __atomic_load_n(&m_header->hostCount, __ATOMIC_RELAXED) : 0;
}

std::uint32_t AddressMap::getMyState() const {
  if (!m_attached || !m_entryClaimed) return ME_NONE;
  const sLocalEntry_t* e = ownEntry();
  return e ? __atomic_load_n(&e->state, __ATOMIC_RELAXED) : ME_NONE;
}

void AddressMap::dumpAddressMap() {
  if (beginTransaction(TT_READ) != RC_SUCCESS) return;
  FILE* out = std::fopen(kDumpFile, "a");
  if (out) {
    std::fprintf(out, "\nLocal Abonents (%u)\ncnt\tst\th\tfh\tpid\n", m_header->connected);
    for (std::uint32_t i = 0; i < localCapacity(); ++i) {
      const sLocalEntry_t& e = m_local[i];
      if (e.state == ME_FREE) continue;
      std::fprintf(out, "%u\t%u\t%u\t%u\t%d:0\n", i, e.state, e.federate, e.federation, e.pid);
    }
    std::fprintf(out, "\nRemote Abonents\ncnt\tst\th\tfh\tid\tip\n");
    for (std::uint32_t i = 0; i < remoteCapacity(); ++i) {
      const sRemoteMapEntry_t& r = m_remote[i];
      if (r.state == ME_FREE) continue;
      std::fprintf(out, "%u\t%u\t%u\t%u\t%s\n", i, r.state, r.federateId.federate, r.federateId.federation,
                   r.id.toString().c_str());
    }
    std::fprintf(out, "\nFederations (%u)\nid\n", m_header->federationCount);
    for (std::uint32_t h = 0; h < m_header->federationCapacity; ++h)
      if (m_federations[h]) std::fprintf(out, "%u\n", h);
    std::fprintf(out, "\nHosts (%u)\ncnt\tn\tip\n", m_header->hostCount);
    for (std::uint32_t i = 0; i < m_header->hostCapacity; ++i) {
      const sHostRecord_t& h = m_hosts[i];
      if (h.address == 0) continue;
      std::fprintf(out, "%u\t%u\t%s\n", i, h.abonents, addressToString(h.address).c_str());
    }
    std::fclose(out);
  }
  completeTransaction(TT_READ);
}

}  // namespace libtransport
