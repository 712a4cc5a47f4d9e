#pragma once
// Reader/writer lock of one mutex and one condition that works alike in private memory and
// inside a shared-memory object. Readers are admitted whenever no writer holds it; it is not
// recursive and does not know its holders.
#include <time.h>

#include <cstdint>

#include "runtime/Logger.h"
#include "transport/RWLockLayout.h"

namespace zorv {
class ResourceManager;
}

namespace libtransport {

class RWLock {
 public:
  RWLock();
  ~RWLock();
  RWLock(const RWLock&) = delete;
  RWLock& operator=(const RWLock&) = delete;

  // Zeroes flag and count and initialises the primitives, process-shared when shared is set.
  // 0, or 7 on failure.
  std::uint32_t init(bool shared, Logger* logger, zorv::ResourceManager* resources);
  // Takes the lock shared (read) or exclusive; with a deadline from getTimeoutTime gives up
  // with 1 once it passes. waited, when given, tells whether the caller had to wait.
  std::uint32_t lock(bool read, const timespec* deadline, bool* waited, Logger* logger,
                     zorv::ResourceManager* resources);
  std::uint32_t rdlock(Logger* logger, zorv::ResourceManager* resources);
  std::uint32_t wrlock(Logger* logger, zorv::ResourceManager* resources);
  std::uint32_t unlock(Logger* logger, zorv::ResourceManager* resources);
  // Destroys the primitives when destroy is set; the second flag has no effect.
  void close(bool destroy, bool flag);

 private:
  sRWLockShm_t m_shm;
};

static_assert(sizeof(RWLock) == sizeof(sRWLockShm_t), "the lock is its shared layout");

}  // namespace libtransport
