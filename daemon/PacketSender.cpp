/*
 * Sends net messages as UDP datagrams, one for a message within the payload size and several
 * fragments for a longer one. A short message may be copied into a buffer and wait for others; the
 * buffer is emptied when it is full, on flush, or before a message that is not kept, so order
 * holds. Both the kept datagrams and the fragments are first offered to the kernel as long pieces
 * to cut, and go singly after a refusal. The refused length is remembered in m_cutLimit, which
 * both ways share. send and flush hold m_mutex throughout.
 */
#include "daemon/PacketSender.h"

#include <arpa/inet.h>
#include <netinet/udp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "daemon/DaemonHost.h"
#include "daemon/NetMsg.h"
#include "daemon/PdexGlobals.h"
#include "daemon/PdexSettings.h"
#include "daemon/UDPSocket.h"
#include "transport/TransportUtilities.h"
#include "zorv/strings/pdex_strings.h"

namespace pdex {

namespace txt = zorv::txt::pdex;
using libtransport::addressToString;

namespace {
// The kernel is to cut the datagrams of this send from its one piece, size bytes each but the
// last (segmentation offload).
void askToCut(msghdr& h, unsigned char* control, std::size_t room, std::uint16_t size) {
  h.msg_control = control;
  h.msg_controllen = room;
  // CMSG_FIRSTHDR gives null unless msg_controllen already covers a header, so both fields are set
  // first. The control buffer must stay alive until the send, since the message only points to it.
  cmsghdr* c = CMSG_FIRSTHDR(&h);
  c->cmsg_level = SOL_UDP;
  c->cmsg_type = UDP_SEGMENT;
  c->cmsg_len = CMSG_LEN(sizeof size);
  std::memcpy(CMSG_DATA(c), &size, sizeof size);
}

// The kernel would not cut: the datagrams are longer than the path takes, or there is no
// offload on the way.
bool refusedToCut(int error) {
  return error == EMSGSIZE || error == EINVAL || error == EIO || error == EOPNOTSUPP || error == ENOPROTOOPT;
}
}  // namespace

PacketSender::PacketSender(Logger* logger, zorv::ResourceManager* resources, UDPSocket* socket)
    : m_socket(socket), m_logger(logger), m_resources(resources) {
  std::int32_t p = getUdpPayloadSize();
  // The parameter table keeps it within 508 to 65467; a fallback never goes below a slice.
  if (p < 508) p = 508;
  // Later code relies on this range: a datagram's size must fit the 16 bits given to askToCut, and
  // payload minus 4 must leave room for a slice.
  if (p > 65467) p = 65467;
  m_payloadSize = static_cast<std::uint64_t>(p);
  m_payloadSize32 = static_cast<std::uint32_t>(p);
}

std::uint64_t PacketSender::getMaxMessageLength() const {
  return m_payloadSize * UDPMessageHeader::kMaxFragments - 65532;
}

std::uint32_t PacketSender::flush() {
  // The mutex is not recursive, so send, which already holds it, calls flushLocked instead.
  std::lock_guard<std::mutex> lock(m_mutex);
  return flushLocked();
}

// Lengths 100, 100, 100, 60 to one host become two entries: 300 bytes to be cut into three
// datagrams, then 60 bytes alone. m_entryFirst is then 0, 3 and m_entryDatagrams 3, 1, which
// flushLocked needs to find its place again.
unsigned PacketSender::makeEntries(unsigned first, unsigned singleUntil) {
  unsigned count = 0;
  for (unsigned i = first; i < m_heldCount;) {
    const std::size_t length = m_parts[i].iov_len;
    unsigned end = i + 1;
    // Kept images lie one after another, so a run is one stretch of bytes.
    if (i >= singleUntil && length <= m_cutLimit)
      while (end < m_heldCount && m_parts[end].iov_len == length &&
             m_to[end].sin_addr.s_addr == m_to[i].sin_addr.s_addr)
        ++end;
    mmsghdr& entry = m_entries[count];
    entry.msg_hdr = m_out[i].msg_hdr;
    m_entryParts[count].iov_base = m_parts[i].iov_base;
    // No check against kMostCut or kLargestDatagram is needed: the buffer holds at most 32
    // datagrams and 32768 bytes.
    m_entryParts[count].iov_len = length * (end - i);
    entry.msg_hdr.msg_iov = &m_entryParts[count];
    entry.msg_hdr.msg_iovlen = 1;
    entry.msg_len = 0;
    // A lone datagram carries no cut request, so it also goes where the kernel has no offload.
    if (end - i > 1) {
      askToCut(entry.msg_hdr, m_entryControl[count], sizeof m_entryControl[count],
               static_cast<std::uint16_t>(length));
    }
    m_entryDatagrams[count] = static_cast<std::uint16_t>(end - i);
    m_entryFirst[count] = i;
    ++count;
    i = end;
  }
  return count;
}

std::uint32_t PacketSender::flushLocked() {
  std::uint32_t result = 0;
  unsigned first = 0;
  unsigned singleUntil = 0;
  while (first < m_heldCount) {
    const unsigned entries = makeEntries(first, singleUntil);
    const int n = m_socket->sendMany(m_entries, entries, m_entryDatagrams);
    if (n > 0) {
      // n counts entries, not datagrams. With entries starting at 0, 3 and 4 and n = 1, sending
      // resumes at datagram 3.
      first = static_cast<unsigned>(n) < entries ? m_entryFirst[n] : m_heldCount;
      continue;
    }
    if (n == 0 && m_entryDatagrams[0] > 1) {
      // A run the kernel would not cut goes again one by one; a length it cannot cut is not
      // offered again.
      if (refusedToCut(errno))
        m_cutLimit = static_cast<std::uint32_t>(m_parts[first].iov_len) - 1;
      // Only this run is sent singly; datagrams behind it may still form runs if their length is
      // within m_cutLimit.
      singleUntil = first + m_entryDatagrams[0];
      continue;
    }
    // The first one left failed: it is dropped, as a single send's failure drops it.
    if (m_logger)
      m_logger->logMessage("pdex.PacketSender.send", Logger::SEVERITY_ERROR, m_resources, txt::DATAGRAM_NOT_SENT,
                           addressToString(m_to[first].sin_addr.s_addr).c_str());
    result = 6;
    // A negative result ends the flush, and the datagrams still waiting are discarded with the
    // first. After 0 only the first is skipped and the rest are tried.
    if (n < 0) break;
    ++first;
  }
  m_heldCount = 0;
  m_heldBytes = 0;
  return result;
}

std::uint32_t PacketSender::send(std::uint32_t destination, NetMsg* msg, bool mayHold) {
  static const char* const kSrc = "pdex.PacketSender.send";
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::uint32_t length = msg->getNetMsgLength();
  const bool fragmented = length > m_payloadSize;
  if (mayHold && !fragmented && length <= kHeldBytes) {
    // Room is made before the image's place is computed: with 30000 bytes kept, a message of 4000
    // would pass 32768, so it starts at offset 0 after the flush.
    if (m_heldBytes + length > kHeldBytes) flushLocked();
    if (!m_held) m_held.reset(new unsigned char[kHeldBytes]);
    const UDPMessageHeader header(m_counter.fetch_add(1), false);
    const std::uint32_t word = header.getWord();
    unsigned char* image = m_held.get() + m_heldBytes;
    // The copy gets the header word over its first four bytes; the message itself stays as it was,
    // and nothing kept points into it.
    std::memcpy(image, msg->getHeaderStart(), length);
    std::memcpy(image, &word, 4);
    const unsigned i = m_heldCount++;
    m_to[i] = sockaddr_in{};
    m_to[i].sin_family = AF_INET;
    m_to[i].sin_port = htons(m_socket->getPort());
    m_to[i].sin_addr.s_addr = destination;
    m_parts[i].iov_base = image;
    m_parts[i].iov_len = length;
    m_out[i].msg_hdr = msghdr{};
    m_out[i].msg_hdr.msg_name = &m_to[i];
    m_out[i].msg_hdr.msg_namelen = sizeof m_to[i];
    m_out[i].msg_hdr.msg_iov = &m_parts[i];
    m_out[i].msg_hdr.msg_iovlen = 1;
    m_out[i].msg_len = 0;
    m_heldBytes += length;
    if (g_host) g_host->updateNetSentStats(length, msg->getQueueType(), libtransport::DT_BEST_EFFORT);
    // Flushing at the 32nd datagram keeps the next index inside the arrays.
    return m_heldCount == kHeldDatagrams ? flushLocked() : 0;
  }
  // Datagrams kept go first.
  std::uint32_t result = m_heldCount > 0 ? flushLocked() : 0;
  UDPMessageHeader header(m_counter.fetch_add(1), fragmented);
  unsigned char* image = msg->getHeaderStart();
  if (!fragmented) {
    const std::uint32_t word = header.getWord();
    // Unlike the kept copy, this overwrites the first four bytes of the message itself. The length
    // was read beforehand and is set again after the send.
    std::memcpy(image, &word, 4);
    const std::uint32_t rc = m_socket->send(reinterpret_cast<const char*>(image), length, destination);
    msg->setNetMsgLength(length);
    if (rc != 0) {
      if (m_logger)
        m_logger->logMessage(kSrc, Logger::SEVERITY_ERROR, m_resources, txt::DATAGRAM_NOT_SENT,
                             addressToString(destination).c_str());
      result = 6;
    }
  } else {
    if (length > getMaxMessageLength()) {
      if (m_logger)
        m_logger->logMessage(kSrc, Logger::SEVERITY_ERROR, m_resources, txt::MESSAGE_TOO_LARGE_TO_FRAGMENT,
                             addressToString(destination).c_str());
      return 6;
    }
    // The image's first four bytes are not sent; each fragment has a header word instead. With
    // payload 1000 and length 3000, 2996 bytes remain, giving slices of 996, 996, 996 and 8.
    char* slice = reinterpret_cast<char*>(image) + 4;
    std::uint32_t toGo = length - 4;
    std::uint32_t cut = 0;
    const std::uint32_t rc = sendCut(slice, toGo, header, destination, &cut);
    if (rc == 6) return 6;
    slice += cut;
    toGo -= cut;
    // Runs only if sendCut returned 1; it continues from the bytes already sent, with the header
    // at the matching fragment.
    while (toGo > 0) {
      std::uint32_t sent = 0;
      if (sendFragment(slice, toGo, header, &sent, destination) != 0) return 6;
      slice += sent;
      toGo -= sent;
      header.next();
    }
  }
  if (g_host) g_host->updateNetSentStats(length, msg->getQueueType(), libtransport::DT_BEST_EFFORT);
  if (libtransport::logsAt(m_logger, Logger::SEVERITY_DEBUG_2))
    m_logger->logMessage(kSrc, Logger::SEVERITY_DEBUG_2, m_resources, txt::DATAGRAMS_SENT,
                         NetMsg::kindName(msg->getKind()), length, addressToString(destination).c_str());
  return result;
}

std::uint32_t PacketSender::sendCut(const char* slices, std::uint32_t toGo, UDPMessageHeader& header,
                                    std::uint32_t destination, std::uint32_t* sent) {
  *sent = 0;
  const std::uint32_t slice = m_payloadSize32 - 4;
  // One system call takes at most one datagram's worth of bytes, and the kernel cuts at most
  // kMostCut pieces from it.
  const std::uint32_t perRun = std::min<std::uint32_t>(kMostCut, kLargestDatagram / m_payloadSize32);
  // A payload above 32753 leaves room for one datagram per call, so there is nothing to cut. With
  // 1472, perRun is 44. Returning here leaves header and sent at the start of the message.
  if (perRun < 2 || m_payloadSize32 > m_cutLimit) return 1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(m_socket->getPort());
  to.sin_addr.s_addr = destination;
  std::uint32_t words[kMostCut];
  iovec parts[2 * kMostCut];
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(std::uint16_t))];
  while (*sent < toGo) {
    // Kept so that a refused run can be numbered again from its first fragment.
    const UDPMessageHeader first = header;
    std::uint32_t count = 0, bytes = 0;
    while (count < perRun && *sent + bytes < toGo) {
      std::uint32_t n = slice;
      // The last mark must be set before getWord reads the word. Only the message's final slice
      // can be short, so each run has equal datagrams except perhaps its last, as the kernel's
      // cutting requires.
      if (toGo - *sent - bytes <= n) {
        header.setLast();
        n = toGo - *sent - bytes;
      }
      words[count] = header.getWord();
      parts[2 * count] = iovec{&words[count], 4};
      parts[2 * count + 1] = iovec{const_cast<char*>(slices) + *sent + bytes, n};
      bytes += n;
      ++count;
      header.next();
    }
    mmsghdr entry{};
    entry.msg_hdr.msg_name = &to;
    entry.msg_hdr.msg_namelen = sizeof to;
    entry.msg_hdr.msg_iov = parts;
    entry.msg_hdr.msg_iovlen = 2 * count;
    if (count > 1) askToCut(entry.msg_hdr, control, sizeof control, static_cast<std::uint16_t>(m_payloadSize32));
    const std::uint16_t datagrams = static_cast<std::uint16_t>(count);
    if (m_socket->sendMany(&entry, 1, &datagrams) == 1) {
      *sent += bytes;
      continue;
    }
    if (count > 1 && refusedToCut(errno)) {
      // Not cut by the kernel (too long for the path, or no offload): this run and the rest
      // go one by one, and so does every later message.
      m_cutLimit = m_payloadSize32 - 1;
      // sent grows only after a successful call, so header and sent again name the same fragment
      // and sendFragment can take over.
      header = first;
      return 1;
    }
    if (m_logger)
      m_logger->logMessage("pdex.PacketSender.sendFragment", Logger::SEVERITY_ERROR, m_resources,
                           txt::DATAGRAM_NOT_SENT, addressToString(destination).c_str());
    return 6;
  }
  return 0;
}

