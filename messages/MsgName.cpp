/*
 * Packs one name or a counted list of names behind the message header, and reads them back.
 * Sending goes from packedSize, which adds up the encoded lengths and keeps the result, to pack,
 * which allocates that many bytes, encodes into them and returns the same buffer from then on.
 * Receiving decodes name by name and demands that the last one ends exactly at the end of the
 * bytes.
 */
#include "messages/MsgName.h"

#include <new>

#include "messages/WireFormat.h"
#include "runtime/Utilities.h"

namespace zorv {

MsgName::MsgName(MessageType type, const std::wstring& text, unsigned federation, unsigned federate)
    : RTImessage(type, federation, federate), name(text) {}

MsgName::MsgName(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender)
    : RTImessage(bytes, length, sender) {
  if (!bytes || length < kHeaderSize + 2) {
    invalidate();
    return;
  }
  const char* p = static_cast<const char*>(bytes);
  std::size_t n = wire::readName(p + kHeaderSize, length - kHeaderSize, name);
  // A result of 0 means the name could not be read, and bytes left over behind it are refused as
  // well.
  if (n == 0 || kHeaderSize + n != length) invalidate();
}

unsigned MsgName::packedSize() {
  // Counted once and kept, so the name has to be final before the first call of packedSize or
  // pack.
  if (m_packedSize == 0) m_packedSize = kHeaderSize + static_cast<unsigned>(getWstringEncodedLength(name));
  return m_packedSize;
}

const char* MsgName::pack() {
  if (m_buffer) return m_buffer.get();
  // A name the wire form cannot carry is not sent in another form.
  if (!wstringFitsWire(name)) return nullptr;
  unsigned size = packedSize();
  m_buffer.reset(new (std::nothrow) char[size]);
  if (!m_buffer) return nullptr;
  packHeader(m_buffer.get());
  encodeWstring(m_buffer.get() + kHeaderSize, name, size - kHeaderSize);
  return m_buffer.get();
}

MsgNameList::MsgNameList(MessageType type, unsigned reserve, unsigned federation, unsigned federate)
    : RTImessage(type, federation, federate) {
  m_names.reserve(reserve);
}

MsgNameList::MsgNameList(MessageType type, TransportationTypeExt transportation, unsigned reserve,
                         unsigned federation, unsigned federate)
    : RTImessage(type, transportation, federation, federate) {
  m_names.reserve(reserve);
}

MsgNameList::MsgNameList(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender)
    : RTImessage(bytes, length, sender) {
  if (!bytes || length < kFixedSize) {
    invalidate();
    return;
  }
  const char* p = static_cast<const char*>(bytes);
  unsigned count = wire::get16(p + kHeaderSize);
  // Every name takes at least two bytes, so a count the bytes cannot hold is refused
  // before anything is reserved for it.
  if (count > (length - kFixedSize) / 2) {
    invalidate();
    return;
  }
  m_names.reserve(count);
  std::size_t pos = kFixedSize;
  for (unsigned i = 0; i < count; ++i) {
    std::wstring text;
    // Reading starts where the previous name ended. A failure leaves the names read so far in the
    // list, but the message is invalid.
    std::size_t n = wire::readName(p + pos, length - pos, text);
    if (n == 0) {
      invalidate();
      return;
    }
    pos += n;
    m_names.push_back(std::move(text));
  }
  if (pos != length) invalidate();
}

bool MsgNameList::addName(const std::wstring& text) {
  // The count travels in 16 bits, hence the limit of 65535 names; after packing, a new name would
  // be missing from the kept bytes.
  if (m_buffer || m_names.size() >= 0xFFFF) return false;
  // Makes packedSize count again with the new name included.
  m_packedSize = 0;
  if (m_names.size() == m_names.capacity()) m_names.reserve(m_names.capacity() + 10);
  m_names.push_back(text);
  return true;
}

bool MsgNameList::getName(unsigned index, std::wstring& out) const {
  if (index >= m_names.size()) return false;
  out = m_names[index];
  return true;
}

unsigned MsgNameList::packedSize() {
  // 0 can stand for not yet counted because even an empty list takes 14 bytes.
  if (m_packedSize == 0) {
    std::size_t size = kFixedSize;
    for (const auto& text : m_names) size += getWstringEncodedLength(text);
    // A size beyond 32 bits cannot be sent; pack then refuses.
    m_packedSize = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(size);
  }
  return m_packedSize;
}

const char* MsgNameList::pack() {
  if (m_buffer) return m_buffer.get();
  unsigned size = packedSize();
  if (size == 0xFFFFFFFFu) return nullptr;
  // Checked before the allocation: a refusal leaves no buffer behind, so a half-built message is
  // never returned by a later call.
  for (const auto& text : m_names)
    if (!wstringFitsWire(text)) return nullptr;
  m_buffer.reset(new (std::nothrow) char[size]);
  if (!m_buffer) return nullptr;
  char* p = m_buffer.get();
  packHeader(p);
  wire::put16(p + kHeaderSize, static_cast<unsigned>(m_names.size()));
  std::size_t pos = kFixedSize;
  // Each name gets the room still left, and the returned byte count places the next one.
  for (const auto& text : m_names) pos += encodeWstring(p + pos, text, size - pos);
  return p;
}

}  // namespace zorv
