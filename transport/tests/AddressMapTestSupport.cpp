/*
 * Builds the surroundings in which the address-map tests run and lets them look at the shared file
 * from outside. A Home lays out links in its scratch directory and points ZORV_HOME there, and its
 * settings go into registeredMap, which takes a map through both connect steps. What that map
 * reports to an Events owner is kept under a mutex, so a test can poll while another thread
 * records. MapView attaches the same shared memory separately and finds each table by offset;
 * stopRegisteredDaemon uses it to learn which process to end.
 */
#include "transport/tests/AddressMapTestSupport.h"

#include <arpa/inet.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "tests/support/Process.h"

using namespace libtransport;

namespace mtest {

Home::Home(bool withDaemon) {
  ::mkdir(m_dir.file("bin").c_str(), 0755);
  ::mkdir(m_dir.file("resources").c_str(), 0755);
  ::symlink(ZORV_TEST_HOME "/resources/strings", m_dir.file("resources/strings").c_str());
  ::symlink(ZORV_TEST_HOME "/bin/shmsweep", m_dir.file("bin/shmsweep").c_str());
  if (withDaemon) ::symlink(ZORV_TEST_PLACEHOLDER_PDEX, m_dir.file("bin/pdex").c_str());
  ::setenv("ZORV_HOME", m_dir.path().c_str(), 1);
}

TransportSettings Home::settings() const {
  TransportSettings s;
  s.m_zorvHome = path();
  // The own address is a static member, so this call sets it for every TransportSettings in the
  // process, not just for the copy returned.
  TransportSettings::s_unOwnIP = ownAddress();
  return s;
}

std::vector<std::string> Home::launches() const {
  std::vector<std::string> lines;
  std::istringstream in(zorv::test::readTextFile(m_dir.file("launches")));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::uint32_t ownAddress() {
  std::uint32_t address = 0;
  // inet_pton writes network byte order: the bytes in memory are 7f 00 00 01, which a
  // little-endian host reads as 0x0100007f.
  inet_pton(AF_INET, "127.0.0.1", &address);
  return address;
}

void Events::abonentHandler(const sSignalData_t& event) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_events.push_back(event);
}

std::vector<sSignalData_t> Events::all() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_events;
}

std::size_t Events::count(int index, std::uint32_t state) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::size_t n = 0;
  for (const auto& e : m_events)
    if (e.state == state && (index < 0 || e.abonent.local == index)) ++n;
  return n;
}

// Each poll takes the lock only inside count, so events can arrive between polls. An event
// recorded before the call also satisfies the wait.
bool Events::waitFor(int index, std::uint32_t state, int timeoutMs) const {
  return zorv::test::waitUntil([&] { return count(index, state) > 0; }, timeoutMs);
}

std::unique_ptr<AddressMap> registeredMap(std::uint32_t type, const TransportSettings& settings,
                                          AddressMapOwner* owner, Logger* logger, zorv::ResourceManager* texts) {
  auto map = std::make_unique<AddressMap>(owner, settings, logger, texts);
  if (map->connect_begin(type) != 0) return nullptr;
  if (map->connect_complete() != 0) return nullptr;
  return map;
}

MapView::MapView() {
  void* address = nullptr;
  // If attaching fails, m_file stays null. The accessors do not check it, so ask ok() first.
  if (m_shm.attach(AddressMap::kMapName, kMapFileSize, &address) == 0) m_file = static_cast<unsigned char*>(address);
}

MapView::~MapView() {
  if (m_file) m_shm.detach();
}

sLocalEntry_t& MapView::local(std::uint32_t i) const {
  return reinterpret_cast<sLocalEntry_t*>(m_file + sizeof(sMapHeader_t))[i];
}

sRemoteMapEntry_t& MapView::remote(std::uint32_t i) const {
  return reinterpret_cast<sRemoteMapEntry_t*>(m_file + sizeof(sMapHeader_t) +
                                              kMapLocalCapacity * sizeof(sLocalEntry_t))[i];
}

sHostRecord_t& MapView::host(std::uint32_t i) const {
  return reinterpret_cast<sHostRecord_t*>(m_file + sizeof(sMapHeader_t) + kMapLocalCapacity * sizeof(sLocalEntry_t) +
                                          kMapRemoteCapacity * sizeof(sRemoteMapEntry_t))[i];
}

// Found from the end of the file, unlike the other tables: entry 0 lies kMapFederationCapacity * 4
// bytes before the end.
std::uint32_t& MapView::federation(std::uint32_t h) const {
  return reinterpret_cast<std::uint32_t*>(m_file + kMapFileSize - kMapFederationCapacity * 4)[h];
}

bool shmFileExists(const std::string& name) {
  struct stat st;
  return ::stat(("/dev/shm" + name).c_str(), &st) == 0;
}

bool mapFileExists() { return shmFileExists(AddressMap::kMapName); }

void Barrier::arriveAndWait(int expected) {
  // fetch_add returns the old count, so with three expected the third arrival sees 2 + 1 and opens
  // the gate. Nothing resets go, so a Barrier serves one meeting.
  if (arrived.fetch_add(1) + 1 == expected) go.store(1);
  while (go.load() == 0) sched_yield();
}

void stopRegisteredDaemon() {
  pid_t daemon = 0;
  {
    MapView view;
    if (!view.ok()) return;
    daemon = view.local(0).pid ? view.local(0).pid : view.local(0).claimer;
    if (daemon <= 0) daemon = view.header()->launchedDaemon;
  }
  // kill with 0 or a negative pid would signal a whole group, and entry 0 may name the calling
  // process itself.
  if (daemon <= 0 || daemon == getpid()) return;
  ::kill(daemon, SIGTERM);
  if (!zorv::test::waitUntil([&] { return !zorv::test::processAlive(daemon); }, 5000)) ::kill(daemon, SIGKILL);
}

}  // namespace mtest
