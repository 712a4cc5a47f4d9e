#pragma once
// A busy machine for contended measurements: threads that do nothing but compute, twice as many
// as the machine has cores, at normal priority, in a child process of their own that dies with
// its parent. A measurement made while they run shows what a federate gets on a host whose
// cores all have more work than they can do (many federates, a visualiser, a build).
#include <sys/types.h>

namespace zorv::bench {

// Twice the number of online cores.
int contendingThreads();

class BusyThreads {
 public:
  BusyThreads() = default;
  ~BusyThreads() { stop(); }
  BusyThreads(const BusyThreads&) = delete;
  BusyThreads& operator=(const BusyThreads&) = delete;

  // Starts `threads` busy threads (none when 0); true once they run.
  bool start(int threads);
  // Kills and reaps them; nothing when none run.
  void stop();
  bool running() const { return m_pid > 0; }

 private:
  pid_t m_pid = -1;
};

}  // namespace zorv::bench
