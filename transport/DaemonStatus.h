#pragma once
// How a host daemon that a process started tells that process how its start went. The
// starter hands the daemon one end of a socket pair, named by an environment variable; the
// daemon writes one line on it, at once when it stops during its start and once it runs:
//   "up"            it runs;
//   "idle <why>"    it stopped because it is not needed yet: no CRC is registered on this
//                   host, whose address CRC.ADDRESS names, and one may still come;
//   "stop <why>"    it stopped and will not run with this set-up.
// A daemon that ends without a line ended during its start for a reason it could not tell.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace libtransport {

// The variable that names the daemon's end of the pair (a descriptor number, 3 or more).
constexpr const char* kDaemonStatusVariable = "ZORV_PDEX_STATUS_FD";
// The longest report line, its line end included.
constexpr std::size_t kDaemonReportLimit = 1024;

// How the start of a daemon that this process started went, as far as it is known.
enum eDaemonStart_t : std::uint32_t {
  DS_NONE = 0,     // this process started no daemon
  DS_PENDING = 1,  // started; it has not told yet
  DS_UP = 2,       // it runs
  DS_IDLE = 3,     // it stopped until a CRC registers on this host
  DS_FAILED = 4    // it stopped, could not be run, or ended without a readable report
};

// ---- the daemon's side ----

// The descriptor number of the variable's text; -1 unless it is a plain decimal number from 3
// to the largest int, without sign, spaces or leading zeros.
int parseDaemonStatusDescriptor(const char* text);

// Takes the daemon's end from the environment: the variable is removed (nothing the daemon
// starts inherits it) and the descriptor is closed at exec; -1 when there is none, or when it
// is not an open socket.
int takeDaemonStatusDescriptor();

// Writes one report and closes the descriptor, which becomes -1; nothing when it is -1 already.
// The reason is cut to fit the line (at a character boundary) and line ends in it become
// spaces. Never raises SIGPIPE: the starter may have gone.
void sendDaemonReport(int& descriptor, eDaemonStart_t kind, const std::string& reason);

// ---- the starter's side ----

// The report line of `bytes` (what was read so far): DS_PENDING while no complete line is
// there; DS_UP, DS_IDLE or DS_FAILED (with its reason) for a well-formed line; `malformed` is
// set, with DS_FAILED, for anything else: an unknown word, a missing or empty reason, a
// control character in the reason, or a line longer than the limit.
eDaemonStart_t parseDaemonReport(const std::string& bytes, std::string& reason, bool& malformed);

// The start of one daemon, seen from the process that started it.
class DaemonLaunch {
 public:
  DaemonLaunch() = default;
  ~DaemonLaunch();
  DaemonLaunch(const DaemonLaunch&) = delete;
  DaemonLaunch& operator=(const DaemonLaunch&) = delete;

  // A new start: the starter's end of the pair (owned from now on) and the daemon's process.
  void started(int descriptor, pid_t daemon);
  // A start that failed before the daemon could tell anything (the program could not be run).
  void failed(const std::string& reason);
  // Reads what the daemon has sent, waiting up to waitMs for a report that has not come; the
  // state and, for DS_IDLE and DS_FAILED, the reason. A report ends the wait at once.
  eDaemonStart_t look(std::uint32_t waitMs, std::string& reason);
  pid_t daemon() const;

  // Texts of the failures that the starter sees itself (set once, from the transport's
  // string file; plain texts without one).
  void setTexts(const std::string& endedSilently, const std::string& unreadable);

 private:
  void closeLocked();
  void readLocked(int waitMs);

  mutable std::mutex m_mutex;
  int m_descriptor = -1;
  pid_t m_daemon = 0;
  eDaemonStart_t m_state = DS_NONE;
  std::string m_reason;
  std::string m_bytes;
  std::string m_endedSilently;
  std::string m_unreadable;
};

}  // namespace libtransport
