/*
 * Gives an abonent id its outer forms: five bytes with the index first (encode and decode), eight
 * bytes with the host first for shared memory (storeAbonentID and loadAbonentID), and text. The
 * two binary layouts differ, so bytes written by one pair cannot be read by the other.
 */
#include "transport/TransportTypes.h"

#include <arpa/inet.h>

#include <cstring>

namespace libtransport {

const sAbonentID_t sDefAbonentID = sAbonentID_t::makeDefault();

sAbonentID_t sAbonentID_t::makeLocal(std::uint8_t index) {
  sAbonentID_t id;
  id.host = 0;
  id.local = index;
  return id;
}

sAbonentID_t sAbonentID_t::makeDefault() {
  sAbonentID_t id;
  id.setDefault();
  return id;
}

void sAbonentID_t::setDefault() {
  host = 1;
  local = 0;
}

std::uint32_t sAbonentID_t::encode(void* buffer, std::uint32_t size) const {
  if (!buffer || size < 5) return 0;
  auto* p = static_cast<unsigned char*>(buffer);
  // Host 0x0200000A with index 3 becomes the bytes 3, 10, 0, 0, 2.
  p[0] = local;
  // Least significant byte first: for an address held in network order, the dotted order.
  p[1] = static_cast<unsigned char>(host & 0xFF);
  p[2] = static_cast<unsigned char>((host >> 8) & 0xFF);
  p[3] = static_cast<unsigned char>((host >> 16) & 0xFF);
  p[4] = static_cast<unsigned char>((host >> 24) & 0xFF);
  return 5;
}

std::uint32_t sAbonentID_t::decode(const void* buffer, std::uint32_t size) {
  if (!buffer || size < 5) return 0;
  auto* p = static_cast<const unsigned char*>(buffer);
  local = p[0];
  // Each byte is widened to unsigned 32 bits before its shift; as a plain int, a last byte of 128
  // or more shifted by 24 would run into the sign bit.
  host = static_cast<std::uint32_t>(p[1]) | (static_cast<std::uint32_t>(p[2]) << 8) |
         (static_cast<std::uint32_t>(p[3]) << 16) | (static_cast<std::uint32_t>(p[4]) << 24);
  return 5;
}

std::string sAbonentID_t::toString() const {
  return addressToString(host) + ":" + std::to_string(static_cast<unsigned>(local));
}

std::wstring sAbonentID_t::toWString() const {
  std::string narrow = toString();
  // Widening char by char is enough because the text holds only digits, dots and a colon.
  return std::wstring(narrow.begin(), narrow.end());
}

void storeAbonentID(void* destination, const sAbonentID_t& id) {
  auto* p = static_cast<unsigned char*>(destination);
  std::memcpy(p, &id.host, 4);
  p[4] = id.local;
  // The spare bytes are cleared so that equal ids leave eight equal bytes, with nothing old behind
  // them.
  p[5] = p[6] = p[7] = 0;
}

sAbonentID_t loadAbonentID(const void* source) {
  auto* p = static_cast<const unsigned char*>(source);
  sAbonentID_t id;
  std::memcpy(&id.host, p, 4);
  id.local = p[4];
  return id;
}

const char* getNetTransportName(std::uint32_t transport) {
  static const char* const kNames[] = {"TCP_LL", "TCP_BULK", "UDP_LL", "UDP_BULK",
                                       "UDP_M",  "UDP_RM",   "UNDEFINED_NETTRANSPORT_TYPE"};
  // The undefined type, 6, is also the index of the last name, so the clamp keeps the lookup
  // inside the table.
  return kNames[transport < UNDEFINED_NETTRANSPORT_TYPE ? transport : UNDEFINED_NETTRANSPORT_TYPE];
}

std::string addressToString(std::uint32_t address) {
  in_addr a;
  a.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  if (!inet_ntop(AF_INET, &a, text, sizeof text)) return "0.0.0.0";
  return text;
}

}  // namespace libtransport
