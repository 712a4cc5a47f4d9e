// Cross-host benchmark on two simulated hosts (network namespaces on a private bridge). For
// 64 B, 1 KiB and 64 KiB it measures, between a process on host 1 and one on host 2:
//   - the whole path: LRC-type processes exchanging messages by abonent id through their
//     transports and the real daemons (pdex, with the CRC stand-in on host 1);
//   - the daemons' network side alone: net messages through the distributors, reliable (TCP low
//     latency) and best effort (UDP low latency, fragmented above the payload size), with the
//     receive dispatchers delivering into a stand-in of the host's rings;
//   - as the baseline, in the same run: a plain TCP ping-pong and stream (4-byte length
//     frames, TCP_NODELAY) and a plain UDP ping-pong and stream (64 KiB does not fit one
//     datagram, so UDP's 64 KiB figure is for its largest datagram), its sockets with the
//     receive buffer the daemons are given.
// Latency is the median one-way time of a ping-pong; throughput the messages per second of
// a one-way stream until the receiver acknowledges (best effort: messages received per
// second, with the share lost). For best effort it also gives the rate the sender offered,
// what plain UDP loses when paced at that same rate, and what is lost when the stream is
// paced at half the rate it delivered at full speed (a rate the receiver can take). At the
// end, the CPU that the daemons and the two processes use while they have nothing to do.
//
//   daemon_bench [--quick] [--udp-payload bytes]
//
// --udp-payload gives the daemons that datagram payload size instead of the default (the
// largest a datagram may carry): with one that fits the network's MTU, long best-effort
// messages go as datagrams the kernel need not cut into IP fragments.
//
// Run it in private namespaces as root (bench/run does): it builds its own simulated hosts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/BEDistributor.h"
#include "daemon/DaemonHost.h"
#include "daemon/NetMsg.h"
#include "daemon/PdexGlobals.h"
#include "daemon/RUDistributor.h"
#include "daemon/SocketDB.h"
#include "runtime/ConfigurationManager.h"
#include "runtime/Logger.h"
#include "runtime/ResourceManager.h"
#include "tests/support/MultiHost.h"
#include "transport/IdleCores.h"
#include "transport/PDEXMessageHeader.h"
#include "transport/RTITransport.h"

using zorv::test::Child;
using zorv::test::MultiHost;

