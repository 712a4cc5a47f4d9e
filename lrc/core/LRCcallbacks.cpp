// Callback delivery: the callback thread of HLA_IMMEDIATE, the evoke calls of HLA_EVOKED, the
// switches that stop delivery, the dispatch of a queued message to its handler, and the
// service and exception reports.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <vector>

#include "lrc/core/FederateCalls.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/InputCommLRC.h"
#include "lrc/core/LRC.h"
#include "lrc/mom/MOM_LRC.h"
#include "lrc/core/TimeMgrLRC.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgAttributeValues.h"
#include "messages/MsgBasic.h"
#include "messages/MsgDeleteObject.h"
#include "messages/MsgInteraction.h"
#include "messages/MsgName.h"
#include "messages/MsgQueue.h"
#include "messages/MsgRawData.h"
#include "messages/MsgTimeValue.h"
#include "runtime/Logger.h"
#include "runtime/linux_gates.h"
#include "transport/IdleCores.h"
#include "transport/RTITransport.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

// Microseconds of a time-out given in seconds: NaN and negative values count as 0, values
// beyond the range are clamped.
std::uint64_t microseconds(double seconds, std::uint64_t limit) {
  if (!(seconds > 0)) return 0;
  const double us = seconds * 1e6;
  if (!(us < static_cast<double>(limit))) return limit;
  return static_cast<std::uint64_t>(us);
}

constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

// A delivering thread looks for callbacks without sleeping for this long after the last
// message, and only when a message came within the warm time: an idle federate never spins.
constexpr std::uint64_t kPollUs = 100;
constexpr std::uint64_t kWarmUs = 10000;
// A thread waiting for a callback sleeps on the rings only while a message came within this
// time: an idle federate's input thread watches them itself and sleeps without a deadline.
constexpr std::uint64_t kHoldWarmUs = 100000;
// Messages an evoke call reads from the rings at most while none of them makes a callback.
constexpr unsigned kArrivedReads = 1024;
// A gap this long between two looks means the thread was taken off its core.
constexpr std::uint64_t kPreemptedUs = 50;

inline void cpuRelax() { __builtin_ia32_pause(); }

}  // namespace

// ---- starting and stopping ----

namespace {

// What a callback thread is started with.
struct CallbackThreadStart {
  LRC* lrc;
  unsigned generation;
};

// The LRCs whose evokeCallback or evokeMultipleCallbacks the calling thread is inside, nested
// calls included.
thread_local std::vector<const LRC*> t_evoking;

bool evoking(const LRC* lrc) { return std::find(t_evoking.begin(), t_evoking.end(), lrc) != t_evoking.end(); }

// Marks the calling thread as inside an evoke of the LRC for the life of the frame.
class EvokeFrame {
 public:
  explicit EvokeFrame(const LRC* lrc) { t_evoking.push_back(lrc); }
  ~EvokeFrame() { t_evoking.pop_back(); }
  EvokeFrame(const EvokeFrame&) = delete;
  EvokeFrame& operator=(const EvokeFrame&) = delete;
};

}  // namespace

bool LRC::startHandlingCallbacks() {
  m_callbackQueue->enableQueue();
  if (m_callbackModel == kEvoked) {
    m_logger->logMessage("LRC.startHandlingCallbacks", Logger::SEVERITY_INFORMATION, m_strings,
                         ltxt::CALLBACKS_STARTED, "HLA_EVOKED");
    return true;
  }
  std::lock_guard<std::mutex> lock(m_callbackThreadsLock);
  if (m_callbackThread == 0) {
    m_callbackThreadRunning = true;
    auto* start = new CallbackThreadStart{this, m_callbackGeneration.fetch_add(1) + 1};
    m_callbackThread = OsStartNewThread(&LRC::ReadCallbackQueue, start, m_stack->priorityDelta(1));
    if (m_callbackThread == 0) {
      delete start;
      m_callbackThreadRunning = false;
      m_logger->logMessage("LRC.startHandlingCallbacks", Logger::SEVERITY_ERROR, m_strings,
                           ltxt::CALLBACKS_NOT_STARTED);
      return false;
    }
  }
  m_logger->logMessage("LRC.startHandlingCallbacks", Logger::SEVERITY_INFORMATION, m_strings, ltxt::CALLBACKS_STARTED,
                       "HLA_IMMEDIATE");
  return true;
}

