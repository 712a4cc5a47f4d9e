#include "transport/IdleCores.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace libtransport {

namespace {

constexpr std::int64_t kLookEveryUs = 1000;

std::int64_t nowUs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

struct Watch {
  std::atomic<std::int64_t> lookedAt{-kLookEveryUs};
  std::atomic<bool> pays{true};
  std::atomic<int> fd{-2};  // -2 not opened yet, -1 cannot be
  int cores = 0;

  Watch() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    cores = n > 0 ? static_cast<int>(n) : 1;
  }

  int file() {
    int f = fd.load(std::memory_order_acquire);
    if (f != -2) return f;
    const int opened = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    int expected = -2;
    if (!fd.compare_exchange_strong(expected, opened < 0 ? -1 : opened) && opened >= 0) close(opened);
    return fd.load(std::memory_order_acquire);
  }

  void look() {
    const int f = file();
    if (f < 0) return;
    char text[128];
    const ssize_t n = pread(f, text, sizeof text, 0);
    if (n <= 0) return;
    const int runnable = runnableThreads(text, static_cast<std::uint32_t>(n));
    // The count takes in the thread that looks: looking pays while a core is left idle beside
    // it, for the thread it waits for or any other that wakes meanwhile. One threshold for every
    // look: the looking threads of a conversation between hosts count themselves, and a lower
    // one for some looks put those to sleep on a machine that was otherwise idle. (A look that
    // loses its core all the same ends once it has it back, see the waits.)
    if (runnable > 0) pays.store(runnable < cores, std::memory_order_relaxed);
  }
};

Watch& watch() {
  static Watch w;
  return w;
}

}  // namespace

int runnableThreads(const char* text, std::uint32_t length) {
  // Three averages, each a number with a point, then "running/total".
  std::uint32_t i = 0;
  for (int field = 0; field < 3; ++field) {
    bool digits = false;
    while (i < length && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) {
      digits = true;
      ++i;
    }
    if (!digits || i >= length || text[i] != ' ') return -1;
    ++i;
  }
  int runnable = 0;
  bool digits = false;
  while (i < length && text[i] >= '0' && text[i] <= '9') {
    if (runnable > 100000000) return -1;
    runnable = runnable * 10 + (text[i] - '0');
    digits = true;
    ++i;
  }
  if (!digits || i >= length || text[i] != '/') return -1;
  return runnable;
}

bool spinningPays() {
  Watch& w = watch();
  const std::int64_t now = nowUs();
  std::int64_t last = w.lookedAt.load(std::memory_order_relaxed);
  // One thread of the process looks; the others take what it saw.
  if (now - last >= kLookEveryUs &&
      w.lookedAt.compare_exchange_strong(last, now, std::memory_order_relaxed, std::memory_order_relaxed))
    w.look();
  return w.pays.load(std::memory_order_relaxed);
}

}  // namespace libtransport
