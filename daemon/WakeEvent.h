#pragma once
// Wake-ups for the daemon's idle threads. A thread with nothing to do sleeps in poll or select
// without a time limit on its own descriptors and on a WakeEvent, and whoever changes what it
// waits for (a stop, a new stream) posts the event: the thread wakes once, when there is
// something to see, instead of looking every so often.
#include <atomic>
#include <mutex>

namespace pdex {

// An eventfd: readable from a post until the next drain.
class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  void post();
  void drain();
  // -1 when the system gave no descriptor; waiters then wake now and then (idleWaitMs).
  int descriptor() const { return m_fd; }
  // A poll time-out for a wait that only this event (or the waiter's own descriptors) ends.
  int idleWaitMs() const { return m_fd >= 0 ? -1 : kFallbackWaitMs; }

  static constexpr int kFallbackWaitMs = 1000;

 private:
  int m_fd;
};

// The daemon's run flag (bExecute): a flag any thread reads and clears, whose clearing also
// wakes every idle wait that polls descriptor(). Setting it again (tests run several daemons
// in one process) drains the event.
class RunFlag {
 public:
  explicit RunFlag(bool on) : m_on(on) {
    if (!on) m_stopped.post();
  }
  RunFlag(const RunFlag&) = delete;
  RunFlag& operator=(const RunFlag&) = delete;

  RunFlag& operator=(bool on) {
    // Flag and event change together, so that the event never stays drained under a clear flag.
    std::lock_guard<std::mutex> hold(m_writing);
    m_on.store(on);
    if (on) m_stopped.drain();
    else m_stopped.post();
    return *this;
  }
  operator bool() const { return m_on.load(); }
  bool load() const { return m_on.load(); }

  // Readable while the flag is clear.
  int descriptor() const { return m_stopped.descriptor(); }
  int idleWaitMs() const { return m_stopped.idleWaitMs(); }

 private:
  std::atomic<bool> m_on;
  std::mutex m_writing;
  WakeEvent m_stopped;
};

}  // namespace pdex
