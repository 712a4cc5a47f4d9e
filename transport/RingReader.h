#pragma once
// The reading side of a message ring, used by its owner only: copies of the next message,
// zero-copy reads in place, and the checks that keep a damaged ring from stopping traffic.
//
// A read that finds several short messages waiting takes them all in its one transaction:
// they go to a private buffer and are handed out from there, in ring order, before the ring
// is read again. So a reader that falls behind its writers catches up at the cost of one
// pair of ring transactions per batch instead of per message.
#include <time.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "transport/RingAccess.h"
#include "transport/TransportTypes.h"

namespace libtransport {

class RingReader {
 public:
  explicit RingReader(RingAccess& ring);

  void resetStatistics();
  std::uint32_t getMessage(void* buffer, std::uint32_t& length, std::uint32_t& delivery, sAbonentID_t& sender,
                           std::uint32_t bufferSize, std::uint32_t timeout);
  std::uint32_t getMessagePtr(unsigned char*& data, std::uint32_t& length, std::uint32_t& delivery,
                              sAbonentID_t& sender, std::uint32_t timeout);
  std::uint32_t removeMessage();

  bool hasTakenMessage() const { return m_taken; }
  // Messages already taken out of the ring and not yet handed out; any thread may ask.
  std::uint32_t heldBack() const { return m_heldBack.load(std::memory_order_acquire); }
  std::uint32_t gets() const { return m_gets; }
  std::uint32_t readCount() const { return m_readCount; }
  float shortestRead() const { return m_shortest; }
  float longestRead() const { return m_longest; }
  float meanRead() const { return m_mean; }

  // Frames up to this length are taken along with the message before them; longer ones are
  // cheaper to copy once, straight to their reader.
  static constexpr std::uint32_t kBatchFrameLimit = 4096;
  static constexpr std::uint32_t kBatchBytes = 64 * 1024;
  static constexpr std::uint32_t kBatchMessages = 256;
  // A frame up to this length is read in one hold of the header mutex when nobody is in a
  // transaction, with frames behind it of up to this many bytes in all: the mutex is held
  // while they are copied.
  static constexpr std::uint32_t kHeldReadBytes = 2048;

 private:
  struct Held {
    std::uint32_t offset;
    std::uint32_t length;
    std::uint32_t delivery;
    sAbonentID_t sender;
  };

  std::uint32_t get(void* buffer, std::uint32_t& length, std::uint32_t& delivery, sAbonentID_t& sender,
                    std::uint32_t bufferSize, std::uint32_t timeout);
  std::uint32_t getPtr(unsigned char*& data, std::uint32_t& length, std::uint32_t& delivery,
                       sAbonentID_t& sender, std::uint32_t timeout);
  // Begins a read and checks the head at the read position; a damaged frame empties the ring.
  std::uint32_t beginReadingMessage(sFrameHead_t& head, std::uint32_t& position, std::uint32_t timeout);
  // The longest length the frame whose head starts at read can have; 0 when nothing fits.
  std::uint32_t allowedLength(std::uint32_t read) const;
  std::uint32_t readLongMessageBody(std::uint32_t& position, unsigned char* destination, std::uint32_t length,
                                    std::uint32_t timeout);
  // Inside the read transaction: the frame read ends at position.
  void consumeFrame(std::uint32_t position, std::uint32_t length);
  // Inside the read transaction: takes the short, sound frames that follow into the held-back
  // buffer, up to `bytes` of them. A frame that fails a check stays, for the next read to
  // report.
  void takeFollowing(std::uint32_t bytes);
  // The read of a short frame in one hold of the mutex; false when the ring is not so (the
  // caller reads in a transaction), else true with the result.
  bool readHeld(void* buffer, std::uint32_t& length, std::uint32_t& delivery, sAbonentID_t& sender,
                std::uint32_t bufferSize, std::uint32_t& result);
  void countReads(std::uint32_t messages);
  // Ends the read transaction of `messages` messages.
  std::uint32_t finishReading(std::uint32_t messages);
  std::uint32_t endReadingMessage(std::uint32_t position, std::uint32_t length);
  std::uint32_t dropDamagedRing();
  const Held* nextHeld() const { return m_heldNext < m_held.size() ? &m_held[m_heldNext] : nullptr; }
  void popHeld();

  RingAccess& m_ring;
  std::uint32_t m_gets = 0;
  bool m_taken = false;
  bool m_takenHeld = false;
  std::uint32_t m_takenEnd = 0;
  std::uint32_t m_takenLength = 0;
  std::vector<unsigned char> m_longMessage;
  std::unique_ptr<unsigned char[]> m_batch;
  std::uint32_t m_batchUsed = 0;
  std::vector<Held> m_held;
  std::size_t m_heldNext = 0;
  std::atomic<std::uint32_t> m_heldBack{0};
  std::uint32_t m_readCount = 0;
  float m_longest = 0;
  float m_shortest = 0;
  float m_mean = 0;
  bool m_reading = false;
  // Read durations are measured only when the log will show them.
  bool m_timing = false;
  timespec m_readStart{};
  timespec m_readEnd{};
};

}  // namespace libtransport
