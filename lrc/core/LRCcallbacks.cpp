// Callback delivery: the callback thread of HLA_IMMEDIATE, the evoke calls of HLA_EVOKED, the
// switches that stop delivery, the dispatch of a queued message to its handler, and the
// service and exception reports.
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>

#include "lrc/core/FederateCalls.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/core/TimeMgrLRC.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgAttributeValues.h"
#include "messages/MsgBasic.h"
#include "messages/MsgDeleteObject.h"
#include "messages/MsgInteraction.h"
#include "messages/MsgName.h"
#include "messages/MsgQueue.h"
#include "messages/MsgRawData.h"
#include "messages/MsgTimeValue.h"
#include "runtime/Logger.h"
#include "runtime/linux_gates.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

// Microseconds of a time-out given in seconds: NaN and negative values count as 0, values
// beyond the range are clamped.
std::uint64_t microseconds(double seconds, std::uint64_t limit) {
  if (!(seconds > 0)) return 0;
  const double us = seconds * 1e6;
  if (!(us < static_cast<double>(limit))) return limit;
  return static_cast<std::uint64_t>(us);
}

constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

}  // namespace

// ---- starting and stopping ----

bool LRC::startHandlingCallbacks() {
  m_callbackQueue->enableQueue();
  if (m_callbackModel == kEvoked) {
    m_logger->logMessage("LRC.startHandlingCallbacks", Logger::SEVERITY_INFORMATION, m_strings,
                         ltxt::CALLBACKS_STARTED, "HLA_EVOKED");
    return true;
  }
  if (m_callbackThread == 0) {
    m_callbackThreadRunning = true;
    m_callbackThread = OsStartNewThread(&LRC::ReadCallbackQueue, this, m_stack->priorityDelta(1));
    if (m_callbackThread == 0) {
      m_callbackThreadRunning = false;
      m_logger->logMessage("LRC.startHandlingCallbacks", Logger::SEVERITY_ERROR, m_strings,
                           ltxt::CALLBACKS_NOT_STARTED);
      return false;
    }
  }
  m_logger->logMessage("LRC.startHandlingCallbacks", Logger::SEVERITY_INFORMATION, m_strings, ltxt::CALLBACKS_STARTED,
                       "HLA_IMMEDIATE");
  return true;
}

void LRC::stopHandlingCallbacks() {
  m_callbackThreadRunning = false;
  // Deletes what is queued and wakes the reader.
  m_callbackQueue->disableQueue();
  if (m_callbackThread != 0) {
    // A federate that stops delivery from inside a callback of the callback thread cannot
    // wait for that thread: it ends by itself once the callback returns.
    if (pthread_equal(static_cast<pthread_t>(m_callbackThread), pthread_self()) == 0) OsKillThread(m_callbackThread);
    m_callbackThread = 0;
  }
  m_inCallback = false;
}

void LRC::ReadCallbackQueue(void* lrc) { static_cast<LRC*>(lrc)->readCallbackQueue(); }

void LRC::readCallbackQueue() {
  while (m_callbackThreadRunning.load()) {
    OsYieldCPU();
    RTImessage* message = m_callbackQueue->read(kCallbackWaitUs);
    if (!message) continue;
    try {
      dispatchDelivered(message);
    } catch (const hlaapi::Exception& e) {
      // Nobody called this thread: the exception ends here (message 50 has been logged).
      logThreadException(L"callback", e.what());
    } catch (const std::exception& e) {
      logThreadException(L"callback", Logger::utf8ToWstring(e.what()));
    } catch (...) {
      logThreadException(L"callback", L"unknown");
    }
  }
}

// Hands one message to its handler and frees it unless the handler kept it, also when the
// handler throws.
void LRC::dispatchDelivered(RTImessage* message) {
  std::unique_ptr<RTImessage> owned(message);
  if (!dispatchCallback(message)) owned.release();
}

