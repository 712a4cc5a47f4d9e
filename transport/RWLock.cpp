#include "transport/RWLock.h"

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

std::uint32_t RWLock::lock(bool read, const timespec* deadline, bool* waited, Logger* logger,
                           zorv::ResourceManager* resources) {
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
        break;
      }
      if (m_shm.readers == 0) {
        m_shm.writer = 1;
        break;
      }
    }
    if (waited) *waited = true;
    std::uint32_t result = waitCond(&m_shm.condition, &m_shm.mutex, deadline, logger, resources, kLockSource);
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
  std::uint32_t result = RC_SUCCESS;
  int rc = lockMutex(&m_shm.mutex);
  if (rc != 0) {
    logText(logger, kUnlockSource, Logger::SEVERITY_UNCONDITIONAL, resources, txt::MUTEX_LOCK_FAILED,
            getErrorString(rc).c_str());
    result = RC_SYSTEM_ERROR;
  }
  if (m_shm.writer)
    m_shm.writer = 0;
  else if (m_shm.readers > 0)
    --m_shm.readers;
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
