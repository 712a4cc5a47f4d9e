#pragma once
// What stands behind RTITransport: the own rings, the rings of other local abonents this
// process has attached, the settings, the address map and the transport event callback.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/Logger.h"
#include "transport/AddressMap.h"
#include "transport/RTITransport.h"
#include "transport/RWLock.h"
#include "transport/TransportQueue.h"
#include "transport/TransportSettings.h"
#include "transport/TransportTypes.h"

namespace zorv {
class ConfigurationManager;
class ResourceManager;
}  // namespace zorv

namespace libtransport {

class PDEXMessageHeader;

// The attached rings of one local abonent; a CRC has no bulk ring, an "other" no low-latency
// one (the object is there, unattached).
struct sAbonent_Queues_t {
  std::unique_ptr<TransportQueue> lowLatency;
  std::unique_ptr<TransportQueue> bulk;
};

class RTITransportImpl final : public AddressMapOwner {
 public:
  // Data of every ring this transport creates; the ring adds its header and whole pages.
  static constexpr std::uint32_t kRingSize = 0x100064;
  static constexpr std::uint32_t kCrcPollMs = 100;

  RTITransportImpl(Logger* logger, zorv::ConfigurationManager* configuration);
  ~RTITransportImpl();
  RTITransportImpl(const RTITransportImpl&) = delete;
  RTITransportImpl& operator=(const RTITransportImpl&) = delete;

  // Takes the string file (owned from here on) and sets up the process-local locks; 0 or 7.
  std::uint32_t init(zorv::ResourceManager* resources);
  // The rest of the start by abonent type, after the string file.
  std::uint32_t start(std::uint32_t type);
  // How the start of the host daemon that this transport started went (DS_NONE when it
  // started none), looking up to waitMs for a report not yet come; the reason for DS_IDLE and
  // DS_FAILED. Known also after a start that failed because of it.
  eDaemonStart_t daemonStart(std::uint32_t waitMs, std::string& reason);
  // Why the last start found no place for this process in the address maps; empty otherwise.
  const std::string& refusal() const { return m_refusal; }

  std::uint32_t type() const { return m_type.load(std::memory_order_acquire); }
  bool initialised() const { return type() != AT_NONE; }
  bool everRegistered() const { return m_registered; }
  std::uint32_t requestedType() const { return m_requestedType; }
  AddressMap* map() const { return m_map.get(); }
  Logger* logger() const { return m_logger; }
  zorv::ResourceManager* resources() const { return m_resources.get(); }
  const TransportSettings& settings() const { return m_settings; }

