#include "daemon/RcvMsgDisp.h"

#include <algorithm>
#include <set>

#include "daemon/BEMFacade.h"
#include "daemon/DaemonHost.h"
#include "daemon/HostWatch.h"
#include "daemon/LogLimiter.h"
#include "daemon/PdexGlobals.h"
#include "daemon/RUDistributor.h"
#include "daemon/SendOrder.h"
#include "daemon/SocketDB.h"
#include "daemon/TCPStream.h"
#include "transport/AddressMap.h"
#include "zorv/strings/pdex_strings.h"

namespace pdex {

namespace txt = zorv::txt::pdex;
using libtransport::addressToString;

namespace {
const char* const kSource = "pdex.RcvMsgDisp.handleNetwork";

// Datagrams carry RTI messages and the multicast statistics; everything else changes the
// address map, the streams or the groups, and daemons send it on their streams only.
bool streamOnly(std::uint32_t kind) { return kind != NMT_RTI_MESSAGE && kind != NMT_MC_STATISTICS; }

// What only the daemon of the CRC's host sends: its copy of the host list, the federations
// (which only the CRC makes) and the changes of the multicast groups (it decides them).
bool crcHostOnly(std::uint32_t kind) {
  return kind == NMT_ADD_HOSTS || kind == NMT_FEDERATIONS || kind == NMT_JOIN_GROUP || kind == NMT_UPDATE_GROUP ||
         kind == NMT_LEAVE_GROUP;
}

// A line of one text about one kind of message: each kind is limited on its own.
std::uint32_t lineKind(unsigned text, std::uint32_t kind) { return text | kind << 16; }

// The states of the CRC's abonent. On every host a living one is taken for the CRC, and the
// loss of one for the loss of every membership there.
bool crcState(std::uint32_t state) {
  return state == libtransport::ME_CRC || state == libtransport::ME_CRC_DEAD ||
         state == libtransport::ME_CRC_DISCONNECTED;
}

bool lives(std::uint32_t state) {
  return state != libtransport::ME_FREE && !libtransport::AddressMap::isDeadState(state);
}

unsigned rtiType(const NetMsg& msg) {
  const unsigned char* rti = msg.getPayload();
  return msg.getPayloadSize() < 2 ? 0u : static_cast<unsigned>(rti[0]) | static_cast<unsigned>(rti[1]) << 8;
}

}  // namespace

std::atomic<std::uint32_t> RcvMsgDisp::s_crcRecords{0};

RcvMsgDisp::RcvMsgDisp(Logger* logger, zorv::ResourceManager* resources, libtransport::eNetTransport_t transport,
                       std::uint32_t crcAddress)
    : m_logger(logger),
      m_resources(resources),
      m_bestEffort(transport == libtransport::UDP_LL || transport == libtransport::UDP_BULK ||
                   transport == libtransport::UDP_M),
      m_transport(transport),
      m_crcAddress(crcAddress) {
  m_message.reset(new NetMsg(g_host ? g_host->getMaxLength() : 0, NMT_UNKNOWN));
  if (transport == libtransport::TCP_LL || transport == libtransport::TCP_BULK || transport == libtransport::UDP_RM) {
    m_hosts.reserve(200);
    m_tags.reserve(200);
    m_records.reserve(1200);
    m_federations.reserve(256);
  }
}

RcvMsgDisp::~RcvMsgDisp() = default;

std::uint32_t RcvMsgDisp::malformed(std::uint32_t host) {
  logLimited(m_logger, kSource, Logger::SEVERITY_ERROR, m_resources, host, txt::MALFORMED_MESSAGE,
             NetMsg::kindName(m_message->getKind()), addressToString(host).c_str(), m_message->getNetMsgLength());
  return kNetMsgMalformed;
}

bool RcvMsgDisp::isPeer(std::uint32_t host) {
  if (host == 0 || g_host->getHosts(&m_peers) != 0) return false;
  return std::find(m_peers.begin(), m_peers.end(), host) != m_peers.end();
}

std::uint32_t RcvMsgDisp::notApplied(std::uint32_t rc, unsigned text, std::uint32_t host) {
  // A daemon that has left its map is stopping: what its peers still tell it has no place to
  // go, which is nobody's fault.
  if (rc == libtransport::RC_NOT_OPEN) {
    if (m_logger)
      m_logger->logMessage(kSource, Logger::SEVERITY_DEBUG, m_resources, txt::MAP_LEFT,
                           NetMsg::kindName(m_message->getKind()), addressToString(host).c_str());
    return 0;
  }
  if (m_logger) m_logger->logMessage(kSource, Logger::SEVERITY_ERROR, m_resources, text, rc);
  return rc;
}

// The CRC's host gives a newcomer its copy of the whole map, which it took when the newcomer
// came, while the newcomer's streams to the other hosts are being made; each of those hosts
// then tells of its own abonents itself, later than that copy was taken but not always later
// than the copy arrives. A record in the copy may so be older than what the host itself said:
// applied after it, it would make the map forget a federate that joined meanwhile, and every
// message to that federate would find no abonent. What the CRC's host tells of such a host is
// applied only where this map's record of that abonent is in the same federation (a loss, a
// resign, a new handle after a restore), or where this map has none.
void RcvMsgDisp::keepOwnWord() {
  bool anyTold = false;
  for (const auto& r : m_records)
    if (std::find(m_toldThemselves.begin(), m_toldThemselves.end(), r.id.host) != m_toldThemselves.end())
      anyTold = true;
  if (!anyTold || g_host->getAllAbonents(&m_entries) != 0) return;
  auto older = [this](const libtransport::sRemoteMapEntry_t& r) {
    if (std::find(m_toldThemselves.begin(), m_toldThemselves.end(), r.id.host) == m_toldThemselves.end()) return false;
    for (const auto& e : m_entries)
      if (e.id.host == r.id.host && e.id.local == r.id.local && e.state != libtransport::ME_FREE)
        return e.federateId.federation != r.federateId.federation;
    return false;
  };
  const auto kept = std::remove_if(m_records.begin(), m_records.end(), older);
  if (kept != m_records.end() && m_logger)
    m_logger->logMessage(kSource, Logger::SEVERITY_DEBUG, m_resources, txt::OLDER_RECORDS_KEPT_OUT,
                         static_cast<unsigned>(m_records.end() - kept), addressToString(m_crcAddress).c_str());
  m_records.erase(kept, m_records.end());
}

void RcvMsgDisp::dropRecordsBeyondAHost(std::uint32_t host) {
  const std::uint32_t own = g_host->getOwnAddress();
  std::uint32_t crcOfOther = 0, leftOut = 0;
  std::size_t crcDropped = 0, roomDropped = 0;
  // The other hosts' abonents that live in the map now, and the places left for more (free or
  // dead entries): a record of an abonent the map does not hold as living takes one. Looked up
  // at the first record of another host; a map that cannot be read is left to refuse what it
  // has no place for itself.
  std::set<std::pair<std::uint32_t, std::uint8_t>> living;
  std::size_t room = 0;
  bool looked = false, bounded = false;
  std::size_t kept = 0;
  for (const libtransport::sRemoteMapEntry_t& r : m_records) {
    if (r.id.host == own) {
      m_records[kept++] = r;
      continue;
    }
    if (crcState(r.state) && r.id.host != m_crcAddress) {
      if (crcDropped++ == 0) crcOfOther = r.id.host;
      continue;
    }
    if (!looked) {
      looked = true;
      bounded = g_host->getAllAbonents(&m_entries) == 0;
      if (bounded)
        for (const auto& e : m_entries)
          if (e.id.host != own && lives(e.state)) living.insert({e.id.host, e.id.local});
      room = living.size() < libtransport::kMapRemoteCapacity ? libtransport::kMapRemoteCapacity - living.size() : 0;
    }
    if (bounded) {
      const std::pair<std::uint32_t, std::uint8_t> id{r.id.host, r.id.local};
      if (living.count(id) != 0) {
        // Its own entry changes: always taken, and a lost one frees its place.
        if (!lives(r.state)) {
          living.erase(id);
          ++room;
        }
      } else if (room == 0) {
        // A lost abonent the map has no entry for is nothing to forget.
        if (lives(r.state) && roomDropped++ == 0) leftOut = r.id.host;
        continue;
      } else if (lives(r.state)) {
        living.insert(id);
        --room;
      }
    }
    m_records[kept++] = r;
  }
  m_records.resize(kept);
  if (crcDropped != 0)
    logLimitedAs(m_logger, kSource, Logger::SEVERITY_WARNING, m_resources, host, txt::CRC_STATE_OF_OTHER_HOST,
                 txt::CRC_STATE_OF_OTHER_HOST, static_cast<unsigned>(crcDropped), addressToString(host).c_str(),
                 addressToString(crcOfOther).c_str(), addressToString(m_crcAddress).c_str());
  // Abonents this host cannot reach: an error, whoever caused it.
  if (roomDropped != 0)
    logLimitedAs(m_logger, kSource, Logger::SEVERITY_ERROR, m_resources, host, txt::ABONENTS_BEYOND_MAP,
                 txt::ABONENTS_BEYOND_MAP, static_cast<unsigned>(roomDropped), addressToString(host).c_str(),
                 libtransport::kMapRemoteCapacity, addressToString(leftOut).c_str());
}

int RcvMsgDisp::crcLocal() {
  // The CRC's entry here comes only with records from its host; looked up again once such
  // records were applied since the last look.
  const std::uint32_t applied = s_crcRecords.load(std::memory_order_acquire);
  if (m_crcLooked && applied == m_crcRecordsSeen) return m_crcLocal;
  m_crcLooked = true;
  m_crcRecordsSeen = applied;
  m_crcLocal = -1;
  if (g_host->getAllAbonents(&m_entries) == 0)
    for (const auto& e : m_entries)
      if (e.id.host == m_crcAddress && e.state == libtransport::ME_CRC) m_crcLocal = e.id.local;
  return m_crcLocal;
}

bool RcvMsgDisp::datagramMayCarry(std::uint32_t host) {
  const NetMsg& msg = *m_message;
  libtransport::sAbonentID_t sender;
  sender.host = host;
  sender.local = msg.getSender();
  // A datagram's source address is easily made up. Whatever ends a membership or moves a
  // federate's time goes on the streams (the federates' time messages, resigns and
  // disconnects; the CRC's every message), so a datagram never brings it.
  unsigned text = 0;
  if (SendOrder::ordersTime(msg.getPayload(), msg.getPayloadSize()))
    text = txt::TIME_BY_DATAGRAM;
  else if (host == m_crcAddress && host != myIP && static_cast<int>(sender.local) == crcLocal())
    text = txt::CRC_BY_DATAGRAM;
  if (text == 0) return true;
  const unsigned type = rtiType(msg);
  logLimitedAs(m_logger, kSource, Logger::SEVERITY_WARNING, m_resources, host, lineKind(text, type), text, type,
               sender.toString().c_str());
  return false;
}

std::uint32_t RcvMsgDisp::handleNetwork(std::uint32_t host, std::pair<std::uint32_t, bool> context, TCPStream* stream) {
  NetMsg& msg = *m_message;
  m_probe = false;
  // Only peer daemons act on this one: hosts in the table, which they enter only through a
  // handshake on a stream (with this daemon, or with the CRC's host and its host list). Every
  // real peer daemon connects over TCP first and so is in the table before it sends anything.
  // Of anyone else's message nothing is read beyond its kind: its host list would go into the
  // multicast statistics.
  if (!isPeer(host)) {
    const std::uint32_t kind = msg.parseNetHeaderBeginning(context) < 0 ? NMT_UNKNOWN : msg.getKind();
    logLimitedAs(m_logger, kSource, Logger::SEVERITY_WARNING, m_resources, host, lineKind(txt::UNKNOWN_SENDER, kind),
                 txt::UNKNOWN_SENDER, NetMsg::kindName(kind), addressToString(host).c_str());
    return 0;
  }
  if (msg.parseNetHeader(context, myIP) != 0) return malformed(host);
  const std::uint32_t kind = msg.getKind();
  if (m_logger)
    m_logger->logMessage(kSource, Logger::SEVERITY_DEBUG_2, m_resources, txt::NETWORK_MESSAGE, NetMsg::kindName(kind),
                         msg.getNetMsgLength(), addressToString(host).c_str(),
                         libtransport::getNetTransportName(m_transport), addressToString(context.first).c_str());
  if (msg.getRecepients().empty()) {
    if (m_logger) m_logger->logMessage(kSource, Logger::SEVERITY_DEBUG_2, m_resources, txt::NOT_FOR_THIS_HOST);
    return 0;
  }
  if (kind > NMT_FAILED_HOSTS) {
    logLimited(m_logger, kSource, Logger::SEVERITY_ERROR, m_resources, host, txt::UNKNOWN_KIND);
    return 6;
  }
  // A datagram's sender address is easily made up; a stream's is that of a daemon that
  // introduced itself.
  if (streamOnly(kind) && !stream) {
    logLimitedAs(m_logger, kSource, Logger::SEVERITY_WARNING, m_resources, host, lineKind(txt::NOT_ON_STREAM, kind),
                 txt::NOT_ON_STREAM, NetMsg::kindName(kind), addressToString(host).c_str());
    return 0;
  }
  if (crcHostOnly(kind) && host != m_crcAddress) {
    logLimitedAs(m_logger, kSource, Logger::SEVERITY_WARNING, m_resources, host,
                 lineKind(txt::NOT_FROM_CRC_HOST, kind), txt::NOT_FROM_CRC_HOST, NetMsg::kindName(kind),
                 addressToString(host).c_str(), addressToString(m_crcAddress).c_str());
    return 0;
  }
  switch (kind) {
    case NMT_ADD_HOSTS: {
      if (!unpackAddHostsMessage(&msg, m_hosts)) return malformed(host);
      // A listed host that cannot be reached (its daemon gone since the list was made) does
      // not keep this one from the others: they are still served, and this host's abonents
      // are still told to those it reached.
      std::uint32_t unreached = 0;
      for (std::uint32_t h : m_hosts) {
        if (h == myIP) continue;
        std::uint32_t rc = g_host->addHost(h);
        if (rc != 0) return notApplied(rc, txt::HOST_NOT_ADDED, host);
        rc = pdexRULlDistributor ? pdexRULlDistributor->addPeer(h) : 6;
        if (rc != 0) {
          if (m_logger) m_logger->logMessage(kSource, Logger::SEVERITY_ERROR, m_resources, txt::LL_PEER_NOT_CONNECTED, rc);
          if (unreached == 0) unreached = rc;
          continue;
        }
        rc = pdexRUBulkDistributor ? pdexRUBulkDistributor->addPeer(h) : 6;
        if (rc != 0) {
          if (m_logger) m_logger->logMessage(kSource, Logger::SEVERITY_ERROR, m_resources, txt::BULK_PEER_NOT_CONNECTED, rc);
          if (unreached == 0) unreached = rc;
        }
      }
      m_hostsAdded = true;
      if (unreached != 0) return unreached;
      if (m_logger)
        m_logger->logMessage(kSource, Logger::SEVERITY_DEBUG_2, m_resources, txt::HOSTS_APPLIED,
                             static_cast<unsigned>(m_hosts.size()));
      return 0;
    }
    case NMT_ABONENTS: {
      if (!AbonentMsg::getAbonents(msg, &m_records)) return malformed(host);
      // An empty list is a daemon's probe of an idle stream.
      m_probe = m_records.empty();
      // A daemon tells of its own abonents; the CRC's host also of the others' (its copy of the
      // map for a newcomer, and the losses its CRC declares).
      if (host != m_crcAddress) {
        auto foreign = std::stable_partition(m_records.begin(), m_records.end(),
                                             [host](const libtransport::sRemoteMapEntry_t& r) { return r.id.host == host; });
        if (foreign != m_records.end()) {
          logLimitedAs(m_logger, kSource, Logger::SEVERITY_WARNING, m_resources, host, txt::RECORDS_OF_OTHER_HOSTS,
                       txt::RECORDS_OF_OTHER_HOSTS, static_cast<unsigned>(m_records.end() - foreign),
                       addressToString(host).c_str(), addressToString(foreign->id.host).c_str());
          m_records.erase(foreign, m_records.end());
        }
        if (!m_records.empty() &&
            std::find(m_toldThemselves.begin(), m_toldThemselves.end(), host) == m_toldThemselves.end())
          m_toldThemselves.push_back(host);
      } else {
        keepOwnWord();
      }
      dropRecordsBeyondAHost(host);
      if (m_records.empty()) {
        if (m_logger) m_logger->logMessage(kSource, Logger::SEVERITY_DEBUG_2, m_resources, txt::ABONENTS_APPLIED, 0u);
        return 0;
      }
      std::uint32_t rc = g_host->modifyRemoteAbonents(m_records);
      if (std::any_of(m_records.begin(), m_records.end(),
                      [this](const libtransport::sRemoteMapEntry_t& r) { return r.id.host == m_crcAddress; }))
        s_crcRecords.fetch_add(1, std::memory_order_release);
      if (rc != 0) return notApplied(rc, txt::ABONENTS_NOT_APPLIED, host);
      const std::uint32_t own = g_host->getOwnAddress();
      for (const auto& r : m_records)
        if (r.id.host == own && r.state == libtransport::ME_LRC_DISCONNECTED) {
          if (m_logger)
            m_logger->logMessage(kSource, Logger::SEVERITY_DEBUG, m_resources, txt::LOCAL_ABONENT_LOST,
                                 static_cast<unsigned>(r.id.local));
          libtransport::sAbonentID_t id;
          id.host = own;
          id.local = r.id.local;
          g_host->setState(id, libtransport::ME_LRC_DISCONNECTED);
        }
      if (m_logger)
        m_logger->logMessage(kSource, Logger::SEVERITY_DEBUG_2, m_resources, txt::ABONENTS_APPLIED,
                             static_cast<unsigned>(m_records.size()));
      return 0;
    }
    case NMT_FEDERATIONS: {
      const int action = FedMsg::getFederations(msg, &m_federations);
      if (action < 0) return malformed(host);
      for (std::uint32_t f : m_federations) {
        if (action != 0) {
          std::uint32_t rc = g_host->addFederation(f);
          if (rc != 0) return notApplied(rc, txt::FEDERATION_NOT_ADDED, host);
        } else {
          std::uint32_t rc = g_host->removeFederation(f);
          if (rc != 0) return notApplied(rc, txt::FEDERATION_NOT_REMOVED, host);
        }
      }
      if (m_logger)
        m_logger->logMessage(kSource, Logger::SEVERITY_DEBUG_2, m_resources, txt::FEDERATIONS_APPLIED,
                             static_cast<unsigned>(m_federations.size()));
      return 0;
    }
    case NMT_RTI_MESSAGE: {
      if (!stream && !datagramMayCarry(host)) return 0;
      libtransport::sAbonentID_t sender;
      sender.host = host;
      sender.local = msg.getSender();
      const auto& recipients = msg.getRecepients();
      if (recipients.size() == 1 && recipients[0].local == 0)
        return pdexRULlDistributor ? pdexRULlDistributor->dispatchMonMessage(msg.getPayload(), msg.getPayloadSize(), sender)
                                   : 0;
      std::uint32_t rc = g_host->putMessage(msg.getPayload(), msg.getPayloadSize(), &recipients,
                                            m_bestEffort ? libtransport::DT_BEST_EFFORT : libtransport::DT_RELIABLE,
                                            msg.getQueueType(), 500000, sender);
      if (rc != 0) return notApplied(rc, txt::LOCAL_PUT_FAILED, host);
      return 0;
    }
    case NMT_INIT: {
      std::uint32_t version = 0, pid = 0;
      if (!unpackInitMessage(&msg, version, pid)) {
        SocketDB::getInstance().streamFailed(stream);
        return malformed(host);
      }
      if (version == kPdexVersionWord) {
        SocketDB::getInstance().setTag(stream, pid);
        return 0;
      }
      SocketDB::getInstance().streamFailed(stream);
      logLimited(m_logger, kSource, Logger::SEVERITY_ERROR, m_resources, host, txt::BAD_VERSION,
                 addressToString(host).c_str(), version);
      return 6;
    }
    case NMT_FAILED_HOSTS: {
      if (!unpackHostsFailedMessage(&msg, m_hosts, m_tags)) return malformed(host);
      for (std::size_t i = 0; i < m_hosts.size(); ++i) {
        // Losing the CRC's host stops a daemon, and a report about this host or its reporter
        // is nobody's experience: those are left to what this daemon sees itself.
        if (m_hosts[i] == m_crcAddress || m_hosts[i] == myIP || m_hosts[i] == host) {
          logLimitedAs(m_logger, kSource, Logger::SEVERITY_WARNING, m_resources, host, txt::FAILED_HOST_NOT_TAKEN,
                       txt::FAILED_HOST_NOT_TAKEN, addressToString(host).c_str(), addressToString(m_hosts[i]).c_str(),
                       m_tags[i]);
          continue;
        }
        // A host is given up on this daemon's own experience (its stream failed, or it took
        // nothing for the give-up time), or on the word of the CRC's host. That daemon takes the
        // word of a host that serves federates: a host it gave up no longer reaches it, and
        // leaves every host. A host that serves nobody gives nobody up.
        if (host != m_crcAddress && myIP == m_crcAddress && pdexRULlDistributor) {
          if (servesMembers(host))
            pdexRULlDistributor->dropReported(m_hosts[i], m_tags[i], host);
          else
            logLimitedAs(m_logger, kSource, Logger::SEVERITY_WARNING, m_resources, host, txt::FAILED_HOST_NOT_MEMBER,
                         txt::FAILED_HOST_NOT_MEMBER, addressToString(host).c_str(),
                         addressToString(m_hosts[i]).c_str(), m_tags[i], addressToString(host).c_str());
          continue;
        }
        if (host != m_crcAddress) {
          logLimitedAs(m_logger, kSource, Logger::SEVERITY_INFORMATION, m_resources, host,
                       txt::FAILED_HOST_SUSPECTED, txt::FAILED_HOST_SUSPECTED, addressToString(host).c_str(),
                       addressToString(m_hosts[i]).c_str(), m_tags[i], addressToString(m_crcAddress).c_str());
          continue;
        }
        const bool marked = SocketDB::getInstance().hostFailed(m_hosts[i], m_tags[i]);
        if (marked) {
          std::uint32_t rc = g_host->removeHost(m_hosts[i]);
          // A host that is not in the map any more has nothing to remove.
          if (rc != 0 && rc != libtransport::RC_INVALID_ARGUMENT) return notApplied(rc, txt::HOST_NOT_REMOVED, host);
        }
        if (m_logger)
          m_logger->logMessage(kSource, Logger::SEVERITY_DEBUG, m_resources, txt::FAILED_HOST_REPORTED,
                               addressToString(m_hosts[i]).c_str(), m_tags[i], marked ? 1 : 0);
      }
      return 0;
    }
    case NMT_MC_STATISTICS:
    case NMT_JOIN_GROUP:
    case NMT_JOIN_ACK:
    case NMT_UPDATE_GROUP:
    case NMT_UPDATE_ACK:
    case NMT_LEAVE_GROUP:
    case NMT_LEAVE_ACK: {
      BEMFacade* facade = BEMFacade::getInstance();
      if (!facade) return 0;
      bool handled = false;
      switch (kind) {
        case NMT_MC_STATISTICS: handled = facade->processStatisticsMessage(msg); break;
        case NMT_JOIN_GROUP: handled = facade->processJoinGroupMessage(msg); break;
        case NMT_UPDATE_GROUP: handled = facade->processUpdateGroupMessage(msg); break;
        case NMT_LEAVE_GROUP: handled = facade->processLeaveGroupMessage(msg); break;
        default: handled = facade->processACKMessage(host, msg); break;
      }
      return handled ? 0 : malformed(host);
    }
    default:
      return 0;
  }
}

}  // namespace pdex
