// A federate of the 2000 interface with a logical time of its own, as the 2000 interface lets
// a federation choose: whole ticks, its own classes derived from the interface's abstract time
// classes (whose out-of-line parts come from the time library it links), and its own
// LogicalTimeFactoryFactory, which the RTI then uses for the federation.
//
//   own_time2000_federate <federation> <document|-> <name> <federates> <steps>
//
// The federates are named tick0, tick1, ...
// The federate given a document creates the federation and destroys it at the end; "-" joins
// only. Every federate regulates with a lookahead of one tick, is constrained and advances
// tick by tick up to <steps>, sending the Tick interaction time-stamped at each step, and
// checks that each grant is a time of its own class at the tick asked for and that the others'
// interactions of a step arrive before its grant. Writes "granted N ticks (TickTime)" per step,
// "received R of E" at the end; exit code 1 on any failure.
#include <RTI/RTI1516.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace ticks {

constexpr std::int64_t kFinal = std::numeric_limits<std::int64_t>::max();

// A tick travels as the 8-byte big-endian double of its count, as the RTI's float time does,
// so that the central component can order it with the others.
void put(std::int64_t value, void* buffer) {
  const double d = value == kFinal ? std::numeric_limits<double>::max() : static_cast<double>(value);
  std::uint64_t bits = 0;
  std::memcpy(&bits, &d, 8);
  auto* out = static_cast<unsigned char*>(buffer);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
}

std::int64_t get(const void* buffer, std::size_t size) {
  if (size < 8) throw rti1516::CouldNotDecode(L"a tick needs 8 bytes");
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | in[i];
  double d = 0;
  std::memcpy(&d, &bits, 8);
  if (d >= 9.2e18) return kFinal;
  return static_cast<std::int64_t>(d);
}

class Interval;

class Time : public rti1516::LogicalTime {
 public:
  explicit Time(std::int64_t value = 0) : m_value(value) {}
  std::int64_t value() const { return m_value; }

  void setInitial() override { m_value = 0; }
  bool isInitial() const override { return m_value == 0; }
  void setFinal() override { m_value = kFinal; }
  bool isFinal() const override { return m_value == kFinal; }
  rti1516::LogicalTime& operator=(rti1516::LogicalTime const& other) override {
    m_value = of(other);
    return *this;
  }
  rti1516::LogicalTime& operator+=(rti1516::LogicalTimeInterval const& addend) override;
  rti1516::LogicalTime& operator-=(rti1516::LogicalTimeInterval const& subtrahend) override;
  bool operator>(rti1516::LogicalTime const& other) const override { return m_value > of(other); }
  bool operator<(rti1516::LogicalTime const& other) const override { return m_value < of(other); }
  bool operator==(rti1516::LogicalTime const& other) const override { return m_value == of(other); }
  bool operator>=(rti1516::LogicalTime const& other) const override { return m_value >= of(other); }
  bool operator<=(rti1516::LogicalTime const& other) const override { return m_value <= of(other); }
  rti1516::VariableLengthData encode() const override {
    unsigned char bytes[8];
    put(m_value, bytes);
    return rti1516::VariableLengthData(bytes, 8);
  }
  size_t encodedLength() const override { return 8; }
  size_t encode(void* buffer, size_t bufferSize) const override {
    if (bufferSize < 8) throw rti1516::CouldNotEncode(L"a tick needs 8 bytes");
    put(m_value, buffer);
    return 8;
  }
  void decode(rti1516::VariableLengthData const& encoded) override { m_value = get(encoded.data(), encoded.size()); }
  void decode(void* buffer, size_t bufferSize) override { m_value = get(buffer, bufferSize); }
  std::wstring toString() const override { return std::to_wstring(m_value) + L" ticks"; }

  static std::int64_t of(rti1516::LogicalTime const& other) {
    const Time* t = dynamic_cast<const Time*>(&other);
    if (!t) throw rti1516::InvalidLogicalTime(L"not a tick");
    return t->m_value;
  }

 private:
  std::int64_t m_value;
};

class Interval : public rti1516::LogicalTimeInterval {
 public:
  explicit Interval(std::int64_t value = 0) : m_value(value) {}
  std::int64_t value() const { return m_value; }

