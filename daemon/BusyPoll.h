#pragma once
// A receiving thread keeps looking for its next message, without sleeping, for a while after
// its last one: in a conversation between hosts the next message comes within a round trip
// through both daemons, and each wake-up from sleep on a loaded host costs more than the
// looks. The while spans such a round trip. Once it has passed with nothing, the thread
// sleeps as before, so a daemon with nothing to do spends no time looking.
//
// Between two looks the processor goes to whoever else waits for it (a thread that looks
// without yielding keeps the writer it waits for off the processor). Only when a yield takes
// very long is the host overloaded, and the thread sleeps straight away for a while.
#include <sched.h>
#include <time.h>

#include <cstdint>

namespace pdex {

class BusyPoll {
 public:
  // How long after the last message the thread keeps looking.
  static constexpr std::int64_t kWindowUs = 1000;
  // A yield that takes longer than this means others wait for the processor ...
  static constexpr std::int64_t kBusyYieldUs = 2000;
  // ... and the thread looks no more for this long.
  static constexpr std::int64_t kQuietUs = 100000;

  void noteTraffic() { m_last = nowUs(); }
  // Whether to look once more without sleeping.
  bool lookAgain() {
    const std::int64_t before = nowUs();
    if (before - m_last >= kWindowUs || before < m_quietUntil) return false;
    sched_yield();
    const std::int64_t after = nowUs();
    if (after - before <= kBusyYieldUs) return true;
    m_quietUntil = after + kQuietUs;
    return false;
  }

 private:
  static std::int64_t nowUs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
  }

  std::int64_t m_last = -kWindowUs;
  std::int64_t m_quietUntil = 0;
};

}  // namespace pdex
