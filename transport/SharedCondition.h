#pragma once
// Process-shared mutexes and conditions. The mutexes are robust: when a process dies while it
// holds one, the next locker takes it over. The conditions are a sequence word that waiters
// sleep on with a futex; unlike the platform's process-shared condition variables they keep
// no account of their waiters, so a process that dies while it waits can block neither a
// later wake-up nor the destruction.
#include <pthread.h>
#include <time.h>

#include <cstdint>

#include "runtime/Logger.h"
#include "transport/SharedCondLayout.h"

namespace zorv {
class ResourceManager;
}

namespace libtransport {

// Initialises mutex as process-shared and robust, and the n conditions. 0, or 7 at the first
// failure.
std::uint32_t createCV(pthread_mutex_t* mutex, sSharedCond_t* conditions, int n, Logger* logger,
                       zorv::ResourceManager* resources, const char* source);
std::uint32_t createCV(pthread_mutex_t* mutex, sSharedCond_t* condition, Logger* logger,
                       zorv::ResourceManager* resources, const char* source);
// Gives the pair up without destroying it.
void closeCV(pthread_mutex_t* mutex, sSharedCond_t* condition);
// Waits on condition (mutex held) until woken or, with a deadline from getTimeoutTime, until
// then: 0 woken, 1 deadline passed, 7 failure (the mutex is not held when it could not be
// taken again). Wake-ups may come without a signal; callers test their own condition again.
std::uint32_t waitCond(sSharedCond_t* condition, pthread_mutex_t* mutex, const timespec* deadline,
                       Logger* logger, zorv::ResourceManager* resources, const char* source);
// The same for an object whose owner may close it: `closed` is a flag the owner sets (with the
// mutex held) before it wakes every waiter and destroys the mutex. A waiter that finds the flag
// set once it is woken returns 3 and never touches the mutex again, which may be gone by then;
// after 3 or 7 the mutex is not held, after 0 and 1 it is. The waiter counts itself until it has
// the mutex again or has left it for good (see waitForWaitersToLeave).
// With timedRelock the mutex is taken again only until the deadline (or at once, when it has
// passed): kMutexNotTaken then, the mutex not held.
std::uint32_t waitCondOrClosed(sSharedCond_t* condition, pthread_mutex_t* mutex, const timespec* deadline,
                               const std::uint8_t* closed, Logger* logger, zorv::ResourceManager* resources,
                               const char* source, bool timedRelock = false);
// Result of waitCondOrClosed whose timed relock found the mutex held past the deadline.
constexpr std::uint32_t kMutexNotTaken = 0x200;
// The owner's side of a close: once the flag is set and every waiter woken, waits at most
// maxMs for the waiters of waitCondOrClosed to leave (one that died never does).
void waitForWaitersToLeave(sSharedCond_t* condition, std::uint32_t maxMs);
// Waits on condition (mutex held) until ready(context) holds, woken or not, or until the
// deadline: 0 once it holds, 1 deadline passed, 7 failure. The waiter counts itself and reads
// the sequence before it asks ready, so whoever makes ready hold and then calls signalCond
// or broadcastCond wakes it even without taking the mutex.
std::uint32_t waitCondUntil(sSharedCond_t* condition, pthread_mutex_t* mutex, const timespec* deadline,
                            bool (*ready)(void*), void* context, Logger* logger, zorv::ResourceManager* resources,
                            const char* source);
// Wake one waiter, or all; called with the mutex held, so that a waiter about to sleep is
// counted. 0, or the system's error number.
int signalCond(sSharedCond_t* condition);
int broadcastCond(sSharedCond_t* condition);
// Locks a mutex; a mutex left locked by a process that died is taken over. 0 or the system's
// error number.
int lockMutex(pthread_mutex_t* mutex);
// The same, giving up with ETIMEDOUT at the deadline (from getTimeoutTime; none waits as
// long as it takes): a holder stopped by a signal or a debugger must not stop its waiters
// for good.
int lockMutexUntil(pthread_mutex_t* mutex, const timespec* deadline);
// Only the short spin of lockMutex: EBUSY when the mutex is still held after it.
int tryLockSpinning(pthread_mutex_t* mutex);
// Destroy, retrying while busy for about a second; the system's result of the last attempt.
int destroyBusyMutex(pthread_mutex_t* mutex);
int destroyBusyCond(sSharedCond_t* condition);
// destroyBusyCond, then destroyBusyMutex; the mutex's result.
int destroyCV(pthread_mutex_t* mutex, sSharedCond_t* condition);

}  // namespace libtransport
