/*
 * Builds the surroundings of a transport test and looks into them from outside the transport under
 * test. Constructing a Home lays out a directory and points ZORV_HOME at it, so it has to come
 * before the children and abonents that are to use it. Processes report back in two ways: through
 * the shared map file, which the helpers poll for entry states, and through plain files in the
 * home that the daemon's helpers read and write. Abonent and receive() drive a transport inside
 * the calling process.
 */
#include "transport/tests/InterfaceTestSupport.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <sstream>

#include "transport/AddressMapLayout.h"
#include "transport/SharedMemory.h"
#include "transport/TransportTypes.h"

using namespace libtransport;

namespace itest {

namespace {
// Empty text gives no lines, and a final newline adds no empty one, so the size of the result is
// the number of lines written.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A mapping of the map file that lives as long as the object.
class MapFile {
 public:
  MapFile() {
    void* address = nullptr;
    // When attaching fails m_file stays null, which header() hands on as null and local() checks
    // for; the readers then answer as if nothing were registered.
    if (m_shm.attach("/.zorv_map", kMapFileSize, &address) == 0) m_file = static_cast<unsigned char*>(address);
  }
  ~MapFile() {
    if (m_file) m_shm.detach();
  }
  const sMapHeader_t* header() const { return reinterpret_cast<const sMapHeader_t*>(m_file); }
  const sLocalEntry_t* local(std::uint32_t i) const {
    if (!m_file || i >= kMapLocalCapacity) return nullptr;
    // The local entries lie directly behind the header, so entry i is i entries past it.
    return reinterpret_cast<const sLocalEntry_t*>(m_file + sizeof(sMapHeader_t)) + i;
  }