void LRC::stopHandlingCallbacks() {
  // A connect or disconnect from inside a callback of a callback thread waits for no callback
  // thread: the calling one cannot wait for itself, and another one may be inside a callback
  // that waits for this one.
  stopCallbackThreads(!isCallbackThread(OsCurrentThread()));
  // After a disconnect or a new connect callbacks are no longer held by the federate; the
  // reading state of the queue stays as it is.
  if constexpr (kApi2000) m_callbacksDisabled = false;
  m_inCallback = false;
}

namespace {

bool sameThread(OsThreadHandle a, OsThreadHandle b) {
  return a != 0 && pthread_equal(static_cast<pthread_t>(a), static_cast<pthread_t>(b)) != 0;
}

}  // namespace

void LRC::endCallbackThreads() {
  const OsThreadHandle self = OsCurrentThread();
  // Retires the current thread too when it is the caller's own.
  stopCallbackThreads(true);
  std::unique_lock<std::mutex> lock(m_callbackThreadsLock);
  for (;;) {
    bool joinable = false;
    if (!otherCallbackThreadsLeft(self, &joinable)) break;
    if (joinable) {
      lock.unlock();
      stopCallbackThreads(true);
      lock.lock();
    } else {
      // Another thread is joining what is left (a callback thread trying its retired
      // predecessors): it drops or frees its claims in a moment.
      m_callbackThreadsChanged.wait(lock);
    }
  }
  m_inCallback = false;
  // A thread that tears the stack down from inside its callback ends by itself; nobody joins it.
  for (auto it = m_retiredCallbackThreads.begin(); it != m_retiredCallbackThreads.end(); ++it) {
    if (!sameThread(it->thread, self)) continue;
    OsDetachThread(self);
    m_retiredCallbackThreads.erase(it);
    break;
  }
}

bool LRC::otherCallbackThreadsLeft(OsThreadHandle self, bool* joinable) const {
  bool left = false;
  *joinable = false;
  if (m_callbackThread != 0 && !sameThread(m_callbackThread, self)) {
    left = true;
    *joinable = true;
  }
  for (const RetiredCallbackThread& retired : m_retiredCallbackThreads) {
    // The caller's own entry counts while another thread tries to join it: the caller
    // detaches itself only once nobody else holds its handle.
    if (sameThread(retired.thread, self) && !retired.claimed) continue;
    left = true;
    if (!retired.claimed) *joinable = true;
  }
  return left;
}

void LRC::stopCallbackThreads(bool waitForOthers) {
  m_callbackThreadRunning = false;
  m_callbackGeneration.fetch_add(1);
  // Deletes what is queued and wakes a waiting reader.
  if (m_callbackQueue) m_callbackQueue->disableQueue();
  const OsThreadHandle self = OsCurrentThread();
  std::vector<OsThreadHandle> claimed;
  {
    std::lock_guard<std::mutex> lock(m_callbackThreadsLock);
    if (m_callbackThread != 0) m_retiredCallbackThreads.push_back({m_callbackThread, false});
    m_callbackThread = 0;
    // Each retired thread stays listed until it is joined, so that a tear-down running
    // meanwhile still sees it and waits for it.
    for (RetiredCallbackThread& retired : m_retiredCallbackThreads) {
      if (retired.claimed || sameThread(retired.thread, self)) continue;
      retired.claimed = true;
      claimed.push_back(retired.thread);
    }
  }
  if (claimed.empty()) return;
  std::vector<OsThreadHandle> joined;
  for (OsThreadHandle thread : claimed) {
    if (waitForOthers ? OsKillThread(thread) == 0 : OsTryJoinThread(thread) == 0) joined.push_back(thread);
  }
  {
    std::lock_guard<std::mutex> lock(m_callbackThreadsLock);
    auto it = m_retiredCallbackThreads.begin();
    while (it != m_retiredCallbackThreads.end()) {
      if (!it->claimed || std::find(claimed.begin(), claimed.end(), it->thread) == claimed.end()) {
        ++it;
      } else if (waitForOthers || std::find(joined.begin(), joined.end(), it->thread) != joined.end()) {
        // A failed join of a waiting caller means the handle is no thread to wait for any more.
        it = m_retiredCallbackThreads.erase(it);
      } else {
        it->claimed = false;
        ++it;
      }
    }
    m_callbackThreadsChanged.notify_all();
  }
}

