/*
 * Gives a test the surroundings a daemon expects: process-wide globals, an in-memory host and raw
 * TCP peers. DaemonEnv owns the objects the globals point at, so it has to outlive the code that
 * uses them. FakeHost may be called from the test's and the daemon's threads at once; m_mutex
 * guards its tables and flags, and two condition variables park a ring reader and a held delivery.
 * Test messages enter through putRing and leave through getMessage, while putMessage collects the
 * other direction for delivered(). FakePeer owns one socket descriptor and exchanges NetMsg frames
 * over it; FakeListener hands accepted connections out as FakePeers.
 */
#include "daemon/tests/DaemonTestSupport.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>

#include "daemon/HostWatch.h"
#include "daemon/PdexGlobals.h"
#include "tests/support/Process.h"
#include "transport/PDEXMessageHeader.h"
#include "tests/support/ScratchDir.h"

namespace pdex::test {

// The result is in network byte order, ready for s_addr without htonl; a malformed text gives
// INADDR_NONE.
std::uint32_t ip(const char* dotted) { return ::inet_addr(dotted); }

// Counts occurrences, not lines: two on one line count twice. The search resumes one character
// further on, so overlaps count too: "aa" stands twice in "aaa".
std::size_t countLines(const std::string& log, const std::string& text) {
  std::size_t n = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

// The file and PDEX_CONFIG must be in place before read(), and the logger before the configurator
// that receives it. The globals are set last, once what they point at is ready.
DaemonEnv::DaemonEnv(const std::string& cfgLines, std::uint32_t ownAddress) {
  zorv::test::writeTextFile("pdex_test.cfg", cfgLines);
  char cwd[4096] = {};
  // An absolute path keeps the file findable after a change of directory. The 1 overwrites the
  // value an earlier DaemonEnv left in the same process.
  if (::getcwd(cwd, sizeof cwd)) ::setenv("PDEX_CONFIG", (std::string(cwd) + "/pdex_test.cfg").c_str(), 1);
  m_logger.reset(new Logger(Logger::PROGRAMM_PDEX, "pdex_test"));
  m_logger->setLogLevelFile(Logger::SEVERITY_DEBUG_2);
  m_logger->setLogLevelConsole(Logger::SEVERITY_NONE);
  m_resources.reset(new zorv::ResourceManager);
  m_resources->initialise("pdex_strings.res");
  m_config.reset(new zorv::ConfigurationManager(Logger::PROGRAMM_PDEX, m_logger.get(), nullptr));
  m_config->read(false);
  myLogger = m_logger.get();
  myResMgr = m_resources.get();
  pMyPDEXConfigurator = m_config.get();
  myIP = ownAddress;
  bExecute = true;
}

// The body runs before the members are destroyed, so the globals are null before their objects go.
// The members then go in reverse order of declaration, the configurator before the logger it was
// given.
DaemonEnv::~DaemonEnv() {
  // The senders paced by this test's daemon are forgotten with it.
  Pacing::instance().reset();
  pMyPDEXConfigurator = nullptr;
  myResMgr = nullptr;
  myLogger = nullptr;
}

std::string DaemonEnv::log() const { return zorv::test::readTextFile(std::string(m_logger->getName()) + ".log"); }

// Polls by reading the whole file again on each try, so text logged before the call counts as
// well.
bool DaemonEnv::waitLog(const std::string& text, int timeoutMs) const {
  return zorv::test::waitUntil([&] { return logHas(text); }, timeoutMs);
}

using Lock = std::lock_guard<std::mutex>;

std::uint32_t FakeHost::addHost(std::uint32_t address) {
  Lock l(m_mutex);
  if (m_left) return 3;
  // A known address is a success and adds nothing, so one removeHost() is enough to take it out
  // again.
  if (std::find(m_hosts.begin(), m_hosts.end(), address) == m_hosts.end()) m_hosts.push_back(address);
  return 0;
}

std::uint32_t FakeHost::removeHost(std::uint32_t address) {
  Lock l(m_mutex);
  if (m_left) return 3;
  auto it = std::find(m_hosts.begin(), m_hosts.end(), address);
  if (it == m_hosts.end()) return 2;
  m_hosts.erase(it);
  // Only a removal that found its host is counted; an unknown address has already returned 2.
  ++m_removals[address];
  return 0;
}

std::uint32_t FakeHost::getHosts(std::vector<std::uint32_t>* addresses) {
  Lock l(m_mutex);
  *addresses = m_hosts;
  return 0;
}

std::uint32_t FakeHost::getAllAbonents(std::vector<libtransport::sRemoteMapEntry_t>* entries) {
  Lock l(m_mutex);
  *entries = m_remote;
  // Remote entries come first, then the local ones, both copied under one lock so that they belong
  // to the same moment.
  entries->insert(entries->end(), m_local.begin(), m_local.end());
  return 0;
}

std::uint32_t FakeHost::getLocalAbonents(std::vector<libtransport::sRemoteMapEntry_t>* entries) {
  {
    Lock l(m_mutex);
    *entries = m_local;
  }
  // Runs after the lock is released: m_mutex is not recursive, so a hook that calls addLocal() or
  // another locking method would otherwise deadlock.
  if (afterLocalCopy) afterLocalCopy();
  return 0;
}

std::uint32_t FakeHost::getFederations(std::vector<std::uint32_t>* handles) {
  Lock l(m_mutex);
  handles->assign(m_federations.begin(), m_federations.end());
  return 0;
}

std::uint32_t FakeHost::modifyRemoteAbonents(const std::vector<libtransport::sRemoteMapEntry_t>& entries) {
  Lock l(m_mutex);
  if (m_left) return 3;
  for (const auto& e : entries) {
    // Entries about this host are ignored; its own abonents come from addLocal() alone.
    if (e.id.host == m_own) continue;
    // Host and local index together identify an entry. A match is overwritten in place, so a
    // changed state replaces the old one and the list holds one entry per abonent.
    auto it = std::find_if(m_remote.begin(), m_remote.end(),
                           [&](const auto& r) { return r.id.host == e.id.host && r.id.local == e.id.local; });
    if (it != m_remote.end())
      *it = e;
    else
      m_remote.push_back(e);
  }
  return 0;
}

std::uint32_t FakeHost::setState(const libtransport::sAbonentID_t& id, std::uint32_t) {
  Lock l(m_mutex);
  m_states.push_back(id);
  return 0;
}

std::uint32_t FakeHost::addFederation(std::uint32_t handle) {
  Lock l(m_mutex);
  if (m_left) return 3;
  // insert() reports whether the handle was new: adding 7 twice gives 0, then 4.
  return m_federations.insert(handle).second ? 0 : 4;
}

std::uint32_t FakeHost::removeFederation(std::uint32_t handle) {
  Lock l(m_mutex);
  if (m_left) return 3;
  return m_federations.erase(handle) ? 0 : 4;
}

bool FakeHost::isCRCRegistered() {
  Lock l(m_mutex);
  return m_crc;
}

std::uint32_t FakeHost::putMessage(const void* data, std::uint32_t length,
                                   const std::vector<libtransport::sAbonentID_t>* recipients,
                                   libtransport::eDeliveryType_t, libtransport::eQueueType_t queue, std::uint32_t,
                                   const libtransport::sAbonentID_t& sender) {
  std::unique_lock<std::mutex> l(m_mutex);
  // Waits without a limit, whatever time-out the caller passed, so a test that holds deliveries
  // has to release them before it joins the daemon's thread. The wait gives up the mutex, which
  // lets holdDeliveries() in.
  m_deliveryCv.wait(l, [&] { return !m_deliveriesHeld; });
  const auto* p = static_cast<const std::uint8_t*>(data);
  // The bytes are copied, so the caller may reuse its buffer at once. The recipients pointer must
  // not be null.
  m_delivered.push_back({std::vector<std::uint8_t>(p, p + length), *recipients, queue, sender});
  return 0;
}

std::uint32_t FakeHost::waitForMessage(std::uint32_t timeoutUs, std::uint32_t& queueType) {
  std::unique_lock<std::mutex> l(m_mutex);
  // Returns 1 both on time-out and on an interrupt, and an interrupt wins over a waiting message.
  // The flag is cleared here, so one interruptWait() ends one wait, even if it came before the
  // wait began.
  if (!m_ringCv.wait_for(l, std::chrono::microseconds(timeoutUs),
                         [&] { return m_interrupted || (!m_ringHeld && !m_ring.empty()); }) ||
      m_interrupted) {
    m_interrupted = false;
    return 1;
  }
  // Only names the queue of the oldest message; the message stays in the ring until getMessage()
  // takes it.
  queueType = m_ring.front().queue;
  return 0;
}

bool FakeHost::hasPending() {
  Lock l(m_mutex);
  return !m_ringHeld && !m_ring.empty();
}

std::uint32_t FakeHost::pendingIn(std::uint32_t queueType) {
  Lock l(m_mutex);
  return static_cast<std::uint32_t>(
      std::count_if(m_ring.begin(), m_ring.end(), [&](const RingMessage& m) { return m.queue == queueType; }));
}

void FakeHost::interruptWait() {
  Lock l(m_mutex);
  m_interrupted = true;
  m_ringCv.notify_all();
}

void FakeHost::holdDeliveries(bool hold) {
  {
    Lock l(m_mutex);
    m_deliveriesHeld = hold;
  }
  m_deliveryCv.notify_all();
}

void FakeHost::holdRing(bool hold) {
  Lock l(m_mutex);
  m_ringHeld = hold;
  m_ringCv.notify_all();
}

// Never waits: 1 means that this queue has no message. Otherwise its oldest message is taken, even
// if other queues have older ones.
std::uint32_t FakeHost::getMessage(void* buffer, std::uint32_t size, std::uint32_t& length, std::uint32_t& delivery,
                                   libtransport::sAbonentID_t& sender, std::uint32_t queueType, std::uint32_t,
                                   std::uint32_t& needed) {
  Lock l(m_mutex);
  auto it = std::find_if(m_ring.begin(), m_ring.end(), [&](const RingMessage& m) { return m.queue == queueType; });
  if (it == m_ring.end()) return 1;
  // A message too large stays in the ring so that the caller can retry: 100 bytes into a buffer of
  // 64 return 5 with needed set to 100.
  if (it->bytes.size() > size) {
    needed = static_cast<std::uint32_t>(it->bytes.size());
    return 5;
  }
  std::memcpy(buffer, it->bytes.data(), it->bytes.size());
  length = static_cast<std::uint32_t>(it->bytes.size());
  delivery = it->delivery;
  sender = it->sender;
  m_ring.erase(it);
  return 0;
}

std::uint32_t FakeHost::getFederateHandle(libtransport::sFederateID_t& federate, const libtransport::sAbonentID_t& id) {
  Lock l(m_mutex);
  for (const auto& e : m_local)
    if (e.id.local == id.local) {
      federate = e.federateId;
      return 0;
    }
  return 4;
}

std::uint32_t FakeHost::getNLocalAbonents() {
  Lock l(m_mutex);
  // A count set by setLocalCount() overrides the real one; 0 switches back to the size of m_local.
  return m_localCount ? m_localCount : static_cast<std::uint32_t>(m_local.size());
}

void FakeHost::putRing(std::uint32_t queue, std::uint32_t delivery, std::uint8_t senderLocal,
                       const std::vector<libtransport::sAbonentID_t>& recipients, const std::vector<std::uint8_t>& rti) {
  libtransport::PDEXMessageHeader list(&recipients);
  std::vector<std::uint8_t> bytes(list.getBuffer(), list.getBuffer() + list.getSize());
  bytes.insert(bytes.end(), rti.begin(), rti.end());
  // Called without the lock, since putRingRaw() takes it itself.
  putRingRaw(queue, delivery, senderLocal, std::move(bytes));
}

void FakeHost::putRingRaw(std::uint32_t queue, std::uint32_t delivery, std::uint8_t senderLocal,
                          std::vector<std::uint8_t> bytes) {
  Lock l(m_mutex);
  RingMessage m;
  m.queue = queue;
  m.delivery = delivery;
  m.sender.host = m_own;
  m.sender.local = senderLocal;
  m.bytes = std::move(bytes);
  m_ring.push_back(std::move(m));
  m_ringCv.notify_all();
}

std::size_t FakeHost::ringPending() {
  Lock l(m_mutex);
  return m_ring.size();
}

void FakeHost::setLocalCount(std::uint32_t n) {
  Lock l(m_mutex);
  m_localCount = n;
}

void FakeHost::leaveMap() {
  Lock l(m_mutex);
  m_left = true;
}

void FakeHost::setCRC(bool registered) {
  Lock l(m_mutex);
  m_crc = registered;
}

void FakeHost::addLocal(const libtransport::sRemoteMapEntry_t& e) {
  Lock l(m_mutex);
  m_local.push_back(e);
}

std::set<std::uint32_t> FakeHost::hosts() {
  Lock l(m_mutex);
  return std::set<std::uint32_t>(m_hosts.begin(), m_hosts.end());
}

std::vector<libtransport::sRemoteMapEntry_t> FakeHost::remote() {
  Lock l(m_mutex);
  return m_remote;
}

std::set<std::uint32_t> FakeHost::federations() {
  Lock l(m_mutex);
  return m_federations;
}

std::vector<FakeHost::Delivered> FakeHost::delivered() {
  Lock l(m_mutex);
  return m_delivered;
}

std::vector<libtransport::sAbonentID_t> FakeHost::statesSet() {
  Lock l(m_mutex);
  return m_states;
}

int FakeHost::removals(std::uint32_t host) {
  Lock l(m_mutex);
  // operator[] inserts a 0 for a host never removed, so even this query changes the map and needs
  // the lock.
  return m_removals[host];
}

void FakeHost::setPaced(std::uint8_t local, bool paced) {
  Lock l(m_mutex);
  m_paced[local] = paced;
  // m_paced keeps the latest mark, m_pacings the whole history, repeats included: true, true,
  // false leaves three entries and paced() false.
  m_pacings.emplace_back(local, paced);
}

bool FakeHost::paced(std::uint8_t local) {
  Lock l(m_mutex);
  return m_paced[local];
}

std::vector<std::pair<std::uint8_t, bool>> FakeHost::pacings() {
  Lock l(m_mutex);
  return m_pacings;
}

FakePeer::~FakePeer() { close(); }

void FakePeer::shutdownWrite() {
  if (m_fd >= 0) ::shutdown(m_fd, SHUT_WR);
}

void FakePeer::close() {
  if (m_fd >= 0) ::close(m_fd);
  // Forgetting the descriptor makes a second close() harmless; without it the destructor could
  // close a number the system has since given to another socket.
  m_fd = -1;
}

void FakePeer::reset() {
  if (m_fd < 0) return;
  // Linger switched on with a time of zero makes close() drop unsent data and send a reset instead
  // of an orderly end.
  linger l{1, 0};
  ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close();
}

bool FakePeer::connect(std::uint32_t from, std::uint32_t to, std::uint16_t port) {
  close();
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the system picks a free one, while the bind fixes the source address the
  // other side sees.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = from;
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  remote.sin_addr.s_addr = to;
  return ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
         ::connect(m_fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
}

void FakePeer::setReceiveBuffer(int bytes) { ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes); }

bool FakePeer::sendBytes(const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
    // connection into a false return rather than a SIGPIPE that would end the test process.
    ssize_t w = ::send(m_fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool FakePeer::sendFrame(const NetMsg& msg) { return sendBytes(msg.getHeaderStart(), msg.getNetMsgLength()); }

bool FakePeer::readExactly(void* buffer, std::size_t n, int timeoutMs) {
  char* p = static_cast<char*>(buffer);
  while (n > 0) {
    pollfd pf{m_fd, POLLIN, 0};
    // The time-out applies to each wait, not to the whole read, so data that trickles in can take
    // longer in total. After a false the bytes already taken are gone from the stream.
    if (::poll(&pf, 1, timeoutMs) != 1) return false;
    ssize_t r = ::recv(m_fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool FakePeer::readFrame(NetMsg& out, std::uint32_t ownHost, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Clamped at 0 because poll() takes a negative time-out as waiting for ever. The deadline is
  // shared by all rounds, so skipped probes do not extend it.
  auto left = [&] {
    return static_cast<int>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count()));
  };
  std::vector<libtransport::sRemoteMapEntry_t> records;
  for (;;) {
    std::uint32_t length = 0;
    // The length counts its own four bytes: 20 means that 16 more follow. The bounds keep the
    // subtraction below from wrapping and the frame within out's buffer.
    if (!readExactly(&length, 4, left()) || length < 7 || length > out.getBufferSize()) return false;
    out.resetLayout();
    std::memcpy(out.getBuffer(), &length, 4);
    // A frame begun is read whole, however late.
    if (!readExactly(out.getBuffer() + 4, length - 4, std::max(left(), 1000))) return false;
    if (out.parseNetHeader({ownHost, false}, ownHost) != 0) return false;
    // An empty abonent list is how a daemon offers an idle stream data: nothing to the reader.
    if (skipProbes && out.getKind() == NMT_ABONENTS && AbonentMsg::getAbonents(out, &records) && records.empty())
      continue;
    return true;
  }
}

// Frames of other kinds are read and dropped, so they cannot be fetched afterwards. All reads
// share one deadline.
bool FakePeer::readKind(eNetMsgType_t kind, NetMsg& out, std::uint32_t ownHost, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (!readFrame(out, ownHost, static_cast<int>(std::max<std::int64_t>(0, left)))) return false;
    if (out.getKind() == kind) return true;
  }
}

bool FakePeer::closedWithin(int timeoutMs) {
  pollfd pf{m_fd, POLLIN, 0};
  char sink[4096];
  // Goes by rounds of 10 ms: a timeoutMs of 25 allows three.
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    if (::poll(&pf, 1, 10) == 1) {
      ssize_t r = ::recv(m_fd, sink, sizeof sink, MSG_DONTWAIT);
      // Pending data is discarded on the way to the end of the stream. An error such as a reset
      // counts as closed too; EAGAIN only means that nothing was there to read.
      if (r == 0 || (r < 0 && errno != EAGAIN)) return true;
    }
  }
  return false;
}

FakeListener::FakeListener(std::uint32_t address, std::uint16_t port, int receiveBuffer) {
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // SO_REUSEADDR lets a test bind a port on which connections of an earlier test still linger in
  // TIME_WAIT.
  int on = 1;
  ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Set before the listen: the connections it accepts announce a window that fits it from the
  // start.
  if (receiveBuffer > 0) ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = address;
  if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 16) != 0) {
    ::close(m_fd);
    // A failed bind or listen shows only through ok(), so a test should ask it before relying on
    // accept().
    m_fd = -1;
  }
}

FakeListener::~FakeListener() {
  if (m_fd >= 0) ::close(m_fd);
}

FakePeer FakeListener::accept(int timeoutMs) {
  FakePeer p;
  pollfd pf{m_fd, POLLIN, 0};
  // A failed accept4() yields -1 as well, so the caller sees the same empty peer as on a time-out.
  // The returned peer owns the descriptor and closes it.
  if (::poll(&pf, 1, timeoutMs) == 1) p.adopt(::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC));
  return p;
}

void makeInit(NetMsg& msg, std::uint32_t version, std::uint32_t pid) { packInitMessage(&msg, version, pid); }

}  // namespace pdex::test
