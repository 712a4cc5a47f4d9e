#include "daemon/PacketReceiver.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "daemon/DaemonHost.h"
#include "daemon/LogLimiter.h"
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
const char* const kSrc = "pdex.PacketReceiver.receive";
// A fragment whose received header word differs from the one peeked.
constexpr std::uint32_t kFragmentMismatch = SE_BAD_PARAMETERS;
}  // namespace

FragmentedMessage::FragmentedMessage(std::uint32_t maxLength)
    : m_message(new NetMsg(maxLength, NMT_UNKNOWN)), m_maxLength(maxLength), m_capacity(m_message->getBufferSize()) {}

FragmentedMessage::~FragmentedMessage() = default;

void FragmentedMessage::initialize(std::uint32_t host, std::uint64_t sequence, double now) {
  m_host = host;
  m_sequence = sequence;
  m_received = 0;
  m_message->resetLayout();
  m_message->setNetMsgLength(4);
  m_write = m_message->getHeaderStart() + 4;
  m_room = m_message->getBufferSize() - 4;
  m_lastActivity = now;
}

std::uint32_t FragmentedMessage::receiveFragment(UDPSocket& socket, std::uint32_t expected) {
  std::uint32_t head = 0;
  std::uint64_t size = 0;
  const std::uint32_t rc = socket.receiveScattered(reinterpret_cast<char*>(&head), 4, reinterpret_cast<char*>(m_write),
                                                   m_room, &size);
  if (rc != SE_SUCCESS) return rc;
  if (size < 4 || head != expected) return kFragmentMismatch;
  const std::uint64_t n = size - 4;
  m_message->setNetMsgLength(m_message->getNetMsgLength() + static_cast<std::uint32_t>(n));
  m_write += n;
  m_room -= n;
  ++m_received;
  return SE_SUCCESS;
}

std::uint32_t FragmentedMessage::appendFragment(const unsigned char* slice, std::uint64_t n) {
  if (n > m_room) return SE_READ;
  std::memcpy(m_write, slice, n);
  m_message->setNetMsgLength(m_message->getNetMsgLength() + static_cast<std::uint32_t>(n));
  m_write += n;
  m_room -= n;
  ++m_received;
  return SE_SUCCESS;
}

void FragmentedMessage::swap(NetMsg* other) {
  m_message->swap(*other);
  // The caller's buffer becomes the slot's next one; one smaller than the slot was made with
  // would shrink the largest message the slot can take. (A larger one handed back later is
  // no reason for a new one.)
  if (m_message->getBufferSize() < m_capacity) m_message.reset(new NetMsg(m_maxLength, NMT_UNKNOWN));
}

FragmentedMessagePool::FragmentedMessagePool(std::uint32_t maxLength, std::uint64_t slots, double timeout)
    : m_timeout(timeout), m_maxLength(maxLength), m_limit(static_cast<std::size_t>(std::min(slots, kMaxSlots))) {}

FragmentedMessagePool::~FragmentedMessagePool() = default;

// Sequence numbers carry 16 bits and wrap, so they compare modulo 2^16. A host holds at most
// one slot: a newer message displaces its unfinished one from index 0 on, and an older first
// fragment takes over the host's slot once that slot has been idle for the timeout, so that
// a stray fragment never blocks a host for good.
FragmentedMessage* FragmentedMessagePool::getFragmentedMessage(std::uint32_t host, std::uint64_t sequence,
                                                               std::uint64_t index, double now) {
  auto own = std::find_if(m_inUse.begin(), m_inUse.end(), [&](FragmentedMessage* m) { return m->getHost() == host; });
  if (own != m_inUse.end()) {
    FragmentedMessage* slot = *own;
    if ((slot->getSequence() & 0xFFFF) == (sequence & 0xFFFF)) {
      if (index == slot->getFragmentsReceived()) {
        slot->touch(now);
        return slot;
      }
      destroyMessage(slot);
      return nullptr;
    }
    if (UDPMessageHeader::isNewer(sequence, slot->getSequence())) {
      if (index == 0) {
        slot->initialize(host, sequence, now);
        return slot;
      }
      destroyMessage(slot);
      return nullptr;
    }
    if (index == 0 && now - slot->getLastActivity() >= m_timeout) {
      slot->initialize(host, sequence, now);
      return slot;
    }
    return nullptr;
  }
  if (index != 0) return nullptr;
  if (m_free.empty() && m_all.size() < m_limit) {
    m_all.emplace_back(new FragmentedMessage(m_maxLength));
    m_free.push_back(m_all.back().get());
  }
  if (!m_free.empty()) {
    FragmentedMessage* slot = m_free.back();
    m_free.pop_back();
    slot->initialize(host, sequence, now);
    m_inUse.push_back(slot);
    return slot;
  }
  for (FragmentedMessage* slot : m_inUse)
    if (now - slot->getLastActivity() >= m_timeout) {
      slot->initialize(host, sequence, now);
      return slot;
    }
  return nullptr;
}

void FragmentedMessagePool::destroyMessage(FragmentedMessage* slot) {
  auto it = std::find(m_inUse.begin(), m_inUse.end(), slot);
  if (it == m_inUse.end()) return;
  m_inUse.erase(it);
  m_free.push_back(slot);
}

