// Fuzzes the reading of ring frames: the input becomes the header positions and the data
// area of a ring, which is then read as the owner reads it, and the recipient-list parser.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "transport/PDEXMessageHeader.h"
#include "transport/RingLayout.h"
#include "transport/SharedMemory.h"
#include "transport/TransportQueue.h"
#include "transport/TransportSettings.h"

using namespace libtransport;

namespace {

constexpr std::uint32_t kIndex = 251;

struct Rings {
  // Both rings share one index and differ in the number 6 or 7, from which the entry point later
  // generates the name it attaches to.
  Rings() : own(nullptr, nullptr), daemon(nullptr, nullptr) {
    TransportSettings settings;
    own.create(8192, kIndex, 6, QT_LOW_LATENCY, AT_LRC, settings, nullptr);
    daemon.create(8192, kIndex, 7, QT_LOW_LATENCY, AT_PDEX, settings, nullptr);
  }
  TransportQueue own;
  TransportQueue daemon;
};

// Copies the four bytes because p need not be aligned for a 32-bit read; the value takes the
// host's byte order.
std::uint32_t word(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PDEXMessageHeader header(data, static_cast<std::uint32_t>(size));
  sAbonentID_t id;
  if (header.isValid()) header.getRecipient(header.getCount() - 1, id);

  static Rings rings;
  // Bytes 0 to 3 choose the ring, state, pending count and read call, bytes 4 to 19 hold four
  // words, and the rest is ring data, at least 4 bytes of it.
  if (size < 24) return 0;
  const bool daemon = data[0] & 1;
  TransportQueue& ring = daemon ? rings.daemon : rings.own;
  SharedMemory view(nullptr, nullptr);
  void* address = nullptr;
  std::string name = TransportQueue::generateName(kIndex, daemon ? 7 : 6);
  // The full size is known only from the header, so the header alone is attached first and the
  // whole ring afterwards.
  if (view.attach(name.c_str(), kQueueHeaderSize, &address) != 0) return 0;
  std::uint32_t total = static_cast<sQueueHeader_t*>(address)->totalSize;
  view.detach();
  if (view.attach(name.c_str(), total, &address) != 0) return 0;
  auto* h = static_cast<sQueueHeader_t*>(address);
  const std::uint32_t dataSize = h->dataSize;
  h->state = (data[1] & 1) ? QS_LONG_PART_READY : QS_MESSAGES;
  // The modulus lets positions run slightly past the data area: with a dataSize of 8192 they range
  // from 0 to 8199.
  h->readPos = word(data + 4) % (dataSize + 8);
  h->writePos = word(data + 8) % (dataSize + 8);
  h->freeBytes = word(data + 12) % (dataSize + 8);
  h->wrapGap = word(data + 16) % (dataSize + 8);
  // Gives 1 to 4 and never 0, so the header always announces at least one message.
  h->pending = 1 + data[2] % 4;
  h->busy = 0;
  std::size_t n = size - 20 < dataSize ? size - 20 : dataSize;
  std::memcpy(reinterpret_cast<unsigned char*>(h) + kQueueHeaderSize, data + 20, n);
  view.detach();

  static std::vector<unsigned char> buffer(kMaxRingMessage);
  std::uint32_t length = 0, delivery = 0;
  sAbonentID_t sender;
  unsigned char* in = nullptr;
  if (!daemon && (data[3] & 1)) {
    // The message is removed only after getMessagePtr has returned 0, that is, after it handed one
    // out.
    if (ring.getMessagePtr(in, length, delivery, sender, 1) == 0) ring.removeMessage();
  } else {
    ring.getMessage(buffer.data(), length, delivery, sender, static_cast<std::uint32_t>(buffer.size()), 1);
  }
  return 0;
}
