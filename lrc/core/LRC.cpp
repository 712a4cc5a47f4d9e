#include "lrc/core/LRC.h"
#include "lrc/core/SaveRestoreLRC.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "fdd/FDDmanager.h"
#include "fdd/FOMmoduleList.h"
#include "lrc/core/FaultMgrLRC.h"
#include "lrc/core/InputCommLRC.h"
#include "lrc/core/FederateStack.h"
#include "messages/MsgBasic.h"
#include "messages/MsgName.h"
#include "messages/MsgQueue.h"
#include "messages/RTImessageFactory.h"
#include "runtime/ConfigurationManager.h"
#include "runtime/Logger.h"
#include "runtime/ResourceManager.h"
#include "runtime/Utilities.h"
#include "runtime/linux_gates.h"
#include "transport/RTITransport.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

// Target namespace of the 2010 DIF schema, the first half of the default schema location.
constexpr const char* kDifNamespace = "http://standards.ieee.org/IEEE1516-2010";

// A path as the location half of a schema location: a file URL whose characters that a URL
// or the list's separators would read otherwise are escaped.
std::string fileUrl(const std::string& absolutePath) {
  std::string url = "file://";
  for (char c : absolutePath) {
    switch (c) {
      case ' ': url += "%20"; break;
      case '%': url += "%25"; break;
      case '#': url += "%23"; break;
      case '?': url += "%3F"; break;
      default: url += c;
    }
  }
  return url;
}

// The schema file LRC.FOM_SCHEMA_LOCATION names (a path, relative ones from the working
// folder), as an absolute path; empty when it names no readable regular file.
std::string schemaFile(const char* path) {
  char* resolved = ::realpath(path, nullptr);
  if (resolved == nullptr) return std::string();
  const std::string canonical(resolved);
  std::free(resolved);
  struct stat st {};
  if (::stat(canonical.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(canonical.c_str(), R_OK) != 0)
    return std::string();
  return canonical;
}

}  // namespace

LRC::LRC(FederateStack* stack)
    : m_stack(stack),
      m_logger(stack->logger()),
      m_strings(stack->lrcStrings()),
      m_factory(stack->messageFactory()) {
  ConfigurationManager* configuration = stack->configuration();
  int timeoutMs = 0;
  if (configuration && configuration->getIntParameter(ConfigurationManager::LRC_PENDING_CRC_DATA_TIMEOUT, &timeoutMs) <= 1 &&
      timeoutMs > 0)
    m_replyTimeout = static_cast<std::uint32_t>(timeoutMs) * 1000u;

  char location[2048] = {};
  std::string schema;
  if (configuration &&
      configuration->getStringParameter(ConfigurationManager::LRC_FOM_SCHEMA_LOCATION, sizeof location, location) == 0 &&
      location[0] != '\0' && !kApi2000) {
    // The parameter names the schema file; the parser takes namespace and location in pairs.
    schema = schemaFile(location);
    if (schema.empty() && m_logger)
      m_logger->logMessage("LRC.LRC", Logger::SEVERITY_ERROR, m_strings, ltxt::SCHEMA_LOCATION_REFUSED, location,
                           configuration->getConfigurationPath());
  }
  if (!schema.empty()) {
    m_fomSchemaLocation = std::string(kDifNamespace) + " " + fileUrl(schema);
  } else {
    m_fomSchemaLocation.reserve(300);
    m_fomSchemaLocation = kDifNamespace;
    m_fomSchemaLocation += " file:///";
    for (char c : stack->homeDirectory()) {
      if (c == '\\')
        m_fomSchemaLocation += '/';
      else if (c == ' ')
        m_fomSchemaLocation += "%20";
      else
        m_fomSchemaLocation += c;
    }
    m_fomSchemaLocation += "resources/xml/";
    m_fomSchemaLocation += FDDmanager::nameHLAdefaultSchema;
  }
}

std::unique_ptr<LRC> LRC::create(FederateStack* stack) {
  std::unique_ptr<LRC> lrc(new LRC(stack));
  MsgQueue* queue = MsgQueue::create(nullptr, stack->useUpdateRates());
  if (!queue) {
    lrc->m_logger->logMessageW("LRC.create", Logger::SEVERITY_UNCONDITIONAL, lrc->m_strings, ltxt::QUEUE_NOT_CREATED,
                              L"Callbacks");
    throw hlaapi::RTIinternalError(lrc->text(ltxt::QUEUE_NOT_CREATED, L"Callbacks"));
  }
  lrc->m_callbackQueue.reset(queue);
  queue->setWakeElsewhere(&LRC::wakeRingSleeper, lrc.get());
  // Nothing is delivered before connect starts callback handling.
  lrc->m_callbackQueue->disableQueue();
  return lrc;
}

