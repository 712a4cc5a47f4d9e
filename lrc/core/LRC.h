#pragma once
// The federate-side engine of one RTI ambassador: connection and membership state, the
// blocking request/reply exchange with the CRC, connection loss, the dispatch of incoming
// messages and the delivery of callbacks. One state mutex guards the federation state of the
// LRC and of all its managers; handlers release it before they send or call the federate.
#include <RTI/Enums.h>
#include <RTI/Exception.h>
#include <RTI/FederateAmbassador.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "hla/api/flavour.h"
#include "lrc/core/HLAServiceID.h"
#include "lrc/core/HLAServiceMapper.h"
#include "transport/TransportTypes.h"

class Logger;

namespace zorv {

class FederateStack;
class MsgName;
class MsgQueue;
class RTImessage;
class RTImessageFactory;
class ResourceManager;

class LRC {
 public:
  // Capability bits of the connect reply.
  static constexpr std::uint32_t kCapabilityHeartbeats = 0x1;
  static constexpr std::uint32_t kCapabilityMOM = 0x2;
  static constexpr std::uint32_t kCapabilityModuleTexts = 0x4;
  // The version word of the connect request: 2.0.164.
  static constexpr std::uint32_t kVersionWord = 0x020000A4;
  // Connect reply codes.
  static constexpr std::uint32_t kConnectAccepted = 0;
  static constexpr std::uint32_t kConnectRefused = 12;
  // Callback models as the LRC stores them.
  static constexpr unsigned kImmediate = 0;
  static constexpr unsigned kEvoked = 1;

  // Throws hlaapi::RTIinternalError when a part cannot be made.
  static std::unique_ptr<LRC> create(FederateStack* stack);
  ~LRC();
  LRC(const LRC&) = delete;
  LRC& operator=(const LRC&) = delete;

  // ---- connection ----
  void connect(hlaapi::FederateAmbassador* ambassador, unsigned callbackModel, const std::wstring& localSettings);
  void disconnect();
  // Sends the request (addressed to the CRC) and waits for the reply with its stamp; the reply
  // is then in reply(). The caller holds the request mutex; stateMutexHeld says whether it
  // also holds the state mutex. Throws hlaapi::RTIinternalError on a failed send or time-out.
  bool BlockingRequestCRC(RTImessage* request, bool stateMutexHeld = false);
  RTImessage* reply() const { return m_reply.get(); }
  std::unique_ptr<RTImessage> takeReply();
  std::mutex& requestMutex() { return m_requestMutex; }

  // Connection loss. ConnectionLost runs under the state mutex. reportConnectionLost takes
  // it, unless giveUp turns true while it waits (a thread being stopped must not block its
  // stopper), and queues the connectionLost callback once per connection.
  void ConnectionLost();
  void reportConnectionLost(const std::atomic<bool>* keepTrying = nullptr);

  // ---- guards (throw) ----
  void NotDisconnectedResignedSavingRestoring() const;
  void NotWithinCallback() const;
  bool isConnected() const { return m_connected.load(); }
  bool isJoined() const { return m_joined.load(); }
  bool isSaving() const { return m_saving.load(); }
  bool isRestoring() const { return m_restoring.load(); }
  bool isInCallback() const { return m_inCallback.load(); }

  int broadcastMessage(RTImessage* message);

  // ---- incoming messages (input thread) ----
  void dispatchIncomingMessage(std::unique_ptr<RTImessage> message);

  // ---- callbacks ----
  bool startHandlingCallbacks();
  void stopHandlingCallbacks();
  bool evokeCallback(double approximateMinimumTimeInSeconds);
  bool evokeMultipleCallbacks(double approximateMinimumTimeInSeconds, double approximateMaximumTimeInSeconds);
  void enableCallbacks();
  void disableCallbacks();
  void setCallbacksTemporarilyDisabled();
  void cancelCallbacksTemporarilyDisabled();
  unsigned countQueuedCallbacks() const;
  // True when the caller is to delete the message; false when a handler kept it.
  bool dispatchCallback(RTImessage* message);
  // Writes a message the LRC makes for itself into the callback queue; false (message freed)
  // when the queue refuses it.
  bool queueCallback(std::unique_ptr<RTImessage> message);
  MsgQueue* callbackQueue() const { return m_callbackQueue.get(); }
  unsigned callbackModel() const { return m_callbackModel; }

  // Runs one call into the federate ambassador as a callback: the in-callback mark, the
  // service report on success, the exception report for FederateInternalError; any other
  // exception is logged (message 50) and rethrown.
  template <typename Call, typename Texts>
  void deliver(HLAServiceID id, Call&& call, Texts&& argumentTexts);

  // ---- service and exception reporting ----
  void reportSuccessfulServiceInvocation(unsigned id, const std::vector<std::wstring>* arguments,
                                         const std::vector<std::wstring>* results);
  void reportExceptionOnServiceInvocation(unsigned id, const std::vector<std::wstring>* arguments,
                                          const hlaapi::Exception& exception);
  void reportFederateUnhandledEx(unsigned id);
  bool autoProvide() const { return m_switchAutoProvide.load(); }
  bool serviceReporting() const { return m_switchServiceReporting.load(); }
  bool exceptionReporting() const { return m_switchExceptionReporting.load(); }
  // No MOM agent exists before the federation-management step.
  bool hasMOMagent() const { return false; }
  const HLAServiceMapper& serviceMapper() const { return m_serviceMapper; }

