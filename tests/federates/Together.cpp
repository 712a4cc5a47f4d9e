// A federate of the Dock model built for either interface (ZORV_FEDERATE_2000 chooses the 2000
// one), for time-managed federates that start together, join while the others advance, or
// advance in lockstep with any lookahead and any kind of advance request:
//
//   together_federate <federation> <fdd|-> <name> <peers> <steps> <lookahead> <kind> <start> [integer]
//
// peers: the names, comma-separated, of the federates that start together (this one among them).
// kind: tar, tara, nmr or nmra. start: together (all synchronize at "ready" right after joining,
// then each asks for regulation and constraint while the others may already advance), lockstep
// (each regulates and is constrained first, and all advance from "ready" on, together), late
// (joins once the federation exists, while the others advance; no synchronization; registers the
// synchronization point "done" after its steps) or runner (alone from the start, advances as fast
// as it can, step after step). A runner, and federates started together, stop once "done" is
// announced, or after <steps>.
// TOGETHER_SHAPE in the environment gives the shape of programs written for other RTIs (see
// `shaped` below): no synchronization point, asynchronous delivery off, declarations first,
// constraint asked while regulation is pending; or an order of the start: one federate granted
// its first advance before the other asks for regulation.
// integer: the 2010 creator makes the federation with HLAinteger64Time (else HLAfloat64Time);
// the 2000 creator always gives the empty time name, and the program's times are those of the
// time library it links, or of its own class (ZORV_OWN_TIME: an 8-byte big-endian double
// whose value is kept in steps of OWN_TIME_GRAIN when that is set, as clocks that count in
// nanoseconds do, and whose equality is loose by OWN_TIME_EQUAL_WITHIN when that is set).
//
// Each federate publishes and subscribes Boat's Mark and the Bell, both time-stamp ordered,
// registers one boat, and then <steps> times updates it and rings the Bell at its logical time
// plus 1 and asks for an advance of that kind to the same time. Every time-stamped message that
// comes at or below its last grant (below it, after a grant of an available form, at
// regulation or constraint), or that its LRC hands over in receive order once it is constrained,
// is late: a line "late: T after G" for each (those in receive order before are counted apart).
// In lockstep every grant must be the time asked and bring every other federate's Bell of that
// time. Writes "steps S grants G received R bells B late L missing M
// last T" (R: time-stamped messages, B: Bells among them) and "done"; any failure writes
// "failed: ..." and exits 1. Messages in order whose times, printed with six digits as programs
// print them, read at or below the grant (one unit in the last place past it) are counted apart
// ("at or below a grant as printed: N").
#include "FederateSupport.h"

#ifdef ZORV_FEDERATE_2000
#define ZORV_REFLECT_INFO
#define ZORV_RECEIVE_INFO
#else
#define ZORV_REFLECT_INFO , rti1516e::SupplementalReflectInfo
#define ZORV_RECEIVE_INFO , rti1516e::SupplementalReceiveInfo
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#ifdef ZORV_OWN_TIME
#include <limits>

namespace own {

// The time's grain (0: none), from the environment.
double grain() {
  static const double g = [] {
    const char* text = std::getenv("OWN_TIME_GRAIN");
    return text ? std::strtod(text, nullptr) : 0.0;
  }();
  return g;
}

double kept(double value) {
  const double g = grain();
  if (g <= 0 || !std::isfinite(value) || value >= 1e300) return value;
  return std::round(value / g) * g;
}

// How far apart times may lie and still be equal (0: exactly equal), from the environment
// (OWN_TIME_EQUAL_WITHIN): as many time classes written by hand do, only equality is loose,
// while the order compares exactly.
double tolerance() {
  static const double t = [] {
    const char* text = std::getenv("OWN_TIME_EQUAL_WITHIN");
    return text ? std::strtod(text, nullptr) : 0.0;
  }();
  return t;
}

bool equal(double a, double b) { return a == b || std::fabs(a - b) < tolerance(); }

void put(double value, void* buffer) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, 8);
  auto* out = static_cast<unsigned char*>(buffer);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
}

double get(const void* buffer, std::size_t size) {
  if (size < 8) throw rti1516::CouldNotDecode(L"an own time needs 8 bytes");
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | in[i];
  double d = 0;
  std::memcpy(&d, &bits, 8);
  return kept(d);
}

