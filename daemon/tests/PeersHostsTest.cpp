// Only peer daemons act on a daemon. Four simulated hosts: a CRC abonent on host 1 (which made
// a federation), a member of that federation on each of hosts 2 and 3, and host 4, which runs
// no daemon. From host 4, over real sockets, come what the daemons must not take from it:
// failed-host reports, abonent records, federation records, host lists, RTI messages, and
// junk of every kind, also as a process that introduces itself as a daemon, and datagrams
// with a peer's source address; the federation goes on as before.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "daemon/NetMsg.h"
#include "daemon/UDPMessageHeader.h"
#include "daemon/tests/DaemonTestSupport.h"
#include "daemon/tests/PdexProcessSupport.h"
#include "tests/support/MultiHost.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"
#include "transport/TransportTypes.h"
#include "transport/tests/TransportTestSupport.h"

using zorv::test::Child;
using zorv::test::MultiHost;
using zorv::test::waitUntil;
using zorv::test::waitWhileRunning;
using zorv::test::writeTextFile;
using namespace libtransport;
using namespace pdex;
using namespace pdex::test;

namespace {

constexpr std::uint32_t kFederation = 7;
constexpr int kStranger = 4;
constexpr std::uint16_t kUdpLowLatency = 4002;
constexpr std::uint16_t kUdpBulk = 4003;

const std::string kPdexConfig =
    "CRC.ADDRESS=10.213.0.1\n"
    "PDEX.LOG_LEVEL_FILE=ОТЛАДКА\n"
    "PDEX.TCP_SOCKET_TIMEOUT=200\n"
    "PDEX.TCP_SOCKET_ATTEMPTS=10\n"
    "PDEX.CONNECT_TIMEOUT=1000\n";
const std::string kLrcConfig = "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=10000\n";

std::string cwd() {
  char buffer[4096] = {};
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

// What the members tell the test, in memory all processes share.
struct Member {
  std::atomic<int> joined{0};
  std::atomic<int> local{0};
  std::atomic<std::uint32_t> host{0};
  // Messages taken: from the stranger's address, and from the others.
  std::atomic<std::uint32_t> fromStranger{0};
  std::atomic<std::uint32_t> fromPeers{0};
  // Messages in the name of the CRC (which sends the members nothing in these tests), and the
  // transport's word that the CRC or this member's own entry is lost, as a federate takes it:
  // either ends its membership.
  std::atomic<std::uint32_t> fromCrc{0};
  std::atomic<std::uint32_t> lossEvents{0};
};

struct Board {
  std::atomic<int> crcUp{0};
  std::atomic<int> crcLocal{0};
  // Messages the CRC took that end a membership or move a federate's time: the members of
  // these tests send none.
  std::atomic<std::uint32_t> crcTimeOrMembership{0};
  std::atomic<int> done{0};
  Member members[8];
};

// The RTI message type: the first two bytes, low byte first.
unsigned typeOf(const std::vector<std::uint8_t>& rti, std::uint32_t length) {
  return length < 2 ? 0u : static_cast<unsigned>(rti[0]) | static_cast<unsigned>(rti[1]) << 8;
}

// A datagram as a daemon sends a whole net message: the header word in place of the length
// word, then the rest of the image.
std::vector<std::uint8_t> asDatagram(const NetMsg& msg, std::uint16_t sequence) {
  const unsigned char* image = msg.getHeaderStart();
  std::vector<std::uint8_t> d(image, image + msg.getNetMsgLength());
  const std::uint32_t word = UDPMessageHeader(sequence, false).getWord();
  std::memcpy(d.data(), &word, 4);
  return d;
}

// A datagram socket on the caller's host.
struct Udp {
  explicit Udp(std::uint32_t address) {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Udp() {
    if (fd >= 0) ::close(fd);
  }
  bool sendTo(std::uint32_t host, std::uint16_t port, const std::vector<std::uint8_t>& bytes) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = host;
    return ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(bytes.size());
  }
  int fd = -1;
  bool ok = false;
};

sRemoteMapEntry_t record(std::uint32_t state, std::uint32_t host, std::uint8_t local, std::uint32_t federate,
                         std::uint32_t federation) {
  sRemoteMapEntry_t r{};
  r.state = state;
  r.id.host = host;
  r.id.local = local;
  r.federateId.federate = federate;
  r.federateId.federation = federation;
  return r;
}

// What /proc tells of a process's memory, in kB.
struct Memory {
  long rss = 0, anon = 0, file = 0, shmem = 0;
};

Memory memoryOf(pid_t pid) {
  Memory m;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    long kb = 0;
    fields >> name >> kb;
    if (name == "VmRSS:") m.rss = kb;
    if (name == "RssAnon:") m.anon = kb;
    if (name == "RssFile:") m.file = kb;
    if (name == "RssShmem:") m.shmem = kb;
  }
  return m;
}

}  // namespace

class PeersHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hosts.ok()) << hosts.error();
    board = ttest::sharedArray<Board>(1);
    for (int n = 1; n <= hosts.count(); ++n) {
      ::mkdir(dir(n).c_str(), 0755);
      writeTextFile(dir(n) + "/pdex.cfg", kPdexConfig);
      writeTextFile(dir(n) + "/lrc.cfg", kLrcConfig);
    }
  }

  void TearDown() override {
    board->done = 1;
    const char* keep = std::getenv("PDEX_KEEP");
    if (HasFailure() && keep) hosts.run(1, "cp -r '" + cwd() + "' '" + keep + "'");
  }

  std::string dir(int n) const { return cwd() + "/host" + std::to_string(n); }
  std::string log(int n) const { return pdexLogs(dir(n)); }

  // Runs check on host n until it holds (0) or the time is up (1, with the map described).
  int probe(int n, const std::function<bool(const MapSnapshot&)>& check, int timeoutMs = 30000) {
    Child c = hosts.fork(n, [&] {
      if (waitUntil([&] { return check(MapSnapshot::take()); }, timeoutMs)) return 0;
      std::fprintf(stderr, "host %d: %s\n", n, MapSnapshot::take().describe().c_str());
      return 1;
    });
    return c.waitExitCode(timeoutMs + 5000);
  }

  // A CRC abonent on host 1, which starts the daemon there and makes the federation; it stays
  // until the test is done.
  void startCrc() {
    const std::string d = dir(1);
    Board* b = board;
    crc = hosts.fork(1, [d, b] {
      FederateEndpoint e(d);
      if (!e.transport) return 2;
      if (const std::uint32_t rc = e.transport->init(AT_CRC)) return 10 + static_cast<int>(rc);
      if (const std::uint32_t rc = e.transport->federationCreated(kFederation)) return 40 + static_cast<int>(rc);
      b->crcLocal = e.transport->whoAmI().local;
      b->crcUp = 1;
      // Whatever reaches it is taken, so that no daemon waits for room in its rings.
      std::vector<std::uint8_t> buffer(1 << 20);
      while (b->done.load() == 0) {
        std::uint32_t queue = 0;
        if (e.transport->waitForMessage(50000, queue) != 0) continue;
        std::uint32_t length = 0, delivery = 0, needed = 0;
        sAbonentID_t sender;
        if (e.transport->getMessage(buffer.data(), static_cast<std::uint32_t>(buffer.size()), length, delivery,
                                    sender, queue, 100000, needed) != 0)
          continue;
        const unsigned type = typeOf(buffer, length);
        if (type == 2 || type == 16 || (type >= 118 && type <= 125) || type == 181) ++b->crcTimeOrMembership;
      }
      return 0;
    });
    ASSERT_TRUE(waitWhileRunning([&] { return board->crcUp.load() != 0; }, {&crc}, 30000)) << log(1);
    Child wait = hosts.fork(1, [] { return waitUntil([] { return listening(4000) && listening(4001); }, 30000) ? 0 : 1; });
    ASSERT_EQ(0, wait.waitExitCode(40000)) << log(1);
  }

  // Federate `federate` of the federation on host n; it takes every message sent to it and
  // counts them by where they came from. Returns once it has joined.
  Child startMember(int n, std::uint32_t federate) {
    const std::string d = dir(n);
    Member* me = &board->members[federate];
    Board* b = board;
    const std::uint32_t stranger = MultiHost::addressWord(kStranger);
    const std::uint32_t crcHost = MultiHost::addressWord(1);
    Child c = hosts.fork(n, [d, me, b, federate, stranger, crcHost] {
      FederateEndpoint e(d);
      if (int rc = e.join(federate, kFederation)) return rc;
      me->local = e.transport->whoAmI().local;
      me->host = e.transport->whoAmI().host;
      // As a federate's library takes the transport's events: another federate's loss is not
      // its own, the CRC's loss or its own entry's is.
      e.transport->setTransportEventHandler(
          [](const sAbonentID_t& abonent, const sFederateID_t& federate, void* context) {
            Member* m = static_cast<Member*>(context);
            if (federate.federate == 0 || (abonent.host == m->host.load() && abonent.local == m->local.load()))
              ++m->lossEvents;
          },
          me);
      me->joined = 1;
      std::vector<std::uint8_t> buffer(1 << 20);
      while (b->done.load() == 0) {
        std::uint32_t queue = 0;
        if (e.transport->waitForMessage(50000, queue) != 0) continue;
        std::uint32_t length = 0, delivery = 0, needed = 0;
        sAbonentID_t sender;
        if (e.transport->getMessage(buffer.data(), static_cast<std::uint32_t>(buffer.size()), length, delivery,
                                    sender, queue, 100000, needed) != 0)
          continue;
        if (sender.host == stranger) ++me->fromStranger;
        else ++me->fromPeers;
        if (sender.host == crcHost && sender.local == b->crcLocal.load()) ++me->fromCrc;
      }
      return 0;
    });
    EXPECT_TRUE(waitWhileRunning([&] { return me->joined.load() != 0; }, {&c}, 30000)) << log(n);
    return c;
  }

  // The federation of the tests: crc on host 1, federate 2 on host 2, federate 3 on host 3,
  // each known on every host.
  void startFederation() {
    startCrc();
    members.push_back(startMember(2, 2));
    members.push_back(startMember(3, 3));
    for (int n : {1, 2, 3})
      for (int m : {2, 3}) {
        if (n == m) continue;
        const std::uint32_t h = MultiHost::addressWord(m);
        ASSERT_EQ(0, probe(n, [&](const MapSnapshot& s) { return s.hasRemote(h, ME_FEDERATE_JOINED); }))
            << "host " << m << " on host " << n << "\n" << log(n);
      }
  }

  pid_t daemonPid(int n) {
    const std::string path = dir(n) + "/daemon.pid";
    ::unlink(path.c_str());
    Child c = hosts.fork(n, [path] {
      const pid_t pid = MapSnapshot::take().daemonPid();
      return pid != 0 && writeTextFile(path, std::to_string(pid)) ? 0 : 1;
    });
    if (c.waitExitCode(10000) != 0) return 0;
    return static_cast<pid_t>(std::atol(zorv::test::readTextFile(path).c_str()));
  }

  // Host 4 runs no daemon; host 5 joins late, where a test says.
  MultiHost hosts{5};
  Board* board = nullptr;
  Child crc;
  std::vector<Child> members;
};

