/*
 * Times a thread wake-up by passing two counters back and forth through futexes. In round i the
 * measuring thread sets `there` to i + 1 and sleeps while `back` is still i; the other thread
 * waits on `there` and answers through `back`. Half of each round trip is kept, and the sorted
 * halves give p50 and p99. The figures stay at -1 when the arguments are out of range or a pin
 * failed.
 */
#include "bench/Handoff.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace zorv::bench {

namespace {

// Shared (not process-private) futexes, as between the rings of two processes.
void sleepWhile(std::atomic<int>& word, int value) {
  // The kernel puts the thread to sleep only if the word still holds `value`, so a store that
  // lands between the load and the call is not missed. The loop covers returns without a change,
  // such as after a signal.
  while (word.load(std::memory_order_acquire) == value)
    ::syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT, value, nullptr, nullptr, 0);
}

void handOver(std::atomic<int>& word, int value) {
  word.store(value, std::memory_order_release);
  ::syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

bool pin(int core) {
  if (core < 0) return true;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  return ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set) == 0;
}

}  // namespace

HandoffFigure measureHandoff(int coreA, int coreB, int rounds) {
  HandoffFigure figure;
  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (rounds <= 0 || coreA >= cores || coreB >= cores) return figure;
  std::atomic<int> there{0}, back{0};
  std::atomic<bool> pinned{true};
  std::thread other([&] {
    if (!pin(coreB)) pinned = false;
    for (int i = 0; i < rounds; ++i) {
      sleepWhile(there, i);
      handOver(back, i + 1);
    }
  });
  // The thread that measures is pinned only for the measurement.
  cpu_set_t before;
  const bool restore = ::pthread_getaffinity_np(::pthread_self(), sizeof before, &before) == 0;
  if (!pin(coreA)) pinned = false;
  std::vector<double> oneWay;
  oneWay.reserve(rounds);
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    handOver(there, i + 1);
    sleepWhile(back, i);
    oneWay.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / 2);
  }
  other.join();
  if (restore) ::pthread_setaffinity_np(::pthread_self(), sizeof before, &before);
  // The rounds run even after a failed pin, since leaving early would strand the other thread in
  // its wait.
  if (!pinned) return figure;
  std::sort(oneWay.begin(), oneWay.end());
  figure.p50Us = oneWay[oneWay.size() / 2];
  // 200 samples give index 198; a single one gives index 0.
  figure.p99Us = oneWay[std::min(oneWay.size() - 1, oneWay.size() * 99 / 100)];
  return figure;
}

}  // namespace zorv::bench
