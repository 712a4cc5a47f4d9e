#pragma once
// The one interface through which a process uses the shared-memory transport: the host
// daemon, each LRC and the CRC start it by their abonent type, send to other abonents by
// abonent id or federate handle, read their own rings, and follow the address map's events.
// Results are the transport's codes (eReturnCode_t).
#include <pthread.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "transport/TransportTypes.h"

class Logger;
namespace zorv {
class ConfigurationManager;
}

namespace libtransport {

class AddressMap;
class RTITransportImpl;

// What the status query tells of one attached ring of a local abonent.
struct sQueueStatus_t {
  std::uint32_t queueType = 0;
  std::uint32_t maxLength = 0;
  std::uint32_t freeBytes = 0;
  std::uint32_t pending = 0;
  std::uint32_t reads = 0;
};

// Told of address-map events that concern the process: the abonent, its federate identity,
// and the context given with the handler. Called on the signal thread; must not block long.
using TransportEventHandler = void (*)(const sAbonentID_t& abonent, const sFederateID_t& federate, void* context);

class RTITransport {
 public:
  // Neither is owned; both must outlive the transport.
  RTITransport(Logger* logger, zorv::ConfigurationManager* configuration);
  // Leaves the map and removes the own rings; every process but the daemon then pauses a
  // second, so that the others see it gone before it could come back.
  ~RTITransport();
  RTITransport(const RTITransport&) = delete;
  RTITransport& operator=(const RTITransport&) = delete;

  // Starts the transport as an abonent of that type (64 LRC, 65 daemon, 66 CRC, 67 other).
  // An LRC and an "other" then wait for a CRC and return 9 when none comes in time; the
  // transport stays usable then.
  std::uint32_t init(std::uint32_t type);
  // After init failed: the first error it logged, the reason a user should read (the log has
  // every record); empty when it logged none.
  const std::string& startFailure() const { return m_startFailure; }

  // Sending. A time-out is the ring's, in microseconds; the unset sender stands for this
  // process. Single sends make one attempt (1 busy and 5 no room reach the caller); list
  // sends deliver each recipient once and never report 1 or 5. A single send to an abonent of
  // another host that the map does not hold as living returns 4 and sends nothing. A message
  // for another host (not only for the CRC there) from a sender its daemon has paced waits
  // first until the daemon lets the sender go, at most the time-out (a second at most) times
  // the send attempts; when it is not let go by then, nothing of it goes and the send returns
  // 11.
  std::uint32_t putMessage(const void* data, std::uint32_t length, const sAbonentID_t& abonentId,
                           std::uint32_t delivery, std::uint32_t queueType, std::uint32_t timeout,
                           const sAbonentID_t& sender = sDefAbonentID);
  std::uint32_t putMessage(const void* data, std::uint32_t length, std::uint32_t federate, std::uint32_t federation,
                           std::uint32_t delivery, std::uint32_t queueType, std::uint32_t timeout);
  std::uint32_t putMessage(const void* data, std::uint32_t length, const std::vector<sAbonentID_t>& abonentIds,
                           std::uint32_t delivery, std::uint32_t queueType, std::uint32_t timeout,
                           const sAbonentID_t& sender = sDefAbonentID);
  std::uint32_t putMessage(const void* data, std::uint32_t length, const std::vector<std::uint32_t>& federates,
                           std::uint32_t federation, std::uint32_t delivery, std::uint32_t queueType,
                           std::uint32_t timeout);

  // While a thread holds one, its sends do not wait for the process's pace: the thread that
  // reads for the process holds one while it handles what it read, since what it sends then
  // answers what came in, and while it waited nothing would be read.
  class PaceExemption {
   public:
    PaceExemption();
    ~PaceExemption();
    PaceExemption(const PaceExemption&) = delete;
    PaceExemption& operator=(const PaceExemption&) = delete;
  };