bool LRC::isCallbackThread(OsThreadHandle self) const {
  std::lock_guard<std::mutex> lock(m_callbackThreadsLock);
  if (sameThread(m_callbackThread, self)) return true;
  return std::any_of(m_retiredCallbackThreads.begin(), m_retiredCallbackThreads.end(),
                     [self](const RetiredCallbackThread& retired) { return sameThread(retired.thread, self); });
}

bool LRC::isDeliveringThread() const { return evoking(this) || isCallbackThread(OsCurrentThread()); }

void LRC::deferTeardown(std::unique_ptr<FederateStack> stack) {
  {
    std::lock_guard<std::mutex> lock(m_callbackThreadsLock);
    m_orphan = std::move(stack);
    m_orphanOwner = OsCurrentThread();
  }
  m_teardownDeferred = true;
  // The federate hears nothing more: every callback thread ends after its current callback,
  // and nothing queued is delivered.
  m_callbackThreadRunning = false;
  m_callbackGeneration.fetch_add(1);
  m_callbackQueue->disableQueue();
}

std::unique_ptr<FederateStack> LRC::takeOrphan() {
  if (!m_teardownDeferred.load() || evoking(this)) return nullptr;
  std::lock_guard<std::mutex> lock(m_callbackThreadsLock);
  if (!m_orphan ||
      pthread_equal(static_cast<pthread_t>(m_orphanOwner), static_cast<pthread_t>(OsCurrentThread())) == 0)
    return nullptr;
  return std::move(m_orphan);
}

void LRC::ReadCallbackQueue(void* start) {
  auto* s = static_cast<CallbackThreadStart*>(start);
  LRC* lrc = s->lrc;
  const unsigned generation = s->generation;
  delete s;
  std::unique_ptr<FederateStack> orphan = lrc->readCallbackQueue(generation);
  // The LRC belongs to the stack: once it is deleted nothing of it may be touched.
  orphan.reset();
}

std::unique_ptr<FederateStack> LRC::readCallbackQueue(unsigned generation) {
  // No yield between callbacks: on a busy host each would cost a whole round of the runnable
  // threads.
  while (m_callbackGeneration.load() == generation) {
    RTImessage* message = nullptr;
    if (pollForCallbacks(kCallbackWaitUs)) message = m_callbackQueue->tryRead();
    if (!message && m_callbackGeneration.load() == generation) message = waitForCallback(kCallbackWaitUs, &generation);
    if (!message) continue;
    try {
      dispatchDelivered(message);
    } catch (const hlaapi::Exception& e) {
      // Nobody called this thread: the exception ends here (message 50 has been logged).
      logThreadException(L"callback", e.what());
    } catch (const std::exception& e) {
      logThreadException(L"callback", Logger::utf8ToWstring(e.what()));
    } catch (...) {
      logThreadException(L"callback", L"unknown");
    }
  }
  return takeOrphan();
}

// Hands one message to its handler and frees it unless the handler kept it, also when the
// handler throws.
void LRC::dispatchDelivered(RTImessage* message) {
  std::unique_ptr<RTImessage> owned(message);
  // A federate that takes its callbacks takes messages, also while its rings wait unread (its
  // input thread held up, its evoke calls busy with what came before): its writers count it as
  // reading, and only one that takes nothing for their dead-lock time-out is declared lost.
  if (libtransport::RTITransport* transport = m_stack->transport()) transport->noteTaken();
  // Taken out of a full queue, it makes room for the input thread.
  if (InputCommLRC* input = m_stack->inputManager()) input->callbackTaken(m_callbackQueue->getMsgCount());
  if (!dispatchCallback(message)) owned.release();
}

void LRC::logThreadException(const wchar_t* thread, const std::wstring& what) {
  m_logger->logMessageW("LRC.logThreadException", Logger::SEVERITY_ERROR, m_strings, ltxt::THREAD_EXCEPTION, thread,
                        what.c_str());
}

// ---- evoking ----

