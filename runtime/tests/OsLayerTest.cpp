#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "runtime/linux_gates.h"

using Clock = std::chrono::steady_clock;

namespace {

long msSince(Clock::time_point t) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

}  // namespace

TEST(OsLayer, EventWaits) {
  zorv::EVENT_CB* e = zorv::OsCreateEvent(nullptr);
  ASSERT_NE(nullptr, e);
  // Nobody posts: a time-out, not earlier than asked.
  auto t0 = Clock::now();
  EXPECT_EQ(1u, zorv::OsWaitEvent(e, 100000));
  EXPECT_GE(msSince(t0), 100);
  // A post made before the wait is lost.
  EXPECT_EQ(0u, zorv::OsPostEvent(e));
  EXPECT_EQ(1u, zorv::OsWaitEvent(e, 50000));
  // A post during the wait ends it, with or without a limit.
  for (std::uint64_t timeout : {std::uint64_t{0}, std::uint64_t{10000000}}) {
    std::atomic<bool> stop{false};
    std::thread poster([&] {
      while (!stop) {
        zorv::OsPostEvent(e);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    EXPECT_EQ(0u, zorv::OsWaitEvent(e, timeout));
    stop = true;
    poster.join();
  }
  EXPECT_EQ(0u, zorv::OsCloseEvent(e));
}

TEST(OsLayer, PostWakesEveryWaiter) {
  zorv::EVENT_CB* e = zorv::OsCreateEvent("all");
  std::atomic<int> woken{0};
  std::atomic<int> waiting{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      ++waiting;
      if (zorv::OsWaitEvent(e, 5000000) == 0) ++woken;
    });
  while (waiting < 3) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  zorv::OsPostEvent(e);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(3, woken.load());
  zorv::OsCloseEvent(e);
}

TEST(OsLayer, Mutexes) {
  zorv::OsMutex* m = zorv::OsCreateMutex(nullptr);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(0u, zorv::OsRequestAccess(m));
  unsigned other = 99;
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
  std::thread rr([&] {
    struct sched_param p {};
    p.sched_priority = 97;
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
  EXPECT_EQ(99, result.priority);
}

TEST(OsLayer, SleepOutlastsSignals) {
  struct sigaction sa {};
  sa.sa_handler = [](int) {};
  sigaction(SIGUSR1, &sa, nullptr);
  pthread_t self = pthread_self();
  std::thread interrupter([self] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pthread_kill(self, SIGUSR1);
  });
  auto t0 = Clock::now();
  zorv::OsSleep(300);
  EXPECT_GE(msSince(t0), 300);
  interrupter.join();
}

TEST(OsLayer, Clock) {
  std::uint64_t a = zorv::OsGetTimeCountMks();
  std::uint64_t wall = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  EXPECT_NEAR(static_cast<double>(wall), static_cast<double>(a), 1e6);
}
