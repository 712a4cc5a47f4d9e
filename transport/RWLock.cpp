#include "transport/RWLock.h"

#include <unistd.h>

#include <cstring>

#include "transport/SharedCondition.h"
#include "transport/TransportTypes.h"
#include "transport/TransportUtilities.h"
#include "zorv/strings/transport_strings.h"

namespace txt = zorv::txt::transport;

namespace libtransport {

namespace {
const char* const kInitSource = "libtransport.RWLock.init";
const char* const kLockSource = "libtransport.RWLock.lock";
const char* const kUnlockSource = "libtransport.RWLock.unlock";
}  // namespace

RWLock::RWLock() {
  // Zeroed primitives are valid static initialisers, so destroying a lock that was never
  // initialised is harmless.
  std::memset(static_cast<void*>(&m_shm), 0, sizeof m_shm);
}

RWLock::~RWLock() { close(true, true); }

std::uint32_t RWLock::init(bool shared, Logger* logger, zorv::ResourceManager* resources) {
  m_shm.writer = 0;
  m_shm.writerPid[0] = m_shm.writerPid[1] = m_shm.writerPid[2] = 0;
  m_shm.readers = 0;
  if (shared) return createCV(&m_shm.mutex, &m_shm.condition, logger, resources, "libtransport.createCV");
  int rc = pthread_mutex_init(&m_shm.mutex, nullptr);
  if (rc != 0) {
    logText(logger, kInitSource, Logger::SEVERITY_UNCONDITIONAL, resources, txt::MUTEX_ATTRIBUTE_FAILED,
            getErrorString(rc).c_str());
    return RC_SYSTEM_ERROR;
  }
  std::memset(&m_shm.condition, 0, sizeof m_shm.condition);
  return RC_SUCCESS;
}

namespace {

void setWriterPid(sRWLockShm_t& shm, std::uint32_t pid) {
  shm.writerPid[0] = static_cast<std::uint8_t>(pid);
  shm.writerPid[1] = static_cast<std::uint8_t>(pid >> 8);
  shm.writerPid[2] = static_cast<std::uint8_t>(pid >> 16);
}

pid_t writerPid(const sRWLockShm_t& shm) {
  return static_cast<pid_t>(shm.writerPid[0] | (shm.writerPid[1] << 8) | (shm.writerPid[2] << 16));
}

bool before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// With the mutex held: takes back the holds of holders that died; true when any was found.
bool recoverDeadHolders(sRWLockShm_t& shm, RWLockHolders* holders, Logger* logger,
                        zorv::ResourceManager* resources) {
  bool recovered = false;
  pid_t writer = writerPid(shm);
  // A writer without a process id died between marking the lock and naming itself (both are
  // done under the mutex, so a living one is always named).
  if (shm.writer && (writer <= 0 || !checkProcess(writer, logger, resources, kLockSource))) {
    shm.writer = 0;
    setWriterPid(shm, 0);
    logText(logger, kLockSource, Logger::SEVERITY_ERROR, resources, txt::MAP_WRITER_DIED, static_cast<int>(writer));
    recovered = true;
  }
  // Every read hold is recorded with its holder, under the mutex, together with the count. A
  // holder that died between the two left them apart (a count that no record explains would
  // keep every writer out for good): the count is made again from the records of the living.
  const std::uint32_t dead = holders->releaseDeadReaders();
  const std::uint32_t living = holders->livingReaders();
  if (dead > 0 || living != shm.readers) {
    const std::uint32_t gone = shm.readers > living ? shm.readers - living : dead;
    shm.readers = living;
    logText(logger, kLockSource, Logger::SEVERITY_ERROR, resources, txt::MAP_READERS_DIED, gone);
    recovered = true;
  }
  return recovered;
}

}  // namespace

std::uint32_t RWLock::lock(bool read, const timespec* deadline, bool* waited, Logger* logger,
                           zorv::ResourceManager* resources) {
  return lock(read, deadline, waited, logger, resources, nullptr);
}

std::uint32_t RWLock::lock(bool read, const timespec* deadline, bool* waited, Logger* logger,
                           zorv::ResourceManager* resources, RWLockHolders* holders) {
  if (waited) *waited = false;
  int rc = lockMutex(&m_shm.mutex);
  if (rc != 0) {
    logText(logger, kLockSource, Logger::SEVERITY_UNCONDITIONAL, resources, txt::MUTEX_LOCK_FAILED,
            getErrorString(rc).c_str());
    return RC_SYSTEM_ERROR;
  }
  for (;;) {
    if (!m_shm.writer) {
      if (read) {
        ++m_shm.readers;
        if (holders) holders->readTaken();
        break;
      }
      if (m_shm.readers == 0) {
        m_shm.writer = 1;
        setWriterPid(m_shm, static_cast<std::uint32_t>(currentPid()));
        break;
      }
    }
    if (waited) *waited = true;
    // Holders that may die get looked at about once a second.
    timespec slice{};
    const timespec* until = deadline;
    if (holders) {
      if (!getTimeoutTime(&slice, kMaxWaitUs, logger, resources, kLockSource)) {
        pthread_mutex_unlock(&m_shm.mutex);
        return RC_SYSTEM_ERROR;
      }
      if (!deadline || before(slice, *deadline)) until = &slice;
    }
    std::uint32_t result = waitCond(&m_shm.condition, &m_shm.mutex, until, logger, resources, kLockSource);
    if (result == RC_TIMEOUT && holders) {
      if (recoverDeadHolders(m_shm, holders, logger, resources)) continue;
      if (until == &slice) continue;
    }
    if (result != RC_SUCCESS) {
      pthread_mutex_unlock(&m_shm.mutex);
      return result;
    }
  }
  rc = pthread_mutex_unlock(&m_shm.mutex);
  if (rc != 0) {
    logText(logger, kLockSource, Logger::SEVERITY_UNCONDITIONAL, resources, txt::MUTEX_UNLOCK_FAILED);
    return RC_SYSTEM_ERROR;
  }
  return RC_SUCCESS;
}

std::uint32_t RWLock::rdlock(Logger* logger, zorv::ResourceManager* resources) {
  return lock(true, nullptr, nullptr, logger, resources);
}

std::uint32_t RWLock::wrlock(Logger* logger, zorv::ResourceManager* resources) {
  return lock(false, nullptr, nullptr, logger, resources);
}

std::uint32_t RWLock::unlock(Logger* logger, zorv::ResourceManager* resources) {
  return unlock(logger, resources, nullptr);
}

std::uint32_t RWLock::unlock(Logger* logger, zorv::ResourceManager* resources, RWLockHolders* holders) {
  std::uint32_t result = RC_SUCCESS;
  int rc = lockMutex(&m_shm.mutex);
  if (rc != 0) {
    logText(logger, kUnlockSource, Logger::SEVERITY_UNCONDITIONAL, resources, txt::MUTEX_LOCK_FAILED,
            getErrorString(rc).c_str());
    result = RC_SYSTEM_ERROR;
  }
  if (m_shm.writer) {
    m_shm.writer = 0;
    setWriterPid(m_shm, 0);
  } else if (m_shm.readers > 0) {
    --m_shm.readers;
    if (holders) holders->readReleased();
  }
  if (broadcastCond(&m_shm.condition) != 0) {
    logText(logger, kUnlockSource, Logger::SEVERITY_UNCONDITIONAL, resources, txt::LOCK_BROADCAST_FAILED);
    result = RC_SYSTEM_ERROR;
  }
  // Only unlock what we could lock.
  if (rc == 0 && pthread_mutex_unlock(&m_shm.mutex) != 0) {
    logText(logger, kUnlockSource, Logger::SEVERITY_UNCONDITIONAL, resources, txt::MUTEX_UNLOCK_FAILED);
    return RC_SYSTEM_ERROR;
  }
  return result;
}

void RWLock::close(bool destroy, bool) {
  if (destroy) destroyCV(&m_shm.mutex, &m_shm.condition);
}

}  // namespace libtransport
