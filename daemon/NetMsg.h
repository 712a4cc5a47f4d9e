#pragma once
// Net messages between daemons: one byte image of a net header (length, flags, sender,
// recipient entries) and a payload. The same image is a TCP frame or a run of UDP datagrams.
// Every buffer keeps room in front of its payload, so that a header can be written backwards
// in front of bytes already in place (an RTI message read from the daemon's ring).
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "transport/AddressMapLayout.h"
#include "transport/TransportTypes.h"

namespace pdex {

enum eNetMsgType_t : std::uint32_t {
  NMT_ADD_HOSTS = 0,
  NMT_ABONENTS = 1,
  NMT_FEDERATIONS = 2,
  NMT_RTI_MESSAGE = 3,
  NMT_MC_STATISTICS = 4,
  NMT_JOIN_GROUP = 5,
  NMT_JOIN_ACK = 6,
  NMT_UPDATE_GROUP = 7,
  NMT_UPDATE_ACK = 8,
  NMT_LEAVE_GROUP = 9,
  NMT_LEAVE_ACK = 10,
  NMT_INIT = 11,
  NMT_FAILED_HOSTS = 12,
  NMT_HOST_DONE = 13,
  NMT_UNKNOWN = 14
};

// The version word of the init handshake (version 2.0.164).
constexpr std::uint32_t kPdexVersionWord = 0x020000A4;

// Daemon results that are not socket results: the transport's codes (0 done, 2 bad argument,
// 6 refused / failed, 7 system failure).
constexpr std::uint32_t kNetMsgMalformed = 2;

class NetMsg {
 public:
  // Room kept in front of every payload for a header written backwards.
  static constexpr std::uint32_t kHeaderRoom = 2211;
  // Buffers up to this size start out zeroed whole, larger ones only in their header room.
  static constexpr std::uint32_t kZeroedBufferLimit = 64 * 1024;
  // The smallest header: length, flags, sender, count.
  static constexpr std::uint32_t kMinHeaderSize = 7;
  // A control message's header: the smallest header and one compact entry {1, index}.
  static constexpr std::uint32_t kControlHeaderSize = 9;
  // The largest frame a peer may send: an RTI message of 1 MiB behind the largest header
  // (group, 200 full entries, 1200 indexes: exactly the room kept in front of a payload).
  static constexpr std::uint32_t kMaxRTIMessage = 1024 * 1024;
  static constexpr std::uint32_t kMaxFrameLength = kMaxRTIMessage + kHeaderRoom;
  // Record counts per message, bounded by the payload capacities.
  static constexpr std::uint32_t kMaxHostsPerMessage = 200;
  static constexpr std::uint32_t kMaxAbonentsPerMessage = 1200;
  static constexpr std::uint32_t kMaxFederationsPerMessage = 256;
  static constexpr std::uint32_t kAbonentRecordSize = 17;

  // Printable names of the kinds (14 for any unknown one).
  static const char* const messageTypes[15];
  static const char* kindName(std::uint32_t kind) { return messageTypes[kind > 13 ? 14 : kind]; }

  NetMsg(std::uint32_t size, eNetMsgType_t kind);
  virtual ~NetMsg();
  NetMsg(const NetMsg&) = delete;
  NetMsg& operator=(const NetMsg&) = delete;

  std::uint32_t getNetMsgLength() const;
  void setNetMsgLength(std::uint32_t length);
  void setPayloadSize(std::uint32_t n);

  // Writes, behind the length word, the group address (when the message has one), the flag
  // byte, the sender and the count.
  void setNetHeaderBody(std::uint8_t count, std::pair<std::uint32_t, bool> group);
  // Compact single-host header {1, abonent} ending at the payload start.
  void setRecipient(std::uint8_t sender, std::uint8_t abonent);
  // Compact single-host header {n, abonents} ending at payload start + offset. False when
  // the list is empty, longer than 255 or the header does not fit in front.
  bool setRecipients(std::uint8_t sender, const std::vector<std::uint8_t>* abonents, std::uint32_t offset);
  // Header for one shipping point (a host, or a group: point.second) of a message for several
  // hosts, ending at payload start + offset. Compact: one entry per member of the group, in
  // member order. Full: one entry per recipient host, naming its abonents only where this
  // point delivers to it; pending holds one flag per recipient host (index 0 for the highest)
  // and loses the flags of the hosts a group point reaches. False when it does not fit.
  bool setRecipientsForShippingPoint(std::uint8_t sender, std::pair<std::uint32_t, bool> point,
                                     std::vector<bool>& pending,
                                     const std::map<std::uint32_t, std::vector<std::uint8_t>>& recipients,
                                     std::uint32_t offset);

  // Reads compact, group version, kind, queue type and sender of a received header; the entry
  // count, or -1 when the image is too short to hold a header.
  int parseNetHeaderBeginning(std::pair<std::uint32_t, bool> context);
  // Parses a received header: the recipients on ownHost, header and payload sizes. 0, or 2
  // when the image is malformed (length word beyond the buffer, entries beyond the length).
  std::uint32_t parseNetHeader(std::pair<std::uint32_t, bool> context, std::uint32_t ownHost);

  // Header size for that many abonent indexes in that many entries, in this message's form.
  std::uint32_t getNetHdrSize(std::uint32_t abonents, std::uint8_t entries) const;

  std::uint8_t getSender() const { return m_sender; }
  const std::vector<libtransport::sAbonentID_t>& getRecepients() const { return m_recipients; }
  std::uint32_t getGroupAddress() const;

  void swap(NetMsg& other);

