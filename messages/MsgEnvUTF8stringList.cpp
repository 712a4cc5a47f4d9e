/*
 * Packs lines of text behind a 28-byte prefix and reads them back. A message holds its text either
 * as separate strings, which pack lays out on first use, or as a ready block copied into the
 * buffer at construction; m_stringForm tells which, and getString finds lines only in the first
 * form. Once the buffer exists the text is fixed, while pack writes the prefix anew on every
 * successful call. Received bytes become separate strings and must match the count in the prefix.
 */
#include "messages/MsgEnvUTF8stringList.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "messages/WireFormat.h"

namespace zorv {

MsgEnvUTF8stringList::MsgEnvUTF8stringList(MessageType type, TransportationTypeExt transportation,
                                           unsigned startIndex, unsigned count, unsigned length, char* text,
                                           unsigned federation, unsigned federate, bool more, unsigned endIndex)
    : RTImessage(type, transportation, federation, federate),
      m_stringForm(false),
      m_blockCount(count),
      m_startIndex(startIndex),
      m_more(more ? 1 : 0),
      m_endIndex(endIndex) {
  // Added in 64 bits so that a length near 4 GB is caught instead of wrapping; 10 bytes of text
  // give 38. On refusal the buffer stays null, and pack then returns null for this form.
  unsigned long long size = kFixedSize + static_cast<unsigned long long>(length);
  if (size > 0xFFFFFFFFull) {
    invalidate();
    return;
  }
  m_packedSize = static_cast<unsigned>(size);
  m_buffer.reset(new char[m_packedSize]());
  if (text && length) std::memcpy(m_buffer.get() + kFixedSize, text, length);
}

MsgEnvUTF8stringList::MsgEnvUTF8stringList(MessageType type, TransportationTypeExt transportation,
                                           unsigned startIndex, unsigned reserve, unsigned federation,
                                           unsigned federate, bool more, unsigned endIndex)
    : RTImessage(type, transportation, federation, federate),
      m_startIndex(startIndex),
      m_more(more ? 1 : 0),
      m_endIndex(endIndex) {
  m_strings.reserve(reserve);
}

MsgEnvUTF8stringList::MsgEnvUTF8stringList(const void* bytes, unsigned length,
                                           const libtransport::sAbonentID_t& sender)
    : RTImessage(bytes, length, sender) {
  if (!bytes || length < kFixedSize) {
    invalidate();
    return;
  }
  const char* p = static_cast<const char*>(bytes);
  unsigned count = wire::get32(p + 12);
  m_startIndex = wire::get32(p + 16);
  m_endIndex = wire::get32(p + 20);
  m_more = wire::get32(p + 24) != 0 ? 1 : 0;
  // A line takes at least its NUL, so the bytes left bound the reservation whatever the count
  // claims.
  m_strings.reserve(std::min<std::size_t>(count, length - kFixedSize));
  std::size_t pos = kFixedSize;
  while (pos < length) {
    const void* end = std::memchr(p + pos, 0, length - pos);
    // Text without a closing NUL makes the message invalid, though the lines before it stay in the
    // list.
    if (!end) {
      invalidate();
      return;
    }
    std::size_t n = static_cast<const char*>(end) - (p + pos);
    m_strings.emplace_back(p + pos, n);
    // Steps over the NUL: "ab" at 28 puts the next line at 31.
    pos += n + 1;
  }
  if (m_strings.size() != count) invalidate();
}

bool MsgEnvUTF8stringList::addString(const std::string& text) {
  if (m_buffer || !m_stringForm || text.find('\0') != std::string::npos) return false;
  if (m_strings.size() == m_strings.capacity()) m_strings.reserve(m_strings.capacity() + 10);
  m_strings.push_back(text);
  m_packedSize = 0;
  return true;
}

unsigned MsgEnvUTF8stringList::getStringCount() const {
  return m_stringForm ? static_cast<unsigned>(m_strings.size()) : m_blockCount;
}

bool MsgEnvUTF8stringList::getString(unsigned index, std::string& out) const {
  if (index >= m_strings.size()) return false;
  out = m_strings[index];
  return true;
}

unsigned MsgEnvUTF8stringList::packedSize() {
  // 0 means not yet counted; a real size is never below 28.
  if (m_stringForm && m_packedSize == 0) {
    std::size_t size = kFixedSize;
    for (const auto& text : m_strings) size += text.size() + 1;
    m_packedSize = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(size);
  }
  return m_packedSize;
}

void MsgEnvUTF8stringList::writePrefix() {
  char* p = m_buffer.get();
  packHeader(p);
  wire::put32(p + 12, getStringCount());
  wire::put32(p + 16, m_startIndex);
  wire::put32(p + 20, m_endIndex);
  wire::put32(p + 24, m_more);
}

const char* MsgEnvUTF8stringList::pack() {
  if (!m_buffer) {
    if (!m_stringForm) return nullptr;
    unsigned size = packedSize();
    if (size == 0xFFFFFFFFu) return nullptr;
    m_buffer.reset(new (std::nothrow) char[size]);
    if (!m_buffer) return nullptr;
    std::size_t pos = kFixedSize;
    for (const auto& text : m_strings) {
      if (pos + text.size() + 1 > size) break;
      std::memcpy(m_buffer.get() + pos, text.c_str(), text.size() + 1);
      pos += text.size() + 1;
    }
  }
  // Also runs when the buffer was already there: the block form's constructor leaves these 28
  // bytes zero.
  writePrefix();
  return m_buffer.get();
}

}  // namespace zorv
