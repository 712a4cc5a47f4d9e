#pragma once
// Reliable distribution between daemons over TCP, one distributor per net transport (0 low
// latency, 1 bulk): listens for daemons that connect, connects to daemons it is told about,
// performs the init handshake, receives frames on a receiver thread and sends one message to
// one or many hosts without ever waiting for a slow one: what a host's socket does not take at
// once waits in its stream for the writer thread. Which host is given up and which sender is
// paced is decided by the rules of HostWatch.h.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/Distributor.h"
#include "daemon/HostWatch.h"
#include "daemon/NetMsg.h"
#include "daemon/PeerWindow.h"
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
  // With ordersTime the message lets the CRC move another federate's time (its sender marked
  // it so): its copy for the CRC's host waits for what the sender sent before (SendOrder.h).
  std::uint32_t sendBlMessage(std::map<std::uint32_t, std::vector<std::uint8_t>>* recipients, BlMsg* msg,
                              std::uint8_t sender, std::uint32_t count, bool mayHold = false, bool ordersTime = false);
  // Sends the frames kept in streams, as a send does (a stalled host is given up the same way).
  std::uint32_t flushHeld();
  // Once the daemon stops: waits, at most until `until` (time_point::max(): for as long as the
  // hosts take data), for what the streams keep to go out, and joins the receiver thread. Only
  // the writer thread runs on afterwards.
  void drain(std::chrono::steady_clock::time_point until);
  // Once every distributor has drained: waits, as long, for the hosts to read what went out,
  // and closes the streams for writing. A daemon that sees one of a peer's two streams end drops
  // the other: no receiver may still read then, or it would take its own stop for a lost peer.
  void closeStreams(std::chrono::steady_clock::time_point until);
  // Frames for the CRC's host that wait until their sender's frames to other hosts are
  // acknowledged (SendOrder.h): whether any wait; sending, in each sender's order, those whose
  // wait is over (true while any still waits); the bytes they keep.
  bool holdsWaiting() const { return m_waitingCount.load(std::memory_order_acquire) != 0; }
  bool releaseWaiting();
  std::uint64_t waitingBytes();
  // An abonent record for the peers. One about a local abonent reaches the CRC's host behind
  // that abonent's frames that wait, and one that ends its membership only once what the
  // abonent sent other hosts before it is acknowledged. 0, or the send's failure.
  std::uint32_t sendRecord(const libtransport::sRemoteMapEntry_t& record, const std::vector<std::uint32_t>& peers);

  // The most a host's stream keeps before the senders that address the host are paced: what the
  // host takes in kQueueSeconds, at least kSmallestBound and at most kQueueBound (kFirstBound
  // until that is measured). And the most it keeps before a send waits for room (only a sender
  // that does not heed its pacing gets that far).
  static constexpr std::uint64_t kQueueBound = 8u * 1024 * 1024;
  static constexpr std::uint64_t kFirstBound = 1024 * 1024;
  static constexpr std::uint64_t kSmallestBound = 64 * 1024;
  static constexpr double kQueueSeconds = 1.0;
  static constexpr std::uint64_t kQueueLimit = 4 * kQueueBound;

  // Binds the listening socket and starts the listening and writer threads; 0, or 7. Once it returns, a
  // daemon told of this host can connect: the daemon listens on both ports before it makes
  // itself known to anyone. A socket that cannot be made is logged, and the distributor then
  // accepts nobody.
  std::uint32_t listen();
  // Listens (when listen was not called yet), then connects to the CRC's host; 0, or 7.
  std::uint32_t init();
  bool startReceiverThread();
  // 0, or 6.
  std::uint32_t addPeer(std::uint32_t host);
  // The stream failed, or was given up: it is marked and its host leaves the map. True when it
  // was the link to the CRC's host, whose loss stops the daemon. A host given up is reported to
  // the other peers and its connections end with a reset: what this host's kernel still holds
  // for it is not sent, and the reset reaches it behind no more than what is on the way.
  bool handlePeerDisconnected(TCPStream* stream, bool givenUp = false);
  void replicateAddressMap(std::uint32_t host);
  // This host's own abonents to the given peers (all of them in as many messages as needed).
  void announceLocalAbonents(const std::vector<std::uint32_t>& hosts);
  // On the CRC's host: a peer that serves federates (reporter) gave up the daemon `tag` of host,
  // which no longer took its data. The two can no longer share a federation: host leaves, and
  // every peer is told. A report from a host that serves nobody, or about a daemon that is no
  // longer there, is only said.
  void dropReported(std::uint32_t host, std::uint32_t tag, std::uint32_t reporter);
  // Monitoring requests addressed to this daemon; answered by the monitoring service.
  std::uint32_t dispatchMonMessage(const void* data, std::uint32_t length, const libtransport::sAbonentID_t& requester);

  const std::string& getName() const { return m_name; }
  bool onCRCHost() const { return m_onCRCHost; }
  std::uint32_t crcAddress() const { return m_crcAddress; }
  libtransport::eNetTransport_t getTransport() const { return m_transport; }
  std::uint16_t getPort() const { return m_port; }

 private:
  struct SimpleMsgCollection;
  struct BlMsgCollection;
  template <typename Collection>
  std::uint32_t sendMessage(std::vector<std::uint32_t> hosts, Collection& collection, bool mayHold = false);
  // The same with m_mutex held.
  template <typename Collection>
  std::uint32_t sendMessageLocked(std::vector<std::uint32_t> hosts, Collection& collection, bool mayHold);
  // The order of a sender's frames across hosts (RUDistributorOrder.cpp), all with m_mutex held:
  // whether this distributor keeps it; a frame of sender that went to host on stream; when the
  // copy of a ring message for the CRC's host must wait, the copy taken into its sender's line
  // (true); a frame into a sender's line; the marks of a sender not yet acknowledged; what a
  // mark's host has acknowledged; the lines' bound, which paces the sender of the longest line;
  // sending what waits, in each sender's order (at a stop also what no longer makes progress),
  // or all of it; one frame to one host; flushHeld.
  enum class MarkState { kDone, kWaits, kUnknown };
  bool ordersSends() const;
  void noteSentLocked(std::uint8_t sender, std::uint32_t host, TCPStream* stream);
  bool takeWaitingCopyLocked(std::map<std::uint32_t, std::vector<std::uint8_t>>* recipients, BlMsg* msg,
                             std::uint8_t sender, std::uint32_t count, bool ordersTime);
  void enqueueLocked(std::uint8_t sender, std::unique_ptr<NetMsg> frame, std::vector<SendOrder::Mark> marks);
  std::vector<SendOrder::Mark> unacknowledgedLocked(std::uint8_t sender);
  MarkState lookLocked(const SendOrder::Mark& mark, double now, double* progressAt);
  void noteRanOutLocked(std::uint8_t sender, const SendOrder::Mark& mark, double waited);
  void settleLateLocked(bool stopping);
  void keepBoundLocked();
  bool releaseWaitingLocked(bool stopping);
  void releaseAllWaitingLocked();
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
  // Registers s and puts the init handshake on it before any other thread can put anything
  // there (the peer drops a connection that begins with anything else): 0, or the send's
  // failure. `replaced` tells whether s took the place of a usable stream of its host.
  std::uint32_t introduce(TCPStream* s, bool held, bool* replaced = nullptr);
  // m_mutex, held for the whole of a send so that sends keep their order on every stream.
  std::unique_lock<std::mutex> sendLock() { return std::unique_lock<std::mutex>(m_mutex); }
  // With m_outMutex held: hands msg to s, kept there for the writer thread when the socket does
  // not take it all; with ahead, before what s keeps that has not begun to go out (sendAhead).
  // 0, or 8 or 6 when the stream failed.
  std::uint32_t put(std::uint32_t host, TCPStream* s, NetMsg* msg, bool mayHold, double now, bool ahead = false);
  // With m_outMutex held: what the kernel tells of s now, for the give-up rule.
  StreamLook lookAt(TCPStream* s);
  // With m_outMutex held: the bound of s's host (kQueueBound).
  std::uint64_t boundOf(TCPStream* s) const;
  // With m_outMutex held: every peer's stream looked at for the give-up rule; those whose host
  // takes nothing, or (on the low-latency distributor) says nothing, go to late with a reference.
  // On the low-latency distributor a stream that had nothing handed for a PDEX.TCP_SOCKET_TIMEOUT
  // gets a probe, so that every daemon hears from each of its peers that often at least.
  void lookAtPeers(double now, std::vector<std::pair<std::uint32_t, TCPStream*>>& late);
  // The stream's host is given up: logged, and it leaves as a failed peer does.
  void giveUp(std::uint32_t host, TCPStream* s, const char* src);
  static void* writerThreadProcWrapper(void* self);
  void writerThreadProc();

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
  // Held for the whole of each send, so that sends keep their order on every stream.
  std::mutex m_mutex;
  // Streams that keep frames to send with the next ones, with their hosts; each holds one
  // reference of ours (m_mutex held).
  std::map<TCPStream*, std::uint32_t> m_holding;

  // Guards every stream's kept frames, m_waiting and m_watch; taken inside m_mutex, never held
  // while a stream's host is given up.
  mutable std::mutex m_outMutex;
  // A stream's queue shrank, or a stream stopped waiting.
  std::condition_variable m_room;
  // Streams whose sockets did not take all they were given, which the writer thread drains,
  // each with its host and one reference of ours.
  std::map<TCPStream*, std::uint32_t> m_waiting;
  // The give-up rule over this distributor's streams.
  HostWatch m_watch;
  // When the writer thread last looked at every peer.
  double m_lookedAt = 0;
  // Since when the receiver thread delivers what it read (0: it does not): while it is held in
  // a delivery, what the peers sent meanwhile waits unread, and their silence is not judged.
  std::atomic<double> m_deliveringSince{0};
  static constexpr double kDeliveryHeld = 0.1;
  pthread_t m_writerThread = 0;
  bool m_writerStarted = false;
  bool m_writerStop = false;  // m_outMutex held
  WakeEvent m_writerWake;
  // The order of a sender's frames across hosts (m_mutex held), and how many frames wait.
  SendOrder m_order;
  std::atomic<std::size_t> m_waitingCount{0};
};

}  // namespace pdex
