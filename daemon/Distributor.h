#pragma once
// The sending end of the daemon for one net transport.
#include <cstdint>

namespace pdex {

class NetMsg;

class Distributor {
 public:
  virtual std::uint32_t send(std::uint32_t host, NetMsg* msg) = 0;
  virtual ~Distributor() = default;
};

}  // namespace pdex