  // Accessors.
  unsigned char* getBuffer() { return m_buffer.get(); }
  std::uint32_t getBufferSize() const { return m_bufferSize; }
  unsigned char* getHeaderStart() { return m_header; }
  const unsigned char* getHeaderStart() const { return m_header; }
  unsigned char* getPayload() { return m_payload; }
  const unsigned char* getPayload() const { return m_payload; }
  std::uint32_t getPayloadCapacity() const { return m_payloadCapacity; }
  std::uint32_t getPayloadSize() const { return m_payloadSize; }
  std::uint32_t getHeaderSize() const { return m_headerSize; }
  eNetMsgType_t getKind() const { return m_kind; }
  void setKind(eNetMsgType_t kind) { m_kind = kind; }
  libtransport::eQueueType_t getQueueType() const { return m_queueType; }
  void setQueueType(libtransport::eQueueType_t q) { m_queueType = q; }
  bool isCompact() const { return m_compact; }
  void setCompact(bool compact) { m_compact = compact; }
  void setGroup(bool hasGroup, bool version) {
    m_hasGroup = hasGroup;
    m_groupVersion = version;
  }
  bool hasGroup() const { return m_hasGroup; }
  bool getGroupVersion() const { return m_groupVersion; }
  // Puts the header start and payload back to their construction places (before re-use).
  void resetLayout();

 protected:
  std::uint8_t flagByte() const;

  std::uint32_t m_bufferSize = 0;
  std::uint32_t m_payloadCapacity = 0;
  std::unique_ptr<unsigned char[]> m_buffer;
  unsigned char* m_header = nullptr;
  unsigned char* m_payload = nullptr;
  libtransport::eQueueType_t m_queueType = libtransport::QT_LOW_LATENCY;
  eNetMsgType_t m_kind;
  std::uint32_t m_payloadSize = 0;
  std::uint32_t m_headerSize = 0;
  std::uint8_t m_sender = 0;
  std::vector<libtransport::sAbonentID_t> m_recipients;
  bool m_compact = true;
  bool m_groupVersion = false;
  bool m_hasGroup = false;
};

// An RTI message between daemons (kind 3).
class BlMsg : public NetMsg {
 public:
  explicit BlMsg(std::uint32_t size);
  // The payload holds what came from the daemon's ring: a recipient list of `count` ids
  // (4 + 8 x count bytes) and the RTI bytes. Writes the compact header for these abonents
  // over the list and sets the payload to the RTI bytes alone. False when it cannot.
  bool localToNet(const std::vector<std::uint8_t>* abonents, std::uint8_t sender, std::uint32_t count);
  // The same for one shipping point of a message for several hosts.
  bool localToNet(std::pair<std::uint32_t, bool> point, std::vector<bool>& pending,
                  const std::map<std::uint32_t, std::vector<std::uint8_t>>& recipients, std::uint8_t sender,
                  std::uint32_t count);
  // Size of the RTI bytes of a received message.
  std::uint32_t netToLocal() const { return m_payloadSize; }
  // The ring message's length as read (list and RTI bytes), kept across localToNet calls.
  void setRingLength(std::uint32_t length) { m_ringLength = length; }
  std::uint32_t getRingLength() const { return m_ringLength; }

 private:
  std::uint32_t m_ringLength = 0;
};

// Federation lists (kind 2).
class FedMsg : public NetMsg {
 public:
  FedMsg();
  void modifyFederation(std::uint32_t handle, char action);
  // At most kMaxFederationsPerMessage handles; false when there are more.
  bool addFederations(const std::vector<std::uint32_t>* handles);
  // Reads the federations of a received kind-2 message; the action byte, or -1 when the
  // counts reach beyond the frame.
  static int getFederations(const NetMsg& msg, std::vector<std::uint32_t>* handles);
};

// Abonent records (kind 1).
class AbonentMsg : public NetMsg {
 public:
  AbonentMsg();
  void setAbonent(const libtransport::sRemoteMapEntry_t* entry);
  // At most kMaxAbonentsPerMessage records from `first` on; the number written.
  std::uint32_t setAbonents(const std::vector<libtransport::sRemoteMapEntry_t>* entries, std::size_t first = 0);
  // Reads the records of a received kind-1 message; false when they reach beyond the frame.
  static bool getAbonents(const NetMsg& msg, std::vector<libtransport::sRemoteMapEntry_t>* entries);
};

void packInitMessage(NetMsg* msg, std::uint32_t version, std::uint32_t pid);
bool unpackInitMessage(const NetMsg* msg, std::uint32_t& version, std::uint32_t& pid);
// At most kMaxHostsPerMessage hosts; false when there are more.
bool packAddHostsMessage(NetMsg* msg, const std::vector<std::uint32_t>& hosts);
bool unpackAddHostsMessage(const NetMsg* msg, std::vector<std::uint32_t>& hosts);
bool packHostsFailedMessage(NetMsg* msg, const std::vector<std::uint32_t>& hosts, const std::vector<std::uint32_t>& tags);
bool unpackHostsFailedMessage(const NetMsg* msg, std::vector<std::uint32_t>& hosts, std::vector<std::uint32_t>& tags);
// A host's word to the CRC's host that it has read what it had from the daemon `tag` of host to
// its end (kind 13): exactly the two words; host 0 names nobody.
void packHostDoneMessage(NetMsg* msg, std::uint32_t host, std::uint32_t tag);
bool unpackHostDoneMessage(const NetMsg* msg, std::uint32_t& host, std::uint32_t& tag);

}  // namespace pdex
