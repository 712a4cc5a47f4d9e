/*
 * Answers the daemon's host calls from two borrowed objects, the address map and the transport's
 * rings. Nearly every method is one forwarded call whose result code goes back unchanged, so
 * errors are neither translated nor logged here. The object keeps no state besides the two
 * pointers. Logic of its own is found only in the CRC scan, the fallback length, the check across
 * three queues and the decision to leave.
 */
#include "daemon/TransportHost.h"

#include "transport/AddressMap.h"
#include "transport/RTITransport.h"

namespace pdex {

using namespace libtransport;

namespace {
// What a ring takes when the transport cannot tell: one ring's full size.
constexpr std::uint32_t kDefaultMaxLength = 0x100064;
}  // namespace

// Both pointers are stored unchecked and used by later calls without a null test, so transport and
// map must be valid and outlive this object.
TransportHost::TransportHost(RTITransport* transport, AddressMap* map) : m_transport(transport), m_map(map) {}

std::uint32_t TransportHost::addHost(std::uint32_t address) { return m_map->addHost(address); }

std::uint32_t TransportHost::removeHost(std::uint32_t address) { return m_map->removeHost(address); }

// The list pointers of this and the next queries are dereferenced at once to fit the map's
// reference parameters; a caller must not pass null to say it wants no list.
std::uint32_t TransportHost::getHosts(std::vector<std::uint32_t>* addresses) { return m_map->getHosts(*addresses); }

std::uint32_t TransportHost::getAllAbonents(std::vector<sRemoteMapEntry_t>* entries) {
  return m_map->getAllAbonents(*entries);
}

std::uint32_t TransportHost::getLocalAbonents(std::vector<sRemoteMapEntry_t>* entries) {
  return m_map->getLocalAbonents(*entries);
}

std::uint32_t TransportHost::getFederations(std::vector<std::uint32_t>* handles) {
  return m_map->getFederations(*handles);
}

std::uint32_t TransportHost::modifyRemoteAbonents(const std::vector<sRemoteMapEntry_t>& entries) {
  return m_map->modifyRemoteAbonents(entries);
}

std::uint32_t TransportHost::setState(const sAbonentID_t& id, std::uint32_t state) { return m_map->setState(id, state); }

std::uint32_t TransportHost::addFederation(std::uint32_t handle) { return m_map->addFederation(handle); }

std::uint32_t TransportHost::removeFederation(std::uint32_t handle) { return m_map->removeFederation(handle); }

// Stops at the first match, so only a miss costs all 255 lookups. The answer can be out of date as
// soon as it is returned.
bool TransportHost::isCRCRegistered() {
  // A registered CRC holds one of the entries 1 to 255 in state 66; read without a
  // transaction, like the other quick looks at single entries.
  for (std::uint32_t i = 1; i < 256; ++i)
    if (m_map->getLocalState(i) == ME_CRC) return true;
  return false;
}

// Asked of the map on each call and not cached here.
std::uint32_t TransportHost::getOwnAddress() { return m_map->getOwnID().host; }

void TransportHost::updateNetSentStats(std::uint32_t length, std::uint32_t queueType, std::uint32_t delivery) {
  m_map->updateNetSentStats(length, queueType, delivery);
}

void TransportHost::updateNetRecvStats(std::uint32_t length, std::uint32_t queueType, std::uint32_t delivery) {
  m_map->updateNetRecvStats(length, queueType, delivery);
}

// recipients must not be null, since it is dereferenced before the transport sees it.
std::uint32_t TransportHost::putMessage(const void* data, std::uint32_t length,
                                        const std::vector<sAbonentID_t>* recipients, eDeliveryType_t delivery,
                                        eQueueType_t queue, std::uint32_t timeoutUs, const sAbonentID_t& sender) {
  return m_transport->putMessage(data, length, *recipients, delivery, queue, timeoutUs, sender);
}

// Asks about the low-latency input ring only. An answer of 0 means the size is unknown and is
// replaced by the default, so callers can size a buffer from the result without testing for 0.
std::uint32_t TransportHost::getMaxLength() {
  const std::uint32_t n = m_transport->getMaxLength(QD_INPUT, QT_LOW_LATENCY);
  return n != 0 ? n : kDefaultMaxLength;
}

std::uint32_t TransportHost::waitForMessage(std::uint32_t timeoutUs, std::uint32_t& queueType) {
  return m_transport->waitForMessage(timeoutUs, queueType);
}

// Looks at control first and stops at the first queue that holds something. The queues are read
// one after another, not as one snapshot, so a message arriving in a queue already looked at is
// missed until the next call.
bool TransportHost::hasPending() {
  return m_transport->getPending(QT_CONTROL) != 0 || m_transport->getPending(QT_LOW_LATENCY) != 0 ||
         m_transport->getPending(QT_BULK) != 0;
}

std::uint32_t TransportHost::pendingIn(std::uint32_t queueType) { return m_transport->getPending(queueType); }

void TransportHost::interruptWait() { m_transport->interruptWait(); }

std::uint32_t TransportHost::getMessage(void* buffer, std::uint32_t size, std::uint32_t& length,
                                        std::uint32_t& delivery, sAbonentID_t& sender, std::uint32_t queueType,
                                        std::uint32_t timeoutUs, std::uint32_t& needed) {
  return m_transport->getMessage(buffer, size, length, delivery, sender, queueType, timeoutUs, needed);
}

std::uint32_t TransportHost::getFederateHandle(sFederateID_t& federate, const sAbonentID_t& id) {
  return m_map->getFederateHandle(federate, id, false);
}

// A momentary count, which leaveIfAlone uses only to rule out the retire attempt early.
std::uint32_t TransportHost::getNLocalAbonents() { return m_map->getNLocalabonents(); }

// The count is a cheap first look; the map decides under its lock.
bool TransportHost::leaveIfAlone() { return m_map->getNLocalabonents() <= 1 && m_map->retireIfAlone(); }

void TransportHost::updateMCStats(std::uint8_t local, std::uint32_t length) { m_map->updateMCStats(local, length); }

void TransportHost::setPaced(std::uint8_t local, bool paced) { m_map->setPaced(local, paced); }

}  // namespace pdex
