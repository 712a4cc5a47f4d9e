// Connections: connect (1, answered by 5 with the capability word), disconnect (2), heartbeats
// (3) and the losses crc finds or is told of: a silent heartbeat stream, an abonent the
// transport reports lost, an abonent gone from the address map, a forced disconnect (4) on
// request. A member that is lost or disconnects leaves its federation with its automatic
// resign directive.
#include <algorithm>

#include "messages/MsgBasic.h"
#include "messages/MsgName.h"
#include "tools/crc/CrcControl.h"
#include "tools/crc/CrcLog.h"
#include "tools/crc/CrcServer.h"
#include "transport/AddressMap.h"
#include "transport/RTITransport.h"
#include "zorv/strings/crc_strings.h"

namespace zorv::crc {

namespace text = ::zorv::txt::crc;
using libtransport::sAbonentID_t;

namespace {
// Handles a federate can hold: federations 1..255, federates 2..1000.
bool isFederateIdentity(unsigned federation, unsigned federate) {
  return federation >= 1 && federation <= 255 && federate >= 2 && federate <= 1000;
}
}  // namespace

void CrcServer::onConnect(MsgLong& request) {
  if (applyKnobs(request)) return;
  const sAbonentID_t& sender = request.getSender();
  m_connections[keyOf(sender)] = Connection{sender, request.getValue()};
  answer(request, 0, m_options.capabilities);
  m_log.info(text::CONNECTED, sender.toString().c_str(), request.getValue(), m_options.capabilities);
}

void CrcServer::onDisconnect(RTImessage& message) {
  const sAbonentID_t& sender = message.getSender();
  const bool connected = m_connections.count(keyOf(sender)) != 0;
  // A member that disconnects is lost to its federation; it asked for it, so it is not told.
  leaveAll(sender, "disconnect");
  // Its heartbeats stop with it; they must not read as a loss later.
  forget(sender);
  m_log.info(connected ? text::DISCONNECTED : text::DISCONNECT_UNKNOWN, sender.toString().c_str());
}

void CrcServer::onHeartbeat(RTImessage& message) {
  const sAbonentID_t& sender = message.getSender();
  const unsigned federation = message.getSourceFederation(), federate = message.getSourceFederate();
  if (!isFederateIdentity(federation, federate)) {
    m_log.warning(text::HEARTBEAT_NOT_FEDERATE, sender.toString().c_str(), federation, federate);
    return;
  }
  // Only members count: a heartbeat still on its way after a resign must not start a stream
  // whose silence would later disconnect a federate that did nothing wrong.
  const Member* member = nullptr;
  if (const Federation* f = findFederation(federation)) {
    auto it = f->members.find(federate);
    if (it != f->members.end()) member = &it->second;
  }
  if (!member || keyOf(member->abonent) != keyOf(sender)) {
    m_log.warning(text::HEARTBEAT_NOT_MEMBER, sender.toString().c_str(), federate, federation);
    return;
  }
  HeartbeatStream& stream = m_heartbeats[FederateKey{federation, federate}];
  if (!stream.heard) m_log.info(text::HEARTBEATS_START, federate, federation, sender.toString().c_str());
  stream = HeartbeatStream{sender, Clock::now(), true};
}

void CrcServer::checkHeartbeats(Clock::time_point now) {
  const auto timeout = std::chrono::milliseconds(m_options.heartbeatTimeoutMs);
  std::vector<FederateKey> silent;
  for (const auto& [key, stream] : m_heartbeats)
    if (now - stream.last > timeout) silent.push_back(key);
  for (const FederateKey& key : silent) {
    auto it = m_heartbeats.find(key);
    // Forgotten with an earlier stream of the same abonent.
    if (it == m_heartbeats.end()) continue;
    const HeartbeatStream stream = it->second;
    const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now - stream.last).count();
    m_log.warning(text::HEARTBEAT_SILENCE, key.second, key.first, stream.abonent.toString().c_str(),
                  static_cast<unsigned>(quiet));
    loseAbonent(stream.abonent, m_log.format(text::LOSS_BY_HEARTBEAT, m_options.heartbeatTimeoutMs),
                "heartbeat silence");
  }
}

CrcServer::Clock::time_point CrcServer::nextSilence() const {
  Clock::time_point first = Clock::time_point::max();
  for (const auto& entry : m_heartbeats) first = std::min(first, entry.second.last);
  // Silent once quiet for longer than the time-out, so a millisecond after it.
  if (first == Clock::time_point::max()) return first;
  return first + std::chrono::milliseconds(m_options.heartbeatTimeoutMs) + std::chrono::milliseconds(1);
}

void CrcServer::loseAbonent(const sAbonentID_t& abonent, const std::string& reason, const char* how) {
  unsigned federation = 0;
  for (const auto& entry : m_federations)
    for (const auto& member : entry.second->members)
      if (federation == 0 && keyOf(member.second.abonent) == keyOf(abonent)) federation = entry.second->handle;
  tellLoss(abonent, federation, reason);
  const std::uint32_t rc = m_transport.disconnected(abonent);
  if (rc != libtransport::RC_SUCCESS) m_log.warning(text::MARK_LOST_FAILED, abonent.toString().c_str(), rc);
  leaveAll(abonent, how);
  forget(abonent);
}

