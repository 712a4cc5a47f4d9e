#include "daemon/RUDistributor.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "daemon/BEMFacade.h"
#include "daemon/BusyPoll.h"
#include "daemon/DaemonHost.h"
#include "daemon/LogLimiter.h"
#include "daemon/PdexGlobals.h"
#include "daemon/PdexSettings.h"
#include "daemon/PeerWindow.h"
#include "daemon/RcvMsgDisp.h"
#include "daemon/SocketDB.h"
#include "daemon/TCPStream.h"
#include "transport/AddressMap.h"
#include "transport/TransportUtilities.h"
#include "zorv/strings/pdex_strings.h"

namespace pdex {

namespace txt = zorv::txt::pdex;
using libtransport::addressToString;

namespace {

const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);

std::string source(const char* operation) { return std::string("pdex.RUDistributor.") + operation; }

double monotonicSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The give-up time, PDEX.TCP_SOCKET_TIMEOUT x PDEX.TCP_SOCKET_ATTEMPTS, in seconds (0: none).
double giveUpSeconds() {
  return static_cast<double>(getTcpReadWriteTimeout()) * static_cast<double>(getMaxTcpReadWriteAttempts()) / 1000.0;
}

// How often the writer thread looks at every peer's stream for the give-up rule.
double lookEverySeconds() { return std::max(0.01, std::min(0.25, getTcpReadWriteTimeout() / 1000.0)); }

}  // namespace

// The one message sent as it is to every host: the daemon's own, which nothing paces.
struct RUDistributor::SimpleMsgCollection {
  NetMsg* msg;
  NetMsg* prepare(std::uint32_t) { return msg; }
  void sent(std::uint32_t, TCPStream*) {}
  bool ahead(std::uint32_t) const { return false; }
  void pace(std::uint64_t) {}
};

// A ring message whose header is rewritten for each host before its send; where its frame
// ends on each stream is noted for the order of its sender's frames.
struct RUDistributor::BlMsgCollection {
  std::map<std::uint32_t, std::vector<std::uint8_t>>* recipients;
  BlMsg* msg;
  std::uint8_t sender;
  std::uint32_t count;
  RUDistributor* owner;
  NetMsg* prepare(std::uint32_t host) {
    auto it = recipients->find(host);
    if (it == recipients->end() || !msg->localToNet(&it->second, sender, count)) return nullptr;
    return msg;
  }
  void sent(std::uint32_t host, TCPStream* s) { owner->noteSentLocked(sender, host, s); }
  // A heartbeat for the CRC goes ahead of what waits on that stream: it carries no order, and
  // must not wait behind its sender's data (nobody notes positions on that stream).
  bool heartbeat = false;
  bool ahead(std::uint32_t host) const { return heartbeat && host == owner->m_crcAddress && owner->ordersSends(); }
  void pace(std::uint64_t cause) { Pacing::instance().pace(sender, cause); }
};

RUDistributor::RUDistributor(Logger* logger, zorv::ResourceManager* resources, std::uint32_t crcAddress,
                             std::uint32_t ownAddress, libtransport::eNetTransport_t transport)
    : m_crcAddress(crcAddress),
      m_ownAddress(ownAddress),
      m_port(static_cast<std::uint16_t>(getPortNumber(transport))),
      m_logger(logger),
      m_resources(resources),
      m_onCRCHost(crcAddress == ownAddress),
      m_transport(transport),
      m_name(transport == libtransport::TCP_LL ? "LOW_LATENCY" : "BULK"),
      m_pid(static_cast<std::uint32_t>(::getpid())),
      m_watch(giveUpSeconds()) {}

RUDistributor::~RUDistributor() {
  m_stop = true;
  m_stopEvent.post();
  bExecute = false;
  if (m_receiverStarted) pthread_join(m_receiverThread, nullptr);
  if (m_listenStarted) pthread_join(m_listenThread, nullptr);
  if (m_writerStarted) {
    {
      std::lock_guard<std::mutex> out(m_outMutex);
      m_writerStop = true;
    }
    m_writerWake.post();
    pthread_join(m_writerThread, nullptr);
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    while (!m_holding.empty()) releaseHolding(m_holding.begin()->first);
  }
  {
    std::lock_guard<std::mutex> out(m_outMutex);
    for (auto& entry : m_waiting) SocketDB::getInstance().unlockStream(m_transport, entry.first);
    m_waiting.clear();
  }
  SocketDB::getInstance().shutdown(m_transport);
}

std::uint32_t RUDistributor::listen() {
  if (m_listening) return 0;
  m_listening = true;
  // Bound here, not on the listening thread: the connection to the CRC's host lists this host
  // to every daemon that comes later, and those connect at once. A socket that came up only
  // when the thread got its turn refused them, and nobody would try again.
  m_listener = std::make_unique<TCPSocket>(m_logger, m_resources, m_ownAddress, m_port, 200, 0);
  if (m_listener->getDescriptor() < 0) {
    if (m_logger)
      m_logger->logMessage(source("ServerEntry").c_str(), Logger::SEVERITY_UNCONDITIONAL, m_resources,
                           txt::LISTENER_FAILED, static_cast<unsigned>(m_port));
    m_listener.reset();
    return 0;
  }
  m_writerStarted = pthread_create(&m_writerThread, nullptr, &RUDistributor::writerThreadProcWrapper, this) == 0;
  if (!m_writerStarted || pthread_create(&m_listenThread, nullptr, &RUDistributor::ServerEntryWrapper, this) != 0) {
    if (m_logger)
      m_logger->logMessage(source("init").c_str(), Logger::SEVERITY_UNCONDITIONAL, m_resources,
                           txt::LISTENER_NOT_STARTED, m_name.c_str());
    m_listener.reset();
    return 7;
  }
  m_listenStarted = true;
  return 0;
}

std::uint32_t RUDistributor::init() {
  if (const std::uint32_t rc = listen(); rc != 0) return rc;
  if (m_onCRCHost || m_crcAddress == kLoopback) return 0;
  std::uint32_t rc = g_host->addHost(m_crcAddress);
  if (rc != 0) {
    if (m_logger)
      m_logger->logMessage(source("init").c_str(), Logger::SEVERITY_ERROR, m_resources, txt::CRC_HOST_NOT_ADDED, rc);
    return 7;
  }
  if (addPeer(m_crcAddress) == 0) return 0;
  if (m_logger)
    m_logger->logMessage(source("init").c_str(), Logger::SEVERITY_UNCONDITIONAL, m_resources,
                         txt::CRC_HOST_UNREACHABLE, addressToString(m_crcAddress).c_str());
  return 7;
}

