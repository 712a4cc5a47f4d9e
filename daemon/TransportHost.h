#pragma once
// The daemon's host as it really is: the address map and rings of the daemon's own
// transport. The program points pdex::g_host at one of these once its transport runs.
#include <cstdint>
#include <vector>

#include "daemon/DaemonHost.h"

namespace libtransport {
class AddressMap;
class RTITransport;
}  // namespace libtransport

namespace pdex {

// Neither the transport nor its map is owned.
class TransportHost : public DaemonHost {
 public:
  TransportHost(libtransport::RTITransport* transport, libtransport::AddressMap* map);

  std::uint32_t addHost(std::uint32_t address) override;
  std::uint32_t removeHost(std::uint32_t address) override;
  std::uint32_t getHosts(std::vector<std::uint32_t>* addresses) override;
  std::uint32_t getAllAbonents(std::vector<libtransport::sRemoteMapEntry_t>* entries) override;
  std::uint32_t getLocalAbonents(std::vector<libtransport::sRemoteMapEntry_t>* entries) override;
  std::uint32_t getFederations(std::vector<std::uint32_t>* handles) override;
  std::uint32_t modifyRemoteAbonents(const std::vector<libtransport::sRemoteMapEntry_t>& entries) override;
  std::uint32_t setState(const libtransport::sAbonentID_t& id, std::uint32_t state) override;
  std::uint32_t addFederation(std::uint32_t handle) override;
  std::uint32_t removeFederation(std::uint32_t handle) override;
  bool isCRCRegistered() override;
  std::uint32_t getOwnAddress() override;
  void updateNetSentStats(std::uint32_t length, std::uint32_t queueType, std::uint32_t delivery) override;
  void updateNetRecvStats(std::uint32_t length, std::uint32_t queueType, std::uint32_t delivery) override;
  std::uint32_t putMessage(const void* data, std::uint32_t length,
                           const std::vector<libtransport::sAbonentID_t>* recipients,
                           libtransport::eDeliveryType_t delivery, libtransport::eQueueType_t queue,
                           std::uint32_t timeoutUs, const libtransport::sAbonentID_t& sender) override;
  std::uint32_t getMaxLength() override;

  // The daemon's own rings and a few more map queries, for the routing.
  std::uint32_t waitForMessage(std::uint32_t timeoutUs, std::uint32_t& queueType) override;
  bool hasPending() override;
  std::uint32_t pendingIn(std::uint32_t queueType) override;
  void interruptWait() override;
  std::uint32_t getMessage(void* buffer, std::uint32_t size, std::uint32_t& length, std::uint32_t& delivery,
                           libtransport::sAbonentID_t& sender, std::uint32_t queueType, std::uint32_t timeoutUs,
                           std::uint32_t& needed) override;
  std::uint32_t getFederateHandle(libtransport::sFederateID_t& federate, const libtransport::sAbonentID_t& id) override;
  std::uint32_t getNLocalAbonents() override;
  bool leaveIfAlone() override;
  void updateMCStats(std::uint8_t local, std::uint32_t length) override;
  void setPaced(std::uint8_t local, bool paced) override;

 private:
  libtransport::RTITransport* m_transport;
  libtransport::AddressMap* m_map;
};

}  // namespace pdex