constexpr double kFinal = std::numeric_limits<double>::max();

class Interval;

class Time : public rti1516::LogicalTime {
 public:
  explicit Time(double value = 0) : m_value(kept(value)) {}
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
  bool operator==(rti1516::LogicalTime const& other) const override { return equal(m_value, of(other)); }
  bool operator>=(rti1516::LogicalTime const& other) const override { return m_value > of(other) || *this == other; }
  bool operator<=(rti1516::LogicalTime const& other) const override { return m_value < of(other) || *this == other; }
  rti1516::VariableLengthData encode() const override {
    unsigned char bytes[8];
    put(m_value, bytes);
    return rti1516::VariableLengthData(bytes, 8);
  }
  size_t encodedLength() const override { return 8; }
  size_t encode(void* buffer, size_t bufferSize) const override {
    if (bufferSize < 8) throw rti1516::CouldNotEncode(L"an own time needs 8 bytes");
    put(m_value, buffer);
    return 8;
  }
  void decode(rti1516::VariableLengthData const& encoded) override { m_value = get(encoded.data(), encoded.size()); }
  void decode(void* buffer, size_t bufferSize) override { m_value = get(buffer, bufferSize); }
  std::wstring toString() const override { return L"own " + std::to_wstring(m_value); }

  static double of(rti1516::LogicalTime const& other) {
    const Time* t = dynamic_cast<const Time*>(&other);
    if (!t) throw rti1516::InvalidLogicalTime(L"not an own time");
    return t->m_value;
  }
  double m_value;
};

class Interval : public rti1516::LogicalTimeInterval {
 public:
  explicit Interval(double value = 0) : m_value(kept(value)) {}
  void setZero() override { m_value = 0; }
  bool isZero() const override { return m_value == 0; }
  void setEpsilon() override { m_value = grain() > 0 ? grain() : std::numeric_limits<double>::denorm_min(); }
  bool isEpsilon() const override { return m_value == (grain() > 0 ? grain() : std::numeric_limits<double>::denorm_min()); }
  rti1516::LogicalTimeInterval& operator=(rti1516::LogicalTimeInterval const& other) override {
    m_value = of(other);
    return *this;
  }
  void setToDifference(rti1516::LogicalTime const& minuend, rti1516::LogicalTime const& subtrahend) override {
    m_value = kept(Time::of(minuend) - Time::of(subtrahend));
  }
  rti1516::LogicalTimeInterval& operator+=(rti1516::LogicalTimeInterval const& addend) override {
    m_value = kept(m_value + of(addend));
    return *this;
  }
  rti1516::LogicalTimeInterval& operator-=(rti1516::LogicalTimeInterval const& subtrahend) override {
    m_value = kept(m_value - of(subtrahend));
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
    if (bufferSize < 8) throw rti1516::CouldNotEncode(L"an own interval needs 8 bytes");
    put(m_value, buffer);
    return 8;
  }
  void decode(rti1516::VariableLengthData const& encoded) override { m_value = get(encoded.data(), encoded.size()); }
  void decode(void* buffer, size_t bufferSize) override { m_value = get(buffer, bufferSize); }
  std::wstring toString() const override { return L"own interval " + std::to_wstring(m_value); }

  static double of(rti1516::LogicalTimeInterval const& other) {
    const Interval* i = dynamic_cast<const Interval*>(&other);
    if (!i) throw rti1516::InvalidLogicalTimeInterval(L"not an own interval");
    return i->m_value;
  }
  double m_value;
};

rti1516::LogicalTime& Time::operator+=(rti1516::LogicalTimeInterval const& addend) {
  if (m_value != kFinal) m_value = kept(m_value + Interval::of(addend));
  return *this;
}

rti1516::LogicalTime& Time::operator-=(rti1516::LogicalTimeInterval const& subtrahend) {
  if (m_value != kFinal) m_value = kept(m_value - Interval::of(subtrahend));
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

}  // namespace own

// The program's own time library entry point: whatever the federation's name, its own time.
RTI_UNIQUE_PTR<rti1516::LogicalTimeFactory> rti1516::LogicalTimeFactoryFactory::makeLogicalTimeFactory(
    std::wstring const&) {
  return RTI_UNIQUE_PTR<rti1516::LogicalTimeFactory>(new own::Factory());
}
#endif