bool RUDistributor::startReceiverThread() {
  int rc = pthread_create(&m_receiverThread, nullptr, &RUDistributor::receiverThreadProcWrapper, this);
  if (rc != 0) {
    if (m_logger)
      m_logger->logMessage(source("startReceiverThread").c_str(), Logger::SEVERITY_UNCONDITIONAL, m_resources,
                           txt::RECEIVER_NOT_STARTED, m_name.c_str(), std::strerror(rc));
    return false;
  }
  m_receiverStarted = true;
  return true;
}

std::uint32_t RUDistributor::introduce(TCPStream* s, bool held, bool* replaced) {
  NetMsg init(11, NMT_UNKNOWN);
  packInitMessage(&init, kPdexVersionWord, m_pid);
  // Every send puts its frames on a stream with m_outMutex held: registered under it, the
  // stream has the init before anything else. A send waiting for a slow host holds m_mutex,
  // not this, so a newcomer is never held up by one.
  std::lock_guard<std::mutex> out(m_outMutex);
  const bool replacing = SocketDB::getInstance().registerStream(m_transport, s, held);
  if (replaced) *replaced = replacing;
  return put(s->getPeerAddress(), s, &init, false, monotonicSeconds());
}

std::uint32_t RUDistributor::addPeer(std::uint32_t host) {
  SocketDB& db = SocketDB::getInstance();
  if (TCPStream* existing = db.lockStream(m_transport, host)) {
    db.unlockStream(m_transport, existing);
    return 0;
  }
  auto stream = std::make_unique<TCPStream>(m_logger, m_resources, getTcpReadWriteTimeout(), getMaxTcpReadWriteAttempts());
  stream->setOptions(m_transport);
  // The registry's select sets take descriptors below FD_SETSIZE only.
  if (stream->connect(host, m_port, m_ownAddress, 0) != 0 || stream->getDescriptor() >= FD_SETSIZE) {
    if (m_logger)
      m_logger->logMessage(source("addPeer").c_str(), Logger::SEVERITY_ERROR, m_resources, txt::PEER_CONNECT_FAILED,
                           addressToString(host).c_str());
    return 6;
  }
  TCPStream* s = stream.release();
  // The peer drops a connection whose first frame is not the init: no send of another thread
  // (an announcement to every host, the CRC's included) may reach the new stream before it.
  std::uint32_t rc = introduce(s, false);
  if (m_logger)
    m_logger->logMessage(source("addPeer").c_str(), Logger::SEVERITY_DEBUG, m_resources, txt::PEER_CONNECTED,
                         m_name.c_str(), addressToString(host).c_str());
  if (rc != 0) {
    if (m_logger)
      m_logger->logMessage(source("addPeer").c_str(), Logger::SEVERITY_ERROR, m_resources, txt::INIT_NOT_SENT, rc,
                           addressToString(host).c_str());
    db.streamFailed(s);
    db.unlockStream(m_transport, s);
    return 6;
  }
  db.unlockStream(m_transport, s);
  return 0;
}

void* RUDistributor::ServerEntryWrapper(void* self) {
  static_cast<RUDistributor*>(self)->ServerEntry();
  return nullptr;
}

namespace {

// A connection accepted but not yet introduced by its init message.
struct Newcomer {
  std::unique_ptr<TCPStream> stream;
  double since;
};

// At most this many accepted connections wait for their init at a time.
constexpr std::size_t kMaxNewcomers = 32;
// The longest frame a connection may send before its init has come.
constexpr std::uint32_t kNewcomerFrameLimit = NetMsg::kHeaderRoom;

}  // namespace

// Accepted connections wait until their init message has come, read here without blocking
// the listener. Only then do they replace an older stream of their host, reach the address map
// and the receiver: a connection that closes, breaks, sends anything but a valid init, or
// nothing for too long is dropped and logged, and disturbs nobody.
void RUDistributor::ServerEntry() {
  ServerEntry(*m_listener);
  m_listener.reset();
}

void RUDistributor::ServerEntry(TCPSocket& listener) {
  const std::string src = source("ServerEntry");
  // The connecting daemon sends its init right after connecting, possibly behind one send
  // to a slow host.
  const int attempts = getMaxTcpReadWriteAttempts();
  const double limit =
      (getConnectTimeout() + static_cast<double>(getTcpReadWriteTimeout()) * (attempts > 0 ? attempts : 1)) / 1000.0;
  std::vector<Newcomer> newcomers;
  std::vector<pollfd> fds;
  NetMsg frame(0, NMT_UNKNOWN);
  // Each distributor's lines are a kind of their own.
  auto drop = [&](std::size_t i, unsigned text) {
    const TCPStream& s = *newcomers[i].stream;
    logLimitedAs(m_logger, src.c_str(), Logger::SEVERITY_ERROR, m_resources, s.getPeerAddress(),
                 text | static_cast<std::uint32_t>(m_transport) << 16, text, m_name.c_str(),
                 addressToString(s.getPeerAddress()).c_str(), static_cast<unsigned>(s.getPeerPort()));
    newcomers.erase(newcomers.begin() + static_cast<std::ptrdiff_t>(i));
  };
  while (!m_stop) {
    fds.clear();
    fds.push_back({listener.getDescriptor(), POLLIN, 0});
    for (const Newcomer& n : newcomers) fds.push_back({n.stream->getDescriptor(), POLLIN, 0});
    // The stop event comes last, so that the newcomers keep their positions behind the
    // listener. Without newcomers nothing is due until a connection or the stop comes.
    fds.push_back({m_stopEvent.descriptor(), POLLIN, 0});
    int waitMs = m_stopEvent.idleWaitMs();
    if (!newcomers.empty()) {
      double first = newcomers.front().since;
      for (const Newcomer& n : newcomers) first = std::min(first, n.since);
      const double left = first + limit - monotonicSeconds();
      const int dueMs = left <= 0 ? 0 : static_cast<int>(std::ceil(left * 1000.0));
      waitMs = waitMs < 0 ? dueMs : std::min(waitMs, dueMs);
    }
    if (::poll(fds.data(), fds.size(), waitMs) < 0) {
      if (errno != EINTR) libtransport::sleepMs(10);
      continue;
    }
    if (m_stop) break;
    const double now = monotonicSeconds();
    // Backwards, so that dropping one keeps the positions of those before it.
    for (std::size_t i = newcomers.size(); i-- > 0;) {
      if (fds[i + 1].revents != 0) {
        const std::uint32_t rc = newcomers[i].stream->receive(&frame);
        if (rc == SE_SUCCESS) {
          std::uint32_t version = 0, pid = 0;
          const bool init = frame.parseNetHeader({m_ownAddress, false}, m_ownAddress) == 0 &&
                            frame.getKind() == NMT_INIT && unpackInitMessage(&frame, version, pid);
          if (!init) {
            drop(i, txt::HANDSHAKE_NO_INIT);
          } else if (version != kPdexVersionWord) {
            const std::uint32_t peer = newcomers[i].stream->getPeerAddress();
            logLimited(m_logger, src.c_str(), Logger::SEVERITY_ERROR, m_resources, peer, txt::BAD_VERSION,
                       addressToString(peer).c_str(), version);
            newcomers.erase(newcomers.begin() + static_cast<std::ptrdiff_t>(i));
          } else {
            std::unique_ptr<TCPStream> stream = std::move(newcomers[i].stream);
            newcomers.erase(newcomers.begin() + static_cast<std::ptrdiff_t>(i));
            welcome(std::move(stream), pid);
          }
          continue;
        }
        if (rc != SE_TIMEOUT) {
          drop(i, txt::HANDSHAKE_BROKEN);
          continue;
        }
      }
      if (now - newcomers[i].since >= limit) drop(i, txt::HANDSHAKE_TIMEOUT);
    }
    if (!(fds[0].revents & POLLIN)) continue;
    auto stream = std::make_unique<TCPStream>(m_logger, m_resources, getTcpReadWriteTimeout(), getMaxTcpReadWriteAttempts());
    if (stream->connect(listener) != 0 || stream->getDescriptor() >= FD_SETSIZE) {
      if (m_logger) m_logger->logMessage(src.c_str(), Logger::SEVERITY_ERROR, m_resources, txt::ACCEPT_FAILED);
      continue;
    }
    stream->setOptions(m_transport);
    // Its first frame must be an init, which fits the buffer a stream starts with: junk that
    // announces a long frame makes the daemon take no memory for it.
    stream->limitFrames(kNewcomerFrameLimit);
    if (newcomers.size() >= kMaxNewcomers) drop(0, txt::HANDSHAKE_CROWDED);
    newcomers.push_back({std::move(stream), now});
  }
}

