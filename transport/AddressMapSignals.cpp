// Wake-ups through the entries' mutex and condition, signal messages through the signal
// rings, the registration and the signal thread.
#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "transport/AddressMap.h"
#include "transport/SharedCondition.h"
#include "transport/TransportQueue.h"
#include "transport/TransportUtilities.h"
#include "zorv/strings/transport_strings.h"

namespace txt = zorv::txt::transport;

namespace libtransport {

namespace {
const char* const kSignalNewSource = "libtransport.AddressMap.signalNew";
const char* const kWaitSource = "libtransport.AddressMap.waitForSignal";
const char* const kSignalAbonentSource = "libtransport.AddressMap.signalAbonent";
const char* const kChangeStateSource = "libtransport.AddressMap.changeState";
const char* const kConnectCompleteSource = "libtransport.AddressMap.connect_complete";
const char* const kThreadSource = "libtransport.AddressMap.sigHandlerThread";

constexpr std::uint8_t kSignalMarker = 1;
constexpr std::uint32_t kSignalPutTimeoutUs = 1000000;
// How often a process looks whether its host's daemon still lives where it cannot be told of
// its death by the system (no process descriptors).
constexpr int kDaemonWatchMs = 200;
// How often a process looks for a daemon while none is registered: a daemon's registration is
// announced to nobody but itself (signal filtering), and one that died before it was seen is
// found dead at the first look.
constexpr int kDaemonLookMs = 1000;
constexpr std::uint32_t kStartPollMs = 10;
// How long a signal waits for an entry whose signal ring is gone to go too, and how often it looks.
constexpr std::uint32_t kLeaverWaitMs = 5000;
constexpr std::uint32_t kLeaverPollMs = 5;

std::uint32_t elapsedMs(const timespec& from, const timespec& to) {
  std::int64_t ms = (static_cast<std::int64_t>(to.tv_sec) - from.tv_sec) * 1000 + (to.tv_nsec - from.tv_nsec) / 1000000;
  return ms < 0 ? 0 : static_cast<std::uint32_t>(ms);
}
}  // namespace

// ---- wake-ups ----

// A writer wakes a reader without taking the entry's mutex: the reader counts itself as a
// waiter and reads the wake-up sequence before it looks at its flag and its rings, so a
// wake-up can never fall between its look and its sleep. The mutex only keeps two reading
// threads of the entry's own process apart.

namespace {
std::int64_t loadStamp(const timespec& stamp, long& nsec) {
  nsec = __atomic_load_n(&stamp.tv_nsec, __ATOMIC_RELAXED);
  return __atomic_load_n(&stamp.tv_sec, __ATOMIC_RELAXED);
}

void storeStamp(timespec& stamp, const timespec& now) {
  __atomic_store_n(&stamp.tv_sec, now.tv_sec, __ATOMIC_RELAXED);
  __atomic_store_n(&stamp.tv_nsec, now.tv_nsec, __ATOMIC_RELAXED);
}

// The seconds of the wait start while its owner sleeps in a wait and no wake-up is unanswered:
// a sleeping reader is not stuck, however long it sleeps. The first writer that wakes it puts
// its own time there (noteWakeUp), so that a reader that does not answer (stopped, stuck) is
// still found once that wake-up is older than the dead-lock time-out; the reader puts the time
// it woke when its wait ends.
constexpr time_t kAsleep = -1;

void markAsleep(timespec& stamp) {
  __atomic_store_n(&stamp.tv_nsec, 0L, __ATOMIC_RELAXED);
  __atomic_store_n(&stamp.tv_sec, kAsleep, __ATOMIC_SEQ_CST);
}

// Before the flag is set: a reader that marks itself asleep after this clears the flag first,
// and so sees the flag this writer sets next, or the message it wakes it for.
void noteWakeUp(timespec& stamp) {
  time_t asleep = kAsleep;
  if (__atomic_load_n(&stamp.tv_sec, __ATOMIC_SEQ_CST) != kAsleep) return;
  const timespec now = getCoarseCounter();
  if (__atomic_compare_exchange_n(&stamp.tv_sec, &asleep, now.tv_sec, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
    __atomic_store_n(&stamp.tv_nsec, now.tv_nsec, __ATOMIC_RELAXED);
}

struct WaitCheck {
  sLocalEntry_t* entry;
  bool (*ready)(void*);
  void* context;
};

bool signalledOrReady(void* check) {
  auto* c = static_cast<WaitCheck*>(check);
  if (__atomic_load_n(&c->entry->signalled, __ATOMIC_SEQ_CST)) return true;
  return c->ready && c->ready(c->context);
}
}  // namespace

std::uint32_t AddressMap::signalNew(std::uint32_t index, bool* deadlocked) {
  if (deadlocked) *deadlocked = false;
  if (!mapped()) return RC_NOT_OPEN;
  sLocalEntry_t* e = entry(index);
  if (!e) return RC_INVALID_ARGUMENT;
  noteWakeUp(e->waitStart);
  const std::uint8_t before = __atomic_exchange_n(&e->signalled, std::uint8_t{1}, __ATOMIC_SEQ_CST);
  const std::uint32_t state = __atomic_load_n(&e->state, __ATOMIC_RELAXED);
  // A dead-lock time-out of 0 sets no limit.
  if (deadlocked && state != ME_PDEX && state != ME_CRC && m_deadlockTimeout != 0) {
    // The stamp is read without the mutex; a torn read only moves it by under a second.
    long nsec = 0;
    const std::int64_t sec = loadStamp(e->waitStart, nsec);
    if (sec > 0 && elapsedMs(timespec{static_cast<time_t>(sec), nsec}, getCoarseCounter()) >= m_deadlockTimeout)
      *deadlocked = true;
  }
  // Signalled already since the reader last cleared the flag: the reader looks at its rings
  // before it sleeps again, or was woken with that signal. Waking it once more would only
  // cost a system call per message while it gets going. Only with several threads waiting
  // is each wake-up still given.
  if (before != 0 && __atomic_load_n(&e->condition.waiters, __ATOMIC_SEQ_CST) <= 1) return RC_SUCCESS;
  const int rc = signalCond(&e->condition);
  if (rc != 0) {
    logText(m_logger, kSignalNewSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::CONDITION_SIGNAL_FAILED,
            getErrorString(rc).c_str());
    return RC_SYSTEM_ERROR;
  }
  return RC_SUCCESS;
}

std::uint32_t AddressMap::waitForSignal(std::uint32_t timeout) { return waitForSignal(timeout, nullptr, nullptr); }

std::uint32_t AddressMap::waitForSignal(std::uint32_t timeout, bool (*ready)(void*), void* context) {
  if (!m_attached || m_ownPid == 0) return RC_NOT_OPEN;
  sLocalEntry_t* e = ownEntry();
  if (!e) return RC_NOT_OPEN;
  int rc = lockMutex(&e->mutex);
  if (rc != 0) {
    logText(m_logger, kWaitSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MUTEX_LOCK_FAILED,
            getErrorString(rc).c_str());
    return RC_SYSTEM_ERROR;
  }
  const bool forever = timeout == kWaitForever;
  timespec deadline{};
  if (!forever && !getTimeoutTime(&deadline, timeout, m_logger, m_resources, kWaitSource)) {
    pthread_mutex_unlock(&e->mutex);
    return RC_SYSTEM_ERROR;
  }
  __atomic_store_n(&e->signalled, std::uint8_t{0}, __ATOMIC_SEQ_CST);
  markAsleep(e->waitStart);
  WaitCheck check{e, ready, context};
  std::uint32_t result = waitCondUntil(&e->condition, &e->mutex, forever ? nullptr : &deadline, &signalledOrReady,
                                       &check, m_logger, m_resources, kWaitSource);
  storeStamp(e->waitStart, getCoarseCounter());
  if (result != RC_SUCCESS && result != RC_TIMEOUT) result = RC_SYSTEM_ERROR;
  // After a failed wait the mutex may not be ours; unlocking it then is refused harmlessly.
  if (pthread_mutex_unlock(&e->mutex) != 0 && result == RC_SUCCESS) {
    logText(m_logger, kWaitSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MUTEX_UNLOCK_FAILED);
    result = RC_SYSTEM_ERROR;
  }
  return result;
}

void AddressMap::updateLastReadTime() {
  if (!m_attached || m_ownPid == 0) return;
  sLocalEntry_t* e = ownEntry();
  if (!e) return;
  // Stamped per message read: the shared word is written only when the clock has moved on.
  const timespec now = getCoarseCounter();
  long nsec = 0;
  time_t seen = static_cast<time_t>(loadStamp(e->waitStart, nsec));
  if (seen == now.tv_sec && nsec == now.tv_nsec) return;
  // Another thread of the process may have marked itself asleep after the message this one
  // took had come: with nothing left to wake it for, it sleeps on, and a time put over its mark
  // would age through a quiet spell until the first writer after it took the process for
  // stuck. The mark stays; the seconds change only from what was seen.
  while (seen != kAsleep) {
    if (__atomic_compare_exchange_n(&e->waitStart.tv_sec, &seen, now.tv_sec, false, __ATOMIC_SEQ_CST,
                                    __ATOMIC_SEQ_CST)) {
      __atomic_store_n(&e->waitStart.tv_nsec, now.tv_nsec, __ATOMIC_RELAXED);
      return;
    }
  }
}

// ---- signal messages ----

TransportQueue* AddressMap::signalRingFor(std::uint32_t index, TransportInstanceID target, bool quietWhenGone,
                                          bool& gone) {
  gone = false;
  std::unique_ptr<TransportQueue>& ring = m_signalRings[index];
  // A ring of an earlier owner of the index is of no use: its reader is gone.
  if (ring && ring->getOwnerPid() != target) ring.reset();
  if (!ring) {
    auto fresh = std::make_unique<TransportQueue>(m_logger, m_resources);
    const std::uint32_t rc = fresh->attach(index, QT_SIGNAL, m_settings, this, quietWhenGone);
    if (rc != RC_SUCCESS) {
      gone = rc == RC_GONE;
      return nullptr;
    }
    if (fresh->getOwnerPid() != target) return nullptr;
    ring = std::move(fresh);
  }
  return ring.get();
}

bool AddressMap::leavesSoon(std::uint32_t index, TransportInstanceID target) const {
  const sLocalEntry_t* e = entry(index);
  for (std::uint32_t waited = 0;; waited += kLeaverPollMs) {
    if (!e) return true;
    const std::uint32_t state = __atomic_load_n(&e->state, __ATOMIC_ACQUIRE);
    if (state == ME_FREE || isDeadState(state) || entryProcess(*e) != target ||
        !processLives(target, kSignalAbonentSource))
      return true;
    if (waited >= kLeaverWaitMs) return false;
    sleepMs(kLeaverPollMs);
  }
}

void AddressMap::dropSignalRing(std::uint32_t index) {
  if (index >= kMapLocalCapacity) return;
  pthread_mutex_lock(&m_mutex);
  m_signalRings[index].reset();
  pthread_mutex_unlock(&m_mutex);
}

std::uint32_t AddressMap::putSignal(TransportQueue* ring, std::uint32_t mapType, std::uint32_t value) {
  const unsigned char message[4] = {kSignalMarker, static_cast<unsigned char>(mapType),
                                    static_cast<unsigned char>(value & 0xFF),
                                    static_cast<unsigned char>((value >> 8) & 0xFF)};
  return ring->putMessage(message, sizeof message, DT_RELIABLE, m_ownID, kSignalPutTimeoutUs);
}

std::uint32_t AddressMap::signalAbonent(TransportInstanceID target, std::uint32_t index, std::uint32_t mapType,
                                        std::uint32_t value) {
  if (target == 0) return RC_INVALID_ARGUMENT;
  if (index >= kMapLocalCapacity) return RC_INVALID_ARGUMENT;
  const bool own = m_entryClaimed && index == m_ownID.local;
  pthread_mutex_lock(&m_mutex);
  std::uint32_t rc = RC_GONE;
  bool reattached = false;
  bool quietWhenGone = true;
  for (;;) {
    bool gone = false;
    TransportQueue* ring = own ? m_signalRing.get() : signalRingFor(index, target, quietWhenGone, gone);
    if (!ring) {
      rc = RC_GONE;
      // A process that leaves lets go of its rings' names a moment before its entry: that is no
      // news. Only an entry that stays without its ring is a fault, said as loudly as any, by a
      // look the normal way. A thread that holds a transaction cannot wait for the entry to go.
      if (gone && !holdsTransaction()) {
        pthread_mutex_unlock(&m_mutex);
        const bool left = leavesSoon(index, target);
        pthread_mutex_lock(&m_mutex);
        if (!left) {
          quietWhenGone = false;
          continue;
        }
      }
      break;
    }
    rc = putSignal(ring, mapType, value);
    if (rc != RC_TIMEOUT && rc != RC_NOT_OPEN) break;
    if (!processLives(target, kSignalAbonentSource)) {
      rc = RC_GONE;
      break;
    }
    if (rc == RC_NOT_OPEN) {
      // A closed ring: its owner is leaving. One fresh look at its file, then we give up.
      if (own || reattached) {
        rc = RC_GONE;
        break;
      }
      m_signalRings[index].reset();
      reattached = true;
      continue;
    }
    // A thread that holds a transaction may be what keeps the target from reading its ring:
    // it gives up rather than wait on the target for ever. A full own ring has no reader left.
    if (holdsTransaction() || own) break;
  }
  pthread_mutex_unlock(&m_mutex);
  return rc;
}

std::uint32_t AddressMap::changeState(std::uint32_t index, std::uint32_t mapType, std::uint32_t value) {
  if (!mapped()) return RC_NOT_OPEN;
  sLocalEntry_t* e = entry(index);
  if (!e) return RC_INVALID_ARGUMENT;
  if (m_entryClaimed && index == m_ownID.local) return RC_INVALID_ARGUMENT;
  const std::uint32_t state = __atomic_load_n(&e->state, __ATOMIC_ACQUIRE);
  const TransportInstanceID target = __atomic_load_n(&e->pid, __ATOMIC_RELAXED);
  if (state < ME_LRC_ATTACHED || state > ME_OTHER || target == 0 || isDeadState(state)) return RC_INVALID_ARGUMENT;
  std::uint32_t rc = signalAbonent(target, index, mapType, value);
  if (rc == RC_SUCCESS) return RC_SUCCESS;
  // It left meanwhile, in order: there is nobody to tell.
  const std::uint32_t now = __atomic_load_n(&e->state, __ATOMIC_ACQUIRE);
  if (rc == RC_GONE && processLives(target, kChangeStateSource) &&
      (now == ME_FREE || isDeadState(now) || __atomic_load_n(&e->pid, __ATOMIC_RELAXED) != target))
    return RC_GONE;
  // Clean only an entry whose process has really gone: the index may have a new owner.
  if (rc == RC_GONE && !holdsTransaction() && !processLives(target, kChangeStateSource)) {
    logText(m_logger, kChangeStateSource, Logger::SEVERITY_INFORMATION, m_resources, txt::ABONENT_DEAD_FOUND, index,
            static_cast<unsigned>(m_ownID.local), getNLocalabonents());
    if (__atomic_load_n(&e->pid, __ATOMIC_RELAXED) == target) cleanupAbonent(index);
    dropSignalRing(index);
    return RC_GONE;
  }
  logText(m_logger, kChangeStateSource, Logger::SEVERITY_WARNING, m_resources, txt::SIGNAL_FAILED, index,
          getErrorString().c_str());
  return RC_RELEASE_FAILED;
}

void AddressMap::signalStateChange(std::uint32_t mapType, std::uint32_t value) {
  if (!mapped()) return;
  auto signal = [this, mapType, value](std::uint32_t recipient) {
    std::uint32_t rc = changeState(recipient, mapType, value);
    if (rc != RC_INVALID_ARGUMENT) yieldCPU();
  };
  const std::uint32_t capacity = localCapacity();
  if (mapType == MT_LOCAL && value < capacity && m_settings.m_filterSignals) {
    const std::uint32_t state = __atomic_load_n(&m_local[value].state, __ATOMIC_ACQUIRE);
    if (state != ME_NONE && !isDeadState(state)) {
      signal(0);
      if (state == ME_LRC_DISCONNECTED) {
        signal(value);
        for (std::uint32_t i = 0; i < capacity; ++i) {
          if (__atomic_load_n(&m_local[i].state, __ATOMIC_RELAXED) == ME_CRC) {
            signal(i);
            break;
          }
        }
      }
      return;
    }
  }
  for (std::uint32_t i = 0; i < capacity; ++i) signal(i);
}

std::uint32_t AddressMap::waitForSignal(std::uint32_t& mapType, std::uint32_t& value, std::uint32_t timeout) {
  if (!m_signalRing) return 0xFFFFFFFFu;
  unsigned char buffer[16] = {};
  std::uint32_t length = 0;
  std::uint32_t delivery = 0;
  sAbonentID_t sender;
  std::uint32_t rc = m_signalRing->getMessage(buffer, length, delivery, sender, sizeof buffer, timeout);
  if (rc == RC_TIMEOUT && timeout != 0) return RC_TIMEOUT;
  if (rc == RC_NO_ROOM) {
    // Too long for a signal: take it out of the ring all the same, and skip it.
    std::vector<unsigned char> whole(length ? length : 1);
    std::uint32_t size = static_cast<std::uint32_t>(whole.size());
    rc = m_signalRing->getMessage(whole.data(), length, delivery, sender, size, 0);
    if (rc != RC_SUCCESS) return 0xFFFFFFFFu;
    logText(m_logger, kWaitSource, Logger::SEVERITY_WARNING, m_resources, txt::SIGNAL_MALFORMED,
            static_cast<unsigned>(m_ownID.local), static_cast<unsigned>(whole[0]));
    return RC_TIMEOUT;
  }
  if (rc != RC_SUCCESS) return 0xFFFFFFFFu;
  if (length != 4 || buffer[0] != kSignalMarker) {
    logText(m_logger, kWaitSource, Logger::SEVERITY_WARNING, m_resources, txt::SIGNAL_MALFORMED,
            static_cast<unsigned>(m_ownID.local), static_cast<unsigned>(length ? buffer[0] : 0));
    return RC_TIMEOUT;
  }
  mapType = buffer[1];
  value = static_cast<std::uint32_t>(buffer[2]) | (static_cast<std::uint32_t>(buffer[3]) << 8);
  return RC_SUCCESS;
}

// ---- registration ----

std::uint32_t AddressMap::connect_complete() {
  if (!m_attached || m_ownType == AT_NONE) return RC_NOT_OPEN;
  if (m_sigThreadStarted) return RC_EXISTS;
  std::uint32_t rc = beginTransaction(TT_WRITE, m_settings.m_addressMapTimeout);
  if (rc != RC_SUCCESS) {
    logText(m_logger, kConnectCompleteSource, Logger::SEVERITY_UNCONDITIONAL, m_resources,
            txt::MAP_TRANSACTION_FAILED, rc);
    return rc;
  }
  sLocalEntry_t* e = ownEntry();
  if (createCV(&e->mutex, &e->condition, m_logger, m_resources, kConnectCompleteSource) != RC_SUCCESS) {
    logText(m_logger, kConnectCompleteSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::ENTRY_CV_FAILED);
    completeTransaction(TT_WRITE);
    return RC_SYSTEM_ERROR;
  }
  e->signalled = 0;
  e->waitStart = timespec{};
  completeTransaction(TT_WRITE);

  if (m_ownType == AT_CRC) cleanupFederations();
  initStatistics();

  auto ring = std::make_unique<TransportQueue>(m_logger, m_resources);
  rc = ring->create(kSignalRingSize, m_ownID.local, QT_SIGNAL, QT_SIGNAL, m_ownType, m_settings, this);
  if (rc != RC_SUCCESS) return rc;
  pthread_mutex_lock(&m_mutex);
  m_signalRing = std::move(ring);
  m_threadStarted = false;
  pthread_mutex_unlock(&m_mutex);

  int started = pthread_create(&m_sigThread, nullptr, &AddressMap::sigHandlerThreadWrapper, this);
  if (started != 0) {
    logText(m_logger, kConnectCompleteSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::SIGNAL_THREAD_FAILED,
            static_cast<unsigned>(m_ownID.local), getErrorString(started).c_str());
    return RC_SYSTEM_ERROR;
  }
  m_sigThreadStarted = true;
  for (;;) {
    pthread_mutex_lock(&m_mutex);
    bool up = m_threadStarted;
    pthread_mutex_unlock(&m_mutex);
    if (up) break;
    sleepMs(kStartPollMs);
  }
  // A thread that could not register has ended already.
  if (m_ownPid == 0) return RC_SYSTEM_ERROR;

  signalStateChange(MT_LOCAL, m_ownID.local);
  if (m_ownType != AT_PDEX) {
    startDaemonWatch();
    rc = launchPDEXLocked();
    if (rc != RC_SUCCESS) return rc;
    kickDaemonWatch();
  }
  yieldCPU();
  logText(m_logger, kConnectCompleteSource, Logger::SEVERITY_DEBUG, m_resources, txt::MAP_REGISTERED,
          static_cast<unsigned>(m_ownID.local));
  return RC_SUCCESS;
}

// ---- the signal thread ----

void* AddressMap::sigHandlerThreadWrapper(void* map) {
  static_cast<AddressMap*>(map)->sigHandlerThread();
  return nullptr;
}

void AddressMap::sigHandlerThread() {
  sLocalEntry_t* own = ownEntry();
  std::uint32_t rc = beginTransaction(TT_WRITE);
  if (rc == RC_SUCCESS) {
    __atomic_store_n(&own->state, m_ownType == AT_LRC ? static_cast<std::uint32_t>(ME_LRC_ATTACHED) : m_ownType,
                     __ATOMIC_RELEASE);
    if (m_ownType == AT_CRC) m_header->crcIndex = m_ownID.local;
    m_ownPid = static_cast<std::int32_t>(getpid());
    __atomic_store_n(&own->pid, m_ownPid, __ATOMIC_RELEASE);
    completeTransaction(TT_WRITE);
  } else {
    logText(m_logger, kThreadSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_TRANSACTION_FAILED, rc);
  }
  pthread_mutex_lock(&m_mutex);
  m_threadStarted = true;
  pthread_mutex_unlock(&m_mutex);
  if (rc != RC_SUCCESS) return;
  logText(m_logger, kThreadSource, Logger::SEVERITY_DEBUG, m_resources, txt::SIGNAL_THREAD_STARTED,
          static_cast<unsigned>(m_ownID.local));

  std::uint32_t mark = 1;
  std::uint32_t mapType = 0;
  std::uint32_t value = 0;
  for (;;) {
    // Nothing here needs the thread before the next signal; the daemon is watched by a thread
    // of its own.
    rc = waitForSignal(mapType, value, kWaitForever);
    if (rc == 0xFFFFFFFFu) {
      mark = 0;
      break;
    }
    if (rc != RC_SUCCESS) continue;
    if (mapType == MT_STOP) break;
    // The daemon's entry changed: the watch looks at who is there now.
    if (mapType == MT_LOCAL && value == 0) kickDaemonWatch();
    // The record is read under the transaction: a writer may be giving its slot to another
    // abonent meanwhile.
    rc = beginTransaction(TT_READ);
    if (rc != RC_SUCCESS) {
      logText(m_logger, kThreadSource, Logger::SEVERITY_WARNING, m_resources, txt::SIGNAL_THREAD_TRANSACTION, rc,
              static_cast<unsigned>(m_ownID.local));
      break;
    }
    sSignalData_t event;
    bool known = true;
    if (mapType == MT_LOCAL) {
      known = value < localCapacity();
      if (known) {
        event.abonent = localID(value);
        event.state = __atomic_load_n(&m_local[value].state, __ATOMIC_ACQUIRE);
      }
    } else if (mapType == MT_REMOTE) {
      known = value < remoteCapacity();
      if (known) {
        event.abonent = m_remote[value].id;
        event.state = __atomic_load_n(&m_remote[value].state, __ATOMIC_ACQUIRE);
      }
    } else if (mapType == MT_FEDERATION) {
      known = value < m_header->federationCapacity;
      if (known) {
        event.abonent.setDefault();
        event.state = m_federations[value] ? ME_FEDERATION_CREATED : ME_FEDERATION_DESTROYED;
        event.value = value;
      }
    } else {
      known = false;
    }
    if (!known) {
      completeTransaction(TT_READ);
      logText(m_logger, kThreadSource, Logger::SEVERITY_WARNING, m_resources, txt::SIGNAL_UNKNOWN_TYPE, mapType, value);
      continue;
    }
    if (event.state == ME_NONE && mapType != MT_FEDERATION) {
      completeTransaction(TT_READ);
      break;
    }
    // Only a local entry can be the own one; a remote abonent may share our index.
    const bool isOwn = mapType == MT_LOCAL && value == m_ownID.local;
    const unsigned ownIndex = m_ownID.local;
    const std::string text = event.abonent.toString();
    const std::string host = addressToString(event.abonent.host);
    bool leave = false;
    switch (event.state) {
      case ME_REMOVED:
        if (isOwn) {
          logText(m_logger, kThreadSource, Logger::SEVERITY_DEBUG, m_resources, txt::OWN_REMOVED, ownIndex);
          leave = true;
        } else {
          logText(m_logger, kThreadSource, Logger::SEVERITY_DEBUG, m_resources, txt::ABONENT_REMOVED, ownIndex,
                  text.c_str());
        }
        break;
      case ME_LRC_ATTACHED:
        if (isOwn)
          logText(m_logger, kThreadSource, Logger::SEVERITY_DEBUG, m_resources, txt::OWN_ATTACHED, ownIndex);
        else
          logText(m_logger, kThreadSource, Logger::SEVERITY_DEBUG, m_resources, txt::ABONENT_ATTACHED, ownIndex,
                  text.c_str());
        break;
      case ME_LRC_DISCONNECTED:
        if (isOwn)
          logText(m_logger, kThreadSource, Logger::SEVERITY_DEBUG, m_resources, txt::OWN_LOST, ownIndex);
        else
          logText(m_logger, kThreadSource, Logger::SEVERITY_DEBUG, m_resources, txt::ABONENT_LOST, ownIndex,
                  text.c_str());
        break;
      case ME_LRC_CONNECTED:
        if (isOwn) {
          pthread_mutex_lock(&m_mutex);
          logText(m_logger, kThreadSource, Logger::SEVERITY_DEBUG, m_resources, txt::OWN_CONNECTED, ownIndex,
                  m_ownFederation);
          m_ownFederation = 0;
          pthread_mutex_unlock(&m_mutex);
        } else {
          logText(m_logger, kThreadSource, Logger::SEVERITY_DEBUG, m_resources, txt::ABONENT_CONNECTED, ownIndex,
                  text.c_str());
        }
        break;
      case ME_DEAD:
        logText(m_logger, kThreadSource, Logger::SEVERITY_DEBUG, m_resources, txt::ABONENT_DIED, ownIndex,
                text.c_str());
        break;
      case ME_CRC_DEAD:
        logText(m_logger, kThreadSource, Logger::SEVERITY_DEBUG, m_resources, txt::CRC_DIED_ON_HOST, ownIndex,
                host.c_str());
        break;
      case ME_CRC_DISCONNECTED:
        if (isOwn && m_ownType == AT_CRC) {
          logText(m_logger, kThreadSource, Logger::SEVERITY_DEBUG, m_resources, txt::OWN_CRC_DISCONNECTED, ownIndex);
          leave = true;
        } else {
          logText(m_logger, kThreadSource, Logger::SEVERITY_DEBUG, m_resources, txt::CRC_DISCONNECTED_ON_HOST,
                  ownIndex, host.c_str());
        }
        break;
      case ME_FEDERATE_JOINED:
        logText(m_logger, kThreadSource, Logger::SEVERITY_DEBUG, m_resources, txt::FEDERATE_JOINED_EVENT, ownIndex,
                text.c_str());
        break;
      case ME_PDEX:
        logText(m_logger, kThreadSource, Logger::SEVERITY_DEBUG, m_resources, txt::DAEMON_REGISTERED_EVENT, ownIndex,
                text.c_str());
        break;
      case ME_CRC:
        logText(m_logger, kThreadSource, Logger::SEVERITY_DEBUG, m_resources, txt::CRC_REGISTERED_EVENT, ownIndex,
                text.c_str());
        break;
      case ME_FEDERATION_CREATED:
        logText(m_logger, kThreadSource, Logger::SEVERITY_DEBUG, m_resources, txt::FEDERATION_CREATED, value);
        break;
      case ME_FEDERATION_DESTROYED:
        logText(m_logger, kThreadSource, Logger::SEVERITY_DEBUG, m_resources, txt::FEDERATION_DESTROYED, value);
        break;
      default:
        break;
    }
    completeTransaction(TT_READ);
    if (leave) {
      callOwner(event);
      break;
    }
    if (mapType == MT_LOCAL && !isOwn && isDeadState(event.state)) dropSignalRing(value);
    callOwner(event);
    const bool tell = (mapType == MT_LOCAL && !isOwn) || mapType == MT_FEDERATION ||
                      event.state == ME_LRC_DISCONNECTED || event.state == ME_FEDERATE_JOINED;
    if (tell) callPDEXHandler(event);
  }
  logText(m_logger, kThreadSource, Logger::SEVERITY_DEBUG, m_resources, txt::SIGNAL_THREAD_ENDED, mark, mapType,
          value);
  if (own && __atomic_load_n(&own->pid, __ATOMIC_RELAXED) == m_ownPid) __atomic_store_n(&own->pid, 0, __ATOMIC_RELEASE);
  // Stopped by its owner, which leaves the map itself once the rings' names are gone.
  if (!m_stopRequested) disconnect();
}

// ---- the daemon watch ----

// Every process but the daemon looks after the daemon, so that a process cut off from the
// other hosts by its death learns of it at once: a thread sleeps on the daemon's process
// descriptor, which the system makes readable the moment the daemon ends, and on an event that
// says the daemon's entry changed or the watch is to end. While no daemon is registered, and
// where process descriptors cannot be had, it looks on a timer instead.

namespace {
const char* const kWatchThreadSource = "libtransport.AddressMap.daemonWatch";

int openProcess(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}
}  // namespace

void AddressMap::startDaemonWatch() {
  if (m_watchStarted || m_ownType == AT_PDEX) return;
  m_watchStop = false;
  if (m_watchEvent.load() < 0) m_watchEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_watchEvent.load() < 0) {
    logText(m_logger, kWatchThreadSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::DAEMON_WATCH_FAILED,
            static_cast<unsigned>(m_ownID.local), getErrorString().c_str());
    return;
  }
  const int started = pthread_create(&m_watchThread, nullptr, &AddressMap::daemonWatchWrapper, this);
  if (started != 0) {
    logText(m_logger, kWatchThreadSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::DAEMON_WATCH_FAILED,
            static_cast<unsigned>(m_ownID.local), getErrorString(started).c_str());
    return;
  }
  m_watchStarted = true;
}

void AddressMap::kickDaemonWatch() {
  const int event = m_watchEvent.load();
  if (event < 0) return;
  const std::uint64_t one = 1;
  // A full counter still wakes the thread.
  while (::write(event, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void AddressMap::stopDaemonWatch() {
  if (!m_watchStarted) return;
  m_watchStop = true;
  kickDaemonWatch();
  pthread_join(m_watchThread, nullptr);
  m_watchStarted = false;
}

void* AddressMap::daemonWatchWrapper(void* map) {
  static_cast<AddressMap*>(map)->daemonWatch();
  return nullptr;
}

pid_t AddressMap::daemonProcess() const {
  if (!m_attached) return 0;
  const sLocalEntry_t* daemon = entry(0);
  if (!daemon || __atomic_load_n(&daemon->state, __ATOMIC_ACQUIRE) != ME_PDEX) return 0;
  return entryProcess(*daemon);
}

void AddressMap::daemonWatch() {
  const int event = m_watchEvent.load();
  int descriptor = -1;
  pid_t watched = 0;
  bool timed = false;
  while (!m_watchStop.load()) {
    const pid_t daemon = daemonProcess();
    if (daemon != watched) {
      if (descriptor >= 0) ::close(descriptor);
      descriptor = -1;
      watched = daemon;
      if (daemon > 0 && !timed) {
        descriptor = openProcess(daemon);
        // Gone already (ESRCH) is looked at below; anything else means no descriptors here.
        if (descriptor < 0 && errno != ESRCH) {
          timed = true;
          logText(m_logger, kWatchThreadSource, Logger::SEVERITY_INFORMATION, m_resources, txt::DAEMON_WATCH_TIMED,
                  static_cast<unsigned>(m_ownID.local), getErrorString().c_str(), static_cast<unsigned>(kDaemonWatchMs));
        }
      }
    }
    // A daemon without a descriptor is looked at now and then again after a while: one that
    // died before it could be opened, one that the last look could not clean up, or every
    // daemon where descriptors cannot be had.
    if (watched > 0 && descriptor < 0) watchDaemon();
    pollfd events[2] = {{event, POLLIN, 0}, {descriptor, POLLIN, 0}};
    const int n = ::poll(events, descriptor >= 0 ? 2 : 1,
                         watched == 0 ? kDaemonLookMs : descriptor < 0 ? kDaemonWatchMs : -1);
    if (n < 0 && errno != EINTR) {
      logText(m_logger, kWatchThreadSource, Logger::SEVERITY_ERROR, m_resources, txt::DAEMON_WATCH_FAILED,
              static_cast<unsigned>(m_ownID.local), getErrorString().c_str());
      break;
    }
    if (n <= 0) continue;
    if (events[0].revents != 0) {
      std::uint64_t count = 0;
      while (::read(event, &count, sizeof count) < 0 && errno == EINTR) {
      }
    }
    if (descriptor >= 0 && events[1].revents != 0) {
      // It ended: its entry is cleaned up now; the descriptor is of no more use.
      ::close(descriptor);
      descriptor = -1;
      watchDaemon();
    }
  }
  if (descriptor >= 0) ::close(descriptor);
}

void AddressMap::callOwner(const sSignalData_t& event) {
  if (m_owner) m_owner->abonentHandler(event);
}

void AddressMap::setPDEXEventHandler(PDEXEventHandler handler) {
  std::lock_guard<std::mutex> lock(m_pdexHandlerMutex);
  m_pdexHandler = std::move(handler);
}

void AddressMap::callPDEXHandler(const sSignalData_t& event) {
  PDEXEventHandler handler;
  {
    std::lock_guard<std::mutex> lock(m_pdexHandlerMutex);
    handler = m_pdexHandler;
  }
  if (handler) handler(event);
}

}  // namespace libtransport
