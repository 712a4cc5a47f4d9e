#pragma once
// Helpers of the address-map tests: a private home, settings, an event recorder, a raw view
// of the map file, and a barrier for processes.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/ScratchDir.h"
#include "transport/AddressMap.h"
#include "transport/AddressMapLayout.h"
#include "transport/SharedMemory.h"
#include "transport/TransportSettings.h"
#include "transport/TransportTypes.h"

namespace mtest {

// A private ZORV_HOME with the sweeper of the build and, when asked for, the stand-in daemon
// as bin/pdex. It becomes the process's ZORV_HOME.
class Home {
 public:
  explicit Home(bool withDaemon);
  const std::string& path() const { return m_dir.path(); }
  libtransport::TransportSettings settings() const;
  // Lines the stand-in daemon wrote ("start <pid>", "refused <code>").
  std::vector<std::string> launches() const;

 private:
  zorv::test::ScratchDir m_dir{"zorv-home"};
};

// This host is 127.0.0.1 for every map of the tests.
std::uint32_t ownAddress();

// Records what a map's signal thread and clean-up hand to the owning transport.
class Events : public libtransport::AddressMapOwner {
 public:
  void abonentHandler(const libtransport::sSignalData_t& event) override;
  std::vector<libtransport::sSignalData_t> all() const;
  // Waits until an event for local index `index` (or any index with -1) in `state` came.
  bool waitFor(int index, std::uint32_t state, int timeoutMs = 5000) const;
  std::size_t count(int index, std::uint32_t state) const;

 private:
  mutable std::mutex m_mutex;
  std::vector<libtransport::sSignalData_t> m_events;
};

// A map of this process, attached or created and registered (signal thread running).
std::unique_ptr<libtransport::AddressMap> registeredMap(std::uint32_t type, const libtransport::TransportSettings& settings,
                                                        libtransport::AddressMapOwner* owner = nullptr,
                                                        Logger* logger = nullptr, zorv::ResourceManager* texts = nullptr);

// A second mapping of /.zorv_map to look at or to set up states directly.
class MapView {
 public:
  MapView();
  ~MapView();
  bool ok() const { return m_file != nullptr; }
  libtransport::sMapHeader_t* header() const { return reinterpret_cast<libtransport::sMapHeader_t*>(m_file); }
  libtransport::sLocalEntry_t& local(std::uint32_t i) const;
  libtransport::sRemoteMapEntry_t& remote(std::uint32_t i) const;
  libtransport::sHostRecord_t& host(std::uint32_t i) const;
  std::uint32_t& federation(std::uint32_t h) const;

 private:
  libtransport::SharedMemory m_shm{nullptr, nullptr};
  unsigned char* m_file = nullptr;
};

bool mapFileExists();
bool shmFileExists(const std::string& name);

// Processes meet here: each arrives, then all go on together once `expected` have arrived.
struct Barrier {
  std::atomic<int> arrived{0};
  std::atomic<int> go{0};
  void arriveAndWait(int expected);
};

// Ends the daemon registered in entry 0 (the stand-in) and waits until it has gone.
void stopRegisteredDaemon();

}  // namespace mtest
