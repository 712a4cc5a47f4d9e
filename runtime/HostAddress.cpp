/*
 * Chooses the IPv4 address that stands for this host and formats it as text. The host's name is
 * tried first through the resolver; the interface list is read when that yields nothing, and the
 * loopback is taken after the other candidates have failed. Addresses stay in network byte order
 * throughout, with 0 meaning none.
 */
#include "runtime/HostAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>

namespace zorv {

namespace {

std::uint32_t firstAddressOfName(const std::string& name) {
  if (name.empty()) return 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return 0;
  std::uint32_t address = 0;
  for (const addrinfo* a = found; a && address == 0; a = a->ai_next)
    if (a->ai_family == AF_INET && a->ai_addr)
      address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return address;
}

}  // namespace

HostAddress findHostAddress() {
  HostAddress found;
  char name[256] = {};
  // The last byte of the zeroed buffer is held back, so a cut name still ends in a null.
  if (::gethostname(name, sizeof name - 1) == 0) found.hostName = name;
  if ((found.address = firstAddressOfName(found.hostName)) != 0) {
    found.source = HostAddress::HOST_NAME;
    return found;
  }
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return found;
  bool loopbackUp = false;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
    const std::uint32_t address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
    if (address == 0) continue;
    if (i->ifa_flags & IFF_LOOPBACK) {
      loopbackUp = true;
      continue;
    }
    found.source = HostAddress::INTERFACE;
    found.address = address;
    // Copied into a string because freeifaddrs releases the list and its names.
    found.interfaceName = i->ifa_name ? i->ifa_name : "";
    break;
  }
  ::freeifaddrs(list);
  if (found.source == HostAddress::NONE && loopbackUp) {
    found.source = HostAddress::LOOPBACK;
    found.address = htonl(INADDR_LOOPBACK);
  }
  return found;
}

std::string paddedAddressText(std::uint32_t address) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&address);
  char text[16];
  // Bytes are read in memory order, which is the order of the dotted form. Four groups of three
  // digits and three dots make 15 characters plus the terminator.
  std::snprintf(text, sizeof text, "%03hu.%03hu.%03hu.%03hu", static_cast<unsigned short>(b[0]),
                static_cast<unsigned short>(b[1]), static_cast<unsigned short>(b[2]),
                static_cast<unsigned short>(b[3]));
  return text;
}

}  // namespace zorv
