/*
 * Carries a logical time or a lookahead interval between its object form and its encoded bytes. A
 * sender's message starts with the object and encodes it on the first pack; a received one starts
 * with a checked copy of the bytes and gets its object when a restore method decodes them. Once
 * the buffer exists, pack and packedSize answer from it alone, so the time, request kind, floor
 * and header fields have to be set before the first pack. Failures to encode or decode come back
 * as null or false, except that std::bad_alloc is passed on.
 */
#include "messages/MsgTimeValue.h"

#include <cstring>
#include <new>

#include "hla/types/LogicalTimeAccess.h"
#include "messages/WireFormat.h"

namespace zorv {

namespace {

// Packs header, length word (and for times the request kind) and the encoded value once.
template <typename Value>
std::unique_ptr<char[]> packValue(const RTImessage& message, const Value* value, unsigned fixed,
                                  unsigned& packedSize, unsigned kind) {
  // A missing value is packed with length 0, which the restore methods treat as nothing to decode.
  std::size_t length = value ? value->encodedLength() : 0;
  if (length > 0xFFFF) return nullptr;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[fixed + length]);
  if (!buffer) return nullptr;
  char* p = buffer.get();
  message.packHeader(p);
  wire::put16(p + 12, static_cast<unsigned>(length));
  // The two message classes share this function and differ in fixed size: 16 bytes leave room for
  // the kind at offset 14, while with 14 bytes the encoded value already starts there.
  if (fixed == MsgTimeValue::kFixedSize) wire::put16(p + 14, kind);
  try {
    if (length) value->encode(p + fixed, length);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return nullptr;
  }
  // Set only on success, so a failed attempt leaves the caller's size untouched.
  packedSize = static_cast<unsigned>(fixed + length);
  return buffer;
}

}  // namespace

MsgTimeValue::MsgTimeValue(MessageType type, const hlaapi::LogicalTime& time, TimeAdvanceRequestType kind)
    : RTImessage(type, 0, 0), requestKind(kind), m_time(&time) {}

// m_ownsTime is declared before m_time and so is initialised first; the null test therefore runs
// before release() empties the pointer. Swapping the two members would lose the ownership and leak
// the time.
MsgTimeValue::MsgTimeValue(MessageType type, std::unique_ptr<hlaapi::LogicalTime> time, TimeAdvanceRequestType kind)
    : RTImessage(type, 0, 0), requestKind(kind), m_ownsTime(time != nullptr), m_time(time.release()) {}

MsgTimeValue::MsgTimeValue(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender)
    : RTImessage(bytes, length, sender) {
  if (!bytes || length < kFixedSize) {
    invalidate();
    return;
  }
  const char* p = static_cast<const char*>(bytes);
  unsigned timeLength = wire::get16(p + 12);
  requestKind = static_cast<TimeAdvanceRequestType>(wire::get16(p + 14));
  // A 119 of the kind of a floor and longer than its time carries one.
  const bool floored = getType() == TYPE_119 && (requestKind == kFloorClosed || requestKind == kFloorOpen) &&
                       length > kFixedSize + timeLength;
  if (floored) {
    // The floor's length word and at least one byte of it follow the time.
    const unsigned at = kFixedSize + timeLength;
    if (length < at + 3) {
      invalidate();
      return;
    }
    const unsigned floorLength = wire::get16(p + at);
    // Continuing the example, the floor's length word is at 24, and a floor of 8 bytes requires a
    // total of exactly 24 + 2 + 8 = 34.
    if (floorLength == 0 || length != at + 2 + floorLength) {
      invalidate();
      return;
    }
    m_floor.assign(p + at + 2, p + length);
  } else if (length != kFixedSize + timeLength) {
    invalidate();
    return;
  }
  // The whole message is kept, floor included, so pack on a received message returns the bytes as
  // they came.
  m_buffer.reset(new char[length]);
  std::memcpy(m_buffer.get(), bytes, length);
  m_packedSize = length;
}

MsgTimeValue::~MsgTimeValue() { dropTime(); }

// Deletes the time only when the message owns it, then clears both members so that a new time can
// be set or the destructor can run without a second delete.
void MsgTimeValue::dropTime() {
  if (m_ownsTime) delete m_time;
  m_ownsTime = false;
  m_time = nullptr;
}

// The length is left unset when there is no buffer, so callers start it at 0.
char* MsgTimeValue::encodedTime(unsigned& length) const {
  if (!m_buffer) return nullptr;
  length = wire::get16(m_buffer.get() + 12);
  return length ? m_buffer.get() + kFixedSize : nullptr;
}

bool MsgTimeValue::restoreTimeValue(hlaapi::LogicalTime& into) {
  unsigned length = 0;
  char* bytes = encodedTime(length);
  if (!bytes) return false;
  try {
    into.decode(bytes, length);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return false;
  }
  // The old time is dropped only after decoding has succeeded, so a failure leaves the message as
  // it was. The message does not own the new one, which must stay alive as long as the message
  // refers to it.
  dropTime();
  m_time = &into;
  return true;
}