void LRC::logThreadException(const wchar_t* thread, const std::wstring& what) {
  m_logger->logMessageW("LRC.logThreadException", Logger::SEVERITY_ERROR, m_strings, ltxt::THREAD_EXCEPTION, thread,
                        what.c_str());
}

// ---- evoking ----

bool LRC::evokeCallback(double approximateMinimumTimeInSeconds) {
  NotWithinCallback();
  if (m_callbackModel != kEvoked) return false;
  RTImessage* message = nullptr;
  const std::uint64_t wait = microseconds(approximateMinimumTimeInSeconds, kMaxU32);
  if (wait != 0) {
    message = m_callbackQueue->read(static_cast<unsigned>(wait));
  } else {
    if (m_callbacksDisabled.load() || m_callbacksHeld.load()) return false;
    message = m_callbackQueue->tryRead();
  }
  if (message) dispatchDelivered(message);
  return m_callbackQueue->hasReadyToDeliver();
}

bool LRC::evokeMultipleCallbacks(double approximateMinimumTimeInSeconds, double approximateMaximumTimeInSeconds) {
  NotWithinCallback();
  if (m_callbackModel != kEvoked) return false;
  const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() / 2;
  const std::uint64_t minimum = microseconds(approximateMinimumTimeInSeconds, limit);
  const std::uint64_t maximum = approximateMinimumTimeInSeconds <= approximateMaximumTimeInSeconds
                                    ? microseconds(approximateMaximumTimeInSeconds, limit)
                                    : minimum;
  const std::uint64_t start = OsGetTimeCountMks();
  if (minimum == 0) {
    if (m_callbacksDisabled.load() || m_callbacksHeld.load()) return false;
    if (RTImessage* message = m_callbackQueue->tryRead()) dispatchDelivered(message);
  } else {
    for (;;) {
      const std::uint64_t now = OsGetTimeCountMks();
      if (now >= start + minimum) break;
      const std::uint64_t rest = start + minimum - now;
      if (RTImessage* message = m_callbackQueue->read(static_cast<unsigned>(rest < kMaxU32 ? rest : kMaxU32)))
        dispatchDelivered(message);
    }
  }
  while (OsGetTimeCountMks() < start + maximum && m_callbackQueue->hasReadyToDeliver()) {
    if (m_callbacksDisabled.load() || m_callbacksHeld.load()) return false;
    if (RTImessage* message = m_callbackQueue->tryRead()) dispatchDelivered(message);
  }
  return m_callbackQueue->hasReadyToDeliver();
}

// ---- switches ----

void LRC::enableCallbacks() {
  std::unique_lock<std::mutex> lock(m_stateMutex);
  if (m_saving.load()) {
    lock.unlock();
    throw hlaapi::SaveInProgress(text(ltxt::SAVE_IN_PROGRESS));
  }
  if (m_restoring.load()) {
    lock.unlock();
    throw hlaapi::RestoreInProgress(text(ltxt::RESTORE_IN_PROGRESS));
  }
  m_callbacksDisabled = false;
  if (!m_callbacksHeld.load()) m_callbackQueue->enableReading();
}

void LRC::disableCallbacks() {
  std::unique_lock<std::mutex> lock(m_stateMutex);
  if (m_saving.load()) {
    lock.unlock();
    throw hlaapi::SaveInProgress(text(ltxt::SAVE_IN_PROGRESS));
  }
  if (m_restoring.load()) {
    lock.unlock();
    throw hlaapi::RestoreInProgress(text(ltxt::RESTORE_IN_PROGRESS));
  }
  m_callbacksDisabled = true;
  m_callbackQueue->disableReading();
}

void LRC::setCallbacksTemporarilyDisabled() {
  if (m_callbacksHeld.load()) return;
  m_callbackQueue->disableReading();
  m_callbacksHeld = true;
}

void LRC::cancelCallbacksTemporarilyDisabled() {
  if (!m_callbacksHeld.load()) return;
  m_callbackQueue->enableReading();
  m_callbacksHeld = false;
}

unsigned LRC::countQueuedCallbacks() const { return m_callbackQueue->getMsgCount(); }

