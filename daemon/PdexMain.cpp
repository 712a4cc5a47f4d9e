// pdex — the host daemon. The transport of the first process of a host starts it (or a person
// does), without arguments. It checks its set-up against the address map and pdex.cfg,
// builds its distributors and threads, keeps the map tidy once a second and stops when it is
// the last local process, when the daemon on the CRC's host is lost, or on SIGTERM (SIGHUP too
// unless it is ignored); SIGINT is only logged.
//
// Exit status: 2 for a wrong command line (anything but none or --help), as in every program of
// the home; 255 when it cannot start at all (its string file, pdex.cfg, its transport, its
// distributors or threads), 0 when it is not needed (no CRC
// address, a CRC address that does not fit the map) and after running. Why it stops at start-up
// goes to its log and in one line to standard error, where a person who started it by hand sees
// it.
#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "daemon/BEDistributor.h"
#include "daemon/BEMFacade.h"
#include "daemon/FastTimer.h"
#include "daemon/NetMsg.h"
#include "daemon/PdexGlobals.h"
#include "daemon/PdexSettings.h"
#include "daemon/RUDistributor.h"
#include "daemon/SentMsgDisp.h"
#include "daemon/SocketDB.h"
#include "daemon/TransportHost.h"
#include "runtime/ConfigurationManager.h"
#include "runtime/Logger.h"
#include "runtime/ResourceManager.h"
#include "runtime/ZorvHome.h"
#include "transport/AddressMap.h"
#include "transport/DaemonStatus.h"
#include "transport/RTITransport.h"
#include "zorv/strings/pdex_strings.h"


namespace txt = zorv::txt::pdex;

