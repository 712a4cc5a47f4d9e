// crc — stand-in for the central RTI component. It registers as the host's CRC abonent, reads
// its low-latency ring and logs every message it receives as one line. Normally it serves the
// protocol from state in memory (CrcServer); with --echo it only sends each message back to its
// sender unchanged. SIGTERM, SIGINT or SIGHUP make it leave the address map in order and exit.
//
// It reads crc.cfg (log levels, transport settings) and, through its transport, pdex.cfg.
// Exit status: 0 after a signal or when its entry left the map, 1 when the transport or the
// control channel cannot start, 2 for a wrong command line, 255 without its string files.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "runtime/ConfigurationManager.h"
#include "runtime/Logger.h"
#include "runtime/ResourceManager.h"
#include "runtime/ZorvHome.h"
#include "tools/crc/CrcControl.h"
#include "tools/crc/CrcLog.h"
#include "tools/crc/CrcOptions.h"
#include "tools/crc/CrcServer.h"
#include "tools/crc/CrcWaker.h"
#include "transport/DaemonStatus.h"
#include "transport/RTITransport.h"
#include "zorv/strings/crc_strings.h"

namespace text = zorv::txt::crc;
using namespace libtransport;
using zorv::crc::CrcControl;
using zorv::crc::CrcLog;
using zorv::crc::CrcServer;
using zorv::crc::Options;
using zorv::crc::CrcWaker;
using zorv::crc::TransportEvents;

