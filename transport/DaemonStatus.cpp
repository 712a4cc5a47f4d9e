/*
 * Carries a one-line start report over a socket from a daemon to the process that started it. The
 * daemon takes its descriptor from the environment once, and sending the report uses it up. In the
 * starter, DaemonLaunch gathers bytes until parseDaemonReport reaches a verdict or the other end
 * closes; it then closes its own end and keeps state and reason for later calls of look. The
 * Locked helpers expect m_mutex to be held by their caller. Writer and parser share the words and
 * the length limit, so a change to one must suit the other.
 */
#include "transport/DaemonStatus.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace libtransport {

namespace {

const char* const kUp = "up";
// The trailing space belongs to the word. This and the next word must stay equally long, because
// parseDaemonReport strips the length of kStop from both.
const char* const kIdle = "idle ";
const char* const kStop = "stop ";

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The monotonic clock keeps a change of the system time from stretching or cutting a wait.
std::int64_t nowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

// ---- the daemon's side ----

int parseDaemonStatusDescriptor(const char* text) {
  // Requiring 1 to 9 first rules out empty text, signs, spaces and leading zeros in one test.
  if (!text || *text < '1' || *text > '9') return -1;
  long long value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return -1;
    value = value * 10 + (*c - '0');
    // Checked after each digit, so value cannot overflow however long the text is.
    if (value > INT_MAX) return -1;
  }
  // 0 to 2 are the standard streams.
  return value < 3 ? -1 : static_cast<int>(value);
}

int takeDaemonStatusDescriptor() {
  // Parsed before the variable is removed, as the text from getenv may not outlive that.
  const int descriptor = parseDaemonStatusDescriptor(::getenv(kDaemonStatusVariable));
  ::unsetenv(kDaemonStatusVariable);
  if (descriptor < 0) return -1;
  // Only a socket is taken: a number that names some other file was not meant for us.
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || !S_ISSOCK(info.st_mode)) return -1;
  // What the daemon starts (its sweeper) must not hold the starter's report open.
  if (::fcntl(descriptor, F_SETFD, FD_CLOEXEC) != 0) return -1;
  return descriptor;
}

void sendDaemonReport(int& descriptor, eDaemonStart_t kind, const std::string& reason) {
  if (descriptor < 0) return;
  std::string line = kind == DS_UP ? kUp : kind == DS_IDLE ? kIdle : kStop;
  if (kind != DS_UP) {
    // The parser rejects an empty reason, so one is always supplied.
    std::string why = reason.empty() ? std::string("no reason given") : reason;
    // Control characters would make the line malformed, and a line end would cut it short.
    for (char& c : why)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    // One byte is reserved for the line end: 1024 - 1 - 5 leaves 1018 for the reason.
    const std::size_t room = kDaemonReportLimit - 1 - line.size();
    if (why.size() > room) {
      std::size_t cut = room;
      // Not inside a UTF-8 sequence: back up over its continuation bytes.
      while (cut > 0 && (static_cast<unsigned char>(why[cut]) & 0xC0) == 0x80) --cut;
      why.resize(cut);
    }
    line += why;
  }
  line += '\n';
  std::size_t sent = 0;
  while (sent < line.size()) {
    // send may accept only part of the line, hence the loop. On an error the rest is dropped and
    // the descriptor is closed all the same.
    const ssize_t n = ::send(descriptor, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::close(descriptor);
  descriptor = -1;
}

// ---- the starter's side ----

eDaemonStart_t parseDaemonReport(const std::string& bytes, std::string& reason, bool& malformed) {
  malformed = false;
  reason.clear();
  const std::size_t end = bytes.find('\n');
  if (end == std::string::npos) {
    // 1023 bytes without a line end may still become a valid line; 1024 cannot.
    if (bytes.size() < kDaemonReportLimit) return DS_PENDING;
    malformed = true;
    return DS_FAILED;
  }
  if (end + 1 > kDaemonReportLimit) {
    malformed = true;
    return DS_FAILED;
  }
  const std::string line = bytes.substr(0, end);
  // An exact match, so "up" followed by anything else is malformed. Bytes after the line end are
  // ignored.
  if (line == kUp) return DS_UP;
  const bool idle = startsWith(line, kIdle);
  if (!idle && !startsWith(line, kStop)) {
    malformed = true;
    return DS_FAILED;
  }
  const std::string why = line.substr(std::strlen(kStop));
  bool printable = !why.empty();
  for (char c : why)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) printable = false;
  if (!printable) {
    malformed = true;
    return DS_FAILED;
  }
  reason = why;
  return idle ? DS_IDLE : DS_FAILED;
}

DaemonLaunch::~DaemonLaunch() {
  std::lock_guard<std::mutex> lock(m_mutex);
  closeLocked();
}

void DaemonLaunch::closeLocked() {
  // Setting -1 afterwards makes a repeated call harmless.
  if (m_descriptor >= 0) ::close(m_descriptor);
  m_descriptor = -1;
}

// Replaces an earlier start entirely, closing its descriptor; the texts from setTexts stay.
void DaemonLaunch::started(int descriptor, pid_t daemon) {
  std::lock_guard<std::mutex> lock(m_mutex);
  closeLocked();
  m_descriptor = descriptor;
  m_daemon = daemon;
  m_state = DS_PENDING;
  m_reason.clear();
  m_bytes.clear();
}

void DaemonLaunch::failed(const std::string& reason) {
  std::lock_guard<std::mutex> lock(m_mutex);
  closeLocked();
  m_daemon = 0;
  m_state = DS_FAILED;
  m_reason = reason;
  m_bytes.clear();
}

void DaemonLaunch::setTexts(const std::string& endedSilently, const std::string& unreadable) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_endedSilently = endedSilently;
  m_unreadable = unreadable;
}

