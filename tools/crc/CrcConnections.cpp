// Connections: connect (1, answered by 5 with the capability word), disconnect (2), heartbeats
// (3) and the losses crc finds or is told of: a silent heartbeat stream, an abonent the
// transport reports lost, an abonent gone from the address map, a forced disconnect (4) on
// request. A member that is lost or disconnects leaves its federation with its automatic
// resign directive.
#include <algorithm>
#include <cstdio>

#include "messages/MsgBasic.h"
#include "messages/MsgName.h"
#include "messages/RTImessageFactory.h"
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
// How long what is sent to a newcomer waits for its address entry: as long as the longest an
// LRC waits for an answer (LRC.PENDING_CRC_DATA_TIMEOUT at its largest).
constexpr auto kEntryWait = std::chrono::milliseconds(10000);
}  // namespace

void CrcServer::onConnect(MsgLong& request) {
  const sAbonentID_t& sender = request.getSender();
  // Its host's daemon forwards its messages and announces its entry by two ways: the answer
  // must not depend on which comes first.
  awaitEntryOf(sender);
  if (applyKnobs(request)) return;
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
  // Heard as of when it came into crc's input, which may be well before crc read it.
  stream = HeartbeatStream{sender, m_input.arrivalOfLastRead(Clock::now()), true};
}

void CrcServer::checkHeartbeats(Clock::time_point now) {
  const auto timeout = std::chrono::milliseconds(m_options.heartbeatTimeoutMs);
  std::vector<FederateKey> silent;
  // Silence counts up to the moment before which crc has read all its input: what it has not
  // read yet it cannot blame on the member. So a busy crc excuses the time it lags, and no more.
  const Clock::time_point horizon = m_input.horizon();
  for (const auto& [key, stream] : m_heartbeats)
    if (horizon - stream.last > timeout) silent.push_back(key);
  for (const FederateKey& key : silent) {
    auto it = m_heartbeats.find(key);
    // Forgotten with an earlier stream of the same abonent.
    if (it == m_heartbeats.end()) continue;
    const HeartbeatStream stream = it->second;
    const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now - stream.last).count();
    const auto behind = std::chrono::duration_cast<std::chrono::milliseconds>(now - horizon).count();
    m_log.warning(text::HEARTBEAT_SILENCE, key.second, key.first, stream.abonent.toString().c_str(),
                  static_cast<unsigned>(quiet), static_cast<unsigned>(behind));
    loseAbonent(stream.abonent, m_log.format(text::LOSS_BY_HEARTBEAT, m_options.heartbeatTimeoutMs),
                "heartbeat silence");
  }
}