// An ambassador deleted from inside a callback of an evoke is deleted here, once the
// outermost evoke of the thread has left the callback; then nothing of the LRC is touched.
bool LRC::evokeCallback(double approximateMinimumTimeInSeconds) {
  NotWithinCallback();
  if (m_callbackModel != kEvoked) return false;
  bool more = false;
  {
    EvokeFrame frame(this);
    more = evokeOne(approximateMinimumTimeInSeconds);
  }
  if (std::unique_ptr<FederateStack> orphan = takeOrphan()) {
    orphan.reset();
    return false;
  }
  return more;
}

bool LRC::evokeMultipleCallbacks(double approximateMinimumTimeInSeconds, double approximateMaximumTimeInSeconds) {
  NotWithinCallback();
  if (m_callbackModel != kEvoked) return false;
  bool more = false;
  {
    EvokeFrame frame(this);
    more = evokeSeveral(approximateMinimumTimeInSeconds, approximateMaximumTimeInSeconds);
  }
  if (std::unique_ptr<FederateStack> orphan = takeOrphan()) {
    orphan.reset();
    return false;
  }
  return more;
}

bool LRC::pollForCallbacks(std::uint64_t budgetUs) {
  if (m_callbackQueue->hasReadyToDeliver()) return true;
  InputCommLRC* input = m_stack->inputManager();
  if (!input) return false;
  // On a busy machine (libtransport::spinningPays) a thread that waits sleeps at once and leaves
  // the rings to the input thread: looking, it would hold a core the writer or the input thread
  // may need, and wait behind every other thread once its turn is over, where a sleeping thread
  // is run as soon as it is woken.
  if (budgetUs != 0 && !libtransport::spinningPays()) return false;
  // The clock is read only once nothing is there, and then every few looks.
  std::uint64_t start = 0, idleFrom = 0, looked = 0;
  int warm = -1;
  for (unsigned looks = 0;; ++looks) {
    if (m_teardownDeferred.load()) return false;
    const bool read = input->readWaiting();
    if (m_callbackQueue->hasReadyToDeliver()) return true;
    if (read) {
      idleFrom = 0;
      continue;
    }
    if (warm < 0) {
      const std::uint64_t lastRead = input->lastReadUs();
      const std::uint64_t coarse = InputCommLRC::coarseUs();
      warm = lastRead != 0 && (lastRead >= coarse || coarse - lastRead < kWarmUs) ? 1 : 0;
    }
    if (warm == 0) return false;
    if (idleFrom == 0 || looks % 32 == 0) {
      const std::uint64_t now = InputCommLRC::steadyUs();
      if (start == 0) start = now;
      // A gap since the last look: the thread was taken off its core, and sleeping it is woken
      // sooner than it gets its core back.
      if (idleFrom != 0 && now - looked >= kPreemptedUs) return false;
      if (idleFrom == 0) idleFrom = now;
      looked = now;
      if (now - start >= budgetUs || now - idleFrom >= kPollUs) return false;
    }
    cpuRelax();
  }
}

void LRC::resumeInput() {
  if (InputCommLRC* input = m_stack->inputManager()) input->resumeWatch();
}

void LRC::wakeRingSleeper(void* lrc) {
  if (libtransport::RTITransport* transport = static_cast<LRC*>(lrc)->m_stack->transport()) transport->interruptWait();
}

