/*
 * Exercises the primitives the transport is built on: deadline, liveness and clock helpers, named
 * shared memory, a reader-writer lock, and a mutex with its condition. Most checks rest on return
 * codes, where 0 is success and 1 a deadline that passed, and some also on the logged text. The
 * lock and condition tests put their object in memory shared with forked children and step the
 * processes through atomic flags in the same block. A child reports through its exit code, so a
 * hang shows as a failed wait with a limit.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "tests/support/Process.h"
#include "transport/RWLock.h"
#include "transport/SharedCondition.h"
#include "transport/SharedMemory.h"
#include "transport/TransportTypes.h"
#include "transport/TransportUtilities.h"
#include "transport/tests/TransportTestSupport.h"

using namespace libtransport;
using zorv::test::Child;
using zorv::test::waitUntil;

// Time-outs are in microseconds: 1000000 is the longest accepted, and 1000001 is refused with a
// logged reason.
TEST(TransportUtilities, DeadlinesAreAtMostOneSecondAway) {
  ttest::Log log;
  timespec deadline{};
  EXPECT_TRUE(getTimeoutTime(&deadline, 1000000, &log.logger, &log.texts, "test"));
  EXPECT_FALSE(log.contains("at most one second"));
  EXPECT_FALSE(getTimeoutTime(&deadline, 1000001, &log.logger, &log.texts, "test"));
  EXPECT_TRUE(log.contains("A single wait may last at most one second"));
  // Nanoseconds carry over into seconds whatever the current fraction of a second is.
  for (std::uint32_t timeout : {0u, 1u, 500000u, 999999u, 1000000u}) {
    // Repeated so that the clock's fraction varies. At 0.6 s past a second, a time-out of 500000
    // adds up to 1100000000 ns, which must come out as one second more and 100000000 ns.
    for (int i = 0; i < 200; ++i) {
      timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      ASSERT_TRUE(getTimeoutTime(&deadline, timeout, nullptr, nullptr, "test"));
      ASSERT_GE(deadline.tv_nsec, 0);
      ASSERT_LT(deadline.tv_nsec, 1000000000L);
      double ahead = static_cast<double>(deadline.tv_sec - now.tv_sec) + (deadline.tv_nsec - now.tv_nsec) / 1e9;
      // The clock was read before the deadline was made, so the deadline can't be nearer than the
      // time-out; the 1e-9 only absorbs rounding in the double. The half second above allows for a
      // busy machine.
      ASSERT_GE(ahead, timeout / 1e6 - 1e-9);
      ASSERT_LT(ahead, timeout / 1e6 + 0.5);
    }
  }
}

TEST(TransportUtilities, ProcessLiveness) {
  ttest::Log log;
  EXPECT_TRUE(checkProcess(getpid(), &log.logger, &log.texts, "test"));
  Child child = Child::fork([] { return 0; });
  pid_t pid = child.pid();
  // The child has to be waited for before the check, so that its pid belongs to a process that has
  // ended.
  ASSERT_EQ(0, child.waitExitCode(10000));
  EXPECT_FALSE(checkProcess(pid, &log.logger, &log.texts, "test"));
  EXPECT_FALSE(log.contains("Cannot tell whether a process lives"));
}

TEST(TransportUtilities, ClockAndErrorTexts) {
  timespec a = getSystemCounter();
  EXPECT_TRUE(a.tv_sec != 0 || a.tv_nsec != 0);
  timespec b = a;
  b.tv_sec += 2;
  // Covers the difference with and without a borrow. From 0.7 s, b is two seconds on at 0.2 s, so
  // the nanoseconds differ by -0.5 s and the result is 1.5; from 0.2 s, b is at 0.7 s and the
  // result is 2.5.
  b.tv_nsec = a.tv_nsec >= 500000000 ? a.tv_nsec - 500000000 : a.tv_nsec + 500000000;
  if (a.tv_nsec >= 500000000) EXPECT_NEAR(1.5f, timespecDiff(b, a), 1e-3f);
  else EXPECT_NEAR(2.5f, timespecDiff(b, a), 1e-3f);
  EXPECT_EQ(std::string(std::strerror(ENOENT)), getErrorString(ENOENT));
  // The value goes into s_addr as it stands, with no byte swap.
  EXPECT_EQ(0x0100007Fu, toInaddr(0x0100007Fu).s_addr);
}

TEST(SharedMemory, CreateAttachRemove) {
  ttest::Log log;
  SharedMemory creator(&log.logger, &log.texts);
  void* address = nullptr;
  ASSERT_EQ(0u, creator.create("/.zorv_test", 8192, &address));
  auto* bytes = static_cast<unsigned char*>(address);
  EXPECT_EQ(0, bytes[0]);
  EXPECT_EQ(0, bytes[8191]);
  bytes[100] = 42;
  EXPECT_TRUE(creator.check("/.zorv_test"));
  struct stat st {};
  ASSERT_EQ(0, stat("/dev/shm/.zorv_test", &st));
  // A usual umask such as 022 would leave 0755, so the full mode has to hold in spite of it.
  EXPECT_EQ(0777u, st.st_mode & 0777);

  // A second map of the same instance is refused; an existing name too, silently.
  void* other = nullptr;
  EXPECT_EQ(4u, creator.create("/.zorv_other", 4096, &other));
  SharedMemory second(&log.logger, &log.texts);
  // The log is compared as a whole, so a message of any wording from the refused create would
  // show.
  std::string before = log.contents();
  EXPECT_EQ(4u, second.create("/.zorv_test", 4096, &other));
  EXPECT_EQ(before, log.contents());
  // The refused create asked for the same name, and must not have cleared or resized what it
  // holds.
  EXPECT_EQ(42, bytes[100]);

  ASSERT_EQ(0u, second.attach("/.zorv_test", 8192, &other));
  EXPECT_EQ(42, static_cast<unsigned char*>(other)[100]);
  EXPECT_EQ(4u, second.attach("/.zorv_test", 8192, &other));
  EXPECT_EQ(0u, second.detach());
  // Code 4 also answers a detach when nothing is attached.
  EXPECT_EQ(4u, second.detach());

  // Mapping more than the object holds would fault on access: refused.
  EXPECT_EQ(7u, second.attach("/.zorv_test", 8193, &other));
  EXPECT_TRUE(log.contains("fewer than the 8193 to be mapped"));
  EXPECT_EQ(7u, second.attach("/.zorv_missing", 4096, &other));

  // Removing the name keeps the creator's mapping working.
  EXPECT_EQ(0u, creator.remove("/.zorv_test"));
  EXPECT_FALSE(creator.check("/.zorv_test"));
  bytes[200] = 7;
  EXPECT_EQ(7, bytes[200]);
  EXPECT_EQ(4u, creator.remove("/.zorv_test"));
  EXPECT_EQ(0u, creator.detach());
}

namespace {

// A lock and its observers in memory shared with forked children.
struct SharedLock {
  RWLock lock;
  std::atomic<int> readers{0};
  std::atomic<int> writers{0};
  std::atomic<int> violations{0};
  // Counts the readers that hold the lock; they keep it until release is set.
  std::atomic<int> ready{0};
  std::atomic<int> release{0};
  long counter = 0;  // changed only under the write lock, without atomics
};

}  // namespace

TEST(RWLock, ReadersShareWritersWait) {
  ttest::Log log;
  SharedLock* s = ttest::sharedArray<SharedLock>(1);
  ASSERT_EQ(0u, s->lock.init(true, &log.logger, &log.texts));
  // Two reader processes hold the lock together.
  auto reader = [s] {
    if (s->lock.rdlock(nullptr, nullptr) != 0) return 1;
    s->ready++;
    while (!s->release) usleep(1000);
    return s->lock.unlock(nullptr, nullptr) == 0 ? 0 : 2;
  };
  Child r1 = Child::fork(reader);
  Child r2 = Child::fork(reader);
  // Neither reader unlocks before release is set, so a count of 2 means both are inside at once.
  ASSERT_TRUE(waitUntil([s] { return s->ready == 2; }, 10000));

  // A writer with a deadline gives up and says it waited.
  timespec deadline{};
  ASSERT_TRUE(getTimeoutTime(&deadline, 100000, nullptr, nullptr, "test"));
  bool waited = false;
  EXPECT_EQ(1u, s->lock.lock(false, &deadline, &waited, &log.logger, &log.texts));
  EXPECT_TRUE(waited);

  // A writer that waits without limit does not keep a new reader out.
  Child writer = Child::fork([s] {
    // Set by lock() if it had to wait. The child exits with 3 if it got the lock without waiting,
    // which would mean the readers had not kept it out.
    bool w = false;
    if (s->lock.lock(false, nullptr, &w, nullptr, nullptr) != 0) return 1;
    s->writers++;
    s->lock.unlock(nullptr, nullptr);
    return w ? 0 : 3;
  });
  // The writer sleeps on the lock's condition (the lock is its shared layout).
  const auto* shm = reinterpret_cast<const sRWLockShm_t*>(&s->lock);
  // The count belongs to another process, hence the atomic read. Exactly 1 also shows that the
  // writer that gave up above is no longer counted.
  ASSERT_TRUE(waitUntil([shm] { return __atomic_load_n(&shm->condition.waiters, __ATOMIC_SEQ_CST) == 1; }, 10000));
  ASSERT_TRUE(getTimeoutTime(&deadline, 1000000, nullptr, nullptr, "test"));
  // Starts as true, so that the false expected below proves lock() wrote it.
  waited = true;
  EXPECT_EQ(0u, s->lock.lock(true, &deadline, &waited, &log.logger, &log.texts));
  EXPECT_FALSE(waited);
  EXPECT_EQ(0, s->writers.load());
  // This process holds a read lock of its own; unless it is given back, the writer could not get
  // in after the readers leave.
  EXPECT_EQ(0u, s->lock.unlock(&log.logger, &log.texts));

  s->release = 1;
  EXPECT_EQ(0, r1.waitExitCode(10000));
  EXPECT_EQ(0, r2.waitExitCode(10000));
  EXPECT_EQ(0, writer.waitExitCode(10000));
  EXPECT_EQ(1, s->writers.load());

  // Giving the lock up without destroying it leaves it usable.
  s->lock.close(false, true);
  EXPECT_EQ(0u, s->lock.wrlock(&log.logger, &log.texts));
  EXPECT_EQ(0u, s->lock.unlock(&log.logger, &log.texts));
  s->lock.close(true, false);
}

// Four processes mix reads and writes on one lock. Overlaps are caught directly by the reader and
// writer counts, and lost updates by the plain counter.
TEST(RWLock, ExclusionUnderContentionAcrossProcesses) {
  SharedLock* s = ttest::sharedArray<SharedLock>(1);
  ASSERT_EQ(0u, s->lock.init(true, nullptr, nullptr));
  constexpr int kRounds = 3000;
  auto worker = [s](int id) {
    for (int i = 0; i < kRounds; ++i) {
      // Every third round writes, shifted by the worker's id: worker 0 at rounds 0, 3, 6, worker 1
      // at 2, 5, 8. Each worker makes 1000 writes in 3000 rounds, 4000 in all.
      bool write = (i + id) % 3 == 0;
      // The first argument is true for a read lock, hence the negation.
      if (s->lock.lock(!write, nullptr, nullptr, nullptr, nullptr) != 0) return 1;
      if (write) {
        if (s->writers.fetch_add(1) != 0 || s->readers.load() != 0) s->violations++;
        long v = s->counter;
        // Yielding between the read and the write of the counter widens the gap in which a second
        // writer would make an increment vanish.
        if ((i & 15) == 0) sched_yield();
        s->counter = v + 1;
        s->writers--;
      } else {
        s->readers++;
        if (s->writers.load() != 0) s->violations++;
        if ((i & 15) == 0) sched_yield();
        s->readers--;
      }
      if (s->lock.unlock(nullptr, nullptr) != 0) return 2;
    }
    return 0;
  };
  constexpr int kWorkers = 4;
  Child children[kWorkers];
  for (int w = 0; w < kWorkers; ++w) children[w] = Child::fork([&worker, w] { return worker(w); });
  for (auto& c : children) EXPECT_EQ(0, c.waitExitCode(60000));
  EXPECT_EQ(0, s->violations.load());
  long writes = 0;
  for (int w = 0; w < kWorkers; ++w)
    for (int i = 0; i < kRounds; ++i) writes += (i + w) % 3 == 0;
  EXPECT_EQ(writes, s->counter);
}

TEST(RWLock, PrivateLockWorksToo) {
  RWLock lock;
  ASSERT_EQ(0u, lock.init(false, nullptr, nullptr));
  EXPECT_EQ(0u, lock.rdlock(nullptr, nullptr));
  EXPECT_EQ(0u, lock.rdlock(nullptr, nullptr));
  timespec deadline{};
  ASSERT_TRUE(getTimeoutTime(&deadline, 20000, nullptr, nullptr, "test"));
  // The read locks are held by this very thread, so without a deadline this call would never
  // return.
  EXPECT_EQ(1u, lock.lock(false, &deadline, nullptr, nullptr, nullptr));
  EXPECT_EQ(0u, lock.unlock(nullptr, nullptr));
  // Each of the two read locks needs its own unlock; the write lock below has no deadline and
  // would hang if one were left.
  EXPECT_EQ(0u, lock.unlock(nullptr, nullptr));
  EXPECT_EQ(0u, lock.wrlock(nullptr, nullptr));
  EXPECT_EQ(0u, lock.unlock(nullptr, nullptr));
}

namespace {
// state tells the other process how far a child has come and is read without the mutex; guarded is
// the condition's predicate and changes only under it.
struct SharedPair {
  pthread_mutex_t mutex;
  sSharedCond_t condition;
  std::atomic<int> state{0};
  int guarded = 0;
};
}  // namespace

TEST(SharedCondition, WaitsWakeUpsAndDeadlines) {
  ttest::Log log;
  SharedPair* p = ttest::sharedArray<SharedPair>(1);
  ASSERT_EQ(0u, createCV(&p->mutex, &p->condition, &log.logger, &log.texts, "test"));
  // A timed wait that nobody ends.
  ASSERT_EQ(0, lockMutex(&p->mutex));
  timespec deadline{};
  ASSERT_TRUE(getTimeoutTime(&deadline, 10000, nullptr, nullptr, "test"));
  EXPECT_EQ(1u, waitCond(&p->condition, &p->mutex, &deadline, &log.logger, &log.texts, "test"));
  // A wait that timed out still returns with the mutex held, so it has to be unlocked here.
  pthread_mutex_unlock(&p->mutex);

  // A waiter in another process is woken by a broadcast given under the mutex.
  Child waiter = Child::fork([p] {
    lockMutex(&p->mutex);
    // Set while the mutex is held. The parent can lock it only after waitCond has let it go, so
    // the broadcast can't come before the waiter is waiting.
    p->state = 1;
    while (p->guarded == 0)
      if (waitCond(&p->condition, &p->mutex, nullptr, nullptr, nullptr, "test") != 0) return 1;
    pthread_mutex_unlock(&p->mutex);
    return 0;
  });
  ASSERT_TRUE(waitUntil([p] { return p->state == 1; }, 10000));
  ASSERT_EQ(0, lockMutex(&p->mutex));
  p->guarded = 1;
  EXPECT_EQ(0, broadcastCond(&p->condition));
  pthread_mutex_unlock(&p->mutex);
  EXPECT_EQ(0, waiter.waitExitCode(10000));
}

TEST(SharedCondition, DeadProcessesBlockNeitherWakeUpsNorLocks) {
  ttest::Log log;
  SharedPair* p = ttest::sharedArray<SharedPair>(1);
  ASSERT_EQ(0u, createCV(&p->mutex, &p->condition, &log.logger, &log.texts, "test"));

  // A process that died while it waited leaves nothing behind that a wake-up waits for.
  Child dead = Child::fork([p] {
    lockMutex(&p->mutex);
    p->state = 1;
    waitCond(&p->condition, &p->mutex, nullptr, nullptr, nullptr, "test");
    return 0;
  });
  ASSERT_TRUE(waitUntil([p] { return p->state == 1; }, 10000));
  // Getting the mutex proves that the child has released it inside waitCond, so the kill hits it
  // during the wait and not while it owns the mutex.
  ASSERT_TRUE(waitUntil([p] {
    if (pthread_mutex_trylock(&p->mutex) != 0) return false;
    pthread_mutex_unlock(&p->mutex);
    return true;
  }, 10000));
  dead.kill();
  p->state = 0;
  Child live = Child::fork([p] {
    lockMutex(&p->mutex);
    p->state = 2;
    while (p->guarded == 0)
      if (waitCond(&p->condition, &p->mutex, nullptr, nullptr, nullptr, "test") != 0) return 1;
    pthread_mutex_unlock(&p->mutex);
    return 0;
  });
  ASSERT_TRUE(waitUntil([p] { return p->state == 2; }, 10000));
  // Wake-ups from a process of their own, so that a hang shows as a time-out.
  Child waker = Child::fork([p] {
    for (int i = 0; i < 3; ++i) {
      lockMutex(&p->mutex);
      // The first two rounds leave guarded at 0, so the live waiter wakes and waits again; only
      // the third lets it finish.
      p->guarded = i == 2;
      broadcastCond(&p->condition);
      signalCond(&p->condition);
      pthread_mutex_unlock(&p->mutex);
      // Leaves the waiter time to go back to its wait before the next round.
      usleep(10000);
    }
    return 0;
  });
  EXPECT_EQ(0, waker.waitExitCode(10000));
  EXPECT_EQ(0, live.waitExitCode(10000));

  // A process that died holding the mutex hands it over to the next locker.
  Child holder = Child::fork([p] {
    lockMutex(&p->mutex);
    p->state = 3;
    pause();
    return 0;
  });
  ASSERT_TRUE(waitUntil([p] { return p->state == 3; }, 10000));
  // While it lives, the mutex is busy and cannot be destroyed.
  EXPECT_EQ(EBUSY, destroyBusyMutex(&p->mutex));
  holder.kill();
  // Locking a robust mutex whose owner died reports EOWNERDEAD in plain pthreads; lockMutex has to
  // recover it and return 0.
  EXPECT_EQ(0, lockMutex(&p->mutex));
  pthread_mutex_unlock(&p->mutex);
  // Must succeed even though one process died waiting on the condition and another holding the
  // mutex.
  EXPECT_EQ(0, destroyCV(&p->mutex, &p->condition));
}