PacketReceiver::PacketReceiver(Logger* logger, zorv::ResourceManager* resources)
    : m_logger(logger), m_resources(resources) {
  // A slot takes the largest frame a peer may send; a larger ring limit adds nothing.
  std::uint32_t maxLength = g_host ? g_host->getMaxLength() : 0;
  if (maxLength == 0 || maxLength > NetMsg::kMaxRTIMessage) maxLength = NetMsg::kMaxRTIMessage;
  const std::int32_t slots = std::max<std::int32_t>(1, getUdpFragmentedMessagePoolSize());
  const std::int32_t timeoutMs = std::max<std::int32_t>(1, getUdpReassemblyTimeout());
  m_pool.reset(new FragmentedMessagePool(maxLength, static_cast<std::uint64_t>(slots), timeoutMs / 1000.0));
  if (m_logger && static_cast<std::uint64_t>(slots) > FragmentedMessagePool::kMaxSlots)
    m_logger->logMessage(kSrc, Logger::SEVERITY_INFORMATION, m_resources, txt::REASSEMBLY_SLOTS_LIMITED, slots,
                         static_cast<unsigned>(FragmentedMessagePool::kMaxSlots));
  m_batchData.reset(new unsigned char[kBatch * kDatagramRoom]);
  for (unsigned i = 0; i < kBatch; ++i) {
    m_parts[i].iov_base = m_batchData.get() + i * kDatagramRoom;
    m_parts[i].iov_len = kDatagramRoom;
  }
}

std::uint32_t PacketReceiver::receiveNotFragmented(UDPSocket* socket, NetMsg* msg) {
  msg->resetLayout();
  std::uint64_t size = 0;
  if (socket->receiveScattered(reinterpret_cast<char*>(msg->getHeaderStart()), msg->getBufferSize(), nullptr, 0,
                               &size) != SE_SUCCESS)
    return 6;
  msg->setNetMsgLength(static_cast<std::uint32_t>(size));
  return 0;
}

namespace {
bool clockNow(double& now) {
  timespec ts{};
  if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
  now = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  return true;
}
}  // namespace

std::uint32_t PacketReceiver::takeFragment(const UDPMessageHeader& header, std::uint32_t from,
                                           const unsigned char* slice, std::uint64_t n, NetMsg* msg) {
  double now = 0;
  if (!clockNow(now)) {
    if (m_logger) m_logger->logMessage(kSrc, Logger::SEVERITY_ERROR, m_resources, txt::CLOCK_FAILED);
    return 6;
  }
  // A first fragment may take a slot, and the slot keeps the pages the fragments fill: only a
  // peer daemon's may. A peer connects over TCP before it sends, and the message of anyone else
  // would be dropped once whole; junk from many addresses must not hold the daemon's memory.
  if (header.getIndex() == 0 && !fromPeer(from)) {
    logLimited(m_logger, kSrc, Logger::SEVERITY_WARNING, m_resources, from, txt::FRAGMENT_NOT_FROM_PEER,
               addressToString(from).c_str());
    return 6;
  }
  FragmentedMessage* slot = m_pool->getFragmentedMessage(from, header.getSequence(), header.getIndex(), now);
  if (!slot) {
    logLimited(m_logger, kSrc, Logger::SEVERITY_DEBUG, m_resources, from, txt::NO_REASSEMBLY_SLOT,
               addressToString(from).c_str(), header.getSequence(), header.getIndex());
    return 4;
  }
  if (slot->appendFragment(slice, n) != SE_SUCCESS) {
    logLimited(m_logger, kSrc, Logger::SEVERITY_ERROR, m_resources, from, txt::DATAGRAM_TOO_LARGE,
               addressToString(from).c_str(), static_cast<unsigned long long>(slot->getRoom() + 4));
    m_pool->destroyMessage(slot);
    return 6;
  }
  if (!header.isLast()) return 4;
  slot->swap(msg);
  m_pool->destroyMessage(slot);
  return 0;
}

bool PacketReceiver::fromPeer(std::uint32_t from) {
  // The own address too: a multicast datagram may come back to its sender.
  if (!g_host || from == g_host->getOwnAddress()) return true;
  if (g_host->getHosts(&m_peers) != 0) return false;
  return std::find(m_peers.begin(), m_peers.end(), from) != m_peers.end();
}

std::uint32_t PacketReceiver::takeDatagram(std::uint32_t from, std::uint64_t size, NetMsg* msg) {
  std::uint32_t word = 0;
  if (size < 4) {
    logLimited(m_logger, kSrc, Logger::SEVERITY_ERROR, m_resources, from, txt::HEADER_PEEK_FAILED,
               static_cast<long long>(size), 0);
    return 6;
  }
  std::memcpy(&word, msg->getHeaderStart(), 4);
  const UDPMessageHeader header(word);
  if (header.isFragmented()) return takeFragment(header, from, msg->getHeaderStart() + 4, size - 4, msg);
  // A whole message carries neither a last-fragment mark nor an index.
  if (header.isLast() || header.getIndex() != 0) {
    logLimited(m_logger, kSrc, Logger::SEVERITY_ERROR, m_resources, from, txt::BAD_DATAGRAM_HEADER,
               addressToString(from).c_str(), word);
    return 6;
  }
  msg->setNetMsgLength(static_cast<std::uint32_t>(size));
  return 0;
}

