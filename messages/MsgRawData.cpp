/*
 * Builds and parses a message kept in one flat buffer: a 20-byte fixed part, then the data, the
 * 32-bit values and the names. The sending constructors all go through build, which measures
 * everything, allocates once and fills the buffer; the receiving constructor checks the same
 * layout against the given length before copying it. The getters then work on that buffer through
 * stored offsets, and pack only has to write the header into it. A message that fails a check is
 * invalidated with no buffer and zero counts, so the getters find nothing.
 */
#include "messages/MsgRawData.h"

#include <cstring>

#include "messages/WireFormat.h"
#include "runtime/Utilities.h"

namespace zorv {

namespace {
// Both counts travel as 16-bit fields.
constexpr unsigned kMaxCount = 0xFFFF;
}

MsgRawData::MsgRawData(MessageType type, unsigned length, const void* data) : RTImessage(type, 0, 0) {
  build(nullptr, nullptr, nullptr, 0, length, data);
}

MsgRawData::MsgRawData(MessageType type, const std::vector<std::wstring>& names, unsigned length,
                       const void* data)
    : RTImessage(type, 0, 0) {
  build(&names, nullptr, nullptr, 0, length, data);
}

MsgRawData::MsgRawData(MessageType type, const std::vector<unsigned>& values, unsigned length, const void* data)
    : RTImessage(type, 0, 0) {
  build(nullptr, nullptr, &values, static_cast<unsigned>(values.size()), length, data);
}

MsgRawData::MsgRawData(MessageType type, const std::vector<std::wstring>& names,
                       const std::vector<unsigned>& values, unsigned length, const void* data)
    : RTImessage(type, 0, 0) {
  build(&names, nullptr, &values, static_cast<unsigned>(values.size()), length, data);
}

MsgRawData::MsgRawData(MessageType type, const std::wstring* name, unsigned intCount, unsigned length,
                       const void* data)
    : RTImessage(type, 0, 0) {
  build(nullptr, name, nullptr, intCount, length, data);
}

void MsgRawData::build(const std::vector<std::wstring>* names, const std::wstring* name,
                       const std::vector<unsigned>* values, unsigned intCount, unsigned length,
                       const void* data) {
  std::size_t nameCount = names ? names->size() : (name ? 1 : 0);
  // The callers narrow the vector's size to unsigned, which could wrap to a small number; forcing
  // the count just past the limit makes the check below refuse it.
  if (values && values->size() > kMaxCount) intCount = kMaxCount + 1;
  bool namesFit = !name || wstringFitsWire(*name);
  if (names)
    for (const auto& text : *names) namesFit = namesFit && wstringFitsWire(text);
  if (intCount > kMaxCount || nameCount > kMaxCount || !namesFit) {
    invalidate();
    return;
  }
  // Summed in 64 bits so that a large length cannot wrap. With 10 data bytes and 2 values this
  // gives 20 + 10 + 8 = 38 before the names, so the values start at 30 and the names at 38.
  unsigned long long size = kFixedSize + static_cast<unsigned long long>(length) + 4ull * intCount;
  if (names)
    for (const auto& text : *names) size += getWstringEncodedLength(text);
  else if (name)
    size += getWstringEncodedLength(*name);
  if (size > 0xFFFFFFFFull) {
    invalidate();
    return;
  }
  m_intCount = intCount;
  m_nameCount = static_cast<unsigned>(nameCount);
  m_dataLength = length;
  m_packedSize = static_cast<unsigned>(size);
  m_valuesAt = kFixedSize + length;
  m_namesAt = m_valuesAt + 4 * intCount;
  // The parentheses zero the buffer: a data area without data, and values that were only reserved
  // by count, read as 0 until they are set.
  m_buffer.reset(new char[m_packedSize]());
  char* p = m_buffer.get();
  wire::put32(p + 12, length);
  wire::put16(p + 16, intCount);
  wire::put16(p + 18, m_nameCount);
  if (data && length) std::memcpy(p + kFixedSize, data, length);
  if (values)
    for (unsigned i = 0; i < intCount; ++i) wire::put32(p + m_valuesAt + 4 * i, (*values)[i]);
  // Names vary in length, so each one starts where the encoder stopped writing the one before.
  std::size_t pos = m_namesAt;
  if (names)
    for (const auto& text : *names) pos += encodeWstring(p + pos, text, m_packedSize - pos);
  else if (name)
    encodeWstring(p + pos, *name, m_packedSize - pos);
}

MsgRawData::MsgRawData(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender)
    : RTImessage(bytes, length, sender) {
  if (!bytes || length < kFixedSize) {
    invalidate();
    return;
  }
  const char* p = static_cast<const char*>(bytes);
  unsigned dataLength = wire::get32(p + 12);
  unsigned intCount = wire::get16(p + 16);
  unsigned nameCount = wire::get16(p + 18);
  unsigned long long namesAt = kFixedSize + static_cast<unsigned long long>(dataLength) + 4ull * intCount;
  // Without names the values must end exactly at the message's end; with names the rest is
  // measured by the walk below.
  if (namesAt > length || (nameCount == 0 && namesAt != length)) {
    invalidate();
    return;
  }
  std::size_t pos = static_cast<std::size_t>(namesAt);
  for (unsigned i = 0; i < nameCount; ++i) {
    // A result of 0 means no whole name lies in the remaining bytes. Passing this walk is what
    // lets getName step over names later without checking again.
    std::size_t n = wire::skipName(p + pos, length - pos);
    if (n == 0) {
      invalidate();
      return;
    }
    pos += n;
  }
  // Bytes left behind the last name make the message invalid too.
  if (pos != length) {
    invalidate();
    return;
  }
  m_intCount = intCount;
  m_nameCount = nameCount;
  m_dataLength = dataLength;
  m_packedSize = length;
  m_valuesAt = kFixedSize + dataLength;
  m_namesAt = static_cast<unsigned>(namesAt);
  m_buffer.reset(new char[length]);
  std::memcpy(m_buffer.get(), bytes, length);
}

char* MsgRawData::getData() const { return m_dataLength && m_buffer ? m_buffer.get() + kFixedSize : nullptr; }

// The index check also covers an invalid message, whose count is 0, so the missing buffer is never
// touched.
bool MsgRawData::getInt(unsigned index, unsigned& out) const {
  if (index >= m_intCount) return false;
  out = wire::get32(m_buffer.get() + m_valuesAt + 4 * index);
  return true;
}

// Writes into the packed form itself, so the next pack returns the new value without rebuilding
// anything.
bool MsgRawData::modifyInt(unsigned index, unsigned value) {
  if (index >= m_intCount) return false;
  wire::put32(m_buffer.get() + m_valuesAt + 4 * index, value);
  return true;
}

bool MsgRawData::getName(unsigned index, std::wstring& out) const {
  if (index >= m_nameCount) return false;
  std::size_t pos = m_namesAt;
  // There is no table of name offsets, so reaching a name means stepping over all those before it.
  for (unsigned i = 0; i < index; ++i) pos += wire::skipName(m_buffer.get() + pos, m_packedSize - pos);
  wire::readName(m_buffer.get() + pos, m_packedSize - pos, out);
  return true;
}

const char* MsgRawData::pack() {
  if (!m_buffer) return nullptr;
  // The header is written again on each call, so header fields changed since the last pack are
  // picked up while the body stays as it is.
  packHeader(m_buffer.get());
  return m_buffer.get();
}

}  // namespace zorv
