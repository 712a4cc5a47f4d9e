/*
 * Keeps messages sorted by logical time, releases them by time, type or retraction handle, and
 * turns the queue into a byte block and back. The reads unlink messages and append them to the
 * caller's list, which then holds them; whatever stays is deleted by clear. The minimum is no copy
 * but points at the time object of the first message, so refreshMinimum must follow a removal, and
 * it brings the atomic count in line too. Restoring goes through the same sorted insert as
 * writing.
 */
#include "messages/TSmsgQueue.h"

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
constexpr unsigned kHeadSize = 12;
constexpr unsigned kSenderSize = 5;

TSmessage* asMessage(RTIlistItem* item) { return static_cast<TSmessage*>(item); }

}  // namespace

TSmsgQueue* TSmsgQueue::create(const char* name) {
  std::string mutexName = name ? std::string(name) + ".mx" : std::string();
  auto* queue = new (std::nothrow) TSmsgQueue;
  if (!queue) return nullptr;
  // A queue named "q" gets the mutex "q.mx"; without a name the mutex has none either.
  queue->m_mutex = OsCreateMutex(name ? mutexName.c_str() : nullptr);
  if (!queue->m_mutex) {
    delete queue;
    return nullptr;
  }
  return queue;
}

TSmsgQueue::~TSmsgQueue() {
  if (m_mutex) OsCloseMutex(m_mutex);
  clear();
}

// The caller holds the mutex and has made sure that the message has a time object. With 5, 7, 7, 9
// queued, a new 7 steps back over the 9 and lands behind the second 7, which keeps equal times in
// arrival order. Running off the front means the message is the new first, so the minimum changes.
void TSmsgQueue::insert(TSmessage* message) {
  const hlaapi::LogicalTime& time = *message->getLogicalTime();
  // From the tail: queues mostly grow in time order.
  RTIlistItem* after = m_list.getLast();
  while (after && !(time >= *asMessage(after)->getLogicalTime())) after = after->m_prev;
  m_list.insertAfter(message, after);
  if (!after) m_minimum = message->getLogicalTime();
  m_count = m_list.count();
}

bool TSmsgQueue::write(TSmessage* message) {
  if (!message || !message->isTimeValid() || !message->getLogicalTime()) return false;
  QueueLock hold(m_mutex);
  insert(message);
  return true;
}

void TSmsgQueue::refreshMinimum() {
  RTIlistItem* first = m_list.getFirst();
  m_minimum = first ? asMessage(first)->getLogicalTime() : nullptr;
  m_count = m_list.count();
}

template <typename Match>
unsigned TSmsgQueue::moveMatching(RTIlist* out, Match match) {
  unsigned moved = 0;
  RTIlistItem* item = m_list.getFirst();
  while (item) {
    // Taken before the move, since adding the item to the other list relinks it.
    RTIlistItem* next = item->m_next;
    if (match(asMessage(item))) {
      m_list.remove(item);
      out->add(item);
      ++moved;
    }
    item = next;
  }
  if (moved) refreshMinimum();
  return moved;
}

unsigned TSmsgQueue::readAllTimeLessOrEqual(const hlaapi::LogicalTime* limit, RTIlist* out) {
  // Tested before the mutex is taken, through the atomic count. An empty queue therefore returns 0
  // and leaves the output list as it was, earlier messages included.
  if (isEmpty() || !out || !limit) return 0;
  QueueLock hold(m_mutex);
  out->deleteAll();
  unsigned moved = 0;
  while (RTIlistItem* first = m_list.getFirst()) {
    // The list ascends, so the first later message ends the search. With 3, 7, 9 and a limit of 7,
    // two messages move.
    if (!(*limit >= *asMessage(first)->getLogicalTime())) break;
    m_list.remove(first);
    out->add(first);
    ++moved;
  }
  if (moved) refreshMinimum();
  return moved;
}

unsigned TSmsgQueue::readMinTimeMessages(const hlaapi::LogicalTime* limit, RTIlist* out, bool inclusive) {
  if (isEmpty() || !out || !limit) return 0;
  QueueLock hold(m_mutex);
  out->deleteAll();
  if (!m_minimum) return 0;
  // With 4, 4, 6 and a limit of 4, the inclusive read moves both messages of time 4 and the
  // exclusive one moves none.
  bool releasable = inclusive ? *m_minimum <= *limit : *m_minimum < *limit;
  if (!releasable) return 0;
  // Stays usable during the loop because the moved messages live on in the output list; m_minimum
  // itself is renewed only afterwards.
  const hlaapi::LogicalTime* minimum = m_minimum;
  unsigned moved = 0;
  // Compare against the first message's time before it moves: the minimum points into it.
  while (RTIlistItem* first = m_list.getFirst()) {
    if (!(*asMessage(first)->getLogicalTime() == *minimum)) break;
    m_list.remove(first);
    out->add(first);
    ++moved;
  }
  if (moved) refreshMinimum();
  return moved;
}

unsigned TSmsgQueue::readAllWithId(unsigned type, RTIlist* out) {
  if (isEmpty() || !out) return 0;
  QueueLock hold(m_mutex);
  out->deleteAll();
  return moveMatching(out, [type](TSmessage* m) { return m->getType() == type; });
}