namespace {

// Junk of every kind, from the caller's host to the daemons of `targets`, for `seconds`:
// datagrams of random bytes, forged control messages, RTI messages, fragment chains, and
// connections that close at once, send random bytes, or (with introduce) introduce themselves
// and then send frames of every kind. A connection that introduces itself from a peer's address
// would stand for that peer's daemon restarted, as daemons meet, so only a host without a daemon
// sends such. Counts what it sent into sent[0] (connections) and sent[1] (datagrams).
int junk(std::uint32_t from, const std::vector<std::uint32_t>& targets, int seconds, unsigned seed, bool introduce,
         std::atomic<std::uint64_t>* sent) {
  std::mt19937 random(seed);
  auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  auto bytes = [&](std::size_t n) {
    std::vector<std::uint8_t> b(n);
    for (auto& c : b) c = static_cast<std::uint8_t>(random());
    return b;
  };
  // Addresses of the test's own bridge only.
  auto address = [&] { return MultiHost::addressWord(1 + static_cast<int>(pick(250))); };
  Udp udp(from);
  if (!udp.ok) return 1;
  auto controlMessage = [&](std::uint32_t kind) {
    std::unique_ptr<NetMsg> m;
    switch (kind) {
      case NMT_ADD_HOSTS: {
        m.reset(new NetMsg(0, NMT_ADD_HOSTS));
        std::vector<std::uint32_t> h(1 + pick(8));
        for (auto& a : h) a = address();
        packAddHostsMessage(m.get(), h);
        break;
      }
      case NMT_ABONENTS: {
        std::unique_ptr<AbonentMsg> a(new AbonentMsg);
        std::vector<sRemoteMapEntry_t> r(1 + pick(300));
        for (auto& e : r)
          e = record(pick(70), address(), static_cast<std::uint8_t>(pick(256)), pick(100), pick(300));
        a->setRecipient(0, 0);
        a->setAbonents(&r);
        m = std::move(a);
        break;
      }
      case NMT_FEDERATIONS: {
        std::unique_ptr<FedMsg> f(new FedMsg);
        f->setRecipient(0, 0);
        f->modifyFederation(pick(300), static_cast<char>(pick(2)));
        m = std::move(f);
        break;
      }
      case NMT_FAILED_HOSTS: {
        m.reset(new NetMsg(0, NMT_UNKNOWN));
        std::vector<std::uint32_t> h(1 + pick(4)), t(h.size());
        // Tags no process of the test has.
        for (std::size_t i = 0; i < h.size(); ++i) h[i] = address(), t[i] = 1000000 + pick(1000000);
        packHostsFailedMessage(m.get(), h, t);
        break;
      }
      case NMT_INIT:
        m.reset(new NetMsg(11, NMT_UNKNOWN));
        makeInit(*m, pick(2) ? kPdexVersionWord : static_cast<std::uint32_t>(random()), pick(100000));
        break;
      default: {
        const std::uint32_t n = pick(4000);
        m.reset(new NetMsg(n, NMT_UNKNOWN));
        m->setKind(static_cast<eNetMsgType_t>(kind));
        std::vector<std::uint8_t> indexes(1 + pick(4));
        for (auto& i : indexes) i = static_cast<std::uint8_t>(pick(8));
        const auto body = bytes(n);
        std::memcpy(m->getPayload(), body.data(), n);
        m->setRecipients(static_cast<std::uint8_t>(pick(256)), &indexes, 0);
        m->setPayloadSize(n);
        break;
      }
    }
    return m;
  };
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  std::uint16_t sequence = static_cast<std::uint16_t>(seed);
  for (;;) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec >= seconds) break;
    const std::uint32_t target = targets[pick(static_cast<std::uint32_t>(targets.size()))];
    const std::uint16_t port = pick(2) ? kUdpLowLatency : kUdpBulk;
    switch (pick(8)) {
      case 0:
        udp.sendTo(target, port, bytes(1 + pick(pick(2) ? 64 : 1400)));
        ++sent[1];
        break;
      case 1:
      case 2:
        udp.sendTo(target, port, asDatagram(*controlMessage(pick(14)), ++sequence));
        ++sent[1];
        break;
      case 3: {
        // A chain of fragments, whole or cut short.
        UDPMessageHeader word(++sequence, true);
        const std::uint32_t fragments = 1 + pick(40);
        const std::uint32_t slice = 200 + pick(1200);
        for (std::uint32_t i = 0; i < fragments; ++i) {
          if (i + 1 == fragments && pick(2)) word.setLast();
          auto d = bytes(4 + slice);
          const std::uint32_t w = word.getWord();
          std::memcpy(d.data(), &w, 4);
          udp.sendTo(target, port, d);
          ++sent[1];
          word.next();
        }
        break;
      }
      default: {
        FakePeer p;
        ++sent[0];
        if (!p.connect(from, target, pick(2) ? 4000 : 4001)) break;
        switch (pick(introduce ? 4 : 2)) {
          case 0:
            break;
          case 1: {
            auto b = bytes(1 + pick(3000));
            if (pick(2)) {
              const std::uint32_t length = pick(2) ? pick(1u << 21) : pick(3000);
              std::memcpy(b.data(), &length, std::min<std::size_t>(4, b.size()));
            }
            p.sendBytes(b.data(), b.size());
            break;
          }
          default: {
            NetMsg init(11, NMT_UNKNOWN);
            makeInit(init, kPdexVersionWord, pick(100000));
            if (!p.sendFrame(init)) break;
            for (std::uint32_t k = pick(6); k > 0; --k) {
              auto m = controlMessage(pick(13));
              if (!p.sendFrame(*m)) break;
            }
            break;
          }
        }
        break;
      }
    }
  }
  return 0;
}

}  // namespace

// Figures, not a check: pdex's memory on each host, once a minute, while hosts 2 and 3 (peers'
// addresses) and host 4 (no daemon) send junk for five minutes; host 3 gets junk from host 4
// only. Run by hand with --gtest_also_run_disabled_tests.
TEST_F(PeersHosts, DISABLED_FiguresPdexMemoryUnderFiveMinutesOfJunk) {
  // The daemons log as they do by default.
  for (int n = 1; n <= 3; ++n)
    writeTextFile(dir(n) + "/pdex.cfg", "CRC.ADDRESS=10.213.0.1\nPDEX.CONNECT_TIMEOUT=1000\n");
  ASSERT_NO_FATAL_FAILURE(startFederation());
  const int minutes = std::getenv("JUNK_MINUTES") ? std::atoi(std::getenv("JUNK_MINUTES")) : 5;
  auto* sent = ttest::sharedArray<std::atomic<std::uint64_t>>(6);
  std::vector<Child> senders;
  const std::uint32_t h1 = MultiHost::addressWord(1), h2 = MultiHost::addressWord(2), h3 = MultiHost::addressWord(3);
  senders.push_back(hosts.fork(kStranger, [&] {
    return junk(MultiHost::addressWord(kStranger), {h1, h2, h3}, minutes * 60, 4, true, sent);
  }));
  senders.push_back(hosts.fork(2, [&] { return junk(h2, {h1}, minutes * 60, 2, false, sent + 2); }));
  senders.push_back(hosts.fork(3, [&] { return junk(h3, {h1, h2}, minutes * 60, 3, false, sent + 4); }));
  pid_t pids[4] = {0, daemonPid(1), daemonPid(2), daemonPid(3)};
  auto sample = [&](int minute) {
    for (int n = 1; n <= 3; ++n) {
      const std::string path = dir(n) + "/memory";
      Child c = hosts.fork(n, [path, pid = pids[n]] {
        const Memory m = memoryOf(pid);
        return writeTextFile(path, std::to_string(m.rss) + " " + std::to_string(m.anon) + " " + std::to_string(m.file) +
                                       " " + std::to_string(m.shmem))
                   ? 0
                   : 1;
      });
      c.waitExitCode(10000);
      std::printf("minute %d host %d pdex (pid %d) kB rss anon file shmem: %s\n", minute, n, pids[n],
                  zorv::test::readTextFile(path).c_str());
    }
    std::fflush(stdout);
  };
  sample(0);
  for (int minute = 1; minute <= minutes; ++minute) {
    timespec t{60, 0};
    ::nanosleep(&t, nullptr);
    sample(minute);
  }
  for (Child& s : senders) EXPECT_EQ(0, s.waitExitCode(60000));
  std::printf("junk: host 4 %llu connections %llu datagrams, host 2 %llu/%llu, host 3 %llu/%llu\n",
              (unsigned long long)sent[0].load(), (unsigned long long)sent[1].load(),
              (unsigned long long)sent[2].load(), (unsigned long long)sent[3].load(),
              (unsigned long long)sent[4].load(), (unsigned long long)sent[5].load());
  for (int n = 1; n <= 3; ++n)
    std::printf("host %d: daemon runs %d, log %zu bytes\n", n, hosts.run(n, "pidof pdex >/dev/null") == 0 ? 1 : 0,
                log(n).size());
  for (int m : {2, 3})
    std::printf("member %d: %u from the stranger, %u from peers\n", m, board->members[m].fromStranger.load(),
                board->members[m].fromPeers.load());
}