// ---- dispatch of a queued message ----

bool LRC::dispatchCallback(RTImessage* message) {
  if (!message || !m_federateAmbassador) return true;
  const unsigned type = message->getType();
  if (!m_joined.load() && type != 4 && type != 12) return true;
  const std::uint64_t start = m_statisticsLevel != 0 ? OsGetTimeCountMks() : 0;
  bool result = true;
  switch (type) {
    case 4:
      result = callbackConnectionLost(static_cast<MsgName*>(message));
      break;
    case 12:
      result = callbackReportFederationExecutions(static_cast<MsgNameList*>(message));
      break;
    case 19:
      result = callbackSyncpointAKN(static_cast<MsgRawData*>(message));
      break;
    case 20:
      result = callbackSyncpointAnnounced(static_cast<MsgRawData*>(message));
      break;
    case 22:
      result = callbackFedexSynchronized(static_cast<MsgRawData*>(message));
      break;
    case 58:
    case 59:
    case 60:
    case 61: {
      DMmgrLRC* declarations = m_stack->declarationManager();
      if (!declarations) return true;
      auto* advisory = static_cast<MsgLong*>(message);
      if (type == 58)
        result = declarations->callbackStartRegistrationForObjectClass(advisory);
      else if (type == 59)
        result = declarations->callbackStopRegistrationForObjectClass(advisory);
      else if (type == 60)
        result = declarations->callbackTurnInteractionsOn(advisory);
      else
        result = declarations->callbackTurnInteractionsOff(advisory);
      break;
    }
    case 65:
    case 66:
    case 67:
    case 68:
    case 72:
    case 73:
    case 75:
    case 78:
    case 79:
    case 80:
    case 81:
    case 86:
    case 87:
    case 88:
    case 89:
    case 90:
    case 92:
    case 93:
    case 95:
    case 135:
    case 136: {
      // A manager already taken down delivers nothing.
      OMmgrLRC* objects = m_stack->objectManager();
      if (!objects) return true;
      result = dispatchObjectCallback(*objects, message);
      break;
    }
    case 119:
    case 121:
    case 124:
    case 127: {
      TimeMgrLRC* time = m_stack->timeManager();
      if (!time) return true;
      if (type == 119)
        result = time->callbackTimeRegulationEnabled(static_cast<MsgTimeValue*>(message));
      else if (type == 121)
        result = time->callbackTimeConstrainedEnabled(static_cast<MsgTimeValue*>(message));
      else if (type == 124)
        result = time->callbackTimeAdvanceGrant(static_cast<MsgTimeValue*>(message));
      else
        result = time->callbackRequestRetraction(static_cast<Msg2Long*>(message));
      break;
    }
    default:
      m_logger->logMessage("LRC.dispatchCallback", Logger::SEVERITY_ERROR, m_strings, ltxt::NO_HANDLER, type);
      return true;
  }
  if (m_statisticsLevel != 0) {
    const std::uint64_t end = OsGetTimeCountMks();
    const std::uint64_t elapsed = end > start ? end - start : 0;
    ++m_callbacksTimed;
    m_callbackTotal += elapsed;
    if (elapsed < m_callbackMinimum) m_callbackMinimum = elapsed;
    if (elapsed > m_callbackMaximum) m_callbackMaximum = elapsed;
    if (m_statisticsLevel == 2)
      m_logger->logMessage("LRC.dispatchCallback", Logger::SEVERITY_DEBUG, m_strings, ltxt::CALLBACK_DETAIL, type,
                           static_cast<unsigned long long>(start), static_cast<unsigned long long>(end),
                           static_cast<unsigned long long>(elapsed));
  }
  if (m_logger->getLogLevelFile() >= Logger::SEVERITY_DEBUG_2) {
    const std::wstring name = HLAServiceMapper::getHLAserviceName(m_serviceMapper.getHLAcallbackIDforMsg(type));
    m_logger->logMessageW("LRC.dispatchCallback", Logger::SEVERITY_DEBUG_2, m_strings, ltxt::CALLBACK_TRACE, type,
                         name.c_str(), countQueuedCallbacks());
  }
  return result;
}