unsigned TSmsgQueue::readAllWithRetractionId(unsigned long long handle, RTIlist* out) {
  if (isEmpty() || !out) return 0;
  QueueLock hold(m_mutex);
  out->deleteAll();
  // A message that is not time-stamp ordered reports handle 0, so asking for 0 matches those.
  return moveMatching(out, [handle](TSmessage* m) { return m->getRetractHandle() == handle; });
}

unsigned TSmsgQueue::readAll(RTIlist* out) {
  if (isEmpty() || !out) return 0;
  QueueLock hold(m_mutex);
  out->deleteAll();
  return moveMatching(out, [](TSmessage*) { return true; });
}

TSmessage* TSmsgQueue::getNextMsg(const TSmessage* message) const {
  if (isEmpty()) return nullptr;
  QueueLock hold(m_mutex);
  return asMessage(m_list.getNext(message));
}

// The destructor calls this after closing the mutex and restore calls it while holding it, so it
// must not lock.
void TSmsgQueue::clear() {
  m_list.deleteAll();
  m_minimum = nullptr;
  m_count = 0;
}

unsigned TSmsgQueue::savedSize() const {
  QueueLock hold(m_mutex);
  unsigned long long size = kHeadSize;
  for (RTIlistItem* item = m_list.getFirst(); item; item = item->m_next)
    size += kSenderSize + 4 + asMessage(item)->packedSize();
  // The cap keeps the size within 31 bits, so that the negated size save returns is negative when
  // read as a signed number. Packed messages of 40 and 60 bytes need 12 + 49 + 69 = 130.
  return size > 0x7FFFFFFFull ? 0x7FFFFFFFu : static_cast<unsigned>(size);
}

unsigned TSmsgQueue::save(void* out, unsigned capacity) const {
  // Measured under a separate hold of the mutex, so the queue can change before the writing
  // starts. The bound in the loop catches growth and the final comparison catches shrinkage; both
  // give 0.
  unsigned size = savedSize();
  if (!out || size > capacity) return 0u - size;
  char* p = static_cast<char*>(out);
  std::memcpy(p, kSignature, sizeof kSignature);
  QueueLock hold(m_mutex);
  wire::put32(p + 8, m_list.count());
  unsigned long long at = kHeadSize;
  for (RTIlistItem* item = m_list.getFirst(); item; item = item->m_next) {
    TSmessage* message = asMessage(item);
    unsigned length = message->packedSize();
    // Writes the current header into the message's buffer, so the saved bytes carry the time and
    // handle it has now.
    const char* bytes = message->pack();
    if (!bytes || at + kSenderSize + 4 + length > size) return 0;
    message->getSender().encode(p + at, kSenderSize);
    wire::put32(p + at + kSenderSize, length);
    std::memcpy(p + at + kSenderSize + 4, bytes, length);
    at += kSenderSize + 4 + length;
  }
  return at == size ? size : 0;
}

unsigned TSmsgQueue::restore(const void* in, unsigned length, RTImessageFactory* factory,
                             hlaapi::LogicalTimeFactory* timeFactory, Logger* logger, ResourceManager* resources) {
  QueueLock hold(m_mutex);
  clear();
  const char* p = static_cast<const char*>(in);
  if (!p || length < sizeof kSignature || std::memcmp(p, kSignature, sizeof kSignature) != 0) {
    if (logger)
      logger->logMessage("TSmsgQueue.restore", Logger::SEVERITY_ERROR, resources,
                         txt::messages::SAVE_BLOCK_BAD_SIGNATURE);
    return 0;
  }
  if (length < kHeadSize) return 0;
  unsigned count = wire::get32(p + 8);
  // An empty queue's block is complete with its head, so it needs no factory.
  if (count == 0) return kHeadSize;
  if (!factory) return 0;
  unsigned long long at = kHeadSize;
  for (unsigned i = 0; i < count; ++i) {
    libtransport::sAbonentID_t sender;
    // The offset never exceeds the length here, as each step before was checked, so the
    // subtraction cannot wrap.
    if (sender.decode(p + at, static_cast<unsigned>(length - at)) == 0) return 0;
    at += kSenderSize;
    if (at + 4 > length) return 0;
    unsigned size = wire::get32(p + at);
    at += 4;
    if (at + size > length) return 0;
    RTImessage* rebuilt = factory->rebuildSaved(const_cast<char*>(p + at), size, sender);
    if (!rebuilt) return 0;
    at += size;
    // Only the time-stamped classes can stand in this queue.
    auto* message = dynamic_cast<TSmessage*>(rebuilt);
    // A rebuilt message has its time only as bytes, while insert compares time objects, so the
    // time must be decoded first.
    if (!message || !message->restoreLogicalTime(timeFactory) || !message->getLogicalTime()) {
      delete rebuilt;
      return 0;
    }
    insert(message);
  }
  // May be less than length: bytes after the last record are not read.
  return static_cast<unsigned>(at);
}

}  // namespace zorv
