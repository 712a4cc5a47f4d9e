#pragma once
// Gives back whole net messages from datagrams: an unfragmented datagram is one message; the
// fragments of a larger one go into a reassembly slot, one slot per sending peer host from a
// bounded pool, and the finished message is handed over by swapping buffers. Nothing is resent: a lost
// or reordered fragment costs the whole message. The datagrams waiting on the socket are taken
// together, many in one system call, and handed out one by one: a daemon that falls behind a
// stream catches up at a fraction of the cost per datagram, instead of losing what overflows
// its socket.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "daemon/BusyPoll.h"
#include "daemon/UDPMessageHeader.h"
#include "runtime/Logger.h"
#include "transport/AddressMapLayout.h"

namespace zorv {
class ResourceManager;
}

namespace pdex {

class NetMsg;
class UDPSocket;

// One reassembly slot.
class FragmentedMessage {
 public:
  explicit FragmentedMessage(std::uint32_t maxLength);
  ~FragmentedMessage();
  FragmentedMessage(const FragmentedMessage&) = delete;
  FragmentedMessage& operator=(const FragmentedMessage&) = delete;

  void initialize(std::uint32_t host, std::uint64_t sequence, double now);
  // Takes the next datagram (a fragment whose header word is expected) and appends its
  // slice: 0, or the receive's failure (6 when the datagram is not what was peeked).
  std::uint32_t receiveFragment(UDPSocket& socket, std::uint32_t expected);
  // Appends a slice already received elsewhere: 0, or 3 when it does not fit the room left.
  std::uint32_t appendFragment(const unsigned char* slice, std::uint64_t n);
  std::uint64_t getRoom() const { return m_room; }
  void swap(NetMsg* other);

  std::uint32_t getHost() const { return m_host; }
  std::uint64_t getSequence() const { return m_sequence; }
  std::uint64_t getFragmentsReceived() const { return m_received; }
  double getLastActivity() const { return m_lastActivity; }
  void touch(double now) { m_lastActivity = now; }
  const NetMsg& message() const { return *m_message; }

 private:
  std::uint32_t m_host = 0;
  std::uint64_t m_sequence = 0;
  std::uint64_t m_received = 0;
  unsigned char* m_write = nullptr;
  std::uint64_t m_room = 0;
  std::unique_ptr<NetMsg> m_message;
  double m_lastActivity = 0;
  std::uint32_t m_maxLength;
  std::uint32_t m_capacity;  // the buffer size the slot was made with
};

// Up to `slots` slots, each made when a first fragment finds no free one: a slot holds the
// largest message, and a host never uses more than one, so a pool larger than the hosts that
// send never costs more than they use.
class FragmentedMessagePool {
 public:
  // A host has at most this many peers, each of which holds at most one slot.
  static constexpr std::uint64_t kMaxSlots = libtransport::kMapHostCapacity;

  // slots is taken up to kMaxSlots; none is made here.
  FragmentedMessagePool(std::uint32_t maxLength, std::uint64_t slots, double timeout);
  ~FragmentedMessagePool();
  FragmentedMessagePool(const FragmentedMessagePool&) = delete;
  FragmentedMessagePool& operator=(const FragmentedMessagePool&) = delete;

  // The slot this fragment belongs in, or null when it has none (see the .cpp for the rules).
  FragmentedMessage* getFragmentedMessage(std::uint32_t host, std::uint64_t sequence, std::uint64_t index, double now);
  // Back to the top of the free stack; a slot not in use is left alone.
  void destroyMessage(FragmentedMessage* slot);

  std::size_t inUse() const { return m_inUse.size(); }
  // Slots that may still be taken: those made and free, and those not yet made.
  std::size_t freeSlots() const { return m_free.size() + (m_limit - m_all.size()); }
  // Slots made so far.
  std::size_t made() const { return m_all.size(); }
  std::size_t limit() const { return m_limit; }

 private:
  std::vector<FragmentedMessage*> m_inUse;
  std::vector<FragmentedMessage*> m_free;
  double m_timeout;
  std::vector<std::unique_ptr<FragmentedMessage>> m_all;
  std::uint32_t m_maxLength;
  std::size_t m_limit;
};

class PacketReceiver {
 public:
  PacketReceiver(Logger* logger, zorv::ResourceManager* resources);

  // 0 a whole message is in msg; 4 nothing complete yet; 6 failure. With nothing there it
  // waits up to waitMs (-1 without limit) for a datagram, or until wakeFd is readable.
  std::uint32_t receive(UDPSocket* socket, std::uint32_t* sender, NetMsg* msg, int waitMs = 1000, int wakeFd = -1);
  std::uint32_t receiveNotFragmented(UDPSocket* socket, NetMsg* msg);

  FragmentedMessagePool& pool() { return *m_pool; }

 private:
  // What to do with a datagram of size bytes taken whole into msg's buffer.
  std::uint32_t takeDatagram(std::uint32_t from, std::uint64_t size, NetMsg* msg);
  // The same for a datagram still in the batch: a whole message is copied into msg, a
  // fragment into its slot.
  std::uint32_t takeBatched(std::uint32_t from, const unsigned char* data, std::uint64_t size, NetMsg* msg);
  // Takes what waits on the socket into the batch: the number taken, or -1.
  int fillBatch(UDPSocket* socket);
  std::uint32_t takeFragment(const UDPMessageHeader& header, std::uint32_t from, const unsigned char* slice,
                             std::uint64_t n, NetMsg* msg);
  // Whether the sender is one of this host's peers (any sender when there is no host to ask).
  bool fromPeer(std::uint32_t from);

  Logger* m_logger;
  zorv::ResourceManager* m_resources;
  std::unique_ptr<FragmentedMessagePool> m_pool;
  std::vector<std::uint32_t> m_peers;
  BusyPoll m_poll;
  // Datagrams taken together and not yet handed out: m_next to m_count, the one at m_next
  // from m_offset on. Each entry has a buffer that holds the largest datagram, and may hold
  // several of one length (m_segment; 0: one datagram).
  static constexpr unsigned kBatch = 32;
  static constexpr std::size_t kDatagramRoom = 65536;
  std::unique_ptr<unsigned char[]> m_batchData;
  mmsghdr m_batch[kBatch];
  iovec m_parts[kBatch];
  sockaddr_in m_from[kBatch];
  alignas(cmsghdr) unsigned char m_control[kBatch][CMSG_SPACE(sizeof(int))];
  std::uint32_t m_segment[kBatch] = {};
  std::uint64_t m_offset = 0;
  unsigned m_next = 0;
  unsigned m_count = 0;
};

}  // namespace pdex
