#pragma once
// Best-effort distribution between daemons: UDP unicast for one net transport (2 low
// latency, 3 bulk), and UDP multicast (4), which also joins and leaves groups. Each owns its
// sockets, a datagram sender and receiver, and one receiver thread that hands every whole
// message to a receive dispatcher.
#include <pthread.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "daemon/Distributor.h"
#include "daemon/MCGroupManager.h"
#include "daemon/PacketReceiver.h"
#include "daemon/PacketSender.h"
#include "daemon/UDPSocket.h"
#include "runtime/Logger.h"
#include "transport/TransportTypes.h"

namespace zorv {
class ResourceManager;
}

namespace pdex {

class BEDistributor : public Distributor {
 public:
  BEDistributor(Logger* logger, zorv::ResourceManager* resources, std::uint32_t ownAddress,
                libtransport::eNetTransport_t transport);
  ~BEDistributor() override;

  // The sender's answer: 0 or 6.
  std::uint32_t send(std::uint32_t host, NetMsg* msg) override;
  // With mayHold a short datagram may be kept to go out with the next ones (see PacketSender):
  // the caller calls flush when it has no more.
  std::uint32_t send(std::uint32_t host, NetMsg* msg, bool mayHold);
  std::uint32_t flush();
  // Every host in list order, also after a failure; 6 if any send failed.
  std::uint32_t send(const std::vector<std::uint32_t>* hosts, NetMsg* msg);
  // The receiver's answer on this distributor's socket: 0, 4 or 6. With nothing there it waits
  // up to waitMs (-1 without limit), or until wakeFd is readable.
  std::uint32_t receive(std::uint32_t* sender, NetMsg* msg, int waitMs = 1000, int wakeFd = -1);
  bool startReceiverThread();

  libtransport::eNetTransport_t getTransport() const { return m_transport; }
  UDPSocket& socket() { return *m_socket; }
  PacketSender& sender() { return *m_sender; }

 private:
  static void* receiverThreadProcWrapper(void* self);
  void receiverThreadProc();

  Logger* m_logger;
  zorv::ResourceManager* m_resources;
  libtransport::eNetTransport_t m_transport;
  std::uint32_t m_ownAddress;
  pthread_t m_receiverThread = 0;
  bool m_receiverStarted = false;
  std::unique_ptr<UDPSocket> m_socket;
  std::unique_ptr<PacketSender> m_sender;
  std::unique_ptr<PacketReceiver> m_receiver;
};

class BEMDistributor : public Distributor, public MCGroupManager {
 public:
  BEMDistributor(Logger* logger, zorv::ResourceManager* resources, std::uint32_t ownAddress,
                 libtransport::eNetTransport_t transport);
  ~BEMDistributor() override;

  // To a group (or a host) from the sending socket: 0 or 6.
  std::uint32_t send(std::uint32_t group, NetMsg* msg) override;
  std::uint32_t joinGroup(std::uint32_t group) override;
  std::uint32_t leaveGroup(std::uint32_t group) override;
  // The receiver's answer on the receiving socket, waiting as BEDistributor::receive does; on 0
  // the last group is the message's.
  virtual std::uint32_t receive(std::uint32_t* sender, NetMsg* msg, int waitMs = 1000, int wakeFd = -1);
  bool startReceiverThread();

  std::uint32_t getLastGroup() const { return m_lastGroup; }
  UDPMSocket& sendingSocket() { return *m_sendSocket; }
  UDPMSocket& receivingSocket() { return *m_receiveSocket; }

 private:
  static void* receiverThreadProcWrapper(void* self);
  void receiverThreadProc();

  std::uint32_t m_ownAddress;
  std::uint16_t m_port;
  Logger* m_logger;
  zorv::ResourceManager* m_resources;
  std::unique_ptr<UDPMSocket> m_sendSocket;
  std::unique_ptr<UDPMSocket> m_receiveSocket;
  std::uint32_t m_lastGroup = 0;
  pthread_t m_receiverThread = 0;
  bool m_receiverStarted = false;
  std::unique_ptr<PacketSender> m_sender;
  std::unique_ptr<PacketReceiver> m_receiver;
};

}  // namespace pdex
