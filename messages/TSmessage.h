#pragma once
// Base of the messages that can carry a logical time: when flag bit 0 is set the packed
// header grows by the retraction handle and the encoded time. The time-stamped bodies keep
// one buffer, header area plus body, built once by the sender or copied from the received
// bytes; pack writes the current header into its front.
#include <RTI/LogicalTime.h>
#include <RTI/LogicalTimeFactory.h>

#include <memory>

#include "hla/api/flavour.h"
#include "messages/RTImessage.h"
#include "messages/RegionVerdict.h"

namespace zorv {

class TSmessage : public RTImessage {
 public:
  static constexpr unsigned kTimeHeaderSize = 24;  // header, retraction handle, time length
  static constexpr unsigned kEncodedTimeOffset = 20;

  TSmessage(unsigned type, TransportationTypeExt transportation);
  explicit TSmessage(unsigned type);
  // The header and, with a time, the retraction handle and the time's length; the time
  // object itself is made later by restoreLogicalTime.
  TSmessage(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);
  ~TSmessage() override;

  unsigned long long getRetractHandle() const { return isTSO() ? m_retractHandle : 0; }
  // Makes the message time-stamp ordered.
  void setRetractHandle(unsigned long long handle);
  unsigned headerPackedSize() const { return m_headerSize; }
  // Writes the 12-byte header and, with a time, the retraction handle, the time's length
  // and the encoded time; returns the header size.
  unsigned packHeader(void* out) const;

  unsigned encodedTimeOffset() const { return isTimeValid() ? kEncodedTimeOffset : 0; }
  void setEncodedTimePtr(char* at) { m_encodedTime = isTimeValid() ? at : nullptr; }
  // Points at the time's length word inside the packed bytes; null when none is known.
  const char* getEncodedTimePtr() const { return m_encodedTime; }

  // Refers to the time without owning it (a time the message owned is deleted first).
  void setLogicalTimePtr(const hlaapi::LogicalTime* time);
  // Makes the time of a received message with the federation's factory. A time the factory
  // cannot decode makes the message invalid.
  bool restoreLogicalTime(hlaapi::LogicalTimeFactory* factory);
  const hlaapi::LogicalTime* getLogicalTime() const { return m_time; }
  bool ownsLogicalTime() const { return m_ownsTime; }

  // Reached its constrained receiver after the time it carries had been granted there, so it is
  // handed over at once, in receive order; known to the receiver alone, never packed.
  void markReceivedLate() { m_receivedLate = true; }
  bool receivedLate() const { return m_receivedLate; }

  // The receiver's judgement of the message's regions, made when it came; null when none was
  // made (no data distribution management, or a message the federate made itself).
  std::unique_ptr<RegionVerdict> regionVerdict;

  const char* pack() override;
  unsigned packedSize() override { return m_buffer ? m_headerSize + m_bodySize : 0; }

 protected:
  // Allocates the buffer for the current header size and a body of that many bytes (zeroed);
  // null, and the message invalid, when the whole would not fit 32 bits.
  char* allocateBody(unsigned long long bodySize);
  // Keeps a copy of received bytes whose header the base constructor has read.
  void adoptBytes(const void* bytes, unsigned length);
  char* body() const { return m_buffer.get() + m_bodyAt; }
  unsigned bodySize() const { return m_bodySize; }

 private:
  void dropTime();

  unsigned m_headerSize = kHeaderSize;
  bool m_ownsTime = false;
  const hlaapi::LogicalTime* m_time = nullptr;
  char* m_encodedTime = nullptr;
  unsigned long long m_retractHandle = 0;
  bool m_receivedLate = false;

  // The bytes' memory is kept for reuse like the message's own.
  struct GiveBack {
    std::size_t size;
    void operator()(char* block) const noexcept { messageMemory::give(block, size); }
  };
  using Buffer = std::unique_ptr<char[], GiveBack>;
  static Buffer makeBuffer(std::size_t size);

  Buffer m_buffer;
  unsigned m_bodyAt = 0;   // header size the buffer is laid out for
  unsigned m_bodySize = 0;
};

}  // namespace zorv
