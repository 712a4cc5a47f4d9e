// One of the two federates of the federate-level benchmark, written against the standard
// interface only (built like a user's federate: the home's headers, hlalink alone).
//
//   bench_federate ping <fom> <evoked|immediate> <pings> <stream 64 B> <stream 1 KiB> <channels>
//   bench_federate pong <fom> <evoked|immediate>
//   bench_federate lockstep <fom> <evoked|immediate> <a|b> <steps>
//   bench_federate idle <fom> <evoked|immediate> <seconds>
//
// Both create (or find) the federation, join, publish and subscribe the benchmark's classes and
// register one object each. The ping federate then measures, for 64 B and 1 KiB payloads and
// each channel named in <channels> (a comma list of interaction, attribute, interaction-be,
// attribute-be): a ping-pong (the pong federate answers each message with the same bytes) and
// one-way streams, timed until the last message of the stream reached the pong federate, which
// says when in its answer to the stream's end marker (the median of three rounds). It writes
// one line per figure:
//   figure <channel> <size> <one-way p50 us> <one-way p99 us> <messages per second> <lost share>
// and then tells the pong federate to leave. Before anything is measured on a channel, the
// ping federate sends greetings on it until one is answered, so no measured message races a
// declaration or a discovery.
//
// The lockstep pair (a and b) joins a federation of its own, becomes regulating with lookahead 1,
// meets at a synchronization point, becomes constrained and takes <steps> time advance requests
// of one unit each, every one waiting for its grant. Each writes "lockstep <seconds>": the time
// its steps took.
//
// The idle federate joins, says "joined" and then does nothing for <seconds>: what the library
// does meanwhile is its own.
#include <RTI/RTI1516.h>
#include <RTI/time/HLAfloat64Interval.h>
#include <RTI/time/HLAfloat64Time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const wchar_t* const kFederation = L"zorv-bench";

enum Channel : std::uint8_t { kInteraction = 0, kAttribute = 1, kInteractionBestEffort = 2, kAttributeBestEffort = 3 };
const char* const kChannelNames[4] = {"interaction", "attribute", "interaction-be", "attribute-be"};
bool isBestEffort(int channel) { return channel >= 2; }
bool isAttribute(int channel) { return channel % 2 == 1; }
// The reliable channel of the same kind: stream end markers and their answers travel there.
int reliableOf(int channel) { return channel % 2; }

// The first bytes of every payload.
enum Op : char {
  kHello = 'H',
  kHelloAnswer = 'h',
  kPing = 'P',
  kPong = 'p',
  kStream = 'S',
  kEnd = 'E',
  kEndAnswer = 'K',
  kQuit = 'X'
};
struct Header {
  char op;
  std::uint8_t channel;  // the channel measured (for end markers: the stream's channel)
  std::uint16_t unused;
  std::uint32_t round;   // a stream's round, or a ping's number
  std::uint32_t count;   // end marker: messages sent; answer: messages received
};
constexpr std::size_t kMinimumPayload = sizeof(Header);
// Streams are measured a few times; the median counts.
constexpr int kStreamRounds = 3;
// After a best-effort stream's end marker: the quiet time that ends it, and the longest wait.
constexpr std::chrono::milliseconds kStragglerGrace{20};
constexpr std::chrono::seconds kStragglerLimit{2};

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

class BenchFederate : public rti1516e::NullFederateAmbassador {
 public:
  BenchFederate(bool ping, bool evoked) : m_ping(ping), m_evoked(evoked) {}

