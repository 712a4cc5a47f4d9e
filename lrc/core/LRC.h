#pragma once
// The federate-side engine of one RTI ambassador: connection and membership state, the
// blocking request/reply exchange with the CRC, connection loss, the dispatch of incoming
// messages and the delivery of callbacks. One state mutex guards the federation state of the
// LRC and of all its managers; handlers release it before they send or call the federate.
#include <RTI/Enums.h>
#include <RTI/Exception.h>
#include <RTI/FederateAmbassador.h>
#include <pthread.h>

#include <RTI/Handle.h>
#include <RTI/LogicalTimeFactory.h>
#include <RTI/VariableLengthData.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hla/api/flavour.h"
#include "lrc/core/HLAServiceID.h"
#include "lrc/core/HLAServiceMapper.h"
#include "transport/TransportTypes.h"

class Logger;

namespace zorv {

class FDDmanager;
class FOMmoduleList;
class FederateStack;
class MOM_LRC;
class MsgBasic;
class MsgName;
class MsgNameList;
class MsgQueue;
class MsgEnvFederateList;
class MsgRawData;
class OMmgrLRC;
class RTImessage;
class RTImessageFactory;
class ResourceManager;
class SaveRestoreLRC;
struct ImageHead;
class MsgFedexSave;
class MsgLong;

// A thread as the operating-system layer names it.
using OsThreadHandle = std::uint64_t;

class LRC {
 public:
  // Capability bits of the connect reply.
  static constexpr std::uint32_t kCapabilityHeartbeats = 0x1;
  static constexpr std::uint32_t kCapabilityMOM = 0x2;
  static constexpr std::uint32_t kCapabilityModuleTexts = 0x4;
  // The CRC tells publishers who receives the instances they register, and ends the account of
  // each publication (70 in its class form).
  static constexpr std::uint32_t kCapabilitySubscriberAccounts = 0x8;
  // The version word of the connect request: 2.0.164.
  static constexpr std::uint32_t kVersionWord = 0x020000A4;
  // Connect reply codes.
  static constexpr std::uint32_t kConnectAccepted = 0;
  static constexpr std::uint32_t kConnectRefused = 12;
  // Callback models as the LRC stores them.
  static constexpr unsigned kImmediate = 0;
  static constexpr unsigned kEvoked = 1;
  // Answer codes of message 5 to create, join and destroy.
  static constexpr std::uint32_t kReplyDone = 0;
  static constexpr std::uint32_t kReplyBusy = 1;
  static constexpr std::uint32_t kReplySendData = 2;
  static constexpr std::uint32_t kReplyExists = 4;
  static constexpr std::uint32_t kReplyNoSuchFederation = 5;
  static constexpr std::uint32_t kReplyFederatesJoined = 6;
  static constexpr std::uint32_t kReplySaving = 7;
  static constexpr std::uint32_t kReplyRestoring = 8;
  static constexpr std::uint32_t kReplyInconsistentModule = 10;
  static constexpr std::uint32_t kReplyNoTimeFactory = 11;
  static constexpr std::uint32_t kReplyJoinRefused = 13;
  // The pause before a request answered busy is sent again.
  static constexpr unsigned kBusyPauseMs = 1000;
  // The pause between the joined state and the return of the join.
  static constexpr unsigned kJoinSettleMs = 1000;
  // Resign actions run from 0 to NO_ACTION.
  static constexpr unsigned kNoAction = 5;
  // Federate handles that name a federate.
  static constexpr std::uint32_t kMaxFederateHandle = 1000;
  // Prefix of the generated name of a federate that joined without one.
  static const std::wstring HLA_FEDERATE_NAME_PREFIX;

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

  // Connection loss. ConnectionLost runs under the state mutex. reportConnectionLost queues the
  // connectionLost callback once per connection, before anything can tell the federate of the
  // loss otherwise, then takes the mutex, unless keepTrying turns false while it waits (a
  // thread being stopped must not block its stopper).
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

  // Sends to every other joined federate; the caller does not hold the state mutex. False only
  // when the send failed: with nobody else joined there is nothing to send, which is no failure.
  bool broadcastMessage(RTImessage* message);

