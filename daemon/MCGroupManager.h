#pragma once
// Joins and leaves multicast groups on behalf of the multicast group management.
#include <cstdint>

namespace pdex {

class MCGroupManager {
 public:
  virtual ~MCGroupManager() = default;
  // 0, or 6.
  virtual std::uint32_t joinGroup(std::uint32_t group) = 0;
  virtual std::uint32_t leaveGroup(std::uint32_t group) = 0;
};

}  // namespace pdex