namespace {

const std::uint32_t kSizes[3] = {64, 1024, 65536};
// Plain UDP cannot carry 64 KiB in one datagram: its figures for that size are for the
// largest datagram it can send, with the same IP fragmentation on the wire as ours.
std::uint32_t plainUdpSize(std::uint32_t size) { return std::min<std::uint32_t>(size, 65507); }
const std::uint16_t kPlainPort = 5100;
// Host 1's daemon side tells host 2's that it listens.
int gReady[2] = {-1, -1};
int gPings = 2000, gStream = 20000, gStreamBig = 2000;
// The receive buffer of the plain UDP sockets: the one the daemons are configured with below.
const int kUdpBuffer = 500000;
// The daemons' settings for the run: UDP buffers as large as they may be, and the datagram
// payload size (--udp-payload) when one other than the default is asked for.
std::string gDaemonSettings = "PDEX.TCP_SOCKET_ATTEMPTS=0\nPDEX.UDP_SEND_BUFFSIZE=500000\nPDEX.UDP_RECV_BUFFSIZE=500000\n";
// How long a responder waits for the datagrams of a stream once its end marker has come.
const double kGraceSeconds = 0.3;

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int streamCount(std::uint32_t size) { return size > 4096 ? gStreamBig : gStream; }

// Waits until message i of a stream paced at `rate` per second, begun at t0, is due.
void pace(double t0, int i, double rate) {
  const double due = t0 + i / rate;
  for (double left = due - now(); left > 0; left = due - now())
    if (left > 300e-6) ::usleep(static_cast<useconds_t>((left - 200e-6) * 1e6));
}

// ---------------------------------------------------------------- plain sockets

bool writeAll(int fd, const void* data, std::size_t n) {
  auto* p = static_cast<const char*>(data);
  while (n) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool readAll(int fd, void* data, std::size_t n) {
  auto* p = static_cast<char*>(data);
  while (n) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool writeFrame(int fd, const char* data, std::uint32_t length) {
  iovec parts[2] = {{&length, 4}, {const_cast<char*>(data), length}};
  msghdr m{};
  m.msg_iov = parts;
  m.msg_iovlen = 2;
  ssize_t w = ::sendmsg(fd, &m, MSG_NOSIGNAL);
  if (w == static_cast<ssize_t>(4 + length)) return true;
  if (w < 0) return false;
  std::vector<char> whole(4 + length);
  std::memcpy(whole.data(), &length, 4);
  std::memcpy(whole.data() + 4, data, length);
  return writeAll(fd, whole.data() + w, whole.size() - static_cast<std::size_t>(w));
}

bool readFrame(int fd, std::vector<char>& buffer, std::uint32_t& length) {
  if (!readAll(fd, &length, 4)) return false;
  if (buffer.size() < length) buffer.resize(length);
  return readAll(fd, buffer.data(), length);
}

sockaddr_in addr(std::uint32_t host, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = host;
  return a;
}

void tuneTcp(int fd) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Host 2's side of the plain baselines: a TCP echo/sink and a UDP echo/sink.
int plainResponder() {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = addr(MultiHost::addressWord(2), kPlainPort);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 4) != 0) return 1;
  int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
  ::setsockopt(udp, SOL_SOCKET, SO_RCVBUF, &kUdpBuffer, sizeof kUdpBuffer);
  if (::bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 2;
  int fd = ::accept(listener, nullptr, nullptr);
  if (fd < 0) return 3;
  tuneTcp(fd);
  std::vector<char> buffer(1 << 20);
  std::uint32_t udpCount = 0;
  pollfd fds[2] = {{fd, POLLIN, 0}, {udp, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) return 4;
    if (fds[1].revents & POLLIN) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t r = ::recvfrom(udp, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (r > 0 && buffer[0] == 'P') {
        ::sendto(udp, buffer.data(), static_cast<std::size_t>(r), 0, reinterpret_cast<sockaddr*>(&from), len);
      } else if (r > 0 && buffer[0] == 'S') {
        ++udpCount;
      } else if (r > 0 && buffer[0] == 'E') {
        ::sendto(udp, &udpCount, 4, 0, reinterpret_cast<sockaddr*>(&from), len);
        udpCount = 0;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      std::uint32_t length = 0;
      if (!readFrame(fd, buffer, length)) return 0;
      if (buffer[0] == 'P') {
        if (!writeFrame(fd, buffer.data(), length)) return 5;
      } else if (buffer[0] == 'E') {
        if (!writeAll(fd, "k", 1)) return 6;
      }
    }
  }
}

struct Figures {
  double latencyUs = 0, perSecond = 0, lost = 0;
  bool valid = false;
  // Best effort: the rate the sender offered, the share its transport refused (the daemon's
  // ring was full; lost counts only what was taken), what plain UDP lost paced at the same
  // rate (and the rate it reached), and the loss when paced at half the rate delivered at
  // full speed (pacedRate); negative when not measured.
  double offered = 0, refused = 0, plainLost = -1, plainOffered = 0, pacedRate = 0, pacedLost = -1;
};

// The plain TCP socket of host 1, connected to host 2's responder.
int plainTcpSocket() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to = addr(MultiHost::addressWord(2), kPlainPort);
  for (int i = 0; i < 200 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0; ++i) {
    ::close(fd);
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::usleep(10000);
  }
  tuneTcp(fd);
  return fd;
}

// The plain UDP socket of host 1, connected to host 2's responder.
int plainUdpSocket() {
  int u = ::socket(AF_INET, SOCK_DGRAM, 0);
  ::setsockopt(u, SOL_SOCKET, SO_RCVBUF, &kUdpBuffer, sizeof kUdpBuffer);
  sockaddr_in to = addr(MultiHost::addressWord(2), kPlainPort);
  ::connect(u, reinterpret_cast<sockaddr*>(&to), sizeof to);
  return u;
}

// A plain UDP stream of n messages, paced at rate (0: as fast as it goes); the share lost.
// n datagrams, as fast as they go (rate 0) or paced; the share lost. Paced, every datagram
// due goes out, several in one system call when the sender is behind (as the daemons send
// theirs), so that plain UDP offers the rate asked of it and not only what one call per
// datagram reaches; offered gets the rate it reached.
double plainUdpStream(int u, std::vector<char>& message, std::uint32_t size, int n, double rate,
                      double* offered = nullptr) {
  // Late answers of the ping-pong are no count.
  while (::recv(u, message.data(), message.size(), MSG_DONTWAIT) > 0) {
  }
  message[0] = 'S';
  const double t0 = now();
  if (rate <= 0) {
    for (int i = 0; i < n; ++i) ::send(u, message.data(), size, 0);
  } else {
    constexpr int kMost = 64;
    iovec part{message.data(), size};
    mmsghdr batch[kMost];
    for (int i = 0; i < n;) {
      pace(t0, i, rate);
      const int due = static_cast<int>((now() - t0) * rate) + 1 - i;
      const int count = std::min(std::min(std::max(due, 1), kMost), n - i);
      for (int k = 0; k < count; ++k) {
        batch[k] = mmsghdr{};
        batch[k].msg_hdr.msg_iov = &part;
        batch[k].msg_hdr.msg_iovlen = 1;
      }
      const int sent = ::sendmmsg(u, batch, static_cast<unsigned>(count), 0);
      // What the kernel would not take counts as sent and lost, as with send.
      i += sent > 0 ? sent : count;
    }
  }
  if (offered) *offered = n / (now() - t0);
  std::uint32_t received = 0;
  message[0] = 'E';
  for (int tries = 0; tries < 20; ++tries) {
    ::send(u, message.data(), 1, 0);
    pollfd p{u, POLLIN, 0};
    if (::poll(&p, 1, 100) == 1 && ::recv(u, &received, 4, 0) == 4) break;
  }
  return 1.0 - static_cast<double>(received) / n;
}

// Host 1's side of the plain baselines.
void plainDriver(Figures tcp[3], Figures udp[3]) {
  const int fd = plainTcpSocket();
  const int u = plainUdpSocket();
  std::vector<char> buffer(1 << 20), message(1 << 17, 'x');
  for (int s = 0; s < 3; ++s) {
    const std::uint32_t size = kSizes[s];
    std::vector<double> rtt;
    message[0] = 'P';
    for (int i = 0; i < gPings; ++i) {
      const double t0 = now();
      std::uint32_t length = 0;
      if (!writeFrame(fd, message.data(), size) || !readFrame(fd, buffer, length)) return;
      rtt.push_back(now() - t0);
    }
    tcp[s].latencyUs = median(rtt) / 2 * 1e6;
    message[0] = 'S';
    const int n = streamCount(size);
    const double t0 = now();
    for (int i = 0; i < n; ++i)
      if (!writeFrame(fd, message.data(), size)) return;
    message[0] = 'E';
    char k = 0;
    if (!writeFrame(fd, message.data(), 1) || !readAll(fd, &k, 1)) return;
    tcp[s].perSecond = n / (now() - t0);
    tcp[s].valid = true;

    const std::uint32_t datagram = plainUdpSize(size);
    rtt.clear();
    int lost = 0;
    message[0] = 'P';
    for (int i = 0; i < gPings; ++i) {
      const double t1 = now();
      ::send(u, message.data(), datagram, 0);
      pollfd p{u, POLLIN, 0};
      if (::poll(&p, 1, 200) != 1 || ::recv(u, buffer.data(), buffer.size(), 0) <= 0) {
        ++lost;
        continue;
      }
      rtt.push_back(now() - t1);
    }
    udp[s].latencyUs = median(rtt) / 2 * 1e6;
    const double t2 = now();
    udp[s].lost = plainUdpStream(u, message, datagram, n, 0);
    udp[s].perSecond = n * (1.0 - udp[s].lost) / (now() - t2);
    udp[s].valid = true;
  }
}

// ---------------------------------------------------------------- the daemon path

// The host as the daemon's network side sees it: what the receive dispatchers deliver is
// queued for the bench's own thread.
class BenchHost : public pdex::DaemonHost {
 public:
  explicit BenchHost(std::uint32_t own) : m_own(own) {}
  std::uint32_t addHost(std::uint32_t address) override {
    std::lock_guard<std::mutex> l(m_mutex);
    if (std::find(m_hosts.begin(), m_hosts.end(), address) == m_hosts.end()) m_hosts.push_back(address);
    return 0;
  }
  std::uint32_t removeHost(std::uint32_t) override { return 0; }
  std::uint32_t getHosts(std::vector<std::uint32_t>* addresses) override {
    std::lock_guard<std::mutex> l(m_mutex);
    *addresses = m_hosts;
    return 0;
  }
  std::uint32_t getAllAbonents(std::vector<libtransport::sRemoteMapEntry_t>* e) override { e->clear(); return 0; }
  std::uint32_t getLocalAbonents(std::vector<libtransport::sRemoteMapEntry_t>* e) override { e->clear(); return 0; }
  std::uint32_t getFederations(std::vector<std::uint32_t>* h) override { h->clear(); return 0; }
  std::uint32_t modifyRemoteAbonents(const std::vector<libtransport::sRemoteMapEntry_t>&) override { return 0; }
  std::uint32_t setState(const libtransport::sAbonentID_t&, std::uint32_t) override { return 0; }
  std::uint32_t addFederation(std::uint32_t) override { return 0; }
  std::uint32_t removeFederation(std::uint32_t) override { return 0; }
  bool isCRCRegistered() override { return false; }
  std::uint32_t getOwnAddress() override { return m_own; }
  void updateNetSentStats(std::uint32_t, std::uint32_t, std::uint32_t) override {}
  void updateNetRecvStats(std::uint32_t, std::uint32_t, std::uint32_t) override {}
  std::uint32_t putMessage(const void* data, std::uint32_t length, const std::vector<libtransport::sAbonentID_t>*,
                           libtransport::eDeliveryType_t, libtransport::eQueueType_t, std::uint32_t,
                           const libtransport::sAbonentID_t&) override {
    const char* p = static_cast<const char*>(data);
    std::lock_guard<std::mutex> l(m_mutex);
    m_queue.emplace_back(p, p + length);
    m_pending.fetch_add(1);
    if (m_waiters) m_cv.notify_one();
    return 0;
  }
  std::uint32_t getMaxLength() override { return 1048676; }
  std::uint32_t waitForMessage(std::uint32_t, std::uint32_t&) override { return 1; }
  std::uint32_t getMessage(void*, std::uint32_t, std::uint32_t&, std::uint32_t&, libtransport::sAbonentID_t&,
                           std::uint32_t, std::uint32_t, std::uint32_t&) override {
    return 1;
  }
  std::uint32_t getFederateHandle(libtransport::sFederateID_t&, const libtransport::sAbonentID_t&) override { return 4; }
  std::uint32_t getNLocalAbonents() override { return 2; }
  void updateMCStats(std::uint8_t, std::uint32_t) override {}

  // The next delivered message within timeoutMs.
  // Like a ring's reader it looks briefly before it sleeps, and only while a core is idle: the
  // receiver thread it waits for is often woken onto this thread's core, and on a busy machine
  // a look would keep it from running until the look is over.
  bool take(std::vector<char>& out, int timeoutMs) {
    const double spinUntil = now() + 50e-6;
    if (libtransport::spinningPays())
      while (m_pending.load() == 0 && now() < spinUntil) {
      }
    std::unique_lock<std::mutex> l(m_mutex);
    ++m_waiters;
    const bool got = m_cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return !m_queue.empty(); });
    --m_waiters;
    if (!got) return false;
    out.swap(m_queue.front());
    m_queue.pop_front();
    m_pending.fetch_sub(1);
    return true;
  }
  std::size_t hostCount() {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_hosts.size();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::uint32_t m_own;
  std::vector<std::uint32_t> m_hosts;
  std::deque<std::vector<char>> m_queue;
  std::atomic<std::size_t> m_pending{0};
  int m_waiters = 0;
};

// One daemon's network side: its globals, the low-latency distributors and receiver threads.
struct DaemonSide {
  DaemonSide(int n) : own(MultiHost::addressWord(n)), host(own) {
    std::ofstream("pdex.cfg") << "CRC.ADDRESS=" << MultiHost::address(1) << "\n" << gDaemonSettings;
    char cwd[4096] = {};
    if (::getcwd(cwd, sizeof cwd)) ::setenv("PDEX_CONFIG", (std::string(cwd) + "/pdex.cfg").c_str(), 1);
    logger.reset(new Logger(Logger::PROGRAMM_PDEX, "bench_pdex"));
    logger->setLogLevelFile(Logger::SEVERITY_ERROR);
    logger->setLogLevelConsole(Logger::SEVERITY_NONE);
    resources.reset(new zorv::ResourceManager);
    resources->initialise("pdex_strings.res");
    config.reset(new zorv::ConfigurationManager(Logger::PROGRAMM_PDEX, logger.get(), nullptr));
    config->read(false);
    myLogger = logger.get();
    myResMgr = resources.get();
    pMyPDEXConfigurator = config.get();
    myIP = own;
    pdex::g_host = &host;
    const std::uint32_t crc = MultiHost::addressWord(1);
    ll.reset(new pdex::RUDistributor(myLogger, myResMgr, crc, own, libtransport::TCP_LL));
    be.reset(new pdex::BEDistributor(myLogger, myResMgr, own, libtransport::UDP_LL));
    pdexRULlDistributor = ll.get();
    pdexBELlDistributor = be.get();
  }
  bool start() { return ll->init() == 0 && ll->startReceiverThread() && be->startReceiverThread(); }
  ~DaemonSide() {
    be.reset();
    ll.reset();
  }
  // Ships RTI bytes to abonent 1 of host `to` as a ring message would go.
  void send(std::uint32_t to, const char* rti, std::uint32_t size, bool reliable) {
    const libtransport::PDEXMessageHeader list(libtransport::sAbonentID_t{to, 1});
    const std::uint32_t ring = list.getSize() + size;
    if (!msg || msg->getPayloadCapacity() < ring) msg.reset(new pdex::BlMsg(ring));
    msg->resetLayout();
    std::memcpy(msg->getPayload(), list.getBuffer(), list.getSize());
    std::memcpy(msg->getPayload() + list.getSize(), rti, size);
    msg->setRingLength(ring);
    msg->setQueueType(libtransport::QT_LOW_LATENCY);
    std::map<std::uint32_t, std::vector<std::uint8_t>> byHost{{to, {1}}};
    if (reliable) {
      ll->sendBlMessage(&byHost, msg.get(), 1, 1);
    } else if (msg->localToNet(&byHost[to], 1, 1)) {
      be->send(to, msg.get());
    }
  }

