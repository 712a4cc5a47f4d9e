#pragma once
// The transaction protocol of one mapped message ring, shared by its writer and its reader:
// a transaction takes the header mutex, waits until the ring's state machine admits the
// action and nobody else is in a transaction, marks the ring busy and copies with the mutex
// released; its completion advances the state and wakes every waiter.
#include <time.h>

#include <cstdint>

#include "runtime/Logger.h"
#include "transport/RingLayout.h"
#include "transport/TransportTypes.h"

namespace zorv {
class ResourceManager;
}

namespace libtransport {

class AddressMap;

// The longest message a ring carries, in parts when it is longer than the ring: 4 MiB behind
// the longest recipient list (a ring whose frames are longer carries those too). Readers
// refuse longer lengths as damage.
constexpr std::uint32_t kMaxRingMessage = 4 * 0x100000 + 4 + 8 * 1200;

// What a writer's watch found out about a ring's reader.
struct SlowReaderVerdict {
  // Messages stayed pending at or above the limit for the slow-reader time-out (told once a
  // spell).
  bool slow = false;
  // ... and the reader took none of them for the dead-lock time-out: it does not read.
  bool stalled = false;
};

// A writer's watch on a reader that leaves too many messages pending. A reader that takes
// messages, however slowly, is only slow: its writers wait for room. Only one that takes
// nothing for the dead-lock time-out, with messages waiting, has stopped reading.
struct SlowReaderWatch {
  std::uint32_t pendingLimit = 0;
  std::uint32_t timeoutMs = 0;
  std::uint32_t stallMs = 0;
  bool slow = false;
  bool told = false;
  bool toldStalled = false;
  std::uint32_t reads = 0;  // the ring's read count when the reader was last seen taking one
  timespec slowSince{};
  timespec readSeen{};

  // pending and reads as the ring's header has them.
  void check(std::uint32_t pending, std::uint32_t readCount, SlowReaderVerdict* verdict);
};

class RingAccess {
 public:
  // Internal result of a begin that finds the ring emptied by its reader since expectedResets.
  static constexpr std::uint32_t kRingWasReset = 0x100;

  RingAccess(Logger* logger, zorv::ResourceManager* resources);

  // dataSize and maxLength are the checked values, not re-read from the shared header.
  void bind(sQueueHeader_t* header, std::uint32_t dataSize, std::uint32_t maxLength, std::uint32_t ownerType,
            std::uint32_t queueType, std::uint32_t ownerIndex, std::uint32_t queueNumber, AddressMap* map);
  void unbind() { m_header = nullptr; m_data = nullptr; }
  void setMap(AddressMap* map) { m_map = map; }

  bool isOpen() const { return m_header != nullptr; }
  bool isClosed() const;
  sQueueHeader_t* header() const { return m_header; }
  unsigned char* data() const { return m_data; }
  std::uint32_t dataSize() const { return m_dataSize; }
  std::uint32_t maxLength() const { return m_maxLength; }
  std::uint32_t messageLimit() const { return m_maxLength > kMaxRingMessage ? m_maxLength : kMaxRingMessage; }
  std::uint32_t ownerType() const { return m_ownerType; }
  std::uint32_t queueType() const { return m_queueType; }
  std::uint32_t ownerIndex() const { return m_ownerIndex; }
  std::uint32_t queueNumber() const { return m_queueNumber; }
  // Daemon rings let frames run over the end of the data area.
  bool isDaemonRing() const { return m_ownerType == AT_PDEX; }
  AddressMap* map() const { return m_map; }
  Logger* logger() const { return m_logger; }
  zorv::ResourceManager* resources() const { return m_resources; }

  std::uint32_t beginTransaction(QueueAction action, std::uint32_t frameLength, std::uint32_t delivery,
                                 std::uint32_t timeout, SlowReaderWatch* watch = nullptr,
                                 SlowReaderVerdict* verdict = nullptr, const std::uint16_t* expectedResets = nullptr);
  std::uint32_t completeTransaction(QueueAction action);
  // A best-effort message dropped for want of room: the ring's count and its owner's.
  void countDrop();

