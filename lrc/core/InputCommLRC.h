#pragma once
// The input thread of a federate: reads every message of the process's rings in place,
// rebuilds it and hands it to the LRC's dispatch, with timing statistics per queue kind.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "runtime/linux_gates.h"

class Logger;

namespace zorv {

class FederateStack;
class MsgQueue;
class ResourceManager;

class InputCommLRC {
 public:
  explicit InputCommLRC(FederateStack* stack);
  // Stops reading and logs the statistics.
  ~InputCommLRC();
  InputCommLRC(const InputCommLRC&) = delete;
  InputCommLRC& operator=(const InputCommLRC&) = delete;

  // Whether a thread runs afterwards.
  bool startReadingInput();
  void stopReadingInput();
  bool isReading() const { return m_running.load(); }

  void setStatisticsLevel(unsigned level) { m_statisticsLevel = level; }
  void logStatistics();
  bool getStatisticsSummary(unsigned& count, unsigned& bulkCount, unsigned& average, unsigned& maximum,
                            unsigned& minimum, unsigned& bulkAverage, unsigned& bulkMaximum, unsigned& bulkMinimum);
  std::uint32_t readTimeoutUs() const { return m_readTimeout; }

  // A thread that waits for callbacks may read the rings itself: a message then wakes no
  // sleeping thread on its way to the federate. The input thread stays away from the rings as
  // long as such a thread keeps looking at them, and only while it is away does that thread
  // read them: the rings have one reader at a time, under one turn, in ring order.
  // Reads and dispatches one waiting message unless another thread holds the turn; true when
  // one was read.
  bool readWaiting();
  // The input thread watches the rings again at once. For a thread about to sleep, or to wait
  // for something only the input thread would read.
  void resumeWatch();
  // Reads and dispatches one message waiting in the rings, whether or not the input thread is
  // watching them: it waits for the turn while the input thread dispatches (briefly; Busy when
  // that takes longer). None when nothing waits.
  enum class Arrival { Read, None, Busy };
  Arrival readArrived();
  // A grant of the time manager waits until a deadline, which the thread watching the rings
  // keeps: it looks at it now (a thread asleep on the rings wakes).
  void lookAtDeadlines();
  // Whether messages wait in the rings, not yet dispatched.
  bool hasArrived() const;

  // A thread that waits for callbacks sleeps on the rings itself, in the input thread's place,
  // while that one is away: a message then wakes the thread that delivers it, one wake-up
  // instead of two (the input thread's, then the deliverer's). It holds the turn while it
  // sleeps, so the input thread stays away until it leaves. `callbacks` is marked asleep
  // elsewhere meanwhile, so that a callback queued by another thread wakes it.
  enum class Hold {
    Read,      // woke for a message and dispatched it, or a callback was ready
    Idle,      // the time passed, or something else woke it
    Watching,  // the input thread watches the rings; it goes away after its next message
    Elsewhere  // the rings are not to be had now: wait for callbacks the usual way
  };
  Hold waitInPlace(std::uint32_t timeoutUs, MsgQueue& callbacks);
  // Whether the input thread is away from the rings; for MsgQueue::read's endEarly.
  static bool isAway(const void* self) { return static_cast<const InputCommLRC*>(self)->m_away.load(); }
  // The callback queue is bounded: while it holds kCallbacksBound messages the federate can take,
  // the input thread leaves the rings alone, so that they fill and the writers wait for room (a
  // federate that evokes slowly paces its senders; each callback it takes counts as a read).
  // It reads on once the federate has taken a batch, or now and then while it takes any, so
  // that the rings' reads never stop while callbacks are taken. Held messages (a save, a closed
  // time gate) and callbacks switched off leave the queue unbounded: nothing could make room.
  static constexpr unsigned kCallbacksBound = 2048;
  static constexpr unsigned kCallbacksBatch = 256;
  // The federate took a callback; `queued` are left.
  void callbackTaken(unsigned queued);
  // A thread of the federate waits for something only the input thread brings (a reply of the
  // CRC, an account, a subscriber's announcement): the input thread reads on meanwhile,
  // however many callbacks wait.
  class Awaiting {
   public:
    explicit Awaiting(InputCommLRC* input);
    ~Awaiting();
    Awaiting(const Awaiting&) = delete;
    Awaiting& operator=(const Awaiting&) = delete;

   private:
    InputCommLRC* m_input;
  };
  // Coarse monotonic microseconds of the last message read, 0 before the first.
  std::uint64_t lastReadUs() const { return m_lastRead.load(std::memory_order_relaxed); }
  // Monotonic microseconds: fine, and coarse (a clock tick's resolution, cheaper to read).
  static std::uint64_t steadyUs();
  static std::uint64_t coarseUs();

 private:
  // Ends a held grant whose deadline has passed; the wait shortened to the next deadline.
  std::uint32_t keepDeadlines(std::uint32_t timeoutUs);
  struct Timing {
    unsigned count = 0;
    std::uint64_t minimum = 1000000;
    std::uint64_t maximum = 0;
    std::uint64_t total = 0;
    void add(std::uint64_t elapsed);
  };

  static void ReadQueues(void* self);
  void readQueues();
  // Under the turn.
  void readOne(std::uint32_t queueType);
  // Waits while the callback queue is at its bound; true when it waited.
  bool waitForRoom();
  // Whether the bound applies now, with the messages queued.
  bool bounded(unsigned& queued) const;
  bool queueFull() const;
  bool roomMade() const;
  // Sleeps while the rings are lent and looked at; true when it slept.
  bool stayAwayWhileLent();
  // The first ring with a message, in the order control, low latency, bulk.
  bool pendingQueue(std::uint32_t& queueType) const;

  OsThreadId m_thread = 0;
  std::atomic<bool> m_running{false};
  std::uint32_t m_readTimeout = 1000000;
  FederateStack* m_stack;
  Logger* m_logger;
  ResourceManager* m_strings;
  unsigned m_statisticsLevel = 0;
  Timing m_fast;
  Timing m_bulk;
  std::mutex m_turn;
  // Whether the rings are lent to a waiting thread, and its looks at them so far.
  std::atomic<bool> m_lent{false};
  std::atomic<std::uint32_t> m_looks{0};
  // Whether the input thread is away from the rings (changed under the turn).
  std::atomic<bool> m_away{false};
  std::atomic<std::uint64_t> m_lastRead{0};
  std::mutex m_parkLock;
  std::condition_variable m_parked;
  // Threads inside waitInPlace, and whether the parked input thread waits until they leave.
  std::atomic<unsigned> m_holders{0};
  std::atomic<bool> m_parkedForHolder{false};
  // Whether the input thread waits for room in the callback queue, since when, and the threads
  // that wait for what it reads.
  std::atomic<bool> m_roomWait{false};
  std::atomic<std::uint64_t> m_roomWaitSince{0};
  std::atomic<unsigned> m_awaiting{0};
};

}  // namespace zorv