  // Sending.
  std::uint32_t putToAbonent(const void* data, std::uint32_t length, const sAbonentID_t& abonentId,
                             std::uint32_t delivery, std::uint32_t queueType, std::uint32_t timeout,
                             const sAbonentID_t& sender);
  // Of the federates the map does not carry yet (each pair: the federate, and where its abonent
  // goes once found), those whose records a send waits for (awaited): not the CRC, named by no
  // entry, not waited for in vain before. Whether there is any.
  bool sortUnknown(const std::vector<std::pair<sFederateID_t, sAbonentID_t>>& unknown, std::uint32_t length,
                   std::vector<bool>& awaited);
  // Waits, at most the put time-out times the send attempts, for the records of the awaited
  // federates; found tells which came. 0, or why the map could not be asked. A federate not
  // found is said lost.
  std::uint32_t awaitFederates(std::vector<std::pair<sFederateID_t, sAbonentID_t>>& unknown,
                               const std::vector<bool>& awaited, std::uint32_t length, std::uint32_t timeout,
                               std::vector<bool>& found);
  // Before a message that goes to another host through the daemon (not only to the CRC) goes
  // anywhere: while the own entry is paced, waits until the mark clears, at most the put
  // time-out times the send attempts; 11 when it is still set then. At once 0 in the daemon,
  // the CRC and a thread that holds a PaceExemption.
  std::uint32_t awaitPace(std::uint32_t length, std::uint32_t timeout);
  std::uint32_t putToFederate(const void* data, std::uint32_t length, std::uint32_t federate,
                              std::uint32_t federation, std::uint32_t delivery, std::uint32_t queueType,
                              std::uint32_t timeout);
  std::uint32_t putToAbonents(const void* data, std::uint32_t length, const std::vector<sAbonentID_t>& abonentIds,
                              std::uint32_t delivery, std::uint32_t queueType, std::uint32_t timeout,
                              const sAbonentID_t& sender);
  std::uint32_t putToFederates(const void* data, std::uint32_t length, const std::vector<std::uint32_t>& federates,
                               std::uint32_t federation, std::uint32_t delivery, std::uint32_t queueType,
                               std::uint32_t timeout);
  // One attempt into the ring of local abonent index (0: the daemon, behind header).
  std::uint32_t putMessageImpl(const void* data, std::uint32_t length, std::uint32_t index,
                               const PDEXMessageHeader* header, std::uint32_t delivery, std::uint32_t queueType,
                               std::uint32_t timeout, const sAbonentID_t& sender);
  // Attempts until the message is in (or, best effort, dropped), the recipient is gone, a
  // lasting failure, or, with a limit, until limitUs have passed (the last refusal then).
  std::uint32_t putMessageCycl(const void* data, std::uint32_t length, std::uint32_t index,
                               const PDEXMessageHeader* header, std::uint32_t delivery, std::uint32_t queueType,
                               std::uint32_t timeout, const sAbonentID_t& sender, std::uint64_t limitUs = 0);
  // A list's copy for a local abonent (skipped once it has left); its failure and success
  // are noted for the list's result.
  std::uint32_t putLocalCopy(const void* data, std::uint32_t length, std::uint32_t index, std::uint32_t delivery,
                             std::uint32_t queueType, std::uint32_t timeout, const sAbonentID_t& sender,
                             std::uint32_t& localResult, bool& localWent);
  // The daemon's part of a list send: bounded by the put time-out times the send attempts;
  // 10 when the daemon did not take it by then.
  std::uint32_t putToDaemon(const void* data, std::uint32_t length, const std::vector<sAbonentID_t>& recipients,
                            std::uint32_t delivery, std::uint32_t queueType, std::uint32_t timeout);

  // Receiving.
  std::uint32_t getMessage(void* buffer, std::uint32_t size, std::uint32_t& length, std::uint32_t& delivery,
                           sAbonentID_t& sender, std::uint32_t queueType, std::uint32_t timeout,
                           std::uint32_t& needed);
  std::uint32_t getMessagePtr(unsigned char*& data, std::uint32_t& length, sAbonentID_t& sender,
                              std::uint32_t queueType, std::uint32_t timeout);
  std::uint32_t completeTransaction(std::uint32_t queueType);
  std::uint32_t waitForMessage(std::uint32_t timeout, std::uint32_t& queueType);
  void interruptWait();

  // Attaching other abonents' rings.
  // With mayBeGone, rings whose names are gone give 10, said at debug level only.
  std::uint32_t AttachQueues(std::uint32_t index, std::uint32_t state, bool mayBeGone = false);
  std::uint32_t AttachQueuesImpl(std::uint32_t index, std::uint32_t state, bool mayBeGone);

  // Bookkeeping.
  std::uint32_t connected();
  std::uint32_t disconnected();
  std::uint32_t federateJoined(const sFederateID_t& federateId, const sAbonentID_t& abonentId);
  std::uint32_t federateResigned();
  std::uint32_t federateResigned(const sFederateID_t& federateId);
  std::uint32_t disconnected(const sAbonentID_t& abonentId);
  std::uint32_t abonentRemoved(const sAbonentID_t& abonentId);
  std::uint32_t federationCreated(std::uint32_t handle);
  std::uint32_t federationDestroyed(std::uint32_t handle);
  std::uint32_t changeAllFederateIDs(std::uint32_t federation,
                                     const std::vector<std::pair<sAbonentID_t, std::uint32_t>>& pairs);
  void setTransportEventHandler(TransportEventHandler handler, void* context);

  // Status.
  std::uint32_t getMaxLength(std::uint32_t direction, std::uint32_t queueType);
  std::uint32_t getDropped(std::uint32_t queueType);
  std::uint32_t getPending(std::uint32_t queueType);
  std::uint32_t getLocalAbonentQueuesStatus(const sAbonentID_t& abonentId, std::vector<sQueueStatus_t>& statuses);

