#pragma once
// The values that steer the transport, read once per transport from the process's own
// configuration (lrc.cfg, pdex.cfg or crc.cfg) and, for the two addresses, from pdex.cfg.
#include <cstdint>
#include <string>

#include "runtime/Logger.h"

namespace zorv {
class ConfigurationManager;
class ResourceManager;
}  // namespace zorv

namespace libtransport {

class TransportSettings {
 public:
  TransportSettings() = default;

  // 0; 7 when pdex.cfg or an address is unusable; 2 when the installation directory cannot
  // be read.
  std::uint32_t init(Logger* logger, zorv::ResourceManager* resources, std::uint32_t abonentType,
                     zorv::ConfigurationManager* configuration);
  const std::string& getZORVHome() const { return m_zorvHome; }

  bool m_statistics = false;
  bool m_memoryLocking = false;
  std::uint32_t m_addressMapTimeout = 0;  // microseconds, 0 = no deadline
  std::uint32_t m_crcWaitTimeout = 6000;  // milliseconds
  std::string m_zorvHome;
  bool m_filterSignals = true;
  bool m_killSlowReaders = true;
  std::uint32_t m_pendingMessagesLimit = 500;
  std::uint32_t m_slowReaderTimeout = 1000;  // milliseconds
  bool m_killOnDeadlock = true;
  std::uint32_t m_deadlockTimeout = 10000;  // milliseconds; 0: no limit
  // The daemon only: how long its peers wait for it to take a frame before they give it up
  // (PDEX.TCP_SOCKET_TIMEOUT times PDEX.TCP_SOCKET_ATTEMPTS, milliseconds); 0 when they never do.
  std::uint32_t m_peerPatienceMs = 0;

  // How long a reader may read nothing, with messages waiting for it, before it is declared
  // lost. The dead-lock time-out; in the daemon no longer than three quarters of its peers'
  // patience: while a local reader's ring is full the daemon takes nothing more from the
  // streams of its peers, and a peer that gives the daemon up drops every process of its host,
  // not only the one that stopped reading. 0: no reader is ever declared lost for it.
  std::uint32_t readerDeadline() const {
    const std::uint32_t cap = m_peerPatienceMs / 4 * 3;
    if (m_peerPatienceMs == 0 || cap == 0) return m_deadlockTimeout;
    return m_deadlockTimeout == 0 || cap < m_deadlockTimeout ? cap : m_deadlockTimeout;
  }
  // Attempts of one send (NETWORK_SEND_ATTEMPTS): a list send gives the daemon's part the
  // put time-out this many times.
  std::uint32_t m_sendAttempts = 5;

  // This host's IPv4 address in network byte order, set by init.
  static std::uint32_t s_unOwnIP;
};

}  // namespace libtransport