bool LRC::dispatchObjectCallback(OMmgrLRC& objects, RTImessage* message) {
  switch (message->getType()) {
    case 65:
      return objects.callbackObjectInstanceNameReservationSucceeded(static_cast<MsgName*>(message));
    case 66:
    case 67:
      return objects.callbackMultipleObjectInstanceNameReservation(static_cast<MsgNameList*>(message));
    case 68:
      return objects.callbackObjectInstanceNameReservationFailed(static_cast<MsgName*>(message));
    case 72:
    case 73:
      return objects.callbackObjectInstanceDiscovered(static_cast<MsgRawData*>(message));
    case 75:
      return objects.callbackRemoveObjectInstance(static_cast<MsgDeleteObject*>(message));
    case 78:
      return objects.callbackTurnUpdatesOn(static_cast<MsgRawData*>(message));
    case 79:
      return objects.callbackTurnUpdatesOff(static_cast<MsgRawData*>(message));
    case 80:
      return objects.callbackAttributesInScope(static_cast<MsgRawData*>(message));
    case 81:
      return objects.callbackAttributesOutOfScope(static_cast<MsgRawData*>(message));
    case 86:
      return objects.callbackProvideAttributeValueUpdate(static_cast<MsgRawData*>(message));
    case 87:
    case 88:
      return objects.callbackReflectAttributeValues(static_cast<MsgAttributeValues*>(message));
    case 89:
      return objects.callbackReceiveInteraction(static_cast<MsgInteraction*>(message));
    case 90:
      return objects.callbackAttributeTransportationTypeChange(static_cast<MsgRawData*>(message));
    case 92:
      return objects.callbackReportAttributeTransportationType(static_cast<MsgRawData*>(message));
    case 93:
      return objects.callbackInteractionTransportationTypeChange(static_cast<Msg2Long*>(message));
    case 95:
      return objects.callbackReportInteractionTransportationType(static_cast<Msg2Long*>(message));
    case 135:
      return objects.callbackProvideAttributeValueUpdateRS(static_cast<MsgRawData*>(message));
    case 136:
      return objects.callbackReceiveInteractionRS(static_cast<MsgInteraction*>(message));
    default:
      return true;
  }
}

bool LRC::callbackConnectionLost(MsgName* message) {
  const std::wstring& description = message->name;
  hlaapi::FederateAmbassador* ambassador = m_federateAmbassador;
  deliver(
      SID_connectionLost, [&] { federate::connectionLost(*ambassador, description); },
      [&] { return std::vector<std::wstring>{description}; });
  return true;
}

// ---- service and exception reports ----

void LRC::reportSuccessfulServiceInvocation(unsigned, const std::vector<std::wstring>*,
                                            const std::vector<std::wstring>*) {
  // Reports go to the MOM agent, which exists once a federation with the MOM is joined.
}

void LRC::reportExceptionOnServiceInvocation(unsigned id, const std::vector<std::wstring>*,
                                             const hlaapi::Exception& exception) {
  const std::wstring what = exception.what();
  if (id >= kFirstCallbackID) {
    const std::wstring name = HLAServiceMapper::getHLAserviceName(id);
    m_logger->logMessageW("LRC.reportExceptionOnServiceInvocation", Logger::SEVERITY_ERROR, m_strings,
                         ltxt::CALLBACK_EXCEPTION, name.c_str(), what.c_str());
  }
}

void LRC::reportFederateUnhandledEx(unsigned id) {
  const std::wstring name = HLAServiceMapper::getHLAserviceName(id);
  m_logger->logMessageW("LRC.reportFederateUnhandledEx", Logger::SEVERITY_UNCONDITIONAL, m_strings,
                       ltxt::CALLBACK_UNHANDLED, name.c_str());
}

}  // namespace zorv
