#pragma once
// The federate's callback queue: messages wait here in arrival order until callback delivery
// takes them. Messages can be held back by their callback flags or their kind (the mask, tested
// against RTImessage::getHoldFlags), delivery can be stopped (reading disabled) and the queue
// switched off (disabled); a second list keeps delayed messages in due-time order until they
// become due.
#include <atomic>
#include <functional>

#include "messages/RTImessage.h"
#include "runtime/RTIlist.h"
#include "runtime/linux_gates.h"

class Logger;

namespace zorv {

class RTImessageFactory;
class ResourceManager;

class MsgQueue {
 public:
  // Null when the event or the mutex cannot be made. A new queue is enabled, reading is
  // enabled and the mask is 0.
  static MsgQueue* create(const char* name, bool delaying);
  // Wakes a waiting reader and waits until it has left before anything is freed.
  ~MsgQueue();
  MsgQueue(const MsgQueue&) = delete;
  MsgQueue& operator=(const MsgQueue&) = delete;

  // False (the message stays the caller's) for none or while the queue is disabled;
  // otherwise the queue owns the message.
  bool write(RTImessage* message);
  // Into the delayed list by due time; used by the delivering thread only.
  bool delay(RTImessage* message);
  // Right after the last time-stamp-ordered delayed message, with its due time; false (not
  // taken) when there is none.
  bool delayToLastTSO(RTImessage* message);

  bool isEmpty() const { return m_count.load() == 0; }
  unsigned getMsgCount() const { return m_count.load(); }
  unsigned getDelayedCount() const { return m_delayed.count(); }
  // Threads inside read().
  unsigned getReaderCount() const { return m_readers.load(); }

  bool isReadingDisabled() const { return m_readingDisabled.load(); }
  void disableReading();
  void enableReading();
  bool isQueueDisabled() const { return m_queueDisabled.load(); }
  void enableQueue();
  // Deletes every message of the main list and clears the mask; the delayed list stays.
  void disableQueue();
  unsigned addToMask(unsigned bits);
  unsigned removeFromMask(unsigned bits);
  unsigned getMask() const { return m_mask.load(); }
  void clear();
  // Deletes every message, waiting (unless delayedOnly) or delayed, that `drop` picks; returns
  // how many went.
  unsigned dropIf(const std::function<bool(const RTImessage&)>& drop, bool delayedOnly = false);

  bool hasDelayedReadyToDeliver();
  bool hasReadyToDeliver();
  RTImessage* tryReadDelayed();
  RTImessage* tryRead();
  unsigned timeoutToFirstDelayed();
  // Microseconds, 0 for no limit. The message returned belongs to the caller. With `endEarly`,
  // a wait also ends (with what is ready, if anything) once it holds: it is asked after posts
  // made before the call are forgotten, so whoever makes it hold and then posts (wake) is heard.
  RTImessage* read(unsigned timeout, bool (*endEarly)(const void*) = nullptr, const void* context = nullptr);
  // Ends a wait in read() now, or the next one when none is waiting.
  void wake() { post(); }

  // A reader may wait for this queue while asleep elsewhere (on the transport's rings); it marks
  // itself asleep there, then looks at the queue, then sleeps. While it is marked, a post also
  // calls `wakeElsewhere`.
  void setWakeElsewhere(void (*wakeElsewhere)(void*), void* context);
  void markAsleepElsewhere(bool asleep) { m_asleepElsewhere.store(asleep); }

  unsigned savedSize() const;
  // Bytes written, or the needed size negated when capacity is too small.
  unsigned save(void* out, unsigned capacity) const;
  // Bytes consumed, 0 on failure (the messages restored so far stay queued).
  unsigned restore(const void* in, unsigned length, RTImessageFactory* factory, Logger* logger,
                   ResourceManager* resources);

 private:
  explicit MsgQueue(bool delaying) : m_delaying(delaying) {}
  bool isMasked(const RTImessage* message) const { return (m_mask.load() & message->getHoldFlags()) != 0; }
  void post();
  // Forgets posts made before; a post after it ends the next wait.
  void clearPosted();
  void waitPosted(std::uint64_t timeout);
  void deleteMain();

  const bool m_delaying;
  std::atomic<bool> m_queueDisabled{true};
  std::atomic<bool> m_readingDisabled{false};
  std::atomic<unsigned> m_mask{0};
  RTIlist m_main;
  RTIlist m_delayed;
  std::atomic<unsigned> m_count{0};
  EVENT_CB* m_event = nullptr;
  OsMutex* m_mutex = nullptr;
  std::atomic<unsigned> m_readers{0};
  std::atomic<bool> m_asleepElsewhere{false};
  void (*m_wakeElsewhere)(void*) = nullptr;
  void* m_wakeContext = nullptr;
};

}  // namespace zorv
