/*
 * Watches a running daemon from outside through its log files, the shared address map and the
 * kernel's socket table, and supplies the processes that use the transport beside it. The
 * observers keep nothing between calls: each reads the present state afresh, so callers poll them
 * until a condition holds. The two abonent functions build their transport through Lrc and report
 * by exit code and by small files in their directory. FederateEndpoint does the same set-up as an
 * object, whose join has to succeed before receive is called. Both set-ups change the working
 * directory, the environment and the parent-death signal of the whole process, so each belongs in
 * a process of its own.
 */
#include "daemon/tests/PdexProcessSupport.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "runtime/ConfigurationManager.h"
#include <cstdlib>

#include "runtime/Logger.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"
#include "transport/RTITransport.h"
#include "transport/TransportUtilities.h"

namespace pdex::test {

using namespace libtransport;

// ZORV_FIGURES_HOME: figures run by hand against the programs of another build.
std::string buildHome() {
  // A variable that is set but empty counts as unset, so the compiled-in home is used.
  const char* other = std::getenv("ZORV_FIGURES_HOME");
  return other && *other ? other : ZORV_TEST_HOME;
}

// A directory that cannot be opened gives an empty string, the same as one without logs, so
// polling may begin before the first log exists.
std::string pdexLogs(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.rfind("pdex_", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0)
        names.push_back(name);
    }
    ::closedir(d);
  }
  // The names carry the start time, so their order is the order of the starts.
  std::sort(names.begin(), names.end());
  std::string all;
  for (const auto& n : names) all += zorv::test::readTextFile(dir + "/" + n);
  return all;
}

// Each poll reads all the logs again and searches the joined text, so a line left in dir by an
// earlier run satisfies the wait at once.
bool waitPdexLog(const std::string& dir, const std::string& text, int timeoutMs) {
  return zorv::test::waitUntil([&] { return pdexLogs(dir).find(text) != std::string::npos; }, timeoutMs);
}

// Every failure returns the default snapshot, with present false and empty tables, so callers need
// no separate error path.
MapSnapshot MapSnapshot::take() {
  MapSnapshot s;
  int fd = ::open("/dev/shm/.zorv_map", O_RDONLY);
  if (fd < 0) return s;
  // A map still being made can be shorter than its size: reading past the end would be a bus
  // error, so it counts as not there yet.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(kMapFileSize)) {
    ::close(fd);
    return s;
  }
  // The mapping outlives its descriptor, which is therefore closed before the result is checked.
  void* p = ::mmap(nullptr, kMapFileSize, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return s;
  const auto* base = static_cast<const unsigned char*>(p);
  const auto* header = reinterpret_cast<const sMapHeader_t*>(base);
  // The table offsets below are computed from the compile-time capacities, so a map whose header
  // states others would be read at the wrong places; it is reported as not present.
  if (header->totalSize == kMapFileSize && header->localCapacity == kMapLocalCapacity &&
      header->remoteCapacity == kMapRemoteCapacity && header->hostCapacity == kMapHostCapacity) {
    s.present = true;
    s.crcIndex = header->crcIndex;
    // The tables follow one another without gaps: header, local entries, remote entries, hosts.
    // Each pointer starts where the table before it ends.
    const auto* local = reinterpret_cast<const sLocalEntry_t*>(base + sizeof(sMapHeader_t));
    // Free entries are copied too, so that an index in the vector stays the slot number; daemonPid
    // relies on this for slot 0. The remote and host tables are compacted instead, and their
    // indexes mean nothing.
    s.local.assign(local, local + kMapLocalCapacity);
    const auto* remote = reinterpret_cast<const sRemoteMapEntry_t*>(local + kMapLocalCapacity);
    for (std::uint32_t i = 0; i < kMapRemoteCapacity; ++i)
      if (remote[i].state != ME_FREE) s.remote.push_back(remote[i]);
    const auto* hosts = reinterpret_cast<const sHostRecord_t*>(remote + kMapRemoteCapacity);
    for (std::uint32_t i = 0; i < kMapHostCapacity; ++i)
      if (hosts[i].address != 0) s.hosts.push_back(hosts[i].address);
  }
  ::munmap(p, kMapFileSize);
  return s;
}

