/*
 * Passes the calls of a process on to RTITransportImpl, which this object creates and deletes, and
 * adds what belongs around them. init loads the string resources, initialises the implementation
 * and then starts it as the given type, keeping the first logged error if one of these steps
 * fails. Sends, receives and state changes go straight through with their result codes unchanged.
 * Queries that need the address map first check that there is one to ask, and give a neutral
 * answer or RC_NOT_OPEN otherwise, so they can be called before init.
 */
#include "transport/RTITransport.h"

#include <memory>

#include "runtime/ResourceManager.h"
#include "transport/RTITransportImpl.h"
#include "transport/TransportUtilities.h"

namespace libtransport {

namespace {
const char* const kInitSource = "libtransport.RTITransport.init";
const char* const kStringFile = "transport_strings.res";
// How long a leaving process stays away, so that the others see it gone first.
constexpr std::uint32_t kLeavePauseMs = 1000;
}  // namespace

RTITransport::RTITransport(Logger* logger, zorv::ConfigurationManager* configuration)
    : m_impl(new RTITransportImpl(logger, configuration)) {}

// Both questions are put to the implementation before it is deleted, since nothing can answer them
// afterwards. The pause follows the delete, so that its whole length counts from the moment the
// process has left; a process that never registered was not seen by others and ends without it.
RTITransport::~RTITransport() {
  const bool pause = m_impl->everRegistered() && m_impl->requestedType() != AT_PDEX;
  delete m_impl;
  if (pause) sleepMs(kLeavePauseMs);
}

// The reason is cleared first, so that a second attempt does not show the failure of an earlier
// one. firstError must exist before start runs, because it is there to keep what start logs, and
// its text is copied into the member before it goes out of scope.
std::uint32_t RTITransport::init(std::uint32_t type) {
  m_startFailure.clear();
  FirstErrorKept firstError;
  const std::uint32_t rc = start(type);
  if (rc != RC_SUCCESS) m_startFailure = firstError.text();
  return rc;
}

std::uint32_t RTITransport::start(std::uint32_t type) {
  auto texts = std::make_unique<zorv::ResourceManager>();
  const unsigned loaded = texts->initialise(kStringFile);
  // Results 0 and 6 both let the start go on. Any other ends it: 4 is logged as a file not found,
  // the rest as a read error. These two texts are written out here because the resource file that
  // would hold texts is the very thing that did not load.
  if (loaded != 0 && loaded != 6) {
    // Without a logger the start fails just the same, only silently, and startFailure() then has
    // no line from here.
    if (Logger* logger = m_impl->logger())
      logger->writeLogMessage(kInitSource, Logger::SEVERITY_ERROR,
                              loaded == 4 ? "Не найден файл строковых ресурсов transport_strings.res"
                                          : "Ошибка чтения файла строковых ресурсов transport_strings.res");
    return RC_SYSTEM_ERROR;
  }
  // release() ends the ownership held here before init runs, so this function no longer frees the
  // texts, whatever init returns. Every failure of init becomes RC_SYSTEM_ERROR, while the code of
  // the start below reaches the caller as it is, such as 9 when no CRC came in time.
  if (m_impl->init(texts.release()) != RC_SUCCESS) return RC_SYSTEM_ERROR;
  return m_impl->start(type);
}

std::uint32_t RTITransport::putMessage(const void* data, std::uint32_t length, const sAbonentID_t& abonentId,
                                       std::uint32_t delivery, std::uint32_t queueType, std::uint32_t timeout,
                                       const sAbonentID_t& sender) {
  return m_impl->putToAbonent(data, length, abonentId, delivery, queueType, timeout, sender);
}

// The federate comes before its federation. Both are plain integers, so the compiler does not
// notice when a caller swaps them.
std::uint32_t RTITransport::putMessage(const void* data, std::uint32_t length, std::uint32_t federate,
                                       std::uint32_t federation, std::uint32_t delivery, std::uint32_t queueType,
                                       std::uint32_t timeout) {
  return m_impl->putToFederate(data, length, federate, federation, delivery, queueType, timeout);
}

std::uint32_t RTITransport::putMessage(const void* data, std::uint32_t length,
                                       const std::vector<sAbonentID_t>& abonentIds, std::uint32_t delivery,
                                       std::uint32_t queueType, std::uint32_t timeout, const sAbonentID_t& sender) {
  return m_impl->putToAbonents(data, length, abonentIds, delivery, queueType, timeout, sender);
}

// One federation holds for the whole list: recipients in two federations need two calls.
std::uint32_t RTITransport::putMessage(const void* data, std::uint32_t length,
                                       const std::vector<std::uint32_t>& federates, std::uint32_t federation,
                                       std::uint32_t delivery, std::uint32_t queueType, std::uint32_t timeout) {
  return m_impl->putToFederates(data, length, federates, federation, delivery, queueType, timeout);
}

std::uint32_t RTITransport::getMessage(void* buffer, std::uint32_t size, std::uint32_t& length,
                                       std::uint32_t& delivery, sAbonentID_t& sender, std::uint32_t queueType,
                                       std::uint32_t timeout, std::uint32_t& needed) {
  return m_impl->getMessage(buffer, size, length, delivery, sender, queueType, timeout, needed);
}

std::uint32_t RTITransport::getMessagePtr(unsigned char*& data, std::uint32_t& length, sAbonentID_t& sender,
                                          std::uint32_t queueType, std::uint32_t timeout) {
  return m_impl->getMessagePtr(data, length, sender, queueType, timeout);
}

std::uint32_t RTITransport::completeTransaction(std::uint32_t queueType) {
  return m_impl->completeTransaction(queueType);
}

// Refreshes the last read time in the address map and touches no ring. Before initialisation it
// does nothing.
void RTITransport::noteTaken() {
  if (m_impl->initialised()) m_impl->map()->updateLastReadTime();
}

std::uint32_t RTITransport::waitForMessage(std::uint32_t timeout, std::uint32_t& queueType) {
  return m_impl->waitForMessage(timeout, queueType);
}

void RTITransport::interruptWait() { m_impl->interruptWait(); }

// Before the map is attached this gives sDefAbonentID, the same value that the sends take as an
// unset sender.
sAbonentID_t RTITransport::whoAmI() const {
  AddressMap* map = m_impl->map();
  return map && map->isAttached() ? map->getOwnID() : sDefAbonentID;
}

std::uint32_t RTITransport::getAbonentID(const sFederateID_t& federateId, sAbonentID_t& abonentId) {
  if (!m_impl->initialised()) return RC_NOT_OPEN;
  return m_impl->map()->getAbonentID(federateId, abonentId);
}

std::uint32_t RTITransport::getFederateHandle(sFederateID_t& federateId, const sAbonentID_t& abonentId) {
  if (!m_impl->initialised()) return RC_NOT_OPEN;
  sAbonentID_t id = abonentId;
  // Host 0 stands for this host: the lookup goes by full ids, so the own host is filled in, on a
  // copy because the caller's id is const.
  if (id.host == 0) id.host = m_impl->map()->getOwnID().host;
  return m_impl->map()->getFederateHandle(federateId, id, false);
}

// The caller's map is emptied before the check, so that no entries of an earlier call remain when
// the transport is not initialised.
std::uint32_t RTITransport::getLocalAbonents(std::map<std::uint32_t, std::uint32_t>& abonents) {
  abonents.clear();
  if (!m_impl->initialised()) return 0;
  return m_impl->map()->getLocalAbonents(abonents);
}

std::uint32_t RTITransport::getNhosts() const {
  AddressMap* map = m_impl->map();
  return map ? map->getNhosts() : 0;
}

// Null until the transport is initialised, so callers must test the result before using it.
AddressMap* RTITransport::getAddressMapPtr() const { return m_impl->initialised() ? m_impl->map() : nullptr; }

// Without a signal thread the result is a value-initialised pthread_t, which must not be handed to
// pthread_kill or pthread_join.
pthread_t RTITransport::getSigThread() const {
  AddressMap* map = m_impl->map();
  return map && map->hasSigThread() ? map->getSigThread() : pthread_t{};
}

std::uint32_t RTITransport::getDaemonStart(std::uint32_t waitMs, std::string& reason) {
  return m_impl->daemonStart(waitMs, reason);
}

std::string RTITransport::getRefusal() const { return m_impl->refusal(); }

// The handler runs on the signal thread, so what context points to must stay valid while events
// can arrive and needs its own locking if other threads use it.
void RTITransport::setTransportEventHandler(TransportEventHandler handler, void* context) {
  m_impl->setTransportEventHandler(handler, context);
}

// Without an argument these act on the own entry; the overloads that take an id act on another's.
// A forgotten argument therefore still compiles, but changes the wrong entry.
std::uint32_t RTITransport::connected() { return m_impl->connected(); }
std::uint32_t RTITransport::disconnected() { return m_impl->disconnected(); }

std::uint32_t RTITransport::federateJoined(const sFederateID_t& federateId, const sAbonentID_t& abonentId) {
  return m_impl->federateJoined(federateId, abonentId);
}

std::uint32_t RTITransport::federateResigned() { return m_impl->federateResigned(); }

std::uint32_t RTITransport::federateResigned(const sFederateID_t& federateId) {
  return m_impl->federateResigned(federateId);
}

std::uint32_t RTITransport::disconnected(const sAbonentID_t& abonentId) { return m_impl->disconnected(abonentId); }
std::uint32_t RTITransport::abonentRemoved(const sAbonentID_t& abonentId) { return m_impl->abonentRemoved(abonentId); }
std::uint32_t RTITransport::federationCreated(std::uint32_t handle) { return m_impl->federationCreated(handle); }
std::uint32_t RTITransport::federationDestroyed(std::uint32_t handle) { return m_impl->federationDestroyed(handle); }

std::uint32_t RTITransport::changeAllFederateIDs(std::uint32_t federation,
                                                 const std::vector<std::pair<sAbonentID_t, std::uint32_t>>& pairs) {
  return m_impl->changeAllFederateIDs(federation, pairs);
}

std::uint32_t RTITransport::getMaxLength(std::uint32_t direction, std::uint32_t queueType) {
  return m_impl->getMaxLength(direction, queueType);
}

std::uint32_t RTITransport::getDropped(std::uint32_t queueType) { return m_impl->getDropped(queueType); }
std::uint32_t RTITransport::getPending(std::uint32_t queueType) { return m_impl->getPending(queueType); }

// Takes the abonent whose rings are asked about, where the three queries above take only a queue
// type.
std::uint32_t RTITransport::getLocalAbonentQueuesStatus(const sAbonentID_t& abonentId,
                                                        std::vector<sQueueStatus_t>& statuses) {
  return m_impl->getLocalAbonentQueuesStatus(abonentId, statuses);
}

}  // namespace libtransport