LRC::~LRC() {
  if (m_joined.load()) sendDisconnect();
  endCallbackThreads();
  if constexpr (kHasMom) deleteMomAgent();
  logStatistics();
  // The time manager must not keep the factory that goes with this LRC.
  uninstallTimeFactory();
  reportDroppedUnjoined();
}

std::wstring LRC::text(unsigned number, ...) const {
  if (!m_strings) return std::wstring();
  const wchar_t* format = m_strings->getWstring(number);
  if (!format) return std::wstring();
  wchar_t buffer[Logger::kRecordSize];
  va_list args;
  va_start(args, number);
  std::vswprintf(buffer, Logger::kRecordSize, format, args);
  va_end(args);
  buffer[Logger::kRecordSize - 1] = L'\0';
  return buffer;
}

void LRC::throwInternal(unsigned number) const { throw hlaapi::RTIinternalError(text(number)); }

std::wstring LRC::nameTooLong(const wchar_t* what, const std::wstring& name) const {
  if (wstringFitsWire(name)) return std::wstring();
  const std::wstring start = name.substr(0, 32);
  const std::size_t bytes = wireTextBytes(name);
  std::wstring refusal = bytes == static_cast<std::size_t>(-1)
                             ? text(ltxt::NAME_INVALID_CHARACTER, what, start.c_str())
                             : text(ltxt::NAME_TOO_LONG, what, start.c_str(), static_cast<unsigned long>(bytes),
                                    static_cast<unsigned long>(kMaxWireTextBytes - 1));
  // Never empty, so that callers can tell a refusal without the string file.
  return refusal.empty() ? std::wstring(what) : refusal;
}

// ---- blocking requests ----

std::uint32_t LRC::nextStamp() {
  // Milliseconds of the wall clock, but never the stamp of the request before: a late reply to
  // an earlier request must not pass for the current one.
  std::uint32_t stamp = static_cast<std::uint32_t>(OsGetTimeCountMks() / 1000);
  if (stamp == m_lastStamp) ++stamp;
  m_lastStamp = stamp;
  return stamp;
}

std::unique_ptr<RTImessage> LRC::takeReply() {
  std::lock_guard<std::mutex> lock(m_replyLock);
  return std::move(m_reply);
}

bool LRC::storeReply(std::unique_ptr<RTImessage>& message) {
  std::lock_guard<std::mutex> lock(m_replyLock);
  if (!m_awaitingReply || m_reply || message->requestTag != m_requestStamp) return false;
  m_reply = std::move(message);
  m_replyArrived.notify_all();
  return true;
}

bool LRC::BlockingRequestCRC(RTImessage* request, bool stateMutexHeld) {
  const unsigned type = request->getType();
  {
    std::lock_guard<std::mutex> lock(m_replyLock);
    // A loss already reported, whose handler waits for the state mutex, ends the request
    // before it is sent: no answer can come.
    if (m_lossSignalled.load()) throw hlaapi::RTIinternalError(text(ltxt::CONNECTION_LOST));
    m_requestStamp = nextStamp();
    request->requestTag = m_requestStamp;
    m_reply.reset();
    m_replyAbandoned = false;
    m_awaitingReply = true;
  }
  if (!m_factory->send(request, m_factory->getFederationID())) {
    std::lock_guard<std::mutex> lock(m_replyLock);
    m_awaitingReply = false;
    throwInternal(ltxt::INTERNAL_ERROR);
  }
  // Only the input thread reads the answer while this thread waits, however many callbacks
  // wait for the federate.
  const InputCommLRC::Awaiting answer(m_stack->inputManager());
  resumeInput();
  bool stored;
  bool abandoned;
  {
    std::unique_lock<std::mutex> lock(m_replyLock);
    m_replyArrived.wait_for(lock, std::chrono::microseconds(m_replyTimeout),
                            [this] { return m_reply != nullptr || m_replyAbandoned; });
    m_awaitingReply = false;
    stored = m_reply != nullptr;
    abandoned = m_replyAbandoned;
  }
  if (stored) return true;
  if (abandoned) {
    // The connection was lost while waiting; the loss has been handled already.
    throw hlaapi::RTIinternalError(text(ltxt::CONNECTION_LOST));
  }
  m_logger->logMessage("LRC.BlockingRequestCRC", Logger::SEVERITY_WARNING, m_strings, ltxt::REPLY_TIMEOUT, type);
  if (m_connected.load()) {
    sendDisconnect();
    if (stateMutexHeld) {
      ConnectionLost();
    } else {
      {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        ConnectionLost();
      }
      // The agent went inert with the local resignation; its thread stops without the mutex.
      if constexpr (kHasMom) stopMomThreads();
    }
    if (FaultMgrLRC* faults = m_stack->faultManager()) faults->reapHeartbeat();
  }
  throw hlaapi::RTIinternalError(text(ltxt::REPLY_TIMEOUT, type));
}

