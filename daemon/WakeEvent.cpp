#include "daemon/WakeEvent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace pdex {

WakeEvent::WakeEvent() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
  if (m_fd >= 0) ::close(m_fd);
}

void WakeEvent::post() {
  if (m_fd < 0) return;
  const std::uint64_t one = 1;
  // EAGAIN only when the counter is full, and then the event is readable anyway.
  while (::write(m_fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void WakeEvent::drain() {
  if (m_fd < 0) return;
  std::uint64_t count = 0;
  while (::read(m_fd, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

}  // namespace pdex
