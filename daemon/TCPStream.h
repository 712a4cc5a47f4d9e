#pragma once
// One connected TCP stream to a peer daemon. It carries net messages as frames with
// non-blocking I/O that resumes where it stopped, keeps per-stream counters, and has the
// reference count and erase mark the stream registry uses.
#include <sys/uio.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

#include "daemon/NetMsg.h"
#include "daemon/Socket.h"
#include "transport/TransportTypes.h"

namespace pdex {

class TCPStream : public Socket {
 public:
  TCPStream(Logger* logger, zorv::ResourceManager* resources, int timeoutMs, int attempts);
  ~TCPStream() override;

  // Outgoing connection from localAddress (port 0) to host:port; 0 or an error value.
  std::uint32_t connect(std::uint32_t host, std::uint16_t port, std::uint32_t localAddress, std::uint32_t segmentSize);
  // Accepts the next connection of the listener; 0 or 17.
  std::uint32_t connect(TCPSocket& listener);
  void setOptions(libtransport::eNetTransport_t transport);
  // The most the kernel keeps of the stream's bytes before it sends them (TCP_NOTSENT_LOWAT):
  // kUnsentInKernel from the start; changed only where it differs from the last by half or more.
  void limitUnsent(std::uint32_t bytes);
  static constexpr std::uint32_t kUnsentInKernel = 64 * 1024;

  // Sends one frame behind the frames the stream keeps: what the socket takes now goes out,
  // the rest is kept, in order, for flush. 0 all out, 22 bytes kept that the socket did not
  // take (flush once it has room), 8 connection gone, 6 write error. With mayHold a short frame
  // may instead be kept to go out with the frames after it in one system call (0 then too):
  // the caller sends more at once and calls flush when it has no more.
  std::uint32_t send(NetMsg* msg, bool mayHold = false);
  // Puts the frame behind the frames kept without writing anything: whoever drains the stream
  // sends it. 0, or 8 when the stream is not connected.
  std::uint32_t queue(NetMsg* msg);
  // A frame that carries no order (a heartbeat): it goes ahead of every frame kept that has not
  // begun to go out, behind those of its kind kept before it, and then as send does (0, 22, 8,
  // 6). Only for a stream whose frames' positions nobody notes (queuedEnd): it moves those of
  // the frames it passes.
  std::uint32_t sendAhead(NetMsg* msg);
  // Sends the frames kept: 0 all out, 22 not all (the rest stays), 8, 6 as for send.
  std::uint32_t flush();
  bool holdsFrames() const { return m_queued > 0; }
  // Bytes kept that the socket has not taken yet.
  std::uint64_t queuedBytes() const { return m_queued; }
  // Bytes the socket took that the peer's host has not acknowledged yet (0 when it cannot tell).
  std::uint64_t unacknowledgedBytes() const;
  // When a frame was last handed to the stream (seconds of the caller's clock; 0: never).
  void noteHanded(double now) { m_handedAt = now; }
  double handedAt() const { return m_handedAt; }
  // When a frame was last received on it (the receiver's clock), or when it was made; and
  // whether a probe of an idle stream came on it (its peer probes, as every daemon does).
  void noteHeard(double now) { m_heardAt.store(now, std::memory_order_relaxed); }
  double heardAt() const { return m_heardAt.load(std::memory_order_relaxed); }
  void noteProbed() { m_probed.store(true, std::memory_order_relaxed); }
  bool probed() const { return m_probed.load(std::memory_order_relaxed); }
  // Receives one frame into out (by swapping buffers): 0 a frame is in, 22 not finished,
  // 8 connection gone or refused frame. With readAhead the stream takes whatever the socket
  // holds into a buffer of its own, so that one system call brings in many short frames; the
  // frames left complete there come out of receiveBuffered, which its caller must empty
  // before it waits on the socket again (the socket does not tell of them).
  std::uint32_t receive(NetMsg* out, bool readAhead = false);
  // The next frame complete in the stream's own buffer, without a system call: 0, 22 when
  // there is none, 8 for a refused frame.
  std::uint32_t receiveBuffered(NetMsg* out);
  // The longest frame the stream takes (NetMsg::kMaxFrameLength unless limited): a longer
  // length word refuses the frame before any buffer is made for it.
  void limitFrames(std::uint32_t longest) { m_frameLimit = longest; }

  // For the order of frames across hosts: a number of this stream's own, never given to another
  // stream of the daemon; where the frames handed to it so far end in its bytes (those it keeps
  // included); where the peer's host's acknowledgement stands in its bytes (false when the
  // kernel cannot tell); whether that host has acknowledged every byte before a position.
  std::uint64_t getSerial() const { return m_serial; }
  std::uint64_t queuedEnd() const { return m_written + m_queued; }
  bool acknowledgedEnd(std::uint64_t* end) const;
  enum class Acknowledged { kYes, kNo, kUnknown };
  Acknowledged acknowledged(std::uint64_t position) const;