  std::uint32_t own;
  BenchHost host;
  std::unique_ptr<Logger> logger;
  std::unique_ptr<zorv::ResourceManager> resources;
  std::unique_ptr<zorv::ConfigurationManager> config;
  std::unique_ptr<pdex::RUDistributor> ll;
  std::unique_ptr<pdex::BEDistributor> be;
  std::unique_ptr<pdex::BlMsg> msg;
};

// Host 2: echoes pings by the way they came, counts stream messages, answers end markers
// reliably with the count (best-effort stragglers get a short grace).
int daemonResponder() {
  char c = 0;
  if (::read(gReady[0], &c, 1) != 1) return 2;
  DaemonSide d(2);
  if (!d.start()) return 1;
  const std::uint32_t peer = MultiHost::addressWord(1);
  std::vector<char> in;
  std::uint32_t count = 0;
  // When the last message of a stream came; the driver's throughput ends there.
  double last = 0;
  for (;;) {
    if (!d.host.take(in, 30000)) return 0;
    switch (in[0]) {
      case 'P': d.send(peer, in.data(), static_cast<std::uint32_t>(in.size()), true); break;
      case 'Q': d.send(peer, in.data(), static_cast<std::uint32_t>(in.size()), false); break;
      case 'S':
        ++count;
        last = now();
        break;
      case 'E': {
        std::uint32_t expected = 0;
        std::memcpy(&expected, in.data() + 1, 4);
        // The end marker came reliably and may have overtaken the last datagrams: they get
        // a while of their own, however they are spaced.
        const double until = now() + kGraceSeconds;
        std::vector<char> late;
        while (count < expected && now() < until && d.host.take(late, static_cast<int>((until - now()) * 1000) + 1))
          if (late[0] == 'S') {
            ++count;
            last = now();
          }
        char reply[13] = {'K'};
        std::memcpy(reply + 1, &count, 4);
        std::memcpy(reply + 5, &last, 8);
        d.send(peer, reply, 13, true);
        count = 0;
        break;
      }
      case 'X': return 0;
    }
  }
}

void daemonDriver(Figures reliable[3], Figures bestEffort[3]) {
  DaemonSide d(1);
  if (!d.start()) return;
  ::usleep(100000);
  if (::write(gReady[1], "r", 1) != 1) return;
  const std::uint32_t peer = MultiHost::addressWord(2);
  for (int i = 0; i < 500 && d.host.hostCount() == 0; ++i) ::usleep(10000);
  std::vector<char> message(1 << 17, 'x'), in;
  for (int s = 0; s < 3; ++s) {
    const std::uint32_t size = kSizes[s];
    for (int mode = 0; mode < 2; ++mode) {
      const bool rel = mode == 0;
      Figures& f = rel ? reliable[s] : bestEffort[s];
      std::vector<double> rtt;
      int lost = 0;
      message[0] = rel ? 'P' : 'Q';
      for (int i = 0; i < gPings; ++i) {
        const double t0 = now();
        d.send(peer, message.data(), size, rel);
        if (!d.host.take(in, rel ? 30000 : 200)) {
          if (rel) return;
          ++lost;
          continue;
        }
        rtt.push_back(now() - t0);
      }
      f.latencyUs = median(rtt) / 2 * 1e6;
      const int n = streamCount(size);
      // When the responder had the last message (monotonic time is one clock on every
      // simulated host).
      double last = 0;
      // n messages paced at rate (0: as fast as they go); the number the responder counted.
      auto stream = [&](double rate, double& offered) {
        message[0] = 'S';
        const double t1 = now();
        for (int i = 0; i < n; ++i) {
          if (rate > 0) pace(t1, i, rate);
          d.send(peer, message.data(), size, rel);
        }
        offered = n / (now() - t1);
        char end[5] = {'E'};
        std::memcpy(end + 1, &n, 4);
        d.send(peer, end, 5, true);
        while (d.host.take(in, 30000) && in[0] != 'K') {
        }
        std::uint32_t received = 0;
        if (in.size() >= 13) {
          std::memcpy(&received, in.data() + 1, 4);
          std::memcpy(&last, in.data() + 5, 8);
        }
        return received;
      };
      const double t1 = now();
      const std::uint32_t received = stream(0, f.offered);
      f.perSecond = received / ((last > t1 ? last : now()) - t1);
      f.lost = 1.0 - static_cast<double>(received) / n;
      f.valid = received > 0;
      if (!rel && f.valid) {
        double offered = 0;
        f.pacedRate = f.perSecond / 2;
        f.pacedLost = 1.0 - static_cast<double>(stream(f.pacedRate, offered)) / n;
      }
    }
  }
  char quit = 'X';
  d.send(peer, &quit, 1, true);
  ::usleep(100000);
}


// Figures go from the driver on host 1 back to this process through a pipe.
template <typename Fn>
bool runOnHost1(MultiHost& hosts, Fn fn, Figures a[3], Figures b[3]) {
  int p[2];
  if (::pipe(p) != 0) return false;
  Child driver = hosts.fork(1, [&] {
    Figures x[3], y[3];
    fn(x, y);
    return ::write(p[1], x, sizeof x) == sizeof x && ::write(p[1], y, sizeof y) == sizeof y ? 0 : 1;
  });
  ::close(p[1]);
  const bool ok = ::read(p[0], a, sizeof(Figures) * 3) == sizeof(Figures) * 3 &&
                  ::read(p[0], b, sizeof(Figures) * 3) == sizeof(Figures) * 3;
  ::close(p[0]);
  const int rc = driver.waitExitCode(600000);
  if (!ok || rc != 0) std::fprintf(stderr, "driver on host 1 failed (exit %d)\n", rc);
  return ok;
}


// ---------------------------------------------------------------- transport + daemons

// An LRC-type process joined as a federate; messages go by abonent id through its rings,
// its host's daemon, the other host's daemon and the other process's rings.
struct Lrc {
  explicit Lrc(const std::string& dir) : logger(Logger::PROGRAMM_LRC, nullptr) {
    if (::chdir(dir.c_str()) != 0) return;
    ::setenv("PDEX_CONFIG", (dir + "/pdex.cfg").c_str(), 1);
    ::setenv("LRC_CONFIG", (dir + "/lrc.cfg").c_str(), 1);
    configuration.reset(new zorv::ConfigurationManager(Logger::PROGRAMM_LRC, &logger, nullptr));
    configuration->read(true);
    transport.reset(new libtransport::RTITransport(&logger, configuration.get()));
  }
  bool join(std::uint32_t federate) {
    libtransport::sFederateID_t id;
    id.federate = federate;
    id.federation = 1;
    return transport->init(libtransport::AT_LRC) == 0 && transport->connected() == 0 &&
           transport->federateJoined(id) == 0;
  }
  bool find(std::uint32_t federate, libtransport::sAbonentID_t& out) {
    libtransport::sFederateID_t id;
    id.federate = federate;
    id.federation = 1;
    for (int i = 0; i < 1000; ++i) {
      if (transport->getAbonentID(id, out) == 0) return true;
      ::usleep(10000);
    }
    return false;
  }
  bool receive(std::uint32_t& length, std::uint32_t& delivery, libtransport::sAbonentID_t& sender, int timeoutMs) {
    const double until = now() + timeoutMs / 1000.0;
    while (now() < until) {
      std::uint32_t queue = 0;
      if (transport->waitForMessage(100000, queue) != 0) continue;
      std::uint32_t needed = 0;
      const std::uint32_t rc = transport->getMessage(buffer.data(), static_cast<std::uint32_t>(buffer.size()), length,
                                                     delivery, sender, queue, 100000, needed);
      if (rc == 0) return true;
      if (rc == 5) buffer.resize(needed);
    }
    return false;
  }
  bool send(const char* data, std::uint32_t length, const libtransport::sAbonentID_t& to, bool reliable) {
    for (int i = 0; i < 100; ++i) {
      const std::uint32_t rc = transport->putMessage(data, length, to, reliable ? libtransport::DT_RELIABLE
                                                                               : libtransport::DT_BEST_EFFORT,
                                                     libtransport::QT_LOW_LATENCY, 1000000);
      if (rc == 0) return true;
      if (rc != 1 && rc != 5) return false;
    }
    return false;
  }
  Logger logger;
  std::unique_ptr<zorv::ConfigurationManager> configuration;
  std::unique_ptr<libtransport::RTITransport> transport;
  std::vector<char> buffer = std::vector<char>(1 << 20);
};

std::string hostDir(const std::string& base, int n) { return base + "/host" + std::to_string(n); }

int fullResponder(std::string dir) {
  Lrc e(dir);
  if (!e.join(2)) return 1;
  std::uint32_t length = 0, delivery = 0, count = 0;
  libtransport::sAbonentID_t from;
  // When the last message of a stream came; the driver's throughput ends there.
  double last = 0;
  while (e.receive(length, delivery, from, 60000)) {
    switch (e.buffer[0]) {
      case 'P':
      case 'Q': e.send(e.buffer.data(), length, from, e.buffer[0] == 'P'); break;
      case 'S':
        ++count;
        last = now();
        break;
      case 'E': {
        std::uint32_t expected = 0;
        std::memcpy(&expected, e.buffer.data() + 1, 4);
        // The end marker came reliably and may have overtaken the last datagrams: they get
        // a while of their own, however they are spaced.
        const double until = now() + kGraceSeconds;
        while (count < expected && now() < until &&
               e.receive(length, delivery, from, static_cast<int>((until - now()) * 1000) + 1))
          if (e.buffer[0] == 'S') {
            ++count;
            last = now();
          }
        char reply[13] = {'K'};
        std::memcpy(reply + 1, &count, 4);
        std::memcpy(reply + 5, &last, 8);
        e.send(reply, 13, from, true);
        count = 0;
        break;
      }
      case 'X': return 0;
    }
  }
  return 0;
}

void fullDriver(const std::string& dir, Figures reliable[3], Figures bestEffort[3],
                const std::function<void()>& idle) {
  Lrc e(dir);
  libtransport::sAbonentID_t peer;
  if (!e.join(1) || !e.find(2, peer)) return;
  std::vector<char> message(1 << 17, 'x');
  std::uint32_t length = 0, delivery = 0;
  libtransport::sAbonentID_t from;
  for (int s = 0; s < 3; ++s) {
    const std::uint32_t size = kSizes[s];
    for (int mode = 0; mode < 2; ++mode) {
      const bool rel = mode == 0;
      Figures& f = rel ? reliable[s] : bestEffort[s];
      std::vector<double> rtt;
      message[0] = rel ? 'P' : 'Q';
      for (int i = 0; i < gPings; ++i) {
        const double t0 = now();
        if (!e.send(message.data(), size, peer, rel)) return;
        if (!e.receive(length, delivery, from, rel ? 30000 : 200)) {
          if (rel) return;
          continue;
        }
        rtt.push_back(now() - t0);
      }
      f.latencyUs = median(rtt) / 2 * 1e6;
      const int n = streamCount(size);
      // When the responder had the last message (monotonic time is one clock on every
      // simulated host).
      double last = 0;
      // n messages paced at rate (0: as fast as they go); the number the responder counted.
      auto stream = [&](double rate, double& offered, int& refused) {
        message[0] = 'S';
        const double t1 = now();
        refused = 0;
        for (int i = 0; i < n; ++i) {
          if (rate > 0) pace(t1, i, rate);
          if (!e.send(message.data(), size, peer, rel)) ++refused;
        }
        offered = n / (now() - t1);
        char end[5] = {'E'};
        std::memcpy(end + 1, &n, 4);
        e.send(end, 5, peer, true);
        while (e.receive(length, delivery, from, 30000) && e.buffer[0] != 'K') {
        }
        std::uint32_t received = 0;
        std::memcpy(&received, e.buffer.data() + 1, 4);
        std::memcpy(&last, e.buffer.data() + 5, 8);
        return received;
      };
      const double t1 = now();
      int refused = 0;
      const std::uint32_t received = stream(0, f.offered, refused);
      f.perSecond = received / ((last > t1 ? last : now()) - t1);
      f.refused = static_cast<double>(refused) / n;
      f.lost = refused < n ? 1.0 - static_cast<double>(received) / (n - refused) : 0;
      f.valid = received > 0;
      if (!rel && f.valid) {
        double offered = 0;
        f.pacedRate = f.perSecond / 2;
        f.pacedLost = 1.0 - static_cast<double>(stream(f.pacedRate, offered, refused)) / n;
      }
    }
  }
  // Nothing to do for a while: the caller looks at the CPU the processes use meanwhile.
  idle();
  char quit = 'X';
  e.send(&quit, 1, peer, true);
}

// CPU that processes used while they had nothing to do.
struct Idle {
  double seconds = 0;
  // Clock ticks per second: the daemons of host 1 and 2, the processes of host 1 and 2.
  double ticks[4] = {-1, -1, -1, -1};
};

// utime + stime of a process, all its threads, in clock ticks; -1 when it cannot be read.
long cpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::vector<std::string> fields;
  std::size_t at = close + 2;
  while (at < stat.size() && fields.size() < 15) {
    const std::size_t space = stat.find(' ', at);
    fields.push_back(stat.substr(at, space == std::string::npos ? std::string::npos : space - at));
    if (space == std::string::npos) break;
    at = space + 1;
  }
  // Fields from the state on: utime and stime are the 12th and 13th.
  return fields.size() > 12 ? std::atol(fields[11].c_str()) + std::atol(fields[12].c_str()) : -1;
}

