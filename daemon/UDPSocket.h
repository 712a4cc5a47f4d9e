#pragma once
// Datagram sockets of the daemon: unicast (bound to this host's address and the port of its
// net transport, which is also the destination port of every datagram it sends) and the
// multicast-capable flavour.
#include <sys/socket.h>

#include <cstdint>

#include "daemon/Socket.h"
#include "transport/TransportTypes.h"

namespace pdex {

// One recvmsg into two buffers, the sender's address stored in every case. The datagram's
// size, or all ones with errno set (EMSGSIZE when the datagram did not fit).
std::uint64_t receiveScatteredImpl(int fd, char* head, std::uint64_t headLength, char* body, std::uint64_t bodyLength,
                                   std::uint32_t* sender, int flags = 0);

class UDPSocket : public Socket {
 public:
  // Bound to address:port; a failed bind leaves the socket unusable (every send or receive
  // answers 8). timeoutMs 0 makes it non-blocking.
  UDPSocket(Logger* logger, zorv::ResourceManager* resources, std::uint32_t address, std::uint16_t port,
            int timeoutMs);
  ~UDPSocket() override;

  void setOptions(libtransport::eNetTransport_t transport);
  // One datagram to host:port: 0, 8 unusable socket, 22 would block, 6 error.
  std::uint32_t send(const char* bytes, std::uint32_t length, std::uint32_t host);
  // Datagrams to the port of this socket on their hosts, in one system call, blocking as send
  // does: the number of entries sent (those before a failure; 0 when the first failed, with
  // errno set), or -1 for an unusable socket. An entry may stand for several datagrams cut by
  // the kernel (datagrams[i] of them; none given: one each).
  int sendMany(mmsghdr* messages, unsigned count, const std::uint16_t* datagrams = nullptr);
  // Looks at the next datagram without taking it; the byte count (the buffer length when the
  // datagram is longer), or -1.
  std::int64_t peek(char* buffer, std::uint32_t length, std::uint32_t* sender);
  // Takes one datagram into the two buffers: 0, 3 did not fit / time-out, 8 unusable or error.
  std::uint32_t receiveScattered(char* head, std::uint64_t headLength, char* body, std::uint64_t bodyLength,
                                 std::uint64_t* received);
  // Takes one datagram into buffer if one is there, without waiting: 0, 22 none there, 3 did
  // not fit (logged; the datagram is gone), 8 unusable or error.
  std::uint32_t receiveNow(char* buffer, std::uint64_t length, std::uint64_t* received, std::uint32_t* sender);
  // Takes up to count datagrams that are there, without waiting, in one system call: the
  // number of entries taken (0 when none is there), or -1 for an unusable socket or an error.
  int receiveMany(mmsghdr* messages, unsigned count);
  // From now on datagrams of one sender and length that wait together may come out of
  // receiveMany as one entry (fewer passes, and far less of the receive buffer per datagram):
  // an entry's room must take 64 KiB and its control room CMSG_SPACE(sizeof(int)). Only
  // receiveMany may take from the socket then. Whether it is on.
  bool coalesceReceived();
  // The length of the datagrams that an entry of receiveMany holds one after another, the
  // last one possibly shorter; 0 when the entry is one datagram.
  static std::uint32_t segmentSize(const msghdr& entry);
  // Peeks the sender, then takes one datagram; length is the room in, the size out.
  std::uint32_t receive(char* buffer, std::uint64_t* length, std::uint32_t* sender);
  // Takes the next datagram and throws it away.
  void discard();

  std::uint16_t getPort() const { return m_port; }
  int getTimeout() const { return m_timeout; }
  std::uint32_t getDatagramsSent() const { return m_datagramsSent; }
  std::uint32_t getDatagramsReceived() const { return m_datagramsReceived; }
  std::uint32_t getBytesSent() const { return m_bytesSent; }
  std::uint32_t getBytesReceived() const { return m_bytesReceived; }

 protected:
  int m_timeout;
  std::uint32_t m_bytesSent = 0;
  std::uint32_t m_bytesReceived = 0;
  std::uint32_t m_datagramsSent = 0;
  std::uint32_t m_datagramsReceived = 0;
  std::uint16_t m_port = 0;
  // 0 not asked yet, 1 on, 2 refused by the system.
  int m_coalesce = 0;
};

// A datagram socket that may join groups; with setInterface its group datagrams leave by the
// bound address and do not come back to this host.
class UDPMSocket : public UDPSocket {
 public:
  UDPMSocket(Logger* logger, zorv::ResourceManager* resources, std::uint32_t address, std::uint16_t port,
             bool setInterface, int timeoutMs);
};

}  // namespace pdex
