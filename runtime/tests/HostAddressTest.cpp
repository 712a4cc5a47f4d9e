// This host's address, as the log lines sign with it and as the transport takes it when
// pdex.cfg leaves it to the host: the host name's first address; where the name resolves to
// nothing, the first interface that is up and not the loopback; then 127.0.0.1; nothing where
// no interface is up at all. Each case has a host name and interfaces of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "runtime/HostAddress.h"
#include "runtime/Logger.h"
#include "tests/support/HostName.h"

namespace {

std::uint32_t ip(const char* text) {
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return a.s_addr;
}

std::string loggerAddress() {
  Logger logger(Logger::PROGRAMM_GENERIC, "host");
  char text[16] = {};
  EXPECT_EQ(0u, logger.getIpAddress(text, sizeof text));
  return text;
}

class HostAddressByName : public testing::TestWithParam<bool> {};

}  // namespace

// Only the loopback is up: a name that resolves gives its address, one that does not the
// loopback's.
TEST_P(HostAddressByName, TheNamesAddressOrTheLoopback) {
  std::string error;
  ASSERT_TRUE(zorv::test::useOwnHostName(GetParam(), &error)) << error;
  const zorv::HostAddress host = zorv::findHostAddress();
  EXPECT_FALSE(host.hostName.empty());
  if (GetParam()) {
    EXPECT_EQ(zorv::HostAddress::HOST_NAME, host.source);
    EXPECT_EQ(ip(zorv::test::kResolvedHostAddress), host.address);
    EXPECT_EQ("127.000.001.001", loggerAddress());
  } else {
    EXPECT_EQ(zorv::HostAddress::LOOPBACK, host.source);
    EXPECT_EQ(ip("127.0.0.1"), host.address);
    EXPECT_EQ("127.000.000.001", loggerAddress());
  }
}

INSTANTIATE_TEST_SUITE_P(HostName, HostAddressByName, testing::Bool(), zorv::test::hostNameCase);

// A name that resolves to nothing: the first interface that is up and has an IPv4 address
// other than the loopback's, passing over one that is down.
TEST(HostAddress, WithoutTheNameTheFirstInterfaceThatIsUp) {
  std::string error;
  ASSERT_TRUE(zorv::test::useOwnHostName(false, &error)) << error;
  for (const char* command : {"link add zdown type veth peer name zdownp", "addr add 10.213.6.6/24 dev zdown",
                              "link add zup type veth peer name zupp", "addr add 10.213.5.7/24 dev zup",
                              "link set zup up"})
    ASSERT_TRUE(zorv::test::runIp(command, &error)) << error;
  const zorv::HostAddress host = zorv::findHostAddress();
  EXPECT_EQ(zorv::HostAddress::INTERFACE, host.source);
  EXPECT_EQ(ip("10.213.5.7"), host.address);
  EXPECT_EQ("zup", host.interfaceName);
  EXPECT_EQ("zorv-nameless-host", host.hostName);
  EXPECT_EQ("010.213.005.007", loggerAddress());
}

// No interface up, not even the loopback: no address at all.
TEST(HostAddress, NoInterfaceUpGivesNone) {
  std::string error;
  ASSERT_TRUE(zorv::test::useOwnHostName(false, &error)) << error;
  ASSERT_TRUE(zorv::test::runIp("link set lo down", &error)) << error;
  const zorv::HostAddress host = zorv::findHostAddress();
  EXPECT_EQ(zorv::HostAddress::NONE, host.source);
  EXPECT_EQ(0u, host.address);
  EXPECT_EQ("000.000.000.000", loggerAddress());
}
