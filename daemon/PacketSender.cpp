#include "daemon/PacketSender.h"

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

PacketSender::PacketSender(Logger* logger, zorv::ResourceManager* resources, UDPSocket* socket)
    : m_socket(socket), m_logger(logger), m_resources(resources) {
  std::int32_t p = getUdpPayloadSize();
  // The parameter table keeps it within 508 to 65467; a fallback never goes below a slice.
  if (p < 508) p = 508;
  if (p > 65467) p = 65467;
  m_payloadSize = static_cast<std::uint64_t>(p);
  m_payloadSize32 = static_cast<std::uint32_t>(p);
}

std::uint64_t PacketSender::getMaxMessageLength() const {
  return m_payloadSize * UDPMessageHeader::kMaxFragments - 65532;
}

std::uint32_t PacketSender::send(std::uint32_t destination, NetMsg* msg) {
  static const char* const kSrc = "pdex.PacketSender.send";
  const std::uint32_t length = msg->getNetMsgLength();
  const bool fragmented = length > m_payloadSize;
  UDPMessageHeader header(m_counter.fetch_add(1), fragmented);
  std::uint32_t result = 0;
  unsigned char* image = msg->getHeaderStart();
  if (!fragmented) {
    const std::uint32_t word = header.getWord();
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
    char* slice = reinterpret_cast<char*>(image) + 4;
    std::uint32_t toGo = length - 4;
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

std::uint32_t PacketSender::sendFragment(char* sliceStart, std::uint32_t toGo, UDPMessageHeader& header,
                                         std::uint32_t* sent, std::uint32_t destination) {
  std::uint32_t n = m_payloadSize32 - 4;
  if (toGo <= n) {
    header.setLast();
    n = toGo;
  }
  char saved[4];
  char* front = sliceStart - 4;
  std::memcpy(saved, front, 4);
  const std::uint32_t word = header.getWord();
  std::memcpy(front, &word, 4);
  if (libtransport::logsAt(m_logger, Logger::SEVERITY_DEBUG_2))
    m_logger->logMessage("pdex.PacketSender.sendFragment", Logger::SEVERITY_DEBUG_2, m_resources, txt::FRAGMENT_SENT,
                         word);
  const std::uint32_t rc = m_socket->send(front, n + 4, destination);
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