void CrcServer::onTransportEvent(const TransportEvent& event) {
  unsigned forgotten = forget(event.abonent);
  forgotten += static_cast<unsigned>(m_heartbeats.erase(FederateKey{event.federate.federation, event.federate.federate}));
  m_log.info(text::TRANSPORT_LOSS, event.abonent.toString().c_str(), event.federate.federation,
             event.federate.federate, forgotten);
  leaveAll(event.abonent, "the transport reports it lost");
}

void CrcServer::sweepConnections() {
  // The transport reports only abonents that hold a federate; a connected abonent without one
  // that dies or leaves is found here, by its entry.
  libtransport::AddressMap* map = m_transport.getAddressMapPtr();
  if (!map) return;
  for (const sAbonentID_t& abonent : knownAbonents()) {
    const bool live = map->isRemote(abonent) ? map->checkRemoteAbonent(abonent) == libtransport::RC_SUCCESS
                                             : libtransport::AddressMap::isLRCState(map->getLocalState(abonent.local));
    if (live) continue;
    forget(abonent);
    m_log.info(text::ENTRY_GONE, abonent.toString().c_str());
    leaveAll(abonent, "its entry is gone");
  }
}

std::vector<sAbonentID_t> CrcServer::knownAbonents() const {
  std::map<std::uint64_t, sAbonentID_t> known;
  for (const auto& entry : m_connections) known.emplace(entry.first, entry.second.abonent);
  for (const auto& entry : m_heartbeats) known.emplace(keyOf(entry.second.abonent), entry.second.abonent);
  for (const auto& federation : m_federations)
    for (const auto& member : federation.second->members)
      known.emplace(keyOf(member.second.abonent), member.second.abonent);
  std::vector<sAbonentID_t> out;
  for (const auto& entry : known) out.push_back(entry.second);
  return out;
}

bool CrcServer::isKnown(const sAbonentID_t& abonent) const {
  const std::uint64_t key = keyOf(abonent);
  if (m_connections.count(key)) return true;
  for (const auto& entry : m_heartbeats)
    if (keyOf(entry.second.abonent) == key) return true;
  for (const auto& federation : m_federations)
    for (const auto& member : federation.second->members)
      if (keyOf(member.second.abonent) == key) return true;
  return false;
}

void CrcServer::tellLoss(const sAbonentID_t& abonent, unsigned federation, const std::string& reason) {
  MsgName notice(MsgName::TYPE_4, Logger::utf8ToWstring(reason.c_str()), federation, 0);
  notice.setTransportationType(rti1516e::TRANSPORTATION_LL_BEST_EFFORT);
  sendToAbonent(notice, abonent);
  m_log.info(text::LOSS_TOLD, abonent.toString().c_str(), reason.c_str());
}

unsigned CrcServer::forget(const sAbonentID_t& abonent) {
  const std::uint64_t key = keyOf(abonent);
  unsigned count = static_cast<unsigned>(m_connections.erase(key));
  for (auto it = m_heartbeats.begin(); it != m_heartbeats.end();) {
    if (keyOf(it->second.abonent) == key) {
      it = m_heartbeats.erase(it);
      ++count;
    } else {
      ++it;
    }
  }
  // Its creates, under way or waiting, end; those waiting for its own are settled.
  m_waitingCreates.erase(std::remove_if(m_waitingCreates.begin(), m_waitingCreates.end(),
                                        [&](const WaitingCreate& w) { return keyOf(w.create.abonent) == key; }),
                         m_waitingCreates.end());
  auto create = m_pendingCreates.find(key);
  if (create != m_pendingCreates.end()) {
    const std::wstring name = create->second.name;
    m_pendingCreates.erase(create);
    settleWaitingCreates(name);
  }
  m_pendingJoins.erase(key);
  return count;
}

bool CrcServer::commandLose(const std::vector<std::string>& words) {
  std::vector<sAbonentID_t> targets;
  if (words.size() == 4 && words[1] == "federate") {
    std::uint32_t federation = 0, federate = 0;
    if (!parseDecimal(words[2], 255, federation) || !parseDecimal(words[3], 1000, federate)) return false;
    const Federation* f = findFederation(federation);
    if (!f) {
      m_log.warning(text::NO_SUCH_FEDERATION, federation);
      return true;
    }
    auto member = f->members.find(federate);
    if (member == f->members.end()) {
      m_log.warning(text::NO_SUCH_FEDERATE, federation, federate);
      return true;
    }
    targets.push_back(member->second.abonent);
  } else if (words.size() != 2) {
    return false;
  } else if (words[1] == "all") {
    targets = knownAbonents();
  } else {
    sAbonentID_t abonent;
    if (!parseAbonent(words[1], abonent)) return false;
    if (!isKnown(abonent)) {
      m_log.warning(text::LOSE_UNKNOWN, words[1].c_str());
      return true;
    }
    targets.push_back(abonent);
  }
  const std::string reason = m_log.format(text::LOSS_ON_REQUEST);
  for (const sAbonentID_t& abonent : targets) loseAbonent(abonent, reason, "forced disconnect");
  m_log.info(text::LOSE_DONE, static_cast<unsigned>(targets.size()));
  return true;
}

}  // namespace zorv::crc
