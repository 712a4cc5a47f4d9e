#include "daemon/PeerWindow.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

namespace pdex {

PeerWindow peerWindow(int fd) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return PeerWindow::kUnknown;
  // Kernels before 6.2 do not fill the field in.
  if (length < offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd) return PeerWindow::kUnknown;
  return info.tcpi_snd_wnd > 0 ? PeerWindow::kOpen : PeerWindow::kClosed;
}

}  // namespace pdex
