#include "lrc/core/FederateStack.h"

#include <RTI/Exception.h>
#include <pthread.h>
#include <sched.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "lrc/core/FaultMgrLRC.h"
#include "lrc/core/InputCommLRC.h"
#include "lrc/core/LRC.h"
#include "lrc/ddm/DDM.h"
#include "lrc/core/TimeMgrLRC.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/RTImessageFactory.h"
#include "runtime/ConfigurationManager.h"
#include "runtime/Logger.h"
#include "runtime/ResourceManager.h"
#include "runtime/Utilities.h"
#include "runtime/linux_gates.h"
#include "transport/DaemonStatus.h"
#include "transport/RTITransport.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

const char* const kSource = "RTIambassadorImpl.newInstance";

// Version of this LRC: 2.0.164.
constexpr unsigned kVersionMajor = 2;
constexpr unsigned kVersionMinor = 0;
constexpr unsigned kVersionBuild = 164;

// Positions of the words of LRC.STATISTICS_LEVEL ("ПОДРОБНО", "ИТОГ", "НЕТ") and of
// LRC.PRIORITY_SCHEME ("ПРИОРИТЕТ_ВХОДЯЩИХ", "БЕЗ_ПРИОРИТЕТА").
constexpr int kStatisticsDetailed = 0;
constexpr int kStatisticsSummary = 1;
constexpr int kStatisticsNone = 2;
constexpr int kPriorityIncoming = 0;
constexpr int kPriorityNone = 1;

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

FederateStack::FederateStack() = default;

FederateStack::~FederateStack() {
  // Callbacks and input stop first, so that no thread reaches a component being taken down;
  // the MOM agent's thread before them.
  if constexpr (kHasMom) {
    if (m_lrc) m_lrc->stopMomThreads(true);
  }
  if (m_lrc) m_lrc->endCallbackThreads();
  if (m_inputManager) m_inputManager->stopReadingInput();
  // Once more: a thread the input started meanwhile found the agent inert; it ends here.
  if constexpr (kHasMom) {
    if (m_lrc) m_lrc->stopMomThreads(true);
  }
  // A loss may still be reported on the transport's signal thread or the heartbeat thread, which
  // reach the fault manager through the stack: they end while the stack still names it.
  if (m_faultManager) m_faultManager->stopEvents();
  m_faultManager.reset();
  m_inputManager.reset();
  m_ddm.reset();
  m_objects.reset();
  m_declarations.reset();
  m_timeManager.reset();
  m_lrc.reset();
  m_factory.reset();
  m_transport.reset();
  m_configuration.reset();
  if (m_logger) {
    // The closing record (severity 4) reaches the file.
    m_logger->setLogLevelFile(Logger::SEVERITY_CONFIGURATION);
    m_logger.reset();
  }
  m_lrcStrings.reset();
  m_messageStrings.reset();
  m_fddStrings.reset();
}

void FederateStack::dispose(std::unique_ptr<FederateStack> stack) {
  if (!stack) return;
  LRC* lrc = stack->lrc();
  if (lrc && lrc->isDeliveringThread()) {
    lrc->deferTeardown(std::move(stack));
    return;
  }
  stack.reset();
}

void FederateStack::fail(unsigned number, unsigned argument, bool log) {
  if (log && m_logger) m_logger->logMessage(kSource, Logger::SEVERITY_UNCONDITIONAL, m_lrcStrings.get(), number, argument);
  throw hlaapi::RTIinternalError(Logger::wsprintf_(m_lrcStrings.get(), number, argument));
}

void FederateStack::failBecause(unsigned number, const std::string& reason) {
  const std::wstring why = Logger::utf8ToWstring(reason.c_str());
  if (m_logger) m_logger->logMessageW(kSource, Logger::SEVERITY_UNCONDITIONAL, m_lrcStrings.get(), number, why.c_str());
  throw hlaapi::RTIinternalError(Logger::wsprintf_(m_lrcStrings.get(), number, why.c_str()));
}

void FederateStack::loadStrings(std::unique_ptr<ResourceManager>& slot, const char* file) {
  slot = std::make_unique<ResourceManager>();
  const unsigned rc = slot->initialise(file);
  if (rc == 0 || rc == 6) return;
  // No string file can be used yet: the texts are fixed. A file not found almost always means
  // the home is not named, or not rightly: the text says which.
  const std::string quoted = std::string("\"") + file + "\"";
  if (rc == 4) {
    const char* home = std::getenv("ZORV_HOME");
    const std::string why = !home || !*home ? "ZORV_HOME is not set; set it to the installation home"
                                            : std::string("ZORV_HOME (") + home +
                                                  ") does not point at an installation home (no resources/strings/" +
                                                  file + " in it)";
    const std::string text = "Error: Resource file " + quoted + " not found: " + why;
    // The home's path may be any UTF-8.
    const std::wstring wideText = Logger::utf8ToWstring(text.c_str());
    throw hlaapi::RTIinternalError(wideText.empty() ? wide(text) : wideText);
  }
  throw hlaapi::RTIinternalError(wide("Error reading resource file " + quoted + " "));
}