  void setZero() override { m_value = 0; }
  bool isZero() const override { return m_value == 0; }
  void setEpsilon() override { m_value = 1; }
  bool isEpsilon() const override { return m_value == 1; }
  rti1516::LogicalTimeInterval& operator=(rti1516::LogicalTimeInterval const& other) override {
    m_value = of(other);
    return *this;
  }
  void setToDifference(rti1516::LogicalTime const& minuend, rti1516::LogicalTime const& subtrahend) override {
    m_value = Time::of(minuend) - Time::of(subtrahend);
  }
  rti1516::LogicalTimeInterval& operator+=(rti1516::LogicalTimeInterval const& addend) override {
    m_value += of(addend);
    return *this;
  }
  rti1516::LogicalTimeInterval& operator-=(rti1516::LogicalTimeInterval const& subtrahend) override {
    m_value -= of(subtrahend);
    return *this;
  }
  bool operator>(rti1516::LogicalTimeInterval const& other) const override { return m_value > of(other); }
  bool operator<(rti1516::LogicalTimeInterval const& other) const override { return m_value < of(other); }
  bool operator==(rti1516::LogicalTimeInterval const& other) const override { return m_value == of(other); }
  bool operator>=(rti1516::LogicalTimeInterval const& other) const override { return m_value >= of(other); }
  bool operator<=(rti1516::LogicalTimeInterval const& other) const override { return m_value <= of(other); }
  rti1516::VariableLengthData encode() const override {
    unsigned char bytes[8];
    put(m_value, bytes);
    return rti1516::VariableLengthData(bytes, 8);
  }
  size_t encodedLength() const override { return 8; }
  size_t encode(void* buffer, size_t bufferSize) const override {
    if (bufferSize < 8) throw rti1516::CouldNotEncode(L"a tick needs 8 bytes");
    put(m_value, buffer);
    return 8;
  }
  void decode(rti1516::VariableLengthData const& encoded) override { m_value = get(encoded.data(), encoded.size()); }
  void decode(void* buffer, size_t bufferSize) override { m_value = get(buffer, bufferSize); }
  std::wstring toString() const override { return std::to_wstring(m_value) + L" ticks long"; }

  static std::int64_t of(rti1516::LogicalTimeInterval const& other) {
    const Interval* i = dynamic_cast<const Interval*>(&other);
    if (!i) throw rti1516::InvalidLogicalTimeInterval(L"not a tick interval");
    return i->m_value;
  }

 private:
  std::int64_t m_value;
};

rti1516::LogicalTime& Time::operator+=(rti1516::LogicalTimeInterval const& addend) {
  if (m_value != kFinal) m_value += Interval::of(addend);
  return *this;
}

rti1516::LogicalTime& Time::operator-=(rti1516::LogicalTimeInterval const& subtrahend) {
  if (m_value != kFinal) m_value -= Interval::of(subtrahend);
  return *this;
}

class Factory : public rti1516::LogicalTimeFactory {
 public:
  RTI_UNIQUE_PTR<rti1516::LogicalTime> makeLogicalTime() override {
    return RTI_UNIQUE_PTR<rti1516::LogicalTime>(new Time());
  }
  RTI_UNIQUE_PTR<rti1516::LogicalTimeInterval> makeLogicalTimeInterval() override {
    return RTI_UNIQUE_PTR<rti1516::LogicalTimeInterval>(new Interval());
  }
};

}  // namespace ticks

// The federate's own time library entry point: whatever the federation's name, ticks.
RTI_UNIQUE_PTR<rti1516::LogicalTimeFactory> rti1516::LogicalTimeFactoryFactory::makeLogicalTimeFactory(
    std::wstring const&) {
  return RTI_UNIQUE_PTR<rti1516::LogicalTimeFactory>(new ticks::Factory());
}

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

class Federate : public rti1516::NullFederateAmbassador {
 public:
  void timeRegulationEnabled(rti1516::LogicalTime const&) override { regulating = true; }
  void timeConstrainedEnabled(rti1516::LogicalTime const&) override { constrained = true; }
  void timeAdvanceGrant(rti1516::LogicalTime const& time) override {
    // The RTI hands back a time of the federate's own class.
    granted = ticks::Time::of(time);
    grantedClass = typeid(time) == typeid(ticks::Time);
    ++grants;
  }
  void announceSynchronizationPoint(std::wstring const& label, rti1516::VariableLengthData const&) override {
    announced.insert(label);
  }
  void federationSynchronized(std::wstring const& label) override { synchronized.insert(label); }
  void receiveInteraction(rti1516::InteractionClassHandle, rti1516::ParameterHandleValueMap const&,
                          rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType,
                          rti1516::LogicalTime const& time, rti1516::OrderType) override {
    ++received[ticks::Time::of(time)];
  }
  void receiveInteraction(rti1516::InteractionClassHandle, rti1516::ParameterHandleValueMap const&,
                          rti1516::VariableLengthData const&, rti1516::OrderType, rti1516::TransportationType,
                          rti1516::LogicalTime const& time, rti1516::OrderType,
                          rti1516::MessageRetractionHandle) override {
    ++received[ticks::Time::of(time)];
  }

