/*
 * Lays out, checks and rewrites the bytes of messages that may carry a logical time. On the
 * sending side allocateBody reserves header and body in one buffer and pack writes the header in
 * front, first moving the body if a time set meanwhile changed the header's size. On the receiving
 * side the constructor checks the lengths, adoptBytes copies the bytes, and restoreLogicalTime
 * decodes the time from that copy. A difference between m_bodyAt and m_headerSize is what tells
 * pack that the buffer no longer fits.
 */
#include "messages/TSmessage.h"

#include <cstring>
#include <new>

#include "hla/types/LogicalTimeAccess.h"
#include "messages/WireFormat.h"

namespace zorv {

TSmessage::TSmessage(unsigned type, TransportationTypeExt transportation)
    : RTImessage(type, transportation, 0, 0) {}

TSmessage::TSmessage(unsigned type) : RTImessage(type, 0, 0) {}

TSmessage::TSmessage(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender)
    : RTImessage(bytes, length, sender) {
  if (!bytes || length < kHeaderSize) return;
  if (!isTimeValid()) return;
  const char* p = static_cast<const char*>(bytes);
  if (length < kTimeHeaderSize) {
    invalidate();
    return;
  }
  // Added in 64 bits, because a length word near 0xFFFFFFFF would wrap in 32 bits and pass the
  // check. A 16-byte time needs 24 + 16 = 40 bytes, so a message of 39 is invalid.
  unsigned long long size = kTimeHeaderSize + static_cast<unsigned long long>(wire::get32(p + kEncodedTimeOffset));
  if (size > length) {
    invalidate();
    return;
  }
  m_retractHandle = wire::get64(p + kHeaderSize);
  m_headerSize = static_cast<unsigned>(size);
}

TSmessage::~TSmessage() { dropTime(); }

void TSmessage::dropTime() {
  // Only a time decoded by restoreLogicalTime is owned; one given to setLogicalTimePtr is left to
  // its owner.
  if (m_ownsTime) delete m_time;
  m_ownsTime = false;
  m_time = nullptr;
}

void TSmessage::setRetractHandle(unsigned long long handle) {
  setTSO();
  m_retractHandle = handle;
}

void TSmessage::setLogicalTimePtr(const hlaapi::LogicalTime* time) {
  dropTime();
  // Bytes decoded before no longer describe the message's time.
  m_encodedTime = nullptr;
  if (!time) {
    setTimeValid(false);
    m_headerSize = kHeaderSize;
    return;
  }
  m_time = time;
  setTimeValid(true);
  // A body already laid out stays where it is until pack sees the new size. An 8-byte time gives a
  // header of 32.
  m_headerSize = static_cast<unsigned>(time->encodedLength()) + kTimeHeaderSize;
}

bool TSmessage::restoreLogicalTime(hlaapi::LogicalTimeFactory* factory) {
  if (!factory || !isTimeValid() || !m_encodedTime) return false;
  dropTime();
  unsigned length = wire::get32(m_encodedTime);
  try {
    auto time = decodeLogicalTime(*factory, m_encodedTime + 4, length);
    if (!time) {
      invalidate();
      return false;
    }
    m_time = time.release();
    m_ownsTime = true;
    return true;
  } catch (const std::bad_alloc&) {
    // Running out of memory says nothing about the bytes, so it is passed on and the message stays
    // valid.
    throw;
  } catch (...) {
    invalidate();
    return false;
  }
}

unsigned TSmessage::packHeader(void* out) const {
  char* p = static_cast<char*>(out);
  RTImessage::packHeader(p);
  if (!isTimeValid()) return kHeaderSize;
  if (m_headerSize < kTimeHeaderSize) {
    // A time bit without a time: do not announce bytes that are not there.
    wire::put16(p + 2, m_flags & ~static_cast<unsigned>(FLAG_TIME_VALID));
    return kHeaderSize;
  }
  unsigned length = m_headerSize - kTimeHeaderSize;
  wire::put64(p + kHeaderSize, m_retractHandle);
  wire::put32(p + kEncodedTimeOffset, length);
  // A time object takes precedence over bytes kept from before. Without one the encoded bytes are
  // reused, and when they already lie in place, as in an adopted buffer, nothing is copied.
  if (m_time) {
    m_time->encode(p + kTimeHeaderSize, length);
  } else if (m_encodedTime && m_encodedTime + 4 != p + kTimeHeaderSize) {
    std::memmove(p + kTimeHeaderSize, m_encodedTime + 4, length);
  }
  return m_headerSize;
}

TSmessage::Buffer TSmessage::makeBuffer(std::size_t size) {
  return Buffer(static_cast<char*>(messageMemory::take(size)), GiveBack{size});
}

char* TSmessage::allocateBody(unsigned long long bodySize) {
  if (m_headerSize + bodySize > 0xFFFFFFFFull) {
    invalidate();
    m_buffer.reset();
    m_bodySize = 0;
    return nullptr;
  }
  m_bodySize = static_cast<unsigned>(bodySize);
  m_bodyAt = m_headerSize;
  m_buffer = makeBuffer(static_cast<std::size_t>(m_headerSize) + m_bodySize);
  std::memset(m_buffer.get(), 0, static_cast<std::size_t>(m_headerSize) + m_bodySize);
  return body();
}

void TSmessage::adoptBytes(const void* bytes, unsigned length) {
  m_buffer = makeBuffer(length);
  std::memcpy(m_buffer.get(), bytes, length);
  m_bodyAt = m_headerSize;
  // Needs length to be at least m_headerSize, or the subtraction wraps. With 100 bytes and a
  // header of 40, the body is 60.
  m_bodySize = length - m_headerSize;
  m_encodedTime = isTimeValid() ? m_buffer.get() + kEncodedTimeOffset : nullptr;
}

const char* TSmessage::pack() {
  if (!m_buffer) return nullptr;
  if (m_bodyAt != m_headerSize) {
    // The time changed after the body was laid out: move the body behind the new header.
    Buffer grown;
    try {
      grown = makeBuffer(static_cast<std::size_t>(m_headerSize) + m_bodySize);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    std::memcpy(grown.get() + m_headerSize, m_buffer.get() + m_bodyAt, m_bodySize);
    // This frees the old buffer, so pointers taken earlier from body or pack end here.
    m_buffer = std::move(grown);
    m_bodyAt = m_headerSize;
  }
  try {
    packHeader(m_buffer.get());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return nullptr;
  }
  m_encodedTime = isTimeValid() && m_headerSize >= kTimeHeaderSize ? m_buffer.get() + kEncodedTimeOffset : nullptr;
  return m_buffer.get();
}

}  // namespace zorv