namespace {

void put32(unsigned char* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// An abonents message with any number of records, also more than a daemon ever sends in one.
std::unique_ptr<NetMsg> abonents(const std::vector<sRemoteMapEntry_t>& records) {
  const std::uint32_t size = 2 + NetMsg::kAbonentRecordSize * static_cast<std::uint32_t>(records.size());
  std::unique_ptr<NetMsg> m(new NetMsg(size, NMT_UNKNOWN));
  m->setKind(NMT_ABONENTS);
  m->setRecipient(0, 0);
  unsigned char* p = m->getPayload();
  const std::uint16_t n = static_cast<std::uint16_t>(records.size());
  std::memcpy(p, &n, 2);
  p += 2;
  for (const auto& r : records) {
    put32(p, r.state);
    put32(p + 4, r.id.host);
    p[8] = r.id.local;
    put32(p + 9, r.federateId.federate);
    put32(p + 13, r.federateId.federation);
    p += NetMsg::kAbonentRecordSize;
  }
  m->setPayloadSize(size);
  return m;
}

std::unique_ptr<NetMsg> failedHosts(std::uint32_t host, std::uint32_t tag) {
  std::unique_ptr<NetMsg> m(new NetMsg(0, NMT_UNKNOWN));
  packHostsFailedMessage(m.get(), {host}, {tag});
  return m;
}

// Connects from `from` to the daemon of `to` and introduces itself as daemon process `pid`, as
// a daemon does; whether that daemon answered with its own init (whose process goes to theirs).
bool introduce(FakePeer& p, std::uint32_t from, std::uint32_t to, std::uint32_t pid, std::uint32_t* theirs = nullptr) {
  if (!waitUntil([&] { return p.connect(from, to, 4000); }, 5000)) return false;
  NetMsg init(11, NMT_UNKNOWN);
  makeInit(init, kPdexVersionWord, pid);
  NetMsg in(0, NMT_UNKNOWN);
  std::uint32_t version = 0, process = 0;
  if (!p.sendFrame(init) || !p.readKind(NMT_INIT, in, from, 10000) || !unpackInitMessage(&in, version, process))
    return false;
  if (theirs) *theirs = process;
  return true;
}

std::unique_ptr<NetMsg> federationDestroyed(std::uint32_t handle) {
  std::unique_ptr<FedMsg> m(new FedMsg);
  m->setRecipient(0, 0);
  m->modifyFederation(handle, 0);
  return m;
}

std::unique_ptr<NetMsg> hostList(const std::vector<std::uint32_t>& hosts) {
  std::unique_ptr<NetMsg> m(new NetMsg(0, NMT_ADD_HOSTS));
  packAddHostsMessage(m.get(), hosts);
  return m;
}

std::unique_ptr<NetMsg> rtiMessage(std::uint8_t to, std::uint32_t size) {
  std::unique_ptr<NetMsg> m(new NetMsg(size, NMT_RTI_MESSAGE));
  std::memset(m->getPayload(), 0x5A, size);
  m->setRecipient(1, to);
  m->setPayloadSize(size);
  return m;
}

bool localState(const MapSnapshot& s, int local, std::uint32_t state) {
  return s.present && local > 0 && local < static_cast<int>(s.local.size()) && s.local[local].state == state;
}

bool remoteState(const MapSnapshot& s, std::uint32_t host, int local, std::uint32_t state) {
  for (const auto& r : s.remote)
    if (r.id.host == host && r.id.local == local) return r.state == state;
  return false;
}

}  // namespace

class PeersHostsFlow : public PeersHosts {
 protected:
  // What shows that the federation still works after the stranger's attempts: a federate that
  // joins on host 2 becomes known on hosts 1 and 3, and messages from host 3 reach federate 2.
  // A federate of number `federate` that joins on host n sends 50 messages to member `to`, which
  // gets them all.
  void messagesArrive(int n, std::uint32_t federate, std::uint32_t to) {
    constexpr std::uint32_t kMessages = 50;
    const std::uint32_t before = board->members[to].fromPeers.load();
    const std::string d = dir(n);
    Child sender = hosts.fork(n, [d, federate, to] {
      FederateEndpoint e(d);
      if (int rc = e.join(federate, kFederation)) return rc;
      sAbonentID_t abonent;
      if (!waitUntil([&] { return e.transport->getAbonentID(sFederateID_t{to, kFederation}, abonent) == 0; }, 20000))
        return 2;
      std::vector<std::uint8_t> data(100, 0x33);
      for (std::uint32_t i = 0; i < kMessages; ++i)
        if (e.transport->putMessage(data.data(), 100, std::vector<sAbonentID_t>{abonent}, DT_RELIABLE,
                                    QT_LOW_LATENCY, 1000000) != 0)
          return 3;
      return 0;
    });
    EXPECT_EQ(0, sender.waitExitCode(60000)) << "from host " << n;
    EXPECT_TRUE(waitUntil([&] { return board->members[to].fromPeers.load() >= before + kMessages; }, 20000))
        << board->members[to].fromPeers.load() - before << " of " << kMessages << " arrived at member " << to;
  }

