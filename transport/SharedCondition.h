#pragma once
// Process-shared mutexes and condition variables: creation, timed waits, destruction.
#include <pthread.h>
#include <time.h>

#include <cstdint>

#include "runtime/Logger.h"

namespace zorv {
class ResourceManager;
}

namespace libtransport {

// Initialises mutex and the n conditions as process-shared. 0, or 7 at the first failure.
std::uint32_t createCV(pthread_mutex_t* mutex, pthread_cond_t* conditions, int n, Logger* logger,
                       zorv::ResourceManager* resources, const char* source);
std::uint32_t createCV(pthread_mutex_t* mutex, pthread_cond_t* condition, Logger* logger,
                       zorv::ResourceManager* resources, const char* source);
// Gives the pair up without destroying it.
void closeCV(pthread_mutex_t* mutex, pthread_cond_t* condition);
// Waits on condition (mutex held) until woken or, with a deadline from getTimeoutTime, until
// then: 0 woken, 1 deadline passed, 7 failure.
std::uint32_t waitCond(pthread_cond_t* condition, pthread_mutex_t* mutex, const timespec* deadline,
                       Logger* logger, zorv::ResourceManager* resources, const char* source);
// Destroy, retrying while busy for about a second; the system's result of the last attempt.
int destroyBusyMutex(pthread_mutex_t* mutex);
int destroyBusyCond(pthread_cond_t* condition);
// destroyBusyCond, then destroyBusyMutex; the mutex's result.
int destroyCV(pthread_mutex_t* mutex, pthread_cond_t* condition);

}  // namespace libtransport
