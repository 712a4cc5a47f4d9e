/*
 * Sends and receives the daemon's datagrams over a bound IPv4 socket, one at a time or in batches,
 * and keeps totals of datagrams and bytes. The constructor binds and only then sets the state to
 * ST_CONNECTED, which the send and receive calls that return status codes or entry counts test
 * first. Single receives go through one scatter routine that turns a truncated datagram into an
 * error. Sends hold the socket's mutex while they call the system and count; receives take no
 * lock.
 */
#include "daemon/UDPSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "daemon/LogLimiter.h"
#include "daemon/PdexSettings.h"
#include "transport/TransportUtilities.h"
#include "zorv/strings/pdex_strings.h"

namespace pdex {

namespace txt = zorv::txt::pdex;
using libtransport::addressToString;

// With 4 bytes of head and 1000 of body, a 1004-byte datagram fills both and returns 1004, while
// one of 1005 bytes gives all ones with EMSGSIZE. A datagram shorter than the head leaves the body
// untouched.
std::uint64_t receiveScatteredImpl(int fd, char* head, std::uint64_t headLength, char* body, std::uint64_t bodyLength,
                                   std::uint32_t* sender, int flags) {
  iovec parts[2];
  parts[0].iov_base = head;
  parts[0].iov_len = headLength;
  parts[1].iov_base = body;
  parts[1].iov_len = bodyLength;
  sockaddr_in from{};
  msghdr m{};
  m.msg_name = &from;
  m.msg_namelen = sizeof from;
  m.msg_iov = parts;
  // Without a usable body the second part is left out, so the head alone sets the room.
  m.msg_iovlen = body && bodyLength ? 2 : 1;
  ssize_t r;
  do {
    r = ::recvmsg(fd, &m, MSG_TRUNC | flags);
  } while (r < 0 && errno == EINTR);
  // Stored before the error checks so that a caller can name the sender of a datagram that did not
  // fit. It is 0 when nothing was received, because the address starts zeroed.
  if (sender) *sender = from.sin_addr.s_addr;
  if (r < 0) return ~0ull;
  // This tests the flags the kernel hands back, not the MSG_TRUNC passed in, which only makes
  // recvmsg return the full length. The datagram has already left the queue here, so its tail
  // cannot be read later.
  if (m.msg_flags & MSG_TRUNC) {
    errno = EMSGSIZE;
    return ~0ull;
  }
  return static_cast<std::uint64_t>(r);
}

UDPSocket::UDPSocket(Logger* logger, zorv::ResourceManager* resources, std::uint32_t address, std::uint16_t port,
                     int timeoutMs)
    : Socket(logger, resources, SOCK_DGRAM), m_timeout(timeoutMs) {
  static const char* const kSrc = "pdex.UDPSocket.UDPSocket";
  if (m_fd < 0) return;
  int on = 1;
  // A refusal is only logged; the bind below is still tried and decides whether the socket is
  // usable.
  if (::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    logError(kSrc, Logger::SEVERITY_ERROR, SE_UNKNOWN, errno);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = address;
  if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // Saved first, because closing the socket may overwrite errno before it is logged.
    const int e = errno;
    endSocket();
    logError(kSrc, Logger::SEVERITY_UNCONDITIONAL, SE_BIND, e);
    return;
  }
  m_port = port;
  m_state = ST_CONNECTED;
}

// Logs the totals at debug level. They are 32-bit counters, so the byte counts wrap after 4 GiB.
UDPSocket::~UDPSocket() {
  if (m_logger)
    m_logger->logMessage("pdex.UDPSocket.~UDPSocket", Logger::SEVERITY_DEBUG, m_resources, txt::UDP_SOCKET_CLOSED,
                         m_datagramsSent, m_bytesSent, m_datagramsReceived, m_bytesReceived,
                         static_cast<unsigned>(m_port));
}

void UDPSocket::setOptions(libtransport::eNetTransport_t transport) {
  if (m_fd < 0) return;
  setCompletion(m_timeout == 0);
  sendTimeout(m_timeout);
  receiveTimeout(m_timeout);
  sendBuffer(static_cast<std::uint32_t>(getUdpSendBufSize()));
  receiveBuffer(static_cast<std::uint32_t>(getUdpRcvBufSize()));
  // Only UDP_LL asks for low delay; any other transport value gets the throughput setting.
  setTypeOfService(transport == libtransport::UDP_LL ? TOS_LOW_DELAY : TOS_THROUGHPUT);
}

std::uint32_t UDPSocket::send(const char* bytes, std::uint32_t length, std::uint32_t host) {
  static const char* const kSrc = "pdex.UDPSocket.send";
  if (m_state != ST_CONNECTED) {
    if (m_logger)
      m_logger->logMessage(kSrc, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::UDP_SEND_NOT_BOUND,
                           addressToString(host).c_str());
    return SE_NOT_CONNECTED;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  // The destination port is this socket's own port, so sender and receiver must be bound to the
  // same port number.
  to.sin_port = htons(m_port);
  to.sin_addr.s_addr = host;
  int e = 0;
  {
    // Covers the system call and the counters, and is released before any logging below, so that a
    // slow log does not hold up other senders.
    std::lock_guard<std::mutex> lock(m_mutex);
    ssize_t r;
    do {
      r = ::sendto(m_fd, bytes, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
    } while (r < 0 && errno == EINTR);
    if (r > 0) {
      m_bytesSent += static_cast<std::uint32_t>(r);
      ++m_datagramsSent;
      return SE_SUCCESS;
    }
    // A result of 0 carries no errno, so EIO stands in for it; a zero-length send is therefore
    // reported as SE_WRITE.
    e = r < 0 ? errno : EIO;
  }
  if (e == EAGAIN || e == EWOULDBLOCK) {
    if (m_logger)
      m_logger->logMessage(kSrc, Logger::SEVERITY_DEBUG, m_resources, txt::UDP_SEND_TIMEOUT, m_timeout,
                           addressToString(host).c_str());
    return SE_TIMEOUT;
  }
  logError(kSrc, Logger::SEVERITY_UNCONDITIONAL, SE_WRITE, e);
  return SE_WRITE;
}

// Returns at most length: a 1400-byte datagram peeked with a 1-byte buffer gives 1. An empty
// datagram gives 0, which is not a failure.
std::int64_t UDPSocket::peek(char* buffer, std::uint32_t length, std::uint32_t* sender) {
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ssize_t r;
  do {
    r = ::recvfrom(m_fd, buffer, length, MSG_PEEK, reinterpret_cast<sockaddr*>(&from), &len);
  } while (r < 0 && errno == EINTR);
  if (sender) *sender = from.sin_addr.s_addr;
  if (r < 0 && errno == EMSGSIZE) return length;
  return r;
}

std::uint32_t UDPSocket::receiveScattered(char* head, std::uint64_t headLength, char* body, std::uint64_t bodyLength,
                                          std::uint64_t* received) {
  static const char* const kSrc = "pdex.UDPSocket.receiveScattered";
  if (m_state != ST_CONNECTED) {
    if (m_logger) m_logger->logMessage(kSrc, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::UDP_RECEIVE_NOT_BOUND);
    return SE_NOT_CONNECTED;
  }
  std::uint32_t sender = 0;
  const std::uint64_t s = receiveScatteredImpl(m_fd, head, headLength, body, bodyLength, &sender);
  if (s != ~0ull) {
    m_bytesReceived += static_cast<std::uint32_t>(s);
    ++m_datagramsReceived;
    if (received) *received = s;
    return SE_SUCCESS;
  }
  const int e = errno;
  // A datagram that did not fit and a time-out both return SE_READ, but only the first has
  // consumed a datagram. Its log entry is rate limited, as a peer could otherwise fill the log
  // with oversized datagrams.
  if (e == EMSGSIZE) {
    logLimited(m_logger, kSrc, Logger::SEVERITY_ERROR, m_resources, sender, txt::DATAGRAM_TOO_LARGE,
               addressToString(sender).c_str(), static_cast<unsigned long long>(headLength + bodyLength));
    return SE_READ;
  }
  if (e == EAGAIN || e == EWOULDBLOCK) {
    if (m_logger) m_logger->logMessage(kSrc, Logger::SEVERITY_DEBUG, m_resources, txt::UDP_RECEIVE_TIMEOUT, m_timeout);
    return SE_READ;
  }
  return SE_NOT_CONNECTED;
}

std::uint32_t UDPSocket::receiveNow(char* buffer, std::uint64_t length, std::uint64_t* received,
                                    std::uint32_t* sender) {
  static const char* const kSrc = "pdex.UDPSocket.receiveScattered";
  if (m_state != ST_CONNECTED) {
    if (m_logger) m_logger->logMessage(kSrc, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::UDP_RECEIVE_NOT_BOUND);
    return SE_NOT_CONNECTED;
  }
  std::uint32_t from = 0;
  // MSG_DONTWAIT applies to this call alone, whatever time-out the socket has.
  const std::uint64_t s = receiveScatteredImpl(m_fd, buffer, length, nullptr, 0, &from, MSG_DONTWAIT);
  if (sender) *sender = from;
  if (s != ~0ull) {
    m_bytesReceived += static_cast<std::uint32_t>(s);
    ++m_datagramsReceived;
    if (received) *received = s;
    return SE_SUCCESS;
  }
  const int e = errno;
  // An empty queue is the normal end of a draining loop, so it is not logged, and it has its own
  // code, unlike in receiveScattered.
  if (e == EAGAIN || e == EWOULDBLOCK) return SE_TIMEOUT;
  if (e == EMSGSIZE) {
    logLimited(m_logger, kSrc, Logger::SEVERITY_ERROR, m_resources, from, txt::DATAGRAM_TOO_LARGE,
               addressToString(from).c_str(), static_cast<unsigned long long>(length));
    return SE_READ;
  }
  return SE_NOT_CONNECTED;
}

// The caller fills in each entry's destination, port included. A failure after some entries went
// out shows only as a smaller count, so the caller must go on from entry n to send the rest or see
// the error.
int UDPSocket::sendMany(mmsghdr* messages, unsigned count, const std::uint16_t* datagrams) {
  if (m_state != ST_CONNECTED) return -1;
  std::lock_guard<std::mutex> lock(m_mutex);
  int n;
  do {
    n = ::sendmmsg(m_fd, messages, count, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return 0;
  for (int i = 0; i < n; ++i) {
    // msg_len is set by the kernel for the entries it sent, so only the first n may be read.
    m_bytesSent += messages[i].msg_len;
    m_datagramsSent += datagrams ? datagrams[i] : 1u;
  }
  return n;
}

// The kernel overwrites the name and control lengths in each header it fills, so a caller that
// reuses entries must reset them before the next call.
int UDPSocket::receiveMany(mmsghdr* messages, unsigned count) {
  if (m_state != ST_CONNECTED) return -1;
  int n;
  do {
    n = ::recvmmsg(m_fd, messages, count, MSG_DONTWAIT, nullptr);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  for (int i = 0; i < n; ++i) {
    const std::uint32_t length = messages[i].msg_len;
    const std::uint32_t segment = segmentSize(messages[i].msg_hdr);
    m_bytesReceived += length;
    // Rounds up to count a shorter last datagram: 3000 bytes in segments of 1472 are (3000 + 1471)
    // / 1472 = 3 datagrams. An entry without a segment size, or an empty one, counts as one.
    m_datagramsReceived += segment == 0 || length == 0 ? 1u : (length + segment - 1) / segment;
  }
  return n;
}

// Asks the system once and remembers the answer, a refusal included, so later calls cost no system
// call.
bool UDPSocket::coalesceReceived() {
  if (m_coalesce == 0) {
    const int on = 1;
    m_coalesce = m_fd >= 0 && ::setsockopt(m_fd, SOL_UDP, UDP_GRO, &on, sizeof on) == 0 ? 1 : 2;
  }
  return m_coalesce == 1;
}

std::uint32_t UDPSocket::segmentSize(const msghdr& entry) {
  if (!entry.msg_control) return 0;
  for (const cmsghdr* c = CMSG_FIRSTHDR(&entry); c; c = CMSG_NXTHDR(const_cast<msghdr*>(&entry), const_cast<cmsghdr*>(c))) {
    // Other control messages may come along in the same buffer and are skipped.
    if (c->cmsg_level != SOL_UDP || c->cmsg_type != UDP_GRO) continue;
    // The kernel writes an int; older ones wrote 16 bits.
    if (c->cmsg_len >= CMSG_LEN(sizeof(int))) {
      int size = 0;
      std::memcpy(&size, CMSG_DATA(c), sizeof size);
      return size > 0 ? static_cast<std::uint32_t>(size) : 0;
    }
    if (c->cmsg_len >= CMSG_LEN(sizeof(std::uint16_t))) {
      std::uint16_t size = 0;
      std::memcpy(&size, CMSG_DATA(c), sizeof size);
      return size;
    }
  }
  return 0;
}

// The peek waits for a datagram and supplies the sender, which receiveScattered does not return.
// The two steps belong to the same datagram only if no other thread takes from this socket in
// between.
std::uint32_t UDPSocket::receive(char* buffer, std::uint64_t* length, std::uint32_t* sender) {
  char probe = 0;
  if (peek(&probe, 1, sender) < 0) return SE_READ;
  std::uint64_t got = 0;
  const std::uint32_t rc = receiveScattered(buffer, *length, nullptr, 0, &got);
  *length = rc == SE_SUCCESS ? got : 0;
  return rc;
}

// Reading zero bytes still removes a whole datagram from the queue, since UDP drops what does not
// fit. With nothing queued it returns at once, and errors are ignored.
void UDPSocket::discard() {
  char sink = 0;
  ssize_t r;
  do {
    r = ::recv(m_fd, &sink, 0, MSG_DONTWAIT);
  } while (r < 0 && errno == EINTR);
}

UDPMSocket::UDPMSocket(Logger* logger, zorv::ResourceManager* resources, std::uint32_t address, std::uint16_t port,
                       bool setInterface, int timeoutMs)
    : UDPSocket(logger, resources, address, port, timeoutMs) {
  if (m_fd < 0) return;
  // Runs once the base class has bound the socket. If it fails the socket is closed altogether, so
  // it does not stay behind as a plain unicast one.
  if (setMulticast(setInterface) != SE_SUCCESS) {
    endSocket();
    if (m_logger)
      m_logger->logMessage("pdex.UDPMSocket.UDPMSocket", Logger::SEVERITY_UNCONDITIONAL, m_resources,
                           txt::MC_SOCKET_FAILED);
  }
}

}  // namespace pdex
