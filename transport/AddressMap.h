#pragma once
// This process's view of the host-wide address map /dev/shm/.zorv_map: its entry, the
// transactions that guard the file, the queries and changes of entries, hosts and
// federations, the wake-ups and signals between the processes of the host, and the clean-up
// after processes that died.
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/Logger.h"
#include "transport/AddressMapLayout.h"
#include "transport/DaemonStatus.h"
#include "transport/RWLock.h"
#include "transport/SharedMemory.h"
#include "transport/TransportSettings.h"
#include "transport/TransportTypes.h"

namespace zorv {
class ResourceManager;
}

namespace libtransport {

class TransportQueue;

// The transport that owns a map: it is told of every address-map event that concerns it.
class AddressMapOwner {
 public:
  virtual void abonentHandler(const sSignalData_t& event) = 0;
  // Called as the process leaves, just before its entry is given up: the names of the rings
  // it owns go now (see TransportQueue::releaseName).
  virtual void releaseRingNames() {}

 protected:
  ~AddressMapOwner() = default;
};

// The daemon's handler of address-map events.
using PDEXEventHandler = std::function<void(const sSignalData_t&)>;

class AddressMap : private RWLockHolders {
 public:
  static constexpr const char* kMapName = "/.zorv_map";
  static constexpr std::uint32_t kSignalRingSize = 8192;

  AddressMap(AddressMapOwner* owner, const TransportSettings& settings, Logger* logger,
             zorv::ResourceManager* resources);
  // Virtual: the map has virtual functions (the lock's record of read holds), and tests derive
  // from it and delete through the base.
  virtual ~AddressMap();
  AddressMap(const AddressMap&) = delete;
  AddressMap& operator=(const AddressMap&) = delete;

  const sAbonentID_t& getOwnID() const { return m_ownID; }
  std::uint32_t getOwnType() const { return m_ownType; }
  std::int32_t getOwnPid() const { return m_ownPid; }
  bool isAttached() const { return m_attached.load(); }
  bool isCreator() const { return m_created; }
  // Why the last attach found no place for this process (its line); empty when it found one.
  const std::string& refusal() const { return m_refusal; }

  // Attachment. An attach that finds no place for this process returns 8 (RC_TABLE_FULL) with
  // the limit it met in refusal(): this host's map is full, or another host's map could not
  // hold one more abonent of the other hosts.
  std::uint32_t connect_begin(std::uint32_t type);
  std::uint32_t create(std::uint32_t type);
  std::uint32_t attach(std::uint32_t type);
  std::uint32_t detach(bool closeOwnEntry);
  std::uint32_t remove();

  // Transactions never nest within one thread; timeouts in microseconds (at most one second,
  // 0 = no deadline).
  std::uint32_t beginTransaction(std::uint32_t type, std::uint32_t timeout);
  std::uint32_t beginTransaction(std::uint32_t type);
  std::uint32_t completeTransaction(std::uint32_t type);
  bool holdsTransaction() const;

  std::uint32_t getNLocalabonents() const;
  std::uint32_t getNhosts() const;
  std::uint32_t getMyState() const;
  void dumpAddressMap();

  // Entries, hosts and federations.
  static bool isDeadState(std::uint32_t state);
  static bool isLRCState(std::uint32_t state);
  bool isRemote(const sAbonentID_t& id) const;
  bool isLocalPDEX(const sAbonentID_t& id) const;
  bool checkLocalAbonent(std::uint32_t index) const;
  // State of a local entry read without a transaction; ME_FREE when there is none.
  std::uint32_t getLocalState(std::uint32_t index) const;
  // The pace mark of a local entry: the daemon sets it while a host the entry's process sent
  // to has more of that process's data waiting than the daemon keeps for one host, and clears
  // it once that has drained (or the host is gone). The process reads its own (false before
  // it has an entry); it sends nothing more through the daemon while the mark is set.
  void setPaced(std::uint8_t index, bool paced);
  bool isPaced() const;
  // 0 when the map holds the remote abonent as living (crc, when given, tells whether it is the
  // CRC), 4 when it does not, else why the map could not be read.
  std::uint32_t checkRemoteAbonent(const sAbonentID_t& id, bool* crc = nullptr);
  std::uint32_t getRemoteAbonentOffset(const sAbonentID_t& id) const;
  std::uint32_t getAbonentID(const sFederateID_t& federateId, sAbonentID_t& id);
  // Whether an entry, local or remote and in any state, names that federate: one that joined
  // and has since resigned, been lost or left. False also when the map cannot be read.
  bool namesFederate(const sFederateID_t& federateId);
  std::uint32_t getFederateHandle(sFederateID_t& federateId, const sAbonentID_t& id, bool includeDead);