  // ---- federation executions ----
  void createFederationExecution(const std::wstring& federationName, const std::vector<std::wstring>& fomModules,
                                 const std::wstring& mimModule, const std::wstring& timeImplementationName);
  void destroyFederationExecution(const std::wstring& federationName);
  void listFederationExecutions();
  std::uint32_t joinFederationExecution(const std::wstring& federateName, const std::wstring& federateType,
                                        const std::wstring& federationName,
                                        const std::vector<std::wstring>& additionalFomModules);
  // internal: asked for by the MOM agent, which may act from inside a callback.
  void resignFederationExecution(unsigned action, bool internal);
  // Drops every queued callback but those of the connection (4, 12): they belong to an execution
  // left behind.
  void dropExecutionCallbacks();
  // Drops the joined state; the caller holds the state mutex.
  void localAutoResign();

  // The federation's FDD as it grew with a later member's modules (164): taken when it keeps
  // every handle of the FDD held now; the FDD it replaces stays alive until the resign.
  void federationFddGrown(const MsgRawData& notice);

  // ---- joined federates and their names ----
  void OtherFederatesJoined(const MsgRawData& notice);
  void OtherFederateResigned(const MsgRawData& notice);
  static std::wstring createHLAFederateName(std::uint32_t handle);
  static std::uint32_t decodeHLAFederateName(const std::wstring& name);
  std::wstring getFederateName(std::uint32_t handle);
  std::uint32_t getFederateId(const std::wstring& name);

  // ---- synchronization points ----
  void registerFederationSynchronizationPoint(const std::wstring& label, const hlaapi::VariableLengthData& tag,
                                              const std::set<hlaapi::FederateHandle>* synchronizationSet);
  void synchronizationPointAchieved(const std::wstring& label, bool successfully);

  // ---- federation save and restore ----
  void requestFederationSave(const std::wstring& label, const hlaapi::LogicalTime* time = nullptr);
  void federateSaveBegun();
  void federateSaveComplete(bool success);
  void abortFederationSave();
  void queryFederationSaveStatus();
  void requestFederationRestore(const std::wstring& label);
  void federateRestoreComplete(bool success);
  void abortFederationRestore();
  void queryFederationRestoreStatus();

  // ---- the federate state image (the caller holds the state mutex) ----
  std::uint32_t savedSize() const;
  // savedSize() when written whole; the size negated (as u32, nothing written) for a small
  // buffer; 0 when the bytes written differ.
  std::uint32_t save(void* buffer, std::uint32_t capacity) const;
  // Replaces the federate state with the image; false (logged) for a damaged image or one of
  // another kind of stack, leaving what was replaced so far.
  bool restore(const void* data, std::uint32_t length);
  // Restores the image after taking a copy of the current state, and brings the copy back
  // when the image fails: false leaves the state as it was. The caller holds the state mutex
  // and a restore state exists.
  bool restoreKeepingCopy(const void* data, std::uint32_t length);
  // The LRC's own block of the image as the state stands.
  ImageHead head() const;
  // Brings back the copy taken before a restore, when there is one, and frees it.
  void rollBack();
  // The save or restore state; null when none is under way (read under the state mutex).
  SaveRestoreLRC* saveRestoreState() const { return m_saveRestore.get(); }
  bool isRestoreRequested() const { return m_restoreRequested.load(); }
  // The save initiation waiting for its logical time, when a grant to that time reaches it.
  std::unique_ptr<RTImessage> timedSaveDue(const hlaapi::LogicalTime& granted);

