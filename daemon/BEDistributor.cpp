/*
 * Moves the daemon's NetMsg datagrams over UDP, BEDistributor to and from single hosts and
 * BEMDistributor to and from multicast groups. Sending goes through a PacketSender tied to one
 * socket, while receiving names the socket on each call to a PacketReceiver. Once started, a
 * class's receiver thread loops over its own receive() and hands each datagram to a RcvMsgDisp
 * local to that thread. Both loops run while bExecute holds, and both destructors clear it before
 * they join their thread and release the sockets.
 */
#include "daemon/BEDistributor.h"

#include <cstring>

#include "daemon/DaemonHost.h"
#include "daemon/LogLimiter.h"
#include "daemon/NetMsg.h"
#include "daemon/PdexGlobals.h"
#include "daemon/PdexSettings.h"
#include "daemon/RcvMsgDisp.h"
#include "transport/TransportUtilities.h"
#include "zorv/strings/pdex_strings.h"

namespace pdex {

namespace txt = zorv::txt::pdex;
using libtransport::addressToString;

// The port follows from the transport. The sender keeps a raw pointer to the socket, so the socket
// is made first and must outlive it.
BEDistributor::BEDistributor(Logger* logger, zorv::ResourceManager* resources, std::uint32_t ownAddress,
                             libtransport::eNetTransport_t transport)
    : m_logger(logger), m_resources(resources), m_transport(transport), m_ownAddress(ownAddress) {
  m_socket.reset(new UDPSocket(logger, resources, ownAddress, static_cast<std::uint16_t>(getPortNumber(transport)),
                               getUdpReadWriteTimeout()));
  m_socket->setOptions(transport);
  m_sender.reset(new PacketSender(logger, resources, m_socket.get()));
  m_receiver.reset(new PacketReceiver(logger, resources));
}

BEDistributor::~BEDistributor() {
  bExecute = false;
  // Waits until the loop has left its last receive and dispatch, since that thread uses the
  // receiver and the socket released below. Without a started thread the handle was never set and
  // must not be joined.
  if (m_receiverStarted) pthread_join(m_receiverThread, nullptr);
  m_sender.reset();
  m_receiver.reset();
  m_socket.reset();
}

std::uint32_t BEDistributor::send(std::uint32_t host, NetMsg* msg) { return m_sender->send(host, msg); }

std::uint32_t BEDistributor::send(std::uint32_t host, NetMsg* msg, bool mayHold) {
  return m_sender->send(host, msg, mayHold);
}

std::uint32_t BEDistributor::flush() { return m_sender->flush(); }

// A failing host does not stop the rest: with three hosts and the second failing, all three are
// tried and the result is 6. The host's own code is lost in that 6, and an empty list gives 0.
std::uint32_t BEDistributor::send(const std::vector<std::uint32_t>* hosts, NetMsg* msg) {
  std::uint32_t result = 0;
  for (std::uint32_t host : *hosts)
    if (send(host, msg) != 0) result = 6;
  return result;
}

std::uint32_t BEDistributor::receive(std::uint32_t* sender, NetMsg* msg, int waitMs, int wakeFd) {
  return m_receiver->receive(m_socket.get(), sender, msg, waitMs, wakeFd);
}

bool BEDistributor::startReceiverThread() {
  // The thread gets a bare this, so the object must stay alive until the destructor's join. Start
  // it at most once, because there is one handle to join. pthread_create returns its error code
  // instead of setting errno, hence strerror(rc) below.
  const int rc = pthread_create(&m_receiverThread, nullptr, &BEDistributor::receiverThreadProcWrapper, this);
  if (rc != 0) {
    if (m_logger)
      m_logger->logMessage("pdex.BEDistributor.startReceiverThread", Logger::SEVERITY_UNCONDITIONAL, m_resources,
                           txt::BE_RECEIVER_NOT_STARTED, m_transport == libtransport::UDP_LL ? "LOW_LATENCY" : "BULK",
                           std::strerror(rc));
    return false;
  }
  m_receiverStarted = true;
  return true;
}

void* BEDistributor::receiverThreadProcWrapper(void* self) {
  static_cast<BEDistributor*>(self)->receiverThreadProc();
  return nullptr;
}

void BEDistributor::receiverThreadProc() {
  static const char* const kSrc = "pdex.BEDistributor.receiverThreadProc";
  // The dispatcher owns the message that receive() fills, which is why handleNetwork() is not
  // passed one. It lives on this thread's stack and is reused for each datagram.
  RcvMsgDisp dispatcher(m_logger, m_resources, m_transport, getCrcIP());
  const std::uint32_t queue = m_transport == libtransport::UDP_LL ? 0 : 1;
  while (bExecute) {
    std::uint32_t sender = 0;
    NetMsg* msg = dispatcher.getReceiveMessage();
    // Idle, it sleeps until a datagram comes or the daemon stops.
    const std::uint32_t rc = receive(&sender, msg, bExecute.idleWaitMs(), bExecute.descriptor());
    // Code 4 brings no message and is not logged; the loop just tests bExecute again.
    if (rc == 4) continue;
    if (rc != 0) {
      logLimited(m_logger, kSrc, Logger::SEVERITY_ERROR, m_resources, sender, txt::BE_RECEIVE_FAILED, rc);
      continue;
    }
    // Counted before dispatch, so a datagram whose handling fails is still in the statistics. The
    // queue is 0 for UDP_LL and 1 for any other transport.
    if (g_host) g_host->updateNetRecvStats(msg->getNetMsgLength(), queue, libtransport::DT_BEST_EFFORT);
    const std::uint32_t handled = dispatcher.handleNetwork(sender, {m_ownAddress, false}, nullptr);
    if (handled != 0)
      logLimited(m_logger, kSrc, Logger::SEVERITY_ERROR, m_resources, sender, txt::BE_MESSAGE_FAILED, handled);
  }
}

// Sending and receiving have separate sockets on the same port. The sending one is given the
// daemon's own address, the receiving one 0; groups are joined later on the receiving socket.
BEMDistributor::BEMDistributor(Logger* logger, zorv::ResourceManager* resources, std::uint32_t ownAddress,
                               libtransport::eNetTransport_t transport)
    : m_ownAddress(ownAddress),
      m_port(static_cast<std::uint16_t>(getPortNumber(transport))),
      m_logger(logger),
      m_resources(resources) {
  m_sendSocket.reset(new UDPMSocket(logger, resources, ownAddress, m_port, true, 0));
  m_sendSocket->setOptions(transport);
  m_sender.reset(new PacketSender(logger, resources, m_sendSocket.get()));
  m_receiver.reset(new PacketReceiver(logger, resources));
  m_receiveSocket.reset(new UDPMSocket(logger, resources, 0, m_port, false, 0));
  m_receiveSocket->setOptions(transport);
}

BEMDistributor::~BEMDistributor() {
  bExecute = false;
  // As in BEDistributor, the join comes first because the running thread still reads from the
  // receiving socket.
  if (m_receiverStarted) pthread_join(m_receiverThread, nullptr);
  m_receiveSocket.reset();
  m_receiver.reset();
  m_sender.reset();
  m_sendSocket.reset();
}

std::uint32_t BEMDistributor::send(std::uint32_t group, NetMsg* msg) { return m_sender->send(group, msg); }

// Membership concerns only the receiving socket, as sending to a multicast group does not require
// joining it. Any socket failure is logged and becomes 6.
std::uint32_t BEMDistributor::joinGroup(std::uint32_t group) {
  if (m_receiveSocket->joinGroup(group, m_ownAddress) == SE_SUCCESS) return 0;
  if (m_logger)
    m_logger->logMessage("pdex.BEMDistributor.joinGroup", Logger::SEVERITY_UNCONDITIONAL, m_resources,
                         txt::GROUP_NOT_JOINED, addressToString(group).c_str());
  return 6;
}

std::uint32_t BEMDistributor::leaveGroup(std::uint32_t group) {
  if (m_receiveSocket->leaveGroup(group, m_ownAddress) == SE_SUCCESS) return 0;
  if (m_logger)
    m_logger->logMessage("pdex.BEMDistributor.leaveGroup", Logger::SEVERITY_UNCONDITIONAL, m_resources,
                         txt::GROUP_NOT_LEFT, addressToString(group).c_str());
  return 6;
}

// Leaves the group of the last good datagram in m_lastGroup for the dispatch that follows. A
// length of 6 gives group 0, a length of 8 is the first that holds the word. On failure the
// earlier group stays, so read it only after a 0 result and from the receiving thread.
std::uint32_t BEMDistributor::receive(std::uint32_t* sender, NetMsg* msg, int waitMs, int wakeFd) {
  const std::uint32_t rc = m_receiver->receive(m_receiveSocket.get(), sender, msg, waitMs, wakeFd);
  // The group word sits behind the length word; a datagram too short to hold it names none.
  if (rc == 0) m_lastGroup = msg->getNetMsgLength() >= 8 ? msg->getGroupAddress() : 0;
  return rc;
}

bool BEMDistributor::startReceiverThread() {
  const int rc = pthread_create(&m_receiverThread, nullptr, &BEMDistributor::receiverThreadProcWrapper, this);
  if (rc != 0) {
    if (m_logger)
      m_logger->logMessage("pdex.BEMDistributor.startReceiverThread", Logger::SEVERITY_UNCONDITIONAL, m_resources,
                           txt::MC_RECEIVER_NOT_STARTED, std::strerror(rc));
    return false;
  }
  m_receiverStarted = true;
  return true;
}

void* BEMDistributor::receiverThreadProcWrapper(void* self) {
  static_cast<BEMDistributor*>(self)->receiverThreadProc();
  return nullptr;
}

void BEMDistributor::receiverThreadProc() {
  static const char* const kSrc = "pdex.BEMDistributor.receiverThreadProc";
  RcvMsgDisp dispatcher(m_logger, m_resources, libtransport::UDP_M, getCrcIP());
  while (bExecute) {
    std::uint32_t sender = 0;
    const std::uint32_t rc =
        receive(&sender, dispatcher.getReceiveMessage(), bExecute.idleWaitMs(), bExecute.descriptor());
    if (rc == 4) continue;
    if (rc != 0) {
      logLimited(m_logger, kSrc, Logger::SEVERITY_ERROR, m_resources, sender, txt::MC_RECEIVE_FAILED, rc);
      continue;
    }
    // The destination is the group the datagram names, with the flag true, where BEDistributor
    // passes its own address and false.
    const std::uint32_t handled = dispatcher.handleNetwork(sender, {m_lastGroup, true}, nullptr);
    if (handled != 0)
      logLimited(m_logger, kSrc, Logger::SEVERITY_ERROR, m_resources, sender, txt::MC_MESSAGE_FAILED, handled);
  }
}

}  // namespace pdex