RTImessage* LRC::waitForCallback(std::uint64_t timeoutUs, const unsigned* generation) {
  InputCommLRC* input = m_stack->inputManager();
  const std::uint64_t start = InputCommLRC::steadyUs();
  for (;;) {
    // A queue switched off (callback threads stopped, a tear-down) ends the wait, as it ends
    // read(), and so does a callback thread's retirement.
    if (m_teardownDeferred.load() || m_callbackQueue->isQueueDisabled()) return nullptr;
    if (generation && m_callbackGeneration.load() != *generation) return nullptr;
    const std::uint64_t spent = InputCommLRC::steadyUs() - start;
    if (spent >= timeoutUs) return m_callbackQueue->tryRead();
    const std::uint64_t left = timeoutUs - spent;
    const unsigned wait = static_cast<unsigned>(left < kMaxU32 ? left : kMaxU32);
    const std::uint64_t lastRead = input ? input->lastReadUs() : 0;
    const std::uint64_t now = InputCommLRC::coarseUs();
    const std::uint64_t quiet = lastRead == 0 ? kHoldWarmUs : lastRead >= now ? 0 : now - lastRead;
    // A wake-up without a callback (a post that announced something else) waits on.
    if (quiet >= kHoldWarmUs || m_callbacksDisabled.load()) {
      resumeInput();
      if (RTImessage* message = m_callbackQueue->read(wait)) return message;
      continue;
    }
    // Until the time is up, a delayed callback falls due, or the federate has been quiet long.
    std::uint64_t hold = std::min(left, kHoldWarmUs - quiet);
    const unsigned due = m_callbackQueue->timeoutToFirstDelayed();
    if (due != 0 && due < hold) hold = due;
    switch (input->waitInPlace(static_cast<std::uint32_t>(hold), *m_callbackQueue)) {
      case InputCommLRC::Hold::Read:
      case InputCommLRC::Hold::Idle:
        if (RTImessage* message = m_callbackQueue->tryRead()) return message;
        break;
      case InputCommLRC::Hold::Watching:
        // The input thread goes away after its next message (the lease the wait took): the
        // queue's wait ends then too, and the rings are the caller's.
        if (RTImessage* message = m_callbackQueue->read(wait, &InputCommLRC::isAway, input)) return message;
        break;
      case InputCommLRC::Hold::Elsewhere:
        if (RTImessage* message = m_callbackQueue->read(wait)) return message;
        break;
    }
  }
}

RTImessage* LRC::takeArrived() {
  InputCommLRC* input = m_stack->inputManager();
  if (!input) return nullptr;
  // Bounded: a stream of messages that make no callback does not keep the caller.
  for (unsigned reads = 0; reads < kArrivedReads; ++reads) {
    if (m_teardownDeferred.load()) return nullptr;
    const InputCommLRC::Arrival arrival = input->readArrived();
    if (RTImessage* message = m_callbackQueue->tryRead()) return message;
    if (arrival != InputCommLRC::Arrival::Read) return nullptr;
  }
  return nullptr;
}

bool LRC::callbacksPending() {
  if (m_teardownDeferred.load() || m_callbacksDisabled.load()) return false;
  if (m_callbackQueue->hasReadyToDeliver()) return true;
  InputCommLRC* input = m_stack->inputManager();
  return input && input->hasArrived();
}

bool LRC::evokeOne(double approximateMinimumTimeInSeconds) {
  RTImessage* message = nullptr;
  const std::uint64_t wait = microseconds(approximateMinimumTimeInSeconds, kMaxU32);
  if (wait != 0) {
    const std::uint64_t start = InputCommLRC::steadyUs();
    // What has arrived comes first, without waiting.
    if (!m_callbacksDisabled.load()) {
      message = m_callbackQueue->tryRead();
      if (!message) message = takeArrived();
    }
    if (!message && pollForCallbacks(wait)) message = m_callbackQueue->tryRead();
    if (!message && !m_teardownDeferred.load()) {
      const std::uint64_t spent = InputCommLRC::steadyUs() - start;
      // A wait used up ends with a last look.
      message = spent < wait ? waitForCallback(wait - spent) : m_callbackQueue->tryRead();
    }
  } else {
    if (m_callbacksDisabled.load()) return false;
    message = m_callbackQueue->tryRead();
    if (!message) message = takeArrived();
  }
  if (message) dispatchDelivered(message);
  return callbacksPending();
}