std::uint32_t PacketSender::sendFragment(char* sliceStart, std::uint32_t toGo, UDPMessageHeader& header,
                                         std::uint32_t* sent, std::uint32_t destination) {
  std::uint32_t n = m_payloadSize32 - 4;
  if (toGo <= n) {
    header.setLast();
    n = toGo;
  }
  char saved[4];
  // For the first slice these are the image's first four bytes, for later ones the end of the
  // slice before, which has already been sent.
  char* front = sliceStart - 4;
  std::memcpy(saved, front, 4);
  const std::uint32_t word = header.getWord();
  std::memcpy(front, &word, 4);
  if (libtransport::logsAt(m_logger, Logger::SEVERITY_DEBUG_2))
    m_logger->logMessage("pdex.PacketSender.sendFragment", Logger::SEVERITY_DEBUG_2, m_resources, txt::FRAGMENT_SENT,
                         word);
  const std::uint32_t rc = m_socket->send(front, n + 4, destination);
  // Restored before the result is looked at, so the message is whole after a failure too.
  std::memcpy(front, saved, 4);
  if (rc != 0) {
    if (m_logger)
      m_logger->logMessage("pdex.PacketSender.sendFragment", Logger::SEVERITY_ERROR, m_resources,
                           txt::DATAGRAM_NOT_SENT, addressToString(destination).c_str());
    return rc;
  }
  *sent = n;
  return 0;
}

}  // namespace pdex
