#pragma once
// The writing side of a message ring: frames in, reliable messages wait for room, best-effort
// messages that do not fit are dropped, reliable messages longer than the ring go in parts.
#include <atomic>
#include <cstdint>

#include "transport/RingAccess.h"
#include "transport/TransportTypes.h"

namespace libtransport {

class PDEXMessageHeader;

class RingWriter {
 public:
  explicit RingWriter(RingAccess& ring) : m_ring(ring) {}

  // The pending limit, how long the reader may stay at it before it is told as slow, and how
  // long it may take nothing there before it is told as stalled (the dead-lock time-out).
  void setSlowReaderWatch(std::uint32_t pendingLimit, std::uint32_t timeoutMs, std::uint32_t stallMs);
  std::uint32_t putMessage(const void* data, std::uint32_t length, std::uint32_t delivery,
                           const sAbonentID_t& sender, std::uint32_t timeout, const PDEXMessageHeader* header,
                           SlowReaderVerdict* verdict);
  std::uint32_t puts() const { return m_puts.load(std::memory_order_relaxed); }

  // Frames up to this length are written in one hold of the header mutex when the ring is
  // free (the copy is short); longer ones in a transaction, with the mutex let go meanwhile.
  static constexpr std::uint32_t kHeldWriteBytes = 2048;

 private:
  std::uint32_t put(const void* data, std::uint32_t length, std::uint32_t delivery, const sAbonentID_t& sender,
                    std::uint32_t timeout, const PDEXMessageHeader* header, SlowReaderVerdict* verdict);
  // Waits until the reader has taken the previous part of a long message.
  std::uint32_t beginNextPart(QueueAction action, std::uint32_t frameLength, std::uint32_t timeout,
                              SlowReaderVerdict* verdict, std::uint16_t resets);

  RingAccess& m_ring;
  SlowReaderWatch m_watch;
  // Counted after the transaction: threads of one process that put to the same ring count
  // here at the same time.
  std::atomic<std::uint32_t> m_puts{0};
};

}  // namespace libtransport
