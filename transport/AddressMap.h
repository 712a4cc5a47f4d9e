#pragma once
// This process's view of the host-wide address map /dev/shm/.zorv_map.
#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "runtime/Logger.h"
#include "transport/AddressMapLayout.h"
#include "transport/SharedMemory.h"
#include "transport/TransportSettings.h"
#include "transport/TransportTypes.h"

namespace zorv {
class ResourceManager;
}

namespace libtransport {

class RTITransportImpl;

class AddressMap {
 public:
  AddressMap(RTITransportImpl* owner, const TransportSettings& settings, Logger* logger,
             zorv::ResourceManager* resources);
  ~AddressMap();
  AddressMap(const AddressMap&) = delete;
  AddressMap& operator=(const AddressMap&) = delete;

  const sAbonentID_t& getOwnID() const { return m_ownID; }

  // Traffic statistics. Queue types 0 to 2 are counted (2 shares the slots of 0); the signal
  // rings' type 3 is not counted anywhere.
  void initStatistics();
  void updateSentStats(std::uint32_t senderIndex, std::uint32_t length, std::uint32_t queueType,
                       std::uint32_t delivery);
  void updateRecvStats(std::uint32_t senderIndex, std::uint32_t length, std::uint32_t queueType,
                       std::uint32_t delivery);
  void incrementLost(std::uint32_t index, std::uint32_t queueType);
  void incrementWaits(std::uint32_t index, std::uint32_t waitMs, std::uint32_t queueType);
  void updateNetSentStats(std::uint32_t length, std::uint32_t queueType, std::uint32_t delivery);
  void updateNetRecvStats(std::uint32_t length, std::uint32_t queueType, std::uint32_t delivery);
  void incrementNetWaits(std::uint32_t queueType, std::uint32_t delivery);
  void updateMCStats(std::uint32_t index, std::uint32_t length);
  // Getters: 0; 2 for an index, slot or queue type out of range; 3 when the map is not mapped.
  std::uint32_t getSentStats(std::uint32_t index, std::uint32_t slot, std::uint32_t& bytes,
                             std::uint32_t& largest, std::uint32_t& smallest, std::uint32_t& average) const;
  std::uint32_t getRecvStats(std::uint32_t index, std::uint32_t slot, std::uint32_t& bytes,
                             std::uint32_t& largest, std::uint32_t& smallest, std::uint32_t& average) const;
  std::uint32_t getInputQueueStats(std::uint32_t index, std::uint32_t queueType, std::uint32_t& waits,
                                   std::uint32_t& waitTime, std::uint32_t& lost) const;
  std::uint32_t getOutputQueueStats(std::uint32_t index, std::uint32_t queueType, std::uint32_t& waits,
                                    std::uint32_t& waitTime, std::uint32_t& lost) const;
  void getNetSentStats(std::uint32_t slot, std::uint32_t& bytes, std::uint32_t& largest,
                       std::uint32_t& smallest, std::uint32_t& average, std::uint32_t& waits) const;
  void getNetRecvStats(std::uint32_t slot, std::uint32_t& bytes, std::uint32_t& largest,
                       std::uint32_t& smallest, std::uint32_t& average) const;
  std::uint32_t getMCStats(std::uint32_t index, std::uint32_t& messages, std::uint32_t& bytes) const;
  void getMCNetStats(std::uint32_t& messages, std::uint32_t& bytes) const;

 protected:
  // Points the section starts into a mapped file, from the capacities in its header; false
  // when they do not fit the file's size or the mapped bytes.
  bool mapSections(void* file, std::size_t mappedSize);
  void setOwnIndex(std::uint8_t index) { m_ownID.local = index; }

 private:
  // Process-local network counters of one slot.
  struct sNetStatSlot_t {
    std::uint32_t bytes;
    std::uint32_t messages;
    std::uint32_t largest;
    std::uint32_t smallest;
    std::uint32_t waits;
  };

  sLocalEntry_t* entry(std::uint32_t index) const;
  sLocalEntry_t* ownEntry() const { return entry(m_ownID.local); }

  sAbonentID_t m_ownID;
  std::uint32_t m_ownFederation = 0;
  std::uint32_t m_ownType = AT_NONE;
  std::int32_t m_ownPid = 0;
  std::uint32_t m_deadlockTimeout = 0;
  std::uint32_t m_transactions = 0;
  std::uint32_t m_transactionsWaited = 0;
  std::uint32_t m_transactionsTimedOut = 0;
  unsigned char* m_file = nullptr;
  SharedMemory m_shm;
  sMapHeader_t* m_header = nullptr;
  sLocalEntry_t* m_local = nullptr;
  sRemoteMapEntry_t* m_remote = nullptr;
  sHostRecord_t* m_hosts = nullptr;
  std::uint32_t* m_federations = nullptr;
  pthread_mutex_t m_mutex;  // recursive, process-local
  bool m_threadStarted = false;
  pthread_key_t m_transactionKey;
  bool m_keyCreated = false;
  RTITransportImpl* m_owner;
  Logger* m_logger;
  zorv::ResourceManager* m_resources;
  TransportSettings m_settings;
  bool m_created = false;
  sNetStatSlot_t m_netSent[kStatSlots] = {};
  sNetStatSlot_t m_netRecv[kStatSlots] = {};
  std::uint32_t m_mcMessages = 0;
  std::uint32_t m_mcBytes = 0;
};

}  // namespace libtransport