std::uint32_t PacketReceiver::takeBatched(std::uint32_t from, const unsigned char* data, std::uint64_t size,
                                          NetMsg* msg) {
  if (size < 4) {
    logLimited(m_logger, kSrc, Logger::SEVERITY_ERROR, m_resources, from, txt::HEADER_PEEK_FAILED,
               static_cast<long long>(size), 0);
    return 6;
  }
  std::uint32_t word = 0;
  std::memcpy(&word, data, 4);
  const UDPMessageHeader header(word);
  if (header.isFragmented()) return takeFragment(header, from, data + 4, size - 4, msg);
  // A whole message carries neither a last-fragment mark nor an index.
  if (header.isLast() || header.getIndex() != 0) {
    logLimited(m_logger, kSrc, Logger::SEVERITY_ERROR, m_resources, from, txt::BAD_DATAGRAM_HEADER,
               addressToString(from).c_str(), word);
    return 6;
  }
  msg->resetLayout();
  if (size > msg->getBufferSize()) {
    logLimited(m_logger, kSrc, Logger::SEVERITY_ERROR, m_resources, from, txt::DATAGRAM_TOO_LARGE,
               addressToString(from).c_str(), static_cast<unsigned long long>(msg->getBufferSize()));
    return 6;
  }
  std::memcpy(msg->getHeaderStart(), data, size);
  msg->setNetMsgLength(static_cast<std::uint32_t>(size));
  return 0;
}

int PacketReceiver::fillBatch(UDPSocket* socket) {
  for (unsigned i = 0; i < kBatch; ++i) {
    msghdr& h = m_batch[i].msg_hdr;
    h = msghdr{};
    h.msg_name = &m_from[i];
    h.msg_namelen = sizeof m_from[i];
    h.msg_iov = &m_parts[i];
    h.msg_iovlen = 1;
    h.msg_control = m_control[i];
    h.msg_controllen = sizeof m_control[i];
    m_batch[i].msg_len = 0;
  }
  m_next = m_count = 0;
  m_offset = 0;
  const int n = socket->receiveMany(m_batch, kBatch);
  if (n > 0) m_count = static_cast<unsigned>(n);
  for (unsigned i = 0; i < m_count; ++i) m_segment[i] = UDPSocket::segmentSize(m_batch[i].msg_hdr);
  return n;
}

std::uint32_t PacketReceiver::receive(UDPSocket* socket, std::uint32_t* sender, NetMsg* msg, int waitMs, int wakeFd) {
  if (socket->getState() != Socket::ST_CONNECTED) {
    // An unusable socket: report it and wait as a receive would, rather than spin.
    socket->receiveScattered(nullptr, 0, nullptr, 0, nullptr);
    libtransport::sleepMs(1000);
    return 6;
  }
  socket->coalesceReceived();
  bool woken = false;
  bool took = false;
  for (;;) {
    while (m_next < m_count) {
      const unsigned i = m_next;
      const std::uint32_t from = m_from[i].sin_addr.s_addr;
      if (sender) *sender = from;
      took = true;
      if (m_batch[i].msg_hdr.msg_flags & MSG_TRUNC) {
        ++m_next;
        m_offset = 0;
        logLimited(m_logger, kSrc, Logger::SEVERITY_ERROR, m_resources, from, txt::DATAGRAM_TOO_LARGE,
                   addressToString(from).c_str(), static_cast<unsigned long long>(kDatagramRoom));
        return 6;
      }
      // The next datagram of the entry.
      const std::uint64_t total = m_batch[i].msg_len;
      const std::uint64_t left = total - m_offset;
      const std::uint64_t size = m_segment[i] != 0 && m_segment[i] < left ? m_segment[i] : left;
      const unsigned char* data = static_cast<const unsigned char*>(m_parts[i].iov_base) + m_offset;
      m_offset += size;
      if (m_offset >= total) {
        ++m_next;
        m_offset = 0;
      }
      const std::uint32_t rc = takeBatched(from, data, size, msg);
      if (rc != 4) return rc;
    }
    const int n = fillBatch(socket);
    if (n > 0) {
      m_poll.noteTraffic();
      continue;
    }
    // A socket error (a refused earlier send) is reported once, and taken off the socket.
    if (n < 0) return 6;
    // Nothing more there: a fragment taken waits for the rest with the next call.
    if (woken || took) return 4;
    if (m_poll.lookAgain()) continue;
    int waited = 0;
    if (!socket->isPending(PENDING_READ, waitMs, &waited, wakeFd)) {
      if (waited < 0) {
        if (m_logger)
          m_logger->logMessage(kSrc, Logger::SEVERITY_ERROR, m_resources, txt::SELECT_FAILED, std::strerror(errno));
        return 6;
      }
      return 4;
    }
    woken = true;
  }
}

}  // namespace pdex
