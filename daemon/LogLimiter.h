#pragma once
// Junk from outside must not fill the disk: errors of one kind about one sender are written
// at most once per interval, and those left out in between are counted and told with the next
// line written. Since sender addresses of datagrams can be made up, every kind also has a
// budget of lines per interval over all senders, and the table of senders is bounded.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "runtime/Logger.h"

namespace zorv {
class ResourceManager;
}

namespace pdex {

class LogLimiter {
 public:
  LogLimiter(double intervalSeconds = 1.0, std::uint32_t kindBudget = 20, std::size_t capacity = 1024);

  // Whether a line of `kind` about `sender` may be written at `now` (seconds of a monotonic
  // clock). When it may, `suppressed` is the number of such lines left out since the last one
  // written.
  bool allow(std::uint32_t sender, std::uint32_t kind, double now, std::uint32_t* suppressed);
  // The same on the monotonic clock.
  bool allow(std::uint32_t sender, std::uint32_t kind, std::uint32_t* suppressed);

  // The daemon's one limiter, shared by its receiving threads.
  static LogLimiter& instance();
  // Forgets every sender and kind (tests whose rows stand for senders of their own).
  void reset();

 private:
  struct Entry {
    double last = 0;
    bool written = false;
    std::uint32_t suppressed = 0;
  };
  struct Budget {
    double start = 0;
    std::uint32_t used = 0;
  };

  double m_interval;
  std::uint32_t m_kindBudget;
  std::size_t m_capacity;
  std::mutex m_mutex;
  std::map<std::pair<std::uint32_t, std::uint32_t>, Entry> m_entries;
  std::map<std::uint32_t, Budget> m_budgets;
};

// The text of a limited line that goes out after others were left out, extended by their
// number; the plain text otherwise.
std::string withSuppressed(zorv::ResourceManager* texts, std::string line, std::uint32_t suppressed);

// Writes text `number` about `sender` through the daemon's limiter, as a line of `kind`.
template <typename... Args>
void logLimitedAs(Logger* logger, const char* source, Logger::ZORV_LOGGER_SEVERITY severity,
                  zorv::ResourceManager* texts, std::uint32_t sender, std::uint32_t kind, unsigned number,
                  Args... args) {
  if (!logger || (logger->getLogLevelFile() < severity && logger->getLogLevelConsole() < severity)) return;
  std::uint32_t suppressed = 0;
  if (!LogLimiter::instance().allow(sender, kind, &suppressed)) return;
  if (suppressed == 0) {
    logger->logMessage(source, severity, texts, number, args...);
    return;
  }
  const std::string line = withSuppressed(texts, Logger::sprintf_(texts, number, args...), suppressed);
  logger->logMessage(source, severity, "%s", line.c_str());
}

// The same with the text as the kind.
template <typename... Args>
void logLimited(Logger* logger, const char* source, Logger::ZORV_LOGGER_SEVERITY severity,
                zorv::ResourceManager* texts, std::uint32_t sender, unsigned number, Args... args) {
  logLimitedAs(logger, source, severity, texts, sender, number, number, args...);
}

}  // namespace pdex