  // ---- lookups in the federation's FDD ----
  std::uint32_t getObjectClassId(const std::wstring& name);
  std::wstring getObjectClassName(std::uint32_t objectClass);
  std::uint32_t getAttributeId(std::uint32_t objectClass, const std::wstring& name);
  std::wstring getAttributeName(std::uint32_t objectClass, std::uint32_t attribute);
  std::uint32_t getInteractionClassId(const std::wstring& name);
  std::wstring getInteractionClassName(std::uint32_t interactionClass);
  std::uint32_t getParameterId(std::uint32_t interactionClass, const std::wstring& name);
  std::wstring getParameterName(std::uint32_t interactionClass, std::uint32_t parameter);
  double getUpdateRateValue(const std::wstring& designator);
  std::uint32_t getTransportationType(const std::wstring& name);
  void getTransportationName(std::uint32_t transportation, std::wstring& name);
  // Dimensions of the FDD, as the data distribution services answer them.
  std::uint32_t getDimensionId(const std::wstring& name);
  std::wstring getDimensionName(std::uint32_t dimension);
  // The dimension's upper bound; kUnboundedDimension for one its module gave none.
  static constexpr std::uint32_t kUnboundedDimension = 0xFFFFFFFFu;
  std::uint32_t getDimensionUpperBound(std::uint32_t dimension);
  std::set<std::uint32_t> getAvailableDimensionsForClassAttribute(std::uint32_t objectClass, std::uint32_t attribute);
  std::set<std::uint32_t> getAvailableDimensionsForInteraction(std::uint32_t interactionClass);
  // The federation's logical-time implementation; throws when not connected or not joined.
  std::wstring getTimeImplementationName();

  // ---- the automatic resign directive and the switches ----
  unsigned getAutomaticResignDirective();
  void setAutomaticResignDirective(unsigned action);
  void enableObjectClassRelevanceAdvisorySwitch();
  void disableObjectClassRelevanceAdvisorySwitch();
  void enableAttributeRelevanceAdvisorySwitch();
  void disableAttributeRelevanceAdvisorySwitch();
  void enableAttributeScopeAdvisorySwitch();
  void disableAttributeScopeAdvisorySwitch();
  void enableInteractionRelevanceAdvisorySwitch();
  void disableInteractionRelevanceAdvisorySwitch();
  bool setConveyProducingFederateSwitch(bool on);
  bool setConveyRegionDesignatorSetsSwitch(bool on);
  bool setServiceReportingSwitch(bool on);
  bool setExceptionReportingSwitch(bool on);
  bool objectClassRelevanceAdvisory() const { return m_switchObjectClassRelevance.load(); }
  bool attributeRelevanceAdvisory() const { return m_switchAttributeRelevance.load(); }
  bool attributeScopeAdvisory() const { return m_switchAttributeScope.load(); }
  bool interactionRelevanceAdvisory() const { return m_switchInteractionRelevance.load(); }
  bool conveyProducingFederate() const { return m_switchConveyProducingFederate.load(); }
  bool conveyRegionDesignatorSets() const { return m_switchConveyRegionDesignatorSets.load(); }

  // ---- the federation's FOM modules (the caller holds the state mutex) ----
  const std::wstring* getFOMmoduleDesignator(std::uint32_t index) const;
  const std::vector<std::uint16_t>* getFOMmoduleXMLcontent(std::uint32_t index) const;

  // ---- monitoring requests (input thread) ----
  void listConfParams(std::unique_ptr<RTImessage> request) const;
  void reportFedInfo(std::unique_ptr<RTImessage> request);
  // The federate information answer (181) to that abonent with that tag; null when not joined.
  // The caller holds the LRC mutex.
  std::unique_ptr<MsgEnvFederateList> federateInformation(const libtransport::sAbonentID_t& to, std::uint32_t tag);
  void listSyncPoints(std::unique_ptr<RTImessage> request);

  // ---- views for the managers and tests (under the state mutex where they read lists) ----
  const FDDmanager* fdd() const { return m_fdd.get(); }
  const hlaapi::LogicalTimeFactory* logicalTimeFactory() const { return m_timeFactory.get(); }
  const std::wstring& federateName() const { return m_federateName; }
  const std::wstring& federateType() const { return m_federateType; }
  std::vector<std::pair<std::uint32_t, std::wstring>> joinedFederates();
  std::set<std::wstring> announcedSynchronizationPoints();
  unsigned resignDirective();
  const FOMmoduleList* keptModuleList(const std::wstring& federationName);

  // ---- incoming messages (input thread) ----
  void dispatchIncomingMessage(std::unique_ptr<RTImessage> message);

