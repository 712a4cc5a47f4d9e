#pragma once
// Helpers of the tests that run the pdex program itself: configuration files, the daemon's
// log files, a look at this host's address map, a process that stays an abonent of the
// host, and the listening state of a port.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/ConfigurationManager.h"
#include "runtime/Logger.h"
#include "transport/AddressMapLayout.h"
#include "transport/RTITransport.h"

namespace pdex::test {

// The build's home, where the real bin/pdex lies.
std::string buildHome();

// Everything every pdex log file in dir holds, oldest file first.
std::string pdexLogs(const std::string& dir);
bool waitPdexLog(const std::string& dir, const std::string& text, int timeoutMs);

// A copy of this host's address map, taken without its lock (good enough to poll).
struct MapSnapshot {
  bool present = false;
  std::vector<libtransport::sLocalEntry_t> local;
  std::vector<libtransport::sRemoteMapEntry_t> remote;  // records in use
  std::vector<std::uint32_t> hosts;                     // addresses in the host table
  std::uint32_t crcIndex = 0;

  static MapSnapshot take();
  // The process of the registered daemon (entry 0 in state 65), 0 when none.
  pid_t daemonPid() const;
  // Whether a remote record of host is in state (any living state with 0).
  bool hasRemote(std::uint32_t host, std::uint32_t state) const;
  bool hasHost(std::uint32_t host) const;
  std::string describe() const;
};

// Whether a TCP socket of this network namespace listens on port.
bool listening(std::uint16_t port);

// Runs in a process of its own (on a simulated host): goes to dir, takes pdex.cfg and
// lrc.cfg from there and ZORV_HOME from the build, starts the transport as an LRC (which
// starts the daemon when the host has none), writes dir/ready once it runs and stays an
// abonent until the file dir/stop appears or its parent dies. With a size it also reads its
// rings and keeps the number of messages of that many bytes in dir/received. 0 after a clean
// stop, 10 + the start's result otherwise.
int countingAbonent(const std::string& dir, std::uint32_t size);

// Runs in a process of its own on the sending host: as an LRC of dir's set-up, sends
// `messages` reliable messages of `size` bytes to every abonent in `to`, each on the
// low-latency queue. 0 when every send succeeded, 10 + the start's result, 1 otherwise.
int sendToAbonents(const std::string& dir, const std::vector<libtransport::sAbonentID_t>& to, std::uint32_t size,
                   int messages);

// A process of its own on a simulated host: an LRC-type abonent with the set-up of dir
// (pdex.cfg and lrc.cfg there, ZORV_HOME from the build), killed with its parent.
struct FederateEndpoint {
  explicit FederateEndpoint(const std::string& dir);
  // Starts the transport, connects and joins as federate of federation: 0, or 10 + the
  // start's result, 29 when connecting fails, 30 + the join's result.
  int join(std::uint32_t federate, std::uint32_t federation);
  // The next message within timeoutMs into buffer (grown as needed); false on time-out.
  bool receive(std::vector<std::uint8_t>& buffer, std::uint32_t& length, std::uint32_t& delivery, int timeoutMs);

  Logger logger;
  std::unique_ptr<zorv::ConfigurationManager> configuration;
  std::unique_ptr<libtransport::RTITransport> transport;
};

}  // namespace pdex::test