void LRC::sendDisconnect() {
  MsgBasic disconnect(MsgBasic::TYPE_2, m_federationHandle, m_federateHandle);
  disconnect.addDestination(0u);
  // As a resign: behind the time-stamped messages sent before it.
  disconnect.setTransportationType(TRANSPORTATION_LL_RELIABLE);
  disconnect.ordersTime = true;
  m_factory->send(&disconnect, m_factory->getFederationID());
}

// ---- connect and disconnect ----

void LRC::connect(hlaapi::FederateAmbassador* ambassador, unsigned callbackModel, const std::wstring&) {
  NotWithinCallback();
  // The connectionLost callback comes before its reporter is through (a federate may connect
  // again from inside it): the report ends first. A report whose thread gave up leaves the
  // loss to be handled here.
  { std::lock_guard<std::mutex> report(m_lossReport); }
  if (m_connected.load() && m_lossQueued.load()) handleQueuedLoss();
  if (m_connected.load()) throw hlaapi::AlreadyConnected(text(ltxt::ALREADY_CONNECTED));
  if (callbackModel != kImmediate && callbackModel != kEvoked)
    throw hlaapi::UnsupportedCallbackModel(text(ltxt::BAD_CALLBACK_MODEL));
  stopHandlingCallbacks();

  std::unique_lock<std::mutex> request(m_requestMutex, std::try_to_lock);
  if (!request.owns_lock()) throwInternal(ltxt::REQUEST_BUSY);
  // A loss of an earlier connection does not end this one's request.
  m_lossSignalled = false;
  if (FaultMgrLRC* faults = m_stack->faultManager()) faults->clearLossMark();

  MsgLong connectRequest(MsgLong::TYPE_1, kVersionWord, 0, 0);
  connectRequest.addDestination(0u);
  BlockingRequestCRC(&connectRequest);

  std::unique_ptr<RTImessage> answer = takeReply();
  if (answer->getType() != Msg2Long::TYPE_5) {
    m_logger->logMessage("LRC.connect", Logger::SEVERITY_ERROR, m_strings, ltxt::UNEXPECTED_REPLY, answer->getType());
    throwInternal(ltxt::INTERNAL_ERROR);
  }
  const auto* result = static_cast<const Msg2Long*>(answer.get());
  const std::uint32_t code = result->getValue1();
  if (code == kConnectRefused) {
    m_logger->logMessage("LRC.connect", Logger::SEVERITY_ERROR, m_strings, ltxt::CONNECT_REFUSED);
    throw hlaapi::ConnectionFailed(text(ltxt::CONNECT_REFUSED));
  }
  if (code != kConnectAccepted) {
    m_logger->logMessage("LRC.connect", Logger::SEVERITY_ERROR, m_strings, ltxt::CONNECT_FAILED, code);
    throw hlaapi::ConnectionFailed(text(ltxt::INTERNAL_ERROR));
  }
  m_capabilities = result->getValue2();
  answer.reset();

  m_federateAmbassador = ambassador;
  m_callbackModel = callbackModel;
  if (!startHandlingCallbacks()) {
    m_federateAmbassador = nullptr;
    stopHandlingCallbacks();
    m_logger->logMessage("LRC.connect", Logger::SEVERITY_ERROR, m_strings, ltxt::CALLBACKS_NOT_STARTED);
    throwInternal(ltxt::INTERNAL_ERROR);
  }
  FaultMgrLRC* faults = m_stack->faultManager();
  if (!faults || !faults->setConnected((m_capabilities & kCapabilityHeartbeats) != 0)) {
    m_logger->logMessage("LRC.connect", Logger::SEVERITY_ERROR, m_strings, ltxt::CONNECT_TRANSPORT);
    throwInternal(ltxt::INTERNAL_ERROR);
  }
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_lossQueued = false;
    m_lossSignalled = false;
    m_connected = true;
  }
}