  std::uint32_t setState(const sAbonentID_t& id, std::uint32_t state);
  std::uint32_t setFederate(const sAbonentID_t& id, const sFederateID_t& federateId);
  std::uint32_t changeFederateHandle(const sAbonentID_t& id, std::uint32_t federate);
  std::uint32_t removeAbonent(const sAbonentID_t& id);
  std::uint32_t modifyRemoteAbonents(const std::vector<sRemoteMapEntry_t>& entries);
  std::uint32_t addHost(std::uint32_t address);
  std::uint32_t removeHost(std::uint32_t address);
  std::uint32_t modifyAbonentsOnHost(std::uint32_t address, std::int32_t delta);
  std::uint32_t getHosts(std::vector<std::uint32_t>& addresses);
  std::uint32_t addFederation(std::uint32_t handle);
  std::uint32_t removeFederation(std::uint32_t handle);
  void cleanupFederations();
  std::uint32_t getFederations(std::vector<std::uint32_t>& handles);

  std::uint32_t getLocalAbonents(std::vector<sRemoteMapEntry_t>& entries);
  std::uint32_t getLocalAbonents(std::map<std::uint32_t, std::uint32_t>& abonents);
  std::uint32_t getRemoteAbonents(std::vector<sRemoteMapEntry_t>& entries);
  std::uint32_t getAllAbonents(std::vector<sRemoteMapEntry_t>& entries);
  std::uint32_t getAbonentsOnHost(std::uint32_t address, std::vector<sAbonentInfo_t>& infos);
  std::uint32_t getHostsInfo(std::map<std::uint32_t, sHostsInfo_t>& hosts);
  std::uint32_t getOwnFederation();

  // Wake-ups and signals.
  std::uint32_t signalNew(std::uint32_t index, bool* deadlocked);
  std::uint32_t waitForSignal(std::uint32_t timeout);
  // The same, but when ready(context) holds once the flag is cleared the wait ends at once
  // with 0: a wake-up given between the caller's last look and the clearing is not lost.
  // kWaitForever waits without a deadline.
  std::uint32_t waitForSignal(std::uint32_t timeout, bool (*ready)(void*), void* context);
  // The process took a message: its writers measure the dead-lock time-out from now. A thread
  // of the process asleep in a wait keeps its mark: it answers the next wake-up itself.
  void updateLastReadTime();
  std::uint32_t signalAbonent(TransportInstanceID target, std::uint32_t index, std::uint32_t mapType,
                              std::uint32_t value);
  std::uint32_t changeState(std::uint32_t index, std::uint32_t mapType, std::uint32_t value);
  void signalStateChange(std::uint32_t mapType, std::uint32_t value);
  // Reads one signal, waiting at most `timeout` microseconds (0: without a limit, looking for a
  // writer that died once a second; kWaitForever: only when woken); 1 when none came in time or
  // the message was not a signal.
  std::uint32_t waitForSignal(std::uint32_t& mapType, std::uint32_t& value, std::uint32_t timeout = 0);
  std::uint32_t connect_complete();
  void sigHandlerThread();
  static void* sigHandlerThreadWrapper(void* map);
  // The handler may be set or cleared while the signal thread runs; each call uses a copy.
  void setPDEXEventHandler(PDEXEventHandler handler);
  pthread_t getSigThread() const { return m_sigThread; }
  // The daemon watch of every process but the daemon (its thread sleeps until the daemon ends
  // or its entry changes); kickDaemonWatch makes it look at the daemon's entry again.
  void startDaemonWatch();
  void kickDaemonWatch();
  void stopDaemonWatch();
  bool hasSigThread() const { return m_sigThreadStarted; }

