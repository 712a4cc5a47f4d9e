#pragma once
// Helpers of the LRC tests: a scripted central component in a process of its own, a
// federate ambassador that counts what it is told, and a look at the process's threads.
#include <RTI/NullFederateAmbassador.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "tests/support/Process.h"
#include "transport/TransportTypes.h"

namespace itest {
class Home;
}

namespace ltest {

// A private home (itest::Home) whose bin/pdex is the real daemon, started on demand.
std::unique_ptr<itest::Home> makeHome(const std::string& lrcLines);

// What the scripted CRC does and saw; lives in memory shared with its process.
struct CrcBoard {
  // Behaviour, set by the test.
  std::atomic<std::uint32_t> connectCode{0};
  std::atomic<std::uint32_t> capabilities{1};
  std::atomic<int> silent{0};        // answers nothing
  std::atomic<int> staleFirst{0};    // sends a reply with an old tag before the right one
  std::atomic<int> replyType{5};     // the type of the connect answer: 5, or 14
  // Actions, taken once when set (the process clears them).
  std::atomic<int> sendLostToLast{0};         // a 4 to the last connected abonent, then marks it lost
  std::atomic<int> sendLostOnly{0};           // a 4 to the last connected abonent, nothing else
  std::atomic<int> markNeighbourLost{0};      // marks the abonent below lost in the address map
  std::atomic<std::uint32_t> neighbourHost{0};
  std::atomic<std::uint32_t> neighbourLocal{0};
  std::atomic<int> stop{0};
  // Observations.
  std::atomic<int> ready{0};
  std::atomic<int> actionsDone{0};
  std::atomic<unsigned> connects{0};
  std::atomic<unsigned> disconnects{0};
  std::atomic<unsigned> heartbeats{0};
  std::atomic<unsigned> others{0};
  std::atomic<unsigned> lastOtherType{0};
  std::atomic<std::uint32_t> heartbeatFederate{0};
  std::atomic<std::uint32_t> heartbeatFederation{0};
  std::atomic<std::uint32_t> heartbeatQueue{99};
  std::atomic<std::uint64_t> heartbeatAtUs[16]{};
  std::atomic<std::uint32_t> lastHost{0};
  std::atomic<std::uint32_t> lastLocal{0};
};

// A process that registers as the host's CRC and follows the board.
class FakeCrc {
 public:
  FakeCrc();
  ~FakeCrc();
  CrcBoard* board() const { return m_board; }
  // Sets an action flag and waits until the process has taken it.
  bool act(std::atomic<int> CrcBoard::*action, int timeoutMs = 5000);
  void kill();

 private:
  CrcBoard* m_board;
  zorv::test::Child m_child;
};

// Counts the callbacks of the federate ambassador; may throw from connectionLost.
class CountingAmbassador : public rti1516e::NullFederateAmbassador {
 public:
  void connectionLost(std::wstring const& faultDescription) override;
  std::wstring lastFault() const;
  std::atomic<int> lost{0};
  // 0 nothing, 1 FederateInternalError, 2 std::runtime_error.
  std::atomic<int> throwKind{0};

 private:
  mutable std::mutex m_lock;
  std::wstring m_lastFault;
};

// Threads of this process (from /proc/self/task). The first call lets a sanitizer start its own
// thread first, so that counts taken before and after the code under test compare.
int threadCount();
// Names in /dev/shm of this mount namespace.
std::string shmListing();
// The LRC log files of the working directory, joined.
std::string lrcLogs();

}  // namespace ltest
