#pragma once
// Thin operating-system layer of the federate side: threads, events, mutexes, clock, sleep.
// Results: 0 success; 1 timed out; 2 interrupted or woken without a post; 4 busy or
// destruction failed; 5 locking or unlocking failed.
#include <pthread.h>

#include <cstdint>

namespace zorv {

struct EVENT_CB {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  bool posted;
};

using OsThreadId = std::uint64_t;
using OsThreadFunction = void (*)(void*);
using OsMutex = pthread_mutex_t;

int OsInitialize();
OsThreadId OsStartNewThread(OsThreadFunction function, void* argument, int priorityDelta);
int OsSetThreadPriority(OsThreadId thread, int delta);
int OsYieldCPU();
int OsKillThread(OsThreadId thread);
int OsWaitThreadTermination(OsThreadId thread);
// Joins the thread when it has ended already: 0 when joined, non-zero when it still runs.
int OsTryJoinThread(OsThreadId thread);
// Lets the thread's resources go when it ends, for a thread that nobody will join.
int OsDetachThread(OsThreadId thread);
// The calling thread, as OsStartNewThread names threads.
OsThreadId OsCurrentThread();

EVENT_CB* OsCreateEvent(const char* name);
unsigned OsCloseEvent(EVENT_CB* event);
unsigned OsPostEvent(EVENT_CB* event);
// timeout in microseconds, 0 for no limit.
unsigned OsWaitEvent(EVENT_CB* event, std::uint64_t timeout);

OsMutex* OsCreateMutex(const char* name);
unsigned OsCloseMutex(OsMutex* mutex);
unsigned OsRequestAccess(OsMutex* mutex);
unsigned OsTryRequestAccess(OsMutex* mutex);
unsigned OsReleaseAccess(OsMutex* mutex);

// Wall-clock microseconds since the epoch; 0 when the clock cannot be read.
std::uint64_t OsGetTimeCountMks();
void OsSleep(unsigned milliseconds);

}  // namespace zorv
