/*
 * Passes messages between threads through two lists guarded by one mutex: the main list in order
 * of arrival, and a delayed list sorted by due time. A writer adds under the lock and then posts
 * the event; a reader clears the event, looks for a message, and waits only if it finds none.
 * Message types held by the mask stay queued until their bits are removed. The queue owns a
 * message from a successful write or delay until a read hands it out. Contents can also be saved
 * to a byte block and restored from it.
 */
#include "messages/MsgQueue.h"

#include <pthread.h>
#include <time.h>

#include <cstring>
#include <new>
#include <string>

#include "messages/QueueLock.h"
#include "messages/RTImessageFactory.h"
#include "messages/WireFormat.h"
#include "runtime/Logger.h"
#include "zorv/strings/messages_strings.h"

namespace zorv {

namespace {

const char kSignature[8] = {'Q', 'u', 'e', 'S', 'A', 'V', 'E', '\0'};
// Eight bytes of signature, then the two 32-bit message counts at 8 and 12.
constexpr unsigned kHeadSize = 16;
constexpr unsigned kSenderSize = 5;
// Timed waits get the operating-system layer's margin.
constexpr std::uint64_t kWaitMargin = 10000;

// The downcast holds because only RTImessage objects are ever put into the lists.
RTImessage* asMessage(RTIlistItem* item) { return static_cast<RTImessage*>(item); }

// Counts a reader in for the whole of read(); the decrement is its last touch of the queue.
class ReaderScope {
 public:
  explicit ReaderScope(std::atomic<unsigned>& readers) : m_readers(readers) { m_readers.fetch_add(1); }
  ~ReaderScope() { m_readers.fetch_sub(1); }

