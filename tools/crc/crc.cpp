// crc — stand-in for the central RTI component. It registers as the host's CRC abonent,
// reads its low-latency ring, logs every message it receives as one line and, with --echo,
// sends each message back to its sender unchanged (so with the same request tag). SIGTERM
// or SIGINT make it leave the address map in order and exit.
//
//   crc [--echo]
//
// It reads crc.cfg (log levels, transport settings) and, through its transport, pdex.cfg.
#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/ByteReader.h"
#include "runtime/ConfigurationManager.h"
#include "runtime/Logger.h"
#include "runtime/ResourceManager.h"
#include "runtime/ZorvHome.h"
#include "transport/RTITransport.h"
#include "zorv/strings/crc_strings.h"

namespace txt = zorv::txt::crc;
using namespace libtransport;

namespace {

const char* const kSource = "crc";
constexpr std::uint32_t kWaitUs = 200000;
constexpr std::uint32_t kEchoTimeoutUs = 1000000;
constexpr std::uint32_t kHeaderSize = 12;

struct Options {
  bool echo = false;
};

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--echo") == 0) {
      options.echo = true;
    } else {
      std::fprintf(stderr, "usage: crc [--echo]\n");
      return false;
    }
  }
  return true;
}

// Logs one received message: type, flags, source, request tag, length.
void logMessage(Logger& logger, zorv::ResourceManager& texts, const unsigned char* data, std::uint32_t length,
                const sAbonentID_t& sender) {
  const std::string from = sender.toString();
  zorv::ByteReader in(data, length);
  std::uint16_t type = 0, flags = 0, federation = 0, federate = 0;
  std::uint32_t tag = 0;
  if (length < kHeaderSize || !in.read(type) || !in.read(flags) || !in.read(federation) || !in.read(federate) ||
      !in.read(tag)) {
    logger.logMessage(kSource, Logger::SEVERITY_WARNING, &texts, txt::SHORT_MESSAGE, length, from.c_str());
    return;
  }
  logger.logMessage(kSource, Logger::SEVERITY_INFORMATION, &texts, txt::MESSAGE_RECEIVED, unsigned{type},
                    unsigned{flags}, from.c_str(), unsigned{federation}, unsigned{federate}, tag, length);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) return 2;

  // Every thread the transport starts inherits this mask; the loop below takes the signals.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);

  zorv::ResourceManager texts;
  // Without the home neither the string file nor the transport's programs are found.
  if (zorv::reportUnsetZorvHome("crc")) return 255;
  if (texts.initialise("crc_strings.res") != 0) {
    std::fprintf(stderr, "crc: the string file crc_strings.res cannot be read\n");
    return 255;
  }
  Logger logger(Logger::PROGRAMM_CRC, nullptr);
  zorv::ConfigurationManager configuration(Logger::PROGRAMM_CRC, &logger, nullptr);
  // Without crc.cfg the built-in defaults apply.
  configuration.read(true);

  auto transport = std::make_unique<RTITransport>(&logger, &configuration);
  std::uint32_t rc = transport->init(AT_CRC);
  if (rc != RC_SUCCESS) {
    logger.logMessage(kSource, Logger::SEVERITY_UNCONDITIONAL, &texts, txt::START_FAILED, rc);
    std::fprintf(stderr, "crc: the transport cannot start (result %u)\n", rc);
    return 1;
  }
  const std::string self = transport->whoAmI().toString();
  logger.logMessage(kSource, Logger::SEVERITY_INFORMATION, &texts, txt::STARTED, self.c_str(),
                    options.echo ? "on" : "off");

  std::vector<unsigned char> buffer(transport->getMaxLength(QD_INPUT, QT_LOW_LATENCY) + 1);
  int stopSignal = 0;
  while (stopSignal == 0) {
    std::uint32_t queue = 0;
    rc = transport->waitForMessage(kWaitUs, queue);
    if (rc == RC_NOT_OPEN) {
      logger.logMessage(kSource, Logger::SEVERITY_ERROR, &texts, txt::LEFT_MAP);
      break;
    }
    if (rc == RC_SUCCESS) {
      // One message per look; the next look finds the others at once. The read waits only
      // for the rest of a long message.
      std::uint32_t length = 0, delivery = 0, needed = 0;
      sAbonentID_t sender;
      rc = transport->getMessage(buffer.data(), static_cast<std::uint32_t>(buffer.size()), length, delivery, sender,
                                 QT_LOW_LATENCY, kWaitUs, needed);
      if (rc == RC_NO_ROOM) {
        buffer.resize(needed);
      } else if (rc != RC_SUCCESS) {
        if (rc != RC_TIMEOUT) logger.logMessage(kSource, Logger::SEVERITY_ERROR, &texts, txt::READ_FAILED, rc);
      } else {
        logMessage(logger, texts, buffer.data(), length, sender);
        if (options.echo) {
          std::uint32_t sent =
              transport->putMessage(buffer.data(), length, sender, delivery, QT_LOW_LATENCY, kEchoTimeoutUs);
          if (sent != RC_SUCCESS)
            logger.logMessage(kSource, Logger::SEVERITY_WARNING, &texts, txt::ECHO_FAILED, length,
                              sender.toString().c_str(), sent);
        }
      }
    }
    timespec now{0, 0};
    stopSignal = sigtimedwait(&stopSignals, nullptr, &now);
    if (stopSignal < 0) stopSignal = 0;
  }
  logger.logMessage(kSource, Logger::SEVERITY_INFORMATION, &texts, txt::STOPPING, stopSignal);
  transport.reset();
  return 0;
}
