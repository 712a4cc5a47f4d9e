#pragma once
// The LRC's own block at the head of the federate state image ("LRCSAVE"): the federate's
// handle and name, its switches, which components the image carries, the announced
// synchronization points and the other joined federates. Decoding checks every count and
// string against the bytes left before reading it.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace zorv {

struct ImageHead {
  static constexpr char SIGNATURE[8] = "LRCSAVE";
  static constexpr unsigned char kTimeBit = 0x80;
  static constexpr unsigned char kDdmBit = 0x40;
  static constexpr unsigned char kMomBit = 0x20;

  std::uint32_t federate = 0;
  std::wstring federateName;
  unsigned char switches = 0;
  unsigned char components = 0;
  std::set<std::wstring> syncPoints;
  // Parallel lists: handle k goes with name k.
  std::vector<std::uint32_t> joinedHandles;
  std::vector<std::wstring> joinedNames;

  // Encoded size; 0 when a list is too long for its 16-bit count.
  std::uint32_t encodedSize() const;
  // Bytes written, 0 when it does not fit or cannot be encoded.
  std::uint32_t encode(void* buffer, std::uint32_t capacity) const;

  // What a decode found wrong: the number of the text to log (0: nothing) and the part.
  struct Fault {
    unsigned text = 0;
    const char* part = nullptr;
  };
  // Bytes consumed, 0 on failure with the fault filled in. Federate handles outside 1..1000
  // and handle and name lists of different lengths are refused.
  std::uint32_t decode(const void* data, std::uint32_t length, Fault& fault);
};

}  // namespace zorv
