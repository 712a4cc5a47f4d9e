#pragma once
// Cuts a net message into datagrams: one datagram when it fits the payload size, otherwise
// a run of fragments taken straight from the message buffer (the header word borrows the
// four bytes in front of each slice and gives them back).
#include <atomic>
#include <cstdint>

#include "daemon/UDPMessageHeader.h"
#include "runtime/Logger.h"

namespace zorv {
class ResourceManager;
}

namespace pdex {

class NetMsg;
class UDPSocket;

class PacketSender {
 public:
  PacketSender(Logger* logger, zorv::ResourceManager* resources, UDPSocket* socket);

  // 0, or 6 when the message was too large or a datagram was not sent.
  std::uint32_t send(std::uint32_t destination, NetMsg* msg);
  // One slice of toGo bytes at most; sent is the slice's size. The socket's result.
  std::uint32_t sendFragment(char* sliceStart, std::uint32_t toGo, UDPMessageHeader& header, std::uint32_t* sent,
                             std::uint32_t destination);

  std::uint64_t getPayloadSize() const { return m_payloadSize; }
  std::uint64_t getCounter() const { return m_counter; }
  // The largest message image this sender can fragment.
  std::uint64_t getMaxMessageLength() const;

 private:
  UDPSocket* m_socket;
  Logger* m_logger;
  zorv::ResourceManager* m_resources;
  std::uint64_t m_payloadSize;
  std::uint32_t m_payloadSize32;
  // Two threads may send through one sender (the reader thread and the main thread's
  // multicast statistics).
  std::atomic<std::uint64_t> m_counter{0};
};

}  // namespace pdex
