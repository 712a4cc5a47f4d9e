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
    : m_timeout(timeout) {
  m_inUse.reserve(slots);
  m_free.reserve(slots);
  m_all.reserve(slots);
  for (std::uint64_t i = 0; i < slots; ++i) {
    m_all.emplace_back(new FragmentedMessage(maxLength));
    m_free.push_back(m_all.back().get());
  }
}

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
  if (!header.isLast()) {
    m_fragmentNext = true;
    return 4;
  }
  slot->swap(msg);
  m_pool->destroyMessage(slot);
  return 0;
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

std::uint32_t PacketReceiver::receive(UDPSocket* socket, std::uint32_t* sender, NetMsg* msg) {
  if (socket->getState() != Socket::ST_CONNECTED) {
    // An unusable socket: report it and wait as a receive would, rather than spin.
    socket->receiveScattered(nullptr, 0, nullptr, 0, nullptr);
    libtransport::sleepMs(1000);
    return 6;
  }
  const bool fragmentNext = m_fragmentNext;
  m_fragmentNext = false;
  int waited = 0;
  if (!fragmentNext) {
    bool woken = false;
    for (;;) {
      std::uint64_t size = 0;
      std::uint32_t from = 0;
      msg->resetLayout();
      const std::uint32_t rc =
          socket->receiveNow(reinterpret_cast<char*>(msg->getHeaderStart()), msg->getBufferSize(), &size, &from);
      if (rc == SE_SUCCESS) {
        m_poll.noteTraffic();
        if (sender) *sender = from;
        return takeDatagram(from, size, msg);
      }
      if (rc != SE_TIMEOUT) {
        if (sender) *sender = from;
        return 6;
      }
      if (woken) return 4;
      if (m_poll.lookAgain()) continue;
      if (!socket->isPending(PENDING_READ, 1000, &waited)) break;
      woken = true;
    }
  } else if (socket->isPending(PENDING_READ, 1000, &waited)) {
    m_poll.noteTraffic();
  }
  if (waited <= 0) {
    if (waited < 0) {
      if (m_logger)
        m_logger->logMessage(kSrc, Logger::SEVERITY_ERROR, m_resources, txt::SELECT_FAILED, std::strerror(errno));
      return 6;
    }
    return 4;
  }
  std::uint32_t word = 0;
  std::uint32_t from = 0;
  const std::int64_t peeked = socket->peek(reinterpret_cast<char*>(&word), 4, &from);
  if (sender) *sender = from;
  if (peeked != 4) {
    const int e = errno;
    logLimited(m_logger, kSrc, Logger::SEVERITY_ERROR, m_resources, from, txt::HEADER_PEEK_FAILED,
               static_cast<long long>(peeked), peeked < 0 ? e : 0);
    socket->discard();
    return 6;
  }
  const UDPMessageHeader header(word);
  if (!header.isFragmented()) {
    // A whole message carries neither a last-fragment mark nor an index.
    if (header.isLast() || header.getIndex() != 0) {
      logLimited(m_logger, kSrc, Logger::SEVERITY_ERROR, m_resources, from, txt::BAD_DATAGRAM_HEADER,
                 addressToString(from).c_str(), word);
      socket->discard();
      return 6;
    }
    return receiveNotFragmented(socket, msg);
  }
  double now = 0;
  if (!clockNow(now)) {
    if (m_logger) m_logger->logMessage(kSrc, Logger::SEVERITY_ERROR, m_resources, txt::CLOCK_FAILED);
    socket->discard();
    return 6;
  }
  FragmentedMessage* slot = m_pool->getFragmentedMessage(from, header.getSequence(), header.getIndex(), now);
  if (!slot) {
    logLimited(m_logger, kSrc, Logger::SEVERITY_DEBUG, m_resources, from, txt::NO_REASSEMBLY_SLOT,
               addressToString(from).c_str(), header.getSequence(), header.getIndex());
    socket->discard();
    return 4;
  }
  const std::uint32_t rc = slot->receiveFragment(*socket, word);
  if (rc != SE_SUCCESS) {
    if (rc == kFragmentMismatch)
      logLimited(m_logger, kSrc, Logger::SEVERITY_ERROR, m_resources, from, txt::BAD_DATAGRAM_HEADER,
                 addressToString(from).c_str(), word);
    m_pool->destroyMessage(slot);
    return 6;
  }
  if (!header.isLast()) {
    m_fragmentNext = true;
    return 4;
  }
  slot->swap(msg);
  m_pool->destroyMessage(slot);
  return 0;
}

}  // namespace pdex
