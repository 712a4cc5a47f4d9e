/*
 * Runs one end of a message ring in shared memory: an owner that builds the ring and reads it, or
 * a writer that attaches to it. m_mode says which end this handle is; SharedMemory holds the
 * mapping, m_ring is bound to its header, and m_writer and m_reader carry the messages. Two header
 * words tie the processes together: totalSize stays zero until the owner has filled in the header,
 * and closed is set when the owner leaves. A handle must be opened by create or attach before
 * messages can be read, and can be opened again after it has closed.
 */
#include "transport/TransportQueue.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cfloat>

#include "transport/SharedCondition.h"
#include "transport/TransportSettings.h"
#include "transport/TransportUtilities.h"
#include "zorv/strings/transport_strings.h"

namespace txt = zorv::txt::transport;

namespace libtransport {

namespace {
const char* const kCreateSource = "libtransport.TransportQueue.create";
const char* const kAttachSource = "libtransport.TransportQueue.attach";
const char* const kCloseSource = "libtransport.TransportQueue.~TransportQueue";
// Reads of the total-size word before an attacher gives up on a ring still being created.
constexpr int kTotalSizeReads = 11;
// How long a closing owner waits for the writers it woke to leave the ring's mutex alone.
constexpr std::uint32_t kWaitersLeaveMs = 1000;
}  // namespace

TransportQueue::TransportQueue(Logger* logger, zorv::ResourceManager* resources)
    : m_logger(logger),
      m_resources(resources),
      m_shm(logger, resources),
      m_ring(logger, resources),
      m_writer(m_ring),
      m_reader(m_ring) {}

TransportQueue::~TransportQueue() { close(); }

// Owner and writers meet only through this name, so both sides must derive it here. Index 3 with
// queue 1 gives "/.zorv_shm_3_1".
std::string TransportQueue::generateName(std::uint32_t abonentIndex, std::uint32_t queueNumber) {
  return "/.zorv_shm_" + std::to_string(abonentIndex) + "_" + std::to_string(queueNumber);
}

// RC_EXISTS from SharedMemory::remove means there was no object to open, so the name counts as
// gone.
bool TransportQueue::remove(const char* name) {
  std::uint32_t rc = m_shm.remove(name);
  return rc == RC_SUCCESS || rc == RC_EXISTS;
}

// Builds the ring in a fixed order: drop a leftover name, make and map the object, set up mutex
// and condition, fill in the header, publish totalSize, bind the handle. m_mode changes only near
// the end, so each failure on the way must undo its own steps: close does nothing for a handle
// that is not open.
std::uint32_t TransportQueue::create(std::uint32_t size, std::uint32_t abonentIndex, std::uint32_t queueNumber,
                                     std::uint32_t queueType, std::uint32_t ownerType,
                                     const TransportSettings& settings, AddressMap* map) {
  m_ring.setMap(map);
  if (m_mode != MODE_NOT_OPEN) return RC_EXISTS;
  m_name = generateName(abonentIndex, queueNumber);
  // A ring left by an earlier process with the same index.
  std::uint32_t rc = m_shm.remove(m_name.c_str());
  if (rc != RC_SUCCESS && rc != RC_EXISTS) {
    logText(m_logger, kCreateSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::SHM_REMOVE_FAILED,
            m_name.c_str(), getErrorString().c_str());
    return RC_SYSTEM_ERROR;
  }
  const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  // Rounds header plus data up to whole pages. If the two came to 10000 bytes with 4096-byte
  // pages, (10000 + 4095) / 4096 is 3, so total is 12288. The sum is done in 64 bits, so a size
  // near the 32-bit limit cannot wrap before the check below.
  const std::uint64_t total = (std::uint64_t{size} + kQueueHeaderSize + page - 1) / page * page;
  // totalSize and dataSize are handled as 32-bit values, so a larger ring could not be described
  // in its own header.
  if (total > 0xFFFFFFFFull) return RC_INVALID_ARGUMENT;
  void* address = nullptr;
  if (m_shm.create(m_name.c_str(), static_cast<std::size_t>(total), &address) != RC_SUCCESS) {
    logText(m_logger, kCreateSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::RING_CREATE_FAILED,
            m_name.c_str(), static_cast<unsigned>(total));
    return RC_SYSTEM_ERROR;
  }
  auto* h = static_cast<sQueueHeader_t*>(address);
  // Zero means "not ready" to attachers, who can open the object as soon as its name exists.
  __atomic_store_n(&h->totalSize, 0u, __ATOMIC_RELEASE);
  // Only the header is locked in memory, not the data. A refusal is logged and the ring is used
  // all the same.
  if (settings.m_memoryLocking && mlock(h, kQueueHeaderSize) != 0)
    logText(m_logger, kCreateSource, Logger::SEVERITY_INFORMATION, m_resources, txt::MLOCK_FAILED,
            static_cast<unsigned>(kQueueHeaderSize), getErrorString().c_str());
  if (createCV(&h->mutex, &h->condition, m_logger, m_resources, kCreateSource) != RC_SUCCESS) {
    m_shm.detach();
    // Without this the name would lead attachers to a ring whose totalSize never leaves zero.
    m_shm.remove(m_name.c_str());
    return RC_SYSTEM_ERROR;
  }
  // What the rounding added goes to the data area, so dataSize is at least the size asked for and
  // often more.
  const std::uint32_t dataSize = static_cast<std::uint32_t>(total) - kQueueHeaderSize;
  h->dataSize = dataSize;
  h->freeBytes = dataSize;
  // A message shares the ring with its frame head, so the longest one is that much shorter than
  // the empty ring.
  h->maxLength = dataSize - kFrameHeadSize;
  h->wrapGap = 0;
  h->writePos = 0;
  h->readPos = 0;
  h->ownerPid = static_cast<std::int32_t>(getpid());
  h->busy = 0;
  h->busyHolder[0] = h->busyHolder[1] = h->busyHolder[2] = 0;
  h->state = QS_EMPTY;
  h->queueType = queueType;
  h->ownerType = ownerType;
  h->dropped = 0;
  h->pending = 0;
  h->closed = 0;
  h->ownerIndex = static_cast<std::uint8_t>(abonentIndex);
  h->resets = 0;
  h->reads = 0;
  // Attachers wait for this word: everything above must be visible before it.
  __atomic_store_n(&h->totalSize, static_cast<std::uint32_t>(total), __ATOMIC_RELEASE);

  m_mode = MODE_CREATED;
  m_abonentIndex = abonentIndex;
  m_queueNumber = queueNumber;
  m_ring.bind(h, dataSize, dataSize - kFrameHeadSize, ownerType, queueType, abonentIndex, queueNumber, map);
  // The owner passes zeros where attach passes the limits from the settings.
  m_writer.setSlowReaderWatch(0, 0, 0);
  m_reader.resetStatistics();
  return RC_SUCCESS;
}

// Maps the ring twice: first the header alone, to learn and check the full size, then the whole
// object. Both mappings go through m_shm, which holds one at a time, so the first must be gone
// before the second is made. m_mode is set only once both have succeeded.
std::uint32_t TransportQueue::attach(std::uint32_t abonentIndex, std::uint32_t queueNumber,
                                     const TransportSettings& settings, AddressMap* map, bool mayBeGone) {
  m_ring.setMap(map);
  if (m_mode != MODE_NOT_OPEN) return RC_EXISTS;
  m_name = generateName(abonentIndex, queueNumber);
  // Both openings use the same rule for a missing name, since the owner may leave before the first
  // or between the two.
  auto open = [&](std::size_t size, void** address) {
    return mayBeGone ? m_shm.attachIfThere(m_name.c_str(), size, address)
                     : m_shm.attach(m_name.c_str(), size, address);
  };
  void* address = nullptr;
  std::uint32_t opened = open(kQueueHeaderSize, &address);
  if (opened == RC_GONE) return RC_GONE;
  if (opened != RC_SUCCESS) {
    logText(m_logger, kAttachSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::SHM_HEADER_MAP_FAILED,
            m_name.c_str());
    return RC_SYSTEM_ERROR;
  }
  auto* h = static_cast<sQueueHeader_t*>(address);
  std::uint32_t total = __atomic_load_n(&h->totalSize, __ATOMIC_ACQUIRE);
  // One read was made above and up to ten follow, each after a yield, which makes the eleven of
  // kTotalSizeReads. The acquire load pairs with the release store in create: once a nonzero total
  // is seen, the header fields written before it are visible too.
  for (int reads = 1; total == 0 && reads < kTotalSizeReads; ++reads) {
    yieldCPU();
    total = __atomic_load_n(&h->totalSize, __ATOMIC_ACQUIRE);
  }
  if (total == 0) {
    logText(m_logger, kAttachSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::RING_NOT_READY,
            m_name.c_str());
    m_shm.detach();
    return RC_SYSTEM_ERROR;
  }
  const std::uint32_t dataSize = h->dataSize;
  const std::uint32_t maxLength = h->maxLength;
  // The values come from memory other processes can write, so they must agree with each other
  // before a mapping is sized by them. Testing dataSize against the frame head first keeps the
  // subtraction from wrapping, and the 64-bit sum does the same for a huge dataSize.
  if (dataSize <= kFrameHeadSize || total != std::uint64_t{dataSize} + kQueueHeaderSize ||
      maxLength != dataSize - kFrameHeadSize) {
    logText(m_logger, kAttachSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::RING_BAD_HEADER,
            m_name.c_str(), total, dataSize, maxLength);
    m_shm.detach();
    return RC_SYSTEM_ERROR;
  }
  if (m_shm.detach() != RC_SUCCESS) {
    logText(m_logger, kAttachSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::RING_HEADER_UNMAP_FAILED,
            m_name.c_str());
    return RC_SYSTEM_ERROR;
  }
  // The name is looked up again here and may by now be gone or lead to a new ring. An object
  // shorter than total is refused by SharedMemory; the comparison below catches a ring of another
  // size.
  opened = open(total, &address);
  if (opened == RC_GONE) return RC_GONE;
  if (opened != RC_SUCCESS) {
    logText(m_logger, kAttachSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::RING_MAP_FAILED,
            m_name.c_str());
    return RC_SYSTEM_ERROR;
  }
  h = static_cast<sQueueHeader_t*>(address);
  // The mapping is new; the header words we checked must still be what they were.
  if (h->dataSize != dataSize || h->maxLength != maxLength) {
    logText(m_logger, kAttachSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::RING_BAD_HEADER,
            m_name.c_str(), total, h->dataSize, h->maxLength);
    m_shm.detach();
    return RC_SYSTEM_ERROR;
  }
  if (settings.m_memoryLocking && mlock(h, kQueueHeaderSize) != 0)
    logText(m_logger, kAttachSource, Logger::SEVERITY_INFORMATION, m_resources, txt::MLOCK_FAILED,
            static_cast<unsigned>(kQueueHeaderSize), getErrorString().c_str());
  m_mode = MODE_ATTACHED;
  m_abonentIndex = abonentIndex;
  m_queueNumber = queueNumber;
  // Sizes are bound from the checked local copies, not read from the shared header once more.
  m_ring.bind(h, dataSize, maxLength, h->ownerType, h->queueType, abonentIndex, queueNumber, map);
  m_writer.setSlowReaderWatch(settings.m_pendingMessagesLimit, settings.m_slowReaderTimeout,
                              settings.readerDeadline());
  return RC_SUCCESS;
}

// Ends either role, and does nothing on a handle that is not open, so the destructor can call it
// in any state. m_ring is unbound before the memory under it is unmapped.
void TransportQueue::close() {
  if (m_mode == MODE_NOT_OPEN) return;
  // A writer only lets go of its own mapping: the ring, its closed flag and its name belong to the
  // owner.
  if (m_mode == MODE_ATTACHED) {
    logText(m_logger, kCloseSource, Logger::SEVERITY_DEBUG_2, m_resources, txt::RING_WRITER_TOTALS, m_queueNumber,
            m_abonentIndex, m_writer.puts(), m_ring.waited(), m_ring.timeouts());
    m_ring.unbind();
    m_shm.detach();
  } else {
    sQueueHeader_t* h = m_ring.header();
    logText(m_logger, kCloseSource, Logger::SEVERITY_DEBUG_2, m_resources, txt::RING_READER_TOTALS,
            m_ring.queueType(), m_reader.gets(), m_ring.waited(), m_ring.timeouts());
    logText(m_logger, kCloseSource, Logger::SEVERITY_DEBUG_2, m_resources, txt::RING_READ_TIMES, m_ring.queueType(),
            static_cast<double>(m_reader.readCount() ? m_reader.shortestRead() : 0.0f),
            static_cast<double>(m_reader.longestRead()), static_cast<double>(m_reader.meanRead()));
    // The flag is set and the waiters are woken even if the lock fails, since they must learn of
    // the closing either way; rc only decides whether there is a lock to release. The flag goes
    // before the broadcast so that a woken writer finds it set.
    int rc = lockMutex(&h->mutex);
    __atomic_store_n(&h->closed, std::uint8_t{1}, __ATOMIC_SEQ_CST);
    // Writers waiting for room are woken, see the flag and never take the mutex again.
    broadcastCond(&h->condition);
    if (rc == 0) pthread_mutex_unlock(&h->mutex);
    destroyBusyCond(&h->condition);
    waitForWaitersToLeave(&h->condition, kWaitersLeaveMs);
    // The mutex is left as it is, not destroyed: a writer of another process that looked at
    // the flag just before it was set may be inside its lock already. Given a destroyed mutex
    // it could take it but never let it go, and every writer waiting behind it would sleep
    // for good. It goes away with the last mapping of the ring.
    // Only while mapped can the name be told to be this ring's still.
    releaseName();
    m_ring.unbind();
    m_shm.detach();
  }
  // Reset last, because releaseName acts only while the mode is still MODE_CREATED.
  m_mode = MODE_NOT_OPEN;
}

// May run ahead of close, which calls it again. By then the name is gone or names another
// process's ring, removeOwn answers RC_EXISTS and leaves it alone, so the result is not needed.
void TransportQueue::releaseName() {
  if (m_mode == MODE_CREATED) m_shm.removeOwn();
}

std::uint32_t TransportQueue::putMessage(const void* data, std::uint32_t length, std::uint32_t delivery,
                                         const sAbonentID_t& sender, std::uint32_t timeout,
                                         const PDEXMessageHeader* header, SlowReaderVerdict* verdict) {
  return m_writer.putMessage(data, length, delivery, sender, timeout, header, verdict);
}

std::uint32_t TransportQueue::putMessage(const void* data, std::uint32_t length, std::uint32_t delivery,
                                         const sAbonentID_t& sender, std::uint32_t timeout) {
  return m_writer.putMessage(data, length, delivery, sender, timeout, nullptr, nullptr);
}

// Tells the two refusals apart: RC_NOT_OPEN for a handle without a ring, RC_EXISTS for a writer's
// handle.
std::uint32_t TransportQueue::getMessage(void* buffer, std::uint32_t& length, std::uint32_t& delivery,
                                         sAbonentID_t& sender, std::uint32_t bufferSize, std::uint32_t timeout) {
  if (m_mode == MODE_NOT_OPEN) return RC_NOT_OPEN;
  if (m_mode != MODE_CREATED) return RC_EXISTS;  // a ring has one reader, its owner
  return m_reader.getMessage(buffer, length, delivery, sender, bufferSize, timeout);
}

std::uint32_t TransportQueue::getMessagePtr(unsigned char*& data, std::uint32_t& length, std::uint32_t& delivery,
                                            sAbonentID_t& sender, std::uint32_t timeout) {
  if (m_mode == MODE_NOT_OPEN) return RC_NOT_OPEN;
  if (m_mode != MODE_CREATED) return RC_EXISTS;
  return m_reader.getMessagePtr(data, length, delivery, sender, timeout);
}

// Ends what getMessagePtr began. Here a writer's handle gets RC_NOT_OPEN too, unlike in the two
// calls above.
std::uint32_t TransportQueue::removeMessage() {
  if (m_mode != MODE_CREATED) return RC_NOT_OPEN;
  return m_reader.removeMessage();
}

std::uint32_t TransportQueue::getMaxLength() const { return m_ring.isOpen() ? m_ring.maxLength() : 0; }

// Answers in payload bytes, taking off the frame head the next message needs. With free space
// equal to kFrameHeadSize the result is 0, with one byte more it is 1. Other processes change the
// count meanwhile, so it is only a snapshot.
std::uint32_t TransportQueue::getFree() const {
  if (!m_ring.isOpen()) return 0;
  std::uint32_t freeBytes = loadShared(m_ring.header()->freeBytes);
  return freeBytes > kFrameHeadSize ? freeBytes - kFrameHeadSize : 0;
}

std::uint32_t TransportQueue::getPending() const {
  if (!m_ring.isOpen()) return 0;
  const sQueueHeader_t* h = m_ring.header();
  // Messages the reader took out of the ring with an earlier one still wait for their turn.
  const std::uint32_t held = m_reader.heldBack();
  // A long message with a part ready counts as one and the pending word is not consulted. With 2
  // held back and pending at 3 the answer is normally 5, but in this state it is 3.
  if (__atomic_load_n(&h->state, __ATOMIC_RELAXED) == QS_LONG_PART_READY) return held + 1;
  return held + loadShared(h->pending);
}

std::uint32_t TransportQueue::getDropped() const {
  return m_ring.isOpen() ? loadShared(m_ring.header()->dropped) : 0;
}

std::uint32_t TransportQueue::getReadsShm() const {
  return m_ring.isOpen() ? loadShared(m_ring.header()->reads) : 0;
}

// Read from the shared header, where create stored it, so a writer's handle gives the owner's
// process and not its own.
std::int32_t TransportQueue::getOwnerPid() const {
  return m_ring.isOpen() ? __atomic_load_n(&m_ring.header()->ownerPid, __ATOMIC_RELAXED) : 0;
}

}  // namespace libtransport