  // ---- callbacks ----
  bool startHandlingCallbacks();
  // Stops delivery. Called on a callback thread (a connect or disconnect from inside a
  // callback), it waits for no callback thread: that thread ends by itself once its callback
  // returns.
  void stopHandlingCallbacks();
  // Stops delivery and waits for every callback thread but the calling one, which is left to
  // end by itself; for the tear-down.
  void endCallbackThreads();
  // Whether the calling thread delivers callbacks of this LRC: a callback thread (also one
  // that a reconnect replaced) or a thread inside evokeCallback or evokeMultipleCallbacks.
  bool isDeliveringThread() const;
  // The stack is being deleted from inside one of its callbacks: delivery stops now, and the
  // delivering thread deletes the stack once the callback has returned.
  void deferTeardown(std::unique_ptr<FederateStack> stack);
  bool evokeCallback(double approximateMinimumTimeInSeconds);
  bool evokeMultipleCallbacks(double approximateMinimumTimeInSeconds, double approximateMaximumTimeInSeconds);
  void enableCallbacks();
  void disableCallbacks();
  unsigned countQueuedCallbacks() const;
  // True when the caller is to delete the message; false when a handler kept it.
  bool dispatchCallback(RTImessage* message);
  // Writes a message the LRC makes for itself into the callback queue; false (message freed)
  // when the queue refuses it.
  bool queueCallback(std::unique_ptr<RTImessage> message);
  MsgQueue* callbackQueue() const { return m_callbackQueue.get(); }
  // Removals, attribute values and interactions of a joined federate: the time decoded, then
  // time-stamp-ordered ones to the time manager of a constrained federate, the others handled
  // (75) or queued. The object manager hands back here the reflections it kept until their
  // instance's discovery.
  void queueTimed(std::unique_ptr<RTImessage> message);
  // A removal, reflection or interaction that came while the federate is not joined (after it
  // left the federation): dropped, the first one after each resign said at once with its sender,
  // the rest counted for reportDroppedUnjoined.
  void dropUnjoined(const RTImessage& message);
  // Says how many came after the resign in all (more than the one already said); at the next
  // join, the disconnect and the end of the LRC.
  void reportDroppedUnjoined();
  // How many came since the last resign (for tests).
  unsigned droppedUnjoined() const { return m_droppedUnjoined.load(); }
  // The connected federate's ambassador; null while not connected.
  hlaapi::FederateAmbassador* federateAmbassador() const { return m_federateAmbassador; }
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
  // The MOM agent of the current (or last) join while the CRC supports the MOM; it stays,
  // inert, after a resignation until the next join or the LRC's end.
  // Whether the federate has a MOM agent that serves: an inert one left by a resignation or a
  // lost connection does not count.
  bool hasMOMagent() const;
  MOM_LRC* momAgent() const { return m_mom.load(); }
  // Stops the agent's thread; never with the state mutex held. The tear-down also makes the
  // agent inert first (disable), so that nothing starts it again.
  void stopMomThreads(bool disable = false);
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
  // Whether the federate is a member of this federation as far as this LRC knows; the caller
  // holds the state mutex.
  bool isMemberLocked(std::uint32_t federate) const;
  // Whether the CRC told this LRC that the federate left the federation (was lost or resigned)
  // since this federate joined, and it has not joined again; the caller holds the state mutex.
  bool hasLeftLocked(std::uint32_t federate) const { return m_leftHandles.count(federate) != 0; }

  // Logs an exception that a thread of the LRC caught and dropped.
  void logThreadException(const wchar_t* thread, const std::wstring& what);
  // Formats message n of lrc_strings.res for an exception.
  std::wstring text(unsigned number, ...) const;
  // The text that refuses a name or label the wire form cannot carry (what: "federation
  // execution name"); empty when it can carry it.
  std::wstring nameTooLong(const wchar_t* what, const std::wstring& name) const;