std::string linkOf(const std::string& path) {
  char target[256] = {};
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// The daemon (pdex) that runs in the network namespace of `beside`; 0 when there is none.
pid_t daemonBeside(pid_t beside) {
  const std::string net = linkOf("/proc/" + std::to_string(beside) + "/ns/net");
  DIR* proc = ::opendir("/proc");
  if (!proc || net.empty()) {
    if (proc) ::closedir(proc);
    return 0;
  }
  pid_t found = 0;
  while (dirent* e = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name == "pdex" && linkOf("/proc/" + std::to_string(pid) + "/ns/net") == net) {
      found = pid;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

Idle measureIdle(pid_t driver, pid_t responder, double seconds) {
  Idle idle;
  idle.seconds = seconds;
  const pid_t pids[4] = {daemonBeside(driver), daemonBeside(responder), driver, responder};
  long before[4];
  for (int i = 0; i < 4; ++i) before[i] = pids[i] > 0 ? cpuTicks(pids[i]) : -1;
  ::usleep(static_cast<useconds_t>(seconds * 1e6));
  for (int i = 0; i < 4; ++i) {
    const long after = pids[i] > 0 ? cpuTicks(pids[i]) : -1;
    if (before[i] >= 0 && after >= 0) idle.ticks[i] = static_cast<double>(after - before[i]) / seconds;
  }
  return idle;
}

// Host 1 runs the CRC stand-in (whose transport starts host 1's daemon); the LRCs' transports
// start the daemon of host 2, which joins host 1. Once the driver has its figures it stays
// idle while the CPU of the daemons and of both processes is looked at.
bool runFullPath(MultiHost& hosts, const std::string& base, Figures reliable[3], Figures bestEffort[3],
                 Idle& idle) {
  const std::string home = ::getenv("ZORV_HOME");
  if (::access((home + "/bin/pdex").c_str(), X_OK) != 0 || ::access((home + "/bin/crc").c_str(), X_OK) != 0) {
    std::printf("\n(no pdex or crc in %s/bin: the path through transport and daemons is not measured)\n", home.c_str());
    return false;
  }
  for (int n = 1; n <= 2; ++n) {
    ::mkdir(hostDir(base, n).c_str(), 0755);
    std::ofstream(hostDir(base, n) + "/pdex.cfg") << "CRC.ADDRESS=10.213.0.1\n" << gDaemonSettings;
    std::ofstream(hostDir(base, n) + "/lrc.cfg") << "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=10000\n";
  }
  Child crc = hosts.spawn(1, home + "/bin/crc", {},
                          {"PDEX_CONFIG=" + hostDir(base, 1) + "/pdex.cfg", "CRC_CONFIG="}, hostDir(base, 1));
  if (hosts.run(1, "for i in $(seq 100); do ss -ltn | grep -q ':4001 ' && exit 0; sleep 0.1; done; exit 1") != 0) {
    std::printf("\n(the daemon of host 1 did not come up)\n");
    return false;
  }
  const std::string d2 = hostDir(base, 2), d1 = hostDir(base, 1);
  Child responder = hosts.fork(2, [d2] { return fullResponder(d2); });
  int figures[2], go[2];
  if (::pipe(figures) != 0 || ::pipe(go) != 0) return false;
  Child driver = hosts.fork(1, [&] {
    Figures x[3], y[3];
    bool written = false;
    auto write = [&] {
      written = ::write(figures[1], x, sizeof x) == sizeof x && ::write(figures[1], y, sizeof y) == sizeof y;
    };
    fullDriver(d1, x, y, [&] {
      write();
      char c = 0;
      if (::read(go[0], &c, 1) != 1) return;
    });
    if (!written) write();
    return written ? 0 : 1;
  });
  ::close(figures[1]);
  ::close(go[0]);
  const bool ok = ::read(figures[0], reliable, sizeof(Figures) * 3) == sizeof(Figures) * 3 &&
                  ::read(figures[0], bestEffort, sizeof(Figures) * 3) == sizeof(Figures) * 3;
  ::close(figures[0]);
  if (ok) idle = measureIdle(driver.pid(), responder.pid(), 3.0);
  if (::write(go[1], "g", 1) != 1) std::fprintf(stderr, "driver on host 1 is gone\n");
  ::close(go[1]);
  const int rc = driver.waitExitCode(600000);
  if (!ok || rc != 0) std::fprintf(stderr, "driver on host 1 failed (exit %d)\n", rc);
  responder.waitExitCode(10000);
  crc.kill();
  return ok;
}

// Plain UDP between the same hosts, paced at the rates the daemons' senders offered.
void plainPacedDriver(Figures paths[2][3]) {
  // The responder serves its UDP socket once its TCP peer has come.
  const int tcp = plainTcpSocket();
  const int u = plainUdpSocket();
  std::vector<char> message(1 << 17, 'x');
  for (int path = 0; path < 2; ++path)
    for (int s = 0; s < 3; ++s) {
      Figures& f = paths[path][s];
      if (!f.valid || f.offered <= 0) continue;
      f.plainLost =
          plainUdpStream(u, message, plainUdpSize(kSizes[s]), streamCount(kSizes[s]), f.offered, &f.plainOffered);
    }
  ::close(u);
  ::close(tcp);
}

// Best effort against plain UDP, with the losses: at full speed (lost on the way, and refused
// at the sender by a full ring of its daemon), plain UDP's when paced at the rate our sender
// offered, and ours when paced at half the rate it delivered at full speed.
void printBestEffort(const char* title, const Figures path[3], const Figures udp[3]) {
  std::printf("\n%s, against plain UDP between the same hosts\n", title);
  std::printf("%8s | %10s %9s %6s | %10s %10s %6s %6s %7s | %10s %10s %10s | %10s %6s\n", "size", "latency us",
              "plain us", "ratio", "msg/s", "plain", "ratio", "lost", "refused", "offered/s", "plain at/s",
              "plain lost", "half/s", "lost");
  for (int s = 0; s < 3; ++s) {
    const Figures& f = path[s];
    if (!f.valid) {
      std::printf("%8u | (no figures)\n", kSizes[s]);
      continue;
    }
    char latency[32] = "      n/a      -", rate[32] = "       n/a      -", plain[16] = "n/a", paced[16] = "-",
         plainAt[16] = "n/a";
    if (udp[s].valid) {
      std::snprintf(latency, sizeof latency, "%9.2f %6.2f", udp[s].latencyUs, f.latencyUs / udp[s].latencyUs);
      std::snprintf(rate, sizeof rate, "%10.0f %6.2f", udp[s].perSecond, f.perSecond / udp[s].perSecond);
    }
    if (f.plainLost >= 0) {
      std::snprintf(plain, sizeof plain, "%.1f%%", f.plainLost * 100);
      std::snprintf(plainAt, sizeof plainAt, "%.0f", f.plainOffered);
    }
    if (f.pacedLost >= 0) std::snprintf(paced, sizeof paced, "%.1f%%", f.pacedLost * 100);
    std::printf("%8u | %10.2f %s | %10.0f %s %5.1f%% %6.1f%% | %10.0f %10s %10s | %10.0f %6s\n", kSizes[s],
                f.latencyUs, latency, f.perSecond, rate, f.lost * 100, f.refused * 100, f.offered, plainAt, plain,
                f.pacedRate, paced);
  }
}

void print(const char* title, const Figures path[3], const Figures base[3], const char* against) {
  std::printf("\n%s, against %s\n", title, against);
  std::printf("%8s | %11s %11s %7s | %12s %12s %7s %6s\n", "size", "latency us", "plain us", "ratio", "msg/s",
              "plain msg/s", "ratio", "lost");
  for (int s = 0; s < 3; ++s) {
    if (!path[s].valid) {
      std::printf("%8u | (no figures)\n", kSizes[s]);
      continue;
    }
    if (!base[s].valid) {
      std::printf("%8u | %11.2f %11s %7s | %12.0f %12s %7s %5.1f%%\n", kSizes[s], path[s].latencyUs, "n/a", "-",
                  path[s].perSecond, "n/a", "-", path[s].lost * 100);
      continue;
    }
    std::printf("%8u | %11.2f %11.2f %7.2f | %12.0f %12.0f %7.2f %5.1f%%\n", kSizes[s], path[s].latencyUs,
                base[s].latencyUs, path[s].latencyUs / base[s].latencyUs, path[s].perSecond, base[s].perSecond,
                path[s].perSecond / base[s].perSecond, path[s].lost * 100);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      gPings = 300;
      gStream = 3000;
      gStreamBig = 300;
    } else if (std::strcmp(argv[i], "--udp-payload") == 0 && i + 1 < argc) {
      const long size = std::strtol(argv[++i], nullptr, 10);
      if (size < 508 || size > 65467) {
        std::fprintf(stderr, "--udp-payload takes 508 to 65467 bytes\n");
        return 2;
      }
      gDaemonSettings += "PDEX.UDP_PAYLOAD_SIZE=" + std::to_string(size) + "\n";
      std::printf("Daemons with PDEX.UDP_PAYLOAD_SIZE=%ld.\n", size);
    } else {
      std::fprintf(stderr, "usage: daemon_bench [--quick] [--udp-payload bytes]\n");
      return 2;
    }
  }
  if (!::getenv("ZORV_HOME")) ::setenv("ZORV_HOME", ZORV_BENCH_HOME, 1);
  char dir[] = "/tmp/daemon_bench_XXXXXX";
  if (!::mkdtemp(dir) || ::chdir(dir) != 0) return 1;
  MultiHost hosts(2);
  if (!hosts.ok()) {
    std::fprintf(stderr, "simulated hosts: %s\n", hosts.error().c_str());
    return 1;
  }
  Figures tcp[3], udp[3], reliable[3], bestEffort[3];
  if (::pipe(gReady) != 0) return 1;
  {
    Child responder = hosts.fork(2, plainResponder);
    runOnHost1(hosts, plainDriver, tcp, udp);
    responder.kill();
  }
  {
    Child responder = hosts.fork(2, daemonResponder);
    runOnHost1(hosts, daemonDriver, reliable, bestEffort);
    responder.waitExitCode(5000);
  }
  Figures fullReliable[3], fullBestEffort[3];
  Idle idle;
  const bool full = runFullPath(hosts, dir, fullReliable, fullBestEffort, idle);
  {
    // Plain UDP again, at the rates the best-effort streams above offered.
    Figures paced[2][3];
    for (int s = 0; s < 3; ++s) {
      paced[0][s] = fullBestEffort[s];
      paced[1][s] = bestEffort[s];
    }
    Child responder = hosts.fork(2, plainResponder);
    Figures none[3];
    runOnHost1(
        hosts,
        [&paced](Figures a[3], Figures b[3]) {
          plainPacedDriver(paced);
          for (int s = 0; s < 3; ++s) {
            a[s] = paced[0][s];
            b[s] = paced[1][s];
          }
        },
        fullBestEffort, none);
    for (int s = 0; s < 3; ++s) {
      bestEffort[s].plainLost = none[s].plainLost;
      bestEffort[s].plainOffered = none[s].plainOffered;
    }
    responder.kill();
  }
  hosts.teardown();
  if (full) {
    std::printf("Transport and daemons: an LRC-type process on each host, messages by abonent id through\n"
                "its rings, both daemons and the other's rings (CRC stand-in on host 1).\n");
    print("Reliable (low-latency queue)", fullReliable, tcp, "plain TCP between the same hosts");
    printBestEffort("Best effort (low-latency queue)", fullBestEffort, udp);
    print("Best effort (low-latency queue)", fullBestEffort, fullReliable, "the reliable path above");
    std::printf("\nIdle for %.0f s after the run, CPU in clock ticks per second (%ld a second; aim: at most 1):\n"
                "  daemon of host 1 %.1f, daemon of host 2 %.1f, process of host 1 %.1f, process of host 2 %.1f\n\n",
                idle.seconds, ::sysconf(_SC_CLK_TCK), idle.ticks[0], idle.ticks[1], idle.ticks[2], idle.ticks[3]);
  }
  std::printf("Daemon network side alone: net messages through the daemons' low-latency distributors\n"
              "and receive dispatchers (the host's rings stood in), one abonent each.\n");
  print("Reliable (TCP low latency)", reliable, tcp, "plain TCP between the same hosts");
  printBestEffort("Best effort (UDP low latency)", bestEffort, udp);
  print("Best effort (UDP low latency)", bestEffort, reliable, "the reliable side above");
  std::printf("\nAims, for the whole path: reliable latency ratio at most 2 and throughput ratio at least 0.5\n"
              "against plain TCP; best effort no slower than reliable (latency ratio at most 1, throughput\n"
              "ratio at least 1 against the reliable path); best effort losing no more than plain UDP paced\n"
              "at the rate it offered, and nothing at half the rate it delivered at full speed.\n"
              "Plain UDP's 65536 rows are for its largest datagram, 65507 bytes.\n");
  if (!::getenv("DAEMON_BENCH_KEEP")) {
    std::string rm = std::string("rm -rf ") + dir;
    if (std::system(rm.c_str()) != 0) return 1;
  }
  return 0;
}