const hlaapi::LogicalTime* MsgTimeValue::restoreTimeValue(hlaapi::LogicalTimeFactory* factory) {
  unsigned length = 0;
  char* bytes = encodedTime(length);
  if (!factory || !bytes) return nullptr;
  try {
    auto time = decodeLogicalTime(*factory, bytes, length);
    if (!time) return nullptr;
    dropTime();
    m_time = time.release();
    m_ownsTime = true;
    return m_time;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return nullptr;
  }
}

bool MsgTimeValue::setSendFloor(const hlaapi::LogicalTime& floor, bool closed) {
  // Refused once a buffer exists, which covers received messages as well: the kept bytes could no
  // longer take in the floor.
  if (getType() != TYPE_119 || m_buffer) return false;
  try {
    const std::size_t length = floor.encodedLength();
    if (length == 0 || length > 0xFFFF) return false;
    std::vector<char> bytes(length);
    floor.encode(bytes.data(), length);
    // Encoded into a local vector first, so an encoder that throws leaves an earlier floor and the
    // request kind unchanged.
    m_floor = std::move(bytes);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return false;
  }
  // The floor's kind replaces the request kind given to the constructor, because both travel in
  // the same field.
  requestKind = static_cast<TimeAdvanceRequestType>(closed ? kFloorClosed : kFloorOpen);
  return true;
}

bool MsgTimeValue::restoreSendFloor(hlaapi::LogicalTime& into) const {
  if (m_floor.empty()) return false;
  try {
    into.decode(const_cast<char*>(m_floor.data()), m_floor.size());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return false;
  }
  return true;
}

unsigned MsgTimeValue::packedSize() {
  if (m_buffer) return m_packedSize;
  // The 2 is the floor's length word: an 8-byte time with an 8-byte floor gives 16 + 8 + 2 + 8 =
  // 34.
  const unsigned floor = m_floor.empty() ? 0 : 2 + static_cast<unsigned>(m_floor.size());
  return kFixedSize + (m_time ? static_cast<unsigned>(m_time->encodedLength()) : 0) + floor;
}

const char* MsgTimeValue::pack() {
  if (m_buffer) return m_buffer.get();
  std::unique_ptr<char[]> value = packValue(*this, m_time, kFixedSize, m_packedSize, requestKind);
  // Without a floor the packed value is already the whole message. When packing failed, the buffer
  // stays empty, null is returned and the next call tries again.
  if (!value || m_floor.empty()) {
    m_buffer = std::move(value);
    return m_buffer.get();
  }
  // The floor behind the time.
  const unsigned at = m_packedSize;
  // packValue sized its buffer for the time alone, so a larger one is made and the first part
  // copied over. m_buffer is set only at the end, which keeps a half-built message from being
  // returned later.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[at + 2 + m_floor.size()]);
  if (!buffer) return nullptr;
  std::memcpy(buffer.get(), value.get(), at);
  wire::put16(buffer.get() + at, static_cast<unsigned>(m_floor.size()));
  std::memcpy(buffer.get() + at + 2, m_floor.data(), m_floor.size());
  m_packedSize = at + 2 + static_cast<unsigned>(m_floor.size());
  m_buffer = std::move(buffer);
  return m_buffer.get();
}

MsgTimeInterval::MsgTimeInterval(MessageType type, const hlaapi::LogicalTimeInterval& interval)
    : RTImessage(type, 0, 0), m_interval(&interval) {}

MsgTimeInterval::MsgTimeInterval(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender)
    : RTImessage(bytes, length, sender) {
  if (!bytes || length < kFixedSize) {
    invalidate();
    return;
  }
  const char* p = static_cast<const char*>(bytes);
  // An 8-byte interval must arrive as exactly 22 bytes.
  if (length != kFixedSize + wire::get16(p + 12)) {
    invalidate();
    return;
  }
  m_buffer.reset(new char[length]);
  std::memcpy(m_buffer.get(), bytes, length);
  m_packedSize = length;
}

// Needs the bytes of a received or already packed message. The interval is not owned, so the
// earlier pointer is simply replaced, and only after decoding succeeded.
bool MsgTimeInterval::restoreLogicalTimeInterval(hlaapi::LogicalTimeInterval& into) {
  if (!m_buffer) return false;
  unsigned length = wire::get16(m_buffer.get() + 12);
  if (!length) return false;
  try {
    into.decode(m_buffer.get() + kFixedSize, length);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return false;
  }
  m_interval = &into;
  return true;
}

unsigned MsgTimeInterval::packedSize() {
  if (m_buffer) return m_packedSize;
  return kFixedSize + (m_interval ? static_cast<unsigned>(m_interval->encodedLength()) : 0);
}

const char* MsgTimeInterval::pack() {
  // A failed packing leaves the buffer null, so the caller gets null and a later call starts
  // afresh.
  if (!m_buffer) m_buffer = packValue(*this, m_interval, kFixedSize, m_packedSize, 0);
  return m_buffer.get();
}

}  // namespace zorv
