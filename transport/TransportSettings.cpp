#include "transport/TransportSettings.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "runtime/ConfigurationManager.h"
#include "runtime/HostAddress.h"
#include "transport/TransportTypes.h"
#include "transport/TransportUtilities.h"
#include "zorv/strings/transport_strings.h"

namespace txt = zorv::txt::transport;

namespace libtransport {

std::uint32_t TransportSettings::s_unOwnIP = 0;

namespace {

const char* const kSource = "libtransport.TransportSettings.init";
using CM = zorv::ConfigurationManager;

// The transport values by abonent type: LRC (and other), daemon, CRC. -1: not read.
enum Value { STATISTICS, MAP_TIMEOUT, CRC_WAIT, MLOCK, FILTER, KILL_SLOW, PENDING_LIMIT, SLOW_TIMEOUT,
             KILL_DEADLOCK, DEADLOCK_TIMEOUT, SEND_ATTEMPTS, VALUE_COUNT };
const int kCodes[VALUE_COUNT][3] = {
    {CM::LRC_STATISTICS_LEVEL, CM::PDEX_STATISTICS_LEVEL, CM::CRC_STATISTICS_LEVEL},
    {CM::LRC_TRANSPORT_ADDRESMAP_TIMEOUT, CM::PDEX_TRANSPORT_ADDRESMAP_TIMEOUT, CM::CRC_TRANSPORT_ADDRESMAP_TIMEOUT},
    {CM::LRC_TRANSPORT_CRC_WAIT_TIMEOUT, CM::PDEX_TRANSPORT_CRC_WAIT_TIMEOUT, -1},
    {CM::LRC_TRANSPORT_USE_MLOCK, CM::PDEX_TRANSPORT_USE_MLOCK, CM::CRC_TRANSPORT_USE_MLOCK},
    {CM::LRC_TRANSPORT_FILTER_SIGNALS, CM::PDEX_TRANSPORT_FILTER_SIGNALS, CM::CRC_TRANSPORT_FILTER_SIGNALS},
    {CM::LRC_TRANSPORT_KILL_SLOW_READERS, CM::PDEX_TRANSPORT_KILL_SLOW_READERS, CM::CRC_TRANSPORT_KILL_SLOW_READERS},
    {CM::LRC_TRANSPORT_PENDING_MESSAGES_LIMIT, CM::PDEX_TRANSPORT_PENDING_MESSAGES_LIMIT,
     CM::CRC_TRANSPORT_PENDING_MESSAGES_LIMIT},
    {CM::LRC_TRANSPORT_SLOW_READER_TIMEOUT, CM::PDEX_TRANSPORT_SLOW_READER_TIMEOUT,
     CM::CRC_TRANSPORT_SLOW_READER_TIMEOUT},
    {CM::LRC_TRANSPORT_KILL_ON_DEADLOCK, CM::PDEX_TRANSPORT_KILL_ON_DEADLOCK, CM::CRC_TRANSPORT_KILL_ON_DEADLOCK},
    {CM::LRC_TRANSPORT_DEADLOCK_TIMEOUT, CM::PDEX_TRANSPORT_DEADLOCK_TIMEOUT, CM::CRC_TRANSPORT_DEADLOCK_TIMEOUT},
    {CM::LRC_NETWORK_SEND_ATTEMPTS, -1, CM::CRC_NETWORK_SEND_ATTEMPTS},
};

// Typed lookups answer 0 (from the file) or 1 (default in force) with a value.
bool readInt(const CM* configuration, int code, std::uint32_t& out) {
  int value = 0;
  if (code < 0) return false;
  unsigned rc = configuration->getIntParameter(code, &value);
  if (rc > 1) return false;
  out = static_cast<std::uint32_t>(value);
  return true;
}

bool readBool(const CM* configuration, int code, bool& out) {
  bool value = false;
  if (code < 0) return false;
  unsigned rc = configuration->getBoolParameter(code, &value);
  if (rc > 1) return false;
  out = value;
  return true;
}

// An address parameter of pdex.cfg as an IPv4 address; false (logged) when it is none.
bool readAddress(const CM* pdex, int code, const char* name, std::uint32_t& out, Logger* logger,
                 zorv::ResourceManager* resources) {
  char text[16] = "0.0.0.0";
  if (pdex->getStringParameter(code, sizeof text, text) > 1) std::strcpy(text, "0.0.0.0");
  in_addr address{};
  if (inet_pton(AF_INET, text, &address) != 1 || address.s_addr == INADDR_NONE) {
    logText(logger, kSource, Logger::SEVERITY_UNCONDITIONAL, resources, txt::BAD_ADDRESS_PARAMETER, name, text);
    return false;
  }
  out = address.s_addr;
  return true;
}

// The address taken where the host's name gives none. In a federation on this host alone
// (CRC.ADDRESS the loopback or this very address) no other host ever sees it: each process notes
// it among its settings. Where CRC.ADDRESS names another host, the other hosts know this one by
// it: the host's daemon, which speaks for the host to them, warns once, in its log whatever its
// level and on standard error, which reaches whoever started it.
void tellChosenAddress(Logger* logger, zorv::ResourceManager* resources, const zorv::HostAddress& host,
                       const char* pdexPath, bool warn) {
  const std::string name = host.hostName.empty() ? "unknown" : host.hostName;
  const std::string address = addressToString(host.address);
  const Logger::ZORV_LOGGER_SEVERITY severity = warn ? Logger::SEVERITY_UNCONDITIONAL : Logger::SEVERITY_CONFIGURATION;
  std::string text;
  if (host.source == zorv::HostAddress::INTERFACE) {
    logText(logger, kSource, severity, resources, txt::OWN_ADDRESS_FROM_INTERFACE, name.c_str(), address.c_str(),
            host.interfaceName.c_str(), pdexPath);
    if (warn)
      text = formatText(resources, txt::OWN_ADDRESS_FROM_INTERFACE, name.c_str(), address.c_str(),
                        host.interfaceName.c_str(), pdexPath);
  } else if (host.source == zorv::HostAddress::LOOPBACK) {
    logText(logger, kSource, severity, resources, txt::OWN_ADDRESS_LOOPBACK, name.c_str(), pdexPath);
    if (warn) text = formatText(resources, txt::OWN_ADDRESS_LOOPBACK, name.c_str(), pdexPath);
  }
  if (!text.empty()) {
    std::fprintf(stderr, "pdex: warning: %s\n", text.c_str());
    std::fflush(stderr);
  }
}

// How long the daemon's peers wait for it to take a frame (PDEX.TCP_SOCKET_TIMEOUT times
// PDEX.TCP_SOCKET_ATTEMPTS, milliseconds); 0 when they never give it up.
std::uint32_t peerPatience(const CM* pdex) {
  std::uint32_t timeout = 0, attempts = 0;
  if (!readInt(pdex, CM::PDEX_TCP_SOCKET_TIMEOUT, timeout) || !readInt(pdex, CM::PDEX_TCP_SOCKET_ATTEMPTS, attempts))
    return 0;
  const std::uint64_t patience = std::uint64_t{timeout} * attempts;
  return patience > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(patience);
}

// The dead-lock time-out the daemon reading this pdex.cfg applies to the readers of its host.
std::uint32_t daemonReaderDeadline(const CM* pdex) {
  TransportSettings daemon;
  readInt(pdex, CM::PDEX_TRANSPORT_DEADLOCK_TIMEOUT, daemon.m_deadlockTimeout);
  daemon.m_peerPatienceMs = peerPatience(pdex);
  return daemon.readerDeadline();
}

}  // namespace

std::uint32_t TransportSettings::init(Logger* logger, zorv::ResourceManager* resources,
                                      std::uint32_t abonentType, zorv::ConfigurationManager* configuration) {
  std::uint32_t ownAddress = 0;
  std::uint32_t crcAddress = 0;
  std::string pdexPath;
  {
    // pdex.cfg names this host and the CRC's host, whatever the process is.
    auto pdex = std::make_unique<zorv::ConfigurationManager>(Logger::PROGRAMM_PDEX, logger, nullptr);
    if (pdex->read(false) != 0) {
      logText(logger, kSource, Logger::SEVERITY_UNCONDITIONAL, resources, txt::PDEX_CFG_UNREADABLE);
      return RC_SYSTEM_ERROR;
    }
    if (!readAddress(pdex.get(), CM::TRANSPORT_OWN_ADDRESS, "TRANSPORT.OWN_ADDRESS", ownAddress, logger,
                     resources))
      return RC_SYSTEM_ERROR;
    s_unOwnIP = ownAddress;
    if (!readAddress(pdex.get(), CM::CRC_ADDRESS, "CRC.ADDRESS", crcAddress, logger, resources))
      return RC_SYSTEM_ERROR;
    pdexPath = pdex->getConfigurationPath();
    if (abonentType != AT_PDEX) m_hostDeadlineMs = daemonReaderDeadline(pdex.get());
  }
  if (ownAddress == 0) {
    const zorv::HostAddress host = zorv::findHostAddress();
    if (host.source == zorv::HostAddress::NONE) {
      logText(logger, kSource, Logger::SEVERITY_UNCONDITIONAL, resources, txt::OWN_ADDRESS_UNKNOWN);
      return RC_SYSTEM_ERROR;
    }
    ownAddress = host.address;
    const bool otherHosts = crcAddress != 0 && crcAddress != htonl(INADDR_LOOPBACK) && crcAddress != ownAddress;
    if (host.source != zorv::HostAddress::HOST_NAME)
      tellChosenAddress(logger, resources, host, pdexPath.c_str(), otherHosts && abonentType == AT_PDEX);
    s_unOwnIP = ownAddress;
  }
  if (abonentType == AT_CRC && crcAddress != 0 && crcAddress != htonl(INADDR_LOOPBACK) &&
      crcAddress != ownAddress) {
    logText(logger, kSource, Logger::SEVERITY_UNCONDITIONAL, resources, txt::CRC_ON_WRONG_HOST,
            addressToString(ownAddress).c_str());
    return RC_SYSTEM_ERROR;
  }
  if (!configuration) {
    logText(logger, kSource, Logger::SEVERITY_UNCONDITIONAL, resources, txt::ZORV_HOME_UNREADABLE);
    return RC_INVALID_ARGUMENT;
  }
  char home[1024] = {};
  if (configuration->getParameter("ZORV_HOME", sizeof home, home) != 0) {
    logText(logger, kSource, Logger::SEVERITY_UNCONDITIONAL, resources, txt::ZORV_HOME_UNREADABLE);
    return RC_INVALID_ARGUMENT;
  }
  m_zorvHome = home;

  int column = abonentType == AT_PDEX ? 1 : abonentType == AT_CRC ? 2 : 0;
  std::uint32_t level = 2;
  readInt(configuration, kCodes[STATISTICS][column], level);
  m_statistics = level != 2;
  readInt(configuration, kCodes[MAP_TIMEOUT][column], m_addressMapTimeout);
  readInt(configuration, kCodes[CRC_WAIT][column], m_crcWaitTimeout);
  readBool(configuration, kCodes[MLOCK][column], m_memoryLocking);
  readBool(configuration, kCodes[FILTER][column], m_filterSignals);
  readBool(configuration, kCodes[KILL_SLOW][column], m_killSlowReaders);
  readInt(configuration, kCodes[PENDING_LIMIT][column], m_pendingMessagesLimit);
  readInt(configuration, kCodes[SLOW_TIMEOUT][column], m_slowReaderTimeout);
  readBool(configuration, kCodes[KILL_DEADLOCK][column], m_killOnDeadlock);
  readInt(configuration, kCodes[DEADLOCK_TIMEOUT][column], m_deadlockTimeout);
  readInt(configuration, kCodes[SEND_ATTEMPTS][column], m_sendAttempts);
  if (m_sendAttempts == 0) m_sendAttempts = 1;
  if (abonentType == AT_PDEX) m_peerPatienceMs = peerPatience(configuration);
  return RC_SUCCESS;
}

}  // namespace libtransport
