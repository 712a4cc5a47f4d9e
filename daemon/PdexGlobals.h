#pragma once
// The daemon's process-wide state: one daemon per process, every daemon thread reaches the
// others' objects through these. They are written at start-up before the threads that read
// them start, and at clean-up after those threads have stopped; the run flag is the one
// exception, written by any thread.
#include <atomic>
#include <cstdint>
#include <vector>

#include "daemon/WakeEvent.h"

class Logger;
namespace zorv {
class ConfigurationManager;
class ResourceManager;
}  // namespace zorv
namespace libtransport {
class AddressMap;
class RTITransport;
}  // namespace libtransport
namespace pdex {
class RUDistributor;
class BEDistributor;
class BEMDistributor;
class AbonentMsg;
class FedMsg;
class DaemonHost;
}  // namespace pdex

// Run flag of the main loop and of every daemon thread; any thread clears it to stop, which
// also wakes the threads that wait on its descriptor.
extern pdex::RunFlag bExecute;
// Set with bExecute cleared when the daemon stops because its host's last process left: what
// those processes gave it is still delivered before it goes.
extern std::atomic<bool> bLeftAlone;
// Set once at start-up when multicast is on and the base group was joined.
extern bool bUseMulticast;
// This host's IPv4 address, network byte order.
extern std::uint32_t myIP;
extern Logger* myLogger;
extern zorv::ResourceManager* myResMgr;
extern zorv::ConfigurationManager* pMyPDEXConfigurator;
extern libtransport::RTITransport* myTransport;
extern libtransport::AddressMap* AddressMapPointer;
extern pdex::RUDistributor* pdexRULlDistributor;
extern pdex::RUDistributor* pdexRUBulkDistributor;
extern pdex::BEDistributor* pdexBELlDistributor;
extern pdex::BEDistributor* pdexBEBulkDistributor;
extern pdex::BEMDistributor* pdexBEMDistributor;

namespace pdex {
// The daemon's view of its host (address map and local rings), through which the
// distributors and dispatchers reach them.
extern DaemonHost* g_host;
}  // namespace pdex
