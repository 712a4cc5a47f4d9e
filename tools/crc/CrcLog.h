#pragma once
// crc's log: numbered texts of crc_strings.res, one line per received message with its header
// and the integers and names of its body as far as its message class is known here.
#include <cstdint>
#include <string>

#include "runtime/Logger.h"
#include "transport/TransportTypes.h"

namespace zorv {
class RTImessage;
class ResourceManager;
}  // namespace zorv

namespace zorv::crc {

class CrcLog {
 public:
  CrcLog(Logger& logger, ResourceManager& texts) : m_logger(logger), m_texts(texts) {}

  template <typename... Args>
  void info(unsigned number, Args... args) {
    m_logger.logMessage(kSource, Logger::SEVERITY_INFORMATION, &m_texts, number, args...);
  }
  template <typename... Args>
  void warning(unsigned number, Args... args) {
    m_logger.logMessage(kSource, Logger::SEVERITY_WARNING, &m_texts, number, args...);
  }
  template <typename... Args>
  void error(unsigned number, Args... args) {
    m_logger.logMessage(kSource, Logger::SEVERITY_ERROR, &m_texts, number, args...);
  }
  template <typename... Args>
  void always(unsigned number, Args... args) {
    m_logger.logMessage(kSource, Logger::SEVERITY_UNCONDITIONAL, &m_texts, number, args...);
  }
  // The text of a number with its arguments, for composing lines and message texts.
  template <typename... Args>
  std::string format(unsigned number, Args... args) {
    return Logger::sprintf_(&m_texts, number, args...);
  }

  // The line of one received message: the header as read, and the body when decoded is the
  // message rebuilt from the same bytes (null when its form is unknown or broken).
  void received(const unsigned char* bytes, std::uint32_t length, const libtransport::sAbonentID_t& sender,
                const RTImessage* decoded);

  // The integers and names of a decoded body, as appended to its line; empty for a body
  // without any, or of a class this log does not look into.
  std::string describeBody(const RTImessage& message);

  ResourceManager& texts() { return m_texts; }

 private:
  static constexpr const char* kSource = "crc";
  Logger& m_logger;
  ResourceManager& m_texts;
};

// A name made fit for a one-line log: control characters become '?'.
std::string printableName(const std::wstring& name);

}  // namespace zorv::crc