 private:
  SharedMemory m_shm{nullptr, nullptr};
  unsigned char* m_file = nullptr;
};

// Whether the local entry is in the state for that process: an entry left by a program that an
// earlier part of the test killed can still show the state until it is found dead.
bool registeredBy(std::uint32_t index, std::uint32_t state, pid_t pid) {
  // Mapped anew on each call, so a caller that polls also sees a map file that appears after its
  // wait began.
  MapFile map;
  const sLocalEntry_t* e = map.local(index);
  if (!e || __atomic_load_n(&e->state, __ATOMIC_ACQUIRE) != state) return false;
  // Either field may name the process: a match on claimer counts as much as one on pid.
  return __atomic_load_n(&e->pid, __ATOMIC_ACQUIRE) == pid || __atomic_load_n(&e->claimer, __ATOMIC_ACQUIRE) == pid;
}
}  // namespace

Home::Home(const std::string& lrcLines, bool withDaemon, const std::string& crcLines) {
  ::mkdir(m_dir.file("bin").c_str(), 0755);
  ::mkdir(m_dir.file("conf").c_str(), 0755);
  ::mkdir(m_dir.file("resources").c_str(), 0755);
  ::symlink(ZORV_TEST_HOME "/resources/strings", m_dir.file("resources/strings").c_str());
  ::symlink(ZORV_TEST_HOME "/bin/shmsweep", m_dir.file("bin/shmsweep").c_str());
  ::symlink(ZORV_TEST_HOME "/bin/crc", m_dir.file("bin/crc").c_str());
  if (withDaemon) ::symlink(ZORV_TEST_DAEMON, m_dir.file("bin/pdex").c_str());
  zorv::test::writeTextFile(m_dir.file("conf/pdex.cfg"),
                            "TRANSPORT.OWN_ADDRESS=127.0.0.1\nCRC.ADDRESS=127.0.0.1\nPDEX.LOG_LEVEL_FILE=ОТЛАДКА\n");
  // The caller's lines follow the default log level, here and in crc.cfg.
  zorv::test::writeTextFile(m_dir.file("conf/lrc.cfg"), "LRC.LOG_LEVEL_FILE=ОТЛАДКА\n" + lrcLines);
  zorv::test::writeTextFile(m_dir.file("conf/crc.cfg"), "CRC.LOG_LEVEL_FILE=ИНФОРМАЦИОННОЕ\n" + crcLines);
  ::setenv("ZORV_HOME", m_dir.path().c_str(), 1);
}

std::vector<std::string> Home::daemonFrames() const { return lines(zorv::test::readTextFile(file("daemon-frames"))); }

std::vector<std::string> Home::daemonLaunches() const {
  return lines(zorv::test::readTextFile(file("daemon-launches")));
}

bool Home::holdDaemon(bool hold) const {
  // Releasing reports false when there was no hold file to remove. When holding, an old
  // daemon-held is removed before daemon-hold is written; otherwise the answer to an earlier hold
  // would end the wait at once.
  if (!hold) return ::unlink(file("daemon-hold").c_str()) == 0;
  ::unlink(file("daemon-held").c_str());
  zorv::test::writeTextFile(file("daemon-hold"), "");
  return zorv::test::waitUntil([&] { return ::access(file("daemon-held").c_str(), F_OK) == 0; }, 30000);
}

zorv::test::Child Home::startCrc(bool echo) const {
  std::vector<std::string> args;
  if (echo) args.push_back("--echo");
  return startCrcWith(args);
}

zorv::test::Child Home::startCrcWith(const std::vector<std::string>& args) const {
  char cwd[4096] = {};
  if (!::getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  auto child = zorv::test::Child::spawn(ZORV_TEST_HOME "/bin/crc", args, {"ZORV_HOME=" + path()}, cwd);
  // The result of the wait is dropped: the child is returned even if it ended or did not register
  // within 10 seconds, so a test has to check registeredCrc() itself.
  zorv::test::waitUntil(
      [&] { return registeredBy(registeredCrc(), ME_CRC, child.pid()) || !child.running() || child.wait(0) != -1; },
      10000);
  return child;
}

zorv::test::Child Home::startDaemon() const {
  char cwd[4096] = {};
  if (!::getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  auto child = zorv::test::Child::spawn(ZORV_TEST_DAEMON, {}, {"ZORV_HOME=" + path()}, cwd);
  // The daemon is looked for in local entry 0, whereas the index of the CRC is taken from the map
  // header.
  zorv::test::waitUntil([&] { return registeredBy(0, ME_PDEX, child.pid()) || child.wait(0) != -1; }, 10000);
  return child;
}

Abonent::Abonent(const char* name, Logger::ZORV_PROGRAMM program)
    : logger(program, name), configuration(program, &logger, nullptr) {
  // The level is set after the configuration is read, so that debug stands whatever the files say,
  // and before the transport is built on both objects.
  configuration.read(true);
  logger.setLogLevelFile(Logger::SEVERITY_DEBUG);
  transport = std::make_unique<RTITransport>(&logger, &configuration);
}

// The transport was given pointers to the logger and the configuration, so it goes first, while
// both still exist.
Abonent::~Abonent() { transport.reset(); }

// Stops at the first failing step and undoes nothing; a caller may simply call it again, as a
// sender that met a busy map does.
std::uint32_t Abonent::joinAs(std::uint32_t federate, std::uint32_t federation) {
  std::uint32_t rc = transport->init(AT_LRC);
  if (rc != RC_SUCCESS) return rc;
  rc = transport->connected();
  if (rc != RC_SUCCESS) return rc;
  sFederateID_t identity;
  identity.federate = federate;
  identity.federation = federation;
  return transport->federateJoined(identity);
}

std::string Abonent::log() const { return zorv::test::readTextFile(std::string(logger.getName()) + ".log"); }

// The deadline is checked only after an attempt, so a timeoutMs of 0 still makes one pass and can
// be used to drain the rings.
std::uint32_t receive(RTITransport& transport, Received& out, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::uint32_t queue = 0;
    std::uint32_t rc = transport.waitForMessage(100000, queue);
    if (rc == RC_SUCCESS) {
      // A reused Received has shrunk to its last message, so it is widened again: after a 1-byte
      // message the buffer starts at 64 bytes.
      if (out.bytes.size() < 64) out.bytes.resize(64);
      for (;;) {
        std::uint32_t length = 0, needed = 0;
        rc = transport.getMessage(out.bytes.data(), static_cast<std::uint32_t>(out.bytes.size()), length,
                                  out.delivery, out.sender, queue, 1000000, needed);
        // The buffer grows to the size asked for and the read is repeated without waiting again.
        if (rc == RC_NO_ROOM) {
          out.bytes.resize(needed);
          continue;
        }
        if (rc == RC_SUCCESS) {
          out.bytes.resize(length);
          out.queueType = queue;
          return RC_SUCCESS;
        }
        // Other failures of getMessage are not returned: the wait starts over until the deadline,
        // and the caller sees RC_TIMEOUT.
        break;
      }
    } else if (rc != RC_TIMEOUT) {
      return rc;
    }
    if (std::chrono::steady_clock::now() >= deadline) return RC_TIMEOUT;
  }
}

std::uint32_t registeredCrc() {
  MapFile map;
  const sMapHeader_t* h = map.header();
  if (!h) return 0;
  const std::uint32_t crc = __atomic_load_n(&h->crcIndex, __ATOMIC_ACQUIRE);
  const sLocalEntry_t* e = map.local(crc);
  // Index 0 stands for no CRC, and the entry's own state must agree with the header, so an index
  // whose entry is in another state counts as none.
  return crc != 0 && e && __atomic_load_n(&e->state, __ATOMIC_ACQUIRE) == ME_CRC ? crc : 0;
}

std::uint32_t entryState(std::uint32_t index) {
  MapFile map;
  const sLocalEntry_t* e = map.local(index);
  return e ? __atomic_load_n(&e->state, __ATOMIC_ACQUIRE) : static_cast<std::uint32_t>(ME_FREE);
}

bool waitForEntryState(std::uint32_t index, std::uint32_t state, int timeoutMs) {
  // A map that cannot be attached reads as ME_FREE, so waiting for ME_FREE also succeeds then.
  return zorv::test::waitUntil([&] { return entryState(index) == state; }, timeoutMs);
}

std::vector<libtransport::sRemoteMapEntry_t> remoteMembers(std::uint32_t host, std::uint8_t count,
                                                           std::uint32_t firstFederate, std::uint32_t federation) {
  std::vector<libtransport::sRemoteMapEntry_t> out;
  // Locals start at 1 and federates run alongside: count 2 with firstFederate 4 gives local 1 as
  // federate 4 and local 2 as federate 5.
  for (std::uint8_t i = 1; i <= count; ++i) {
    libtransport::sRemoteMapEntry_t e{};
    e.id.host = host;
    e.id.local = i;
    e.state = libtransport::ME_FEDERATE_JOINED;
    e.federateId.federate = firstFederate + i - 1;
    e.federateId.federation = federation;
    out.push_back(e);
  }
  return out;
}

std::uint32_t streamSize(std::uint32_t index, std::uint32_t largest) {
  // The index is scrambled in wrapping 64-bit arithmetic, so neighbouring indexes give unrelated
  // sizes without any stored state.
  std::uint64_t x = index * 0x9E3779B97F4A7C15ull + 0x12345;
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  const double u = static_cast<double>(x % 1000003) / 1000002.0;
  // u runs from 0 to 1 inclusive and is used as an exponent: with largest 1000000, u = 0 gives 1,
  // u = 0.5 about 1000 and u = 1 about 1000000.
  const double size = std::exp(u * std::log(static_cast<double>(largest)));
  std::uint32_t n = static_cast<std::uint32_t>(size);
  // Rounding in exp and log can land just outside the range, so the result is held within 1 and
  // largest.
  return n < 1 ? 1 : n > largest ? largest : n;
}

}  // namespace itest