namespace {

using namespace support;

std::string exact(double v) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

// The federation's times: made and read through the factory of the federation (2010) or of the
// time library the program links (2000), as 8-byte big-endian doubles or, for
// HLAinteger64Time, 8-byte big-endian integers.
struct Times {
  bool integer = false;
#ifdef ZORV_FEDERATE_2000
  hla::LogicalTimeFactory* factory = nullptr;
#else
  std::unique_ptr<hla::LogicalTimeFactory> factory;
#endif

  hla::VariableLengthData bytes(double value) const {
    std::uint64_t bits = 0;
    if (integer) {
      bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    } else {
      std::memcpy(&bits, &value, 8);
    }
    unsigned char out[8];
    for (int i = 7; i >= 0; --i, bits >>= 8) out[i] = static_cast<unsigned char>(bits & 0xFF);
    return hla::VariableLengthData(out, 8);
  }
  std::unique_ptr<hla::LogicalTime> time(double value) const {
#ifdef ZORV_FEDERATE_2000
    std::unique_ptr<hla::LogicalTime> t = factory->makeLogicalTime();
    t->decode(bytes(value));
    return t;
#else
    return std::unique_ptr<hla::LogicalTime>(factory->decodeLogicalTime(bytes(value)).release());
#endif
  }
  std::unique_ptr<hla::LogicalTimeInterval> interval(double value) const {
#ifdef ZORV_FEDERATE_2000
    std::unique_ptr<hla::LogicalTimeInterval> i = factory->makeLogicalTimeInterval();
    i->decode(bytes(value));
    return i;
#else
    return std::unique_ptr<hla::LogicalTimeInterval>(factory->decodeLogicalTimeInterval(bytes(value)).release());
#endif
  }
  double value(const hla::LogicalTime& time) const {
    const hla::VariableLengthData encoded = time.encode();
    if (encoded.size() != 8) throw std::runtime_error("a time of " + std::to_string(encoded.size()) + " bytes");
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 8; ++i) bits = bits << 8 | static_cast<const unsigned char*>(encoded.data())[i];
    if (integer) return static_cast<double>(static_cast<std::int64_t>(bits));
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }
};

class Federate : public hla::NullFederateAmbassador {
 public:
  explicit Federate(const Times& times) : m_times(times) {}
  hla::AttributeHandle mark;
  hla::ParameterHandle ring;

  void timeRegulationEnabled(hla::LogicalTime const& time) override {
    regulatingAt = m_times.value(time);
    regulating = true;
    moveTo(regulatingAt, false);
  }
  void timeConstrainedEnabled(hla::LogicalTime const& time) override {
    moveTo(m_times.value(time), false);
    constrained = true;
  }
  void timeAdvanceGrant(hla::LogicalTime const& time) override {
    moveTo(m_times.value(time), closing);
    ++grants;
  }
  void announceSynchronizationPoint(std::wstring const& label, hla::VariableLengthData const&) override {
    announced.insert(label);
  }
#ifdef ZORV_FEDERATE_2000
  void federationSynchronized(std::wstring const& label) override { synchronized.insert(label); }
#else
  void federationSynchronized(std::wstring const& label, hla::FederateHandleSet const&) override {
    synchronized.insert(label);
  }
#endif
  void discoverObjectInstance(hla::ObjectInstanceHandle, hla::ObjectClassHandle, std::wstring const&) override {
    ++discovered;
  }
#ifndef ZORV_FEDERATE_2000
  void discoverObjectInstance(hla::ObjectInstanceHandle, hla::ObjectClassHandle, std::wstring const&,
                              hla::FederateHandle) override {
    ++discovered;
  }
#endif
  void reflectAttributeValues(hla::ObjectInstanceHandle, hla::AttributeHandleValueMap const&,
                              hla::VariableLengthData const&, hla::OrderType, hla::TransportationType
                              ZORV_REFLECT_INFO) override {
    untimed("update");
  }
  void reflectAttributeValues(hla::ObjectInstanceHandle, hla::AttributeHandleValueMap const&,
                              hla::VariableLengthData const&, hla::OrderType sent, hla::TransportationType,
                              hla::LogicalTime const& time, hla::OrderType received ZORV_REFLECT_INFO) override {
    timed("update", "", time, sent, received);
  }
  void reflectAttributeValues(hla::ObjectInstanceHandle, hla::AttributeHandleValueMap const&,
                              hla::VariableLengthData const&, hla::OrderType sent, hla::TransportationType,
                              hla::LogicalTime const& time, hla::OrderType received, hla::MessageRetractionHandle
                              ZORV_REFLECT_INFO) override {
    timed("update", "", time, sent, received);
  }
  void receiveInteraction(hla::InteractionClassHandle, hla::ParameterHandleValueMap const&,
                          hla::VariableLengthData const&, hla::OrderType, hla::TransportationType
                          ZORV_RECEIVE_INFO) override {
    untimed("Bell");
  }
  void receiveInteraction(hla::InteractionClassHandle, hla::ParameterHandleValueMap const& values,
                          hla::VariableLengthData const&, hla::OrderType sent, hla::TransportationType,
                          hla::LogicalTime const& time, hla::OrderType received ZORV_RECEIVE_INFO) override {
    timed("Bell", ringOf(values), time, sent, received);
  }
  void receiveInteraction(hla::InteractionClassHandle, hla::ParameterHandleValueMap const& values,
                          hla::VariableLengthData const&, hla::OrderType sent, hla::TransportationType,
                          hla::LogicalTime const& time, hla::OrderType received, hla::MessageRetractionHandle
                          ZORV_RECEIVE_INFO) override {
    timed("Bell", ringOf(values), time, sent, received);
  }

