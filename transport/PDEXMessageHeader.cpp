/*
 * Encodes and decodes the recipient list as one owned byte buffer. Whatever the source, build
 * sizes and zeroes the buffer and writes the count, then the constructor fills in the ids behind
 * it. Encoded input is measured by getEncodedSize before anything is allocated, so a malformed
 * list leaves the object without a buffer.
 */
#include "transport/PDEXMessageHeader.h"

#include <cstring>

#include "runtime/ByteReader.h"

namespace libtransport {

std::uint32_t PDEXMessageHeader::getEncodedSize(const void* encoded, std::uint32_t available) {
  zorv::ByteReader reader(encoded, available);
  std::uint32_t count = 0;
  if (!reader.read(count) || count > kMaxRecipients) return 0;
  // The cap above keeps the size small enough not to wrap: three recipients give 4 + 3 * 8 = 28.
  if (!reader.skip(static_cast<std::size_t>(count) * kAbonentIDShmSize)) return 0;
  return 4 + count * kAbonentIDShmSize;
}

void PDEXMessageHeader::build(std::uint32_t count) {
  m_count = count;
  m_size = 4 + count * kAbonentIDShmSize;
  m_buffer.reset(new unsigned char[m_size]());
  std::memcpy(m_buffer.get(), &m_count, 4);
}

PDEXMessageHeader::PDEXMessageHeader(const void* encoded, std::uint32_t available) {
  std::uint32_t size = getEncodedSize(encoded, available);
  if (size == 0) return;
  std::uint32_t count = 0;
  std::memcpy(&count, encoded, 4);
  build(count);
  std::memcpy(m_buffer.get(), encoded, size);
}

PDEXMessageHeader::PDEXMessageHeader(const sAbonentID_t& recipient) {
  build(1);
  storeAbonentID(m_buffer.get() + 4, recipient);
}

// A null list encodes like an empty one: count 0, size 4, still valid.
PDEXMessageHeader::PDEXMessageHeader(const std::vector<sAbonentID_t>* recipients) {
  build(recipients ? static_cast<std::uint32_t>(recipients->size()) : 0);
  for (std::uint32_t i = 0; i < m_count; ++i)
    storeAbonentID(m_buffer.get() + 4 + i * kAbonentIDShmSize, (*recipients)[i]);
}

std::uint32_t PDEXMessageHeader::getRecipient(std::uint32_t index, sAbonentID_t& id) const {
  if (index >= m_count) return RC_INVALID_ARGUMENT;
  id = loadAbonentID(m_buffer.get() + 4 + index * kAbonentIDShmSize);
  return RC_SUCCESS;
}

}  // namespace libtransport
