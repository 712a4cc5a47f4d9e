/*
 * Wraps the clocks, sleeps, error texts and process checks on which the transport's waits and
 * liveness tests rest. Elapsed time is taken from the monotonic clock, while getTimeoutTime builds
 * its deadline on the wall clock, so the two kinds of timespec must not be mixed. Two things are
 * remembered between calls: a chain of FirstErrorKept objects for each thread, and the process id,
 * shared by all threads.
 */
#include "transport/TransportUtilities.h"

#include <sched.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "zorv/strings/transport_strings.h"

namespace txt = zorv::txt::transport;

namespace libtransport {

namespace {
thread_local FirstErrorKept* t_firstErrorKept = nullptr;
}  // namespace

// Objects nest like a stack through m_outer, so they must be destroyed on the thread that made
// them and in reverse order of creation.
FirstErrorKept::FirstErrorKept() : m_outer(t_firstErrorKept) { t_firstErrorKept = this; }

FirstErrorKept::~FirstErrorKept() { t_firstErrorKept = m_outer; }

// Only the innermost object is asked. Once it has a text the answer is null, even if an outer one
// is still empty, so a later error does not replace the first.
FirstErrorKept* FirstErrorKept::waiting() {
  FirstErrorKept* kept = t_firstErrorKept;
  return kept && kept->m_text.empty() ? kept : nullptr;
}

in_addr toInaddr(std::uint32_t address) {
  in_addr a;
  a.s_addr = address;
  return a;
}

timespec getSystemCounter() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) now = timespec{};
  return now;
}

timespec getCoarseCounter() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) return getSystemCounter();
  return now;
}

float timespecDiff(const timespec& a, const timespec& b) {
  // The fields are subtracted as integers before the conversion, since a float could not hold a
  // large clock value to the nanosecond. For 5.1 s and 3.9 s this gives -0.8 + 2 = 1.2.
  return static_cast<float>(a.tv_nsec - b.tv_nsec) / 1e9f + static_cast<float>(a.tv_sec - b.tv_sec);
}

void yieldCPU() { sched_yield(); }

namespace {
// 0 means not asked yet. Relaxed order is enough: threads that race to fill it store the same id.
std::atomic<pid_t> g_ownPid{0};
void forgetOwnPid() { g_ownPid.store(0, std::memory_order_relaxed); }
}  // namespace

pid_t currentPid() {
  pid_t pid = g_ownPid.load(std::memory_order_relaxed);
  if (pid == 0) {
    // A forked child must not go on with its parent's id.
    static const bool forgetsAtFork = pthread_atfork(nullptr, nullptr, &forgetOwnPid) == 0;
    pid = getpid();
    // Without the fork handler the id is not kept, and each call asks the system again.
    if (forgetsAtFork) g_ownPid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

void sleepMs(std::uint32_t milliseconds) {
  timespec request;
  request.tv_sec = milliseconds / 1000;
  request.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  timespec remaining{};
  while (nanosleep(&request, &remaining) != 0) {
    if (errno != EINTR) break;
    // Goes on with what is left, so repeated signals do not stretch the sleep by restarting it in
    // full.
    request = remaining;
  }
}

std::string getErrorString() { return getErrorString(errno); }

std::string getErrorString(int error) {
  char buffer[256];
  // The GNU variant may return a static text instead of filling the buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return text ? text : "";
}

bool checkProcess(pid_t pid, Logger* logger, zorv::ResourceManager* resources, const char* source) {
  if (pid <= 0) return false;
  char path[40];
  std::snprintf(path, sizeof path, "/proc/%i/stat", static_cast<int>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ESRCH) return false;
    logText(logger, source, Logger::SEVERITY_ERROR, resources, txt::PROCESS_CHECK_FAILED,
            getErrorString().c_str());
    return true;
  }
  char text[512];
  ssize_t n;
  do {
    n = read(fd, text, sizeof text - 1);
  } while (n < 0 && errno == EINTR);
  // Saved at once, because close may change errno.
  int error = errno;
  close(fd);
  if (n < 0) {
    // The process ended between the open and the read.
    if (error == ESRCH) return false;
    logText(logger, source, Logger::SEVERITY_ERROR, resources, txt::PROCESS_CHECK_FAILED,
            getErrorString(error).c_str());
    return true;
  }
  text[n] = '\0';
  // A process that has ended but not been reaped still has its entry: it is dead all the same.
  const char* end = std::strrchr(text, ')');
  // The command name stands in parentheses and may contain ')' itself, hence the search for the
  // last one; the state letter follows it after one space.
  if (end && end[1] == ' ' && (end[2] == 'Z' || end[2] == 'X')) return false;
  return true;
}

bool getHostnameByAddress(std::uint32_t address, char* buffer, std::size_t size) {
  if (!buffer || size == 0) return false;
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  socketAddress.sin_addr.s_addr = address;
  char name[NI_MAXHOST] = {};
  bool found = getnameinfo(reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress, name,
                           sizeof name, nullptr, 0, NI_NAMEREQD) == 0;
  if (!found) inet_ntop(AF_INET, &socketAddress.sin_addr, name, sizeof name);
  // strncpy adds no terminator when the name fills the space, so the last byte is set separately.
  std::strncpy(buffer, name, size - 1);
  buffer[size - 1] = '\0';
  return found;
}

bool getTimeoutTime(timespec* deadline, std::uint32_t timeout, Logger* logger,
                    zorv::ResourceManager* resources, const char* source) {
  if (timeout > kMaxWaitUs) {
    logText(logger, source, Logger::SEVERITY_UNCONDITIONAL, resources, txt::TIMEOUT_TOO_LONG);
    return false;
  }
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
    logText(logger, source, Logger::SEVERITY_UNCONDITIONAL, resources, txt::CLOCK_UNREADABLE,
            getErrorString().c_str());
    return false;
  }
  // The nanoseconds may pass one second and are carried over: at .7 s with a time-out of 600000
  // the sum is 1300000000, which gives one more second and 300000000 ns.
  long nsec = now.tv_nsec + static_cast<long>(timeout % 1000000) * 1000L;
  deadline->tv_sec = now.tv_sec + timeout / 1000000 + nsec / 1000000000L;
  deadline->tv_nsec = nsec % 1000000000L;
  return true;
}

}  // namespace libtransport