  bool regulating = false, constrained = false, grantedClass = false;
  std::int64_t granted = -1;
  int grants = 0;
  std::set<std::wstring> announced, synchronized;
  std::map<std::int64_t, int> received;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: own_time2000_federate <federation> <document|-> <name> <federates> <steps>\n");
    return 2;
  }
  const std::wstring federation = wide(argv[1]);
  const std::string document = argv[2];
  const int federates = std::atoi(argv[4]), steps = std::atoi(argv[5]);
  Federate federate;
  try {
    rti1516::RTIambassadorFactory ambassadors;
    std::vector<std::wstring> arguments;
    std::unique_ptr<rti1516::RTIambassador> rti = ambassadors.createRTIambassador(arguments);
    auto until = [&](const std::function<bool()>& done, const std::string& what) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("timed out waiting for " + what);
        rti->evokeMultipleCallbacks(0.02, 0.05);
      }
    };
    rti->connect(federate, L"", rti1516::HLA_EVOKED);
    if (document != "-") rti->createFederationExecution(federation, wide(document));
    // The others may come before the creator has made the federation.
    until(
        [&] {
          try {
            rti->joinFederationExecution(L"Ticker", federation, wide(argv[3]));
            return true;
          } catch (const rti1516::FederationExecutionDoesNotExist&) {
            return false;
          }
        },
        "the federation");
    say("joined");
    const rti1516::InteractionClassHandle tick = rti->getInteractionClassHandle(L"Tick");
    rti->publishInteractionClass(tick);
    rti->subscribeInteractionClass(tick);
    rti->enableTimeRegulation(ticks::Interval(1));
    until([&] { return federate.regulating; }, "regulation");
    rti->enableTimeConstrained();
    until([&] { return federate.constrained; }, "constraint");
    // The synchronization callbacks reach a constrained federate between its advances too.
    rti->enableAsynchronousDelivery();
    // Everyone regulates before anyone advances: the creator waits until all (named tick0,
    // tick1, ...) have joined, then all go together.
    if (document != "-") {
      for (int i = 0; i < federates; ++i)
        until(
            [&] {
              try {
                rti->getFederateHandle(L"tick" + std::to_wstring(i));
                return true;
              } catch (const rti1516::NameNotFound&) {
                return false;
              }
            },
            "tick" + std::to_string(i));
      rti->registerFederationSynchronizationPoint(L"ready", rti1516::VariableLengthData());
    }
    until([&] { return federate.announced.count(L"ready") != 0; }, "the announcement");
    rti->synchronizationPointAchieved(L"ready");
    until([&] { return federate.synchronized.count(L"ready") != 0; }, "the synchronization");

    for (int step = 1; step <= steps; ++step) {
      rti->sendInteraction(tick, rti1516::ParameterHandleValueMap(), rti1516::VariableLengthData(),
                           ticks::Time(step));
      const int before = federate.grants;
      rti->timeAdvanceRequest(ticks::Time(step));
      until([&] { return federate.grants > before; }, "grant " + std::to_string(step));
      if (federate.granted != step || !federate.grantedClass)
        throw std::runtime_error("granted " + std::to_string(federate.granted) + " for " + std::to_string(step));
      ticks::Time now;
      rti->queryLogicalTime(now);
      if (now.value() != step) throw std::runtime_error("logical time " + narrow(now.toString()));
      // Every other federate's interaction of this step came before the grant.
      if (federate.received[step] != federates - 1)
        throw std::runtime_error(std::to_string(federate.received[step]) + " interactions at " +
                                 std::to_string(step));
      say("granted " + narrow(now.toString()) + " (TickTime)");
    }
    int all = 0;
    for (const auto& entry : federate.received) all += entry.second;
    say("received " + std::to_string(all) + " of " + std::to_string((federates - 1) * steps));
    rti->resignFederationExecution(rti1516::NO_ACTION);
    if (document != "-") {
      until(
          [&] {
            try {
              rti->destroyFederationExecution(federation);
              return true;
            } catch (const rti1516::FederatesCurrentlyJoined&) {
              return false;
            }
          },
          "the others to resign");
    }
    rti->disconnect();
    say("done");
  } catch (const rti1516::Exception& e) {
    say("exception: " + narrow(e.what()));
    return 1;
  } catch (const std::exception& e) {
    say(std::string("failed: ") + e.what());
    return 1;
  }
  return 0;
}
