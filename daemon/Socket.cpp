/*
 * Keeps one IPv4 descriptor per object and puts the socket calls behind it. Option setters hand a
 * refused call to logError, which logs it and returns the error code, so callers compare with
 * SE_SUCCESS. The descriptor is -1 while nothing is open, m_state follows creation, listening and
 * closing, and m_flags records modes already put in force. Order matters: setMulticast comes
 * before joining or leaving a group, and the listening constructor sets address reuse before bind
 * and the segment size before listen. Nothing here takes the object's mutex; threads that share a
 * socket have to do so themselves.
 */
#include "daemon/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "zorv/strings/pdex_strings.h"

namespace pdex {

namespace txt = zorv::txt::pdex;

// Indexed by eSocketError_t, so the order must follow the enum: SE_BIND is 15 and finds the bind()
// text at index 15. errorText maps codes above 25 to the last entry.
const char* const Socket::errorMessages[26] = {
    "Успешно выполнено",
    "Ошибка создания",
    "Ошибка копирования",
    "Ошибка чтения",
    "Прерывание чтения",
    "Ошибка получения системного ресурса",
    "Ошибка записи",
    "Прерывание записи",
    "Нет соединения",
    "В соединении отказано",
    "Тайм-аут соединения",
    "Ошибка установления соединения",
    "Ошибочное соединение",
    "Соединение занято",
    "Ошибка маршрутизации",
    "Ошибка вызова bind()",
    "Ошибка вызова listen()",
    "Ошибка вызова accept()",
    "Ошибка установления режима keepalive",
    "Ошибка установления качества обслуживания",
    "Системный сервис недоступен",
    "Множественное вещание не поддерживается",
    "Тайм-аут",
    "Ошибка установления записи без блокирования",
    "Некорректные параметры",
    "Неизвестная ошибка",
};

namespace {
const char* const kSource = "pdex.Socket";
}

Socket::Socket(Logger* logger, zorv::ResourceManager* resources, int type)
    : m_logger(logger), m_resources(resources), m_type(type) {
  m_fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  // Construction does not throw: on failure the descriptor stays negative and the state ST_NONE,
  // which is what callers have to test.
  if (m_fd < 0) {
    logError("pdex.Socket.Socket", Logger::SEVERITY_UNCONDITIONAL, SE_CREATE, errno);
    return;
  }
  m_state = ST_CREATED;
}

Socket::Socket(const Socket& other)
    : m_state(other.m_state), m_logger(other.m_logger), m_resources(other.m_resources), m_type(other.m_type) {
  // The copy gets a descriptor of its own for the same open socket, so each object closes its own
  // one, while options and the non-blocking mode are shared in the kernel.
  m_fd = other.m_fd >= 0 ? ::fcntl(other.m_fd, F_DUPFD_CLOEXEC, 0) : -1;
  if (other.m_fd >= 0 && m_fd < 0) {
    logError("pdex.Socket.Socket", Logger::SEVERITY_UNCONDITIONAL, SE_DUP, errno);
    m_state = ST_NONE;
  }
}

Socket::~Socket() { endSocket(); }

// Forgets the descriptor without closing it; whoever took it over must close it.
void Socket::setSocket() {
  m_fd = -1;
  m_state = ST_NONE;
  m_flags = 0;
}

// Sets the descriptor to -1 after closing, so a second call, such as the destructor's after an
// explicit one, does not close a number that may have been reused.
void Socket::endSocket() {
  m_state = ST_NONE;
  if (m_fd >= 0) {
    // All zero, close() returns at once and the kernel still sends what is queued. With l_onoff 1
    // and a linger time of 0, close() drops the queued data and sends a reset.
    linger l{};
    if (m_resetOnClose) l.l_onoff = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(m_fd);
    m_fd = -1;
  }
}

// Options set on the old descriptor are gone afterwards and must be set again. If no new socket
// can be had, the state stays ST_NONE.
void Socket::renew() {
  endSocket();
  m_flags = 0;
  m_fd = ::socket(AF_INET, m_type | SOCK_CLOEXEC, 0);
  if (m_fd >= 0) m_state = ST_CREATED;
}

bool Socket::isPending(ePending_t kind, int timeoutMs, int* result, int wakeFd) {
  short events = 0;
  switch (kind) {
    case PENDING_READ: events = POLLIN; break;
    case PENDING_WRITE: events = POLLOUT; break;
    case PENDING_EXCEPTION: events = POLLPRI; break;
    default:
      if (result) *result = -1;
      return false;
  }
  // Without a descriptor the answer is "ready" and *result is not written: the caller goes on to
  // its operation, which reports the error, instead of waiting.
  if (m_fd < 0) return true;
  pollfd p[2] = {{m_fd, events, 0}, {wakeFd, POLLIN, 0}};
  int r;
  do {
    // After a signal the poll starts again with the full timeoutMs, so the limit holds for each
    // try, not for their sum.
    r = ::poll(p, wakeFd >= 0 ? 2 : 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  // The raw poll count: -1 for an error, 0 for a time-out, 2 when both the socket and wakeFd have
  // events.
  if (result) *result = r;
  // An error or hang-up counts as ready: the next operation reports it.
  return r > 0 && (p[0].revents & (events | POLLERR | POLLHUP)) != 0;
}

std::uint32_t Socket::setIntOption(int level, int option, int value, eSocketError_t error,
                                   Logger::ZORV_LOGGER_SEVERITY severity, const char* source) {
  if (::setsockopt(m_fd, level, option, &value, sizeof value) != 0) return logError(source, severity, error, errno);
  return SE_SUCCESS;
}

std::uint32_t Socket::sendLimit(int bytes) {
  return setIntOption(SOL_SOCKET, SO_SNDLOWAT, bytes, SE_BAD_PARAMETERS, Logger::SEVERITY_WARNING, kSource);
}
std::uint32_t Socket::receiveLimit(int bytes) {
  return setIntOption(SOL_SOCKET, SO_RCVLOWAT, bytes, SE_BAD_PARAMETERS, Logger::SEVERITY_WARNING, kSource);
}

namespace {
// Splits milliseconds: 1500 becomes 1 s and 500000 µs. For the send and receive time-outs, 0 means
// no limit.
timeval toTimeval(int ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return tv;
}
}  // namespace

std::uint32_t Socket::sendTimeout(int ms) {
  timeval tv = toTimeval(ms);
  if (::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0)
    return logError(kSource, Logger::SEVERITY_WARNING, SE_BAD_PARAMETERS, errno);
  return SE_SUCCESS;
}

std::uint32_t Socket::receiveTimeout(int ms) {
  timeval tv = toTimeval(ms);
  if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
    return logError(kSource, Logger::SEVERITY_WARNING, SE_BAD_PARAMETERS, errno);
  return SE_SUCCESS;
}

std::uint32_t Socket::sendBuffer(std::uint32_t bytes) {
  return setIntOption(SOL_SOCKET, SO_SNDBUF, static_cast<int>(bytes), SE_BAD_PARAMETERS, Logger::SEVERITY_WARNING, kSource);
}
std::uint32_t Socket::receiveBuffer(std::uint32_t bytes) {
  return setIntOption(SOL_SOCKET, SO_RCVBUF, static_cast<int>(bytes), SE_BAD_PARAMETERS, Logger::SEVERITY_WARNING, kSource);
}
std::uint32_t Socket::setNoDelay(bool on) {
  return setIntOption(IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0, SE_NONBLOCKING, Logger::SEVERITY_WARNING, kSource);
}

std::uint32_t Socket::setCompletion(bool nonBlocking) {
  // The present flags are read first so that only O_NONBLOCK changes; m_flags follows once the
  // kernel has accepted the change.
  int flags = ::fcntl(m_fd, F_GETFL, 0);
  if (flags < 0) return logError(kSource, Logger::SEVERITY_WARNING, SE_NONBLOCKING, errno);
  flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (::fcntl(m_fd, F_SETFL, flags) != 0) return logError(kSource, Logger::SEVERITY_WARNING, SE_NONBLOCKING, errno);
  if (nonBlocking)
    m_flags |= FL_NONBLOCKING;
  else
    m_flags &= ~FL_NONBLOCKING;
  return SE_SUCCESS;
}

std::uint32_t Socket::setKeepAlive(bool on) {
  return setIntOption(SOL_SOCKET, SO_KEEPALIVE, on ? 1 : 0, SE_KEEPALIVE, Logger::SEVERITY_WARNING, kSource);
}

std::uint32_t Socket::setTypeOfService(eTos_t tos) {
  // The IP_TOS bits in the order of eTos_t: TOS_THROUGHPUT is 1 and gives 0x08. The range check
  // below guards the index.
  static const int kTos[4] = {0x10, 0x08, 0x04, 0x02};
  if (tos < TOS_LOW_DELAY || tos > TOS_LOW_COST) return logError(kSource, Logger::SEVERITY_WARNING, SE_BAD_PARAMETERS, 0);
  return setIntOption(IPPROTO_IP, IP_TOS, kTos[tos], SE_QOS, Logger::SEVERITY_WARNING, kSource);
}

std::uint32_t Socket::setMulticast(bool on) {
  if (m_flags & FL_MULTICAST) return SE_SUCCESS;
  if (on) {
    // Multicast leaves by the interface of the address the socket is bound to, so bind has to come
    // before this call.
    sockaddr_in own{};
    socklen_t len = sizeof own;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&own), &len) != 0 ||
        ::setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_IF, &own.sin_addr, sizeof own.sin_addr) != 0)
      return logError(kSource, Logger::SEVERITY_ERROR, SE_NO_MULTICAST, errno);
    // With the loop off, groups joined on this same host get no copy of what this socket sends.
    unsigned char loop = 0;
    if (::setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0)
      return logError(kSource, Logger::SEVERITY_ERROR, SE_QOS, errno);
  }
  m_flags |= FL_MULTICAST;
  return SE_SUCCESS;
}

