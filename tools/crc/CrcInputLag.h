#pragma once
// How far behind crc reads its input. The ring counts no arrival times, but crc knows how many
// messages it has read and how many wait unread: together, how many had come in by the moment it
// looked. Those looks, kept while messages wait, tell for each message read roughly when it came
// in, and so up to which moment crc has read everything that came: a member's silence counts up
// to that moment, not up to now. A crc that keeps lagging so excuses the time it lags, however
// long it stays busy, and no more.
#include <chrono>
#include <cstdint>
#include <deque>

namespace zorv::crc {

class InputLag {
 public:
  using Clock = std::chrono::steady_clock;

  // One message taken from the input.
  void read() { ++m_read; }
  // A look at the input at `now`, with `waiting` messages in it unread.
  void look(Clock::time_point now, std::uint32_t waiting);
  // Every message that came into the input before this moment has been read (the last look's
  // moment when nothing waited then); the earliest moment known when nothing tells more.
  Clock::time_point horizon() const;
  // How far the horizon lay behind the last look.
  Clock::duration lag() const { return m_lag; }
  // A moment by which the message read last had come in: the first look that counted it, or
  // `now` when no look has yet.
  Clock::time_point arrivalOfLastRead(Clock::time_point now) const;

  // Looks closer together than this are not kept: the horizon is that much early at most.
  static constexpr auto kLookEvery = std::chrono::milliseconds(5);
  // At most this many looks are kept; past it every second one goes, and the horizon may be
  // earlier by the gap that leaves.
  static constexpr std::size_t kMostLooks = 4096;
  std::size_t looksKept() const { return m_looks.size(); }

 private:
  struct Look {
    Clock::time_point at;
    // Messages that had come in by then: those read and those waiting.
    std::uint64_t come;
  };
  std::uint64_t m_read = 0;
  std::deque<Look> m_looks;
  Clock::duration m_lag{};
};

}  // namespace zorv::crc