 private:
  explicit LRC(FederateStack* stack);
  static void ReadCallbackQueue(void* start);
  // The loop of the callback thread of one generation; hands back the stack when this thread
  // is to delete it.
  std::unique_ptr<FederateStack> readCallbackQueue(unsigned generation);
  // Retires the current callback thread and joins the retired ones that no other thread is
  // joining, unless the caller is a callback thread and only may reap those that have ended.
  void stopCallbackThreads(bool waitForOthers);
  // Whether callback threads other than the calling one are left (or the caller's own entry
  // is being tried by another thread), and whether one of them is free to be joined by the
  // caller; with m_callbackThreadsLock held.
  bool otherCallbackThreadsLeft(OsThreadHandle self, bool* joinable) const;
  bool isCallbackThread(OsThreadHandle self) const;
  // The stack whose tear-down the calling thread owns, once it has left every callback.
  std::unique_ptr<FederateStack> takeOrphan();
  // Throws NotConnected or FederateNotExecutionMember with the state mutex released.
  void checkConnectedJoined(std::unique_lock<std::mutex>& lock) const;
  bool evokeOne(double approximateMinimumTimeInSeconds);
  // A delivering thread about to wait for a callback first looks for one itself, reading the
  // rings too, for at most budgetUs and only while messages came a moment ago: the other side
  // of an exchange tends to answer within microseconds, and a wake-up costs more. True when a
  // callback is ready to deliver.
  bool pollForCallbacks(std::uint64_t budgetUs);
  // The input thread watches the rings again: the caller is about to sleep.
  void resumeInput();
  // Waits up to timeoutUs (more than 0) for a callback ready to deliver. While messages came
  // lately the caller sleeps on the rings itself in the input thread's place, so that a message
  // wakes the thread that delivers it and no other; otherwise on the callback queue. A callback
  // thread gives its generation: it stops waiting once retired.
  RTImessage* waitForCallback(std::uint64_t timeoutUs, const unsigned* generation = nullptr);
  // Ends the sleep of a thread waiting for a callback on the rings (a post of the queue).
  static void wakeRingSleeper(void* lrc);
  // A callback ready to deliver, reading what has arrived in the rings and not yet been
  // dispatched (the input thread may be slow to come to it on a busy host); null when none
  // comes of it.
  RTImessage* takeArrived();
  // What an evoke call answers: whether callbacks are ready, or messages that may make some
  // have arrived; false while the federate has disabled callbacks.
  bool callbacksPending();
  bool evokeSeveral(double approximateMinimumTimeInSeconds, double approximateMaximumTimeInSeconds);
  void handleConnectionLostNotice(std::unique_ptr<RTImessage> message);
  // The LRC's side of a loss whose callback is queued: disconnected and resigned locally, the
  // MOM agent's and the heartbeat's threads stopped.
  void handleQueuedLoss();
  // Notices and monitoring requests about the federate's declarations.
  void dispatchToDeclarations(std::unique_ptr<RTImessage> message);
  // Notices, queries and monitoring requests about object instances.
  void dispatchToObjects(std::unique_ptr<RTImessage> message);
  // Time management messages (119, 126, 127) to the time manager.
  void dispatchToTimeManager(std::unique_ptr<RTImessage> message);
  // Start and stop registration (58, 59) for a joined federate and a class of its FDD.
  void queueRegistrationAdvisory(std::unique_ptr<RTImessage> message);
  bool storeReply(std::unique_ptr<RTImessage>& message);
  void dispatchDelivered(RTImessage* message);
  bool callbackConnectionLost(MsgName* message);
  // The callbacks of the object manager by message type.
  bool dispatchObjectCallback(OMmgrLRC& objects, RTImessage* message);
  bool callbackReportFederationExecutions(MsgNameList* message);
  bool callbackSyncpointAKN(MsgRawData* message);
  bool callbackSyncpointAnnounced(MsgRawData* message);
  bool callbackFedexSynchronized(MsgRawData* message);
  void SyncPointAnnounced(std::unique_ptr<RTImessage> message);
  // Save and restore: the CRC's messages on the input thread, and their callbacks.
  void saveFederate(std::unique_ptr<RTImessage> message);
  // A save-begun notice that reaches the dispatch: the last one awaited, or one that came before
  // the save was initiated here, which waits for the initiation.
  void saveBegunByAllFeds(std::unique_ptr<RTImessage> notice);
  // The identity of the save an initiation (24) starts; see SaveRestoreLRC::id.
  static std::uint32_t saveIdentity(const RTImessage& initiation);
  // Under the state mutex, with the save state just made: the early notices of this save count,
  // the others are dropped.
  void takeEarlyBegun();
  static constexpr std::size_t kEarlyBegunLimit = 256;
  void fedexSaved(std::unique_ptr<RTImessage> message);
  void fedexNotSaved(std::unique_ptr<RTImessage> message);
  void prepareToRestoreFederate(std::unique_ptr<RTImessage> message);
  void fedexRestored(std::unique_ptr<RTImessage> message);
  void fedexNotRestored(std::unique_ptr<RTImessage> message);
  // Passes the held messages to the dispatch again, oldest first, and deletes the state.
  void endSaveRestore();
  // Writes the image into a new message 27; null (logged) when it cannot be written whole or
  // exceeds the largest message. The caller holds the state mutex.
  std::unique_ptr<MsgRawData> buildImageMessage(const char* source);
  bool sendToCRC(RTImessage& message);
  bool sendBasicToCRC(unsigned type);
  // The joined federate takes another handle (a restore): the factory, the address map and
  // the heartbeat carry it from now on.
  void changeFederateHandle(std::uint32_t federate);
  bool dispatchSaveRestoreCallback(RTImessage* message);
  bool callbackInitiateFederateSave(MsgFedexSave* message);
  bool callbackFederationSaved(RTImessage* message);
  bool callbackFederationNotSaved(MsgLong* message);
  bool callbackFederationSaveStatusResponse(MsgRawData* message);
  bool callbackRequestFederationRestoreResult(MsgName* message, bool succeeded);
  bool callbackFederationRestoreBegun(MsgName* message);
  bool callbackInitiateFederateRestore(MsgRawData* message);
  bool callbackFederationRestored(RTImessage* message);
  bool callbackFederationNotRestored(MsgLong* message);
  bool callbackFederationRestoreStatusResponse(MsgRawData* message);
  void FedexSynchronized(std::unique_ptr<RTImessage> message);
  // Marks a loss before its handler gets the state mutex, so that a request or a busy pause
  // of a thread holding the mutex ends at once.
  void signalLoss();
  // Waits out a busy answer; false when the connection is lost meanwhile.
  bool pauseUnlessLost(unsigned milliseconds);
  // Whether a request answered busy may be sent again within the reply time-out counted
  // from firstSentUs.
  bool mayRetryBusy(std::uint64_t firstSentUs) const;
  // Undoes the local set-up of a join the CRC accepted and tells the CRC; the caller holds
  // the state mutex.
  void abandonJoin(const std::wstring& federationName, std::uint32_t federation, std::uint32_t federate);
  void installTimeFactory();
  void uninstallTimeFactory();
  // Locks the state mutex and checks membership; throws NotConnected or
  // FederateNotExecutionMember with the mutex released.
  std::unique_lock<std::mutex> lockJoined();
  [[noreturn]] void throwBusyGivenUp(unsigned type, std::uint64_t firstSentUs) const;
  std::uint32_t nextStamp();
  void sendDisconnect();
  bool isCrcOnly(const RTImessage& message) const;
  [[noreturn]] void throwInternal(unsigned number) const;
  // The MOM agent's life (2010 interface only): made under the state mutex at the join, an
  // earlier one retired and deleted once the mutex is released.
  bool createMomAgent();
  void deleteRetiredMomAgent();
  void deleteMomAgent();
  // Incoming MOM messages (140 to 150, 146) for the agent; freed when there is none.
  void dispatchToMom(std::unique_ptr<RTImessage> message);