void FederateStack::readParameters() {
  // Each getter answers 0 with the file's value or 1 with the table's default.
  const ConfigurationManager& c = *m_configuration;
  auto flag = [&c](int code, bool& out) {
    bool value = false;
    if (c.getBoolParameter(code, &value) <= 1) out = value;
  };
  auto number = [&c](int code, int& out) {
    int value = 0;
    if (c.getIntParameter(code, &value) <= 1) out = value;
  };
  int statistics = kStatisticsNone;
  number(ConfigurationManager::LRC_STATISTICS_LEVEL, statistics);
  m_statistics = statistics == kStatisticsDetailed ? STATISTICS_DETAILED
                 : statistics == kStatisticsSummary ? STATISTICS_SUMMARY
                                                    : STATISTICS_NONE;
  flag(ConfigurationManager::LRC_USE_HEARTBEATS, m_useHeartbeats);
  flag(ConfigurationManager::RTI_SERVICES_USE_SAVE_RESTORE, m_useSaveRestore);
  flag(ConfigurationManager::RTI_SERVICES_USE_UPDATE_RATES, m_useUpdateRates);
  flag(ConfigurationManager::RTI_SERVICES_USE_OWNERSHIP_MANAGEMENT, m_useOwnership);
  flag(ConfigurationManager::RTI_SERVICES_USE_TIME_MANAGEMENT, m_useTimeManagement);
  flag(ConfigurationManager::RTI_SERVICES_USE_DDM, m_useDDM);
  int scheme = kPriorityIncoming;
  number(ConfigurationManager::LRC_PRIORITY_SCHEME, scheme);
  m_raisePriorities = scheme != kPriorityNone;
  flag(ConfigurationManager::LRC_TREAT_RELIABLE_AS_LOW_LATENCY, m_treatReliableAsLowLatency);
  flag(ConfigurationManager::LRC_TREAT_BEST_EFFORT_AS_BULK_VOLUME, m_treatBestEffortAsBulk);
  number(ConfigurationManager::LRC_NETWORK_SEND_ATTEMPTS, m_sendAttempts);
  number(ConfigurationManager::LRC_NETWORK_SEND_TIMEOUT, m_sendTimeout);
  readDumpSettings();
}

void FederateStack::readDumpSettings() {
  char value[32] = {};
  // A text that does not fit (32 bytes or more) counts as any other text.
  if (m_configuration->getParameter("LRC.MINIDUMP_TYPE", sizeof value, value) == 0 &&
      std::memchr(value, '\0', sizeof value - 1) != nullptr) {
    if (std::strcmp(value, "NONE") == 0)
      m_dumpType = 0;
    else if (std::strcmp(value, "NORMAL") == 0)
      m_dumpType = 1;
    else if (std::strcmp(value, "FULL_MEMORY") == 0)
      m_dumpType = 3;
  }
  std::memset(value, 0, sizeof value);
  if (m_configuration->getParameter("LRC.MINIDUMP_SAVE_CONDITION", sizeof value, value) == 0 &&
      std::strcmp(value, "ALWAYS") == 0)
    m_dumpCondition = 0;
}

void FederateStack::readHome() {
  char home[260] = {};
  if ((m_configuration->getStringParameter(ConfigurationManager::ENV_ZORV_HOME, sizeof home, home) == 0 ||
       ConfigurationManager::getZorvHome(sizeof home, home) == 0) &&
      home[0] != '\0') {
    m_home = home;
    const char last = m_home.back();
    if (last != '/' && last != '\\') m_home += '/';
  } else {
    m_home = "/";
  }
}