bool LRC::evokeSeveral(double approximateMinimumTimeInSeconds, double approximateMaximumTimeInSeconds) {
  const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() / 2;
  const std::uint64_t minimum = microseconds(approximateMinimumTimeInSeconds, limit);
  const std::uint64_t maximum = approximateMinimumTimeInSeconds <= approximateMaximumTimeInSeconds
                                    ? microseconds(approximateMaximumTimeInSeconds, limit)
                                    : minimum;
  const std::uint64_t start = OsGetTimeCountMks();
  if (minimum == 0) {
    if (m_callbacksDisabled.load()) return false;
    RTImessage* message = m_callbackQueue->tryRead();
    if (!message) message = takeArrived();
    if (message) dispatchDelivered(message);
  } else {
    for (;;) {
      if (m_teardownDeferred.load()) return false;
      std::uint64_t now = OsGetTimeCountMks();
      if (now >= start + minimum) break;
      RTImessage* message = nullptr;
      // What has arrived comes first, without waiting.
      if (!m_callbacksDisabled.load()) {
        message = m_callbackQueue->tryRead();
        if (!message) message = takeArrived();
      }
      if (!message && pollForCallbacks(start + minimum - now)) message = m_callbackQueue->tryRead();
      if (!message) {
        if (m_teardownDeferred.load()) return false;
        now = OsGetTimeCountMks();
        if (now >= start + minimum) break;
        message = waitForCallback(start + minimum - now);
      }
      if (message) dispatchDelivered(message);
    }
  }
  while (OsGetTimeCountMks() < start + maximum) {
    if (m_teardownDeferred.load() || m_callbacksDisabled.load()) return false;
    RTImessage* message = m_callbackQueue->tryRead();
    if (!message) message = takeArrived();
    if (!message) break;
    dispatchDelivered(message);
  }
  return callbacksPending();
}

// ---- switches ----

void LRC::checkConnectedJoined(std::unique_lock<std::mutex>& lock) const {
  if (!m_connected.load()) {
    lock.unlock();
    throw hlaapi::NotConnected(text(ltxt::NOT_CONNECTED));
  }
  if (!m_joined.load()) {
    lock.unlock();
    throw hlaapi::FederateNotExecutionMember(text(ltxt::NOT_JOINED));
  }
}

void LRC::enableCallbacks() {
  std::unique_lock<std::mutex> lock(m_stateMutex);
  if constexpr (kApi2000) checkConnectedJoined(lock);
  if (m_saving.load()) {
    lock.unlock();
    throw hlaapi::SaveInProgress(text(ltxt::SAVE_IN_PROGRESS));
  }
  if (m_restoring.load()) {
    lock.unlock();
    throw hlaapi::RestoreInProgress(text(ltxt::RESTORE_IN_PROGRESS));
  }
  m_callbacksDisabled = false;
  m_callbackQueue->enableReading();
}

void LRC::disableCallbacks() {
  std::unique_lock<std::mutex> lock(m_stateMutex);
  if constexpr (kApi2000) checkConnectedJoined(lock);
  if (m_saving.load()) {
    lock.unlock();
    throw hlaapi::SaveInProgress(text(ltxt::SAVE_IN_PROGRESS));
  }
  if (m_restoring.load()) {
    lock.unlock();
    throw hlaapi::RestoreInProgress(text(ltxt::RESTORE_IN_PROGRESS));
  }
  m_callbacksDisabled = true;
  m_callbackQueue->disableReading();
}

unsigned LRC::countQueuedCallbacks() const { return m_callbackQueue->getMsgCount(); }

// ---- dispatch of a queued message ----

