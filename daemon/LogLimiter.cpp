/*
 * Decides under one mutex whether a log line may be written, from an entry per sender and kind and
 * a budget per kind. A line first has to pass the interval of its own entry, then the budget of
 * its kind. A refusal at either step is counted in the entry, and the next line of that entry that
 * passes takes the count along and zeroes it.
 */
#include "daemon/LogLimiter.h"

#include <time.h>

#include "zorv/strings/pdex_strings.h"

namespace pdex {

namespace txt = zorv::txt::pdex;

LogLimiter::LogLimiter(double intervalSeconds, std::uint32_t kindBudget, std::size_t capacity)
    : m_interval(intervalSeconds), m_kindBudget(kindBudget), m_capacity(capacity < 1 ? 1 : capacity) {}

LogLimiter& LogLimiter::instance() {
  // Never destroyed: receiving threads may still log while the daemon's exit runs.
  static LogLimiter* limiter = new LogLimiter;
  return *limiter;
}

void LogLimiter::reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entries.clear();
  m_budgets.clear();
}

bool LogLimiter::allow(std::uint32_t sender, std::uint32_t kind, std::uint32_t* suppressed) {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return allow(sender, kind, static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9, suppressed);
}

bool LogLimiter::allow(std::uint32_t sender, std::uint32_t kind, double now, std::uint32_t* suppressed) {
  std::lock_guard<std::mutex> lock(m_mutex);
  *suppressed = 0;
  const auto key = std::make_pair(sender, kind);
  auto it = m_entries.find(key);
  if (it == m_entries.end()) {
    if (m_entries.size() >= m_capacity) {
      // Entries quiet for an interval have nothing to tell; without one, the oldest goes.
      auto victim = m_entries.begin();
      for (auto e = m_entries.begin(); e != m_entries.end(); ++e) {
        if (now - e->second.last >= m_interval && e->second.suppressed == 0) {
          victim = e;
          break;
        }
        if (e->second.last < victim->second.last) victim = e;
      }
      m_entries.erase(victim);
    }
    it = m_entries.emplace(key, Entry{}).first;
  }
  Entry& entry = it->second;
  // A fresh entry has last at 0 without having written anything, so the flag keeps its first line
  // from being held back. With an interval of 1.0 and last at 5.0, a line at 5.4 is counted and
  // one at 6.0 goes on to the budget.
  if (entry.written && now - entry.last < m_interval) {
    ++entry.suppressed;
    return false;
  }
  Budget& budget = m_budgets[kind];
  if (now - budget.start >= m_interval || now < budget.start) {
    budget.start = now;
    budget.used = 0;
  }
  if (budget.used >= m_kindBudget) {
    // The entry's time stays as it was: a line that was not written must not start a new interval.
    ++entry.suppressed;
    return false;
  }
  ++budget.used;
  *suppressed = entry.suppressed;
  entry.suppressed = 0;
  entry.written = true;
  entry.last = now;
  return true;
}

std::string withSuppressed(zorv::ResourceManager* texts, std::string line, std::uint32_t suppressed) {
  if (suppressed == 0) return line;
  return line + Logger::sprintf_(texts, txt::LINES_SUPPRESSED, suppressed);
}

}  // namespace pdex