  // Membership and connection.
  std::wstring m_federationName;
  std::uint32_t m_federationHandle = 0;
  std::uint32_t m_federateHandle = 0;
  std::wstring m_federateName;
  std::wstring m_federateType;
  std::uint32_t m_capabilities = 0;
  std::atomic<bool> m_connected{false};
  std::atomic<bool> m_joined{false};
  // Removals, reflections and interactions dropped since the last resign for coming too late.
  std::atomic<unsigned> m_droppedUnjoined{0};
  std::atomic<bool> m_saving{false};
  std::atomic<bool> m_restoring{false};
  std::atomic<bool> m_restoreRequested{false};
  // The save or restore under way; made and deleted on the input thread under the state mutex.
  std::unique_ptr<SaveRestoreLRC> m_saveRestore;
  // Whether m_saveRestore is set, readable without the state mutex.
  std::atomic<bool> m_saveRestoreActive{false};
  // A save initiation (24) of a constrained federate that waits for its logical time.
  std::mutex m_timedSaveLock;
  std::unique_ptr<RTImessage> m_timedSave;
  // Save-begun notices (sender, save identity) that came before their save was initiated here:
  // another participant may begin as soon as its own initiation comes, and its notice may
  // overtake the CRC's initiation of this federate.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> m_earlyBegun;
  // Whether the connectionLost callback of the current connection has been queued; whoever
  // sets it queues the callback.
  std::atomic<bool> m_lossQueued{false};
  // Set as soon as a loss is reported, cleared by connect.
  std::atomic<bool> m_lossSignalled{false};
  // Held through a report of a loss; taken before the state mutex, never while holding it.
  std::mutex m_lossReport;

