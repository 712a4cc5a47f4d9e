#pragma once
// The reading side of a message ring, used by its owner only: copies of the next message,
// zero-copy reads in place, and the checks that keep a damaged ring from stopping traffic.
#include <time.h>

#include <cstdint>
#include <vector>

#include "transport/RingAccess.h"
#include "transport/TransportTypes.h"

namespace libtransport {

class RingReader {
 public:
  explicit RingReader(RingAccess& ring) : m_ring(ring) {}

  void resetStatistics();
  std::uint32_t getMessage(void* buffer, std::uint32_t& length, std::uint32_t& delivery, sAbonentID_t& sender,
                           std::uint32_t bufferSize, std::uint32_t timeout);
  std::uint32_t getMessagePtr(unsigned char*& data, std::uint32_t& length, std::uint32_t& delivery,
                              sAbonentID_t& sender, std::uint32_t timeout);
  std::uint32_t removeMessage();

  bool hasTakenMessage() const { return m_taken; }
  std::uint32_t gets() const { return m_gets; }
  std::uint32_t readCount() const { return m_readCount; }
  float shortestRead() const { return m_shortest; }
  float longestRead() const { return m_longest; }
  float meanRead() const { return m_mean; }

 private:
  std::uint32_t get(void* buffer, std::uint32_t& length, std::uint32_t& delivery, sAbonentID_t& sender,
                    std::uint32_t bufferSize, std::uint32_t timeout);
  std::uint32_t getPtr(unsigned char*& data, std::uint32_t& length, std::uint32_t& delivery,
                       sAbonentID_t& sender, std::uint32_t timeout);
  // Begins a read and checks the head at the read position; a damaged frame empties the ring.
  std::uint32_t beginReadingMessage(sFrameHead_t& head, std::uint32_t& position, std::uint32_t timeout);
  std::uint32_t readLongMessageBody(std::uint32_t& position, unsigned char* destination, std::uint32_t length,
                                    std::uint32_t timeout);
  std::uint32_t endReadingMessage(std::uint32_t position, std::uint32_t length);
  std::uint32_t dropDamagedRing();

  RingAccess& m_ring;
  std::uint32_t m_gets = 0;
  bool m_taken = false;
  std::uint32_t m_takenEnd = 0;
  std::uint32_t m_takenLength = 0;
  std::vector<unsigned char> m_longMessage;
  std::uint32_t m_readCount = 0;
  float m_longest = 0;
  float m_shortest = 0;
  float m_mean = 0;
  bool m_reading = false;
  timespec m_readStart{};
  timespec m_readEnd{};
};

}  // namespace libtransport