  // Clean-up, leaving, the daemon.
  void cleanup(bool attaching);
  void cleanupAbonent(std::uint32_t index);
  std::uint32_t periodicPDEXtask();
  // The daemon: whether it is the only process of its host. Decided under the write
  // transaction, against every entry whose process lives, reserved ones included; when it is
  // alone, its entry leaves the register in the same transaction, with the other hosts, their
  // abonents and the federations that only it vouched for. A process that attaches from then
  // on starts a new daemon instead of relying on this one, which is on its way out.
  bool retireIfAlone();
  // The daemon, leaving while others remain: the other hosts, their abonents and (unless a CRC
  // of this host lives) the federations go as they go when it dies, so that nobody here relies
  // on a route that leaves with it.
  void leaveOtherHosts();
  // Every process but the daemon: the daemon's death is noticed by nobody else, since its
  // housekeeping is what finds the dead. A registered daemon whose process has ended is
  // cleaned up here, which tells everybody.
  void watchDaemon();
  // The living daemon's process recorded in the map, 0 when none is registered.
  pid_t daemonProcess() const;
  static void* daemonWatchWrapper(void* map);
  void daemonWatch();
  // Whether a CRC registered on this host still lives.
  bool localCRCLives() const;
  std::uint32_t disconnect();
  std::uint32_t disconnectLocalAbonent(std::uint8_t index);
  bool checkPDEX() const;
  std::uint32_t launchPDEX();
  // How the start of the daemon that this process started last went (DS_NONE when it started
  // none), reading its report for up to waitMs when none has come yet; the reason for DS_IDLE
  // and DS_FAILED.
  eDaemonStart_t daemonStart(std::uint32_t waitMs, std::string& reason);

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
  // Whether the local entry's process keeps statistics (its flag in the shared file).
  bool keepsStatistics(std::uint32_t index) const;
  void getMCNetStats(std::uint32_t& messages, std::uint32_t& bytes) const;

 protected:
  // Points the section starts into a mapped file, from the capacities in its header; false
  // when they do not fit the fixed layout or the mapped bytes.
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

  // Internal result of an attach that found the file retired by its last abonent.
  static constexpr std::uint32_t kMapRetired = 0x100;

  sLocalEntry_t* entry(std::uint32_t index) const;
  sLocalEntry_t* ownEntry() const { return entry(m_ownID.local); }
  bool mapped() const { return m_file != nullptr; }
  std::uint32_t localCapacity() const { return m_header ? m_header->localCapacity : 0; }
  std::uint32_t remoteCapacity() const { return m_header ? m_header->remoteCapacity : 0; }
  sAbonentID_t localID(std::uint32_t index) const;
  // The process behind an entry: its recorded process id, else the process that claimed it.
  static pid_t entryProcess(const sLocalEntry_t& e);
  bool processLives(pid_t pid, const char* source) const;
  // Whether a local entry counts as a connected abonent: in use, not dead, its process alive.
  bool entryLives(const sLocalEntry_t& e, const char* source) const;
  // A daemon whose own entry is no longer its registration (it retired, or a later daemon has
  // the entry): what it still hears from the other hosts must not go into the map. Called
  // under the write transaction.
  bool retiredDaemonLocked() const;

  std::uint32_t attachOnce(std::uint32_t type);
  std::uint32_t attachHeld(std::uint32_t type);
  std::uint32_t mapWholeFile();
  // The hold on the map file: every abonent keeps a shared lock on it from before it maps the
  // file until it has left, so that whoever removes the file (the last one to leave, or the
  // sweeper of the last one to die) can tell that nobody uses it any more. holdFile gives
  // kMapRetired when the name is gone or names another file by the time the lock is had.
  std::uint32_t holdFile();
  // Whether the file held is the one mapped, and whether the name still names it.
  bool holdsMappedFile() const;
  bool namesHeldFile() const;
  // Whether no other process holds the file: the own hold then becomes exclusive.
  bool lastHolder();
  void releaseFile();
  void unmapFile();
  std::uint32_t begin(std::uint32_t type, std::uint32_t timeout, bool useTimeout);
  std::uint32_t complete();
  RWLock* mapLock() const { return reinterpret_cast<RWLock*>(&m_header->lock); }
  void setHolding(bool holding);

  // RWLockHolders: the read holds of this process are recorded in its own entry.
  void readTaken() override;
  void readReleased() override;
  std::uint32_t releaseDeadReaders() override;
  std::uint32_t livingReaders() override;

