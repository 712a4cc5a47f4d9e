#include "daemon/TCPStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstring>

#include "daemon/DaemonHost.h"
#include "daemon/LogLimiter.h"
#include "daemon/PdexGlobals.h"
#include "daemon/PdexSettings.h"
#include "daemon/PeerWindow.h"
#include "transport/TransportTypes.h"
#include "zorv/strings/pdex_strings.h"

namespace pdex {

namespace txt = zorv::txt::pdex;
using libtransport::addressToString;

namespace {
std::atomic<std::uint64_t> g_streamSerials{1};
// The socket option that caps the retransmission interval (linux/tcp.h from 6.15 on), and the
// range the kernel takes for it.
constexpr int kTcpRtoMaxMs = 44;
constexpr int kShortestRetransmissionMaxMs = 1000;
constexpr int kLongestRetransmissionMs = 120000;
}  // namespace

TCPStream::TCPStream(Logger* logger, zorv::ResourceManager* resources, int timeoutMs, int attempts)
    : Socket(logger, resources, SOCK_STREAM),
      m_timeout(static_cast<std::uint32_t>(timeoutMs)),
      m_serial(g_streamSerials.fetch_add(1, std::memory_order_relaxed)),
      m_frame(new NetMsg(0, NMT_UNKNOWN)),
      m_attempts(attempts) {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  m_heardAt.store(static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9, std::memory_order_relaxed);
}

TCPStream::~TCPStream() {
  if (m_logger)
    m_logger->logMessage("pdex.TCPStream.~TCPStream", Logger::SEVERITY_DEBUG, m_resources, txt::STREAM_CLOSED,
                         addressToString(m_peerAddress).c_str(), m_framesSent, m_bytesSent, m_framesReceived,
                         m_bytesReceived, static_cast<unsigned>(m_peerPort));
}

void TCPStream::decrementRefCount() {
  assert(m_refCount > 0);
  if (m_refCount > 0) --m_refCount;
}

std::uint32_t TCPStream::connect(std::uint32_t host, std::uint16_t port, std::uint32_t localAddress,
                                 std::uint32_t segmentSize) {
  static const char* const kSrc = "pdex.TCPStream.connect";
  m_peerAddress = host;
  m_peerPort = port;
  if (segmentSize > 1) setSegmentSize(segmentSize);
  int on = 1;
  if (::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    logError(kSrc, Logger::SEVERITY_ERROR, SE_UNKNOWN, errno);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = localAddress;
  if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    int e = errno;
    renew();
    return logError(kSrc, Logger::SEVERITY_ERROR, SE_BIND, e);
  }
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  remote.sin_addr.s_addr = host;
  if (::connect(m_fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    if (errno != EINPROGRESS && errno != EAGAIN) {
      int e = errno;
      renew();
      return logError(kSrc, Logger::SEVERITY_ERROR, SE_REFUSED, e);
    }
    pollfd p{m_fd, POLLIN | POLLOUT | POLLPRI, 0};
    int r;
    do {
      r = ::poll(&p, 1, getConnectTimeout());
    } while (r < 0 && errno == EINTR);
    eSocketError_t error = SE_SUCCESS;
    int e = errno;
    if (r == 0) {
      error = SE_CONNECT_TIMEOUT;
      e = ETIMEDOUT;
    } else if (r < 0) {
      error = SE_UNKNOWN;
    } else {
      int soError = 0;
      socklen_t len = sizeof soError;
      if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
      if (!(p.revents & (POLLIN | POLLOUT)) || soError != 0) {
        error = soError == ECONNREFUSED ? SE_REFUSED : SE_CONNECT;
        e = soError;
      }
    }
    if (error != SE_SUCCESS) {
      renew();
      return logError(kSrc, Logger::SEVERITY_ERROR, error, e);
    }
  }
  m_state = ST_CONNECTED;
  if (m_logger)
    m_logger->logMessage(kSrc, Logger::SEVERITY_DEBUG, m_resources, txt::CONNECTED, addressToString(host).c_str(),
                         static_cast<unsigned>(port));
  return SE_SUCCESS;
}

std::uint32_t TCPStream::connect(TCPSocket& listener) {
  static const char* const kSrc = "pdex.TCPStream.connect";
  endSocket();
  int fd;
  // The peer is taken from the connection as accepted: one that is reset before it is taken
  // has no peer left to ask for, and junk of that kind must not leave a line each.
  sockaddr_in peer{};
  socklen_t length;
  do {
    length = sizeof peer;
    fd = ::accept4(listener.getDescriptor(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return logError(kSrc, Logger::SEVERITY_ERROR, SE_ACCEPT, errno);
  m_fd = fd;
  const bool known = length >= sizeof peer && peer.sin_family == AF_INET;
  m_peerAddress = known ? peer.sin_addr.s_addr : 0;
  m_peerPort = known ? ntohs(peer.sin_port) : 0;
  m_segmentSize = listener.getSegmentSize();
  if (m_logger)
    m_logger->logMessage(kSrc, Logger::SEVERITY_DEBUG, m_resources, txt::ACCEPTED,
                         addressToString(m_peerAddress).c_str(), static_cast<unsigned>(m_peerPort));
  m_state = ST_CONNECTED;
  return SE_SUCCESS;
}

void TCPStream::setOptions(libtransport::eNetTransport_t transport) {
  m_transport = transport;
  setCompletion(true);
  m_flags &= ~FL_LINGER;
  setKeepAlive(true);
  // A size of 0 leaves the buffer to the kernel, which grows it with the traffic.
  if (getTcpSendBufSize() > 0) sendBuffer(static_cast<std::uint32_t>(getTcpSendBufSize()));
  if (getTcpRcvBufSize() > 0) receiveBuffer(static_cast<std::uint32_t>(getTcpRcvBufSize()));
  // A loss-based congestion control on every stream, whatever the system's default: a host is
  // given up when it takes data more slowly than the others, and flows of a model-based control
  // (BBR) that share this host's own slow link can split it so unevenly that a healthy host
  // falls a whole queue behind. Where the kernel refuses it, the default stays.
  static const char kControl[] = "cubic";
  ::setsockopt(m_fd, IPPROTO_TCP, TCP_CONGESTION, kControl, sizeof kControl - 1);
  // The kernel keeps little that it has not sent: the rest waits in the stream, where a frame
  // that carries no order can still go ahead of it (sendAhead), and where what waits for the
  // host is counted against its bound.
  limitUnsent(kUnsentInKernel);
  // A live host is offered unacknowledged data again well within the give-up time, however long
  // the kernel's timer backed off while a link dropped what it sent: the host is given up only
  // when it answers nothing it was offered. Kernels before 6.15 refuse it and keep their timer.
  const int giveUpMs = getTcpReadWriteTimeout() * getMaxTcpReadWriteAttempts();
  if (giveUpMs > 0) {
    const int rtoMaxMs = std::min(kLongestRetransmissionMs, std::max(kShortestRetransmissionMaxMs, giveUpMs / 2));
    ::setsockopt(m_fd, IPPROTO_TCP, kTcpRtoMaxMs, &rtoMaxMs, sizeof rtoMaxMs);
  }
  if (transport == libtransport::TCP_LL) {
    setTypeOfService(TOS_LOW_DELAY);
    setNoDelay(true);
  } else {
    setTypeOfService(TOS_THROUGHPUT);
    setNoDelay(false);
  }
}

void TCPStream::limitUnsent(std::uint32_t bytes) {
  if (m_unsentLimit != 0 && bytes < m_unsentLimit * 2 && bytes * 2 > m_unsentLimit) return;
  const int unsent = static_cast<int>(bytes);
  if (::setsockopt(m_fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unsent, sizeof unsent) == 0) m_unsentLimit = bytes;
}

namespace {
// The most a stream keeps of frames that go out together.
constexpr std::uint32_t kHoldBytes = 64 * 1024;
// Bytes kept go in pieces of this size, a longer frame in a piece of its own; one piece stays
// for the next frames once all are out.
constexpr std::uint32_t kPieceBytes = 64 * 1024;
// The most pieces one system call takes.
constexpr int kPiecesPerCall = 16;
}  // namespace

std::uint32_t TCPStream::sendParts(const iovec* parts, int count, std::uint32_t& sent) {
  static const char* const kSrc = "pdex.TCPStream.send";
  sent = 0;
  msghdr header{};
  header.msg_iov = const_cast<iovec*>(parts);
  header.msg_iovlen = static_cast<std::size_t>(count);
  for (;;) {
    ssize_t r = ::sendmsg(m_fd, &header, MSG_NOSIGNAL);
    if (r > 0) {
      sent = static_cast<std::uint32_t>(r);
      m_bytesSent += sent;
      m_written += sent;
      return SE_SUCCESS;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return SE_TIMEOUT;
    if (errno == ECONNRESET || errno == EPIPE) {
      m_endedByPeer = true;
      if (errno == ECONNRESET) m_resetByPeer = true;
      if (m_logger)
        m_logger->logMessage(kSrc, Logger::SEVERITY_DEBUG, m_resources, txt::STREAM_FAILED,
                             static_cast<unsigned>(m_peerPort), addressToString(m_peerAddress).c_str(), errno);
      return SE_NOT_CONNECTED;
    }
    return logError(kSrc, Logger::SEVERITY_UNCONDITIONAL, SE_WRITE, errno);
  }
}

void TCPStream::keep(const unsigned char* bytes, std::uint32_t n, bool frameStart) {
  if (frameStart && n > 0) m_starts.push_back(m_keptIn);
  m_keptIn += n;
  while (n > 0) {
    if (m_out.empty() || m_out.back().end == m_out.back().size) {
      const std::uint32_t size = std::max(kPieceBytes, n);
      m_out.push_back(OutPiece{std::unique_ptr<unsigned char[]>(new unsigned char[size]), size, 0, 0});
    }
    OutPiece& piece = m_out.back();
    const std::uint32_t take = std::min(n, piece.size - piece.end);
    std::memcpy(piece.bytes.get() + piece.end, bytes, take);
    piece.end += take;
    bytes += take;
    n -= take;
    m_queued += take;
  }
}

void TCPStream::dropSent(std::uint32_t n) {
  m_queued -= n;
  m_keptOut += n;
  // A frame that began to go out can no longer be passed.
  while (!m_starts.empty() && m_starts.front() < m_keptOut) m_starts.pop_front();
  while (n > 0 || (!m_out.empty() && m_out.front().start == m_out.front().end)) {
    OutPiece& piece = m_out.front();
    const std::uint32_t take = std::min(n, piece.end - piece.start);
    piece.start += take;
    n -= take;
    if (piece.start < piece.end) break;
    if (m_out.size() == 1 && piece.size == kPieceBytes) {
      piece.start = piece.end = 0;
      break;
    }
    m_out.pop_front();
  }
}

bool TCPStream::acknowledgedEnd(std::uint64_t* end) const {
  if (m_fd < 0) return false;
  int queued = 0;
  if (::ioctl(m_fd, SIOCOUTQ, &queued) == 0 && queued >= 0) {
    *end = m_written - std::min<std::uint64_t>(m_written, static_cast<std::uint64_t>(queued));
    return true;
  }
  // The count of bytes the peer's host acknowledged, where the kernel keeps one.
  const SendState state = sendState(m_fd);
  if (!state.ackedKnown) return false;
  *end = std::min<std::uint64_t>(m_written, state.acked);
  return true;
}

TCPStream::Acknowledged TCPStream::acknowledged(std::uint64_t position) const {
  if (position > m_written) return Acknowledged::kNo;
  std::uint64_t end = 0;
  if (!acknowledgedEnd(&end)) return Acknowledged::kUnknown;
  return end >= position ? Acknowledged::kYes : Acknowledged::kNo;
}

void TCPStream::frameOut(NetMsg* msg, std::uint32_t length) {
  if (g_host) g_host->updateNetSentStats(length, msg->getQueueType(), 0);
  ++m_framesSent;
  if (m_logger)
    m_logger->logMessage("pdex.TCPStream.send", Logger::SEVERITY_DEBUG_2, m_resources, txt::FRAME_SENT,
                         NetMsg::kindName(msg->getKind()), length, addressToString(m_peerAddress).c_str());
}

std::uint32_t TCPStream::flush() {
  while (m_queued > 0) {
    iovec parts[kPiecesPerCall];
    int count = 0;
    for (auto it = m_out.begin(); it != m_out.end() && count < kPiecesPerCall; ++it)
      if (it->end > it->start) parts[count++] = {it->bytes.get() + it->start, it->end - it->start};
    std::uint32_t sent = 0;
    const std::uint32_t rc = sendParts(parts, count, sent);
    if (rc != SE_SUCCESS) return rc;
    dropSent(sent);
  }
  return SE_SUCCESS;
}

std::uint64_t TCPStream::unacknowledgedBytes() const {
  std::uint64_t end = 0;
  return acknowledgedEnd(&end) ? m_written - end : 0;
}

std::uint32_t TCPStream::queue(NetMsg* msg) {
  if (m_state != ST_CONNECTED) return SE_NOT_CONNECTED;
  const std::uint32_t length = msg->getNetMsgLength();
  keep(msg->getHeaderStart(), length, true);
  frameOut(msg, length);
  return SE_SUCCESS;
}

std::uint32_t TCPStream::sendAhead(NetMsg* msg) {
  if (m_queued == 0) return send(msg);
  if (m_state != ST_CONNECTED) return SE_NOT_CONNECTED;
  const std::uint32_t length = msg->getNetMsgLength();
  // Behind what went ahead before it and has not begun to go out, otherwise before the first
  // frame that has not begun; behind everything when every byte kept belongs to a frame begun.
  const std::uint64_t after = std::max(m_keptOut, m_aheadEnd);
  auto first = std::lower_bound(m_starts.begin(), m_starts.end(), after);
  const std::uint64_t at = first == m_starts.end() ? m_keptIn : *first;
  insertKept(msg->getHeaderStart(), length, at);
  m_aheadEnd = at + length;
  frameOut(msg, length);
  // What the socket takes now goes out; the rest waits for whoever drains the stream.
  return flush();
}

void TCPStream::insertKept(const unsigned char* bytes, std::uint32_t n, std::uint64_t at) {
  if (at >= m_keptIn) {
    keep(bytes, n, true);
    return;
  }
  // The piece that holds position `at` is split there, and the bytes go between its halves.
  std::uint64_t offset = at - m_keptOut;
  auto piece = m_out.begin();
  while (piece != m_out.end() && offset >= piece->end - piece->start) {
    offset -= piece->end - piece->start;
    ++piece;
  }
  if (piece != m_out.end() && offset > 0) {
    const std::uint32_t rest = piece->end - piece->start - static_cast<std::uint32_t>(offset);
    OutPiece tail{std::unique_ptr<unsigned char[]>(new unsigned char[rest]), rest, 0, rest};
    std::memcpy(tail.bytes.get(), piece->bytes.get() + piece->start + offset, rest);
    piece->end = piece->start + static_cast<std::uint32_t>(offset);
    piece = m_out.insert(std::next(piece), std::move(tail));
  }
  OutPiece inserted{std::unique_ptr<unsigned char[]>(new unsigned char[n]), n, 0, n};
  std::memcpy(inserted.bytes.get(), bytes, n);
  m_out.insert(piece, std::move(inserted));
  for (std::uint64_t& start : m_starts)
    if (start >= at) start += n;
  m_starts.insert(std::lower_bound(m_starts.begin(), m_starts.end(), at), at);
  if (m_aheadEnd > at) m_aheadEnd += n;
  m_keptIn += n;
  m_queued += n;
}

std::uint32_t TCPStream::send(NetMsg* msg, bool mayHold) {
  static const char* const kSrc = "pdex.TCPStream.send";
  if (m_state != ST_CONNECTED) {
    if (m_logger)
      m_logger->logMessage(kSrc, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::NO_STREAM,
                           addressToString(m_peerAddress).c_str());
    return SE_NOT_CONNECTED;
  }
  const std::uint32_t length = msg->getNetMsgLength();
  const unsigned char* frame = msg->getHeaderStart();
  // Frames kept go first: when the socket does not take them all, this one is kept behind
  // them. A short frame that may wait is kept too, where it fits behind the others.
  const bool hold = mayHold && length <= kHoldBytes;
  if (m_queued > 0 && (!hold || m_queued + length > kHoldBytes)) {
    const std::uint32_t rc = flush();
    if (rc == SE_TIMEOUT) {
      keep(frame, length, true);
      frameOut(msg, length);
      return SE_TIMEOUT;
    }
    if (rc != SE_SUCCESS) return rc;
  }
  if (hold) {
    keep(frame, length, true);
    frameOut(msg, length);
    return SE_SUCCESS;
  }
  std::uint32_t done = 0;
  while (done < length) {
    const iovec part{const_cast<unsigned char*>(frame + done), length - done};
    std::uint32_t sent = 0;
    const std::uint32_t rc = sendParts(&part, 1, sent);
    if (rc == SE_TIMEOUT) {
      keep(frame + done, length - done, done == 0);
      frameOut(msg, length);
      return SE_TIMEOUT;
    }
    if (rc != SE_SUCCESS) return rc;
    done += sent;
  }
  frameOut(msg, length);
  return SE_SUCCESS;
}

namespace {
// The most one read takes ahead; a frame whose rest is at least this long is read straight
// into its own buffer instead (reading ahead, from kStraightBytes on).
constexpr std::uint32_t kReadAhead = 64 * 1024;
constexpr std::uint32_t kStraightBytes = 8 * 1024;
}  // namespace

std::uint32_t TCPStream::frameBytesIn(std::uint32_t n, NetMsg* out) {
  static const char* const kSrc = "pdex.TCPStream.receive";
  m_received += n;
  if (m_frameLength == 0) {
    if (m_received < 4) return SE_TIMEOUT;
    std::uint32_t length = 0;
    std::memcpy(&length, m_frame->getBuffer(), 4);
    // A frame holds at least a header and at most the largest RTI message behind one (or what
    // the stream is limited to).
    if (length < NetMsg::kMinHeaderSize || length > m_frameLimit) {
      logLimitedAs(m_logger, kSrc, Logger::SEVERITY_ERROR, m_resources, m_peerAddress,
                   txt::BAD_FRAME_LENGTH | static_cast<std::uint32_t>(m_transport) << 16, txt::BAD_FRAME_LENGTH,
                   addressToString(m_peerAddress).c_str(), static_cast<unsigned>(m_peerPort), length);
      return SE_NOT_CONNECTED;
    }
    if (length > m_frame->getBufferSize()) {
      std::unique_ptr<NetMsg> bigger(new NetMsg(length, NMT_UNKNOWN));
      std::memcpy(bigger->getBuffer(), &length, 4);
      m_frame = std::move(bigger);
    }
    m_frameLength = length;
  }
  if (m_received < m_frameLength) return SE_TIMEOUT;
  ++m_framesReceived;
  m_frame->resetLayout();
  out->swap(*m_frame);
  m_frame->resetLayout();
  m_frameLength = 0;
  m_received = 0;
  return SE_SUCCESS;
}

std::uint32_t TCPStream::fromBuffer(NetMsg* out) {
  for (;;) {
    const std::uint32_t available = m_inEnd - m_inStart;
    if (available == 0) {
      m_inStart = m_inEnd = 0;
      return SE_TIMEOUT;
    }
    // The length word first, alone: it decides how large the frame's buffer must be.
    const std::uint32_t want = m_frameLength == 0 ? 4 - m_received : m_frameLength - m_received;
    const std::uint32_t n = available < want ? available : want;
    std::memcpy(m_frame->getBuffer() + m_received, m_in.get() + m_inStart, n);
    m_inStart += n;
    const std::uint32_t rc = frameBytesIn(n, out);
    if (rc != SE_TIMEOUT) return rc;
  }
}

std::uint32_t TCPStream::receiveBuffered(NetMsg* out) {
  if (m_state != ST_CONNECTED) return SE_NOT_CONNECTED;
  return fromBuffer(out);
}

std::uint32_t TCPStream::headIn(std::uint32_t n, NetMsg* out) {
  unsigned char* bytes = m_frame->getBuffer();
  if (n >= 4) {
    std::uint32_t length = 0;
    std::memcpy(&length, bytes, 4);
    const bool sound = length >= NetMsg::kMinHeaderSize && length <= m_frameLimit;
    if (sound && length > m_frame->getBufferSize()) {
      // The frame needs a larger buffer: the bytes take the way of bytes read ahead.
      std::memcpy(m_in.get(), bytes, n);
      m_inStart = 0;
      m_inEnd = n;
      return fromBuffer(out);
    }
    if (sound && n > length) {
      // What follows the frame waits in the stream's own buffer.
      std::memcpy(m_in.get(), bytes + length, n - length);
      m_inStart = 0;
      m_inEnd = n - length;
      n = length;
    }
  }
  return frameBytesIn(n, out);
}

std::uint32_t TCPStream::receive(NetMsg* out, bool readAhead) {
  static const char* const kSrc = "pdex.TCPStream.receive";
  if (m_state != ST_CONNECTED) {
    if (m_logger)
      m_logger->logMessage(kSrc, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::RECEIVE_NOT_CONNECTED,
                           addressToString(m_peerAddress).c_str());
    return SE_NOT_CONNECTED;
  }
  std::uint32_t rc = fromBuffer(out);
  if (rc != SE_TIMEOUT) return rc;
  if (readAhead && !m_in) m_in.reset(new unsigned char[kReadAhead]);
  // The own buffer is empty now. The length word is read like the rest of the frame, so a
  // peer that sends part of it and pauses leaves nothing pending that would wake the
  // receiver again and again. Reading ahead, the bytes go straight into the frame's buffer
  // where they can (a frame's start into a buffer that takes a whole read, the long rest of
  // a frame begun), and only what follows the frame into the stream's own buffer: a long
  // frame is not copied once more on its way.
  for (;;) {
    const bool inLength = m_frameLength == 0;
    const std::uint32_t want = inLength ? 4 - m_received : m_frameLength - m_received;
    const bool head = readAhead && inLength && m_received == 0 && m_frame->getBufferSize() >= kReadAhead;
    const bool straight = readAhead && !inLength && want >= kStraightBytes;
    const bool ahead = readAhead && !head && !straight && want < kReadAhead;
    ssize_t n;
    if (straight) {
      iovec parts[2] = {{m_frame->getBuffer() + m_received, want}, {m_in.get(), kReadAhead}};
      n = ::readv(m_fd, parts, 2);
    } else {
      unsigned char* into = ahead ? m_in.get() : m_frame->getBuffer() + m_received;
      n = ::recv(m_fd, into, head || ahead ? kReadAhead : want, 0);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return SE_TIMEOUT;
    if (n <= 0) {
      // A send that found the reset first took the kernel's word for it: the read then finds
      // only the end, which is no clean one.
      if (n < 0 && errno == ECONNRESET) m_resetByPeer = true;
      if (n == 0 || errno == ECONNRESET) m_endedByPeer = true;
      m_endedCleanly = n == 0 && inLength && m_received == 0 && !m_resetByPeer;
      if (m_logger)
        m_logger->logMessage(kSrc, Logger::SEVERITY_DEBUG, m_resources, inLength ? txt::READ_CLOSED : txt::STREAM_FAILED,
                             static_cast<unsigned>(m_peerPort), addressToString(m_peerAddress).c_str(),
                             n == 0 ? 0 : errno);
      return SE_NOT_CONNECTED;
    }
    std::uint32_t got = static_cast<std::uint32_t>(n);
    m_bytesReceived += got;
    // What was read is acknowledged now, not after the delayed-acknowledgement timer: a peer
    // daemon may hold a time message until its host acknowledges what went here before it.
    if (m_transport == libtransport::TCP_LL) {
      int on = 1;
      ::setsockopt(m_fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }
    if (head) {
      rc = headIn(got, out);
    } else if (ahead) {
      m_inStart = 0;
      m_inEnd = got;
      rc = fromBuffer(out);
    } else {
      if (straight && got > want) {
        m_inStart = 0;
        m_inEnd = got - want;
        got = want;
      }
      rc = frameBytesIn(got, out);
    }
    if (rc != SE_TIMEOUT) return rc;
  }
}

}  // namespace pdex