namespace {

// The longest the transport waits for a message at a time; the waker ends a wait early for
// signals, control commands and transport events.
constexpr std::uint32_t kLongestWaitUs = 1000000;
// The rest of a long message is in the ring within this.
constexpr std::uint32_t kReadUs = 100000;
constexpr std::uint32_t kEchoTimeoutUs = 1000000;

// A stop signal the waker took, or, without a waker, one still pending.
int pendingStopSignal(const sigset_t& stopSignals, const CrcWaker& waker) {
  if (const int taken = waker.stopSignal()) return taken;
  timespec now{0, 0};
  const int signal = sigtimedwait(&stopSignals, nullptr, &now);
  return signal < 0 ? 0 : signal;
}

// Microseconds to wait for a message: until due, at most what the transport waits at a time.
std::uint32_t waitUntil(CrcServer::Clock::time_point due) {
  const auto now = CrcServer::Clock::now();
  if (due <= now) return 0;
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(due - now).count() + 1;
  return static_cast<std::uint32_t>(std::min<long long>(left, kLongestWaitUs));
}

// Waits up to waitUs and reads one message when one is there; false when the CRC's entry has
// left the map.
bool readOne(RTITransport& transport, CrcLog& log, std::uint32_t waitUs, std::vector<unsigned char>& buffer,
             std::uint32_t& length, std::uint32_t& delivery, sAbonentID_t& sender, bool& got) {
  got = false;
  std::uint32_t queue = 0;
  std::uint32_t rc = transport.waitForMessage(waitUs, queue);
  if (rc == RC_NOT_OPEN) {
    log.error(text::LEFT_MAP);
    return false;
  }
  if (rc != RC_SUCCESS) return true;
  // One message per look; the next look finds the others at once. The read waits only for the
  // rest of a long message.
  std::uint32_t needed = 0;
  rc = transport.getMessage(buffer.data(), static_cast<std::uint32_t>(buffer.size()), length, delivery, sender,
                            QT_LOW_LATENCY, kReadUs, needed);
  if (rc == RC_NO_ROOM) {
    buffer.resize(needed);
  } else if (rc != RC_SUCCESS) {
    if (rc != RC_TIMEOUT) log.error(text::READ_FAILED, rc);
  } else {
    got = true;
  }
  return true;
}

int echoLoop(RTITransport& transport, CrcLog& log, const sigset_t& stopSignals, const CrcWaker& waker) {
  std::vector<unsigned char> buffer(transport.getMaxLength(QD_INPUT, QT_LOW_LATENCY) + 1);
  int stopSignal = 0;
  while (stopSignal == 0) {
    std::uint32_t length = 0, delivery = 0;
    sAbonentID_t sender;
    bool got = false;
    if (!readOne(transport, log, kLongestWaitUs, buffer, length, delivery, sender, got)) break;
    if (got) {
      log.received(buffer.data(), length, sender, nullptr);
      const std::uint32_t sent =
          transport.putMessage(buffer.data(), length, sender, delivery, QT_LOW_LATENCY, kEchoTimeoutUs);
      if (sent != RC_SUCCESS) log.warning(text::ECHO_FAILED, length, sender.toString().c_str(), sent);
    }
    stopSignal = pendingStopSignal(stopSignals, waker);
  }
  return stopSignal;
}

// Each pass reads at most one message, then does what is due; between passes it sleeps until
// a message, the waker (a signal, a control line, a transport event) or the server's next
// deadline, so an idle crc wakes only when something is due.
int serveLoop(RTITransport& transport, CrcServer& server, CrcControl& control, TransportEvents& events,
              CrcLog& log, const sigset_t& stopSignals, const CrcWaker& waker) {
  std::vector<unsigned char> buffer(transport.getMaxLength(QD_INPUT, QT_LOW_LATENCY) + 1);
  int stopSignal = 0;
  while (stopSignal == 0) {
    std::uint32_t length = 0, delivery = 0;
    sAbonentID_t sender;
    bool got = false;
    if (!readOne(transport, log, waitUntil(server.nextDue()), buffer, length, delivery, sender, got)) break;
    if (got) server.receive(buffer.data(), length, sender);
    server.housekeeping(events.take());
    control.poll();
    stopSignal = pendingStopSignal(stopSignals, waker);
  }
  return stopSignal;
}

// The capability word of crc.cfg (each parameter its table default when the file does not
// set it, or when there is no file).
std::uint32_t capabilitiesOf(const zorv::ConfigurationManager& configuration) {
  using CM = zorv::ConfigurationManager;
  bool heartbeats = true, mom = false, moduleTexts = false;
  configuration.getBoolParameter(CM::CRC_USE_HEARTBEATS, &heartbeats);
  configuration.getBoolParameter(CM::CRC_SUPPORT_MOM, &mom);
  configuration.getBoolParameter(CM::CRC_FOM_MODULE_DATA_REQUEST, &moduleTexts);
  return zorv::crc::capabilitiesFrom(heartbeats, mom, moduleTexts);
}

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// The path of crc's log file, from the working folder.
std::string logPath(const Logger& logger) {
  char cwd[4096] = {};
  const std::string folder = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" : std::string();
  return folder + (logger.getName() ? logger.getName() : "crc") + Logger::kLogExtension;
}

// The ready line names the log file, so the file is there from the start: its first record is
// unconditional and goes to the file alone (the console has the ready line). Called before any
// other thread logs.
void startLogFile(Logger& logger, CrcLog& log, const zorv::ConfigurationManager& configuration) {
  const Logger::ZORV_LOGGER_SEVERITY console = logger.getLogLevelConsole();
  logger.setLogLevelConsole(Logger::SEVERITY_NONE);
  const char* path = configuration.getConfigurationPath();
  log.always(text::LOG_STARTED, ZORV_VERSION, *path ? path : "nowhere (no crc.cfg found: the built-in defaults)");
  logger.setLogLevelConsole(console);
}

// One line on standard output once crc serves: who it is, what it offers, where it logs.
void sayReady(const std::string& self, const std::string& what, const Logger& logger,
              zorv::ConfigurationManager& configuration) {
  std::string level;
  using CM = zorv::ConfigurationManager;
  if (zorv::ConfigurationParameter* p = configuration.getParameter(CM::CRC_LOG_LEVEL_FILE, nullptr)) {
    char word[64] = {};
    level = p->getValueAsString(word, sizeof word) ? word : p->defaultAsString();
  }
  const std::string path = logPath(logger);
  std::string where;
  if (logger.getLogLevelFile() == Logger::SEVERITY_NONE)
    where = "writes no log file at level " + level;
  else if (::access(path.c_str(), F_OK) != 0)
    where = "cannot write its log file " + path + ", at level " + level;
  else
    where = "logs to " + path + " at level " + level;
  std::printf("crc: ready as the CRC of this host (abonent %s); %s; %s (CRC.LOG_LEVEL_FILE)\n", self.c_str(),
              what.c_str(), where.c_str());
  std::fflush(stdout);
}

// How long crc waits for the daemon it started to tell whether it runs. The daemon of the
// CRC's host connects to nobody at its start, so this is reached only when it hangs.
constexpr std::uint32_t kDaemonReportWaitMs = 10000;

// When crc started its host's daemon: whether it runs. One that did not start leaves the
// federates of other hosts without this CRC, which the user hears here, on standard error.
void tellDaemonStart(RTITransport& transport, CrcLog& log) {
  std::string reason;
  const std::uint32_t started = transport.getDaemonStart(kDaemonReportWaitMs, reason);
  if (started == DS_PENDING) {
    log.warning(text::DAEMON_NOT_TOLD, kDaemonReportWaitMs);
    std::fprintf(stderr, "crc: warning: %s\n", log.format(text::DAEMON_NOT_TOLD, kDaemonReportWaitMs).c_str());
    return;
  }
  if (started != DS_FAILED && started != DS_IDLE) return;
  log.always(text::DAEMON_NOT_STARTED, reason.c_str());
  log.always(text::DAEMON_NOT_STARTED_MEANS);
  std::fprintf(stderr, "crc: warning: %s\ncrc: %s\n", log.format(text::DAEMON_NOT_STARTED, reason.c_str()).c_str(),
               log.format(text::DAEMON_NOT_STARTED_MEANS).c_str());
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!zorv::crc::parseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "crc: %s\n%s", error.c_str(), zorv::crc::usageText());
    return 2;
  }
  if (options.help) {
    std::fputs(zorv::crc::helpText(), stdout);
    return 0;
  }

  // Every thread the transport starts inherits this mask; the loop takes the signals.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // A hang-up (its terminal closed, or a signal to its group) ends it in order too.
  sigaddset(&stopSignals, SIGHUP);
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);

  zorv::ResourceManager texts;
  // Without the home neither the string file nor the transport's programs are found.
  if (zorv::reportUnsetZorvHome("crc")) return 255;
  if (texts.initialise("crc_strings.res") != 0) {
    std::fprintf(stderr, "crc: the string file crc_strings.res cannot be read\n");
    return 255;
  }
  // The texts of the FDD library's checks and merges.
  zorv::ResourceManager fddTexts;
  if (!options.echo && fddTexts.initialise("fdd_mgr_strings.res") != 0) {
    std::fprintf(stderr, "crc: the string file fdd_mgr_strings.res cannot be read\n");
    return 255;
  }
  Logger logger(Logger::PROGRAMM_CRC, nullptr);
  CrcLog log(logger, texts);
  zorv::ConfigurationManager configuration(Logger::PROGRAMM_CRC, &logger, nullptr);
  // Without crc.cfg the built-in defaults apply.
  configuration.read(true);
  startLogFile(logger, log, configuration);
  if (!options.capabilitiesGiven) options.capabilities = capabilitiesOf(configuration);
  // A word without the subscriber accounts is meant for tests; a user who copied one from the
  // help should learn at once what it costs.
  if (!options.echo && !(options.capabilities & zorv::crc::kCapabilitySubscriberAccounts)) {
    const std::uint32_t kept = options.capabilities | zorv::crc::kCapabilitySubscriberAccounts;
    log.warning(text::CAPABILITIES_WITHOUT_ACCOUNTS, options.capabilities, kept);
    std::fprintf(stderr, "crc: warning: %s\n",
                 log.format(text::CAPABILITIES_WITHOUT_ACCOUNTS, options.capabilities, kept).c_str());
  }

  // Declared before the transport: the transport's signal thread may call into it until the
  // transport has gone.
  TransportEvents events;
  auto transport = std::make_unique<RTITransport>(&logger, &configuration);
  std::uint32_t rc = transport->init(AT_CRC);
  if (rc != RC_SUCCESS) {
    log.always(text::START_FAILED, rc);
    // The console gets the reason the transport logged, not only its result.
    const std::string& why = transport->startFailure();
    if (why.empty())
      std::fprintf(stderr, "crc: the transport cannot start (result %u)\n", rc);
    else
      std::fprintf(stderr, "crc: the transport cannot start: %s\n", why.c_str());
    return 1;
  }
  const std::string self = transport->whoAmI().toString();
  log.info(text::STARTED, self.c_str(), options.echo ? "on" : "off");
  tellDaemonStart(*transport, log);

  int stopSignal = 0;
  if (options.echo) {
    CrcWaker waker(*transport);
    if (!waker.start(stopSignals, -1, error)) log.warning(text::WAKER_FAILED, error.c_str());
    sayReady(self, "echo: every message goes back to its sender", logger, configuration);
    stopSignal = echoLoop(*transport, log, stopSignals, waker);
  } else {
    CrcControl control(log);
    if (!options.controlPath.empty() && !control.open(options.controlPath, error)) {
      log.always(text::CONTROL_FAILED, options.controlPath.c_str(), error.c_str());
      std::fprintf(stderr, "crc: the control channel %s cannot be made: %s\n", options.controlPath.c_str(),
                   error.c_str());
      return 1;
    }
    CrcServer server(*transport, log, logger, fddTexts, options);
    server.addCommands(control);
    CrcWaker waker(*transport);
    if (!waker.start(stopSignals, control.descriptor(), error)) log.warning(text::WAKER_FAILED, error.c_str());
    events.setWake([&waker] { waker.wake(); });
    transport->setTransportEventHandler(&TransportEvents::handler, &events);
    // From this line on crc serves.
    std::string asked;
    for (std::uint32_t index : options.askFragments) asked += (asked.empty() ? "" : ", ") + std::to_string(index);
    log.info(text::FEDERATION_KNOBS, asked.empty() ? "none" : asked.c_str(), options.damageJoinFdd ? "yes" : "no");
    log.info(text::TIME_KNOBS, options.galtQualifier == 0 ? "1 where nothing at it may come any more, else 2"
                               : options.galtQualifier == 1 ? "1" : "2",
             options.regulationWaitMs, options.regulationWaitLongestMs);
    log.info(text::SETTINGS, options.capabilities, options.heartbeatTimeoutMs,
             options.controlPath.empty() ? "none" : options.controlPath.c_str());
    sayReady(self, "capabilities 0x" + hex(options.capabilities) + " (" +
                       zorv::crc::describeCapabilities(options.capabilities) + ")",
             logger, configuration);
    stopSignal = serveLoop(*transport, server, control, events, log, stopSignals, waker);
    transport->setTransportEventHandler(nullptr, nullptr);
    events.setWake(nullptr);
  }
  log.info(text::STOPPING, stopSignal);
  transport.reset();
  return 0;
}
