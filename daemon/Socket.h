#pragma once
// IPv4 sockets of the daemon: the base that owns one descriptor and sets options, and the
// listening socket of a reliable distributor.
#include <cstdint>
#include <mutex>

#include "runtime/Logger.h"

namespace zorv {
class ResourceManager;
}

namespace pdex {

// Results of the socket operations and of the stream I/O; 0 is success.
enum eSocketError_t : std::uint32_t {
  SE_SUCCESS = 0,
  SE_CREATE = 1,
  SE_DUP = 2,
  SE_READ = 3,
  SE_READ_INTERRUPTED = 4,
  SE_RESOURCE = 5,
  SE_WRITE = 6,
  SE_WRITE_INTERRUPTED = 7,
  SE_NOT_CONNECTED = 8,
  SE_REFUSED = 9,
  SE_CONNECT_TIMEOUT = 10,
  SE_CONNECT = 11,
  SE_BAD_CONNECTION = 12,
  SE_BUSY = 13,
  SE_ROUTING = 14,
  SE_BIND = 15,
  SE_LISTEN = 16,
  SE_ACCEPT = 17,
  SE_KEEPALIVE = 18,
  SE_QOS = 19,
  SE_SERVICE = 20,
  SE_NO_MULTICAST = 21,
  SE_TIMEOUT = 22,
  SE_NONBLOCKING = 23,
  SE_BAD_PARAMETERS = 24,
  SE_UNKNOWN = 25
};

enum ePending_t : int { PENDING_READ = 0, PENDING_WRITE = 1, PENDING_EXCEPTION = 2 };

enum eTos_t : int { TOS_LOW_DELAY = 0, TOS_THROUGHPUT = 1, TOS_RELIABILITY = 2, TOS_LOW_COST = 3 };

class Socket {
 public:
  static const char* const errorMessages[26];
  static const char* errorText(std::uint32_t e) { return errorMessages[e > SE_UNKNOWN ? SE_UNKNOWN : e]; }

  enum State : std::uint32_t { ST_NONE = 0, ST_CREATED = 1, ST_LISTENING = 2, ST_CONNECTED = 3 };
  enum Flags : std::uint32_t { FL_MULTICAST = 2, FL_NONBLOCKING = 4, FL_LINGER = 8 };

  Socket(Logger* logger, zorv::ResourceManager* resources, int type);
  Socket(const Socket& other);
  Socket& operator=(const Socket&) = delete;
  virtual ~Socket();

  void setSocket();
  void endSocket();
  // The connection ends with a reset once the socket is closed: what the socket still holds is
  // thrown away rather than sent ahead of the end.
  void resetOnClose() { m_resetOnClose = true; }

  int getDescriptor() const { return m_fd; }
  std::uint32_t getState() const { return m_state; }
  std::mutex& getMutex() { return m_mutex; }

  // Whether the descriptor is ready within timeoutMs (-1 waits without limit). A readable
  // wakeFd ends the wait early (false, result 1).
  bool isPending(ePending_t kind, int timeoutMs, int* result = nullptr, int wakeFd = -1);
  std::uint32_t sendLimit(int bytes);
  std::uint32_t receiveLimit(int bytes);
  std::uint32_t sendTimeout(int ms);
  std::uint32_t receiveTimeout(int ms);
  std::uint32_t sendBuffer(std::uint32_t bytes);
  std::uint32_t receiveBuffer(std::uint32_t bytes);
  std::uint32_t setNoDelay(bool on);
  std::uint32_t setCompletion(bool nonBlocking);
  std::uint32_t setKeepAlive(bool on);
  std::uint32_t setTypeOfService(eTos_t tos);
  std::uint32_t setMulticast(bool on);
  std::uint32_t joinGroup(std::uint32_t group, std::uint32_t interfaceAddress);
  std::uint32_t leaveGroup(std::uint32_t group, std::uint32_t interfaceAddress);
  std::uint32_t getSender(std::uint16_t* port);
  std::uint32_t getPeer(std::uint16_t* port);
  std::uint32_t getSegmentSize();
  std::uint32_t setSegmentSize(std::uint32_t size);

  std::uint32_t logError(const char* source, Logger::ZORV_LOGGER_SEVERITY severity, eSocketError_t e, int errnum);

 protected:
  // Closes the descriptor and opens a fresh socket of the same type in its place.
  void renew();
  std::uint32_t setIntOption(int level, int option, int value, eSocketError_t error,
                             Logger::ZORV_LOGGER_SEVERITY severity, const char* source);

  int m_fd = -1;
  std::uint32_t m_state = ST_NONE;
  std::mutex m_mutex;
  std::uint32_t m_flags = 0;
  bool m_resetOnClose = false;
  Logger* m_logger;
  zorv::ResourceManager* m_resources;
  std::uint32_t m_segmentSize = 0;
  int m_type;
};

// The listening socket of a reliable distributor; a failed construction leaves the
// descriptor -1.
class TCPSocket : public Socket {
 public:
  TCPSocket(Logger* logger, zorv::ResourceManager* resources, std::uint32_t address, std::uint16_t port,
            std::uint32_t backlog, std::uint32_t segmentSize);
};

}  // namespace pdex
