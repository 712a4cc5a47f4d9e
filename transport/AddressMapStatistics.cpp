// Traffic statistics of the address map: per-entry counters in the shared file, network
// counters of this process. Updates are plain read-modify-writes without a lock; the counters
// are informative only.
#include "transport/AddressMap.h"

namespace libtransport {

namespace {

// Slot of a queue type and delivery: 0/1 low latency and daemon control, 2/3 bulk. The
// signal rings (type 3) have no slot.
bool slotOf(std::uint32_t queueType, std::uint32_t delivery, std::uint32_t& slot) {
  if (queueType > QT_CONTROL || delivery > DT_BEST_EFFORT) return false;
  // Control traffic shares slots 0 and 1 with low latency, so the type adds nothing for it; for
  // the others each type takes two slots. Type 1 with delivery 1 gives 1 + 2 * 1 = 3, while
  // control with delivery 1 gives 1.
  slot = delivery + (queueType == QT_CONTROL ? 0 : 2 * queueType);
  return true;
}

// Adds one message to a slot of a shared entry. The slot must have been prepared by
// initStatistics: in a zeroed slot no length is below smallest, which would then stay 0.
void count(sStatSlot_t& slot, std::uint32_t senderIndex, std::uint32_t length) {
  slot.bytes += length;
  slot.messages += 1;
  if (length > slot.largest) slot.largest = length;
  if (length < slot.smallest) slot.smallest = length;
  // Index 0 is the daemon. Its bytes are counted here in addition to the slot's total, not instead
  // of it.
  if (senderIndex == 0) slot.daemonBytes += length;
}

void read(const sStatSlot_t& slot, std::uint32_t& bytes, std::uint32_t& largest, std::uint32_t& smallest,
          std::uint32_t& average) {
  bytes = slot.bytes;
  largest = slot.largest;
  // A slot that has counted no message still holds the start value, which is reported as 0.
  smallest = slot.smallest == kSmallestUnset ? 0 : slot.smallest;
  // The test avoids a division by zero, and the quotient is rounded down: 100 bytes in 3 messages
  // give 33.
  average = slot.messages ? slot.bytes / slot.messages : 0;
}

}  // namespace

void AddressMap::initStatistics() {
  sLocalEntry_t* own = ownEntry();
  if (m_settings.m_statistics) {
    if (own) {
      // Other processes read this flag in the shared entry: incrementLost and incrementWaits write
      // to a target's input records only when it is set there.
      own->statistics = 1;
      for (std::uint32_t k = 0; k < kStatSlots; ++k) {
        // Only the minimum needs a start value other than zero. The remaining counters of the
        // entry are left as they are.
        own->sent[k].smallest = kSmallestUnset;
        own->received[k].smallest = kSmallestUnset;
      }
    }
    // This lock ends with the enclosing block, before the same mutex is taken again below. Joining
    // the two scopes would lock a non-recursive mutex twice.
    std::lock_guard<std::mutex> lock(m_netStatsMutex);
    for (std::uint32_t k = 0; k < kStatSlots; ++k) {
      m_netSent[k] = sNetStatSlot_t{0, 0, 0, kSmallestUnset, 0};
      m_netRecv[k] = sNetStatSlot_t{0, 0, 0, kSmallestUnset, 0};
    }
  }
  // These two totals are reset even with statistics off, because updateMCStats counts whatever the
  // setting is.
  std::lock_guard<std::mutex> lock(m_netStatsMutex);
  m_mcMessages = 0;
  m_mcBytes = 0;
}

// Counts on the caller's own entry; senderIndex serves only to tell daemon traffic apart.
void AddressMap::updateSentStats(std::uint32_t senderIndex, std::uint32_t length, std::uint32_t queueType,
                                 std::uint32_t delivery) {
  std::uint32_t k;
  sLocalEntry_t* own = ownEntry();
  // k is set only when slotOf succeeds, so every path that goes on to use it must pass this test
  // first.
  if (!m_settings.m_statistics || !own || !slotOf(queueType, delivery, k)) return;
  count(own->sent[k], senderIndex, length);
}

void AddressMap::updateRecvStats(std::uint32_t senderIndex, std::uint32_t length, std::uint32_t queueType,
                                 std::uint32_t delivery) {
  std::uint32_t k;
  sLocalEntry_t* own = ownEntry();
  if (!m_settings.m_statistics || !own || !slotOf(queueType, delivery, k)) return;
  count(own->received[k], senderIndex, length);
}

// A loss is recorded twice: as output of this process and as input of the entry at index. Each
// side has its own condition, so one may be counted without the other.
void AddressMap::incrementLost(std::uint32_t index, std::uint32_t queueType) {
  if (queueType > QT_CONTROL) return;
  sLocalEntry_t* own = ownEntry();
  // The queue records are indexed by the type itself, not through slotOf, so control has a record
  // of its own here.
  if (m_settings.m_statistics && own) own->output[queueType].lost += 1;
  sLocalEntry_t* target = entry(index);
  // The target's own flag decides, since the setting of this process says nothing about what
  // another process keeps.
  if (target && target->statistics) target->input[queueType].lost += 1;
}

// Follows the two-sided scheme of incrementLost. Each call is one wait, and waitMs is added to the
// total time, so waits of 5 and 20 ms leave waits at 2 and waitTime at 25.
void AddressMap::incrementWaits(std::uint32_t index, std::uint32_t waitMs, std::uint32_t queueType) {
  if (queueType > QT_CONTROL) return;
  sLocalEntry_t* own = ownEntry();
  if (m_settings.m_statistics && own) {
    own->output[queueType].waits += 1;
    own->output[queueType].waitTime += waitMs;
  }
  sLocalEntry_t* target = entry(index);
  if (target && target->statistics) {
    target->input[queueType].waits += 1;
    target->input[queueType].waitTime += waitMs;
  }
}

// Needs no entry in the shared file, as the counters are members. The mutex keeps threads of this
// process from losing each other's updates.
void AddressMap::updateNetSentStats(std::uint32_t length, std::uint32_t queueType, std::uint32_t delivery) {
  std::uint32_t k;
  // Tested before locking, so that disabled statistics cost no lock.
  if (!m_settings.m_statistics || !slotOf(queueType, delivery, k)) return;
  std::lock_guard<std::mutex> lock(m_netStatsMutex);
  sNetStatSlot_t& slot = m_netSent[k];
  slot.bytes += length;
  slot.messages += 1;
  if (length > slot.largest) slot.largest = length;
  if (length < slot.smallest) slot.smallest = length;
}

void AddressMap::updateNetRecvStats(std::uint32_t length, std::uint32_t queueType, std::uint32_t delivery) {
  std::uint32_t k;
  if (!m_settings.m_statistics || !slotOf(queueType, delivery, k)) return;
  std::lock_guard<std::mutex> lock(m_netStatsMutex);
  sNetStatSlot_t& slot = m_netRecv[k];
  slot.bytes += length;
  slot.messages += 1;
  if (length > slot.largest) slot.largest = length;
  if (length < slot.smallest) slot.smallest = length;
}

// Waits are kept for the sending direction only, which is why getNetRecvStats has no such result.
void AddressMap::incrementNetWaits(std::uint32_t queueType, std::uint32_t delivery) {
  std::uint32_t k;
  if (!m_settings.m_statistics || !slotOf(queueType, delivery, k)) return;
  std::lock_guard<std::mutex> lock(m_netStatsMutex);
  m_netSent[k].waits += 1;
}

void AddressMap::updateMCStats(std::uint32_t index, std::uint32_t length) {
  {
    // The inner block releases the mutex before the shared entry is touched; it guards only the
    // members of this process.
    std::lock_guard<std::mutex> lock(m_netStatsMutex);
    m_mcMessages += 1;
    m_mcBytes += length;
  }
  // An index without an entry still counts in the totals of this process, so these can exceed the
  // sum over the entries.
  if (sLocalEntry_t* target = entry(index)) {
    target->mcMessages += 1;
    target->mcBytes += length;
  }
}

std::uint32_t AddressMap::getSentStats(std::uint32_t index, std::uint32_t slot, std::uint32_t& bytes,
                                       std::uint32_t& largest, std::uint32_t& smallest,
                                       std::uint32_t& average) const {
  if (!m_header) return RC_NOT_OPEN;
  const sLocalEntry_t* e = entry(index);
  // The slot is numbered as slotOf numbers it. On either error the output arguments keep their old
  // values.
  if (!e || slot >= kStatSlots) return RC_INVALID_ARGUMENT;
  read(e->sent[slot], bytes, largest, smallest, average);
  return RC_SUCCESS;
}

std::uint32_t AddressMap::getRecvStats(std::uint32_t index, std::uint32_t slot, std::uint32_t& bytes,
                                       std::uint32_t& largest, std::uint32_t& smallest,
                                       std::uint32_t& average) const {
  if (!m_header) return RC_NOT_OPEN;
  const sLocalEntry_t* e = entry(index);
  if (!e || slot >= kStatSlots) return RC_INVALID_ARGUMENT;
  read(e->received[slot], bytes, largest, smallest, average);
  return RC_SUCCESS;
}

std::uint32_t AddressMap::getInputQueueStats(std::uint32_t index, std::uint32_t queueType, std::uint32_t& waits,
                                             std::uint32_t& waitTime, std::uint32_t& lost) const {
  if (!m_header) return RC_NOT_OPEN;
  const sLocalEntry_t* e = entry(index);
  // Here queueType is a direct index into the records, with a bound different from that of the
  // slots.
  if (!e || queueType >= kQueueRecords) return RC_INVALID_ARGUMENT;
  waits = e->input[queueType].waits;
  waitTime = e->input[queueType].waitTime;
  lost = e->input[queueType].lost;
  return RC_SUCCESS;
}

std::uint32_t AddressMap::getOutputQueueStats(std::uint32_t index, std::uint32_t queueType,
                                              std::uint32_t& waits, std::uint32_t& waitTime,
                                              std::uint32_t& lost) const {
  if (!m_header) return RC_NOT_OPEN;
  const sLocalEntry_t* e = entry(index);
  if (!e || queueType >= kQueueRecords) return RC_INVALID_ARGUMENT;
  waits = e->output[queueType].waits;
  waitTime = e->output[queueType].waitTime;
  lost = e->output[queueType].lost;
  return RC_SUCCESS;
}

void AddressMap::getNetSentStats(std::uint32_t slot, std::uint32_t& bytes, std::uint32_t& largest,
                                 std::uint32_t& smallest, std::uint32_t& average, std::uint32_t& waits) const {
  std::unique_lock<std::mutex> lock(m_netStatsMutex);
  // The whole slot is copied under the lock, so its fields belong together, and the arithmetic
  // runs after unlocking. A slot out of range yields a zeroed copy and therefore zeros in all
  // results, not an error.
  const sNetStatSlot_t s = slot < kStatSlots ? m_netSent[slot] : sNetStatSlot_t{};
  lock.unlock();
  bytes = s.bytes;
  largest = s.largest;
  smallest = s.smallest == kSmallestUnset ? 0 : s.smallest;
  average = s.messages ? s.bytes / s.messages : 0;
  waits = s.waits;
}

void AddressMap::getNetRecvStats(std::uint32_t slot, std::uint32_t& bytes, std::uint32_t& largest,
                                 std::uint32_t& smallest, std::uint32_t& average) const {
  std::unique_lock<std::mutex> lock(m_netStatsMutex);
  const sNetStatSlot_t s = slot < kStatSlots ? m_netRecv[slot] : sNetStatSlot_t{};
  lock.unlock();
  bytes = s.bytes;
  largest = s.largest;
  smallest = s.smallest == kSmallestUnset ? 0 : s.smallest;
  average = s.messages ? s.bytes / s.messages : 0;
}

std::uint32_t AddressMap::getMCStats(std::uint32_t index, std::uint32_t& messages, std::uint32_t& bytes) const {
  if (!m_header) return RC_NOT_OPEN;
  const sLocalEntry_t* e = entry(index);
  if (!e) return RC_INVALID_ARGUMENT;
  // Filled whether or not the entry keeps statistics, since updateMCStats does not look at its
  // flag.
  messages = e->mcMessages;
  bytes = e->mcBytes;
  return RC_SUCCESS;
}

// A map that is not open and an unknown index both answer false, so the caller cannot tell them
// from an entry without statistics.
bool AddressMap::keepsStatistics(std::uint32_t index) const {
  if (!m_header) return false;
  const sLocalEntry_t* e = entry(index);
  return e && e->statistics != 0;
}

void AddressMap::getMCNetStats(std::uint32_t& messages, std::uint32_t& bytes) const {
  std::lock_guard<std::mutex> lock(m_netStatsMutex);
  messages = m_mcMessages;
  bytes = m_mcBytes;
}

}  // namespace libtransport
