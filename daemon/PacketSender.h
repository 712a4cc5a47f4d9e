#pragma once
// Cuts a net message into datagrams: one datagram when it fits the payload size, otherwise
// fragments taken straight from the message buffer, in runs that the kernel cuts where it
// can (each header word from a buffer of its own), else one by one (the header word borrows
// the four bytes in front of each slice and gives them back).
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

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
  // that fits one short datagram may instead be kept to go out with the next ones in one
  // system call (0 then too): the caller sends more at once and calls flush when it has no
  // more. Datagrams kept go out before any later one.
  std::uint32_t send(std::uint32_t destination, NetMsg* msg, bool mayHold = false);
  // Sends the datagrams kept: 0, or 6 when one was not sent (it is logged and dropped).
  std::uint32_t flush();
  // One slice of toGo bytes at most; sent is the slice's size. The socket's result.
  std::uint32_t sendFragment(char* sliceStart, std::uint32_t toGo, UDPMessageHeader& header, std::uint32_t* sent,
                             std::uint32_t destination);

  // The fragments of a message in runs that the kernel cuts into those same datagrams, each
  // fragment's header word from a buffer of its own (the message is not touched): 0 when all
  // went, 6 when one was not sent (logged), 1 when the kernel will not cut them (sent says how
  // many slice bytes went before; header stands at the next fragment).
  std::uint32_t sendCut(const char* slices, std::uint32_t toGo, UDPMessageHeader& header, std::uint32_t destination,
                        std::uint32_t* sent);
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

  // The most datagrams the kernel cuts from one piece, and the longest piece.
  static constexpr std::uint32_t kMostCut = 64;
  static constexpr std::uint32_t kLargestDatagram = 65507;
  // Datagrams kept to go out together: their images one after another in m_held.
  static constexpr unsigned kHeldDatagrams = 32;
  static constexpr std::uint32_t kHeldBytes = 32 * 1024;
  // The same with m_mutex held.
  std::uint32_t flushLocked();
  // Entries for the kept datagrams from first on: a run of datagrams of one length to one
  // host is one entry that the kernel cuts into those datagrams (segmentation offload), which
  // costs one pass through the stack instead of one each; those before singleUntil go one by
  // one. The number of entries.
  unsigned makeEntries(unsigned first, unsigned singleUntil);
  std::mutex m_mutex;
  std::unique_ptr<unsigned char[]> m_held;
  std::uint32_t m_heldBytes = 0;
  unsigned m_heldCount = 0;
  mmsghdr m_out[kHeldDatagrams];
  iovec m_parts[kHeldDatagrams];
  sockaddr_in m_to[kHeldDatagrams];
  mmsghdr m_entries[kHeldDatagrams];
  iovec m_entryParts[kHeldDatagrams];
  std::uint16_t m_entryDatagrams[kHeldDatagrams];
  unsigned m_entryFirst[kHeldDatagrams];
  alignas(cmsghdr) unsigned char m_entryControl[kHeldDatagrams][CMSG_SPACE(sizeof(std::uint16_t))];
  // Runs of datagrams longer than this go one by one: the kernel refused to cut them (too
  // long for the path, or no offload on the way).
  std::uint32_t m_cutLimit = 0xFFFF;
};

}  // namespace pdex