  // A host that joins after it all, host 5: its daemon meets the others through the CRC's host,
  // its member becomes known on every host and they on it, and messages go both ways.
  void aNewHostJoins() {
    constexpr int kNewHost = 5;
    const std::uint32_t h5 = MultiHost::addressWord(kNewHost);
    members.push_back(startMember(kNewHost, 7));
    const int local7 = board->members[7].local.load();
    for (int n : {1, 2, 3})
      EXPECT_EQ(0, probe(n, [&](const MapSnapshot& s) { return remoteState(s, h5, local7, ME_FEDERATE_JOINED); }))
          << "the new host's member on host " << n << "\n" << log(n);
    for (int m : {2, 3}) {
      const std::uint32_t h = MultiHost::addressWord(m);
      const int local = board->members[m].local.load();
      EXPECT_EQ(0, probe(kNewHost, [&](const MapSnapshot& s) { return remoteState(s, h, local, ME_FEDERATE_JOINED); }))
          << "member " << m << " on the new host\n" << log(kNewHost);
    }
    messagesArrive(kNewHost, 8, 2);
    messagesArrive(3, 9, 7);
  }

  // After a stranger's attempts: the federation goes on, a new host joins, and no member heard
  // that it or the CRC was lost.
  void nobodyIsCutOff() {
    ASSERT_NO_FATAL_FAILURE(federationStillWorks());
    ASSERT_NO_FATAL_FAILURE(aNewHostJoins());
    for (int m : {2, 3, 7}) EXPECT_EQ(0u, board->members[m].lossEvents.load()) << "member " << m;
  }

