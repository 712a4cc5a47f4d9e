#include "daemon/RcvMsgDisp.h"

#include <algorithm>

#include "daemon/BEMFacade.h"
#include "daemon/DaemonHost.h"
#include "daemon/LogLimiter.h"
#include "daemon/PdexGlobals.h"
#include "daemon/RUDistributor.h"
#include "daemon/SocketDB.h"
#include "daemon/TCPStream.h"
#include "zorv/strings/pdex_strings.h"

namespace pdex {

namespace txt = zorv::txt::pdex;
using libtransport::addressToString;

namespace {
const char* const kSource = "pdex.RcvMsgDisp.handleNetwork";
}

RcvMsgDisp::RcvMsgDisp(Logger* logger, zorv::ResourceManager* resources, libtransport::eNetTransport_t transport)
    : m_logger(logger),
      m_resources(resources),
      m_bestEffort(transport == libtransport::UDP_LL || transport == libtransport::UDP_BULK ||
                   transport == libtransport::UDP_M),
      m_transport(transport) {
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

std::uint32_t RcvMsgDisp::handleNetwork(std::uint32_t host, std::pair<std::uint32_t, bool> context, TCPStream* stream) {
  NetMsg& msg = *m_message;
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
        if (rc != 0) {
          if (m_logger) m_logger->logMessage(kSource, Logger::SEVERITY_ERROR, m_resources, txt::HOST_NOT_ADDED, rc);
          return rc;
        }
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
      if (m_records.empty()) {
        if (m_logger) m_logger->logMessage(kSource, Logger::SEVERITY_DEBUG_2, m_resources, txt::ABONENTS_APPLIED, 0u);
        return 0;
      }
      std::uint32_t rc = g_host->modifyRemoteAbonents(m_records);
      if (rc != 0) {
        if (m_logger) m_logger->logMessage(kSource, Logger::SEVERITY_ERROR, m_resources, txt::ABONENTS_NOT_APPLIED, rc);
        return rc;
      }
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
          if (rc != 0) {
            if (m_logger) m_logger->logMessage(kSource, Logger::SEVERITY_ERROR, m_resources, txt::FEDERATION_NOT_ADDED, rc);
            return rc;
          }
        } else {
          std::uint32_t rc = g_host->removeFederation(f);
          if (rc != 0) {
            if (m_logger)
              m_logger->logMessage(kSource, Logger::SEVERITY_ERROR, m_resources, txt::FEDERATION_NOT_REMOVED, rc);
            return rc;
          }
        }
      }
      if (m_logger)
        m_logger->logMessage(kSource, Logger::SEVERITY_DEBUG_2, m_resources, txt::FEDERATIONS_APPLIED,
                             static_cast<unsigned>(m_federations.size()));
      return 0;
    }
    case NMT_RTI_MESSAGE: {
      // Every real peer daemon connects over TCP first and so is in the host table.
      g_host->getHosts(&m_hosts);
      if (std::find(m_hosts.begin(), m_hosts.end(), host) == m_hosts.end()) {
        logLimited(m_logger, kSource, Logger::SEVERITY_WARNING, m_resources, host, txt::UNKNOWN_SENDER,
                   NetMsg::kindName(kind), addressToString(host).c_str());
        return 0;
      }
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
      if (rc != 0) {
        if (m_logger) m_logger->logMessage(kSource, Logger::SEVERITY_ERROR, m_resources, txt::LOCAL_PUT_FAILED, rc);
        return rc;
      }
      return 0;
    }
    case NMT_INIT: {
      if (!stream) return 0;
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
        const bool marked = SocketDB::getInstance().hostFailed(m_hosts[i], m_tags[i]);
        if (marked) {
          std::uint32_t rc = g_host->removeHost(m_hosts[i]);
          // A host that is not in the map any more has nothing to remove.
          if (rc != 0 && rc != libtransport::RC_INVALID_ARGUMENT) {
            if (m_logger) m_logger->logMessage(kSource, Logger::SEVERITY_ERROR, m_resources, txt::HOST_NOT_REMOVED, rc);
            return rc;
          }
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
