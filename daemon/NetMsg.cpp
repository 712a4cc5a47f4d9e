/*
 * Builds and parses the daemon's network messages in one buffer, with the header written backwards
 * so that it ends right before the payload. A sender sets kind and queue type, then the
 * recipients, which place the header and fix its size, and last the payload size, which writes the
 * total length. A receiver runs parseNetHeader over the bytes at m_header, which collects the
 * recipients on this host and moves m_payload behind the header. The derived classes and the pack
 * and unpack functions write and read the payloads themselves.
 */
#include "daemon/NetMsg.h"

#include <algorithm>
#include <cstring>

#include "daemon/BEMFacade.h"
#include "runtime/ByteReader.h"

namespace pdex {

const char* const NetMsg::messageTypes[15] = {
    "<Добавить хосты>",
    "<Абонент>",
    "<Федерация>",
    "<Бизнес-логика>",
    "<Статистика МВ>",
    "<Вступить в группу МВ>",
    "<Подтверждение вступления в группу МВ>",
    "<Обновление группы МВ>",
    "<Подтверждение получения обновления группы МВ>",
    "<Выйти из группы МВ>",
    "<Подтверждение выхода из группы МВ>",
    "<Инициализация PDEX>",
    "<Сбойные хосты>",
    "<Хост дочитан>",
    "<Неизвестный тип сообщения>",
};

namespace {

// Payload capacity by construction kind.
std::uint32_t capacityFor(std::uint32_t size, eNetMsgType_t kind) {
  // The requested size counts for two kinds only. NMT_RTI_MESSAGE takes it as it is, and
  // NMT_UNKNOWN takes it as a wish with a floor: 1000 gives 20402, 30000 stays 30000.
  switch (kind) {
    case NMT_ADD_HOSTS: return 802;
    case NMT_ABONENTS: return 20402;
    case NMT_FEDERATIONS: return 1027;
    case NMT_RTI_MESSAGE: return size;
    case NMT_UNKNOWN: return std::max<std::uint32_t>(size, 20402);
    default: return 928;
  }
}

// Copied byte by byte because fields may lie at odd offsets, and without conversion, so numbers
// travel in the byte order of the sending host.
void put32(unsigned char* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
void put16(unsigned char* p, std::uint16_t v) { std::memcpy(p, &v, 2); }

}  // namespace

NetMsg::NetMsg(std::uint32_t size, eNetMsgType_t kind) : m_kind(kind) {
  m_payloadCapacity = capacityFor(size, kind);
  m_bufferSize = m_payloadCapacity + kHeaderRoom;
  // Large buffers (the receivers' and the reassembly slots', a ring's largest message each)
  // are left as the allocator gives them: every byte sent or parsed is written first, and
  // zeroing megabytes per buffer made the daemon's start slow. Headers are written
  // backwards into their room, which starts out zero.
  if (m_bufferSize <= kZeroedBufferLimit) {
    m_buffer.reset(new unsigned char[m_bufferSize]());
  } else {
    m_buffer.reset(new unsigned char[m_bufferSize]);
    std::memset(m_buffer.get(), 0, kHeaderRoom);
  }
  m_recipients.reserve(256);
  resetLayout();
}

NetMsg::~NetMsg() = default;

// Parsing and setting recipients move the two pointers, so a buffer that is used again has to come
// back here first. The header then stands at the start of the buffer and the payload behind the
// full header room.
void NetMsg::resetLayout() {
  m_header = m_buffer.get();
  m_payload = m_buffer.get() + kHeaderRoom;
}

std::uint32_t NetMsg::getNetMsgLength() const {
  std::uint32_t v = 0;
  std::memcpy(&v, m_header, 4);
  return v;
}

void NetMsg::setNetMsgLength(std::uint32_t length) { put32(m_header, length); }

// The length on the wire covers header and payload, and it is written where m_header points now.
// Recipients therefore have to be set before this call; setting them afterwards would move the
// header away from the length.
void NetMsg::setPayloadSize(std::uint32_t n) {
  m_payloadSize = n;
  setNetMsgLength(n + m_headerSize);
}

// Bit 7 is the compact form, bit 6 the group version, bits 5 to 2 the kind and bits 1 to 0 the
// queue type. A compact message of kind 3 and queue type 1 without the version bit gives 0x80 +
// 0x0C + 0x01 = 0x8D. parseNetHeaderBeginning takes the same bits apart.
std::uint8_t NetMsg::flagByte() const {
  return static_cast<std::uint8_t>((m_compact ? 0x80 : 0) | (m_groupVersion ? 0x40 : 0) |
                                   ((static_cast<std::uint32_t>(m_kind) & 0x0F) << 2) |
                                   (static_cast<std::uint32_t>(m_queueType) & 0x03));
}

// Writes what follows the four length bytes. A group address pushes flags, sender and count from
// offsets 4 to 6 to offsets 8 to 10. The flags come from the members, so form, group, kind and
// queue type must be set by then.
void NetMsg::setNetHeaderBody(std::uint8_t count, std::pair<std::uint32_t, bool> group) {
  unsigned char* p = m_header + 4;
  if (m_hasGroup) {
    put32(p, group.first);
    p += 4;
  }
  p[0] = flagByte();
  p[1] = m_sender;
  p[2] = count;
}

// Makes the smallest compact header: one entry, at offset 7 its number of abonents and at offset 8
// the abonent. No host is named, so the receiving host takes the entry as its own.
void NetMsg::setRecipient(std::uint8_t sender, std::uint8_t abonent) {
  m_sender = sender;
  m_hasGroup = false;
  m_compact = true;
  m_headerSize = kControlHeaderSize;
  m_header = m_payload - kControlHeaderSize;
  m_header[7] = 1;
  m_header[8] = abonent;
  setNetHeaderBody(1, {0, false});
}

// The header ends at payload plus offset and grows towards the front. Three abonents need 11
// bytes, so with an offset of 12 the header starts at payload plus 1. A list that is missing,
// empty or longer than its count byte can tell is refused before anything changes.
bool NetMsg::setRecipients(std::uint8_t sender, const std::vector<std::uint8_t>* abonents, std::uint32_t offset) {
  if (!abonents || abonents->empty() || abonents->size() > 255) return false;
  const std::uint32_t n = static_cast<std::uint32_t>(abonents->size());
  const std::uint32_t size = 8 + n;
  unsigned char* end = m_payload + offset;
  if (offset > m_payloadCapacity || end - m_buffer.get() < static_cast<std::ptrdiff_t>(size)) return false;
  m_sender = sender;
  m_hasGroup = false;
  m_compact = true;
  m_headerSize = size;
  m_header = end - size;
  m_header[7] = static_cast<unsigned char>(n);
  std::memcpy(m_header + 8, abonents->data(), n);
  setNetHeaderBody(1, {0, false});
  return true;
}

// Builds the header for one shipping point, either a group or a single host, over all recipients.
// A flag in pending stands for a host that no group has reached yet and is cleared here once a
// group takes it on, so the same vector has to be passed for all points of one message.
bool NetMsg::setRecipientsForShippingPoint(std::uint8_t sender, std::pair<std::uint32_t, bool> point,
                                           std::vector<bool>& pending,
                                           const std::map<std::uint32_t, std::vector<std::uint8_t>>& recipients,
                                           std::uint32_t offset) {
  BEMFacade* facade = BEMFacade::getInstance();
  const bool group = point.second;
  if ((group && !facade) || offset > m_payloadCapacity || pending.size() != recipients.size()) return false;
  // The entries in ascending order, as the receivers read them.
  std::vector<unsigned char> entries;
  std::size_t count = 0;
  auto putEntry = [&](const std::vector<std::uint8_t>& indexes) {
    entries.push_back(static_cast<unsigned char>(indexes.size()));
    entries.insert(entries.end(), indexes.begin(), indexes.end());
  };
  auto putHost = [&](std::uint32_t host) {
    unsigned char b[4];
    std::memcpy(b, &host, 4);
    entries.insert(entries.end(), b, b + 4);
  };
  // The compact form leaves out host addresses: each member of the group has an entry at its
  // position, with 0 for a member that gets nothing. That works only if sender and receiver see
  // the same members in the same order, which the version bit helps to tell.
  if (m_compact) {
    if (!group) return false;
    const TargetSet& members = facade->getGroupMembers(point.first);
    count = members.getSize();
    for (std::uint32_t member : members) {
      auto it = recipients.find(member);
      if (it != recipients.end())
        putEntry(it->second);
      else
        entries.push_back(0);
    }
  } else {
    count = recipients.size();
    const std::size_t last = recipients.size() - 1;
    std::size_t position = 0;
    for (const auto& r : recipients) {
      // The flags run against the order of the map: of three hosts, the first uses pending[2] and
      // the last pending[0].
      const std::size_t flag = last - position++;
      putHost(r.first);
      bool deliver = false;
      if (group) {
        // A group names the abonents only of the hosts it reaches and nobody reached them
        // before; any other host's socket that has joined the group finds nothing for it.
        if (pending[flag] && facade->groupContains(point.first, r.first)) {
          deliver = true;
          pending[flag] = false;
        }
      } else {
        deliver = r.first == point.first;
      }
      // A host that gets nothing through this point is still listed, with 0 abonents, so that the
      // receiver sees the whole target set.
      if (deliver)
        putEntry(r.second);
      else
        entries.push_back(0);
    }
  }
  // The numbers of abonents and of entries take one byte each; 256 would be written as 0.
  for (const auto& r : recipients)
    if (r.second.size() > 255) return false;
  if (count > 255) return false;
  const std::uint32_t size = kMinHeaderSize + (group ? 4 : 0) + static_cast<std::uint32_t>(entries.size());
  unsigned char* end = m_payload + offset;
  if (end - m_buffer.get() < static_cast<std::ptrdiff_t>(size)) return false;
  m_sender = sender;
  m_hasGroup = group;
  m_groupVersion = group && facade->getGroupVersion(point.first);
  m_headerSize = size;
  m_header = end - size;
  std::memcpy(end - entries.size(), entries.data(), entries.size());
  setNetHeaderBody(static_cast<std::uint8_t>(count), point);
  return true;
}

// An entry costs its abonents plus one count byte, and four more for the host address outside the
// compact form. Three abonents in two entries add 3 + 2 = 5 bytes when compact and 3 + 10 = 13
// otherwise.
std::uint32_t NetMsg::getNetHdrSize(std::uint32_t abonents, std::uint8_t entries) const {
  return kMinHeaderSize + (m_hasGroup ? 4 : 0) + abonents + entries * (m_compact ? 1u : 5u);
}

// Meaningful only for a message with a group; without one, these bytes hold the flags and what
// follows them.
std::uint32_t NetMsg::getGroupAddress() const {
  std::uint32_t v = 0;
  std::memcpy(&v, m_header + 4, 4);
  return v;
}

// The header does not say whether it contains a group address, so the context the message came in
// with has to. The result is the number of entries, or -1.
int NetMsg::parseNetHeaderBeginning(std::pair<std::uint32_t, bool> context) {
  m_hasGroup = context.second;
  const std::uint32_t fixed = kMinHeaderSize + (m_hasGroup ? 4 : 0);
  const std::size_t room = m_bufferSize - static_cast<std::size_t>(m_header - m_buffer.get());
  // With fewer than four bytes left the length itself cannot be read, and 0 fails the check below.
  // A length that is shorter than the fixed part or runs past the buffer is refused too.
  const std::uint32_t length = room >= 4 ? getNetMsgLength() : 0;
  if (length < fixed || length > room) return -1;
  const unsigned char* p = m_header + 4 + (m_hasGroup ? 4 : 0);
  const std::uint8_t flags = p[0];
  m_compact = (flags & 0x80) != 0;
  m_groupVersion = (flags & 0x40) != 0;
  m_kind = static_cast<eNetMsgType_t>((flags >> 2) & 0x0F);
  m_queueType = static_cast<libtransport::eQueueType_t>(flags & 0x03);
  m_sender = p[1];
  return p[2];
}

// Walks all entries, also after the one for this host, because the payload begins only behind the
// last. When a later entry is cut off, m_recipients may already hold abonents, so the list must
// not be used after kNetMsgMalformed.
std::uint32_t NetMsg::parseNetHeader(std::pair<std::uint32_t, bool> context, std::uint32_t ownHost) {
  m_recipients.clear();
  const int count = parseNetHeaderBeginning(context);
  if (count < 0) return kNetMsgMalformed;
  const std::uint32_t length = getNetMsgLength();
  const std::uint32_t fixed = kMinHeaderSize + (m_hasGroup ? 4 : 0);
  zorv::ByteReader r(m_header + fixed, length - fixed);
  BEMFacade* facade = BEMFacade::getInstance();
  if (m_compact) {
    // A compact message from a group names this host by its member position in the group
    // with the message's version; -1 (unknown group or version, other size, no member) names
    // nobody here.
    int position = 0;
    // Outside a group the first entry is the one meant for this host, hence position 0.
    if (context.second) {
      position = -1;
      if (facade) {
        // Position and statistics are taken under one lock, so both refer to the same state of the
        // group.
        facade->lock();
        position = facade->getHostPosition(context, m_groupVersion, static_cast<std::uint8_t>(count), ownHost);
        if (position >= 0 && count >= 2) facade->addMessageStatistics(context.first, m_groupVersion, length);
        facade->unlock();
      }
    }
    for (int e = 0; e < count; ++e) {
      std::uint8_t n = 0;
      const unsigned char* indexes = nullptr;
      if (!r.read(n) || !(indexes = r.take(n))) return kNetMsgMalformed;
      if (e == position)
        for (std::uint8_t i = 0; i < n; ++i) m_recipients.push_back({ownHost, indexes[i]});
    }
  } else {
    TargetSet hosts(static_cast<std::uint8_t>(count));
    for (int e = 0; e < count; ++e) {
      std::uint32_t host = 0;
      std::uint8_t n = 0;
      const unsigned char* indexes = nullptr;
      if (!r.read(host) || !r.read(n) || !(indexes = r.take(n))) return kNetMsgMalformed;
      hosts.addHost(host);
      if (host == ownHost)
        for (std::uint8_t i = 0; i < n; ++i) m_recipients.push_back({ownHost, indexes[i]});
    }
    // What travels to several hosts is measured per target set.
    if (count >= 2 && facade) facade->addMessageStatistics(hosts, length);
  }
  // The reader's offset is the length of the entries, so the header size comes from what was
  // really read. The payload is not copied but stays in this buffer.
  m_headerSize = fixed + static_cast<std::uint32_t>(r.offset());
  m_payload = m_header + m_headerSize;
  m_payloadSize = length - m_headerSize;
  return 0;
}

// The header and payload pointers go along with the buffer they point into. The blocks themselves
// do not move, so the pointers stay valid on the other side.
void NetMsg::swap(NetMsg& other) {
  std::swap(m_bufferSize, other.m_bufferSize);
  std::swap(m_payloadCapacity, other.m_payloadCapacity);
  std::swap(m_buffer, other.m_buffer);
  std::swap(m_header, other.m_header);
  std::swap(m_payload, other.m_payload);
  std::swap(m_queueType, other.m_queueType);
  std::swap(m_kind, other.m_kind);
  std::swap(m_payloadSize, other.m_payloadSize);
  std::swap(m_headerSize, other.m_headerSize);
  std::swap(m_sender, other.m_sender);
  m_recipients.swap(other.m_recipients);
  std::swap(m_compact, other.m_compact);
  std::swap(m_groupVersion, other.m_groupVersion);
  std::swap(m_hasGroup, other.m_hasGroup);
}

BlMsg::BlMsg(std::uint32_t size) : NetMsg(size, NMT_RTI_MESSAGE) {}

// The ring message begins with a list of 4 + 8 * count bytes that does not travel, and the net
// header is written so that it ends where the list ends. With a count of 2 and a ring length of
// 500, the header ends at offset 20 and 480 bytes of payload remain. The 64-bit sum keeps a huge
// count from wrapping to a small one.
bool BlMsg::localToNet(const std::vector<std::uint8_t>* abonents, std::uint8_t sender, std::uint32_t count) {
  const std::uint64_t listSize = 4 + 8ull * count;
  if (listSize > m_ringLength || !setRecipients(sender, abonents, static_cast<std::uint32_t>(listSize)))
    return false;
  setPayloadSize(m_ringLength - static_cast<std::uint32_t>(listSize));
  return true;
}

bool BlMsg::localToNet(std::pair<std::uint32_t, bool> point, std::vector<bool>& pending,
                       const std::map<std::uint32_t, std::vector<std::uint8_t>>& recipients, std::uint8_t sender,
                       std::uint32_t count) {
  const std::uint64_t listSize = 4 + 8ull * count;
  if (listSize > m_ringLength ||
      !setRecipientsForShippingPoint(sender, point, pending, recipients, static_cast<std::uint32_t>(listSize)))
    return false;
  setPayloadSize(m_ringLength - static_cast<std::uint32_t>(listSize));
  return true;
}

FedMsg::FedMsg() : NetMsg(0, NMT_FEDERATIONS) {}

// One action byte, a 16-bit count of 1 and the handle: 1 + 2 + 4 = 7 bytes, the layout
// getFederations reads.
void FedMsg::modifyFederation(std::uint32_t handle, char action) {
  m_payload[0] = static_cast<unsigned char>(action);
  put16(m_payload + 1, 1);
  put32(m_payload + 3, handle);
  setPayloadSize(7);
}

// An empty list is allowed and gives a message of 3 bytes with a count of 0.
bool FedMsg::addFederations(const std::vector<std::uint32_t>* handles) {
  if (!handles || handles->size() > kMaxFederationsPerMessage) return false;
  m_payload[0] = 1;
  put16(m_payload + 1, static_cast<std::uint16_t>(handles->size()));
  for (std::size_t i = 0; i < handles->size(); ++i) put32(m_payload + 3 + 4 * i, (*handles)[i]);
  setPayloadSize(static_cast<std::uint32_t>(3 + 4 * handles->size()));
  return true;
}

// Returns the action, 0 to 255, or -1 for a malformed payload. The count is held against the bytes
// that are left before the loop, so the reads inside it need no check.
int FedMsg::getFederations(const NetMsg& msg, std::vector<std::uint32_t>* handles) {
  handles->clear();
  zorv::ByteReader r(msg.getPayload(), msg.getPayloadSize());
  std::uint8_t action = 0;
  std::uint16_t count = 0;
  if (!r.read(action) || !r.read(count) || count > r.remaining() / 4) return -1;
  for (std::uint16_t i = 0; i < count; ++i) {
    std::uint32_t h = 0;
    r.read(h);
    handles->push_back(h);
  }
  return action;
}

AbonentMsg::AbonentMsg() : NetMsg(0, NMT_ABONENTS) {}

namespace {

// Fields are packed without padding and end at byte 17. getAbonents reads them in the same order,
// so the two have to change together.
void putRecord(unsigned char* p, const libtransport::sRemoteMapEntry_t& e) {
  put32(p, e.state);
  put32(p + 4, e.id.host);
  p[8] = e.id.local;
  put32(p + 9, e.federateId.federate);
  put32(p + 13, e.federateId.federation);
}

}  // namespace

void AbonentMsg::setAbonent(const libtransport::sRemoteMapEntry_t* entry) {
  put16(m_payload, 1);
  putRecord(m_payload + 2, *entry);
  setPayloadSize(2 + kAbonentRecordSize);
}

// Writes as many records from first on as one message takes and returns their number, by which the
// caller can move first for the next message. Of 5 entries with first at 3, two are written; with
// first at 5 or beyond, the message has a count of 0.
std::uint32_t AbonentMsg::setAbonents(const std::vector<libtransport::sRemoteMapEntry_t>* entries, std::size_t first) {
  std::size_t n = entries && first < entries->size() ? entries->size() - first : 0;
  n = std::min<std::size_t>(n, std::min<std::size_t>(kMaxAbonentsPerMessage, (m_payloadCapacity - 2) / kAbonentRecordSize));
  put16(m_payload, static_cast<std::uint16_t>(n));
  for (std::size_t i = 0; i < n; ++i) putRecord(m_payload + 2 + kAbonentRecordSize * i, (*entries)[first + i]);
  setPayloadSize(static_cast<std::uint32_t>(2 + kAbonentRecordSize * n));
  return static_cast<std::uint32_t>(n);
}

// A count larger than the payload can hold is refused before any record is read, and the output is
// then empty.
bool AbonentMsg::getAbonents(const NetMsg& msg, std::vector<libtransport::sRemoteMapEntry_t>* entries) {
  entries->clear();
  zorv::ByteReader r(msg.getPayload(), msg.getPayloadSize());
  std::uint16_t count = 0;
  if (!r.read(count) || count > r.remaining() / kAbonentRecordSize) return false;
  for (std::uint16_t i = 0; i < count; ++i) {
    libtransport::sRemoteMapEntry_t e{};
    r.read(e.state);
    r.read(e.id.host);
    r.read(e.id.local);
    r.read(e.federateId.federate);
    r.read(e.federateId.federation);
    entries->push_back(e);
  }
  return true;
}

// The order matters: the layout is reset in case the buffer held a parsed message, kind and queue
// type are set before setRecipient puts them into the flag byte, and the payload size comes last.
// The other pack functions follow the same steps.
void packInitMessage(NetMsg* msg, std::uint32_t version, std::uint32_t pid) {
  msg->resetLayout();
  msg->setKind(NMT_INIT);
  msg->setQueueType(libtransport::QT_LOW_LATENCY);
  msg->setRecipient(0, 0);
  put32(msg->getPayload(), version);
  put32(msg->getPayload() + 4, pid);
  msg->setPayloadSize(8);
}

bool unpackInitMessage(const NetMsg* msg, std::uint32_t& version, std::uint32_t& pid) {
  zorv::ByteReader r(msg->getPayload(), msg->getPayloadSize());
  return r.read(version) && r.read(pid);
}

bool packAddHostsMessage(NetMsg* msg, const std::vector<std::uint32_t>& hosts) {
  // Checked before the message is touched, so a refused one keeps its content. A message built as
  // NMT_ADD_HOSTS holds 802 bytes, which is enough for 200 hosts (1 + 800), so there the capacity
  // is the tighter limit.
  if (hosts.size() > 255 || 1 + 4 * hosts.size() > msg->getPayloadCapacity()) return false;
  msg->resetLayout();
  msg->setKind(NMT_ADD_HOSTS);
  msg->setQueueType(libtransport::QT_LOW_LATENCY);
  msg->setRecipient(0, 0);
  unsigned char* p = msg->getPayload();
  p[0] = static_cast<unsigned char>(hosts.size());
  for (std::size_t i = 0; i < hosts.size(); ++i) put32(p + 1 + 4 * i, hosts[i]);
  msg->setPayloadSize(static_cast<std::uint32_t>(1 + 4 * hosts.size()));
  return true;
}

bool unpackAddHostsMessage(const NetMsg* msg, std::vector<std::uint32_t>& hosts) {
  hosts.clear();
  zorv::ByteReader r(msg->getPayload(), msg->getPayloadSize());
  std::uint8_t count = 0;
  if (!r.read(count) || count > r.remaining() / 4) return false;
  for (std::uint8_t i = 0; i < count; ++i) {
    std::uint32_t h = 0;
    r.read(h);
    hosts.push_back(h);
  }
  return true;
}

// Host and tag travel in pairs of 8 bytes behind the count: the first pair at offsets 1 and 5, the
// second at 9 and 13. Lists of different length cannot be paired and are refused.
bool packHostsFailedMessage(NetMsg* msg, const std::vector<std::uint32_t>& hosts, const std::vector<std::uint32_t>& tags) {
  if (hosts.size() != tags.size() || hosts.size() > 255 || 1 + 8 * hosts.size() > msg->getPayloadCapacity())
    return false;
  msg->resetLayout();
  msg->setKind(NMT_FAILED_HOSTS);
  msg->setQueueType(libtransport::QT_LOW_LATENCY);
  msg->setRecipient(0, 0);
  unsigned char* p = msg->getPayload();
  p[0] = static_cast<unsigned char>(hosts.size());
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    put32(p + 1 + 8 * i, hosts[i]);
    put32(p + 5 + 8 * i, tags[i]);
  }
  msg->setPayloadSize(static_cast<std::uint32_t>(1 + 8 * hosts.size()));
  return true;
}

// The two lists come out equally long, tags[i] belonging to hosts[i]; on failure both are empty.
bool unpackHostsFailedMessage(const NetMsg* msg, std::vector<std::uint32_t>& hosts, std::vector<std::uint32_t>& tags) {
  hosts.clear();
  tags.clear();
  zorv::ByteReader r(msg->getPayload(), msg->getPayloadSize());
  std::uint8_t count = 0;
  if (!r.read(count) || count > r.remaining() / 8) return false;
  for (std::uint8_t i = 0; i < count; ++i) {
    std::uint32_t h = 0, t = 0;
    r.read(h);
    r.read(t);
    hosts.push_back(h);
    tags.push_back(t);
  }
  return true;
}

void packHostDoneMessage(NetMsg* msg, std::uint32_t host, std::uint32_t tag) {
  msg->resetLayout();
  msg->setKind(NMT_HOST_DONE);
  msg->setQueueType(libtransport::QT_LOW_LATENCY);
  msg->setRecipient(0, 0);
  put32(msg->getPayload(), host);
  put32(msg->getPayload() + 4, tag);
  msg->setPayloadSize(8);
}

// Stricter than unpackInitMessage: the payload must be exactly 8 bytes, and host 0 is refused. On
// false the outputs may already have been written.
bool unpackHostDoneMessage(const NetMsg* msg, std::uint32_t& host, std::uint32_t& tag) {
  zorv::ByteReader r(msg->getPayload(), msg->getPayloadSize());
  return msg->getPayloadSize() == 8 && r.read(host) && r.read(tag) && host != 0;
}

}  // namespace pdex
