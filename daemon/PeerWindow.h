#pragma once

namespace pdex {

// What the kernel knows of the receive window the peer of a connected TCP socket announced
// last: open (room for more), closed, or not told (an older kernel, or no connection).
enum class PeerWindow { kOpen, kClosed, kUnknown };
PeerWindow peerWindow(int fd);

}  // namespace pdex
