#pragma once
// Memory layout of the transport's process-shared condition: a wake-up sequence word that
// waiters sleep on, in the 48 bytes that a platform condition variable takes.
#include <cstdint>

namespace libtransport {

struct sSharedCond_t {
  std::uint32_t sequence;  // raised by every signal and broadcast
  std::uint32_t waiters;   // threads inside a wait; a waiter that died leaves its count behind
  std::uint32_t reserved[10];
};

static_assert(sizeof(sSharedCond_t) == 48, "a shared condition takes the 48 bytes of a platform condition");

}  // namespace libtransport