  // With the write transaction held: gives a dead entry its dead state; false when it has one.
  bool markDead(std::uint32_t index, std::uint32_t& newState);
  // What follows the marking of a dead entry, outside any transaction.
  void announceDead(std::uint32_t index, std::uint32_t newState);
  // Removes every other host and, unless a living CRC of this host knows them, the federations.
  // The pace marks go too: only the daemon that set them clears them.
  void dropOtherHosts();
  // With the write transaction held: every entry whose process died gets its dead state; the
  // living are counted and the header's count corrected. The marked indexes are appended.
  void sweepDeadLocked(std::vector<std::pair<std::uint32_t, std::uint32_t>>& marked, const char* source);
  // Ring names left by processes that died with their sweeper. removeDeadRings: those of a
  // local index whose process is found dead, under the write transaction (nobody can take the
  // index meanwhile). removeAbandonedRings: every ring whose owner no longer lives, when nobody
  // else uses the map (its last user leaves, or it is being made). A ring is removed only when
  // its header names that index and an owner that no longer lives, or it was never finished.
  void removeDeadRings(std::uint32_t index);
  void removeAbandonedRings();
  bool removeRingIfDead(const std::string& name, std::uint32_t index);
  // Whether every other host's map could hold one more abonent of this host: each holds the
  // living abonents of all hosts but its own in its remote entries, and a host holds at least
  // its daemon. Counted from this map, which holds what the other hosts told of themselves;
  // when one could not, its address and what it would hold. Called under the write transaction.
  bool othersHoldOneMoreLocked(std::uint32_t& host, std::uint32_t& wouldHold) const;
  std::uint32_t chooseEntry(std::uint32_t type, std::uint32_t& index);
  void claimEntry(std::uint32_t index);

  void removeHostLocked(std::uint32_t index, std::vector<std::uint32_t>& announced);
  void callPDEXHandler(const sSignalData_t& event);
  void callOwner(const sSignalData_t& event);
  // The signal ring of the entry's process; null when it cannot be had. quietWhenGone: a ring
  // whose name is not there is said at debug level only, and `gone` tells so.
  TransportQueue* signalRingFor(std::uint32_t index, TransportInstanceID target, bool quietWhenGone, bool& gone);
  // Waits a while for the entry to stop standing for the target (it leaves, dies, or the index
  // is taken by another); false when it still does.
  bool leavesSoon(std::uint32_t index, TransportInstanceID target) const;
  void dropSignalRing(std::uint32_t index);
  std::uint32_t putSignal(TransportQueue* ring, std::uint32_t mapType, std::uint32_t value);
  std::uint32_t launchPDEXLocked();
  std::uint32_t startPDEX(pid_t& daemonPid);
  void stopSignalThread();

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
  std::unique_ptr<TransportQueue> m_signalRing;
  std::unique_ptr<TransportQueue> m_signalRings[kMapLocalCapacity];
  pthread_t m_sigThread{};
  bool m_sigThreadStarted = false;
  // Set before the owner stops the signal thread: the thread then ends without leaving the
  // map, which the owner does once the rings' names are gone.
  std::atomic<bool> m_stopRequested{false};
  pthread_mutex_t m_mutex;  // recursive, process-local
  bool m_threadStarted = false;
  pthread_t m_watchThread{};
  bool m_watchStarted = false;
  std::atomic<bool> m_watchStop{false};
  // The eventfd that wakes the daemon watch; the signal thread kicks it too, so it is closed
  // only once both threads have ended.
  std::atomic<int> m_watchEvent{-1};
  pthread_key_t m_transactionKey;
  bool m_keyCreated = false;
  AddressMapOwner* m_owner;
  Logger* m_logger;
  zorv::ResourceManager* m_resources;
  TransportSettings m_settings;
  bool m_created = false;
  std::string m_refusal;
  int m_holdFd = -1;
  std::uint64_t m_holdDevice = 0;
  std::uint64_t m_holdInode = 0;
  // Whether this process is an abonent of the mapped file: set by create and attach, cleared
  // when it leaves. The mapping itself stays until destruction, since other threads of the
  // process may still look at it.
  std::atomic<bool> m_attached{false};
  bool m_entryClaimed = false;
  // The daemon this process started, and what it told of its start.
  DaemonLaunch m_launch;
  mutable std::mutex m_pdexHandlerMutex;
  PDEXEventHandler m_pdexHandler;
  // The daemon's own network counts: its streams' threads count at once.
  mutable std::mutex m_netStatsMutex;
  sNetStatSlot_t m_netSent[kStatSlots] = {};
  sNetStatSlot_t m_netRecv[kStatSlots] = {};
  std::uint32_t m_mcMessages = 0;
  std::uint32_t m_mcBytes = 0;
};

}  // namespace libtransport