  void federationStillWorks() {
    const std::uint32_t h2 = MultiHost::addressWord(2);
    members.push_back(startMember(2, 5));
    const int late = board->members[5].local.load();
    for (int n : {1, 3})
      EXPECT_EQ(0, probe(n, [&](const MapSnapshot& s) { return remoteState(s, h2, late, ME_FEDERATE_JOINED); }))
          << "the late federate on host " << n << "\n" << log(n);
    messagesArrive(3, 6, 2);
    EXPECT_EQ(0u, board->members[2].fromStranger.load());
    EXPECT_EQ(0u, board->members[3].fromStranger.load());
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(0, hosts.run(n, "pidof pdex >/dev/null")) << "host " << n;
  }
};

// Forged net messages from host 4, which runs no daemon, each one datagram to a daemon's UDP
// port (the tag of a failed-host report is the daemon's process id, which the handshake on its
// TCP port gives away to anyone): each is dropped with a line, nothing changes, and the
// federation goes on.
TEST_F(PeersHostsFlow, ForgedDatagramsFromAHostWithoutADaemonChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(startFederation());
  const std::uint32_t h1 = MultiHost::addressWord(1), h2 = MultiHost::addressWord(2), h3 = MultiHost::addressWord(3),
                      h4 = MultiHost::addressWord(kStranger);
  const std::uint32_t pid1 = static_cast<std::uint32_t>(daemonPid(1)), pid2 = static_cast<std::uint32_t>(daemonPid(2));
  ASSERT_NE(0u, pid1);
  ASSERT_NE(0u, pid2);
  const int local2 = board->members[2].local.load(), local3 = board->members[3].local.load();
  // 1,300 records of made-up abonents on made-up hosts of the bridge: more than the map holds.
  std::vector<sRemoteMapEntry_t> flood;
  for (int i = 0; i < 1300; ++i)
    flood.push_back(record(ME_LRC_ATTACHED, MultiHost::addressWord(10 + i / 200), static_cast<std::uint8_t>(1 + i % 200),
                           0, 0));
  struct Row {
    const char* what;
    int from;
    int to;
    std::uint16_t port;
    std::unique_ptr<NetMsg> message;
    std::function<bool(const MapSnapshot&)> intact;
  };
  // Each in an order in which what one of them does to the old daemons leaves the others'
  // targets running.
  Row rows[] = {
      {"<Федерация>: the federation destroyed", kStranger, 2, kUdpLowLatency, federationDestroyed(kFederation),
       [&](const MapSnapshot& s) { return localState(s, local2, ME_FEDERATE_JOINED); }},
      {"<Добавить хосты>: host 4", kStranger, 2, kUdpBulk, hostList({h4}),
       [&](const MapSnapshot& s) { return !s.hasHost(h4); }},
      {"<Бизнес-логика>: to federate 2", kStranger, 2, kUdpLowLatency,
       rtiMessage(static_cast<std::uint8_t>(local2), 64),
       [&](const MapSnapshot&) { return board->members[2].fromStranger.load() == 0; }},
      {"<Абонент>: federate 3 lost", kStranger, 1, kUdpLowLatency,
       abonents({record(ME_LRC_DISCONNECTED, h3, static_cast<std::uint8_t>(local3), 3, kFederation)}),
       [&](const MapSnapshot& s) { return remoteState(s, h3, local3, ME_FEDERATE_JOINED); }},
      {"<Абонент>: 1,300 records", kStranger, 3, kUdpBulk, abonents(flood),
       [&](const MapSnapshot& s) { return s.remote.size() < 20; }},
      // From a peer's address too: what changes the map comes on a peer's stream only.
      {"<Абонент>: a new abonent of host 3, from host 3's address", 3, 2, kUdpBulk,
       abonents({record(ME_LRC_ATTACHED, h3, 200, 0, 0)}),
       [&](const MapSnapshot& s) { return !remoteState(s, h3, 200, ME_LRC_ATTACHED); }},
      {"<Сбойные хосты>: the CRC's host failed", kStranger, 3, kUdpBulk, failedHosts(h1, pid1),
       [&](const MapSnapshot& s) { return s.hasHost(h1) && s.hasRemote(h1, ME_CRC); }},
      {"<Сбойные хосты>: host 2 failed", kStranger, 1, kUdpLowLatency, failedHosts(h2, pid2),
       [&](const MapSnapshot& s) { return s.hasHost(h2) && remoteState(s, h2, local2, ME_FEDERATE_JOINED); }},
  };


  std::uint16_t sequence = 1;
  for (Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string kind = std::string(row.what).substr(0, std::string(row.what).find(':'));
    const std::string line =
        kind + " from host " + MultiHost::address(row.from) +
        (row.from == kStranger ? ", which is not in the host table, is dropped" : " came as a datagram");
    const std::vector<std::uint8_t> datagram = asDatagram(*row.message, sequence++);
    const std::uint32_t from = MultiHost::addressWord(row.from), to = MultiHost::addressWord(row.to);
    const std::uint16_t port = row.port;
    Child sender = hosts.fork(row.from, [&] {
      Udp udp(from);
      return udp.ok && udp.sendTo(to, port, datagram) ? 0 : 1;
    });
    ASSERT_EQ(0, sender.waitExitCode(10000));
    // The line is written when the daemon drops it: whatever it would have done is done then.
    EXPECT_TRUE(waitPdexLog(dir(row.to), line, 30000)) << line;
    EXPECT_EQ(0, probe(row.to, row.intact, 1));
  }
  ASSERT_NO_FATAL_FAILURE(federationStillWorks());
}

// A process on host 4 that introduces itself on host 3's TCP port as a daemon is a peer of
// host 3 from then on, as the daemons meet; but it tells only of its own abonents, not of
// other hosts' abonents, the federations or the hosts, and the CRC's host is given up only by
// host 3's own experience.
TEST_F(PeersHostsFlow, APeerTellsOnlyOfItsOwnAbonents) {
  ASSERT_NO_FATAL_FAILURE(startFederation());
  const std::uint32_t h1 = MultiHost::addressWord(1), h2 = MultiHost::addressWord(2), h3 = MultiHost::addressWord(3),
                      h4 = MultiHost::addressWord(kStranger);
  const std::uint32_t pid1 = static_cast<std::uint32_t>(daemonPid(1));
  ASSERT_NE(0u, pid1);
  const int local2 = board->members[2].local.load();
  auto* step = ttest::sharedArray<std::atomic<int>>(2);
  const std::string d3 = dir(3);
  Child peer = hosts.fork(kStranger, [&] {
    FakePeer p;
    if (!introduce(p, h4, h3, 4242)) return 2;
    // Its own abonent, then what is not its to tell.
    if (!p.sendFrame(*abonents({record(ME_LRC_ATTACHED, h4, 1, 0, 0)}))) return 3;
    if (!p.sendFrame(*abonents({record(ME_LRC_DISCONNECTED, h2, static_cast<std::uint8_t>(local2), 2, kFederation),
                                record(ME_LRC_ATTACHED, h4, 2, 0, 0)})))
      return 4;
    if (!p.sendFrame(*federationDestroyed(kFederation))) return 5;
    if (!p.sendFrame(*hostList({MultiHost::addressWord(9)}))) return 6;
    if (!p.sendFrame(*failedHosts(h1, pid1))) return 7;
    step[0] = 1;
    // It stays connected until the test has looked.
    while (step[1].load() == 0) ::usleep(20000);
    return 0;
  });
  ASSERT_TRUE(waitWhileRunning([&] { return step[0].load() != 0; }, {&peer}, 30000)) << log(3);
  for (const std::string& line :
       {std::string("1 abonent records from host 10.213.0.4 name other hosts (10.213.0.2 the first) and are dropped"),
        std::string("<Федерация> from host 10.213.0.4 is dropped: only the daemon of the CRC's host 10.213.0.1 sends it"),
        std::string("<Добавить хосты> from host 10.213.0.4 is dropped: only the daemon of the CRC's host 10.213.0.1"),
        std::string("Host 10.213.0.4 reports host 10.213.0.1 (daemon process " + std::to_string(pid1) +
                    ") failed; the report is ignored")})
    EXPECT_TRUE(waitPdexLog(d3, line, 30000)) << line;
  EXPECT_EQ(0, probe(3, [&](const MapSnapshot& s) {
    return remoteState(s, h4, 1, ME_LRC_ATTACHED) && remoteState(s, h4, 2, ME_LRC_ATTACHED) &&
           remoteState(s, h2, local2, ME_FEDERATE_JOINED) && !s.hasHost(MultiHost::addressWord(9)) &&
           s.hasHost(h1) && s.hasRemote(h1, ME_CRC);
  }, 1));
  step[1] = 1;
  EXPECT_EQ(0, peer.waitExitCode(10000));
  ASSERT_NO_FATAL_FAILURE(federationStillWorks());
}

// A host that stops reading is given up; the messages still on their way to it then find no
// stream. That is told once a second with the number left out, not once for each of them:
// thousands of lines came within a fraction of a second.
TEST_F(PeersHostsFlow, AHostGivenUpIsToldOnceASecondNotOnceForEachMessageStillOnItsWay) {
  ASSERT_NO_FATAL_FAILURE(startFederation());
  ASSERT_EQ(0, hosts.run(2, "kill -STOP $(pidof pdex)"));
  constexpr std::uint32_t kMessages = 20000;
  const std::uint32_t before = board->members[3].fromPeers.load();
  const std::string d1 = dir(1);
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  Child sender = hosts.fork(1, [d1] {
    FederateEndpoint e(d1);
    if (int rc = e.join(6, kFederation)) return rc;
    std::vector<sAbonentID_t> to(2);
    for (std::uint32_t f : {2u, 3u})
      if (!waitUntil([&] { return e.transport->getAbonentID(sFederateID_t{f, kFederation}, to[f - 2]) == 0; }, 20000))
        return 2;
    std::vector<std::uint8_t> data(100, 0x21);
    for (std::uint32_t i = 0; i < kMessages; ++i) {
      // The daemon's ring is full while it waits for host 2: try again a while.
      std::uint32_t rc = 1;
      for (int attempt = 0; attempt < 100 && rc != 0; ++attempt)
        rc = e.transport->putMessage(data.data(), 100, to, DT_RELIABLE, QT_LOW_LATENCY, 200000);
      if (rc != 0) return 3;
    }
    return 0;
  });
  EXPECT_EQ(0, sender.waitExitCode(120000));
  EXPECT_TRUE(waitUntil([&] { return board->members[3].fromPeers.load() >= before + kMessages; }, 60000))
      << board->members[3].fromPeers.load() - before << " of " << kMessages << " reached host 3";
  // Host 3 gets them without waiting for host 2, which is given up once it took nothing for the
  // give-up time: by host 1 itself, or by host 3 (it also hears nothing from the stopped daemon),
  // whose report the CRC's host takes.
  EXPECT_TRUE(waitUntil(
      [&] {
        const std::string text = log(1);
        return text.find("host 10.213.0.2 acknowledged nothing of what waited for it within the give-up time") !=
                   std::string::npos ||
               text.find("host 10.213.0.2 no longer took what host 10.213.0.3 sent it and was given up there") !=
                   std::string::npos;
      },
      30000))
      << log(1);
  timespec end{};
  ::clock_gettime(CLOCK_MONOTONIC, &end);
  const double seconds = static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
  const std::string text = log(1);
  int lines = 0;
  for (auto at = text.find("No connected stream to host 10.213.0.2"); at != std::string::npos;
       at = text.find("No connected stream to host 10.213.0.2", at + 1))
    ++lines;
  EXPECT_LE(lines, 2 + static_cast<int>(seconds)) << "in " << seconds << " s";
  hosts.run(2, "kill -CONT $(pidof pdex)");
}

// ---- what one host's word may do ----

namespace {

// Whichever of the texts the daemon of dir writes first, within timeoutMs: its index, or -1.
int waitEitherLine(const std::string& dir, const std::vector<std::string>& texts, int timeoutMs) {
  int found = -1;
  waitUntil(
      [&] {
        const std::string log = pdexLogs(dir);
        for (std::size_t i = 0; i < texts.size() && found < 0; ++i)
          if (log.find(texts[i]) != std::string::npos) found = static_cast<int>(i);
        return found >= 0;
      },
      timeoutMs);
  return found;
}

int livingOf(const MapSnapshot& s, std::uint32_t host) {
  int n = 0;
  for (const auto& r : s.remote)
    if (r.id.host == host && r.state != ME_FREE && r.state != ME_REMOVED && r.state != ME_DEAD &&
        r.state != ME_CRC_DEAD && r.state != ME_CRC_DISCONNECTED)
      ++n;
  return n;
}

bool crcStateOf(const MapSnapshot& s, std::uint32_t host) {
  for (const auto& r : s.remote)
    if (r.id.host == host && (r.state == ME_CRC || r.state == ME_CRC_DEAD || r.state == ME_CRC_DISCONNECTED))
      return true;
  return false;
}

}  // namespace

// Host 4 runs no daemon. It reads host 2's daemon process from that daemon's init, then tells
// another daemon, as a peer that introduced itself, that host 2 failed. A report about a third
// host is a suspicion: host 2 stays, with its federate, everywhere, and the federation goes on.
class StrangerReports : public PeersHostsFlow, public ::testing::WithParamInterface<int> {};

TEST_P(StrangerReports, AHostWhoseDaemonAStrangerNamesFailedIsCutOffFromNobody) {
  const int reader = GetParam();
  ASSERT_NO_FATAL_FAILURE(startFederation());
  const std::uint32_t h1 = MultiHost::addressWord(1), h2 = MultiHost::addressWord(2),
                      to = MultiHost::addressWord(reader), h4 = MultiHost::addressWord(kStranger);
  const int local2 = board->members[2].local.load();
  auto* step = ttest::sharedArray<std::atomic<std::uint32_t>>(3);
  Child stranger = hosts.fork(kStranger, [&] {
    std::uint32_t pid = 0;
    {
      FakePeer p;
      if (!introduce(p, h4, h2, 4242, &pid)) return 2;
    }
    step[1] = pid;
    FakePeer p;
    if (!introduce(p, h4, to, 4343)) return 4;
    if (!p.sendFrame(*failedHosts(h2, pid))) return 5;
    step[0] = 1;
    // It stays connected until the test has looked.
    while (step[2].load() == 0) ::usleep(20000);
    return 0;
  });
  ASSERT_TRUE(waitWhileRunning([&] { return step[0].load() != 0; }, {&stranger}, 30000)) << log(reader);
  const std::string pid2 = std::to_string(step[1].load());
  ASSERT_EQ(static_cast<std::uint32_t>(daemonPid(2)), step[1].load());
  const std::vector<std::string> lines{
      "Host 10.213.0.4 reports host 10.213.0.2 (daemon process " + pid2 + ") failed; the report is not taken",
      "Failed host 10.213.0.2 (daemon process " + pid2 + ") reported; a stream was marked: 1"};
  EXPECT_EQ(0, waitEitherLine(dir(reader), lines, 30000)) << log(reader);
  for (int n : {1, 3})
    EXPECT_EQ(0, probe(n, [&](const MapSnapshot& s) {
      return s.hasHost(h2) && remoteState(s, h2, local2, ME_FEDERATE_JOINED);
    }, 1)) << "host 2 on host " << n << "\n" << log(n);
  EXPECT_EQ(0, probe(2, [&](const MapSnapshot& s) { return s.hasHost(h1) && s.hasRemote(h1, ME_CRC); }, 1)) << log(2);
  EXPECT_EQ(0u, board->members[2].lossEvents.load());
  step[2] = 1;
  EXPECT_EQ(0, stranger.waitExitCode(10000));
  ASSERT_NO_FATAL_FAILURE(nobodyIsCutOff());
}

INSTANTIATE_TEST_SUITE_P(PeersHosts, StrangerReports, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 1 ? std::string("ToTheCrcsHost") : std::string("ToAThirdHost");
                         });

