#pragma once
// Time-stamp order across hosts, kept by the reliable low-latency distributor of a host without
// the CRC.
//
// A regulator sends a time-stamped message straight to a constrained federate on another host,
// and its time request to the CRC's host; what the CRC answers there (the GALT, by way of the
// CRC's host) lets the constrained federate's grant pass that message. Nothing else orders the
// two ways. So a frame for the CRC's host that carries one of a sender's time messages leaves
// only once the frames that sender sent before it to other hosts have been acknowledged by
// those hosts' kernels; and a daemon takes what is readable on its other streams before a frame
// from the CRC's host (RUDistributor::takeOthersFirst). Frames for the CRC's host read after a
// waiting one wait behind it, so that their stream keeps the order they were read in. A wait
// ends at the latest after the give-up time, said in the log.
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
    std::unique_ptr<BlMsg> frame;
    std::vector<Mark> marks;
    double since = 0;
  };

  // Whether the RTI bytes hold a message with which the CRC may let another federate's grant
  // pass what the sender sent before it: a time request, grant or change of regulation,
  // constraint or lookahead, an answer about its time, a resign or a disconnect.
  static bool ordersTime(const unsigned char* rti, std::uint32_t length);

  // A copy of a ring message (recipient list and RTI bytes in msg's payload) made ready for
  // one host's abonents; null when it cannot be made.
  static std::unique_ptr<BlMsg> copyFor(BlMsg& msg, const std::vector<std::uint8_t>& abonents,
                                        std::uint8_t sender, std::uint32_t count);

  // Per local sender, per host: where the sender's last frame to that host ended.
  std::map<std::uint8_t, std::map<std::uint32_t, Mark>> lastSent;
  std::deque<Waiting> waiting;
};

}  // namespace pdex
