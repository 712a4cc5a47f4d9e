#pragma once
// One process's handle on one message ring: as its owner, which creates the object and is its
// only reader, or as a writer, which attaches it. Rings live in /dev/shm/.zorv_shm_<index>_<queue>.
#include <cstdint>
#include <string>

#include "runtime/Logger.h"
#include "transport/RingAccess.h"
#include "transport/RingReader.h"
#include "transport/RingWriter.h"
#include "transport/SharedMemory.h"
#include "transport/TransportTypes.h"

namespace zorv {
class ResourceManager;
}

namespace libtransport {

class AddressMap;
class PDEXMessageHeader;
class TransportSettings;

class TransportQueue {
 public:
  TransportQueue(Logger* logger, zorv::ResourceManager* resources);
  // Owner: marks the ring closed, wakes its waiters, unmaps and removes the object (the mutex
  // is left intact for writers about to take it). Writer: unmaps.
  ~TransportQueue();
  TransportQueue(const TransportQueue&) = delete;
  TransportQueue& operator=(const TransportQueue&) = delete;

  // Creates the ring as its owner; size is the data size asked for (rounded up to whole
  // pages with the header). 0; 4 when this handle is open; 7 on failure.
  std::uint32_t create(std::uint32_t size, std::uint32_t abonentIndex, std::uint32_t queueNumber,
                       std::uint32_t queueType, std::uint32_t ownerType, const TransportSettings& settings,
                       AddressMap* map);
  // Opens another process's ring for writing. 0; 4 when this handle is open; 7 on failure.
  // With mayBeGone, a ring whose name is not there (its owner leaving) gives 10 and only a
  // debug-level line.
  std::uint32_t attach(std::uint32_t abonentIndex, std::uint32_t queueNumber, const TransportSettings& settings,
                       AddressMap* map, bool mayBeGone = false);

  // Writes one message, behind header when given. Timeouts in microseconds apply to each wait
  // (0: no deadline). 0; 1 busy until the deadline; 2 invalid or too long; 3 not open or
  // closed, or the owner died during a long message; 5 no room (best effort: dropped), or a
  // long message that its reader gave up (to be sent again); 7 failure.
  std::uint32_t putMessage(const void* data, std::uint32_t length, std::uint32_t delivery, const sAbonentID_t& sender,
                           std::uint32_t timeout, const PDEXMessageHeader* header, SlowReaderVerdict* verdict);
  std::uint32_t putMessage(const void* data, std::uint32_t length, std::uint32_t delivery, const sAbonentID_t& sender,
                           std::uint32_t timeout);
  // Owner only. Copies the next message (recipient list and payload). 0; 1 nothing until the
  // deadline, or a long message whose rest did not come in time (logged and discarded);
  // 3 not open; 4 not the owner; 5 buffer too small (length = size needed); 7 damaged frame
  // (logged; the ring is emptied).
  std::uint32_t getMessage(void* buffer, std::uint32_t& length, std::uint32_t& delivery, sAbonentID_t& sender,
                           std::uint32_t bufferSize, std::uint32_t timeout);
  // Owner only. Hands out the next message in place and keeps the ring busy until
  // removeMessage. 4 for the daemon's rings and for writers.
  std::uint32_t getMessagePtr(unsigned char*& data, std::uint32_t& length, std::uint32_t& delivery,
                              sAbonentID_t& sender, std::uint32_t timeout);
  std::uint32_t removeMessage();

  static std::string generateName(std::uint32_t abonentIndex, std::uint32_t queueNumber);
  const char* getName() const { return m_name.c_str(); }
  // Removes an object name; true when it is gone (removed, or there was none).
  bool remove(const char* name);
  // Owner only: removes the ring's name while it still names this ring, and keeps the ring
  // as it is for those who have it mapped. A process leaves its rings' names before its entry,
  // so that whoever takes the entry next finds the names free and keeps the rings it makes
  // under them. Closing removes the name too, unless it went here first.
  void releaseName();

  bool isOpen() const { return m_mode != MODE_NOT_OPEN; }
  std::uint32_t getMaxLength() const;
  std::uint32_t getFree() const;
  // Pending in the ring, plus those its reader took out with an earlier message and has not
  // handed out yet.
  std::uint32_t getPending() const;
  std::uint32_t getDropped() const;
  std::uint32_t getReadsShm() const;
  // The process that created the ring; 0 when not open.
  std::int32_t getOwnerPid() const;

 private:
  enum Mode { MODE_CREATED = 0, MODE_ATTACHED = 1, MODE_NOT_OPEN = 2 };

  void close();

  Logger* m_logger;
  zorv::ResourceManager* m_resources;
  std::uint32_t m_abonentIndex = 0;
  std::uint32_t m_queueNumber = 0;
  Mode m_mode = MODE_NOT_OPEN;
  std::string m_name;
  SharedMemory m_shm;
  RingAccess m_ring;
  RingWriter m_writer;
  RingReader m_reader;
};

}  // namespace libtransport