// A process on host 4 that introduces itself as a daemon to hosts 1 and 3 registers abonents of
// its own address: 1,300 records, more than a host may have, and records that would make it a
// CRC, living or lost. Each of those daemons keeps no more of its abonents than a host's map
// holds, and no CRC of it; the member on host 3 hears of no CRC lost; the federation goes on.
TEST_F(PeersHostsFlow, AHostRegistersABoundedNumberOfItsOwnAbonentsAndNoCrc) {
  ASSERT_NO_FATAL_FAILURE(startFederation());
  const std::uint32_t h1 = MultiHost::addressWord(1), h3 = MultiHost::addressWord(3),
                      h4 = MultiHost::addressWord(kStranger);
  std::vector<sRemoteMapEntry_t> flood;
  for (int i = 0; i < 1300; ++i) flood.push_back(record(ME_LRC_ATTACHED, h4, static_cast<std::uint8_t>(i), 0, 0));
  auto* step = ttest::sharedArray<std::atomic<int>>(2);
  Child stranger = hosts.fork(kStranger, [&] {
    std::vector<FakePeer> peers(2);
    const std::uint32_t targets[2] = {h1, h3};
    for (int t = 0; t < 2; ++t) {
      FakePeer& p = peers[static_cast<std::size_t>(t)];
      if (!introduce(p, h4, targets[t], 4400 + static_cast<std::uint32_t>(t))) return 2;
      // A lost CRC first (into a free place, as a record of an abonent not known), a living
      // one, then the flood.
      if (!p.sendFrame(*abonents({record(ME_CRC_DEAD, h4, 250, 0, 0)})) ||
          !p.sendFrame(*abonents({record(ME_CRC_DISCONNECTED, h4, 251, 0, 0), record(ME_CRC, h4, 252, 0, 0)})) ||
          !p.sendFrame(*abonents(flood)))
        return 3;
    }
    step[0] = 1;
    while (step[1].load() == 0) ::usleep(20000);
    return 0;
  });
  ASSERT_TRUE(waitWhileRunning([&] { return step[0].load() != 0; }, {&stranger}, 30000));
  for (int n : {1, 3}) {
    SCOPED_TRACE("host " + std::to_string(n));
    EXPECT_TRUE(waitPdexLog(dir(n), "abonent records from host 10.213.0.4 give host 10.213.0.4 a state of the CRC; "
                                    "they are dropped: the CRC runs on the CRC's host 10.213.0.1 alone",
                            30000))
        << log(n);
    EXPECT_EQ(0, probe(n, [&](const MapSnapshot& s) {
      return livingOf(s, h4) == static_cast<int>(kMapLocalCapacity) && !crcStateOf(s, h4);
    })) << log(n);
  }
  EXPECT_EQ(0u, board->members[3].lossEvents.load());
  step[1] = 1;
  EXPECT_EQ(0, stranger.waitExitCode(10000));
  ASSERT_NO_FATAL_FAILURE(nobodyIsCutOff());
}

