#pragma once
// A receiving thread keeps looking for its next message, without sleeping, for a while after
// its last one: in a conversation between hosts the next message comes within a round trip
// through both daemons, and each wake-up from sleep costs more than the looks. The while spans
// such a round trip. Once it has passed with nothing, the thread sleeps as before, so a daemon
// with nothing to do spends no time looking.
//
// It looks only while the machine has idle cores (libtransport::spinningPays): on a busy machine
// a thread that looks takes a core from the threads it waits for and then waits its turn behind
// all the others, where a sleeping thread is run as soon as it is woken. Between two looks it
// leaves the core to whatever was woken onto it, which may be the very thread it waits for; a
// yield that takes long means others wait for the core, and the thread sleeps.
#include <sched.h>
#include <time.h>

#include <cstdint>

#include "transport/IdleCores.h"

namespace pdex {

class BusyPoll {
 public:
  // How long after the last message the thread keeps looking.
  static constexpr std::int64_t kWindowUs = 1000;
  // A yield that takes this long gave the core to others for a while.
  static constexpr std::int64_t kTakenOffUs = 50;

  void noteTraffic() { m_last = nowUs(); }
  // Whether to look once more without sleeping.
  bool lookAgain() const {
    const std::int64_t before = nowUs();
    if (before - m_last >= kWindowUs || !libtransport::spinningPays()) return false;
    sched_yield();
    return nowUs() - before < kTakenOffUs;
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