void RUDistributor::welcome(std::unique_ptr<TCPStream> stream, std::uint32_t pid) {
  const std::string src = source("ServerEntry");
  SocketDB& db = SocketDB::getInstance();
  TCPStream* s = stream.release();
  s->limitFrames(NetMsg::kMaxFrameLength);
  const std::uint32_t peer = s->getPeerAddress();
  // A peer daemon that came back while its old streams still seemed alive: the host leaves
  // the map and comes in again below.
  // Held until its host is in the map and the init is on its way: a receiver that read a
  // failing first frame before would remove a host that the lines below then add again.
  bool replaced = false;
  const std::uint32_t rc = introduce(s, true, &replaced);
  if (replaced) removePeerHost(peer, src.c_str());
  db.setTag(s, pid);
  if (m_logger)
    m_logger->logMessage(src.c_str(), Logger::SEVERITY_DEBUG, m_resources, txt::PEER_CONNECTED, m_name.c_str(),
                         addressToString(peer).c_str());
  if (m_transport == libtransport::TCP_LL) {
    const std::uint32_t added = g_host->addHost(peer);
    // A daemon that has left its map is stopping; a newcomer then has nowhere to go.
    if (added != 0 && m_logger)
      m_logger->logMessage(src.c_str(),
                           added == libtransport::RC_NOT_OPEN ? Logger::SEVERITY_DEBUG : Logger::SEVERITY_ERROR,
                           m_resources, txt::HOST_NOT_ADDED, added);
  }
  if (rc != 0) {
    if (m_logger)
      m_logger->logMessage(src.c_str(), Logger::SEVERITY_ERROR, m_resources, txt::INIT_NOT_SENT, rc,
                           addressToString(peer).c_str());
    db.streamFailed(s);
  } else if (m_transport == libtransport::TCP_LL) {
    // The CRC's host gives a newcomer its whole map. Any other host tells it of its own
    // abonents: a newcomer that learnt of this host from the CRC's host's copy of the map may
    // have got that copy before this host's abonents reached it.
    if (g_host->isCRCRegistered())
      replicateAddressMap(peer);
    else
      announceLocalAbonents({peer});
  }
  db.release(s);
  db.unlockStream(m_transport, s);
}

void RUDistributor::removePeerHost(std::uint32_t host, const char* src) {
  // A host that goes while abonents of it live takes with it whatever was on its way between
  // them and this host: said, with how many. A daemon that leaves after its last abonent has
  // told of each one's going first.
  std::vector<libtransport::sRemoteMapEntry_t> entries;
  unsigned living = 0;
  if (g_host->getAllAbonents(&entries) == 0)
    for (const auto& e : entries)
      if (e.id.host == host && e.state != libtransport::ME_LRC_DISCONNECTED &&
          (libtransport::AddressMap::isLRCState(e.state) || e.state == libtransport::ME_CRC ||
           e.state == libtransport::ME_OTHER))
        ++living;
  if (living != 0 && m_logger)
    m_logger->logMessage(src, Logger::SEVERITY_WARNING, m_resources, txt::PEER_LOST_WITH_ABONENTS, m_name.c_str(),
                         addressToString(host).c_str(), living);
  const std::uint32_t rc = g_host->removeHost(host);
  // A host that is not in the map (any more) is no failure: there is nothing to remove.
  if (rc != 0 && rc != libtransport::RC_INVALID_ARGUMENT && m_logger)
    m_logger->logMessage(src, Logger::SEVERITY_ERROR, m_resources, txt::HOST_NOT_REMOVED, rc);
}

std::uint32_t RUDistributor::send(std::uint32_t host, NetMsg* msg) {
  SimpleMsgCollection c{msg};
  return sendMessage(std::vector<std::uint32_t>{host}, c);
}

std::uint32_t RUDistributor::send(const std::vector<std::uint32_t>* hosts, NetMsg* msg) {
  SimpleMsgCollection c{msg};
  return sendMessage(*hosts, c);
}

std::uint32_t RUDistributor::sendBlMessage(std::map<std::uint32_t, std::vector<std::uint8_t>>* recipients, BlMsg* msg,
                                           std::uint8_t sender, std::uint32_t count, bool mayHold,
                                           bool ordersTime) {
  std::vector<std::uint32_t> hosts;
  for (auto& entry : *recipients) hosts.push_back(entry.first);
  BlMsgCollection c{recipients, msg, sender, count, this};
  c.heartbeat = SendOrder::isHeartbeat(msg->getPayload(), msg->getRingLength());
  std::unique_lock<std::mutex> lock = sendLock();
  // The copy for the CRC's host may have to wait for what its sender sent before it; that is
  // decided before the other copies go. A heartbeat never waits.
  if (!c.heartbeat && takeWaitingCopyLocked(recipients, msg, sender, count, ordersTime))
    hosts.erase(std::find(hosts.begin(), hosts.end(), m_crcAddress));
  return hosts.empty() ? 0 : sendMessageLocked(hosts, c, mayHold);
}