  std::uint32_t getPeerAddress() const { return m_peerAddress; }
  std::uint16_t getPeerPort() const { return m_peerPort; }
  int getTimeout() const { return static_cast<int>(m_timeout); }
  int getAttempts() const { return m_attempts; }
  std::uint32_t getFramesSent() const { return m_framesSent; }
  std::uint32_t getFramesReceived() const { return m_framesReceived; }
  std::uint32_t getBytesReceived() const { return m_bytesReceived; }

  // Changed only under the stream registry's mutex.
  void incrementRefCount() { ++m_refCount; }
  void decrementRefCount();
  int getRefCount() const { return m_refCount; }
  void markToBeErased() { m_toBeErased = true; }
  bool isToBeErased() const { return m_toBeErased; }
  bool canBeErased() const { return m_toBeErased && m_refCount == 0; }
  // Whether the peer closed the stream between two frames (rather than failing or breaking
  // one off).
  bool endedCleanly() const { return m_endedCleanly; }
  // Whether the peer ended the connection (closed or reset it), rather than this host's kernel
  // or daemon giving it up.
  bool endedByPeer() const { return m_endedByPeer; }
  // Whether the peer reset the connection: a daemon that gives this host up does so.
  bool resetByPeer() const { return m_resetByPeer; }

 private:
  // Moves buffered bytes into the current frame: 0 when it is complete (and handed to out),
  // 22 when more bytes are needed, 8 for a refused length.
  std::uint32_t fromBuffer(NetMsg* out);
  // Takes n bytes read into the empty frame's buffer at its start: what follows the frame
  // moves to the stream's own buffer. 0, 22 or 8 as for frameBytesIn.
  std::uint32_t headIn(std::uint32_t n, NetMsg* out);
  // Takes n bytes just added at the frame's end into account: 0 when the frame is complete
  // (and handed to out), 22 when more are needed, 8 for a refused length.
  std::uint32_t frameBytesIn(std::uint32_t n, NetMsg* out);
  // One send call from parts: the count sent, or a result (22, 8, 6) with sent 0.
  std::uint32_t sendParts(const iovec* parts, int count, std::uint32_t& sent);
  // Keeps n bytes behind those kept; with frameStart they begin a frame.
  void keep(const unsigned char* bytes, std::uint32_t n, bool frameStart);
  // Puts n bytes into the kept ones at kept position `at` (not yet begun to go out).
  void insertKept(const unsigned char* bytes, std::uint32_t n, std::uint64_t at);
  // Forgets the first n bytes kept, which the socket took.
  void dropSent(std::uint32_t n);
  void frameOut(NetMsg* msg, std::uint32_t length);

  std::uint32_t m_timeout;
  std::uint64_t m_serial;
  std::uint32_t m_peerAddress = 0;
  std::uint32_t m_bytesSent = 0;
  // Every byte handed to the kernel.
  std::uint64_t m_written = 0;
  std::uint32_t m_bytesReceived = 0;
  std::uint32_t m_framesSent = 0;
  std::uint32_t m_framesReceived = 0;
  std::uint16_t m_peerPort = 0;
  std::unique_ptr<NetMsg> m_frame;
  std::uint32_t m_received = 0;  // bytes of the current frame in, length word included
  std::uint32_t m_frameLength = 0;  // 0 while no frame is in progress
  std::uint32_t m_frameLimit = NetMsg::kMaxFrameLength;
  // Bytes of frames not yet taken by the socket, oldest first, in pieces; m_queued in all.
  struct OutPiece {
    std::unique_ptr<unsigned char[]> bytes;
    std::uint32_t size, start, end;
  };
  std::deque<OutPiece> m_out;
  std::uint64_t m_queued = 0;
  // Counted over every byte ever kept: those kept, those the socket took of them, where each
  // frame kept whole and not yet begun starts, and where the last frame put ahead ends.
  std::uint64_t m_keptIn = 0;
  std::uint64_t m_keptOut = 0;
  std::deque<std::uint64_t> m_starts;
  std::uint64_t m_aheadEnd = 0;
  double m_handedAt = 0;
  std::atomic<double> m_heardAt{0};
  std::atomic<bool> m_probed{false};
  std::uint32_t m_unsentLimit = 0;
  // Bytes read ahead of the current frame, from m_inStart to m_inEnd.
  std::unique_ptr<unsigned char[]> m_in;
  std::uint32_t m_inStart = 0;
  std::uint32_t m_inEnd = 0;
  int m_attempts;
  // The distributor's net transport, as setOptions made the stream for it.
  libtransport::eNetTransport_t m_transport = libtransport::TCP_LL;
  int m_refCount = 0;
  bool m_toBeErased = false;
  // Set by the receiver and the writer alike, each as it finds the end: neither undoes what
  // the other found.
  std::atomic<bool> m_endedCleanly{false};
  std::atomic<bool> m_endedByPeer{false};
  std::atomic<bool> m_resetByPeer{false};
};

}  // namespace pdex
