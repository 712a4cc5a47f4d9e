/*
 * Runs one POSIX thread and joins it at destruction.
 */
#include "daemon/FastTimer.h"

#include "daemon/PdexGlobals.h"

namespace pdex {

ThreadWrapper::~ThreadWrapper() {
  bExecute = false;
  if (m_started) pthread_join(m_thread, nullptr);
}

int ThreadWrapper::start(void* (*function)(void*), void* argument) {
  int rc = pthread_create(&m_thread, nullptr, function, argument);
  // A failed create leaves m_thread undefined, so the destructor must not join it.
  m_started = rc == 0;
  return rc;
}

}  // namespace pdex
