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
  std::uint32_t m_deadlockTimeout = 10000;  // milliseconds
  // Attempts of one send (NETWORK_SEND_ATTEMPTS): a list send gives the daemon's part the
  // put time-out this many times.
  std::uint32_t m_sendAttempts = 5;

  // This host's IPv4 address in network byte order, set by init.
  static std::uint32_t s_unOwnIP;
};

}  // namespace libtransport
