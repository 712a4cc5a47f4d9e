#pragma once
// Time-stamp order across hosts, kept by the reliable low-latency distributor of a host without
// the CRC.
//
// A regulator sends a time-stamped message straight to a constrained federate on another host,
// and its time request to the CRC's host; what the CRC answers there (the GALT, by way of the
// CRC's host) lets the constrained federate's grant pass that message. Nothing else orders the
// two ways. So a frame for the CRC's host that carries one of a sender's time messages (its LRC
// marks them, DT_ORDERS_TIME: time requests and changes, answers about its time, its resign and
// disconnect), or a record of this daemon that ends the sender's membership, leaves only once
// the frames that sender sent before it to other hosts have been acknowledged by those hosts'
// kernels; and a daemon takes what is readable on its other streams before a frame from the
// CRC's host (RUDistributor::takeOthersFirst).
//
// Order is owed per sender: each local sender has a line of its own, and only its own later
// frames for the CRC's host wait behind one of its frames that waits. A wait ends at the latest
// after the give-up time, said once for each host that let it run out. The lines together keep
// at most kBound bytes: beyond it the largest line's oldest frames go without their wait (said).
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "daemon/NetMsg.h"

namespace pdex {

struct SendOrder {
  // Where a frame ends in the bytes of the stream it went on, and which stream that was.
  struct Mark {
    std::uint32_t host = 0;
    std::uint64_t stream = 0;
    std::uint64_t end = 0;
  };
  // A frame for the CRC's host, ready to go, and the marks it waits for.
  struct Waiting {
    std::unique_ptr<NetMsg> frame;
    std::vector<Mark> marks;
    double since = 0;
    std::uint64_t bytes = 0;
  };
  // The frames of one local sender that wait, oldest first.
  struct Line {
    std::deque<Waiting> frames;
    std::uint64_t bytes = 0;
    // Frames that went without their wait since the line last was empty, for the bound.
    std::uint32_t early = 0;
  };
  // A host that let a wait run out, until it acknowledges more: the stream and the position
  // acknowledged when it did, and the waits that ran out for it since.
  struct Late {
    std::uint64_t stream = 0;
    std::uint64_t acknowledged = 0;
    bool known = false;
    double since = 0;
    std::uint32_t more = 0;
  };

  // What a host last acknowledged on its stream, and when that last grew (or the kernel was
  // first found unable to tell).
  struct Progress {
    std::uint64_t stream = 0;
    std::uint64_t acknowledged = 0;
    double at = 0;
    bool unknownTold = false;
  };

  // The most the lines keep, in bytes of their buffers, in all.
  static constexpr std::uint64_t kBound = 8u * 1024 * 1024;

  // Whether RTI bytes hold one of the messages a federate's LRC marks DT_ORDERS_TIME (a time
  // request or change, an answer about its time, a resign, a disconnect), read from the type
  // where no mark comes with them: a datagram from another host.
  static bool ordersTime(const unsigned char* rti, std::uint32_t length);
  // Whether a ring message (recipient list, then RTI bytes) is a federate's heartbeat, which
  // carries no order and so never waits behind other frames.
  static bool isHeartbeat(const unsigned char* ring, std::uint32_t length);
  // Whether an abonent record (its state) ends the membership of the abonent it names: it left,
  // died, disconnected or was lost.
  static bool endsMembership(std::uint32_t state);

  // A copy of a ring message (recipient list and RTI bytes in msg's payload) made ready for
  // one host's abonents; null when it cannot be made.
  static std::unique_ptr<BlMsg> copyFor(BlMsg& msg, const std::vector<std::uint8_t>& abonents,
                                        std::uint8_t sender, std::uint32_t count);

  // Takes a frame into sender's line; the bytes it counts.
  std::uint64_t add(std::uint8_t sender, std::unique_ptr<NetMsg> frame, std::vector<Mark> marks, double now);
  // Whether sender's line holds frames.
  bool holds(std::uint8_t sender) const;
  // The oldest frame of a line leaves it.
  std::unique_ptr<NetMsg> take(std::map<std::uint8_t, Line>::iterator line);

  // Per local sender, per host: where the sender's last frame to that host ended.
  std::map<std::uint8_t, std::map<std::uint32_t, Mark>> lastSent;
  std::map<std::uint8_t, Line> lines;
  std::uint64_t bytes = 0;
  std::size_t frames = 0;
  std::map<std::uint32_t, Late> late;
  std::map<std::uint32_t, Progress> progress;
};

}  // namespace pdex
