#pragma once
// Helpers of the message tests: packed bytes as a vector, parsing them back, and a logger
// whose file the tests read to see which numbered text was written.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "messages/RTImessage.h"
#include "runtime/Logger.h"
#include "runtime/ResourceManager.h"
#include "tests/support/ScratchDir.h"

namespace zorv::test {

using Bytes = std::vector<unsigned char>;

inline Bytes packed(RTImessage& message) {
  const char* p = message.pack();
  if (!p) return {};
  return Bytes(p, p + message.packedSize());
}

inline libtransport::sAbonentID_t someSender() {
  libtransport::sAbonentID_t id = libtransport::sAbonentID_t::makeLocal(7);
  id.host = 0x0100007F;
  return id;
}

template <typename T>
std::unique_ptr<T> parse(const Bytes& bytes) {
  return std::make_unique<T>(bytes.data(), static_cast<unsigned>(bytes.size()), someSender());
}

template <typename T>
std::unique_ptr<T> parse(const Bytes& bytes, std::size_t length) {
  return std::make_unique<T>(bytes.data(), static_cast<unsigned>(length), someSender());
}

inline void put16(Bytes& b, std::size_t at, unsigned v) {
  std::uint16_t x = static_cast<std::uint16_t>(v);
  std::memcpy(b.data() + at, &x, 2);
}
inline void put32(Bytes& b, std::size_t at, unsigned v) { std::memcpy(b.data() + at, &v, 4); }
inline unsigned get16(const Bytes& b, std::size_t at) {
  std::uint16_t x;
  std::memcpy(&x, b.data() + at, 2);
  return x;
}
inline unsigned get32(const Bytes& b, std::size_t at) {
  std::uint32_t x;
  std::memcpy(&x, b.data() + at, 4);
  return x;
}

// A 12-byte header with the given type and flags, followed by the body bytes.
inline Bytes withHeader(unsigned type, const Bytes& body, unsigned flags = 0) {
  Bytes b(12 + body.size(), 0);
  put16(b, 0, type);
  put16(b, 2, flags);
  if (!body.empty()) std::memcpy(b.data() + 12, body.data(), body.size());
  return b;
}

// The messages string file and a logger writing everything to its file in the working
// directory (each test case runs in a scratch directory of its own).
class TestLog {
 public:
  TestLog() : logger(Logger::PROGRAMM_GENERIC, "messages") {
    texts.initialise("messages_strings.res");
    logger.setLogLevelFile(Logger::SEVERITY_DEBUG_2);
    logger.setLogLevelConsole(Logger::SEVERITY_NONE);
  }
  std::string file() const { return readTextFile(std::string(logger.getName()) + ".log"); }
  // Whether the file holds the numbered text formatted with these arguments.
  template <typename... A>
  bool has(unsigned number, A... args) {
    std::string text = Logger::sprintf_(&texts, number, args...);
    return !text.empty() && file().find(text) != std::string::npos;
  }

  Logger logger;
  ResourceManager texts;
};

}  // namespace zorv::test
