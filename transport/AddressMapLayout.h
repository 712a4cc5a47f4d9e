#pragma once
// Memory layout of the address map /dev/shm/.zorv_map: lock and header, local entries,
// remote entries, host records, federation flags.
#include <pthread.h>
#include <time.h>

#include <cstddef>
#include <cstdint>

#include "transport/RWLockLayout.h"
#include "transport/SharedCondLayout.h"
#include "transport/TransportTypes.h"

namespace libtransport {

struct sMapHeader_t {
  sRWLockShm_t lock;  // reader/writer lock of the whole map
  std::uint32_t crcIndex;  // local index of the registered CRC; 0 = none on this host
  std::uint32_t connected;  // connected local abonents
  std::uint32_t localCapacity;
  std::uint32_t remoteCapacity;
  std::uint32_t hostCount;
  std::uint32_t hostCapacity;
  std::uint32_t federationCount;
  std::uint32_t federationCapacity;
  std::uint32_t totalSize;  // size of the file; 0 while the creator builds it and once the last abonent retired it
  std::int32_t launchedDaemon;  // process id of the daemon last started by an abonent; 0 = none
};

static_assert(offsetof(sMapHeader_t, crcIndex) == 96, "map header layout");
static_assert(offsetof(sMapHeader_t, localCapacity) == 104, "map header layout");
static_assert(offsetof(sMapHeader_t, totalSize) == 128, "map header layout");
static_assert(sizeof(sMapHeader_t) == 136, "map header layout");

// Traffic of one slot (queue kind and delivery).
struct sStatSlot_t {
  std::uint32_t daemonBytes;  // bytes of messages whose sender has local index 0
  std::uint32_t bytes;
  std::uint32_t messages;
  std::uint32_t largest;
  std::uint32_t smallest;  // 0xFFFFFFFF until the first message
};
static_assert(sizeof(sStatSlot_t) == 20, "statistic slot layout");

// Waits and losses of one queue type.
struct sQueueRecord_t {
  std::uint32_t waits;
  std::uint32_t waitTime;  // milliseconds
  std::uint32_t lost;
};
static_assert(sizeof(sQueueRecord_t) == 12, "queue record layout");

constexpr std::uint32_t kStatSlots = 4;
constexpr std::uint32_t kQueueRecords = 4;
constexpr std::uint32_t kSmallestUnset = 0xFFFFFFFFu;

struct sLocalEntry_t {
  std::uint32_t state;  // eMapEntryType_t; 0 = free
  std::int32_t pid;     // 0 until the abonent's signal thread runs
  std::uint32_t federate;
  std::uint32_t federation;
  pthread_mutex_t mutex;  // guards the wake-up fields
  sSharedCond_t condition;  // the abonent waits here for messages
  std::uint8_t signalled;
  std::uint8_t readHolds;  // read transactions of the map that the claimer's threads hold
  // Set by the host's daemon while a host this abonent sent to has more of its data waiting
  // than the daemon keeps for one host; the abonent sends nothing more there until it clears.
  std::uint8_t paced;
  std::uint8_t reserved1;
  std::int32_t claimer;  // process that claimed the entry: its liveness before pid is set
  timespec waitStart;  // monotonic; all zero = never
  std::uint8_t statistics;  // 1 when the abonent keeps statistics
  std::uint8_t reserved2[3];
  sStatSlot_t received[kStatSlots];
  sStatSlot_t sent[kStatSlots];
  sQueueRecord_t input[kQueueRecords];
  sQueueRecord_t output[kQueueRecords];
  std::uint32_t mcMessages;
  std::uint32_t mcBytes;
  std::uint32_t reserved3;  // kept when an entry is claimed
};

static_assert(sizeof(pthread_mutex_t) == 40, "process-shared layouts assume a 40-byte mutex");
static_assert(sizeof(timespec) == 16, "entry layout assumes a 16-byte timespec");
static_assert(offsetof(sLocalEntry_t, mutex) == 16, "local entry layout");
static_assert(offsetof(sLocalEntry_t, condition) == 56, "local entry layout");
static_assert(offsetof(sLocalEntry_t, signalled) == 104, "local entry layout");
static_assert(offsetof(sLocalEntry_t, claimer) == 108, "local entry layout");
static_assert(offsetof(sLocalEntry_t, waitStart) == 112, "local entry layout");
static_assert(offsetof(sLocalEntry_t, statistics) == 128, "local entry layout");
static_assert(offsetof(sLocalEntry_t, received) == 132, "local entry layout");
static_assert(offsetof(sLocalEntry_t, sent) == 212, "local entry layout");
static_assert(offsetof(sLocalEntry_t, input) == 292, "local entry layout");
static_assert(offsetof(sLocalEntry_t, output) == 340, "local entry layout");
static_assert(offsetof(sLocalEntry_t, mcMessages) == 388, "local entry layout");
static_assert(offsetof(sLocalEntry_t, reserved3) == 396, "local entry layout");
static_assert(sizeof(sLocalEntry_t) == 400, "local entry layout");

// An abonent of another host.
struct sRemoteMapEntry_t {
  std::uint32_t state;  // 0 = free
  sAbonentID_t id;      // host address (network byte order), index on that host, 3 spare bytes
  sFederateID_t federateId;
};
static_assert(offsetof(sRemoteMapEntry_t, id) == 4, "remote entry layout");
static_assert(sizeof(sAbonentID_t) == 8, "remote entry layout");
static_assert(offsetof(sRemoteMapEntry_t, federateId) == 12, "remote entry layout");
static_assert(sizeof(sRemoteMapEntry_t) == 20, "remote entry layout");

struct sHostRecord_t {
  std::uint32_t address;  // 0 = free record
  std::uint32_t abonents;
};
static_assert(sizeof(sHostRecord_t) == 8, "host record layout");

constexpr std::uint32_t kMapLocalCapacity = 256;
constexpr std::uint32_t kMapRemoteCapacity = 1200;
constexpr std::uint32_t kMapHostCapacity = 200;
constexpr std::uint32_t kMapFederationCapacity = 256;
constexpr std::uint32_t kMapFileSize = sizeof(sMapHeader_t) + kMapLocalCapacity * sizeof(sLocalEntry_t) +
                                       kMapRemoteCapacity * sizeof(sRemoteMapEntry_t) +
                                       kMapHostCapacity * sizeof(sHostRecord_t) + kMapFederationCapacity * 4;
static_assert(kMapFileSize == 129160, "address map file size");
// The part that may be locked in memory: lock, header and local entries.
constexpr std::uint32_t kMapLockedSize = sizeof(sMapHeader_t) + kMapLocalCapacity * sizeof(sLocalEntry_t);
static_assert(kMapLockedSize == 102536, "address map layout");

}  // namespace libtransport
