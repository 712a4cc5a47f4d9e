#pragma once
// The daemon's decisions about its peer hosts, apart from the distributors that move the bytes:
// - which host is given up: only one that stops taking data. A host whose stream fails is gone;
//   one that acknowledges nothing of what waits for it for the give-up time is given up. A host
//   that acknowledges anything is alive, however slowly it takes data, whatever other hosts do.
// - which local senders are paced: what waits for one host is bounded, and a sender whose
//   message found its host's stream at the bound sends nothing more through this daemon until
//   that stream has room again. The daemon itself never waits for a slow host.
// - whose word counts: a report that a host failed, or a reset, counts only from a host that
//   serves federates (or the CRC); a process that introduced itself and serves nobody gives
//   nobody up.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace pdex {

// What the kernel tells of one stream to a peer host at one look.
struct StreamLook {
  // Data waits for the host: kept in the stream, or taken by the socket and not acknowledged.
  bool waiting = false;
  // Where the host's acknowledgement stands in the stream's bytes, and the segments it has taken
  // so far (acknowledged in order or selectively): either growing is progress.
  std::uint64_t acknowledged = 0;
  std::uint32_t delivered = 0;
  // Whether the kernel tells the host's window, and whether the host said it has no room (its
  // daemon does not read).
  bool windowKnown = false;
  bool windowClosed = false;
  // This host's retransmission timer holds sent data back, and the host acknowledged this host's
  // latest transmission: it answered everything it was offered, and waits for this host.
  bool heldBack = false;
  bool answered = false;
  // Milliseconds since this host last sent data on the stream, data offered again included.
  std::uint32_t sentAgoMs = 0;
  // Bytes kept in the stream that the socket has not taken: the host's path is the bottleneck.
  std::uint64_t kept = 0;
  // Seconds since a frame of the host's daemon last came on this stream; -1 when not judged (a
  // stream its peer need not send on, or a receiver that has not read what came meanwhile).
  double heardAgo = -1;
};

// The give-up rule for the streams of one distributor.
class HostWatch {
 public:
  // giveUpSeconds 0: no host is given up for taking nothing (a failed stream still ends it).
  explicit HostWatch(double giveUpSeconds) : m_giveUp(giveUpSeconds) {}

  // One look at a stream (by its serial) at `now`, in seconds of the monotonic clock. True when
  // its host is to be given up: data waited for it, this host offered it data (or its window was
  // closed), and it acknowledged nothing for the give-up time since. Time in which this host
  // itself held the data back (its retransmission timer) does not count against the host: it
  // could not answer what it was not offered. Also true when its daemon said nothing for the
  // give-up time and the quiet allowance: a daemon probes every stream it leaves idle, and one
  // that stopped (its kernel still acknowledging what fits) sends nothing.
  bool takesNothing(std::uint64_t stream, const StreamLook& look, double now);
  // How long a peer may send nothing beyond the give-up time: the time between its probes.
  void setQuietAllowance(double seconds) { m_quiet = seconds; }
  // How long the stream's host has taken nothing, as of its last look (0 when it has).
  double silentFor(std::uint64_t stream, double now) const;
  // What the host takes, in bytes a second, measured while the stream kept bytes the socket
  // did not take (what its path passes when pressed); -1 before any such measurement.
  double takes(std::uint64_t stream) const;
  void forget(std::uint64_t stream) { m_streams.erase(stream); }
  // Forgets every stream not among those (streams that went).
  void forgetAllBut(const std::vector<std::uint64_t>& streams);
  double giveUpSeconds() const { return m_giveUp; }
  void setGiveUpSeconds(double seconds) { m_giveUp = seconds; }

 private:
  struct Progress {
    std::uint64_t acknowledged = 0;
    std::uint32_t delivered = 0;
    double at = 0;  // the last progress, or when nothing waited
    double offeredAt = -1;  // when data was first offered after it; -1 not yet
    // The last look, and what the host takes (bytes a second, -1 not measured yet).
    double lookedAt = 0;
    bool kept = false;
    double rate = -1;
  };
  // Looks closer together than this give no measure of what a host takes.
  static constexpr double kShortestRateInterval = 0.05;
  double m_giveUp;
  double m_quiet = 0;
  std::map<std::uint64_t, Progress> m_streams;
};

// The local senders the daemon paces, for whatever causes: a host's stream at its bound, the
// time-order lines at theirs. A sender is paced while any cause holds it; its mark in the
// address map is set and cleared here (through the sink), and its transport waits while it is
// set. One registry serves every distributor.
class Pacing {
 public:
  static Pacing& instance();
  // A cause: the stream of a host on a net transport, or the time-order lines of one.
  static std::uint64_t hostCause(std::uint32_t transport, std::uint32_t host) {
    return static_cast<std::uint64_t>(transport) << 32 | host;
  }
  static std::uint64_t orderCause(std::uint32_t transport) { return static_cast<std::uint64_t>(transport) << 32 | 0xFFFFFFFFu; }

  // The daemon's own messages (local index 0) are never paced. True when the cause is new for
  // that sender.
  bool pace(std::uint8_t sender, std::uint64_t cause);
  // Every sender held by that cause only is let go.
  void release(std::uint64_t cause);
  // A local abonent left: whatever held it is forgotten (its entry, once claimed again, starts
  // unmarked).
  void forget(std::uint8_t sender);
  bool isPaced(std::uint8_t sender);
  bool holds(std::uint64_t cause);
  // Where the marks go; the daemon's host by default. Tests set their own, and reset() forgets
  // every mark without telling the sink.
  void setSink(std::function<void(std::uint8_t, bool)> sink);
  void reset();

 private:
  Pacing() = default;
  void tell(std::uint8_t sender, bool paced);
  std::mutex m_mutex;
  std::map<std::uint8_t, std::set<std::uint64_t>> m_causes;
  std::function<void(std::uint8_t, bool)> m_sink;
};

// Whether host serves federates or the CRC, as this host's map holds its abonents: only such a
// host's word that another failed counts.
bool servesMembers(std::uint32_t host);

}  // namespace pdex