  std::atomic<bool> regulating{false}, constrained{false};
  double regulatingAt = 0;
  // The logical time as the federate was last told it, and whether a message at it may still come.
  double now = 0;
  bool open = true;
  // Whether the request asked last closes the time it is granted (TAR, NMR).
  bool closing = false;
  long grants = 0, received = 0, late = 0;
  // Time-stamped messages taken in receive order before the federate was told it is constrained.
  long beforeConstraint = 0;
  // Messages in order that look at or below the grant when printed with six digits, and the first.
  long atGrantAsPrinted = 0;
  std::string firstAtGrantAsPrinted;
  long discovered = 0;
  std::set<std::wstring> announced, synchronized;
  // Bells received, by time: the senders' names.
  std::map<double, std::vector<std::string>> bells;

 private:
  void moveTo(double t, bool closed) {
    now = t;
    open = !closed;
  }
  std::string ringOf(const hla::ParameterHandleValueMap& values) const {
    auto it = values.find(ring);
    return it == values.end() ? std::string() : textOf(it->second);
  }
  void untimed(const char* what) {
    ++received;
    ++late;
    say(std::string("late: ") + what + " without a time after " + exact(now));
  }
  void timed(const char* what, const std::string& from, const hla::LogicalTime& time, hla::OrderType sent,
             hla::OrderType receivedAs) {
    const double t = m_times.value(time);
    ++received;
    if (!from.empty()) bells[t].push_back(from);
    // Before it is told it is constrained a federate takes them in receive order, as it should.
    if (!constrained && sent == hla::TIMESTAMP && receivedAs != hla::TIMESTAMP) {
      ++beforeConstraint;
      return;
    }
    const bool behind = t < now || (t == now && !open);
    if (sent != hla::TIMESTAMP || receivedAs != hla::TIMESTAMP || behind) {
      ++late;
      if (late <= 20)
        say(std::string("late: ") + what + " " + exact(t) + (receivedAs == hla::TIMESTAMP ? "" : " in receive order") +
            " after " + exact(now) + (open ? "" : " (closed)"));
      return;
    }
    // In order, yet at or below the grant as a program prints times (six digits): a time just
    // one unit in the last place past it.
    const double shown = printed(t), grant = printed(now);
    if (grants > 0 && (shown < grant || (shown == grant && !open)) && atGrantAsPrinted++ == 0)
      firstAtGrantAsPrinted = what + std::string(" ") + exact(t) + " after " + exact(now);
  }
  static double printed(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return std::strtod(text, nullptr);
  }
  const Times& m_times;
};

using Run = support::Runner<Federate>;

