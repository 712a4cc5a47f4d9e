#include "transport/SharedCondition.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "transport/TransportTypes.h"
#include "transport/TransportUtilities.h"
#include "zorv/strings/transport_strings.h"

namespace txt = zorv::txt::transport;

namespace libtransport {

namespace {
constexpr int kLockSpins = 100;

constexpr int kDestroyAttempts = 10;
constexpr std::uint32_t kDestroyPauseMs = 100;

// Shared (not process-private) futex operations: the word may be mapped by several processes.
long futexWait(std::uint32_t* word, std::uint32_t expected, const timespec* deadline) {
  return syscall(SYS_futex, word, FUTEX_WAIT_BITSET | (deadline ? FUTEX_CLOCK_REALTIME : 0), expected, deadline,
                 nullptr, FUTEX_BITSET_MATCH_ANY);
}

int futexWake(std::uint32_t* word, int count) {
  return syscall(SYS_futex, word, FUTEX_WAKE, count, nullptr, nullptr, 0) < 0 ? errno : 0;
}

}  // namespace

std::uint32_t createCV(pthread_mutex_t* mutex, sSharedCond_t* conditions, int n, Logger* logger,
                       zorv::ResourceManager* resources, const char* source) {
  pthread_mutexattr_t attributes;
  int rc = pthread_mutexattr_init(&attributes);
  if (rc == 0) {
    rc = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    if (rc == 0) rc = pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    if (rc == 0) rc = pthread_mutex_init(mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
  }
  if (rc != 0) {
    logText(logger, source, Logger::SEVERITY_UNCONDITIONAL, resources, txt::MUTEX_ATTRIBUTE_FAILED,
            getErrorString(rc).c_str());
    return RC_SYSTEM_ERROR;
  }
  for (int i = 0; i < n; ++i) std::memset(&conditions[i], 0, sizeof conditions[i]);
  return RC_SUCCESS;
}

std::uint32_t createCV(pthread_mutex_t* mutex, sSharedCond_t* condition, Logger* logger,
                       zorv::ResourceManager* resources, const char* source) {
  return createCV(mutex, condition, 1, logger, resources, source);
}

void closeCV(pthread_mutex_t*, sSharedCond_t*) {}

std::uint32_t waitCond(sSharedCond_t* condition, pthread_mutex_t* mutex, const timespec* deadline,
                       Logger* logger, zorv::ResourceManager* resources, const char* source) {
  // Read the sequence under the mutex: a wake-up given after this cannot be missed, since the
  // futex sleeps only while the word still holds this value.
  // Counted before the mutex is let go, so that a signaller holding it knows to wake us.
  __atomic_add_fetch(&condition->waiters, 1, __ATOMIC_SEQ_CST);
  std::uint32_t sequence = __atomic_load_n(&condition->sequence, __ATOMIC_SEQ_CST);
  pthread_mutex_unlock(mutex);
  long rc = futexWait(&condition->sequence, sequence, deadline);
  int error = rc == 0 ? 0 : errno;
  __atomic_sub_fetch(&condition->waiters, 1, __ATOMIC_SEQ_CST);
  int locked = lockMutex(mutex);
  if (locked != 0) {
    // A destroyed mutex: the object it guards is being closed, which its users find out.
    if (locked == EINVAL) return RC_SYSTEM_ERROR;
    logText(logger, source, Logger::SEVERITY_UNCONDITIONAL, resources, txt::MUTEX_LOCK_FAILED,
            getErrorString(locked).c_str());
    return RC_SYSTEM_ERROR;
  }
  if (error == 0 || error == EAGAIN || error == EINTR) return RC_SUCCESS;
  if (error == ETIMEDOUT) return RC_TIMEOUT;
  logText(logger, source, Logger::SEVERITY_UNCONDITIONAL, resources,
          deadline ? txt::TIMED_WAIT_FAILED : txt::WAIT_FAILED, getErrorString(error).c_str());
  return RC_SYSTEM_ERROR;
}

std::uint32_t waitCondOrClosed(sSharedCond_t* condition, pthread_mutex_t* mutex, const timespec* deadline,
                               const std::uint8_t* closed, Logger* logger, zorv::ResourceManager* resources,
                               const char* source, bool timedRelock) {
  __atomic_add_fetch(&condition->waiters, 1, __ATOMIC_SEQ_CST);
  std::uint32_t sequence = __atomic_load_n(&condition->sequence, __ATOMIC_SEQ_CST);
  pthread_mutex_unlock(mutex);
  long rc = futexWait(&condition->sequence, sequence, deadline);
  int error = rc == 0 ? 0 : errno;
  // The owner sets the flag before its wake-up: a waiter it woke sees it here.
  if (__atomic_load_n(closed, __ATOMIC_SEQ_CST) != 0) {
    __atomic_sub_fetch(&condition->waiters, 1, __ATOMIC_SEQ_CST);
    return RC_NOT_OPEN;
  }
  int locked = lockMutexUntil(mutex, timedRelock ? deadline : nullptr);
  __atomic_sub_fetch(&condition->waiters, 1, __ATOMIC_SEQ_CST);
  if (locked != 0) {
    if (locked == EINVAL || __atomic_load_n(closed, __ATOMIC_SEQ_CST) != 0) return RC_NOT_OPEN;
    if (locked == ETIMEDOUT) return kMutexNotTaken;
    logText(logger, source, Logger::SEVERITY_UNCONDITIONAL, resources, txt::MUTEX_LOCK_FAILED,
            getErrorString(locked).c_str());
    return RC_SYSTEM_ERROR;
  }
  if (error == 0 || error == EAGAIN || error == EINTR) return RC_SUCCESS;
  if (error == ETIMEDOUT) return RC_TIMEOUT;
  pthread_mutex_unlock(mutex);
  logText(logger, source, Logger::SEVERITY_UNCONDITIONAL, resources,
          deadline ? txt::TIMED_WAIT_FAILED : txt::WAIT_FAILED, getErrorString(error).c_str());
  return RC_SYSTEM_ERROR;
}

void waitForWaitersToLeave(sSharedCond_t* condition, std::uint32_t maxMs) {
  for (std::uint32_t waited = 0; __atomic_load_n(&condition->waiters, __ATOMIC_SEQ_CST) != 0 && waited < maxMs;
       ++waited) {
    futexWake(&condition->sequence, INT_MAX);
    sleepMs(1);
  }
}

std::uint32_t waitCondUntil(sSharedCond_t* condition, pthread_mutex_t* mutex, const timespec* deadline,
                            bool (*ready)(void*), void* context, Logger* logger, zorv::ResourceManager* resources,
                            const char* source) {
  for (;;) {
    __atomic_add_fetch(&condition->waiters, 1, __ATOMIC_SEQ_CST);
    const std::uint32_t sequence = __atomic_load_n(&condition->sequence, __ATOMIC_SEQ_CST);
    if (ready(context)) {
      __atomic_sub_fetch(&condition->waiters, 1, __ATOMIC_SEQ_CST);
      return RC_SUCCESS;
    }
    pthread_mutex_unlock(mutex);
    long rc = futexWait(&condition->sequence, sequence, deadline);
    int error = rc == 0 ? 0 : errno;
    __atomic_sub_fetch(&condition->waiters, 1, __ATOMIC_SEQ_CST);
    int locked = lockMutex(mutex);
    if (locked != 0) {
      if (locked == EINVAL) return RC_SYSTEM_ERROR;
      logText(logger, source, Logger::SEVERITY_UNCONDITIONAL, resources, txt::MUTEX_LOCK_FAILED,
              getErrorString(locked).c_str());
      return RC_SYSTEM_ERROR;
    }
    if (error == ETIMEDOUT) return ready(context) ? RC_SUCCESS : RC_TIMEOUT;
    if (error != 0 && error != EAGAIN && error != EINTR) {
      logText(logger, source, Logger::SEVERITY_UNCONDITIONAL, resources,
              deadline ? txt::TIMED_WAIT_FAILED : txt::WAIT_FAILED, getErrorString(error).c_str());
      return RC_SYSTEM_ERROR;
    }
  }
}

// With nobody inside a wait there is nobody to wake: the system call is saved, which is
// most of the cost of a message when its reader is busy, and so is the step of the sequence,
// a write to a line the other side reads. A waiter counts itself before it reads the sequence
// and looks at what it waits for (under the mutex, or after a flag it is signalled by): the
// caller changed that before calling here, so a waiter not yet counted sees the change and
// does not sleep.
int signalCond(sSharedCond_t* condition) {
  if (__atomic_load_n(&condition->waiters, __ATOMIC_SEQ_CST) == 0) return 0;
  __atomic_add_fetch(&condition->sequence, 1, __ATOMIC_SEQ_CST);
  return futexWake(&condition->sequence, 1);
}

int broadcastCond(sSharedCond_t* condition) {
  if (__atomic_load_n(&condition->waiters, __ATOMIC_SEQ_CST) == 0) return 0;
  __atomic_add_fetch(&condition->sequence, 1, __ATOMIC_SEQ_CST);
  return futexWake(&condition->sequence, INT_MAX);
}

int tryLockSpinning(pthread_mutex_t* mutex) {
  // The transport's mutexes are held for a few instructions only: a short spin is cheaper
  // than going to sleep and being woken.
  for (int spin = 0; spin < kLockSpins; ++spin) {
    // Only a free-looking mutex is tried, so that spinners do not fight over its line.
    if (spin > 0 && __atomic_load_n(&mutex->__data.__lock, __ATOMIC_RELAXED) != 0) {
      cpuRelax();
      continue;
    }
    int rc = pthread_mutex_trylock(mutex);
    if (rc == 0) return 0;
    if (rc == EOWNERDEAD) return pthread_mutex_consistent(mutex);
    if (rc != EBUSY) return rc;
    cpuRelax();
  }
  return EBUSY;
}

int lockMutex(pthread_mutex_t* mutex) {
  int rc = tryLockSpinning(mutex);
  if (rc != EBUSY) return rc;
  rc = pthread_mutex_lock(mutex);
  // The holder died: what it guarded is checked by its users, so the mutex goes on.
  if (rc == EOWNERDEAD) rc = pthread_mutex_consistent(mutex);
  return rc;
}

int lockMutexUntil(pthread_mutex_t* mutex, const timespec* deadline) {
  int rc = tryLockSpinning(mutex);
  if (rc != EBUSY) return rc;
  rc = deadline ? pthread_mutex_timedlock(mutex, deadline) : pthread_mutex_lock(mutex);
  if (rc == EOWNERDEAD) rc = pthread_mutex_consistent(mutex);
  return rc;
}

int destroyBusyMutex(pthread_mutex_t* mutex) {
  // A robust mutex is destroyed even while held, so find out first whether it is.
  int rc = 0;
  for (int attempt = 1; attempt <= kDestroyAttempts; ++attempt) {
    rc = pthread_mutex_trylock(mutex);
    if (rc == EOWNERDEAD) rc = pthread_mutex_consistent(mutex);
    if (rc == 0) {
      pthread_mutex_unlock(mutex);
      rc = pthread_mutex_destroy(mutex);
    }
    if (rc != EBUSY || attempt == kDestroyAttempts) break;
    sleepMs(kDestroyPauseMs);
  }
  return rc;
}

int destroyBusyCond(sSharedCond_t* condition) {
  // Nothing waits on anything but the sequence word, so nothing can be busy: wake whoever
  // sleeps, so that they see what became of the object, counted or not.
  __atomic_add_fetch(&condition->sequence, 1, __ATOMIC_SEQ_CST);
  futexWake(&condition->sequence, INT_MAX);
  return 0;
}

int destroyCV(pthread_mutex_t* mutex, sSharedCond_t* condition) {
  destroyBusyCond(condition);
  return destroyBusyMutex(mutex);
}

}  // namespace libtransport