void FederateStack::build() {
  loadStrings(m_fddStrings, "fdd_mgr_strings.res");
  loadStrings(m_messageStrings, "messages_strings.res");
  loadStrings(m_lrcStrings, "lrc_strings.res");

  m_logger = std::make_unique<Logger>(Logger::PROGRAMM_LRC, nullptr);
  m_configuration = std::make_unique<ConfigurationManager>(Logger::PROGRAMM_LRC, m_logger.get(), nullptr);
  m_logger->setLogLevelFile(Logger::SEVERITY_CONFIGURATION);
  m_logger->setLogLevelConsole(Logger::SEVERITY_NONE);
  m_logger->logMessage(kSource, Logger::SEVERITY_CONFIGURATION, m_lrcStrings.get(), ltxt::BANNER, kVersionMajor,
                       kVersionMinor, kVersionBuild, "Linux x64");

  const unsigned read = m_configuration->read(true);
  if (read == 0) {
    readParameters();
  } else if (read == 8) {
    m_logger->logMessage(kSource, Logger::SEVERITY_CONFIGURATION, m_lrcStrings.get(), ltxt::NO_CONFIGURATION);
  } else {
    fail(ltxt::CONFIGURATION_UNUSABLE, 0, false);
  }
  // The home is read also without a configuration file: the default schema location of the
  // module reader is built from it.
  readHome();
  if (m_useHeartbeats) m_joinFlags |= kJoinHeartbeats;

  if (m_dumpType != 0) {
    ZORVdump::installUnhandledExceptionFilter(static_cast<ZORVdump::DUMP_TYPE>(m_dumpType),
                                              static_cast<ZORVdump::DUMP_SAVE_COND>(m_dumpCondition),
                                              Logger::sprintf_(m_lrcStrings.get(), ltxt::DUMP_NOTIFICATION),
                                              Logger::sprintf_(m_lrcStrings.get(), ltxt::DUMP_REQUEST),
                                              Logger::sprintf_(m_lrcStrings.get(), ltxt::DUMP_REQUEST_TITLE));
  }

  m_transport = std::make_unique<libtransport::RTITransport>(m_logger.get(), m_configuration.get());
  const std::uint32_t started = m_transport->init(libtransport::AT_LRC);
  if (started == libtransport::RC_NO_CRC) fail(ltxt::NO_CRC);
  // No place in the address maps: the limit met, as the transport's line says.
  if (started == libtransport::RC_TABLE_FULL && !m_transport->getRefusal().empty())
    failBecause(ltxt::NO_PLACE, m_transport->getRefusal());
  if (started != libtransport::RC_SUCCESS) {
    // A daemon that did not start says why better than the result does.
    std::string reason;
    if (m_transport->getDaemonStart(0, reason) == libtransport::DS_FAILED)
      failBecause(ltxt::DAEMON_NOT_STARTED, reason);
    fail(ltxt::TRANSPORT_START_FAILED, started);
  }

  if (m_raisePriorities) {
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0 || (policy != SCHED_FIFO && policy != SCHED_RR)) {
      // Without real-time scheduling no priority can be raised: the threads run at normal
      // priority, said once.
      m_logger->logMessage(kSource, Logger::SEVERITY_INFORMATION, m_lrcStrings.get(), ltxt::NORMAL_PRIORITY);
    } else if (OsSetThreadPriority(static_cast<OsThreadId>(m_transport->getSigThread()), 2) == 0) {
      m_logger->logMessage(kSource, Logger::SEVERITY_ERROR, m_lrcStrings.get(), ltxt::PRIORITY_NOT_RAISED);
    }
  }

  m_factory = std::make_unique<RTImessageFactory>(m_transport.get(), m_logger.get(), m_messageStrings.get(),
                                                  m_treatReliableAsLowLatency, m_treatBestEffortAsBulk);
  m_factory->setPutRetries(m_sendAttempts);
  m_factory->setPutTimeout(m_sendTimeout);
  if (m_statistics != STATISTICS_NONE)
    m_factory->setStatisticsLevel(static_cast<RTImessageFactory::RTImessageStatistics>(m_statistics));

  try {
    m_lrc = LRC::create(this);
  } catch (...) {
    m_logger->logMessage(kSource, Logger::SEVERITY_UNCONDITIONAL, m_lrcStrings.get(), ltxt::LRC_NOT_CREATED);
    throw;
  }
  m_lrc->setStatisticsLevel(m_statistics);
  m_declarations = std::make_unique<DMmgrLRC>(this);
  m_objects = std::make_unique<OMmgrLRC>(this);

  if (m_useOwnership) m_joinFlags |= kJoinOwnership;
  if (m_useTimeManagement) m_joinFlags |= kJoinTimeManagement | kJoinTimeReadCounts;
  // After the object manager, which it hands time-stamped removals and deletions.
  try {
    m_timeManager = TimeMgrLRC::create(this);
  } catch (...) {
    m_logger->logMessage(kSource, Logger::SEVERITY_UNCONDITIONAL, m_lrcStrings.get(), ltxt::TIME_MANAGER_NOT_CREATED);
    throw;
  }
  if (m_useDDM) m_ddm = std::make_unique<DDM>(this);

  m_faultManager = std::make_unique<FaultMgrLRC>(this);
  if (m_statistics != STATISTICS_NONE) m_faultManager->setStatisticsLevel(1);
  m_inputManager = std::make_unique<InputCommLRC>(this);
  m_inputManager->setStatisticsLevel(m_statistics);
  if (!m_inputManager->startReadingInput()) fail(ltxt::INPUT_NOT_STARTED);
}

}  // namespace zorv
