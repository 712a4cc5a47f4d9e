#pragma once
// Reliable distribution between daemons over TCP, one distributor per net transport (0 low
// latency, 1 bulk): listens for daemons that connect, connects to daemons it is told about,
// performs the init handshake, receives frames on a receiver thread and sends one message to
// one or many hosts without letting one slow host block the others.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/Distributor.h"
#include "daemon/NetMsg.h"
#include "daemon/SendOrder.h"
#include "daemon/WakeEvent.h"
#include "runtime/Logger.h"
#include "transport/TransportTypes.h"

namespace zorv {
class ResourceManager;
}

namespace pdex {

class RcvMsgDisp;
class TCPStream;
class TCPSocket;

class RUDistributor : public Distributor {
 public:
  RUDistributor(Logger* logger, zorv::ResourceManager* resources, std::uint32_t crcAddress,
                std::uint32_t ownAddress, libtransport::eNetTransport_t transport);
  ~RUDistributor() override;

  std::uint32_t send(std::uint32_t host, NetMsg* msg) override;
  std::uint32_t send(const std::vector<std::uint32_t>* hosts, NetMsg* msg);
  // With mayHold the frames may be kept in their streams to go out with the next ones in one
  // system call: the caller sends more at once and calls flushHeld when it has no more.
  std::uint32_t sendBlMessage(std::map<std::uint32_t, std::vector<std::uint8_t>>* recipients, BlMsg* msg,
                              std::uint8_t sender, std::uint32_t count, bool mayHold = false);
  // Sends the frames kept in streams, as a send does (a stalled host is given up the same way).
  std::uint32_t flushHeld();
  // Frames for the CRC's host that wait until their sender's frames to other hosts are
  // acknowledged (SendOrder.h): whether any wait; sending, in order, those whose wait is over
  // (true while any still waits).
  bool holdsWaiting() const { return m_waitingCount.load(std::memory_order_acquire) != 0; }
  bool releaseWaiting();

  // Binds the listening socket and starts the listening thread; 0, or 7. Once it returns, a
  // daemon told of this host can connect: the daemon listens on both ports before it makes
  // itself known to anyone. A socket that cannot be made is logged, and the distributor then
  // accepts nobody.
  std::uint32_t listen();
  // Listens (when listen was not called yet), then connects to the CRC's host; 0, or 7.
  std::uint32_t init();
  bool startReceiverThread();
  // 0, or 6.
  std::uint32_t addPeer(std::uint32_t host);
  // The stream failed: it is marked and its host leaves the map. True when it was the link to
  // the CRC's host, whose loss stops the daemon.
  bool handlePeerDisconnected(TCPStream* stream);
  void replicateAddressMap(std::uint32_t host);
  // This host's own abonents to the given peers (all of them in as many messages as needed).
  void announceLocalAbonents(const std::vector<std::uint32_t>& hosts);
  // Monitoring requests addressed to this daemon; answered by the monitoring service.
  std::uint32_t dispatchMonMessage(const void* data, std::uint32_t length, const libtransport::sAbonentID_t& requester);

  const std::string& getName() const { return m_name; }
  libtransport::eNetTransport_t getTransport() const { return m_transport; }
  std::uint16_t getPort() const { return m_port; }