  void setUp(const std::wstring& fom) {
    m_rti = rti1516e::RTIambassadorFactory().createRTIambassador();
    m_rti->connect(*this, m_evoked ? rti1516e::HLA_EVOKED : rti1516e::HLA_IMMEDIATE);
    try {
      m_rti->createFederationExecution(kFederation, std::vector<std::wstring>{fom});
    } catch (const rti1516e::FederationExecutionAlreadyExists&) {
    }
    m_rti->joinFederationExecution(m_ping ? L"ping" : L"pong", L"bench", kFederation);
    const wchar_t* const classes[2] = {L"HLAinteractionRoot.BenchMessage", L"HLAinteractionRoot.BenchBestEffortMessage"};
    for (int i = 0; i < 2; ++i) {
      m_interactions[i] = m_rti->getInteractionClassHandle(classes[i]);
      m_parameters[i] = m_rti->getParameterHandle(m_interactions[i], L"Payload");
      m_rti->publishInteractionClass(m_interactions[i]);
      m_rti->subscribeInteractionClass(m_interactions[i]);
    }
    m_objectClass = m_rti->getObjectClassHandle(L"HLAobjectRoot.BenchObject");
    m_attributes[0] = m_rti->getAttributeHandle(m_objectClass, L"Payload");
    m_attributes[1] = m_rti->getAttributeHandle(m_objectClass, L"BestEffortPayload");
    rti1516e::AttributeHandleSet both{m_attributes[0], m_attributes[1]};
    m_rti->publishObjectClassAttributes(m_objectClass, both);
    m_rti->subscribeObjectClassAttributes(m_objectClass, both);
    m_object = m_rti->registerObjectInstance(m_objectClass);
    // One map per channel, each with its one payload entry, reused for every message.
    for (int i = 0; i < 2; ++i) {
      m_parameterValues[i][m_parameters[i]] = rti1516e::VariableLengthData();
      m_attributeValues[i][m_attributes[i]] = rti1516e::VariableLengthData();
    }
  }

  void tearDown() {
    m_rti->resignFederationExecution(rti1516e::CANCEL_THEN_DELETE_THEN_DIVEST);
    // The last one out destroys the federation.
    try {
      m_rti->destroyFederationExecution(kFederation);
    } catch (const rti1516e::FederatesCurrentlyJoined&) {
    } catch (const rti1516e::FederationExecutionDoesNotExist&) {
    }
    m_rti->disconnect();
  }

  void send(int channel, const char* data, std::size_t size) {
    const int kind = isBestEffort(channel) ? 1 : 0;
    if (isAttribute(channel)) {
      m_attributeValues[kind].begin()->second.setData(data, size);
      m_rti->updateAttributeValues(m_object, m_attributeValues[kind], m_tag);
    } else {
      m_parameterValues[kind].begin()->second.setData(data, size);
      m_rti->sendInteraction(m_interactions[kind], m_parameterValues[kind], m_tag);
    }
  }

