/*
 * Takes messages out of a mapped ring, either copied into the caller's buffer or handed out in
 * place. A read first serves what is left in a private batch; a copying read then tries one short
 * hold of the header mutex, and failing that a full transaction checks the frame head before the
 * body is touched. While the ring is held, short frames that follow are moved into the batch, so
 * that later reads need not touch the ring. A message handed out in place blocks further reads
 * until removeMessage ends it. Damage found inside a transaction empties the whole ring, since the
 * next frame can be found only through an intact head.
 */
#include "transport/RingReader.h"

#include <cfloat>
#include <cstring>

#include "transport/AddressMap.h"
#include "transport/TransportUtilities.h"
#include "zorv/strings/transport_strings.h"

namespace txt = zorv::txt::transport;

namespace libtransport {

namespace {
const char* const kGetSource = "libtransport.TransportQueue.getMessage";
const char* const kGetPtrSource = "libtransport.TransportQueue.getMessagePtr";
const char* const kRemoveSource = "libtransport.TransportQueue.removeMessage";

// The delivery a frame was written with, and its mark.
std::uint32_t deliveryOf(const sFrameHead_t& head) {
  // Any value but 1 counts as best effort, and the marks byte is then not looked at.
  if (head.reliable != 1) return DT_BEST_EFFORT;
  return (head.marks & kOrdersTimeMark) != 0 ? DT_RELIABLE | DT_ORDERS_TIME : DT_RELIABLE;
}
}  // namespace

RingReader::RingReader(RingAccess& ring) : m_ring(ring) {}

// Clears more than the figures: messages waiting in the batch are forgotten too, and the ring has
// already counted them as read, so it cannot deliver them again. FLT_MAX makes the first measured
// duration the shortest.
void RingReader::resetStatistics() {
  m_gets = 0;
  m_readCount = 0;
  m_longest = 0;
  m_shortest = FLT_MAX;
  m_mean = 0;
  m_taken = false;
  m_takenHeld = false;
  m_held.clear();
  m_heldNext = 0;
  m_batchUsed = 0;
  m_heldBack.store(0, std::memory_order_release);
}

// Moves past the oldest held message. Batch memory is not reused piecemeal: only when the last
// message has gone do the list and the byte count start again at 0. With three held, the first pop
// publishes 2 left; the third finds the index equal to the size, clears the list and publishes 0.
void RingReader::popHeld() {
  if (++m_heldNext == m_held.size()) {
    m_held.clear();
    m_heldNext = 0;
    m_batchUsed = 0;
  }
  m_heldBack.store(static_cast<std::uint32_t>(m_held.size() - m_heldNext), std::memory_order_release);
}

std::uint32_t RingReader::getMessage(void* buffer, std::uint32_t& length, std::uint32_t& delivery,
                                     sAbonentID_t& sender, std::uint32_t bufferSize, std::uint32_t timeout) {
  if (!m_ring.isOpen()) return RC_NOT_OPEN;
  std::uint32_t result = get(buffer, length, delivery, sender, bufferSize, timeout);
  m_ring.trace(kGetSource, result);
  // The message record needs sender and delivery, which are filled in only on success.
  if (result == RC_SUCCESS) m_ring.traceMessage(kGetSource, length, sender, delivery);
  return result;
}

std::uint32_t RingReader::get(void* buffer, std::uint32_t& length, std::uint32_t& delivery, sAbonentID_t& sender,
                              std::uint32_t bufferSize, std::uint32_t timeout) {
  // A message taken in place keeps the ring busy; waiting for it here would wait for ourselves.
  if (m_taken) return RC_NOT_OPEN;
  // Held messages left the ring before anything that is still in it, so serving them first keeps
  // the order of arrival.
  if (const Held* held = nextHeld()) {
    length = held->length;
    // The length is already set, so the caller learns the size it needs, and the message stays in
    // the batch for another try.
    if (bufferSize < length || (length && !buffer)) return RC_NO_ROOM;
    if (length) std::memcpy(buffer, m_batch.get() + held->offset, length);
    delivery = held->delivery;
    sender = held->sender;
    popHeld();
    return RC_SUCCESS;
  }
  std::uint32_t result = RC_SUCCESS;
  // False means that no message was consumed, and the read starts afresh as a transaction that can
  // wait; true means that result is final, even if it is an error.
  if (readHeld(buffer, length, delivery, sender, bufferSize, result)) return result;
  sFrameHead_t head;
  std::uint32_t position = 0;
  std::uint32_t rc = beginReadingMessage(head, position, timeout);
  if (rc != RC_SUCCESS) return rc;
  length = head.length;
  if (bufferSize < length || (length && !buffer)) {
    // The transaction must be ended here too, or the ring would stay busy. It ends without
    // consumeFrame, so the frame still lies at the read position and still counts as pending.
    m_reading = false;
    std::uint32_t c = m_ring.completeTransaction(QA_BEGIN_READ);
    return c ? c : RC_NO_ROOM;
  }
  if (m_ring.header()->state == QS_LONG_PART_READY) {
    rc = readLongMessageBody(position, static_cast<unsigned char*>(buffer), length, timeout);
    if (rc != RC_SUCCESS) return rc;
  } else {
    position = m_ring.copyOut(position, buffer, length);
  }
  delivery = deliveryOf(head);
  sender = loadAbonentID(head.sender);
  // The time mark is masked out, so marked messages are counted under plain reliable delivery.
  if (m_ring.map()) m_ring.map()->updateRecvStats(sender.local, length, m_ring.queueType(), delivery & ~DT_ORDERS_TIME);
  return endReadingMessage(position, length);
}

std::uint32_t RingReader::getMessagePtr(unsigned char*& data, std::uint32_t& length, std::uint32_t& delivery,
                                        sAbonentID_t& sender, std::uint32_t timeout) {
  if (!m_ring.isOpen()) return RC_NOT_OPEN;
  std::uint32_t result = getPtr(data, length, delivery, sender, timeout);
  m_ring.trace(kGetPtrSource, result);
  if (result == RC_SUCCESS) m_ring.traceMessage(kGetPtrSource, length, sender, delivery);
  return result;
}

// Hands out a pointer instead of a copy. It points into the batch, into m_longMessage or straight
// into the ring, and the caller must be done with the data before removeMessage, which frees the
// place for reuse.
std::uint32_t RingReader::getPtr(unsigned char*& data, std::uint32_t& length, std::uint32_t& delivery,
                                 sAbonentID_t& sender, std::uint32_t timeout) {
  if (m_taken) return RC_NOT_OPEN;
  std::uint32_t owner = m_ring.ownerType();
  // Daemon frames may cross the end of the data area and cannot be handed out in place.
  if (owner != AT_LRC && owner != AT_CRC && owner != AT_OTHER) return RC_EXISTS;
  if (const Held* held = nextHeld()) {
    data = m_batch.get() + held->offset;
    length = held->length;
    delivery = held->delivery;
    sender = held->sender;
    m_taken = true;
    m_takenHeld = true;
    return RC_SUCCESS;
  }
  sFrameHead_t head;
  std::uint32_t position = 0;
  std::uint32_t rc = beginReadingMessage(head, position, timeout);
  if (rc != RC_SUCCESS) return rc;
  length = head.length;
  delivery = deliveryOf(head);
  sender = loadAbonentID(head.sender);
  if (m_ring.map()) m_ring.map()->updateRecvStats(sender.local, length, m_ring.queueType(), delivery & ~DT_ORDERS_TIME);
  std::uint32_t end;
  if (m_ring.header()->state == QS_LONG_PART_READY) {
    // The parts of a long message follow each other through the same data area, so the message
    // never lies there whole and is put together in private memory.
    m_longMessage.resize(length);
    rc = readLongMessageBody(position, m_longMessage.data(), length, timeout);
    if (rc != RC_SUCCESS) return rc;
    data = m_longMessage.data();
    end = position;
  } else {
    // allowedLength has kept the frame within the data area, so position plus length cannot pass
    // its end and the payload is contiguous.
    data = m_ring.data() + position;
    end = position + length;
  }
  // The transaction stays open on purpose: it keeps writers from overwriting the payload while the
  // caller uses it. The end and length are kept for removeMessage to consume the frame with.
  m_taken = true;
  m_takenHeld = false;
  m_takenEnd = end;
  m_takenLength = length;
  return RC_SUCCESS;
}

// Ends what getMessagePtr began. A held message has no transaction behind it and is just popped;
// the others are consumed in the ring and their transaction completed. The taken flags are cleared
// even if that completion fails.
std::uint32_t RingReader::removeMessage() {
  if (!m_taken) return RC_NOT_OPEN;
  std::uint32_t result = RC_SUCCESS;
  if (m_takenHeld) {
    popHeld();
  } else {
    result = endReadingMessage(m_takenEnd, m_takenLength);
  }
  m_taken = false;
  m_takenHeld = false;
  m_ring.trace(kRemoveSource, result);
  return result;
}

// Needs an open transaction, which resetInTransaction ends, so callers must return at once and not
// complete it again.
std::uint32_t RingReader::dropDamagedRing() {
  m_reading = false;
  std::uint32_t dropped = m_ring.resetInTransaction();
  logText(m_ring.logger(), kGetSource, Logger::SEVERITY_ERROR, m_ring.resources(), txt::RING_RESET,
          m_ring.queueNumber(), m_ring.ownerIndex(), dropped);
  return RC_SYSTEM_ERROR;
}

// The longest payload that a frame at this read position can have, by three limits: the bytes in
// use, maxLength, and the end of the data area where frames may not wrap. With 1000 data bytes,
// 700 free and read at 900, the bytes in use allow 300 - 20 = 280, but the tail leaves 1000 - 900
// - 20 = 80. Outside daemon rings the caller must first check that a head fits at read, or the
// unsigned subtraction wraps to a huge limit.
std::uint32_t RingReader::allowedLength(std::uint32_t read) const {
  const sQueueHeader_t* h = m_ring.header();
  const std::uint32_t dataSize = m_ring.dataSize();
  const std::uint32_t present = dataSize - loadShared(h->freeBytes);
  std::uint32_t allowed = present >= kFrameHeadSize ? present - kFrameHeadSize : 0;
  if (allowed > m_ring.maxLength()) allowed = m_ring.maxLength();
  if (!m_ring.isDaemonRing() && allowed > dataSize - read - kFrameHeadSize) allowed = dataSize - read - kFrameHeadSize;
  return allowed;
}

// On success the transaction is left open and position is the first byte behind the head. On
// failure no transaction is left to end: either none began or dropDamagedRing has ended it.
std::uint32_t RingReader::beginReadingMessage(sFrameHead_t& head, std::uint32_t& position, std::uint32_t timeout) {
  std::uint32_t rc = m_ring.beginTransaction(QA_BEGIN_READ, 0, DT_RELIABLE, timeout);
  if (rc != RC_SUCCESS) return rc;
  m_reading = true;
  Logger* logger = m_ring.logger();
  m_timing = logger && logger->getLogLevelFile() >= Logger::SEVERITY_DEBUG_2;
  if (m_timing) m_readStart = getSystemCounter();

  sQueueHeader_t* h = m_ring.header();
  const std::uint32_t dataSize = m_ring.dataSize();
  // This check comes before the read position is used as an index into the data area.
  if (!m_ring.positionsValid()) {
    logText(logger, kGetSource, Logger::SEVERITY_ERROR, m_ring.resources(), txt::RING_BAD_POSITIONS,
            m_ring.queueNumber(), m_ring.ownerIndex(), h->writePos, h->readPos, loadShared(h->freeBytes), h->wrapGap);
    return dropDamagedRing();
  }
  std::uint32_t read = h->readPos;
  // Only the rings of others have skip markers, and only where the writer left the gap.
  if (!m_ring.isDaemonRing() && m_ring.data()[read] == kSkipMarker && h->wrapGap == dataSize - read) {
    // In a data area of 1000 with the read position at 940, only a gap of 60 matches. Reading goes
    // on at 0, and the gap is cleared so that it is not skipped a second time.
    read = 0;
    h->readPos = 0;
    h->wrapGap = 0;
  }
  // copyOut would wrap a head that crosses the end, which is right for daemon rings alone.
  if (!m_ring.isDaemonRing() && read + kFrameHeadSize > dataSize) {
    logText(logger, kGetSource, Logger::SEVERITY_ERROR, m_ring.resources(), txt::RING_BAD_POSITIONS,
            m_ring.queueNumber(), m_ring.ownerIndex(), h->writePos, read, loadShared(h->freeBytes), h->wrapGap);
    return dropDamagedRing();
  }
  position = m_ring.copyOut(read, &head, kFrameHeadSize);
  const std::uint32_t offset = kQueueHeaderSize + read;
  if (head.marker != kFrameMarker) {
    logText(logger, kGetSource, Logger::SEVERITY_UNCONDITIONAL, m_ring.resources(), txt::RING_BAD_MARKER,
            m_ring.queueNumber(), m_ring.ownerIndex(), offset);
    return dropDamagedRing();
  }
  // The length decides how many bytes we copy: it must fit what the writer can have written.
  std::uint32_t allowed;
  if (h->state == QS_LONG_PART_READY) {
    // The first part of a long message, written at offset 0 of an empty ring.
    allowed = read == 0 ? m_ring.messageLimit() : 0;
    // A message that fits one frame is not sent in parts, so such a length contradicts the state.
    // With a maxLength of 980, a length of 980 is refused and 981 passes.
    if (head.length <= m_ring.maxLength()) allowed = 0;
  } else {
    allowed = allowedLength(read);
  }
  if (head.length > allowed) {
    logText(logger, kGetSource, Logger::SEVERITY_UNCONDITIONAL, m_ring.resources(), txt::RING_BAD_LENGTH,
            m_ring.queueNumber(), m_ring.ownerIndex(), offset, head.length, allowed);
    return dropDamagedRing();
  }
  return RC_SUCCESS;
}

// Copies a long message part by part, giving the ring back to the writer between parts. With 1000
// data bytes and a length of 2500, the parts are 980 bytes behind the head, then 1000, then 520,
// and position ends at 520. After the last part the transaction is still open, for the caller to
// consume the frame and complete it.
std::uint32_t RingReader::readLongMessageBody(std::uint32_t& position, unsigned char* destination,
                                              std::uint32_t length, std::uint32_t timeout) {
  const std::uint32_t dataSize = m_ring.dataSize();
  // Without a time-out of its own the reader gives a stalled writer the longest single wait.
  const std::uint32_t partTimeout = timeout && timeout != kWaitForever ? timeout : kMaxWaitUs;
  // Noted while the transaction is open, so that a reset between two parts is noticed and bytes of
  // another message are not taken for the missing part.
  const std::uint16_t resets = m_ring.header()->resets;
  std::uint32_t remaining = length;
  for (;;) {
    std::uint32_t n = remaining < dataSize - position ? remaining : dataSize - position;
    std::memcpy(destination, m_ring.data() + position, n);
    destination += n;
    remaining -= n;
    position += n;
    if (remaining == 0) return RC_SUCCESS;
    std::uint32_t rc = m_ring.completeTransaction(QA_READ_DONE);
    if (rc != RC_SUCCESS) return rc;
    // A time-out that discardStalledLongMessage does not confirm leads to another wait, so the
    // whole read can last longer than the caller's time-out.
    for (;;) {
      rc = m_ring.beginTransaction(QA_READ_DONE, 0, DT_RELIABLE, partTimeout, nullptr, nullptr, &resets);
      if (rc == RC_SUCCESS) break;
      if (rc != RC_TIMEOUT && rc != RingAccess::kRingWasReset) return rc;
      // The writer has not begun its next part within a whole wait: it died or stalled, and
      // the part that is missing will not come. Free the ring for everyone else. (A writer
      // that died in the middle of a part has had the ring emptied already.)
      if (rc == RingAccess::kRingWasReset || m_ring.discardStalledLongMessage()) {
        m_reading = false;
        logText(m_ring.logger(), kGetSource, Logger::SEVERITY_WARNING, m_ring.resources(),
                txt::RING_LONG_DISCARDED, m_ring.queueNumber(), m_ring.ownerIndex(), length);
        return RC_TIMEOUT;
      }
    }
    position = 0;
  }
}

// Takes one frame out of the header's accounts; the ring must be held, by a transaction or by the
// mutex. The modulo turns an end position equal to the data size into 0.
void RingReader::consumeFrame(std::uint32_t position, std::uint32_t length) {
  sQueueHeader_t* h = m_ring.header();
  const std::uint32_t dataSize = m_ring.dataSize();
  h->readPos = position % dataSize;
  std::uint32_t freeBytes = loadShared(h->freeBytes) + m_ring.residentBytes(length + kFrameHeadSize);
  // The cap matters to allowedLength, which subtracts the free bytes from the data size and would
  // wrap if they were more.
  storeShared(h->freeBytes, freeBytes < dataSize ? freeBytes : dataSize);
  std::uint32_t pending = loadShared(h->pending);
  if (pending > 0) --pending;
  storeShared(h->pending, pending);
  // An empty ring starts again at offset 0, which gives the next frame the whole data area in one
  // piece.
  if (pending == 0) {
    h->readPos = 0;
    h->writePos = 0;
  }
  storeShared(h->reads, loadShared(h->reads) + 1);
  ++m_gets;
}

// The short way of a copying read, done in one hold of the mutex and without waiting. Every exit
// after lockIdle has succeeded must pass through unlockIdle.
bool RingReader::readHeld(void* buffer, std::uint32_t& length, std::uint32_t& delivery, sAbonentID_t& sender,
                          std::uint32_t bufferSize, std::uint32_t& result) {
  bool noRoom = false;
  if (!m_ring.lockIdle(QA_BEGIN_READ, 0, DT_RELIABLE, noRoom)) return false;
  sQueueHeader_t* h = m_ring.header();
  const std::uint32_t dataSize = m_ring.dataSize();
  // Anything out of the ordinary (a long message, damage) is for the transaction's way.
  if (h->state != QS_MESSAGES || loadShared(h->pending) == 0 || !m_ring.positionsValid()) {
    m_ring.unlockIdle(nullptr);
    return false;
  }
  std::uint32_t read = h->readPos;
  const bool daemonRing = m_ring.isDaemonRing();
  if (!daemonRing && m_ring.data()[read] == kSkipMarker && h->wrapGap == dataSize - read) {
    read = 0;
    h->readPos = 0;
    h->wrapGap = 0;
  }
  sFrameHead_t head;
  std::uint32_t position = 0;
  if ((daemonRing || read + kFrameHeadSize <= dataSize)) position = m_ring.copyOut(read, &head, kFrameHeadSize);
  // The order of these tests matters: when no head fits before the end, head has not been filled
  // and allowedLength would wrap, so that case must be decided first. Damage is not reported here;
  // the transaction finds it again, logs it and empties the ring.
  if ((!daemonRing && read + kFrameHeadSize > dataSize) || head.marker != kFrameMarker ||
      head.length > allowedLength(read) || head.length > kHeldReadBytes) {
    m_ring.unlockIdle(nullptr);
    return false;
  }
  length = head.length;
  if (bufferSize < length || (length && !buffer)) {
    m_ring.unlockIdle(nullptr);
    result = RC_NO_ROOM;
    return true;
  }
  Logger* logger = m_ring.logger();
  m_timing = logger && logger->getLogLevelFile() >= Logger::SEVERITY_DEBUG_2;
  if (m_timing) m_readStart = getSystemCounter();
  position = m_ring.copyOut(position, buffer, length);
  delivery = deliveryOf(head);
  sender = loadAbonentID(head.sender);
  if (m_ring.map()) m_ring.map()->updateRecvStats(sender.local, length, m_ring.queueType(), delivery & ~DT_ORDERS_TIME);
  consumeFrame(position, length);
  const std::size_t before = m_held.size();
  takeFollowing(kHeldReadBytes);
  const QueueAction done = QA_READ_DONE;
  m_ring.unlockIdle(&done);
  m_heldBack.store(static_cast<std::uint32_t>(m_held.size() - m_heldNext), std::memory_order_release);
  // The difference in size counts the messages added by this hold, plus the one copied to the
  // caller.
  countReads(static_cast<std::uint32_t>(1 + m_held.size() - before));
  result = RC_SUCCESS;
  return true;
}

// Moves following short frames into the batch while the ring is held anyway. It stops at the first
// frame that is damaged, too long or over the budget and leaves it for a later read, so order is
// kept. The budget covers the whole batch: with a limit of 1000 and 300 used, a frame of 700 is
// taken and one of 701 is not.
void RingReader::takeFollowing(std::uint32_t bytes) {
  sQueueHeader_t* h = m_ring.header();
  if (h->state != QS_MESSAGES) return;
  const std::uint32_t dataSize = m_ring.dataSize();
  const bool daemonRing = m_ring.isDaemonRing();
  while (loadShared(h->pending) > 0 && m_held.size() < kBatchMessages && m_ring.positionsValid()) {
    std::uint32_t read = h->readPos;
    if (!daemonRing && m_ring.data()[read] == kSkipMarker && h->wrapGap == dataSize - read) {
      read = 0;
      h->readPos = 0;
      h->wrapGap = 0;
    }
    if (!daemonRing && read + kFrameHeadSize > dataSize) return;
    sFrameHead_t head;
    std::uint32_t position = m_ring.copyOut(read, &head, kFrameHeadSize);
    if (head.marker != kFrameMarker || head.length > allowedLength(read)) return;
    if (head.length > kBatchFrameLimit || m_batchUsed + head.length > (bytes < kBatchBytes ? bytes : kBatchBytes)) return;
    if (!m_batch) m_batch.reset(new unsigned char[kBatchBytes]);
    Held held;
    held.offset = m_batchUsed;
    held.length = head.length;
    held.delivery = deliveryOf(head);
    held.sender = loadAbonentID(head.sender);
    position = m_ring.copyOut(position, m_batch.get() + m_batchUsed, head.length);
    m_batchUsed += head.length;
    m_held.push_back(held);
    // Receipt is counted here, when the message leaves the ring; handing it out of the batch later
    // does not count it again.
    if (m_ring.map()) m_ring.map()->updateRecvStats(held.sender.local, held.length, m_ring.queueType(),
                                                   held.delivery & ~DT_ORDERS_TIME);
    // Advances the read position and lowers the pending count, which moves the loop to the next
    // frame and finally ends it.
    consumeFrame(position, head.length);
  }
}

// The frame is consumed and the batch filled before the transaction completes, because afterwards
// a writer may change the ring.
std::uint32_t RingReader::endReadingMessage(std::uint32_t position, std::uint32_t length) {
  consumeFrame(position, length);
  const std::size_t before = m_held.size();
  takeFollowing(kBatchBytes);
  return finishReading(static_cast<std::uint32_t>(1 + m_held.size() - before));
}

std::uint32_t RingReader::finishReading(std::uint32_t messages) {
  std::uint32_t rc = m_ring.completeTransaction(QA_READ_DONE);
  // Published even if the completion failed, since the held messages are already copied and will
  // still be delivered.
  m_heldBack.store(static_cast<std::uint32_t>(m_held.size() - m_heldNext), std::memory_order_release);
  if (rc != RC_SUCCESS) return rc;
  countReads(messages);
  return RC_SUCCESS;
}

void RingReader::countReads(std::uint32_t messages) {
  m_reading = false;
  if (!m_timing) return;
  // A batch's time is shared by its messages.
  m_readEnd = getSystemCounter();
  // A read of 30 that brought three messages counts as three durations of 10.
  const float duration = timespecDiff(m_readEnd, m_readStart) / static_cast<float>(messages);
  for (std::uint32_t i = 0; i < messages; ++i) {
    if (duration > m_longest) m_longest = duration;
    if (duration < m_shortest) m_shortest = duration;
    if (m_mean == 0) m_mean = duration;
    // Running mean without a stored sum: a mean of 10 over 3 reads and a new 20 give (30 + 20) / 4
    // = 12.5.
    m_mean = (m_mean * static_cast<float>(m_readCount) + duration) / static_cast<float>(m_readCount + 1);
    ++m_readCount;
  }
}

}  // namespace libtransport
