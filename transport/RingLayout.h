#pragma once
// Memory layout of a message ring: a 152-byte header, then the data area with its frames.
#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "transport/SharedCondLayout.h"

namespace libtransport {

struct sQueueHeader_t {
  std::uint32_t totalSize;  // 152 + data size; written last by the creator, 0 until then
  std::uint32_t dataSize;
  std::uint32_t maxLength;  // data size - 20: the longest head-plus-payload of one frame
  std::uint32_t freeBytes;  // bytes of the data area not taken by unread frames
  std::uint32_t wrapGap;    // unused tail behind the last skip marker
  std::uint32_t writePos;
  std::uint32_t readPos;
  std::int32_t ownerPid;  // process that owns (reads) the ring
  pthread_mutex_t mutex;
  sSharedCond_t condition;
  std::uint8_t busy;           // 1 while a transaction is open
  std::uint8_t busyHolder[3];  // process id of the transaction's holder, 24 bits, low byte first
  std::uint32_t state;      // QueueState
  std::uint32_t queueType;  // eQueueType_t
  std::uint32_t ownerType;  // eAbonentType_t
  std::uint32_t dropped;    // best-effort messages that found no room
  std::uint32_t pending;    // messages written completely and not yet read completely
  std::uint8_t closed;      // 1 once the owner has closed the ring
  std::uint8_t ownerIndex;
  std::uint16_t resets;  // times the reader emptied the ring to recover from a fault
  std::uint32_t reads;   // messages read
};

static_assert(sizeof(pthread_mutex_t) == 40, "process-shared layouts assume a 40-byte mutex");
static_assert(offsetof(sQueueHeader_t, ownerPid) == 28, "ring header layout");
static_assert(offsetof(sQueueHeader_t, mutex) == 32, "ring header layout");
static_assert(offsetof(sQueueHeader_t, condition) == 72, "ring header layout");
static_assert(offsetof(sQueueHeader_t, busy) == 120, "ring header layout");
static_assert(offsetof(sQueueHeader_t, state) == 124, "ring header layout");
static_assert(offsetof(sQueueHeader_t, dropped) == 136, "ring header layout");
static_assert(offsetof(sQueueHeader_t, closed) == 144, "ring header layout");
static_assert(offsetof(sQueueHeader_t, ownerIndex) == 145, "ring header layout");
static_assert(offsetof(sQueueHeader_t, resets) == 146, "ring header layout");
static_assert(offsetof(sQueueHeader_t, reads) == 148, "ring header layout");
static_assert(sizeof(sQueueHeader_t) == 152, "ring header layout");

// Head of one frame; the recipient list (if any) and the payload follow it.
struct sFrameHead_t {
  std::uint8_t marker;  // kFrameMarker
  std::uint8_t reserved1[3];
  std::uint32_t length;          // bytes after the head
  std::uint8_t sender[8];        // sAbonentID_t in its shared-memory form
  std::uint8_t reliable;         // 1 for reliable delivery
  std::uint8_t marks;            // kOrdersTimeMark: a reliable message marked DT_ORDERS_TIME
  std::uint8_t reserved2[2];
};

static_assert(offsetof(sFrameHead_t, length) == 4, "frame head layout");
static_assert(offsetof(sFrameHead_t, sender) == 8, "frame head layout");
static_assert(offsetof(sFrameHead_t, reliable) == 16, "frame head layout");
static_assert(offsetof(sFrameHead_t, marks) == 17, "frame head layout");
static_assert(sizeof(sFrameHead_t) == 20, "frame head layout");

constexpr std::uint32_t kQueueHeaderSize = sizeof(sQueueHeader_t);
constexpr std::uint32_t kFrameHeadSize = sizeof(sFrameHead_t);
constexpr std::uint8_t kFrameMarker = 'o';
// Bit of the frame head's marks byte; the other bits are written 0 and not read.
constexpr std::uint8_t kOrdersTimeMark = 1;
// The rest of the data area is unused; the next frame starts at offset 0.
constexpr std::uint8_t kSkipMarker = 'p';

}  // namespace libtransport
