// Sending to abonents and federates, reading the own rings and waiting for messages.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "transport/IdleCores.h"
#include "transport/PDEXMessageHeader.h"
#include "transport/RTITransportImpl.h"
#include "transport/TransportUtilities.h"
#include "zorv/strings/transport_strings.h"

namespace txt = zorv::txt::transport;

namespace libtransport {

namespace {
const char* const kPutSource = "libtransport.RTITransport.putMessage";
const char* const kPutImplSource = "libtransport.RTITransportImpl.putMessageImpl";

// While a recipient keeps a message out, the sender looks this often for processes that died.
constexpr std::uint32_t kLookForDeadMs = 1000;
// How long a reader looks at its rings before it sleeps, while the machine has idle cores (on a
// busy machine it sleeps at once, see IdleCores.h). The daemon's
// reader looks longer: it forwards both ways of every conversation between hosts, whose next
// message comes within a round trip through both daemons, and there is one daemon per host.
constexpr std::uint64_t kPollUs = 20;
constexpr std::uint64_t kDaemonPollUs = 1000;
// A process whose recent waits took a round trip between hosts (up to kConversationUs) looks
// for twice that: sleeping, it would pay a wake-up on every reply, which costs more than the
// round trip itself on some hosts. One whose messages come further apart looks the short
// while only, and so does not spin away the gaps of periodic traffic.
constexpr std::int64_t kConversationUs = 250;
// A gap this long between two looks means the thread was taken off its core.
constexpr std::uint64_t kPreemptedUs = 50;
// A bound on the looks, should the clock not move.
constexpr int kPollSpins = 1 << 16;
// A reader looks only while its traffic is recent: one that wakes from its time-outs with
// nothing to do goes back to sleep at once.
constexpr std::int64_t kRecentUs = 10000;

std::int64_t toUs(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000; }

std::uint64_t elapsedUs(const timespec& from, const timespec& to) {
  std::int64_t us = (static_cast<std::int64_t>(to.tv_sec) - from.tv_sec) * 1000000 + (to.tv_nsec - from.tv_nsec) / 1000;
  return us < 0 ? 0 : static_cast<std::uint64_t>(us);
}

// The map's word on a recipient: 0 living, 4 not held as living, or why the map could not be
// read (1 held past the map time-out, 3 not attached, 7 the lock failed). A thread that holds a
// transaction of the map already cannot begin another; the map answers that with 4, as it
// answers an unknown recipient, so the send asks first and says 2.
std::uint32_t remoteLookUp(AddressMap& map, const sAbonentID_t& id, bool* crc = nullptr) {
  if (crc) *crc = false;
  if (map.holdsTransaction()) return RC_INVALID_ARGUMENT;
  return map.checkRemoteAbonent(id, crc);
}

std::uint32_t federateLookUp(AddressMap& map, const sFederateID_t& identity, sAbonentID_t& id) {
  if (map.holdsTransaction()) return RC_INVALID_ARGUMENT;
  return map.getAbonentID(identity, id);
}

// A list's result: the first failure of a local copy, else the daemon part's, else why a
// recipient could not be looked up (the others were still served). A map time-out is a
// transient refusal only while nothing of the list went: a caller that sends the list again
// must not deliver a copy twice, so once something went it is reported as not deliverable.
std::uint32_t listResult(std::uint32_t local, std::uint32_t daemon, std::uint32_t lookUp, bool anyWent) {
  if (local != RC_SUCCESS) return local;
  if (daemon != RC_SUCCESS) return daemon;
  if (lookUp == RC_TIMEOUT && anyWent) return RC_GONE;
  return lookUp;
}
}  // namespace

// ---- pacing ----
// The host's daemon never waits for a slow host: what waits for one host is bounded, and once
// a host keeps more than that, the daemon marks the local senders that addressed it as paced.
// A paced sender waits, before any copy of its next message goes anywhere, until the mark
// clears, at most the send time-out; then nothing of the message goes (11). Only messages that
// reach another host through the daemon, and not only the CRC there, wait: the CRC's own and
// the heartbeats keep going. The CRC and the daemon never wait, and neither does a thread that
// reads for its process (PaceExemption): what it sends answers what came in, and while it
// waited nothing would be read, so that its writers would take the process for stuck.

namespace {
thread_local unsigned t_paceExemptions = 0;
// The wait looks at the mark this often: from a tenth of a millisecond, doubling to two.
constexpr std::uint64_t kPaceFirstLookUs = 100;
constexpr std::uint64_t kPaceLongestLookUs = 2000;
}  // namespace

RTITransport::PaceExemption::PaceExemption() { ++t_paceExemptions; }
RTITransport::PaceExemption::~PaceExemption() { --t_paceExemptions; }

std::uint32_t RTITransportImpl::awaitPace(std::uint32_t length, std::uint32_t timeout) {
  const std::uint32_t own = type();
  if (own == AT_PDEX || own == AT_CRC || t_paceExemptions != 0 || !m_map->isPaced()) return RC_SUCCESS;
  const std::uint64_t limitUs = sendTimeLimitUs(timeout, m_settings.m_sendAttempts);
  const unsigned limitMs = static_cast<unsigned>(limitUs / 1000);
  logText(m_logger, kPutSource, Logger::SEVERITY_DEBUG, resources(), txt::SENDER_PACED_WAITS, length, limitMs);
  const timespec start = getSystemCounter();
  std::uint64_t lookUs = kPaceFirstLookUs;
  for (;;) {
    if (!m_map->isPaced()) return RC_SUCCESS;
    if (!initialised()) return RC_NOT_OPEN;
    const std::uint64_t spent = elapsedUs(start, getSystemCounter());
    if (spent >= limitUs) break;
    std::this_thread::sleep_for(std::chrono::microseconds(std::min(lookUs, limitUs - spent)));
    lookUs = std::min(lookUs * 2, kPaceLongestLookUs);
  }
  logText(m_logger, kPutSource, Logger::SEVERITY_WARNING, resources(), txt::SENDER_PACED_REFUSED, length, limitMs);
  return RC_PACED;
}

// ---- one recipient ----

std::uint32_t RTITransportImpl::putToAbonent(const void* data, std::uint32_t length, const sAbonentID_t& abonentId,
                                             std::uint32_t delivery, std::uint32_t queueType, std::uint32_t timeout,
                                             const sAbonentID_t& sender) {
  if (!initialised()) return RC_NOT_OPEN;
  const sAbonentID_t from = sender.isDefault() ? m_map->getOwnID() : sender;
  const sAbonentID_t to = normalised(abonentId);
  if (!m_map->isRemote(to) && !m_map->isLocalPDEX(to)) {
    if (!m_map->checkLocalAbonent(to.local)) return RC_SUCCESS;
    return putMessageImpl(data, length, to.local, nullptr, delivery, queueType, timeout, from);
  }
  if (m_map->isRemote(to)) {
    // Nothing goes out to an abonent this map does not hold as living (one not announced yet,
    // or gone), nor when the map cannot be read: the caller learns so (4, or why) rather than
    // taking the message for delivered.
    bool crc = false;
    const std::uint32_t known = remoteLookUp(*m_map, to, &crc);
    if (known != RC_SUCCESS) return known;
    if (!crc) {
      const std::uint32_t paced = awaitPace(length, timeout);
      if (paced != RC_SUCCESS) return paced;
    }
  }
  PDEXMessageHeader header(to);
  return putMessageImpl(data, length, 0, &header, delivery, queueType, timeout, from);
}

// ---- a federate the map does not carry ----
// A sender learns of a federate of another host from the CRC, while that federate's record
// reaches this host's map from its own host's daemon: the two travel apart, and the record may
// come second. A federate no entry has ever named is waited for, at most the put time-out times
// the send attempts (what a list send gives the daemon's part); one that an entry names (it
// resigned, was lost or left) is not there to be reached. A message that finds no record even
// then is lost, and said so; later messages to that federate do not wait again (said once).

namespace {
// Federates waited for in vain that a process keeps in mind.
constexpr std::size_t kMissingKept = 1024;
}  // namespace

bool RTITransportImpl::sortUnknown(const std::vector<std::pair<sFederateID_t, sAbonentID_t>>& unknown,
                                   std::uint32_t length, std::vector<bool>& awaited) {
  awaited.assign(unknown.size(), false);
  bool any = false;
  for (std::size_t i = 0; i < unknown.size(); ++i) {
    const sFederateID_t& identity = unknown[i].first;
    // The CRC is federate 0: none registered is a loss of connection, told as such.
    awaited[i] = identity.federate != 0 && !m_map->namesFederate(identity);
    if (awaited[i]) {
      std::lock_guard<std::mutex> lock(m_missingMutex);
      awaited[i] = m_missing.count({identity.federation, identity.federate}) == 0;
    }
    any = any || awaited[i];
  }
  for (std::size_t i = 0; i < unknown.size(); ++i)
    if (!awaited[i])
      logText(m_logger, kPutSource, Logger::SEVERITY_DEBUG, resources(), txt::RECIPIENT_UNKNOWN, length,
              unknown[i].first.federate, unknown[i].first.federation);
  return any;
}

std::uint32_t RTITransportImpl::awaitFederates(std::vector<std::pair<sFederateID_t, sAbonentID_t>>& unknown,
                                               const std::vector<bool>& awaited, std::uint32_t length,
                                               std::uint32_t timeout, std::vector<bool>& found) {
  found.assign(unknown.size(), false);
  const std::uint64_t limitUs = sendTimeLimitUs(timeout, m_settings.m_sendAttempts);
  for (std::size_t i = 0; i < unknown.size(); ++i)
    if (awaited[i])
      logText(m_logger, kPutSource, Logger::SEVERITY_DEBUG, resources(), txt::RECIPIENT_AWAITED, length,
              static_cast<unsigned>(limitUs / 1000), unknown[i].first.federate, unknown[i].first.federation);
  const timespec start = getSystemCounter();
  for (bool waiting = true; waiting;) {
    const bool last = elapsedUs(start, getSystemCounter()) >= limitUs;
    waiting = false;
    for (std::size_t i = 0; i < unknown.size(); ++i) {
      if (!awaited[i] || found[i]) continue;
      const std::uint32_t rc = federateLookUp(*m_map, unknown[i].first, unknown[i].second);
      if (rc == RC_SUCCESS) {
        found[i] = true;
      } else if (rc != RC_EXISTS) {
        return rc;
      } else if (last) {
        logText(m_logger, kPutSource, Logger::SEVERITY_ERROR, resources(), txt::RECIPIENT_NEVER_KNOWN, length,
                unknown[i].first.federate, unknown[i].first.federation, static_cast<unsigned>(limitUs / 1000));
        std::lock_guard<std::mutex> lock(m_missingMutex);
        if (m_missing.size() >= kMissingKept) m_missing.clear();
        m_missing.insert({unknown[i].first.federation, unknown[i].first.federate});
      } else {
        waiting = true;
      }
    }
    if (waiting) sleepMs(1);
  }
  return RC_SUCCESS;
}

std::uint32_t RTITransportImpl::putToFederate(const void* data, std::uint32_t length, std::uint32_t federate,
                                              std::uint32_t federation, std::uint32_t delivery, std::uint32_t queueType,
                                              std::uint32_t timeout) {
  if (!initialised()) return RC_NOT_OPEN;
  sFederateID_t identity;
  identity.federate = federate;
  identity.federation = federation;
  sAbonentID_t to;
  std::uint32_t found = federateLookUp(*m_map, identity, to);
  bool paced = false;
  if (found == RC_EXISTS) {
    std::vector<std::pair<sFederateID_t, sAbonentID_t>> unknown{{identity, to}};
    std::vector<bool> awaited, came;
    if (!sortUnknown(unknown, length, awaited)) return RC_SUCCESS;
    // Its record comes from another host, as a rule: the message waits for the pace first.
    const std::uint32_t rc = awaitPace(length, timeout);
    if (rc != RC_SUCCESS) return rc;
    paced = true;
    found = awaitFederates(unknown, awaited, length, timeout, came);
    if (found == RC_SUCCESS && !came[0]) return RC_SUCCESS;
    to = unknown[0].second;
  }
  // A map that could not be read said nothing about the federate.
  if (found != RC_SUCCESS) return found;
  const sAbonentID_t me = m_map->getOwnID();
  if (m_map->isRemote(to)) {
    if (!paced && federate != 0) {
      const std::uint32_t rc = awaitPace(length, timeout);
      if (rc != RC_SUCCESS) return rc;
    }
    PDEXMessageHeader header(to);
    return putMessageImpl(data, length, 0, &header, delivery, queueType, timeout, me);
  }
  return putMessageImpl(data, length, to.local, nullptr, delivery, queueType, timeout, me);
}

// ---- lists ----
// Every local recipient gets its copy once, from a send that does not give up while the
// recipient lives (a reader that stops is declared lost after the dead-lock time-out). The
// daemon is never declared lost that way, so its part is given the put time-out times the
// send attempts; when the daemon does not take it by then, the part is reported as not
// deliverable (10) rather than as a transient refusal. A recipient the map does not hold as
// living is skipped; one it could not be asked about (its transaction did not begin) is skipped
// too, and the list then reports why (listResult). So a list send reports a transient refusal
// only when nothing of it went, and a caller that retries on one can never deliver a copy twice.

std::uint32_t RTITransportImpl::putToDaemon(const void* data, std::uint32_t length,
                                            const std::vector<sAbonentID_t>& recipients, std::uint32_t delivery,
                                            std::uint32_t queueType, std::uint32_t timeout) {
  PDEXMessageHeader header(&recipients);
  // No time-out asked for: the ring itself waits without a deadline, and so does the part.
  const std::uint64_t limitUs = timeout == 0 ? 0 : sendTimeLimitUs(timeout, m_settings.m_sendAttempts);
  const std::uint32_t rc =
      putMessageCycl(data, length, 0, &header, delivery, queueType, timeout, m_map->getOwnID(), limitUs);
  if (rc != RC_TIMEOUT && rc != RC_NO_ROOM) return rc;
  logText(m_logger, kPutSource, Logger::SEVERITY_ERROR, resources(), txt::DAEMON_PART_NOT_TAKEN, length,
          static_cast<unsigned>(recipients.size()), static_cast<unsigned>(limitUs / 1000), rc);
  return RC_GONE;
}

std::uint32_t RTITransportImpl::putLocalCopy(const void* data, std::uint32_t length, std::uint32_t index,
                                             std::uint32_t delivery, std::uint32_t queueType, std::uint32_t timeout,
                                             const sAbonentID_t& sender, std::uint32_t& localResult, bool& localWent) {
  // One that left while the message waited for its pace has nothing to get.
  if (!m_map->checkLocalAbonent(index)) return RC_SUCCESS;
  const std::uint32_t rc = putMessageCycl(data, length, index, nullptr, delivery, queueType, timeout, sender);
  if (rc == RC_SUCCESS) localWent = true;
  if (rc != RC_SUCCESS && localResult == RC_SUCCESS) localResult = rc;
  return rc;
}

std::uint32_t RTITransportImpl::putToAbonents(const void* data, std::uint32_t length,
                                              const std::vector<sAbonentID_t>& abonentIds, std::uint32_t delivery,
                                              std::uint32_t queueType, std::uint32_t timeout,
                                              const sAbonentID_t& sender) {
  if (!initialised()) return RC_NOT_OPEN;
  if (abonentIds.empty()) return RC_EXISTS;
  const sAbonentID_t me = m_map->getOwnID();
  const sAbonentID_t from = sender.isDefault() ? me : sender;
  std::uint32_t localResult = RC_SUCCESS, lookUpResult = RC_SUCCESS;
  bool localWent = false, pace = false;
  std::vector<std::uint32_t> locals;
  std::vector<sAbonentID_t> viaDaemon;
  for (const sAbonentID_t& id : abonentIds) {
    const sAbonentID_t to = normalised(id);
    if (!m_map->isRemote(to) && !m_map->isLocalPDEX(to)) {
      if (m_map->checkLocalAbonent(to.local)) locals.push_back(to.local);
      continue;
    }
    bool crc = false;
    const std::uint32_t known = m_map->isLocalPDEX(to) ? RC_SUCCESS : remoteLookUp(*m_map, to, &crc);
    if (known == RC_SUCCESS) {
      viaDaemon.push_back(to);
      pace = pace || (m_map->isRemote(to) && !crc);
    } else if (known != RC_EXISTS && lookUpResult == RC_SUCCESS) {
      lookUpResult = known;
    }
  }
  if (pace) {
    const std::uint32_t rc = awaitPace(length, timeout);
    if (rc != RC_SUCCESS) return rc;
  }
  for (std::uint32_t index : locals)
    putLocalCopy(data, length, index, delivery, queueType, timeout, from, localResult, localWent);
  const std::uint32_t daemonResult =
      viaDaemon.empty() ? RC_SUCCESS : putToDaemon(data, length, viaDaemon, delivery, queueType, timeout);
  return listResult(localResult, daemonResult, lookUpResult, localWent || !viaDaemon.empty());
}

std::uint32_t RTITransportImpl::putToFederates(const void* data, std::uint32_t length,
                                               const std::vector<std::uint32_t>& federates, std::uint32_t federation,
                                               std::uint32_t delivery, std::uint32_t queueType, std::uint32_t timeout) {
  if (!initialised()) return RC_NOT_OPEN;
  if (federates.empty()) return RC_EXISTS;
  const sAbonentID_t me = m_map->getOwnID();
  std::uint32_t localResult = RC_SUCCESS, lookUpResult = RC_SUCCESS;
  bool localWent = false, pace = false;
  std::vector<std::uint32_t> locals;
  std::vector<sAbonentID_t> viaDaemon;
  auto place = [&](std::uint32_t federate, const sAbonentID_t& to) {
    if (m_map->isRemote(to)) {
      viaDaemon.push_back(to);
      // Federate 0 is the CRC.
      pace = pace || federate != 0;
    } else {
      locals.push_back(to.local);
    }
  };
  std::vector<std::pair<sFederateID_t, sAbonentID_t>> unknown;
  for (std::uint32_t federate : federates) {
    sFederateID_t identity;
    identity.federate = federate;
    identity.federation = federation;
    sAbonentID_t to;
    const std::uint32_t found = federateLookUp(*m_map, identity, to);
    if (found == RC_EXISTS) {
      unknown.emplace_back(identity, to);
      continue;
    }
    if (found != RC_SUCCESS) {
      if (lookUpResult == RC_SUCCESS) lookUpResult = found;
      continue;
    }
    place(federate, to);
  }
  std::vector<bool> awaited;
  const bool awaiting = !unknown.empty() && sortUnknown(unknown, length, awaited);
  // The records awaited come from other hosts, as a rule: the message waits for its pace first.
  if (pace || awaiting) {
    const std::uint32_t rc = awaitPace(length, timeout);
    if (rc != RC_SUCCESS) return rc;
  }
  std::uint32_t daemonResult = RC_SUCCESS;
  bool daemonWent = false;
  auto send = [&] {
    for (std::uint32_t index : locals)
      putLocalCopy(data, length, index, delivery, queueType, timeout, me, localResult, localWent);
    locals.clear();
    if (viaDaemon.empty()) return;
    const std::uint32_t rc = putToDaemon(data, length, viaDaemon, delivery, queueType, timeout);
    if (rc != RC_SUCCESS && daemonResult == RC_SUCCESS) daemonResult = rc;
    daemonWent = true;
    viaDaemon.clear();
  };
  // The others are served first; those whose records come meanwhile are served then.
  send();
  if (awaiting) {
    std::vector<bool> came;
    const std::uint32_t rc = awaitFederates(unknown, awaited, length, timeout, came);
    if (rc != RC_SUCCESS && lookUpResult == RC_SUCCESS) lookUpResult = rc;
    for (std::size_t i = 0; i < came.size(); ++i)
      if (came[i]) place(unknown[i].first.federate, unknown[i].second);
    send();
  }
  return listResult(localResult, daemonResult, lookUpResult, localWent || daemonWent);
}

// ---- into one ring ----

std::uint32_t RTITransportImpl::putMessageImpl(const void* data, std::uint32_t length, std::uint32_t index,
                                               const PDEXMessageHeader* header, std::uint32_t delivery,
                                               std::uint32_t queueType, std::uint32_t timeout,
                                               const sAbonentID_t& sender) {
  if (queueType > QT_CONTROL) return RC_INVALID_ARGUMENT;
  // A single wait of the rings lasts at most a second.
  if (timeout > kMaxWaitUs) timeout = kMaxWaitUs;
  bool deadlocked = false;
  SlowReaderVerdict reader;
  std::uint32_t result = RC_SUCCESS;
  bool found = false;
  for (int round = 0; round < 2 && !found; ++round) {
    {
      TableHold hold(*this, false);
      auto it = m_abonents.find(index);
      if (it != m_abonents.end()) {
        found = true;
        TransportQueue* ring = nullptr;
        if (queueType == QT_CONTROL && isDaemonIndex(index)) {
          ring = m_control.get();
        } else {
          // A CRC reads only its low-latency ring and an "other" only its bulk ring.
          TransportQueue* wanted = queueType == QT_BULK ? it->second.bulk.get() : it->second.lowLatency.get();
          TransportQueue* other = queueType == QT_BULK ? it->second.lowLatency.get() : it->second.bulk.get();
          ring = wanted && wanted->isOpen() ? wanted : other;
        }
        result = ring ? ring->putMessage(data, length, delivery, sender, timeout, header, &reader) : RC_NOT_OPEN;
        // A full or busy ring wakes its reader too: that is also where a stopped reader is found.
        if (result == RC_SUCCESS || result == RC_TIMEOUT || result == RC_NO_ROOM) {
          std::uint32_t woken = m_map->signalNew(index, &deadlocked);
          if (result == RC_SUCCESS) result = woken;
        }
      }
    }
    // Attaching needs the table for itself; whoever comes first attaches, and the look is
    // made again under the shared hold.
    if (!found && (round > 0 || AttachQueues(index, m_map->getLocalState(index)) != RC_SUCCESS)) break;
  }
  if (!found) {
    if (!isDaemonIndex(index)) {
      // A recipient that has gone has no rings; one that lives on loses this message.
      logText(m_logger, kPutImplSource, m_map->checkLocalAbonent(index) ? Logger::SEVERITY_ERROR : Logger::SEVERITY_DEBUG,
              resources(), txt::RECIPIENT_ATTACH_FAILED, index);
      return RC_SUCCESS;
    }
    logText(m_logger, kPutImplSource, Logger::SEVERITY_ERROR, resources(), txt::DAEMON_ATTACH_FAILED);
    return RC_GONE;
  }
  logPutOutcome(index, deadlocked, reader, result);
  return result;
}

void RTITransportImpl::logPutOutcome(std::uint32_t index, bool deadlocked, const SlowReaderVerdict& reader,
                                     std::uint32_t& result) {
  if (deadlocked) {
    const std::uint32_t limit = m_settings.readerDeadline();
    if (m_settings.m_killOnDeadlock && m_map->disconnectLocalAbonent(static_cast<std::uint8_t>(index)) == RC_SUCCESS) {
      logText(m_logger, kPutImplSource, Logger::SEVERITY_ERROR, resources(), txt::RECEIVER_DEADLOCK_KILLED, index, limit);
      result = RC_SUCCESS;
    } else {
      logText(m_logger, kPutImplSource, Logger::SEVERITY_WARNING, resources(), txt::RECEIVER_DEADLOCK, index, limit);
    }
  }
  // A reader that takes messages is only slow, however far behind: its writers wait for room.
  // Declared lost is only one that took none of those waiting for the dead-lock time-out.
  const std::uint32_t pending = m_settings.m_pendingMessagesLimit;
  if (reader.stalled && !deadlocked) {
    const std::uint32_t limit = m_settings.readerDeadline();
    if (m_settings.m_killSlowReaders &&
        m_map->disconnectLocalAbonent(static_cast<std::uint8_t>(index)) == RC_SUCCESS) {
      logText(m_logger, kPutImplSource, Logger::SEVERITY_ERROR, resources(), txt::SLOW_READER_KILLED, index, pending,
              limit);
      result = RC_SUCCESS;
    } else {
      logText(m_logger, kPutImplSource, Logger::SEVERITY_WARNING, resources(), txt::SLOW_READER, index, pending, limit);
    }
  } else if (reader.slow) {
    logText(m_logger, kPutImplSource, Logger::SEVERITY_WARNING, resources(), txt::SLOW_READER, index, pending,
            m_settings.m_slowReaderTimeout);
  }
}

std::uint32_t RTITransportImpl::putMessageCycl(const void* data, std::uint32_t length, std::uint32_t index,
                                               const PDEXMessageHeader* header, std::uint32_t delivery,
                                               std::uint32_t queueType, std::uint32_t timeout,
                                               const sAbonentID_t& sender, std::uint64_t limitUs) {
  const timespec start = getSystemCounter();
  timespec lastLook = start;
  for (;;) {
    std::uint32_t rc = putMessageImpl(data, length, index, header, delivery, queueType, timeout, sender);
    if (rc == RC_NO_ROOM && delivery == DT_BEST_EFFORT) return RC_SUCCESS;
    if (rc != RC_TIMEOUT && rc != RC_NO_ROOM) return rc;
    if (limitUs != 0 && elapsedUs(start, getSystemCounter()) >= limitUs) return rc;
    // A recipient declared lost, or one that died, keeps nobody waiting.
    if (!isDaemonIndex(index) && !m_map->checkLocalAbonent(index)) return RC_SUCCESS;
    const timespec now = getSystemCounter();
    if (elapsedUs(lastLook, now) >= kLookForDeadMs * 1000ull) {
      lastLook = now;
      m_map->cleanup(false);
      if (!m_map->checkLocalAbonent(index)) return isDaemonIndex(index) ? RC_GONE : RC_SUCCESS;
    }
    yieldCPU();
  }
}

// ---- the own rings ----

std::uint32_t RTITransportImpl::getMessage(void* buffer, std::uint32_t size, std::uint32_t& length,
                                           std::uint32_t& delivery, sAbonentID_t& sender, std::uint32_t queueType,
                                           std::uint32_t timeout, std::uint32_t& needed) {
  if (!initialised()) return RC_NOT_OPEN;
  std::mutex* mutex = nullptr;
  TransportQueue* ring = ownRing(queueType, mutex);
  if (!ring) return RC_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> lock(*mutex);
  std::uint32_t rc = ring->getMessage(buffer, length, delivery, sender, size, timeout);
  if (rc == RC_NO_ROOM) needed = length;
  // A process that takes messages reads, whichever thread takes them and whether it waited:
  // its writers measure the dead-lock time-out from here as well.
  if (rc == RC_SUCCESS) m_map->updateLastReadTime();
  return rc;
}

std::uint32_t RTITransportImpl::getMessagePtr(unsigned char*& data, std::uint32_t& length, sAbonentID_t& sender,
                                              std::uint32_t queueType, std::uint32_t timeout) {
  if (!initialised()) return RC_NOT_OPEN;
  std::mutex* mutex = nullptr;
  TransportQueue* ring = ownRing(queueType, mutex);
  if (!ring) return RC_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> lock(*mutex);
  std::uint32_t delivery = 0;
  const std::uint32_t rc = ring->getMessagePtr(data, length, delivery, sender, timeout);
  if (rc == RC_SUCCESS) m_map->updateLastReadTime();
  return rc;
}

std::uint32_t RTITransportImpl::completeTransaction(std::uint32_t queueType) {
  if (!initialised()) return RC_NOT_OPEN;
  std::mutex* mutex = nullptr;
  TransportQueue* ring = ownRing(queueType, mutex);
  if (!ring) return RC_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> lock(*mutex);
  return ring->removeMessage();
}

namespace {
// The first own ring with a message, in the order control, low latency, bulk.
bool pendingRing(TransportQueue* control, TransportQueue* lowLatency, TransportQueue* bulk, std::uint32_t& queueType) {
  if (control && control->getPending()) {
    queueType = QT_CONTROL;
    return true;
  }
  if (lowLatency && lowLatency->getPending()) {
    queueType = QT_LOW_LATENCY;
    return true;
  }
  if (bulk && bulk->getPending()) {
    queueType = QT_BULK;
    return true;
  }
  return false;
}

struct RingsToWatch {
  TransportQueue* control;
  TransportQueue* lowLatency;
  TransportQueue* bulk;
  const std::atomic<bool>* interrupted;
};

bool anyPending(void* context) {
  auto* rings = static_cast<RingsToWatch*>(context);
  std::uint32_t queueType = 0;
  return rings->interrupted->load(std::memory_order_seq_cst) ||
         pendingRing(rings->control, rings->lowLatency, rings->bulk, queueType);
}
}  // namespace

void RTITransportImpl::noteWait(const timespec& start, const timespec& now) {
  const std::int64_t at = toUs(now);
  m_lastMessageUs.store(at, std::memory_order_relaxed);
  const std::int64_t sample = at - toUs(start);
  const std::int64_t mean = m_waitMeanUs.load(std::memory_order_relaxed);
  m_waitMeanUs.store(mean + (sample - mean) / 4, std::memory_order_relaxed);
}

std::uint32_t RTITransportImpl::waitForMessage(std::uint32_t timeout, std::uint32_t& queueType) {
  if (!initialised()) return RC_NOT_OPEN;
  std::mutex* unused = nullptr;
  RingsToWatch rings{ownRing(QT_CONTROL, unused), ownRing(QT_LOW_LATENCY, unused), ownRing(QT_BULK, unused),
                     &m_interrupted};
  if (m_interrupted.exchange(false, std::memory_order_seq_cst)) return RC_TIMEOUT;
  if (pendingRing(rings.control, rings.lowLatency, rings.bulk, queueType)) {
    m_map->updateLastReadTime();
    m_lastMessageUs.store(toUs(getSystemCounter()), std::memory_order_relaxed);
    return RC_SUCCESS;
  }
  const bool forever = timeout == kWaitForever;
  if (timeout > kMaxWaitUs && !forever) timeout = kMaxWaitUs;
  const timespec start = getSystemCounter();
  // A message that comes within a few microseconds of the last is taken without going to
  // sleep.
  const bool recent = toUs(start) - m_lastMessageUs.load(std::memory_order_relaxed) < kRecentUs;
  std::uint64_t window = kPollUs;
  if (type() == AT_PDEX) {
    window = kDaemonPollUs;
  } else {
    const std::int64_t mean = m_waitMeanUs.load(std::memory_order_relaxed);
    if (mean <= kConversationUs) window = std::max<std::uint64_t>(kPollUs, static_cast<std::uint64_t>(2 * mean));
  }
  const std::uint64_t pollUs = recent && spinningPays() ? std::min<std::uint64_t>(window, timeout) : 0;
  timespec looked = start;
  for (int spin = 1; pollUs > 0 && spin <= kPollSpins; ++spin) {
    cpuRelax();
    if (pendingRing(rings.control, rings.lowLatency, rings.bulk, queueType)) {
      m_map->updateLastReadTime();
      noteWait(start, getSystemCounter());
      return RC_SUCCESS;
    }
    if (spin % 64 != 0) continue;
    const timespec now = getSystemCounter();
    if (elapsedUs(start, now) >= pollUs) break;
    // The look ends as soon as the thread finds it was taken off its core (a gap between two
    // looks) or the machine turns busy: the writer it waits for may need this core, and a
    // sleeping thread is run as soon as it is woken.
    if (elapsedUs(looked, now) >= kPreemptedUs) break;
    if (spin % 1024 == 0 && !spinningPays()) break;
    // A long look leaves the core now and then to a thread that was woken onto it, which may be
    // the very writer it waits for; with idle cores beside it the yield costs nothing else. A
    // yield that takes long is a gap like any other.
    if (pollUs > kPollUs) yieldCPU();
    looked = getSystemCounter();
  }
  for (;;) {
    const std::uint64_t spent = elapsedUs(start, getSystemCounter());
    const std::uint32_t left =
        forever ? kWaitForever : spent >= timeout ? 0 : static_cast<std::uint32_t>(timeout - spent);
    std::uint32_t rc = m_map->waitForSignal(left, &anyPending, &rings);
    if (m_interrupted.exchange(false, std::memory_order_seq_cst)) return RC_TIMEOUT;
    if (pendingRing(rings.control, rings.lowLatency, rings.bulk, queueType)) {
      noteWait(start, getSystemCounter());
      return RC_SUCCESS;
    }
    if (!initialised()) return RC_NOT_OPEN;
    // A wake-up that brought nothing (a message another thread took, a leaving notice)
    // does not end the wait early.
    if (rc != RC_SUCCESS || left == 0) return rc == RC_SUCCESS ? RC_TIMEOUT : rc;
  }
}

void RTITransportImpl::interruptWait() {
  m_interrupted.store(true, std::memory_order_seq_cst);
  if (initialised()) m_map->signalNew(m_map->getOwnID().local, nullptr);
}

}  // namespace libtransport