CrcServer::Clock::time_point CrcServer::nextSilence() const {
  Clock::time_point first = Clock::time_point::max();
  for (const auto& entry : m_heartbeats) first = std::min(first, entry.second.last);
  // Silent once quiet for longer than the time-out, so a millisecond after it; a crc that lags
  // looks again after its lag.
  if (first == Clock::time_point::max()) return first;
  return first + std::chrono::milliseconds(m_options.heartbeatTimeoutMs) + m_input.lag() +
         std::chrono::milliseconds(1);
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

void CrcServer::watchDaemon() {
  libtransport::AddressMap* map = m_transport.getAddressMapPtr();
  if (!map) return;
  const int daemon = static_cast<int>(map->daemonProcess());
  if (daemon == m_daemon) return;
  if (m_daemon != 0) {
    // Every process of the host cleans up after it; what that means for the federation is
    // crc's to say. Both this and the return of a daemon go to the log whatever its level: they
    // are what a user reads there afterwards to learn why other hosts were cut off.
    m_daemonLost = true;
    m_log.always(text::DAEMON_GONE, m_daemon);
    std::fprintf(stderr, "crc: warning: %s\n", m_log.format(text::DAEMON_GONE, m_daemon).c_str());
    std::fflush(stderr);
  }
  if (daemon != 0 && m_daemonLost) {
    m_daemonLost = false;
    m_log.always(text::DAEMON_BACK, daemon);
  }
  m_daemon = daemon;
}

void CrcServer::sweepConnections() {
  // The transport reports only abonents that hold a federate; a connected abonent without one
  // that dies or leaves is found here, by its entry.
  libtransport::AddressMap* map = m_transport.getAddressMapPtr();
  if (!map) return;
  std::map<std::uint64_t, Clock::time_point> seen;
  for (const sAbonentID_t& abonent : knownAbonents()) {
    const std::uint64_t key = keyOf(abonent);
    // A newcomer whose entry has not come yet is not gone.
    if (m_awaitedEntries.count(key)) continue;
    // An entry its host declared lost (4) is no longer live, wherever the abonent runs.
    const std::uint32_t state = entryState(abonent);
    const bool live = libtransport::AddressMap::isLRCState(state) && state != libtransport::ME_LRC_DISCONNECTED;
    if (live) continue;
    // Its going is acted on once what came in before it has been read (settleLosses).
    auto found = m_goneSeen.find(key);
    seen[key] = found != m_goneSeen.end() ? found->second : Clock::now();
  }
  // One no longer known, or live again, is forgotten.
  m_goneSeen.swap(seen);
}

void CrcServer::settleLosses() {
  const Clock::time_point horizon = m_input.horizon();
  while (!m_lossEvents.empty() && m_lossEvents.front().second <= horizon) {
    const TransportEvent event = m_lossEvents.front().first;
    m_lossEvents.pop_front();
    onTransportEvent(event);
  }
  for (auto it = m_goneSeen.begin(); it != m_goneSeen.end();) {
    if (it->second > horizon) {
      ++it;
      continue;
    }
    sAbonentID_t abonent;
    bool known = false;
    for (const sAbonentID_t& a : knownAbonents())
      if (keyOf(a) == it->first) {
        abonent = a;
        known = true;
      }
    it = m_goneSeen.erase(it);
    if (!known) continue;
    // Looked at again: an entry that came back (or whose newcomer is awaited) is not gone.
    const std::uint32_t state = entryState(abonent);
    if ((libtransport::AddressMap::isLRCState(state) && state != libtransport::ME_LRC_DISCONNECTED) ||
        m_awaitedEntries.count(keyOf(abonent)))
      continue;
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
  // Reliable, as every message of crc's: the daemons take nothing in the CRC's name from a
  // datagram, whose source address anyone can make up.
  notice.setTransportationType(rti1516e::TRANSPORTATION_LL_RELIABLE);
  sendToAbonent(notice, abonent);
  m_log.info(text::LOSS_TOLD, abonent.toString().c_str(), reason.c_str());
}

unsigned CrcServer::forget(const sAbonentID_t& abonent) {
  const std::uint64_t key = keyOf(abonent);
  unsigned count = static_cast<unsigned>(m_connections.erase(key));
  m_heard.erase(key);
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
  m_awaitedEntries.erase(key);
  m_heldOnRequest.erase(key);
  return count;
}

std::uint32_t CrcServer::entryState(const sAbonentID_t& abonent) const {
  libtransport::AddressMap* map = m_transport.getAddressMapPtr();
  if (!map) return libtransport::ME_FREE;
  if (!map->isRemote(abonent)) {
    const std::uint32_t state = map->getLocalState(abonent.local);
    return libtransport::AddressMap::isDeadState(state) ? static_cast<std::uint32_t>(libtransport::ME_FREE) : state;
  }
  // Living entries of that host only; one of an earlier process with the same id is dead.
  std::vector<libtransport::sAbonentInfo_t> entries;
  map->getAbonentsOnHost(abonent.host, entries);
  for (const libtransport::sAbonentInfo_t& entry : entries)
    if (entry.local == abonent.local) return entry.state;
  return libtransport::ME_FREE;
}

void CrcServer::awaitEntryOf(const sAbonentID_t& abonent) {
  libtransport::AddressMap* map = m_transport.getAddressMapPtr();
  if (!map || !map->isRemote(abonent) || entryState(abonent) != libtransport::ME_FREE) return;
  const std::uint64_t key = keyOf(abonent);
  if (m_awaitedEntries.count(key)) return;
  m_awaitedEntries[key] = AwaitedEntry{abonent, Clock::now(), {}};
  m_log.info(text::ENTRY_AWAITED, abonent.toString().c_str());
}

void CrcServer::hold(RTImessage& message, AwaitedEntry& awaited) {
  HeldSend held;
  const char* bytes = message.pack();
  if (!bytes) {
    m_log.warning(text::SEND_FAILED, message.getType(), awaited.abonent.toString().c_str());
    return;
  }
  held.bytes.assign(bytes, bytes + message.packedSize());
  m_factory->routeFor(message, held.queue, held.delivery);
  held.type = message.getType();
  awaited.sends.push_back(std::move(held));
}

void CrcServer::settleAwaitedEntries(Clock::time_point now) {
  for (auto it = m_awaitedEntries.begin(); it != m_awaitedEntries.end();) {
    AwaitedEntry& awaited = it->second;
    const std::string who = awaited.abonent.toString();
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - awaited.since).count();
    if (entryState(awaited.abonent) != libtransport::ME_FREE) {
      putHeld(awaited);
      m_log.info(text::ENTRY_ARRIVED, who.c_str(), static_cast<unsigned>(waited),
                 static_cast<unsigned>(awaited.sends.size()));
      it = m_awaitedEntries.erase(it);
    } else if (now - awaited.since >= kEntryWait) {
      m_log.warning(text::ENTRY_NEVER_CAME, who.c_str(), static_cast<unsigned>(waited),
                    static_cast<unsigned>(awaited.sends.size()));
      it = m_awaitedEntries.erase(it);
    } else {
      ++it;
    }
  }
}

unsigned CrcServer::putHeld(const AwaitedEntry& awaited) {
  const std::string who = awaited.abonent.toString();
  unsigned sent = 0;
  // In the order they were sent, as the abonent would have had them.
  for (const HeldSend& held : awaited.sends) {
    std::uint32_t rc = libtransport::RC_TIMEOUT;
    for (unsigned tries = 0;
         tries < m_factory->getPutRetries() && (rc == libtransport::RC_TIMEOUT || rc == libtransport::RC_NO_ROOM);
         ++tries)
      rc = m_transport.putMessage(held.bytes.data(), static_cast<std::uint32_t>(held.bytes.size()), awaited.abonent,
                                  held.delivery, held.queue, m_factory->getPutTimeout());
    if (rc == libtransport::RC_SUCCESS)
      ++sent;
    else
      m_log.warning(text::SEND_FAILED, held.type, who.c_str());
  }
  return sent;
}

namespace {
// The member a "hold" or "release" names; null (logged) when there is none.
const Member* namedMember(CrcLog& log, const Federation* f, std::uint32_t federation, std::uint32_t federate) {
  if (!f) {
    log.warning(text::NO_SUCH_FEDERATION, federation);
    return nullptr;
  }
  auto member = f->members.find(federate);
  if (member == f->members.end()) {
    log.warning(text::NO_SUCH_FEDERATE, federation, federate);
    return nullptr;
  }
  return &member->second;
}
}  // namespace

bool CrcServer::commandHold(const std::vector<std::string>& words) {
  std::uint32_t federation = 0, federate = 0;
  if (words.size() != 3 || !parseDecimal(words[1], 255, federation) || !parseDecimal(words[2], 1000, federate))
    return false;
  const Member* member = namedMember(m_log, findFederation(federation), federation, federate);
  if (!member) return true;
  const std::uint64_t key = keyOf(member->abonent);
  if (!m_heldOnRequest.count(key)) m_heldOnRequest[key] = AwaitedEntry{member->abonent, Clock::now(), {}};
  m_log.info(text::SENDS_HELD, federate, federation, member->abonent.toString().c_str());
  return true;
}

bool CrcServer::commandRelease(const std::vector<std::string>& words) {
  std::uint32_t federation = 0, federate = 0;
  if (words.size() != 3 || !parseDecimal(words[1], 255, federation) || !parseDecimal(words[2], 1000, federate))
    return false;
  const Member* member = namedMember(m_log, findFederation(federation), federation, federate);
  if (!member) return true;
  auto held = m_heldOnRequest.find(keyOf(member->abonent));
  if (held == m_heldOnRequest.end()) {
    m_log.warning(text::SENDS_NOT_HELD, federate, federation);
    return true;
  }
  const AwaitedEntry released = std::move(held->second);
  m_heldOnRequest.erase(held);
  const unsigned sent = putHeld(released);
  m_log.info(text::SENDS_RELEASED, static_cast<unsigned>(released.sends.size()), federate, federation,
             released.abonent.toString().c_str(), sent);
  return true;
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

bool CrcServer::inputWaiting() { return m_transport.getPending(libtransport::QT_LOW_LATENCY) != 0; }

CrcServer::Clock::time_point CrcServer::lastHeard(const sAbonentID_t& abonent) const {
  auto it = m_heard.find(keyOf(abonent));
  return it == m_heard.end() ? Clock::time_point::min() : it->second;
}

}  // namespace zorv::crc
