#pragma once
// Vocabulary of the shared-memory transport: abonent and federate ids, the numbered
// enumerations and the result codes shared by the transport, the messages and the daemon.
#include <cstdint>
#include <string>

namespace libtransport {

// Address of one abonent: host IPv4 address in network byte order (0 = this host) and the
// index of its entry in that host's address map (0 = the host's daemon).
struct sAbonentID_t {
  std::uint32_t host = 0;
  std::uint8_t local = 0;

  static sAbonentID_t makeLocal(std::uint8_t index);
  static sAbonentID_t makeDefault();
  // The unset id has host 1; its local index does not matter.
  void setDefault();
  bool isDefault() const { return host == 1; }

  bool operator==(const sAbonentID_t& other) const { return host == other.host && local == other.local; }
  bool operator!=(const sAbonentID_t& other) const { return !(*this == other); }

  // Wire form: the index, then the host's four bytes in dotted order.
  std::uint32_t encodedLength() const { return 5; }
  // Bytes written (5), or 0 when size is below 5.
  std::uint32_t encode(void* buffer, std::uint32_t size) const;
  // Bytes read (5), or 0 when size is below 5 (the id is left as it was).
  std::uint32_t decode(const void* buffer, std::uint32_t size);

  std::string toString() const;
  std::wstring toWString() const;
};

// Size of an id wherever it is copied whole into shared memory: host, index, 3 spare bytes.
constexpr std::uint32_t kAbonentIDShmSize = 8;
void storeAbonentID(void* destination, const sAbonentID_t& id);
sAbonentID_t loadAbonentID(const void* source);

// An unset id for callers that name no particular sender (the transport then writes its own).
extern const sAbonentID_t sDefAbonentID;

// A federate as the transport knows it; federate handle 0 names the CRC.
struct sFederateID_t {
  std::uint32_t federate = 0;
  std::uint32_t federation = 0;
  bool operator==(const sFederateID_t& other) const {
    return federate == other.federate && federation == other.federation;
  }
  bool operator!=(const sFederateID_t& other) const { return !(*this == other); }
};

enum eAbonentType_t : std::uint32_t {
  AT_LRC = 64,
  AT_PDEX = 65,
  AT_CRC = 66,
  AT_OTHER = 67,
  AT_NONE = 68
};

enum eQueueType_t : std::uint32_t {
  QT_LOW_LATENCY = 0,
  QT_BULK = 1,
  QT_CONTROL = 2,
  QT_SIGNAL = 3
};

enum eDeliveryType_t : std::uint32_t {
  DT_RELIABLE = 0,
  DT_BEST_EFFORT = 1
};

// A mark beside DT_RELIABLE, given to a send and handed back by a read: the message lets the
// CRC move another federate's time (a time request or change, an answer about the sender's
// time, a resign, a disconnect). A daemon sends such a message to the CRC's host only once
// what its sender sent other hosts before it is acknowledged. It travels in the ring frame's
// marks byte.
constexpr std::uint32_t DT_ORDERS_TIME = 0x100;

enum eQueueDir_t : std::uint32_t {
  QD_INPUT = 0,
  QD_OUTPUT = 1
};

enum eTransactionType_t : std::uint32_t {
  TT_WRITE = 0,
  TT_READ = 1
};

enum eMapType_t : std::uint32_t {
  MT_LOCAL = 0,
  MT_REMOTE = 1,
  MT_FEDERATION = 3,
  MT_STOP = 4
};

enum eMapEntryType_t : std::uint32_t {
  ME_FREE = 0,
  ME_RESERVED = 1,
  ME_REMOVED = 2,
  ME_LRC_ATTACHED = 3,
  ME_LRC_DISCONNECTED = 4,
  ME_LRC_CONNECTED = 5,
  ME_DEAD = 6,
  ME_CRC_DEAD = 7,
  ME_CRC_DISCONNECTED = 8,
  ME_FEDERATE_JOINED = 64,
  ME_PDEX = 65,
  ME_CRC = 66,
  ME_OTHER = 67,
  ME_NONE = 68,
  ME_FEDERATION_CREATED = 69,
  ME_FEDERATION_DESTROYED = 70,
  ME_HOST_ADDED = 71,
  ME_HOST_REMOVED = 72
};

// States of a message ring.
enum QueueState : std::uint32_t {
  QS_EMPTY = 1,
  QS_MESSAGES = 2,
  QS_LONG_WAIT_WRITER = 3,  // the reader took the current part and waits for the next one
  QS_LONG_PART_READY = 4    // a part of a long message is ready for the reader
};

// Actions of the ring's transactions.
enum QueueAction : std::uint32_t {
  QA_BEGIN_READ = 0,
  QA_READ_DONE = 1,
  QA_WRITE = 2,
  QA_WRITE_FIRST = 3,
  QA_WRITE_MIDDLE = 4,
  QA_WRITE_LAST = 5
};

// Distribution channels of the daemon.
enum eNetTransport_t : std::uint32_t {
  TCP_LL = 0,
  TCP_BULK = 1,
  UDP_LL = 2,
  UDP_BULK = 3,
  UDP_M = 4,
  UDP_RM = 5,
  UNDEFINED_NETTRANSPORT_TYPE = 6
};
// The printed name of a channel; values above 6 print as the undefined one.
const char* getNetTransportName(std::uint32_t transport);

// Results of the transport's operations (returned as u32, 0 for success).
enum eReturnCode_t : std::uint32_t {
  RC_SUCCESS = 0,
  RC_TIMEOUT = 1,           // a wait ended at its deadline
  RC_INVALID_ARGUMENT = 2,  // bad index, type, state or direction
  RC_NOT_OPEN = 3,          // not initialised, closed, nothing taken
  RC_EXISTS = 4,            // exists, already done, not there, not allowed for this owner
  RC_NO_ROOM = 5,           // no room, or the caller's buffer is too small
  RC_RELEASE_FAILED = 6,    // unmapping or closing failed, a process could not be started
  RC_SYSTEM_ERROR = 7,      // a system call failed, a ring frame is damaged, unusable settings
  RC_TABLE_FULL = 8,
  RC_NO_CRC = 9,
  RC_GONE = 10,             // the addressee died or its queues cannot be attached; the daemon did
                            // not take the part of a list send for other hosts in time
  RC_PACED = 11             // a host the message addresses kept its sender paced for the send
                            // time-out; nothing of the message went
};

// The longest single wait of the transport, in microseconds; longer waits loop.
constexpr std::uint32_t kMaxWaitUs = 1000000;

// How long one send waits at most for what it needs beyond ring room (its paced sender to be
// let go, records of federates not known yet): the put time-out (microseconds; 0 and anything
// beyond the longest single wait count as that) times the send attempts (at least one).
constexpr std::uint64_t sendTimeLimitUs(std::uint32_t putTimeoutUs, std::uint32_t attempts) {
  return std::uint64_t{putTimeoutUs == 0 || putTimeoutUs > kMaxWaitUs ? kMaxWaitUs : putTimeoutUs} *
         (attempts == 0 ? 1 : attempts);
}

// A wait time-out of the own rings and the signal ring that sets no deadline: the wait ends
// only when it is woken. For readers that have nothing to do until something comes.
constexpr std::uint32_t kWaitForever = 0xFFFFFFFFu;

// The process a signal is meant for: the process id recorded in its address-map entry.
using TransportInstanceID = std::int32_t;

// An address-map event as the handlers get it: the entry's abonent and state (the unset id
// and 69 or 70 for a federation, whose handle is then the value).
struct sSignalData_t {
  sAbonentID_t abonent;
  std::uint32_t state = ME_NONE;
  std::uint32_t value = 0;
};

// One abonent of a host, as getAbonentsOnHost lists it.
struct sAbonentInfo_t {
  std::uint8_t local = 0;
  std::uint32_t state = ME_FREE;
  sFederateID_t federateId;
};

// What getHostsInfo tells of one host.
struct sHostsInfo_t {
  char hostName[256] = {};
  bool crc = false;
  std::uint8_t abonents = 0;
  std::uint32_t federations = 0;
};

// Dotted text of an IPv4 address held in network byte order.
std::string addressToString(std::uint32_t address);

}  // namespace libtransport
