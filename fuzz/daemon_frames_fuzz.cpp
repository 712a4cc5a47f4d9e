// Received daemon frames: the net header parse (unicast and group contexts) and every
// control-body reader over arbitrary bytes; nothing may be read outside the frame.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "daemon/NetMsg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool group = data[0] & 1;
  ++data;
  --size;
  pdex::NetMsg msg(static_cast<std::uint32_t>(size), pdex::NMT_UNKNOWN);
  if (size > msg.getBufferSize()) return 0;
  std::memcpy(msg.getBuffer(), data, size);
  // The length word must not claim more than the bytes that arrived.
  if (size >= 4) {
    std::uint32_t length = 0;
    std::memcpy(&length, data, 4);
    if (length > size) return 0;
  }
  const std::uint32_t own = 0x0100D50A;
  if (msg.parseNetHeader({group ? 0x010000EF : own, group}, own) != 0) return 0;
  std::vector<std::uint32_t> a, b;
  std::vector<libtransport::sRemoteMapEntry_t> records;
  std::uint32_t version = 0, pid = 0;
  pdex::unpackAddHostsMessage(&msg, a);
  pdex::unpackHostsFailedMessage(&msg, a, b);
  pdex::unpackInitMessage(&msg, version, pid);
  pdex::AbonentMsg::getAbonents(msg, &records);
  pdex::FedMsg::getFederations(msg, &a);
  return 0;
}
