#pragma once
// The receive dispatcher of one receiver thread: reads the net header of every message that
// arrives from a peer daemon, puts RTI messages into the rings of the listed local abonents
// and applies the control messages (hosts, abonents, federations, init, failed hosts) to the
// address map and the stream registry.
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "daemon/NetMsg.h"
#include "runtime/Logger.h"
#include "transport/AddressMapLayout.h"
#include "transport/TransportTypes.h"

namespace zorv {
class ResourceManager;
}

namespace pdex {

class TCPStream;

class RcvMsgDisp {
 public:
  // crcAddress: the CRC's host, the one peer that tells of every host.
  RcvMsgDisp(Logger* logger, zorv::ResourceManager* resources, libtransport::eNetTransport_t transport,
             std::uint32_t crcAddress);
  ~RcvMsgDisp();
  RcvMsgDisp(const RcvMsgDisp&) = delete;
  RcvMsgDisp& operator=(const RcvMsgDisp&) = delete;

  // The message into which the receiver puts each complete frame.
  NetMsg* getReceiveMessage() { return m_message.get(); }
  // Handles the message now in the receive message: host is the peer it came from, context
  // the receive context, stream the TCP stream it came on (or null). 0 or an error code.
  std::uint32_t handleNetwork(std::uint32_t host, std::pair<std::uint32_t, bool> context, TCPStream* stream);

  bool hostsAdded() const { return m_hostsAdded; }
  // Whether the message handleNetwork handled last was a peer's probe of an idle stream.
  bool wasProbe() const { return m_probe; }
  bool localAbonentsSent() const { return m_localAbonentsSent; }
  void setLocalAbonentsSent() { m_localAbonentsSent = true; }

 private:
  std::uint32_t malformed(std::uint32_t host);
  // Whether host is in the host table.
  bool isPeer(std::uint32_t host);
  // A change the map refused with rc, logged with text; 0 when the daemon has left its map.
  std::uint32_t notApplied(std::uint32_t rc, unsigned text, std::uint32_t host);
  // Drops from m_records what the CRC's host tells of a host that has told its own abonents here
  // and that this map holds otherwise (below, in the source).
  void keepOwnWord();
  // Drops, with a line, the records from host that would make a host other than the CRC's one
  // a CRC, or that would need a place in the map where none is left (every other host's
  // abonents share the map's remote entries; a host may have as many as its own map holds).
  void dropRecordsBeyondAHost(std::uint32_t host);
  // Whether the RTI message in the receive message, come as a datagram from host, may be taken.
  bool datagramMayCarry(std::uint32_t host);
  // The local index of the CRC's abonent on its host as this host's map holds it, or -1.
  int crcLocal();

  std::unique_ptr<NetMsg> m_message;
  bool m_hostsAdded = false;
  bool m_probe = false;
  bool m_localAbonentsSent = false;
  Logger* m_logger;
  zorv::ResourceManager* m_resources;
  bool m_bestEffort;
  libtransport::eNetTransport_t m_transport;
  std::uint32_t m_crcAddress;
  std::vector<std::uint32_t> m_peers;
  std::vector<std::uint32_t> m_hosts;
  std::vector<std::uint32_t> m_tags;
  std::vector<libtransport::sRemoteMapEntry_t> m_records;
  std::vector<std::uint32_t> m_federations;
  // Hosts that have told this daemon of their own abonents.
  std::vector<std::uint32_t> m_toldThemselves;
  std::vector<libtransport::sRemoteMapEntry_t> m_entries;
  // The CRC's abonent as last looked up, and the count of applied records that named the CRC's
  // host then: records applied since may have changed it.
  int m_crcLocal = -1;
  bool m_crcLooked = false;
  std::uint32_t m_crcRecordsSeen = 0;
  static std::atomic<std::uint32_t> s_crcRecords;
};

}  // namespace pdex
