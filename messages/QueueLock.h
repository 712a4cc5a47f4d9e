#pragma once
// Holds an operating-system mutex for a scope, also when a time comparison throws.
#include "runtime/linux_gates.h"

namespace zorv {

class QueueLock {
 public:
  explicit QueueLock(OsMutex* mutex) : m_mutex(mutex) { OsRequestAccess(m_mutex); }
  ~QueueLock() { OsReleaseAccess(m_mutex); }
  QueueLock(const QueueLock&) = delete;
  QueueLock& operator=(const QueueLock&) = delete;

 private:
  OsMutex* m_mutex;
};

}  // namespace zorv