  // A short write or read done whole in one hold of the header mutex, with no transaction
  // left open in between: the bytes copied are few, and the other side is spared the wait
  // for a busy ring and the second round on the mutex. lockIdle takes the mutex when nobody
  // is in a transaction and the action may begin at once (true); otherwise it leaves the
  // mutex and answers false, and the caller goes the way of a transaction, which waits.
  bool lockIdle(QueueAction action, std::uint32_t frameLength, std::uint32_t delivery, bool& noRoom);
  // Ends the hold: with an action the state advances by it; waiters are woken.
  void unlockIdle(const QueueAction* action);
  // Ends a transaction that changed nothing in the ring, leaving its state as it was.
  std::uint32_t abortTransaction();

  // Room for a frame now, and the bytes between the write position and the end.
  std::uint32_t getRealFreeSpace(std::uint32_t& tail) const;
  // The room a reliable frame of this length waits for. The CRC's input leaves a share of its
  // room to best-effort frames: heartbeats must reach a CRC that reliable senders keep busy, or
  // it cannot tell a member that stopped from one whose heartbeats found no room.
  std::uint32_t reliableRoomNeeded(std::uint32_t frameLength) const;
  static constexpr std::uint32_t kCrcBestEffortShare = 16;
  // Whether positions and counts in the header are within the data area.
  bool positionsValid() const;
  // Bytes of the data area that a frame of this length keeps from writers until it is read.
  std::uint32_t residentBytes(std::uint32_t frameLength) const;

  // Copies with wrap-around; the position after the copy, modulo the data size.
  std::uint32_t copyIn(std::uint32_t position, const void* source, std::uint32_t n);
  std::uint32_t copyOut(std::uint32_t position, void* destination, std::uint32_t n) const;

  // Empties the ring from inside an open transaction and ends it; the pending count dropped.
  std::uint32_t resetInTransaction();
  // Empties the ring when a long message's writer has not begun its next part; true then.
  bool discardStalledLongMessage();

  // The put/get trace records (at debug level 2).
  void trace(const char* source, std::uint32_t result) const;
  void traceMessage(const char* source, std::uint32_t length, const sAbonentID_t& sender,
                    std::uint32_t delivery) const;

  std::uint32_t waited() const { return m_waited; }
  std::uint32_t timeouts() const { return m_timeouts; }

  static bool transition(std::uint32_t state, std::uint32_t action, std::uint32_t pending, std::uint32_t& next);

 private:
  bool mayBegin(QueueAction action, std::uint32_t frameLength, std::uint32_t delivery, bool& noRoom) const;
  // The header words a waiting transaction waits on, read without the mutex.
  std::uint64_t headerWord() const;
  void setBusy();
  void clearBusy();
  // With the mutex held: when the holder of the open transaction has died, its frame may be
  // half written, so the ring is emptied; true then.
  bool recoverFromDeadHolder();
  std::uint32_t endTransaction(const QueueAction* action);
  void emptyLocked();

  Logger* m_logger;
  zorv::ResourceManager* m_resources;
  AddressMap* m_map = nullptr;
  sQueueHeader_t* m_header = nullptr;
  unsigned char* m_data = nullptr;
  // Private copies, checked when the ring was opened, so that a damaged header cannot move
  // our copies outside the object.
  std::uint32_t m_dataSize = 0;
  std::uint32_t m_maxLength = 0;
  std::uint32_t m_ownerType = AT_NONE;
  std::uint32_t m_queueType = 0;
  std::uint32_t m_ownerIndex = 0;
  std::uint32_t m_queueNumber = 0;
  std::uint32_t m_waited = 0;
  std::uint32_t m_timeouts = 0;
};

// Relaxed access to header words that are also read outside the mutex.
inline std::uint32_t loadShared(const std::uint32_t& word) { return __atomic_load_n(&word, __ATOMIC_RELAXED); }
inline void storeShared(std::uint32_t& word, std::uint32_t value) { __atomic_store_n(&word, value, __ATOMIC_RELAXED); }

}  // namespace libtransport
