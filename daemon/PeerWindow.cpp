/*
 * Condenses one TCP_INFO query into a SendState, which RUDistributor feeds to its give-up rule.
 * The kernel tells how many bytes it filled in, and fields that may lie beyond them are used only
 * if that length covers them whole; otherwise the defaults stay. A process-wide flag, set by the
 * environment or the test hook, can hide the window alone.
 */
#include "daemon/PeerWindow.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>

namespace pdex {

namespace {
// The environment is read once, at the first call; hidePeerWindowForTests then overrides what it
// said. Atomic, since a test may switch it while other threads ask.
std::atomic<bool>& windowHidden() {
  static std::atomic<bool> hidden{std::getenv("ZORV_TEST_PEER_WINDOW_UNKNOWN") != nullptr};
  return hidden;
}
}  // namespace

void hidePeerWindowForTests(bool hidden) { windowHidden() = hidden; }

SendState sendState(int fd) {
  SendState state;
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return state;
  // Every kernel in use fills the fields up to the last-ack time in; the window only from 5.4 on.
  if (length < offsetof(tcp_info, tcpi_last_ack_recv) + sizeof info.tcpi_last_ack_recv) return state;
  if (length >= offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd && !windowHidden())
    state.window = info.tcpi_snd_wnd > 0 ? PeerWindow::kOpen : PeerWindow::kClosed;
  if (length >= offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) {
    state.ackedKnown = true;
    state.acked = info.tcpi_bytes_acked;
  }
  if (length >= offsetof(tcp_info, tcpi_delivered) + sizeof info.tcpi_delivered) {
    state.deliveredKnown = true;
    state.delivered = info.tcpi_delivered;
  }
  state.heldBack = info.tcpi_ca_state == TCP_CA_Loss;
  state.retried = info.tcpi_retransmits > 0 || info.tcpi_backoff > 0;
  // Both count milliseconds back from now.
  state.answered = info.tcpi_last_ack_recv <= info.tcpi_last_data_sent;
  const std::uint32_t rtoMs = info.tcpi_rto / 1000;
  // With a timer of 400 ms and data last sent 150 ms ago, 250 ms are left; at 500 ms the
  // comparison gives 0 where the unsigned difference would wrap.
  state.nextOfferMs = rtoMs > info.tcpi_last_data_sent ? rtoMs - info.tcpi_last_data_sent : 0;
  state.sentAgoMs = info.tcpi_last_data_sent;
  if (length >= offsetof(tcp_info, tcpi_rttvar) + sizeof info.tcpi_rttvar) {
    // The kernel counts in microseconds: a round trip of 40000 and a variation of 10000 give 80
    // ms. The sum is taken in 64 bits so that it cannot overflow.
    state.answerMs = static_cast<std::uint32_t>((static_cast<std::uint64_t>(info.tcpi_rtt) + 4ull * info.tcpi_rttvar) / 1000);
    state.roundTripMs = info.tcpi_rtt / 1000;
  }
  return state;
}

}  // namespace pdex
