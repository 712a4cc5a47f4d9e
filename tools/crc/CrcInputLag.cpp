#include "tools/crc/CrcInputLag.h"

#include <algorithm>

namespace zorv::crc {

void InputLag::look(Clock::time_point now, std::uint32_t waiting) {
  const std::uint64_t come = m_read + waiting;
  if (waiting == 0) {
    // Whatever came has been read.
    m_looks.clear();
    m_looks.push_back({now, m_read});
    m_lag = Clock::duration::zero();
    return;
  }
  if (!m_looks.empty() && come < m_looks.back().come) {
    // Messages went unread (the ring emptied itself after a fault): the counts before no longer
    // match. The earliest moment known stays the horizon until those waiting now are read.
    const Clock::time_point from = m_looks.front().at;
    m_looks.clear();
    m_looks.push_back({from, m_read});
  }
  // A look in between would only narrow the guess, at the cost of memory: one every few
  // milliseconds is enough. Its count stays that of its own moment.
  if (m_looks.empty() || now - m_looks.back().at >= kLookEvery) m_looks.push_back({now, come});
  // The latest look whose messages have all been read is the horizon; those before it tell
  // nothing more.
  while (m_looks.size() >= 2 && m_looks[1].come <= m_read) m_looks.pop_front();
  if (m_looks.size() > kMostLooks) {
    // A horizon from fewer looks is earlier, never later: every second one between the first
    // and the last goes.
    std::deque<Look> kept;
    for (std::size_t i = 0; i < m_looks.size(); ++i)
      if (i == 0 || i + 1 == m_looks.size() || i % 2 == 0) kept.push_back(m_looks[i]);
    m_looks.swap(kept);
  }
  m_lag = now - horizon();
}

InputLag::Clock::time_point InputLag::horizon() const {
  return m_looks.empty() ? Clock::time_point{} : m_looks.front().at;
}

InputLag::Clock::time_point InputLag::arrivalOfLastRead(Clock::time_point now) const {
  auto first = std::lower_bound(m_looks.begin(), m_looks.end(), m_read,
                                [](const Look& look, std::uint64_t read) { return look.come < read; });
  return first == m_looks.end() ? now : first->at;
}

}  // namespace zorv::crc