std::uint32_t RUDistributor::sendRecord(const libtransport::sRemoteMapEntry_t& record,
                                        const std::vector<std::uint32_t>& peers) {
  AbonentMsg message;
  message.setRecipient(0, 0);
  message.setAbonent(&record);
  std::vector<std::uint32_t> hosts = peers;
  std::unique_lock<std::mutex> lock = sendLock();
  auto crc = std::find(hosts.begin(), hosts.end(), m_crcAddress);
  if (ordersSends() && crc != hosts.end() && record.id.host == m_ownAddress) {
    // The CRC's host learns of an abonent's going only after what the abonent sent before it.
    const std::uint8_t abonent = record.id.local;
    std::vector<SendOrder::Mark> marks;
    if (SendOrder::endsMembership(record.state)) marks = unacknowledgedLocked(abonent);
    if (!marks.empty() || m_order.holds(abonent)) {
      auto copy = std::make_unique<AbonentMsg>();
      copy->setRecipient(0, 0);
      copy->setAbonent(&record);
      enqueueLocked(abonent, std::move(copy), std::move(marks));
      hosts.erase(crc);
    }
  }
  SimpleMsgCollection c{&message};
  return hosts.empty() ? 0 : sendMessageLocked(hosts, c, false);
}

std::uint32_t RUDistributor::sendOneLocked(std::uint32_t host, NetMsg* msg) {
  SimpleMsgCollection c{msg};
  return sendMessageLocked(std::vector<std::uint32_t>{host}, c, false);
}

std::uint32_t RUDistributor::flushHeld() {
  std::unique_lock<std::mutex> lock = sendLock();
  return flushHeldLocked();
}

std::uint32_t RUDistributor::flushHeldLocked() {
  if (m_holding.empty()) return 0;
  SocketDB& db = SocketDB::getInstance();
  std::vector<std::pair<std::uint32_t, TCPStream*>> failed;
  {
    std::lock_guard<std::mutex> out(m_outMutex);
    for (auto& entry : m_holding) {
      TCPStream* s = entry.first;
      // One the writer thread drains sends them with the rest.
      if (m_waiting.count(s) != 0) continue;
      // A stream given up meanwhile takes its frames with it; said, as its host's loss is.
      if (!db.isUsable(s)) {
        logLimited(m_logger, source("flushHeld").c_str(), Logger::SEVERITY_WARNING, m_resources, entry.second,
                   txt::HELD_FRAMES_LOST, m_name.c_str(), static_cast<unsigned>(s->queuedBytes()),
                   addressToString(entry.second).c_str());
        continue;
      }
      const std::uint32_t rc = s->flush();
      if (rc == SE_TIMEOUT) {
        db.retainStream(s);
        m_waiting.emplace(s, entry.second);
        m_writerWake.post();
      } else if (rc != SE_SUCCESS) {
        db.retainStream(s);
        failed.emplace_back(entry.second, s);
      }
    }
  }
  while (!m_holding.empty()) releaseHolding(m_holding.begin()->first);
  for (auto& f : failed) {
    logHostLost(f.first, handlePeerDisconnected(f.second), source("sendMessage").c_str());
    db.unlockStream(m_transport, f.second);
  }
  return 0;
}

void RUDistributor::noteHolding(std::uint32_t host, TCPStream* stream) {
  if (m_holding.count(stream)) return;
  SocketDB::getInstance().retainStream(stream);
  m_holding.emplace(stream, host);
}

void RUDistributor::releaseHolding(TCPStream* stream) {
  auto it = m_holding.find(stream);
  if (it == m_holding.end()) return;
  m_holding.erase(it);
  SocketDB::getInstance().unlockStream(m_transport, stream);
}

void RUDistributor::logHostLost(std::uint32_t host, bool stopping, const char* src) {
  // The daemon stopping is worth a line at the default level.
  if (m_logger)
    m_logger->logMessage(src, stopping ? Logger::SEVERITY_ERROR : Logger::SEVERITY_DEBUG, m_resources,
                         stopping ? txt::CRC_PEER_LOST : txt::PEER_LOST, m_name.c_str(), addressToString(host).c_str());
}

void RUDistributor::giveUp(std::uint32_t host, TCPStream* s, const char* src) {
  // Said before the federates hear of the loss, so that the cause stands ahead of its effects.
  if (m_logger)
    m_logger->logMessage(src, Logger::SEVERITY_WARNING, m_resources, txt::PEER_GIVEN_UP, m_name.c_str(),
                         addressToString(host).c_str());
  const bool stopping = handlePeerDisconnected(s, true);
  if (stopping) logHostLost(host, true, src);
}

void RUDistributor::dropReported(std::uint32_t host, std::uint32_t tag, std::uint32_t reporter) {
  const std::string src = source("dropReported");
  SocketDB& db = SocketDB::getInstance();
  TCPStream* s = db.lockStream(m_transport, host);
  if (!s || db.getTag(s) != tag) {
    if (s) db.unlockStream(m_transport, s);
    logLimited(m_logger, src.c_str(), Logger::SEVERITY_INFORMATION, m_resources, reporter, txt::FAILED_HOST_UNCHECKED,
               addressToString(reporter).c_str(), addressToString(host).c_str(), tag);
    return;
  }
  // The reporter no longer reaches the host, and a federation cannot keep two members that do
  // not reach each other: the host it gave up leaves every host, told as this daemon's own
  // give-up is. Said before the federates hear of the loss.
  if (m_logger)
    m_logger->logMessage(src.c_str(), Logger::SEVERITY_WARNING, m_resources, txt::FAILED_HOST_CONFIRMED,
                         m_name.c_str(), addressToString(host).c_str(), addressToString(reporter).c_str());
  if (handlePeerDisconnected(s, true)) logHostLost(host, true, src.c_str());
  db.unlockStream(m_transport, s);
}

std::uint32_t RUDistributor::put(std::uint32_t host, TCPStream* s, NetMsg* msg, bool mayHold, double now,
                                 bool ahead) {
  std::uint32_t rc;
  if (ahead) {
    rc = s->sendAhead(msg);
  } else if (m_waiting.count(s) != 0) {
    // Behind frames the writer thread drains, a frame only waits its turn.
    rc = s->queue(msg);
  } else {
    rc = s->send(msg, mayHold);
  }
  if (rc == SE_SUCCESS || rc == SE_TIMEOUT) s->noteHanded(now);
  if (rc != SE_TIMEOUT) return rc;
  if (m_waiting.emplace(s, host).second) {
    SocketDB::getInstance().retainStream(s);
    m_writerWake.post();
  }
  return SE_SUCCESS;
}

