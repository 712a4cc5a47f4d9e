#pragma once
#include <cstdint>

namespace pdex {

// What the kernel knows of the receive window the peer of a connected TCP socket announced
// last: open (room for more), closed, or not told (an older kernel, or no connection).
enum class PeerWindow { kOpen, kClosed, kUnknown };

// What the kernel knows of a connected TCP socket's sending, when a send has waited long.
struct SendState {
  PeerWindow window = PeerWindow::kUnknown;
  // This host's retransmission timer holds sent data back: the peer's host has not taken it
  // (it was lost on the way or dropped there), and the timer, backed off with each try, decides
  // when it is offered again.
  bool heldBack = false;
  // The peer's host acknowledged this host's latest transmission: it is up and answers.
  bool answered = false;
  // This host's retransmission timer has offered unacknowledged data again since the peer's
  // host last acknowledged any: until it does, a host that took nothing has not been asked
  // again (its kernel may have dropped what came, under memory pressure, and will answer).
  bool retried = false;
  // With heldBack: milliseconds until the timer offers the data again.
  std::uint32_t nextOfferMs = 0;
  // Milliseconds since this host last sent data on the socket, data offered again included.
  std::uint32_t sentAgoMs = 0;
  // Bytes of this socket's data the peer's host has acknowledged so far (kernels from 4.2 on).
  bool ackedKnown = false;
  std::uint64_t acked = 0;
  // Segments the peer's host has taken so far, acknowledged in order or selectively (kernels
  // from 4.18 on): behind a segment lost on the way, the host goes on taking the ones after it
  // while the in-order count waits for the lost one to be sent again.
  bool deliveredKnown = false;
  std::uint32_t delivered = 0;
  // How long the kernel expects an acknowledgement to take, in milliseconds (the smoothed round
  // trip and four times its variation, without back-off): behind a deep queue on a slow link a
  // segment sent again is answered only after everything queued before it, which may take far
  // longer than the give-up time.
  std::uint32_t answerMs = 0;
  // The smoothed round trip alone, in milliseconds: behind a queue on the way (a slow link), as
  // long as the queue holds.
  std::uint32_t roundTripMs = 0;
};
SendState sendState(int fd);

// Test hook: while hidden, no window is told, as on kernels that do not report it. Hidden from
// the start when the environment has ZORV_TEST_PEER_WINDOW_UNKNOWN (for daemons a test starts).
void hidePeerWindowForTests(bool hidden);

}  // namespace pdex
