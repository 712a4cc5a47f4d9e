// Clean-up after processes that died, leaving the map, declaring an LRC lost, and the start
// of the host daemon.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "transport/AddressMap.h"
#include "transport/TransportUtilities.h"
#include "zorv/strings/transport_strings.h"

namespace txt = zorv::txt::transport;

namespace libtransport {

namespace {
const char* const kCleanupSource = "libtransport.AddressMap.cleanup";
const char* const kCleanupAbonentSource = "libtransport.AddressMap.cleanupAbonent";
const char* const kDisconnectSource = "libtransport.AddressMap.disconnect";
const char* const kLaunchSource = "libtransport.AddressMap.launchPDEX";
const char* const kWatchSource = "libtransport.AddressMap.watchDaemon";
const char* const kRetireSource = "libtransport.AddressMap.retireIfAlone";

// How long a newcomer waits for a daemon that left the register to be gone (it still holds
// the daemon's ring names and ports), and how often it looks.
constexpr std::uint32_t kLeavingWaitMs = 10000;
constexpr std::uint32_t kLeavingPollMs = 10;

// What the processes of a daemon start tell the starter through their pipe.
struct LaunchReport {
  int kind;  // kDaemonPid, kForkFailed or kExecFailed
  int value;
};
constexpr int kDaemonPid = 0;
constexpr int kForkFailed = 1;
constexpr int kExecFailed = 2;

// Async-signal-safe: a forked child of a threaded process may do nothing else.
void report(int fd, int kind, int value) {
  LaunchReport r{kind, value};
  ssize_t n;
  do {
    n = write(fd, &r, sizeof r);
  } while (n < 0 && errno == EINTR);
}
}  // namespace

// ---- finding the dead ----

bool AddressMap::markDead(std::uint32_t index, std::uint32_t& oldState) {
  sLocalEntry_t* e = entry(index);
  if (!e) return false;
  oldState = e->state;
  if (oldState == ME_FREE || isDeadState(oldState)) return false;
  std::uint32_t newState = ME_DEAD;
  if (oldState == ME_CRC) {
    newState = ME_CRC_DEAD;
    if (m_header->crcIndex == index) m_header->crcIndex = 0;
  } else if (oldState == ME_OTHER) {
    newState = ME_REMOVED;
  }
  __atomic_store_n(&e->state, newState, __ATOMIC_RELEASE);
  // Counted under the map's lock; read without it by getNLocalabonents.
  if (m_header->connected > 0) __atomic_store_n(&m_header->connected, m_header->connected - 1, __ATOMIC_RELAXED);
  return true;
}

void AddressMap::sweepDeadLocked(std::vector<std::pair<std::uint32_t, std::uint32_t>>& marked, const char* source) {
  std::uint32_t living = 0;
  for (std::uint32_t i = 0; i < localCapacity(); ++i) {
    const sLocalEntry_t& e = m_local[i];
    if (e.state == ME_FREE || isDeadState(e.state)) continue;
    if (processLives(entryProcess(e), source)) {
      ++living;
      continue;
    }
    logText(m_logger, source, Logger::SEVERITY_DEBUG, m_resources, txt::ABONENT_DEAD_FOUND, i,
            static_cast<unsigned>(m_ownID.local), m_header->connected);
    std::uint32_t oldState = ME_FREE;
    if (markDead(i, oldState)) {
      marked.emplace_back(i, oldState);
      removeDeadRings(i);
    }
  }
  if (living != m_header->connected) {
    logText(m_logger, source, Logger::SEVERITY_WARNING, m_resources, txt::CONNECTED_COUNT_CORRECTED,
            m_header->connected, living);
    __atomic_store_n(&m_header->connected, living, __ATOMIC_RELAXED);
  }
}

void AddressMap::announceDead(std::uint32_t index, std::uint32_t oldState) {
  const std::uint32_t newState = oldState == ME_CRC ? ME_CRC_DEAD : oldState == ME_OTHER ? ME_REMOVED : ME_DEAD;
  if (oldState == ME_PDEX) dropOtherHosts();
  sSignalData_t event;
  event.abonent = localID(index);
  event.state = newState;
  event.value = 0;
  callOwner(event);
  signalStateChange(MT_LOCAL, index);
  if (!(m_entryClaimed && index == m_ownID.local)) callPDEXHandler(event);
}

void AddressMap::dropOtherHosts() {
  // The daemon takes the other hosts with it; the federations go too unless a CRC of this host
  // still knows them.
  std::vector<std::uint32_t> hosts;
  getHosts(hosts);
  for (std::uint32_t address : hosts) removeHost(address);
  const std::uint32_t crc = __atomic_load_n(&m_header->crcIndex, __ATOMIC_RELAXED);
  const sLocalEntry_t* c = crc != 0 ? entry(crc) : nullptr;
  const bool crcLives = c && c->state == ME_CRC && processLives(entryProcess(*c), kCleanupAbonentSource);
  if (!crcLives) cleanupFederations();
  // A mark left set would hold its sender for good, the next daemon knowing nothing of it.
  for (std::uint32_t i = 0; i < localCapacity(); ++i) setPaced(static_cast<std::uint8_t>(i), false);
}

void AddressMap::leaveOtherHosts() {
  if (!m_attached || m_ownType != AT_PDEX || !m_entryClaimed) return;
  // A daemon that retired alone has forgotten them already.
  const sLocalEntry_t* own = ownEntry();
  if (!own || __atomic_load_n(&own->state, __ATOMIC_ACQUIRE) != ME_PDEX) return;
  dropOtherHosts();
}

void AddressMap::cleanup(bool attaching) {
  if (!m_attached) return;
  std::uint32_t rc = beginTransaction(TT_READ, m_settings.m_addressMapTimeout);
  if (rc != RC_SUCCESS) {
    logText(m_logger, kCleanupSource, Logger::SEVERITY_DEBUG, m_resources, txt::MAP_TRANSACTION_FAILED, rc);
    return;
  }
  std::uint32_t count = 0;
  for (std::uint32_t i = 0; i < localCapacity(); ++i) {
    const sLocalEntry_t& e = m_local[i];
    const std::uint32_t state = __atomic_load_n(&e.state, __ATOMIC_ACQUIRE);
    if (state == ME_FREE || isDeadState(state)) continue;
    if (!attaching && m_entryClaimed && i == m_ownID.local) {
      ++count;
      continue;
    }
    const pid_t process = entryProcess(e);
    if (processLives(process, kCleanupSource)) {
      ++count;
      continue;
    }
    logText(m_logger, kCleanupSource, Logger::SEVERITY_DEBUG, m_resources, txt::ABONENT_DEAD_FOUND, i,
            static_cast<unsigned>(m_ownID.local), m_header->connected);
    if (completeTransaction(TT_READ) != RC_SUCCESS) return;
    cleanupAbonent(i);
    rc = beginTransaction(TT_READ, m_settings.m_addressMapTimeout);
    if (rc != RC_SUCCESS) {
      logText(m_logger, kCleanupSource, Logger::SEVERITY_DEBUG, m_resources, txt::MAP_TRANSACTION_FAILED, rc);
      return;
    }
  }
  const std::uint32_t connected = __atomic_load_n(&m_header->connected, __ATOMIC_RELAXED);
  if (count != connected) {
    logText(m_logger, kCleanupSource, Logger::SEVERITY_WARNING, m_resources, txt::CONNECTED_COUNT_CORRECTED,
            connected, count);
    __atomic_store_n(&m_header->connected, count, __ATOMIC_RELAXED);
  }
  completeTransaction(TT_READ);
}

void AddressMap::cleanupAbonent(std::uint32_t index) {
  if (!m_attached || !entry(index)) return;
  std::uint32_t rc = beginTransaction(TT_WRITE);
  if (rc != RC_SUCCESS) {
    logText(m_logger, kCleanupAbonentSource, Logger::SEVERITY_UNCONDITIONAL, m_resources,
            txt::MAP_TRANSACTION_FAILED, rc);
    return;
  }
  // Someone may have cleaned it, or a new process reclaimed it, since it was found dead.
  std::uint32_t oldState = ME_FREE;
  const bool dead = !processLives(entryProcess(m_local[index]), kCleanupAbonentSource);
  const bool marked = dead && markDead(index, oldState);
  if (marked) removeDeadRings(index);
  if (completeTransaction(TT_WRITE) != RC_SUCCESS || !marked) return;
  announceDead(index, oldState);
}

std::uint32_t AddressMap::periodicPDEXtask() {
  cleanup(false);
  return getNLocalabonents();
}

bool AddressMap::retireIfAlone() {
  if (!m_attached || m_ownType != AT_PDEX || !m_entryClaimed) return false;
  // Not decided now when the map is busy (or this thread holds it): the next look decides.
  if (beginTransaction(TT_WRITE, m_settings.m_addressMapTimeout) != RC_SUCCESS) return false;
  sLocalEntry_t* own = ownEntry();
  if (own->state != ME_PDEX) {
    // Left already.
    completeTransaction(TT_WRITE);
    return true;
  }
  for (std::uint32_t i = 0; i < localCapacity(); ++i) {
    if (i == m_ownID.local || !entryLives(m_local[i], kRetireSource)) continue;
    completeTransaction(TT_WRITE);
    return false;
  }
  __atomic_store_n(&own->state, static_cast<std::uint32_t>(ME_REMOVED), __ATOMIC_RELEASE);
  __atomic_store_n(&m_header->connected, 0u, __ATOMIC_RELAXED);
  // What it learnt from the other hosts goes with it: a newcomer must not find a CRC there
  // before its own daemon has met the CRC's host. There is nobody left to tell.
  for (std::uint32_t i = 0; i < m_header->hostCapacity; ++i) {
    __atomic_store_n(&m_hosts[i].address, 0u, __ATOMIC_RELAXED);
    m_hosts[i].abonents = 0;
  }
  m_header->hostCount = 0;
  for (std::uint32_t i = 0; i < remoteCapacity(); ++i) {
    sRemoteMapEntry_t& r = m_remote[i];
    if (r.state == ME_FREE || isDeadState(r.state)) continue;
    __atomic_store_n(&r.state, static_cast<std::uint32_t>(r.state == ME_CRC ? ME_CRC_DEAD : ME_DEAD),
                     __ATOMIC_RELEASE);
  }
  for (std::uint32_t h = 0; h < m_header->federationCapacity; ++h)
    __atomic_store_n(&m_federations[h], 0u, __ATOMIC_RELAXED);
  m_header->federationCount = 0;
  completeTransaction(TT_WRITE);
  logText(m_logger, kRetireSource, Logger::SEVERITY_DEBUG, m_resources, txt::DAEMON_RETIRED,
          static_cast<unsigned>(m_ownID.local));
  return true;
}

void AddressMap::watchDaemon() {
  if (!m_attached || m_ownType == AT_PDEX) return;
  const sLocalEntry_t* daemon = entry(0);
  if (!daemon || __atomic_load_n(&daemon->state, __ATOMIC_ACQUIRE) != ME_PDEX) return;
  if (processLives(entryProcess(*daemon), kWatchSource)) return;
  logText(m_logger, kWatchSource, Logger::SEVERITY_ERROR, m_resources, txt::DAEMON_DIED,
          static_cast<int>(entryProcess(*daemon)), static_cast<unsigned>(m_ownID.local));
  cleanupAbonent(0);
}

bool AddressMap::localCRCLives() const {
  if (!m_attached) return false;
  const std::uint32_t crc = __atomic_load_n(&m_header->crcIndex, __ATOMIC_RELAXED);
  const sLocalEntry_t* c = crc != 0 ? entry(crc) : nullptr;
  return c && __atomic_load_n(&c->state, __ATOMIC_ACQUIRE) == ME_CRC &&
         processLives(entryProcess(*c), kWatchSource);
}

// ---- leaving ----

std::uint32_t AddressMap::disconnect() {
  if (!m_attached.exchange(false)) return RC_SUCCESS;
  const bool connected = m_ownPid != 0;
  sLocalEntry_t* own = m_entryClaimed ? ownEntry() : nullptr;
  const bool ours = own && own->claimer == getpid();
  // A thread of ours that waits on the own entry is woken while the entry is still ours.
  if (connected && ours) signalNew(m_ownID.local, nullptr);

  // Whether this is the last abonent is judged from the living entries under the write
  // transaction, and the file is retired under it, so that nobody attaches to a file that is
  // about to be unlinked.
  const bool locked = begin(TT_WRITE, 0, false) == RC_SUCCESS;
  if (!locked)
    logText(m_logger, kDisconnectSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_TRANSACTION_FAILED,
            static_cast<unsigned>(RC_SYSTEM_ERROR));
  if (ours && own->state != ME_FREE && !isDeadState(own->state)) {
    __atomic_store_n(&own->state,
                     m_ownType == AT_CRC ? static_cast<std::uint32_t>(ME_CRC_DISCONNECTED)
                                         : static_cast<std::uint32_t>(ME_REMOVED),
                     __ATOMIC_RELEASE);
    if (m_ownType == AT_CRC && m_header->crcIndex == m_ownID.local) m_header->crcIndex = 0;
  }
  std::uint32_t living = 0;
  for (std::uint32_t i = 0; i < localCapacity(); ++i)
    if (entryLives(m_local[i], kDisconnectSource)) ++living;
  m_header->connected = living;
  // The last user is the one that finds no other hold on the file: every process that uses it
  // holds it, also one still attaching, and a process that died has dropped its hold (its
  // entry may still look alive while it ends, or name a process that uses the map no more).
  const bool last = locked && (m_holdFd >= 0 ? lastHolder() : living == 0);
  if (last) {
    __atomic_store_n(&m_header->totalSize, 0u, __ATOMIC_RELEASE);
    // Before the name goes: until then no newcomer can claim an index and make rings.
    removeAbandonedRings();
    if (m_holdFd < 0 || namesHeldFile()) remove();
  }
  if (locked) complete();
  releaseFile();
  if (connected && !last && ours) signalStateChange(MT_LOCAL, m_ownID.local);
  return RC_SUCCESS;
}

std::uint32_t AddressMap::disconnectLocalAbonent(std::uint8_t index) {
  if (!m_attached) return RC_NOT_OPEN;
  const sLocalEntry_t* e = entry(index);
  if (!e) return RC_INVALID_ARGUMENT;
  const std::uint32_t state = __atomic_load_n(&e->state, __ATOMIC_ACQUIRE);
  if (state == ME_PDEX || state == ME_CRC) return RC_INVALID_ARGUMENT;
  std::uint32_t rc = setState(localID(index), ME_LRC_DISCONNECTED);
  if (rc != RC_SUCCESS) return rc;
  sSignalData_t event;
  event.abonent = localID(index);
  event.state = ME_LRC_DISCONNECTED;
  callOwner(event);
  if (!(m_entryClaimed && index == m_ownID.local)) callPDEXHandler(event);
  return RC_SUCCESS;
}

// ---- the daemon ----

bool AddressMap::checkPDEX() const {
  if (!mapped()) return false;
  for (std::uint32_t i = 0; i < localCapacity(); ++i)
    if (__atomic_load_n(&m_local[i].state, __ATOMIC_RELAXED) == ME_PDEX) return true;
  return false;
}

std::uint32_t AddressMap::launchPDEXLocked() {
  // Deciding and starting under one write transaction: of two processes that come up on a
  // host without a daemon, only one starts it, and the other sees the start recorded. A daemon
  // that left the register because it was alone is waited for (without the transaction, which
  // it needs to leave), since it holds the daemon's ring names and ports until it has gone.
  pid_t told = 0;
  for (std::uint32_t waitedMs = 0;; waitedMs += kLeavingPollMs) {
    std::uint32_t rc = beginTransaction(TT_WRITE);
    if (rc != RC_SUCCESS) {
      logText(m_logger, kLaunchSource, Logger::SEVERITY_UNCONDITIONAL, m_resources, txt::MAP_TRANSACTION_FAILED, rc);
      return rc;
    }
    bool present = checkPDEX();
    const sLocalEntry_t* daemon = entry(0);
    if (!present && daemon && daemon->state == ME_RESERVED)
      present = processLives(entryProcess(*daemon), kLaunchSource);
    // Entry 0 belongs to daemons only: in any other state of use its process is one leaving.
    pid_t leaving = 0;
    if (!present && daemon && daemon->state != ME_FREE && daemon->state != ME_RESERVED) {
      const pid_t former = entryProcess(*daemon);
      if (processLives(former, kLaunchSource)) leaving = former;
    }
    const pid_t launched = m_header->launchedDaemon;
    if (!present && launched > 0 && launched != leaving && processLives(launched, kLaunchSource)) {
      logText(m_logger, kLaunchSource, Logger::SEVERITY_DEBUG, m_resources, txt::DAEMON_PENDING,
              static_cast<int>(launched));
      present = true;
    }
    if (!present && leaving != 0 && waitedMs < kLeavingWaitMs) {
      completeTransaction(TT_WRITE);
      if (told != leaving)
        logText(m_logger, kLaunchSource, Logger::SEVERITY_DEBUG, m_resources, txt::DAEMON_LEAVING,
                static_cast<int>(leaving), static_cast<unsigned>(m_ownID.local));
      told = leaving;
      sleepMs(kLeavingPollMs);
      continue;
    }
    if (!present) {
      if (leaving != 0)
        logText(m_logger, kLaunchSource, Logger::SEVERITY_WARNING, m_resources, txt::DAEMON_STILL_LEAVING,
                static_cast<int>(leaving), kLeavingWaitMs, static_cast<unsigned>(m_ownID.local));
      logText(m_logger, kLaunchSource, Logger::SEVERITY_INFORMATION, m_resources, txt::DAEMON_LAUNCH,
              static_cast<unsigned>(m_ownID.local));
      pid_t daemonPid = 0;
      rc = startPDEX(daemonPid);
      m_header->launchedDaemon = daemonPid;
    }
    completeTransaction(TT_WRITE);
    return rc;
  }
}

std::uint32_t AddressMap::launchPDEX() {
  pid_t daemonPid = 0;
  return startPDEX(daemonPid);
}

std::uint32_t AddressMap::startPDEX(pid_t& daemonPid) {
  daemonPid = 0;
  const std::string path = m_settings.getZORVHome() + "/bin/pdex";
  char argument0[] = "pdex";
  char* const argv[] = {argument0, nullptr};
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    logText(m_logger, kLaunchSource, Logger::SEVERITY_ERROR, m_resources, txt::DAEMON_FORK_FAILED,
            getErrorString().c_str());
    m_launch.failed(formatText(m_resources, txt::DAEMON_FORK_FAILED, getErrorString().c_str()));
    return RC_RELEASE_FAILED;
  }
  // The daemon tells on the other end of this pair how its start went. Both ends close at
  // exec here, so that no other program this process starts holds the daemon's end; only the
  // daemon's own copy is kept open across its exec.
  int status[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, status) != 0) status[0] = status[1] = -1;
  // Made before the fork: the child may use only async-signal-safe calls.
  std::vector<std::string> environment;
  const std::size_t nameLength = std::strlen(kDaemonStatusVariable);
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, kDaemonStatusVariable, nameLength) != 0 || (*e)[nameLength] != '=')
      environment.emplace_back(*e);
  if (status[1] >= 0) environment.push_back(std::string(kDaemonStatusVariable) + "=" + std::to_string(status[1]));
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (std::string& e : environment) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  const auto closeStatus = [&status] {
    for (int& fd : status)
      if (fd >= 0) close(fd);
    status[0] = status[1] = -1;
  };

  const pid_t child = fork();
  if (child < 0) {
    logText(m_logger, kLaunchSource, Logger::SEVERITY_ERROR, m_resources, txt::DAEMON_FORK_FAILED,
            getErrorString().c_str());
    m_launch.failed(formatText(m_resources, txt::DAEMON_FORK_FAILED, getErrorString().c_str()));
    close(fds[0]);
    close(fds[1]);
    closeStatus();
    return RC_RELEASE_FAILED;
  }
  if (child == 0) {
    // The daemon is started from a grandchild, so that it is nobody's child here: a daemon
    // that dies must not linger as a zombie that looks alive.
    close(fds[0]);
    const pid_t daemon = _Fork();
    if (daemon < 0) {
      report(fds[1], kForkFailed, errno);
      _exit(0);
    }
    if (daemon == 0) {
      // A session of its own: the daemon serves the whole host, so a signal to the group or the
      // terminal of the process that happened to start it must not reach it.
      setsid();
      if (status[1] >= 0) fcntl(status[1], F_SETFD, 0);
      execve(path.c_str(), argv, envp.data());
      report(fds[1], kExecFailed, errno);
      _exit(0);
    }
    report(fds[1], kDaemonPid, daemon);
    _exit(0);
  }
  close(fds[1]);
  if (status[1] >= 0) close(status[1]);
  status[1] = -1;
  // The write ends close when the grandchild has run the daemon or given up.
  int execError = 0;
  int forkError = 0;
  for (;;) {
    LaunchReport r{};
    ssize_t n = read(fds[0], &r, sizeof r);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof r)) break;
    if (r.kind == kDaemonPid) daemonPid = r.value;
    if (r.kind == kExecFailed) execError = r.value;
    if (r.kind == kForkFailed) forkError = r.value;
  }
  close(fds[0]);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (forkError != 0) {
    logText(m_logger, kLaunchSource, Logger::SEVERITY_ERROR, m_resources, txt::DAEMON_FORK_FAILED,
            getErrorString(forkError).c_str());
    m_launch.failed(formatText(m_resources, txt::DAEMON_FORK_FAILED, getErrorString(forkError).c_str()));
    closeStatus();
    daemonPid = 0;
    return RC_RELEASE_FAILED;
  }
  if (execError != 0) {
    // This process goes on (a CRC of this host serves it without a daemon); whoever waits for
    // the daemon learns from the launch that none will come, and why.
    logText(m_logger, kLaunchSource, Logger::SEVERITY_ERROR, m_resources, txt::DAEMON_EXEC_FAILED, path.c_str(),
            getErrorString(execError).c_str());
    m_launch.failed(formatText(m_resources, txt::DAEMON_EXEC_FAILED, path.c_str(), getErrorString(execError).c_str()));
    closeStatus();
    daemonPid = 0;
    return RC_SUCCESS;
  }
  m_launch.setTexts(formatText(m_resources, txt::DAEMON_ENDED_SILENTLY, static_cast<int>(daemonPid)),
                    formatText(m_resources, txt::DAEMON_REPORT_UNREADABLE, static_cast<int>(daemonPid)));
  m_launch.started(status[0], daemonPid);
  return RC_SUCCESS;
}

eDaemonStart_t AddressMap::daemonStart(std::uint32_t waitMs, std::string& reason) {
  return m_launch.look(waitMs, reason);
}

}  // namespace libtransport