  // ---- statistics ----
  void setStatisticsLevel(unsigned level) { m_statisticsLevel = level; }
  unsigned statisticsLevel() const { return m_statisticsLevel; }
  void countServiceCall() {
    if (m_statisticsLevel != 0) m_callCount.fetch_add(1, std::memory_order_relaxed);
  }
  unsigned callCount() const { return m_callCount.load(); }
  void logStatistics();

  // ---- state shared with the managers ----
  std::mutex& stateMutex() { return m_stateMutex; }
  std::uint32_t capabilities() const { return m_capabilities; }
  std::uint32_t federationHandle() const { return m_federationHandle; }
  std::uint32_t federateHandle() const { return m_federateHandle; }
  const std::wstring& federationName() const { return m_federationName; }
  FederateStack* stack() const { return m_stack; }
  Logger* logger() const { return m_logger; }
  ResourceManager* strings() const { return m_strings; }
  RTImessageFactory* messageFactory() const { return m_factory; }
  std::uint32_t replyTimeoutUs() const { return m_replyTimeout; }
  const std::string& fomSchemaLocation() const { return m_fomSchemaLocation; }

  // Whether a message came from the abonent registered as the CRC.
  bool isFromCRC(const RTImessage& message);

  // Logs an exception that a thread of the LRC caught and dropped.
  void logThreadException(const wchar_t* thread, const std::wstring& what);
  // Formats message n of lrc_strings.res for an exception.
  std::wstring text(unsigned number, ...) const;

 private:
  explicit LRC(FederateStack* stack);
  static void ReadCallbackQueue(void* lrc);
  void readCallbackQueue();
  void handleConnectionLostNotice(std::unique_ptr<RTImessage> message);
  bool storeReply(std::unique_ptr<RTImessage>& message);
  void dispatchDelivered(RTImessage* message);
  bool callbackConnectionLost(MsgName* message);
  std::uint32_t nextStamp();
  void sendDisconnect();
  bool isCrcOnly(const RTImessage& message) const;
  [[noreturn]] void throwInternal(unsigned number) const;

  // Membership and connection.
  std::wstring m_federationName;
  std::uint32_t m_federationHandle = 0;
  std::uint32_t m_federateHandle = 0;
  std::wstring m_federateName;
  std::wstring m_federateType;
  std::uint32_t m_capabilities = 0;
  std::atomic<bool> m_connected{false};
  std::atomic<bool> m_joined{false};
  std::atomic<bool> m_saving{false};
  std::atomic<bool> m_restoring{false};
  std::atomic<bool> m_restoreRequested{false};
  // Whether the connectionLost callback of the current connection has been queued.
  bool m_lossQueued = false;

  // Callbacks. The in-callback mark names the delivering thread, so that only calls made from
  // inside a callback are refused, not those of the federate's other threads.
  std::atomic<bool> m_inCallback{false};
  std::atomic<pthread_t> m_callbackCaller{};
  std::atomic<bool> m_callbacksDisabled{false};
  std::atomic<bool> m_callbacksHeld{false};
  unsigned m_callbackModel = kEvoked;
  std::unique_ptr<MsgQueue> m_callbackQueue;
  std::atomic<bool> m_callbackThreadRunning{false};
  std::uint64_t m_callbackThread = 0;
  static constexpr unsigned kCallbackWaitUs = 10000000;

  // Switches (advisories, convey, reporting, auto-provide) and the automatic resign directive.
  std::atomic<bool> m_switchAutoProvide{false};
  std::uint32_t m_resignDirective = 1;
  std::atomic<bool> m_switchServiceReporting{false};
  std::atomic<bool> m_switchExceptionReporting{false};

  // The blocking request and its reply, handed over under the reply lock.
  std::mutex m_stateMutex;
  std::mutex m_requestMutex;
  std::mutex m_replyLock;
  std::condition_variable m_replyArrived;
  bool m_awaitingReply = false;
  bool m_replyAbandoned = false;
  std::uint32_t m_requestStamp = 0;
  std::uint32_t m_lastStamp = 0;
  std::unique_ptr<RTImessage> m_reply;
  std::uint32_t m_replyTimeout = 10000000;

  std::string m_fomSchemaLocation;
  std::mutex m_crcIdLock;
  libtransport::sAbonentID_t m_crcId{};
  bool m_crcIdKnown = false;

  FederateStack* m_stack;
  hlaapi::FederateAmbassador* m_federateAmbassador = nullptr;
  Logger* m_logger;
  ResourceManager* m_strings;
  RTImessageFactory* m_factory;
  HLAServiceMapper m_serviceMapper;

  // Statistics; the callback figures are written by the delivering thread only.
  unsigned m_statisticsLevel = 0;
  std::atomic<unsigned> m_callCount{0};
  unsigned m_callbacksTimed = 0;
  std::uint64_t m_callbackMinimum = 1000000;
  std::uint64_t m_callbackMaximum = 0;
  std::uint64_t m_callbackTotal = 0;
};

}  // namespace zorv

#include "lrc/core/LRCdeliver.h"