void LRC::disconnect() {
  NotWithinCallback();
#if ZORV_API == 2000
  // The 2000 interface has no member refusal: a joined federate is resigned locally once the
  // disconnect has gone to the CRC, which resigns it with its directive.
  if (!m_connected.load()) throw hlaapi::NotConnected(text(ltxt::NOT_CONNECTED));
#else
  if (m_joined.load()) throw hlaapi::FederateIsExecutionMember(text(ltxt::IS_MEMBER, m_federationName.c_str()));
#endif
  sendDisconnect();
  stopHandlingCallbacks();
  FaultMgrLRC* faults = m_stack->faultManager();
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (m_joined.load()) localAutoResign();
    if (faults) faults->setDisconnected();
    m_connected = false;
  }
  if (faults) faults->reapHeartbeat();
  m_federateAmbassador = nullptr;
  reportDroppedUnjoined();
}

// ---- connection loss ----

// The caller holds the state mutex: the local resignation changes the tables that every
// handler reads under it. The caller stops the MOM agent's thread once it has released it.
void LRC::ConnectionLost() {
  m_logger->logMessage("LRC.ConnectionLost", Logger::SEVERITY_WARNING, m_strings, ltxt::CONNECTION_LOST);
  if (m_joined.load()) localAutoResign();
  if (FaultMgrLRC* faults = m_stack->faultManager()) faults->setDisconnected();
  m_connected = false;
  // A request waiting for the CRC will get no answer now.
  signalLoss();
}

void LRC::signalLoss() {
  std::lock_guard<std::mutex> lock(m_replyLock);
  m_lossSignalled = true;
  if (m_awaitingReply) m_replyAbandoned = true;
  m_replyArrived.notify_all();
}

bool LRC::pauseUnlessLost(unsigned milliseconds) {
  std::unique_lock<std::mutex> lock(m_replyLock);
  m_replyArrived.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_lossSignalled.load(); });
  return !m_lossSignalled.load() && m_connected.load();
}

bool LRC::mayRetryBusy(std::uint64_t firstSentUs) const {
  // The pause and the next answer must fit into the reply time-out counted from the first
  // request, so a CRC that stays busy cannot hold the caller for ever.
  const std::uint64_t now = OsGetTimeCountMks();
  const std::uint64_t spent = now > firstSentUs ? now - firstSentUs : 0;
  return spent + kBusyPauseMs * 1000ull <= m_replyTimeout;
}

void LRC::throwBusyGivenUp(unsigned type, std::uint64_t firstSentUs) const {
  const std::uint64_t now = OsGetTimeCountMks();
  const unsigned spentMs = static_cast<unsigned>((now > firstSentUs ? now - firstSentUs : 0) / 1000);
  m_logger->logMessage("LRC.BlockingRequestCRC", Logger::SEVERITY_ERROR, m_strings, ltxt::BUSY_GIVEN_UP, spentMs,
                       type);
  throw hlaapi::RTIinternalError(text(ltxt::BUSY_GIVEN_UP, spentMs, type));
}