bool LRC::dispatchCallback(RTImessage* message) {
  if (!message || !m_federateAmbassador) return true;
  const unsigned type = message->getType();
  if (!m_joined.load() && type != 4 && type != 12) return true;
  const auto noHandler = [&] {
    m_logger->logMessage("LRC.dispatchCallback", Logger::SEVERITY_ERROR, m_strings, ltxt::NO_HANDLER, type);
    return true;
  };
  if constexpr (kApi2000) {
    // The 2000 interface has no callback for multiple name reservations or for transportation
    // type changes and reports.
    if (type == 66 || type == 67 || type == 90 || type == 92 || type == 93 || type == 95) return noHandler();
  }
  const std::uint64_t start = m_statisticsLevel != 0 ? OsGetTimeCountMks() : 0;
  bool result = true;
  switch (type) {
    case 4:
      result = callbackConnectionLost(static_cast<MsgName*>(message));
      break;
    case 12:
      result = callbackReportFederationExecutions(static_cast<MsgNameList*>(message));
      break;
    case 19:
      result = callbackSyncpointAKN(static_cast<MsgRawData*>(message));
      break;
    case 20:
      result = callbackSyncpointAnnounced(static_cast<MsgRawData*>(message));
      break;
    case 22:
      result = callbackFedexSynchronized(static_cast<MsgRawData*>(message));
      break;
    case 24:
    case 29:
    case 30:
    case 33:
    case 35:
    case 36:
    case 37:
    case 39:
    case 43:
    case 44:
    case 47:
      result = dispatchSaveRestoreCallback(message);
      break;
    case 58:
    case 59:
    case 60:
    case 61: {
      DMmgrLRC* declarations = m_stack->declarationManager();
      if (!declarations) return true;
      auto* advisory = static_cast<MsgLong*>(message);
      if (type == 58)
        result = declarations->callbackStartRegistrationForObjectClass(advisory);
      else if (type == 59)
        result = declarations->callbackStopRegistrationForObjectClass(advisory);
      else if (type == 60)
        result = declarations->callbackTurnInteractionsOn(advisory);
      else
        result = declarations->callbackTurnInteractionsOff(advisory);
      break;
    }
    case 65:
    case 66:
    case 67:
    case 68:
    case 72:
    case 73:
    case 75:
    case 78:
    case 79:
    case 80:
    case 81:
    case 86:
    case 87:
    case 88:
    case 89:
    case 90:
    case 92:
    case 93:
    case 95:
    case 98:
    case 99:
    case 103:
    case 106:
    case 107:
    case 114:
    case 116:
    case 135:
    case 136: {
      // A manager already taken down delivers nothing.
      OMmgrLRC* objects = m_stack->objectManager();
      if (!objects) return true;
      result = dispatchObjectCallback(*objects, message);
      break;
    }
    case 119:
    case 121:
    case 124:
    case 127: {
      TimeMgrLRC* time = m_stack->timeManager();
      if (!time) return true;
      if (type == 119)
        result = time->callbackTimeRegulationEnabled(static_cast<MsgTimeValue*>(message));
      else if (type == 121)
        result = time->callbackTimeConstrainedEnabled(static_cast<MsgTimeValue*>(message));
      else if (type == 124)
        result = time->callbackTimeAdvanceGrant(static_cast<MsgTimeValue*>(message));
      else
        result = time->callbackRequestRetraction(static_cast<Msg2Long*>(message));
      break;
    }
    default:
      return noHandler();
  }
  if (m_statisticsLevel != 0) {
    const std::uint64_t end = OsGetTimeCountMks();
    const std::uint64_t elapsed = end > start ? end - start : 0;
    ++m_callbacksTimed;
    m_callbackTotal += elapsed;
    if (elapsed < m_callbackMinimum) m_callbackMinimum = elapsed;
    if (elapsed > m_callbackMaximum) m_callbackMaximum = elapsed;
    if (m_statisticsLevel == 2)
      m_logger->logMessage("LRC.dispatchCallback", Logger::SEVERITY_DEBUG, m_strings, ltxt::CALLBACK_DETAIL, type,
                           static_cast<unsigned long long>(start), static_cast<unsigned long long>(end),
                           static_cast<unsigned long long>(elapsed));
  }
  if (m_logger->getLogLevelFile() >= Logger::SEVERITY_DEBUG_2) {
    const std::wstring name = HLAServiceMapper::getHLAserviceName(m_serviceMapper.getHLAcallbackIDforMsg(type));
    m_logger->logMessageW("LRC.dispatchCallback", Logger::SEVERITY_DEBUG_2, m_strings, ltxt::CALLBACK_TRACE, type,
                         name.c_str(), countQueuedCallbacks());
  }
  return result;
}

