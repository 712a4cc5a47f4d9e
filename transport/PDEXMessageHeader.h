#pragma once
// The recipient list in front of a message that a process hands to its daemon for delivery.
// Encoded form: u32 count, then count ids in their 8-byte shared-memory form.
#include <cstdint>
#include <memory>
#include <vector>

#include "transport/TransportTypes.h"

namespace libtransport {

class PDEXMessageHeader {
 public:
  // The most recipients one list may name: the remote entries an address map holds.
  static constexpr std::uint32_t kMaxRecipients = 1200;

  // From encoded bytes lying in `available` bytes. A count above the maximum, or a list that
  // runs past `available`, gives an invalid header (count 0, size 0, isValid() false).
  PDEXMessageHeader(const void* encoded, std::uint32_t available);
  explicit PDEXMessageHeader(const sAbonentID_t& recipient);
  explicit PDEXMessageHeader(const std::vector<sAbonentID_t>* recipients);
  ~PDEXMessageHeader() = default;
  PDEXMessageHeader(const PDEXMessageHeader&) = delete;
  PDEXMessageHeader& operator=(const PDEXMessageHeader&) = delete;

  // 0 with the recipient copied; 2 when index is not below the count.
  std::uint32_t getRecipient(std::uint32_t index, sAbonentID_t& id) const;
  std::uint32_t getCount() const { return m_count; }
  std::uint32_t getSize() const { return m_size; }
  const unsigned char* getBuffer() const { return m_buffer.get(); }
  bool isValid() const { return m_buffer != nullptr; }

  // 4 + 8 x the largest count.
  static std::uint32_t getMaxSize() { return 4 + kAbonentIDShmSize * kMaxRecipients; }
  // Size of a well-formed encoded list lying in `available` bytes; 0 when it is malformed.
  static std::uint32_t getEncodedSize(const void* encoded, std::uint32_t available);

 private:
  void build(std::uint32_t count);

  std::uint32_t m_count = 0;
  std::uint32_t m_size = 0;
  std::unique_ptr<unsigned char[]> m_buffer;
};

}  // namespace libtransport
