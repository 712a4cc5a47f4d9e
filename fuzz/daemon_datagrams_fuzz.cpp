// Received datagrams: a run of arbitrary datagrams from two senders goes over loopback into
// the datagram receiver (header words, fragments, reassembly slots); every whole message it
// gives back is parsed. Nothing may be read or written outside the buffers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "daemon/NetMsg.h"
#include "daemon/PacketReceiver.h"
#include "daemon/UDPSocket.h"

namespace {

struct Rig {
  Rig() {
    const std::uint32_t lo = htonl(INADDR_LOOPBACK);
    in.reset(new pdex::UDPSocket(nullptr, nullptr, lo, 0, 0));
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(in->getDescriptor(), reinterpret_cast<sockaddr*>(&a), &len);
    to = a;
    int big = 1 << 22;
    ::setsockopt(in->getDescriptor(), SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
    for (int i = 0; i < 2; ++i) {
      senders[i] = ::socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in from{};
      from.sin_family = AF_INET;
      from.sin_addr.s_addr = htonl(0x7F000001 + static_cast<std::uint32_t>(i) * 2);
      ::bind(senders[i], reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
    receiver.reset(new pdex::PacketReceiver(nullptr, nullptr));
  }
  std::unique_ptr<pdex::UDPSocket> in;
  std::unique_ptr<pdex::PacketReceiver> receiver;
  sockaddr_in to{};
  int senders[2] = {-1, -1};
  pdex::NetMsg msg{0, pdex::NMT_UNKNOWN};
};

}  // namespace

// Input: records of {u8 sender and size high bits, u8 size low bits, size bytes}.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Rig rig;
  std::size_t at = 0;
  int sent = 0;
  while (at + 2 <= size && sent < 64) {
    const int who = data[at] & 1;
    std::size_t n = (static_cast<std::size_t>(data[at] >> 1) << 8 | data[at + 1]) % 2048;
    at += 2;
    if (n > size - at) n = size - at;
    ::sendto(rig.senders[who], data + at, n, 0, reinterpret_cast<sockaddr*>(&rig.to), sizeof rig.to);
    at += n;
    ++sent;
  }
  while (rig.in->isPending(pdex::PENDING_READ, 0)) {
    std::uint32_t from = 0;
    if (rig.receiver->receive(rig.in.get(), &from, &rig.msg) == 0) rig.msg.parseNetHeader({from, false}, from);
  }
  return 0;
}
