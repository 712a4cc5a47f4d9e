/*
 * Forks a child process whose threads compute without end. start() waits on a pipe until the child
 * reports its threads created. stop() kills and reaps the child, and start() calls it first, so
 * one child exists at most.
 */
#include "bench/BusyThreads.h"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>

namespace zorv::bench {

namespace {

// Storing results here keeps the compiler from dropping the arithmetic as unused.
std::atomic<unsigned long> g_sink{0};

void* spin(void*) {
  // Plain arithmetic, no system calls: the thread is always runnable.
  unsigned long x = 1;
  for (;;) {
    for (int i = 0; i < 1 << 20; ++i) x = x * 6364136223846793005ul + 1442695040888963407ul;
    g_sink.store(x, std::memory_order_relaxed);
  }
  return nullptr;
}

}  // namespace

int contendingThreads() {
  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  return 2 * static_cast<int>(cores > 0 ? cores : 1);
}

bool BusyThreads::start(int threads) {
  stop();
  if (threads <= 0) return true;
  int ready[2];
  if (::pipe(ready) != 0) return false;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return false;
  }
  if (pid == 0) {
    ::close(ready[0]);
    // Never outlives the benchmark, however it ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl took effect would send no signal.
    if (::getppid() != parent) ::_exit(1);
    // Counts from 1 because the child's main thread spins too: for 4 threads, 3 are created here.
    for (int i = 1; i < threads; ++i) {
      pthread_t thread;
      if (::pthread_create(&thread, nullptr, &spin, nullptr) != 0) ::_exit(1);
    }
    const char one = 1;
    if (::write(ready[1], &one, 1) != 1) ::_exit(1);
    ::close(ready[1]);
    spin(nullptr);
    ::_exit(0);
  }
  ::close(ready[1]);
  m_pid = pid;
  char one = 0;
  // With the parent's write end closed, a child that exits early makes read return 0 instead of
  // blocking.
  const bool started = ::read(ready[0], &one, 1) == 1;
  ::close(ready[0]);
  if (!started) stop();
  return started;
}

void BusyThreads::stop() {
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGKILL);
  int status = 0;
  while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
  }
  m_pid = -1;
}

}  // namespace zorv::bench