pid_t MapSnapshot::daemonPid() const {
  if (local.empty() || local[0].state != ME_PDEX) return 0;
  return local[0].pid;
}

bool MapSnapshot::hasRemote(std::uint32_t host, std::uint32_t state) const {
  for (const auto& r : remote) {
    if (r.id.host != host) continue;
    // State 0 is a wildcard here, not a value to compare: any record of the host matches unless it
    // is dead, dead with its CRC, or removed.
    if (state == 0 ? (r.state != ME_DEAD && r.state != ME_CRC_DEAD && r.state != ME_REMOVED) : r.state == state)
      return true;
  }
  return false;
}

bool MapSnapshot::hasHost(std::uint32_t host) const {
  return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
}

std::string MapSnapshot::describe() const {
  if (!present) return "no address map";
  std::ostringstream out;
  out << "hosts:";
  for (auto h : hosts) out << ' ' << addressToString(h);
  out << "; local:";
  for (std::size_t i = 0; i < local.size(); ++i)
    if (local[i].state != ME_FREE) out << ' ' << i << '=' << local[i].state;
  out << "; remote:";
  for (const auto& r : remote) out << ' ' << addressToString(r.id.host) << '/' << unsigned(r.id.local) << '=' << r.state;
  return out.str();
}

bool listening(std::uint16_t port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  // The first line holds the column titles.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, localAddress, remoteAddress, state;
    fields >> slot >> localAddress >> remoteAddress >> state;
    const auto colon = localAddress.find(':');
    if (colon == std::string::npos || state != "0A") continue;
    // The kernel writes the port in hexadecimal after the colon: port 4000 appears as 0FA0, which
    // base 16 turns back into 4000. State 0A is a listening socket. This table covers IPv4 only.
    if (std::stoul(localAddress.substr(colon + 1), nullptr, 16) == port) return true;
  }
  return false;
}

namespace {

// An LRC of dir's set-up, in dir: logger, configuration and transport.
struct Lrc {
  explicit Lrc(const std::string& dir) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A failed change of directory does not end the construction; the callers must test ok before
    // they use the transport.
    ok = ::chdir(dir.c_str()) == 0;
    ::setenv("ZORV_HOME", ZORV_TEST_HOME, 1);
    ::setenv("PDEX_CONFIG", (dir + "/pdex.cfg").c_str(), 1);
    ::setenv("LRC_CONFIG", (dir + "/lrc.cfg").c_str(), 1);
    logger = std::make_unique<Logger>(Logger::PROGRAMM_LRC, nullptr);
    configuration = std::make_unique<zorv::ConfigurationManager>(Logger::PROGRAMM_LRC, logger.get(), nullptr);
    configuration->read(true);
    transport = std::make_unique<RTITransport>(logger.get(), configuration.get());
  }
  bool ok;
  // The order of these members matters: they are destroyed in reverse, so the transport goes
  // before the configuration and logger it was given as raw pointers.
  std::unique_ptr<Logger> logger;
  std::unique_ptr<zorv::ConfigurationManager> configuration;
  std::unique_ptr<RTITransport> transport;
};

bool stopped(const std::string& dir) { return ::access((dir + "/stop").c_str(), F_OK) == 0; }

}  // namespace

