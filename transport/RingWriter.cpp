#include "transport/RingWriter.h"

#include <cstring>

#include "transport/AddressMap.h"
#include "transport/PDEXMessageHeader.h"
#include "transport/TransportUtilities.h"
#include "zorv/strings/transport_strings.h"

namespace txt = zorv::txt::transport;

namespace libtransport {

namespace {
const char* const kPutSource = "libtransport.TransportQueue.putMessage";
}

void RingWriter::setSlowReaderWatch(std::uint32_t pendingLimit, std::uint32_t timeoutMs, std::uint32_t stallMs) {
  m_watch = SlowReaderWatch{};
  m_watch.pendingLimit = pendingLimit;
  m_watch.timeoutMs = timeoutMs;
  m_watch.stallMs = stallMs;
}

std::uint32_t RingWriter::putMessage(const void* data, std::uint32_t length, std::uint32_t delivery,
                                     const sAbonentID_t& sender, std::uint32_t timeout,
                                     const PDEXMessageHeader* header, SlowReaderVerdict* verdict) {
  if (verdict) *verdict = SlowReaderVerdict{};
  if (!m_ring.isOpen()) return RC_NOT_OPEN;
  std::uint32_t result = put(data, length, delivery, sender, timeout, header, verdict);
  m_ring.trace(kPutSource, result);
  if (result == RC_SUCCESS) m_ring.traceMessage(kPutSource, length, sender, delivery);
  return result;
}

std::uint32_t RingWriter::put(const void* data, std::uint32_t length, std::uint32_t delivery,
                              const sAbonentID_t& sender, std::uint32_t timeout, const PDEXMessageHeader* header,
                              SlowReaderVerdict* verdict) {
  Logger* logger = m_ring.logger();
  // The mark goes into the frame's head; the ring's own rules know only the delivery.
  const bool ordersTime = (delivery & DT_ORDERS_TIME) != 0;
  delivery &= ~DT_ORDERS_TIME;
  if ((length && !data) || (header && !header->isValid()) || delivery > DT_BEST_EFFORT)
    return RC_INVALID_ARGUMENT;
  const std::uint32_t headerSize = header ? header->getSize() : 0;
  const std::uint64_t total64 = std::uint64_t{headerSize} + length;
  const std::uint32_t dataSize = m_ring.dataSize();
  const bool reliable = delivery == DT_RELIABLE;
  const bool isLong = total64 > m_ring.maxLength() && reliable;
  // Nothing above the limit is ever written, so readers can refuse such lengths as damage;
  // a long message also needs its head and recipient list in its first part.
  if (total64 > m_ring.messageLimit() || (isLong && kFrameHeadSize + headerSize >= dataSize)) {
    logText(logger, kPutSource, Logger::SEVERITY_ERROR, m_ring.resources(), txt::RING_MESSAGE_TOO_LONG,
            static_cast<unsigned>(total64), m_ring.queueNumber(), m_ring.ownerIndex(), m_ring.messageLimit());
    return RC_INVALID_ARGUMENT;
  }
  const std::uint32_t total = static_cast<std::uint32_t>(total64);
  const std::uint32_t frameLength = total + kFrameHeadSize;
  QueueAction action = isLong ? QA_WRITE_FIRST : QA_WRITE;

  // A short frame into a ring nobody is in goes in one hold of the mutex; otherwise, and
  // when it has to wait, in a transaction.
  bool noRoom = false;
  const bool held = !isLong && frameLength <= kHeldWriteBytes && m_ring.lockIdle(action, frameLength, delivery, noRoom);
  if (held) {
    if (m_ring.ownerType() == AT_LRC || m_ring.ownerType() == AT_OTHER)
      m_watch.check(loadShared(m_ring.header()->pending), loadShared(m_ring.header()->reads), verdict);
  } else {
    std::uint32_t rc = m_ring.beginTransaction(action, frameLength, delivery, timeout, &m_watch, verdict);
    if (rc != RC_SUCCESS) return rc;
  }
  // Ends the write, as a transaction or as a hold: with the action done, or with nothing
  // changed.
  auto finish = [&](const QueueAction* done) -> std::uint32_t {
    if (held) {
      m_ring.unlockIdle(done);
      return RC_SUCCESS;
    }
    return done ? m_ring.completeTransaction(*done) : m_ring.abortTransaction();
  };

  sQueueHeader_t* h = m_ring.header();
  unsigned char* area = m_ring.data();
  if (h->state == QS_EMPTY) {
    // An empty ring holds nothing: whatever the positions say, everything is free.
    h->writePos = 0;
    h->readPos = 0;
    h->wrapGap = 0;
    storeShared(h->freeBytes, dataSize);
  } else if (!m_ring.positionsValid()) {
    logText(logger, kPutSource, Logger::SEVERITY_ERROR, m_ring.resources(), txt::RING_BAD_POSITIONS,
            m_ring.queueNumber(), m_ring.ownerIndex(), h->writePos, h->readPos, loadShared(h->freeBytes), h->wrapGap);
    finish(nullptr);
    return RC_SYSTEM_ERROR;
  }

  std::uint32_t tail = 0;
  std::uint32_t room = m_ring.getRealFreeSpace(tail);
  if (!reliable && frameLength > room) {
    m_ring.countDrop();
    // Nothing was written: an empty ring must stay empty.
    std::uint32_t c = finish(nullptr);
    return c ? c : RC_NO_ROOM;
  }

  sFrameHead_t head{};
  head.marker = kFrameMarker;
  head.length = total;
  storeAbonentID(head.sender, sender);
  head.reliable = reliable ? 1 : 0;
  head.marks = reliable && ordersTime ? kOrdersTimeMark : 0;

  std::uint32_t position;
  if (!isLong) {
    position = h->writePos;
    if (!m_ring.isDaemonRing() && tail < frameLength) {
      area[position] = kSkipMarker;
      h->wrapGap = dataSize - position;
      position = 0;
    }
    position = m_ring.copyIn(position, &head, kFrameHeadSize);
    if (headerSize) position = m_ring.copyIn(position, header->getBuffer(), headerSize);
    position = m_ring.copyIn(position, data, length);
  } else {
    // A long message begins in an empty ring, at offset 0, and fills it part by part.
    const std::uint16_t resets = h->resets;
    std::memcpy(area, &head, kFrameHeadSize);
    if (headerSize) std::memcpy(area + kFrameHeadSize, header->getBuffer(), headerSize);
    position = kFrameHeadSize + headerSize;
    auto* source = static_cast<const unsigned char*>(data);
    std::uint32_t remaining = length;
    for (;;) {
      std::uint32_t n = remaining < dataSize - position ? remaining : dataSize - position;
      std::memcpy(area + position, source, n);
      source += n;
      remaining -= n;
      position += n;
      if (remaining == 0) break;
      std::uint32_t c = m_ring.completeTransaction(action);
      if (c != RC_SUCCESS) return c;
      // The owner may sleep on its address-map entry rather than on the ring: it is woken
      // for the first part, or the message would wait for the end of the owner's sleep.
      if (action == QA_WRITE_FIRST && m_ring.map() && m_ring.queueType() != QT_SIGNAL)
        m_ring.map()->signalNew(m_ring.ownerIndex(), nullptr);
      action = remaining > dataSize ? QA_WRITE_MIDDLE : QA_WRITE_LAST;
      const std::uint32_t rc = beginNextPart(action, frameLength, timeout, verdict, resets);
      if (rc != RC_SUCCESS) return rc;
      position = 0;
    }
    if (position == dataSize) position = 0;
  }
  h->writePos = position;
  if (m_ring.map()) m_ring.map()->updateSentStats(sender.local, length, m_ring.queueType(), delivery);
  std::uint32_t resident = m_ring.residentBytes(frameLength);
  std::uint32_t freeBytes = loadShared(h->freeBytes);
  storeShared(h->freeBytes, freeBytes > resident ? freeBytes - resident : 0);
  storeShared(h->pending, loadShared(h->pending) + 1);
  std::uint32_t c = finish(&action);
  if (c != RC_SUCCESS) return c;
  m_puts.fetch_add(1, std::memory_order_relaxed);
  return RC_SUCCESS;
}

std::uint32_t RingWriter::beginNextPart(QueueAction action, std::uint32_t frameLength, std::uint32_t timeout,
                                        SlowReaderVerdict* verdict, std::uint16_t resets) {
  // Without a time-out of its own the writer still wakes once a second to look at its reader.
  const std::uint32_t slice = timeout ? timeout : kMaxWaitUs;
  for (;;) {
    std::uint32_t rc =
        m_ring.beginTransaction(action, frameLength, DT_RELIABLE, slice, &m_watch, verdict, &resets);
    if (rc == RC_SUCCESS) return rc;
    if (rc == RingAccess::kRingWasReset) {
      // The reader gave the message up; the caller sends it again from the start.
      logText(m_ring.logger(), kPutSource, Logger::SEVERITY_WARNING, m_ring.resources(), txt::RING_LONG_RESTART,
              m_ring.queueNumber(), m_ring.ownerIndex(), frameLength - kFrameHeadSize);
      return RC_NO_ROOM;
    }
    if (rc != RC_TIMEOUT && rc != RC_NO_ROOM) return rc;
    std::int32_t owner = m_ring.header()->ownerPid;
    if (owner > 0 && !checkProcess(owner, m_ring.logger(), m_ring.resources(), kPutSource)) {
      logText(m_ring.logger(), kPutSource, Logger::SEVERITY_ERROR, m_ring.resources(), txt::RING_OWNER_GONE,
              m_ring.queueNumber(), m_ring.ownerIndex(), static_cast<int>(owner), frameLength - kFrameHeadSize);
      return RC_NOT_OPEN;
    }
  }
}

}  // namespace libtransport
