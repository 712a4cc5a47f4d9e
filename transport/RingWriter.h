#pragma once
// The writing side of a message ring: frames in, reliable messages wait for room, best-effort
// messages that do not fit are dropped, reliable messages longer than the ring go in parts.
#include <cstdint>

#include "transport/RingAccess.h"
#include "transport/TransportTypes.h"

namespace libtransport {

class PDEXMessageHeader;

class RingWriter {
 public:
  explicit RingWriter(RingAccess& ring) : m_ring(ring) {}

  void setSlowReaderWatch(std::uint32_t pendingLimit, std::uint32_t timeoutMs);
  std::uint32_t putMessage(const void* data, std::uint32_t length, std::uint32_t delivery,
                           const sAbonentID_t& sender, std::uint32_t timeout, const PDEXMessageHeader* header,
                           bool* slowReader);
  std::uint32_t puts() const { return m_puts; }

  // Frames up to this length are written in one hold of the header mutex when the ring is
  // free (the copy is short); longer ones in a transaction, with the mutex let go meanwhile.
  static constexpr std::uint32_t kHeldWriteBytes = 2048;

 private:
  std::uint32_t put(const void* data, std::uint32_t length, std::uint32_t delivery, const sAbonentID_t& sender,
                    std::uint32_t timeout, const PDEXMessageHeader* header, bool* slowReader);
  // Waits until the reader has taken the previous part of a long message.
  std::uint32_t beginNextPart(QueueAction action, std::uint32_t frameLength, std::uint32_t timeout,
                              bool* slowReader, std::uint16_t resets);

  RingAccess& m_ring;
  SlowReaderWatch m_watch;
  std::uint32_t m_puts = 0;
};

}  // namespace libtransport
