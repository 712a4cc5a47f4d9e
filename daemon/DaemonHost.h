#pragma once
// What the daemon's network side needs of its own host: the address map (hosts, abonents,
// federations, traffic counters) and the rings of the local abonents. The daemon reaches it
// through pdex::g_host; the program wires it to its transport, tests to a stand-in.
#include <cstdint>
#include <vector>

#include "transport/AddressMapLayout.h"
#include "transport/TransportTypes.h"

namespace pdex {

class DaemonHost {
 public:
  virtual ~DaemonHost() = default;

  // Address map; results are the transport's codes.
  virtual std::uint32_t addHost(std::uint32_t address) = 0;
  virtual std::uint32_t removeHost(std::uint32_t address) = 0;
  virtual std::uint32_t getHosts(std::vector<std::uint32_t>* addresses) = 0;
  virtual std::uint32_t getAllAbonents(std::vector<libtransport::sRemoteMapEntry_t>* entries) = 0;
  virtual std::uint32_t getLocalAbonents(std::vector<libtransport::sRemoteMapEntry_t>* entries) = 0;
  virtual std::uint32_t getFederations(std::vector<std::uint32_t>* handles) = 0;
  virtual std::uint32_t modifyRemoteAbonents(const std::vector<libtransport::sRemoteMapEntry_t>& entries) = 0;
  virtual std::uint32_t setState(const libtransport::sAbonentID_t& id, std::uint32_t state) = 0;
  virtual std::uint32_t addFederation(std::uint32_t handle) = 0;
  virtual std::uint32_t removeFederation(std::uint32_t handle) = 0;
  // Whether the map records a CRC on this host.
  virtual bool isCRCRegistered() = 0;
  // The address the map records for this host.
  virtual std::uint32_t getOwnAddress() = 0;
  virtual void updateNetSentStats(std::uint32_t length, std::uint32_t queueType, std::uint32_t delivery) = 0;
  virtual void updateNetRecvStats(std::uint32_t length, std::uint32_t queueType, std::uint32_t delivery) = 0;

  // Local rings: puts RTI bytes into the rings of the listed local abonents.
  virtual std::uint32_t putMessage(const void* data, std::uint32_t length,
                                   const std::vector<libtransport::sAbonentID_t>* recipients,
                                   libtransport::eDeliveryType_t delivery, libtransport::eQueueType_t queue,
                                   std::uint32_t timeoutUs, const libtransport::sAbonentID_t& sender) = 0;
  // The largest message the own rings take.
  virtual std::uint32_t getMaxLength() = 0;

  // The daemon's own rings, as the reader thread takes messages from them: waits up to
  // timeoutUs for a message in any ring (0 with its queue type, 1 time-out, 3 not connected);
  // copies the next message of a ring (5 with `needed` when the buffer is too small).
  virtual std::uint32_t waitForMessage(std::uint32_t timeoutUs, std::uint32_t& queueType) = 0;
  // Whether a message waits in any of the daemon's own rings, looked at without waiting.
  virtual bool hasPending() { return false; }
  // Messages written into one of the daemon's own rings and not yet taken out of it.
  virtual std::uint32_t pendingIn(std::uint32_t /*queueType*/) { return 0; }
  // Ends the reader's wait in waitForMessage at once (or its next wait).
  virtual void interruptWait() {}
  virtual std::uint32_t getMessage(void* buffer, std::uint32_t size, std::uint32_t& length, std::uint32_t& delivery,
                                   libtransport::sAbonentID_t& sender, std::uint32_t queueType, std::uint32_t timeoutUs,
                                   std::uint32_t& needed) = 0;
  // Federate and federation of a living entry; a transport code.
  virtual std::uint32_t getFederateHandle(libtransport::sFederateID_t& federate, const libtransport::sAbonentID_t& id) = 0;
  // Processes attached to this host's map, the daemon included.
  virtual std::uint32_t getNLocalAbonents() = 0;
  // Whether the daemon is the last process of its host; when it is, it has left the host's
  // register in the same step, so that a process coming from now on starts a new daemon.
  virtual bool leaveIfAlone() { return getNLocalAbonents() == 1; }
  // Multicast traffic of a local abonent.
  virtual void updateMCStats(std::uint8_t local, std::uint32_t length) = 0;
  // Holds a local abonent back from sending through the daemon (its pace mark in the map), or
  // lets it go on.
  virtual void setPaced(std::uint8_t /*local*/, bool /*paced*/) {}
};

}  // namespace pdex