pid_t DaemonLaunch::daemon() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_daemon;
}

void DaemonLaunch::readLocked(int waitMs) {
  // Fixed once, so interruptions and partial reads do not prolong the wait. The mutex stays held
  // meanwhile, and other callers wait with it.
  const std::int64_t deadline = nowMs() + (waitMs > 0 ? waitMs : 0);
  while (m_state == DS_PENDING && m_descriptor >= 0) {
    const std::int64_t left = deadline - nowMs();
    pollfd p{m_descriptor, POLLIN, 0};
    // With no time left this still polls once with 0, so a wait of 0 picks up what has already
    // arrived.
    const int n = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (n < 0 && errno == EINTR) continue;
    // On a timeout the state stays pending and the bytes are kept for the next call.
    if (n <= 0) return;
    char buffer[512];
    const ssize_t got = ::recv(m_descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    bool malformed = false;
    if (got > 0) {
      // Never more than one line's worth is kept: a daemon cannot make the starter hoard.
      m_bytes.append(buffer, static_cast<std::size_t>(got));
      if (m_bytes.size() > kDaemonReportLimit) m_bytes.resize(kDaemonReportLimit);
      const eDaemonStart_t state = parseDaemonReport(m_bytes, m_reason, malformed);
      if (state == DS_PENDING) continue;
      m_state = state;
    } else {
      // The end closed (or broke) before a whole line: it ended without a readable report.
      m_reason.clear();
      m_state = DS_FAILED;
      // Leftover bytes mean a broken line and select the unreadable text; none means the daemon
      // ended silently.
      malformed = !m_bytes.empty();
    }
    if (malformed) m_reason = m_unreadable.empty() ? "its report on its start cannot be read" : m_unreadable;
    else if (m_state == DS_FAILED && m_reason.empty())
      m_reason = m_endedSilently.empty() ? "it ended during its start without telling why" : m_endedSilently;
    closeLocked();
  }
}

eDaemonStart_t DaemonLaunch::look(std::uint32_t waitMs, std::string& reason) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Limited first, since a larger value could turn negative as an int and end the wait at once.
  readLocked(static_cast<int>(waitMs > INT_MAX ? INT_MAX : waitMs));
  reason = m_reason;
  return m_state;
}

}  // namespace libtransport
