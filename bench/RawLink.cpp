/*
 * Measures two processes that talk directly over the transport, one running rawMeasure and the
 * other rawResponder. Their messages start with a Header: pings are echoed, stream messages are
 * counted by mode and round, and an end marker is answered with the count and the arrival time of
 * the last message. The measuring side turns these into latency, rate and loss, matching replies
 * by number so that late ones are ignored. Both sides work through RawEnd, which has to join
 * before it looks up a peer or exchanges messages.
 */
#include "bench/RawLink.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/ConfigurationManager.h"
#include "runtime/Logger.h"
#include "transport/RTITransport.h"

namespace zorv::bench {

namespace {

// The first bytes of every message, as the federate-level benchmark's payloads have them.
struct Header {
  // The struct is copied to and from the wire as it lies in memory, so both ends must agree on its
  // layout and byte order.
  char op;  // 'P' ping, 'S' stream, 'E' end marker, 'K' its answer, 'X' quit
  std::uint8_t mode;
  std::uint16_t unused;  // end marker: 1 after a best-effort stream
  std::uint32_t round;
  std::uint32_t count;
};

// Used for end markers, their answers and the quit message, so that these arrive dependably even
// when the stream under test is best effort.
const LinkMode kReliable{};
// Streams are measured a few times; the median counts.
constexpr int kStreamRounds = 3;

bool fail(const char* what) {
  std::fprintf(stderr, "plain abonents: %s\n", what);
  return false;
}

}  // namespace

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

RawEnd::RawEnd() : m_logger(new Logger(Logger::PROGRAMM_LRC, nullptr)) {
  m_configuration.reset(new zorv::ConfigurationManager(Logger::PROGRAMM_LRC, m_logger.get(), nullptr));
  m_configuration->read(true);
  m_transport.reset(new libtransport::RTITransport(m_logger.get(), m_configuration.get()));
}

// Reverse order of construction: the transport was given plain pointers to the configuration and
// the logger, and the configuration one to the logger.
RawEnd::~RawEnd() {
  m_transport.reset();
  m_configuration.reset();
  m_logger.reset();
}

// The three steps build on one another, so the first failure skips the rest and its code is the
// one printed.
bool RawEnd::join(std::uint32_t federation, std::uint32_t federate) {
  libtransport::sFederateID_t id;
  id.federate = federate;
  id.federation = federation;
  std::uint32_t rc = m_transport->init(libtransport::AT_LRC);
  if (rc == libtransport::RC_SUCCESS) rc = m_transport->connected();
  if (rc == libtransport::RC_SUCCESS) rc = m_transport->federateJoined(id);
  if (rc != libtransport::RC_SUCCESS) std::fprintf(stderr, "plain abonents: the transport answered %u\n", rc);
  return rc == libtransport::RC_SUCCESS;
}

// Polls 3000 times with 10 ms between tries, so it gives up after about 30 s.
bool RawEnd::find(std::uint32_t federation, std::uint32_t federate, libtransport::sAbonentID_t& out) {
  libtransport::sFederateID_t id;
  id.federate = federate;
  id.federation = federation;
  // The other end may still be starting, or its entry on the way from the other host.
  for (int i = 0; i < 3000; ++i) {
    if (m_transport->getAbonentID(id, out) == libtransport::RC_SUCCESS) return true;
    ::usleep(10000);
  }
  return false;
}

// The deadline is fixed on entry, so failed waits and retries do not extend it. The buffer may be
// reallocated in here; take buffer() again after each call.
bool RawEnd::receive(std::uint32_t& length, libtransport::sAbonentID_t& sender, int timeoutMs) {
  const double until = now() + timeoutMs / 1000.0;
  for (;;) {
    std::uint32_t queue = 0;
    const double left = until - now();
    if (left <= 0) return false;
    // Waits at most one second at a time, in microseconds: 0.25 s left gives 250000.
    const auto wait = static_cast<std::uint32_t>(std::min(left, 1.0) * 1e6);
    if (m_transport->waitForMessage(wait, queue) != libtransport::RC_SUCCESS) continue;
    std::uint32_t needed = 0, delivery = 0;
    const std::uint32_t rc = m_transport->getMessage(m_buffer.data(), static_cast<std::uint32_t>(m_buffer.size()),
                                                     length, delivery, sender, queue, 1000000, needed);
    if (rc == libtransport::RC_SUCCESS) return true;
    // The message did not fit: the buffer grows to the size reported and the loop tries again.
    if (rc == libtransport::RC_NO_ROOM) m_buffer.resize(needed);
  }
}

bool RawEnd::send(const char* data, std::uint32_t length, const libtransport::sAbonentID_t& to, LinkMode mode) {
  // A full ring answers busy or no room: a reliable sender tries again, as the federate
  // library does; a best-effort one gives the message up.
  for (int i = 0; i < 100000; ++i) {
    const std::uint32_t rc = m_transport->putMessage(data, length, to, mode.delivery, mode.queue, 1000000);
    if (rc == libtransport::RC_SUCCESS) return true;
    if (rc != libtransport::RC_TIMEOUT && rc != libtransport::RC_NO_ROOM) return false;
    // True here means no error, not delivery. The loss shows up later in the receiver's count.
    if (mode.delivery == libtransport::DT_BEST_EFFORT) return true;
  }
  return false;
}

int rawResponder(std::uint32_t federation, std::uint32_t federate) {
  RawEnd end;
  if (!end.join(federation, federate)) return 1;
  std::vector<LinkMode> modes(256);
  // Indexed by the mode byte, hence 256 entries. The sender numbers its rounds from 1, so 0 stands
  // for no stream yet.
  std::uint32_t round[256] = {}, count[256] = {};
  // When the last stream message came (monotonic seconds, one clock for the whole machine).
  double last = 0;
  auto countStream = [&](const Header& h) {
    // The first message of a new round restarts the count for its mode, so no separate start
    // message is needed.
    if (round[h.mode] != h.round) {
      round[h.mode] = h.round;
      count[h.mode] = 0;
    }
    ++count[h.mode];
    last = now();
  };
  std::uint32_t length = 0;
  libtransport::sAbonentID_t from;
  while (end.receive(length, from, 60000)) {
    if (length < sizeof(Header)) continue;
    Header h;
    std::memcpy(&h, end.buffer(), sizeof h);
    switch (h.op) {
      case 'P': {
        // The ping says how it came: delivery type and queue in its count word.
        const LinkMode mode{h.count >> 8, h.count & 0xff};
        end.send(end.buffer(), length, from, mode);
        break;
      }
      case 'S': countStream(h); break;
      case 'E': {
        // A best-effort stream (marked in the end marker) may still be on its way: its messages
        // are counted until none came for a moment.
        if (h.unused == 1) {
          const std::uint32_t mode = h.mode;
          double quietSince = now();
          const double until = quietSince + 2.0;
          std::uint32_t lateLength = 0;
          // Ends after 20 ms without a message of this stream, or after 2 s in all. The short 2 ms
          // receive lets both limits be checked often.
          while (now() < until && now() - quietSince < 0.02) {
            if (!end.receive(lateLength, from, 2)) continue;
            Header late;
            std::memcpy(&late, end.buffer(), sizeof late);
            if (lateLength >= sizeof late && late.op == 'S' && late.mode == mode && late.round == h.round) {
              countStream(late);
              quietSince = now();
            }
          }
        }
        // If not one message of this round arrived, the stored count still belongs to an earlier
        // round, so 0 is reported instead.
        Header answer{'K', h.mode, 0, h.round, round[h.mode] == h.round ? count[h.mode] : 0};
        char reply[sizeof answer + sizeof last];
        std::memcpy(reply, &answer, sizeof answer);
        std::memcpy(reply + sizeof answer, &last, sizeof last);
        end.send(reply, sizeof reply, from, kReliable);
        break;
      }
      case 'X': return 0;
      default: break;
    }
  }
  return 1;
}

bool rawMeasure(std::uint32_t federation, std::uint32_t self, std::uint32_t responder, const LinkPlan& plan,
                std::vector<LinkFigure>& out) {
  // Sized and cleared before anything can fail. Sizes are the outer index: with 3 modes, size 1
  // and mode 2 land at 1 * 3 + 2 = 5.
  out.assign(plan.sizes.size() * plan.modes.size(), LinkFigure{});
  RawEnd end;
  libtransport::sAbonentID_t peer, from;
  if (!end.join(federation, self)) return fail("the measuring abonent could not start");
  if (!end.find(federation, responder, peer)) return fail("the answering abonent is not in the address map");
  std::vector<char> message(1 << 17, 'x');
  std::uint32_t length = 0, number = 0, rounds = 0;
  for (std::size_t s = 0; s < plan.sizes.size(); ++s) {
    // A message cannot be shorter than its header, so smaller sizes are raised to it.
    const std::uint32_t size = std::max<std::uint32_t>(plan.sizes[s], sizeof(Header));
    for (std::size_t m = 0; m < plan.modes.size(); ++m) {
      const LinkMode mode = plan.modes[m];
      const bool reliable = mode.delivery == libtransport::DT_RELIABLE;
      LinkFigure& f = out[s * plan.modes.size() + m];
      std::vector<double> rtt;
      // With 1000 pings, 100 more go first and are not recorded.
      const int warm = plan.pings / 10;
      for (int i = 0; i < warm + plan.pings; ++i) {
        // The count word carries the mode for the way back: delivery 1 and queue 2 make 258, which
        // the responder splits into 258 >> 8 = 1 and 258 & 0xff = 2.
        Header h{'P', static_cast<std::uint8_t>(m), 0, ++number, (mode.delivery << 8) | mode.queue};
        std::memcpy(message.data(), &h, sizeof h);
        const double t0 = now();
        if (!end.send(message.data(), size, peer, mode)) return fail("a ping could not be sent");
        // Late answers to lost pings of best effort are passed over.
        bool answered = false;
        while (!answered && end.receive(length, from, reliable ? 30000 : 200)) {
          Header back;
          std::memcpy(&back, end.buffer(), sizeof back);
          answered = back.op == 'P' && back.round == number;
        }
        // A lost best-effort ping gives no sample, so the percentiles cover answered pings alone.
        // A lost reliable one ends the whole measurement.
        if (!answered) {
          if (reliable) return fail("a reliable ping was not answered");
          continue;
        }
        if (i >= warm) rtt.push_back((now() - t0) * 1e6);
      }
      if (!rtt.empty()) {
        std::sort(rtt.begin(), rtt.end());
        f.p50Us = rtt[rtt.size() / 2] / 2;
        f.p99Us = rtt[std::min(rtt.size() - 1, rtt.size() * 99 / 100)] / 2;
      }
      // Streams: the median of a few rounds.
      const int n = plan.streams[s];
      std::vector<std::pair<double, std::uint32_t>> rates;  // rate, messages received
      for (int round = 0; round < kStreamRounds; ++round) {
        Header h{'S', static_cast<std::uint8_t>(m), 0, ++rounds, 0};
        std::memcpy(message.data(), &h, sizeof h);
        const double t1 = now();
        for (int i = 0; i < n; ++i)
          if (!end.send(message.data(), size, peer, mode)) return fail("a stream message could not be sent");
        h = Header{'E', static_cast<std::uint8_t>(m), static_cast<std::uint16_t>(reliable ? 0 : 1), rounds,
                   static_cast<std::uint32_t>(n)};
        if (!end.send(reinterpret_cast<const char*>(&h), sizeof h, peer, kReliable))
          return fail("an end marker could not be sent");
        Header answer{};
        do {
          if (!end.receive(length, from, 60000)) return fail("a stream was not answered");
          std::memcpy(&answer, end.buffer(), sizeof answer);
        } while (answer.op != 'K' || answer.round != rounds);
        // Timed until the last message came, not until the answer (which waits for stragglers).
        double last = 0;
        if (length >= sizeof answer + sizeof last) std::memcpy(&last, end.buffer() + sizeof answer, sizeof last);
        // If `last` is not later than the start, for instance 0 because nothing has arrived yet,
        // the current time stands in and the divisor stays positive.
        rates.emplace_back(answer.count / ((last > t1 ? last : now()) - t1), answer.count);
      }
      // Pairs sort by rate first, so index 1 of the three is the median round, and the loss is
      // taken from that same round: 9900 of 10000 received gives 0.01.
      std::sort(rates.begin(), rates.end());
      f.perSecond = rates[rates.size() / 2].first;
      f.lost = 1.0 - static_cast<double>(rates[rates.size() / 2].second) / n;
      f.valid = rates[rates.size() / 2].second > 0;
    }
  }
  // Reached only on success. After an early return the responder gets no quit message and ends by
  // its own one-minute timeout.
  const Header quit{'X', 0, 0, 0, 0};
  end.send(reinterpret_cast<const char*>(&quit), sizeof quit, peer, kReliable);
  return true;
}

}  // namespace zorv::bench