StreamLook RUDistributor::lookAt(TCPStream* s) {
  StreamLook look;
  std::uint64_t acknowledged = 0;
  const bool known = s->acknowledgedEnd(&acknowledged);
  const std::uint64_t written = s->queuedEnd() - s->queuedBytes();
  look.waiting = s->queuedBytes() > 0 || (known && acknowledged < written);
  look.acknowledged = acknowledged;
  const SendState state = sendState(s->getDescriptor());
  look.delivered = state.deliveredKnown ? state.delivered : 0;
  look.windowKnown = state.window != PeerWindow::kUnknown;
  look.windowClosed = state.window == PeerWindow::kClosed;
  look.heldBack = state.heldBack;
  look.answered = state.answered;
  look.sentAgoMs = state.sentAgoMs;
  look.kept = s->queuedBytes();
  return look;
}

std::uint64_t RUDistributor::boundOf(TCPStream* s) const {
  const double rate = m_watch.takes(s->getSerial());
  if (rate < 0) return kFirstBound;
  return std::min<std::uint64_t>(kQueueBound,
                                 std::max<std::uint64_t>(kSmallestBound, static_cast<std::uint64_t>(rate * kQueueSeconds)));
}

void RUDistributor::lookAtPeers(double now, std::vector<std::pair<std::uint32_t, TCPStream*>>& late) {
  SocketDB& db = SocketDB::getInstance();
  std::vector<std::uint32_t> peers;
  db.getPeers(&peers);
  std::vector<std::uint64_t> looked;
  const double idleAfter = getTcpReadWriteTimeout() / 1000.0;
  // What a receiver still delivering has not read yet is not the peers' silence.
  const double delivering = m_deliveringSince.load(std::memory_order_acquire);
  const bool hearing = delivering == 0 || now - delivering < kDeliveryHeld;
  for (std::uint32_t host : peers) {
    TCPStream* s = db.lockStream(m_transport, host);
    if (!s) continue;
    looked.push_back(s->getSerial());
    StreamLook look = lookAt(s);
    // Only a peer seen to probe its idle streams (every daemon does) is judged by its silence.
    if (m_transport == libtransport::TCP_LL && hearing && s->probed()) look.heardAgo = now - s->heardAt();
    // The kernel keeps what the host takes in a twentieth of a second unsent: a heartbeat put
    // ahead of what the stream keeps waits behind no more than that.
    const double rate = m_watch.takes(s->getSerial());
    if (rate >= 0)
      s->limitUnsent(static_cast<std::uint32_t>(std::min(256.0 * 1024, std::max(16.0 * 1024, rate / 20))));
    if (m_watch.takesNothing(s->getSerial(), look, now)) {
      late.emplace_back(host, s);
      continue;
    }
    // An idle low-latency stream gets an empty abonent list, which every daemon takes as
    // nothing: an idle host is then offered data too, and hears this daemon. It carries nothing
    // any frame's order rests on, and goes whole as every frame does under this lock.
    if (m_transport == libtransport::TCP_LL && m_watch.giveUpSeconds() > 0 && !look.waiting &&
        now - s->handedAt() >= idleAfter) {
      AbonentMsg probe;
      probe.setRecipient(0, 0);
      probe.setAbonents(nullptr, 0);
      put(host, s, &probe, false, now);
    }
    db.unlockStream(m_transport, s);
  }
  m_watch.forgetAllBut(looked);
}

