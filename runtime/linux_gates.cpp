/*
 * Wraps POSIX threads, mutexes, conditions and clocks in calls that report plain numbers.
 * OsStartNewThread passes a heap block to ThreadGate, which shifts the priority, runs the caller's
 * function and frees the block; the thread it names must later be joined or detached once. An
 * event is a condition with a posted flag under its mutex: OsWaitEvent clears the flag and sleeps,
 * OsPostEvent sets it and wakes the waiters. Waits run on the monotonic clock, while
 * OsGetTimeCountMks reads the wall clock.
 */
#include "runtime/linux_gates.h"

#include <sched.h>
#include <time.h>

#include <cerrno>
#include <new>

namespace zorv {

namespace {

// The starter owns this block until pthread_create succeeds; from then on ThreadGate owns and
// deletes it.
struct ThreadStart {
  pthread_t thread;
  pthread_attr_t attributes;
  OsThreadFunction function;
  void* argument;
  int priorityDelta;
};

int clampPriority(int p) { return p < 1 ? 1 : (p > 99 ? 99 : p); }

// Shifts the new thread's own priority before the function runs. The delta counts from the
// inherited priority and matters only under SCHED_FIFO or SCHED_RR. The block is freed after the
// function comes back, so that function must return rather than call pthread_exit.
void* ThreadGate(void* raw) {
  auto* start = static_cast<ThreadStart*>(raw);
  int policy = 0;
  struct sched_param param {};
  if (::pthread_getschedparam(::pthread_self(), &policy, &param) == 0 &&
      (policy == SCHED_FIFO || policy == SCHED_RR)) {
    param.sched_priority = clampPriority(param.sched_priority + start->priorityDelta);
    ::pthread_setschedparam(::pthread_self(), policy, &param);
  }
  start->function(start->argument);
  ::pthread_attr_destroy(&start->attributes);
  delete start;
  return nullptr;
}

// Deadline on the monotonic clock, so that setting the wall clock never stretches a wait.
struct timespec deadlineAfter(std::uint64_t microseconds) {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += static_cast<time_t>(microseconds / 1000000);
  ts.tv_nsec += static_cast<long>((microseconds % 1000000) * 1000);
  // The timed wait refuses a tv_nsec of a full second or more. Both parts are below that, so one
  // carry is enough: 5.9 s plus 1500000 microseconds gives 6 s and 1400000000 ns, then 7 s and
  // 400000000 ns.
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

}  // namespace

int OsInitialize() { return 1; }

OsThreadId OsStartNewThread(OsThreadFunction function, void* argument, int priorityDelta) {
  if (!function) return 0;
  auto* start = new (std::nothrow) ThreadStart{};
  if (!start) return 0;
  start->function = function;
  start->argument = argument;
  start->priorityDelta = priorityDelta;
  if (::pthread_attr_init(&start->attributes) != 0) {
    delete start;
    return 0;
  }
  ::pthread_attr_setdetachstate(&start->attributes, PTHREAD_CREATE_JOINABLE);
  ::pthread_attr_setinheritsched(&start->attributes, PTHREAD_INHERIT_SCHED);
  pthread_t thread;
  if (::pthread_create(&thread, &start->attributes, ThreadGate, start) != 0) {
    ::pthread_attr_destroy(&start->attributes);
    delete start;
    return 0;
  }
  // Taken from the local variable, because a quick thread may have deleted start already.
  return static_cast<OsThreadId>(thread);
}

int OsSetThreadPriority(OsThreadId thread, int delta) {
  int policy = 0;
  struct sched_param param {};
  pthread_t t = static_cast<pthread_t>(thread);
  // A thread without a real-time policy has no priority to shift here, and that gives 1 just as a
  // successful change does.
  if (::pthread_getschedparam(t, &policy, &param) != 0 || (policy != SCHED_FIFO && policy != SCHED_RR)) return 1;
  param.sched_priority = clampPriority(param.sched_priority + delta);
  return ::pthread_setschedparam(t, policy, &param) == 0 ? 1 : 0;
}

int OsYieldCPU() { return ::sched_yield(); }

// Nothing is killed: the call blocks until the thread ends by itself and then releases it. A
// thread can be joined only once.
int OsKillThread(OsThreadId thread) { return ::pthread_join(static_cast<pthread_t>(thread), nullptr); }

int OsWaitThreadTermination(OsThreadId thread) { return OsKillThread(thread); }

int OsTryJoinThread(OsThreadId thread) { return ::pthread_tryjoin_np(static_cast<pthread_t>(thread), nullptr); }

int OsDetachThread(OsThreadId thread) { return ::pthread_detach(static_cast<pthread_t>(thread)); }

OsThreadId OsCurrentThread() { return static_cast<OsThreadId>(::pthread_self()); }

namespace {

// The queues' mutexes are held for a few instructions by the thread that reads messages and the
// one that delivers them, many times a message: one that finds it taken looks again for a moment
// before it sleeps, instead of paying a sleep and a wake-up each time.
int initQueueMutex(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attributes;
  if (::pthread_mutexattr_init(&attributes) != 0) return ::pthread_mutex_init(mutex, nullptr);
  ::pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
  const int rc = ::pthread_mutex_init(mutex, &attributes);
  ::pthread_mutexattr_destroy(&attributes);
  return rc;
}

}  // namespace

EVENT_CB* OsCreateEvent(const char*) {
  auto* e = new (std::nothrow) EVENT_CB;
  if (!e) return nullptr;
  // deadlineAfter reads the monotonic clock, and the condition must use the same one; against its
  // default wall clock such deadlines would lie far in the past.
  pthread_condattr_t ca;
  ::pthread_condattr_init(&ca);
  ::pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
  bool ok = initQueueMutex(&e->mutex) == 0;
  if (ok && ::pthread_cond_init(&e->cond, &ca) != 0) {
    ::pthread_mutex_destroy(&e->mutex);
    ok = false;
  }
  ::pthread_condattr_destroy(&ca);
  if (!ok) {
    delete e;
    return nullptr;
  }
  e->posted = false;
  return e;
}

unsigned OsCloseEvent(EVENT_CB* event) {
  if (!event) return 4;
  if (::pthread_cond_destroy(&event->cond) != 0 || ::pthread_mutex_destroy(&event->mutex) != 0) return 4;
  delete event;
  return 0;
}

unsigned OsPostEvent(EVENT_CB* event) {
  if (!event || ::pthread_mutex_lock(&event->mutex) != 0) return 5;
  event->posted = true;
  ::pthread_cond_broadcast(&event->cond);
  ::pthread_mutex_unlock(&event->mutex);
  return 0;
}

unsigned OsWaitEvent(EVENT_CB* event, std::uint64_t timeout) {
  if (!event || ::pthread_mutex_lock(&event->mutex) != 0) return 5;
  // Only posts made while this caller waits end the wait.
  event->posted = false;
  int rc = 0;
  // Without a limit there is one wait and no loop, so a wake-up without a post comes back as 2.
  if (timeout == 0) {
    rc = ::pthread_cond_wait(&event->cond, &event->mutex);
  } else {
    // The time-out plus 10 ms, the sum taken in 32 bits.
    std::uint32_t span = static_cast<std::uint32_t>(timeout + 10000);
    struct timespec deadline = deadlineAfter(span);
    // The deadline is absolute, so waiting again after a wake-up without a post does not lengthen
    // the whole wait.
    while (!event->posted) {
      rc = ::pthread_cond_timedwait(&event->cond, &event->mutex, &deadline);
      if (rc == ETIMEDOUT) break;
    }
  }
  bool posted = event->posted;
  ::pthread_mutex_unlock(&event->mutex);
  // A post wins over a time-out that falls at the same moment.
  if (posted) return 0;
  if (rc == ETIMEDOUT) return 1;
  return 2;
}

OsMutex* OsCreateMutex(const char*) {
  auto* m = new (std::nothrow) pthread_mutex_t;
  if (!m) return nullptr;
  if (initQueueMutex(m) != 0) {
    delete m;
    return nullptr;
  }
  return m;
}

unsigned OsCloseMutex(OsMutex* mutex) {
  if (!mutex || ::pthread_mutex_destroy(mutex) != 0) return 4;
  delete mutex;
  return 0;
}

unsigned OsRequestAccess(OsMutex* mutex) { return mutex && ::pthread_mutex_lock(mutex) == 0 ? 0 : 5; }

unsigned OsTryRequestAccess(OsMutex* mutex) {
  if (!mutex) return 5;
  int rc = ::pthread_mutex_trylock(mutex);
  if (rc == 0) return 0;
  // EBUSY means the mutex is held, possibly by the calling thread itself.
  return rc == EBUSY ? 4 : 5;
}

unsigned OsReleaseAccess(OsMutex* mutex) { return mutex && ::pthread_mutex_unlock(mutex) == 0 ? 0 : 5; }

std::uint64_t OsGetTimeCountMks() {
  struct timespec ts {};
  if (::clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0;
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec / 1000);
}

void OsSleep(unsigned milliseconds) {
  struct timespec req {};
  req.tv_sec = milliseconds / 1000;
  req.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  struct timespec rem {};
  // A signal cuts nanosleep short and leaves the rest in rem; sleeping that rest keeps the total.
  while (::nanosleep(&req, &rem) != 0) {
    if (errno != EINTR) break;
    req = rem;
  }
}

}  // namespace zorv