  // AddressMapOwner: every address-map event that concerns this process.
  void abonentHandler(const sSignalData_t& event) override;
  void releaseRingNames() override;

 private:
  // The table lock held shared or exclusive for a scope.
  class TableHold {
   public:
    TableHold(RTITransportImpl& impl, bool exclusive);
    ~TableHold();
    TableHold(const TableHold&) = delete;
    TableHold& operator=(const TableHold&) = delete;

   private:
    RTITransportImpl& m_impl;
  };

  // The own ring of a queue type with the mutex its readers take; null when there is none.
  TransportQueue* ownRing(std::uint32_t queueType, std::mutex*& mutex) const;
  // An id of this host named with host 0 gets the own address.
  sAbonentID_t normalised(const sAbonentID_t& id) const;
  bool isDaemonIndex(std::uint32_t index) const { return index == 0; }
  // Attaches and starts the walk over the abonents the process needs; ends at the first
  // failure of an abonent that still lives.
  std::uint32_t attachListed(Logger::ZORV_LOGGER_SEVERITY severity);
  // Whether the abonent's entry is gone, or goes within a short wait.
  bool leftSoon(std::uint32_t index);
  // Drops the rings of one abonent (table lock held exclusive).
  void dropAbonentLocked(std::uint32_t index);
  void dropAllLocked();
  // Leaves the map, removes the own rings, ends the sweeper: what an earlier start left.
  void release();
  bool crcRegistered();
  // What the daemon this process started has told (looking up to waitMs for a report not yet
  // come), kept beyond the map, which a failed start gives up.
  eDaemonStart_t rememberDaemonStart(std::uint32_t waitMs);
  // A CRC was found while the daemon that this process started did not start: logged.
  void noteDaemonBesideCrc(std::uint32_t own);
  void callEventHandler(const sSignalData_t& event);
  void handleRingTable(const sSignalData_t& event);
  void logPutOutcome(std::uint32_t index, bool deadlocked, const SlowReaderVerdict& reader, std::uint32_t& result);

  Logger* m_logger;
  zorv::ConfigurationManager* m_configuration;
  std::unique_ptr<zorv::ResourceManager> m_resources;
  TransportSettings m_settings;
  std::atomic<std::uint32_t> m_type{AT_NONE};
  std::uint32_t m_requestedType = AT_NONE;
  bool m_registered = false;
  std::unique_ptr<AddressMap> m_map;
  pid_t m_sweeper = 0;
  eDaemonStart_t m_daemonStart = DS_NONE;
  std::string m_daemonReason;
  std::string m_refusal;

  // Own rings and their reader mutexes; the control ring is the daemon's own, or the
  // daemon's attached for writing.
  std::unique_ptr<TransportQueue> m_lowLatency;
  std::unique_ptr<TransportQueue> m_bulk;
  std::unique_ptr<TransportQueue> m_control;
  mutable std::mutex m_lowLatencyMutex;
  mutable std::mutex m_bulkMutex;
  mutable std::mutex m_controlMutex;

  // When waitForMessage last found a message (monotonic microseconds): only a reader whose
  // traffic is recent looks at its rings before it sleeps.
  std::atomic<std::int64_t> m_lastMessageUs{0};
  // How long recent waits took until their message came (microseconds, a running mean): a
  // process in a conversation across hosts looks for as long as its replies take.
  std::atomic<std::int64_t> m_waitMeanUs{0};
  // A wait from start that found its message at now.
  void noteWait(const timespec& start, const timespec& now);
  // Set by interruptWait, taken by the wait it ends.
  std::atomic<bool> m_interrupted{false};
  // Federates (federation, federate) a send waited for in vain: later sends to them do not wait.
  std::mutex m_missingMutex;
  std::set<std::pair<std::uint32_t, std::uint32_t>> m_missing;

  RWLock m_tableLock;
  bool m_tableLockReady = false;
  std::map<std::uint32_t, sAbonent_Queues_t> m_abonents;

  // Held while the handler runs, so that a handler removed or replaced is never called
  // afterwards: its owner may free its context as soon as the removal returns.
  std::mutex m_handlerMutex;
  TransportEventHandler m_handler = nullptr;
  void* m_handlerContext = nullptr;
};

}  // namespace libtransport
