#pragma once
// A receiving thread keeps looking for its next message, without sleeping, for a short while
// after its last one: in a conversation the answer's successor often comes within that time,
// and a wake-up from sleep costs more than the looks. Once the while has passed with nothing,
// the thread sleeps as before, so a daemon with nothing to do spends no time looking.
#include <sched.h>
#include <time.h>

#include <cstdint>

namespace pdex {

class BusyPoll {
 public:
  // How long after the last message the thread keeps looking.
  static constexpr std::int64_t kWindowUs = 200;

  void noteTraffic() { m_last = nowUs(); }
  // Whether to look once more without sleeping. Between two looks the processor goes to
  // whoever else waits for it: on a busy host, a thread that only looked would keep the very
  // process it waits for from running.
  bool lookAgain() const {
    if (nowUs() - m_last >= kWindowUs) return false;
    sched_yield();
    return true;
  }

 private:
  static std::int64_t nowUs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
  }

  std::int64_t m_last = -kWindowUs;
};

}  // namespace pdex