  // ---- the pong side: runs until told to leave ----
  // A best-effort stream is answered once no message of it came for a moment after its end
  // marker (which comes reliably and may overtake it).
  void serve() {
    const auto idleLimit = std::chrono::minutes(5);
    for (;;) {
      bool pending = false;
      Header answer{};
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_quit) return;
        if (Clock::now() - m_lastHeard > idleLimit) throw std::runtime_error("nothing heard for five minutes");
        if (m_pending) {
          const auto now = Clock::now();
          if (now - std::max(m_pendingSince, m_lastStream) >= kStragglerGrace || now - m_pendingSince >= kStragglerLimit) {
            answer = endAnswer(m_pendingEnd);
            m_pending = false;
          }
        }
        pending = m_pending;
        if (answer.op == 0 && !m_evoked) m_changed.wait_for(lock, pending ? std::chrono::milliseconds(2) : std::chrono::milliseconds(200));
      }
      if (answer.op != 0) {
        std::vector<char> message(64, 0);
        std::memcpy(message.data(), &answer, sizeof answer);
        putLastStream(message);
        send(reliableOf(answer.channel), message.data(), message.size());
      } else if (m_evoked) {
        m_rti->evokeMultipleCallbacks(pending ? 0.002 : 0.1, pending ? 0.004 : 0.2);
      }
    }
  }

  // ---- the ping side ----
  // Greetings on the channel until one is answered.
  void greet(int channel) {
    Header h{kHello, static_cast<std::uint8_t>(channel), 0, 0, 0};
    std::vector<char> message(64, 0);
    std::memcpy(message.data(), &h, sizeof h);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!waitFor([&] { return m_greeted[channel]; }, 0.02)) {
      if (Clock::now() > deadline) throw std::runtime_error(std::string("no answer to greetings on ") + kChannelNames[channel]);
      send(channel, message.data(), message.size());
    }
  }

  struct Figure {
    double p50Us = 0, p99Us = 0, perSecond = 0, lost = 0;
  };

  Figure measure(int channel, std::size_t size, int pings, int stream) {
    Figure f;
    std::vector<char> message(std::max(size, kMinimumPayload), 'x');
    Header h{kPing, static_cast<std::uint8_t>(channel), 0, 0, 0};
    // Ping-pong: the first tenth warms up and is not counted.
    const int warm = pings / 10;
    std::vector<double> rtt;
    rtt.reserve(pings);
    for (int i = 0; i < warm + pings; ++i) {
      h.round = ++m_pingNumber;
      std::memcpy(message.data(), &h, sizeof h);
      const auto t0 = Clock::now();
      send(channel, message.data(), size);
      const std::uint32_t expected = h.round;
      if (!waitFor([&] { return m_pongNumber == expected; }, isBestEffort(channel) ? 0.2 : 30.0)) {
        if (!isBestEffort(channel)) throw std::runtime_error(std::string("no pong on ") + kChannelNames[channel]);
        continue;
      }
      if (i >= warm) rtt.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    if (!rtt.empty()) {
      std::sort(rtt.begin(), rtt.end());
      f.p50Us = rtt[rtt.size() / 2] / 2;
      f.p99Us = rtt[std::min(rtt.size() - 1, rtt.size() * 99 / 100)] / 2;
    }

    // One-way streams until the answer to their end marker: the median of a few rounds.
    std::vector<std::pair<double, double>> rounds;  // rate, lost share
    for (int r = 0; r < kStreamRounds; ++r) {
      const std::uint32_t round = ++m_round;
      h = Header{kStream, static_cast<std::uint8_t>(channel), 0, round, 0};
      std::memcpy(message.data(), &h, sizeof h);
      const auto t0 = Clock::now();
      for (int i = 0; i < stream; ++i) send(channel, message.data(), size);
      h = Header{kEnd, static_cast<std::uint8_t>(channel), 0, round, static_cast<std::uint32_t>(stream)};
      std::vector<char> end(64, 0);
      std::memcpy(end.data(), &h, sizeof h);
      send(reliableOf(channel), end.data(), end.size());
      if (!waitFor([&] { return m_answeredRound == round; }, 120.0))
        throw std::runtime_error(std::string("no answer to the stream on ") + kChannelNames[channel]);
      const double start = std::chrono::duration<double>(t0.time_since_epoch()).count();
      double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      if (m_answeredLast > start) seconds = m_answeredLast - start;
      if (!isBestEffort(channel) && m_answeredCount != static_cast<std::uint32_t>(stream))
        throw std::runtime_error(std::string("reliable stream lost messages on ") + kChannelNames[channel]);
      rounds.emplace_back(m_answeredCount / seconds, 1.0 - static_cast<double>(m_answeredCount) / stream);
    }
    std::sort(rounds.begin(), rounds.end());
    f.perSecond = rounds[rounds.size() / 2].first;
    f.lost = rounds[rounds.size() / 2].second;
    return f;
  }

  void sayGoodbye() {
    Header h{kQuit, 0, 0, 0, 0};
    std::vector<char> message(64, 0);
    std::memcpy(message.data(), &h, sizeof h);
    send(kInteraction, message.data(), message.size());
  }

  // ---- callbacks ----
  void receiveInteraction(rti1516e::InteractionClassHandle theClass, rti1516e::ParameterHandleValueMap const& values,
                          rti1516e::VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                          rti1516e::SupplementalReceiveInfo) override {
    const int kind = theClass == m_interactions[1] ? 1 : 0;
    auto it = values.find(m_parameters[kind]);
    if (it != values.end()) arrived(kind == 1 ? kInteractionBestEffort : kInteraction, it->second);
  }

  void reflectAttributeValues(rti1516e::ObjectInstanceHandle, rti1516e::AttributeHandleValueMap const& values,
                              rti1516e::VariableLengthData const&, rti1516e::OrderType, rti1516e::TransportationType,
                              rti1516e::SupplementalReflectInfo) override {
    for (const auto& [attribute, value] : values)
      arrived(attribute == m_attributes[1] ? kAttributeBestEffort : kAttribute, value);
  }

 private:
  // Delivers callbacks (evoked) or waits for them (immediate) until the condition holds;
  // false after `seconds`.
  bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    if (m_evoked) {
      while (!done()) {
        const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        m_rti->evokeCallback(std::min(left, 0.5));
      }
      return true;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_until(lock, deadline, done);
  }

  // Behind the answer to an end marker: when the last message of the stream came (seconds of
  // the monotonic clock, one clock for every process of the machine), so that a stream's
  // rate does not count the wait for stragglers nor the answer's way back.
  void putLastStream(std::vector<char>& message) {
    double last = 0;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      last = std::chrono::duration<double>(m_lastStream.time_since_epoch()).count();
    }
    std::memcpy(message.data() + sizeof(Header), &last, sizeof last);
  }

  // The answer to an end marker: what came of its stream (the caller holds m_mutex).
  Header endAnswer(const Header& end) const {
    const std::uint32_t received = m_streamRound[end.channel] == end.round ? m_streamCount[end.channel] : 0;
    return Header{kEndAnswer, end.channel, 0, end.round, received};
  }

  void arrived(int channel, const rti1516e::VariableLengthData& value) {
    if (value.size() < sizeof(Header)) return;
    Header h;
    std::memcpy(&h, value.data(), sizeof h);
    if (h.channel > 3) return;
    if (m_ping) {
      std::lock_guard<std::mutex> lock(m_mutex);
      switch (h.op) {
        case kHelloAnswer: m_greeted[h.channel] = true; break;
        case kPong: m_pongNumber = h.round; break;
        case kEndAnswer:
          m_answeredRound = h.round;
          m_answeredCount = h.count;
          m_answeredLast = 0;
          if (value.size() >= sizeof(Header) + sizeof(double))
            std::memcpy(&m_answeredLast, static_cast<const char*>(value.data()) + sizeof(Header), sizeof(double));
          break;
        default: break;
      }
      m_changed.notify_all();
      return;
    }
    // The pong side answers from inside the callback.
    std::vector<char>& reply = m_reply;
    switch (h.op) {
      case kHello:
      case kPing:
        reply.assign(static_cast<const char*>(value.data()), static_cast<const char*>(value.data()) + value.size());
        reply[0] = h.op == kHello ? kHelloAnswer : kPong;
        send(channel, reply.data(), reply.size());
        break;
      case kStream: {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_streamRound[h.channel] != h.round) {
          m_streamRound[h.channel] = h.round;
          m_streamCount[h.channel] = 0;
        }
        ++m_streamCount[h.channel];
        m_lastStream = m_lastHeard = Clock::now();
        return;
      }
      case kEnd:
        if (isBestEffort(h.channel)) {
          std::lock_guard<std::mutex> lock(m_mutex);
          m_pending = true;
          m_pendingEnd = h;
          m_pendingSince = Clock::now();
          m_changed.notify_all();
        } else {
          Header answer;
          {
            std::lock_guard<std::mutex> lock(m_mutex);
            answer = endAnswer(h);
          }
          reply.assign(64, 0);
          std::memcpy(reply.data(), &answer, sizeof answer);
          putLastStream(reply);
          send(reliableOf(h.channel), reply.data(), reply.size());
        }
        break;
      case kQuit: {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
        m_changed.notify_all();
        break;
      }
      default: break;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastHeard = Clock::now();
  }

  const bool m_ping;
  const bool m_evoked;
  std::unique_ptr<rti1516e::RTIambassador> m_rti;
  rti1516e::InteractionClassHandle m_interactions[2];
  rti1516e::ParameterHandle m_parameters[2];
  rti1516e::ObjectClassHandle m_objectClass;
  rti1516e::AttributeHandle m_attributes[2];
  rti1516e::ObjectInstanceHandle m_object;
  rti1516e::ParameterHandleValueMap m_parameterValues[2];
  rti1516e::AttributeHandleValueMap m_attributeValues[2];
  const rti1516e::VariableLengthData m_tag;

  std::mutex m_mutex;
  std::condition_variable m_changed;
  // Ping side (under m_mutex under the immediate model).
  bool m_greeted[4] = {false, false, false, false};
  std::uint32_t m_pingNumber = 0, m_pongNumber = 0;
  std::uint32_t m_round = 0, m_answeredRound = 0, m_answeredCount = 0;
  double m_answeredLast = 0;
  // Pong side (under m_mutex; m_reply the callback thread's).
  std::uint32_t m_streamRound[4] = {0, 0, 0, 0}, m_streamCount[4] = {0, 0, 0, 0};
  std::vector<char> m_reply;
  bool m_quit = false;
  Clock::time_point m_lastHeard = Clock::now(), m_lastStream;
  bool m_pending = false;
  Header m_pendingEnd{};
  Clock::time_point m_pendingSince;
};