  // Receiving from the own rings (queue 0 low latency, 1 bulk, 2 the daemon's control ring).
  // getMessage copies; on 5 the message stays and needed tells its length.
  std::uint32_t getMessage(void* buffer, std::uint32_t size, std::uint32_t& length, std::uint32_t& delivery,
                           sAbonentID_t& sender, std::uint32_t queueType, std::uint32_t timeout,
                           std::uint32_t& needed);
  // Zero-copy: the message stays in the ring until completeTransaction of that queue.
  std::uint32_t getMessagePtr(unsigned char*& data, std::uint32_t& length, sAbonentID_t& sender,
                              std::uint32_t queueType, std::uint32_t timeout);
  std::uint32_t completeTransaction(std::uint32_t queueType);
  // The process took a message it had read before (a federate's queued callback): its writers
  // count it as reading, as they do for a message taken from the rings.
  void noteTaken();
  // Waits up to timeout microseconds (at most a second; kWaitForever: until a message comes or
  // the wait is interrupted) for a message in any own ring; 0 with the ring's queue type, 1 on
  // time-out, 3 when not connected.
  std::uint32_t waitForMessage(std::uint32_t timeout, std::uint32_t& queueType);
  // Ends a wait of this process in waitForMessage at once with 1, or the next wait when none
  // is under way: a reader told to stop need not wake every few milliseconds to find out.
  void interruptWait();

  // Identity and bookkeeping.
  sAbonentID_t whoAmI() const;
  std::uint32_t getAbonentID(const sFederateID_t& federateId, sAbonentID_t& abonentId);
  std::uint32_t getFederateHandle(sFederateID_t& federateId, const sAbonentID_t& abonentId);
  std::uint32_t getLocalAbonents(std::map<std::uint32_t, std::uint32_t>& abonents);
  std::uint32_t getNhosts() const;
  AddressMap* getAddressMapPtr() const;
  pthread_t getSigThread() const;
  // How the start of the host daemon that this transport started went (an eDaemonStart_t;
  // DS_NONE when it started none, a daemon being there already), looking up to waitMs for its
  // report when none has come yet; the reason for DS_IDLE and DS_FAILED. After init failed
  // with 6, or a wait for a CRC ended early with it, DS_FAILED says why.
  std::uint32_t getDaemonStart(std::uint32_t waitMs, std::string& reason);
  // When init returned 8 (RC_TABLE_FULL), the limit that left no place for this process in
  // the address maps, as its line says; empty otherwise.
  std::string getRefusal() const;
  void setTransportEventHandler(TransportEventHandler handler, void* context);

  // The own entry (LRC): connected to the CRC, disconnected, joined, resigned. disconnected
  // also takes back a mark of loss that the CRC set, so that the entry can be answered again.
  std::uint32_t connected();
  std::uint32_t disconnected();
  std::uint32_t federateJoined(const sFederateID_t& federateId, const sAbonentID_t& abonentId = sDefAbonentID);
  std::uint32_t federateResigned();
  // Entries of others (daemon, CRC).
  std::uint32_t federateResigned(const sFederateID_t& federateId);
  std::uint32_t disconnected(const sAbonentID_t& abonentId);
  std::uint32_t abonentRemoved(const sAbonentID_t& abonentId);
  std::uint32_t federationCreated(std::uint32_t handle);
  std::uint32_t federationDestroyed(std::uint32_t handle);
  std::uint32_t changeAllFederateIDs(std::uint32_t federation,
                                     const std::vector<std::pair<sAbonentID_t, std::uint32_t>>& pairs);

  // Status.
  std::uint32_t getMaxLength(std::uint32_t direction, std::uint32_t queueType);
  std::uint32_t getDropped(std::uint32_t queueType);
  std::uint32_t getPending(std::uint32_t queueType);
  std::uint32_t getLocalAbonentQueuesStatus(const sAbonentID_t& abonentId, std::vector<sQueueStatus_t>& statuses);

 private:
  std::uint32_t start(std::uint32_t type);

  RTITransportImpl* m_impl;
  std::string m_startFailure;
};

}  // namespace libtransport