namespace {
// Joining and leaving differ in the option alone. Both addresses are in network byte order, and
// without FL_MULTICAST the call is refused before it reaches the kernel.
std::uint32_t membership(Socket& s, int fd, std::uint32_t flags, int option, std::uint32_t group, std::uint32_t iface) {
  if (!(flags & Socket::FL_MULTICAST)) return s.logError(kSource, Logger::SEVERITY_ERROR, SE_NO_MULTICAST, 0);
  ip_mreq m{};
  m.imr_multiaddr.s_addr = group;
  m.imr_interface.s_addr = iface;
  if (::setsockopt(fd, IPPROTO_IP, option, &m, sizeof m) != 0)
    return s.logError(kSource, Logger::SEVERITY_ERROR, SE_QOS, errno);
  return SE_SUCCESS;
}
}  // namespace

std::uint32_t Socket::joinGroup(std::uint32_t group, std::uint32_t iface) {
  return membership(*this, m_fd, m_flags, IP_ADD_MEMBERSHIP, group, iface);
}
std::uint32_t Socket::leaveGroup(std::uint32_t group, std::uint32_t iface) {
  return membership(*this, m_fd, m_flags, IP_DROP_MEMBERSHIP, group, iface);
}

std::uint32_t Socket::getSender(std::uint16_t* port) {
  sockaddr_in from{};
  socklen_t len = sizeof from;
  char byte = 0;
  // MSG_PEEK leaves the datagram queued, so the next real read still gets it whole; one byte is
  // enough to learn the sender. The address is returned in network order, the port in host order,
  // and both are 0 on failure.
  if (::recvfrom(m_fd, &byte, 1, MSG_PEEK, reinterpret_cast<sockaddr*>(&from), &len) < 0) {
    logError(kSource, Logger::SEVERITY_ERROR, SE_READ, errno);
    if (port) *port = 0;
    return 0;
  }
  if (port) *port = ntohs(from.sin_port);
  return from.sin_addr.s_addr;
}