// ---- the lockstep pair ----

class Stepper : public rti1516e::NullFederateAmbassador {
 public:
  void timeRegulationEnabled(rti1516e::LogicalTime const&) override { set(m_regulating); }
  void timeConstrainedEnabled(rti1516e::LogicalTime const&) override { set(m_constrained); }
  void announceSynchronizationPoint(std::wstring const&, rti1516e::VariableLengthData const&) override {
    set(m_announced);
  }
  void federationSynchronized(std::wstring const&, rti1516e::FederateHandleSet const&) override { set(m_synchronized); }
  void timeAdvanceGrant(rti1516e::LogicalTime const&) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_grants;
    m_changed.notify_all();
  }

  // Both sides: the federation, regulation, the meeting, constraint; then the steps.
  double run(const std::wstring& fom, bool evoked, bool first, long steps) {
    m_evoked = evoked;
    m_rti = rti1516e::RTIambassadorFactory().createRTIambassador();
    m_rti->connect(*this, evoked ? rti1516e::HLA_EVOKED : rti1516e::HLA_IMMEDIATE);
    try {
      m_rti->createFederationExecution(kLockstepFederation, std::vector<std::wstring>{fom});
    } catch (const rti1516e::FederationExecutionAlreadyExists&) {
    }
    m_rti->joinFederationExecution(first ? L"a" : L"b", L"lockstep", kLockstepFederation);
    m_rti->enableTimeRegulation(rti1516e::HLAfloat64Interval(1.0));
    waitUntil(m_regulating, "no regulation");
    // The first registers the meeting point once the other has joined.
    if (first) {
      const auto deadline = Clock::now() + std::chrono::seconds(60);
      for (;;) {
        try {
          m_rti->getFederateHandle(L"b");
          break;
        } catch (const rti1516e::NameNotFound&) {
          if (Clock::now() > deadline) throw std::runtime_error("the other federate never joined");
          pause(0.001);
        }
      }
      m_rti->registerFederationSynchronizationPoint(L"go", rti1516e::VariableLengthData());
    }
    waitUntil(m_announced, "no synchronization point");
    m_rti->synchronizationPointAchieved(L"go");
    waitUntil(m_synchronized, "not synchronized");
    m_rti->enableTimeConstrained();
    waitUntil(m_constrained, "no constraint");
    const auto t0 = Clock::now();
    for (long step = 1; step <= steps; ++step) {
      m_rti->timeAdvanceRequest(rti1516e::HLAfloat64Time(static_cast<double>(step)));
      if (!wait([&] { return m_grants >= step; }, 30.0)) throw std::runtime_error("no grant");
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    m_rti->resignFederationExecution(rti1516e::NO_ACTION);
    try {
      m_rti->destroyFederationExecution(kLockstepFederation);
    } catch (const rti1516e::FederatesCurrentlyJoined&) {
    } catch (const rti1516e::FederationExecutionDoesNotExist&) {
    }
    m_rti->disconnect();
    return seconds;
  }

 private:
  static constexpr const wchar_t* kLockstepFederation = L"zorv-lockstep";

  void set(bool& flag) {
    std::lock_guard<std::mutex> lock(m_mutex);
    flag = true;
    m_changed.notify_all();
  }
  void pause(double seconds) {
    if (m_evoked)
      m_rti->evokeCallback(seconds);
    else
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
  void waitUntil(const bool& flag, const char* failure) {
    if (!wait([&] { return flag; }, 60.0)) throw std::runtime_error(failure);
  }
  // Evokes callbacks (evoked) or waits for them (immediate) until the condition holds.
  bool wait(const std::function<bool()>& done, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    if (m_evoked) {
      // Callbacks come on this thread: the flags need no lock.
      while (!done()) {
        if (Clock::now() > deadline) return false;
        m_rti->evokeCallback(0.5);
      }
      return true;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_until(lock, deadline, done);
  }

  std::unique_ptr<rti1516e::RTIambassador> m_rti;
  bool m_evoked = true;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_regulating = false, m_constrained = false, m_announced = false, m_synchronized = false;
  long m_grants = 0;
};

std::vector<int> parseChannels(const std::string& list) {
  std::vector<int> channels;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string name = list.substr(start, comma - start);
    bool known = false;
    for (int c = 0; c < 4; ++c)
      if (name == kChannelNames[c]) {
        channels.push_back(c);
        known = true;
      }
    if (!known) throw std::runtime_error("unknown channel " + name);
    start = comma + 1;
  }
  return channels;
}

int usage() {
  std::fprintf(stderr,
               "usage: bench_federate ping <fom> <evoked|immediate> <pings> <stream 64 B> <stream 1 KiB> <channels>\n"
               "       bench_federate pong <fom> <evoked|immediate>\n"
               "       bench_federate lockstep <fom> <evoked|immediate> <a|b> <steps>\n"
               "       bench_federate idle <fom> <evoked|immediate> <seconds>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string role = argv[1];
  if (role == "lockstep") {
    if (argc != 6 || (std::strcmp(argv[4], "a") != 0 && std::strcmp(argv[4], "b") != 0)) return usage();
    const std::string fomPath = argv[2];
    try {
      Stepper stepper;
      const double seconds = stepper.run(std::wstring(fomPath.begin(), fomPath.end()),
                                         std::strcmp(argv[3], "evoked") == 0, argv[4][0] == 'a', std::atol(argv[5]));
      say("lockstep " + std::to_string(seconds));
    } catch (const rti1516e::Exception& e) {
      std::printf("failed: %ls\n", e.what().c_str());
      return 1;
    } catch (const std::exception& e) {
      std::printf("failed: %s\n", e.what());
      return 1;
    }
    return 0;
  }
  if (role == "idle") {
    if (argc != 5) return usage();
    const std::string fomPath = argv[2];
    try {
      rti1516e::NullFederateAmbassador quiet;
      std::unique_ptr<rti1516e::RTIambassador> rti = rti1516e::RTIambassadorFactory().createRTIambassador();
      rti->connect(quiet, std::strcmp(argv[3], "evoked") == 0 ? rti1516e::HLA_EVOKED : rti1516e::HLA_IMMEDIATE);
      try {
        rti->createFederationExecution(L"zorv-idle", std::vector<std::wstring>{std::wstring(fomPath.begin(), fomPath.end())});
      } catch (const rti1516e::FederationExecutionAlreadyExists&) {
      }
      rti->joinFederationExecution(L"idle", L"bench", L"zorv-idle");
      say("joined");
      std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(argv[4])));
      rti->resignFederationExecution(rti1516e::NO_ACTION);
      try {
        rti->destroyFederationExecution(L"zorv-idle");
      } catch (const rti1516e::FederatesCurrentlyJoined&) {
      }
      rti->disconnect();
      say("done");
    } catch (const rti1516e::Exception& e) {
      std::printf("failed: %ls\n", e.what().c_str());
      return 1;
    }
    return 0;
  }
  const bool ping = role == "ping";
  if ((!ping && role != "pong") || (ping && argc != 8) || (!ping && argc != 4)) return usage();
  const std::string fomPath = argv[2];
  const std::wstring fom(fomPath.begin(), fomPath.end());
  const bool evoked = std::strcmp(argv[3], "evoked") == 0;
  try {
    BenchFederate federate(ping, evoked);
    federate.setUp(fom);
    say("joined");
    if (!ping) {
      federate.serve();
    } else {
      const int pings = std::atoi(argv[4]);
      const int streams[2] = {std::atoi(argv[5]), std::atoi(argv[6])};
      const std::vector<int> channels = parseChannels(argv[7]);
      // End markers of a best-effort stream travel on the reliable channel of its kind.
      std::set<int> greetings(channels.begin(), channels.end());
      for (int c : channels) greetings.insert(reliableOf(c));
      for (int c : greetings) federate.greet(c);
      say("greeted");
      const std::size_t sizes[2] = {64, 1024};
      for (int s = 0; s < 2; ++s)
        for (int c : channels) {
          const BenchFederate::Figure f = federate.measure(c, sizes[s], pings, streams[s]);
          char line[200];
          std::snprintf(line, sizeof line, "figure %s %zu %.3f %.3f %.0f %.4f", kChannelNames[c], sizes[s], f.p50Us,
                        f.p99Us, f.perSecond, f.lost);
          say(line);
        }
      federate.sayGoodbye();
    }
    federate.tearDown();
    say("done");
  } catch (const rti1516e::Exception& e) {
    std::printf("failed: %ls\n", e.what().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::printf("failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
