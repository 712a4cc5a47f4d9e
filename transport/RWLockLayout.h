#pragma once
// Memory layout of the reader/writer lock; inside the address map it is part of the file
// format (the map's first 96 bytes).
#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "transport/SharedCondLayout.h"

namespace libtransport {

struct sRWLockShm_t {
  pthread_mutex_t mutex;
  sSharedCond_t condition;
  std::uint8_t writer;  // 1 while a writer holds the lock
  std::uint8_t writerPid[3];  // the writer's process id, 24 bits, low byte first
  std::uint32_t readers;  // readers holding the lock
};

static_assert(sizeof(pthread_mutex_t) == 40, "process-shared layouts assume a 40-byte mutex");
static_assert(offsetof(sRWLockShm_t, condition) == 40, "lock layout");
static_assert(offsetof(sRWLockShm_t, writer) == 88, "lock layout");
static_assert(offsetof(sRWLockShm_t, readers) == 92, "lock layout");
static_assert(sizeof(sRWLockShm_t) == 96, "lock layout");

}  // namespace libtransport
