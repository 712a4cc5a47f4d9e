/*
 * A thread blocks in epoll on a signalfd, a quit eventfd and an optional control descriptor, and
 * turns their events into interruptWait calls on the transport. The descriptors are set up before
 * the thread starts and closed after it is joined, so run() reads them without a lock. The stop
 * signal reaches other threads through an atomic.
 */
#include "tools/crc/CrcWaker.h"

#include <errno.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <system_error>

#include "transport/RTITransport.h"

namespace zorv::crc {

namespace {
enum Source : std::uint64_t { kSignal = 1, kControl = 2, kQuit = 3 };
}

CrcWaker::~CrcWaker() {
  if (m_thread.joinable()) {
    const std::uint64_t one = 1;
    // The eventfd stays readable once written, so the quit is seen even if the thread is not yet
    // in epoll_wait.
    while (::write(m_quit, &one, sizeof one) < 0 && errno == EINTR) {
    }
    m_thread.join();
  }
  closeAll();
}

void CrcWaker::closeAll() {
  // controlFd is not in this list: it stays the caller's to close.
  for (int* fd : {&m_poller, &m_quit, &m_signals}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

bool CrcWaker::start(const sigset_t& stopSignals, int controlFd, std::string& error) {
  m_signals = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
  m_quit = ::eventfd(0, EFD_CLOEXEC);
  m_poller = ::epoll_create1(EPOLL_CLOEXEC);
  bool ok = m_signals >= 0 && m_quit >= 0 && m_poller >= 0;
  auto watch = [&](int fd, std::uint32_t events, Source source) {
    epoll_event e{};
    e.events = events;
    e.data.u64 = source;
    // After one failure the later adds are skipped, which keeps errno for the message below.
    ok = ok && ::epoll_ctl(m_poller, EPOLL_CTL_ADD, fd, &e) == 0;
  };
  watch(m_signals, EPOLLIN, kSignal);
  watch(m_quit, EPOLLIN, kQuit);
  // Edge-triggered: the loop reads the FIFO empty each time it is woken, so each line that
  // comes later makes a new edge, and a line not yet read wakes nobody twice.
  if (controlFd >= 0) watch(controlFd, EPOLLIN | EPOLLET, kControl);
  if (ok) {
    try {
      m_thread = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
      error = e.what();
      closeAll();
      return false;
    }
    return true;
  }
  // Taken before closeAll(), whose close calls may change errno.
  error = std::strerror(errno);
  closeAll();
  return false;
}

void CrcWaker::wake() { m_transport.interruptWait(); }

void CrcWaker::run() {
  epoll_event events[4];
  for (;;) {
    const int n = ::epoll_wait(m_poller, events, 4, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bool woken = false;
    for (int i = 0; i < n; ++i) {
      switch (events[i].data.u64) {
        case kQuit:
          return;
        case kSignal: {
          signalfd_siginfo info{};
          while (::read(m_signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            int none = 0;
            // Only 0 is replaced, so the first signal read stays: SIGTERM (15), then SIGINT (2),
            // leaves 15.
            m_stopSignal.compare_exchange_strong(none, static_cast<int>(info.ssi_signo));
          }
          woken = true;
          break;
        }
        default:
          woken = true;
      }
    }
    // Comes after the signal is stored, so the woken loop can find it.
    if (woken) wake();
  }
}

}  // namespace zorv::crc