  // Callbacks. The in-callback mark names the delivering thread, so that only calls made from
  // inside a callback are refused, not those of the federate's other threads.
  std::atomic<bool> m_inCallback{false};
  std::atomic<pthread_t> m_callbackCaller{};
  std::atomic<bool> m_callbacksDisabled{false};
  unsigned m_callbackModel = kEvoked;
  std::unique_ptr<MsgQueue> m_callbackQueue;
  std::atomic<bool> m_callbackThreadRunning{false};
  // Each start of the callback thread is a generation; a thread runs while its generation is
  // current. Threads replaced from inside their own callback are retired and joined later.
  std::atomic<unsigned> m_callbackGeneration{0};
  // A retired thread being joined by one thread is claimed, so that no other joins it too;
  // the claimant drops it once joined, or frees the claim when it still runs.
  struct RetiredCallbackThread {
    OsThreadHandle thread;
    bool claimed;
  };
  mutable std::mutex m_callbackThreadsLock;
  std::condition_variable m_callbackThreadsChanged;
  OsThreadHandle m_callbackThread = 0;
  std::vector<RetiredCallbackThread> m_retiredCallbackThreads;
  // A stack deleted from inside a callback, and the thread that deletes it.
  std::unique_ptr<FederateStack> m_orphan;
  OsThreadHandle m_orphanOwner = 0;
  std::atomic<bool> m_teardownDeferred{false};
  static constexpr unsigned kCallbackWaitUs = 10000000;

  // Switches (advisories, convey, reporting, auto-provide) and the automatic resign directive.
  std::atomic<bool> m_switchObjectClassRelevance{false};
  std::atomic<bool> m_switchAttributeScope{false};
  std::atomic<bool> m_switchAttributeRelevance{false};
  std::atomic<bool> m_switchInteractionRelevance{false};
  std::atomic<bool> m_switchConveyProducingFederate{false};
  std::atomic<bool> m_switchConveyRegionDesignatorSets{false};
  std::atomic<bool> m_switchServiceReporting{false};
  std::atomic<bool> m_switchExceptionReporting{false};
  std::atomic<bool> m_switchAutoProvide{false};
  std::uint32_t m_resignDirective = 1;

  // Federation state: announced synchronization points, the other joined federates (two
  // parallel lists in the order of their first notice), the kept FOM module lists by
  // federation name, the FDD and the logical-time factory of the joined federation.
  std::set<std::wstring> m_syncPoints;
  std::vector<std::uint32_t> m_joinedHandles;
  std::vector<std::wstring> m_joinedNames;
  // The federates the CRC told of leaving during this membership (hasLeftLocked).
  std::set<std::uint32_t> m_leftHandles;
  std::map<std::wstring, std::unique_ptr<FOMmoduleList>> m_moduleLists;
  std::unique_ptr<FDDmanager> m_fdd;
  // FDDs the federation's grown FDD replaced: records and callers that took the old one stay
  // valid until the resign.
  std::vector<std::unique_ptr<FDDmanager>> m_retiredFdds;
  std::unique_ptr<hlaapi::LogicalTimeFactory> m_timeFactory;
  // The federation's time implementation, as the join answer names it.
  std::wstring m_timeImplementationName;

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

  std::atomic<MOM_LRC*> m_mom{nullptr};
  MOM_LRC* m_retiredMom = nullptr;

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