int countingAbonent(const std::string& dir, std::uint32_t size) {
  Lrc lrc(dir);
  if (!lrc.ok) return 2;
  const std::uint32_t rc = lrc.transport->init(AT_LRC);
  if (rc != 0) return 10 + static_cast<int>(rc);
  // Written only after init succeeded, so whoever waits for this file finds the abonent already
  // started.
  zorv::test::writeTextFile(dir + "/ready", "");
  std::vector<unsigned char> buffer(lrc.transport->getMaxLength(QD_INPUT, QT_LOW_LATENCY) + 1);
  int received = 0;
  while (!stopped(dir)) {
    std::uint32_t queue = 0;
    // The wait is bounded so that the loop returns to look for the stop file even when no message
    // comes.
    if (lrc.transport->waitForMessage(50000, queue) != 0) continue;
    std::uint32_t length = 0, delivery = 0, needed = 0;
    sAbonentID_t sender;
    if (lrc.transport->getMessage(buffer.data(), static_cast<std::uint32_t>(buffer.size()), length, delivery, sender,
                                  queue, 100000, needed) != 0)
      continue;
    // Messages are taken from the queue even with size 0, just not counted. The file holds the
    // running total and does not exist before the first match.
    if (size != 0 && length == size) zorv::test::writeTextFile(dir + "/received", std::to_string(++received));
  }
  return 0;
}

int sendToAbonents(const std::string& dir, const std::vector<sAbonentID_t>& to, std::uint32_t size, int messages) {
  Lrc lrc(dir);
  if (!lrc.ok) return 2;
  const std::uint32_t rc = lrc.transport->init(AT_LRC);
  if (rc != 0) return 10 + static_cast<int>(rc);
  std::vector<unsigned char> data(size, 0x5A);
  for (int i = 0; i < messages; ++i) {
    // The daemon's ring may be full while it waits for a slow peer: try again a while.
    std::uint32_t sent = 1;
    // Each message has its own 100 attempts. If the second of three uses them all up, the function
    // returns 1 with one message sent and the third never tried.
    for (int attempt = 0; attempt < 100 && sent != 0; ++attempt)
      sent = lrc.transport->putMessage(data.data(), size, to, DT_RELIABLE, QT_LOW_LATENCY, 200000);
    if (sent != 0) return 1;
  }
  return 0;
}

FederateEndpoint::FederateEndpoint(const std::string& dir) : logger(Logger::PROGRAMM_LRC, nullptr) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Leaves transport null, which join reports as 9.
  if (::chdir(dir.c_str()) != 0) return;
  ::setenv("ZORV_HOME", buildHome().c_str(), 1);
  ::setenv("PDEX_CONFIG", (dir + "/pdex.cfg").c_str(), 1);
  ::setenv("LRC_CONFIG", (dir + "/lrc.cfg").c_str(), 1);
  configuration.reset(new zorv::ConfigurationManager(Logger::PROGRAMM_LRC, &logger, nullptr));
  configuration->read(true);
  transport.reset(new libtransport::RTITransport(&logger, configuration.get()));
}

int FederateEndpoint::join(std::uint32_t federate, std::uint32_t federation) {
  if (!transport) return 9;
  const std::uint32_t rc = transport->init(libtransport::AT_LRC);
  if (rc != 0) return 10 + static_cast<int>(rc);
  if (transport->connected() != 0) return 29;
  libtransport::sFederateID_t id;
  id.federate = federate;
  id.federation = federation;
  const std::uint32_t joined = transport->federateJoined(id);
  return joined == 0 ? 0 : 30 + static_cast<int>(joined);
}

bool FederateEndpoint::receive(std::vector<std::uint8_t>& buffer, std::uint32_t& length, std::uint32_t& delivery,
                               int timeoutMs) {
  // The monotonic clock keeps a change of the system time from shortening or stretching the wait.
  auto now = [] {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  const double until = now() + timeoutMs / 1000.0;
  // The deadline is tested only between waits, so the call can return somewhat after it; a timeout
  // of 0 returns false without looking for a message.
  while (now() < until) {
    std::uint32_t queue = 0;
    if (transport->waitForMessage(100000, queue) != 0) continue;
    libtransport::sAbonentID_t sender;
    std::uint32_t needed = 0;
    const std::uint32_t rc = transport->getMessage(buffer.data(), static_cast<std::uint32_t>(buffer.size()), length,
                                                   delivery, sender, queue, 100000, needed);
    if (rc == 0) return true;
    // Result 5 means the buffer was too small: it grows to the reported size and the next pass
    // reads again. Other failures are simply retried until the deadline.
    if (rc == 5) buffer.resize(needed);
  }
  return false;
}

}  // namespace pdex::test
