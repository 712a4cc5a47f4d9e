#include "daemon/RUDistributor.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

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

}  // namespace

// The one message sent as it is to every host.
struct RUDistributor::SimpleMsgCollection {
  static constexpr bool kFlushOnly = false;
  NetMsg* msg;
  NetMsg* prepare(std::uint32_t) { return msg; }
  void sent(std::uint32_t, TCPStream*) {}
};

// No message: only what the streams keep goes out.
struct RUDistributor::FlushCollection {
  static constexpr bool kFlushOnly = true;
  NetMsg* prepare(std::uint32_t) { return nullptr; }
  void sent(std::uint32_t, TCPStream*) {}
};

// A ring message whose header is rewritten for each host before its send; where its frame
// ends on each stream is noted for the order of its sender's frames.
struct RUDistributor::BlMsgCollection {
  static constexpr bool kFlushOnly = false;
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
      m_pid(static_cast<std::uint32_t>(::getpid())) {}

RUDistributor::~RUDistributor() {
  m_stop = true;
  m_stopEvent.post();
  bExecute = false;
  if (m_receiverStarted) pthread_join(m_receiverThread, nullptr);
  if (m_listenStarted) pthread_join(m_listenThread, nullptr);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    while (!m_holding.empty()) releaseHolding(m_holding.begin()->first);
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
  if (pthread_create(&m_listenThread, nullptr, &RUDistributor::ServerEntryWrapper, this) != 0) {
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

std::uint32_t RUDistributor::sendInit(std::uint32_t host) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return sendInitLocked(host);
}

std::uint32_t RUDistributor::sendInitLocked(std::uint32_t host) {
  NetMsg init(11, NMT_UNKNOWN);
  packInitMessage(&init, kPdexVersionWord, m_pid);
  SimpleMsgCollection c{&init};
  return sendMessageLocked(std::vector<std::uint32_t>{host}, c, false);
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
  std::unique_lock<std::mutex> sending(m_mutex);
  db.registerStream(m_transport, s);
  if (m_logger)
    m_logger->logMessage(source("addPeer").c_str(), Logger::SEVERITY_DEBUG, m_resources, txt::PEER_CONNECTED,
                         m_name.c_str(), addressToString(host).c_str());
  std::uint32_t rc = sendInitLocked(host);
  sending.unlock();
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

double monotonicSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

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
  if (db.registerStream(m_transport, s, true)) removePeerHost(peer, src.c_str());
  db.setTag(s, pid);
  if (m_logger)
    m_logger->logMessage(src.c_str(), Logger::SEVERITY_DEBUG, m_resources, txt::PEER_CONNECTED, m_name.c_str(),
                         addressToString(peer).c_str());
  if (m_transport == libtransport::TCP_LL) {
    std::uint32_t rc = g_host->addHost(peer);
    // A daemon that has left its map is stopping; a newcomer then has nowhere to go.
    if (rc != 0 && m_logger)
      m_logger->logMessage(src.c_str(), rc == libtransport::RC_NOT_OPEN ? Logger::SEVERITY_DEBUG : Logger::SEVERITY_ERROR,
                           m_resources, txt::HOST_NOT_ADDED, rc);
  }
  std::uint32_t rc = sendInit(peer);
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
                                           std::uint8_t sender, std::uint32_t count, bool mayHold) {
  std::vector<std::uint32_t> hosts;
  for (auto& entry : *recipients) hosts.push_back(entry.first);
  BlMsgCollection c{recipients, msg, sender, count, this};
  std::lock_guard<std::mutex> lock(m_mutex);
  // The copy for the CRC's host may have to wait for what its sender sent before it; that is
  // decided before the other copies go.
  if (takeWaitingCopyLocked(recipients, msg, sender, count))
    hosts.erase(std::find(hosts.begin(), hosts.end(), m_crcAddress));
  return hosts.empty() ? 0 : sendMessageLocked(hosts, c, mayHold);
}

std::uint32_t RUDistributor::sendOneLocked(std::uint32_t host, NetMsg* msg) {
  SimpleMsgCollection c{msg};
  return sendMessageLocked(std::vector<std::uint32_t>{host}, c, false);
}

std::uint32_t RUDistributor::flushHeld() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return flushHeldLocked();
}

std::uint32_t RUDistributor::flushHeldLocked() {
  if (m_holding.empty()) return 0;
  SocketDB& db = SocketDB::getInstance();
  std::vector<std::uint32_t> hosts;
  for (auto it = m_holding.begin(); it != m_holding.end();) {
    auto next = std::next(it);
    // A stream given up meanwhile takes its frames with it; said, as its host's loss is.
    if (db.isUsable(it->first)) {
      hosts.push_back(it->second);
    } else {
      logLimited(m_logger, source("flushHeld").c_str(), Logger::SEVERITY_WARNING, m_resources, it->second,
                 txt::HELD_FRAMES_LOST, m_name.c_str(), it->first->heldBytes(), addressToString(it->second).c_str());
      releaseHolding(it->first);
    }
    it = next;
  }
  FlushCollection c;
  return sendMessageLocked(hosts, c, false);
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

template <typename Collection>
std::uint32_t RUDistributor::sendMessage(std::vector<std::uint32_t> hosts, Collection& collection, bool mayHold) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return sendMessageLocked(std::move(hosts), collection, mayHold);
}

template <typename Collection>
std::uint32_t RUDistributor::sendMessageLocked(std::vector<std::uint32_t> hosts, Collection& collection,
                                               bool mayHold) {
  const std::string src = source("sendMessage");
  const int timeoutMs = getTcpReadWriteTimeout();
  const int attempts = getMaxTcpReadWriteAttempts();
  const float limit = static_cast<float>(timeoutMs) * static_cast<float>(attempts) / 1000.0f;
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
  const double started = monotonicSeconds();
  double now = started;
  std::uint32_t result = 0;
  std::vector<pollfd> fds;
  // What was seen of each host that kept the send waiting; times in seconds since the start.
  struct Watch {
    SendState state;
    float tookAt = -1;  // when its host was last seen to take data
    float keptUntil = 0;  // when it is given up, once kept past the give-up time
    bool heldKept = false;  // kept once for this host's retransmission timer
    bool marked = false;  // its stream knows when this wait began
  };
  std::map<std::uint32_t, Watch> watches;
  // Whether a host that this send no longer waits for had a frame go out since `since`: then
  // a host that keeps the send waiting holds that one too, and whatever it is sent next. Hosts
  // still waiting themselves are slow in their own right, not held.
  auto othersServed = [&](double since) {
    for (const auto& served : m_servedAt)
      if (served.second >= since && pending.count(served.first) == 0) return true;
    return false;
  };
  while (!pending.empty()) {
    for (auto it = pending.begin(); it != pending.end();) {
      const std::uint32_t host = it->first;
      TCPStream* s = it->second;
      std::uint32_t rc;
      if (Collection::kFlushOnly) {
        rc = s->flush();
      } else {
        NetMsg* msg = collection.prepare(host);
        rc = msg ? s->send(msg, mayHold) : SE_BAD_PARAMETERS;
      }
      if (rc == SE_TIMEOUT && db.isUsable(s)) {
        ++it;
        continue;
      }
      // A frame that goes nowhere without its host being given up here is said: a stream
      // another thread found failed meanwhile, a frame that could not be laid out, a write
      // error. (A lost connection is said where its host leaves the map.)
      if (rc != SE_SUCCESS && rc != SE_NOT_CONNECTED)
        logLimited(m_logger, src.c_str(), Logger::SEVERITY_WARNING, m_resources, host, txt::FRAME_NOT_SENT,
                   m_name.c_str(), addressToString(host).c_str(), rc);
      if (rc == SE_SUCCESS) {
        m_servedAt[host] = now;
        collection.sent(host, s);
      }
      if (rc == SE_SUCCESS && s->holdsFrames()) noteHolding(host, s);
      else releaseHolding(s);
      if (rc == SE_NOT_CONNECTED) logHostLost(host, handlePeerDisconnected(s), src.c_str());
      db.unlockStream(m_transport, s);
      it = pending.erase(it);
    }
    if (pending.empty()) break;
    fds.clear();
    for (auto& entry : pending) {
      fds.push_back({entry.second->getDescriptor(), POLLOUT, 0});
      Watch& w = watches[entry.first];
      if (!w.marked) entry.second->noteWaiting(now);
      w.marked = true;
    }
    int r;
    do {
      r = ::poll(fds.data(), fds.size(), timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
      if (m_logger)
        m_logger->logMessage(src.c_str(), Logger::SEVERITY_ERROR, m_resources, txt::SELECT_FAILED, std::strerror(errno));
      result = 6;
      break;
    }
    now = monotonicSeconds();
    if (attempts == 0) continue;
    const float elapsed = static_cast<float>(now - started);
    for (auto& entry : pending) {
      Watch& w = watches[entry.first];
      const SendState state = sendState(entry.second->getDescriptor());
      if (state.ackedKnown && w.state.ackedKnown && state.acked > w.state.acked) w.tookAt = elapsed;
      w.state = state;
    }
    for (auto it = pending.begin(); it != pending.end();) {
      // A host that keeps this send waiting for the give-up time is given up. While it holds
      // other hosts too (served within the give-up time before this send or during it, and not
      // waited for now), so is one whose host has left data unacknowledged for the give-up
      // time: it takes so little that every send waits on it, each for less, and the others'
      // traffic with it.
      // Past the give-up time a host that holds no other is kept when there is reason to think
      // its daemon reads:
      // - Its host took data within the last half of the give-up time: the peer reads, only
      //   slowly (a long frame, a busy machine). It is kept for as long as its host goes on
      //   taking data; one that stops taking it for half the give-up time is given up.
      // - Its host still answers while this host's own retransmission timer holds the frame
      //   back, and its window is not seen closed. A peer that stopped reading for a while
      //   makes the timer back off when its host drops what was sent meanwhile, and the timer
      //   may offer the frame again only after the give-up time, however soon the peer reads
      //   again. It gets the give-up time once more from the moment the timer offers the frame
      //   again.
      // Neither needs the peer's window to be reported.
      const bool holdsOthers = othersServed(started - limit);
      const bool late =
          elapsed >= limit || (holdsOthers && now - it->second->unacknowledgedSince(now) >= static_cast<double>(limit));
      if (!late) {
        ++it;
        continue;
      }
      Watch& w = watches[it->first];
      if (!holdsOthers) {
        const float lately = std::max(limit / 2, static_cast<float>(timeoutMs) / 1000.0f);
        if (w.tookAt >= 0 && elapsed - w.tookAt <= lately) {
          w.keptUntil = std::max(w.keptUntil, w.tookAt + lately);
        } else if (!w.heldKept && w.state.heldBack && w.state.answered && w.state.window != PeerWindow::kClosed) {
          w.heldKept = true;
          w.keptUntil = std::max(w.keptUntil,
                                 elapsed + std::min(static_cast<float>(w.state.nextOfferMs) / 1000.0f, limit) + limit);
        }
        if (elapsed < w.keptUntil) {
          ++it;
          continue;
        }
      }
      releaseHolding(it->second);
      const bool stopping = handlePeerDisconnected(it->second);
      db.unlockStream(m_transport, it->second);
      if (m_logger)
        m_logger->logMessage(src.c_str(), Logger::SEVERITY_WARNING, m_resources, txt::PEER_GIVEN_UP, m_name.c_str(),
                             addressToString(it->first).c_str());
      if (stopping) logHostLost(it->first, true, src.c_str());
      it = pending.erase(it);
    }
  }
  for (auto& entry : pending) {
    // Left unfinished (the wait failed): what the stream keeps goes with the next send.
    if (entry.second->holdsFrames()) noteHolding(entry.first, entry.second);
    db.unlockStream(m_transport, entry.second);
  }
  return result;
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
    const std::uint32_t handled = dispatcher.handleNetwork(peer, {m_ownAddress, false}, s);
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
    logHostLost(peer, handlePeerDisconnected(s), src.c_str());
  } else if (rc != SE_TIMEOUT && m_logger) {
    m_logger->logMessage(src.c_str(), Logger::SEVERITY_ERROR, m_resources, txt::RECEIVE_FAILED, rc, m_name.c_str());
  }
  return rc;
}

bool RUDistributor::handlePeerDisconnected(TCPStream* stream) {
  const std::uint32_t peer = stream->getPeerAddress();
  SocketDB& db = SocketDB::getInstance();
  // Only the stream to the CRC's host that the daemon there answered with its init is the
  // link whose loss stops this daemon; on the CRC's host itself there is no such link.
  const bool crcLink = !m_onCRCHost && m_crcAddress != kLoopback && peer == m_crcAddress && db.getTag(stream) != 0;
  if (!db.streamFailed(stream)) return false;
  removePeerHost(peer, source("handlePeerDisconnected").c_str());
  if (!crcLink) return false;
  bExecute = false;
  return true;
}

void RUDistributor::announceLocalAbonents(const std::vector<std::uint32_t>& hosts) {
  // The receivers apply the records as they are, so a record told twice does no harm, but an
  // older one must not come after a newer: the copy is taken under the lock of the sends, so
  // that a change another thread tells meanwhile goes out before it or is in it.
  std::lock_guard<std::mutex> lock(m_mutex);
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
    std::lock_guard<std::mutex> lock(m_mutex);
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
