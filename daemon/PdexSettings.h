#pragma once
// The daemon's settings, asked of its configuration (pMyPDEXConfigurator) anew at every call,
// so that any thread may read them at any time after start-up. Each getter has a fallback of
// its own for a configuration that cannot answer; that case is logged. A value from 2^31 up
// (ranges reaching MAXINT allow it) is given as 2147483647.
#include <cstdint>

#include "transport/TransportTypes.h"

namespace pdex {

std::int32_t getPortNumber(libtransport::eNetTransport_t transport);
std::int32_t getTcpSendBufSize();
std::int32_t getTcpRcvBufSize();
std::int32_t getUdpSendBufSize();
std::int32_t getUdpRcvBufSize();
std::int32_t getUdpFragmentedMessagePoolSize();
std::int32_t getUdpReassemblyTimeout();
std::int32_t getUdpPayloadSize();
std::int32_t getTcpReadWriteTimeout();
std::int32_t getUdpReadWriteTimeout();
std::int32_t getMaxTcpReadWriteAttempts();
std::int32_t getMaxTransportAttempts();
std::int32_t getConnectTimeout();
std::int32_t getMCMaxGroupCount();
std::int32_t getMCMeasurementDuration();
std::int32_t getMCSleepDuration();
std::int32_t getMCMaxGroupsInSend();
std::int32_t getMCCosts();

bool useMC();
bool isKickPDEXOnTimeout();

// Addresses in network byte order; 0 for 0.0.0.0, an unparsable text or 255.255.255.255.
std::uint32_t getCrcIP();
std::uint32_t getMCBaseAddr();

}  // namespace pdex