void RUDistributor::drain(std::chrono::steady_clock::time_point until) {
  using Clock = std::chrono::steady_clock;
  // Frames for the CRC's host still waiting for acknowledgements go first: a wait ends once its
  // hosts acknowledged or left, or once they acknowledged nothing more for the wait's bound (the
  // give-up time, at least PDEX.TCP_SOCKET_TIMEOUT); what still waits at `until` goes then, said.
  while (holdsWaiting()) {
    {
      std::unique_lock<std::mutex> lock = sendLock();
      if (!releaseWaitingLocked(true)) {
        settleLateLocked(true);
        break;
      }
      if (Clock::now() >= until) {
        releaseAllWaitingLocked();
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  {
    // Then what the streams keep, for as long as their hosts take data: the writer thread gives
    // up a host that takes nothing. Without a give-up time, a host that took nothing of what it
    // was offered for PDEX.TCP_SOCKET_TIMEOUT is not waited for either; what it keeps is told
    // lost when its stream closes.
    const double still = std::max(giveUpSeconds(), getTcpReadWriteTimeout() / 1000.0);
    std::unique_lock<std::mutex> out(m_outMutex);
    while (m_writerStarted && Clock::now() < until) {
      const double now = monotonicSeconds();
      bool taking = false;
      for (const auto& entry : m_waiting)
        if (m_watch.silentFor(entry.first->getSerial(), now) < still) taking = true;
      if (!taking) break;
      m_room.wait_for(out, std::chrono::milliseconds(100));
    }
  }
  // The receiver stops with the daemon; from here on this thread alone reads the streams.
  if (bExecute) return;
  if (m_receiverStarted) {
    pthread_join(m_receiverThread, nullptr);
    m_receiverStarted = false;
  }
}

void RUDistributor::closeStreams(std::chrono::steady_clock::time_point until) {
  using Clock = std::chrono::steady_clock;
  if (bExecute || m_receiverStarted) return;
  // Then what the sockets took goes out, until the hosts acknowledged it; then each stream is
  // closed for writing, and the host's daemon closes it once it has read all of it. Closed at
  // once instead, a stream whose peer's data waits unread ends with a reset that throws away
  // what it has not sent, and a daemon that sees one of a peer's two streams end drops the
  // other with whatever of it is still unread. A host is waited for as long as it takes what
  // it is offered, by the give-up rule (the writer thread still looks at it); without a
  // give-up time, one that took nothing for PDEX.TCP_SOCKET_TIMEOUT is not waited for, nor one
  // that does not close within that time once all is out.
  SocketDB& db = SocketDB::getInstance();
  const double still = std::max(giveUpSeconds(), getTcpReadWriteTimeout() / 1000.0);
  struct Left {
    TCPStream* stream;
    std::uint32_t host;
    std::uint64_t unacknowledged;
    double closedAt;  // < 0 until closed for writing
  };
  std::vector<Left> left;
  std::vector<std::uint32_t> peers;
  db.getPeers(&peers);
  for (std::uint32_t host : peers)
    if (TCPStream* s = db.lockStream(m_transport, host)) left.push_back({s, host, ~std::uint64_t{0}, -1});
  while (!left.empty()) {
    const double now = monotonicSeconds();
    const bool late = Clock::now() >= until;
    for (auto it = left.begin(); it != left.end();) {
      const int fd = it->stream->getDescriptor();
      bool done = late;
      if (it->closedAt < 0) {
        double silent = 0;
        {
          // The writer thread may still flush what the stream keeps.
          std::lock_guard<std::mutex> out(m_outMutex);
          it->unacknowledged = it->stream->unacknowledgedBytes() + it->stream->queuedBytes();
          silent = m_watch.silentFor(it->stream->getSerial(), now);
        }
        if (it->unacknowledged == 0) {
          ::shutdown(fd, SHUT_WR);
          it->closedAt = now;
        } else if (silent >= still || !db.isUsable(it->stream)) {
          done = true;
        }
      } else {
        char sink[4096];
        ssize_t r;
        while ((r = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT)) > 0) {
        }
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) || now - it->closedAt >= still)
          done = true;
      }
      if (done) {
        // What the host has not acknowledged may never reach it: said, as a loss is.
        if (it->closedAt < 0 && it->unacknowledged != 0 && it->unacknowledged != ~std::uint64_t{0})
          m_logger->logMessage(source("closeStreams").c_str(), Logger::SEVERITY_WARNING, m_resources,
                               txt::STOP_UNACKNOWLEDGED, m_name.c_str(),
                               static_cast<unsigned long long>(it->unacknowledged), addressToString(it->host).c_str());
        db.unlockStream(m_transport, it->stream);
        it = left.erase(it);
      } else {
        ++it;
      }
    }
    if (!left.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

template <typename Collection>
std::uint32_t RUDistributor::sendMessage(std::vector<std::uint32_t> hosts, Collection& collection, bool mayHold) {
  std::unique_lock<std::mutex> lock = sendLock();
  return sendMessageLocked(std::move(hosts), collection, mayHold);
}

// Each host's frame goes to its stream at once, and what its socket does not take waits there
// for the writer thread: a send never waits for a slow host. What waits for one host is bounded
// by pacing: once a host's stream keeps kQueueBound or more, the sender of the frame is paced
// (it waits in its own process before its next message) until the stream has drained to half
// of it; the frames already taken still go.
template <typename Collection>
std::uint32_t RUDistributor::sendMessageLocked(std::vector<std::uint32_t> hosts, Collection& collection,
                                               bool mayHold) {
  const std::string src = source("sendMessage");
  SocketDB& db = SocketDB::getInstance();
  std::map<std::uint32_t, TCPStream*> pending;
  for (std::uint32_t host : hosts) {
    TCPStream* s = db.lockStream(m_transport, host);
    if (!s) {
      // Once a host is given up, every message still on its way to it comes here: told once,
      // with the number left out since then told with the next line about it.
      logLimitedAs(m_logger, src.c_str(), Logger::SEVERITY_WARNING, m_resources, host,
                   txt::NO_STREAM | static_cast<std::uint32_t>(m_transport) << 16, txt::NO_STREAM,
                   addressToString(host).c_str());
      continue;
    }
    if (!pending.emplace(host, s).second) db.unlockStream(m_transport, s);
  }
  std::vector<std::pair<std::uint32_t, TCPStream*>> failed;
  bool overLimit = false;
  {
    std::lock_guard<std::mutex> out(m_outMutex);
    const double now = monotonicSeconds();
    for (auto& [host, s] : pending) {
      NetMsg* msg = collection.prepare(host);
      const std::uint32_t rc = msg ? put(host, s, msg, mayHold, now, collection.ahead(host)) : SE_BAD_PARAMETERS;
      // A frame that goes nowhere without its host being given up here is said: a frame that
      // could not be laid out, a write error. (A lost connection is said where its host leaves
      // the map.)
      if (rc != SE_SUCCESS && rc != SE_NOT_CONNECTED)
        logLimited(m_logger, src.c_str(), Logger::SEVERITY_WARNING, m_resources, host, txt::FRAME_NOT_SENT,
                   m_name.c_str(), addressToString(host).c_str(), rc);
      if (rc == SE_SUCCESS) {
        collection.sent(host, s);
        if (s->queuedBytes() >= boundOf(s)) collection.pace(Pacing::hostCause(m_transport, host));
        if (s->queuedBytes() >= kQueueLimit) overLimit = true;
      }
      if (rc == SE_SUCCESS && s->holdsFrames() && m_waiting.count(s) == 0) noteHolding(host, s);
      else releaseHolding(s);
      if (rc == SE_NOT_CONNECTED || rc == SE_WRITE) failed.emplace_back(host, s);
    }
  }
  for (auto& entry : failed) logHostLost(entry.first, handlePeerDisconnected(entry.second), src.c_str());
  // Senders that go on past their pacing (a process that does not look at its mark) are held
  // here: what waits for one host stays bounded all the same, and the host, given up once it
  // takes nothing, holds them no longer than that.
  if (overLimit) {
    std::unique_lock<std::mutex> out(m_outMutex);
    for (auto& entry : pending)
      while (db.isUsable(entry.second) && entry.second->queuedBytes() >= kQueueLimit && (bExecute || bLeftAlone))
        m_room.wait_for(out, std::chrono::milliseconds(100));
  }
  for (auto& entry : pending) db.unlockStream(m_transport, entry.second);
  return 0;
}

void* RUDistributor::writerThreadProcWrapper(void* self) {
  static_cast<RUDistributor*>(self)->writerThreadProc();
  return nullptr;
}

// Drains the streams whose sockets did not take all they were given, lets the senders paced for
// a host go once its stream has room again, and applies the give-up rule (HostWatch.h) to every
// peer's stream: a host that takes nothing of what waits for it for the give-up time is given up;
// one that takes anything is kept, however slowly it reads.
void RUDistributor::writerThreadProc() {
  const std::string src = source("sendMessage");
  SocketDB& db = SocketDB::getInstance();
  std::vector<pollfd> fds;
  std::vector<TCPStream*> polled;
  std::vector<std::pair<std::uint32_t, TCPStream*>> failed, late;
  std::unique_lock<std::mutex> out(m_outMutex);
  while (!m_writerStop) {
    const double lookEvery = lookEverySeconds();
    fds.clear();
    polled.clear();
    fds.push_back({m_writerWake.descriptor(), POLLIN, 0});
    for (auto& entry : m_waiting) {
      fds.push_back({entry.first->getDescriptor(), POLLOUT, 0});
      polled.push_back(entry.first);
    }
    out.unlock();
    int r;
    do {
      r = ::poll(fds.data(), fds.size(), static_cast<int>(lookEvery * 1000.0));
    } while (r < 0 && errno == EINTR);
    if (r > 0 && fds[0].revents != 0) m_writerWake.drain();
    const double now = monotonicSeconds();
    out.lock();
    const bool look = now - m_lookedAt >= lookEvery;
    bool changed = false;
    for (std::size_t i = 0; i < polled.size(); ++i) {
      TCPStream* s = polled[i];
      auto it = m_waiting.find(s);
      if (it == m_waiting.end()) continue;
      const std::uint32_t host = it->second;
      const std::uint64_t cause = Pacing::hostCause(m_transport, host);
      if (!db.isUsable(s)) {
        // Given up meanwhile: its frames go with it, said as its host's loss is.
        if (s->holdsFrames())
          logLimited(m_logger, src.c_str(), Logger::SEVERITY_WARNING, m_resources, host, txt::HELD_FRAMES_LOST,
                     m_name.c_str(), static_cast<unsigned>(s->queuedBytes()), addressToString(host).c_str());
        Pacing::instance().release(cause);
        db.unlockStream(m_transport, s);
        m_waiting.erase(it);
        changed = true;
        continue;
      }
      // A stream is tried when its socket tells it has room, and at every look (a socket takes
      // what was acknowledged before it tells).
      if (fds[i + 1].revents == 0 && !look) continue;
      const std::uint64_t before = s->queuedBytes();
      const std::uint32_t rc = s->flush();
      if (s->queuedBytes() < before) changed = true;
      if (rc == SE_SUCCESS || rc != SE_TIMEOUT) {
        if (rc != SE_SUCCESS) failed.emplace_back(host, s);
        else db.unlockStream(m_transport, s);
        Pacing::instance().release(cause);
        m_waiting.erase(it);
        changed = true;
        continue;
      }
      if (s->queuedBytes() < boundOf(s) / 2) Pacing::instance().release(cause);
    }
    if (look) {
      m_lookedAt = now;
      m_watch.setGiveUpSeconds(giveUpSeconds());
      m_watch.setQuietAllowance(getTcpReadWriteTimeout() / 1000.0);
      lookAtPeers(now, late);
    }
    if (changed || !failed.empty() || !late.empty()) m_room.notify_all();
    if (failed.empty() && late.empty()) continue;
    // Hosts leave without this lock held: what that sets off may send.
    out.unlock();
    for (auto& entry : failed) {
      logHostLost(entry.first, handlePeerDisconnected(entry.second), src.c_str());
      db.unlockStream(m_transport, entry.second);
    }
    for (auto& entry : late) {
      giveUp(entry.first, entry.second, src.c_str());
      db.unlockStream(m_transport, entry.second);
    }
    failed.clear();
    late.clear();
    out.lock();
  }
}

std::uint32_t RUDistributor::doSelect(std::vector<TCPStream*>* ready) { return doSelect(ready, 1000); }

std::uint32_t RUDistributor::doSelect(std::vector<TCPStream*>* ready, int waitMs) {
  SocketDB& db = SocketDB::getInstance();
  fd_set set;
  ready->clear();
  const int changes = db.changeDescriptor(m_transport);
  int largest = db.fillFdSet(m_transport, &set, *ready);
  // The wait also ends when the streams change or the daemon stops; a wait without a time
  // limit (waitMs < 0) ends only then or with data. Without those events it is a second.
  const int stop = bExecute.descriptor();
  const bool woken = changes >= 0 && changes < FD_SETSIZE && stop >= 0 && stop < FD_SETSIZE;
  if (woken) {
    FD_SET(changes, &set);
    FD_SET(stop, &set);
    largest = std::max(largest, std::max(changes, stop));
  } else if (waitMs < 0 || ready->empty()) {
    waitMs = 1000;
  }
  if (ready->empty() && !woken) {
    libtransport::sleepMs(static_cast<unsigned>(waitMs));
    return 4;
  }
  timeval tv{waitMs / 1000, (waitMs % 1000) * 1000};
  int r;
  do {
    r = ::select(largest + 1, &set, nullptr, nullptr, waitMs < 0 ? nullptr : &tv);
  } while (r < 0 && errno == EINTR);
  // Drained only once seen: a change after the registry was read above wakes this wait, and
  // one after the drain is seen by the next read of the registry.
  if (r > 0 && woken && FD_ISSET(changes, &set)) db.drainChanges(m_transport);
  if (r < 1 || ready->empty()) {
    const int e = errno;
    for (TCPStream* s : *ready) db.unlockStream(m_transport, s);
    ready->clear();
    if (r < 0) {
      if (m_logger)
        m_logger->logMessage(source("doSelect").c_str(), Logger::SEVERITY_ERROR, m_resources, txt::SELECT_FAILED,
                             std::strerror(e));
      return 6;
    }
    return 4;
  }
  db.extractSockets(m_transport, &set, *ready);
  return 0;
}

void* RUDistributor::receiverThreadProcWrapper(void* self) {
  static_cast<RUDistributor*>(self)->receiverThreadProc();
  return nullptr;
}

void RUDistributor::receiverThreadProc() {
  const std::string src = source("receiverThreadProc");
  RcvMsgDisp dispatcher(m_logger, m_resources, m_transport, m_crcAddress);
  SocketDB& db = SocketDB::getInstance();
  std::vector<TCPStream*> ready;
  std::vector<std::uint32_t> peers;
  NetMsg spare(0, NMT_UNKNOWN);
  BusyPoll poll;
  while (bExecute) {
    // Idle, it sleeps until a peer sends, the streams change or the daemon stops.
    std::uint32_t rc = doSelect(&ready, poll.lookAgain() ? 0 : -1);
    if (rc == 4) continue;
    if (rc != 0) {
      if (m_logger)
        m_logger->logMessage(src.c_str(), Logger::SEVERITY_ERROR, m_resources, txt::RECEIVE_FAILED, rc, m_name.c_str());
      libtransport::sleepMs(10);
      continue;
    }
    for (TCPStream* s : ready) {
      // One read brings in what the socket holds; every frame complete in it is handled
      // before the next wait, which would not wake for them. A stream found failed meanwhile
      // (taken first for a frame from the CRC's host) gets nothing more handled.
      rc = db.isUsable(s) ? s->receive(dispatcher.getReceiveMessage(), true) : SE_TIMEOUT;
      if (rc == 0) poll.noteTraffic();
      // Frames from the CRC's host come after what the others had sent here before them
      // (SendOrder.h).
      if (rc == 0 && takesOthersFirst(s->getPeerAddress())) takeOthersFirst(s, dispatcher, spare, peers);
      takeFrames(s, rc, dispatcher, peers);
      db.unlockStream(m_transport, s);
    }
    ready.clear();
  }
}

std::uint32_t RUDistributor::takeFrames(TCPStream* s, std::uint32_t rc, RcvMsgDisp& dispatcher,
                                        std::vector<std::uint32_t>& peers) {
  const std::string src = source("receiverThreadProc");
  SocketDB& db = SocketDB::getInstance();
  const std::uint32_t peer = s->getPeerAddress();
  while (rc == 0) {
    g_host->updateNetRecvStats(dispatcher.getReceiveMessage()->getNetMsgLength(),
                               m_transport == libtransport::TCP_LL ? 0 : 1, 0);
    const double now = monotonicSeconds();
    s->noteHeard(now);
    m_deliveringSince.store(now, std::memory_order_release);
    const std::uint32_t handled = dispatcher.handleNetwork(peer, {m_ownAddress, false}, s);
    m_deliveringSince.store(0, std::memory_order_release);
    if (dispatcher.wasProbe()) s->noteProbed();
    if (handled != 0)
      logLimited(m_logger, src.c_str(), Logger::SEVERITY_ERROR, m_resources, peer, txt::NETWORK_MESSAGE_FAILED,
                 handled, m_name.c_str());
    // Once the first host list is handled, a host without a CRC announces its own abonents.
    if (m_transport == libtransport::TCP_LL && !dispatcher.localAbonentsSent() && dispatcher.hostsAdded() &&
        !g_host->isCRCRegistered()) {
      dispatcher.setLocalAbonentsSent();
      db.getPeers(&peers);
      announceLocalAbonents(peers);
    }
    // A peer found failed meanwhile gets nothing more handled.
    rc = db.isUsable(s) ? s->receiveBuffered(dispatcher.getReceiveMessage()) : SE_TIMEOUT;
  }
  if (rc == SE_NOT_CONNECTED) {
    // A peer daemon that stops ends its two streams one after the other, and the other may
    // still hold frames this daemon has not read (its receiver stalled behind a slow ring):
    // they are read to that stream's end before the host leaves.
    if (s->endedCleanly() && db.streamEnded(s)) {
      // The peer waits for this side's end before it ends the other stream.
      ::shutdown(s->getDescriptor(), SHUT_WR);
      if (m_logger)
        m_logger->logMessage(src.c_str(), Logger::SEVERITY_DEBUG, m_resources, txt::STREAM_ENDED_FIRST, m_name.c_str(),
                             addressToString(peer).c_str());
    } else {
      logHostLost(peer, handlePeerDisconnected(s), src.c_str());
    }
  } else if (rc != SE_TIMEOUT && m_logger) {
    m_logger->logMessage(src.c_str(), Logger::SEVERITY_ERROR, m_resources, txt::RECEIVE_FAILED, rc, m_name.c_str());
  }
  return rc;
}

bool RUDistributor::handlePeerDisconnected(TCPStream* stream, bool givenUp) {
  const std::uint32_t peer = stream->getPeerAddress();
  SocketDB& db = SocketDB::getInstance();
  // Only the stream to the CRC's host that the daemon there answered with its init is the
  // link whose loss stops this daemon; on the CRC's host itself there is no such link.
  const bool crcLink = !m_onCRCHost && m_crcAddress != kLoopback && peer == m_crcAddress && db.getTag(stream) != 0;
  // What this daemon saw itself is reported: a host it gave up, a stream that broke. A peer that
  // ended its stream itself (closed it, in mid-frame or not) was seen doing so by every host.
  // One that reset it gave this host up, or went: its own report, or what the CRC's host sees
  // itself, settles that, and the stream only ends here. The CRC's host also reports a reset: its
  // word is what takes a host out of every map.
  const bool report = givenUp || !stream->endedByPeer() || (m_onCRCHost && stream->resetByPeer());
  if (!db.streamFailed(stream, report, givenUp)) return false;
  removePeerHost(peer, source("handlePeerDisconnected").c_str());
  if (!crcLink) return false;
  bExecute = false;
  return true;
}

void RUDistributor::announceLocalAbonents(const std::vector<std::uint32_t>& hosts) {
  // The receivers apply the records as they are, so a record told twice does no harm, but an
  // older one must not come after a newer: the copy is taken under the lock of the sends, so
  // that a change another thread tells meanwhile goes out before it or is in it.
  std::unique_lock<std::mutex> lock = sendLock();
  std::vector<libtransport::sRemoteMapEntry_t> local;
  g_host->getLocalAbonents(&local);
  AbonentMsg abonents;
  SimpleMsgCollection c{&abonents};
  std::size_t first = 0;
  do {
    abonents.setRecipient(0, 0);
    first += abonents.setAbonents(&local, first);
    const std::uint32_t sent = sendMessageLocked(hosts, c, false);
    if (sent != 0 && m_logger)
      m_logger->logMessage(source("announceLocalAbonents").c_str(), Logger::SEVERITY_ERROR, m_resources,
                           txt::LOCAL_ABONENTS_NOT_SENT, sent);
  } while (first < local.size());
}

void RUDistributor::replicateAddressMap(std::uint32_t host) {
  const std::string src = source("replicateAddressMap");
  auto failed = [&](unsigned text, std::uint32_t rc) {
    if (rc != 0 && m_logger)
      m_logger->logMessage(src.c_str(), Logger::SEVERITY_ERROR, m_resources, text, rc, addressToString(host).c_str());
  };
  std::vector<std::uint32_t> hosts;
  g_host->getHosts(&hosts);
  NetMsg hostsMsg(0, NMT_ADD_HOSTS);
  failed(txt::HOSTS_NOT_REPLICATED, packAddHostsMessage(&hostsMsg, hosts) ? send(host, &hostsMsg) : 5);

  // A nearly full map holds more records than one message takes: they go in several. Copied
  // under the lock of the sends, as in announceLocalAbonents.
  {
    std::unique_lock<std::mutex> lock = sendLock();
    std::vector<libtransport::sRemoteMapEntry_t> entries;
    g_host->getAllAbonents(&entries);
    AbonentMsg abonents;
    SimpleMsgCollection c{&abonents};
    std::size_t first = 0;
    do {
      abonents.setRecipient(0, 0);
      first += abonents.setAbonents(&entries, first);
      failed(txt::ABONENTS_NOT_REPLICATED, sendMessageLocked(std::vector<std::uint32_t>{host}, c, false));
    } while (first < entries.size());
  }

  std::vector<std::uint32_t> federations;
  g_host->getFederations(&federations);
  FedMsg feds;
  feds.setRecipient(0, 0);
  failed(txt::FEDERATIONS_NOT_REPLICATED, feds.addFederations(&federations) ? send(host, &feds) : 5);

  if (bUseMulticast)
    if (BEMFacade* facade = BEMFacade::getInstance()) failed(txt::GROUPS_NOT_REPLICATED, facade->sendMCGroupsInfo(host));
}

}  // namespace pdex
