#pragma once
// Small operating-system functions of the transport: clocks, sleeping, error texts, process
// liveness and absolute deadlines for process-shared waits.
#include <netinet/in.h>
#include <sys/types.h>
#include <time.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/Logger.h"
#include "transport/TransportTypes.h"

namespace zorv {
class ResourceManager;
}

namespace libtransport {

in_addr toInaddr(std::uint32_t address);
// The monotonic clock; zero when it cannot be read.
timespec getSystemCounter();
// The same clock at the resolution of the system's tick, read much faster: for stamps that
// are compared in milliseconds and taken per message.
timespec getCoarseCounter();
// a - b in seconds.
float timespecDiff(const timespec& a, const timespec& b);
void yieldCPU();
// This process's id without a system call each time (kept right across fork).
pid_t currentPid();
// A short pause inside a busy-wait loop.
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}
// Sleeps that long; a signal does not shorten the sleep.
void sleepMs(std::uint32_t milliseconds);
// The system's text for the current error number, or for a given one.
std::string getErrorString();
std::string getErrorString(int error);
// False when the process does not exist or has ended (a zombie not yet reaped); any other
// failure to look answers true.
bool checkProcess(pid_t pid, Logger* logger, zorv::ResourceManager* resources, const char* source);
// Host name of an IPv4 address (network byte order), cut to fit the buffer; its dotted form
// when it has none (false then).
bool getHostnameByAddress(std::uint32_t address, char* buffer, std::size_t size = 255);
// Wall-clock deadline `timeout` microseconds from now, for process-shared condition waits.
// False (logged) when timeout exceeds one second or the clock cannot be read.
bool getTimeoutTime(timespec* deadline, std::uint32_t timeout, Logger* logger,
                    zorv::ResourceManager* resources, const char* source);

// Logs a numbered text of the transport's string file when there is a logger.
template <typename... Args>
inline void logText(Logger* logger, const char* source, Logger::ZORV_LOGGER_SEVERITY severity,
                    zorv::ResourceManager* resources, unsigned number, Args... args) {
  if (logger) logger->logMessage(source, severity, resources, number, args...);
}

// A numbered text of the transport's string file, formatted; without the file its number,
// so that a text handed on is never empty.
template <typename... Args>
inline std::string formatText(zorv::ResourceManager* resources, unsigned number, Args... args) {
  std::string text = Logger::sprintf_(resources, number, args...);
  return text.empty() ? "transport text " + std::to_string(number) : text;
}

// Whether records of this severity reach the logger's file or console.
inline bool logsAt(const Logger* logger, Logger::ZORV_LOGGER_SEVERITY severity) {
  return logger && (logger->getLogLevelFile() >= severity || logger->getLogLevelConsole() >= severity);
}

}  // namespace libtransport