namespace {

// Sends bytes as one UDP datagram whose IP source is `as`, whatever the caller's own address
// (a raw socket; the test's namespaces run as root).
bool sendAs(std::uint32_t as, std::uint32_t to, std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
  if (fd < 0) return false;
  std::vector<std::uint8_t> packet(sizeof(iphdr) + sizeof(udphdr) + bytes.size());
  iphdr ip{};
  ip.version = 4;
  ip.ihl = 5;
  ip.ttl = 64;
  ip.protocol = IPPROTO_UDP;
  ip.tot_len = htons(static_cast<std::uint16_t>(packet.size()));
  ip.saddr = as;
  ip.daddr = to;
  udphdr udp{};
  udp.source = htons(port);
  udp.dest = htons(port);
  udp.len = htons(static_cast<std::uint16_t>(sizeof(udphdr) + bytes.size()));
  std::memcpy(packet.data(), &ip, sizeof ip);
  std::memcpy(packet.data() + sizeof ip, &udp, sizeof udp);
  std::memcpy(packet.data() + sizeof ip + sizeof udp, bytes.data(), bytes.size());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = to;
  const bool sent = ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&address),
                             sizeof address) == static_cast<ssize_t>(packet.size());
  ::close(fd);
  return sent;
}

// An RTI message of `type` (the rest of its bytes filler) from local abonent `sender` to local
// abonent `to` of the receiving host.
std::unique_ptr<NetMsg> rtiOfType(std::uint8_t sender, std::uint8_t to, unsigned type) {
  constexpr std::uint32_t kSize = 40;
  std::unique_ptr<NetMsg> m(new NetMsg(kSize, NMT_RTI_MESSAGE));
  std::memset(m->getPayload(), 0, kSize);
  m->getPayload()[0] = static_cast<unsigned char>(type & 0xFF);
  m->getPayload()[1] = static_cast<unsigned char>(type >> 8);
  m->setRecipient(sender, to);
  m->setPayloadSize(kSize);
  return m;
}

}  // namespace

// A datagram from host 4 with the IP source of a peer: in the name of the CRC, a loss notice
// (4) or a GALT (126) for federate 2; in federate 2's name, a disconnect (2), a resign (16) or
// a time request (123) for the CRC. None of them reaches its abonent: they end a membership or
// move a federate's time, and the daemons take such only from the streams. An ordinary message
// in the name of another abonent of the CRC's host still arrives.
TEST_F(PeersHostsFlow, ADatagramEndsNoMembershipAndMovesNoTimeWhateverItsSourceAddress) {
  ASSERT_NO_FATAL_FAILURE(startFederation());
  const std::uint32_t h1 = MultiHost::addressWord(1), h2 = MultiHost::addressWord(2);
  const std::uint8_t crcLocal = static_cast<std::uint8_t>(board->crcLocal.load());
  const std::uint8_t local2 = static_cast<std::uint8_t>(board->members[2].local.load());
  ASSERT_NE(0, crcLocal);
  struct Row {
    const char* what;
    std::uint32_t as;  // the source address
    int to;            // the receiving host
    std::uint8_t sender, recipient;
    unsigned type;
    const char* line;  // what the receiving daemon writes when it drops it; none: it arrives
  };
  const std::string crcName = "in the name of the CRC (abonent 10.213.0.1:" + std::to_string(crcLocal) + ")";
  const std::string fromMember = "from abonent 10.213.0.2:" + std::to_string(local2) + " came as a datagram";
  const std::string crcLine = " " + crcName + " came as a datagram; it is dropped";
  const Row rows[] = {
      {"the CRC's loss notice to federate 2", h1, 2, crcLocal, local2, 4, "4"},
      {"the CRC's GALT to federate 2", h1, 2, crcLocal, local2, 126, "126"},
      {"federate 2's disconnect to the CRC", h2, 1, local2, crcLocal, 2, "2"},
      {"federate 2's resign to the CRC", h2, 1, local2, crcLocal, 16, "16"},
      {"federate 2's time request to the CRC", h2, 1, local2, crcLocal, 123, "123"},
      {"another abonent of the CRC's host to federate 2", h1, 2, 77, local2, 4, nullptr},
  };
  std::uint16_t sequence = 100;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::uint32_t before = board->members[2].fromPeers.load();
    const std::vector<std::uint8_t> datagram = asDatagram(*rtiOfType(row.sender, row.recipient, row.type), ++sequence);
    const std::uint32_t to = MultiHost::addressWord(row.to), as = row.as;
    Child sender = hosts.fork(kStranger, [&] { return sendAs(as, to, kUdpLowLatency, datagram) ? 0 : 1; });
    ASSERT_EQ(0, sender.waitExitCode(10000));
    if (!row.line) {
      EXPECT_TRUE(waitUntil([&] { return board->members[2].fromPeers.load() > before; }, 30000));
      continue;
    }
    const std::string line = "RTI message " + std::string(row.line) +
                             (row.as == h1 ? crcLine : " " + fromMember + "; it is dropped");
    EXPECT_TRUE(waitPdexLog(dir(row.to), line, 30000)) << line << "\n" << log(row.to);
  }
  EXPECT_EQ(0u, board->members[2].fromCrc.load());
  EXPECT_EQ(0u, board->crcTimeOrMembership.load());
  EXPECT_EQ(0u, board->members[2].lossEvents.load());
  ASSERT_NO_FATAL_FAILURE(nobodyIsCutOff());
}