 private:
  std::atomic<unsigned>& m_readers;
};

}  // namespace

MsgQueue* MsgQueue::create(const char* name, bool delaying) {
  std::string eventName, mutexName;
  if (name) {
    eventName = std::string(name) + ".ev";
    mutexName = std::string(name) + ".mx";
  }
  auto* queue = new (std::nothrow) MsgQueue(delaying);
  if (!queue) return nullptr;
  queue->m_event = OsCreateEvent(name ? eventName.c_str() : nullptr);
  // The mutex is tried only when the event exists. If either fails, the destructor closes just
  // what was created.
  queue->m_mutex = queue->m_event ? OsCreateMutex(name ? mutexName.c_str() : nullptr) : nullptr;
  if (!queue->m_event || !queue->m_mutex) {
    delete queue;
    return nullptr;
  }
  queue->m_queueDisabled = false;
  return queue;
}

MsgQueue::~MsgQueue() {
  // Set before the first post, so that a reader woken by it returns null and one just arriving
  // leaves without waiting.
  m_queueDisabled = true;
  if (m_event) {
    // A reader may sit in its wait or be just about to enter it: keep waking it until it
    // has left read().
    post();
    while (m_readers.load() != 0) {
      post();
      OsSleep(1);
    }
    // Closed only when no reader is left, since waitPosted uses the event's own mutex and
    // condition.
    OsCloseEvent(m_event);
  }
  if (m_mutex) OsCloseMutex(m_mutex);
  m_delayed.deleteAll();
  m_main.deleteAll();
}

void MsgQueue::post() {
  OsPostEvent(m_event);
  // After the change that the post announces: a reader that marked itself before looking either
  // saw the change or is woken here.
  if (m_asleepElsewhere.load() && m_wakeElsewhere) m_wakeElsewhere(m_wakeContext);
}

void MsgQueue::setWakeElsewhere(void (*wakeElsewhere)(void*), void* context) {
  // The context goes in first because post tests the function and then passes the context.
  m_wakeContext = context;
  m_wakeElsewhere = wakeElsewhere;
}

// Has to run before the reader looks at the lists; clearing after the look could wipe out the post
// for a message that arrived in between.
void MsgQueue::clearPosted() {
  pthread_mutex_lock(&m_event->mutex);
  m_event->posted = false;
  pthread_mutex_unlock(&m_event->mutex);
}

void MsgQueue::waitPosted(std::uint64_t timeout) {
  // Unlike a plain event wait, a post made after clearPosted is never lost, so a write that
  // lands between the reader's check and its wait still wakes it.
  pthread_mutex_lock(&m_event->mutex);
  // 0 waits without limit. The loops here test the flag again because a condition wait may return
  // without a post.
  if (timeout == 0) {
    while (!m_event->posted) pthread_cond_wait(&m_event->cond, &m_event->mutex);
  } else {
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // The timeout is in microseconds. With 2500000 and tv_nsec at 600000000 the sum is 3110000000
    // ns, so 3 seconds are carried and 110000000 ns remain. A fixed deadline keeps repeated waits
    // within the one limit.
    std::uint64_t ns = static_cast<std::uint64_t>(deadline.tv_nsec) + (timeout + kWaitMargin) * 1000u;
    deadline.tv_sec += static_cast<time_t>(ns / 1000000000u);
    deadline.tv_nsec = static_cast<long>(ns % 1000000000u);
    while (!m_event->posted)
      if (pthread_cond_timedwait(&m_event->cond, &m_event->mutex, &deadline) != 0) break;
  }
  m_event->posted = false;
  pthread_mutex_unlock(&m_event->mutex);
}

// On false the message was not queued and still belongs to the caller.
bool MsgQueue::write(RTImessage* message) {
  if (!message || m_queueDisabled) return false;
  bool wake;
  {
    QueueLock hold(m_mutex);
    // Looked at again under the lock, as disableQueue may have emptied the list since the first
    // test.
    if (m_queueDisabled) return false;
    m_main.add(message);
    // Mirrors the list's count so that readers can see an empty list without taking the lock.
    m_count = m_main.count();
    // Decided while the lock is held: once it is released, a reader may take the message and
    // delete it. A held message wakes nobody; removeFromMask posts for it later.
    wake = !isMasked(message);
  }
  if (wake && !m_readingDisabled) post();
  return true;
}

bool MsgQueue::delay(RTImessage* message) {
  if (!message || m_queueDisabled || !m_delaying) return false;
  QueueLock hold(m_mutex);
  // Searches from the end for the last message not due later than this one. Equal due times keep
  // their order of arrival: with 10, 20, 20, 30 queued, a new 20 goes in before the 30.
  RTIlistItem* after = m_delayed.getLast();
  while (after && asMessage(after)->dueTime > message->dueTime) after = after->m_prev;
  m_delayed.insertAfter(message, after);
  return true;
}

bool MsgQueue::delayToLastTSO(RTImessage* message) {
  if (!message || m_queueDisabled || !m_delaying) return false;
  QueueLock hold(m_mutex);
  RTIlistItem* tso = m_delayed.getLast();
  while (tso && !asMessage(tso)->isTSO()) tso = tso->m_prev;
  if (!tso) return false;
  // Borrowing the due time keeps the list sorted. With a TSO message due at 50 and another message
  // at 70, the new one gets 50 and lands between them. Without any TSO message the call fails and
  // the caller keeps the message.
  message->dueTime = asMessage(tso)->dueTime;
  m_delayed.insertAfter(message, tso);
  return true;
}

void MsgQueue::disableReading() {
  QueueLock hold(m_mutex);
  m_readingDisabled = true;
}

void MsgQueue::enableReading() {
  {
    QueueLock hold(m_mutex);
    m_readingDisabled = false;
  }
  // write does not post while reading is disabled, so messages that came in meanwhile are
  // announced here. The lock is released first because hasReadyToDeliver takes it itself.
  if (hasReadyToDeliver()) post();
}

void MsgQueue::enableQueue() {
  QueueLock hold(m_mutex);
  m_queueDisabled = false;
}

// The caller must hold the queue lock; the count is reset together with the list.
void MsgQueue::deleteMain() {
  m_main.deleteAll();
  m_count = 0;
}

// Deletes the main list's messages and lifts the mask, but keeps the delayed ones. The post gets a
// waiting reader out, which then sees the flag and returns null.
void MsgQueue::disableQueue() {
  {
    QueueLock hold(m_mutex);
    m_queueDisabled = true;
    deleteMain();
    m_mask = 0;
  }
  post();
}

unsigned MsgQueue::addToMask(unsigned bits) {
  QueueLock hold(m_mutex);
  m_mask = m_mask.load() | bits;
  return m_mask;
}

unsigned MsgQueue::removeFromMask(unsigned bits) {
  unsigned mask;
  {
    QueueLock hold(m_mutex);
    m_mask = m_mask.load() & ~bits;
    // Copied under the lock, so the result is the mask this call produced even if another thread
    // changes it right after.
    mask = m_mask;
  }
  // Messages held back until now may be deliverable: wake a waiting reader for them.
  if (hasReadyToDeliver()) post();
  return mask;
}

void MsgQueue::clear() {
  QueueLock hold(m_mutex);
  deleteMain();
  m_delayed.deleteAll();
}

// The predicate runs with the queue lock held, which keeps writers and readers waiting for as long
// as it takes.
unsigned MsgQueue::dropIf(const std::function<bool(const RTImessage&)>& drop, bool delayedOnly) {
  unsigned dropped = 0;
  QueueLock hold(m_mutex);
  for (RTIlist* list : {&m_main, &m_delayed}) {
    if (delayedOnly && list == &m_main) continue;
    for (RTIlistItem* item = list->getFirst(); item;) {
      // Fetched before the item may be deleted.
      RTIlistItem* next = item->m_next;
      if (drop(*asMessage(item))) {
        list->remove(item);
        delete item;
        ++dropped;
      }
      item = next;
    }
  }
  m_count = m_main.count();
  return dropped;
}

bool MsgQueue::hasDelayedReadyToDeliver() {
  if (!m_delaying) return false;
  // The delayed list may be emptied by another thread (dropIf, clear).
  QueueLock hold(m_mutex);
  RTIlistItem* first = m_delayed.getFirst();
  // As tryReadDelayed takes it: a held message is not ready.
  return first && asMessage(first)->dueTime <= OsGetTimeCountMks() && !isMasked(asMessage(first));
}

bool MsgQueue::hasReadyToDeliver() {
  if (m_readingDisabled) return false;
  // The cheap answers come first; the main list is walked under the lock only when it has messages
  // and some types are held.
  if (hasDelayedReadyToDeliver()) return true;
  if (m_count.load() == 0) return false;
  if (m_mask.load() == 0) return true;
  QueueLock hold(m_mutex);
  for (RTIlistItem* item = m_main.getFirst(); item; item = item->m_next)
    if (!isMasked(asMessage(item))) return true;
  return false;
}

RTImessage* MsgQueue::tryReadDelayed() {
  if (!m_delaying) return nullptr;
  QueueLock hold(m_mutex);
  RTIlistItem* first = m_delayed.getFirst();
  // Only the first message counts: if it is not due, no later one is, and if it is held, those
  // behind it wait too.
  if (!first || asMessage(first)->dueTime > OsGetTimeCountMks() || isMasked(asMessage(first))) return nullptr;
  m_delayed.remove(first);
  return asMessage(first);
}

RTImessage* MsgQueue::tryRead() {
  if (m_readingDisabled) return nullptr;
  // A due delayed message goes ahead of the main list.
  if (RTImessage* delayed = tryReadDelayed()) return delayed;
  if (m_count.load() == 0) return nullptr;
  QueueLock hold(m_mutex);
  if (m_readingDisabled) return nullptr;
  RTIlistItem* item = m_main.getFirst();
  // Held messages keep their place while later ones overtake them: with A held and B not, B is
  // returned and A stays first.
  if (m_mask.load() != 0)
    while (item && isMasked(asMessage(item))) item = item->m_next;
  if (!item) return nullptr;
  m_main.remove(item);
  m_count = m_main.count();
  return asMessage(item);
}

unsigned MsgQueue::timeoutToFirstDelayed() {
  if (!m_delaying) return 0;
  QueueLock hold(m_mutex);
  RTIlistItem* first = m_delayed.getFirst();
  // A held message sets no limit, since it could not be read when it falls due.
  if (!first || isMasked(asMessage(first))) return 0;
  std::uint64_t now = OsGetTimeCountMks();
  std::uint64_t due = asMessage(first)->dueTime;
  if (due <= now) return 0;
  std::uint64_t wait = due - now;
  return wait > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(wait);
}

// Waits at most once, so null can come back before the timeout, for instance when another reader
// took the message.
RTImessage* MsgQueue::read(unsigned timeout, bool (*endEarly)(const void*), const void* context) {
  // Counted in before the flag is tested: either the destructor sees this reader and waits for it,
  // or the reader sees the flag and leaves.
  ReaderScope reading(m_readers);
  if (m_queueDisabled) return nullptr;
  clearPosted();
  // Ends the call without a wait, yet still hands out a message that is ready.
  if (endEarly && endEarly(context)) return m_readingDisabled ? nullptr : tryRead();
  if (m_readingDisabled) {
    waitPosted(timeout);
  } else {
    if (hasReadyToDeliver()) return tryRead();
    unsigned wait = timeout;
    if (m_delaying) {
      // A delayed message falling due ends the wait; no limit (0) is longer than any due time.
      unsigned due = timeoutToFirstDelayed();
      // With a timeout of 5000 and a message due in 2000 the wait is 2000; with a timeout of 1000
      // it stays 1000.
      if (due != 0 && (timeout == 0 || due <= timeout)) wait = due;
    }
    waitPosted(wait);
  }
  // Both flags may have changed during the wait.
  if (m_readingDisabled || m_queueDisabled) return nullptr;
  return tryRead();
}

unsigned MsgQueue::savedSize() const {
  QueueLock hold(m_mutex);
  unsigned long long size = kHeadSize;
  for (const RTIlist* list : {&m_main, &m_delayed})
    for (RTIlistItem* item = list->getFirst(); item; item = item->m_next)
      size += kSenderSize + 4 + asMessage(item)->packedSize();
  // Capped at the largest signed value so that the negated size from save still reads as negative.
  return size > 0x7FFFFFFFull ? 0x7FFFFFFFu : static_cast<unsigned>(size);
}

unsigned MsgQueue::save(void* out, unsigned capacity) const {
  unsigned size = savedSize();
  // A needed size of 94 with a capacity of 50 returns 4294967202, or -94 as a signed int.
  if (!out || size > capacity) return 0u - size;
  char* p = static_cast<char*>(out);
  std::memcpy(p, kSignature, sizeof kSignature);
  QueueLock hold(m_mutex);
  wire::put32(p + 8, m_main.count());
  wire::put32(p + 12, m_delayed.count());
  unsigned long long at = kHeadSize;
  for (const RTIlist* list : {&m_main, &m_delayed}) {
    for (RTIlistItem* item = list->getFirst(); item; item = item->m_next) {
      RTImessage* message = asMessage(item);
      unsigned length = message->packedSize();
      const char* bytes = message->pack();
      // savedSize released the lock before this one was taken, so the lists may have grown.
      // Checking against the measured size keeps the copy inside the buffer.
      if (!bytes || at + kSenderSize + 4 + length > size) return 0;
      message->getSender().encode(p + at, kSenderSize);
      wire::put32(p + at + kSenderSize, length);
      std::memcpy(p + at + kSenderSize + 4, bytes, length);
      at += kSenderSize + 4 + length;
    }
  }
  // A shorter result means the lists shrank in between, and the block is reported as failed.
  return at == size ? size : 0;
}

unsigned MsgQueue::restore(const void* in, unsigned length, RTImessageFactory* factory, Logger* logger,
                           ResourceManager* resources) {
  QueueLock hold(m_mutex);
  // The old contents go first, even when the block is then refused.
  deleteMain();
  m_delayed.deleteAll();
  const char* p = static_cast<const char*>(in);
  if (!p || length < sizeof kSignature || std::memcmp(p, kSignature, sizeof kSignature) != 0) {
    if (logger)
      logger->logMessage("MsgQueue.restore", Logger::SEVERITY_ERROR, resources,
                         txt::messages::SAVE_BLOCK_BAD_SIGNATURE);
    return 0;
  }
  if (length < kHeadSize || !factory) return 0;
  unsigned counts[2] = {wire::get32(p + 8), wire::get32(p + 12)};
  RTIlist* lists[2] = {&m_main, &m_delayed};
  unsigned long long at = kHeadSize;
  for (int l = 0; l < 2; ++l) {
    // Records are read in the order save wrote them, main list first. On a bad record the call
    // returns 0, and messages rebuilt before it stay queued.
    for (unsigned i = 0; i < counts[l]; ++i) {
      libtransport::sAbonentID_t sender;
      if (sender.decode(p + at, static_cast<unsigned>(length - at)) == 0) return 0;
      at += kSenderSize;
      if (at + 4 > length) return 0;
      unsigned size = wire::get32(p + at);
      at += 4;
      // The position is 64 bits wide, so a huge stored size cannot wrap past this test.
      if (at + size > length) return 0;
      RTImessage* message = factory->rebuildSaved(const_cast<char*>(p + at), size, sender);
      if (!message) return 0;
      at += size;
      lists[l]->add(message);
      if (l == 0) m_count = m_main.count();
    }
  }
  // The bytes used, which can be fewer than were passed in; an empty queue's block gives 16.
  return static_cast<unsigned>(at);
}

}  // namespace zorv
