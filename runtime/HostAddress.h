#pragma once
// This host's IPv4 address for the log lines and for the transport when pdex.cfg leaves
// TRANSPORT.OWN_ADDRESS at 0.0.0.0: the first address of the host's name; where the name gives
// none (a container or virtual machine whose name no hosts file or name service knows), the
// first address of an interface that is up and not the loopback; where there is none either,
// 127.0.0.1, which serves a federation on this host alone.
#include <cstdint>
#include <string>

namespace zorv {

struct HostAddress {
  enum Source {
    NONE,       // no interface that is up has an IPv4 address, not even the loopback
    HOST_NAME,  // the first IPv4 address of the host's name
    INTERFACE,  // the name gives none: the first up, non-loopback interface's
    LOOPBACK,   // the name gives none and only the loopback is up: 127.0.0.1
  };
  Source source = NONE;
  std::uint32_t address = 0;  // network byte order; 0 with NONE
  std::string hostName;       // as the system gives it; empty when it cannot be read
  std::string interfaceName;  // with INTERFACE
};

HostAddress findHostAddress();

// "%03hu.%03hu.%03hu.%03hu" of an address in network byte order (192.168.001.010).
std::string paddedAddressText(std::uint32_t address);

}  // namespace zorv
