#include "daemon/SendOrder.h"

#include <cstring>

#include "transport/AddressMap.h"
#include "transport/PDEXMessageHeader.h"

namespace pdex {

bool SendOrder::ordersTime(const unsigned char* rti, std::uint32_t length) {
  if (!rti || length < 2) return false;
  // The RTI header begins with the message type, two bytes, low byte first.
  const unsigned type = static_cast<unsigned>(rti[0]) | static_cast<unsigned>(rti[1]) << 8;
  // 2 disconnect, 16 resign, 118-125 time management, 181 a federate's answer about its time.
  return type == 2 || type == 16 || (type >= 118 && type <= 125) || type == 181;
}

bool SendOrder::isHeartbeat(const unsigned char* ring, std::uint32_t length) {
  if (!ring) return false;
  const libtransport::PDEXMessageHeader list(ring, length);
  if (!list.isValid() || list.getSize() + 2 > length) return false;
  const unsigned char* rti = ring + list.getSize();
  // Message type 3, low byte first.
  return rti[0] == 3 && rti[1] == 0;
}

bool SendOrder::endsMembership(std::uint32_t state) {
  // Whatever is no longer a live entry: the CRC then lets the others' grants pass the abonent.
  return !libtransport::AddressMap::isLRCState(state) || state == libtransport::ME_LRC_DISCONNECTED;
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

std::uint64_t SendOrder::add(std::uint8_t sender, std::unique_ptr<NetMsg> frame, std::vector<Mark> marks, double now) {
  // What the copy takes in memory: its buffer, the marks, the entry itself.
  const std::uint64_t size = frame->getBufferSize() + marks.size() * sizeof(Mark) + sizeof(Waiting);
  Line& line = lines[sender];
  line.frames.push_back(Waiting{std::move(frame), std::move(marks), now, size});
  line.bytes += size;
  bytes += size;
  ++frames;
  return size;
}

bool SendOrder::holds(std::uint8_t sender) const {
  auto it = lines.find(sender);
  return it != lines.end() && !it->second.frames.empty();
}

std::unique_ptr<NetMsg> SendOrder::take(std::map<std::uint8_t, Line>::iterator line) {
  Waiting& w = line->second.frames.front();
  std::unique_ptr<NetMsg> frame = std::move(w.frame);
  line->second.bytes -= w.bytes;
  bytes -= w.bytes;
  --frames;
  line->second.frames.pop_front();
  return frame;
}

}  // namespace pdex