void LRC::reportConnectionLost(const std::atomic<bool>* keepTrying) {
  if (!m_connected.load()) return;
  // One report at a time, whole: a connect (from inside the connectionLost callback, say) waits
  // until the LRC has been taken off the lost connection.
  std::unique_lock<std::mutex> report(m_lossReport, std::defer_lock);
  if (keepTrying) {
    // The caller is a thread that may be asked to stop by a holder of the state mutex: it gives
    // up then, and the stopper, which caused the wait, handles the state.
    while (!report.try_lock()) {
      if (!keepTrying->load()) return;
      OsSleep(1);
    }
  } else {
    report.lock();
  }
  if (!m_connected.load()) return;
  // The callback is queued before any service can answer NotConnected, so that a federate
  // that evokes after its first NotConnected hears of the loss.
  if (!m_lossQueued.exchange(true)) {
    auto notice = std::make_unique<MsgName>(MsgName::TYPE_4, text(ltxt::FAULT_DESCRIPTION), 0, 0);
    notice->enableDeliveryInSaving();
    notice->enableDeliveryInRestoring();
    queueCallback(std::move(notice));
  }
  // A thread that holds the state mutex in a request or a busy pause must stop waiting first.
  signalLoss();
  if (keepTrying) {
    std::unique_lock<std::mutex> lock(m_stateMutex, std::defer_lock);
    while (!lock.try_lock()) {
      if (!keepTrying->load()) return;
      OsSleep(1);
    }
    if (!m_connected.load()) return;
    ConnectionLost();
    lock.unlock();
    if constexpr (kHasMom) stopMomThreads();
    if (FaultMgrLRC* faults = m_stack->faultManager()) faults->reapHeartbeat();
    return;
  }
  handleQueuedLoss();
}

void LRC::handleConnectionLostNotice(std::unique_ptr<RTImessage> message) {
  std::lock_guard<std::mutex> report(m_lossReport);
  // The transport may have reported the same loss already: the federate hears of it once, and
  // a repeat does not touch a connect that may have begun meanwhile. The notice is acted on
  // also when not connected.
  if (m_lossQueued.exchange(true)) return;
  message->enableDeliveryInSaving();
  message->enableDeliveryInRestoring();
  queueCallback(std::move(message));
  signalLoss();
  handleQueuedLoss();
}

void LRC::handleQueuedLoss() {
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_connected.load()) return;
    ConnectionLost();
  }
  if constexpr (kHasMom) stopMomThreads();
  if (FaultMgrLRC* faults = m_stack->faultManager()) faults->reapHeartbeat();
}

// ---- guards ----

void LRC::NotDisconnectedResignedSavingRestoring() const {
  if (!m_connected.load()) throw hlaapi::NotConnected(text(ltxt::NOT_CONNECTED));
  if (!m_joined.load()) throw hlaapi::FederateNotExecutionMember(text(ltxt::NOT_JOINED));
  if (m_saving.load()) throw hlaapi::SaveInProgress(text(ltxt::SAVE_IN_PROGRESS));
  if (m_restoring.load()) throw hlaapi::RestoreInProgress(text(ltxt::RESTORE_IN_PROGRESS));
}

void LRC::NotWithinCallback() const {
  // The 2000 interface may call every service from within a callback.
#if ZORV_API != 2000
  if (m_inCallback.load() && pthread_equal(m_callbackCaller.load(), pthread_self()))
    throw hlaapi::CallNotAllowedFromWithinCallback(text(ltxt::WITHIN_CALLBACK));
#endif
}

bool LRC::broadcastMessage(RTImessage* message) {
  {
    // The input thread changes the list when federates join or resign.
    std::lock_guard<std::mutex> lock(m_stateMutex);
    message->addDestinations(m_joinedHandles);
  }
  // Nobody else is joined: nothing to send, and nothing failed.
  if (!message->hasDestination()) return true;
  return m_factory->send(message, m_factory->getFederationID());
}

// ---- the CRC's identity ----

bool LRC::isFromCRC(const RTImessage& message) {
  const libtransport::sAbonentID_t& sender = message.getSender();
  std::lock_guard<std::mutex> lock(m_crcIdLock);
  if (m_crcIdKnown && sender == m_crcId) return true;
  // The CRC may have registered anew since it was last looked up.
  libtransport::sAbonentID_t crc;
  libtransport::sFederateID_t id;
  if (m_stack->transport()->getAbonentID(id, crc) != 0) return false;
  m_crcId = crc;
  m_crcIdKnown = true;
  return sender == m_crcId;
}

// ---- statistics ----

void LRC::logStatistics() {
  if (m_statisticsLevel == 0 || m_callbacksTimed == 0) return;
  m_logger->logMessage("LRC.logStatistics", Logger::SEVERITY_INFORMATION, m_strings, ltxt::CALLBACK_STATISTICS,
                       m_callbacksTimed, static_cast<unsigned long long>(m_callbackMinimum),
                       static_cast<unsigned long long>(m_callbackMaximum),
                       static_cast<unsigned long long>(m_callbackTotal / m_callbacksTimed));
}

}  // namespace zorv
