// Transport benchmark: two processes of one host exchange messages through the transport
// interface (by abonent id, low-latency ring, reliable) and, as the baseline measured in the
// same run, through a Unix-domain stream socket pair. For 64 B, 1 KiB and 64 KiB it prints
// the median one-way latency of a ping-pong and the messages per second of a one-way stream,
// each next to the socket's figure and as a ratio.
//
//   transport_bench [--quick] [--sizes 64,1024,...] [--idle-wait-us N]
//
// Run it in private namespaces (bench/run does): it makes its own home, starts the CRC
// stand-in and uses /dev/shm.
#include <ftw.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/ConfigurationManager.h"
#include "runtime/Logger.h"
#include "transport/RTITransport.h"

using namespace libtransport;

namespace {

constexpr std::uint32_t kTimeout = 1000000;
constexpr int kStreamRounds = 3;

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

bool writeAll(int fd, const void* data, std::size_t n) {
  auto* p = static_cast<const char*>(data);
  while (n) {
    ssize_t w = write(fd, p, n);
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
    ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// The socket baseline frames each message with its 4-byte length; the reader reads as much
// as the socket holds and takes the frames out of its buffer, as a tuned reader would.
class FrameReader {
 public:
  explicit FrameReader(int fd) : m_fd(fd), m_buffer(1 << 20) {}
  // Length of the next frame, its bytes at data(); 0 on failure.
  std::uint32_t next() {
    m_start += m_current;
    m_current = 0;
    std::uint32_t length = 0;
    if (!fill(4)) return 0;
    std::memcpy(&length, &m_buffer[m_start], 4);
    if (!fill(4 + length)) return 0;
    m_data = &m_buffer[m_start + 4];
    m_current = 4 + length;
    return length;
  }
  const char* data() const { return m_data; }

 private:
  bool fill(std::size_t need) {
    if (m_end - m_start >= need) return true;
    if (m_start > 0) {
      std::memmove(&m_buffer[0], &m_buffer[m_start], m_end - m_start);
      m_end -= m_start;
      m_start = 0;
    }
    if (need > m_buffer.size()) m_buffer.resize(need);
    while (m_end < need) {
      ssize_t r = read(m_fd, &m_buffer[m_end], m_buffer.size() - m_end);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      m_end += static_cast<std::size_t>(r);
    }
    return true;
  }

  int m_fd;
  std::vector<char> m_buffer;
  std::size_t m_start = 0, m_end = 0, m_current = 0;
  const char* m_data = nullptr;
};

bool writeFrame(int fd, const char* data, std::uint32_t length) {
  iovec parts[2] = {{&length, 4}, {const_cast<char*>(data), length}};
  std::size_t total = 4 + length;
  ssize_t w = writev(fd, parts, 2);
  if (w == static_cast<ssize_t>(total)) return true;
  if (w < 0) return false;
  // A partial write: the rest goes plainly.
  std::vector<char> whole(total);
  std::memcpy(whole.data(), &length, 4);
  std::memcpy(whole.data() + 4, data, length);
  return writeAll(fd, whole.data() + w, total - static_cast<std::size_t>(w));
}

// One process's transport.
struct Peer {
  Peer() : logger(Logger::PROGRAMM_LRC, "bench"), configuration(Logger::PROGRAMM_LRC, &logger, nullptr) {
    configuration.read(true);
    transport = std::make_unique<RTITransport>(&logger, &configuration);
  }
  Logger logger;
  zorv::ConfigurationManager configuration;
  std::unique_ptr<RTITransport> transport;
  std::vector<char> buffer = std::vector<char>(1 << 20);

  bool receive(std::uint32_t& length, sAbonentID_t& sender) {
    for (;;) {
      std::uint32_t queue = 0;
      std::uint32_t rc = transport->waitForMessage(kTimeout, queue);
      if (rc == RC_TIMEOUT) continue;
      if (rc != RC_SUCCESS) return false;
      std::uint32_t delivery = 0, needed = 0;
      rc = transport->getMessage(buffer.data(), static_cast<std::uint32_t>(buffer.size()), length, delivery, sender,
                                 queue, kTimeout, needed);
      if (rc == RC_SUCCESS) return true;
      if (rc == RC_NO_ROOM) buffer.resize(needed);
    }
  }
  bool send(const char* data, std::uint32_t length, const sAbonentID_t& to) {
    for (;;) {
      std::uint32_t rc = transport->putMessage(data, length, to, DT_RELIABLE, QT_LOW_LATENCY, kTimeout);
      if (rc == RC_SUCCESS) return true;
      if (rc != RC_TIMEOUT && rc != RC_NO_ROOM) return false;
    }
  }
};

enum Op : std::uint32_t { TRANSPORT_PING = 1, TRANSPORT_STREAM, SOCKET_PING, SOCKET_STREAM, IDLE, QUIT };

// The wait of a federate's input thread: the longest step, woken when it is to stop
// (--idle-wait-us sets another, e.g. the 1000 us an input thread waited before).
std::uint32_t gFederateWaitUs = 1000000;
constexpr double kIdleSeconds = 3.0;

// utime + stime of a process, all its threads, in clock ticks; -1 when it cannot be read.
long cpuTicks(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = std::fopen(path, "r");
  if (!f) return -1;
  char line[1024] = {};
  const std::size_t n = std::fread(line, 1, sizeof line - 1, f);
  std::fclose(f);
  const char* close = std::strrchr(line, ')');
  if (n == 0 || !close) return -1;
  // After the name: state, then 10 more fields, then utime and stime.
  long utime = 0, stime = 0;
  if (std::sscanf(close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime) != 2) return -1;
  return utime + stime;
}
struct Command {
  std::uint32_t op, size, count;
};

int peerMain(int control, int data) {
  Peer peer;
  std::uint32_t rc = peer.transport->init(AT_LRC);
  if (rc != RC_SUCCESS) {
    std::fprintf(stderr, "peer: transport start failed with %u\n", rc);
    return 1;
  }
  unsigned char id[5];
  peer.transport->whoAmI().encode(id, 5);
  if (!writeAll(control, id, 5)) return 1;
  FrameReader frames(data);
  Command c{};
  while (readAll(control, &c, sizeof c) && c.op != QUIT) {
    std::uint32_t length = 0;
    sAbonentID_t sender;
    bool ok = true;
    switch (c.op) {
      case TRANSPORT_PING:
        for (std::uint32_t i = 0; i < c.count && ok; ++i)
          ok = peer.receive(length, sender) && peer.send(peer.buffer.data(), length, sender);
        break;
      case TRANSPORT_STREAM:
        for (std::uint32_t i = 0; i < c.count && ok; ++i) ok = peer.receive(length, sender);
        if (ok) ok = peer.send("k", 1, sender);
        break;
      case SOCKET_PING:
        for (std::uint32_t i = 0; i < c.count && ok; ++i) {
          length = frames.next();
          ok = length == c.size && writeFrame(data, frames.data(), length);
        }
        break;
      case SOCKET_STREAM:
        for (std::uint32_t i = 0; i < c.count && ok; ++i) ok = frames.next() == c.size;
        if (ok) ok = writeAll(data, "k", 1);
        break;
      case IDLE:
        // Nothing comes for a while; the process waits as a federate's input thread does.
        for (;;) {
          std::uint32_t queue = 0;
          const std::uint32_t rc = peer.transport->waitForMessage(gFederateWaitUs, queue);
          if (rc == RC_TIMEOUT) continue;
          std::uint32_t delivery = 0, needed = 0;
          ok = rc == RC_SUCCESS &&
               peer.transport->getMessage(peer.buffer.data(), static_cast<std::uint32_t>(peer.buffer.size()), length,
                                          delivery, sender, queue, kTimeout, needed) == RC_SUCCESS;
          break;
        }
        if (ok) ok = peer.send("k", 1, sender);
        break;
    }
    if (!ok) {
      std::fprintf(stderr, "peer: operation %u failed\n", c.op);
      return 1;
    }
  }
  return 0;
}

double median(std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Figures {
  double latencyUs = 0;
  double perSecond = 0;
};

int driverMain(int control, int data, bool quick, const std::vector<std::uint32_t>& sizes, pid_t peerPid) {
  Peer me;
  std::uint32_t rc = me.transport->init(AT_LRC);
  if (rc != RC_SUCCESS) {
    std::fprintf(stderr, "driver: transport start failed with %u\n", rc);
    return 1;
  }
  unsigned char encoded[5];
  if (!readAll(control, encoded, 5)) return 1;
  sAbonentID_t peer;
  peer.decode(encoded, 5);
  FrameReader frames(data);

  std::printf("Transport benchmark: two processes, low-latency ring by abonent id, reliable;\n"
              "baseline: Unix-domain stream socket pair, measured in the same run.\n\n");
  std::printf("%8s | %12s %12s %7s | %14s %14s %7s\n", "size", "latency us", "socket us", "ratio", "transport msg/s",
              "socket msg/s", "ratio");
  for (std::uint32_t size : sizes) {
    const std::uint32_t pings = (size > 4096 ? 5000 : 20000) / (quick ? 10 : 1);
    const std::uint32_t stream = (size > 4096 ? 20000 : 200000) / (quick ? 10 : 1);
    const std::uint32_t warm = pings / 10;
    std::vector<char> message(size, 'x');
    Figures transport, socket;
    std::vector<double> rtt;

    // Ping-pong through the transport.
    Command c{TRANSPORT_PING, size, warm + pings};
    writeAll(control, &c, sizeof c);
    std::uint32_t length = 0;
    sAbonentID_t sender;
    for (std::uint32_t i = 0; i < warm + pings; ++i) {
      const double t0 = now();
      if (!me.send(message.data(), size, peer) || !me.receive(length, sender) || length != size) return 1;
      if (i >= warm) rtt.push_back(now() - t0);
    }
    transport.latencyUs = median(rtt) / 2 * 1e6;

    // Ping-pong through the socket.
    rtt.clear();
    c = Command{SOCKET_PING, size, warm + pings};
    writeAll(control, &c, sizeof c);
    for (std::uint32_t i = 0; i < warm + pings; ++i) {
      const double t0 = now();
      if (!writeFrame(data, message.data(), size) || frames.next() != size) return 1;
      if (i >= warm) rtt.push_back(now() - t0);
    }
    socket.latencyUs = median(rtt) / 2 * 1e6;

    // One-way streams, until the receiver's acknowledgement of the last message; the median
    // of a few rounds of each, taken in turns.
    std::vector<double> transportRates, socketRates;
    for (int round = 0; round < kStreamRounds; ++round) {
      c = Command{TRANSPORT_STREAM, size, stream};
      writeAll(control, &c, sizeof c);
      double t0 = now();
      for (std::uint32_t i = 0; i < stream; ++i)
        if (!me.send(message.data(), size, peer)) return 1;
      if (!me.receive(length, sender)) return 1;
      transportRates.push_back(stream / (now() - t0));

      c = Command{SOCKET_STREAM, size, stream};
      writeAll(control, &c, sizeof c);
      t0 = now();
      for (std::uint32_t i = 0; i < stream; ++i)
        if (!writeFrame(data, message.data(), size)) return 1;
      char ack = 0;
      if (!readAll(data, &ack, 1)) return 1;
      socketRates.push_back(stream / (now() - t0));
    }
    transport.perSecond = median(transportRates);
    socket.perSecond = median(socketRates);

    std::printf("%8u | %12.2f %12.2f %7.2f | %14.0f %14.0f %7.2f\n", size, transport.latencyUs, socket.latencyUs,
                transport.latencyUs / socket.latencyUs, transport.perSecond, socket.perSecond,
                transport.perSecond / socket.perSecond);
    std::fflush(stdout);
  }
  std::printf("\nlatency ratio = transport / socket (aim: at most 1); throughput ratio = transport / socket\n"
              "(aim: at least 2 for small messages).\n");

  // The other process waits for a while with nothing coming.
  Command idle{IDLE, 0, 0};
  writeAll(control, &idle, sizeof idle);
  usleep(100000);
  const long before = cpuTicks(peerPid);
  usleep(static_cast<useconds_t>(kIdleSeconds * 1e6));
  const long after = cpuTicks(peerPid);
  std::uint32_t length = 0;
  sAbonentID_t sender;
  if (!me.send("x", 1, peer) || !me.receive(length, sender)) return 1;
  if (before >= 0 && after >= 0)
    std::printf("\nIdle for %.0f s, waiting in steps of %u us as a federate's input thread does: %.1f clock ticks\n"
                "of CPU per second (%ld a second; aim: at most 1).\n",
                kIdleSeconds, gFederateWaitUs, (after - before) / kIdleSeconds, sysconf(_SC_CLK_TCK));
  Command quit{QUIT, 0, 0};
  writeAll(control, &quit, sizeof quit);
  return 0;
}

// A private home: the build's sweeper, CRC stand-in and string files, and configuration for
// this host alone with quiet logs.
std::string makeHome() {
  char pattern[] = "/tmp/zorv-bench-XXXXXX";
  if (!mkdtemp(pattern)) return "";
  const std::string home = pattern;
  mkdir((home + "/bin").c_str(), 0755);
  mkdir((home + "/conf").c_str(), 0755);
  mkdir((home + "/resources").c_str(), 0755);
  if (symlink(ZORV_BENCH_HOME "/resources/strings", (home + "/resources/strings").c_str()) != 0 ||
      symlink(ZORV_BENCH_HOME "/bin/shmsweep", (home + "/bin/shmsweep").c_str()) != 0 ||
      symlink(ZORV_BENCH_HOME "/bin/crc", (home + "/bin/crc").c_str()) != 0)
    return "";
  auto write = [](const std::string& path, const char* text) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return;
    std::fputs(text, f);
    std::fclose(f);
  };
  write(home + "/conf/pdex.cfg", "TRANSPORT.OWN_ADDRESS=127.0.0.1\nCRC.ADDRESS=127.0.0.1\n");
  write(home + "/conf/lrc.cfg",
        "LRC.LOG_LEVEL_FILE=НЕ_ВЫВОДИТЬ\nLRC.LOG_LEVEL_CONSOLE=НЕ_ВЫВОДИТЬ\nLRC.TRANSPORT_KILL_SLOW_READERS=НЕТ\n");
  write(home + "/conf/crc.cfg", "CRC.LOG_LEVEL_FILE=НЕ_ВЫВОДИТЬ\nCRC.LOG_LEVEL_CONSOLE=НЕ_ВЫВОДИТЬ\n");
  setenv("ZORV_HOME", home.c_str(), 1);
  return home;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  std::vector<std::uint32_t> sizes{64, 1024, 65536};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[i], "--sizes") == 0 && i + 1 < argc) {
      sizes.clear();
      for (char* p = argv[++i]; *p;) {
        const unsigned long size = std::strtoul(p, &p, 10);
        if (size == 0 || size > (1u << 20)) {
          std::fprintf(stderr, "sizes are 1 to 1048576 bytes\n");
          return 2;
        }
        sizes.push_back(static_cast<std::uint32_t>(size));
        if (*p == ',') ++p;
        else if (*p) return 2;
      }
    } else if (std::strcmp(argv[i], "--idle-wait-us") == 0 && i + 1 < argc) {
      gFederateWaitUs = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
      if (gFederateWaitUs == 0 || gFederateWaitUs > 1000000) return 2;
    } else {
      std::fprintf(stderr, "usage: transport_bench [--quick] [--sizes 64,1024,...] [--idle-wait-us N]\n");
      return 2;
    }
  }
  const std::string home = makeHome();
  if (home.empty()) {
    std::fprintf(stderr, "cannot make a home under /tmp\n");
    return 1;
  }
  // Logs of the processes go to the home, not to the caller's directory.
  if (chdir(home.c_str()) != 0) return 1;
  int control[2], data[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, control) != 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, data) != 0) return 1;

  const pid_t crc = fork();
  if (crc == 0) {
    execl((home + "/bin/crc").c_str(), "crc", static_cast<char*>(nullptr));
    _exit(127);
  }
  const pid_t peer = fork();
  if (peer == 0) {
    close(control[0]);
    close(data[0]);
    _exit(peerMain(control[1], data[1]));
  }
  close(control[1]);
  close(data[1]);
  int rc = driverMain(control[0], data[0], quick, sizes, peer);
  close(control[0]);
  close(data[0]);
  int status = 0;
  waitpid(peer, &status, 0);
  kill(crc, SIGTERM);
  waitpid(crc, nullptr, 0);
  nftw(home.c_str(), [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
       FTW_DEPTH | FTW_PHYS);
  return rc != 0 ? rc : (WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}
