#include "daemon/SendOrder.h"

#include <cstring>

namespace pdex {

bool SendOrder::ordersTime(const unsigned char* rti, std::uint32_t length) {
  if (!rti || length < 2) return false;
  // The RTI header begins with the message type, two bytes, low byte first.
  const unsigned type = static_cast<unsigned>(rti[0]) | static_cast<unsigned>(rti[1]) << 8;
  // 2 disconnect, 16 resign, 118-125 time management, 181 a federate's answer about its time.
  return type == 2 || type == 16 || (type >= 118 && type <= 125) || type == 181;
}

std::unique_ptr<BlMsg> SendOrder::copyFor(BlMsg& msg, const std::vector<std::uint8_t>& abonents, std::uint8_t sender,
                                          std::uint32_t count) {
  const std::uint32_t length = msg.getRingLength();
  std::unique_ptr<BlMsg> copy(new BlMsg(length));
  if (copy->getPayloadCapacity() < length) return nullptr;
  std::memcpy(copy->getPayload(), msg.getPayload(), length);
  copy->setRingLength(length);
  copy->setQueueType(msg.getQueueType());
  copy->setCompact(true);
  if (!copy->localToNet(&abonents, sender, count)) return nullptr;
  return copy;
}

}  // namespace pdex
