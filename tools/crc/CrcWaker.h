#pragma once
// crc's serving loop sleeps in the transport's ring wait, which only a message or the
// transport's interruptWait ends. This thread ends it for everything else the loop must see at
// once: SIGTERM, SIGINT or SIGHUP (taken through a signalfd), a line written to the control
// FIFO, and, through wake(), an abonent event from the transport's signal thread. Idle, crc
// then sleeps until its next deadline instead of looking every few milliseconds.
#include <signal.h>

#include <atomic>
#include <string>
#include <thread>

namespace libtransport {
class RTITransport;
}

namespace zorv::crc {

class CrcWaker {
 public:
  explicit CrcWaker(libtransport::RTITransport& transport) : m_transport(transport) {}
  ~CrcWaker();
  CrcWaker(const CrcWaker&) = delete;
  CrcWaker& operator=(const CrcWaker&) = delete;

  // Takes the (blocked) stop signals and, when controlFd is not -1, watches the FIFO read
  // there; false with the reason when the thread cannot start (the loop then still sees
  // everything, only later).
  bool start(const sigset_t& stopSignals, int controlFd, std::string& error);
  // The stop signal taken, 0 while none came.
  int stopSignal() const { return m_stopSignal.load(); }
  // Ends the loop's current (or next) wait.
  void wake();

 private:
  void run();
  void closeAll();

  libtransport::RTITransport& m_transport;
  std::atomic<int> m_stopSignal{0};
  int m_signals = -1;
  int m_quit = -1;
  int m_poller = -1;
  std::thread m_thread;
};

}  // namespace zorv::crc
