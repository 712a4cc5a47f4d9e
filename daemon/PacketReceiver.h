#pragma once
// Gives back whole net messages from datagrams: an unfragmented datagram is one message; the
// fragments of a larger one go into a reassembly slot, one slot per sending host from a fixed
// pool, and the finished message is handed over by swapping buffers. Nothing is resent: a lost
// or reordered fragment costs the whole message. A datagram is taken in one system call,
// straight into the caller's message; only the fragments that follow a fragment are looked at
// first and received straight into their slot.
#include <cstdint>
#include <memory>
#include <vector>

#include "daemon/BusyPoll.h"
#include "daemon/UDPMessageHeader.h"
#include "runtime/Logger.h"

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

class FragmentedMessagePool {
 public:
  FragmentedMessagePool(std::uint32_t maxLength, std::uint64_t slots, double timeout);
  ~FragmentedMessagePool();
  FragmentedMessagePool(const FragmentedMessagePool&) = delete;
  FragmentedMessagePool& operator=(const FragmentedMessagePool&) = delete;

  // The slot this fragment belongs in, or null when it has none (see the .cpp for the rules).
  FragmentedMessage* getFragmentedMessage(std::uint32_t host, std::uint64_t sequence, std::uint64_t index, double now);
  // Back to the top of the free stack; a slot not in use is left alone.
  void destroyMessage(FragmentedMessage* slot);

  std::size_t inUse() const { return m_inUse.size(); }
  std::size_t freeSlots() const { return m_free.size(); }

 private:
  std::vector<FragmentedMessage*> m_inUse;
  std::vector<FragmentedMessage*> m_free;
  double m_timeout;
  std::vector<std::unique_ptr<FragmentedMessage>> m_all;
};

class PacketReceiver {
 public:
  PacketReceiver(Logger* logger, zorv::ResourceManager* resources);

  // 0 a whole message is in msg; 4 nothing complete yet; 6 failure.
  std::uint32_t receive(UDPSocket* socket, std::uint32_t* sender, NetMsg* msg);
  std::uint32_t receiveNotFragmented(UDPSocket* socket, NetMsg* msg);

  FragmentedMessagePool& pool() { return *m_pool; }

 private:
  // What to do with a datagram of size bytes taken whole into msg's buffer.
  std::uint32_t takeDatagram(std::uint32_t from, std::uint64_t size, NetMsg* msg);
  std::uint32_t takeFragment(const UDPMessageHeader& header, std::uint32_t from, const unsigned char* slice,
                             std::uint64_t n, NetMsg* msg);

  Logger* m_logger;
  zorv::ResourceManager* m_resources;
  std::unique_ptr<FragmentedMessagePool> m_pool;
  BusyPoll m_poll;
  // The last datagram was a fragment with more to come: the next one is looked at first and
  // then received straight into its slot.
  bool m_fragmentNext = false;
};

}  // namespace pdex
