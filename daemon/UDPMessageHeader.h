#pragma once
// The 32-bit word in front of every datagram: the low 16 bits of the sender's message
// counter, whether the message is fragmented, whether this is its last fragment, and the
// fragment's index. Written little-endian in place of a net message's length word.
#include <cstdint>

namespace pdex {

class UDPMessageHeader {
 public:
  static constexpr std::uint32_t kFragmented = 0x8000;
  static constexpr std::uint32_t kLast = 0x4000;
  static constexpr std::uint32_t kIndexMask = 0x3FFF;
  // Slices one message may be cut into (indices 0 to 16383).
  static constexpr std::uint32_t kMaxFragments = kIndexMask + 1;

  UDPMessageHeader() = default;
  UDPMessageHeader(std::uint64_t sequence, bool fragmented)
      : m_word((static_cast<std::uint32_t>(sequence & 0xFFFF) << 16) | (fragmented ? kFragmented : 0)) {}
  explicit UDPMessageHeader(std::uint32_t word) : m_word(word) {}

  std::uint32_t getWord() const { return m_word; }
  std::uint32_t getSequence() const { return m_word >> 16; }
  bool isFragmented() const { return (m_word & kFragmented) != 0; }
  bool isLast() const { return (m_word & kLast) != 0; }
  std::uint32_t getIndex() const { return m_word & kIndexMask; }
  void setLast() { m_word |= kLast; }
  // The next fragment's word.
  void next() { ++m_word; }

  // Whether sequence a comes after b, modulo 2^16: the numbers wrap, and a message counts
  // as newer when it lies less than half the number space ahead.
  static bool isNewer(std::uint64_t a, std::uint64_t b) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(a - b)) > 0;
  }

 private:
  std::uint32_t m_word = 0;
};

static_assert(sizeof(UDPMessageHeader) == 4, "one word on the wire");

}  // namespace pdex
