// The daemon's settings: table defaults, values from pdex.cfg, addresses that do not parse,
// and the fallbacks when the configuration cannot answer.
#include <gtest/gtest.h>

#include "daemon/PdexGlobals.h"
#include "daemon/PdexSettings.h"
#include "daemon/tests/DaemonTestSupport.h"

using namespace pdex;
using pdex::test::DaemonEnv;
using pdex::test::ip;

// Checks the daemon's global settings getters against configuration text handed to a DaemonEnv.
// Each case builds its environment before calling the getters, which take no configuration
// argument and so depend on shared state. The cases run from a file that sets nothing, through set
// values and unusable addresses, to a missing configurator and numbers at the edge of the signed
// 32-bit range. The captured log tells a silent default from a reported fallback.
TEST(PdexSettings, EmptyFileGivesTheTableDefaultsSilently) {
  DaemonEnv env("# nothing set\n");
  EXPECT_EQ(4000, getPortNumber(libtransport::TCP_LL));
  EXPECT_EQ(4001, getPortNumber(libtransport::TCP_BULK));
  EXPECT_EQ(4002, getPortNumber(libtransport::UDP_LL));
  EXPECT_EQ(4003, getPortNumber(libtransport::UDP_BULK));
  EXPECT_EQ(4005, getPortNumber(libtransport::UDP_M));
  EXPECT_EQ(0, getPortNumber(libtransport::UDP_RM));
  EXPECT_EQ(200000, getTcpSendBufSize());
  EXPECT_EQ(200000, getTcpRcvBufSize());
  EXPECT_EQ(1000, getTcpReadWriteTimeout());
  EXPECT_EQ(4, getMaxTcpReadWriteAttempts());
  EXPECT_EQ(1000, getConnectTimeout());
  EXPECT_EQ(65467, getUdpPayloadSize());
  EXPECT_FALSE(useMC());
  EXPECT_TRUE(isKickPDEXOnTimeout());
  EXPECT_EQ(ip("127.0.0.1"), getCrcIP());
  EXPECT_EQ(ip("239.0.0.0"), getMCBaseAddr());
  EXPECT_FALSE(env.logHas("fallback"));
}

TEST(PdexSettings, ValuesFromTheFile) {
  // The first entry has blanks around its equals sign and the others have none; both forms must
  // parse.
  DaemonEnv env("CRC.ADDRESS = 10.213.0.1\nPDEX.TCP_SOCKET_TIMEOUT=150\nPDEX.TCP_SOCKET_ATTEMPTS=0\n"
                "PDEX.TCP_PORT_LOW_LATENCY=14000\nPDEX.KICK_REMOTE_PDEX_ON_TIMEOUT=НЕТ\n");
  EXPECT_EQ(ip("10.213.0.1"), getCrcIP());
  EXPECT_EQ(150, getTcpReadWriteTimeout());
  // An explicit zero is kept, not replaced by the default of 4.
  EXPECT_EQ(0, getMaxTcpReadWriteAttempts());
  EXPECT_EQ(14000, getPortNumber(libtransport::TCP_LL));
  EXPECT_FALSE(isKickPDEXOnTimeout());
}

TEST(PdexSettings, CrcAddressThatIsNoAddressGivesZero) {
  // The all-ones address is well formed, yet it must give zero just like a host name or five
  // parts.
  for (const char* text : {"0.0.0.0", "crchost", "255.255.255.255", "10.213.0.1.5"}) {
    DaemonEnv env(std::string("CRC.ADDRESS=") + text + "\n");
    EXPECT_EQ(0u, getCrcIP()) << text;
  }
}

TEST(PdexSettings, WithoutAnAnswerTheFallbacksApplyAndAreLogged) {
  DaemonEnv env("");
  // With the configurator gone the getters use fallbacks, which differ from the table defaults:
  // the time-out is 100 instead of 1000 and the attempts 0 instead of 4, while the port stays
  // 4000.
  pMyPDEXConfigurator = nullptr;
  EXPECT_EQ(100, getTcpReadWriteTimeout());
  EXPECT_EQ(0, getMaxTcpReadWriteAttempts());
  EXPECT_EQ(0, getTcpSendBufSize());
  EXPECT_EQ(4000, getPortNumber(libtransport::TCP_LL));
  EXPECT_TRUE(isKickPDEXOnTimeout());
  EXPECT_EQ(0u, getCrcIP());
  // The log spells the setting with an underscore where the file's key has a dot.
  EXPECT_TRUE(env.logHas("PDEX_TCP_SOCKET_TIMEOUT"));
  EXPECT_TRUE(env.logHas("CRC_ADDRESS"));
}

// Ranges that reach MAXINT allow values from 2^31 up, which a signed 32-bit getter cannot
// give: they are read as the largest it can, never as negative numbers (a negative time-out
// waits without end, a negative count falls to the least).
TEST(PdexSettings, ValuesFromTwoToTheThirtyFirstUpAreTheLargestAGetterGives) {
  struct Case {
    const char* value;
    std::int32_t expected;
  };
  // The first two values fit and pass unchanged; a plain 32-bit cast would turn the last two into
  // -2147483648 and -1.
  const Case cases[] = {{"2147483646", 2147483646}, {"2147483647", 2147483647}, {"2147483648", 2147483647},
                        {"4294967295", 2147483647}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string v = c.value;
    DaemonEnv env("PDEX.UDP_FRAGMENTED_MESSAGE_POOL_SIZE=" + v + "\nPDEX.UDP_REASSEMBLY_TIMEOUT=" + v +
                  "\nPDEX.CONNECT_TIMEOUT=" + v + "\nPDEX.TCP_SOCKET_TIMEOUT=" + v + "\nPDEX.UDP_SOCKET_TIMEOUT=" + v +
                  "\nPDEX.TCP_SOCKET_ATTEMPTS=" + v + "\nPDEX.MULTICAST_MAX_GROUPS=" + v +
                  "\nPDEX.MULTICAST_MEASUREMENT_DURATION=" + v + "\nPDEX.MULTICAST_SLEEP_DURATION=" + v +
                  "\nPDEX.MULTICAST_MAX_GROUPS_IN_SEND=" + v + "\nPDEX.TRANSPORT_ATTEMPTS=" + v + "\n");
    for (std::int32_t got : {getUdpFragmentedMessagePoolSize(), getUdpReassemblyTimeout(), getConnectTimeout(),
                             getTcpReadWriteTimeout(), getUdpReadWriteTimeout(), getMaxTcpReadWriteAttempts(),
                             getMCMaxGroupCount(), getMCMeasurementDuration(), getMCSleepDuration(),
                             getMCMaxGroupsInSend(), getMaxTransportAttempts()})
      EXPECT_EQ(c.expected, got);
    // Capping a value still counts as an answer from the configuration, so no fallback is logged.
    EXPECT_FALSE(env.logHas("fallback"));
  }
}
