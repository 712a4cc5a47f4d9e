#pragma once
// Two plain transport abonents (LRC-type processes that join as federates of a made-up
// federation so that they find each other by federate id, on one host or across hosts through
// the daemons), measured the way the federate-level benchmark measures federates: a ping-pong
// (one-way p50 and p99 = half the round trip) and one-way streams until the receiver's answer
// to their end marker (the median of three rounds). A baseline for benchmarks that put something on top of the transport.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transport/TransportTypes.h"

class Logger;
namespace libtransport {
class RTITransport;
}
namespace zorv {
class ConfigurationManager;
}

namespace zorv::bench {

double now();

struct LinkFigure {
  double p50Us = 0;
  double p99Us = 0;
  double perSecond = 0;
  double lost = 0;  // share of a stream's messages that did not arrive
  bool valid = false;
};

// One way of sending: delivery type and queue, as the transport takes them.
struct LinkMode {
  std::uint32_t delivery = libtransport::DT_RELIABLE;
  std::uint32_t queue = libtransport::QT_LOW_LATENCY;
};

// The configuration comes from the environment (ZORV_HOME, LRC_CONFIG, PDEX_CONFIG).
class RawEnd {
 public:
  RawEnd();
  ~RawEnd();
  RawEnd(const RawEnd&) = delete;
  RawEnd& operator=(const RawEnd&) = delete;

  bool join(std::uint32_t federation, std::uint32_t federate);
  bool find(std::uint32_t federation, std::uint32_t federate, libtransport::sAbonentID_t& out);
  // Next message into buffer(); false after timeoutMs without one.
  bool receive(std::uint32_t& length, libtransport::sAbonentID_t& sender, int timeoutMs);
  bool send(const char* data, std::uint32_t length, const libtransport::sAbonentID_t& to, LinkMode mode);
  char* buffer() { return m_buffer.data(); }

 private:
  std::unique_ptr<Logger> m_logger;
  std::unique_ptr<zorv::ConfigurationManager> m_configuration;
  std::unique_ptr<libtransport::RTITransport> m_transport;
  std::vector<char> m_buffer = std::vector<char>(1 << 20);
};

// The answering side: echoes pings, counts streams, answers end markers; returns 0 at the quit
// message, 1 when it cannot start or hears nothing for a minute.
int rawResponder(std::uint32_t federation, std::uint32_t federate);

// What the measuring side does, for each size: `pings` ping-pongs (a tenth more to warm up)
// and three streams of streams[i] messages, in each mode.
struct LinkPlan {
  std::vector<std::uint32_t> sizes;
  std::vector<int> streams;  // per size
  int pings = 0;
  std::vector<LinkMode> modes;
};

// The measuring side: joins, finds the responder, measures, then tells it to quit. Figures in
// out[size index * modes + mode index]; false when it could not measure.
bool rawMeasure(std::uint32_t federation, std::uint32_t self, std::uint32_t responder, const LinkPlan& plan,
                std::vector<LinkFigure>& out);

}  // namespace zorv::bench