bool LRC::dispatchObjectCallback(OMmgrLRC& objects, RTImessage* message) {
  switch (message->getType()) {
    case 65:
      return objects.callbackObjectInstanceNameReservationSucceeded(static_cast<MsgName*>(message));
    case 66:
    case 67:
      return objects.callbackMultipleObjectInstanceNameReservation(static_cast<MsgNameList*>(message));
    case 68:
      return objects.callbackObjectInstanceNameReservationFailed(static_cast<MsgName*>(message));
    case 72:
    case 73:
      return objects.callbackObjectInstanceDiscovered(static_cast<MsgRawData*>(message));
    case 75:
      return objects.callbackRemoveObjectInstance(static_cast<MsgDeleteObject*>(message));
    case 78:
      return objects.callbackTurnUpdatesOn(static_cast<MsgRawData*>(message));
    case 79:
      return objects.callbackTurnUpdatesOff(static_cast<MsgRawData*>(message));
    case 80:
      return objects.callbackAttributesInScope(static_cast<MsgRawData*>(message));
    case 81:
      return objects.callbackAttributesOutOfScope(static_cast<MsgRawData*>(message));
    case 86:
      return objects.callbackProvideAttributeValueUpdate(static_cast<MsgRawData*>(message));
    case 87:
    case 88:
      return objects.callbackReflectAttributeValues(static_cast<MsgAttributeValues*>(message));
    case 89:
      return objects.callbackReceiveInteraction(static_cast<MsgInteraction*>(message));
    case 90:
      return objects.callbackAttributeTransportationTypeChange(static_cast<MsgRawData*>(message));
    case 92:
      return objects.callbackReportAttributeTransportationType(static_cast<MsgRawData*>(message));
    case 93:
      return objects.callbackInteractionTransportationTypeChange(static_cast<Msg2Long*>(message));
    case 95:
      return objects.callbackReportInteractionTransportationType(static_cast<Msg2Long*>(message));
    case 98:
      return objects.callbackRequestAttributeOwnershipAssumption(static_cast<MsgRawData*>(message));
    case 99:
      return objects.callbackRequestDivestitureConfirmation(static_cast<MsgRawData*>(message));
    case 103:
      return objects.callbackAttributeOwnershipAcquisitionNotification(static_cast<MsgRawData*>(message));
    case 106:
      return objects.callbackAttributeOwnershipUnavailable(static_cast<MsgRawData*>(message));
    case 107:
      return objects.callbackRequestAttributeOwnershipRelease(static_cast<MsgRawData*>(message));
    case 114:
      return objects.callbackConfirmAttributeOwnershipAcquisitionCancellation(static_cast<MsgRawData*>(message));
    case 116:
      return objects.callbackInformAttributeOwnership(static_cast<MsgRawData*>(message));
    case 135:
      return objects.callbackProvideAttributeValueUpdateRS(static_cast<MsgRawData*>(message));
    case 136:
      return objects.callbackReceiveInteractionRS(static_cast<MsgInteraction*>(message));
    default:
      return true;
  }
}

bool LRC::callbackConnectionLost(MsgName* message) {
  const std::wstring& description = message->name;
  hlaapi::FederateAmbassador* ambassador = m_federateAmbassador;
  deliver(
      SID_connectionLost, [&] { federate::connectionLost(*ambassador, description); },
      [&] { return std::vector<std::wstring>{description}; });
  return true;
}

// ---- service and exception reports ----

void LRC::reportSuccessfulServiceInvocation(unsigned id, const std::vector<std::wstring>* arguments,
                                            const std::vector<std::wstring>* results) {
  if constexpr (kHasMom) {
    MOM_LRC* agent = m_mom.load();
    if (agent && serviceReporting())
      agent->reportServiceInvocation(static_cast<HLAServiceID>(id), true, arguments, results, nullptr);
  }
}

void LRC::reportExceptionOnServiceInvocation(unsigned id, const std::vector<std::wstring>* arguments,
                                             const hlaapi::Exception& exception) {
  const std::wstring what = exception.what();
  if constexpr (kHasMom) {
    if (MOM_LRC* agent = m_mom.load()) {
      if (serviceReporting())
        agent->reportServiceInvocation(static_cast<HLAServiceID>(id), false, arguments, nullptr, &what);
      if (exceptionReporting()) agent->reportException(static_cast<HLAServiceID>(id), what);
    }
  }
  if (id >= kFirstCallbackID) {
    const std::wstring name = HLAServiceMapper::getHLAserviceName(id);
    m_logger->logMessageW("LRC.reportExceptionOnServiceInvocation", Logger::SEVERITY_ERROR, m_strings,
                         ltxt::CALLBACK_EXCEPTION, name.c_str(), what.c_str());
  }
}

void LRC::reportFederateUnhandledEx(unsigned id) {
  const std::wstring name = HLAServiceMapper::getHLAserviceName(id);
  m_logger->logMessageW("LRC.reportFederateUnhandledEx", Logger::SEVERITY_UNCONDITIONAL, m_strings,
                       ltxt::CALLBACK_UNHANDLED, name.c_str());
}

}  // namespace zorv
