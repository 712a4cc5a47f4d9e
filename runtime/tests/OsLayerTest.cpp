/*
 * Checks the events, mutexes, threads, sleep and clock of the OS layer with real threads and
 * signals. An event does not remember a post, so a test must know that a thread is already waiting
 * before it posts. For this the thread publishes its kernel id and the test polls which system
 * call that id is blocked in, instead of relying on a fixed delay. Waits for such a state are
 * bounded, so a failure is reported and does not hang the run.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "runtime/linux_gates.h"
#include "tests/support/Process.h"

using Clock = std::chrono::steady_clock;

namespace {

// The cast cuts fractions off, so 99.9 ms reads as 99 and cannot pass for 100.
long msSince(Clock::time_point t) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

pid_t threadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// True while the thread sleeps on a futex word inside the object.
template <typename T>
bool sleepsOn(pid_t tid, const T& object) {
  unsigned long word = 0;
  const auto begin = reinterpret_cast<unsigned long>(&object);
  // Which word of the condition a waiter sleeps on is the C library's affair, so any address
  // inside the object counts. A thread blocked on a mutex elsewhere does not match.
  return zorv::test::blockedInSyscall(::getpid(), tid, &word) == SYS_futex && word >= begin &&
         word < begin + sizeof object;
}

// Waits up to five seconds until every thread sleeps on the event's condition.
bool allWaitOn(const std::vector<std::atomic<pid_t>>& tids, const zorv::EVENT_CB& event) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  for (;;) {
    bool all = true;
    // An id of 0 means the thread has not stored its own yet; it counts as not waiting and is not
    // looked up.
    for (const auto& tid : tids) all = all && tid != 0 && sleepsOn(tid, event.cond);
    if (all) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::yield();
  }
}

}  // namespace

TEST(OsLayer, EventWaits) {
  zorv::EVENT_CB* e = zorv::OsCreateEvent(nullptr);
  ASSERT_NE(nullptr, e);
  // Nobody posts: a time-out, not earlier than asked.
  auto t0 = Clock::now();
  // Limits are in microseconds, so this is 100 ms; 1 reports a time-out and 0 a post.
  EXPECT_EQ(1u, zorv::OsWaitEvent(e, 100000));
  EXPECT_GE(msSince(t0), 100);
  // A post made before the wait is lost.
  EXPECT_EQ(0u, zorv::OsPostEvent(e));
  EXPECT_EQ(1u, zorv::OsWaitEvent(e, 50000));
  // One post during the wait ends it, with or without a limit.
  for (std::uint64_t timeout : {std::uint64_t{0}, std::uint64_t{10000000}}) {
    std::vector<std::atomic<pid_t>> waiter(1);
    // 99 is neither answer of the wait, so it marks a waiter that has not returned; the posting
    // loop below relies on that.
    std::atomic<unsigned> result{99};
    std::thread t([&] {
      waiter[0] = threadId();
      result = zorv::OsWaitEvent(e, timeout);
    });
    const bool waiting = allWaitOn(waiter, *e);
    EXPECT_TRUE(waiting) << "the waiter never slept on the event";
    zorv::OsPostEvent(e);
    // Not seen waiting: posts until it ends, so that the test fails instead of hanging.
    while (!waiting && result == 99) zorv::OsPostEvent(e);
    t.join();
    EXPECT_EQ(0u, result.load());
  }
  EXPECT_EQ(0u, zorv::OsCloseEvent(e));
}

TEST(OsLayer, PostWakesEveryWaiter) {
  zorv::EVENT_CB* e = zorv::OsCreateEvent("all");
  std::atomic<int> woken{0};
  // Sized once and never grown, because the threads write into it by reference and atomics cannot
  // be moved.
  std::vector<std::atomic<pid_t>> tids(3);
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&, i] {
      tids[i] = threadId();
      if (zorv::OsWaitEvent(e, 5000000) == 0) ++woken;
    });
  // All three are inside the wait before the one post.
  const bool waiting = allWaitOn(tids, *e);
  zorv::OsPostEvent(e);
  // Joined before the checks, so that no thread outlives the locals it refers to.
  for (auto& t : waiters) t.join();
  EXPECT_TRUE(waiting) << "the waiters never slept on the event";
  EXPECT_EQ(3, woken.load());
  zorv::OsCloseEvent(e);
}

TEST(OsLayer, Mutexes) {
  zorv::OsMutex* m = zorv::OsCreateMutex(nullptr);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(0u, zorv::OsRequestAccess(m));
  unsigned other = 99;
  // Tried from a second thread, so that the holder and the caller differ; 4 means the mutex is
  // taken.
  std::thread t([&] { other = zorv::OsTryRequestAccess(m); });
  t.join();
  EXPECT_EQ(4u, other);
  EXPECT_EQ(0u, zorv::OsReleaseAccess(m));
  EXPECT_EQ(0u, zorv::OsTryRequestAccess(m));
  EXPECT_EQ(0u, zorv::OsReleaseAccess(m));
  EXPECT_EQ(0u, zorv::OsCloseMutex(m));
  EXPECT_EQ(5u, zorv::OsRequestAccess(nullptr));
}

TEST(OsLayer, ThreadsRunAndAreJoined) {
  std::atomic<int> ran{0};
  zorv::OsThreadId id = zorv::OsStartNewThread([](void* a) { ++*static_cast<std::atomic<int>*>(a); }, &ran, 0);
  ASSERT_NE(0u, id);
  // This waits for the thread to finish, which is why the count can be read right after it and why
  // ran may live on this stack.
  EXPECT_EQ(0, zorv::OsKillThread(id));
  EXPECT_EQ(1, ran.load());
  EXPECT_EQ(0u, zorv::OsStartNewThread(nullptr, nullptr, 0));
  // Under the default policy the delta is ignored and changing the priority is a no-op.
  EXPECT_EQ(1, zorv::OsSetThreadPriority(static_cast<zorv::OsThreadId>(pthread_self()), 5));
}

TEST(OsLayer, PriorityDeltaUnderRealTimePolicy) {
  struct Result {
    int policy = -1;
    int priority = -1;
  } result;
  // A thread of its own takes the real-time policy, so the test runner's thread keeps its
  // scheduling. The thread started inside inherits round robin.
  std::thread rr([&] {
    struct sched_param p {};
    p.sched_priority = 97;
    // Without the permission the policy stays -1, which the skip below looks for.
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &p) != 0) return;
    zorv::OsThreadId id = zorv::OsStartNewThread(
        [](void* a) {
          auto* r = static_cast<Result*>(a);
          struct sched_param q {};
          pthread_getschedparam(pthread_self(), &r->policy, &q);
          r->priority = q.sched_priority;
        },
        &result, 5);
    zorv::OsKillThread(id);
  });
  rr.join();
  if (result.policy == -1) GTEST_SKIP() << "real-time scheduling is not permitted here";
  EXPECT_EQ(SCHED_RR, result.policy);
  // 97 + 5 would be 102; the priority is held at 99, the highest Linux allows.
  EXPECT_EQ(99, result.priority);
}

TEST(OsLayer, SleepOutlastsSignals) {
  struct sigaction sa {};
  // An empty handler is enough to interrupt the sleep; without one, SIGUSR1 would end the process.
  sa.sa_handler = [](int) {};
  sigaction(SIGUSR1, &sa, nullptr);
  // Both ids are taken here because inside the lambda they would name the interrupter, not the
  // sleeper.
  pthread_t self = pthread_self();
  const pid_t tid = threadId();
  std::thread interrupter([self, tid] {
    // Interrupts the sleep itself, once it has begun.
    zorv::test::waitUntil(
        [tid] {
          const long call = zorv::test::blockedInSyscall(::getpid(), tid);
          return call == SYS_clock_nanosleep || call == SYS_nanosleep;
        },
        5000);
    pthread_kill(self, SIGUSR1);
  });
  auto t0 = Clock::now();
  zorv::OsSleep(300);
  // A sleep that did not resume after the signal would return early and fall short of 300 ms.
  EXPECT_GE(msSince(t0), 300);
  interrupter.join();
}

TEST(OsLayer, Clock) {
  std::uint64_t a = zorv::OsGetTimeCountMks();
  std::uint64_t wall = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  // Both count microseconds since the Unix epoch; the tolerance of 1e6 is one second.
  EXPECT_NEAR(static_cast<double>(wall), static_cast<double>(a), 1e6);
}
