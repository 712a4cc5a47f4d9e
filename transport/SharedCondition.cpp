#include "transport/SharedCondition.h"
#include "transport/TransportTypes.h"

#include <cerrno>

#include "transport/TransportUtilities.h"
#include "zorv/strings/transport_strings.h"

namespace txt = zorv::txt::transport;

namespace libtransport {

namespace {

constexpr int kDestroyAttempts = 10;
constexpr std::uint32_t kDestroyPauseMs = 100;

// glibc's condition destroy blocks until every waiter has left, and a waiter whose process
// died never leaves, so we look at its waiter count first and report such a condition busy.
bool conditionHasWaiters(pthread_cond_t* condition) {
#if defined(__GLIBC__)
  return (__atomic_load_n(&condition->__data.__wrefs, __ATOMIC_ACQUIRE) >> 3) != 0;
#else
  (void)condition;
  return false;
#endif
}

}  // namespace

std::uint32_t createCV(pthread_mutex_t* mutex, pthread_cond_t* conditions, int n, Logger* logger,
                       zorv::ResourceManager* resources, const char* source) {
  pthread_mutexattr_t mutexAttributes;
  int rc = pthread_mutexattr_init(&mutexAttributes);
  if (rc == 0) {
    rc = pthread_mutexattr_setpshared(&mutexAttributes, PTHREAD_PROCESS_SHARED);
    if (rc == 0) rc = pthread_mutex_init(mutex, &mutexAttributes);
    pthread_mutexattr_destroy(&mutexAttributes);
  }
  if (rc != 0) {
    logText(logger, source, Logger::SEVERITY_UNCONDITIONAL, resources, txt::MUTEX_ATTRIBUTE_FAILED,
            getErrorString(rc).c_str());
    return RC_SYSTEM_ERROR;
  }
  for (int i = 0; i < n; ++i) {
    pthread_condattr_t conditionAttributes;
    rc = pthread_condattr_init(&conditionAttributes);
    if (rc == 0) {
      rc = pthread_condattr_setpshared(&conditionAttributes, PTHREAD_PROCESS_SHARED);
      if (rc != 0) pthread_condattr_destroy(&conditionAttributes);
    }
    if (rc != 0) {
      logText(logger, source, Logger::SEVERITY_UNCONDITIONAL, resources,
              txt::CONDITION_ATTRIBUTE_FAILED, getErrorString(rc).c_str());
      return RC_SYSTEM_ERROR;
    }
    rc = pthread_cond_init(&conditions[i], &conditionAttributes);
    pthread_condattr_destroy(&conditionAttributes);
    if (rc != 0) {
      logText(logger, source, Logger::SEVERITY_UNCONDITIONAL, resources, txt::CONDITION_INIT_FAILED,
              getErrorString(rc).c_str());
      return RC_SYSTEM_ERROR;
    }
  }
  return RC_SUCCESS;
}

std::uint32_t createCV(pthread_mutex_t* mutex, pthread_cond_t* condition, Logger* logger,
                       zorv::ResourceManager* resources, const char* source) {
  return createCV(mutex, condition, 1, logger, resources, source);
}

void closeCV(pthread_mutex_t*, pthread_cond_t*) {}

std::uint32_t waitCond(pthread_cond_t* condition, pthread_mutex_t* mutex, const timespec* deadline,
                       Logger* logger, zorv::ResourceManager* resources, const char* source) {
  if (deadline) {
    int rc = pthread_cond_timedwait(condition, mutex, deadline);
    if (rc == 0) return RC_SUCCESS;
    if (rc == ETIMEDOUT) return RC_TIMEOUT;
    logText(logger, source, Logger::SEVERITY_UNCONDITIONAL, resources, txt::TIMED_WAIT_FAILED,
            getErrorString(rc).c_str());
    return RC_SYSTEM_ERROR;
  }
  int rc = pthread_cond_wait(condition, mutex);
  if (rc == 0) return RC_SUCCESS;
  logText(logger, source, Logger::SEVERITY_UNCONDITIONAL, resources, txt::WAIT_FAILED,
          getErrorString(rc).c_str());
  return RC_SYSTEM_ERROR;
}

int destroyBusyMutex(pthread_mutex_t* mutex) {
  int rc = 0;
  for (int attempt = 1; attempt <= kDestroyAttempts; ++attempt) {
    rc = pthread_mutex_destroy(mutex);
    if (rc != EBUSY || attempt == kDestroyAttempts) break;
    sleepMs(kDestroyPauseMs);
  }
  return rc;
}

int destroyBusyCond(pthread_cond_t* condition) {
  for (int attempt = 1; attempt <= kDestroyAttempts; ++attempt) {
    if (!conditionHasWaiters(condition)) return pthread_cond_destroy(condition);
    if (attempt < kDestroyAttempts) sleepMs(kDestroyPauseMs);
  }
  return EBUSY;
}

int destroyCV(pthread_mutex_t* mutex, pthread_cond_t* condition) {
  destroyBusyCond(condition);
  return destroyBusyMutex(mutex);
}

}  // namespace libtransport
