/*
 * Turns configuration entries into the plain numbers, flags and addresses the daemon works with.
 * Each public getter passes its entry's code, its name for the log and, for numbers and flags, a
 * fallback to one of three helpers, chosen by type. The helper asks pMyPDEXConfigurator and judges
 * the return code: 0 and 1 keep the value, while anything higher, or no configurator at all, ends
 * in logFallback and the fallback.
 */
#include "daemon/PdexSettings.h"

#include <arpa/inet.h>

#include <limits>

#include "daemon/PdexGlobals.h"
#include "runtime/ConfigurationManager.h"
#include "runtime/Logger.h"
#include "zorv/strings/pdex_strings.h"

namespace pdex {

namespace {

using CM = zorv::ConfigurationManager;
namespace txt = zorv::txt::pdex;

const char* const kSource = "pdex.checkError";

// The name is the only part of the line that tells one entry from another, as the source is the
// same for all. Without a logger the fallback is taken silently. Nothing here limits repeats: an
// entry that stays unreadable is reported at each call of its getter.
void logFallback(const char* name) {
  if (myLogger) myLogger->logMessage(kSource, Logger::SEVERITY_WARNING, myResMgr, txt::PARAMETER_UNREADABLE, name);
}

// The value starts as the fallback, so a return code of 0 or 1 that comes without a value written
// still gives a defined result.
std::int32_t getIntParameter(int code, const char* name, std::int32_t fallback) {
  int value = fallback;
  // A missing configurator counts as return code 3; any number above 1 would lead to the same
  // fallback.
  const unsigned rc = pMyPDEXConfigurator ? pMyPDEXConfigurator->getIntParameter(code, &value) : 3u;
  if (rc > 1) {
    logFallback(name);
    return fallback;
  }
  // The configuration takes no negative number: a negative value is one from 2^31 up, which
  // a range reaching MAXINT allows. It stands for the largest these getters can give.
  return value < 0 ? std::numeric_limits<std::int32_t>::max() : value;
}

bool getBoolParameter(int code, const char* name, bool fallback) {
  bool value = fallback;
  const unsigned rc = pMyPDEXConfigurator ? pMyPDEXConfigurator->getBoolParameter(code, &value) : 3u;
  if (rc > 1) {
    logFallback(name);
    return fallback;
  }
  return value;
}

std::uint32_t getAddress(int code, const char* name) {
  char text[16] = "0.0.0.0";
  const unsigned rc = pMyPDEXConfigurator ? pMyPDEXConfigurator->getStringParameter(code, sizeof text, text) : 3u;
  if (rc > 1) {
    logFallback(name);
    return 0;
  }
  // inet_addr reads up to a terminator, so one is forced in case the text filled the whole buffer.
  text[sizeof text - 1] = 0;
  const in_addr_t address = ::inet_addr(text);
  return address == INADDR_NONE ? 0 : address;
}

}  // namespace

// A transport without a case here gives 0, without asking the configuration or logging.
std::int32_t getPortNumber(libtransport::eNetTransport_t transport) {
  switch (transport) {
    case libtransport::TCP_LL: return getIntParameter(CM::PDEX_TCP_PORT_LOW_LATENCY, "PDEX_TCP_PORT_LOW_LATENCY", 4000);
    case libtransport::TCP_BULK: return getIntParameter(CM::PDEX_TCP_PORT_BULK, "PDEX_TCP_PORT_BULK", 4001);
    case libtransport::UDP_LL: return getIntParameter(CM::PDEX_UDP_PORT_LOW_LATENCY, "PDEX_UDP_PORT_LOW_LATENCY", 4002);
    case libtransport::UDP_BULK: return getIntParameter(CM::PDEX_UDP_PORT_BULK, "PDEX_UDP_PORT_BULK", 4003);
    case libtransport::UDP_M: return getIntParameter(CM::PDEX_MULTICAST_PORT_BULK, "PDEX_MULTICAST_PORT_BULK", 4005);
    default: return 0;
  }
}

std::int32_t getTcpSendBufSize() { return getIntParameter(CM::PDEX_TCP_SEND_BUFFSIZE, "PDEX_TCP_SEND_BUFFSIZE", 0); }
std::int32_t getTcpRcvBufSize() { return getIntParameter(CM::PDEX_TCP_RECV_BUFFSIZE, "PDEX_TCP_RECV_BUFFSIZE", 0); }
std::int32_t getUdpSendBufSize() { return getIntParameter(CM::PDEX_UDP_SEND_BUFFSIZE, "PDEX_UDP_SEND_BUFFSIZE", 0); }
std::int32_t getUdpRcvBufSize() { return getIntParameter(CM::PDEX_UDP_RECV_BUFFSIZE, "PDEX_UDP_RECV_BUFFSIZE", 0); }
std::int32_t getUdpFragmentedMessagePoolSize() {
  return getIntParameter(CM::PDEX_UDP_FRAGMENTED_MESSAGE_POOL_SIZE, "PDEX_UDP_FRAGMENTED_MESSAGE_POOL_SIZE", 6);
}
std::int32_t getUdpReassemblyTimeout() {
  return getIntParameter(CM::PDEX_UDP_REASSEMBLY_TIMEOUT, "PDEX_UDP_REASSEMBLY_TIMEOUT", 100);
}
std::int32_t getUdpPayloadSize() { return getIntParameter(CM::PDEX_UDP_PAYLOAD_SIZE, "PDEX_UDP_PAYLOAD_SIZE", 65467); }
// In milliseconds. RUDistributor also derives from it how often its writer thread looks at the
// peers, kept between 0.01 and 0.25 s: 100 gives 0.1 s, 1000 gives 0.25 s.
std::int32_t getTcpReadWriteTimeout() { return getIntParameter(CM::PDEX_TCP_SOCKET_TIMEOUT, "PDEX_TCP_SOCKET_TIMEOUT", 100); }
std::int32_t getUdpReadWriteTimeout() { return getIntParameter(CM::PDEX_UDP_SOCKET_TIMEOUT, "PDEX_UDP_SOCKET_TIMEOUT", 100); }
// Multiplied by getTcpReadWriteTimeout this is RUDistributor's give-up time: 100 ms and 50
// attempts make 5 s. The fallback 0 makes it 0, which means no give-up time.
std::int32_t getMaxTcpReadWriteAttempts() {
  return getIntParameter(CM::PDEX_TCP_SOCKET_ATTEMPTS, "PDEX_TCP_SOCKET_ATTEMPTS", 0);
}
std::int32_t getMaxTransportAttempts() { return getIntParameter(CM::PDEX_TRANSPORT_ATTEMPTS, "PDEX_TRANSPORT_ATTEMPTS", 0); }
// In milliseconds. RUDistributor adds it to the time it allows an accepted connection to send its
// init: with all fallbacks, 1000 + 100 x 1 = 1100 ms, as 0 attempts count as one there.
std::int32_t getConnectTimeout() { return getIntParameter(CM::PDEX_CONNECT_TIMEOUT, "PDEX_CONNECT_TIMEOUT", 1000); }
std::int32_t getMCMaxGroupCount() { return getIntParameter(CM::PDEX_MULTICAST_MAX_GROUPS, "PDEX_MULTICAST_MAX_GROUPS", 20); }
std::int32_t getMCMeasurementDuration() {
  return getIntParameter(CM::PDEX_MULTICAST_MEASUREMENT_DURATION, "PDEX_MULTICAST_MEASUREMENT_DURATION", 1000);
}
std::int32_t getMCSleepDuration() {
  return getIntParameter(CM::PDEX_MULTICAST_SLEEP_DURATION, "PDEX_MULTICAST_SLEEP_DURATION", 500);
}
std::int32_t getMCMaxGroupsInSend() {
  return getIntParameter(CM::PDEX_MULTICAST_MAX_GROUPS_IN_SEND, "PDEX_MULTICAST_MAX_GROUPS_IN_SEND", 3);
}
std::int32_t getMCCosts() { return getIntParameter(CM::PDEX_MULTICAST_COSTS, "PDEX_MULTICAST_COSTS", 10); }

bool useMC() { return getBoolParameter(CM::PDEX_USE_MULTICAST, "PDEX_USE_MULTICAST", false); }
bool isKickPDEXOnTimeout() {
  return getBoolParameter(CM::PDEX_KICK_REMOTE_PDEX_ON_TIMEOUT, "PDEX.KICK_REMOTE_PDEX_ON_TIMEOUT", true);
}

std::uint32_t getCrcIP() { return getAddress(CM::CRC_ADDRESS, "CRC_ADDRESS"); }
std::uint32_t getMCBaseAddr() { return getAddress(CM::PDEX_MULTICAST_BASE_GROUP, "PDEX_MULTICAST_BASE_GROUP"); }

}  // namespace pdex