namespace {

const char* const kSource = "pdex.main";
const char* const kSignalSource = "pdex.signalHandler";
const char* const kStringFile = "pdex_strings.res";
const char* const kStringFileMissing = "Не найден файл строковых ресурсов pdex_strings.res";
const char* const kStringFileUnreadable = "Ошибка чтения файла строковых ресурсов pdex_strings.res";
constexpr unsigned kVersionMajor = 2, kVersionMinor = 0, kVersionBuild = 164;
constexpr unsigned kLoopSleepMs = 1000;
constexpr int kCannotStart = -1;  // exit status 255
constexpr int kUsageError = 2;

// The starter's end of the report on how the start went (-1 without one): written once, when
// the daemon runs or when it stops during its start.
int g_startReport = -1;

// The daemon's view of its host for the network side; lives from the transport's start to
// cleanup().
pdex::TransportHost* g_transportHost = nullptr;

// SIGINT is only noted here: the main loop writes the log line, since a handler that took
// the logger's lock could deadlock with the thread it interrupted. The handler may run on any
// of the daemon's threads, so the note is a lock-free atomic.
std::atomic<int> g_sigintPending{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

// SIGTERM (and SIGHUP, unless it is ignored) stop the daemon in order: the handler notes the
// signal and wakes the main loop through this event, which stops as it stops when it is alone.
std::atomic<int> g_stopSignal{0};
int g_stopEvent = -1;

// The map calls the event handler on its signal thread (and on threads that change hosts)
// until the transport is gone, also while cleanup() deletes what the handler uses: cleanup
// closes this gate and waits for the calls inside it before deleting anything.
std::atomic<bool> g_handlerOpen{false};
std::atomic<int> g_handlerCalls{0};

void gatedAsyncHandler(const libtransport::sSignalData_t& event) {
  g_handlerCalls.fetch_add(1);
  if (g_handlerOpen.load()) myAsyncHandler(event);
  g_handlerCalls.fetch_sub(1);
}

void closeHandlerGate() {
  g_handlerOpen.store(false);
  while (g_handlerCalls.load() != 0) libtransport::sleepMs(1);
}

void log(unsigned text, Logger::ZORV_LOGGER_SEVERITY severity) {
  myLogger->logMessage(kSource, severity, myResMgr, text);
}

template <typename... Args>
void log(unsigned text, Logger::ZORV_LOGGER_SEVERITY severity, Args... args) {
  myLogger->logMessage(kSource, severity, myResMgr, text, args...);
}

// One line on standard error (the log has said it already), and the same to the process that
// started the daemon: `kind` tells it whether a daemon can come later without a change
// (DS_IDLE) or not with this set-up (DS_FAILED).
void tellWhyItStops(const std::string& reason, libtransport::eDaemonStart_t kind = libtransport::DS_FAILED) {
  std::fprintf(stderr, "pdex: %s\n", reason.c_str());
  std::fflush(stderr);
  libtransport::sendDaemonReport(g_startReport, kind, reason);
}

// A start-up stop: the numbered text in the log and on standard error.
template <typename... Args>
void stopsBecause(unsigned text, Logger::ZORV_LOGGER_SEVERITY severity, Args... args) {
  log(text, severity, args...);
  tellWhyItStops(Logger::sprintf_(myResMgr, text, args...));
}

// Two sockets of one protocol on one port: the second TCP listener cannot bind, and two
// datagram sockets would share what arrives. Such a set-up is refused before anything starts.
bool portsClash() {
  struct Port {
    const char* name;
    libtransport::eNetTransport_t transport;
  };
  static const Port kTcp[] = {{"PDEX.TCP_PORT_LOW_LATENCY", libtransport::TCP_LL},
                              {"PDEX.TCP_PORT_BULK", libtransport::TCP_BULK}};
  static const Port kUdp[] = {{"PDEX.UDP_PORT_LOW_LATENCY", libtransport::UDP_LL},
                              {"PDEX.UDP_PORT_BULK", libtransport::UDP_BULK},
                              {"PDEX.MULTICAST_PORT_BULK", libtransport::UDP_M}};
  auto clash = [](const Port* ports, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
      for (std::size_t j = i + 1; j < count; ++j) {
        const std::int32_t port = pdex::getPortNumber(ports[i].transport);
        if (port != pdex::getPortNumber(ports[j].transport)) continue;
        stopsBecause(txt::PORTS_CLASH, Logger::SEVERITY_UNCONDITIONAL, ports[i].name, ports[j].name, port,
                     pMyPDEXConfigurator->getConfigurationPath());
        return true;
      }
    return false;
  };
  return clash(kTcp, 2) || clash(kUdp, 3);
}

void reportSignals() {
  if (g_sigintPending.exchange(0) != 0)
    myLogger->logMessage(kSignalSource, Logger::SEVERITY_DEBUG, myResMgr, txt::SIGINT_IGNORED);
}

// True once a stop signal has come; the first look logs it and stops the daemon.
bool stopSignalled() {
  static bool told = false;
  const int signal = g_stopSignal.load();
  if (signal == 0) return false;
  if (!told && myLogger)
    myLogger->logMessage(kSignalSource, Logger::SEVERITY_INFORMATION, myResMgr, txt::STOP_SIGNAL, signal,
                         signal == SIGTERM ? "SIGTERM" : signal == SIGHUP ? "SIGHUP" : "a signal");
  told = true;
  return true;
}

}  // namespace

void signalHandler(int) { g_sigintPending.store(1); }

namespace {

// Async-signal-safe: a note and a write to the event.
void stopSignalHandler(int signal) {
  const int saved = errno;
  g_stopSignal.store(signal);
  const std::uint64_t one = 1;
  if (g_stopEvent >= 0 && ::write(g_stopEvent, &one, sizeof one) < 0) {
  }
  errno = saved;
}

}  // namespace

void cleanup() {
  closeHandlerGate();
  // What the streams still keep for other hosts goes out first: all of it when the host's last
  // process left (its last messages), as long as those hosts take data; otherwise (a signal,
  // the CRC's host lost) for at most a give-up time in all. The kernel sends what it took.
  if (pMyPDEXConfigurator) {
    const int timeoutMs = pdex::getTcpReadWriteTimeout();
    const int waitMs = timeoutMs * std::max(1, pdex::getMaxTcpReadWriteAttempts());
    const auto until = bLeftAlone ? std::chrono::steady_clock::time_point::max()
                                  : std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (pdex::RUDistributor* d : {pdexRULlDistributor, pdexRUBulkDistributor})
      if (d) d->drain(until);
    for (pdex::RUDistributor* d : {pdexRULlDistributor, pdexRUBulkDistributor})
      if (d) d->closeStreams(until);
  }
  delete pdexRUBulkDistributor;
  pdexRUBulkDistributor = nullptr;
  delete pdexRULlDistributor;
  pdexRULlDistributor = nullptr;
  delete pdexBELlDistributor;
  pdexBELlDistributor = nullptr;
  delete pdexBEBulkDistributor;
  pdexBEBulkDistributor = nullptr;
  delete pdexBEMDistributor;
  pdexBEMDistributor = nullptr;
  // Nobody borrows a stream any more; they go while their logger still exists.
  pdex::SocketDB::getInstance().closeAll();
  pdex::BEMFacade::destroy();
  if (AddressMapPointer) {
    AddressMapPointer->setPDEXEventHandler(nullptr);
    // Leaving while others remain (stopped by a signal, or cut off from the CRC's host): the
    // routes to the other hosts go with it, as they go when it dies.
    AddressMapPointer->leaveOtherHosts();
  }
  AddressMapPointer = nullptr;
  // The network side is stopped; the transport (and with it the map) goes now.
  pdex::g_host = nullptr;
  delete g_transportHost;
  g_transportHost = nullptr;
  delete myTransport;
  myTransport = nullptr;
  delete pMyPDEXConfigurator;
  pMyPDEXConfigurator = nullptr;
  delete myLogger;
  myLogger = nullptr;
  delete myResMgr;
  myResMgr = nullptr;
}

namespace {

// Start-up from the logger on; false when the daemon is to exit with `status`.
bool startUp(int& status, pdex::ThreadWrapper& reader) {
  status = 0;
  myLogger = new Logger(Logger::PROGRAMM_PDEX, nullptr);
  myLogger->setLogLevelFile(Logger::SEVERITY_DEBUG_2);
  // Start-up failures reach the console once, on standard error, below.
  myLogger->setLogLevelConsole(Logger::SEVERITY_NONE);

  // Without the home the daemon finds neither its texts, nor the types of its settings, nor
  // what its transport starts; every later error would name a symptom of this.
  if (zorv::reportUnsetZorvHome("pdex")) {
    myLogger->logMessage(kSource, Logger::SEVERITY_UNCONDITIONAL, "%s", zorv::kSetZorvHome);
    libtransport::sendDaemonReport(g_startReport, libtransport::DS_FAILED, zorv::kSetZorvHome);
    status = kCannotStart;
    return false;
  }

  myResMgr = new zorv::ResourceManager;
  const unsigned loaded = myResMgr->initialise(kStringFile);
  if (loaded != 0 && loaded != 6) {
    delete myResMgr;
    myResMgr = nullptr;
    const char* reason = loaded == 4 ? kStringFileMissing : kStringFileUnreadable;
    myLogger->logMessage(kSource, Logger::SEVERITY_UNCONDITIONAL, "%s", reason);
    tellWhyItStops(reason);
    status = kCannotStart;
    return false;
  }
  log(txt::VERSION, Logger::SEVERITY_CONFIGURATION, kVersionMajor, kVersionMinor, kVersionBuild);

  pMyPDEXConfigurator = new zorv::ConfigurationManager(Logger::PROGRAMM_PDEX, myLogger, nullptr);
  const unsigned read = pMyPDEXConfigurator->read(true);
  if (read != 0) {
    stopsBecause(read == 8 ? txt::NO_CONFIGURATION : txt::CONFIGURATION_UNREADABLE, Logger::SEVERITY_UNCONDITIONAL);
    status = kCannotStart;
    return false;
  }
  // A daemon that writes nothing to a console has nothing to lose with it: SIGHUP is ignored
  // then; otherwise it stops the daemon in order, as SIGTERM does.
  if (myLogger->getLogLevelConsole() == Logger::SEVERITY_NONE) ::signal(SIGHUP, SIG_IGN);
  log(txt::CONFIGURATION_READ, Logger::SEVERITY_DEBUG);
  if (portsClash()) {
    status = kCannotStart;
    return false;
  }

  const std::uint32_t crcAddress = pdex::getCrcIP();
  if (crcAddress == 0) {
    stopsBecause(txt::NO_CRC_ADDRESS, Logger::SEVERITY_INFORMATION);
    return false;
  }

  myTransport = new libtransport::RTITransport(myLogger, pMyPDEXConfigurator);
  std::uint32_t rc = myTransport->init(libtransport::AT_PDEX);
  if (rc != 0) {
    stopsBecause(txt::TRANSPORT_FAILED, Logger::SEVERITY_UNCONDITIONAL, rc);
    status = kCannotStart;
    return false;
  }
  AddressMapPointer = myTransport->getAddressMapPtr();
  myIP = AddressMapPointer->getOwnID().host;
  g_transportHost = new pdex::TransportHost(myTransport, AddressMapPointer);
  pdex::g_host = g_transportHost;

  const bool crcHere = g_transportHost->isCRCRegistered();
  const bool addressHere = crcAddress == myIP || crcAddress == htonl(INADDR_LOOPBACK);
  if (!addressHere && crcHere) {
    stopsBecause(txt::CRC_HERE_BUT_ADDRESS_ELSEWHERE, Logger::SEVERITY_UNCONDITIONAL);
    return false;
  }
  if (addressHere && !crcHere) {
    // Not a fault of the set-up: a crc that starts here later starts its daemon again.
    log(txt::NO_CRC_HERE, Logger::SEVERITY_UNCONDITIONAL);
    tellWhyItStops(Logger::sprintf_(myResMgr, txt::NO_CRC_HERE), libtransport::DS_IDLE);
    return false;
  }

  // The gate opens once the distributors exist: the handler runs on the transport's signal
  // thread and must see them whole (events before that are dropped, as the handler dropped them
  // without distributors).
  AddressMapPointer->setPDEXEventHandler(gatedAsyncHandler);

  pdexRULlDistributor = new pdex::RUDistributor(myLogger, myResMgr, crcAddress, myIP, libtransport::TCP_LL);
  pdexRUBulkDistributor = new pdex::RUDistributor(myLogger, myResMgr, crcAddress, myIP, libtransport::TCP_BULK);
  pdexBELlDistributor = new pdex::BEDistributor(myLogger, myResMgr, myIP, libtransport::UDP_LL);
  pdexBEBulkDistributor = new pdex::BEDistributor(myLogger, myResMgr, myIP, libtransport::UDP_BULK);
  pdexBEMDistributor = new pdex::BEMDistributor(myLogger, myResMgr, myIP, libtransport::UDP_M);

  if (pdex::useMC() && pdexBEMDistributor->joinGroup(pdex::getMCBaseAddr()) == 0) bUseMulticast = true;
  else log(txt::NO_MULTICAST, Logger::SEVERITY_INFORMATION);
  pdex::BEMFacade::initialize(myLogger, myResMgr, myIP, pdexBEBulkDistributor, pdexRULlDistributor,
                              pdexBEMDistributor);
  pdex::BEMFacade::getInstance()->addHost(myIP);
  g_handlerOpen.store(true);

  // Both ports listen before the connection to the CRC's host makes this host known.
  rc = pdexRULlDistributor->listen();
  if (rc == 0) rc = pdexRUBulkDistributor->listen();
  if (rc != 0) {
    stopsBecause(txt::LL_START_FAILED, Logger::SEVERITY_UNCONDITIONAL, rc);
    status = kCannotStart;
    return false;
  }
  // Both listen already: what is left to fail is the connection to the CRC's host, which is
  // what the one who started the daemon is told.
  const std::string crcHost = libtransport::addressToString(crcAddress);
  rc = pdexRULlDistributor->init();
  if (rc != 0) {
    log(txt::LL_START_FAILED, Logger::SEVERITY_UNCONDITIONAL, rc);
    stopsBecause(txt::CRC_HOST_NOT_REACHED, Logger::SEVERITY_UNCONDITIONAL, crcHost.c_str(),
                 pdex::getPortNumber(libtransport::TCP_LL), pMyPDEXConfigurator->getConfigurationPath());
    status = kCannotStart;
    return false;
  }
  rc = pdexRUBulkDistributor->init();
  if (rc != 0) {
    log(txt::BULK_START_FAILED, Logger::SEVERITY_UNCONDITIONAL, rc);
    stopsBecause(txt::CRC_HOST_NOT_REACHED, Logger::SEVERITY_UNCONDITIONAL, crcHost.c_str(),
                 pdex::getPortNumber(libtransport::TCP_BULK), pMyPDEXConfigurator->getConfigurationPath());
    status = kCannotStart;
    return false;
  }

  if (!pdexRULlDistributor->startReceiverThread() || !pdexRUBulkDistributor->startReceiverThread() ||
      !pdexBELlDistributor->startReceiverThread() || !pdexBEBulkDistributor->startReceiverThread() ||
      !pdexBEMDistributor->startReceiverThread()) {
    tellWhyItStops("a receiver thread cannot be started (the log says which)");
    status = kCannotStart;
    return false;
  }

  const int started = reader.start(&pdex::readerThread, nullptr);
  if (started != 0) {
    stopsBecause(txt::READER_NOT_STARTED, Logger::SEVERITY_UNCONDITIONAL, std::strerror(started));
    status = kCannotStart;
    return false;
  }
  return true;
}

// Sleeps up to ms, or until bExecute is cleared or a stop signal comes (or any signal
// interrupts the wait): a stop is seen at once.
void sleepUnlessStopped(int ms) {
  if (ms <= 0 || g_stopSignal.load() != 0) return;
  pollfd stop[2] = {{bExecute.descriptor(), POLLIN, 0}, {g_stopEvent, POLLIN, 0}};
  if (stop[0].fd < 0 && stop[1].fd < 0) {
    libtransport::sleepMs(static_cast<unsigned>(ms));
    return;
  }
  ::poll(stop, 2, ms);
}

// Runs until something clears bExecute: with multicast the measurement timer of the group
// management, and once a second the map's housekeeping, which also tells how many local
// processes are left.
void mainLoop() {
  libtransport::FastTimer housekeeping, multicast;
  housekeeping.restart();
  multicast.restart();
  int event = pdex::BEMFacade::TE_START;
  pdex::BEMFacade* facade = pdex::BEMFacade::getInstance();
  const bool groups = bUseMulticast && facade;
  // When the group management's next tick is due, in ms after the multicast timer's start.
  double tickDueMs = groups ? facade->getTimerDelay(event) : 0.0;
  while (bExecute) {
    // To the next housekeeping or the next tick, whichever comes first: a measurement or idle
    // time of any length never puts housekeeping off, and a wait cut short by SIGINT neither.
    double leftMs = kLoopSleepMs - housekeeping.getElapsed() * 1000.0;
    if (groups) leftMs = std::min(leftMs, tickDueMs - multicast.getElapsed() * 1000.0);
    sleepUnlessStopped(leftMs <= 0 ? 0 : std::min(static_cast<int>(leftMs) + 1, static_cast<int>(kLoopSleepMs)));
    if (groups && multicast.getElapsed() * 1000.0 >= tickDueMs) {
      const float elapsedMs = multicast.getElapsed() * 1000.0f;
      event = facade->timerTick(event, elapsedMs);
      multicast.restart();
      tickDueMs = facade->getTimerDelay(event);
    }
    reportSignals();
    if (stopSignalled()) {
      bExecute = false;
      break;
    }
    if (housekeeping.getElapsed() < 1.0f) continue;
    if (AddressMapPointer->periodicPDEXtask() <= 1 && g_transportHost->leaveIfAlone()) {
      bLeftAlone = true;
      bExecute = false;
      log(txt::LAST_ABONENT, Logger::SEVERITY_DEBUG, 1u);
    }
    housekeeping.restart();
  }
  reportSignals();
}

const char* const kUsage =
    "usage: pdex\n"
    "       pdex --help\n";

const char* const kHelp =
    "pdex, the host daemon: it links the processes of this host with each other and with the\n"
    "daemons of the other hosts. The first process of a host that finds none starts it, in a\n"
    "session of its own; it stops when it is the last process of its host, when the daemon of the\n"
    "CRC's host is lost, or on SIGTERM (and SIGHUP, when it logs to a console), leaving in order.\n"
    "\n"
    "usage: pdex\n"
    "       pdex --help\n"
    "\n"
    "Its installation home is the folder above the bin/ it lies in, or ZORV_HOME when that is\n"
    "set. Reads pdex.cfg from $PDEX_CONFIG or the home's conf/ (CRC.ADDRESS names the CRC's\n"
    "host); writes its log (pdex_<date>_<time>.log) into its working folder.\n";

}  // namespace

int main(int argc, char** argv) {
  // It takes no options: the transport starts it with none.
  if (argc > 1) {
    const std::string option = argv[1];
    if ((option == "--help" || option == "-h") && argc == 2) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    std::fprintf(stderr, "pdex: unknown option \"%s\"\n%s", argc == 2 ? argv[1] : argv[2], kUsage);
    return kUsageError;
  }
  // First, so that every stop from here on reaches the starter.
  g_startReport = libtransport::takeDaemonStatusDescriptor();
  // Created first, so that it outlives cleanup() at exit.
  pdex::SocketDB::getInstance();
  std::atexit(cleanup);

  // The launching process's signal mask is inherited through exec; the daemon wants none.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction action {};
  action.sa_handler = signalHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  g_stopEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  struct sigaction stop {};
  stop.sa_handler = stopSignalHandler;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGHUP, &stop, nullptr);

  int status = 0;
  {
    pdex::ThreadWrapper reader;
    if (startUp(status, reader) && !stopSignalled()) {
      libtransport::sendDaemonReport(g_startReport, libtransport::DS_UP, std::string());
      mainLoop();
    }
    // The reader sleeps in its ring wait; told to stop, it need not wait for that to end.
    bExecute = false;
    if (myTransport) myTransport->interruptWait();
    // Leaving the block joins the reader thread.
  }
  return status;
}
