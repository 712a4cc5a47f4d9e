// What the federate programs share: text and time helpers and the waits on callbacks. Built for
// either interface: ZORV_FEDERATE_2000 chooses the 2000 one, whose float times come from the
// time library the program links.
#pragma once

#include <RTI/RTI1516.h>

#ifdef ZORV_FEDERATE_2000
namespace hla = rti1516;
#else
#include <RTI/time/HLAfloat64Interval.h>
#include <RTI/time/HLAfloat64Time.h>
namespace hla = rti1516e;
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <unistd.h>
#include <vector>

namespace support {

inline std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }
inline std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

inline void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

inline std::string number(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

inline hla::VariableLengthData data(const std::string& value) {
  return hla::VariableLengthData(value.data(), value.size());
}

inline std::string textOf(const hla::VariableLengthData& value) {
  return std::string(static_cast<const char*>(value.data()), value.size());
}

inline std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

inline bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The class name of an interface exception, read from its type name.
inline std::string exceptionName(const hla::Exception& e) {
#ifdef ZORV_FEDERATE_2000
  const std::string space = "rti1516";
#else
  const std::string space = "rti1516e";
#endif
  const std::string mangled = typeid(e).name();
  const std::size_t at = mangled.find(space);
  if (at == std::string::npos) return mangled;
  std::size_t i = at + space.size(), length = 0;
  while (i < mangled.size() && mangled[i] >= '0' && mangled[i] <= '9') length = length * 10 + (mangled[i++] - '0');
  return mangled.substr(i, length);
}

// Both interfaces encode the float time as 8 bytes of an IEEE double, most significant first.
inline double timeOf(const hla::LogicalTime& time) {
  const hla::VariableLengthData encoded = time.encode();
  if (encoded.size() != 8) throw std::runtime_error("a time of " + std::to_string(encoded.size()) + " bytes");
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 8; ++i) bits = bits << 8 | static_cast<const unsigned char*>(encoded.data())[i];
  double value;
  std::memcpy(&value, &bits, 8);
  return value;
}

#ifdef ZORV_FEDERATE_2000
inline hla::LogicalTimeFactory& timeFactory() {
  static std::unique_ptr<hla::LogicalTimeFactory> made = hla::LogicalTimeFactoryFactory::makeLogicalTimeFactory(L"");
  if (!made) throw std::runtime_error("no time factory");
  return *made;
}
inline hla::VariableLengthData encodedDouble(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, 8);
  unsigned char bytes[8];
  for (int i = 7; i >= 0; --i, bits >>= 8) bytes[i] = static_cast<unsigned char>(bits & 0xFF);
  return hla::VariableLengthData(bytes, 8);
}
inline std::unique_ptr<hla::LogicalTime> makeTime(double value) {
  std::unique_ptr<hla::LogicalTime> time = timeFactory().makeLogicalTime();
  time->decode(encodedDouble(value));
  return time;
}
inline std::unique_ptr<hla::LogicalTimeInterval> makeInterval(double value) {
  std::unique_ptr<hla::LogicalTimeInterval> interval = timeFactory().makeLogicalTimeInterval();
  interval->decode(encodedDouble(value));
  return interval;
}
#else
inline std::unique_ptr<hla::LogicalTime> makeTime(double value) { return std::make_unique<hla::HLAfloat64Time>(value); }
inline std::unique_ptr<hla::LogicalTimeInterval> makeInterval(double value) {
  return std::make_unique<hla::HLAfloat64Interval>(value);
}
#endif

// Evokes the callbacks of a federate until what it waits for has come. The federate keeps the
// labels announced and synchronized, and for advance() the time last granted (`granted`).
template <typename Federate>
class Runner {
 public:
  Runner(hla::RTIambassador& rti, Federate& federate) : m_rti(rti), m_federate(federate) {}
  template <typename Done>
  void until(Done done, const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("timed out waiting for " + what);
      m_rti.evokeCallback(0.05);
    }
  }
  // Until each of names has joined the federation.
  void untilJoined(const std::vector<std::string>& names) {
    for (const std::string& name : names)
      until(
          [&] {
            try {
              m_rti.getFederateHandle(wide(name));
              return true;
            } catch (const hla::NameNotFound&) {
              return false;
            }
          },
          "member " + name);
  }
  void synchronize(const std::wstring& label, bool registrant) {
    if (registrant) m_rti.registerFederationSynchronizationPoint(label, hla::VariableLengthData());
    until([&] { return m_federate.announced.count(label) != 0; }, "the announcement of " + narrow(label));
    m_rti.synchronizationPointAchieved(label);
    until([&] { return m_federate.synchronized.count(label) != 0; }, "the synchronization at " + narrow(label));
  }
  void advance(double to) {
    m_rti.timeAdvanceRequest(*makeTime(to));
    until([&] { return m_federate.granted >= to; }, "the grant to " + number(to));
  }
  double now() {
    std::unique_ptr<hla::LogicalTime> time = makeTime(0);
    m_rti.queryLogicalTime(*time);
    return timeOf(*time);
  }
  // Destroys the federation once the others have resigned (the federate itself has resigned).
  void destroyOnceAlone(const std::wstring& federation, const std::string& what) {
    until(
        [&] {
          try {
            m_rti.destroyFederationExecution(federation);
            return true;
          } catch (const hla::FederatesCurrentlyJoined&) {
            return false;
          }
        },
        what);
  }

 private:
  hla::RTIambassador& m_rti;
  Federate& m_federate;
};

// An ambassador of federate, connected in evoked mode and joined to federation as name of type;
// it creates the federation from fdd first unless fdd is "-", else it waits for a creator.
template <typename Federate>
std::unique_ptr<hla::RTIambassador> connectAndJoin(Federate& federate, const std::wstring& federation,
                                                   const std::string& fdd, const std::wstring& name,
                                                   const std::wstring& type) {
#ifdef ZORV_FEDERATE_2000
  std::vector<std::wstring> arguments;
  std::unique_ptr<hla::RTIambassador> rti = hla::RTIambassadorFactory().createRTIambassador(arguments);
  rti->connect(federate, L"", hla::HLA_EVOKED);
  if (fdd != "-") rti->createFederationExecution(federation, wide(fdd), L"");
#else
  std::unique_ptr<hla::RTIambassador> rti = hla::RTIambassadorFactory().createRTIambassador();
  rti->connect(federate, hla::HLA_EVOKED);
  if (fdd != "-") rti->createFederationExecution(federation, std::vector<std::wstring>{wide(fdd)}, L"HLAfloat64Time");
#endif
  Runner<Federate>(*rti, federate)
      .until(
          [&] {
            try {
#ifdef ZORV_FEDERATE_2000
              rti->joinFederationExecution(type, federation, name);
#else
              rti->joinFederationExecution(name, type, federation);
#endif
              return true;
            } catch (const hla::FederationExecutionDoesNotExist&) {
              return false;
            }
          },
          "the federation");
  return rti;
}

}  // namespace support

