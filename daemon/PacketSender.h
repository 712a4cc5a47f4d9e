#pragma once
// Cuts a net message into datagrams: one datagram when it fits the payload size, otherwise
// a run of fragments taken straight from the message buffer (the header word borrows the
// four bytes in front of each slice and gives them back). Whole datagrams of equal size to
// one host may be kept and go out together in one system call.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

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

  // 0, or 6 when the message was too large or a datagram was not sent. With mayHold a message
  // that fits one datagram of at most kMaxHeldDatagram bytes may instead be kept (0 then too),
  // to go out with the next ones of the same size to the same host: the caller sends more at
  // once and calls flush when it has no more. Datagrams kept go out before any later one.
  std::uint32_t send(std::uint32_t destination, NetMsg* msg, bool mayHold = false);
  // Sends the datagrams kept: 0, or 6 when they were not sent (they are dropped then).
  std::uint32_t flush();
  std::uint32_t getHeldCount() const;

  // Kept datagrams are no larger than fits an Ethernet frame (the kernel cuts only such runs),
  // at most kMaxHeld of them and kHoldBytes in all.
  static constexpr std::uint32_t kMaxHeldDatagram = 1472;
  static constexpr std::uint32_t kMaxHeld = 64;
  static constexpr std::uint32_t kHoldBytes = 60000;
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
  // Datagrams kept, and the sends, under one mutex.
  std::uint32_t flushLocked();
  mutable std::mutex m_holdMutex;
  std::unique_ptr<char[]> m_held;
  std::uint32_t m_heldHost = 0;
  std::uint32_t m_heldSize = 0;
  std::uint32_t m_heldCount = 0;
};

}  // namespace pdex
