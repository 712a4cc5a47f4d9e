/*
 * Defines the daemon's shared objects in their state before start-up: running, with no address, no
 * multicast and null pointers. Clean-up sets the pointers back to null, so code such as
 * PacketSender tests g_host before use.
 */
#include "daemon/PdexGlobals.h"

pdex::RunFlag bExecute{true};
std::atomic<bool> bLeftAlone{false};
bool bUseMulticast = false;
std::uint32_t myIP = 0;
Logger* myLogger = nullptr;
zorv::ResourceManager* myResMgr = nullptr;
zorv::ConfigurationManager* pMyPDEXConfigurator = nullptr;
libtransport::RTITransport* myTransport = nullptr;
libtransport::AddressMap* AddressMapPointer = nullptr;
pdex::RUDistributor* pdexRULlDistributor = nullptr;
pdex::RUDistributor* pdexRUBulkDistributor = nullptr;
pdex::BEDistributor* pdexBELlDistributor = nullptr;
pdex::BEDistributor* pdexBEBulkDistributor = nullptr;
pdex::BEMDistributor* pdexBEMDistributor = nullptr;

namespace pdex {
DaemonHost* g_host = nullptr;
}  // namespace pdex
