#pragma once
// Interval timer on the monotonic clock, and the owner of one POSIX thread.
#include <pthread.h>
#include <time.h>

#include "transport/TransportUtilities.h"

namespace libtransport {

struct FastTimer {
  bool running = false;
  timespec start{};
  timespec stop{};

  void restart() {
    running = true;
    start = getSystemCounter();
  }
  void halt() {
    stop = getSystemCounter();
    running = false;
  }
  // Seconds since the start (to the stop when halted).
  float getElapsed() const { return timespecDiff(running ? getSystemCounter() : stop, start); }
};

}  // namespace libtransport

namespace pdex {

// Starts and owns one thread; the destructor stops the daemon and joins the thread.
class ThreadWrapper {
 public:
  ThreadWrapper() = default;
  ~ThreadWrapper();
  ThreadWrapper(const ThreadWrapper&) = delete;
  ThreadWrapper& operator=(const ThreadWrapper&) = delete;
  // pthread_create's result: 0 when the thread runs.
  int start(void* (*function)(void*), void* argument);

 private:
  pthread_t m_thread = 0;
  bool m_started = false;
};

}  // namespace pdex