std::uint32_t Socket::getPeer(std::uint16_t* port) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) {
    logError(kSource, Logger::SEVERITY_ERROR, SE_READ, errno);
    if (port) *port = 0;
    return 0;
  }
  if (port) *port = ntohs(peer.sin_port);
  return peer.sin_addr.s_addr;
}

std::uint32_t Socket::getSegmentSize() {
  int v = 0;
  socklen_t len = sizeof v;
  if (::getsockopt(m_fd, IPPROTO_TCP, TCP_MAXSEG, &v, &len) != 0) {
    logError(kSource, Logger::SEVERITY_ERROR, SE_QOS, errno);
    return 0;
  }
  return static_cast<std::uint32_t>(v);
}

std::uint32_t Socket::setSegmentSize(std::uint32_t size) {
  // 0 and 1 mean "leave the size to the kernel". Either way m_segmentSize takes the value the
  // kernel reports, which can differ from the one asked for.
  if (size > 1) {
    int v = static_cast<int>(size);
    if (::setsockopt(m_fd, IPPROTO_TCP, TCP_MAXSEG, &v, sizeof v) != 0)
      return logError(kSource, Logger::SEVERITY_ERROR, SE_BAD_PARAMETERS, errno);
  }
  m_segmentSize = getSegmentSize();
  return SE_SUCCESS;
}

// Returns e unchanged, so callers can log and return in one statement, even with no logger. An
// errnum of 0 means no system call failed and selects the plain text.
std::uint32_t Socket::logError(const char* source, Logger::ZORV_LOGGER_SEVERITY severity, eSocketError_t e, int errnum) {
  if (m_logger) {
    if (errnum != 0)
      m_logger->logMessage(source, severity, m_resources, txt::SOCKET_ERROR_ERRNO, errorText(e), std::strerror(errnum), errnum);
    else
      // Text 104 is a bare "%s"; the multicast management writes its built lines with it too.
      m_logger->logMessage(source, severity, m_resources, txt::FREE_TEXT,
                           (std::string("Socket error: ") + errorText(e)).c_str());
  }
  return e;
}

TCPSocket::TCPSocket(Logger* logger, zorv::ResourceManager* resources, std::uint32_t address, std::uint16_t port,
                     std::uint32_t backlog, std::uint32_t segmentSize)
    : Socket(logger, resources, SOCK_STREAM) {
  static const char* const kSrc = "pdex.TCPSocket.TCPSocket";
  if (m_fd < 0) return;
  // Lets the daemon bind its port again while connections of an earlier run are still in
  // TIME_WAIT.
  int on = 1;
  if (::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    logError(kSrc, Logger::SEVERITY_ERROR, SE_UNKNOWN, errno);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = address;
  if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // Saved first, because the calls in endSocket can overwrite errno before it is logged.
    int e = errno;
    endSocket();
    logError(kSrc, Logger::SEVERITY_UNCONDITIONAL, SE_BIND, e);
    return;
  }
  // Set before listen, so that connections accepted later start with this size.
  if (segmentSize > 1) setSegmentSize(segmentSize);
  if (::listen(m_fd, static_cast<int>(backlog)) != 0) {
    int e = errno;
    endSocket();
    logError(kSrc, Logger::SEVERITY_UNCONDITIONAL, SE_LISTEN, e);
    return;
  }
  m_state = ST_LISTENING;
}

}  // namespace pdex
