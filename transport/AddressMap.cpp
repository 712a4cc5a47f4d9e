#include "transport/AddressMap.h"

#include "transport/TransportUtilities.h"
#include "zorv/strings/transport_strings.h"

namespace txt = zorv::txt::transport;

namespace libtransport {

AddressMap::AddressMap(RTITransportImpl* owner, const TransportSettings& settings, Logger* logger,
                       zorv::ResourceManager* resources)
    : m_shm(logger, resources), m_owner(owner), m_logger(logger), m_resources(resources), m_settings(settings) {
  m_ownID.host = TransportSettings::s_unOwnIP;
  m_ownID.local = 0;
  m_deadlockTimeout = settings.m_deadlockTimeout;
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&m_mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  m_keyCreated = pthread_key_create(&m_transactionKey, nullptr) == 0;
  logText(m_logger, "libtransport.AddressMap.AddressMap", Logger::SEVERITY_DEBUG, m_resources,
          txt::MAP_OWN_ADDRESS, addressToString(m_ownID.host).c_str());
}

AddressMap::~AddressMap() {
  if (m_keyCreated) pthread_key_delete(m_transactionKey);
  pthread_mutex_destroy(&m_mutex);
}

bool AddressMap::mapSections(void* file, std::size_t mappedSize) {
  auto* bytes = static_cast<unsigned char*>(file);
  if (!bytes || mappedSize < sizeof(sMapHeader_t)) return false;
  auto* header = reinterpret_cast<sMapHeader_t*>(bytes);
  // Capacities come from the file; trust them only as far as the file reaches.
  std::uint64_t local = sizeof(sMapHeader_t);
  std::uint64_t remote = local + std::uint64_t{header->localCapacity} * sizeof(sLocalEntry_t);
  std::uint64_t hosts = remote + std::uint64_t{header->remoteCapacity} * sizeof(sRemoteMapEntry_t);
  std::uint64_t federations = hosts + std::uint64_t{header->hostCapacity} * sizeof(sHostRecord_t);
  std::uint64_t end = federations + std::uint64_t{header->federationCapacity} * 4;
  if (end > header->totalSize || end > mappedSize || header->localCapacity > kMapLocalCapacity) return false;
  m_file = bytes;
  m_header = header;
  m_local = reinterpret_cast<sLocalEntry_t*>(bytes + local);
  m_remote = reinterpret_cast<sRemoteMapEntry_t*>(bytes + remote);
  m_hosts = reinterpret_cast<sHostRecord_t*>(bytes + hosts);
  m_federations = reinterpret_cast<std::uint32_t*>(bytes + federations);
  return true;
}

sLocalEntry_t* AddressMap::entry(std::uint32_t index) const {
  if (!m_header || !m_local || index >= m_header->localCapacity) return nullptr;
  return m_local + index;
}

}  // namespace libtransport
