#include "transport/RingAccess.h"

#include <unistd.h>

#include <cstring>

#include "transport/AddressMap.h"
#include "transport/IdleCores.h"
#include "transport/SharedCondition.h"
#include "transport/TransportUtilities.h"
#include "zorv/strings/transport_strings.h"

namespace txt = zorv::txt::transport;

namespace libtransport {

namespace {
// Rounds of watching the header before a transaction sleeps, and looks per round.
constexpr int kSpinRounds = 3;
constexpr int kSpinsPerRound = 200;
const char* const kBeginSource = "libtransport.TransportQueue.beginTransaction";
const char* const kCompleteSource = "libtransport.TransportQueue.completeTransaction";
const char* const kUpdateSource = "libtransport.TransportQueue.updateState";
const char* const kTransitionSource = "libtransport.TransportQueue.getStateTransition";

std::uint32_t elapsedMs(const timespec& since, const timespec& now) {
  std::int64_t ms = (now.tv_sec - since.tv_sec) * 1000LL + (now.tv_nsec - since.tv_nsec) / 1000000LL;
  return ms > 0 ? static_cast<std::uint32_t>(ms) : 0;
}
}  // namespace

void SlowReaderWatch::check(std::uint32_t pending, std::uint32_t readCount, SlowReaderVerdict* verdict) {
  // Nothing pending is never slow, whatever the limit.
  if (pending == 0 || pending < pendingLimit) {
    slow = false;
    told = false;
    toldStalled = false;
    return;
  }
  const timespec now = getCoarseCounter();
  if (!slow) {
    slow = true;
    slowSince = now;
    readSeen = now;
    reads = readCount;
  } else if (readCount != reads) {
    reads = readCount;
    readSeen = now;
  }
  if (!verdict) return;
  if (!told && elapsedMs(slowSince, now) >= timeoutMs) {
    told = true;
    verdict->slow = true;
  }
  // A stall limit of 0 (no dead-lock time-out) declares no reader stalled.
  if (!toldStalled && stallMs != 0 && elapsedMs(readSeen, now) >= stallMs) {
    toldStalled = true;
    verdict->stalled = true;
  }
}

RingAccess::RingAccess(Logger* logger, zorv::ResourceManager* resources)
    : m_logger(logger), m_resources(resources) {}

void RingAccess::bind(sQueueHeader_t* header, std::uint32_t dataSize, std::uint32_t maxLength,
                      std::uint32_t ownerType, std::uint32_t queueType, std::uint32_t ownerIndex,
                      std::uint32_t queueNumber, AddressMap* map) {
  m_header = header;
  m_data = reinterpret_cast<unsigned char*>(header) + kQueueHeaderSize;
  m_dataSize = dataSize;
  m_maxLength = maxLength;
  m_ownerType = ownerType;
  m_queueType = queueType;
  m_ownerIndex = ownerIndex;
  m_queueNumber = queueNumber;
  m_map = map;
  m_waited = 0;
  m_timeouts = 0;
}

bool RingAccess::isClosed() const {
  return m_header && __atomic_load_n(&m_header->closed, __ATOMIC_ACQUIRE) != 0;
}

bool RingAccess::transition(std::uint32_t state, std::uint32_t action, std::uint32_t pending,
                            std::uint32_t& next) {
  switch (state) {
    case QS_EMPTY:
      if (action == QA_WRITE) next = QS_MESSAGES;
      else if (action == QA_WRITE_FIRST) next = QS_LONG_PART_READY;
      else return false;
      return true;
    case QS_MESSAGES:
      if (action == QA_BEGIN_READ || action == QA_WRITE) next = QS_MESSAGES;
      else if (action == QA_READ_DONE) next = pending == 0 ? QS_EMPTY : QS_MESSAGES;
      else return false;
      return true;
    case QS_LONG_WAIT_WRITER:
      if (action == QA_WRITE_MIDDLE) next = QS_LONG_PART_READY;
      else if (action == QA_WRITE_LAST) next = QS_MESSAGES;
      else return false;
      return true;
    case QS_LONG_PART_READY:
      if (action == QA_BEGIN_READ) next = QS_LONG_PART_READY;
      else if (action == QA_READ_DONE) next = QS_LONG_WAIT_WRITER;
      else return false;
      return true;
    default:
      return false;
  }
}

bool RingAccess::positionsValid() const {
  const sQueueHeader_t* h = m_header;
  return h->writePos < m_dataSize && h->readPos < m_dataSize && loadShared(h->freeBytes) <= m_dataSize &&
         h->wrapGap <= m_dataSize;
}

std::uint32_t RingAccess::residentBytes(std::uint32_t frameLength) const {
  // A frame that ends exactly at a multiple of the data size still fills the whole area.
  if (frameLength == 0) return 0;
  return (frameLength - 1) % m_dataSize + 1;
}

std::uint32_t RingAccess::getRealFreeSpace(std::uint32_t& tail) const {
  const sQueueHeader_t* h = m_header;
  if (!positionsValid()) {
    tail = 0;
    return 0;
  }
  std::uint32_t w = h->writePos;
  std::uint32_t r = h->readPos;
  if (isDaemonRing() || loadShared(h->pending) == 0) {
    tail = m_dataSize - w;
    std::uint32_t freeBytes = loadShared(h->freeBytes);
    return freeBytes > h->wrapGap ? freeBytes - h->wrapGap : 0;
  }
  if (w > r) {
    // Either behind the unread frames or, after a skip marker, in front of them.
    tail = m_dataSize - w;
    return tail > r ? tail : r;
  }
  tail = r - w;
  return tail;
}

std::uint32_t RingAccess::reliableRoomNeeded(std::uint32_t frameLength) const {
  if (m_ownerType != AT_CRC) return frameLength;
  // A frame too long for that waits for an empty ring, as one that fills the ring does.
  const std::uint64_t needed = std::uint64_t{frameLength} + m_dataSize / kCrcBestEffortShare;
  return needed < m_dataSize ? static_cast<std::uint32_t>(needed) : m_dataSize;
}

void RingAccess::setBusy() {
  // Process ids fit in 22 bits on Linux.
  std::uint32_t pid = static_cast<std::uint32_t>(currentPid());
  m_header->busyHolder[0] = static_cast<std::uint8_t>(pid);
  m_header->busyHolder[1] = static_cast<std::uint8_t>(pid >> 8);
  m_header->busyHolder[2] = static_cast<std::uint8_t>(pid >> 16);
  // Stored atomically: a writer of another thread watches the header word while it spins.
  __atomic_store_n(&m_header->busy, 1, __ATOMIC_RELEASE);
}

void RingAccess::clearBusy() {
  __atomic_store_n(&m_header->busy, 0, __ATOMIC_RELEASE);
  m_header->busyHolder[0] = m_header->busyHolder[1] = m_header->busyHolder[2] = 0;
}

bool RingAccess::recoverFromDeadHolder() {
  sQueueHeader_t* h = m_header;
  if (!h->busy) return false;
  pid_t holder = static_cast<pid_t>(h->busyHolder[0] | (h->busyHolder[1] << 8) | (h->busyHolder[2] << 16));
  if (holder <= 0 || checkProcess(holder, m_logger, m_resources, kBeginSource)) return false;
  std::uint32_t lost = loadShared(h->pending);
  emptyLocked();
  broadcastCond(&h->condition);
  logText(m_logger, kBeginSource, Logger::SEVERITY_ERROR, m_resources, txt::RING_HOLDER_DIED, m_queueNumber,
          m_ownerIndex, static_cast<int>(holder), lost);
  return true;
}

std::uint64_t RingAccess::headerWord() const {
  const sQueueHeader_t* h = m_header;
  // Whatever a waiting transaction may be waiting for changes one of these.
  const std::uint64_t busy = __atomic_load_n(&h->busy, __ATOMIC_ACQUIRE);
  const std::uint64_t state = __atomic_load_n(&h->state, __ATOMIC_RELAXED);
  const std::uint64_t pending = loadShared(h->pending);
  const std::uint64_t freeBytes = loadShared(h->freeBytes);
  const std::uint64_t closed = __atomic_load_n(&h->closed, __ATOMIC_RELAXED);
  return busy | state << 1 | closed << 4 | (pending & 0xFFFFF) << 5 | freeBytes << 25;
}

bool RingAccess::mayBegin(QueueAction action, std::uint32_t frameLength, std::uint32_t delivery,
                          bool& noRoom) const {
  const sQueueHeader_t* h = m_header;
  if (h->busy) {
    noRoom = false;
    return false;
  }
  noRoom = action >= QA_WRITE;
  std::uint32_t next;
  if (!transition(h->state, action, loadShared(h->pending), next)) return false;
  if (h->state == QS_MESSAGES && action == QA_WRITE) {
    if (delivery == DT_BEST_EFFORT) {
      noRoom = false;  // tested once the transaction has begun
      return true;
    }
    std::uint32_t tail;
    noRoom = reliableRoomNeeded(frameLength) > getRealFreeSpace(tail);
    return !noRoom;
  }
  return true;
}

std::uint32_t RingAccess::beginTransaction(QueueAction action, std::uint32_t frameLength, std::uint32_t delivery,
                                           std::uint32_t timeout, SlowReaderWatch* watch, SlowReaderVerdict* verdict,
                                           const std::uint16_t* expectedResets) {
  // Once the ring is known to be closed its mutex is not taken again; one taken just after
  // the close is let go as usual (the owner leaves it intact).
  if (!m_header || isClosed()) return RC_NOT_OPEN;
  sQueueHeader_t* h = m_header;
  // Without a deadline we still wake once a second, to look for a holder that died; waiting
  // for ever (kWaitForever) we wake only when woken, and a holder that died is found by the
  // next writer, whose wait is timed. The deadline is read from the clock only when the
  // transaction is about to sleep: most begin at once or after a short spin.
  const bool forever = timeout == kWaitForever;
  const std::uint32_t slice = timeout && !forever ? timeout : kMaxWaitUs;
  timespec deadline{};
  bool haveDeadline = false;
  if (slice > kMaxWaitUs) {
    getTimeoutTime(&deadline, slice, m_logger, m_resources, kBeginSource);  // refuses, and logs why
    return RC_SYSTEM_ERROR;
  }
  const bool writer = action >= QA_WRITE;
  // A timed transaction waits for the mutex too only until its deadline: the other side may
  // have been stopped (by a signal, a debugger) while it held it, and the writer's time-out
  // and its watch for a reader that reads nothing must still come.
  const bool timedLock = timeout != 0 && !forever;
  auto lockHeader = [&]() -> int {
    if (!timedLock) return lockMutex(&h->mutex);
    int r = tryLockSpinning(&h->mutex);
    if (r != EBUSY) return r;
    if (!haveDeadline) {
      if (!getTimeoutTime(&deadline, slice, m_logger, m_resources, kBeginSource)) return EINVAL;
      haveDeadline = true;
    }
    return lockMutexUntil(&h->mutex, &deadline);
  };
  // The mutex was not had by the deadline: a time-out like any other, without the mutex.
  auto lockTimedOut = [&]() -> std::uint32_t {
    ++m_timeouts;
    if (writer && watch && (m_ownerType == AT_LRC || m_ownerType == AT_OTHER))
      watch->check(loadShared(h->pending), loadShared(h->reads), verdict);
    return RC_TIMEOUT;
  };
  int rc = lockHeader();
  if (rc == ETIMEDOUT) return lockTimedOut();
  if (rc != 0) {
    if (isClosed()) return RC_NOT_OPEN;
    logText(m_logger, kBeginSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MUTEX_LOCK_FAILED,
            getErrorString(rc).c_str());
    return RC_SYSTEM_ERROR;
  }
  int spinRounds = 0;
  bool waited = false;
  bool noRoom = false;
  std::uint32_t result = RC_SUCCESS;
  for (;;) {
    // The owner wakes every waiter when it closes the ring.
    if (h->closed) {
      result = RC_NOT_OPEN;
      break;
    }
    if (expectedResets && h->resets != *expectedResets) {
      result = kRingWasReset;
      break;
    }
    if (mayBegin(action, frameLength, delivery, noRoom)) break;
    // The other side's transaction is a copy of a few bytes as a rule: watch the header for a
    // moment before sleeping on the condition, unless the machine is busy, when the other side
    // may be waiting for this core.
    if (spinRounds < kSpinRounds && spinningPays()) {
      ++spinRounds;
      const std::uint64_t seen = headerWord();
      pthread_mutex_unlock(&h->mutex);
      for (int spin = 0; spin < kSpinsPerRound && headerWord() == seen; ++spin) cpuRelax();
      if (isClosed()) return RC_NOT_OPEN;
      rc = lockHeader();
      if (rc == ETIMEDOUT) return lockTimedOut();
      if (rc != 0) return isClosed() ? RC_NOT_OPEN : RC_SYSTEM_ERROR;
      continue;
    }
    if (!haveDeadline && !forever) {
      if (!getTimeoutTime(&deadline, slice, m_logger, m_resources, kBeginSource)) {
        result = RC_SYSTEM_ERROR;
        break;
      }
      haveDeadline = true;
    }
    timespec waitStart = writer ? getSystemCounter() : timespec{};
    std::uint32_t w =
        waitCondOrClosed(&h->condition, &h->mutex, forever ? nullptr : &deadline, &h->closed, m_logger, m_resources,
                         kBeginSource, timedLock);
    if (writer && m_map) m_map->incrementWaits(m_ownerIndex, elapsedMs(waitStart, getSystemCounter()), m_queueType);
    // Woken by the owner's close, or the mutex could not be taken again: it is not ours.
    if (w == RC_NOT_OPEN) return RC_NOT_OPEN;
    if (w == kMutexNotTaken) return lockTimedOut();
    if (w == RC_SYSTEM_ERROR) return isClosed() ? RC_NOT_OPEN : RC_SYSTEM_ERROR;
    waited = true;
    if (w == RC_TIMEOUT) {
      if (recoverFromDeadHolder()) continue;
      if (timeout == 0) {
        if (!getTimeoutTime(&deadline, kMaxWaitUs, m_logger, m_resources, kBeginSource)) {
          result = RC_SYSTEM_ERROR;
          break;
        }
        continue;
      }
    }
    if (w != RC_SUCCESS) {
      result = w;
      break;
    }
  }
  if (result == RC_TIMEOUT) {
    ++m_timeouts;
    result = noRoom ? RC_NO_ROOM : RC_TIMEOUT;
    // A best-effort message kept out (by a long message, say) until its time-out is dropped
    // like one that found no room, and counted alike.
    if (result == RC_NO_ROOM && writer && delivery == DT_BEST_EFFORT) countDrop();
  }
  if (writer && watch && (m_ownerType == AT_LRC || m_ownerType == AT_OTHER) &&
      (result == RC_SUCCESS || result == RC_TIMEOUT || result == RC_NO_ROOM))
    watch->check(loadShared(h->pending), loadShared(h->reads), verdict);
  if (result != RC_SUCCESS) {
    pthread_mutex_unlock(&h->mutex);
    return result;
  }
  setBusy();
  if (waited) ++m_waited;
  if (pthread_mutex_unlock(&h->mutex) != 0) {
    logText(m_logger, kBeginSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MUTEX_UNLOCK_FAILED);
    return RC_SYSTEM_ERROR;
  }
  return RC_SUCCESS;
}

std::uint32_t RingAccess::completeTransaction(QueueAction action) { return endTransaction(&action); }

void RingAccess::countDrop() {
  __atomic_add_fetch(&m_header->dropped, 1, __ATOMIC_RELAXED);
  // The loss belongs to the ring's owner, whose input queue lost it.
  if (m_map) m_map->incrementLost(m_ownerIndex, m_queueType);
}

bool RingAccess::lockIdle(QueueAction action, std::uint32_t frameLength, std::uint32_t delivery, bool& noRoom) {
  noRoom = false;
  if (!m_header || isClosed()) return false;
  sQueueHeader_t* h = m_header;
  // A mutex still held after the spin goes the way of a transaction, whose wait is timed.
  if (tryLockSpinning(&h->mutex) != 0) return false;
  if (h->closed || !mayBegin(action, frameLength, delivery, noRoom)) {
    pthread_mutex_unlock(&h->mutex);
    return false;
  }
  return true;
}

void RingAccess::unlockIdle(const QueueAction* action) {
  sQueueHeader_t* h = m_header;
  if (action) {
    if (logsAt(m_logger, Logger::SEVERITY_DEBUG_2))
      logText(m_logger, kUpdateSource, Logger::SEVERITY_DEBUG_2, m_resources, txt::RING_STATE_TRACE, m_ownerType,
              m_queueType, m_ownerIndex, loadShared(h->pending), h->state, static_cast<unsigned>(*action));
    std::uint32_t next;
    if (transition(h->state, *action, loadShared(h->pending), next)) __atomic_store_n(&h->state, next, __ATOMIC_RELAXED);
  }
  broadcastCond(&h->condition);
  pthread_mutex_unlock(&h->mutex);
}

std::uint32_t RingAccess::abortTransaction() { return endTransaction(nullptr); }

std::uint32_t RingAccess::endTransaction(const QueueAction* action) {
  if (!m_header || isClosed()) return RC_NOT_OPEN;
  sQueueHeader_t* h = m_header;
  std::uint32_t result = RC_SUCCESS;
  int rc = lockMutex(&h->mutex);
  if (rc != 0 && isClosed()) return RC_NOT_OPEN;
  if (rc != 0) {
    logText(m_logger, kCompleteSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MUTEX_LOCK_FAILED,
            getErrorString(rc).c_str());
    result = RC_SYSTEM_ERROR;
  }
  if (action) {
    std::uint32_t pending = loadShared(h->pending);
    if (logsAt(m_logger, Logger::SEVERITY_DEBUG_2))
      logText(m_logger, kUpdateSource, Logger::SEVERITY_DEBUG_2, m_resources, txt::RING_STATE_TRACE, m_ownerType,
              m_queueType, m_ownerIndex, pending, h->state, static_cast<unsigned>(*action));
    std::uint32_t next;
    if (transition(h->state, *action, pending, next))
      __atomic_store_n(&h->state, next, __ATOMIC_RELAXED);
    else
      logText(m_logger, kTransitionSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::RING_NO_TRANSITION,
              h->state, static_cast<unsigned>(*action));
  }
  clearBusy();
  int b = broadcastCond(&h->condition);
  if (b != 0) {
    logText(m_logger, kCompleteSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::CONDITION_SIGNAL_FAILED,
            getErrorString(b).c_str());
    result = RC_SYSTEM_ERROR;
  }
  if (rc == 0 && (rc = pthread_mutex_unlock(&h->mutex)) != 0) {
    logText(m_logger, kCompleteSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MUTEX_LOCK_FAILED,
            getErrorString(rc).c_str());
    return RC_SYSTEM_ERROR;
  }
  return result;
}

void RingAccess::emptyLocked() {
  sQueueHeader_t* h = m_header;
  h->readPos = 0;
  h->writePos = 0;
  h->wrapGap = 0;
  storeShared(h->freeBytes, m_dataSize);
  storeShared(h->pending, 0);
  __atomic_store_n(&h->state, QS_EMPTY, __ATOMIC_RELAXED);
  h->resets = static_cast<std::uint16_t>(h->resets + 1);
  clearBusy();
}

std::uint32_t RingAccess::resetInTransaction() {
  sQueueHeader_t* h = m_header;
  int rc = lockMutex(&h->mutex);
  std::uint32_t dropped = loadShared(h->pending);
  emptyLocked();
  broadcastCond(&h->condition);
  if (rc == 0) pthread_mutex_unlock(&h->mutex);
  return dropped;
}

bool RingAccess::discardStalledLongMessage() {
  sQueueHeader_t* h = m_header;
  if (lockMutex(&h->mutex) != 0) return false;
  bool stalled = !h->busy && h->state == QS_LONG_WAIT_WRITER;
  if (stalled) {
    emptyLocked();
    broadcastCond(&h->condition);
  }
  pthread_mutex_unlock(&h->mutex);
  return stalled;
}

std::uint32_t RingAccess::copyIn(std::uint32_t position, const void* source, std::uint32_t n) {
  auto* src = static_cast<const unsigned char*>(source);
  std::uint32_t first = n < m_dataSize - position ? n : m_dataSize - position;
  if (first) std::memcpy(m_data + position, src, first);
  if (n > first) std::memcpy(m_data, src + first, n - first);
  return static_cast<std::uint32_t>((std::uint64_t{position} + n) % m_dataSize);
}

std::uint32_t RingAccess::copyOut(std::uint32_t position, void* destination, std::uint32_t n) const {
  auto* dst = static_cast<unsigned char*>(destination);
  std::uint32_t first = n < m_dataSize - position ? n : m_dataSize - position;
  if (first) std::memcpy(dst, m_data + position, first);
  if (n > first) std::memcpy(dst + first, m_data, n - first);
  return static_cast<std::uint32_t>((std::uint64_t{position} + n) % m_dataSize);
}

void RingAccess::trace(const char* source, std::uint32_t result) const {
  if (!m_header || m_logger == nullptr || m_logger->getLogLevelFile() < Logger::SEVERITY_DEBUG_2) return;
  // The other side changes these words in its transactions: they are read under the mutex,
  // unless the ring is closed, whose mutex is never touched again.
  sQueueHeader_t* h = m_header;
  if (isClosed() || lockMutex(&h->mutex) != 0) return;
  const std::uint32_t pending = loadShared(h->pending), writePos = h->writePos, readPos = h->readPos,
                      freeBytes = loadShared(h->freeBytes), wrapGap = h->wrapGap, state = h->state;
  pthread_mutex_unlock(&h->mutex);
  logText(m_logger, source, Logger::SEVERITY_DEBUG_2, m_resources, txt::RING_TRACE, m_ownerType, m_queueType,
          m_ownerIndex, result, pending, writePos, readPos, freeBytes, wrapGap, state);
}

void RingAccess::traceMessage(const char* source, std::uint32_t length, const sAbonentID_t& sender,
                              std::uint32_t delivery) const {
  if (m_logger == nullptr || m_logger->getLogLevelFile() < Logger::SEVERITY_DEBUG_2) return;
  logText(m_logger, source, Logger::SEVERITY_DEBUG_2, m_resources, txt::RING_MESSAGE_TRACE, length,
          addressToString(sender.host).c_str(), static_cast<unsigned>(sender.local), delivery);
}

}  // namespace libtransport
