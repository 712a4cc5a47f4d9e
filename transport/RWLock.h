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

// Bookkeeping of the read holds of a shared lock whose holders may die, called with the
// lock's mutex held. The lock itself records the process id of its writer.
class RWLockHolders {
 public:
  virtual void readTaken() = 0;
  virtual void readReleased() = 0;
  // Forgets the read holds of processes that have died; how many there were.
  virtual std::uint32_t releaseDeadReaders() = 0;
  // The read holds of the processes that live, as recorded.
  virtual std::uint32_t livingReaders() = 0;

 protected:
  ~RWLockHolders() = default;
};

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
  // The same for a lock in shared memory: while it waits it looks about once a second for a
  // writer or readers that died holding the lock, and takes their holds back.
  std::uint32_t lock(bool read, const timespec* deadline, bool* waited, Logger* logger,
                     zorv::ResourceManager* resources, RWLockHolders* holders);
  std::uint32_t unlock(Logger* logger, zorv::ResourceManager* resources, RWLockHolders* holders);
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
