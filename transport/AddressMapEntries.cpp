// Address-map entries, hosts and federations: look-ups, changes and queries.
#include <set>

#include "transport/AddressMap.h"
#include "transport/TransportUtilities.h"
#include "zorv/strings/transport_strings.h"

namespace txt = zorv::txt::transport;

namespace libtransport {

namespace {
const char* const kCheckRemoteSource = "libtransport.AddressMap.checkRemoteAbonent";
const char* const kGetAbonentSource = "libtransport.AddressMap.getAbonentID";
const char* const kGetFederateSource = "libtransport.AddressMap.getFederateHandle";
const char* const kSetStateSource = "libtransport.AddressMap.setState";
const char* const kSetFederateSource = "libtransport.AddressMap.setFederate";
const char* const kChangeHandleSource = "libtransport.AddressMap.changeFederateHandle";
const char* const kRemoveAbonentSource = "libtransport.AddressMap.removeAbonent";
// The text after the class name is addRemoteAbonents, although modifyRemoteAbonents is the method
// that logs with it, so search the log for this string and not for the method name.
const char* const kModifyRemoteSource = "libtransport.AddressMap.addRemoteAbonents";
const char* const kAddHostSource = "libtransport.AddressMap.addHost";
const char* const kRemoveHostSource = "libtransport.AddressMap.removeHost";
const char* const kModifyHostSource = "libtransport.modifyAbonentsOnHost";
const char* const kAddFederationSource = "libtransport.AddressMap.addFederation";
const char* const kRemoveFederationSource = "libtransport.AddressMap.removeFederation";
const char* const kCleanupFederationsSource = "libtransport.AddressMap.cleanupFederations";
const char* const kGetFederationsSource = "libtransport.AddressMap.getFederations";
const char* const kGetLocalSource = "libtransport.AddressMap.getLocalAbonents";
const char* const kGetRemoteSource = "libtransport.AddressMap.getRemoteAbonents";
const char* const kGetAllSource = "libtransport.AddressMap.getAllAbonents";

bool sameID(const sAbonentID_t& a, const sAbonentID_t& b) { return a.host == b.host && a.local == b.local; }

// Relaxed order makes the word itself arrive whole but orders nothing around it. A reader that
// takes several fields of an entry this way, without a transaction, can see values from different
// moments.
std::uint32_t load(const std::uint32_t& word) { return __atomic_load_n(&word, __ATOMIC_RELAXED); }
// Words that getHosts reads without a transaction are written whole.
void store(std::uint32_t& word, std::uint32_t value) { __atomic_store_n(&word, value, __ATOMIC_RELAXED); }
}  // namespace

// ME_FREE is not a dead state. Code that looks for living abonents therefore tests for ME_FREE as
// well, and a dead entry keeps its id and handles until its slot is reused.
bool AddressMap::isDeadState(std::uint32_t state) {
  return state == ME_REMOVED || state == ME_DEAD || state == ME_CRC_DEAD || state == ME_CRC_DISCONNECTED;
}

// ME_LRC_DISCONNECTED counts as an LRC state here, so setState can move an entry into it and out
// of it again. checkLocalAbonent, in contrast, rejects it.
bool AddressMap::isLRCState(std::uint32_t state) {
  return state == ME_LRC_ATTACHED || state == ME_LRC_DISCONNECTED || state == ME_LRC_CONNECTED ||
         state == ME_FEDERATE_JOINED;
}

// A host of 0 is taken as this host, so an id with only its local part filled in is looked up in
// the local table.
bool AddressMap::isRemote(const sAbonentID_t& id) const { return id.host != 0 && id.host != m_ownID.host; }

bool AddressMap::isLocalPDEX(const sAbonentID_t& id) const { return id.host == m_ownID.host && id.local == 0; }

// Works from one atomic load without a transaction, so the answer is a snapshot that may be out of
// date by the time the caller acts on it.
bool AddressMap::checkLocalAbonent(std::uint32_t index) const {
  if (!m_attached) return false;
  const sLocalEntry_t* e = entry(index);
  if (!e) return false;
  std::uint32_t s = load(e->state);
  return s != ME_FREE && s != ME_LRC_DISCONNECTED && !isDeadState(s);
}

// ME_FREE is also the answer when the map is not attached or the index has no entry, so a caller
// cannot tell these cases from an unused slot.
std::uint32_t AddressMap::getLocalState(std::uint32_t index) const {
  if (!m_attached) return ME_FREE;
  const sLocalEntry_t* e = entry(index);
  return e ? load(e->state) : static_cast<std::uint32_t>(ME_FREE);
}

// The release store pairs with the acquire load in isPaced: once the owner of the entry sees the
// flag, it also sees what the setting process wrote before it. The two sides need no transaction
// for this.
void AddressMap::setPaced(std::uint8_t index, bool paced) {
  if (!m_attached) return;
  sLocalEntry_t* e = entry(index);
  if (e) __atomic_store_n(&e->paced, static_cast<std::uint8_t>(paced ? 1 : 0), __ATOMIC_RELEASE);
}

// Reads the flag of this process's own entry, so it is false until an entry has been claimed,
// whatever setPaced wrote to other entries.
bool AddressMap::isPaced() const {
  if (!m_attached || !m_entryClaimed) return false;
  const sLocalEntry_t* e = ownEntry();
  return e && __atomic_load_n(&e->paced, __ATOMIC_ACQUIRE) != 0;
}

std::uint32_t AddressMap::checkRemoteAbonent(const sAbonentID_t& id, bool* crc) {
  // Cleared before anything can fail, so the caller reads false after a failed transaction or an
  // unknown id and not a leftover value.
  if (crc) *crc = false;
  std::uint32_t rc = beginTransaction(TT_READ, m_settings.m_addressMapTimeout);
  if (rc != RC_SUCCESS) {
    logText(m_logger, kCheckRemoteSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_TRANSACTION_FAILED, rc);
    return rc;
  }
  // In the look-ups RC_EXISTS is the result for "no such entry". It is set before the scan and
  // replaced by RC_SUCCESS on a match.
  rc = RC_EXISTS;
  for (std::uint32_t i = 0; i < remoteCapacity(); ++i) {
    const sRemoteMapEntry_t& r = m_remote[i];
    if (sameID(r.id, id) && r.state != ME_FREE && !isDeadState(r.state)) {
      rc = RC_SUCCESS;
      if (crc) *crc = r.state == ME_CRC;
      break;
    }
  }
  completeTransaction(TT_READ);
  return rc;
}

// Takes no transaction itself, so changeFederateHandle and removeAbonent can call it inside their
// write transaction. A miss is reported as the table's capacity, not as an error code: with 8
// entries, 0 to 7 are positions and 8 means not found. Callers check m_attached first and then
// compare the result with remoteCapacity().
std::uint32_t AddressMap::getRemoteAbonentOffset(const sAbonentID_t& id) const {
  const std::uint32_t capacity = m_attached ? remoteCapacity() : 0;
  for (std::uint32_t i = 0; i < capacity; ++i)
    if (sameID(m_remote[i].id, id) && !isDeadState(load(m_remote[i].state))) return i;
  return capacity;
}

// Searches in a fixed order: the local CRC, then the local entries, then the remote ones, so a
// local match wins over a remote one. When nothing matches, id is left as the caller passed it.
std::uint32_t AddressMap::getAbonentID(const sFederateID_t& federateId, sAbonentID_t& id) {
  std::uint32_t rc = beginTransaction(TT_READ);
  if (rc != RC_SUCCESS) {
    logText(m_logger, kGetAbonentSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_TRANSACTION_FAILED, rc);
    return rc;
  }
  rc = RC_EXISTS;
  const std::uint32_t crc = m_header->crcIndex;
  // Federate 0 addresses the CRC, and a crcIndex of 0 means that no CRC is recorded here. With
  // crcIndex 3, federate 0 gives localID(3) at once, whatever federation was asked for.
  if (federateId.federate == 0 && crc != 0 && crc < localCapacity()) {
    id = localID(crc);
    rc = RC_SUCCESS;
  }
  // rc is also the stop flag: both loops end on the first match and are skipped altogether when
  // the CRC was already found above.
  for (std::uint32_t i = 0; rc != RC_SUCCESS && i < localCapacity(); ++i) {
    const sLocalEntry_t& e = m_local[i];
    if (e.state == ME_FEDERATE_JOINED && e.federate == federateId.federate && e.federation == federateId.federation) {
      id = localID(i);
      rc = RC_SUCCESS;
    }
  }
  for (std::uint32_t i = 0; rc != RC_SUCCESS && i < remoteCapacity(); ++i) {
    const sRemoteMapEntry_t& r = m_remote[i];
    // A remote entry matches as a joined federate with exactly these handles or, for federate 0,
    // as a CRC on another host, again without regard to the federation.
    if ((r.state == ME_FEDERATE_JOINED && r.federateId == federateId) ||
        (federateId.federate == 0 && r.state == ME_CRC)) {
      id = r.id;
      rc = RC_SUCCESS;
    }
  }
  completeTransaction(TT_READ);
  return rc;
}

// Wider than getAbonentID: any entry that is not free counts, dead or not yet joined ones
// included, because only the stored handles are compared. False also covers a transaction that
// could not begin, so it does not prove that the federate is unknown.
bool AddressMap::namesFederate(const sFederateID_t& federateId) {
  if (beginTransaction(TT_READ) != RC_SUCCESS) return false;
  bool named = false;
  for (std::uint32_t i = 0; !named && i < localCapacity(); ++i) {
    const sLocalEntry_t& e = m_local[i];
    named = e.state != ME_FREE && e.federate == federateId.federate && e.federation == federateId.federation;
  }
  for (std::uint32_t i = 0; !named && i < remoteCapacity(); ++i)
    named = m_remote[i].state != ME_FREE && m_remote[i].federateId == federateId;
  completeTransaction(TT_READ);
  return named;
}

// For a local id the stored handles are returned whatever the entry's state. For a remote id dead
// entries are passed over unless includeDead is set. That flag lets a caller still learn which
// federate a lost abonent was, since modifyRemoteAbonents and removeHost leave the handles in
// place.
std::uint32_t AddressMap::getFederateHandle(sFederateID_t& federateId, const sAbonentID_t& id, bool includeDead) {
  // The local part is checked only for local ids, because only there does it index m_local. A
  // remote id is searched for by comparison.
  if (!isRemote(id) && id.local >= localCapacity()) return RC_INVALID_ARGUMENT;
  std::uint32_t rc = beginTransaction(TT_READ);
  if (rc != RC_SUCCESS) {
    logText(m_logger, kGetFederateSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_TRANSACTION_FAILED, rc);
    return rc;
  }
  if (!isRemote(id)) {
    const sLocalEntry_t& e = m_local[id.local];
    federateId.federate = e.federate;
    federateId.federation = e.federation;
  } else {
    rc = RC_EXISTS;
    for (std::uint32_t i = 0; i < remoteCapacity(); ++i) {
      const sRemoteMapEntry_t& r = m_remote[i];
      if (!sameID(r.id, id) || (!includeDead && isDeadState(r.state))) continue;
      federateId = r.federateId;
      rc = RC_SUCCESS;
      break;
    }
  }
  completeTransaction(TT_READ);
  return rc;
}

// Accepts LRC states only, both as the new state and, for a local entry, as the present one. An
// entry in ME_CRC or ME_FREE is therefore refused with RC_INVALID_ARGUMENT and stays as it is.
// Joining with handles goes through setFederate, since no handles are written here.
std::uint32_t AddressMap::setState(const sAbonentID_t& id, std::uint32_t state) {
  if (!isLRCState(state)) return RC_INVALID_ARGUMENT;
  if (!m_attached) return RC_NOT_OPEN;
  if (isRemote(id)) {
    // The daemon is the only writer of the remote entries.
    std::uint32_t position = getRemoteAbonentOffset(id);
    if (position >= remoteCapacity()) return RC_EXISTS;
    __atomic_store_n(&m_remote[position].state, state, __ATOMIC_RELAXED);
    // Index 0 is the local PDEX, which is told first. The CRC is told as well when one is
    // recorded; the test for 0 keeps the PDEX from being signalled twice.
    changeState(0, MT_REMOTE, position);
    const std::uint32_t crc = load(m_header->crcIndex);
    if (crc != 0) changeState(crc, MT_REMOTE, position);
    return RC_SUCCESS;
  }
  sLocalEntry_t* e = entry(id.local);
  if (!e) return RC_INVALID_ARGUMENT;
  std::uint32_t rc = beginTransaction(TT_WRITE);
  if (rc != RC_SUCCESS) {
    logText(m_logger, kSetStateSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_TRANSACTION_FAILED, rc);
    return rc;
  }
  // The present state is judged inside the write transaction, so it cannot change between the test
  // and the store. The outcome is kept in a flag so that the signal goes out after the transaction
  // has ended.
  const bool change = isLRCState(e->state);
  if (change) __atomic_store_n(&e->state, state, __ATOMIC_RELAXED);
  completeTransaction(TT_WRITE);
  if (!change) return RC_INVALID_ARGUMENT;
  signalStateChange(MT_LOCAL, id.local);
  return RC_SUCCESS;
}

// Records the handles and marks the abonent as joined in one write transaction. For a remote id
// any entry that is not dead will do and no signal is sent. A local entry must be connected or
// already joined, and its change is signalled.
std::uint32_t AddressMap::setFederate(const sAbonentID_t& id, const sFederateID_t& federateId) {
  if (!m_attached) return RC_NOT_OPEN;
  // Federation handles index the federation table directly, so with a capacity of 16 the highest
  // one accepted is 15.
  if (federateId.federation >= m_header->federationCapacity) {
    logText(m_logger, kSetFederateSource, Logger::SEVERITY_ERROR, m_resources, txt::FEDERATION_OUT_OF_RANGE,
            federateId.federation);
    return RC_INVALID_ARGUMENT;
  }
  if (!isRemote(id) && id.local >= localCapacity()) return RC_INVALID_ARGUMENT;
  std::uint32_t rc = beginTransaction(TT_WRITE);
  if (rc != RC_SUCCESS) {
    logText(m_logger, kSetFederateSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_TRANSACTION_FAILED, rc);
    return rc;
  }
  if (isRemote(id)) {
    rc = RC_EXISTS;
    for (std::uint32_t i = 0; i < remoteCapacity(); ++i) {
      sRemoteMapEntry_t& r = m_remote[i];
      if (!sameID(r.id, id) || isDeadState(r.state)) continue;
      r.federateId = federateId;
      r.state = ME_FEDERATE_JOINED;
      rc = RC_SUCCESS;
      break;
    }
    completeTransaction(TT_WRITE);
    return rc;
  }
  sLocalEntry_t* e = &m_local[id.local];
  // Copied because the entry may change once the transaction ends, and the log line below is
  // written after that.
  const std::uint32_t state = e->state;
  if (state != ME_LRC_CONNECTED && state != ME_FEDERATE_JOINED) {
    completeTransaction(TT_WRITE);
    logText(m_logger, kSetFederateSource, Logger::SEVERITY_ERROR, m_resources, txt::FEDERATE_WRONG_STATE,
            static_cast<unsigned>(id.local), state);
    return RC_INVALID_ARGUMENT;
  }
  // Both handles are written before the state. The release store then ensures that a reader who
  // acquires ME_FEDERATE_JOINED from it also sees the handles that belong to it.
  e->federate = federateId.federate;
  e->federation = federateId.federation;
  __atomic_store_n(&e->state, static_cast<std::uint32_t>(ME_FEDERATE_JOINED), __ATOMIC_RELEASE);
  // Only the own entry's federation is this process's federation.
  if (m_entryClaimed && id.local == m_ownID.local) {
    // m_mutex guards m_ownFederation between the threads of this process. It is taken here inside
    // the write transaction, so the order is transaction first and mutex second; getOwnFederation
    // takes the mutex alone.
    pthread_mutex_lock(&m_mutex);
    m_ownFederation = federateId.federation;
    pthread_mutex_unlock(&m_mutex);
  }
  completeTransaction(TT_WRITE);
  signalStateChange(MT_LOCAL, id.local);
  return RC_SUCCESS;
}

// Replaces only the federate handle of an abonent that has already joined; the federation and the
// state stay. In any other state nothing is written and RC_INVALID_ARGUMENT comes back. On success
// the result is that of signalling index 0.
std::uint32_t AddressMap::changeFederateHandle(const sAbonentID_t& id, std::uint32_t federate) {
  if (!m_attached) return RC_NOT_OPEN;
  if (!isRemote(id) && id.local >= localCapacity()) return RC_INVALID_ARGUMENT;
  std::uint32_t rc = beginTransaction(TT_WRITE);
  if (rc != RC_SUCCESS) {
    logText(m_logger, kChangeHandleSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_TRANSACTION_FAILED,
            rc);
    return rc;
  }
  // These four values carry the outcome out of the transaction, so that logging and signalling
  // happen after it has ended. For a remote abonent, value becomes its position in the remote
  // table and not its local id.
  std::uint32_t state = ME_FREE;
  std::uint32_t mapType = MT_LOCAL;
  std::uint32_t value = id.local;
  bool found = true;
  if (!isRemote(id)) {
    sLocalEntry_t& e = m_local[id.local];
    state = e.state;
    if (state == ME_FEDERATE_JOINED) e.federate = federate;
  } else {
    std::uint32_t position = getRemoteAbonentOffset(id);
    found = position < remoteCapacity();
    if (found) {
      sRemoteMapEntry_t& r = m_remote[position];
      state = r.state;
      if (state == ME_FEDERATE_JOINED) r.federateId.federate = federate;
      mapType = MT_REMOTE;
      value = position;
    }
  }
  completeTransaction(TT_WRITE);
  if (!found) return RC_EXISTS;
  if (state != ME_FEDERATE_JOINED) {
    logText(m_logger, kChangeHandleSource, Logger::SEVERITY_ERROR, m_resources, txt::FEDERATE_HANDLE_WRONG_STATE,
            id.toString().c_str(), state);
    return RC_INVALID_ARGUMENT;
  }
  return changeState(0, mapType, value);
}

// Marks the entry as removed but does not clear it. A remote removal also lowers the host's count
// and sends no signal. A local one signals the removed abonent itself.
std::uint32_t AddressMap::removeAbonent(const sAbonentID_t& id) {
  if (!m_attached) return RC_NOT_OPEN;
  if (!isRemote(id) && id.local >= localCapacity()) return RC_INVALID_ARGUMENT;
  std::uint32_t rc = beginTransaction(TT_WRITE, m_settings.m_addressMapTimeout);
  if (rc != RC_SUCCESS) {
    logText(m_logger, kRemoveAbonentSource, Logger::SEVERITY_UNCONDITIONAL, m_resources,
            txt::MAP_WRITE_TRANSACTION_FAILED, rc);
    return rc;
  }
  if (isRemote(id)) {
    std::uint32_t position = getRemoteAbonentOffset(id);
    rc = RC_EXISTS;
    if (position < remoteCapacity()) {
      m_remote[position].state = ME_REMOVED;
      // Done in the same transaction as the state change, so that count and table agree. A
      // repeated removal passes over the dead entry, returns RC_EXISTS and does not lower the
      // count again.
      modifyAbonentsOnHost(id.host, -1);
      rc = RC_SUCCESS;
    }
    completeTransaction(TT_WRITE);
    return rc;
  }
  sLocalEntry_t& e = m_local[id.local];
  __atomic_store_n(&e.state, static_cast<std::uint32_t>(ME_REMOVED), __ATOMIC_RELEASE);
  // The process id is read before the transaction ends, because afterwards the slot could pass to
  // another process and the signal would go to the wrong one.
  const TransportInstanceID target = e.pid;
  completeTransaction(TT_WRITE);
  // Removed is a dead state, which changeState refuses to signal; the removed abonent itself
  // must hear of it all the same, so its ring gets the signal directly.
  if (target == 0) return RC_INVALID_ARGUMENT;
  return signalAbonent(target, id.local, MT_LOCAL, id.local);
}

// Applies the records in order within one write transaction. When no slot is left it stops with
// RC_TABLE_FULL; the records handled before that stay applied and the later ones are not looked
// at.
std::uint32_t AddressMap::modifyRemoteAbonents(const std::vector<sRemoteMapEntry_t>& entries) {
  if (!m_attached) return RC_NOT_OPEN;
  std::uint32_t rc = beginTransaction(TT_WRITE, m_settings.m_addressMapTimeout);
  if (rc != RC_SUCCESS) {
    logText(m_logger, kModifyRemoteSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_TRANSACTION_FAILED,
            rc);
    return rc;
  }
  // Asked under the write transaction and before the first change, so a call that is turned away
  // leaves the table as it was.
  if (retiredDaemonLocked()) {
    completeTransaction(TT_WRITE);
    return RC_NOT_OPEN;
  }
  const std::uint32_t capacity = remoteCapacity();
  for (const sRemoteMapEntry_t& record : entries) {
    // A record about this host creates no remote entry. It can only correct the federate handle of
    // a local entry, and only when record and entry are both joined; the local state is not taken
    // from it.
    if (!isRemote(record.id)) {
      sLocalEntry_t* e = entry(record.id.local);
      if (e && record.state == ME_FEDERATE_JOINED && e->state == ME_FEDERATE_JOINED)
        e->federate = record.federateId.federate;
      continue;
    }
    if (capacity == 0) {
      rc = RC_TABLE_FULL;
      break;
    }
    const bool recordLives = record.state != ME_FREE && !isDeadState(record.state);
    // Capacity stands for "no slot yet", and three passes look for one: the same id first, dead or
    // not, so that an id does not get a second entry, then a free slot, then a dead one. If slot 0
    // is dead and slot 2 is free, a new id goes to slot 2. Dead slots come last, so their handles
    // can be looked up for as long as possible.
    std::uint32_t position = capacity;
    unsigned text = 0;
    for (std::uint32_t i = 0; i < capacity && position == capacity; ++i)
      if (sameID(m_remote[i].id, record.id)) position = i, text = txt::REMOTE_UPDATED;
    for (std::uint32_t i = 0; i < capacity && position == capacity; ++i)
      if (m_remote[i].state == ME_FREE) position = i, text = txt::REMOTE_ADDED;
    for (std::uint32_t i = 0; i < capacity && position == capacity; ++i)
      if (isDeadState(m_remote[i].state)) position = i, text = txt::REMOTE_REUSED;
    if (position == capacity) {
      rc = RC_TABLE_FULL;
      break;
    }
    sRemoteMapEntry_t& r = m_remote[position];
    // The host's count follows whether the abonent of this id lives, before and after.
    const bool livedBefore = r.state != ME_FREE && !isDeadState(r.state);
    // A connected record in a free slot gives +1 and the same record again gives 0. A later
    // ME_DEAD record gives -1, and repeating that one gives 0 again, so repeated reports do not
    // distort the count.
    if (livedBefore && !recordLives) modifyAbonentsOnHost(record.id.host, -1);
    if (!livedBefore && recordLives) modifyAbonentsOnHost(record.id.host, +1);
    // A host tells of an abonent's end without handles: the entry keeps the federate it held,
    // as it does when the whole host goes, so that this host still knows which federate ended
    // (a send to it is then not waited for, and a CRC here learns of the loss).
    const bool nameless = record.federateId.federate == 0 && record.federateId.federation == 0;
    // This test needs the old id, so it must run before r.id is overwritten below. If the slot
    // belonged to another abonent, the record's handles are taken even when they are zero, since
    // the old ones name a different federate.
    if (!(isDeadState(record.state) && nameless && sameID(r.id, record.id))) r.federateId = record.federateId;
    r.state = record.state;
    r.id = record.id;
    logText(m_logger, kModifyRemoteSource, Logger::SEVERITY_DEBUG, m_resources, text, position,
            record.id.toString().c_str(), record.state, record.federateId.federate, record.federateId.federation);
    // Only losses are signalled from here. New entries, ordinary updates and ME_REMOVED change the
    // table silently. The signals go out while the write transaction is still held, once the entry
    // has its new state and id.
    if (record.state == ME_LRC_DISCONNECTED || record.state == ME_DEAD || record.state == ME_CRC_DEAD) {
      signalStateChange(MT_REMOTE, position);
      logText(m_logger, kModifyRemoteSource, Logger::SEVERITY_DEBUG, m_resources, txt::REMOTE_LOST,
              record.id.toString().c_str());
    } else if (record.state == ME_CRC_DISCONNECTED) {
      signalStateChange(MT_REMOTE, position);
      logText(m_logger, kModifyRemoteSource, Logger::SEVERITY_DEBUG, m_resources, txt::REMOTE_CRC_DISCONNECTED,
              addressToString(record.id.host).c_str());
    }
  }
  completeTransaction(TT_WRITE);
  return rc;
}

std::uint32_t AddressMap::addHost(std::uint32_t address) {
  if (!m_attached) return RC_NOT_OPEN;
  if (address == 0) return RC_INVALID_ARGUMENT;
  // The daemon adds hosts from several threads: the table changes under the write transaction.
  std::uint32_t rc = beginTransaction(TT_WRITE);
  if (rc != RC_SUCCESS) {
    logText(m_logger, kAddHostSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_TRANSACTION_FAILED, rc);
    return rc;
  }
  if (retiredDaemonLocked()) {
    completeTransaction(TT_WRITE);
    return RC_NOT_OPEN;
  }
  const std::uint32_t capacity = m_header->hostCapacity;
  // The scan goes through the whole table even after a free record is found, because the address
  // may stand further on. With the addresses 0 and A, adding A gives freeRecord 0 but present
  // true, and nothing is written.
  std::uint32_t freeRecord = capacity;
  bool present = false;
  for (std::uint32_t i = 0; i < capacity; ++i) {
    if (m_hosts[i].address == address) present = true;
    if (m_hosts[i].address == 0 && freeRecord == capacity) freeRecord = i;
  }
  if (!present && freeRecord < capacity) {
    store(m_hosts[freeRecord].address, address);
    m_hosts[freeRecord].abonents = 0;
    ++m_header->hostCount;
  }
  completeTransaction(TT_WRITE);
  if (present) return RC_SUCCESS;
  if (freeRecord == capacity) {
    logText(m_logger, kAddHostSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::HOST_TABLE_FULL,
            addressToString(address).c_str());
    return RC_TABLE_FULL;
  }
  // Reached only for a newly listed host: a repeated add returned success earlier without an
  // event. The transaction has ended by now, so the handler may begin its own.
  sSignalData_t event;
  event.abonent.host = address;
  event.abonent.local = 0;
  event.state = ME_HOST_ADDED;
  callPDEXHandler(event);
  return RC_SUCCESS;
}

std::uint32_t AddressMap::removeHost(std::uint32_t address) {
  if (!m_attached) return RC_NOT_OPEN;
  std::uint32_t rc = beginTransaction(TT_WRITE);
  if (rc != RC_SUCCESS) {
    logText(m_logger, kRemoveHostSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_TRANSACTION_FAILED, rc);
    return rc;
  }
  // Capacity again means not found. An address of 0 marks an unused record, so the search is
  // skipped for it and the call ends as for an unlisted host.
  std::uint32_t record = m_header->hostCapacity;
  for (std::uint32_t i = 0; i < m_header->hostCapacity && address != 0; ++i)
    if (m_hosts[i].address == address) record = i;
  if (record == m_header->hostCapacity) {
    completeTransaction(TT_WRITE);
    logText(m_logger, kRemoveHostSource, Logger::SEVERITY_WARNING, m_resources, txt::HOST_NOT_LISTED,
            addressToString(address).c_str());
    return RC_INVALID_ARGUMENT;
  }
  store(m_hosts[record].address, 0);
  m_hosts[record].abonents = 0;
  // The count is unsigned and would wrap to its largest value if it were lowered from 0.
  if (m_header->hostCount > 0) --m_header->hostCount;
  for (std::uint32_t i = 0; i < remoteCapacity(); ++i) {
    sRemoteMapEntry_t& r = m_remote[i];
    if (r.id.host != address || r.state == ME_FREE || isDeadState(r.state)) continue;
    // The state keeps the difference between a lost CRC and another lost abonent: ME_CRC becomes
    // ME_CRC_DEAD, and a joined federate becomes ME_DEAD. Id and handles stay in the entry. The
    // host's count needs no step per abonent, as it was set to 0 above.
    r.state = r.state == ME_CRC ? ME_CRC_DEAD : ME_DEAD;
    signalStateChange(MT_REMOTE, i);
  }
  completeTransaction(TT_WRITE);
  // Handlers may begin transactions of their own.
  sSignalData_t event;
  event.abonent.host = address;
  event.abonent.local = 0;
  event.state = ME_HOST_REMOVED;
  callPDEXHandler(event);
  return RC_SUCCESS;
}

// Begins no transaction: removeAbonent and modifyRemoteAbonents call it inside their write
// transaction, and a new caller must hold one too.
std::uint32_t AddressMap::modifyAbonentsOnHost(std::uint32_t address, std::int32_t delta) {
  if (!mapped()) return RC_NOT_OPEN;
  for (std::uint32_t i = 0; i < m_header->hostCapacity && address != 0; ++i) {
    if (m_hosts[i].address == address) {
      // Adding the cast value relies on unsigned wrap-around: -1 becomes 0xFFFFFFFF, and 5 plus
      // that gives 4. Each -1 must therefore answer an earlier +1.
      m_hosts[i].abonents += static_cast<std::uint32_t>(delta);
      return RC_SUCCESS;
    }
  }
  logText(m_logger, kModifyHostSource, Logger::SEVERITY_WARNING, m_resources, txt::HOST_COUNT_NOT_FOUND,
          addressToString(address).c_str());
  return RC_INVALID_ARGUMENT;
}

// Reads the table without a transaction, which works because addHost and removeHost write each
// address as a whole word. A host added or removed meanwhile may or may not appear in the list.
std::uint32_t AddressMap::getHosts(std::vector<std::uint32_t>& addresses) {
  addresses.clear();
  if (!m_attached) return RC_NOT_OPEN;
  for (std::uint32_t i = 0; i < m_header->hostCapacity; ++i) {
    std::uint32_t address = load(m_hosts[i].address);
    if (address != 0) addresses.push_back(address);
  }
  return RC_SUCCESS;
}

std::uint32_t AddressMap::addFederation(std::uint32_t handle) {
  if (!m_attached) return RC_NOT_OPEN;
  if (handle >= m_header->federationCapacity) return RC_TABLE_FULL;
  // A quick answer without a transaction. It does not settle the matter, so the slot is tested
  // again below under the write transaction; of two callers adding the same handle, the second
  // then gets RC_EXISTS and the count rises once.
  if (load(m_federations[handle]) != 0) return RC_EXISTS;
  std::uint32_t rc = beginTransaction(TT_WRITE, m_settings.m_addressMapTimeout);
  if (rc != RC_SUCCESS) {
    logText(m_logger, kAddFederationSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_TRANSACTION_FAILED,
            rc);
    return rc;
  }
  if (retiredDaemonLocked()) {
    completeTransaction(TT_WRITE);
    return RC_NOT_OPEN;
  }
  const bool added = m_federations[handle] == 0;
  if (added) {
    m_federations[handle] = 1;
    ++m_header->federationCount;
  }
  completeTransaction(TT_WRITE);
  if (!added) return RC_EXISTS;
  // The signal is for the PDEX at index 0, so it is left out when this process is the PDEX itself.
  if (m_ownType != AT_PDEX) changeState(0, MT_FEDERATION, handle);
  return RC_SUCCESS;
}

// Works in two steps: the slot is cleared in a write transaction, then the local federates that
// had joined the federation are sent back to connected. RC_EXISTS here means that the federation
// was not listed.
std::uint32_t AddressMap::removeFederation(std::uint32_t handle) {
  if (!m_attached) return RC_NOT_OPEN;
  if (handle >= m_header->federationCapacity) return RC_INVALID_ARGUMENT;
  if (load(m_federations[handle]) == 0) return RC_EXISTS;
  std::uint32_t rc = beginTransaction(TT_WRITE, m_settings.m_addressMapTimeout);
  if (rc != RC_SUCCESS) {
    logText(m_logger, kRemoveFederationSource, Logger::SEVERITY_UNCONDITIONAL, m_resources,
            txt::MAP_WRITE_TRANSACTION_FAILED, rc);
    return rc;
  }
  const bool removed = m_federations[handle] != 0;
  if (removed) {
    m_federations[handle] = 0;
    if (m_header->federationCount > 0) --m_header->federationCount;
  }
  completeTransaction(TT_WRITE);
  if (!removed) return RC_EXISTS;
  rc = beginTransaction(TT_READ, m_settings.m_addressMapTimeout);
  if (rc != RC_SUCCESS) {
    logText(m_logger, kRemoveFederationSource, Logger::SEVERITY_UNCONDITIONAL, m_resources,
            txt::MAP_READ_TRANSACTION_FAILED, rc);
    return rc;
  }
  // Starts at 1 because index 0 is the PDEX. Each matching entry drops from joined to
  // ME_LRC_CONNECTED and is signalled through its own index, so that the abonent learns of it. Its
  // handles are not cleared, and remote entries are not touched.
  for (std::uint32_t i = 1; i < localCapacity(); ++i) {
    sLocalEntry_t& e = m_local[i];
    if (load(e.state) != ME_FEDERATE_JOINED || e.federation != handle) continue;
    __atomic_store_n(&e.state, static_cast<std::uint32_t>(ME_LRC_CONNECTED), __ATOMIC_RELEASE);
    changeState(i, MT_LOCAL, i);
  }
  completeTransaction(TT_READ);
  if (m_ownType != AT_PDEX) changeState(0, MT_FEDERATION, handle);
  return RC_SUCCESS;
}

// Holds no transaction across the loop, because removeFederation begins its own for each handle. A
// failure is logged and the loop goes on, so one stubborn federation does not keep the others.
void AddressMap::cleanupFederations() {
  if (!m_attached) return;
  for (std::uint32_t handle = 0; handle < m_header->federationCapacity; ++handle) {
    if (load(m_federations[handle]) == 0) continue;
    std::uint32_t rc = removeFederation(handle);
    if (rc != RC_SUCCESS)
      logText(m_logger, kCleanupFederationsSource, Logger::SEVERITY_WARNING, m_resources,
              txt::FEDERATION_CLEANUP_FAILED, rc, handle);
  }
}

std::uint32_t AddressMap::getFederations(std::vector<std::uint32_t>& handles) {
  handles.clear();
  std::uint32_t rc = beginTransaction(TT_READ, m_settings.m_addressMapTimeout);
  if (rc != RC_SUCCESS) {
    logText(m_logger, kGetFederationsSource, Logger::SEVERITY_UNCONDITIONAL, m_resources,
            txt::MAP_TRANSACTION_FAILED, rc);
    return rc;
  }
  // The handle is the slot's index, so slots holding 1, 0, 1 give the handles 0 and 2.
  for (std::uint32_t h = 0; h < m_header->federationCapacity; ++h)
    if (m_federations[h]) handles.push_back(h);
  completeTransaction(TT_READ);
  return RC_SUCCESS;
}

// Gives local entries in the record form that modifyRemoteAbonents takes. Every living entry is
// included, this process's own and the PDEX as well, unlike the overload that fills a map.
std::uint32_t AddressMap::getLocalAbonents(std::vector<sRemoteMapEntry_t>& entries) {
  entries.clear();
  std::uint32_t rc = beginTransaction(TT_READ, m_settings.m_addressMapTimeout);
  if (rc != RC_SUCCESS) {
    logText(m_logger, kGetLocalSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_TRANSACTION_FAILED, rc);
    return rc;
  }
  for (std::uint32_t i = 0; i < localCapacity(); ++i) {
    const sLocalEntry_t& e = m_local[i];
    if (e.state == ME_FREE || isDeadState(e.state)) continue;
    // Value-initialised, so members that are not set below are zero and not stray stack contents.
    sRemoteMapEntry_t r{};
    r.state = e.state;
    r.id = localID(i);
    r.federateId.federate = e.federate;
    r.federateId.federation = e.federation;
    entries.push_back(r);
  }
  completeTransaction(TT_READ);
  return RC_SUCCESS;
}

std::uint32_t AddressMap::getRemoteAbonents(std::vector<sRemoteMapEntry_t>& entries) {
  entries.clear();
  std::uint32_t rc = beginTransaction(TT_READ, m_settings.m_addressMapTimeout);
  if (rc != RC_SUCCESS) {
    logText(m_logger, kGetRemoteSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_TRANSACTION_FAILED, rc);
    return rc;
  }
  for (std::uint32_t i = 0; i < remoteCapacity(); ++i)
    if (m_remote[i].state != ME_FREE && !isDeadState(m_remote[i].state)) entries.push_back(m_remote[i]);
  completeTransaction(TT_READ);
  return RC_SUCCESS;
}

std::uint32_t AddressMap::getAllAbonents(std::vector<sRemoteMapEntry_t>& entries) {
  entries.clear();
  std::uint32_t rc = beginTransaction(TT_READ, m_settings.m_addressMapTimeout);
  if (rc != RC_SUCCESS) {
    logText(m_logger, kGetAllSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_TRANSACTION_FAILED, rc);
    return rc;
  }
  // Remote entries come first and local ones follow, all read in one transaction, so the list
  // shows both tables at the same moment.
  for (std::uint32_t i = 0; i < remoteCapacity(); ++i)
    if (m_remote[i].state != ME_FREE && !isDeadState(m_remote[i].state)) entries.push_back(m_remote[i]);
  for (std::uint32_t i = 0; i < localCapacity(); ++i) {
    const sLocalEntry_t& e = m_local[i];
    if (e.state == ME_FREE || isDeadState(e.state)) continue;
    sRemoteMapEntry_t r{};
    r.state = e.state;
    r.id = localID(i);
    r.federateId.federate = e.federate;
    r.federateId.federation = e.federation;
    entries.push_back(r);
  }
  completeTransaction(TT_READ);
  return RC_SUCCESS;
}

std::uint32_t AddressMap::getOwnFederation() {
  pthread_mutex_lock(&m_mutex);
  std::uint32_t federation = m_ownFederation;
  pthread_mutex_unlock(&m_mutex);
  return federation;
}

// Lists the local abonents that matter to this type of process, as index and state. It returns the
// number found and not a result code, so 0 can mean either none or not attached. No transaction is
// taken.
std::uint32_t AddressMap::getLocalAbonents(std::map<std::uint32_t, std::uint32_t>& abonents) {
  abonents.clear();
  if (!m_attached) return 0;
  const std::uint32_t ownFederation = getOwnFederation();
  std::uint32_t added = 0;
  for (std::uint32_t i = 0; i < localCapacity(); ++i) {
    if (m_entryClaimed && i == m_ownID.local) continue;
    const sLocalEntry_t& e = m_local[i];
    const std::uint32_t s = load(e.state);
    bool wanted = false;
    switch (m_ownType) {
      case AT_LRC:
        // An LRC sees the PDEX, the CRC and the federates of its own federation. If that is 2, a
        // federate joined to 2 is listed, while one joined to 3 or merely connected is not.
        wanted = s == ME_PDEX || s == ME_CRC || (s == ME_FEDERATE_JOINED && load(e.federation) == ownFederation);
        break;
      case AT_PDEX:
      case AT_CRC:
        wanted = isLRCState(s) || s == ME_PDEX || s == ME_CRC;
        break;
      case AT_OTHER:
        wanted = s == ME_PDEX;
        break;
      default:
        break;
    }
    if (wanted) {
      abonents[i] = s;
      ++added;
    }
  }
  return added;
}

// Picks the table by address and reads it without a transaction. An empty result is reported as
// RC_INVALID_ARGUMENT, so a known host without abonents looks the same as an unknown one.
std::uint32_t AddressMap::getAbonentsOnHost(std::uint32_t address, std::vector<sAbonentInfo_t>& infos) {
  infos.clear();
  if (!m_attached) return RC_NOT_OPEN;
  if (address == m_ownID.host) {
    for (std::uint32_t i = 0; i < localCapacity(); ++i) {
      const sLocalEntry_t& e = m_local[i];
      const std::uint32_t s = load(e.state);
      if (!isLRCState(s) && s != ME_PDEX && s != ME_CRC && s != ME_OTHER) continue;
      sAbonentInfo_t info;
      info.local = static_cast<std::uint8_t>(i);
      info.state = s;
      info.federateId.federate = e.federate;
      info.federateId.federation = e.federation;
      infos.push_back(info);
    }
  } else {
    for (std::uint32_t i = 0; i < remoteCapacity(); ++i) {
      const sRemoteMapEntry_t& r = m_remote[i];
      const std::uint32_t s = load(r.state);
      // Unlike the local branch, this one does not accept ME_PDEX.
      if (r.id.host != address || (!isLRCState(s) && s != ME_CRC && s != ME_OTHER)) continue;
      sAbonentInfo_t info;
      info.local = r.id.local;
      info.state = s;
      info.federateId = r.federateId;
      infos.push_back(info);
    }
  }
  return infos.empty() ? RC_INVALID_ARGUMENT : RC_SUCCESS;
}

std::uint32_t AddressMap::getHostsInfo(std::map<std::uint32_t, sHostsInfo_t>& hosts) {
  hosts.clear();
  if (!m_attached) return RC_NOT_OPEN;
  // This host is put in front because the host table need not contain it. If it does, the
  // duplicate is skipped below.
  std::vector<std::uint32_t> addresses{m_ownID.host};
  std::vector<std::uint32_t> table;
  getHosts(table);
  addresses.insert(addresses.end(), table.begin(), table.end());
  for (std::uint32_t address : addresses) {
    if (hosts.count(address)) continue;
    sHostsInfo_t info;
    getHostnameByAddress(address, info.hostName, sizeof info.hostName);
    hosts[address] = info;
  }
  std::map<std::uint32_t, std::set<std::uint32_t>> federations;
  // Adds one entry to its host's totals. Entries of hosts missing from the map are dropped, which
  // also covers unused remote slots. A CRC sets its flag without being counted as an abonent, and
  // the count stops at 255.
  auto count = [&](std::uint32_t host, std::uint32_t state, std::uint32_t federation) {
    auto it = hosts.find(host);
    if (it == hosts.end()) return;
    if (state == ME_CRC) it->second.crc = true;
    if ((isLRCState(state) || state == ME_OTHER) && it->second.abonents < 0xFF) ++it->second.abonents;
    if (state == ME_FEDERATE_JOINED) federations[host].insert(federation);
  };
  for (std::uint32_t i = 0; i < localCapacity(); ++i)
    count(m_ownID.host, load(m_local[i].state), m_local[i].federation);
  for (std::uint32_t i = 0; i < remoteCapacity(); ++i)
    count(m_remote[i].id.host, load(m_remote[i].state), m_remote[i].federateId.federation);
  // The sets hold distinct handles: three federates in federations 1, 1 and 2 count as three
  // abonents but two federations. For a host without joined federates the look-up creates an empty
  // set, giving 0.
  for (auto& host : hosts) host.second.federations = static_cast<std::uint32_t>(federations[host.first].size());
  return RC_SUCCESS;
}

}  // namespace libtransport