int together(const std::string& federationName, const std::string& fdd, const std::string& name,
             const std::vector<std::string>& peers, long steps, double lookahead, const std::string& kind,
             const std::string& start, bool integer) {
  Times times;
  times.integer = integer;
  Federate f(times);
  const std::wstring federation = wide(federationName);
  const bool creator = fdd != "-";
#ifdef ZORV_FEDERATE_2000
  std::vector<std::wstring> arguments;
  std::unique_ptr<hla::RTIambassador> rti = hla::RTIambassadorFactory().createRTIambassador(arguments);
  rti->connect(f, L"", hla::HLA_EVOKED);
  if (creator) try {
      rti->createFederationExecution(federation, wide(fdd), L"");
    } catch (const hla::FederationExecutionAlreadyExists&) {
    }
  static std::unique_ptr<hla::LogicalTimeFactory> library =
      hla::LogicalTimeFactoryFactory::makeLogicalTimeFactory(L"");
  times.factory = library.get();
#else
  std::unique_ptr<hla::RTIambassador> rti = hla::RTIambassadorFactory().createRTIambassador();
  rti->connect(f, hla::HLA_EVOKED);
  if (creator) try {
      rti->createFederationExecution(federation, std::vector<std::wstring>{wide(fdd)},
                                     integer ? L"HLAinteger64Time" : L"HLAfloat64Time");
    } catch (const hla::FederationExecutionAlreadyExists&) {
    }
#endif
  Run run(*rti, f);
  run.until(
      [&] {
        try {
#ifdef ZORV_FEDERATE_2000
          rti->joinFederationExecution(L"dock", federation, wide(name));
#else
          rti->joinFederationExecution(wide(name), L"dock", federation);
#endif
          return true;
        } catch (const hla::FederationExecutionDoesNotExist&) {
          return false;
        }
      },
      "the federation");
#ifndef ZORV_FEDERATE_2000
  times.factory = rti->getTimeFactory();
#endif
  const hla::ObjectClassHandle boat = rti->getObjectClassHandle(L"Boat");
  f.mark = rti->getAttributeHandle(boat, L"Mark");
  const hla::InteractionClassHandle bell = rti->getInteractionClassHandle(L"Bell");
  f.ring = rti->getParameterHandle(bell, L"Ring");
  // The shape of programs written elsewhere (TOGETHER_SHAPE, comma-separated words): "nosync"
  // starts without the synchronization point, "synchronous" leaves asynchronous delivery off,
  // "declarefirst" publishes, subscribes and registers before asking for regulation, "bothatonce"
  // asks for constraint right after regulation and only then waits for both. And an ordering:
  // "leadone" registers "ahead" after its first grant and makes its next request only once
  // "placed" is announced; "follow" asks for regulation only once "ahead" is announced, and
  // registers "placed" once it regulates.
  const char* shapeText = std::getenv("TOGETHER_SHAPE");
  const std::vector<std::string> shape = split(shapeText ? shapeText : "", ',');
  auto shaped = [&](const char* word) { return std::find(shape.begin(), shape.end(), word) != shape.end(); };
  // Synchronization and discovery callbacks reach a constrained federate between its advances.
  if (!shaped("synchronous")) rti->enableAsynchronousDelivery();

  auto everyoneJoined = [&] {
    for (const std::string& peer : peers)
      run.until(
          [&] {
            try {
              rti->getFederateHandle(wide(peer));
              return true;
            } catch (const hla::NameNotFound&) {
              return false;
            }
          },
          peer + " to join");
  };
  auto synchronize = [&] {
    if (creator) {
      everyoneJoined();
      rti->registerFederationSynchronizationPoint(L"ready", hla::VariableLengthData());
    }
    run.until([&] { return f.announced.count(L"ready") != 0; }, "the announcement of ready");
    rti->synchronizationPointAchieved(L"ready");
    run.until([&] { return f.synchronized.count(L"ready") != 0; }, "the synchronization at ready");
  };

  hla::ObjectInstanceHandle mine;
  auto declare = [&] {
    rti->publishObjectClassAttributes(boat, hla::AttributeHandleSet{f.mark});
    rti->subscribeObjectClassAttributes(boat, hla::AttributeHandleSet{f.mark}, true, L"");
    rti->publishInteractionClass(bell);
    rti->subscribeInteractionClass(bell, true);
    mine = rti->registerObjectInstance(boat);
  };
  if (shaped("declarefirst")) declare();

  if (start == "together" && !shaped("nosync")) synchronize();
  const bool runner = start == "runner";
  // An ordering the test chooses: a follower asks for regulation only once the leader has been
  // granted its first advance (and said so with the point "ahead").
  if (shaped("follow")) run.until([&] { return f.announced.count(L"ahead") != 0; }, "the announcement of ahead");
  rti->enableTimeRegulation(*times.interval(lookahead));
  if (!shaped("bothatonce")) run.until([&] { return f.regulating.load(); }, "regulation");
  if (shaped("follow")) rti->registerFederationSynchronizationPoint(L"placed", hla::VariableLengthData());
  rti->enableTimeConstrained();
  run.until([&] { return f.regulating.load() && f.constrained.load(); }, "regulation and constraint");
  if (!shaped("declarefirst")) declare();
  const bool lockstep = start == "lockstep";
  if (lockstep) {
    // Everyone's boat known and subscribed before the first step.
    const long others = static_cast<long>(peers.size()) - 1;
    run.until([&] { return f.discovered >= others; }, "the others' boats");
    synchronize();
  }
  say("regulating at " + exact(f.regulatingAt));

  f.closing = kind == "tar" || kind == "nmr";
  long missing = 0, done = 0;
  for (long i = 1; i <= steps; ++i) {
    if ((runner || start == "together") && f.announced.count(L"done") != 0) break;
    ++done;
    const double to = f.now + 1;
    const std::unique_ptr<hla::LogicalTime> at = times.time(to);
    const std::string value = name + ":" + std::to_string(i);
    rti->updateAttributeValues(mine, hla::AttributeHandleValueMap{{f.mark, data(value)}}, data("step"), *at);
    rti->sendInteraction(bell, hla::ParameterHandleValueMap{{f.ring, data(name)}}, data("step"), *at);
    const long before = f.grants;
    if (kind == "tar")
      rti->timeAdvanceRequest(*at);
    else if (kind == "tara")
      rti->timeAdvanceRequestAvailable(*at);
    else if (kind == "nmr")
      rti->nextMessageRequest(*at);
    else
      rti->nextMessageRequestAvailable(*at);
    run.until([&] { return f.grants > before; }, "the grant of " + exact(to));
    if (shaped("leadone") && i == 1) {
      // Granted alone; it goes on once the follower regulates, placed behind this grant.
      rti->registerFederationSynchronizationPoint(L"ahead", hla::VariableLengthData());
      run.until([&] { return f.announced.count(L"placed") != 0; }, "the announcement of placed");
    }
    if (lockstep) {
      if (f.now != to) throw std::runtime_error("granted " + exact(f.now) + " for " + exact(to));
      const long others = static_cast<long>(peers.size()) - 1;
      const long got = static_cast<long>(f.bells[to].size());
      if (got < others) missing += others - got;
    }
  }
  if (start == "late") rti->registerFederationSynchronizationPoint(L"done", hla::VariableLengthData());
  long bells = 0;
  for (const auto& entry : f.bells) bells += static_cast<long>(entry.second.size());
  say("steps " + std::to_string(done) + " grants " + std::to_string(f.grants) + " received " +
      std::to_string(f.received) + " bells " + std::to_string(bells) + " late " + std::to_string(f.late) +
      " missing " + std::to_string(missing) + " last " + exact(f.now));
  if (f.beforeConstraint != 0)
    say("in receive order before constraint: " + std::to_string(f.beforeConstraint));
  if (f.atGrantAsPrinted != 0)
    say("at or below a grant as printed: " + std::to_string(f.atGrantAsPrinted) + " (first: " +
        f.firstAtGrantAsPrinted + ")");
  rti->resignFederationExecution(hla::DELETE_OBJECTS_THEN_DIVEST);
  if (creator) run.destroyOnceAlone(federation, "the others' resignation");
  rti->disconnect();
  say("done");
  return f.late == 0 && missing == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() != 8 && !(a.size() == 9 && a[8] == "integer")) {
    std::fprintf(stderr, "usage: see the head of Together.cpp\n");
    return 2;
  }
  try {
    return together(a[0], a[1], a[2], split(a[3], ','), std::atol(a[4].c_str()), std::strtod(a[5].c_str(), nullptr),
                    a[6], a[7], a.size() == 9);
  } catch (const hla::Exception& e) {
    say("failed: " + narrow(e.what()));
  } catch (const std::exception& e) {
    say(std::string("failed: ") + e.what());
  }
  return 1;
}