 private:
  struct SimpleMsgCollection;
  struct BlMsgCollection;
  struct FlushCollection;
  template <typename Collection>
  std::uint32_t sendMessage(std::vector<std::uint32_t> hosts, Collection& collection, bool mayHold = false);
  // The same with m_mutex held.
  template <typename Collection>
  std::uint32_t sendMessageLocked(std::vector<std::uint32_t> hosts, Collection& collection, bool mayHold);
  // The order of a sender's frames across hosts (RUDistributorOrder.cpp), all with m_mutex held:
  // whether this distributor keeps it; a frame of sender that went to host on stream; when the
  // copy of a ring message for the CRC's host must wait, the copy taken into the waiting line
  // (true); the marks of a sender not yet acknowledged; one frame to one host; flushHeld.
  bool ordersSends() const;
  void noteSentLocked(std::uint8_t sender, std::uint32_t host, TCPStream* stream);
  bool takeWaitingCopyLocked(std::map<std::uint32_t, std::vector<std::uint8_t>>* recipients, BlMsg* msg,
                             std::uint8_t sender, std::uint32_t count);
  std::vector<SendOrder::Mark> unacknowledgedLocked(std::uint8_t sender);
  bool acknowledgedLocked(const SendOrder::Mark& mark);
  std::uint32_t sendOneLocked(std::uint32_t host, NetMsg* msg);
  std::uint32_t flushHeldLocked();
  // The receiving side: whether frames from peer come only after what is readable on the other
  // streams, and taking that (the frame already read from `from` waits in spare meanwhile).
  bool takesOthersFirst(std::uint32_t peer) const;
  void takeOthersFirst(TCPStream* from, RcvMsgDisp& dispatcher, NetMsg& spare, std::vector<std::uint32_t>& peers);
  // Handles the frame a receive brought (rc 0) and every one complete after it in the stream's
  // buffer; the stream's last result (22 when it has nothing more, or why it stopped).
  std::uint32_t takeFrames(TCPStream* s, std::uint32_t rc, RcvMsgDisp& dispatcher, std::vector<std::uint32_t>& peers);
  // Streams that keep frames keep a reference of ours until the frames are out (m_mutex held).
  void noteHolding(std::uint32_t host, TCPStream* stream);
  void releaseHolding(TCPStream* stream);
  // 0 streams ready, 4 nothing ready, 6 select failed.
  std::uint32_t doSelect(std::vector<TCPStream*>* ready);
  // The same with a wait of waitMs (0: only look).
  std::uint32_t doSelect(std::vector<TCPStream*>* ready, int waitMs);
  // The init handshake on the newest stream of host; 0 or the send's failure.
  std::uint32_t sendInit(std::uint32_t host);
  // The same with m_mutex held.
  std::uint32_t sendInitLocked(std::uint32_t host);

  static void* ServerEntryWrapper(void* self);
  void ServerEntry();
  void ServerEntry(TCPSocket& listener);
  // An accepted connection whose init came: registered, entered and answered.
  void welcome(std::unique_ptr<TCPStream> stream, std::uint32_t pid);
  void removePeerHost(std::uint32_t host, const char* source);
  static void* receiverThreadProcWrapper(void* self);
  void receiverThreadProc();
  void logHostLost(std::uint32_t host, bool stopping, const char* source);

  std::uint32_t m_crcAddress;
  std::uint32_t m_ownAddress;
  std::uint16_t m_port;
  Logger* m_logger;
  zorv::ResourceManager* m_resources;
  bool m_onCRCHost;
  pthread_t m_listenThread = 0;
  bool m_listenStarted = false;
  bool m_listening = false;
  // Made by listen, used by the listening thread from then on.
  std::unique_ptr<TCPSocket> m_listener;
  libtransport::eNetTransport_t m_transport;
  std::atomic<bool> m_stop{false};
  // Posted with m_stop: the listening thread sleeps until a connection, a newcomer's deadline
  // or this.
  WakeEvent m_stopEvent;
  std::string m_name;
  pthread_t m_receiverThread = 0;
  bool m_receiverStarted = false;
  std::uint32_t m_pid;
  std::mutex m_mutex;
  // Streams that keep frames to send, with their hosts; each holds one reference of ours.
  std::map<TCPStream*, std::uint32_t> m_holding;
  // When each host last had a frame of this distributor go out (seconds of the monotonic
  // clock): a host that keeps a send waiting holds those served lately too.
  std::map<std::uint32_t, double> m_servedAt;
  // The order of a sender's frames across hosts (m_mutex held), and how many frames wait.
  SendOrder m_order;
  std::atomic<std::size_t> m_waitingCount{0};
};

}  // namespace pdex
