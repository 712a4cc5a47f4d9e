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

  // Every other process: how long this host's daemon lets a reader read nothing before it
  // declares it lost (its readerDeadline, from pdex.cfg); 0 when it never does.
  std::uint32_t m_hostDeadlineMs = 0;

  // How long a reader may read nothing, with messages waiting for it, before it is declared
  // lost. The dead-lock time-out; in the daemon no longer than three quarters of its peers'
  // patience: while a local reader's ring is full the daemon takes nothing more from the
  // streams of its peers, and a peer that gives the daemon up drops every process of its host,
  // not only the one that stopped reading. In every other process no longer than the daemon's
  // own: a writer on the reader's host holds the reader's neighbours no longer than a writer
  // on another host does. 0: no reader is ever declared lost for it (in any other process
  // than the daemon a dead-lock time-out of 0 says so, whatever the daemon's).
  std::uint32_t readerDeadline() const {
    std::uint32_t deadline = m_deadlockTimeout;
    const std::uint32_t cap = m_peerPatienceMs / 4 * 3;
    if (m_peerPatienceMs != 0 && cap != 0 && (deadline == 0 || cap < deadline)) deadline = cap;
    if (deadline != 0 && m_hostDeadlineMs != 0 && m_hostDeadlineMs < deadline) deadline = m_hostDeadlineMs;
    return deadline;
  }
  // Attempts of one send (NETWORK_SEND_ATTEMPTS): a list send gives the daemon's part the
  // put time-out this many times.
  std::uint32_t m_sendAttempts = 5;

  // This host's IPv4 address in network byte order, set by init.
  static std::uint32_t s_unOwnIP;
};

}  // namespace libtransport
